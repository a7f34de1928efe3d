// The Window > Arrange commands: tiled layouts, tabs, extra document windows and copying the
// active view's zoom and position to the others, with their enabled and check states.
// Interface thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "corvanthel_ui/lib.hpp"

namespace corvanthel_ui::view_cmds {

inline constexpr std::string_view kArrangePrefix = "window.arrange.";
// The tiled layouts `cells` lays out.
inline constexpr std::array<std::string_view, 10> LAYOUTS = {"tile",
                                                             "tileAllVertically",
                                                             "tileAllHorizontally",
                                                             "twoUpVertical",
                                                             "twoUpHorizontal",
                                                             "threeUpVertical",
                                                             "threeUpHorizontal",
                                                             "threeUpStacked",
                                                             "fourUp",
                                                             "sixUp"};
// The other suffixes of "window.arrange.".
inline constexpr std::array<std::string_view, 9> ARRANGE_ACTIONS = {
    "cascade",           "consolidateAllToTabs", "floatInWindow",
    "floatAllInWindows", "newWindowForDocument", "matchZoom",
    "matchLocation",     "matchRotation",        "matchAll"};

// Whether `id` is one of the "window.arrange." commands.
[[nodiscard]] bool handles_arrangement(std::string_view id);
// Carries out "window.arrange." + `suffix`.
[[nodiscard]] CommandResult arrange(CorvanthelApp& app, std::string_view suffix);
// Adds an extra window on the active document, from a copy of its view: {"window": id}.
[[nodiscard]] CommandResult new_document_window(CorvanthelApp& app);
// Whether an arrangement id can be chosen now; none for other ids.
[[nodiscard]] std::optional<bool> arrangement_enabled(const CorvanthelApp& app,
                                                      std::string_view id);
// The check mark of a layout id: whether it is the current arrangement; none for other ids.
[[nodiscard]] std::optional<bool> arrangement_checked(const CorvanthelApp& app,
                                                      std::string_view id);

}  // namespace corvanthel_ui::view_cmds
