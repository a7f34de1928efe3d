// Extrude: blocks as perspective prisms or pyramids, from their mean colours and levels.
#include <algorithm>
#include <cmath>

#include "corvanthel_algo/stylize2.hpp"
#include "corvanthel_base/panic.hpp"

namespace corvanthel_algo::stylize2 {

namespace {

// The parameter interval [lo, hi] of heights at which a prism displaced by `o` per unit of
// height covers an offset `d` from its base centre along one axis, within half a side `half`.
struct Span1 {
  // Touching ends count as covered, so an interval with lo equal to hi is not empty.
  float lo = 0.0f, hi = 1.0f;
  [[nodiscard]] bool empty() const { return hi < lo; }
};
// Solves |d − o × t| ≤ half for t and cuts the result to 0..1. With o = 2, d = 6 and half = 5 the
// ends are 0.5 and 5.5, giving [0.5, 1]. A negative o swaps the ends, hence the min and max.
Span1 cover_span(float o, float d, float half) {
  // A prism that hardly moves along this axis covers the offset at every height or at none, and
  // the division is avoided. {1, 0} is the empty interval.
  if (std::abs(o) < 1e-6f) return std::abs(d) <= half ? Span1{0.0f, 1.0f} : Span1{1.0f, 0.0f};
  const float t1 = (d - half) / o, t2 = (d + half) / o;
  return {std::max(std::min(t1, t2), 0.0f), std::min(std::max(t1, t2), 1.0f)};
}

float sign_of(float v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; }

}  // namespace

// Pyramids are shaded within their own block. Prisms lean away from the centre of the bounds, so
// each pixel searches the blocks around it for the deepest one covering it. Pixels that no block
// takes keep the crop's value.
std::vector<float> extrude(const Image& image, const corvanthel_geom::Rect& tile,
                           const TileContext& ctx, const FilterParams::Extrude& params,
                           const TileStop& stop) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  const corvanthel_geom::Rect& b = ctx.bounds;
  if (c == 0 || tile.is_empty() || b.is_empty()) return out;
  if (c > 8) corvanthel_base::panic("Extrude takes at most 8 channels");
  const auto clamped = [](float v, float lo, float hi) {
    return std::isnan(v) ? lo : std::clamp(v, lo, hi);
  };
  // NaN falls to the lower limit, so s is from 2 to 255 and can be divided by.
  const auto s = std::int64_t(std::round(clamped(params.size, 2.0f, 255.0f)));
  const float sf = float(s), half = sf / 2.0f;
  const float depth = clamped(params.depth, 0.0f, 255.0f) * 0.25f;
  const float dp = clamped(params.depth, 1.0f, 255.0f);
  const float bw = float(std::int64_t(b.x1) - b.x0), bh = float(std::int64_t(b.y1) - b.y0);
  const float cx = (float(b.x0) + float(b.x1)) / 2.0f, cy = (float(b.y0) + float(b.y1)) / 2.0f;
  const float radius = std::max(std::sqrt(bw * bw + bh * bh) / 2.0f, 1.0f);
  const auto floor_div = [](std::int64_t a, std::int64_t d) {
    return a >= 0 ? a / d : -((-a + d - 1) / d);
  };
  const auto complete = [&](std::int64_t col, std::int64_t row) {
    return col >= 0 && row >= 0 && b.x0 + (col + 1) * s <= b.x1 && b.y0 + (row + 1) * s <= b.y1;
  };
  // The cache of this call's blocks: never shared, so tiles run independently.
  BlockCache cache;
  const auto info = [&](std::int64_t col, std::int64_t row) {
    return block_info(cache, col, row, b.x0, b.y0, s, b, image, ctx.mode, ctx.alpha, params.seed,
                      params.level_based);
  };
  // A front moves by at most about depth pixels, so this many blocks, and one more, are searched
  // each way. Depth 100 gives 25 pixels; with size 30, n is 1 and the search covers 5 × 5 blocks.
  const std::int64_t n = std::int64_t(std::ceil(depth / sf));
  float* o = out.data();
  for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
    // Asked once a row; on a stop the remaining rows still hold source pixels.
    if (stop()) return out;
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, o += c) {
      if (!b.contains(std::int32_t(x), std::int32_t(y))) continue;
      const std::int64_t col = floor_div(x - b.x0, s), row = floor_div(y - b.y0, s);
      const float px = float(x) + 0.5f, py = float(y) + 0.5f;
      const std::span<float> pixel(o, c);
      if (params.kind == ExtrudeType::Pyramids) {
        if (params.mask_incomplete && !complete(col, row)) continue;
        const BlockInfo bi = info(col, row);
        const float dx = px - (float(b.x0 + col * s) + half);
        const float dy = py - (float(b.y0 + row * s) + half);
        const float height = dp * bi.depth / 255.0f * sf;
        // The larger offset from the centre picks the facet, and only that axis keeps its slope.
        // Equal offsets go to the x facet.
        float nx = height * sign_of(dx), ny = height * sign_of(dy);
        if (std::abs(dx) < std::abs(dy))
          nx = 0.0f;
        else
          ny = 0.0f;
        // Light from the upper left on the facet's normal (nx, ny, half). With half = 10 and
        // height = 10 the left facet gets about 1.12 and the right one about 0.48; shade_block
        // clamps the products.
        const float k = std::max((0.70710677f * half - 0.5f * nx - 0.5f * ny) /
                                     std::sqrt(half * half + nx * nx + ny * ny),
                                 0.0f) *
                            0.9f +
                        0.35f;
        shade_block(ctx.mode, ctx.alpha, c, bi.colour, k, pixel);
        continue;
      }
      bool found = false;
      BlockInfo best{};
      int face = 0;
      float best_f = 0.0f;
      std::int64_t best_col = 0, best_row = 0;
      for (std::int64_t ro = -(n + 1); ro <= n + 1; ++ro)
        for (std::int64_t co = -(n + 1); co <= n + 1; ++co) {
          const std::int64_t bc = col + co, br = row + ro;
          if (bc < 0 || br < 0 || b.x0 + bc * s >= b.x1 || b.y0 + br * s >= b.y1) continue;
          if (params.mask_incomplete && !complete(bc, br)) continue;
          const BlockInfo bi = info(bc, br);
          // On equal depth the block found first, by rows and then columns, stays in front.
          if (found && !(bi.depth > best.depth)) continue;
          // The shift grows with distance from the centre, which makes the perspective: a block at
          // the centre stays put, and one at radius with level 1 moves by depth.
          const float f = depth * bi.depth / radius;
          const float bcx = float(b.x0 + bc * s) + half, bcy = float(b.y0 + br * s) + half;
          const float ox = f * (bcx - cx), oy = f * (bcy - cy);
          const Span1 sx = cover_span(ox, px - bcx, half), sy = cover_span(oy, py - bcy, half);
          // Both axes must cover the pixel at the same height; overlapping on each axis at
          // different heights is a miss.
          if (sx.empty() || sy.empty() || std::max(sx.lo, sy.lo) > std::min(sx.hi, sy.hi)) continue;
          found = true;
          best = bi;
          best_f = f;
          best_col = bc;
          best_row = br;
          // Reaching height 1 means the pixel lies on the front. Otherwise the axis whose interval
          // ends first names the side: 1 left, 2 right, 3 upper, 4 lower.
          if (std::min(sx.hi, sy.hi) >= 1.0f)
            face = 0;
          else if (sy.hi <= sx.hi)
            face = oy > 0.0f ? 3 : 4;
          else
            face = ox > 0.0f ? 1 : 2;
        }
      if (!found) continue;
      constexpr float kSides[] = {1.0f, 0.85f, 0.55f, 0.95f, 0.45f};
      if (face != 0 || params.solid_front) {
        shade_block(ctx.mode, ctx.alpha, c, best.colour, kSides[face], pixel);
        continue;
      }
      const float xb = float(b.x0 + best_col * s), yb = float(b.y0 + best_row * s);
      // Takes the front's shift back off to find the source pixel, then clamps it to the block so
      // that rounding cannot pick a neighbour's pixel.
      const auto sx =
          std::clamp<std::int64_t>(std::int64_t(std::floor(px - best_f * (half + xb - cx))),
                                   b.x0 + best_col * s, b.x0 + best_col * s + s - 1);
      const auto sy =
          std::clamp<std::int64_t>(std::int64_t(std::floor(py - best_f * (half + yb - cy))),
                                   b.y0 + best_row * s, b.y0 + best_row * s + s - 1);
      for (std::size_t j = 0; j < c; ++j) o[j] = image.at(sx, sy, j);
    }
  }
  return out;
}

}  // namespace corvanthel_algo::stylize2
