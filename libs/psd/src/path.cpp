/*
 * Converts between flat path records, each a selector with 24 bytes of data, and subpaths of
 * knots. `subpaths` walks the records once: a length record (selector 0 or 3) opens a subpath and
 * the knot records after it fill it. `from_subpaths` builds the same layout in reverse, and
 * `to_bytes` serialises it. Coordinates pass through the fixed-point helpers at the top, so both
 * directions agree on byte order and on y coming before x.
 */
#include "corvanthel_psd/path.hpp"

#include <algorithm>
#include <cmath>

namespace corvanthel_psd {

namespace {

constexpr double kOne = 16777216.0;  // 2^24: the fixed point's unit

// v as 8.24 fixed point: rounded half away from zero, clamped to 32 bits, NaN as 0.
std::int32_t to_fixed(double v) {
  // NaN goes first, since it would pass both clamps and reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  const double r = std::round(v * kOne);
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(r);
}

void put_fixed(std::uint8_t* p, double v) {
  // Through unsigned, a negative value gives its two's complement bytes, high byte first: -0.5 is
  // 0xFF800000, stored as FF 80 00 00.
  const auto u = static_cast<std::uint32_t>(to_fixed(v));
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (24 - 8 * i));
}

double get_fixed(const std::uint8_t* p) {
  const std::uint32_t u = static_cast<std::uint32_t>(p[0]) << 24 |
                          static_cast<std::uint32_t>(p[1]) << 16 |
                          static_cast<std::uint32_t>(p[2]) << 8 | p[3];
  return static_cast<std::int32_t>(u) / kOne;
}

// A point at data offset `at`: vertical first, then horizontal.
PsdPoint get_point(const PathRecord& r, std::size_t at) {
  return {get_fixed(&r.data[at + 4]), get_fixed(&r.data[at])};
}

void put_point(PathRecord& r, std::size_t at, const PsdPoint& p) {
  put_fixed(&r.data[at], p.y);
  put_fixed(&r.data[at + 4], p.x);
}

}  // namespace

Bytes PathData::to_bytes() const {
  Bytes out;
  out.reserve(records.size() * 26);
  for (const PathRecord& r : records) {
    put_u16(out, r.selector);
    put(out, r.data);
  }
  return out;
}

std::vector<PsdSubpath> PathData::subpaths() const {
  std::vector<PsdSubpath> out;
  std::uint32_t expected = 0;
  for (const PathRecord& r : records) {
    switch (r.selector) {
      case 0:
      case 3: {
        PsdSubpath s;
        s.closed = r.selector == 0;
        s.operation = static_cast<std::int16_t>(r.data[2] << 8 | r.data[3]);
        expected = static_cast<std::uint32_t>(r.data[0] << 8 | r.data[1]);
        s.knots.reserve(std::min<std::uint32_t>(expected, 4096));
        out.push_back(std::move(s));
        break;
      }
      case 1:
      case 2:
      case 4:
      case 5: {
        const bool closed = r.selector <= 2;
        // Knots beyond the announced count stay in the last subpath if it is open or closed as
        // they are, else they start a new one. While the count lasts, a length record has already
        // pushed a subpath, so `out.back()` below exists either way.
        if (expected == 0 && (out.empty() || out.back().closed != closed)) {
          PsdSubpath s;
          s.closed = closed;
          out.push_back(std::move(s));
        }
        if (expected > 0) --expected;
        out.back().knots.push_back({get_point(r, 0), get_point(r, 8), get_point(r, 16),
                                    r.selector == 1 || r.selector == 4});
        break;
      }
      default: break;
    }
  }
  return out;
}

PathData PathData::from_subpaths(const std::vector<PsdSubpath>& subpaths, bool initial_fill) {
  PathData p;
  p.records.push_back(PathRecord{6, {}});
  PathRecord fill{8, {}};
  fill.data[1] = initial_fill ? 1 : 0;
  p.records.push_back(fill);
  for (const PsdSubpath& s : subpaths) {
    // The count has two bytes, so knots past 65535 are left out, and the loop below stops at the
    // same number.
    const std::size_t count = std::min<std::size_t>(s.knots.size(), 65535);
    PathRecord len{static_cast<std::uint16_t>(s.closed ? 0 : 3), {}};
    len.data[0] = static_cast<std::uint8_t>(count >> 8);
    len.data[1] = static_cast<std::uint8_t>(count);
    len.data[2] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s.operation) >> 8);
    len.data[3] = static_cast<std::uint8_t>(s.operation);
    len.data[5] = 1;
    p.records.push_back(len);
    for (std::size_t i = 0; i < count; ++i) {
      const PsdKnot& k = s.knots[i];
      PathRecord r{static_cast<std::uint16_t>(s.closed ? (k.linked ? 1 : 2) : (k.linked ? 4 : 5)),
                   {}};
      put_point(r, 0, k.preceding);
      put_point(r, 8, k.anchor);
      put_point(r, 16, k.leaving);
      p.records.push_back(r);
    }
  }
  return p;
}

Bytes VectorMaskBlock::to_bytes() const {
  Bytes out;
  put_u32(out, version);
  put_u32(out, flags);
  put(out, path.to_bytes());
  return out;
}

}  // namespace corvanthel_psd
