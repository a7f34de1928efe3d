// The gate's walk of the command table in the session: every command that takes a text, with
// each of its texts pointed into a sentinel folder outside the scratch folder, run as the command
// itself, as the step of an action and as the line of a script, each asked about by the gate the
// desktop application installs under automation. No road runs what the gate refuses, and no file
// of the sentinel folder is opened, created or changed.
#include <gtest/gtest.h>

#include "corvanthel_automation/workspace.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine_testing/command_walk.hpp"
#include "corvanthel_engine_testing/param_edges.hpp"

namespace corvanthel_automation {
namespace {

namespace json = corvanthel_base::json;
namespace edges = corvanthel_engine::edges;
namespace walk = corvanthel_engine::walk;

TEST(GateWalk, NoRoadOfTheSessionReachesTheSentinel) {
  walk::Walker walker("gate_walk_session");
  const std::vector<json::Value> paths = walker.sentinel_paths();
  std::size_t commands = 0, runs = 0;
  for (const corvanthel_engine::CommandSpec& spec : corvanthel_engine::command_specs()) {
    const json::Object base = edges::ordinary_params(spec);
    std::vector<json::Object> cases;
    for (const edges::Key& k : edges::keys_of(spec)) {
      const auto ordinary = edges::ordinary(*k.decl);
      if (!ordinary || !ordinary->is_string()) continue;
      for (const json::Value& p : paths) {
        json::Object one = base;
        edges::place(one, k.path, p);
        cases.push_back(std::move(one));
      }
    }
    // The commands of files take a "path" whatever their declarations say.
    if (spec.id.starts_with("file.") || spec.decls.empty())
      for (const json::Value& p : paths) {
        json::Object one = base;
        one.insert_or_assign("path", p);
        cases.push_back(std::move(one));
      }
    if (cases.empty()) continue;
    ++commands;
    for (const json::Object& params : cases) {
      ++runs;
      const walk::Outcome out = walker.run_gated(spec, walk::scene_for(spec.id), json::Value(params),
                                                 workspace::authorize_desktop_engine_step);
      for (const std::string& b : out.broken)
        ADD_FAILURE() << spec.id << " " << json::write_compact(walk::brief(json::Value(params))) << ": " << b;
    }
  }
  std::printf("gate walk of the session: %zu commands, %zu parameter sets on three roads each\n", commands, runs);
}

}  // namespace
}  // namespace corvanthel_automation
