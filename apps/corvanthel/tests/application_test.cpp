#include "corvanthel/application.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "corvanthel_engine/session.hpp"
#include "corvanthel_uikit/context.hpp"

namespace corvanthel {
namespace {

namespace fs = std::filesystem;
namespace json = corvanthel_base::json;
using corvanthel_automation::control_server::ControlRequest;

// Sends requests the way the control server does and runs frames until each is answered.
struct Driver {
  Application& app;
  corvanthel_uikit::Context ctx;
  corvanthel_base::Sender<ControlRequest> server;

  explicit Driver(Application& application) : app(application) {
    auto [tx, rx] = corvanthel_base::channel<ControlRequest>();
    app.set_control(std::move(rx));
    server = std::move(tx);
  }
  json::Value call(std::string_view method, json::Value params) {
    auto [tx, rx] = corvanthel_base::channel<json::Value>();
    (void)server.send(ControlRequest{std::string(method), std::move(params), tx});
    for (int frame = 0; frame < 8; ++frame) {
      (void)app.frame(ctx, corvanthel_uikit::RawInput{});
      if (auto reply = rx.try_recv()) return std::move(*reply);
    }
    ADD_FAILURE() << "no reply to " << method;
    return json::Value();
  }
};

// An application with read and write roots side by side and a folder outside both.
struct Fixture {
  fs::path dir;
  std::unique_ptr<Application> app;
  std::optional<Driver> driver;
  Fixture() {
    dir = fs::temp_directory_path() / ("corvanthel-app-" + std::to_string(getpid()));
    fs::remove_all(dir);
    for (const char* d : {"in", "out", "outside"}) fs::create_directories(dir / d);
    auto ws = corvanthel_automation::AuthorizedWorkspace::create((dir / "in").string(),
                                                                 (dir / "out").string());
    EXPECT_TRUE(ws);
    app = std::make_unique<Application>(std::move(*ws), recovery::members(std::nullopt));
    driver.emplace(*app);
  }
  ~Fixture() { fs::remove_all(dir); }
  json::Value run(std::string_view method, json::Value params) {
    return driver->call(method, std::move(params));
  }
  json::Value exec(std::string command, json::Value params = json::Object{}) {
    return run("engine.execute",
               json::Object{{"command", std::move(command)}, {"params", std::move(params)}});
  }
};

std::string error_of(const json::Value& reply) {
  const json::Value* e = reply.find("error");
  return e && e->is_string() ? e->as_string() : std::string("(no error)");
}

TEST(Application, AutomationStaysInsideItsRoots) {
  Fixture f;
  ASSERT_EQ(f.exec("file.new", json::Object{{"width", 4}, {"height", 4}}).find("ok")->as_bool(),
            true);
  fs::create_symlink(f.dir / "outside", f.dir / "out/link");
  fs::create_symlink(f.dir / "outside/secret.png", f.dir / "in/secret.png");
  std::ofstream(f.dir / "outside/secret.png") << "not for clients";

  const std::string ambient =
      "automation command `{}` uses ambient filesystem paths and is disabled; use "
      "capability-scoped document methods";
  auto refused = [&](std::string id) {
    std::string text = ambient;
    return text.replace(text.find("{}"), 2, id);
  };
  struct Case {
    std::string method;
    json::Value params;
    std::string error;  // its beginning
  };
  const Case cases[] = {
      {"engine.execute",
       json::Object{{"command", "prefs.set"},
                    {"params", json::Object{{"path", "plugIns.folder"},
                                            {"value", (f.dir / "outside").string()}}}},
       refused("prefs.set")},
      {"engine.execute",
       json::Object{
           {"command", "prefs.set"},
           {"params", json::Object{{"values", json::Object{{"scratchDisks.primary", "/"}}}}}},
       refused("prefs.set")},
      {"engine.execute", json::Object{{"command", "image.mode.grayscale"}},
       refused("image.mode.grayscale")},
      {"app.save", json::Object{{"path", "../outside/x.png"}},
       "automation path rejected: parent traversal is not allowed: `../outside/x.png`"},
      {"app.save", json::Object{{"path", (f.dir / "outside/x.png").string()}},
       "automation path rejected: absolute paths"},
      {"app.save", json::Object{{"path", "link/x.png"}},
       "I/O: automation write `link/x.png` failed (PermissionDenied)"},
      {"app.open", json::Object{{"path", "secret.png"}},
       "I/O: automation read `secret.png` failed (PermissionDenied)"},
      {"app.open", json::Object{{"path", "x.png"}},
       "I/O: automation read `x.png` failed (NotFound)"},
      {"app.open", json::Object{}, "missing `path`"},
      {"engine.execute", json::Object{}, "missing `command`"},
      {"ui.Unknown", json::Object{}, "unknown method `ui.Unknown`"},
  };
  for (const auto& c : cases) {
    const json::Value reply = f.run(c.method, c.params);
    EXPECT_FALSE(reply.find("ok")->as_bool()) << c.method;
    EXPECT_TRUE(error_of(reply).starts_with(c.error)) << error_of(reply);
  }
  // Nothing left the roots, and the document is unchanged in mode.
  EXPECT_FALSE(fs::exists(f.dir / "outside/x.png"));
  EXPECT_EQ(f.app->session().active_doc()->doc->mode, corvanthel_color::ColorMode::Rgb);

  // What the roots allow goes through: a PNG written below the write root, read back through the
  // read root once it is there.
  const json::Value saved = f.run("app.save", json::Object{{"path", "picture.png"}});
  ASSERT_TRUE(saved.find("ok")->as_bool()) << error_of(saved);
  fs::copy_file(f.dir / "out/picture.png", f.dir / "in/picture.png");
  const json::Value opened = f.run("app.open", json::Object{{"path", "picture.png"}});
  ASSERT_TRUE(opened.find("ok")->as_bool()) << error_of(opened);
  EXPECT_EQ(f.app->session().documents.size(), 2u);
}

TEST(Application, WithoutAutomationThereAreNoRoots) {
  Application app(std::nullopt, recovery::members(std::nullopt));
  Driver driver(app);
  EXPECT_EQ(error_of(driver.call("app.open", json::Object{{"path", "a.png"}})),
            "automation read authority is not configured");
  // And the engine runs commands without the automation gate.
  EXPECT_TRUE(
      driver.call("engine.execute", json::Object{{"command", "file.new"}}).find("ok")->as_bool());
  EXPECT_TRUE(driver.call("engine.execute", json::Object{{"command", "image.mode.grayscale"}})
                  .find("ok")
                  ->as_bool());
}

// The inode, modification time and bytes of every file below `root`, by path: a file written
// again with the same bytes is a new inode or a new time.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0) << entry.path();
    std::ostringstream bytes;
    if (entry.is_regular_file()) bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
    out[entry.path().string()] = fmt::format("{} {}.{:09} {}", st.st_ino, st.st_mtim.tv_sec,
                                             st.st_mtim.tv_nsec, bytes.str());
  }
  return out;
}

// The keys a command's parameter grammar names.
std::set<std::string> grammar_keys(const std::string& grammar) {
  static const std::regex key(R"re("([A-Za-z_][A-Za-z0-9_]*)"\s*[:?|])re");
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(grammar.begin(), grammar.end(), key);
       it != std::sregex_iterator(); ++it)
    out.insert((*it)[1].str());
  return out;
}

// Every id of the command table and of the menu table that names a file or a folder is refused
// with the gate's text on every road a client has to it (the engine method, the menu method and
// a command dialog confirmed), and nothing outside the roots is read, opened or written. An id
// names a file when its parameter grammar has a member that takes one; the interface's own ids
// have no grammar, and those of the File menu open, save or export files.
TEST(Application, NoRoadReachesFilesOutsideTheRoots) {
  Fixture f;
  ASSERT_TRUE(f.exec("file.new", json::Object{{"width", 8}, {"height", 8}}).find("ok")->as_bool());
  const json::Value seeded = f.run("app.save", json::Object{{"path", "seed.png"}});
  ASSERT_TRUE(seeded.find("ok")->as_bool()) << error_of(seeded);
  fs::copy_file(f.dir / "out/seed.png", f.dir / "outside/secret.png");
  const std::string outside = (f.dir / "outside").string();
  const std::string secret = outside + "/secret.png";
  const auto before = files_below(f.dir / "outside");

  // What each member that takes a file or a folder is given.
  const std::map<std::string, json::Value> file_members = {
      {"path", secret},   {"paths", json::Array{secret}}, {"file", secret},
      {"mapPath", secret}, {"script", secret},            {"dir", outside},
      {"input", outside},  {"output", outside},           {"profile", outside + "/p.icc"}};
  // Ids whose member of that name holds no file: vector paths and path names, flame and blur
  // geometry, preference keys (their ambient sections are refused by their own cases above), a
  // lens-profile kind, and where a fill or an edge refinement puts its result.
  const std::set<std::string> not_files = {
      "shape.create",        "shape.edit",         "path.set",
      "path.pen",            "layer.vectorMask.add", "layer.vectorMask.edit",
      "shape.presets.new",   "edit.defineCustomShape", "filter.render.flame",
      "filter.blurGallery.pathBlur", "prefs.get", "prefs.set",
      "prefs.reset",         "filter.lensCorrection", "edit.contentAwareFill",
      "select.refineEdge"};

  std::map<std::string, json::Object> named;  // id → parameters with files outside the roots
  const json::Value commands = f.run("engine.commands", json::Object{});
  ASSERT_TRUE(commands.find("ok")->as_bool()) << error_of(commands);
  std::set<std::string> engine_ids;
  for (const json::Value& c : commands.find("result")->as_array()) {
    const std::string id = c.find("id")->as_string();
    engine_ids.insert(id);
    if (not_files.contains(id)) continue;
    json::Object params;
    for (const std::string& key : grammar_keys(c.find("params")->as_string()))
      if (auto it = file_members.find(key); it != file_members.end())
        params.insert_or_assign(key, it->second);
    if (!params.empty()) named[id] = std::move(params);
  }
  const json::Value menu = f.run("ui.menu.list", json::Object{});
  ASSERT_TRUE(menu.find("ok")->as_bool()) << error_of(menu);
  for (const json::Value& item : menu.find("result")->as_array()) {
    const std::string id = item.find("id")->as_string();
    if (!engine_ids.contains(id) && id.starts_with("file."))
      named[id] = json::Object{{"path", secret}};
  }
  // The menu's own save and export ids are there, and the table's imports and exports.
  for (const char* id : {"file.open", "file.save", "file.saveAs", "file.export.exportAs",
                         "file.export.quickExportAsPng", "file.saveACopy", "file.placeEmbedded",
                         "layer.smartObjects.replaceContents", "plugin.reload", "layer.exportAs",
                         "image.adjustments.colorLookup", "edit.assignProfile"})
    EXPECT_TRUE(named.contains(id)) << id;

  const std::string ambient =
      "automation command `{}` uses ambient filesystem paths and is disabled; use "
      "capability-scoped document methods";
  for (const auto& [id, params] : named) {
    std::string refusal = ambient;
    refusal.replace(refusal.find("{}"), 2, id);
    for (const char* method : {"engine.execute", "ui.menu.invoke"}) {
      const json::Value reply =
          f.run(method, json::Object{{"command", id}, {"params", json::Value(params)}});
      EXPECT_EQ(error_of(reply), refusal) << method << " " << id;
    }
    const json::Value opened =
        f.run("ui.dialog.open", json::Object{{"kind", "command"}, {"command", id}});
    ASSERT_TRUE(opened.find("ok")->as_bool()) << id << ": " << error_of(opened);
    const json::Value dialog = *opened.find("result")->find("dialog");
    for (const auto& [key, value] : params)
      (void)f.run("ui.dialog.set",
                  json::Object{{"dialog", dialog}, {"field", key}, {"value", value}});
    EXPECT_EQ(error_of(f.run("ui.dialog.confirm", json::Object{{"dialog", dialog}})), refusal)
        << "ui.dialog.confirm " << id;
    (void)f.run("ui.dialog.cancel", json::Object{{"dialog", dialog}});
  }
  EXPECT_EQ(files_below(f.dir / "outside"), before);
  for (const auto& doc : f.app->session().documents)
    EXPECT_FALSE(doc.path && doc.path->starts_with(outside)) << *doc.path;
  EXPECT_EQ(f.app->session().documents.size(), 1u);
}

// Runs frames with the person's input: Ctrl+S pressed and released.
void press_save(Application& app, corvanthel_uikit::Context& ctx) {
  const corvanthel_uikit::Modifiers ctrl{.ctrl = true, .command = true};
  corvanthel_uikit::RawInput input;
  input.modifiers = ctrl;
  input.events = {corvanthel_uikit::event::KeyEvent{corvanthel_uikit::Key::S, true, false, ctrl},
                  corvanthel_uikit::event::KeyEvent{corvanthel_uikit::Key::S, false, false, ctrl}};
  (void)app.frame(ctx, std::move(input));
  for (int frame = 0; frame < 3; ++frame) (void)app.frame(ctx, corvanthel_uikit::RawInput{});
}

// A document that automation saved below the write root, or opened below the read root, records
// that file: the person's Save writes it there, whatever the working folder, and automation's
// Save without a path writes it again.
TEST(Application, SaveInPlaceWritesTheFileAutomationNamed) {
  Fixture f;
  fs::create_directories(f.dir / "cwd");
  const fs::path was = fs::current_path();
  fs::current_path(f.dir / "cwd");
  ASSERT_TRUE(f.exec("file.new", json::Object{{"width", 4}, {"height", 4}}).find("ok")->as_bool());
  const json::Value saved = f.run("app.save", json::Object{{"path", "work.png"}});
  ASSERT_TRUE(saved.find("ok")->as_bool()) << error_of(saved);
  const auto first = files_below(f.dir / "out");
  ASSERT_TRUE(f.exec("image.adjustments.invert").find("ok")->as_bool());

  press_save(*f.app, f.driver->ctx);
  const auto* doc = f.app->session().active_doc();
  EXPECT_EQ(doc->saved_revision, doc->revision);
  EXPECT_NE(files_below(f.dir / "out"), first);
  EXPECT_TRUE(fs::is_empty(f.dir / "cwd"));

  // Opened from the read root, the document's file is there.
  fs::copy_file(f.dir / "out/work.png", f.dir / "in/read.png");
  ASSERT_TRUE(f.run("app.open", json::Object{{"path", "read.png"}}).find("ok")->as_bool());
  EXPECT_EQ(f.app->session().active_doc()->path, (f.dir / "in/read.png").string());
  // Automation's own Save without a path writes its layered file again below the write root.
  ASSERT_TRUE(f.run("app.save", json::Object{{"path", "layers.psd"}}).find("ok")->as_bool());
  const auto layered = files_below(f.dir / "out");
  const json::Value again = f.run("app.save", json::Object{});
  EXPECT_TRUE(again.find("ok")->as_bool()) << error_of(again);
  EXPECT_NE(files_below(f.dir / "out"), layered);
  EXPECT_TRUE(fs::is_empty(f.dir / "cwd"));
  fs::current_path(was);
}

// Requests reach the interface's bridge in the order they were sent, and "app.quit" is its
// business: the application reports the quit only once the bridge answered it.
TEST(Application, TheBridgeAnswersInOrderAndQuits) {
  Application app(std::nullopt, recovery::members(std::nullopt));
  Driver driver(app);
  std::vector<corvanthel_base::Receiver<json::Value>> replies;
  for (const char* name : {"first", "second"}) {
    auto [tx, rx] = corvanthel_base::channel<json::Value>();
    (void)driver.server.send(ControlRequest{
        "engine.execute",
        json::Object{{"command", "file.new"}, {"params", json::Object{{"name", name}}}}, tx});
    replies.push_back(std::move(rx));
  }
  (void)app.frame(driver.ctx, corvanthel_uikit::RawInput{});
  for (auto& rx : replies) {
    auto reply = rx.try_recv();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->find("ok")->as_bool()) << error_of(*reply);
  }
  ASSERT_EQ(app.session().documents.size(), 2u);
  EXPECT_EQ(app.session().documents[0].doc->name, "first");
  EXPECT_EQ(app.session().documents[1].doc->name, "second");

  EXPECT_FALSE(app.quit_requested());
  EXPECT_EQ(driver.call("app.quit", json::Object{}),
            json::Value(json::Object{{"ok", true}, {"result", nullptr}}));
  EXPECT_TRUE(app.quit_requested());
}

}  // namespace
}  // namespace corvanthel
