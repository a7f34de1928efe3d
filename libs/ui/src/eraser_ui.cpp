/*
 * Draws the options bars of the Magic Eraser and the Background Eraser and turns their gestures
 * into engine commands. The bar writes the user's choices into the shared tool options, and the
 * click and stroke handlers read them back when they build a command, so a setting takes effect
 * from the next gesture. Each of the three entry points returns false for a tool it does not
 * handle, which lets the caller try something else. A failed command shows up in the status line,
 * not in the return value.
 */
#include "corvanthel_ui/eraser_ui.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "dropdown.hpp"

namespace corvanthel_ui::eraser_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace {

void eraser_failure(const EditContext& c, const CommandResult& done) {
  if (done) return;
  c.ui.ui_state.status = done.error().message;
  c.ui.ui_state.status_error = true;
}

// Edits a copy and writes back only on a change, clamped to the limits. A stored value outside
// them is therefore left alone until the user edits it.
void eraser_field(uik::Ui& ui, float& value, float lo, float hi, std::string_view suffix,
                  float width) {
  float shown = value;
  if (widgets::value_field(ui, shown, {lo, hi}, suffix, width).changed())
    value = std::clamp(shown, lo, hi);
}

// `value` is both what the tool options store and what the command receives; `tip` is only for
// display.
struct SamplingButton {
  std::string_view icon;
  std::string_view tip;
  std::string_view value;
};
constexpr SamplingButton kSampling[] = {
    {"pipette", "Sampling: Continuous", "continuous"},
    {"circle-dot", "Sampling: Once", "once"},
    {"square", "Sampling: Background Swatch", "backgroundSwatch"},
};

}  // namespace

bool options_bar(const ToolMenuContext& c, uik::Ui& ui, Tool tool) {
  ToolOptions& o = c.ui.ui_state.tool_options;
  if (tool == Tool::MagicEraser) {
    retouch_ui::opt(ui, "Tolerance:");
    eraser_field(ui, o.tolerance, 0.0f, 255.0f, "", 58.0f);
    (void)widgets::checkbox(ui, o.anti_alias, "Anti-alias");
    (void)widgets::checkbox(ui, o.contiguous, "Contiguous");
    (void)widgets::checkbox(ui, o.sample_all_layers, "Sample All Layers");
    panels::separator(ui);
    retouch_ui::opt(ui, "Opacity:");
    eraser_field(ui, o.magic_eraser_opacity, 1.0f, 100.0f, "%", 62.0f);
    return true;
  }
  if (tool != Tool::BackgroundEraser) return false;
  ui.spacing_mut().item_spacing.x = 2.0f;
  // The buttons act as a radio group: the one whose value equals the stored string is drawn as
  // active, and a click overwrites that string.
  for (const SamplingButton& b : kSampling)
    if (icons::button(ui, b.icon, o.bg_sampling == b.value, b.tip, 24.0f).clicked())
      o.bg_sampling = std::string(b.value);
  ui.spacing_mut().item_spacing.x = 8.0f;
  panels::separator(ui);
  retouch_ui::opt(ui, "Limits:");
  // Each pair is the stored value followed by its label. Being static, the list is built once and
  // not on every frame.
  static const std::vector<std::pair<std::string, std::string_view>> kLimits{
      {"discontiguous", "Discontiguous"}, {"contiguous", "Contiguous"}, {"findEdges", "Find Edges"}};
  (void)widgets::dropdown(ui, "bg-eraser-limits", o.bg_limits, kLimits, 110.0f);
  retouch_ui::opt(ui, "Tolerance:");
  eraser_field(ui, o.bg_tolerance, 0.0f, 100.0f, "%", 62.0f);
  (void)widgets::checkbox(ui, o.bg_protect_fg, "Protect Foreground Color");
  return true;
}

// True means the stroke was taken, even if the command then failed.
bool finish_stroke(const EditContext& c, Tool tool, const json::Array& points) {
  if (tool != Tool::BackgroundEraser) return false;
  const ToolOptions& o = c.ui.ui_state.tool_options;
  eraser_failure(c, c.door.run("paint.backgroundEraser",
                               json::Object{{"points", json::Value(points)},
                                            {"sampling", o.bg_sampling},
                                            {"limits", o.bg_limits},
                                            {"tolerance", canvas::number(o.bg_tolerance)},
                                            {"protectForegroundColor", o.bg_protect_fg}}));
  return true;
}

bool click(const EditContext& c, Tool tool, double x, double y) {
  if (tool != Tool::MagicEraser) return false;
  const ToolOptions& o = c.ui.ui_state.tool_options;
  // Rounding down picks the pixel that contains the point, also left of or above the origin: 12.7
  // gives 12 and -0.3 gives -1, where a plain cast would give 0. Opacity is sent as the percentage
  // shown in the bar, 1 to 100, not as a fraction.
  eraser_failure(c, c.door.run("paint.magicEraser",
                               json::Object{{"x", canvas::number(std::floor(x))},
                                            {"y", canvas::number(std::floor(y))},
                                            {"tolerance", double(o.tolerance)},
                                            {"antiAlias", o.anti_alias},
                                            {"contiguous", o.contiguous},
                                            {"sampleAllLayers", o.sample_all_layers},
                                            {"opacity", double(o.magic_eraser_opacity)}}));
  return true;
}

}  // namespace corvanthel_ui::eraser_ui
