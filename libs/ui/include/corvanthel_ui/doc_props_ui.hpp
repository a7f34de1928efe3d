// The document's own properties in the Properties tab: the canvas size with its link, the
// orientation, resolution, colour mode, depth and fill, the rulers and grids, and the guides.
// Rows only queue commands; they run after the whole body is drawn. Interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::doc_props_ui {

// What the document's sections work on beyond the documents and the interface state: the
// shell's door, which names the shortcuts in their tooltips, and what the menus answer for them,
// bound by the shell: the check mark of `id`, whether `id` can run now, and a menu command with
// parameters, run as the menu bar runs it.
struct DocPropsContext : DocumentsContext {
  ShellDoor& shell;
  std::function<std::optional<bool>(std::string_view id)> checked;
  std::function<bool(std::string_view id)> enabled;
  std::function<CommandResult(corvanthel_uikit::Context& ctx, std::string_view id,
                              const corvanthel_base::json::Value& params)>
      invoke;
  DocPropsContext(CorvanthelApp& app);  // NOLINT: a narrowing view
};

// A row of the drop-downs: English label, the document's value and the command that sets it.
struct ModeRow {
  std::string_view label;
  std::uint8_t value;
  std::string_view command;
  std::string_view tooltip;  // empty for none
  friend bool operator==(const ModeRow&, const ModeRow&) = default;
};
// The colour modes in the drop-down's order, the bit depths, and the ruler units (stored value,
// label) by the ruler unit preference.
[[nodiscard]] std::span<const ModeRow> color_modes();
[[nodiscard]] std::span<const ModeRow> bit_depths();
[[nodiscard]] std::span<const std::pair<std::string_view, std::string_view>> ruler_units();

// The "image.canvasSize" parameters of an edit of the width or the height of a `width` ×
// `height` canvas; none when the size stays.
[[nodiscard]] std::optional<corvanthel_base::json::Value> canvas_resize_params(
    std::uint32_t width, std::uint32_t height, bool width_edited, bool height_edited, bool linked,
    float new_width, float new_height);
// "Resolution: {dpi} pixels/inch" with the resolution rounded to one decimal.
[[nodiscard]] std::string resolution_text(float ppi);

// A section's header; whether it is open.
bool section(corvanthel_uikit::Ui& ui, std::string_view key, std::string_view title);
// The width or height field; whether an edit was finished this frame, and its value.
std::pair<bool, float> committed_field(corvanthel_uikit::Ui& ui, std::string_view key,
                                       float current);
// The canvas origin's box: "0 px", taking no input.
void dim_field(corvanthel_uikit::Ui& ui);
// The panel body for the active document, then its queued commands.
void properties(const DocPropsContext& c, corvanthel_uikit::Ui& ui);

}  // namespace corvanthel_ui::doc_props_ui
