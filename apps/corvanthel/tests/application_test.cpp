#include "corvanthel/application.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "corvanthel_engine/session.hpp"

namespace corvanthel {
namespace {

namespace fs = std::filesystem;
namespace json = corvanthel_base::json;

// An application with read and write roots side by side and a folder outside both.
struct Fixture {
  fs::path dir;
  std::unique_ptr<Application> app;
  Fixture() {
    dir = fs::temp_directory_path() / ("corvanthel-app-" + std::to_string(getpid()));
    fs::remove_all(dir);
    for (const char* d : {"in", "out", "outside"}) fs::create_directories(dir / d);
    auto ws = corvanthel_automation::AuthorizedWorkspace::create((dir / "in").string(),
                                                                 (dir / "out").string());
    EXPECT_TRUE(ws);
    app = std::make_unique<Application>(std::move(*ws), recovery::members(std::nullopt));
  }
  ~Fixture() { fs::remove_all(dir); }
  json::Value run(std::string_view method, json::Value params) {
    return app->handle(method, params);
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
  EXPECT_EQ(error_of(app.handle("app.open", json::Object{{"path", "a.png"}})),
            "automation read authority is not configured");
  // And the engine runs commands without the automation gate.
  EXPECT_TRUE(
      app.handle("engine.execute", json::Object{{"command", "file.new"}}).find("ok")->as_bool());
  EXPECT_TRUE(app.handle("engine.execute", json::Object{{"command", "image.mode.grayscale"}})
                  .find("ok")
                  ->as_bool());
}

}  // namespace
}  // namespace corvanthel
