// A row of text tabs drawn into a rectangle the caller has reserved: the dock's panel groups,
// the notices viewer and dialog panes use it. Tabs that do not fit are narrowed, their titles
// cut with an ellipsis, and when even narrowed tabs do not fit the rest are offered in an
// overflow menu. `fit` and `squeeze` are pure; `pro_tabs` runs on the interface thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_uikit/id.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
struct Galley;
struct FontId;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::tab_strip {

// A tab index with the width it is given.
using Placed = std::pair<std::size_t, float>;

struct Fit {
  std::vector<Placed> visible;      // ascending tab index
  std::vector<std::size_t> hidden;  // ascending
};

// Which tabs are shown, and how wide, for natural widths in `available` points with tabs no
// narrower than `minimum` (or their natural width); the active tab is always shown.
[[nodiscard]] Fit fit(std::span<const float> widths, std::size_t active, float available,
                      float minimum);
// Shares `available` among the tabs `indices` (in that order): the widest lose width first,
// down to one common cap, never below `minimum` or above their natural width.
[[nodiscard]] std::vector<Placed> squeeze(std::span<const float> widths,
                                          std::span<const std::size_t> indices, float available,
                                          float minimum);
// The text on one line at most `max_width` wide (at least 1), cut and ended with "…" when
// longer. Only the head that such a row can show is laid out (`corvanthel_uikit::row_head`), so
// the cost is the row's, however long the text.
[[nodiscard]] std::shared_ptr<const corvanthel_uikit::Galley> elided(
    const corvanthel_uikit::Ui& ui, std::string_view text, const corvanthel_uikit::FontId& font,
    corvanthel_uikit::Color32 color, float max_width);

// The least width a strip must give the tabs of `titles` (English, translated when drawn) for
// no title to be cut.
[[nodiscard]] float uncut_width(corvanthel_uikit::Context& ctx,
                                std::span<const std::string> titles);

struct StripResult {
  std::vector<std::pair<std::size_t, corvanthel_uikit::Rect>> tabs;  // left to right
  std::optional<corvanthel_uikit::Rect> overflow;
  bool double_clicked = false;
};

// Draws the tabs (English titles, translated when drawn) over the strip rectangle up to
// `right_limit`, and sets `active` to the tab the user picks. With `collapsed` no tab is drawn
// as active. Takes no space in the region's layout.
StripResult pro_tabs(corvanthel_uikit::Ui& ui, corvanthel_uikit::Id id,
                     corvanthel_uikit::Rect strip, std::span<const std::string> titles,
                     std::size_t& active, bool collapsed, float right_limit);

}  // namespace corvanthel_ui::tab_strip
