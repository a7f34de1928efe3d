// The custom shape picker and the placing of the chosen custom shape.
#include "corvanthel_ui/preset_panels.hpp"

#include <utility>

#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/tool_events.hpp"

namespace corvanthel_ui::preset_panels {

namespace json = corvanthel_base::json;

std::string chosen_shape(const DocumentsView& view) {
  const std::string& chosen = view.ui.preset_picks.custom_shape;
  return chosen.empty() ? std::string("Heart") : chosen;
}

void shape_picker(const ToolMenuContext& c, corvanthel_uikit::Ui& ui) {
  panels::opt_label(ui, "Shape:");
  panels::hint(ui, i18n::t(chosen_shape(c)));
}

void finish_custom_shape(const EditContext& c, const std::array<double, 4>& rect, bool keep_aspect,
                         json::Value fill, json::Value stroke) {
  const json::Object params{{"preset", chosen_shape(c)},
                            {"rect", json::Array{canvas::number(rect[0]), canvas::number(rect[1]),
                                                 canvas::number(rect[2]), canvas::number(rect[3])}},
                            {"keepAspect", keep_aspect},
                            {"fill", std::move(fill)},
                            {"stroke", std::move(stroke)}};
  const CommandResult result = c.door.run("shape.presets.place", params);
  if (!result) {
    c.ui.ui_state.status = result.error().message;
    c.ui.ui_state.status_error = true;
  }
}

}  // namespace corvanthel_ui::preset_panels
