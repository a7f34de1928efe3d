// The Ruler, Count and Note tools on the canvas: their press, drag and release, and the overlay
// of the ruler, the count markers and the note icons in screen points.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/analysis_tools.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "tools/tool_row.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::analysis_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace {

// The zoom the hit tests measure with: at least 0.01, a zoom that is not a number as 0.01.
double hit_zoom(const DocumentsView& view) {
  const auto& active = view.docs.engine.active;
  const auto& views = view.ui.ui_state.views;
  // With no active view, or an index past the list, one screen point counts as one document unit.
  if (!active || *active >= views.size()) return 1.0;
  const double z = views[*active].zoom;
  // This test must come before std::max, which would hand a NaN in its first argument straight
  // back.
  if (std::isnan(z)) return 0.01;
  return std::max(z, 0.01);
}

double distance(Point a, Point b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

Point pt(const std::pair<double, double>& p) { return {p.first, p.second}; }

json::Value point_json(Point p) {
  return json::Array{canvas::number(p[0]), canvas::number(p[1])};
}

// Gives a copy, so the callers can change the points freely; the document changes only through
// set_ruler.
std::optional<RulerPoints> ruler_of(const corvanthel_doc::Document& doc) {
  const auto& r = doc.measurement.ruler;
  if (!r) return std::nullopt;
  RulerPoints out{pt(r->start), pt(r->end), std::nullopt};
  if (r->protractor) out.protractor = pt(*r->protractor);
  return out;
}

// Decides what a press takes hold of and records it as the gesture that ruler_drag reads. The
// radius r is in document units, already divided by the zoom.
void ruler_press(const EditContext& c, const corvanthel_doc::Document& doc, Point p,
                 const canvas::Mods& mods, double r) {
  AnalysisUi& a = c.ui.ui_state.analysis;
  const auto ruler = ruler_of(doc);
  const auto start_new = [&] {
    // Both ends start at the press point; if they are still together on release, ruler_release
    // clears the ruler again.
    set_ruler(c.door, {p, p, std::nullopt});
    a.gesture = NewRuler{};
  };
  if (!ruler) return start_new();
  const bool near_start = distance(p, ruler->start) <= r;
  const bool near_end = distance(p, ruler->end) <= r;
  // Alt on an end pulls out a second leg, replacing a protractor point that was there.
  if (mods.alt && (near_start || near_end)) {
    RulerPoints next = *ruler;
    // The second leg hangs on the start, so a hit on the end alone swaps the two. With start (0,
    // 0) and end (100, 0), Alt at (100, 0) makes that point the start. If both ends are in reach,
    // they stay as they are.
    if (near_end && !near_start) std::swap(next.start, next.end);
    next.protractor = p;
    set_ruler(c.door, next);
    a.gesture = RulerHandle{RulerHandleKind::Protractor};
    return;
  }
  // The order settles overlaps: the protractor point goes first, then the end, then the start. A
  // leg just pulled out lies on the start, and testing the start first would make its point
  // impossible to grab there.
  if (ruler->protractor && distance(p, *ruler->protractor) <= r) {
    a.gesture = RulerHandle{RulerHandleKind::Protractor};
  } else if (near_end) {
    a.gesture = RulerHandle{RulerHandleKind::End};
  } else if (near_start) {
    a.gesture = RulerHandle{RulerHandleKind::Start};
  } else {
    start_new();
  }
}

// Each move reads the ruler from the document, replaces one point and sends the whole ruler back.
// The gesture itself does not change until the release.
void ruler_drag(const EditContext& c, const corvanthel_doc::Document& doc, Point p,
                const canvas::Mods& mods) {
  const AnalysisUi& a = c.ui.ui_state.analysis;
  auto ruler = ruler_of(doc);
  // The ruler may have been cleared since the press; then there is nothing to move.
  if (!ruler) return;
  if (std::holds_alternative<NewRuler>(a.gesture)) {
    ruler->end = constrain(p, mods.shift, ruler->start);
  } else if (const auto* h = std::get_if<RulerHandle>(&a.gesture)) {
    switch (h->handle) {
      // Shift snaps an end around the opposite end, and the protractor point around the start,
      // where its leg begins.
      case RulerHandleKind::End: ruler->end = constrain(p, mods.shift, ruler->start); break;
      case RulerHandleKind::Start: ruler->start = constrain(p, mods.shift, ruler->end); break;
      case RulerHandleKind::Protractor:
        ruler->protractor = constrain(p, mods.shift, ruler->start);
        break;
    }
  } else {
    return;
  }
  set_ruler(c.door, *ruler);
}

// Takes the gesture as an argument because pointer has already reset the stored one.
void ruler_release(const EditContext& c, const corvanthel_doc::Document& doc,
                   const ToolGesture& was) {
  // Only a ruler made by this press can be dropped for being too short; one whose ends were
  // dragged together by a handle stays.
  if (!std::holds_alternative<NewRuler>(was)) return;
  const auto ruler = ruler_of(doc);
  if (ruler && distance(ruler->start, ruler->end) < 0.5)
    (void)c.door.run("image.analysis.rulerTool", json::Object{{"clear", true}});
}

// Finds the marker nearest to the press within r, then acts on it: Alt removes it, a plain press
// prepares a move. Off the markers a plain press adds a point and Alt does nothing.
void count_press(const EditContext& c, const corvanthel_doc::Document& doc, Point p,
                 const canvas::Mods& mods, double r) {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> best;
  double best_d = 0.0;
  const auto& groups = doc.measurement.count_groups;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // A hidden marker cannot be hit, so a press on top of one adds a new point.
    if (!groups[g].visible) continue;
    for (std::size_t i = 0; i < groups[g].points.size(); ++i) {
      const double d = distance(p, pt(groups[g].points[i]));
      if (d > r) continue;
      // The strict comparison keeps the earlier marker when two are equally near.
      if (!best || d < best_d) {
        best = {{g, i}};
        best_d = d;
      }
    }
  }
  if (best && mods.alt) {
    (void)c.door.run("count.remove", json::Object{{"group", best->first}, {"index", best->second}});
  } else if (best) {
    // Keeps the press point, from which count_release tells a move from a click.
    c.ui.ui_state.analysis.gesture = CountMarker{best->first, best->second, p[0], p[1]};
  } else if (!mods.alt) {
    (void)c.door.run("count.add",
                     json::Object{{"x", canvas::number(p[0])}, {"y", canvas::number(p[1])}});
  }
}

void count_release(const EditContext& c, Point p, const ToolGesture& was) {
  const auto* m = std::get_if<CountMarker>(&was);
  // Up to half a document unit of travel counts as a click and leaves the marker alone. Beyond
  // that the marker lands on the release point itself, not shifted by where it was grabbed.
  if (m == nullptr || distance(p, {m->press_x, m->press_y}) <= 0.5) return;
  (void)c.door.run("count.move",
                   json::Object{{"group", m->group}, {"index", m->index}, {"to", point_json(p)}});
}

void note_press(const EditContext& c, const corvanthel_doc::Document& doc, Point p, double z) {
  AnalysisUi& a = c.ui.ui_state.analysis;
  // Walks from the last note to the first, since draw_overlay paints later notes on top and the
  // topmost one should take the press. The decrement inside the test lets the unsigned index stop
  // at 0.
  for (std::size_t k = doc.notes.size(); k-- > 0;) {
    const auto [x, y] = doc.notes[k].position;
    // The icon is 16 by 20 screen points with its top left corner at the note's position, the size
    // draw_overlay paints. At zoom 2 it covers 8 by 10 document units.
    if (x <= p[0] && p[0] <= x + 16.0 / z && y <= p[1] && p[1] <= y + 20.0 / z) {
      a.selected_note = k;
      a.notes_open = true;
      // Keeps the distance from the note's corner to the pointer, so that the note does not jump
      // to the pointer on release.
      a.gesture = NoteDrag{k, p[0] - x, p[1] - y};
      return;
    }
  }
  const auto added = c.door.run(
      "notes.add", json::Object{{"x", canvas::number(canvas::nearest(p[0]))},
                                {"y", canvas::number(canvas::nearest(p[1]))},
                                {"author", a.note_author},
                                {"color", json::Array{double(a.note_color[0]),
                                                      double(a.note_color[1]),
                                                      double(a.note_color[2])}}});
  // A failed command leaves the selection and the panel as they were.
  if (!added) return;
  const json::Value* index = added->find("index");
  // Only an unsigned index selects the new note; with another kind or none the selection is
  // emptied. No gesture starts here, so the press that makes a note does not drag it as well.
  const bool whole = index != nullptr && (index->kind() == json::Kind::UInt);
  a.selected_note = whole ? std::optional<std::uint64_t>(index->as_uint()) : std::nullopt;
  a.notes_open = true;
}

void note_release(const EditContext& c, const corvanthel_doc::Document& doc, Point p,
                  const ToolGesture& was) {
  const auto* n = std::get_if<NoteDrag>(&was);
  // The index was taken at the press and the list may have shrunk since.
  if (n == nullptr || n->index >= doc.notes.size()) return;
  // A note at (10, 10) grabbed at (14, 13) keeps the offset (4, 3), so a release at (30, 23) puts
  // it at (26, 20).
  const double nx = canvas::nearest(p[0] - n->grab_dx);
  const double ny = canvas::nearest(p[1] - n->grab_dy);
  const auto [x, y] = doc.notes[n->index].position;
  // A shift of less than one unit is taken as a click, which only selects.
  if (std::hypot(nx - x, ny - y) < 1.0) return;
  (void)c.door.run("notes.set", json::Object{{"index", n->index},
                                             {"x", canvas::number(nx)},
                                             {"y", canvas::number(ny)}});
}

// The group or note colour as opaque sRGB bytes: each channel clamped, times 255, truncated.
uik::Color32 overlay_color(const corvanthel_color::Color& color) {
  const auto rgb = color.to_rgb();
  std::array<std::uint8_t, 3> b{};
  for (std::size_t i = 0; i < 3; ++i) {
    // The NaN test comes first, since clamp would pass a NaN on and its cast to a byte is
    // undefined. For a normal channel, 0.5 gives 127.5 and then 127.
    const float v = std::isnan(rgb[i]) ? 0.0f : std::clamp(rgb[i], 0.0f, 1.0f);
    b[i] = std::uint8_t(v * 255.0f);
  }
  return uik::Color32::from_rgb(b[0], b[1], b[2]);
}

uik::Vec2 analysis_screen(const canvas::ViewXform& xf, Point p) {
  return xf.to_screen({float(p[0]), float(p[1])});
}

// The wide black strokes go under the thin white ones, so the cross shows on light and dark pixels
// alike. Its arms are 5 screen points at every zoom.
void cross(const uik::Painter& painter, uik::Vec2 at) {
  for (const uik::Stroke s : {uik::Stroke{3.0f, uik::Color32::black()},
                              uik::Stroke{1.0f, uik::Color32::white()}}) {
    painter.line_segment({at.x - 5.0f, at.y}, {at.x + 5.0f, at.y}, s);
    painter.line_segment({at.x, at.y - 5.0f}, {at.x, at.y + 5.0f}, s);
  }
}

void leg(const uik::Painter& painter, uik::Vec2 a, uik::Vec2 b) {
  painter.line_segment(a, b, {3.0f, uik::Color32::from_rgba_unmultiplied(0, 0, 0, 160)});
  painter.line_segment(a, b, {1.0f, uik::Color32::white()});
}

}  // namespace

// A value that is not a number gives 0, so a caller that must tell the two apart checks is_number
// first, as readout_number does.
double number_value(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::UInt: return double(v.as_uint());
    case json::Kind::Int: return double(v.as_int());
    case json::Kind::Float: return v.as_float();
    default: return 0.0;
  }
}

// Seven screen points in document units: 3.5 at zoom 2, and at most 700, because hit_zoom does not
// go below 0.01.
double hit_radius(const DocumentsView& view) { return 7.0 / hit_zoom(view); }

// Returns true if the current tool is a measuring one, even when no document is open and nothing
// happens.
bool pointer(const EditContext& c, const canvas::ToolEvent& event, const canvas::Mods& mods) {
  const tools::Measure tool = tools::spec(c.ui.ui_state.tool).measure;
  if (tool == tools::Measure::None) return false;
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return true;
  // The snapshot of this moment: a command below replaces the state's document.
  const std::shared_ptr<const corvanthel_doc::Document> doc = state->doc;
  AnalysisUi& a = c.ui.ui_state.analysis;
  const Point p = {event.x, event.y};
  const double z = hit_zoom(c);
  switch (event.phase) {
    case canvas::Phase::Pressed:
      if (tool == tools::Measure::Ruler) ruler_press(c, *doc, p, mods, 7.0 / z);
      if (tool == tools::Measure::Count) count_press(c, *doc, p, mods, 7.0 / z);
      if (tool == tools::Measure::Note) note_press(c, *doc, p, z);
      break;
    case canvas::Phase::Dragged:
      // Only the ruler follows the pointer live. Count markers and notes stay put until the
      // release sends one command.
      if (tool == tools::Measure::Ruler) ruler_drag(c, *doc, p, mods);
      break;
    case canvas::Phase::Released: {
      // Resets the gesture on each release, whatever the tool. The handlers test the kind of
      // gesture they get, so one begun with another measuring tool has no effect.
      const ToolGesture was = std::exchange(a.gesture, Idle{});
      if (tool == tools::Measure::Ruler) ruler_release(c, *doc, was);
      if (tool == tools::Measure::Count) count_release(c, p, was);
      if (tool == tools::Measure::Note) note_release(c, *doc, p, was);
      break;
    }
  }
  return true;
}

// Shift turns the line from the anchor to the nearest multiple of 45 degrees and keeps its length.
// From (0, 0), the point (10, 8) lies at about 38.7 degrees, which rounds to 45, and its length
// 12.81 gives about (9.06, 9.06). A point on the anchor stays there.
Point constrain(Point point, bool shift, Point anchor) {
  if (!shift) return point;
  const double dx = point[0] - anchor[0];
  const double dy = point[1] - anchor[1];
  const double step = std::numbers::pi / 4.0;
  const double angle = std::round(std::atan2(dy, dx) / step) * step;
  const double length = std::hypot(dx, dy);
  return {anchor[0] + length * std::cos(angle), anchor[1] + length * std::sin(angle)};
}

// Sends all the points each time; a ruler without a protractor point sends an empty value for it
// rather than leaving the key out.
void set_ruler(CommandDoor& door, const RulerPoints& ruler) {
  (void)door.run("image.analysis.rulerTool",
                 json::Object{{"start", point_json(ruler.start)},
                              {"end", point_json(ruler.end)},
                              {"protractor", ruler.protractor ? point_json(*ruler.protractor)
                                                              : json::Value()}});
}

// Takes a fifth of the document's width, in logical units if a scale is set, and rounds it down to
// 1, 2 or 5 times a power of ten. A width of 1920 gives 384, whose power is 100, so the result is
// 200; a width of 3000 gives 600 and so 500.
double suggested_length(const corvanthel_doc::Document& document) {
  const auto& scale = document.measurement.scale;
  double b = double(document.size.width) / 5.0;
  if (scale.pixel_length > 0.0) b = b * scale.logical_length / scale.pixel_length;
  const double p = std::pow(10.0, std::floor(std::log10(b)));
  if (b >= 5.0 * p) return 5.0 * p;
  if (b >= 2.0 * p) return 2.0 * p;
  return p;
}

void readout(uik::Ui& ui, std::string_view label, std::optional<double> value) {
  const Tokens t = paint_util::tokens_of(ui);
  const uik::FontId font{11.0f, uik::FontFamily::proportional()};
  const auto text = [&](const std::string& s, uik::Color32 color) {
    const auto galley = ui.painter().layout_no_wrap(s, font, color);
    const auto [rect, resp] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
    (void)resp;
    ui.painter().galley(rect.min, galley, color);
  };
  text(std::string(i18n::t(label)), t.text_muted);
  // For example, -0.004 is formatted as "-0.00" and loses its sign below, while "-0.01" holds
  // another digit and keeps it.
  std::string shown = value ? fmt::format("{:.2f}", *value) : std::string();
  // A negative value that rounds to zero reads as zero.
  if (shown.starts_with('-') && shown.find_first_not_of("-0.") == std::string::npos)
    shown.erase(0, 1);
  text(shown, t.text);
  ui.add_space(6.0f);
}

// Paints from the document, so a change shows once its command has run. The ruler appears only
// with the Ruler tool, while counts and notes appear with any tool, as the view options allow.
void draw_overlay(const DocumentsView& view, uik::Context&, const uik::Painter& painter,
                  const canvas::ViewXform& xf) {
  const auto* state = view.docs.engine.active_doc();
  if (state == nullptr) return;
  const corvanthel_doc::Document& doc = *state->doc;
  const UiState& ui = view.ui.ui_state;
  if (tools::spec(ui.tool).measure == tools::Measure::Ruler) {
    if (const auto ruler = ruler_of(doc)) {
      const uik::Vec2 s = analysis_screen(xf, ruler->start);
      const uik::Vec2 e = analysis_screen(xf, ruler->end);
      leg(painter, s, e);
      cross(painter, e);
      if (ruler->protractor) {
        const uik::Vec2 p = analysis_screen(xf, *ruler->protractor);
        leg(painter, s, p);
        cross(painter, p);
      }
      // The start's cross comes last, so that it lies over both legs.
      cross(painter, s);
    }
  }
  const auto& options = ui.view_options;
  if (options.extras && options.show.count) {
    for (const auto& group : doc.measurement.count_groups) {
      if (!group.visible) continue;
      const uik::Color32 color = overlay_color(group.color);
      const uik::FontId font{float(group.label_size), uik::FontFamily::proportional()};
      // The numbers start from 1 in each group and follow the position in the list, so removing a
      // point renumbers those after it.
      for (std::size_t k = 0; k < group.points.size(); ++k) {
        const uik::Vec2 at = analysis_screen(xf, pt(group.points[k]));
        painter.circle_filled(at, float(group.marker_size) + 1.0f, color);
        const auto galley = painter.layout_no_wrap(fmt::format("{}", k + 1), font, color);
        // Puts the number to the right of the marker, its lower edge one point above the centre.
        painter.galley({at.x + float(group.marker_size) + 2.0f, at.y - 1.0f - galley->size().y},
                       galley, color);
      }
    }
  }
  if (options.extras && options.show.notes) {
    const auto& selected = ui.analysis.selected_note;
    const uik::Stroke ink{1.0f, uik::Color32::from_rgba_unmultiplied(0, 0, 0, 140)};
    for (std::size_t k = 0; k < doc.notes.size(); ++k) {
      const auto& note = doc.notes[k];
      const uik::Vec2 at = analysis_screen(xf, pt(note.position));
      const uik::Rect r{at, {at.x + 16.0f, at.y + 20.0f}};
      painter.rect_filled(r, uik::Rounding::same(2.0f), overlay_color(note.color));
      // A selected index past the list matches no note, so a stale one draws nothing wrong.
      const bool is_selected = selected && *selected == k;
      painter.rect_stroke(r, uik::Rounding::same(2.0f),
                          is_selected
                              ? uik::Stroke{2.0f, uik::Color32::white()}
                              : uik::Stroke{1.0f, uik::Color32::from_rgba_unmultiplied(0, 0, 0, 200)});
      painter.line_segment({r.max.x - 5.0f, r.min.y}, {r.max.x, r.min.y + 5.0f}, ink);
      for (const float d : {7.0f, 11.0f, 15.0f})
        painter.line_segment({r.min.x + 3.0f, r.min.y + d}, {r.max.x - 3.0f, r.min.y + d}, ink);
    }
  }
}

}  // namespace corvanthel_ui::analysis_ui
