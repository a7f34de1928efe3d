#include "corvanthel_algo/transform.hpp"

#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "corvanthel_algo/resample.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "kit/warp_rows.hpp"

namespace corvanthel_algo::transform {

namespace {

using corvanthel_geom::Rect;
using corvanthel_geom::TileCoord;
using corvanthel_raster::Surface;

constexpr double kReach = 1048576.0;  // 2^20: the farthest a destination bound may lie
// A clip that holds every destination bound.
constexpr Rect kAll{-(1 << 21), -(1 << 21), 1 << 21, 1 << 21};

// Catmull-Rom weights of the four taps around the fraction t.
std::array<double, 4> cubic(double t) {
  const double t2 = t * t, t3 = t2 * t;
  return {-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0, -1.5 * t3 + 2.0 * t2 + 0.5 * t,
          0.5 * t3 - 0.5 * t2};
}

// A destination piece, inside one tile. Before resampling, `tile` is the fresh tile lent for its
// pixels, of zero bytes when `zeroed` and of unspecified content otherwise; after, the tile its
// pixels were written into, or none when no pixel received a positive alpha.
struct Piece {
  Rect rect;
  std::shared_ptr<corvanthel_raster::Tile> tile;
  bool zeroed = false;
};

// Pieces resampled together between two rounds of storing tiles: whole rows of tiles, at least
// this many pieces.
constexpr std::size_t kBatch = 256;

// One worker's reusable buffers: the source window (premultiplied but for float samples), the
// column terms of an affine inverse and the piece's resampled values.
struct Scratch {
  std::vector<float> window;
  std::vector<double> columns;
  std::vector<float> values;
  std::vector<std::uint32_t> bytes;
  // The stored row segments of the next strip's window, first byte and length, and how many of
  // them were asked for.
  std::vector<std::pair<const std::uint8_t*, std::size_t>> ahead;
  std::size_t asked = 0;
};

// Per-channel sums of weighted premultiplied samples; `kN` channels, or up to eight given at run
// time when it is 0.
template <std::size_t kN>
struct Sums {
  std::array<double, kN ? kN : 8> s{};
  void add(const float* px, double weight, std::size_t n) {
    for (std::size_t c = 0; c < (kN ? kN : n); ++c) s[c] += weight * px[c];
  }
  // The same for a straight sample, premultiplied here: a float colour times a float alpha is
  // exact in a double, so a sample taken whole divides back to its very colour.
  void add_straight(const float* px, double weight, std::size_t n) {
    const std::size_t colors = (kN ? kN : n) - 1;
    const double alpha = px[colors];
    for (std::size_t c = 0; c < colors; ++c) s[c] += weight * (px[c] * alpha);
    s[colors] += weight * alpha;
  }
};

// The resampling of one destination piece (the per-piece steps of `warp_surface`): the source
// window around the piece's footprint, read only once some pixel of the piece falls on the
// source rectangle, and every pixel sampled through the inverse map. An affine inverse is
// evaluated from per-column and per-row products summed in the order of `Homography::map`, so
// each position is bit for bit the one the map gives.
class Warp {
 public:
  Warp(const Surface& work, const Rect& rect, const Homography& inverse, Interp interp)
      : work_(work),
        rect_(rect),
        inverse_(inverse),
        interp_(interp),
        spp_(work.format().samples_per_pixel()),
        rows_(spp_ == 4 && work.format().sample != corvanthel_color::SampleType::F32 &&
              interp != Interp::Nearest && detail::has_avx2()),
        straight_(work.format().sample == corvanthel_color::SampleType::F32) {
    bytes_ = rows_ && interp == Interp::Bilinear &&
             work.format().sample == corvanthel_color::SampleType::U8;
    codes_ = rows_ && interp == Interp::Bicubic &&
             work.format().sample == corvanthel_color::SampleType::U8;
    if (bytes_) {
      std::vector<std::uint8_t> px(4);
      corvanthel_raster::encode_pixel(work.format(), work.default_pixel(), px);
      std::memcpy(&default_bytes_, px.data(), 4);
    }
  }

  template <std::size_t kN>
  void piece(Piece& piece) {
    const Rect& r = piece.rect;
    const auto& m = inverse_.h;
    if constexpr (kN == 4) {
      if (rows_ && bytes_ && rows8(piece, m[6] == 0.0 && m[7] == 0.0 && m[8] == 1.0)) return;
      if (rows_) {
        rows(piece, m[6] == 0.0 && m[7] == 0.0 && m[8] == 1.0);
        return;
      }
    }
    const Rect window = window_of(r);
    if (window.is_empty() || !work_.has_tiles_in(window)) {
      piece.tile.reset();
      return;
    }
    constexpr bool kFixed = kN != 0;
    const std::size_t spp = kFixed ? kN : spp_;
    const std::size_t colors = spp - 1;
    Scratch& scratch = scratch_.local();
    std::vector<float>& src = scratch.window;
    bool read = false;
    const auto ww = static_cast<std::int64_t>(window.width()),
               wh = static_cast<std::int64_t>(window.height());
    const auto pw = static_cast<std::size_t>(r.width());
    const bool affine = m[6] == 0.0 && m[7] == 0.0 && m[8] == 1.0;
    if (affine) {
      scratch.columns.resize(2 * pw);
      for (std::size_t k = 0; k < pw; ++k) {
        const double px = static_cast<double>(r.x0 + static_cast<std::int32_t>(k)) + 0.5;
        scratch.columns[2 * k] = m[0] * px;
        scratch.columns[2 * k + 1] = m[3] * px;
      }
    }
    std::vector<float>& values = scratch.values;
    bool written = false;
    const bool straight = straight_;
    const auto add = [&](Sums<kN>& sum, const float* px, double weight) {
      if (straight) {
        sum.add_straight(px, weight, spp);
      } else {
        sum.add(px, weight, spp);
      }
    };
    // Adds `weight` times the sample at source column i, row j (zero outside the window).
    const auto tap = [&](Sums<kN>& sum, std::int64_t i, std::int64_t j, double weight) {
      const std::int64_t cx = i - window.x0, cy = j - window.y0;
      if (cx < 0 || cy < 0 || cx >= ww || cy >= wh || weight == 0.0) return;
      add(sum, src.data() + static_cast<std::size_t>(cy * ww + cx) * spp, weight);
    };
    const double lo_u = rect_.x0 - 1.0, lo_v = rect_.y0 - 1.0, hi_u = rect_.x1, hi_v = rect_.y1;
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
      const double py = y + 0.5;
      const double row_u = m[1] * py, row_v = m[4] * py;
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        const auto k = static_cast<std::size_t>(x - r.x0);
        double u = 0, v = 0;
        if (affine) {
          // The map's w is exactly 1 here, and its division leaves the sums unchanged.
          u = ((scratch.columns[2 * k] + row_u) + m[2]) - 0.5;
          v = ((scratch.columns[2 * k + 1] + row_v) + m[5]) - 0.5;
        } else {
          const auto q = inverse_.map({x + 0.5, py});
          u = q.x - 0.5, v = q.y - 0.5;
        }
        if (!(u >= lo_u) || !(v >= lo_v) || !(u <= hi_u) || !(v <= hi_v)) continue;
        if (!read) {
          work_.read_region_into(window, src);
          if (!straight)
            for (std::size_t i = 0; i + spp <= src.size(); i += spp)
              for (std::size_t c = 0; c < colors; ++c) src[i + c] *= src[i + colors];
          read = true;
        }
        Sums<kN> sum;
        if (interp_ == Interp::Nearest) {
          tap(sum, static_cast<std::int64_t>(std::floor(u + 0.5)),
              static_cast<std::int64_t>(std::floor(v + 0.5)), 1.0);
        } else if (interp_ == Interp::Bilinear) {
          const double fi = std::floor(u), fj = std::floor(v);
          const double fx = u - fi, fy = v - fj;
          const auto i = static_cast<std::int64_t>(fi), j = static_cast<std::int64_t>(fj);
          tap(sum, i, j, (1 - fx) * (1 - fy));
          tap(sum, i + 1, j, fx * (1 - fy));
          tap(sum, i, j + 1, (1 - fx) * fy);
          tap(sum, i + 1, j + 1, fx * fy);
        } else {
          const double fi = std::floor(u), fj = std::floor(v);
          const auto wxs = cubic(u - fi), wys = cubic(v - fj);
          const auto i = static_cast<std::int64_t>(fi), j = static_cast<std::int64_t>(fj);
          if (i - 1 >= window.x0 && i + 2 < window.x1 && j - 1 >= window.y0 && j + 2 < window.y1) {
            // Every tap inside the window: the same sums without the per-tap bounds checks.
            const float* base =
                src.data() +
                static_cast<std::size_t>((j - 1 - window.y0) * ww + (i - 1 - window.x0)) * spp;
            for (std::size_t b = 0; b < 4; ++b) {
              const float* row = base + b * static_cast<std::size_t>(ww) * spp;
              for (std::size_t a = 0; a < 4; ++a) {
                const double weight = wxs[a] * wys[b];
                if (weight != 0.0) add(sum, row + a * spp, weight);
              }
            }
          } else {
            for (std::int64_t b = 0; b < 4; ++b)
              for (std::int64_t a = 0; a < 4; ++a)
                tap(sum, i - 1 + a, j - 1 + b,
                    wxs[static_cast<std::size_t>(a)] * wys[static_cast<std::size_t>(b)]);
          }
        }
        const double alpha = std::clamp(sum.s[colors], 0.0, 1.0);
        if (!(alpha > 0.0)) continue;
        if (!written) values.assign(pw * static_cast<std::size_t>(r.height()) * spp, 0.0f);
        written = true;
        float* o = values.data() + (static_cast<std::size_t>(y - r.y0) * pw + k) * spp;
        for (std::size_t c = 0; c < colors; ++c)
          o[c] = static_cast<float>(std::clamp(sum.s[c] / alpha, 0.0, 1.0));
        o[colors] = static_cast<float>(alpha);
      }
    }
    if (!written) {
      piece.tile.reset();
      return;
    }
    Surface tile = target(piece);
    tile.write_region(r, values);
    piece.tile = tile.tiles().begin()->second;
  }

 private:
  // The source window around the footprint of destination rectangle `r`: the box of its mapped
  // corners, three pixels wider for the kernels' reach, cut to the source rectangle (the whole
  // rectangle when a corner maps to no finite point).
  Rect window_of(const Rect& r) const {
    double wx0 = INFINITY, wy0 = INFINITY, wx1 = -INFINITY, wy1 = -INFINITY;
    for (const auto& [px, py] :
         {std::pair<double, double>{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}}) {
      const auto q = inverse_.map({px, py});
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) return rect_;
      wx0 = std::min(wx0, q.x), wy0 = std::min(wy0, q.y), wx1 = std::max(wx1, q.x),
      wy1 = std::max(wy1, q.y);
    }
    const auto edge = [](double v) {
      return static_cast<std::int32_t>(std::clamp(v, -2147483000.0, 2147483000.0));
    };
    return Rect{std::max(rect_.x0, edge(std::floor(wx0) - 3)),
                std::max(rect_.y0, edge(std::floor(wy0) - 3)),
                std::min(rect_.x1, edge(std::ceil(wx1) + 3)),
                std::min(rect_.y1, edge(std::ceil(wy1) + 3))};
  }

  // The piece's lent tile, cleared to the zero bytes of a new surface's default pixel unless it
  // holds them already (then its pages that no write reaches are never faulted in).
  static std::uint8_t* clear(Piece& piece) {
    if (!piece.zeroed) std::memset(piece.tile->data.data(), 0, piece.tile->data.size());
    piece.zeroed = true;
    return piece.tile->data.data();
  }

  // A one-tile surface over the piece's cleared tile: the piece's writes then give the tile the
  // output would get from the same writes into a new surface.
  Surface target(Piece& piece) const {
    clear(piece);
    Surface s(work_.format());
    s.set_tile(TileCoord::of_pixel(piece.rect.x0, piece.rect.y0), std::move(piece.tile));
    return s;
  }

  // The row loops' inputs for piece `r` but its window and row: the inverse map, its products
  // with the pixel-centre x of each column (m0·x, m3·x, m6·x, in the scratch's column arrays,
  // each padded with seven readable entries for the loops' wide reads) and the source's reach.
  detail::RowWarp row_inputs(const Rect& r, bool affine, Scratch& scratch) const {
    const auto& m = inverse_.h;
    const auto pw = static_cast<std::size_t>(r.width());
    const std::size_t padded = pw + 7;
    scratch.columns.assign(3 * padded, 0.0);
    double* cu = scratch.columns.data();
    double* cv = cu + padded;
    double* cw = cv + padded;
    for (std::size_t k = 0; k < pw; ++k) {
      const double px = static_cast<double>(r.x0 + static_cast<std::int32_t>(k)) + 0.5;
      cu[k] = m[0] * px, cv[k] = m[3] * px, cw[k] = m[6] * px;
    }
    detail::RowWarp row;
    row.m = m;
    row.cu = cu, row.cv = cv, row.cw = cw;
    row.affine = affine;
    row.lo_u = rect_.x0 - 1.0, row.lo_v = rect_.y0 - 1.0, row.hi_u = rect_.x1, row.hi_v = rect_.y1;
    return row;
  }

  // The stored bytes of `window` into `out`, four a pixel row by row, the default pixel's where
  // no tile is stored.
  void read_bytes(const Rect& window, std::vector<std::uint32_t>& out) const {
    const auto width = static_cast<std::size_t>(window.width());
    out.resize(width * static_cast<std::size_t>(window.height()));
    for (const TileCoord t : window.tiles()) {
      const Rect clip =
          Rect{t.tx * 256, t.ty * 256, t.tx * 256 + 256, t.ty * 256 + 256}.intersect(window);
      const auto cw = static_cast<std::size_t>(clip.width());
      const auto it = work_.tiles().find(t);
      for (std::int32_t y = clip.y0; y < clip.y1; ++y) {
        std::uint32_t* dst = out.data() + static_cast<std::size_t>(y - window.y0) * width +
                             static_cast<std::size_t>(clip.x0 - window.x0);
        if (it == work_.tiles().end()) {
          std::fill_n(dst, cw, default_bytes_);
          continue;
        }
        std::memcpy(dst,
                    it->second->data.data() + (static_cast<std::size_t>(y & 255) * 256 +
                                               static_cast<std::size_t>(clip.x0 & 255)) *
                                                  4,
                    cw * 4);
      }
    }
  }

  // Lists the stored row segments of the four-byte source's `window` in `scratch.ahead`, for
  // `fetch_ahead`; none for a window larger than a core's cache holds.
  void plan_ahead(const Rect& window, Scratch& scratch) const {
    scratch.ahead.clear();
    scratch.asked = 0;
    if (window.is_empty() || window.area() > std::uint64_t{1} << 17) return;
    for (const TileCoord t : window.tiles()) {
      const auto it = work_.tiles().find(t);
      if (it == work_.tiles().end()) continue;
      const Rect clip =
          Rect{t.tx * 256, t.ty * 256, t.tx * 256 + 256, t.ty * 256 + 256}.intersect(window);
      for (std::int32_t y = clip.y0; y < clip.y1; ++y)
        scratch.ahead.emplace_back(
            it->second->data.data() + (static_cast<std::size_t>(y & 255) * 256 +
                                       static_cast<std::size_t>(clip.x0 & 255)) *
                                          4,
            static_cast<std::size_t>(clip.width()) * 4);
    }
  }

  // Asks the processor to bring the next `count` planned segments towards its cache while the
  // rows of this strip are resampled, so that the next strip's `read_bytes` finds them there
  // rather than waiting on memory line by line.
  static void fetch_ahead(Scratch& scratch, std::size_t count) {
    const std::size_t end = std::min(scratch.ahead.size(), scratch.asked + count);
    for (; scratch.asked < end; ++scratch.asked) {
      const auto [p, n] = scratch.ahead[scratch.asked];
      for (std::size_t b = 0; b < n; b += 64) __builtin_prefetch(p + b, 0, 2);
      __builtin_prefetch(p + n - 1, 0, 2);
    }
  }

  // `rows` for bilinear resampling of 8-bit sources: strips of the piece read the source's bytes
  // and the rows write the output tile's bytes straight, with no floats between. False, with
  // nothing done, when a strip's window holds 2^31 pixels or more, beyond the loop's 32-bit
  // offsets, or starts below -2^30, where the loop's 32-bit columns and rows could wrap.
  bool rows8(Piece& piece, bool affine) {
    constexpr std::int32_t kStrip = 64;
    const Rect& r = piece.rect;
    for (std::int32_t y0 = r.y0; y0 < r.y1; y0 += kStrip) {
      const Rect window = window_of(Rect{r.x0, y0, r.x1, std::min(r.y1, y0 + kStrip)});
      if (window.is_empty()) continue;
      if (std::int64_t{window.width()} * window.height() >= std::int64_t{1} << 31 ||
          window.x0 < -(1 << 30) || window.y0 < -(1 << 30))
        return false;
    }
    const auto& m = inverse_.h;
    Scratch& scratch = scratch_.local();
    const auto pw = static_cast<std::size_t>(r.width());
    detail::RowWarp8 w8;
    detail::RowWarp& row = w8.row;
    row = row_inputs(r, affine, scratch);
    std::uint8_t* tile = piece.tile->data.data();
    // The rows write every pixel of the piece's columns in the strips they go through, so a
    // lent tile of unspecified content is cleared only where they do not: the rows above and
    // between those strips, the rows below the last, and the columns beside the piece.
    const auto left = static_cast<std::size_t>(r.x0 & 255) * 4, right = left + pw * 4;
    const std::int32_t top = r.y0 & ~255;
    std::int32_t cleared = top;  // rows from the tile's top to here are cleared or written
    const auto clear_rows = [&](std::int32_t to) {
      if (!piece.zeroed && to > cleared)
        std::memset(tile + static_cast<std::size_t>(cleared - top) * 1024, 0,
                    static_cast<std::size_t>(to - cleared) * 1024);
      cleared = std::max(cleared, to);
    };
    bool written = false;
    Rect window = window_of(Rect{r.x0, r.y0, r.x1, std::min(r.y1, r.y0 + kStrip)});
    for (std::int32_t y0 = r.y0; y0 < r.y1; y0 += kStrip) {
      const Rect strip{r.x0, y0, r.x1, std::min(r.y1, y0 + kStrip)};
      const Rect next =
          strip.y1 < r.y1 ? window_of(Rect{r.x0, strip.y1, r.x1, std::min(r.y1, strip.y1 + kStrip)})
                          : Rect{};
      const Rect here = std::exchange(window, next);
      if (here.is_empty() || !work_.has_tiles_in(here)) continue;
      row.wx0 = here.x0, row.wy0 = here.y0, row.ww = here.width(), row.wh = here.height();
      read_bytes(here, scratch.bytes);
      plan_ahead(next, scratch);
      // Spread over the strip's rows, a few more than one share a row.
      const std::size_t share = scratch.ahead.size() / static_cast<std::size_t>(strip.height()) + 1;
      w8.pixels = scratch.bytes.data();
      clear_rows(strip.y0);
      if (!piece.zeroed && right - left < 1024)
        for (std::int32_t y = strip.y0; y < strip.y1; ++y) {
          std::uint8_t* line = tile + static_cast<std::size_t>(y - top) * 1024;
          std::memset(line, 0, left);
          std::memset(line + right, 0, 1024 - right);
        }
      cleared = strip.y1;
      for (std::int32_t y = strip.y0; y < strip.y1; ++y) {
        fetch_ahead(scratch, share);
        const double py = y + 0.5;
        row.row_u = m[1] * py, row.row_v = m[4] * py, row.row_w = m[7] * py;
        written |= detail::warp_row8_avx2(w8, 0, pw,
                                          tile + (static_cast<std::size_t>(y & 255) * 256 +
                                                  static_cast<std::size_t>(r.x0 & 255)) *
                                                     4);
      }
    }
    if (!written) {
      piece.tile.reset();
      return true;
    }
    clear_rows(top + 256);
    return true;
  }

  // `piece` for four-sample integer sources with a filter, row by row through the vector loop,
  // which gives the same values. The piece goes in strips of `kStrip` rows, each with the window
  // of its own footprint: a whole piece's window of floats outgrows a core's cache, and every tap
  // read from it would come from memory, while a strip's stays cached from its reading to its
  // last tap. Every tap of a strip's pixels lies in its window, so the values are those of one
  // window for the piece.
  void rows(Piece& piece, bool affine) {
    constexpr std::int32_t kStrip = 32;
    const Rect& r = piece.rect;
    const auto& m = inverse_.h;
    Scratch& scratch = scratch_.local();
    const auto pw = static_cast<std::size_t>(r.width());
    detail::RowWarp row = row_inputs(r, affine, scratch);
    row.cubic = interp_ == Interp::Bicubic;
    const double *cu = row.cu, *cv = row.cv, *cw = row.cw;
    // Whether column k's pixel centre maps within reach of the source rectangle, computed as the
    // row loop computes it.
    const auto in_reach = [&](std::size_t k) {
      double u = 0, v = 0;
      if (affine) {
        u = ((cu[k] + row.row_u) + m[2]) - 0.5;
        v = ((cv[k] + row.row_v) + m[5]) - 0.5;
      } else {
        const double w = (cw[k] + row.row_w) + m[8];
        u = ((cu[k] + row.row_u) + m[2]) / w - 0.5;
        v = ((cv[k] + row.row_v) + m[5]) / w - 0.5;
      }
      return u >= row.lo_u && v >= row.lo_v && u <= row.hi_u && v <= row.hi_v;
    };
    std::vector<float>& src = scratch.window;
    std::vector<float>& values = scratch.values;
    // Made with the first strip that has a pixel of positive alpha; a strip without one leaves
    // its rows transparent, as the fresh tile is.
    std::optional<Surface> tile;
    // 8-bit bicubic rows write the lent tile's bytes straight.
    std::uint8_t* bytes = nullptr;
    bool any = false;
    for (std::int32_t y0 = r.y0; y0 < r.y1; y0 += kStrip) {
      const Rect strip{r.x0, y0, r.x1, std::min(r.y1, y0 + kStrip)};
      const Rect window = window_of(strip);
      if (window.is_empty() || !work_.has_tiles_in(window)) continue;
      row.wx0 = window.x0, row.wy0 = window.y0, row.ww = window.width(), row.wh = window.height();
      bool read = false, written = false;
      for (std::int32_t y = strip.y0; y < strip.y1; ++y) {
        const double py = y + 0.5;
        row.row_u = m[1] * py, row.row_v = m[4] * py, row.row_w = m[7] * py;
        std::size_t k0 = 0;
        if (!read) {
          // The window is read once some pixel falls within reach.
          while (k0 < pw && !in_reach(k0)) ++k0;
          if (k0 == pw) continue;
          work_.read_region_into(window, src);
          detail::premultiply_avx2(src.data(), src.size() / 4);
          row.window = src.data();
          read = true;
          if (codes_) {
            if (!bytes) bytes = clear(piece);
          } else {
            // The rows from here on are written whole; the pixels before stay transparent.
            values.resize(pw * static_cast<std::size_t>(strip.height()) * 4);
            std::fill_n(values.begin(), (static_cast<std::size_t>(y - strip.y0) * pw + k0) * 4,
                        0.0f);
          }
        }
        if (codes_) {
          written |= detail::warp_row_cubic8_avx2(row, k0, pw,
                                                  bytes + (static_cast<std::size_t>(y & 255) * 256 +
                                                           static_cast<std::size_t>(r.x0 & 255)) *
                                                              4);
          continue;
        }
        written |= detail::warp_row_avx2(
            row, k0, pw, values.data() + static_cast<std::size_t>(y - strip.y0) * pw * 4);
      }
      any |= written;
      if (!written || codes_) continue;
      if (!tile) tile.emplace(target(piece));
      tile->write_region(strip, values);
    }
    if (codes_) {
      if (!any) piece.tile.reset();
      return;
    }
    piece.tile = tile ? tile->tiles().begin()->second : nullptr;
  }

  const Surface& work_;
  Rect rect_;
  Homography inverse_;
  Interp interp_;
  std::size_t spp_;
  // Four samples of an integer type, filtered: the rows go through `detail::warp_row_avx2`.
  bool rows_;
  // Float samples: the window stays straight and each tap is premultiplied in double, as float
  // products would round the colours that a whole-pixel move must keep.
  bool straight_;
  tbb::enumerable_thread_specific<Scratch> scratch_;
  // Bilinear from 8-bit pixels: the rows go through `detail::warp_row8_avx2`, which reads the
  // source's bytes and writes the output's; the source's default pixel, as its four bytes.
  bool bytes_ = false;
  std::uint32_t default_bytes_ = 0;
  // Bicubic into 8-bit tiles: the rows go through `detail::warp_row_cubic8_avx2`.
  bool codes_ = false;
};

// The rectangle and map resampling works on: under strong minification (not for Nearest) the
// source is first reduced by `scale`, a power of two, until at most a factor of two remains.
struct Minified {
  Rect rect;
  Homography map;
  double scale = 1.0;
};
Minified minified(const Rect& rect, const Homography& map_in, Interp interp) {
  Minified m{rect, map_in, 1.0};
  if (interp == Interp::Nearest) return m;
  // How much the map shrinks areas at the rectangle's centre.
  const double cx = (static_cast<double>(rect.x0) + rect.x1) / 2,
               cy = (static_cast<double>(rect.y0) + rect.y1) / 2;
  const auto a = map_in.map({cx - 0.5, cy}), b = map_in.map({cx + 0.5, cy});
  const auto c = map_in.map({cx, cy - 0.5}), d = map_in.map({cx, cy + 0.5});
  const double j = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
  const double s = std::sqrt(std::abs(j));
  if (j == 0.0 || !std::isfinite(j) || s >= 0.5) return m;
  const double v = std::min(1.0, std::exp2(std::ceil(std::log2(s))));
  m.scale = v;
  m.rect = {static_cast<std::int32_t>(std::floor(v * rect.x0)),
            static_cast<std::int32_t>(std::floor(v * rect.y0)),
            static_cast<std::int32_t>(std::ceil(v * rect.x1)),
            static_cast<std::int32_t>(std::ceil(v * rect.y1))};
  for (const std::size_t k : {0u, 1u, 3u, 4u, 6u, 7u}) m.map.h[k] *= 1.0 / v;
  return m;
}

// One row of destination tiles that may receive pixels: columns tx0 to tx1 of row ty, each
// piece clipped to `bounds`.
struct TileSpan {
  std::int32_t ty, tx0, tx1;
  Rect bounds;
};

// The rows of tiles that the mapped rectangle can reach, within the destination bounds (the
// mapped corners' box widened by a pixel, clamped to ±2^20, cut to `clip`). A pixel is sampled when
// its centre maps back within half a pixel of the rectangle, so the rectangle is widened by half a
// pixel (and a little more for rounding), cut to the side of the map's horizon it lies on, and the
// convex polygon that maps to is scanned tile row by tile row: a corner thrown near the horizon
// makes the tiles along its thin wedge, not the whole box around it.
// The destination bounds of `rect`: the mapped corners' box widened by a pixel, clamped to
// ±2^20, cut to `clip`; empty when a corner maps to no finite point.
Rect mapped_bounds(const Rect& rect, const Homography& map, const Rect& clip) {
  if (rect.is_empty()) return Rect{};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& [px, py] : {std::pair<double, double>{rect.x0, rect.y0},
                               {rect.x1, rect.y0},
                               {rect.x1, rect.y1},
                               {rect.x0, rect.y1}}) {
    const auto q = map.map({px, py});
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return Rect{};
    x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
  }
  // Clamped to ±2^20 and widened by a pixel; the far ends are clamped too, so that content
  // thrown wholly beyond the clamp gives empty bounds rather than a coordinate out of range.
  const auto reach = [](double v) {
    return static_cast<std::int32_t>(std::clamp(v, -kReach, kReach));
  };
  return Rect{reach(std::floor(x0)) - 1, reach(std::floor(y0)) - 1, reach(std::ceil(x1)) + 1,
              reach(std::ceil(y1)) + 1}
      .intersect(clip);
}

std::vector<TileSpan> covered_spans(const Rect& rect, const Homography& map, const Rect& clip) {
  std::vector<TileSpan> spans;
  const Rect bounds = mapped_bounds(rect, map, clip);
  if (bounds.is_empty()) return spans;
  const auto& h = map.h;
  const auto w_of = [&](double x, double y) { return h[6] * x + h[7] * y + h[8]; };
  // Source points this close to the horizon land far beyond the reach.
  const double floor_w = 1e-12 * (std::abs(h[6]) + std::abs(h[7]) + std::abs(h[8]));
  constexpr double kWiden = 0.5 + 1.0 / 64;
  const std::pair<double, double> poly[] = {{rect.x0 - kWiden, rect.y0 - kWiden},
                                            {rect.x1 + kWiden, rect.y0 - kWiden},
                                            {rect.x1 + kWiden, rect.y1 + kWiden},
                                            {rect.x0 - kWiden, rect.y1 + kWiden}};
  // The part of the widened rectangle on each side of the horizon (a rectangle that a concave
  // quad throws across it has two), each mapped to a convex polygon.
  std::vector<std::vector<std::pair<double, double>>> sides;
  for (const double sign : {1.0, -1.0}) {
    std::vector<std::pair<double, double>> kept;
    for (std::size_t i = 0; i < std::size(poly); ++i) {
      const auto [ax, ay] = poly[i];
      const auto [bx, by] = poly[(i + 1) % std::size(poly)];
      const double wa = sign * w_of(ax, ay) - floor_w, wb = sign * w_of(bx, by) - floor_w;
      if (wa >= 0) kept.push_back({ax, ay});
      if ((wa >= 0) != (wb >= 0)) {
        const double t = wa / (wa - wb);
        kept.push_back({ax + t * (bx - ax), ay + t * (by - ay)});
      }
    }
    std::vector<std::pair<double, double>> dest;
    for (const auto& [px, py] : kept) {
      const auto q = map.map({px, py});
      if (std::isfinite(q.x) && std::isfinite(q.y)) dest.push_back({q.x, q.y});
    }
    if (dest.size() == kept.size() && dest.size() >= 3) sides.push_back(std::move(dest));
  }
  for (std::int32_t ty = bounds.y0 >> 8; ty <= (bounds.y1 - 1) >> 8; ++ty) {
    const Rect band = Rect{bounds.x0, ty * 256, bounds.x1, ty * 256 + 256}.intersect(bounds);
    const double top = band.y0, bottom = band.y1;
    const std::size_t first = spans.size();
    for (const auto& dest : sides) {
      // The polygon's x extent over the band: its vertices inside the band and its edges'
      // crossings of the band's top and bottom, a pixel wider on each side.
      double lo = INFINITY, hi = -INFINITY;
      for (std::size_t i = 0; i < dest.size(); ++i) {
        const auto [ax, ay] = dest[i];
        const auto [bx, by] = dest[(i + 1) % dest.size()];
        if (ay >= top && ay <= bottom) lo = std::min(lo, ax), hi = std::max(hi, ax);
        for (const double y : {top, bottom}) {
          if ((ay < y) != (by < y)) {
            const double x = ax + (y - ay) / (by - ay) * (bx - ax);
            lo = std::min(lo, x), hi = std::max(hi, x);
          }
        }
      }
      lo = std::floor(lo) - 1, hi = std::ceil(hi) + 1;
      if (!(lo <= hi) || lo >= band.x1 || hi < band.x0) continue;
      TileSpan span{ty,
                    static_cast<std::int32_t>(std::max(lo, double(band.x0))) >> 8,
                    static_cast<std::int32_t>(std::min(hi, double(band.x1 - 1))) >> 8, bounds};
      // Two sides whose tiles meet or overlap in this row make one span.
      if (spans.size() > first && span.tx0 <= spans.back().tx1 + 1 &&
          spans.back().tx0 <= span.tx1 + 1) {
        spans.back().tx0 = std::min(spans.back().tx0, span.tx0);
        spans.back().tx1 = std::max(spans.back().tx1, span.tx1);
      } else {
        spans.push_back(span);
      }
    }
  }
  return spans;
}

// The part of the resampled rectangle whose pixels can reach the result when the source is
// transparent outside `content`: `content` at the scale resampling works on, grown by the
// kernels' reach (a destination pixel takes taps within two pixels of where its centre maps
// back; a reduced source spreads each pixel over three more of its own), cut to the rectangle.
// Every destination pixel outside what this part maps to takes only transparent taps; its spans
// are taken within the whole rectangle's bounds (`reached_spans`), which a rectangle across the
// horizon may not hold.
Rect reached(const Minified& m, const Rect& content) {
  if (content.is_empty()) return Rect{};
  const double v = m.scale;
  const std::int32_t kKernelReach = v < 1.0 ? 8 : 3;
  const auto edge = [](double x) {
    return static_cast<std::int32_t>(std::clamp(x, -2147483648.0, 2147483647.0));
  };
  const Rect scaled{edge(std::floor(v * content.x0) - kKernelReach),
                    edge(std::floor(v * content.y0) - kKernelReach),
                    edge(std::ceil(v * content.x1) + kKernelReach),
                    edge(std::ceil(v * content.y1) + kKernelReach)};
  return m.rect.intersect(scaled);
}

std::vector<TileSpan> reached_spans(const Minified& m, const Rect& content, const Rect& clip) {
  const Rect r = reached(m, content);
  if (r == m.rect) return covered_spans(m.rect, m.map, clip);
  return covered_spans(r, m.map, mapped_bounds(m.rect, m.map, clip));
}

// `source` with alpha added, in `format` (its mode and depth with alpha): the tiles of
// `source.convert(format)`, converted in parallel. A conversion within one mode depends on
// nothing but each tile's bytes, so every tile is that of the one conversion.
Surface with_alpha(const Surface& source, const corvanthel_color::PixelFormat& format) {
  const Surface bare = Surface::with_default_bytes(source.format(), source.default_bytes());
  Surface out = bare.convert(format);
  std::vector<std::pair<TileCoord, std::shared_ptr<corvanthel_raster::Tile>>> tiles(
      source.tiles().begin(), source.tiles().end());
  corvanthel_base::pool_for(std::size_t{0}, tiles.size(), [&](std::size_t i) {
    Surface one = bare;
    one.set_tile(tiles[i].first, tiles[i].second);
    tiles[i].second = one.convert(format).tiles().begin()->second;
  });
  out.set_tiles(std::move(tiles));
  return out;
}

}  // namespace

Interp parse_interp(std::string_view name) {
  if (name == "nearest" || name == "nearestNeighbor") return Interp::Nearest;
  if (name == "bilinear") return Interp::Bilinear;
  return Interp::Bicubic;
}

std::size_t warp_tile_count(const Rect& rect, const Homography& map, Interp interp) {
  return warp_tile_count(rect, map, interp, kAll, rect);
}

std::size_t warp_tile_count(const Rect& rect, const Homography& map, Interp interp,
                            const Rect& clip) {
  return warp_tile_count(rect, map, interp, clip, rect);
}

std::size_t warp_tile_count(const Rect& rect, const Homography& map, Interp interp,
                            const Rect& clip, const Rect& content) {
  const Minified m = minified(rect, map, interp);
  std::size_t n = 0;
  for (const TileSpan& span : reached_spans(m, content, clip))
    n += static_cast<std::size_t>(span.tx1 - span.tx0 + 1);
  return n;
}

Surface warp_surface(const Surface& source, const Rect& rect, const Homography& map,
                     Interp interp) {
  return warp_surface(source, rect, map, interp, kAll, rect);
}

Surface warp_surface(const Surface& source, const Rect& rect, const Homography& map, Interp interp,
                     const Rect& clip) {
  return warp_surface(source, rect, map, interp, clip, rect);
}

Surface warp_surface(const Surface& source, const Rect& rect_in, const Homography& map_in,
                     Interp interp, const Rect& clip, const Rect& content) {
  const corvanthel_color::PixelFormat format{source.format().mode, source.format().sample, true};
  Surface out(format);
  if (rect_in.is_empty()) return out;
  Surface shrunk(format);
  const Surface* work = &source;
  if (!source.format().alpha) {
    shrunk = with_alpha(source, format);
    work = &shrunk;
  }
  const auto [rect, map, v] = minified(rect_in, map_in, interp);
  if (v < 1.0) {
    shrunk = resample::resize(*work, resample::ResizeFilter::Bicubic, std::nullopt, v, v);
    work = &shrunk;
  }
  const auto inverse = Homography::inverse(map);
  if (!inverse) return out;
  const std::vector<TileSpan> spans = reached_spans(Minified{rect, map, v}, content, clip);
  const std::size_t spp = format.samples_per_pixel();
  Warp warp(*work, rect, *inverse, interp);
  // Pieces are resampled in parallel in batches of whole rows of tiles, at least `kBatch` pieces
  // a batch, and written in order after each batch, so that only one batch of results is held.
  std::vector<Piece> pieces;
  for (std::size_t row = 0; row < spans.size(); ++row) {
    const TileSpan& span = spans[row];
    for (std::int32_t tx = span.tx0; tx <= span.tx1; ++tx) {
      const Rect tile{tx * 256, span.ty * 256, tx * 256 + 256, span.ty * 256 + 256};
      const Rect piece = tile.intersect(span.bounds);
      if (!piece.is_empty()) pieces.push_back({piece, {}});
    }
    if (pieces.size() < kBatch && row + 1 < spans.size()) continue;
    // The batch's tiles are had at once: they share one region of memory, whose pages fault in
    // far fewer and cheaper steps than those of tiles allocated one by one on the workers. A
    // piece left without content gives its tile back.
    std::vector<bool> zeroed;
    std::vector<std::shared_ptr<corvanthel_raster::Tile>> fresh = corvanthel_raster::fresh_tiles(
        pieces.size(), corvanthel_raster::kTilePixels * format.bytes_per_pixel(), zeroed);
    for (std::size_t i = 0; i < pieces.size(); ++i)
      pieces[i].tile = std::move(fresh[i]), pieces[i].zeroed = zeroed[i];
    corvanthel_base::pool_for(std::size_t{0}, pieces.size(), [&](std::size_t i) {
      switch (spp) {
        case 2: warp.piece<2>(pieces[i]); break;
        case 4: warp.piece<4>(pieces[i]); break;
        case 5: warp.piece<5>(pieces[i]); break;
        default: warp.piece<0>(pieces[i]); break;
      }
    });
    for (Piece& piece : pieces)
      if (piece.tile)
        out.set_tile(TileCoord::of_pixel(piece.rect.x0, piece.rect.y0), std::move(piece.tile));
    pieces.clear();
  }
  out.prune();
  return out;
}

}  // namespace corvanthel_algo::transform
