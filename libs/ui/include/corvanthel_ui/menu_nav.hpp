// The keyboard in the in-window menus: a highlight moved up and down the rows of a menu level,
// submenus opened and closed, the neighbouring top menu opened, the highlighted row chosen, the
// menus closed; a moving pointer takes the highlight over. The record lives in the toolkit's
// frame memory between frames; interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_uikit/id.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
class Response;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::menu_nav {

// One drawn row of a level; separators are no rows.
struct Row {
  std::optional<std::string> id;   // the command of a leaf row; none for a submenu row
  corvanthel_uikit::Id widget_id;  // for a submenu row, the id its submenu's id derives from
  bool enabled = false;
  friend bool operator==(const Row&, const Row&) = default;
};

// The navigation record. Level 0 is the open top menu, level 1 the submenu opened from one of
// its rows, and so on.
struct Nav {
  std::optional<std::size_t> open_top;            // index into `top_ids`
  std::vector<corvanthel_uikit::Id> top_ids;      // the top menus' pop-up ids in bar order
  std::size_t active_level = 0;                   // the level the arrow keys act on
  std::vector<std::optional<std::size_t>> focus;  // the highlighted row of each level
  std::vector<std::vector<Row>> rows;             // the rows drawn at each level this frame
  std::vector<corvanthel_uikit::Id> level_ids;    // the menu container showing each level
  std::optional<float> bar_bottom;                // the menu bar's bottom edge
  std::vector<std::optional<corvanthel_uikit::Rect>> anchors;  // the row that opened a level
  bool keyboard_moved = false;  // the highlight moved by key and is not yet scrolled into view
  std::optional<std::size_t> pending_focus;  // a level opened by key: highlight its first row
  std::size_t levels_drawn = 0;              // how many levels this frame has drawn so far

  // The stored record (a fresh one when none is), reconciled with the open pop-ups: opening
  // another top menu or closing the menus starts afresh.
  static Nav load(corvanthel_uikit::Context& ctx);
  // As `load`, moving the record out of the store until `put_back` returns it (the menu bar's
  // frame, which reads it once and stores it at its end).
  static Nav take(corvanthel_uikit::Context& ctx);
  // Writes the record back, with the open marker while a menu is open.
  void store(corvanthel_uikit::Context& ctx) const;
  // As `store`, moving the record into the store.
  void put_back(corvanthel_uikit::Context& ctx) &&;
  // Starts a frame's levels: none is drawn yet.
  void begin_levels() { levels_drawn = 0; }
  // Records that `level` is drawn in this frame in the menu container `level_id`. Its rows, and
  // those of the levels below and above it, stay as the last frame recorded them until they are
  // recorded again: a level drawn again from its kept output keeps the very rows it recorded.
  void begin_level(std::size_t level, corvanthel_uikit::Id level_id);
  // Ends a frame's levels: the levels deeper than those it drew are dropped.
  void end_levels();
  // Moves the highlight one enabled row down or up, wrapping.
  void step(std::size_t level, bool down);
  // Opens the submenu of the row at `level` whose widget is `widget` and asks for its first row
  // to be highlighted.
  void open_sub(corvanthel_uikit::Context& ctx, std::size_t level, corvanthel_uikit::Id widget);
  // After a row was drawn and recorded: a moving pointer takes the highlight, a row moved onto
  // by key scrolls into view.
  void after_row(corvanthel_uikit::Ui& ui, std::size_t level, std::size_t index, bool focused,
                 const corvanthel_uikit::Response& response);
  // The frame's keys in the open menus: Escape, the arrows, Enter and Space. Enter or Space on
  // an enabled leaf row writes its id into `chosen`.
  void keys(corvanthel_uikit::Context& ctx, std::vector<corvanthel_uikit::Id> top,
            std::optional<std::string>& chosen);

  // The highlighted, in-range row of `level`, if any.
  [[nodiscard]] const Row* highlighted(std::size_t level) const;
  friend bool operator==(const Nav&, const Nav&) = default;
};

// True while a menu of the in-window bar is open, and for two frames after it closed: the key
// handling runs before the bar is drawn.
[[nodiscard]] bool is_open(const corvanthel_uikit::Context& ctx);
// Whether the stored record is idle for a bar whose menus' pop-up ids are `top`: it was stored
// with no menu open and knows those ids, so that a frame with no menu open leaves it as it is.
[[nodiscard]] bool idle_for(const corvanthel_uikit::Context& ctx,
                            const std::vector<corvanthel_uikit::Id>& top);
// Whether the pointer is known, inside `rect` (edges included) and over the layer `ui` draws on.
[[nodiscard]] bool pointer_on(const corvanthel_uikit::Ui& ui, corvanthel_uikit::Rect rect);

}  // namespace corvanthel_ui::menu_nav
