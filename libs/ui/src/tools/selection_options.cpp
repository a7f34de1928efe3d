// The options bar pieces the selection tools share: the marquees' and lassos' rows.
#include <utility>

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

// Each pair holds the value kept in marquee_style, then the label to show. marquee_options
// compares against "normal" and "fixedSize", so renaming a first half means changing those tests
// too.
constexpr std::pair<std::string_view, std::string_view> kMarqueeStyles[] = {
    {"normal", "Normal"}, {"fixedRatio", "Fixed Ratio"}, {"fixedSize", "Fixed Size"}};

// Whether a lasso outline is being drawn: a lasso drag, or placed polygon points.
bool outline_open(const ToolMenuContext& c) {
  // The lasso test looks at the tool the drag began with. The polygon and magnetic tools place
  // points without needing a running drag, so for them the active tool and a non-empty point list
  // decide.
  const Tool tool = c.ui.ui_state.tool;
  const auto& drag = c.ui.gestures.drag;
  if (drag && drag->tool == Tool::Lasso) return true;
  return (tool == Tool::PolygonLasso || tool == Tool::MagneticLasso) &&
         !c.ui.ui_state.polygon_points.empty();
}

}  // namespace

void feather_field(uik::Ui& ui, ToolOptions& o) {
  panels::opt_label(ui, "Feather");
  (void)widgets::value_field(ui, o.feather, {0.0f, 1000.0f}, "px", 62.0f);
}

void select_and_mask_button(const ToolMenuContext& c, uik::Ui& ui) {
  // ui.ctx() is const here while invoke is given a mutable context, hence the const_cast.
  if (widgets::secondary_button(ui, "Select and Mask…", 0.0f).clicked())
    (void)c.invoke(const_cast<uik::Context&>(ui.ctx()), "select.selectAndMask");
}

void marquee_options(const ToolMenuContext& c, uik::Ui& ui, BarBrush&) {
  UiState& s = c.ui.ui_state;
  ToolOptions& o = s.tool_options;
  panels::selection_mode_buttons(ui, s.selection_mode);
  panels::separator(ui);
  feather_field(ui, o);
  // Anti-aliasing can be set just for the ellipse. For the other marquees the checkbox still shows
  // but is disabled, and its value is kept.
  ui.add_enabled_ui(s.tool == Tool::EllipseMarquee,
                    [&](uik::Ui& u) { (void)widgets::checkbox(u, o.anti_alias, "Anti-alias"); });
  panels::separator(ui);
  panels::opt_label(ui, "Style");
  // The dropdown edits a copy, so picking the style already in use changes nothing. A real change
  // resets both sizes: going from a 16 by 9 fixed ratio to a fixed size gives 64 by 64, and going
  // back gives 1 by 1, since a number of pixels makes no useful ratio.
  const std::string before = o.marquee_style;
  std::string style = o.marquee_style;
  if (widgets::dropdown(ui, "marquee-style", style, kMarqueeStyles, 96.0f) && style != before) {
    o.marquee_style = style;
    const float size = style == "fixedSize" ? 64.0f : 1.0f;
    o.marquee_width = o.marquee_height = size;
  }
  // This is read after the dropdown has stored its choice, so the range and suffix fit the new
  // style in the same pass.
  const bool fixed_size = o.marquee_style == "fixedSize";
  const widgets::ValueRange range =
      fixed_size ? widgets::ValueRange{1.0f, 300000.0f} : widgets::ValueRange{0.001f, 999.0f};
  const std::string_view suffix = fixed_size ? "px" : "";
  // Width, Height and the swap button have no use in the normal style, so they are disabled
  // together.
  ui.add_enabled_ui(o.marquee_style != "normal", [&](uik::Ui& u) {
    u.horizontal([&](uik::Ui& g) {
      panels::opt_label(g, "Width");
      (void)widgets::value_field(g, o.marquee_width, range, suffix, 62.0f);
      if (icons::button(g, "arrow-left-right", false, i18n::t("Swaps height and width"), 22.0f)
              .clicked())
        std::swap(o.marquee_width, o.marquee_height);
      panels::opt_label(g, "Height");
      (void)widgets::value_field(g, o.marquee_height, range, suffix, 62.0f);
    });
  });
  panels::separator(ui);
  select_and_mask_button(c, ui);
}

void lasso_options(const ToolMenuContext& c, uik::Ui& ui, BarBrush&) {
  UiState& s = c.ui.ui_state;
  ToolOptions& o = s.tool_options;
  panels::selection_mode_buttons(ui, s.selection_mode);
  panels::separator(ui);
  feather_field(ui, o);
  (void)widgets::checkbox(ui, o.anti_alias, "Anti-alias");
  panels::separator(ui);
  select_and_mask_button(c, ui);
  // These three settings belong to the magnetic lasso alone; the other tools that use this bar end
  // with the Select and Mask button and a hint.
  if (s.tool == Tool::MagneticLasso) {
    panels::separator(ui);
    panels::opt_label(ui, "Width");
    (void)widgets::value_field(ui, o.magnetic_width, {1.0f, 256.0f}, "px", 56.0f);
    panels::opt_label(ui, "Contrast");
    (void)widgets::value_field(ui, o.magnetic_contrast, {1.0f, 100.0f}, "%", 56.0f);
    panels::opt_label(ui, "Frequency");
    (void)widgets::value_field(ui, o.magnetic_frequency, {0.0f, 100.0f}, "", 52.0f);
  }
  // An open outline takes precedence, so the plain lasso shows its Alt hint just until its drag
  // begins.
  if (outline_open(c)) {
    panels::hint(ui,
                 i18n::fmt(i18n::t("Click the first point or press {key} to close · Esc cancels"),
                           {{"key", shortcuts::pretty("Enter")}}));
  } else if (s.tool == Tool::Lasso) {
    panels::hint(ui, i18n::t("Hold Alt while drawing for straight segments"));
  }
}

}  // namespace corvanthel_ui::tools
