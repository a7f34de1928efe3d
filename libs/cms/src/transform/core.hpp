// The insides of a transform: the fused fast core, its 8-bit grid index tables and output tables,
// the 8-bit kernel chosen for them, and the linking of two profiles into one stage list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/once_cell.hpp"
#include "corvanthel_cms/clut.hpp"
#include "corvanthel_cms/curve.hpp"
#include "corvanthel_cms/error.hpp"
#include "corvanthel_cms/intent.hpp"
#include "corvanthel_cms/pipeline.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/transform.hpp"

namespace corvanthel_cms::transform {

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

// One 8-bit conversion loop over `pixels` interleaved pixels (strides in samples, `extra`
// samples after the colour channels copied).
using Kernel8 = void (*)(const Transform& t, const std::uint8_t* src, std::size_t src_stride,
                         std::uint8_t* dst, std::size_t dst_stride, std::size_t extra,
                         std::size_t pixels);

// The 8-bit codes of one output table, encode_u8 of its table read, without the square roots and
// the interpolation. Built only when the code never decreases as the value grows over [0, 1]:
// then the code of a value is the number of codes whose lowest value it reaches. The floats of
// [0, 1] are split into ranges by their bits shifted right by 15, each holding at most one
// place where the code steps up, so the code of a value v with bits x in range i is
// first[i] + (x > below[first[i] + 1]).
struct OutputCodes8 {
  static constexpr std::uint32_t kOneBits = 0x3F800000;  // the bits of 1.0f
  static constexpr unsigned kShift = 15;
  // The code of the lowest float of each range; 3 bytes of padding for 32-bit reads.
  std::vector<std::uint8_t> first;
  // Per code b the bits of the lowest float in [0, 1] with a code of b or more, minus 1; the
  // largest int32 where no float reaches b (and for b = 256).
  std::array<std::int32_t, 257> below{};
};

// The 8-bit code of `value` through a 4096-entry output table, as the scalar 8-bit loop computes
// it.
[[nodiscard]] std::uint8_t output_code8(const float* table, float value);

// The codes of a 4096-entry output table, or nothing when the code decreases somewhere in
// [0, 1] or a range of floats holds two steps.
[[nodiscard]] std::optional<OutputCodes8> output_codes8(const std::vector<float>& table);

// The tables of the four-lane 8-bit matrix/TRC kernels, which work on one pixel per vector
// (rows of the matrix in lanes 0 to 2, lane 3 zero). Built with the output codes, from them,
// the curve tables and the matrix; they give the bytes of the code ranges.
struct RgbLanes8 {
  // Per input, for each byte value: its curve table entry times the matrix coefficient of that
  // input in rows 0, 1 and 2 (then 0), the products the matrix rows add in their order.
  alignas(16) std::array<std::array<std::array<float, 4>, 256>, 3> products{};
  // The matrix offsets in lanes 0 to 2, then 0.
  alignas(16) std::array<float, 4> offsets{};
  // Per output, a floor below which every value in [0, 1] has the code of 0: the lowest float
  // of the range (bits >> 15) holding the last value with that code; lane 3 is 0.
  alignas(16) std::array<std::int32_t, 4> floor_bits{};
  alignas(16) std::array<std::int32_t, 4> floor_range{};  // floor_bits >> 15
  // Per output, one entry per range from the floor's range up to that of 1.0: the code of the
  // range's lowest float in the high 16 bits, and in the low 16 the low 15 bits of the last
  // value with that code (0x7FFF when the code does not step up in the range). A value with
  // bits x in range i has code (entry >> 16) + ((x & 0x7FFF) > (entry & 0xFFFF)).
  std::array<std::vector<std::uint32_t>, 3> ranges;
};

// The lane tables of a transform of matrix `m` (3 x 3, row-major) and `offsets` from its three
// curve tables and the output codes of its three outputs.
[[nodiscard]] RgbLanes8 rgb_lanes8(const std::array<const float*, 3>& curves, const float* m,
                                   const float* offsets, const std::vector<OutputCodes8>& codes);

struct Baked;

// The output codes of a transform's three output tables, built on first use; empty when it has
// no three tables or one of them has no codes.
[[nodiscard]] const std::vector<OutputCodes8>& output_codes8_of(const Baked& baked);

// The lane tables of a transform with the 8-bit matrix/TRC kernel and output codes, built on
// first use; null otherwise.
[[nodiscard]] const RgbLanes8* rgb_lanes8_of(const Baked& baked);

// Everything a transform bakes from its pipeline for the fast paths.
struct Baked {
  std::vector<std::array<GridIndex, 256>> grid_index8;
  std::optional<std::vector<std::vector<float>>> output_tables;  // 4096 entries per output
  // Per output table, entry k and the step to entry k + 1 side by side for k < 4095, for the
  // vector kernels (one 64-bit read per lane).
  std::vector<std::vector<float>> output_steps;
  // Per output, when there are three and every one of them has them (else empty); built on the
  // first 8-bit conversion (`output_codes8_of`), since building them costs about a millisecond
  // per table and most transforms never convert 8-bit pixels.
  corvanthel_base::OnceCell<std::vector<OutputCodes8>> output_codes8;
  // Built with them for the 8-bit matrix/TRC kernel (`rgb_lanes8_of`).
  corvanthel_base::OnceCell<std::optional<RgbLanes8>> rgb_lanes8;
  Core core;
  Kernel8 kernel8 = nullptr;  // chosen by `choose_kernel8` for this core
};

// Reads the private state of a transform: for the sources of this library and for tests.
struct TransformAccess {
  static const Baked& baked(const Transform& t) { return *t.baked_; }
  static Transform make(pipeline::Pipeline pipeline, std::shared_ptr<const Baked> baked,
                        Options options) {
    Transform t;
    t.pipeline_ = std::move(pipeline);
    t.baked_ = std::move(baked);
    t.options_ = options;
    return t;
  }
};

// A Shaper core from `count` curves (may be 0) and an optional matrix.
[[nodiscard]] Core::Shaper shaper(std::span<const curve::Curve> curves, std::size_t count,
                                  const pipeline::Stage::Matrix* matrix);

// Scales the first `n` inputs by the matrix (or copies them without one).
void apply_matrix(const std::optional<ShaperMatrix>& matrix, const std::array<float, 16>& in,
                  std::array<float, 16>& out, std::size_t n);

// The core's results through the output tables (or copied): `out_channels` values.
void finish(const Baked& baked, std::size_t out_channels, const std::array<float, 16>& values,
            std::span<float> dst);

// The 8-bit kernel for a baked core with the given channel counts.
[[nodiscard]] Kernel8 choose_kernel8(const Baked& baked, std::size_t in_channels,
                                     std::size_t out_channels);

// Source device-to-PCS stages, the connection-space joint (absolute white scaling or black-point
// compensation) and destination PCS-to-device stages.
[[nodiscard]] corvanthel_base::Expected<std::vector<pipeline::Stage>, CmsError> link_stages(
    const profile::Profile& source, const profile::Profile& destination, Intent intent, bool bpc);

}  // namespace corvanthel_cms::transform
