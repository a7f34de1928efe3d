// Hashes of filter outputs, one line per case, so that a faster version of a filter can show that
// it gives the same bits: run it before and after a change and compare the two listings
// (`diff`). Each case runs a filter through the tiled runner on a small surface of texture,
// edges and varying alpha in one colour mode and depth, with and without a selection and a clip,
// with the whole batch budget and with the least, on one thread and on eight.
#include <tbb/global_control.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_algo/filter_runner.hpp"
#include "hash_picture.hpp"
#include "output_hash.hpp"
#include "runner/filter_runner_budget.hpp"

namespace {

using corvanthel_algo::FilterParams;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

using corvanthel_bench::mix;
using corvanthel_bench::unit;


Surface selection(const Rect& rect) {
  Surface m(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  std::vector<float> px;
  for (int y = rect.y0; y < rect.y1; ++y)
    for (int x = rect.x0; x < rect.x1; ++x)
      px.push_back(x < 100 ? 0.0f : x < 200 ? 0.5f : unit(x, y, 3));
  m.write_region(rect, px);
  return m;
}

struct Case {
  const char* name;
  FilterParams params;
  // Large windows whose selection over working values off the 8-bit levels takes minutes: run on
  // the 8-bit formats alone.
  bool eight_bit_only = false;
};

// Lens Blur without a depth map: the iris, its highlights' boost and its noise.
FilterParams lens(float radius, std::uint32_t blades, float brightness, float threshold,
                  float noise) {
  FilterParams::LensBlur p;
  p.radius = radius;
  p.blades = blades;
  p.curvature = 50;
  p.rotation = 20;
  p.brightness = brightness;
  p.threshold = threshold;
  p.noise = noise;
  return {p};
}

// Whether the case has a road from 8-bit codes to codes, run on aligned tiles as well.
bool codes_road(const std::string& name) {
  return name.starts_with("custom") || name.starts_with("median") || name.starts_with("dust");
}

}  // namespace

// With an argument, only the cases whose names begin with it run.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const Rect area{0, 0, 700, 600};
  const Rect target{13, 7, 650, 590};
  const Rect clip{5, 0, 690, 596};
  const Case cases[] = {
      {"gauss 4.5", {FilterParams::GaussianBlur{4.5f}}},
      {"gauss 10", {FilterParams::GaussianBlur{10}}},
      {"gauss 60", {FilterParams::GaussianBlur{60}}},
      {"gauss 2", {FilterParams::GaussianBlur{2}}},
      {"box 3", {FilterParams::BoxBlur{3}}},
      {"box 5", {FilterParams::BoxBlur{5}}},
      {"box 17", {FilterParams::BoxBlur{17}}},
      {"box 100", {FilterParams::BoxBlur{100}}},
      {"box 400", {FilterParams::BoxBlur{400}}},
      {"oil", {FilterParams::OilPaint{4, 5, 1, 5, true, -60, 1}}},
      {"oil flat", {FilterParams::OilPaint{1.5f, 2, 3, 0, false, 30, 0}}},
      {"motion 50", {FilterParams::MotionBlur{30, 50}}},
      {"motion 3", {FilterParams::MotionBlur{-100, 3}}},
      {"spin 20", {FilterParams::RadialBlur{20, corvanthel_algo::RadialMethod::Spin, 0.4f, 0.6f}}},
      {"zoom 20", {FilterParams::RadialBlur{20, corvanthel_algo::RadialMethod::Zoom, 0.5f, 0.5f}}},
      {"tiles 10",
       {FilterParams::Tiles{
           10, 10, corvanthel_algo::TileFill::Background, {0, 0, 0, 1}, {1, 1, 1, 1}, 1}}},
      {"tiles 40",
       {FilterParams::Tiles{
           40, 35, corvanthel_algo::TileFill::Inverse, {0, 0, 0, 1}, {1, 1, 1, 1}, 7}}},
      {"mosaic 10", {FilterParams::Mosaic{10}}},
      {"mosaic 7.4", {FilterParams::Mosaic{7.4f}}},
      {"wind", {FilterParams::Wind{corvanthel_algo::WindMethod::Wind, false, 1}}},
      {"wind blast", {FilterParams::Wind{corvanthel_algo::WindMethod::Blast, true, 9}}},
      {"edges", {FilterParams::FindEdges{}}},
      {"lens 8", lens(8, 6, 0, 0, 0)},
      {"lens boost", lens(5, 5, 40, 200, 10)},
      {"zoom 100",
       {FilterParams::RadialBlur{100, corvanthel_algo::RadialMethod::Zoom, 0.1f, 0.9f}}},
      {"custom sharpen",
       {FilterParams::Custom{
           {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 5, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0}, 1, 0}}},
      {"custom whole",
       {FilterParams::Custom{
           {3, 0, -7, 0, 2, 0, 1, 0, 0, 0, -4, 0, 9, 0, 1, 0, 0, 0, -1, 0, 5, 0, 0, 0, -2},
           0,
           -37}}},
      {"custom scaled",
       {FilterParams::Custom{
           {1, 2, 1, 0, 0, 2, 4, 2, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 16, 3}}},
      {"custom fractional",
       {FilterParams::Custom{
           {0, 0, 0.5f, 0, 0, 0, -1.25f, 0, 0, 0, 0, 0, 2.75f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
           1,
           12.5f}}},
      {"custom wide", {FilterParams::Custom{std::vector<float>(25, 3.0f), 75, 0}}},
      {"unsharp 2", {FilterParams::UnsharpMask{150, 2, 0}}},
      {"unsharp 5", {FilterParams::UnsharpMask{80, 5, 4}}},
      {"invert", {FilterParams::Invert{}}},
      {"median 1", {FilterParams::Median{1}}},
      {"median 2.6", {FilterParams::Median{2.6f}}},
      {"median 3", {FilterParams::Median{3}}},
      {"median 6", {FilterParams::Median{6}}},
      {"median 9", {FilterParams::Median{9}}, true},
      {"median 20", {FilterParams::Median{20}}, true},
      {"dust 3 20", {FilterParams::DustAndScratches{3, 20}}},
      {"dust 8 5", {FilterParams::DustAndScratches{8, 5}}, true},
  };
  const PixelFormat formats[] = {
      {ColorMode::Rgb, SampleType::U8, true},        {ColorMode::Rgb, SampleType::U16, true},
      {ColorMode::Rgb, SampleType::F32, true},       {ColorMode::Rgb, SampleType::F32, false},
      {ColorMode::Grayscale, SampleType::U8, false}, {ColorMode::Grayscale, SampleType::F32, true},
      {ColorMode::Cmyk, SampleType::U8, true},       {ColorMode::Lab, SampleType::U16, false},
  };
  const Surface mask = selection(area);
  // Tiles that are stored tiles of their own, where 8-bit Custom, Median and Dust & Scratches go
  // straight from codes to codes.
  const Rect aligned{0, 0, 512, 512};
  for (const PixelFormat& format : formats) {
    const Surface source = corvanthel_bench::hash_picture(format, area);
    for (const Case& c : cases)
      if (std::string(c.name).starts_with(only) &&
          (!c.eight_bit_only || format.sample == SampleType::U8))
        for (int variant = 0; variant < (codes_road(c.name) ? 16 : 8); ++variant)
          for (int threads : {1, 8}) {
            const tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                            std::size_t(threads));
            const bool masked = variant & 1;
            const std::optional<Rect> cut = variant & 2 ? std::optional<Rect>(clip) : std::nullopt;
            // A budget of one byte: strips of 64 columns on the strip road, tiles one at a time.
            const std::uint64_t budget = variant & 4 ? 1 : corvanthel_algo::kBatchBytes;
            const bool whole_tiles = variant & 8;
            const Surface out = *corvanthel_algo::detail::apply_tiled_budget(
                source, c.params, whole_tiles ? aligned : target, area, masked ? &mask : nullptr,
                256, cut, [] { return false; }, [](float) {}, budget);
            std::printf(
                "%-10s mode %d depth %d alpha %d mask %d clip %d least %d threads %d%s  %016llx\n",
                c.name, int(format.mode), int(format.sample), int(format.alpha), int(masked),
                int(bool(cut)), int(budget == 1), threads, whole_tiles ? " aligned" : "",
                static_cast<unsigned long long>(
                    corvanthel_bench::output_hash(out.read_region(area))));
          }
  }
  return 0;
}
