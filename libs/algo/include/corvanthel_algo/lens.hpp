// Lens correction settings and the per-image lens map: for every point of the corrected image,
// where the photo is to be sampled and by how much its brightness is to be raised. This holds the
// manual corrections (distortion, vignette, perspective, rotation, scale), the generic profile
// terms and a measured calibration of the lens-profile database; a map is read-only once built
// and may be shared by parallel row tasks. `remap` and `correct` resample a surface through it.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <variant>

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

namespace detail {

// What a lens map keeps of its settings, worked out once for every point: the terms of the
// geometry (rotation, zoom and radius folded into two factors), of the distortion models and of
// the gains. `sample` and the block evaluator of the remap read the same terms.
struct LensTerms {
  // 0: a measured calibration without its chromatic aberration, 1: with it, 2: none.
  int tca_mode = 2;
  std::array<double, 6> tca{};  // red k2, k1, k0, blue k2, k1, k0
  bool use_vignetting = false;
  std::array<double, 3> vignetting{};
  // The measured distortion model in use, if any, and its coefficients.
  std::optional<lensdb::DistortionModel> model;
  std::array<double, 3> model_k{};
  double r_cal = 1.0;  // pixels per unit of the calibration's distortion radius
  double r_vig = 1.0;  // pixels per unit of the calibration's vignetting radius
  double cx = 0.0, cy = 0.0;
  double radius = 1.0;
  double k1 = 0.0, k2 = 0.0, p1 = 0.0, p2 = 0.0;
  double red_scale = 0.0, green_scale = 0.0, blue_scale = 0.0;
  double vk1 = 0.0, vk2 = 0.0, vk3 = 0.0;
  double amount = 0.0, midpoint = 0.5;
  double horizontal = 0.0, vertical = 0.0;  // the perspective's third row, / 200
  double sin = 0.0, cos = 1.0;
  double zoom = 1.0;
  // Derived: the rotation's factors over zoom × radius; the square of radius / r_cal; 1 / r_cal
  // and 1 / r_vig²; the manual vignette's start and 1 / its width; the radii of the channels.
  double rot_c = 1.0, rot_s = 0.0;
  double cal_scale2 = 1.0, inv_r_cal = 1.0, inv_r_vig2 = 1.0;
  double vig_start = 0.45, vig_inv_width = 1.0;
  double base_k = 1.0, red_k = 1.0, green_k = 1.0, blue_k = 1.0;
  bool generic_vignetting = false;
  // Whether the rotation, the perspective and the tangential terms are in use.
  bool rotated = false, perspective = false, tangential = false;
};

}  // namespace detail

class LensMap {
 public:
  // Prepares `correction` for an image covering `bounds`.
  LensMap(const LensCorrection& correction, const corvanthel_geom::Rect& bounds);
  // The photo point of a corrected point, in units of the radius about the centre; nothing when
  // the perspective sends it behind the view.
  [[nodiscard]] std::optional<Point> geometry(double x, double y) const;
  // The sample of a corrected point (x, y) in pixel coordinates; nothing when it has no source.
  [[nodiscard]] std::optional<LensSample> sample(double x, double y) const;
  // The terms every point is worked out from.
  [[nodiscard]] const detail::LensTerms& terms() const { return t_; }

 private:
  detail::LensTerms t_;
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
