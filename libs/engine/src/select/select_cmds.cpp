// Undo, redo, clear and the basic pixel selections.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "core/own_cmds.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "select/edit_cmds.hpp"
#include "select/selection_cmds.hpp"

namespace corvanthel_engine::own_cmds {

namespace {

// The parameters of "select.rect" in the order its grammar lists them.
constexpr params::Decl kRectX = params::typed("x", "i32");
constexpr params::Decl kRectY = params::typed("y", "i32");
constexpr params::Decl kRectWidth = params::typed("width", "u32");
constexpr params::Decl kRectHeight = params::typed("height", "u32");
constexpr params::Decl kRectEllipse = params::flag("ellipse", false);
constexpr params::Decl kRectAntiAlias = params::flag("antiAlias", true);
constexpr params::Decl kRectFeather = params::typed("feather", "px", 0);
constexpr params::Decl kRectParams[] = {
    kRectX,       kRectY,         kRectWidth,  kRectHeight, selection_cmds::kModeDecl,
    kRectEllipse, kRectAntiAlias, kRectFeather};

// The marquee's corner and size, each required and within 32 bits (a negative size is empty).
// Then how it combines with the selection (an unknown word replaces it), its shape and edge, and
// its feather as any number.
struct RectArgs {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  corvanthel_algo::selection::CombineMode mode = corvanthel_algo::selection::CombineMode::Replace;
  bool ellipse = false;
  bool anti_alias = true;
  std::optional<double> feather;
};
const params::Field<RectArgs> kRectFields[] = {
    params::coordinate<&RectArgs::x>(kRectX),
    params::coordinate<&RectArgs::y>(kRectY),
    params::coordinate<&RectArgs::width>(kRectWidth),
    params::coordinate<&RectArgs::height>(kRectHeight),
    params::field<&RectArgs::mode>(selection_cmds::kModeDecl),
    params::field<&RectArgs::ellipse>(kRectEllipse),
    params::field<&RectArgs::anti_alias>(kRectAntiAlias),
    params::field<&RectArgs::feather>(kRectFeather),
};

using corvanthel_raster::Surface;

const corvanthel_color::PixelFormat kMaskFormat{corvanthel_color::ColorMode::Grayscale,
                                                corvanthel_color::SampleType::U8, false};

Rect canvas(const Document& doc) { return Rect::from_size(0, 0, doc.size.width, doc.size.height); }

// Visits `rect` one tile-sized piece at a time.
template <typename F>
void for_each_piece(const Rect& rect, F&& f) {
  for (const auto t : rect.tiles()) {
    const Rect piece = Rect::from_size(t.tx * 256, t.ty * 256, 256, 256).intersect(rect);
    if (!piece.is_empty()) f(piece);
  }
}

// A fresh mask over `area` whose value at each pixel is `f(old value, new value)`, pruned. Only
// the tiles where either mask is stored are visited unless f of the two defaults selects
// something; a whole tile whose two input tiles (each stored or the default) were met before
// gets the tile computed then, shared, so a uniform area costs one tile whatever its size.
template <typename F>
Surface combine(const Surface& old_mask, const Surface& shape, const Rect& area, F&& f) {
  using corvanthel_raster::Tile;
  Surface out(kMaskFormat);
  const auto first = [](const Surface& s) {
    const std::vector<float> v = s.default_pixel();
    return v.empty() ? 0.0f : v[0];
  };
  std::vector<corvanthel_geom::TileCoord> coords;
  if (f(first(old_mask), first(shape)) != 0.0f) {
    for (const auto t : area.tiles()) coords.push_back(t);
  } else {
    for (const Surface* s : {&old_mask, &shape})
      for (const auto& [t, tile] : s->tiles())
        if (corvanthel_geom::tile_rect(t).intersects(area)) coords.push_back(t);
    std::sort(coords.begin(), coords.end());
    coords.erase(std::unique(coords.begin(), coords.end()), coords.end());
  }
  struct Done {
    std::shared_ptr<Tile> old_tile, shape_tile,
        result;  // the inputs stay alive while their address is a key
  };
  std::map<std::pair<const Tile*, const Tile*>, Done> done;
  const auto stored = [](const Surface& s, corvanthel_geom::TileCoord t) {
    const auto it = s.tiles().find(t);
    return it == s.tiles().end() ? nullptr : it->second;
  };
  std::vector<float> o, n;
  for (const auto t : coords) {
    const Rect whole = corvanthel_geom::tile_rect(t);
    const Rect piece = whole.intersect(area);
    if (piece.is_empty()) continue;
    std::shared_ptr<Tile> a, b;
    if (piece == whole) {
      a = stored(old_mask, t);
      b = stored(shape, t);
      if (const auto hit = done.find({a.get(), b.get()}); hit != done.end()) {
        if (hit->second.result) out.set_tile(t, hit->second.result);
        continue;
      }
    }
    old_mask.read_region_into(piece, o);
    shape.read_region_into(piece, n);
    const std::size_t so = old_mask.format().samples_per_pixel(),
                      sn = shape.format().samples_per_pixel();
    const std::size_t count =
        static_cast<std::size_t>(piece.width()) * static_cast<std::size_t>(piece.height());
    for (std::size_t i = 0; i < count; ++i) o[i] = f(o[i * so], n[i * sn]);
    o.resize(count);
    out.write_region(piece, o);
    if (piece == whole) {
      const auto now = out.tiles().find(t);
      std::pair<const Tile*, const Tile*> key{a.get(), b.get()};
      done.emplace(
          key, Done{std::move(a), std::move(b), now == out.tiles().end() ? nullptr : now->second});
    }
  }
  out.prune();
  return out;
}

// Installs `mask` as the selection, or removes the selection when it selects nothing.
void set_selection(Document& doc, Surface mask) {
  if (mask.content_bounds().is_empty())
    doc.selection.reset();
  else
    doc.selection = std::move(mask);
}

std::int32_t sat_add(std::int32_t a, std::int64_t b) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{a} + b, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The marquee's coverage of the pixels of `clip` for the ellipse inscribed in `r`.
void draw_ellipse(Surface& mask, const Rect& r, const Rect& clip, bool anti_alias) {
  const float cx = (static_cast<float>(r.x0) + static_cast<float>(r.x1)) / 2.0f;
  const float cy = (static_cast<float>(r.y0) + static_cast<float>(r.y1)) / 2.0f;
  const float rx = (static_cast<float>(r.x1) - static_cast<float>(r.x0)) / 2.0f;
  const float ry = (static_cast<float>(r.y1) - static_cast<float>(r.y0)) / 2.0f;
  const auto inside = [&](float px, float py) {
    const float dx = (px - cx) / rx;
    const float dy = (py - cy) / ry;
    return dx * dx + dy * dy <= 1.0f;
  };
  static constexpr float kOffsets[4] = {0.125f, 0.375f, 0.625f, 0.875f};
  // Pieces that lie clearly inside the ellipse or clearly outside it, by a margin far above the
  // rounding of the per-pixel test, are known without testing their pixels: inside, a whole
  // tile shares one tile of ones; outside, nothing is written. The ellipse is convex, so a
  // rectangle is inside when its four corners are, and the sum of squares is smallest at the
  // point of the rectangle nearest the centre.
  const auto norm = [&](double px, double py) {
    const double dx = (px - cx) / rx, dy = (py - cy) / ry;
    return dx * dx + dy * dy;
  };
  constexpr double kMargin = 1e-3;
  std::shared_ptr<corvanthel_raster::Tile> ones;
  std::vector<float> row;
  for_each_piece(clip, [&](const Rect& piece) {
    const double x0 = piece.x0, y0 = piece.y0, x1 = piece.x1, y1 = piece.y1;
    if (rx > 0.0f && ry > 0.0f) {
      const double nearest = norm(std::clamp<double>(cx, x0, x1), std::clamp<double>(cy, y0, y1));
      if (nearest > 1.0 + kMargin) return;
      const double farthest = std::max({norm(x0, y0), norm(x1, y0), norm(x0, y1), norm(x1, y1)});
      if (farthest < 1.0 - kMargin) {
        const corvanthel_geom::TileCoord t{piece.x0 >> 8, piece.y0 >> 8};
        if (piece == corvanthel_geom::tile_rect(t)) {
          if (!ones) ones = mask.solid_tile(std::vector<float>{1.0f});
          mask.set_tile(t, ones);
        } else {
          const float one = 1.0f;
          mask.fill_rect(piece, {&one, 1});
        }
        return;
      }
    }
    row.assign(static_cast<std::size_t>(piece.width() * piece.height()), 0.0f);
    bool any = false;
    std::size_t k = 0;
    for (std::int32_t j = piece.y0; j < piece.y1; ++j) {
      for (std::int32_t i = piece.x0; i < piece.x1; ++i, ++k) {
        const float fi = static_cast<float>(i);
        const float fj = static_cast<float>(j);
        float v = 0.0f;
        if (!anti_alias) {
          v = inside(fi + 0.5f, fj + 0.5f) ? 1.0f : 0.0f;
        } else if (inside(fi, fj) && inside(fi + 1, fj) && inside(fi, fj + 1) && inside(fi + 1, fj + 1)) {
          v = 1.0f;
        } else {
          int count = 0;
          for (float a : kOffsets)
            for (float b : kOffsets) count += inside(fi + a, fj + b) ? 1 : 0;
          v = static_cast<float>(count) / 16.0f;
        }
        row[k] = v;
        any = any || v > 0.0f;
      }
    }
    if (any) mask.write_region(piece, row);
  });
  mask.prune();
}

}  // namespace

Result<json::Value> edit_undo(Session& s, const json::Value&, const RunCtx&) { return json::Value(s.undo()); }
Result<json::Value> edit_redo(Session& s, const json::Value&, const RunCtx&) { return json::Value(s.redo()); }

Result<json::Value> edit_clear(Session& s, const json::Value& p, const RunCtx& run) {
  auto layer = commands::layer_param(s, p);
  if (!layer) return std::unexpected(std::move(layer.error()));
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  std::optional<Surface> mask = d->doc->selection;
  const Rect area = mask ? mask->content_bounds() : canvas(*d->doc);
  const Rgba background = s.tool.background;
  const LayerId id = *layer;
  return s.edit(run, "Clear", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    auto r = edit_cmds::clear_area(doc, id, area, mask, background);
    if (!r) return std::unexpected(std::move(r.error()));
    return json::Value{};
  });
}

Result<json::Value> select_all(Session& s, const json::Value&, const RunCtx& run) {
  return s.edit(run, "Select All", [](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    Surface mask(kMaskFormat);
    const float one = 1.0f;
    mask.fill_rect(canvas(doc), {&one, 1});
    doc.selection = std::move(mask);
    return json::Value{};
  });
}

Result<json::Value> select_deselect(Session& s, const json::Value&, const RunCtx& run) {
  return s.edit(run, "Deselect", [](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    doc.selection.reset();
    return json::Value{};
  });
}

Result<json::Value> select_inverse(Session& s, const json::Value&, const RunCtx& run) {
  return s.edit(run, "Inverse", [](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    const Surface old = doc.selection ? *doc.selection : Surface(kMaskFormat);
    const Surface none(kMaskFormat);
    doc.selection = combine(old, none, canvas(doc), [](float o, float) { return 1.0f - o; });
    return json::Value{};
  });
}

std::span<const params::Decl> select_rect_decls() { return kRectParams; }

namespace {

Result<json::Value> rect_run(Session& s, const RectArgs& v, const RunCtx& run) {
  const Rect shape{v.x, v.y, sat_add(v.x, std::max(v.width, 0)),
                   sat_add(v.y, std::max(v.height, 0))};
  // The index of the mode word: replace, add, subtract, intersect; anything else replaces.
  const auto mode = static_cast<std::size_t>(v.mode);
  const bool ellipse = v.ellipse;
  const bool anti_alias = v.anti_alias;
  // Feathers above 1000 pixels are taken as 1000.
  const double feather =
      v.feather ? std::fmin(std::fmax(*v.feather, 0.0), 1000.0) : kRectFeather.fallback;
  return s.edit(run, ellipse ? "Elliptical Marquee" : "Rectangular Marquee",
                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                  const Rect area = canvas(doc);
                  const Rect clip = shape.intersect(area);
                  Surface mask(kMaskFormat);
                  if (!clip.is_empty()) {
                    if (ellipse) {
                      draw_ellipse(mask, shape, clip, anti_alias);
                    } else {
                      const float one = 1.0f;
                      mask.fill_rect(clip, {&one, 1});
                    }
                  }
                  if (feather > 0.0) {
                    // The feathered shape over the canvas, merged at 8-bit precision. The blur
                    // reaches ⌈3σ⌉ pixels (σ = feather / 2) beyond the shape and the mask is 0
                    // farther out, so only the shape's rectangle grown by that reach (and a pixel
                    // more) within the canvas is worked on; the blur confines itself to the same
                    // rectangle over the whole canvas, so the result is the same.
                    namespace sel = corvanthel_algo::selection;
                    const auto reach =
                        static_cast<std::int32_t>(std::ceil(3.0 * feather / 2.0)) + 1;
                    const Rect local =
                        clip.is_empty() ? Rect{}
                                        : Rect{sat_add(clip.x0, -reach), sat_add(clip.y0, -reach),
                                               sat_add(clip.x1, reach), sat_add(clip.y1, reach)}
                                              .intersect(area);
                    // The mask and the blur's copy, rows and result are floats over the
                    // rectangle; the merge works a tile at a time.
                    const double pixels =
                        static_cast<double>(local.width()) * static_cast<double>(local.height());
                    if (auto refused = memory::refuse_beyond(
                            pixels * 4.0 * sizeof(float),
                            fmt::format("feathering a {} × {} pixel selection", local.width(),
                                        local.height())))
                      return std::unexpected(std::move(*refused));
                    const auto dense = sel::mask_from_surface(mask, local);
                    const auto soft = sel::feather(dense, static_cast<std::size_t>(local.width()),
                                                   static_cast<std::size_t>(local.height()),
                                                   static_cast<float>(feather));
                    doc.selection = sel::combine_within(doc.selection, soft, local, area,
                                                        static_cast<sel::CombineMode>(mode));
                    return json::Value{};
                  }
                  if (mode == 0 || !doc.selection) {
                    set_selection(doc, std::move(mask));
                    return json::Value{};
                  }
                  Surface merged = combine(*doc.selection, mask, area, [mode](float o, float n) {
                    switch (mode) {
                      case 1: return std::max(o, n);
                      case 2: return o * (1.0f - n);
                      default: return std::min(o, n);
                    }
                  });
                  set_selection(doc, std::move(merged));
                  return json::Value{};
                });
}

}  // namespace

const RunFn select_rect = params::typed_run<kRectFields, rect_run>;

}  // namespace corvanthel_engine::own_cmds
