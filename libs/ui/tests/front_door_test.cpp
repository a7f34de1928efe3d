// The command front door: the forms wrapped commands open with their defaults from the active
// document, what runs at once (Close All and Close Others, Save a Copy), what is left to the
// engine, and the form body with its labels on the null backend.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app_fixture.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/menus.hpp"
#include "dialogs/command_form.hpp"
#include "menus/arrange.hpp"
#include "shell/front_door.hpp"
#include "widget_fixture.hpp"

namespace front_door_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
using app_fixture::parse;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

// Folds the three outcomes of the front door into one text the tests can compare: "not mine" when
// it leaves the command alone, "ok" when it handled it, and the error's message when it handled it
// and failed.
std::string front_error(const std::optional<CommandResult>& r) {
  if (!r) return "not mine";
  return *r ? "ok" : r->error().message;
}

// A harness whose active document has `name` and, when given, the file `path`.
struct Named : Harness {
  // The document is added first and its path set afterwards through index 0, which works because a
  // new harness has no other document. Without a path it counts as never saved.
  explicit Named(std::string name, std::optional<std::string> path = std::nullopt,
                 std::uint32_t w = 64, std::uint32_t h = 48) {
    add_document(std::move(name), w, h);
    app.engine.documents[0].path = std::move(path);
  }
  // The fields of the form `id` opens, after checking it answers its dialog.
  json::Object form(std::string_view id) {
    // Empty parameters ask for the form. It isn't closed here, so a second call on the same
    // harness stacks another dialog, and the newest is always the last. The fields are returned as
    // a copy, which stays valid when more dialogs open.
    const auto r = view_cmds::front(app, id, json::Object{});
    // The checks are EXPECT because ASSERT can't be used in a function that returns a value. The
    // explicit return below takes its place, so that a failed result is never dereferenced.
    EXPECT_TRUE(r && *r) << id << ": " << front_error(r);
    if (!r || !*r) return {};
    EXPECT_EQ(**r, json::Value(json::Object{{"dialog", app.ui_state.dialogs.back().id}})) << id;
    return app.ui_state.dialogs.back().fields;
  }
};

// The members of `fields` that are no interface keys.
json::Object defaults(const json::Object& fields) {
  json::Object out;
  for (const auto& [k, v] : fields)
    if (!k.starts_with("__")) out.insert_or_assign(k, v);
  return out;
}

TEST(FrontDoor, FormsTakeTheirDefaultsFromTheActiveDocument) {
  struct Case {
    const char* id;
    const char* fields;  // the defaults as JSON
  };
  // The expected folder is "/a/b", and only the last extension comes off the name:
  // "scan.final.png" gives "scan.final", from which the file names "scan.final.pdf" and
  // "scan.final.cube" are built. The sizes of fitImage and the artboard are the document's 640 by
  // 480, while the image processor starts at 0 by 0.
  const Case cases[] = {
      {"file.export.layersToFiles",
       R"({"dir": "/a/b", "prefix": "scan.final", "format": "png", "visibleOnly": true})"},
      {"file.export.layerCompsToFiles",
       R"({"dir": "/a/b", "prefix": "scan.final", "format": "png", "selectedOnly": false})"},
      {"file.export.artboardsToFiles",
       R"({"dir": "/a/b", "prefix": "scan.final", "format": "png"})"},
      {"file.export.artboardsToPdf", R"({"path": "/a/b/scan.final.pdf", "quality": 10})"},
      {"file.export.colorLookupTables",
       R"({"path": "/a/b/scan.final.cube", "size": 33, "title": "scan.final"})"},
      {"file.automate.fitImage", R"({"width": 640, "height": 480, "dontEnlarge": false})"},
      {"layer.new.artboard",
       R"({"name": "", "preset": "", "width": 640, "height": 480, "background": "white"})"},
      {"view.newGuideLayout",
       R"({"columns": 8, "gutter": 20, "rows": 0, "rowGutter": 0, "margin": 0,
           "centerColumns": false, "clearExisting": false})"},
      {"file.scripts.imageProcessor",
       R"({"input": "/a/b", "output": "/a/b/processed", "format": "jpg", "quality": 8,
           "width": 0, "height": 0, "convertToSrgb": true})"},
      {"file.automate.lensCorrection",
       R"({"input": "/a/b", "output": "/a/b/corrected", "format": "same", "profile": "auto",
           "correctDistortion": true, "correctVignette": true, "correctCA": true,
           "autoScale": true, "edge": "transparency"})"},
      {"file.scripts.loadFilesIntoStack", R"({"paths": "/a/b"})"},
      {"file.automate.conditionalModeChange", R"({"from": "any", "to": "rgb"})"},
  };
  for (const Case& c : cases) {
    // A new harness per case, so no form sees anything an earlier one left behind.
    Named h("scan.final.png", "/a/b/scan.final.png", 640, 480);
    const json::Object fields = h.form(c.id);
    // The objects are compared whole once the interface keys are gone, so a default that is
    // missing, added or changed fails. The interface keys are checked one by one below.
    EXPECT_EQ(json::Value(defaults(fields)), parse(c.fields)) << c.id;
    EXPECT_EQ(*fields.find("__command"), json::Value(c.id));
    EXPECT_EQ(*fields.find("__form"), json::Value(true));
    EXPECT_TRUE(fields.find("__choices")->is_object()) << c.id;
  }
  // The float fields stay floats, which the form edits as such.
  Named h("a.png");
  const json::Object hdr = h.form("file.automate.mergeToHdrPro");
  // The kind is checked and not just the value, because the form chooses its editor by kind: a
  // gamma stored as a whole number would be edited as one.
  for (const char* key : {"radius", "strength", "gamma", "exposure", "detail", "saturation"})
    EXPECT_EQ(hdr.find(key)->kind(), json::Kind::Float) << key;
  // The bit depths are offered as texts, not numbers.
  EXPECT_EQ(*hdr.find("__choices")->find("mode"), parse(R"(["32", "16", "8"])"));
  const json::Object warp = h.form("type.warpText");
  EXPECT_EQ(warp.find("bend")->kind(), json::Kind::Float);
  EXPECT_EQ(warp.find("__choices")->find("style")->as_array().size(), 16u);
  const json::Object board = h.form("layer.new.artboard");
  EXPECT_EQ(*board.find("__choices")->find("preset"),
            parse(R"(["", "iPhone 14", "iPhone 14 Pro Max", "Android 1080p", "iPad Pro 12.9",
                      "Web 1280", "Web 1366", "Web 1920", "Instagram Post", "Letter", "A4"])"));
}

// The folder of the forms: the file's up to its last separator, empty when that is the first
// character, "." without a file.
TEST(FrontDoor, TheFolderOfTheForms) {
  struct Case {
    std::optional<std::string> path;
    const char* dir;
  };
  // Both kinds of slash separate. For "/scan.png" the separator is the first character and the
  // folder is empty, so joining with "/" and a name still gives a path under the root. A bare file
  // name has no separator and gives ".", as does a document without a file.
  for (const Case& c : {Case{std::nullopt, "."}, Case{"/scan.png", ""}, Case{"scan.png", "."},
                        Case{"C:\\work\\scan.png", "C:\\work"}}) {
    Named h("scan.png", c.path);
    EXPECT_EQ(*h.form("file.export.layersToFiles").find("dir"), json::Value(c.dir))
        << c.path.value_or("(none)");
  }
}

// The front door opens a form when a command comes without parameters and steps aside when it has
// some. Otherwise confirming a form would open it again instead of running the command.
TEST(FrontDoor, WhatIsLeftToTheEngine) {
  Named h("a.png");
  // A confirmed form comes back with its fields.
  EXPECT_EQ(front_error(view_cmds::front(h.app, "view.newGuideLayout", parse(R"({"columns": 3})"))),
            "not mine");
  // Forms that take their values from the active document don't open without one. The front door
  // reports no error of its own and leaves the answer to the engine.
  Harness none;
  for (const char* id : {"file.export.layersToFiles", "layer.new.artboard",
                         "file.automate.fitImage", "type.pasteLoremIpsum"})
    EXPECT_EQ(front_error(view_cmds::front(none.app, id, json::Object{})), "not mine") << id;
  // Checked before the guide layout form below opens, which does add a dialog.
  EXPECT_TRUE(none.app.ui_state.dialogs.empty());
  // Forms that need no document open without one.
  EXPECT_EQ(front_error(view_cmds::front(none.app, "view.newGuideLayout", json::Object{})), "ok");
}

// Two forms of the same command are two dialogs with consecutive ids and fresh defaults.
TEST(FrontDoor, EachChoiceOpensAFreshForm) {
  Named h("a.png");
  const auto first = menus::invoke(h.app, h.backend.ctx(), "view.newGuideLayout", json::Object{});
  ASSERT_TRUE(first);
  // The first form is edited before the second opens, so the 8 columns expected in the second show
  // that it takes its defaults anew and not from the open form.
  h.app.ui_state.dialogs.back().fields.insert_or_assign("columns", 3);
  const auto second = menus::invoke(h.app, h.backend.ctx(), "view.newGuideLayout", json::Object{});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->find("dialog")->as_uint(), first->find("dialog")->as_uint() + 1);
  // The size is asserted first, since the checks below index the second dialog directly.
  ASSERT_EQ(h.app.ui_state.dialogs.size(), 2u);
  EXPECT_EQ(*h.app.ui_state.dialogs[1].fields.find("columns"), json::Value(8));
  EXPECT_EQ(*h.app.ui_state.dialogs[1].fields.find("gutter"), json::Value(20));
  EXPECT_EQ(*h.app.ui_state.dialogs[1].fields.find("__label"), json::Value("New Guide Layout…"));
}

// Batch needs a recorded action. Without one it fails with a message the user can act on, which
// differs from "not mine", and opens no dialog.
TEST(FrontDoor, BatchRunsARecordedAction) {
  Named h("a.png", "/w/a.png");
  EXPECT_EQ(front_error(view_cmds::front(h.app, "file.automate.batch", json::Object{})),
            "record an action in the Actions panel first");
  EXPECT_TRUE(h.app.ui_state.dialogs.empty());
  // A command run between record and stop becomes a step of the action. Both actions get the same
  // single step, so the name alone tells which of them the form took.
  for (const char* name : {"First", "Second"}) {
    ASSERT_TRUE(h.app.engine.execute("actions.record", json::Object{{"name", name}}));
    ASSERT_TRUE(h.app.engine.execute("tools.setColors", parse(R"({"foreground": "#00ff00"})")));
    ASSERT_TRUE(h.app.engine.execute("actions.stop", json::Object{}));
  }
  // The first action without a selection, the selected one with.
  for (const auto& [selected, name] : {std::pair{std::optional<std::size_t>{}, "First"},
                                       std::pair{std::optional<std::size_t>{1}, "Second"}}) {
    h.app.ui_state.selected_action = selected;
    const json::Object form = h.form("file.automate.batch");
    EXPECT_EQ(*form.find("action"), json::Value(name));
    // Each step is a pair of the command and its parameters, and the form carries the whole list.
    EXPECT_EQ(*form.find("steps"), parse(R"([["tools.setColors", {"foreground": "#00ff00"}]])"));
    // The input is the folder of "/w/a.png" and the output a folder "batch" inside it.
    EXPECT_EQ(*form.find("input"), json::Value("/w"));
    EXPECT_EQ(*form.find("output"), json::Value("/w/batch"));
    EXPECT_EQ(*form.find("format"), json::Value("same"));
  }
}

// The File menu's forms: their titles, defaults and choices, whole.
TEST(FrontDoor, FileMenuFormsWithTheirDefaultsAndChoices) {
  struct Case {
    const char* id;
    const char* title;
    const char* fields;
    const char* choices;
  };
  // How a number is written here matters, since its kind is checked below: 8.0 must be a float in
  // the form and 8 a whole number. The contact sheet has both, its width and its depth. The paths
  // offer just "all", because the document has none.
  const Case cases[] = {
      {"file.package", "Package", R"({"dir": "/a/b"})", "{}"},
      {"file.scripts.statistics", "Image Statistics",
       R"({"mode": "median", "input": "/a/b", "align": false})",
       R"({"mode": ["entropy", "kurtosis", "maximum", "mean", "median", "minimum", "range",
                    "skewness", "standardDeviation", "summation", "variance"]})"},
      {"file.automate.contactSheetII", "Contact Sheet II",
       R"({"input": "/a/b", "units": "inches", "width": 8.0, "height": 10.0, "resolution": 300.0,
           "mode": "rgb", "depth": 8, "columns": 5, "rows": 6, "placeAcrossFirst": true,
           "autoSpacing": true, "rotateForBestFit": false, "caption": true, "font": "Inter",
           "fontSize": 12.0, "flatten": false})",
       R"({"units": ["inches", "cm", "pixels"], "mode": ["rgb", "gray", "cmyk", "lab"]})"},
      {"file.export.pathsToVectorArt", "Export Paths to File",
       R"({"path": "/a/b/scan.final.eps", "paths": "all"})", R"({"paths": ["all"]})"},
      {"file.scripts.scriptEventsManager", "Script Events Manager",
       R"({"enabled": false, "event": "openDocument", "script": "", "name": ""})",
       R"({"event": ["startApplication", "newDocument", "openDocument", "saveDocument",
                     "closeDocument", "print", "export", "everything"]})"},
  };
  for (const Case& c : cases) {
    Named h("scan.final.png", "/a/b/scan.final.png", 640, 480);
    const json::Object fields = h.form(c.id);
    EXPECT_EQ(*fields.find("__label"), json::Value(c.title)) << c.id;
    EXPECT_EQ(json::Value(defaults(fields)), parse(c.fields)) << c.id;
    // A form without lists still has the key, holding an empty object, as file.package shows.
    EXPECT_EQ(*fields.find("__choices"), parse(c.choices)) << c.id;
    // Reals stay reals and whole numbers whole numbers, as the form edits them.
    const json::Value expected = parse(c.fields);
    // Goes by the expected keys and compares kinds, so that a width of 8 in place of 8.0 is caught
    // by its kind.
    for (const auto& [key, value] : expected.as_object())
      EXPECT_EQ(fields.find(key)->kind(), value.kind()) << c.id << " " << key;
    // Given parameters, the command runs as it is: no form.
    const std::size_t open = h.app.ui_state.dialogs.size();
    // Any parameter is enough to skip the form, even one the form doesn't know: file.package has
    // no "input" field and still opens nothing.
    const auto direct = view_cmds::front(h.app, c.id, parse(R"({"input": "/x"})"));
    EXPECT_FALSE(direct) << c.id;
    EXPECT_EQ(h.app.ui_state.dialogs.size(), open) << c.id;
  }

  // The menus reach the same forms.
  for (const Case& c : cases) {
    // The size is left at its default here because just the title is read.
    Named h("scan.final.png", "/a/b/scan.final.png");
    const auto opened = menus::invoke(h.app, h.backend.ctx(), c.id, json::Object{});
    ASSERT_TRUE(opened) << c.id << ": " << opened.error().message;
    ASSERT_FALSE(h.app.ui_state.dialogs.empty()) << c.id;
    EXPECT_EQ(*h.app.ui_state.dialogs.back().fields.find("__label"), json::Value(c.title)) << c.id;
  }

  // The form's OK packages the document into its own folder.
  {
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("front_door_package_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Only the path is set, and the test writes no such file. Packaging works from the open
    // document, and the path gives it the folder and the name.
    Named h("scan.final.png", (folder / "scan.final.png").string());
    const auto opened = menus::invoke(h.app, h.backend.ctx(), "file.package", json::Object{});
    ASSERT_TRUE(opened);
    // Confirming runs the command with the form's fields. The package goes into a folder named
    // after the document without its extension, "scan.final", with the document inside it under
    // the same name.
    EXPECT_TRUE(dialogs::confirm(h.app, opened->find("dialog")->as_uint()));
    EXPECT_FALSE(h.app.ui_state.status_error) << h.app.ui_state.status;
    EXPECT_TRUE(std::filesystem::exists(folder / "scan.final" / "scan.final.zorvik"));
    // The overload with an error code doesn't throw, so a cleanup that fails doesn't fail the
    // test.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // A never-saved document: the folder is ".", the script events follow the preferences, and
  // the paths offer the work path second and then the saved ones in document order.
  Named fresh("Untitled-1");
  EXPECT_EQ(*fresh.form("file.package").find("dir"), json::Value("."));
  // The form reads the preference when it opens, so the change shows in the next form and not in
  // one already open.
  fresh.app.engine.prefs.script_events.enabled = true;
  EXPECT_EQ(*fresh.form("file.scripts.scriptEventsManager").find("enabled"), json::Value(true));
  // The document is copied, changed and then put in place of the engine's own, so nothing that
  // still holds the earlier one sees it change.
  auto doc = std::make_shared<corvanthel_doc::Document>(*fresh.app.engine.documents[0].doc);
  // "Outline" goes in before "Alpha" so that a list sorted by name would differ from the document
  // order expected below.
  doc->paths.push_back({"Outline", {}, {}});
  doc->paths.push_back({"Alpha", {}, {}});
  fresh.app.engine.documents[0].doc = doc;
  EXPECT_EQ(*fresh.form("file.export.pathsToVectorArt").find("__choices")->find("paths"),
            parse(R"(["all", "Outline", "Alpha"])"));
  doc = std::make_shared<corvanthel_doc::Document>(*doc);
  // An empty path is enough for "work" to be offered: what counts is that the document has a work
  // path, not what is in it.
  doc->work_path = corvanthel_vector::Path{};
  fresh.app.engine.documents[0].doc = doc;
  const json::Object paths = fresh.form("file.export.pathsToVectorArt");
  EXPECT_EQ(*paths.find("__choices")->find("paths"),
            parse(R"(["all", "work", "Outline", "Alpha"])"));
  // The folder "." and the document's name give the path. "Untitled-1" has no extension to take
  // off, so ".eps" is simply added.
  EXPECT_EQ(*paths.find("path"), json::Value("./Untitled-1.eps"));
  // Without a document the forms still open, the paths' file named "Untitled".
  Harness none;
  ASSERT_TRUE(view_cmds::front(none.app, "file.export.pathsToVectorArt", json::Object{}));
  EXPECT_EQ(*none.app.ui_state.dialogs.back().fields.find("path"), json::Value("./Untitled.eps"));
}

// As with batch, a recorded action is needed first, and the form carries its steps. The droplet's
// file is named after the action and not after the document: "Tint" gives "Tint.zvdroplet".
TEST(FrontDoor, CreateDropletFromARecordedAction) {
  Named h("photo.psd", "/photo.psd");
  EXPECT_EQ(front_error(view_cmds::front(h.app, "file.automate.createDroplet", json::Object{})),
            "record an action in the Actions panel first");
  EXPECT_TRUE(h.app.ui_state.dialogs.empty());
  ASSERT_TRUE(h.app.engine.execute("actions.record", json::Object{{"name", "Tint"}}));
  ASSERT_TRUE(h.app.engine.execute("tools.setColors", parse(R"({"foreground": "#00ff00"})")));
  ASSERT_TRUE(h.app.engine.execute("actions.stop", json::Object{}));
  // The file right under the root: the folder is empty.
  const json::Object form = h.form("file.automate.createDroplet");
  // The empty folder joined with "/" and a name gives "/Tint.zvdroplet" and "/droplet-output",
  // both right under the root and without a doubled slash.
  EXPECT_EQ(json::Value(defaults(form)), parse(R"({"path": "/Tint.zvdroplet", "name": "Tint",
                      "steps": [["tools.setColors", {"foreground": "#00ff00"}]],
                      "output": "/droplet-output", "format": "same"})"));
  EXPECT_EQ(*form.find("__choices"), parse(R"({"format": ["same", "png", "jpg", "psd", "tiff"]})"));
  EXPECT_EQ(*form.find("__label"), json::Value("Create Droplet"));
  // Never saved: "." then the action's name.
  h.app.engine.documents[0].path.reset();
  EXPECT_EQ(*h.form("file.automate.createDroplet").find("path"), json::Value("./Tint.zvdroplet"));
}

TEST(FrontDoor, BrowseRunsThePickedScript) {
  // What the file panel will answer. The panel's lambda holds a reference to it, so the test
  // changes the next pick by setting the bytes. It is declared before the harness and so outlives
  // it.
  struct Picked {
    std::optional<std::string> bytes;  // none: the panel was cancelled
  } picked;
  Services s = app_fixture::test_services(std::make_shared<app_fixture::Written>());
  // The panel has three answers: nothing when it is cancelled, or the path together with either
  // the file's bytes or the error of reading it.
  s.open_file_panel = [&picked]()
      -> std::optional<
          std::pair<std::string, corvanthel_base::Expected<std::vector<std::uint8_t>, UiError>>> {
    if (!picked.bytes) return std::nullopt;
    return std::pair{std::string("/scripts/tint.txt"),
                     corvanthel_base::Expected<std::vector<std::uint8_t>, UiError>(
                         std::vector<std::uint8_t>(picked.bytes->begin(), picked.bytes->end()))};
  };
  Harness h(std::move(s));
  h.add_document("a.png");
  // Cancelled: left to the engine, which asks for a script.
  EXPECT_EQ(front_error(view_cmds::front(h.app, "file.scripts.browse", json::Object{})),
            "not mine");
  // A script line is a command's name followed by its parameters as a JSON object.
  picked.bytes = "tools.setColors {\"foreground\": \"#ff0000\"}\n";
  const auto ran = view_cmds::front(h.app, "file.scripts.browse", json::Object{});
  ASSERT_TRUE(ran && *ran) << front_error(ran);
  // The status names the file without its folder.
  EXPECT_EQ(h.app.ui_state.status, "Ran script tint.txt");
  EXPECT_FALSE(h.app.ui_state.status_error);
  // "#ff0000" gives 1.0 for red and 0.0 for green, which shows that the script reached the engine
  // and not just the status line.
  EXPECT_EQ(h.app.engine.tool.foreground[0], 1.0f);
  EXPECT_EQ(h.app.engine.tool.foreground[1], 0.0f);
  // A script the engine refuses: its error.
  picked.bytes = "no.such.command {}\n";
  // Here the front door did take the command, so the optional is filled and holds an error. A
  // cancelled panel leaves the optional empty. The message has to name the command that was
  // refused.
  const auto refused = view_cmds::front(h.app, "file.scripts.browse", json::Object{});
  ASSERT_TRUE(refused);
  ASSERT_FALSE(*refused);
  EXPECT_NE(refused->error().message.find("no.such.command"), std::string::npos)
      << refused->error().message;
}

// The document's info is first set by the command itself and then read back by the same command
// without parameters. The form must show the same values, whichever keys the answer has.
TEST(FrontDoor, FileInfoFromTheDocument) {
  Named h("a.png");
  ASSERT_TRUE(h.app.engine.execute("file.fileInfo",
                                   parse(R"({"title": "Dunes", "keywords": ["sand", "wind"]})")));
  const auto info = h.app.engine.execute("file.fileInfo", json::Object{});
  ASSERT_TRUE(info);
  const json::Object form = h.form("file.fileInfo");
  for (const char* key : {"title", "author", "authorTitle", "description", "copyright",
                          "copyrightStatus", "copyrightUrl"}) {
    // A key the info lacks must still be in the form, holding null, so find must not come back
    // empty-handed for any of the seven.
    const json::Value* given = info->find(key);
    EXPECT_EQ(*form.find(key), given ? *given : json::Value()) << key;
  }
  EXPECT_EQ(*form.find("title"), json::Value("Dunes"));
  // The list of keywords becomes one line of text, joined with "; ", since the form body has no
  // row for lists.
  EXPECT_EQ(*form.find("keywords"), json::Value("sand; wind"));
  EXPECT_EQ(*form.find("__choices")->find("copyrightStatus"),
            parse(R"(["unknown", "copyrighted", "publicDomain"])"));
}

TEST(FrontDoor, PlacingAskedOfThePanel) {
  Named none("a.png");
  EXPECT_EQ(front_error(view_cmds::front(none.app, "file.placeEmbedded", json::Object{})),
            "not mine");
  // Starts from empty services and sets the file panel alone, the one thing this case needs.
  Services s;
  s.open_file_panel = []()
      -> std::optional<
          std::pair<std::string, corvanthel_base::Expected<std::vector<std::uint8_t>, UiError>>> {
    // The path is known although reading failed, which is what lets the message name the file:
    // "/x/a.png" and "unreadable" become "a.png: unreadable", without the folder.
    return std::pair{std::string("/x/a.png"),
                     corvanthel_base::Expected<std::vector<std::uint8_t>, UiError>(
                         std::unexpected(UiError{UiErrorCode::File, "unreadable"}))};
  };
  Harness h(std::move(s));
  h.add_document("a.png");
  EXPECT_EQ(front_error(view_cmds::front(h.app, "file.placeLinked", json::Object{})),
            "a.png: unreadable");  // the reading error as the panel reports it
}

// Views go by the same index as the documents. The zoom of 3.0 marks the view of "b", which moves
// from index 1 to 0 once the others are closed and can still be told apart there.
TEST(FrontDoor, CloseOthersKeepsTheActiveView) {
  Harness h;
  for (const char* n : {"a", "b", "c"}) h.add_document(n);
  h.app.engine.active = 1;
  h.app.ui_state.views[1].zoom = 3.0f;
  // A second window is opened for the active document so that the check below can show it closes
  // with the others, although its document stays.
  ASSERT_TRUE(view_cmds::new_document_window(h.app));
  const auto r = view_cmds::front(h.app, "file.closeOthers", json::Object{});
  ASSERT_TRUE(r && *r) << front_error(r);
  EXPECT_EQ(h.app.engine.documents.size(), 1u);
  ASSERT_EQ(h.app.ui_state.views.size(), 1u);
  EXPECT_EQ(h.app.ui_state.views[0].zoom, 3.0f);
  EXPECT_TRUE(h.app.ui_state.windows.empty());
  // The call to value() takes the result out of the optional and throws if the front door left the
  // command alone, so the assertion looks at the success of the command itself.
  ASSERT_TRUE(view_cmds::front(h.app, "file.closeAll", json::Object{}).value());
  EXPECT_TRUE(h.app.ui_state.views.empty());
}

// The copy goes through three services in turn: the panel gives the path, the exporter turns the
// document into bytes for it, and the writer stores them. Each one records what it was given, so
// the test can follow the path from one to the next.
TEST(FrontDoor, SaveACopy) {
  struct Seen {
    std::string suggested, exported, written;
  };
  // Builds services with only the chosen ones set, since a service left unset is how a missing one
  // is tested. The lambdas keep a reference to `seen`, which therefore has to outlive the harness.
  const auto with = [](Seen& seen, bool panel, bool exporter, bool writer) {
    Services s;
    if (panel)
      s.save_panel = [&seen](std::string_view suggested) -> std::optional<std::string> {
        seen.suggested = std::string(suggested);
        // The document's name decides what the panel does: "cancel" is suggested as a name that
        // starts with "cancel", which stands for the user closing the panel.
        if (suggested.starts_with("cancel")) return std::nullopt;
        return "/out/" + std::string(suggested);
      };
    if (exporter)
      s.exporter =
          [&seen](
              const corvanthel_doc::Document&, std::string_view path,
              const ExportSettings& settings) -> corvanthel_base::Expected<ExportedFile, UiError> {
        seen.exported = std::string(path);
        // A copy is of the document as a whole, so no selection may be passed on.
        EXPECT_TRUE(settings.selection.empty());
        // Three bytes and one warning, both found again below: the count as ":3" in what was
        // written, and the warning in the command's answer.
        return ExportedFile{{1, 2, 3}, {"layers flattened"}};
      };
    if (writer)
      s.write_file = [&seen](std::string_view path, const std::vector<std::uint8_t>& bytes)
          -> corvanthel_base::Expected<void, UiError> {
        seen.written = std::string(path) + ":" + std::to_string(bytes.size());
        return {};
      };
    return s;
  };
  {
    Seen seen;
    Harness h(with(seen, true, true, true));
    h.add_document("poster.zorvik");
    const auto r = view_cmds::front(h.app, "file.saveACopy", json::Object{});
    ASSERT_TRUE(r && *r) << front_error(r);
    // The extension is replaced and not added to: "poster.zorvik" gives "poster copy.psd".
    EXPECT_EQ(seen.suggested, "poster copy.psd");
    EXPECT_EQ(seen.exported, "/out/poster copy.psd");
    EXPECT_EQ(seen.written, "/out/poster copy.psd:3");
    EXPECT_EQ(**r, parse(R"({"path": "/out/poster copy.psd", "warnings": ["layers flattened"]})"));
    EXPECT_EQ(h.app.ui_state.status, "Saved a copy as /out/poster copy.psd");
  }
  struct Case {
    bool document, panel, exporter, writer;
    const char* name;
    const char* error;
  };
  // Each row takes away or cancels one thing and leaves the rest in place, so the error can come
  // from that alone. Having no panel gives the same "cancelled" as a panel the user closes.
  for (const Case& c : {Case{false, true, true, true, "a", "no document"},
                        Case{true, false, true, true, "a", "cancelled"},
                        Case{true, true, true, true, "cancel", "cancelled"},
                        Case{true, true, false, true, "a", "no exporter configured"},
                        Case{true, true, true, false, "a", "no writer configured"}}) {
    Seen seen;
    Harness h(with(seen, c.panel, c.exporter, c.writer));
    if (c.document) h.add_document(c.name);
    EXPECT_EQ(front_error(view_cmds::front(h.app, "file.saveACopy", json::Object{})), c.error)
        << c.error;
  }
}

// Each upper-case letter starts a new word and is lowered, then the first letter of the label is
// raised. Runs of capitals are therefore split, "correctCA" giving "Correct c a", while a digit
// starts no word: "a1B" gives "A1 b". Letters beyond ASCII follow the same rule, and "ß" becomes
// the two letters "SS". An empty key gives an empty label.
TEST(CommandForm, LabelsFromKeys) {
  struct Case {
    const char* key;
    const char* label;
  };
  for (const Case& c :
       {Case{"dontEnlarge", "Dont enlarge"}, Case{"copyrightUrl", "Copyright url"},
        Case{"width", "Width"}, Case{"correctCA", "Correct c a"}, Case{"", ""},
        Case{"éclairÉtoile", "Éclair étoile"}, Case{"ßig", "SSig"}, Case{"a1B", "A1 b"}})
    EXPECT_EQ(view_cmds::label_of(c.key), c.label) << c.key;
}

// One frame of the form body over `params`: the labels it drew, top to bottom.
std::vector<std::string> form_labels(json::Object& params) {
  // The backend is new for each call, so nothing laid out for another form can show up here.
  widget_fixture::Backend backend;
  const auto region = uik::Rect::from_min_size({0, 0}, {440, 400});
  std::vector<std::pair<std::string, uik::Vec2>> drawn;
  // Two frames are drawn and the texts of the second are kept, the first having gone through the
  // layout once.
  for (int i = 0; i < 2; ++i)
    drawn = widget_fixture::texts(backend.frame(
        widget_fixture::in_region(region, [&](uik::Ui& ui) { view_cmds::form_body(ui, params); })));
  // Sorted by height, with a stable sort so that texts at the same height, such as a label and its
  // value, stay in the order they were drawn.
  std::ranges::stable_sort(drawn,
                           [](const auto& a, const auto& b) { return a.second.y < b.second.y; });
  std::vector<std::string> out;
  for (const auto& [text, at] : drawn) out.push_back(text);
  return out;
}

TEST(CommandForm, RowsInKeyOrderByKind) {
  json::Object params = parse(R"({"width": 640, "dontEnlarge": false, "__choices": {},
                                  "__command": "file.automate.fitImage"})")
                            .as_object();
  const std::vector<std::string> labels = form_labels(params);
  // Gives the place of a label, or the size of the list when it wasn't drawn. The two assertions
  // below rule that out first, since a missing "Width" would otherwise count as coming after
  // everything.
  const auto at = [&](std::string_view t) { return std::ranges::find(labels, t) - labels.begin(); };
  ASSERT_LT(at("Width"), std::ptrdiff_t(labels.size()));
  ASSERT_LT(at("Dont enlarge"), std::ptrdiff_t(labels.size()));
  EXPECT_LT(at("Dont enlarge"), at("Width"));  // "dontEnlarge" sorts first
  EXPECT_EQ(labels.end(), std::ranges::find(labels, "Command"));
  // Written back in their kinds.
  EXPECT_EQ(*params.find("width"), json::Value(640));
  EXPECT_EQ(*params.find("dontEnlarge"), json::Value(false));

  // One field of each kind: a float, a null, a list, a text with choices and a text without. The
  // choices hold the number 3 among the texts, which must not disturb the row or the value chosen.
  json::Object mixed = parse(R"({"radius": 2.0, "copyrightUrl": null, "list": [1],
                                 "format": "png", "title": "t",
                                 "__choices": {"format": ["png", "jpg", 3]}})")
                           .as_object();
  const std::vector<std::string> shown = form_labels(mixed);
  for (const char* label : {"Radius", "Format", "Title"})
    EXPECT_NE(std::ranges::find(shown, label), shown.end()) << label;
  // Null and lists get no row, and the checks at the end show that their values pass through the
  // form unchanged.
  for (const char* label : {"Copyright url", "List"})
    EXPECT_EQ(std::ranges::find(shown, label), shown.end()) << label;
  // A whole number in a float field stays a float.
  EXPECT_EQ(mixed.find("radius")->kind(), json::Kind::Float);
  EXPECT_EQ(*mixed.find("format"), json::Value("png"));
  EXPECT_EQ(*mixed.find("copyrightUrl"), json::Value());
  EXPECT_EQ(*mixed.find("list"), parse("[1]"));
}

// The frames of an open form draw its labels and label column from what an earlier frame laid
// out. After each change of its fields a frame must draw what a first frame of the changed form
// draws.
TEST(CommandForm, KeptRowsFollowTheFields) {
  const auto region = uik::Rect::from_min_size({0, 0}, {440, 400});
  // One frame with the texts and where they are. The positions are compared as well, so a label
  // column left at its old width fails even when every text is right.
  const auto frame = [&](widget_fixture::Backend& b, json::Object& p) {
    return widget_fixture::texts(b.frame(
        widget_fixture::in_region(region, [&](uik::Ui& ui) { view_cmds::form_body(ui, p); })));
  };
  struct Change {
    const char* what;
    std::function<void(json::Object&)> apply;
  };
  const Change changes[] = {
      {"a number field becomes null", [](json::Object& p) { p["width"] = json::Value(); }},
      {"a field is added", [](json::Object& p) { p["height"] = 3; }},
      {"a longer label widens the column", [](json::Object& p) { p["copyrightUrl"] = "x"; }},
      {"a checkbox becomes a number", [](json::Object& p) { p["dontEnlarge"] = 5; }},
      {"a field is removed", [](json::Object& p) { p.erase("height"); }},
      {"a value changes", [](json::Object& p) { p["copyrightUrl"] = "a longer text"; }},
  };
  json::Object params = parse(R"({"width": 640, "dontEnlarge": false})").as_object();
  // This backend lives through all the changes and so carries what it kept from one frame to the
  // next. The two frames before the loop give it something to keep.
  widget_fixture::Backend kept;
  for (int i = 0; i < 2; ++i) (void)frame(kept, params);
  for (const Change& c : changes) {
    c.apply(params);
    // The reference is drawn from a copy, because the body may write to the object it is given and
    // that must not reach `params`.
    json::Object copy = params;
    widget_fixture::Backend fresh;
    std::vector<std::pair<std::string, uik::Vec2>> want;
    // The new backend draws two frames while the kept one gets a single frame after the change, so
    // old rows aren't allowed even for one frame.
    for (int i = 0; i < 2; ++i) want = frame(fresh, copy);
    EXPECT_EQ(frame(kept, params), want) << c.what;
  }
}

// A whole number past the signed range (automation may set any) is edited as a number, not
// read as a float it is not.
TEST(CommandForm, AWholeNumberPastTheSignedRangeIsEditedAsANumber) {
  // The value is 2^64 - 1, while the signed 64-bit range ends at 2^63 - 1 = 9223372036854775807.
  json::Object params = parse(R"({"layer": 18446744073709551615})").as_object();
  const std::vector<std::string> labels = form_labels(params);
  EXPECT_NE(std::ranges::find(labels, "Layer"), labels.end());
  // Any number kind will do here, and the value is compared as a double. A double can't hold 2^64
  // - 1 exactly and rounds it to 2^64, on both sides of the comparison alike.
  ASSERT_TRUE(params.find("layer")->is_number());
  EXPECT_DOUBLE_EQ(params.find("layer")->as_float(), 18446744073709551615.0);
}

}  // namespace
}  // namespace front_door_test
