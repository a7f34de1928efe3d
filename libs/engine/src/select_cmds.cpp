// Undo, redo, clear and the basic pixel selections.
#include <algorithm>
#include <cmath>
#include <limits>

#include "corvanthel_algo/selection.hpp"
#include "corvanthel_engine/edit_cmds.hpp"
#include "own_cmds.hpp"

namespace corvanthel_engine::own_cmds {

namespace {

using corvanthel_raster::Surface;

// Changes the selection of the active document and clears pixels through it. Selections are
// one-channel 8-bit masks, handled here as floats from 0 (not selected) to 1 (fully selected).
// Each selection command builds a mask or drops the current one inside a session edit, while undo
// and redo go straight to the session. Marquees are drawn into a mask of their own first and then
// merged with the old selection, so shape, feathering and combine mode stay separate steps. Masks
// are processed one tile-sized piece at a time, which keeps the float buffers small on a large
// canvas.
const corvanthel_color::PixelFormat kMaskFormat{corvanthel_color::ColorMode::Grayscale,
                                                corvanthel_color::SampleType::U8, false};

Rect canvas(const Document& doc) { return Rect::from_size(0, 0, doc.size.width, doc.size.height); }

// Visits `rect` one tile-sized piece at a time.
template <typename F>
void for_each_piece(const Rect& rect, F&& f) {
  for (const auto t : rect.tiles()) {
    // Border tiles reach past `rect`, so each tile is cut down to it. A `rect` of 0..300 across
    // gives pieces 0..256 and 256..300.
    const Rect piece = Rect::from_size(t.tx * 256, t.ty * 256, 256, 256).intersect(rect);
    if (!piece.is_empty()) f(piece);
  }
}

// A fresh mask over the canvas whose value at each pixel is `f(old value, new value)`.
template <typename F>
Surface combine(const Surface& old_mask, const Surface& shape, const Rect& area, F&& f) {
  Surface out(kMaskFormat);
  std::vector<float> o, n;
  for_each_piece(area, [&](const Rect& piece) {
    // Both reads cover the same piece, so index i is the same pixel in `o` and `n`. The result
    // overwrites `o`, and the two buffers are reused from piece to piece.
    old_mask.read_region_into(piece, o);
    shape.read_region_into(piece, n);
    for (std::size_t i = 0; i < o.size(); ++i) o[i] = f(o[i], n[i]);
    out.write_region(piece, o);
  });
  // A merge can leave whole pieces at zero, as when subtracting; pruning follows the last write so
  // that such pieces are caught as well.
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

// Adds in 64 bits and clamps to the 32-bit range. A marquee at x 2147483000 with width 1000 ends
// at 2147483647 instead of wrapping to a negative edge.
std::int32_t sat_add(std::int32_t a, std::int64_t b) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{a} + b, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The marquee's coverage of the pixels of `clip` for the ellipse inscribed in `r`.
void draw_ellipse(Surface& mask, const Rect& r, const Rect& clip, bool anti_alias) {
  // Centre and radii come from the whole of `r`, not from `clip`, so an ellipse hanging over the
  // canvas edge is cut off there and not squeezed to fit. The radii divide in `inside`; the caller
  // draws just when `clip` is not empty, which keeps both above zero.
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
  std::vector<float> row;
  for_each_piece(clip, [&](const Rect& piece) {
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
          // An ellipse is convex, so a pixel with all four corners inside is covered completely
          // and needs no sampling.
          v = 1.0f;
        } else {
          // Other pixels take the share of a 4 by 4 sample grid that falls inside. For an ellipse
          // in a 1 by 1 rectangle the four outermost samples miss (0.75² + 0.75² = 1.125) and the
          // other twelve hit, giving 12 / 16 = 0.75. Corners alone can't decide this, since a
          // small ellipse may lie between them.
          int count = 0;
          for (float a : kOffsets)
            for (float b : kOffsets) count += inside(fi + a, fj + b) ? 1 : 0;
          v = static_cast<float>(count) / 16.0f;
        }
        row[k] = v;
        any = any || v > 0.0f;
      }
    }
    // Pieces the ellipse doesn't touch are left unwritten, as the mask is zero there already.
    if (any) mask.write_region(piece, row);
  });
  mask.prune();
}

}  // namespace

Result<json::Value> edit_undo(Session& s, const json::Value&) { return json::Value(s.undo()); }
Result<json::Value> edit_redo(Session& s, const json::Value&) { return json::Value(s.redo()); }

Result<json::Value> edit_clear(Session& s, const json::Value& p) {
  auto layer = commands::layer_param(s, p);
  if (!layer) return std::unexpected(std::move(layer.error()));
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  std::optional<Surface> mask = d->doc->selection;
  // With a selection the area shrinks to the bounds of its content, and the mask goes along for
  // partly selected pixels; without one the whole canvas is cleared.
  const Rect area = mask ? mask->content_bounds() : canvas(*d->doc);
  const Rgba background = s.tool.background;
  const LayerId id = *layer;
  return s.edit("Clear", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    auto r = edit_cmds::clear_area(doc, id, area, mask, background);
    if (!r) return std::unexpected(std::move(r.error()));
    return json::Value{};
  });
}

Result<json::Value> select_all(Session& s, const json::Value&) {
  return s.edit("Select All", [](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    Surface mask(kMaskFormat);
    const float one = 1.0f;
    mask.fill_rect(canvas(doc), {&one, 1});
    doc.selection = std::move(mask);
    return json::Value{};
  });
}

Result<json::Value> select_deselect(Session& s, const json::Value&) {
  return s.edit("Deselect", [](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    doc.selection.reset();
    return json::Value{};
  });
}

Result<json::Value> select_inverse(Session& s, const json::Value&) {
  return s.edit("Inverse", [](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    // No selection counts as an empty mask, so inverting it selects the whole canvas. `none` just
    // fills the second operand that `combine` expects.
    const Surface old = doc.selection ? *doc.selection : Surface(kMaskFormat);
    const Surface none(kMaskFormat);
    doc.selection = combine(old, none, canvas(doc), [](float o, float) { return 1.0f - o; });
    return json::Value{};
  });
}

Result<json::Value> select_rect(Session& s, const json::Value& p) {
  std::int32_t v[4] = {};
  static constexpr std::string_view kKeys[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    auto r = commands::int_i32("select.rect", p, kKeys[i]);
    if (!r) return std::unexpected(std::move(r.error()));
    if (!*r)
      return std::unexpected(EngineError::invalid_params("select.rect", "missing `" + std::string(kKeys[i]) + "`"));
    v[i] = **r;
  }
  // A negative width or height becomes 0, which makes the shape empty instead of turning it inside
  // out.
  const Rect shape{v[0], v[1], sat_add(v[0], std::max(v[2], 0)), sat_add(v[1], std::max(v[3], 0))};
  // The numbers are replace 0, add 1, subtract 2 and intersect 3. An absent or unknown mode stays
  // at replace.
  int mode = 0;
  if (const json::Value* m = p.find("mode"); m && m->is_string()) {
    if (m->as_string() == "add") mode = 1;
    if (m->as_string() == "subtract") mode = 2;
    if (m->as_string() == "intersect") mode = 3;
  }
  const json::Value* e = p.find("ellipse");
  const bool ellipse = e && e->is_bool() && e->as_bool();
  const json::Value* aa = p.find("antiAlias");
  // On unless the key holds a literal false; a value of another type leaves it on.
  const bool anti_alias = !(aa && aa->is_bool() && !aa->as_bool());
  double feather = 0.0;
  if (const json::Value* f = p.find("feather"); f && f->is_number()) {
    const double raw = f->kind() == json::Kind::UInt  ? static_cast<double>(f->as_uint())
                       : f->kind() == json::Kind::Int ? static_cast<double>(f->as_int())
                                                      : f->as_float();
    // `fmax` returns its other argument for a NaN, so a NaN radius becomes 0 and takes the path
    // without feathering.
    feather = std::fmin(std::fmax(raw, 0.0), 1000.0);
  }
  return s.edit(ellipse ? "Elliptical Marquee" : "Rectangular Marquee",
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
                    // The feathered shape over the canvas, merged at 8-bit precision.
                    namespace sel = corvanthel_algo::selection;
                    const auto dense = sel::mask_from_surface(mask, area);
                    const auto soft = sel::feather(dense, doc.size.width, doc.size.height, static_cast<float>(feather));
                    // The cast needs the enumerators of `CombineMode` to keep the order of the
                    // numbers given to `mode` above.
                    doc.selection = sel::combine(doc.selection, soft, area, static_cast<sel::CombineMode>(mode));
                    return json::Value{};
                  }
                  // Also taken when there is no selection, because the merge below needs an old
                  // mask to read.
                  if (mode == 0 || !doc.selection) {
                    set_selection(doc, std::move(mask));
                    return json::Value{};
                  }
                  Surface merged = combine(*doc.selection, mask, area, [mode](float o, float n) {
                    switch (mode) {
                      case 1: return std::max(o, n);
                      // Scales by what the shape leaves uncovered, so soft edges stay soft: a
                      // fully selected pixel under coverage 0.75 keeps 0.25.
                      case 2: return o * (1.0f - n);
                      default: return std::min(o, n);
                    }
                  });
                  set_selection(doc, std::move(merged));
                  return json::Value{};
                });
}

}  // namespace corvanthel_engine::own_cmds
