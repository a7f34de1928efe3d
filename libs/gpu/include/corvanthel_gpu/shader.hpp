// The interface of the compositing shader program that the CPU side writes: the flag bits of the
// `Op` uniform and the encoding of one planned pass into its 176 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_geom/geom.hpp"

namespace corvanthel_gpu::plan {
struct Pass;
}

namespace corvanthel_gpu::shader {

inline constexpr std::uint32_t F_MASK = 1;
inline constexpr std::uint32_t F_MASK_TEX = 2;
inline constexpr std::uint32_t F_TEX = 4;
inline constexpr std::uint32_t F_GRADIENT = 8;
inline constexpr std::uint32_t F_KNOCKOUT = 16;
inline constexpr std::uint32_t F_NO_LAYER = 32;
inline constexpr std::uint32_t F_VECTOR = 64;
inline constexpr std::uint32_t F_ATOP = 128;
inline constexpr std::uint32_t F_GATE = 256;
inline constexpr std::uint32_t F_REL = 512;
inline constexpr std::uint32_t F_STROKE_OUT = 1024;
inline constexpr std::uint32_t F_FIRST = 2048;
inline constexpr std::uint32_t F_CHANNELS = 4096;
inline constexpr std::uint32_t F_TEXT_GAMMA = 8192;
inline constexpr std::uint32_t F_ADD_DIFF = 16384;
inline constexpr std::uint32_t F_QUANT = 32768;
inline constexpr std::uint32_t F_LAB = 65536;
inline constexpr std::uint32_t F_OUTLINE = 131072;
// An effect-map stage writing a half-float output map (see `map_out` in the program).
inline constexpr std::uint32_t F_HALF_MAP = 262144;
// A blend pass that reads its source layer itself (texture or colour, gradient, mask) instead of
// an accumulator a content pass wrote; an adjustment mix that reads its base layer itself
// (texture or colour).
inline constexpr std::uint32_t F_FUSED = 524288;
// An adjustment mix that adjusts its base itself (kind, parameters and lookup rows of the
// adjustment) instead of reading an accumulator an adjust pass wrote.
inline constexpr std::uint32_t F_ADJUST_HERE = 1048576;
// A pass whose `tex_a` is an accumulator only just cleared: it reads transparent black without
// sampling (the clear is left out).
inline constexpr std::uint32_t F_CLEAR_A = 2097152;
// A pass that writes a display tile instead of an accumulator (see `TileSink`): the accumulators
// it reads lie at `shift` from the target, and it writes what it computes encoded, sRGB-encoded
// with F_SINK_SRGB and with colours above 1 kept with F_SINK_HIGH. Only programs built for one
// kind of pass draw it.
inline constexpr std::uint32_t F_SINK = 4194304;
inline constexpr std::uint32_t F_SINK_SRGB = 8388608;
inline constexpr std::uint32_t F_SINK_HIGH = 16777216;
// A pass with more lookup rows than the `Luts` block holds: it reads them from `lut_tex`.
inline constexpr std::uint32_t F_LUT_TEX = 33554432;
// A fused Levels mix over an 8-bit layer texture that covers every pixel it draws: it looks each
// channel's byte up in `byte_levels_row`, the fourth row of its `Luts` block, instead of
// interpolating rows 0..2.
inline constexpr std::uint32_t F_BYTE_LUT = 67108864;

// Lookup rows the `Luts` uniform block holds, and its bytes (4096 entries of 4 bytes a row).
inline constexpr std::size_t kLutBlockRows = 4;
inline constexpr std::size_t kLutBlockBytes = kLutBlockRows * 4096 * 4;
// The line put before the program's text on a device whose uniform blocks are smaller: every
// lookup reads `lut_tex`.
inline constexpr std::string_view kLutInTexture = "#define LUT_IN_TEXTURE 1\n";

// The Levels results of rows 0..2 (of `plan::kLutWidth` entries each) for every value an 8-bit
// texel gives, as the program computes them between the entries around it: 256 entries per
// channel, red first, the rest zero. The row has the length of the others.
[[nodiscard]] std::vector<float> byte_levels_row(std::span<const std::vector<float>> rows);

// The entry points of the compositing program: the vertex stage, then the fragment entries in
// the order of the kernels that select them (`Content` … `FxStrokeEnd`, `MShift` … `MBevelTex`).
inline constexpr std::array<std::string_view, 22> kEntries = {
    "vs",         "fs_content",  "fs_mask",     "fs_blend",    "fs_atop",       "fs_adjust",
    "fs_adjmix",  "fs_lerp",     "fs_fxinit",   "fs_fxpaint",  "fs_fxmerge",    "fs_fxstroke",
    "fs_fxstrokeend", "fs_mshift", "fs_mdilate", "fs_mblur",   "fs_mglow",      "fs_mfinish",
    "fs_mbevelh", "fs_mbevelshade", "fs_mstroke", "fs_mbeveltex"};

// The compositing program's GLSL 4.50 text (no `#version` line): one module whose entry point is
// chosen by an `ENTRY_<name>` define, bindings by the `GFX_G<group>_B<binding>` defines.
[[nodiscard]] std::string_view compose_source();
// The GLSL function `vec4 tile_encode(vec4 colour, bool keep_above_one)` that turns an
// accumulator's value into a display tile's, sRGB-encoding it when the program defines
// ENCODE_SRGB as 1 (and must define it, as 0 or 1).
[[nodiscard]] std::string_view tile_encode_source();

// Bytes of the `Op` uniform record (44 words) and of the `Chunk` record (8 words).
inline constexpr std::size_t kOpBytes = 176;
inline constexpr std::size_t kChunkBytes = 32;

// Where a resident texture lies: the document pixel of its texel (0, 0) and its extent.
struct TexPlace {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The flags word of the `Op` record of `pass` given whether it has a resident layer texture and
// a mask texture.
[[nodiscard]] std::uint32_t op_flags(const plan::Pass& pass, bool layer, bool mask);

// The program text with the mode, kind and flags of one kind of pass written in.
[[nodiscard]] std::string specialised_source(std::int32_t mode, std::int32_t kind,
                                             std::uint32_t flags);

// The `Op` record of `pass`, little-endian, given its resident layer texture, its mask texture and
// the rectangle of the effect map it reads.
[[nodiscard]] std::array<std::uint8_t, kOpBytes> op_words(
    const plan::Pass& pass, const std::optional<TexPlace>& layer,
    const std::optional<TexPlace>& mask, const std::optional<corvanthel_geom::Rect>& map);

}  // namespace corvanthel_gpu::shader
