// Gaussian and Laplacian pyramids of interleaved float images, Laplacian-pyramid blending under
// weight maps, and the sharpness weights of focus stacks. Pure functions; the passes of `reduce`
// and `expand` run on the shared data-parallel pool, one output row per task.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvanthel_algo::pyramid {

struct Level {
  std::vector<float> data;  // width × height × C
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  friend bool operator==(const Level&, const Level&) = default;
};

// The next coarser level, ceil(width / 2) × ceil(height / 2), with the 1-4-6-4-1 kernel.
[[nodiscard]] Level reduce(const Level& level, std::size_t channels);
// The classic Burt–Adelson expand to the target size.
[[nodiscard]] std::vector<float> expand(const Level& level, std::size_t channels, std::size_t width,
                                        std::size_t height);
[[nodiscard]] std::vector<Level> gaussian(std::size_t width, std::size_t height,
                                          std::size_t channels, std::span<const float> values,
                                          std::size_t levels);
[[nodiscard]] std::vector<Level> laplacian(std::size_t width, std::size_t height,
                                           std::size_t channels, std::span<const float> values,
                                           std::size_t levels);
// The finest level's values rebuilt from a Laplacian pyramid (empty for an empty pyramid).
[[nodiscard]] std::vector<float> collapse(std::span<const Level> pyramid, std::size_t channels);
// The images blended band by band under their weight maps; values clamped to 0..1.
[[nodiscard]] std::vector<float> blend(std::size_t width, std::size_t height, std::size_t channels,
                                       std::span<const std::vector<float>> images,
                                       std::span<const std::vector<float>> weights,
                                       std::size_t levels);
// Sliding box mean of 2r + 1 values along rows (`along_rows`) or columns, edges clamped.
[[nodiscard]] std::vector<float> box_blur1(std::span<const float> values, std::size_t width,
                                           std::size_t height, std::size_t radius, bool along_rows);
// One 0/1 weight map per image: 1 where that image is the sharpest.
[[nodiscard]] std::vector<std::vector<float>> stack_weights(
    std::size_t width, std::size_t height, std::span<const std::vector<float>> lums,
    std::span<const std::vector<float>> masks);

}  // namespace corvanthel_algo::pyramid
