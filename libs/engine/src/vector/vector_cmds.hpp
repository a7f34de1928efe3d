// The vector shape and path commands' shared pieces: lenient parameter readers, the path JSON
// form, and the colour, fill and stroke JSON forms of shape layers.
//
// Readers never fail: a value of the wrong JSON type counts as absent and the caller decides
// whether that is an error (`bad`) or takes a default. The JSON readers of paths, fills and
// strokes return an error text that the calling command wraps with its own id.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/fill.hpp"
#include "corvanthel_doc/shape_layer.hpp"
#include "corvanthel_doc/vector.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/vector_paths.hpp"

namespace corvanthel_engine::vector_cmds {

namespace json = corvanthel_base::json;
namespace vec = corvanthel_doc::vector;
using corvanthel_color::Color;
using corvanthel_doc::Fill;
using corvanthel_geom::Point;

// ---- parameter readers ----

// The invalid-parameters error of `command`: "invalid parameters for `{command}`: {message}".
[[nodiscard]] EngineError bad(std::string_view command, std::string message);
// A copy of `params` (an empty object when it is not one) with `key` set to `value`.
[[nodiscard]] json::Value with(const json::Value& params, std::string_view key, json::Value value);
// Four corner radii (top left, top right, bottom right, bottom left) from "radii" (a number or
// an array of at least four numbers) or, only when "radii" is absent, from the number "radius".
[[nodiscard]] std::optional<std::array<double, 4>> radii(const json::Value& params);

// ---- path JSON ----

// A point: an array whose first two elements are numbers, or an object with numbers "x" and "y".
[[nodiscard]] std::optional<Point> pt(const json::Value& value);
// A path operation by name, ignoring ASCII case ("add" and "union" combine, "minus" subtracts,
// "xor" excludes).
[[nodiscard]] std::optional<vec::PathOp> op_from(std::string_view name);
// The lower-case name of a path operation, as written.
[[nodiscard]] std::string_view op_name(vec::PathOp op);
// A document path from its JSON form, or the first fault found (failed, with its text).
[[nodiscard]] Result<vec::Path> parse_path(const json::Value& value);

// ---- colour, fill and stroke JSON ----

// A colour from "#rrggbb" or "#rrggbbaa" (any number of leading "#") or an array of at least
// three elements (red, green, blue, optional alpha; non-numbers count as 0).
[[nodiscard]] std::optional<Color> color(const json::Value& value);
// "#rrggbb", or "#rrggbbaa" when the alpha is below 1, in lower-case digits.
[[nodiscard]] std::string hex(const Color& color);
// A fill from its JSON form: null is no fill; a colour, {"gradient": ...} or {"pattern": name}.
[[nodiscard]] Result<std::optional<Fill>> parse_fill(const json::Value& value);
// The JSON form of a fill.
[[nodiscard]] json::Value fill_json(const Fill& fill);
// The stroke a shape starts with: 3 px of `colour`, centred, butt caps, mitred joins.
[[nodiscard]] vec::ShapeStroke default_stroke(const Color& colour);
// A stroke from its JSON form over `current` (or the default stroke of `colour`): null and false
// are no stroke; an object changes the fields it names; any other value keeps the base.
[[nodiscard]] Result<std::optional<vec::ShapeStroke>> parse_stroke(
    const json::Value& value, const std::optional<vec::ShapeStroke>& current, const Color& colour);
// The JSON form of a stroke, its paint under "fill".
[[nodiscard]] json::Value stroke_json(const vec::ShapeStroke& stroke);

}  // namespace corvanthel_engine::vector_cmds

namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc

namespace corvanthel_engine {
class Session;
struct RunCtx;
}  // namespace corvanthel_engine

namespace corvanthel_engine::vector_cmds {

using corvanthel_doc::Document;

// ---- shape layers ----

// The shape content of layer `id`: the no-such-layer error when the id is not in the tree, or
// "layer {id} is a {kind} layer, not a shape layer".
[[nodiscard]] Result<const vec::ShapeLayer*> shape_layer(const Document& doc, LayerId id);
// The same for changing the shape inside an edit (shared nodes on the way are copied).
[[nodiscard]] Result<vec::ShapeLayer*> shape_layer_mut(Document& doc, LayerId id);
// Renders the shape's path, fill and stroke over the whole document into a new cache; refuses,
// before allocating, a shape whose pixels the machine cannot hold.
[[nodiscard]] Result<void> render(const Document& doc, vec::ShapeLayer& shape);
// The kind name of a shape: "path", "rect", "roundedRect", "ellipse", "polygon", "star", "line".
[[nodiscard]] std::string_view kind_name(const vec::ShapeLayer& shape);
// The description of shape layer `id` that the shape commands answer.
[[nodiscard]] Result<json::Value> shape_info(const Document& doc, LayerId id);
[[nodiscard]] Result<json::Value> shape_info(const Session& session, LayerId id);

// ---- transforms ----

// Maps the shape's path by `m` and keeps its live shape where the result is still one: scaled
// rectangles, ellipses, polygons and lines under positive axis scales; mirrored or quarter-turned
// rectangles with equal radii, ellipses and lines; anything else drops it. The kept PSD data is
// dropped; the cache, fill and stroke are left as they are.
void transform_shape(vec::ShapeLayer& shape, const corvanthel_geom::Affine& m);
// Moves a layer's vector geometry by (dx, dy): its linked vector mask, a shape's outline (then
// rendered again) and, for a group, that of every layer inside it. Fails as `render` does.
[[nodiscard]] Result<void> translate_vectors(const Document& doc, corvanthel_doc::Layer& layer,
                                             double dx, double dy);

// ---- shape creation ----

// The live shape of `kind` that `params` describe, the fields they leave out taken from `current`
// when it has them; errors are invalid parameters of `command`.
[[nodiscard]] Result<vec::LiveShape> live_from_params(std::string_view command,
                                                      std::string_view kind,
                                                      const json::Value& params,
                                                      const std::optional<vec::LiveShape>& current);
// "shape.create": a new shape layer above the active layer, or the outline appended to the
// shape layer "addTo".
[[nodiscard]] Result<json::Value> shape_create(Session& session, const json::Value& params,
                                               const RunCtx& run);

}  // namespace corvanthel_engine::vector_cmds

namespace corvanthel_engine::vector_cmds {

// ---- saved paths and the work path ----

// True for the names that mean the work path: none, the empty text, "work" in any letter case
// and "Work Path".
[[nodiscard]] bool is_work_name(const std::optional<std::string>& name);
// A copy of the path a read-only command names: the work path (or, without one, the active
// layer's shape or vector mask path), "layer" for the active layer's, or a saved path.
[[nodiscard]] Result<vec::Path> resolve_path(const Session& session,
                                             const std::optional<std::string>& name);
// The path an editing command changes in the document copy: layer `layer`'s vector mask path
// when `layer_target` is set, else the work path or the saved path of that name.
[[nodiscard]] Result<vec::Path*> path_mut(Document& doc, const std::optional<std::string>& name,
                                          bool layer_target, LayerId layer);
// "path.set": stores a path as the work path or a saved path, replacing it or, with "op",
// appending to it.
[[nodiscard]] Result<json::Value> path_set(Session& session, const json::Value& params,
                                           const RunCtx& run);
// "path.delete": removes the work path or a saved path (and the clipping path naming it).
[[nodiscard]] Result<json::Value> path_delete(Session& session, const json::Value& params,
                                              const RunCtx& run);
// "path.rename": renames a saved path, or saves the work path under a name.
[[nodiscard]] Result<json::Value> path_rename(Session& session, const json::Value& params,
                                              const RunCtx& run);
// "path.transform": maps the work path, a saved path, a layer's vector mask path or a shape
// layer by "matrix" or by translate, scale and angle about the centre of the path's points.
[[nodiscard]] Result<json::Value> path_transform(Session& session, const json::Value& params,
                                                 const RunCtx& run);

}  // namespace corvanthel_engine::vector_cmds

namespace corvanthel_engine::vector_cmds {

// ---- shape inspection and editing ----

// The shape content of the active layer, or why there is none (failed): "no document open", "no
// active layer" or "active layer is not a shape layer".
[[nodiscard]] Result<const vec::ShapeLayer*> active_shape(const Session& session);
// Enable rules of the style clipboard: the active layer is a shape with a fill, or with a stroke.
std::optional<std::string> has_shape_fill(const Session& session);
std::optional<std::string> has_shape_stroke(const Session& session);
// "shape.info": the description of the shape layer "layer" (or the active layer).
[[nodiscard]] Result<json::Value> shape_info_cmd(Session& session, const json::Value& params,
                                                 const RunCtx& run);
// "shape.edit": replaces a shape's outline, live parameters, path operations, fill rule, fill,
// stroke or name, and transforms or moves it, as one undo step.
[[nodiscard]] Result<json::Value> shape_edit(Session& session, const json::Value& params,
                                             const RunCtx& run);

}  // namespace corvanthel_engine::vector_cmds

namespace corvanthel_engine::vector_cmds {

// ---- vector masks ----

// {"layer", "path", "enabled", "linked", "density" (percent), "feather"} of layer `id`'s vector
// mask, or {"layer", "vectorMask": null} without one.
[[nodiscard]] Result<json::Value> vector_mask_info(const Session& session, LayerId id);
// Gives the layer a new vector mask from "path", the path "name" names or (with `from_current`)
// the work path, else an empty one; "hide" inverts it. `hide` forces that flag when given.
[[nodiscard]] Result<json::Value> vector_mask_add(Session& session, const json::Value& params,
                                                  const RunCtx& run, bool from_current,
                                                  std::optional<bool> hide = std::nullopt);
// Changes the mask's path, flags, density, feather or inversion.
[[nodiscard]] Result<json::Value> vector_mask_edit(Session& session, const json::Value& params,
                                                   const RunCtx& run);
// Sets "enabled" or "linked" to the given bool, or turns it over.
[[nodiscard]] Result<json::Value> toggle_vector_mask(Session& session, const json::Value& params,
                                                     const RunCtx& run, std::string_view key);
[[nodiscard]] Result<json::Value> vector_mask_info_cmd(Session& session, const json::Value& params,
                                                       const RunCtx& run);
[[nodiscard]] Result<json::Value> vector_mask_delete(Session& session, const json::Value& params,
                                                     const RunCtx& run);
// Multiplies the mask's coverage into the layer's pixel mask (made white first when absent) and
// removes the vector mask.
[[nodiscard]] Result<json::Value> vector_mask_rasterize(Session& session, const json::Value& params,
                                                        const RunCtx& run);

}  // namespace corvanthel_engine::vector_cmds

namespace corvanthel_engine::vector_cmds {

// ---- conversions between paths, selections and shapes ----

// "path.toSelection": the named path's coverage, optionally hard-edged and feathered, combined
// with the selection by "mode".
extern const RunFn path_to_selection;
// "select.toWorkPath": the selection traced into a new work path.
extern const RunFn select_to_work_path;
// "select.convertToShape": the selection traced into a new shape layer.
[[nodiscard]] Result<json::Value> select_convert_to_shape(Session& session,
                                                          const json::Value& params,
                                                          const RunCtx& run);

}  // namespace corvanthel_engine::vector_cmds

namespace corvanthel_vector::raster {
class Rasterizer;
}

namespace corvanthel_engine::vector_cmds {

// The pixels that filling or selecting a path reads and writes: the rasteriser's box in whole
// pixels (the far edges one past their ceiling) grown by twice the feather radius, rounded up,
// within `canvas`; the whole canvas for an inverted path or one without a box. Outside it the
// coverage is 0 even after feathering.
[[nodiscard]] corvanthel_geom::Rect path_region(const corvanthel_vector::raster::Rasterizer& raster,
                                                bool inverted, double feather,
                                                const corvanthel_geom::Rect& canvas);

// "path.fill": paints the named path's area into a pixel layer with a colour, blend mode and
// opacity, optionally hard-edged or feathered.
[[nodiscard]] Result<json::Value> path_fill(Session& session, const json::Value& params,
                                            const RunCtx& run);
// "path.stroke": paints along every subpath of the named path with the current brush as a
// brush, a pencil or an eraser; answers the painted rectangle.
[[nodiscard]] Result<json::Value> path_stroke(Session& session, const json::Value& params,
                                              const RunCtx& run);

}  // namespace corvanthel_engine::vector_cmds

namespace corvanthel_engine::vector_cmds {

// ---- clipping path, merging and rasterizing shapes ----

// "path.clippingPath.set": marks a saved path as the clipping path with a flatness 0..100.
[[nodiscard]] Result<json::Value> clipping_path_set(Session& session, const json::Value& params,
                                                    const RunCtx& run);
// "path.clippingPath.clear".
[[nodiscard]] Result<json::Value> clipping_path_clear(Session& session, const json::Value& params,
                                                      const RunCtx& run);
// The shape style clipboard: "path.style.copyFill" and "path.style.copyStroke" keep the active
// shape layer's fill or whole stroke in the session; "path.style.pasteFill" and
// "path.style.pasteStroke" put the kept one on the shape layer "layer" (or the active layer).
[[nodiscard]] Result<json::Value> copy_shape_fill(Session& session, const json::Value& params,
                                                  const RunCtx& run);
[[nodiscard]] Result<json::Value> copy_shape_stroke(Session& session, const json::Value& params,
                                                    const RunCtx& run);
[[nodiscard]] Result<json::Value> paste_shape_fill(Session& session, const json::Value& params,
                                                   const RunCtx& run);
[[nodiscard]] Result<json::Value> paste_shape_stroke(Session& session, const json::Value& params,
                                                     const RunCtx& run);
// Enable rules of the pastes: the active layer is a shape and a fill, or a stroke, was copied.
std::optional<std::string> can_paste_shape_fill(const Session& session);
std::optional<std::string> can_paste_shape_stroke(const Session& session);
// "layer.combineShapes.mergeShapeComponents": the shape's outline traced anew from its combined
// coverage at four times the resolution.
[[nodiscard]] Result<json::Value> merge_components(Session& session, const json::Value& params,
                                                   const RunCtx& run);
// "layer.rasterize.shape": the shape layer becomes a pixel layer holding its rendering.
[[nodiscard]] Result<json::Value> shape_rasterize(Session& session, const json::Value& params,
                                                  const RunCtx& run);

}  // namespace corvanthel_engine::vector_cmds

namespace corvanthel_engine {
struct CommandSpec;
}

namespace corvanthel_engine::vector_cmds {

// ---- the command table ----

// "path.list": the saved paths, the work path, the clipping path and the active layer's path.
[[nodiscard]] Result<json::Value> path_list(Session& session, const json::Value& params,
                                            const RunCtx& run);
// "path.info": one path in its JSON form.
[[nodiscard]] Result<json::Value> path_info(Session& session, const json::Value& params,
                                            const RunCtx& run);
// The records of the shape, path and vector-mask commands, in their table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::vector_cmds
