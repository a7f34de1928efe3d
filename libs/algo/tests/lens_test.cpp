// Lens correction: the generic profile table, the lens map's manual, generic and measured
// terms, the automatic scale, and the remapping of surfaces in each colour mode and edge mode.
#include "corvanthel_algo/lens.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "corvanthel_base/sample_coding.hpp"
#include "lens/lens_block.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lens_test {
namespace {

namespace lens = corvanthel_algo::lens;
namespace lensdb = corvanthel_algo::lensdb;
using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_raster::ColorMode;
using corvanthel_raster::PixelFormat;
using corvanthel_raster::SampleType;
using corvanthel_raster::Surface;

TEST(LensGenericProfile, TableRowsNamesAndLogInterpolation) {
  struct Case {
    double focal;
    const char* name;
    double k1, k2, vk1, vk2;
  };
  const double t = std::log(24.4 / 24.0) / std::log(35.0 / 24.0);
  const Case cases[] = {
      {50, "Generic Lens (50 mm equivalent)", 0, 0, -0.22, 0.04},
      {10, "Generic Lens (10 mm equivalent)", -0.16, 0.04, -0.6, 0.15},
      {12, "Generic Lens (12 mm equivalent)", -0.16, 0.04, -0.6, 0.15},
      {16, "Generic Lens (16 mm equivalent)", -0.11, 0.025, -0.5, 0.12},
      {85, "Generic Lens (85 mm equivalent)", 0.012, 0, -0.16, 0.02},
      {300, "Generic Lens (300 mm equivalent)", 0.02, 0, -0.1, 0.01},
      {24.4, "Generic Lens (24 mm equivalent)", -0.06 + t * 0.035, 0.012 - t * 0.008,
       -0.38 + t * 0.1, 0.08 - t * 0.03},
  };
  for (const Case& c : cases) {
    const lens::LensProfile p = lens::generic_profile(c.focal);
    EXPECT_EQ(p.name, c.name);
    EXPECT_FALSE(p.measured);
    EXPECT_NEAR(p.generic[0], c.k1, 1e-12) << c.focal;
    EXPECT_NEAR(p.generic[1], c.k2, 1e-12) << c.focal;
    EXPECT_NEAR(p.generic[4], c.vk1, 1e-12) << c.focal;
    EXPECT_NEAR(p.generic[5], c.vk2, 1e-12) << c.focal;
    for (std::size_t i : {2u, 3u, 6u, 7u, 8u}) EXPECT_EQ(p.generic[i], 0.0);
  }
}

constexpr Rect kFrame{0, 0, 600, 400};  // radius 360.555…, centre (300, 200)

TEST(LensMapTerms, ManualSettings) {
  // Defaults map every point to itself with gain 1.
  const lens::LensMap identity(lens::LensCorrection{}, kFrame);
  for (const Point p : {Point{0.5, 0.5}, Point{300, 200}, Point{599.5, 10.25}}) {
    const auto s = identity.sample(p.x, p.y);
    ASSERT_TRUE(s);
    for (const Point q : {s->base, s->red, s->green, s->blue}) {
      EXPECT_NEAR(q.x, p.x, 1e-9);
      EXPECT_NEAR(q.y, p.y, 1e-9);
    }
    EXPECT_DOUBLE_EQ(s->gain, 1.0);
  }
  const double radius = std::hypot(600.0, 400.0) / 2.0;
  // distortion ±100: k1 −0.25 / +0.25 on a normalised point of radius 0.5.
  for (const double d : {100.0, -100.0}) {
    lens::LensCorrection c;
    c.distortion = d;
    const auto g = lens::LensMap(c, kFrame).geometry(300 + 0.5 * radius, 200);
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->x, 0.5 * (1 - d / 400 * 0.25), 1e-12);
  }
  // vertical 100: w = 1 + 0.5·yr, no point at yr ≤ −1.9.
  {
    lens::LensCorrection c;
    c.vertical = 100;
    const lens::LensMap m(c, kFrame);
    EXPECT_FALSE(m.sample(300, 200 - 1.91 * radius));
    EXPECT_TRUE(m.sample(300, 200 - 1.89 * radius));
  }
  // scale 200: corners sample halfway to the centre.
  {
    lens::LensCorrection c;
    c.scale = 200;
    const auto s = lens::LensMap(c, kFrame).sample(0, 0);
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->base.x, 150, 1e-9);
    EXPECT_NEAR(s->base.y, 100, 1e-9);
  }
  // vignette −100 at midpoint 50: corners × 2^−1.5, nothing within √ℓ ≤ 0.45.
  {
    lens::LensCorrection c;
    c.vignette_amount = -100;
    const lens::LensMap m(c, kFrame);
    EXPECT_NEAR(m.sample(0, 0)->gain, std::exp2(-1.5), 1e-9);
    EXPECT_DOUBLE_EQ(m.sample(300 + 0.45 * radius, 200)->gain, 1.0);
  }
  // correct_ca off drops the profile's red and blue terms but keeps the sliders.
  {
    lens::LensCorrection c;
    c.profile = lens::LensProfile{"p", std::nullopt, {0, 0, 0, 0, 0, 0, 0, 0.01, -0.01}};
    c.red_cyan = 100;
    c.correct_ca = false;
    const auto s = lens::LensMap(c, kFrame).sample(300 + radius * 0.5, 200);
    EXPECT_NEAR(s->red.x - 300, radius * 0.5 * (1 - 0.004), 1e-9);
    EXPECT_NEAR(s->blue.x - 300, radius * 0.5, 1e-9);
  }
}

TEST(LensMapTerms, GenericAndMeasuredVignettingBounds) {
  // A generic denominator below 0.05 counts as 0.05.
  lens::LensCorrection g;
  g.profile = lens::LensProfile{"g", std::nullopt, {0, 0, 0, 0, -2.0, 0, 0, 0, 0}};
  EXPECT_NEAR(lens::LensMap(g, kFrame).sample(0, 0)->gain, 1 / 0.05, 1e-9);
  // A measured factor G ≤ 0.25 multiplies by 4; above, by 1/G. At a corner ρ² = 1 for equal
  // crop factors.
  lensdb::Calibration cal;
  cal.lens = "m";
  for (const auto& [k1, want] : {std::pair{-0.8, 4.0}, std::pair{-0.5, 2.0}}) {
    cal.vignetting = std::array{k1, 0.0, 0.0};
    lens::LensCorrection m;
    m.profile = lens::LensProfile{"m", cal, {}};
    EXPECT_NEAR(lens::LensMap(m, kFrame).sample(0, 0)->gain, want, 1e-9) << k1;
    m.correct_vignette = false;
    EXPECT_DOUBLE_EQ(lens::LensMap(m, kFrame).sample(0, 0)->gain, 1.0);
  }
}

TEST(LensAutoScale, KeepsCoveringScalesAndGrowsForBarrelCorrection) {
  lens::LensCorrection c;
  EXPECT_EQ(lens::auto_scale(c, kFrame), 100.0);
  c.distortion = -100;  // k1 +0.25: the corners reach outside the photo
  const double s = lens::auto_scale(c, kFrame);
  EXPECT_GT(s, 100.0);
  EXPECT_LT(s, 500.0);
  c.scale = s;
  const lens::LensMap m(c, kFrame);
  for (const Point p : {Point{0, 0}, Point{600, 400}, Point{300, 0}, Point{0, 200}}) {
    const auto q = m.sample(p.x, p.y);
    ASSERT_TRUE(q);
    EXPECT_GE(q->base.x, -0.5);
    EXPECT_LE(q->base.x, 600.5);
    EXPECT_GE(q->base.y, -0.5);
    EXPECT_LE(q->base.y, 400.5);
  }
  // Just below the answer some border point falls outside.
  c.scale = s * 0.99;
  EXPECT_GT(lens::auto_scale(c, kFrame), c.scale);
  // A scale that is not positive cannot grow; the search still ends.
  c.scale = 0.0;
  (void)lens::auto_scale(c, kFrame);
}

// A surface of `format` over `rect` whose sample i of pixel (x, y) is `f(x, y, i)`.
template <class F>
Surface filled(const PixelFormat& format, const Rect& rect, F f) {
  Surface s(format);
  std::vector<float> v;
  const std::size_t n = format.samples_per_pixel();
  for (std::int32_t y = rect.y0; y < rect.y1; ++y)
    for (std::int32_t x = rect.x0; x < rect.x1; ++x)
      for (std::size_t i = 0; i < n; ++i) v.push_back(f(x, y, i));
  s.write_region(rect, v);
  return s;
}

// A mapping that samples every channel at `offset` from the pixel centre with `gain`.
lens::LensMapping shifted(double dx, double dy, double gain = 1.0) {
  return [=](double x, double y) {
    const Point p{x + dx, y + dy};
    return std::optional<lens::LensSample>(lens::LensSample{p, p, p, p, gain});
  };
}

TEST(LensRemap, IdentityReproducesIntegerSourcesExactly) {
  const Rect r{3, 2, 300, 140};  // more than one block across
  for (const SampleType t : {SampleType::U8, SampleType::U16}) {
    const PixelFormat f{ColorMode::Rgb, t, false};
    const Surface src = filled(f, r, [](int x, int y, std::size_t i) {
      return float((x * 7 + y * 13 + int(i) * 29) % 256) / 255.0f;
    });
    const Surface out = lens::remap(src, r, r, lens::EdgeExtension{}, shifted(0, 0));
    EXPECT_EQ(out.format(), f);
    EXPECT_EQ(out.to_interleaved(r), src.to_interleaved(r));
    lens::LensCorrection c;
    c.edge = lens::EdgeExtension{};
    EXPECT_EQ(lens::correct(src, r, c).to_interleaved(r), src.to_interleaved(r));
  }
}

// An output rectangle that covers its tiles in part leaves the rest of them empty, also when the
// tiles take the memory of a correction that has just died.
TEST(LensRemap, PixelsOutsideTheOutputAreEmpty) {
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, false};
  const Rect whole{0, 0, 512, 512};
  const Surface src = filled(f, whole, [](int x, int y, std::size_t i) {
    return float((x * 7 + y * 13 + int(i) * 29) % 255 + 1) / 255.0f;
  });
  lens::LensCorrection c;
  c.edge = lens::EdgeExtension{};
  c.distortion = 20;
  for (int round = 0; round < 3; ++round) (void)lens::correct(src, whole, c);
  const Rect r{37, 21, 300, 290};
  const Surface out = lens::correct(src, r, c);
  ASSERT_EQ(out.tile_bounds(), whole);
  const std::vector<std::uint8_t> bytes = out.to_interleaved(whole);
  std::size_t stray = 0, inside = 0;
  for (std::int32_t y = whole.y0; y < whole.y1; ++y)
    for (std::int32_t x = whole.x0; x < whole.x1; ++x)
      for (std::size_t i = 0; i < 3; ++i) {
        const std::uint8_t b = bytes[(std::size_t(y) * 512 + std::size_t(x)) * 3 + i];
        if (r.contains(x, y))
          inside += b != 0;
        else
          stray += b != 0;
      }
  EXPECT_EQ(stray, 0u);
  EXPECT_GT(inside, 0u);
}

// 8-bit RGB runs of every length up to a few vector steps decode into planes as the surface
// decodes its samples, with each vector decoder the processor runs, reading nothing past the run.
TEST(LensRemap, EightBitRunsDecodeAsTheSurface) {
  constexpr std::size_t kLongest = 53;
  const struct {
    const char* name;
    bool runs;
    lens::detail::DecodeU8Rgb decode;
  } decoders[] = {{"AVX2", lens::detail::lens_has_avx2(), lens::detail::decode_u8_rgb_avx2},
                  {"AVX-512", lens::detail::lens_has_avx512(), lens::detail::decode_u8_rgb_avx512}};
  std::vector<std::uint8_t> bytes(kLongest * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t((i * 2654435761u) >> 11);
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, false};
  const Rect row{0, 0, std::int32_t(kLongest), 1};
  const std::vector<float> want = Surface::from_interleaved(f, row, bytes).read_region(row);
  for (const auto& d : decoders) {
    if (!d.runs) continue;
    for (std::size_t n = 0; n <= kLongest; ++n) {
      // The run's bytes alone, at the end of their own allocation, so that a read past them
      // shows under the address sanitizer; one spare value after each plane.
      std::vector<std::uint8_t> run(bytes.begin(), bytes.begin() + std::ptrdiff_t(3 * n));
      std::vector<float> planes(3 * (n + 1), -1.0f);
      d.decode(run.data(), n, planes.data(), planes.data() + n + 1, planes.data() + 2 * (n + 1));
      for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t p = 0; p < n; ++p)
          ASSERT_EQ(planes[c * (n + 1) + p], want[p * 3 + c])
              << d.name << " length " << n << " channel " << c << " at " << p;
        EXPECT_EQ(planes[c * (n + 1) + n], -1.0f) << d.name << " length " << n;
      }
    }
    // Every code in every channel, as the remap's own check of a decoder does.
    std::vector<float> table(256);
    for (std::size_t i = 0; i < 256; ++i) table[i] = corvanthel_base::decode_u8(std::uint8_t(i));
    EXPECT_TRUE(lens::detail::decodes_as_u8_rgb(d.decode, table.data())) << d.name;
  }
}

TEST(LensRemap, EdgeModesCoverageAndFill) {
  const Rect r{0, 0, 8, 8};
  const PixelFormat rgb{ColorMode::Rgb, SampleType::F32, false};
  const Surface src = filled(rgb, r, [](int, int, std::size_t) { return 0.5f; });
  // Transparency adds alpha; 0.25 px outside gives 0.25, 0.5 px or more outside 0.
  const Surface t = lens::remap(src, r, r, lens::Transparency{}, shifted(-0.75, 0));
  ASSERT_TRUE(t.format().alpha);
  std::vector<float> px(4);
  t.read_pixel(0, 3, px);
  EXPECT_NEAR(px[3], 0.25f, 1e-6);
  EXPECT_NEAR(px[0], 0.5f, 1e-6);
  const Surface gone = lens::remap(src, r, r, lens::Transparency{}, shifted(-1.0, 0));
  gone.read_pixel(0, 3, px);
  EXPECT_EQ(px[3], 0.0f);
  // Colour white without alpha: a pixel half outside is half photo, half white.
  const Surface w = lens::remap(src, r, r, lens::Color{{1, 1, 1, 1}}, shifted(-0.5, 0));
  std::vector<float> p3(3);
  w.read_pixel(0, 3, p3);
  EXPECT_NEAR(p3[0], 0.75f, 1e-6);
  // Edge extension repeats the border far outside; absent samples are zero.
  const auto far_left = [](double x, double y) {
    const Point p{x < 1 ? x - 50 : x, y};
    return std::optional<lens::LensSample>(lens::LensSample{p, p, p, p, 1.0});
  };
  const Surface e = lens::remap(src, r, r, lens::EdgeExtension{}, far_left);
  e.read_pixel(0, 3, p3);
  EXPECT_NEAR(p3[0], 0.5f, 1e-6);
  const Surface none = lens::remap(src, r, r, lens::Transparency{},
                                   [](double, double) { return std::optional<lens::LensSample>(); });
  EXPECT_TRUE(none.tiles().empty());
}

TEST(LensRemap, GainByColourModeAndSampleType) {
  const Rect r{0, 0, 4, 4};
  struct Case {
    PixelFormat format;
    std::vector<float> value, want;
  };
  const Case cases[] = {
      // Lab: lightness only.
      {{ColorMode::Lab, SampleType::F32, false}, {0.6f, 0.3f, 0.7f}, {0.3f, 0.3f, 0.7f}},
      // Cmyk: the ink complement, more ink.
      {{ColorMode::Cmyk, SampleType::F32, false}, {0.2f, 0.4f, 0.0f, 1.0f}, {0.6f, 0.7f, 0.5f, 1.0f}},
      // Grayscale U16 at gain 0.5.
      {{ColorMode::Grayscale, SampleType::U16, false}, {0.5f}, {0.25f}},
  };
  for (const Case& c : cases) {
    const Surface src = filled(c.format, r, [&](int, int, std::size_t i) { return c.value[i]; });
    const Surface out = lens::remap(src, r, r, lens::EdgeExtension{}, shifted(0, 0, 0.5));
    std::vector<float> px(c.want.size());
    out.read_pixel(2, 2, px);
    for (std::size_t i = 0; i < px.size(); ++i) EXPECT_NEAR(px[i], c.want[i], 1e-4) << int(c.format.mode);
  }
  // F32 keeps values above 1, U8 clamps.
  for (const auto& [t, want] : {std::pair{SampleType::F32, 1.6f}, std::pair{SampleType::U8, 1.0f}}) {
    const PixelFormat f{ColorMode::Rgb, t, false};
    const Surface src = filled(f, r, [](int, int, std::size_t) { return 0.8f; });
    std::vector<float> px(3);
    lens::remap(src, r, r, lens::EdgeExtension{}, shifted(0, 0, 2.0)).read_pixel(1, 1, px);
    EXPECT_NEAR(px[0], want, 1e-6);
  }
  // Per-channel points apply to Rgb only: red samples one pixel to the right.
  const PixelFormat rgb{ColorMode::Rgb, SampleType::F32, false};
  const PixelFormat gray{ColorMode::Grayscale, SampleType::F32, false};
  const auto split = [](double x, double y) {
    return std::optional<lens::LensSample>(
        lens::LensSample{{x, y}, {x + 1, y}, {x, y}, {x, y}, 1.0});
  };
  for (const PixelFormat& f : {rgb, gray}) {
    const Surface src = filled(f, r, [](int x, int, std::size_t) { return float(x) / 4; });
    std::vector<float> px(f.samples_per_pixel());
    lens::remap(src, r, r, lens::EdgeExtension{}, split).read_pixel(1, 1, px);
    EXPECT_NEAR(px[0], f.mode == ColorMode::Rgb ? 0.5f : 0.25f, 1e-6);
  }
}

TEST(LensRemap, TransparentNeighboursDoNotBleed) {
  const Rect r{0, 0, 8, 8};
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  // Left half transparent red, right half opaque blue.
  const Surface src = filled(f, r, [](int x, int, std::size_t i) {
    if (x < 4) return i == 0 ? 1.0f : 0.0f;
    return i == 2 || i == 3 ? 1.0f : 0.0f;
  });
  const Surface out = lens::remap(src, r, r, lens::EdgeExtension{}, shifted(-0.4, 0));
  std::vector<float> px(4);
  out.read_pixel(4, 4, px);
  EXPECT_GT(px[3], 0.0f);
  EXPECT_LT(px[3], 1.0f);
  EXPECT_NEAR(px[0], 0.0f, 1e-6);  // no red from the transparent side
  EXPECT_NEAR(px[2], 1.0f, 1e-5);
}

// Corrections that reach every branch of the map: the measured models with colour fringes and
// vignetting, strong generic and manual distortion with the manual vignette, a generic gain that
// reaches its bound, tangential terms with perspective, rotation and scale, and a perspective
// that sends part of the frame behind the view (no sample there).
struct MapCase {
  std::string name;
  lens::LensCorrection correction;
};
std::vector<MapCase> map_cases() {
  const auto measured = [](lensdb::DistortionModel model, std::array<double, 3> k) {
    lensdb::Calibration cal;
    cal.lens = "m";
    cal.distortion = std::pair{model, k};
    cal.tca = std::array{std::array{0.0002, -0.0004, 1.0006}, std::array{-0.0001, 0.0003, 0.9995}};
    cal.vignetting = std::array{-0.45, 0.12, -0.02};
    cal.calibration_crop_factor = 1.5;
    cal.image_crop_factor = 1.0;
    lens::LensCorrection c;
    c.profile = lens::LensProfile{"m", cal, {}};
    return c;
  };
  lens::LensCorrection strong;
  strong.profile = lens::generic_profile(12);
  strong.distortion = -60;
  strong.vignette_amount = 70;
  strong.vignette_midpoint = 20;
  strong.red_cyan = 40;
  strong.blue_yellow = -35;
  strong.green_magenta = 10;
  lens::LensCorrection bounded;  // a generic denominator that reaches 0.05 inside the frame
  bounded.profile = lens::LensProfile{"g", std::nullopt, {0.1, 0, 0, 0, -1.5, 0, 0, 0, 0}};
  lens::LensCorrection tilted;
  tilted.profile = lens::LensProfile{"t", std::nullopt, {-0.05, 0.01, 0.002, -0.003, 0, 0, 0, 0, 0}};
  tilted.vertical = 60;
  tilted.horizontal = -30;
  tilted.angle = 7;
  tilted.scale = 80;
  tilted.distortion = 25;
  // Chromatic aberration that only scales red and blue, alone and under manual distortion.
  lens::LensCorrection scaled = measured(lensdb::DistortionModel::Poly5, {-0.03, 0.005, 0});
  scaled.profile->measured->tca =
      std::array{std::array{0.0, 0.0, 1.0003}, std::array{-0.0, 0.0, 0.9997}};
  lens::LensCorrection scaled_manual = scaled;
  scaled_manual.distortion = 30;
  lens::LensCorrection behind = measured(lensdb::DistortionModel::Poly5, {-0.03, 0.005, 0});
  behind.vertical = 100;
  behind.scale = 25;
  std::vector<MapCase> cases = {
      {"poly5", measured(lensdb::DistortionModel::Poly5, {-0.03, 0.005, 0})},
      {"poly3", measured(lensdb::DistortionModel::Poly3, {0.02, 0, 0})},
      {"ptlens", measured(lensdb::DistortionModel::PtLens, {0.01, -0.04, 0.02})},
      {"strong generic and manual", strong},
      {"gain bound", bounded},
      {"tangential, perspective, angle and scale", tilted},
      {"behind the view", behind},
      {"scaled red and blue", scaled},
      {"scaled red and blue, manual distortion", scaled_manual},
  };
  // Poly5 over a calibration radius so large that the points near the centre lie within
  // ρ ≤ 1e-9 of it: with small terms their factor there is 1, with a large one it is not, and
  // they keep their place either way.
  for (const double a : {-0.03, 4.0e6}) {
    lens::LensCorrection c = measured(lensdb::DistortionModel::Poly5, {a, 0.005, 0});
    c.profile->measured->image_crop_factor = 1e7;
    cases.push_back({a > 1.0 ? "poly5, far radius, large term" : "poly5, far radius", c});
  }
  // A measured profile alone, part by part: each distortion model or none, the chromatic
  // aberration absent, only scaling or full, the vignetting absent or present.
  const std::pair<const char*,
                  std::optional<std::pair<lensdb::DistortionModel, std::array<double, 3>>>>
      models[] = {
          {"poly3", std::pair{lensdb::DistortionModel::Poly3, std::array{0.02, 0.0, 0.0}}},
          {"poly5", std::pair{lensdb::DistortionModel::Poly5, std::array{-0.03, 0.005, 0.0}}},
          {"ptlens", std::pair{lensdb::DistortionModel::PtLens, std::array{0.01, -0.04, 0.02}}},
          {"no distortion", std::nullopt}};
  using Tca = std::array<std::array<double, 3>, 2>;
  const std::pair<const char*, std::optional<Tca>> tcas[] = {
      {"no tca", std::nullopt},
      {"scaling tca", Tca{{{0.0, 0.0, 1.0003}, {0.0, 0.0, 0.9997}}}},
      {"full tca", Tca{{{0.0002, -0.0004, 1.0006}, {-0.0001, 0.0003, 0.9995}}}}};
  for (const auto& [model_name, model] : models)
    for (const auto& [tca_name, tca] : tcas)
      for (const bool vignetting : {false, true}) {
        lens::LensCorrection c = measured(lensdb::DistortionModel::Poly5, {});
        c.profile->measured->distortion = model;
        c.profile->measured->tca = tca;
        if (!vignetting) c.profile->measured->vignetting.reset();
        cases.push_back({std::string("alone: ") + model_name + ", " + tca_name +
                             (vignetting ? ", vignetting" : ""),
                         c});
      }
  return cases;
}

// Each block evaluator of the remap (four and eight pixels at a time) gives `LensMap::sample`'s
// own samples, bit for bit, and the box of the points in use: whole blocks, blocks whose width is
// not a multiple of the vector's, and blocks at the frame's corners.
TEST(LensMapBlocks, AreTheMapsOwnSamplesBitForBit) {
  constexpr Rect frame{0, 0, 6000, 4000};
  using B = lens::detail::BlockSamples;
  const Rect blocks[] = {{0, 0, 64, 64},     {5936, 3936, 6000, 4000}, {2990, 1995, 3003, 2002},
                         {4000, 0, 4061, 3}, {100, 200, 105, 203},     {7, 9, 19, 10}};
  const struct {
    const char* name;
    bool runs;
    void (*evaluate)(const lens::detail::LensTerms&, const Rect&, bool, B&);
  } evaluators[] = {{"AVX2", lens::detail::lens_has_avx2(), lens::detail::map_block_avx2},
                    {"AVX-512", lens::detail::lens_has_avx512(), lens::detail::map_block_avx512}};
  bool ran = false;
  for (const auto& e : evaluators) {
    if (!e.runs) continue;
    ran = true;
    SCOPED_TRACE(e.name);
    for (const auto& c : map_cases()) {
      const lens::LensMap map(c.correction, frame);
      std::size_t absent = 0;
      for (const Rect& r : blocks)
        for (const bool without_base : {false, true}) {
          B got;
          e.evaluate(map.terms(), r, without_base, got);
          bool any = false;
          double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
          const auto w = static_cast<std::size_t>(r.width());
          for (std::int32_t y = r.y0; y < r.y1; ++y)
            for (std::int32_t x = r.x0; x < r.x1; ++x) {
              const std::size_t p = std::size_t(y - r.y0) * w + std::size_t(x - r.x0);
              const auto want = map.sample(x + 0.5, y + 0.5);
              ASSERT_EQ(got.has[p] != 0, want.has_value()) << c.name << " at " << x << "," << y;
              if (!want) {
                ++absent;
                continue;
              }
              const Point pts[4] = {want->base, want->red, want->green, want->blue};
              // Without the base point, its arrays are not written.
              for (std::size_t k = without_base ? 1 : 0; k < 4; ++k) {
                ASSERT_EQ(got.at(B::Coord(2 * k))[p], pts[k].x)
                    << c.name << " point " << k << " at " << x << "," << y;
                ASSERT_EQ(got.at(B::Coord(2 * k + 1))[p], pts[k].y)
                    << c.name << " point " << k << " at " << x << "," << y;
                any = true;
                lx = std::min(lx, pts[k].x), hx = std::max(hx, pts[k].x);
                ly = std::min(ly, pts[k].y), hy = std::max(hy, pts[k].y);
              }
              ASSERT_EQ(got.at(B::kGain)[p], want->gain) << c.name << " at " << x << "," << y;
            }
          ASSERT_EQ(got.any, any) << c.name;
          if (any) {
            EXPECT_EQ(got.lx, lx) << c.name;
            EXPECT_EQ(got.ly, ly) << c.name;
            EXPECT_EQ(got.hx, hx) << c.name;
            EXPECT_EQ(got.hy, hy) << c.name;
          }
        }
      EXPECT_EQ(absent > 0, c.name == "behind the view") << c.name;
    }
  }
  if (!ran) GTEST_SKIP() << "no AVX2 on this processor";
}

// The bicubic value of plane `c` of `src` (F32, no alpha) at (x, y), by the definition in double
// precision: the point clamped into the source less half a pixel, 4 × 4 Catmull-Rom taps clamped
// into the source.
double bicubic_oracle(const Surface& src, const Rect& r, std::size_t c, double x, double y) {
  const double xc = std::clamp(x - 0.5, double(r.x0), double(r.x1) - 1.0);
  const double yc = std::clamp(y - 0.5, double(r.y0), double(r.y1) - 1.0);
  const double ix = std::floor(xc), iy = std::floor(yc);
  const auto w = [](double t, int k) {
    switch (k) {
      case -1: return -0.5 * t * t * t + t * t - 0.5 * t;
      case 0: return 1.5 * t * t * t - 2.5 * t * t + 1.0;
      case 1: return -1.5 * t * t * t + 2.0 * t * t + 0.5 * t;
      default: return 0.5 * t * t * t - 0.5 * t * t;
    }
  };
  std::vector<float> px(src.format().samples_per_pixel());
  double sum = 0.0;
  for (int j = -1; j <= 2; ++j)
    for (int i = -1; i <= 2; ++i) {
      const auto sx = static_cast<std::int32_t>(std::clamp(ix + i, double(r.x0), double(r.x1) - 1.0));
      const auto sy = static_cast<std::int32_t>(std::clamp(iy + j, double(r.y0), double(r.y1) - 1.0));
      src.read_pixel(sx, sy, px);
      sum += w(xc - ix, i) * w(yc - iy, j) * px[c];
    }
  return sum;
}

// RGB resampled with each channel at its own point agrees with the double-precision definition,
// for points well inside the photo (the vector loop where the processor has one) and for points
// whose taps reach over its border or lie far outside it (the general loop), in blocks that the
// output rectangle cuts short; 8-bit sources within one code of it. The last source spans four
// tiles, one of them absent: its pixels are the surface's default pixel.
TEST(LensRemap, RgbBicubicAgreesWithTheDefinition) {
  struct Source {
    SampleType type;
    Rect rect;  // blocks of two widths and heights, cut by the rectangle
    bool sparse;
  };
  const Source sources[] = {{SampleType::F32, {5, 3, 205, 150}, false},
                            {SampleType::U8, {5, 3, 205, 150}, false},
                            {SampleType::U8, {200, 230, 400, 380}, true}};
  for (const auto& [t, r, sparse] : sources) {
    // Offsets that grow toward the right and bottom, different per channel; the rightmost
    // columns sample 20 px outside.
    const auto mapping = [edge = r.x1 - 10](double x, double y) {
      const double ex = x > edge ? 20.0 : 0.0;
      const Point base{x + 0.37 + ex, y - 0.21};
      return std::optional<lens::LensSample>(
          lens::LensSample{base,
                           {x + 0.013 * x - 1.1 + ex, y + 0.007 * y - 0.4},
                           {x - 0.29 + ex, y + 0.61},
                           {x - 0.011 * x + 0.8 + ex, y - 0.009 * y + 1.3},
                           0.9});
    };
    const PixelFormat f{ColorMode::Rgb, t, false};
    Surface src = filled(f, r, [](int x, int y, std::size_t i) {
      return float(((x * 37 + y * 91 + int(i) * 53) * 2654435761u >> 7) % 1000) / 999.0f;
    });
    if (sparse) {
      const float fill[] = {0.8f, 0.3f, 0.55f};
      Surface with_absent = Surface::with_default(f, fill);
      for (const auto& [coord, tile] : src.tiles()) with_absent.set_tile(coord, tile);
      with_absent.remove_tile({1, 0});
      src = std::move(with_absent);
    }
    const Surface out = lens::remap(src, r, r, lens::EdgeExtension{}, mapping);
    double worst = 0.0;
    std::vector<float> px(3);
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        const auto s = *mapping(x + 0.5, y + 0.5);
        out.read_pixel(x, y, px);
        const Point at[3] = {s.red, s.green, s.blue};
        for (std::size_t c = 0; c < 3; ++c) {
          double want = 0.9 * bicubic_oracle(src, r, c, at[c].x, at[c].y);
          if (t == SampleType::U8) want = std::round(std::clamp(want, 0.0, 1.0) * 255.0) / 255.0;
          worst = std::max(worst, std::abs(px[c] - want));
        }
      }
    EXPECT_LT(worst, t == SampleType::F32 ? 1e-5 : 1.0 / 255 + 1e-6)
        << int(t) << (sparse ? " sparse" : "");
  }
}

// The AVX-512 loop of plain RGB bicubic values gives the AVX2 loop's values bit for bit, and
// marks and leaves alone the same pixels: blocks whose width is not a multiple of either vector's,
// points whose taps reach over the region's edges or are not numbers, pixels without a sample,
// clamped and unclamped values, outputs of three and four values a pixel.
TEST(LensRemap, RgbLoopsOfBothWidthsAgreeBitForBit) {
  if (!lens::detail::lens_has_avx512()) GTEST_SKIP() << "no AVX-512 on this processor";
  using B = lens::detail::BlockSamples;
  struct Case {
    std::size_t block_width, block_height;
    bool clamp01;
    std::size_t stride;
    // Points that step along the rows as a lens map's do (their taps share rows, and now and
    // then a row's points cross into the next tap row), rather than scattered; in blocks 31
    // pixels wide they step about one column a pixel.
    bool smooth;
  };
  const Case cases[] = {
      {64, 64, true, 3, false}, {61, 7, true, 3, false},  {16, 3, false, 3, false},
      {13, 5, true, 4, false},  {5, 2, false, 3, false},  {1, 9, true, 3, false},
      {64, 24, true, 3, true},  {35, 22, false, 4, true}, {20, 6, true, 3, true},
      {16, 5, true, 3, true},   {31, 12, true, 3, true},  {31, 5, false, 4, true}};
  constexpr std::size_t kWidth = 37, kHeight = 29;
  constexpr double kX0 = -3.0, kY0 = 11.0;
  std::vector<float> planes(kWidth * kHeight * 3);
  for (std::size_t i = 0; i < planes.size(); ++i)
    planes[i] = float((i * 2654435761u >> 9) % 2001) / 1000.0f - 0.5f;
  // Pixels in all, and those the loops did.
  std::size_t total = 0, inside = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.block_width << " x " << c.block_height);
    const std::size_t n = c.block_width * c.block_height;
    B samples;
    samples.resize(n);
    std::uint32_t h = 12345;
    const auto next = [&h] { return (h = h * 1664525u + 1013904223u) >> 8; };
    for (std::size_t p = 0; p < n; ++p) {
      samples.has[p] = next() % 7 != 0;
      for (std::size_t k = B::kRedX; c.smooth && k <= B::kBlueY; k += 2) {
        // Across the region's width and down its height, slightly sloped, each row's last
        // points' taps reaching the region's last column; the channels apart.
        const double i = double(p % c.block_width), j = double(p / c.block_width);
        const double step = std::min(1.5, (double(kWidth) - 6.0) / double(c.block_width));
        const double from_end = double(c.block_width) - 1.0 - i;
        samples.at(B::Coord(k))[p] = kX0 + double(kWidth) - 1.6 - 0.05 * double(k) -
                                     from_end * step * (1.0 + 0.002 * double(k));
        samples.at(B::Coord(k + 1))[p] = kY0 + 2.3 + j * 0.93 + i * 0.031 + 0.2 * double(k);
      }
      for (std::size_t k = B::kRedX; !c.smooth && k <= B::kBlueY; k += 2) {
        // Mostly well inside the region, some near its edges or beyond them.
        const bool wide = next() % 10 == 0;
        const double span_x = wide ? kWidth + 6.0 : kWidth - 4.0,
                     span_y = wide ? kHeight + 6.0 : kHeight - 4.0;
        const double from = wide ? -3.0 : 2.0;
        samples.at(B::Coord(k))[p] = kX0 + from + double(next() % 100000) / 100000.0 * span_x;
        samples.at(B::Coord(k + 1))[p] = kY0 + from + double(next() % 100000) / 100000.0 * span_y;
      }
      if (p % 23 == 5) samples.at(B::kGreenX)[p] = NAN;
      samples.at(B::kGain)[p] = 0.5 + double(next() % 1000) / 1000.0;
    }
    const std::size_t row = c.block_width * c.stride;
    std::vector<float> out[2];
    std::vector<std::uint8_t> done[2];
    void (*const loops[2])(const lens::detail::RgbInside&) = {lens::detail::rgb_inside_avx2,
                                                              lens::detail::rgb_inside_avx512};
    for (int k = 0; k < 2; ++k) {
      out[k].assign(n * c.stride, -7.0f);
      done[k].assign(n, 0);
      loops[k]({&samples, c.block_width, planes.data(), kWidth * kHeight, kWidth, kHeight, kX0, kY0,
                c.clamp01, out[k].data(), c.stride, row, done[k].data()});
    }
    EXPECT_EQ(done[0], done[1]);
    total += n;
    for (std::size_t p = 0; p < n; ++p) inside += done[0][p];
    for (std::size_t i = 0; i < out[0].size(); ++i)
      ASSERT_EQ(std::memcmp(&out[0][i], &out[1][i], sizeof(float)), 0)
          << "value " << i << ": " << out[0][i] << " and " << out[1][i];
  }
  EXPECT_GT(inside, total / 3);
  EXPECT_LT(inside, total);
}

// The AVX-512 loop reads nothing past the region's last value, which here is the last one before
// memory that may not be read: sixteen pixels of a row whose taps lie on the region's last rows,
// at every first column from which all sixteen are inside, so that the last row ends within the
// two vectors read for a tap row or holds them both. Their values are the AVX2 loop's.
TEST(LensRemap, RgbLoopReadsNothingPastTheRegion) {
  if (!lens::detail::lens_has_avx512()) GTEST_SKIP() << "no AVX-512 on this processor";
  using B = lens::detail::BlockSamples;
  constexpr std::size_t kWidth = 41, kHeight = 5, kValues = kWidth * kHeight * 3;
  constexpr double kX0 = 7.0, kY0 = -4.0;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t bytes = (kValues * sizeof(float) + page - 1) / page * page;
  void* const memory =
      mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(memory) + bytes, page, PROT_NONE), 0);
  float* const planes = reinterpret_cast<float*>(static_cast<char*>(memory) + bytes) - kValues;
  for (std::size_t i = 0; i < kValues; ++i)
    planes[i] = float((i * 2654435761u >> 9) % 2001) / 1000.0f - 0.5f;
  for (std::size_t left = 1; left + 15 + 2 < kWidth; ++left) {
    SCOPED_TRACE(testing::Message() << "first column " << left);
    B samples;
    samples.resize(16);
    for (std::size_t p = 0; p < 16; ++p) {
      samples.has[p] = 1;
      samples.at(B::kGain)[p] = 0.75;
      for (std::size_t k = B::kRedX; k <= B::kBlueY; k += 2) {
        // Taps from column left − 1 on, one column a pixel, from the third last row down.
        samples.at(B::Coord(k))[p] = kX0 + 0.5 + double(left + p) + 0.1 * double(k);
        samples.at(B::Coord(k + 1))[p] = kY0 + 0.5 + double(kHeight - 3) + 0.05 * double(k);
      }
    }
    std::vector<float> out[2];
    std::vector<std::uint8_t> done[2];
    void (*const loops[2])(const lens::detail::RgbInside&) = {lens::detail::rgb_inside_avx2,
                                                              lens::detail::rgb_inside_avx512};
    for (int k = 0; k < 2; ++k) {
      out[k].assign(16 * 3, -7.0f);
      done[k].assign(16, 0);
      loops[k]({&samples, 16, planes, kWidth * kHeight, kWidth, kHeight, kX0, kY0, false,
                out[k].data(), 3, 16 * 3, done[k].data()});
    }
    EXPECT_EQ(done[1], std::vector<std::uint8_t>(16, 1));
    EXPECT_EQ(done[0], done[1]);
    EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)), 0);
  }
  munmap(memory, bytes + page);
}

// The AVX-512 loop's codes are the surface's encoding of the values it gives without them, for
// values on and beside half-code ties, at 0 and 1 and clamped from beyond; pixels it leaves to
// values (a group with a pixel that has no sample) and to the general loop (taps over the
// region's edge) are as without codes.
TEST(LensRemap, RgbLoopCodesAreTheEncodedValues) {
  if (!lens::detail::lens_has_avx512()) GTEST_SKIP() << "no AVX-512 on this processor";
  using B = lens::detail::BlockSamples;
  constexpr std::size_t kWidth = 80, kHeight = 14, kBlockWidth = 64, kRows = 8;
  constexpr double kX0 = 4.0, kY0 = -2.0;
  std::vector<float> planes(kWidth * kHeight * 3);
  for (std::size_t i = 0; i < planes.size(); ++i) {
    const std::size_t k = i % 256;
    if (k == 0 || k == 255) {
      planes[i] = float(k / 255);
      continue;
    }
    // (k + ½) / 255 and its neighbours, now and then out of range.
    float v = float((double(k) + 0.5) / 255.0);
    if (i % 3 == 1) v = std::nextafter(v, 2.0f);
    if (i % 3 == 2) v = std::nextafter(v, -1.0f);
    if (i % 97 == 0) v = i % 2 ? 1.3f : -0.4f;
    planes[i] = v;
  }
  B samples;
  samples.resize(kBlockWidth * kRows);
  for (std::size_t p = 0; p < samples.count; ++p) {
    const double i = double(p % kBlockWidth), j = double(p / kBlockWidth);
    samples.has[p] = p != 3 * kBlockWidth + 40;
    samples.at(B::kGain)[p] = 1.0;
    for (std::size_t k = B::kRedX; k <= B::kBlueY; k += 2) {
      // Rows 0 to 3 at pixel centres, so the values are the planes' own; the rest between them,
      // each row's last points' taps over the region's right edge.
      const double c = double(k - B::kRedX) / 2.0;
      const double x = j < 4 ? i + 2.0 + c : 1.3 + i * 1.1 + 0.1 * c;
      samples.at(B::Coord(k))[p] = kX0 + 0.5 + x;
      samples.at(B::Coord(k + 1))[p] = kY0 + 0.5 + 2.0 + j + (j < 4 ? 0.0 : 0.37 + 0.05 * c);
    }
  }
  const std::size_t n = samples.count, row = kBlockWidth * 3, code_row = row + 5;
  std::vector<float> values(n * 3, -7.0f), with_codes(n * 3, -7.0f);
  std::vector<std::uint8_t> done(n, 0), coded(n, 0), codes(code_row * kRows, 0);
  const lens::detail::RgbInside job{
      &samples,      kBlockWidth, planes.data(), kWidth * kHeight, kWidth, kHeight, kX0, kY0, true,
      values.data(), 3,           row,           done.data()};
  lens::detail::rgb_inside_avx512(job);
  lens::detail::RgbInside job_codes = job;
  job_codes.out = with_codes.data();
  job_codes.done = coded.data();
  job_codes.codes = codes.data();
  job_codes.code_row = code_row;
  lens::detail::rgb_inside_avx512(job_codes);
  std::size_t as_codes = 0, as_values = 0;
  for (std::size_t p = 0; p < n; ++p) {
    SCOPED_TRACE(testing::Message() << "pixel " << p);
    ASSERT_EQ(coded[p] != 0, done[p] != 0);
    for (std::size_t c = 0; c < 3 && coded[p] == 2; ++c) {
      const std::uint8_t code = codes[(p / kBlockWidth) * code_row + (p % kBlockWidth) * 3 + c];
      ASSERT_EQ(int(code), int(corvanthel_base::encode_u8(values[p * 3 + c])))
          << "channel " << c << " value " << values[p * 3 + c];
    }
    for (std::size_t c = 0; c < 3 && coded[p] == 1; ++c)
      ASSERT_EQ(std::memcmp(&values[p * 3 + c], &with_codes[p * 3 + c], sizeof(float)), 0);
    as_codes += coded[p] == 2;
    as_values += coded[p] == 1;
  }
  EXPECT_GT(as_codes, n / 2);
  EXPECT_GT(as_values, 0u);
  EXPECT_LT(as_codes + as_values, n);
}

// An 8-bit photo corrected with edge extension, whose blocks the vector loop stores as codes,
// whole or in part, is byte for byte the photo corrected with a fill colour that no pixel shows
// (every base point lies inside), whose values go through the surface's encoding.
TEST(LensRemap, EightBitCodesAreThoseOfTheValues) {
  constexpr Rect r{3, 0, 300, 140};  // tiles, blocks and vectors cut by the rectangle
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, false};
  const Surface src = filled(f, r, [](int x, int y, std::size_t i) {
    return float((x * 7 + y * 13 + int(i) * 29) % 256) / 255.0f;
  });
  // Red reaches over the right and bottom edges, blue over the left; green scales down a little.
  const auto mapping = [&](double x, double y) {
    const Point base{std::clamp(x, r.x0 + 0.5, r.x1 - 0.5), std::clamp(y, r.y0 + 0.5, r.y1 - 0.5)};
    return std::optional<lens::LensSample>(lens::LensSample{base,
                                                            {x * 1.01 + 0.3, y * 1.02 + 0.2},
                                                            {x * 0.999 + 0.1, y - 0.3},
                                                            {x - 2.6, y + 0.45},
                                                            0.97});
  };
  const Surface extended = lens::remap(src, r, r, lens::EdgeExtension{}, mapping);
  const Surface filled_in = lens::remap(src, r, r, lens::Color{{0.9f, 0.1f, 0.5f, 1.0f}}, mapping);
  EXPECT_EQ(extended.to_interleaved(r), filled_in.to_interleaved(r));
}

// `correct` is `remap` through the exact map, byte for byte, in each edge mode.
TEST(LensRemap, CorrectIsTheRemapThroughTheMap) {
  constexpr Rect r{0, 0, 150, 100};  // blocks of two widths and heights
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, false};
  const Surface src = filled(f, r, [](int x, int y, std::size_t i) {
    return float((x * 7 + y * 13 + int(i) * 29) % 256) / 255.0f;
  });
  const lens::Edge edges[] = {lens::Color{{0.2f, 0.4f, 0.6f, 1.0f}}, lens::Transparency{}, lens::EdgeExtension{}};
  for (const auto& [name, correction] : map_cases())
    for (const lens::Edge& edge : edges) {
      lens::LensCorrection c = correction;
      c.edge = edge;
      const lens::LensMap map(c, r);
      const Surface exact = lens::remap(src, r, r, c.edge, [&](double x, double y) { return map.sample(x, y); });
      const Surface got = lens::correct(src, r, c);
      ASSERT_EQ(got.format(), exact.format()) << name;
      EXPECT_EQ(got.to_interleaved(r), exact.to_interleaved(r)) << name << " edge " << edge.index();
    }
}

}  // namespace
}  // namespace lens_test
