// Smart filter masks, in one run: `mask_combine` forward and inverse over a 4096 x 4096 16-bit
// RGBA layer and a 16-bit mask, beside a plain per-sample blend loop over the same pixels held
// as interleaved 16-bit buffers (goal: within 1.3x); `feid_item` for that layer and mask beside
// `encode_planes` of the same five planes (goal: within 1.1x).
#include "corvanthel_io/pixels.hpp"
#include "corvanthel_io/smart_map.hpp"
#include "corvanthel_psd/compression.hpp"
#include "peer_reporter.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

namespace sm = corvanthel_io::smart_map;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::LayerMask;
using corvanthel_raster::Rect;
using corvanthel_raster::Surface;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kSide = 4096;
// The three surfaces of the fixture cover this same rectangle, so pixel p of one buffer lies over
// pixel p of the others.
constexpr Rect kAll = {0, 0, kSide, kSide};

// Interleaved native-order 16-bit samples: smooth ramps with a seed, opaque to half alpha.
Bytes layer_bytes(int channels, std::uint32_t seed) {
  // The last factor is the two bytes of a sample: 128 MiB for four channels, 32 MiB for the mask's
  // single one.
  Bytes out(std::size_t{kSide} * kSide * channels * 2);
  auto* s = reinterpret_cast<std::uint16_t*>(out.data());
  // The loops go by row, pixel and channel, which is the interleaved order `s` walks through. With
  // seed 1, pixel (1, 1) gets 16 + 7 + 997 = 1020 in channel 0. Its alpha is 16 + 28 + 997 = 1041
  // with the top bit set, 33809, so alpha stays at 32768 or more. The mask has no fourth channel
  // and can come down to 0.
  for (std::size_t y = 0; y < kSide; ++y)
    for (std::size_t x = 0; x < kSide; ++x)
      for (int c = 0; c < channels; ++c)
        *s++ = static_cast<std::uint16_t>((x * 16 + y * 7 * (c + 1) + seed * 997) % 65536 |
                                          (c == 3 ? 0x8000 : 0));
  return out;
}

// Members are initialised in the order they are declared, so the byte buffers must stay above the
// surfaces and the mask made from them. The buffers are kept because the plain blend and the plane
// encoding read them directly.
struct Fixture {
  Bytes base = layer_bytes(4, 1), top = layer_bytes(4, 2), cover = layer_bytes(1, 3);
  Surface base_s = Surface::from_interleaved({ColorMode::Rgb, SampleType::U16, true}, kAll, base);
  Surface top_s = Surface::from_interleaved({ColorMode::Rgb, SampleType::U16, true}, kAll, top);
  LayerMask mask = [this] {
    LayerMask m = LayerMask::reveal_all();
    m.surface =
        Surface::from_interleaved({ColorMode::Grayscale, SampleType::U16, false}, kAll, cover);
    return m;
  }();
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void mask_combine_runs(benchmark::State& state, bool inverse) {
  for (auto _ : state) {
    // A new surface is made and released in each iteration, and both are part of the measured
    // time.
    Surface r = sm::mask_combine(fixture().base_s, fixture().top_s, fixture().mask, inverse);
    benchmark::DoNotOptimize(&r);
  }
}

// The same blend, premultiplied by alpha, sample by sample over the interleaved buffers.
void plain_blend_runs(benchmark::State& state, bool inverse) {
  const auto* b = reinterpret_cast<const std::uint16_t*>(fixture().base.data());
  const auto* t = reinterpret_cast<const std::uint16_t*>(fixture().top.data());
  const auto* m = reinterpret_cast<const std::uint16_t*>(fixture().cover.data());
  // The output is allocated once, before the loop, so the baseline times the blend itself.
  std::vector<std::uint16_t> out(fixture().top.size() / 2);
  // Clamping comes first because converting a float outside the range of the integer type is
  // undefined. Adding 0.5 rounds to the nearest code: 0.5 becomes 32767.5 + 0.5 = 32768.
  const auto code = [](float v) {
    return static_cast<std::uint16_t>(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f);
  };
  for (auto _ : state) {
    for (std::size_t p = 0; p < std::size_t{kSide} * kSide; ++p) {
      const float k = m[p] / 65535.0f, ba = b[4 * p + 3] / 65535.0f, ta = t[4 * p + 3] / 65535.0f;
      // With k = 0.25, ba = 1 and ta = 0.5 the forward blend gives 0.875; the inverse takes 0.875
      // as the top and gives 1 - 0.125 / 0.25 = 0.5 again. Mask samples from 0 to 65 fall at or
      // below 0.001, where dividing would blow up the difference, so the top is taken as it is.
      const float a = inverse ? (k > 0.001f ? ba + (ta - ba) / k : ta) : ba + k * (ta - ba);
      for (int c = 0; c < 3; ++c) {
        const float bp = ba * (b[4 * p + c] / 65535.0f), tp = ta * (t[4 * p + c] / 65535.0f);
        const float pre = inverse ? (k > 0.001f ? bp + (tp - bp) / k : tp) : bp + k * (tp - bp);
        // Dividing by alpha undoes the premultiplication. The inverse can push alpha below zero,
        // as ba = 1, ta = 0.5 and k = 0.25 give -1; the colour is then 0, and `code` clamps the
        // alpha to 0.
        out[4 * p + c] = code(a > 0 ? pre / a : 0.0f);
      }
      out[4 * p + 3] = code(a);
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_FeidItem(benchmark::State& state) {
  const std::optional<Surface> mask = fixture().mask.surface;
  for (auto _ : state) {
    auto item = sm::feid_item("placed", fixture().top_s, mask, kAll, fixture().top_s.format());
    benchmark::DoNotOptimize(&item);
  }
}

// The planes the item holds, each PackBits-compressed with 4-byte row counts.
void BM_EncodePlanes(benchmark::State& state) {
  // The planes are split once and kept, since the library may call this function several times to
  // settle the iteration count. The four planes of the layer come first, then the mask's.
  static const std::vector<std::vector<std::uint8_t>> planes = [] {
    auto p = corvanthel_io::pixels::deinterleave(fixture().top, 4, SampleType::U16,
                                                 std::vector<bool>(4, false));
    p.push_back(
        corvanthel_io::pixels::deinterleave(fixture().cover, 1, SampleType::U16, {false})[0]);
    return p;
  }();
  // The layout describes one plane, as each is encoded by its own call: 4096 rows of 8192 bytes.
  const corvanthel_psd::PlaneLayout layout{1, kSide, kSide, 16, true};
  for (auto _ : state)
    for (const auto& plane : planes) {
      auto packed = corvanthel_psd::encode_planes(corvanthel_psd::Compression::Rle, plane, layout);
      benchmark::DoNotOptimize(packed->data());
    }
}

// `BENCHMARK` registers these under their function names, and `main` looks the results up by the
// same text, so a rename has to be made in both places.
void BM_MaskCombineForward(benchmark::State& state) { mask_combine_runs(state, false); }
void BM_MaskCombineInverse(benchmark::State& state) { mask_combine_runs(state, true); }
void BM_PlainBlendForward(benchmark::State& state) { plain_blend_runs(state, false); }
void BM_PlainBlendInverse(benchmark::State& state) { plain_blend_runs(state, true); }

}  // namespace

// Each benchmark is registered next to its baseline, so the two sides of a ratio run one after the
// other. The minimum of two seconds steadies the averages.
BENCHMARK(BM_MaskCombineForward)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainBlendForward)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MaskCombineInverse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainBlendInverse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FeidItem)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodePlanes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  (void)fixture();
  // The fixture has been built by now, so its cost does not fall into the first benchmark. The
  // ratios use CPU time, and each divides the first named benchmark by the second.
  corvanthel_bench::PeerReporter reporter(
      [](const benchmark::BenchmarkReporter::Run& r) { return r.GetAdjustedCPUTime(); },
      [](const corvanthel_bench::PeerReporter::Values& v) {
        corvanthel_bench::print_ratio(v, "BM_MaskCombineForward", "BM_PlainBlendForward",
                                      "mask_combine forward / plain blend", "within 1.3x");
        corvanthel_bench::print_ratio(v, "BM_MaskCombineInverse", "BM_PlainBlendInverse",
                                      "mask_combine inverse / plain blend", "within 1.3x");
        corvanthel_bench::print_ratio(v, "BM_FeidItem", "BM_EncodePlanes",
                                      "feid_item / encode_planes", "within 1.1x");
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
