// Small pieces of the window chrome that the bars delegate to: the title bar's command search
// button, the crop ratio text and the status bar's zoom field, document facts and messages.
// Interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "corvanthel_color/pixel_format.hpp"

#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_doc {
struct Document;
}  // namespace corvanthel_doc

namespace corvanthel_ui::chrome_ui {

// The search button: a 28-point "search" icon, selected while the command palette is open, its
// tooltip naming the shortcut of "edit.search"; a click opens or closes the palette.
void search_button(const DocumentsContext& c, corvanthel_uikit::Ui& ui);

// The status bar's info choices: key and menu label, in menu order.
struct InfoChoice {
  std::string_view key, label;
  friend bool operator==(const InfoChoice&, const InfoChoice&) = default;
};
[[nodiscard]] std::span<const InfoChoice> info_choices();
// The English label of a colour mode in the profile texts ("RGB", "Gray").
[[nodiscard]] std::string_view mode_label(corvanthel_color::ColorMode mode);
// The document's flat size and its layered size (never below the flat one) in bytes.
[[nodiscard]] std::pair<std::uint64_t, std::uint64_t> document_sizes(
    const corvanthel_doc::Document& doc);
// A byte count in "G", "M" or "K" with one decimal.
[[nodiscard]] std::string size_text(std::uint64_t bytes);
// "Untagged {mode}", "Invalid {mode} profile", "Unnamed {mode} profile" or the profile's
// description without control characters, at most 128 characters, trimmed.
[[nodiscard]] std::string profile_text(const corvanthel_doc::Document& doc);
// The info text of `key`; the dimensions for a key not in the table.
[[nodiscard]] std::string status_info_text(const corvanthel_doc::Document& doc,
                                           std::string_view key, std::string_view tool_label,
                                           std::string_view profile);
// The strip's left-hand content: the zoom field, the info text with its menu, the message.
void status_bar_pro(CorvanthelApp& app, corvanthel_uikit::Ui& ui);

}  // namespace corvanthel_ui::chrome_ui

namespace corvanthel_ui::panels {

inline constexpr float kStatusBarHeight = 24.0f;
// The strip along the window's bottom edge, job progress at its right end.
void status_bar(CorvanthelApp& app, corvanthel_uikit::Context& ctx);

}  // namespace corvanthel_ui::panels
