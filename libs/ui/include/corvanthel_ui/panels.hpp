// The strip at the top of the window in place of the window system's title bar: room for the
// window buttons, the in-window menu bar (without a native one), the document title and the
// command search; dragging it moves the window, a double-click maximises or restores it.
// Interface thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_uikit/fonts.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::menus {
struct VisibleMenus;
}  // namespace corvanthel_ui::menus

namespace corvanthel_ui::panels {

inline constexpr float kTitleBarHeight = 32.0f;
inline constexpr float kButtonsInset = 78.0f;  // with the window-buttons inset, else 10
inline constexpr float kTitleGap = 16.0f;
inline constexpr float kMinElidedRoom = 80.0f;
inline constexpr double kDoubleClickGuard = 0.5;  // seconds the window must have been focused

// What the title bar reads: the documents for the title, the interface's title-bar switches,
// and what fills the strip: the in-window menu bar's titles (giving its right edge) and the
// command search, both drawn by their owners.
struct TitleBarContext {
  const AppDocuments& docs;
  const AppInterface& ui;
  std::function<float(corvanthel_uikit::Ui&)> menu_bar;
  std::function<void(corvanthel_uikit::Ui&)> search_button;
  // The menus the bar shows (the list its titles come from): while it, the title and the
  // switches stay, the strip is drawn again from its kept output. Without it the strip is built
  // every frame.
  std::function<std::shared_ptr<const menus::VisibleMenus>()> shown_menus;
  // The bar's open menu with its keys and the entry chosen from it: drawn right after the titles
  // in a frame whose input may choose an entry (so that what it runs shows in the rest of the
  // strip), else after the strip, which may then be drawn from its kept output.
  std::function<void(corvanthel_uikit::Ui&)> open_menu;
};

// "Ondrel", or "Ondrel - name" with "  •" while the active document has unsaved changes.
[[nodiscard]] std::string window_title(const AppDocuments& docs);
// The title to draw between `left` and `right`: whole when it fits with its gaps, else cut
// between characters and ended with "…" when more than 80 points are free, else nothing. Only the
// head that the room could show is laid out.
[[nodiscard]] std::string fitted_title(const corvanthel_uikit::Context& ctx, std::string_view title,
                                       const corvanthel_uikit::FontId& font, float left,
                                       float right);
// Draws the strip and handles it for this frame; the first thing drawn.
void title_bar(const TitleBarContext& c, corvanthel_uikit::Context& ctx);

}  // namespace corvanthel_ui::panels
