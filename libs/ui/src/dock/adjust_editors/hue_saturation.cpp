// The Hue/Saturation editor: master or colour-range hue, saturation and lightness, Colorize, and
// a hue bar of the hues before and after the adjustment with the chosen range's bands and its
// four draggable markers.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "corvanthel_compose/adjust.hpp"
#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "dock/adjust_editors/declared.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::adjust_editors {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace pd = corvanthel_engine::params;

// Runs parallel to kRangeKeys: one index serves both. 0 is the master, and 1 to 6 are ranges
// centred on 60 * (index - 1) degrees, so Greens, 3, sits at 120.
constexpr std::string_view kRangeLabels[] = {"Master", "Reds",  "Yellows", "Greens",
                                             "Cyans",  "Blues", "Magentas"};
// The master's key is empty because its shifts lie directly in the parameters, while each range
// has an object of its own under its key.
constexpr std::string_view kRangeKeys[] = {"",      "reds",  "yellows", "greens",
                                           "cyans", "blues", "magentas"};

// Wraps an angle into one turn from 0. fmod keeps the sign of its input, hence the correction: -30
// gives 330, 725 gives 5 and 360 gives 0.
double turn(double t) {
  const double m = std::fmod(t, 360.0);
  return m < 0.0 ? m + 360.0 : m;
}

// The number under a key of the parameters or of a range's object (whose shifts share the keys
// and declarations of the master's), as it stands; `fallback` without one.
double number_or(const json::Object& o, std::string_view key, double fallback) {
  return pd::given_number(json::Value(o), declared("hueSaturation", key)).value_or(fallback);
}

// A slider row with the hue stops under a key; whether it changed and its flags.
Edit hue_row(uik::Ui& ui, json::Object& params, float lo, float hi) {
  // A stored hue outside the row's limits is shown at the nearer limit, 200 as 180 in a row of
  // -180 to 180. Taking the comparison value after this clamp keeps the clamp itself from counting
  // as an edit.
  float v = std::clamp(float(number_or(params, "hue", 0.0)), lo, hi);
  const float before = v;
  // The slider gets a span over this vector, so it must stay alive through the call.
  const std::vector<uik::Color32> stops = widgets::hue_stops();
  const uik::Response r = ui.push_id("hue", [&](uik::Ui& inner) {
                              return widgets::slider_row(inner, "Hue", v, {lo, hi}, "\u00b0",
                                                         std::span<const uik::Color32>(stops));
                            }).inner;
  const bool changed = r.changed() && v != before;
  if (changed) params.insert_or_assign("hue", std::round(double(v)));
  return flags_of(changed, r.dragged(), r.drag_stopped());
}

// The index must be 1 to 6; 0 would wrap around in the subtraction. The defaults lie 45 and 15
// degrees to either side of the centre, and numbers in the list replace them place by place. For
// Yellows the defaults are 15, 45, 75, 105, and a list of 10, 20 gives 10, 20, 75, 105. The result
// is not yet in order; normalized_range does that.
std::array<double, 4> range_angles(const json::Object& range, std::size_t index) {
  const double base = 60.0 * double(index - 1);
  std::array<double, 4> out{base - 45.0, base - 15.0, base + 15.0, base + 45.0};
  const json::Value given(range);
  if (const json::Value* v = pd::value_of(given, corvanthel_engine::adjust_params::kRangeLimits);
      v != nullptr && v->is_array()) {
    const json::Array& list = v->as_array();
    for (std::size_t i = 0; i < 4 && i < list.size(); ++i)
      if (list[i].is_number())
        out[i] = list[i].kind() == json::Kind::Float ? list[i].as_float()
                 : list[i].kind() == json::Kind::Int ? double(list[i].as_int())
                                                     : double(list[i].as_uint());
  }
  return out;
}

}  // namespace

// Makes the four angles ascend without a wrap, spanning at most 359 degrees, with the middle of
// the inner two from -30 up to 330. So 315, 345, 15, 45 first becomes 315, 345, 375, 405 and then,
// moved back a turn, -45, -15, 15, 45. One non-finite angle replaces the whole set by the band
// around 0.
std::array<double, 4> normalized_range(std::array<double, 4> a) {
  if (!std::ranges::all_of(a, [](double t) { return std::isfinite(t); })) return {-45, -15, 15, 45};
  // Each angle is taken as a step forward from the one before it, already corrected, so the order
  // of the loop matters.
  for (std::size_t i = 1; i < 4; ++i)
    a[i] = std::min(a[i - 1] + turn(a[i] - a[i - 1]), a[0] + 359.0);
  const double mid = (a[1] + a[2]) / 2.0;
  // The shift is a whole number of turns: a middle of 360 gives -360, and one of 300 gives 0.
  // Starting the window at -30 keeps a band around 0 degrees in one piece on either side of zero.
  const double shift = turn(mid + 30.0) - 30.0 - mid;
  for (double& t : a) t += shift;
  return a;
}

// Edits the parameters in place, while the chosen range and the held marker live in the context's
// temporary data under ids derived from id. The sliders and the checkbox run before the bar, so
// the bar already shows what they changed in this call.
Edit hue_saturation(uik::Ui& ui, json::Object& params, uik::Id id) {
  const Tokens t = paint_util::tokens_of(ui);
  uik::Context ctx = ui.ctx();
  bool colorize = pd::read_flag(json::Value(params), declared("hueSaturation", "colorize"));
  const uik::Id range_id = id.with("hue-range");
  std::size_t index = ctx.data().get_temp<std::size_t>(range_id).value_or(0);
  // Colorize has settings for the master only, so it forces the first entry. The check against 6
  // keeps the index within both tables.
  if (index > 6 || colorize) index = 0;
  ui.horizontal([&](uik::Ui& row) {
    row.add_enabled_ui(!colorize, [&](uik::Ui& inner) {
      std::vector<widgets::DropdownEntry> entries;
      for (std::size_t i = 0; i < 7; ++i) entries.push_back({kRangeLabels[i], {}, i == index});
      if (const auto picked = widgets::dropdown_entries(
              inner, fmt::format("hue-range-{}", id.value()), entries, 120.0f))
        index = *picked;
    });
  });
  // The forced master is stored as well, so a range chosen earlier does not come back when
  // Colorize is switched off.
  ctx.data().insert_temp(range_id, index);
  Edit out;
  if (index == 0) {
    // With Colorize the hue is a position on the circle, 0 to 360. Otherwise it is a shift of up
    // to half a turn either way.
    out |= hue_row(ui, params, colorize ? 0.0f : -180.0f, colorize ? 360.0f : 180.0f);
    const SliderSpec sat[] = {
        {"saturation", "Saturation", colorize ? 0.0f : -100.0f, 100.0f, "%"},
        {"lightness", "Lightness", -100.0f, 100.0f, "%"}};
    out |= sliders(ui, params, "hueSaturation", sat);
  } else {
    const std::string key(kRangeKeys[index]);
    // A range the parameters lack reads as an empty one; it is written only once edited.
    const json::Value given(params);
    const json::Value* v = pd::record_of(given, declared("hueSaturation", key));
    // The rows edit this copy, so a range's object goes back as a whole, with its other entries
    // such as the band's angles intact.
    json::Object copy = v != nullptr ? v->as_object() : json::Object{};
    Edit rows = hue_row(ui, copy, -180.0f, 180.0f);
    static constexpr SliderSpec kRows[] = {{"saturation", "Saturation", -100.0f, 100.0f, "%"},
                                           {"lightness", "Lightness", -100.0f, 100.0f, "%"}};
    // A range's shifts share the keys and declarations of the master's.
    rows |= sliders(ui, copy, "hueSaturation", kRows);
    if (rows.changed) params.insert_or_assign(key, std::move(copy));
    out |= rows;
  }
  const bool before = colorize;
  (void)widgets::checkbox(ui, colorize, "Colorize");
  // Switching converts the hue between the two slider ranges: -90 becomes 270 when Colorize goes
  // on, and 270 becomes -90 when it goes off. Without this the slider would clamp it to another
  // hue.
  if (colorize != before) {
    params.insert_or_assign("colorize", colorize);
    double hue = number_or(params, "hue", 0.0);
    if (colorize) {
      hue = turn(hue);
      // A saturation that is missing or below 25 becomes 25, and 40 stays 40. At 0 or less, which
      // the other mode permits, the colorized result would show no hue. Switching off leaves the
      // saturation alone.
      params.insert_or_assign("saturation", std::max(number_or(params, "saturation", 25.0), 25.0));
    } else if (hue > 180.0) {
      hue -= 360.0;
    }
    params.insert_or_assign("hue", hue);
    out |= Edit{true, true};
  }

  // The hue bar: the hues as they are above the hues as the adjustment leaves them.
  ui.add_space(6.0f);
  const float width = std::min(ui.available_width(), 300.0f);
  const auto [area, placeholder] = ui.allocate_exact_size({width, 40.0f}, uik::Sense::hover());
  (void)placeholder;
  const uik::Response r = ui.interact(area, id.with("hue-bar"), uik::Sense::click_and_drag());
  // The markers are 5 wide and overhang the bar's ends by up to 2.5, which the margin of 4 leaves
  // room for.
  const uik::Painter painter = ui.painter_at(area.expand(4.0f));
  const float x0 = area.min.x, w = area.width(), mid = area.center().y;
  // 37 samples, 10 degrees apart. The modulo makes the last one 0 degrees again, so the bar ends
  // in the red it starts with.
  std::array<uik::Color32, 37> before_hues{};
  for (std::size_t k = 0; k < 37; ++k) {
    float rr = 0, gg = 0, bb = 0;
    uik::hsv_to_rgb(float(k % 36) * 10.0f / 360.0f, 1.0f, 1.0f, rr, gg, bb);
    before_hues[k] = color32_of({rr, gg, bb});
  }
  // Starts as a copy, so without an adjustment from the parameters both bars look the same.
  std::array<uik::Color32, 37> after_hues = before_hues;
  if (const auto adjustment =
          corvanthel_engine::adjust_params::adjustment_of("hueSaturation", json::Value(params))) {
    // The same 37 hues go as a row of pixels through the compositor's own adjustment, so the lower
    // bar follows its arithmetic instead of repeating it here.
    corvanthel_compose::Buffer row = corvanthel_compose::Buffer::transparent({0, 0, 37, 1});
    for (std::size_t k = 0; k < 37; ++k) {
      // h counts sixths of the circle, f is the way through the current one, p rises and q falls.
      // For k = 9, h is 1.5, the sector 1 and the colour {0.5, 1, 0}, the hue at 90 degrees. At k
      // = 36 the modulo leads back to sector 0.
      const float h = float(k) / 36.0f * 6.0f;
      const int sector = int(std::floor(h)) % 6;
      const float f = h - std::floor(h);
      const float q = 1.0f - f, p = f;
      const std::array<std::array<float, 3>, 6> rgb{
          {{1, p, 0}, {q, 1, 0}, {0, 1, p}, {0, q, 1}, {p, 0, 1}, {1, 0, q}}};
      const auto& c = rgb[std::size_t(sector)];
      row.pixels[k] = {c[0], c[1], c[2], 1.0f};
    }
    corvanthel_compose::adjust::apply_depth(*adjustment, row, std::nullopt, std::nullopt);
    for (std::size_t k = 0; k < 37; ++k)
      after_hues[k] = color32_of({row.pixels[k][0], row.pixels[k][1], row.pixels[k][2]});
  }
  // The bars take the top and bottom 10 of the 40 units of height. The 20 between them are left
  // for the bands and markers.
  for (std::size_t k = 1; k <= 36; ++k) {
    const float a = x0 + w * float(k - 1) / 36.0f, b = x0 + w * float(k) / 36.0f;
    gradient_bar(painter, uik::Rect::from_min_max({a, area.min.y}, {b, area.min.y + 10.0f}),
                 before_hues[k - 1], before_hues[k], false);
    gradient_bar(painter, uik::Rect::from_min_max({a, area.max.y - 10.0f}, {b, area.max.y}),
                 after_hues[k - 1], after_hues[k], false);
  }
  if (index != 0) {
    const std::string key(kRangeKeys[index]);
    // Static, so that range has an object to refer to when the parameters hold none.
    static const json::Object kNoRange;
    const json::Value given(params);
    const json::Value* found = pd::record_of(given, declared("hueSaturation", key));
    const json::Object& range = found != nullptr ? found->as_object() : kNoRange;
    // The limits of the drag below rely on the angles ascending within 359 degrees of the first.
    std::array<double, 4> angles = normalized_range(range_angles(range, index));
    // Angles may be negative or above 360 here, so they are wrapped for drawing: on a bar 300
    // wide, -45 lands at 262.5.
    const auto x_of = [&](double a) { return x0 + float(turn(a) / 360.0) * w; };
    // The dragged marker follows the pointer from its press on.
    const uik::Id drag_id = id.with("hue-marker");
    std::optional<std::size_t> dragged =
        ctx.data().get_temp<std::optional<std::size_t>>(drag_id).value_or(std::nullopt);
    const auto pos = r.interact_pointer_pos();
    const bool held = r.is_pointer_button_down_on();
    // A marker is chosen only in the call where the button goes down: the nearest one, the earlier
    // on a tie, and only within 10 units. A press farther away holds nothing, and moving on to a
    // marker later does not pick it up.
    if (held && ctx.input().pointer.primary_pressed() && pos) {
      std::size_t best = 0;
      for (std::size_t i = 1; i < 4; ++i)
        if (std::abs(x_of(angles[i]) - pos->x) < std::abs(x_of(angles[best]) - pos->x)) best = i;
      dragged = std::abs(x_of(angles[best]) - pos->x) < 10.0f ? std::optional(best) : std::nullopt;
    }
    if (held && dragged && pos) {
      // A pointer beyond the bar counts as its nearer end.
      const double h = std::clamp(double(pos->x - x0) / double(w) * 360.0, 0.0, 360.0);
      std::array<double, 4> moved = angles;
      const std::size_t i = *dragged;
      if (i == 0) {
        // The other markers are measured forward from the first, so the first itself moves by the
        // shorter signed way. From -45 with the pointer at 300 the step is -15, giving -60, which
        // is the same hue as 300 without a jump of a turn.
        const double wrapped = turn(h - angles[0] + 180.0) - 180.0;
        moved[0] = std::clamp(angles[0] + wrapped, angles[1] - 180.0, angles[1]);
      } else {
        const double hi = i == 3 ? angles[0] + 359.0 : angles[i + 1];
        // The pointer's angle is expressed as a step forward from the first marker: with that at
        // -45, a pointer at 350 gives 35 degrees on, so -10. The clamp keeps a marker between its
        // neighbours, and the last one short of a full circle.
        moved[i] = std::clamp(angles[0] + turn(h - angles[0]), angles[i - 1], hi);
      }
      // Nothing is written until a marker really moves, so the default angles are not stored by a
      // mere press.
      if (moved != angles) {
        json::Object copy = range;
        json::Array list;
        for (double a : moved) list.emplace_back(std::round(a));
        // The range's other entries were copied along, so its shifts survive the write.
        copy.insert_or_assign("range", std::move(list));
        params.insert_or_assign(key, std::move(copy));
        angles = moved;
        out.changed = true;
      }
    } else if (!held && dragged) {
      // The drag only reports changes, and the release commits them, which makes the whole drag
      // one step.
      dragged.reset();
      out.commit = true;
    }
    ctx.data().insert_temp(drag_id, dragged);
    const auto band = [&](double from, double to, float half, uik::Color32 color) {
      const float a = x_of(from), b = x_of(to);
      // A band across 0 degrees wraps, so its start lies right of its end and it is drawn in two
      // pieces. From -45 to 45 on a width of 300 these are 262.5 to 300 and 0 to 37.5.
      if (a <= b) {
        painter.rect_filled(uik::Rect::from_min_max({a, mid - half}, {b, mid + half}),
                            uik::Rounding{}, color);
      } else {
        painter.rect_filled(uik::Rect::from_min_max({a, mid - half}, {x0 + w, mid + half}),
                            uik::Rounding{}, color);
        painter.rect_filled(uik::Rect::from_min_max({x0, mid - half}, {b, mid + half}),
                            uik::Rounding{}, color);
      }
    };
    // The fainter outer band goes first, because the inner one is painted over its middle.
    band(angles[0], angles[3], 3.0f, t.text_muted.gamma_multiply(0.6f));
    band(angles[1], angles[2], 3.0f, t.text_muted);
    for (std::size_t i = 0; i < 4; ++i) {
      const uik::Rect m = uik::Rect::from_center_size({x_of(angles[i]), mid}, {5.0f, 12.0f});
      // The outer pair gets the field's background and the inner pair the text colour, which tells
      // apart markers that lie close together.
      painter.rect_filled(m, uik::Rounding::same(1.0f), i == 0 || i == 3 ? t.field_bg : t.text);
      painter.rect_stroke(m.shrink(0.5f), uik::Rounding::same(1.0f),
                          uik::Stroke{1.0f, t.text_muted});
    }
    ui.add(
        uik::Label(fmt::format("{:.0f}\u00b0 / {:.0f}\u00b0  \u00b7  {:.0f}\u00b0 \\ {:.0f}\u00b0",
                               turn(angles[0]), turn(angles[1]), turn(angles[2]), turn(angles[3])))
            .text_color(t.text_muted)
            .text_style(uik::TextStyle::Small));
  }
  return out;
}

}  // namespace corvanthel_ui::adjust_editors
