// The Properties group's frame: the header of the active layer, the quick actions by layer kind,
// the Properties tab's choice of body (its sections are props_sections.hpp's), and the
// Adjustments tab with the adjustment layer's controls. Interface thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_doc/ids.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/props_sections.hpp"
#include "corvanthel_ui/theme.hpp"

namespace corvanthel_uikit {
class Ui;
class Id;
}  // namespace corvanthel_uikit

namespace corvanthel_doc {
struct Layer;
struct LayerContent;
namespace adjust {
struct Adjustment;
}
}  // namespace corvanthel_doc

namespace corvanthel_ui::props_layout {

struct QuickAction {
  std::string_view label, command;
  friend bool operator==(const QuickAction&, const QuickAction&) = default;
};

// The candidates of a layer kind, in order.
[[nodiscard]] std::span<const QuickAction> quick_action_candidates(
    const corvanthel_doc::LayerContent& content);
// "Artboard", the adjustment's label, or the kind word and " Layer".
[[nodiscard]] std::string kind_label(const corvanthel_doc::Layer& layer);
[[nodiscard]] std::string_view kind_icon(const corvanthel_doc::LayerContent& content);
// The label of adjustment kind `index` (the position in `Adjustment::kind`); "Adjustment"
// beyond the sixteen.
[[nodiscard]] std::string_view adjustment_label(std::size_t index);

// The quick actions' rows in `width`: the number of buttons in each row and their width.
struct ButtonRow {
  std::size_t count = 0;
  float width = 0.0f;
  friend bool operator==(const ButtonRow&, const ButtonRow&) = default;
};
[[nodiscard]] std::vector<ButtonRow> quick_action_rows(float width, std::size_t actions);

void header(corvanthel_uikit::Ui& ui, const corvanthel_doc::Layer& layer);
// The candidates whose commands exist and are enabled now.
[[nodiscard]] std::vector<QuickAction> visible_quick_actions(
    const DockContext& c, const corvanthel_doc::LayerContent& content);
// The section of quick actions; the command of the button clicked in this frame.
std::optional<std::string_view> quick_actions_ui(const DockContext& c, corvanthel_uikit::Ui& ui,
                                                 const corvanthel_doc::LayerContent& content);

}  // namespace corvanthel_ui::props_layout

namespace corvanthel_ui::panels {

// What a layer's header and sections draw from: while it stays the same they are drawn again
// from their kept output.
struct LayerSectionsKey {
  Tokens tokens;
  i18n::Lang lang;
  std::uint64_t layer = 0;
  std::string name, kind;
  std::string_view icon;
  std::optional<corvanthel_geom::Rect> bounds;
  bool linked = true;
  std::array<bool, 3> open{};
  std::array<bool, 6> align{};
  std::vector<props_layout::QuickAction> quick;
  bool operator==(const LayerSectionsKey&) const = default;
};
// The key of the Properties tab drawn in `ui` while the tab shows the active layer's header and
// sections alone, which the key stands for; none while it shows anything else (no document, the
// document's properties, an artboard's, an adjustment's, a type, fill or shape layer's).
[[nodiscard]] std::optional<LayerSectionsKey> layer_sections_key(const DockContext& c,
                                                                 corvanthel_uikit::Ui& ui);
// The Properties tab: the document's properties, or the active layer's.
void properties(const DockContext& c, corvanthel_uikit::Ui& ui);

// The Adjustments tab's entries: command key, icon and label.
struct AdjustmentCell {
  std::string_view key, icon, label;
  friend bool operator==(const AdjustmentCell&, const AdjustmentCell&) = default;
};
[[nodiscard]] std::span<const AdjustmentCell> adjustment_cells();
void adjustments(const EditContext& c, corvanthel_uikit::Ui& ui);
// The adjustment layer's Properties body: the editor, the visibility and clipping switches, the
// reset button.
void adjustment_controls(const DockContext& c, corvanthel_uikit::Ui& ui,
                         corvanthel_doc::LayerId layer,
                         const corvanthel_doc::adjust::Adjustment& adjustment);

}  // namespace corvanthel_ui::panels
