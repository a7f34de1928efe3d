/*
 * Draws the strip of settings for the current tool, and the small controls that the tools' own
 * bars share. options_bar fixes the strip's height and lays out one centred row; options_bar_body
 * starts that row with the tool's icon and a divider, then hands the same row to the drawing
 * function of the tool's table entry, if it has one. The fields edit values passed by reference
 * and write to them only in a frame where the user changed something.
 */
#include "corvanthel_ui/options_bar.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_paint/brush.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/panel.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "paint_util.hpp"
#include "shortcuts.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::panels {

namespace uik = corvanthel_uikit;

namespace {

struct ModeButton {
  std::string_view icon, tip, key;
};
// The position in this table is the mode itself: selection_mode_buttons stores the index of the
// clicked row, so a click on "minus" stores 2. Moving a row changes what its button selects.
constexpr ModeButton kModeButtons[] = {
    {"square", "New selection", ""},
    {"plus", "Add to selection  ({key})", "Shift"},
    {"minus", "Subtract from selection  ({key})", "Alt"},
    {"squares-subtract", "Intersect with selection  ({key})", "Shift+Alt"},
};

}  // namespace

void options_bar(const ToolMenuContext& c, uik::Context& ctx) {
  const Tokens t = Tokens::get(ctx);
  uik::Frame frame;
  frame.fill = t.panel_bg;
  frame.inner_margin = {10.0f, 10.0f, 0.0f, 0.0f};
  uik::TopBottomPanel::top(uik::Id::from("options-bar"))
      .with_default_size(kOptionsBarHeight)
      .with_size_range(kOptionsBarHeight, kOptionsBarHeight)
      .with_frame(frame)
      .show(ctx, [&](uik::Ui& ui) {
        const uik::Rect r = ui.max_rect();
        ui.painter().hline(r.min.x, r.max.x, r.min.y, {1.0f, t.hairline});
        ui.painter().hline(r.min.x, r.max.x, r.max.y, {1.0f, t.hairline});
        uik::Ui row = ui.child_ui_with_id(r, uik::Layout::left_to_right(uik::Align::Center),
                                          ui.id().with("options-row"));
        options_bar_body(c, row);
      });
}

void options_bar_body(const ToolMenuContext& c, uik::Ui& row) {
  const Tokens t = paint_util::tokens_of(row);
  const Tool tool = c.ui.ui_state.tool;
  (void)icons::button(row, icons::tool_icon(std::size_t(tool)), false, i18n::t(label(tool)), 26.0f);
  const auto [chevron, cr] = row.allocate_exact_size({10.0f, 20.0f}, uik::Sense::hover());
  icons::image(row, "chevron-down", t.text_muted,
               uik::Rect::from_center_size(chevron.center(), {10.0f, 10.0f}));
  separator(row);
  // The sessions' own bars (transform and warps) and the painting tools' controls come with
  // their tools; until then the row ends here for them.
  if (c.ui.ui_state.transform) return;
  // A table entry without a drawing function leaves the row at the icon and divider.
  if (auto* draw = tools::spec(tool).options_bar) draw(c, row);
}

void selection_mode_buttons(uik::Ui& ui, std::uint8_t& mode) {
  ui.spacing_mut().item_spacing.x = 2.0f;
  // Every button's click is known before any is drawn, so that all four show the mode as this
  // frame leaves it.
  std::array<uik::Response, std::size(kModeButtons)> buttons;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    buttons[i] = ui.allocate_exact_size({24.0f, 24.0f}, uik::Sense::click_()).second;
    if (buttons[i].clicked()) mode = std::uint8_t(i);
  }
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const ModeButton& b = kModeButtons[i];
    // The tip is translated with {key} still in it and the key's text is filled in afterwards, so
    // a translation can put the key wherever its grammar wants it.
    const std::string tip = i18n::fmt(i18n::t(b.tip), {{"key", shortcuts::pretty(b.key)}});
    (void)icons::paint_button(ui, buttons[i], b.icon, mode == i, tip);
  }
  // The gap is set to a fixed 8, not to what it was before the call, so a caller that uses another
  // spacing has to set it again.
  ui.spacing_mut().item_spacing.x = 8.0f;
}

// Edits a fraction as a percentage. The range is in percent, like the number shown: a fraction of
// 0.35 shows as 35, and entering 40 stores 0.4.
void percent_field(uik::Ui& ui, std::string_view label, float& fraction, std::array<float, 2> range,
                   float width) {
  opt_label(ui, label);
  float shown = fraction * 100.0f;
  if (widgets::value_field(ui, shown, {range[0], range[1]}, "%", width).changed())
    fraction = shown / 100.0f;
}

void smoothing_field(uik::Ui& ui, corvanthel_paint::brush::BrushSettings& brush, float width) {
  // Whole percent, halves away from zero: an amount of 0.125 shows 13.
  float shown = std::round(brush.smoothing.amount * 100.0f);
  // The rounded number is written back only after an edit. An amount of 0.125 that is merely shown
  // as 13 stays 0.125, while changing it to 14 stores 0.14.
  if (widgets::value_field(ui, shown, {0.0f, 100.0f}, "%", width).changed())
    brush.smoothing.amount = std::clamp(shown / 100.0f, 0.0f, 1.0f);
}

// Makes sure of one closing colon: "Shape" and "Shape:" both give "Shape:".
std::string opt_label_text(std::string_view text) {
  std::string out(text);
  if (!out.ends_with(':')) out += ':';
  return out;
}

// The colon goes on before the translation is looked up, so the text to translate is "Shape:" and
// not "Shape".
void opt_label(uik::Ui& ui, std::string_view text) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.add(uik::Label(std::string(i18n::t(opt_label_text(text)))).text_color(t.text));
}

// Draws the text as it is given, with no translation lookup, so callers pass it already
// translated.
void hint(uik::Ui& ui, std::string_view text) { brush_sections::dim(ui, text); }

void empty(uik::Ui& ui, std::string_view text) {
  ui.add_space(6.0f);
  hint(ui, text);
  ui.add_space(6.0f);
}

void separator(uik::Ui& ui) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto [r, resp] = ui.allocate_exact_size({9.0f, 22.0f}, uik::Sense::hover());
  ui.painter().vline(r.center().x, r.min.y, r.max.y, {1.0f, t.divider});
}

// Pairs of a ratio's value and its label, in menu order. The labels come back untranslated. A
// ratio in parentheses is the same one in other terms: 8 : 10 and 4 : 5 are both 0.8.
std::vector<std::pair<std::string, std::string_view>> crop_ratios() {
  return {{"", "Ratio"},
          {"original", "Original Ratio"},
          {"1:1", "1 : 1 (Square)"},
          {"4:5", "4 : 5 (8 : 10)"},
          {"5:7", "5 : 7"},
          {"2:3", "2 : 3 (4 : 6)"},
          {"16:9", "16 : 9"}};
}

}  // namespace corvanthel_ui::panels

namespace corvanthel_ui::brush_sections {

void dim(corvanthel_uikit::Ui& ui, std::string_view text) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.add(corvanthel_uikit::Label(std::string(text)).text_color(t.text_muted));
}

}  // namespace corvanthel_ui::brush_sections
