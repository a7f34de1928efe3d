// The stock dark and light looks.
#include "corvanthel_uikit/style.hpp"

namespace corvanthel_uikit {

// Fills in the default fonts and builds the dark and light palettes as plain values. A requested
// text style or text colour passes through an optional override first, and the override wins for
// every request. The light palette starts as a copy of the dark one and then replaces fields, so
// whatever it does not assign again follows any change made to the dark one.
Style::Style() {
  text_styles[TextStyle::Small] = FontId{10.0f, FontFamily::proportional()};
  text_styles[TextStyle::Body] = FontId{14.0f, FontFamily::proportional()};
  text_styles[TextStyle::Button] = FontId{14.0f, FontFamily::proportional()};
  text_styles[TextStyle::Heading] = FontId{18.0f, FontFamily::proportional()};
  text_styles[TextStyle::Monospace] = FontId{12.0f, FontFamily::monospace()};
}

const FontId& Style::font(TextStyle style) const {
  return text_styles[override_text_style ? *override_text_style : style];
}

Color32 Visuals::text_color() const {
  return override_text_color ? *override_text_color : widgets.noninteractive.fg_stroke.color;
}

// Derived from `text_color`, so an override colour is weakened as well.
Color32 Visuals::weak_text_color() const { return text_color().gamma_multiply(0.6f); }

namespace {
// Gives every widget state the same corner rounding of 2, so the states differ in colours, strokes
// and expansion alone.
WidgetVisuals visuals(Color32 bg, Color32 weak_bg, Stroke bg_stroke, Stroke fg, float expansion) {
  return {bg, weak_bg, bg_stroke, Rounding::same(2.0f), fg, expansion};
}
}  // namespace

Visuals Visuals::dark() {
  Visuals v;
  v.dark_mode = true;
  v.widgets.noninteractive =
      visuals(Color32::from_gray(27), Color32::from_gray(27), {1.0f, Color32::from_gray(60)},
              {1.0f, Color32::from_gray(140)}, 0.0f);
  v.widgets.inactive = visuals(Color32::from_gray(60), Color32::from_gray(60), {},
                               {1.0f, Color32::from_gray(180)}, 0.0f);
  // Hovered and active widgets have an expansion of 1, the other states 0.
  v.widgets.hovered =
      visuals(Color32::from_gray(70), Color32::from_gray(70), {1.0f, Color32::from_gray(150)},
              {1.5f, Color32::from_gray(240)}, 1.0f);
  v.widgets.active = visuals(Color32::from_gray(55), Color32::from_gray(55),
                             {1.0f, Color32::white()}, {2.0f, Color32::white()}, 1.0f);
  v.widgets.open = visuals(Color32::from_gray(45), Color32::from_gray(45),
                           {1.0f, Color32::from_gray(60)}, {1.0f, Color32::from_gray(210)}, 0.0f);
  v.selection = {Color32::from_rgb(0, 92, 128), {1.0f, Color32::from_rgb(192, 222, 255)}};
  v.hyperlink_color = Color32::from_rgb(90, 170, 255);
  v.faint_bg_color = Color32::from_gray(5);
  v.extreme_bg_color = Color32::from_gray(10);
  v.code_bg_color = Color32::from_gray(64);
  v.warn_fg_color = Color32::from_rgb(255, 143, 0);
  v.error_fg_color = Color32::from_rgb(255, 0, 0);
  v.window_rounding = Rounding::same(6.0f);
  // Black has zero colour channels at any premultiplied alpha, so 96 alone sets the strength,
  // about 38% of 255.
  v.window_shadow = {{10.0f, 20.0f}, 15.0f, 0.0f, Color32::from_rgba_premultiplied(0, 0, 0, 96)};
  // The same gray as `panel_fill` and the noninteractive background; change the three together or
  // they stand apart.
  v.window_fill = Color32::from_gray(27);
  v.window_stroke = {1.0f, Color32::from_gray(60)};
  v.menu_rounding = Rounding::same(6.0f);
  v.panel_fill = Color32::from_gray(27);
  v.popup_shadow = {{6.0f, 10.0f}, 8.0f, 0.0f, Color32::from_rgba_premultiplied(0, 0, 0, 96)};
  return v;
}

Visuals Visuals::light() {
  // Warning and error colours, window and menu rounding, and the shadows' geometry are not
  // assigned below and stay as in the dark palette.
  Visuals v = dark();
  v.dark_mode = false;
  v.widgets.noninteractive =
      visuals(Color32::from_gray(248), Color32::from_gray(248), {1.0f, Color32::from_gray(190)},
              {1.0f, Color32::from_gray(80)}, 0.0f);
  v.widgets.inactive = visuals(Color32::from_gray(230), Color32::from_gray(230), {},
                               {1.0f, Color32::from_gray(60)}, 0.0f);
  v.widgets.hovered = visuals(Color32::from_gray(220), Color32::from_gray(220),
                              {1.0f, Color32::from_gray(105)}, {1.5f, Color32::black()}, 1.0f);
  v.widgets.active = visuals(Color32::from_gray(165), Color32::from_gray(165),
                             {1.0f, Color32::black()}, {2.0f, Color32::black()}, 1.0f);
  v.widgets.open = visuals(Color32::from_gray(220), Color32::from_gray(220),
                           {1.0f, Color32::from_gray(160)}, {1.0f, Color32::black()}, 0.0f);
  v.selection = {Color32::from_rgb(144, 209, 255), {1.0f, Color32::from_rgb(0, 83, 125)}};
  v.hyperlink_color = Color32::from_rgb(0, 155, 255);
  v.faint_bg_color = Color32::from_gray(245);
  v.extreme_bg_color = Color32::from_gray(255);
  v.code_bg_color = Color32::from_gray(230);
  // Replaces the colour alone, at about 10% alpha; the shadow's other values come from the copy.
  v.window_shadow.color = Color32::from_rgba_premultiplied(0, 0, 0, 25);
  v.popup_shadow.color = Color32::from_rgba_premultiplied(0, 0, 0, 25);
  v.window_fill = Color32::from_gray(248);
  v.window_stroke = {1.0f, Color32::from_gray(190)};
  v.panel_fill = Color32::from_gray(248);
  return v;
}

}  // namespace corvanthel_uikit
