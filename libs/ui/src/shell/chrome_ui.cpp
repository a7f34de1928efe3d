// The window chrome's small pieces.
#include "corvanthel_ui/chrome_ui.hpp"

#include <charconv>

#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::chrome_ui {

void search_button(const DocumentsContext& c, corvanthel_uikit::Ui& ui) {
  ui.spacing_mut().item_spacing.x = 6.0f;
  const std::string tip = shortcuts::tip_label(c.docs, "Search commands", "edit.search");
  if (icons::button(ui, "search", c.ui.ui_state.palette_open, tip, 28.0f).clicked())
    c.ui.ui_state.palette_open = !c.ui.ui_state.palette_open;
}

namespace {

std::optional<double> decimal(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  // A leading plus sign reads as the number after it; from_chars takes only the minus.
  if (text.starts_with('+')) text.remove_prefix(1);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::pair<double, double>> crop_ratio(std::string_view text, double width,
                                                    double height) {
  if (text == "original") return std::pair{width, height};
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto left = decimal(text.substr(0, colon));
  const auto right = decimal(text.substr(colon + 1));
  if (!left || !right) return std::nullopt;
  return std::pair{*left, *right};
}

}  // namespace corvanthel_ui::chrome_ui
