// Reads the input as JSON with the Show record's reader and the dock layout's: neither crashes,
// a value that reads writes back into a value that reads the same, and the dock layout's column
// heights for a height taken from the input are finite and as many as the groups shown.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/dock.hpp"
#include "corvanthel_ui/view_cmds.hpp"

namespace {

namespace json = corvanthel_base::json;

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 65536) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (json::nesting_depth(text) >= 64) return 0;
  const auto parsed = json::parse(text);
  if (!parsed) return 0;

  corvanthel_ui::view_cmds::Show show;
  if (from_json(*parsed, json::Source::Tree, show)) {
    corvanthel_ui::view_cmds::Show again;
    check(static_cast<bool>(from_json(to_json(show), json::Source::Tree, again)) && again == show);
  }

  using corvanthel_ui::dock::DockLayout;
  const auto layout = DockLayout::deserialize(*parsed);
  if (!layout) return 0;
  const auto reread = DockLayout::deserialize(layout->to_value());
  check(static_cast<bool>(reread));
  check(reread->order == layout->order && reread->collapsed == layout->collapsed &&
        reread->floating == layout->floating);
  const auto shown = layout->column_order();
  const float available = float(size % 2000);
  const auto heights = layout->heights_for(shown, available, 26.0f);
  check(heights.size() == shown.size());
  for (const auto& [group, height] : heights) check(std::isfinite(height) && height >= 0.0f);
  return 0;
}
