// Patch-based image completion: the masked pixels of a float image are filled with texture from
// the rest of the same image by PatchMatch and patch voting over an image pyramid, coarsest
// level first; with the summed-area table and window count it uses, and two quick alternatives
// for small holes (tile quilting and the best single displacement).
//
// Images are width × height × channels 32-bit floats, row-major and interleaved; masks are
// width × height flags (non-zero = hole). Results depend only on the inputs and the seed, never
// on the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "corvanthel_algo/work_context.hpp"
#include "corvanthel_base/expected.hpp"

namespace corvanthel_algo::inpaint {

// The six parameters of the completion.
struct CompletionParams {
  std::uint64_t patch_radius = 3;    // r, at least 1; patches are (2r + 1)² pixels
  std::uint64_t iterations = 8;      // at the coarsest level, halved per finer level
  std::uint64_t min_iterations = 2;  // lower bound of the halved count
  std::uint64_t passes = 2;          // PatchMatch passes per iteration
  std::uint64_t large_extent = 96;   // finer levels whose hole extent exceeds this run fast
  std::uint64_t seed = 1;
  friend bool operator==(const CompletionParams&, const CompletionParams&) = default;
};

// The completed image (unmasked pixels unchanged), none when the image offers no hole-free
// patch at all, or Cancelled. The cancel query is also called from pool threads. Buffer lengths
// that do not match the size are a broken invariant.
[[nodiscard]] corvanthel_base::Expected<std::optional<std::vector<float>>, Cancelled> complete_with(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
    std::span<const std::uint8_t> mask, const CompletionParams& params, const WorkContext& context);

// (width + 1) × (height + 1) counts, first row and column zero: entry (x + 1, y + 1) counts the
// set flags in [0, x] × [0, y].
[[nodiscard]] std::vector<std::int32_t> integral(std::size_t width, std::size_t height,
                                                 std::span<const std::uint8_t> mask);
// The set flags in [x0, x1) × [y0, y1) after clamping to the image; 0 when that is empty.
[[nodiscard]] std::int32_t window_count(std::span<const std::int32_t> table, std::size_t width,
                                        std::size_t height, std::int32_t x0, std::int32_t y0,
                                        std::int32_t x1, std::int32_t y1);

// The hole filled by pasting, tile by tile over its bounding box, the best of 48 random
// hole-free source tiles judged on the pixels already known around each tile; the membrane fill
// when the image has no hole-free tile window.
[[nodiscard]] std::vector<float> synthesize(std::size_t width, std::size_t height,
                                            std::size_t channels, std::span<const float> image,
                                            std::span<const std::uint8_t> hole, std::size_t tile,
                                            std::uint64_t seed);
// The displacement (never (0, 0)) under which the known ring of `radius` around the hole looks
// most like itself displaced, searched within ±`search`; none for an empty hole, a negative
// search or when no displaced box fits.
[[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> best_offset(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
    std::span<const std::uint8_t> hole, std::size_t radius, std::int32_t search);

}  // namespace corvanthel_algo::inpaint
