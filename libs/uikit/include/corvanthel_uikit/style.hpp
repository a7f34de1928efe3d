// The look of widgets: text styles, spacing, per-state widget visuals (inactive, hovered,
// active, open, non-interactive) and the shadows of windows and pop-ups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "corvanthel_uikit/fonts.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {

enum class TextStyle : std::uint8_t { Small, Body, Button, Heading, Monospace };
inline constexpr std::size_t kTextStyleCount = 5;

// The font of every text style. Held in place, not in a tree: the scopes that change a style
// copy it whole, several times a frame.
struct TextStyleFonts {
  std::array<FontId, kTextStyleCount> fonts;
  [[nodiscard]] FontId& operator[](TextStyle s) { return fonts[std::size_t(s)]; }
  [[nodiscard]] const FontId& operator[](TextStyle s) const { return fonts[std::size_t(s)]; }
  friend bool operator==(const TextStyleFonts&, const TextStyleFonts&) = default;
};

// How a widget looks in one state.
struct WidgetVisuals {
  Color32 bg_fill;       // background of frames that always show one (check boxes, fields)
  Color32 weak_bg_fill;  // background of buttons
  Stroke bg_stroke;      // outline of the background
  Rounding rounding;
  Stroke fg_stroke;        // text and marks
  float expansion = 0.0f;  // how far the background grows beyond the widget's rectangle
  friend bool operator==(const WidgetVisuals&, const WidgetVisuals&) = default;
};

struct WidgetStates {
  WidgetVisuals noninteractive;
  WidgetVisuals inactive;
  WidgetVisuals hovered;
  WidgetVisuals active;
  WidgetVisuals open;
  friend bool operator==(const WidgetStates&, const WidgetStates&) = default;
};

struct Selection {
  Color32 bg_fill;
  Stroke stroke;
  friend bool operator==(const Selection&, const Selection&) = default;
};

struct Visuals {
  bool dark_mode = true;
  std::optional<Color32> override_text_color;
  WidgetStates widgets;
  Selection selection;
  Color32 hyperlink_color;
  Color32 faint_bg_color;
  Color32 extreme_bg_color;  // text fields, scroll bar tracks
  Color32 code_bg_color;
  Color32 warn_fg_color;
  Color32 error_fg_color;
  Rounding window_rounding;
  Shadow window_shadow;
  Color32 window_fill;
  Stroke window_stroke;
  Rounding menu_rounding;
  Color32 panel_fill;
  Shadow popup_shadow;
  float text_cursor_width = 2.0f;
  bool striped = false;

  [[nodiscard]] Color32 text_color() const;
  [[nodiscard]] Color32 weak_text_color() const;
  static Visuals dark();
  static Visuals light();
  friend bool operator==(const Visuals&, const Visuals&) = default;
};

struct ScrollStyle {
  float bar_width = 8.0f;
  float handle_min_length = 12.0f;
  float bar_inner_margin = 4.0f;
  float bar_outer_margin = 0.0f;
  friend bool operator==(const ScrollStyle&, const ScrollStyle&) = default;
};

struct Spacing {
  Vec2 item_spacing{8.0f, 3.0f};
  Margin window_margin = Margin::same(6.0f);
  Margin menu_margin = Margin::same(6.0f);
  Vec2 button_padding{4.0f, 1.0f};
  float indent = 18.0f;
  // Minimum size of interactive widgets (width of small fields, height of a row).
  Vec2 interact_size{40.0f, 18.0f};
  float slider_width = 100.0f;
  float combo_width = 100.0f;
  float combo_height = 200.0f;
  float text_edit_width = 280.0f;
  float icon_width = 14.0f;
  float icon_width_inner = 8.0f;
  float icon_spacing = 4.0f;
  float tooltip_width = 600.0f;
  float menu_width = 150.0f;
  ScrollStyle scroll;
  friend bool operator==(const Spacing&, const Spacing&) = default;
};

struct Interaction {
  float resize_grab_radius_side = 5.0f;
  float resize_grab_radius_corner = 10.0f;
  // Seconds the pointer rests on a widget before its tooltip shows.
  double tooltip_delay = 0.5;
  friend bool operator==(const Interaction&, const Interaction&) = default;
};

struct Style {
  TextStyleFonts text_styles;
  std::optional<TextStyle> override_text_style;
  Spacing spacing;
  Interaction interaction;
  Visuals visuals = Visuals::dark();

  Style();
  // The font of a text style (of the override style when one is set), without copying it.
  [[nodiscard]] const FontId& font(TextStyle style) const;
  friend bool operator==(const Style&, const Style&) = default;
};

}  // namespace corvanthel_uikit
