// The preset panels: their shared interface state, the events of the preset browser, the four
// floating preset windows (Styles, Shapes, Tool Presets, Clone Source), the menu items that show
// the preset panels, the browser's edits as preset commands, and the custom shape picker of the
// Custom Shape tool with the placing of the chosen shape. Interface thread only.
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

// What the browser hands back, in the order it arose within a frame.
namespace ev {
struct Select {
  std::string id;
  friend bool operator==(const Select&, const Select&) = default;
};
struct Activate {
  std::string id;
  friend bool operator==(const Activate&, const Activate&) = default;
};
struct Drop {
  std::array<float, 2> at{};
  std::string id;
  friend bool operator==(const Drop&, const Drop&) = default;
};
struct Rename {
  std::string id, name;
  friend bool operator==(const Rename&, const Rename&) = default;
};
struct Delete {
  std::string id;
  friend bool operator==(const Delete&, const Delete&) = default;
};
struct Move {
  std::string id, group;
  friend bool operator==(const Move&, const Move&) = default;
};
struct RenameGroup {
  std::string group, name;
  friend bool operator==(const RenameGroup&, const RenameGroup&) = default;
};
struct DeleteGroup {
  std::string group;
  friend bool operator==(const DeleteGroup&, const DeleteGroup&) = default;
};
struct NewGroup {
  friend bool operator==(const NewGroup&, const NewGroup&) = default;
};
struct New {
  friend bool operator==(const New&, const New&) = default;
};
struct Import {
  friend bool operator==(const Import&, const Import&) = default;
};
}  // namespace ev

using Ev = std::variant<ev::Select, ev::Activate, ev::Drop, ev::Rename, ev::Delete, ev::Move,
                        ev::RenameGroup, ev::DeleteGroup, ev::NewGroup, ev::New, ev::Import>;

// What a panel shows in its browser: groups of items in display order.
struct ItemView {
  std::string id;     // the preset's name (a pattern's id): its identity in events
  std::string label;  // tooltip in grid mode, row text in list mode, a rename's first text
};
struct GroupView {
  std::string name;
  std::vector<ItemView> items;
};
struct BrowserOptions {
  std::string new_tip;                     // tooltip of the footer's plus button
  corvanthel_uikit::Rect drop_rect;        // where a dropped item gives `ev::Drop`
  std::optional<std::string> import_tip;   // present: the footer has an import button
  float max_height = 300.0f;               // the scroll area's largest height
};
// Paints the thumbnail of item `k` of group `g` into the rectangle.
using PaintItem = std::function<void(corvanthel_uikit::Ui&, corvanthel_uikit::Rect, std::size_t g,
                                     std::size_t k)>;

// The preset browser: the rename row, the groups with their items as a grid of thumbnails (a
// list at sizes of 20.5 points or less), and the footer. It keeps its view state in `state` and
// reports what the user did; only the rows in view are laid out and painted.
std::vector<Ev> browser(corvanthel_uikit::Ui& ui, PresetUi& state, std::string_view kind,
                        const std::vector<GroupView>& groups, const BrowserOptions& options,
                        const PaintItem& paint_item);
// The grid of a group's items in `width` points at thumbnail `size`: columns, cell edge, gap,
// left inset and the area's height for `n` items.
struct GridLayout {
  std::size_t columns = 1;
  float cell_w = 0.0f, cell_h = 0.0f, gap = 0.0f, inset = 0.0f;
  float height = 0.0f;
};
[[nodiscard]] GridLayout grid_layout(float width, float size, std::size_t n);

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
// The source point under the brush at `cursor` (document pixels) for the retouch tools' marker:
// the active slot's source moved by the brush's offset from its reference (the anchor when
// aligned, else where the gesture started), turned and scaled by the slot's transform. None when
// the active slot has no source.
[[nodiscard]] std::optional<std::array<double, 2>> clone_sample_point(
    const DocumentsView& app, std::optional<std::array<double, 2>> cursor);
// The 64 × 64 thumbnail of a custom shape (white, its coverage as alpha, painted with a tint) and
// of a layer style (the style on a sample shape), kept in the context's temporary memory: made
// once and reused until the preset, the preset revision or the theme changes.
[[nodiscard]] corvanthel_uikit::TextureId shape_texture(
    corvanthel_uikit::Context ctx, const corvanthel_engine::presets::shapes::ShapePreset& shape,
    std::uint64_t revision);
[[nodiscard]] corvanthel_uikit::TextureId style_texture(
    const corvanthel_engine::Session& session, corvanthel_uikit::Context ctx,
    const corvanthel_engine::presets::styles::StylePreset& style, std::uint64_t revision);
// The Patterns tab of the dock's colour group; it asks for the stock patterns and keeps the
// pattern groups in step with the library before drawing.
void patterns_panel(const EditContext& c, corvanthel_uikit::Ui& ui);
// The Gradients tab of the dock's colour group: the gradients browser in the height left.
void gradients_panel(const EditContext& c, corvanthel_uikit::Ui& ui);
// The gradient presets by group as swatches of the current colours, their list at most
// `max_height` points high; a click selects the tool's gradient, a double click or a drop
// applies it. The dock's Gradients tab and the Gradient tool's picker show it.
void gradients_browser(const EditContext& c, corvanthel_uikit::Ui& ui, float max_height);
// A gradient's swatch across `r`: every column the stops interpolated at its centre.
void gradient_swatch(corvanthel_uikit::Ui& ui, corvanthel_uikit::Rect r,
                     const std::vector<corvanthel_engine::presets::gradients::Resolved>& stops);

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
// Runs the ".edit" or ".new" command an edit event of the browser stands for; a refusal goes
// to the status line. The other events are dropped.
void generic(const EditContext& c, std::string_view kind, std::string_view prefix, Ev event,
             corvanthel_base::json::Value params);
// Red, green, blue, alpha in 0..1 (display values) as the toolkit's premultiplied colour.
[[nodiscard]] corvanthel_uikit::Color32 c32(const std::array<float, 4>& rgba);

// The name of the custom shape a drag places: the chosen one, else "Heart".
[[nodiscard]] std::string chosen_shape(const DocumentsView& view);
// The custom shape picker of the Custom Shape tool's options bar.
void shape_picker(const ToolMenuContext& c, corvanthel_uikit::Ui& ui);
// Places the chosen custom shape into `rect` ({x, y, width, height}), keeping its aspect when
// asked, with the fill and stroke of a new shape; an error goes to the status line.
void finish_custom_shape(const EditContext& c, const std::array<double, 4>& rect, bool keep_aspect,
                         corvanthel_base::json::Value fill, corvanthel_base::json::Value stroke);

}  // namespace corvanthel_ui::preset_panels
