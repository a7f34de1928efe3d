// The home screen: the start page shown over the central panel (below its top 32 points) while no
// document is open, or when asked for: a sidebar with the logo, New and Open, and a main area
// with the welcome title and the recent files as thumbnail cards. It keeps no state: what it
// reads is cloned from the interface state each frame, and a click takes effect after drawing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui::canvas {

// The sidebar's width, a card's size and the gaps between cards, in points.
inline constexpr float kHomeSidebar = 220.0f;
inline constexpr float kCardWidth = 180.0f;
inline constexpr float kCardHeight = 230.0f;
inline constexpr float kCardGap = 24.0f;

// Whether the home screen is due: never while a background opening is pending; otherwise when
// no document is open and "autoShowHomeScreen" is on, or when it was asked for with the number
// of documents open now.
[[nodiscard]] bool home_shown(const DocumentsView& view);
// The number of cards in one row of a main area `width` points wide: at least one.
[[nodiscard]] std::size_t home_columns(float width);
// What the home screen reads and does: the documents (how many are open, when each recent file
// was opened), the interface state (the recent list, the New dialog), the thumbnail folder, and
// what its clicks run: Open…, clearing the recent files and opening one of them.
struct HomeContext {
  const AppDocuments& docs;
  AppInterface& ui;
  const AppServices& services;
  std::function<void()> open_dialog_file;
  std::function<void()> clear_recent;
  std::function<void(const std::string& path)> open_path;
};

// Draws the home screen over the central panel `central` when it is due, then runs what a click
// asked for: clearing the recent files or opening one of them.
void home_overlay(const HomeContext& c, const corvanthel_uikit::Ui& central);

}  // namespace corvanthel_ui::canvas
