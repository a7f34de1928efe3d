// Fuzz target for the segmentation building blocks with hostile input: graphs with huge,
// negative, infinite and NaN capacities; masks shorter than their size; and Quick Selection,
// Object Selection, Select Subject, Focus Area, Select Sky and Refine Edge over small random
// surfaces with strokes and rectangles outside, empty, one pixel wide or near the 32-bit limits,
// NaN brush sizes, settings and budgets of 0.
// Every call must return without crashing, and a region must lie inside the bounds it was given.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "corvanthel_algo/matting.hpp"
#include "corvanthel_algo/segment/focus.hpp"
#include "corvanthel_algo/segment/grabcut.hpp"
#include "corvanthel_algo/segment/maxflow.hpp"
#include "corvanthel_algo/segment/mod.hpp"
#include "corvanthel_algo/segment/quick.hpp"
#include "corvanthel_algo/segment/sky.hpp"
#include "corvanthel_algo/segment/subject.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_raster/surface.hpp"

namespace seg = corvanthel_algo::segment;

namespace {

// Aborts, naming the failed condition's line, when `ok` is false.
void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

float any_float(FuzzedDataProvider& in) {
  static constexpr float kInf = std::numeric_limits<float>::infinity();
  static constexpr float kPalette[] = {0.0f,  1.0f,   -1.0f, 3.0f,    kInf, -kInf,
                                       1e30f, -1e30f, 1e-5f, 1.1e-5f, 2e9f, -2e9f};
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return kPalette[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPalette) - 1)];
    case 1: return std::numeric_limits<float>::quiet_NaN();
    case 2: return in.ConsumeFloatingPoint<float>();
    default: return in.ConsumeFloatingPointInRange<float>(0.0f, 60.0f);
  }
}

void check_region(const std::optional<corvanthel_algo::selection::MaskRegion>& r,
                  const seg::Rect& bounds) {
  if (!r) return;
  check(!r->rect.is_empty() && bounds.contains(r->rect));
  check(r->data.size() == r->rect.area());
}

// A rectangle near the picture, empty, one pixel wide or reaching the 32-bit limits.
seg::Rect any_rect(FuzzedDataProvider& in) {
  auto edge = [&] {
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0: return in.ConsumeIntegralInRange<std::int32_t>(-3, 27);
      case 1:
        return in.ConsumeBool() ? std::numeric_limits<std::int32_t>::max()
                                : std::numeric_limits<std::int32_t>::min();
      default: return in.ConsumeIntegral<std::int32_t>();
    }
  };
  const std::int32_t x0 = edge(), y0 = edge();
  if (in.ConsumeBool()) return {x0, y0, corvanthel_base::saturating_add(x0, 1), edge()};
  return {x0, y0, edge(), edge()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int op = in.ConsumeIntegralInRange<int>(0, 8);
  const std::size_t w = in.ConsumeIntegralInRange<std::size_t>(0, 24);
  const std::size_t h = in.ConsumeIntegralInRange<std::size_t>(0, 24);
  switch (op) {
    case 0: {  // a graph with hostile capacities
      const auto n = std::uint32_t(w * h);
      auto g = seg::maxflow::Graph::with_capacity(n, 2 * n);
      if (n == 0) {
        g.maxflow();
        break;
      }
      while (in.remaining_bytes() > 0) {
        const auto i = in.ConsumeIntegralInRange<std::uint32_t>(0, n - 1);
        const auto j = in.ConsumeIntegralInRange<std::uint32_t>(0, n - 1);
        if (in.ConsumeBool())
          g.add_edge(i, j, any_float(in), any_float(in));
        else
          g.add_terminal_weights(i, any_float(in), any_float(in));
      }
      g.maxflow();
      for (std::uint32_t x = 0; x < n; ++x) (void)g.is_source(x);
      break;
    }
    case 1: {  // grid cut with costs and labels of any value
      seg::RgbImage img{std::vector<seg::Rgb>(w * h), w, h};
      for (auto& p : img.pixels) p = {any_float(in), any_float(in), any_float(in)};
      std::vector<float> fg(w * h), bg(w * h);
      std::vector<std::uint8_t> labels(w * h);
      for (std::size_t i = 0; i < w * h; ++i) {
        fg[i] = std::fmin(std::fmax(any_float(in), -50.0f), 200.0f);
        bg[i] = std::fmin(std::fmax(any_float(in), -50.0f), 200.0f);
        labels[i] = in.ConsumeIntegral<std::uint8_t>();
      }
      const auto cut = seg::grid_cut(img, fg, bg, labels, 50, seg::contrast_beta(img));
      check(cut.size() == labels.size());
      break;
    }
    case 2: {  // clean-up of masks that may be shorter than their size
      auto mask = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, w * h));
      const auto cleaned = seg::clean_mask(mask, w, h, any_float(in), any_float(in));
      check(cleaned.size() == w * h);
      check(seg::keep_seeded(mask, in.ConsumeBytes<std::uint8_t>(w * h), w, h).size() == w * h);
      std::vector<std::uint8_t> cov(mask.size());
      for (std::size_t i = 0; i < mask.size(); ++i) cov[i] = mask[i] ? 255 : 0;
      seg::antialias_u8(cov, w, h);
      const seg::Rect rect{in.ConsumeIntegral<std::int32_t>(), in.ConsumeIntegral<std::int32_t>(),
                           in.ConsumeIntegral<std::int32_t>(), in.ConsumeIntegral<std::int32_t>()};
      const auto trimmed = seg::trim_region({cov, rect});
      if (trimmed)
        check(rect.contains(trimmed->rect) && trimmed->data.size() == trimmed->rect.area());
      break;
    }
    default: {  // the selectors over a small random surface
      if (w == 0 || h == 0) break;
      corvanthel_raster::Surface surface(corvanthel_color::PixelFormat{
          corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
      std::vector<float> px(w * h * 4);
      for (auto& v : px) v = in.ConsumeProbability<float>();
      surface.write_region(seg::Rect{0, 0, int(w), int(h)}, px);
      const seg::SurfaceSampler sampler(surface);
      const seg::Rect bounds{in.ConsumeIntegralInRange<int>(-2, 2),
                             in.ConsumeIntegralInRange<int>(-2, 2),
                             int(w) - in.ConsumeIntegralInRange<int>(0, 2),
                             int(h) - in.ConsumeIntegralInRange<int>(0, 2)};
      const std::uint64_t budget =
          in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<std::uint64_t>(1, 200000);
      if (op == 3) {
        std::vector<seg::quick::Point> points(in.ConsumeIntegralInRange<std::size_t>(0, 4));
        for (auto& p : points) p = {any_float(in), any_float(in)};
        check_region(seg::quick::quick_select(sampler, bounds, points, budget, any_float(in)),
                     bounds);
        break;
      }
      const seg::Rect rect = any_rect(in);
      const seg::Rect clipped{std::max(rect.x0, bounds.x0), std::max(rect.y0, bounds.y0),
                              std::min(rect.x1, bounds.x1), std::min(rect.y1, bounds.y1)};
      if (op == 6) {  // Refine Edge of a random region with any settings
        corvanthel_algo::selection::MaskRegion region{in.ConsumeBytes<std::uint8_t>(w * h),
                                                      seg::Rect{0, 0, int(w), int(h)}};
        region.data.resize(w * h);
        corvanthel_algo::matting::RefineParams params{any_float(in), any_float(in),
                                                      any_float(in), any_float(in),
                                                      any_float(in), in.ConsumeBool()};
        check_region(
            corvanthel_algo::matting::refine_mask(
                sampler, corvanthel_algo::matting::region_reader(region), rect, bounds, params),
            bounds);
        break;
      }
      if (op == 8) {
        check_region(seg::sky::select_sky(sampler, clipped, any_float(in), any_float(in)), clipped);
        break;
      }
      if (op == 7) {
        check_region(seg::focus::focus_area(sampler, clipped, any_float(in), any_float(in)),
                     clipped);
        break;
      }
      if (op == 4)
        check_region(seg::grabcut::object_select(sampler, bounds, rect, budget), bounds);
      else  // the command analyses a rectangle inside the document, as here
        check_region(seg::subject::select_subject(sampler, clipped), clipped);
      break;
    }
  }
  return 0;
}
