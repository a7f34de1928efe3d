// The gradient and style preset commands read their record-shaped lists as they did before they
// read through their declarations: a gradient's colour stops and opacity stops, and a style's
// effects with each kind's own keys. The outcomes were recorded from the hand-written readers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <string>

#include "corvanthel_doc/effects.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_raster/surface.hpp"
#include "reader_rows.hpp"

namespace corvanthel_engine {
namespace preset_readers_test {
namespace {

// The gradient preset named "Row": its stops and opacity stops as its listing shows them.
std::string row_gradient(const Session& s) {
  // Looks through the groups by name instead of going straight to "Basics", so the answer does not
  // depend on where the command filed the preset. The first match in group order is returned, and
  // a second preset called "Row" would go unseen. The session's preset state must already exist,
  // as the pointer is followed without a test.
  for (const auto& group : s.preset_state->gradients)
    for (const auto& preset : group.items)
      if (preset.name == "Row") return json::write_compact(preset.to_json());
  // Reached when no group holds the preset. The text differs from a preset's JSON, so a command
  // that replies with success but stores nothing still fails its row.
  return "none";
}

// The effects of the style preset named "Row", one debug text each.
std::string row_style(const Session& s) {
  // The same search as in row_gradient, but over the style groups. It reports the debug text of
  // the stored effects, so a row also pins the defaults of fields its parameters left out, such as
  // the contour or the altitude.
  for (const auto& group : s.preset_state->styles)
    for (const auto& preset : group.items)
      if (preset.name == "Row") {
        // Also serves as the marker for the first effect: while it is empty, no separator is due.
        std::string out;
        // The separator is chosen before the new text is appended, so the first effect gets none.
        // Three strokes come out as "Stroke {...}; Stroke {...}; Stroke {...}" in stored order,
        // which makes the order part of what is compared.
        for (const auto& effect : preset.effects)
          out += (out.empty() ? "" : "; ") + corvanthel_doc::effects::debug_string(effect);
        // An empty style gives its own text, so it cannot be mistaken for the "none" of a preset
        // that was not found. The rows with an empty list, or with "x" in place of the list, rely
        // on this: the preset exists and holds zero effects.
        return out.empty() ? "no effects" : out;
      }
  // No style group holds the preset.
  return "none";
}

// The top layer's pixels at x = 0, 16 and 31 of the first row, 8-bit RGBA, after the gradient
// tool drew from (0, 0) to (31, 0).
std::string row_pixels(const Session& s) {
  // The last entry of the list is the top layer. The session needs an active document with at
  // least one layer, and that layer must hold pixels, because none of these steps is checked here.
  const corvanthel_raster::Surface* pixels = s.active_doc()->doc->layers.back().content.pixels();
  std::string out;
  // The two ends of the drag and a point just past its middle. The ends show which stop lies on
  // which side, and the middle shows how the two are blended.
  for (const std::int32_t x : {0, 16, 31}) {
    // Declared inside the loop, so the channels start from zero for each pixel and nothing carries
    // over from the one before.
    std::array<float, 4> rgba{};
    pixels->read_pixel(x, 0, rgba);
    // Channels are floats with 1.0 as full strength, so they are scaled by 255 and rounded to the
    // nearest whole number: 0.533 gives 135.9 and prints as 136. Nothing is clamped, so a channel
    // above 1.0 would print as more than 255. The pixels are parted by one space, with none before
    // the first.
    out += fmt::format("{}({},{},{},{})", out.empty() ? "" : " ", std::lround(rgba[0] * 255),
                       std::lround(rgba[1] * 255), std::lround(rgba[2] * 255),
                       std::lround(rgba[3] * 255));
  }
  return out;
}

// 1025 opacity stops, one more than a gradient takes.
const std::string kTooManyOpacityStops = [] {
  // Holds the inside of the list only; the brackets around it are added in the return statement.
  std::string stops;
  // The std::string around the separator is needed because two plain literals cannot be joined
  // with +. The result is "[0,1],[0,1],..." with no trailing comma, which JSON would not allow.
  // Each entry is well formed on its own, so the count is the one thing left to reject.
  for (int i = 0; i < 1025; ++i) stops += std::string(i == 0 ? "" : ",") + "[0,1]";
  // The two colour stops are valid, because the colour stops are checked before the opacity stops
  // and a mistake there would be reported instead of the count.
  return R"({"name":"Row","stops":["#000000","#ffffff"],"transparency":[)" + stops + "]}";
}();

// Must stay below kTooManyOpacityStops: within one file such objects are initialised in order of
// definition, and a row here takes that string's c_str(). A row holds the command, its parameters
// and the expected outcome. On success that is the reply, then " | ", then what the observer
// returns; on failure it is the error alone. Bare colours are spread evenly by their index, so
// three land at 0, 0.5 and 1. In a mixed list the index still counts: after [0.25,"#ff0000"] the
// bare second of two lands at 1.0.
const reader_rows::Row kGradientRows[] = {
    {"gradient.presets.new", R"({"name":"Row","stops":["#ff0000","#0000ff","#00ff00"]})",
     "=> {\"group\":\"Basics\",\"name\":\"Row\"} | "
     "{\"name\":\"Row\",\"stops\":[[0.0,\"#ff0000\"],[0.5,\"#0000ff\"],[1.0,\"#00ff00\"]],"
     "\"transparency\":[]}"},
    {"gradient.presets.new", R"({"name":"Row","stops":["#ff0000"]})",
     "error: invalid parameters for `gradient.presets.new`: a gradient needs at least 2 colour "
     "stops"},
    {"gradient.presets.new", R"({"name":"Row","stops":[]})",
     "error: invalid parameters for `gradient.presets.new`: a gradient needs at least 2 colour "
     "stops"},
    {"gradient.presets.new",
     R"({"name":"Row","stops":[[0.5,"#00ff00"],[0,"foreground"],[1,"background"]]})",
     "=> {\"group\":\"Basics\",\"name\":\"Row\"} | "
     "{\"name\":\"Row\",\"stops\":[[0.0,\"foreground\"],[0.5,\"#00ff00\"],[1.0,\"background\"]],"
     "\"transparency\":[]}"},
    {"gradient.presets.new", R"({"name":"Row","stops":[[2,"#000000"],[-1,"#ffffff"]]})",
     "=> {\"group\":\"Basics\",\"name\":\"Row\"} | "
     "{\"name\":\"Row\",\"stops\":[[0.0,\"#ffffff\"],[1.0,\"#000000\"]],\"transparency\":[]}"},
    {"gradient.presets.new", R"({"name":"Row","stops":[[0.25,"#ff0000"],"#00ff00"]})",
     "=> {\"group\":\"Basics\",\"name\":\"Row\"} | "
     "{\"name\":\"Row\",\"stops\":[[0.25,\"#ff0000\"],[1.0,\"#00ff00\"]],\"transparency\":[]}"},
    {"gradient.presets.new", R"({"name":"Row","stops":[[0.5]]})",
     "error: invalid parameters for `gradient.presets.new`: stops are [location, "
     "\"#rrggbb\"|\"foreground\"|\"background\"]"},
    {"gradient.presets.new", R"({"name":"Row","stops":[[0.5,"#ff0000",1],"#00ff00"]})",
     "error: invalid parameters for `gradient.presets.new`: stops are [location, "
     "\"#rrggbb\"|\"foreground\"|\"background\"]"},
    {"gradient.presets.new", R"({"name":"Row","stops":[5,"#00ff00"]})",
     "error: invalid parameters for `gradient.presets.new`: stops are [location, "
     "\"#rrggbb\"|\"foreground\"|\"background\"]"},
    {"gradient.presets.new", R"({"name":"Row","stops":[[0.5,"#zz0000"],"#00ff00"]})",
     "error: invalid parameters for `gradient.presets.new`: bad stop colour `#zz0000`"},
    {"gradient.presets.new", R"({"name":"Row","stops":["red","#00ff00"]})",
     "error: invalid parameters for `gradient.presets.new`: bad stop colour `red`"},
    {"gradient.presets.new", R"({"name":"Row","stops":"x"})",
     "error: invalid parameters for `gradient.presets.new`: missing `stops`"},
    {"gradient.presets.new", R"({"name":"Row","stops":null})",
     "error: invalid parameters for `gradient.presets.new`: missing `stops`"},
    {"gradient.presets.new",
     R"({"name":"Row","stops":["#000000","#ffffff"],"transparency":[[1,0],[0,100],[0.5,250]]})",
     "=> {\"group\":\"Basics\",\"name\":\"Row\"} | "
     "{\"name\":\"Row\",\"stops\":[[0.0,\"#000000\"],[1.0,\"#ffffff\"]],\"transparency\":[[0.0,100."
     "0],[0.5,100.0],[1.0,0.0]]}"},
    {"gradient.presets.new", R"({"name":"Row","stops":["#000000","#ffffff"],"transparency":[]})",
     "=> {\"group\":\"Basics\",\"name\":\"Row\"} | "
     "{\"name\":\"Row\",\"stops\":[[0.0,\"#000000\"],[1.0,\"#ffffff\"]],\"transparency\":[]}"},
    {"gradient.presets.new", R"({"name":"Row","stops":["#000000","#ffffff"],"transparency":"x"})",
     "error: invalid parameters for `gradient.presets.new`: `transparency` is [[location, opacity "
     "%], …]"},
    {"gradient.presets.new", R"({"name":"Row","stops":["#000000","#ffffff"],"transparency":[[0]]})",
     "error: invalid parameters for `gradient.presets.new`: an opacity stop is [location 0..1, "
     "opacity 0..100]"},
    {"gradient.presets.new",
     R"({"name":"Row","stops":["#000000","#ffffff"],"transparency":[[0,50],[1,"x"]]})",
     "error: invalid parameters for `gradient.presets.new`: opacity stops are numbers"},
    {"gradient.presets.new",
     R"({"name":"Row","stops":["#000000","#ffffff"],"transparency":[[0,1e300]]})",
     "error: invalid parameters for `gradient.presets.new`: opacity stops are numbers"},
    {"gradient.presets.new", kTooManyOpacityStops.c_str(),
     "error: invalid parameters for `gradient.presets.new`: too many opacity stops (max 1024)"},
    {"gradient.presets.new", R"({"name":"Row","stops":[[0.5]],"transparency":"x"})",
     "error: invalid parameters for `gradient.presets.new`: stops are [location, "
     "\"#rrggbb\"|\"foreground\"|\"background\"]"},
    {"gradient.presets.new", R"({"name":"Row","transparency":"x"})",
     "=> {\"group\":\"Basics\",\"name\":\"Row\"} | "
     "{\"name\":\"Row\",\"stops\":[[0.0,\"foreground\"],[1.0,\"background\"]],\"transparency\":[]"
     "}"},
};

// Keys inside an effect are read leniently, while the shape of the list is not. A value of the
// wrong type or an unknown name leaves the default: distance "x" stays 5.0, blend "nope" stays
// Multiply, and position "x" gives Outside. Opacity is a percentage clamped to 0..1, so 250
// becomes 1.0 and -5 becomes 0.0, but a size of -3 is kept. "#ff8000" gives 0.5019608 for green,
// which is 128/255. A colour given as a list keeps its first three numbers unclamped, so 2 stays
// 2.0, and the fourth is dropped.
const reader_rows::Row kStyleRows[] = {
    {"style.presets.new", R"({"name":"Row","effects":[]})",
     "=> {\"effects\":0,\"group\":\"Basics\",\"name\":\"Row\"} | no effects"},
    {"style.presets.new", R"({"name":"Row","effects":"x"})",
     "=> {\"effects\":0,\"group\":\"Basics\",\"name\":\"Row\"} | no effects"},
    {"style.presets.new", R"({"name":"Row","effects":[["dropShadow"]]})",
     "=> {\"effects\":1,\"group\":\"Basics\",\"name\":\"Row\"} | DropShadow { common: FxCommon { "
     "enabled: true, blend: Multiply, opacity: 0.75 }, color: Color { mode: Rgb, c: [0.0, 0.0, "
     "0.0, 0.0], alpha: 1.0 }, angle: 120.0, use_global_light: true, distance: 5.0, spread: 0.0, "
     "size: 5.0, contour: Linear, anti_alias: false, noise: 0.0, knocks_out: true }"},
    {"style.presets.new",
     R"({"name":"Row","effects":[["dropShadow",{"enabled":false,"blend":"screen","opacity":250,"color":"#ff8000","angle":30,"distance":"x","size":12}]]})",
     "=> {\"effects\":1,\"group\":\"Basics\",\"name\":\"Row\"} | DropShadow { common: FxCommon { "
     "enabled: false, blend: Screen, opacity: 1.0 }, color: Color { mode: Rgb, c: [1.0, 0.5019608, "
     "0.0, 0.0], alpha: 1.0 }, angle: 30.0, use_global_light: true, distance: 5.0, spread: 0.0, "
     "size: 12.0, contour: Linear, anti_alias: false, noise: 0.0, knocks_out: true }"},
    {"style.presets.new",
     R"({"name":"Row","effects":[["innerShadow",{"enabled":1,"blend":"nope","opacity":-5,"color":[0.5,0.25,2,0.5]}]]})",
     "=> {\"effects\":1,\"group\":\"Basics\",\"name\":\"Row\"} | InnerShadow { common: FxCommon { "
     "enabled: true, blend: Multiply, opacity: 0.0 }, color: Color { mode: Rgb, c: [0.5, 0.25, "
     "2.0, 0.0], alpha: 1.0 }, angle: 120.0, use_global_light: true, distance: 5.0, spread: 0.0, "
     "size: 5.0, contour: Linear, anti_alias: false, noise: 0.0, knocks_out: false }"},
    {"style.presets.new",
     R"({"name":"Row","effects":[["outerGlow",{"color":"##00ff00ff","size":7,"opacity":"x"}]]})",
     "=> {\"effects\":1,\"group\":\"Basics\",\"name\":\"Row\"} | OuterGlow { common: FxCommon { "
     "enabled: true, blend: Screen, opacity: 0.75 }, paint: Color(Color { mode: Rgb, c: [0.0, 1.0, "
     "0.0, 0.0], alpha: 1.0 }), technique: Softer, spread: 0.0, size: 7.0, contour: Linear, "
     "anti_alias: false, range: 0.5, jitter: 0.0, noise: 0.0, source: Edge }"},
    {"style.presets.new", R"({"name":"Row","effects":[["innerGlow",{"color":"#12","size":-3}]]})",
     "=> {\"effects\":1,\"group\":\"Basics\",\"name\":\"Row\"} | InnerGlow { common: FxCommon { "
     "enabled: true, blend: Screen, opacity: 0.75 }, paint: Color(Color { mode: Rgb, c: [1.0, 1.0, "
     "0.74509805, 0.0], alpha: 1.0 }), technique: Softer, spread: 0.0, size: -3.0, contour: "
     "Linear, anti_alias: false, range: 0.5, jitter: 0.0, noise: 0.0, source: Edge }"},
    {"style.presets.new",
     R"({"name":"Row","effects":[["stroke",{"size":9,"position":"center","color":"#0000ff"}],["stroke",{"position":"inside"}],["stroke",{"position":"x"}]]})",
     "=> {\"effects\":3,\"group\":\"Basics\",\"name\":\"Row\"} | Stroke { common: FxCommon { "
     "enabled: true, blend: Normal, opacity: 1.0 }, size: 9.0, position: Center, paint: "
     "Color(Color { mode: Rgb, c: [0.0, 0.0, 1.0, 0.0], alpha: 1.0 }) }; Stroke { common: FxCommon "
     "{ enabled: true, blend: Normal, opacity: 1.0 }, size: 3.0, position: Inside, paint: "
     "Color(Color { mode: Rgb, c: [1.0, 0.0, 0.0, 0.0], alpha: 1.0 }) }; Stroke { common: FxCommon "
     "{ enabled: true, blend: Normal, opacity: 1.0 }, size: 3.0, position: Outside, paint: "
     "Color(Color { mode: Rgb, c: [1.0, 0.0, 0.0, 0.0], alpha: 1.0 }) }"},
    {"style.presets.new",
     R"({"name":"Row","effects":[["colorOverlay",{"color":"#zz00FF","blend":"multiply"}]]})",
     "=> {\"effects\":1,\"group\":\"Basics\",\"name\":\"Row\"} | ColorOverlay { common: FxCommon { "
     "enabled: true, blend: Multiply, opacity: 1.0 }, color: Color { mode: Rgb, c: [0.0, 0.0, 1.0, "
     "0.0], alpha: 1.0 } }"},
    {"style.presets.new",
     R"({"name":"Row","effects":[["gradientOverlay",{"from":"#ff0000","to":[0,0,1],"angle":45}]]})",
     "=> {\"effects\":1,\"group\":\"Basics\",\"name\":\"Row\"} | GradientOverlay { common: "
     "FxCommon { enabled: true, blend: Normal, opacity: 1.0 }, gradient: Gradient { stops: [(0.0, "
     "Color { mode: Rgb, c: [1.0, 0.0, 0.0, 0.0], alpha: 1.0 }), (1.0, Color { mode: Rgb, c: [0.0, "
     "0.0, 1.0, 0.0], alpha: 1.0 })], opacity_stops: [], style: Linear, angle: 45.0, scale: 1.0, "
     "reverse: false, align: true, offset: (0.0, 0.0) }, dither: false }"},
    {"style.presets.new",
     R"({"name":"Row","effects":[["patternOverlay",{"pattern":"Bubbles","opacity":50}]]})",
     "=> {\"effects\":1,\"group\":\"Basics\",\"name\":\"Row\"} | PatternOverlay { common: FxCommon "
     "{ enabled: true, blend: Normal, opacity: 0.5 }, name: \"Bubbles\", id: \"\", scale: 1.0, "
     "angle: 0.0, link: true, phase: (0.0, 0.0) }"},
    {"style.presets.new",
     R"({"name":"Row","effects":[["satin",{"color":"#ffffff","angle":10,"distance":3,"size":4}]]})",
     "=> {\"effects\":1,\"group\":\"Basics\",\"name\":\"Row\"} | Satin { common: FxCommon { "
     "enabled: true, blend: Multiply, opacity: 0.5 }, color: Color { mode: Rgb, c: [1.0, 1.0, 1.0, "
     "0.0], alpha: 1.0 }, angle: 10.0, distance: 3.0, size: 4.0, contour: Linear, anti_alias: "
     "true, invert: true }"},
    {"style.presets.new",
     R"({"name":"Row","effects":[["bevelEmboss",{"enabled":false,"style":"pillow","depth":250,"size":8,"soften":2,"angle":60,"opacity":10}]]})",
     "=> {\"effects\":1,\"group\":\"Basics\",\"name\":\"Row\"} | BevelEmboss { enabled: false, "
     "style: PillowEmboss, technique: Smooth, depth: 2.5, up: true, size: 8.0, soften: 2.0, angle: "
     "60.0, altitude: 30.0, use_global_light: true, gloss_contour: Linear, highlight: FxCommon { "
     "enabled: true, blend: Screen, opacity: 0.75 }, highlight_color: Color { mode: Rgb, c: [1.0, "
     "1.0, 1.0, 0.0], alpha: 1.0 }, shadow: FxCommon { enabled: true, blend: Multiply, opacity: "
     "0.75 }, shadow_color: Color { mode: Rgb, c: [0.0, 0.0, 0.0, 0.0], alpha: 1.0 }, contour: "
     "None, texture: None }"},
    {"style.presets.new",
     R"({"name":"Row","effects":[["bevelEmboss",{"style":"emboss"}],["bevelEmboss",{"style":"x"}]]})",
     "=> {\"effects\":2,\"group\":\"Basics\",\"name\":\"Row\"} | BevelEmboss { enabled: true, "
     "style: Emboss, technique: Smooth, depth: 1.0, up: true, size: 5.0, soften: 0.0, angle: "
     "120.0, altitude: 30.0, use_global_light: true, gloss_contour: Linear, highlight: FxCommon { "
     "enabled: true, blend: Screen, opacity: 0.75 }, highlight_color: Color { mode: Rgb, c: [1.0, "
     "1.0, 1.0, 0.0], alpha: 1.0 }, shadow: FxCommon { enabled: true, blend: Multiply, opacity: "
     "0.75 }, shadow_color: Color { mode: Rgb, c: [0.0, 0.0, 0.0, 0.0], alpha: 1.0 }, contour: "
     "None, texture: None }; BevelEmboss { enabled: true, style: InnerBevel, technique: Smooth, "
     "depth: 1.0, up: true, size: 5.0, soften: 0.0, angle: 120.0, altitude: 30.0, "
     "use_global_light: true, gloss_contour: Linear, highlight: FxCommon { enabled: true, blend: "
     "Screen, opacity: 0.75 }, highlight_color: Color { mode: Rgb, c: [1.0, 1.0, 1.0, 0.0], alpha: "
     "1.0 }, shadow: FxCommon { enabled: true, blend: Multiply, opacity: 0.75 }, shadow_color: "
     "Color { mode: Rgb, c: [0.0, 0.0, 0.0, 0.0], alpha: 1.0 }, contour: None, texture: None }"},
    {"style.presets.new", R"({"name":"Row","effects":[["dropShadow",7]]})",
     "=> {\"effects\":1,\"group\":\"Basics\",\"name\":\"Row\"} | DropShadow { common: FxCommon { "
     "enabled: true, blend: Multiply, opacity: 0.75 }, color: Color { mode: Rgb, c: [0.0, 0.0, "
     "0.0, 0.0], alpha: 1.0 }, angle: 120.0, use_global_light: true, distance: 5.0, spread: 0.0, "
     "size: 5.0, contour: Linear, anti_alias: false, noise: 0.0, knocks_out: true }"},
    {"style.presets.new", R"({"name":"Row","effects":[["bogus",{}]]})",
     "error: invalid parameters for `style.presets.new`: unknown effect bogus"},
    {"style.presets.new", R"({"name":"Row","effects":[["dropShadow"],[]]})",
     "error: invalid parameters for `style.presets.new`: each effect is [kind, params]"},
    {"style.presets.new", R"({"name":"Row","effects":[[5,{}]]})",
     "error: invalid parameters for `style.presets.new`: each effect is [kind, params]"},
    {"style.presets.new", R"({"name":"Row","effects":["dropShadow"]})",
     "error: invalid parameters for `style.presets.new`: each effect is [kind, params]"},
    // The effects are checked after the layer and the kinds of content asked for.
    {"style.presets.new",
     R"({"name":"Row","effects":[[5]],"includeEffects":false,"includeBlending":false})",
     "error: invalid parameters for `style.presets.new`: include effects and/or blending options"},
    {"style.presets.new", R"({"name":"Row","effects":[[5]],"layer":999999999})",
     "error: no such layer LayerId(999999999)"},
};

// Locations are clamped to 0..1 and the stops are then sorted by them:
// [2,"#000000"],[-1,"#ffffff"] is stored as white at 0.0 and black at 1.0. Opacities are clamped
// to 0..100 in the same way, so 250 is stored as 100.0. Leaving out `stops` differs from giving
// null: without the key the preset runs from foreground to background and even a malformed
// `transparency` is ignored, while null is an error.
TEST(PresetReadersTest, GradientStopsReadAsBefore) {
  // Observing the stored preset matters because the reply carries just the group and the name.
  // Without it, a change in how stops are placed, clamped or sorted would pass unnoticed.
  reader_rows::expect_rows(kGradientRows, {.observe = row_gradient});
}

// The gradient tool: its own colours first, then a preset by its trimmed name, then stops of its
// own, else the current gradient; opacity stops with each.
const reader_rows::Row kToolRows[] = {
    {"paint.gradient", R"({"from":[0,0],"to":[31,0]})",
     "=> null | (4,4,4,255) (136,136,136,255) (255,255,255,255)"},
    {"paint.gradient",
     R"({"from":[0,0],"to":[31,0],"colors":["#ff0000","#0000ff"],"gradient":"x"})",
     "=> null | (250,0,4,255) (119,0,136,255) (0,0,255,255)"},
    {"paint.gradient", R"({"from":[0,0],"to":[31,0],"colors":[],"stops":["#ff0000","#00ff00"]})",
     "=> null | (250,4,0,255) (119,136,0,255) (0,255,0,255)"},
    {"paint.gradient", R"({"from":[0,0],"to":[31,0],"colors":"x","gradient":"  Black, White "})",
     "=> null | (4,4,4,255) (136,136,136,255) (255,255,255,255)"},
    {"paint.gradient", R"({"from":[0,0],"to":[31,0],"gradient":"Nope","stops":"x"})",
     "error: invalid parameters for `paint.gradient`: no gradient preset \"Nope\""},
    {"paint.gradient", R"({"from":[0,0],"to":[31,0],"gradient":"  ","stops":"x"})",
     "error: invalid parameters for `paint.gradient`: missing `stops`"},
    {"paint.gradient", R"({"from":[0,0],"to":[31,0],"gradient":5,"stops":null})",
     "error: invalid parameters for `paint.gradient`: missing `stops`"},
    {"paint.gradient",
     R"({"from":[0,0],"to":[31,0],"stops":["#ff0000","#00ff00"],"transparency":[[0,0],[1,100]]})",
     "=> null | (250,4,0,4) (119,136,0,136) (0,255,0,255)"},
    {"paint.gradient", R"({"from":[0,0],"to":[31,0],"transparency":[[0,100],[1,0]]})",
     "=> null | (4,4,4,251) (136,136,136,119) (0,0,0,0)"},
    {"paint.gradient", R"({"from":[0,0],"to":[31,0],"transparency":"x"})",
     "error: invalid parameters for `paint.gradient`: `transparency` is [[location, opacity %], "
     "…]"},
    {"paint.gradient",
     R"({"from":[0,0],"to":[31,0],"gradient":"Black, White","transparency":[[0,"x"]]})",
     "error: invalid parameters for `paint.gradient`: opacity stops are numbers"},
    {"paint.gradient",
     R"({"from":[0,0],"to":[31,0],"colors":["#ff0000","#0000ff"],"transparency":[[0,0],[1,100]]})",
     "=> null | (250,0,4,4) (119,0,136,136) (0,0,255,255)"},
};

// A source that is unusable may be passed over or may be an error, and the rows pin which. An
// empty `colors` list or one that is not a list falls through to the next source, as does a
// `gradient` that is blank or a number. A preset name that is not found is an error, reported
// ahead of a bad `stops`. Usable `colors` win outright, so the unknown preset "x" beside them is
// not reported.
TEST(PresetReadersTest, TheGradientToolsStopsReadAsBefore) {
  // The expected numbers fit sampling at pixel centres along the 31-pixel drag. At x = 0 the
  // position is 0.5/31, about 0.016, which gives 4 of 255; at x = 16 it is 16.5/31, about 0.532,
  // which gives 136; at x = 31 it passes the end and holds the last stop. Opacity follows the same
  // positions, so a fade from 100 to 0 gives alphas 251, 119 and 0. The fully transparent pixel
  // reads back with zero colour as well, although the gradient is white there.
  reader_rows::expect_rows(kToolRows, {.observe = row_pixels});
}

// One malformed entry fails the whole command, even after a good one, as with [["dropShadow"],[]].
// Parameters that are missing or not an object, such as 7, give the effect its defaults. The bevel
// differs from the other kinds: its depth is a percentage, so 250 is stored as 2.5, and an
// `opacity` of 10 leaves both its highlight and its shadow at 0.75.
TEST(PresetReadersTest, StyleEffectsReadAsBefore) {
  // The reply gives just the number of effects, so the observer is what ties a row to the values
  // that were read. Changing a default or the wording of the debug text changes these expectations
  // too.
  reader_rows::expect_rows(kStyleRows, {.observe = row_style});
}

}  // namespace
}  // namespace preset_readers_test
}  // namespace corvanthel_engine
