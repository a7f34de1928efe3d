// The File menu's automation through the dispatch: step lists in every accepted form, script
// texts in both forms with their line numbers, Browse refusing unknown ids before the first step,
// droplets written and run as batches, the Script Events Manager and event firing, and the
// statistics stack's refusals and the smart object it shows in the mode asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "automate/automate_cmds.hpp"
#include "automate/scripts.hpp"
#include "file/file_cmds.hpp"
#include "fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine {
namespace automate_cmds_test {
namespace {

using namespace testing;
using automate_cmds::Step;
namespace fs = std::filesystem;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a command may open it as soon as this returns. Binary mode keeps the line ends exactly
// as the test wrote them.
void write_text(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Stream-buffer iterators copy every byte, white space included, where formatted reading would
// skip it. A file that cannot be opened reads as an empty string.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(StepListTest, EveryFormReadsAndBadElementsAreRefused) {
  // One list mixes all the accepted element forms. The third element of an array is ignored, and
  // where an object has both "command" and "id", the text under "command" names the step, so the
  // numeric "id" does no harm.
  auto steps = automate_cmds::parse_steps(
      parse(
          R"(["a.b", ["c.d"], ["e.f", 5, "ignored"], {"command": "g.h", "params": [1]}, {"id": "i.j"}, {"command": "k.l", "id": 3}])"),
      "x.y");
  ASSERT_TRUE(steps) << error_text(steps);
  // A step without parameters gets an empty object, not null, while a given value such as 5 or [1]
  // is kept as it is, even though it is no object.
  const std::vector<Step> want = {{"a.b", parse("{}")}, {"c.d", parse("{}")},
                                  {"e.f", parse("5")},  {"g.h", parse("[1]")},
                                  {"i.j", parse("{}")}, {"k.l", parse("{}")}};
  EXPECT_EQ(*steps, want);
  // The object around "steps" is refused here because unwrapping belongs to parse_action. A
  // "command" of the wrong type is an error even when a usable "id" stands beside it: the "id" is
  // no fallback for it.
  const std::pair<const char*, const char*> refusals[] = {
      {R"({"steps": []})", "steps must be an array"},
      {"[[3, {}]]", "step id must be a string"},
      {R"([{"command": 3, "id": "a"}])", R"(step needs "command")"},
      {R"([{"params": {}}])", R"(step needs "command")"},
      {"[[]]", R"(each step is [id, params], {"command", "params"} or an id)"},
      {"[null]", R"(each step is [id, params], {"command", "params"} or an id)"},
  };
  // The second argument is the command name that the message quotes, so a caller has to pass its
  // own name for the error to point at the right command.
  for (const auto& [value, message] : refusals)
    EXPECT_EQ(error_text(automate_cmds::parse_steps(parse(value), "x.y")),
              std::string("invalid parameters for `x.y`: ") + message)
        << value;
}

TEST(StepListTest, ActionsInTheirThreeShapes) {
  const std::string two = R"([["a.b", {}], "c.d"])";
  const auto plain = automate_cmds::parse_action(parse(two), "x");
  ASSERT_TRUE(plain);
  // The steps may sit under "steps", under "action", or under "steps" inside "action". Each shape
  // must give the very result of the bare array, including the `{}` filled in for "c.d".
  for (const std::string& shape : {R"({"steps": )" + two + "}", R"({"action": )" + two + "}",
                                   R"({"action": {"steps": )" + two + "}}"})
    EXPECT_EQ(automate_cmds::parse_action(parse(shape), "x"), plain) << shape;
  // An object with neither key gets a message of its own, apart from the one for a value that is
  // neither array nor object.
  EXPECT_EQ(error_text(automate_cmds::parse_action(parse("{}"), "x")),
            R"(invalid parameters for `x`: an action object needs "steps")");
  EXPECT_EQ(error_text(automate_cmds::parse_action(parse("7"), "x")),
            "invalid parameters for `x`: an action must be an array of steps or an object");
}

TEST(ScriptTextTest, LineFormCountsSkippedLines) {
  // The text mixes a byte-order mark, both line ends, a blank line, indentation and both comment
  // marks. In the last line an em space (U+2003) parts the id from its parameters, so splitting at
  // ASCII blanks alone would fail here.
  auto steps = automate_cmds::parse_script(
      "\xEF\xBB\xBF# comment\r\n\n  layer.flattenImage  \n// layer.flattenImage\nimage.imageSize "
      "{\"width\":800}\r\n"
      "tools.setColors\xE2\x80\x83{\"foreground\": \"#fff\"}");
  ASSERT_TRUE(steps) << error_text(steps);
  const std::vector<Step> want = {{"layer.flattenImage", parse("{}")},
                                  {"image.imageSize", parse(R"({"width":800})")},
                                  {"tools.setColors", parse(R"({"foreground": "#fff"})")}};
  EXPECT_EQ(*steps, want);
  EXPECT_TRUE(error_text(automate_cmds::parse_script("# one\n\nimage.imageSize {\"width\":"))
                  .starts_with("invalid parameters for `file.scripts.browse`: line 3: "));
  // Only byte-order marks and white space: no step.
  EXPECT_EQ(automate_cmds::parse_script("\xEF\xBB\xBF\xEF\xBB\xBF \n\t ")->size(), 0u);
  // The JSON form.
  EXPECT_EQ(automate_cmds::parse_script(R"( {"action": {"steps": ["a.b"]}} )")->at(0).command,
            "a.b");
  // A text that opens with a bracket is read as JSON as a whole, so its error carries "script
  // JSON: " instead of a line number.
  EXPECT_TRUE(error_text(automate_cmds::parse_script("[1,"))
                  .starts_with("invalid parameters for `file.scripts.browse`: script JSON: "));
}

TEST(ScriptTextTest, LargeAndDeepTextsRead) {
  // A 16 MiB parameter text on one line, and parameters nested 100,000 deep.
  const std::string big(16u << 20, 'x');
  // The parameter text holds 16,777,216 characters between its quotes; the size check below shows
  // that none of them is cut off.
  auto steps = automate_cmds::parse_script("tools.setColors {\"name\": \"" + big + "\"}\n");
  ASSERT_TRUE(steps) << error_text(steps);
  EXPECT_EQ(steps->at(0).params.find("name")->as_string().size(), big.size());
  // The parameters are 100,000 arrays inside one another. Reading them, and destroying them when
  // the result goes away, must both get through that depth without exhausting the stack.
  const std::string deep = "a.b " + std::string(100'000, '[') + std::string(100'000, ']');
  EXPECT_EQ(automate_cmds::parse_script(deep)->size(), 1u);
  EXPECT_TRUE(
      error_text(automate_cmds::parse_script(deep.substr(0, deep.size() - 1))).find("line 1: ") !=
      std::string::npos);
}

TEST(BrowseTest, UnknownIdRefusesBeforeAnyStepAndFailuresStopTheRun) {
  Session s;
  // The three swaps ahead of the unknown id are an odd number on purpose of the check below: had
  // they run, the foreground would be white, while an even number would end on black again and
  // hide it.
  EXPECT_EQ(
      run_error(
          s, "file.scripts.browse",
          R"({"script": "tools.swapColors\ntools.swapColors\ntools.swapColors\nno.such {}"})"),
      "invalid parameters for `file.scripts.browse`: unknown command `no.such` in the script");
  EXPECT_EQ(s.tool.foreground, (Rgba{0, 0, 0, 1}));
  // A number under "script" counts as absent, so the steps run.
  const json::Value r =
      run(s, "file.scripts.browse",
          R"({"script": 5, "steps": ["tools.swapColors", "edit.undo", "tools.swapColors"]})");
  // A failing step does not make Browse itself fail: the reply says "ok": false and ends its
  // results with the error. "steps" is the length of the list, 3, while "results" has two entries
  // because the run stopped at the second.
  EXPECT_EQ(
      json::write_compact(r),
      R"({"ok":false,"results":[{"command":"tools.swapColors","result":null},{"command":"edit.undo","error":"command `edit.undo` is not available right now: nothing to undo"}],"steps":3})");
  // The first swap stays in force after the failure. Had the third step run too, it would have
  // swapped the colours back to black.
  EXPECT_EQ(s.tool.foreground, (Rgba{1, 1, 1, 1}));
  // A script that holds nothing but a byte-order mark and blanks still counts as given, so it runs
  // zero steps with success and does not lead to the refusal for missing parameters.
  EXPECT_EQ(json::write_compact(run(s, "file.scripts.browse", R"({"script": "\ufeff  "})")),
            R"({"ok":true,"results":[],"steps":0})");
  // Under "steps" Browse takes a plain array; the object shapes that parse_action unwraps are
  // refused here.
  EXPECT_EQ(run_error(s, "file.scripts.browse", R"({"steps": {"steps": []}})"),
            "invalid parameters for `file.scripts.browse`: steps must be an array");
  EXPECT_EQ(
      run_error(s, "file.scripts.browse", "{}"),
      R"(invalid parameters for `file.scripts.browse`: give "path" (a script file), "script" (its text) or "steps")");
}

TEST(BrowseTest, ScriptFileWinsOverText) {
  TempDir dir{"browse"};
  write_text(dir / "s.txt", "tools.swapColors\n");
  Session s;
  // The text names an unknown command, so the run can succeed only if the file is used and the
  // text is not even checked.
  json::Object params{{"path", dir / "s.txt"}, {"script", "no.such"}};
  EXPECT_EQ(s.execute("file.scripts.browse", params)->find("steps")->as_uint(), 1u);
  EXPECT_EQ(s.tool.foreground, (Rgba{1, 1, 1, 1}));
  // The text stays in the parameters, yet an unreadable file is an error and not a reason to fall
  // back to it. The message starts with the path instead of the "invalid parameters" prefix.
  params.insert_or_assign("path", dir / "missing.txt");
  EXPECT_TRUE(
      error_text(s.execute("file.scripts.browse", params)).starts_with(dir / "missing.txt" + ": "));
}

TEST(DropletTest, NamesTheFileAndWritesOnlyCheckedSteps) {
  TempDir dir{"droplet"};
  Session s;
  // A path without a known extension gets ".zvdroplet" added, and ".json" is kept. The test for
  // the extension is case-sensitive, so "batch.ZVDROPLET" gets a second one.
  const std::pair<std::string, std::string> names[] = {
      {dir / "batch", dir / "batch.zvdroplet"},
      {dir / "batch.json", dir / "batch.json"},
      {dir / "batch.ZVDROPLET", dir / "batch.ZVDROPLET.zvdroplet"},
  };
  for (const auto& [given, written] : names) {
    json::Object params{{"path", given}, {"steps", parse(R"(["tools.swapColors"])")}};
    // The reply gives the path as written, with any added extension, so a caller can pass it
    // straight on to runDroplet.
    EXPECT_EQ(json::write_compact(*s.execute("file.automate.createDroplet", params)),
              json::write_compact(json::Object{{"path", written}, {"steps", 1u}}));
    EXPECT_TRUE(fs::exists(written)) << written;
  }
  json::Object params{
      {"path", dir / "Resize web.zvdroplet"},
      {"action", parse(R"([["image.imageSize", {"width": 10}], "tools.swapColors"])")},
      {"format", "png"},
      {"suffix", "_x"}};
  ASSERT_TRUE(s.execute("file.automate.createDroplet", params));
  // The whole file is compared byte for byte. The name comes from the file name without its
  // extension, the bare id "tools.swapColors" is stored as a pair with empty parameters, and
  // "format" and "suffix" move under "options".
  EXPECT_EQ(read_text(dir / "Resize web.zvdroplet"), json::write_pretty(parse(R"({
    "action": {"name": "Resize web", "steps": [["image.imageSize", {"width": 10}], ["tools.swapColors", {}]]},
    "corvanthelDroplet": 1, "name": "Resize web", "options": {"format": "png", "suffix": "_x"}})")));
  params.insert_or_assign("path", dir / "never");
  params.insert_or_assign("action", parse(R"(["tools.swapColors", "no.such"])"));
  EXPECT_EQ(error_text(s.execute("file.automate.createDroplet", params)),
            "invalid parameters for `file.automate.createDroplet`: unknown command `no.such` in "
            "the script");
  // The ids are checked before the file is opened for writing, so a refused droplet leaves nothing
  // behind. The name looked for here has the extension that a successful write would have added.
  EXPECT_FALSE(fs::exists(dir / "never.zvdroplet"));
  // An empty path counts as a missing one.
  EXPECT_EQ(
      run_error(s, "file.automate.createDroplet", R"({"path": "", "steps": []})"),
      R"(invalid parameters for `file.automate.createDroplet`: missing "path" (where to save the droplet))");
  EXPECT_EQ(
      run_error(s, "file.automate.createDroplet", R"({"path": "x"})"),
      R"(invalid parameters for `file.automate.createDroplet`: missing "steps" (the action to run))");
}

TEST(DropletTest, RunRefusesBrokenDropletsAndInputs) {
  TempDir dir{"droplet"};
  Session s;
  // Each file breaks at a different stage: no droplet marker, a marker but no steps in the action,
  // and valid JSON followed by stray text. The fourth is a complete droplet with zero steps, so
  // that the input checks can be reached.
  write_text(dir / "empty.zvdroplet", "{}");
  write_text(dir / "noaction.zvdroplet", R"({"corvanthelDroplet": 1, "action": {}})");
  write_text(dir / "text.zvdroplet", "{} x");
  write_text(dir / "ok.zvdroplet", R"({"corvanthelDroplet": 1, "action": {"steps": []}})");
  // A null input, which is what `{}` gives, leaves the key out altogether. This lets the cases
  // tell "no input given" apart from an empty array.
  const auto refusal = [&](const std::string& droplet, const json::Value& input) {
    json::Object params{{"droplet", droplet}};
    if (!input.is_null()) params.insert_or_assign("input", input);
    return error_text(s.execute("file.automate.runDroplet", params));
  };
  const std::string prefix = "invalid parameters for `file.automate.runDroplet`: ";
  // No input is given here either, yet the message is about the droplet: the file is checked
  // before the input is.
  EXPECT_EQ(refusal(dir / "empty.zvdroplet", {}),
            prefix + dir / "empty.zvdroplet" + " is not a Ondrel droplet");
  EXPECT_EQ(refusal(dir / "noaction.zvdroplet", {}), prefix + "droplet has no action");
  EXPECT_TRUE(
      refusal(dir / "text.zvdroplet", {}).starts_with(prefix + dir / "text.zvdroplet" + ": "));
  EXPECT_EQ(refusal(dir / "ok.zvdroplet", {}), prefix + R"(missing "input" (files or folders))");
  // An empty array is an input that yields no images, which has its own message, apart from a
  // missing "input".
  EXPECT_EQ(refusal(dir / "ok.zvdroplet", json::Array{}), prefix + "no input images");
  EXPECT_EQ(run_error(s, "file.automate.runDroplet", R"({"droplet": 3})"),
            prefix + R"(missing "droplet")");
}

TEST(DropletTest, RunsTheBatchIntoTheDefaultOutputFolder) {
  if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir{"droplet"};
  fs::create_directories(dir / "in");
  // `/` binds tighter than `+`, so the full path is built first and then added to the arguments.
  magick("-size 6x4 xc:red " + dir / "in/a.png");
  magick("-size 8x2 xc:blue " + dir / "in/b.png");
  Session s;
  // The path is given without an extension; the run below has to name "turn.zvdroplet", the file
  // that was really written.
  json::Object create{{"path", dir / "turn"},
                      {"steps", parse(R"([["image.imageRotation.90cw", {}]])")}};
  ASSERT_TRUE(s.execute("file.automate.createDroplet", create));
  // An array input skips what is not a text; a folder expands to its images.
  json::Object params{{"droplet", dir / "turn.zvdroplet"},
                      {"input", json::Array{json::Value(3), json::Value(dir / "in")}}};
  auto r = s.execute("file.automate.runDroplet", params);
  ASSERT_TRUE(r) << error_text(r);
  // With no output named, the results go to "droplet-output" inside the input folder. The files
  // keep their names and come in name order.
  EXPECT_EQ(r->find("output")->as_string(), dir / "in/droplet-output");
  EXPECT_EQ(json::write_compact(*r->find("files")),
            json::write_compact(json::Array{json::Value(dir / "in/droplet-output/a.png"),
                                            json::Value(dir / "in/droplet-output/b.png")}));
  // The step ran on the copy: the 6 × 4 input comes out 4 × 6.
  auto bytes = file_cmds::read_file(dir / "in/droplet-output/a.png");
  ASSERT_TRUE(bytes);
  auto turned = file_cmds::import("a.png", *bytes);
  ASSERT_TRUE(turned) << error_text(turned);
  EXPECT_EQ(turned->size.width, 4u);
  EXPECT_EQ(turned->size.height, 6u);
  // The batch opens and closes its images apart from the session, whose document list is still
  // empty afterwards.
  EXPECT_TRUE(s.documents.empty());
}

// ---- script events ----

TEST(ScriptEventsTest, ManagerAddsRemovesAndSwitches) {
  Session s;
  const auto revision = s.prefs_revision;
  // With no "name" given, the binding is named after the last part of the script's path, and
  // "steps" is null because a file was bound.
  json::Value r = run(s, "file.scripts.scriptEventsManager",
                      R"({"add": {"event": "saveDocument", "script": "/s/post.txt"}})");
  EXPECT_EQ(json::write_compact(*r.find("bindings")),
            R"([{"event":"saveDocument","name":"post.txt","script":"/s/post.txt","steps":null}])");
  EXPECT_TRUE(r.find("enabled")->as_bool());
  EXPECT_EQ(r.find("events")->as_array().size(), 8u);
  // The list has the same order as the names in the unknown-event refusal, counted from 0:
  // startApplication is 0, print is 5 and everything is 7.
  EXPECT_EQ(json::write_compact(r.find("events")->as_array()[5]),
            R"({"id":"print","label":"Print Document"})");
  // One request raises the revision by one, however much it changes, and a request that changes
  // nothing leaves it alone.
  EXPECT_EQ(s.prefs_revision, revision + 1);
  // Nothing differs: the preferences stay untouched.
  run(s, "file.scripts.scriptEventsManager", R"({"enabled": true})");
  EXPECT_EQ(s.prefs_revision, revision + 1);
  r = run(
      s, "file.scripts.scriptEventsManager",
      R"({"enabled": false, "add": {"event": "everything", "steps": [["layer.flattenImage", {}]], "enable": false}})");
  // The binding is added although events end up switched off: "enabled" and the add's "enable" are
  // both false, and neither stops the add.
  EXPECT_FALSE(r.find("enabled")->as_bool());
  // A binding made from steps has no file to be named after, so it is called "Action" and its
  // "script" is null.
  EXPECT_EQ(
      json::write_compact(r.find("bindings")->as_array()[1]),
      R"({"event":"everything","name":"Action","script":null,"steps":[["layer.flattenImage",{}]]})");
  // The short form without "add", and an empty script adds nothing.
  run(s, "file.scripts.scriptEventsManager", R"({"event": "print", "script": "C:\\s\\a.txt"})");
  // The backslash counts as a path separator on every platform, so the name is "a.txt" and not the
  // whole path.
  EXPECT_EQ(s.prefs.script_events.bindings.back().name, "a.txt");
  run(s, "file.scripts.scriptEventsManager", R"({"event": "print", "script": ""})");
  // The three are saveDocument, everything and print. The empty script was neither added nor
  // refused.
  EXPECT_EQ(s.prefs.script_events.bindings.size(), 3u);
  r = run(s, "file.scripts.scriptEventsManager", R"({"remove": 0.5})");
  // A fraction is accepted as an index. Three bindings become two and print moves from place 2 to
  // place 1, so the one removed stood before it.
  EXPECT_EQ(r.find("bindings")->as_array().size(), 2u);
  EXPECT_EQ(s.prefs.script_events.bindings[1].event, "print");
  run(s, "file.scripts.scriptEventsManager", R"({"remove": -1})");
  run(s, "file.scripts.scriptEventsManager", R"({"remove": "0"})");
  // A negative number and a text are no index: both requests are ignored without an error, and
  // nothing is removed.
  EXPECT_EQ(s.prefs.script_events.bindings.size(), 2u);
}

TEST(ScriptEventsTest, RefusalsChangeNothing) {
  Session s;
  run(s, "file.scripts.scriptEventsManager", R"({"add": {"event": "print", "script": "p"}})");
  // This is a copy of the bindings and the switch together, so the comparison at the end notices a
  // change to either.
  const auto before = s.prefs.script_events;
  const std::string prefix = "invalid parameters for `file.scripts.scriptEventsManager`: ";
  // "removeAll" takes effect before "remove", so binding 0 no longer exists when it is looked up,
  // and yet the refusal must not keep the cleared list. Event names are case-sensitive. A null
  // under "steps" counts as given, unlike a missing key. In the last case "enabled": false must
  // not stick either.
  const std::pair<const char*, std::string> refusals[] = {
      {R"({"removeAll": true, "remove": 0})", "no binding 0"},
      {R"({"add": 5})", R"(add needs "event")"},
      {R"({"add": {"event": "SaveDocument", "script": "x"}})",
       "unknown event `SaveDocument` "
       "(startApplication|newDocument|openDocument|saveDocument|closeDocument|print|"
       "export|everything)"},
      {R"({"add": {"event": "print"}})", R"(add needs "script" (a file) or "steps" (an action))"},
      {R"({"add": {"event": "print", "steps": null}})", "steps must be an array"},
      {R"({"enabled": false, "add": {"event": "print", "steps": ["no.such"]}})",
       "unknown command `no.such` in the script"},
  };
  for (const auto& [params, message] : refusals)
    EXPECT_EQ(run_error(s, "file.scripts.scriptEventsManager", params), prefix + message) << params;
  EXPECT_EQ(s.prefs.script_events, before);
}

TEST(ScriptEventsTest, FiringRunsMatchingBindingsOnceAndLogsFailures) {
  TempDir dir{"events"};
  Session s;
  // This binding runs the very command that fires its event. Without a guard, each new document
  // would fire it again without end.
  run(s, "file.scripts.scriptEventsManager",
      R"({"add": {"event": "newDocument", "name": "again", "steps": [["file.new", {"width": 4, "height": 4}]]}})");
  // Adding succeeds although the file does not exist: the script is read when the event fires, not
  // when it is bound.
  json::Object missing{
      {"add", json::Object{{"event", "everything"}, {"script", dir / "missing.txt"}}}};
  ASSERT_TRUE(s.execute("file.scripts.scriptEventsManager", missing));
  run(s, "file.new", R"({"width": 8, "height": 8})");
  // The binding's own "file.new" fires nothing more: two documents.
  EXPECT_EQ(s.documents.size(), 2u);
  // Both bindings match and run in the order they were added, one log entry each. The "everything"
  // binding is logged under the event that really fired.
  ASSERT_EQ(s.event_log.size(), 2u);
  EXPECT_EQ(s.event_log[0].find("event")->as_string(), "newDocument");
  EXPECT_EQ(s.event_log[1].find("event")->as_string(), "newDocument");
  EXPECT_TRUE(s.event_log[1].find("error")->as_string().starts_with(dir / "missing.txt" + ": "));
  // The script could not be read, so no step ran and the entry has an error in place of results.
  EXPECT_FALSE(s.event_log[1].find("results"));
  // Saving matches just the "everything" binding, which adds the third entry. Its failure goes to
  // the log and not to the caller.
  EXPECT_EQ(automate_cmds::document_saved(s, 0), std::nullopt);
  EXPECT_EQ(s.event_log.size(), 3u);
  // Each firing adds one entry, through the "everything" binding. The log would reach 43 entries
  // but is held at 32.
  for (int i = 0; i < 40; ++i) (void)automate_cmds::fire_event(s, "print");
  EXPECT_EQ(s.event_log.size(), 32u);
}

TEST(StatisticsTest, ModeIsSettledBeforeTheInput) {
  Session s;
  const std::string prefix = "invalid parameters for `file.scripts.statistics`: ";
  // The input is missing here too, but the mode is judged first, so a wrong mode is reported
  // before any file is needed.
  EXPECT_EQ(run_error(s, "file.scripts.statistics", R"({"mode": "std"})"),
            prefix + "unknown stack mode `std`");
  EXPECT_EQ(run_error(s, "file.scripts.statistics", R"({"mode": "MEDIAN"})"),
            prefix + R"(missing "input" (files or a folder))");
  // Once "mode" is present, "stackMode" is not looked at, so its unknown "std" goes unnoticed. The
  // number under "mode" is not refused either.
  EXPECT_EQ(run_error(s, "file.scripts.statistics", R"({"mode": 3, "stackMode": "std"})"),
            prefix + R"(missing "input" (files or a folder))");
  EXPECT_EQ(
      run_error(s, "file.scripts.statistics", R"({"stackMode": "StandardDeviation", "input": []})")
          .find(prefix),
      std::string::npos);  // the mode is accepted; loading refuses what it is given
}

// Three 3 × 1 images written by ImageMagick; the third leaves its last pixel transparent.
constexpr std::uint8_t kStackPixels[3][3][3] = {
    {{10, 200, 40}, {100, 50, 250}, {30, 30, 30}},
    {{60, 100, 80}, {20, 90, 10}, {90, 150, 210}},
    {{240, 0, 120}, {200, 70, 130}, {0, 0, 0}},
};

// Each image is a row of 1 × 1 colours that `+append` joins from left to right. PNG colour type 6
// stores RGBA in all three files, so the opaque images have an alpha channel like the one with the
// transparent pixel.
std::vector<std::string> write_stack_images(const TempDir& dir) {
  std::vector<std::string> paths;
  for (int n = 0; n < 3; ++n) {
    std::string args = "-size 1x1";
    for (int i = 0; i < 3; ++i) {
      const auto& p = kStackPixels[n][i];
      args += n == 2 && i == 2 ? std::string(" xc:none")
                               : " 'xc:rgb(" + std::to_string(p[0]) + "," + std::to_string(p[1]) +
                                     "," + std::to_string(p[2]) + ")'";
    }
    paths.push_back(dir / ("image" + std::to_string(n) + ".png"));
    magick(args + " +append -define png:color-type=6 " + paths.back());
  }
  return paths;
}

// The stack's statistic of one pixel and channel, from the 8-bit values: population moments in
// doubles over the images that cover the pixel.
double stack_statistic(std::string_view mode, int i, int c) {
  std::vector<double> v;
  // Pixels 0 and 1 have three samples, but pixel 2 has two, since the third image is transparent
  // there. Its stored zeros must not enter the statistic.
  for (int n = 0; n < 3; ++n)
    if (!(n == 2 && i == 2)) v.push_back(kStackPixels[n][i][c] / 255.0);
  std::sort(v.begin(), v.end());
  double mean = 0;
  for (double x : v) mean += x / static_cast<double>(v.size());
  double var = 0;
  for (double x : v) var += (x - mean) * (x - mean) / static_cast<double>(v.size());
  // The median relies on the sort above, and its even case on there being exactly two samples. For
  // red in 8-bit units, pixel 0 has 10, 60, 240 and gives 60; pixel 2 has 30 and 90 and gives (30
  // + 90) / 2 = 60.
  if (mode == "median") return v.size() % 2 ? v[v.size() / 2] : (v[0] + v[1]) / 2;
  if (mode == "mean") return mean;
  // Any other mode name ends here as the standard deviation. Red of pixel 2, with 30 and 90 around
  // a mean of 60, gives 30.
  return std::sqrt(var);
}

// "file.scripts.statistics" loads the files into one smart object and shows it in the mode asked:
// its pixels are the statistic of the images' pixels (a transparent pixel counts nowhere), stored
// as 8-bit samples; the mode is one undo step.
TEST(StatisticsTest, TheSmartObjectShowsTheStatisticOfTheImages) {
  if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir{"statistics"};
  const std::vector<std::string> paths = write_stack_images(dir);
  // "given" is the spelling sent and "name" the one the reply must use, so the cases also check
  // that letter case is ignored on the way in and made uniform on the way out.
  const struct {
    std::string_view given, name, label;
    corvanthel_doc::StackMode mode;
  } cases[] = {{"MEDIAN", "median", "Stack Mode: Median", corvanthel_doc::StackMode::Median},
               {"mean", "mean", "Stack Mode: Mean", corvanthel_doc::StackMode::Mean},
               {"StandardDeviation", "standardDeviation", "Stack Mode: Standard Deviation",
                corvanthel_doc::StackMode::StandardDeviation}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each mode makes the new document number 0, as the expected reply says.
    Session s;
    json::Array input;
    for (const auto& p : paths) input.emplace_back(p);
    auto result = s.execute("file.scripts.statistics",
                            json::Object{{"mode", std::string(c.given)}, {"input", input}});
    ASSERT_TRUE(result) << error_text(result);
    const DocState& d = *s.active_doc();
    ASSERT_EQ(d.doc->layers.size(), 1u);
    const Layer& layer = d.doc->layers[0];
    EXPECT_EQ(*result, json::Value(json::Object{{"document", 0},
                                                {"images", 3},
                                                {"layer", layer.id.value},
                                                {"mode", std::string(c.name)}}));
    // The mode is the latest history step, so the first undo below takes back just that and leaves
    // the loaded layer in place.
    EXPECT_EQ(d.history.current_label(), c.label);
    const auto& smart = std::get<LayerContent::Smart>(layer.content.kind);
    EXPECT_EQ(smart.stack_mode, c.mode);
    ASSERT_TRUE(smart.cache);
    EXPECT_EQ(smart.cache->format(), (PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
    for (int i = 0; i < 3; ++i) {
      const auto px = smart.cache->rgba(i, 0);
      // Pixel 2 is opaque as well: two of the three images cover it, and the transparent one does
      // not thin the result.
      EXPECT_EQ(px[3], 1.0f) << i;
      // Storing as 8-bit samples may shift a value by half a step, 0.5 / 255 or about 0.002. The
      // extra 1e-6 allows for float rounding.
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(px[ch], stack_statistic(c.name, i, ch), 0.5 / 255 + 1e-6)
            << "pixel " << i << " channel " << ch;
    }
    // One undo takes the mode away and gives back the composite; redo brings the statistic back.
    const auto stacked = d.doc;
    ASSERT_TRUE(s.undo());
    EXPECT_FALSE(
        std::get<LayerContent::Smart>(s.active_doc()->doc->layers[0].content.kind).stack_mode);
    ASSERT_TRUE(s.redo());
    // The documents are compared by content, not by pointer, so redo has to restore the pixels and
    // the mode alike.
    EXPECT_TRUE(*s.active_doc()->doc == *stacked);
  }
}
}  // namespace
}  // namespace automate_cmds_test
}  // namespace corvanthel_engine
