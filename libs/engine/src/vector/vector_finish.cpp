// The clipping path, the shape style clipboard, merging a shape's components and rasterizing
// shapes.
#include <algorithm>
#include <cmath>

#include "core/memory_budget.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_vector/trace.hpp"
#include "corvanthel_vector/vector.hpp"
#include "layer/layer_cmds.hpp"
#include "vector/vector_cmds.hpp"
#include "vector/vector_params.hpp"

namespace corvanthel_engine::vector_cmds {
namespace {

// Clamps `v` into the range of a 32-bit integer but hands it back in 64 bits, so that the
// difference of two results can be taken without overflow. The comparisons are negated so that NaN
// fails the first one and gives INT32_MIN instead of reaching the cast, which is undefined for it.
std::int64_t clamp_i32(double v) {
  if (!(v > double(INT32_MIN))) return INT32_MIN;
  if (!(v < double(INT32_MAX))) return INT32_MAX;
  return std::int64_t(v);
}

}  // namespace

// The parameters are checked before the edit starts, while the name is looked up inside it,
// against the document being changed.
Result<json::Value> clipping_path_set(Session& session, const json::Value& params,
                                      const RunCtx& run) {
  constexpr std::string_view kId = "path.clippingPath.set";
  const auto& [name_d, flatness_d] = decls::kClippingPath;
  const json::Value* n = params::value_of(params, name_d);
  if (n == nullptr || !n->is_string() || n->as_string().empty())
    return std::unexpected(bad(kId, "missing saved path `name`"));
  const std::string name = n->as_string();
  float flatness = flatness_d.fallback;
  if (const json::Value* f = params::value_of(params, flatness_d)) {
    // A value that is not a number becomes NaN, which fails the negated range test below just as
    // an out-of-range number does, so one error covers both. 0 and 100 themselves pass.
    const double v = f->is_number() ? commands::number_of(*f) : std::nan("");
    if (!(v >= 0 && v <= 100))
      return std::unexpected(bad(kId, "`flatness` must be between 0 and 100"));
    flatness = float(v);
  }
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  return session.edit(
      run, "Clipping Path", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        if (std::none_of(doc.paths.begin(), doc.paths.end(),
                         [&](const vec::NamedPath& p) { return p.name == name; }))
          return std::unexpected(EngineError::failed("no saved path named \"" + name + "\""));
        // Replaces whatever clipping path was set before. What is kept is the saved path's name,
        // not its outline.
        doc.clipping_path = vec::ClippingPath{name, flatness};
        // The flatness reported is the stored float widened again, so a given 0.2 comes back as
        // about 0.200000003.
        return json::Value(json::Object{{"name", name}, {"flatness", double(flatness)}});
      });
}

Result<json::Value> clipping_path_clear(Session& session, const json::Value&, const RunCtx& run) {
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  return session.edit(run, "Clear Clipping Path",
                      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        // Clearing when nothing is set is an error, not a silent success.
                        if (!doc.clipping_path)
                          return std::unexpected(EngineError::failed("no clipping path"));
                        doc.clipping_path.reset();
                        return json::Value();
                      });
}

// Works on the active shape and takes no layer from the parameters. It changes only the session,
// so it does not go through `session.edit`.
Result<json::Value> copy_shape_fill(Session& session, const json::Value&, const RunCtx&) {
  const auto shape = active_shape(session);
  if (!shape) return std::unexpected(shape.error());
  if (!(*shape)->fill) return std::unexpected(EngineError::failed("shape has no fill"));
  // Reached only after both checks pass, so a failed copy leaves the fill copied earlier in place.
  session.copied_fill = std::make_shared<const Fill>(*(*shape)->fill);
  return json::Value();
}

Result<json::Value> copy_shape_stroke(Session& session, const json::Value&, const RunCtx&) {
  const auto shape = active_shape(session);
  if (!shape) return std::unexpected(shape.error());
  if (!(*shape)->stroke) return std::unexpected(EngineError::failed("shape has no stroke"));
  session.copied_stroke = std::make_shared<const vec::ShapeStroke>(*(*shape)->stroke);
  return json::Value();
}

// Returns the reason why pasting is not possible, or nothing when it is. The active shape is
// tested first, so its error wins over an empty clipboard.
std::optional<std::string> can_paste_shape_fill(const Session& session) {
  if (const auto shape = active_shape(session); !shape) return to_string(shape.error());
  if (!session.copied_fill) return "no shape fill copied";
  return std::nullopt;
}

std::optional<std::string> can_paste_shape_stroke(const Session& session) {
  if (const auto shape = active_shape(session); !shape) return to_string(shape.error());
  if (!session.copied_stroke) return "no shape stroke copied";
  return std::nullopt;
}

Result<json::Value> paste_shape_fill(Session& session, const json::Value& params,
                                     const RunCtx& run) {
  if (!session.copied_fill) return std::unexpected(EngineError::failed("no shape fill copied"));
  // Taken out of the session before the edit, so the edit works from a value of its own.
  const Fill fill = *session.copied_fill;
  CORVANTHEL_TRY_ASSIGN(const LayerId id, brush_cmds::layer_id(session, params));
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  return session.edit(run, "Paste Fill",
                      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        CORVANTHEL_TRY_ASSIGN(vec::ShapeLayer * shape, shape_layer_mut(doc, id));
                        // Only the fill is replaced; the shape's stroke and path stay. The render
                        // has to come after this, since it draws from the shape's current state,
                        // and `shape_info` comes last so that it reports the finished shape.
                        shape->fill = fill;
                        CORVANTHEL_TRY(render(doc, *shape));
                        return shape_info(doc, id);
                      });
}

Result<json::Value> paste_shape_stroke(Session& session, const json::Value& params,
                                       const RunCtx& run) {
  if (!session.copied_stroke)
    return std::unexpected(EngineError::failed("no shape stroke copied"));
  const vec::ShapeStroke stroke = *session.copied_stroke;
  CORVANTHEL_TRY_ASSIGN(const LayerId id, brush_cmds::layer_id(session, params));
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  return session.edit(run, "Paste Complete Stroke",
                      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        CORVANTHEL_TRY_ASSIGN(vec::ShapeLayer * shape, shape_layer_mut(doc, id));
                        // The whole stroke is replaced at once, with no setting of the former one
                        // merged in.
                        shape->stroke = stroke;
                        CORVANTHEL_TRY(render(doc, *shape));
                        return shape_info(doc, id);
                      });
}

// Merges by way of pixels: the path is enlarged, its fill rendered as one coverage mask, and the
// outline of that mask traced and shrunk back to become the new path.
Result<json::Value> merge_components(Session& session, const json::Value& params,
                                     const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, brush_cmds::layer_id(session, params));
  // In double precision: 0.1 pixel by default, 0.05 to 10.
  const double tolerance = std::clamp(
      params::given_number(params, decls::kMergeComponents[1]).value_or(0.1), 0.05, 10.0);
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  return session.edit(
      run, "Merge Shape Components",
      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        CORVANTHEL_TRY_ASSIGN(vec::ShapeLayer * shape, shape_layer_mut(doc, id));
        // At four times the size the tracer sees four samples per pixel in each direction. The
        // limit of 400'000'000 samples below therefore corresponds to a shape of roughly 5000 by
        // 5000 pixels, margins aside.
        const auto up = corvanthel_geom::Affine::scale(4, 4);
        const auto raster = corvanthel_vector::fill_rasterizer(shape->path.transform(up), 0.01);
        const auto& box = raster.bounds();
        if (shape->path.inverted || !box || !(box->max_x > box->min_x && box->max_y > box->min_y)) {
          shape->path.subpaths.clear();
        } else {
          // Widens the bounds by whole samples on every side, leaving a border outside the shape
          // around the mask. Bounds of 0 to 40 give -2 to 43, a width of 45 with the far edge
          // exclusive.
          const std::int64_t x0 = clamp_i32(std::floor(box->min_x) - 2),
                             y0 = clamp_i32(std::floor(box->min_y) - 2);
          const std::int64_t x1 = clamp_i32(std::ceil(box->max_x) + 3),
                             y1 = clamp_i32(std::ceil(box->max_y) + 3);
          // The coverage is held in memory at four times the shape's size: refuse what would not
          // fit.
          if ((x1 - x0) * (y1 - y0) > 400'000'000)
            return std::unexpected(EngineError::failed("shape too large to merge"));
          // The narrowing loses nothing, because `clamp_i32` has already kept the four values
          // within 32 bits.
          const corvanthel_geom::Rect rect{std::int32_t(x0), std::int32_t(y0), std::int32_t(x1),
                                           std::int32_t(y1)};
          // The coverage, and the tracer's crossings and outlines, at the scaled size.
          CORVANTHEL_TRY(memory::fits(rect, 4.0 * sizeof(float), "merging the shape's components",
                                      "over"));
          const std::vector<float> coverage = raster.render(rect);
          // The tolerance is given in the shape's own pixels but the tracing happens at the
          // enlarged scale, so it is multiplied by 4: the default 0.1 becomes 0.4 here, and is 0.1
          // again once the path is scaled by 0.25.
          shape->path = corvanthel_vector::trace::trace_mask(coverage, rect, 0.0f, 4 * tolerance)
                            .transform(corvanthel_geom::Affine::scale(0.25, 0.25));
          // The path is now a traced outline, so what these two held for the former path is
          // dropped with it.
          shape->live.reset();
          shape->psd_raw = {};
        }
        // Runs for an emptied path as well, so the layer's pixels follow the path in both cases.
        CORVANTHEL_TRY(render(doc, *shape));
        return shape_info(doc, id);
      });
}

// Turns the shape layer into a pixel layer in place: the layer and its id remain, only its content
// is exchanged.
Result<json::Value> shape_rasterize(Session& session, const json::Value& params,
                                    const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, brush_cmds::layer_id(session, params));
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  return session.edit(
      run, "Rasterize Shape", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        const auto at = doc.path_of(id);
        corvanthel_doc::Layer* layer = at ? doc.layer_at_mut(*at) : nullptr;
        if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
        auto* shape = std::get_if<vec::ShapeLayer>(&layer->content.kind);
        if (shape == nullptr)
          return std::unexpected(
              EngineError::failed("layer " + std::to_string(id.value) + " is not a shape layer"));
        // `render` fills the cache, so pixels already there are reused and a missing cache is
        // drawn first; the dereference below depends on this.
        if (!shape->cache) CORVANTHEL_TRY(render(doc, *shape));
        // The pixels must be moved out before `layer->content` is replaced, because `shape` points
        // into that content and must not be used afterwards.
        corvanthel_raster::Surface pixels = std::move(*shape->cache);
        const auto format = commands::layer_pixel_format(doc);
        // Converts only when the cache's format differs from the one the document's layers use.
        if (!(pixels.format() == format)) pixels = pixels.convert(format);
        layer->content = corvanthel_doc::LayerContent::raster(std::move(pixels));
        constexpr std::string_view kShapeBlocks[] = {"SoCo", "GdFl", "PtFl", "vmsk",
                                                     "vsms", "vstk", "vscg", "vogk"};
        // Drops the kept PSD blocks that describe a shape's fill, vector mask or stroke, as the
        // layer no longer is one; blocks with other keys stay. The key is viewed with its explicit
        // length, so it needs no terminating zero.
        std::erase_if(layer->psd_blocks, [&](const corvanthel_doc::KeptBlock& b) {
          const std::string_view key(reinterpret_cast<const char*>(b.key.data()), b.key.size());
          return std::find(std::begin(kShapeBlocks), std::end(kShapeBlocks), key) !=
                 std::end(kShapeBlocks);
        });
        return json::Value(json::Object{{"layer", id.value}});
      });
}

}  // namespace corvanthel_engine::vector_cmds
