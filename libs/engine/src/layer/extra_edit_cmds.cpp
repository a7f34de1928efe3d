// The extra layer commands of the Edit, Select and Image menus: Stroke, the fixed transforms,
// Paste Into and Paste Outside, Reselect and Reveal All.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/memory_budget.hpp"
#include "core/pixels.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/snap.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "layer/extra_cmds.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/run_and_wait.hpp"
#include "select/edit_cmds.hpp"

namespace corvanthel_engine::extra_cmds {

using corvanthel_raster::Surface;

namespace {

namespace sel = corvanthel_algo::selection;

// Carries out Stroke, the paste into or outside a selection, Reselect, the fixed transforms and
// Reveal All. Work on the document itself goes through `s.edit`, whose callback receives the
// mutable document; the rest is turned into arguments for another command and handed to
// `run_and_wait`. Conditions are tested before the first change wherever the session already shows
// them, so those refusals leave the document alone. The paste uses both ways in turn and ties its
// steps together with one merge key. Masks are float coverage from 0 to 1, one value for each
// pixel of the area worked on.
Rect canvas_of(const Document& doc) {
  return Rect::from_size(0, 0, doc.size.width, doc.size.height);
}

// `a − b` clamped to 0..1, over the shorter of the two.
std::vector<float> minus(const std::vector<float>& a, const std::vector<float>& b) {
  // Taking the shorter length keeps both reads in bounds.
  std::vector<float> out(std::min(a.size(), b.size()));
  // 1 − 0.25 gives 0.75, while 0.25 − 1 is held at 0, so coverage present only in `b` leaves no
  // trace.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::clamp(a[i] - b[i], 0.0f, 1.0f);
  return out;
}

}  // namespace

// ---- Stroke ----

Result<json::Value> stroke(Session& s, const json::Value& p, const RunCtx& run) {
  // Binds the four declarations by position. Adding one to `kStroke` stops this from compiling,
  // but reordering them would silently swap their meaning.
  const auto& [width_d, color_d, location_d, opacity_d] = decls::kStroke;
  double width = width_d.fallback;
  // Without a usable number the declared default of 1 stays; 300 becomes 250 and 0 becomes 1.
  if (const auto w = commands::finite_param(p, width_d.key))
    width = std::clamp(*w, double(width_d.lo), double(width_d.hi));
  Rgba color = commands::color_param(p, color_d.key, s.tool.foreground);
  double opacity = opacity_d.fallback;
  if (const auto o = commands::finite_param(p, opacity_d.key)) opacity = *o;
  // Opacity scales the colour's own alpha: 50 turns an alpha of 0.8 into 0.4. The clamp follows
  // the division, so 150 counts as 100 percent.
  color[3] *= static_cast<float>(std::clamp(opacity / 100.0, 0.0, 1.0));
  enum class Band { Inside, Center, Outside } band = Band::Center;
  // Only the first and last choices are compared; "center", an unknown word or a value that is not
  // a string keeps the centre band.
  if (const json::Value* l = params::value_of(p, location_d); l && l->is_string()) {
    if (l->as_string() == location_d.choices[0]) band = Band::Inside;
    if (l->as_string() == location_d.choices[2]) band = Band::Outside;
  }
  // Resolved before the edit begins, so a failed lookup returns without entering it.
  const auto id = commands::layer_param(s, p);
  if (!id) return std::unexpected(id.error());

  return s.edit(run, "Stroke", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    const Rect work = canvas_of(doc);
    // The source mask, the two grown or shrunk copies, the band and the distance transforms
    // behind them: a few floats per canvas pixel.
    if (auto fits = memory::fits(work, 6 * sizeof(float), "stroking", "over"); !fits)
      return std::unexpected(fits.error());
    const auto w = static_cast<std::size_t>(work.width());
    const auto h = static_cast<std::size_t>(work.height());
    std::vector<float> source;
    // A selection takes precedence over the layer's shape. Without one the layer's alpha is the
    // source, read over the canvas area only, so pixels beyond the canvas do not shape the band.
    if (doc.selection) {
      source = sel::mask_from_surface(doc.selection, work);
    } else {
      const Layer* layer = doc.layer(*id);
      if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
      const Surface* pixels = layer->content.pixels();
      if (!pixels) return std::unexpected(EngineError::failed("not a pixel layer"));
      std::vector<Rgba> rgba(w * h);
      pixels->read_rgba_with(work, rgba, corvanthel_raster::to_rgba);
      source.resize(rgba.size());
      for (std::size_t i = 0; i < rgba.size(); ++i) source[i] = rgba[i][3];
    }
    const auto radius = static_cast<float>(width);
    std::vector<float> covered;
    // The band is the difference of two masks and is `width` pixels wide at a hard edge. For a
    // width of 10, Inside subtracts the source shrunk by 10, Outside subtracts the source from
    // itself grown by 10, and Center grows and shrinks by 5 each.
    switch (band) {
      case Band::Inside: covered = minus(source, sel::contract(source, w, h, radius)); break;
      case Band::Outside: covered = minus(sel::expand(source, w, h, radius), source); break;
      case Band::Center:
        covered =
            minus(sel::expand(source, w, h, radius / 2), sel::contract(source, w, h, radius / 2));
        break;
    }
    const std::optional<Surface> coverage = sel::mask_to_surface(covered, work);
    const auto path = doc.path_of(*id);
    const corvanthel_doc::Locks locks = path ? doc.locks_at(*path) : corvanthel_doc::Locks{};
    // Only the id is carried over; the other settings of `run`, such as its merge key, belong to
    // the enclosing edit.
    RunCtx pixels_run;
    pixels_run.id = run.id;
    auto target = commands::paint_surface(doc, *id, pixels_run);
    if (!target) return std::unexpected(target.error());
    // Limits the fill to where the band has coverage. An empty band paints nothing and still
    // counts as success.
    const Rect painted = coverage->content_bounds().intersect(work);
    if (!painted.is_empty()) {
      pixels::fill_surface(**target, painted, color, coverage, locks.transparency);
      (*target)->prune();
    }
    return json::Value{};
  });
}

// ---- Paste Into, Paste Outside, Reselect ----

Result<json::Value> paste_into(Session& s, const json::Value& p, const RunCtx& run, bool outside) {
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  if (!d->doc->selection)
    return std::unexpected(EngineError::failed("Paste Into needs a selection"));
  // The paste drops the selection: the mask is made from this copy.
  const Surface selection = *d->doc->selection;
  const Rect b = selection.content_bounds();
  // Built from the revision before any step runs, as in "pasteInto#42", and given to all three
  // steps below so that they merge into one undo step. `d` is not used past this line.
  const std::string key = "pasteInto#" + std::to_string(d->revision);

  json::Object paste_args;
  const std::string_view center = edit_cmds::kPasteCenter.key;
  // A centre given by the caller wins; otherwise the paste is centred on the selection's bounds.
  // The sum is made in double, so bounds from 10 to 21 give 15.5.
  if (const json::Value* given = params::value_of(p, edit_cmds::kPasteCenter)) {
    paste_args.insert_or_assign(center, *given);
  } else {
    paste_args.insert_or_assign(center, json::Array{json::Value((double(b.x0) + b.x1) * 0.5),
                                                    json::Value((double(b.y0) + b.y1) * 0.5)});
  }
  paste_args.insert_or_assign("coalesce", key);
  auto pasted = commands::run_and_wait(s, "edit.paste", paste_args);
  if (!pasted) return pasted;
  // Null parameters name no layer, so this falls back to the active one. It must follow the paste,
  // which is what supplies the layer to be masked.
  const auto layer = commands::layer_param(s, json::Value{});
  if (!layer) return std::unexpected(layer.error());
  json::Object reveal_args;
  reveal_args.insert_or_assign("layer", json::Value(layer->value));
  reveal_args.insert_or_assign("coalesce", key);
  if (auto revealed = commands::run_and_wait(s, "layer.layerMask.revealAll", reveal_args);
      !revealed)
    return revealed;

  RunCtx keyed = run;
  keyed.coalesce = key;
  auto masked = s.edit(keyed, outside ? "Paste Outside" : "Paste Into",
                       [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                         Layer* target = doc.layer_mut(*layer);
                         if (!target) return std::unexpected(EngineError::no_such_layer(*layer));
                         // Starts fully revealing, so for Paste Outside only the area around the
                         // selection has to be written and the rest stays shown.
                         corvanthel_doc::LayerMask mask = corvanthel_doc::LayerMask::reveal_all();
                         if (outside) {
                           Rect region = b.intersect(canvas_of(doc));
                           // An intersection that misses the canvas is replaced by the default
                           // rectangle before it sizes the mask; the write below is then skipped.
                           if (region.is_empty()) region = Rect{};
                           std::vector<float> values = sel::mask_from_surface(selection, region);
                           // Soft edges invert smoothly: a coverage of 0.25 becomes 0.75.
                           for (float& v : values) v = 1.0f - v;
                           if (!region.is_empty()) mask.surface.write_region(region, values);
                         } else {
                           mask.surface = selection;
                         }
                         target->mask = std::move(mask);
                         return json::Value{};
                       });
  if (!masked) return masked;
  // The caller gets the result of the paste, not the null of the mask edit.
  return pasted;
}

Result<json::Value> reselect(Session& s, const json::Value&, const RunCtx& run) {
  // Searched again here, so a caller that did not ask `can_reselect` first gets the same reason as
  // an error.
  auto target = reselect_target(s);
  if (!target) return std::unexpected(EngineError::failed("there is no selection to restore"));
  return s.edit(run, "Reselect",
                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                  // Moves the surface out of `target`, so the callback can deliver the selection
                  // only once.
                  doc.selection = std::move(*target);
                  json::Object o;
                  o.insert_or_assign("selected", true);
                  return o;
                });
}

// ---- The fixed transforms ----

Result<json::Value> transform_preset(Session& s, std::string_view operation) {
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto active = d->active_layer();
  if (!active) return std::unexpected(EngineError::failed("no active layer"));
  const Document& doc = *d->doc;
  if (doc.layer(*active) == nullptr) return std::unexpected(EngineError::no_such_layer(*active));
  const Rect box = transform_cmds::transform_bounds(doc, *active);
  // A box without width or height has nothing to turn or flip, and is refused before a matrix is
  // built.
  if (box.x1 <= box.x0 || box.y1 <= box.y0)
    return std::unexpected(EngineError::failed("nothing to transform"));
  const double x0 = box.x0, y0 = box.y0, x1 = box.x1, y1 = box.y1;
  const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0;
  // Whole pixels, halves away from zero: a quarter turn of an odd-sized box stays on the grid.
  const auto nearest = [](double v) { return std::round(v); };
  // The six numbers map a point as x' = m0·x + m2·y + m4 and y' = m1·x + m3·y + m5. A horizontal
  // flip of a box from 10 to 30 gives x' = 40 − x, which swaps the two edges and leaves the box in
  // place. For a 3 by 2 box at the origin, the clockwise offsets 2.5 and −0.5 round to 3 and −1,
  // so its edges land on whole pixels.
  std::array<double, 6> m;
  if (operation == "rotate180")
    m = {-1, 0, 0, -1, x0 + x1, y0 + y1};
  else if (operation == "rotate90Cw")
    m = {0, 1, -1, 0, nearest(cx + cy), nearest(cy - cx)};
  else if (operation == "rotate90Ccw")
    m = {0, -1, 1, 0, nearest(cx - cy), nearest(cx + cy)};
  else if (operation == "flipHorizontal")
    m = {-1, 0, 0, 1, x0 + x1, 0};
  else
    m = {1, 0, 0, -1, 0, y0 + y1};
  json::Array matrix;
  for (const double v : m) matrix.emplace_back(v);
  json::Object params;
  params.insert_or_assign("layer", json::Value(std::uint64_t{active->value}));
  params.insert_or_assign("matrix", std::move(matrix));
  // With whole-pixel offsets, quarter turns, half turns and flips carry pixels onto pixels, so
  // nearest sampling blends no neighbours.
  params.insert_or_assign("interpolation", "nearest");
  return commands::run_and_wait(s, "edit.transform", params);
}

// ---- Reveal All ----

Result<json::Value> reveal_all(Session& s, const json::Value&, const RunCtx&) {
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Document& doc = *d->doc;
  const Rect canvas = canvas_of(doc);
  // Starting from the canvas means the result can grow but not shrink, even when the layers cover
  // less.
  Rect all = canvas;
  // Layers without pixel content are passed over. Visibility is not tested, so hidden pixel layers
  // count too.
  for (const auto& e : doc.walk())
    if (const Surface* pixels = e.layer->content.pixels())
      all = all.union_(pixels->content_bounds());
  json::Object changed;
  changed.insert_or_assign("changed", all != canvas);
  // Nothing lies outside the canvas, so the command answers {"changed": false} without running a
  // crop.
  if (all == canvas) return changed;
  // The crop rectangle may begin at negative coordinates: on a canvas 100 wide, pixels reaching
  // left to −20 give x = −20 and width = 120.
  json::Object crop;
  crop.insert_or_assign("x", json::Value(std::int64_t{all.x0}));
  crop.insert_or_assign("y", json::Value(std::int64_t{all.y0}));
  crop.insert_or_assign("width", json::Value(std::max<std::int64_t>(all.width(), 0)));
  crop.insert_or_assign("height", json::Value(std::max<std::int64_t>(all.height(), 0)));
  crop.insert_or_assign("deleteCroppedPixels", false);
  if (auto cropped = commands::run_and_wait(s, "image.crop", crop); !cropped) return cropped;
  return changed;
}

}  // namespace corvanthel_engine::extra_cmds
