// The monochrome icon set: every icon whitened once so that a tint colours it, the square icon
// buttons of tool bars and side rails, and the cursors painted over the canvas. Drawing runs on
// the interface thread; the icon map may be read from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
class Response;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::icons {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// SVG text with its black and current-colour parts drawn white, strokes of width 2 at 1.75 and
// a white default fill on the root element.
[[nodiscard]] std::string whiten(std::string_view svg);
// Icon name → whitened SVG text or unchanged PNG bytes; built on first use.
[[nodiscard]] const std::map<std::string, Bytes, std::less<>>& white_icons();

// The tools the icon table names: one icon for every tool number.
inline constexpr std::size_t kToolIconCount = 54;
// The icon name of a tool number (0 … 53); "square" beyond the table.
[[nodiscard]] std::string_view tool_icon(std::size_t tool);

// The toolkit's URI for an icon's bytes: "bytes://icons/<name>.png" or ".svg".
[[nodiscard]] std::string uri(std::string_view name, const std::vector<std::uint8_t>& bytes);
// Draws the icon (the "square" icon for an unknown name) at side × side points, tinted.
void image(corvanthel_uikit::Ui& ui, std::string_view name, corvanthel_uikit::Color32 tint,
           corvanthel_uikit::Rect rect);

// Paints an icon button's background by state; the tint for its icon.
corvanthel_uikit::Color32 button_chrome(corvanthel_uikit::Ui& ui, corvanthel_uikit::Rect rect,
                                        bool selected, bool hovered);
corvanthel_uikit::Response button(corvanthel_uikit::Ui& ui, std::string_view name, bool selected,
                                  std::string_view tooltip, float size);
// The look of `button` painted over a place allocated before, for rows whose buttons must all
// know this frame's clicks before any of them is drawn.
corvanthel_uikit::Response paint_button(corvanthel_uikit::Ui& ui,
                                        const corvanthel_uikit::Response& r, std::string_view name,
                                        bool selected, std::string_view tooltip);
corvanthel_uikit::Response rail_button(corvanthel_uikit::Ui& ui, std::string_view name,
                                       bool selected, std::string_view tooltip, float size);

// The icon as a cursor with its hot spot at (fx, fy) of its size on the pointer.
void cursor(corvanthel_uikit::Context& ctx, std::string_view name, corvanthel_uikit::Vec2 pointer,
            corvanthel_uikit::Vec2 hot, float size);
// A small pointer triangle at the pointer with the icon beside it.
void cursor_marked(corvanthel_uikit::Context& ctx, std::string_view name,
                   corvanthel_uikit::Vec2 pointer, float size);
void arrow_cursor(corvanthel_uikit::Context& ctx, corvanthel_uikit::Vec2 pointer);

}  // namespace corvanthel_ui::icons
