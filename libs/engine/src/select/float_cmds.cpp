#include "select/float_cmds.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "select/channel_cmds.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::float_cmds {

namespace json = corvanthel_base::json;
using corvanthel_geom::Rect;

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

std::int32_t sat(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, kMin, kMax)); }

// `source` moved by whole pixels: the content of its content bounds copied sample for sample to
// the shifted rectangle; coordinates saturate at the 32-bit limits, and pixels pushed past them
// are dropped.
Surface translated(const Surface& source, std::int32_t dx, std::int32_t dy) {
  Surface out = source;
  out.clear_tiles();
  const Rect bounds = source.content_bounds();
  if (bounds.is_empty()) return out;
  const Rect target{sat(std::int64_t{bounds.x0} + dx), sat(std::int64_t{bounds.y0} + dy),
                    sat(std::int64_t{bounds.x1} + dx), sat(std::int64_t{bounds.y1} + dy)};
  // The part of the source that still lands inside the coordinate range.
  const Rect from{sat(std::int64_t{target.x0} - dx), sat(std::int64_t{target.y0} - dy),
                  sat(std::int64_t{target.x1} - dx), sat(std::int64_t{target.y1} - dy)};
  if (target.is_empty() || from.width() != target.width() || from.height() != target.height()) return out;
  out.write_interleaved(target, source.to_interleaved(from));
  return out;
}

// Lays `piece` over `base` (source over, straight alpha) within the piece's content bounds.
void composite_over(Surface& base, const Surface& piece) {
  const Rect r = piece.content_bounds();
  if (r.is_empty()) return;
  const std::size_t spp = base.format().samples_per_pixel();
  std::vector<float> p = piece.read_region(r);
  std::vector<float> b = base.read_region(r);
  for (std::size_t i = 0; i + spp <= b.size(); i += spp) {
    const float ap = p[i + spp - 1];
    const float ar = b[i + spp - 1];
    const float oa = ap + ar * (1.0f - ap);
    if (oa > 0.0f)
      for (std::size_t c = 0; c + 1 < spp; ++c) b[i + c] = (ap * p[i + c] + (1.0f - ap) * ar * b[i + c]) / oa;
    b[i + spp - 1] = oa;
  }
  base.write_region(r, b);
}

}  // namespace

Result<CutParts> CutParts::create(const Document& doc, LayerId layer) {
  if (!doc.selection) return std::unexpected(EngineError::failed("no selection"));
  const corvanthel_doc::Layer* l = doc.layer(layer);
  if (!l) return std::unexpected(EngineError::no_such_layer(layer));
  const Surface* px = l->content.as_raster();
  if (!px) return std::unexpected(EngineError::failed("the layer has no pixels to move"));
  const corvanthel_color::PixelFormat format{px->format().mode, px->format().sample, true};
  Surface rest = px->format().alpha ? *px : px->convert(format);
  Surface piece(format);
  const Rect sel = doc.selection->content_bounds();
  const Rect r = sel.intersect(rest.content_bounds());
  if (!r.is_empty()) {
    const std::size_t spp = format.samples_per_pixel();
    std::vector<float> rv = rest.read_region(r);
    std::vector<float> pv = rv;
    const std::vector<float> mv = doc.selection->read_region(r);
    const std::size_t mspp = doc.selection->format().samples_per_pixel();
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
  Surface result = rest;
  composite_over(result, translated(piece, dx, dy));
  *px = std::move(result);
  return clone;
}

Result<json::Value> drop_floating(Session& session, const RunCtx& run) {
  DocState* d = session.active_doc();
  if (!d) return json::Value(json::Object{{"dropped", false}});
  const bool current = d->floating && d->revision == d->floating_revision && d->doc->selection;
  if (!current) {
    d->floating.reset();
    return json::Value(json::Object{{"dropped", false}});
  }
  const std::shared_ptr<const CutParts> parts = std::move(d->floating);
  d->floating.reset();
  const LayerId layer = d->floating_layer;
  const auto [x, y] = d->floating_offset;
  const json::Value result = json::Object{{"dropped", true}, {"offset", json::Array{x, y}}};
  if (x == 0 && y == 0) return result;
  auto moved = parts->moved(*d->doc, x, y);
  if (!moved) return std::unexpected(std::move(moved.error()));
  auto change = [&](Document& clone, std::optional<LayerId>&) -> Result<json::Value> {
    corvanthel_doc::Layer* target = clone.layer_mut(layer);
    const corvanthel_doc::Layer* source = moved->layer(layer);
    if (!target || !source || !target->content.as_raster() || !source->content.as_raster())
      return std::unexpected(EngineError::no_such_layer(layer));
    *target->content.as_raster() = *source->content.as_raster();
    if (clone.selection) *clone.selection = translated(*clone.selection, x, y);
    return json::Value{};
  };
  auto done = session.edit(run, "Move Selected Pixels", change);
  if (!done) return std::unexpected(std::move(done.error()));
  return result;
}

}  // namespace corvanthel_engine::float_cmds
