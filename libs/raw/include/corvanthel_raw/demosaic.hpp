// Demosaicing of Bayer mosaics into RGB: fixed bilinear interpolation, the gradient-corrected
// linear kernels of Malvar, He and Cutler ("mhc"), and Adaptive Homogeneity-Directed
// interpolation ("ahd"), over a mosaic padded by a mirrored 6-sample border.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "corvanthel_raw/color.hpp"

namespace corvanthel_raw {

// The mosaic with a 6-sample border: image sample (x, y) at (y + 6) × stride + x + 6.
struct Padded {
  std::vector<float> samples;
  std::uint32_t width = 0, height = 0;
  std::size_t stride = 12;

  Padded(std::uint32_t width, std::uint32_t height);
  // Runs filler(row, slice) for every image row on the shared pool, in bands of
  // `rows_per_band` rows; the filler writes slice positions 6 to width + 5.
  void fill_rows(const std::function<void(std::uint32_t, std::span<float>)>& filler,
                 std::size_t rows_per_band);
  // Fills the border by reflection without repeating the edge sample, which keeps the CFA
  // phase of every border sample.
  void fill_borders();
};

enum class DemosaicMethod : std::uint8_t { Bilinear, Mhc, Ahd };

// The display name of `method` ("bilinear", "mhc", "ahd").
[[nodiscard]] std::string_view name(DemosaicMethod method);

namespace demosaic {

// RGB of every pixel (width × height × 3 floats, row-major). `phase` holds the colours of the
// image's pixels (0, 0), (1, 0), (0, 1) and (1, 1); `camera_to_xyz` (balanced camera RGB to XYZ
// D50) serves AHD alone.
[[nodiscard]] std::vector<float> demosaic(const Padded& padded, std::array<std::uint8_t, 4> phase,
                                          DemosaicMethod method, const Matrix3& camera_to_xyz);

// A finished piece of one output row: the RGB (3 floats a pixel) of row y from column x on.
using RowPiece = std::function<void(std::size_t y, std::size_t x, std::span<const float> rgb)>;

// `demosaic`, handing the result to `sink` piece by piece instead of keeping the whole image:
// AHD hands over each row of a tile as it finishes the tile, while the values are still in the
// core's cache. Pieces come on the shared pool's threads, each pixel in exactly one of them.
void demosaic_into(const Padded& padded, std::array<std::uint8_t, 4> phase, DemosaicMethod method,
                   const Matrix3& camera_to_xyz, const RowPiece& sink);

// AHD with bands of `band_rows` output rows (`demosaic` takes 32): the result does not depend
// on the band height.
[[nodiscard]] std::vector<float> ahd(const Padded& padded, std::array<std::uint8_t, 4> phase,
                                     const Matrix3& camera_to_xyz, std::uint32_t band_rows);

}  // namespace demosaic

}  // namespace corvanthel_raw
