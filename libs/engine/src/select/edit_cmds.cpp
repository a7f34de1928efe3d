// The pixel clipboard and the commands that fill it, clear pixels out of layers and bring the
// clipboard back as layers or documents.
#include "select/edit_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "corvanthel_algo/resample.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_engine/session.hpp"
#include "core/memory_budget.hpp"
#include "core/pixels.hpp"
#include "layer/layer_cmds.hpp"

namespace corvanthel_engine::edit_cmds {

namespace {

using corvanthel_color::PixelFormat;
using corvanthel_doc::LayerContent;

// Moves pixels between layers, the session's clipboard and new documents. `lift` is the common
// first step: it gathers the selected pixels, which `copy` stores in `session.clipboard` and
// `layer_via` puts straight into a new layer, leaving the clipboard alone. `paste` and
// `new_from_clipboard` read the clipboard back. Lifted pixels keep their document coordinates, so
// pasting in place needs no offset. Changes to an open document happen in callbacks given to
// `session.edit`, after the checks and the lifting, so a failure there starts no edit.
Rect canvas_of(const Document& doc) { return Rect::from_size(0, 0, doc.size.width, doc.size.height); }

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Multiplies the alpha of every pixel of `values` (over `piece`) by the mask's first channel.
void weigh(std::vector<float>& values, std::size_t spp, const Surface& mask, const Rect& piece) {
  // Reading the mask over the same `piece` makes index i mean the same pixel in both buffers,
  // though their sample counts differ. Alpha must be the last sample: with 4 samples a pixel,
  // pixel 2 has its alpha at index 11, and 0.8 under a mask value of 0.5 becomes 0.4.
  const std::vector<float> m = mask.read_region(piece);
  const std::size_t mspp = mask.format().samples_per_pixel();
  const std::size_t n = values.size() / spp;
  for (std::size_t i = 0; i < n; ++i) values[i * spp + spp - 1] *= m[i * mspp];
}

json::Value bounds_result(const Rect& b) {
  return json::Value(json::Object{
      {"bounds", json::Value(json::Array{json::Value(b.x0), json::Value(b.y0), json::Value(b.width()),
                                         json::Value(b.height())})}});
}

using commands::layer_result;

// A whole-pixel offset from a double, rounded half away from zero and kept in the 32-bit range.
std::int32_t whole(double v) {
  // The clamp has to come before the cast, because converting a double outside the 32-bit range is
  // undefined. 2.5 gives 3 and -2.5 gives -3.
  return static_cast<std::int32_t>(std::clamp(std::round(v), double{INT32_MIN}, double{INT32_MAX}));
}

}  // namespace

Lifted lift(const Surface& source, const std::optional<Surface>& mask, const Rect& canvas) {
  // With a mask, the source's own extent plays no part, so the area can cover tiles the source
  // doesn't hold; the loop below deals with those.
  Rect area = (mask ? mask->content_bounds() : source.content_bounds()).intersect(canvas);
  PixelFormat format = source.format();
  format.alpha = true;
  Lifted out{Rect{}, Surface(format)};
  if (area.is_empty()) return out;
  std::optional<Surface> converted;
  // Without an alpha channel there would be nothing for the mask to weigh, so an opaque source is
  // converted first and `src` points at the converted surface from here on.
  if (!source.format().alpha) converted = source.convert(format);
  const Surface& src = converted ? *converted : source;
  const bool zero_default = all_zero(src.default_bytes());
  const std::size_t spp = format.samples_per_pixel();
  // Tile by tile: a tile wholly inside the area and weighed by no mask is shared as it is; a
  // missing tile over a transparent default adds nothing; every other piece is copied.
  std::vector<float> values;
  for (const corvanthel_geom::TileCoord t : area.tiles()) {
    const Rect whole_tile = corvanthel_geom::tile_rect(t);
    const Rect piece = whole_tile.intersect(area);
    const auto found = src.tiles().find(t);
    const bool present = found != src.tiles().end();
    // Skipping is right only for an all-zero default, which the output also reads as where it has
    // no tile. With any other default, the missing tile stands for real pixels and is written out
    // below.
    if (!present && zero_default) continue;
    // A tile cut by the edge of the area fails this test and is copied, since sharing it would
    // bring along pixels from outside the area.
    if (present && !mask && piece == whole_tile) {
      out.surface.set_tile(t, found->second);
      continue;
    }
    src.read_region_into(piece, values);
    if (mask) weigh(values, spp, *mask, piece);
    out.surface.write_region(piece, values);
  }
  out.surface.prune();
  // Measured on the result, not taken from `area`: pixels that were transparent or weighed down to
  // zero don't count, so the bounds can be smaller than the area or empty.
  out.bounds = out.surface.content_bounds();
  return out;
}

Result<void> clear_area(Document& doc, LayerId id, const Rect& rect, const std::optional<Surface>& mask,
                        const Rgba& background) {
  corvanthel_doc::Layer* layer = doc.layer_mut(id);
  if (!layer) return std::unexpected(EngineError::no_such_layer(id));
  Surface* surface = layer->content.as_raster();
  if (!surface) return std::unexpected(EngineError::failed("the active layer has no pixels"));
  if (commands::is_background(doc, id))
    pixels::fill_surface(*surface, rect, background, mask, true);
  else
    pixels::clear_surface(*surface, rect, mask);
  // Clearing can leave tiles with nothing in them; pruning comes last so that it sees the final
  // pixels.
  surface->prune();
  return {};
}

Result<void> clear_selected(Document& doc, LayerId id, const Rgba& background) {
  if (!doc.selection) return clear_area(doc, id, canvas_of(doc), std::nullopt, background);
  const Rect area = doc.selection->content_bounds().intersect(canvas_of(doc));
  // A copy, so the mask passed on doesn't refer into the document that `clear_area` is changing.
  const std::optional<Surface> mask = doc.selection;
  // A selection wholly off the canvas hands on an empty rectangle; it must not fall back to the
  // whole canvas, which is the meaning of no selection at all.
  return clear_area(doc, id, area.is_empty() ? Rect{} : area, mask, background);
}

Result<LayerId> active_id(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d || !d->active_layer()) return std::unexpected(EngineError::failed("no active layer"));
  return *d->active_layer();
}

Result<json::Value> copy(Session& session, bool merged) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Document& doc = *d->doc;
  // Declared outside the branch because `source` may point into it and is still read by `lift`
  // further down.
  std::optional<Surface> merged_pixels;
  const Surface* source = nullptr;
  if (merged) {
    // Asked before flattening, which needs the full canvas whatever the selection: 4000 by 3000
    // pixels at 4 bytes each come to 48,000,000 bytes.
    if (auto fits = memory::fits(canvas_of(doc), double(commands::layer_pixel_format(doc).bytes_per_pixel()),
                                 "copying the composite", "of");
        !fits)
      return std::unexpected(fits.error());
    merged_pixels = corvanthel_compose::flatten_to_surface(doc, commands::layer_pixel_format(doc), std::nullopt);
    source = &*merged_pixels;
  } else {
    if (!d->active_layer()) return std::unexpected(EngineError::failed("no active layer"));
    const corvanthel_doc::Layer* layer = doc.layer(*d->active_layer());
    source = layer ? layer->content.pixels() : nullptr;
    if (!source) return std::unexpected(EngineError::failed("the active layer has no pixels"));
  }
  Lifted lifted = lift(*source, doc.selection, canvas_of(doc));
  // Returning here keeps the earlier clipboard, which is replaced only once there are pixels to
  // store.
  if (lifted.bounds.is_empty())
    return std::unexpected(EngineError::failed("Could not copy: the selected area is empty"));
  const Rect bounds = lifted.bounds;
  session.clipboard = Clipboard{bounds, std::move(lifted.surface)};
  return bounds_result(bounds);
}

Result<json::Value> paste(Session& session, const json::Value& params, const RunCtx& run, bool in_place) {
  if (!session.clipboard) return std::unexpected(EngineError::failed("the clipboard is empty"));
  const DocState* d = session.active_doc();
  if (!d) return new_from_clipboard(session);
  const Document& doc = *d->doc;
  const Rect b = session.clipboard->bounds;
  // Works on a copy, because the surface is later moved into the new layer while the clipboard
  // must remain for the next paste.
  Surface surface = session.clipboard->surface;
  const PixelFormat target = commands::layer_pixel_format(doc);

  std::int32_t dx = 0, dy = 0;
  if (!in_place) {
    const Rect canvas = canvas_of(doc);
    const json::Value* center = params::value_of(params, kPasteCenter);
    // Without a given centre, pixels that lie wholly on the canvas stay where they were copied; a
    // single pixel over the edge is enough to have them centred.
    if (center || b.intersect(canvas) != b) {
      // The canvas centre is the fallback, also for a "center" that isn't an array of at least two
      // items. For a canvas 800 wide and bounds from x 10 to 110, the centres are 400 and 60, so
      // dx is 340.
      double cx = doc.size.width / 2.0, cy = doc.size.height / 2.0;
      if (center && center->is_array() && center->as_array().size() >= 2) {
        const auto& a = center->as_array();
        cx = a[0].is_number() ? commands::number_of(a[0]) : 0.0;
        cy = a[1].is_number() ? commands::number_of(a[1]) : 0.0;
      }
      // The bounds' sums are taken in 64 bits so that no coordinate pair can overflow them.
      dx = whole(cx - static_cast<double>(std::int64_t{b.x0} + b.x1) / 2.0);
      dy = whole(cy - static_cast<double>(std::int64_t{b.y0} + b.y1) / 2.0);
    }
    if (dx != 0 || dy != 0) surface = corvanthel_algo::resample::translate_surface(surface, dx, dy);
  }
  if (surface.format() != target) surface = surface.convert(target);

  auto done = session.edit(run, "Paste", [&](Document& clone, std::optional<LayerId>& active) -> Result<json::Value> {
    corvanthel_doc::Layer layer(clone.next_layer_name("Layer"), LayerContent::raster(std::move(surface)));
    const LayerId id = clone.insert_above(active, std::move(layer));
    // The selection is dropped and the new layer becomes the active one, so following commands act
    // on the whole of what was pasted.
    clone.selection.reset();
    active = id;
    return json::Value(json::Object{{"layer", json::Value(id.value)},
                                    {"offset", json::Value(json::Array{json::Value(dx), json::Value(dy)})}});
  });
  return done;
}

Result<json::Value> new_from_clipboard(Session& session) {
  if (!session.clipboard) return std::unexpected(EngineError::failed("the clipboard is empty"));
  const Rect b = session.clipboard->bounds;
  if (b.is_empty()) return std::unexpected(EngineError::failed("the clipboard image has no size"));
  Surface surface = session.clipboard->surface;
  // The new document is exactly as large as the bounds, so their corner has to land on the origin:
  // bounds starting at (30, 40) are shifted by (-30, -40).
  if (b.x0 != 0 || b.y0 != 0) surface = corvanthel_algo::resample::translate_surface(surface, -b.x0, -b.y0);
  const PixelFormat source = surface.format();
  const auto w = static_cast<std::uint32_t>(b.width());
  const auto h = static_cast<std::uint32_t>(b.height());
  // Takes mode and sample type from the clipboard, so the pixels keep their format apart from any
  // alpha added below.
  Document doc("Untitled", w, h, source.mode, source.sample);
  PixelFormat layer_format = source;
  layer_format.alpha = true;
  if (surface.format() != layer_format) surface = surface.convert(layer_format);
  doc.layers.push_back(corvanthel_doc::Layer(doc.next_layer_name("Layer"), LayerContent::raster(std::move(surface))));
  const std::size_t index = session.add_document(std::move(doc), std::nullopt);
  return json::Value(json::Object{{"document", json::Value(index)}, {"height", json::Value(h)}, {"width", json::Value(w)}});
}

Result<json::Value> layer_via(Session& session, const RunCtx& run, bool cut) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  auto active = active_id(session);
  if (!active) return std::unexpected(std::move(active.error()));
  const LayerId source_id = *active;
  const Document& doc = *d->doc;

  // With no selection the layer itself is duplicated, keeping its kind of content and its other
  // properties; the path below makes a plain pixel layer from the lifted pixels instead.
  if (!cut && !doc.selection) {
    return session.edit(run, "Layer Via Copy", [&](Document& clone, std::optional<LayerId>& slot) -> Result<json::Value> {
      const corvanthel_doc::Layer* source = clone.layer(source_id);
      if (!source) return std::unexpected(EngineError::no_such_layer(source_id));
      corvanthel_doc::Layer copy = *source;
      // The duplicate starts with the ids of its source. It needs its own before insertion, or a
      // lookup by id could no longer tell the two apart.
      copy.reassign_ids();
      copy.name = source->name + " copy";
      copy.locks = {};
      const LayerId id = clone.insert_above(source_id, std::move(copy));
      slot = id;
      return layer_result(id);
    });
  }

  const corvanthel_doc::Layer* layer = doc.layer(source_id);
  const Surface* pixels = layer ? layer->content.pixels() : nullptr;
  if (!pixels) return std::unexpected(EngineError::failed("the active layer has no pixels"));
  // Lifted from the document as it is before the edit; after the cut's clearing, the selected
  // pixels would be gone.
  Lifted lifted = lift(*pixels, doc.selection, canvas_of(doc));
  if (lifted.bounds.is_empty())
    return std::unexpected(EngineError::failed("Could not complete the command: the selected area is empty"));
  const Rgba background = session.tool.background;
  return session.edit(run, cut ? "Layer Via Cut" : "Layer Via Copy",
                      [&](Document& clone, std::optional<LayerId>& slot) -> Result<json::Value> {
                        // A failed clearing returns before the insertion, so a cut never adds the
                        // piece while leaving the source uncleared.
                        if (cut)
                          if (auto cleared = clear_selected(clone, source_id, background); !cleared)
                            return std::unexpected(std::move(cleared.error()));
                        corvanthel_doc::Layer piece(clone.next_layer_name("Layer"),
                                                    LayerContent::raster(std::move(lifted.surface)));
                        const LayerId id = clone.insert_above(source_id, std::move(piece));
                        slot = id;
                        return layer_result(id);
                      });
}

std::optional<std::string> has_pixels(const Session& session) {
  auto layer = active_layer_of(session);
  if (!layer) return to_string(layer.error());
  if ((*layer)->content.as_raster()) return std::nullopt;
  // Singles out smart objects for their own message; other layers without editable pixels, such as
  // text, get the general one.
  if (std::holds_alternative<LayerContent::Smart>((*layer)->content.kind)) return "the smart object is not directly editable";
  return "the active layer has no pixels";
}

std::optional<std::string> has_layer_pixels(const Session& session) {
  auto layer = active_layer_of(session);
  if (!layer) return to_string(layer.error());
  // Uses `pixels()` where `has_pixels` uses `as_raster()`, so layers with rendered pixels pass
  // here: they can be read from, though not edited directly.
  if ((*layer)->content.pixels()) return std::nullopt;
  return "the active layer has no pixels";
}

std::optional<std::string> has_clip_only(const Session& session) {
  if (!session.clipboard) return "the clipboard is empty";
  return std::nullopt;
}

std::optional<std::string> has_clip(const Session& session) {
  // Tested first, so with neither a document nor a clipboard the missing document is the reason
  // given.
  if (!session.active_doc()) return "no document open";
  if (!session.clipboard) return "the clipboard is empty";
  return std::nullopt;
}

}  // namespace corvanthel_engine::edit_cmds
