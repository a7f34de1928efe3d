// Whole-document moves and crops, and the commands built on them and on the visitors: Canvas
// Size, Crop, Trim, the bit-depth commands and Duplicate.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/memory_budget.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_algo/resample.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "image/canvas_geom.hpp"
#include "image/geom_params.hpp"
#include "image/image_cmds.hpp"
#include "layer/extra_cmds.hpp"
#include "layer/layer_cmds.hpp"

namespace corvanthel_engine::image_cmds {

namespace {

using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_doc::LayerContent;
using corvanthel_geom::Affine;
using corvanthel_raster::Surface;

constexpr double kMaxGeomSide = 300000.0;

Rect canvas_of(const Document& doc) { return Rect::from_size(0, 0, doc.size.width, doc.size.height); }

std::uint32_t geom_side(double v) {
  return static_cast<std::uint32_t>(std::clamp(std::round(v), 1.0, kMaxGeomSide));
}

json::Value rect_result(const Rect& r) {
  return json::Value(json::Object{{"height", json::Value(r.height())},
                                  {"width", json::Value(r.width())},
                                  {"x", json::Value(r.x0)},
                                  {"y", json::Value(r.y0)}});
}

// A hexadecimal byte of two characters, 0 when it is missing or not one.
float hex_byte(std::string_view text, std::size_t at) {
  if (at + 2 > text.size()) return 0.0f;
  int value = 0;
  for (std::size_t i = at; i < at + 2; ++i) {
    const char c = text[i];
    int digit = 0;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return 0.0f;
    value = value * 16 + digit;
  }
  return static_cast<float>(value) / 255.0f;
}

std::int32_t saturated(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

std::pair<double, double> anchor_fractions(std::string_view anchor) {
  double fx = 0.5, fy = 0.5;
  if (anchor.find("Left") != std::string_view::npos || anchor == "left") fx = 0.0;
  else if (anchor.find("Right") != std::string_view::npos || anchor == "right") fx = 1.0;
  if (anchor.starts_with("top")) fy = 0.0;
  else if (anchor.starts_with("bottom")) fy = 1.0;
  return {fx, fy};
}

Rgba extension_color(std::string_view text, const Rgba& foreground, const Rgba& background) {
  if (text == "transparent") return {0, 0, 0, 0};
  if (text == "white") return {1, 1, 1, 1};
  if (text == "black") return {0, 0, 0, 1};
  if (text == "foreground") return foreground;
  if (text.starts_with("#")) {
    const std::string_view hex = text.substr(text.find_first_not_of('#') == std::string_view::npos
                                                 ? text.size()
                                                 : text.find_first_not_of('#'));
    return {hex_byte(hex, 0), hex_byte(hex, 2), hex_byte(hex, 4), 1.0f};
  }
  return background;
}

namespace {

// Replaces every surface by `change` of it on the shared pool, one surface a task.
void each_in_parallel(std::vector<Surface*>& surfaces, const std::function<Surface(const Surface&)>& change) {
  corvanthel_base::pool_for(std::size_t{0}, surfaces.size(),
                            [&](std::size_t i) { *surfaces[i] = change(*surfaces[i]); });
}

}  // namespace

namespace {

// Moves every pixel surface of the document by (dx, dy), a surface a task on the shared pool;
// with `crop`, the layers' own pixels (not masks, alpha channels, the quick mask or the
// selection) keep only what lies inside it. A crop by an offset of other than whole tiles writes
// every tile afresh on the whole pool, and those crops run one surface after another: each takes
// the blocks of dead tiles kept for new ones and one region for the rest, which holds only while
// no other crop takes those blocks at the same time. Crops that ran at once counted the same kept
// blocks, ran out of them and took the tiles they still lacked from the heap, which keeps their
// memory once they go: a 6000 x 4000 document of 20 layers, trimmed and undone over and over, held
// some 500 MB more. Then the layers' and the document's geometry follow the move.
void move_doc(Document& doc, std::int32_t dx, std::int32_t dy, const std::optional<Rect>& crop) {
  std::vector<std::pair<Surface*, bool>> surfaces;  // with whether it is cropped
  for_each_surface(doc.layers, true, [&](Surface& surface, bool is_mask) { surfaces.emplace_back(&surface, crop && !is_mask); });
  for (auto& channel : doc.channels) surfaces.emplace_back(&channel.surface, false);
  if (doc.quick_mask) surfaces.emplace_back(&doc.quick_mask->surface, false);
  if (doc.selection) surfaces.emplace_back(&*doc.selection, false);
  constexpr std::int32_t kTile = corvanthel_geom::kTileSize;
  const bool crops_apart = crop && (dx % kTile != 0 || dy % kTile != 0);
  for (const auto& [s, cropped] : surfaces)
    if (cropped && crops_apart) *s = corvanthel_algo::resample::crop_translate_surface(*s, *crop, dx, dy);
  corvanthel_base::pool_for(std::size_t{0}, surfaces.size(), [&](std::size_t i) {
    Surface& s = *surfaces[i].first;
    if (!surfaces[i].second) s = corvanthel_algo::resample::translate_surface(s, dx, dy);
    else if (!crops_apart) s = corvanthel_algo::resample::crop_translate_surface(s, *crop, dx, dy);
  });
  const Affine shift = Affine::translate(static_cast<double>(dx), static_cast<double>(dy));
  for (Layer& layer : doc.layers.mut_all()) canvas_geom::transform_layer_geometry(layer, shift, true, doc.resolution_dpi);
  canvas_geom::transform_doc_marks(doc, shift);
}

}  // namespace

void translate_doc(Document& doc, std::int32_t dx, std::int32_t dy) {
  if (dx == 0 && dy == 0) return;
  move_doc(doc, dx, dy, std::nullopt);
}

void crop_doc(Document& doc, const Rect& rect, bool delete_pixels) {
  const std::int32_t dx = saturated(-std::int64_t{rect.x0}), dy = saturated(-std::int64_t{rect.y0});
  if (delete_pixels && (dx != 0 || dy != 0)) {
    move_doc(doc, dx, dy, rect);
  } else {
    if (delete_pixels) {
      std::vector<Surface*> surfaces;
      for_each_surface(doc.layers, false, [&](Surface& surface, bool) { surfaces.push_back(&surface); });
      each_in_parallel(surfaces, [&](const Surface& s) { return corvanthel_algo::resample::crop_surface(s, rect); });
    }
    translate_doc(doc, dx, dy);
  }
  doc.size.width = static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{rect.x1} - rect.x0, 0));
  doc.size.height = static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{rect.y1} - rect.y0, 0));
  // The refresh reads only the document's mode, depth and size, which it does not change.
  canvas_geom::refresh::rec(doc, doc.layers, false);
}

namespace {

// The new canvas: its sides when finite (the current ones otherwise, or added to them when
// relative); the anchor and the colour as texts, any other value the default word.
struct CanvasSizeArgs {
  std::optional<double> width;
  std::optional<double> height;
  bool relative = false;
  std::string_view anchor;
  std::string_view extension_color;
};
const params::Field<CanvasSizeArgs> kCanvasSizeFields[] = {
    params::finite<&CanvasSizeArgs::width>(decls::kWidth),
    params::finite<&CanvasSizeArgs::height>(decls::kHeight),
    params::field<&CanvasSizeArgs::relative>(decls::kRelative),
    params::field<&CanvasSizeArgs::anchor>(decls::kAnchor),
    params::field<&CanvasSizeArgs::extension_color>(decls::kExtensionColor)};

Result<json::Value> canvas_size_run(Session& session, const CanvasSizeArgs& args,
                                    const RunCtx& run) {
  const DocState* state = session.active_doc();
  if (!state) return std::unexpected(EngineError::no_document());
  const double W = state->doc->size.width, H = state->doc->size.height;
  const auto [width, height, relative, anchor, color_word] = args;
  const std::uint32_t w = geom_side(relative ? W + width.value_or(0.0) : width.value_or(W));
  const std::uint32_t h = geom_side(relative ? H + height.value_or(0.0) : height.value_or(H));
  const auto [fx, fy] = anchor_fractions(anchor);
  const Rgba color = extension_color(color_word, session.tool.foreground, session.tool.background);
  const auto dx = static_cast<std::int32_t>(std::round((double(w) - W) * fx));
  const auto dy = static_cast<std::int32_t>(std::round((double(h) - H) * fy));

  auto done = session.edit(run, "Canvas Size", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    const Rect old_canvas = Rect::from_size(dx, dy, doc.size.width, doc.size.height);
    const Rect canvas = Rect::from_size(0, 0, w, h);
    const bool paint = color[3] > 0 && extra_cmds::has_background_layer(doc);
    if (paint) {
      // The border is filled with one tile shared by every whole tile of it: what it costs is the
      // tile map's entries, refused before anything changes when the machine cannot hold them.
      const PixelFormat format = doc.layers.front().content.as_raster()->format();
      if (auto refused = memory::refuse_beyond(memory::uniform_fill_bytes(format, canvas), "the canvas border"))
        return std::unexpected(std::move(*refused));
    }
    translate_doc(doc, dx, dy);
    doc.size.width = w;
    doc.size.height = h;
    canvas_geom::refresh::rec(doc, doc.layers, false);
    if (paint) {
      Surface& surface = *doc.layers.mut_front().content.as_raster();
      const std::vector<float> pixel = corvanthel_raster::from_rgba(surface.format(), color);
      // The old canvas keeps the pixels it had; everything else of the new canvas takes the
      // colour, the parts beyond the old canvas included.
      const Rect keep = surface.content_bounds().intersect(old_canvas);
      if (keep.is_empty()) {
        surface.fill_rect(canvas, pixel);
      } else {
        const Rect bands[] = {{canvas.x0, canvas.y0, canvas.x1, keep.y0},
                              {canvas.x0, keep.y1, canvas.x1, canvas.y1},
                              {canvas.x0, keep.y0, keep.x0, keep.y1},
                              {keep.x1, keep.y0, canvas.x1, keep.y1}};
        for (const Rect& band : bands) surface.fill_rect(band.intersect(canvas), pixel);
      }
    }
    return json::Value{};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"height", json::Value(h)},
                                  {"offset", json::Value(json::Array{json::Value(dx), json::Value(dy)})},
                                  {"width", json::Value(w)}});
}

}  // namespace

const RunFn canvas_size = params::typed_run<kCanvasSizeFields, canvas_size_run>;

namespace {

// The rectangle cropped to, whole pixels within 32 bits (the selection's bounds unless all four
// are given), and whether the pixels outside it go.
struct CropArgs {
  std::optional<std::int32_t> x;
  std::optional<std::int32_t> y;
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;
  bool delete_pixels = true;
};
const params::Field<CropArgs> kCropFields[] = {
    params::field<&CropArgs::x>(decls::kCropX), params::field<&CropArgs::y>(decls::kCropY),
    params::field<&CropArgs::width>(decls::kWidth),
    params::field<&CropArgs::height>(decls::kHeight),
    params::field<&CropArgs::delete_pixels>(decls::kDeleteCropped)};

Result<json::Value> crop_run(Session& session, const CropArgs& args, const RunCtx& run) {
  const bool delete_pixels = args.delete_pixels;
  const std::optional<std::int32_t> v[4] = {args.x, args.y, args.width, args.height};
  std::optional<Rect> rect;
  const DocState* state = session.active_doc();
  if (v[0] && v[1] && v[2] && v[3] && *v[2] > 0 && *v[3] > 0) {
    // Sides beyond the document limit are brought into it.
    const std::int64_t w = std::min<std::int64_t>(*v[2], static_cast<std::int64_t>(kMaxGeomSide));
    const std::int64_t h = std::min<std::int64_t>(*v[3], static_cast<std::int64_t>(kMaxGeomSide));
    rect = Rect{*v[0], *v[1], saturated(std::int64_t{*v[0]} + w), saturated(std::int64_t{*v[1]} + h)};
  } else if (state && state->doc->selection) {
    rect = state->doc->selection->content_bounds().intersect(canvas_of(*state->doc));
  }
  if (!rect || rect->is_empty())
    return std::unexpected(EngineError::failed("nothing to crop: pass x/y/width/height or make a selection"));
  if (!state) return std::unexpected(EngineError::no_document());
  const Rect r = *rect;
  auto done = session.edit(run, "Crop", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    crop_doc(doc, r, delete_pixels);
    doc.selection.reset();
    return json::Value{};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return rect_result(r);
}

}  // namespace

const RunFn crop = params::typed_run<kCropFields, crop_run>;

namespace {

// Whether a layer, or one below it in a visible group, makes or changes pixels of the composite
// other than by drawing its own: an adjustment (it recolours what lies below) or a knockout (it
// cuts through to what lies below the group).
bool acts_on_backdrop(const corvanthel_doc::LayerList& layers) {
  return std::any_of(layers.begin(), layers.end(), [](const Layer& l) {
    if (!l.visible) return false;
    if (std::holds_alternative<corvanthel_doc::adjust::Adjustment>(l.content.kind) ||
        l.knockout != corvanthel_doc::Knockout::None)
      return true;
    const corvanthel_doc::LayerList* children = l.children();
    return children && acts_on_backdrop(*children);
  });
}

// The part of the canvas outside which the composite of an RGB or grey document is transparent,
// when the layers say so without rendering: the union of where each visible layer may draw, its
// style included (`composite_bounds`, the area a layer's export renders for the same reason).
// The composite starts transparent there, and compositing a layer that draws nothing at a pixel
// leaves that pixel as it was, whatever the blend mode, opacity, masks or clipping; a hidden
// layer, and a clipping group whose base is hidden, draws nothing at all. So only layers that
// change pixels they do not draw could put alpha outside the union, and with any of those, or a
// layer that may draw anywhere, or a document mode whose composite is made otherwise (inks of
// channels, CMYK), the whole canvas is returned.
Rect drawn_area(const Document& doc, const Rect& canvas) {
  if ((doc.mode != ColorMode::Rgb && doc.mode != ColorMode::Grayscale) || acts_on_backdrop(doc.layers)) return canvas;
  Rect area = corvanthel_compose::kEmptyRect;
  for (const Layer& l : doc.layers) {
    if (!l.visible) continue;
    const std::optional<Rect> b = corvanthel_compose::composite_bounds(l, canvas);
    if (!b) return canvas;
    if (!b->is_empty()) area = area.is_empty() ? *b : area.union_(*b);
  }
  return area.intersect(canvas);
}

}  // namespace

std::optional<Rect> trim_bounds(const Document& doc, std::string_view based_on) {
  const Rect canvas = canvas_of(doc);
  if (canvas.is_empty()) return std::nullopt;
  const bool corner = based_on == "topLeft" || based_on == "bottomRight";
  std::array<float, 5> ref{};
  if (corner) {
    const std::int32_t x = based_on == "topLeft" ? 0 : canvas.x1 - 1;
    const std::int32_t y = based_on == "topLeft" ? 0 : canvas.y1 - 1;
    const auto px = corvanthel_compose::render_tiled(doc, Rect{x, y, x + 1, y + 1}, 256).pixels[0];
    ref = {px[0] * px[3], px[1] * px[3], px[2] * px[3], px[3] * px[3], px[3]};
  }
  constexpr float kTolerance = 1.0f / 510.0f;
  const auto content = [&](const corvanthel_compose::Rgba& px) {
    if (!corner) return px[3] > 0.0f;
    const float a = px[3];
    const float mine[5] = {px[0] * a, px[1] * a, px[2] * a, a * a, a};
    for (std::size_t i = 0; i < 5; ++i)
      if (!(std::abs(mine[i] - ref[i]) <= kTolerance)) return true;
    return false;
  };
  // On transparency, content lies only where the layers draw: outside that, nothing is
  // rendered. (Against a corner's colour, transparent pixels may be content.)
  const Rect drawn = corner ? canvas : drawn_area(doc, canvas);
  // The bounds of the content pixels of `wanted`, rendered in pieces of at most a band of 512
  // rows of the canvas; none without any.
  const std::int64_t piece_pixels = std::int64_t{canvas.x1} * 512;
  const auto content_in = [&](const Rect& wanted) -> std::optional<Rect> {
    const Rect area = wanted.intersect(drawn);
    if (area.is_empty()) return std::nullopt;
    std::int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    const std::int64_t rows = std::max<std::int64_t>(1, piece_pixels / std::max<std::int64_t>(area.width(), 1));
    for (std::int64_t top = area.y0; top < area.y1; top += rows) {
      const Rect piece{area.x0, static_cast<std::int32_t>(top), area.x1,
                       static_cast<std::int32_t>(std::min<std::int64_t>(top + rows, area.y1))};
      const auto buffer = corvanthel_compose::render_tiled(doc, piece, 256);
      const std::size_t width = buffer.width();
      for (std::size_t row = 0; row < buffer.height(); ++row) {
        const auto* line = buffer.pixels.data() + row * width;
        std::size_t first = width, last = 0;
        for (std::size_t x = 0; x < width; ++x)
          if (content(line[x])) {
            first = x;
            break;
          }
        if (first == width) continue;
        for (std::size_t x = width; x-- > first;)
          if (content(line[x])) {
            last = x;
            break;
          }
        const std::int64_t y = piece.y0 + static_cast<std::int64_t>(row);
        x0 = std::min<std::int64_t>(x0, piece.x0 + static_cast<std::int64_t>(first));
        x1 = std::max<std::int64_t>(x1, piece.x0 + static_cast<std::int64_t>(last) + 1);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y + 1);
      }
    }
    if (x0 == INT64_MAX) return std::nullopt;
    return Rect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1)};
  };
  // The content of the piece of `wanted` nearest its `edge` that holds any, the pieces growing
  // from 32 pixels deep: that piece holds the content pixel nearest the edge, which is all a
  // search from that edge keeps.
  enum class Edge : std::uint8_t { Bottom, Left, Right };
  const auto nearest_content_in = [&](const Rect& wanted, Edge edge) -> std::optional<Rect> {
    Rect rest = wanted.intersect(drawn);
    for (std::int64_t depth = 32; !rest.is_empty(); depth *= 2) {
      Rect piece = rest;
      if (edge == Edge::Bottom) {
        piece.y0 = static_cast<std::int32_t>(rest.y1 - std::min(depth, rest.height()));
        rest.y1 = piece.y0;
      } else if (edge == Edge::Left) {
        piece.x1 = static_cast<std::int32_t>(rest.x0 + std::min(depth, rest.width()));
        rest.x0 = piece.x1;
      } else {
        piece.x0 = static_cast<std::int32_t>(rest.x1 - std::min(depth, rest.width()));
        rest.x1 = piece.x0;
      }
      if (auto b = content_in(piece)) return b;
    }
    return std::nullopt;
  };
  // The composite is rendered from the edges inwards, in bands and strips on the 256-pixel tile
  // grid, only as far as the content's first pixels from each side: bands of rows from the top
  // and from the bottom until one holds content, then strips of columns between those bands
  // from the left and from the right, each only up to the columns the bands already found.
  // Within a strip only the column nearest its side counts, and so within the bottom band only
  // the lowest row once the top band's content spans every column content may take: those are
  // found from the side inwards, in pieces.
  constexpr std::int32_t kStep = 256;
  std::optional<Rect> found;
  std::int32_t inner_top = 0;  // the rows below the band that found the top
  for (std::int32_t top = 0; top < canvas.y1 && !found; top += kStep) {
    inner_top = std::min(top + kStep, canvas.y1);
    found = content_in({0, top, canvas.x1, inner_top});
  }
  if (!found) return std::nullopt;
  const bool spans_across = found->x0 <= drawn.x0 && found->x1 >= drawn.x1;
  std::int32_t inner_bottom = inner_top;  // the rows above the band that found the bottom
  for (std::int32_t bottom = (canvas.y1 - 1) / kStep * kStep; bottom >= inner_top; bottom -= kStep) {
    const Rect band{0, bottom, canvas.x1, std::min(bottom + kStep, canvas.y1)};
    if (const auto b = spans_across ? nearest_content_in(band, Edge::Bottom) : content_in(band)) {
      found = found->union_(*b);
      inner_bottom = bottom;
      break;
    }
  }
  Rect bounds = *found;
  if (inner_bottom > inner_top) {
    for (std::int32_t x = 0; x < bounds.x0; x += kStep)
      if (const auto b = nearest_content_in({x, inner_top, std::min(x + kStep, bounds.x0), inner_bottom}, Edge::Left)) {
        bounds.x0 = b->x0;
        break;
      }
    for (std::int32_t x = (canvas.x1 - 1) / kStep * kStep; x + kStep > bounds.x1; x -= kStep) {
      const Rect strip{std::max(x, bounds.x1), inner_top, std::min(x + kStep, canvas.x1), inner_bottom};
      if (strip.is_empty()) continue;
      if (const auto b = nearest_content_in(strip, Edge::Right)) {
        bounds.x1 = b->x1;
        break;
      }
    }
  }
  return bounds;
}

namespace {

// What Trim reads: the colour it trims (a word it does not know trims nothing) and the edges it
// trims.
struct TrimArgs {
  std::string_view based_on;
  bool top = true;
  bool bottom = true;
  bool left = true;
  bool right = true;
};
const params::Field<TrimArgs> kTrimFields[] = {
    params::field<&TrimArgs::based_on>(decls::kTrimBasedOn),
    params::field<&TrimArgs::top>(decls::kTrimTop),
    params::field<&TrimArgs::bottom>(decls::kTrimBottom),
    params::field<&TrimArgs::left>(decls::kTrimLeft),
    params::field<&TrimArgs::right>(decls::kTrimRight),
};

Result<json::Value> trim_run(Session& session, const TrimArgs& args, const RunCtx& run) {
  const DocState* state = session.active_doc();
  if (!state) return std::unexpected(EngineError::no_document());
  const Document& doc = *state->doc;
  // One band of the composite at a time: a canvas so wide that one band cannot be held is refused.
  if (auto fits = memory::fits(Rect::from_size(0, 0, doc.size.width, std::min<std::uint32_t>(doc.size.height, 512)),
                               16.0, "trimming", "over");
      !fits)
    return std::unexpected(fits.error());
  auto found = trim_bounds(doc, args.based_on);
  if (!found) return std::unexpected(EngineError::failed("nothing to trim to"));
  Rect r = *found;
  if (!args.left) r.x0 = 0;
  if (!args.top) r.y0 = 0;
  if (!args.right) r.x1 = static_cast<std::int32_t>(doc.size.width);
  if (!args.bottom) r.y1 = static_cast<std::int32_t>(doc.size.height);
  auto done = session.edit(run, "Trim", [&](Document& clone, std::optional<LayerId>&) -> Result<json::Value> {
    crop_doc(clone, r, true);
    return json::Value{};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return rect_result(r);
}

}  // namespace

const RunFn trim = params::typed_run<kTrimFields, trim_run>;

Result<json::Value> convert_depth(Session& session, const RunCtx& run, SampleType sample) {
  const DocState* state = session.active_doc();
  if (!state) return std::unexpected(EngineError::no_document());
  if (state->doc->depth == sample) return json::Value{};
  auto done = session.edit(run, "Bit Depth", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    // Every surface is gathered first, then converted on the shared pool, one surface a task.
    std::vector<Surface*> surfaces;
    for_each_surface(doc.layers, true, [&](Surface& surface, bool) { surfaces.push_back(&surface); });
    for (auto& channel : doc.channels) surfaces.push_back(&channel.surface);
    if (doc.quick_mask) surfaces.push_back(&doc.quick_mask->surface);
    corvanthel_base::pool_for(std::size_t{0}, surfaces.size(), [&](std::size_t i) {
      PixelFormat format = surfaces[i]->format();
      format.sample = sample;
      *surfaces[i] = surfaces[i]->convert(format);
    });
    doc.depth = sample;
    return json::Value{};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value{};
}

namespace {

// The duplicate's name (only a text; the document's name and " copy" otherwise) and whether it
// keeps only the merged pixels.
struct DuplicateArgs {
  std::optional<std::string> name;
  bool merged_only = false;
};
const params::Field<DuplicateArgs> kDuplicateFields[] = {
    params::field<&DuplicateArgs::name>(decls::kDuplicateName),
    params::field<&DuplicateArgs::merged_only>(decls::kMergedOnly),
};

Result<json::Value> duplicate_run(Session& session, const DuplicateArgs& args, const RunCtx&) {
  const DocState* state = session.active_doc();
  if (!state) return std::unexpected(EngineError::no_document());
  Document copy = *state->doc;
  copy.id = corvanthel_doc::DocId{corvanthel_doc::next_id()};
  const std::string name = args.name.value_or(state->doc->name + " copy");
  copy.name = name;
  if (args.merged_only) {
    const PixelFormat format = commands::layer_pixel_format(copy);
    if (auto fits = memory::fits(canvas_of(copy), double(format.bytes_per_pixel()), "flattening the duplicate", "of");
        !fits)
      return std::unexpected(fits.error());
    Surface flat = corvanthel_compose::flatten_to_surface(copy, format, std::nullopt);
    corvanthel_doc::LayerList single;
    single.push_back(Layer("Background", LayerContent::raster(std::move(flat))));
    copy.layers = std::move(single);
  }
  for_each_layer(copy.layers, [](Layer& layer) { layer.id = LayerId{corvanthel_doc::next_id()}; });
  const std::size_t index = session.add_document(std::move(copy), std::nullopt);
  return json::Value(json::Object{{"document", json::Value(index)}, {"name", json::Value(name)}});
}

}  // namespace

const RunFn duplicate = params::typed_run<kDuplicateFields, duplicate_run>;

}  // namespace corvanthel_engine::image_cmds
