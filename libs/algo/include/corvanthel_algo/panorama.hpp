// Panorama registration and compositing: per-image features, robust pair motions, placements in
// planar, cylindrical and spherical panoramas, their global adjustment and layout choice,
// exposure and vignetting compensation, seam labels and multi-band blending. Every function is
// pure and may run on any number of threads; parallel loops gather in index order, so results
// never depend on the thread count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_algo/features.hpp"
#include "corvanthel_algo/homography.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::panorama {

using corvanthel_geom::Point;

// ---- Features ----

struct ImageFeatures {
  std::vector<Point> points;
  std::vector<features::Descriptor> descriptors;  // one per point, same order
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ImageFeatures&, const ImageFeatures&) = default;
};

// One grey plane handed to `detect_many`; `mask` (width × height, non-zero where a feature may
// sit) is optional.
struct GreyImage {
  std::size_t width = 0;
  std::size_t height = 0;
  std::span<const float> gray;
  std::optional<std::span<const std::uint8_t>> mask;
};

[[nodiscard]] ImageFeatures detect(std::size_t width, std::size_t height,
                                   std::span<const float> gray,
                                   std::optional<std::span<const std::uint8_t>> mask,
                                   std::size_t max);
// `detect` of every image on the shared data-parallel pool, in input order.
[[nodiscard]] std::vector<ImageFeatures> detect_many(std::span<const GreyImage> images,
                                                     std::size_t max);

// ---- Motions ----

enum class MotionModel : std::uint8_t {
  Translation = 0,
  Rigid = 1,
  Similarity = 2,
  Projective = 3
};

// Minimal sample size of a model: 1, 2, 2, 4.
[[nodiscard]] std::size_t minimal_sample(MotionModel model);

[[nodiscard]] std::optional<Homography> fit_motion(MotionModel model, std::span<const Point> src,
                                                   std::span<const Point> dst);

struct RansacResult {
  Homography motion;
  std::vector<std::size_t> inliers;  // ascending indices into src
};

// Seeded RANSAC over `iterations` (at least one) minimal samples; dst has at least |src| entries.
[[nodiscard]] std::optional<RansacResult> ransac_motion(MotionModel model,
                                                        std::span<const Point> src,
                                                        std::span<const Point> dst,
                                                        std::uint64_t iterations,
                                                        std::uint64_t seed, double threshold);

// ---- Pair matching ----

enum class Layout : std::uint8_t {
  Auto = 0,
  Perspective = 1,
  Cylindrical = 2,
  Spherical = 3,
  Collage = 4,
  Reposition = 5,
};

// The keywords: "auto", "perspective", "cylindrical", "spherical", "collage", "reposition".
inline constexpr std::array<std::string_view, 6> kLayoutNames{
    "auto", "perspective", "cylindrical", "spherical", "collage", "reposition"};
[[nodiscard]] std::string_view name(Layout layout);
// Exact, case-sensitive comparison with the keywords.
[[nodiscard]] std::optional<Layout> parse_layout(std::string_view text);

struct PairMatch {
  std::size_t a = 0;
  std::size_t b = 0;  // a < b
  Homography b_to_a;
  std::vector<Point> a_points;
  std::vector<Point> b_points;
  friend bool operator==(const PairMatch&, const PairMatch&) = default;
};

struct AlignOptions {
  std::optional<double> focal;
  std::optional<std::size_t> reference;
  bool geometric_correction = false;
  Layout layout = Layout::Auto;
};

// The well-supported image pairs in pair order (0, 1), (0, 2), …, (1, 2), …
[[nodiscard]] std::vector<PairMatch> match_pairs(std::span<const ImageFeatures> features);

// ---- Placements ----

enum class Projection : std::uint8_t { Planar = 0, Cylindrical = 1, Spherical = 2 };

struct Bounds {
  double min_x = 0.0;
  double min_y = 0.0;
  double max_x = 0.0;
  double max_y = 0.0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

struct Placement {
  double focal = 1.0;
  Point center;
  double k1 = 0.0;
  Homography matrix;
  Projection projection = Projection::Planar;

  friend bool operator==(const Placement&, const Placement&) = default;

  // Image pixel point to panorama point; never refuses (a point sent to infinity comes back
  // infinite or NaN).
  [[nodiscard]] Point forward(double x, double y) const;
  // The projected coordinates of an image point and the homogeneous weight the matrix gives them.
  [[nodiscard]] std::pair<Point, double> project(double x, double y) const;
  // Panorama point to image pixel point; nothing behind the horizon or outside the projection.
  [[nodiscard]] std::optional<Point> inverse(double x, double y) const;
  // Projected coordinates to image pixel point.
  [[nodiscard]] std::optional<Point> unproject(double u, double v) const;
  // The panorama bounding box of an image of that size (inverted when no sample is finite).
  [[nodiscard]] Bounds bounds(double width, double height) const;
  // The placement of the same image enlarged s times.
  [[nodiscard]] Placement scaled(double s) const;
};

struct Link {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::uint64_t inliers = 0;
  friend bool operator==(const Link&, const Link&) = default;
};

struct Alignment {
  std::vector<std::optional<Placement>> placements;
  std::vector<Link> links;
  std::uint64_t reference = 0;
  double focal = 0.0;
  double k1 = 0.0;
  double rms = 0.0;
  Layout layout = Layout::Perspective;
  friend bool operator==(const Alignment&, const Alignment&) = default;

  // The alignment of the same images enlarged s times (placements scaled, focal and rms times s).
  [[nodiscard]] Alignment scaled(double s) const;
};

// Retained correspondences of an accepted pair with that many inliers (at most 80, evenly spread).
[[nodiscard]] std::size_t retained_count(std::size_t inliers);

// All placements of one concrete layout solved together; nothing without an accepted pair or
// with fewer than two placed photographs.
[[nodiscard]] std::optional<Alignment> align_layout(std::span<const ImageFeatures> features,
                                                    std::span<const PairMatch> pairs,
                                                    const AlignOptions& options, Layout layout,
                                                    double focal);

// A focal length in pixels from a homography taking image-b points to image-a points.
[[nodiscard]] std::optional<double> focal_from_homography(const Homography& h, Point centre_a,
                                                          Point centre_b);

// The focal length settled and the layout solved (chosen automatically for `Layout::Auto`).
[[nodiscard]] std::optional<Alignment> align(std::span<const ImageFeatures> features,
                                             std::span<const PairMatch> pairs,
                                             const AlignOptions& options);

// ---- Compositing ----

// One photo warped onto the output canvas and cut to its own bounding rectangle.
struct RoiImage {
  std::vector<float> pixels;  // width × height × channels
  std::vector<float> mask;    // width × height, 0..1
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t channels = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const RoiImage&, const RoiImage&) = default;
};

struct Photometric {
  std::vector<std::vector<float>> gains;  // per image, per channel
  double vignette_r2 = 0.0;
  double vignette_r4 = 0.0;
  friend bool operator==(const Photometric&, const Photometric&) = default;
};

struct SourceSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The placements (in canvas coordinates) and source sizes of the images, one each.
struct PhotometricGeometry {
  std::vector<Placement> placements;
  std::vector<SourceSize> sizes;
};

// Per-image, per-channel gains and a shared radial vignetting model from the overlaps; the
// identity result whenever nothing can be estimated.
[[nodiscard]] Photometric photometric(std::span<const RoiImage> images,
                                      const std::optional<PhotometricGeometry>& geometry, bool gain,
                                      bool vignette);

// The owner of every cell of a w × h grid (−1 where no image is chosen), images claiming cells in
// `order` and splitting overlaps along cheapest seams.
[[nodiscard]] std::vector<std::int32_t> seam_labels(
    std::size_t w, std::size_t h, std::span<const std::vector<float>> lums,
    std::span<const std::vector<std::uint8_t>> covers, std::span<const std::size_t> order);

// One halving step with the 1-4-6-4-1 kernel, edges clamped.
struct Halved {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<float> values;
};
[[nodiscard]] Halved reduce(std::size_t width, std::size_t height, std::size_t channels,
                            std::span<const float> values);
// Centre-aligned bilinear upsampling to width' × height'.
[[nodiscard]] std::vector<float> expand(std::size_t width, std::size_t height, std::size_t channels,
                                        std::span<const float> values, std::size_t out_width,
                                        std::size_t out_height);
// Fills the pixels that `weights` marks unknown with a smooth continuation of the known ones.
void push_pull(std::size_t width, std::size_t height, std::size_t channels, std::span<float> values,
               std::span<const float> weights);

struct Blend {
  std::vector<float> image;     // W × H × C, not clamped
  std::vector<float> coverage;  // W × H
};
// The placed images blended band by band under their seam weights.
[[nodiscard]] Blend multiband(std::size_t width, std::size_t height,
                              std::span<const RoiImage> images,
                              std::span<const std::vector<float>> seams, std::size_t levels);

}  // namespace corvanthel_algo::panorama
