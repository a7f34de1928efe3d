// The preset panels: the four floating preset windows (Styles, Shapes, Tool Presets, Clone
// Source), the Patterns and Gradients tabs and the menu items that show the preset panels, on the
// preset browser and its pickers of preset_browser.hpp. Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/preset_browser.hpp"
#include "corvanthel_ui/preset_ui.hpp"

#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_engine {
class Session;
}
namespace corvanthel_engine::presets::gradients {
struct Resolved;
}
namespace corvanthel_engine::presets::shapes {
struct ShapePreset;
}
namespace corvanthel_engine::presets::styles {
struct StylePreset;
}

namespace corvanthel_ui::preset_panels {


// One row of the preset kinds: the panel's key, its menu id, its command prefix and the
// parameters of its ".new" command (empty prefix: the panel has no generic commands).
struct KindRow {
  std::string_view kind;
  std::string_view menu_id;
  std::string_view prefix;
  std::string_view new_name;  // "name" of the ".new" parameters; empty: none
};
[[nodiscard]] const KindRow* kind_row(std::string_view kind);

// The bodies of the four floating windows.
void styles_panel(const DockContext& c, corvanthel_uikit::Ui& ui);
void shapes_panel(const DockContext& c, corvanthel_uikit::Ui& ui);
void tool_presets_panel(const EditContext& c, corvanthel_uikit::Ui& ui);
// Selects a tool preset: its tool becomes the current tool and its "toolOptions" are merged
// into the tool options (left as they were when the merge does not read back). False on a
// refusal, which goes to the status line.
bool select_tool_preset(const EditContext& c, std::string_view name);
void clone_source_panel(const EditContext& c, corvanthel_uikit::Ui& ui);
// The 64 × 64 thumbnail of a layer style (the style on a sample shape), kept like a shape's.
[[nodiscard]] corvanthel_uikit::TextureId style_texture(
    const corvanthel_engine::Session& session, corvanthel_uikit::Context ctx,
    const corvanthel_engine::presets::styles::StylePreset& style, std::uint64_t revision);
// The Patterns tab of the dock's colour group; it asks for the stock patterns and keeps the
// pattern groups in step with the library before drawing.
void patterns_panel(const EditContext& c, corvanthel_uikit::Ui& ui);
// The Gradients tab of the dock's colour group: the gradients browser in the height left.
void gradients_panel(const EditContext& c, corvanthel_uikit::Ui& ui);

// Draws the open preset windows of this frame, in the floating-panel phase.
void windows(const DockContext& c, corvanthel_uikit::Context& ctx);
// True exactly for the six "window.panel.…" ids of the preset panels.
[[nodiscard]] bool handles(std::string_view id);
// Shows, hides or toggles the panel of `id` ({"show": bool} asks for a state, anything else
// toggles) and answers {"visible": …}; none for an id not handled here.
[[nodiscard]] std::optional<corvanthel_base::json::Value> menu(
    AppInterface& ui, std::string_view id, const corvanthel_base::json::Value& params);
// The check mark of a preset panel's menu item; none for any other id.
[[nodiscard]] std::optional<bool> checked(const AppInterface& ui, std::string_view id);


}  // namespace corvanthel_ui::preset_panels
