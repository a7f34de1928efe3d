// Document cells and the tab context menu.
#include "canvas/cells.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_ui {

namespace ui = corvanthel_uikit;
namespace json = corvanthel_base::json;
using ui::Rect;

namespace view_cmds {

// Gives nothing for fewer than two documents or an unknown layout name. The "Up" layouts return
// their fixed number of cells whatever `n` is, so "sixUp" gives six even for three documents, and
// callers have to match the two counts.
std::optional<std::vector<Rect>> cells(std::string_view layout, Rect area, std::size_t n) {
  if (n < 2) return std::nullopt;
  const float x0 = area.min.x, y0 = area.min.y, w = area.width(), h = area.height();
  // Fills row by row from the top left and stops after `k` cells, so the last row may stay partly
  // empty.
  auto grid = [&](std::size_t cols, std::size_t rows, std::size_t k) {
    std::vector<Rect> out;
    const float cw = w / float(cols), ch = h / float(rows);
    for (std::size_t i = 0; i < std::min(cols * rows, k); ++i) {
      const ui::Vec2 min{x0 + float(i % cols) * cw, y0 + float(i / cols) * ch};
      out.push_back(Rect::from_min_size(min, {cw, ch}));
    }
    return out;
  };
  if (layout == "tile") {
    // The nearest to a square that holds them all: five documents give 3 columns and (5 + 2) / 3 =
    // 2 rows, with the sixth place left empty.
    const auto cols = std::size_t(std::ceil(std::sqrt(float(n))));
    return grid(cols, (n + cols - 1) / cols, n);
  }
  // "Vertically" stands for upright cells side by side, so it is one row of `n` columns;
  // "Horizontally" is one column of `n` rows.
  if (layout == "tileAllVertically") return grid(n, 1, n);
  if (layout == "tileAllHorizontally") return grid(1, n, n);
  if (layout == "twoUpVertical") return grid(2, 1, 2);
  if (layout == "twoUpHorizontal") return grid(1, 2, 2);
  if (layout == "threeUpVertical") return grid(3, 1, 3);
  if (layout == "threeUpHorizontal") return grid(1, 3, 3);
  if (layout == "fourUp") return grid(2, 2, 4);
  if (layout == "sixUp") return grid(3, 2, 6);
  if (layout == "threeUpStacked") {
    // The first cell is the full-height left half; the right half is split at `ym`.
    const float xm = x0 + w / 2.0f, ym = (area.min.y + area.max.y) / 2.0f;
    return std::vector<Rect>{Rect::from_min_max(area.min, {xm, area.max.y}),
                             Rect::from_min_max({xm, area.min.y}, {area.max.x, ym}),
                             Rect::from_min_max({xm, ym}, area.max)};
  }
  return std::nullopt;
}

}  // namespace view_cmds

namespace canvas {

std::optional<std::vector<std::pair<std::size_t, Rect>>> arranged_cells(
    std::string_view arrangement, Rect area, std::size_t n, std::optional<std::size_t> active) {
  if (!active || *active >= n) return std::nullopt;
  auto rects = view_cmds::cells(arrangement, area, n);
  if (!rects) return std::nullopt;
  std::vector<std::pair<std::size_t, Rect>> out;
  // Either count can be the smaller: five documents in "twoUpVertical" show two, three in "sixUp"
  // fill three cells.
  const std::size_t k = std::min(rects->size(), n);
  // Starts at the active document, so it always gets the first cell, and wraps round: with four
  // documents, 2 active and three cells, documents 2, 3 and 0 take cells 0, 1 and 2. As `k` is at
  // most `n`, no document comes up twice.
  for (std::size_t i = 0; i < k; ++i) out.emplace_back((*active + i) % n, (*rects)[i]);
  // Back to document order, each keeping its cell: the example becomes 0, 2, 3 with cells 2, 0, 1.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

std::optional<std::pair<std::string, json::Value>> tab_context_menu(ui::Ui& u, std::size_t index,
                                                                    std::size_t open_documents) {
  u.set_min_width(170.0f);
  struct Entry {
    std::string_view label, id;
    bool with_document, enabled;
  };
  const Entry entries[] = {{"Close", "file.close", true, true},
                           {"Close Others", "file.closeOthers", true, open_documents > 1},
                           {"Close All", "file.closeAll", false, true}};
  std::optional<std::pair<std::string, json::Value>> chosen;
  // The loop runs on after a click, so the remaining entries are still laid out in that frame; the
  // first click is the one kept.
  for (const Entry& e : entries) {
    const bool clicked = u.add_enabled_ui(e.enabled, [&](ui::Ui& inner) {
                            return inner.button(std::string(i18n::t(e.label))).clicked();
                          }).inner;
    if (clicked && e.enabled && !chosen) {
      json::Object params;
      // "Close All" goes out with empty parameters, as it concerns no single document.
      if (e.with_document) params.insert_or_assign("document", json::Value(std::uint64_t(index)));
      chosen.emplace(std::string(e.id), json::Value(std::move(params)));
    }
  }
  // The popup is closed here only once an entry has been chosen.
  if (chosen) ui::Context(u.ctx()).memory().close_popup();
  return chosen;
}

}  // namespace canvas
}  // namespace corvanthel_ui
