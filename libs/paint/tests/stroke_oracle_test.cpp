// A composited stroke against the layer compositor: a solid layer of the paint colour, masked by
// the stroke's coverage × opacity, blended over the same base.
#include <gtest/gtest.h>

#include <cmath>

#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_paint/render.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_paint::render {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_color::blend::BlendMode;

constexpr std::int32_t kSide = 32;

StrokePoint point_at(double x, double y) {
  StrokePoint p;
  p.x = x;
  p.y = y;
  return p;
}

// A base with a colour ramp in both directions and, with alpha, an alpha ramp.
Surface ramp(const PixelFormat& f) {
  Surface s(f);
  for (std::int32_t y = 0; y < kSide; ++y)
    for (std::int32_t x = 0; x < kSide; ++x) {
      // Sampling at pixel centres keeps u and v between 0.015625 and 0.984375. With alpha, the
      // base therefore runs from about 0.26 to 0.99, translucent everywhere and never fully clear.
      const float u = (x + 0.5f) / kSide, v = (y + 0.5f) / kSide;
      const corvanthel_raster::Rgba rgba{u, v, 1.0f - 0.5f * u, f.alpha ? 0.25f + 0.75f * v : 1.0f};
      s.write_pixel(x, y, corvanthel_raster::from_rgba(f, rgba));
    }
  return s;
}

struct Case {
  ColorMode mode;
  SampleType sample;
  bool alpha;
};

TEST(StrokeOracleTest, CompositeMatchesTheCompositor) {
  std::vector<BlendMode> modes{BlendMode::Normal};
  // Walking the enum by number relies on Darken to Luminosity being consecutive.
  for (int m = static_cast<int>(BlendMode::Darken); m <= static_cast<int>(BlendMode::Luminosity);
       ++m)
    modes.push_back(static_cast<BlendMode>(m));
  // Normal plus the 25 modes of the range; a mode added to or removed from the range shows up
  // here.
  ASSERT_EQ(modes.size(), 26u);
  std::vector<Case> cases;
  for (ColorMode cm : {ColorMode::Rgb, ColorMode::Grayscale, ColorMode::Cmyk, ColorMode::Lab})
    for (SampleType st : {SampleType::U8, SampleType::F32})
      for (bool alpha : {true, false}) cases.push_back({cm, st, alpha});

  // Flow, opacity and colour alpha are all below 1, so a factor dropped or applied twice on either
  // side changes the result.
  BrushSettings brush;
  brush.size = 20;
  brush.hardness = 0.3f;
  brush.flow = 0.6f;
  brush.opacity = 0.8f;
  brush.color = {0.9f, 0.35f, 0.1f, 0.85f};
  const std::vector<StrokePoint> points{point_at(4, 7), point_at(27, 24)};
  const Rect all{0, 0, kSide, kSide};

  for (const Case& c : cases) {
    const PixelFormat fmt{c.mode, c.sample, c.alpha};
    const Surface base = ramp(fmt);
    for (BlendMode mode : modes) {
      // The stroke blends CMYK pixels through RGB, the compositor blends inks: the two agree
      // for Normal only.
      if (c.mode == ColorMode::Cmyk && mode != BlendMode::Normal) continue;
      brush.mode = mode;
      // The base itself must stay unpainted, as it becomes the bottom layer of the document below.
      Surface painted = base;
      render_stroke(painted, brush, points, nullptr, false, 1.0f);

      // A second renderer with the same brush and points supplies the coverage alone. The order
      // matters: finish releases the dabs still held back at the end of the path, and
      // raster_pending draws them before the coverage is read.
      StrokeRenderer r(brush, fmt, 1.0f);
      r.push(points);
      r.finish();
      r.raster_pending();
      const auto [rect, coverage] = r.dense_coverage();
      corvanthel_doc::LayerMask mask{
          Surface(PixelFormat{ColorMode::Grayscale, SampleType::F32, false})};
      for (std::int32_t y = rect.y0; y < rect.y1; ++y)
        for (std::int32_t x = rect.x0; x < rect.x1; ++x) {
          // The coverage is stored row by row from the corner of rect, and opacity is not yet in
          // it: a coverage of 0.6 gives a mask value of 0.48.
          const float v[1] = {std::min(
              coverage[static_cast<std::size_t>((y - rect.y0) * rect.width() + (x - rect.x0))] *
                  brush.opacity,
              1.0f)};
          mask.surface.write_pixel(x, y, v);
        }
      // The paint layer is float with alpha even when the base is 8-bit or opaque, so the colour
      // is not rounded beforehand and keeps its alpha of 0.85.
      const PixelFormat layer_fmt{c.mode, SampleType::F32, true};
      Surface paint(layer_fmt);
      paint.fill_rect(all, corvanthel_raster::from_rgba(layer_fmt, brush.color));
      corvanthel_doc::Document doc("oracle", kSide, kSide, c.mode, c.sample);
      // Layers are listed from the bottom up, so the base has to go in before the paint.
      doc.layers.push_back(
          corvanthel_doc::Layer("base", corvanthel_doc::LayerContent::raster(base)));
      corvanthel_doc::Layer top("paint", corvanthel_doc::LayerContent::raster(std::move(paint)));
      top.blend = mode;
      top.mask = std::move(mask);
      doc.layers.push_back(std::move(top));
      // Flattening into the stroke's own format makes both results line up sample for sample.
      const Surface expected = corvanthel_compose::flatten_to_surface(doc, fmt, std::nullopt);

      // An 8-bit result may be off by one code step, about 0.0039, plus a little for float error;
      // a float result gets only 0.00001.
      const float tolerance = c.sample == SampleType::U8 ? 1.0f / 255.0f + 1e-6f : 1e-5f;
      const std::vector<float> got = painted.read_region(all);
      const std::vector<float> want = expected.read_region(all);
      ASSERT_EQ(got.size(), want.size());
      std::size_t bad = 0;
      float worst = 0;
      for (std::size_t i = 0; i < got.size(); ++i) {
        // Lab's lightness is held in 0..100 and its axes in −128..127: one code step is wider.
        const float scale =
            c.mode == ColorMode::Lab && i % fmt.samples_per_pixel() < 3 ? 100.0f : 1.0f;
        // For 8-bit Lab, a lightness step of about 0.39 becomes 0.0039 after scaling and meets the
        // same tolerance; alpha is not scaled.
        const float d = std::fabs(got[i] - want[i]) / scale;
        worst = std::max(worst, d);
        // Misses are counted rather than asserted one by one, so each format and mode reports
        // once, with its largest error, and the remaining combinations still run.
        bad += d > tolerance;
      }
      EXPECT_EQ(bad, 0u) << corvanthel_color::name(c.mode) << " "
                         << corvanthel_color::name(c.sample) << (c.alpha ? " alpha " : " opaque ")
                         << corvanthel_color::blend::name(mode) << " worst " << worst;
    }
  }
}

}  // namespace
}  // namespace corvanthel_paint::render
