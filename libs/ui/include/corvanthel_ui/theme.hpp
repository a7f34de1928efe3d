// The seven colour themes, the design tokens derived from their base colours, the colours of
// layer labels, and the installation of a theme into the toolkit's style. Called on the
// interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "corvanthel_doc/masks.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui {

using corvanthel_uikit::Color32;

enum class ThemeKind : std::uint8_t {
  Ondrel,
  Midnight,
  Anthracite,
  Slate,
  Pearl,
  Aubergine,
  Ocean
};
inline constexpr std::size_t kThemeCount = 7;

// The key used in command ids, theme lists and the preference ("ondrel", "midnight", …).
[[nodiscard]] std::string_view key(ThemeKind kind);
// The variant name ("Ondrel", "Midnight", …).
[[nodiscard]] std::string_view debug_string(ThemeKind kind);
// A theme by name or alias, ignoring ASCII case, spaces, "-", "_" and parentheses; none for the
// default theme's key and anything unknown (callers then use `Ondrel`).
[[nodiscard]] std::optional<ThemeKind> theme_from_name(std::string_view name);

struct Tokens {
  Color32 panel_bg;
  Color32 backdrop;
  Color32 backdrop_raised;
  Color32 surface_alt_bg;
  Color32 surface_bg;
  Color32 surface_stroke;
  Color32 field_bg;
  Color32 border;
  Color32 control_hover;
  Color32 control_active;
  Color32 text_strong;
  Color32 text;
  Color32 text_muted;
  Color32 title_text;
  Color32 accent;
  Color32 accent_soft;
  Color32 accent_stroke;
  Color32 selection_stroke;
  Color32 hairline;
  Color32 shadow;
  Color32 primary_bg;
  Color32 primary_text;
  Color32 danger;
  Color32 warning;
  float radius_sm = 4.0f;
  float radius_md = 6.0f;
  float radius_lg = 10.0f;
  Color32 header_bg;
  Color32 divider;
  ThemeKind kind = ThemeKind::Ondrel;
  bool bevel = false;
  bool pill = true;
  // Hovered menu rows show the accent colour (every built-in theme).
  bool accent_highlight = true;

  static Tokens for_kind(ThemeKind kind);
  // The tokens the last `theme::apply` stored in the context; the `Ondrel` tokens before that.
  static Tokens get(corvanthel_uikit::Context& ctx);
  // The colour of a layer label drawn on `background`: lightened on light backgrounds.
  static std::optional<Color32> label_color(Color32 background, corvanthel_doc::LabelColor label);
  friend bool operator==(const Tokens&, const Tokens&) = default;
};

// Relative luminance of an opaque colour, 0 to 1.
[[nodiscard]] float luminance(Color32 c);

namespace theme {
// mix(a, b, t): channel by channel in 32-bit floats, halves rounded away from zero; opaque.
[[nodiscard]] Color32 mix(Color32 a, Color32 b, float t);
// Stores the theme's tokens in the context and sets the toolkit's visuals and style from them.
void apply(corvanthel_uikit::Context& ctx, ThemeKind kind);
// Installs the interface fonts and families with every font's glyphs scaled by `scale`.
void set_fonts(corvanthel_uikit::Context& ctx, float scale);
// Re-installs the fonts when `scale` differs from the stored scale (1.0 at first) by more than
// 0.001.
void set_font_scale(corvanthel_uikit::Context& ctx, float scale);
}  // namespace theme

}  // namespace corvanthel_ui
