// The member "presets" of the preferences file: every list of the preset state whole, the
// built-in entries included, and its all-or-nothing reader.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/records/path.hpp"
#include "corvanthel_engine/session.hpp"
#include "edit/edit_menu_cmds.hpp"
#include "presets/kinds.hpp"
#include "presets/lists_form.hpp"

namespace corvanthel_engine::presets {

namespace {

json::Status list_expected(const json::Value& v) {
  if (v.is_array()) return {};
  return std::unexpected(json::invalid_type(v, "a sequence"));
}

// Each item kind's persisted form and its reader, by overloading on the item type.
json::Value item_json(const std::string& id) { return json::Value(id); }
json::Value item_json(const gradients::GradientPreset& p) { return gradients::persisted(p); }
json::Value item_json(const styles::StylePreset& p) { return styles::persisted(p); }
// The objects are filled member by member, in key order: a braced list of members would copy
// every value it holds, the shapes' paths once more at each level.
json::Value item_json(const shapes::ShapePreset& p) {
  json::Object o;
  o.insert_or_assign("name", json::Value(p.name));
  o.insert_or_assign("path", records::to_json(p.path));
  return o;
}
json::Value item_json(const tools::ToolPreset& p) {
  json::Object o;
  o.insert_or_assign("name", json::Value(p.name));
  o.insert_or_assign("options", p.options);
  o.insert_or_assign("tool", json::Value(p.tool));
  return o;
}

json::Status read_item(const json::Value& v, std::string& out) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "a string"));
  out = v.as_string();
  return {};
}
json::Status read_item(const json::Value& v, gradients::GradientPreset& out) {
  // One unnamed group holding the one preset. Each level is a `json::Value` of its own: a braced
  // list holding one `Array` inside an `Array` is a copy for some compilers, not a list of one.
  json::Array items;
  items.push_back(v);
  json::Array group;
  group.push_back(json::Value(""));
  group.push_back(json::Value(std::move(items)));
  json::Array groups_json;
  groups_json.push_back(json::Value(std::move(group)));
  CORVANTHEL_TRY_ASSIGN(auto groups, gradients::read_gradient_groups(groups_json));
  out = std::move(groups.front().items.front());
  return {};
}
json::Status read_item(const json::Value& v, styles::StylePreset& out) {
  return styles::from_json(v, json::Source::Tree, out);
}
json::Status read_item(const json::Value& v, shapes::ShapePreset& out) {
  json::RecordReader r(v, json::Source::Tree, "struct ShapePreset", 2);
  r.required("name", out.name);
  r.required("path", out.path, [](const json::Value& e, json::Source src, auto& p) {
    return records::from_json(e, src, p);
  });
  return r.finish();
}
json::Status read_item(const json::Value& v, tools::ToolPreset& out) {
  json::RecordReader r(v, json::Source::Tree, "struct ToolPreset", 3);
  r.required("name", out.name);
  r.required("tool", out.tool);
  r.optional("options", out.options, [](const json::Value& e, json::Source, json::Value& o) {
    o = e;
    return json::Status{};
  });
  return r.finish();
}

template <typename T>
json::Status read_item(const json::Value& v, Group<T>& out);
template <typename T>
json::Value item_json(const Group<T>& g);

template <typename T>
json::Status read_items(const json::Value& v, json::Source, std::vector<T>& out) {
  CORVANTHEL_TRY(list_expected(v));
  std::vector<T> items;
  items.reserve(v.as_array().size());
  for (const json::Value& e : v.as_array()) {
    T item{};
    CORVANTHEL_TRY(read_item(e, item));
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return {};
}

template <typename T>
json::Status read_item(const json::Value& v, Group<T>& out) {
  json::RecordReader r(v, json::Source::Tree, "struct Group", 2);
  r.required("name", out.name);
  r.required("items", out.items,
             [](const json::Value& e, json::Source s, std::vector<T>& items) -> json::Status {
               return read_items(e, s, items);
             });
  return r.finish();
}

template <typename T>
json::Value list_json(const std::vector<T>& items) {
  json::Array a;
  a.reserve(items.size());
  for (const T& item : items) a.push_back(item_json(item));
  return a;
}
template <typename T>
json::Value item_json(const Group<T>& g) {
  json::Object o;
  o.insert_or_assign("items", list_json(g.items));
  o.insert_or_assign("name", json::Value(g.name));
  return o;
}

// What a "presets" member holds: each list only when its member was present and not null.
struct Persisted {
  std::optional<std::vector<Group<gradients::GradientPreset>>> gradients;
  std::optional<gradients::GradientPreset> gradient;
  std::optional<std::vector<Group<styles::StylePreset>>> styles;
  std::optional<std::vector<Group<shapes::ShapePreset>>> shapes;
  std::optional<std::vector<Group<std::string>>> pattern_groups;
  std::optional<std::vector<tools::ToolPreset>> tool_presets;
  std::optional<std::vector<edit_menu_cmds::CustomShape>> custom_shapes;
  std::optional<json::Object> layer_defaults;
};

template <typename T>
auto optional_list() {
  return
      [](const json::Value& e, json::Source s, std::optional<std::vector<T>>& out) -> json::Status {
        if (e.is_null()) return json::Status{};
        std::vector<T> items;
        CORVANTHEL_TRY(read_items(e, s, items));
        out = std::move(items);
        return json::Status{};
      };
}

json::Status read_persisted(const json::Value& v, Persisted& out) {
  if (!v.is_object() && !v.is_array())
    return std::unexpected(json::invalid_type(v, "struct Persisted"));
  // The array form may stop early: the members it does not reach count as absent.
  constexpr std::size_t kMembers = 8;
  json::Value padded;
  if (v.is_array() && v.as_array().size() < kMembers) {
    json::Array a = v.as_array();
    a.resize(kMembers);
    padded = std::move(a);
  }
  json::RecordReader r(padded.is_null() ? v : padded, json::Source::Tree, "struct Persisted",
                       kMembers);
  r.optional("gradients", out.gradients, optional_list<Group<gradients::GradientPreset>>());
  r.optional("gradient", out.gradient,
             [](const json::Value& e, json::Source,
                std::optional<gradients::GradientPreset>& g) -> json::Status {
               if (e.is_null()) return json::Status{};
               gradients::GradientPreset p;
               CORVANTHEL_TRY(read_item(e, p));
               g = std::move(p);
               return json::Status{};
             });
  r.optional("styles", out.styles, optional_list<Group<styles::StylePreset>>());
  r.optional("shapes", out.shapes, optional_list<Group<shapes::ShapePreset>>());
  r.optional("pattern_groups", out.pattern_groups, optional_list<Group<std::string>>());
  r.optional("tool_presets", out.tool_presets, optional_list<tools::ToolPreset>());
  r.optional("custom_shapes", out.custom_shapes,
             [](const json::Value& e, json::Source,
                std::optional<std::vector<edit_menu_cmds::CustomShape>>& c) -> json::Status {
               if (e.is_null()) return json::Status{};
               auto read = edit_menu_cmds::read_custom_shapes(e);
               if (!read)
                 return json::Status(std::unexpected(json::Error{to_string(read.error())}));
               c = std::move(*read);
               return json::Status{};
             });
  r.optional(
      "layer_defaults", out.layer_defaults,
      [](const json::Value& e, json::Source, std::optional<json::Object>& d) -> json::Status {
        if (e.is_null()) return json::Status{};
        if (!e.is_object()) return json::Status(std::unexpected(json::invalid_type(e, "a map")));
        d = e.as_object();
        return json::Status{};
      });
  return r.finish();
}

// Every member of the persisted form but "custom_shapes", which the session holds.
json::Object lists_json(const PresetState& state) {
  json::Object defaults;
  for (const auto& [kind, value] : state.layer_defaults) defaults.insert_or_assign(kind, value);
  json::Object o;
  o.insert_or_assign("gradient", item_json(state.gradient));
  o.insert_or_assign("gradients", list_json(state.gradients));
  o.insert_or_assign("layer_defaults", std::move(defaults));
  o.insert_or_assign("pattern_groups", list_json(state.pattern_groups));
  o.insert_or_assign("shapes", list_json(state.shapes));
  o.insert_or_assign("styles", list_json(state.styles));
  o.insert_or_assign("tool_presets", list_json(state.tool_presets));
  return o;
}

}  // namespace

std::shared_ptr<const json::Object> lists_form(const PresetState& state) {
  // Every session that has not changed a preset list reads the one shared built-in state, which
  // never changes: its form is made once per process and shared, as writing the built-in
  // shapes' paths and styles' effects anew was most of the cost of each start's preferences,
  // and copying them most of what was left. A session's own copy, changed or not, is written
  // from what it holds.
  const PresetState& shared = shared_initial();
  if (&state == &shared) {
    static const std::shared_ptr<const json::Object> shared_lists =
        std::make_shared<const json::Object>(lists_json(shared));
    return shared_lists;
  }
  return std::make_shared<const json::Object>(lists_json(state));
}

json::Value PresetState::to_json(json::Value custom_shapes) const {
  json::Object o = *lists_form(*this);
  o.insert_or_assign("custom_shapes", std::move(custom_shapes));
  return o;
}

}  // namespace corvanthel_engine::presets

namespace corvanthel_engine {

json::Status Session::load_presets_json(json::Value value) {
  presets::Persisted read;
  CORVANTHEL_TRY(presets::read_persisted(value, read));
  presets::PresetState& state = *preset_state;
  if (read.gradients) state.gradients = std::move(*read.gradients);
  if (read.gradient) state.gradient = std::move(*read.gradient);
  if (read.styles) state.styles = std::move(*read.styles);
  if (read.shapes) state.shapes = std::move(*read.shapes);
  if (read.pattern_groups) state.pattern_groups = std::move(*read.pattern_groups);
  if (read.tool_presets) state.tool_presets = std::move(*read.tool_presets);
  if (read.layer_defaults) {
    state.layer_defaults.clear();
    for (auto& [kind, v] : *read.layer_defaults) state.layer_defaults.emplace(kind, std::move(v));
  }
  if (read.custom_shapes) edit_menu_cmds::set_custom_shapes(*this, std::move(*read.custom_shapes));
  ++state.revision;
  return {};
}

}  // namespace corvanthel_engine
