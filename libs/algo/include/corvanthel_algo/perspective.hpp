// Perspective warp: planes laid out over a layer and moved corner by corner, corners that meet
// linked, the warped edges levelled or plumbed, and the point map that sends each plane's content
// projectively to its warped quad with linked planes joined along their shared edges. Plain
// values, safe to share between threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_algo/homography.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::perspective {

using corvanthel_geom::Point;

// One plane: its corners on the unwarped layer, clockwise from the top left, and where each
// corner goes.
struct Plane {
  std::array<Point, 4> src{};
  std::array<Point, 4> dst{};
  friend bool operator==(const Plane&, const Plane&) = default;
};

// Level the warped edges nearer horizontal, plumb those nearer vertical, or both.
enum class Straighten : std::uint8_t { Horizontal = 0, Vertical = 1, Auto = 2 };
// "h", "level", "horizontal"; "v", "vertical"; "auto", "both" (ASCII case aside).
[[nodiscard]] std::optional<Straighten> parse_straighten(std::string_view text);

// Corners (plane index, corner index) whose layout positions coincide within half a pixel of the
// group's first member, in the order met; singletons included.
using CornerGroup = std::vector<std::pair<std::size_t, std::size_t>>;
[[nodiscard]] std::vector<CornerGroup> linked_corners(const std::vector<Plane>& planes);
// Every linked group's members take the mean of their layout and of their warped positions.
void unify(std::vector<Plane>& planes);
// Linked corners unified, then the warped edges levelled and/or plumbed, edge by edge.
void straighten(std::vector<Plane>& planes, Straighten mode);

// Whether every warped corner lies within 1e-9 of its layout corner on both axes.
[[nodiscard]] bool planes_change_nothing(const std::vector<Plane>& planes);

struct PlaneMap {
  std::array<std::optional<std::size_t>, 4> neighbours{};  // the plane sharing each edge
  Homography to_layout;
  Homography from_layout;
  Homography to_warped;
  std::array<Point, 4> layout{};
};

// Layout positions to warped positions, plane by plane, blended across shared edges.
class PerspectiveMap {
 public:
  // None for no planes or a plane whose quads give no homography.
  [[nodiscard]] static std::optional<PerspectiveMap> create(std::vector<Plane> planes);
  [[nodiscard]] Point map(Point p) const;
  [[nodiscard]] const std::vector<PlaneMap>& planes() const { return planes_; }

 private:
  std::vector<PlaneMap> planes_;
};

}  // namespace corvanthel_algo::perspective
