// The gradient preset commands through the session: the records, the built-in library as a
// fresh session lists it, the current gradient, new gradient fill layers and recoloured ones as
// one undo step each, new presets, the groups' editing and the library restored or appended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"
#include "presets/kinds.hpp"

namespace corvanthel_engine {
namespace presets_gradient_cmds_test {
namespace {

using namespace testing;
namespace fill = corvanthel_vector;

// A session with one small document, its "Layer 1" active.
Session with_document() {
  Session s;
  s.add_document(small_document(), std::nullopt);
  return s;
}

// The number of undo steps behind the present state. Tests take it before and after a command and
// compare the difference, so steps made while setting up don't matter. It needs an open document.
std::uint64_t steps(const Session& s) { return s.active_doc()->history.past().size(); }

// Needs an open document with an active layer, as neither is checked. The reference points into
// the document the session holds at that moment, and an edit may put another document in its
// place, so fetch it again after a command or copy the layer first.
const corvanthel_doc::Layer& active_layer_ref(const Session& s) {
  return *s.active_doc()->doc->layer(*s.active_doc()->active_layer());
}

// std::get throws when the layer is no fill or the fill is no gradient, so a wrong kind of layer
// fails the test instead of being misread. The result refers into `layer` and lives no longer than
// it does.
const fill::Fill::Gradient& gradient_of(const corvanthel_doc::Layer& layer) {
  return std::get<fill::Fill::Gradient>(std::get<fill::Fill>(layer.content.kind).kind);
}

TEST(GradientPresetCmds, RecordsWhole) {
  struct Row {
    const char* id;
    const char* label;
    bool needs_document;
    bool mutating;
  };
  // In the order specs() returns them, since row i is compared with record i. Listing is the one
  // command that doesn't mutate, and applying the one that needs a document.
  const Row rows[] = {
      {"gradient.presets.list", "Gradient Presets", false, false},
      {"gradient.presets.select", "Select Gradient", false, true},
      {"gradient.presets.apply", "New Gradient Fill Layer from Preset", true, true},
      {"gradient.presets.new", "New Gradient Preset", false, true},
      {"gradient.presets.edit", "Edit Gradient Presets", false, true},
      {"gradient.presets.reset", "Restore Default Gradients", false, true},
  };
  const auto specs = presets::gradients::specs();
  // Asserted because the loop indexes `rows` by the position in `specs`.
  ASSERT_EQ(specs.size(), std::size(rows));
  const Session empty;
  const Session open = with_document();
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(specs[i].id, row.id);
    // Looks the record up by id as well, which shows that it is registered and not merely returned
    // by specs().
    const CommandSpec* spec = commands::find(row.id);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->label, row.label);
    EXPECT_EQ(spec->mutating, row.mutating);
    EXPECT_TRUE(spec->menu.empty());
    EXPECT_FALSE(spec->shortcut.has_value());
    // The rule returns the reason for a refusal, or an empty optional when the command may run.
    const auto refused = spec->enabled(empty);
    if (row.needs_document) {
      EXPECT_EQ(refused, std::optional<std::string>("no document open"));
    } else {
      EXPECT_FALSE(refused.has_value());
    }
    // With a document open, all six may run.
    EXPECT_FALSE(spec->enabled(open).has_value());
  }
}

// The library as its documentation lists it: group, name and the colours spread evenly.
struct Builtin {
  const char* group;
  const char* name;
  const char* colors;  // "#rrggbb" separated by blanks
};
// Rows of one group have to stay together and in library order, because the listing test opens a
// new group whenever the name changes. There are eight groups of six.
const Builtin kColourGroups[] = {
    {"Blues", "Blue 01", "#0b3d91 #4fa3e0"},
    {"Blues", "Blue 02", "#1c2a5a #3f6fd8 #a8d4ff"},
    {"Blues", "Blue 03", "#00b4d8 #03045e"},
    {"Blues", "Blue 04", "#5ec8f2 #e6f6ff"},
    {"Blues", "Blue 05", "#253b80 #20b2aa"},
    {"Blues", "Blue 06", "#89c2ff #1d4ed8 #0a1a40"},
    {"Purples", "Purple 01", "#3c096c #c77dff"},
    {"Purples", "Purple 02", "#5a189a #e0aaff"},
    {"Purples", "Purple 03", "#240046 #7b2cbf #f3d9ff"},
    {"Purples", "Purple 04", "#9d4edd #4361ee"},
    {"Purples", "Purple 05", "#6a0572 #ab83a1"},
    {"Purples", "Purple 06", "#2d0b59 #ff6fd8"},
    {"Pinks", "Pink 01", "#ff4d8d #ffd1e1"},
    {"Pinks", "Pink 02", "#c9184a #ff8fab"},
    {"Pinks", "Pink 03", "#ff70a6 #ffd670"},
    {"Pinks", "Pink 04", "#8e2c5a #f7a1c4 #fff0f5"},
    {"Pinks", "Pink 05", "#ff5fa2 #a855f7"},
    {"Pinks", "Pink 06", "#ffc2d6 #ff2e63"},
    {"Reds", "Red 01", "#7f0000 #ff3b30"},
    {"Reds", "Red 02", "#d00000 #ffba08"},
    {"Reds", "Red 03", "#370617 #9d0208 #f48c06"},
    {"Reds", "Red 04", "#e5383b #f5f3f4"},
    {"Reds", "Red 05", "#a4161a #0b090a"},
    {"Reds", "Red 06", "#ff595e #ffca3a"},
    {"Oranges", "Orange 01", "#ff6d00 #ffd60a"},
    {"Oranges", "Orange 02", "#e85d04 #ffba08"},
    {"Oranges", "Orange 03", "#9c3d0b #ff9e40 #fff1d6"},
    {"Oranges", "Orange 04", "#ff7b00 #ff0054"},
    {"Oranges", "Orange 05", "#fb8500 #023047"},
    {"Oranges", "Orange 06", "#ffb703 #fb5607"},
    {"Greens", "Green 01", "#004b23 #70e000"},
    {"Greens", "Green 02", "#2d6a4f #b7e4c7"},
    {"Greens", "Green 03", "#1b4332 #40916c #d8f3dc"},
    {"Greens", "Green 04", "#38b000 #ccff33"},
    {"Greens", "Green 05", "#0b6e4f #08a0a8"},
    {"Greens", "Green 06", "#606c38 #dda15e"},
    {"Browns", "Brown 01", "#3e2412 #a47148"},
    {"Browns", "Brown 02", "#6f4518 #e6ccb2"},
    {"Browns", "Brown 03", "#2b1708 #7f5539 #ddb892"},
    {"Browns", "Brown 04", "#8b5e34 #ffd8a8"},
    {"Browns", "Brown 05", "#582f0e #b6ad90"},
    {"Browns", "Brown 06", "#4a3728 #c08552 #f3e9dc"},
    {"Grays", "Gray 01", "#212529 #f8f9fa"},
    {"Grays", "Gray 02", "#495057 #dee2e6"},
    {"Grays", "Gray 03", "#000000 #6c757d #ffffff"},
    {"Grays", "Gray 04", "#343a40 #adb5bd #343a40"},
    {"Grays", "Gray 05", "#8d99ae #2b2d42"},
    {"Grays", "Gray 06", "#e9ecef #ced4da #868e96"},
};

// Builds the JSON that the list command is expected to give for one row. Colour groups have no
// opacity stops, hence the empty "transparency".
json::Value listed(const Builtin& b) {
  std::vector<std::string> colors;
  std::string text = b.colors;
  // Seven characters of colour and one blank make a step of 8, so "#1c2a5a #3f6fd8 #a8d4ff" is cut
  // at 0, 8 and 16. A second blank or a short colour in the table would shift all that follow it.
  for (std::size_t at = 0; at < text.size(); at += 8) colors.push_back(text.substr(at, 7));
  json::Array stops;
  // Position i / (n - 1): two colours sit at 0 and 1, three at 0, 0.5 and 1. A row needs at least
  // two colours, as a single one would divide zero by zero.
  for (std::size_t i = 0; i < colors.size(); ++i)
    stops.emplace_back(json::Array{double(i) / double(colors.size() - 1), colors[i]});
  return json::Object{
      {"name", b.name}, {"stops", std::move(stops)}, {"transparency", json::Array{}}};
}

TEST(GradientPresetCmds, AFreshSessionListsTheWholeLibrary) {
  Session s;
  // Read before anything else runs, so this is the state a session starts with.
  const json::Value got = run(s, "gradient.presets.list");
  json::Array groups;
  // Written out by hand because these stops use the words "foreground" and "background", which
  // stay unresolved in a listing, and because one preset has opacity stops, given in percent.
  groups.emplace_back(parse(R"({"name": "Basics", "presets": [
      {"name": "Foreground to Background", "stops": [[0.0, "foreground"], [1.0, "background"]],
       "transparency": []},
      {"name": "Foreground to Transparent", "stops": [[0.0, "foreground"], [1.0, "foreground"]],
       "transparency": [[0.0, 100.0], [1.0, 0.0]]},
      {"name": "Black, White", "stops": [[0.0, "#000000"], [1.0, "#ffffff"]],
       "transparency": []}]})"));
  // Adds the table to the hand-written group. The last group built is the one being filled, and a
  // row with another group name starts the next.
  for (const Builtin& b : kColourGroups) {
    if (groups.back().find("name")->as_string() != b.group)
      groups.emplace_back(json::Object{{"name", b.group}, {"presets", json::Array{}}});
    groups.back().as_object().find("presets")->as_array().push_back(listed(b));
  }
  // Basics and the eight colour groups.
  ASSERT_EQ(groups.size(), 9u);
  std::size_t presets = 0;
  for (const auto& g : groups) presets += g.find("presets")->as_array().size();
  // 3 in Basics and 8 × 6 in the colour groups. Both counts are taken here because `groups` is
  // moved into `expected` next.
  EXPECT_EQ(presets, 51u);
  // The current gradient is listed in full, not by name, and a fresh session starts with the first
  // preset of Basics.
  const json::Value expected =
      json::Object{{"current", parse(R"({"name": "Foreground to Background",
                            "stops": [[0.0, "foreground"], [1.0, "background"]],
                            "transparency": []})")},
                   {"groups", std::move(groups)}};
  EXPECT_EQ(got, expected);
  // A reset restores what the library was, however the list changed since.
  run(s, "gradient.presets.edit", R"({"action": "deleteGroup", "group": "Blues"})");
  // Comparing the whole listing afterwards shows that "Blues" is back in its old place, not added
  // at the end, and that the current gradient is unchanged.
  run(s, "gradient.presets.reset");
  EXPECT_EQ(run(s, "gradient.presets.list"), expected);
}

TEST(GradientPresetCmds, FillStopsAndDocumentStops) {
  using presets::gradients::GradientPreset;
  // Both alphas are below 1, so a result that let them through would differ from the expected
  // colours.
  const std::array<float, 4> fg{0.2f, 0.4f, 0.6f, 0.5f}, bg{1.0f, 0.5f, 0.0f, 0.25f};
  // Three channels are in use and the fourth stays 0; alpha is kept outside the array.
  const auto rgb = [](float r, float g, float b, float a = 1.0f) {
    return corvanthel_color::Color{corvanthel_color::ColorMode::Rgb, {r, g, b, 0.0f}, a};
  };
  // Kept in a variable because the reference below points into it.
  const auto library = presets::gradients::builtin();
  const GradientPreset& to_transparent = library[0].items[1];
  // Two foreground stops and the opacity apart, the colours' own alpha not counting.
  const auto [colors, alphas] = to_transparent.fill_stops(fg, bg);
  EXPECT_EQ(colors, (std::vector<fill::ColorStop>{{0.0f, rgb(0.2f, 0.4f, 0.6f)},
                                                  {1.0f, rgb(0.2f, 0.4f, 0.6f)}}));
  // The listing's 100 and 0 percent are 1 and 0 here.
  EXPECT_EQ(alphas, (std::vector<fill::OpacityStop>{{0.0f, 1.0f}, {1.0f, 0.0f}}));
  // As document stops the opacity rides in the colours' alpha at 0, ¼, ½, ¾ and 1.
  const auto doc = to_transparent.doc_stops(fg, bg);
  // Two colour stops become five, since each sample has to carry its own opacity.
  ASSERT_EQ(doc.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(doc[i].first, float(i) / 4.0f);
    // The channels stay the same while alpha falls, so colours are not multiplied by their
    // opacity.
    EXPECT_EQ(doc[i].second.c, (std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.0f}));
    // For i = 1 the position is 0.25 and the alpha 0.75.
    EXPECT_FLOAT_EQ(doc[i].second.alpha, 1.0f - float(i) / 4.0f);
  }
  // Opaque opacity stops are dropped; a preset without stops runs foreground to background;
  // stops out of range clamp and sort stably.
  GradientPreset opaque{"o", {}, {{0.3f, 1.0f}, {0.9f, 0.9999995f}}};
  const auto [plain, none] = opaque.fill_stops(fg, bg);
  EXPECT_EQ(plain, (std::vector<fill::ColorStop>{{0.0f, rgb(0.2f, 0.4f, 0.6f)},
                                                 {1.0f, rgb(1.0f, 0.5f, 0.0f)}}));
  EXPECT_TRUE(none.empty());
  // 1.5 clamps to 1 and -2 to 0, where the background stop meets the foreground stop already
  // there. The background was listed first and so stays first.
  GradientPreset wild{"w",
                      {{1.5f, presets::gradients::Rgb{1, 0, 0}},
                       {-2.0f, presets::gradients::Background{}},
                       {0.0f, presets::gradients::Foreground{}}},
                      {{2.0f, -1.0f}, {-1.0f, 0.5f}}};
  const auto [sorted, clamped] = wild.fill_stops(fg, bg);
  EXPECT_EQ(sorted, (std::vector<fill::ColorStop>{{0.0f, rgb(1.0f, 0.5f, 0.0f)},
                                                  {0.0f, rgb(0.2f, 0.4f, 0.6f)},
                                                  {1.0f, rgb(1.0f, 0.0f, 0.0f)}}));
  // Opacity values clamp as well as positions: -1 at 2 becomes 0 at 1, and 0.5 at -1 becomes 0.5
  // at 0, which then sorts to the front.
  EXPECT_EQ(clamped, (std::vector<fill::OpacityStop>{{0.0f, 0.5f}, {1.0f, 0.0f}}));
}

// A document whose active layer is a gradient fill with midpoints and a setting of each kind.
Session with_gradient_fill() {
  Session s = with_document();
  // Angle, style and reverse all differ from the defaults, so a recolouring that reset them would
  // be noticed. The new layer is the active one afterwards.
  run(s, "gradient.presets.apply", R"({"preset": "Blue 01", "angle": 30, "style": "diamond",
                                      "reverse": true})");
  // The session holds its document as shared and const, so the change is made on a copy that then
  // replaces it.
  corvanthel_doc::Document doc = *s.active_doc()->doc;
  // Refers into `doc`, so all changes through it come before the move below.
  auto& g = std::get<fill::Fill::Gradient>(
      std::get<fill::Fill>(doc.layer_mut(*s.active_doc()->active_layer())->content.kind).kind);
  // Two colour stops have one gap between them and so one midpoint.
  g.midpoints = {0.3f};
  g.offset = {5.0f, 6.0f};
  // Set directly, not through a command, so the planted values add no undo step.
  s.active_doc()->doc = std::make_shared<const corvanthel_doc::Document>(std::move(doc));
  return s;
}

TEST(GradientPresetCmds, SelectSetsTheCurrentGradientAndRecoloursAGradientFill) {
  // On a pixel layer: the current gradient only, no step.
  Session s = with_document();
  const auto before = steps(s);
  // The name has blanks around it and is still found.
  const json::Value picked = run(s, "gradient.presets.select", R"({"preset": " Red 02 "})");
  // Compared whole, which also shows that no "layer" is reported when no layer was recoloured.
  EXPECT_EQ(picked, parse(R"({"current": {"name": "Red 02",
      "stops": [[0.0, "#d00000"], [1.0, "#ffba08"]], "transparency": []}})"));
  EXPECT_EQ(s.preset_state->gradient.name, "Red 02");
  EXPECT_EQ(steps(s), before);
  // The counter starts at 0, so one choice makes it 1.
  EXPECT_EQ(s.preset_state->revision, 1u);

  // On a gradient fill: the colour and opacity stops apart, midpoints gone, the rest kept.
  for (const char* apply : {"", R"(, "applyToLayer": "no")", R"(, "applyToLayer": 1)"}) {
    SCOPED_TRACE(apply);
    // A new session for each spelling, so that the step count and the planted midpoint start
    // afresh.
    Session f = with_gradient_fill();
    // A copy, because the command is about to change the layer's gradient and a reference would
    // not keep the old values.
    const auto was = gradient_of(active_layer_ref(f));
    const auto at = steps(f);
    const json::Value r =
        run(f, "gradient.presets.select",
            std::string(R"({"preset": "Foreground to Transparent")") + apply + "}");
    // Asserted, as the next line dereferences it.
    ASSERT_NE(r.find("layer"), nullptr);
    EXPECT_EQ(r.find("layer")->as_uint(), active_layer_ref(f).id.value);
    const auto& now = gradient_of(active_layer_ref(f));
    EXPECT_EQ(now.stops.size(), 2u);
    // Here the opacity keeps stops of its own. A layer made by gradient.presets.apply has it
    // folded into the alpha of five colour stops instead.
    EXPECT_EQ(now.opacity_stops, (std::vector<fill::OpacityStop>{{0.0f, 1.0f}, {1.0f, 0.0f}}));
    // The 0.3 planted by with_gradient_fill belonged to the former stops.
    EXPECT_TRUE(now.midpoints.empty());
    EXPECT_EQ(now.angle, was.angle);
    EXPECT_EQ(now.style, was.style);
    EXPECT_EQ(now.reverse, was.reverse);
    EXPECT_EQ(now.offset, was.offset);
    EXPECT_EQ(now.scale, was.scale);
    EXPECT_EQ(steps(f), at + 1);
    EXPECT_EQ(f.active_doc()->history.current_label(), "Change Gradient Fill");
  }
  // Only the boolean false leaves the layer alone.
  Session kept = with_gradient_fill();
  const auto was = gradient_of(active_layer_ref(kept));
  const json::Value r =
      run(kept, "gradient.presets.select", R"({"preset": "Gray 03", "applyToLayer": false})");
  EXPECT_EQ(r.find("layer"), nullptr);
  // The whole gradient is compared, so the planted midpoint and offset have to survive too.
  EXPECT_EQ(gradient_of(active_layer_ref(kept)), was);
  // Two recolourings under one "coalesce" key are one step.
  Session merged = with_gradient_fill();
  const auto at = steps(merged);
  // The first recolouring adds the step and the second, with the same key, folds into it. Under
  // two separate steps the count would be `at + 2`.
  run(merged, "gradient.presets.select", R"({"preset": "Gray 03", "coalesce": "pick"})");
  run(merged, "gradient.presets.select", R"({"preset": "Gray 04", "coalesce": "pick"})");
  EXPECT_EQ(steps(merged), at + 1);
  EXPECT_EQ(gradient_of(active_layer_ref(merged)).stops.size(), 3u);
}

// A gradient fill locked whole, by its own lock or by the group around it, is refused as any
// edit of a fully locked layer is: the layer, the current gradient, both counters and the history
// as they were. Asked to leave the layer alone, the command only chooses the gradient.
TEST(GradientPresetCmds, SelectRefusesAGradientFillLockedWhole) {
  // Both runs expect the same message, naming the fill layer even when the lock is on the group.
  for (const bool by_group : {false, true}) {
    SCOPED_TRACE(by_group ? "the group's lock" : "its own lock");
    Session s = with_gradient_fill();
    // Remembered because grouping makes the group the active layer.
    const corvanthel_doc::LayerId fill_id = *s.active_doc()->active_layer();
    if (by_group) run(s, "layer.new.groupFromLayers", "{}");
    corvanthel_doc::Document doc = *s.active_doc()->doc;
    // The active layer is the group by now if one was made. The assertion after this confirms it
    // before the lock is set.
    corvanthel_doc::Layer& locked = *doc.layer_mut(by_group ? *s.active_doc()->active_layer() : fill_id);
    ASSERT_EQ(locked.is_group(), by_group);
    locked.locks.all = true;
    // Swapped in directly, so locking adds no history entry.
    s.active_doc()->doc = std::make_shared<const corvanthel_doc::Document>(std::move(doc));
    // Makes the fill active again, since the command works on the active layer.
    s.active_doc()->select_only(fill_id);
    // A copy of the whole layer, so that any changed field would show and not just the gradient.
    const auto layer_before = active_layer_ref(s);
    const std::string current = s.preset_state->gradient.name;
    // The presets have a counter of their own and the preferences another; a refusal may move
    // neither.
    const auto counters = std::pair{s.preset_state->revision, s.prefs_revision};
    // The entries themselves are compared, as a count alone would miss one replaced by another.
    const auto entries = s.active_doc()->history.entries();
    EXPECT_EQ(run_error(s, "gradient.presets.select", R"({"preset": "Gray 03"})"),
              "layer \"" + layer_before.name + "\" is locked");
    EXPECT_EQ(active_layer_ref(s), layer_before);
    EXPECT_EQ(s.preset_state->gradient.name, current);
    EXPECT_EQ((std::pair{s.preset_state->revision, s.prefs_revision}), counters);
    EXPECT_EQ(s.active_doc()->history.entries(), entries);
    // With the layer left out of it, the lock no longer matters and the choice goes through.
    const json::Value r =
        run(s, "gradient.presets.select", R"({"preset": "Gray 03", "applyToLayer": false})");
    EXPECT_EQ(r.find("layer"), nullptr);
    EXPECT_EQ(s.preset_state->gradient.name, "Gray 03");
    EXPECT_EQ(active_layer_ref(s), layer_before);
  }
}

TEST(GradientPresetCmds, WhichGradientTheParametersMean) {
  Session s;
  // A second "Blue 01", in a group of its own (the commands would number its name).
  s.preset_state->gradients.push_back(
      {"Mine",
       {presets::gradients::GradientPreset::from_colors("Blue 01", {"#000000", "#ffffff"})}});
  struct Case {
    const char* name;
    const char* params;
    // Written as "name/colour" where the name alone would not settle which gradient was meant; the
    // colour is that of the first stop, so "Blue 01/#000000" can only be the one in "Mine".
    std::string current;  // the current gradient's name after, or the message
  };
  // Rows share one session and their order matters. The last row names nothing usable, since 3 is
  // no text, and so gets the "Mine" gradient set two rows before it; the refused stops in between
  // must not have replaced it.
  const Case cases[] = {
      {"a name", R"({"preset": "Green 04"})", "Green 04"},
      {"the first group that has it", R"({"preset": "Blue 01"})", "Blue 01/#0b3d91"},
      {"narrowed to a group", R"({"preset": "Blue 01", "group": " Mine "})", "Blue 01/#000000"},
      {"no such preset", R"({"preset": "Blue 99"})",
       R"(invalid parameters for `gradient.presets.select`: no gradient preset "Blue 99" (see gradient.presets.list))"},
      {"not in the group named", R"({"preset": "Green 04", "group": "Mine"})",
       R"(invalid parameters for `gradient.presets.select`: no gradient preset "Green 04" (see gradient.presets.list))"},
      {"a blank name falls back to the stops",
       R"({"preset": "  ", "stops": ["#ff0000", "#00ff00"]})", "Custom/#ff0000"},
      {"stops with a name", R"({"stops": ["#ff0000", "#00ff00"], "name": " Mine "})",
       "Mine/#ff0000"},
      {"bad stops", R"({"stops": ["#ff0000"]})",
       "invalid parameters for `gradient.presets.select`: a gradient needs at least 2 colour "
       "stops"},
      {"nothing: the current gradient", R"({"preset": 3})", "Mine/#ff0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto revision = s.preset_state->revision;
    // Runs the command without expecting success, since some rows are meant to fail.
    auto r = s.execute("gradient.presets.select", parse(c.params));
    if (!r) {
      EXPECT_EQ(to_string(r.error()), c.current);
      EXPECT_EQ(s.preset_state->revision, revision);
      continue;
    }
    const auto& g = s.preset_state->gradient;
    std::string got = g.name;
    // Only rows with a slash compare the colour, which sits in the second place of a [position,
    // colour] pair.
    if (c.current.find('/') != std::string::npos)
      got += "/" + r->find("current")->find("stops")->as_array()[0].as_array()[1].as_string();
    EXPECT_EQ(got, c.current);
    // Counted for the last row too, where the current gradient is chosen again.
    EXPECT_EQ(s.preset_state->revision, revision + 1);
  }
}

TEST(GradientPresetCmds, ApplyMakesAGradientFillLayer) {
  struct Case {
    const char* name;
    const char* params;
    // The parameter is in percent and the layer holds a fraction, so the limits seen here are 10
    // and 150 percent: 500 gives 1.5 and 5 gives 0.1.
    float scale;
    fill::GradientStyle style;
    float angle;
    bool reverse;
  };
  // Nothing here is refused. An unknown style or a value of the wrong type falls back to the
  // default, so `"reverse": 1` leaves it false.
  const Case cases[] = {
      {"defaults", "{}", 1.0f, fill::GradientStyle::Linear, 90.0f, false},
      {"scale beyond the top", R"({"scale": 500})", 1.5f, fill::GradientStyle::Linear, 90.0f,
       false},
      {"scale below the bottom", R"({"scale": 5})", 0.1f, fill::GradientStyle::Linear, 90.0f,
       false},
      {"style in capitals", R"({"style": "Radial", "angle": -45})", 1.0f,
       fill::GradientStyle::Radial, -45.0f, false},
      {"an unknown style", R"({"style": "spiral", "reverse": true})", 1.0f,
       fill::GradientStyle::Linear, 90.0f, true},
      {"values of the wrong type", R"({"scale": "big", "angle": "up", "reverse": 1, "style": 2})",
       1.0f, fill::GradientStyle::Linear, 90.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = with_document();
    // The id of the layer active beforehand, to show that a new layer was made and not this one
    // changed.
    const auto below = *s.active_doc()->active_layer();
    const auto at = steps(s);
    const json::Value r = run(s, "gradient.presets.apply", c.params);
    const auto& layer = active_layer_ref(s);
    EXPECT_EQ(r, (json::Value(json::Object{{"layer", layer.id.value},
                                           {"preset", "Foreground to Background"}})));
    EXPECT_EQ(layer.name, "Gradient Fill 1");
    EXPECT_NE(layer.id, below);
    const auto& g = gradient_of(layer);
    EXPECT_FLOAT_EQ(g.scale, c.scale);
    EXPECT_EQ(g.style, c.style);
    EXPECT_EQ(g.angle, c.angle);
    EXPECT_EQ(g.reverse, c.reverse);
    // No parameter in the table touches these two, so they are the same in all rows.
    EXPECT_TRUE(g.align);
    EXPECT_FALSE(g.dither);
    EXPECT_EQ(steps(s), at + 1);
    EXPECT_EQ(s.active_doc()->history.current_label(), "New Gradient Fill Layer");
    // Unlike select, apply leaves the presets' state as it was, even though it used the current
    // gradient.
    EXPECT_EQ(s.preset_state->revision, 0u);
  }
  // A preset with opacity stops: none on the layer, the opacity in the stops' alpha.
  Session s = with_document();
  run(s, "gradient.presets.apply", R"({"preset": "Foreground to Transparent"})");
  const auto& g = gradient_of(active_layer_ref(s));
  EXPECT_TRUE(g.opacity_stops.empty());
  // Samples at 0, ¼, ½, ¾ and 1, so the one at index 2 lies halfway with half the opacity.
  ASSERT_EQ(g.stops.size(), 5u);
  EXPECT_FLOAT_EQ(g.stops[2].first, 0.5f);
  EXPECT_FLOAT_EQ(g.stops[2].second.alpha, 0.5f);
  Session empty;
  EXPECT_EQ(run_error(empty, "gradient.presets.apply", "{}"),
            "command `gradient.presets.apply` is not available right now: no document open");
}

TEST(GradientPresetCmds, NewNamesAndGroups) {
  Session s;
  struct Case {
    const char* params;
    const char* result;
  };
  // Rows build on the ones before. "Custom" is taken after the first, so blank or non-text names
  // give "Custom 2" and "Custom 3". Preset names are unique across all groups, hence "Blue 01 2"
  // even in the new group "Later". Numbering starts at 2 here, where group names start at 1.
  const Case cases[] = {
      {"{}", R"({"group": "Basics", "name": "Custom"})"},
      {R"({"name": "  "})", R"({"group": "Basics", "name": "Custom 2"})"},
      {R"({"name": 7, "group": "  "})", R"({"group": "Basics", "name": "Custom 3"})"},
      {R"({"name": "Blue 01", "group": "Later"})", R"({"group": "Later", "name": "Blue 01 2"})"},
      {R"({"name": " Two ", "stops": ["#102030", "background"], "transparency": [[0, 50]]})",
       R"({"group": "Basics", "name": "Two"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto revision = s.preset_state->revision;
    const auto prefs = s.prefs_revision;
    EXPECT_EQ(run(s, "gradient.presets.new", c.params), parse(c.result));
    EXPECT_EQ(s.preset_state->revision, revision + 1);
    EXPECT_EQ(s.prefs_revision, prefs + 1);
  }
  const auto& groups = s.preset_state->gradients;
  // The nine of the library and "Later", which was made because no group had that name.
  ASSERT_EQ(groups.size(), 10u);
  EXPECT_EQ(groups.back().name, "Later");
  const auto& basics = groups.front().items;
  // Three built in and four added by the rows: "Custom", "Custom 2", "Custom 3" and "Two", at 3 to
  // 6.
  ASSERT_EQ(basics.size(), 7u);
  // Without "stops" the current gradient is copied; with them, they and "transparency".
  EXPECT_EQ(basics[3].stops, s.preset_state->gradient.stops);
  // 50 percent is stored as 0.5, and a single opacity stop is accepted.
  EXPECT_EQ(basics[6].opacity, (std::vector<presets::gradients::OpacityStop>{{0.0f, 0.5f}}));
  // Five digits after the "#" instead of six.
  EXPECT_EQ(run_error(s, "gradient.presets.new", R"({"stops": [[0, "#12345"]]})"),
            "invalid parameters for `gradient.presets.new`: bad stop colour `#12345`");
}

TEST(GradientPresetCmds, ResetReplacesOrAppendsNumberedGroups) {
  Session s;
  // Reads the session anew at each call, so it gives the groups as they are at that point.
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& g : s.preset_state->gradients) out.push_back(g.name);
    return out;
  };
  const std::vector<std::string> library = names();
  // The answer is the number of groups in all, 9 + 9, not the number added.
  EXPECT_EQ(run(s, "gradient.presets.reset", R"({"append": true})"), parse(R"({"groups": 18})"));
  std::vector<std::string> expected = library;
  // Each appended name is already taken by its original and so gets the first free number: "Blues
  // 1".
  for (const auto& n : library) expected.push_back(n + " 1");
  EXPECT_EQ(names(), expected);
  run(s, "gradient.presets.reset", R"({"append": true})");
  // "Blues" and "Blues 1" are both taken by now, which gives "Blues 2".
  for (const auto& n : library) expected.push_back(n + " 2");
  EXPECT_EQ(names(), expected);
  // Only the boolean appends.
  EXPECT_EQ(run(s, "gradient.presets.reset", R"({"append": "yes"})"), parse(R"({"groups": 9})"));
  // Replacing drops both appended copies, so 27 groups shrink to the original 9.
  EXPECT_EQ(names(), library);
  // One for each of the three resets, whether appending or replacing.
  EXPECT_EQ(s.preset_state->revision, 3u);
}

TEST(GradientPresetCmds, EditThroughDispatchMovesBothCountersOnlyOnSuccess) {
  Session s;
  struct Case {
    const char* params;
    const char* outcome;  // the result, or the message
  };
  // Rows share one session and build on one another: "Sky" exists for the move because the first
  // row renamed "Blue 01".
  const Case cases[] = {
      {R"({"action": "rename", "preset": "Blue 01", "name": "Sky"})", R"({"name":"Sky"})"},
      {R"({"action": "rename", "preset": "Blue 02", "name": "Red 01"})",
       R"(invalid parameters for `gradient.presets.edit`: a preset named "Red 01" already exists)"},
      {R"({"action": "move", "preset": "Sky", "to": "Basics", "index": 0})",
       R"({"group":"Basics"})"},
      {R"({"action": "delete", "preset": ["Red 01", "Red 77", "Red 02"]})",
       R"(invalid parameters for `gradient.presets.edit`: no preset "Red 77")"},
      {R"({"action": "newGroup"})", R"({"group":"Group"})"},
      {R"({"action": "deleteGroup", "group": "Greens"})", R"({"deleted":6,"group":"Greens"})"},
      {R"({"action": "Rename"})",
       "invalid parameters for `gradient.presets.edit`: unknown action Rename"},
      {R"({"preset": "Sky"})", "invalid parameters for `gradient.presets.edit`: missing `action`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto revision = s.preset_state->revision;
    const auto prefs = s.prefs_revision;
    auto r = s.dispatch("gradient.presets.edit", parse(c.params), false);
    if (r) {
      // std::get throws if dispatch ended in anything but Done, so another outcome can't pass for
      // success.
      EXPECT_EQ(json::write_compact(std::get<Done>(*r).value), c.outcome);
      EXPECT_EQ(s.preset_state->revision, revision + 1);
      EXPECT_EQ(s.prefs_revision, prefs + 1);
    } else {
      EXPECT_EQ(to_string(r.error()), c.outcome);
      // This covers the failing delete too: "Red 01" is gone by then, yet neither counter moves.
      EXPECT_EQ(s.preset_state->revision, revision);
      EXPECT_EQ(s.prefs_revision, prefs);
    }
  }
  const auto& groups = s.preset_state->gradients;
  // Renamed and then moved to index 0 of Basics.
  EXPECT_EQ(groups[0].items[0].name, "Sky");
  // The failing delete kept the deletion before the name it did not find.
  EXPECT_EQ(groups[4].name, "Reds");
  EXPECT_EQ(groups[4].items.front().name, "Red 02");
  EXPECT_EQ(groups.back().name, "Group");
  // The nine of the library, less "Greens" and plus "Group".
  EXPECT_EQ(groups.size(), 9u);
}

TEST(GradientPresetCmds, ToolStops) {
  Session s;
  // Pure red and pure blue, both opaque, so the ends of a result show which colour they came from.
  s.tool.foreground = {1.0f, 0.0f, 0.0f, 1.0f};
  s.tool.background = {0.0f, 0.0f, 1.0f, 1.0f};
  using presets::gradients::tool_stops;
  // The star unwraps the Result, leaving an optional. No value in it is a success too: explicit
  // colours mean there are no preset stops to hand over.
  EXPECT_EQ(*tool_stops(s, parse(R"({"colors": ["#000000", "#ffffff"]})")), std::nullopt);
  // An empty "colors" goes on to the current gradient, here with its transparency.
  const auto current =
      *tool_stops(s, parse(R"({"colors": [], "transparency": [[0, 100], [1, 0]]})"));
  // This checks the optional; the Result was unwrapped above.
  ASSERT_TRUE(current);
  // The current gradient has two stops, and the opacity given with it brings the five samples.
  ASSERT_EQ(current->size(), 5u);
  EXPECT_EQ(current->front().rgba, (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f}));
  // The end takes the background's blue with the opacity of the last stop, 0 percent.
  EXPECT_EQ(current->back().rgba, (std::array<float, 4>{0.0f, 0.0f, 1.0f, 0.0f}));
  const auto named = *tool_stops(s, parse(R"({"gradient": " Black, White "})"));
  ASSERT_TRUE(named);
  // Without opacity stops there is nothing to sample, so the two stops pass through as they are.
  EXPECT_EQ(named->size(), 2u);
  // Messages name `paint.gradient`, although the function is called directly here.
  EXPECT_EQ(error_text(tool_stops(s, parse(R"({"gradient": "Nope"})"))),
            R"(invalid parameters for `paint.gradient`: no gradient preset "Nope")");
  // A "stops" of the wrong type is an error, whereas an empty "colors" moves on to the next
  // choice.
  EXPECT_EQ(error_text(tool_stops(s, parse(R"({"stops": 1})"))),
            "invalid parameters for `paint.gradient`: missing `stops`");
  // Parameters that are no object have no members, so the current gradient is used.
  EXPECT_EQ((*tool_stops(s, parse("3")))->size(), 2u);
}

}  // namespace
}  // namespace presets_gradient_cmds_test
}  // namespace corvanthel_engine
