// The vector kernels against the scalar code they replace, at every instruction level this
// machine runs (the lower ones forced), over the built-in profiles and every profile installed
// under /usr/share/color/icc: the output bytes must be identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "corvanthel_base/sample_coding.hpp"
#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/transform.hpp"
#include "simd/kernels.hpp"
#include "simd/level.hpp"
#include "transform/core.hpp"

namespace corvanthel_cms::transform {
namespace {

namespace fs = std::filesystem;
using builtin::Builtin;
using simd::Level;

struct Named {
  std::string name;
  Transform transform;
};

// Restores the machine's own level when a test ends, failed or not.
struct LevelGuard {
  ~LevelGuard() { simd::force_level(simd::best_level()); }
};

std::vector<Level> levels() {
  std::vector<Level> out;
  for (Level l : {Level::Base, Level::Sse41, Level::Avx2}) {
    if (static_cast<int>(l) <= static_cast<int>(simd::best_level())) out.push_back(l);
  }
  return out;
}

std::vector<profile::Profile> installed_profiles() {
  std::vector<profile::Profile> out;
  const fs::path folder = "/usr/share/color/icc";
  if (!fs::exists(folder)) return out;
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".icc" || ext == ".icm") paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& p : paths) {
    std::ifstream in(p, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (auto parsed = profile::Profile::parse(bytes)) out.push_back(std::move(*parsed));
  }
  return out;
}

// Every built-in profile to and from sRGB and Display P3, and every installed profile to and from
// sRGB and the coated CMYK, under two intents.
const std::vector<Named>& transforms() {
  static const std::vector<Named> all = [] {
    std::vector<Named> out;
    const auto add = [&](const std::string& name, const profile::Profile& a, const profile::Profile& b) {
      for (Options o : {kFixedOptions, Options{Intent::Perceptual, false, false}}) {
        if (auto t = Transform::with_options(a, b, o)) out.push_back({name, std::move(*t)});
      }
    };
    const profile::Profile& srgb = builtin::profile(Builtin::Srgb);
    const profile::Profile& p3 = builtin::profile(Builtin::DisplayP3);
    const profile::Profile& cmyk = builtin::profile(Builtin::CoatedCmyk);
    for (std::size_t i = 0; i < builtin::kBuiltinCount; ++i) {
      const profile::Profile& b = builtin::profile(static_cast<Builtin>(i));
      add("builtin " + std::to_string(i) + " to sRGB", b, srgb);
      add("sRGB to builtin " + std::to_string(i), srgb, b);
      add("builtin " + std::to_string(i) + " to P3", b, p3);
      add("P3 to builtin " + std::to_string(i), p3, b);
    }
    for (const profile::Profile& p : installed_profiles()) {
      add(p.description + " to sRGB", p, srgb);
      add("sRGB to " + p.description, srgb, p);
      add(p.description + " to CMYK", p, cmyk);
    }
    return out;
  }();
  return all;
}

TEST(SimdLevels, InstalledProfilesAreUsed) {
  // The comparisons below are only as broad as the transforms they run.
  EXPECT_GT(transforms().size(), 100u);
}

// Whether the 8-bit matrix/TRC path serves a transform: RGB curve tables, a 3 x 3 matrix and three
// output tables.
bool matrix_shaper8(const Transform& t) {
  const Baked& baked = TransformAccess::baked(t);
  const auto* sh = std::get_if<Core::Shaper>(&baked.core.value);
  return sh && !sh->tables8.empty() && t.in_channels() == 3 && t.out_channels() == 3 &&
         sh->matrix && sh->matrix->rows == 3 && sh->matrix->cols == 3 && baked.output_tables &&
         baked.output_tables->size() == 3;
}

// The bytes of such a transform the table way (pixels `ss` and `ds` samples apart, `extra`
// samples after the colour carried): each input's curve table entry, the matrix rows in the
// scalar order, then `output_code8` (the square roots and the interpolation of the output
// table) of each output. Destination bytes between pixels keep the values of `base`.
std::vector<std::uint8_t> table_way(const Transform& t, const std::vector<std::uint8_t>& src,
                                    std::size_t ss, std::vector<std::uint8_t> base, std::size_t ds,
                                    std::size_t extra) {
  const Baked& baked = TransformAccess::baked(t);
  const auto& sh = std::get<Core::Shaper>(baked.core.value);
  const float* m = sh.matrix->coefficients.data();
  const float* off = sh.matrix->offsets.data();
  for (std::size_t p = 0; p < src.size() / ss; ++p) {
    const std::uint8_t* s = src.data() + p * ss;
    std::uint8_t* d = base.data() + p * ds;
    const float r = sh.tables8[0][s[0]], g = sh.tables8[1][s[1]], b = sh.tables8[2][s[2]];
    for (std::size_t row = 0; row < 3; ++row) {
      float acc = off[row];
      acc = acc + r * m[row * 3];
      acc = acc + g * m[row * 3 + 1];
      acc = acc + b * m[row * 3 + 2];
      d[row] = output_code8((*baked.output_tables)[row].data(), acc);
    }
    for (std::size_t e = 0; e < extra; ++e) d[3 + e] = s[3 + e];
  }
  return base;
}

TEST(SimdLevels, EightBitKernelsMatchTheScalarCode) {
  LevelGuard guard;
  std::mt19937 rng(5);
  for (const Named& n : transforms()) {
    const Transform& t = n.transform;
    const std::size_t in = t.in_channels(), out = t.out_channels();
    // Random pixels, then every byte value on every channel; an odd count for the tails. One
    // extra sample per pixel is carried through.
    std::vector<std::uint8_t> src((20011 + 256) * (in + 1));
    for (std::size_t i = 0; i < 20011 * (in + 1); ++i) src[i] = static_cast<std::uint8_t>(rng());
    for (std::size_t v = 0; v < 256; ++v) {
      for (std::size_t c = 0; c <= in; ++c) src[(20011 + v) * (in + 1) + c] = static_cast<std::uint8_t>(v);
    }
    const std::size_t pixels = src.size() / (in + 1);
    simd::force_level(Level::Base);
    std::vector<std::uint8_t> want(pixels * (out + 1));
    t.run_u8(src, in + 1, want, out + 1, 1);
    // The matrix/TRC path takes its bytes from code ranges at every level: the table way is the
    // independent answer.
    if (matrix_shaper8(t)) {
      ASSERT_EQ(want, table_way(t, src, in + 1, want, out + 1, 1)) << n.name;
    }
    for (Level l : levels()) {
      simd::force_level(l);
      std::vector<std::uint8_t> got(want.size());
      t.run_u8(src, in + 1, got, out + 1, 1);
      ASSERT_EQ(got, want) << n.name << " at level " << static_cast<int>(l);
    }
  }
}

// Random floats, one in eight of them special: NaN, infinities, negative, above one, huge, tiny.
std::vector<float> float_noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  const float inf = std::numeric_limits<float>::infinity();
  const float special[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, -0.0f, -0.25f, 1.5f,
                           1e30f, -1e30f, 1e-40f, 1.0f, 0.0f, 120.0f, -90.0f};
  std::uniform_real_distribution<float> unit(0.0f, 1.0f), wide(-0.5f, 1.5f);
  std::vector<float> v(n);
  for (float& x : v) {
    const unsigned r = rng() % 8;
    x = r == 0 ? special[rng() % std::size(special)] : (r == 1 ? wide(rng) : unit(rng));
  }
  return v;
}

// Every one of the 2^24 RGB values, packed, red the slowest; `tail` more pixels after them.
std::vector<std::uint8_t> every_rgb_value(std::size_t tail) {
  std::vector<std::uint8_t> src(((std::size_t{1} << 24) + tail) * 3);
  for (std::size_t v = 0; v < (std::size_t{1} << 24); ++v) {
    src[v * 3] = static_cast<std::uint8_t>(v >> 16);
    src[v * 3 + 1] = static_cast<std::uint8_t>(v >> 8);
    src[v * 3 + 2] = static_cast<std::uint8_t>(v);
  }
  for (std::size_t i = (std::size_t{1} << 24) * 3; i < src.size(); ++i)
    src[i] = static_cast<std::uint8_t>(i * 37);
  return src;
}

// Empty when `got` equals `want`, else the first pixel (of `size` bytes) where they part.
std::string first_pixel_differing(const std::vector<std::uint8_t>& got,
                                  const std::vector<std::uint8_t>& want, std::size_t size) {
  if (got == want) return {};
  const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  return "pixel " + std::to_string((g - got.begin()) / std::ptrdiff_t(size));
}

TEST(SimdLevels, EightBitMatrixShapersMatchTheScalarCodeOnEveryRgbValue) {
  // Every one of the 2^24 RGB values between sRGB and Display P3 both ways (the second goes out of
  // gamut, below 0 and above 1), packed RGB in and out, five more pixels for the tails.
  LevelGuard guard;
  const profile::Profile& srgb = builtin::profile(Builtin::Srgb);
  const profile::Profile& p3 = builtin::profile(Builtin::DisplayP3);
  const std::vector<std::uint8_t> src = every_rgb_value(5);
  for (const auto& [a, b] : {std::pair{&srgb, &p3}, std::pair{&p3, &srgb}}) {
    for (Options o : {kFixedOptions, Options{Intent::Perceptual, false, false}}) {
      const Transform t = *Transform::with_options(*a, *b, o);
      // The code ranges exist for these tables, so every level (the base one too) runs them;
      // each must give the bytes of the table way.
      ASSERT_EQ(output_codes8_of(TransformAccess::baked(t)).size(), 3u);
      const std::vector<std::uint8_t> want = table_way(t, src, 3, src, 3, 0);
      for (Level l : levels()) {
        simd::force_level(l);
        std::vector<std::uint8_t> got(src.size());
        t.run_u8(src, 3, got, 3, 0);
        ASSERT_EQ(first_pixel_differing(got, want, 3), "") << "level " << int(l);
      }
    }
  }
}

// The bytes of a grid transform from three 8-bit inputs, pixel by pixel: the grid's own
// tetrahedral interpolation at each input's byte-indexed node and fraction, coded to bytes.
std::vector<std::uint8_t> grid_way(const Baked& baked, const std::vector<std::uint8_t>& src,
                                   std::size_t out) {
  const clut::Clut& g = std::get<Core::Clut>(baked.core.value).clut;
  const auto& st = g.strides();
  std::vector<std::uint8_t> want(src.size() / 3 * out);
  std::array<float, 4> v{};
  for (std::size_t p = 0; p < src.size() / 3; ++p) {
    const GridIndex x = baked.grid_index8[0][src[p * 3]], y = baked.grid_index8[1][src[p * 3 + 1]];
    const GridIndex z = baked.grid_index8[2][src[p * 3 + 2]];
    g.tetra(x.offset + y.offset + z.offset, st[0], st[1], st[2], x.fraction, y.fraction, z.fraction,
            v);
    for (std::size_t c = 0; c < out; ++c) want[p * out + c] = corvanthel_base::encode_u8(v[c]);
  }
  return want;
}

TEST(SimdLevels, EightBitRgbToCmykGridMatchesTheGridOnEveryRgbValue) {
  // Every one of the 2^24 RGB values to the coated CMYK under two intents, at every level,
  // against the grid's own tetrahedral interpolation of each pixel at its byte-indexed node and
  // fractions, coded to bytes: equal channels (grey and more) tie the comparisons that pick the
  // tetrahedron.
  LevelGuard guard;
  const std::vector<std::uint8_t> src = every_rgb_value(0);
  for (Options o : {kFixedOptions, Options{Intent::Perceptual, false, false}}) {
    const Transform t = *Transform::with_options(builtin::profile(Builtin::Srgb),
                                                 builtin::profile(Builtin::CoatedCmyk), o);
    const Baked& baked = TransformAccess::baked(t);
    ASSERT_TRUE(std::holds_alternative<Core::Clut>(baked.core.value));
    ASSERT_FALSE(baked.output_tables.has_value());
    ASSERT_EQ(t.out_channels(), 4u);
    const std::vector<std::uint8_t> want = grid_way(baked, src, 4);
    for (Level l : levels()) {
      simd::force_level(l);
      std::vector<std::uint8_t> got(want.size());
      t.run_u8(src, 3, got, 4, 0);
      ASSERT_EQ(first_pixel_differing(got, want, 4), "") << "level " << int(l);
    }
  }
}

TEST(SimdLevels, EightBitMatrixShapersMatchTheScalarCodeInEveryLayout) {
  // The RGB to RGB transforms with random pixels in pixel layouts the kernels store whole groups
  // of (packed RGB; RGB and one extra sample in four bytes) and ones they store byte by byte;
  // destination bytes between pixels must stay. 1003 pixels leave tails after groups of 8 and 4.
  LevelGuard guard;
  struct Layout {
    std::size_t ss, ds, extra;
  };
  const Layout layouts[] = {{3, 3, 0}, {4, 4, 1}, {4, 4, 0}, {3, 4, 0},
                            {4, 3, 0}, {5, 5, 2}, {5, 4, 1}};
  std::mt19937 rng(11);
  const std::size_t pixels = 1003;
  std::size_t with_codes = 0;
  for (const Named& n : transforms()) {
    const Transform& t = n.transform;
    if (t.in_channels() != 3 || t.out_channels() != 3) continue;
    with_codes += output_codes8_of(TransformAccess::baked(t)).size() == 3 ? 1 : 0;
    for (const Layout& lay : layouts) {
      std::vector<std::uint8_t> src(pixels * lay.ss);
      for (auto& v : src) v = static_cast<std::uint8_t>(rng());
      simd::force_level(Level::Base);
      std::vector<std::uint8_t> want(pixels * lay.ds, 0xA5);
      t.run_u8(src, lay.ss, want, lay.ds, lay.extra);
      if (matrix_shaper8(t)) {
        ASSERT_EQ(want, table_way(t, src, lay.ss, std::vector<std::uint8_t>(want.size(), 0xA5),
                                  lay.ds, lay.extra))
            << n.name << ", strides " << lay.ss << " and " << lay.ds;
      }
      for (Level l : levels()) {
        simd::force_level(l);
        std::vector<std::uint8_t> got(pixels * lay.ds, 0xA5);
        t.run_u8(src, lay.ss, got, lay.ds, lay.extra);
        ASSERT_EQ(got, want) << n.name << " at level " << int(l) << ", strides " << lay.ss
                             << " and " << lay.ds;
      }
    }
  }
  EXPECT_GT(with_codes, 10u);
}

// The 8-bit code of a value from an output table's code ranges, as the header describes it.
std::uint8_t code_from_ranges(const OutputCodes8& c, float value) {
  const float v = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
  const auto bits = std::bit_cast<std::uint32_t>(v);
  const std::uint8_t lo = c.first[bits >> OutputCodes8::kShift];
  return static_cast<std::uint8_t>(lo +
                                   (static_cast<std::int32_t>(bits) > c.below[lo + 1] ? 1 : 0));
}

TEST(SimdLevels, OutputCodeRangesGiveTheCodeOfTheTableRead) {
  // Against the table read itself: the floats around every step, the ends of every range, random
  // floats in [0, 1] and values outside it, for the output tables of the RGB transforms.
  std::mt19937 rng(13);
  std::uniform_int_distribution<std::uint32_t> unit_bits(0, OutputCodes8::kOneBits);
  std::size_t checked = 0;
  for (const Named& n : transforms()) {
    const Baked& baked = TransformAccess::baked(n.transform);
    for (std::size_t c = 0; c < output_codes8_of(baked).size(); ++c) {
      const OutputCodes8& codes = output_codes8_of(baked)[c];
      const float* table = (*baked.output_tables)[c].data();
      std::vector<float> values = float_noise(2000, 19);
      values.erase(
          std::remove_if(values.begin(), values.end(), [](float v) { return std::isnan(v); }),
          values.end());
      for (int i = 0; i < 20000; ++i) values.push_back(std::bit_cast<float>(unit_bits(rng)));
      for (std::uint32_t i = 0; i <= (OutputCodes8::kOneBits >> OutputCodes8::kShift); ++i) {
        values.push_back(std::bit_cast<float>(i << OutputCodes8::kShift));
        values.push_back(std::bit_cast<float>(
            std::min((i + 1) << OutputCodes8::kShift, OutputCodes8::kOneBits + 1) - 1));
      }
      for (std::int32_t below : codes.below) {
        if (below == std::numeric_limits<std::int32_t>::max()) continue;
        for (std::int32_t d = -2; d <= 3; ++d) {
          const std::int64_t b = std::int64_t{below} + d;
          if (b >= 0 && b <= OutputCodes8::kOneBits)
            values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(b)));
        }
      }
      for (float v : values) {
        ASSERT_EQ(code_from_ranges(codes, v), output_code8(table, v))
            << n.name << ", output " << c << ", value " << v;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 30u);
}

TEST(SimdLevels, OutputCodeRangesAreRefusedWhereTheyWouldBeWrong) {
  // A table that falls somewhere, one with a NaN, and one that climbs through all codes within a
  // few entries (many steps in one range of floats) get no code ranges.
  std::vector<float> ramp(4096);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 4095.0f;
  ASSERT_TRUE(output_codes8(ramp).has_value());
  std::vector<float> falling = ramp;
  falling[2000] = falling[1990];
  EXPECT_FALSE(output_codes8(falling).has_value());
  std::vector<float> nan = ramp;
  nan[7] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(output_codes8(nan).has_value());
  std::vector<float> cliff(4096, 0.0f);
  for (std::size_t i = 4093; i < cliff.size(); ++i) cliff[i] = 1.0f;
  EXPECT_FALSE(output_codes8(cliff).has_value());
}

// The scalar definition of the 8-bit matrix/TRC kernel for the lanes a kernel hands back.
void shaper8_definition(const simd::RgbShaper8& k, const std::uint8_t* s, std::size_t ss,
                        std::uint8_t* d, std::size_t ds, std::size_t extra, std::size_t pixels) {
  for (std::size_t p = 0; p < pixels; ++p, s += ss, d += ds) {
    const float in[3] = {k.in[0][s[0]], k.in[1][s[1]], k.in[2][s[2]]};
    for (std::size_t row = 0; row < 3; ++row) {
      float acc = k.offsets[row];
      for (std::size_t c = 0; c < 3; ++c) acc = acc + in[c] * k.matrix[row * 3 + c];
      d[row] = output_code8(k.out[row], acc);
    }
    for (std::size_t e = 0; e < extra; ++e) d[3 + e] = s[3 + e];
  }
}

// With the parameter the identity matrix, which passes the curve values through unchanged;
// without it a matrix that mixes the channels, with offsets.
class ShaperKernels : public ::testing::TestWithParam<bool> {
 protected:
  const float* matrix_of_param() const { return GetParam() ? kUnit : kMixing; }
  const float* offsets_of_param() const { return GetParam() ? kZero : kMixingOffsets; }

 private:
  static constexpr float kMixing[9] = {0.6f, 0.3f, 0.1f, -0.2f, 1.1f, 0.1f, 0.05f, 0.05f, 0.9f};
  static constexpr float kUnit[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  static constexpr float kMixingOffsets[3] = {0.0f, 0.01f, -0.01f};
  static constexpr float kZero[3] = {};
};

TEST_P(ShaperKernels, HandleValuesOutsideTheRangeAndAtSteps) {
  // The kernels called directly with input curves full of infinities, NaN, negative zero and values
  // far outside [0, 1], and floats just at and below where codes step up, with and without the
  // code ranges: every byte must be the definition's. The identity matrix passes the curve values
  // through unchanged.
  const Transform t = *Transform::with_options(builtin::profile(Builtin::Srgb),
                                               builtin::profile(Builtin::DisplayP3), kFixedOptions);
  const Baked& baked = TransformAccess::baked(t);
  ASSERT_EQ(output_codes8_of(baked).size(), 3u);
  std::array<std::vector<float>, 3> curves = {float_noise(256, 41), float_noise(256, 43),
                                              float_noise(256, 47)};
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t i = 0; i < 256; i += 2) {
      const std::int32_t below = output_codes8_of(baked)[c].below[i / 2 + 1 + 64 * (c % 2)];
      if (below >= 0 && below < std::numeric_limits<std::int32_t>::max()) {
        curves[c][i] = std::bit_cast<float>(below + static_cast<std::int32_t>(i / 2 % 2));
      }
    }
  }
  const float* matrix = matrix_of_param();
  const float* offsets = offsets_of_param();
  const auto& ot = *baked.output_tables;
  simd::RgbShaper8 k{
      {curves[0].data(), curves[1].data(), curves[2].data()},
      matrix,
      offsets,
      {ot[0].data(), ot[1].data(), ot[2].data()},
      {baked.output_steps[0].data(), baked.output_steps[1].data(), baked.output_steps[2].data()},
      {},
      {}};
  std::mt19937 rng(53);
  const std::size_t pixels = 4099;
  for (bool codes : {false, true}) {
    for (std::size_t c = 0; c < 3; ++c) {
      k.first[c] = codes ? output_codes8_of(baked)[c].first.data() : nullptr;
      k.below[c] = codes ? output_codes8_of(baked)[c].below.data() : nullptr;
    }
    for (std::size_t stride : {3, 4}) {
      const std::size_t extra = stride - 3;
      std::vector<std::uint8_t> src(pixels * stride);
      for (auto& v : src) v = static_cast<std::uint8_t>(rng());
      std::vector<std::uint8_t> want(src.size());
      shaper8_definition(k, src.data(), stride, want.data(), stride, extra, pixels);
      using Kernel =
          std::size_t (*)(const simd::RgbShaper8&, simd::RgbShaper8Scalar, const std::uint8_t*,
                          std::size_t, std::uint8_t*, std::size_t, std::size_t, std::size_t);
      for (const auto& [level, kernel] :
           {std::pair<Level, Kernel>{Level::Sse41, simd::rgb_shaper8_sse41},
            std::pair<Level, Kernel>{Level::Avx2, simd::rgb_shaper8_avx2}}) {
        if (static_cast<int>(level) > static_cast<int>(simd::best_level())) continue;
        std::vector<std::uint8_t> got(src.size());
        const std::size_t done =
            kernel(k, shaper8_definition, src.data(), stride, got.data(), stride, extra, pixels);
        shaper8_definition(k, src.data() + done * stride, stride, got.data() + done * stride,
                           stride, extra, pixels - done);
        ASSERT_EQ(got, want) << "level " << int(level) << ", codes " << codes << ", stride "
                             << stride;
      }
    }
  }
}

TEST_P(ShaperKernels, LaneTablesGiveTheCodesAtEveryStepAndFloor) {
  // The one-pixel-per-vector way of every level, called directly with lane tables built from
  // curves that put (with the identity matrix) each channel just below, at and above every
  // place where its code steps up and around the floor of its ranges, besides values outside
  // [0, 1], NaN and infinities; every byte must be the definition's (the table read).
  const Transform t = *Transform::with_options(builtin::profile(Builtin::Srgb),
                                               builtin::profile(Builtin::DisplayP3), kFixedOptions);
  const Baked& baked = TransformAccess::baked(t);
  const std::vector<OutputCodes8>& codes = output_codes8_of(baked);
  ASSERT_EQ(codes.size(), 3u);
  const float inf = std::numeric_limits<float>::infinity();
  std::array<std::vector<float>, 3> values;
  for (std::size_t c = 0; c < 3; ++c) {
    std::vector<std::int64_t> bits;
    for (std::int64_t d = -2; d <= 2; ++d) bits.push_back(std::int64_t{rgb_lanes8_of(baked)->floor_bits[c]} + d);
    for (std::int32_t below : codes[c].below) {
      for (std::int64_t d = -1; d <= 2; ++d) bits.push_back(std::int64_t{below} + d);
    }
    for (std::int64_t b : bits) {
      if (b >= 0 && b <= OutputCodes8::kOneBits) values[c].push_back(std::bit_cast<float>(static_cast<std::uint32_t>(b)));
    }
    for (float v : {0.0f, -0.0f, -1e-30f, -0.5f, 1.0f, 1.0000001f, 3.0f, 1e-40f, inf, -inf,
                    std::numeric_limits<float>::quiet_NaN()})
      values[c].push_back(v);
  }
  const float* matrix = matrix_of_param();
  const float* offsets = offsets_of_param();
  using Kernel =
      std::size_t (*)(const simd::RgbShaper8&, simd::RgbShaper8Scalar, const std::uint8_t*,
                      std::size_t, std::uint8_t*, std::size_t, std::size_t, std::size_t);
  const std::pair<Level, Kernel> kernels[] = {{Level::Base, simd::rgb_shaper8_sse2},
                                              {Level::Sse41, simd::rgb_shaper8_sse41},
                                              {Level::Avx2, simd::rgb_shaper8_avx2}};
  std::mt19937 rng(59);
  // The values in tables of 256, every entry of a table met by its own grey pixel and by random
  // pixels; strides 3 and 4 are stored whole, 5 byte by byte.
  for (std::size_t from = 0; from < std::max({values[0].size(), values[1].size(), values[2].size()}); from += 256) {
    std::array<std::array<float, 256>, 3> curves{};
    for (std::size_t c = 0; c < 3; ++c) {
      for (std::size_t i = 0; i < 256; ++i) curves[c][i] = values[c][(from + i) % values[c].size()];
    }
    const RgbLanes8 lanes = rgb_lanes8({curves[0].data(), curves[1].data(), curves[2].data()}, matrix, offsets, codes);
    const auto& ot = *baked.output_tables;
    simd::RgbShaper8 k{{curves[0].data(), curves[1].data(), curves[2].data()},
                       matrix,
                       offsets,
                       {ot[0].data(), ot[1].data(), ot[2].data()},
                       {baked.output_steps[0].data(), baked.output_steps[1].data(), baked.output_steps[2].data()},
                       {codes[0].first.data(), codes[1].first.data(), codes[2].first.data()},
                       {codes[0].below.data(), codes[1].below.data(), codes[2].below.data()},
                       {lanes.products[0][0].data(), lanes.products[1][0].data(), lanes.products[2][0].data()},
                       lanes.offsets.data(),
                       lanes.floor_bits.data(),
                       lanes.floor_range.data(),
                       {lanes.ranges[0].data(), lanes.ranges[1].data(), lanes.ranges[2].data()}};
    for (std::size_t stride : {3, 4, 5}) {
      const std::size_t extra = stride - 3, pixels = 256 + 1031;
      std::vector<std::uint8_t> src(pixels * stride);
      for (auto& v : src) v = static_cast<std::uint8_t>(rng());
      for (std::size_t i = 0; i < 256; ++i) std::fill_n(src.begin() + i * stride, 3, static_cast<std::uint8_t>(i));
      std::vector<std::uint8_t> want(src.size(), 0xA5);
      shaper8_definition(k, src.data(), stride, want.data(), stride, extra, pixels);
      for (const auto& [level, kernel] : kernels) {
        if (static_cast<int>(level) > static_cast<int>(simd::best_level())) continue;
        std::vector<std::uint8_t> got(src.size(), 0xA5);
        const std::size_t done = kernel(k, shaper8_definition, src.data(), stride, got.data(), stride, extra, pixels);
        ASSERT_EQ(done, pixels / 4 * 4) << "level " << int(level);
        shaper8_definition(k, src.data() + done * stride, stride, got.data() + done * stride,
                           stride, extra, pixels - done);
        ASSERT_EQ(got, want) << "level " << int(level) << ", values from " << from << ", stride " << stride;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SimdLevels, ShaperKernels, ::testing::Bool());

TEST(SimdLevels, SixteenBitLoopMatchesOnePixelAtATime) {
  // The 16-bit loop runs matrix/TRC pairs four pixels to a vector; every transform must give the
  // codes of its one-pixel evaluation.
  std::mt19937 rng(9);
  for (const Named& n : transforms()) {
    const Transform& t = n.transform;
    const std::size_t in = t.in_channels(), out = t.out_channels();
    std::vector<std::uint16_t> src(4099 * in);
    for (auto& v : src) v = static_cast<std::uint16_t>(rng());
    for (std::uint16_t v : {0, 1, 255, 256, 32768, 65534, 65535}) src.insert(src.end(), in, v);
    const std::size_t pixels = src.size() / in;
    std::vector<std::uint16_t> got(pixels * out), want(pixels * out);
    t.run_u16(src, in, got, out, 0);
    for (std::size_t p = 0; p < pixels; ++p) {
      std::array<float, 16> x{}, r{};
      for (std::size_t i = 0; i < in; ++i) x[i] = static_cast<float>(src[p * in + i]) / 65535.0f;
      t.eval_fast(x, r);
      for (std::size_t c = 0; c < out; ++c) {
        const float v = r[c] > 0.0f ? (r[c] < 1.0f ? r[c] : 1.0f) : 0.0f;  // NaN gives 0
        want[p * out + c] = static_cast<std::uint16_t>(std::min(65535.0f, std::trunc(v * 65535.0f + 0.5f)));
      }
    }
    ASSERT_EQ(got, want) << n.name;
  }
}

// Empty when `got` and `want` hold the same bits, else where and how they first part.
std::string first_difference(const std::vector<float>& got, const std::vector<float>& want,
                             const std::vector<float>& src, std::size_t src_stride, std::size_t dst_stride) {
  if (got.size() != want.size()) return "sizes differ";
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::memcmp(&got[i], &want[i], sizeof(float)) == 0) continue;
    const std::size_t p = i / dst_stride;
    std::string in;
    for (std::size_t c = 0; c < src_stride && p * src_stride + c < src.size(); ++c) {
      in += std::to_string(src[p * src_stride + c]) + " ";
    }
    return "pixel " + std::to_string(p) + " sample " + std::to_string(i % dst_stride) + " from [ " + in +
           "]: got " + std::to_string(got[i]) + ", want " + std::to_string(want[i]);
  }
  return {};
}

TEST(SimdLevels, BlockedExactPipelineMatchesPixelByPixelEvaluation) {
  // The pixel-by-pixel stage list calls the C library for every power and cube root; the blocked
  // one brackets, replicates and vectorises them at each level and must give the same bits.
  LevelGuard guard;
  for (const Named& n : transforms()) {
    const Transform& t = n.transform;
    if (!t.options().exact_float) continue;
    const std::size_t in = t.in_channels(), out = t.out_channels();
    const std::size_t ss = in + 1, ds = out + 1, pixels = 1000 + 37;  // blocks and a partial one
    const std::vector<float> src = float_noise(pixels * ss, 17);
    // The reference: the stage list on one pixel at a time, the extra sample copied.
    std::vector<float> want(pixels * ds, -7.0f);
    for (std::size_t p = 0; p < pixels; ++p) {
      t.pipeline().eval(std::span(src).subspan(p * ss, ss), std::span(want).subspan(p * ds, ds));
      want[p * ds + out] = src[p * ss + in];
    }
    // In place, pixel strides equal, as `apply` runs.
    const std::size_t stride = std::max(in, out) + 1;
    const std::vector<float> original = float_noise(pixels * stride, 23);
    std::vector<float> expected = original;
    for (std::size_t p = 0; p < pixels; ++p) {
      std::array<float, 16> r{};
      t.pipeline().eval(std::span(original).subspan(p * stride, stride), r);
      std::copy_n(r.begin(), out, expected.begin() + std::ptrdiff_t(p * stride));
    }
    for (Level l : levels()) {
      simd::force_level(l);
      std::vector<float> got(pixels * ds, -7.0f);
      t.run_f32(src, ss, got, ds, 1);
      ASSERT_EQ(first_difference(got, want, src, ss, ds), "") << n.name << " at level " << int(l);
      std::vector<float> buffer = original;
      t.apply(buffer, stride);
      ASSERT_EQ(first_difference(buffer, expected, original, stride, stride), "")
          << n.name << " in place at level " << int(l);
    }
  }
}

TEST(SimdLevels, ThreeInputGridsMatchOnePixelEvaluation) {
  // Grid stages alone, blocked against one pixel at a time: inputs on grid points and halfway
  // between them make fractions tie (the comparisons that pick the tetrahedron), specials and
  // noise the rest; grids of uneven sizes and three, four and five outputs.
  LevelGuard guard;
  struct Shape {
    std::vector<std::size_t> points;
    std::size_t outputs;
  };
  const Shape shapes[] = {{{2, 2, 2}, 4}, {{17, 17, 17}, 3}, {{3, 5, 9}, 4}, {{33, 2, 7}, 5}};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(-0.5f, 1.5f);
  for (const Shape& shape : shapes) {
    std::size_t size = shape.outputs;
    for (std::size_t n : shape.points) size *= n;
    std::vector<float> data(size);
    for (float& x : data) x = value(rng);
    const pipeline::Pipeline p{
        {pipeline::Stage(pipeline::Stage::Clut{clut::Clut(shape.points, shape.outputs, data)})},
        3,
        shape.outputs};
    const std::size_t pixels = 1000 + 37;
    std::vector<float> src = float_noise(pixels * 3, 29);
    for (std::size_t i = 0; i < src.size(); ++i) {
      const float last = static_cast<float>(shape.points[i % 3] - 1);
      const auto k = static_cast<float>(rng() % shape.points[i % 3]);
      switch (rng() % 4) {
        case 0: src[i] = k / last; break;
        case 1: src[i] = (k + 0.5f) / last; break;
        default: break;
      }
    }
    std::vector<float> want(pixels * shape.outputs);
    for (std::size_t q = 0; q < pixels; ++q) {
      p.eval(std::span(src).subspan(q * 3, 3),
             std::span(want).subspan(q * shape.outputs, shape.outputs));
    }
    for (Level l : levels()) {
      simd::force_level(l);
      std::vector<float> got(want.size(), -7.0f);
      p.eval_many(src.data(), 3, got.data(), shape.outputs, pixels);
      ASSERT_EQ(first_difference(got, want, src, 3, shape.outputs), "")
          << shape.outputs << " outputs, level " << int(l);
    }
  }
}

TEST(SimdLevels, MatrixStagesMatchOnePixelEvaluation) {
  // Matrix stages alone, blocked against one pixel at a time, in shapes other than the profiles'
  // 3 x 3: more rows than columns, fewer, one row; with offsets. Some pixels cancel their first
  // two products in the first row, which keeps the offset only when it is added first.
  LevelGuard guard;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coefficient(-2.0, 2.0);
  const std::pair<std::size_t, std::size_t> shapes[] = {{3, 3}, {4, 3}, {3, 4}, {1, 3}, {5, 2}};
  for (const auto& [rows, cols] : shapes) {
    pipeline::Stage::Matrix m{std::vector<double>(rows * cols), std::vector<double>(rows), rows,
                              cols};
    for (double& c : m.coefficients) c = coefficient(rng);
    for (double& o : m.offsets) o = coefficient(rng) / 8.0;
    m.coefficients[0] = m.coefficients[1] = 1.0;
    const pipeline::Pipeline p{{pipeline::Stage(m)}, cols, rows};
    const std::size_t pixels = 1000 + 37;
    std::vector<float> src = float_noise(pixels * cols, 31);
    for (std::size_t q = 0; q < pixels; q += 5) {
      src[q * cols] = 0x1p60f;
      src[q * cols + 1] = -0x1p60f;
    }
    std::vector<float> want(pixels * rows);
    for (std::size_t q = 0; q < pixels; ++q) {
      p.eval(std::span(src).subspan(q * cols, cols), std::span(want).subspan(q * rows, rows));
    }
    for (Level l : levels()) {
      simd::force_level(l);
      std::vector<float> got(want.size(), -7.0f);
      p.eval_many(src.data(), cols, got.data(), rows, pixels);
      ASSERT_EQ(first_difference(got, want, src, cols, rows), "")
          << rows << " x " << cols << ", level " << int(l);
    }
  }
}

TEST(SimdLevels, OverlappingFloatBuffersKeepThePixelOrder) {
  // RGB to CMYK in place with the destination stride larger than the source's: each pixel's
  // output lands on inputs of the next pixels, so the pixel-by-pixel order decides the result.
  const Transform t = *Transform::with_options(builtin::profile(Builtin::Srgb),
                                               builtin::profile(Builtin::CoatedCmyk), kFixedOptions);
  std::vector<float> buffer = float_noise(4 * 300, 3);
  std::vector<float> expected = buffer;
  for (std::size_t p = 0; p < 200; ++p) {
    std::array<float, 16> px{}, r{};
    std::copy_n(expected.begin() + std::ptrdiff_t(p * 3), 3, px.begin());
    t.pipeline().eval(px, r);
    std::copy_n(r.begin(), 4, expected.begin() + std::ptrdiff_t(p * 4));
  }
  t.run_f32(std::span<const float>(buffer.data(), 600), 3, std::span<float>(buffer.data(), 800), 4, 0);
  EXPECT_EQ(first_difference(buffer, expected, buffer, 4, 4), "");
}

}  // namespace
}  // namespace corvanthel_cms::transform
