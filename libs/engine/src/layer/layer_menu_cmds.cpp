// The layer-mask commands, Mask All Objects and the Matting commands of the Layer menu, and the
// module's table.
#include "layer/layer_menu_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/memory_budget.hpp"
#include "corvanthel_algo/matting.hpp"
#include "corvanthel_algo/segment/subject.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "layer/extra_cmds.hpp"
#include "layer/layer_cmds.hpp"
#include "select/smartselect_cmds.hpp"

namespace corvanthel_engine::layer_menu_cmds {

namespace {

namespace sel = corvanthel_algo::selection;
using corvanthel_doc::LayerMask;

// Edits layer masks, cleans the edges of cut-out pixels, and builds the module's command table.
// The commands that change pixels share one path inside `Session::edit`: they get the surface from
// `own_pixels`, check the memory budget for the rectangle they need, and read it as RGBA floats
// before changing a pixel. An error returned from within the edit discards whatever it had changed
// so far, so steps there need no cleanup of their own. `mask_all_objects` does its analysis on the
// current document beforehand and opens the edit only once it has a result.
Rect canvas_of(const Document& doc) {
  return Rect::from_size(0, 0, doc.size.width, doc.size.height);
}

json::Value object1(std::string_view key, json::Value value) {
  json::Object o;
  o.insert_or_assign(key, std::move(value));
  return o;
}

// The layer's own pixel surface, refused when locked or not a pixel layer (never the mask,
// whatever the Channels panel shows).
Result<Surface*> own_pixels(Document& doc, LayerId id, const RunCtx& run) {
  RunCtx plain;
  plain.id = run.id;
  return commands::paint_surface(doc, id, plain);
}

// Reading `rect` as RGBA needs 16 bytes a pixel besides the surface's own decoding.
Result<void> rgba_fits(const Rect& rect) {
  // Five floats are 20 bytes, 16 for the RGBA copy and 4 on top, so 4000 × 3000 pixels are
  // budgeted at 240 MB.
  return memory::fits(rect, 5 * sizeof(float), "reading the layer", "over");
}

// The empty parameters name no layer, so the matting commands take the active one even if the
// caller passed a `layer`.
Result<LayerId> matting_layer(const Session& s) { return commands::layer_param(s, json::Value{}); }

// The common frame of the matte commands: the active layer's pixels over their content bounds
// within the canvas, changed pixel by pixel.
Result<json::Value> edit_rgba(Session& s, const RunCtx& run, std::string_view label, bool white) {
  const auto id = matting_layer(s);
  if (!id) return std::unexpected(id.error());
  return s.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    auto surface = own_pixels(doc, *id, run);
    if (!surface) return std::unexpected(surface.error());
    // Pixels beyond the canvas are left as they are, and an empty overlap ends in success without
    // a change.
    const Rect rect = (*surface)->content_bounds().intersect(canvas_of(doc));
    if (rect.is_empty()) return json::Value{};
    if (auto fits = rgba_fits(rect); !fits) return std::unexpected(fits.error());
    std::vector<Rgba> pixels = read_rgba(**surface, rect);
    for (Rgba& px : pixels) px = remove_matte(px, white);
    write_rgba(**surface, rect, pixels);
    (*surface)->prune();
    return json::Value{};
  });
}

// A clamped number parameter, `fallback` when absent or not a number.
double clamped(const json::Value& p, const params::Decl& decl) {
  const auto v = commands::finite_param(p, decl.key);
  return v ? std::clamp(*v, double(decl.lo), double(decl.hi)) : double(decl.fallback);
}

using decls::kDecontaminate;
using decls::kDefringe;

}  // namespace

// ---- helpers ----

double scale_percent(const json::Value& params) { return clamped(params, decls::kScalePercent); }

// Returns the pixels row by row from the top left of `rect`, the order `write_rgba` expects back.
std::vector<Rgba> read_rgba(const Surface& surface, const Rect& rect) {
  std::vector<Rgba> out(static_cast<std::size_t>(rect.area()));
  if (!out.empty()) surface.read_rgba_with(rect, out, corvanthel_raster::to_rgba);
  return out;
}

// `pixels` must hold one entry for each pixel of `rect`, in the order `read_rgba` returns them.
// Formats that don't take the four floats directly are converted pixel by pixel into `n` samples
// each.
void write_rgba(Surface& surface, const Rect& rect, std::span<const Rgba> pixels) {
  const std::size_t n = surface.format().samples_per_pixel();
  // Red, green, blue and alpha are stored as they come: the pixels are the values already.
  using corvanthel_color::ColorMode;
  const ColorMode mode = surface.format().mode;
  // The cast below treats the pixels as one run of floats, which holds only without padding inside
  // or between them.
  static_assert(sizeof(Rgba) == 4 * sizeof(float));
  if (n == 4 && surface.format().alpha &&
      (mode == ColorMode::Rgb || mode == ColorMode::Indexed || mode == ColorMode::Multichannel)) {
    surface.write_region(rect, std::span<const float>(reinterpret_cast<const float*>(pixels.data()),
                                                      pixels.size() * 4));
    return;
  }
  std::vector<float> values(pixels.size() * n);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    (void)corvanthel_raster::from_rgba_into(surface.format(), pixels[i],
                                            std::span<float>(values).subspan(i * n, n));
  surface.write_region(rect, values);
}

EngineError bad(std::string_view id, std::string message) {
  return EngineError::invalid_params(std::string(id), std::move(message));
}

Rgba remove_matte(const Rgba& px, bool white) {
  const float a = px[3];
  // Opaque pixels hold no matte, and fully transparent ones would divide by zero. The negated form
  // also returns a pixel unchanged when its alpha is not a number.
  if (!(a > 0.0f && a < 1.0f)) return px;
  Rgba out = px;
  for (int c = 0; c < 3; ++c)
    out[c] = std::clamp((white ? px[c] - (1.0f - a) : px[c]) / a, 0.0f, 1.0f);
  return out;
}

// Replaces the colour of pixels within `width` of transparency by colour spread outward from the
// interior; alpha is not changed. `pixels` holds `h` rows of `w`. Pixels fall into three groups:
// transparent ones, which neither give nor take colour, known ones, which give it, and pending
// ones, which wait for it.
void defringe(std::vector<Rgba>& pixels, std::size_t w, std::size_t h, std::int32_t width) {
  const std::size_t n = w * h;
  std::vector<std::uint8_t> transparent(n);
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    // Alpha up to 0.01 counts as transparent, so a nearly invisible haze around the shape does not
    // move the measured edge outward.
    transparent[i] = pixels[i][3] <= 0.01f ? 1 : 0;
    any = any || transparent[i];
  }
  if (!any) return;
  const std::vector<float> distance = sel::edt(transparent, w, h);
  // known: 1 for a pixel beyond the width (its colour kept) or recoloured; pending: 1 for a fringe
  // pixel not recoloured yet.
  std::vector<std::uint8_t> known(n), pending(n);
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < n; ++i) {
    if (transparent[i]) continue;
    // At width 1 a pixel directly beside a transparent one is at distance 1 and belongs to the
    // fringe, while one that touches it only at a corner lies farther away and keeps its colour.
    if (distance[i] > static_cast<float>(width)) {
      known[i] = 1;
    } else {
      pending[i] = 1;
      candidates.push_back(i);
    }
  }
  // Round by round, every pending pixel with a known neighbour takes the mean colour of its known
  // neighbours, and all of them become known at once. A pixel without one at the start of a round
  // can gain one only from the pixels recoloured in the round before, so the rounds after the first
  // look only at their pending neighbours (a walk in proportion to the fringe, not to the fringe
  // times the width).
  const auto neighbours = [&](std::size_t i, const auto& f) {
    const std::size_t x = i % w;
    const std::size_t y = i / w;
    // The ranges stop at the image's edges, so in an image of several rows and columns a corner
    // pixel has three neighbours. The test for 0 is needed because the type is unsigned and `y −
    // 1` would wrap.
    for (std::size_t ny = y > 0 ? y - 1 : 0; ny <= std::min(y + 1, h - 1); ++ny)
      for (std::size_t nx = x > 0 ? x - 1 : 0; nx <= std::min(x + 1, w - 1); ++nx)
        if (const std::size_t j = ny * w + nx; j != i) f(j);
  };
  std::vector<std::pair<std::size_t, Rgba>> coloured;
  std::vector<std::uint8_t> queued(n);
  // With a and b pending beside a known c, in that order, the first round gives b the colour of c
  // and the second gives a the colour b has just taken. A round that recolours nothing queues no
  // candidates and so ends the loop. Pixels that no known colour can reach, as when the whole
  // shape is thinner than the fringe, keep their own.
  while (!candidates.empty()) {
    coloured.clear();
    for (std::size_t i : candidates) {
      float sum[3] = {0, 0, 0};
      int count = 0;
      neighbours(i, [&](std::size_t j) {
        if (!known[j]) return;
        for (int c = 0; c < 3; ++c) sum[c] += pixels[j][c];
        ++count;
      });
      if (count == 0) continue;
      Rgba px = pixels[i];
      for (int c = 0; c < 3; ++c) px[c] = sum[c] / static_cast<float>(count);
      coloured.emplace_back(i, px);
    }
    // Written only after all candidates have been read, so the result does not depend on the order
    // in which they are visited.
    for (const auto& [i, px] : coloured) {
      pixels[i] = px;
      known[i] = 1;
      pending[i] = 0;
    }
    candidates.clear();
    for (const auto& [i, px] : coloured)
      neighbours(i, [&](std::size_t j) {
        // `queued` keeps a pixel that borders several recoloured ones from entering the list
        // twice. The loop that follows clears just the flags that were set, not the whole array.
        if (!pending[j] || queued[j]) return;
        queued[j] = 1;
        candidates.push_back(j);
      });
    for (std::size_t j : candidates) queued[j] = 0;
  }
}

// ---- enabled rules ----

std::optional<std::string> has_raster_with_mask(const Session& s) {
  // This has to run first: the dereference after it relies on there being an active layer.
  if (auto reason = extra_cmds::has_pixels(s)) return reason;
  if (!(*active_layer_of(s))->mask) return "the layer has no layer mask";
  return std::nullopt;
}

std::optional<std::string> has_selection_layer(const Session& s) {
  auto layer = active_layer_of(s);
  if (!layer) return to_string(layer.error());
  if (!s.active_doc()->doc->selection) return "no selection";
  return std::nullopt;
}

// ---- layer masks ----

Result<json::Value> apply_mask(Session& s, const json::Value& p, const RunCtx& run) {
  const auto id = commands::layer_param(s, p);
  if (!id) return std::unexpected(id.error());
  return s.edit(run, "Apply Layer Mask",
                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                  Layer* layer = doc.layer_mut(*id);
                  if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
                  if (!layer->mask)
                    return std::unexpected(EngineError::failed("the layer has no layer mask"));
                  // The mask is taken off the layer before the surface is fetched. If the layer
                  // then turns out to have no editable pixels, the error brings the mask back, as
                  // the edit is dropped whole.
                  const LayerMask mask = std::move(*layer->mask);
                  layer->mask.reset();
                  auto surface = own_pixels(doc, *id, run);
                  if (!surface) return std::unexpected(surface.error());
                  // The whole content, not just its part within the canvas: the mask is gone
                  // afterwards, so pixels outside the canvas must take on its coverage too. A
                  // layer with no content simply loses its mask.
                  const Rect rect = (*surface)->content_bounds();
                  if (rect.is_empty()) return json::Value{};
                  if (auto fits = rgba_fits(rect); !fits) return std::unexpected(fits.error());
                  std::vector<Rgba> pixels = read_rgba(**surface, rect);
                  std::vector<float> coverage;
                  mask.values_into(rect, coverage);
                  // Alpha 0.8 under coverage 0.5 becomes 0.4; the colour is kept.
                  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i][3] *= coverage[i];
                  write_rgba(**surface, rect, pixels);
                  (*surface)->prune();
                  return json::Value{};
                });
}

Result<json::Value> mask_from_transparency(Session& s, const json::Value& p, const RunCtx& run) {
  const auto id = commands::layer_param(s, p);
  if (!id) return std::unexpected(id.error());
  return s.edit(run, "From Transparency",
                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                  auto surface = own_pixels(doc, *id, run);
                  if (!surface) return std::unexpected(surface.error());
                  // Starts out hiding everything, so whatever lies outside the rectangle read
                  // below is hidden, and a layer without content gets a mask that hides it all.
                  LayerMask mask = LayerMask::hide_all();
                  const Rect rect = (*surface)->content_bounds().intersect(canvas_of(doc));
                  if (!rect.is_empty()) {
                    if (auto fits = rgba_fits(rect); !fits) return std::unexpected(fits.error());
                    std::vector<Rgba> pixels = read_rgba(**surface, rect);
                    std::vector<float> alpha(pixels.size());
                    for (std::size_t i = 0; i < pixels.size(); ++i) {
                      // The alpha moves from the pixel to the mask: alpha 0.3 becomes coverage 0.3
                      // over an opaque pixel, so the two together show what the pixel alone showed
                      // before.
                      alpha[i] = pixels[i][3];
                      pixels[i][3] = 1.0f;
                    }
                    mask.surface.write_region(rect, alpha);
                    mask.surface.prune();
                    write_rgba(**surface, rect, pixels);
                  }
                  Layer* layer = doc.layer_mut(*id);
                  if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
                  layer->mask = std::move(mask);
                  return json::Value{};
                });
}

Result<json::Value> hide_selection(Session& s, const json::Value& p, const RunCtx& run) {
  const auto id = commands::layer_param(s, p);
  if (!id) return std::unexpected(id.error());
  return s.edit(
      run, "Add Layer Mask", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        if (!doc.selection) return std::unexpected(EngineError::failed("no selection"));
        const Rect canvas = canvas_of(doc);
        if (auto fits = memory::fits(canvas, 2 * sizeof(float), "hiding the selection", "over");
            !fits)
          return std::unexpected(fits.error());
        std::vector<float> values = sel::mask_from_surface(doc.selection, canvas);
        // A pixel selected at 0.25 stays visible at 0.75. Beyond the canvas the mask keeps its
        // starting value and reveals.
        for (float& v : values) v = 1.0f - v;
        LayerMask mask = LayerMask::reveal_all();
        if (!canvas.is_empty()) mask.surface.write_region(canvas, values);
        mask.surface.prune();
        // Asked before any change, since the answer depends on the locks that are released below.
        const bool background = commands::is_background(doc, *id);
        Layer* layer = doc.layer_mut(*id);
        if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
        // Hiding part of a layer makes it transparent there, which a Background layer does not
        // allow, so it first becomes a normal one: new name, both locks released.
        if (background) {
          layer->name = "Layer 0";
          layer->locks.transparency = false;
          layer->locks.position = false;
        }
        layer->mask = std::move(mask);
        // The selection goes in the same undo step that adds the mask, so one undo takes back
        // both.
        doc.selection.reset();
        return json::Value{};
      });
}

Result<json::Value> mask_all_objects(Session& s, const json::Value& p, const RunCtx& run) {
  const auto id = commands::layer_param(s, p);
  if (!id) return std::unexpected(id.error());
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  // Shares ownership of the document for the whole function, because `layer` and `own` point into
  // it. The search runs outside the edit, so finding nothing leaves no undo step.
  const std::shared_ptr<const Document> doc = d->doc;
  const Layer* layer = doc->layer(*id);
  if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
  // A pixel layer is analysed alone; any other layer through the document's composite.
  std::unique_ptr<corvanthel_algo::segment::Sampler> sampler;
  if (const Surface* own = layer->content.as_raster()) {
    sampler = std::make_unique<corvanthel_algo::segment::SurfaceSampler>(*own);
  } else {
    sampler = std::make_unique<smartselect_cmds::CompositeSampler>(*doc);
  }
  const auto region = corvanthel_algo::segment::subject::select_subject(*sampler, canvas_of(*doc));
  if (!region) return std::unexpected(EngineError::failed("no objects were found"));
  const Rect r = region->rect;
  auto done = s.edit(run, "Mask All Objects",
                     [&](Document& copy, std::optional<LayerId>&) -> Result<json::Value> {
                       LayerMask mask = LayerMask::hide_all();
                       if (!r.is_empty()) {
                         std::vector<float> values(region->data.size());
                         for (std::size_t i = 0; i < values.size(); ++i)
                           values[i] = static_cast<float>(region->data[i]) / 255.0f;
                         mask.surface.write_region(r, values);
                         mask.surface.prune();
                       }
                       // Looked up again by id, since the edit hands over a document of its own to
                       // change and `layer` belongs to the one that was analysed.
                       Layer* target = copy.layer_mut(*id);
                       if (!target) return std::unexpected(EngineError::no_such_layer(*id));
                       target->mask = std::move(mask);
                       return json::Value{};
                     });
  if (!done) return done;
  // Left, top, width and height: a region from (10, 20) to (110, 60) gives [10, 20, 100, 40]. The
  // subtraction is done in 64 bits so that edges near the integer limits cannot overflow.
  return object1("bounds",
                 json::Array{json::Value(std::int64_t{r.x0}), json::Value(std::int64_t{r.y0}),
                             json::Value(std::max<std::int64_t>(std::int64_t(r.x1) - r.x0, 0)),
                             json::Value(std::max<std::int64_t>(std::int64_t(r.y1) - r.y0, 0))});
}

// ---- matting ----

Result<json::Value> remove_black_matte(Session& s, const json::Value&, const RunCtx& run) {
  return edit_rgba(s, run, "Remove Black Matte", false);
}

Result<json::Value> remove_white_matte(Session& s, const json::Value&, const RunCtx& run) {
  return edit_rgba(s, run, "Remove White Matte", true);
}

Result<json::Value> matting_defringe(Session& s, const json::Value& p, const RunCtx& run) {
  const auto width = static_cast<std::int32_t>(std::round(clamped(p, kDefringe[0])));
  const auto id = matting_layer(s);
  if (!id) return std::unexpected(id.error());
  return s.edit(run, "Defringe",
                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                  auto surface = own_pixels(doc, *id, run);
                  if (!surface) return std::unexpected(surface.error());
                  const Rect bounds = (*surface)->content_bounds();
                  if (bounds.is_empty()) return json::Value{};
                  // The canvas with a rim of one pixel. Content farther out is not processed, but
                  // the pixels just past the canvas edge still count when the distance to
                  // transparency is measured.
                  const Rect reach{-1, -1, corvanthel_geom::saturating_add(canvas_of(doc).x1, 1),
                                   corvanthel_geom::saturating_add(canvas_of(doc).y1, 1)};
                  // One pixel is added on every side because the bounds of a solid rectangle
                  // contain no transparent pixel, and `defringe` would then find no edge. Content
                  // of 0..50 on a canvas 100 wide is read as −1..51. The saturating sums keep
                  // bounds at the integer limits from wrapping.
                  const Rect rect = Rect{corvanthel_geom::saturating_add(bounds.x0, -1),
                                         corvanthel_geom::saturating_add(bounds.y0, -1),
                                         corvanthel_geom::saturating_add(bounds.x1, 1),
                                         corvanthel_geom::saturating_add(bounds.y1, 1)}
                                        .intersect(reach);
                  if (rect.is_empty()) return json::Value{};
                  // The pixels, the distance transform and the flags: about 24 bytes a pixel.
                  if (auto fits = memory::fits(rect, 24, "defringing", "over"); !fits)
                    return std::unexpected(fits.error());
                  std::vector<Rgba> pixels = read_rgba(**surface, rect);
                  defringe(pixels, static_cast<std::size_t>(rect.width()),
                           static_cast<std::size_t>(rect.height()), width);
                  write_rgba(**surface, rect, pixels);
                  (*surface)->prune();
                  return json::Value{};
                });
}

Result<json::Value> color_decontaminate(Session& s, const json::Value& p, const RunCtx& run) {
  const auto amount = static_cast<float>(clamped(p, kDecontaminate[0]));
  // `kDecontaminate` lists the amount first and the radius second, while `decontaminate` takes
  // them the other way round.
  const auto radius = static_cast<float>(clamped(p, kDecontaminate[1]));
  const auto id = matting_layer(s);
  if (!id) return std::unexpected(id.error());
  return s.edit(run, "Color Decontaminate",
                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                  auto surface = own_pixels(doc, *id, run);
                  if (!surface) return std::unexpected(surface.error());
                  const Rect rect = (*surface)->content_bounds();
                  if (rect.is_empty() || !(*surface)->format().alpha) return json::Value{};
                  if (auto fits = rgba_fits(rect); !fits) return std::unexpected(fits.error());
                  const std::vector<Rgba> pixels = read_rgba(**surface, rect);
                  // The layer's own alpha serves as the region, stored as bytes: 0.5 × 255 = 127.5
                  // is rounded to 128. Clamping before the cast keeps an alpha outside 0 to 1
                  // within the range of a byte.
                  sel::MaskRegion region{std::vector<std::uint8_t>(pixels.size()), rect};
                  for (std::size_t i = 0; i < pixels.size(); ++i)
                    region.data[i] = static_cast<std::uint8_t>(std::min(
                        std::round(std::clamp(pixels[i][3], 0.0f, 1.0f) * 255.0f), 255.0f));
                  **surface =
                      corvanthel_algo::matting::decontaminate(**surface, region, radius, amount);
                  return json::Value{};
                });
}

// ---- the table ----

std::vector<CommandSpec> specs() {
  // Static, so that the returned records can go on referring to these menu paths after the
  // function ends.
  static constexpr std::string_view kLayer[] = {"Layer"};
  static constexpr std::string_view kLayerMask[] = {"Layer", "Layer Mask"};
  static constexpr std::string_view kMatting[] = {"Layer", "Matting"};
  static constexpr std::string_view kLayerStyle[] = {"Layer", "Layer Style"};
  static constexpr std::string_view kSmartObjects[] = {"Layer", "Smart Objects"};
  std::vector<CommandSpec> out = {
      {"layer.layerMask.apply", "Apply", kLayerMask, kDeclared, has_raster_with_mask, apply_mask,
       std::nullopt, true, decls::kLayerOnly},
      {"layer.layerMask.fromTransparency", "From Transparency", kLayerMask, kDeclared,
       extra_cmds::has_pixels, mask_from_transparency, std::nullopt, true, decls::kLayerOnly},
      {"layer.layerMask.hideSelection", "Hide Selection", kLayerMask, kDeclared,
       has_selection_layer, hide_selection, std::nullopt, true, decls::kLayerOnly},
      {"layer.maskAllObjects", "Mask All Objects", kLayer, kDeclared, extra_cmds::has_layer,
       mask_all_objects, std::nullopt, true, decls::kLayerOnly},
      {"layer.matting.defringe", "Defringe…", kMatting, kDeclared, extra_cmds::has_pixels,
       matting_defringe, std::nullopt, true, kDefringe},
      {"layer.matting.removeBlackMatte", "Remove Black Matte", kMatting, "{}",
       extra_cmds::has_pixels, remove_black_matte, std::nullopt, true},
      {"layer.matting.removeWhiteMatte", "Remove White Matte", kMatting, "{}",
       extra_cmds::has_pixels, remove_white_matte, std::nullopt, true},
      {"layer.matting.colorDecontaminate", "Color Decontaminate…", kMatting, kDeclared,
       extra_cmds::has_pixels, color_decontaminate, std::nullopt, true, kDecontaminate},
      {"layer.smartObjects.revealInFinder", "Reveal in Finder", kSmartObjects, kDeclared,
       has_linked_smart, reveal_in_finder, std::nullopt, true, decls::kReveal},
      {"layer.layerStyle.blendingOptions", "Blending Options…", kLayerStyle, kDeclared,
       extra_cmds::has_layer, blending_options, std::nullopt, true, decls::kBlending,
       decls::kBlendingNote},
      {"layer.layerStyle.globalLight", "Global Light…", kLayerStyle, kDeclared, color_cmds::has_doc,
       global_light, std::nullopt, true, decls::kGlobalLight},
      {"layer.layerStyle.createLayer", "Create Layer", kLayerStyle, kDeclared, has_effects,
       create_layer, std::nullopt, true, decls::kLayerOnly},
      {"layer.layerStyle.scaleEffects", "Scale Effects…", kLayerStyle, kDeclared, has_effects,
       scale_effects, std::nullopt, true, decls::kScale},
      {"layer.layerContentOptions", "Layer Content Options…", kLayer, "{}", has_content_options,
       content_options, std::nullopt, false},
      {"layer.quickExportAsPng", "Quick Export as PNG", kLayer, kDeclared, extra_cmds::has_layer,
       quick_export_png, std::nullopt, true, decls::kQuickExport},
      {"layer.exportAs", "Export As…", kLayer, kDeclared, extra_cmds::has_layer, export_as,
       std::nullopt, true, decls::kExportAs, decls::kExportAsNote},
  };
  // The twelve stack modes follow the eight mask and matting rows.
  const std::vector<CommandSpec> modes = stack_mode_specs();
  // Position 8 is tied to the rows above it: adding or removing one among the first eight means
  // changing this number too, or the stack modes land in the middle of another group.
  out.insert(out.begin() + 8, modes.begin(), modes.end());
  return out;
}

}  // namespace corvanthel_engine::layer_menu_cmds
