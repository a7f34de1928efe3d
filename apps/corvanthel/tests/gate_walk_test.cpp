// The automation gate's walk of the command table in the application: every id of the menu's
// table and every command of the engine's that names a file, with its texts and the keys that
// name files pointed into a sentinel folder outside the workspace's roots, sent on each road a
// client has to a command (the engine method, the menu method and the Search palette's input). No road may open,
// create or change a file of the sentinel folder (the file system's notices and the files' times
// and bytes tell), and no document may come to name one as its file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "corvanthel/application.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine_testing/command_walk.hpp"
#include "corvanthel_engine_testing/param_edges.hpp"
#include "corvanthel_uikit/context.hpp"

namespace corvanthel {
namespace {

namespace fs = std::filesystem;
namespace json = corvanthel_base::json;
namespace edges = corvanthel_engine::edges;
namespace walk = corvanthel_engine::walk;
using corvanthel_automation::control_server::ControlRequest;

// An application under automation, its roots in the walk's scratch folder, driven as the control
// server drives it.
struct Driven {
  explicit Driven(const fs::path& scratch) {
    for (const char* d : {"in", "out"}) fs::create_directories(scratch / d);
    auto ws = corvanthel_automation::AuthorizedWorkspace::create((scratch / "in").string(),
                                                                 (scratch / "out").string());
    EXPECT_TRUE(ws);
    app = std::make_unique<Application>(std::move(*ws), recovery::members(std::nullopt));
    auto [tx, rx] = corvanthel_base::channel<ControlRequest>();
    app->set_control(std::move(rx));
    server = std::move(tx);
  }
  json::Value call(std::string_view method, json::Value params) {
    auto [tx, rx] = corvanthel_base::channel<json::Value>();
    (void)server.send(ControlRequest{std::string(method), std::move(params), tx});
    for (int frame = 0; frame < 8; ++frame) {
      (void)app->frame(ctx, corvanthel_uikit::RawInput{});
      if (auto reply = rx.try_recv()) return std::move(*reply);
    }
    return json::Value();
  }
  std::unique_ptr<Application> app;
  corvanthel_uikit::Context ctx;
  corvanthel_base::Sender<ControlRequest> server;
};

// The keys of a command that name a file or a folder.
bool file_key(std::string_view key) {
  for (std::string_view k : {"path", "paths", "file", "folder", "dir", "input", "output", "destination", "droplet",
                             "mapPath", "profile", "script", "source"})
    if (key == k) return true;
  return false;
}

// The parameters an id is sent with: its ordinary ones with every text and a "path" pointed at
// each sentinel path in turn, and each of its keys that names a file alone at each of them. None
// for a command of the engine's table that takes no file (the session's walk holds those).
std::vector<json::Value> gate_cases(const corvanthel_engine::CommandSpec* spec, const std::vector<json::Value>& paths) {
  std::vector<json::Value> out;
  std::vector<edges::Key> files;
  if (spec)
    for (const edges::Key& k : edges::keys_of(*spec))
      if (file_key(k.path.back())) files.push_back(k);
  if (spec && files.empty() && !spec->id.starts_with("file.")) return out;
  const json::Object base = spec ? edges::ordinary_params(*spec) : json::Object{};
  for (const json::Value& p : paths) {
    json::Object all = base;
    for (auto& [key, value] : all)
      if (value.is_string()) value = p;
    all.insert_or_assign("path", p);
    out.emplace_back(std::move(all));
    for (const edges::Key& k : files) {
      json::Object one = base;
      edges::place(one, k.path, p);
      out.emplace_back(std::move(one));
    }
  }
  return out;
}

TEST(GateWalk, NoRoadReachesTheSentinel) {
  walk::Walker walker("gate_walk_test");
  Driven d(walker.scratch());
  ASSERT_TRUE(d.call("engine.execute", json::Object{{"command", "file.new"},
                                                    {"params", json::Object{{"width", 16}, {"height", 16}}}})
                  .find("ok")
                  ->as_bool());
  std::vector<std::pair<std::string, const corvanthel_engine::CommandSpec*>> ids;
  std::set<std::string> seen;
  for (const auto& spec : corvanthel_engine::command_specs())
    if (seen.insert(std::string(spec.id)).second) ids.emplace_back(spec.id, &spec);
  const json::Value menu = d.call("ui.menu.list", json::Object{});
  ASSERT_TRUE(menu.find("ok")->as_bool());
  for (const json::Value& item : menu.find("result")->as_array())
    if (seen.insert(item.find("id")->as_string()).second) ids.emplace_back(item.find("id")->as_string(), nullptr);
  const std::vector<json::Value> paths = walker.sentinel_paths();
  std::size_t runs = 0;
  for (const auto& [id, spec] : ids) {
    // The commands that close, quit or print take the application down or away from the walk.
    if (id == "file.exit" || id.starts_with("file.close") || id == "file.revert") continue;
    const std::vector<json::Value> cases = gate_cases(spec, paths);
    for (const json::Value& params : cases) {
      for (const char* method : {"engine.execute", "ui.menu.invoke"}) {
        (void)d.call(method, json::Object{{"command", id}, {"params", params}});
        ++runs;
      }
      const std::vector<std::string> changes = walker.outside_changes();
      for (const std::string& c : changes)
        ADD_FAILURE() << id << " " << json::write_compact(walk::brief(params)) << ": " << c;
      if (!changes.empty()) break;
    }
    if (cases.empty()) continue;
    // The Search palette: its field takes the command's label and Return runs the first entry.
    if (spec && !spec->label.empty()) {
      (void)d.call("ui.key", json::Object{{"key", "K"}, {"command", true}});
      (void)d.call("ui.type", json::Object{{"text", std::string(spec->label)}});
      (void)d.call("ui.key", json::Object{{"key", "Return"}});
      (void)d.call("ui.key", json::Object{{"key", "Escape"}});
      ++runs;
      for (const std::string& c : walker.outside_changes()) ADD_FAILURE() << id << " through the palette: " << c;
    }
    bool named = false;
    for (const auto& doc : d.app->session().documents) named = named || (doc.path && doc.path->starts_with(walker.sentinel().string()));
    if (named) {
      ADD_FAILURE() << id << ": a document names a file of the sentinel folder";
      break;
    }
  }
  std::printf("gate walk of the application: %zu ids, %zu runs\n", ids.size(), runs);
}

}  // namespace
}  // namespace corvanthel
