// Live gradient fill layers through the session: the four records with their grammars, the
// description and its colour texts, the readers' refusals, "gradient.fill.set" and
// "gradient.fill.stop" as tables of requests, the stop readers and the order of opacity stops,
// undo steps (none for a request that changes
// nothing), the handles' round trip and "gradient.fill.create".
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/gradient_fill_cmds.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace gradient_fill_cmds_test {
namespace {

using namespace testing;
namespace gfc = gradient_fill_cmds;
using corvanthel_color::Color;
using corvanthel_doc::Fill;

// An RGB colour for comparisons. The fourth component has no meaning in RGB but takes part in the
// list, so it is set to 0 here as in the fixture's colours.
Color rgb(float r, float g, float b, float a = 1.0f) {
  return Color{ColorMode::Rgb, {r, g, b, 0.0f}, a};
}

// A 64 × 48 document whose active layer is a new gradient fill from (0, 0) to (64, 0).
Session with_fill() {
  // The session comes back with one undo step, the creation of the fill, so tests count steps
  // against a number taken beforehand instead of against 0.
  Session s;
  s.add_document(small_document(64, 48), std::nullopt);
  // A horizontal line gives the fill angle 0, the starting point for the angle checks below.
  run(s, "gradient.fill.create", R"({"from": [0, 0], "to": [64, 0]})");
  return s;
}

// Undo steps of the active document; a refused or empty request must leave this number unchanged.
std::size_t steps(const Session& s) { return s.active_doc()->history.past().size(); }

// Reaches into the current document, so the reference is good until the next edit; copy the
// gradient to compare across one. std::get throws when the active layer is not a gradient fill.
const Fill::Gradient& active_gradient(const Session& s) {
  const auto* layer = s.active_doc()->doc->layer(*s.active_doc()->active_layer());
  return std::get<Fill::Gradient>(std::get<Fill>(layer->content.kind).kind);
}

// Two JSON values alike, numbers of any kind within 1e-4 of each other.
bool alike(const json::Value& a, const json::Value& b) {
  // Both sides go through number_of, so a whole number in a table matches a fractional one in a
  // reply: 180 and 180.0 are alike.
  if (a.is_number() && b.is_number())
    return std::abs(commands::number_of(a) - commands::number_of(b)) <= 1e-4;
  // Arrays are compared element by element, nested ones too, so a stop list such as [[0,
  // "#ff0000"]] gets the tolerance on its locations and an exact match on its colours.
  if (a.is_array() && b.is_array()) {
    if (a.as_array().size() != b.as_array().size()) return false;
    for (std::size_t i = 0; i < a.as_array().size(); ++i)
      if (!alike(a.as_array()[i], b.as_array()[i])) return false;
    return true;
  }
  // Strings, booleans and objects must be equal exactly; numbers inside an object get no
  // tolerance.
  return a == b;
}

// The prefixes that the session puts before a reader's message. The tables below can then hold the
// bare message while the whole text is still compared.
std::string set_error(std::string_view message) {
  return "invalid parameters for `gradient.fill.set`: " + std::string(message);
}
std::string stop_error(std::string_view message) {
  return "invalid parameters for `gradient.fill.stop`: " + std::string(message);
}
std::string create_error(std::string_view message) {
  return "invalid parameters for `gradient.fill.create`: " + std::string(message);
}

TEST(GradientFillCmds, RecordsAndGrammarsWhole) {
  struct Row {
    const char* id;
    const char* label;
    bool mutating;
    const char* grammar;
  };
  // The rows follow the order of specs(), since the loop compares them by position. The grammar
  // texts are compared whole, so a change of a parameter has to be repeated here.
  const Row rows[] = {
      {"gradient.fill.create", "Gradient (Live)", true,
       R"({"from":[x,y],"to":[x,y],"style":"linear|radial|angle|reflected|diamond"="linear","gradient":preset name?,"stops":[[t,"#rrggbb"|"foreground"|"background"],…]?,"transparency":[[t,0..100],…]? (default: the current gradient),"reverse":bool=false,"dither":bool=true,"opacity":0..100=100,"mode":"normal|multiply|…"="normal"} → {"layer":id}; a Gradient Fill layer above the active layer, masked by the selection)"},
      {"gradient.fill.set", "Edit Gradient Fill", true,
       R"({"layer":id?,"from":[x,y]?,"to":[x,y]?,"style":"linear|radial|angle|reflected|diamond"?,"angle":deg?,"scale":%?,"offset":[x%,y%]?,"reverse":bool?,"dither":bool?,"align":bool?,"stops":[[t,"#rrggbb"|"#rrggbbaa"|[r,g,b,a]|"foreground"|"background"],…]?,"transparency":[[t,0..100],…]?,"midpoints":[0.05..0.95 per segment]?} → the gradient (see gradient.fill.get))"},
      {"gradient.fill.stop", "Edit Gradient Stop", true,
       R"({"layer":id?,"action":"add|move|delete|color|opacity|midpoint","kind":"color|opacity"="color","index":stop (midpoint: segment) number,"location":0..1 (midpoint: of the segment),"color":"#rrggbb"|[r,g,b,a]|"foreground"|"background" (add: default the colour there),"opacity":0..100} → the gradient)"},
      {"gradient.fill.get", "Gradient Fill Settings", false,
       R"({"layer":id?} → {"style","angle","scale":%,"offset":[%,%],"reverse","dither","align","from":[x,y],"to":[x,y],"stops":[[t,"#hex"]],"transparency":[[t,%]],"midpoints":[…]})"},
  };
  const auto built = gfc::specs();
  // An ASSERT, because the loop indexes built by the row number.
  ASSERT_EQ(built.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].id);
    // Looking the command up by id proves that it is registered; specs() alone would not show
    // that.
    const CommandSpec* spec = commands::find(rows[i].id);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(built[i].id, rows[i].id);
    EXPECT_EQ(spec->label, rows[i].label);
    // Reading the settings is the one command of the four that does not count as an edit.
    EXPECT_EQ(spec->mutating, rows[i].mutating);
    EXPECT_EQ(spec->params, rows[i].grammar);
    EXPECT_TRUE(spec->menu.empty());
    EXPECT_FALSE(spec->shortcut.has_value());
  }
}

TEST(GradientFillCmds, EnabledRules) {
  // Both commands give the missing document as the reason, ahead of any question about the layer.
  Session none;
  EXPECT_EQ(none.disabled_reason_with("gradient.fill.create", json::Value{}), "no document open");
  EXPECT_EQ(none.disabled_reason_with("gradient.fill.set", json::Value{}), "no document open");
  Session s;
  s.add_document(small_document(), std::nullopt);
  // Editing needs an active gradient fill, while creating one needs just a document, as the next
  // check shows.
  EXPECT_EQ(s.disabled_reason_with("gradient.fill.set", json::Value{}),
            "the active layer is not a gradient fill layer");
  EXPECT_EQ(s.disabled_reason_with("gradient.fill.create", json::Value{}), std::nullopt);
  // A gradient fill active, "layer" naming the pixel layer.
  Session f = with_fill();
  const auto pixel = f.active_doc()->doc->layers[1].id;
  // The command is enabled, as a gradient fill is active, but "layer" names another one. The
  // refusal therefore comes from the parameter reader, with its prefix, and not from the enabled
  // rule.
  EXPECT_EQ(run_error(f, "gradient.fill.set",
                      R"({"layer": )" + std::to_string(pixel.value) + R"(, "angle": 3})"),
            set_error(R"(layer "Layer 1" is not a gradient fill layer)"));
}

TEST(GradientFillCmds, DescriptionOfAFixtureEqualsTheStoredText) {
  Fill::Gradient g;
  // Chosen so that no setting has its default value: a half-transparent stop, a location off the
  // ends, uneven midpoints and a negative offset would each show up if the description lost them.
  g.stops = {{0.0f, rgb(1.0f, 0.5f, 0.0f, 0.5f)}, {0.4f, rgb(0.2f, 0.4f, 0.6f)},
             {1.0f, rgb(0.0f, 0.0f, 1.0f)}};
  g.angle = 30.0f;
  g.scale = 0.75f;
  g.style = corvanthel_doc::GradientStyle::Radial;
  g.reverse = true;
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.25f}};
  g.midpoints = {0.25f, 0.75f};
  g.offset = {-0.1f, 0.25f};
  g.dither = true;
  // The rectangle is the canvas; its sides differ so that swapping width and height would change
  // the stored text.
  const json::Value described = gfc::describe_fill(Fill{g}, Rect::from_size(0, 0, 200, 100));
  // The first stop's alpha 0.5 is the pair "80"; scale and offset in percent.
  EXPECT_EQ(described.find("stops")->as_array()[0].as_array()[1].as_string(), "#ff800080");
  EXPECT_EQ(described.find("scale")->as_float(), 75.0);
  EXPECT_EQ(*described.find("offset"), parse("[-10.0, 25.0]"));
  const std::string text = json::write_compact(described);
  // A relative path, so the test has to run in the folder that holds "golden".
  const std::filesystem::path path = "golden/gradient_fill_description.json";
  // With the variable set, the stored text is rewritten from the current result and the comparison
  // below passes by construction, so look at the change before keeping it. The temporary stream
  // closes at the end of the statement, before the file is read again.
  if (std::getenv("CORVANTHEL_UPDATE_GOLDEN")) std::ofstream(path) << text << "\n";
  // A file that cannot be opened reads as an empty text, which then fails the comparison.
  std::ifstream in(path);
  std::string stored((std::istreambuf_iterator<char>(in)), {});
  while (!stored.empty() && stored.back() == '\n') stored.pop_back();
  // The line end written after the text is stripped from the stored copy first, so it does not
  // count as a difference.
  EXPECT_EQ(text, stored);
  // A fill of another kind has no gradient to describe and gives null instead of an error.
  EXPECT_TRUE(gfc::describe_fill(Fill{Fill::Solid{rgb(1, 0, 0)}}, {}).is_null());
}

TEST(GradientFillCmds, ColourTexts) {
  // The two colours differ in each of red, green and blue, so taking one for the other would show.
  const gfc::Rgba fg{0.1f, 0.2f, 0.3f, 1.0f};
  const gfc::Rgba bg{0.9f, 0.8f, 0.7f, 1.0f};
  struct Case {
    const char* value;
    std::optional<Color> want;
  };
  // A hexadecimal pair is divided by 255: "80" is 128 / 255 and "40" is 64 / 255. Array components
  // clamp to 0..1, so 2 becomes 1 and -1 becomes 0, but 1e300 does not fit a float and refuses the
  // colour. The two named colours are matched with their case, so "Background" is none.
  const Case cases[] = {
      {R"("##ff8000")", rgb(1.0f, 128.0f / 255.0f, 0.0f)},
      {R"("#FF800040")", rgb(1.0f, 128.0f / 255.0f, 0.0f, 64.0f / 255.0f)},
      {R"("#ff800")", std::nullopt},
      {R"("#ff80zz")", std::nullopt},
      {R"("foreground")", rgb(0.1f, 0.2f, 0.3f)},
      {R"("Background")", std::nullopt},
      {R"([0.5, 2, -1])", rgb(0.5f, 1.0f, 0.0f)},
      {R"([0.5, 0.5, 0.5, 0.25])", rgb(0.5f, 0.5f, 0.5f, 0.25f)},
      {R"([0.5, 0.5])", std::nullopt},
      {R"([0.5, 0.5, "x"])", std::nullopt},
      {R"([1e300, 0, 0])", std::nullopt},
      {"7", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The result is an optional, so one comparison covers both the colours and the refusals. It is
    // exact: alpha and all components must match to the last bit.
    EXPECT_EQ(gfc::parse_color(parse(c.value), fg, bg), c.want);
  }
}

TEST(GradientFillCmds, SetRequestsAsATable) {
  // One request. With a key, want is the JSON value expected under that key in the reply; without
  // one, want is the bare error message.
  struct Case {
    const char* params;
    const char* key;    // the key of the description to compare, or null for an error
    const char* want;   // its JSON value, or the message
  };
  // Angles wrap into a half turn either way, with 180 itself kept: 540 - 360 = 180, -190 + 360 =
  // 170, 190 - 360 = -170. Scale clamps to 10..150, yet 0 is refused instead of raised to 10. A
  // null "align" is refused and not taken as left out. Two stops make one segment, so three
  // midpoints are too many.
  const Case cases[] = {
      {R"({"angle": 540})", "angle", "180"},
      {R"({"angle": -190})", "angle", "170"},
      {R"({"angle": 190})", "angle", "-170"},
      {R"({"angle": "x"})", nullptr, "`angle` is a number (degrees)"},
      {R"({"scale": 500})", "scale", "150"},
      {R"({"scale": 5})", "scale", "10"},
      {R"({"scale": 0})", nullptr, "`scale` is a positive percentage"},
      {R"({"offset": [1, 2, 3]})", nullptr, "`offset` is [x%, y%]"},
      {R"({"offset": [200000, 0]})", nullptr, "`offset` needs finite percentages"},
      {R"({"offset": [-10, 25]})", "offset", "[-10, 25]"},
      {R"({"align": null})", nullptr, "`align` is a boolean"},
      {R"({"reverse": 1})", nullptr, "`reverse` is a boolean"},
      {R"({"dither": "no"})", nullptr, "`dither` is a boolean"},
      {R"({"style": "Radial", "angle": 30})", "angle", "30"},
      {R"({"style": "conic"})", nullptr,
       "unknown style `conic` (linear|radial|angle|reflected|diamond)"},
      {R"({"style": 3})", nullptr, "`style` is a string"},
      {R"({"from": [20000000, 0]})", nullptr, "`from` needs finite coordinates within ±10000000"},
      {R"({"from": [1, 2, 3]})", nullptr, "`from` is [x, y]"},
      {R"({"stops": [[0, "#ff0000"]]})", nullptr, "a gradient needs at least 2 colour stops"},
      {R"({"stops": 5})", nullptr, "`stops` is [[location, colour], …]"},
      {R"({"stops": [[0, "#ff0000"], [1]]})", nullptr, "a stop is [location 0..1, colour]"},
      {R"({"stops": [[0, "#ff0000"], ["a", "#00ff00"]]})", nullptr, "stop location is a number"},
      {R"({"stops": [[0, "#ff0000"], [1, "green"]]})", nullptr,
       R"(stop colour is "#rrggbb", [r,g,b,a], "foreground" or "background")"},
      // Equal locations keep their given order; locations clamp to 0..1.
      {R"({"stops": [[2, "#0000ff"], [0.5, "#ff0000"], [0.5, "#00ff00"], [-1, "#ffffff"]]})",
       "stops", R"([[0, "#ffffff"], [0.5, "#ff0000"], [0.5, "#00ff00"], [1, "#0000ff"]])"},
      {R"({"stops": [[0, "#ff0000"], [1, [0, 0, 1, 0.5]]]})", "stops",
       R"([[0, "#ff0000"], [1, "#0000ff80"]])"},
      {R"({"midpoints": [0]})", "midpoints", "[0.05]"},
      {R"({"midpoints": [0.3, 0.4, 0.5]})", nullptr, "3 midpoints for 1 segments"},
      {R"({"midpoints": ["a"]})", nullptr, "midpoints are numbers"},
      {R"({"midpoints": 0.5})", nullptr, "`midpoints` is [0..1, …] (one per segment)"},
      {R"({"transparency": [[0, 100], [1, 50]]})", "transparency", "[[0, 100], [1, 50]]"},
      {R"({"transparency": 3})", nullptr, "`transparency` is [[location, opacity %], …]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // A new session for each row, so no request builds on the one before.
    Session s = with_fill();
    const std::size_t before = steps(s);
    // An error row checks the message and that the refused request left no undo step.
    if (c.key == nullptr) {
      EXPECT_EQ(run_error(s, "gradient.fill.set", c.params), set_error(c.want));
      EXPECT_EQ(steps(s), before);
      continue;
    }
    const json::Value got = run(s, "gradient.fill.set", c.params);
    // A missing key would make the next line dereference null, so this ends the test; the rows
    // after it are then not run.
    ASSERT_NE(got.find(c.key), nullptr);
    const json::Value& value = *got.find(c.key);
    // Compared with tolerance, because the settings are held as floats and come back as
    // percentages or degrees; the failure message shows the value received.
    EXPECT_TRUE(alike(value, parse(c.want))) << json::write_compact(value);
  }
}

TEST(GradientFillCmds, SetKeepsHandlesOnAStyleChangeAndDropsMidpointsWithNewStops) {
  Session s = with_fill();
  // A slanted line, so both coordinates of both handles would move if the style change kept angle
  // and scale as they were but measured them differently.
  run(s, "gradient.fill.set", R"({"from": [10, 12], "to": [50, 30]})");
  const json::Value before = run(s, "gradient.fill.get");
  const json::Value radial = run(s, "gradient.fill.set", R"({"style": "radial"})");
  // A style change is expected to leave the line on the canvas where it was, within a thousandth
  // of a pixel.
  for (const char* key : {"from", "to"})
    for (std::size_t i = 0; i < 2; ++i)
      EXPECT_NEAR(radial.find(key)->as_array()[i].as_float(),
                  before.find(key)->as_array()[i].as_float(), 1e-3)
          << key;
  run(s, "gradient.fill.set", R"({"midpoints": [0.3]})");
  EXPECT_EQ(active_gradient(s).midpoints, std::vector<float>{0.3f});
  // The same number of stops keeps the midpoints; another number drops them.
  run(s, "gradient.fill.set", R"({"stops": [[0, "#000000"], [1, "#ffffff"]]})");
  // Two stops before and two after: still one segment, so the midpoint 0.3 stays in place.
  EXPECT_EQ(active_gradient(s).midpoints, std::vector<float>{0.3f});
  run(s, "gradient.fill.set", R"({"stops": [[0, "#000000"], [0.5, "#ff0000"], [1, "#ffffff"]]})");
  // Three stops make two segments, and a list of one midpoint no longer fits.
  EXPECT_TRUE(active_gradient(s).midpoints.empty());
  // Only "align" keeps angle, scale and offset.
  const auto was = active_gradient(s);
  run(s, "gradient.fill.set", R"({"align": true})");
  EXPECT_TRUE(active_gradient(s).align);
  // These comparisons are exact. Working the values out again from the handles could shift them by
  // a rounding error, which would show here.
  EXPECT_EQ(active_gradient(s).angle, was.angle);
  EXPECT_EQ(active_gradient(s).scale, was.scale);
  EXPECT_EQ(active_gradient(s).offset, was.offset);
}

TEST(GradientFillCmds, UndoStepsAndRequestsThatChangeNothing) {
  Session s = with_fill();
  EXPECT_EQ(s.active_doc()->history.current_label(), "New Gradient Fill Layer");
  // Taken after the creation step, so the counts below cover the edits alone.
  const std::size_t at = steps(s);
  // The revision is watched beside the step count, because a request that changes nothing must not
  // mark the document as changed either.
  const auto revision = s.active_doc()->revision;
  // Three ways to change nothing: no keys, keys with the values already set, and a stop moved to
  // the place where it stands.
  run(s, "gradient.fill.set", "{}");
  run(s, "gradient.fill.set", R"({"reverse": false, "dither": true})");
  run(s, "gradient.fill.stop", R"({"action": "move", "index": 0, "location": 0})");
  EXPECT_EQ(steps(s), at);
  EXPECT_EQ(s.active_doc()->revision, revision);
  run(s, "gradient.fill.stop", R"({"action": "color", "index": 0, "color": "#00ff00"})");
  EXPECT_EQ(steps(s), at + 1);
  EXPECT_EQ(s.active_doc()->history.current_label(), "Edit Gradient Fill");
  // The same colour again equals what is stored, so the count stays at one step after the first
  // edit.
  run(s, "gradient.fill.stop", R"({"action": "color", "index": 0, "color": "#00ff00"})");
  EXPECT_EQ(steps(s), at + 1);
  EXPECT_EQ(active_gradient(s).stops[0].second, rgb(0, 1, 0));
  // One "coalesce" key, one step.
  run(s, "gradient.fill.set", R"({"angle": 10, "coalesce": "drag"})");
  run(s, "gradient.fill.set", R"({"angle": 20, "coalesce": "drag"})");
  // The colour edit is one step and the two drags share the second.
  EXPECT_EQ(steps(s), at + 2);
  EXPECT_FLOAT_EQ(active_gradient(s).angle, 20.0f);
  // One undo takes back the whole drag: the angle returns to 0, not to 10, and the green stop from
  // the earlier step remains.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(active_gradient(s).stops[0].second, rgb(0, 1, 0));
  EXPECT_FLOAT_EQ(active_gradient(s).angle, 0.0f);
}

TEST(GradientFillCmds, HandlesRoundTrip) {
  // The handles are not stored as given but worked out from angle, scale and offset, and the
  // styles may relate these differently, so the trip there and back is tried for each style in the
  // list.
  const char* styles[] = {"linear", "radial", "angle", "reflected", "diamond"};
  for (const char* style : styles) {
    SCOPED_TRACE(style);
    Session s;
    s.add_document(small_document(64, 48), std::nullopt);
    // The line from (5, 6) to (40, 30) is slanted and off the centre, so angle, scale and offset
    // are all needed to reproduce it.
    run(s, "gradient.fill.create",
        std::string(R"({"from": [5, 6], "to": [40, 30], "style": ")") + style + "\"}");
    const json::Value first = run(s, "gradient.fill.get");
    const auto& from = first.find("from")->as_array();
    const auto& to = first.find("to")->as_array();
    // Four separate checks, so a failure tells which handle and which coordinate is off.
    EXPECT_NEAR(from[0].as_float(), 5.0, 1e-4);
    EXPECT_NEAR(from[1].as_float(), 6.0, 1e-4);
    EXPECT_NEAR(to[0].as_float(), 40.0, 1e-4);
    EXPECT_NEAR(to[1].as_float(), 30.0, 1e-4);
    // This time the line goes through the edit command, and it runs upwards, 18 to the right and
    // 12 up, to cover an angle of the other sign.
    run(s, "gradient.fill.set", R"({"from": [12, 20], "to": [30, 8]})");
    const json::Value second = run(s, "gradient.fill.get");
    const double want[2][2] = {{12, 20}, {30, 8}};
    const char* keys[] = {"from", "to"};
    // k picks the handle and i the coordinate: want[1][0] is 30, the x of "to".
    for (std::size_t k = 0; k < 2; ++k)
      for (std::size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(second.find(keys[k])->as_array()[i].as_float(), want[k][i], 1e-4) << keys[k];
  }
}

TEST(GradientFillCmds, StopRequestsAsATable) {
  struct Case {
    const char* params;
    const char* want;  // the error message, or null when the request succeeds
  };
  // The fill has two colour stops and no opacity stops of its own; it is then treated as having
  // one opaque stop at each end, which is why deleting opacity stop 0 is refused for leaving fewer
  // than 2. The actions depend on the kind: "opacity" is unknown for colour stops and "midpoint"
  // for opacity stops. A colour may be left out of "add" but not of "color", hence the two
  // different messages.
  const Case cases[] = {
      {R"({"action": "delete", "kind": "opacity", "index": 0})",
       "a gradient keeps at least 2 opacity stops"},
      {R"({"action": "delete", "index": 0})", "a gradient keeps at least 2 colour stops"},
      {R"({"action": "midpoint", "index": 1, "location": 0.9})", "no segment 1 (there are 1)"},
      {R"({"action": "midpoint", "index": 0})", "missing `location` (0..1 of the segment)"},
      {R"({"action": "opacity"})", "unknown action `opacity` (add|move|delete|color|midpoint)"},
      {R"({"action": "midpoint", "kind": "opacity", "index": 0})",
       "unknown action `midpoint` for opacity stops (add|move|delete|opacity)"},
      {R"({"action": "add", "kind": "alpha"})", "unknown kind `alpha` (color|opacity)"},
      {R"({})", "missing `action` (add|move|delete|color|opacity|midpoint)"},
      {R"({"action": "move", "index": -1, "location": 0.5})",
       "missing `index` (a stop number from 0)"},
      {R"({"action": "move", "index": 2, "location": 0.5})", "no colour stop 2"},
      {R"({"action": "opacity", "kind": "opacity", "index": 5, "opacity": 50})",
       "no opacity stop 5"},
      {R"({"action": "opacity", "kind": "opacity", "index": 0})", "missing `opacity` (0..100)"},
      {R"({"action": "color", "index": 0, "color": "nope"})", "missing or bad `color`"},
      {R"({"action": "add", "location": 0.5, "color": "nope"})", "bad `color`"},
      {R"({"action": "add"})", "missing `location` (0..1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // A new fill for each row keeps the stop numbers in the messages right: stops 0 and 1, segment
    // 0.
    Session s = with_fill();
    const std::size_t before = steps(s);
    EXPECT_EQ(run_error(s, "gradient.fill.stop", c.params), stop_error(c.want));
    // The refusal must come before anything is recorded.
    EXPECT_EQ(steps(s), before);
  }
}

TEST(GradientFillCmds, StopEdits) {
  Session s = with_fill();
  // Set before the edits, as a stop given as "foreground" below takes its colour from here.
  s.tool.foreground = {1, 0, 0, 1};
  run(s, "gradient.fill.set", R"({"stops": [[0, "#000000"], [1, "#ffffff80"]]})");
  // Opacity: two implicit stops and the new one of opacity 1.
  run(s, "gradient.fill.stop", R"({"action": "add", "kind": "opacity", "location": 0.5})");
  // Adding the first opacity stop writes the two implicit ones out as well. The new one is 1
  // although the colours are partly transparent at 0.5: alpha that comes from the colour stops is
  // not counted as opacity.
  EXPECT_EQ(active_gradient(s).opacity_stops,
            (std::vector<corvanthel_doc::OpacityStop>{{0, 1}, {0.5f, 1}, {1, 1}}));
  // A colour stop at 0.5 takes the ramp's colour there and the colour stops' alpha.
  run(s, "gradient.fill.stop", R"({"action": "add", "location": 0.5})");
  // The checks below index the stops, so their number must be right first.
  ASSERT_EQ(active_gradient(s).stops.size(), 3u);
  const Color mid = active_gradient(s).stops[1].second;
  // Halfway between black and white.
  EXPECT_NEAR(mid.c[0], 0.5f, 2e-3);
  // The alphas are 1 and 128 / 255, about 0.502, so the middle is about 0.751.
  EXPECT_NEAR(mid.alpha, (1.0f + 128.0f / 255.0f) / 2.0f, 2e-3);
  // A segment at 0.3 split by a new stop goes back to 0.5; all at 0.5 reads as [].
  run(s, "gradient.fill.stop", R"({"action": "midpoint", "index": 0, "location": 0.3})");
  // Setting one midpoint fills the list to one entry per segment: 0.3 for the segment named and
  // 0.5 for the other.
  EXPECT_EQ(active_gradient(s).midpoints, (std::vector<float>{0.3f, 0.5f}));
  // The stop at 0.25 falls into segment 0, between 0 and 0.5, which is the one with the midpoint
  // 0.3.
  run(s, "gradient.fill.stop", R"({"action": "add", "location": 0.25, "color": "foreground"})");
  EXPECT_TRUE(run(s, "gradient.fill.get").find("midpoints")->as_array().empty());
  // Sorted in between the stops at 0 and 0.5, the new stop has index 1. It holds the red itself
  // and not the word "foreground".
  EXPECT_EQ(active_gradient(s).stops[1].second, rgb(1, 0, 0));
  // Moving stop 0 past stop 1 sorts them again.
  run(s, "gradient.fill.stop", R"({"action": "move", "index": 0, "location": 0.3})");
  // Black went from 0 to 0.3 and so passed red at 0.25: red is now stop 0 and black stop 1.
  EXPECT_EQ(active_gradient(s).stops[0].second, rgb(1, 0, 0));
  EXPECT_FLOAT_EQ(active_gradient(s).stops[1].first, 0.3f);
  // Index 1 is the number after sorting, so this deletes black; four stops become three.
  run(s, "gradient.fill.stop", R"({"action": "delete", "index": 1})");
  EXPECT_EQ(active_gradient(s).stops.size(), 3u);
}

TEST(GradientFillCmds, StopReadersAsATable) {
  using Stops = std::vector<corvanthel_doc::OpacityStop>;
  // One request on an untouched fill. The index must be a JSON integer, so 1.0 and "1" are
  // refused. Locations and opacities clamp, -0.5 to 0 and 150 to 1, but numbers such as 1e39 that
  // do not fit a float are treated as missing.
  struct Case {
    const char* params;
    const char* error;  // the message, or null when the request gives `want`
    Stops want;
  };
  // On the implicit opacity stops (0, 1) and (1, 1).
  const Case cases[] = {
      {R"({"action": "move", "kind": "opacity", "index": 1.0, "location": 0.5})",
       "missing `index` (a stop number from 0)",
       {}},
      {R"({"action": "move", "kind": "opacity", "index": "1", "location": 0.5})",
       "missing `index` (a stop number from 0)",
       {}},
      {R"({"action": "move", "kind": "opacity", "index": 0})", "missing `location` (0..1)", {}},
      {R"({"action": "move", "kind": "opacity", "index": 1, "location": -0.5})",
       nullptr,
       {{0, 1}, {0, 1}}},
      {R"({"action": "move", "kind": "opacity", "index": 0, "location": 2})",
       nullptr,
       {{1, 1}, {1, 1}}},
      {R"({"action": "move", "kind": "opacity", "index": 0, "location": 1e39})",
       "missing `location` (0..1)",
       {}},
      {R"({"action": "move", "kind": "opacity", "index": 0, "location": "0.5"})",
       "missing `location` (0..1)",
       {}},
      {R"({"action": "opacity", "kind": "opacity", "index": 1, "opacity": -20})",
       nullptr,
       {{0, 1}, {1, 0}}},
      {R"({"action": "opacity", "kind": "opacity", "index": 0, "opacity": 1e40})",
       "missing `opacity` (0..100)",
       {}},
      {R"({"action": "add", "kind": "opacity", "location": 0.25, "opacity": 150})",
       nullptr,
       {{0, 1}, {0.25f, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // Each row starts from the implicit stops again, because a successful request writes them out.
    Session s = with_fill();
    const std::size_t before = steps(s);
    if (c.error) {
      EXPECT_EQ(run_error(s, "gradient.fill.stop", c.params), stop_error(c.error));
      EXPECT_EQ(steps(s), before);
    } else {
      run(s, "gradient.fill.stop", c.params);
      // The whole list is compared, so a stop that was added, lost or put in another order fails
      // as well.
      EXPECT_EQ(active_gradient(s).opacity_stops, c.want);
    }
  }

  // Indexes name the stably sorted list, and a change sorts it again; −0 comes before +0.
  Session s = with_fill();
  // Sorted by location this is 0.2 with 30 %, then 0.5 with 100 % and 0.5 with 70 %, the last two
  // in the order given.
  run(s, "gradient.fill.set", R"({"transparency": [[0.5, 100], [0.2, 30], [0.5, 70]]})");
  // Index 1 is thus the first stop at 0.5: its 100 % becomes 40 %, and the 70 % after it stays.
  run(s, "gradient.fill.stop", R"({"action": "opacity", "kind": "opacity", "index": 1,
                                   "opacity": 40})");
  EXPECT_EQ(active_gradient(s).opacity_stops, (Stops{{0.2f, 0.3f}, {0.5f, 0.4f}, {0.5f, 0.7f}}));
  // Back to one opaque stop at each end for the check of the two zeros.
  run(s, "gradient.fill.set", R"({"transparency": [[0, 100], [1, 100]]})");
  // The stop from the right end lands on negative zero, beside the one at positive zero, and has
  // to sort in front of it.
  run(s, "gradient.fill.stop", R"({"action": "move", "kind": "opacity", "index": 1,
                                   "location": -0.0})");
  // Index 0 must now be the moved stop. If the two zeros counted as equal, the stop that was there
  // first would get the 20 % instead.
  run(s, "gradient.fill.stop", R"({"action": "opacity", "kind": "opacity", "index": 0,
                                   "opacity": 20})");
  const Stops& signed_zero = active_gradient(s).opacity_stops;
  ASSERT_EQ(signed_zero.size(), 2u);
  // The sign bit is asked for because -0 == 0 holds, so an ordinary comparison could not tell the
  // stops apart.
  EXPECT_TRUE(std::signbit(signed_zero[0].first));
  EXPECT_FLOAT_EQ(signed_zero[0].second, 0.2f);
  EXPECT_FALSE(std::signbit(signed_zero[1].first));
  EXPECT_FLOAT_EQ(signed_zero[1].second, 1.0f);

  // Midpoint lists are clamped element by element; any element that is no number refuses them.
  run(s, "gradient.fill.set",
      R"({"stops": [[0, "#000000"], [0.3, "#ff0000"], [0.6, "#00ff00"], [1, "#ffffff"]]})");
  // Four stops make three segments, so the list needs three numbers; 0 rises to 0.05 and 1 falls
  // to 0.95.
  run(s, "gradient.fill.set", R"({"midpoints": [0, 0.5, 1]})");
  EXPECT_EQ(active_gradient(s).midpoints, (std::vector<float>{0.05f, 0.5f, 0.95f}));
  // The valid 0.5 in front does not save the list.
  EXPECT_EQ(run_error(s, "gradient.fill.set", R"({"midpoints": [0.5, "x"]})"),
            set_error("midpoints are numbers"));
  // A null is no number and is not read as a default either.
  EXPECT_EQ(run_error(s, "gradient.fill.set", R"({"midpoints": [null]})"),
            set_error("midpoints are numbers"));
  // An empty list is no wrong count, although there are three segments: it clears the midpoints.
  run(s, "gradient.fill.set", R"({"midpoints": []})");
  EXPECT_TRUE(active_gradient(s).midpoints.empty());

  // The hex pairs of a colour text: two digits, or a plus sign and one digit.
  EXPECT_EQ(gfc::hex_pair("0a0b0c", 4), std::optional(12.0f / 255.0f));
  // From position 5 one character is left, which is no pair.
  EXPECT_EQ(gfc::hex_pair("0a0b0c", 5), std::nullopt);
  // The sign is allowed in the first place alone: "+f" is 15, while "f+" and "++" are refused.
  EXPECT_EQ(gfc::hex_pair("+f", 0), std::optional(15.0f / 255.0f));
  EXPECT_EQ(gfc::hex_pair("f+", 0), std::nullopt);
  EXPECT_EQ(gfc::hex_pair("++", 0), std::nullopt);
  // Six characters after the hash make three pairs, "+f", "00" and "80", so the alpha is 1. No
  // named colour is involved, so the foreground and background may be empty.
  EXPECT_EQ(gfc::parse_color(json::Value("#+f0080"), {}, {}),
            std::optional(rgb(15.0f / 255.0f, 0.0f, 128.0f / 255.0f)));
}

TEST(GradientFillCmds, OpacityStopWhereTheColoursAreTransparentIsOpaque) {
  // The colour stops alone give alpha 0 here: the new stop cannot measure the opacity stops and
  // takes opacity 1 instead of a division by nothing.
  Session s = with_fill();
  // Both colour stops have alpha 0, so the ramp is fully transparent along its whole length.
  run(s, "gradient.fill.set", R"({"stops": [[0, "#00000000"], [1, "#ffffff00"]]})");
  run(s, "gradient.fill.stop", R"({"action": "add", "kind": "opacity", "location": 0.5})");
  // Covers the two implicit stops as well as the new one.
  for (const auto& [at, opacity] : active_gradient(s).opacity_stops) {
    // Asked separately so that a division of zero by zero is named as such in the failure.
    EXPECT_FALSE(std::isnan(opacity));
    EXPECT_EQ(opacity, 1.0f);
  }
  // The colour alpha has a floor of 0.000001, so dividing by it stays defined even where the
  // colours are fully transparent.
  EXPECT_FLOAT_EQ(gfc::ramp_color_alpha(Fill{active_gradient(s)}, 0.5f), 0.000001f);
}

TEST(GradientFillCmds, CreateRequests) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  // Kept to check later that the new layer was put directly above the layer that was active.
  const auto active = *s.active_doc()->active_layer();
  const json::Value made = run(s, "gradient.fill.create", R"({"from": [0, 0], "to": [100, 0]})");
  // The reply carries the bare number; wrapping it as a LayerId lets it be looked up in the
  // document.
  const auto id = corvanthel_doc::LayerId{made.find("layer")->as_uint()};
  const auto& doc = *s.active_doc()->doc;
  const auto* layer = doc.layer(id);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(*s.active_doc()->active_layer(), id);
  // "Layer 1" was on top, so the new layer becomes the last in the list, with the formerly active
  // one right under it.
  EXPECT_EQ(doc.layers.back().id, id);
  EXPECT_EQ(doc.layers[doc.layers.size() - 2].id, active);
  // rfind from position 0 finds the text at the very start or not at all, so this is a prefix test
  // and leaves room for a number after the name.
  EXPECT_EQ(layer->name.rfind("Gradient Fill", 0), 0u);
  EXPECT_EQ(layer->blend, corvanthel_color::blend::BlendMode::Normal);
  EXPECT_EQ(layer->opacity, 1.0f);
  // Nothing is selected, so no mask is made.
  EXPECT_FALSE(layer->mask.has_value());
  const auto& g = active_gradient(s);
  // The settings of a request that names none of them: dither on, align off, even midpoints.
  EXPECT_TRUE(g.dither);
  EXPECT_FALSE(g.align);
  EXPECT_TRUE(g.midpoints.empty());
  EXPECT_EQ(g.stops.size(), 2u);
  EXPECT_EQ(s.active_doc()->history.current_label(), "New Gradient Fill Layer");

  struct Case {
    const char* params;
    const char* want;  // an error message, or null
  };
  // Both handles are required. The remaining rows give valid handles, so their message is about
  // the style, preset or blend mode.
  const Case cases[] = {
      {R"({"to": [1, 1]})", "missing `from` [x, y]"},
      {R"({"from": [1, 1]})", "missing `to` [x, y]"},
      {R"({"from": [1, 1], "to": [2, 2], "style": "conic"})",
       "unknown style `conic` (linear|radial|angle|reflected|diamond)"},
      {R"({"from": [1, 1], "to": [2, 2], "gradient": "Nothing Like It"})",
       R"(no gradient preset "Nothing Like It" (see gradient.presets.list))"},
      {R"({"from": [1, 1], "to": [2, 2], "mode": "sparkle"})", "unknown blend mode `sparkle`"},
  };
  // The rows can share one session, as a refused creation adds no layer for the next row to meet.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(run_error(s, "gradient.fill.create", c.params), create_error(c.want));
  }
}

TEST(GradientFillCmds, CreateChoosesItsGradientAndSettings) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  // Red and blue, so the ends of a "foreground to background" gradient can be told apart below.
  s.tool.foreground = {1, 0, 0, 1};
  s.tool.background = {0, 0, 1, 1};
  // Returns a copy, because auto drops the reference; results therefore stay valid while later
  // calls go on adding layers to the same session.
  const auto made = [&](std::string_view params) {
    run(s, "gradient.fill.create", params);
    return active_gradient(s);
  };
  // The built-in preset by name, ASCII case aside; a name wins over stops.
  const auto named =
      made(R"({"from": [0, 0], "to": [9, 0], "gradient": "foreground to background",
               "stops": [[0, "#00ff00"], [1, "#00ff00"]]})");
  // Both given stops are green, so red and blue here show that the preset was used.
  EXPECT_EQ(named.stops[0].second, rgb(1, 0, 0));
  EXPECT_EQ(named.stops[1].second, rgb(0, 0, 1));
  // A name that is no string is passed over.
  const auto stops = made(R"({"from": [0, 0], "to": [9, 0], "gradient": 5,
                              "stops": [[0, "#00ff00"], [1, "#ffffff"]]})");
  // With the name passed over, the stops are read: the first is green and not the foreground's
  // red.
  EXPECT_EQ(stops.stops[0].second, rgb(0, 1, 0));
  // Pass-through accepted, "" is Normal, opacity clamped, wrong types read as their defaults.
  run(s, "gradient.fill.create",
      R"({"from": [0, 0], "to": [9, 0], "mode": "passThrough", "opacity": -10,
          "reverse": "yes", "dither": 0})");
  // The pointer belongs to the current document, so it is fetched again after every creation
  // below.
  const auto* layer = s.active_doc()->doc->layer(*s.active_doc()->active_layer());
  EXPECT_EQ(layer->blend, corvanthel_color::blend::BlendMode::PassThrough);
  EXPECT_EQ(layer->opacity, 0.0f);
  // "yes" is no boolean, so "reverse" takes its default, false; in the same way 0 does not turn
  // "dither" off.
  EXPECT_FALSE(active_gradient(s).reverse);
  EXPECT_TRUE(active_gradient(s).dither);
  run(s, "gradient.fill.create", R"({"from": [0, 0], "to": [9, 0], "mode": ""})");
  layer = s.active_doc()->doc->layer(*s.active_doc()->active_layer());
  EXPECT_EQ(layer->blend, corvanthel_color::blend::BlendMode::Normal);
  // From equal to to: angle 0.
  EXPECT_EQ(made(R"({"from": [4, 4], "to": [4, 4]})").angle, 0.0f);
  // With a selection: the mask is a copy of it, and the selection stays.
  run(s, "select.rect", R"({"x": 2, "y": 3, "width": 5, "height": 4})");
  run(s, "gradient.fill.create", R"({"from": [0, 0], "to": [9, 0]})");
  const auto& doc = *s.active_doc()->doc;
  layer = doc.layer(*s.active_doc()->active_layer());
  // These two must be present before they are dereferenced in the comparison.
  ASSERT_TRUE(layer->mask.has_value());
  ASSERT_TRUE(doc.selection.has_value());
  // Compares the contents of the two surfaces, so the mask must match the selection pixel for
  // pixel.
  EXPECT_EQ(layer->mask->surface, *doc.selection);
  EXPECT_TRUE(layer->mask->enabled);
}

TEST(GradientFillCmds, PreviewFunctionsChangeNothing) {
  Session s = with_fill();
  // Holding the shared pointer keeps the document alive and gives the last comparison something to
  // measure against.
  const auto doc = s.active_doc()->doc;
  const auto* layer = doc->layer(*s.active_doc()->active_layer());
  // A copy of the fill; the functions below return a changed fill of their own.
  const Fill fill = std::get<Fill>(layer->content.kind);
  const Rect canvas = Rect::from_size(0, 0, 64, 48);
  // The canvas and the two tool colours are handed in, so the function does not need the session.
  const auto set = gfc::apply_set(*layer, fill, canvas, parse(R"({"angle": 45})"),
                                  s.tool.foreground, s.tool.background);
  ASSERT_TRUE(set.has_value());
  EXPECT_FLOAT_EQ(std::get<Fill::Gradient>(set->kind).angle, 45.0f);
  // Stops lie along the ramp from 0 to 1, so this one needs neither layer nor canvas.
  const auto stop = gfc::apply_stop(fill, parse(R"({"action": "add", "location": 0.5})"),
                                    s.tool.foreground, s.tool.background);
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(std::get<Fill::Gradient>(stop->kind).stops.size(), 3u);
  // Builds the layer for a document without putting it in.
  const auto made = gfc::new_layer(s, *doc, parse(R"({"from": [0, 0], "to": [5, 5]})"));
  ASSERT_TRUE(made.has_value());
  // Compares the pointers: the session must still hold the very same document, not an equal copy.
  EXPECT_EQ(s.active_doc()->doc, doc);
  // Even an empty request is refused for a solid fill, so the kind is checked although there is
  // nothing to change.
  EXPECT_EQ(error_text(gfc::apply_set(*layer, Fill{Fill::Solid{}}, canvas, parse("{}"),
                                      s.tool.foreground, s.tool.background)),
            set_error("not a gradient fill"));
}

}  // namespace
}  // namespace gradient_fill_cmds_test
}  // namespace corvanthel_engine
