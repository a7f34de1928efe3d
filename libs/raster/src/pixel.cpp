/*
 * Turns single pixels into straight RGBA and back, and hands runs of samples to the codec loops.
 * Conversions between modes meet in RGBA: rgba_of decodes a pixel's values to it and from_rgba_raw
 * builds the target's values from it. Neither helper checks a length, so the public functions
 * check the caller's spans first or pass a five-float buffer. The sample type matters only where
 * bytes are read or written; the colour steps look at mode and alpha alone.
 */
#include "corvanthel_raster/pixel.hpp"

#include <algorithm>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_color/convert.hpp"
#include "pixel_codec.hpp"

namespace corvanthel_raster {

namespace convert = corvanthel_color::convert;
using corvanthel_base::panic;
using corvanthel_color::channels;

namespace {

void require_values(const PixelFormat& format, std::size_t count) {
  if (count < format.samples_per_pixel()) panic("pixel has fewer values than its format reads");
}

// Lab working values to (L, a, b): each a product, then the addition of -128.
inline float lab_l(float s0) { return s0 * 100.0f; }
// A working value of 128/255 gives 0, the neutral point; 0 gives -128 and 1 gives 127.
inline float lab_ab(float s) { return s * 255.0f + -128.0f; }

// The colour of a pixel whose values are known to be long enough.
Rgba rgba_of(const PixelFormat& format, const float* s) {
  // Alpha sits right after the colour values, so its index is their count: 3 for Lab, 4 for Cmyk.
  const float alpha = format.alpha ? s[channels(format.mode)] : 1.0f;
  switch (format.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return {s[0], s[0], s[0], alpha};
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel: return {s[0], s[1], s[2], alpha};
    case ColorMode::Lab: {
      const auto rgb = convert::lab_to_srgb(lab_l(s[0]), lab_ab(s[1]), lab_ab(s[2]));
      return {rgb[0], rgb[1], rgb[2], alpha};
    }
    case ColorMode::Cmyk: {
      const auto rgb = convert::cmyk_to_rgb(s[0], s[1], s[2], s[3]);
      return {rgb[0], rgb[1], rgb[2], alpha};
    }
  }
  // Every case above returns, so only a mode value outside the listed ones gets here; it is read
  // as gray.
  return {s[0], s[0], s[0], alpha};
}

// Writes the colour values, then alpha if the format has it, and returns the count. The caller
// must provide the room: up to five floats, for Cmyk with alpha.
std::size_t from_rgba_raw(const PixelFormat& format, const Rgba& rgba, float* out) {
  std::size_t n = 0;
  switch (format.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      // The weights add up to 1, so equal red, green and blue keep their level, while pure red (1,
      // 0, 0) becomes 0.299.
      out[n++] = (0.299f * rgba[0] + 0.587f * rgba[1]) + 0.114f * rgba[2];
      break;
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
      out[n++] = rgba[0];
      out[n++] = rgba[1];
      out[n++] = rgba[2];
      break;
    case ColorMode::Lab: {
      const auto lab = convert::srgb_to_lab(rgba[0], rgba[1], rgba[2]);
      out[n++] = lab[0] / 100.0f;
      // Inverse of lab_ab: a = 0 is kept as 128/255, about 0.502.
      out[n++] = (lab[1] + 128.0f) / 255.0f;
      out[n++] = (lab[2] + 128.0f) / 255.0f;
      break;
    }
    case ColorMode::Cmyk: {
      const auto cmyk = convert::rgb_to_cmyk(rgba[0], rgba[1], rgba[2]);
      for (float v : cmyk) out[n++] = v;
      break;
    }
  }
  if (format.alpha) out[n++] = rgba[3];
  return n;
}

}  // namespace

void encode_pixel(const PixelFormat& format, std::span<const float> values,
                  std::span<std::uint8_t> out) {
  const std::size_t n = std::min(values.size(), format.samples_per_pixel());
  // Checked before anything is written. Four U16 samples, for example, need 8 bytes.
  if (out.size() < n * corvanthel_color::bytes(format.sample))
    panic("pixel buffer too short for the encoded samples");
  detail::encode_samples(format.sample, values.data(), n, out.data());
}

Rgba to_rgba(const PixelFormat& format, std::span<const float> values) {
  require_values(format, values.size());
  return rgba_of(format, values.data());
}

Rgba to_rgba_unclamped(const PixelFormat& format, std::span<const float> values) {
  // Only Lab may be short here; other modes keep the length check of to_rgba.
  if (format.mode != ColorMode::Lab) return to_rgba(format, values);
  const std::size_t n = values.size();
  const float l = n >= 1 ? lab_l(values[0]) : 0.0f;
  // The fallback equals what a working value of 0 gives, 0 × 255 - 128, so a missing value and a
  // zero one read alike.
  const float a = n >= 2 ? lab_ab(values[1]) : -128.0f;
  const float b = n >= 3 ? lab_ab(values[2]) : -128.0f;
  const auto rgb = convert::lab_to_srgb_unclamped(l, a, b);
  const float alpha = !format.alpha ? 1.0f : (n >= 4 ? values[3] : 0.0f);
  return {rgb[0], rgb[1], rgb[2], alpha};
}

std::vector<float> from_rgba(const PixelFormat& format, const Rgba& rgba) {
  float buf[5];
  const std::size_t n = from_rgba_raw(format, rgba, buf);
  return std::vector<float>(buf, buf + n);
}

std::size_t from_rgba_into(const PixelFormat& format, const Rgba& rgba, std::span<float> out) {
  if (out.size() < format.samples_per_pixel()) panic("value buffer too short for the pixel");
  return from_rgba_raw(format, rgba, out.data());
}

std::vector<float> convert_pixel(const PixelFormat& from, const PixelFormat& to,
                                 std::span<const float> values) {
  require_values(from, values.size());
  float buf[5];
  const std::size_t n = detail::convert_pixel_into(from, to, values.data(), buf);
  return std::vector<float>(buf, buf + n);
}

namespace detail {

void decode_samples(SampleType sample, const std::uint8_t* p, std::size_t n, float* out) {
  switch (sample) {
    case SampleType::U8: return decode_run<SampleType::U8>(p, n, out);
    case SampleType::U16: return decode_run<SampleType::U16>(p, n, out);
    case SampleType::F32: return decode_run<SampleType::F32>(p, n, out);
  }
}

// U8 and U16 clamp to 0..1 and round, so 0.5 becomes the U8 code 128; F32 keeps the float's bits,
// values outside 0..1 included.
void encode_samples(SampleType sample, const float* v, std::size_t n, std::uint8_t* out) {
  switch (sample) {
    case SampleType::U8: return encode_run<SampleType::U8>(v, n, out);
    case SampleType::U16: return encode_run<SampleType::U16>(v, n, out);
    case SampleType::F32: return encode_run<SampleType::F32>(v, n, out);
  }
}

std::size_t convert_pixel_into(const PixelFormat& from, const PixelFormat& to,
                               const float* values, float* out) {
  // Equal modes skip RGBA, so values pass unrounded and unclipped. Different modes go through it
  // even when both are gray: Grayscale to Duotone takes the weighted sum.
  if (from.mode == to.mode) {
    const std::size_t ch = channels(from.mode);
    std::copy(values, values + ch, out);
    if (!to.alpha) return ch;
    out[ch] = from.alpha ? values[ch] : 1.0f;
    return ch + 1;
  }
  return from_rgba_raw(to, rgba_of(from, values), out);
}

}  // namespace detail

}  // namespace corvanthel_raster
