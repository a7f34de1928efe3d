// Recorded actions through the dispatch: recording from the journal (only successful, changing
// commands), playing with a start step and a failing step, the refusal of a nested play, the
// action references, deletion, and the actions file written and read back.
#include <gtest/gtest.h>

#include "automate/actions_cmds.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace actions_cmds_test {
namespace {

using namespace testing;
using actions_cmds::Action;
using actions_cmds::Step;

// Looks at the list held in the session state, so tests can compare whole steps and not only the
// JSON that the commands return.
const std::vector<Action>& actions(const Session& s) { return *actions_cmds::state_of(s).actions; }

// The step indexes matter to the play tests: a play from step 0 runs three steps and fails at
// index 3, and the last step is there to show that nothing runs after the failure. The file tests
// use the same action as plain data and never play it.
Action colors_action(std::string name) {
  return Action{std::move(name),
                {Step{"tools.setColors", parse(R"({"foreground": "#ff0000"})")},
                 Step{"tools.swapColors", parse("{}")}, Step{"tools.defaultColors", parse("{}")},
                 Step{"edit.undo", parse("{}")},  // nothing to undo without a document: fails
                 Step{"tools.swapColors", parse("{}")}}};
}

// Follows one recording from start to stop. Of the commands run in between, two end up as steps,
// tools.setColors and file.new, in the order in which they ran.
TEST(ActionsTest, RecordStopKeepsOnlySuccessfulChangingCommands) {
  Session s;
  EXPECT_EQ(json::write_compact(run(s, "actions.record", "{}")),
            R"({"action":"Action 1","index":0})");
  EXPECT_EQ(json::write_compact(run(s, "actions.list")),
            R"({"actions":[{"name":"Action 1","steps":0}],"recording":"Action 1"})");
  run(s, "tools.setColors", R"({"foreground": "#00ff00"})");
  run(s, "command.list");     // not changing: not recorded
  run_error(s, "edit.redo");  // failed: not recorded
  run(s, "actions.list");     // the family itself is never recorded
  run(s, "file.new", R"({"width": 8, "height": 8})");
  // The refused second start must not disturb the recording in progress: the stop below still
  // returns both steps.
  EXPECT_EQ(run_error(s, "actions.record"),
            "invalid parameters for `actions.record`: already recording; stop first");
  EXPECT_EQ(json::write_compact(run(s, "actions.stop")), R"({"action":"Action 1","steps":2})");
  // Each step is written as an id and its parameters. The height comes before the width although
  // file.new was given the width first, so the text passed in is not kept as it was.
  EXPECT_EQ(
      json::write_compact(run(s, "actions.get", R"({"action": 0})")),
      R"({"name":"Action 1","steps":[["tools.setColors",{"foreground":"#00ff00"}],["file.new",{"height":8,"width":8}]]})");
  EXPECT_EQ(json::write_compact(run(s, "actions.list")),
            R"({"actions":[{"name":"Action 1","steps":2}],"recording":null})");
  EXPECT_EQ(run_error(s, "actions.stop"), "invalid parameters for `actions.stop`: not recording");
  // Appending to an existing action, and a stop that copies nothing still raises the counter.
  const auto changes = actions_cmds::state_of(s).changes;
  EXPECT_EQ(json::write_compact(run(s, "actions.record", R"({"action": "Action 1"})")),
            R"({"action":"Action 1","index":0})");
  // Starting to append leaves the change counter alone; the stop is what raises it, by one.
  EXPECT_EQ(actions_cmds::state_of(s).changes, changes);
  // The reported steps are the total of the action, not the number just added: nothing was
  // recorded this time, and the answer is still 2.
  EXPECT_EQ(json::write_compact(run(s, "actions.stop")), R"({"action":"Action 1","steps":2})");
  EXPECT_EQ(actions_cmds::state_of(s).changes, changes + 1);
}

// A failing step does not turn the play itself into an error. The play returns a normal result
// that names the failed step, and "ran" counts the steps that succeeded before it.
TEST(ActionsTest, PlayRunsFromAStepAndStopsAtTheFirstFailure) {
  Session s;
  actions_cmds::set_actions(s, {colors_action("Colors")});
  // From step 2: defaultColors runs, then edit.undo fails at step 3.
  const json::Value r = run(s, "actions.play", R"({"action": "Colors", "from": 1.5})");
  // The start 1.5 rounds to 2. The failed step is given by its index in the whole action, hence 3,
  // while "ran" counts from the start step, hence 1.
  EXPECT_EQ(
      json::write_compact(r),
      R"({"action":"Colors","failed":{"error":"command `edit.undo` is not available right now: nothing to undo","id":"edit.undo","step":3},"ran":1})");
  EXPECT_EQ(s.tool.foreground, (Rgba{0, 0, 0, 1}));
  // A start equal to the number of steps is allowed and plays nothing, without a "failed" entry.
  EXPECT_EQ(json::write_compact(run(s, "actions.play", R"({"action": 0, "from": 5})")),
            R"({"action":"Colors","ran":0})");
  // -0.4 rounds to step 0: three steps run before the failure.
  EXPECT_EQ(run(s, "actions.play", R"({"action": 0, "from": -0.4})").find("ran")->as_uint(), 3u);
  // These sit just outside the accepted range: with five steps, 5 passes and 6 does not, and -0.4
  // passes while -1 does not. A number given as a string is refused, not converted.
  const std::pair<const char*, const char*> refusals[] = {
      {R"({"action": 0, "from": 6})", R"("from" 6 is past the last step (5))"},
      {R"({"action": 0, "from": -1})", R"("from" is negative)"},
      {R"({"action": 0, "from": "1"})", R"("from" must be a step index)"},
      {R"({})", R"(needs "action" (a name or an index))"},
  };
  for (const auto& [params, message] : refusals)
    EXPECT_EQ(run_error(s, "actions.play", params),
              std::string("invalid parameters for `actions.play`: ") + message)
        << params;
}

// The inner play is refused before it runs any step, which keeps the action from calling itself
// without end. The outer play treats that refusal like any other failed step, so the swap before
// it still counts as run.
TEST(ActionsTest, AnActionPlayingItselfIsRefusedAtThatStep) {
  Session s;
  actions_cmds::set_actions(s, {Action{"Loop",
                                       {Step{"tools.swapColors", parse("{}")},
                                        Step{"actions.play", parse(R"({"action": "Loop"})")}}}});
  EXPECT_EQ(
      json::write_compact(run(s, "actions.play", R"({"action": "Loop"})")),
      R"({"action":"Loop","failed":{"error":"invalid parameters for `actions.play`: an action is already playing","id":"actions.play","step":1},"ran":1})");
  // The depth has to return to 0 after a failed play too, as this session plays again below.
  EXPECT_EQ(actions_cmds::state_of(s).play_depth, 0);
  // A step whose parameters are no object fails in the dispatch.
  actions_cmds::set_actions(s, {Action{"Bad", {Step{"tools.swapColors", parse("[1]")}}}});
  // Setting the actions replaced the whole list, so index 0 is now "Bad" and no longer "Loop".
  EXPECT_EQ(run(s, "actions.play", R"({"action": 0})").find("failed")->find("error")->as_string(),
            "invalid parameters for `tools.swapColors`: params must be a JSON object");
}

// The recording holds the three played steps and not the actions.play that ran them. "Outer" can
// therefore be played without running into the refusal of a nested play.
TEST(ActionsTest, RecordingAPlayCapturesThePlayedSteps) {
  Session s;
  actions_cmds::set_actions(
      s, {Action{"Three",
                 {Step{"tools.swapColors", parse("{}")}, Step{"tools.defaultColors", parse("{}")},
                  Step{"tools.swapColors", parse("{}")}}}});
  run(s, "actions.record", R"({"name": "Outer"})");
  run(s, "actions.play", R"({"action": "Three"})");
  EXPECT_EQ(json::write_compact(run(s, "actions.stop")), R"({"action":"Outer","steps":3})");
  // The new action went to the end of the list, so index 1 is "Outer" and index 0 is "Three".
  EXPECT_EQ(actions(s)[1].steps, actions(s)[0].steps);
}

TEST(ActionsTest, AuthorizationRefusingTheFirstStepRunsNothing) {
  Session s;
  actions_cmds::set_actions(s, {colors_action("Colors")});
  // The hook sees the id of each step and not just that of the play. An error refuses the command
  // and nullopt lets it pass, so actions.play itself gets through and its first step does not.
  s.authorize = [](std::string_view id, const json::Value&) -> std::optional<EngineError> {
    if (id == "tools.setColors") return EngineError::failed("not allowed");
    return std::nullopt;
  };
  EXPECT_EQ(
      json::write_compact(run(s, "actions.play", R"({"action": 0})")),
      R"({"action":"Colors","failed":{"error":"not allowed","id":"tools.setColors","step":0},"ran":0})");
  // Step 0 would have made the foreground red.
  EXPECT_EQ(s.tool.foreground, (Rgba{0, 0, 0, 1}));
}

// One session runs through the whole test and its list keeps growing, so the indexes and default
// names expected further down depend on the earlier recordings.
TEST(ActionsTest, ReferencesNamesAndDeletion) {
  Session s;
  actions_cmds::set_actions(s, {colors_action("A"), colors_action("B")});
  // The default name counts from one and the index from zero: after "A" and "B" the new action is
  // "Action 3" at index 2.
  EXPECT_EQ(json::write_compact(run(s, "actions.record", "{}")),
            R"({"action":"Action 3","index":2})");
  run(s, "actions.stop");
  // A null name counts as no name given, so the next default is used.
  run(s, "actions.record", R"({"name": null})");
  run(s, "actions.stop");
  EXPECT_EQ(actions(s)[3].name, "Action 4");
  run(s, "actions.record", R"({"name": "Action 3"})");
  // Deleting is refused during any recording, even for an action that is not the one being
  // recorded, as with index 0 here.
  EXPECT_EQ(run_error(s, "actions.delete", R"({"action": 0})"),
            "invalid parameters for `actions.delete`: stop recording first");
  run(s, "actions.stop");
  EXPECT_EQ(run(s, "actions.get", R"({"action": "Action 3"})").find("steps")->as_array().size(),
            0u);
  // An index is rounded like a start step: 0.5 becomes 1, which is "B".
  EXPECT_EQ(run(s, "actions.get", R"({"action": 0.5})").find("name")->as_string(), "B");
  const std::pair<const char*, const char*> refusals[] = {
      {R"({"action": -1})", "action index is negative"},
      {R"({"action": 9})", "no action at index 9"},
      {R"({"action": ""})", "action name is empty"},
      {R"({"action": "Z"})", "no action named `Z`"},
      {R"({"action": true})", R"("action" must be a name or an index)"},
      {"null", R"(needs "action" (a name or an index))"},
  };
  for (const auto& [params, message] : refusals)
    EXPECT_EQ(run_error(s, "actions.get", params),
              std::string("invalid parameters for `actions.get`: ") + message)
        << params;
  EXPECT_EQ(run_error(s, "actions.record", R"({"name": ""})"),
            R"(invalid parameters for `actions.record`: "name" is empty)");
  // Unlike null, a number does not fall back to a default name.
  EXPECT_EQ(run_error(s, "actions.record", R"({"name": 3})"),
            R"(invalid parameters for `actions.record`: "name" must be a string)");
  EXPECT_EQ(json::write_compact(run(s, "actions.delete", R"({"action": 0})")),
            R"({"deleted":"A"})");
  // Deleting moves the later actions down, so an index held from before now means another action:
  // "B" went from 1 to 0.
  EXPECT_EQ(actions(s)[0].name, "B");
}

TEST(ActionsFileTest, WrittenTextReadsBackAndOldVersionsAreSkipped) {
  // The second action has no steps, so the round trip covers an empty list as well.
  const std::vector<Action> list = {colors_action("One"), Action{"Empty", {}}};
  const std::string text = actions_cmds::actions_file_text(list);
  // Pins the start of the layout: the version comes first, and each level is indented by two
  // spaces.
  EXPECT_TRUE(
      text.starts_with("{\n  \"version\": 1,\n  \"actions\": [\n    {\n      \"name\": \"One\",\n"))
      << text;
  auto back = actions_cmds::read_actions_file(text);
  // This has to stop the test on failure, because the next line dereferences the result.
  ASSERT_TRUE(back) << to_string(back.error());
  EXPECT_EQ(*back, list);
  EXPECT_EQ(actions_cmds::read_actions_file(R"({"version": 2, "actions": []})").error(),
            EngineError::failed("unsupported version 2"));
  EXPECT_EQ(actions_cmds::read_actions_file(R"({"actions": []})").error(),
            EngineError::failed("missing field `version`"));
  // Missing steps read as an empty action, whereas a missing name makes the read fail, as the
  // first broken text below shows.
  EXPECT_EQ(actions_cmds::read_actions_file(R"({"version": 1, "actions": [{"name": "x"}]})")
                ->at(0)
                .steps.size(),
            0u);
  // One bad entry fails the whole read. A step must be a pair of a string id and its parameters,
  // so a third element or a numeric id is refused, and "actions" must be an array.
  for (const char* broken :
       {R"({"version": 1, "actions": [{"steps": []}]})",
        R"({"version": 1, "actions": [{"name": "x", "steps": [["a", {}, 3]]}]})",
        R"({"version": 1, "actions": [{"name": "x", "steps": [[1, {}]]}]})",
        R"({"version": 1, "actions": {}})", "[", ""})
    EXPECT_FALSE(actions_cmds::read_actions_file(broken)) << broken;
}

// Merging into the empty session leaves the change counter at 0. The second merge skips "A", which
// is already there, adds "B" at the end and raises the counter by one.
TEST(ActionsFileTest, StoredActionsMergeByName) {
  Session s;
  actions_cmds::merge_stored(s, {colors_action("A")});
  EXPECT_EQ(actions_cmds::state_of(s).changes, 0u);
  actions_cmds::merge_stored(s, {colors_action("A"), colors_action("B")});
  ASSERT_EQ(actions(s).size(), 2u);
  EXPECT_EQ(actions(s)[1].name, "B");
  EXPECT_EQ(actions_cmds::state_of(s).changes, 1u);
}

}  // namespace
}  // namespace actions_cmds_test
}  // namespace corvanthel_engine
