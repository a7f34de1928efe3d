/*
 * Keeps a cut-out piece of a layer beside the document while it is being moved, and writes it into
 * the layer only when it is dropped. The first float_ call cuts the layer into a remainder and a
 * piece and stores them in the document state with the layer, the revision and an offset; later
 * calls only add to the offset. The stored revision is what ties the piece to the document: once
 * the two differ, the piece is stale. Both displayed and drop_floating build the moved picture
 * through CutParts::moved, so the preview and the final result agree.
 */
#include "select/float_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "corvanthel_algo/resample.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "distort/transform_cmds.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::float_cmds {

namespace json = corvanthel_base::json;
using corvanthel_geom::Rect;

namespace {

using corvanthel_algo::resample::translate_surface;

// A "dx" or "dy" of Float Selection: a finite number rounded half away from zero and clamped to
// ±10,000,000; anything else is 0.
std::int32_t step_param(const json::Value& params, const params::Decl& decl) {
  const json::Value* v = params::value_of(params, decl);
  if (!v || !v->is_number()) return 0;
  const double d = commands::number_of(*v);
  if (!std::isfinite(d)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::round(d), -10'000'000.0, 10'000'000.0));
}

// Adds in 64 bits and clamps, so many steps in one direction stop at the limit and don't wrap:
// 2,147,483,640 + 10 gives 2,147,483,647.
std::int32_t sat_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{a} + b, INT32_MIN, INT32_MAX));
}

// A piece counts only while the document is at the revision it was cut from and still has a
// selection.
bool is_current(const DocState& d) {
  return d.floating && d.revision == d.floating_revision && d.doc->selection.has_value();
}

}  // namespace

Result<CutParts> CutParts::create(const Document& doc, LayerId layer) {
  if (!doc.selection) return std::unexpected(EngineError::failed("no selection"));
  const corvanthel_doc::Layer* l = doc.layer(layer);
  if (!l) return std::unexpected(EngineError::no_such_layer(layer));
  const Surface* px = l->content.as_raster();
  if (!px) return std::unexpected(EngineError::failed("the layer has no pixels to move"));
  // Alpha is forced on because the cut is made in the alpha channel; a layer without it is
  // converted first.
  const corvanthel_color::PixelFormat format{px->format().mode, px->format().sample, true};
  Surface rest = px->format().alpha ? *px : px->convert(format);
  Surface piece(format);
  const Rect sel = doc.selection->content_bounds();
  const Rect r = sel.intersect(rest.content_bounds());
  // If the selection misses the layer's content, the remainder is the whole layer and the piece
  // stays empty, which is not an error.
  if (!r.is_empty()) {
    const std::size_t spp = format.samples_per_pixel();
    std::vector<float> rv = rest.read_region(r);
    std::vector<float> pv = rv;
    const std::vector<float> mv = doc.selection->read_region(r);
    const std::size_t mspp = doc.selection->format().samples_per_pixel();
    // Splits each pixel's alpha, the last sample, by the selection value m. With alpha 0.8 and m
    // 0.25 the piece gets 0.2 and the remainder 0.6. Where m is 0 the piece's colour samples are
    // cleared too.
    for (std::size_t i = 0; i * spp < rv.size(); ++i) {
      const float m = mv[i * mspp];
      float* p = pv.data() + i * spp;
      if (m <= 0.0f)
        std::fill(p, p + spp, 0.0f);
      else
        p[spp - 1] *= m;
      rv[i * spp + spp - 1] *= 1.0f - m;
    }
    rest.write_region(r, rv);
    rest.prune();
    piece.write_region(r, pv);
    piece.prune();
  }
  return CutParts{layer, std::move(rest), std::move(piece)};
}

Result<Document> CutParts::moved(const Document& doc, std::int32_t dx, std::int32_t dy) const {
  Document clone = doc;
  corvanthel_doc::Layer* l = clone.layer_mut(layer);
  if (!l) return std::unexpected(EngineError::no_such_layer(layer));
  Surface* px = l->content.as_raster();
  if (!px) return std::unexpected(EngineError::failed("the layer has no pixels to move"));
  // Starts from the untouched remainder each time, so dx and dy are the whole distance from the
  // original place and repeated moves add no losses.
  Surface result = rest;
  transform_cmds::composite_over(result, translate_surface(piece, dx, dy));
  *px = std::move(result);
  return clone;
}

Result<json::Value> drop_floating(Session& session, const RunCtx& run) {
  DocState* d = session.active_doc();
  if (!d) return json::Value(json::Object{{"dropped", false}});
  if (!is_current(*d)) {
    d->floating.reset();
    return json::Value(json::Object{{"dropped", false}});
  }
  const std::shared_ptr<const CutParts> parts = std::move(d->floating);
  // The slot is emptied before anything can fail, so no later path leaves a piece behind; `parts`
  // keeps the surfaces alive until the end.
  d->floating.reset();
  const LayerId layer = d->floating_layer;
  const auto [x, y] = d->floating_offset;
  const json::Value result = json::Object{{"dropped", true}, {"offset", json::Array{x, y}}};
  // An unmoved piece needs no edit, as the document still holds the uncut layer. Laying it back
  // could even alter soft edges: by the usual over formula, alpha 0.2 over 0.6 gives 0.68, not the
  // original 0.8.
  if (x == 0 && y == 0) return result;
  auto moved = parts->moved(*d->doc, x, y);
  if (!moved) return std::unexpected(std::move(moved.error()));
  auto change = [&](Document& clone, std::optional<LayerId>&) -> Result<json::Value> {
    corvanthel_doc::Layer* target = clone.layer_mut(layer);
    const corvanthel_doc::Layer* source = moved->layer(layer);
    if (!target || !source || !target->content.as_raster() || !source->content.as_raster())
      return std::unexpected(EngineError::no_such_layer(layer));
    *target->content.as_raster() = *source->content.as_raster();
    // The selection travels with the pixels, so it still outlines them after the drop.
    if (clone.selection) *clone.selection = translate_surface(*clone.selection, x, y);
    return json::Value{};
  };
  auto done = session.edit(run, "Move Selected Pixels", change);
  if (!done) return std::unexpected(std::move(done.error()));
  return result;
}

Result<json::Value> float_(Session& session, const json::Value& params, const RunCtx&) {
  const std::int32_t dx = step_param(params, decls::kDx);
  const std::int32_t dy = step_param(params, decls::kDy);
  DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  if (is_current(*d)) {
    // Only the offset grows; the surfaces aren't touched or cut again.
    d->floating_offset = {sat_add(d->floating_offset[0], dx), sat_add(d->floating_offset[1], dy)};
  } else {
    if (!d->active_layer()) return std::unexpected(EngineError::failed("no active layer"));
    auto parts = CutParts::create(*d->doc, *d->active_layer());
    if (!parts) return std::unexpected(std::move(parts.error()));
    d->floating = std::make_shared<const CutParts>(std::move(*parts));
    d->floating_layer = *d->active_layer();
    // Remembering the revision makes any later change to it mark this piece as stale.
    d->floating_revision = d->revision;
    d->floating_offset = {dx, dy};
  }
  return json::Value(
      json::Object{{"layer", json::Value(d->floating_layer.value)},
                   {"offset", json::Array{d->floating_offset[0], d->floating_offset[1]}}});
}

Result<json::Value> drop(Session& session, const json::Value&, const RunCtx& run) {
  return drop_floating(session, run);
}

// Returns the reason for a refusal, or nothing when the command may run.
std::optional<std::string> can_float(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document";
  // A piece already cut from this revision needs only the selection; the layer and its locks
  // aren't checked again.
  if (d->floating && d->revision == d->floating_revision) {
    if (d->doc->selection) return std::nullopt;
    return "there is no selection";
  }
  if (!d->doc->selection) return "there is no selection";
  const corvanthel_doc::Layer* layer =
      d->active_layer() ? d->doc->layer(*d->active_layer()) : nullptr;
  if (!layer) return "no active layer";
  if (!layer->content.as_raster()) return "the active layer has no pixels to move";
  const auto locks = d->doc->effective_locks(layer->id);
  if (locks.position || locks.all) return "layer \"" + layer->name + "\" is locked";
  return std::nullopt;
}

std::optional<std::string> has_document(const Session& session) {
  if (session.active_doc()) return std::nullopt;
  return "no document";
}

std::optional<Document> displayed(const DocState& state, std::int32_t dx, std::int32_t dy) {
  if (!is_current(state)) return std::nullopt;
  const auto& [x, y] = state.floating_offset;
  // The extra step is added to the stored offset for this picture only, so a drag can be previewed
  // without changing the state.
  auto moved = state.floating->moved(*state.doc, sat_add(x, dx), sat_add(y, dy));
  if (!moved) return std::nullopt;
  return std::move(*moved);
}

}  // namespace corvanthel_engine::float_cmds
