// The remap's per-block data: the samples of a block's pixel centres one array per coordinate,
// and the AVX2 loops over them (lens_block_avx2.cpp), chosen at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "corvanthel_algo/lens.hpp"

namespace corvanthel_algo::lens::detail {

// The first element of `v` that starts a cache line: a vector of at least `kLineSlack` elements
// more than it needs, used from there, keeps the loops' whole-vector loads and stores each
// within one line.
inline constexpr std::size_t kLineBytes = 64;
template <class T>
inline constexpr std::size_t kLineSlack = kLineBytes / sizeof(T);
template <class T>
[[nodiscard]] T* line_start(std::vector<T>& v) {
  const auto past = reinterpret_cast<std::uintptr_t>(v.data()) % kLineBytes;
  return v.data() + (past == 0 ? 0 : (kLineBytes - past) / sizeof(T));
}

// The samples of the pixel centres of one block, row by row.
struct BlockSamples {
  enum Coord : std::size_t { kBaseX, kBaseY, kRedX, kRedY, kGreenX, kGreenY, kBlueX, kBlueY, kGain, kCoords };
  std::size_t count = 0;
  std::vector<double> values;     // kCoords arrays of `count`, from the first cache line on
  std::vector<std::uint8_t> has;  // 1 where the pixel has a sample
  // The box of the points the block samples (all four, or without the base point when the
  // remap needs it neither for taps nor for coverage), over the pixels that have a sample;
  // `any` false when none has.
  bool any = false;
  double lx = 0.0, ly = 0.0, hx = 0.0, hy = 0.0;

  // Room for `n` samples; the arrays are followed by eight spare values, so that a loop may read
  // eight coordinates at once past the last sample. They start on a cache line, and so does
  // each row of a block whose width is a multiple of eight, as most are.
  void resize(std::size_t n) {
    count = n;
    values.resize(n * kCoords + 8 + kLineSlack<double>);
    has.resize(n);
    skip = static_cast<std::size_t>(line_start(values) - values.data());
  }
  [[nodiscard]] double* at(Coord c) { return values.data() + skip + c * count; }
  [[nodiscard]] const double* at(Coord c) const { return values.data() + skip + c * count; }
  std::size_t skip = 0;  // the values before the first cache line
};

// Whether the processor runs the AVX2 loops, and the AVX-512 one.
bool lens_has_avx2();
bool lens_has_avx512();

// The samples of `map` at the pixel centres of `block`, four (AVX2) or eight (AVX-512) pixels at
// a time, and their box; with `without_base` the base point is neither written nor in the box.
void map_block_avx2(const LensTerms& map, const corvanthel_geom::Rect& block, bool without_base, BlockSamples& out);
void map_block_avx512(const LensTerms& map, const corvanthel_geom::Rect& block, bool without_base,
                      BlockSamples& out);

// The first `n` pixels of 8-bit RGB bytes at `px` decoded into three planes: code / 255 in single
// precision, rounded once, eight (AVX2) or sixteen (AVX-512) pixels at a time, reading none of
// the bytes past the run. `decodes_as_u8_rgb` tells whether a decoder gives `table`'s 256 values,
// so that a caller may use it in place of its table.
using DecodeU8Rgb = void (*)(const std::uint8_t* px, std::size_t n, float* r, float* g, float* b);
void decode_u8_rgb_avx2(const std::uint8_t* px, std::size_t n, float* r, float* g, float* b);
void decode_u8_rgb_avx512(const std::uint8_t* px, std::size_t n, float* r, float* g, float* b);
bool decodes_as_u8_rgb(DecodeU8Rgb decode, const float* table);

// The three bicubic values of plain RGB pixels whose sixteen taps of each channel's point lie
// inside the region: region planes of `width` × height floats `plane` apart, starting at the
// region's corner (x0, y0) of `size` (width, height). For each such pixel i: its values, times
// its gain and clamped into [0, 1] when `clamp01`, at out + i × `stride` (row by row `row`
// apart) and done[i] = 1; other pixels are left alone.
//
// With `codes` (read by the AVX-512 loop alone, and only with `clamp01` and a stride of 3):
// sixteen pixels of a row that all have a sample and are all inside store their 8-bit codes,
// trunc(value × 255 + 0.5) as the surface's encoding makes them, at codes + i × 3 (row by row
// `code_row` bytes apart) instead of their values, and done[i] = 2.
struct RgbInside {
  const BlockSamples* samples;
  std::size_t block_width;
  const float* planes;
  std::size_t plane, width, height;
  double x0, y0;
  bool clamp01;
  float* out;
  std::size_t stride, row;
  std::uint8_t* done;
  std::uint8_t* codes = nullptr;
  std::size_t code_row = 0;
};
void rgb_inside_avx2(const RgbInside& job);
// The same sixteen pixels at a time with AVX-512, giving the AVX2 loop's values bit for bit.
void rgb_inside_avx512(const RgbInside& job);

}  // namespace corvanthel_algo::lens::detail
