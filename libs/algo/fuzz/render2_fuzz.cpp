// Fuzz target for the Tree, Flame and Picture Frame generators and the primitive compositor: random
// options (NaN, infinite, huge, negative) and rectangles anywhere on the 32-bit grid, and random
// primitives, composited onto a small surface of a random format through an optional mask. Every
// call must return, and the compositor must touch only the target rectangle. The target is at most
// 48 × 48 pixels, a tree at most a few thousand primitives and a flame is a flame or a frame is
// built only when its estimate allows 50,000, so that one input costs at most their product; the
// estimate must never be below the count built.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "corvanthel_algo/render2.hpp"
#include "corvanthel_raster/surface.hpp"

namespace {

using corvanthel_algo::render2::Prim;
using corvanthel_geom::Rect;

// Gathers primitives in one list from four optional sources (tree, flame, frame and a few made by
// hand) and composites them onto a surface filled with a known value. Flames and frames are first
// estimated, and the estimate serves both as the gate for building and as the upper bound the real
// count is checked against. The surface is read before and after compositing over an area slightly
// larger than the target, so a write into that margin shows up as a difference. All rectangles
// hang on one shared base, which puts them near zero or near either end of the 32-bit range.
void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

// Mixes fixed edge values, NaN, any finite float and a moderate range of -50 to 250, so that
// ordinary options also turn up and the generators get past their early exits.
float any_value(FuzzedDataProvider& in) {
  static constexpr float kInf = std::numeric_limits<float>::infinity();
  static constexpr float kPalette[] = {0.0f, 1.0f,  -1.0f, 0.5f,  100.0f, 1e30f,
                                       kInf, -kInf, 2e9f,  -2e9f, 0.05f,  34.0f};
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return kPalette[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPalette) - 1)];
    case 1: return std::numeric_limits<float>::quiet_NaN();
    case 2: return in.ConsumeFloatingPoint<float>();
    default: return in.ConsumeFloatingPointInRange<float>(-50.0f, 250.0f);
  }
}

std::array<float, 4> any_colour(FuzzedDataProvider& in) {
  // A braced list is evaluated from left to right, so the same input gives the same four
  // components with every compiler.
  return {any_value(in), any_value(in), any_value(in), any_value(in)};
}

// The far edges lie at most base + reach + 48 away, and the caller must choose a base that leaves
// room for this. Width and height may be 0.
Rect any_rect(FuzzedDataProvider& in, std::int32_t base, std::int32_t reach) {
  const std::int32_t x = base + in.ConsumeIntegralInRange<std::int32_t>(-reach, reach);
  const std::int32_t y = base + in.ConsumeIntegralInRange<std::int32_t>(-reach, reach);
  return {x, y, x + in.ConsumeIntegralInRange<std::int32_t>(0, 48),
          y + in.ConsumeIntegralInRange<std::int32_t>(0, 48)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The margins keep the sums below within 32 bits. At the top, any_rect with reach 40 goes up to
  // 40 + 48 = 88, less than 100. At the bottom it goes down 40 of the 60, and the target goes down
  // 20 plus the 4 of its margin.
  const std::int32_t base =
      in.ConsumeBool() ? 0 : (in.ConsumeBool() ? INT32_MAX - 100 : INT32_MIN + 60);
  std::vector<Prim> prims;
  if (in.ConsumeBool()) {
    corvanthel_algo::render2::TreeOptions o;
    o.leaves_color = {any_value(in), any_value(in), any_value(in)};
    o.branches_color = {any_value(in), any_value(in), any_value(in)};
    o.base_tree_type = in.ConsumeIntegral<std::uint32_t>();
    o.light_direction = in.ConsumeIntegral<std::uint32_t>();
    o.leaves_amount = any_value(in);
    o.leaves_size = any_value(in);
    o.branches_height = any_value(in);
    o.branches_thickness = any_value(in);
    o.seed = in.ConsumeIntegral<std::uint32_t>();
    o.x = any_value(in);
    o.y = any_value(in);
    o.size = any_value(in);
    o.default_leaves = in.ConsumeBool();
    o.custom_branch_color = in.ConsumeBool();
    o.flat_shading = in.ConsumeBool();
    // The whole grid is 4294967295 wide, which does not fit a signed 32-bit number, so it tests
    // width arithmetic that small rectangles never strain.
    const Rect r = in.ConsumeBool() ? any_rect(in, base, 40)
                                    : Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // Plain assignment is enough because the list is still empty here. The later sources must
    // append, or they would drop the tree.
    prims = corvanthel_algo::render2::tree(o, r);
  }
  if (in.ConsumeBool()) {
    corvanthel_algo::render2::FlameOptions o;
    o.use_custom_color = in.ConsumeBool();
    o.color = any_colour(in);
    o.length = any_value(in);
    o.width = any_value(in);
    o.angle = any_value(in);
    o.interval = any_value(in);
    o.turbulent = any_value(in);
    o.jag = any_value(in);
    o.opacity = any_value(in);
    o.flame_lines = any_value(in);
    o.flame_bottom_alignment = any_value(in);
    o.seed = in.ConsumeIntegral<std::uint32_t>();
    o.quality = in.ConsumeIntegral<std::uint32_t>();
    o.randomize_length = in.ConsumeBool();
    o.adjust_interval_for_loops = in.ConsumeBool();
    o.randomize_shapes = in.ConsumeBool();
    o.flame_style = corvanthel_algo::render2::FlameStyle(in.ConsumeIntegral<std::uint8_t>());
    o.flame_shape = corvanthel_algo::render2::FlameShape(in.ConsumeIntegral<std::uint8_t>());
    // Style and shape take any byte, while the type is held to 0..6.
    o.flame_type =
        corvanthel_algo::render2::FlameType(in.ConsumeIntegralInRange<std::uint8_t>(0, 6));
    std::vector<std::vector<std::array<float, 2>>> paths(
        in.ConsumeIntegralInRange<std::size_t>(0, 3));
    // Paths with no point or a single point are drawn too, so there may be no segment to follow.
    for (auto& path : paths) {
      const int n = in.ConsumeIntegralInRange<int>(0, 6);
      // Near the top of the range floats are 128 apart: INT32_MAX - 100 becomes 2147483520, and
      // adding 34 gives the same number again. Points of one path can therefore coincide.
      for (int i = 0; i < n; ++i)
        path.push_back({float(base) + any_value(in), float(base) + any_value(in)});
    }
    const std::uint64_t estimate = corvanthel_algo::render2::flame_prim_estimate(o, paths);
    // The estimate must come before the build, since the options alone could ask for a huge number
    // of flames. Above the limit the flame is skipped and the rest of the input is still used.
    if (estimate <= 50000) {
      const auto flames = corvanthel_algo::render2::flame(o, paths);
      check(flames.size() <= estimate);
      prims.insert(prims.end(), flames.begin(), flames.end());
    }
  }
  if (in.ConsumeBool()) {
    corvanthel_algo::render2::FrameOptions o;
    o.vine_color = any_colour(in);
    o.flower_color = any_colour(in);
    o.leaf_color = any_colour(in);
    o.frame = in.ConsumeIntegral<std::uint32_t>();
    o.margin = any_value(in);
    o.size = any_value(in);
    o.arrangement = any_value(in);
    o.lines = in.ConsumeIntegral<std::uint32_t>();
    o.thickness = any_value(in);
    o.fade = any_value(in);
    o.seed = in.ConsumeIntegral<std::uint32_t>();
    const Rect r = in.ConsumeBool() ? any_rect(in, base, 40)
                                    : Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    const std::uint64_t estimate = corvanthel_algo::render2::picture_frame_prim_estimate(o, r);
    // The gate matters most when r is the whole grid. A count equal to the estimate passes the
    // check.
    if (estimate <= 50000) {
      const auto frame = corvanthel_algo::render2::picture_frame(o, r);
      check(frame.size() <= estimate);
      prims.insert(prims.end(), frame.begin(), frame.end());
    }
  }
  // These primitives bypass the generators, so the compositor itself meets NaN, infinite and
  // negative geometry.
  const int extra = in.ConsumeIntegralInRange<int>(0, 12);
  for (int i = 0; i < extra; ++i) {
    Prim p;
    if (in.ConsumeBool())
      p.shape = corvanthel_algo::render2::Capsule{any_value(in), any_value(in), any_value(in),
                                                  any_value(in), any_value(in), any_value(in)};
    else
      p.shape = corvanthel_algo::render2::Ellipse{any_value(in), any_value(in), any_value(in),
                                                  any_value(in), any_value(in)};
    p.c0 = any_colour(in);
    // Copying gives the case of two equal colours, which independent draws would seldom hit.
    p.c1 = in.ConsumeBool() ? p.c0 : any_colour(in);
    p.soft = any_value(in);
    p.mode = corvanthel_algo::render2::PrimBlend(in.ConsumeIntegral<std::uint8_t>());
    prims.push_back(p);
  }
  // The index runs from 0 to 7, so the table must keep at least eight entries.
  const auto mode = corvanthel_color::kColorModes[in.ConsumeIntegralInRange<std::size_t>(0, 7)];
  const auto sample =
      in.ConsumeBool() ? corvanthel_color::SampleType::U8 : corvanthel_color::SampleType::F32;
  corvanthel_raster::Surface surface({mode, sample, in.ConsumeBool()});
  const Rect target = any_rect(in, base, 20);
  // Joins the target with the 4 × 4 block at its upper left corner, which adds a strip of 4 pixels
  // above and to the left. A target from (10, 10) to (20, 20) gives an area from (6, 6) to (20,
  // 20).
  const Rect area = target.union_(Rect{target.x0 - 4, target.y0 - 4, target.x0, target.y0});
  const std::vector<float> values(std::size_t(area.area()) * surface.format().samples_per_pixel(),
                                  0.25f);
  surface.write_region(area, values);
  corvanthel_raster::Surface mask(
      {corvanthel_color::ColorMode::Grayscale, corvanthel_color::SampleType::F32, false});
  const bool masked = in.ConsumeBool();
  // One value is drawn for the whole mask, and it may be NaN or infinite. The mask has one sample
  // per pixel, so the area of the target is the exact count.
  if (masked)
    mask.write_region(target, std::vector<float>(std::size_t(target.area()), any_value(in)));
  // The comparison starts from what the surface returns and not from the values written, because
  // U8 cannot hold 0.25 exactly (0.25 × 255 = 63.75).
  const std::vector<float> before = surface.read_region(area);
  const Rect touched =
      corvanthel_algo::render2::composite(surface, prims, target, masked ? &mask : nullptr);
  check(touched.is_empty() || target.contains(touched));
  // Outside the target nothing changes.
  const std::vector<float> after = surface.read_region(area);
  const std::size_t c = surface.format().samples_per_pixel();
  std::size_t at = 0;
  // The offset advances for every pixel, also for those inside the target that are not compared;
  // otherwise it would lose step with x and y. In the 14 × 14 example above, 196 - 100 = 96 pixels
  // are compared.
  for (std::int32_t y = area.y0; y < area.y1; ++y)
    for (std::int32_t x = area.x0; x < area.x1; ++x, at += c)
      if (!target.contains(x, y))
        for (std::size_t k = 0; k < c; ++k) check(after[at + k] == before[at + k]);
  return 0;
}
