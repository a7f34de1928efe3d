// The type tool's overlay: the paragraph box with its handles or the line guides of point text,
// the input method's composed text, the selection and the blinking caret, and where the input
// method shows its candidate window.
#include <algorithm>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_text/layout.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"

namespace corvanthel_ui::type_tool {

namespace uik = corvanthel_uikit;
namespace tl = corvanthel_text::layout;

namespace {

// Each premultiplied channel times `f`, rounded, at most 255.
uik::Color32 scaled(uik::Color32 c, float f) {
  // All four channels shrink together because they are premultiplied, so the colour grows fainter
  // but keeps its hue: with f at 0.8 a channel of 200 becomes 160. There is no lower clamp, so f
  // must not be negative.
  const auto ch = [f](std::uint8_t v) {
    return std::uint8_t(std::min(255.0f, std::round(float(v) * f)));
  };
  return uik::Color32::from_rgba_premultiplied(ch(c.r), ch(c.g), ch(c.b), ch(c.a));
}

// Maps layout points (line space) of one layer to the screen.
struct ToScreen {
  const canvas::ViewXform& xf;
  const corvanthel_geom::Affine& transform;
  bool vertical = false;

  [[nodiscard]] uik::Vec2 text_point(double x, double y) const {
    const double* m = transform.m;
    const float dx = float(m[0] * x + m[2] * y + m[4]);
    const float dy = float(m[1] * x + m[3] * y + m[5]);
    return xf.to_screen({dx, dy});
  }
  [[nodiscard]] uik::Vec2 operator()(double u, double v) const {
    // For vertical text the line runs down the text's y axis, so line point (30, 5) is text point
    // (-5, 30). to_line_space in the tool's hit tests undoes this same turn; change both together
    // or clicks and drawing part ways.
    return vertical ? text_point(-v, u) : text_point(u, v);
  }
};

// The extent along the line of the clusters of line `index` wholly inside bytes [from, to).
std::optional<std::pair<float, float>> cluster_extent(const tl::TextLayout& layout,
                                                      std::size_t index, std::size_t from,
                                                      std::size_t to) {
  float lo = INFINITY, hi = -INFINITY;
  for (const tl::ClusterInfo& cl : layout.clusters) {
    // A cluster that straddles either end is left out whole: with from at 5, a cluster on bytes 4
    // to 7 does not count.
    if (cl.line != index || cl.start < from || cl.end > to) continue;
    lo = std::min(lo, cl.x);
    hi = std::max(hi, cl.x + cl.advance);
  }
  // With no matching cluster lo is still infinite and the test fails; clusters without any width
  // end here too.
  if (!(lo < hi)) return std::nullopt;
  return std::pair{lo, hi};
}

}  // namespace

void draw_overlay(const DocumentsContext& c, uik::Context& ctx, const uik::Painter& painter,
                  const canvas::ViewXform& xf) {
  if (!c.ui.ui_state.text_edit) return;
  const TypeEdit edit = *c.ui.ui_state.text_edit;
  const std::optional<Laid> laid = layout(c, edit.layer);
  if (!laid) return;
  const tl::TextLayout& lay = *laid->layout;
  const ToScreen map{xf, laid->transform, lay.vertical};
  const Tokens tokens = Tokens::get(ctx);
  const uik::Color32 accent = tokens.accent;

  // 1. The caret's two ends, and 2. the input method's area around them.
  const std::string& text = laid->text;
  // Caret for a layout with no lines, measured from the text's origin: at scale 2 it runs from -24
  // to 3, and a scale below 1 counts as 1.
  float x = 0.0f, top = -12.0f * std::max(lay.scale, 1.0f), bottom = 3.0f;
  if (!lay.lines.empty()) {
    const tl::Caret caret = lay.caret(tl::byte_index(text, edit.caret));
    x = caret.x;
    top = caret.top;
    bottom = caret.bottom;
  }
  const uik::Vec2 c0 = map(x, top), c1 = map(x, bottom);
  // The extra pixel on each side keeps the area from collapsing, since the two ends of an upright
  // caret share one x.
  const uik::Rect area{{std::min(c0.x, c1.x) - 1.0f, std::min(c0.y, c1.y) - 1.0f},
                       {std::max(c0.x, c1.x) + 1.0f, std::max(c0.y, c1.y) + 1.0f}};
  // Set before the selection and blink branches return, so the candidate window keeps its place
  // while no caret is drawn.
  ctx.output_mut().ime = uik::ImeOutput{area, area};

  // 3. The frame: the box with its handles, or a guide under each line of point text.
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  const corvanthel_doc::Layer* layer =
      state != nullptr ? state->doc->layer(corvanthel_doc::LayerId{edit.layer}) : nullptr;
  const auto* t =
      layer != nullptr ? std::get_if<corvanthel_doc::text::TextLayer>(&layer->content.kind) : nullptr;
  const auto* box =
      t != nullptr ? std::get_if<corvanthel_doc::text::TextShape::Box>(&t->shape.value) : nullptr;
  if (box != nullptr) {
    const double bx = box->x, by = box->y, bw = box->width, bh = box->height;
    // The box is stored in the text's own coordinates, not in line space, so text_point is called
    // directly even for vertical text.
    const std::vector<uik::Vec2> corners{map.text_point(bx, by), map.text_point(bx + bw, by),
                                         map.text_point(bx + bw, by + bh),
                                         map.text_point(bx, by + bh)};
    painter.path(corners, true, uik::Color32::transparent(), uik::Stroke{1.0f, accent});
    // Four corners from the top left, clockwise in text space, then the middles of the top, right,
    // bottom and left edges: the same order as the handle numbers in pointer_down and
    // pointer_move.
    std::vector<uik::Vec2> handles = corners;
    for (std::size_t i = 0; i < 4; ++i) {
      const uik::Vec2 a = corners[i], b = corners[(i + 1) % 4];
      handles.push_back({(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f});
    }
    for (const uik::Vec2 h : handles) {
      const uik::Rect square{{h.x - 3.5f, h.y - 3.5f}, {h.x + 3.5f, h.y + 3.5f}};
      painter.rect_filled(square, {}, uik::Color32::white());
      // Inset by half the stroke's width, so the one-pixel outline stays inside the white square.
      const uik::Rect inner{{square.min.x + 0.5f, square.min.y + 0.5f},
                            {square.max.x - 0.5f, square.max.y - 0.5f}};
      painter.rect_stroke(inner, {}, uik::Stroke{1.0f, accent});
    }
  } else {
    const uik::Stroke guide{1.0f, scaled(accent, 0.8f)};
    for (const tl::LineInfo& line : lay.lines) {
      // Horizontal guides sit a quarter of the descent under the baseline: baseline 40 and descent
      // 8 give 42.
      const float v = lay.vertical ? line.baseline : line.baseline + line.descent / 4.0f;
      // The guide reaches back at least to the origin and ends at least one unit past x0, so an
      // empty line at 0 still gets a mark from 0 to 1.
      const float u0 = std::min(line.x0, 0.0f), u1 = std::max(line.x1, line.x0 + 1.0f);
      painter.line_segment(map(u0, v), map(u1, v), guide);
    }
  }

  // 4. The composed text's underline.
  if (edit.preedit) {
    // The edit counts in characters, as a start and a length, while clusters are found by bytes,
    // so both ends are converted first.
    const std::size_t from = tl::byte_index(text, edit.preedit->first);
    const std::size_t to = tl::byte_index(text, edit.preedit->first + edit.preedit->second);
    for (std::size_t i = 0; i < lay.lines.size(); ++i) {
      const auto extent = cluster_extent(lay, i, from, to);
      if (!extent) continue;
      const float v = lay.lines[i].baseline + lay.lines[i].descent / 2.0f;
      painter.line_segment(map(extent->first, v), map(extent->second, v),
                           uik::Stroke{1.5f, accent});
    }
  }

  // 5. The selection.
  const std::size_t lo = std::min(edit.caret, edit.anchor), hi = std::max(edit.caret, edit.anchor);
  if (lo != hi) {
    const std::size_t from = tl::byte_index(text, lo), to = tl::byte_index(text, hi);
    const uik::Color32 fill = scaled(accent, 110.0f / 255.0f);
    for (std::size_t i = 0; i < lay.lines.size(); ++i) {
      const tl::LineInfo& line = lay.lines[i];
      auto extent = cluster_extent(lay, i, from, to);
      // The selection runs on past this line's end, so the band gets a tail of a quarter of the
      // line's height: with x1 at 100, ascent 12 and descent 4 it reaches 104. This also makes an
      // empty line inside the selection visible.
      if (line.end >= from && line.end < to) {
        const float tail = line.x1 + (line.ascent + line.descent) / 4.0f;
        extent = extent ? std::pair{std::min(extent->first, line.x1), std::max(extent->second, tail)}
                        : std::pair{line.x1, tail};
      }
      if (!extent || !(extent->first < extent->second)) continue;
      const float v0 = line.baseline - line.ascent, v1 = line.baseline + line.descent;
      painter.path({map(extent->first, v0), map(extent->second, v0), map(extent->second, v1),
                    map(extent->first, v1)},
                   true, fill, uik::Stroke{});
    }
    // A selection replaces the caret, so nothing below runs while one exists.
    return;
  }

  // 6. The caret, blinking 530 ms on and 530 ms off unless a selection drag is in progress.
  const double t_ms = ctx.input().time * 1000.0;
  // The phase comes from the clock alone: at 0.4 s the caret shows, at 0.6 s it is hidden, at 1.1
  // s it shows again.
  const bool shown = edit.selecting || (std::int64_t(std::floor(t_ms / 530.0)) % 2) == 0;
  if (!shown) return;
  const bool dark = ctx.style().visuals.dark_mode;
  painter.line_segment(c0, c1, uik::Stroke{1.5f, dark ? uik::Color32::white()
                                                      : uik::Color32::black()});
  // Drawn over the wider stroke, so in dark mode a white edge remains around a black core.
  painter.line_segment(c0, c1, uik::Stroke{0.75f, uik::Color32::black()});
}

}  // namespace corvanthel_ui::type_tool
