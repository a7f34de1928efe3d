// The Channels panel: one row per channel of the active document (composite, colour channels,
// the active layer's mask, alpha and spot channels, the quick mask), each with its eye,
// thumbnail, name and shortcut; clicks target, show, hide, load and rename channels, the row
// menus and the button bar configure them. Every change is a command queued while the panel
// draws and run after it. Interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_engine/channel_view.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/panel_actions.hpp"
#include "corvanthel_uikit/id.hpp"
#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit
namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc
namespace corvanthel_color {
enum class ColorMode : std::uint8_t;
}

namespace corvanthel_ui::channels_panel {

// One row of the panel.
struct Row {
  enum class Kind : std::uint8_t { Composite, ColorChannel, AlphaChannel, QuickMask, LayerMask };
  Kind kind = Kind::Composite;
  std::uint64_t index = 0;  // of a colour or alpha channel
  friend bool operator==(const Row&, const Row&) = default;
  // The "channel" value of the row's commands.
  [[nodiscard]] corvanthel_base::json::Value reference() const;
};

// The colour channels of a mode as the panel counts them.
[[nodiscard]] std::size_t color_channel_count(corvanthel_color::ColorMode mode);
// The rows of `doc` in order; the layer-mask row when the active layer has a mask.
[[nodiscard]] std::vector<Row> rows(const corvanthel_doc::Document& doc, bool layer_mask);

// What the list draws from, for one frame.
struct ListInputs {
  const corvanthel_doc::Document* doc = nullptr;
  corvanthel_engine::channel_cmds::ChannelView view;
  bool gray_mask = false;     // the active layer's mask is shown alone in grey
  bool mask_view_off = true;  // no layer-mask view at all
  bool layer_mask_targeted = false;
  // The active layer when it has a layer mask.
  const corvanthel_doc::Layer* mask_layer = nullptr;
  [[nodiscard]] std::size_t color_rows() const;
};

// What one row shows.
struct RowLook {
  std::string name;
  std::optional<std::uint32_t> shortcut;  // n of Cmd+n
  bool eye = false;
  bool highlighted = false;
  bool italic = false;
  friend bool operator==(const RowLook&, const RowLook&) = default;
};
[[nodiscard]] RowLook look(const Row& row, const ListInputs& in);

// The commands of a click on a row's eye, and of a click on the row with the modifiers held;
// `set_mask_target` gets the layer-mask target request (set or clear) when the click makes one.
[[nodiscard]] std::pair<std::string, corvanthel_base::json::Value> eye_command(
    const Row& row, const ListInputs& in);
[[nodiscard]] std::pair<std::string, corvanthel_base::json::Value> click_command(
    const Row& row, const ListInputs& in, bool command, bool shift, bool alt,
    std::optional<bool>& set_mask_target);

// One entry of a row's context menu: a command entry, a separator, or the two overlay
// submenus of a channel.
struct MenuItem {
  std::string label;  // English, or "✓ " and the English label
  std::string id;
  corvanthel_base::json::Value params;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};
struct MenuSeparator {
  friend bool operator==(const MenuSeparator&, const MenuSeparator&) = default;
};
struct OverlayMenus {
  corvanthel_base::json::Value channel;
  friend bool operator==(const OverlayMenus&, const OverlayMenus&) = default;
};
using MenuEntry = std::variant<MenuItem, MenuSeparator, OverlayMenus>;
[[nodiscard]] std::vector<MenuEntry> menu_entries(const Row& row, const ListInputs& in);

// The two "channel.options" entries of what a channel's colour indicates.
[[nodiscard]] std::vector<MenuItem> indicates_entries(const corvanthel_base::json::Value& channel,
                                                      bool indicates_selected);

// The overlay colours and opacities the submenus offer.
struct OverlayColor {
  std::string_view label;
  std::string_view value;
};
[[nodiscard]] std::span<const OverlayColor> overlay_color_table();
[[nodiscard]] std::span<const std::int32_t> overlay_opacity_table();

// A menu entry: the translated label; a click queues (id, params) and closes the menu.
void item(corvanthel_uikit::Ui& ui, panels::PanelActions& commands, std::string_view label,
          std::string_view id, corvanthel_base::json::Value params);
void indicates_items(corvanthel_uikit::Ui& ui, panels::PanelActions& commands,
                     corvanthel_base::json::Value channel, bool indicates_selected);
void overlay_colors(corvanthel_uikit::Ui& ui, panels::PanelActions& commands,
                    corvanthel_base::json::Value channel);

// The composite's thumbnail and one per colour channel of the document (none for Bitmap,
// Grayscale and Duotone, three for Indexed, RGB, Lab and Multichannel, four for CMYK): the
// composite reduced to a longest side of 56 pixels and centred in a transparent square as wide
// as that side; the composite's pixels made opaque, each colour channel an opaque grey of the
// pixel's colour in the document's mode (inverted for CMYK, so that ink is dark).
[[nodiscard]] std::vector<corvanthel_uikit::ColorImage> composite_images(
    const corvanthel_doc::Document& doc);

// The id of the in-place rename field of an alpha channel.
[[nodiscard]] corvanthel_uikit::Id rename_key(corvanthel_doc::DocId doc, std::uint64_t alpha);
// Starts the in-place rename of alpha channel `alpha` of a document with `name` in its field (a
// document renames one channel at a time).
void begin_rename(corvanthel_uikit::Context ctx, corvanthel_doc::DocId doc, std::uint64_t alpha,
                  std::string name);

// Draws the panel for the active document and runs the queued commands.
void show(const PanelContext& c, corvanthel_uikit::Ui& ui);

}  // namespace corvanthel_ui::channels_panel
