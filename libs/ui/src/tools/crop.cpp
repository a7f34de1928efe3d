// The Crop Tool.
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/crop_ui.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "tools/endings.hpp"
#include "tools/tool_row.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/numbers.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::tools {

namespace {

// The ratio lives as text in o.crop_ratio, and the two number fields are rebuilt from it on each
// call.
void crop_options(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  UiState& s = c.ui.ui_state;
  ToolOptions& o = s.tool_options;
  (void)widgets::dropdown(ui, "crop-ratio", o.crop_ratio, panels::crop_ratios(), 120.0f);
  // Zeros are passed as the document size, so the "original" choice shows 0 in both fields instead
  // of real dimensions.
  const auto ratio = crop_ui::crop_ratio(o.crop_ratio, 0.0, 0.0);
  float w = ratio ? float(ratio->first) : 0.0f;
  float h = ratio ? float(ratio->second) : 0.0f;
  bool edited = widgets::value_field(ui, w, {0.0f, 99999.0f}, "", 54.0f).changed();
  if (icons::button(ui, "arrow-left-right", false, i18n::t("Swaps height and width"), 22.0f)
          .clicked()) {
    // The swap sits between the two fields, so the height field below already edits the swapped
    // value. With "16:9" the numbers become 9 and 16, and "9:16" is stored.
    std::swap(w, h);
    edited = true;
  }
  edited |= widgets::value_field(ui, h, {0.0f, 99999.0f}, "", 54.0f).changed();
  // Text is written back only when both numbers are positive. Typing 4 beside a 0 therefore leaves
  // the stored ratio as it was.
  if (edited && w > 0.0f && h > 0.0f)
    o.crop_ratio = widgets::fmt_num(w) + ":" + widgets::fmt_num(h);
  panels::separator(ui);
  if (widgets::secondary_button(ui, "Clear", 0.0f).clicked()) o.crop_ratio.clear();
  (void)icons::button(ui, "grid-3x3", true, i18n::t("Overlay: Rule of Thirds"), 24.0f);
  (void)widgets::checkbox(ui, o.crop_delete, "Delete Cropped Pixels");
  // The remaining width becomes a child laid out from right to left, so the commit button, added
  // first, lands at the far right with cancel to its left.
  const corvanthel_uikit::Rect rest = ui.available_rect_before_wrap();
  corvanthel_uikit::Ui end = ui.child_ui_with_id(
      rest, corvanthel_uikit::Layout::right_to_left(corvanthel_uikit::Align::Center),
      ui.id().with("crop-end"));
  const std::string commit = i18n::fmt(i18n::t("Commit current crop operation  ({key})"),
                                       {{"key", shortcuts::pretty("Enter")}});
  if (icons::button(end, "check", false, commit, 26.0f).clicked()) tools::commit_crop(c);
  if (icons::button(end, "ban", false, i18n::t("Cancel current crop operation  (Esc)"), 26.0f)
          .clicked())
    s.crop_rect.reset();
}

}  // namespace

// The row names no pointer handlers. Its kCrops trait is what crop_ui::pointer and crop_ui::cursor
// test before they act.
const ToolSpec& crop_tool() {
  static constexpr ToolSpec kRow{.name = "Crop",
                                 .label = "Crop Tool",
                                 .key = 'C',
                                 .group = "crop",
                                 .traits = kCrops,
                                 .options_bar = crop_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
