// The PSD mapping, in one run:
// - `interleave` and `deinterleave` of a 100-megapixel 16-bit RGBA image beside a plain copy of
//   its bytes (goal: within 2x on one thread), and the same split into `bands` on `par_map`
//   threads (goal: faster by close to the processor count; compared by wall time);
// - the effects of 1000 layers with ten effects each read from their blocks and written merged
//   over the stored blocks, beside reading and writing the same descriptors alone (goal: the
//   mapping adds at most half; compared by CPU time).
#include "corvanthel_base/processors.hpp"
#include "corvanthel_io/effects_map.hpp"
#include "corvanthel_io/pixels.hpp"
#include "peer_reporter.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstring>
#include <memory>

namespace {

namespace px = corvanthel_io::pixels;
namespace fxm = corvanthel_io::effects_map;
namespace fx = corvanthel_doc::effects;
using Bytes = std::vector<std::uint8_t>;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;

// At 4 channels of 2 bytes a sample, the interleaved image takes 100,000,000 * 4 * 2 = 800,000,000
// bytes and each plane 200,000,000.
constexpr std::size_t kPixels = 100'000'000;
constexpr std::size_t kChannels = 4;
// One iteration of an effects or descriptors benchmark goes through all 1000 layers, so its time
// is for 10,000 effects and not for one block.
constexpr int kLayers = 1000;

// The planes are built on the first call and shared from then on. `main` makes that call before
// the benchmarks run, so the fill is not part of a timed loop.
const std::vector<Bytes>& planes() {
  static const std::vector<Bytes> p = [] {
    std::vector<Bytes> out(kChannels, Bytes(kPixels * 2));
    // The byte is the low 8 bits of the sum. For c = 1 and i = 2048 that is 26624 + 7 + 1 = 26632,
    // stored as 8. `i * 13` alone repeats every 256 bytes; `i >> 11` shifts the pattern after each
    // 2048 bytes, and `c * 7` makes the planes differ, so that two swapped channels fail the
    // comparison in `main`.
    for (std::size_t c = 0; c < kChannels; ++c)
      for (std::size_t i = 0; i < out[c].size(); ++i)
        out[c][i] = static_cast<std::uint8_t>(i * 13 + c * 7 + (i >> 11));
    return out;
  }();
  return p;
}

// The first call also builds `planes()`, since the views point into it. The flags are all false,
// so no channel is inverted and `deinterleave` with the same flags must give the planes back.
const Bytes& interleaved() {
  static const Bytes b = [] {
    std::vector<px::Plane> views(planes().begin(), planes().end());
    return px::interleave(views, {}, kPixels, SampleType::U16, std::vector<bool>(kChannels));
  }();
  return b;
}

// The copy allocates its 800 MB anew in each iteration, as the interleaving beside it does with
// its result, so both times include the cost of fresh memory.
void BM_Copy(benchmark::State& state) {
  for (auto _ : state) {
    Bytes copy(interleaved());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * interleaved().size()));
}

void BM_Interleave(benchmark::State& state) {
  // The views are made outside the loop and point into the static planes, which outlive the run.
  std::vector<px::Plane> views(planes().begin(), planes().end());
  const std::vector<bool> invert(kChannels);
  for (auto _ : state) {
    auto out = px::interleave(views, {}, kPixels, SampleType::U16, invert);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * interleaved().size()));
}

void BM_Interleave_Bands(benchmark::State& state) {
  std::vector<px::Plane> views(planes().begin(), planes().end());
  const std::vector<bool> invert(kChannels);
  // Each range is a pair of pixel indexes, from `first` up to but not including `second`; neither
  // is a byte offset.
  const auto ranges = px::bands(kPixels);
  const std::size_t total = kPixels * kChannels * 2;
  for (auto _ : state) {
    // Not zero-filled, so that each worker touches its own pages first.
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[total]);
    (void)px::par_map(
        std::span<const std::pair<std::size_t, std::size_t>>(ranges), [&](const auto& r) {
          // A pixel takes 8 bytes, so a band that starts at pixel 1000 writes from byte 8000. Each
          // worker gets just the slice of its own band, and workers need no lock as long as the
          // bands do not overlap.
          const std::size_t bytes = kChannels * 2;
          px::interleave_into(std::span(out.get() + r.first * bytes, (r.second - r.first) * bytes),
                              views, {}, r.first, r.second - r.first, SampleType::U16, invert);
          // The work is done through `out`; the returned number is a placeholder, and the list of
          // them is thrown away.
          return 0;
        });
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * interleaved().size()));
}

void BM_Deinterleave(benchmark::State& state) {
  const std::vector<bool> invert(kChannels);
  for (auto _ : state) {
    auto out = px::deinterleave(interleaved(), kChannels, SampleType::U16, invert);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * interleaved().size()));
}

// The four planes are allocated again in each iteration, so that the banded run pays for fresh
// memory as `BM_Deinterleave` does with the planes it gets back.
void BM_Deinterleave_Bands(benchmark::State& state) {
  const std::vector<bool> invert(kChannels);
  const auto ranges = px::bands(kPixels);
  for (auto _ : state) {
    // Not zero-filled, so that each worker touches its own pages first.
    std::vector<std::unique_ptr<std::uint8_t[]>> out;
    std::vector<std::span<std::uint8_t>> views;
    for (std::size_t c = 0; c < kChannels; ++c) {
      // A plain `new` leaves the bytes unset. `std::make_unique` for an array would clear them on
      // this thread, and the workers would no longer be the first to touch the pages.
      out.emplace_back(new std::uint8_t[kPixels * 2]);
      // The span points at the heap block and not into `out`, so it stays valid when `out` grows
      // and moves its pointers.
      views.emplace_back(out.back().get(), kPixels * 2);
    }
    (void)px::par_map(std::span<const std::pair<std::size_t, std::size_t>>(ranges),
                      [&](const auto& r) {
                        // Unlike `interleave_into` above, which gets a slice, this call gets the
                        // whole planes and the whole image; the first pixel and the count alone
                        // select the band.
                        px::deinterleave_into(views, interleaved(), kChannels, r.first,
                                              r.second - r.first, SampleType::U16, invert);
                        return 0;
                      });
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * interleaved().size()));
}

// Ten effects of every common kind, slightly different on each layer.
std::vector<fx::Effect> layer_effects(int layer) {
  // The value runs from 0 to 49 and then repeats, so the 1000 layers hold 50 different sets of
  // effects. Layer 73 gives 23, and with it a gradient angle of 113.
  const auto f = static_cast<float>(layer % 50);
  const fx::Color red{ColorMode::Rgb, {1, 0, 0, 0}, 1}, blue{ColorMode::Rgb, {0, 0, 1, 0}, 1};
  const fx::Gradient g{{{0, red}, {0.5f, blue}, {1, red}},
                       {{0, 1}, {1, 0.5f}},
                       corvanthel_doc::GradientStyle::Linear,
                       90 + f,
                       1,
                       false,
                       true,
                       {0, 0}};
  // These values are matched to the fields by position, so a field added or moved in the `fx`
  // types shifts the meaning of what follows it here.
  const fx::Shadow s{{true, fx::BlendMode::Multiply, 0.75f}, red,   120, true, 5 + f, 0, 5,
                     fx::Contour{fx::Contour::Linear{}},     false, 0,   true};
  const fx::Glow glow{{true, fx::BlendMode::Screen, 0.75f},
                      fx::FxPaint{blue},
                      fx::GlowTechnique::Softer,
                      0,
                      5 + f,
                      fx::Contour{fx::Contour::Linear{}},
                      false,
                      0.5f,
                      0,
                      0,
                      fx::GlowSource::Edge};
  // The one effect here with a custom contour, a name and three points; the shadows, the glows and
  // the bevel use the linear one.
  const fx::Satin satin{{true, fx::BlendMode::Multiply, 0.5f},
                        red,
                        19,
                        11,
                        14 + f,
                        fx::Contour{fx::Contour::Custom{"Ring", {{0, 0}, {0.5f, 1}, {1, 0}}}},
                        false,
                        false};
  // The stroke is painted with the same gradient as the gradient overlay, so each layer carries
  // that gradient twice.
  const fx::StrokeFx stroke{
      {true, fx::BlendMode::Normal, 1}, 3 + f, fx::StrokePosition::Outside, fx::FxPaint{g}};
  fx::Bevel bevel{true,
                  fx::BevelStyle::InnerBevel,
                  fx::BevelTechnique::Smooth,
                  1,
                  true,
                  5 + f,
                  0,
                  120,
                  30,
                  true,
                  fx::Contour{fx::Contour::Linear{}},
                  {true, fx::BlendMode::Screen, 0.75f},
                  blue,
                  {true, fx::BlendMode::Multiply, 0.75f},
                  red,
                  std::nullopt,
                  std::nullopt};
  // The inner shadow differs from the drop shadow in this flag alone.
  fx::Shadow inner = s;
  inner.knocks_out = false;
  // The order and the count matter: `layers()` takes the first entry as a `DropShadow`, and
  // `std::get` throws if it is another kind, while `main` expects ten effects to be read back.
  return {fx::Effect{fx::Effect::DropShadow{s}},
          fx::Effect{fx::Effect::DropShadow{s}},
          fx::Effect{fx::Effect::InnerShadow{inner}},
          fx::Effect{fx::Effect::OuterGlow{glow}},
          fx::Effect{fx::Effect::InnerGlow{glow}},
          fx::Effect{fx::Effect::BevelEmboss{bevel}},
          fx::Effect{fx::Effect::Satin{satin}},
          fx::Effect{fx::Effect::ColorOverlay{{true, fx::BlendMode::Normal, 1}, red}},
          fx::Effect{fx::Effect::GradientOverlay{{true, fx::BlendMode::Normal, 1}, g, false}},
          fx::Effect{fx::Effect::Stroke{stroke}}};
}

// Both lists have the same index, one entry per layer. The effects are one edit ahead of the
// blocks: the distance of the first shadow is 1 larger than when the block was written.
struct Layers {
  std::vector<std::vector<fx::Effect>> effects;
  std::vector<Bytes> blocks;  // the stored "lmfx" data of each layer
};

const Layers& layers() {
  static const Layers l = [] {
    Layers out;
    for (int i = 0; i < kLayers; ++i) {
      out.effects.push_back(layer_effects(i));
      // With no stored block to merge over, this writes a fresh one. It must come before the edit
      // below; otherwise block and effects would agree and `BM_Effects_Write` would have no change
      // to write.
      out.blocks.push_back(fxm::write_lfx2_onto(std::nullopt, true, out.effects.back()).first);
      // The edit that forces a rewrite: every layer's first shadow moved.
      std::get<fx::Effect::DropShadow>(out.effects.back()[0].kind).distance += 1;
    }
    return out;
  }();
  return l;
}

void BM_Effects_Read(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& b : layers().blocks) benchmark::DoNotOptimize(fxm::parse_lfx2(b));
}

void BM_Descriptors_Read(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& b : layers().blocks) {
      // The versioned descriptor starts after the first four bytes of the block, so they are
      // skipped before reading.
      corvanthel_psd::Reader r(std::span<const std::uint8_t>(b).subspan(4));
      benchmark::DoNotOptimize(corvanthel_psd::VersionedDescriptor::read(r));
    }
}

void BM_Effects_Write(benchmark::State& state) {
  const auto& l = layers();
  for (auto _ : state)
    for (std::size_t i = 0; i < l.blocks.size(); ++i)
      benchmark::DoNotOptimize(fxm::write_lfx2_onto(l.blocks[i], true, l.effects[i]));
}

// The same work without the mapping: the stored descriptor read, and the fresh one written.
void BM_Descriptors_Write(benchmark::State& state) {
  const auto& l = layers();
  // The descriptors are built before the loop because turning effects into descriptors is part of
  // the mapping, which this baseline must leave out. They come from the edited effects, as in
  // `BM_Effects_Write`.
  std::vector<corvanthel_psd::Descriptor> fresh;
  for (std::size_t i = 0; i < l.blocks.size(); ++i)
    fresh.push_back(fxm::lfx2_descriptor(true, l.effects[i]));
  for (auto _ : state)
    for (std::size_t i = 0; i < l.blocks.size(); ++i) {
      corvanthel_psd::Reader r(std::span<const std::uint8_t>(l.blocks[i]).subspan(4));
      benchmark::DoNotOptimize(corvanthel_psd::VersionedDescriptor::read(r));
      benchmark::DoNotOptimize(fxm::lfx2_data(fresh[i]));
    }
}

// Three fixed iterations keep the run short with 800 MB handled in each. Wall time is needed for
// the banded runs, whose work happens on several threads.
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Interleave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Interleave_Bands)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Deinterleave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Deinterleave_Bands)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Effects_Read)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Descriptors_Read)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Effects_Write)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Descriptors_Write)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<corvanthel_io::pixels::Plane> views(planes().begin(), planes().end());
  // This round trip checks the data before anything is timed, and it also builds the shared planes
  // and image. `split` lives until the end of `main`, so about 2.4 GB stays in use beside what the
  // benchmarks allocate.
  const auto split = corvanthel_io::pixels::deinterleave(interleaved(), kChannels, SampleType::U16,
                                                         std::vector<bool>(kChannels));
  const auto style = fxm::parse_lfx2(layers().blocks[0]);
  // A mismatch ends the program with code 1 before any benchmark runs. The effects check reads the
  // block of the first layer and compares the number of effects, not their values.
  if (split != planes() || !style || style->second.size() != 10) {
    fmt::print(stderr, "the planes or the effects do not read back\n");
    return 1;
  }
  fmt::print("image: {} pixels, {} bytes interleaved; effects: {} layers of {} bytes on average\n",
             kPixels, interleaved().size(), kLayers, layers().blocks[0].size());
  // Pixels compare by wall time (the banded runs spread over threads); the effects, which run on
  // one thread, by CPU time, which a busy machine disturbs less.
  const auto measure = [](const benchmark::BenchmarkReporter::Run& r) {
    // `function_name` is the bare name, without suffixes such as the iteration count, so a prefix
    // test is enough. A new single-threaded benchmark with another prefix would be compared by
    // wall time.
    return r.run_name.function_name.starts_with("BM_Effects") || r.run_name.function_name.starts_with("BM_Descriptors")
               ? r.GetAdjustedCPUTime()
               : r.GetAdjustedRealTime();
  };
  corvanthel_bench::PeerReporter reporter(measure, [](const auto& v) {
    fmt::print("\n{} hardware threads, {} bands (the machine may be shared: times vary)\n",
               corvanthel_base::usable_processors(), corvanthel_io::pixels::bands(kPixels).size());
    // Prints the time of `a` over that of `b`: 300 ms against 200 ms gives 1.50x. The line is left
    // out when either value is not above zero.
    const auto ratio = [&](const char* a, const char* b, const char* what, const char* goal) {
      const double x = corvanthel_bench::value_of(v, a), y = corvanthel_bench::value_of(v, b);
      if (x > 0 && y > 0) fmt::print("{:<52} {:.2f}x (goal: {})\n", what, x / y, goal);
    };
    ratio("BM_Interleave", "BM_Copy", "interleave, one thread, vs a copy", "<= 2");
    ratio("BM_Deinterleave", "BM_Copy", "deinterleave, one thread, vs a copy", "<= 2");
    // Here the single-threaded run comes first, so the ratio is a speed-up and larger is better:
    // 400 ms against 50 ms gives 8.00x. In the other rows smaller is better.
    ratio("BM_Interleave", "BM_Interleave_Bands", "interleave speed-up through bands",
          "close to the threads");
    ratio("BM_Deinterleave", "BM_Deinterleave_Bands", "deinterleave speed-up through bands",
          "close to the threads");
    ratio("BM_Effects_Read", "BM_Descriptors_Read", "effects read vs descriptors alone", "<= 1.5");
    ratio("BM_Effects_Write", "BM_Descriptors_Write",
          "effects written onto stored vs descriptors alone", "<= 1.5");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
