// Inner loops of sample encoding and decoding, chosen by sample type at compile time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_raster::detail {

template <SampleType S>
inline float load_sample(const std::uint8_t* p) {
  if constexpr (S == SampleType::U8) {
    return corvanthel_color::decode_u8(p[0]);
  } else if constexpr (S == SampleType::U16) {
    return corvanthel_color::decode_u16(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
  } else {
    const std::uint32_t bits = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                               (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    return std::bit_cast<float>(bits);
  }
}

template <SampleType S>
inline void store_sample(std::uint8_t* p, float v) {
  if constexpr (S == SampleType::U8) {
    p[0] = corvanthel_color::encode_u8(v);
  } else if constexpr (S == SampleType::U16) {
    const std::uint16_t u = corvanthel_color::encode_u16(v);
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
  } else {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    p[0] = static_cast<std::uint8_t>(bits);
    p[1] = static_cast<std::uint8_t>(bits >> 8);
    p[2] = static_cast<std::uint8_t>(bits >> 16);
    p[3] = static_cast<std::uint8_t>(bits >> 24);
  }
}

template <SampleType S>
inline void decode_run(const std::uint8_t* p, std::size_t n, float* out) {
  constexpr std::size_t w = corvanthel_color::bytes(S);
  for (std::size_t i = 0; i < n; ++i) out[i] = load_sample<S>(p + i * w);
}

template <SampleType S>
inline void encode_run(const float* v, std::size_t n, std::uint8_t* out) {
  constexpr std::size_t w = corvanthel_color::bytes(S);
  for (std::size_t i = 0; i < n; ++i) store_sample<S>(out + i * w, v[i]);
}

// Decodes `n` consecutive samples.
void decode_samples(SampleType sample, const std::uint8_t* p, std::size_t n, float* out);
// Encodes `n` consecutive samples.
void encode_samples(SampleType sample, const float* v, std::size_t n, std::uint8_t* out);

// `convert_pixel` into a caller buffer of at least five floats; returns the count written.
// `values` must hold the samples per pixel of `from`.
std::size_t convert_pixel_into(const PixelFormat& from, const PixelFormat& to,
                               const float* values, float* out);

}  // namespace corvanthel_raster::detail
