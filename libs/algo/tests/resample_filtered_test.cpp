// Filtered resize: the tap sets of the five filters against weights computed here from the
// kernels' definitions, whole results against a direct two-dimensional sum over the surface's
// own pixels (no separable passes, no tap lists), one row against a peer resampler, 16-bit
// images against ImageMagick, and the edge cases of the default pixel, clamping and bounds.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_test/sanitizer.hpp"
#include "corvanthel_test/peak_memory.hpp"
#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/filter_runner.hpp"
#include "corvanthel_algo/resample.hpp"
#include "corvanthel_base/sample_coding.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "kit/resize_float_avx512.hpp"
#include "kit/resize_rows.hpp"

namespace resample_filtered_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
namespace resample = corvanthel_algo::resample;
using corvanthel_algo::FilterParams;
using resample::ResizeFilter;

const PixelFormat kGrayAlphaF32{ColorMode::Grayscale, SampleType::F32, true};
const PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};
const PixelFormat kGray16{ColorMode::Grayscale, SampleType::U16, false};
const PixelFormat kGrayF32{ColorMode::Grayscale, SampleType::F32, false};

constexpr ResizeFilter kFilters[] = {ResizeFilter::Nearest, ResizeFilter::Bilinear,
                                     ResizeFilter::Bicubic, ResizeFilter::Lanczos,
                                     ResizeFilter::PreserveDetails};
const char* const kFilterNames[] = {"nearest", "bilinear", "bicubic", "lanczos", "preserveDetails"};
const char* name_of(ResizeFilter f) { return kFilterNames[static_cast<int>(f)]; }

// The kernels from their textbook forms: box, tent, Keys cubic with a = -0.5, three-lobe
// Lanczos; with their radii.
double keys(double x, double a) {
  if (x < 1) return (a + 2) * x * x * x - (a + 3) * x * x + 1;
  if (x < 2) return a * x * x * x - 5 * a * x * x + 8 * a * x - 4 * a;
  return 0;
}
double lanczos3(double x) {
  if (x == 0) return 1;
  if (x >= 3) return 0;
  const double p = std::numbers::pi * x;
  return (std::sin(p) / p) * (std::sin(p / 3) / (p / 3));
}
double kernel_of(ResizeFilter f, double x) {
  switch (f) {
    case ResizeFilter::Nearest: return x <= 0.5 ? 1 : 0;
    case ResizeFilter::Bilinear: return std::max(0.0, 1 - x);
    case ResizeFilter::Bicubic: return keys(x, -0.5);
    default: return lanczos3(x);
  }
}
double radius_of(ResizeFilter f) {
  constexpr double kRadius[] = {0.5, 1, 2, 3, 3};
  return kRadius[static_cast<int>(f)];
}

// The weights of destination index d on one axis, by source index, normalised in doubles.
std::vector<std::pair<std::int64_t, double>> axis_weights(ResizeFilter f, double scale,
                                                          std::int64_t d) {
  if (f == ResizeFilter::Nearest && scale >= 1)
    return {{static_cast<std::int64_t>(std::floor((d + 0.5) / scale)), 1.0}};
  const double t = (d + 0.5) / scale - 0.5;
  const double stretch = scale < 1 ? 1 / scale : 1;
  std::vector<std::pair<std::int64_t, double>> w;
  double sum = 0;
  for (auto j = static_cast<std::int64_t>(std::floor(t - 10 * stretch)); j <= t + 10 * stretch;
       ++j) {
    const double k = kernel_of(f, std::abs(j - t) / stretch);
    if (k != 0) w.emplace_back(j, k), sum += k;
  }
  for (auto& [j, k] : w) k /= sum;
  return w;
}

// Output pixel (x, y) summed directly over the surface's pixels (gray, alpha): with `clamp`
// source positions fold into it, otherwise every position reads the surface itself, whose pixels
// outside the content are its default.
std::pair<double, double> direct(const Surface& s, ResizeFilter f, const std::optional<Rect>& clamp,
                                 double sx, double sy, std::int32_t x, std::int32_t y) {
  double gray = 0, alpha = 0;
  for (const auto& [j, wy] : axis_weights(f, sy, y))
    for (const auto& [i, wx] : axis_weights(f, sx, x)) {
      std::int64_t u = i, v = j;
      if (clamp) {
        u = std::clamp<std::int64_t>(u, clamp->x0, clamp->x1 - 1);
        v = std::clamp<std::int64_t>(v, clamp->y0, clamp->y1 - 1);
      }
      float px[2] = {0, 1};
      s.read_pixel(static_cast<std::int32_t>(u), static_cast<std::int32_t>(v), px);
      gray += wx * wy * px[0] * px[1];
      alpha += wx * wy * px[1];
    }
  alpha = std::clamp(alpha, 0.0, 1.0);
  return {alpha > 1e-7 ? gray / alpha : 0.0, alpha};
}

// A gray-and-alpha surface of w × h pixels at (x0, y0) whose values come from a fixed formula.
Surface pattern(std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h) {
  Surface s(kGrayAlphaF32);
  std::vector<float> px;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      px.insert(px.end(), {static_cast<float>(0.5 + 0.45 * std::sin(1.3 * x + 0.7 * y * y)),
                           static_cast<float>(0.55 + 0.4 * std::cos(0.9 * x * y + 0.3 * x))});
  s.write_region(Rect{x0, y0, x0 + w, y0 + h}, px);
  return s;
}

std::pair<float, float> read2(const Surface& s, std::int32_t x, std::int32_t y) {
  float v[2] = {0, 0};
  s.read_pixel(x, y, v);
  return {v[0], v[1]};
}

float read1(const Surface& s, std::int32_t x, std::int32_t y) {
  float v = 0;
  s.read_pixel(x, y, std::span<float>(&v, 1));
  return v;
}

Rect scaled_bounds(const Rect& b, double sx, double sy) {
  return Rect{static_cast<std::int32_t>(std::floor(sx * b.x0)),
              static_cast<std::int32_t>(std::floor(sy * b.y0)),
              static_cast<std::int32_t>(std::ceil(sx * b.x1)),
              static_cast<std::int32_t>(std::ceil(sy * b.y1))};
}

// The four-channel row loops' versions for each instruction set give the same bits: tap sets of
// one to thirteen weights, in runs of equal sizes longer and shorter than a register block and
// mixed, with negative weights, outside weights, signed zeros and an odd pixel count.
TEST(ResizeRows, VersionsAgreeBitForBit) {
  if (corvanthel_base::simd::level() < corvanthel_base::simd::Level::Avx2)
    GTEST_SKIP() << "no AVX2 here";
  namespace detail = resample::detail;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1.5f, 1.5f);
  constexpr std::size_t kSrcPixels = 200;
  std::vector<float> src(kSrcPixels * 4);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = i % 17 == 4 ? -0.0f : u(rng);
  const float background[4] = {0.25f, -0.0f, 0.75f, 0.5f};
  constexpr std::int32_t kXlo = -7;
  for (const std::size_t run : {1, 2, 3, 8, 9, 40}) {
    std::vector<resample::TapSet> sets;
    for (std::size_t x = 0; x < 61; ++x) {
      const std::size_t taps = 1 + (x / run) % 13;
      resample::TapSet set;
      set.start = kXlo + static_cast<std::int32_t>((x * 3) % (kSrcPixels - taps));
      for (std::size_t t = 0; t < taps; ++t) set.weights.push_back(u(rng));
      set.outside = x % 5 == 0 ? u(rng) : 0.0f;
      sets.push_back(set);
    }
    for (const std::size_t n : {sets.size(), std::size_t{8}, std::size_t{1}}) {
      std::vector<float> base(n * 4), avx2(n * 4);
      detail::horizontal4_base(sets.data(), n, kXlo, src.data(), background, base.data());
      detail::horizontal4_avx2(detail::PairedTaps::of(sets.data(), n, kXlo), src.data(),
                               background, avx2.data());
      EXPECT_EQ(std::memcmp(base.data(), avx2.data(), base.size() * sizeof(float)), 0)
          << "run " << run << " pixels " << n;
    }
  }
  // Runs of equal sets whose starts step by two source pixels, as halving gives, between sets
  // that break them (another start, another weight, another outside weight): every even tap
  // count a run takes, odd and even run lengths, a run cut short by the pixel count, and an odd
  // tap count, which runs do not take.
  struct RunCase {
    std::size_t taps, run;
    float outside;
  };
  const RunCase runs[] = {{2, 4, 0.0f},     {4, 5, 0.0f}, {4, 24, 0.0f},
                          {6, 9, -0.375f},  {8, 6, 0.0f}, {10, 7, 0.0f},
                          {12, 16, 0.125f}, {3, 8, 0.0f}, {14, 6, 0.0f}};
  for (const RunCase& c : runs) {
    std::vector<float> w(c.taps);
    for (float& v : w) v = u(rng);
    std::vector<resample::TapSet> sets;
    const auto equal_run = [&](std::int32_t start) {
      for (std::size_t k = 0; k < c.run; ++k)
        sets.push_back(resample::TapSet{w, start + 2 * static_cast<std::int32_t>(k), c.outside});
    };
    equal_run(kXlo + 1);
    sets.push_back(resample::TapSet{w, sets.back().start + 1, c.outside});  // another step
    equal_run(sets.back().start + 2);
    sets.push_back(resample::TapSet{w, sets.back().start + 2, c.outside + 0.5f});
    std::vector<float> other = w;
    other.back() = -0.0f;
    sets.push_back(resample::TapSet{other, sets.back().start + 2, c.outside});
    equal_run(sets.back().start + 2);
    ASSERT_LE(static_cast<std::size_t>(sets.back().start - kXlo) + c.taps, kSrcPixels);
    for (const std::size_t n : {sets.size(), c.run + 3, c.run - 1}) {
      std::vector<float> base(n * 4), avx2(n * 4);
      detail::horizontal4_base(sets.data(), n, kXlo, src.data(), background, base.data());
      const detail::PairedTaps plan = detail::PairedTaps::of(sets.data(), n, kXlo);
      const bool has_run = std::any_of(plan.steps.begin(), plan.steps.end(),
                                       [](const detail::PairedTaps::Step& s) { return s.run; });
      EXPECT_EQ(has_run, c.taps % 2 == 0 && c.taps <= 12 && n >= 4)
          << c.taps << " taps, pixels " << n;
      detail::horizontal4_avx2(plan, src.data(), background, avx2.data());
      EXPECT_EQ(std::memcmp(base.data(), avx2.data(), base.size() * sizeof(float)), 0)
          << c.taps << " taps, runs of " << c.run << ", pixels " << n;
    }
  }
  for (const std::size_t n : {0, 1, 2, 7, 64}) {
    std::vector<float> base(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(n * 4));
    std::vector<float> avx2 = base;
    detail::premultiply4_base(base.data(), n);
    detail::premultiply4_avx2(avx2.data(), n);
    EXPECT_TRUE(n == 0 || std::memcmp(base.data(), avx2.data(), n * 4 * sizeof(float)) == 0) << n;
  }
  // Decoding 8-bit pixels and premultiplying them in one pass: every colour code with every
  // alpha code, against the division and the plain premultiplication, with odd counts for the
  // loop's tails, in AVX2 and (where it runs) AVX-512, which also meets blocks of sixteen opaque
  // pixels.
  {
    std::vector<std::uint8_t> codes;
    for (std::uint32_t a = 0; a < 256; ++a)
      for (std::uint32_t c = 0; c < 256; ++c)
        codes.insert(codes.end(), {std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(c * 37),
                                   std::uint8_t(a)});
    const std::size_t pixels = codes.size() / 4;
    std::vector<float> base(codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) base[i] = float(codes[i]) / 255.0f;
    detail::premultiply4_base(base.data(), pixels);
    for (const std::size_t n : {pixels, pixels - 1, std::size_t{7}, std::size_t{1}}) {
      std::vector<float> fused(n * 4);
      detail::decode_premultiply8_avx2(codes.data() + (pixels - n) * 4, n, fused.data());
      EXPECT_EQ(std::memcmp(base.data() + (pixels - n) * 4, fused.data(), n * 4 * sizeof(float)),
                0)
          << n;
      if (!detail::float_rows_avx512()) continue;
      std::vector<float> wide(n * 4);
      detail::decode_premultiply8_avx512(codes.data() + (pixels - n) * 4, n, wide.data());
      EXPECT_EQ(std::memcmp(base.data() + (pixels - n) * 4, wide.data(), n * 4 * sizeof(float)), 0)
          << "AVX-512, " << n;
    }
  }
  // The same for 16-bit pixels: every colour code, beside alphas from transparent to opaque, and
  // runs of opaque pixels, against the division and the plain premultiplication.
  {
    constexpr std::uint16_t kAlphas[] = {0, 1, 255, 32768, 65534, 65535, 65535, 65535, 65535};
    std::vector<std::uint16_t> codes;
    for (std::uint32_t c = 0; c < 65536; ++c)
      codes.insert(codes.end(), {std::uint16_t(c), std::uint16_t(65535 - c),
                                 std::uint16_t(c * 37), kAlphas[(c / 3) % std::size(kAlphas)]});
    const std::size_t pixels = codes.size() / 4;
    std::vector<float> base(codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) base[i] = float(codes[i]) / 65535.0f;
    detail::premultiply4_base(base.data(), pixels);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(codes.data());
    for (const std::size_t n : {pixels, pixels - 1, std::size_t{7}, std::size_t{1}}) {
      std::vector<float> fused(n * 4);
      detail::decode_premultiply16_avx2(bytes + (pixels - n) * 8, n, fused.data());
      EXPECT_EQ(std::memcmp(base.data() + (pixels - n) * 4, fused.data(), n * 4 * sizeof(float)),
                0)
          << n;
    }
  }
  // Dividing by alpha: opaque pixels, alphas beyond [0, 1], at and around the 1e-7 floor, zero
  // of either sign and NaN, beside one another in every pairing of a register.
  const float alphas[] = {1.0f,  1.0f,          0.5f,     1.75f,  -0.25f, 1e-7f, 1.2e-7f,
                          -0.0f, 0.0f,          NAN,      1.0f,   0.3f,   1.0f,  0.999999f,
                          2.0f,  1.0f + 1e-7f, 0.0f,     1.0f,   0.07f};
  std::vector<float> mixed;
  for (std::size_t i = 0; i < std::size(alphas); ++i)
    mixed.insert(mixed.end(), {src[4 * i], src[4 * i + 1] * alphas[i], i % 3 == 0 ? -0.0f : 0.4f,
                               alphas[i]});
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size(alphas) - 1,
                              std::size(alphas)}) {
    std::vector<float> base(mixed.begin(), mixed.begin() + static_cast<std::ptrdiff_t>(n * 4));
    std::vector<float> avx2 = base;
    detail::unpremultiply4_base(base.data(), n);
    detail::unpremultiply4_avx2(avx2.data(), n);
    EXPECT_TRUE(n == 0 || std::memcmp(base.data(), avx2.data(), n * 4 * sizeof(float)) == 0) << n;
  }
  // Summing rows and dividing by alpha in one pass: rows of the pixels above (their alphas
  // scaled per row, so that the sums cross the same limits), a row repeated as a clamped border
  // repeats it, no rows at all, and pixel counts around the eight-pixel block and its tails; in
  // AVX-512 (where it runs) encoded as 8-bit codes too, against the plain sums encoded.
  {
    const std::size_t pixels = std::size(alphas);
    std::vector<std::vector<float>> lines;
    for (const float scale : {0.5f, 1.0f, 0.25f})
      lines.emplace_back(mixed.begin(), mixed.end()), lines.back()[3] *= scale;
    lines[2][5] = NAN;
    const std::vector<const float*> rows = {lines[0].data(), lines[1].data(), lines[1].data(),
                                            lines[2].data(), lines[0].data()};
    const float weights[] = {0.125f, 0.375f, -0.0f, 0.6f, -0.1f};
    for (const std::size_t taps : {0, 1, 3, 5})
      for (const std::size_t n : {std::size_t{1}, std::size_t{8}, std::size_t{9}, pixels}) {
        std::vector<float> base(n * 4, 7.0f), avx2(n * 4, -7.0f);
        detail::sum_unpremultiply4_base(base.data(), rows.data(), weights, taps, n);
        detail::sum_unpremultiply4_avx2(avx2.data(), rows.data(), weights, taps, n);
        EXPECT_EQ(std::memcmp(base.data(), avx2.data(), n * 4 * sizeof(float)), 0)
            << taps << " rows, pixels " << n;
        if (!detail::float_rows_avx512()) continue;
        std::vector<std::uint8_t> expected(n * 4), codes(n * 4, 77);
        for (std::size_t i = 0; i < n * 4; ++i) expected[i] = corvanthel_base::encode_u8(base[i]);
        detail::sum_encode8_avx512(codes.data(), rows.data(), weights, taps, n);
        EXPECT_EQ(codes, expected) << taps << " rows, pixels " << n << ", codes";
      }
  }
}

// The AVX-512 pass over a row of 16-bit codes where its tiles hold it gives the bits of the row
// decoded, premultiplied and filtered as floats: every code in each channel, in blocks of eight
// pixels that are opaque, opaque but one, or of alphas from clear to opaque; the tiles' rows
// apart in memory (junk between them), so that pixels past a tile's edge come from its copies;
// runs of every tap count a run takes, broken in the middle, with weights of either sign, with an
// outside weight, and with weights too small to scale (one of them and all of them).
TEST(ResizeRows, CodeRowsGiveTheBitsOfTheDecodedRow) {
  namespace detail = resample::detail;
  if (!detail::float_rows_avx512()) GTEST_SKIP() << "no AVX-512 here";
  constexpr std::uint16_t kAlphas[] = {0, 1, 255, 32768, 65534, 65535, 65535, 40000, 65535};
  constexpr std::size_t kPixels = 65536 + 64, kFirst = 5, kGap = 64;
  const std::size_t segments = (kFirst + kPixels + 255) / 256;
  std::vector<std::uint16_t> tiles(segments * (256 + kGap) * 4, 0x5a5a);
  std::vector<std::uint16_t> codes;
  for (std::size_t i = 0; i < kPixels; ++i) {
    const auto c = static_cast<std::uint16_t>(i);
    const std::size_t block = i / 8;
    const std::uint16_t alpha = block % 3 == 0   ? 65535
                                : block % 3 == 1 ? kAlphas[i % std::size(kAlphas)]
                                                 : (i % 8 == 5 ? 65534 : 65535);
    codes.insert(codes.end(), {c, static_cast<std::uint16_t>(65535 - c),
                               static_cast<std::uint16_t>(c * 37), alpha});
  }
  std::vector<const std::uint16_t*> rows(segments);
  for (std::size_t k = 0; k < segments; ++k) rows[k] = tiles.data() + k * (256 + kGap) * 4;
  for (std::size_t i = 0; i < kPixels; ++i) {
    const std::size_t at = kFirst + i;
    std::memcpy(const_cast<std::uint16_t*>(rows[at / 256]) + at % 256 * 4, codes.data() + i * 4, 8);
  }
  std::vector<std::uint16_t> edges(segments * 64, 0);
  for (std::size_t k = 0; k < segments; ++k) {
    std::memcpy(edges.data() + k * 64, rows[k] + 248 * 4, 64);
    if (k + 1 < segments) std::memcpy(edges.data() + k * 64 + 32, rows[k + 1], 64);
  }
  const detail::CodeRow row{rows.data(), edges.data(), kFirst, 0};
  std::vector<float> decoded(kPixels * 4);
  for (std::size_t i = 0; i < decoded.size(); ++i)
    decoded[i] = corvanthel_base::decode_u16(codes[i]);
  detail::premultiply4_base(decoded.data(), kPixels);
  const float background[4] = {0.25f, 0.0f, 0.75f, 0.5f};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-0.5f, 1.0f);
  struct WeightCase {
    const char* name;
    bool negative;
    float outside, tiny;
  };
  const WeightCase cases[] = {{"positive", false, 0.0f, 0.0f},
                              {"signed, outside", true, 0.25f, 0.0f},
                              {"tiny weights", false, 0.0f, 0x1.3p-112f},
                              {"subnormal weights", false, 0.0f, 1e-40f}};
  for (std::size_t taps = 2; taps <= detail::PairedTaps::kMaxRunTaps; taps += 2)
    for (const WeightCase& c : cases) {
      SCOPED_TRACE(testing::Message() << taps << " taps, " << c.name);
      std::vector<float> w(taps);
      for (float& v : w) v = c.negative ? u(rng) : std::abs(u(rng));
      if (c.tiny != 0.0f)
        for (std::size_t t = 0; t < taps; ++t)
          w[t] = c.tiny * (1.0f + 0.37f * static_cast<float>(t));
      const std::size_t n = (kPixels - taps - 16) / 2;
      std::vector<resample::TapSet> sets;
      for (std::size_t x = 0; x < n; ++x)
        sets.push_back(resample::TapSet{w, static_cast<std::int32_t>(2 * x + (x >= n / 2 ? 1 : 0)),
                                        c.outside});
      std::vector<float> expected(n * 4), got(n * 4);
      detail::horizontal4_base(sets.data(), n, 0, decoded.data(), background, expected.data());
      detail::horizontal16_avx512(detail::PairedTaps::of(sets.data(), n, 0), row, background,
                                  got.data());
      std::size_t wrong = 0, first = n * 4;
      for (std::size_t i = 0; i < n * 4; ++i)
        if (std::memcmp(&expected[i], &got[i], sizeof(float)) != 0 && wrong++ == 0) first = i;
      EXPECT_EQ(wrong, 0u) << "first at value " << first;
    }
}

}  // namespace

// The float passes' codes of opaque pixels, two a register in AVX-512, against the AVX2 loop
// taken a pixel at a time: random rows under weights of bilinear halving, of a set shorter than
// four and of any fraction, and rows where every colour ties under halving's; odd and even counts.
TEST(ResizeRows, OpaqueCodesAgreeAcrossVersions) {
  if (corvanthel_base::simd::level() < corvanthel_base::simd::Level::Avx512 ||
      !corvanthel_base::simd::has(corvanthel_base::simd::Feature::Avx512bw))
    GTEST_SKIP() << "no AVX-512 here";
  namespace detail = resample::detail;
  std::mt19937 rng(29);
  constexpr std::size_t kRowBytes = 4096;
  for (const bool uniform : {false, true}) {
    std::vector<std::vector<std::uint8_t>> lines(4, std::vector<std::uint8_t>(kRowBytes + 64));
    for (auto& line : lines)
      for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = uniform ? static_cast<std::uint8_t>(
                                i % 4 == 3 ? 255 : (20 + 7 * (i / 16) + 10 * (i % 4)) % 200)
                          : static_cast<std::uint8_t>(rng());
    // In the tied rows each run of four pixels holds one colour on every row, but the first
    // pixel on the first row is 32 codes brighter: a pixel whose taps are such a run sums to 64 ×
    // code + 32 in every colour under halving's weights.
    if (uniform)
      for (std::size_t i = 0; i < kRowBytes; i += 16)
        for (std::size_t c = 0; c < 3; ++c) lines[0][i + c] += 32;
    const std::uint8_t* rows[] = {lines[0].data(), lines[1].data(), lines[2].data(),
                                  lines[3].data()};
    const float wy[] = {0.125f, 0.375f, 0.375f, 0.125f};
    // Sets of four weights: halving's, a set of three (padded with a zero), then fractions.
    std::vector<float> xw = {0.125f, 0.375f, 0.375f, 0.125f, 0.25f, 0.5f, 0.25f, 0.0f};
    std::uniform_real_distribution<float> fraction(0.0f, 0.5f);
    while (xw.size() < 64) xw.push_back(fraction(rng));
    for (const std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{999}}) {
      std::vector<std::int32_t> from(n), x(n);
      std::vector<std::uint32_t> at(n);
      for (std::size_t l = 0; l < n; ++l) {
        from[l] = static_cast<std::int32_t>(rng() % (kRowBytes - 16) / (uniform ? 16 : 1) *
                                            (uniform ? 16 : 1));
        x[l] = uniform ? 0 : static_cast<std::int32_t>(l % 3 == 0 ? l % 2 : rng() % 16);
        at[l] = static_cast<std::uint32_t>(l * 4);
      }
      for (const std::size_t ty : {std::size_t{4}, std::size_t{3}}) {
        std::vector<std::uint8_t> one(n * 4, 1), two(n * 4, 2);
        for (std::size_t l = 0; l < n; ++l)
          detail::opaque_codes8_avx2(rows, wy, ty, &from[l], &x[l], xw.data(), &at[l], 1,
                                     one.data());
        detail::opaque_codes8_avx512(rows, wy, ty, from.data(), x.data(), xw.data(), at.data(), n,
                                     two.data());
        EXPECT_EQ(one, two) << (uniform ? "uniform" : "random") << ", " << n << " pixels, " << ty
                            << " rows";
      }
    }
  }
}

TEST(ResizeTaps, EveryFilterGivesTheNormalisedKernelWeights) {
  struct Case {
    double scale;
    std::optional<resample::TapClamp> clamp;
    std::int32_t window_lo, window_hi;
  };
  const Case cases[] = {
      {2.0, std::nullopt, -100, 100},        {0.5, std::nullopt, -100, 100},
      {1.7, std::nullopt, -100, 100},        {0.3, std::nullopt, -100, 100},
      {1.0, std::nullopt, -100, 100},        {0.45, resample::TapClamp{0, 6}, 0, 6},
      {2.6, resample::TapClamp{0, 6}, 0, 6}, {0.8, std::nullopt, 0, 6}};
  for (const ResizeFilter f : kFilters)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << name_of(f) << " at " << c.scale << (c.clamp ? " clamped" : ""));
      const std::int64_t end = static_cast<std::int64_t>(std::ceil(7 * c.scale));
      const auto sets = resample::taps(-1, end, f, c.clamp, c.window_lo, c.window_hi, c.scale);
      ASSERT_EQ(sets.size(), static_cast<std::size_t>(end + 1));
      for (std::int64_t d = -1; d < end; ++d) {
        // The expected set: weights folded into the clamp range, then cut to the window.
        std::vector<double> by_index(400, 0.0);
        for (auto [j, w] : axis_weights(f, c.scale, d)) {
          if (c.clamp) j = std::clamp<std::int64_t>(j, c.clamp->lo, c.clamp->hi);
          by_index[static_cast<std::size_t>(j + 200)] += w;
        }
        const resample::TapSet& set = sets[static_cast<std::size_t>(d + 1)];
        double outside = 0;
        for (std::int64_t j = -200; j < 200; ++j) {
          const double w = by_index[static_cast<std::size_t>(j + 200)];
          const std::int64_t k = j - set.start;
          const bool inside = j >= c.window_lo && j <= c.window_hi;
          if (!inside) outside += w;
          if (k >= 0 && k < static_cast<std::int64_t>(set.weights.size())) {
            EXPECT_TRUE(inside) << d << " index " << j;
            EXPECT_NEAR(set.weights[static_cast<std::size_t>(k)], w, 2e-7) << d << " index " << j;
          } else if (inside) {
            EXPECT_NEAR(w, 0.0, 1e-12) << d << " index " << j << " missing";
          }
        }
        EXPECT_NEAR(set.outside, outside, 2e-6) << d;
      }
    }
}

TEST(ResizeTaps, ARunOfSetsIsTheSetsTakenOneAtATime) {
  // Scales of 2^-k, where sets inside the clamp and the window repeat along the run, beside
  // scales where they do not; the run crosses both ends of the clamp or window and far indices.
  struct Case {
    double scale;
    std::optional<resample::TapClamp> clamp;
    std::int32_t window_lo, window_hi;
    std::int64_t first, end;
  };
  const Case cases[] = {
      {0.5, resample::TapClamp{0, 39}, 0, 39, -3, 24},
      {0.5, std::nullopt, 3, 36, -3, 24},
      {0.25, resample::TapClamp{5, 60}, 5, 60, -2, 20},
      {0.125, std::nullopt, -40, 40, -8, 8},
      {1.0, resample::TapClamp{0, 9}, 0, 9, -2, 12},
      {0.5, resample::TapClamp{0, 39}, 2, 30, -3, 24},
      {0.5, resample::TapClamp{4, 30}, 0, 39, -3, 24},
      {0.5, std::nullopt, -2147483647, 2147483646, 1073741800, 1073741823},
      {0.0625, std::nullopt, -2147483647, 2147483646, -134217728, -134217700},
      {0.4, resample::TapClamp{0, 39}, 0, 39, -3, 20},
      {0.75, std::nullopt, 0, 30, -3, 26}};
  for (const ResizeFilter f : kFilters)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << name_of(f) << " at " << c.scale << " from " << c.first);
      const auto run = resample::taps(c.first, c.end, f, c.clamp, c.window_lo, c.window_hi, c.scale);
      ASSERT_EQ(run.size(), static_cast<std::size_t>(c.end - c.first));
      for (std::int64_t d = c.first; d < c.end; ++d)
        EXPECT_EQ(run[static_cast<std::size_t>(d - c.first)],
                  resample::taps(d, d + 1, f, c.clamp, c.window_lo, c.window_hi, c.scale)[0])
            << d;
    }
}

TEST(ResizeTaps, NearestTakesOnePixelEnlargingAndAveragesPairsShrinking) {
  // Enlarging by 2: destination d takes source ⌊(d + 0.5) / 2⌋.
  const auto up = resample::taps(0, 8, ResizeFilter::Nearest, std::nullopt, 0, 3, 2.0);
  for (std::size_t d = 0; d < up.size(); ++d) {
    EXPECT_EQ(up[d].weights, std::vector<float>{1.0f});
    EXPECT_EQ(up[d].start, static_cast<std::int32_t>(d / 2));
  }
  // Past the window the whole weight goes to the background.
  const auto past = resample::taps(8, 9, ResizeFilter::Nearest, std::nullopt, 0, 3, 2.0);
  EXPECT_EQ(past[0], (resample::TapSet{{}, 0, 1.0f}));
  // Shrinking by 2: the box reaches 0.25 past both pixels of a pair, which share the weight.
  const auto down = resample::taps(0, 3, ResizeFilter::Nearest, std::nullopt, 0, 5, 0.5);
  for (std::size_t d = 0; d < down.size(); ++d)
    EXPECT_EQ(down[d], (resample::TapSet{{0.5f, 0.5f}, static_cast<std::int32_t>(2 * d), 0.0f}));
}

TEST(Resize, EveryFilterMatchesTheDirectKernelSum) {
  // Content off the origin and partly transparent; with and without a clamp rectangle.
  const Surface src = pattern(3, 2, 13, 11);
  const struct {
    double sx, sy;
  } scales[] = {{2.0, 2.0}, {0.5, 0.5}, {1.7, 0.45}, {0.3, 2.6}, {1.0, 0.75}};
  for (const ResizeFilter f : kFilters)
    for (const auto& sc : scales)
      for (const std::optional<Rect> clamp :
           {std::optional<Rect>{}, std::optional<Rect>{Rect{0, 0, 18, 15}}}) {
        // The sharpening of PreserveDetails when enlarging is not part of this sum.
        if (f == ResizeFilter::PreserveDetails && (sc.sx > 1 || sc.sy > 1)) continue;
        SCOPED_TRACE(testing::Message()
                     << name_of(f) << " " << sc.sx << " x " << sc.sy << (clamp ? " clamped" : ""));
        const Surface out = resample::resize(src, f, clamp, sc.sx, sc.sy);
        const Rect d = scaled_bounds(Rect{3, 2, 16, 13}, sc.sx, sc.sy);
        EXPECT_TRUE(d.contains(out.content_bounds()));
        for (std::int32_t y = d.y0 - 1; y <= d.y1; ++y)
          for (std::int32_t x = d.x0 - 1; x <= d.x1; ++x) {
            const auto [g, a] = read2(out, x, y);
            if (!d.contains(x, y)) {
              EXPECT_EQ(a, 0.0f) << x << "," << y;
              continue;
            }
            const auto [eg, ea] = direct(src, f, clamp, sc.sx, sc.sy, x, y);
            EXPECT_NEAR(a, ea, 2e-5) << x << "," << y;
            if (ea > 1e-3) {
              EXPECT_NEAR(g, eg, 2e-4) << x << "," << y;
            }
          }
      }
}

// Output pixel (x, y) of channel `c` of a surface of any format with alpha, summed directly as
// `direct` sums it (premultiplied colour, then divided by alpha): (value, alpha).
std::pair<double, double> direct_channel(const Surface& s, ResizeFilter f,
                                         const std::optional<Rect>& clamp, double sx, double sy,
                                         std::int32_t x, std::int32_t y, std::size_t c) {
  const std::size_t spp = s.format().samples_per_pixel();
  std::vector<float> px(spp);
  double value = 0, alpha = 0;
  for (const auto& [j, wy] : axis_weights(f, sy, y))
    for (const auto& [i, wx] : axis_weights(f, sx, x)) {
      std::int64_t u = i, v = j;
      if (clamp) {
        u = std::clamp<std::int64_t>(u, clamp->x0, clamp->x1 - 1);
        v = std::clamp<std::int64_t>(v, clamp->y0, clamp->y1 - 1);
      }
      s.read_pixel(static_cast<std::int32_t>(u), static_cast<std::int32_t>(v), px);
      value += wx * wy * px[c] * px[spp - 1];
      alpha += wx * wy * px[spp - 1];
    }
  alpha = std::clamp(alpha, 0.0, 1.0);
  return {alpha > 1e-7 ? value / alpha : 0.0, alpha};
}

// Results far wider than their source and far shorter (strips), which sum the source's columns
// before filtering across, are the direct two-dimensional sums: gray with alpha and RGBA floats
// (whose rows go through the four-channel loops), RGBA bytes within their rounding, over the
// default pixel and clamped, with every filter.
TEST(Resize, StripsWiderThanTheirSourceMatchTheDirectKernelSum) {
  const Surface gray = pattern(3, 2, 13, 11);
  const auto rgba_of = [&](SampleType sample) {
    Surface out(PixelFormat{ColorMode::Rgb, sample, true});
    const Rect r{3, 2, 16, 13};
    std::vector<float> px;
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        const auto [g, a] = read2(gray, x, y);
        px.insert(px.end(), {g, 1.0f - g, 0.5f * g + 0.25f, a});
      }
    out.write_region(r, px);
    return out;
  };
  const Surface rgba = rgba_of(SampleType::F32), bytes = rgba_of(SampleType::U8);
  const struct {
    double sx, sy;
  } scales[] = {{9.0, 0.08}, {5.5, 0.3}, {24.0, 0.05}, {1.0, 0.2}};
  for (const ResizeFilter f : kFilters)
    for (const auto& sc : scales)
      for (const std::optional<Rect> clamp :
           {std::optional<Rect>{}, std::optional<Rect>{Rect{0, 0, 18, 15}}}) {
        if (f == ResizeFilter::PreserveDetails && sc.sx > 1) continue;
        SCOPED_TRACE(testing::Message()
                     << name_of(f) << " " << sc.sx << " x " << sc.sy << (clamp ? " clamped" : ""));
        const Rect d = scaled_bounds(Rect{3, 2, 16, 13}, sc.sx, sc.sy);
        const Surface out = resample::resize(gray, f, clamp, sc.sx, sc.sy);
        const Surface out4 = resample::resize(rgba, f, clamp, sc.sx, sc.sy);
        const Surface out8 = resample::resize(bytes, f, clamp, sc.sx, sc.sy);
        EXPECT_TRUE(d.contains(out.content_bounds()));
        EXPECT_TRUE(d.contains(out4.content_bounds()));
        for (std::int32_t y = d.y0; y < d.y1; ++y)
          for (std::int32_t x = d.x0; x < d.x1; ++x) {
            const auto [eg, ea] = direct(gray, f, clamp, sc.sx, sc.sy, x, y);
            const auto [g, a] = read2(out, x, y);
            EXPECT_NEAR(a, ea, 2e-5) << x << "," << y;
            if (ea > 1e-3) {
              EXPECT_NEAR(g, eg, 2e-4) << x << "," << y;
            }
            const std::array<float, 4> p4 = out4.rgba(x, y), p8 = out8.rgba(x, y);
            for (std::size_t c = 0; c < 4; ++c) {
              const auto [ev, eav] = direct_channel(rgba, f, clamp, sc.sx, sc.sy, x, y, c);
              const double want = c == 3 ? eav : ev;
              if (c < 3 && eav <= 1e-3) continue;
              EXPECT_NEAR(p4[c], want, c == 3 ? 2e-5 : 2e-4) << x << "," << y << " " << c;
              const auto [bv, bav] = direct_channel(bytes, f, clamp, sc.sx, sc.sy, x, y, c);
              const double want8 = std::clamp(c == 3 ? bav : bv, 0.0, 1.0);
              // Colours of faint pixels are divided by a rounded alpha.
              if (c == 3 || bav > 0.1) {
                EXPECT_NEAR(p8[c], want8, c == 3 ? 0.6 / 255 : 3.0 / 255) << x << "," << y << " " << c;
              }
            }
          }
      }
}

// A 300,000 × 1 strip of a 200² float picture: the resize takes memory for the strip's rows, not
// for the 1,172 tiles they cross nor for the source rows at the strip's width (the horizontal
// pass first filtered all 200 rows to 300,000 pixels, and the tiles, faulted in as huge pages
// from their first row, held over a gigabyte).
TEST(Resize, AStripFarWiderThanItsSourceTakesMemoryForItsRowsAlone) {
  Surface src(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  std::vector<float> px;
  for (std::int32_t y = 0; y < 200; ++y)
    for (std::int32_t x = 0; x < 200; ++x)
      px.insert(px.end(), {static_cast<float>(x) / 200.0f, static_cast<float>(y) / 200.0f, 0.5f,
                           1.0f});
  src.write_region(Rect{0, 0, 200, 200}, px);
  std::optional<Surface> made;
  const auto grown = corvanthel_test::peak_growth([&] {
    made = resample::resize(src, ResizeFilter::Bicubic, Rect{0, 0, 200, 200}, 1500.0, 0.005);
  });
  const Surface& out = *made;
  EXPECT_EQ(out.content_bounds(), (Rect{0, 0, 300000, 1}));
  if (grown) {
    EXPECT_LT(*grown, 256e6);
  }
  // The strip is the columns' mean, stretched: x / 200 across, 0.5 down.
  for (const std::int32_t x : {0, 750, 150000, 299999}) {
    const std::array<float, 4> p = out.rgba(x, 0);
    const auto [ev, ea] = direct_channel(src, ResizeFilter::Bicubic, Rect{0, 0, 200, 200}, 1500.0,
                                         0.005, x, 0, 0);
    EXPECT_NEAR(p[0], ev, 2e-5) << x;
    EXPECT_NEAR(p[1], 0.4975, 1e-4) << x;
    EXPECT_NEAR(p[3], ea, 1e-6) << x;
  }
}

// A resize makes its x tap sets in the sets the resize before it left, of other columns: after a
// small picture whose Lanczos sets at both edges hold outside weights, a wide one's columns (their
// sets repeating inside the content where halved, cut by its edges, and single pixels where nearest
// enlarges) are the direct sums, over a default pixel that the outside weights show.
TEST(Resize, TapSetsMadeOverAnEarlierResizesGiveTheDirectSums) {
  const auto on_default = [](const Rect& r) {
    Surface s = Surface::with_default(kGrayAlphaF32, std::vector<float>{0.25f, 0.6f});
    s.write_region(r, pattern(r.x0, r.y0, r.width(), r.height()).read_region(r));
    return s;
  };
  const Surface small = on_default(Rect{3, 2, 16, 13}), wide = on_default(Rect{-40, 1, 80, 10});
  for (const ResizeFilter f : kFilters)
    for (const double scale : {0.5, 2.0}) {
      if (f == ResizeFilter::PreserveDetails && scale > 1) continue;
      SCOPED_TRACE(testing::Message() << name_of(f) << " " << scale);
      (void)resample::resize(small, ResizeFilter::Lanczos, std::nullopt, scale, scale);
      const Surface out = resample::resize(wide, f, std::nullopt, scale, 1.0);
      const Rect d = scaled_bounds(Rect{-40, 1, 80, 10}, scale, 1.0);
      for (std::int32_t x = d.x0; x < d.x1; ++x) {
        const auto [g, a] = read2(out, x, 5);
        const auto [eg, ea] = direct(wide, f, std::nullopt, scale, 1.0, x, 5);
        EXPECT_NEAR(a, ea, 2e-5) << x;
        if (ea > 1e-3) {
          EXPECT_NEAR(g, eg, 2e-4) << x;
        }
      }
    }
}

TEST(Resize, BandsWithoutStoredTilesReadTheBackground) {
  // A white-default mask with dark content in tiles far apart vertically: the rows between
  // them are filled from the background row without reading pixels, and every row, across the
  // 256-row tile bands and 64-row strips, equals the direct sum.
  Surface s = Surface::with_default(kGrayF32, std::vector<float>{1.0f});
  std::vector<float> px;
  for (std::int32_t y = 0; y < 6; ++y)
    for (std::int32_t x = 0; x < 5; ++x) px.push_back(0.1f * static_cast<float>((x + y) % 7));
  s.write_region(Rect{2, 250, 7, 256}, px);
  s.write_region(Rect{2, 780, 7, 786}, px);
  for (const ResizeFilter f : {ResizeFilter::Bicubic, ResizeFilter::Lanczos})
    for (const double sy : {0.6, 1.3}) {
      SCOPED_TRACE(testing::Message() << name_of(f) << " " << sy);
      const Surface out = resample::resize(s, f, std::nullopt, 1.0, sy);
      EXPECT_EQ(out.default_pixel(), std::vector<float>{1.0f});
      const Rect d = scaled_bounds(Rect{2, 250, 7, 786}, 1.0, sy);
      for (std::int32_t y = d.y0; y < d.y1; y += (y % 64 < 2 || y % 64 > 61) ? 1 : 7)
        for (std::int32_t x = d.x0; x < d.x1; ++x) {
          double expected = 0;
          for (const auto& [j, wy] : axis_weights(f, sy, y)) {
            float v = 0;
            s.read_pixel(x, static_cast<std::int32_t>(j), std::span<float>(&v, 1));
            expected += wy * v;
          }
          EXPECT_NEAR(read1(out, x, y), expected, 2e-5) << x << "," << y;
        }
    }
}

TEST(Resize, AbsentTilesBesideStoredOnesReadAsTheDefaultPixel) {
  // 8-bit RGBA with a translucent coloured default: tiles stored on a diagonal, so that every
  // row of source tiles mixes stored and absent ones. The same surface with every absent tile
  // stored as the default pixel gives the same bytes with each filter, down and up.
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  const std::vector<float> fallback{0.8f, 0.2f, 0.4f, 0.6f};
  Surface sparse = Surface::with_default(rgba8, fallback);
  const Rect area{-40, 5, 700, 610};
  std::vector<float> px;
  for (std::int32_t y = 0; y < 256; ++y)
    for (std::int32_t x = 0; x < 256; ++x)
      px.insert(px.end(), {float((x * 7 + y) % 256) / 255, float((x ^ y) % 256) / 255,
                           float((x * y) % 251) / 255, float((x + 3 * y) % 256) / 255});
  for (std::int32_t t = -1; t < 3; ++t)
    sparse.write_region(Rect{t * 256, (t + 1) * 256, t * 256 + 256, (t + 1) * 256 + 256}, px);
  Surface dense = sparse;
  for (const corvanthel_geom::TileCoord t : area.tiles())
    if (!sparse.tiles().contains(t)) dense.fill_rect(corvanthel_geom::tile_rect(t), fallback);
  ASSERT_GT(dense.tiles().size(), sparse.tiles().size());
  for (const ResizeFilter f : kFilters)
    for (const double scale : {0.5, 1.37}) {
      SCOPED_TRACE(testing::Message() << name_of(f) << " " << scale);
      const Surface a = resample::resize(sparse, f, area, scale, scale);
      const Surface b = resample::resize(dense, f, area, scale, scale);
      const Rect bounds = b.content_bounds().union_(a.content_bounds());
      EXPECT_EQ(a.to_interleaved(bounds), b.to_interleaved(bounds));
    }
}

// A picture over `area` of 8- or 16-bit RGBA (`sample`) with the codes `code(x, y, c)` gives,
// resized by `scale` on both axes (halved unless told) by each of `filters` (bilinear and nearest
// unless told), clamped to `area` and not: `check` with the resized picture's bytes and the
// values of a float surface of the same working values resized alike, over the same content
// bounds.
template <typename Code, typename Check>
void resizings(SampleType sample, const Rect& area, const Code& code, const Check& check,
               std::initializer_list<ResizeFilter> filters = {ResizeFilter::Bilinear,
                                                              ResizeFilter::Nearest},
               double scale = 0.5) {
  const PixelFormat format{ColorMode::Rgb, sample, true};
  const bool wide16 = sample == SampleType::U16;
  std::vector<std::uint8_t> bytes;
  std::vector<float> values;
  for (std::int32_t y = area.y0; y < area.y1; ++y)
    for (std::int32_t x = area.x0; x < area.x1; ++x)
      for (std::int32_t c = 0; c < 4; ++c) {
        const auto v = static_cast<std::uint16_t>(code(x, y, c));
        bytes.push_back(static_cast<std::uint8_t>(v & 255));
        if (wide16) bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        values.push_back(wide16 ? corvanthel_base::decode_u16(v)
                                : corvanthel_base::decode_u8(static_cast<std::uint8_t>(v)));
      }
  const Surface narrow = Surface::from_interleaved(format, area, bytes);
  Surface wide(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  wide.write_region(area, values);
  for (const ResizeFilter f : filters)
    for (const std::optional<Rect>& clamp : {std::optional<Rect>(area), std::optional<Rect>()}) {
      SCOPED_TRACE(testing::Message() << name_of(f) << (clamp ? " clamped" : ""));
      const Surface a = resample::resize(narrow, f, clamp, scale, scale);
      const Surface b = resample::resize(wide, f, clamp, scale, scale);
      const Rect bounds = b.content_bounds();
      ASSERT_EQ(a.content_bounds(), bounds);
      check(a.to_interleaved(bounds), b.read_region(bounds));
    }
}

// 8-bit RGBA whose tap sets are all eighths (bilinear and nearest halving) is summed as whole
// numbers; the codes are those of the float passes, which a float surface of the same working
// values goes through: its results, encoded, are the 8-bit results. The picture is opaque noise
// (whose sums tie on a 64th of the values) with translucent and clear parts, over tile borders,
// of an odd width, clamped and not.
// The 8-bit halvings of `area` with `code` are the float passes' results encoded; returns the
// count of those values that lie on a tie.
template <typename Code>
std::size_t expect_float_pass_codes8(const Rect& area, const Code& code,
                                     std::initializer_list<ResizeFilter> filters = {
                                         ResizeFilter::Bilinear, ResizeFilter::Nearest}) {
  std::size_t ties = 0;
  resizings(
      SampleType::U8, area, code,
      [&](const std::vector<std::uint8_t>& got, const std::vector<float>& expected) {
        std::vector<std::uint8_t> codes;
        for (const float v : expected) {
          codes.push_back(corvanthel_base::encode_u8(v));
          const float at = v * 255.0f;
          ties += std::abs(at - std::floor(at) - 0.5f) < 1e-3f;
        }
        EXPECT_EQ(got, codes);
      },
      filters);
  return ties;
}

TEST(Resize, EighthSumsOfBytesGiveTheCodesOfTheFloatPasses) {
  std::mt19937 random(7);
  const auto code = [&](std::int32_t x, std::int32_t y, std::int32_t c) {
    std::uint8_t v = static_cast<std::uint8_t>(random() & 255);
    if (c == 3) v = x < 100 ? (y < 60 ? 0 : v) : (x < 140 && y < 200 ? v | 1 : 255);
    return v;
  };
  EXPECT_GT(expect_float_pass_codes8(Rect{-37, 11, 666, 300}, code), 1000u);
}

// A nearest-neighbour enlarging sums each destination pixel on its own, from one source pixel
// (the whole-number sums of pixels that no group of four takes): its codes are those of the float
// passes too, across tile borders, clamped and not. The picture is opaque but for a few rows
// with translucent and clear pixels, which take the float passes.
TEST(Resize, NearestEnlargingsGiveTheCodesOfTheFloatPasses) {
  std::mt19937 random(11);
  const auto code = [&](std::int32_t x, std::int32_t y, std::int32_t c) {
    std::uint8_t v = static_cast<std::uint8_t>(random() & 255);
    if (c == 3) v = y >= 60 && y < 63 && x < 100 ? (x < 50 ? 0 : v) : 255;
    return v;
  };
  for (const double scale : {1.37, 3.0})
    resizings(
        SampleType::U8, Rect{-37, 11, 300, 120}, code,
        [&](const std::vector<std::uint8_t>& got, const std::vector<float>& expected) {
          std::vector<std::uint8_t> codes;
          for (const float v : expected) codes.push_back(corvanthel_base::encode_u8(v));
          EXPECT_EQ(got, codes) << "scale " << scale;
        },
        {ResizeFilter::Nearest}, scale);
}

// A picture whose every halved colour sum ties (each row's colours 8 k apart from the rows'
// above, plus one on odd columns: the 1, 3, 3, 1 weights then give sums of 64 n + 32): all its
// pixels take the float passes, whose bytes each row then reads from a copy of the whole source
// row instead of a copy for each pixel, across tile borders and past the row's last pixel.
TEST(Resize, HalvingsThatTieEverywhereGiveTheCodesOfTheFloatPasses) {
  const auto code = [](std::int32_t x, std::int32_t y, std::int32_t c) {
    if (c == 3) return 255;
    return 8 * ((y * 7 + c * 11 + (y >> 3) * 5) & 15) + 40 * c + (x & 1);
  };
  const Rect area{-21, 5, 560, 77};
  // Every colour value of the bilinear halving lies on a tie; nearest halving averages pairs.
  EXPECT_GT(expect_float_pass_codes8(area, code), std::size_t(area.width() / 2) * 3 * 30);
}

// The top rows of a photo 8192 pixels wide whose colours hash each pixel's index (its rows
// repeat one another's bits, so that halved sums tie on nearly half the values of most rows):
// rows that tie that often take the float passes whole, as do the rest of their strip, with
// translucent pixels among them or not, on one thread and on eight (strips of their own).
TEST(Resize, HalvingsOfAnIndexHashedPhotoGiveTheCodesOfTheFloatPasses) {
  struct Case {
    const char* name;
    int translucent_every;  // pixels, 0 for an opaque photo
  };
  for (const Case& c : {Case{"opaque", 0}, Case{"translucent", 7}})
    for (const int threads : {1, 8}) {
      SCOPED_TRACE(testing::Message() << c.name << " on " << threads << " threads");
      const auto code = [&](std::int32_t x, std::int32_t y, std::int32_t ch) {
        const auto index = std::uint64_t(y) * 8192 + std::uint64_t(x);
        const auto v = std::uint8_t((index * 2654435761u) >> 13);
        if (ch != 3) return v;
        return c.translucent_every != 0 && index % std::uint64_t(c.translucent_every) == 0
                   ? std::uint8_t(v | 1)
                   : std::uint8_t(255);
      };
      tbb::task_arena arena(threads);
      const std::size_t ties = arena.execute([&] {
        return expect_float_pass_codes8(
            Rect{0, 0, 520, 160}, code,
            {ResizeFilter::Bilinear, ResizeFilter::Bicubic, ResizeFilter::Nearest});
      });
      EXPECT_GT(ties, 30000u) << ties;
    }
}

// The sums read a row where its tiles hold it and copy only the pixels beside each tile border:
// the borders at columns 0 and 256 fall at each of 16 places in the run of source pixels that two
// neighbouring groups of four destination pixels read, a whole tile of opaque pixels between
// them (a read past a tile's row would find opaque pixels of its next row), with translucent
// pixels beside each border in some rows and ties throughout.
TEST(Resize, EighthSumsReadAcrossTileBordersAtEveryPlace) {
  for (std::int32_t place = 0; place < 16; ++place) {
    SCOPED_TRACE(testing::Message() << "place " << place);
    std::mt19937 random(static_cast<unsigned>(place));
    const auto code = [&](std::int32_t x, std::int32_t y, std::int32_t c) {
      std::uint8_t v = static_cast<std::uint8_t>(random() & 255);
      const bool beside = std::abs(x) < 4 || std::abs(x - 256) < 4;
      if (c == 3) v = y % 4 == 0 && beside ? v : 255;
      return v;
    };
    expect_float_pass_codes8(Rect{-8 - place, 248, 272, 264}, code);
  }
}

// A bilinear halving's rows are summed in blocks of eight destination pixels read where the tiles
// hold the source rows, beside tile borders and at the row's ends from copies: pictures of every
// kind of content over areas from a pixel up, at odd places and of odd sizes (widths not a
// multiple of eight, partial first and last blocks, one and two rows, tile borders crossed at
// several places), give the codes of the float passes, ties and translucent pixels included.
namespace {

// A byte hashed from a sample's place.
std::uint8_t hashed(std::int32_t x, std::int32_t y, std::int32_t c) {
  auto v = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u ^
           static_cast<std::uint32_t>(c) * 0xC2B2AE3Du;
  v ^= v >> 15;
  v *= 0x2C1B3C6Du;
  v ^= v >> 12;
  return static_cast<std::uint8_t>(v >> 16);
}

}  // namespace

TEST(Resize, HalvingBlocksGiveTheCodesOfTheFloatPassesAtAnySizeAndPlace) {
  struct Content {
    const char* name;
    std::uint8_t (*code)(std::int32_t x, std::int32_t y, std::int32_t c);
  };
  const Content contents[] = {
      // Independent opaque noise: a 64th of the colour sums tie.
      {"noise", [](std::int32_t x, std::int32_t y, std::int32_t c) {
         return c == 3 ? std::uint8_t(255) : hashed(x, y, c);
       }},
      // Flat squares of one colour, which never tie, meeting at odd places.
      {"flat", [](std::int32_t x, std::int32_t y, std::int32_t c) {
         return c == 3 ? std::uint8_t(255) : hashed(x / 5, y / 3, c);
       }},
      // Every colour sum ties: colours 8 k apart from row to row, one more on odd columns.
      {"ties", [](std::int32_t x, std::int32_t y, std::int32_t c) {
         return c == 3 ? std::uint8_t(255)
                       : std::uint8_t(8 * ((y * 7 + c * 11) & 15) + 40 * c + (x & 1));
       }},
      // The three colours of a pixel alike, hashed from its place: their sums tie together.
      {"grey", [](std::int32_t x, std::int32_t y, std::int32_t c) {
         return c == 3 ? std::uint8_t(255) : hashed(x, y, 0);
       }},
      // Noise with translucent and clear pixels scattered through it.
      {"translucent", [](std::int32_t x, std::int32_t y, std::int32_t c) {
         const std::uint8_t v = hashed(x, y, c);
         if (c != 3) return v;
         const std::uint8_t pick = hashed(x, y, 7);
         return pick < 8 ? std::uint8_t(0) : pick < 24 ? v : std::uint8_t(255);
       }},
  };
  const Rect areas[] = {
      {0, 0, 1, 1},     {5, -3, 7, 4},    {0, 0, 2, 1},     {-1, 2, 0, 4},     {3, 1, 16, 2},
      {-9, -5, 4, 12},  {1, 0, 34, 3},    {-37, 11, 263, 31}, {250, -2, 771, 7}, {-300, 3, -17, 30},
      {200, 250, 330, 263},
  };
  std::size_t ties = 0;
  for (const Content& content : contents)
    for (const Rect& area : areas) {
      SCOPED_TRACE(testing::Message() << content.name << " over " << area.x0 << ", " << area.y0
                                      << " to " << area.x1 << ", " << area.y1);
      ties += expect_float_pass_codes8(area, content.code, {ResizeFilter::Bilinear});
    }
  EXPECT_GT(ties, 5000u);
}

// The process's minor page faults so far.
long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// A resize repeated on the same photo takes its buffers and its result's tiles from the one
// before: an enlarging (whose blended strips' rings hold some 100 pages) and a halving of a wide
// 8-bit photo of opaque noise, whose sums are whole numbers, fault in next to no fresh page after
// the first. On one thread, whose strips make the same buffers every time (on more, a strip that
// takes the float passes makes rows of its own, which are not kept).
TEST(Resize, RepeatedResizesOfAPhotoFaultInNoFreshPages) {
  // The address sanitizer holds freed blocks back from reuse for a while, so every result there
  // takes fresh pages whatever the resize keeps.
  if (corvanthel_test::kAddressSanitizer)
    GTEST_SKIP() << "freed memory is quarantined under the address sanitizer";
  constexpr std::int32_t kW = 8192, kH = 96;
  std::vector<std::uint8_t> bytes(std::size_t{kW} * kH * 4);
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x)
      for (std::int32_t c = 0; c < 4; ++c)
        bytes[(std::size_t(y) * kW + std::size_t(x)) * 4 + std::size_t(c)] =
            c == 3 ? std::uint8_t(255) : hashed(x, y, c);
  const Rect rect{0, 0, kW, kH};
  const Surface src = Surface::from_interleaved(PixelFormat{ColorMode::Rgb, SampleType::U8, true},
                                                rect, bytes);
  for (const double scale : {1.37, 0.5}) {
    SCOPED_TRACE(scale);
    tbb::task_arena(1).execute([&] {
      for (int i = 0; i < 2; ++i)
        (void)resample::resize(src, ResizeFilter::Bilinear, rect, scale, scale);
      constexpr int kRuns = 8;
      const long before = minor_faults();
      for (int i = 0; i < kRuns; ++i)
        (void)resample::resize(src, ResizeFilter::Bilinear, rect, scale, scale);
      EXPECT_LT(minor_faults() - before, 8 * kRuns);
    });
  }
}

// The whole-number plan of an 8-bit halving is made by the first strip to ask for it while the
// others wait: on eight threads, with dozens of strips asking at once, every strip reads the
// finished plan and gives the bytes one thread gives, translucent pixels and ties included.
TEST(Resize, EighthSumsOnManyThreadsAreTheOneThreadBytes) {
  std::mt19937 random(11);
  std::vector<std::uint8_t> bytes;
  const Rect area{-5, 3, 517, 1203};
  for (std::int32_t y = area.y0; y < area.y1; ++y)
    for (std::int32_t x = area.x0; x < area.x1; ++x)
      for (std::int32_t c = 0; c < 4; ++c) {
        const auto v = static_cast<std::uint8_t>(random() & 255);
        bytes.push_back(c == 3 && (x + y) % 7 != 0 ? 255 : v);
      }
  const Surface picture =
      Surface::from_interleaved(PixelFormat{ColorMode::Rgb, SampleType::U8, true}, area, bytes);
  for (const ResizeFilter f : {ResizeFilter::Bilinear, ResizeFilter::Nearest}) {
    SCOPED_TRACE(name_of(f));
    tbb::task_arena one(1), eight(8);
    const Surface alone =
        one.execute([&] { return resample::resize(picture, f, area, 0.5, 0.5); });
    const Rect bounds = alone.content_bounds();
    const std::vector<std::uint8_t> expected = alone.to_interleaved(bounds);
    for (int run = 0; run < 4; ++run) {
      const Surface shared =
          eight.execute([&] { return resample::resize(picture, f, area, 0.5, 0.5); });
      ASSERT_EQ(shared.content_bounds(), bounds);
      ASSERT_EQ(shared.to_interleaved(bounds), expected) << "run " << run;
    }
  }
}

// 16-bit RGBA halved by bilinear, nearest, bicubic or Lanczos gives the codes of the float
// passes, which a float surface of the same working values goes through: its results, encoded,
// are the 16-bit results. The picture crosses tile borders in both directions at odd offsets, so
// that groups of source pixels run from one tile into the next.
// Beside translucent and clear parts, the opaque noise keeps its codes near the top of the range
// in one area (where the float errors are largest) and gives many sums a 64th of a code or two
// beside a tie in another: each value of a 2 × 2 block sums k × code with k of 1, 3 and 9 (or 16),
// so codes whose low six bits are 0, 1, 16, 31 to 33, 48, 62 or 63 meet on and beside ties there.
TEST(Resize, HalvedSixteenBitCodesAreTheFloatPassesCodes) {
  std::mt19937 random(11);
  const auto code = [&](std::int32_t x, std::int32_t y, std::int32_t c) {
    auto v = static_cast<std::uint16_t>(random() & 0xffff);
    if (x >= 300 && x < 450) v = static_cast<std::uint16_t>(65535 - (random() & 0x3ff));
    if (x >= 450) {
      // High bits at random, near the top of the range in the rows above y = 150.
      const std::uint16_t lows[] = {0, 1, 31, 32, 33, 62, 63, 16, 48};
      const std::uint32_t high = y < 150 ? 1023 - (random() & 15) : random() & 1023;
      v = static_cast<std::uint16_t>(high << 6 | lows[random() % 9]);
    }
    if (c == 3) v = x < 100 ? (y < 60 ? 0 : v) : (x < 140 && y < 200 ? v | 1 : 65535);
    return v;
  };
  std::size_t near = 0;
  resizings(SampleType::U16, Rect{-37, 11, 666, 300}, code,
            [&](const std::vector<std::uint8_t>& got, const std::vector<float>& expected) {
              ASSERT_EQ(got.size(), expected.size() * 2);
              std::size_t wrong = 0, first = expected.size();
              for (std::size_t i = 0; i < expected.size(); ++i) {
                const float at = expected[i] * 65535.0f;
                near += std::abs(at - std::floor(at) - 0.5f) < 0.04f;
                const auto g = static_cast<std::uint16_t>(got[2 * i] | got[2 * i + 1] << 8);
                if (g != corvanthel_base::encode_u16(expected[i]) && wrong++ == 0) first = i;
              }
              EXPECT_EQ(wrong, 0u) << "first at value " << first;
            },
            {ResizeFilter::Bilinear, ResizeFilter::Nearest, ResizeFilter::Bicubic,
             ResizeFilter::Lanczos});
  EXPECT_GT(near, 10000u);
}

TEST(Resize, OneRowMatchesAPeerResampler) {
  // Expected values written by Pillow 9.4 (mode "F", the row padded with 60 copies of each end
  // pixel and resized through a box over the row itself, so that its taps read the edges as the
  // clamp rectangle does), shrinking twelve pixels to five and stretching them to twenty-nine.
  const std::vector<float> row = {0.5f,    0.9489f, 0.385f,  0.2522f, 0.8846f, 0.106f,
                                  0.7926f, 0.5227f, 0.0792f, 0.6645f, 0.95f,   0.8231f};
  Surface s(kGrayF32);
  s.write_region(Rect{0, 0, 12, 1}, row);
  const struct {
    ResizeFilter filter;
    std::int32_t width;
    std::vector<float> expected;
  } cases[] = {
      {ResizeFilter::Bilinear, 5, {0.6388438f, 0.4652763f, 0.5310553f, 0.4256542f, 0.8261947f}},
      {ResizeFilter::Bilinear, 29, {0.5000000f, 0.5541776f, 0.7399293f, 0.9256810f, 0.7447293f,
                                    0.5113913f, 0.3598138f, 0.3048621f, 0.2631035f, 0.5247862f,
                                    0.7864689f, 0.6832379f, 0.3610586f, 0.1651897f, 0.4493000f,
                                    0.7334103f, 0.7041845f, 0.5925017f, 0.4538811f, 0.2703638f,
                                    0.0868466f, 0.3113017f, 0.5534948f, 0.7284914f, 0.8466293f,
                                    0.9434362f, 0.8909258f, 0.8384155f, 0.8231000f}},
      {ResizeFilter::Bicubic, 5, {0.6446612f, 0.4635638f, 0.5292346f, 0.4030906f, 0.8425838f}},
      {ResizeFilter::Bicubic, 29, {0.4671260f, 0.5397189f, 0.7812759f, 0.9486651f, 0.8013192f,
                                   0.5020471f, 0.3218177f, 0.2291586f, 0.2569385f, 0.5459774f,
                                   0.8568214f, 0.7471967f, 0.3034575f, 0.1157017f, 0.4175062f,
                                   0.7628617f, 0.7812838f, 0.6285552f, 0.4530303f, 0.2077624f,
                                   0.0783061f, 0.2512448f, 0.5571698f, 0.7567534f, 0.8895481f,
                                   0.9528660f, 0.9109982f, 0.8351356f, 0.8138068f}},
      {ResizeFilter::Lanczos, 5, {0.6409301f, 0.4595231f, 0.5355559f, 0.4036852f, 0.8379307f}},
      {ResizeFilter::Lanczos, 29, {0.4327327f, 0.5550051f, 0.8045521f, 0.9489249f, 0.8338166f,
                                   0.5441885f, 0.2717226f, 0.1431542f, 0.2625530f, 0.6082143f,
                                   0.8822582f, 0.7388926f, 0.3003806f, 0.1057661f, 0.3663114f,
                                   0.7415853f, 0.8586902f, 0.6954983f, 0.4129363f, 0.1625296f,
                                   0.0779369f, 0.2252256f, 0.5293121f, 0.7936257f, 0.9271317f,
                                   0.9484119f, 0.9091376f, 0.8412030f, 0.8001556f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << name_of(c.filter) << " to " << c.width);
    const Surface out = resample::resize(s, c.filter, Rect{0, 0, 12, 1}, c.width / 12.0, 1.0);
    ASSERT_EQ(out.content_bounds(), (Rect{0, 0, c.width, 1}));
    const std::vector<float> got = out.read_region(Rect{0, 0, c.width, 1});
    for (std::size_t x = 0; x < got.size(); ++x) EXPECT_NEAR(got[x], c.expected[x], 2e-6) << x;
  }
}

TEST(Resize, SixteenBitImagesMatchImageMagick) {
  if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  constexpr std::int32_t kW = 40, kH = 30;
  std::vector<std::uint8_t> raw;
  std::vector<float> px;
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      const auto v = static_cast<std::uint16_t>(
          32767.5 + 30000 * std::sin(0.37 * x + 0.11 * y * y) * std::cos(0.23 * y));
      raw.push_back(static_cast<std::uint8_t>(v >> 8));
      raw.push_back(static_cast<std::uint8_t>(v & 255));
      px.push_back(static_cast<float>(v) / 65535.0f);
    }
  Surface src(kGray16);
  src.write_region(Rect{0, 0, kW, kH}, px);
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("resize_magick_" + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(dir);
  {
    std::ofstream out(dir + "/in.gray", std::ios::binary);
    out.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  }
  const struct {
    ResizeFilter filter;
    const char* magick;
    std::int32_t w, h;
  } cases[] = {{ResizeFilter::Bicubic, "Catrom", 80, 60},
               {ResizeFilter::Bicubic, "Catrom", 10, 15},
               {ResizeFilter::Lanczos, "Lanczos", 100, 45},
               {ResizeFilter::Lanczos, "Lanczos", 10, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.magick << " " << c.w << " x " << c.h);
    const std::string command = "convert -size " + std::to_string(kW) + "x" + std::to_string(kH) +
                                " -depth 16 -endian MSB gray:" + dir + "/in.gray -filter " +
                                c.magick + " -resize " + std::to_string(c.w) + "x" +
                                std::to_string(c.h) + "! -depth 16 gray:-";
    std::vector<std::uint8_t> peer;
    if (FILE* p = popen(command.c_str(), "r")) {
      std::uint8_t buf[4096];
      std::size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) peer.insert(peer.end(), buf, buf + n);
      pclose(p);
    }
    ASSERT_EQ(peer.size(), static_cast<std::size_t>(c.w) * c.h * 2);
    const double sx = static_cast<double>(c.w) / kW, sy = static_cast<double>(c.h) / kH;
    const Surface out = resample::resize(src, c.filter, Rect{0, 0, kW, kH}, sx, sy);
    // Away from the edges, where the peer renormalises the taps that fall off the image.
    const std::int32_t mx =
        static_cast<std::int32_t>(std::ceil(radius_of(c.filter) * std::max(sx, 1.0))) + 1;
    const std::int32_t my =
        static_cast<std::int32_t>(std::ceil(radius_of(c.filter) * std::max(sy, 1.0))) + 1;
    double worst = 0;
    for (std::int32_t y = my; y < c.h - my; ++y)
      for (std::int32_t x = mx; x < c.w - mx; ++x) {
        const std::size_t i = (static_cast<std::size_t>(y) * c.w + x) * 2;
        const double theirs = ((peer[i] << 8) | peer[i + 1]) / 65535.0;
        worst = std::max(worst, std::abs(read1(out, x, y) - theirs));
      }
    EXPECT_LE(worst, 1.0 / 255);
  }
  std::filesystem::remove_all(dir);
}

TEST(Resize, ScaleOneReproducesTheContent) {
  const Surface src = pattern(0, 0, 9, 7);
  const std::vector<float> before = src.read_region(Rect{0, 0, 9, 7});
  for (const ResizeFilter f : kFilters) {
    SCOPED_TRACE(name_of(f));
    const std::vector<float> same =
        resample::resize(src, f, std::nullopt, 1.0, 1.0).read_region(Rect{0, 0, 9, 7});
    // Exact for the kernels that are 1 at distance 0 and 0 at whole distances; the sines of the
    // Lanczos kernel are not exactly 0 in doubles.
    const bool exact = f != ResizeFilter::Lanczos && f != ResizeFilter::PreserveDetails;
    for (std::size_t i = 0; i < same.size(); ++i) {
      if (exact) {
        EXPECT_FLOAT_EQ(same[i], before[i]) << i;
      } else {
        EXPECT_NEAR(same[i], before[i], 1e-6) << i;
      }
    }
  }
}

TEST(Resize, EdgesFadeIntoTheDefaultUnlessClamped) {
  // A half-transparent block: without a clamp rectangle its edge fades into the transparent
  // default and keeps its colour (premultiplied filtering); with one its border repeats.
  Surface s(kGrayAlphaF32);
  s.fill_rect(Rect{4, 4, 12, 10}, std::vector<float>{0.8f, 0.5f});
  const Surface faded = resample::resize(s, ResizeFilter::Bilinear, std::nullopt, 2.0, 2.0);
  EXPECT_EQ(faded.content_bounds(), (Rect{8, 8, 24, 20}));
  const auto [g, a] = read2(faded, 8, 14);
  EXPECT_NEAR(a, 0.5 * 0.75, 1e-6);  // three quarters of the tent on the block
  EXPECT_NEAR(g, 0.8, 1e-6);
  const Surface solid = resample::resize(s, ResizeFilter::Bilinear, Rect{4, 4, 12, 10}, 2.0, 2.0);
  EXPECT_NEAR(read2(solid, 8, 14).second, 0.5, 1e-6);
  // Bounds come from the content, not the canvas: content from x0 = 3 at half size starts at 1.
  Surface off(kGrayF32);
  off.fill_rect(Rect{3, 0, 9, 2}, std::vector<float>{0.5f});
  EXPECT_EQ(
      resample::resize(off, ResizeFilter::Bicubic, std::nullopt, 0.5, 0.5).content_bounds().x0, 1);
}

TEST(Resize, AlphaAndSampleRanges) {
  // A pixel whose filtered alpha is at most 1e-7 gets colour 0.
  Surface faint(kGrayAlphaF32);
  faint.fill_rect(Rect{0, 0, 1, 1}, std::vector<float>{0.9f, 1e-7f});
  const Surface out = resample::resize(faint, ResizeFilter::Bilinear, Rect{0, 0, 1, 1}, 1.0, 1.0);
  EXPECT_EQ(read2(out, 0, 0).first, 0.0f);
  // A step from 0 to 1 rings under Bicubic and Lanczos: 8-bit samples stay in 0..1, floats do not.
  // (A grey default keeps both sides of the step in the content bounds.)
  Surface u8 = Surface::with_default(kGray8, std::vector<float>{0.5f});
  Surface f32 = Surface::with_default(kGrayF32, std::vector<float>{0.5f});
  for (Surface* s : {&u8, &f32}) {
    s->fill_rect(Rect{0, 0, 4, 1}, std::vector<float>{0.0f});
    s->fill_rect(Rect{4, 0, 8, 1}, std::vector<float>{1.0f});
  }
  for (const ResizeFilter f : {ResizeFilter::Bicubic, ResizeFilter::Lanczos}) {
    const Surface a = resample::resize(u8, f, Rect{0, 0, 8, 1}, 2.6, 1.0);
    const Surface b = resample::resize(f32, f, Rect{0, 0, 8, 1}, 2.6, 1.0);
    float hi_u8 = 0, lo_f32 = 0, hi_f32 = 0;
    for (std::int32_t x = 0; x < 21; ++x) {
      hi_u8 = std::max(hi_u8, read1(a, x, 0));
      hi_f32 = std::max(hi_f32, read1(b, x, 0));
      lo_f32 = std::min(lo_f32, read1(b, x, 0));
    }
    EXPECT_FLOAT_EQ(hi_u8, 1.0f) << name_of(f);
    EXPECT_GT(hi_f32, 1.01f) << name_of(f);
    EXPECT_LT(lo_f32, -0.01f) << name_of(f);
  }
}

TEST(Resize, EmptyContentAndBadScales) {
  const Surface white = Surface::with_default(kGray8, std::vector<float>{1.0f});
  for (const ResizeFilter f : kFilters)
    for (const double scale : {0.25, 3.0}) {
      const Surface out = resample::resize(white, f, std::nullopt, scale, scale);
      EXPECT_EQ(out, white) << name_of(f);
    }
  Surface some(kGrayF32);
  some.fill_rect(Rect{0, 0, 2, 2}, std::vector<float>{0.5f});
  for (const double bad : {0.0, -1.0, std::nan(""), HUGE_VAL})
    EXPECT_TRUE(resample::resize(some, ResizeFilter::Bicubic, std::nullopt, bad, 1.0)
                    .content_bounds()
                    .is_empty())
        << bad;
}

// The result's bounds for the scale t / n of a size change from n to t pixels are the content's
// bounds scaled in whole numbers: ⌊t·lo / n⌋ and ⌈t·hi / n⌉. On both axes, for every target of a
// few source sizes, with the content reaching the source's far edge (a layer filling the canvas,
// whose result must end on the new canvas's edge) and starting inside it.
TEST(Resize, BoundsAreTheExactlyScaledContentBounds) {
  const auto exact_floor = [](std::int64_t v, std::int64_t t, std::int64_t n) { return v * t / n; };
  const auto exact_ceil = [](std::int64_t v, std::int64_t t, std::int64_t n) {
    return (v * t + n - 1) / n;
  };
  std::size_t wrong = 0;
  for (const std::int32_t n : {300, 7, 1000}) {
    for (const std::int32_t lo : {0, n / 3}) {
      // A line of opaque white across [lo, n) on each axis; the clamp keeps every result pixel
      // white, so the result's content bounds are the rectangle it computed.
      Surface across(kGray8), down(kGray8);
      across.fill_rect(Rect{lo, 0, n, 1}, std::vector<float>{1.0f});
      down.fill_rect(Rect{0, lo, 1, n}, std::vector<float>{1.0f});
      for (std::int32_t t = 1; t <= 1200; ++t) {
        const double scale = static_cast<double>(t) / n;
        const std::int32_t x0 = static_cast<std::int32_t>(exact_floor(lo, t, n));
        const std::int32_t x1 = static_cast<std::int32_t>(exact_ceil(n, t, n));
        const Rect along =
            resample::resize(across, ResizeFilter::Bicubic, Rect{lo, 0, n, 1}, scale, 1.0)
                .content_bounds();
        const Rect side =
            resample::resize(down, ResizeFilter::Bicubic, Rect{0, lo, 1, n}, 1.0, scale)
                .content_bounds();
        if (along != Rect{x0, 0, x1, 1} || side != Rect{0, x0, 1, x1}) {
          if (++wrong <= 5)
            ADD_FAILURE() << n << " to " << t << " from " << lo << ": " << along.x0 << ".."
                          << along.x1 << " and " << side.y0 << ".." << side.y1 << ", not " << x0
                          << ".." << x1;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(Resize, TilesHoldTheDefaultBeyondTheScaledBounds) {
  // The result's tiles reach past its rectangle on every side; there every pixel holds the
  // default, also where the tiles' memory held other pixels before (a dead surface's tiles are
  // taken again). Halving 8-bit RGBA sums codes; 16 bits, three quarters and floats filter floats.
  struct Case {
    SampleType sample;
    double scale;
    Rect content;
  };
  const Case cases[] = {{SampleType::U8, 0.5, Rect{-301, 5, 700, 1031}},
                        {SampleType::U16, 0.5, Rect{-301, 5, 700, 1031}},
                        {SampleType::U8, 0.75, Rect{40, -517, 611, 90}},
                        {SampleType::F32, 0.25, Rect{3, 3, 1500, 260}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << " at " << static_cast<int>(c.sample));
    const PixelFormat format{ColorMode::Rgb, c.sample, true};
    const std::vector<float> fallback{0.25f, 0.5f, 0.75f, 0.5f};
    {
      Surface dead(format);
      dead.fill_rect(Rect{-1024, -1024, 2048, 2048}, std::vector<float>{0.9f, 0.1f, 0.6f, 1.0f});
    }
    Surface src = Surface::with_default(format, fallback);
    src.fill_rect(c.content, std::vector<float>{0.1f, 0.8f, 0.3f, 1.0f});
    const Surface out = resample::resize(src, ResizeFilter::Bilinear, c.content, c.scale, c.scale);
    const Rect d{static_cast<std::int32_t>(std::floor(c.content.x0 * c.scale)),
                 static_cast<std::int32_t>(std::floor(c.content.y0 * c.scale)),
                 static_cast<std::int32_t>(std::ceil(c.content.x1 * c.scale)),
                 static_cast<std::int32_t>(std::ceil(c.content.y1 * c.scale))};
    EXPECT_EQ(out.content_bounds(), d);
    const std::span<const std::uint8_t> def = out.default_bytes();
    const std::size_t bpp = def.size();
    std::size_t wrong = 0;
    for (const auto& [coord, tile] : out.tiles())
      for (std::int32_t y = 0; y < 256; ++y)
        for (std::int32_t x = 0; x < 256; ++x) {
          const std::int32_t px = coord.tx * 256 + x, py = coord.ty * 256 + y;
          if (d.contains(px, py)) continue;
          const std::uint8_t* at = tile->data.data() + static_cast<std::size_t>(y * 256 + x) * bpp;
          if (std::memcmp(at, def.data(), bpp) != 0 && ++wrong <= 3)
            ADD_FAILURE() << "pixel " << px << ", " << py << " outside " << d.x0 << ", " << d.y0
                          << ", " << d.x1 << ", " << d.y1;
        }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(Resize, PreserveDetailsSharpensOnlyWhenEnlarging) {
  const Surface src = pattern(0, 0, 24, 18);
  // Shrinking on both axes: the Lanczos result unchanged.
  EXPECT_EQ(resample::resize(src, ResizeFilter::PreserveDetails, std::nullopt, 0.5, 0.7),
            resample::resize(src, ResizeFilter::Lanczos, std::nullopt, 0.5, 0.7));
  // Enlarging on either axis: a step gets more contrast than under Lanczos.
  Surface step(kGrayF32);
  step.fill_rect(Rect{0, 0, 8, 8}, std::vector<float>{0.2f});
  step.fill_rect(Rect{8, 0, 16, 8}, std::vector<float>{0.8f});
  for (const auto& [sx, sy] : {std::pair{2.0, 1.0}, std::pair{1.0, 2.0}, std::pair{0.5, 1.5}}) {
    const Surface sharp =
        resample::resize(step, ResizeFilter::PreserveDetails, Rect{0, 0, 16, 8}, sx, sy);
    const Surface plain = resample::resize(step, ResizeFilter::Lanczos, Rect{0, 0, 16, 8}, sx, sy);
    const auto edge = static_cast<std::int32_t>(8 * sx);
    const std::int32_t y = static_cast<std::int32_t>(4 * sy);
    EXPECT_GT(read1(sharp, edge, y) - read1(sharp, edge - 1, y),
              read1(plain, edge, y) - read1(plain, edge - 1, y) + 1e-3)
        << sx << " x " << sy;
  }
}

TEST(Resize, PreserveDetailsEnlargingIsLanczosThenTheUnsharpMask) {
  // The sharpening pass is the Unsharp Mask filter (amount 30, radius 0.6 × the larger scale,
  // threshold 0) over the Lanczos result, and the tiles it runs in leave no seams: the result
  // equals the filter run as one tile over the whole result. A layer that crosses tile edges,
  // enlarged by factors whose radii give margins below and above a tile's width.
  const Surface src = pattern(-5, 3, 150, 140);
  for (const double scale : {2.0, 3.5}) {
    const Surface plain = resample::resize(src, ResizeFilter::Lanczos, std::nullopt, scale, scale);
    const Rect d = plain.content_bounds();
    const FilterParams params{
        FilterParams::UnsharpMask{30.0f, 0.6f * static_cast<float>(scale), 0.0f}};
    const auto m = static_cast<std::int32_t>(params.halo().margin);
    const Surface expected =
        apply_tiled(plain, params, Rect{d.x0 - m, d.y0 - m, d.x1 + m, d.y1 + m}, d, nullptr, 4096,
                    std::nullopt);
    const Surface sharp =
        resample::resize(src, ResizeFilter::PreserveDetails, std::nullopt, scale, scale);
    ASSERT_EQ(sharp.content_bounds(), expected.content_bounds()) << scale;
    EXPECT_TRUE(sharp.to_interleaved(d) == expected.to_interleaved(d)) << scale;
  }
}

}  // namespace resample_filtered_test
