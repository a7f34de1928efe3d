/*
 * Carries out Free Transform: a layer tree, or a lone mask, channel or Quick Mask, is mapped
 * through a homography, and the selection goes with it. The command first works out the target,
 * the frame and the map, then estimates the memory and reach of all resampling together, and only
 * then edits a working copy. Inside the edit the pixels move first, split by the selection where
 * there is one, then derived caches are refreshed, and the selection itself moves last. Surfaces
 * with transparency are warped directly; mask-like ones are warped as value and coverage and
 * blended over their default value, so that vacated places show that default.
 */
#include "distort/transform_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <tbb/enumerable_thread_specific.h>

#include "core/memory_budget.hpp"
#include "corvanthel_algo/transform.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/channel_view.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/snap.hpp"
#include "corvanthel_vector/compiled_shape.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/smart_cmds.hpp"
#include "select/channel_cmds.hpp"
#include "type/type_cmds.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine::transform_cmds {

// Returns nothing when the active layer's id still resolves in the document, otherwise the reason
// as text.
std::optional<std::string> has_layer(const Session& session) {
  const DocState* d = session.active_doc();
  if (d && d->active_layer() && d->doc->layer(*d->active_layer())) return std::nullopt;
  return "no active layer";
}

using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerId;
using corvanthel_doc::Locks;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

namespace {

// The surface that holds a layer's pixels: raster pixels or the rendered cache of a text, shape
// or smart-object layer.
const Surface* pixels_of(const Layer& layer) {
  // The result points into the layer itself, so it holds only as long as that content is not
  // replaced.
  if (const auto* raster = std::get_if<Surface>(&layer.content.kind)) return raster;
  if (const auto* text = std::get_if<corvanthel_doc::text::TextLayer>(&layer.content.kind))
    return text->cache ? &*text->cache : nullptr;
  if (const auto* shape = std::get_if<corvanthel_doc::vector::ShapeLayer>(&layer.content.kind))
    return shape->cache ? &*shape->cache : nullptr;
  if (const auto* smart = std::get_if<corvanthel_doc::LayerContent::Smart>(&layer.content.kind))
    return smart->cache ? &*smart->cache : nullptr;
  // Groups, adjustments and fills own no pixels; frame_of then falls back to their mask.
  return nullptr;
}

// The rectangle a layer occupies: the union of its children's frames for a group, the content
// bounds of its pixels otherwise, and the mask's bounds when those are empty. The selection clips
// each leaf, so a group unites frames that are already clipped, while its own mask fallback is
// left unclipped. An empty result is reduced to the zero Rect.
Rect frame_of(const Layer& layer, const std::optional<Surface>& selection) {
  Rect r;
  if (const auto* children = layer.children()) {
    for (const Layer& child : *children) {
      const Rect c = frame_of(child, selection);
      // Empty frames are left out of the union, so a child without content cannot stretch the
      // group's frame.
      if (!c.is_empty()) r = r.union_(c);
    }
    if (!r.is_empty()) return r;
  } else if (const Surface* px = pixels_of(layer)) {
    r = px->content_bounds();
  }
  if (r.is_empty()) r = layer.mask ? layer.mask->surface.content_bounds() : Rect{};
  if (!layer.is_group() && selection) r = r.intersect(selection->content_bounds());
  return r.is_empty() ? Rect{} : r;
}

// Calls `f(rect)` for the part of `r` inside each 256-pixel tile, row by row.
template <typename F>
void each_tile_part(const Rect& r, F&& f) {
  // Cutting at tile edges keeps each buffer to at most 256 × 256 pixels, however large the
  // rectangle is.
  for (const corvanthel_geom::TileCoord t : r.tiles()) {
    const Rect part = corvanthel_geom::tile_rect(t).intersect(r);
    if (!part.is_empty()) f(part);
  }
}

// Lays a resampled value-and-coverage surface over the first channel of `under`: each value r
// becomes g·a + r·(1 − a), tile by tile over the tiles `moved` holds (never its bounding box,
// which a far-thrown thin result makes vast).
void lay_moved(const Surface& moved, Surface& under) {
  // The source has two samples per pixel, but the destination may have more; its samples after the
  // first are written back as they were read.
  const std::size_t spp = under.format().samples_per_pixel();
  std::vector<float> over, values;
  for (const auto& [coord, tile] : moved.tiles()) {
    const Rect part = corvanthel_geom::tile_rect(coord);
    moved.read_region_into(part, over);
    under.read_region_into(part, values);
    for (std::size_t i = 0; i < over.size() / 2; ++i) {
      // With value 0.8 at coverage 0.25 over 0.4, the result is 0.2 + 0.3 = 0.5; coverage 0 leaves
      // the old value.
      const float a = over[2 * i + 1];
      values[i * spp] = over[2 * i] * a + values[i * spp] * (1.0f - a);
    }
    under.write_region(part, values);
  }
}

}  // namespace

// The default frame of a layer, clipped by the document's selection; an unknown id gives the zero
// Rect.
Rect transform_bounds(const Document& doc, LayerId id) {
  const Layer* layer = doc.layer(id);
  return layer ? frame_of(*layer, doc.selection) : Rect{};
}

// Locks that the groups around a layer impose on it. Dropping the last step of its path leaves the
// parent group's path; a top-level layer, whose path has one step, and an unknown id inherit none.
Locks group_locks(const Document& doc, LayerId id) {
  auto path = doc.path_of(id);
  if (!path || path->size() < 2) return Locks{};
  path->pop_back();
  return doc.locks_at(*path);
}

// Decides whether the target transforms without its layer. A null success means that it does not:
// the target is the layer's pixels, or a mask linked to them. Otherwise the pointer leads into
// `doc`, and a target that does not exist is an error. `id` is read only after `has_layer` has
// been checked, so callers without a layer may pass an empty id.
Result<const Surface*> lone_target(const Document& doc, bool has_layer, LayerId id,
                                   const json::Value& params) {
  using Kind = channel_cmds::ParamTarget::Kind;
  const channel_cmds::ParamTarget target = channel_cmds::target_of(params);
  switch (target.kind) {
    case Kind::Pixels: return nullptr;
    case Kind::Mask: {
      if (!has_layer) return std::unexpected(EngineError::failed("no active layer"));
      const Layer* layer = doc.layer(id);
      if (!layer) return std::unexpected(EngineError::no_such_layer(id));
      if (!layer->mask) return std::unexpected(EngineError::failed("layer has no mask"));
      // A linked mask is handled by transform_layer together with its layer, so it does not count
      // as a lone target.
      return layer->mask->linked ? nullptr : &layer->mask->surface;
    }
    case Kind::Channel:
      // The bound is tested before the index is narrowed and used; a document with 2 channels
      // accepts 0 and 1.
      if (target.channel >= doc.channels.size())
        return std::unexpected(EngineError::failed(fmt::format(
            "no alpha channel {} (document has {})", target.channel, doc.channels.size())));
      return &doc.channels[static_cast<std::size_t>(target.channel)].surface;
    case Kind::QuickMask:
      if (!doc.quick_mask) return std::unexpected(EngineError::failed("not in Quick Mask mode"));
      return &doc.quick_mask->surface;
  }
  return nullptr;
}

// The writable counterpart of lone_target. The const lookup runs first, so that both make the same
// decision and give the same errors; only a real lone target is then fetched for writing.
Result<Surface*> lone_target_mut(Document& doc, bool has_layer, LayerId id,
                                 const json::Value& params) {
  CORVANTHEL_TRY_ASSIGN(const Surface* lone, lone_target(doc, has_layer, id, params));
  if (!lone) return nullptr;
  CORVANTHEL_TRY_ASSIGN(
      auto target, channel_cmds::target_surface(doc, has_layer ? std::optional(id) : std::nullopt,
                                                channel_cmds::target_of(params)));
  return target.surface;
}

// Divides a surface into the part that moves and the part that stays, sharing out alpha by the
// selection and leaving colour alone. At alpha 0.8 and mask 0.25 the moving part gets 0.2 and the
// remaining part 0.6, which add up to the original.
Split split_selected(const Surface& surface, const Surface& selection) {
  const corvanthel_color::PixelFormat format{surface.format().mode, surface.format().sample, true};
  // Both halves carry alpha even when the source has none, since the remaining part needs it to
  // show a hole where pixels were taken away.
  Split out{Surface(format), surface.format().alpha ? surface : surface.convert(format)};
  // The walk covers the surface's whole content; where the mask is 0, the moving alpha becomes 0
  // and the remaining alpha is unchanged.
  const Rect b = surface.content_bounds();
  const std::size_t n = format.samples_per_pixel();
  std::vector<float> values, mask, moving;
  each_tile_part(b, [&](const Rect& part) {
    out.remaining.read_region_into(part, values);
    selection.read_region_into(part, mask);
    // Copied before the loop so that both halves start with the same colours; the loop then
    // rewrites only their alpha samples.
    moving = values;
    for (std::size_t i = 0; i < mask.size(); ++i) {
      const float a = values[i * n + n - 1];
      moving[i * n + n - 1] = a * mask[i];
      values[i * n + n - 1] = a * (1.0f - mask[i]);
    }
    out.moving.write_region(part, moving);
    out.remaining.write_region(part, values);
  });
  out.moving.prune();
  return out;
}

// The same split for surfaces that cannot be transparent. The moving part holds each value with
// the mask as its coverage, and the remaining part fades towards the default value where pixels
// leave. Surfaces with alpha, or in a mode other than Bitmap, Grayscale or Duotone, give none.
std::optional<Split> split_gray_selected(const Surface& surface, const Surface& selection) {
  using corvanthel_color::ColorMode;
  const auto mode = surface.format().mode;
  if (surface.format().alpha ||
      (mode != ColorMode::Bitmap && mode != ColorMode::Grayscale && mode != ColorMode::Duotone))
    return std::nullopt;
  const float d = surface.default_pixel().at(0);
  Split out{Surface(corvanthel_color::PixelFormat{mode, surface.format().sample, true}), surface};
  std::vector<float> values, mask, moving;
  // The selection's bounds are walked rather than the surface's content, because pixels at the
  // default value inside the selection move too and must cover what they land on.
  each_tile_part(selection.content_bounds(), [&](const Rect& part) {
    surface.read_region_into(part, values);
    selection.read_region_into(part, mask);
    // Without alpha these modes have one sample per pixel, so values and mask line up index by
    // index and the pairs need twice the room.
    moving.resize(2 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      moving[2 * i] = values[i];
      moving[2 * i + 1] = mask[i];
      // With default 1, value 0.2 and mask 0.5 this leaves 0.5 + 0.1 = 0.6; a fully selected pixel
      // becomes the default itself.
      values[i] = d * mask[i] + (1.0f - mask[i]) * values[i];
    }
    out.moving.write_region(part, moving);
    out.remaining.write_region(part, values);
  });
  out.moving.prune();
  out.remaining.prune();
  return out;
}

// Moves only the selected part of a mask-like surface: split, warp the moving half, then blend it
// over what remains by its coverage.
Surface warp_gray_selected(const Surface& surface, const Surface& selection,
                           const corvanthel_algo::Homography& h,
                           corvanthel_algo::transform::Interp interp) {
  auto split = split_gray_selected(surface, selection);
  // A format that cannot be split is warped as a whole, without regard to the selection.
  if (!split) return warp_gray(surface, h, static_cast<int>(interp), kReachRect);
  // With nothing under the selection to move, there is nothing to warp.
  if (split->moving.content_bounds().is_empty()) return std::move(split->remaining);
  const Surface moved = corvanthel_algo::transform::warp_surface(
      split->moving, split->moving.content_bounds(), h, interp);
  lay_moved(moved, split->remaining);
  split->remaining.prune();
  return std::move(split->remaining);
}

// Rebuilds what text, shapes and smart objects derive from their geometry, going down through
// groups. It reads `doc` while it writes to `layer`, so a caller whose layer lives in the document
// being edited passes a snapshot of that document.
void refresh_text(const Document& doc, Layer& layer) {
  if (auto* children = layer.children()) {
    for (std::size_t i = 0; i < children->size(); ++i) refresh_text(doc, children->mut(i));
    return;
  }
  if (auto* text = std::get_if<corvanthel_doc::text::TextLayer>(&layer.content.kind)) {
    type_cmds::refresh_geometry(doc, *text);
  } else if (auto* shape = std::get_if<corvanthel_doc::vector::ShapeLayer>(&layer.content.kind)) {
    // A shape is drawn afresh from its geometry, so repeated transforms do not soften its edges as
    // resampling the old cache would.
    shape->cache = corvanthel_vector::render_shape(*shape, commands::layer_pixel_format(doc),
                                                   channel_cmds::canvas(doc));
  } else if (auto* smart = std::get_if<corvanthel_doc::LayerContent::Smart>(&layer.content.kind)) {
    // The render can fail or come back empty; in both cases the existing cache stays, which
    // transform_layer has already resampled to the new position.
    auto rendered = smart_cmds::render(doc, *smart);
    if (rendered && *rendered) smart->cache = std::move(**rendered);
  }
}

// Lays `source` over `destination` with colour not multiplied by alpha, taking the last sample of
// each format as alpha. Only tiles under the source's content bounds are replaced. New tiles are
// computed in parallel from an unchanged destination and stored afterwards on the calling thread.
void composite_over(corvanthel_raster::Surface& destination,
                    const corvanthel_raster::Surface& source) {
  using corvanthel_geom::TileCoord;
  using corvanthel_raster::Surface;
  using corvanthel_raster::Tile;
  const corvanthel_geom::Rect r = source.content_bounds();
  if (r.is_empty()) return;
  const std::size_t sd = destination.format().samples_per_pixel();
  const std::size_t ss = source.format().samples_per_pixel();
  // The last-sample index below is the count minus 1, which would wrap around for a count of 0.
  if (sd == 0 || ss == 0) return;
  struct Scratch {
    std::vector<float> src, dst;
  };
  // Each worker thread keeps its own buffers, so they are reused from tile to tile without
  // locking.
  tbb::enumerable_thread_specific<Scratch> scratch;
  // The destination tile at `t` with the source laid over its part of `r`, written into a
  // surface of its own that starts out holding the destination's tile, so that the bytes are
  // those an in-place write would give.
  const auto composite_tile = [&](TileCoord t) {
    const corvanthel_geom::Rect clip = corvanthel_geom::tile_rect(t).intersect(r);
    auto& [src, dst] = scratch.local();
    source.read_region_into(clip, src);
    destination.read_region_into(clip, dst);
    const std::size_t n =
        static_cast<std::size_t>(clip.width()) * static_cast<std::size_t>(clip.height());
    for (std::size_t i = 0; i < n; ++i) {
      float* d = dst.data() + i * sd;
      const float* s = src.data() + i * ss;
      const float as = s[ss - 1];
      const float ad = d[sd - 1];
      // With source alpha 0.5 and destination alpha 0.5, out is 0.75; colours 0.9 over 0.3 then
      // give (0.45 + 0.075) / 0.75 = 0.7.
      const float out = as + ad * (1.0f - as);
      // Where both alphas are 0 the division has no meaning, so the destination's colour is kept.
      // The loop stops at the shorter format's colour samples, which keeps either alpha from being
      // read as colour.
      if (out > 0.0f)
        for (std::size_t c = 0; c + 1 < sd && c + 1 < ss; ++c)
          d[c] = (as * s[c] + (1.0f - as) * ad * d[c]) / out;
      d[sd - 1] = out;
    }
    Surface local = Surface::with_default_bytes(destination.format(), destination.default_bytes());
    if (const auto it = destination.tiles().find(t); it != destination.tiles().end())
      local.set_tile(t, it->second);
    local.write_region(clip, dst);
    // The clip lies inside tile t and is not empty, since t was picked from `r`, so the one tile
    // in `local` is the result.
    return local.tiles().begin()->second;
  };
  // Rows of tiles in batches of at least 64 tiles, the tiles of a batch on the pool, stored back
  // in order after each batch.
  std::vector<TileCoord> coords;
  std::vector<std::shared_ptr<Tile>> done;
  // Shifting by 8 divides by the tile size and rounds down, so pixel -1 falls in tile -1. The far
  // edges are exclusive, hence the minus 1: y1 = 256 ends in tile 0, not tile 1.
  const std::int32_t ty0 = r.y0 >> 8, ty1 = (r.y1 - 1) >> 8;
  for (std::int64_t ty = ty0; ty <= ty1; ++ty) {
    for (std::int64_t tx = r.x0 >> 8; tx <= (r.x1 - 1) >> 8; ++tx)
      coords.push_back({static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)});
    // Short rows are collected until there is enough work to share, and the last row flushes
    // whatever is left. With 20 tiles to a row, a batch holds 80 tiles from four rows.
    if (coords.size() < 64 && ty < ty1) continue;
    done.assign(coords.size(), nullptr);
    // Every task writes only its own slot and merely reads the destination, so the destination
    // must not change until the whole batch has finished.
    corvanthel_base::pool_for(std::size_t{0}, coords.size(),
                              [&](std::size_t i) { done[i] = composite_tile(coords[i]); });
    for (std::size_t i = 0; i < coords.size(); ++i)
      destination.set_tile(coords[i], std::move(done[i]));
    // Starts the next batch empty; otherwise the tiles just stored would be composited a second
    // time.
    coords.clear();
  }
}

// Warps a surface whose surroundings hold a default value instead of transparency, such as a mask.
// The first sample of each content pixel is warped with coverage 1 and blended over a surface
// filled with the default pixel, so edges fade into that default. `interpolation` is clamped to 0
// to 2, so any int is accepted.
corvanthel_raster::Surface warp_gray(const corvanthel_raster::Surface& surface,
                                     const corvanthel_algo::Homography& h, int interpolation,
                                     const corvanthel_geom::Rect& limit) {
  // Starts as the background everywhere: where nothing lands, the default value shows.
  Surface out = Surface::with_default(surface.format(), surface.default_pixel());
  const Rect content = surface.content_bounds();
  // Content made only of the default value looks the same after any map, so the fresh default
  // surface is already the answer.
  if (content.is_empty() || limit.is_empty()) return out;
  // The values with alpha 1 over the content: a one-channel surface without alpha is that already
  // to `warp_surface`, which samples only inside the content and adds the alpha itself.
  const std::size_t spp = surface.format().samples_per_pixel();
  // Stays empty when the surface can be passed to the warp as it is.
  Surface work(corvanthel_color::PixelFormat{surface.format().mode, surface.format().sample, true});
  const bool plain = spp == 1 && !surface.format().alpha;
  if (!plain) {
    std::vector<float> values, pairs;
    each_tile_part(content, [&](const Rect& part) {
      surface.read_region_into(part, values);
      // The region holds `spp` samples per pixel but each pair stands for one pixel: 12 values at
      // 3 samples make 4 pairs, or 8 floats.
      pairs.resize(2 * (values.size() / spp));
      for (std::size_t i = 0; i < pairs.size() / 2; ++i) {
        pairs[2 * i] = values[i * spp];
        pairs[2 * i + 1] = 1.0f;
      }
      work.write_region(part, pairs);
    });
  }
  // Only the tiles the content can reach are resampled; what lands outside `limit` is not made.
  const Surface moved = corvanthel_algo::transform::warp_surface(
      plain ? surface : work, content, h,
      static_cast<corvanthel_algo::transform::Interp>(std::clamp(interpolation, 0, 2)), limit);
  // Each moved value blends into the background by its coverage.
  lay_moved(moved, out);
  out.prune();
  return out;
}

// ---- Free Transform ----

std::optional<std::array<double, 8>> corner_points(const json::Value& v) {
  // There must be exactly four points, each an array that starts with two numbers; further entries
  // in a point are ignored. The result is flat, with point i's x at 2i and its y at 2i + 1.
  if (!v.is_array() || v.as_array().size() != 4) return std::nullopt;
  std::array<double, 8> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const json::Value& p = v.as_array()[i];
    if (!p.is_array() || p.as_array().size() < 2 || !p.as_array()[0].is_number() ||
        !p.as_array()[1].is_number())
      return std::nullopt;
    out[2 * i] = commands::number_of(p.as_array()[0]);
    out[2 * i + 1] = commands::number_of(p.as_array()[1]);
  }
  return out;
}

namespace {

using corvanthel_algo::Homography;
using corvanthel_algo::transform::Interp;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::LayerId;
using corvanthel_doc::Locks;
using corvanthel_geom::Affine;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// Used both to register the command and to label the parameter errors that `bad` makes.
constexpr std::string_view kId = "edit.transform";
constexpr std::string_view kInterpolations[] = {"bicubic", "bilinear", "nearest"};

constexpr params::Decl kParams[] = {
    params::typed("layer", "id").opt(),
    params::typed("rect", "[x0,y0,x1,y1]")
        .opt()
        .noted("(source frame; default = layer content \u2229 selection)"),
    params::typed("quad", "[[x,y]\u00d74]")
        .opt()
        .noted("(where the frame's corners go, clockwise from top-left)"),
    params::typed("matrix", "[a,b,c,d,e,f]").opt().noted("(affine alternative)"),
    params::choice("interpolation", kInterpolations, "bicubic"),
    params::typed("target", R"("pixels"|"mask"|"quickMask"|{"channel":i})")
        .otherwise("Channels panel target")
        .noted("(an unlinked mask, an alpha channel or the Quick Mask transforms alone; a linked "
               "mask moves with its layer)")};
// These names bind to the declarations by position, so adding, removing or reordering an entry in
// kParams needs the same change here.
const auto& [kLayer, kRect, kQuad, kMatrix, kInterpolation, kTarget] = kParams;

// An entry of `rect` that is not a number counts as 0 instead of failing the command.
double number_or_zero(const json::Value& v) { return v.is_number() ? commands::number_of(v) : 0.0; }

// Accepts an unsigned or a non-negative signed integer. A missing, negative or otherwise typed
// value gives none, and `transform` then takes the active layer.
std::optional<LayerId> layer_param(const json::Value& params) {
  const json::Value* v = params::value_of(params, kLayer);
  if (!v) return std::nullopt;
  if (v->kind() == json::Kind::UInt) return LayerId{v->as_uint()};
  if (v->kind() == json::Kind::Int && v->as_int() >= 0)
    return LayerId{static_cast<std::uint64_t>(v->as_int())};
  return std::nullopt;
}

// Four corners [[x, y] × 4], each starting with two numbers; none when malformed.
std::optional<std::array<double, 8>> quad_param(const json::Value& params) {
  // Absent and malformed look the same to the caller, which goes on to try `matrix`.
  const json::Value* v = params::value_of(params, kQuad);
  return v ? corner_points(*v) : std::nullopt;
}

// With these two entries at zero the divisor is the same at every point, so parallel lines stay
// parallel. The tolerance admits the tiny remainders that solving a map from a quad can leave.
bool is_affine(const Homography& h) { return std::abs(h.h[6]) < 1e-12 && std::abs(h.h[7]) < 1e-12; }

// Converts row order to the affine's column order, where x' = a·x + c·y + e. Dividing by the last
// entry makes the divisor 1: a diagonal of 4, 4, 2 becomes a scale by 2. Meant for maps that pass
// is_affine, as the first two entries of the bottom row are dropped.
Affine affine_of(const Homography& h) {
  const double s = h.h[8];
  return Affine{{h.h[0] / s, h.h[3] / s, h.h[1] / s, h.h[4] / s, h.h[2] / s, h.h[5] / s}};
}

std::string locked(const Layer& layer) { return fmt::format("layer \"{}\" is locked", layer.name); }

// Bytes that resampling the content `r` of a surface of `bytes_per_pixel` through `h` can store:
// the tiles `warp_surface` makes at most, those the mapped rectangle reaches, so that a far-flung
// but thin result counts what it covers and not its bounding box.
// A surface transparent outside `content` counts only what `content` reaches.
double mapped_bytes(const Rect& r, const Rect& content, const Homography& h, Interp interp,
                    double bytes_per_pixel) {
  // Counted in double, so that a huge estimate grows large enough to be refused instead of
  // wrapping around to a small one.
  const auto tiles = static_cast<double>(
      corvanthel_algo::transform::warp_tile_count(r, h, interp, kReachRect, content));
  // A tile is charged in full even if little of it is covered: at 16 bytes per pixel, each costs 1
  // MiB.
  return tiles * 256.0 * 256.0 * bytes_per_pixel;
}

// Whether `r` mapped through `h` lands finite on pixels within the ±2^20 reach of
// `warp_surface`, the same distance either way: the mapped corners span at most the pixels -2^20
// to 2^20, whose area ends at 2^20 + 1. Past it the pixels a transform must keep would be dropped
// (a corner sent to infinity drops them all).
bool within_reach(const Rect& r, const Homography& h) {
  if (r.is_empty()) return true;
  const double reach = kReachRect.x1 - 1;
  for (const auto& [x, y] :
       {std::pair<double, double>{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}}) {
    const auto q = h.map({x, y});
    // The tests ask for being inside and negate that, so a NaN coordinate, which fails every
    // comparison, counts as out of reach.
    if (!(q.x >= -reach && q.x <= reach + 1.0) || !(q.y >= -reach && q.y <= reach + 1.0))
      return false;
  }
  return true;
}

EngineError out_of_reach(std::string_view what) {
  return EngineError::failed(fmt::format(
      "out of range: {} would place pixels beyond \u00b1{} pixels", what, kReachRect.x1 - 1));
}

// What a transform makes: the bytes of the surfaces it resamples, and the first of them whose
// pixels it would throw beyond the reach.
struct TransformCost {
  // Adding never refuses anything; `check` judges the total, so several surfaces that would each
  // fit can still be refused together.
  double bytes = 0;
  std::optional<std::string> beyond;

  // The content `r` of a surface of `format` resampled through `h`; `what` names the work.
  void add(const Rect& r, const corvanthel_color::PixelFormat& format, const Homography& h,
           Interp interp, std::string_view what) {
    add(r, r, format, h, interp, what);
  }
  // The same for a surface whose pixels outside `content` are transparent.
  void add(const Rect& r, const Rect& content, const corvanthel_color::PixelFormat& format,
           const Homography& h, Interp interp, std::string_view what) {
    if (r.is_empty() || content.is_empty()) return;
    // The result is charged with an alpha sample even if the source has none, because the warp
    // adds one.
    const corvanthel_color::PixelFormat out{format.mode, format.sample, true};
    bytes += mapped_bytes(r, content, h, interp, static_cast<double>(out.bytes_per_pixel()));
    // Only `content` has to stay within reach; transparent pixels around it can be dropped without
    // loss.
    if (!beyond && !within_reach(content, h)) beyond = std::string(what);
  }
  void add(const Surface& s, const Homography& h, Interp interp, std::string_view what) {
    add(s.content_bounds(), s.format(), h, interp, what);
  }

  // Refused for the memory it needs first, then for pixels thrown out of reach.
  Result<void> check(std::string_view what) const {
    if (auto refused = memory::refuse_beyond(bytes, what))
      return std::unexpected(std::move(*refused));
    if (beyond) return std::unexpected(out_of_reach(*beyond));
    return {};
  }
};

// Refuses resampling `s` through `h` when its result cannot fit the machine or would throw its
// pixels out of reach; `what` names the work in the error.
Result<void> fits_resampled(const Surface& s, const Homography& h, Interp interp,
                            std::string_view what = "transforming the layer") {
  TransformCost cost;
  cost.add(s, h, interp, what);
  return cost.check(what);
}

// Adds what `transform_layer` resamples of `layer` (with `selection` splitting its pixels) to
// `cost`, kind by kind as it goes: everything one transform of a layer tree makes is estimated
// together, before any of it is made.
void add_layer_cost(TransformCost& cost, const Layer& layer,
                    const std::optional<Surface>& selection, const Homography& h, Interp interp) {
  const std::string what = fmt::format("transforming layer \"{}\"", layer.name);
  // Follows the flag of the same name in transform_layer; the two must agree, or the estimate
  // would describe a different mask move from the one made.
  bool splits_mask = false;
  if (const auto* raster = std::get_if<Surface>(&layer.content.kind)) {
    splits_mask = true;
    Rect moving = raster->content_bounds();
    // Only the selected pixels are resampled, so only their bounds are charged.
    if (selection) moving = moving.intersect(selection->content_bounds());
    cost.add(moving, raster->format(), h, interp, what);
  } else if (const auto* children = layer.children()) {
    // Children are charged without a selection, because transform_layer moves a group's children
    // whole.
    for (const Layer& child : *children) add_layer_cost(cost, child, std::nullopt, h, interp);
  } else if (const auto* text = std::get_if<corvanthel_doc::text::TextLayer>(&layer.content.kind)) {
    // Resampled without its fonts, rendered again with them: either way about its pixels moved.
    if (text->cache) cost.add(*text->cache, h, interp, what);
  } else if (const auto* smart = std::get_if<LayerContent::Smart>(&layer.content.kind)) {
    if (smart->cache) cost.add(*smart->cache, h, interp, what);
    if (smart->filter_mask) cost.add(smart->filter_mask->surface, h, interp, what);
  } else if (!std::holds_alternative<corvanthel_doc::vector::ShapeLayer>(layer.content.kind)) {
    // Adjustments and fills have no pixels to charge, but their mask can still be split by the
    // selection. Shapes add nothing for themselves, as transform_layer changes their geometry and
    // resamples none of their pixels.
    splits_mask = true;
  }
  // An unlinked mask stays where it is when its layer moves, so it costs nothing here.
  if (layer.mask && layer.mask->linked) {
    const Surface& mask = layer.mask->surface;
    // A selected part of a mask moves over the whole selection, its unchanged values included.
    const Rect moving =
        selection && splits_mask ? selection->content_bounds() : mask.content_bounds();
    cost.add(moving, mask.format(), h, interp,
             fmt::format("transforming the mask of layer \"{}\"", layer.name));
  }
}

// The check comes before the warp, so a refused transform never allocates its result.
Result<Surface> resampled(const Surface& s, const Homography& h, Interp interp) {
  CORVANTHEL_TRY(fits_resampled(s, h, interp));
  return corvanthel_algo::transform::warp_surface(s, s.content_bounds(), h, interp);
}

// The moving part of a layer split by `selection` resampled: its pixels are transparent outside
// the selection, so only what the selected pixels can reach is made and counted.
Result<Surface> resampled_selected(const Surface& moving, const Surface& selection,
                                   const Homography& h, Interp interp) {
  // The warp gets both rectangles: the moving part's bounds as its source, and the smaller
  // selected area as the part that is not transparent.
  const Rect rect = moving.content_bounds();
  const Rect content = rect.intersect(selection.content_bounds());
  TransformCost cost;
  cost.add(rect, content, moving.format(), h, interp, "transforming the layer");
  CORVANTHEL_TRY(cost.check("transforming the layer"));
  return corvanthel_algo::transform::warp_surface(moving, rect, h, interp, kReachRect, content);
}

// For masks, where a vacated place must show the default value and not transparency; it applies
// the same check as `resampled`.
Result<Surface> gray_moved(const Surface& s, const Homography& h, Interp interp) {
  CORVANTHEL_TRY(fits_resampled(s, h, interp));
  return warp_gray(s, h, static_cast<int>(interp), kReachRect);
}

}  // namespace

// Moves one layer in place, by what its kind allows: pixels are resampled, text and shapes change
// geometry, smart objects change placement, and groups recurse. `affine` is the same map as `h`,
// or none when `h` has perspective. Nothing is undone on failure, so an error in a later child
// leaves earlier ones already moved in the document passed in.
Result<void> transform_layer(Layer& layer, const std::optional<Surface>& selection,
                             const Locks& inherited, const Homography& h,
                             const std::optional<Affine>& affine, Interp interp) {
  // A position or full lock blocks the move, whether set on the layer itself or on a group around
  // it.
  if (layer.locks.position || layer.locks.all || inherited.position || inherited.all)
    return std::unexpected(EngineError::failed(locked(layer)));
  bool splits_mask = false;
  if (auto* raster = std::get_if<Surface>(&layer.content.kind)) {
    splits_mask = true;
    if (selection) {
      // The order matters: the selected pixels are cut out, warped, and then laid over what
      // stayed, so they end up on top where the two overlap.
      auto [moving, remaining] = split_selected(*raster, *selection);
      CORVANTHEL_TRY_ASSIGN(Surface moved, resampled_selected(moving, *selection, h, interp));
      composite_over(remaining, moved);
      remaining.prune();
      *raster = std::move(remaining);
    } else {
      CORVANTHEL_TRY_ASSIGN(*raster, resampled(*raster, h, interp));
    }
  } else if (auto* children = layer.children()) {
    // The group's own locks join the inherited ones, so a lock anywhere up the tree reaches every
    // descendant.
    const Locks binding = inherited | layer.locks;
    for (std::size_t i = 0; i < children->size(); ++i)
      CORVANTHEL_TRY(transform_layer(children->mut(i), std::nullopt, binding, h, affine, interp));
  } else if (auto* text = std::get_if<corvanthel_doc::text::TextLayer>(&layer.content.kind)) {
    // Text keeps its placement as an affine, which cannot express perspective, so such a map is
    // refused before anything on the layer changes.
    if (!affine)
      return std::unexpected(EngineError::failed(
          "Distort and Perspective need rasterized type (Type \u203a Rasterize Type Layer)"));
    text->transform = text->transform.then(*affine);
    // Without its fonts the text cannot be set again, so its cached pixels are moved instead. With
    // them, the cache is left for refresh_text to deal with.
    if (!type_cmds::fonts_available(*text) && text->cache) {
      CORVANTHEL_TRY_ASSIGN(*text->cache, resampled(*text->cache, h, interp));
    }
  } else if (auto* shape = std::get_if<corvanthel_doc::vector::ShapeLayer>(&layer.content.kind)) {
    if (!affine)
      return std::unexpected(EngineError::failed(
          "Distort and Perspective need a rasterized shape (Layer \u203a Rasterize \u203a Shape)"));
    vector_cmds::transform_shape(*shape, *affine);
  } else if (auto* smart = std::get_if<LayerContent::Smart>(&layer.content.kind)) {
    if (affine) {
      smart_cmds::transform_placement(*smart, *affine);
    } else {
      // A first perspective transform starts from the affine placement, rewritten in rows: m[0],
      // m[2], m[4] give x and m[1], m[3], m[5] give y. Later ones build on the stored perspective.
      const auto& m = smart->transform.m;
      const Homography placement{smart->perspective.value_or(
          std::array<double, 9>{m[0], m[2], m[4], m[1], m[3], m[5], 0, 0, 1})};
      // The new map stands on the left, so it applies after the existing placement.
      smart_cmds::set_placement(*smart, Homography::mul(h, placement).h);
    }
    // The cache moves right away, so a correct picture is there even if refresh_text cannot render
    // the object again.
    if (smart->cache) {
      CORVANTHEL_TRY_ASSIGN(*smart->cache, resampled(*smart->cache, h, interp));
    }
    if (smart->filter_mask) {
      CORVANTHEL_TRY_ASSIGN(smart->filter_mask->surface,
                            gray_moved(smart->filter_mask->surface, h, interp));
    }
  } else {
    splits_mask = true;  // adjustment and fill layers: only their mask moves
  }
  if (layer.mask && layer.mask->linked) {
    // The mask is split only when the layer's content was. Text, shapes, smart objects and groups
    // move whole, so their linked mask moves whole as well.
    if (selection && splits_mask) {
      CORVANTHEL_TRY(fits_resampled(layer.mask->surface, h, interp));
      layer.mask->surface = warp_gray_selected(layer.mask->surface, *selection, h, interp);
    } else {
      CORVANTHEL_TRY_ASSIGN(layer.mask->surface, gray_moved(layer.mask->surface, h, interp));
    }
  }
  if (layer.vector_mask && layer.vector_mask->linked && affine)
    layer.vector_mask->path = layer.vector_mask->path.transform(*affine);
  return {};
}

// Turns a background layer into an ordinary one, renamed and unlocked. It counts as background
// when it is the bottom layer, holds raster pixels, is locked in both transparency and position,
// and is not clipped; any other target is left as it is.
void ordinary_background(Document& doc, LayerId target) {
  if (doc.layers.empty()) return;
  const Layer& bottom = doc.layers.front();
  if (bottom.id != target || !std::holds_alternative<Surface>(bottom.content.kind) ||
      !bottom.locks.transparency || !bottom.locks.position || bottom.clipped)
    return;
  Layer& b = doc.layers.mut_front();
  b.name = "Layer 0";
  b.locks.transparency = false;
  b.locks.position = false;
}

// Runs the command in three stages: read the parameters into a target, a frame and a map; estimate
// everything the edit will make; then edit. Each refusal the parameters or sizes can cause comes
// before the edit starts.
Result<json::Value> transform(Session& session, const json::Value& params, const RunCtx& run) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Document& doc = *d->doc;
  // A layer named in the parameters wins over the active one; both may be missing when the target
  // is a channel or the Quick Mask.
  const std::optional<LayerId> layer_id =
      layer_param(params).or_else([&] { return d->active_layer(); });
  CORVANTHEL_TRY_ASSIGN(const Surface* lone, lone_target(doc, layer_id.has_value(),
                                                         layer_id.value_or(LayerId{}), params));
  const channel_cmds::ParamTarget target = channel_cmds::target_of(params);
  // An unlinked mask transforms alone but still belongs to a layer, unlike a channel or the Quick
  // Mask.
  const bool layer_free = lone && target.kind != channel_cmds::ParamTarget::Kind::Mask;
  if (!layer_free && !layer_id) return std::unexpected(EngineError::failed("no active layer"));

  Rect frame;
  bool from_defaults = false;
  if (const json::Value* r = params::value_of(params, kRect);
      r && r->is_array() && r->as_array().size() == 4) {
    const auto& a = r->as_array();
    // Converting an out-of-range double straight to a 32-bit integer is undefined, so the
    // coordinates go through a saturating cast.
    frame = Rect{corvanthel_base::saturating_cast<std::int32_t>(number_or_zero(a[0])),
                 corvanthel_base::saturating_cast<std::int32_t>(number_or_zero(a[1])),
                 corvanthel_base::saturating_cast<std::int32_t>(number_or_zero(a[2])),
                 corvanthel_base::saturating_cast<std::int32_t>(number_or_zero(a[3]))};
  } else if (lone) {
    from_defaults = true;
    frame = lone->content_bounds();
    // A mask or channel that holds only its default value has no content to frame, so the canvas
    // stands in for it.
    if (frame.is_empty()) frame = channel_cmds::canvas(doc);
    if (doc.selection) frame = frame.intersect(doc.selection->content_bounds());
    if (frame.is_empty()) frame = Rect{};
  } else {
    from_defaults = true;
    if (!doc.layer(*layer_id)) return std::unexpected(EngineError::no_such_layer(*layer_id));
    frame = transform_bounds(doc, *layer_id);
  }
  // An explicit rect is not tested here: with `matrix` it plays no part in the map, and with
  // `quad` rect_to_quad decides whether it can be used.
  if (from_defaults && (frame.x1 <= frame.x0 || frame.y1 <= frame.y0))
    return std::unexpected(EngineError::failed("nothing to transform"));

  Homography h;
  // A well-formed quad takes precedence over `matrix` when both are given.
  if (const auto quad = quad_param(params)) {
    const auto map = Homography::rect_to_quad(frame.x0, frame.y0, frame.x1, frame.y1, *quad);
    if (!map) return std::unexpected(bad("degenerate quad"));
    h = *map;
  } else if (const json::Value* m = params::value_of(params, kMatrix); m && m->is_array()) {
    std::vector<double> v;
    for (const json::Value& e : m->as_array())
      if (e.is_number()) v.push_back(commands::number_of(e));
    // Entries that are not numbers were skipped, so they show up here as a wrong count.
    if (v.size() != 6) return std::unexpected(bad("matrix must be [a, b, c, d, e, f]"));
    // [2, 0, 0, 3, 10, 20] becomes the rows (2, 0, 10) and (0, 3, 20), which send the point (1, 1)
    // to (12, 23).
    h = Homography{{v[0], v[2], v[4], v[1], v[3], v[5], 0, 0, 1}};
  } else {
    return std::unexpected(bad("pass `quad` (where the rect's corners go) or `matrix`"));
  }
  // A map without an inverse squeezes the plane onto a line or a point, and could not be traced
  // back to source pixels.
  if (!Homography::inverse(h)) return std::unexpected(bad("the transform collapses the layer"));
  const std::optional<Affine> affine = is_affine(h) ? std::optional(affine_of(h)) : std::nullopt;
  // A missing value, or one that is not a string, means bicubic.
  const json::Value* interp_v = params::value_of(params, kInterpolation);
  const Interp interp = corvanthel_algo::transform::parse_interp(
      interp_v && interp_v->is_string() ? std::string_view(interp_v->as_string()) : "bicubic");

  // What the edit resamples, the selection moving along included, is estimated together before
  // anything is made.
  TransformCost cost;
  if (lone) {
    cost.add(*lone, h, interp, "transforming the layer");
  } else if (const Layer* layer = doc.layer(*layer_id)) {
    // A group is estimated without the selection, just as the edit below moves it.
    add_layer_cost(cost, *layer, layer->is_group() ? std::nullopt : doc.selection, h, interp);
  }
  // Noted before the selection adds its own bytes, so that the error can say whether the layer,
  // the selection or both are too large.
  const bool moves_pixels = cost.bytes > 0;
  if (doc.selection) cost.add(*doc.selection, h, Interp::Bilinear, "transforming the selection");
  CORVANTHEL_TRY(cost.check(!moves_pixels   ? "transforming the selection"
                            : doc.selection ? "transforming the layer and the selection"
                                            : "transforming the layer"));
  CORVANTHEL_TRY(session.edit(
      run, "Free Transform", [&](Document& next, std::optional<LayerId>&) -> Result<json::Value> {
        // Copied because the layer must be split by the selection as it was before this edit,
        // while `next.selection` is replaced at the end.
        const std::optional<Surface> selection = next.selection;
        // The same lone target as above, now in the working copy.
        CORVANTHEL_TRY_ASSIGN(
            Surface * surface,
            lone_target_mut(next, layer_id.has_value(), layer_id.value_or(LayerId{}), params));
        if (surface) {
          CORVANTHEL_TRY(fits_resampled(*surface, h, interp));
          *surface = selection ? warp_gray_selected(*surface, *selection, h, interp)
                               : warp_gray(*surface, h, static_cast<int>(interp), kReachRect);
        } else {
          const Layer* found = next.layer(*layer_id);
          if (!found) return std::unexpected(EngineError::no_such_layer(*layer_id));
          // Read out now, since `found` is not to be relied on once the calls below start changing
          // `next`.
          const bool group = found->is_group();
          const Locks inherited = group_locks(next, *layer_id);
          // Must come before transform_layer, which would otherwise refuse a background for its
          // position lock.
          ordinary_background(next, *layer_id);
          Layer* layer = next.layer_mut(*layer_id);
          if (!layer) return std::unexpected(EngineError::no_such_layer(*layer_id));
          CORVANTHEL_TRY(transform_layer(*layer, group ? std::nullopt : selection, inherited, h,
                                         affine, interp));
          // refresh_text reads the whole document while it changes one layer of it; the copy,
          // taken after the move, keeps those reads apart from the writes.
          const Document snapshot = next;
          if (Layer* again = next.layer_mut(*layer_id)) refresh_text(snapshot, *again);
        }
        if (next.selection) {
          Surface moved = warp_gray(*next.selection, h, 1, kReachRect);
          // A selection with nothing left in it is removed, so that later code sees no selection
          // instead of an empty one.
          if (moved.content_bounds().is_empty()) {
            next.selection.reset();
          } else {
            next.selection = std::move(moved);
          }
        }
        return json::Value();
      }));
  // Reports the frame that was used, which tells the caller what the defaults came to when no rect
  // was passed.
  return json::Value(json::Object{
      {"rect", json::Value(json::Array{
                   json::Value(std::int64_t{frame.x0}), json::Value(std::int64_t{frame.y0}),
                   json::Value(std::int64_t{frame.x1}), json::Value(std::int64_t{frame.y1})})}});
}

std::vector<CommandSpec> specs() {
  return {
      {kId, "Free Transform", {}, kDeclared, has_layer, transform, std::nullopt, true, kParams}};
}

// Complaints about the caller's parameters go through here and name the command; conditions of the
// document, such as a missing layer, use EngineError::failed instead.
EngineError bad(std::string message) {
  return EngineError::invalid_params(std::string(kId), std::move(message));
}

}  // namespace corvanthel_engine::transform_cmds
