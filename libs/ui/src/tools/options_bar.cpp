/*
 * Draws the strip of tool controls at the top of the window. options_bar lays out the panel and
 * options_bar_body fills it, either from an open transform, puppet or perspective session or from
 * the draw function in the current tool's row. The tool's controls edit a copy of the engine's
 * brush, and once they are drawn the copy and any preset pick go to brush_picker. The remaining
 * functions are building blocks shared by the tools' bars; the input widgets among them write
 * their result through a reference in the frame that the user acts.
 */
#include "corvanthel_ui/options_bar.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_color/blend.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_ui/brush_picker.hpp"
#include "corvanthel_ui/brush_sections.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/perspective_ui.hpp"
#include "corvanthel_ui/puppet_ui.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/transform_tool.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/kept.hpp"
#include "corvanthel_uikit/panel.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "tools/tool_row.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::panels {

namespace uik = corvanthel_uikit;

namespace {

struct ModeButton {
  std::string_view icon, tip, key;
};
// The position in this table is the mode number that selection_mode_buttons reads and writes, so 2
// means subtract. Reordering the rows changes what a stored mode means.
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
  // The smallest and largest size are both kOptionsBarHeight, so the bar keeps one height.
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

namespace {

// The tool's icon, its chevron and a separator: how the bar of every tool begins.
void bar_head(uik::Ui& row, Tool tool) {
  const Tokens t = paint_util::tokens_of(row);
  (void)icons::button(row, icons::tool_icon(std::size_t(tool)), false, i18n::t(label(tool)), 26.0f);
  // The chevron senses hover and not clicks: it is decoration beside the icon.
  const auto [chevron, cr] = row.allocate_exact_size({10.0f, 20.0f}, uik::Sense::hover());
  icons::image(row, "chevron-down", t.text_muted,
               uik::Rect::from_center_size(chevron.center(), {10.0f, 10.0f}));
  separator(row);
}

// What the bar of a tool whose row has `tools::kKeptBar` draws from besides the toolkit's state:
// while it stays the same, the bar is drawn again from its kept output.
struct KeptBarKey {
  Tool tool;
  // Held by value and compared whole, so an edit to any brush setting or tool option redraws the
  // bar. A kept bar that starts to read some other state needs that state in this key as well, or
  // it goes on showing the old value.
  corvanthel_paint::brush::BrushSettings brush;
  ToolOptions options;
  bool brush_settings_open = false;
  Tokens tokens;
  i18n::Lang lang;
  bool operator==(const KeptBarKey&) const = default;
};

}  // namespace

void options_bar_body(const ToolMenuContext& c, uik::Ui& row) {
  const Tool tool = c.ui.ui_state.tool;
  // An open transform shows its own controls instead of the tool's.
  if (c.ui.ui_state.transform || puppet_ui::is_open(c.ui) || perspective_ui::is_open(c.ui)) {
    // These sessions return before the brush copy is made, so nothing is committed to the brush
    // while one of them is open.
    bar_head(row, tool);
    if (c.ui.ui_state.transform)
      transform_tool::options_bar(c, row);
    else if (puppet_ui::is_open(c.ui))
      puppet_ui::options_bar(c, row);
    else
      perspective_ui::options_bar(c, row);
    return;
  }
  // Static so that `current` can refer to it for the whole call when the engine has no brush yet.
  static const corvanthel_paint::brush::BrushSettings kDefaultBrush{};
  const corvanthel_paint::brush::BrushSettings& current =
      c.docs.engine.brush ? *c.docs.engine.brush : kDefaultBrush;
  uik::Context ctx = row.ctx();
  // Controls write to this copy and leave `current` as it was, which lets commit_gesture below
  // compare the two.
  corvanthel_paint::brush::BrushSettings edited = current;
  // `bar` refers to `edited` and starts without a pick; a brush tool's draw function fills the
  // pick in if the user chooses a preset this frame.
  tools::BarBrush bar{edited, std::nullopt};
  const tools::ToolSpec& spec = tools::spec(tool);
  const auto controls = [&](uik::Ui& ui) {
    bar_head(ui, tool);
    if (auto* draw = spec.options_bar) draw(c, ui, bar);
  };
  if (spec.has(tools::kKeptBar)) {
    const KeptBarKey key{tool,
                         current,
                         c.ui.ui_state.tool_options,
                         c.ui.ui_state.panels.brush_settings,
                         paint_util::tokens_of(row),
                         i18n::Lang::current()};
    (void)uik::kept_scope(row, uik::Id::from("options-bar-kept"), key, controls);
  } else {
    controls(row);
  }
  // Tools that leave the brush alone find no difference here.
  brush_picker::commit_gesture(c, ctx, current, edited);
  // Comes after the commit, so slider edits and a preset chosen in the same frame are handed over
  // in that order.
  brush_picker::apply(c, ctx, bar.pick);
}

// `selected` may lie outside the choices, in which case no button is lit until one is clicked.
// gradient_options uses this for a style that it does not know.
void icon_choices(uik::Ui& ui, std::span<const IconChoice> choices, std::size_t& selected) {
  // Every button's click is known before any is drawn, so that all of them show the choice as
  // this frame leaves it.
  std::vector<uik::Response> buttons(choices.size());
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    buttons[i] = ui.allocate_exact_size({24.0f, 24.0f}, uik::Sense::click_()).second;
    if (buttons[i].clicked()) selected = i;
  }
  for (std::size_t i = 0; i < buttons.size(); ++i)
    (void)icons::paint_button(ui, buttons[i], choices[i].icon, selected == i, choices[i].tip);
}

void selection_mode_buttons(uik::Ui& ui, std::uint8_t& mode) {
  ui.spacing_mut().item_spacing.x = 2.0f;
  std::vector<IconChoice> choices;
  for (const ModeButton& b : kModeButtons)
    choices.push_back({b.icon, i18n::fmt(i18n::t(b.tip), {{"key", shortcuts::pretty(b.key)}})});
  // icon_choices works on a size_t, so the byte is widened for the call and narrowed again after
  // it; a click can give 0 to 3.
  std::size_t chosen = mode;
  icon_choices(ui, choices, chosen);
  mode = std::uint8_t(chosen);
  // Sets the bar's usual gap outright and does not restore the caller's value, so a caller with
  // another spacing must set it again.
  ui.spacing_mut().item_spacing.x = 8.0f;
}

bool blend_mode_dropdown(uik::Ui& ui, std::string_view id,
                         corvanthel_color::blend::BlendMode& mode) {
  namespace blend = corvanthel_color::blend;
  // Every mode but Pass Through, which only groups have.
  static const auto kOptions = [] {
    // Built on the first call and kept for the life of the program. The loop starts at 1 because
    // entry 0 is the mode left out.
    std::vector<std::pair<blend::BlendMode, std::string_view>> out;
    for (std::size_t i = 1; i < blend::kBlendModeCount; ++i)
      out.emplace_back(blend::kBlendModes[i], blend::label(blend::kBlendModes[i]));
    return out;
  }();
  // Remembered because dropdown writes into `mode`: choosing the entry that is already set returns
  // false, so callers see real changes only.
  const blend::BlendMode before = mode;
  return widgets::dropdown(ui, id, mode, kOptions, 96.0f) && mode != before;
}

std::optional<brush_picker::Pick> brush_preset_chip(
    uik::Ui& ui, corvanthel_paint::brush::BrushSettings& brush,
    std::span<const corvanthel_paint::brush::BrushPreset> presets) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto [r, resp] = ui.allocate_exact_size({44.0f, 30.0f}, uik::Sense::click_());
  const uik::Painter& p = ui.painter();
  if (resp.hovered()) p.rect_filled(r, paint_util::small_radius(t), t.control_hover);
  // The tip: opaque inside its hardness, fading to nothing at the rim over eight steps; white,
  // or black on a light theme's bar, where white would not show.
  static constexpr std::uint8_t kRim[9] = {0, 11, 32, 59, 90, 126, 166, 209, 255};
  const uik::Color32 bar = t.panel_bg;
  // Weighted brightness in whole numbers; the weights add up to 1000, hence the scaled threshold.
  // A grey of 200 gives 200000, above 128000, and counts as light, while a grey of 50 gives 50000
  // and counts as dark.
  const bool light = 299 * bar.r + 587 * bar.g + 114 * bar.b > 128 * 1000;
  const uik::Vec2 centre{r.min.x + 14.0f, r.min.y + 11.0f};
  const float h = std::clamp(brush.hardness, 0.05f, 1.0f);
  // The rim stays at 7 and the opaque core shrinks with hardness: at 0.5 the core is 3.5 wide in
  // radius and the remaining 3.5 is the fade. The clamp above keeps a visible core at hardness 0.
  const float inner = h * 7.0f, soft = 7.0f - inner;
  // Goes from the largest circle to the smallest, so each more opaque one lands on top of the
  // last. Drawn the other way, the wide faint circles would lie over the core.
  for (int k = 0; k < 9; ++k) {
    // A nearly full hardness skips the fade table, which makes all nine circles opaque and gives
    // the tip a crisp edge.
    const std::uint8_t a = brush.hardness >= 0.99f ? 255 : kRim[k];
    // Colours are premultiplied, so white at alpha `a` has `a` in each channel, and black has 0 at
    // any alpha.
    const std::uint8_t ink = light ? 0 : a;
    p.circle_filled(centre, inner + soft * float(8 - k) / 8.0f,
                    uik::Color32::from_rgba_premultiplied(ink, ink, ink, a));
  }
  const auto size = p.layout_no_wrap(fmt::format("{}", std::llround(double(brush.size))),
                                     {9.5f, uik::FontFamily::proportional()}, t.text);
  // Half the text's size is taken off so that the number is centred under the tip whatever its
  // digit count.
  p.galley(uik::Vec2{r.min.x + 14.0f, r.max.y - 5.0f} - size->size() * 0.5f, size, t.text);
  icons::image(ui, "chevron-down", t.text_muted,
               uik::Rect::from_center_size({r.max.x - 9.0f, r.min.y + 11.0f}, {9.0f, 9.0f}));
  const uik::Response hovered = resp.on_hover_text(std::string(i18n::t("Brush Preset picker")));
  // Stays empty unless the popup's body runs this frame and returns a pick.
  std::optional<brush_picker::Pick> pick;
  (void)widgets::swatch_popup(
      ui, hovered, [&](uik::Ui& inner_ui) { pick = brush_picker::body(inner_ui, brush, presets); });
  return pick;
}

// `range` is in percent while `fraction` is not: 0.5 is shown as 50 and typing 25 stores 0.25. It
// is written back only on a change, so drawing the field never nudges the value through rounding.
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
  // The rounded figure is stored only after an edit; otherwise merely showing 0.125 would turn it
  // into 0.13.
  if (widgets::value_field(ui, shown, {0.0f, 100.0f}, "%", width).changed())
    brush.smoothing.amount = std::clamp(shown / 100.0f, 0.0f, 1.0f);
}

// The colon is added before opt_label looks the text up for translation, so "Mode" is looked up as
// "Mode:". Text that already ends in a colon is left alone.
std::string opt_label_text(std::string_view text) {
  std::string out(text);
  if (!out.ends_with(':')) out += ':';
  return out;
}

void opt_label(uik::Ui& ui, std::string_view text) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.add(uik::Label(std::string(i18n::t(opt_label_text(text)))).text_color(t.text));
}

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
