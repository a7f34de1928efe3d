// Merging bracketed exposures: alignment by median-threshold bitmaps, relative exposures and
// camera response curves, the radiance merge with ghost removal, and tone mapping of the merged
// radiance. Pure functions on plain float images; the merge spreads its per-pixel loops over the
// shared data-parallel pool, everything else runs on the calling thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_algo/tone.hpp"
#include "corvanthel_base/enum_names.hpp"

namespace corvanthel_algo::hdr {

// ---- alignment ----

// One channel of luminances, row by row (index y · width + x).
struct GrayImage {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<float> values;
};

// The image halved: ⌊width/2⌋ × ⌊height/2⌋ means of 2 × 2 blocks (an odd last column or row is
// dropped). `values` holds width · height values.
[[nodiscard]] GrayImage shrink(std::size_t width, std::size_t height,
                               std::span<const float> values);

// One byte (0 or 1) per pixel: brighter than the median, and far enough from the median (more
// than 4/255) to be compared.
struct Bitmaps {
  std::vector<std::uint8_t> threshold;
  std::vector<std::uint8_t> exclusion;
};
// `values` must not be empty.
[[nodiscard]] Bitmaps bitmaps(std::span<const float> values);

// The whole-pixel shift (dx, dy) that lines `other` up with `reference`: `other` moved by it,
// the image whose pixel (x, y) is other(x − dx, y − dy), matches the reference. Searches
// coarse to fine over `levels` halvings while both sizes stay at 16 or more; (0, 0) for no level
// or a smaller image. Both lists hold width · height values.
[[nodiscard]] std::pair<std::int32_t, std::int32_t> mtb_offset(std::size_t width,
                                                               std::size_t height,
                                                               std::span<const float> reference,
                                                               std::span<const float> other,
                                                               unsigned levels);

// ---- exposures and response ----

// The relative linear exposure of each image (interleaved RGBA, 0..1), from the pixels alone:
// the darkest image gets 1, each brighter one the median ratio of linear luminances to the next
// darker one (at least 1; one stop when no pixel of the pair is in the mid-tones).
[[nodiscard]] std::vector<double> estimate_exposures(std::span<const std::vector<float>> images);

// Up to `wanted` well-spread pixel indices (y · width + x) in flat areas of one RGBA image,
// spread over 32 brightness bins, ascending and without repeats.
[[nodiscard]] std::vector<std::size_t> sample_pixels(std::size_t width, std::size_t height,
                                                     std::span<const float> pixels,
                                                     std::size_t wanted);

// One channel's response curve g(0) … g(255), the log of the light recorded as each 8-bit level,
// fitted to the samples (one list of levels per photograph, the j-th entries of all lists from
// one pixel) at the photographs' log exposures by weighted least squares with a smoothness
// weight `lambda`; g(128) is held near 0 and the curve rises by at least 0.0001 per level.
// Falls back to the curve of an sRGB-encoding camera when the system cannot be solved.
[[nodiscard]] std::vector<double> response_curve(std::span<const std::vector<std::uint8_t>> samples,
                                                 std::span<const double> log_exposures,
                                                 double lambda);

// ---- radiance merge ----

struct MergeOptions {
  std::optional<std::size_t> ghost_base;  // none, or not below the image count: chosen here
  std::vector<double> exposures;          // linear exposure of each image
  std::optional<std::array<std::vector<double>, 3>> response_curves;  // R, G, B; none: fitted
  bool remove_ghosts = false;
};

struct Merged {
  std::vector<float> radiance;  // width × height RGBA, linear, matched to the base's mid-tones
  std::array<std::vector<double>, 3> curves;
  std::size_t ghost_base = 0;
  double ghost_fraction = 0.0;
  double stops = 0.0;
};

// One linear radiance image from aligned exposures of one scene (each width × height
// interleaved RGBA, at least one image; `exposures` has an entry per image).
[[nodiscard]] Merged merge(std::size_t width, std::size_t height,
                           std::span<const std::vector<float>> images, const MergeOptions& options);

// ---- tone mapping ----

// Key-normalised, then local tone mapping by HDR Toning.
struct LocalAdaptation {
  tone::HdrToningParams settings;
};
// Global exposure (stops) and gamma (used within 0.1 … 10).
struct ExposureGamma {
  float exposure = 0.0f;
  float gamma = 1.0f;
};
// Global compression of luminance by L / (1 + L).
struct HighlightCompression {};
// Histogram equalisation of log luminance.
struct EqualizeHistogram {};

using ToneMapMethod =
    std::variant<LocalAdaptation, ExposureGamma, HighlightCompression, EqualizeHistogram>;

// The methods by name, in the order of the variant.
enum class ToneMapKind : std::uint8_t {
  LocalAdaptation,
  ExposureGamma,
  HighlightCompression,
  EqualizeHistogram
};
inline constexpr auto kToneMapKindNames = corvanthel_base::enum_names<ToneMapKind>(
    "localAdaptation", "exposureGamma", "highlightCompression", "equalizeHistogram");

// Compresses linear radiance (`count` RGBA pixels, changed in place) into sRGB-encoded display
// values in 0..1; alpha is left as it is. Width and height are for HDR Toning only.
void tone_map(std::span<float> pixels, std::size_t count, std::size_t width, std::size_t height,
              const ToneMapMethod& method);

}  // namespace corvanthel_algo::hdr
