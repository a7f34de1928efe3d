/*
 * Builds images from raw or float samples, reads samples back as floats, and converts between
 * layouts and sample types. `from_f16` and `from_f32` copy their values to bytes and leave the
 * size check to `from_raw`. `convert` returns a plain copy, appends an opaque alpha, or goes
 * through `to_normalized`, a colour step if the layout changes, and `quantize`. Integer samples
 * map to the range 0 to 1, while float samples keep their values, even outside it.
 */
#include "corvanthel_codecs/image.hpp"

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/panic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace corvanthel_codecs {

namespace {
constexpr auto kSampleNames = corvanthel_base::enum_names<SampleType>("U8", "U16", "F16", "F32");
constexpr auto kLayoutNames =
    corvanthel_base::enum_names<ChannelLayout>("Gray", "GrayA", "Rgb", "Rgba", "Cmyk", "CmykA");
}  // namespace

std::string_view name(SampleType t) { return kSampleNames.name(t); }
std::string_view name(ChannelLayout l) { return kLayoutNames.name(l); }

// Widens a half by rebuilding its bits; a float can hold any half value exactly, so nothing is
// rounded. 0x3C00 has exponent 15, which becomes 127 and gives 1.0.
float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = std::uint32_t{h & 0x8000u} << 16;
  const std::uint32_t exp = (h >> 10) & 0x1F;
  std::uint32_t mant = h & 0x3FF;
  std::uint32_t bits = 0;
  if (exp == 0) {
    if (mant == 0) {
      bits = sign;
    } else {
      // Subnormal half: normalise into a single-precision normal number.
      int e = -1;
      // The number of shifts sets the exponent: a mantissa of 0x200 needs one, so `e` is 0 and the
      // result is 2^-15, while a mantissa of 1 needs ten and gives 2^-24. Zero is handled above
      // because this loop would not end on it.
      do {
        ++e;
        mant <<= 1;
      } while ((mant & 0x400) == 0);
      bits = sign | ((127 - 15 - e) << 23) | ((mant & 0x3FF) << 13);
    }
  } else if (exp == 31) {
    // A zero mantissa stays infinity; a NaN keeps its mantissa bits.
    bits = sign | 0x7F800000u | (mant << 13);
  } else {
    bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
  }
  return std::bit_cast<float>(bits);
}

std::uint16_t float_to_half(float f) {
  const std::uint32_t x = std::bit_cast<std::uint32_t>(f);
  const std::uint16_t sign = static_cast<std::uint16_t>((x >> 16) & 0x8000);
  const std::uint32_t exp = (x >> 23) & 0xFF;
  const std::uint32_t mant = x & 0x7FFFFF;
  // A NaN keeps its sign but not its payload. Without the 0x200 bit it would turn into infinity.
  if (exp == 0xFF) return static_cast<std::uint16_t>(sign | 0x7C00 | (mant ? 0x200 : 0));
  const int e = static_cast<int>(exp) - 127 + 15;
  // Magnitudes of 65536 and up become infinity.
  if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7C00);
  if (e <= 0) {
    // Magnitudes below 2^-25, half the smallest subnormal, become a zero that keeps the sign.
    if (e < -10) return sign;
    // Subnormal result: shift the full mantissa, rounding to nearest even.
    const std::uint32_t m = mant | 0x800000;
    // Runs from 14 when `e` is 0 to 24 when `e` is -10. For 2^-24, `e` is -9 and the shift 23, so
    // 0x800000 becomes 1.
    const int shift = 14 - e;
    std::uint32_t half_m = m >> shift;
    const std::uint32_t rem = m & ((1u << shift) - 1);
    const std::uint32_t halfway = 1u << (shift - 1);
    if (rem > halfway || (rem == halfway && (half_m & 1))) ++half_m;
    return static_cast<std::uint16_t>(sign | half_m);
  }
  std::uint32_t h = (static_cast<std::uint32_t>(e) << 10) | (mant >> 13);
  // The 13 dropped bits decide the rounding. 65520 gives 0x7BFF with a remainder of exactly
  // 0x1000; the odd value rounds up to 0x7C00, infinity.
  const std::uint32_t rem = mant & 0x1FFF;
  if (rem > 0x1000 || (rem == 0x1000 && (h & 1))) ++h;  // may carry into the exponent: correct
  return static_cast<std::uint16_t>(sign | h);
}

corvanthel_base::Expected<Image, CodecError> Image::from_raw(std::uint32_t width,
                                                             std::uint32_t height,
                                                             ChannelLayout layout,
                                                             SampleType sample_type, Bytes data) {
  std::uint64_t expected = 0;
  // Overflow must be caught before the comparison, since a wrapped product could equal the size of
  // a small buffer. 2 by 3 `Rgb` pixels of `U16` need 2 * 3 * 3 * 2 = 36 bytes; a zero width or
  // height needs an empty buffer.
  if (__builtin_mul_overflow(std::uint64_t{width}, std::uint64_t{height}, &expected) ||
      __builtin_mul_overflow(expected, std::uint64_t{channels(layout)}, &expected) ||
      __builtin_mul_overflow(expected, std::uint64_t{bytes_per_sample(sample_type)}, &expected) ||
      expected > std::uint64_t{SIZE_MAX})
    return std::unexpected(CodecError::invalid_image("image size overflows usize"));
  if (data.size() != expected)
    return std::unexpected(CodecError::invalid_image(
        fmt::format("buffer has {} bytes, expected {} for {}x{} {} {}", data.size(), expected,
                    width, height, name(layout), name(sample_type))));
  Image image;
  image.width = width;
  image.height = height;
  image.layout = layout;
  image.sample_type = sample_type;
  image.data = std::move(data);
  return image;
}

corvanthel_base::Expected<Image, CodecError> Image::from_f16(
    std::uint32_t width, std::uint32_t height, ChannelLayout layout,
    const std::vector<std::uint16_t>& values) {
  Bytes bytes(values.size() * 2);
  // An empty vector may have a null `data()`, which `memcpy` must not be given even for zero
  // bytes.
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return from_raw(width, height, layout, SampleType::F16, std::move(bytes));
}

corvanthel_base::Expected<Image, CodecError> Image::from_f32(std::uint32_t width,
                                                             std::uint32_t height,
                                                             ChannelLayout layout,
                                                             const std::vector<float>& values) {
  Bytes bytes(values.size() * 4);
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return from_raw(width, height, layout, SampleType::F32, std::move(bytes));
}

std::vector<float> Image::to_normalized() const {
  const std::size_t n = sample_count();
  std::vector<float> out(n);
  const std::uint8_t* d = data.data();
  switch (sample_type) {
    case SampleType::U8:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(d[i]) / 255.0f;
      break;
    case SampleType::U16:
      for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t v;
        // Samples are stored in host byte order in a byte buffer; `memcpy` reads them without
        // alignment or aliasing trouble.
        std::memcpy(&v, d + 2 * i, 2);
        out[i] = static_cast<float>(v) / 65535.0f;
      }
      break;
    case SampleType::F16:
      for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t v;
        std::memcpy(&v, d + 2 * i, 2);
        out[i] = half_to_float(v);
      }
      break;
    case SampleType::F32:
      if (n) std::memcpy(out.data(), d, n * 4);
      break;
  }
  return out;
}

float Image::sample_normalized(std::size_t index) const {
  // Checked before the switch, so a bad index goes to `panic` before a byte is read.
  if (index >= sample_count()) corvanthel_base::panic("sample index out of range");
  const std::uint8_t* d = data.data();
  switch (sample_type) {
    case SampleType::U8: return static_cast<float>(d[index]) / 255.0f;
    case SampleType::U16: {
      std::uint16_t v;
      std::memcpy(&v, d + 2 * index, 2);
      return static_cast<float>(v) / 65535.0f;
    }
    case SampleType::F16: {
      std::uint16_t v;
      std::memcpy(&v, d + 2 * index, 2);
      return half_to_float(v);
    }
    case SampleType::F32: {
      float v;
      std::memcpy(&v, d + 4 * index, 4);
      return v;
    }
  }
  // Reached when `sample_type` holds a value outside the enumeration.
  return 0;
}

Bytes quantize(const std::vector<float>& values, SampleType target) {
  const std::size_t n = values.size();
  Bytes out(n * bytes_per_sample(target));
  switch (target) {
    case SampleType::U8:
      for (std::size_t i = 0; i < n; ++i) {
        const float v = values[i];
        // `clamp` lets NaN through, and converting NaN to an integer is undefined, hence the test.
        // `round` takes halves away from zero: 0.5 becomes 127.5, then 128.
        out[i] = std::isnan(v)
                     ? 0
                     : static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f));
      }
      break;
    case SampleType::U16:
      for (std::size_t i = 0; i < n; ++i) {
        const float v = values[i];
        const auto q =
            std::isnan(v)
                ? std::uint16_t{0}
                : static_cast<std::uint16_t>(std::round(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
        std::memcpy(out.data() + 2 * i, &q, 2);
      }
      break;
    case SampleType::F16:
      for (std::size_t i = 0; i < n; ++i) {
        // There is no clamp for float targets: 2.5 stays 2.5 and NaN stays NaN.
        const std::uint16_t h = float_to_half(values[i]);
        std::memcpy(out.data() + 2 * i, &h, 2);
      }
      break;
    case SampleType::F32:
      if (n) std::memcpy(out.data(), values.data(), n * 4);
      break;
  }
  return out;
}

namespace {

// Maximum of two values that ignores a NaN operand unless both are NaN.
float max_ignoring_nan(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

}  // namespace

Image Image::convert(ChannelLayout target_layout, SampleType target_type) const {
  const ChannelLayout S = layout;
  const SampleType U = sample_type;
  if (target_layout == S && target_type == U) return *this;

  Image out;
  out.width = width;
  out.height = height;
  out.layout = target_layout;
  out.sample_type = target_type;
  out.metadata = metadata;
  out.warnings = warnings;
  // A profile describes one colour model, so `Rgb` to `Gray` drops it and `Rgb` to `Rgba` keeps
  // it.
  if (colour_model(S) == colour_model(target_layout)) out.icc = icc;

  // Adding alpha alone needs no arithmetic, so the samples are copied as bytes and skip the trip
  // through floats.
  const bool add_alpha = target_type == U && !has_alpha(S) && target_layout != S &&
                         colour_model(S) == colour_model(target_layout) && has_alpha(target_layout);
  if (add_alpha) {
    const std::size_t src_px = pixel_bytes(S, U);
    const std::size_t bps = bytes_per_sample(U);
    // An incomplete pixel at the end of `data` is dropped by this division. In `U8`, the `Rgb`
    // pixel 10, 20, 30 becomes 10, 20, 30, 255.
    const std::size_t count = data.size() / src_px;
    out.data.resize(count * (src_px + bps));
    std::uint8_t alpha[4] = {};
    switch (U) {
      case SampleType::U8: alpha[0] = 0xFF; break;
      case SampleType::U16: alpha[0] = alpha[1] = 0xFF; break;
      case SampleType::F16: {
        // 1.0 as a half, the opaque value for float samples.
        const std::uint16_t one = 0x3C00;
        std::memcpy(alpha, &one, 2);
        break;
      }
      case SampleType::F32: {
        const float one = 1.0f;
        std::memcpy(alpha, &one, 4);
        break;
      }
    }
    const std::uint8_t* s = data.data();
    std::uint8_t* d = out.data.data();
    for (std::size_t i = 0; i < count; ++i) {
      std::memcpy(d, s, src_px);
      std::memcpy(d + src_px, alpha, bps);
      s += src_px;
      d += src_px + bps;
    }
    return out;
  }

  std::vector<float> norm = to_normalized();
  if (target_layout == S) {
    out.data = quantize(norm, target_type);
    return out;
  }

  const std::size_t sc = channels(S);
  const std::size_t tc = channels(target_layout);
  const std::size_t count = norm.size() / sc;
  std::vector<float> conv(count * tc);
  const bool src_alpha = has_alpha(S);
  const bool dst_alpha = has_alpha(target_layout);
  const ColourModel sm = colour_model(S);
  const ColourModel tm = colour_model(target_layout);
  for (std::size_t i = 0; i < count; ++i) {
    const float* p = norm.data() + i * sc;
    float* q = conv.data() + i * tc;
    // Alpha is the last channel. Colours are not multiplied by it, so dropping it leaves them as
    // they were.
    const float a = src_alpha ? p[sc - 1] : 1.0f;
    // With equal models the layouts differ just in alpha, so the colour channels are copied.
    if (sm == tm) {
      const std::size_t cc = src_alpha ? sc - 1 : sc;
      for (std::size_t c = 0; c < cc; ++c) q[c] = p[c];
    } else {
      float r, g, b;
      if (sm == ColourModel::Gray) {
        r = g = b = p[0];
      } else if (sm == ColourModel::Rgb) {
        r = p[0];
        g = p[1];
        b = p[2];
      } else {
        // Channels are ink amounts: cyan 0.2 with black 0.5 gives red 0.8 * 0.5 = 0.4. Black is
        // `p[3]` with or without alpha, which follows it.
        const float ik = 1.0f - p[3];
        r = (1.0f - p[0]) * ik;
        g = (1.0f - p[1]) * ik;
        b = (1.0f - p[2]) * ik;
      }
      if (tm == ColourModel::Gray) {
        // Rec. 709 luminance weights; they sum to 1, so white stays white.
        const float t1 = 0.2126f * r;
        const float t2 = 0.7152f * g;
        const float t3 = 0.0722f * b;
        const float s12 = t1 + t2;
        q[0] = s12 + t3;
      } else if (tm == ColourModel::Rgb) {
        q[0] = r;
        q[1] = g;
        q[2] = b;
      } else {
        // Black is what the brightest channel leaves: 0.8, 0.4, 0.2 gives `k` 0.2, then cyan 0,
        // magenta 0.4 / 0.8 = 0.5 and yellow 0.6 / 0.8 = 0.75.
        const float k = 1.0f - max_ignoring_nan(max_ignoring_nan(r, g), b);
        // With no channel above zero, `d` below would be zero or negative, so the pixel becomes
        // black ink alone.
        if (k >= 1.0f) {
          q[0] = q[1] = q[2] = 0.0f;
          q[3] = 1.0f;
        } else {
          const float d = 1.0f - k;
          q[0] = (1.0f - r - k) / d;
          q[1] = (1.0f - g - k) / d;
          q[2] = (1.0f - b - k) / d;
          q[3] = k;
        }
      }
    }
    if (dst_alpha) q[tc - 1] = a;
  }
  out.data = quantize(conv, target_type);
  return out;
}

// Gives four bytes a pixel; a source without alpha gets 255 in the fourth.
Bytes Image::to_rgba8() const { return convert(ChannelLayout::Rgba, SampleType::U8).data; }

}  // namespace corvanthel_codecs
