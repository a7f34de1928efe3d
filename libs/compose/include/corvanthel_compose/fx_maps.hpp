// The grey maps of shadows, glows and bevels computed from a layer's coverage map: radii,
// offsets, blurs, contours, noise and lighting, plus the contour tables glows and bevels use.
// Pure functions, except that bevel textures read the render's pattern cache.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "corvanthel_compose/effect_map.hpp"

namespace corvanthel_doc::effects {
struct Shadow;
struct Glow;
struct Bevel;
struct BevelContour;
struct Contour;
}  // namespace corvanthel_doc::effects
namespace corvanthel_compose::pattern {
class PreparedPatterns;
}

namespace corvanthel_compose::effects {

// A contour table: samples over inputs 0..1; none stands for the identity.
using Lut = std::optional<std::vector<float>>;

// Every value v becomes the table at clamp(v, 0, 1) with linear interpolation; no table leaves
// the map unchanged.
[[nodiscard]] Map apply_lut(Map map, const Lut& table);
// A Linear contour leaves the map unchanged; a Custom one remaps it through its curve table.
[[nodiscard]] Map apply_contour(Map map, const corvanthel_doc::effects::Contour& contour);
// The curve table of a contour; none for Linear.
[[nodiscard]] Lut contour_lut(const corvanthel_doc::effects::Contour& contour);

// The position-fixed noise value 0..1 of document pixel (x, y).
[[nodiscard]] float noise_at(std::int32_t x, std::int32_t y);

// The opacity map of a drop shadow (inner = false) or an inner shadow. (x0, y0) is the document
// position of the map's top-left pixel.
[[nodiscard]] Map shadow_map(float global_angle, const Map& coverage,
                             const corvanthel_doc::effects::Shadow& shadow, bool inner,
                             std::int32_t x0, std::int32_t y0);
// The opacity map of an outer glow (inner = false) or an inner glow.
[[nodiscard]] Map glow_map(const Map& coverage, const corvanthel_doc::effects::Glow& glow,
                           bool inner, std::int32_t x0, std::int32_t y0);

// Where bevel maps lie: the document position of the map and the frame origin linked textures
// start from.
struct BevelPlacement {
  double x0 = 0.0, y0 = 0.0;
  double origin_x = 0.0, origin_y = 0.0;
};
struct BevelMaps {
  std::array<Map, 2> maps;  // highlight, shadow
  std::uint8_t tag = 0;     // 0 inside the body, 1 under it, 2 over it on both sides of the edge
};
[[nodiscard]] BevelMaps bevel_maps(float global_angle, float global_altitude, const Map& coverage,
                                   const corvanthel_doc::effects::Bevel& bevel,
                                   const BevelPlacement& placement,
                                   const pattern::PreparedPatterns& patterns);

// The glow's contour squeezed into inputs 0..range (saturating above); none for identity.
[[nodiscard]] Lut ranged_lut(const corvanthel_doc::effects::Glow& glow, float range);
// The bevel contour squeezed into the top `range` of the input; 4096 entries.
[[nodiscard]] std::vector<float> bevel_contour_lut(
    const corvanthel_doc::effects::BevelContour& contour);

}  // namespace corvanthel_compose::effects
