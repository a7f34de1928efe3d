// Fuzz target for the files that automation reads from outside: preset export files, the actions
// file, script texts, droplets and old presets or preferences files. Byte 0 chooses the reader;
// the rest is the file's text. Each reader either takes the whole file or refuses it with a
// message, and a refusal leaves the session as it was (nothing half-merged). What was taken,
// written again, reads back equal.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "automate/actions_cmds.hpp"
#include "automate/automate_cmds.hpp"
#include "automate/migrate_cmds.hpp"
#include "corvanthel_engine/session.hpp"
#include "edit/edit_menu_cmds.hpp"

namespace {

using namespace corvanthel_engine;
namespace json = corvanthel_base::json;

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// The text as a file in a scratch folder, for the readers that take a path.
std::string as_file(std::string_view text) {
  static const std::string path = "/tmp/corvanthel_automation_fuzz_" + std::to_string(::getpid());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path;
}

void preset_file(std::string_view text) {
  Session s;
  json::Object params{{"action", "import"}, {"data", std::string(text)}};
  auto imported = s.execute("edit.presets.exportImportPresets", json::Value(params));
  if (!imported) {
    check(edit_menu_cmds::custom_shapes(s).empty() && s.tool.presets_revision == 0,
          "a refused import merges nothing");
    return;
  }
  // What merged exports and imports again to the same lists.
  auto exported =
      s.execute("edit.presets.exportImportPresets", json::Object{{"includeBuiltins", true}});
  check(exported.has_value(), "export");
  Session again;
  auto back = again.execute("edit.presets.exportImportPresets",
                            json::Object{{"action", "import"}, {"data", *exported->find("data")}});
  check(back.has_value(), "an export imports");
  check(edit_menu_cmds::custom_shapes(again) == edit_menu_cmds::custom_shapes(s),
        "shapes read back");
}

void actions_file(std::string_view text) {
  auto read = actions_cmds::read_actions_file(text);
  if (!read) return;
  auto back = actions_cmds::read_actions_file(actions_cmds::actions_file_text(*read));
  check(back.has_value() && *back == *read, "the actions file reads back");
}

void script(std::string_view text) {
  Session s;
  json::Object params{{"script", std::string(text)}};
  // Only commands that touch no file and no document run: any other id refuses the whole script
  // before its first step.
  auto steps = automate_cmds::parse_script(text);
  if (!steps) {
    check(!s.execute("file.scripts.browse", json::Value(params)).has_value(),
          "a broken script is refused");
    return;
  }
  for (const auto& step : *steps)
    if (!step.command.starts_with("tools.") && !step.command.starts_with("actions.")) return;
  auto ran = s.execute("file.scripts.browse", json::Value(params));
  if (ran) check(ran->find("steps")->as_uint() == steps->size(), "every step read");
}

void droplet(std::string_view text) {
  Session s;
  // No input exists: a droplet that reads is refused for its inputs, never run.
  json::Object params{{"droplet", as_file(text)}, {"input", json::Array{}}};
  check(!s.execute("file.automate.runDroplet", json::Value(params)).has_value(),
        "no input, no run");
}

void migration(std::string_view text) {
  Session s;
  auto first = s.execute("edit.presets.migratePresets", json::Object{{"path", as_file(text)}});
  if (!first) {
    check(s.preset_library == nullptr && s.prefs_revision == 0,
          "a refused migration changes nothing");
    return;
  }
  auto second = s.execute("edit.presets.migratePresets", json::Object{{"path", as_file(text)}});
  check(second.has_value() && second->find("migrated")->as_uint() == 0,
        "migrating twice adds nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0: preset_file(text); break;
    case 1: actions_file(text); break;
    case 2: script(text); break;
    case 3: droplet(text); break;
    default: migration(text); break;
  }
  return 0;
}
