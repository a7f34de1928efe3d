// The Layer Comps panel: the list of the active document's comps with the "Last Document State"
// row, their option toggles and missing-layer warnings, and the footer that steps through,
// creates, updates and deletes comps. Drawn on the interface thread; the one command a frame
// produces runs after drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "corvanthel_base/json.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_doc {
struct Document;
}
namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui {
struct EditContext;
}

namespace corvanthel_ui::comps_ui {

// The row height the panel gives its list.
inline constexpr float kRowHeight = 26.0f;

// The comp the rows and the footer treat as current; none when `found` is false.
struct CurrentComp {
  bool found = false;
  std::optional<std::uint32_t> id;
  [[nodiscard]] std::optional<std::uint32_t> comp() const {
    return found ? id : std::nullopt;
  }
  friend bool operator==(const CurrentComp&, const CurrentComp&) = default;
};

// The selected comp while the document still has it, else the last applied comp (found only
// while it exists), else none.
[[nodiscard]] CurrentComp current_comp(std::optional<std::uint32_t> selected,
                                       const corvanthel_doc::Document& doc);

// The one command a frame of the panel runs: id and parameters. A later click replaces it.
using PendingCommand = std::optional<std::pair<std::string, corvanthel_base::json::Value>>;

// The colours of the list, by role.
struct ListColors {
  corvanthel_uikit::Color32 hover;
  corvanthel_uikit::Color32 name;
  corvanthel_uikit::Color32 secondary;
  corvanthel_uikit::Color32 muted;
  corvanthel_uikit::Color32 icon;
  corvanthel_uikit::Color32 accent;
  corvanthel_uikit::Color32 hairline;
  corvanthel_uikit::Color32 warning;
  corvanthel_uikit::Color32 selection;
};

// What the list body reads and the two slots it writes.
struct ListContext {
  float row_height = kRowHeight;
  std::optional<std::uint32_t> last_applied;
  std::optional<std::uint32_t> selected;
  const corvanthel_doc::Document* document = nullptr;
  PendingCommand* pending = nullptr;
  std::optional<std::uint32_t>* new_selection = nullptr;
  ListColors colors;
};

// The list colours of the region's theme.
[[nodiscard]] ListColors list_colors(const corvanthel_uikit::Ui& ui);

// The list body: the "Last Document State" row, then one row per comp (or the help text).
void comp_rows(corvanthel_uikit::Ui& ui, const ListContext& list);

// The Delete, New and Update buttons, added in that order into a right-to-left group.
void footer_buttons(corvanthel_uikit::Ui& ui, std::optional<std::uint32_t> selected,
                    PendingCommand& pending);

// The list's highest height for the panel's available height: 70 points less, within 80..320.
[[nodiscard]] float list_height(float available);

// The panel for the active document; runs the frame's command after drawing.
void panel(const EditContext& c, corvanthel_uikit::Ui& ui);

}  // namespace corvanthel_ui::comps_ui
