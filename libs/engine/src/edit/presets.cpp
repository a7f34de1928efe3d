// Define Custom Shape, the Preset Manager and Export/Import Presets over the session's brush
// presets, custom shapes and patterns.
#include "edit/presets.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/records/path.hpp"
#include "corvanthel_paint/presets.hpp"
#include "edit/edit_params.hpp"
#include "paint/pattern_cmds.hpp"

namespace corvanthel_engine::edit_menu_cmds {

namespace {

using corvanthel_doc::vector::Path;

// Edits three lists held as one read-only snapshot per session. A command that changes shapes,
// patterns or existing presets copies the lists from presets_of, works on the copy and publishes
// it whole through set_presets, so a refusal on the way leaves the session as it was. Defining a
// brush is the exception: it only picks a name and hands over to another command through the
// session. Import first reads its file into a separate record and merges by name, while the
// manager finds an entry by position or name and then applies one action to it. Changes to brushes
// made here also raise a revision counter in the session's tool state.
constexpr std::string_view kDefineShape = "edit.defineCustomShape";
constexpr std::string_view kDefineFromSelection = "brush.defineFromSelection";
constexpr std::string_view kManager = "edit.presets.presetManager";
constexpr std::string_view kExchange = "edit.presets.exportImportPresets";
constexpr std::string_view kFormat = "corvanthel-presets";

// A JSON text trimmed of Unicode white space; none when it is absent, no text or blank.
std::optional<std::string> trimmed_name(const json::Value& params, const params::Decl& d) {
  const auto v = params::read_text(params, d);
  if (!v) return std::nullopt;
  const std::string_view t = corvanthel_base::trim_unicode_whitespace(*v);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Only an unsigned integer counts as an index. A text or a number of another kind reads as absent,
// so the caller goes on to its fallback or its "missing" refusal instead of converting the value.
std::optional<std::size_t> index_param(const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  if (v && v->kind() == json::Kind::UInt) return static_cast<std::size_t>(v->as_uint());
  return std::nullopt;
}

// Puts `item` in place of the first entry of the same name, or appends it.
template <typename T>
void merge_by_name(std::vector<T>& list, T item) {
  // Names must match exactly. A replaced entry keeps its position: merging a new B into A, B, C
  // gives A, B, C with the new B in the middle, while D would go to the end.
  auto it = std::find_if(list.begin(), list.end(), [&](const T& x) { return x.name == item.name; });
  if (it != list.end()) {
    *it = std::move(item);
  } else {
    list.push_back(std::move(item));
  }
}

// The names keep the order of the list, duplicates included, so a position in the result is also
// the entry's position in the list. The Preset Manager relies on this when it turns a name into an
// index.
template <typename T>
std::vector<std::string> names_of(const std::vector<T>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const T& x : list) out.push_back(x.name);
  return out;
}

json::Value names_json(const std::vector<std::string>& names) {
  json::Array a;
  for (const auto& n : names) a.emplace_back(n);
  return a;
}

// The preset export file as read, before anything merges.
struct PresetFile {
  std::string format;
  std::uint32_t version = 0;
  std::vector<BrushPreset> brushes;
  std::vector<CustomShape> shapes;
};

json::Status read_preset_file(const json::Value& v, PresetFile& out) {
  PresetFile f;
  json::RecordReader r(v, json::Source::Tree, "struct PresetFile", 4);
  r.defaulted("format", f.format);
  r.defaulted("version", f.version);
  // The brush reader has an error type of its own, so its message is carried over into a
  // json::Error. The list is assigned only after the whole value has been read.
  r.defaulted(
      "brushes", f.brushes,
      [](const json::Value& e, json::Source, std::vector<BrushPreset>& list) -> json::Status {
        auto read = corvanthel_paint::brush::read_presets(e);
        if (!read) return std::unexpected(json::Error{read.error().message});
        list = std::move(*read);
        return {};
      });
  r.defaulted(
      "customShapes", f.shapes,
      [](const json::Value& e, json::Source, std::vector<CustomShape>& list) -> json::Status {
        auto read = read_custom_shapes(e);
        if (!read) return std::unexpected(json::Error{to_string(read.error())});
        list = std::move(*read);
        return {};
      });
  // The results of the reads above are not looked at one by one; a failure surfaces here, before
  // `out` is assigned, so the caller's record changes only on success.
  CORVANTHEL_TRY(r.finish());
  out = std::move(f);
  return {};
}

// The kinds named by "kinds": both when absent or not an array.
std::pair<bool, bool> chosen_kinds(const json::Value& params) {
  const json::Value* kinds = params::value_of(params, decls::kKinds);
  if (!kinds || !kinds->is_array()) return {true, true};
  // The first flag stands for brushes and the second for custom shapes, the order in which
  // export_import unpacks them. An array starts from neither, so an empty one, or one holding only
  // other words, selects nothing.
  std::pair<bool, bool> out{false, false};
  for (const json::Value& k : kinds->as_array()) {
    if (!k.is_string()) continue;
    if (k.as_string() == "brushes") out.first = true;
    if (k.as_string() == "customShapes") out.second = true;
  }
  return out;
}

json::Status read_custom_shape(const json::Value& v, CustomShape& out) {
  // Filled locally and moved out at the end, so a shape with a bad name or path never leaves `out`
  // half written.
  CustomShape s;
  json::RecordReader r(v, json::Source::Tree, "struct CustomShape", 2);
  r.required("name", s.name);
  r.required("path", s.path, [](const json::Value& e, json::Source src, Path& p) {
    return records::from_json(e, src, p);
  });
  CORVANTHEL_TRY(r.finish());
  out = std::move(s);
  return {};
}

}  // namespace

// The reference points into the session's current snapshot or into the shared start lists. A later
// set_presets can destroy that snapshot, so code that edits takes a copy first and code that reads
// must not keep the reference across a change.
const Presets& presets_of(const Session& session) {
  // Until a command sets the lists, the brush presets are the built-in library and the pattern
  // library holds the patterns the program draws (built once per process, shared by sessions).
  static const Presets kStart{corvanthel_paint::presets::builtin(), {}, pattern_cmds::builtin()};
  return session.edit_presets ? *session.edit_presets : kStart;
}

// Makes a new snapshot instead of changing the old one, so a holder of the earlier pointer still
// sees the earlier lists. It does not raise the brush revision; a command that changes brushes
// does that itself.
void set_presets(Session& session, Presets presets) {
  session.edit_presets = std::make_shared<const Presets>(std::move(presets));
}

bool has_brush_group(const Session& session, std::string_view group) {
  return corvanthel_paint::brush::group_position(presets_of(session).brushes, group).has_value();
}

// This view and the accessors below borrow from presets_of and are valid no longer than its
// reference.
std::span<const corvanthel_paint::brush::BrushPreset> brush_presets(const Session& session) {
  return presets_of(session).brushes;
}

std::span<const corvanthel_doc::Pattern> library_patterns(const Session& session) {
  return presets_of(session).patterns;
}

const std::vector<CustomShape>& custom_shapes(const Session& session) {
  return presets_of(session).shapes;
}

void set_custom_shapes(Session& session, std::vector<CustomShape> shapes) {
  // The copy carries the brushes and patterns along. In a session that has set nothing yet, this
  // is also the point where the start lists become the session's own.
  Presets p = presets_of(session);
  p.shapes = std::move(shapes);
  set_presets(session, std::move(p));
}

Result<std::vector<CustomShape>> read_custom_shapes(const json::Value& value) {
  if (!value.is_array())
    return std::unexpected(
        EngineError::failed(json::to_string(json::invalid_type(value, "a sequence"))));
  std::vector<CustomShape> out;
  out.reserve(value.as_array().size());
  // One bad element refuses the whole array, so no partial list is returned; an empty array gives
  // an empty list.
  for (const json::Value& e : value.as_array()) {
    CustomShape s;
    if (auto read = read_custom_shape(e, s); !read)
      return std::unexpected(EngineError::failed(json::to_string(read.error())));
    out.push_back(std::move(s));
  }
  return out;
}

json::Value to_json(const CustomShape& shape) {
  // The keys are the ones read_custom_shape requires, so an exported shape can be read back.
  return json::Object{{"name", shape.name}, {"path", records::to_json(shape.path)}};
}

// ---- Define Custom Shape ----

std::optional<Path> current_path(const Document& doc, std::optional<LayerId> active,
                                 const std::optional<std::string>& name) {
  // A path without subpaths counts as no path throughout this search.
  auto usable = [](const Path& p) { return !p.subpaths.empty(); };
  // "work" is reserved for the work path and is settled here, so a saved path of that name can't
  // be reached by name.
  if (name && *name == "work") {
    if (doc.work_path && usable(*doc.work_path)) return *doc.work_path;
    return std::nullopt;
  }
  // A given name is binding: the first saved path that bears it decides, and an unknown or empty
  // one gives none instead of falling through to the search below.
  if (name) {
    for (const auto& saved : doc.paths)
      if (saved.name == *name)
        return usable(saved.path) ? std::optional<Path>(saved.path) : std::nullopt;
    return std::nullopt;
  }
  // Without a name the order is the work path, the active layer's shape, its vector mask, then the
  // last saved path. A shape layer with an empty path still gets its vector mask tried.
  if (doc.work_path && usable(*doc.work_path)) return *doc.work_path;
  if (active)
    if (const Layer* layer = doc.layer(*active)) {
      if (const auto* shape = std::get_if<corvanthel_doc::vector::ShapeLayer>(&layer->content.kind);
          shape && usable(shape->path))
        return shape->path;
      if (layer->vector_mask && usable(layer->vector_mask->path)) return layer->vector_mask->path;
    }
  // Only the last saved path is considered; when it is empty, earlier ones are not searched.
  if (!doc.paths.empty() && usable(doc.paths.back().path)) return doc.paths.back().path;
  return std::nullopt;
}

std::optional<std::string> can_define_shape(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  // Runs the same search as the command does without a path name, so the two agree in that case. A
  // call that names a path can still be refused.
  if (!current_path(*d->doc, d->active_layer(), std::nullopt))
    return "select a path or shape layer first";
  return std::nullopt;
}

Result<json::Value> define_custom_shape(Session& session, const json::Value& params,
                                        const RunCtx&) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  std::optional<std::string> path_name;
  if (const auto v = params::read_text(params, decls::kShapePath)) path_name = std::string(*v);
  auto path = current_path(*d->doc, d->active_layer(), path_name);
  if (!path) return std::unexpected(bad(kDefineShape, "no such path"));
  std::vector<CustomShape> shapes = custom_shapes(session);
  // The fallback number comes from the count before the merge: with two shapes in the list the new
  // one is "Shape 3".
  std::string name =
      trimmed_name(params, decls::kShapeName).value_or(fmt::format("Shape {}", shapes.size() + 1));
  merge_by_name(shapes, CustomShape{name, std::move(*path)});
  // Counted after the merge, so replacing a shape leaves the number unchanged, and before the list
  // is moved away in the next call.
  const std::size_t count = shapes.size();
  set_custom_shapes(session, std::move(shapes));
  return json::Object{{"name", std::move(name)}, {"count", count}};
}

std::optional<std::string> can_define_brush(const Session& session) {
  // Any reason the other command gives for being disabled is answered with the one text below.
  if (!session.disabled_reason_with(kDefineFromSelection, json::Object{})) return std::nullopt;
  return "select pixels to define a brush from";
}

Result<json::Value> define_brush_preset(Session& session, const json::Value& params,
                                        const RunCtx&) {
  constexpr std::string_view kSampled = "Sampled Brush";
  std::string name;
  if (auto given = trimmed_name(params, decls::kShapeName)) {
    name = std::move(*given);
  } else {
    const auto& brushes = presets_of(session).brushes;
    // Counts every brush whose name begins with the prefix, whatever follows it: "Sampled Brush 1"
    // and "Sampled Brush soft" make the next one "Sampled Brush 3".
    const auto sampled = std::ranges::count_if(
        brushes, [&](const BrushPreset& p) { return p.name.starts_with(kSampled); });
    name = fmt::format("{} {}", kSampled, sampled + 1);
  }
  // Nothing is added to the lists in this function; the executed command's answer or refusal is
  // returned unchanged.
  return session.execute(kDefineFromSelection, json::Object{{"name", std::move(name)}});
}

// ---- Preset Manager ----

std::optional<std::vector<std::string>> preset_names(const Session& session,
                                                     std::string_view kind) {
  // None means an unknown kind, whereas a known kind without entries gives an empty vector.
  // Callers tell the two apart.
  const Presets& p = presets_of(session);
  if (kind == "brushes") return names_of(p.brushes);
  if (kind == "customShapes") return names_of(p.shapes);
  if (kind == "patterns") return names_of(p.patterns);
  return std::nullopt;
}

namespace {

// Renames, deletes or moves the entry `at` of `list` by the action; an error names what is wrong.
template <typename T, typename Rename>
Result<void> change_list(std::vector<T>& list, std::string_view action, std::size_t at,
                         const json::Value& params, Rename&& rename) {
  // `at` must already be within the list, as it is used unchecked here; preset_manager verifies
  // it. The list belongs to a working copy, so an error return needs no undoing.
  if (action == "rename") {
    auto name = trimmed_name(params, decls::kNewName);
    if (!name) return std::unexpected(bad(kManager, "missing `newName`"));
    rename(list[at], std::move(*name));
  } else if (action == "delete") {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
  } else if (action == "move") {
    auto to = index_param(params, decls::kTo);
    if (!to) return std::unexpected(bad(kManager, "missing `to`"));
    move_item(list, at, *to);
  } else {
    return std::unexpected(
        bad(kManager, fmt::format("unknown action `{}` (list|rename|delete|move)", action)));
  }
  return {};
}

}  // namespace

Result<json::Value> preset_manager(Session& session, const json::Value& params, const RunCtx&) {
  const std::string_view action = params::read_word(params, decls::kManagerAction);
  const json::Value* kind_value = params::value_of(params, decls::kPresetKind);
  // Listing comes first because it is the one action that works without a kind, and it changes
  // nothing. An absent kind, or one that is no text, lists them all.
  if (action == "list") {
    json::Object out;
    for (std::string_view kind : decls::kPresetKinds) {
      if (kind_value && kind_value->is_string() && kind_value->as_string() != kind) continue;
      // The result is dereferenced unchecked, so each word in kPresetKinds must also be known to
      // preset_names.
      out.insert_or_assign(kind, names_json(*preset_names(session, kind)));
    }
    // A known kind inserts its key even when its list is empty, so an empty object here can only
    // mean that the word matched no kind.
    if (kind_value && kind_value->is_string() && out.empty())
      return std::unexpected(
          bad(kManager, fmt::format("unknown preset kind `{}`", kind_value->as_string())));
    return out;
  }
  if (!kind_value || !kind_value->is_string())
    return std::unexpected(bad(kManager, "missing `kind`"));
  const std::string kind = kind_value->as_string();
  const auto names = preset_names(session, kind);
  if (!names)
    return std::unexpected(bad(
        kManager, fmt::format("unknown preset kind `{}` (brushes|customShapes|patterns)", kind)));
  std::size_t at = 0;
  // The index wins when both are given, and a bad one is refused without trying the name. It
  // counts from zero: of three presets, 2 is the last and 3 is refused.
  if (auto index = index_param(params, decls::kIndex)) {
    if (*index >= names->size())
      return std::unexpected(bad(kManager, fmt::format("no preset {}", *index)));
    at = *index;
  } else if (const auto name = params::read_text(params, decls::kPresetName)) {
    // The name is compared as given, without trimming. Among duplicates the first one is taken;
    // the others can be reached only by index.
    auto it = std::find(names->begin(), names->end(), *name);
    if (it == names->end())
      return std::unexpected(bad(kManager, fmt::format("no preset named `{}`", *name)));
    at = static_cast<std::size_t>(it - names->begin());
  } else {
    return std::unexpected(bad(kManager, "give `index` or `name`"));
  }
  Presets p = presets_of(session);
  Result<void> changed;
  if (kind == "brushes") {
    // Renaming a built-in brush turns it into one of the user's own, so an export that leaves out
    // the built-ins will include it.
    changed = change_list(p.brushes, action, at, params, [](BrushPreset& b, std::string name) {
      b.name = std::move(name);
      b.builtin = false;
    });
  } else if (kind == "customShapes") {
    changed = change_list(p.shapes, action, at, params,
                          [](CustomShape& s, std::string name) { s.name = std::move(name); });
  } else {
    // Only patterns can get here, since preset_names has refused unknown words. A new kind needs a
    // branch of its own above, or it would edit the patterns.
    changed =
        change_list(p.patterns, action, at, params,
                    [](corvanthel_doc::Pattern& s, std::string name) { s.name = std::move(name); });
  }
  // Leaving before set_presets discards the working copy, so a refused action changes neither the
  // lists nor the revision.
  if (!changed) return std::unexpected(std::move(changed.error()));
  set_presets(session, std::move(p));
  if (kind == "brushes") session.tool.presets_revision += 1;
  return json::Object{{kind, names_json(*preset_names(session, kind))}};
}

// ---- Export/Import Presets ----

Result<json::Value> export_import(Session& session, const json::Value& params, const RunCtx&) {
  const std::string_view action = params::read_word(params, decls::kExchangeAction);
  const auto [brushes, shapes] = chosen_kinds(params);
  if (action == "export") {
    const Presets& p = presets_of(session);
    json::Array brush_list;
    if (brushes) {
      const bool builtins = params::read_flag(params, decls::kIncludeBuiltins);
      for (const BrushPreset& b : p.brushes)
        if (!b.builtin || builtins)
          brush_list.push_back(corvanthel_paint::brush::preset_to_json(b));
    }
    json::Array shape_list;
    if (shapes)
      for (const CustomShape& s : p.shapes) shape_list.push_back(to_json(s));
    // The sizes are taken before the arrays are moved into the object below. They count what was
    // written, so skipped built-in brushes are not included.
    const std::size_t nb = brush_list.size(), ns = shape_list.size();
    // Both list keys are written even for a kind that was not chosen, which then holds an empty
    // array. Import compares the "format" text with the same constant.
    json::Object data{{"format", kFormat},
                      {"version", 1u},
                      {"brushes", std::move(brush_list)},
                      {"customShapes", std::move(shape_list)}};
    return json::Object{{"data", std::move(data)}, {"brushes", nb}, {"customShapes", ns}};
  }
  if (action != "import")
    return std::unexpected(
        bad(kExchange, fmt::format("unknown action `{}` (export|import)", action)));
  const json::Value* data = params::value_of(params, decls::kData);
  if (!data) return std::unexpected(bad(kExchange, "missing `data` (an exported preset file)"));
  // Declared outside the branch because `data` may be pointed at it and is read further down. A
  // text is parsed first; any other value is taken as the already parsed file.
  json::Value parsed;
  if (data->is_string()) {
    auto p = json::parse(data->as_string());
    if (!p)
      return std::unexpected(bad(kExchange, "not a preset file: " + json::to_string(p.error())));
    parsed = std::move(*p);
    data = &parsed;
  }
  // The whole file is read and checked before anything merges.
  PresetFile file;
  if (auto read = read_preset_file(*data, file); !read)
    return std::unexpected(bad(kExchange, "not a preset file: " + json::to_string(read.error())));
  if (file.format != kFormat)
    return std::unexpected(
        bad(kExchange, fmt::format("not a preset file (format `{}`)", file.format)));
  Presets p = presets_of(session);
  std::size_t nb = 0, ns = 0;
  if (brushes) {
    // Counts the entries in the file, not the growth of the list: three brushes of which two
    // replace existing ones report 3 and add one. When the file repeats a name, its later entry
    // wins.
    nb = file.brushes.size();
    for (BrushPreset& b : file.brushes) merge_by_name(p.brushes, std::move(b));
  }
  if (shapes) {
    ns = file.shapes.size();
    for (CustomShape& s : file.shapes) merge_by_name(p.shapes, std::move(s));
  }
  set_presets(session, std::move(p));
  // Raised whenever brushes were chosen, even if the file held none.
  if (brushes) session.tool.presets_revision += 1;
  return json::Object{{"brushes", nb}, {"customShapes", ns}};
}

}  // namespace corvanthel_engine::edit_menu_cmds
