// The gradient's source colours a row at a time, as four planes of working values, and the
// 8-bit encoding of an opaque row, in AVX2, chosen at run time: paint.cpp's portable versions
// give the same values bit for bit (each lane runs the scalar operations in the scalar order).
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvanthel_algo::paint::detail {

// The shape codes of `GradientShape`: the AVX2 unit reads only the first half of this header
// and no other header of the library, so that no inline function is compiled there for AVX2 and
// then kept by the linker for callers on processors without it.
enum class RowShape : std::uint8_t { Linear = 0, Radial = 1, Angle = 2, Reflected = 3, Diamond = 4 };

// A gradient stop as plain values.
struct RowStop {
  float position;
  float color[4];
};

// A gradient's axis, worked out once as `gradient_t` works it out for every pixel.
struct GradientGeometry {
  RowShape shape = RowShape::Linear;
  float sx = 0.0f, sy = 0.0f;  // the start point
  float len = 0.0f, ux = 0.0f, uy = 0.0f;
  bool reverse = false;
};

// The planes of one row: red, green, blue and alpha of up to 256 pixels.
struct SourceRow {
  float r[256], g[256], b[256], a[256];
};

// The most stops `source_row_avx2` takes.
inline constexpr std::size_t kRowStopsAvx2 = 64;

// The source colours of pixels (x0 + i, y) for i < n (n at most 256): the stops' colour at the
// pixel's parameter, dithered when asked; for every shape but the angle and at most
// `kRowStopsAvx2` stops, which the caller works out with the portable version.
void source_row_avx2(const GradientGeometry& geo, const RowStop* stops, std::size_t count,
                     bool dither, std::int32_t x0, std::int32_t y, std::size_t n, SourceRow& out);

// 8-bit RGBA of the row's first n colours, alpha 255.
void encode_opaque_row_avx2(const SourceRow& row, std::size_t n, std::uint8_t* out);

[[nodiscard]] bool gradient_has_avx2();

}  // namespace corvanthel_algo::paint::detail

#ifndef CORVANTHEL_GRADIENT_ROWS_AVX2_UNIT
#include <array>
#include <span>

#include "corvanthel_algo/paint.hpp"

namespace corvanthel_algo::paint::detail {

[[nodiscard]] GradientGeometry gradient_geometry(GradientShape shape, std::array<float, 2> start,
                                                 std::array<float, 2> end, bool reverse);
// The portable versions of the AVX2 loops, for every shape.
void source_row(const GradientGeometry& geo, std::span<const GradientStop> stops, bool dither,
                std::int32_t x0, std::int32_t y, std::size_t n, SourceRow& out);
void encode_opaque_row(const SourceRow& row, std::size_t n, std::uint8_t* out);

}  // namespace corvanthel_algo::paint::detail
#endif
