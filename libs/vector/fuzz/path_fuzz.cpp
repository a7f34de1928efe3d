// Feeds arbitrary paths (any doubles, NaN, infinities and huge values included) through filling,
// stroking with dashes, rendering, tracing and anchor edits. Every result must stay defined:
// coverage in 0..1, no crash, no runaway allocation.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "corvanthel_vector/edit.hpp"
#include "corvanthel_vector/trace.hpp"
#include "corvanthel_vector/vector.hpp"

namespace {

using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_vector::FillRule;
using corvanthel_vector::Knot;
using corvanthel_vector::LineCap;
using corvanthel_vector::LineJoin;
using corvanthel_vector::Path;
using corvanthel_vector::PathOp;
using corvanthel_vector::Subpath;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  // Mostly small coordinates near the render window; sometimes raw bit patterns.
  double coord() {
    const std::uint8_t tag = byte();
    if (tag < 0xF0) return (static_cast<int>(tag) - 40) * 0.75 + byte() / 256.0;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
};

void check(const std::vector<float>& values) {
  for (float v : values)
    if (!(v >= 0.0f && v <= 1.0f)) std::abort();
}

// Renders as the program draws shapes, within its work limit: past it the render is refused as
// a whole (std::length_error), which bounds the time of any one input.
void check_render(corvanthel_vector::raster::Rasterizer raster, const Rect& rect) {
  raster.limit_work(corvanthel_vector::raster::kShapeWorkFloor, corvanthel_vector::raster::kShapeWorkPerPixel);
  try {
    check(raster.render(rect));
  } catch (const std::length_error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  Path path;
  path.fill_rule = in.byte() & 1 ? FillRule::EvenOdd : FillRule::NonZero;
  path.inverted = in.byte() & 1;
  const int subpaths = in.byte() % 6;
  for (int s = 0; s < subpaths; ++s) {
    Subpath sub;
    sub.closed = in.byte() & 1;
    sub.op = static_cast<PathOp>(in.byte() % 5);
    const int knots = in.byte() % 12;
    for (int k = 0; k < knots; ++k) {
      Knot kn;
      kn.anchor = {in.coord(), in.coord()};
      const std::uint8_t handles = in.byte();
      kn.in_ctrl = handles & 1 ? Point{in.coord(), in.coord()} : kn.anchor;
      kn.out_ctrl = handles & 2 ? Point{in.coord(), in.coord()} : kn.anchor;
      kn.smooth = handles & 4;
      sub.knots.push_back(kn);
    }
    path.subpaths.push_back(sub);
  }
  const Rect window{-8, -8, 40, 40};
  check_render(corvanthel_vector::fill_rasterizer(path, 0.05 + in.byte() / 64.0, window), window);

  corvanthel_vector::stroke::StrokeParams params;
  params.width = in.coord();
  params.miter_limit = in.coord();
  params.cap = static_cast<LineCap>(in.byte() % 3);
  params.join = static_cast<LineJoin>(in.byte() % 3);
  const int dashes = in.byte() % 5;
  for (int i = 0; i < dashes; ++i) params.dashes.push_back(in.coord());
  params.dash_offset = in.coord();
  try {
    check_render(corvanthel_vector::stroke_rasterizer(path, params, 0.1, window), window);
  } catch (const std::length_error&) {
    // An outline too large to hold is refused as a whole.
  }

  // Edits on copies: each succeeds or leaves the path unchanged.
  Path edited = path;
  const corvanthel_vector::edit::AnchorRef ref{in.byte() % 8u, in.byte() % 16u};
  const Path before = edited;
  if (!corvanthel_vector::edit::bend_segment(edited, ref, in.coord(), in.coord(), in.coord()) &&
      !(edited.subpaths.size() == before.subpaths.size()))
    std::abort();
  (void)corvanthel_vector::edit::insert_anchor(edited, ref, in.coord());
  (void)corvanthel_vector::edit::delete_anchor(edited, ref);
  (void)corvanthel_vector::edit::hit(edited, {}, in.coord(), in.coord(), std::abs(in.coord()));

  // Trace the rendered coverage of a small window back into a path and render that.
  const Rect small{0, 0, 12, 12};
  auto fill = corvanthel_vector::fill_rasterizer(path, 0.1, small);
  fill.limit_work(corvanthel_vector::raster::kShapeWorkFloor, corvanthel_vector::raster::kShapeWorkPerPixel);
  std::vector<float> mask;
  try {
    mask = fill.render(small);
  } catch (const std::length_error&) {
    return 0;
  }
  const Path traced = corvanthel_vector::trace::trace_mask(mask, small, 0.0f, in.byte() / 16.0);
  check_render(corvanthel_vector::fill_rasterizer(traced, 0.1, small), small);
  return 0;
}
