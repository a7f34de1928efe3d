/*
 * Matches warp style names to the geometry library's presets and builds a prepared warp from a
 * document's settings. psd_style accepts loosely written names and returns the exact keyword,
 * which is the spelling that Warp::create needs.
 */
#include "corvanthel_text/warp.hpp"

#include <string>

namespace corvanthel_text::warp {

namespace gw = corvanthel_geom::warp;

// Matches case exactly. None and Custom are skipped, so their keywords give nothing, like unknown
// ones.
std::optional<gw::WarpStyle> preset_of_keyword(std::string_view keyword) {
  for (gw::WarpStyle s : gw::kWarpStyles) {
    if (s == gw::WarpStyle::None || s == gw::WarpStyle::Custom) continue;
    if (gw::long_name(s) == keyword) return s;
  }
  return std::nullopt;
}

namespace {

// Changes only A to Z, whatever the locale; bytes of multi-byte characters pass through.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

}  // namespace

std::optional<std::string_view> psd_style(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower == "warpnone" || lower == "none") return gw::long_name(gw::WarpStyle::None);
  for (gw::WarpStyle s : gw::kWarpStyles) {
    // Skipping Custom makes its name unknown here, while None was already answered above.
    if (s == gw::WarpStyle::None || s == gw::WarpStyle::Custom) continue;
    const std::string_view keyword = gw::long_name(s);
    // The short name is the keyword without "warp", its first letter lowered.
    if (lower == ascii_lower(keyword) || lower == ascii_lower(keyword.substr(4))) return keyword;
  }
  return std::nullopt;
}

// Gives nothing when the style is not a preset or its preparation fails. The keyword psd_style
// returns for "none" is therefore refused here.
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
