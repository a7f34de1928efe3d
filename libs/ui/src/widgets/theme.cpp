/*
 * Turns a theme of eight base colours into the full set of colour tokens and styles the toolkit
 * with them. Applying a theme derives the tokens, stores them in the context's temporary memory
 * and then builds visuals, fonts and spacing from them; widgets later read the same tokens back
 * from the context. Names and label colours are resolved here too, using the shared luminance and
 * mixing helpers.
 */
#include "corvanthel_ui/theme.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/style.hpp"

namespace corvanthel_ui {

namespace ui = corvanthel_uikit;

namespace {

// Takes 0xRRGGBB: 0x0a84ff becomes (10, 132, 255). The casts keep the low byte of each shift, so
// bits above the 24th are dropped.
constexpr Color32 hex(std::uint32_t v) {
  return Color32::from_rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                           static_cast<std::uint8_t>(v));
}

struct ThemeRow {
  std::string_view key, name;
  // In order: panel, surface, backdrop, field, hovered control, surface stroke, strong text,
  // accent. `Tokens::for_kind` reads them by position.
  std::array<std::uint32_t, 8> base;
};

// Indexed by the numeric value of `ThemeKind`, so the rows must stand in the order of that
// enumeration.
constexpr std::array<ThemeRow, kThemeCount> kThemes = {{
    {"ondrel",
     "Ondrel",
     {0x2d2d2d, 0x323232, 0x1e1e1e, 0x3c3c3c, 0x4d4d4d, 0x1f1f1f, 0xe8e8e8, 0x0a84ff}},
    {"midnight",
     "Midnight",
     {0x1e2127, 0x191c22, 0x14171d, 0x252930, 0x343a47, 0x222630, 0xd4dae5, 0x3794ff}},
    {"anthracite",
     "Anthracite",
     {0x383838, 0x2e2e2e, 0x202020, 0x262626, 0x525252, 0x242424, 0xdcdcdc, 0x4a90e2}},
    {"slate",
     "Slate",
     {0x363d4d, 0x2b3242, 0x1e2534, 0x232a38, 0x4b5568, 0x222939, 0xe4e9f2, 0x5b8def}},
    {"pearl",
     "Pearl",
     {0xf2f2f7, 0xe9e9ee, 0xcbcbd2, 0xffffff, 0xececf1, 0xd2d2d8, 0x1c1c1e, 0x007aff}},
    {"aubergine",
     "Aubergine",
     {0x40334a, 0x322539, 0x261c30, 0x2f2338, 0x5e4a6b, 0x241a2c, 0xede6f3, 0xb065e6}},
    {"ocean",
     "Ocean",
     {0x16253f, 0x101e34, 0x0c1525, 0x16253f, 0x2c476f, 0x0f1b2e, 0xd5e3f5, 0x0ea5e9}},
}};

// The clamp comes before the cast because converting a float outside the byte's range is
// undefined: 300 gives 255 and -3 gives 0.
std::uint8_t round_channel(float v) {
  // std::round rounds halves away from zero.
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

}  // namespace

std::string_view key(ThemeKind kind) { return kThemes[static_cast<std::size_t>(kind)].key; }
std::string_view debug_string(ThemeKind kind) {
  return kThemes[static_cast<std::size_t>(kind)].name;
}

// Drops spaces, hyphens, underscores and parentheses and lowers ASCII letters, then compares
// exactly: "Mid-Night" finds Midnight, while "dark gray" becomes "darkgray" and finds nothing.
// Several names may lead to one theme.
std::optional<ThemeKind> theme_from_name(std::string_view name) {
  std::string norm;
  for (char c : name) {
    if (c == ' ' || c == '-' || c == '_' || c == '(' || c == ')') continue;
    norm += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  static constexpr std::array<std::pair<std::string_view, ThemeKind>, 12> kNames = {{
      {"midnight", ThemeKind::Midnight},
      {"dark", ThemeKind::Midnight},
      {"anthracite", ThemeKind::Anthracite},
      {"gray", ThemeKind::Anthracite},
      {"grey", ThemeKind::Anthracite},
      {"slate", ThemeKind::Slate},
      {"pearl", ThemeKind::Pearl},
      {"light", ThemeKind::Pearl},
      {"aubergine", ThemeKind::Aubergine},
      {"purple", ThemeKind::Aubergine},
      {"ocean", ThemeKind::Ocean},
      {"blue", ThemeKind::Ocean},
  }};
  for (const auto& [n, kind] : kNames)
    if (n == norm) return kind;
  return std::nullopt;
}

// From 0 for black to 1 for white, since the weights add up to 1. It works on the stored bytes and
// ignores alpha.
float luminance(Color32 c) { return (0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b) / 255.0f; }

namespace theme {

// Gives `a` at t = 0 and `b` at t = 1, fully opaque. Floats are needed because y - x may be
// negative; a `t` outside 0 to 1 extrapolates and is clamped per channel.
Color32 mix(Color32 a, Color32 b, float t) {
  auto m = [t](std::uint8_t x, std::uint8_t y) {
    return round_channel(float(x) + (float(y) - float(x)) * t);
  };
  return Color32::from_rgb(m(a.r, b.r), m(a.g, b.g), m(a.b, b.b));
}

}  // namespace theme

Tokens Tokens::for_kind(ThemeKind kind) {
  using theme::mix;
  std::array<Color32, 8> b;
  const auto& row = kThemes[static_cast<std::size_t>(kind)];
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = hex(row.base[i]);
  // Dark text on a bright accent, white on the others. The accents in the table reach about 0.54
  // at most, so all of them get white.
  const Color32 on_accent = luminance(b[7]) > 0.62f ? hex(0x101216) : hex(0xffffff);
  // Fields not set below, such as the corner radii, keep the defaults of `Tokens` and are the same
  // in every theme.
  Tokens t;
  t.panel_bg = b[0];
  t.backdrop = b[2];
  t.backdrop_raised = mix(b[2], b[6], 0.06f);
  t.surface_alt_bg = b[1];
  t.surface_bg = b[1];
  t.surface_stroke = b[5];
  t.field_bg = b[3];
  // Mixing towards the text colour makes an edge stand out in dark and light themes alike: for
  // Ondrel 60 moves towards 232 and gives 101, for Pearl 255 moves towards 28 and gives 201.
  t.border = mix(b[3], b[6], 0.24f);
  t.control_hover = b[4];
  t.control_active = mix(b[4], b[6], 0.10f);
  t.text_strong = b[6];
  t.text = mix(b[6], b[1], 0.40f);
  t.text_muted = mix(b[6], b[1], 0.62f);
  t.title_text = b[6];
  t.accent = b[7];
  t.accent_soft = mix(b[1], b[7], 0.30f);
  t.accent_stroke = b[7];
  t.selection_stroke = on_accent;
  t.hairline = mix(b[1], b[6], 0.13f);
  t.shadow = Color32::from_rgba_premultiplied(0, 0, 0, 55);
  t.primary_bg = b[7];
  t.primary_text = on_accent;
  t.danger = hex(0xe5484d);
  t.warning = hex(0xe2a03f);
  t.header_bg = mix(b[1], Color32::black(), 0.18f);
  t.divider = mix(b[1], b[6], 0.16f);
  t.kind = kind;
  return t;
}

namespace {
// Where the tokens live in the context's per-type memory.
const ui::Id kTokensId = ui::Id::from("corvanthel_ui::Tokens");
}  // namespace

// Returns a copy, so the caller holds no pointer into the context's memory. Before a theme is
// applied it derives Ondrel on each call and stores nothing.
Tokens Tokens::get(ui::Context& ctx) {
  if (const Tokens* t = ctx.data().get_mut<Tokens>(kTokensId)) return *t;
  return for_kind(ThemeKind::Ondrel);
}

// On a background of luminance 0.5 or more each channel moves 55% of the way to 255: red (156, 59,
// 59) becomes (210, 167, 167). No label gives no colour.
std::optional<Color32> Tokens::label_color(Color32 background, corvanthel_doc::LabelColor label) {
  using corvanthel_doc::LabelColor;
  Color32 base;
  switch (label) {
    case LabelColor::None: return std::nullopt;
    case LabelColor::Red: base = hex(0x9c3b3b); break;
    case LabelColor::Orange: base = hex(0xa8622c); break;
    case LabelColor::Yellow: base = hex(0x9e8a2e); break;
    case LabelColor::Green: base = hex(0x3f7f45); break;
    case LabelColor::Blue: base = hex(0x3b6699); break;
    case LabelColor::Violet: base = hex(0x6f4c99); break;
    case LabelColor::Gray: base = hex(0x6b6b6b); break;
  }
  if (luminance(background) < 0.5f) return base;
  auto lighten = [](std::uint8_t c) { return round_channel(float(c) + (255.0f - c) * 0.55f); };
  return Color32::from_rgb(lighten(base.r), lighten(base.g), lighten(base.b));
}

namespace theme {

namespace {

// Drops the fraction instead of rounding, so 6.8 becomes 6.
float whole_radius(float r) { return std::min(255.0f, std::trunc(r)); }

ui::WidgetVisuals widget(Color32 fill, Color32 outline, Color32 text, float radius) {
  ui::WidgetVisuals v;
  v.bg_fill = fill;
  v.weak_bg_fill = fill;
  v.bg_stroke = {1.0f, outline};
  v.fg_stroke = {1.0f, text};
  v.rounding = ui::Rounding::same(whole_radius(radius));
  v.expansion = 0.0f;
  return v;
}

}  // namespace

void apply(ui::Context& ctx, ThemeKind kind) {
  const Tokens t = Tokens::for_kind(kind);
  ctx.data().insert_temp(kTokensId, t);

  // The toolkit's preset supplies the visuals not set below. Of the themes in the table only Pearl
  // has a panel bright enough for the light one.
  ui::Visuals v = luminance(t.panel_bg) < 0.5f ? ui::Visuals::dark() : ui::Visuals::light();
  v.override_text_color = t.text_strong;
  // Non-interactive widgets keep the base's expansion; the others are set to none.
  const float still_expansion = v.widgets.noninteractive.expansion;
  v.widgets.noninteractive = widget(t.surface_bg, t.hairline, t.text, t.radius_sm);
  v.widgets.noninteractive.expansion = still_expansion;
  v.widgets.inactive = widget(t.field_bg, t.border, t.text_strong, t.radius_sm);
  v.widgets.hovered = widget(t.control_hover, t.border, t.text_strong, t.radius_sm);
  v.widgets.active = widget(t.control_active, t.accent_stroke, t.text_strong, t.radius_sm);
  v.widgets.open = widget(t.control_hover, t.border, t.text_strong, t.radius_sm);
  v.selection = {t.accent, {1.0f, t.selection_stroke}};
  v.hyperlink_color = t.accent;
  v.faint_bg_color = t.surface_bg;
  v.extreme_bg_color = t.field_bg;
  v.code_bg_color = t.field_bg;
  v.warn_fg_color = t.warning;
  v.error_fg_color = t.danger;
  v.window_rounding = ui::Rounding::same(whole_radius(t.radius_lg));
  v.window_fill = t.surface_bg;
  v.window_stroke = {1.0f, t.surface_stroke};
  v.window_shadow = {{0.0f, 10.0f}, 32.0f, 0.0f, t.shadow};
  v.menu_rounding = ui::Rounding::same(whole_radius(t.radius_md));
  v.panel_fill = t.panel_bg;
  v.popup_shadow = {{0.0f, 6.0f}, 20.0f, 0.0f, t.shadow};
  v.striped = false;

  // Starts from the current style, so settings not named here survive, whereas the visuals are
  // replaced as a whole. The context receives the style once, when it is complete.
  ui::Style style = ctx.style();
  style.visuals = v;
  using ui::FontFamily;
  using ui::TextStyle;
  style.text_styles[TextStyle::Small] = {10.5f, FontFamily::proportional()};
  style.text_styles[TextStyle::Body] = {12.0f, FontFamily::proportional()};
  style.text_styles[TextStyle::Button] = {12.0f, FontFamily::proportional()};
  // Refers to a font family by name; this function does not register it.
  style.text_styles[TextStyle::Heading] = {15.0f, FontFamily::named("semibold")};
  style.text_styles[TextStyle::Monospace] = {12.0f, FontFamily::monospace()};
  ui::Spacing& s = style.spacing;
  s.item_spacing = {8.0f, 6.0f};
  s.button_padding = {10.0f, 4.0f};
  s.interact_size = {24.0f, 24.0f};
  s.window_margin = ui::Margin::same(16.0f);
  s.menu_margin = ui::Margin::same(6.0f);
  s.slider_width = 150.0f;
  s.combo_width = 120.0f;
  s.icon_width = 14.0f;
  s.tooltip_width = 280.0f;
  s.scroll.bar_width = 10.0f;
  s.scroll.handle_min_length = 12.0f;
  s.scroll.bar_inner_margin = 4.0f;
  s.scroll.bar_outer_margin = 0.0f;
  style.interaction.tooltip_delay = 0.35;
  ctx.set_style(std::move(style));
}

}  // namespace theme

}  // namespace corvanthel_ui
