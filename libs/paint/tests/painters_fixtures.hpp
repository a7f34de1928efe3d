// Small surfaces and strokes shared by the tests of the mixer, colour replacement and eraser.
#pragma once

#include <vector>

#include "corvanthel_paint/dynamics.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_paint::testing {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

inline constexpr PixelFormat kPaintRgba{ColorMode::Rgb, SampleType::F32, true};
inline constexpr PixelFormat kPaintRgb{ColorMode::Rgb, SampleType::F32, false};
inline constexpr PixelFormat kPaintMask{ColorMode::Grayscale, SampleType::F32, false};

inline Surface solid_surface(const PixelFormat& f, const Rect& r, std::vector<float> px) {
  Surface s(f);
  s.fill_rect(r, px);
  return s;
}

inline std::vector<float> values_at(const Surface& s, std::int32_t x, std::int32_t y) {
  std::vector<float> v(s.format().samples_per_pixel());
  s.read_pixel(x, y, v);
  return v;
}

// A hard round brush of `size` along the points (x, y), spaced `spacing` of the size.
inline dynamics::Stroke line(std::vector<std::pair<double, double>> pts, float size = 10,
                             float spacing = 0.25f) {
  dynamics::Stroke s;
  s.brush.size = size;
  s.brush.spacing = spacing;
  for (const auto& [x, y] : pts) {
    dynamics::StrokePoint p;
    p.x = x;
    p.y = y;
    s.points.push_back(p);
  }
  return s;
}

}  // namespace corvanthel_paint::testing
