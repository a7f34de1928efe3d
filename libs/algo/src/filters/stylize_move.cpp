// Wind, Diffuse and Tiles: pixels moved by amounts hashed from the seed and document positions.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_algo/stylize2.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo::stylize2 {

namespace {

using fxutil::unit_hash;

std::uint32_t pixel_key(std::int64_t x, std::int64_t y) {
  return (std::uint32_t(x) * 0x8da6b343u) ^ (std::uint32_t(y) * 0xd8163841u);
}

// The luma of the source pixel at (x, y), zeros outside the image.
float luma_at(const Image& image, corvanthel_color::ColorMode mode, bool alpha, std::int64_t x,
              std::int64_t y) {
  std::array<float, 8> px{};
  if (image.covers(x, y))
    std::copy_n(image.samples.data() + image.index(x, y), image.channels, px.begin());
  return fxutil::luma(mode, alpha, std::span<const float>(px.data(), image.channels));
}

// Copies the whole source pixel at (x, y), zeros outside the image, into `out`.
void copy_pixel(const Image& image, std::int64_t x, std::int64_t y, float* out) {
  if (image.covers(x, y)) {
    std::copy_n(image.samples.data() + image.index(x, y), image.channels, out);
    return;
  }
  std::fill_n(out, image.channels, 0.0f);
}

void check_channels(const Image& image, const char* what) {
  if (image.channels > 8) corvanthel_base::panic(std::string(what) + " takes at most 8 channels");
}

// out[j] = (1 − i ÷ (gust[j] + 1)) × edge[j] where gust[j] reaches i, else 0; four columns at a
// time in SSE lanes with the scalar operations.
void pull_row(const float* gust, const float* edge, float i, std::size_t n, float* out) {
  std::size_t j = 0;
  const __m128 one = _mm_set1_ps(1.0f), iv = _mm_set1_ps(i);
  for (; j + 4 <= n; j += 4) {
    const __m128 g = _mm_loadu_ps(gust + j);
    const __m128 s =
        _mm_mul_ps(_mm_sub_ps(one, _mm_div_ps(iv, _mm_add_ps(g, one))), _mm_loadu_ps(edge + j));
    _mm_storeu_ps(out + j, _mm_andnot_ps(_mm_cmplt_ps(g, iv), s));
  }
  for (; j < n; ++j) out[j] = gust[j] < i ? 0.0f : (1.0f - i / (gust[j] + 1.0f)) * edge[j];
}

// Where pull[x] is above best[x], it becomes best[x] and i becomes from[x]; four pixels at a time.
void take_stronger(const float* pull, std::int32_t i, std::size_t n, float* best,
                   std::int32_t* from) {
  std::size_t x = 0;
  const __m128i iv = _mm_set1_epi32(i);
  for (; x + 4 <= n; x += 4) {
    const __m128 s = _mm_loadu_ps(pull + x), b = _mm_loadu_ps(best + x);
    const __m128 more = _mm_cmpgt_ps(s, b);
    _mm_storeu_ps(best + x, _mm_or_ps(_mm_and_ps(more, s), _mm_andnot_ps(more, b)));
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
    const __m128i mi = _mm_castps_si128(more);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(from + x),
                     _mm_or_si128(_mm_and_si128(mi, iv), _mm_andnot_si128(mi, f)));
  }
  for (; x < n; ++x)
    if (pull[x] > best[x]) {
      best[x] = pull[x];
      from[x] = i;
    }
}

// The first x in [lo, hi) where `holds`, false then true along x, is true; hi where it never is.
// Searched out from `guess` (near the answer, or anywhere) in doubling steps, then halved.
template <typename P>
std::int64_t first_where(std::int64_t lo, std::int64_t hi, double guess, const P& holds) {
  if (lo >= hi) return hi;
  const double g =
      std::isnan(guess) ? double(lo) : std::clamp(std::ceil(guess), double(lo), double(hi - 1));
  // The answer lies in [a, b]: false before a, true at b (or b = hi).
  std::int64_t a = lo, b = hi;
  auto at = std::int64_t(g);
  if (holds(at)) {
    b = at;
    for (std::int64_t step = 1;; step *= 2) {
      if (b - step < lo) break;
      if (!holds(b - step)) {
        a = b - step + 1;
        break;
      }
      b -= step;
    }
  } else {
    a = at + 1;
    for (std::int64_t step = 1;; step *= 2) {
      if (a + step - 1 >= hi) break;
      if (holds(a + step - 1)) {
        b = a + step - 1;
        break;
      }
      a += step;
    }
  }
  while (a < b) {
    const std::int64_t mid = a + (b - a) / 2;
    if (holds(mid))
      b = mid;
    else
      a = mid + 1;
  }
  return a;
}

}  // namespace

std::vector<float> wind(const Image& image, const corvanthel_geom::Rect& tile,
                        corvanthel_color::ColorMode mode, bool alpha, WindMethod method,
                        bool from_right, std::uint32_t seed) {
  check_channels(image, "Wind");
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  if (c == 0 || tile.is_empty()) return out;
  const std::uint32_t base = seed * 0x9e3779b9u;
  const std::int64_t d = from_right ? -1 : 1;
  float* o = out.data();
  if (method == WindMethod::Stagger) {
    for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
      const std::uint32_t h = base ^ (std::uint32_t(y) * 0xd8163841u);
      const auto g = std::int64_t(unit_hash(h ^ 0x8746aff7u) * 32.0f) + 8;
      const auto p = std::int64_t(unit_hash(h ^ 0xdfc7d055u) * float(g));
      for (std::int64_t x = tile.x0; x < tile.x1; ++x, o += c) {
        const std::int64_t f = p + d * x;
        const std::int64_t r = f >= 0 ? f / g : -((-f + g - 1) / g);
        const float u = unit_hash(base ^ 0x1d7c1635u ^ (std::uint32_t(y) * 0xd8163841u) ^
                                  (std::uint32_t(r) * 0x8da6b343u));
        const auto z = std::int64_t(u * u * 12.0f);
        copy_pixel(image, x - d * z, y, o);
      }
    }
    return out;
  }
  const std::int64_t reach = method == WindMethod::Blast ? 40 : 16;
  const float k = method == WindMethod::Blast ? 8.0f : 4.0f;
  // A column's gust length and the edge strength at it depend only on the row and the column:
  // worked out once a row for the columns the row's pixels reach, from m0 on.
  const std::int64_t m0 = tile.x0 - reach - 1;
  const auto width = std::size_t(tile.width());
  const auto span = width + 2 * std::size_t(reach) + 3;
  std::vector<float> gust(span), edge(span), lumas(span);
  // The strength that column m0 + j lends a pixel i columns downwind of it, at i × span + j: 0
  // where its gust falls short of the pixel, which then never takes it.
  std::vector<float> strength(std::size_t(reach + 1) * span);
  // Each pixel's strongest pull so far and the distance it comes from.
  std::vector<float> best(width);
  std::vector<std::int32_t> from(width);
  for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
    const std::uint32_t rowkey = (base ^ 0xe896c954u) ^ (std::uint32_t(y) * 0xd8163841u);
    for (std::size_t j = 0; j < span; ++j) {
      const std::int64_t m = m0 + std::int64_t(j);
      const float u = unit_hash(rowkey ^ (std::uint32_t(m) * 0x8da6b343u));
      gust[j] = std::max(u * u * float(reach), 1.0f);
      lumas[j] = luma_at(image, mode, alpha, m, y);
    }
    // The edge at m against its upwind neighbour m − d.
    for (std::size_t j = 1; j + 1 < span; ++j)
      edge[j] = std::min(k * std::abs(lumas[j] - lumas[std::size_t(std::int64_t(j) - d)]), 1.0f);
    for (std::int64_t i = 1; i <= reach; ++i)
      pull_row(gust.data(), edge.data(), float(i), span, strength.data() + std::size_t(i) * span);
    // Every pixel takes the first distance of its strongest pull, the distances in order.
    std::fill(best.begin(), best.end(), 0.0f);
    std::fill(from.begin(), from.end(), 0);
    for (std::int64_t i = 1; i <= reach; ++i)
      take_stronger(strength.data() + std::size_t(i) * span + std::size_t(tile.x0 - d * i - m0),
                    std::int32_t(i), width, best.data(), from.data());
    for (std::size_t x = 0; x < width; ++x, o += c) {
      if (!(best[x] > 0.0f)) continue;
      const std::int64_t m = tile.x0 + std::int64_t(x) - d * from[x];
      for (std::size_t j = 0; j < c; ++j) o[j] = o[j] + (image.at(m, y, j) - o[j]) * best[x];
    }
  }
  return out;
}

std::vector<float> diffuse(const Image& image, const corvanthel_geom::Rect& tile,
                           corvanthel_color::ColorMode mode, bool alpha, DiffuseMode how,
                           std::uint32_t seed) {
  check_channels(image, "Diffuse");
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  if (c == 0 || tile.is_empty()) return out;
  const std::uint32_t base = seed * 0x9e3779b9u;
  constexpr std::array<std::array<int, 2>, 8> kRing{
      {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}}};
  float* o = out.data();
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, o += c) {
      const std::uint32_t key = base ^ pixel_key(x, y);
      if (how == DiffuseMode::Anisotropic) {
        const float l0 = luma_at(image, mode, alpha, x, y);
        const auto start = std::size_t(unit_hash((base ^ 0x6150195du) ^ pixel_key(x, y)) * 8.0f);
        float best = std::numeric_limits<float>::max();
        std::array<int, 2> win{0, 0};
        for (std::size_t n = 0; n < 8; ++n) {
          const auto [dx, dy] = kRing[(start + n) % 8];
          const float diff = std::abs(luma_at(image, mode, alpha, x + dx, y + dy) - l0);
          if (diff < best) {
            best = diff;
            win = {dx, dy};
          }
        }
        for (std::size_t j = 0; j < c; ++j)
          o[j] = (o[j] + image.at(x + win[0], y + win[1], j)) * 0.5f;
        continue;
      }
      const auto dx = std::int64_t(unit_hash(key ^ 0xcb1ab31fu) * 3.0f) - 1;
      const auto dy = std::int64_t(unit_hash(key ^ 0x9635663eu) * 3.0f) - 1;
      const std::int64_t sx = x + dx, sy = y + dy;
      if (alpha && how != DiffuseMode::Normal && !(image.at(sx, sy, c - 1) > 0.0f) &&
          o[c - 1] > 0.0f)
        continue;
      bool take = how == DiffuseMode::Normal;
      if (how == DiffuseMode::DarkenOnly)
        take = luma_at(image, mode, alpha, sx, sy) < luma_at(image, mode, alpha, x, y);
      else if (how == DiffuseMode::LightenOnly)
        take = luma_at(image, mode, alpha, sx, sy) > luma_at(image, mode, alpha, x, y);
      if (take) copy_pixel(image, sx, sy, o);
    }
  return out;
}

// Built a second time for processors with AVX2, whose single rounding instructions serve the
// pieces' floors; the operations and values are the same.
[[gnu::always_inline]] inline std::vector<float> tiles_body(const Image& image,
                                                            const corvanthel_geom::Rect& tile,
                                                            const TileContext& ctx,
                                                            const FilterParams::Tiles& params) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  const corvanthel_geom::Rect& b = ctx.bounds;
  if (c == 0 || c > 8 || tile.is_empty() || b.is_empty()) return out;
  const float count = float(std::clamp<std::uint32_t>(params.count, 1, 99));
  const float offset =
      std::isnan(params.max_offset) ? 0.0f : std::clamp(params.max_offset, 0.0f, 99.0f);
  const corvanthel_color::PixelFormat format{ctx.mode, corvanthel_color::SampleType::F32,
                                             ctx.alpha};
  std::array<float, 8> fg{}, bg{};
  if (c <= 5) {
    corvanthel_raster::from_rgba_into(format, params.foreground, fg);
    corvanthel_raster::from_rgba_into(format, params.background, bg);
  }
  const float bw = float(std::int64_t(b.x1) - b.x0), bh = float(std::int64_t(b.y1) - b.y0);
  const float size = std::max(std::min(bw, bh) / count, 1.0f);
  const float shift = offset / 100.0f * size;
  const std::uint32_t base = params.seed * 0x9e3779b9u;
  // A piece's shift, or none where the piece lies off the bounds.
  struct Piece {
    bool on = false;
    float ox = 0.0f, oy = 0.0f;
  };
  const auto piece_at = [&](std::int64_t cc, std::int64_t r) {
    if (r < 0 || cc < 0 || !(float(cc) * size < bw) || !(float(r) * size < bh)) return Piece{};
    const std::uint32_t key =
        (std::uint32_t(cc) * 0x8da6b343u) ^ (std::uint32_t(r) * 0xd8163841u) ^ base;
    return Piece{true, (2.0f * unit_hash(key ^ 0x983bb0c1u) - 1.0f) * shift,
                 (2.0f * unit_hash(key ^ 0x635663e0u) - 1.0f) * shift};
  };
  const auto cell = [&](std::int64_t at, std::int32_t origin) {
    return std::int64_t(std::floor((float(at) + 0.5f - float(origin)) / size));
  };
  // Every pixel looks at the nine pieces around its own: the pieces the tile's pixels reach are
  // worked out once, unless there are too many of them to hold.
  const std::int64_t px0 = std::max<std::int64_t>(tile.x0, b.x0);
  const std::int64_t px1 = std::min<std::int64_t>(tile.x1, b.x1);
  const std::int64_t py0 = std::max<std::int64_t>(tile.y0, b.y0);
  const std::int64_t py1 = std::min<std::int64_t>(tile.y1, b.y1);
  if (px0 >= px1 || py0 >= py1) return out;
  const std::int64_t col_lo = cell(px0, b.x0) - 1, col_hi = cell(px1 - 1, b.x0) + 1;
  const std::int64_t row_lo = cell(py0, b.y0) - 1, row_hi = cell(py1 - 1, b.y0) + 1;
  const auto cols = std::uint64_t(col_hi - col_lo + 1), rows = std::uint64_t(row_hi - row_lo + 1);
  constexpr std::uint64_t kMaxPieces = 65536;
  std::vector<Piece> pieces;
  if (cols * rows <= kMaxPieces) {
    pieces.reserve(cols * rows);
    for (std::int64_t r = row_lo; r <= row_hi; ++r)
      for (std::int64_t cc = col_lo; cc <= col_hi; ++cc) pieces.push_back(piece_at(cc, r));
  }
  const auto piece = [&](std::int64_t cc, std::int64_t r) {
    return pieces.empty() ? piece_at(cc, r)
                          : pieces[std::size_t(r - row_lo) * cols + std::size_t(cc - col_lo)];
  };
  // A pixel at u (from the bounds' corner) looks at the pieces of columns col(u) − 1 .. col(u) + 1
  // and takes the last one, rows then columns ascending, whose square holds it. Along a row u
  // only grows, so each piece holds one run of the row's pixels: the runs are found by search and
  // laid in that order, a later piece over an earlier one.
  const auto u_of = [&](std::int64_t x) { return float(x) + 0.5f - float(b.x0); };
  const auto col_of = [&](float u) { return std::int64_t(std::floor(u / size)); };
  const std::int64_t first_col = col_of(u_of(px0)) - 1, last_col = col_of(u_of(px1 - 1)) + 1;
  const auto width = std::size_t(px1 - px0);
  // The piece on top of each pixel of the row, an index into `row_pieces`, or −1.
  std::vector<std::int32_t> top(width);
  struct RowPiece {
    float ox;
    std::int64_t sy;
  };
  std::vector<RowPiece> row_pieces;
  for (std::int64_t y = py0; y < py1; ++y) {
    const float v = float(y) + 0.5f - float(b.y0);
    const auto row = std::int64_t(std::floor(v / size));
    std::fill(top.begin(), top.end(), -1);
    row_pieces.clear();
    for (std::int64_t r = row - 1; r <= row + 1; ++r)
      for (std::int64_t cc = first_col; cc <= last_col; ++cc) {
        const Piece p = piece(cc, r);
        if (!p.on) continue;
        const float lv = v - p.oy - float(r) * size;
        if (!(lv >= 0.0f && lv < size)) continue;
        const float ox = p.ox;
        const auto lu = [&](std::int64_t x) { return u_of(x) - ox - float(cc) * size; };
        // Where the piece starts holding the row's pixels (its square's left edge, and the
        // pixels' column window) and where it stops.
        const auto starts = [&](std::int64_t x) {
          return lu(x) >= 0.0f && col_of(u_of(x)) >= cc - 1;
        };
        const auto stops = [&](std::int64_t x) {
          return !(lu(x) < size) || col_of(u_of(x)) > cc + 1;
        };
        const double left = double(ox) + double(cc) * size + double(b.x0) - 0.5;
        const std::int64_t from = first_where(px0, px1, left, starts);
        const std::int64_t to = first_where(from, px1, left + size, stops);
        if (from >= to) continue;
        const auto sy = std::clamp<std::int64_t>(std::int64_t(std::floor(float(y) + 0.5f - p.oy)),
                                                 b.y0, std::int64_t(b.y1) - 1);
        std::fill(top.begin() + (from - px0), top.begin() + (to - px0),
                  std::int32_t(row_pieces.size()));
        row_pieces.push_back({ox, sy});
      }
    float* o =
        out.data() +
        (std::size_t(y - tile.y0) * std::size_t(tile.width()) + std::size_t(px0 - tile.x0)) * c;
    for (std::size_t i = 0; i < width; ++i, o += c) {
      if (top[i] >= 0) {
        const RowPiece& p = row_pieces[std::size_t(top[i])];
        const std::int64_t x = px0 + std::int64_t(i);
        const auto sx = std::clamp<std::int64_t>(std::int64_t(std::floor(float(x) + 0.5f - p.ox)),
                                                 b.x0, std::int64_t(b.x1) - 1);
        copy_pixel(image, sx, p.sy, o);
        continue;
      }
      switch (params.fill) {
        case TileFill::Background: std::copy_n(bg.begin(), c, o); break;
        case TileFill::Foreground: std::copy_n(fg.begin(), c, o); break;
        case TileFill::Inverse:
          for (std::size_t j = 0; j + (ctx.alpha ? 1 : 0) < c; ++j) o[j] = 1.0f - o[j];
          break;
        default: break;
      }
    }
  }
  return out;
}

std::vector<float> tiles(const Image& image, const corvanthel_geom::Rect& tile,
                         const TileContext& ctx, const FilterParams::Tiles& params) {
  return corvanthel_base::simd::run_at_level<tiles_body>(image, tile, ctx, params);
}

}  // namespace corvanthel_algo::stylize2
