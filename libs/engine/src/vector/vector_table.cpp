// The records of the shape, path and vector-mask commands, the run functions that only forward
// with fixed arguments, and the two read-only path listings.
#include <cmath>
#include <string>

#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "vector/vector_cmds.hpp"
#include "vector/vector_params.hpp"

namespace corvanthel_engine::vector_cmds {
namespace {

using color_cmds::has_doc;
using layer_style::has_layer;

constexpr std::span<const std::string_view> kNone{};
// These arrays live at namespace scope, so spans that specs() takes of them remain valid after it
// returns.
constexpr std::string_view kLayerNew[] = {"Layer", "New"};
constexpr std::string_view kLayerRasterize[] = {"Layer", "Rasterize"};
constexpr std::string_view kLayerVectorMask[] = {"Layer", "Vector Mask"};

// The note of "shape.create", ending in the path object's grammar, made once and kept for the
// life of the program.
std::string_view create_note() {
  // The text is put together at run time, so a view of it needs storage that outlasts this call,
  // which params::kept provides. The static makes later calls reuse the same view instead of
  // keeping another copy.
  static const std::string_view text =
      params::kept("\u2192 shape.info. path: " + params::grammar(decls::kPath));
  return text;
}

// The keys of "path.set" and "layer.vectorMask.edit" followed by the keys of the path object.
constexpr auto kShapeOfPath = [](const params::Decl& d) { return d.shape_of("path"); };
// Both joined forms are built at compile time from the same kPath declarations, so a key added to
// the path object appears in both commands without touching this table.
constexpr auto kPathSetForm = params::followed(decls::kPathSet, decls::kPath, kShapeOfPath);
constexpr auto kMaskEditForm = params::followed(decls::kMaskEdit, decls::kPath, kShapeOfPath);

// Sums over the subpaths: one of 4 knots and one of 3 give 7, and a path without subpaths gives 0.
std::size_t knot_count(const vec::Path& path) {
  std::size_t n = 0;
  for (const vec::Subpath& s : path.subpaths) n += s.knots.size();
  return n;
}

// Used for the work path, which has no name to report. The named paths in path_list build their
// own objects with the same two counts plus the name.
json::Value counts(const vec::Path& path) {
  return json::Object{{"knots", std::uint64_t(knot_count(path))},
                      {"subpaths", std::uint64_t(path.subpaths.size())}};
}

// ---- run functions that forward with fixed arguments ----

Result<json::Value> mask_add(Session& s, const json::Value& p, const RunCtx& r) {
  // The last argument is the sole difference between this function and mask_from_path. It is fixed
  // in code because the run functions in the table take just the session, the parameters and the
  // run context.
  return vector_mask_add(s, p, r, false);
}
Result<json::Value> mask_from_path(Session& s, const json::Value& p, const RunCtx& r) {
  return vector_mask_add(s, p, r, true);
}
Result<json::Value> mask_reveal_all(Session& s, const json::Value& p, const RunCtx& r) {
  // The choice travels inside the parameters, under the key of kHide, while the last argument
  // stays false as in mask_add. Reveal all sends false and hide all sends true; the caller's other
  // parameters go along.
  return vector_mask_add(s, with(p, decls::kHide.key, false), r, false);
}
Result<json::Value> mask_hide_all(Session& s, const json::Value& p, const RunCtx& r) {
  return vector_mask_add(s, with(p, decls::kHide.key, true), r, false);
}
Result<json::Value> mask_enabled(Session& s, const json::Value& p, const RunCtx& r) {
  // The enabled and linked commands share toggle_vector_mask, and the key passed here tells it
  // which of the two to work on.
  return toggle_vector_mask(s, p, r, decls::kEnabled.key);
}
Result<json::Value> mask_linked(Session& s, const json::Value& p, const RunCtx& r) {
  return toggle_vector_mask(s, p, r, decls::kLinked.key);
}

// Op is a template argument so that each operation becomes a plain function with the signature the
// table needs. combine_as<kSubtract>, for instance, calls shape_edit with op set to "subtract".
template <const char* Op>
Result<json::Value> combine_as(Session& s, const json::Value& p, const RunCtx& r) {
  return shape_edit(s, with(p, "op", Op), r);
}
// A string literal cannot be a template argument of pointer type, so each operation needs a named
// array with static storage. The contents are the op values that shape_edit receives, so they must
// stay spelled as it expects. Note that the "unite" command sends "combine".
constexpr char kCombine[] = "combine";
constexpr char kSubtract[] = "subtract";
constexpr char kIntersect[] = "intersect";
constexpr char kExclude[] = "exclude";

}  // namespace

// The result has the same four keys whatever the document holds. A missing work path, clipping
// path or layer path appears as a default json::Value and a document without named paths gives an
// empty array, so a caller need not test for absent keys.
Result<json::Value> path_list(Session& session, const json::Value&, const RunCtx&) {
  const DocState* d = session.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  const Document& doc = *d->doc;
  json::Array paths;
  for (const vec::NamedPath& p : doc.paths) {
    paths.push_back(json::Object{{"knots", std::uint64_t(knot_count(p.path))},
                                 {"name", p.name},
                                 {"subpaths", std::uint64_t(p.path.subpaths.size())}});
  }
  json::Value clipping;
  if (doc.clipping_path) {
    const float f = doc.clipping_path->flatness;
    // JSON has no notation for infinity or NaN, so a flatness that is not finite is replaced by a
    // default value while the name is still reported.
    clipping =
        json::Object{{"name", doc.clipping_path->name},
                     {"flatness", std::isfinite(f) ? json::Value(double(f)) : json::Value()}};
  }
  json::Value layer_path;
  const auto& active = d->active_layer();
  // With no active layer the conditional gives a null pointer, so the block is skipped and
  // layer_path keeps its default value.
  if (const corvanthel_doc::Layer* layer = active ? doc.layer(*active) : nullptr) {
    // The shape is tested first, so a shape layer that also has a vector mask lists its shape path
    // and not the mask. A layer with neither leaves layer_path unset. The names are made from the
    // layer's name, so a layer called "Star" gives "Star Shape Path".
    if (const auto* shape = std::get_if<vec::ShapeLayer>(&layer->content.kind))
      layer_path = json::Object{{"kind", "shape"},
                                {"layer", active->value},
                                {"name", layer->name + " Shape Path"},
                                {"knots", std::uint64_t(knot_count(shape->path))}};
    else if (layer->vector_mask)
      layer_path = json::Object{{"kind", "vectorMask"},
                                {"layer", active->value},
                                {"name", layer->name + " Vector Mask"},
                                {"knots", std::uint64_t(knot_count(layer->vector_mask->path))}};
  }
  return json::Value(json::Object{
      {"paths", std::move(paths)},
      {"workPath", doc.work_path ? counts(*doc.work_path) : json::Value()},
      {"clippingPath", std::move(clipping)},
      {"layerPath", std::move(layer_path)},
  });
}

Result<json::Value> path_info(Session& session, const json::Value& params, const RunCtx&) {
  const json::Value* n = params::value_of(params, decls::kPathInfo[0]);
  const std::optional<std::string> name =
      n != nullptr && n->is_string() ? std::optional(n->as_string()) : std::nullopt;
  CORVANTHEL_TRY_ASSIGN(const vec::Path path, resolve_path(session, name));
  // A name that was absent or not a string reaches resolve_path as an empty optional, and the
  // answer then reports the path as "work".
  return json::Value(json::Object{{"name", name.value_or("work")}, {"path", path_json(path)}});
}

// A shape's outline is filled row by row over the canvas, each row visiting its edges: the work
// grows with the knots of the path times the canvas's rows.
double shape_work(const Session& session, const json::Value& params) {
  // This reads the raw parameters, before shape_create has run, so it checks the type at each
  // level before going deeper.
  const json::Value* path = params::value_of(params, decls::kPathParam);
  const json::Value* subpaths = path && path->is_object() ? path->find("subpaths") : nullptr;
  // This function returns just a number and cannot report an error, so a missing or malformed path
  // counts as no work.
  if (!subpaths || !subpaths->is_array()) return 0.0;
  double knots = 0.0;
  for (const json::Value& sub : subpaths->as_array()) {
    const json::Value* listed = sub.is_object() ? sub.find("knots") : nullptr;
    // Each subpath adds 1 beyond its knots, so a long list of empty or malformed subpaths still
    // counts as work. The sum is a double, so large counts do not wrap around.
    knots += 1.0 + (listed && listed->is_array() ? double(listed->as_array().size()) : 0.0);
  }
  const DocState* d = session.active_doc();
  // Two subpaths of 4 knots each make 10, and on a canvas 1,000 rows high that is 10,000 visits,
  // far below the 50,000,000 of kShapeWork. At 10,000 rows the same limit is reached at a count of
  // 5,000. Without a document there are no rows to count, so the result is 0.
  return d ? knots * double(d->doc->size.height) : 0.0;
}

// Outlines whose filling passes this hold the interface for several seconds; a drawn path of a
// few thousand knots stays below it on the largest canvases.
constexpr WorkBudget kShapeWork{shape_work, 50'000'000.0, "knot and row visits"};

// Each record ties a command id to the predicate for its availability, followed by the function
// that runs it. Fields are given by position, so a new record must keep their order. Records with
// kDeclared also pass a list of parameter declarations; path.list, path.clippingPath.clear and the
// two copy commands pass none and give their parameter text directly. The flag after the shortcut
// is false for the four commands that report without editing: shape.info, path.list, path.info and
// layer.vectorMask.info.
std::vector<CommandSpec> specs() {
  // Fills the shortcut field of the records that have none; path.toSelection is the one that sets
  // it.
  const auto no = std::nullopt;
  // Some ids share a run function, so changing that function alters both commands: shape.rasterize
  // and layer.rasterize.shape both run shape_rasterize, and layer.vectorMask.fromPath and
  // layer.vectorMask.currentPath both run mask_from_path. Only shape.create carries a work budget;
  // it is passed by address, which stays valid because kShapeWork has static storage.
  return {
      {"shape.create", "New Shape Layer", kLayerNew, kDeclared, has_doc, shape_create, no, true,
       decls::kShapeCreate, create_note(), &kShapeWork},
      {"shape.edit", "Edit Shape", kNone, kDeclared, has_layer, shape_edit, no, true,
       decls::kShapeEdit, "\u2192 shape.info"},
      {"shape.info", "Shape Layer Info", kNone, kDeclared, has_layer, shape_info_cmd, no, false,
       decls::kLayerOnly, decls::kShapeInfoResult},
      {"shape.rasterize", "Rasterize Shape", kLayerRasterize, kDeclared, has_layer, shape_rasterize,
       no, true, decls::kLayerOnly},
      {"path.list", "List Paths", kNone, params::grammar_text({}, decls::kPathListResult), has_doc,
       path_list, no, false},
      {"path.info", "Path Info", kNone, kDeclared, has_doc, path_info, no, false, decls::kPathInfo,
       decls::kNamePathResult},
      {"path.set", "Set Path", kNone, kDeclared, has_doc, path_set, no, true, kPathSetForm},
      {"path.delete", "Delete Path", kNone, kDeclared, has_doc, path_delete, no, true,
       decls::kPathDelete},
      {"path.transform", "Free Transform Path", kNone, kDeclared, has_doc, path_transform, no, true,
       decls::kPathTransform, decls::kPathTransformNote},
      {"path.clippingPath.set", "Clipping Path", kNone, kDeclared, has_doc, clipping_path_set, no,
       true, decls::kClippingPath, decls::kClippingPathNote},
      {"path.clippingPath.clear", "Clear Clipping Path", kNone, "{}", has_doc, clipping_path_clear,
       no, true},
      {"path.style.copyFill", "Copy Fill", kNone, "{} (copies active shape layer fill)",
       has_shape_fill, copy_shape_fill, no, true},
      {"path.style.copyStroke", "Copy Complete Stroke", kNone,
       "{} (copies active shape layer stroke)", has_shape_stroke, copy_shape_stroke, no, true},
      {"path.style.pasteFill", "Paste Fill", kNone, kDeclared, can_paste_shape_fill,
       paste_shape_fill, no, true, decls::kLayerOnly, decls::kPasteFillNote},
      {"path.style.pasteStroke", "Paste Complete Stroke", kNone, kDeclared, can_paste_shape_stroke,
       paste_shape_stroke, no, true, decls::kLayerOnly, decls::kPasteStrokeNote},
      {"path.rename", "Rename Path", kNone, kDeclared, has_doc, path_rename, no, true,
       decls::kPathRename, decls::kPathRenameNote},
      {"path.toSelection", "Make Selection from Path", kNone, kDeclared, has_doc, path_to_selection,
       "Cmd+Enter", true, decls::kToSelection},
      {"select.toWorkPath", "Make Work Path", kNone, kDeclared, has_selection, select_to_work_path,
       no, true, decls::kToWorkPath, decls::kToWorkPathResult},
      {"path.fill", "Fill Path", kNone, kDeclared, has_layer, path_fill, no, true, decls::kFill},
      {"path.stroke", "Stroke Path", kNone, kDeclared, has_layer, path_stroke, no, true,
       decls::kStrokePath, decls::kStrokePathNote},
      {"layer.vectorMask.add", "Add Vector Mask", kLayerVectorMask, kDeclared, has_layer, mask_add,
       no, true, decls::kMaskAdd, decls::kMaskAddNote},
      {"layer.vectorMask.fromPath", "Vector Mask from Current Path", kLayerVectorMask, kDeclared,
       has_layer, mask_from_path, no, true, decls::kMaskFromPath},
      {"layer.vectorMask.edit", "Edit Vector Mask", kNone, kDeclared, has_layer, vector_mask_edit,
       no, true, kMaskEditForm},
      {"layer.vectorMask.delete", "Delete Vector Mask", kLayerVectorMask, kDeclared, has_layer,
       vector_mask_delete, no, true, decls::kLayerOnly},
      {"layer.rasterize.vectorMask", "Rasterize Vector Mask", kNone, kDeclared, has_layer,
       vector_mask_rasterize, no, true, decls::kLayerOnly, decls::kRasterizeMaskNote},
      {"layer.vectorMask.revealAll", "Vector Mask: Reveal All", kNone, kDeclared, has_layer,
       mask_reveal_all, no, true, decls::kLayerOnly},
      {"layer.vectorMask.hideAll", "Vector Mask: Hide All", kNone, kDeclared, has_layer,
       mask_hide_all, no, true, decls::kLayerOnly},
      {"layer.vectorMask.currentPath", "Vector Mask: Current Path", kNone, kDeclared, has_layer,
       mask_from_path, no, true, decls::kMaskFromPath},
      {"layer.vectorMask.enabled", "Enable Vector Mask", kNone, kDeclared, has_layer, mask_enabled,
       no, true, decls::kMaskEnabled},
      {"layer.vectorMask.linked", "Link Vector Mask", kNone, kDeclared, has_layer, mask_linked, no,
       true, decls::kMaskLinked},
      {"layer.rasterize.shape", "Rasterize Shape", kNone, kDeclared, has_layer, shape_rasterize, no,
       true, decls::kLayerOnly},
      {"layer.combineShapes.unite", "Unite Shapes", kNone, kDeclared, has_layer,
       combine_as<kCombine>, no, true, decls::kUnite},
      {"layer.combineShapes.subtractFrontShape", "Subtract Front Shape", kNone, kDeclared,
       has_layer, combine_as<kSubtract>, no, true, decls::kCombine},
      {"layer.combineShapes.intersectShapeAreas", "Intersect Shape Areas", kNone, kDeclared,
       has_layer, combine_as<kIntersect>, no, true, decls::kCombine},
      {"layer.combineShapes.excludeOverlappingShapes", "Exclude Overlapping Shapes", kNone,
       kDeclared, has_layer, combine_as<kExclude>, no, true, decls::kCombine},
      {"layer.combineShapes.mergeShapeComponents", "Merge Shape Components", kNone, kDeclared,
       has_layer, merge_components, no, true, decls::kMergeComponents, decls::kMergeComponentsNote},
      {"select.convertToShape", "Convert Selection to Shape", kNone, kDeclared, has_selection,
       select_convert_to_shape, no, true, decls::kConvertToShape, decls::kShapeInfo},
      {"layer.vectorMask.info", "Vector Mask Info", kNone, kDeclared, has_layer,
       vector_mask_info_cmd, no, false, decls::kLayerOnly, decls::kMaskInfoResult},
  };
}

}  // namespace corvanthel_engine::vector_cmds
