#include "corvanthel_raw/sony.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_raw/par.hpp"

namespace corvanthel_raw::sony {

namespace {

constexpr std::uint16_t kImageWidth = 256, kImageLength = 257, kToneCurve = 0x7010;

std::uint64_t le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

std::array<std::uint16_t, 16> decode_block(std::uint64_t low, std::uint64_t high) {
  // Bit b of the 128-bit number.
  const auto bits = [&](unsigned at, unsigned count) {
    std::uint64_t v = at >= 64 ? high >> (at - 64) : low >> at;
    if (at < 64 && at + count > 64) v |= high << (64 - at);
    return static_cast<std::uint32_t>(v & ((std::uint64_t{1} << count) - 1));
  };
  const std::uint32_t max = bits(0, 11), min = bits(11, 11), imax = bits(22, 4),
                      imin = bits(26, 4);
  const std::uint32_t range = min > max ? 0 : max - min;
  std::uint32_t shift = 0;
  while (shift < 4 && range >= (128u << shift)) ++shift;
  std::array<std::uint16_t, 16> out{};
  unsigned at = 30;
  for (std::uint32_t p = 0; p < 16; ++p) {
    if (p == imax) {
      out[p] = static_cast<std::uint16_t>(max);
    } else if (p == imin) {
      out[p] = static_cast<std::uint16_t>(min);
    } else if (at + 7 <= 128) {
      out[p] = static_cast<std::uint16_t>(std::min<std::uint32_t>(2047, min + (bits(at, 7) << shift)));
      at += 7;
    } else {
      out[p] = static_cast<std::uint16_t>(min);
    }
  }
  return out;
}

std::array<std::uint16_t, 2048> curve(const std::array<std::uint32_t, 4>& c) {
  std::array<std::uint16_t, 2048> out{};
  for (std::uint32_t i = 0; i < 2048; ++i) {
    const std::uint64_t x = 8 * i;
    std::uint64_t f = std::min<std::uint64_t>(x, c[0]);
    if (x > c[0]) f += 2 * (std::min<std::uint64_t>(x, c[1]) - c[0]);
    if (x > c[1]) f += 4 * (std::min<std::uint64_t>(x, c[2]) - c[1]);
    if (x > c[2]) f += 8 * (std::min<std::uint64_t>(x, c[3]) - c[2]);
    if (x > c[3]) f += 16 * (x - c[3]);
    out[i] = static_cast<std::uint16_t>(std::min<std::uint64_t>(16383, f / 4));
  }
  return out;
}

corvanthel_base::Expected<sensor::Plane, RawError> read_craw(const Tiff& t,
                                                             std::span<const Entry> entries,
                                                             const Limits& limits) {
  const Entry* we = find_entry(entries, kImageWidth);
  const Entry* he = find_entry(entries, kImageLength);
  const auto width = we ? t.uint(*we, 0) : std::nullopt;
  if (!width) return std::unexpected(RawError::malformed("raw image has no width"));
  const auto height = he ? t.uint(*he, 0) : std::nullopt;
  if (!height) return std::unexpected(RawError::malformed("raw image has no height"));
  if (*width % 32 != 0)
    return std::unexpected(RawError::unsupported(
        fmt::format("Sony compressed ARW {} pixels wide (not a multiple of 32)", *width)));
  const Entry* ce = find_entry(entries, kToneCurve);
  const std::vector<std::uint32_t> knots = ce ? t.uints(*ce) : std::vector<std::uint32_t>{};
  if (knots.size() != 4 || !std::is_sorted(knots.begin(), knots.end()) || knots[3] > 16384)
    return std::unexpected(
        RawError::unsupported("Sony compressed ARW without a usable tone curve (0x7010)"));
  const std::array<std::uint16_t, 2048> tone = curve({knots[0], knots[1], knots[2], knots[3]});
  if (auto fits = limits.check(*width, *height, 2); !fits) return std::unexpected(fits.error());

  auto segments = sensor::segments(t, entries, *width, *height);
  if (!segments) return std::unexpected(std::move(segments.error()));
  const std::uint64_t file = t.bytes().size();
  // Every row is checked, but no more than the image's rows are kept: extra strips of a hostile
  // file cost no memory.
  std::vector<std::uint64_t> rows;
  std::uint64_t listed = 0;
  for (const sensor::Segment& s : *segments) {
    const std::uint32_t count = std::min(*height > s.y ? *height - s.y : 0u, s.height);
    for (std::uint32_t r = 0; r < count; ++r) {
      std::uint64_t start = 0;
      if (__builtin_add_overflow(std::uint64_t{s.offset}, std::uint64_t{r} * *width, &start))
        return std::unexpected(RawError::malformed("raw strip offset overflows"));
      if (s.byte_count < std::uint64_t{*width} * (r + 1))
        return std::unexpected(RawError::malformed("compressed ARW strip is shorter than its rows"));
      if (start + *width > file)
        return std::unexpected(RawError::malformed("compressed ARW data lies outside the file"));
      if (++listed <= *height) rows.push_back(start);
    }
  }
  if (listed != *height)
    return std::unexpected(RawError::malformed("compressed ARW strips do not cover the image"));

  sensor::Plane plane;
  plane.width = *width, plane.height = *height, plane.samples_per_pixel = 1;
  plane.bits_per_sample = 14;
  plane.samples = par::zeroed<std::uint16_t>(std::size_t{*width} * *height);
  const std::size_t band = par::band_rows(*width);
  const std::uint8_t* bytes = t.bytes().data();
  par::chunks_mut(plane.samples, std::size_t{*width} * band,
                  [&](std::size_t index, std::span<std::uint16_t> chunk) {
                    for (std::size_t y = 0; y * *width < chunk.size(); ++y) {
                      const std::uint8_t* src = bytes + rows[index * band + y];
                      std::uint16_t* dst = chunk.data() + y * *width;
                      for (std::uint32_t g = 0; g < *width; g += 32, src += 32) {
                        const auto a = decode_block(le64(src), le64(src + 8));
                        const auto b = decode_block(le64(src + 16), le64(src + 24));
                        for (std::size_t k = 0; k < 16; ++k) {
                          dst[g + 2 * k] = tone[a[k]];
                          dst[g + 2 * k + 1] = tone[b[k]];
                        }
                      }
                    }
                  });
  return plane;
}

}  // namespace corvanthel_raw::sony
