// The five clone-source slots and the overlay through the session: a fresh state listed whole,
// the records, and the edge cases of setting, selecting, resetting and the overlay as tables of
// commands with the slot or overlay expected after each; none of them moves a counter.
#include <gtest/gtest.h>

#include <string>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace presets_clone_source_test {
namespace {

using namespace testing;

// Has no `index` member on purpose; `slot` adds it, so one text serves all the slots.
constexpr const char* kFreshSlot =
    R"({"source": null, "anchor": null, "offset": null, "layer": null, "width": 100.0,
        "height": 100.0, "rotation": 0.0, "flipH": false, "flipV": false})";

// A slot's JSON with `index` and the members of `changes` over the fresh slot's.
json::Value slot(std::uint64_t index, std::string_view changes = "{}") {
  json::Value out = parse(kFreshSlot);
  out.as_object().insert_or_assign("index", index);
  const json::Value given = parse(changes);
  // Given members replace the fresh ones and the rest stay, so an expectation spells out only what
  // differs. For example, `slot(4, {"width": 50.0})` still expects height 100.
  for (const auto& [key, value] : given.as_object()) out.as_object().insert_or_assign(key, value);
  return out;
}

TEST(CloneSource, AFreshSessionAndTheRecords) {
  Session s;
  json::Array sources;
  // Slots are numbered from 0 to 4, which is why index 5 is refused in the tables further down.
  for (std::uint64_t i = 0; i < 5; ++i) sources.push_back(slot(i));
  EXPECT_EQ(run(s, "cloneSource.list"),
            (json::Value(
                json::Object{{"active", 0u},
                             {"sources", std::move(sources)},
                             {"overlay", parse(R"({"show": true, "opacity": 100.0, "clipped": true,
                                      "auto_hide": true, "invert": false, "blend": "normal"})")}})));
  const char* rows[][2] = {{"cloneSource.list", "Clone Sources"},
                           {"cloneSource.select", "Select Clone Source"},
                           {"cloneSource.set", "Set Clone Source"},
                           {"cloneSource.resetTransform", "Reset Transform"},
                           {"cloneSource.overlay", "Clone Source Overlay"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    const CommandSpec* spec = commands::find(row[0]);
    // Has to stop the test, since `spec` is dereferenced right after.
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->label, row[1]);
    // Listing is the one command here that is not mutating. The `string_view` makes this a
    // comparison of text instead of pointers.
    EXPECT_EQ(spec->mutating, std::string_view(row[0]) != "cloneSource.list");
    EXPECT_TRUE(spec->menu.empty());
    EXPECT_FALSE(spec->shortcut.has_value());
    // The session has no document, so this also shows that the commands do not need one to be
    // enabled.
    EXPECT_FALSE(spec->enabled(s).has_value());
  }
}

struct Step {
  const char* command;
  const char* params;
  std::string outcome;  // the result (JSON text), or the message
  // Checked after refused steps too, where it shows that an error did not move the selection.
  std::uint64_t active;
};

// Runs `steps` in order on one session, checking each outcome, the active slot and that no
// counter moves.
void run_steps(Session& s, std::initializer_list<Step> steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.command) + " " + step.params);
    // Both counters are read afresh before each dispatch, so a change is pinned to the step that
    // caused it.
    const auto revision = s.preset_state->revision;
    const auto prefs = s.prefs_revision;
    auto r = s.dispatch(step.command, parse(step.params), false);
    if (r) {
      // Compared as parsed values, so the spacing of the expected text does not matter. An outcome
      // of the wrong kind fails as well, because a message does not match a slot's JSON.
      EXPECT_EQ(std::get<Done>(*r).value, parse(step.outcome));
    } else {
      EXPECT_EQ(to_string(r.error()), step.outcome);
    }
    EXPECT_EQ(s.preset_state->active_clone, step.active);
    EXPECT_EQ(s.preset_state->revision, revision);
    EXPECT_EQ(s.prefs_revision, prefs);
  }
}

std::string slot_text(const json::Value& v) { return json::write_compact(v); }

// The table pins down which slot a command acts on. Setting acts on the active slot when `index`
// is left out or is -1, and makes its slot active unless `select` is false. An index of 5 or 9 is
// out of range, while 1.5 counts as missing. Resetting a transform leaves the selection alone:
// slot 0 is reset while 4 stays active.
TEST(CloneSource, SetSelectAndReset) {
  // One session carries through the whole table, so a row's expectation depends on the rows above
  // it and reordering them changes the results.
  Session s;
  // An offset is added to the anchor, or to the source when there is no anchor yet: [100, 100]
  // with [10, -5] gives [110, 95]. Repeating it gives the same result, and the malformed `source`
  // of one number is ignored. A new source replaces the anchor and drops the layer. An explicit
  // `width` wins over `scale`. A size of -100 by 100 is kept, but -100 by 2000 becomes 1 by 1000.
  // With `clear`, the given source is dropped too.
  run_steps(
      s,
      {
          {"cloneSource.select", R"({"index": 3})", slot_text(slot(3)), 3},
          // Without a document the layer stays null; the slot set becomes the active one.
          {"cloneSource.set", R"({"source": [10, 20]})",
           slot_text(slot(3, R"({"source": [10.0, 20.0]})")), 3},
          {"cloneSource.set", R"({"index": 2, "source": [100, 50], "select": false})",
           slot_text(slot(2, R"({"source": [100.0, 50.0]})")), 3},
          {"cloneSource.set", R"({"index": 5, "source": [1, 1]})",
           "invalid parameters for `cloneSource.set`: index 5 out of range (0..5)", 3},
          {"cloneSource.set", R"({"index": -1, "flipH": true})",
           slot_text(slot(3, R"({"source": [10.0, 20.0], "flipH": true})")), 3},
          {"cloneSource.select", R"({"index": 1.5})",
           "invalid parameters for `cloneSource.select`: missing `index`", 3},
          {"cloneSource.select", R"({"index": 9})",
           "invalid parameters for `cloneSource.select`: index 9 out of range (0..5)", 3},
          {"cloneSource.set", R"({"index": 0, "offset": [1, 1]})",
           "invalid parameters for `cloneSource.set`: set a `source` before an offset", 3},
          {"cloneSource.set", R"({"index": 0, "source": [100, 100], "layer": 7})",
           slot_text(slot(0, R"({"source": [100.0, 100.0], "layer": 7})")), 0},
          {"cloneSource.set", R"({"offset": [10, -5]})",
           slot_text(slot(0, R"({"source": [110.0, 95.0], "anchor": [100.0, 100.0],
                            "offset": [10.0, -5.0], "layer": 7})")),
           0},
          // The base is now the anchor.
          {"cloneSource.set", R"({"offset": [10, -5], "source": [1]})",
           slot_text(slot(0, R"({"source": [110.0, 95.0], "anchor": [100.0, 100.0],
                            "offset": [10.0, -5.0], "layer": 7})")),
           0},
          {"cloneSource.set", R"({"source": [3, 4], "offset": [1, 1]})",
           slot_text(slot(0, R"({"source": [4.0, 5.0], "anchor": [3.0, 4.0], "offset": [1.0, 1.0]})")),
           0},
          {"cloneSource.set", R"({"index": 4, "scale": [50]})", slot_text(slot(4, R"({"width": 50.0})")),
           4},
          {"cloneSource.set", R"({"scale": [50, 50], "width": 80})",
           slot_text(slot(4, R"({"width": 80.0, "height": 50.0})")), 4},
          {"cloneSource.set", R"({"width": -100, "height": 100})",
           slot_text(slot(4, R"({"width": -100.0})")), 4},
          {"cloneSource.set", R"({"width": -100, "height": 2000})",
           slot_text(slot(4, R"({"width": 1.0, "height": 1000.0})")), 4},
          {"cloneSource.set", R"({"width": 0.5, "height": 100, "flipV": true, "rotation": 30})",
           slot_text(slot(4, R"({"width": 1.0, "flipV": true, "rotation": 30.0})")), 4},
          // Only the transform goes back.
          {"cloneSource.resetTransform", R"({"index": 0})",
           slot_text(slot(0, R"({"source": [4.0, 5.0], "anchor": [3.0, 4.0], "offset": [1.0, 1.0]})")),
           4},
          {"cloneSource.resetTransform", "{}", slot_text(slot(4)), 4},
          {"cloneSource.resetTransform", R"({"index": 6})",
           "invalid parameters for `cloneSource.resetTransform`: index 6 out of range (0..5)", 4},
          {"cloneSource.set", R"({"source": [1, 2], "clear": true, "index": 2})", slot_text(slot(2)), 2},
      });
}

TEST(CloneSource, TheSourceTakesTheActiveLayer) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  // Read before the command runs, so the expected id comes from the document and not from the
  // answer under test.
  const std::uint64_t layer = s.active_doc()->active_layer()->value;
  // No `layer` is passed, so the id can come only from the active document; in the table above,
  // with no document open, the same kind of call leaves it null.
  const json::Value r = run(s, "cloneSource.set", R"({"source": [1, 2]})");
  EXPECT_EQ(r.find("layer")->as_uint(), layer);
  // "layer" counts only with "source".
  EXPECT_EQ(run(s, "cloneSource.set", R"({"layer": 99})").find("layer")->as_uint(), layer);
}

// Angles are brought into the range from -180 up to but not including 180 by whole turns: 190 -
// 360 = -170, 725 - 720 = 5, -181 + 360 = 179. Both 180 and -540 land on -180, the end that is
// included.
TEST(CloneSource, RotationIsKeptInAHalfOpenTurn) {
  const double cases[][2] = {{190, -170},  {180, -180},    {-540, -180}, {725, 5},
                             {-180, -180}, {179.5, 179.5}, {-181, 179},  {360, 0}};
  // Sharing the session is harmless to the cases, since each one sets the rotation outright.
  Session s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    const json::Value r =
        run(s, "cloneSource.set", json::write_compact(json::Object{{"rotation", c[0]}}));
    // Exact comparison works because these angles, 179.5 included, have exact binary forms.
    EXPECT_EQ(r.find("rotation")->as_float(), c[1]);
  }
}

TEST(CloneSource, OverlayKeepsWhatCameBeforeARefusedBlend) {
  Session s;
  // A `snprintf` format with five text slots, filled in the order show, opacity, hide, invert,
  // blend. `clipped` is fixed at true because no step below changes it.
  constexpr const char* kOverlay = R"({"show": %s, "opacity": %s, "clipped": true,
      "auto_hide": %s, "invert": %s, "blend": "%s"})";
  const auto overlay = [&](const char* show, const char* opacity, const char* hide,
                           const char* invert, const char* blend) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, kOverlay, show, opacity, hide, invert, blend);
    return std::string(buffer);
  };
  // Opacity is clamped, 250 to 100 and -3 to 0, and blend names are case-sensitive. The refused
  // "multiply" step returns just a message, so its effect is seen in the last step: values of the
  // wrong type are ignored there, and the reported overlay has show false and invert true from the
  // refused step, with the blend still "darken".
  run_steps(s,
            {
                {"cloneSource.overlay", R"({"opacity": 250})",
                 overlay("true", "100.0", "true", "false", "normal"), 0},
                {"cloneSource.overlay", R"({"opacity": -3, "autoHide": false, "blend": "darken"})",
                 overlay("true", "0.0", "false", "false", "darken"), 0},
                {"cloneSource.overlay", R"({"blend": "Darken"})",
                 "invalid parameters for `cloneSource.overlay`: unknown overlay mode `Darken` "
                 "(normal|darken|lighten|difference)",
                 0},
                {"cloneSource.overlay", R"({"show": false, "invert": true, "blend": "multiply"})",
                 "invalid parameters for `cloneSource.overlay`: unknown overlay mode `multiply` "
                 "(normal|darken|lighten|difference)",
                 0},
                {"cloneSource.overlay", R"({"opacity": "half", "show": 1})",
                 overlay("false", "0.0", "false", "true", "darken"), 0},
            });
}

}  // namespace
}  // namespace presets_clone_source_test
}  // namespace corvanthel_engine
