// The options bars of the painting tools (Brush, Eraser, Pencil, Mixer Brush), the fills
// (Gradient, Paint Bucket), the Eyedropper, the Hand and Zoom tools and the type tools.
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_ui/brush_picker.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "tools/tool_row.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::tools {

namespace uik = corvanthel_uikit;

namespace {

// `key` is the text stored in the tool options and compared with them, while `tip` is looked up
// for translation. Changing a key orphans the styles stored under it; changing a tip does not.
struct GradientStyle {
  std::string_view icon, tip, key;
};
constexpr GradientStyle kGradientStyles[] = {
    {"blend", "Linear Gradient", "linear"},
    {"circle", "Radial Gradient", "radial"},
    {"rotate-cw", "Angle Gradient", "angle"},
    {"arrow-left-right", "Reflected Gradient", "reflected"},
    {"diamond", "Diamond Gradient", "diamond"},
};
// The first of each pair is the value that the dropdown writes straight into `gradient_classic`.
constexpr std::pair<bool, std::string_view> kGradientModes[] = {{false, "Gradient"},
                                                                {true, "Classic gradient"}};
constexpr std::pair<int, std::string_view> kBucketSources[] = {{0, "Foreground"}, {1, "Pattern"}};

// The chip, the settings toggle and a separator: how every brush tool's bar begins.
void brush_head(const ToolMenuContext& c, uik::Ui& ui, BarBrush& b) {
  // The pick is only recorded here. options_bar_body applies it once the whole bar has been drawn,
  // so the controls that follow still show the brush as it was.
  b.pick = panels::brush_preset_chip(ui, b.brush, brush_picker::presets_of(c));
  brush_picker::settings_toggle(c, ui);
  panels::separator(ui);
}

// An icon button that shows `on` and flips it on a click.
void pressure_button(uik::Ui& ui, bool& on, std::string_view tip) {
  if (icons::button(ui, "circle-dot", on, i18n::t(tip), 24.0f).clicked()) on = !on;
}

// An icon button that is drawn and does nothing.
void inert_button(uik::Ui& ui, std::string_view icon, std::string_view tip) {
  (void)icons::button(ui, icon, false, i18n::t(tip), 24.0f);
}

// A hint with the display form of `key` in place of "{key}".
void key_hint(uik::Ui& ui, std::string_view text, std::string_view key) {
  // Translates the text with its placeholder still in it and fills in the key afterwards, so a
  // translation can put the key anywhere in the sentence.
  panels::hint(ui, i18n::fmt(i18n::t(text), {{"key", shortcuts::pretty(key)}}));
}

// The view of the active document, none without one.
View* active_view(const ToolMenuContext& c) {
  // The index is checked against the list of views before use, so a document that has no view yet
  // gives null and not an access past the end. Callers must test the result.
  const auto& active = c.docs.engine.active;
  auto& views = c.ui.ui_state.views;
  if (!active || *active >= views.size()) return nullptr;
  return &views[*active];
}

}  // namespace

void brush_options(const ToolMenuContext& c, uik::Ui& ui, BarBrush& b) {
  // This is the copy that options_bar_body made, not the engine's brush. Writing to it is enough
  // to have the change committed.
  auto& brush = b.brush;
  brush_head(c, ui, b);
  panels::opt_label(ui, "Mode");
  (void)panels::blend_mode_dropdown(ui, "brush-mode", brush.mode);
  panels::percent_field(ui, "Opacity", brush.opacity, {0.0f, 100.0f}, 62.0f);
  pressure_button(ui, brush.pressure_opacity, "Always use pressure for opacity");
  // Flow starts at 1 percent, unlike opacity, which can go down to 0.
  panels::percent_field(ui, "Flow", brush.flow, {1.0f, 100.0f}, 62.0f);
  inert_button(ui, "sparkles", "Enable airbrush-style build-up effects");
  panels::opt_label(ui, "Smoothing");
  panels::smoothing_field(ui, brush, 58.0f);
  inert_button(ui, "settings", "Set additional smoothing options");
  panels::separator(ui);
  pressure_button(ui, brush.pressure_size, "Always use pressure for size");
  inert_button(ui, "arrow-left-right", "Set painting symmetry options");
}

// Shares the brush fields with brush_options, but Auto Erase belongs to the tool options and so
// takes effect at once, without passing through the brush commit.
void pencil_options(const ToolMenuContext& c, uik::Ui& ui, BarBrush& b) {
  auto& brush = b.brush;
  brush_head(c, ui, b);
  panels::opt_label(ui, "Mode");
  (void)panels::blend_mode_dropdown(ui, "pencil-mode", brush.mode);
  panels::percent_field(ui, "Opacity", brush.opacity, {0.0f, 100.0f}, 62.0f);
  panels::opt_label(ui, "Smoothing");
  panels::smoothing_field(ui, brush, 58.0f);
  panels::separator(ui);
  (void)widgets::checkbox(ui, c.ui.ui_state.tool_options.pencil_auto_erase, "Auto Erase");
}

void mixer_options(const ToolMenuContext& c, uik::Ui& ui, BarBrush& b) {
  // Part of the brush copy, so these amounts are committed along with the rest of the brush. The
  // Flow below is the mixer's own and is separate from the `brush.flow` that brush_options edits.
  auto& mixer = b.brush.mixer;
  brush_head(c, ui, b);
  panels::percent_field(ui, "Wet", mixer.wet, {0.0f, 100.0f}, 62.0f);
  panels::percent_field(ui, "Load", mixer.load, {0.0f, 100.0f}, 62.0f);
  panels::percent_field(ui, "Mix", mixer.mix, {0.0f, 100.0f}, 62.0f);
  panels::percent_field(ui, "Flow", mixer.flow, {0.0f, 100.0f}, 62.0f);
  panels::separator(ui);
  (void)widgets::checkbox(ui, mixer.sample_all_layers, "Sample All Layers");
}

void gradient_options(const ToolMenuContext& c, uik::Ui& ui, BarBrush&) {
  ToolOptions& o = c.ui.ui_state.tool_options;
  (void)widgets::dropdown(ui, "gradient-mode", o.gradient_classic, kGradientModes, 118.0f);
  gradient_ui::picker(c, ui);
  panels::separator(ui);
  // Draws the style buttons close together; the wider gap is set again after them.
  ui.spacing_mut().item_spacing.x = 2.0f;
  // A full copy from before the style, blend, opacity and check box controls, which
  // options_changed at the end compares with the current options.
  const ToolOptions before = o;
  std::vector<panels::IconChoice> styles;
  // One past the last style stands for "none". If the stored style matches no key, it stays so and
  // no button is lit.
  std::size_t chosen = std::size(kGradientStyles);
  for (std::size_t i = 0; i < std::size(kGradientStyles); ++i) {
    styles.push_back({kGradientStyles[i].icon, std::string(i18n::t(kGradientStyles[i].tip))});
    if (o.gradient_style == kGradientStyles[i].key) chosen = i;
  }
  const std::size_t was = chosen;
  panels::icon_choices(ui, styles, chosen);
  // `chosen` can differ from `was` only through a click, which sets a real index. This test
  // therefore also keeps the "none" value from reading past the table.
  if (chosen != was) o.gradient_style = kGradientStyles[chosen].key;
  ui.spacing_mut().item_spacing.x = 8.0f;
  panels::separator(ui);
  panels::opt_label(ui, "Mode");
  (void)panels::blend_mode_dropdown(ui, "gradient-blend-mode", o.gradient_blend_mode);
  panels::opt_label(ui, "Opacity");
  (void)widgets::value_field(ui, o.fill_opacity, {1.0f, 100.0f}, "%", 62.0f);
  (void)widgets::checkbox(ui, o.gradient_reverse, "Reverse");
  (void)widgets::checkbox(ui, o.gradient_dither, "Dither");
  gradient_ui::options_changed(c, before);
}

void bucket_options(const ToolMenuContext& c, uik::Ui& ui, BarBrush&) {
  ToolOptions& o = c.ui.ui_state.tool_options;
  panels::opt_label(ui, "Fill");
  // The option is a bool but the dropdown works on the table's numbers, so it is mapped to 0 or 1
  // here and back again when the dropdown reports a choice.
  int source = o.bucket_fill_pattern ? 1 : 0;
  if (widgets::dropdown(ui, "bucket-src", source, kBucketSources, 100.0f))
    o.bucket_fill_pattern = source == 1;
  // The same `fill_opacity` as in the gradient bar, so 40 set here also shows there.
  panels::opt_label(ui, "Opacity");
  (void)widgets::value_field(ui, o.fill_opacity, {1.0f, 100.0f}, "%", 62.0f);
  panels::opt_label(ui, "Tolerance");
  (void)widgets::value_field(ui, o.tolerance, {0.0f, 255.0f}, "", 58.0f);
  (void)widgets::checkbox(ui, o.anti_alias, "Anti-alias");
  (void)widgets::checkbox(ui, o.contiguous, "Contiguous");
  (void)widgets::checkbox(ui, o.sample_all_layers, "All Layers");
}

void eyedropper_options(const ToolMenuContext&, uik::Ui& ui, BarBrush&) {
  // Passes "Alt" through key_hint, so the sentence shows the key in its display form.
  key_hint(ui, "Click to sample the foreground colour  ·  {key}-click for background", "Alt");
}

void hand_options(const ToolMenuContext&, uik::Ui& ui, BarBrush&) {
  panels::hint(ui, i18n::t("Drag to pan  ·  hold Space with any tool"));
}

void zoom_options(const ToolMenuContext& c, uik::Ui& ui, BarBrush&) {
  (void)widgets::checkbox(ui, c.ui.ui_state.tool_options.zoom_scrubby, "Scrubby Zoom");
  key_hint(ui, "Click to zoom in  ·  {key}-click to zoom out  ·  drag right/left to zoom in/out",
           "Alt");
  // Raises a flag on the view and leaves its zoom as it is. Without an active document the click
  // does nothing.
  if (widgets::secondary_button(ui, "Fit Screen", 0.0f).clicked())
    if (View* v = active_view(c)) v->fit_pending = true;
  // Sets the zoom directly, where 1.0 is one screen unit for each document unit. The view's other
  // fields are not touched.
  if (widgets::secondary_button(ui, "100%", 0.0f).clicked())
    if (View* v = active_view(c)) v->zoom = 1.0f;
}

void type_options(const ToolMenuContext& c, uik::Ui& ui, BarBrush&) {
  // The type bar lives with the type tool; this wrapper gives it the signature that a tool row
  // expects and drops the brush, which it has no use for.
  type_tool::options_bar(c, ui);
}

}  // namespace corvanthel_ui::tools
