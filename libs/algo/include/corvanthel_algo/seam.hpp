// Seam carving: narrowing and widening images by removing or duplicating connected paths of one
// pixel per row through the least important content, so that salient content keeps its
// proportions; with the energy map, the skin-tone protection mask and the transposes and
// bilinear resize the carving and its callers use.
//
// Images are interleaved 32-bit floats, row by row, width × height × channels values; masks one
// float per pixel (1 means keep). Energy computation, energy updates and row shifts run on the
// shared data-parallel pool by rows; the seam search runs on the calling thread, which is also
// the only thread that calls the cancel query and the progress callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_algo/work_context.hpp"
#include "corvanthel_base/expected.hpp"

namespace corvanthel_algo::seam {

// What a protection mask adds to the energy of a fully protected pixel.
inline constexpr float kProtection = 10000.0f;

// The state of a run of seam removals on one image. Every buffer keeps the stride of the width
// at creation while the valid part of each row shrinks, so a removal moves memory within rows
// and never reallocates. The cumulative cost and direction maps are kept between removals, and
// after a removal only the cells whose energy or predecessors changed are recomputed: the seams
// are those of a full recomputation, bit for bit. One carver belongs to one call; it takes no
// locks.
class Carver {
 public:
  // A carver that owns `image` (width × height × channels) and the optional `protection` mask
  // (width × height), with the energy computed and the protection added. With `track_origins`
  // it remembers the column every remaining pixel had at creation.
  Carver(std::size_t width, std::size_t height, std::size_t channels, std::vector<float> image,
         std::optional<std::vector<float>> protection, bool track_origins);

  // Removes the seam of least cumulative energy and returns its columns, one per row from the
  // top: the columns at creation when the carver tracks origins, otherwise in the carver's
  // coordinates before the removal. The current width must be at least 1.
  std::vector<std::size_t> remove_seam();
  // Recomputes the energy next to the removed seam `seam` (columns before the removal, one per
  // row) on the narrowed image; the other energies stay with their pixels.
  void update_energy(std::span<const std::size_t> seam);

  [[nodiscard]] std::size_t width() const { return width_; }
  [[nodiscard]] std::size_t height() const { return height_; }
  // The `channels` samples of pixel x of row y as the image now stands.
  [[nodiscard]] const float* pixel(std::size_t x, std::size_t y) const;
  // The `width` pixels of row y as the image now stands, and their energies.
  [[nodiscard]] std::vector<float> row(std::size_t y) const;
  [[nodiscard]] std::vector<float> energies(std::size_t y) const;

 private:
  // The image as it was given. The pixels still present are found through `origin_`, the
  // column at creation of every remaining pixel, row by row; energies, costs, directions and
  // the protection stay where their pixel was created. A removal so moves only four bytes of
  // each pixel it passes.
  std::vector<float> source_;
  std::vector<std::uint32_t> origin_;
  std::vector<float> energy_;
  // Cumulative seam cost and the predecessor taken (0 up-left, 1 straight up, 2 up-right) of
  // every pixel; filled at the first removal.
  std::vector<float> cost_;
  std::vector<std::uint8_t> direction_;
  bool costs_ready_ = false;
  std::optional<std::vector<float>> protection_;
  // Where the valid part of each row of `origin_` starts: a removal moves the shorter side
  // of the row, the part left of the seam one pixel to the right or the part right of it one
  // pixel to the left.
  std::vector<std::size_t> start_;
  std::size_t stride_;
  std::size_t width_;
  std::size_t height_;
  std::size_t channels_;
  bool track_origins_;

  // Where row y's column map starts, and the buffer index of the pixel now at column x of row y.
  [[nodiscard]] std::size_t at(std::size_t y) const { return y * stride_ + start_[y]; }
  [[nodiscard]] std::size_t index(std::size_t x, std::size_t y) const {
    return y * stride_ + origin_[at(y) + x];
  }
  void full_costs();
  void refresh_costs(std::span<const std::size_t> seam);
};

// The image carved or widened to new_width × new_height (each 0 counts as 1): widths change
// first, then the height is carved on the transposed result. Cancelled when the cancel query,
// asked before every seam, says so; nothing partial is returned.
[[nodiscard]] corvanthel_base::Expected<std::vector<float>, Cancelled> carve_with(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
    const std::optional<std::vector<float>>& protection, std::size_t new_width,
    std::size_t new_height, const WorkContext& context);
[[nodiscard]] std::vector<float> carve(std::size_t width, std::size_t height, std::size_t channels,
                                       std::span<const float> image,
                                       const std::optional<std::vector<float>>& protection,
                                       std::size_t new_width, std::size_t new_height);

// The image at max(new_width, 1) columns and the same height; an image of width or height 0 is
// returned unchanged.
[[nodiscard]] corvanthel_base::Expected<std::vector<float>, Cancelled> carve_width_with(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
    const std::optional<std::vector<float>>& protection, std::size_t new_width,
    const WorkContext& context);

// Per pixel, half the sum over the channels of the absolute differences to the four neighbours,
// a neighbour outside the image being the nearest pixel inside.
[[nodiscard]] std::vector<float> energy(std::size_t width, std::size_t height, std::size_t channels,
                                        std::span<const float> image);

// 1 on skin-coloured pixels, 0 elsewhere (all 0 with fewer than 3 channels).
[[nodiscard]] std::vector<float> skin_mask(std::size_t width, std::size_t height,
                                           std::size_t channels, std::span<const float> image);

// Rows and columns swapped: the height × width result holds input column x as its row x.
[[nodiscard]] std::vector<float> transpose(std::size_t width, std::size_t height,
                                           std::size_t channels, std::span<const float> image);

// The image bilinearly resampled to new_width × new_height, pixel centres aligned.
[[nodiscard]] std::vector<float> resize_bilinear(std::size_t width, std::size_t height,
                                                 std::size_t channels, std::span<const float> image,
                                                 std::size_t new_width, std::size_t new_height);

// Removes pixel `column` from a row of `width` pixels of `channels` samples by moving the rest
// of the row one pixel to the left.
void shift_rows(std::span<float> row, std::size_t width, std::size_t channels, std::size_t column);
void shift_rows(std::span<std::uint32_t> row, std::size_t width, std::size_t column);

}  // namespace corvanthel_algo::seam
