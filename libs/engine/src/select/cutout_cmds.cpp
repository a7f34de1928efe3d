// Remove Background as a background job over a copy of the document.
#include "select/cutout_cmds.hpp"

#include <fmt/format.h>

#include "core/jobs.hpp"
#include "corvanthel_algo/matting.hpp"
#include "corvanthel_algo/segment/subject.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "select/channel_cmds.hpp"
#include "select/smartselect_cmds.hpp"

namespace corvanthel_engine::cutout_cmds {

namespace {

namespace matting = corvanthel_algo::matting;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerId;
using corvanthel_geom::Rect;

// Masks a layer down to the picture's subject. `enabled` and `check` decide from the current
// document whether the layer may be changed; `run` repeats that check, reads the parameters and
// hands `cut_out` to `jobs::edit_job`. `cut_out` finds and refines the subject region before it
// first writes to its Document, so a cancelled or subjectless run returns with that Document
// unchanged. The rectangle it returns passes through the callback in `run` and becomes the
// "bounds" of the answer.
constexpr params::Decl kParams[] = {params::typed("layer", "id").opt(),
                                    params::flag("sampleAllLayers", false).wrong_is_false(),
                                    params::flag("refine", true)};
constexpr std::string_view kResult =
    "\u2192 {layer,bounds} (adds a layer mask from Select Subject; the Background becomes a normal "
    "layer)";

// Names the layer by id, not by pointer, because `cut_out` works on the Document it is handed and
// has to look the layer up there.
struct Input {
  LayerId layer;
  bool all_layers = false;
  bool refine = true;
};

// The lowest top-level layer when it is a Background: a pixel layer locked for transparency and
// position and not clipped.
bool is_background(const Document& doc, LayerId id) {
  if (doc.layers.size() == 0) return false;
  const Layer& l = doc.layers[0];
  // The id test comes first in meaning: a layer with the same locks higher in the stack is not a
  // Background, since only index 0 is looked at.
  return l.id == id && l.content.as_raster() && l.locks.transparency && l.locks.position &&
         !l.clipped;
}

Result<std::array<std::int32_t, 4>> cut_out(Input in, Document& doc, JobCtx ctx) {
  ctx.progress("Finding subject", 0.1f);
  const Rect image = channel_cmds::canvas(doc);
  std::optional<corvanthel_algo::selection::MaskRegion> region;
  {
    // The sampler lives only inside this block, so it is destroyed before the layer and the
    // selection are changed below.
    const auto source = smartselect_cmds::sampler_for(doc, in.layer, in.all_layers);
    region = corvanthel_algo::segment::subject::select_subject(*source, image);
    if (!region) return std::unexpected(EngineError::failed("no subject found"));
    if (ctx.cancelled()) return std::unexpected(EngineError::cancelled());
    if (in.refine) {
      ctx.progress("Refining edge", 0.6f);
      auto refined = matting::refine_mask(*source, matting::region_reader(*region), region->rect,
                                          image, matting::RefineParams{2, 10, 0.5f, 10, 0, true});
      // Refining is optional: when it yields nothing, the unrefined region stays in use and the
      // command still succeeds.
      if (refined) region = std::move(refined);
      if (ctx.cancelled()) return std::unexpected(EngineError::cancelled());
    }
  }
  // Clearing both locks is what ends the Background state, as `is_background` requires them; the
  // test therefore has to run before they change.
  if (is_background(doc, in.layer)) {
    Layer& bg = doc.layers.mut(0);
    bg.name = "Layer 0";
    bg.locks.transparency = false;
    bg.locks.position = false;
  }
  Layer* target = doc.layer_mut(in.layer);
  if (!target) return std::unexpected(EngineError::no_such_layer(in.layer));
  corvanthel_doc::LayerMask mask = corvanthel_doc::LayerMask::reveal_all();
  mask.surface = matting::region_surface(*region);
  // Replaces the whole mask, so one the layer already had is lost rather than combined with the
  // subject.
  target->mask = std::move(mask);
  doc.selection.reset();
  const Rect& r = region->rect;
  // Corners become origin and size: x 10 to 110 and y 20 to 70 give {10, 20, 100, 50}. A reversed
  // rectangle gives size 0, not a negative one.
  return std::array<std::int32_t, 4>{r.x0, r.y0, std::max(r.x1 - r.x0, 0),
                                     std::max(r.y1 - r.y0, 0)};
}

}  // namespace

std::optional<std::string> check(const Document& document, LayerId layer) {
  const Layer* l = document.layer(layer);
  if (!l) return std::nullopt;
  if (!l->content.as_raster())
    return fmt::format("the layer is a {} layer, not a pixel layer", kind_name(*l));
  const corvanthel_doc::Locks locks = document.effective_locks(layer);
  if (locks.pixels || locks.all)
    return fmt::format("Could not complete your request because the layer \"{}\" is locked",
                       l->name);
  return std::nullopt;
}

std::optional<std::string> enabled(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  const auto id = d->active_layer();
  if (!id || !d->doc->layer(*id)) return "no active layer";
  return check(*d->doc, *id);
}

params::Form form() { return {kParams, kResult}; }

Result<json::Value> run(Session& session, const json::Value& params, const RunCtx& ctx) {
  CORVANTHEL_TRY_ASSIGN(const LayerId layer, commands::layer_param(session, params));
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  // Has to precede `check`, which returns no reason for a layer that doesn't exist.
  if (!d->doc->layer(layer)) return std::unexpected(EngineError::no_such_layer(layer));
  if (auto reason = check(*d->doc, layer))
    return std::unexpected(EngineError::failed(std::move(*reason)));
  // Binds by position, so the names must follow the order of `kParams`; swapping the two flags
  // there alone would silently exchange their meaning here.
  const auto& [layer_d, all_d, refine_d] = kParams;
  Input in{layer, params::read_flag(params, all_d), params::read_flag(params, refine_d)};
  return jobs::edit_job(
      session, ctx, "Remove Background", in, cut_out,
      [layer](Session&, std::array<std::int32_t, 4> b) -> Result<json::Value> {
        json::Array bounds;
        for (const std::int32_t v : b) bounds.push_back(json::Value(static_cast<std::int64_t>(v)));
        return json::Value(json::Object{{"bounds", json::Value(std::move(bounds))},
                                        {"layer", json::Value(layer.value)}});
      });
}

}  // namespace corvanthel_engine::cutout_cmds
