// Colour transforms: two profiles linked through the connection space under a rendering intent
// (with optional black-point compensation), baked into a fused fast core, and run over single
// values or interleaved 8-bit, 16-bit and float buffers (large buffers in units of 8192 pixels on
// the shared data-parallel pool). A transform never changes after construction, so one transform
// may be shared by any number of threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_cms/clut.hpp"
#include "corvanthel_cms/curve.hpp"
#include "corvanthel_cms/error.hpp"
#include "corvanthel_cms/intent.hpp"
#include "corvanthel_cms/pipeline.hpp"
#include "corvanthel_cms/profile.hpp"

namespace corvanthel_cms {

// The intent named by `text`: ASCII letters are lower-cased and everything but letters and digits
// dropped, then "0".."3", "perceptual", "relative", "colorimetric", "relativecolorimetric",
// "saturation", "absolute" or "absolutecolorimetric"; anything else gives none.
std::optional<Intent> parse_intent(std::string_view text);

}  // namespace corvanthel_cms

namespace corvanthel_cms::transform {

// Options word bits.
inline constexpr std::uint32_t kBpc = 0x1;
inline constexpr std::uint32_t kExactFloat = 0x100;
constexpr std::uint32_t options(Intent intent, bool bpc, bool exact_float) {
  return (bpc ? kBpc : 0u) | (exact_float ? kExactFloat : 0u) |
         (static_cast<std::uint32_t>(intent) << 16);
}

// The base-node contribution and fraction of one 8-bit input value on one grid axis.
struct GridIndex {
  std::uint32_t offset = 0;
  float fraction = 0.0f;
  friend bool operator==(const GridIndex&, const GridIndex&) = default;
};

// A Matrix stage narrowed to 32-bit floats.
struct ShaperMatrix {
  std::vector<float> coefficients;  // rows * cols, row-major
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<float> offsets;  // one per row
  friend bool operator==(const ShaperMatrix&, const ShaperMatrix&) = default;
};

// The fused fast evaluator of a transform.
struct Core {
  // Per-input curve tables and an optional matrix.
  struct Shaper {
    std::vector<std::array<float, 256>> tables8;  // curve at i / 255
    std::vector<std::vector<float>> tables;       // 4097 entries: curve at i / 4096
    std::optional<ShaperMatrix> matrix;
    friend bool operator==(const Shaper&, const Shaper&) = default;
  };
  // A grid sampled from the pipeline.
  struct Clut {
    clut::Clut clut;
    friend bool operator==(const Clut&, const Clut&) = default;
  };
  // No fast core: the pipeline runs.
  struct None {
    friend bool operator==(const None&, const None&) = default;
  };
  std::variant<Shaper, Clut, None> value;
  friend bool operator==(const Core&, const Core&) = default;
};

// A Shaper core from `count` curves (may be 0) and an optional matrix.
Core::Shaper shaper(std::span<const curve::Curve> curves, std::size_t count,
                    const pipeline::Stage::Matrix* matrix);

// The device white of a colour space (Lab, RGB, gray, CMYK, CMY), else none.
std::optional<std::vector<float>> device_white(const profile::ColorSpace& space);

// Source device-to-PCS stages, the connection-space joint (absolute white scaling or black-point
// compensation) and destination PCS-to-device stages.
std::expected<std::vector<pipeline::Stage>, CmsError> link_stages(const profile::Profile& source,
                                                                  const profile::Profile& destination,
                                                                  Intent intent, bool bpc);

// Luminance Y (relative to D50 white) of the profile's black under `intent`, within 0..0.5.
std::expected<double, CmsError> black_point(const profile::Profile& profile, Intent intent);

// Scales the first `n` inputs by the matrix (or copies them without one).
void apply_matrix(const std::optional<ShaperMatrix>& matrix, const std::array<float, 16>& in,
                  std::array<float, 16>& out, std::size_t n);

// One conversion job of `Transform::convert_bytes_many`: source bytes, destination bytes.
using ByteJob = std::pair<std::span<const std::uint8_t>, std::span<std::uint8_t>>;

struct Transform {
  pipeline::Pipeline pipeline;
  std::vector<std::array<GridIndex, 256>> grid_index8;
  std::optional<std::vector<std::vector<float>>> output_tables;  // 4096 entries per output
  Core core;
  std::size_t in_channels = 0;
  std::size_t out_channels = 0;
  std::uint8_t bpc = 0;
  std::uint8_t exact_float = 0;
  Intent intent = Intent::Perceptual;

  // Links source to destination under the options word (bit 0 compensation, bit 8 exact float
  // conversions, bits 16..23 intent) and fixes device white onto device white.
  static std::expected<Transform, CmsError> with_options(const profile::Profile& source,
                                                         const profile::Profile& destination,
                                                         std::uint32_t options);
  // Soft proof: source to proof device (clamped), then proof device to display.
  static std::expected<Transform, CmsError> proof(const profile::Profile& source,
                                                  const profile::Profile& proof,
                                                  const profile::Profile& display, Intent intent,
                                                  bool bpc, bool simulate_paper);
  // Optimises the pipeline and bakes its fast core.
  static Transform from_pipeline(pipeline::Pipeline pipeline, std::uint32_t options);

  // One pixel of 32-bit floats through the fast core.
  void eval_fast(std::span<const float> src, std::span<float> dst) const;
  // The core's results through the output tables (or copied).
  void finish(const std::array<float, 16>& values, std::span<float> dst) const;

  // Serial loops over interleaved pixels; strides in samples; `extra` samples after the colour
  // channels are copied from source to destination.
  void run_u8(std::span<const std::uint8_t> src, std::size_t src_stride, std::span<std::uint8_t> dst,
              std::size_t dst_stride, std::size_t extra) const;
  void run_u16(std::span<const std::uint16_t> src, std::size_t src_stride,
               std::span<std::uint16_t> dst, std::size_t dst_stride, std::size_t extra) const;
  void run_f32(std::span<const float> src, std::size_t src_stride, std::span<float> dst,
               std::size_t dst_stride, std::size_t extra) const;

  // Buffer conversions: serial below 16384 pixels, else units of 8192 pixels on the pool.
  void convert_u8(std::span<const std::uint8_t> src, std::size_t src_stride,
                  std::span<std::uint8_t> dst, std::size_t dst_stride, bool copy_extra) const;
  void convert_f32(std::span<const float> src, std::size_t src_stride, std::span<float> dst,
                   std::size_t dst_stride, bool copy_extra) const;
  // Every job one unit on the pool; `kind` 0: 8-bit samples, 1: 16-bit, 2: 32-bit floats (in the
  // machine's byte order).
  void convert_bytes_many(std::uint8_t kind, std::vector<ByteJob> jobs, std::size_t src_stride,
                          std::size_t dst_stride, bool copy_extra) const;
  // In place over a float buffer of pixels of `stride` samples.
  void apply(std::span<float> buffer, std::size_t stride) const;
};

}  // namespace corvanthel_cms::transform
