// Lens correction settings and the per-image lens map: for every point of the corrected image,
// where the photo is to be sampled and by how much its brightness is to be raised. This holds the
// manual corrections (distortion, vignette, perspective, rotation, scale) and the generic
// profile terms; a map is read-only once built and may be shared by parallel row tasks.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>

#include "corvanthel_geom/geom.hpp"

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
// chromatic aberration red, blue.
struct LensProfile {
  std::string name;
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

}  // namespace corvanthel_algo::lens
