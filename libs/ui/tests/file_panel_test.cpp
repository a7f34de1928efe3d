#include <gtest/gtest.h>

#include <fmt/format.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "app_fixture.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/panel_dialog.hpp"
#include "corvanthel_ui/panels.hpp"
#include "widget_fixture.hpp"

namespace file_panel_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
namespace json = corvanthel_base::json;
namespace fs = std::filesystem;
namespace uik = corvanthel_uikit;
using file_panel::Entry;
using file_panel::Filter;
using file_panel::Mode;

// A folder of a few folders and files, hidden ones among them, removed at the end.
struct Folder {
  fs::path root;
  Folder() {
    root = fs::temp_directory_path() /
           ("corvanthel-file-panel-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    for (const char* d : {"Alpha", "beta", ".hidden", "beta/inner"})
      fs::create_directories(root / d);
    for (const char* f : {"b.PNG", "a.png", "c.psd", ".dot.png", "notes.txt", "beta/deep.png"})
      std::ofstream(root / f) << "x";
  }
  ~Folder() { fs::remove_all(root); }
  [[nodiscard]] std::string at(std::string_view rel = {}) const {
    return rel.empty() ? root.string() : (root / std::string(rel)).string();
  }
};

TEST(FilePanelListing, FoldersFirstThenTheFilesTheFilterTakesInNameOrder) {
  const Folder f;
  const Filter png{"PNG", {"png"}};
  const Filter none{"Any", {}};
  struct Case {
    const Filter* filter;
    std::vector<Entry> expected;
  };
  const Case cases[] = {
      {&png, {{"Alpha", true}, {"beta", true}, {"a.png", false}, {"b.PNG", false}}},
      {&none,
       {{"Alpha", true},
        {"beta", true},
        {"a.png", false},
        {"b.PNG", false},
        {"c.psd", false},
        {"notes.txt", false}}},
      {nullptr,
       {{"Alpha", true},
        {"beta", true},
        {"a.png", false},
        {"b.PNG", false},
        {"c.psd", false},
        {"notes.txt", false}}},
  };
  for (const Case& c : cases) {
    auto listed = file_panel::list_folder(f.at(), c.filter);
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, c.expected) << (c.filter ? c.filter->name : "no filter");
  }
  const auto missing = file_panel::list_folder(f.at("gone"), &png);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("gone"), std::string::npos) << missing.error();
}

TEST(FilePanelResolve, NamesAndPathsInTheFolder) {
  const Folder f;
  const Filter psd{"Duruzuvaz", {"psd", "psb"}};
  ::setenv("HOME", f.at("beta").c_str(), 1);
  struct Case {
    Mode mode;
    std::string typed;
    // "go:" a folder navigated to, "file:" the path chosen, "error:" a part of the message.
    std::string expected;
  };
  const Case cases[] = {
      {Mode::Save, "drawing", "file:" + f.at("drawing.psd")},
      {Mode::Save, "drawing.PSB", "file:" + f.at("drawing.PSB")},
      {Mode::Save, "drawing.png", "file:" + f.at("drawing.png")},
      {Mode::Save, "Alpha/x", "file:" + f.at("Alpha/x.psd")},
      {Mode::Save, f.at("beta/inner") + "/y.psd", "file:" + f.at("beta/inner/y.psd")},
      {Mode::Save, "~/z", "file:" + f.at("beta/z.psd")},
      {Mode::Save, "Alpha", "go:" + f.at("Alpha")},
      {Mode::Save, "beta/inner/", "go:" + f.at("beta/inner")},
      {Mode::Save, "beta/../Alpha", "go:" + f.at("Alpha")},
      {Mode::Save, "~", "go:" + f.at("beta")},
      {Mode::Save, "", "error:Type a file name"},
      {Mode::Save, "   ", "error:Type a file name"},
      {Mode::Save, "nowhere/x.psd", "error:" + f.at("nowhere")},
      {Mode::Save, "nowhere/", "error:" + f.at("nowhere")},
      {Mode::Open, "a.png", "file:" + f.at("a.png")},
      {Mode::Open, f.at("beta/deep.png"), "file:" + f.at("beta/deep.png")},
      {Mode::Open, "beta", "go:" + f.at("beta")},
      {Mode::Open, "missing.png", "error:" + f.at("missing.png")},
      {Mode::Open, "", "error:Choose a file"},
      {Mode::OpenMany, "c.psd", "file:" + f.at("c.psd")},
  };
  for (const Case& c : cases) {
    auto got = file_panel::resolve(c.mode, f.at(), c.typed, &psd);
    std::string shown;
    if (!got)
      shown = "error:" + got.error();
    else if (const auto* nav = std::get_if<file_panel::resolved::Navigate>(&*got))
      shown = "go:" + nav->folder;
    else
      shown = "file:" + std::get<file_panel::resolved::Chosen>(*got).path;
    if (c.expected.starts_with("error:"))
      EXPECT_TRUE(shown.starts_with("error:") &&
                  shown.find(c.expected.substr(6)) != std::string::npos)
          << c.typed << " -> " << shown;
    else
      EXPECT_EQ(shown, c.expected) << c.typed;
  }
}

// The application with a save panel that no system panel can stand in for, and the paths its
// own panel's answers were given.
struct PanelRig {
  Harness h;
  std::vector<std::vector<std::string>> answers;
  std::function<void(uik::Context&)> run = [this](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  };
  PanelRig() {
    h.frame();
    h.frame();
  }
  std::uint64_t open(Mode mode, std::vector<Filter> filters, std::string suggested) {
    const std::uint64_t id = file_panel::open(
        h.app, {mode, "Panel", std::move(filters), std::move(suggested)},
        [this](const DialogContext&, std::vector<std::string> paths) -> CommandResult {
          answers.push_back(paths);
          return json::Value();
        });
    frames(3);
    return id;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) h.backend.frame(run);
  }
  [[nodiscard]] const Dialog* panel() const {
    for (const Dialog& d : h.app.ui_state.dialogs)
      if (file_panel::owns(d.fields)) return &d;
    return nullptr;
  }
  [[nodiscard]] std::string field(std::string_view key) const {
    const Dialog* d = panel();
    if (d == nullptr) return "(closed)";
    const json::Value* v = d->fields.find(key);
    return v != nullptr && v->is_string() ? v->as_string() : std::string();
  }
  // Where the last frame drew `text` (the first time), or none.
  [[nodiscard]] std::optional<uik::Vec2> where(std::string_view text) const {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) return pos + uik::Vec2{4.0f, 6.0f};
    return std::nullopt;
  }
  void click(std::string_view text) {
    const auto at = where(text);
    if (!at)
      for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
        ADD_FAILURE() << "drawn: " << t;
    ASSERT_TRUE(at) << "no " << text << " drawn";
    h.backend.click(*at, run);
    frames(2);
  }
  void type_name(const std::string& text) {
    h.backend.key(uik::Key::A, uik::Modifiers{.ctrl = true, .command = true});
    h.backend.text(text);
    frames(2);
  }
  void enter() {
    h.backend.key(uik::Key::Enter);
    frames(2);
  }
};

TEST(FilePanelDialog, SavesWithATypedNameAfterGoingIntoAFolderAndChoosingAFilter) {
  const Folder f;
  PanelRig rig;
  rig.open(Mode::Save, file_panel::save_filters("Sketch.psd"), f.at("Sketch.psd"));
  ASSERT_NE(rig.panel(), nullptr);
  EXPECT_EQ(rig.field("folder"), f.at());
  EXPECT_EQ(rig.field("name"), "Sketch.psd");
  // A folder's row goes into it; its files of the chosen format are listed.
  rig.click("\u25B8  beta/");
  EXPECT_EQ(rig.field("folder"), f.at("beta"));
  EXPECT_FALSE(rig.where("     deep.png"));
  // Choosing PNG lists the PNG files and gives the name its extension.
  rig.click("Duruzuvaz (*.psd *.psb)");
  rig.click("PNG (*.png)");
  EXPECT_EQ(rig.field("name"), "Sketch.png");
  EXPECT_TRUE(rig.where("     deep.png"));
  // The typed name, without an extension, takes the format's.
  rig.type_name("drawing");
  EXPECT_EQ(rig.field("name"), "drawing");
  rig.enter();
  EXPECT_EQ(rig.panel(), nullptr);
  EXPECT_EQ(rig.answers, (std::vector<std::vector<std::string>>{{f.at("beta/drawing.png")}}));
  // The folder is offered first among the recent ones from now on.
  EXPECT_EQ(file_panel::recent_folders(rig.h.app).front(), f.at("beta"));
}

TEST(FilePanelDialog, ATypedFullPathAndARecentFolder) {
  const Folder f;
  PanelRig rig;
  rig.h.app.panel_folders = {f.at("Alpha")};
  for (const std::string& file :
       {f.at("gone/x.png"), std::string("relative.png"), f.at("beta/deep.png")})
    rig.h.app.push_recent(file);
  EXPECT_EQ(file_panel::recent_folders(rig.h.app),
            (std::vector<std::string>{f.at("Alpha"), f.at("beta")}));
  rig.open(Mode::Save, file_panel::save_filters("x.psd"), "x.psd");
  // Without a folder in the suggestion the panel starts in the newest recent folder.
  EXPECT_EQ(rig.field("folder"), f.at("Alpha"));
  rig.click("beta");
  EXPECT_EQ(rig.field("folder"), f.at("beta"));
  // A typed folder is gone into, and the name waits to be typed.
  rig.type_name(f.at("beta/inner"));
  rig.enter();
  ASSERT_NE(rig.panel(), nullptr);
  EXPECT_EQ(rig.field("folder"), f.at("beta/inner"));
  // A typed full path is saved to as it stands, wherever the panel is.
  rig.type_name(f.at("Alpha/full.psd"));
  rig.enter();
  EXPECT_EQ(rig.answers, (std::vector<std::vector<std::string>>{{f.at("Alpha/full.psd")}}));
}

TEST(FilePanelDialog, AnExistingFileIsReplacedOnlyWhenConfirmedTwice) {
  const Folder f;
  PanelRig rig;
  rig.open(Mode::Save, {{"Duruzuvaz", {"psd", "psb"}}}, f.at("c.psd"));
  rig.enter();
  ASSERT_NE(rig.panel(), nullptr);
  EXPECT_EQ(rig.field("__replace"), f.at("c.psd"));
  EXPECT_TRUE(rig.answers.empty());
  rig.enter();
  EXPECT_EQ(rig.answers, (std::vector<std::vector<std::string>>{{f.at("c.psd")}}));
}

TEST(FilePanelDialog, OpensAClickedFileAndShowsWhyATypedOneCannot) {
  const Folder f;
  PanelRig rig;
  rig.h.app.panel_folders = {f.at()};
  rig.open(Mode::OpenMany, file_panel::open_filters(), {});
  EXPECT_EQ(rig.field("folder"), f.at());
  EXPECT_EQ(rig.field("name"), "");
  // Only files of the open formats are listed: the text file is not.
  EXPECT_FALSE(rig.where("     notes.txt"));
  rig.type_name("missing.png");
  rig.enter();
  ASSERT_NE(rig.panel(), nullptr);
  EXPECT_NE(rig.field("__error").find(f.at("missing.png")), std::string::npos)
      << rig.field("__error");
  EXPECT_TRUE(rig.answers.empty());
  rig.click("     c.psd");
  EXPECT_EQ(rig.field("name"), "c.psd");
  EXPECT_EQ(rig.field("__error"), "");
  rig.enter();
  EXPECT_EQ(rig.answers, (std::vector<std::vector<std::string>>{{f.at("c.psd")}}));
  // Cancel closes it without an answer.
  rig.open(Mode::Open, file_panel::open_filters(), {});
  ASSERT_NE(rig.panel(), nullptr);
  rig.click("Cancel");
  EXPECT_EQ(rig.panel(), nullptr);
  EXPECT_EQ(rig.answers.size(), 1u);
}

TEST(FilePanelDialog, AFolderOfManyFilesScrollsToItsLaterRows) {
  const Folder f;
  fs::create_directories(f.root / "many");
  for (int i = 0; i < 3000; ++i) std::ofstream(f.root / fmt::format("many/f{:04}.png", i)) << "x";
  PanelRig rig;
  rig.open(Mode::Open, {{"PNG", {"png"}}}, f.at("many/f0000.png"));
  const auto rows = [&] {
    std::vector<std::string> drawn;
    for (const auto& [t, pos] : widget_fixture::texts(rig.h.backend.last_output()))
      if (t.starts_with("     f")) drawn.push_back(t.substr(5));
    return drawn;
  };
  const std::vector<std::string> first = rows();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), "f0000.png");
  EXPECT_LT(first.size(), 40u);
  // Scrolled down, later rows are made instead.
  const auto at = rig.where("     f0001.png");
  ASSERT_TRUE(at);
  rig.h.backend.move_to(*at);
  for (int i = 0; i < 20; ++i) rig.h.backend.scroll({0.0f, -400.0f});
  rig.frames(3);
  const std::vector<std::string> later = rows();
  ASSERT_FALSE(later.empty());
  EXPECT_GT(later.front(), "f0100.png");
  EXPECT_LT(later.size(), 40u);
  // A row in the middle of the view is the file it shows.
  const std::string middle = later[later.size() / 2];
  rig.click("     " + middle);
  EXPECT_EQ(rig.field("name"), middle);
}

// The interface with system panels that cannot start: Save As, the Save As form and Open show
// the program's own panel, and the save or the opening goes on from its choice.
TEST(FilePanelFallback, SaveAsAndOpenShowTheOwnPanelWhenNoSystemPanelStarts) {
  const Folder f;
  int panel_calls = 0;
  auto failure = std::make_shared<std::optional<std::string>>();
  Services services = app_fixture::test_services(std::make_shared<app_fixture::Written>());
  services.save_panel = [&, failure](std::string_view) -> std::optional<std::string> {
    ++panel_calls;
    *failure = "no system file panel could start: `zenity` is not installed";
    return std::nullopt;
  };
  services.open_panel = [&, failure]() -> std::optional<std::vector<std::string>> {
    ++panel_calls;
    *failure = "no system file panel could start: `zenity` is not installed";
    return std::nullopt;
  };
  services.panel_failure = [failure]() { return std::exchange(*failure, std::nullopt); };
  std::vector<std::string> written;
  services.exporter =
      [](const corvanthel_doc::Document&, std::string_view,
         const ExportSettings&) -> corvanthel_base::Expected<ExportedFile, UiError> {
    return ExportedFile{{1, 2, 3}, {}};
  };
  services.write_file =
      [&](std::string_view path,
          const std::vector<std::uint8_t>&) -> corvanthel_base::Expected<void, UiError> {
    written.emplace_back(path);
    return {};
  };
  Harness h(std::move(services));
  h.frame();
  h.add_document("Sketch");
  h.app.panel_folders = {f.at("Alpha")};

  // Save As of a document without a file.
  const SaveResult saved = h.app.save_as(std::nullopt);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "cancelled");
  EXPECT_EQ(panel_calls, 1);
  ASSERT_EQ(h.app.ui_state.dialogs.size(), 1u);
  const Dialog panel = h.app.ui_state.dialogs.front();
  ASSERT_TRUE(file_panel::owns(panel.fields));
  EXPECT_NE(h.app.ui_state.status.find("zenity"), std::string::npos) << h.app.ui_state.status;
  h.app.ui_state.dialogs.front().fields.insert_or_assign("name", "drawing");
  auto done = dialogs::confirm(h.app, panel.id);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(written, (std::vector<std::string>{f.at("Alpha/drawing.psd")}));
  EXPECT_EQ(h.app.engine.active_doc()->path, f.at("Alpha/drawing.psd"));
  EXPECT_TRUE(h.app.ui_state.dialogs.empty());

  // Open: the chosen file goes to the opening.
  (void)h.app.open_dialog_file();
  EXPECT_EQ(panel_calls, 2);
  ASSERT_EQ(h.app.ui_state.dialogs.size(), 1u);
  EXPECT_EQ(json::write_compact(*h.app.ui_state.dialogs.front().fields.find("__filePanel")),
            "\"openMany\"");

  // A cancelled system panel leaves it at that: no own panel.
  h.app.ui_state.dialogs.clear();
  h.add_document("Other");
  Services& s = h.app.services;
  s.save_panel = [&](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  EXPECT_FALSE(h.app.save_as(std::nullopt));
  EXPECT_TRUE(h.app.ui_state.dialogs.empty());
}

TEST(FilePanelFallback, ASavePathWithoutASystemPanelComesFromTheOwnPanel) {
  const Folder f;
  struct Case {
    std::string suggested;
    std::string first_filter;
    std::string chosen;
  };
  const Case cases[] = {
      {"Measurements.csv", "CSV", "Measurements.csv"},
      {"Sketch copy.png", "PNG", "Sketch copy.png"},
      {"Sketch copy.psd", "Duruzuvaz", "Sketch copy.psd"},
  };
  for (const Case& c : cases) {
    auto failure = std::make_shared<std::optional<std::string>>();
    Services services;
    services.save_panel = [failure](std::string_view) {
      *failure = "no system file panel could start";
      return std::optional<std::string>();
    };
    services.panel_failure = [failure]() { return std::exchange(*failure, std::nullopt); };
    Harness h(std::move(services));
    h.app.panel_folders = {f.at()};
    std::vector<std::string> later;
    const auto path =
        file_panel::save_path(h.app, c.suggested, "Export",
                              [&](const DialogContext&, const std::string& p) -> CommandResult {
                                later.push_back(p);
                                return json::Value();
                              });
    EXPECT_FALSE(path) << c.suggested;
    ASSERT_EQ(h.app.ui_state.dialogs.size(), 1u) << c.suggested;
    const Dialog d = h.app.ui_state.dialogs.front();
    const json::Value* filters = d.fields.find("__filters");
    ASSERT_TRUE(filters != nullptr && filters->is_array() && !filters->as_array().empty());
    EXPECT_EQ(filters->as_array().front().find("name")->as_string(), c.first_filter);
    ASSERT_TRUE(dialogs::confirm(h.app, d.id));
    EXPECT_EQ(later, (std::vector<std::string>{f.at(c.chosen)})) << c.suggested;
  }
}

TEST(FilePanelFallback, APanelWithNoOwnStandInIsANotice) {
  Services services;
  auto failure = std::make_shared<std::optional<std::string>>();
  services.pick_file = [failure](std::string_view, const std::vector<std::string>&) {
    *failure = "no system file panel could start: no session bus";
    return std::optional<std::string>();
  };
  services.panel_failure = [failure]() { return std::exchange(*failure, std::nullopt); };
  Harness h(std::move(services));
  h.frame();
  EXPECT_FALSE(h.app.services.pick_file("3D LUT File", {"cube"}));
  h.frame();
  ASSERT_EQ(h.app.ui_state.notices.size(), 1u);
  EXPECT_EQ(h.app.ui_state.notices.front().lines,
            (std::vector<std::string>{"no system file panel could start: no session bus"}));
  // Told once.
  h.frame();
  EXPECT_EQ(h.app.ui_state.notices.size(), 1u);
}

// The refusal the workspace's gate gives a command that reaches files by a path of its own.
std::string refusal(std::string_view id) {
  return fmt::format(
      "automation command `{}` uses ambient filesystem paths and is disabled; use "
      "capability-scoped document methods",
      id);
}

// Files in a folder with what they hold, to tell a folder left alone.
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_directory()) {
      out[e.path().string()] = "(folder)";
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

// A machine without system file panels (every panel call fails, so the program's own panel
// stands in) whose writer and importer reach the real files, and the gate's refusal text.
Services without_system_panels(std::shared_ptr<std::vector<std::string>> imported) {
  Services s = app_fixture::test_services(std::make_shared<app_fixture::Written>());
  auto failure = std::make_shared<std::optional<std::string>>();
  s.save_panel = [failure](std::string_view) {
    *failure = "no system file panel could start: `zenity` is not installed";
    return std::optional<std::string>();
  };
  s.open_panel = [failure]() {
    *failure = "no system file panel could start: `zenity` is not installed";
    return std::optional<std::vector<std::string>>();
  };
  s.panel_failure = [failure]() { return std::exchange(*failure, std::nullopt); };
  s.exporter = [](const corvanthel_doc::Document&, std::string_view,
                  const ExportSettings&) -> corvanthel_base::Expected<ExportedFile, UiError> {
    return ExportedFile{{'n', 'e', 'w'}, {}};
  };
  s.write_file =
      [](std::string_view path,
         const std::vector<std::uint8_t>& bytes) -> corvanthel_base::Expected<void, UiError> {
    std::ofstream(std::string(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return {};
  };
  s.importer = [imported](std::string_view name, std::span<const std::uint8_t>)
      -> corvanthel_base::Expected<ImportedDocument, UiError> {
    imported->emplace_back(name);
    return ImportedDocument{
        corvanthel_doc::Document::with_background(
            std::string(name), 8, 8, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
            corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1}),
        {}};
  };
  s.ambient_refusal = [](std::string_view id) { return refusal(id); };
  return s;
}

const Dialog* file_panel_of(const CorvanthelApp& app) {
  for (const Dialog& d : app.ui_state.dialogs)
    if (file_panel::owns(d.fields)) return &d;
  return nullptr;
}

// Automation points the program's own panel at `folder` with `name` and confirms it twice (the
// second confirmation replaces an existing file); the replies.
std::vector<json::Value> confirm_outside(Harness& h, std::uint64_t panel, const std::string& folder,
                                         const std::string& name) {
  std::vector<json::Value> replies;
  for (const auto& [field, value] : {std::pair{"folder", folder}, std::pair{"name", name}})
    replies.push_back(h.call("ui.dialog.set",
                             json::Object{{"dialog", panel}, {"field", field}, {"value", value}}));
  // Whatever the client could not set, the panel is pointed there as the client wished.
  if (Dialog* d = const_cast<Dialog*>(file_panel_of(h.app)); d != nullptr) {
    d->fields.insert_or_assign("folder", folder);
    d->fields.insert_or_assign("name", name);
  }
  for (int i = 0; i < 2; ++i)
    replies.push_back(h.call("ui.dialog.confirm", json::Object{{"dialog", panel}}));
  return replies;
}

// The roads from a menu id with no parameters to a file written through a panel: Quick Export
// of a layer, Export As of a layer (its dialog, then the panel) and the presets' export (its
// dialog, then the panel). Automation is answered with the gate's refusal and no panel opens;
// a panel a person opened, pointed outside and confirmed by automation, writes nothing either;
// the person's own confirmation writes where they chose.
TEST(FilePanelGate, PanelRoadsThatWriteRefuseAutomationAndServeThePerson) {
  struct Road {
    std::string id;
    // Whether the menu id opens a dialog first, whose confirmation asks for the panel.
    bool dialog;
  };
  const Road roads[] = {{"layer.quickExportAsPng", false},
                        {"layer.exportAs", true},
                        {"edit.presets.exportImportPresets", true}};
  for (const Road& road : roads) {
    SCOPED_TRACE(road.id);
    // Alpha stands for a folder outside the roots, beta for one the person picks.
    const Folder f;
    const fs::path outside = f.at("Alpha");
    std::ofstream(outside / "new.png") << "old";
    const auto before = contents(outside);
    Harness h(without_system_panels(std::make_shared<std::vector<std::string>>()));
    h.frame();
    h.add_document("Sketch");

    // Automation's road: the refusal, and no panel to point anywhere.
    json::Value reply = h.call("ui.menu.invoke", json::Object{{"command", road.id}});
    if (road.dialog) {
      ASSERT_EQ(*reply.find("ok"), json::Value(true)) << json::write_compact(reply);
      const std::uint64_t dialog = reply.find("result")->find("dialog")->as_uint();
      reply = h.call("ui.dialog.confirm", json::Object{{"dialog", dialog}});
    }
    EXPECT_EQ(reply, app_fixture::error(refusal(road.id)));
    const Dialog* opened = file_panel_of(h.app);
    if (opened != nullptr) {
      for (const json::Value& r : confirm_outside(h, opened->id, outside.string(), "new.png"))
        EXPECT_EQ(*r.find("ok"), json::Value(false)) << json::write_compact(r);
      h.app.ui_state.dialogs.clear();
    }
    EXPECT_EQ(opened, nullptr) << "a panel opened on automation's behalf";
    EXPECT_EQ(contents(outside), before);

    // The person's road: the panel opens for them.
    const auto people = [&](std::string_view id) {
      return menus::invoke(h.app, h.backend.ctx(), id, json::Object{});
    };
    const CommandResult asked = people(road.id);
    if (road.dialog) {
      ASSERT_TRUE(asked && asked->find("dialog")) << (asked ? "" : asked.error().message);
      (void)dialogs::confirm(h.app, asked->find("dialog")->as_uint());
    }
    const Dialog* panel = file_panel_of(h.app);
    ASSERT_NE(panel, nullptr);
    const std::uint64_t panel_id = panel->id;
    // Automation may neither point it outside nor confirm it.
    for (const json::Value& r : confirm_outside(h, panel_id, outside.string(), "new.png"))
      EXPECT_EQ(r, app_fixture::error(refusal("file.saveAs")));
    EXPECT_EQ(contents(outside), before);
    ASSERT_NE(file_panel_of(h.app), nullptr) << "the person's panel stays open";
    // The person chooses a folder of their own.
    Dialog* mine = const_cast<Dialog*>(file_panel_of(h.app));
    mine->fields.insert_or_assign("folder", f.at("beta"));
    mine->fields.insert_or_assign("name", "mine.png");
    (void)dialogs::confirm(h.app, panel_id);
    EXPECT_EQ(file_panel_of(h.app), nullptr);
    EXPECT_TRUE(fs::exists(f.at("beta/mine.png")))
        << h.app.ui_state.status << " " << json::write_compact(json::Value(mine->fields));
    EXPECT_EQ(contents(outside), before);
  }
}

// A dialog automation opened stays automation's: the person's OK of its Export As dialog opens
// no panel either, and is refused as the request that opened it.
TEST(FilePanelGate, ADialogAutomationOpenedStaysItsWhoeverConfirmsIt) {
  Harness h(without_system_panels(std::make_shared<std::vector<std::string>>()));
  h.frame();
  h.add_document("Sketch");
  const json::Value opened = h.call("ui.menu.invoke", json::Object{{"command", "layer.exportAs"}});
  ASSERT_EQ(*opened.find("ok"), json::Value(true)) << json::write_compact(opened);
  const std::uint64_t dialog = opened.find("result")->find("dialog")->as_uint();
  const CommandResult confirmed = dialogs::confirm(h.app, dialog);
  ASSERT_FALSE(confirmed);
  EXPECT_EQ(confirmed.error().message, refusal("layer.exportAs"));
  // The person sees it as a refused command: in the status line.
  EXPECT_EQ(h.app.ui_state.status, refusal("layer.exportAs"));
  EXPECT_EQ(file_panel_of(h.app), nullptr);
  // A dialog the person opened is theirs: its OK gets the panel.
  const CommandResult mine =
      menus::invoke(h.app, h.backend.ctx(), "layer.exportAs", json::Object{});
  ASSERT_TRUE(mine && mine->find("dialog"));
  (void)dialogs::confirm(h.app, mine->find("dialog")->as_uint());
  EXPECT_NE(file_panel_of(h.app), nullptr);
}

// Home's Open, clicked by automation's input without a system panel: no panel opens for it, so
// nothing outside the roots is read; the person's click gets the panel and opens their choice.
TEST(FilePanelGate, HomeOpenClickedByAutomationReadsNothing) {
  const Folder outside;
  auto imported = std::make_shared<std::vector<std::string>>();
  Harness h(without_system_panels(imported));
  app_fixture::without_chrome(h.app);
  h.frame();
  h.frame();
  // Home's Open button in the sidebar, below the title bar, the logo and New.
  const uik::Vec2 open_button{110.0f, panels::kTitleBarHeight + 32.0f + 32.0f + 102.0f + 54.0f};
  const json::Value clicked =
      h.call("ui.click", json::Object{{"x", open_button.x}, {"y", open_button.y}});
  EXPECT_EQ(clicked, app_fixture::error(refusal("file.open")));
  if (const Dialog* panel = file_panel_of(h.app)) {
    (void)confirm_outside(h, panel->id, outside.at(), "a.png");
    h.app.ui_state.dialogs.clear();
    ADD_FAILURE() << "a panel opened for automation's click";
  }
  EXPECT_TRUE(imported->empty());
  EXPECT_TRUE(h.app.engine.documents.empty());

  // A person's click.
  const auto ui_fn = [&h](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  };
  h.backend.click(open_button, ui_fn);
  const Dialog* panel = file_panel_of(h.app);
  ASSERT_NE(panel, nullptr);
  Dialog* mine = const_cast<Dialog*>(panel);
  mine->fields.insert_or_assign("folder", outside.at());
  mine->fields.insert_or_assign("name", "a.png");
  ASSERT_TRUE(dialogs::confirm(h.app, panel->id));
  EXPECT_EQ(*imported, (std::vector<std::string>{"a.png"}));
}

// Which open dialogs keep automation's synthetic input out: a file panel a person opened, wherever
// it is in the list; neither a panel opened for automation nor any other dialog.
TEST(FilePanelGuard, OnlyAPanelAPersonOpenedKeepsAutomationsInputOut) {
  const auto panel = [](std::string mode, std::optional<std::string> automation) {
    return Dialog{1, json::Object{{"__filePanel", std::move(mode)}}, DialogKind::Command,
                  std::move(automation)};
  };
  const Dialog form{2, json::Object{{"__command", "file.saveAs"}}, DialogKind::Command,
                    std::nullopt};
  struct Case {
    const char* name;
    std::vector<Dialog> dialogs;
    std::optional<std::string> guarded_as;
  };
  const Case cases[] = {
      {"nothing open", {}, std::nullopt},
      {"a person's form", {form}, std::nullopt},
      {"a person's save panel", {panel("save", std::nullopt)}, "file.saveAs"},
      {"a person's open panel", {panel("open", std::nullopt)}, "file.open"},
      {"a person's panel for several files", {panel("openMany", std::nullopt)}, "file.open"},
      {"a person's panel beneath a dialog", {panel("save", std::nullopt), form}, "file.saveAs"},
      {"a panel opened for automation", {panel("save", "")}, std::nullopt},
      {"a panel opened for an automation request", {panel("open", "7"), form}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_panel::guarding_panel(c.dialogs), c.guarded_as) << c.name;
    EXPECT_EQ(std::ranges::count_if(c.dialogs, file_panel::persons), c.guarded_as ? 1 : 0)
        << c.name;
  }
}

// Where the last frame drew `text` the last time (the dialogs are drawn above the window).
std::optional<uik::Vec2> drawn_last(const PanelRig& rig, std::string_view text) {
  std::optional<uik::Vec2> at;
  for (const auto& [t, pos] : widget_fixture::texts(rig.h.backend.last_output()))
    if (t == text) at = pos + uik::Vec2{4.0f, 6.0f};
  return at;
}

json::Value pointer_at(uik::Vec2 p, std::uint64_t count) {
  return json::Object{{"x", p.x}, {"y", p.y}, {"count", count}};
}

// Automation's pointer, clicks, double-clicks, keys and text, sent through the control methods
// while a person's save panel is up, reach nothing: each is answered with the gate's refusal,
// the panel stays in its folder with its name and chooses nothing. The person's own pointer and
// keys then work as before, and save where the person chose.
TEST(FilePanelGuard, AutomationsInputDoesNotReachAPersonsPanel) {
  const Folder f;
  PanelRig rig;
  rig.open(Mode::Save, file_panel::save_filters("Sketch.psd"), f.at("Sketch.psd"));
  ASSERT_NE(rig.panel(), nullptr);
  const auto up = drawn_last(rig, "Up");
  const auto home = drawn_last(rig, "Home");
  const auto folder_row = drawn_last(rig, "\u25B8  beta/");
  const auto file_row = drawn_last(rig, "     c.psd");
  const auto save = drawn_last(rig, "Save");
  const auto cancel = drawn_last(rig, "Cancel");
  ASSERT_TRUE(up && home && folder_row && file_row && save && cancel);
  const json::Value refused = app_fixture::error(rig.h.app.panel_refusal_text("file.saveAs"));
  struct Input {
    const char* name;
    const char* method;
    json::Value params;
  };
  const Input inputs[] = {
      {"a click on Up", "ui.click", pointer_at(*up, 1)},
      {"a click on Home", "ui.click", pointer_at(*home, 1)},
      {"a click on a folder's row", "ui.click", pointer_at(*folder_row, 1)},
      {"a double-click on a folder's row", "ui.click", pointer_at(*folder_row, 2)},
      {"a double-click on a file's row", "ui.click", pointer_at(*file_row, 2)},
      {"the pointer moved onto Save", "ui.move", pointer_at(*save, 0)},
      {"a click on Save", "ui.click", pointer_at(*save, 1)},
      {"a click on Cancel", "ui.click", pointer_at(*cancel, 1)},
      {"Ctrl+A", "ui.key", json::Object{{"key", "a"}, {"ctrl", true}, {"command", true}}},
      {"Backspace", "ui.key", json::Object{{"key", "Backspace"}}},
      {"typed text", "ui.type", json::Object{{"text", f.at("Alpha") + "/taken"}}},
      {"Enter", "ui.key", json::Object{{"key", "Enter"}}},
      {"Escape", "ui.key", json::Object{{"key", "Escape"}}},
  };
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    EXPECT_EQ(rig.h.call(input.method, input.params), refused);
    rig.frames(2);
    ASSERT_NE(rig.panel(), nullptr);
    EXPECT_EQ(rig.field("folder"), f.at());
    EXPECT_EQ(rig.field("name"), "Sketch.psd");
    EXPECT_TRUE(rig.answers.empty());
  }
  // The refusal shows in the status line, as a refused command does.
  EXPECT_EQ(rig.h.app.ui_state.status, rig.h.app.panel_refusal_text("file.saveAs"));
  rig.click("\u25B8  beta/");
  EXPECT_EQ(rig.field("folder"), f.at("beta"));
  rig.click("Up");
  EXPECT_EQ(rig.field("folder"), f.at());
  rig.type_name("mine");
  rig.enter();
  EXPECT_EQ(rig.answers, (std::vector<std::vector<std::string>>{{f.at("mine.psd")}}));
  EXPECT_FALSE(fs::exists(f.at("Alpha/taken.psd")));
  // With the panel gone, automation's input reaches the window again.
  EXPECT_EQ(rig.h.call("ui.key", json::Object{{"key", "Escape"}}), app_fixture::ok(json::Value()));
}

// The same in a person's open panel: automation's click on a file's row or its typed name does
// not become the name the person's Enter opens.
TEST(FilePanelGuard, AutomationChoosesNothingInAPersonsOpenPanel) {
  const Folder f;
  PanelRig rig;
  rig.h.app.panel_folders = {f.at()};
  rig.open(Mode::OpenMany, file_panel::open_filters(), {});
  ASSERT_NE(rig.panel(), nullptr);
  const auto file_row = drawn_last(rig, "     c.psd");
  ASSERT_TRUE(file_row);
  const json::Value refused = app_fixture::error(rig.h.app.panel_refusal_text("file.open"));
  EXPECT_EQ(rig.h.call("ui.click", pointer_at(*file_row, 1)), refused);
  EXPECT_EQ(rig.h.call("ui.type", json::Object{{"text", "a.png"}}), refused);
  rig.frames(2);
  EXPECT_EQ(rig.field("folder"), f.at());
  EXPECT_EQ(rig.field("name"), "");
  // The person's Enter opens nothing then: the panel asks for a file.
  rig.enter();
  EXPECT_TRUE(rig.answers.empty());
  EXPECT_NE(rig.field("__error"), "");
  rig.click("     a.png");
  rig.enter();
  EXPECT_EQ(rig.answers, (std::vector<std::vector<std::string>>{{f.at("a.png")}}));
}

std::vector<std::uint8_t> from_base64(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// Automation's screenshot of the window (the fixture's PNG encoder gives the RGBA bytes as
// they are) and its width.
std::pair<std::vector<std::uint8_t>, std::uint64_t> automation_screenshot(PanelRig& rig) {
  app_fixture::Pending reply = rig.h.send("ui.screenshot", json::Object{{"focus", false}});
  for (int i = 0; i < 200; ++i) {
    rig.h.frame();
    if (auto r = reply.take()) {
      const json::Value* result = r->find("result");
      if (result == nullptr || result->find("base64") == nullptr) {
        ADD_FAILURE() << json::write_compact(*r);
        return {};
      }
      return {from_base64(result->find("base64")->as_string()), result->find("width")->as_uint()};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "no screenshot";
  return {};
}

// Automation's screenshots while a person's panel is up show the whole panel blanked (opaque
// black), with nothing of its folder, its listing, its name or its buttons; the window beside
// it shows as drawn, and once the panel is gone, so does the place where it was.
TEST(FilePanelGuard, AutomationsScreenshotLeavesOutAPersonsPanel) {
  const Folder f;
  PanelRig rig;
  const auto [before, width] = automation_screenshot(rig);
  ASSERT_GT(width, 0u);
  rig.open(Mode::Save, file_panel::save_filters("Sketch.psd"), f.at("Sketch.psd"));
  ASSERT_NE(rig.panel(), nullptr);
  // The panel's corners as its drawn texts give them: Up at the top left, Cancel at the
  // bottom, the listing's rows to the right.
  const auto up = drawn_last(rig, "Up");
  const auto cancel = drawn_last(rig, "Cancel");
  const auto row = drawn_last(rig, "     c.psd");
  const auto name = drawn_last(rig, "Sketch.psd");
  ASSERT_TRUE(up && cancel && row && name);
  const auto [shown, shown_width] = automation_screenshot(rig);
  ASSERT_EQ(shown.size(), before.size());
  ASSERT_EQ(shown_width, width);
  const auto pixel = [w = width](const std::vector<std::uint8_t>& rgba, float x, float y) {
    const std::size_t at = (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4;
    return std::array<std::uint8_t, 4>{rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
  };
  const std::array<std::uint8_t, 4> black{0, 0, 0, 255};
  const float right = std::max(row->x, name->x) + 40.0f;
  std::size_t differing = 0;
  for (float y = up->y - 4.0f; y <= cancel->y + 4.0f; y += 1.0f)
    for (float x = up->x - 4.0f; x <= right; x += 1.0f)
      if (pixel(shown, x, y) != black) ++differing;
  EXPECT_EQ(differing, 0u) << "pixels of the panel shown to automation";
  // The menu bar beside it is as it was.
  for (float x = 2.0f; x < 200.0f; x += 1.0f)
    ASSERT_EQ(pixel(shown, x, 8.0f), pixel(before, x, 8.0f)) << x;
  // Gone, it leaves nothing blanked.
  rig.click("Cancel");
  ASSERT_EQ(rig.panel(), nullptr);
  const auto [after, after_width] = automation_screenshot(rig);
  ASSERT_EQ(after.size(), before.size());
  std::size_t blank = 0;
  for (const auto& p : {*up, *row, *name, *cancel})
    if (pixel(after, p.x, p.y) == black) ++blank;
  EXPECT_LT(blank, 4u);
}

// A system panel that waits for the person, as the platform's do: it answers when the test
// lets it (or when the panels are ended), and counts how often it was asked.
struct WaitingPanel {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::optional<std::string>> answer;
  int asked = 0;
  bool ended = false;
  std::optional<std::string> wait() {
    std::unique_lock lock(mutex);
    ++asked;
    changed.notify_all();
    // A panel nobody answers gives up after a while rather than hold the test forever.
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return answer || ended; });
    if (ended || !answer) return std::nullopt;
    return std::exchange(answer, std::nullopt).value();
  }
  void give(std::optional<std::string> chosen) {
    const std::lock_guard lock(mutex);
    answer = std::move(chosen);
    changed.notify_all();
  }
  int asked_now() {
    const std::lock_guard lock(mutex);
    return asked;
  }
};

// The system's panel waits for the person on a worker: the window goes on drawing and serving
// automation meanwhile, the person's input that would open a second panel is ignored, and the
// choice continues the export where the person chose; a panel left open is ended with the
// program.
TEST(FilePanelWorker, APersonsPanelHoldsNothingUpAndItsChoiceCarriesOn) {
  const Folder f;
  auto panel = std::make_shared<WaitingPanel>();
  Services services = without_system_panels(std::make_shared<std::vector<std::string>>());
  services.panels_block = true;
  services.save_panel = [panel](std::string_view) { return panel->wait(); };
  services.panel_failure = [] { return std::optional<std::string>(); };
  int ended = 0;
  services.end_panels = [panel, &ended] {
    ++ended;
    const std::lock_guard lock(panel->mutex);
    panel->ended = true;
    panel->changed.notify_all();
  };
  {
    Harness h(std::move(services));
    h.frame();
    h.add_document("Sketch");
    const auto people = [&](std::string_view id) {
      return menus::invoke(h.app, h.backend.ctx(), id, json::Object{});
    };
    // The person's Quick Export comes back at once; the panel is open on the worker.
    (void)people("layer.quickExportAsPng");
    for (int i = 0; i < 200 && panel->asked_now() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(panel->asked_now(), 1);
    // Frames and control requests go on; automation gets no panel of its own.
    EXPECT_EQ(*h.call("ui.inspect").find("ok"), json::Value(true));
    EXPECT_EQ(h.call("ui.menu.invoke", json::Object{{"command", "layer.quickExportAsPng"}}),
              app_fixture::error(refusal("layer.quickExportAsPng")));
    // Modal to the person: a second export while it is open asks no second panel.
    (void)people("layer.quickExportAsPng");
    h.frame();
    EXPECT_EQ(panel->asked_now(), 1);
    // The person's choice writes there.
    const std::string chosen = f.at("beta/chosen.png");
    panel->give(chosen);
    for (int i = 0; i < 400 && !fs::exists(chosen); ++i) {
      h.frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(fs::exists(chosen)) << h.app.ui_state.status;
    EXPECT_EQ(contents(f.at("beta")).at(chosen), "new");
    // Another panel, which the person leaves open when the program goes.
    (void)people("layer.quickExportAsPng");
    for (int i = 0; i < 200 && panel->asked_now() == 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(panel->asked_now(), 2);
    EXPECT_EQ(ended, 0);
  }
  EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace file_panel_test
