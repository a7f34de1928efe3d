// Transform construction: intents, black points, compensation, the fused cores and the white fix.
#include "corvanthel_cms/transform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "corvanthel_cms/builtin.hpp"
#include "transform/core.hpp"

namespace corvanthel_cms::transform {
namespace {

const Baked& baked_of(const Transform& t) { return TransformAccess::baked(t); }

using builtin::Builtin;
using pipeline::Pipeline;
using pipeline::Stage;
using profile::Profile;

const Profile& bi(Builtin b) { return builtin::profile(b); }

Transform make(Builtin s, Builtin d, Intent intent, bool bpc) {
  auto t = Transform::with_options(bi(s), bi(d), Options{intent, bpc, true});
  EXPECT_TRUE(t.has_value()) << (t ? "" : to_string(t.error()));
  return std::move(*t);
}

std::size_t count_matrices(const std::vector<Stage>& stages) {
  std::size_t n = 0;
  for (const Stage& s : stages) n += s.is<Stage::Matrix>();
  return n;
}

TEST(Intent, ParseReadsLooseSpellings) {
  const std::pair<std::string_view, std::optional<Intent>> cases[] = {
      {"Relative Colorimetric", Intent::RelativeColorimetric},
      {"relative-colorimetric", Intent::RelativeColorimetric},
      {"RELATIVE", Intent::RelativeColorimetric},
      {"colorimetric", Intent::RelativeColorimetric},
      {"Absolute_Colorimetric", Intent::AbsoluteColorimetric},
      {"perceptual", Intent::Perceptual},
      {" Saturation ", Intent::Saturation},
      {"0", Intent::Perceptual},
      {"3", Intent::AbsoluteColorimetric},
      {"4", std::nullopt},
      {"12", std::nullopt},
      {"rel", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_intent(text), expected) << text;
}

TEST(DeviceWhite, ByColourSpace) {
  using CS = profile::ColorSpace;
  // Lab in the version 4 encoding: L = 100, a = b = 0.
  EXPECT_EQ(device_white(CS::Lab{}), (std::vector<float>{1.0f, 128.0f / 255.0f, 128.0f / 255.0f}));
  EXPECT_EQ(device_white(CS::Rgb{}), (std::vector<float>{1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(device_white(CS::Gray{}), (std::vector<float>{1.0f}));
  EXPECT_EQ(device_white(CS::Cmyk{}), (std::vector<float>(4, 0.0f)));
  EXPECT_EQ(device_white(CS::Cmy{}), (std::vector<float>(3, 0.0f)));
  EXPECT_EQ(device_white(CS::Xyz{}), std::nullopt);
  EXPECT_EQ(device_white(CS::Color{5}), std::nullopt);
}

TEST(BlackPoint, ByProfileKindAndIntent) {
  EXPECT_EQ(*black_point(bi(Builtin::Srgb), Intent::RelativeColorimetric), 0.0);
  EXPECT_EQ(*black_point(bi(Builtin::LabD50), Intent::Perceptual), 0.0);
  // A version 4 LUT profile under perceptual or saturation: the reference medium black.
  EXPECT_EQ(*black_point(bi(Builtin::CoatedCmyk), Intent::Perceptual), 0.0034731);
  EXPECT_EQ(*black_point(bi(Builtin::CoatedCmyk), Intent::Saturation), 0.0034731);
  const double relative = *black_point(bi(Builtin::CoatedCmyk), Intent::RelativeColorimetric);
  EXPECT_GT(relative, 0.003);
  EXPECT_LT(relative, 0.05);

  // Without B2A tables the device black is (0, 0, 0, 1): the black solid, not the rich black.
  Profile no_b2a = bi(Builtin::CoatedCmyk).clone();
  no_b2a.b2a = {};
  const double solid = *black_point(no_b2a, Intent::RelativeColorimetric);
  const auto& model = synth::CmykModel::coated({0.14, 0.14, 0.14, 0.17});
  const double y = model.lab(0, 0, 0, 1)[0];  // L of the black solid
  const double f = (y + 16.0) / 116.0;
  EXPECT_NEAR(solid, f * f * f, 2e-3);
  EXPECT_GT(solid, relative);

  // A profile whose black is brighter than half of white is clamped to 0.5.
  Profile bright = builtin::rgb("bright", {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06},
                                {0.9504559270516716, 1.0, 1.0890577507598784},
                                curve::Curve::parametric(1, {1.0, 0.2, 0.8, 0, 0, 0, 0}));
  EXPECT_EQ(*black_point(bright, Intent::RelativeColorimetric), 0.5);
}

TEST(LinkStages, RefusesLinksAndAbstractNonLab) {
  Profile link = bi(Builtin::Srgb).clone();
  link.class_ = profile::ProfileClass::DeviceLink{};
  auto r = link_stages(link, bi(Builtin::Srgb), Intent::Perceptual, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()),
            "unsupported ICC feature: DeviceLink profiles cannot be used as a source or destination");
  auto r2 = link_stages(bi(Builtin::Srgb), link, Intent::Perceptual, false);
  ASSERT_FALSE(r2);

  Profile abstract = bi(Builtin::LabD50).clone();
  abstract.class_ = profile::ProfileClass::Abstract{};
  EXPECT_TRUE(link_stages(abstract, bi(Builtin::Srgb), Intent::Perceptual, false));
  EXPECT_TRUE(link_stages(bi(Builtin::Srgb), abstract, Intent::Perceptual, false));
}

TEST(LinkStages, JointMatrixOnlyWhenNeeded) {
  const Profile& srgb = bi(Builtin::Srgb);
  const Profile& p3 = bi(Builtin::DisplayP3);
  // Plain link: two matrices (source colorants, destination inverse colorants).
  EXPECT_EQ(count_matrices(*link_stages(srgb, p3, Intent::RelativeColorimetric, false)), 2u);
  // Equal whites: absolute adds no matrix, and compensation is ignored with it.
  EXPECT_EQ(count_matrices(*link_stages(srgb, p3, Intent::AbsoluteColorimetric, true)), 2u);
  // Equal black points (both 0): compensation adds no matrix.
  EXPECT_EQ(count_matrices(*link_stages(srgb, p3, Intent::RelativeColorimetric, true)), 2u);
  // Different media whites under absolute: a diagonal scaling.
  Profile warm = srgb.clone();
  warm.white_point = {0.95, 1.0, 0.78};
  auto stages = *link_stages(warm, p3, Intent::AbsoluteColorimetric, false);
  ASSERT_EQ(count_matrices(stages), 3u);
  const auto& m = *stages[2].get_if<Stage::Matrix>();
  EXPECT_DOUBLE_EQ(m.coefficients[0], 0.95 / 0.964202880859375);
  EXPECT_DOUBLE_EQ(m.coefficients[8], 0.78 / 0.8249053955078125);
  // Version 2 display profiles count as D50 white, whatever their media white says.
  warm.version_major = 2;
  Profile old_p3 = p3.clone();
  old_p3.version_major = 2;
  EXPECT_EQ(count_matrices(*link_stages(warm, old_p3, Intent::AbsoluteColorimetric, false)), 2u);
  // Different black points under compensation: the scaling keeps white and moves black.
  auto bpc = *link_stages(srgb, bi(Builtin::CoatedCmyk), Intent::RelativeColorimetric, true);
  const Stage::Matrix* joint = nullptr;
  for (const Stage& s : bpc) {
    if (const auto* mm = s.get_if<Stage::Matrix>(); mm && mm->offsets[1] != 0.0) joint = mm;
  }
  ASSERT_NE(joint, nullptr);
  const double yd = *black_point(bi(Builtin::CoatedCmyk), Intent::RelativeColorimetric);
  EXPECT_NEAR(joint->coefficients[4] * 1.0 + joint->offsets[1], 1.0, 1e-12);
  EXPECT_NEAR(joint->offsets[1], yd, 1e-12);
}

TEST(Transform, MatrixShaperPairGivesShaperWithOutputTables) {
  const Transform t = make(Builtin::Srgb, Builtin::DisplayP3, Intent::Perceptual, false);
  const auto* s = std::get_if<Core::Shaper>(&baked_of(t).core.value);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->tables8.size(), 3u);
  EXPECT_EQ(s->tables[0].size(), 4097u);
  ASSERT_TRUE(s->matrix);
  ASSERT_TRUE(baked_of(t).output_tables);
  EXPECT_EQ(baked_of(t).output_tables->size(), 3u);
  EXPECT_EQ((*baked_of(t).output_tables)[0].size(), 4096u);
  EXPECT_TRUE(baked_of(t).grid_index8.empty());
  EXPECT_TRUE(t.options().exact_float);
  EXPECT_EQ(t.options().intent, Intent::Perceptual);
}

struct CoreCase {
  Builtin source, destination;
  std::size_t inputs, points;
};

TEST(Transform, GridCoresByInputCount) {
  const CoreCase cases[] = {
      {Builtin::Srgb, Builtin::CoatedCmyk, 3, 33},
      {Builtin::CoatedCmyk, Builtin::Srgb, 4, 17},
      {Builtin::SGray, Builtin::CoatedCmyk, 1, 4096},
      {Builtin::LabD50, Builtin::CoatedCmyk, 3, 33},
  };
  for (const auto& c : cases) {
    const Transform t = make(c.source, c.destination, Intent::RelativeColorimetric, false);
    const auto* core = std::get_if<Core::Clut>(&baked_of(t).core.value);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->clut.grid(), std::vector<std::size_t>(c.inputs, c.points));
    EXPECT_EQ(baked_of(t).grid_index8.size(), c.inputs >= 2 ? c.inputs : 0u);
  }
  // More than four inputs: no fast core.
  Pipeline five{{Stage::Clut{clut::Clut({2, 2, 2, 2, 2}, 1, std::vector<float>(32, 0.5f))}}, 5, 1};
  EXPECT_TRUE(std::holds_alternative<Core::None>(
      baked_of(Transform::from_pipeline(five, Options{})).core.value));
}

TEST(Transform, WhiteFixPutsDeviceWhiteOnDeviceWhite) {
  for (Intent intent : {Intent::Perceptual, Intent::RelativeColorimetric, Intent::Saturation}) {
    for (bool bpc : {false, true}) {
      const Transform t = make(Builtin::Srgb, Builtin::CoatedCmyk, intent, bpc);
      const auto& g = std::get<Core::Clut>(baked_of(t).core.value).clut;
      const std::size_t node = 32 * g.strides()[0] + 32 * g.strides()[1] + 32 * g.strides()[2];
      for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(g.data()[node + k], 0.0f) << name(intent);
      std::array<std::uint8_t, 3> white{255, 255, 255};
      std::array<std::uint8_t, 4> out{9, 9, 9, 9};
      t.run_u8(white, 3, out, 4, 0);
      EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    }
  }
  // CMYK white (node 0) to RGB white.
  const Transform back = make(Builtin::CoatedCmyk, Builtin::Srgb, Intent::RelativeColorimetric, true);
  const auto& gb = std::get<Core::Clut>(baked_of(back).core.value).clut;
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(gb.data()[k], 1.0f);

  // Absolute colorimetric keeps the paper colour: no fix.
  const Transform abs = make(Builtin::Srgb, Builtin::CoatedCmyk, Intent::AbsoluteColorimetric, false);
  const auto& ga = std::get<Core::Clut>(baked_of(abs).core.value).clut;
  const std::size_t w = 32 * ga.strides()[0] + 32 * ga.strides()[1] + 32 * ga.strides()[2];
  float ink = 0.0f;
  for (std::size_t k = 0; k < 4; ++k) ink += ga.data()[w + k];
  EXPECT_GT(ink, 0.01f);
}

// CMYK paper white lands exactly on Lab (100, 0, 0) in every path, with and without compensation.
TEST(Transform, PaperWhiteToLabIsNeutral) {
  for (bool bpc : {false, true}) {
    const Transform t = make(Builtin::CoatedCmyk, Builtin::LabD50, Intent::RelativeColorimetric, bpc);
    const std::array<float, 4> paper{0, 0, 0, 0};
    std::array<float, 3> v{};
    t.eval_fast(paper, v);
    // Decoded by the version 4 Lab encoding: L = 100 v0, a = 255 v1 - 128, b = 255 v2 - 128.
    EXPECT_EQ(100.0f * v[0], 100.0f);
    EXPECT_EQ(255.0f * v[1] - 128.0f, 0.0f);
    EXPECT_EQ(255.0f * v[2] - 128.0f, 0.0f);
    // 16 bits: a = b = 0 is 0x8080 in that encoding; 8 bits: 128.
    const std::array<std::uint16_t, 4> paper16{0, 0, 0, 0};
    std::array<std::uint16_t, 3> w{};
    t.run_u16(paper16, 4, w, 3, 0);
    EXPECT_EQ(w, (std::array<std::uint16_t, 3>{65535, 0x8080, 0x8080}));
    const std::array<std::uint8_t, 4> paper8{0, 0, 0, 0};
    std::array<std::uint8_t, 3> b{};
    t.run_u8(paper8, 4, b, 3, 0);
    EXPECT_EQ(b, (std::array<std::uint8_t, 3>{255, 128, 128}));
  }
}

// Every intent with and without compensation: the fused core agrees with the exact pipeline.
TEST(Transform, FusedCoresMatchPipelinesForEveryIntent) {
  const std::pair<Builtin, Builtin> pairs[] = {
      {Builtin::Srgb, Builtin::DisplayP3},   {Builtin::Srgb, Builtin::Rec2020},
      {Builtin::ProPhotoCompat, Builtin::Srgb}, {Builtin::Srgb, Builtin::CoatedCmyk},
      {Builtin::CoatedCmyk, Builtin::Srgb},  {Builtin::GrayGamma22, Builtin::Srgb},
      {Builtin::Srgb, Builtin::LabD50},      {Builtin::LabD50, Builtin::ClayRgbCompat},
  };
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (const auto& [s, d] : pairs) {
    for (int i = 0; i < 4; ++i) {
      for (bool bpc : {false, true}) {
        const Intent intent = static_cast<Intent>(i);
        const Transform t = make(s, d, intent, bpc);
        const bool grid = std::holds_alternative<Core::Clut>(baked_of(t).core.value);
        const bool none = std::holds_alternative<Core::None>(baked_of(t).core.value);
        // Shaper tables are close to exact everywhere; grids are exact on their nodes (up to the
        // output tables) and interpolate a function with gamut-clipping creases between them.
        const std::size_t points =
            grid ? std::get<Core::Clut>(baked_of(t).core.value).clut.grid()[0] : 0;
        const float tolerance = grid ? 0.15f : 2e-4f;
        double total = 0.0;
        for (int n = 0; n < 200; ++n) {
          std::array<float, 16> in{};
          const bool on_node = grid && n % 2 == 0;
          for (std::size_t c = 0; c < t.in_channels(); ++c) {
            in[c] = u(rng);
            // Away from the top node, which the white fix may change.
            if (on_node) in[c] = std::floor(in[c] * float(points - 2)) / float(points - 1);
          }
          std::array<float, 16> exact{}, fast{};
          t.pipeline().eval(in, exact);
          t.eval_fast(in, fast);
          for (std::size_t c = 0; c < t.out_channels(); ++c) {
            const float expected =
                baked_of(t).output_tables && !none ? std::clamp(exact[c], 0.0f, 1.0f) : exact[c];
            total += std::abs(fast[c] - expected);
            ASSERT_NEAR(fast[c], expected, on_node ? 3e-4f : tolerance)
                << builtin::name_text(s) << " -> " << builtin::name_text(d) << " " << name(intent)
                << " bpc " << bpc << " channel " << c;
          }
        }
        EXPECT_LT(total / (200.0 * t.out_channels()), grid ? 4e-3 : 5e-5) << builtin::name_text(s);
      }
    }
  }
}

TEST(Transform, SrgbLabRoundTrip) {
  const Transform to_lab = make(Builtin::Srgb, Builtin::LabD50, Intent::RelativeColorimetric, false);
  const Transform back = make(Builtin::LabD50, Builtin::Srgb, Intent::RelativeColorimetric, false);
  // Known Lab values of sRGB colours (D50, Bradford adapted).
  struct Case {
    std::array<float, 3> rgb;
    std::array<float, 3> lab;
  };
  const Case cases[] = {
      {{1, 1, 1}, {100, 0, 0}},
      {{0, 0, 0}, {0, 0, 0}},
      {{1, 0, 0}, {54.29f, 80.80f, 69.89f}},
      {{0, 1, 0}, {87.82f, -79.29f, 80.99f}},
      {{0, 0, 1}, {29.57f, 68.30f, -112.03f}},
      {{0.5f, 0.5f, 0.5f}, {53.39f, 0, 0}},
  };
  for (const auto& c : cases) {
    std::array<float, 3> enc{}, rgb{};
    to_lab.run_f32(c.rgb, 3, enc, 3, 0);
    EXPECT_NEAR(enc[0] * 100.0f, c.lab[0], 0.1f);
    EXPECT_NEAR(enc[1] * 255.0f - 128.0f, c.lab[1], 0.3f);
    EXPECT_NEAR(enc[2] * 255.0f - 128.0f, c.lab[2], 0.3f);
    back.run_f32(enc, 3, rgb, 3, 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], c.rgb[k], 2e-3f);
  }
  // 8-bit round trip of a cube of colours through 16-bit Lab.
  std::vector<std::uint8_t> src;
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15) src.insert(src.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});
  std::vector<float> lab(src.size()), rgbf(src.size());
  std::vector<float> srcf(src.size());
  for (std::size_t i = 0; i < src.size(); ++i) srcf[i] = src[i] / 255.0f;
  to_lab.convert_f32(srcf, 3, lab, 3, false);
  back.convert_f32(lab, 3, rgbf, 3, false);
  for (std::size_t i = 0; i < src.size(); ++i) {
    ASSERT_NEAR(rgbf[i] * 255.0f, src[i], 0.5f) << i;
  }
}

TEST(Transform, SoftProofLinksAbsolutelyWhenSimulatingPaper) {
  const Profile& srgb = bi(Builtin::Srgb);
  const Profile& cmyk = bi(Builtin::CoatedCmyk);
  auto plain = Transform::proof(srgb, cmyk, srgb, Intent::RelativeColorimetric, true, false);
  auto paper = Transform::proof(srgb, cmyk, srgb, Intent::RelativeColorimetric, true, true);
  ASSERT_TRUE(plain && paper);
  EXPECT_TRUE(plain->options().bpc);
  EXPECT_TRUE(plain->options().exact_float);
  // White through the proof: paper white is darker and yellower than display white.
  std::array<float, 3> white{1, 1, 1}, a{}, b{};
  plain->pipeline().eval(white, a);
  paper->pipeline().eval(white, b);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], 1.0f, 0.01f);
  for (int k = 0; k < 3; ++k) EXPECT_LT(b[k], 0.97f);
  EXPECT_GT(b[2], b[0]);  // the paper is slightly bluish (b* = -2)
  // The proof pipeline clamps the proof device values: it contains a Clamp stage.
  bool clamp = false;
  for (const Stage& s : paper->pipeline().stages) clamp |= s.is<Stage::Clamp>();
  EXPECT_TRUE(clamp);
}

TEST(Transform, ErrorsOfProfilesAreReturned) {
  Profile empty = bi(Builtin::Srgb).clone();
  empty.rgb_trc.reset();
  auto t = Transform::with_options(empty, bi(Builtin::Srgb), kFixedOptions);
  ASSERT_FALSE(t);
  EXPECT_EQ(to_string(t.error()), "unsupported ICC feature: RGB profile without matrix/TRC or AToB tags");
}

}  // namespace
}  // namespace corvanthel_cms::transform
