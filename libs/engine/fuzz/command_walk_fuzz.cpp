// Walks the command table at random with the values the commands' declarations give
// (walk_input.hpp reads the input: the command, the document and up to two keys with one of their
// values each), and keeps every input whose run breaks one of the walk's invariants
// (command_walk.hpp, walk_findings.hpp): the process survives, a failure changes nothing, a
// success records the one step its record says and undoes byte for byte, the time and memory stay
// within what the document and result allow, a cancelled job stops and nothing is written outside
// the scratch folder. Lists of a million points are among the values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "corvanthel_engine_testing/command_walk.hpp"
#include "corvanthel_engine_testing/walk_findings.hpp"
#include "corvanthel_engine_testing/walk_input.hpp"

namespace {

using namespace corvanthel_engine;

walk::Walker& walker() {
  static walk::Walker w("command_walk_fuzz", false);
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  corvanthel_engine::walk::settle_findings_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = walk::read_input(data, size, edges::Reach{true});
  if (!in) return 0;
  // CORVANTHEL_WALK_SHOW=1 names the run an input stands for instead of running it.
  if (std::getenv("CORVANTHEL_WALK_SHOW")) {
    std::printf("%.*s (%s) on %s: %s\n", int(in->spec->id.size()), in->spec->id.data(), in->what.c_str(),
                in->scene.name().c_str(), corvanthel_base::json::write_compact(walk::brief(in->params)).c_str());
    return 0;
  }
  walk::Outcome out = walker().run(*in->spec, in->scene, in->params, walk::Options{{}, in->cancel});
  for (std::string& f : walker().outside_changes()) out.broken.push_back(std::move(f));
  if (!out.broken.empty())
    walk::keep_finding(data, size, in->spec->id, in->what, in->scene.name(), out.broken);
  return 0;
}
