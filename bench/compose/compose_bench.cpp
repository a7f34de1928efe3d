// Compositing of a 4096 × 4096 document of 20 full-size 8-bit RGBA layers (Normal, Multiply,
// Screen, Overlay and Soft Light in turn, with opacities and four layer masks) into one float
// RGBA buffer, with our compositor and with libvips (vips_composite with the matching blend modes,
// opacity and masks multiplied into the alpha), on 1, 2, 4, 8 and all threads (libvips with the
// same concurrency). The ratios (peer time / our time) are printed after the table, with our
// speed-up over one thread; ours are the medians of a few renders. Beside each speed-up stands the
// machine's own at that moment (a loop of pure arithmetic on as many threads), since on a shared
// machine the other work caps what any program gets.
//
// Adjustment and fill layers: a Curves and a Levels adjustment layer over the opaque photo-like
// first layer in 8 and 16 bits, flattened into RGBA samples of the document's depth
// (flatten_to_surface), single-threaded and on the pool, against libvips's vips_maplut applied to
// the same RGBA samples with the same master table over the codes of the depth (256 or 65,536
// entries) on the colour bands and the identity on alpha, written to memory in the same format
// with the same number of threads. The same layers rendered into float RGBA (render_tiled) are
// timed too, without a peer; so are a Hue/Saturation layer in 8 bits (rendered into float, and
// flattened against the flattened Curves layer) and a 4096 × 4096 gradient fill.
//
// Also: a reduced render of a 20,000 × 20,000 document at 1/8 in bands, reporting the process's
// peak resident memory. Run it alone (--benchmark_filter=reduced) so that the peak is its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_compose/adjust.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_compose/proxy.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/document.hpp"
#include "one_side.hpp"
#include "peer_reporter.hpp"
#include "vips_peer.hpp"

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_color::blend::BlendMode;
using corvanthel_compose::Buffer;
using corvanthel_compose::Rect;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;

constexpr std::int32_t kSide = 4096;
constexpr int kLayers = 20;
constexpr BlendMode kModes[] = {BlendMode::Normal, BlendMode::Multiply, BlendMode::Screen,
                                BlendMode::Overlay, BlendMode::SoftLight};
constexpr VipsBlendMode kVipsModes[] = {VIPS_BLEND_MODE_OVER, VIPS_BLEND_MODE_MULTIPLY,
                                        VIPS_BLEND_MODE_SCREEN, VIPS_BLEND_MODE_OVERLAY,
                                        VIPS_BLEND_MODE_SOFT_LIGHT};

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
  std::uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  return h;
}

// Smooth colour fields with some noise, so that every branch of the modes is taken.
std::vector<std::uint8_t> layer_bytes(int i) {
  std::vector<std::uint8_t> b(std::size_t(kSide) * kSide * 4);
  tbb::parallel_for(0, kSide, [&](std::int32_t y) {
    for (std::int32_t x = 0; x < kSide; ++x) {
      std::uint8_t* p = &b[(std::size_t(y) * kSide + std::size_t(x)) * 4];
      const std::uint32_t h = hash(std::uint32_t(x), std::uint32_t(y), std::uint32_t(i));
      p[0] = std::uint8_t((x * (i + 1) / 16 + (h & 15)) & 255);
      p[1] = std::uint8_t((y * (i + 3) / 16 + ((h >> 4) & 15)) & 255);
      p[2] = std::uint8_t(((x + y) * (i + 5) / 32) & 255);
      p[3] = i == 0 ? 255 : std::uint8_t(128 + ((x ^ y) * (i + 1) / 64 & 127));
    }
  });
  return b;
}

std::vector<std::uint8_t> mask_bytes(int i) {
  std::vector<std::uint8_t> b(std::size_t(kSide) * kSide);
  for (std::int32_t y = 0; y < kSide; ++y)
    for (std::int32_t x = 0; x < kSide; ++x)
      b[std::size_t(y) * kSide + std::size_t(x)] = std::uint8_t((x / 8 + y / 4 + i * 40) & 255);
  return b;
}

bool has_mask(int i) { return i % 5 == 2; }
float opacity_of(int i) { return i == 0 ? 1.0f : 0.55f + 0.02f * float(i); }

// Layer i of the stack, with its blend mode, opacity and mask.
Layer stack_layer(int i) {
  const Rect all{0, 0, kSide, kSide};
  Layer l("layer " + std::to_string(i),
          LayerContent::raster(Surface::from_interleaved(
              PixelFormat{ColorMode::Rgb, SampleType::U8, true}, all, layer_bytes(i))));
  l.blend = kModes[i % 5];
  l.opacity = opacity_of(i);
  if (has_mask(i))
    l.mask = corvanthel_doc::LayerMask{Surface::from_interleaved(
        PixelFormat{ColorMode::Grayscale, SampleType::U8, false}, all, mask_bytes(i))};
  return l;
}

// The stack's layers and masks as libvips reads them (no mask: empty).
struct PeerStack {
  std::vector<std::vector<std::uint8_t>> layers, masks;
};

// The stack as our document (1.3 GB) or as the peer's pixels (as much), one at a time.
corvanthel_bench::OneSideAtATime<Document, PeerStack>& stack() {
  static corvanthel_bench::OneSideAtATime<Document, PeerStack> sides(
      [] {
        // The layers are made side by side: faulting in the pages of their tiles takes most of it.
        std::vector<std::optional<Layer>> made(kLayers);
        tbb::parallel_for(0, kLayers, [&](int i) { made[std::size_t(i)].emplace(stack_layer(i)); });
        Document doc{"bench", kSide, kSide, ColorMode::Rgb, SampleType::U8};
        for (std::optional<Layer>& l : made) doc.layers.push_back(std::move(*l));
        return doc;
      },
      [] {
        PeerStack peer;
        for (int i = 0; i < kLayers; ++i) {
          peer.layers.push_back(layer_bytes(i));
          peer.masks.push_back(has_mask(i) ? mask_bytes(i) : std::vector<std::uint8_t>{});
        }
        return peer;
      });
  return sides;
}

std::string composite_name(int threads) { return "composite20/threads:" + std::to_string(threads); }

// Process CPU seconds per render of the stack, by benchmark name.
std::map<std::string, double>& cpu_seconds() {
  static std::map<std::string, double> m;
  return m;
}

// Runs `once` untimed and then for the benchmark's iterations, keeping the CPU time of the whole
// process (every thread) per iteration under `name`.
template <class F>
void timed_with_cpu(benchmark::State& state, const std::string& name, F once) {
  once();
  const double cpu0 = corvanthel_bench::process_cpu_seconds();
  for (auto _ : state) once();
  const double cpu = (corvanthel_bench::process_cpu_seconds() - cpu0) / double(state.iterations());
  cpu_seconds()[name] = cpu;
  state.counters["process_cpu_s"] = cpu;
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kSide * kSide);
}

// Our renders (a second or less each): `once` untimed, then `kOurRounds` timed renders per
// iteration, the speed being that of the median one, so that a render slowed by the other work of
// a shared machine does not make the figure (nor the speed-ups over one thread); the CPU time is
// the mean of the rounds.
constexpr int kOurRounds = 5;

template <class F>
void median_with_cpu(benchmark::State& state, const std::string& name, F once) {
  once();
  std::vector<double> seconds;
  const double cpu0 = corvanthel_bench::process_cpu_seconds();
  for (auto _ : state)
    for (int r = 0; r < kOurRounds; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      once();
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
  const double cpu = (corvanthel_bench::process_cpu_seconds() - cpu0) / double(seconds.size());
  cpu_seconds()[name] = cpu;
  state.counters["process_cpu_s"] = cpu;
  std::nth_element(seconds.begin(), seconds.begin() + std::ptrdiff_t(seconds.size() / 2), seconds.end());
  state.counters["items_per_second"] = double(kSide) * kSide / seconds[seconds.size() / 2];
}

void run_ours(benchmark::State& state, int threads) {
  const Document& doc = stack().ours();
  tbb::task_arena arena(threads);
  const auto once = [&] {
    Buffer b;
    arena.execute([&] { b = corvanthel_compose::render_tiled(doc, {0, 0, kSide, kSide}, 256); });
    benchmark::DoNotOptimize(b.pixels.data());
  };
  median_with_cpu(state, composite_name(threads), once);
}

// The same stack as a libvips pipeline: each layer in float RGBA 0..255 with its opacity and
// mask multiplied into the alpha, composited in one vips_composite call into float memory.
void run_vips(benchmark::State& state, int threads) {
  const PeerStack& in = stack().peer();
  vips_concurrency_set(threads);
  const auto once = [&] {
    std::vector<VipsImage*> images;
    std::vector<int> modes;
    for (int i = 0; i < kLayers; ++i) {
      VipsImage* raw = vips_image_new_from_memory(in.layers[i].data(), in.layers[i].size(), kSide,
                                                  kSide, 4, VIPS_FORMAT_UCHAR);
      VipsImage* f = nullptr;
      vips_cast(raw, &f, VIPS_FORMAT_FLOAT, nullptr);
      g_object_unref(raw);
      VipsImage *rgb = nullptr, *alpha = nullptr, *scaled = nullptr, *joined = nullptr;
      vips_extract_band(f, &rgb, 0, "n", 3, nullptr);
      vips_extract_band(f, &alpha, 3, nullptr);
      if (has_mask(i)) {
        VipsImage* m = vips_image_new_from_memory(in.masks[i].data(), in.masks[i].size(), kSide,
                                                  kSide, 1, VIPS_FORMAT_UCHAR);
        VipsImage *mf = nullptr, *prod = nullptr;
        vips_linear1(m, &mf, opacity_of(i) / 255.0, 0.0, nullptr);
        vips_multiply(alpha, mf, &prod, nullptr);
        scaled = prod;
        g_object_unref(m);
        g_object_unref(mf);
      } else {
        vips_linear1(alpha, &scaled, opacity_of(i), 0.0, nullptr);
      }
      vips_bandjoin2(rgb, scaled, &joined, nullptr);
      joined->Type = VIPS_INTERPRETATION_sRGB;
      g_object_unref(f);
      g_object_unref(rgb);
      g_object_unref(alpha);
      g_object_unref(scaled);
      images.push_back(joined);
      if (i > 0) modes.push_back(kVipsModes[i % 5]);
    }
    VipsImage* out = nullptr;
    if (vips_composite(images.data(), &out, kLayers, modes.data(), "compositing_space",
                       VIPS_INTERPRETATION_sRGB, nullptr)) {
      state.SkipWithError(vips_error_buffer());
      return;
    }
    corvanthel_bench::vips_write_out(out);
    for (VipsImage* im : images) g_object_unref(im);
  };
  timed_with_cpu(state, composite_name(threads) + "/vips", once);
}

std::string machine_name(int threads) { return "machine/threads:" + std::to_string(threads); }

// A loop of pure arithmetic (no memory traffic) in 4096 pieces of about 0.1 ms on `threads`
// threads, run just before our render on as many: its speed-up over one thread is what the
// machine gives this process at that moment, the ceiling of the speed-ups measured beside it when
// the machine is shared.
void run_machine(benchmark::State& state, int threads) {
  tbb::task_arena arena(threads);
  static std::atomic<double> sink{0};
  const auto once = [&] {
    arena.execute([&] {
      tbb::parallel_for(0, 4096, [](int piece) {
        double x = piece;
        for (int i = 0; i < 25000; ++i) x = x * 1.0000001 + 1e-9;
        sink.store(x, std::memory_order_relaxed);
      });
    });
  };
  median_with_cpu(state, machine_name(threads), once);
}

using corvanthel_doc::adjust::Adjustment;

const std::vector<corvanthel_doc::adjust::CurvePoint> kCurve = {
    {0, 0}, {0.25f, 0.18f}, {0.6f, 0.7f}, {1, 0.95f}};

// The table adjustments measured: a Curves and a Levels layer.
Adjustment table_adjustment(const std::string& kind) {
  if (kind == "curves") {
    Adjustment::Curves c;
    c.master = kCurve;
    return Adjustment{c};
  }
  Adjustment::Levels l;
  l.master = {0.08f, 0.92f, 1.25f, 0.03f, 0.97f};
  return Adjustment{l};
}

// 8-bit samples widened to 16 bits (v × 257).
std::vector<std::uint16_t> widened(const std::vector<std::uint8_t>& narrow) {
  std::vector<std::uint16_t> w(narrow.size());
  for (std::size_t i = 0; i < narrow.size(); ++i) w[i] = std::uint16_t(narrow[i] * 257u);
  return w;
}

Document adjusted_doc(const std::string& kind, SampleType depth) {
  Document doc{"adjust", kSide, kSide, ColorMode::Rgb, depth};
  if (kind == "gradient") {
    corvanthel_doc::Fill::Gradient g;
    g.stops = {{0, {ColorMode::Rgb, {0.9f, 0.2f, 0.1f, 0}, 1}},
               {0.5f, {ColorMode::Rgb, {0.1f, 0.7f, 0.3f, 0}, 1}},
               {1, {ColorMode::Rgb, {0.1f, 0.2f, 0.9f, 0}, 1}}};
    g.angle = 30;
    g.dither = true;
    doc.layers.emplace_back("gradient", LayerContent{corvanthel_doc::Fill{g}});
    return doc;
  }
  if (depth == SampleType::U16) {
    const std::vector<std::uint16_t> wide = widened(layer_bytes(0));
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(wide.data()),
                                              wide.size() * 2);
    doc.layers.emplace_back("photo", LayerContent::raster(Surface::from_interleaved(
                                         PixelFormat{ColorMode::Rgb, SampleType::U16, true},
                                         {0, 0, kSide, kSide}, bytes)));
  } else {
    doc.layers.push_back(stack_layer(0));
  }
  if (kind == "huesat") {
    Adjustment::HueSaturation h;
    h.hue = 25;
    h.saturation = 30;
    h.lightness = -10;
    h.ranges[0] = {15, 20, 0, {315, 345, 15, 45}};
    doc.layers.emplace_back("huesat", LayerContent{Adjustment{h}});
  } else {
    doc.layers.emplace_back(kind, LayerContent{table_adjustment(kind)});
  }
  return doc;
}

const char* depth_name(SampleType depth) { return depth == SampleType::U16 ? "u16" : "u8"; }

std::string adjusted_name(const std::string& kind, SampleType depth, bool pool) {
  return kind + "/" + depth_name(depth) + "/" + (pool ? "pool" : "single");
}

// `flat`: flattened into stored RGBA samples of the document's depth; otherwise rendered into
// float RGBA.
void run_adjusted(benchmark::State& state, const std::string& kind, SampleType depth, bool pool,
                  bool flat) {
  stack().release();
  const Document doc = adjusted_doc(kind, depth);
  const PixelFormat format{ColorMode::Rgb, depth, true};
  const auto once = [&] {
    const auto render = [&] {
      if (flat) {
        const Surface s = corvanthel_compose::flatten_to_surface(doc, format, std::nullopt);
        benchmark::DoNotOptimize(s.tiles().size());
      } else {
        const Buffer b = corvanthel_compose::render_tiled(doc, {0, 0, kSide, kSide}, 256);
        benchmark::DoNotOptimize(b.pixels.data());
      }
    };
    if (pool)
      render();
    else
      tbb::task_arena(1).execute(render);
  };
  const std::string name = adjusted_name(kind, depth, pool) + (flat ? "" : "/render");
  // The renders into float are compared with one another (Hue/Saturation with the Curves render
  // of the same pixels), each as the median of a few rounds: one render alone is at the mercy of
  // the shared machine. Both sides fault in a fresh output each round.
  if (flat)
    timed_with_cpu(state, name, once);
  else
    median_with_cpu(state, name, once);
}

// The adjustment's master table over the codes of `depth`, applied by vips_maplut to the colour
// bands of the first layer's RGBA samples of that depth, alpha through the identity.
void run_maplut(benchmark::State& state, const std::string& kind, SampleType depth, bool pool) {
  stack().release();
  vips_concurrency_set(pool ? tbb::this_task_arena::max_concurrency() : 1);
  const bool u8 = depth == SampleType::U8;
  const auto table = corvanthel_compose::adjust::tone_luts_depth(table_adjustment(kind), depth)[0];
  const std::size_t n = u8 ? 256 : 65536;
  const float top = float(n - 1);
  // n × 1 pixels of four bands: the table three times, then the identity.
  std::vector<std::uint8_t> lut8(u8 ? 4 * n : 0);
  std::vector<std::uint16_t> lut16(u8 ? 0 : 4 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const float v = corvanthel_compose::adjust::lerp_table(table, float(i) / top);
    const float code = std::min(top, v * top + 0.5f);
    for (std::size_t b = 0; b < 4; ++b) {
      const float out = b < 3 ? code : float(i);
      if (u8)
        lut8[4 * i + b] = std::uint8_t(out);
      else
        lut16[4 * i + b] = std::uint16_t(out);
    }
  }
  const std::vector<std::uint8_t> narrow = u8 ? layer_bytes(0) : std::vector<std::uint8_t>{};
  const std::vector<std::uint16_t> wide = u8 ? std::vector<std::uint16_t>{} : widened(layer_bytes(0));
  const void* pixels = u8 ? static_cast<const void*>(narrow.data()) : wide.data();
  const std::size_t bytes = std::size_t(kSide) * kSide * 4 * (u8 ? 1 : 2);
  const VipsBandFormat format = u8 ? VIPS_FORMAT_UCHAR : VIPS_FORMAT_USHORT;
  const auto once = [&] {
    VipsImage* raw = vips_image_new_from_memory(pixels, bytes, kSide, kSide, 4, format);
    VipsImage* l =
        u8 ? vips_image_new_from_memory(lut8.data(), 4 * n, 256, 1, 4, VIPS_FORMAT_UCHAR)
           : vips_image_new_from_memory(lut16.data(), 4 * n * 2, int(n), 1, 4, VIPS_FORMAT_USHORT);
    VipsImage* out = nullptr;
    if (vips_maplut(raw, &out, l, nullptr)) {
      state.SkipWithError(vips_error_buffer());
    } else {
      corvanthel_bench::vips_write_out(out);
    }
    g_object_unref(l);
    g_object_unref(raw);
  };
  timed_with_cpu(state, "maplut/" + adjusted_name(kind, depth, pool) + "/vips", once);
}

// A 20,000 × 20,000 document whose layers repeat a few shared tiles (so the document itself
// takes little memory), reduced to 2,500 × 2,500.
void run_reduced(benchmark::State& state) {
  stack().release();
  constexpr std::int32_t kBig = 20000;
  Document doc("big", kBig, kBig, ColorMode::Rgb, SampleType::U8);
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  for (int i = 0; i < 3; ++i) {
    std::vector<std::shared_ptr<corvanthel_raster::Tile>> tiles;
    Surface pattern(rgba8);
    for (int k = 0; k < 4; ++k) {
      const Rect t{k * 256, 0, k * 256 + 256, 256};
      std::vector<std::uint8_t> bytes(256 * 256 * 4);
      for (std::size_t p = 0; p < bytes.size(); ++p)
        bytes[p] = std::uint8_t(hash(std::uint32_t(p), std::uint32_t(k), std::uint32_t(i)) |
                                (p % 4 == 3 && i == 0 ? 255 : 0));
      pattern.write_interleaved(t, bytes);
      tiles.push_back(pattern.tiles().at({k, 0}));
    }
    Surface s(rgba8);
    for (std::int32_t ty = 0; ty < (kBig + 255) / 256; ++ty)
      for (std::int32_t tx = 0; tx < (kBig + 255) / 256; ++tx)
        s.set_tile({tx, ty}, tiles[std::size_t(tx + ty) % 4]);
    Layer l("layer " + std::to_string(i), LayerContent::raster(std::move(s)));
    l.blend = kModes[i];
    l.opacity = 0.8f;
    doc.layers.push_back(std::move(l));
  }
  for (auto _ : state) {
    Buffer b = corvanthel_compose::render_reduced_in_bands(doc, kBig / 8, kBig / 8);
    benchmark::DoNotOptimize(b.pixels.data());
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_MiB"] = double(u.ru_maxrss) / 1024.0;
  const double band =
      double(corvanthel_compose::band_rows(kBig)) * kBig * sizeof(corvanthel_compose::Rgba);
  state.counters["band_MiB"] = band / 1048576.0;
  state.counters["output_MiB"] =
      double(kBig / 8) * (kBig / 8) * sizeof(corvanthel_compose::Rgba) / 1048576.0;
}

// 1, 2, 4, 8 and all threads of the pool (fewer when the pool is smaller).
std::vector<int> thread_counts() {
  const int all = tbb::this_task_arena::max_concurrency();
  std::vector<int> counts;
  for (int n : {1, 2, 4, 8})
    if (n < all) counts.push_back(n);
  counts.push_back(all);
  return counts;
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& rates) {
  const double one = corvanthel_bench::value_of(rates, composite_name(1));
  for (int threads : thread_counts()) {
    const std::string base = composite_name(threads);
    const double ours = corvanthel_bench::value_of(rates, base);
    const double peer = corvanthel_bench::value_of(rates, base + "/vips");
    if (ours <= 0 || peer <= 0) continue;
    std::printf("%-24s ours %8.1f Mpixel/s, libvips %8.1f Mpixel/s, ratio %.2f (goal: 3)",
                base.c_str(), ours / 1e6, peer / 1e6, ours / peer);
    if (one > 0 && threads > 1) {
      std::printf(", speed-up over 1 thread %.2f (goal: %.1f)", ours / one, 0.7 * threads);
      const double m = corvanthel_bench::value_of(rates, machine_name(threads));
      const double m1 = corvanthel_bench::value_of(rates, machine_name(1));
      if (m > 0 && m1 > 0) std::printf(" [the machine's own: %.2f]", m / m1);
    }
    // CPU seconds of every thread: the peer's over ours, and ours on one thread over ours here
    // (1 when the threads add no work of their own; a loaded machine leaves these steadier).
    const double cpu = corvanthel_bench::value_of(cpu_seconds(), base);
    const double cpu_peer = corvanthel_bench::value_of(cpu_seconds(), base + "/vips");
    const double cpu_one = corvanthel_bench::value_of(cpu_seconds(), composite_name(1));
    if (cpu > 0 && cpu_peer > 0) std::printf("; CPU time: ratio %.2f", cpu_peer / cpu);
    if (cpu > 0 && cpu_one > 0 && threads > 1)
      std::printf(", one thread's over ours %.2f", cpu_one / cpu);
    std::printf(" %s\n", corvanthel_bench::pair_figures(base, base + "/vips").c_str());
  }
  for (const char* kind : {"curves", "levels"})
    for (const char* depth : {"u8", "u16"})
      for (const char* mode : {"single", "pool"}) {
        const std::string name = std::string(kind) + "/" + depth + "/" + mode;
        const double ours = corvanthel_bench::value_of(rates, name);
        const double peer = corvanthel_bench::value_of(rates, "maplut/" + name + "/vips");
        if (ours <= 0 || peer <= 0) continue;
        std::printf(
            "%-24s ours %8.1f Mpixel/s, libvips maplut %8.1f Mpixel/s, ratio %.2f (goal: 1)",
            name.c_str(), ours / 1e6, peer / 1e6, ours / peer);
        const double cpu = corvanthel_bench::value_of(cpu_seconds(), name);
        const double cpu_peer =
            corvanthel_bench::value_of(cpu_seconds(), "maplut/" + name + "/vips");
        if (cpu > 0 && cpu_peer > 0) std::printf("; CPU time: ratio %.2f", cpu_peer / cpu);
        std::printf(" %s\n",
                    corvanthel_bench::pair_figures(name, "maplut/" + name + "/vips").c_str());
      }
  for (const char* mode : {"single", "pool"}) {
    const double huesat = corvanthel_bench::value_of(rates, std::string("huesat/") + mode);
    const double curves =
        corvanthel_bench::value_of(rates, std::string("curves/u8/") + mode + "/render");
    if (huesat <= 0 || curves <= 0) continue;
    std::printf(
        "huesat/%-17s %8.1f Mpixel/s, the Curves render %8.1f Mpixel/s: %.2f x its time "
        "(goal: at most 2)\n",
        mode, huesat / 1e6, curves / 1e6, curves / huesat);
    // Flattened into stored samples, against the Curves layer flattened the same way.
    const std::string flat = std::string("huesat/u8/") + mode;
    const double huesat_flat = corvanthel_bench::value_of(rates, flat);
    const double curves_flat = corvanthel_bench::value_of(rates, std::string("curves/u8/") + mode);
    if (huesat_flat > 0 && curves_flat > 0)
      std::printf(
          "%-24s %8.1f Mpixel/s, the Curves layer %8.1f Mpixel/s: %.2f x its time (goal: at "
          "most 3)\n",
          flat.c_str(), huesat_flat / 1e6, curves_flat / 1e6, curves_flat / huesat_flat);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (int threads : thread_counts()) {
    const std::string base = composite_name(threads);
    benchmark::RegisterBenchmark(machine_name(threads).c_str(),
                                 [threads](benchmark::State& s) { run_machine(s, threads); })
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(base.c_str(), [threads](benchmark::State& s) { run_ours(s, threads); })
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "/vips").c_str(),
                                 [threads](benchmark::State& s) { run_vips(s, threads); })
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (bool pool : {false, true}) {
    const std::string mode = pool ? "pool" : "single";
    const auto add = [](const std::string& name, auto f) {
      benchmark::RegisterBenchmark(name.c_str(), f)
          ->Iterations(1)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    };
    for (const std::string kind : {"curves", "levels"})
      for (SampleType depth : {SampleType::U8, SampleType::U16}) {
        const std::string name = adjusted_name(kind, depth, pool);
        add(name, [=](benchmark::State& s) { run_adjusted(s, kind, depth, pool, true); });
        add("maplut/" + name + "/vips",
            [=](benchmark::State& s) { run_maplut(s, kind, depth, pool); });
        add(name + "/render",
            [=](benchmark::State& s) { run_adjusted(s, kind, depth, pool, false); });
      }
    for (const std::string kind : {"huesat", "gradient"})
      add(kind + "/" + mode,
          [=](benchmark::State& s) { run_adjusted(s, kind, SampleType::U8, pool, false); });
    add(adjusted_name("huesat", SampleType::U8, pool),
        [=](benchmark::State& s) { run_adjusted(s, "huesat", SampleType::U8, pool, true); });
  }
  benchmark::RegisterBenchmark("reduced_20000_by_8/pool", run_reduced)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::counter("items_per_second"),
                                          print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
