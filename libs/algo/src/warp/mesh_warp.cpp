// Mesh warps: triangles rasterised into a map of source positions per 256-pixel output piece,
// then sampled from premultiplied windows of the source, strip by strip.
#include "corvanthel_algo/mesh_warp.hpp"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/global_control.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "kit/warp_rows.hpp"

namespace corvanthel_algo::warp {

namespace {

using corvanthel_color::PixelFormat;
using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

constexpr double kLimit = 1048576.0;  // 2^20: destination bounds are clamped to ±this
constexpr std::int32_t kTile = corvanthel_geom::kTileSize;

std::int32_t tile_of(std::int32_t v) { return v >> 8; }

// Catmull-Rom weights (a = -0.5) of the four taps around the fraction t.
void cubic(double t, double w[4]) {
  const double t2 = t * t, t3 = t2 * t;
  w[0] = -0.5 * t3 + t2 - 0.5 * t;
  w[1] = 1.5 * t3 - 2.5 * t2 + 1.0;
  w[2] = -1.5 * t3 + 2.0 * t2 + 0.5 * t;
  w[3] = 0.5 * t3 - 0.5 * t2;
}

// A coordinate a hair away from a whole number is that number, so that bicubic sampling at what
// is meant to be a pixel centre copies the pixel.
double snapped(double v) {
  const double r = std::round(v);
  return std::abs(v - r) < 1e-7 ? r : v;
}

// A mesh's triangles as a list.
struct ListedTriangles {
  std::span<const Triangle> list;
  [[nodiscard]] std::size_t size() const { return list.size(); }
  [[nodiscard]] Triangle operator[](std::size_t t) const { return list[t]; }
};

// The triangles of a grid of nx × ny cells over (nx + 1) × (ny + 1) vertices row by row, two a
// cell in row order: top left, top right, bottom right, then top left, bottom right, bottom left.
struct GridTriangles {
  std::size_t nx = 1, ny = 1;
  [[nodiscard]] std::size_t size() const { return 2 * nx * ny; }
  [[nodiscard]] Triangle operator[](std::size_t t) const {
    const std::size_t cell = t >> 1, i = cell / nx, j = cell - i * nx;
    const std::size_t tl = i * (nx + 1) + j, bl = tl + nx + 1;
    return t & 1 ? Triangle{tl, bl + 1, bl} : Triangle{tl, tl + 1, bl + 1};
  }
};

struct Piece {
  Rect rect;
  std::vector<std::size_t> triangles;
  // Before rendering, a fresh tile lent for the piece's pixels, of zero bytes when `zeroed` and of
  // unspecified content otherwise; after, the output's tile with the piece's pixels encoded, or
  // none when the piece yields no pixel.
  std::shared_ptr<corvanthel_raster::Tile> tile;
  bool zeroed = false;
};

// Pieces rendered together between two rounds of taking fresh tiles.
constexpr std::size_t kBatch = 256;

// One worker's buffers, kept from piece to piece: a band's map of source positions, which of them
// are set, the premultiplied source window and the band's resampled values, and the reach of each
// of the piece's triangles.
struct Scratch {
  std::vector<double> mu, mv;
  std::vector<char> set;
  std::vector<float> src, values;
  struct Reach {
    Triangle t;
    double d;
    std::int64_t x0, x1, y0, y1;
  };
  std::vector<Reach> reach;
};

// Rows of output a piece renders at a time, from its rows of positions to its encoded pixels:
// a band's positions, values and source windows stay in a core's cache from their making to their
// use, where a whole piece's outgrow it. With a source whose absent tiles read as anything but
// transparent, the piece goes as one band (its windows are all found before any is sampled).
constexpr std::size_t kStrip = 32;

// Rasterises the piece's triangles into a map of source positions, samples the source there and
// encodes the values into a tile of the output's format, a band of rows at a time.
template <class Triangles>
void render_piece(Piece& piece, Scratch& scratch, const Surface& source, const Rect& source_rect,
                  std::span<const MeshVertex> vertices, const Triangles& triangles,
                  std::uint32_t interpolation, bool blank_default) {
  const Rect r = piece.rect;
  std::shared_ptr<corvanthel_raster::Tile> lent = std::move(piece.tile);
  piece.tile.reset();
  const auto pw = static_cast<std::size_t>(r.width());
  const auto ph = static_cast<std::size_t>(r.height());
  std::vector<double>& mu = scratch.mu;
  std::vector<double>& mv = scratch.mv;
  std::vector<char>& set = scratch.set;
  const std::size_t band = blank_default ? kStrip : static_cast<std::size_t>(kTile);
  mu.resize(std::min(band, ph) * pw), mv.resize(std::min(band, ph) * pw);
  // The rows and columns of the piece each triangle's box reaches.
  std::vector<Scratch::Reach>& reaches = scratch.reach;
  reaches.clear();
  for (const std::size_t t : piece.triangles) {
    const Triangle tri = triangles[t];
    const MeshVertex& a = vertices[tri[0]];
    const MeshVertex& b = vertices[tri[1]];
    const MeshVertex& c = vertices[tri[2]];
    const double d = (b.dst_x - a.dst_x) * (c.dst_y - a.dst_y) -
                     (b.dst_y - a.dst_y) * (c.dst_x - a.dst_x);
    if (!(std::abs(d) >= 1e-12)) continue;
    const double min_x = std::min({a.dst_x, b.dst_x, c.dst_x});
    const double max_x = std::max({a.dst_x, b.dst_x, c.dst_x});
    const double min_y = std::min({a.dst_y, b.dst_y, c.dst_y});
    const double max_y = std::max({a.dst_y, b.dst_y, c.dst_y});
    const auto span_of = [](double lo, double hi, std::int32_t a, std::int32_t b) {
      return std::pair{static_cast<std::int64_t>(std::clamp(std::floor(lo - 0.5), double(a), double(b))),
                       static_cast<std::int64_t>(std::clamp(std::ceil(hi + 0.5), double(a), double(b)))};
    };
    const auto [y0, y1] = span_of(min_y, max_y, r.y0, r.y1);
    const auto [x0, x1] = span_of(min_x, max_x, r.x0, r.x1);
    if (y0 < y1 && x0 < x1) reaches.push_back({tri, d, x0, x1, y0, y1});
  }
  const bool avx2 = transform::detail::has_avx2();
  // The triangles' pixels in rows top to bottom − 1 into the band's buffers, which start at row
  // `top`: the later triangle's position where two overlap.
  const auto rasterise = [&](std::int64_t top, std::int64_t bottom) {
    for (const Scratch::Reach& e : reaches) {
      const std::int64_t y0 = std::max(e.y0, top), y1 = std::min(e.y1, bottom);
      if (y0 >= y1) continue;
      const std::int64_t x0 = e.x0, x1 = e.x1;
      const MeshVertex& a = vertices[e.t[0]];
      const MeshVertex& b = vertices[e.t[1]];
      const MeshVertex& c = vertices[e.t[2]];
      const double d = e.d;
      // A pixel whose β or γ numerator lies well beyond the −1e-9 edge (twice as far, so that no
      // rounding can bring it back) is outside without dividing.
      const double sd = d > 0.0 ? 1.0 : -1.0, far = -2e-9 * std::abs(d);
      if (avx2) {
        const transform::detail::MeshRaster t{a.dst_x, a.dst_y, b.dst_x, b.dst_y, c.dst_x,
                                              c.dst_y, a.src_x, a.src_y, b.src_x, b.src_y,
                                              c.src_x, c.src_y, d,       sd,      far};
        const std::size_t at =
            static_cast<std::size_t>(y0 - top) * pw + static_cast<std::size_t>(x0 - r.x0);
        transform::detail::mesh_raster_avx2(t, y0, y1, x0, x1, mu.data() + at, mv.data() + at,
                                            set.data() + at, pw);
        continue;
      }
      for (std::int64_t y = y0; y < y1; ++y) {
        const double py = static_cast<double>(y) + 0.5;
        for (std::int64_t x = x0; x < x1; ++x) {
          const double px = static_cast<double>(x) + 0.5;
          const double nb =
              (c.dst_y - a.dst_y) * (px - a.dst_x) - (c.dst_x - a.dst_x) * (py - a.dst_y);
          const double ng =
              (b.dst_x - a.dst_x) * (py - a.dst_y) - (b.dst_y - a.dst_y) * (px - a.dst_x);
          if (nb * sd < far || ng * sd < far) continue;
          const double beta = nb / d;
          const double gamma = ng / d;
          const double alpha = 1.0 - beta - gamma;
          if (alpha < -1e-9 || beta < -1e-9 || gamma < -1e-9) continue;
          const double u = alpha * a.src_x + beta * b.src_x + gamma * c.src_x;
          const double v = alpha * a.src_y + beta * b.src_y + gamma * c.src_y;
          const std::size_t i =
              static_cast<std::size_t>(y - top) * pw + static_cast<std::size_t>(x - r.x0);
          // A source position that is not finite samples nothing.
          set[i] = std::isfinite(u) && std::isfinite(v) ? 1 : 0;
          mu[i] = u;
          mv[i] = v;
        }
      }
    }
  };
  // The window of source pixels the positions of pixels first to last − 1 reach, three pixels
  // wide around them; none when none of them is set.
  const auto window_of = [&](std::size_t first, std::size_t last) -> std::optional<Rect> {
    double lo_u = std::numeric_limits<double>::infinity(), lo_v = lo_u, hi_u = -lo_u, hi_v = -lo_u;
    if (avx2 && last - first >= 4) {
      double reach[4];
      transform::detail::mesh_reach_avx2(mu.data() + first, mv.data() + first, set.data() + first,
                                         last - first, reach);
      lo_u = reach[0], lo_v = reach[1], hi_u = reach[2], hi_v = reach[3];
    } else {
      for (std::size_t i = first; i < last; ++i)
        if (set[i]) {
          lo_u = std::min(lo_u, mu[i]), hi_u = std::max(hi_u, mu[i]);
          lo_v = std::min(lo_v, mv[i]), hi_v = std::max(hi_v, mv[i]);
        }
    }
    if (!(lo_u <= hi_u)) return std::nullopt;
    const auto clamp32 = [](double v) {
      return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
    };
    return Rect{clamp32(std::floor(lo_u) - 3), clamp32(std::floor(lo_v) - 3),
                clamp32(std::ceil(hi_u) + 3), clamp32(std::ceil(hi_v) + 3)}
        .intersect(source_rect);
  };
  const std::size_t spp = source.format().samples_per_pixel();
  std::vector<float>& src = scratch.src;
  std::vector<float>& values = scratch.values;
  const bool rows = spp == 4 && interpolation == 2 && avx2;
  // Samples pixels first to last − 1 from `window`, which holds every tap of theirs that lies in
  // the source rectangle, and writes each of their values; true when one gets alpha above 1e-6.
  const auto sample = [&](const Rect& window, std::size_t first, std::size_t last) {
    bool any = false;
    source.read_region_into(window, src);
    if (spp == 4 && avx2) {
      transform::detail::premultiply_avx2(src.data(), src.size() / 4);
    } else {
      for (std::size_t p = 0; p < src.size(); p += spp)
        for (std::size_t c = 0; c + 1 < spp; ++c) src[p + c] *= src[p + spp - 1];
    }
    const auto ww = static_cast<std::int64_t>(window.width());
    const auto wh = static_cast<std::int64_t>(window.height());
    if (rows) {
      transform::detail::MeshCubic4 cubic4;
      cubic4.window = src.data();
      cubic4.wx0 = window.x0, cubic4.wy0 = window.y0, cubic4.ww = ww, cubic4.wh = wh;
      cubic4.mu = mu.data() + first, cubic4.mv = mv.data() + first;
      cubic4.set = set.data() + first;
      cubic4.count = last - first;
      cubic4.codes8 = source.format().sample == corvanthel_color::SampleType::U8;
      return transform::detail::mesh_cubic4_avx2(cubic4, values.data() + first * 4);
    }
    double sum[8];
    const auto add = [&](std::int64_t col, std::int64_t row, double weight) {
      col -= window.x0, row -= window.y0;
      if (weight == 0.0 || col < 0 || row < 0 || col >= ww || row >= wh) return;
      const float* s = src.data() + static_cast<std::size_t>(row * ww + col) * spp;
      for (std::size_t c = 0; c < spp; ++c) sum[c] += weight * s[c];
    };
    for (std::size_t i = first; i < last; ++i) {
      float* out = values.data() + i * spp;
      std::fill(out, out + spp, 0.0f);
      if (!set[i]) continue;
      double u = mu[i] - 0.5, v = mv[i] - 0.5;
      std::fill(sum, sum + spp, 0.0);
      if (interpolation == 0) {
        add(static_cast<std::int64_t>(std::floor(u + 0.5)),
            static_cast<std::int64_t>(std::floor(v + 0.5)), 1.0);
      } else if (interpolation == 1) {
        const double fu = std::floor(u), fv = std::floor(v);
        const double tx = u - fu, ty = v - fv;
        const auto cx = static_cast<std::int64_t>(fu), cy = static_cast<std::int64_t>(fv);
        add(cx, cy, (1 - tx) * (1 - ty));
        add(cx + 1, cy, tx * (1 - ty));
        add(cx, cy + 1, (1 - tx) * ty);
        add(cx + 1, cy + 1, tx * ty);
      } else {
        u = snapped(u), v = snapped(v);
        const double fu = std::floor(u), fv = std::floor(v);
        double wx[4], wy[4];
        cubic(u - fu, wx);
        cubic(v - fv, wy);
        const auto cx = static_cast<std::int64_t>(fu), cy = static_cast<std::int64_t>(fv);
        const std::int64_t col0 = cx - 1 - window.x0, row0 = cy - 1 - window.y0;
        if (spp == 4 && col0 >= 0 && row0 >= 0 && col0 + 4 <= ww && row0 + 4 <= wh) {
          // All sixteen taps inside the window: the same sums as `add` without its checks.
          for (int j = 0; j < 4; ++j) {
            const float* line = src.data() + static_cast<std::size_t>((row0 + j) * ww + col0) * 4;
            for (int k = 0; k < 4; ++k) {
              const double weight = wx[k] * wy[j];
              if (weight == 0.0) continue;
              const float* t = line + 4 * k;
              for (std::size_t c = 0; c < 4; ++c) sum[c] += weight * t[c];
            }
          }
        } else {
          for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) add(cx - 1 + k, cy - 1 + j, wx[k] * wy[j]);
        }
      }
      const double a = std::clamp(sum[spp - 1], 0.0, 1.0);
      if (a <= 1e-6) continue;
      for (std::size_t c = 0; c + 1 < spp; ++c)
        out[c] = static_cast<float>(std::clamp(sum[c] / a, 0.0, 1.0));
      out[spp - 1] = static_cast<float>(a);
      any = true;
    }
    return any;
  };
  // Positions this much farther apart than the pixels (a strong shrink) are sampled each from the
  // window of its own taps: a strip's window stays within 256 source pixels a pixel.
  constexpr double kSparse = 256.0;
  // The tile is cleared to a new surface's transparent bytes when the first band yields a pixel,
  // then written band by band as one would be; a band that yields none leaves its zero bytes.
  Surface tile(source.format());
  bool any = false;
  for (std::size_t top = 0; top < ph; top += band) {
    const std::size_t height = std::min(band, ph - top);
    const std::int64_t y0 = r.y0 + static_cast<std::int64_t>(top);
    set.assign(height * pw, 0);
    rasterise(y0, y0 + static_cast<std::int64_t>(height));
    // The strips' windows, and the box of those that are not empty: every tap the band reads lies
    // in it, so a band whose box holds no source tile yields nothing.
    std::optional<Rect> strip_windows[(kTile + kStrip - 1) / kStrip];
    std::optional<Rect> whole;
    for (std::size_t s0 = 0, s = 0; s0 < height; s0 += kStrip, ++s) {
      strip_windows[s] = window_of(s0 * pw, std::min(height, s0 + kStrip) * pw);
      if (strip_windows[s] && !strip_windows[s]->is_empty())
        whole = whole ? whole->union_(*strip_windows[s]) : *strip_windows[s];
    }
    if (!whole || !source.has_tiles_in(*whole)) continue;
    // Every strip writes each of its pixels' values, zero where nothing lands.
    values.resize(height * pw * spp);
    bool yields = false;
    // The band goes in strips of rows, each sampled from the window of its own positions: a
    // whole band's window of floats can outgrow a core's cache, a strip's stays cached from its
    // reading to its last tap. Every tap of a strip's pixels that lies in the source rectangle
    // lies in its window, and the others count as zero either way, so the sums are those of one
    // window.
    for (std::size_t s0 = 0; s0 < height; s0 += kStrip) {
      const std::size_t first = s0 * pw, last = std::min(height, s0 + kStrip) * pw;
      const auto& strip_window = strip_windows[s0 / kStrip];
      if (!strip_window || strip_window->is_empty()) {
        std::fill(values.begin() + static_cast<std::ptrdiff_t>(first * spp),
                  values.begin() + static_cast<std::ptrdiff_t>(last * spp), 0.0f);
        continue;
      }
      if (static_cast<double>(strip_window->width()) * strip_window->height() >
          kSparse * static_cast<double>(last - first)) {
        for (std::size_t i = first; i < last; ++i) {
          const auto own = set[i] ? window_of(i, i + 1) : std::nullopt;
          if (!own || own->is_empty()) {
            std::fill_n(values.begin() + static_cast<std::ptrdiff_t>(i * spp), spp, 0.0f);
            continue;
          }
          yields |= sample(*own, i, i + 1);
        }
        continue;
      }
      yields |= sample(*strip_window, first, last);
    }
    if (!yields) continue;
    if (!any) {
      if (!piece.zeroed) std::memset(lent->data.data(), 0, lent->data.size());
      tile.set_tile(corvanthel_geom::TileCoord::of_pixel(r.x0, r.y0), std::move(lent));
      any = true;
    }
    tile.write_region(Rect{r.x0, static_cast<std::int32_t>(y0), r.x1,
                           static_cast<std::int32_t>(y0 + static_cast<std::int64_t>(height))},
                      std::span<const float>(values.data(), height * pw * spp));
  }
  if (!any) return;
  piece.tile = tile.tiles().begin()->second;
}

// Calls `f(ty, tx0, tx1)` for each row ty of tiles within `bounds` in which the destination
// triangle abc can put a pixel, with the columns tx0 to tx1 it can reach there: in each band of a
// tile row, the triangle's x extent there (its corners inside the band and its edges' crossings of
// the band's top and bottom), two pixels wider on each side for the pixels its sampling rule takes
// along the edges. A sliver thrown far away visits the tiles along it, not the whole box around it.
template <typename F>
void each_reached_span(const MeshVertex& a, const MeshVertex& b, const MeshVertex& c,
                       const Rect& bounds, F&& f) {
  const std::pair<double, double> corners[] = {
      {a.dst_x, a.dst_y}, {b.dst_x, b.dst_y}, {c.dst_x, c.dst_y}};
  double lo_y = INFINITY, hi_y = -INFINITY;
  for (const auto& [x, y] : corners) lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
  const double top = std::max(std::floor(lo_y) - 2, double(bounds.y0));
  const double bottom = std::min(std::ceil(hi_y) + 2, double(bounds.y1));
  if (!(top < bottom)) return;
  for (std::int32_t ty = tile_of(static_cast<std::int32_t>(top));
       ty <= tile_of(static_cast<std::int32_t>(bottom) - 1); ++ty) {
    const double y0 = std::max(double(ty) * kTile, top) - 2;
    const double y1 = std::min(double(ty) * kTile + kTile, bottom) + 2;
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = 0; i < 3; ++i) {
      const auto [ax, ay] = corners[i];
      const auto [bx, by] = corners[(i + 1) % 3];
      if (ay >= y0 && ay <= y1) lo = std::min(lo, ax), hi = std::max(hi, ax);
      for (const double y : {y0, y1})
        if ((ay < y) != (by < y)) {
          const double x = ax + (y - ay) / (by - ay) * (bx - ax);
          lo = std::min(lo, x), hi = std::max(hi, x);
        }
    }
    lo = std::max(std::floor(lo) - 2, double(bounds.x0));
    hi = std::min(std::ceil(hi) + 2, double(bounds.x1 - 1));
    if (!(lo <= hi)) continue;
    f(ty, tile_of(static_cast<std::int32_t>(lo)), tile_of(static_cast<std::int32_t>(hi)));
  }
}

// The box of the destinations of vertices (first to last − 1 of the list, or the corners of the
// triangles first to last − 1), as least and greatest x and y.
struct Box {
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
  double max_x = -min_x, max_y = -min_x;
  void add(const MeshVertex& v) {
    min_x = std::min(min_x, v.dst_x), max_x = std::max(max_x, v.dst_x);
    min_y = std::min(min_y, v.dst_y), max_y = std::max(max_y, v.dst_y);
  }
};
Box corner_box(std::span<const MeshVertex> vertices, const ListedTriangles& triangles,
               std::size_t first, std::size_t last, Box b) {
  for (std::size_t t = first; t < last; ++t)
    for (const std::size_t k : triangles.list[t]) b.add(vertices[k]);
  return b;
}
// Every vertex of a grid is a corner of one of its triangles.
Box corner_box(std::span<const MeshVertex> vertices, const GridTriangles& triangles,
               std::size_t first, std::size_t last, Box b) {
  const std::size_t n = triangles.size();
  const std::size_t from = first * vertices.size() / n, to = last * vertices.size() / n;
  for (std::size_t k = from; k < to; ++k) b.add(vertices[k]);
  return b;
}

// The destination bounds of the mesh (the box of its triangles' corners within ±2^20, a pixel
// wider on every side, cut to `limit`); none when nothing can land.
template <class Triangles>
std::optional<Rect> mesh_bounds(std::span<const MeshVertex> vertices, const Triangles& triangles,
                                const std::optional<Rect>& limit) {
  if (triangles.size() == 0) return std::nullopt;
  // Both passes in parallel runs: with every coordinate finite, the least and greatest do not
  // depend on the order they are taken in (a zero's sign aside, which floor and ceil drop).
  constexpr std::size_t kRun = 16384;
  const bool finite = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, vertices.size(), kRun), true,
      [&](const tbb::blocked_range<std::size_t>& run, bool ok) {
        for (std::size_t i = run.begin(); ok && i < run.end(); ++i)
          ok = std::isfinite(vertices[i].dst_x) && std::isfinite(vertices[i].dst_y);
        return ok;
      },
      [](bool a, bool b) { return a && b; });
  if (!finite) return std::nullopt;
  const Box box = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, triangles.size(), kRun), Box{},
      [&](const tbb::blocked_range<std::size_t>& run, Box b) {
        return corner_box(vertices, triangles, run.begin(), run.end(), b);
      },
      [](const Box& a, const Box& b) {
        return Box{std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y),
                   std::max(a.max_x, b.max_x), std::max(a.max_y, b.max_y)};
      });
  const double min_x = box.min_x, min_y = box.min_y, max_x = box.max_x, max_y = box.max_y;
  if (std::floor(min_x) > kLimit || std::floor(min_y) > kLimit || std::ceil(max_x) < -kLimit ||
      std::ceil(max_y) < -kLimit)
    return std::nullopt;
  Rect bounds{static_cast<std::int32_t>(std::max(std::floor(min_x), -kLimit)) - 1,
              static_cast<std::int32_t>(std::max(std::floor(min_y), -kLimit)) - 1,
              static_cast<std::int32_t>(std::min(std::ceil(max_x), kLimit)) + 1,
              static_cast<std::int32_t>(std::min(std::ceil(max_y), kLimit)) + 1};
  if (limit) bounds = bounds.intersect(*limit);
  if (bounds.is_empty()) return std::nullopt;
  return bounds;
}

// The pieces the triangles reach, in order of tile row then column, each with the triangles that
// reach it in mesh order, held in `grid`, a grid of the bounds' tiles,
// when it is small, else in `sparse`, keyed by tile row and column.
template <class Triangles>
std::vector<Piece*> reached_pieces(std::span<const MeshVertex> vertices, const Triangles& triangles,
                                   const Rect& bounds, std::vector<Piece>& grid,
                                   std::map<std::pair<std::int32_t, std::int32_t>, Piece>& sparse) {
  const std::int32_t tx0 = tile_of(bounds.x0), ty0 = tile_of(bounds.y0);
  const auto columns = static_cast<std::int64_t>(tile_of(bounds.x1 - 1) - tx0 + 1);
  const auto rows = static_cast<std::int64_t>(tile_of(bounds.y1 - 1) - ty0 + 1);
  const bool dense = columns * rows <= (std::int64_t{1} << 16);
  const auto visit = [&](std::size_t t, const Rect& within) {
    const Triangle tri = triangles[t];
    each_reached_span(
        vertices[tri[0]], vertices[tri[1]], vertices[tri[2]], within,
        [&](std::int32_t ty, std::int32_t tx_first, std::int32_t tx_last) {
          for (std::int32_t tx = tx_first; tx <= tx_last; ++tx) {
            Piece& p = dense ? grid[static_cast<std::size_t>((ty - ty0) * columns + (tx - tx0))]
                             : sparse[{ty, tx}];
            if (p.triangles.empty())
              p.rect =
                  Rect{tx * kTile, ty * kTile, tx * kTile + kTile, ty * kTile + kTile}.intersect(
                      bounds);
            p.triangles.push_back(t);
          }
        });
  };
  if (dense) grid.resize(static_cast<std::size_t>(columns * rows));
  // On one thread the rows go in turn, without the lists.
  const bool side_by_side =
      tbb::this_task_arena::max_concurrency() > 1 &&
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism) > 1;
  if (dense && side_by_side) {
    // The rows of tiles side by side: each triangle listed, in mesh order, under each row its
    // box reaches, then each row's triangles visited within the row's band of the bounds, which
    // gives that row the spans the whole bounds give it.
    const auto n = triangles.size();
    const auto row_count = static_cast<std::size_t>(rows);
    // The triangles in runs, each run counted under the rows and then listed on its own: as many
    // runs as keep the pool busy, and few enough that their counts stay small beside the lists.
    const std::size_t runs = std::max<std::size_t>(
        1, std::min({n / 16384, std::size_t{64}, (std::size_t{1} << 18) / row_count}));
    const auto first = std::make_unique_for_overwrite<std::int32_t[]>(n);
    const auto last = std::make_unique_for_overwrite<std::int32_t[]>(n);
    // at[run · rows + r]: the run's count under row r, then where its first entry there goes.
    std::vector<std::size_t> at(runs * row_count, 0);
    corvanthel_base::pool_for(std::size_t{0}, runs, [&](std::size_t run) {
      std::size_t* count = at.data() + run * row_count;
      for (std::size_t t = run * n / runs, end = (run + 1) * n / runs; t < end; ++t) {
        double lo_y = INFINITY, hi_y = -INFINITY;
        for (const std::size_t k : triangles[t])
          lo_y = std::min(lo_y, vertices[k].dst_y), hi_y = std::max(hi_y, vertices[k].dst_y);
        const double top = std::max(std::floor(lo_y) - 2, double(bounds.y0));
        const double bottom = std::min(std::ceil(hi_y) + 2, double(bounds.y1));
        first[t] = 1, last[t] = 0;
        if (top < bottom)
          first[t] = tile_of(static_cast<std::int32_t>(top)) - ty0,
          last[t] = tile_of(static_cast<std::int32_t>(bottom) - 1) - ty0;
        for (std::int32_t r = first[t]; r <= last[t]; ++r) ++count[static_cast<std::size_t>(r)];
      }
    });
    std::vector<std::size_t> start(row_count + 1, 0);
    std::size_t listed_count = 0;
    for (std::size_t r = 0; r < row_count; ++r) {
      start[r] = listed_count;
      for (std::size_t run = 0; run < runs; ++run)
        listed_count += std::exchange(at[run * row_count + r], listed_count);
    }
    start[row_count] = listed_count;
    // Lists longer than this (triangles each over many rows) would add much to the pieces' own
    // memory: such meshes go in turn.
    constexpr std::size_t kMostListed = std::size_t{1} << 22;
    if (listed_count <= kMostListed && n <= std::numeric_limits<std::uint32_t>::max()) {
      const auto listed = std::make_unique_for_overwrite<std::uint32_t[]>(listed_count);
      corvanthel_base::pool_for(std::size_t{0}, runs, [&](std::size_t run) {
        std::size_t* fill = at.data() + run * row_count;
        for (std::size_t t = run * n / runs, end = (run + 1) * n / runs; t < end; ++t)
          for (std::int32_t r = first[t]; r <= last[t]; ++r)
            listed[fill[static_cast<std::size_t>(r)]++] = static_cast<std::uint32_t>(t);
      });
      corvanthel_base::pool_for(std::size_t{0}, static_cast<std::size_t>(rows), [&](std::size_t r) {
        const std::int32_t ty = ty0 + static_cast<std::int32_t>(r);
        const Rect band{bounds.x0, std::max(bounds.y0, ty * kTile), bounds.x1,
                        std::min(bounds.y1, ty * kTile + kTile)};
        for (std::size_t k = start[r]; k < start[r + 1]; ++k) visit(listed[k], band);
      });
    } else {
      for (std::size_t t = 0; t < n; ++t) visit(t, bounds);
    }
  } else {
    for (std::size_t t = 0; t < triangles.size(); ++t) visit(t, bounds);
  }
  std::vector<Piece*> pieces;
  if (dense) {
    for (Piece& p : grid)
      if (!p.triangles.empty()) pieces.push_back(&p);
  } else {
    pieces.reserve(sparse.size());
    for (auto& [key, piece] : sparse) pieces.push_back(&piece);
  }
  return pieces;
}

// How many pieces `reached_pieces` makes, counted without making them: per row of tiles, the
// union of the column spans the triangles reach.
template <class Triangles>
std::size_t reached_count(std::span<const MeshVertex> vertices, const Triangles& triangles,
                          const Rect& bounds) {
  std::map<std::int32_t, std::vector<std::pair<std::int32_t, std::int32_t>>> rows;
  for (std::size_t k = 0; k < triangles.size(); ++k) {
    const Triangle t = triangles[k];
    each_reached_span(vertices[t[0]], vertices[t[1]], vertices[t[2]], bounds,
                      [&](std::int32_t ty, std::int32_t tx0, std::int32_t tx1) {
                        rows[ty].push_back({tx0, tx1});
                      });
  }
  std::size_t n = 0;
  for (auto& [ty, spans] : rows) {
    std::sort(spans.begin(), spans.end());
    std::int32_t end = std::numeric_limits<std::int32_t>::min();
    for (const auto& [a, b] : spans) {
      const std::int32_t from =
          std::max(a, end == std::numeric_limits<std::int32_t>::min() ? a : end + 1);
      if (b >= from) n += static_cast<std::size_t>(b - from + 1);
      end = std::max(end, b);
    }
  }
  return n;
}

// The vertices and triangles of `warp_mesh_surface`: `map` sampled every 4 pixels of the
// rectangle (at most 512 cells a side), rows of vertices on the pool, two triangles a cell. The
// vertices are made in place by the workers that work them out, in storage never cleared (a
// photo's grid is megabytes that a clear would write on one thread), and the triangles are
// worked out from their indices.
struct SampledMesh {
  struct Release {
    void operator()(MeshVertex* p) const { ::operator delete(p); }
  };
  std::unique_ptr<MeshVertex, Release> storage;
  std::size_t count = 0;
  GridTriangles triangles;
  [[nodiscard]] std::span<const MeshVertex> vertices() const { return {storage.get(), count}; }
};
static_assert(std::is_trivially_destructible_v<MeshVertex>);

SampledMesh sampled_mesh(const Rect& source_rect, const PointMap& map) {
  const double x0 = source_rect.x0, y0 = source_rect.y0;
  const double w = static_cast<double>(source_rect.width());
  const double h = static_cast<double>(source_rect.height());
  const auto nx = static_cast<std::size_t>(std::clamp(std::ceil(w * 0.25), 1.0, 512.0));
  const auto ny = static_cast<std::size_t>(std::clamp(std::ceil(h * 0.25), 1.0, 512.0));
  SampledMesh mesh;
  mesh.count = (nx + 1) * (ny + 1);
  mesh.storage.reset(static_cast<MeshVertex*>(::operator new(mesh.count * sizeof(MeshVertex))));
  mesh.triangles = GridTriangles{nx, ny};
  MeshVertex* const vertices = mesh.storage.get();
  corvanthel_base::pool_for(std::size_t{0}, ny + 1, [&](std::size_t i) {
    for (std::size_t j = 0; j <= nx; ++j) {
      const Point s{x0 + w * static_cast<double>(j) / static_cast<double>(nx),
                    y0 + h * static_cast<double>(i) / static_cast<double>(ny)};
      const Point d = map(s);
      ::new (static_cast<void*>(vertices + i * (nx + 1) + j)) MeshVertex{d.x, d.y, s.x, s.y};
    }
  });
  return mesh;
}

template <class Triangles>
Surface warp_triangles_in(const Surface& source, const Rect& source_rect,
                          std::span<const MeshVertex> vertices, const Triangles& triangles,
                          std::uint32_t interpolation, const std::optional<Rect>& limit) {
  PixelFormat format = source.format();
  format.alpha = true;
  std::optional<Surface> converted;
  if (!source.format().alpha) converted = source.convert(format);
  const Surface& working = converted ? *converted : source;
  Surface out(format);
  if (source_rect.is_empty()) return out;
  const auto bounds = mesh_bounds(vertices, triangles, limit);
  if (!bounds) return out;
  // Only the pieces some triangle reaches, row by row.
  std::vector<Piece> grid;
  std::map<std::pair<std::int32_t, std::int32_t>, Piece> sparse;
  const std::vector<Piece*> pieces = reached_pieces(vertices, triangles, *bounds, grid, sparse);
  tbb::enumerable_thread_specific<Scratch> scratch;
  const std::span<const std::uint8_t> def = working.default_bytes();
  const bool blank_default =
      std::all_of(def.begin(), def.end(), [](std::uint8_t b) { return b == 0; });
  // In batches, each batch's tiles had at once: they take the memory of dead tiles first and
  // share one region for the rest, whose pages fault in far fewer and cheaper steps than those of
  // tiles allocated one by one on the workers. A piece that yields nothing gives its tile back.
  for (std::size_t b0 = 0; b0 < pieces.size(); b0 += kBatch) {
    const std::size_t b1 = std::min(pieces.size(), b0 + kBatch);
    std::vector<bool> zeroed;
    std::vector<std::shared_ptr<corvanthel_raster::Tile>> fresh = corvanthel_raster::fresh_tiles(
        b1 - b0, corvanthel_raster::kTilePixels * format.bytes_per_pixel(), zeroed);
    for (std::size_t k = b0; k < b1; ++k)
      pieces[k]->tile = std::move(fresh[k - b0]), pieces[k]->zeroed = zeroed[k - b0];
    corvanthel_base::pool_for(b0, b1, [&](std::size_t k) {
      render_piece(*pieces[k], scratch.local(), working, source_rect, vertices, triangles,
                   interpolation, blank_default);
    });
    for (std::size_t k = b0; k < b1; ++k)
      if (pieces[k]->tile)
        out.set_tile(corvanthel_geom::TileCoord::of_pixel(pieces[k]->rect.x0, pieces[k]->rect.y0),
                     std::move(pieces[k]->tile));
  }
  out.prune();
  return out;
}

}  // namespace

Surface warp_triangles(const Surface& source, const Rect& source_rect,
                       const std::vector<MeshVertex>& vertices,
                       const std::vector<Triangle>& triangles, std::uint32_t interpolation,
                       const std::optional<Rect>& limit) {
  return warp_triangles_in(source, source_rect, vertices, ListedTriangles{triangles}, interpolation,
                           limit);
}

std::size_t mesh_piece_count(const Rect& source_rect, const PointMap& map,
                             const std::optional<Rect>& limit) {
  if (source_rect.is_empty()) return 0;
  const SampledMesh mesh = sampled_mesh(source_rect, map);
  const auto bounds = mesh_bounds(mesh.vertices(), mesh.triangles, limit);
  return bounds ? reached_count(mesh.vertices(), mesh.triangles, *bounds) : 0;
}

std::optional<Rect> mesh_reach(const Rect& source_rect, const PointMap& map,
                               const corvanthel_geom::warp::Bounds& within) {
  if (source_rect.is_empty()) return std::nullopt;
  const SampledMesh mesh = sampled_mesh(source_rect, map);
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (const MeshVertex& v : mesh.vertices()) {
    if (!(v.src_x >= within.x0 && v.src_x <= within.x1 && v.src_y >= within.y0 &&
          v.src_y <= within.y1))
      continue;
    if (!std::isfinite(v.dst_x) || !std::isfinite(v.dst_y)) return std::nullopt;
    min_x = std::min(min_x, v.dst_x), max_x = std::max(max_x, v.dst_x);
    min_y = std::min(min_y, v.dst_y), max_y = std::max(max_y, v.dst_y);
  }
  if (!(min_x <= max_x)) return std::nullopt;
  const auto edge = [](double v) {
    return static_cast<std::int32_t>(std::clamp(v, -kLimit, kLimit));
  };
  return Rect{edge(std::floor(min_x)) - 1, edge(std::floor(min_y)) - 1, edge(std::ceil(max_x)) + 1,
              edge(std::ceil(max_y)) + 1};
}

Surface warp_mesh_surface(const Surface& source, const Rect& source_rect, const PointMap& map,
                          std::uint32_t interpolation, const std::optional<Rect>& limit) {
  if (source_rect.is_empty())
    return Surface(PixelFormat{source.format().mode, source.format().sample, true});
  const SampledMesh mesh = sampled_mesh(source_rect, map);
  return warp_triangles_in(source, source_rect, mesh.vertices(), mesh.triangles, interpolation,
                           limit);
}

Surface warp_mesh_gray(const Surface& source, const PointMap& map, std::uint32_t interpolation,
                       const std::optional<Rect>& limit) {
  const std::vector<float> def = source.default_pixel();
  const float bg = def.empty() ? 0.0f : def[0];
  Surface out = Surface::with_default(source.format(), def);
  const Rect b = source.content_bounds();
  if (b.is_empty()) return out;
  const PixelFormat with_alpha{source.format().mode, source.format().sample, true};
  const std::size_t spp = source.format().samples_per_pixel();
  const std::size_t out_spp = with_alpha.samples_per_pixel();
  // The content as opaque values, a row at a time.
  Surface content(with_alpha);
  {
    const auto w = static_cast<std::size_t>(b.width());
    std::vector<float> row, opaque(w * out_spp, 1.0f);
    for (std::int32_t y = b.y0; y < b.y1; ++y) {
      const Rect line{b.x0, y, b.x1, y + 1};
      source.read_region_into(line, row);
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t c = 0; c + 1 < out_spp; ++c) opaque[x * out_spp + c] = row[x * spp + c];
      content.write_region(line, opaque);
    }
  }
  const Surface warped = warp_mesh_surface(content, b, map, interpolation, limit);
  const Rect moved = warped.content_bounds();
  if (!moved.is_empty()) {
    const auto w = static_cast<std::size_t>(moved.width());
    std::vector<float> row, mixed(w * spp);
    for (std::int32_t y = moved.y0; y < moved.y1; ++y) {
      const Rect line{moved.x0, y, moved.x1, y + 1};
      warped.read_region_into(line, row);
      for (std::size_t x = 0; x < w; ++x) {
        const float a = row[x * out_spp + out_spp - 1];
        for (std::size_t c = 0; c < spp; ++c)
          mixed[x * spp + c] = c + 1 < out_spp ? row[x * out_spp + c] * a + bg * (1.0f - a) : bg;
      }
      out.write_region(line, mixed);
    }
  }
  out.prune();
  return out;
}

}  // namespace corvanthel_algo::warp
