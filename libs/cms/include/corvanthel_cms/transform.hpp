// Colour transforms: two profiles linked through the connection space under a rendering intent
// (with optional black-point compensation), baked into a fused fast core, and run over single
// values or interleaved 8-bit, 16-bit and float buffers (large buffers in units of 8192 pixels on
// the shared data-parallel pool). A transform never changes after construction, so one transform
// may be shared by any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_cms/error.hpp"
#include "corvanthel_cms/intent.hpp"
#include "corvanthel_cms/pipeline.hpp"
#include "corvanthel_cms/profile.hpp"

namespace corvanthel_cms {

// The intent named by `text`: ASCII letters are lower-cased and everything but letters and digits
// dropped, then "0".."3", "perceptual", "relative", "colorimetric", "relativecolorimetric",
// "saturation", "absolute" or "absolutecolorimetric"; anything else gives none.
[[nodiscard]] std::optional<Intent> parse_intent(std::string_view text);

}  // namespace corvanthel_cms

namespace corvanthel_cms::transform {

// How two profiles are linked and how float conversions are evaluated.
struct Options {
  Intent intent = Intent::Perceptual;
  bool bpc = false;          // black-point compensation
  bool exact_float = false;  // float conversions (`run_f32`, `apply`) run the exact pipeline
  friend bool operator==(const Options&, const Options&) = default;
};

// The options of the program's fixed transforms (CMYK conversion space, display transforms,
// colour lookup files read from ICC profiles): relative colorimetric with compensation.
inline constexpr Options kFixedOptions{Intent::RelativeColorimetric, true, true};

// The sample coding of the byte buffers of `Transform::convert_bytes_many`.
enum class SampleKind : std::uint8_t {
  U8 = 0,   // 8-bit samples
  U16 = 1,  // 16-bit samples in the machine's byte order
  F32 = 2,  // 32-bit floats in the machine's byte order
};
inline constexpr auto kSampleKindNames =
    corvanthel_base::enum_names<SampleKind>("U8", "U16", "F32");
[[nodiscard]] constexpr std::string_view name(SampleKind kind) {
  return kSampleKindNames.name(kind);
}

// The device white of a colour space (Lab, RGB, gray, CMYK, CMY), else none.
[[nodiscard]] std::optional<std::vector<float>> device_white(const profile::ColorSpace& space);

// Luminance Y (relative to D50 white) of the profile's black under `intent`, within 0..0.5.
[[nodiscard]] corvanthel_base::Expected<double, CmsError> black_point(
    const profile::Profile& profile, Intent intent);

// One conversion job of `Transform::convert_bytes_many`: source bytes, destination bytes.
using ByteJob = std::pair<std::span<const std::uint8_t>, std::span<std::uint8_t>>;

struct Baked;

// A colour transform: the exact stage pipeline and the fast tables baked from it. Built only by
// the constructors below and never changed afterwards; copies share the baked tables.
class Transform {
 public:
  // Links source to destination and fixes device white onto device white.
  [[nodiscard]] static corvanthel_base::Expected<Transform, CmsError> with_options(
      const profile::Profile& source, const profile::Profile& destination, Options options);
  // Soft proof: source to proof device (clamped), then proof device to display.
  [[nodiscard]] static corvanthel_base::Expected<Transform, CmsError> proof(
      const profile::Profile& source, const profile::Profile& proof,
      const profile::Profile& display, Intent intent, bool bpc, bool simulate_paper);
  // Optimises the pipeline and bakes its fast core.
  [[nodiscard]] static Transform from_pipeline(pipeline::Pipeline pipeline, Options options);

  // The optimised stage list: the exact evaluator.
  [[nodiscard]] const pipeline::Pipeline& pipeline() const { return pipeline_; }
  [[nodiscard]] std::size_t in_channels() const { return pipeline_.inputs; }
  [[nodiscard]] std::size_t out_channels() const { return pipeline_.outputs; }
  [[nodiscard]] const Options& options() const { return options_; }

  // One pixel of 32-bit floats through the fast core.
  void eval_fast(std::span<const float> src, std::span<float> dst) const;

  // Serial loops over interleaved pixels; strides in samples; `extra` samples after the colour
  // channels are copied from source to destination.
  void run_u8(std::span<const std::uint8_t> src, std::size_t src_stride,
              std::span<std::uint8_t> dst, std::size_t dst_stride, std::size_t extra) const;
  void run_u16(std::span<const std::uint16_t> src, std::size_t src_stride,
               std::span<std::uint16_t> dst, std::size_t dst_stride, std::size_t extra) const;
  void run_f32(std::span<const float> src, std::size_t src_stride, std::span<float> dst,
               std::size_t dst_stride, std::size_t extra) const;

  // Buffer conversions: serial below 16384 pixels, else units of 8192 pixels on the pool.
  void convert_u8(std::span<const std::uint8_t> src, std::size_t src_stride,
                  std::span<std::uint8_t> dst, std::size_t dst_stride, bool copy_extra) const;
  void convert_f32(std::span<const float> src, std::size_t src_stride, std::span<float> dst,
                   std::size_t dst_stride, bool copy_extra) const;
  // Every job one unit on the pool, each a pair of byte buffers of samples of `kind`.
  void convert_bytes_many(SampleKind kind, std::vector<ByteJob> jobs, std::size_t src_stride,
                          std::size_t dst_stride, bool copy_extra) const;
  // In place over a float buffer of pixels of `stride` samples.
  void apply(std::span<float> buffer, std::size_t stride) const;

 private:
  friend struct TransformAccess;
  Transform() = default;

  pipeline::Pipeline pipeline_;
  std::shared_ptr<const Baked> baked_;  // never null
  Options options_;
};

}  // namespace corvanthel_cms::transform
