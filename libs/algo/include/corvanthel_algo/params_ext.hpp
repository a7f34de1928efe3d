// The list records of the extended classic filters: the lights of Lighting Effects, the pins of
// the blur gallery (iris, field and spin blur) and the paths of Path Blur.
// Plain values, safe to share between threads.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace corvanthel_algo::params_ext {

// How a light of Lighting Effects shines.
enum class LightKind : std::uint8_t { Spot, Point, Infinite };

// One light of Lighting Effects.
struct Light {
  LightKind kind = LightKind::Spot;
  float x = 0.0f;  // position
  float y = 0.0f;
  float z = 0.0f;
  float target_x = 0.0f;  // the point the light aims at
  float target_y = 0.0f;
  float angle = 0.0f;
  float elevation = 0.0f;
  std::array<float, 3> color{};
  float intensity = 0.0f;
  float cone = 0.0f;
  float hotspot = 0.0f;
  float radius = 0.0f;
  friend bool operator==(const Light&, const Light&) = default;
};

// One ellipse of Iris Blur.
struct IrisPin {
  float x = 0.0f;
  float y = 0.0f;
  float radius_x = 0.0f;
  float radius_y = 0.0f;
  float angle = 0.0f;
  float roundness = 0.0f;
  float feather = 0.0f;
  float blur = 0.0f;
  friend bool operator==(const IrisPin&, const IrisPin&) = default;
};

// One pin of Spin Blur.
struct SpinPin {
  float x = 0.0f;
  float y = 0.0f;
  float radius_x = 0.0f;
  float radius_y = 0.0f;
  float angle = 0.0f;
  float blur_angle = 0.0f;
  friend bool operator==(const SpinPin&, const SpinPin&) = default;
};

// One pin of Field Blur.
struct FieldPin {
  float x = 0.0f;
  float y = 0.0f;
  float blur = 0.0f;
  friend bool operator==(const FieldPin&, const FieldPin&) = default;
};

// One path of Path Blur: its points [x, y] in order.
struct BlurPath {
  std::vector<std::array<float, 2>> points;
  float speed = 0.0f;
  float taper = 0.0f;
  friend bool operator==(const BlurPath&, const BlurPath&) = default;
};

}  // namespace corvanthel_algo::params_ext
