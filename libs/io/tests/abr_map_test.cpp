/*
 * Checks how parsed brush libraries become brush settings, at two levels. The AbrMapper tests
 * build descriptors by hand, pass them to a Mapper bound to an AbrFile and compare the brush it
 * returns, mostly with values chosen beyond the limits. The AbrImport tests encode whole files as
 * bytes and send them through read_abr, which adds names, skipped presets, progress and
 * cancelling. A Mapper gathers notices across calls, so where a test expects none, that check must
 * come before the step that adds one.
 */
#include "corvanthel_io/abr_map.hpp"

#include <gtest/gtest.h>

#include "../../psd/tests/abr_builder.hpp"
#include "desc_builders.hpp"

namespace abr_map_test {
namespace {

using namespace corvanthel_io::abr_map;
using namespace desc_builders;
namespace brush = corvanthel_paint::brush;
using corvanthel_paint::tile::GrayTile;
using psd::AbrFile;
using psd::AbrSample;
using psd::Bytes;

// Gives all pixels one value, a byte per pixel. The width is widened before the multiplication so
// that the product is not computed in 32 bits.
AbrSample sample(std::string_view id, std::uint32_t w, std::uint32_t h, std::uint8_t value = 255) {
  AbrSample s;
  s.name.assign(id.begin(), id.end());
  s.width = w;
  s.height = h;
  s.data.assign(static_cast<std::size_t>(w) * h, value);
  return s;
}

// Carries an identifier and no diameter, so the brush size has to come from the sample that the
// identifier leads to.
Descriptor sampled_tip(std::string_view id) {
  Descriptor d = desc("sampledBrush");
  with_name(d, "sampledData", text(id));
  return d;
}

// Keys are compared with their padding: "Nm  " ends in two spaces, and without them it would be
// another key.
Descriptor preset_with(std::string_view name, Descriptor tip) {
  Descriptor d = desc("null");
  d.with("Nm  ", text(name)).with("Brsh", obj(std::move(tip)));
  return d;
}

// An empty optional leaves its key out altogether, which lets a test tell an absent value from a
// zero one. Percentages are given as stored, so 150 means 1.5 before any limit.
Descriptor dynamics(std::optional<double> kind, std::optional<double> jitter = {}, std::optional<double> steps = {},
                    std::optional<double> minimum = {}) {
  Descriptor d = desc("brVr");
  if (kind) d.with("bVTy", integer(static_cast<std::int32_t>(*kind)));
  if (jitter) with_name(d, "jitter", unit("#Prc", *jitter));
  if (steps) d.with("fStp", integer(static_cast<std::int32_t>(*steps)));
  if (minimum) d.with("Mnm ", unit("#Prc", *minimum));
  return d;
}

TEST(AbrMapper, StartingBrushAndTipValues) {
  const BrushSettings start = starting_brush();
  EXPECT_EQ(start.spacing, 0.25f);
  EXPECT_FALSE(start.pressure_size);
  EXPECT_TRUE(std::holds_alternative<brush::Round>(start.tip));
  AbrFile file;
  Mapper m(file);
  // A preset without a "Brsh" key is still a preset: absent keys keep the starting values, and the
  // result is not nullopt.
  EXPECT_EQ(m.preset(desc("null").items), start);
  // Diameters are held to 1 to 5000 px: 0.3 rises to 1, 9000 drops to 5000 and 33 passes
  // unchanged.
  const struct {
    double diameter;
    float size;
  } sizes[] = {{0.3, 1.0f}, {9000, 5000.0f}, {33, 33.0f}};
  for (const auto& c : sizes) {
    Descriptor tip = desc("computedBrush");
    // These percentages lie on or past the limits: hardness 150% ends at 1.0, roundness 0% at 0.01
    // and spacing 5000% at 10.0. The angle of -30 is kept as it is, not wrapped to 330.
    tip.with("Dmtr", unit("#Pxl", c.diameter))
        .with("Hrdn", unit("#Prc", 150))
        .with("Rndn", unit("#Prc", 0))
        .with("Spcn", unit("#Prc", 5000))
        .with("Angl", unit("#Ang", -30))
        .with("Intr", boolean(false))
        .with("flipY", boolean(true));
    Descriptor p = desc("null");
    p.with("Brsh", obj(tip));
    const auto b = m.preset(p.items);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size, c.size);
    EXPECT_EQ(b->hardness, 1.0f);
    EXPECT_EQ(b->roundness, 0.01f);
    EXPECT_EQ(b->spacing, 10.0f);
    EXPECT_EQ(b->angle, -30.0f);
    EXPECT_FALSE(b->spacing_enabled);
    EXPECT_TRUE(b->flip_y);
    EXPECT_TRUE(std::holds_alternative<brush::Round>(b->tip));
  }
}

TEST(AbrMapper, MissingSamplesFallBackToTheOnlySampleOrSkip) {
  const Descriptor p = preset_with("x", sampled_tip("nope"));
  AbrFile one;
  // "nope" matches no identifier, yet a file with a single sample leaves no doubt about which one
  // to use. The pixels are 0 rather than the default 255, so the six zero codes show that this
  // sample was taken.
  one.samples = {sample("a", 3, 2, 0)};
  Mapper m1(one);
  const auto b = m1.preset(p.items);
  ASSERT_TRUE(b);
  EXPECT_EQ(std::get<GrayTile>(b->tip), (GrayTile{3, 2, std::vector<std::uint16_t>(6, 0)}));
  EXPECT_EQ(b->size, 3.0f);
  AbrFile none, two;
  two.samples = {sample("a", 1, 1), sample("b", 1, 1)};
  // With no sample, or with two and no match, there is nothing unambiguous to fall back on. The
  // nullopt tells the caller to skip the preset.
  EXPECT_EQ(Mapper(none).preset(p.items), std::nullopt);
  EXPECT_EQ(Mapper(two).preset(p.items), std::nullopt);
  // An exact id wins; a tip of another class without "sampledData" is round.
  Mapper m2(two);
  EXPECT_EQ(std::get<GrayTile>(m2.preset(preset_with("x", sampled_tip("b")).items)->tip).samples,
            std::vector<std::uint16_t>{65535});
  // NotSampled is a result of its own, distinct from a sampled tip whose data cannot be found: the
  // first gives a round brush, the second drops the preset.
  EXPECT_TRUE(std::holds_alternative<NotSampled>(m2.tip_shape(desc("computedBrush"))));
}

TEST(AbrMapper, DynamicsLimitsAndControls) {
  AbrFile file;
  Mapper m(file);
  // A null pointer stands for dynamics that the preset does not have, and gives the default
  // values.
  EXPECT_EQ(m.dynamic(nullptr), Dynamic{});
  // Jitter may exceed 1, so 250% becomes 2.5, while the minimum of 150% is limited to 1.0. Zero
  // fade steps are raised to 1.
  const Descriptor big = dynamics(2, 250, 0, 150);
  const Dynamic d = m.dynamic(&big);
  EXPECT_EQ(d.jitter, 2.5f);
  EXPECT_EQ(d.fade_steps, 1u);
  EXPECT_EQ(d.minimum, 1.0f);
  EXPECT_EQ(d.control, brush::Control::PenPressure);
  // The opposite ends: jitter of -5% stops at 0 and 20000 steps stop at 9999.
  const Descriptor many = dynamics(0, -5, 20000);
  EXPECT_EQ(m.dynamic(&many).fade_steps, 9999u);
  EXPECT_EQ(m.dynamic(&many).jitter, 0.0f);
  // Code 9 has no control of its own and turns the control off. Code 7 is left out because it adds
  // a notice, which would break the check for no notices after the loop.
  const std::pair<int, brush::Control> controls[] = {
      {1, brush::Control::Fade},        {3, brush::Control::PenTilt},         {4, brush::Control::StylusWheel},
      {5, brush::Control::InitialDirection}, {6, brush::Control::Direction}, {8, brush::Control::Rotation},
      {9, brush::Control::Off}};
  for (auto [kind, control] : controls) {
    const Descriptor c = dynamics(kind);
    EXPECT_EQ(m.dynamic(&c).control, control) << kind;
  }
  EXPECT_TRUE(m.notices.empty());
  // "Initial rotation" gives one notice, however many dynamics use it.
  Descriptor p = desc("null");
  p.with("useTipDynamics", boolean(true))
      .with("szVr", obj(dynamics(7)))
      .with("angleDynamics", obj(dynamics(7)))
      .with("minimumDiameter", unit("#Prc", 40));
  const auto b = m.preset(p.items);
  EXPECT_EQ(b->shape_dynamics.size.control, brush::Control::Rotation);
  // The minimum comes from the preset's "minimumDiameter", since the "szVr" dynamics built here
  // hold no minimum: 40% gives 0.4.
  EXPECT_EQ(b->shape_dynamics.size.minimum, 0.4f);
  EXPECT_EQ(m.notices, (std::set<std::string>{"\"Initial Rotation\" control mapped to Rotation"}));
}

TEST(AbrMapper, SectionsFromTheirKeys) {
  AbrFile file;
  Mapper m(file);
  Descriptor tool = desc("null");
  tool.with("Opct", unit("#Prc", 50))
      .with("flow", unit("#Prc", 40))
      .with("usePressureOverridesSize", boolean(true))
      .with("smoothing", boolean(false))
      .with("smoothingValue", unit("#Prc", 70))
      .with("smoothingCatchup", boolean(false))
      .with("Wtns", unit("#Prc", 20))
      .with("mixRatio", unit("#Prc", 300))
      .with("useAllLayers", boolean(true))
      .with("Md  ", enumv("BlnM", "Mltp"));
  // "Spcn", "Cnt " and "Brsh" are used again inside this nested descriptor. They must be read from
  // here and not from the preset, whose own "Cnt " is 3.9 against 40.7 here.
  Descriptor dual = desc("null");
  dual.with("useDualBrush", boolean(true))
      .with("BlnM", enumv("BlnM", "linearHeight"))
      .with("Flip", boolean(true))
      .with("Spcn", unit("#Prc", 50))
      .with("scatterDynamics", obj(dynamics(0, 120)))
      .with("Cnt ", dbl(40.7))
      .with("Brsh", obj(sampled_tip("gone")));
  Descriptor p = desc("null");
  p.with("useScatter", boolean(true))
      .with("Cnt ", dbl(3.9))
      .with("bothAxes", boolean(true))
      .with("useColorDynamics", boolean(true))
      .with("H   ", unit("#Prc", 50))
      .with("purity", unit("#Prc", -300))
      .with("useBrushPose", boolean(true))
      .with("brushPoseTiltX", dbl(200))
      .with("brushPoseAngle", dbl(-90))
      .with("overridePoseTiltY", boolean(true))
      .with("usePaintDynamics", boolean(true))
      .with("opVr", obj(dynamics(2)))
      .with("Wtdg", boolean(true))
      .with("Nose", integer(1))
      .with("dualBrush", obj(dual))
      .with("toolOptions", obj(tool));
  const auto b = m.preset(p.items);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->scattering.enabled);
  // The fraction is cut off, not rounded: 3.9 gives 3.
  EXPECT_EQ(b->scattering.count, 3u);
  EXPECT_TRUE(b->scattering.both_axes);
  EXPECT_EQ(b->color_dynamics.hue_jitter, 0.5f);
  // -300% is limited to -1.0, so this value has a lower limit below zero, unlike jitter.
  EXPECT_EQ(b->color_dynamics.purity, -1.0f);
  EXPECT_TRUE(b->color_dynamics.per_tip);
  EXPECT_EQ(b->pose.tilt_x, 90.0f);
  // The pose angle is wrapped into a full turn, so -90 becomes 270, whereas the tilt of 200 above
  // is cut to 90.
  EXPECT_EQ(b->pose.rotation, 270.0f);
  // No pressure is stored in the preset, and full pressure is the value then used.
  EXPECT_EQ(b->pose.pressure, 1.0f);
  // Overriding the Y tilt is enough to set this flag, which has no separate X and Y.
  EXPECT_TRUE(b->pose.override_tilt);
  EXPECT_EQ(b->transfer.opacity.control, brush::Control::PenPressure);
  EXPECT_TRUE(b->wet_edges);
  // "Nose" holds an integer instead of a boolean, so it does not switch noise on. It is not
  // reported as an ignored key either, as the last check shows.
  EXPECT_FALSE(b->noise);
  const auto& db = b->dual_brush;
  EXPECT_TRUE(db.enabled);
  // A missing dual tip does not cost the preset, unlike a missing main tip: a round tip of 20 px
  // replaces it and a notice says so.
  EXPECT_TRUE(std::holds_alternative<brush::Round>(db.tip));
  EXPECT_EQ(db.size, 20.0f);
  EXPECT_EQ(db.mode, MaskMode::LinearHeight);
  EXPECT_TRUE(db.flip);
  EXPECT_EQ(db.spacing, 0.5f);
  EXPECT_EQ(db.scatter, 1.2f);
  // 40.7 is above the limit of 16 for the count.
  EXPECT_EQ(db.count, 16u);
  EXPECT_EQ(b->opacity, 0.5f);
  EXPECT_EQ(b->flow, 0.4f);
  EXPECT_TRUE(b->pressure_size);
  // "smoothing" is false, which makes the amount 0 although "smoothingValue" says 70%.
  EXPECT_EQ(b->smoothing.amount, 0.0f);
  EXPECT_FALSE(b->smoothing.catch_up);
  EXPECT_TRUE(b->smoothing.catch_up_on_end);
  // "Wtns" of 20% gives the 0.2, "mixRatio" of 300% is limited to 1.0, and "useAllLayers" sets the
  // final flag.
  EXPECT_EQ(b->mixer, (corvanthel_paint::mixer::MixerSettings{0.2f, 0.5f, 1.0f, 0.4f, true}));
  // The tool stores "Mltp", but the brush stays at Normal and the notice below records it.
  EXPECT_EQ(b->mode, brush::BlendMode::Normal);
  EXPECT_EQ(m.notices, (std::set<std::string>{"a dual brush tip is missing from the file; a round tip stands in",
                                              "tool blend modes stored with presets are not applied"}));
  EXPECT_TRUE(m.ignored.empty());
}

TEST(AbrMapper, TexturePatterns) {
  AbrFile file;
  auto rgb = abr_build::grey_pattern("rgb", "id-rgb", {255, 0});
  rgb.mode = 3;
  // One plane per channel: the first pixel is (255, 255, 0) and the second is black. Weighted to
  // grey, the first gives 1 - 0.114 = 0.886, as expected below.
  rgb.planes = {{255, 0}, {255, 0}, {0, 0}};
  auto indexed = abr_build::grey_pattern("idx", "id-idx", {0, 1, 7});
  indexed.mode = 2;
  indexed.color_table = Bytes{255, 255, 255, 0, 0, 255};  // two entries; 7 lies outside
  file.patterns = {rgb, indexed};
  Mapper m(file);
  // Calls share one mapper, so notices add up from one texture to the next. The zero scale is
  // raised to 0.01.
  const auto texture = [&](std::string_view name, std::string_view id) {
    Descriptor ref = desc("Ptrn");
    ref.with("Nm  ", text(name)).with("Idnt", text(id));
    Descriptor p = desc("null");
    p.with("useTexture", boolean(true))
        .with("Txtr", obj(ref))
        .with("textureScale", unit("#Prc", 0))
        .with("textureBlendMode", enumv("BlnM", "CDdg"))
        .with("textureDepth", unit("#Prc", 50));
    return m.preset(p.items)->texture;
  };
  // The identifier decides, even though the name differs from that of the embedded pattern.
  const auto by_id = texture("other name", "id-rgb");
  EXPECT_EQ(std::get<GrayTile>(by_id.pattern), (GrayTile{2, 1, {corvanthel_base::encode_u16(0.886f), 0}}));
  EXPECT_EQ(by_id.scale, 0.01f);
  EXPECT_EQ(by_id.mode, MaskMode::ColorDodge);
  EXPECT_EQ(by_id.depth, 0.5f);
  // With an unknown identifier the name is tried next. Index 0 is white, index 1 is pure blue and
  // so has a grey of 0.114, and index 7 has no table entry and becomes 0.
  const auto by_name = texture("idx", "unknown");
  const float blue = 0.114f * 255.0f / 255.0f;
  EXPECT_EQ(std::get<GrayTile>(by_name.pattern),
            (GrayTile{3, 1, {65535, corvanthel_base::encode_u16(blue), 0}}));
  EXPECT_TRUE(m.notices.empty());
  // Neither name nor identifier matches. The texture still gets a pattern, and the notice quotes
  // the identifier because the name is empty.
  const auto missing = texture("", "lost");
  EXPECT_TRUE(std::holds_alternative<brush::Procedural>(missing.pattern));
  EXPECT_EQ(m.notices, (std::set<std::string>{
                           "texture pattern \"lost\" is not embedded in the file; a procedural paper texture stands in"}));
}

TEST(AbrMapper, FitAveragesBoxes) {
  const std::vector<float> six = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
  // A size equal to the limit is not resampled, so the values come back exactly.
  EXPECT_EQ(fit(6, 1, six, 6).values, six);
  // Six values in four boxes gives boxes of unequal width: {0.0}, {0.2, 0.4}, {0.6} and {0.8,
  // 1.0}, whose averages are 0, 0.3, 0.6 and 0.9.
  const Fitted f = fit(6, 1, six, 4);
  EXPECT_EQ(f.width, 4u);
  EXPECT_EQ(f.height, 1u);
  ASSERT_EQ(f.values.size(), 4u);
  EXPECT_FLOAT_EQ(f.values[0], 0.0f);
  EXPECT_FLOAT_EQ(f.values[1], 0.3f);
  EXPECT_FLOAT_EQ(f.values[2], 0.6f);
  EXPECT_FLOAT_EQ(f.values[3], 0.9f);
  // Values missing from the buffer are skipped, and a box without any gives 0.
  const Fitted short_buffer = fit(6, 2, {1.0f, 1.0f, 1.0f}, 3);
  // The result is 3 x 1, with boxes of two columns by two rows. The second box finds one value of
  // its four and still gives 1.0, because the sum is divided by the values present and not by the
  // box area.
  EXPECT_EQ(short_buffer.values, (std::vector<float>{1.0f, 1.0f, 0.0f}));
  // A tip of 30000 × 10 pixels: the larger side is limited, the other kept at least 1.
  AbrFile file;
  Mapper m(file);
  const SampledTip wide = m.tip(sample("w", 5000, 100, 255));
  const auto& tile = std::get<GrayTile>(wide.tip);
  EXPECT_EQ(tile.width, 2500u);
  EXPECT_EQ(tile.height, 50u);
  EXPECT_EQ(tile.samples.size(), 2500u * 50u);
  EXPECT_EQ(tile.samples[1234], 65535);
  // The natural size stays that of the stored sample, so halving the pixels to 2500 does not halve
  // the size recorded for the brush.
  EXPECT_EQ(wide.natural, 5000u);
  EXPECT_EQ(m.notices, (std::set<std::string>{"tips larger than 2500 px were downsampled"}));
  const Fitted thin = fit(30000, 10, std::vector<float>(300000, 0.5f), kTipLimit);
  EXPECT_EQ(thin.width, 2500u);
  // 10 rows scaled by 2500 / 30000 come to about 0.83, less than a whole row, so the minimum of 1
  // matters here.
  EXPECT_EQ(thin.height, 1u);
  EXPECT_EQ(thin.values[0], 0.5f);
}

TEST(AbrMapper, TipsKeepTheCodesOfTheirUnitValues) {
  // 8- and 16-bit samples, one with fewer bytes than its size needs: every code is the 16-bit
  // code of the sample's unit value, missing ones 0.
  AbrSample eight = sample("e", 4, 2);
  // Both ends of the range and the two codes around its middle, where a different rounding would
  // show.
  eight.data = {0, 1, 127, 128, 200, 254, 255, 77};
  AbrSample sixteen = sample("s", 3, 1);
  sixteen.depth = 16;
  sixteen.data = {0x00, 0x01, 0x80, 0x00, 0xff, 0xff};
  AbrSample short_data = sample("c", 3, 3);
  // Four bytes for nine pixels: the tile must still have nine samples, the last five of them 0.
  short_data.data.resize(4);
  for (const AbrSample& s : {eight, sixteen, short_data}) {
    AbrFile file;
    Mapper m(file);
    const auto tile = std::get<GrayTile>(m.tip(s).tip);
    ASSERT_EQ(tile.samples.size(), std::size_t{s.width} * s.height) << s.width;
    // The expected codes are worked out through to_unit, so whatever way the mapper converts
    // samples must agree with it to the last bit.
    const auto unit = s.to_unit();
    for (std::size_t i = 0; i < tile.samples.size(); ++i)
      EXPECT_EQ(tile.samples[i], i < unit.size() ? corvanthel_base::encode_u16(unit[i]) : 0)
          << s.width << " " << i;
  }
}

TEST(AbrMapper, MaskModes) {
  // Two spellings, "Hght" and "height", lead to the same mode.
  const std::pair<const char*, MaskMode> table[] = {
      {"Mltp", MaskMode::Multiply},   {"Sbtr", MaskMode::Subtract},     {"Drkn", MaskMode::Darken},
      {"Ovrl", MaskMode::Overlay},    {"CDdg", MaskMode::ColorDodge},   {"CBrn", MaskMode::ColorBurn},
      {"Hght", MaskMode::Height},     {"height", MaskMode::Height},     {"hardMix", MaskMode::HardMix},
      {"linearBurn", MaskMode::LinearBurn}, {"linearHeight", MaskMode::LinearHeight}};
  for (auto [id, mode] : table) EXPECT_EQ(mask_mode(std::string(id)), mode) << id;
  // An identifier without a matching mask mode gives the same nullopt as an absent one.
  EXPECT_EQ(mask_mode(std::string("Nrml")), std::nullopt);
  EXPECT_EQ(mask_mode(std::nullopt), std::nullopt);
}

// ---- the library import ----

struct Recorder {
  std::vector<float> progress;
  int asked = 0;
  // The count of queries starts at 0 and goes up, so -1 is not reached and nothing is cancelled.
  int cancel_at = -1;
  CancelQuery cancel() {
    // Compares the count before this query is added: cancel_at = 2 cancels at the third query. The
    // callback holds a pointer to the recorder, which must outlive it.
    return [this] { return asked++ == cancel_at; };
  }
  Progress report() {
    return [this](float f) { progress.push_back(f); };
  }
};

std::vector<std::string> names(const AbrImport& a) {
  std::vector<std::string> out;
  for (const auto& p : a.presets) out.push_back(p.name);
  return out;
}

// Six different values, so pixels read in the wrong order would not go unnoticed.
const Bytes kPlane = {0, 64, 128, 192, 255, 16};  // 3 x 2

// Has tips but no "desc" section, which makes the import build its presets from the samples
// themselves.
Bytes samples_file(std::initializer_list<std::string> ids) {
  Bytes tips;
  for (const auto& id : ids) psd::put(tips, abr_build::tip(1, id, abr_build::body(3, 2, 8, kPlane)));
  return abr_build::sectioned(6, 1, {abr_build::section("samp", tips)});
}

Bytes presets_file(std::initializer_list<std::string> ids, std::vector<Value> presets) {
  Bytes tips;
  for (const auto& id : ids) psd::put(tips, abr_build::tip(1, id, abr_build::body(3, 2, 8, kPlane)));
  std::vector<Bytes> sections;
  // Without identifiers the sample section is left out entirely, not written empty.
  if (!tips.empty()) sections.push_back(abr_build::section("samp", tips));
  sections.push_back(abr_build::padded(abr_build::section("desc", abr_build::settings(std::move(presets)))));
  return abr_build::sectioned(6, 1, sections);
}

TEST(AbrImport, SampledTipsWithoutPresetsAreNamedInOrder) {
  const auto r = read_abr(samples_file({"a", "b"}), "Imported");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(names(*r), (std::vector<std::string>{"Sampled Brush 1", "Sampled Brush 2"}));
  EXPECT_EQ(r->version, 6);
  const auto& p = r->presets[0];
  EXPECT_EQ(p.group, "Imported");
  EXPECT_FALSE(p.builtin);
  EXPECT_EQ(p.brush.size, 3.0f);
  EXPECT_EQ(std::get<GrayTile>(p.brush.tip).samples[1], corvanthel_base::encode_u16(64 / 255.0f));
  EXPECT_TRUE(r->notices.empty());
}

TEST(AbrImport, LegacyBrushes) {
  using namespace abr_build;
  const std::vector<std::uint16_t> spaced = {' ', 'L', 'e', 'a', 'f', ' '};
  // The angle travels as 16 unsigned bits: -45 is stored as 65491 and must be read back as signed.
  const Bytes v2 = legacy(2, 3,
                          {computed(0, 0, 150, static_cast<std::uint16_t>(-45), 250),
                           sampled(2, 30, spaced, false, body(3, 2, 8, kPlane)),
                           sampled(2, 0, {' '}, true, body(3, 2, 8, kPlane))});
  const auto r = read_abr(v2, "g");
  ASSERT_TRUE(r.has_value()) << r.error();
  // The name keeps the stored diameter of 0 although the size is raised to 1. Spaces around "Leaf"
  // are trimmed, and a name of spaces alone is replaced by the position among all brushes, hence 3
  // and not 2.
  EXPECT_EQ(names(*r), (std::vector<std::string>{"0 px Round", "Leaf", "Sampled Brush 3"}));
  const auto& round = r->presets[0].brush;
  EXPECT_EQ(round.size, 1.0f);
  EXPECT_EQ(round.hardness, 1.0f);
  EXPECT_EQ(round.roundness, 1.0f);
  EXPECT_EQ(round.angle, -45.0f);
  // A stored spacing of 0 gives the starting 25%, not the lowest spacing.
  EXPECT_EQ(round.spacing, 0.25f);
  const auto& leaf = r->presets[1].brush;
  EXPECT_EQ(leaf.spacing, 0.3f);
  // The opposite of the flag given to sampled: false makes the brush aliased, true does not.
  EXPECT_TRUE(leaf.aliased);
  EXPECT_EQ(leaf.size, 3.0f);
  EXPECT_FALSE(r->presets[2].brush.aliased);
}

TEST(AbrImport, PresetNamesSkipsAndNotices) {
  Descriptor unknown = preset_with("   ", sampled_tip("a"));
  unknown.with("madeUpKey", integer(1)).with("Zzzz", integer(2));
  Descriptor again = preset_with("Two", sampled_tip("b"));
  again.with("madeUpKey", integer(3));
  // The file holds two samples, so the fallback to an only sample cannot rescue this preset.
  Descriptor lost = preset_with("Lost", sampled_tip("gone"));
  // The integer 7 is no descriptor. It is passed over without a preset or a notice, and the import
  // still succeeds.
  const auto r = read_abr(presets_file({"a", "b"}, {obj(unknown), obj(again), obj(lost), integer(7)}), "g");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(names(*r), (std::vector<std::string>{"Brush 1", "Two"}));
  // "madeUpKey" occurs in two presets but is listed once. Keys are sorted by character code, which
  // puts the capital in "Zzzz" first.
  EXPECT_EQ(r->notices,
            (std::vector<std::string>{"\"Lost\": its sampled tip is missing from the file; skipped",
                                      "settings without a Ondrel equivalent were ignored: Zzzz, madeUpKey"}));
  // The only preset lacks its sample: no presets and one notice.
  const auto none = read_abr(presets_file({}, {obj(preset_with("Solo", sampled_tip("x")))}), "g");
  // Losing all presets is not an error: the import succeeds with an empty list, and the notice
  // gives the reason.
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_TRUE(none->presets.empty());
  EXPECT_EQ(none->notices, (std::vector<std::string>{"\"Solo\": its sampled tip is missing from the file; skipped"}));
}

TEST(AbrImport, ProgressCancelAndErrors) {
  Recorder one;
  ASSERT_TRUE(read_abr_with(samples_file({"a"}), "g", one.cancel(), one.report()).has_value());
  // 0.1 is reported twice, the second time with no tip done yet; the remaining 0.9 is shared among
  // the tips.
  EXPECT_EQ(one.progress, (std::vector<float>{0.1f, 0.1f, 1.0f}));
  Recorder three;
  ASSERT_TRUE(read_abr_with(samples_file({"a", "b", "c"}), "g", three.cancel(), three.report()).has_value());
  // Three tips advance by 0.3 each: 0.1 + 0.9 * i / 3 gives 0.1, 0.4 and 0.7, then 1.0 at the end.
  // These sums may round, hence the comparison with a tolerance.
  const std::vector<float> expected = {0.1f, 0.1f, 0.4f, 0.7f, 1.0f};
  ASSERT_EQ(three.progress.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(three.progress[i], expected[i]);
  Recorder stop;
  stop.cancel_at = 2;
  const auto cancelled = read_abr_with(samples_file({"a", "b", "c"}), "g", stop.cancel(), stop.report());
  // Cancelling gives an error and not the presets mapped so far.
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(),
            (corvanthel_io::MapError{corvanthel_io::MapErrorCode::Cancelled, "cancelled"}));
  const Bytes junk = {0, 99, 0, 0};
  // Parsing the same bytes directly supplies the reason that the import's message must end with,
  // so its wording is not repeated here.
  const auto parsed = psd::abr::parse(junk);
  ASSERT_FALSE(parsed.has_value());
  const auto refused = read_abr(junk, "g");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "not a readable Duruzuvaz brush file: " + psd::to_string(parsed.error()));
  // The code lets a caller tell a bad file from a cancelled import without reading the message.
  EXPECT_EQ(refused.error().code, corvanthel_io::MapErrorCode::Unreadable);
}

}  // namespace
}  // namespace abr_map_test
