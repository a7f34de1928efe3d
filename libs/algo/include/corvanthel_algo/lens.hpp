// Lens correction settings and the per-image lens map: for every point of the corrected image,
// where the photo is to be sampled and by how much its brightness is to be raised. This holds the
// manual corrections (distortion, vignette, perspective, rotation, scale), the generic profile
// terms and a measured calibration of the lens-profile database; a map is read-only once built
// and may be shared by parallel row tasks. `remap` and `correct` resample a surface through it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "corvanthel_algo/lensdb.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::lens {

// What the corrected image shows where no photo pixel maps.
struct EdgeExtension {
  friend bool operator==(const EdgeExtension&, const EdgeExtension&) = default;
};
struct Transparency {
  friend bool operator==(const Transparency&, const Transparency&) = default;
};
struct Color {
  std::array<float, 4> rgba{0.0f, 0.0f, 0.0f, 1.0f};  // straight
  friend bool operator==(const Color&, const Color&) = default;
};
using Edge = std::variant<EdgeExtension, Transparency, Color>;

// A lens's correction terms: distortion k1, k2, p1, p2; vignetting vk1, vk2, vk3; lateral
// chromatic aberration red, blue. A measured profile carries its calibration and zero terms.
struct LensProfile {
  std::string name;
  std::optional<lensdb::Calibration> measured;
  std::array<double, 9> generic{};
  friend bool operator==(const LensProfile&, const LensProfile&) = default;
};

// The settings of one correction (slider values; `angle` in degrees, `scale` in percent).
struct LensCorrection {
  std::optional<LensProfile> profile;
  double distortion = 0.0;
  double red_cyan = 0.0;
  double green_magenta = 0.0;
  double blue_yellow = 0.0;
  double vignette_amount = 0.0;
  double vignette_midpoint = 50.0;
  double vertical = 0.0;
  double horizontal = 0.0;
  double angle = 0.0;
  double scale = 100.0;
  Edge edge = Transparency{};
  bool correct_distortion = true;
  bool correct_vignette = true;
  bool correct_ca = true;
  friend bool operator==(const LensCorrection&, const LensCorrection&) = default;
};

using corvanthel_geom::Point;

// Where one corrected point samples the photo (all channels, then red, green and blue apart)
// and the brightness gain of its vignetting correction.
struct LensSample {
  Point base, red, green, blue;
  double gain = 1.0;
};

class LensMap {
 public:
  // Prepares `correction` for an image covering `bounds`.
  LensMap(const LensCorrection& correction, const corvanthel_geom::Rect& bounds);
  // The photo point of a corrected point, in units of the radius about the centre; nothing when
  // the perspective sends it behind the view.
  [[nodiscard]] std::optional<Point> geometry(double x, double y) const;
  // The sample of a corrected point (x, y) in pixel coordinates; nothing when it has no source.
  [[nodiscard]] std::optional<LensSample> sample(double x, double y) const;

 private:
  // 0: a measured calibration without its chromatic aberration, 1: with it, 2: none.
  int tca_mode_ = 2;
  std::array<double, 6> tca_{};  // red k2, k1, k0, blue k2, k1, k0
  bool use_vignetting_ = false;
  std::array<double, 3> vignetting_{};
  std::optional<std::pair<lensdb::DistortionModel, std::array<double, 3>>> distortion_model_;
  double r_cal_ = 1.0;  // pixels per unit of the calibration's distortion radius
  double r_vig_ = 1.0;  // pixels per unit of the calibration's vignetting radius
  Point centre_;
  double radius_ = 1.0;
  double k1_ = 0.0, k2_ = 0.0, p1_ = 0.0, p2_ = 0.0;
  double red_scale_ = 0.0, green_scale_ = 0.0, blue_scale_ = 0.0;
  double vk1_ = 0.0, vk2_ = 0.0, vk3_ = 0.0;
  double amount_ = 0.0, midpoint_ = 0.5;
  double horizontal_ = 0.0, vertical_ = 0.0;  // the perspective's third row, / 200
  double sin_ = 0.0, cos_ = 1.0;
  double zoom_ = 1.0;
};

// A lens map sampled on nodes `step` pixels apart over an image's bounds and interpolated
// bilinearly between them: the map is smooth, so that on a photo of megapixels a cell of 16
// pixels strays from it by a hundredth of a pixel. A cell that touches a node without a source,
// or whose interpolated centre or edge middles stray from the exact map by more than
// `kGridTolerance` pixels (or the gain by more than 5e-5 of itself), is evaluated exactly at
// every point. Read-only once built.
class GridMap {
 public:
  static constexpr std::int32_t kStep = 16;
  static constexpr double kGridTolerance = 0.01;

  GridMap(const LensMap& map, const corvanthel_geom::Rect& bounds, std::int32_t step = kStep);
  // The sample of a corrected point (x, y); points outside the grid are evaluated exactly.
  [[nodiscard]] std::optional<LensSample> sample(double x, double y) const;
  // The samples of the pixel centres of `block`, row by row, into `out` (width × height).
  void fill(const corvanthel_geom::Rect& block, std::span<std::optional<LensSample>> out) const;
  // How many cells there are, and how many of them are evaluated exactly.
  [[nodiscard]] std::size_t cells() const { return exact_.size(); }
  [[nodiscard]] std::size_t exact_cells() const;

 private:
  const LensMap* map_;
  double x0_ = 0.0, y0_ = 0.0;  // the first node
  std::int32_t step_ = kStep;
  std::size_t nx_ = 0, ny_ = 0;   // nodes along each axis
  std::vector<LensSample> nodes_;  // row by row
  std::vector<std::uint8_t> exact_;  // per cell, (nx − 1) × (ny − 1)
};

// The generic profile of a 35 mm equivalent focal length: the table's rows of 12 to 200 mm,
// interpolated in the logarithm of the focal length (clamped into that range).
[[nodiscard]] LensProfile generic_profile(double focal_35mm);

// The smallest `scale` (percent, from the correction's own) at which the corrected image leaves
// no empty border inside `bounds`; may exceed 150.
[[nodiscard]] double auto_scale(const LensCorrection& correction, const corvanthel_geom::Rect& bounds);

// Where an output point samples the source; nothing where it has no source.
using LensMapping = std::function<std::optional<LensSample>(double, double)>;

// The output rectangle resampled from `source_rect` of `source` through `mapping`, each colour
// channel at its own point (RGB and Indexed), with the gain applied and `edge` deciding what
// falls outside. The output has the source's format, with alpha added for `Transparency`.
// `mapping` is called from parallel blocks.
[[nodiscard]] corvanthel_raster::Surface remap(const corvanthel_raster::Surface& source,
                                               const corvanthel_geom::Rect& source_rect,
                                               const corvanthel_geom::Rect& output_rect,
                                               const Edge& edge, const LensMapping& mapping);

// The whole correction of `surface` over `bounds`: the map for the bounds, then `remap`.
[[nodiscard]] corvanthel_raster::Surface correct(const corvanthel_raster::Surface& surface,
                                                 const corvanthel_geom::Rect& bounds,
                                                 const LensCorrection& correction);

}  // namespace corvanthel_algo::lens
