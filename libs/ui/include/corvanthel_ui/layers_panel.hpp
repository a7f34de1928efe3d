// The Layers panel: the kind filter, the blend, opacity, lock and fill rows, the list of layer
// rows with the visibility sweep, drag and drop, selection clicks and renaming, and the footer;
// every change leaves through the panel's queue of commands, run after the footer. Interface
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/layer_tree_ui.hpp"
#include "corvanthel_ui/panel_actions.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc

namespace corvanthel_ui::panels {

inline constexpr float kLayerRowHeight = 32.0f;

using layer_tree_ui::DisplayRow;
// The document's tree top-most first, each group followed by its contents when it is expanded, or
// always while `every_group` (a kind filter is on).
[[nodiscard]] std::vector<DisplayRow> display_rows(const corvanthel_doc::Document& doc,
                                                   bool every_group);
// The kind-filter key of a layer: "pixel", "adjustment", "type", "shape", "smart"; none for a
// group.
[[nodiscard]] std::optional<std::string_view> kind_key(const corvanthel_doc::Layer& layer);
// Whether `layer` is the document's Background layer.
[[nodiscard]] bool is_background(const corvanthel_doc::Document& doc,
                                 corvanthel_doc::LayerId layer);

// The kind-filter keys with their icons and tooltips, the lock keys likewise.
struct ToggleRow {
  std::string_view key, icon, tooltip;
};
[[nodiscard]] std::span<const ToggleRow> kind_filters();
[[nodiscard]] std::span<const ToggleRow> lock_buttons();
// The footer's buttons, right to left: icon and tooltip.
[[nodiscard]] std::span<const ToggleRow> footer_buttons();
// The fill-or-adjustment menu: (command id, entry text) of every adjustment layer command of
// the engine's table, then the two fill layers.
[[nodiscard]] std::vector<std::pair<std::string_view, std::string>> fill_adjustment_entries();
// The layer-style menu's effects: (key, entry text).
[[nodiscard]] std::span<const std::pair<std::string_view, std::string_view>> style_entries();
// The mask button's command: Alt hides, a selection limits.
[[nodiscard]] std::string_view mask_command(bool alt, bool has_selection);
// The blend modes the drop-down offers: Pass Through only for groups.
[[nodiscard]] std::size_t blend_choices(bool group);

// Widths inside a row of width `width`: the indicator reserve, the thumbnail side and the
// indentation.
struct RowWidths {
  float reserve = 0.0f;
  float thumb = 24.0f;
  float indent = 0.0f;
};
[[nodiscard]] float indicator_reserve(const corvanthel_doc::Layer& layer);
[[nodiscard]] RowWidths row_widths(float width, std::size_t depth, std::size_t masks,
                                   float reserve);
// A drop at `fraction` of a row's height: "into" the middle 40 % of a group, else "above" the
// upper half, "below" the lower.
[[nodiscard]] std::string_view drop_position(bool group, float fraction);
// The selection mode of a click on a row: Command wins over Shift.
[[nodiscard]] std::string_view click_mode(bool command, bool shift);
// The operation of a Command-click on a thumbnail: none new, Shift add, Alt subtract, both
// intersect.
[[nodiscard]] std::string_view load_operation(bool shift, bool alt);
// The first target (0 layer mask, 1 vector mask) whose rectangle grown by 2 points holds `p`;
// 2 for none.
struct MaskTarget {
  std::uint8_t target = 0;
  corvanthel_uikit::Rect rect;
};
[[nodiscard]] std::uint8_t mask_target_at(std::span<const MaskTarget> targets,
                                          corvanthel_uikit::Vec2 p);

// The visibility sweep across the eyes of the rows: the layers done, the visibility they get
// and the frame pass it started in.
struct EyeSweep {
  std::vector<std::uint64_t> visited;
  bool visible = false;
  std::uint64_t pass = 0;
};
// The command of one swept layer.
[[nodiscard]] std::pair<std::string, corvanthel_base::json::Value> sweep_command(
    std::uint64_t layer, bool visible, std::uint64_t pass);
// One row's part of the sweep in this frame: starts it when `eye_pressed`, else joins the row
// when the pointer's path of this frame crosses `row`'s height.
void eye_sweep(corvanthel_uikit::Context& ctx, std::uint64_t layer, bool visible, bool eye_pressed,
               corvanthel_uikit::Rect row, PanelActions& actions);

// The panel, with the layer to scroll into view this frame.
void layers(const DockContext& c, corvanthel_uikit::Ui& ui,
            std::optional<corvanthel_doc::LayerId> reveal = std::nullopt);
// What the panel draws from besides the toolkit's state and its place, while no layer waits to be
// revealed: while it stays the same, the panel is drawn again from its kept output (the document
// is a snapshot: a change makes a new one).
struct LayersTabKey {
  std::shared_ptr<const corvanthel_doc::Document> doc;
  std::size_t document = 0;  // the document's place in the session's list
  std::vector<std::string> filter;
  std::vector<corvanthel_doc::LayerId> isolated, selected, collapsed_fx;
  std::optional<corvanthel_doc::LayerId> current, renaming;
  bool mask_target = false, vector_mask_target = false;
  std::uint64_t thumbs_stored = 0;
  // The list's scroll offset and the size of its content the frame before measured, which a
  // build of the list reads.
  corvanthel_uikit::Vec2 scrolled, content;
  bool link = false;  // the footer's Link Layers enabled
  std::string new_layer_tip;
  Tokens tokens;
  i18n::Lang lang;
  bool operator==(const LayersTabKey&) const = default;
};
// The key of the panel drawn in `ui`; none without a document.
[[nodiscard]] std::optional<LayersTabKey> layers_key(const DockContext& c,
                                                     corvanthel_uikit::Ui& ui);
// What a frame that draws the panel from its kept output does besides: the rows' records as the
// panel's last build left them, a rename whose row they do not hold committed, a row's drag
// forgotten at a release.
void layers_kept(const DockContext& c, corvanthel_uikit::Context& ctx);
// Runs the queued commands in order.
void run_actions(const DockContext& c, corvanthel_uikit::Context& ctx, const PanelActions& actions);

}  // namespace corvanthel_ui::panels
