/*
 * Unpacks Sony's compressed raw format, in which 16 bytes carry 16 pixels of alternating columns,
 * so that a row takes exactly as many bytes as it has pixels. read_craw checks the geometry, the
 * tone curve knots and the strips first, collecting one file offset per row, and then decodes
 * bands of rows in parallel. Both it and decode_block go through block_values; they differ in the
 * map applied to the 11-bit values, which is the table built by curve for the image and the
 * identity for a single block.
 */
#include "corvanthel_raw/sony.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_raw/par.hpp"

namespace corvanthel_raw::sony {

namespace {

constexpr std::uint16_t kImageWidth = 256, kImageLength = 257, kToneCurve = 0x7010;

// Starting at p[7] leaves p[0] in the lowest bits whatever the host's byte order or the pointer's
// alignment. The caller must guarantee 8 readable bytes.
std::uint64_t le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

namespace {

// For each pair (imax, imin), which of a block's values each position takes: the steps in
// order (0 to 13), the minimum (14) or the maximum (15). Position p takes the step after those
// of the positions before it that are not the extremes'; a position past the fourteenth step
// (when both extremes share one) takes the minimum.
constexpr std::array<std::array<std::uint8_t, 16>, 256> kPositions = [] {
  std::array<std::array<std::uint8_t, 16>, 256> table{};
  for (std::uint32_t imax = 0; imax < 16; ++imax)
    for (std::uint32_t imin = 0; imin < 16; ++imin) {
      std::uint8_t next = 0;
      for (std::uint32_t p = 0; p < 16; ++p) {
        std::uint8_t& cell = table[imax * 16 + imin][p];
        // The maximum is tested first, so it wins a shared position. With imax = imin = 3,
        // positions 0 to 2 take steps 0 to 2, position 3 takes 15, positions 4 to 14 take steps 3
        // to 13, and position 15 finds no step left and takes 14.
        if (p == imax)
          cell = 15;
        else if (p == imin)
          cell = 14;
        else
          cell = next < 14 ? next++ : 14;
      }
    }
  return table;
}();

// The block's 16 values, through `map` (the identity, or the tone curve): 14 steps above the
// minimum, the minimum and the maximum, placed by the position table.
template <class Map>
[[gnu::always_inline]] inline void block_values(std::uint64_t low, std::uint64_t high,
                                                const Map& map, std::uint16_t* out,
                                                std::size_t stride) {
  // The 128 bits are, from the lowest up: maximum (11), minimum (11), position of the maximum (4),
  // position of the minimum (4), then fourteen 7-bit steps from bit 30 to bit 127.
  const auto max = static_cast<std::uint32_t>(low & 0x7FF);
  const auto min = static_cast<std::uint32_t>(low >> 11 & 0x7FF);
  const auto imax = static_cast<std::uint32_t>(low >> 22 & 0xF);
  const auto imin = static_cast<std::uint32_t>(low >> 26 & 0xF);
  // A minimum above the maximum counts as range 0; the unsigned subtraction would otherwise wrap
  // and select the largest shift.
  const std::uint32_t range = min > max ? 0 : max - min;
  // The shift is the smallest of 0 to 4 that lets a 7-bit step span the range. A range of 600
  // gives shift 3, so steps are multiples of 8 up to 1016.
  const std::uint32_t shift = (range >= 128) + (range >= 256) + (range >= 512) + (range >= 1024);
  std::uint16_t values[16];
  for (unsigned k = 0; k < 14; ++k) {
    const unsigned at = 30 + 7 * k;
    std::uint64_t v = at >= 64 ? high >> (at - 64) : low >> at;
    // One step straddles the two words: for k = 4, `at` is 58, so six bits come from `low` and the
    // seventh from the bottom of `high`, moved up by 6. Higher bits brought along are masked off
    // below.
    if (at < 64 && at + 7 > 64) v |= high << (64 - at);
    // The clamp matters because `map` may index a 2048-entry table: a minimum of 100 with shift 4
    // could reach 100 + 2032 = 2132. The two extremes need no clamp, being 11-bit fields.
    values[k] =
        map(std::min<std::uint32_t>(2047, min + (static_cast<std::uint32_t>(v & 0x7F) << shift)));
  }
  values[14] = map(min), values[15] = map(max);
  const std::array<std::uint8_t, 16>& at = kPositions[imax * 16 + imin];
  for (std::size_t p = 0; p < 16; ++p) out[p * stride] = values[at[p]];
}

}  // namespace

std::array<std::uint16_t, 16> decode_block(std::uint64_t low, std::uint64_t high) {
  std::array<std::uint16_t, 16> out;
  block_values(
      low, high, [](std::uint32_t v) { return static_cast<std::uint16_t>(v); }, out.data(), 1);
  return out;
}

// Builds a piecewise linear table whose slope doubles at each knot, from 1 up to 16. With c =
// {8000, 10400, 12900, 14100}, entry 1250 has x = 10000, so f = 8000 + 2 * 2000 = 12000 and the
// output is 3000. The knots must ascend, or the unsigned differences wrap.
std::array<std::uint16_t, 2048> curve(const std::array<std::uint32_t, 4>& c) {
  std::array<std::uint16_t, 2048> out{};
  for (std::uint32_t i = 0; i < 2048; ++i) {
    const std::uint64_t x = 8 * i;
    std::uint64_t f = std::min<std::uint64_t>(x, c[0]);
    if (x > c[0]) f += 2 * (std::min<std::uint64_t>(x, c[1]) - c[0]);
    if (x > c[1]) f += 4 * (std::min<std::uint64_t>(x, c[2]) - c[1]);
    if (x > c[2]) f += 8 * (std::min<std::uint64_t>(x, c[3]) - c[2]);
    if (x > c[3]) f += 16 * (x - c[3]);
    // Low knots make the curve steep enough to pass 14 bits: with four zero knots the last entry
    // would be 16 * 16376 / 4 = 65504, hence the cap.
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
  // The decoding loop consumes and writes 32 pixels at a time, so another width would run past the
  // end of the row.
  if (*width % 32 != 0)
    return std::unexpected(RawError::unsupported(
        fmt::format("Sony compressed ARW {} pixels wide (not a multiple of 32)", *width)));
  const Entry* ce = find_entry(entries, kToneCurve);
  const std::vector<std::uint32_t> knots = ce ? t.uints(*ce) : std::vector<std::uint32_t>{};
  // Sorted knots are the precondition of curve. They are on the scale of its x, which runs from 0
  // to 16376.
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
    // Rows of a segment that lie below the image are dropped; a segment starting at or past the
    // bottom contributes none.
    const std::uint32_t count = std::min(*height > s.y ? *height - s.y : 0u, s.height);
    for (std::uint32_t r = 0; r < count; ++r) {
      std::uint64_t start = 0;
      if (__builtin_add_overflow(std::uint64_t{s.offset}, std::uint64_t{r} * *width, &start))
        return std::unexpected(RawError::malformed("raw strip offset overflows"));
      if (s.byte_count < std::uint64_t{*width} * (r + 1))
        return std::unexpected(
            RawError::malformed("compressed ARW strip is shorter than its rows"));
      if (start + *width > file)
        return std::unexpected(RawError::malformed("compressed ARW data lies outside the file"));
      // Counting goes on after the list is full so that a surplus is noticed: for 100 rows, strips
      // listing 120 leave 100 offsets but listed = 120, and the image is refused.
      if (++listed <= *height) rows.push_back(start);
    }
  }
  if (listed != *height)
    return std::unexpected(RawError::malformed("compressed ARW strips do not cover the image"));

  sensor::Plane plane;
  plane.width = *width, plane.height = *height, plane.samples_per_pixel = 1;
  // Matches the 16383 cap in curve.
  plane.bits_per_sample = 14;
  plane.samples = par::zeroed<std::uint16_t>(std::size_t{*width} * *height);
  const std::size_t band = par::band_rows(*width);
  const std::uint8_t* bytes = t.bytes().data();
  const auto map = [&tone](std::uint32_t v) { return tone[v]; };
  // Chunks are cut at whole rows, so index * band + y turns a row within the chunk into an image
  // row. Tasks write to their own chunk and share the offsets, the file bytes and the tone table
  // read-only.
  par::chunks_mut(plane.samples, std::size_t{*width} * band,
                  [&](std::size_t index, std::span<std::uint16_t> chunk) {
                    for (std::size_t y = 0; y * *width < chunk.size(); ++y) {
                      const std::uint8_t* src = bytes + rows[index * band + y];
                      std::uint16_t* dst = chunk.data() + y * *width;
                      // Source and destination both advance by 32 here, one byte per pixel; stride
                      // 2 in the calls interleaves the two blocks.
                      for (std::uint32_t g = 0; g < *width; g += 32, src += 32) {
                        // Block A holds the group's even columns, block B its odd ones.
                        block_values(le64(src), le64(src + 8), map, dst + g, 2);
                        block_values(le64(src + 16), le64(src + 24), map, dst + g + 1, 2);
                      }
                    }
                  });
  return plane;
}

}  // namespace corvanthel_raw::sony
