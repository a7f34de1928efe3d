// The custom shape commands: listing the shape groups with the session's custom shapes, placing
// a shape as a shape layer, importing .csh files as groups, new presets from a path, the group
// editing (which renames and deletes the session's custom shapes too) and the reset.
#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "corvanthel_base/try.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/presets/shapes.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_io/csh.hpp"
#include "edit/edit_menu_cmds.hpp"
#include "file/file_cmds.hpp"
#include "presets/frame.hpp"
#include "presets/kinds.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine::presets::shapes {

namespace {

constexpr std::span<const std::string_view> kNoShapeMenu{};
constexpr std::string_view kShapeList = "shape.presets.list";
constexpr std::string_view kPlace = "shape.presets.place";
constexpr std::string_view kImportCshId = "shape.presets.importCsh";
constexpr std::string_view kNewShapeId = "shape.presets.new";
constexpr std::string_view kShapeEdit = "shape.presets.edit";
constexpr std::string_view kShapeReset = "shape.presets.reset";
// Group name under which all_groups lists the session's custom shapes, and the one name
// names_custom_shape lets through. Both must use the same text, or a shape found in the listing
// could not be edited under the group shown there.
constexpr std::string_view kCustomGroup = "Custom Shapes";

using ShapeGroups = std::vector<Group<ShapePreset>>;

// The stored list itself, so whatever a command does through it lands in the session. The custom
// shapes are not in it; all_groups adds them to a copy.
ShapeGroups& shape_groups(Session& s) { return s.preset_state->shapes; }

// A text that counts only when it is not blank: trimmed.
std::optional<std::string> optional_text(const json::Value& params, const params::Decl& d) {
  // A value of another type counts as absent rather than as an error. "  Star " gives "Star"; "
  // " and 5 both give nullopt.
  const json::Value* v = params::value_of(params, d);
  if (!v || !v->is_string()) return std::nullopt;
  const std::string_view t = corvanthel_base::trim_unicode_whitespace(v->as_string());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The text under d's key trimmed, else "missing `key`".
Result<std::string> required_text(const json::Value& params, const params::Decl& d,
                                  std::string_view command) {
  // Builds on optional_text, so a blank text or a number under the key is reported as missing too.
  if (auto t = optional_text(params, d)) return std::move(*t);
  return std::unexpected(bad(command, fmt::format("missing `{}`", d.key)));
}

// Anything but a number reads as 0. In a shape rect a null x therefore means the left edge, while
// a null width fails the size check in `place`.
double rect_number(const json::Value& v) { return v.is_number() ? commands::number_of(v) : 0.0; }

// Goes through all_groups, so the custom shapes come as the last group when there are any. Each
// shape is given by name and number of subpaths; the geometry stays out of the answer.
Result<json::Value> list(Session& s, const json::Value&, const RunCtx&) {
  json::Array groups;
  for (const auto& g : all_groups(s)) {
    json::Array items;
    for (const ShapePreset& p : g.items)
      items.push_back(
          json::Object{{"name", p.name}, {"subpaths", std::uint64_t(p.path.subpaths.size())}});
    groups.push_back(json::Object{{"name", g.name}, {"shapes", std::move(items)}});
  }
  return json::Object{{"groups", std::move(groups)}};
}

// Draws nothing itself: it finds the shape, fits it into the target box and hands the resulting
// path to the "shape.create" command, whose answer it returns with the preset's name added.
Result<json::Value> place(Session& s, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const std::string preset, required_text(params, decls::kPreset, kPlace));
  const std::optional<std::string> group = optional_text(params, decls::kGroup);
  // Held by value to the end of the command, because `shape` below is a reference into it and its
  // name is still read after "shape.create" has run.
  const ShapeGroups all = all_groups(s);
  const auto at = find(all, preset, group ? std::optional<std::string_view>(*group) : std::nullopt);
  if (!at)
    return std::unexpected(
        bad(kPlace, fmt::format("no shape \"{}\" (see shape.presets.list)", preset)));
  const ShapePreset& shape = all[at->group].items[at->item];
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const json::Value* keep = params::value_of(params, decls::kKeepAspect);
  // Only an explicit false stretches the shape to the rect; an absent flag or one of another type
  // keeps the proportions.
  const bool keep_aspect = keep && keep->is_bool() ? keep->as_bool() : true;
  std::array<double, 4> rect{};
  if (const json::Value* r = params::value_of(params, decls::kShapeRect);
      r && r->is_array() && r->as_array().size() == 4) {
    const json::Array& a = r->as_array();
    double x = rect_number(a[0]), y = rect_number(a[1]), w = rect_number(a[2]),
           h = rect_number(a[3]);
    // A rect dragged leftwards or upwards is turned round: x = 100 with w = -40 becomes x = 60
    // with w = 40. The origin has to move before the sign flips, or it would move the wrong way.
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    // Written as negated comparisons so that a NaN side is refused as well: NaN >= 1 is false,
    // while a test for w < 1 would let it pass.
    if (!(w >= 1) || !(h >= 1)) return std::unexpected(bad(kPlace, "the shape rect is empty"));
    rect = {x, y, w, h};
  } else {
    // Reached without a rect, and also for one that is not an array of four. The box is a centred
    // square with half the shorter side of the document: 800 by 600 gives a side of 300 at (250,
    // 150).
    const double cw = d->doc->size.width, ch = d->doc->size.height;
    const double side = std::min(cw, ch) / 2;
    rect = {(cw - side) / 2, (ch - side) / 2, side, side};
  }
  json::Object create{{"kind", "path"},
                      {"name", optional_text(params, decls::kShapeName).value_or(shape.name)},
                      {"path", vector_cmds::path_json(fit(shape.path, rect, keep_aspect))}};
  // Passed on unread under their own keys and only when given, so "shape.create" is what decides
  // about a missing or odd value.
  for (const params::Decl* d :
       {&decls::kShapeFill, &decls::kShapeStroke, &decls::kShapeAddTo, &decls::kShapeOp})
    if (const json::Value* v = params::value_of(params, *d))
      create.insert_or_assign(std::string(d->key), *v);
  CORVANTHEL_TRY_ASSIGN(json::Value made, call(s, "shape.create", json::Value(std::move(create))));
  if (made.is_object()) made.as_object().insert_or_assign("preset", shape.name);
  return made;
}

// The group an imported file makes: the file name without its last extension, "Shapes" for a
// path that ends in no name.
std::string csh_group_name(std::string_view path) {
  // Only the last extension goes: "a/My.Shapes.csh" gives "My.Shapes". A path such as "a/" has an
  // empty file name and falls back to "Shapes".
  const std::filesystem::path p{std::string(path)};
  const std::string name = p.filename().string();
  if (name.empty() || name == "..") return "Shapes";
  return p.filename().stem().string();
}

// Whatever can fail, from the missing path to an unreadable file, comes before the stored groups
// are touched, so a failed import leaves the list as it was.
Result<json::Value> import_(Session& s, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const std::string path,
                        required_text(params, decls::kCshPath, kImportCshId));
  CORVANTHEL_TRY_ASSIGN(const std::vector<std::uint8_t> bytes, file_cmds::read_file(path));
  auto read = corvanthel_io::vector_map::read_csh(bytes);
  if (!read) return std::unexpected(bad(kImportCshId, to_string(read.error())));
  const std::string name = optional_text(params, decls::kCshGroup).value_or(csh_group_name(path));
  // Each shape is fitted into the 100 by 100 box with its proportions kept: a path 200 wide and
  // 100 high becomes 100 by 50, centred between y = 25 and y = 75.
  Group<ShapePreset> group{name, {}};
  for (auto& [shape_name, shape_path] : *read)
    group.items.push_back({std::move(shape_name), fit(shape_path, {0, 0, 100, 100}, true)});
  const json::Value* replace = params::value_of(params, decls::kCshReplace);
  auto& groups = shape_groups(s);
  // Replacing is the default; only an explicit false keeps the earlier groups. Every group of that
  // name goes, so importing the same file again does not pile up copies. The new group goes to the
  // end of the list, not to the old one's place.
  if (!(replace && replace->is_bool() && !replace->as_bool()))
    std::erase_if(groups, [&](const Group<ShapePreset>& g) { return g.name == name; });
  // Counted here because the move on the next line takes the items away.
  const std::size_t count = group.items.size();
  groups.push_back(std::move(group));
  changed(s);
  return json::Object{{"count", std::uint64_t(count)}, {"group", name}};
}

// The path "path" gives: shape path text, a path object, or a path of the active document.
Result<corvanthel_vector::Path> new_shape_path(const Session& s, const json::Value& params) {
  // Stays empty when "path" is absent or neither a string nor an object; current_path is then
  // asked without a name.
  std::optional<std::string> name;
  if (const json::Value* v = params::value_of(params, decls::kNewShapePath)) {
    if (v->is_string()) {
      const std::string_view t = corvanthel_base::trim_unicode_whitespace(v->as_string());
      // The first character decides, and case counts: M, O and "!" mark a path text, which must
      // then parse in full. Any other string, blank ones included, is handed to current_path as a
      // name.
      if (!t.empty() && (t.front() == 'M' || t.front() == 'O' || t.front() == '!')) {
        auto read = parse(v->as_string());
        if (!read) return std::unexpected(bad(kNewShapeId, read.error()));
        return std::move(*read);
      }
      name = v->as_string();
    } else if (v->is_object()) {
      auto read = vector_cmds::parse_path(*v);
      if (!read) return std::unexpected(bad(kNewShapeId, to_string(read.error())));
      return std::move(*read);
    }
  }
  // A document is needed only from here on; a path text or path object has returned by now.
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(bad(kNewShapeId, "no document (pass `path`)"));
  auto found = edit_menu_cmds::current_path(*d->doc, d->active_layer(), name);
  if (!found || found->subpaths.empty())
    return std::unexpected(bad(kNewShapeId, "select a path or shape layer first"));
  return std::move(*found);
}

Result<json::Value> new_preset(Session& s, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const corvanthel_vector::Path path, new_shape_path(s, params));
  // True for a path with no subpaths at all as well, so both kinds of empty path are refused
  // before a preset is stored.
  if (std::all_of(path.subpaths.begin(), path.subpaths.end(),
                  [](const corvanthel_vector::Subpath& sp) { return sp.knots.empty(); }))
    return std::unexpected(bad(kNewShapeId, "the path is empty"));
  auto& groups = shape_groups(s);
  const std::string base = optional_text(params, decls::kNewShapeName).value_or("Shape");
  std::string name = base;
  // Searches every stored group, not just the target one, so the new name is unique across them:
  // with "Shape" and "Shape 2" taken, the result is "Shape 3". The session's custom shapes are not
  // part of this search.
  for (std::uint64_t n = 2; find(groups, name, std::nullopt); ++n)
    name = fmt::format("{} {}", base, n);
  const std::optional<std::string> group = optional_text(params, decls::kGroup);
  const std::size_t at =
      group_index(groups, group ? std::optional<std::string_view>(*group) : std::nullopt);
  groups[at].items.push_back({name, fit(path, {0, 0, 100, 100}, true)});
  changed(s);
  // The group's name is read back from the list, as the request may not have named one.
  return json::Object{{"group", groups[at].name}, {"name", std::move(name)}};
}

// Whether `name` means one of the session's custom shapes: no other group is named, no preset
// bears the name, and a custom shape does.
bool names_custom_shape(const Session& s, const json::Value& params, std::string_view name) {
  if (const auto group = optional_text(params, decls::kEditGroup); group && *group != kCustomGroup)
    return false;
  // Stored presets come first: if one bears the name, the edit goes to the stored groups even when
  // a custom shape is called the same.
  if (find(s.preset_state->shapes, name, std::nullopt)) return false;
  const auto& custom = edit_menu_cmds::custom_shapes(s);
  return std::any_of(custom.begin(), custom.end(),
                     [&](const edit_menu_cmds::CustomShape& c) { return c.name == name; });
}

// The custom shapes live outside the preset groups, where edit_groups cannot reach them. Renaming
// and deleting one is therefore handled here first, and every other action falls through to
// edit_groups.
Result<json::Value> edit(Session& s, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const std::string action,
                        required_text(params, decls::kEditAction, kShapeEdit));
  if (action == "rename") {
    CORVANTHEL_TRY_ASSIGN(const std::string preset,
                          required_text(params, decls::kEditPreset, kShapeEdit));
    if (names_custom_shape(s, params, preset)) {
      CORVANTHEL_TRY_ASSIGN(const std::string name,
                            required_text(params, decls::kEditName, kShapeEdit));
      // A copy of the list, changed and then set as a whole through set_custom_shapes. The rename
      // stops at the first shape of that name, whereas the delete below removes all that bear it.
      auto custom = edit_menu_cmds::custom_shapes(s);
      for (auto& c : custom)
        if (c.name == preset) {
          c.name = name;
          break;
        }
      edit_menu_cmds::set_custom_shapes(s, std::move(custom));
      changed(s);
      return json::Object{{"name", name}};
    }
  }
  // Looked up without required_text on purpose of the fall-through: a delete that names no preset
  // goes on to edit_groups instead of failing here.
  if (const json::Value* given = params::value_of(params, decls::kEditPreset);
      action == "delete" && given && given->is_string() &&
      names_custom_shape(s, params, given->as_string())) {
    CORVANTHEL_TRY_ASSIGN(const std::string preset,
                          required_text(params, decls::kEditPreset, kShapeEdit));
    auto custom = edit_menu_cmds::custom_shapes(s);
    std::erase_if(custom, [&](const edit_menu_cmds::CustomShape& c) { return c.name == preset; });
    edit_menu_cmds::set_custom_shapes(s, std::move(custom));
    changed(s);
    return json::Object{{"deleted", std::uint64_t(1)}};
  }
  auto done = edit_groups(shape_groups(s), kShapeEdit, action, params);
  // A refused edit does not count as a change.
  if (done) changed(s);
  return done;
}

Result<json::Value> reset(Session& s, const json::Value& params, const RunCtx&) {
  auto& groups = shape_groups(s);
  const json::Value* append = params::value_of(params, decls::kAppendFlag);
  // Here the default is the other way round from the import's flag: the built-in groups are
  // appended only on an explicit true. The custom shapes are untouched, as reset_groups is given
  // the stored groups alone.
  reset_groups(groups, builtin(), append && append->is_bool() && append->as_bool());
  changed(s);
  return json::Object{{"groups", std::uint64_t(groups.size())}};
}

}  // namespace

std::vector<Group<ShapePreset>> all_groups(const Session& session) {
  // A copy, so changes to the result do not reach the session. The custom group goes last, which
  // keeps the stored groups at the same indices as in the preset state.
  std::vector<Group<ShapePreset>> out = session.preset_state->shapes;
  const auto& custom = edit_menu_cmds::custom_shapes(session);
  if (!custom.empty()) {
    Group<ShapePreset> g{std::string(kCustomGroup), {}};
    for (const auto& c : custom) g.items.push_back({c.name, c.path});
    out.push_back(std::move(g));
  }
  return out;
}

std::vector<CommandSpec> specs() {
  using brush_cmds::always;
  using color_cmds::has_doc;
  using namespace decls;
  // Only placing asks for an open document up front. A new preset may bring its own path, so
  // new_shape_path checks for a document when it turns out to need one.
  return {
      {kShapeList, "Shape Presets", kNoShapeMenu, "{} → {groups:[{name,shapes:[{name,subpaths}]}]}",
       always, list, std::nullopt, false},
      {kPlace, "Place Custom Shape", kNoShapeMenu, kDeclared, has_doc, place, std::nullopt, true,
       kPlaceShape, kPlaceShapeNote},
      {kImportCshId, "Import Shapes…", kNoShapeMenu, kDeclared, always, import_, std::nullopt,
       false, kImportCsh},
      {kNewShapeId, "New Shape Preset", kNoShapeMenu, kDeclared, always, new_preset, std::nullopt,
       true, kNewShape},
      {kShapeEdit, "Edit Shape Presets", kNoShapeMenu, kDeclared, always, edit, std::nullopt, true,
       kEditGroups},
      {kShapeReset, "Restore Default Shapes", kNoShapeMenu, kDeclared, always, reset, std::nullopt,
       true, kAppend},
  };
}

}  // namespace corvanthel_engine::presets::shapes
