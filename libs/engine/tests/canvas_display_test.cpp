// The colour state's answers for the canvas: which documents need a display transform on which
// monitor, linear-light sources, the signatures that key the canvas caches, and the lookup
// table with its gamut marks, checked against colours whose place is known without the code.
#include <gtest/gtest.h>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/canvas_display.hpp"
#include "corvanthel_engine/display_color.hpp"
#include "fixture.hpp"

namespace corvanthel_engine::testing {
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

}  // namespace
}  // namespace corvanthel_engine::testing
