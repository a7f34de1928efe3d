// The lens-profile database: cameras and lenses with their measured distortion, chromatic
// aberration (TCA) and vignetting, the lookups that find the camera and lens of a photo, and
// the calibration of one lens at one focal length and aperture.
//
// The database is immutable once loaded; lookups are pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_algo/exif.hpp"

namespace corvanthel_algo::lensdb {

// The distortion models, numbered as the model codes of the distortion rows.
enum class DistortionModel : std::uint8_t { Poly3, Poly5, PtLens };

// One lens's corrections at one focal length and aperture.
struct Calibration {
  std::string lens;  // the lens's display name
  std::optional<std::pair<DistortionModel, std::array<double, 3>>> distortion;
  // Red (k2, k1, k0) and blue (k2, k1, k0).
  std::optional<std::array<std::array<double, 3>, 2>> tca;
  std::optional<std::array<double, 3>> vignetting;  // k1, k2, k3
  double calibration_crop_factor = 1.0;
  double calibration_aspect_ratio = 1.5;
  double image_crop_factor = 1.0;
  friend bool operator==(const Calibration&, const Calibration&) = default;
};

struct Camera {
  std::string maker;
  std::string model;
  std::string mount;
  double crop_factor = 0.0;  // relative to 35 mm film; 0 when not given
  std::optional<std::string> exif_maker;
  std::vector<std::string> aliases;
  friend bool operator==(const Camera&, const Camera&) = default;
};

// Rows of measurements: distortion [focal mm, model code, c1, c2, c3]; TCA [focal mm, red k2,
// k1, k0, blue k2, k1, k0]; vignetting [focal mm, f-number, distance, k1, k2, k3].
using DistortionRow = std::array<double, 5>;
using TcaRow = std::array<double, 7>;
using VignettingRow = std::array<double, 6>;

struct Lens {
  std::string maker;
  std::string model;
  std::string mount;
  double crop_factor = 0.0;   // of the calibration camera; 0 or less counts as 1
  double aspect_ratio = 0.0;  // of the calibration frame; 0 or less counts as 1.5
  std::optional<std::string> exif_maker;
  std::vector<std::string> aliases;
  std::vector<DistortionRow> distortion;
  std::vector<TcaRow> tca;
  std::vector<VignettingRow> vignetting;
  friend bool operator==(const Lens&, const Lens&) = default;

  // The model alone when its normalised text begins with the normalised maker or the maker is
  // empty; otherwise the maker, a space and the model.
  [[nodiscard]] std::string display_name() const;
  // The distortion at `focal`, interpolated between the bracketing rows of one model; nothing
  // without rows or when the chosen row's model code names no model.
  [[nodiscard]] std::optional<std::pair<DistortionModel, std::array<double, 3>>> distortion_at(
      double focal) const;
  // The six TCA coefficients at `focal`; nothing without rows.
  [[nodiscard]] std::optional<std::array<double, 6>> tca_at(double focal) const;
  // k1, k2, k3 at `focal` and `aperture`, from the rows of the largest distance only.
  [[nodiscard]] std::optional<std::array<double, 3>> vignetting_at(double focal,
                                                                   double aperture) const;
  // The corrections at `focal` and `aperture` on a camera of `camera_crop_factor`.
  [[nodiscard]] Calibration calibration(std::optional<double> camera_crop_factor, double focal,
                                        double aperture) const;
};

// What the lookups use of a photo's EXIF data.
using CameraInfo = exif::CameraInfo;

struct LensDatabase {
  std::string generated_from;  // where the data came from; not used by the lookups
  std::vector<Camera> cameras;
  std::vector<Lens> lenses;
  friend bool operator==(const LensDatabase&, const LensDatabase&) = default;

  // The first camera in file order whose maker fits `maker` (containment either way, against
  // the maker or the EXIF maker) and whose model or an alias equals the model, plain or
  // prefixed with the maker. Nothing without a model.
  [[nodiscard]] const Camera* match_camera(std::optional<std::string_view> maker,
                                           std::optional<std::string_view> model) const;
  // The lenses of the camera's mount (all lenses without a camera), sorted stably by the
  // normalised maker and model.
  [[nodiscard]] std::vector<const Lens*> lenses_for(const Camera* camera) const;
  // The lens of `lens_model` among the lenses for `camera`: equal model or alias first, then
  // containment either way. An empty name matches only a camera's single lens.
  [[nodiscard]] const Lens* match_lens(std::optional<std::string_view> lens_model,
                                       const Camera* camera) const;
  // The first lens in file order whose model, or maker and model, equals `name` normalised.
  [[nodiscard]] const Lens* find_lens(std::string_view name) const;
  // The calibration for a photo: its camera and lens, within the lens's calibrated focal range
  // widened by the larger of 0.5 mm and 2 % of its shortest focal length; f/8 when the photo
  // gives no aperture.
  [[nodiscard]] std::optional<Calibration> for_photo(const CameraInfo& info) const;
};

// `text` split at runs of Unicode white space, joined with single spaces and lower-cased.
[[nodiscard]] std::string normalize(std::string_view text);

}  // namespace corvanthel_algo::lensdb
