// The built-in presets against their table, the lookup by name, and the determinism of every
// preset's stroke.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "corvanthel_paint/presets.hpp"
#include "corvanthel_paint/procedural.hpp"
#include "corvanthel_paint/render.hpp"
#include "corvanthel_platform/blake3.hpp"
#include "json_text.hpp"

namespace corvanthel_paint::presets {
namespace {

namespace json = corvanthel_base::json;
using brush::BrushSettings;
using tile::GrayTile;

// One row of the expected table. Rows are paired with the library's list by index, so their order
// is checked along with their contents.
struct Expected {
  const char* group;
  const char* name;
  // A callable rather than a finished tile, so building the table renders no tips; the generator
  // runs when the test reaches the row. An empty result leaves the tip that `read_brush` produced.
  std::function<std::optional<GrayTile>()> tip;  // none: the round tip
  // Holds a patch, not a whole brush. A nested object changes only the members it names, and the
  // tip itself is not described here.
  const char* changes;                           // the JSON of what differs from the base
};

// Has the signature of the `tip` field, so rows can name it directly where others need a lambda.
std::optional<GrayTile> round() { return std::nullopt; }

// The preset table, written from the library's description in the brush JSON keys.
const std::vector<Expected>& table() {
  using namespace procedural;
  // Built once on the first call, so the returned reference stays valid and calling `table()`
  // inside a loop is cheap. Sizes and seeds such as `chalk_tip(64, 7)` must equal the library's
  // own, because the generated tiles are compared too. A new preset needs its row at the same
  // position as in `builtin()`.
  static const std::vector<Expected> rows = {
      {"General", "Hard Round", round, R"({"size":30})"},
      {"General", "Soft Round", round, R"({"size":45,"hardness":0})"},
      {"General", "Hard Round Fine", round, R"({"size":5,"spacing":0.1})"},
      {"General", "Soft Round Large", round, R"({"size":300,"hardness":0,"spacing":0.15})"},
      {"General", "Hard Round Pressure Size", round,
       R"({"size":30,"shapeDynamics":{"enabled":true,"size":{"control":"penPressure"}}})"},
      {"General", "Soft Round Pressure Size", round,
       R"({"size":45,"hardness":0,"shapeDynamics":{"enabled":true,"size":{"control":"penPressure"}}})"},
      {"General", "Hard Round Pressure Opacity", round,
       R"({"size":30,"transfer":{"enabled":true,"opacity":{"control":"penPressure"}}})"},
      {"General", "Soft Round Pressure Opacity", round,
       R"({"size":45,"hardness":0,"transfer":{"enabled":true,"opacity":{"control":"penPressure"}}})"},
      {"General", "Hard Round Pressure Opacity and Flow", round,
       R"({"size":30,"hardness":0.9,"transfer":{"enabled":true,"opacity":{"control":"penPressure"},
           "flow":{"control":"penPressure","minimum":0.2}}})"},
      {"General", "Airbrush Soft", round,
       R"({"size":80,"hardness":0,"spacing":0.1,"flow":0.1,"buildUp":true,"buildUpRate":25})"},
      {"General", "Airbrush Pressure Flow", round,
       R"({"size":120,"hardness":0,"spacing":0.1,"flow":0.15,"buildUp":true,"buildUpRate":30,
           "transfer":{"enabled":true,"flow":{"control":"penPressure"}}})"},
      {"General", "Calligraphy Flat", round,
       R"({"size":28,"spacing":0.05,"angle":45,"roundness":0.2})"},
      {"Dry Media", "Hard Pencil", round, R"({"size":3,"spacing":0.1,"aliased":true})"},
      {"Dry Media", "Soft Pencil", round,
       R"({"size":6,"hardness":0.6,"spacing":0.08,
           "transfer":{"enabled":true,"opacity":{"control":"penPressure","minimum":0.15}},
           "shapeDynamics":{"enabled":true,"size":{"control":"penPressure","minimum":0.4}},
           "texture":{"enabled":true,"pattern":{"procedural":{"style":"paper","size":128,"seed":21}},
                      "scale":0.5,"depth":0.8}})"},
      {"Dry Media", "Chalk", [] { return chalk_tip(64, 7); },
       R"({"size":40,"spacing":0.2,"shapeDynamics":{"enabled":true,"size":{"jitter":0.15},"angle":{"jitter":1}},
           "texture":{"enabled":true,"pattern":{"procedural":{"style":"paper","size":128,"seed":3}},"depth":0.6}})"},
      {"Dry Media", "Charcoal", [] { return charcoal_tip(64, 4); },
       R"({"size":45,"spacing":0.12,"transfer":{"enabled":true,"opacity":{"control":"penPressure","minimum":0.3}},
           "shapeDynamics":{"enabled":true,"size":{"control":"penPressure","minimum":0.5},"angle":{"control":"direction"}},
           "texture":{"enabled":true,"pattern":{"procedural":{"style":"paper","size":128,"seed":5}},
                      "depth":0.7,"mode":"subtract"}})"},
      {"Dry Media", "Pastel", [] { return chalk_tip(64, 31); },
       R"({"size":50,"spacing":0.15,
           "shapeDynamics":{"enabled":true,"angle":{"jitter":1},"roundness":{"jitter":0.3,"minimum":0.5}},
           "scattering":{"enabled":true,"scatter":{"jitter":0.25}},
           "texture":{"enabled":true,"pattern":{"procedural":{"style":"canvas","size":64,"seed":2}},
                      "depth":0.55,"mode":"subtract"}})"},
      {"Dry Media", "Wax Crayon", round,
       R"({"size":22,"hardness":0.85,"spacing":0.08,"roundness":0.7,
           "shapeDynamics":{"enabled":true,"angle":{"control":"direction"}},
           "texture":{"enabled":true,"pattern":{"procedural":{"style":"paper","size":128,"seed":17}},
                      "depth":0.9,"depthJitter":{"jitter":0.3},"eachTip":true,"mode":"hardMix"}})"},
      {"Dry Media", "Dry Bristle", [] { return bristle_tip(64, 5); },
       R"({"size":50,"spacing":0.04,
           "transfer":{"enabled":true,"flow":{"control":"fade","fadeSteps":400,"minimum":0.1}},
           "shapeDynamics":{"enabled":true,"angle":{"control":"direction"}}})"},
      {"Dry Media", "Rake", [] { return rake_tip(64, 3, 7); },
       R"({"size":60,"spacing":0.03,"transfer":{"enabled":true,"opacity":{"control":"penPressure","minimum":0.25}},
           "shapeDynamics":{"enabled":true,"angle":{"control":"direction"}}})"},
      {"Wet Media", "Watercolor Wet Edges", round,
       R"({"size":60,"hardness":0.3,"wetEdges":true,
           "texture":{"enabled":true,"pattern":{"procedural":{"style":"paper","size":256,"seed":9}},
                      "scale":1.5,"depth":0.35}})"},
      {"Wet Media", "Watercolor Wash", round,
       R"({"size":140,"hardness":0,"spacing":0.12,"flow":0.35,"wetEdges":true,
           "transfer":{"enabled":true,"flow":{"control":"penPressure","jitter":0.2}},
           "shapeDynamics":{"enabled":true,"size":{"control":"penPressure","minimum":0.35}},
           "texture":{"enabled":true,"pattern":{"procedural":{"style":"paper","size":256,"seed":13}},
                      "scale":2,"depth":0.25}})"},
      {"Wet Media", "Ink Pen", round,
       R"({"size":8,"spacing":0.05,"shapeDynamics":{"enabled":true,"size":{"control":"penPressure","minimum":0.15}},
           "smoothing":{"amount":0.35}})"},
      {"Wet Media", "Oil Bristle", [] { return bristle_tip(64, 41); },
       R"({"size":70,"spacing":0.03,
           "colorDynamics":{"enabled":true,"perTip":false,"fgBg":{"jitter":0.15},"brightnessJitter":0.05},
           "shapeDynamics":{"enabled":true,"size":{"control":"penPressure","minimum":0.6},"angle":{"control":"direction"}},
           "texture":{"enabled":true,"pattern":{"procedural":{"style":"canvas","size":64,"seed":4}},"depth":0.3}})"},
      {"Wet Media", "Gouache Flat", round,
       R"({"size":40,"hardness":0.9,"spacing":0.05,"roundness":0.35,
           "transfer":{"enabled":true,"flow":{"control":"fade","fadeSteps":600,"minimum":0.35}},
           "shapeDynamics":{"enabled":true,"angle":{"control":"direction"}}})"},
      {"Wet Media", "Ink Wash Sponge", [] { return sponge_tip(96, 8); },
       R"({"size":70,"spacing":0.3,"flow":0.6,"wetEdges":true,
           "shapeDynamics":{"enabled":true,"size":{"jitter":0.2},"angle":{"jitter":1}}})"},
      {"Special Effects", "Spatter", [] { return spatter_tip(64, 11, 14); },
       R"({"size":60,"spacing":0.6,
           "shapeDynamics":{"enabled":true,"size":{"jitter":0.6,"minimum":0.2},"angle":{"jitter":1},
                            "flipXJitter":true,"flipYJitter":true},
           "scattering":{"enabled":true,"scatter":{"jitter":1.5},"bothAxes":true,"count":2,"countJitter":{"jitter":0.5}}})"},
      {"Special Effects", "Stipple", [] { return spatter_tip(64, 77, 40); },
       R"({"size":40,"spacing":0.5,"transfer":{"enabled":true,"opacity":{"control":"penPressure"}},
           "shapeDynamics":{"enabled":true,"angle":{"jitter":1},"flipXJitter":true},
           "scattering":{"enabled":true,"scatter":{"jitter":0.6},"bothAxes":true}})"},
      {"Special Effects", "Confetti", round,
       R"({"size":24,"spacing":1.2,"roundness":0.5,
           "colorDynamics":{"enabled":true,"hueJitter":1,"saturationJitter":0.2,"purity":0.5},
           "shapeDynamics":{"enabled":true,"size":{"jitter":0.5},"angle":{"jitter":1}},
           "scattering":{"enabled":true,"scatter":{"jitter":3},"bothAxes":true,"count":3}})"},
      {"Special Effects", "Foliage", [] { return leaf_tip(64); },
       R"({"size":50,"spacing":0.35,
           "colorDynamics":{"enabled":true,"fgBg":{"jitter":0.6},"hueJitter":0.04,"brightnessJitter":0.12},
           "shapeDynamics":{"enabled":true,"size":{"jitter":0.5,"minimum":0.3},"angle":{"jitter":1},
                            "roundness":{"jitter":0.4,"minimum":0.4},"flipYJitter":true},
           "scattering":{"enabled":true,"scatter":{"jitter":1.2},"bothAxes":true,"count":2,"countJitter":{"jitter":0.5}}})"},
      {"Special Effects", "Grass", [] { return grass_tip(96, 6, 11); },
       R"({"size":70,"colorDynamics":{"enabled":true,"fgBg":{"jitter":0.7},"hueJitter":0.03},
           "shapeDynamics":{"enabled":true,"size":{"control":"penPressure","jitter":0.4,"minimum":0.4},
                            "angle":{"jitter":0.06},"flipXJitter":true},
           "scattering":{"enabled":true,"scatter":{"jitter":0.3}}})"},
      {"Special Effects", "Sparkle", [] { return star_tip(64); },
       R"({"size":40,"spacing":1.5,"transfer":{"enabled":true,"opacity":{"jitter":0.5}},
           "shapeDynamics":{"enabled":true,"size":{"jitter":0.8,"minimum":0.15}},
           "scattering":{"enabled":true,"scatter":{"jitter":2.5},"bothAxes":true}})"},
      {"Special Effects", "Sponge Texture", [] { return sponge_tip(64, 19); },
       R"({"size":60,"spacing":0.45,"transfer":{"enabled":true,"opacity":{"jitter":0.3}},
           "shapeDynamics":{"enabled":true,"angle":{"jitter":1}}})"},
      {"Special Effects", "Canvas Texture", round,
       R"({"size":50,"hardness":0.8,
           "texture":{"enabled":true,"pattern":{"procedural":{"style":"canvas","size":64,"seed":1}},
                      "depth":0.7,"mode":"subtract"}})"},
      {"Special Effects", "Halftone Dots", round,
       R"({"size":80,"hardness":0.5,
           "texture":{"enabled":true,"pattern":{"procedural":{"style":"dots","size":64,"seed":1}},"mode":"hardMix"}})"},
      {"Special Effects", "Dual Grain", round,
       R"({"size":50,"hardness":0.6,"noise":true,
           "dualBrush":{"enabled":true,"size":30,"spacing":0.3,"scatter":1,"count":2,"bothAxes":true,"flip":true}})"},
  };
  return rows;
}

// Each expected brush is rebuilt from the base settings, the row's patch and the row's tip, then
// compared as a whole. A field that the library changes but the row doesn't mention therefore
// fails as surely as a wrong value.
TEST(PresetsTest, BuiltinTableWhole) {
  const std::vector<BrushPreset> all = builtin();
  // Both sizes are asserted, not just expected, because the loop uses an index bounded by `all` to
  // read `table()`. With unequal lengths it could run past the end.
  ASSERT_EQ(all.size(), 36u);
  ASSERT_EQ(table().size(), 36u);
  // These settings stand behind every row. Hard Round gives no spacing and so expects 0.25, while
  // Hard Round Fine replaces it with 0.1.
  BrushSettings base;
  base.spacing = 0.25f;
  base.pressure_size = false;
  // The base goes in as a full tree so that a patch lands beside existing members instead of
  // standing in for them.
  const json::Value base_tree = brush::brush_to_json(base);
  std::map<std::string, int> groups;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Expected& e = table()[i];
    // A fresh copy for each row; merging into a shared tree would carry one preset's changes into
    // the next.
    json::Value tree = base_tree;
    // For Hard Round Pressure Opacity this sets `size` to 30 and, inside `transfer`, only
    // `enabled` and the opacity's `control`. Whatever else the base holds under `transfer` stays.
    testing::merge_tree(tree, testing::parse(e.changes));
    auto read = brush::read_brush(tree);
    // Must stop the test here, since the next line dereferences the result.
    ASSERT_TRUE(read) << e.name << ": " << read.error();
    BrushSettings want = *read;
    // Set after reading, because the row's JSON carries no tip. For rows using `round` the
    // condition is false and the tip stays as read.
    if (std::optional<GrayTile> tip = e.tip()) want.tip = *tip;
    // A row has room for the main tip only, so the one preset with a sampled second tip gets it
    // here. The `string_view` makes this a comparison of text, not of pointers.
    if (std::string_view(e.name) == "Dual Grain")
      want.dual_brush.tip = procedural::spatter_tip(48, 23, 20);
    // A failure here doesn't end the loop, so an inserted or swapped preset shows up as a run of
    // wrong names from that position on.
    EXPECT_EQ(all[i].name, e.name);
    EXPECT_EQ(all[i].group, e.group) << e.name;
    EXPECT_TRUE(all[i].builtin) << e.name;
    // Equality is exact, floats and tip included. Both brushes are printed as text on failure so
    // the differing key can be found.
    EXPECT_EQ(all[i].brush, want) << e.name << "\n"
                                  << brush::brush_to_text(all[i].brush) << "\n"
                                  << brush::brush_to_text(want);
    ++groups[all[i].group];
  }
  // The counts add up to the 36 rows. Comparing the whole map also catches a group that is not one
  // of these four.
  EXPECT_EQ(groups,
            (std::map<std::string, int>{
                {"General", 12}, {"Dry Media", 8}, {"Wet Media", 6}, {"Special Effects", 10}}));
  // Index 35 is the last row, Dual Grain.
  EXPECT_TRUE(std::holds_alternative<brush::Round>(all[35].brush.tip))
      << "the dual tip alone is sampled";
  // Tips are generated from fixed seeds, so a generator drawing on outside randomness or leftover
  // state would fail here.
  EXPECT_EQ(builtin(), all) << "two calls give equal lists, tips included";
}

// `find` yields a pointer into the list it was given, or null when nothing matches, so the list
// has to outlive the result.
TEST(PresetsTest, Find) {
  const std::vector<BrushPreset> all = builtin();
  for (std::string_view name : {"soft round", "SOFT ROUND", "Soft Round"}) {
    const BrushPreset* p = find(all, name);
    ASSERT_TRUE(p) << name;
    EXPECT_EQ(p->name, "Soft Round");
  }
  // Near misses: a trailing space is not trimmed, an empty name matches nothing, a prefix is not
  // enough, and "ß" does not stand for other letters.
  for (std::string_view name : {"soft round ", "", "Soft Roun", "So\xc3\x9ft Round"})
    EXPECT_FALSE(find(all, name)) << name;
  // Only ASCII letters fold: a non-ASCII letter in another case is another name.
  std::vector<BrushPreset> own(1);
  own[0].name = "\xc3\xa9t\xc3\xa9";  // "été"
  // Only the middle ASCII letter differs in case; the bytes of both "é" are identical.
  EXPECT_TRUE(find(own, "\xc3\xa9T\xc3\xa9"));
  // In UTF-8 "é" ends in A9 and "É" in 89, which differ by 0x20, the same bit that separates ASCII
  // cases. A fold applied to every byte would wrongly match them.
  EXPECT_FALSE(find(own, "\xc3\x89t\xc3\xa9"));  // "Été"
  // Between names that differ only in case, the list's order decides.
  std::vector<BrushPreset> two(2);
  two[0].name = "Ink";
  two[1].name = "INK";
  // Compares addresses, because both entries match and only the position tells them apart.
  EXPECT_EQ(find(two, "ink"), &two[0]);
}

// Regression values of every preset's stroke along one curve with a pressure ramp.
TEST(PresetsTest, StrokeDigests) {
  // The included text must expand to pairs of name and hex digest. It needs one for each preset
  // plus one named "(library)", 37 for 36 presets.
  const std::pair<const char*, const char*> expected[] = {
#include "preset_digests.inc"
  };
  // With 8-bit samples the digest sees rounded values, so a float difference that rounds to the
  // same byte doesn't change it.
  const corvanthel_color::PixelFormat fmt{corvanthel_color::ColorMode::Rgb,
                                          corvanthel_color::SampleType::U8, true};
  // Only this area is digested; paint that a large brush puts beyond it has no effect on the
  // result.
  const corvanthel_geom::Rect area{0, 0, 96, 48};
  std::vector<dynamics::StrokePoint> pts;
  // Thirteen points, both ends included: x runs from 10 to 82 and y stays between 12 and 36,
  // inside the area.
  for (int i = 0; i <= 12; ++i) {
    dynamics::StrokePoint p;
    p.x = 10 + 6.0 * i;
    p.y = 24 + 12 * std::sin(i * 0.5);
    p.time = 16.0 * i;
    // Rises from 0.1 to 1.0, with 0.55 at the middle point, so pressure-controlled presets see a
    // changing input that never reaches zero.
    p.pressure = 0.1f + 0.9f * static_cast<float>(i) / 12.0f;
    pts.push_back(p);
  }
  std::map<std::string, std::string> got;
  std::string library;  // the whole list in its JSON text, tips included
  // The texts are joined in list order, so reordering presets changes this digest even when each
  // stroke stays the same.
  for (const BrushPreset& p : builtin()) library += json::write_compact(brush::preset_to_json(p));
  got["(library)"] = corvanthel_platform::blake3::to_hex(corvanthel_platform::blake3::hash(
      {reinterpret_cast<const std::uint8_t*>(library.data()), library.size()}));
  for (const BrushPreset& p : builtin()) {
    // A new surface for each preset keeps its digest independent of the strokes before it.
    corvanthel_raster::Surface s(fmt);
    s.fill_rect(area, std::vector<float>{1, 1, 1, 1});
    (void)render::render_stroke(s, p.brush, pts, nullptr, false, 1.0f);
    const std::vector<std::uint8_t> bytes = s.to_interleaved(area);
    got[p.name] = corvanthel_platform::blake3::to_hex(corvanthel_platform::blake3::hash(bytes));
  }
  // `got[name]` adds an empty string when no preset has that name, so a stale entry fails the
  // comparison.
  for (const auto& [name, hex] : expected) EXPECT_EQ(got[name], hex) << name;
  // Catches the opposite case: a preset without an expected digest passes the loop unnoticed, but
  // leaves `got` with 38 entries against 37.
  EXPECT_EQ(got.size(), std::size(expected));
}

}  // namespace
}  // namespace corvanthel_paint::presets
