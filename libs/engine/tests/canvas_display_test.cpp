// The colour state's answers for the canvas: which documents need a display transform on which
// monitor, linear-light sources, the signatures that key the canvas caches, and the lookup
// table with its gamut marks, checked against colours whose place is known without the code.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <bit>
#include <cmath>
#include <functional>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/gamut.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/canvas_display.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/display_color.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"
#include "image/proof_sim.hpp"

namespace corvanthel_engine::testing {
namespace canvas_display_test {
namespace {

namespace builtin = corvanthel_cms::builtin;
using display_color::CanvasDisplay;
using namespace canvas_color;

Document tagged(builtin::Builtin b, ColorMode mode = ColorMode::Rgb) {
  Document doc = small_document(8, 8);
  doc.mode = mode;
  doc.icc_profile = builtin::profile(b).to_bytes();
  return doc;
}

std::shared_ptr<const CanvasDisplay> display_of(const ColorState& state, const Document& doc) {
  auto cd = canvas_display_for(state, doc, std::nullopt);
  EXPECT_TRUE(cd.has_value());
  return cd ? *cd : nullptr;
}

TEST(CanvasDisplayForTest, TransformOnlyWhereColoursMove) {
  ColorState srgb_monitor;
  ColorState p3_monitor;
  p3_monitor.settings.monitor_profile = "display-p3";
  const struct {
    const char* name;
    Document doc;
    const ColorState* state;
    bool transform, linear;
  } rows[] = {
      {"untagged RGB on sRGB", small_document(8, 8), &srgb_monitor, false, false},
      {"sRGB bytes on sRGB", tagged(builtin::Builtin::Srgb), &srgb_monitor, false, false},
      {"Display P3 on sRGB", tagged(builtin::Builtin::DisplayP3), &srgb_monitor, true, false},
      {"Display P3 on Display P3", tagged(builtin::Builtin::DisplayP3), &p3_monitor, false, false},
      {"untagged RGB on Display P3", small_document(8, 8), &p3_monitor, true, false},
      // Linear light is sRGB-encoded first, which on an sRGB monitor leaves nothing to convert.
      {"linear sRGB on sRGB", tagged(builtin::Builtin::LinearSrgb), &srgb_monitor, false, true},
      {"linear sRGB on Display P3", tagged(builtin::Builtin::LinearSrgb), &p3_monitor, true, true},
      // Grey and CMYK documents reach the canvas as sRGB.
      {"grey on sRGB", tagged(builtin::Builtin::SGray, ColorMode::Grayscale), &srgb_monitor,
       false, false},
      {"CMYK on Display P3", tagged(builtin::Builtin::CoatedCmyk, ColorMode::Cmyk), &p3_monitor,
       true, false},
  };
  for (const auto& r : rows) {
    const auto cd = display_of(*r.state, r.doc);
    ASSERT_TRUE(cd) << r.name;
    EXPECT_EQ(cd->transform != nullptr, r.transform) << r.name;
    EXPECT_EQ(cd->linear, r.linear) << r.name;
    EXPECT_NE(cd->signature, 0u) << r.name;
    ASSERT_TRUE(cd->source && cd->monitor) << r.name;
    if (r.linear) {
      EXPECT_EQ(cd->source->description,
                builtin::profile(builtin::Builtin::LinearSrgb).description + " (sRGB-encoded)");
    }
    // The same question is answered from the cache.
    EXPECT_EQ(display_of(*r.state, r.doc), cd) << r.name;
  }
}

TEST(CanvasDisplayForTest, ConvertsP3GreenOnAnSrgbMonitor) {
  // Display P3's pure green lies outside sRGB: on an sRGB monitor its red and blue come out at
  // 0 and green at full, while mid grey, shared by both spaces, stays grey.
  const auto cd = display_of(ColorState{}, tagged(builtin::Builtin::DisplayP3));
  ASSERT_TRUE(cd && cd->transform);
  corvanthel_compose::Buffer b;
  b.rect = {0, 0, 2, 1};
  b.pixels = {{0.0f, 1.0f, 0.0f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}};
  const std::vector<std::uint8_t> px = cd->to_rgba8(b);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[2], 0);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[4 + c], 128, 1) << c;
}

TEST(CanvasDisplayForTest, MonitorSettingFallsBackToSrgb) {
  const std::string srgb = builtin::profile(builtin::Builtin::Srgb).description;
  const struct {
    const char* setting;
    std::string description;
  } rows[] = {{"auto", srgb},
              {"", srgb},
              {"display-p3", builtin::profile(builtin::Builtin::DisplayP3).description},
              {"coated-cmyk", srgb},  // not an RGB profile
              {"sgray", srgb},
              {"no-such-profile", srgb},
              {"/no/such/monitor.icc", srgb}};
  for (const auto& r : rows) {
    ColorState state;
    state.settings.monitor_profile = r.setting;
    EXPECT_EQ(monitor_profile(state, std::nullopt)->description, r.description) << r.setting;
  }
}

TEST(DisplaySignatureTest, ChangesWithWhatTheConversionDependsOn) {
  const ColorState state;
  const Document doc = tagged(builtin::Builtin::DisplayP3);
  const ProofView off;
  const std::uint64_t base = display_signature_for(state, doc, std::nullopt, off);
  EXPECT_EQ(display_signature_for(state, doc, std::nullopt, off), base);
  // A proof view with both switches off counts as none, whatever its setup.
  ProofView idle;
  idle.setup.intent = 0;
  idle.gamut_threshold = 9.0f;
  EXPECT_EQ(display_signature_for(state, doc, std::nullopt, idle), base);
  EXPECT_NE(display_signature_for(state, small_document(8, 8), std::nullopt, off), base);
  ColorState p3;
  p3.settings.monitor_profile = "display-p3";
  EXPECT_NE(display_signature_for(p3, doc, std::nullopt, off), base);

  ProofView proof;
  proof.proof_colors = true;
  const std::uint64_t proofing = display_signature_for(state, doc, std::nullopt, proof);
  EXPECT_NE(proofing, base);
  ProofView changed = proof;
  changed.gamut_threshold = 5.0f;
  EXPECT_NE(display_signature_for(state, doc, std::nullopt, changed), proofing);
  changed = proof;
  changed.setup.intent = 0;
  EXPECT_NE(display_signature_for(state, doc, std::nullopt, changed), proofing);
  changed = proof;
  changed.setup.simulate_paper = true;
  EXPECT_NE(display_signature_for(state, doc, std::nullopt, changed), proofing);
  changed = proof;
  changed.gamut_warning = true;
  EXPECT_NE(display_signature_for(state, doc, std::nullopt, changed), proofing);
}

// The canvas displays and the display transforms are cached under everything they depend on;
// each cache is emptied whole when it has grown to 33 entries, so it never holds more.
TEST(CanvasDisplayForTest, CachesEmptyAtThirtyThree) {
  const ColorState state;
  std::vector<Document> docs;
  for (int i = 0; i < 40; ++i) {
    corvanthel_cms::profile::Profile p = builtin::profile(builtin::Builtin::DisplayP3).clone();
    (*p.colorant_matrix)[0] *= 1.0 + 1e-3 * (i + 1);
    p.bytes = {};
    docs.push_back(small_document(4, 4));
    docs.back().icc_profile = std::move(p).with_encoded_bytes().to_bytes();
  }
  const struct {
    const char* name;
    std::function<void(const Document&)> ask;
    std::function<std::size_t()> size;
  } caches[] = {
      {"canvas displays",
       [&](const Document& d) { ASSERT_TRUE(canvas_display_for(state, d, std::nullopt)); },
       cached_canvas_displays},
      {"display transforms",
       [&](const Document& d) {
         ASSERT_TRUE(display_transform_for(state, d, std::nullopt, ProofView{}));
       },
       cached_display_transforms},
  };
  for (const auto& c : caches) {
    SCOPED_TRACE(c.name);
    bool emptied = false;
    std::size_t before = c.size();
    for (const Document& d : docs) {
      c.ask(d);
      const std::size_t now = c.size();
      ASSERT_LE(now, 33u);
      if (now < before) {
        EXPECT_EQ(before, 33u) << "emptied only at the limit";
        EXPECT_EQ(now, 1u) << "emptied whole, then the new entry stored";
        emptied = true;
      } else {
        EXPECT_EQ(now, before + 1) << "each new source is a miss";
      }
      before = now;
    }
    EXPECT_TRUE(emptied);
  }
}

TEST(CanvasLutTest, PlainTableAndGamutMarks) {
  const ColorState state;
  const ProofView off;
  // No conversion needed and no proof switch: no table.
  auto none = canvas_lut_with(state, small_document(8, 8), 33, false, std::nullopt, off);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  // A P3 document on sRGB: 33³ opaque texels with black and white at the corners; a grid of one
  // is taken as two.
  const Document p3 = tagged(builtin::Builtin::DisplayP3);
  auto table = canvas_lut_with(state, p3, 33, false, std::nullopt, off);
  ASSERT_TRUE(table && *table);
  const std::vector<std::uint8_t>& t = **table;
  ASSERT_EQ(t.size(), 33u * 33 * 33 * 4);
  for (std::size_t k = 0; k < t.size() / 4; ++k) ASSERT_EQ(t[4 * k + 3], 255) << k;
  EXPECT_EQ((std::vector<std::uint8_t>(t.begin(), t.begin() + 3)), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ((std::vector<std::uint8_t>(t.end() - 4, t.end() - 1)),
            (std::vector<std::uint8_t>{255, 255, 255}));
  auto small = canvas_lut_with(state, p3, 1, false, std::nullopt, off);
  ASSERT_TRUE(small && *small);
  EXPECT_EQ((*small)->size(), 2u * 2 * 2 * 4);

  // Gamut Warning against the coated CMYK proof, grid 3: saturated sRGB blue (texel 18, grid
  // point (0, 0, 2)) is beyond any press; mid grey (texel 13) and white (26) are not.
  ProofView warn;
  warn.gamut_warning = true;
  auto marked = canvas_lut_with(state, small_document(8, 8), 3, false, std::nullopt, warn);
  ASSERT_TRUE(marked && *marked);
  const std::vector<std::uint8_t>& m = **marked;
  ASSERT_EQ(m.size(), 27u * 4);
  EXPECT_EQ(m[4 * 18 + 3], 255);
  EXPECT_EQ(m[4 * 13 + 3], 0);
  EXPECT_EQ(m[4 * 26 + 3], 0);
  // Proof Colors alone goes through the proof path: every mark cleared.
  ProofView proof;
  proof.proof_colors = true;
  auto proofed = canvas_lut_with(state, small_document(8, 8), 3, false, std::nullopt, proof);
  ASSERT_TRUE(proofed && *proofed);
  for (std::size_t k = 0; k < 27; ++k) EXPECT_EQ((**proofed)[4 * k + 3], 0) << k;
  // Proofed through a press, saturated blue comes out duller than the monitor's own blue.
  EXPECT_LT((**proofed)[4 * 18 + 2], 250);
}

// A gamut check is built once per pair of profile contents and reused whatever the threshold:
// the same pair, or a profile parsed again from the same bytes, is the same check; another
// profile on either side is another check. The shared check answers bit for bit as one built
// afresh with the caller's threshold.
TEST(GamutCheckForTest, OneCheckPerPairOfProfileContents) {
  using corvanthel_cms::profile::Profile;
  const Profile& srgb = builtin::profile(builtin::Builtin::Srgb);
  const Profile& coated = builtin::profile(builtin::Builtin::CoatedCmyk);
  const Profile& p3 = builtin::profile(builtin::Builtin::DisplayP3);
  auto first = gamut_check_for(srgb, coated);
  ASSERT_TRUE(first);

  auto reparsed = Profile::parse(*coated.to_bytes());
  ASSERT_TRUE(reparsed);
  const struct {
    const char* name;
    const Profile& source;
    const Profile& destination;
    bool same;
  } rows[] = {
      {"the same pair", srgb, coated, true},
      {"the destination parsed again", srgb, *reparsed, true},
      {"another source", p3, coated, false},
      {"another destination", srgb, p3, false},
      {"the pair reversed", coated, srgb, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto again = gamut_check_for(row.source, row.destination);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again == *first, row.same);
  }

  // Gamut Warning on the canvas and the command's count at other thresholds find the check
  // already made.
  auto same_pair = gamut_check_for(srgb, coated);
  ASSERT_TRUE(same_pair);
  const std::size_t before = cached_gamut_checks();
  Session s;
  s.add_document(small_document(4, 4), std::nullopt);
  for (const double threshold : {0.0, 2.5, 9.0}) {
    ProofView warn;
    warn.gamut_warning = true;
    warn.gamut_threshold = static_cast<float>(threshold);
    ASSERT_TRUE(canvas_lut_with(ColorState{}, small_document(4, 4), 5, false, std::nullopt, warn));
    ASSERT_TRUE(s.dispatch("view.gamutWarning",
                           json::Value(json::Object{{"threshold", json::Value(threshold)}}),
                           false));
  }
  EXPECT_EQ(cached_gamut_checks(), before);

  auto fresh = corvanthel_cms::gamut::GamutCheck::create(srgb, coated, 4.0f);
  ASSERT_TRUE(fresh);
  for (int b = 0; b <= 9; ++b)
    for (int g = 0; g <= 9; ++g)
      for (int r = 0; r <= 9; ++r) {
        const float rgb[3] = {float(r) / 9.0f, float(g) / 9.0f, float(b) / 9.0f};
        ASSERT_EQ(std::bit_cast<std::uint32_t>((*same_pair)->delta_e(rgb)),
                  std::bit_cast<std::uint32_t>(fresh->delta_e(rgb)))
            << r << " " << g << " " << b;
      }
}

// ---- proof presets and the 32-bit preview ----

using proof_sim::HdrPreview;
using proof_sim::ProofKind;
using K = ProofKind::Kind;

TEST(ProofSimTest, PerColourFunctionsGiveTheKnownNumbers) {
  using proof_sim::Rgb;
  // Gamma 1.8 read as sRGB: 0.5^1.8 = 0.2872 encodes to about 0.572; the ends stay.
  const Rgb mac = proof_sim::legacy_macintosh({0.5f, 0.0f, 1.0f});
  EXPECT_NEAR(mac[0], 0.572f, 0.001f);
  EXPECT_EQ(mac[1], 0.0f);
  EXPECT_NEAR(mac[2], 1.0f, 1e-6f);
  EXPECT_EQ(proof_sim::legacy_macintosh({-0.3f, 2.0f, 0.0f})[0], 0.0f);
  EXPECT_NEAR(proof_sim::legacy_macintosh({-0.3f, 2.0f, 0.0f})[1], 1.0f, 1e-6f);
  const struct {
    bool protan;
    Rgb in, out;
  } dichromats[] = {
      {true, {0.5f, 0.5f, 0.5f}, {0.502f, 0.502f, 0.502f}},
      {false, {0.5f, 0.5f, 0.5f}, {0.502f, 0.502f, 0.502f}},
      {true, {1.0f, 0.0f, 0.0f}, {0.374f, 0.374f, 0.086f}},
      {false, {1.0f, 0.0f, 0.0f}, {0.579f, 0.579f, 0.0f}},
  };
  for (const auto& d : dichromats) {
    const Rgb out = proof_sim::dichromat(d.in, d.protan);
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_NEAR(out[c], d.out[c], 0.0015f) << d.protan << " " << d.in[0] << " channel " << c;
  }
  // Exposure +1: mid grey enters as the encoding of twice its linear value; what doubles past 1
  // enters as 1; gamma 2 takes the square root of the linear value.
  const HdrPreview brighter{1.0f, 1.0f, HdrPreview::Method::ExposureGamma};
  EXPECT_NEAR(proof_sim::preview_coordinate(0.5f, brighter), 0.686f, 0.001f);
  EXPECT_EQ(proof_sim::preview_coordinate(0.9f, brighter), proof_sim::srgb_encode(1.0f));
  const HdrPreview curved{0.0f, 2.0f, HdrPreview::Method::ExposureGamma};
  const float lin = std::pow((0.5f + 0.055f) / 1.055f, 2.4f);
  const float root = std::sqrt(lin);
  EXPECT_NEAR(proof_sim::preview_coordinate(0.5f, curved), 1.055f * std::pow(root, 1 / 2.4f) - 0.055f,
              1e-5f);
}

// Little CMS as the oracle of each kind's table. The matrix-shaper legs are its own transforms
// (relative colorimetric; those profiles' blacks are 0, so compensation changes nothing there).
// The CMYK legs are built from the press profile's own tags as Little CMS reads and interpolates
// them (BToA1 and AToB1 over the 16-bit Lab encoding), with the black-point scaling in XYZ that
// keeps D50 white and moves the press black: Little CMS's whole CMYK transforms would interpolate
// Lab grids trilinearly and find another press black (through the perceptual table) than the
// engine's library does.
class ProofTableTest : public ::testing::Test {
 protected:
  using Triple = std::array<double, 3>;
  static cmsHPROFILE open(builtin::Builtin b) {
    const auto bytes = builtin::profile(b).to_bytes();
    return cmsOpenProfileFromMem(bytes->data(), static_cast<cmsUInt32Number>(bytes->size()));
  }
  void SetUp() override {
    p3_ = open(builtin::Builtin::DisplayP3);
    srgb_ = open(builtin::Builtin::Srgb);
    cmyk_ = open(builtin::Builtin::CoatedCmyk);
    rec_ = open(builtin::Builtin::Rec2020);
    xyz_ = cmsCreateXYZProfile();
    ASSERT_TRUE(p3_ && srgb_ && cmyk_ && rec_ && xyz_);
    to_inks_ = static_cast<const cmsPipeline*>(cmsReadTag(cmyk_, cmsSigBToA1Tag));
    from_inks_ = static_cast<const cmsPipeline*>(cmsReadTag(cmyk_, cmsSigAToB1Tag));
    ASSERT_TRUE(to_inks_ && from_inks_);
    state_.settings.monitor_profile = "rec2020";
    p3_to_xyz_ = link(p3_, TYPE_RGB_DBL, xyz_, TYPE_XYZ_DBL);
    xyz_to_monitor_ = link(xyz_, TYPE_XYZ_DBL, rec_, TYPE_RGB_DBL);
    // The press black: Lab black through the BToA1 and AToB1 tags, as luminance.
    const std::array<double, 4> black = inks({0.0, 0.0, 0.0});
    press_black_ = xyz_of_inks(black)[1];
    ASSERT_GT(press_black_, 0.001);
  }
  void TearDown() override {
    for (cmsHTRANSFORM t : transforms_) cmsDeleteTransform(t);
    for (cmsHPROFILE p : {p3_, srgb_, cmyk_, rec_, xyz_}) cmsCloseProfile(p);
  }
  cmsHTRANSFORM link(cmsHPROFILE from, cmsUInt32Number in, cmsHPROFILE to, cmsUInt32Number out) {
    cmsHTRANSFORM t = cmsCreateTransform(from, in, to, out, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    EXPECT_NE(t, nullptr);
    transforms_.push_back(t);
    return t;
  }
  static Triple through(cmsHTRANSFORM t, const Triple& in) {
    Triple out{};
    cmsDoTransform(t, in.data(), out.data(), 1);
    return out;
  }
  // Inks (0..1) of a Lab colour through the BToA1 tag.
  std::array<double, 4> inks(const Triple& lab) const {
    const float enc[3] = {float(lab[0] * 652.80 / 65535.0), float((lab[1] + 128.0) * 256.0 / 65535.0),
                          float((lab[2] + 128.0) * 256.0 / 65535.0)};
    float out[4]{};
    cmsPipelineEvalFloat(enc, out, to_inks_);
    return {out[0], out[1], out[2], out[3]};
  }
  // XYZ (D50, white Y 1) of inks through the AToB1 tag.
  Triple xyz_of_inks(const std::array<double, 4>& k) const {
    const float in[4] = {float(k[0]), float(k[1]), float(k[2]), float(k[3])};
    float enc[3]{};
    cmsPipelineEvalFloat(in, enc, from_inks_);
    const cmsCIELab lab{enc[0] * 65535.0 / 652.80, enc[1] * 65535.0 / 256.0 - 128.0,
                        enc[2] * 65535.0 / 256.0 - 128.0};
    cmsCIEXYZ x{};
    cmsLab2XYZ(nullptr, &x, &lab);
    return {x.X, x.Y, x.Z};
  }
  // XYZ with the neutral black of luminance `from` moved onto that of `to`, D50 white kept.
  static Triple compensate(const Triple& xyz, double from, double to) {
    const Triple white{0.9642, 1.0, 0.8249};
    Triple out{};
    for (std::size_t i = 0; i < 3; ++i) {
      const double scale = (1.0 - to) / (1.0 - from);
      out[i] = xyz[i] * scale + (1.0 - scale) * white[i];
    }
    return out;
  }
  // Lab of XYZ, negative components (wide-gamut reds have a little) taken as 0 first, as the
  // engine's connection-space conversion does.
  static Triple lab_of(const Triple& xyz) {
    const cmsCIEXYZ x{std::max(xyz[0], 0.0), std::max(xyz[1], 0.0), std::max(xyz[2], 0.0)};
    cmsCIELab lab{};
    cmsXYZ2Lab(nullptr, &lab, &x);
    return {lab.L, lab.a, lab.b};
  }
  // A P3 colour separated for the press, relative colorimetric, compensated when `bpc`.
  std::array<double, 4> separate(const Triple& p3, bool bpc) {
    const Triple xyz = through(p3_to_xyz_, p3);
    return inks(lab_of(bpc ? compensate(xyz, 0.0, press_black_) : xyz));
  }
  // Inks shown on the Rec. 2020 monitor, relative colorimetric, compensated when `bpc`.
  Triple show_inks(const std::array<double, 4>& k, bool bpc) {
    const Triple xyz = xyz_of_inks(k);
    return through(xyz_to_monitor_, bpc ? compensate(xyz, press_black_, 0.0) : xyz);
  }
  // Every texel of the table of `grid` points against `expected` of its grid colour, within 1/255.
  void check(const Document& doc, const ProofView& proof, bool preview, std::size_t grid,
             const std::function<Triple(Triple)>& expected) {
    auto table = canvas_color::canvas_lut_with(state_, doc, grid, preview, std::nullopt, proof);
    ASSERT_TRUE(table.has_value()) << to_string(table.error());
    ASSERT_TRUE(table->has_value());
    const std::vector<std::uint8_t>& t = **table;
    ASSERT_EQ(t.size(), grid * grid * grid * 4);
    const double last = double(grid - 1);
    for (std::size_t k = 0; k < grid * grid * grid; ++k) {
      const Triple c{double(k % grid) / last, double((k / grid) % grid) / last,
                     double(k / (grid * grid)) / last};
      const Triple want = expected(c);
      for (std::size_t ch = 0; ch < 3; ++ch)
        ASSERT_NEAR(double(t[4 * k + ch]), std::clamp(want[ch], 0.0, 1.0) * 255.0, 1.0)
            << "texel " << k << " channel " << ch;
      ASSERT_EQ(t[4 * k + 3], 0) << "no gamut marks without Gamut Warning";
    }
  }
  ColorState state_;
  cmsHPROFILE p3_{}, srgb_{}, cmyk_{}, rec_{}, xyz_{};
  const cmsPipeline* to_inks_ = nullptr;
  const cmsPipeline* from_inks_ = nullptr;
  double press_black_ = 0.0;
  cmsHTRANSFORM p3_to_xyz_ = nullptr, xyz_to_monitor_ = nullptr;
  std::vector<cmsHTRANSFORM> transforms_;
};

TEST_F(ProofTableTest, PlatesFeedOneInkOrThreeAgainstLittleCms) {
  const Document doc = tagged(builtin::Builtin::DisplayP3);
  for (const bool bpc : {true, false})
    for (const ProofKind kind : {ProofKind{K::WorkingPlate, 0}, ProofKind{K::WorkingPlate, 1},
                                 ProofKind{K::WorkingPlate, 2}, ProofKind{K::WorkingPlate, 3},
                                 ProofKind{K::WorkingCmyPlate, 0}}) {
      SCOPED_TRACE(std::string(kind.id()) + (bpc ? " with compensation" : ""));
      ProofView proof;
      proof.proof_colors = true;
      proof.setup.kind = kind;
      proof.setup.bpc = bpc;
      check(doc, proof, false, 5, [&](Triple c) {
        const std::array<double, 4> k = separate(c, bpc);
        std::array<double, 4> fed{0, 0, 0, 0};
        if (kind.kind == K::WorkingPlate)
          fed[3] = k[kind.plate];
        else
          std::copy(k.begin(), k.begin() + 3, fed.begin());
        return show_inks(fed, true);  // the press to the monitor always compensates
      });
    }
  // A plate over an RGB proof profile is refused.
  ProofView rgb;
  rgb.proof_colors = true;
  rgb.setup.kind = {K::WorkingPlate, 3};
  rgb.setup.profile = std::make_shared<const corvanthel_cms::profile::Profile>(
      builtin::profile(builtin::Builtin::Srgb).clone());
  auto refused = canvas_color::canvas_lut_with(state_, doc, 3, false, std::nullopt, rgb);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(to_string(refused.error()), "plate previews need a CMYK proof profile");
}

TEST_F(ProofTableTest, LegacyAndColourBlindnessAgainstLittleCms) {
  const Document doc = tagged(builtin::Builtin::DisplayP3);
  cmsHTRANSFORM to_srgb = link(p3_, TYPE_RGB_DBL, srgb_, TYPE_RGB_DBL);
  cmsHTRANSFORM show = link(srgb_, TYPE_RGB_DBL, rec_, TYPE_RGB_DBL);
  ProofView proof;
  proof.proof_colors = true;
  proof.setup.kind = {K::LegacyMacintoshRgb, 0};
  check(doc, proof, false, 5, [&](std::array<double, 3> c) {
    // Read as gamma 1.8, encoded as sRGB, shown as sRGB: the document's own profile plays no part.
    for (double& v : c) {
      const double lin = std::pow(v, 1.8);
      v = lin <= 0.0031308 ? 12.92 * lin : 1.055 * std::pow(lin, 1 / 2.4) - 0.055;
    }
    std::array<double, 3> out{};
    cmsDoTransform(show, c.data(), out.data(), 1);
    return out;
  });
  for (const bool protan : {true, false}) {
    SCOPED_TRACE(protan);
    proof.setup.kind = {protan ? K::ColorBlindnessProtanopia : K::ColorBlindnessDeuteranopia, 0};
    check(doc, proof, false, 5, [&](std::array<double, 3> c) {
      std::array<double, 3> s{};
      cmsDoTransform(to_srgb, c.data(), s.data(), 1);
      const proof_sim::Rgb seen =
          proof_sim::dichromat({float(s[0]), float(s[1]), float(s[2])}, protan);
      const std::array<double, 3> in{seen[0], seen[1], seen[2]};
      std::array<double, 3> out{};
      cmsDoTransform(show, in.data(), out.data(), 1);
      return out;
    });
  }
  // Proof Colors off: the kind does not count and no special table is made.
  proof.proof_colors = false;
  auto none = proof_sim::display_lut_with(state_, doc, 5, true, std::nullopt, proof);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // A profile proof without 32-bit preview makes none either.
  ProofView plain;
  plain.proof_colors = true;
  auto plain_none = proof_sim::display_lut_with(state_, doc, 5, true, std::nullopt, plain);
  ASSERT_TRUE(plain_none.has_value());
  EXPECT_FALSE(plain_none->has_value());
}

TEST_F(ProofTableTest, ThirtyTwoBitPreviewAndSoftProofAgainstLittleCms) {
  Document doc = tagged(builtin::Builtin::DisplayP3);
  doc.depth = corvanthel_color::SampleType::F32;
  const HdrPreview preview{1.0f, 1.0f, HdrPreview::Method::ExposureGamma};
  state_.hdr_previews[doc.id] = preview;
  const auto adjusted = [](std::array<double, 3> c) {
    for (double& v : c) {
      const double lin = (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)) * 2.0;
      const double x = std::min(lin, 1.0);
      v = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    }
    return c;
  };
  cmsHTRANSFORM show = link(p3_, TYPE_RGB_DBL, rec_, TYPE_RGB_DBL);
  check(doc, ProofView{}, true, 5, [&](std::array<double, 3> c) {
    std::array<double, 3> out{};
    cmsDoTransform(show, adjusted(c).data(), out.data(), 1);
    return out;
  });
  // Without the flag the preview does not count: the plain table, alpha 255.
  auto plain = canvas_color::canvas_lut_with(state_, doc, 3, false, std::nullopt, ProofView{});
  ASSERT_TRUE(plain && *plain);
  EXPECT_EQ((**plain)[3], 255);

  // With Proof Colors on, the soft proof through the coated CMYK press.
  // With Proof Colors on, the soft proof: separated for the press, the inks clamped, shown.
  for (const bool bpc : {true, false}) {
    SCOPED_TRACE(bpc);
    ProofView proof;
    proof.proof_colors = true;
    proof.setup.bpc = bpc;
    check(doc, proof, true, 5, [&](Triple c) {
      std::array<double, 4> k = separate(adjusted(c), bpc);
      for (double& v : k) v = std::clamp(v, 0.0, 1.0);
      return show_inks(k, bpc);
    });
  }
  // Exposure 0 and gamma 1, or highlight compression, leave the coordinates alone.
  for (const HdrPreview idle : {HdrPreview{}, HdrPreview{3.0f, 2.0f, HdrPreview::Method::HighlightCompression}}) {
    state_.hdr_previews[doc.id] = idle;
    EXPECT_FALSE(state_.hdr_preview(doc).has_value());
  }
  state_.hdr_previews[doc.id] = preview;
  EXPECT_TRUE(state_.hdr_preview(doc).has_value());
  doc.depth = corvanthel_color::SampleType::U16;
  EXPECT_FALSE(state_.hdr_preview(doc).has_value()) << "only 32-bit documents";
}

TEST(ProofSimTest, SignatureNamesTheKindAndThePreview) {
  ColorState state;
  Document doc = tagged(builtin::Builtin::DisplayP3);
  doc.depth = corvanthel_color::SampleType::F32;
  ProofView proof;
  proof.proof_colors = true;
  std::vector<std::uint64_t> seen;
  const auto record = [&] {
    const std::uint64_t sig = display_signature_for(state, doc, std::nullopt, proof);
    EXPECT_EQ(display_signature_for(state, doc, std::nullopt, proof), sig) << "stable";
    for (const std::uint64_t other : seen) EXPECT_NE(sig, other) << seen.size();
    seen.push_back(sig);
  };
  record();
  for (std::uint8_t plate = 0; plate < 4; ++plate) {
    proof.setup.kind = {K::WorkingPlate, plate};
    record();
  }
  for (const K kind : {K::WorkingCmyPlate, K::LegacyMacintoshRgb, K::ColorBlindnessProtanopia,
                       K::ColorBlindnessDeuteranopia}) {
    proof.setup.kind = {kind, 0};
    record();
  }
  state.hdr_previews[doc.id] = {1.0f, 1.0f, HdrPreview::Method::ExposureGamma};
  record();
  state.hdr_previews[doc.id].exposure = 2.0f;
  record();
  state.hdr_previews[doc.id].gamma = 2.0f;
  record();
  // Options that do not count leave the signature as without them: highlight compression, and
  // any options of a document that does not hold 32-bit floats.
  state.hdr_previews[doc.id].method = HdrPreview::Method::HighlightCompression;
  EXPECT_EQ(display_signature_for(state, doc, std::nullopt, proof), seen[8]);
  state.hdr_previews[doc.id].method = HdrPreview::Method::ExposureGamma;
  Document shallow = doc;
  shallow.depth = corvanthel_color::SampleType::U16;
  ColorState without = state;
  without.hdr_previews.clear();
  EXPECT_EQ(display_signature_for(state, shallow, std::nullopt, proof),
            display_signature_for(without, shallow, std::nullopt, proof));
  // The plate index counts only for the single-plate kind.
  ProofView cmy = proof;
  cmy.setup.kind = {K::WorkingCmyPlate, 0};
  ProofView cmy_other = proof;
  cmy_other.setup.kind = {K::WorkingCmyPlate, 2};
  EXPECT_EQ(display_signature_for(without, doc, std::nullopt, cmy),
            display_signature_for(without, doc, std::nullopt, cmy_other));
}

TEST(ProofSimTest, PresetCommandsAndPreviewOptions) {
  const struct {
    std::string_view id, label, kind;
  } presets[] = {
      {"view.proofSetup.workingCyanPlate", "Working Cyan Plate", "workingCyanPlate"},
      {"view.proofSetup.workingMagentaPlate", "Working Magenta Plate", "workingMagentaPlate"},
      {"view.proofSetup.workingYellowPlate", "Working Yellow Plate", "workingYellowPlate"},
      {"view.proofSetup.workingBlackPlate", "Working Black Plate", "workingBlackPlate"},
      {"view.proofSetup.workingCmyPlate", "Working CMY Plate", "workingCmyPlate"},
      {"view.proofSetup.legacyMacintoshRgb", "Legacy Macintosh RGB", "legacyMacintoshRgb"},
      {"view.proofSetup.colorBlindnessProtanopia", "Color Blindness \u2014 Protanopia-type",
       "colorBlindnessProtanopia"},
      {"view.proofSetup.colorBlindnessDeuteranopia", "Color Blindness \u2014 Deuteranopia-type",
       "colorBlindnessDeuteranopia"},
  };
  Session s;
  for (const auto& p : presets) {
    const CommandSpec* spec = commands::find(p.id);
    ASSERT_NE(spec, nullptr) << p.id;
    EXPECT_EQ(spec->label, p.label);
    ASSERT_EQ(spec->menu.size(), 2u);
    EXPECT_EQ(spec->menu[0], "View");
    EXPECT_EQ(spec->menu[1], "Proof Setup");
    EXPECT_EQ(spec->params, "{} (sets the proof and turns Proof Colors on)");
    EXPECT_FALSE(spec->mutating);
    EXPECT_FALSE(spec->shortcut.has_value());
    EXPECT_EQ(spec->enabled(s), std::optional<std::string>("no document open"));
  }
  const CommandSpec* options = commands::find("view.thirtyTwoBitPreviewOptions");
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->label, "32-bit Preview Options\u2026");
  EXPECT_EQ(options->params,
            R"({"method":"exposureGamma|highlightCompression"="exposureGamma","exposure":-20..20=0,"gamma":0.1..9.99=1})");
  EXPECT_EQ(options->enabled(s), std::optional<std::string>("no document open"));

  // The plates switch an RGB proof profile to the working CMYK space; the others keep it.
  s.add_document(small_document(4, 4), std::nullopt);
  const corvanthel_doc::DocId id = s.active_doc()->doc->id;
  const std::size_t steps = s.active_doc()->history.past().size();
  run(s, "view.proofSetup", R"({"profile": "srgb"})");
  const std::string srgb = builtin::profile(builtin::Builtin::Srgb).description;
  const std::string coated = builtin::profile(builtin::Builtin::CoatedCmyk).description;
  EXPECT_EQ(run(s, "view.proofSetup.legacyMacintoshRgb"),
            json::Value(json::Object{{"proof", json::Value("legacyMacintoshRgb")},
                                     {"profile", json::Value(srgb)},
                                     {"proofColors", json::Value(true)}}));
  for (const auto& p : presets) {
    SCOPED_TRACE(std::string(p.id));
    const json::Value reply = run(s, p.id);
    EXPECT_EQ(*reply.find("proof"), json::Value(p.kind));
    EXPECT_EQ(*reply.find("proofColors"), json::Value(true));
    const ProofView view = s.color.proof(id);
    EXPECT_TRUE(view.proof_colors);
    EXPECT_EQ(view.setup.kind, ProofKind::from_id(p.kind));
    EXPECT_EQ(*reply.find("profile"), json::Value(coated)) << "the working CMYK profile";
    EXPECT_EQ(view.setup.profile_id, "working-cmyk");
  }
  EXPECT_EQ(s.active_doc()->history.past().size(), steps) << "no undo steps";
  EXPECT_EQ(options->enabled(s),
            std::optional<std::string>("32-bit Preview Options apply to 32-bit documents"));
  s.add_document(Document("Deep", 4, 4, ColorMode::Rgb, corvanthel_color::SampleType::F32), std::nullopt);
  const corvanthel_doc::DocId deep = s.active_doc()->doc->id;
  EXPECT_EQ(options->enabled(s), std::nullopt);

  // The preview options: clamped, the method's other spelling, a method that is no text ignored,
  // a wrong word refused with nothing stored.
  const struct {
    const char* params;
    const char* method;
    double exposure, gamma;
  } rows[] = {
      {"{}", "exposureGamma", 0.0, 1.0},
      {R"({"exposure": 50, "gamma": 0})", "exposureGamma", 20.0, 0.1f},
      {R"({"method": "highlightCompression", "exposure": -1.5})", "highlightCompression", -1.5, 0.1f},
      {R"({"method": 3, "gamma": "x"})", "highlightCompression", -1.5, 0.1f},
      {R"({"method": "exposureAndGamma", "exposure": -99, "gamma": 20})", "exposureGamma", -20.0, 9.99f},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(run(s, "view.thirtyTwoBitPreviewOptions", r.params),
              json::Value(json::Object{{"method", json::Value(r.method)},
                                       {"exposure", json::Value(r.exposure)},
                                       {"gamma", json::Value(r.gamma)}}))
        << r.params;
  }
  EXPECT_EQ(run_error(s, "view.thirtyTwoBitPreviewOptions", R"({"method": "HighlightCompression", "exposure": 3})"),
            "invalid parameters for `view.thirtyTwoBitPreviewOptions`: method `HighlightCompression` "
            "(exposureGamma|highlightCompression)");
  EXPECT_EQ(s.color.hdr_previews.at(deep).exposure, -20.0f) << "nothing stored";
  EXPECT_EQ(s.color.hdr_previews.count(id), 0u);
}

}  // namespace
}  // namespace canvas_display_test
}  // namespace corvanthel_engine::testing
