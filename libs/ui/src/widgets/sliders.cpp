/*
 * Draws the numeric controls: a boxed number with its unit, a slider with a plain or coloured
 * track, and a row joining the two, plus the hue colours for such a track. The controls edit a
 * number the caller owns, and the boxed number does the clamping and typing for the entry points
 * built on it. One of these holds an unfinished edit in the context's temporary memory, so its
 * caller gets a single final change rather than one per frame.
 */
#include <algorithm>
#include <cmath>

#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/numbers.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::widgets {

namespace ui = corvanthel_uikit;
using paint_util::tokens_of;

namespace {

// Picks fine or coarse editing by the span of the range, not its values: 0 to 1 and 90 to 100 are
// both small, 0 to 100 is not.
bool is_small(ValueRange r) { return r.end - r.start <= 10.0f; }

}  // namespace

// Paints the box, then runs a drag value in a region inside it. `value` comes back within the
// range even when the user did nothing, and the response then counts as changed: 150 in a range of
// 0 to 100 leaves as 100.
Response value_field(Ui& u, float& value, ValueRange range, std::string_view suffix, float width) {
  const float before = value;
  const Tokens t = tokens_of(u);
  // The whole box takes a click, not only the digits at its right end: a click on its empty
  // part opens the editor as one on the digits does.
  auto [field, box] = u.allocate_exact_size({width, 24.0f}, ui::Sense::click_());
  const auto rounding = paint_util::small_radius(t);
  u.painter().rect_filled(field, rounding, t.field_bg);
  u.painter().rect_stroke(field.shrink(0.5f), rounding, {1.0f, t.border});

  // The unit stands at the field's right end; the number keeps the rest (a short unit such as
  // "px" or "%" leaves it 20 points, a word takes its own width).
  const std::shared_ptr<const ui::Galley> unit =
      suffix.empty() ? nullptr
                     : u.painter().layout_no_wrap(std::string(suffix),
                                                  {11.0f, ui::FontFamily::monospace()},
                                                  t.text_muted);
  ui::Rect inner = field;
  inner.min.x += 4.0f;
  inner.max.x -= unit ? std::max(20.0f, unit->size().x + 6.0f) : 4.0f;
  inner.min.y += 2.0f;
  inner.max.y -= 2.0f;
  // A region of its own keeps the style changes below away from `u`. It is built from the context,
  // so the enabled state of `u` has to be passed on explicitly.
  Ui region(u.ctx(), u.layer_id(), u.make_auto_id(), inner, u.clip_rect());
  region.set_enabled(u.is_enabled());
  ui::Style& style = region.style_mut();
  for (ui::WidgetVisuals* v : {&style.visuals.widgets.inactive, &style.visuals.widgets.hovered}) {
    v->bg_fill = v->weak_bg_fill = Color32::transparent();
    v->bg_stroke = {};
  }
  style.text_styles[ui::TextStyle::Button] = {12.0f, ui::FontFamily::monospace()};
  style.text_styles[ui::TextStyle::Body] = {12.0f, ui::FontFamily::monospace()};
  style.spacing.interact_size = {0.0f, inner.height()};

  const bool small = is_small(range);
  double v = std::clamp(double(value), double(range.start), double(range.end));
  Response resp = region
                      .with_layout(ui::Layout::right_to_left(ui::Align::Center),
                                   [&](Ui& r) {
                                     return r.add(ui::DragValue(v)
                                                      .with_editor_opened(box.clicked())
                                                      .with_range(range.start, range.end)
                                                      .with_speed(small ? 0.01 : 0.5)
                                                      .custom_formatter([small](double x) {
                                                        return small ? fmt_num2(x) : fmt_num(x);
                                                      })
                                                      .custom_parser([](std::string_view text) {
                                                        return parse_num(text);
                                                      }));
                                   })
                      .inner;
  value = static_cast<float>(v);

  if (unit) {
    const ui::Vec2 size = unit->size();
    u.painter().galley({field.max.x - 6.0f - size.x, field.center().y - size.y / 2.0f}, unit,
                       t.text_muted);
  }
  // Replaces the drag value's own flag, so that clamping counts as well. Float to double and back
  // is exact: an untouched value within the range reports no change.
  resp.changed_ = value != before;
  return resp;
}

// While the number is dragged or focused, the pending value lives under `id` and the first result
// is false. With `current` at 100 and a drag to 140, the end of the edit gives {true, 140}.
// `current` must stay at the old value until then: the final test compares with it, and a
// difference below 0.5 is no commit. Each field needs its own `id`, or two would share one pending
// value.
std::pair<bool, float> committed_value(Ui& u, Id id, float current, ValueRange range,
                                       float width) {
  ui::Context ctx = u.ctx();
  float shown = ctx.data().get_temp<float>(id).value_or(current);
  const float given = shown;
  const Response r = value_field(u, shown, range, "px", width);
  if (r.dragged() || r.has_focus()) {
    ctx.data().insert_temp(id, shown);
    return {false, shown};
  }
  ctx.data().remove<float>(id);
  // A value outside the range shows at its nearest end: that move alone is no edit.
  const bool moved_in = shown == std::clamp(given, range.start, range.end);
  const bool ended = r.drag_stopped() || r.lost_focus() || (r.changed() && !moved_in);
  return {ended && std::abs(shown - current) >= 0.5f, shown};
}

// The result is compared with the clamped start, not with `shown`, so a value that is out of range
// or not finite is displayed at an end of the range without counting as an edit.
std::optional<double> value_edit(Ui& u, double shown, ValueRange range, float width) {
  const float start =
      std::isfinite(shown) ? std::clamp(float(shown), range.start, range.end) : range.start;
  float value = start;
  (void)value_field(u, value, range, "", width);
  if (value == start) return std::nullopt;
  return double(value);
}

Response slider(Ui& u, float& value, ValueRange range,
                std::optional<std::span<const Color32>> stops) {
  const Tokens t = tokens_of(u);
  auto [r, resp] = u.allocate_exact_size({std::max(u.available_width(), 60.0f), 18.0f},
                                         ui::Sense::click_and_drag());
  // The 7 points at either end hold the knob's radius of 6 and its outline. The width is at least
  // 60, so the track is at least 46 long and its length can serve as a divisor.
  const float left = r.min.x + 7.0f, right = r.max.x - 7.0f, cy = r.center().y;
  const bool colours = stops && stops->size() >= 2;
  const float half = colours ? 2.5f : 1.5f;

  if (const auto pos = resp.interact_pointer_pos(); pos && (resp.dragged() || resp.clicked())) {
    // With a track from 7 to 207 and a range of 0 to 100, a pointer at 57 gives f = 0.25 and the
    // value 25. A drag past an end stays at that end.
    const float f = std::clamp((pos->x - left) / (right - left), 0.0f, 1.0f);
    const float next = range.start + (range.end - range.start) * f;
    if (std::fabs(next - value) > 1.1920929e-7f) {
      value = next;
      resp.mark_changed();
    }
  }
  const float kx =
      left +
      std::clamp((value - range.start) / (range.end - range.start), 0.0f, 1.0f) * (right - left);
  const ui::Painter& p = u.painter();
  if (!colours) {
    p.rect_filled({{left, cy - half}, {right, cy + half}}, ui::Rounding::same(2.0f), t.border);
    p.rect_filled({{left, cy - half}, {kx, cy + half}}, ui::Rounding::same(2.0f), t.text);
  } else {
    auto mesh = std::make_shared<ui::Mesh>();
    const std::size_t n = stops->size();
    // Each pair of neighbouring stops becomes a quad with four vertices of its own: 13 stops give
    // 12 quads and 48 vertices. `base` is read before the vertices are added, so the triangles
    // refer to this quad.
    for (std::size_t i = 1; i < n; ++i) {
      const float x0 = left + (right - left) * float(i - 1) / float(n - 1);
      const float x1 = left + (right - left) * float(i) / float(n - 1);
      const Color32 c0 = (*stops)[i - 1], c1 = (*stops)[i];
      const auto base = static_cast<std::uint32_t>(mesh->vertices.size());
      // uv (0, 0) samples the font atlas's opaque white texel: the vertex colours show.
      mesh->vertices.push_back({{x0, cy - half}, {}, c0});
      mesh->vertices.push_back({{x1, cy - half}, {}, c1});
      mesh->vertices.push_back({{x1, cy + half}, {}, c1});
      mesh->vertices.push_back({{x0, cy + half}, {}, c0});
      mesh->add_triangle(base, base + 1, base + 2);
      mesh->add_triangle(base, base + 2, base + 3);
    }
    p.mesh(std::move(mesh));
  }
  p.circle_filled({kx, cy + 1.0f}, 6.5f, Color32::from_rgba_premultiplied(0, 0, 0, 90));
  p.circle_filled({kx, cy}, 6.0f, Color32::from_rgb(0xec, 0xec, 0xec));
  p.circle_stroke({kx, cy}, 6.0f, {1.0f, Color32::from_rgb(0x28, 0x28, 0x28)});
  if (resp.hovered() || resp.dragged()) p.circle_stroke({kx, cy}, 9.5f, {2.0f, t.accent_soft});
  return resp;
}

Response slider_row(Ui& u, std::string_view label, float& value, ValueRange range,
                    std::string_view suffix, std::optional<std::span<const Color32>> stops) {
  const Tokens t = tokens_of(u);
  bool field_changed = false;
  u.horizontal([&](Ui& row) {
    row.add(ui::Label(std::string(i18n::t(label))).text_color(t.text));
    row.with_layout(ui::Layout::right_to_left(ui::Align::Center), [&](Ui& right) {
      // The field runs before the slider on the same float, so a typed number moves the knob in
      // the same frame.
      field_changed = value_field(right, value, range, suffix, 74.0f).changed();
    });
  });
  Response resp = slider(u, value, range, stops);
  u.allocate_space({0.0f, 4.0f});
  // The row answers with the slider's response. Only the field's change is merged in, not its drag
  // or focus state.
  if (field_changed) resp.mark_changed();
  return resp;
}

// Thirteen stops, half a sector apart, close the circle: k = 12 gives h = 6, sector 0 and f = 0,
// the same red as k = 0. For k = 1, h is 0.5 and w is 0.575, which gives (255, 147, 38).
std::vector<Color32> hue_stops() {
  std::vector<Color32> stops;
  const float s = 0.85f;
  for (int k = 0; k <= 12; ++k) {
    const float h = float(k) / 12.0f * 6.0f;
    const int sector = static_cast<int>(std::floor(h)) % 6;
    const float f = h - std::floor(h);
    const float p = 1.0f - s, q = 1.0f - s * f, w = 1.0f - s * (1.0f - f);
    float r = 1, g = 1, b = 1;
    switch (sector) {
      case 0:
        r = 1;
        g = w;
        b = p;
        break;
      case 1:
        r = q;
        g = 1;
        b = p;
        break;
      case 2:
        r = p;
        g = 1;
        b = w;
        break;
      case 3:
        r = p;
        g = q;
        b = 1;
        break;
      case 4:
        r = w;
        g = p;
        b = 1;
        break;
      default:
        r = 1;
        g = p;
        b = q;
        break;
    }
    auto c8 = [](float v) {
      return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(v * 255.0f + 0.5f)));
    };
    stops.push_back(Color32::from_rgb(c8(r), c8(g), c8(b)));
  }
  return stops;
}

}  // namespace corvanthel_ui::widgets
