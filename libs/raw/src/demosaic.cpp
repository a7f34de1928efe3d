#include "corvanthel_raw/demosaic.hpp"

#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_raw/par.hpp"

namespace corvanthel_raw {

namespace {

constexpr std::size_t kBorder = 6;
constexpr auto kMethodNames = corvanthel_base::enum_names<DemosaicMethod>("bilinear", "mhc", "ahd");

// The image index a border position k reflects to, without repeating the edge sample.
std::size_t reflect(std::int64_t k, std::int64_t size) {
  if (size == 1) return 0;
  std::int64_t d = k < 0 ? -k : k;
  if (d >= size) d = 2 * size - d - 2;
  if (d < 0) return 0;
  return static_cast<std::size_t>(std::min(d, size - 1));
}

// The colour of pixel (x, y), at most 2.
std::uint8_t colour(const std::array<std::uint8_t, 4>& phase, std::size_t x, std::size_t y) {
  return std::min<std::uint8_t>(phase[(y % 2) * 2 + (x % 2)], 2);
}

struct Tap {
  std::ptrdiff_t offset;
  float weight;
};

// The MHC kernel of wanted colour k at a pixel of colour e whose right-hand neighbour has
// colour h, in a plane of `stride`.
std::vector<Tap> mhc_kernel(std::uint8_t e, std::uint8_t k, std::uint8_t h, std::ptrdiff_t stride) {
  std::vector<std::pair<std::pair<int, int>, float>> taps;
  if (k == e) return {{0, 1.0f}};
  if (k == 1) {
    taps = {{{0, 0}, 4},   {{-1, 0}, 2}, {{1, 0}, 2},   {{0, -1}, 2}, {{0, 1}, 2},
            {{-2, 0}, -1}, {{2, 0}, -1}, {{0, -2}, -1}, {{0, 2}, -1}};
  } else if (e == 1) {
    const bool row = h == k;
    const int ax = row ? 1 : 0, ay = row ? 0 : 1;  // along the line of the 4-taps
    taps = {{{0, 0}, 5},
            {{-ax, -ay}, 4},
            {{ax, ay}, 4},
            {{-1, -1}, -1},
            {{1, -1}, -1},
            {{-1, 1}, -1},
            {{1, 1}, -1},
            {{-2 * ax, -2 * ay}, -1},
            {{2 * ax, 2 * ay}, -1},
            {{-2 * ay, -2 * ax}, 0.5f},
            {{2 * ay, 2 * ax}, 0.5f}};
  } else {
    taps = {{{0, 0}, 6},      {{-1, -1}, 2},   {{1, -1}, 2},     {{-1, 1}, 2},   {{1, 1}, 2},
            {{-2, 0}, -1.5f}, {{2, 0}, -1.5f}, {{0, -2}, -1.5f}, {{0, 2}, -1.5f}};
  }
  std::vector<Tap> out;
  for (const auto& [d, w] : taps) out.push_back({d.first + d.second * stride, w / 8.0f});
  return out;
}

}  // namespace

std::string_view name(DemosaicMethod method) { return kMethodNames.name(method); }

Padded::Padded(std::uint32_t w, std::uint32_t h)
    : samples(par::zeroed<float>((std::size_t{w} + 2 * kBorder) * (std::size_t{h} + 2 * kBorder))),
      width(w),
      height(h),
      stride(std::size_t{w} + 2 * kBorder) {}

void Padded::fill_rows(const std::function<void(std::uint32_t, std::span<float>)>& filler,
                       std::size_t rows_per_band) {
  const std::size_t band = std::max<std::size_t>(rows_per_band, 1);
  corvanthel_base::pool_for(
      std::size_t{0}, (std::size_t{height} + band - 1) / band, [&](std::size_t b) {
        for (std::size_t y = b * band; y < std::min<std::size_t>(height, (b + 1) * band); ++y)
          filler(static_cast<std::uint32_t>(y),
                 std::span<float>(samples.data() + (y + kBorder) * stride, stride));
      });
}

void Padded::fill_borders() {
  if (width == 0 || height == 0) return;
  const auto w = static_cast<std::int64_t>(width), h = static_cast<std::int64_t>(height);
  for (std::size_t y = kBorder; y < height + kBorder; ++y) {
    float* row = samples.data() + y * stride;
    for (std::size_t c = 0; c < kBorder; ++c) {
      row[c] = row[kBorder + reflect(static_cast<std::int64_t>(c) - 6, w)];
      row[width + kBorder + c] = row[kBorder + reflect(w + static_cast<std::int64_t>(c), w)];
    }
  }
  const auto copy_row = [&](std::size_t to, std::size_t image_row) {
    std::copy_n(samples.data() + (image_row + kBorder) * stride, stride,
                samples.data() + to * stride);
  };
  for (std::size_t r = 0; r < kBorder; ++r) {
    copy_row(r, reflect(static_cast<std::int64_t>(r) - 6, h));
    copy_row(height + kBorder + r, reflect(h + static_cast<std::int64_t>(r), h));
  }
}

namespace demosaic {

namespace {

// The bilinear or MHC result, band by band.
std::vector<float> kernels(const Padded& p, const std::array<std::uint8_t, 4>& phase, bool mhc) {
  const std::size_t w = p.width, h = p.height, stride = p.stride;
  std::vector<float> out = par::zeroed<float>(w * h * 3);
  const auto s = static_cast<std::ptrdiff_t>(stride);
  // Per phase position and wanted colour, the taps.
  std::array<std::array<std::vector<Tap>, 3>, 4> taps;
  for (std::size_t pos = 0; pos < 4; ++pos) {
    const std::uint8_t e = colour(phase, pos % 2, pos / 2),
                       hc = colour(phase, pos % 2 + 1, pos / 2);
    for (std::uint8_t k = 0; k < 3; ++k) {
      if (mhc) {
        taps[pos][k] = mhc_kernel(e, k, hc, s);
      } else if (k == e) {
        taps[pos][k] = {{0, 1.0f}};
      } else if (e == 1) {
        taps[pos][k] = k == hc ? std::vector<Tap>{{-1, 0.5f}, {1, 0.5f}}
                               : std::vector<Tap>{{-s, 0.5f}, {s, 0.5f}};
      } else if (k == 1) {
        taps[pos][k] = {{-1, 0.25f}, {1, 0.25f}, {-s, 0.25f}, {s, 0.25f}};
      } else {
        taps[pos][k] = {{-s - 1, 0.25f}, {-s + 1, 0.25f}, {s - 1, 0.25f}, {s + 1, 0.25f}};
      }
    }
  }
  const std::size_t band = par::band_rows(w);
  corvanthel_base::pool_for(std::size_t{0}, (h + band - 1) / band, [&](std::size_t b) {
    for (std::size_t y = b * band; y < std::min(h, (b + 1) * band); ++y) {
      const float* row = p.samples.data() + (y + kBorder) * stride + kBorder;
      for (std::size_t x = 0; x < w; ++x) {
        const auto& t = taps[(y % 2) * 2 + (x % 2)];
        for (std::size_t k = 0; k < 3; ++k) {
          float v = 0.0f;
          for (const Tap& tap : t[k])
            v += tap.weight * row[static_cast<std::ptrdiff_t>(x) + tap.offset];
          out[(y * w + x) * 3 + k] = mhc ? std::clamp(v, 0.0f, 1.0f) : v;
        }
      }
    }
  });
  return out;
}

// f of the L*a*b* formulas through the interpolated table.
struct LabCurve {
  std::vector<float> table = std::vector<float>(16386);
  LabCurve() {
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = direct(float(i) / 8192.0f);
  }
  static float direct(float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 0.13793103f; }
  float operator()(float t) const {
    if (in_table(t)) return from_table(t);
    return direct(t > 0.0f ? t : 0.0f);
  }
  static bool in_table(float t) { return t >= 0.0f && t < 2.0f; }
  // The interpolation for t in 0..2, with t held inside that range first so that any t reads
  // inside the table (the value is the curve's only where `in_table` holds): no branch, for
  // the loops that run it on every cell and mend the few cells outside afterwards.
  float from_table(float t) const {
    const float x = std::clamp(t, 0.0f, 0x1.fffffep0f) * 8192.0f;  // below 16,384
    const auto i = static_cast<std::int32_t>(x);
    return table[std::size_t(i)] + (table[std::size_t(i) + 1] - table[std::size_t(i)]) * (x - float(i));
  }
#if defined(__SSE2__)
  // `in_table` and `from_table` of four values (none of them NaN).
  static __m128 in_table4(__m128 t) {
    return _mm_and_ps(_mm_cmpge_ps(t, _mm_setzero_ps()), _mm_cmplt_ps(t, _mm_set1_ps(2.0f)));
  }
  __m128 from_table4(__m128 t) const {
    const __m128 x =
        _mm_mul_ps(_mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), _mm_set1_ps(0x1.fffffep0f)),
                   _mm_set1_ps(8192.0f));
    const __m128i index = _mm_cvttps_epi32(x);
    alignas(16) std::int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    const float* e = table.data();
    const __m128 lo = _mm_set_ps(e[at[3]], e[at[2]], e[at[1]], e[at[0]]);
    const __m128 hi = _mm_set_ps(e[at[3] + 1], e[at[2] + 1], e[at[1] + 1], e[at[0] + 1]);
    return _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), _mm_sub_ps(x, _mm_cvtepi32_ps(index))));
  }
#endif
};

// One window row's RGB of one direction at every second cell from k0, for cells of colour E
// whose right-hand neighbour has colour H: the missing colours from the direction's green and
// the colour differences around, then held to 0..1. The colours are constants here, so each
// instantiation is one straight loop.
template <std::uint8_t E, std::uint8_t H>
void rgb_cells(const float* above, const float* here, const float* below, const float* ga,
               const float* gh, const float* gb, float* rgb, std::size_t k0, std::size_t end) {
  for (std::size_t k = k0; k < end; k += 2) {
    const float gv = gh[k];
    float px[3] = {gv, gv, gv};
    if constexpr (E != 1) {
      px[E] = here[k];
      px[2 - E] = gv + 0.25f * ((above[k - 1] - ga[k - 1]) + (above[k + 1] - ga[k + 1]) +
                                (below[k - 1] - gb[k - 1]) + (below[k + 1] - gb[k + 1]));
    } else {
      px[H] = gv + 0.5f * ((here[k - 1] - gh[k - 1]) + (here[k + 1] - gh[k + 1]));
      px[2 - H] = gv + 0.5f * ((above[k] - ga[k]) + (below[k] - gb[k]));
    }
    float* o = rgb + k * 3;
    for (std::size_t c = 0; c < 3; ++c) o[c] = std::clamp(px[c], 0.0f, 1.0f);
  }
}

using RgbCells = void (*)(const float*, const float*, const float*, const float*, const float*,
                          const float*, float*, std::size_t, std::size_t);

// `rgb_cells` for the colours (e, h), each at most 2.
constexpr std::array<std::array<RgbCells, 3>, 3> kRgbCells = {{
    {{rgb_cells<0, 0>, rgb_cells<0, 1>, rgb_cells<0, 2>}},
    {{rgb_cells<1, 0>, rgb_cells<1, 1>, rgb_cells<1, 2>}},
    {{rgb_cells<2, 0>, rgb_cells<2, 1>, rgb_cells<2, 2>}},
}};

// AHD works on tiles of a band's rows and this many columns, so that the planes of one tile stay
// in the core's cache.
constexpr std::size_t kAhdTileColumns = 128;

// The planes of one AHD tile and its window around it, kept by the thread that runs it: each
// step writes every value the next reads, so they need no clearing between tiles.
struct AhdScratch {
  std::vector<float> green[2], rgb[2];
  std::vector<float> lab[2][3];   // L*, a*, b* planes
  std::vector<std::int8_t> homo;  // horizontal count less vertical count
  std::vector<int> column;        // the choice's column sums of one row
  std::vector<float> piece;       // one output row of the tile, when it is handed on

  void reserve(std::size_t cells, std::size_t cols) {
    if (green[0].size() < cells)
      for (std::size_t d = 0; d < 2; ++d) {
        green[d].resize(cells);
        rgb[d].resize(cells * 3);
        for (auto& plane : lab[d]) plane.resize(cells);
      }
    if (homo.size() < cells) homo.resize(cells);
    if (column.size() < cols) column.resize(cols);
  }
};

// AHD tile by tile. Each output row of a tile is written where place(y, x0, scratch) says
// (3 floats for each of the tile's tw pixels), then done(y, x0, tw, values) is called.
template <class Place, class Done>
void ahd_tiles(const Padded& p, std::array<std::uint8_t, 4> phase, const Matrix3& m,
               std::uint32_t band_rows, const Place& place, const Done& done) {
  const std::size_t w = p.width, h = p.height, stride = p.stride;
  const float white[3] = {0.9642f, 1.0f, 0.8249f};
  float xyz[9];
  for (std::size_t i = 0; i < 9; ++i) xyz[i] = static_cast<float>(m[i]) / white[i / 3];
  static const LabCurve f;
  const std::size_t band = std::max<std::uint32_t>(band_rows, 1);
  const std::size_t tiles = (w + kAhdTileColumns - 1) / kAhdTileColumns;
  tbb::enumerable_thread_specific<AhdScratch> scratch;
  corvanthel_base::pool_for(std::size_t{0}, (h + band - 1) / band * tiles, [&](std::size_t t) {
    const std::size_t b = t / tiles * band, n = std::min(band, h - b), rows = n + 6;
    const std::size_t x0 = t % tiles * kAhdTileColumns, tw = std::min(kAhdTileColumns, w - x0),
                      cols = tw + 8;
    // Window (r, k) is image row b + r − 3 and image column x0 + k − 4: the rows and columns
    // each step needs around the tile's pixels, which the plane's border provides.
    AhdScratch& s = scratch.local();
    s.reserve(rows * cols, cols);
    const auto plane_row = [&](std::size_t r) {
      return p.samples.data() + (b + r + 3) * stride + x0 + 2;
    };
    // The colours of the window row's even and odd columns.
    const auto row_colours = [&](std::size_t r) {
      const std::size_t y = (b + r + 1) % 2;
      return std::array{colour(phase, x0 % 2, y), colour(phase, (x0 + 1) % 2, y)};
    };
    // (a) Green in both directions.
    for (std::size_t r = 0; r < rows; ++r) {
      const float* pr = plane_row(r);
      const std::array<std::uint8_t, 2> cc = row_colours(r);
      float* g0 = s.green[0].data() + r * cols;
      float* g1 = s.green[1].data() + r * cols;
      for (std::size_t k = 0; k < cols; ++k) {
        const float sv = pr[k];
        if (cc[k % 2] == 1) {
          g0[k] = g1[k] = sv;
          continue;
        }
        const auto estimate = [&](float n1, float n2, float f1, float f2) {
          const float e = (n1 + n2) * 0.5f + (2 * sv - f1 - f2) * 0.25f;
          return std::clamp(e, std::min(n1, n2), std::max(n1, n2));
        };
        const auto up = static_cast<std::ptrdiff_t>(stride);
        const float* q = pr + k;
        g0[k] = estimate(q[-1], q[1], q[-2], q[2]);
        g1[k] = estimate(q[-up], q[up], q[-2 * up], q[2 * up]);
      }
    }
    // (b) RGB and L*a*b* of each direction.
    for (std::size_t d = 0; d < 2; ++d) {
      const float* g = s.green[d].data();
      for (std::size_t r = 1; r + 1 < rows; ++r) {
        const float* above = plane_row(r - 1);
        const float* here = plane_row(r);
        const float* below = plane_row(r + 1);
        const float* ga = g + (r - 1) * cols;
        const float* gh = g + r * cols;
        const float* gb = g + (r + 1) * cols;
        const std::array<std::uint8_t, 2> cc = row_colours(r);
        float* rgb = s.rgb[d].data() + r * cols * 3;
        // The even and the odd cells of the row, each of one colour.
        for (std::size_t k0 = 1; k0 < 3; ++k0)
          kRgbCells[cc[k0 % 2]][cc[(k0 + 1) % 2]](above, here, below, ga, gh, gb, rgb, k0,
                                                  cols - 1);
        // L*a*b* of every cell by the table, then by the curve itself where a value fell
        // outside the table's range.
        float* lab_l = s.lab[d][0].data() + r * cols;
        float* lab_a = s.lab[d][1].data() + r * cols;
        float* lab_b = s.lab[d][2].data() + r * cols;
        bool outside = false;
        std::size_t k = 1;
#if defined(__SSE2__)
        // Four cells at a time, with the same operations in the same order as the loop below.
        for (; k + 4 < cols; k += 4) {
          const float* o = rgb + k * 3;
          const __m128 r = _mm_set_ps(o[9], o[6], o[3], o[0]);
          const __m128 g = _mm_set_ps(o[10], o[7], o[4], o[1]);
          const __m128 b = _mm_set_ps(o[11], o[8], o[5], o[2]);
          const auto row = [&](std::size_t i) {
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(xyz[i]), r),
                                         _mm_mul_ps(_mm_set1_ps(xyz[i + 1]), g)),
                              _mm_mul_ps(_mm_set1_ps(xyz[i + 2]), b));
          };
          const __m128 v0 = row(0), v1 = row(3), v2 = row(6);
          outside |= _mm_movemask_ps(_mm_and_ps(_mm_and_ps(f.in_table4(v0), f.in_table4(v1)),
                                                f.in_table4(v2))) != 0xF;
          const __m128 fx = f.from_table4(v0), fy = f.from_table4(v1), fz = f.from_table4(v2);
          _mm_storeu_ps(lab_l + k,
                        _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(116.0f), fy), _mm_set1_ps(16.0f)));
          _mm_storeu_ps(lab_a + k, _mm_mul_ps(_mm_set1_ps(500.0f), _mm_sub_ps(fx, fy)));
          _mm_storeu_ps(lab_b + k, _mm_mul_ps(_mm_set1_ps(200.0f), _mm_sub_ps(fy, fz)));
        }
#endif
        for (; k + 1 < cols; ++k) {
          const float* o = rgb + k * 3;
          const float v0 = xyz[0] * o[0] + xyz[1] * o[1] + xyz[2] * o[2];
          const float v1 = xyz[3] * o[0] + xyz[4] * o[1] + xyz[5] * o[2];
          const float v2 = xyz[6] * o[0] + xyz[7] * o[1] + xyz[8] * o[2];
          outside |= !(LabCurve::in_table(v0) && LabCurve::in_table(v1) && LabCurve::in_table(v2));
          const float fx = f.from_table(v0), fy = f.from_table(v1), fz = f.from_table(v2);
          lab_l[k] = 116.0f * fy - 16.0f, lab_a[k] = 500.0f * (fx - fy),
          lab_b[k] = 200.0f * (fy - fz);
        }
        if (outside)
          for (std::size_t k = 1; k + 1 < cols; ++k) {
            const float* o = rgb + k * 3;
            float v[3];
            for (std::size_t i = 0; i < 3; ++i)
              v[i] = xyz[i * 3] * o[0] + xyz[i * 3 + 1] * o[1] + xyz[i * 3 + 2] * o[2];
            const float fx = f(v[0]), fy = f(v[1]), fz = f(v[2]);
            lab_l[k] = 116.0f * fy - 16.0f, lab_a[k] = 500.0f * (fx - fy),
            lab_b[k] = 200.0f * (fy - fz);
          }
      }
    }
    // (c) Homogeneity: each direction's count of neighbours within both thresholds, kept as
    // the horizontal count less the vertical one, whose 3 × 3 sums compare as the counts' do.
    for (std::size_t r = 2; r + 2 < rows; ++r) {
      const std::size_t row = r * cols;
      const float* hl = s.lab[0][0].data() + row;
      const float* ha = s.lab[0][1].data() + row;
      const float* hb = s.lab[0][2].data() + row;
      const float* vl = s.lab[1][0].data() + row;
      const float* va = s.lab[1][1].data() + row;
      const float* vb = s.lab[1][2].data() + row;
      std::int8_t* diff = s.homo.data() + row;
      const auto up = static_cast<std::ptrdiff_t>(cols);
      // Straight-line per cell, without arrays or branches, so that the loop vectorises; the
      // arithmetic is the one of the definition, term by term.
      std::size_t k = 2;
#if defined(__SSE2__)
      // Four cells at a time, term by term as in the loop below. A comparison's mask is −1 where
      // it holds, so the count is the vertical masks' sum less the horizontal ones'.
      const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
      for (; k + 6 <= cols; k += 4) {
        const auto at = [&](const float* l, std::ptrdiff_t o) { return _mm_loadu_ps(l + k + o); };
        const auto dl = [&](const float* l, std::ptrdiff_t o) {
          return _mm_and_ps(_mm_sub_ps(at(l, 0), at(l, o)), magnitude);
        };
        const auto dc = [&](const float* a, const float* b, std::ptrdiff_t o) {
          const __m128 da = _mm_sub_ps(at(a, 0), at(a, o)), db = _mm_sub_ps(at(b, 0), at(b, o));
          return _mm_add_ps(_mm_mul_ps(da, da), _mm_mul_ps(db, db));
        };
        const std::ptrdiff_t kl = -1, kr = 1, ku = -up, kd = up;
        const __m128 el =
            _mm_min_ps(_mm_max_ps(dl(hl, kl), dl(hl, kr)), _mm_max_ps(dl(vl, ku), dl(vl, kd)));
        const __m128 ec = _mm_min_ps(_mm_max_ps(dc(ha, hb, kl), dc(ha, hb, kr)),
                                     _mm_max_ps(dc(va, vb, ku), dc(va, vb, kd)));
        const auto both = [&](const float* l, const float* a, const float* b, std::ptrdiff_t o) {
          return _mm_castps_si128(
              _mm_and_ps(_mm_cmple_ps(dl(l, o), el), _mm_cmple_ps(dc(a, b, o), ec)));
        };
        __m128i horizontal = _mm_setzero_si128(), vertical = _mm_setzero_si128();
        for (const std::ptrdiff_t o : {kl, kr, ku, kd}) {
          horizontal = _mm_add_epi32(horizontal, both(hl, ha, hb, o));
          vertical = _mm_add_epi32(vertical, both(vl, va, vb, o));
        }
        const __m128i count = _mm_sub_epi32(vertical, horizontal);
        const __m128i narrow = _mm_packs_epi16(_mm_packs_epi32(count, count), count);
        const auto bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(narrow));
        std::memcpy(diff + k, &bytes, 4);
      }
#endif
      for (; k + 2 < cols; ++k) {
        // Neighbours left, right, up and down, as offsets from cell k.
        const std::ptrdiff_t kl = -1, kr = 1, ku = -up, kd = up;
        const auto dl = [&](const float* l, std::ptrdiff_t o) {
          return std::abs(l[k] - (l + k)[o]);
        };
        const auto dc = [&](const float* a, const float* b, std::ptrdiff_t o) {
          const float da = a[k] - (a + k)[o], db = b[k] - (b + k)[o];
          return da * da + db * db;
        };
        const float hl_l = dl(hl, kl), hl_r = dl(hl, kr), hl_u = dl(hl, ku), hl_d = dl(hl, kd);
        const float vl_l = dl(vl, kl), vl_r = dl(vl, kr), vl_u = dl(vl, ku), vl_d = dl(vl, kd);
        const float hc_l = dc(ha, hb, kl), hc_r = dc(ha, hb, kr), hc_u = dc(ha, hb, ku),
                    hc_d = dc(ha, hb, kd);
        const float vc_l = dc(va, vb, kl), vc_r = dc(va, vb, kr), vc_u = dc(va, vb, ku),
                    vc_d = dc(va, vb, kd);
        const float el = std::min(std::max(hl_l, hl_r), std::max(vl_u, vl_d));
        const float ec = std::min(std::max(hc_l, hc_r), std::max(vc_u, vc_d));
        const int count = int(hl_l <= el) * int(hc_l <= ec) + int(hl_r <= el) * int(hc_r <= ec) +
                          int(hl_u <= el) * int(hc_u <= ec) + int(hl_d <= el) * int(hc_d <= ec) -
                          int(vl_l <= el) * int(vc_l <= ec) - int(vl_r <= el) * int(vc_r <= ec) -
                          int(vl_u <= el) * int(vc_u <= ec) - int(vl_d <= el) * int(vc_d <= ec);
        diff[k] = static_cast<std::int8_t>(count);
      }
    }
    // (d) Choice by the 3 × 3 sums, its rows summed first.
    for (std::size_t y = 0; y < n; ++y) {
      const std::size_t r = y + 3;
      float* piece = place(b + y, x0, s);
      const std::int8_t* above = s.homo.data() + (r - 1) * cols;
      const std::int8_t* here = s.homo.data() + r * cols;
      const std::int8_t* below = s.homo.data() + (r + 1) * cols;
      int* column = s.column.data();
      for (std::size_t k = 3; k < tw + 5; ++k) column[k] = above[k] + here[k] + below[k];
      for (std::size_t x = 0; x < tw; ++x) {
        const std::size_t k = x + 4;
        const int sum = column[k - 1] + column[k] + column[k + 1];
        const float* hp = s.rgb[0].data() + (r * cols + k) * 3;
        const float* vp = s.rgb[1].data() + (r * cols + k) * 3;
        float* o = piece + x * 3;
        for (std::size_t c = 0; c < 3; ++c)
          o[c] = sum > 0 ? hp[c] : sum < 0 ? vp[c] : (hp[c] + vp[c]) * 0.5f;
      }
      done(b + y, x0, tw, static_cast<const float*>(piece));
    }
  });
}

}  // namespace

std::vector<float> ahd(const Padded& p, std::array<std::uint8_t, 4> phase, const Matrix3& m,
                       std::uint32_t band_rows) {
  const std::size_t w = p.width;
  std::vector<float> out = par::zeroed<float>(w * std::size_t{p.height} * 3);
  ahd_tiles(
      p, phase, m, band_rows,
      [&](std::size_t y, std::size_t x0, AhdScratch&) { return out.data() + (y * w + x0) * 3; },
      [](std::size_t, std::size_t, std::size_t, const float*) {});
  return out;
}

void demosaic_into(const Padded& padded, std::array<std::uint8_t, 4> phase, DemosaicMethod method,
                   const Matrix3& camera_to_xyz, const RowPiece& sink) {
  const std::size_t w = padded.width, h = padded.height;
  if (method == DemosaicMethod::Ahd && w > 0 && h > 0 &&
      padded.samples.size() >= padded.stride * (h + 12)) {
    ahd_tiles(
        padded, phase, camera_to_xyz, 32,
        [](std::size_t, std::size_t, AhdScratch& s) {
          if (s.piece.size() < kAhdTileColumns * 3) s.piece.resize(kAhdTileColumns * 3);
          return s.piece.data();
        },
        [&](std::size_t y, std::size_t x0, std::size_t tw, const float* values) {
          sink(y, x0, std::span<const float>(values, tw * 3));
        });
    return;
  }
  const std::vector<float> rgb = demosaic(padded, phase, method, camera_to_xyz);
  corvanthel_base::pool_for(std::size_t{0}, h, [&](std::size_t y) {
    sink(y, 0, std::span<const float>(rgb.data() + y * w * 3, w * 3));
  });
}

std::vector<float> demosaic(const Padded& padded, std::array<std::uint8_t, 4> phase,
                            DemosaicMethod method, const Matrix3& camera_to_xyz) {
  const std::size_t w = padded.width, h = padded.height;
  if (w == 0 || h == 0 || padded.samples.size() < padded.stride * (h + 12))
    return std::vector<float>(w * h * 3, 0.0f);
  const auto code = static_cast<std::uint8_t>(method);
  if (code == 2) return ahd(padded, phase, camera_to_xyz, 32);
  return kernels(padded, phase, code != 0);
}

}  // namespace demosaic

}  // namespace corvanthel_raw
