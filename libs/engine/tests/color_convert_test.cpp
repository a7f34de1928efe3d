// Colour-mode changes and document conversion, checked pixel by pixel and colour by colour
// against transforms built here directly from the colour-management library.
#include "image/color_convert.hpp"

#include <lcms2.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory_budget.hpp"
#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine::testing {
namespace color_convert_test {
namespace {

namespace cms = corvanthel_cms;
namespace builtin = corvanthel_cms::builtin;
namespace fx = corvanthel_doc::effects;
using cms::Intent;
using cms::profile::Profile;
using cms::transform::Options;
using cms::transform::Transform;
using corvanthel_color::Color;
using corvanthel_doc::AlphaChannel;
using corvanthel_doc::Fill;

constexpr std::uint32_t kW = 300;  // two tile columns
constexpr std::uint32_t kH = 20;

// The transform a conversion must apply, built here on its own.
Transform oracle(const Profile& from, const Profile& to,
                 Intent intent = Intent::RelativeColorimetric, bool bpc = true) {
  auto t = Transform::with_options(from, to, Options{intent, bpc, true});
  EXPECT_TRUE(t.has_value());
  return std::move(*t);
}

// `color` converted by the transform's exact pipeline, clamped, unused components zero.
Color expected_color(const Color& color, ColorMode to, const Transform& t) {
  std::array<float, 16> in{};
  std::array<float, 16> out{};
  for (std::size_t i = 0; i < corvanthel_color::channels(color.mode); ++i) in[i] = color.c[i];
  t.pipeline().eval(in, out);
  Color result{to, {0, 0, 0, 0}, color.alpha};
  for (std::size_t i = 0; i < corvanthel_color::channels(to); ++i)
    result.c[i] = std::clamp(out[i], 0.0f, 1.0f);
  return result;
}

void expect_color_near(const Color& got, const Color& want) {
  EXPECT_EQ(got.mode, want.mode);
  EXPECT_EQ(got.alpha, want.alpha);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got.c[i], want.c[i], 1e-6f) << "component " << i;
}

// Every pixel of `after` over the document must be the transform of the same pixel of `before`,
// one pixel at a time: float samples through the exact pipeline (to the last bits), 8- and 16-bit
// samples through the transform's own single-pixel loop; alpha unchanged.
void expect_surface_converted(const Surface& before, const Surface& after, ColorMode to,
                              const Transform& t) {
  const PixelFormat& from = before.format();
  ASSERT_EQ(after.format(), (PixelFormat{to, from.sample, from.alpha}));
  const std::size_t nin = corvanthel_color::channels(from.mode);
  const std::size_t nout = corvanthel_color::channels(to);
  const std::size_t ss = from.samples_per_pixel();
  const std::size_t ds = after.format().samples_per_pixel();
  const auto check = [&](std::int32_t x, std::int32_t y) {
    const Rect one = Rect::from_size(x, y, 1, 1);
    if (from.sample == SampleType::F32) {
      std::vector<float> in(ss), got(ds), want(16);
      before.read_pixel(x, y, in);
      after.read_pixel(x, y, got);
      t.pipeline().eval(in, want);
      // The batch evaluator gives the one-pixel results bit for bit.
      for (std::size_t c = 0; c < nout; ++c)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[c]), std::bit_cast<std::uint32_t>(want[c]))
            << x << "," << y << " channel " << c << ": " << got[c] << " against " << want[c];
      if (from.alpha) {
        ASSERT_EQ(got[nout], in[nin]) << x << "," << y << " alpha";
      }
    } else if (from.sample == SampleType::U8) {
      const std::vector<std::uint8_t> in = before.to_interleaved(one);
      std::vector<std::uint8_t> want(ds);
      t.run_u8(in, ss, want, ds, from.alpha ? 1 : 0);
      ASSERT_EQ(after.to_interleaved(one), want) << x << "," << y;
    } else {
      const std::vector<std::uint8_t> bytes = before.to_interleaved(one);
      std::vector<std::uint16_t> in(ss), want(ds);
      std::memcpy(in.data(), bytes.data(), bytes.size());
      t.run_u16(in, ss, want, ds, from.alpha ? 1 : 0);
      std::vector<std::uint8_t> want_bytes(ds * 2);
      std::memcpy(want_bytes.data(), want.data(), want_bytes.size());
      ASSERT_EQ(after.to_interleaved(one), want_bytes) << x << "," << y;
    }
  };
  for (std::int32_t y = 0; y < static_cast<std::int32_t>(kH); ++y)
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(kW); ++x) check(x, y);
  // Absent tiles read as the default pixel, converted through the exact pipeline and stored in
  // the surface's sample type.
  const std::vector<float> def = before.default_pixel();
  const std::vector<float> got = after.default_pixel();
  std::vector<float> want(16);
  t.pipeline().eval(def, want);
  const float tolerance = from.sample == SampleType::F32  ? 0.0f
                          : from.sample == SampleType::U8 ? 0.5f / 255 + 1e-6f
                                                          : 0.5f / 65535 + 1e-7f;
  for (std::size_t c = 0; c < nout; ++c) {
    const float w = from.sample == SampleType::F32 ? want[c] : std::clamp(want[c], 0.0f, 1.0f);
    EXPECT_NEAR(got[c], w, tolerance) << "default channel " << c;
  }
  if (from.alpha) {
    EXPECT_EQ(got[nout], def[nin]);
  }
}

// A varied straight-alpha RGB surface over the document: every channel moves across the canvas.
Surface varied_surface(SampleType depth, float shift) {
  Surface s(PixelFormat{ColorMode::Rgb, depth, true});
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      const float v[4] = {static_cast<float>(x) / (kW - 1), static_cast<float>(y) / (kH - 1),
                          std::fmod(static_cast<float>(x * 7 + y * 3) / 17.0f + shift, 1.0f),
                          0.25f + 0.25f * static_cast<float>(x % 4)};
      s.write_pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), v);
    }
  return s;
}

Surface gray_ramp() {
  Surface s(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  for (std::uint32_t x = 0; x < kW; ++x) {
    const float v = static_cast<float>(x % 256) / 255.0f;
    s.fill_rect(Rect::from_size(static_cast<std::int32_t>(x), 0, 1, kH),
                std::span<const float>(&v, 1));
  }
  return s;
}

const Color kOrange{ColorMode::Rgb, {1.0f, 0.5f, 0.1f, 0.0f}, 0.8f};
const Color kTeal{ColorMode::Rgb, {0.0f, 0.6f, 0.55f, 0.0f}, 1.0f};
const Color kInk{ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 1.0f};

// An RGB document holding every kind of surface and stored colour a conversion reaches.
Document rich_document(SampleType depth) {
  Document doc("Doc", kW, kH, ColorMode::Rgb, depth);
  Layer pixels("Pixels", LayerContent::raster(varied_surface(depth, 0.0f)));
  pixels.mask = corvanthel_doc::LayerMask{gray_ramp()};
  fx::Effect overlay{
      fx::Effect::ColorOverlay{{true, corvanthel_color::blend::BlendMode::Normal, 1.0f}, kOrange}};
  fx::Effect::DropShadow shadow{};
  shadow.color = kInk;  // another mode than the document's: stays
  fx::Effect::GradientOverlay gradient{};
  gradient.gradient.stops = {{0.0f, kOrange}, {1.0f, kTeal}};
  pixels.effects.items = {overlay, fx::Effect{shadow}, fx::Effect{gradient}};
  doc.layers.push_back(std::move(pixels));

  std::vector<Layer> children;
  children.emplace_back("Inner", LayerContent::raster(varied_surface(depth, 0.5f)));
  // A gray surface in an RGB document is not in the document's mode: plain format conversion.
  children.emplace_back("Gray inside", LayerContent::raster(gray_ramp()));
  doc.layers.emplace_back("Group", LayerContent::group(std::move(children)));

  Layer fill("Fill", LayerContent{Fill{Fill::Solid{kTeal}}});
  fill.fill_cache =
      corvanthel_doc::FillCache{Fill{Fill::Solid{kTeal}}, varied_surface(depth, 0.25f)};
  doc.layers.push_back(std::move(fill));
  Fill::Gradient stops;
  stops.stops = {{0.0f, kTeal}, {0.5f, kInk}, {1.0f, kOrange}};
  doc.layers.emplace_back("Gradient", LayerContent{Fill{stops}});

  corvanthel_doc::text::TextLayer text{};
  text.text = "Hello";
  text.color = kOrange;
  corvanthel_doc::text::CharStyle style;
  style.color = kTeal;
  text.runs = {{5, style}};
  doc.layers.emplace_back("Text", LayerContent{text});

  corvanthel_doc::vector::ShapeLayer shape{};
  shape.fill = Fill{Fill::Solid{kOrange}};
  shape.stroke = corvanthel_doc::vector::ShapeStroke{};
  shape.stroke->paint = Fill{Fill::Solid{kTeal}};
  doc.layers.emplace_back("Shape", LayerContent{shape});

  doc.layers.emplace_back("Invert", LayerContent{corvanthel_doc::adjust::Adjustment{
                                        corvanthel_doc::adjust::Adjustment::Invert{}}});
  doc.channels.push_back(AlphaChannel{"Alpha 1", gray_ramp(), std::nullopt, Color{}, 0.5f, {}});
  return doc;
}

const Profile& builtin_of(builtin::Builtin b) { return builtin::profile(b); }

struct ModeCase {
  const char* command;
  ColorMode mode;
  builtin::Builtin profile;  // the working space of the mode with the default settings
  SampleType depth;
};

class ModeConversion : public ::testing::TestWithParam<ModeCase> {};

// Every surface of every layer kind is the transform of its old pixels, stored colours in the
// document's mode follow the transform, masks, alpha channels and colours in other modes stay.
TEST_P(ModeConversion, ConvertsEverySurfaceAndColour) {
  const ModeCase c = GetParam();
  Session session;
  session.add_document(rich_document(c.depth), std::nullopt);
  const std::shared_ptr<const Document> before = session.active_doc()->doc;

  const json::Value reply = run(session, c.command, "{}");
  const Profile& target = builtin_of(c.profile);
  EXPECT_EQ(reply, json::Value(json::Object{{"bpc", json::Value(true)},
                                            {"intent", json::Value("relative")},
                                            {"profile", json::Value(target.description)}}));
  const Document& after = *session.active_doc()->doc;
  const Transform t = oracle(builtin_of(builtin::Builtin::Srgb), target);
  EXPECT_EQ(after.mode, c.mode);
  EXPECT_EQ(after.depth, c.depth);
  ASSERT_TRUE(after.icc_profile);
  auto embedded = Profile::parse(*after.icc_profile);
  ASSERT_TRUE(embedded.has_value());
  EXPECT_EQ(embedded->description, target.description);
  EXPECT_EQ(session.active_doc()->history.current_label(), "Mode Change");

  // Surfaces.
  expect_surface_converted(*before->layers[0].content.as_raster(),
                           *after.layers[0].content.as_raster(), c.mode, t);
  const auto& inner_before = before->layers[1].content.as_group()->children;
  const auto& inner_after = after.layers[1].content.as_group()->children;
  expect_surface_converted(*inner_before[0].content.as_raster(),
                           *inner_after[0].content.as_raster(), c.mode, t);
  EXPECT_EQ(*inner_after[1].content.as_raster(),
            inner_before[1].content.as_raster()->convert(PixelFormat{c.mode, c.depth, false}));
  expect_surface_converted(before->layers[2].fill_cache->surface,
                           after.layers[2].fill_cache->surface, c.mode, t);
  EXPECT_EQ(after.layers[0].mask, before->layers[0].mask);  // still a gray mask, untouched
  EXPECT_EQ(after.channels, before->channels);

  // Stored colours.
  const auto& fx_after = after.layers[0].effects.items;
  expect_color_near(std::get<fx::Effect::ColorOverlay>(fx_after[0].kind).color,
                    expected_color(kOrange, c.mode, t));
  EXPECT_EQ(std::get<fx::Effect::DropShadow>(fx_after[1].kind).color, kInk);
  const auto& overlay_stops =
      std::get<fx::Effect::GradientOverlay>(fx_after[2].kind).gradient.stops;
  expect_color_near(overlay_stops[0].second, expected_color(kOrange, c.mode, t));
  expect_color_near(overlay_stops[1].second, expected_color(kTeal, c.mode, t));
  expect_color_near(std::get<Fill::Solid>(std::get<Fill>(after.layers[2].content.kind).kind).color,
                    expected_color(kTeal, c.mode, t));
  const auto& fill_stops =
      std::get<Fill::Gradient>(std::get<Fill>(after.layers[3].content.kind).kind).stops;
  expect_color_near(fill_stops[0].second, expected_color(kTeal, c.mode, t));
  EXPECT_EQ(fill_stops[1].second, kInk);
  expect_color_near(fill_stops[2].second, expected_color(kOrange, c.mode, t));
  const auto& text = std::get<corvanthel_doc::text::TextLayer>(after.layers[4].content.kind);
  expect_color_near(text.color, expected_color(kOrange, c.mode, t));
  expect_color_near(text.runs[0].style.color, expected_color(kTeal, c.mode, t));
  const auto& shape = std::get<corvanthel_doc::vector::ShapeLayer>(after.layers[5].content.kind);
  expect_color_near(std::get<Fill::Solid>(shape.fill->kind).color,
                    expected_color(kOrange, c.mode, t));
  expect_color_near(std::get<Fill::Solid>(shape.stroke->paint.kind).color,
                    expected_color(kTeal, c.mode, t));
  EXPECT_EQ(after.layers[6].content, before->layers[6].content);

  // Undo brings back the very document; redo the converted one.
  const std::shared_ptr<const Document> converted = session.active_doc()->doc;
  ASSERT_TRUE(session.undo());
  EXPECT_EQ(*session.active_doc()->doc, *before);
  ASSERT_TRUE(session.redo());
  EXPECT_EQ(*session.active_doc()->doc, *converted);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ModeConversion,
    ::testing::Values(
        ModeCase{"image.mode.grayscale", ColorMode::Grayscale, builtin::Builtin::SGray,
                 SampleType::U8},
        ModeCase{"image.mode.cmyk", ColorMode::Cmyk, builtin::Builtin::CoatedCmyk, SampleType::U8},
        ModeCase{"image.mode.lab", ColorMode::Lab, builtin::Builtin::LabD50, SampleType::U8},
        ModeCase{"image.mode.grayscale", ColorMode::Grayscale, builtin::Builtin::SGray,
                 SampleType::U16},
        ModeCase{"image.mode.cmyk", ColorMode::Cmyk, builtin::Builtin::CoatedCmyk, SampleType::F32},
        ModeCase{"image.mode.lab", ColorMode::Lab, builtin::Builtin::LabD50, SampleType::F32}));

// "edit.convertToProfile" from sRGB to the coated CMYK: one undo step, and pixels and stored
// colours as Little CMS converts them from the same ICC bytes, at every depth. Both are compared
// as the colours the CMYK profile gives them, in Lab (the ink amounts of one colour differ
// between the two separations near black while the colours agree): within 1 where the inks can
// reproduce the colour, within 4 where both clip it.
TEST(ColorConvert, ConvertToProfileAgainstLittleCms) {
  const auto srgb = builtin_of(builtin::Builtin::Srgb).to_bytes();
  const auto cmyk = builtin_of(builtin::Builtin::CoatedCmyk).to_bytes();
  cmsHPROFILE from = cmsOpenProfileFromMem(srgb->data(), static_cast<cmsUInt32Number>(srgb->size()));
  cmsHPROFILE to = cmsOpenProfileFromMem(cmyk->data(), static_cast<cmsUInt32Number>(cmyk->size()));
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  ASSERT_TRUE(from && to && lab);
  const cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
  cmsHTRANSFORM peer = cmsCreateTransform(from, TYPE_RGB_DBL, to, TYPE_CMYK_DBL,
                                          INTENT_RELATIVE_COLORIMETRIC,
                                          cmsFLAGS_BLACKPOINTCOMPENSATION | flags);
  cmsHTRANSFORM to_lab = cmsCreateTransform(to, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                            INTENT_RELATIVE_COLORIMETRIC, flags);
  ASSERT_TRUE(peer && to_lab);
  cmsHTRANSFORM srgb_lab = cmsCreateTransform(from, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                              INTENT_RELATIVE_COLORIMETRIC, flags);
  ASSERT_TRUE(srgb_lab);
  // Whether Little CMS reproduces the sRGB colour in ink within a colour difference of 2.
  const auto in_gamut = [&](const float* rgb) {
    const double in[3] = {rgb[0], rgb[1], rgb[2]};
    double inks[4] = {};
    cmsCIELab a{}, b{};
    cmsDoTransform(srgb_lab, in, &a, 1);
    cmsDoTransform(peer, in, inks, 1);
    cmsDoTransform(to_lab, inks, &b, 1);
    return cmsDeltaE(&a, &b) < 2.0;
  };
  // The colour difference between our inks (0..1) and Little CMS's for the same sRGB colour.
  const auto difference = [&](const float* rgb, const float* inks) {
    const double in[3] = {rgb[0], rgb[1], rgb[2]};
    double want[4] = {}, ours[4] = {};
    cmsDoTransform(peer, in, want, 1);
    for (std::size_t k = 0; k < 4; ++k) ours[k] = inks[k] * 100.0;  // percent
    cmsCIELab a{}, b{};
    cmsDoTransform(to_lab, want, &a, 1);
    cmsDoTransform(to_lab, ours, &b, 1);
    return cmsDeltaE(&a, &b);
  };
  for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32}) {
    SCOPED_TRACE(corvanthel_color::name(depth));
    Session session;
    session.add_document(rich_document(depth), std::nullopt);
    const std::shared_ptr<const Document> before = session.active_doc()->doc;
    const std::size_t steps = session.active_doc()->history.past().size();
    const json::Value reply = run(session, "edit.convertToProfile", R"({"profile": "coated-cmyk"})");
    EXPECT_EQ(reply, json::Value(json::Object{
                         {"profile", json::Value(builtin_of(builtin::Builtin::CoatedCmyk).description)},
                         {"mode", json::Value("Cmyk")},
                         {"intent", json::Value("relative")},
                         {"bpc", json::Value(true)}}));
    EXPECT_EQ(session.active_doc()->history.current_label(), "Convert to Profile");
    EXPECT_EQ(session.active_doc()->history.past().size(), steps + 1);
    const Document& after = *session.active_doc()->doc;
    ASSERT_EQ(after.mode, ColorMode::Cmyk);
    const Surface& was = *before->layers[0].content.as_raster();
    const Surface& now = *after.layers[0].content.as_raster();
    double worst = 0;
    double worst_outside = 0;
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(kH); y += 3)
      for (std::int32_t x = 0; x < static_cast<std::int32_t>(kW); x += 5) {
        float rgba[4], inks[5];
        was.read_pixel(x, y, rgba);
        now.read_pixel(x, y, inks);
        const double d = difference(rgba, inks);
        (in_gamut(rgba) ? worst : worst_outside) = std::max(in_gamut(rgba) ? worst : worst_outside, d);
        ASSERT_EQ(inks[4], rgba[3]);
      }
    EXPECT_LT(worst, 1.0);
    EXPECT_LT(worst_outside, 4.0) << "colours the inks cannot reach are clipped a little apart";
    const auto expect_inks = [&](const Color& got, const Color& source) {
      EXPECT_EQ(got.mode, ColorMode::Cmyk);
      EXPECT_LT(difference(source.c.data(), got.c.data()), 1.0);
    };
    expect_inks(std::get<fx::Effect::ColorOverlay>(after.layers[0].effects.items[0].kind).color, kOrange);
    expect_inks(std::get<Fill::Solid>(std::get<Fill>(after.layers[2].content.kind).kind).color, kTeal);
    const auto& text = std::get<corvanthel_doc::text::TextLayer>(after.layers[4].content.kind);
    expect_inks(text.color, kOrange);
    expect_inks(text.runs[0].style.color, kTeal);
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(*session.active_doc()->doc, *before);
  }
  cmsDeleteTransform(srgb_lab);
  cmsDeleteTransform(to_lab);
  cmsDeleteTransform(peer);
  cmsCloseProfile(lab);
  cmsCloseProfile(from);
  cmsCloseProfile(to);
}

// The same conversion against Little CMS's reading of the press profile's own tables, pixel by
// pixel at every depth, with and without black-point compensation. Little CMS's
// whole sRGB-to-CMYK transform differs from ours by up to 3 in colour difference, for reasons
// that both libraries choose: it interpolates grids indexed by Lab trilinearly (ours, like the
// tables' own evaluation, tetrahedrally), it finds a CMYK press black through the perceptual
// table (ours through the relative one: luminance 0.0106 against 0.0082 here), and the engine's
// connection space takes negative XYZ as 0. The oracle here is the sRGB matrix-shaper transform
// of Little CMS to XYZ, the compensation written out, and the BToA1 tag as Little CMS evaluates
// it; the press black is Lab black through the BToA1 and AToB1 tags. Float documents agree ink
// by ink within 1/255; 8- and 16-bit ones, converted through the baked core, in colour.
TEST(ColorConvert, ConvertToProfileMatchesLittleCmsOnTheTables) {
  const auto srgb = builtin_of(builtin::Builtin::Srgb).to_bytes();
  const auto cmyk = builtin_of(builtin::Builtin::CoatedCmyk).to_bytes();
  cmsHPROFILE from = cmsOpenProfileFromMem(srgb->data(), static_cast<cmsUInt32Number>(srgb->size()));
  cmsHPROFILE to = cmsOpenProfileFromMem(cmyk->data(), static_cast<cmsUInt32Number>(cmyk->size()));
  cmsHPROFILE xyz = cmsCreateXYZProfile();
  ASSERT_TRUE(from && to && xyz);
  cmsHTRANSFORM to_xyz = cmsCreateTransform(from, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL,
                                            INTENT_RELATIVE_COLORIMETRIC,
                                            cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  const auto* b2a = static_cast<const cmsPipeline*>(cmsReadTag(to, cmsSigBToA1Tag));
  const auto* a2b = static_cast<const cmsPipeline*>(cmsReadTag(to, cmsSigAToB1Tag));
  ASSERT_TRUE(to_xyz && b2a && a2b);
  // Inks of a Lab colour through BToA1 (16-bit Lab encoding in).
  const auto inks_of = [&](const cmsCIELab& lab) {
    const float enc[3] = {static_cast<float>(lab.L * 652.80 / 65535.0),
                          static_cast<float>((lab.a + 128.0) * 256.0 / 65535.0),
                          static_cast<float>((lab.b + 128.0) * 256.0 / 65535.0)};
    std::array<float, 4> k{};
    cmsPipelineEvalFloat(enc, k.data(), b2a);
    return k;
  };
  const std::array<float, 4> black = inks_of(cmsCIELab{0.0, 0.0, 0.0});
  float black_lab[3]{};
  cmsPipelineEvalFloat(black.data(), black_lab, a2b);
  const cmsCIELab press_lab{black_lab[0] * 65535.0 / 652.80, 0.0, 0.0};
  cmsCIEXYZ press{};
  cmsLab2XYZ(nullptr, &press, &press_lab);
  ASSERT_GT(press.Y, 0.005);
  const auto oracle = [&](const float* rgb, bool bpc) {
    const double in[3] = {rgb[0], rgb[1], rgb[2]};
    double v[3]{};
    cmsDoTransform(to_xyz, in, v, 1);
    const double white[3] = {0.9642, 1.0, 0.8249};
    const double scale = 1.0 - press.Y;  // the source black is 0
    for (std::size_t i = 0; i < 3; ++i) {
      if (bpc) v[i] = v[i] * scale + (1.0 - scale) * white[i];
      v[i] = std::max(v[i], 0.0);
    }
    const cmsCIEXYZ x{v[0], v[1], v[2]};
    cmsCIELab lab{};
    cmsXYZ2Lab(nullptr, &lab, &x);
    return inks_of(lab);
  };
  const auto near = [](const std::array<float, 4>& want, const float* got, const char* what) {
    for (std::size_t k = 0; k < 4; ++k)
      if (std::abs(want[k] - got[k]) > 1.0f / 255.0f) {
        ADD_FAILURE() << what << " ink " << k << ": " << got[k] << " against " << want[k];
        return false;
      }
    return true;
  };
  for (const bool bpc : {true, false})
    for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32}) {
      SCOPED_TRACE(std::string(corvanthel_color::name(depth)) + (bpc ? " with compensation" : ""));
      Session session;
      session.add_document(rich_document(depth), std::nullopt);
      const std::shared_ptr<const Document> before = session.active_doc()->doc;
      const std::size_t steps = session.active_doc()->history.past().size();
      run(session, "edit.convertToProfile",
          fmt::format(R"({{"profile": "coated-cmyk", "bpc": {}}})", bpc));
      EXPECT_EQ(session.active_doc()->history.current_label(), "Convert to Profile");
      EXPECT_EQ(session.active_doc()->history.past().size(), steps + 1);
      const Document& after = *session.active_doc()->doc;
      const Surface& was = *before->layers[0].content.as_raster();
      const Surface& now = *after.layers[0].content.as_raster();
      float worst = 0.0f;
      double worst_de = 0.0;
      std::size_t over = 0;
      for (std::int32_t y = 0; y < static_cast<std::int32_t>(kH); y += 2)
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(kW); x += 3) {
          float rgba[4], inks[5];
          was.read_pixel(x, y, rgba);
          now.read_pixel(x, y, inks);
          const auto want = oracle(rgba, bpc);
          {
            const auto lab_of_inks = [&](const float* k) {
              float enc[3]{};
              cmsPipelineEvalFloat(k, enc, a2b);
              return cmsCIELab{enc[0] * 65535.0 / 652.80, enc[1] * 65535.0 / 256.0 - 128.0, enc[2] * 65535.0 / 256.0 - 128.0};
            };
            cmsCIELab a = lab_of_inks(want.data()), b = lab_of_inks(inks);
            worst_de = std::max(worst_de, cmsDeltaE(&a, &b));
          }
          for (std::size_t k = 0; k < 4; ++k) {
            worst = std::max(worst, std::abs(want[k] - inks[k]));
            over += std::abs(want[k] - inks[k]) > 1.0f / 255.0f ? 1 : 0;
          }
        }
      if (depth == SampleType::F32) {
        // Float documents run the exact pipeline: the inks themselves agree.
        EXPECT_LT(worst, 1.0f / 255.0f);
        EXPECT_EQ(over, 0u);
      } else {
        // 8- and 16-bit documents go through the baked fast core, whose grid moves the inks of
        // steep regions by up to about 13/255 while the colours stay within 1.2 of each other.
        EXPECT_LT(worst_de, 1.5);
      }
      near(oracle(kOrange.c.data(), bpc),
           std::get<fx::Effect::ColorOverlay>(after.layers[0].effects.items[0].kind).color.c.data(),
           "colour overlay");
      near(oracle(kTeal.c.data(), bpc),
           std::get<Fill::Solid>(std::get<Fill>(after.layers[2].content.kind).kind).color.c.data(),
           "solid fill");
      const auto& text = std::get<corvanthel_doc::text::TextLayer>(after.layers[4].content.kind);
      near(oracle(kOrange.c.data(), bpc), text.color.c.data(), "text colour");
      near(oracle(kTeal.c.data(), bpc), text.runs[0].style.color.c.data(), "text run colour");
    }
  cmsDeleteTransform(to_xyz);
  cmsCloseProfile(xyz);
  cmsCloseProfile(from);
  cmsCloseProfile(to);
}

// A conversion whose new tiles cannot fit in the machine's memory is refused before any is made,
// and the document stays; one that fits on the same machine runs.
TEST(ColorConvert, ConversionBeyondTheMemoryIsRefused) {
  Session session;
  session.add_document(rich_document(SampleType::U16), std::nullopt);
  const std::shared_ptr<const Document> before = session.active_doc()->doc;
  {
    const memory::ScopedLimit machine(1e6);
    const std::string error = run_error(session, "edit.convertToProfile", R"({"profile": "coated-cmyk"})");
    EXPECT_NE(error.find("converting the document to Cmyk"), std::string::npos) << error;
    EXPECT_EQ(session.active_doc()->doc, before) << "nothing changed";
  }
  const memory::ScopedLimit machine(4e9);
  run(session, "edit.convertToProfile", R"({"profile": "coated-cmyk"})");
  EXPECT_EQ(session.active_doc()->doc->mode, ColorMode::Cmyk);
}

// Lab values of sRGB white, black and mid gray under relative colorimetry, from the CIE formulas:
// white is L 100, a = b = 0 (stored as 1, 128/255, 128/255); black with compensation is L 0; the
// sRGB value 0.5 is luminance 0.21404, L = 116 * Y^(1/3) - 16 = 53.389.
TEST(ColorConvert, LabValuesMatchTheCieFormulas) {
  Session session;
  Document doc("Doc", 3, 1, ColorMode::Rgb, SampleType::F32);
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  const float px[3][4] = {{1, 1, 1, 1}, {0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}};
  for (std::int32_t x = 0; x < 3; ++x) s.write_pixel(x, 0, px[x]);
  doc.layers.emplace_back("L", LayerContent::raster(std::move(s)));
  session.add_document(std::move(doc), std::nullopt);
  run(session, "image.mode.lab", "{}");
  const Surface& out = *session.active_doc()->doc->layers[0].content.as_raster();
  const float want[3] = {1.0f, 0.0f, 53.389f / 100.0f};
  for (std::int32_t x = 0; x < 3; ++x) {
    std::vector<float> v(4);
    out.read_pixel(x, 0, v);
    EXPECT_NEAR(v[0], want[x], 2e-3f) << x;
    EXPECT_NEAR(v[1], 128.0f / 255.0f, 2e-3f) << x;
    EXPECT_NEAR(v[2], 128.0f / 255.0f, 2e-3f) << x;
    EXPECT_EQ(v[3], 1.0f);
  }
}

// The same mode without a profile does nothing; with a profile it converts within the mode.
TEST(ColorConvert, SameModeNeedsAProfile) {
  Session session;
  session.add_document(rich_document(SampleType::F32), std::nullopt);
  const std::shared_ptr<const Document> before = session.active_doc()->doc;
  EXPECT_EQ(run(session, "image.mode.rgb"), json::Value{});
  EXPECT_EQ(run(session, "image.mode.rgb", "{}"), json::Value{});
  EXPECT_EQ(session.active_doc()->doc, before);
  EXPECT_TRUE(session.active_doc()->history.past().empty());

  const json::Value reply = run(session, "image.mode.rgb",
                                R"({"profile":"display-p3","intent":"perceptual","bpc":false})");
  const Profile& p3 = builtin_of(builtin::Builtin::DisplayP3);
  EXPECT_EQ(reply, json::Value(json::Object{{"bpc", json::Value(false)},
                                            {"intent", json::Value("perceptual")},
                                            {"profile", json::Value("Display P3")}}));
  EXPECT_EQ(session.active_doc()->history.current_label(), "Mode Change");
  const Document& after = *session.active_doc()->doc;
  EXPECT_EQ(after.mode, ColorMode::Rgb);
  const Transform t = oracle(builtin_of(builtin::Builtin::Srgb), p3, Intent::Perceptual, false);
  expect_surface_converted(*before->layers[0].content.as_raster(),
                           *after.layers[0].content.as_raster(), ColorMode::Rgb, t);

  // Now the embedded Display P3 is the source: back to sRGB goes through it.
  const std::shared_ptr<const Document> tagged = session.active_doc()->doc;
  run(session, "image.mode.grayscale", "{}");
  // The source is the profile as embedded: parsed back from the document's bytes.
  const auto embedded = Profile::parse(*tagged->icc_profile);
  ASSERT_TRUE(embedded.has_value());
  const Transform back = oracle(*embedded, builtin_of(builtin::Builtin::SGray));
  expect_surface_converted(*tagged->layers[0].content.as_raster(),
                           *session.active_doc()->doc->layers[0].content.as_raster(),
                           ColorMode::Grayscale, back);
}

// The intent and compensation come from the colour settings unless the parameters give a usable
// value; texts that are not intents are refused, values of other types are ignored.
TEST(ColorConvert, IntentAndCompensationFromSettingsAndParameters) {
  ColorState custom;
  custom.settings.working_gray = "gray-gamma-2.2";
  custom.settings.working_rgb = "coated-cmyk";  // not an RGB profile: the built-in sRGB serves
  custom.settings.intent = "saturation";
  custom.settings.bpc = false;
  ColorState unparsable;
  unparsable.settings.intent = "vivid";  // the settings' own text falls back to relative
  struct Case {
    const ColorState* state;
    ColorMode target;
    const char* params;
    const char* profile;
    const char* intent;
    bool bpc;
  };
  const ColorState defaults;
  const std::string kCoated = builtin_of(builtin::Builtin::CoatedCmyk).description;
  const std::vector<Case> cases = {
      {&defaults, ColorMode::Cmyk, R"({"intent":3,"bpc":"no"})", kCoated.c_str(), "relative", true},
      {&defaults, ColorMode::Cmyk, R"({"intent":"Absolute Colorimetric","bpc":false})",
       kCoated.c_str(), "absolute", false},
      {&custom, ColorMode::Grayscale, "{}", "Gray Gamma 2.2 (Ondrel)", "saturation", false},
      {&custom, ColorMode::Grayscale, R"({"intent":"perceptual","bpc":true})",
       "Gray Gamma 2.2 (Ondrel)", "perceptual", true},
      {&custom, ColorMode::Lab, R"({"profile":"working"})", "Lab D50 identity (Ondrel)",
       "saturation", false},
      {&unparsable, ColorMode::Lab, "null", "Lab D50 identity (Ondrel)", "relative", true},
  };
  for (const Case& c : cases) {
    Session session;
    session.add_document(small_document(), std::nullopt);
    auto reply = color_cmds::convert_mode(session, RunCtx{}, *c.state, c.target, parse(c.params));
    ASSERT_TRUE(reply.has_value()) << c.params << ": " << error_text(reply);
    EXPECT_EQ(*reply, json::Value(json::Object{{"bpc", json::Value(c.bpc)},
                                               {"intent", json::Value(c.intent)},
                                               {"profile", json::Value(c.profile)}}))
        << c.params << " gave " << json::write_compact(*reply);
  }
  // The working RGB setting that is not an RGB profile gives sRGB.
  EXPECT_EQ(custom.working(ColorMode::Rgb)->description, "sRGB IEC61966-2.1");
  EXPECT_EQ(custom.working(ColorMode::Duotone)->description, "Gray Gamma 2.2 (Ondrel)");
}

struct ErrorCase {
  const char* command;
  std::string params;
  std::string message;
};

// Every refused conversion names the problem and leaves the document and its history as they were.
TEST(ColorConvert, ErrorsChangeNothing) {
  const TempDir scratch{"modeconv_errors"};
  const std::filesystem::path& dir = scratch.path();
  const std::string garbage = (dir / "garbage.icc").string();
  std::ofstream(garbage) << "this is not a colour profile";
  const std::string fifo = (dir / "pipe.icc").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = (dir / "folder.icc").string();
  std::filesystem::create_directories(folder);
  const std::string missing = (dir / "missing.icc").string();

  const std::string builtins =
      "srgb, display-p3, clay-rgb-compat, prophoto-compat, linear-srgb, rec2020, gray-gamma-2.2, "
      "sgray, lab-d50, "
      "coated-cmyk";
  const std::vector<ErrorCase> cases = {
      {"image.mode.cmyk", R"({"intent":"vivid"})",
       "unknown intent `vivid` (perceptual|relative|saturation|absolute)"},
      {"image.mode.cmyk", R"({"profile":"srgb"})", "profile `sRGB IEC61966-2.1` is Rgb, not Cmyk"},
      {"image.mode.grayscale", R"({"profile":"lab-d50"})",
       "profile `Lab D50 identity (Ondrel)` is Lab, not Grayscale"},
      {"image.mode.lab", R"({"profile":"nowhere"})",
       "unknown profile `nowhere` (built-ins: " + builtins + ", or a path to an .icc file)"},
      {"image.mode.rgb", R"({"profile":"ABSENT.ICC"})",
       "cannot read profile `ABSENT.ICC`: No such file or directory"},
      {"image.mode.rgb", "{\"profile\":\"" + missing + "\"}",
       "cannot read profile `" + missing + "`: No such file or directory"},
      {"image.mode.rgb", "{\"profile\":\"" + fifo + "\"}",
       "cannot read profile `" + fifo + "`: not a regular file"},
      {"image.mode.rgb", "{\"profile\":\"" + folder + "\"}",
       "cannot read profile `" + folder + "`: not a regular file"},
      {"image.mode.rgb", "{\"profile\":\"" + garbage + "\"}",
       "colour management: ICC profile is truncated"},
  };
  for (const ErrorCase& c : cases) {
    Session session;
    session.add_document(small_document(), std::nullopt);
    const std::shared_ptr<const Document> before = session.active_doc()->doc;
    EXPECT_EQ(run_error(session, c.command, c.params), c.message) << c.params;
    EXPECT_EQ(session.active_doc()->doc, before);
    EXPECT_TRUE(session.active_doc()->history.past().empty());
  }
  Session empty;
  EXPECT_EQ(run_error(empty, "image.mode.cmyk", "{}"),
            "command `image.mode.cmyk` is not available right now: no document open");
}

// A profile read from a file is embedded as it was read; the gray target works from any mode.
TEST(ColorConvert, ProfileFromAFile) {
  const TempDir scratch{"modeconv_file"};
  const std::filesystem::path& dir = scratch.path();
  const auto bytes = builtin_of(builtin::Builtin::GrayGamma22).to_bytes();
  const std::string path = (dir / "gamma.icc").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()),
             static_cast<std::streamsize>(bytes->size()));
  Session session;
  session.add_document(rich_document(SampleType::U8), std::nullopt);
  const std::shared_ptr<const Document> before = session.active_doc()->doc;
  const json::Value reply = run(session, "image.mode.grayscale", "{\"profile\":\"" + path + "\"}");
  EXPECT_EQ(reply.find("profile")->as_string(), "Gray Gamma 2.2 (Ondrel)");
  const Document& after = *session.active_doc()->doc;
  ASSERT_TRUE(after.icc_profile);
  EXPECT_EQ(*after.icc_profile, *bytes);
  auto parsed = Profile::parse(*bytes);
  ASSERT_TRUE(parsed.has_value());
  const Transform t = oracle(builtin_of(builtin::Builtin::Srgb), *parsed);
  expect_surface_converted(*before->layers[0].content.as_raster(),
                           *after.layers[0].content.as_raster(), ColorMode::Grayscale, t);
}

// Indexed documents lose their colour table and Duotone documents their inks; surfaces stored in
// those modes take the plain format conversion, surfaces in the effective source mode the profiles.
TEST(ColorConvert, IndexedAndDuotoneLeaveTheirModeData) {
  const auto ramp = [](ColorMode mode) {
    Surface s(PixelFormat{mode, SampleType::U8, false});
    for (std::int32_t x = 0; x < 8; ++x) {
      const float v[3] = {static_cast<float>(x) / 7, 0.5f, 1.0f - static_cast<float>(x) / 7};
      s.write_pixel(x, 0, v);
    }
    return s;
  };
  {
    Document doc("Indexed", 8, 1, ColorMode::Indexed, SampleType::U8);
    doc.color_table = corvanthel_doc::ColorTable{{{255, 0, 0}, {0, 255, 0}}, std::nullopt};
    doc.layers.emplace_back("Index", LayerContent::raster(ramp(ColorMode::Indexed)));
    doc.layers.emplace_back("Colour", LayerContent::raster(ramp(ColorMode::Rgb)));
    Session session;
    session.add_document(doc, std::nullopt);
    run(session, "image.mode.rgb", R"({"profile":"display-p3"})");
    const Document& after = *session.active_doc()->doc;
    EXPECT_EQ(after.mode, ColorMode::Rgb);
    EXPECT_FALSE(after.color_table.has_value());
    EXPECT_EQ(*after.layers[0].content.as_raster(),
              doc.layers[0].content.as_raster()->convert(
                  PixelFormat{ColorMode::Rgb, SampleType::U8, false}));
    const Transform t =
        oracle(builtin_of(builtin::Builtin::Srgb), builtin_of(builtin::Builtin::DisplayP3));
    const auto in = doc.layers[1].content.as_raster()->to_interleaved(Rect::from_size(0, 0, 8, 1));
    std::vector<std::uint8_t> all(24);
    t.run_u8(in, 3, all, 3, 0);
    EXPECT_EQ(after.layers[1].content.as_raster()->to_interleaved(Rect::from_size(0, 0, 8, 1)),
              all);
  }
  {
    Document doc("Duotone", 8, 1, ColorMode::Duotone, SampleType::U8);
    doc.duotone = corvanthel_doc::mode::Duotone{
        {corvanthel_doc::mode::DuotoneInk{"Ink", {0.2f, 0.1f, 0.6f}, {}}}, std::nullopt};
    doc.layers.emplace_back("Tone", LayerContent::raster(ramp(ColorMode::Duotone)));
    Session session;
    session.add_document(doc, std::nullopt);
    run(session, "image.mode.grayscale", "{}");
    const Document& after = *session.active_doc()->doc;
    EXPECT_EQ(after.mode, ColorMode::Grayscale);
    EXPECT_FALSE(after.duotone.has_value());
    EXPECT_EQ(*after.layers[0].content.as_raster(),
              doc.layers[0].content.as_raster()->convert(
                  PixelFormat{ColorMode::Grayscale, SampleType::U8, false}));
  }
}

// Converting to a profile whose colour space has no document mode is refused before any change.
TEST(ColorConvert, ConvertDocumentRefusesSpacesWithoutAMode) {
  Document doc = small_document();
  const Document before = doc;
  Profile xyz = builtin_of(builtin::Builtin::Srgb).clone();
  xyz.color_space = cms::profile::ColorSpace::Xyz{};
  auto r = color_cmds::convert_document(doc, xyz, Intent::RelativeColorimetric, true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(to_string(r.error()), "cannot convert to a Xyz profile");
  EXPECT_EQ(doc, before);
}

// Snapshots sharing one embedded buffer share one parsed profile; a new buffer parses anew.
TEST(ColorConvert, EmbeddedProfilesParseOncePerBuffer) {
  const auto bytes = builtin_of(builtin::Builtin::DisplayP3).to_bytes();
  auto first = color_cmds::profile_from_bytes(bytes);
  auto again = color_cmds::profile_from_bytes(bytes);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->get(), again->get());
  const auto copy = corvanthel_base::share_bytes(*bytes);
  auto other = color_cmds::profile_from_bytes(copy);
  ASSERT_TRUE(other);
  EXPECT_NE(other->get(), first->get());
  EXPECT_EQ((*other)->description, "Display P3");

  // A profile that does not suit the document's mode is ignored in favour of the mode's default.
  Document doc = small_document();
  doc.icc_profile = builtin_of(builtin::Builtin::CoatedCmyk).to_bytes();
  EXPECT_EQ(color_cmds::document_profile(doc)->description,
            builtin_of(builtin::Builtin::Srgb).description);
}

// Ink channels of a Multichannel document become the target's channels when their count matches
// (inverted, except for CMYK) and are rendered otherwise; one "Background" layer remains and
// the plain alpha channels stay.
TEST(ColorConvert, MultichannelRebuildsFromInks) {
  const auto ink = [](float value) {
    Surface s(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
    s.fill_rect(Rect::from_size(0, 0, 4, 2), std::span<const float>(&value, 1));
    return AlphaChannel{
        "Ink",   std::move(s), std::pair{Color{ColorMode::Cmyk, {1, 0, 0, 0}, 1}, 1.0f},
        Color{}, 0.5f,         {}};
  };
  const auto make = [&](std::vector<float> amounts) {
    Document doc("Multi", 4, 2, ColorMode::Multichannel, SampleType::U8);
    for (float a : amounts) doc.channels.push_back(ink(a));
    doc.channels.push_back(AlphaChannel{"Alpha 1", gray_ramp(), std::nullopt, Color{}, 0.5f, {}});
    doc.layers.emplace_back("Old", LayerContent::raster(Surface(kRgba8)));
    return doc;
  };
  struct Case {
    const char* command;
    std::vector<float> amounts;
    const char* converted;
    std::vector<float> pixel;  // the expected first pixel, alpha last
  };
  const std::vector<Case> cases = {
      {"image.mode.rgb", {0.0f, 0.2f, 1.0f}, "channels", {1.0f, 0.8f, 0.0f, 1.0f}},
      {"image.mode.cmyk", {0.0f, 0.2f, 0.6f, 1.0f}, "channels", {0.0f, 0.2f, 0.6f, 1.0f, 1.0f}},
      {"image.mode.grayscale", {0.2f}, "channels", {0.8f, 1.0f}},
      {"image.mode.rgb", {0.2f, 0.4f}, "appearance", {}},
  };
  for (const Case& c : cases) {
    Session session;
    session.add_document(make(c.amounts), std::nullopt);
    const json::Value reply = run(session, c.command, R"({"intent":"not looked at"})");
    EXPECT_EQ(reply.find("converted")->as_string(), c.converted) << c.command;
    EXPECT_EQ(reply.find("from")->as_string(), "multichannel");
    const Document& doc = *session.active_doc()->doc;
    ASSERT_EQ(doc.layers.size(), 1u);
    EXPECT_EQ(doc.layers[0].name, "Background");
    EXPECT_EQ(session.active_doc()->active_layer(), doc.layers[0].id);
    ASSERT_EQ(doc.channels.size(), 1u);
    EXPECT_EQ(doc.channels[0].name, "Alpha 1");
    EXPECT_EQ(session.active_doc()->history.current_label(), "Mode Change");
    const Surface& s = *doc.layers[0].content.as_raster();
    EXPECT_EQ(s.format().mode, doc.mode);
    EXPECT_TRUE(s.format().alpha);
    if (!c.pixel.empty()) {
      std::vector<float> got(c.pixel.size());
      s.read_pixel(3, 1, got);
      for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], c.pixel[i], 0.5f / 255) << c.command << " " << i;
    }
  }
}

}  // namespace
}  // namespace color_convert_test
}  // namespace corvanthel_engine::testing
