// The Blending Options page's Advanced Blending block: the channels that take part in blending
// and the Blend If sliders of this layer and the underlying layers, whose points split with an
// Alt-drag.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/layer_style.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "dialogs/layer_style/form_fields.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::layer_style {

namespace {

namespace uik = corvanthel_uikit;
using uik::Color32;
using uik::Rect;
using uik::Vec2;

// The number is the index into the "blendIf" list that advanced_blending opens, so it must match
// the order of that list.
constexpr BlendIfChoice kGrayChoices[] = {{1, "Gray"}};
constexpr BlendIfChoice kRgbChoices[] = {{0, "Gray"}, {1, "Red"}, {2, "Green"}, {3, "Blue"}};
constexpr std::string_view kGrayBoxes[] = {"Gray"};
// A box's position is its index in the "channels" array.
constexpr std::string_view kRgbBoxes[] = {"R", "G", "B"};

using Values = std::array<std::uint32_t, 4>;
// The layout used throughout: low and high point of the black pair, then low and high point of the
// white pair, in ascending order.
constexpr Values kFullRange{0, 0, 255, 255};

// Takes an unsigned integer or a whole, non-negative float, because the dropdown in
// advanced_blending stores its choice as a double. 3.0 gives 3; 2.5, -1.0, NaN and other kinds
// give nothing. The upper bound keeps the cast in range.
std::optional<std::uint64_t> index_of(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->kind() == json::Kind::UInt) return v->as_uint();
  if (v->kind() == json::Kind::Float) {
    const double f = v->as_float();
    if (f >= 0.0 && f < 1e15 && f == std::floor(f)) return static_cast<std::uint64_t>(f);
  }
  return std::nullopt;
}

// The four values of a range, or the full range for anything else.
Values range_values(const json::Value& v) {
  if (!v.is_array()) return kFullRange;
  std::vector<std::uint32_t> kept;
  // Unusable elements are dropped before the count is checked: [0, 10, 300, 255] keeps three and
  // falls back to the full range.
  for (const json::Value& e : v.as_array())
    if (const auto n = index_of(&e); n && *n < 256) kept.push_back(static_cast<std::uint32_t>(*n));
  // Unsorted values are refused because the drag limits in blend_if_moved rely on ascending order.
  if (kept.size() != 4 || !std::ranges::is_sorted(kept)) return kFullRange;
  return {kept[0], kept[1], kept[2], kept[3]};
}

// Maps 0 to the left end and 255 to the right end; on a track 200 wide, 51 lies 40 from the left.
float x_at(std::uint32_t v, float left, float width) {
  return left + static_cast<float>(v) * width / 255.0f;
}

// A right triangle with its upright edge under the tip; base_x, left or right of the tip, decides
// which half of a handle it is.
void half_handle(const uik::Painter& p, Vec2 tip, float base_x, float bottom, Color32 fill,
                 Color32 outline) {
  std::vector<Vec2> points{tip, {tip.x, bottom}, {base_x, bottom}};
  const uik::Stroke stroke = outline.a == 0 ? uik::Stroke{} : uik::Stroke{1.0f, outline};
  p.path(std::move(points), true, fill, stroke);
}

// Equal points draw one whole triangle. Split points draw two halves facing outwards, the low one
// to the left and the high one to the right, each with its upright edge at the exact value.
void handles(const uik::Painter& p, std::uint32_t lo, std::uint32_t hi, float left, float width,
             float top, Color32 fill, Color32 outline) {
  const float bottom = top + 9.0f;
  const uik::Stroke stroke = outline.a == 0 ? uik::Stroke{} : uik::Stroke{1.0f, outline};
  if (lo == hi) {
    const float x = x_at(lo, left, width);
    p.path({{x, top}, {x + 5.0f, bottom}, {x - 5.0f, bottom}}, true, fill, stroke);
    return;
  }
  const float xl = x_at(lo, left, width);
  const float xh = x_at(hi, left, width);
  half_handle(p, {xl, top}, xl - 5.0f, bottom, fill, outline);
  half_handle(p, {xh, top}, xh + 5.0f, bottom, fill, outline);
}

Color32 tint_of(std::string_view mode, std::uint64_t channel) {
  if (mode == "rgb") {
    if (channel == 1) return Color32::from_rgb(255, 0, 0);
    if (channel == 2) return Color32::from_rgb(0, 255, 0);
    if (channel == 3) return Color32::from_rgb(0, 0, 255);
  }
  return Color32::from_rgb(255, 255, 255);
}

// One slider over `entry`[`key`]; true when it wrote new values.
void blend_if_slider(uik::Ui& ui, json::Object& entry, std::string_view key, std::string_view label,
                     Color32 tint) {
  const Tokens t = paint_util::tokens_of(ui);
  // The result of find is dereferenced, so the entry must contain the key; advanced_blending
  // checks this before each call.
  const Values shown = range_values(*entry.find(key));
  const uik::FontId font{12.0f, uik::FontFamily::proportional()};
  const auto [row, row_resp] =
      ui.allocate_exact_size({std::max(ui.available_width(), 60.0f), 18.0f}, uik::Sense::hover());
  (void)row_resp;
  const uik::Painter& p = ui.painter();
  const Rect label_rect = p.text({row.min.x + 7.0f, row.center().y}, uik::Align2::left_center(),
                                 std::string(i18n::t(label)), font, t.text_muted);
  const float space = std::max(row.max.x - 7.0f - label_rect.max.x, 0.0f);
  p.text({label_rect.max.x + space * 0.16f, row.center().y}, uik::Align2::center_center(),
         pair_text(shown[0], shown[1]), font, t.text_strong);
  p.text({label_rect.max.x + space * 0.55f, row.center().y}, uik::Align2::center_center(),
         pair_text(shown[2], shown[3]), font, t.text_strong);
  ui.add_space(2.0f);
  const auto [area, resp] =
      ui.allocate_exact_size({row.width(), 24.0f}, uik::Sense::click_and_drag());
  // The inset of 7 leaves room for handles that reach 5 past the track at 0 and 255.
  const float left = area.min.x + 7.0f;
  const float width = std::max(area.width() - 14.0f, 1.0f);
  const Rect track = Rect::from_min_size({left, area.min.y}, {width, 12.0f});
  // The key is part of the id, so the two sliders keep their drags apart.
  const uik::Id drag_id = uik::Id::from("blend-if-drag").with(key);
  uik::Context ctx = ui.ctx();
  Values now = shown;
  if (resp.drag_started()) {
    // The drag counts from where the button went down, so that the movement the toolkit takes
    // to tell a drag from a click is not lost.
    std::optional<Vec2> pos = ctx.input().pointer.press_origin;
    if (!pos) pos = resp.interact_pointer_pos();
    // Alt is read only here, so pressing or releasing it during the drag does not change whether
    // the point splits.
    if (pos)
      ctx.data().insert_temp(drag_id,
                             blend_if_start(shown, pos->x, left, width, ctx.input().modifiers.alt));
  } else if (resp.dragged()) {
    const auto drag = ctx.data().get_temp<BlendIfDrag>(drag_id);
    if (const auto pos = resp.interact_pointer_pos(); drag && pos)
      now = blend_if_moved(*drag, pos->x, width);
  }
  // Written only when a drag changed something, so a malformed range shown as the full one stays
  // as it is in the options until then.
  if (now != shown) {
    json::Array values;
    for (const std::uint32_t v : now) values.emplace_back(static_cast<std::uint64_t>(v));
    entry.insert_or_assign(key, json::Value(std::move(values)));
  }
  // The track shaded from black to the tint.
  auto mesh = std::make_shared<uik::Mesh>();
  const Color32 black = Color32::from_rgb(0, 0, 0);
  // Corners run clockwise from the top left, and the two triangles share the diagonal from 0 to 2.
  // Black on the left and the tint on the right blend across the track.
  mesh->vertices = {{track.left_top(), {}, black},
                    {{track.max.x, track.min.y}, {}, tint},
                    {track.right_bottom(), {}, tint},
                    {{track.min.x, track.max.y}, {}, black}};
  mesh->add_triangle(0, 1, 2);
  mesh->add_triangle(0, 2, 3);
  p.mesh(std::move(mesh));
  p.rect_stroke(track, uik::Rounding::same(0.0f), {1.0f, t.border});
  const float top = track.max.y + 2.0f;
  handles(p, now[0], now[1], left, width, top, Color32::from_rgb(20, 20, 20), t.text_muted);
  handles(p, now[2], now[3], left, width, top, Color32::from_rgb(235, 235, 235), t.text_muted);
  ui.add_space(4.0f);
}

}  // namespace

// Every mode other than "gray" gets the RGB choices; channel_boxes follows the same rule.
std::span<const BlendIfChoice> blend_if_choices(std::string_view mode) {
  if (mode == "gray") return kGrayChoices;
  return kRgbChoices;
}

std::span<const std::string_view> channel_boxes(std::string_view mode) {
  if (mode == "gray") return kGrayBoxes;
  return kRgbBoxes;
}

// Joined points read as one number, "30", and split ones as "30/60".
std::string pair_text(std::uint32_t lo, std::uint32_t hi) {
  return lo == hi ? std::to_string(lo) : std::to_string(lo) + "/" + std::to_string(hi);
}

// Records what a drag has hold of. The pair whose midpoint is nearer to the pointer is taken,
// black on a tie: with {0, 0, 255, 255} on a track 255 wide, a press 100 from the left is 100 from
// black and 155 from white, so black moves.
BlendIfDrag blend_if_start(const Values& v, float px, float left, float width, bool alt) {
  BlendIfDrag d;
  const auto x = [&](std::uint32_t value) { return x_at(value, left, width); };
  d.white = std::abs(px - (x(v[2]) + x(v[3])) / 2.0f) < std::abs(px - (x(v[0]) + x(v[1])) / 2.0f);
  const std::uint32_t lo = d.white ? v[2] : v[0];
  const std::uint32_t hi = d.white ? v[3] : v[1];
  if (alt) {
    d.split = true;
    // Part 0 is the low point and 1 the high one. Points that coincide give 2, undecided, and
    // blend_if_moved settles it by the direction of the drag.
    d.part = lo == hi ? 2 : std::abs(px - x(hi)) < std::abs(px - x(lo)) ? 1 : 0;
  }
  d.start = v;
  d.start_x = px;
  return d;
}

// Works from the values and position at the start of the drag, not from the last step, so rounding
// does not build up and moving back to the start restores the old values. On a track 200 wide, 40
// to the right is 255 * 40 / 200 = 51.
Values blend_if_moved(const BlendIfDrag& drag, float px, float width) {
  const double moved =
      255.0 * (static_cast<double>(px) - drag.start_x) / std::max(static_cast<double>(width), 1.0);
  const double rounded = std::round(moved);
  // The limit is well beyond the 255 span, so it serves only to keep the cast in range; a
  // non-finite movement counts as 0.
  const auto d = static_cast<std::int64_t>(
      std::clamp(std::isfinite(rounded) ? rounded : 0.0, -1024.0, 1024.0));
  Values v = drag.start;
  const std::size_t at = drag.white ? 2 : 0;
  const std::int64_t lo = v[at], hi = v[at + 1];
  // Each pair is bounded by the other: black stops at the low white point and white at the high
  // black point, which keeps the four values sorted.
  const std::int64_t low_limit = drag.white ? v[1] : 0;
  const std::int64_t high_limit = drag.white ? 255 : v[2];
  std::int64_t new_lo = lo, new_hi = hi;
  std::uint8_t part = drag.part;
  if (drag.split && part == 2) {
    // The choice is not stored, so it is made anew on each call, and dragging back past the start
    // switches to the other point.
    if (d == 0) return v;
    part = d > 0 ? 1 : 0;
  }
  if (!drag.split) {
    // Both points move by the same step, so their gap survives at the ends: black 0/20 below a
    // white point at 200, moved by 190, is held to 180 and gives 180/200. The inner max keeps the
    // upper bound from falling below the lower one, which std::clamp requires.
    const std::int64_t step =
        std::clamp(d, low_limit - lo, std::max(low_limit - lo, high_limit - hi));
    new_lo = lo + step;
    new_hi = hi + step;
  } else if (part == 0) {
    // Split points may meet but not cross; once equal they are drawn as one handle again.
    new_lo = std::clamp(lo + d, low_limit, std::max(low_limit, hi));
  } else {
    new_hi = std::clamp(hi + d, lo, std::max(lo, high_limit));
  }
  v[at] = static_cast<std::uint32_t>(new_lo);
  v[at + 1] = static_cast<std::uint32_t>(new_hi);
  return v;
}

// Edits `options` in place, while `form` supplies the mode and keeps the chosen Blend If channel.
// Without a mode nothing is drawn.
void advanced_blending(uik::Ui& ui, json::Object& form, json::Object& options) {
  const form_fields::StyleForm read = widgets::read_form(form, form_fields::kStyleFields);
  if (!read.mode) return;
  const std::string mode = *read.mode;
  const Tokens t = paint_util::tokens_of(ui);
  ui.horizontal([&](uik::Ui& row) {
    row.add(uik::Label(std::string(i18n::t("Channels:"))).text_color(t.text_muted));
    const auto boxes = channel_boxes(mode);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      json::Value* channels = options.find("channels");
      json::Value* item = channels && channels->is_array() && i < channels->as_array().size()
                              ? &channels->as_array()[i]
                              : nullptr;
      // A missing or non-boolean item shows as ticked, and only an existing item is written back.
      bool on = item == nullptr || !item->is_bool() || item->as_bool();
      row.push_id(i, [&](uik::Ui& cell) {
        if (widgets::checkbox(cell, on, boxes[i]).changed() && item != nullptr) *item = on;
      });
    }
  });
  ui.add_space(6.0f);
  widgets::hairline(ui);
  ui.add_space(8.0f);
  // Read before the dropdown is drawn, so a new choice reaches the sliders on the next pass.
  const std::uint64_t channel = index_of(read.blend_if_channel).value_or(0);
  ui.horizontal([&](uik::Ui& row) {
    row.add(uik::Label(std::string(i18n::t("Blend If:"))).text_color(t.text_muted));
    std::vector<std::pair<std::uint64_t, std::string_view>> choices;
    for (const BlendIfChoice& c : blend_if_choices(mode)) choices.emplace_back(c.value, c.label);
    std::uint64_t value = channel;
    if (widgets::dropdown(row, "fx-blendIf-channel", value, choices, 150.0f))
      form.insert_or_assign("__blendIfChannel", json::Value(static_cast<double>(value)));
  });
  ui.add_space(4.0f);
  json::Value* list = options.find("blendIf");
  // A channel past the end of the list draws no sliders.
  if (list != nullptr && list->is_array() && channel < list->as_array().size()) {
    json::Value& entry = list->as_array()[channel];
    if (entry.is_object()) {
      const Color32 tint = tint_of(mode, channel);
      if (entry.as_object().contains("thisLayer"))
        blend_if_slider(ui, entry.as_object(), "thisLayer", "This Layer:", tint);
      if (entry.as_object().contains("underlying"))
        blend_if_slider(ui, entry.as_object(), "underlying", "Underlying Layer:", tint);
    }
  }
  ui.add(uik::Label(std::string(i18n::t("Alt-drag a point to split it.")))
             .text_color(t.text_muted.gamma_multiply(0.75f))
             .text_style(uik::TextStyle::Small));
}

}  // namespace corvanthel_ui::layer_style
