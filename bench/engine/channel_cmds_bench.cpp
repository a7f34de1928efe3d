// Channel and selection commands of the second group through the session on a 6000 × 4000 RGB
// document, each beside a libvips peer doing the same job on the same buffers in the same run:
// - "image.applyImage" (multiply at opacity 50, the composite onto the layer) against libvips
//   multiply then linear mixing at half strength;
// - "channel.split" and "channel.merge" of one-layer documents holding the peer's bytes against
//   libvips extract_band and bandjoin (and split of the two-layer picture, reported alone); our
//   split makes three documents whose layers hold grey and an opaque alpha, twice the bytes of
//   the peer's one-band planes, and the hashes of their bytes are printed;
// - "select.transformSelection" rotating 30° against libvips rotate of the one-band mask.
// Then "select.subject", "select.sky" and "layer.removeBackground" end to end, reported alone.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../common/output_hash.hpp"
#include "corvanthel_algo/selection.hpp"
#include "peer_reporter.hpp"
#include "usage_counters.hpp"
#include "session_bench.hpp"
#include "vips_peer.hpp"

namespace {

using namespace corvanthel_bench::engine;
namespace sel = corvanthel_algo::selection;

constexpr int kW = 6000, kH = 4000;

// A sky-blue to white gradient background under an opaque reddish disc on its own layer, with an
// elliptical selection.
Document picture() {
  Document doc =
      Document::with_background("Bench", kW, kH, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  {
    Surface& bg = *doc.layers.mut(0).content.as_raster();
    std::vector<float> row(std::size_t(kW) * 4);
    for (int y = 0; y < kH; ++y) {
      const float t = float(y) / kH;
      for (int x = 0; x < kW; ++x) {
        float* p = &row[std::size_t(x) * 4];
        p[0] = 0.35f + 0.6f * t, p[1] = 0.6f + 0.35f * t, p[2] = 0.95f, p[3] = 1.0f;
        if (y > kH * 3 / 4) p[0] = 0.3f, p[1] = 0.5f, p[2] = 0.2f;
      }
      bg.write_region({0, y, kW, y + 1}, row);
    }
  }
  Surface disc({ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> row(std::size_t(kW) * 4, 0.0f);
  for (int y = 1200; y < 3400; ++y) {
    for (int x = 0; x < kW; ++x) {
      const bool in = std::hypot(x - 3000.0, y - 2300.0) < 1000.0;
      float* p = &row[std::size_t(x) * 4];
      p[0] = 0.85f, p[1] = 0.2f, p[2] = 0.15f, p[3] = in ? 1.0f : 0.0f;
    }
    disc.write_region({0, y, kW, y + 1}, row);
  }
  disc.prune();
  doc.layers.emplace_back("Disc", corvanthel_doc::LayerContent::raster(std::move(disc)));
  std::vector<float> m(std::size_t(kW) * kH, 0.0f);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double ex = (x - 3000.0) / 2400.0, ey = (y - 2000.0) / 1500.0;
      m[std::size_t(y) * kW + std::size_t(x)] = ex * ex + ey * ey < 1.0 ? 1.0f : 0.0f;
    }
  doc.selection = sel::mask_to_surface(m, {0, 0, kW, kH});
  return doc;
}

Session& session() {
  static Session s = [] {
    Session x;
    x.add_document(picture(), std::nullopt);
    return x;
  }();
  return s;
}

// Runs a command that records one step, undoing it outside the timing.
void command(benchmark::State& state, std::string_view id, const json::Value& params) {
  Session& s = session();
  s.active = 0;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    auto r = s.execute(id, params);
    if (!r) {
      state.SkipWithError(to_string(r.error()).c_str());
      break;
    }
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
}

// The layer's and the composite's colours as 3-band float buffers, for the peer.
struct Buffers {
  std::vector<float> layer, composite;
};
const Buffers& buffers() {
  static const Buffers b = [] {
    Buffers out;
    const Document& doc = *session().documents[0].doc;
    const auto px = doc.layers[1].content.as_raster()->read_region({0, 0, kW, kH});
    out.layer.resize(std::size_t(kW) * kH * 3);
    out.composite.assign(out.layer.size(), 1.0f);
    for (std::size_t i = 0; i < std::size_t(kW) * kH; ++i)
      for (int c = 0; c < 3; ++c) out.layer[i * 3 + c] = px[i * 4 + c];
    return out;
  }();
  return b;
}

void apply_image(benchmark::State& state) {
  command(state, "image.applyImage", object(R"({"blending":"multiply","opacity":50})"));
}

void apply_image_vips(benchmark::State& state) {
  const Buffers& b = buffers();
  const std::size_t bytes = b.layer.size() * sizeof(float);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    VipsImage* a = vips_image_new_from_memory(b.layer.data(), bytes, kW, kH, 3, VIPS_FORMAT_FLOAT);
    VipsImage* c =
        vips_image_new_from_memory(b.composite.data(), bytes, kW, kH, 3, VIPS_FORMAT_FLOAT);
    VipsImage *product = nullptr, *half = nullptr, *layer_half = nullptr, *mixed = nullptr;
    double k = 0.5, zero = 0.0;
    vips_multiply(a, c, &product, nullptr);
    vips_linear(product, &half, &k, &zero, 1, nullptr);
    vips_linear(a, &layer_half, &k, &zero, 1, nullptr);
    vips_add(half, layer_half, &mixed, nullptr);
    corvanthel_bench::vips_write_out(mixed);
    for (VipsImage* i : {a, c, product, half, layer_half}) g_object_unref(i);
  }
}

const std::vector<unsigned char>& rgb8() {
  static const std::vector<unsigned char> b = [] {
    std::vector<unsigned char> out(std::size_t(kW) * kH * 3);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(i * 7);
    return out;
  }();
  return b;
}

// A one-layer document of `mode` holding `samples` (one byte a sample, `bands` a pixel) over the
// whole canvas, opaque: the same bytes the peer reads.
Document flat(ColorMode mode, const unsigned char* samples, std::size_t bands) {
  const corvanthel_color::PixelFormat format{mode, SampleType::U8, true};
  std::vector<std::uint8_t> bytes(std::size_t(kW) * kH * (bands + 1), 255);
  for (std::size_t i = 0; i < std::size_t(kW) * kH; ++i)
    for (std::size_t c = 0; c < bands; ++c) bytes[i * (bands + 1) + c] = samples[i * bands + c];
  Document doc("flat", kW, kH, mode, SampleType::U8);
  doc.layers.emplace_back("Background", corvanthel_doc::LayerContent::raster(Surface::from_interleaved(
                                            format, {0, 0, kW, kH}, bytes)));
  return doc;
}

// Splits the active document of `s`, closing the documents made outside the timing.
void split_in(benchmark::State& state, Session& s) {
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    s.active = 0;
    auto r = s.execute("channel.split", object(R"({"closeOriginal":false})"));
    if (!r) {
      state.SkipWithError(to_string(r.error()).c_str());
      break;
    }
    state.PauseTiming();
    while (s.documents.size() > 1) (void)s.close(s.documents.size() - 1);
    state.ResumeTiming();
  }
}

// The flat RGB image the peer splits.
void split(benchmark::State& state) {
  Session s;
  s.add_document(flat(ColorMode::Rgb, rgb8().data(), 3), std::nullopt);
  split_in(state, s);
}

// The two-layer picture, composited first (reported alone: the peer has no layers to composite).
void split_layered(benchmark::State& state) { split_in(state, session()); }

// The three planes the peer joins, as three grey documents.
void merge(benchmark::State& state) {
  Session s;
  const std::size_t plane = std::size_t(kW) * kH;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    state.PauseTiming();
    while (!s.documents.empty()) (void)s.close(0);
    for (std::size_t i = 0; i < 3; ++i)
      s.add_document(flat(ColorMode::Grayscale, rgb8().data() + plane * i, 1), std::nullopt);
    state.ResumeTiming();
    auto r = s.execute("channel.merge", object(R"({"documents":[0,1,2]})"));
    if (!r) {
      state.SkipWithError(to_string(r.error()).c_str());
      break;
    }
  }
}

void split_vips(benchmark::State& state) {
  const auto& b = rgb8();
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(b.data(), b.size(), kW, kH, 3, VIPS_FORMAT_UCHAR);
    for (int band = 0; band < 3; ++band) {
      VipsImage* out = nullptr;
      vips_extract_band(in, &out, band, nullptr);
      corvanthel_bench::vips_write_out(out);
    }
    g_object_unref(in);
  }
}

void merge_vips(benchmark::State& state) {
  const auto& b = rgb8();
  const std::size_t plane = std::size_t(kW) * kH;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    VipsImage* in[3];
    for (int i = 0; i < 3; ++i)
      in[i] = vips_image_new_from_memory(b.data() + plane * std::size_t(i), plane, kW, kH, 1,
                                         VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    vips_bandjoin(in, &out, 3, nullptr);
    corvanthel_bench::vips_write_out(out);
    for (VipsImage* i : in) g_object_unref(i);
  }
}

void rotate(benchmark::State& state) {
  command(state, "select.transformSelection", object(R"({"rotate":30})"));
}

void rotate_vips(benchmark::State& state) {
  static const std::vector<unsigned char> mask = [] {
    const Document& doc = *session().documents[0].doc;
    const auto v = doc.selection->read_region({0, 0, kW, kH});
    std::vector<unsigned char> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
      out[i] = static_cast<unsigned char>(v[i] * 255.0f + 0.5f);
    return out;
  }();
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    VipsImage* in =
        vips_image_new_from_memory(mask.data(), mask.size(), kW, kH, 1, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    vips_rotate(in, &out, 30.0, nullptr);
    corvanthel_bench::vips_write_out(out);
    g_object_unref(in);
  }
}

void subject(benchmark::State& state) { command(state, "select.subject", object("{}")); }
void sky(benchmark::State& state) { command(state, "select.sky", object("{}")); }
void remove_background(benchmark::State& state) {
  command(state, "layer.removeBackground", object(R"({"sampleAllLayers":true})"));
}

// The planes of one "channel.split" of the flat image as hashes, so that a faster split can show
// the same bytes.
void print_split_hashes() {
  Session s;
  s.add_document(flat(ColorMode::Rgb, rgb8().data(), 3), std::nullopt);
  s.active = 0;
  if (!s.execute("channel.split", object(R"({"closeOriginal":false})"))) std::abort();
  std::printf("channel.split output hashes");
  for (std::size_t d = 1; d < s.documents.size(); ++d)
    std::printf(
        " %016llx",
        static_cast<unsigned long long>(corvanthel_bench::output_hash(
            s.documents[d].doc->layers[0].content.as_raster()->to_interleaved({0, 0, kW, kH}))));
  std::printf("\n");
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  using corvanthel_bench::value_of;
  std::printf("\nRatio (our time / the peer's time; goal in brackets)\n");
  const auto ratio = [&](const char* what, const std::string& a, const std::string& b) {
    const double x = value_of(v, a), y = value_of(v, b);
    if (x > 0 && y > 0)
      std::printf("  %-52s %.2fx  (at most 1.5x) %s\n", what, x / y,
                  corvanthel_bench::pair_figures(a, b).c_str());
  };
  ratio("image.applyImage multiply 50 / vips multiply+linear", "applyImage", "applyImage/vips");
  ratio("channel.split / vips extract_band", "split", "split/vips");
  std::printf("  %-52s %.0f ms\n", "channel.split of the two-layer picture",
              value_of(v, "split/layered"));
  ratio("channel.merge / vips bandjoin", "merge", "merge/vips");
  ratio("select.transformSelection 30° / vips rotate", "rotate30", "rotate30/vips");
  std::printf("End to end (goal under 3 s each on 8 cores)\n");
  for (const char* name : {"subject", "sky", "removeBackground"})
    std::printf("  %-20s %.0f ms\n", name, value_of(v, name));
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  buffers();  // the document and the peers' buffers are built once, outside the timings
  print_split_hashes();
  const auto add = [](const std::string& name, auto f) { corvanthel_bench::add_timed(name, f); };
  add("applyImage", apply_image);
  add("applyImage/vips", apply_image_vips);
  add("split", split);
  add("split/vips", split_vips);
  add("split/layered", split_layered);
  add("merge", merge);
  add("merge/vips", merge_vips);
  add("rotate30", rotate);
  add("rotate30/vips", rotate_vips);
  for (const auto& [name, f] :
       {std::pair<const char*, void (*)(benchmark::State&)>{"subject", subject},
        {"sky", sky},
        {"removeBackground", remove_background}})
    benchmark::RegisterBenchmark(name, f)->Iterations(1)->UseRealTime()->Unit(
        benchmark::kMillisecond);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
