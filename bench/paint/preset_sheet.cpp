// Draws every built-in brush preset along the same S-curve, with the pen pressure rising from
// 0.1 to 1, into one PNG sheet (presets in library order, four to a row). The output is a pure
// function of the presets, so two runs write identical files.
//
//   paint_preset_sheet out.png
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_paint/presets.hpp"
#include "corvanthel_paint/render.hpp"

namespace paint = corvanthel_paint;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: paint_preset_sheet out.png\n");
    return 2;
  }
  constexpr std::int32_t kCellW = 300, kCellH = 120, kColumns = 4;
  const std::vector<paint::brush::BrushPreset> presets = paint::presets::builtin();
  const std::int32_t rows = static_cast<std::int32_t>((presets.size() + kColumns - 1) / kColumns);
  const corvanthel_color::PixelFormat fmt{corvanthel_color::ColorMode::Rgb,
                                          corvanthel_color::SampleType::U8, true};
  const corvanthel_geom::Rect sheet{0, 0, kCellW * kColumns, kCellH * rows};
  corvanthel_raster::Surface s(fmt);
  s.fill_rect(sheet, std::vector<float>{1, 1, 1, 1});
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const double ox = static_cast<double>(i % kColumns) * kCellW;
    const double oy = static_cast<double>(i / kColumns) * kCellH;
    std::vector<paint::dynamics::StrokePoint> pts;
    for (int k = 0; k <= 80; ++k) {
      const double t = k / 80.0;
      paint::dynamics::StrokePoint p;
      p.x = ox + 40 + 220 * t;
      p.y = oy + 60 - 30 * std::sin(2 * std::numbers::pi * t);
      p.time = 8.0 * k;
      p.pressure = static_cast<float>(0.1 + 0.9 * t);
      pts.push_back(p);
    }
    paint::brush::BrushSettings b = presets[i].brush;
    b.color = {0.12f, 0.2f, 0.55f, 1};
    b.background = {0.95f, 0.65f, 0.15f, 1};
    // Each cell is painted through a mask of its own rectangle, so wide brushes stay inside.
    corvanthel_raster::Surface mask(corvanthel_color::PixelFormat{
        corvanthel_color::ColorMode::Grayscale, corvanthel_color::SampleType::U8, false});
    mask.fill_rect(
        corvanthel_geom::Rect{static_cast<std::int32_t>(ox) + 2, static_cast<std::int32_t>(oy) + 2,
                              static_cast<std::int32_t>(ox) + kCellW - 2,
                              static_cast<std::int32_t>(oy) + kCellH - 2},
        std::vector<float>{1});
    (void)paint::render::render_stroke(s, b, pts, &mask, false, 1.0f);
  }
  auto image = corvanthel_codecs::Image::from_raw(
      static_cast<std::uint32_t>(sheet.width()), static_cast<std::uint32_t>(sheet.height()),
      corvanthel_codecs::ChannelLayout::Rgba, corvanthel_codecs::SampleType::U8,
      s.to_interleaved(sheet));
  if (!image) {
    std::fprintf(stderr, "paint_preset_sheet: %s\n",
                 corvanthel_codecs::to_string(image.error()).c_str());
    return 1;
  }
  auto png = corvanthel_codecs::encode(*image, corvanthel_codecs::Format::Png, {});
  if (!png) {
    std::fprintf(stderr, "paint_preset_sheet: %s\n",
                 corvanthel_codecs::to_string(png.error()).c_str());
    return 1;
  }
  std::ofstream(argv[1], std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  return 0;
}
