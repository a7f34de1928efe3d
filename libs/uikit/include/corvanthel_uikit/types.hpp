// Small value types of the toolkit: points and sizes (Vec2), float rectangles, premultiplied
// RGBA8 colours, strokes and corner radii. All positions are in points (logical pixels).
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace corvanthel_uikit {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;

  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
  static constexpr Vec2 splat(float v) { return {v, v}; }

  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator-() const { return {-x, -y}; }
  constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
  constexpr Vec2& operator+=(Vec2 o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  constexpr Vec2& operator-=(Vec2 o) {
    x -= o.x;
    y -= o.y;
    return *this;
  }
  [[nodiscard]] float length() const { return std::hypot(x, y); }
  [[nodiscard]] constexpr float length_sq() const { return x * x + y * y; }
  [[nodiscard]] constexpr Vec2 max(Vec2 o) const { return {std::max(x, o.x), std::max(y, o.y)}; }
  [[nodiscard]] constexpr Vec2 min(Vec2 o) const { return {std::min(x, o.x), std::min(y, o.y)}; }
  [[nodiscard]] Vec2 normalized() const {
    float l = length();
    return l > 0.0f ? Vec2{x / l, y / l} : Vec2{};
  }
  // The vector turned a quarter turn clockwise on screen (y points down).
  [[nodiscard]] constexpr Vec2 rot90() const { return {y, -x}; }
  friend constexpr bool operator==(const Vec2&, const Vec2&) = default;
};

// An axis-aligned rectangle by its corners; empty when max < min on either axis.
struct Rect {
  Vec2 min;
  Vec2 max;

  static constexpr Rect from_min_max(Vec2 a, Vec2 b) { return {a, b}; }
  static constexpr Rect from_min_size(Vec2 a, Vec2 size) { return {a, a + size}; }
  static constexpr Rect from_center_size(Vec2 c, Vec2 size) { return {c - size / 2, c + size / 2}; }
  // Contains nothing and is absorbed by union_with.
  static constexpr Rect nothing() { return {{1e30f, 1e30f}, {-1e30f, -1e30f}}; }
  static constexpr Rect everything() { return {{-1e30f, -1e30f}, {1e30f, 1e30f}}; }

  [[nodiscard]] constexpr float width() const { return max.x - min.x; }
  [[nodiscard]] constexpr float height() const { return max.y - min.y; }
  [[nodiscard]] constexpr Vec2 size() const { return max - min; }
  [[nodiscard]] constexpr Vec2 center() const { return (min + max) * 0.5f; }
  [[nodiscard]] constexpr float left() const { return min.x; }
  [[nodiscard]] constexpr float right() const { return max.x; }
  [[nodiscard]] constexpr float top() const { return min.y; }
  [[nodiscard]] constexpr float bottom() const { return max.y; }
  [[nodiscard]] constexpr Vec2 left_top() const { return min; }
  [[nodiscard]] constexpr Vec2 right_top() const { return {max.x, min.y}; }
  [[nodiscard]] constexpr Vec2 left_bottom() const { return {min.x, max.y}; }
  [[nodiscard]] constexpr Vec2 right_bottom() const { return max; }
  [[nodiscard]] constexpr bool is_positive() const { return max.x > min.x && max.y > min.y; }
  [[nodiscard]] constexpr bool contains(Vec2 p) const {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
  }
  [[nodiscard]] constexpr bool contains_rect(const Rect& r) const {
    return r.min.x >= min.x && r.min.y >= min.y && r.max.x <= max.x && r.max.y <= max.y;
  }
  [[nodiscard]] constexpr bool intersects(const Rect& r) const {
    return min.x <= r.max.x && r.min.x <= max.x && min.y <= r.max.y && r.min.y <= max.y;
  }
  [[nodiscard]] constexpr Rect intersect(const Rect& r) const {
    return {min.max(r.min), max.min(r.max)};
  }
  [[nodiscard]] constexpr Rect union_with(const Rect& r) const {
    return {min.min(r.min), max.max(r.max)};
  }
  [[nodiscard]] constexpr Rect expand(float m) const {
    return {min - Vec2{m, m}, max + Vec2{m, m}};
  }
  [[nodiscard]] constexpr Rect expand2(Vec2 m) const { return {min - m, max + m}; }
  [[nodiscard]] constexpr Rect shrink(float m) const { return expand(-m); }
  [[nodiscard]] constexpr Rect translate(Vec2 d) const { return {min + d, max + d}; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// A colour in premultiplied RGBA, 8 bits a channel (sRGB-encoded, as the GPU layer blends it).
struct Color32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;

  static constexpr Color32 from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {r, g, b, 255};
  }
  static constexpr Color32 from_rgba_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                                   std::uint8_t a) {
    return {r, g, b, a};
  }
  // Straight (unmultiplied) components, premultiplied with rounding.
  static constexpr Color32 from_rgba_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                                  std::uint8_t a) {
    auto m = [a](std::uint8_t c) { return std::uint8_t((c * a + 127) / 255); };
    return {m(r), m(g), m(b), a};
  }
  static constexpr Color32 from_gray(std::uint8_t v) { return {v, v, v, 255}; }
  static constexpr Color32 transparent() { return {0, 0, 0, 0}; }
  static constexpr Color32 white() { return {255, 255, 255, 255}; }
  static constexpr Color32 black() { return {0, 0, 0, 255}; }

  // Every channel scaled by `f` (0..1): the colour made more transparent.
  [[nodiscard]] constexpr Color32 gamma_multiply(float f) const {
    f = std::clamp(f, 0.0f, 1.0f);
    auto m = [f](std::uint8_t c) { return std::uint8_t(float(c) * f + 0.5f); };
    return {m(r), m(g), m(b), m(a)};
  }
  [[nodiscard]] constexpr bool is_transparent() const {
    return a == 0 && r == 0 && g == 0 && b == 0;
  }
  // The straight components, each 0..255 (black for a fully transparent colour).
  [[nodiscard]] constexpr Color32 to_unmultiplied() const {
    if (a == 0) return {0, 0, 0, 0};
    auto d = [this](std::uint8_t c) { return std::uint8_t(std::min(255, (c * 255 + a / 2) / a)); };
    return {d(r), d(g), d(b), a};
  }
  // One comparison of the four bytes as a word: themes and cache keys compare many colours, and
  // the channel-by-channel comparison was not inlined.
  friend constexpr bool operator==(const Color32& x, const Color32& y) {
    return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
  }
};
static_assert(sizeof(Color32) == 4);

struct Stroke {
  float width = 0.0f;
  Color32 color;
  [[nodiscard]] constexpr bool is_empty() const { return width <= 0.0f || color.is_transparent(); }
  friend constexpr bool operator==(const Stroke&, const Stroke&) = default;
};

// Corner radii: north-west, north-east, south-west, south-east.
struct Rounding {
  float nw = 0.0f, ne = 0.0f, sw = 0.0f, se = 0.0f;
  static constexpr Rounding same(float r) { return {r, r, r, r}; }
  [[nodiscard]] constexpr bool is_zero() const { return nw == 0 && ne == 0 && sw == 0 && se == 0; }
  friend constexpr bool operator==(const Rounding&, const Rounding&) = default;
};

// Distances on the four sides.
struct Margin {
  float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
  static constexpr Margin same(float m) { return {m, m, m, m}; }
  static constexpr Margin symmetric(float x, float y) { return {x, x, y, y}; }
  [[nodiscard]] constexpr Vec2 sum() const { return {left + right, top + bottom}; }
  [[nodiscard]] constexpr Vec2 left_top() const { return {left, top}; }
  [[nodiscard]] constexpr Rect expand_rect(const Rect& r) const {
    return {{r.min.x - left, r.min.y - top}, {r.max.x + right, r.max.y + bottom}};
  }
  [[nodiscard]] constexpr Rect shrink_rect(const Rect& r) const {
    return {{r.min.x + left, r.min.y + top}, {r.max.x - right, r.max.y - bottom}};
  }
  friend constexpr bool operator==(const Margin&, const Margin&) = default;
};

// A drop shadow under a rounded shape: offset, blur width, spread and colour.
struct Shadow {
  Vec2 offset;
  float blur = 0.0f;
  float spread = 0.0f;
  Color32 color;
  [[nodiscard]] constexpr bool is_none() const { return color.is_transparent(); }
  friend constexpr bool operator==(const Shadow&, const Shadow&) = default;
};

enum class Align : std::uint8_t { Min, Center, Max };

}  // namespace corvanthel_uikit
