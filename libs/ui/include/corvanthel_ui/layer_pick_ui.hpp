// The canvas's menu of the layers under a point: asked of "layer.pickAt", listed topmost first
// at the pointer, and the chosen one selected. Interface thread.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_doc/ids.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit
namespace corvanthel_engine {
class Session;
}

namespace corvanthel_ui::layer_pick_ui {

using Candidate = std::pair<corvanthel_doc::LayerId, std::string>;

// The layers with pixels at document point (x, y), topmost first; empty on any failure.
[[nodiscard]] std::vector<Candidate> layers_at(corvanthel_engine::Session& session, double x,
                                               double y);
// Opens the menu at the screen point `anchor` when layers are under the point; else closes one.
bool open(const EditContext& c, std::array<float, 2> anchor, double x, double y);
// Draws the open menu; Escape or a press outside closes it.
void show(const EditContext& c, corvanthel_uikit::Context& ctx);
// Closes the menu and selects `layer` alone.
void choose(const EditContext& c, corvanthel_doc::LayerId layer);

// The list's width for names `widest` points wide at most: 140 to 360.
[[nodiscard]] float list_width(float widest, float button_margin);
// The list: one row per candidate, the current layer's selected; a click sets `chosen`.
void pick_list(corvanthel_uikit::Ui& ui, std::span<const Candidate> candidates,
               corvanthel_uikit::Rect content, std::optional<corvanthel_doc::LayerId> current,
               std::optional<corvanthel_doc::LayerId>& chosen);

}  // namespace corvanthel_ui::layer_pick_ui
