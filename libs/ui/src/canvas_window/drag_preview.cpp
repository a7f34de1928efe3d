/*
 * Draws the feedback of a canvas drag in screen space and runs no command itself. Document
 * coordinates go through the view transform first, and sides are sorted only afterwards, because a
 * flipped view can swap left and right. The crop overlay depends on the crop rectangle alone, so
 * it also appears without a drag; everything else needs a tool drag in the shared gesture state,
 * and the tool's row picks the shape. The stroke trail is the one piece kept there between frames.
 */
#include "canvas_window/drag_preview.hpp"

#include <algorithm>
#include <cmath>

#include "canvas/stroke_trail.hpp"
#include "canvas/tool_feedback.hpp"
#include "corvanthel_base/float_text.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "tools/tool_row.hpp"
#include "widgets/readout.hpp"

namespace corvanthel_ui::canvas {

namespace uik = corvanthel_uikit;

namespace {

// Moves a point to the middle of its unit cell, so that thin outlines do not shift by fractions as
// the view moves: 10.7 becomes 10.5 and -0.2 becomes -0.5.
uik::Vec2 pixel_centre(uik::Vec2 p) { return {std::floor(p.x) + 0.5f, std::floor(p.y) + 0.5f}; }

uik::Vec2 screen(const ViewXform& xf, std::array<double, 2> d) {
  return xf.to_screen({float(d[0]), float(d[1])});
}

}  // namespace

// The corners may come in either order. For (10.2, 5) and (3.7, 8.1) the width is 11 - 3 = 8 and
// the height 9 - 5 = 4. `finish_gesture` rounds the same way for "select.rect", so change both
// together or the readout will disagree with the selection made.
std::array<double, 2> marquee_size(std::array<std::array<double, 2>, 2> c) {
  return {std::ceil(std::max(c[0][0], c[1][0])) - std::floor(std::min(c[0][0], c[1][0])),
          std::ceil(std::max(c[0][1], c[1][1])) - std::floor(std::min(c[0][1], c[1][1]))};
}

std::string px_text(double value) { return corvanthel_base::float_text(value) + " px"; }

std::vector<std::array<uik::Vec2, 2>> crop_handles(uik::Rect r) {
  const float w = r.width(), h = r.height();
  // Corner handles take at most a third of the shorter side and middle handles at most a quarter
  // of their own, so they cannot touch on a small frame. At 30 by 120 the corner length is 10,
  // which leaves a gap of 10 on the top edge for a middle handle of 7.5.
  const float l = std::min({w / 3.0f, h / 3.0f, 14.0f});
  const float lp = std::min(w / 3.0f, 14.0f);
  const float horizontal = std::min(lp, w / 4.0f), vertical = std::min(lp, h / 4.0f);
  const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
  const float mx = (x0 + x1) / 2.0f, my = (y0 + y1) / 2.0f;
  return {
      {uik::Vec2{x0, y0}, uik::Vec2{x0 + l, y0}},
      {uik::Vec2{x0, y0}, uik::Vec2{x0, y0 + l}},
      {uik::Vec2{x1, y0}, uik::Vec2{x1 - l, y0}},
      {uik::Vec2{x1, y0}, uik::Vec2{x1, y0 + l}},
      {uik::Vec2{x1, y1}, uik::Vec2{x1 - l, y1}},
      {uik::Vec2{x1, y1}, uik::Vec2{x1, y1 - l}},
      {uik::Vec2{x0, y1}, uik::Vec2{x0 + l, y1}},
      {uik::Vec2{x0, y1}, uik::Vec2{x0, y1 - l}},
      {uik::Vec2{mx - horizontal / 2, y0}, uik::Vec2{mx + horizontal / 2, y0}},
      {uik::Vec2{mx - horizontal / 2, y1}, uik::Vec2{mx + horizontal / 2, y1}},
      {uik::Vec2{x0, my - vertical / 2}, uik::Vec2{x0, my + vertical / 2}},
      {uik::Vec2{x1, my - vertical / 2}, uik::Vec2{x1, my + vertical / 2}},
  };
}

void crop_overlay(const uik::Painter& painter, uik::Rect clip, uik::Rect crop) {
  const uik::Color32 shade = uik::Color32::from_rgba_premultiplied(0, 0, 0, 130);
  // Each side is clamped to the clip, so a crop partly or wholly outside it gives empty bands
  // instead of inverted ones. With the crop entirely above the clip, top and bottom both equal the
  // clip's top and the lower band shades everything. The clip itself must not be inverted, as
  // `std::clamp` needs ordered bounds.
  const float top = std::clamp(crop.min.y, clip.min.y, clip.max.y);
  const float bottom = std::clamp(crop.max.y, clip.min.y, clip.max.y);
  painter.rect_filled({clip.min, {clip.max.x, top}}, {}, shade);
  painter.rect_filled({{clip.min.x, bottom}, clip.max}, {}, shade);
  // The side bands span only the height between the upper and lower bands. The shade is
  // translucent, so any overlap would show as a darker patch.
  painter.rect_filled({{clip.min.x, top}, {std::clamp(crop.min.x, clip.min.x, clip.max.x), bottom}},
                      {}, shade);
  painter.rect_filled({{std::clamp(crop.max.x, clip.min.x, clip.max.x), top}, {clip.max.x, bottom}},
                      {}, shade);
  // The frame, thirds and handles use the unclamped crop, so they stay in their true places when
  // part of it is scrolled out of the clip.
  painter.rect_stroke(crop, {}, uik::Stroke{1.0f, uik::Color32::white()});
  const uik::Stroke third{1.0f, uik::Color32::from_rgba_premultiplied(90, 90, 90, 90)};
  for (const float k : {1.0f / 3.0f, 2.0f / 3.0f}) {
    const float x = crop.min.x + crop.width() * k, y = crop.min.y + crop.height() * k;
    painter.line_segment({x, crop.min.y}, {x, crop.max.y}, third);
    painter.line_segment({crop.min.x, y}, {crop.max.x, y}, third);
  }
  for (const auto& [a, b] : crop_handles(crop))
    painter.line_segment(a, b, uik::Stroke{3.0f, uik::Color32::white()});
}

void drag_previews(AppInterface& ui, uik::Context& ctx, const uik::Painter& painter,
                   const ViewXform& xf, std::array<std::uint32_t, 2> doc_size, float brush_size) {
  if (const auto& c = ui.ui_state.crop_rect) {
    const uik::Vec2 a = screen(xf, {(*c)[0], (*c)[1]}), b = screen(xf, {(*c)[2], (*c)[3]});
    crop_overlay(
        painter, painter.clip_rect(),
        {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}});
  }
  const auto& drag = ui.gestures.drag;
  // A frame without a drag drops the trail, so that the next stroke does not continue the previous
  // one.
  if (!drag) ui.gestures.trail.reset();
  if (!drag || drag->kind != kToolGesture) return;
  const auto current = drag->end();
  const tools::ToolSpec& row = tools::spec(drag->tool);
  const float phase = tool_feedback::ants_phase(ctx);
  if (row.preview == tools::Preview::Marquee) {
    // The corners come from `marquee_corners`, as they do on release, so the readout gives the
    // size under the tool's options and not the raw pointer distance.
    const auto corners = marquee_corners(ui.ui_state.tool_options, *drag, current);
    const auto size = marquee_size(corners);
    (void)draw_readout(ctx, "marquee-readout", {i18n::t("W:"), i18n::t("H:")},
                       {px_text(size[0]), px_text(size[1])}, screen(xf, current));
  }
  switch (row.preview) {
    case tools::Preview::MoveLine: {
      const Tokens tokens = Tokens::get(ctx);
      painter.line_segment(screen(xf, drag->start), screen(xf, current),
                           uik::Stroke{2.0f, tokens.accent});
      return;
    }
    case tools::Preview::Marquee:
    case tools::Preview::Box: {
      // A Box preview keeps the raw start and end of the drag; only a Marquee replaces them with
      // the corners that its options give.
      std::array<std::array<double, 2>, 2> corners{drag->start, current};
      if (row.preview == tools::Preview::Marquee)
        corners = marquee_corners(ui.ui_state.tool_options, *drag, current);
      const uik::Vec2 a = pixel_centre(screen(xf, corners[0]));
      const uik::Vec2 b = pixel_centre(screen(xf, corners[1]));
      const uik::Vec2 lo{std::min(a.x, b.x), std::min(a.y, b.y)};
      const uik::Vec2 hi{std::max(a.x, b.x), std::max(a.y, b.y)};
      const std::vector<uik::Vec2> outline =
          row.has(tools::kEllipse) ? tool_feedback::ellipse_points(lo, hi)
                                   : std::vector<uik::Vec2>{lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
      painter.extend(tool_feedback::ants(outline, true, phase));
      return;
    }
    case tools::Preview::Lasso: {
      std::vector<uik::Vec2> points;
      points.reserve(drag->points.size());
      for (const auto& p : drag->points) points.push_back(screen(xf, {p[0], p[1]}));
      painter.extend(tool_feedback::ants(points, false, phase));
      return;
    }
    case tools::Preview::GradientLine: {
      const uik::Vec2 a = screen(xf, drag->start), b = screen(xf, current);
      // The dark line is 3 wide and the white one on top is 1, which leaves a dark edge of 1 on
      // both sides and keeps the line visible over light and dark images.
      painter.line_segment(a, b,
                           uik::Stroke{3.0f, uik::Color32::from_rgba_premultiplied(0, 0, 0, 140)});
      painter.line_segment(a, b, uik::Stroke{1.0f, uik::Color32::white()});
      painter.circle_filled(a, 1.5f, uik::Color32::white());
      painter.circle_filled(b, 1.5f, uik::Color32::white());
      return;
    }
    case tools::Preview::TypeBox: {
      // A drag on an open text edit selects or resizes its box: no new box to show.
      if (ui.ui_state.text_edit) return;
      const uik::Vec2 a = screen(xf, drag->start), b = screen(xf, current);
      const uik::Rect box{{std::min(a.x, b.x), std::min(a.y, b.y)},
                          {std::max(a.x, b.x), std::max(a.y, b.y)}};
      painter.rect_stroke(box, {}, uik::Stroke{1.0f, uik::Color32::white()});
      // The black dashes lie over the solid white frame, which shows through the gaps. The first
      // corner is repeated at the end to close the path.
      painter.dashed_line(
          {box.min, {box.max.x, box.min.y}, box.max, {box.min.x, box.max.y}, box.min},
          uik::Stroke{1.0f, uik::Color32::black()}, 3.0f, 3.0f);
      return;
    }
    case tools::Preview::Trail: {
      auto& trail = ui.gestures.trail;
      if (!trail)
        trail = std::make_shared<stroke_trail::Trail>(
            stroke_trail::Trail::over(doc_size[0], doc_size[1]));
      // `feed` receives the whole point list of the drag each frame, not just the points added
      // since the last one.
      trail->feed(drag->points, brush_size);
      const std::uint8_t shade = row.trail_shade;
      // The same value in all four premultiplied channels is white at that opacity: a shade of 128
      // is white at about half strength.
      trail->draw(ctx, painter, xf.doc_screen_rect(doc_size[0], doc_size[1]), xf.flip,
                  uik::Color32::from_rgba_premultiplied(shade, shade, shade, shade));
      return;
    }
    default: return;
  }
}

}  // namespace corvanthel_ui::canvas
