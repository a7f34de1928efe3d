// Fuzz target for the selection algorithms with hostile parameters: random sizes (0 included),
// masks shorter than their size, NaN and infinite values, huge radii and far-away points. Every
// call must return without crashing, with an output of the size its contract states and, for
// inputs in 0..1, values in 0..1.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "corvanthel_algo/livewire.hpp"
#include "corvanthel_algo/matting.hpp"
#include "corvanthel_algo/selection.hpp"

namespace sel = corvanthel_algo::selection;
namespace mat = corvanthel_algo::matting;

namespace {

// Draws one operation, a size of at most 40 × 40 and a mask, then runs the branch for that
// operation and checks its output. The mask and its length are drawn before the branch, and most
// operations share them; the magic wand takes only the length, for its pixels. Sizes are checked
// whatever the input, but the range of the values only where the inputs allow a promise.
// Operations 2 to 4 share a branch because their calls take the same arguments, and 7 falls to the
// default.
void check(bool ok) {
  if (!ok) std::abort();
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// Besides the infinities the palette holds negative zero, a tiny positive number and a float just
// below one half, where rounding and threshold tests tip over.
float any_float(FuzzedDataProvider& in) {
  static constexpr float kPalette[] = {0.0f,  1.0f,  0.5f,   -0.0f,  kInf,
                                       -kInf, 1e30f, -1e30f, 1e-30f, 0.49999997f};
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return kPalette[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPalette) - 1)];
    case 1: return std::numeric_limits<float>::quiet_NaN();
    case 2: return in.ConsumeFloatingPoint<float>();
    default: return in.ConsumeProbability<float>();
  }
}

// A unit value, or a hostile one when `hostile`.
float value(FuzzedDataProvider& in, bool hostile) {
  return hostile ? any_float(in) : in.ConsumeProbability<float>();
}

// NaN fails both comparisons, so it counts as outside the range, both when the mask is classified
// and when an output is checked.
bool in_unit(float v) { return v >= 0.0f && v <= 1.0f; }

// The largest value makes even radius + 1 wrap to 0, and 2^40 is far beyond any side while sums
// with it still fit.
std::size_t any_radius(FuzzedDataProvider& in) {
  static constexpr std::size_t kPalette[] = {
      0, 1, 2, 5, 64, std::size_t{1} << 40, std::numeric_limits<std::size_t>::max()};
  return kPalette[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPalette) - 1)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int op = in.ConsumeIntegralInRange<int>(0, 7);
  const std::size_t w = in.ConsumeIntegralInRange<std::size_t>(0, 40);
  const std::size_t h = in.ConsumeIntegralInRange<std::size_t>(0, 40);
  const bool hostile = in.ConsumeBool();
  // Sometimes shorter than w × h.
  const std::size_t len =
      in.ConsumeBool() ? w * h : in.ConsumeIntegralInRange<std::size_t>(0, w * h);
  std::vector<float> mask(len);
  for (float& v : mask) v = value(in, hostile);
  // Judged from the values themselves, so a hostile draw that happens to stay in 0..1 is still
  // held to the strict check. An empty mask counts as unit input.
  const bool unit_input = std::all_of(mask.begin(), mask.end(), in_unit);

  switch (op) {
    case 0: {  // lasso
      std::vector<std::array<float, 2>> points(in.ConsumeIntegralInRange<std::size_t>(0, 12));
      for (auto& p : points) p = {any_float(in), any_float(in)};
      const auto x0 = in.ConsumeIntegral<std::int32_t>(), y0 = in.ConsumeIntegral<std::int32_t>();
      // The corner may lie anywhere in 32 bits, even where corner plus size no longer fits, so the
      // checks ask the rectangle for its area and do not use w × h.
      const sel::Rect rect = sel::Rect::from_size(x0, y0, static_cast<std::uint32_t>(w),
                                                  static_cast<std::uint32_t>(h));
      const auto out = sel::polygon(points, rect, in.ConsumeBool());
      check(out.size() == rect.area());
      // Holds without a condition: however wild the points are, coverage must stay in 0..1.
      for (float v : out) check(in_unit(v));
      break;
    }
    case 1: {  // magic wand
      std::vector<std::array<std::uint8_t, 4>> px(len);
      // Only the first and third bytes vary, which leaves fewer distinct colours and more chance
      // of neighbours that match.
      for (auto& p : px)
        p = {in.ConsumeIntegral<std::uint8_t>(), 0, in.ConsumeIntegral<std::uint8_t>(), 255};
      const auto x0 = in.ConsumeIntegral<std::int32_t>(), y0 = in.ConsumeIntegral<std::int32_t>();
      const sel::Rect rect = sel::Rect::from_size(x0, y0, static_cast<std::uint32_t>(w),
                                                  static_cast<std::uint32_t>(h));
      // A point far away, or one in (or just beyond) the picture.
      const auto near = [&](std::int32_t from, std::size_t extent) {
        // The sum is made in 64 bits because from + extent can pass INT32_MAX, and it is clamped
        // before narrowing. The range includes the extent itself: from 10 with extent 40 gives 10
        // to 50, one past the last column, 49.
        const std::int64_t v =
            std::int64_t{from} + in.ConsumeIntegralInRange<std::int64_t>(0, std::int64_t(extent));
        return static_cast<std::int32_t>(
            std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
      };
      const auto x = in.ConsumeBool() ? in.ConsumeIntegral<std::int32_t>() : near(rect.x0, w);
      const auto y = in.ConsumeBool() ? in.ConsumeIntegral<std::int32_t>() : near(rect.y0, h);
      const auto region =
          sel::wand_region(px, rect, x, y, in.ConsumeBool(), in.ConsumeBool(), any_float(in));
      // No region is an accepted answer; a region that is returned must be non-empty, inside the
      // rectangle and filled exactly.
      if (region) {
        check(!region->rect.is_empty() && rect.contains(region->rect));
        check(region->data.size() == region->rect.area());
      }
      break;
    }
    case 2:
    case 3:
    case 4: {  // expand, contract, border
      const float radius =
          in.ConsumeBool() ? any_float(in) : in.ConsumeFloatingPointInRange<float>(0.0f, 100.0f);
      const auto out = op == 2   ? sel::expand(mask, w, h, radius)
                       : op == 3 ? sel::contract(mask, w, h, radius)
                                 : sel::border(mask, w, h, radius);
      check(out.size() == std::min(len, w * h));
      // The range is checked only for a unit mask with a finite radius of 0 or more. For other
      // radii the call must merely return the right size.
      if (unit_input && std::isfinite(radius) && radius >= 0.0f)
        for (float v : out) check(in_unit(v));
      break;
    }
    case 5: {  // smooth and feather
      const float radius = any_float(in);
      const auto smoothed = sel::smooth(mask, w, h, radius);
      check(smoothed.size() == len);
      // Unlike the branch above, smoothing must keep the range for every radius, NaN included.
      if (unit_input)
        for (float v : smoothed) check(in_unit(v));
      const auto feathered = sel::feather(mask, w, h, radius);
      check(feathered.size() == len);
      break;
    }
    case 6: {  // guided filters
      // The guide may be as short as the mask or full size while the mask is short, so the two
      // lengths can differ.
      std::vector<float> guide(in.ConsumeBool() ? len : w * h);
      for (float& v : guide) v = value(in, hostile);
      const std::size_t radius = any_radius(in);
      const float eps = in.ConsumeBool() ? any_float(in) : 1e-4f;
      // This group returns w × h values even for short inputs, where the operations above follow
      // the mask's length.
      check(mat::guided_filter_gray(guide, mask, w, h, radius, eps).size() == w * h);
      corvanthel_algo::segment::RgbImage rgb{{}, w, h};
      // The image can hold fewer pixels than its stated size: 1600 mask values give 533 pixels for
      // a 40 × 40 picture.
      rgb.pixels.resize(in.ConsumeBool() ? w * h : len / 3);
      for (auto& p : rgb.pixels) p = {value(in, hostile), value(in, hostile), value(in, hostile)};
      check(mat::guided_filter_color(rgb, mask, radius, eps).size() == w * h);
      check(mat::morph(mask, w, h, any_radius(in), in.ConsumeBool()).size() == w * h);
      check(mat::edge_width(rgb, any_radius(in)).size() == w * h);
      check(mat::gaussian_blur(mask, w, h, in.ConsumeBool() ? any_float(in) : 2.0f).size() ==
            w * h);
      break;
    }
    default: {  // live wire
      corvanthel_algo::livewire::EdgeImage img{mask, static_cast<std::int64_t>(w),
                                               static_cast<std::int64_t>(h)};
      // Differences between such coordinates can exceed 64 bits, so the path search has to limit
      // them before it subtracts.
      const auto far = [&] { return in.ConsumeIntegral<std::int64_t>(); };
      const auto path = img.wire({far(), far()}, {far(), far()}, far(), any_float(in));
      // A picture with pixels must give a path however far away both ends lie; one without pixels
      // must give none.
      check(w * h == 0 ? path.empty() : !path.empty());
      // An empty picture has no pixel that could satisfy the bounds check below, so snapping is
      // tried only when there is one.
      if (w * h > 0) {
        const auto p =
            img.snap({in.ConsumeFloatingPoint<double>(), in.ConsumeFloatingPoint<double>()},
                     in.ConsumeFloatingPoint<double>(), any_float(in));
        check(p.first >= 0 && p.first < img.width && p.second >= 0 && p.second < img.height);
      }
      break;
    }
  }
  return 0;
}
