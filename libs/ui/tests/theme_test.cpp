/*
 * Pins the colours of each theme, the names that select one, and what applying one leaves in a
 * context's style. Expected colours are written as 0xRRGGBB numbers, and a single list of kinds
 * drives the loops and fixes the column order of the colour table. Most tests work on plain
 * values; the last applies the themes in turn to one context, so each must replace the checked
 * values of the one before.
 */
#include "corvanthel_ui/theme.hpp"

#include <gtest/gtest.h>

#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/style.hpp"

namespace corvanthel_ui {
namespace theme_test {
namespace {

using corvanthel_doc::LabelColor;

// Each cast keeps the low eight bits: for 0xa8622c the shifts leave 0xa8, 0xa862 and 0xa8622c,
// which become a8, 62 and 2c.
Color32 rgb(std::uint32_t v) {
  return Color32::from_rgb(std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v));
}

// The order is that of the columns in the table below, so moving an entry here means moving its
// column in every row.
constexpr ThemeKind kAll[kThemeCount] = {
    ThemeKind::Ondrel, ThemeKind::Midnight,  ThemeKind::Anthracite, ThemeKind::Slate,
    ThemeKind::Pearl,  ThemeKind::Aubergine, ThemeKind::Ocean};

TEST(Tokens, DerivedTokensOfEveryTheme) {
  struct Row {
    // A pointer to member lets one loop read a different token for each row.
    Color32 Tokens::*field;
    const char* name;
    // One value per theme in kAll order: the fourth border value, 0x515865, is Slate's.
    std::uint32_t values[kThemeCount];
  };
  const Row rows[] = {
      {&Tokens::backdrop_raised,
       "backdrop_raised",
       {0x2a2a2a, 0x202329, 0x2b2b2b, 0x2a313f, 0xc1c1c7, 0x32283c, 0x182131}},
      {&Tokens::border,
       "border",
       {0x656565, 0x4f535b, 0x525252, 0x515865, 0xc9c9c9, 0x5d5265, 0x44536b}},
      {&Tokens::control_active,
       "control_active",
       {0x5d5d5d, 0x444a57, 0x606060, 0x5a6476, 0xd7d7dc, 0x6c5a79, 0x3d577c}},
      {&Tokens::text,
       "text",
       {0x9f9f9f, 0x898e97, 0x969696, 0x9aa0ac, 0x6e6e71, 0xa299a9, 0x8694a8}},
      {&Tokens::text_muted,
       "text_muted",
       {0x777777, 0x60646c, 0x707070, 0x717885, 0x9b9b9f, 0x796e80, 0x5b697d}},
      {&Tokens::accent_soft,
       "accent_soft",
       {0x264b70, 0x224064, 0x364b64, 0x394d76, 0xa3c8f3, 0x58386d, 0x0f476a}},
      {&Tokens::hairline,
       "hairline",
       {0x4a4a4a, 0x31353b, 0x454545, 0x434a59, 0xceced3, 0x4a3e51, 0x2a384d}},
      {&Tokens::header_bg,
       "header_bg",
       {0x292929, 0x15171c, 0x262626, 0x232936, 0xbfbfc3, 0x291e2f, 0x0d192b}},
      {&Tokens::divider,
       "divider",
       {0x4f4f4f, 0x373a41, 0x4a4a4a, 0x494f5e, 0xc8c8cd, 0x504457, 0x303e53}},
      // Tokens that copy a base colour, and the fixed ones.
      {&Tokens::accent,
       "accent",
       {0x0a84ff, 0x3794ff, 0x4a90e2, 0x5b8def, 0x007aff, 0xb065e6, 0x0ea5e9}},
      {&Tokens::panel_bg,
       "panel_bg",
       {0x2d2d2d, 0x1e2127, 0x383838, 0x363d4d, 0xf2f2f7, 0x40334a, 0x16253f}},
      {&Tokens::selection_stroke,
       "selection_stroke",
       {0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff}},
      {&Tokens::danger,
       "danger",
       {0xe5484d, 0xe5484d, 0xe5484d, 0xe5484d, 0xe5484d, 0xe5484d, 0xe5484d}},
  };
  for (std::size_t k = 0; k < kThemeCount; ++k) {
    const Tokens t = Tokens::for_kind(kAll[k]);
    // The trace names the theme and the row name the token; a failure needs both to be found in
    // the table.
    SCOPED_TRACE(debug_string(kAll[k]));
    for (const Row& row : rows) EXPECT_EQ(t.*row.field, rgb(row.values[k])) << row.name;
    EXPECT_EQ(t.kind, kAll[k]);
    EXPECT_EQ(t.shadow, Color32::from_rgba_premultiplied(0, 0, 0, 55));
    EXPECT_EQ(t.surface_alt_bg, t.surface_bg);
    EXPECT_EQ(t.title_text, t.text_strong);
    // The table has selection_stroke white in every theme, so this makes primary_text white too.
    EXPECT_EQ(t.primary_text, t.selection_stroke);
    EXPECT_FALSE(t.bevel);
    EXPECT_TRUE(t.pill);
  }
}

// Halfway from 0 to 1 is 0.5 and must give 1, where rounding to even would give 0; halfway from 0
// to 3 is 1.5 and must give 2, where truncation would give 1.
TEST(Tokens, MixRoundsHalvesAwayFromZero) {
  EXPECT_EQ(theme::mix(rgb(0x000000), rgb(0x010101), 0.5f), rgb(0x010101));
  EXPECT_EQ(theme::mix(rgb(0x000000), rgb(0x030303), 0.5f), rgb(0x020202));
  EXPECT_EQ(theme::mix(rgb(0xffffff), rgb(0x000000), 0.0f), rgb(0xffffff));
}

// Case, surrounding spaces and punctuation inside a name don't matter, and some colour words are
// synonyms. An unknown or empty name gives no theme, and so does "ondrel".
TEST(Tokens, ThemeNames) {
  const std::pair<std::string_view, std::optional<ThemeKind>> cases[] = {
      {"Midnight", ThemeKind::Midnight},
      {"  dark  ", ThemeKind::Midnight},
      {"anthra-cite", ThemeKind::Anthracite},
      {"(Grey)", ThemeKind::Anthracite},
      {"gray", ThemeKind::Anthracite},
      {"Slate", ThemeKind::Slate},
      {"LIGHT", ThemeKind::Pearl},
      {"pearl", ThemeKind::Pearl},
      {"purple", ThemeKind::Aubergine},
      {"Aubergine", ThemeKind::Aubergine},
      {"blue", ThemeKind::Ocean},
      {"o_cean", ThemeKind::Ocean},
      {"ondrel", std::nullopt},
      {"", std::nullopt},
      {"teal", std::nullopt},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(theme_from_name(name), kind) << name;
  // A key that names no theme counts as Ondrel here, so only the other kinds must be recognised by
  // their own key.
  for (ThemeKind k : kAll) EXPECT_EQ(theme_from_name(key(k)).value_or(ThemeKind::Ondrel), k);
}

TEST(Tokens, LabelColours) {
  // On white, each channel moves 0.55 of the way to the panel: red 156 + 99 × 0.55 = 210.45 gives
  // 0xd2, and 59 + 196 × 0.55 = 166.8 gives 0xa7.
  EXPECT_EQ(Tokens::label_color(rgb(0xffffff), LabelColor::Red), rgb(0xd2a7a7));
  EXPECT_EQ(Tokens::label_color(rgb(0xffffff), LabelColor::None), std::nullopt);
  const std::pair<LabelColor, std::uint32_t> bases[] = {
      {LabelColor::Red, 0x9c3b3b},   {LabelColor::Orange, 0xa8622c}, {LabelColor::Yellow, 0x9e8a2e},
      {LabelColor::Green, 0x3f7f45}, {LabelColor::Blue, 0x3b6699},   {LabelColor::Violet, 0x6f4c99},
      {LabelColor::Gray, 0x6b6b6b},
  };
  for (ThemeKind k : kAll) {
    // Pearl's light panel blends the label colour, so it is checked on its own below; the other
    // panels give the base unchanged.
    if (k == ThemeKind::Pearl) continue;
    for (const auto& [label, base] : bases)
      EXPECT_EQ(Tokens::label_color(Tokens::for_kind(k).panel_bg, label), rgb(base));
  }
  const Color32 pearl_gray =
      *Tokens::label_color(Tokens::for_kind(ThemeKind::Pearl).panel_bg, LabelColor::Gray);
  EXPECT_EQ(pearl_gray, rgb(0xbcbcbc));  // 107 + 148 × 0.55 = 188.4
}

TEST(Theme, GetAndApply) {
  corvanthel_uikit::Context ctx;
  // A context that no theme was applied to already answers with Ondrel.
  EXPECT_EQ(Tokens::get(ctx), Tokens::for_kind(ThemeKind::Ondrel));
  for (ThemeKind k : kAll) {
    theme::apply(ctx, k);
    const Tokens t = Tokens::get(ctx);
    EXPECT_EQ(t, Tokens::for_kind(k));
    const auto& v = ctx.style().visuals;
    EXPECT_EQ(v.dark_mode, k != ThemeKind::Pearl);
    EXPECT_EQ(v.override_text_color, t.text_strong);
    EXPECT_EQ(v.widgets.active.bg_stroke.color, t.accent_stroke);
    EXPECT_EQ(v.widgets.inactive.weak_bg_fill, t.field_bg);
    EXPECT_EQ(v.window_rounding.nw, 10.0f);
    EXPECT_EQ(v.menu_rounding.se, 6.0f);
    EXPECT_EQ(v.panel_fill, t.panel_bg);
  }
  // Checked once after the loop, with Ocean, the last of kAll, still applied.
  EXPECT_EQ(ctx.style().spacing.interact_size.y, 24.0f);
  EXPECT_EQ(ctx.style().font(corvanthel_uikit::TextStyle::Heading).family,
            corvanthel_uikit::FontFamily::named("semibold"));
}

}  // namespace
}  // namespace theme_test
}  // namespace corvanthel_ui
