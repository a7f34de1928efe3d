// Walks the command table at random through the automation gate: the command, the action that
// holds it as its step and the script that names it, each asked about by the gate the desktop
// application installs under automation. The values come from the commands' declarations
// (walk_input.hpp), with texts that name files pointed into a sentinel folder outside the scratch
// folder; no road may run what the gate refuses, and no file of the sentinel folder may be opened,
// created or changed (the file system's own notices and the files' times and bytes tell).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "corvanthel_automation/workspace.hpp"
#include "corvanthel_engine_testing/command_walk.hpp"
#include "corvanthel_engine_testing/walk_findings.hpp"
#include "corvanthel_engine_testing/walk_input.hpp"

namespace {

using namespace corvanthel_engine;
namespace json = corvanthel_base::json;

walk::Walker& walker() {
  static walk::Walker w("gate_walk_fuzz", false);
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  corvanthel_engine::walk::settle_findings_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto in = walk::read_input(data, size, edges::Reach{false});
  if (!in) return 0;
  // CORVANTHEL_WALK_SHOW=1 names the run an input stands for instead of running it.
  if (std::getenv("CORVANTHEL_WALK_SHOW")) {
    std::printf("%.*s (%s) on %s: %s\n", int(in->spec->id.size()), in->spec->id.data(), in->what.c_str(),
                in->scene.name().c_str(), corvanthel_base::json::write_compact(walk::brief(in->params)).c_str());
    return 0;
  }
  // Byte 8 points the texts at the sentinel folder: each text member, or the one the byte picks,
  // takes one of its paths.
  const std::vector<json::Value> paths = walker().sentinel_paths();
  if (size > 8 && in->params.is_object()) {
    std::size_t i = 0;
    for (auto& [key, value] : in->params.as_object()) {
      if (value.is_string() && ((data[8] & 0x80) || (data[8] & 0x7f) % 8 == i % 8))
        value = paths[(data[8] + i) % paths.size()];
      ++i;
    }
    if (data[8] & 0x40) in->params.as_object().insert_or_assign("path", paths[data[8] % paths.size()]);
  }
  walk::Outcome out = walker().run_gated(*in->spec, in->scene, in->params,
                                         corvanthel_automation::workspace::authorize_desktop_engine_step);
  if (!out.broken.empty())
    walk::keep_finding(data, size, in->spec->id, in->what, in->scene.name(), out.broken);
  return 0;
}
