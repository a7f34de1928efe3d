// The Filter Gallery commands: the records and the catalogue, the reading of effect stacks and
// of single effects, and the runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanthel_engine/commands.hpp"
#include "filter/filters.hpp"
#include "filter/gallery_cmds.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace gallery_cmds_test {
namespace {

using namespace testing;
using corvanthel_algo::FilterParams;
namespace artistic = corvanthel_algo::artistic;

// One expected effect: the key ends the command id, the name doubles as the command label, and the
// category groups it in the catalogue.
struct CatalogueRow {
  const char* key;
  const char* name;
  const char* category;
};
// The order is part of the test: row i is compared with catalogue filter i and with command record
// i + 1. A new effect needs its row at the matching place, and the counts 47 and 48 in the test go
// up with it.
const CatalogueRow kGalleryRows[] = {
      {"coloredPencil", "Colored Pencil", "Artistic"},
      {"cutout", "Cutout", "Artistic"},
      {"dryBrush", "Dry Brush", "Artistic"},
      {"filmGrain", "Film Grain", "Artistic"},
      {"fresco", "Fresco", "Artistic"},
      {"neonGlow", "Neon Glow", "Artistic"},
      {"paintDaubs", "Paint Daubs", "Artistic"},
      {"paletteKnife", "Palette Knife", "Artistic"},
      {"plasticWrap", "Plastic Wrap", "Artistic"},
      {"posterEdges", "Poster Edges", "Artistic"},
      {"roughPastels", "Rough Pastels", "Artistic"},
      {"smudgeStick", "Smudge Stick", "Artistic"},
      {"sponge", "Sponge", "Artistic"},
      {"underpainting", "Underpainting", "Artistic"},
      {"watercolor", "Watercolor", "Artistic"},
      {"accentedEdges", "Accented Edges", "Brush Strokes"},
      {"angledStrokes", "Angled Strokes", "Brush Strokes"},
      {"crosshatch", "Crosshatch", "Brush Strokes"},
      {"darkStrokes", "Dark Strokes", "Brush Strokes"},
      {"inkOutlines", "Ink Outlines", "Brush Strokes"},
      {"spatter", "Spatter", "Brush Strokes"},
      {"sprayedStrokes", "Sprayed Strokes", "Brush Strokes"},
      {"sumiE", "Sumi-e", "Brush Strokes"},
      {"diffuseGlow", "Diffuse Glow", "Distort"},
      {"glass", "Glass", "Distort"},
      {"oceanRipple", "Ocean Ripple", "Distort"},
      {"basRelief", "Bas Relief", "Sketch"},
      {"chalkCharcoal", "Chalk & Charcoal", "Sketch"},
      {"charcoal", "Charcoal", "Sketch"},
      {"chrome", "Chrome", "Sketch"},
      {"conteCrayon", "Conté Crayon", "Sketch"},
      {"graphicPen", "Graphic Pen", "Sketch"},
      {"halftonePattern", "Halftone Pattern", "Sketch"},
      {"notePaper", "Note Paper", "Sketch"},
      {"photocopy", "Photocopy", "Sketch"},
      {"plaster", "Plaster", "Sketch"},
      {"reticulation", "Reticulation", "Sketch"},
      {"stamp", "Stamp", "Sketch"},
      {"tornEdges", "Torn Edges", "Sketch"},
      {"waterPaper", "Water Paper", "Sketch"},
      {"glowingEdges", "Glowing Edges", "Stylize"},
      {"craquelure", "Craquelure", "Texture"},
      {"grain", "Grain", "Texture"},
      {"mosaicTiles", "Mosaic Tiles", "Texture"},
      {"patchwork", "Patchwork", "Texture"},
      {"stainedGlass", "Stained Glass", "Texture"},
      {"texturizer", "Texturizer", "Texture"},
};

TEST(GalleryCmdsTest, RecordsAndCatalogueWhole) {
  const auto specs = gallery_cmds::specs();
  // One record for the gallery itself plus 47 for the single effects. The check is an ASSERT
  // because the loop below indexes specs[i + 1].
  ASSERT_EQ(specs.size(), 48u);
  EXPECT_EQ(specs[0].id, "filter.filterGallery");
  EXPECT_EQ(specs[0].label, "Filter Gallery…");
  ASSERT_EQ(specs[0].menu.size(), 1u);
  EXPECT_EQ(specs[0].menu[0], "Filter");
  const json::Value cat = gallery_cmds::catalogue();
  EXPECT_EQ(json::write_compact(*cat.find("categories")),
            R"(["Artistic","Brush Strokes","Distort","Sketch","Stylize","Texture"])");
  const auto& filters = cat.find("filters")->as_array();
  // Both tables must have the same length before the loop may index kGalleryRows by the
  // catalogue's positions.
  ASSERT_EQ(filters.size(), std::size(kGalleryRows));
  ASSERT_EQ(std::size(kGalleryRows), 47u);
  for (std::size_t i = 0; i < filters.size(); ++i) {
    const CatalogueRow& r = kGalleryRows[i];
    SCOPED_TRACE(r.key);
    const std::string id = std::string("filter.gallery.") + r.key;
    // Record 0 is the gallery, so the effects start one place later: "coloredPencil", row 0, is
    // specs[1].
    const CommandSpec& spec = specs[i + 1];
    EXPECT_EQ(spec.id, id);
    EXPECT_EQ(spec.label, r.name);
    // The single effects carry no menu path; the gallery record alone sits under "Filter".
    EXPECT_TRUE(spec.menu.empty());
    EXPECT_TRUE(spec.mutating);
    EXPECT_EQ(spec.shortcut, std::nullopt);
    // Compares the function's address, so an effect with a rule of its own would fail even if that
    // rule gave the same answers.
    EXPECT_EQ(spec.enabled, &filters::has_filterable_layer);
    const json::Value& f = filters[i];
    EXPECT_EQ(f.find("key")->as_string(), r.key);
    EXPECT_EQ(f.find("name")->as_string(), r.name);
    EXPECT_EQ(f.find("category")->as_string(), r.category);
    EXPECT_EQ(f.find("command")->as_string(), id);
    // The catalogue must repeat the registered command's grammar word for word, so the two cannot
    // drift apart.
    EXPECT_EQ(f.find("params")->as_string(), commands::find(id)->params);
    // Keys in sorted order.
    std::vector<std::string> keys;
    for (const auto& [k, v] : f.as_object()) keys.push_back(k);
    // Comparing the whole list also catches a key added to the catalogue entries, not just a
    // missing one.
    EXPECT_EQ(keys, (std::vector<std::string>{"category", "command", "key", "name", "params"}));
  }
}

TEST(GalleryCmdsTest, ReadingStacksAndEffects) {
  using GF = artistic::GalleryFilter;
  // Reads the parameters of a single-effect command. Such a command is held as a gallery stack
  // with one effect, so at(0) is that effect, and at() throws if the stack came out empty.
  const auto one = [](const char* id, const char* params) {
    const auto v = filters::params_for(id, parse(params));
    return std::get<FilterParams::FilterGallery>(v->value).effects.at(0);
  };
  // Out-of-range numbers are clamped rather than refused: 99 becomes the maximum, 10.
  EXPECT_EQ(one("filter.gallery.dryBrush", R"({"brushSize": 99})").get("brushSize"), 10.0f);
  // Choices ignore case. A number is read as well, 9 giving "sandstone", while an unknown name
  // falls back to "canvas".
  EXPECT_EQ(one("filter.gallery.texturizer", R"({"texture": "BRICK"})").choice("texture"), "brick");
  EXPECT_EQ(one("filter.gallery.texturizer", R"({"texture": 9})").choice("texture"), "sandstone");
  EXPECT_EQ(one("filter.gallery.texturizer", R"({"texture": "marble"})").choice("texture"), "canvas");
  // Three components are enough for a colour; the alpha is filled in as 1.
  EXPECT_EQ(one("filter.gallery.neonGlow", R"({"glowColor": [1, 0, 0]})").color,
            (std::array<float, 4>{1, 0, 0, 1}));
  // Without the key the effect keeps the colour it is constructed with.
  EXPECT_EQ(one("filter.gallery.neonGlow", "{}").color, artistic::GalleryEffect(GF::NeonGlow).color);
  EXPECT_EQ(one("filter.gallery.chrome", "{}"), artistic::GalleryEffect(GF::Chrome));
  // A seed that does not fit 32 unsigned bits is dropped, not wrapped: -1 is below 0 and
  // 5000000000 is above 4294967295.
  EXPECT_FALSE(one("filter.gallery.grain", R"({"seed": -1})").seed);
  EXPECT_FALSE(one("filter.gallery.grain", R"({"seed": 5000000000})").seed);
  EXPECT_EQ(one("filter.gallery.grain", R"({"seed": 7})").seed, 7u);
  // A stack: values beside the effect or under "params" alike; "params" hides keys beside it.
  const auto stack = [](const char* params) { return gallery_cmds::effects_from_json(parse(params)); };
  const auto a = stack(R"({"effects": [{"filter": "dryBrush", "brushSize": 7}]})");
  const auto b = stack(R"({"effects": [{"filter": "dryBrush", "params": {"brushSize": 7}, "brushSize": 1}]})");
  // Both results must hold a stack before they are dereferenced below.
  ASSERT_TRUE(a && b);
  // The brushSize of 1 beside "params" must have no effect, so both stacks hold 7.
  EXPECT_EQ(*a, *b);
  // The stack's colours are the fallback; an effect's own win; eight hexadecimal digits are none.
  const auto coloured = stack(
      R"({"foreground": "#ff0000", "effects": [{"filter": "charcoal"}, {"filter": "charcoal", "foreground": "#00ff00"}, {"filter": "charcoal", "foreground": "#0000ffff"}]})");
  ASSERT_TRUE(coloured);
  EXPECT_EQ((*coloured)[0].foreground, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ((*coloured)[1].foreground, (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_EQ((*coloured)[2].foreground, (std::array<float, 4>{1, 0, 0, 1}));
  // Hidden effects are left out; "visible": 0 hides nothing.
  EXPECT_EQ(stack(R"({"effects": [{"filter": "chrome", "visible": false}, {"filter": "chrome", "visible": 0}]})")->size(), 1u);
  // The number 5 is no object and so has no filter name. Messages count effects from 0.
  EXPECT_EQ(stack(R"({"effects": [5]})").error(), "effect 0: missing `filter`");
  // One bad effect refuses the whole stack; the good one before it is not kept.
  EXPECT_EQ(stack(R"({"effects": [{"filter": "chrome"}, {"filter": "nope"}]})").error(),
            "effect 1: unknown gallery filter `nope`");
  // A value that is no object gives an empty stack, not an error; refusing emptiness is left to
  // the command.
  EXPECT_TRUE(stack("7")->empty());
  // The bare prefix names no effect, and neither does an unknown key after it.
  EXPECT_FALSE(filters::params_for("filter.gallery.", json::Value{}));
  EXPECT_FALSE(filters::params_for("filter.gallery.nope", json::Value{}));
}

TEST(GalleryCmdsTest, RunsTheStackOrAnswersTheCatalogue) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  EXPECT_EQ(run(s, "filter.filterGallery", R"({"list": true})"), gallery_cmds::catalogue());
  // Asking for the catalogue is no edit, so it leaves no undo step.
  EXPECT_TRUE(s.active_doc()->history.past().empty());
  const std::string needs = to_string(EngineError::failed(
      R"(filter.filterGallery needs `effects`: [{"filter": "<key>", "params": {...}}] (pass {"list": true} for the catalogue))"));
  EXPECT_EQ(run_error(s, "filter.filterGallery", R"({"effects": []})"), needs);
  // Two rules at once: "list" must be the boolean true, so 1 does not ask for the catalogue, and a
  // stack whose effects are all hidden counts as empty.
  EXPECT_EQ(run_error(s, "filter.filterGallery", R"({"list": 1, "effects": [{"filter": "chrome", "visible": false}]})"), needs);
  EXPECT_EQ(run_error(s, "filter.filterGallery", R"({"effects": [{"filter": "chrome"}, {"filter": "nope"}]})"),
            to_string(EngineError::failed("effect 1: unknown gallery filter `nope`")));
  // The refused runs above must not have left a step behind.
  EXPECT_TRUE(s.active_doc()->history.past().empty());
  run(s, "filter.filterGallery", R"({"list": false, "effects": [{"filter": "chrome"}, {"filter": "cutout"}]})");
  // Two effects in one request make one step, labelled after the gallery; a single-effect command
  // is labelled after its effect.
  EXPECT_EQ(s.active_doc()->history.current_label(), "Filter Gallery");
  run(s, "filter.gallery.chrome", "{}");
  EXPECT_EQ(s.active_doc()->history.current_label(), "Chrome");
  EXPECT_EQ(s.active_doc()->history.past().size(), 2u);
  Session none;
  // The open document is checked before the parameters are looked at, so even the catalogue is
  // refused without one.
  EXPECT_EQ(run_error(none, "filter.filterGallery", R"({"list": true})"),
            to_string(EngineError::unavailable("filter.filterGallery", "no document open")));
}

}  // namespace
}  // namespace gallery_cmds_test
}  // namespace corvanthel_engine
