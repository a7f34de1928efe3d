// Content-aware fill: a hole replaced by texture synthesised from a sampling area of the same
// image, optionally offering the completion mirrored, rotated and scaled copies of the sampling
// area, and optionally pulling the fill's low frequencies towards the colours around the hole.
//
// Images are width × height × channels 32-bit floats, row-major and interleaved, nominally
// 0..1; masks are width × height flags (non-zero = set). The fill runs on the calling thread;
// the completion and the membrane solves use the shared pool, so the cancel query must be safe
// to call from pool threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "corvanthel_algo/work_context.hpp"
#include "corvanthel_base/expected.hpp"

namespace corvanthel_algo::content_aware {

// The fill's parameters.
struct FillParams {
  std::vector<float> rotations;  // degrees of the rotated source copies, in order
  std::uint64_t seed = 1;        // handed to the completion
  float color = 0.0f;            // colour adaptation strength; 0 or less disables it
  bool scale = false;            // add copies scaled by 0.8 and 1.25
  bool mirror = false;           // add a mirrored copy
  friend bool operator==(const FillParams&, const FillParams&) = default;
};

// A transformed copy of the usable source: pixels (0 where invalid) and valid flags.
struct Variant {
  std::vector<float> pixels;
  std::vector<std::uint8_t> valid;
  std::size_t width = 0;
  std::size_t height = 0;
};

// The image to fill as a source of variants: validity is sample AND NOT hole.
struct SourceView {
  std::span<const float> pixels;
  std::span<const std::uint8_t> valid;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t channels = 0;
};

// The image with its hole synthesised from the pixels of `sample` outside the hole (pixels
// outside the hole unchanged), or Cancelled. Progress goes up to 0.9 during the completion,
// 0.97 after the colour adaptation's membrane and 1 at the end. Buffer lengths that do not
// match the size are a broken invariant.
[[nodiscard]] corvanthel_base::Expected<std::vector<float>, Cancelled> fill_with(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
    std::span<const std::uint8_t> hole, std::span<const std::uint8_t> sample,
    const FillParams& params, const WorkContext& context);

// The source rotations of a named level: "low" ±10°, "medium" ±20°, "high" ±35°, "full" 90°,
// 180° and 270°; none for any other name.
[[nodiscard]] std::vector<float> rotation_level(std::string_view name);
// The colour adaptation strength of a named level: "none" 0, "high" 0.65, "veryHigh" 0.9, any
// other name 0.35.
[[nodiscard]] float color_level(std::string_view name);

// The source mirrored (when `mirror`), rotated by `angle` degrees and scaled by `scale` about its
// centre, bilinearly; a pixel is valid only where all four source pixels it reads are.
[[nodiscard]] Variant variant(const SourceView& source, bool mirror, float angle, float scale);

// Pulls the hole of `result` towards the membrane fill of the image's hole by `strength`,
// against a box blur of the result; values inside the hole are clamped to 0..1.
[[nodiscard]] corvanthel_base::Expected<void, Cancelled> adapt_colors(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
    std::span<const std::uint8_t> hole, std::span<float> result, float strength,
    const WorkContext& context);

// A horizontal then a vertical box blur of `radius`, positions outside clamped to the edge.
[[nodiscard]] std::vector<float> box_blur(std::size_t width, std::size_t height,
                                          std::size_t channels, std::span<const float> image,
                                          std::size_t radius);

}  // namespace corvanthel_algo::content_aware
