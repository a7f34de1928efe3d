// The Photo Filter editor: a preset filter or a custom colour, the density and Preserve
// Luminosity. A preset is recognised by its colour's bytes alone; "filter" is never written.
#include <array>
#include <vector>

#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "dropdown.hpp"

#include <fmt/format.h>

namespace corvanthel_ui::adjust_editors {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

// Shows a colour filter's settings from params on each call and writes back what the user changes.
// The colour under "color" decides which row is selected: it is looked up in this table, and
// picking a row stores that row's colour as hex. Which radio button is on is not in params; it
// lives in the context's temporary data, under an id derived from the editor's. The table's order
// matters, because its first entry is the default colour, the first match wins and the dropdown's
// rows follow the same indices.
constexpr PhotoFilterPreset kPhotoFilters[] = {
    {"warming85", "Warming Filter (85)", {236, 138, 0}},
    {"warmingLBA", "Warming Filter (LBA)", {250, 150, 0}},
    {"warming81", "Warming Filter (81)", {235, 177, 19}},
    {"cooling80", "Cooling Filter (80)", {0, 109, 255}},
    {"coolingLBB", "Cooling Filter (LBB)", {0, 93, 255}},
    {"cooling82", "Cooling Filter (82)", {0, 181, 255}},
    {"red", "Red", {234, 26, 26}},
    {"orange", "Orange", {243, 132, 23}},
    {"yellow", "Yellow", {249, 227, 28}},
    {"green", "Green", {25, 201, 25}},
    {"cyan", "Cyan", {29, 203, 234}},
    {"blue", "Blue", {29, 53, 234}},
    {"violet", "Violet", {155, 29, 234}},
    {"magenta", "Magenta", {227, 24, 227}},
    {"sepia", "Sepia", {172, 122, 51}},
    {"deepRed", "Deep Red", {255, 0, 0}},
    {"deepBlue", "Deep Blue", {0, 34, 205}},
    {"deepEmerald", "Deep Emerald", {0, 140, 0}},
    {"deepYellow", "Deep Yellow", {255, 213, 0}},
    {"underwater", "Underwater", {0, 194, 177}},
};

Rgb rgb_of_bytes(const std::array<std::uint8_t, 3>& b) {
  return {float(b[0]) / 255.0f, float(b[1]) / 255.0f, float(b[2]) / 255.0f};
}

}  // namespace

std::span<const PhotoFilterPreset> photo_filter_presets() { return kPhotoFilters; }

// The comparison is made on 8-bit channels, so a float colour matches as soon as it converts to
// the same three bytes: 255, 0, 0 gives index 15, "deepRed". Alpha plays no part.
std::optional<std::size_t> matched_photo_filter(const Rgb& rgb) {
  const uik::Color32 c = color32_of(rgb);
  for (std::size_t i = 0; i < std::size(kPhotoFilters); ++i)
    if (kPhotoFilters[i].bytes == std::array<std::uint8_t, 3>{c.r, c.g, c.b}) return i;
  return std::nullopt;
}

Edit photo_filter(uik::Ui& ui, json::Object& params, uik::Id id) {
  uik::Context ctx = ui.ctx();
  Rgb current = rgb_of(params, "color", rgb_of_bytes(kPhotoFilters[0].bytes));
  const std::optional<std::size_t> matched = matched_photo_filter(current);
  const uik::Id custom_id = id.with("photo-filter-custom");
  // With nothing stored yet, the mode follows the colour: custom when no preset matches. After
  // that the stored mode wins, even when a custom colour happens to equal a preset.
  bool custom = ctx.data().get_temp<bool>(custom_id).value_or(!matched.has_value());
  Edit out;
  ui.horizontal([&](uik::Ui& row) {
    if (row.add(uik::RadioButton(!custom, std::string(i18n::t("Filter:")))).clicked())
      custom = false;
    row.add_enabled_ui(!custom, [&](uik::Ui& inner) {
      std::vector<widgets::DropdownEntry> entries;
      if (!matched) entries.push_back({"Custom", {}, true});
      for (std::size_t i = 0; i < std::size(kPhotoFilters); ++i)
        entries.push_back({kPhotoFilters[i].label, {}, matched == i});
      const auto picked = widgets::dropdown_entries(
          inner, fmt::format("photo-filter-{}", id.value()), entries, 190.0f);
      // An unmatched colour puts the "Custom" row first and moves the presets down by one, so row
      // 3 is then preset 2. Row 0 is "Custom" itself, and picking it changes nothing.
      const std::size_t offset = matched ? 0 : 1;
      if (picked && *picked >= offset) {
        current = rgb_of_bytes(kPhotoFilters[*picked - offset].bytes);
        params.insert_or_assign("color", hex_of(current));
        out |= Edit{true, true};
      }
    });
  });
  ui.horizontal([&](uik::Ui& row) {
    if (row.add(uik::RadioButton(custom, std::string(i18n::t("Color:")))).clicked()) custom = true;
    row.add_enabled_ui(custom, [&](uik::Ui& inner) {
      const Edit picked = color_button(inner, current);
      if (picked.changed) params.insert_or_assign("color", hex_of(current));
      out |= picked;
    });
  });
  // Stored after both rows, so that a click on either radio button lasts into the next call.
  // Switching the mode alone touches neither params nor the returned edit.
  ctx.data().insert_temp(custom_id, custom);
  static constexpr SliderSpec kDensity[] = {{"density", "Density", 0.0f, 100.0f, 25.0f, "%"}};
  out |= sliders(ui, params, kDensity);
  out |= toggle_box(ui, params, "preserveLuminosity", true, "Preserve Luminosity");
  return out;
}

}  // namespace corvanthel_ui::adjust_editors
