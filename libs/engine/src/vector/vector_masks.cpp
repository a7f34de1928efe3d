// Vector masks: adding, editing, toggling, describing, deleting and rasterizing a layer's vector
// mask.
#include <algorithm>

#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_vector/vector.hpp"
#include "core/memory_budget.hpp"
#include "vector/vector_cmds.hpp"
#include "vector/vector_params.hpp"

namespace corvanthel_engine::vector_cmds {
namespace {

// Shared so that edit, toggle, delete and rasterize report a missing mask in the same words.
constexpr std::string_view kNoMask = "layer has no vector mask";

// A number that is not finite becomes null, since JSON has no way to write it.
json::Value masks_f32(float v) { return std::isfinite(v) ? json::Value(double(v)) : json::Value(); }

// Finds the layer for changing. The pointer leads into `doc` itself, so it serves only while that
// document lives and its layers are not rearranged.
Result<corvanthel_doc::Layer*> layer_in(Document& doc, LayerId id) {
  const auto at = doc.path_of(id);
  corvanthel_doc::Layer* layer = at ? doc.layer_at_mut(*at) : nullptr;
  if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  return layer;
}

// A layer without a mask is answered with a null `vectorMask` and no path keys, so a caller can
// tell the cases apart. A missing layer looks the same here, which is why `vector_mask_info`
// checks for it first.
json::Value info_of(const Document& doc, LayerId id) {
  const corvanthel_doc::Layer* layer = doc.layer(id);
  if (layer == nullptr || !layer->vector_mask)
    return json::Object{{"layer", id.value}, {"vectorMask", json::Value()}};
  const vec::VectorMask& m = *layer->vector_mask;
  // Density is held as 0..1 and reported in per cent, the unit `vector_mask_edit` reads; feather
  // goes out unscaled.
  return json::Object{{"layer", id.value},
                      {"path", path_json(m.path)},
                      {"enabled", m.enabled},
                      {"linked", m.linked},
                      {"density", masks_f32(m.density * 100.0f)},
                      {"feather", masks_f32(m.feather)}};
}

// The work path of the active document, or "no work path".
Result<vec::Path> work_path_of(const Session& session) {
  const DocState* d = session.active_doc();
  // Having no document and having no work path give the same error.
  if (d == nullptr || !d->doc->work_path)
    return std::unexpected(EngineError::failed("no work path"));
  // Returned by value, so `vector_mask_add` can invert its path without touching the document's
  // work path.
  return *d->doc->work_path;
}

// Runs `change` on layer `id` of a copy of the active document as one step labelled `label`.
template <typename F>
Result<json::Value> mask_edit(Session& session, const RunCtx& run, std::string_view label,
                              LayerId id, F&& change) {
  // Checked before the edit begins, so that without a document no step is attempted.
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  return session.edit(run, label,
                      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        // The layer is looked up in the document handed to the step. A pointer
                        // taken earlier from the active document would change the wrong copy.
                        CORVANTHEL_TRY_ASSIGN(corvanthel_doc::Layer * layer, layer_in(doc, id));
                        return change(doc, *layer);
                      });
}

}  // namespace

// Only reads, so it makes no step. The layer is checked here because `info_of` would report an
// unknown id as a layer without a mask.
Result<json::Value> vector_mask_info(const Session& session, LayerId id) {
  const DocState* d = session.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  if (!d->doc->path_of(id)) return std::unexpected(EngineError::no_such_layer(id));
  return info_of(*d->doc, id);
}

// Takes the path from the first source that applies: `path`, then `name`, then the work path if
// `from_current` is set, else an empty path. All of this happens before the step starts, so
// unreadable input leaves the document alone. A `hide` argument wins over the `hide` parameter.
Result<json::Value> vector_mask_add(Session& session, const json::Value& params, const RunCtx& run,
                                    bool from_current, std::optional<bool> hide) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, brush_cmds::layer_id(session, params));
  // Stays empty if no source is given; such a mask reveals all, or hides all once inverted.
  vec::Path path;
  const json::Value* given = params::value_of(params, decls::kPathParam);
  const json::Value* name = params::value_of(params, decls::kMaskPathName);
  if (given != nullptr) {
    auto read = parse_path(*given);
    // The reader's failure is reworded as an invalid-parameters error of this command;
    // `vector_mask_edit` does likewise under its own name.
    if (!read) return std::unexpected(bad("layer.vectorMask.add", to_string(read.error())));
    path = std::move(*read);
  } else if (name != nullptr) {
    // A `name` that is not a string is handed on as no name at all.
    const std::optional<std::string> text =
        name->is_string() ? std::optional<std::string>(name->as_string()) : std::nullopt;
    if (is_work_name(text)) {
      CORVANTHEL_TRY_ASSIGN(path, work_path_of(session));
    } else {
      CORVANTHEL_TRY_ASSIGN(path, resolve_path(session, text));
    }
  } else if (from_current) {
    CORVANTHEL_TRY_ASSIGN(path, work_path_of(session));
  }
  // The parameter is looked up only if the caller did not decide already, and a value that is not
  // a boolean is ignored.
  if (!hide && params.is_object())
    if (const json::Value* h = params::value_of(params, decls::kHide); h != nullptr && h->is_bool())
      hide = h->as_bool();
  // Flips the flag and does not set it: a given path that is already inverted comes out not
  // inverted when `hide` is true.
  if (hide.value_or(false)) path.inverted = !path.inverted;
  return mask_edit(
      session, run, "Add Vector Mask", id,
      [&](Document& doc, corvanthel_doc::Layer& layer) -> Result<json::Value> {
        // The content is tested inside the step, where the layer is at hand.
        if (std::holds_alternative<vec::ShapeLayer>(layer.content.kind))
          return std::unexpected(
              EngineError::failed("a shape layer's path is already its vector mask"));
        // Dereferencing the path is valid because `mask_edit` has just found this layer in the
        // same document.
        if (doc.locks_at(*doc.path_of(id)).all)
          return std::unexpected(EngineError::failed("layer \"" + layer.name + "\" is locked"));
        // Replaces a vector mask the layer may already have, with its settings. `path` is moved
        // out here, so this body must not be run a second time.
        layer.vector_mask = vec::VectorMask{std::move(path), true, true, 1.0f, 0.0f};
        return info_of(doc, id);
      });
}

// Changes only what the parameters name; a key that is missing or of the wrong type leaves its
// setting as it is. The path is parsed before the step, so a faulty one ends the command early.
Result<json::Value> vector_mask_edit(Session& session, const json::Value& params,
                                     const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, brush_cmds::layer_id(session, params));
  std::optional<vec::Path> path;
  if (const json::Value* p = params::value_of(params, decls::kPathParam)) {
    auto read = parse_path(*p);
    if (!read) return std::unexpected(bad("layer.vectorMask.edit", to_string(read.error())));
    path = std::move(*read);
  }
  return mask_edit(session, run, "Edit Vector Mask", id,
                   [&](Document& doc, corvanthel_doc::Layer& layer) -> Result<json::Value> {
                     if (!layer.vector_mask)
                       return std::unexpected(EngineError::failed(std::string(kNoMask)));
                     vec::VectorMask& m = *layer.vector_mask;
                     // The new path must go in before `invert` is handled below, or the flip would
                     // be lost with the old path. A path given as inverted together with `invert`
                     // true ends up not inverted.
                     if (path) m.path = std::move(*path);
                     if (const json::Value* v = params::value_of(params, decls::kEnabled);
                         v != nullptr && v->is_bool())
                       m.enabled = v->as_bool();
                     if (const json::Value* v = params::value_of(params, decls::kLinked);
                         v != nullptr && v->is_bool())
                       m.linked = v->as_bool();
                     // Per cent to a factor, limited to 0..1: 25 gives 0.25 and 130 gives 1.
                     if (const auto v = params::given_number(params, decls::kDensity))
                       m.density = std::clamp(float(*v / 100.0), 0.0f, 1.0f);
                     // A negative feather becomes 0; there is no upper limit here.
                     if (const auto v = params::given_number(params, decls::kMaskFeather))
                       m.feather = *v < 0 ? 0.0f : float(*v);
                     // An action and not a state: true flips the flag on every call, and false
                     // does nothing.
                     if (const json::Value* v = params::value_of(params, decls::kInvert);
                         v != nullptr && v->is_bool() && v->as_bool())
                       m.path.inverted = !m.path.inverted;
                     return info_of(doc, id);
                   });
}

// Sets the flag named by `key` to a given boolean or else flips it. The change itself is left to
// `vector_mask_edit`, so the step carries that command's label.
Result<json::Value> toggle_vector_mask(Session& session, const json::Value& params,
                                       const RunCtx& run, std::string_view key) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, brush_cmds::layer_id(session, params));
  const DocState* d = session.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  // Ensures that the layer exists, since the pointer fetched next is used without a null test.
  if (!d->doc->path_of(id)) return std::unexpected(EngineError::no_such_layer(id));
  const corvanthel_doc::Layer* layer = d->doc->layer(id);
  if (!layer->vector_mask) return std::unexpected(EngineError::failed(std::string(kNoMask)));
  // Any key other than that of `kEnabled` is treated as the linked flag, so callers must pass one
  // of those two.
  const bool current =
      key == decls::kEnabled.key ? layer->vector_mask->enabled : layer->vector_mask->linked;
  const json::Value* given = params.find(key);
  // With the mask enabled and no boolean given the value is false; an explicit true keeps it
  // enabled.
  const bool value = given != nullptr && given->is_bool() ? given->as_bool() : !current;
  // The parameters are built anew with just the layer and the flag, so other keys in the caller's
  // parameters have no effect.
  return vector_mask_edit(session, json::Object{{"layer", id.value}, {std::string(key), value}},
                          run);
}

// The command form of `vector_mask_info`: it takes the layer from the parameters and ignores the
// run context, as nothing is changed.
Result<json::Value> vector_mask_info_cmd(Session& session, const json::Value& params,
                                         const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, brush_cmds::layer_id(session, params));
  return vector_mask_info(session, id);
}

// A layer without a vector mask is an error and not a silent success. On success the result is
// null.
Result<json::Value> vector_mask_delete(Session& session, const json::Value& params,
                                       const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, brush_cmds::layer_id(session, params));
  return mask_edit(session, run, "Delete Vector Mask", id,
                   [&](Document&, corvanthel_doc::Layer& layer) -> Result<json::Value> {
                     if (!layer.vector_mask)
                       return std::unexpected(EngineError::failed(std::string(kNoMask)));
                     layer.vector_mask.reset();
                     return json::Value();
                   });
}

// Turns the vector mask into pixels and multiplies them into the layer mask, making one if needed.
// The vector mask is gone afterwards.
Result<json::Value> vector_mask_rasterize(Session& session, const json::Value& params,
                                          const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, brush_cmds::layer_id(session, params));
  return mask_edit(
      session, run, "Rasterize Vector Mask", id,
      [&](Document& doc, corvanthel_doc::Layer& layer) -> Result<json::Value> {
        if (!layer.vector_mask) return std::unexpected(EngineError::failed(std::string(kNoMask)));
        // Moving the value out leaves the optional engaged, so the reset that follows is needed to
        // remove the mask.
        const vec::VectorMask mask = std::move(*layer.vector_mask);
        layer.vector_mask.reset();
        // Document sizes are unsigned and the rectangle's are signed, so each side is capped at
        // the largest 32-bit signed value before the conversion.
        const corvanthel_geom::Rect canvas{
            0, 0, std::int32_t(std::min<std::uint32_t>(doc.size.width, INT32_MAX)),
            std::int32_t(std::min<std::uint32_t>(doc.size.height, INT32_MAX))};
        // The coverage, the mask's values and its tiles over the whole canvas at once.
        CORVANTHEL_TRY(memory::fits(canvas, 2.0 * sizeof(float) + double(corvanthel_color::bytes(doc.depth)),
                                    "rasterizing the vector mask", "over"));
        // Computed only after the memory check has passed. That check counts two floats and one
        // stored sample per pixel; with one-byte samples this is 9 bytes, or 108 million for 4000
        // by 3000 pixels.
        const std::vector<float> coverage = corvanthel_vector::vector_mask_values(mask, canvas);
        // The new mask is white by default, so multiplying by the coverage yields the coverage
        // alone and pixels outside the canvas stay revealed.
        if (!layer.mask) {
          const float white = 1.0f;
          layer.mask = corvanthel_doc::LayerMask{
              corvanthel_raster::Surface::with_default(
                  {corvanthel_color::ColorMode::Grayscale, doc.depth, false}, std::span(&white, 1)),
              true, true, 1.0f, 0.0f};
        }
        // A pixel stays visible only as far as both masks allow: 0.5 in the layer mask with
        // coverage 0.5 gives 0.25. Only the canvas is read and written back, so mask pixels
        // outside it keep their values.
        std::vector<float> values = layer.mask->surface.read_region(canvas);
        for (std::size_t i = 0; i < values.size() && i < coverage.size(); ++i)
          values[i] *= coverage[i];
        layer.mask->surface.write_region(canvas, values);
        layer.mask->surface.prune();
        // Just the layer's id, as there is no vector mask left to describe.
        return json::Value(json::Object{{"layer", id.value}});
      });
}

}  // namespace corvanthel_engine::vector_cmds
