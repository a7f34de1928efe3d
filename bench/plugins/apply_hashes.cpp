// Hashes of Plugin::apply's results, one line per case, for checking that a change meant to be
// faster leaves every pixel as it was: run it before and after and compare the output.
// The cases cross plug-ins of every margin and area (a box blur with margins of one and three
// pixels, the latter reading its block at odd addresses; a filter that writes NaN, infinity and
// out-of-range values; one that returns at once) with 8-, 16- and 32-bit formats with and
// without alpha, content inside and beyond the canvas, no mask and two masks, at 1 and 8 threads.
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_plugins/plugin.hpp"
#include "corvanthel_raster/surface.hpp"

namespace {

namespace plugins = corvanthel_plugins;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

std::uint64_t fnv(const void* data, std::size_t bytes, std::uint64_t h = 1469598103934665603ull) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Every tile's coordinate and bytes, in the map's order, and the default pixel.
std::uint64_t surface_hash(const Surface& s) {
  std::uint64_t h = fnv(s.default_bytes().data(), s.default_bytes().size());
  for (const auto& [c, tile] : s.tiles()) {
    h = fnv(&c.tx, sizeof c.tx, h);
    h = fnv(&c.ty, sizeof c.ty, h);
    h = fnv(tile->data.data(), tile->data.size(), h);
  }
  return h;
}

std::shared_ptr<plugins::Plugin> load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  auto p = plugins::Plugin::load(bytes, {});
  if (!p) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), plugins::to_string(p.error()).c_str());
    std::exit(1);
  }
  return *p;
}

// Values in 0..1 over `rect`, varying in both directions and per channel, with a little grain.
Surface picture(const PixelFormat& format, const Rect& rect) {
  Surface s(format);
  const std::size_t d = format.samples_per_pixel();
  std::vector<float> v;
  v.reserve(static_cast<std::size_t>(rect.area()) * d);
  for (std::int32_t y = rect.y0; y < rect.y1; ++y)
    for (std::int32_t x = rect.x0; x < rect.x1; ++x)
      for (std::size_t c = 0; c < d; ++c) {
        const std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^
                                std::uint32_t(c) * 83492791u;
        const float grain = float((h * 2654435761u) >> 24) / 255.0f;
        v.push_back(0.5f +
                    0.3f * std::sin(float(x) * 0.013f + float(c)) * std::cos(float(y) * 0.021f) +
                    0.15f * (grain - 0.5f));
      }
  s.write_region(rect, v);
  return s;
}

// A selection-like mask: a soft-edged disc in 8 bits, or a ramp in 32-bit floats reaching below
// 0 and above 1.
Surface mask(bool ramp, const Rect& canvas) {
  Surface m(PixelFormat{ColorMode::Grayscale, ramp ? SampleType::F32 : SampleType::U8, false});
  std::vector<float> v;
  const float cx = float(canvas.x0 + canvas.x1) / 2, cy = float(canvas.y0 + canvas.y1) / 2;
  const Rect r{canvas.x0 + 40, canvas.y0 + 20, canvas.x1 - 100, canvas.y1 - 10};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      if (ramp) {
        v.push_back(float(x - r.x0) / float(r.width()) * 1.4f - 0.2f);
      } else {
        const float dist = std::hypot(float(x) - cx, float(y) - cy) / float(canvas.height());
        v.push_back(std::clamp(1.5f - 2.0f * dist, 0.0f, 1.0f));
      }
    }
  m.write_region(r, v);
  return m;
}

}  // namespace

int main() {
  const std::string dir = CORVANTHEL_APPLY_MODULES;
  const std::pair<const char*, std::shared_ptr<plugins::Plugin>> filters[] = {
      {"blur1", load(dir + "/filter_box_blur.wasm")},
      {"blur3odd", load(dir + "/filter_box_blur_odd.wasm")},
      {"pattern", load(dir + "/filter_pattern.wasm")},
      {"patterncanvas", load(dir + "/filter_pattern_canvas.wasm")},
      {"zero", load(dir + "/zero_filter.wasm")},
  };
  const std::pair<const char*, PixelFormat> formats[] = {
      {"rgba8", {ColorMode::Rgb, SampleType::U8, true}},
      {"rgb16", {ColorMode::Rgb, SampleType::U16, false}},
      {"gray8", {ColorMode::Grayscale, SampleType::U8, false}},
      {"rgbaf", {ColorMode::Rgb, SampleType::F32, true}},
      {"cmykaf", {ColorMode::Cmyk, SampleType::F32, true}},
  };
  // Content inside the canvas away from its edges; content that leaves the canvas to the left
  // and top and spans several bands.
  const std::pair<const char*, std::pair<Rect, Rect>> places[] = {
      {"inside", {{0, 0, 360, 240}, {5, 3, 330, 229}}},
      {"beyond", {{0, 0, 1060, 262}, {-37, -13, 1100, 270}}},
  };
  std::size_t lines = 0;
  for (const auto& [fname, filter] : filters)
    for (const auto& [format_name, format] : formats)
      for (const auto& [place, rects] : places) {
        const auto& [canvas, content] = rects;
        const Surface src = picture(format, content);
        for (int m = 0; m < 3; ++m) {
          const Surface selection = mask(m == 2, canvas);
          for (int threads : {1, 8}) {
            tbb::task_arena arena(threads);
            std::string shown;
            arena.execute([&] {
              auto r = filter->apply(src, canvas, m == 0 ? nullptr : &selection,
                                     corvanthel_base::json::Value());
              shown = r ? std::to_string(surface_hash(*r)) : plugins::to_string(r.error());
            });
            std::printf("%s %s %s mask%d t%d %s\n", fname, format_name, place, m, threads,
                        shown.c_str());
            ++lines;
          }
        }
      }
  std::fprintf(stderr, "%zu cases\n", lines);
  return 0;
}
