// Geometry primitives: pixel rectangles, tile coordinates, points, sizes and affine maps.
// Plain values: every operation is total, allocates nothing and cannot fail.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "corvanthel_base/saturating.hpp"

namespace corvanthel_geom {

inline constexpr int kTileShift = 8;
inline constexpr std::int32_t kTileSize = 256;

// a + b, clamped to the range of int32 (pixel coordinates; arguments convert to int32).
[[nodiscard]] constexpr std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  return corvanthel_base::saturating_add(a, b);
}

// The coordinate of one 256 × 256 tile: column `tx`, row `ty`. Ordered by tx, then ty.
struct TileCoord {
  std::int32_t tx = 0;
  std::int32_t ty = 0;

  friend constexpr bool operator==(const TileCoord&, const TileCoord&) = default;
  friend constexpr auto operator<=>(const TileCoord&, const TileCoord&) = default;

  // The tile holding pixel (x, y); negative pixels fall into negative tiles.
  [[nodiscard]] static constexpr TileCoord of_pixel(std::int32_t x, std::int32_t y) {
    return {x >> kTileShift, y >> kTileShift};
  }
};

struct Rect;
class TileIter;

// A range over the tiles a rectangle touches, rows top to bottom, columns left to right.
class TileRange {
 public:
  constexpr TileRange(std::int32_t tx0, std::int32_t ty0, std::int32_t tx1, std::int32_t ty1,
                      bool empty)
      : tx0_(tx0), ty0_(ty0), tx1_(tx1), ty1_(ty1), empty_(empty) {}
  [[nodiscard]] constexpr TileIter begin() const;
  [[nodiscard]] constexpr TileIter end() const;
  // Number of tiles yielded.
  [[nodiscard]] constexpr std::uint64_t size() const {
    if (empty_) return 0;
    return std::uint64_t(std::int64_t(tx1_) - tx0_ + 1) * std::uint64_t(std::int64_t(ty1_) - ty0_ + 1);
  }

 private:
  friend class TileIter;
  std::int32_t tx0_, ty0_, tx1_, ty1_;  // inclusive bounds
  bool empty_;
};

class TileIter {
 public:
  using value_type = TileCoord;
  using difference_type = std::ptrdiff_t;
  using iterator_category = std::forward_iterator_tag;

  constexpr TileIter() = default;
  constexpr TileIter(const TileRange* range, std::int64_t tx, std::int64_t ty, bool done)
      : range_(range), tx_(tx), ty_(ty), done_(done) {}

  constexpr TileCoord operator*() const {
    return {static_cast<std::int32_t>(tx_), static_cast<std::int32_t>(ty_)};
  }
  constexpr TileIter& operator++() {
    if (++tx_ > range_->tx1_) {
      tx_ = range_->tx0_;
      if (++ty_ > range_->ty1_) done_ = true;
    }
    return *this;
  }
  constexpr TileIter operator++(int) {
    TileIter old = *this;
    ++*this;
    return old;
  }
  friend constexpr bool operator==(const TileIter& a, const TileIter& b) {
    if (a.done_ || b.done_) return a.done_ == b.done_;
    return a.tx_ == b.tx_ && a.ty_ == b.ty_;
  }

 private:
  const TileRange* range_ = nullptr;
  std::int64_t tx_ = 0, ty_ = 0;  // 64-bit so stepping past the last column cannot overflow
  bool done_ = true;
};

constexpr TileIter TileRange::begin() const { return TileIter(this, tx0_, ty0_, empty_); }
constexpr TileIter TileRange::end() const { return TileIter(this, 0, 0, true); }

// A half-open pixel rectangle: x0 <= x < x1, y0 <= y < y1. Empty when x1 <= x0 or y1 <= y0.
struct Rect {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;

  friend constexpr bool operator==(const Rect&, const Rect&) = default;

  [[nodiscard]] static constexpr Rect from_size(std::int32_t x, std::int32_t y, std::uint32_t w,
                                                std::uint32_t h) {
    return {x, y, saturating_add(x, static_cast<std::int32_t>(std::min<std::uint32_t>(w, INT32_MAX))),
            saturating_add(y, static_cast<std::int32_t>(std::min<std::uint32_t>(h, INT32_MAX)))};
  }

  [[nodiscard]] constexpr bool is_empty() const { return x1 <= x0 || y1 <= y0; }
  // Width and height; 0 for an empty rectangle. 64-bit: the span of int32 edges needs 33 bits.
  [[nodiscard]] constexpr std::int64_t width() const {
    return is_empty() ? 0 : std::int64_t(x1) - x0;
  }
  [[nodiscard]] constexpr std::int64_t height() const {
    return is_empty() ? 0 : std::int64_t(y1) - y0;
  }
  [[nodiscard]] constexpr std::uint64_t area() const {
    return std::uint64_t(width()) * std::uint64_t(height());
  }

  [[nodiscard]] constexpr bool contains(std::int32_t x, std::int32_t y) const {
    return x >= x0 && x < x1 && y >= y0 && y < y1;
  }
  // True when every pixel of `r` lies inside; an empty `r` is contained in anything.
  [[nodiscard]] constexpr bool contains(const Rect& r) const {
    return r.is_empty() || (r.x0 >= x0 && r.y0 >= y0 && r.x1 <= x1 && r.y1 <= y1);
  }

  // The smallest rectangle holding both. An empty side leaves the other unchanged.
  [[nodiscard]] constexpr Rect union_(const Rect& b) const {
    if (is_empty()) return b;
    if (b.is_empty()) return *this;
    return {std::min(x0, b.x0), std::min(y0, b.y0), std::max(x1, b.x1), std::max(y1, b.y1)};
  }
  // The pixels in both; may be empty (its edges are then meaningless).
  [[nodiscard]] constexpr Rect intersect(const Rect& b) const {
    return {std::max(x0, b.x0), std::max(y0, b.y0), std::min(x1, b.x1), std::min(y1, b.y1)};
  }
  [[nodiscard]] constexpr bool intersects(const Rect& b) const { return !intersect(b).is_empty(); }
  // Shifted by (dx, dy); edges saturate at the int32 range.
  [[nodiscard]] constexpr Rect translate(std::int32_t dx, std::int32_t dy) const {
    return {saturating_add(x0, dx), saturating_add(y0, dy), saturating_add(x1, dx), saturating_add(y1, dy)};
  }

  // Every tile the rectangle touches, lazily, rows top to bottom and columns left to right.
  [[nodiscard]] constexpr TileRange tiles() const {
    if (is_empty()) return TileRange(0, 0, -1, -1, true);
    return TileRange(x0 >> kTileShift, y0 >> kTileShift, (x1 - 1) >> kTileShift,
                     (y1 - 1) >> kTileShift, false);
  }

  // The pixel rectangle of tile `t`; the far edges saturate at the largest int32.
  [[nodiscard]] static constexpr Rect of_tile(TileCoord t) {
    // tx * 256 cannot overflow for any tile of an int32 pixel coordinate; compute in 64 bits
    // anyway so a caller-made coordinate stays defined.
    std::int64_t x = std::int64_t(t.tx) * kTileSize, y = std::int64_t(t.ty) * kTileSize;
    auto clamp32 = [](std::int64_t v) {
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(
          v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    };
    return {clamp32(x), clamp32(y), clamp32(x + kTileSize), clamp32(y + kTileSize)};
  }
};

// The pixel rectangle of tile `t`.
[[nodiscard]] constexpr Rect tile_rect(TileCoord t) { return Rect::of_tile(t); }

// A point in document pixels (x to the right, y downwards).
struct Point {
  double x = 0.0;
  double y = 0.0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

// A pixel size of a document or canvas.
struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

// A 2-D affine map: (x, y) -> (m0·x + m2·y + m4, m1·x + m3·y + m5).
struct Affine {
  double m[6] = {1, 0, 0, 1, 0, 0};

  friend constexpr bool operator==(const Affine& a, const Affine& b) {
    for (int i = 0; i < 6; ++i)
      if (a.m[i] != b.m[i]) return false;
    return true;
  }

  [[nodiscard]] static constexpr Affine identity() { return {}; }
  [[nodiscard]] static constexpr Affine translate(double tx, double ty) {
    return {{1, 0, 0, 1, tx, ty}};
  }
  [[nodiscard]] static constexpr Affine scale(double sx, double sy) {
    return {{sx, 0, 0, sy, 0, 0}};
  }
  [[nodiscard]] static Affine rotate(double radians);

  // The map that applies *this first and `o` after it (o ∘ this).
  [[nodiscard]] constexpr Affine then(const Affine& o) const {
    const double* s = m;
    const double* p = o.m;
    return {{p[0] * s[0] + p[2] * s[1], p[1] * s[0] + p[3] * s[1], p[0] * s[2] + p[2] * s[3],
             p[1] * s[2] + p[3] * s[3], p[4] + (p[0] * s[4] + p[2] * s[5]),
             p[5] + (p[1] * s[4] + p[3] * s[5])}};
  }
  // The matrix product a × b: applies b first, a after it (mul(a, b) == b.then(a)).
  [[nodiscard]] static constexpr Affine mul(const Affine& a, const Affine& b) { return b.then(a); }

  [[nodiscard]] constexpr Point apply(Point p) const {
    return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]};
  }
  // Applies only the linear part (for vectors).
  [[nodiscard]] constexpr Point apply_vector(Point v) const {
    return {m[0] * v.x + m[2] * v.y, m[1] * v.x + m[3] * v.y};
  }

  [[nodiscard]] constexpr double determinant() const { return m[0] * m[3] - m[1] * m[2]; }
  // The inverse map, or nothing when the map is singular or not finite.
  [[nodiscard]] std::optional<Affine> inverse() const;
};

// Debug forms, for diagnostics only: "Rect { x0: 0, y0: 0, x1: 1, y1: 1 }",
// "Point { x: 1.0, y: 2.5 }", "TileCoord { tx: 0, ty: -1 }", "Size { width: 3, height: 4 }",
// "Affine { m: [1.0, 0.0, 0.0, 1.0, 0.0, 0.0] }".
[[nodiscard]] std::string debug_string(const Rect& r);
[[nodiscard]] std::string debug_string(const TileCoord& t);
[[nodiscard]] std::string debug_string(const Point& p);
[[nodiscard]] std::string debug_string(const Size& s);
[[nodiscard]] std::string debug_string(const Affine& a);

}  // namespace corvanthel_geom

template <>
struct std::hash<corvanthel_geom::TileCoord> {
  std::size_t operator()(const corvanthel_geom::TileCoord& t) const noexcept {
    std::uint64_t k = (std::uint64_t(std::uint32_t(t.tx)) << 32) | std::uint32_t(t.ty);
    // SplitMix64 finaliser: spreads both fields over every bit.
    k ^= k >> 30;
    k *= 0xbf58476d1ce4e5b9ULL;
    k ^= k >> 27;
    k *= 0x94d049bb133111ebULL;
    k ^= k >> 31;
    return static_cast<std::size_t>(k);
  }
};
