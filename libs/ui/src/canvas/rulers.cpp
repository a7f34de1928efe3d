// Rulers, guides and grid.
#include "corvanthel_ui/rulers.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/numbers.hpp"

namespace corvanthel_ui::rulers {

namespace ui = corvanthel_uikit;
namespace json = corvanthel_base::json;
using ui::Rect;

namespace {
constexpr float kBand = canvas::kRulerBand;
// The most ticks or grid lines of one kind a frame draws: far more than a screen shows, a
// guard against steps that a non-finite zoom would make vanishingly small.
constexpr int kMaxLines = 100000;
}  // namespace

// Matching is exact and case-sensitive; any other text, including an empty one, falls back to
// pixels.
Unit unit_from(std::string_view t) {
  if (t == "inches") return Unit::Inches;
  if (t == "cm") return Unit::Cm;
  if (t == "mm") return Unit::Mm;
  if (t == "points") return Unit::Points;
  if (t == "picas") return Unit::Picas;
  if (t == "percent") return Unit::Percent;
  return Unit::Pixels;
}

LineStyle line_style_from(std::string_view t) {
  if (t == "dashedLines") return LineStyle::DashedLines;
  if (t == "dots") return LineStyle::Dots;
  return LineStyle::Lines;
}

std::string_view name(Orientation o) {
  return o == Orientation::Horizontal ? "horizontal" : "vertical";
}

double points_per_inch(std::string_view point_size) {
  return point_size == "traditional" ? 72.27 : 72.0;
}

// Returns how many document pixels one unit covers, with res in pixels per inch. At 300 per inch
// and 72 points per inch a pica is 300 * 12 / 72 = 50 pixels. Percent is the one unit that depends
// on extent, so its size can differ between the axes.
double unit_size(Unit unit, double res, double extent, double ppi) {
  switch (unit) {
    case Unit::Pixels: return 1.0;
    case Unit::Inches: return res;
    case Unit::Cm: return res * 0.39370078740157477;
    case Unit::Mm: return res * 0.03937007874015748;
    case Unit::Points: return res / ppi;
    case Unit::Picas: return res * 12.0 / ppi;
    case Unit::Percent: return extent / 100.0;
  }
  return 1.0;
}

// Picks the smallest round step, in units, that spans at least 60 screen pixels, which leaves room
// for labels. At zoom 0.5 pixels need 120 and get 200. Inches at 300 per inch need 60 / (300 *
// 0.5) = 0.4 and get 0.5.
double major_step(Unit unit, double u, float zoom) {
  if (unit == Unit::Pixels) {
    const double t = 60.0 / double(zoom);
    // Written as a negation so that NaN also ends here. Pixel steps do not go below one whole
    // pixel.
    if (!(t > 1.0)) return 1.0;
    for (double scale = 1.0; scale < 1e300; scale *= 10.0) {
      for (double m : {1.0, 2.0, 5.0}) {
        if (m * scale >= t) return m * scale;
      }
    }
    return 1e300;
  }
  // The inner limits keep the divisor above zero when the unit size or the zoom is zero.
  const double t = 60.0 / std::max(std::max(u, 1e-9) * double(zoom), 1e-6);
  if (!(t > 0.001)) return 0.001;
  // 1, 2, 2.5 and 5 times a power of ten from 0.001; negative powers by division, so that the
  // steps are the decimals they name.
  for (int e = -3; e < 300; ++e) {
    for (double m : {1.0, 2.0, 2.5, 5.0}) {
      double v = e < 0 ? m / std::pow(10.0, -e) : m * std::pow(10.0, e);
      if (v >= t) return v;
    }
  }
  return 1e300;
}

// Computes positions and labels without painting; draw_rulers calls it once per axis. Positions
// are screen coordinates along the axis, while v counts in units and v * u in document pixels.
std::vector<Tick> ticks(int axis, Unit unit, const canvas::ViewXform& xf, Rect rect,
                        const DocMetrics& doc, double ppi) {
  const double res = std::max(doc.resolution, 1.0);
  const double extent = axis == 0 ? double(doc.width) : double(doc.height);
  const double u = unit_size(unit, res, extent, ppi);
  // The document range under the ruler, from its inner start to its end.
  double from, to;
  if (axis == 0) {
    from = xf.to_doc({rect.min.x + kBand, rect.min.y})[0];
    to = xf.to_doc({rect.max.x, rect.min.y})[0];
  } else {
    from = xf.to_doc({rect.min.x, rect.min.y + kBand})[1];
    to = xf.to_doc({rect.min.x, rect.max.y})[1];
  }
  // In a mirrored view the left end of the ruler has the larger document coordinate, and the loop
  // below needs an ascending range.
  if (from > to) std::swap(from, to);
  const double step = major_step(unit, u, xf.zoom);
  auto screen = [&](double doc_v) {
    return axis == 0 ? xf.to_screen({float(doc_v), 0.0f}).x : xf.to_screen({0.0f, float(doc_v)}).y;
  };
  std::vector<Tick> out;
  // An infinite end would keep the loop going up to its line limit, and u is a divisor below. The
  // negated test also rejects a NaN u.
  if (!std::isfinite(from) || !std::isfinite(to) || !(u > 0.0)) return out;
  // A fractional step such as 2.5 needs decimals in its labels; whole steps print as integers.
  const bool decimals = unit != Unit::Pixels && (step < 1.0 || step != std::floor(step));
  // Starts at the step at or before the visible start, so that the minor ticks of a partly hidden
  // interval still appear. With from = 130, u = 1 and step = 50 the first v is 100.
  double v = step * std::floor((from / u) / step);
  for (int n = 0; v <= to / u && n < kMaxLines; ++n, v += step) {
    Tick t;
    t.pos = screen(v * u);
    t.label = decimals ? widgets::fmt_num2(v) : std::to_string(std::int64_t(std::round(v)));
    // Repeated addition can reach zero as a tiny negative number, whose label should not carry a
    // sign.
    if (t.label == "-0") t.label = "0";
    // Nine ticks split the step into tenths. The fifth, at index 4, is the midpoint that
    // draw_rulers draws longer.
    for (int k = 1; k <= 9; ++k) t.minor.push_back(screen((v + k * step / 10.0) * u));
    out.push_back(std::move(t));
  }
  return out;
}

// Tests x and y in document pixels. Hidden or locked guides cannot be hit. The first guide within
// reach wins, vertical ones before horizontal ones and lower indices first.
std::optional<std::pair<Orientation, std::size_t>> guide_at(const corvanthel_doc::Guides& guides,
                                                            bool visible, bool locked, float zoom,
                                                            double x, double y) {
  if (!visible || locked) return std::nullopt;
  // Four screen pixels expressed in document pixels, so the reach feels the same at each zoom: at
  // zoom 2 it is 2. The lower limit on zoom avoids a division by zero.
  const double d = 4.0 / std::max(double(zoom), 0.01);
  for (std::size_t i = 0; i < guides.vertical.size(); ++i) {
    if (std::fabs(double(guides.vertical[i]) - x) <= d) return std::pair{Orientation::Vertical, i};
  }
  for (std::size_t i = 0; i < guides.horizontal.size(); ++i) {
    if (std::fabs(double(guides.horizontal[i]) - y) <= d) {
      return std::pair{Orientation::Horizontal, i};
    }
  }
  return std::nullopt;
}

// Turns a released drag into the command to run. Dropping an existing guide outside the document
// deletes it; dropping a new one there yields nullopt, so nothing is created.
std::optional<GuideCommand> finish_drag(const GuideDrag& drag, std::uint32_t width,
                                        std::uint32_t height) {
  // A vertical guide sits at an x position, so its limit is the width. Both borders count as
  // inside.
  const double limit = drag.orientation == Orientation::Vertical ? width : height;
  // NaN compares false: outside.
  const bool inside = drag.position >= 0.0 && drag.position <= limit;
  // Rounds to thousandths of a pixel: 12.34567 becomes 12.346.
  const double position = std::round(drag.position * 1000.0) / 1000.0;
  json::Object params;
  params.insert_or_assign("orientation", json::Value(name(drag.orientation)));
  if (drag.kind == GuideDrag::Kind::Move) {
    params.insert_or_assign("index", json::Value(std::uint64_t(drag.index)));
    if (!inside) return GuideCommand{"view.deleteGuide", json::Value(std::move(params)), false};
    params.insert_or_assign("position", json::Value(position));
    return GuideCommand{"view.moveGuide", json::Value(std::move(params)), false};
  }
  if (!inside) return std::nullopt;
  params.insert_or_assign("position", json::Value(position));
  return GuideCommand{"view.newGuide", json::Value(std::move(params)), true};
}

// Scales the channels and the alpha by the same 0.45, as premultiplied colours require: 200
// becomes 90, and 115 is 0.45 * 255 rounded. The alpha of c is not read.
Color32 minor_color(Color32 c) {
  auto m = [](std::uint8_t v) { return std::uint8_t(std::round(float(v) * 0.45f)); };
  return Color32::from_rgba_premultiplied(m(c.r), m(c.g), m(c.b), 115);
}

// Lists document coordinates of the grid lines inside visible, ordered as low x, low y, high x,
// high y. One spacing s serves both axes, so cells are square; for percent it is taken from the
// width.
GridLines grid_lines(const GridSettings& grid, const DocMetrics& doc, float zoom, double ppi,
                     std::array<double, 4> visible) {
  const double res = std::max(doc.resolution, 1.0);
  const double g = std::max(grid.every, 0.001);
  double s = g;
  switch (grid.unit) {
    case Unit::Pixels: s = g; break;
    case Unit::Inches: s = g * res; break;
    case Unit::Cm: s = res * g / 2.54; break;
    case Unit::Mm: s = res * g / 25.4; break;
    case Unit::Points: s = res * g / ppi; break;
    case Unit::Picas: s = res * 12.0 * g / ppi; break;
    case Unit::Percent: s = g * double(doc.width) / 100.0; break;
  }
  s = std::max(s, 0.001);
  GridLines out;
  // Lines k × spacing for k from 1 while below `end`, only those within [lo, hi].
  auto lines = [](double spacing, double end, double lo, double hi, std::vector<double>& into) {
    // Counting from 1 leaves out the line on the document's left or top border, and the test
    // against end leaves out the opposite one. With spacing 50, end 200 and lo 60, k0 is 2 and the
    // lines are 100 and 150. Multiplying instead of adding keeps rounding errors from building up.
    double k0 = std::max(1.0, std::ceil(lo / spacing));
    for (int n = 0; n < kMaxLines; ++n) {
      double x = (k0 + n) * spacing;
      if (!(x < end) || x > hi) break;
      into.push_back(x);
    }
  };
  const std::uint32_t n = grid.subdivisions >= 2 ? grid.subdivisions : 1;
  // Lines closer than 6 screen pixels would merge into a tint, so each level is dropped on its
  // own. For s = 100, four subdivisions and zoom 0.2, minor lines are 5 apart and vanish while
  // major ones, 20 apart, stay.
  if (n >= 2 && s / n * zoom >= 6.0) {
    lines(s / n, doc.width, visible[0], visible[2], out.minor_x);
    lines(s / n, doc.height, visible[1], visible[3], out.minor_y);
  }
  if (s * zoom >= 6.0) {
    lines(s, doc.width, visible[0], visible[2], out.major_x);
    lines(s, doc.height, visible[1], visible[3], out.major_y);
  }
  return out;
}

void styled_line(const ui::Painter& painter, ui::Stroke stroke, LineStyle style, Vec2 a, Vec2 b) {
  switch (style) {
    case LineStyle::Lines: painter.line_segment(a, b, stroke); return;
    case LineStyle::DashedLines: painter.dashed_line({a, b}, stroke, 4.0f, 3.0f); return;
    case LineStyle::Dots: {
      const Vec2 d = b - a;
      const float len = std::sqrt(d.length_sq());
      // Dots sit 3 pixels apart, starting at a: a length of 10 gives count 3 and dots at 0, 3, 6
      // and 9. A line of zero length gives a single dot, and the test on len below avoids dividing
      // by zero.
      const int count = std::min(int(len / 3.0f), kMaxLines);
      for (int i = 0; i <= count; ++i) {
        painter.circle_filled(len > 0 ? a + d * (3.0f * float(i) / len) : a, 0.6f, stroke.color);
      }
      return;
    }
  }
}

// Draws guides across the painter's whole clip rectangle, beyond the document's borders. Here
// visible hides the stored guides but not the one being dragged.
void draw_guides(const ui::Painter& painter, const canvas::ViewXform& xf,
                 const corvanthel_doc::Guides& guides, bool visible,
                 const std::optional<GuideDrag>& drag, Color32 color, LineStyle style) {
  const Rect clip = painter.clip_rect();
  const ui::Stroke stroke{1.0f, color};
  auto line = [&](Orientation o, double pos) {
    if (o == Orientation::Vertical) {
      float x = xf.to_screen({float(pos), 0.0f}).x;
      styled_line(painter, stroke, style, {x, clip.min.y}, {x, clip.max.y});
    } else {
      float y = xf.to_screen({0.0f, float(pos)}).y;
      styled_line(painter, stroke, style, {clip.min.x, y}, {clip.max.x, y});
    }
  };
  if (visible) {
    // A guide being moved is left out at its stored place, because it is drawn at the drag
    // position at the end. A drag of kind New refers to no stored guide and so skips nothing.
    auto skipped = [&](Orientation o, std::size_t i) {
      return drag && drag->kind == GuideDrag::Kind::Move && drag->orientation == o &&
             drag->index == i;
    };
    for (std::size_t i = 0; i < guides.vertical.size(); ++i) {
      if (!skipped(Orientation::Vertical, i)) line(Orientation::Vertical, guides.vertical[i]);
    }
    for (std::size_t i = 0; i < guides.horizontal.size(); ++i) {
      if (!skipped(Orientation::Horizontal, i)) line(Orientation::Horizontal, guides.horizontal[i]);
    }
  }
  if (drag) line(drag->orientation, drag->position);
}

void draw_grid(const ui::Painter& painter, const canvas::ViewXform& xf, const GridSettings& grid,
               const DocMetrics& doc, double ppi) {
  const auto vis = xf.visible_doc_rect();
  GridLines lines = grid_lines(grid, doc, xf.zoom, ppi,
                               {double(vis[0]), double(vis[1]), double(vis[2]), double(vis[3])});
  // Lines end at the document's borders on screen, unlike guides.
  const Rect r = xf.doc_screen_rect(doc.width, doc.height);
  auto draw = [&](const std::vector<double>& xs, const std::vector<double>& ys, Color32 c) {
    const ui::Stroke stroke{1.0f, c};
    for (double x : xs) {
      float sx = xf.to_screen({float(x), 0.0f}).x;
      styled_line(painter, stroke, grid.style, {sx, r.min.y}, {sx, r.max.y});
    }
    for (double y : ys) {
      float sy = xf.to_screen({0.0f, float(y)}).y;
      styled_line(painter, stroke, grid.style, {r.min.x, sy}, {r.max.x, sy});
    }
  };
  // Minor positions include those of the major lines, so the major lines must be painted second to
  // keep their full colour.
  draw(lines.minor_x, lines.minor_y, minor_color(grid.color));
  draw(lines.major_x, lines.major_y, grid.color);
}

// Paints both bands, then handles guides dragged out of them. The caller keeps drag between
// frames: it is updated in place while the pointer moves, and on release its last value is
// returned and drag is emptied. Other frames return nullopt.
std::optional<GuideDrag> draw_rulers(ui::Ui& ui, Rect rect, const canvas::ViewXform& xf, Unit unit,
                                     const DocMetrics& doc, double ppi, const Tokens& tokens,
                                     std::optional<GuideDrag>& drag) {
  ui::Context ctx = ui.ctx();
  const ui::Painter& painter = ui.painter();
  const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, y1 = rect.max.y;
  const Rect top = Rect::from_min_max({x0 + kBand, y0}, {x1, y0 + kBand});
  const Rect left = Rect::from_min_max({x0, y0 + kBand}, {x0 + kBand, y1});
  const Color32 background = tokens.surface_bg;
  const Color32 tick_color = theme::mix(tokens.text, tokens.panel_bg, 0.62f);
  const Color32 label_color = theme::mix(tokens.text, tokens.panel_bg, 0.40f);
  painter.rect_filled(top, {}, background);
  painter.rect_filled(left, {}, background);
  painter.rect_filled(Rect::from_min_max({x0, y0}, {x0 + kBand, y0 + kBand}), {}, background);
  const ui::Stroke edge{1.0f, tokens.hairline};
  painter.line_segment({x0 + kBand, y0 + kBand}, {x1, y0 + kBand}, edge);
  painter.line_segment({x0 + kBand, y0 + kBand}, {x0 + kBand, y1}, edge);
  const ui::FontId font{9.0f, ui::FontFamily::proportional()};
  const ui::Stroke tick{1.0f, tick_color};
  for (int axis = 0; axis < 2; ++axis) {
    for (const Tick& t : ticks(axis, unit, xf, rect, doc, ppi)) {
      if (axis == 0) {
        painter.line_segment({t.pos, y0}, {t.pos, y0 + kBand}, tick);
        painter.text({t.pos + 2.0f, y0 + 1.0f}, ui::Align2::left_top(), t.label, font, label_color);
      } else {
        painter.line_segment({x0, t.pos}, {x0 + kBand, t.pos}, tick);
        float y = t.pos + 2.0f;
        // Stacks the label downwards to fit the narrow band. It is cut byte by byte, so labels
        // must consist of single-byte characters.
        for (std::size_t i = 0; i < t.label.size(); ++i, y += 8.5f) {
          painter.text({x0 + 3.0f, y}, ui::Align2::left_top(), t.label.substr(i, 1), font,
                       label_color);
        }
      }
      for (std::size_t k = 0; k < t.minor.size(); ++k) {
        const float len = k == 4 ? 6.0f : 3.0f, p = t.minor[k];
        if (axis == 0) {
          painter.line_segment({p, y0 + kBand - len}, {p, y0 + kBand}, tick);
        } else {
          painter.line_segment({x0 + kBand - len, p}, {x0 + kBand, p}, tick);
        }
      }
    }
  }
  // Marks the pointer's position on both bands, but only while it is within rect.
  if (std::optional<Vec2> p = ctx.input().pointer.pos; p && rect.contains(*p)) {
    const ui::Stroke marker{1.0f, tokens.text};
    painter.line_segment({p->x, y0}, {p->x, y0 + kBand}, marker);
    painter.line_segment({x0, p->y}, {x0 + kBand, p->y}, marker);
  }
  // Guides pulled out of the rulers.
  std::optional<GuideDrag> finished;
  const Rect clip = ui.clip_rect();
  const Vec2 c = xf.rect.center();
  for (int axis = 0; axis < 2; ++axis) {
    // Limits the hit area to the part of the band that is visible. The top band produces
    // horizontal guides and the left one vertical guides.
    const Rect band = (axis == 0 ? top : left).intersect(clip);
    ui::Response r =
        ui.interact(band, ui.id().with(axis == 0 ? "ruler-top" : "ruler-left"), ui::Sense::drag_());
    if (r.hovered()) {
      ctx.set_cursor_icon(axis == 0 ? ui::CursorIcon::ResizeVertical
                                    : ui::CursorIcon::ResizeHorizontal);
    }
    if ((r.drag_started() || r.dragged()) && r.interact_pointer_pos()) {
      const Vec2 p = *r.interact_pointer_pos();
      if (axis == 0) {
        // Converts the pointer back to a document position relative to the view's centre. With the
        // view centred on 500, the pointer 100 pixels above the middle and zoom 2, the guide lies
        // at 450. The index 0 is a filler that finish_drag does not read for New.
        drag = GuideDrag{GuideDrag::Kind::New, 0,
                         double(xf.center.y) + double(p.y - c.y) / double(xf.zoom),
                         Orientation::Horizontal};
      } else {
        const double dx = double(p.x - c.x) / double(xf.zoom);
        drag = GuideDrag{GuideDrag::Kind::New, 0,
                         xf.flip ? double(xf.center.x) - dx : double(xf.center.x) + dx,
                         Orientation::Vertical};
      }
    }
    // Checked after the position update, so a release that comes with a last movement returns the
    // newest position. The copy must come before the reset.
    if (r.drag_stopped() && drag) {
      finished = drag;
      drag.reset();
    }
  }
  return finished;
}

}  // namespace corvanthel_ui::rulers
