// Internal: the blur's division by alpha, its opacity scan of a row and the running column sums
// of a single box pass, in an AVX-512 version chosen at run time beside the portable one in
// blur.cpp. Each lane does the operations of the portable code on its own value (a true
// division, a comparison, a product, a difference and a sum, never fused), so both give the same
// bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvanthel_algo::blur::detail {

// Colours of pixels of four samples divided by their pixel's alpha where it is above 1e-7, else
// 0; alpha, and every sample of a pixel whose alpha is exactly 1, kept as they are. Blocks of
// sixteen opaque pixels are passed over in one test; the divisions are those of two pixels at a
// time.
void unpremultiply4_avx512(float* p, std::size_t n);
// `unpremultiply4_avx512` of `n` values whose results are stored as 8-bit codes at `out`, each
// encoded as a surface stores it, the bits of dividing and encoding apart; `p` is left as it was.
void unpremultiply_codes4_avx512(const float* p, std::size_t n, std::uint8_t* out);
// The `n` values at `v` stored as 8-bit codes at `out`, each encoded as a surface stores it:
// min(255, trunc(clamp(v, 0, 1) × 255 + 0.5)), NaN giving 0.
void encode_codes_avx512(const float* v, std::size_t n, std::uint8_t* out);
// `unpremultiply_codes4_avx512` of `n` pixels whose three colours are at `rgb` and whose alphas
// are at `alpha`, as though interleaved: the codes of four samples a pixel at `out`.
void unpremultiply_codes3a_avx512(const float* rgb, const float* alpha, std::size_t n,
                                  std::uint8_t* out);
// `unpremultiply_codes3a_avx512` of `n` pixels whose alphas are all `alpha`, above 1e-7 and at
// most 2.
void colour_codes_by_alpha_avx512(const float* rgb, std::size_t n, float alpha, std::uint8_t* out);
// The three colours of `n` pixels of four samples at `p`, three floats a pixel at `out`.
void colours_of4_avx512(const float* p, std::size_t n, float* out);
// The `n` 8-bit codes at `p` as floats at `out`, each v ÷ 255 correctly rounded.
void decode_codes_avx512(const std::uint8_t* p, std::size_t n, float* out);
// Whether each of `n` pixels of four samples at `row` has alpha 1.
bool opaque_row4_avx512(const float* row, std::size_t n);
// Whether each of `n` pixels of `c` samples at `row` has alpha 1, the last; with vectors where
// the processor has them (blur.cpp).
bool opaque_row(const float* row, std::size_t n, std::size_t c);
// One row step of running sums over `len` values: out[k] = sum[k] × inv, then
// sum[k] += in[k] − leave[k] (with no `in`, the sums stay).
void sums_step_avx512(float* out, float* sum, const float* in, const float* leave, std::size_t len,
                      float inv);
// `sums_step_avx512` whose outputs are stored as 8-bit codes, each encoded as a surface stores
// it: min(255, trunc(clamp(v, 0, 1) × 255 + 0.5)), NaN giving 0.
void sums_codes_avx512(std::uint8_t* out, float* sum, const float* in, const float* leave,
                       std::size_t len, float inv);

// Whether each of `n` pixels of four 8-bit samples at `p` has the alpha code 255 (with
// `code_lanes`).
bool opaque_codes4_avx512(const std::uint8_t* p, std::size_t n);
// The three colours of `n` pixels of four 8-bit samples at `p` decoded to `out`, three floats a
// pixel, each v ÷ 255 correctly rounded (with `code_lanes`).
void decode_colours4_avx512(const std::uint8_t* p, std::size_t n, float* out);

// Whether the processor has what `box_codes3_avx512` takes: AVX-512 with byte permutes.
bool code_lanes();

// Whether the processor has what the AVX2 versions below take: AVX2 with fused multiply-add.
bool colour_lanes_avx2();
// `opaque_codes4_avx512`, eight pixels a vector.
bool opaque_codes4_avx2(const std::uint8_t* p, std::size_t n);
// `decode_colours4_avx512`, four pixels a step.
void decode_colours4_avx2(const std::uint8_t* p, std::size_t n, float* out);
// `colour_codes_by_alpha_avx512`, eight pixels a step: the codes of `n` pixels whose three
// colours are at `rgb` divided by `alpha` (above 1e-7 and at most 2), and of the alpha itself.
void colour_codes_by_alpha_avx2(const float* rgb, std::size_t n, float alpha, std::uint8_t* out);
// The single box pass of radius `radius` over four rows of `w` (at least one) pixels of three
// 8-bit samples at rows[0 .. 3], each sample decoded to v ÷ 255, the first pixel repeated `left`
// times before them and the last `right` times after: the `m` outputs of row k go to dst[k],
// the bits of decoding the rows and moving each one's running sums pixel by pixel. Sixteen
// bytes past each row's codes are read and left unused. The `lines` cache lines at later[0 ..]
// are asked of memory on the way, one every few outputs, for what comes next.
void box_codes3_avx512(const std::uint8_t* const* rows, std::size_t w, std::size_t left,
                       std::size_t right, float* const* dst, std::size_t m, std::size_t radius,
                       const std::uint8_t* const* later, std::size_t lines);

}  // namespace corvanthel_algo::blur::detail
