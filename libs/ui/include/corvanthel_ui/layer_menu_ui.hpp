// The context menu of a Layers-panel row: the layer commands that apply to the row's layer (or
// to the selected layers), "Rename Layer…" and the row of label-colour swatches. Chosen commands
// are queued on the panel's list. Interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "corvanthel_doc/ids.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/layer_row_ui.hpp"
#include "corvanthel_ui/panel_actions.hpp"

namespace corvanthel_uikit {
class Ui;
}
namespace corvanthel_doc {
struct Layer;
}

namespace corvanthel_ui {
struct MenusView;
struct Tokens;
}

namespace corvanthel_ui::layer_menu_ui {

// A separator (empty command) or an English label with its command id.
struct Entry {
  std::string_view label;
  std::string_view command;
  [[nodiscard]] bool is_separator() const { return command.empty(); }
  friend bool operator==(const Entry&, const Entry&) = default;
};

// The entries for `layer`'s row in order; `multi`: the menu acts on several selected layers.
[[nodiscard]] std::vector<Entry> entries(const corvanthel_doc::Layer& layer, bool multi,
                                         bool has_selection);

// The label colours in swatch order: English names and command values.
struct LabelSwatch {
  std::string_view label;
  std::string_view value;
};
[[nodiscard]] std::span<const LabelSwatch> label_swatches();

// One "layer.setProps" per target with the colour and one "coalesce" key of the frame.
[[nodiscard]] std::vector<layer_row_ui::Command> color_actions(
    std::span<const corvanthel_doc::LayerId> targets, std::uint8_t colour, std::uint64_t frame);

// The eight swatches, the row's label ringed unless the menu acts on the selection; a click
// sets `chosen` to the swatch's index.
void label_row(corvanthel_uikit::Ui& ui, const Tokens& tokens, const corvanthel_doc::Layer& layer,
               bool acts_on_selection, std::optional<std::uint8_t>& chosen);

// Draws the menu; true when "Rename Layer…" was chosen.
bool show(const MenusView& view, corvanthel_uikit::Ui& ui, const corvanthel_doc::Layer& layer,
          bool multi, panels::PanelActions& pending);

}  // namespace corvanthel_ui::layer_menu_ui
