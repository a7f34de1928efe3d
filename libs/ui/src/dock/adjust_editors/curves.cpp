// The Curves editor: a channel's control points over its histogram, the curve drawn exactly as
// the compositor applies it, points added, dragged, dragged off and removed with the pointer,
// nudged and removed with the keyboard, and the selected point's Input and Output fields.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "corvanthel_compose/adjust.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/tone.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::adjust_editors {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

// Screen distance within which a press takes hold of a point; kNearInput is measured in input
// levels instead.
constexpr float kHitRadius = 9.0f;
constexpr float kNearInput = 2.0f;
constexpr std::size_t kMostPoints = 16;

// What the editor remembers between frames.
struct CurveUi {
  // Point moves the point at `dragged`. Off means the point has been erased by dragging it away
  // while the button is still held, so coming back can restore it.
  enum class Drag : std::uint8_t { None, Point, Off };
  std::optional<std::size_t> selected;
  Drag drag = Drag::None;
  std::size_t dragged = 0;
  // Point position minus pointer position at the press, in curve units. Adding it back keeps a
  // point from jumping to the pointer: point 100 pressed at 103 gives -3, and moving the pointer
  // to 110 puts the point at 107.
  CurvePointPair grab{0.0f, 0.0f};
  std::size_t channel = 0;
};

float round_half(float v) { return std::round(v); }

// The bounds of point i's input: 1 above the previous point, 1 below the next.
std::pair<float, float> input_bounds(const std::vector<CurvePointPair>& pts, std::size_t i) {
  const float lo = i == 0 ? 0.0f : pts[i - 1][0] + 1.0f;
  const float hi = i + 1 >= pts.size() ? 255.0f : pts[i + 1][0] - 1.0f;
  // std::clamp needs lo <= hi. With neighbours at 100 and 101, lo is 101 and hi would be 100, so
  // hi is raised to 101.
  return {lo, std::max(hi, lo)};
}

// Rounds to whole levels and holds the point between its neighbours, which keeps the list in order
// and indices stable during a drag. `changed` is set when the point really moves and is never
// cleared, so callers can gather several steps in one flag.
void move_point(std::vector<CurvePointPair>& pts, std::size_t i, float x, float y, bool& changed) {
  const auto [lo, hi] = input_bounds(pts, i);
  const float nx = std::clamp(round_half(x), lo, hi);
  const float ny = std::clamp(round_half(y), 0.0f, 255.0f);
  if (nx != pts[i][0] || ny != pts[i][1]) changed = true;
  pts[i] = {nx, ny};
}

// A point at (vx, vy): the point within 2 in input taken over, else a new one inserted in order
// (none at 16 points or more). The index it has.
std::optional<std::size_t> take_or_add(std::vector<CurvePointPair>& pts, float vx, float vy,
                                       bool& changed) {
  // Taking over a point leaves it where it is and leaves `changed` alone. The test also keeps
  // inserted points at least 2 levels from the others, so rounding on save cannot put two on the
  // same input.
  for (std::size_t i = 0; i < pts.size(); ++i)
    if (std::abs(pts[i][0] - vx) < kNearInput) return i;
  if (pts.size() >= kMostPoints) return std::nullopt;
  // The first point further right marks the insertion place; if there is none, the new point goes
  // at the end. The index is worked out before the insert, which invalidates `at`.
  const auto at = std::ranges::find_if(pts, [vx](const CurvePointPair& p) { return p[0] > vx; });
  const std::size_t index = std::size_t(at - pts.begin());
  pts.insert(at, CurvePointPair{vx, vy});
  changed = true;
  return index;
}

uik::Color32 curve_color(std::string_view key, const Tokens& t) {
  if (key.empty() || key == "points" || key == "black" || key == "lightness")
    return uik::Color32::from_rgb(255, 255, 255);
  return tone::channel_color(key, t);
}

// Scales all four premultiplied channels, alpha included, so factors above 1 strengthen the colour
// and those below 1 fade it. Results stop at 255: 200 scaled by 1.6 would be 320.
uik::Color32 scaled(uik::Color32 c, float by) {
  const auto s = [by](std::uint8_t v) {
    return std::uint8_t(std::min(255.0f, std::round(float(v) * by)));
  };
  return uik::Color32::from_rgba_premultiplied(s(c.r), s(c.g), s(c.b), s(c.a));
}

}  // namespace

// Entries that are not pairs of numbers are skipped one by one, and the rest keep their stored
// order. If fewer than two remain, the straight diagonal is returned, so callers can count on a
// first and a last point.
std::vector<CurvePointPair> read_curve(const json::Object& params, std::string_view key) {
  std::vector<CurvePointPair> out;
  if (const json::Value* v = params.find(key); v != nullptr && v->is_array()) {
    for (const json::Value& item : v->as_array()) {
      if (!item.is_array() || item.as_array().size() < 2) continue;
      const json::Value& a = item.as_array()[0];
      const json::Value& b = item.as_array()[1];
      if (!a.is_number() || !b.is_number()) continue;
      const auto num = [](const json::Value& n) {
        return float(n.kind() == json::Kind::Float ? n.as_float()
                     : n.kind() == json::Kind::Int ? double(n.as_int())
                                                   : double(n.as_uint()));
      };
      out.push_back({num(a), num(b)});
    }
  }
  if (out.size() < 2) return {{0.0f, 0.0f}, {255.0f, 255.0f}};
  return out;
}

namespace {

// Every 16th entry of a curve's table, kept for the last few curves drawn on this thread: the
// table of 4,096 entries is worked out again only when a curve changes, not every frame. The
// polyline last drawn from it is kept with it, for the plot it was drawn in.
struct SampledCurve {
  std::vector<CurvePointPair> points;
  std::vector<float> values;
  std::optional<uik::Rect> plot;
  std::vector<uik::Vec2> line;
};

// Looks for an equal point list first; on a miss it builds the table and overwrites the slots in
// turn. The CMYK composite view draws at most five curves, so they fit in the eight slots
// together. The reference is good until its slot is reused, so finish with it before asking for
// many other curves.
SampledCurve& sampled_curve(std::span<const CurvePointPair> points) {
  constexpr std::size_t kKept = 8;
  thread_local std::array<std::optional<SampledCurve>, kKept> kept;
  thread_local std::size_t next = 0;
  for (std::optional<SampledCurve>& s : kept)
    if (s && std::ranges::equal(s->points, points)) return *s;
  std::vector<corvanthel_doc::adjust::CurvePoint> unit;
  unit.reserve(points.size());
  // The table builder is given points in 0 to 1, while the editor works in 0 to 255.
  for (const CurvePointPair& p : points) unit.push_back({p[0] / 255.0f, p[1] / 255.0f});
  const corvanthel_compose::adjust::ToneTable lut = corvanthel_compose::adjust::curve_lut(unit);
  SampledCurve fresh{{points.begin(), points.end()}, {}, std::nullopt, {}};
  for (std::size_t k = 0; k < 256 && k * 16 < lut.size(); ++k) fresh.values.push_back(lut[k * 16]);
  std::optional<SampledCurve>& slot = kept[next];
  next = (next + 1) % kKept;
  slot = std::move(fresh);
  return *slot;
}

}  // namespace

// Returns the kept line when both the points and the plot match the last call; a fresh entry has
// no plot, so its line is always built. Sample k stands for table entry 16k: k = 128 is entry
// 2048, input about 127.5, near the middle of the plot. Output is subtracted from max.y because
// screen y grows downwards.
std::vector<uik::Vec2> curve_polyline(std::span<const CurvePointPair> points, uik::Rect plot) {
  SampledCurve& curve = sampled_curve(points);
  if (curve.plot == plot) return curve.line;
  const std::vector<float>& values = curve.values;
  std::vector<uik::Vec2> out;
  out.reserve(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    const float x = float(k * 16) / 4095.0f * 255.0f;
    const float y = values[k] * 255.0f;
    out.push_back(
        {plot.min.x + x / 255.0f * plot.width(), plot.max.y - y / 255.0f * plot.height()});
  }
  curve.plot = plot;
  curve.line = out;
  return out;
}

// Runs in a fixed order: load the view state, read the points, apply pointer then keyboard input,
// draw, apply the number fields, then store the state and write the points back. Points are read
// afresh each frame, so an index kept in the state is checked against the list before use. The
// state is a local copy, so an early return would lose its changes.
Edit curves(uik::Ui& ui, json::Object& params, const EditorContext& context) {
  const Tokens t = paint_util::tokens_of(ui);
  uik::Context ctx = ui.ctx();
  const std::span<const Channel> channels = channels_for(params, context.single_channel);
  const uik::Id state_id = context.id.with("curves-ui");
  CurveUi st = ctx.data().get_temp<CurveUi>(state_id).value_or(CurveUi{});
  const std::size_t index =
      channel_picker(ui, context.id.with("curves-channel"), channels, "Channel:");
  // The selected and dragged indices refer to the old channel's points and would pick out
  // unrelated ones in the new list.
  if (index != st.channel) {
    st.selected.reset();
    st.drag = CurveUi::Drag::None;
    st.channel = index;
  }
  const std::string_view channel_key = index < channels.size() ? channels[index].key : "";
  // The composite channel has an empty key in the channel tables; its curve is stored under
  // "points".
  const std::string key = channel_key.empty() ? "points" : std::string(channel_key);
  std::vector<CurvePointPair> pts = read_curve(params, key);
  bool changed = false;
  bool commit = false;

  ui.add_space(4.0f);
  const float w = std::clamp(ui.available_width(), 120.0f, 300.0f);
  const uik::Id graph_id = context.id.with("curves-graph");
  const auto [area, placeholder] = ui.allocate_exact_size({w, w + 14.0f}, uik::Sense::hover());
  (void)placeholder;
  // The interaction uses an id of its own, so the focus requested on a press can be looked up by
  // graph_id for the keyboard and the focus border.
  const uik::Response r = ui.interact(area, graph_id, uik::Sense::click_and_drag());
  // The margins leave a square plot with room for the bars to the left and below: both sides are w
  // - 24, so 276 at the full width of 300.
  const uik::Rect plot = uik::Rect::from_min_max({area.min.x + 19.0f, area.min.y + 5.0f},
                                                 {area.min.x + w - 5.0f, area.min.y + w - 19.0f});
  // Clamped, so a pointer outside the plot gives the nearest edge value. screen_of is the reverse
  // mapping.
  const auto value_at = [&](uik::Vec2 p) {
    return CurvePointPair{std::clamp((p.x - plot.min.x) / plot.width() * 255.0f, 0.0f, 255.0f),
                          std::clamp((plot.max.y - p.y) / plot.height() * 255.0f, 0.0f, 255.0f)};
  };
  const auto screen_of = [&](const CurvePointPair& p) {
    return uik::Vec2{plot.min.x + p[0] / 255.0f * plot.width(),
                     plot.max.y - p[1] / 255.0f * plot.height()};
  };
  const uik::InputState& input = ctx.input();
  const bool command = input.modifiers.command || input.modifiers.ctrl;
  const auto pos = r.interact_pointer_pos();
  const bool held = r.is_pointer_button_down_on();
  const bool pressed = held && input.pointer.primary_pressed();
  if (pressed && pos) {
    r.request_focus();
    std::optional<std::size_t> hit;
    float best = kHitRadius;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const uik::Vec2 s = screen_of(pts[i]);
      const float d = std::hypot(s.x - pos->x, s.y - pos->y);
      // The nearest point wins, and the first in the list on a tie. The second test lets a point
      // exactly 9 away count while nothing else has been hit.
      if (d < best || (d == best && !hit)) {
        best = d;
        hit = i;
      }
    }
    if (hit && command) {
      // The first and last points cannot be removed, so at least two remain and the curve keeps
      // its ends.
      if (*hit > 0 && *hit + 1 < pts.size() && pts.size() >= 3) {
        pts.erase(pts.begin() + std::ptrdiff_t(*hit));
        changed = commit = true;
      }
      st.selected.reset();
      st.drag = CurveUi::Drag::None;
    } else if (hit) {
      st.selected = hit;
      st.drag = CurveUi::Drag::Point;
      st.dragged = *hit;
      const CurvePointPair v = value_at(*pos);
      st.grab = {pts[*hit][0] - v[0], pts[*hit][1] - v[1]};
    } else if (plot.contains(*pos) && !command) {
      const CurvePointPair v = value_at(*pos);
      // A press far above or below a point but within 2 levels of its input takes that point over.
      // With no grab offset, the point goes to the pointer on the next held frame.
      if (const auto taken = take_or_add(pts, v[0], v[1], changed)) {
        st.selected = taken;
        st.drag = CurveUi::Drag::Point;
        st.dragged = *taken;
        st.grab = {0.0f, 0.0f};
      } else {
        st.selected.reset();
        st.drag = CurveUi::Drag::None;
      }
    } else {
      st.drag = CurveUi::Drag::None;
    }
  } else if (held && st.drag != CurveUi::Drag::None && pos) {
    // A margin of 12 around the plot lets the pointer stray a little before the point counts as
    // dragged off.
    const bool inside = plot.expand(12.0f).contains(*pos);
    const CurvePointPair v = value_at(*pos);
    const CurvePointPair target{st.grab[0] + v[0], st.grab[1] + v[1]};
    if (st.drag == CurveUi::Drag::Point && st.dragged < pts.size()) {
      const std::size_t i = st.dragged;
      // End points, and both points of a two-point curve, are not dragged off; outside the plot
      // they follow the clamped pointer along the edge.
      if (inside || i == 0 || i + 1 == pts.size() || pts.size() < 3) {
        move_point(pts, i, target[0], target[1], changed);
      } else {
        // The index is stale after the erase, so the selection goes too. The grab offset stays in
        // the state for a return to the plot.
        pts.erase(pts.begin() + std::ptrdiff_t(i));
        st.selected.reset();
        st.drag = CurveUi::Drag::Off;
        changed = true;
      }
    } else if (st.drag == CurveUi::Drag::Off && inside) {
      const float x = std::clamp(target[0], 0.0f, 255.0f);
      const float y = std::clamp(target[1], 0.0f, 255.0f);
      if (const auto back = take_or_add(pts, x, y, changed)) {
        st.selected = back;
        st.drag = CurveUi::Drag::Point;
        st.dragged = *back;
        // Set here as well, since take_or_add leaves it alone when the returning point lands on an
        // existing one.
        changed = true;
      }
    }
  }
  // A drag reports changes frame by frame and commits once, on release. The release frame itself
  // may change nothing, so commit does not depend on `changed`. A point left dragged off is
  // committed here too.
  if (st.drag != CurveUi::Drag::None && !held) {
    st.drag = CurveUi::Drag::None;
    commit = true;
  }
  // The keyboard moves or removes the selected point while the graph has focus.
  if (ctx.memory().has_focus(graph_id) && st.selected && *st.selected < pts.size()) {
    uik::InputState& keys = ctx.input_mut();
    const std::size_t i = *st.selected;
    // The key is consumed before the end-point test, so Delete on the first or last point is used
    // up but removes nothing.
    const bool removed_key =
        keys.consume_key({}, uik::Key::Delete) || keys.consume_key({}, uik::Key::Backspace);
    if (removed_key && i > 0 && i + 1 < pts.size() && pts.size() >= 3) {
      pts.erase(pts.begin() + std::ptrdiff_t(i));
      st.selected.reset();
      changed = commit = true;
    } else {
      const auto step_of = [&](uik::Key k) {
        uik::Modifiers shift;
        shift.shift = true;
        if (keys.consume_key(shift, k)) return 10.0f;
        if (keys.consume_key({}, k)) return 1.0f;
        return 0.0f;
      };
      // Opposite arrows cancel, and both axes can move in one frame: Shift+Right together with a
      // plain Up gives dx 10 and dy 1.
      const float right = step_of(uik::Key::ArrowRight), left = step_of(uik::Key::ArrowLeft);
      const float up = step_of(uik::Key::ArrowUp), down = step_of(uik::Key::ArrowDown);
      const float dx = right - left, dy = up - down;
      if (dx != 0.0f || dy != 0.0f) {
        // A separate flag, because `changed` may already be true. An arrow pressed against a
        // neighbour or the edge moves nothing and so commits nothing.
        bool moved = false;
        move_point(pts, i, pts[i][0] + dx, pts[i][1] + dy, moved);
        if (moved) changed = commit = true;
      }
    }
  }

  // Drawing.
  const uik::Painter painter = ui.painter_at(area.expand(2.0f));
  painter.rect_filled(plot, uik::Rounding{}, t.field_bg);
  if (context.histograms) {
    const tone::Counts zero{};
    const auto& list = context.histograms->channels;
    tone::draw_histogram(painter, plot, index < list.size() ? list[index] : zero,
                         uik::Color32::from_rgba_unmultiplied(66, 66, 66, 191));
  }
  for (float f : {0.25f, 0.5f, 0.75f}) {
    painter.vline(plot.min.x + plot.width() * f, plot.min.y, plot.max.y,
                  uik::Stroke{1.0f, t.hairline});
    painter.hline(plot.min.x, plot.max.x, plot.min.y + plot.height() * f,
                  uik::Stroke{1.0f, t.hairline});
  }
  painter.line_segment(plot.left_bottom(), plot.right_top(),
                       uik::Stroke{1.0f, scaled(t.hairline, 1.6f)});
  const bool focused = ctx.memory().has_focus(graph_id);
  painter.rect_stroke(plot.expand(focused ? 0.75f : 0.5f), uik::Rounding{},
                      focused ? uik::Stroke{1.5f, t.accent} : uik::Stroke{1.0f, t.border});
  const uik::Color32 own = curve_color(key, t);
  gradient_bar(
      painter,
      uik::Rect::from_min_max({plot.min.x, plot.max.y + 4.0f}, {plot.max.x, plot.max.y + 12.0f}),
      uik::Color32::from_rgb(0, 0, 0), own, false);
  gradient_bar(painter,
               uik::Rect::from_min_max({area.min.x, plot.min.y}, {area.min.x + 8.0f, plot.max.y}),
               uik::Color32::from_rgb(0, 0, 0), own, true);
  // With the first channel chosen, the other channels' curves are drawn too, before its own so
  // that its own lies on top.
  if (index == 0 && channels.size() > 1) {
    for (std::size_t c = 1; c < channels.size(); ++c) {
      const std::vector<CurvePointPair> other = read_curve(params, channels[c].key);
      if (other.size() == 2 && other[0][1] == 0.0f && other[1][1] == 255.0f) continue;
      painter.path(curve_polyline(other, plot), false, uik::Color32::transparent(),
                   uik::Stroke{1.0f, scaled(tone::channel_color(channels[c].key, t), 0.8f)});
    }
  }
  painter.path(curve_polyline(pts, plot), false, uik::Color32::transparent(),
               uik::Stroke{1.5f, index == 0 ? t.text : own});
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const uik::Rect square = uik::Rect::from_center_size(screen_of(pts[i]), {7.0f, 7.0f});
    if (st.selected == i) {
      painter.rect_filled(square, uik::Rounding{}, t.text);
      painter.rect_stroke(square.expand(0.5f), uik::Rounding{},
                          uik::Stroke{1.0f, uik::Color32::from_rgb(0, 0, 0)});
    } else {
      painter.rect_filled(square, uik::Rounding{}, t.field_bg);
      painter.rect_stroke(square.shrink(0.5f), uik::Rounding{}, uik::Stroke{1.0f, t.text});
    }
  }

  // The selected point's fields and the hint.
  ui.add_space(6.0f);
  // Worked out again after the input steps above, which may have moved, added or removed the
  // point, so the fields show its current values.
  const bool has_point = st.selected && *st.selected < pts.size();
  float in = has_point ? pts[*st.selected][0] : 0.0f;
  float out = has_point ? pts[*st.selected][1] : 0.0f;
  bool field_changed = false, field_dragging = false, field_stopped = false;
  ui.horizontal([&](uik::Ui& row) {
    row.add_enabled_ui(has_point, [&](uik::Ui& fields) {
      fields.add(uik::Label(std::string(i18n::t("Input:"))).text_color(t.text_muted));
      const float in_before = in;
      const uik::Response a = widgets::value_field(fields, in, {0.0f, 255.0f}, "", 52.0f);
      fields.add(uik::Label(std::string(i18n::t("Output:"))).text_color(t.text_muted));
      const float out_before = out;
      const uik::Response b = widgets::value_field(fields, out, {0.0f, 255.0f}, "", 52.0f);
      field_changed = (a.changed() && in != in_before) || (b.changed() && out != out_before);
      field_dragging = a.dragged() || b.dragged();
      field_stopped = a.drag_stopped() || b.drag_stopped();
    });
  });
  if (field_changed && has_point) {
    // The fields accept 0 to 255, but the neighbours still limit the input: between points at 64
    // and 128, a typed 200 becomes 127.
    move_point(pts, *st.selected, in, out, changed);
    changed = true;
    // A typed value commits at once; dragging a field waits for the drag to stop.
    if (!field_dragging) commit = true;
  }
  if (field_stopped) commit = true;
  const std::string hint =
      i18n::fmt(i18n::t("Click to add a point \u00b7 drag off or {key}-click or Delete to remove"),
                {{"key", shortcuts::pretty("Cmd")}});
  ui.add(uik::Label(hint).text_color(t.text_muted).text_style(uik::TextStyle::Small));

  ctx.data().insert_temp(state_id, st);
  // Without a change nothing is written, so merely showing the default diagonal does not add it to
  // params. Points are rounded here because newly added ones still hold fractions.
  if (changed) {
    json::Array list;
    for (const CurvePointPair& p : pts)
      list.emplace_back(json::Array{json::Value(double(round_half(p[0]))),
                                    json::Value(double(round_half(p[1])))});
    params.insert_or_assign(key, std::move(list));
    // Each Lab channel has a key of its own, so "points" is not among the keys this editor shows
    // for them, and a list left there is dropped.
    if (channels.front().key == "lightness") params.erase("points");
  }
  return {changed, commit};
}

}  // namespace corvanthel_ui::adjust_editors
