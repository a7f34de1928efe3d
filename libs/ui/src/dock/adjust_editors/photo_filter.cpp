// The Photo Filter editor: a preset filter or a custom colour, the density and Preserve
// Luminosity. A preset is recognised by its colour's bytes alone; "filter" is never written.
#include <array>
#include <vector>

#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "dock/adjust_editors/declared.hpp"
#include "widgets/dropdown.hpp"

#include <fmt/format.h>

namespace corvanthel_ui::adjust_editors {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

// Edits the "color" parameter through two alternatives, a list of preset colours and a free colour
// button, then adds the density slider and a checkbox. The preset shown is derived afresh in each
// call by comparing the stored colour with the table, while the choice between the two radio
// buttons lives in the context's temporary data under an id made from the caller's. Edits go
// straight into the caller's params, and the returned flags combine those of all the controls.
constexpr auto& kPhotoFilters = corvanthel_doc::adjust::kPhotoFilterPresets;

Rgb rgb_of_bytes(const std::array<std::uint8_t, 3>& b) {
  return {float(b[0]) / 255.0f, float(b[1]) / 255.0f, float(b[2]) / 255.0f};
}

}  // namespace

std::span<const PhotoFilterPreset> photo_filter_presets() { return kPhotoFilters; }

// Compares after rounding to bytes, so a float colour that went through hex text still finds its
// preset. The first entry wins if two presets share a colour; nullopt means a custom colour.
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
  // Without a stored choice, a colour that matches no preset starts on the custom side. Once
  // stored, the choice holds even if the custom colour happens to equal a preset.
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
      // An unmatched colour puts "Custom" at index 0 and shifts the presets by one: picked index 3
      // is then preset 2. Picking "Custom" itself gives 0, which is below the offset, and changes
      // nothing.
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
  ctx.data().insert_temp(custom_id, custom);
  static constexpr SliderSpec kDensity[] = {{"density", "Density", 0.0f, 100.0f, "%"}};
  out |= sliders(ui, params, "photoFilter", kDensity);
  out |= toggle_box(ui, params, declared("photoFilter", "preserveLuminosity"),
                    "Preserve Luminosity");
  return out;
}

}  // namespace corvanthel_ui::adjust_editors
