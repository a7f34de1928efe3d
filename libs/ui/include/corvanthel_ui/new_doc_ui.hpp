// The New Document dialog: its preset table and categories, the display units of its size
// fields, the recent settings kept in the preferences ("recentNewDocuments"), the fields it
// opens with, what "Create" sends to "file.new", and the body with its category row, card grid
// and details column. Everything the body shows is read from and written to the dialog's
// fields; it runs no command. Interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui {
struct AppDocuments;
}

namespace corvanthel_ui::new_doc_ui {

// A built-in preset: its category, its name (also its card's id), its size in pixels and its
// resolution in pixels per inch.
struct Preset {
  std::string_view category;
  std::string_view name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float resolution = 72.0f;
};
// The 31 presets, category by category in tab order.
[[nodiscard]] std::span<const Preset> presets();
// The category tabs in order, "Recent" first.
[[nodiscard]] std::span<const std::string_view> categories();

// A display unit of the size fields: its code, its English label and its units per inch (0 for
// pixels, which are shown as they are).
struct Unit {
  std::string_view code;
  std::string_view label;
  double per_inch = 0.0;
};
[[nodiscard]] std::span<const Unit> units();

// The value `pixels` shows in `unit` at `resolution` pixels per inch (at least 1); pixels for
// "px" and any unknown code.
[[nodiscard]] double to_unit(std::string_view unit, double pixels, double resolution);
// The pixels a value `value` in `unit` stands for, rounded half away from zero.
[[nodiscard]] double from_unit(std::string_view unit, double value, double resolution);

// The most recent settings kept, and the sides and resolutions a usable one has.
inline constexpr std::size_t kMaxRecent = 20;
inline constexpr std::uint32_t kMaxSide = 300000;
inline constexpr double kMaxResolution = 30000.0;

// A usable recent entry: its label ("Custom" when it was not made from a preset), the fields it
// applies ("__unit" included) and its size and resolution.
struct RecentDoc {
  std::string label;
  corvanthel_base::json::Object fields;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float resolution = 72.0f;
};
// One stored entry as a recent setting; none when it is not an object, its sides are not whole
// numbers in 1..300000 or its resolution, when present, is not a number in 1..30000.
[[nodiscard]] std::optional<RecentDoc> recent_doc(const corvanthel_base::json::Value& entry);
// The usable stored entries, newest first, at most 20.
[[nodiscard]] std::vector<RecentDoc> recent(const AppDocuments& docs);

// The fields the dialog opens with: the defaults with the newest usable recent entry applied
// ("__preset" "__recent0"), or the defaults alone.
[[nodiscard]] corvanthel_base::json::Object initial_fields(const AppDocuments& docs);
// Sets the preset's size and resolution, selects its card and shows inches for print
// resolutions (300 and more), pixels otherwise.
void apply_preset(corvanthel_base::json::Object& fields, const Preset& preset);
// Stores a new resolution; outside pixels the pixel size follows it, so that the physical size
// stays, and the preset is no longer the one selected.
void set_resolution(corvanthel_base::json::Object& fields, double resolution);
// What is wrong with the size the fields hold: a width or height that is not a whole number of
// pixels from 1 to `kMaxSide` (such as a typed 0), which the dialog shows and does not create;
// none when both sides can be made.
[[nodiscard]] std::optional<std::string> size_problem(const corvanthel_base::json::Object& fields);
// The parameters of "file.new": every field whose key does not begin with "__".
[[nodiscard]] corvanthel_base::json::Object command_params(
    const corvanthel_base::json::Object& fields);
// Records confirmed settings as the newest recent entry, replacing an equal one and keeping at
// most 20; settings that make no usable entry are not recorded.
void remember(AppDocuments& docs, const corvanthel_base::json::Object& fields);

// A card of the grid: its id, its translated label, its unit ("in" or "px"), the fields a click
// copies and its size and resolution.
struct Card {
  std::string id;
  std::string label;
  std::string unit;
  corvanthel_base::json::Object fields;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float resolution = 72.0f;
};
// The category shown: "__category" when it is a text, else "Recent" with recent settings and
// "Film & Video" without.
[[nodiscard]] std::string current_category(const corvanthel_base::json::Object& fields,
                                           bool any_recent);
// The cards of a category: one per recent setting for "Recent", the presets of a preset
// category, none for any other name.
[[nodiscard]] std::vector<Card> cards(std::string_view category, std::span<const RecentDoc> recent);
// A card's size line: "{} x {} px @ {} ppi", or in inches for inch cards, each number to one
// decimal and without one when whole.
[[nodiscard]] std::string caption(const Card& card);

// An 11.5-point label in the secondary text colour.
void small_label(corvanthel_uikit::Ui& ui, std::string_view text);
// Draws the body: the category row, a hairline, the card pane and the details column.
void body(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& fields,
          std::span<const RecentDoc> recent);

}  // namespace corvanthel_ui::new_doc_ui
