#include "corvanthel_text/warp.hpp"

namespace corvanthel_text::warp {

namespace gw = corvanthel_geom::warp;

std::optional<gw::WarpStyle> preset_of_keyword(std::string_view keyword) {
  for (gw::WarpStyle s : gw::kWarpStyles) {
    if (s == gw::WarpStyle::None || s == gw::WarpStyle::Custom) continue;
    if (gw::long_name(s) == keyword) return s;
  }
  return std::nullopt;
}

std::optional<Warp> Warp::create(const corvanthel_doc::text::TextWarp& settings,
                                 const gw::Bounds& box) {
  const auto style = preset_of_keyword(settings.style);
  if (!style) return std::nullopt;
  const auto prepared =
      gw::StyleWarp::create(*style, !settings.horizontal, box, settings.value,
                            settings.horizontal_distortion, settings.vertical_distortion);
  if (!prepared) return std::nullopt;
  return Warp(*style, *prepared);
}

}  // namespace corvanthel_text::warp
