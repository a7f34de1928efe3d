// The canvas's view transform and upkeep, the zoom ladder, the dot tile and the backdrop and
// checkerboard colour tables.
#include "corvanthel_ui/canvas.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/scrollbars.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"

namespace corvanthel_ui::canvas {

namespace ui = corvanthel_uikit;

// Maps between document pixels and screen points, keeps a view's centre and zoom valid, and paints
// the layers around and under the document. A transform puts the view's centre at the middle of
// the canvas rectangle, which the rulers shorten at the left and top. view_upkeep changes the view
// that transforms are built from, so a transform made earlier does not show its result. The paint
// functions cover one another, so the backdrop comes first and the document's texture after what
// lies under it. The dot and checker textures are kept between frames.
ViewXform ViewXform::for_canvas(Rect offered, float zoom, Vec2 center, bool flip, bool rulers) {
  Rect r = offered;
  if (rulers) r.min = r.min + Vec2{kRulerBand, kRulerBand};
  return {r, zoom, center, flip};
}

// The active index must be valid in both the documents and the views, as the two lists can differ
// in length. The screen rectangle is stored as left, top, right, bottom.
std::optional<ViewXform> ViewXform::active(const DocumentsView& view) {
  const std::optional<std::size_t> index = view.docs.engine.active;
  const auto& views = view.ui.ui_state.views;
  if (!index || *index >= view.docs.engine.documents.size() || *index >= views.size()) {
    return std::nullopt;
  }
  const auto& r = view.ui.screen_rect;
  const auto& shown = views[*index];
  return for_canvas(Rect::from_min_max({r[0], r[1]}, {r[2], r[3]}), shown.zoom,
                    {shown.center[0], shown.center[1]},
                    view.ui.ui_state.view_options.flip_horizontal, view.ui.ui_state.rulers);
}

// Flipping mirrors x alone, about the canvas's middle. With that middle at x 400, a view centre of
// 100 and zoom 2, document x 110 lands at 420, or at 380 when flipped.
Vec2 ViewXform::to_screen(Vec2 doc) const {
  const Vec2 c = rect.center();
  const float s = flip ? -1.0f : 1.0f;
  return {c.x + s * (doc.x - center.x) * zoom, c.y + (doc.y - center.y) * zoom};
}

// The inverse of to_screen for a zoom other than zero, worked out in double so that fractions of a
// pixel survive at large coordinates. In the flipped example, screen x 380 gives 100 + 20 ÷ 2 =
// 110.
std::array<double, 2> ViewXform::to_doc(Vec2 screen) const {
  const Vec2 c = rect.center();
  const double s = flip ? -1.0 : 1.0;
  return {double(center.x) + s * double(screen.x - c.x) / double(zoom),
          double(center.y) + double(screen.y - c.y) / double(zoom)};
}

Rect ViewXform::doc_screen_rect(double width, double height) const {
  // When flipped, the document's left edge lands on the right, so the corners are sorted before
  // they form a rectangle.
  Vec2 a = to_screen({0.0f, 0.0f}), b = to_screen({float(width), float(height)});
  return Rect::from_min_max(a.min(b), a.max(b));
}

std::array<std::int64_t, 4> ViewXform::visible_doc_rect() const {
  // The bound keeps the conversion to integers defined when a tiny zoom yields huge or infinite
  // coordinates.
  constexpr double kLimit = 1e9;
  double x0 = kLimit, y0 = kLimit, x1 = -kLimit, y1 = -kLimit;
  for (Vec2 corner :
       {rect.min, Vec2{rect.max.x, rect.min.y}, Vec2{rect.min.x, rect.max.y}, rect.max}) {
    auto [x, y] = to_doc(corner);
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  // NaN (a zero zoom) clamps to the lower limit.
  auto lo = [&](double v) {
    return std::int64_t(std::isnan(v) ? -kLimit : std::clamp(std::floor(v), -kLimit, kLimit));
  };
  auto hi = [&](double v) {
    return std::int64_t(std::isnan(v) ? -kLimit : std::clamp(std::ceil(v), -kLimit, kLimit));
  };
  // Rounded outwards and widened by two pixels: edges at 3.4 and 10.2 become 1 and 13. The result
  // is not cut to the document's size, so callers may get negative values.
  return {lo(x0) - 2, lo(y0) - 2, hi(x1) + 2, hi(y1) + 2};
}

bool view_upkeep(ViewRef view, std::uint32_t width, std::uint32_t height, Rect canvas,
                 bool overscroll) {
  if (view.doc_size[0] != width || view.doc_size[1] != height) {
    // A stored size of 0 × 0 marks a view that has not been through here yet, and its centre is
    // kept. A later change of size recentres it: a document that becomes 400 × 300 gets centre
    // (200, 150).
    if (view.doc_size[0] != 0 || view.doc_size[1] != 0) {
      view.center = {float(width) / 2.0f, float(height) / 2.0f};
    }
    view.doc_size = {width, height};
  }
  // A canvas that is still too narrow leaves the request pending, and a later frame tries again.
  if (view.fit_pending && canvas.width() > 50.0f && width > 0 && height > 0) {
    // Leaves 20 points free on each side. A 2000 × 1000 document in a 1040 × 840 canvas gives
    // min(0.5, 0.8) = 0.5.
    float z = std::min((canvas.width() - 40.0f) / float(width),
                       (canvas.height() - 40.0f) / float(height));
    // A small document is not enlarged beyond 1, and the lower limit also catches the negative
    // result of a canvas under 40 points high.
    view.zoom = std::min(std::max(z, 0.01f), 1.0f);
    view.center = {float(width) / 2.0f, float(height) / 2.0f};
    view.fit_pending = false;
  }
  // The clamp runs last so that it sees the centre and zoom set above. With overscroll the view
  // may leave the document, and the answer is false.
  if (overscroll) return false;
  return scrollbars::clamp_view(view, canvas.width(), canvas.height());
}

float zoom_step(std::int32_t direction, float zoom) {
  if (direction > 0) {
    // The 0.1 % tolerance treats a zoom just off a level as being on it: from 0.9999 the next
    // level must exceed about 1.0009, so 1.0 is not returned as a step. The search relies on the
    // ladder being in ascending order, and beyond its ends the end level is returned.
    const float x = zoom * 1.001f;
    for (float level : kZoomLadder) {
      if (level > x) return level;
    }
    return kZoomLadder.back();
  }
  const float x = zoom * 0.999f;
  for (auto it = kZoomLadder.rbegin(); it != kZoomLadder.rend(); ++it) {
    if (*it < x) return *it;
  }
  return kZoomLadder.front();
}

ui::ColorImage dot_tile(Color32 c) {
  ui::ColorImage img(22, 22, Color32::transparent());
  auto scaled = [&](std::uint8_t a) {
    auto ch = [a](std::uint8_t v) {
      // Divides by 255 with rounding, using shifts alone: 200 at alpha 110 gives 86. The channels
      // must be scaled because the pixel is stored premultiplied.
      unsigned t = unsigned(v) * a + 128;
      return std::uint8_t((t + (t >> 8)) >> 8);
    };
    return Color32::from_rgba_premultiplied(ch(c.r), ch(c.g), ch(c.b), a);
  };
  img.at(11, 11) = Color32::from_rgba_premultiplied(c.r, c.g, c.b, 255);
  img.at(12, 11) = scaled(110);
  img.at(11, 12) = scaled(110);
  img.at(12, 12) = scaled(60);
  return img;
}

// One texture is kept for each theme kind. The handle stays in the context's data, and callers get
// just the id. Repeat wrapping is needed because paint_backdrop uses texture coordinates beyond 1.
ui::TextureId dots(ui::Context& ctx, const Tokens& tokens) {
  const ui::Id cache_key = ui::Id::from("canvas-dots").with(key(tokens.kind));
  if (auto handle = ctx.data().get_temp<ui::TextureHandle>(cache_key)) return handle->id();
  ui::TextureHandle handle = ctx.load_texture(
      "canvas-dots", dot_tile(tokens.surface_stroke),
      {ui::TextureFilter::Linear, ui::TextureFilter::Linear, ui::TextureWrap::Repeat});
  ctx.data().insert_temp(cache_key, handle);
  return handle.id();
}

// Returns the dashes as distances from `a`, four points on and four off. The pattern starts from
// a.x + a.y, so segments running right or down that meet end to end continue it without a jump.
// From (3, 0) with phase 0 and length 10 the dashes are 0 to 1 and 5 to 9.
std::vector<std::array<float, 2>> ants_dashes(Vec2 a, Vec2 b, float phase) {
  std::vector<std::array<float, 2>> out;
  const Vec2 d = b - a;
  const float len = std::sqrt(d.length_sq());
  if (!(len >= 0.5f)) return out;
  float r = std::fmod(a.x + a.y + phase, 8.0f);
  // std::fmod keeps the sign of its first argument, so a start left of or above the screen can
  // give a negative remainder.
  if (r < 0.0f) r += 8.0f;
  for (float s0 = -r; s0 < len; s0 += 8.0f) {
    const float from = std::max(s0, 0.0f), to = std::min(s0 + 4.0f, len);
    if (to > from) out.push_back({from, to});
  }
  return out;
}

void marching_ants_segments(const ui::Painter& painter, const ViewXform& xf,
                            const std::vector<std::array<std::int32_t, 4>>& segments, double time) {
  if (segments.empty()) return;
  // Reduced in double before the conversion, so the motion stays smooth however large the time
  // grows. The wrap at 8 is invisible because it equals the dash period.
  const float phase = float(std::fmod(10.0 * time, 8.0));
  const Rect clip = painter.clip_rect();
  const Vec2 c = xf.rect.center();
  const float s = xf.flip ? -xf.zoom : xf.zoom;
  auto map = [&](std::int32_t x, std::int32_t y) {
    return Vec2{c.x + s * (float(x) - xf.center.x), c.y + xf.zoom * (float(y) - xf.center.y)};
  };
  auto snap = [](Vec2 p) { return Vec2{std::round(p.x) + 0.5f, std::round(p.y) + 0.5f}; };
  const ui::Stroke white{1.0f, Color32::white()}, black{1.0f, Color32::black()};
  for (const auto& seg : segments) {
    const Vec2 sa = map(seg[0], seg[1]), sb = map(seg[2], seg[3]);
    // Snapping moves a point by up to one unit, which the expansion covers. It also gives
    // horizontal and vertical segments an area to intersect the clip with.
    const Rect bounds = Rect::from_min_max(sa.min(sb), sa.max(sb)).expand(1.0f);
    if (!clip.intersects(bounds)) continue;
    const Vec2 a = snap(sa), b = snap(sb);
    // The white line runs the whole length and the black dashes go over it, so the gaps show
    // white.
    painter.line_segment(a, b, white);
    const Vec2 d = b - a;
    const float len = std::sqrt(d.length_sq());
    // Segments shorter than half a point yield no dashes, so the divisions by `len` never meet
    // zero.
    for (auto [from, to] : ants_dashes(a, b, phase)) {
      painter.line_segment(a + d * (from / len), a + d * (to / len), black);
    }
  }
}

// The strips above and below take the full width, and those at the sides only the hole's height,
// so no pixel is painted twice. For an area of 0..100 both ways and a hole of x 20..60, y 30..50,
// the side pieces are x 0..20 and 60..100 at y 30..50. A hole over the whole area returns an empty
// list.
std::vector<Rect> pieces_around(Rect area, Rect hole) {
  const Rect h = hole.intersect(area);
  if (!(h.width() > 0.0f && h.height() > 0.0f)) return {area};
  std::vector<Rect> out;
  const auto keep = [&out](Rect r) {
    if (r.width() > 0.0f && r.height() > 0.0f) out.push_back(r);
  };
  keep(Rect::from_min_max(area.min, {area.max.x, h.min.y}));
  keep(Rect::from_min_max({area.min.x, h.max.y}, area.max));
  keep(Rect::from_min_max({area.min.x, h.min.y}, {h.min.x, h.max.y}));
  keep(Rect::from_min_max({h.max.x, h.min.y}, {area.max.x, h.max.y}));
  return out;
}

Rect covered_inside(Rect r, float pixels_per_point) {
  const float ppp = pixels_per_point;
  // At a fraction of a pixel a point the pieces' edges would not fall on whole pixels.
  if (!(ppp >= 1.0f && ppp <= 8.0f && ppp == std::floor(ppp))) return Rect::nothing();
  const Rect in = r.shrink(kCoverMargin);
  // Edges are rounded inwards to whole physical pixels: at 2 pixels a point, a left edge of 10.3
  // becomes 10.5 and a right edge of 99.8 becomes 99.5.
  const Vec2 lo{std::ceil(in.min.x * ppp) / ppp, std::ceil(in.min.y * ppp) / ppp};
  const Vec2 hi{std::floor(in.max.x * ppp) / ppp, std::floor(in.max.y * ppp) / ppp};
  if (!(hi.x > lo.x && hi.y > lo.y)) return Rect::nothing();
  return Rect::from_min_max(lo, hi);
}

void paint_backdrop(ui::Context& ctx, const ui::Painter& painter, Rect canvas,
                    std::string_view canvas_color, std::string_view custom_hex,
                    const Tokens& tokens, std::optional<Rect> covered) {
  // Where the caller draws something opaque the backdrop is never seen: it is painted around a
  // whole-pixel rectangle kept a little inside, so every pixel shows what it showed before.
  const std::vector<Rect> pieces =
      covered ? pieces_around(canvas, covered_inside(*covered, ctx.pixels_per_point()))
              : std::vector<Rect>{canvas};
  // No colour means the theme's own backdrop with dots, which is also what an unknown colour name
  // gets.
  if (std::optional<Color32> c = backdrop_color(canvas_color, custom_hex)) {
    for (const Rect& r : pieces) painter.rect_filled(r, {}, *c);
    return;
  }
  const ui::TextureId dot = dots(ctx, tokens);
  for (const Rect& r : pieces) {
    painter.rect_filled(r, {}, tokens.backdrop);
    // The dots keep their places on the whole canvas.
    painter.image(
        dot, r,
        Rect::from_min_max((r.min - canvas.min) / kDotPeriod, (r.max - canvas.min) / kDotPeriod),
        Color32::white());
  }
}

void paint_drop_shadow(const ui::Painter& painter, Rect doc_rect) {
  painter.add(ui::Shape{ui::shape::RectShape{doc_rect.translate({0.0f, 8.0f}),
                                             {},
                                             Color32::from_rgba_premultiplied(0, 0, 0, 150),
                                             {},
                                             28.0f}});
}

void paint_under_document(ui::Context& ctx, const ui::Painter& painter, Rect doc_rect,
                          std::optional<float> cell, std::array<Color32, 2> colors,
                          CheckerCache& cache) {
  if (!cell) {
    painter.rect_filled(doc_rect, {}, Color32::white());
    return;
  }
  const std::array<std::uint8_t, 6> key = {colors[0].r, colors[0].g, colors[0].b,
                                           colors[1].r, colors[1].g, colors[1].b};
  // Only the colours are part of the key. The cell size enters through the texture coordinates
  // below, so changing it does not rebuild the texture.
  if (!cache.exists || cache.colors != key) {
    ui::ColorImage tile(2, 2);
    const Color32 first = Color32::from_rgb(key[0], key[1], key[2]);
    const Color32 second = Color32::from_rgb(key[3], key[4], key[5]);
    tile.at(0, 0) = first, tile.at(1, 0) = second, tile.at(0, 1) = second, tile.at(1, 1) = first;
    cache.texture = ui::TextureHandle();  // the old texture goes first
    cache.texture = ctx.load_texture(
        "checker", std::move(tile),
        {ui::TextureFilter::Nearest, ui::TextureFilter::Nearest, ui::TextureWrap::Repeat});
    cache.exists = true;
    cache.colors = key;
    ++cache.builds;
  }
  // One texel a cell: the 2 × 2 texture spans two cells in each direction.
  const float span = 2.0f * *cell;
  painter.image(cache.texture.id(), doc_rect,
                Rect::from_min_max({0, 0}, {doc_rect.width() / span, doc_rect.height() / span}),
                Color32::white());
}

void paint_document_texture(const ui::Painter& painter, Rect doc_rect, ui::TextureId texture,
                            bool flip) {
  // The mirroring is done in the texture coordinates, since doc_screen_rect returns an ordered
  // rectangle even when flipped.
  const Rect uv = flip ? Rect::from_min_max({1, 0}, {0, 1}) : Rect::from_min_max({0, 0}, {1, 1});
  painter.image(texture, doc_rect, uv, Color32::white());
}

void paint_line_border(const ui::Painter& painter, Rect doc_rect) {
  painter.rect_stroke(doc_rect.expand(0.5f), {}, {1.0f, Color32::from_rgb(0x14, 0x14, 0x14)});
}

// Accepts exactly six hex digits in either case, after one optional "#" and with spaces or tabs
// around them; short forms give none. " #1aF0c3 " reads as 26, 240, 195.
std::optional<Color32> parse_hex(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint8_t v[3];
  for (int i = 0; i < 3; ++i) {
    int byte = 0;
    for (int k = 0; k < 2; ++k) {
      char ch = text[std::size_t(2 * i + k)];
      int d = ch >= '0' && ch <= '9'   ? ch - '0'
              : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
              : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                       : -1;
      if (d < 0) return std::nullopt;
      byte = byte * 16 + d;
    }
    v[i] = std::uint8_t(byte);
  }
  return Color32::from_rgb(v[0], v[1], v[2]);
}

std::optional<Color32> backdrop_color(std::string_view canvas_color, std::string_view custom_hex) {
  if (canvas_color == "black") return Color32::from_rgb(0x00, 0x00, 0x00);
  if (canvas_color == "darkGray") return Color32::from_rgb(0x28, 0x28, 0x28);
  if (canvas_color == "mediumGray") return Color32::from_rgb(0x53, 0x53, 0x53);
  if (canvas_color == "lightGray") return Color32::from_rgb(0xB8, 0xB8, 0xB8);
  if (canvas_color == "custom") {
    // Unreadable custom text still gives a plain grey, so "custom" never falls through to the
    // dotted backdrop.
    return parse_hex(custom_hex).value_or(Color32::from_rgb(0xA0, 0xA0, 0xA0));
  }
  return std::nullopt;
}

// None, for any other name, makes paint_under_document fill the area with white instead of a
// checkerboard.
std::optional<float> checker_cell(std::string_view grid_size) {
  if (grid_size == "small") return 8.0f;
  if (grid_size == "medium") return 16.0f;
  if (grid_size == "large") return 32.0f;
  return std::nullopt;
}

std::array<Color32, 2> checker_colors(std::string_view grid_colors, std::string_view custom_light,
                                      std::string_view custom_dark) {
  auto rgb = [](std::uint32_t v) {
    return Color32::from_rgb(std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v));
  };
  struct Row {
    std::string_view name;
    std::uint32_t first, second;
  };
  static constexpr Row kRows[] = {{"light", 0xFFFFFF, 0xCCCCCC},  {"medium", 0x999999, 0x666666},
                                  {"dark", 0x666666, 0x333333},   {"red", 0xFFFFFF, 0xFFCCCC},
                                  {"orange", 0xFFFFFF, 0xFFE5CC}, {"green", 0xFFFFFF, 0xCCFFCC},
                                  {"blue", 0xFFFFFF, 0xCCE5FF},   {"purple", 0xFFFFFF, 0xE5CCFF}};
  if (grid_colors == "custom") {
    // Each custom colour falls back by itself, so one unreadable text does not discard the other.
    return {parse_hex(custom_light).value_or(rgb(0xFFFFFF)),
            parse_hex(custom_dark).value_or(rgb(0xCCCCCC))};
  }
  for (const Row& r : kRows) {
    if (r.name == grid_colors) return {rgb(r.first), rgb(r.second)};
  }
  // An unknown name gets the same pair as "light".
  return {rgb(0xFFFFFF), rgb(0xCCCCCC)};
}

}  // namespace corvanthel_ui::canvas
