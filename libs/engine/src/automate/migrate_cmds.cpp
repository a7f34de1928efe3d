// Preset migration: five sections read from a presets or preferences file, each group or tool
// preset appended unless the library already has one of that name.
#include "automate/migrate_cmds.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "file/file_cmds.hpp"
#include "presets/kinds.hpp"

namespace corvanthel_engine::migrate_cmds {

namespace {

// The file is read and parsed in full before the session is touched, so a bad path or bad JSON
// changes nothing. After that each section stands alone: a check takes it or drops it whole,
// append_new merges it, and a missing or dropped section just leaves its count at zero. Gradients,
// styles and pattern groups go into the session's preset state in place, while shapes and tool
// presets go into a copy of the library that replaces the old one at the end. The counts then
// decide which revision counters move.
constexpr std::string_view kId = "edit.presets.migratePresets";

// The presets or preferences file to read.
constexpr params::Decl kPath = params::named("path").bare_key();
constexpr params::Decl kParams[] = {kPath};

// What each entry of a group's list must be: objects for shapes, strings for pattern groups.
enum class Items { Objects, Names };

// The section as a list of groups, or none when it does not read as one.
std::optional<std::vector<PresetGroup>> read_groups(const json::Value& section, Items items) {
  if (!section.is_array()) return std::nullopt;
  std::vector<PresetGroup> out;
  // One malformed group drops the whole section: two good groups and a third without "items" give
  // none, not two.
  for (const json::Value& g : section.as_array()) {
    const json::Value* name = g.find("name");
    const json::Value* list = g.find("items");
    if (!g.is_object() || !name || !name->is_string() || !list || !list->is_array())
      return std::nullopt;
    switch (items) {
      case Items::Names:
        for (const json::Value& n : list->as_array())
          if (!n.is_string()) return std::nullopt;
        break;
      case Items::Objects:
        for (const json::Value& n : list->as_array())
          if (!n.is_object()) return std::nullopt;
        break;
    }
    out.push_back(PresetGroup{name->as_string(), *list});
  }
  return out;
}

// Appends what is new by name; the count of appended entries.
template <typename T, typename Name>
std::uint64_t append_new(std::vector<T>& library, std::vector<T> incoming, Name&& name_of) {
  std::uint64_t added = 0;
  for (T& entry : incoming) {
    const std::string& name = name_of(entry);
    // The search covers the library as it grows, so a name repeated within `incoming` is taken
    // once: a library holding A, given A, B and B, gains one B and the result is 1. `name` refers
    // into `entry`, so it may be read only before the move below.
    if (std::any_of(library.begin(), library.end(), [&](const T& x) { return name_of(x) == name; }))
      continue;
    library.push_back(std::move(entry));
    ++added;
  }
  return added;
}

}  // namespace

const PresetLibrary& library_of(const Session& session) {
  // Static, so that the reference returned for a session without a library outlives the call.
  static const PresetLibrary kNone;
  return session.preset_library ? *session.preset_library : kNone;
}

Result<json::Value> migrate_presets(Session& session, const json::Value& params, const RunCtx&) {
  const std::optional<std::string_view> given = params::read_text(params, kPath);
  if (!given)
    return std::unexpected(EngineError::invalid_params(
        std::string(kId), "need `path` to a presets or preferences file"));
  const std::string path(*given);
  auto bytes = file_cmds::read_file(path);
  if (!bytes) {
    // The reader's message already begins with the path.
    std::string reason = to_string(bytes.error());
    // The path is cut from the reason so that it is not named twice: "a.json: not found" ends up
    // as "read `a.json`: not found".
    if (const std::string prefix = path + ": "; reason.starts_with(prefix))
      reason.erase(0, prefix.size());
    return std::unexpected(EngineError::failed(fmt::format("read `{}`: {}", path, reason)));
  }
  auto root =
      json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!root)
    return std::unexpected(EngineError::failed(
        fmt::format("`{}` is not JSON: {}", path, json::to_string(root.error()))));
  // Sections under a "presets" member are used when there is one; otherwise the root itself must
  // hold them.
  const json::Value* presets = root->find("presets");
  const json::Value& source = presets ? *presets : *root;
  auto section = [&](std::string_view key) -> const json::Value* { return source.find(key); };

  // Gradients, styles and pattern groups go into the preset state through their kinds' readers;
  // shapes and tool presets wait in the library as they are written until they have records.
  presets::PresetState& state = *session.preset_state;
  // A copy, because the session's library is shared as const: other holders of the old pointer
  // keep unchanged lists, and `next` is simply dropped when nothing is added to it.
  PresetLibrary next = library_of(session);
  const auto group_name = [](const auto& g) -> const std::string& { return g.name; };
  // In the order gradients, styles, shapes, pattern groups, tool presets. The tests below rely on
  // it: 0, 1 and 3 count entries of the preset state, 2 and 4 those of the library.
  std::uint64_t counts[5] = {};
  if (const json::Value* v = section("gradients"))
    if (auto read = presets::gradients::read_gradient_groups(*v))
      counts[0] = append_new(state.gradients, std::move(*read), group_name);
  if (const json::Value* v = section("styles"))
    if (auto read = presets::styles::read_style_groups(*v))
      counts[1] = append_new(state.styles, std::move(*read), group_name);
  if (const json::Value* v = section("shapes"))
    if (auto read = read_groups(*v, Items::Objects))
      counts[2] = append_new(next.shapes, std::move(*read), group_name);
  if (const json::Value* v = section("pattern_groups"))
    if (auto read = read_groups(*v, Items::Names)) {
      std::vector<presets::Group<std::string>> groups;
      for (PresetGroup& g : *read) {
        presets::Group<std::string> ids{std::move(g.name), {}};
        for (const json::Value& id : g.items.as_array()) ids.items.push_back(id.as_string());
        groups.push_back(std::move(ids));
      }
      counts[3] = append_new(state.pattern_groups, std::move(groups), group_name);
    }
  if (const json::Value* v = section("tool_presets"); v && v->is_array()) {
    // The name lookup given to append_new dereferences what it finds, so it may run only once
    // every entry has proved to be an object with a string name.
    const bool named =
        std::all_of(v->as_array().begin(), v->as_array().end(), [](const json::Value& t) {
          const json::Value* name = t.find("name");
          return t.is_object() && name && name->is_string();
        });
    if (named)
      counts[4] = append_new(
          next.tool_presets, v->as_array(),
          [](const json::Value& t) -> const std::string& { return t.find("name")->as_string(); });
  }
  const std::uint64_t total = counts[0] + counts[1] + counts[2] + counts[3] + counts[4];
  // A revision goes up by one per migration, however many entries came in, and stays put when its
  // store gained none.
  if (counts[0] + counts[1] + counts[3] != 0) state.revision += 1;
  if (counts[2] + counts[4] != 0) {
    next.revision += 1;
    session.preset_library = std::make_shared<const PresetLibrary>(std::move(next));
  }
  if (total != 0) session.prefs_revision += 1;
  return json::Object{{"migrated", total},
                      {"added", json::Object{{"gradients", counts[0]},
                                             {"styles", counts[1]},
                                             {"shapes", counts[2]},
                                             {"patternGroups", counts[3]},
                                             {"toolPresets", counts[4]}}}};
}

params::Form form() {
  return {kParams,
          "→ {migrated, added:{gradients,styles,shapes,patternGroups,toolPresets}}: merge a "
          "presets/preferences file into the library (appends groups by name)"};
}

}  // namespace corvanthel_engine::migrate_cmds
