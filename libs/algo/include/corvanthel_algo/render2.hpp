// The drawing of the generating Render filters: the soft primitives they emit (tapered capsules
// and rotated ellipses with a two-colour gradient), the polyline their paths follow, and the
// compositor that draws a list of primitives into a layer, the Tree generator with its 34
// species, the Flame generator and the Picture Frame generator with its sixteen styles.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "corvanthel_geom/geom.hpp"

namespace corvanthel_raster {
class Surface;
}

namespace corvanthel_algo::render2 {

enum class FlameStyle : std::uint8_t { Normal, Violent, Flat };

enum class FlameShape : std::uint8_t { Parallel, ToCenter, Spread, Oval, Pointed };

enum class FlameType : std::uint8_t {
  OneFlameAlongPath,
  MultipleFlamesAlongPath,
  MultipleFlamesPathDirections,
  MultipleFlamesVariousLength,
  CandleLight,
  MultipleFlamesOneDirection,
};

// How a primitive combines with those drawn before it in its list: source-over, adding, or the
// larger of each component.
enum class PrimBlend : std::uint8_t { Over, Add, Max };

// A tapered segment with round ends: radius r0 at (x0, y0), r1 at (x1, y1).
struct Capsule {
  float r0 = 0.0f, r1 = 0.0f;
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  friend bool operator==(const Capsule&, const Capsule&) = default;
};
// An ellipse of semi-axes rx, ry, its rx axis turned by `angle` radians from +x towards +y.
struct Ellipse {
  float rx = 0.0f, ry = 0.0f, angle = 0.0f;
  float cx = 0.0f, cy = 0.0f;
  friend bool operator==(const Ellipse&, const Ellipse&) = default;
};

// One soft primitive, in document pixel coordinates (y growing downwards). Plain value.
struct Prim {
  using Capsule = render2::Capsule;
  using Ellipse = render2::Ellipse;

  std::variant<Capsule, Ellipse> shape;
  // Straight RGBA at gradient position 0 (a capsule's start, an ellipse's centre) and 1.
  std::array<float, 4> c0{}, c1{};
  // The soft edge's width in pixels; below 1 counts as 1.
  float soft = 1.0f;
  PrimBlend mode = PrimBlend::Over;
  friend bool operator==(const Prim&, const Prim&) = default;

  // The pixels the primitive can touch; {0, 0, 0, 0} when an edge is not finite.
  [[nodiscard]] corvanthel_geom::Rect bounds() const;
};

// A polyline with the arc length at each of its points.
struct Spine {
  std::vector<std::array<float, 2>> points;
  std::vector<float> lengths;  // lengths[0] = 0; the last is the spine's length

  Spine() = default;
  explicit Spine(std::vector<std::array<float, 2>> points);

  // The position and unit tangent at arc length `s`, clamped to the spine: (0, 0) and (1, 0)
  // without points, the point and (0, −1) for one point.
  struct Place {
    std::array<float, 2> at;
    std::array<float, 2> tangent;
  };
  [[nodiscard]] Place at(float s) const;
};

// Draws `prims` in list order into `target` within `rect`, through the first channel of `mask`
// (clamped to 0..1) when given: the primitives combine among themselves by their blends in a
// premultiplied buffer, which is laid over the layer with source-over once. Cells of one tile
// each run on the shared pool; each cell reads only its own pixels, so an 8-bit target's cells
// are drawn straight into their tiles (into copies of shared ones). Returns the union of
// the primitives' bounds clipped to `rect`, {0, 0, 0, 0} (nothing written) when none reaches it.
corvanthel_geom::Rect composite(corvanthel_raster::Surface& target, std::span<const Prim> prims,
                                const corvanthel_geom::Rect& rect,
                                const corvanthel_raster::Surface* mask);

// The options of the Tree filter. Plain value; every field is clamped where it is used.
struct TreeOptions {
  std::array<float, 3> leaves_color{};
  std::array<float, 3> branches_color{};
  std::uint32_t base_tree_type = 1;  // 1..34; 0 as 1, above 34 as 34, the raw value seeds
  std::uint32_t light_direction = 3;
  float leaves_amount = 50.0f;
  float leaves_size = 100.0f;
  float branches_height = 100.0f;
  float branches_thickness = 100.0f;
  std::uint32_t seed = 0;
  float x = 0.5f, y = 0.95f;  // the base point as fractions of the rectangle
  float size = 0.8f;          // the height as a fraction of the rectangle's height
  bool default_leaves = true;
  bool custom_branch_color = false;
  bool flat_shading = false;
  friend bool operator==(const TreeOptions&, const TreeOptions&) = default;
};

// How a species grows: branching limbs, a conifer's whorls, a palm's fronds or a clump of culms.
enum class TreeHabit : std::uint8_t { Spreading, Conifer, Palm, Clump };

// One species of the Tree filter. Leaf shapes: 0 none, 1 broad, 2 oval, 3 needle cluster,
// 4 wide, 5 round blossom, 6 long narrow, 7 frond leaflet.
struct TreeSpecies {
  std::string_view name;
  TreeHabit habit;
  std::uint8_t leaf_shape;
  std::uint32_t depth;     // levels of branching
  std::uint32_t branches;  // children per branch
  float spread;            // degrees
  float length_ratio;
  float trunk;
  float droop;
  float wobble;
  float thickness;
  std::array<float, 3> leaf, bark;
  std::optional<std::array<float, 3>> fruit;
};

// The species of a `base_tree_type`: 0 and 1 the first, 34 and above the last.
[[nodiscard]] const TreeSpecies& tree_species(std::uint32_t base_tree_type);
// The 34 species' names in species-number order.
[[nodiscard]] std::span<const std::string_view, 34> tree_type_names();
// The light angle θ (radians, from +x towards +y) of a Tree's `light_direction`.
[[nodiscard]] float tree_light_angle(std::uint32_t light_direction);

// The Tree filter's drawing in `rect`: every branch segment in growth order, then the leaves,
// blossoms and fruit ordered by their shading keys (equal keys in growth order). The same options
// and rectangle always give the same list.
[[nodiscard]] std::vector<Prim> tree(const TreeOptions& options, const corvanthel_geom::Rect& rect);

// The options of the Flame filter. Plain value; every field is clamped where it is used.
struct FlameOptions {
  bool use_custom_color = false;
  std::array<float, 4> color{};  // its alpha scales the intensity
  float length = 150.0f;
  float width = 40.0f;
  float angle = 0.0f;  // degrees, 0 up: the direction of the one-direction type
  float interval = 60.0f;
  float turbulent = 25.0f;
  float jag = 25.0f;
  float opacity = 75.0f;
  float flame_lines = 20.0f;
  float flame_bottom_alignment = 20.0f;
  std::uint32_t seed = 0;
  std::uint32_t quality = 0;  // draft 0 … fine 4: the least segments per line
  bool randomize_length = false;
  bool adjust_interval_for_loops = true;
  bool randomize_shapes = false;
  FlameStyle flame_style = FlameStyle::Normal;
  FlameShape flame_shape = FlameShape::Parallel;
  FlameType flame_type = FlameType::OneFlameAlongPath;
  friend bool operator==(const FlameOptions&, const FlameOptions&) = default;
};

// The colour at place t along a flame (0 its base, 1 its tip): the fire gradient or the custom
// colour's tints, with the intensity that fades towards the tip as alpha.
[[nodiscard]] std::array<float, 4> flame_colour(const FlameOptions& options, float t);

// Segments per flame line along a spine of `length` pixels at `quality`, and lines per flame.
[[nodiscard]] std::uint32_t flame_segments(float length, std::uint32_t quality);
[[nodiscard]] std::uint32_t flame_line_count(float flame_lines);

// Appends one flame along `spine`, `width` wide: six additive glow ellipses, then its lines of
// capsules from base to tip. `state` is the render random stream, advanced by the draws made.
void draw_flame(std::vector<Prim>& out, const Spine& spine, const FlameOptions& options,
                std::uint64_t& state, float width);

// The Flame filter's drawing along `paths` (each a polyline in document coordinates, in order).
[[nodiscard]] std::vector<Prim> flame(const FlameOptions& options,
                                      std::span<const std::vector<std::array<float, 2>>> paths);

// At least as many primitives as `flame` gives for these options and paths, worked out without
// building them (saturating), so that a caller can refuse a drawing too large for memory.
[[nodiscard]] std::uint64_t flame_prim_estimate(
    const FlameOptions& options, std::span<const std::vector<std::array<float, 2>>> paths);

// The options of the Picture Frame filter. Plain value; every field is clamped where it is used.
struct FrameOptions {
  std::array<float, 4> vine_color{};    // vines, lines, scallops, bamboo
  std::array<float, 4> flower_color{};  // flowers, berries, dots, stars, hearts, corners
  std::array<float, 4> leaf_color{};    // leaves (its RGB)
  std::uint32_t frame = 1;              // style 1..16; 0 as 1, above 16 as 16; the raw value seeds
  float margin = 4.0f;
  float size = 50.0f;
  float arrangement = 50.0f;
  std::uint32_t lines = 1;
  float thickness = 30.0f;
  float fade = 0.0f;
  std::uint32_t seed = 0;
  friend bool operator==(const FrameOptions&, const FrameOptions&) = default;
};

// The four families of frame styles.
enum class FrameFamily : std::uint8_t { Vine, Bamboo, Line, Ornament };

// The style names of "frame" 1..16, in order, and the family of a style number (0 as 1, above
// 16 as 16).
[[nodiscard]] std::span<const std::string_view, 16> frame_style_names();
[[nodiscard]] FrameFamily frame_family(std::uint32_t frame);

// An ellipse leaf whose base is at (x, y), pointing along `angle`.
void leaf(std::vector<Prim>& out, const std::array<float, 3>& colour, float x, float y, float angle,
          float size);
// A flower of `petals` petals around (x, y), turned by `phase`, with its centre disc.
void flower(std::vector<Prim>& out, std::uint32_t petals, const std::array<float, 4>& petal,
            const std::array<float, 4>& centre, float x, float y, float size, float phase);

// The Picture Frame filter's drawing inside `rect`. The same options always give the same list.
[[nodiscard]] std::vector<Prim> picture_frame(const FrameOptions& options,
                                              const corvanthel_geom::Rect& rect);

// At least as many primitives as `picture_frame` gives for these options and rectangle, worked
// out without building them (saturating).
[[nodiscard]] std::uint64_t picture_frame_prim_estimate(const FrameOptions& options,
                                                        const corvanthel_geom::Rect& rect);

}  // namespace corvanthel_algo::render2
