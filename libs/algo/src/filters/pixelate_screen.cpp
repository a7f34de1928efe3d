// Color Halftone and Mezzotint: the two screening Pixelate filters.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_algo/pixelate.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo::pixelate {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_geom::Rect;

constexpr float kQuarterPi = 0.7853982f;

// The floor of v as a 64-bit integer, 0 for a value that is not a number, the nearest limit past
// them. Inside ±2^62 the truncation is exact and one less where it lies above v; a float of that
// size is a whole number, which truncates to itself.
std::int64_t floor_to_int(float v) {
  if (std::abs(v) < 4.611686e18f) {
    const auto i = static_cast<std::int64_t>(v);
    return float(i) > v ? i - 1 : i;
  }
  return corvanthel_base::saturating_cast<std::int64_t>(std::floor(v));
}

// One channel's screen of Color Halftone: its angle's sine and cosine, the cell size (the largest
// dot radius × √2), and the dot radius of each cell met so far (negative until worked out).
class HalftoneScreen {
 public:
  HalftoneScreen(const Image& source, std::size_t channel, const Rect& bounds, const Rect& tile,
                 float sine, float cosine, float dot, bool cmyk)
      : source_(source),
        channel_(channel),
        clamp_(source.rect.intersect(bounds)),
        ox_(float(bounds.x0)),
        oy_(float(bounds.y0)),
        sin_(sine),
        cos_(cosine),
        m_(dot * 1.4142135f),
        reach_(dot + 0.5f),
        cmyk_(cmyk) {
    // The cells the tile's pixels can reach: those around the turned corners of the tile, three
    // more on every side so that rounding never leaves the table.
    std::int64_t i0 = INT64_MAX, i1 = INT64_MIN, j0 = INT64_MAX, j1 = INT64_MIN;
    for (const float x : {float(tile.x0) + 0.5f, float(tile.x1) - 0.5f})
      for (const float y : {float(tile.y0) + 0.5f, float(tile.y1) - 0.5f}) {
        const auto [rx, ry] = turned(x, y);
        const std::int64_t i = floor_to_int(ry / m_), j = floor_to_int(rx / m_);
        i0 = std::min(i0, i);
        i1 = std::max(i1, i);
        j0 = std::min(j0, j);
        j1 = std::max(j1, j);
      }
    const std::int64_t rows = i1 - i0, cols = j1 - j0;
    // A cell is at least √2 pixels wide, so the table holds about as many cells as the tile has
    // pixels; a grid turned by an angle that is not a number has no table.
    const auto limit = std::int64_t(tile.area()) * 2 + 4096;
    if (rows >= 0 && cols >= 0 && rows < limit && cols < limit && (rows + 7) * (cols + 7) < limit) {
      i0_ = i0 - 3;
      j0_ = j0 - 3;
      rows_ = rows + 7;
      cols_ = cols + 7;
      radius_.assign(std::size_t(rows_ * cols_), -1.0f);
#if defined(__SSE2__)
      // Every cell's radius ahead, for the nine-cell lanes above.
      for (std::int64_t i = 0; i < rows_; ++i)
        for (std::int64_t j = 0; j < cols_; ++j) {
          const float xc = (0.5f + float(j0_ + j)) * m_, yc = (0.5f + float(i0_ + i)) * m_;
          radius_[std::size_t(i * cols_ + j)] = dot_radius(xc, yc);
        }
      full_ = std::all_of(radius_.begin(), radius_.end(), [](float r) { return r >= 0.0f; });
#endif
    }
  }

  // The coverage W of the pixel centre (x + 0.5, y + 0.5): the largest over the nine cells around
  // its home cell whose centres lie within a dot's reach.
  [[nodiscard]] float coverage(std::int64_t x, std::int64_t y) {
    const auto [rx, ry] = turned(float(x) + 0.5f, float(y) + 0.5f);
    const std::int64_t ci = floor_to_int(ry / m_), cj = floor_to_int(rx / m_);
#if defined(__SSE2__)
    // The nine cells as three rows of three lanes, each lane's operations those of the loop
    // below, so that W is the same value; a cell's radius comes from the table filled ahead.
    const std::int64_t ti = ci - 1 - i0_, tj = cj - 1 - j0_;
    if (full_ && ti >= 0 && tj >= 0 && ti + 3 <= rows_ && tj + 3 <= cols_) {
      const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
      const __m128 m = _mm_set1_ps(m_);
      const __m128 xc = _mm_mul_ps(
          _mm_add_ps(_mm_set1_ps(0.5f), _mm_setr_ps(float(cj - 1), float(cj), float(cj + 1), 0.0f)),
          m);
      const __m128 dx = _mm_sub_ps(xc, _mm_set1_ps(rx));
      const __m128 dx2 = _mm_mul_ps(dx, dx);
      const __m128 reach2 = _mm_set1_ps(reach_ * reach_);
      // Lanes 0 to 2 of each row; the fourth is left out.
      const __m128 lanes = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
      __m128 best = zero;
      for (std::int64_t k = 0; k < 3; ++k) {
        const float yc = (0.5f + float(ci - 1 + k)) * m_;
        const __m128 d2 = _mm_add_ps(dx2, _mm_set1_ps((yc - ry) * (yc - ry)));
        const __m128 in = _mm_and_ps(_mm_cmplt_ps(d2, reach2), lanes);
        const __m128 d = _mm_sqrt_ps(d2);
        const float* row = radius_.data() + std::size_t((ti + k) * cols_ + tj);
        const __m128 r = _mm_setr_ps(row[0], row[1], row[2], 0.0f);
        // std::clamp(r − d + 0.5, 0, 1) and std::min(that, π r²), NaNs kept where they keep them.
        const __m128 v = _mm_add_ps(_mm_sub_ps(r, d), _mm_set1_ps(0.5f));
        const __m128 below = _mm_cmplt_ps(v, zero), above = _mm_cmplt_ps(one, v);
        __m128 c = _mm_or_ps(_mm_and_ps(below, zero), _mm_andnot_ps(below, v));
        c = _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(above, c));
        const __m128 area = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(3.1415927f), r), r);
        const __m128 less = _mm_cmplt_ps(area, c);
        c = _mm_or_ps(_mm_and_ps(less, area), _mm_andnot_ps(less, c));
        // W takes a cover only when it is above what W holds: NaNs and values not above 0 never.
        const __m128 taken = _mm_and_ps(in, _mm_cmpgt_ps(c, zero));
        c = _mm_and_ps(taken, c);
        best = _mm_max_ps(best, c);
      }
      best = _mm_max_ps(best, _mm_shuffle_ps(best, best, _MM_SHUFFLE(1, 0, 3, 2)));
      best = _mm_max_ps(best, _mm_shuffle_ps(best, best, _MM_SHUFFLE(2, 3, 0, 1)));
      return _mm_cvtss_f32(best);
    }
#endif
    float w = 0.0f;
    for (std::int64_t i = ci - 1; i <= ci + 1; ++i)
      for (std::int64_t j = cj - 1; j <= cj + 1; ++j) {
        const float xc = (0.5f + float(j)) * m_, yc = (0.5f + float(i)) * m_;
        const float d2 = (xc - rx) * (xc - rx) + (yc - ry) * (yc - ry);
        if (!(d2 < reach_ * reach_)) continue;
        const float d = std::sqrt(d2);
        const float r = radius(i, j, xc, yc);
        const float cover = std::min(std::clamp(r - d + 0.5f, 0.0f, 1.0f), 3.1415927f * r * r);
        if (cover > w) w = cover;
      }
    return w;
  }

 private:
  // The turned coordinates (rx, ry) of an image point.
  [[nodiscard]] std::array<float, 2> turned(float x, float y) const {
    const float u = x - ox_, v = y - oy_;
    return {cos_ * u + sin_ * v, cos_ * v - sin_ * u};
  }

  [[nodiscard]] float radius(std::int64_t i, std::int64_t j, float xc, float yc) {
    const std::int64_t ti = i - i0_, tj = j - j0_;
    if (ti < 0 || tj < 0 || ti >= rows_ || tj >= cols_) return dot_radius(xc, yc);
    float& slot = radius_[std::size_t(ti * cols_ + tj)];
    if (!(slot >= 0.0f)) slot = dot_radius(xc, yc);
    return slot;
  }

  // The radius of the dot of the cell centred at (xc, yc) in turned space, from the mean of five
  // taps around the centre in image space.
  [[nodiscard]] float dot_radius(float xc, float yc) const {
    const float px = xc * cos_ - yc * sin_ + ox_, py = xc * sin_ + yc * cos_ + oy_;
    const float q = m_ / 4.0f;
    constexpr std::array<std::array<float, 2>, 5> kTaps{
        {{0, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};
    float sum = 0.0f;
    for (const auto& [tx, ty] : kTaps) {
      if (clamp_.is_empty()) continue;
      const std::int64_t sx = std::clamp<std::int64_t>(floor_to_int(px + tx * q), clamp_.x0,
                                                       std::int64_t(clamp_.x1) - 1);
      const std::int64_t sy = std::clamp<std::int64_t>(floor_to_int(py + ty * q), clamp_.y0,
                                                       std::int64_t(clamp_.y1) - 1);
      sum += source_.samples[source_.index(sx, sy) + channel_];
    }
    const float mean = std::clamp(sum / 5.0f, 0.0f, 1.0f);
    const float ink = cmyk_ ? mean : 1.0f - mean;
    if (ink <= kQuarterPi) return m_ * std::sqrt(ink / 3.1415927f);
    // Past the inscribed circle the dot grows to half a pixel beyond the cell's corners at full
    // ink, so that solid ink leaves no paper showing where four cells meet.
    const float t = (ink - kQuarterPi) / 0.21460181f;
    return m_ * (0.5f + 0.2071068f * t) + 0.5f * t;
  }

  const Image& source_;
  std::size_t channel_;
  Rect clamp_;
  float ox_, oy_, sin_, cos_, m_, reach_;
  bool cmyk_;
  std::int64_t i0_ = 0, j0_ = 0, rows_ = 0, cols_ = 0;
  std::vector<float> radius_;
  // Whether every radius of the table is known (none is NaN).
  bool full_ = false;
};

// The image's pixels as straight R, G, B: the channels Color Halftone and Mezzotint screen in Lab.
Image rgb_of(const Image& image, const TileContext& ctx) {
  Image rgb{{}, image.rect, 3};
  rgb.samples.reserve(std::size_t(image.rect.area()) * 3);
  const corvanthel_color::PixelFormat format{ctx.mode, corvanthel_color::SampleType::F32,
                                             ctx.alpha};
  for (std::size_t at = 0; at < image.samples.size(); at += image.channels) {
    const auto p = corvanthel_raster::to_rgba(
        format, std::span<const float>(image.samples.data() + at, image.channels));
    rgb.samples.insert(rgb.samples.end(), p.begin(), p.begin() + 3);
  }
  return rgb;
}

// Writes the screened R, G, B of a Lab pixel back as Lab, alpha (when present) as it was.
void store_lab(const TileContext& ctx, const std::array<float, 3>& rgb, float* px,
               std::size_t channels) {
  const float alpha = ctx.alpha ? px[channels - 1] : 1.0f;
  std::array<float, 8> lab{};
  corvanthel_raster::from_rgba_into({ColorMode::Lab, corvanthel_color::SampleType::F32, ctx.alpha},
                                    {rgb[0], rgb[1], rgb[2], alpha}, lab);
  std::copy_n(lab.begin(), channels, px);
}

// How many channels a Lab pixel of this image carries: three and alpha; none when it is short.
bool lab_screen(const Image& image, const TileContext& ctx) {
  return ctx.mode == ColorMode::Lab && image.channels == 3 + (ctx.alpha ? 1u : 0u);
}

}  // namespace

std::vector<float> color_halftone(const Image& image, const Rect& tile, const TileContext& ctx,
                                  float max_radius, const std::array<float, 4>& angles) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  const bool lab = ctx.mode == ColorMode::Lab;
  if (tile.is_empty() || c == 0 || (lab && !lab_screen(image, ctx))) return out;
  const std::size_t colours = lab ? 3 : (ctx.alpha ? c - 1 : c);
  if (colours == 0 || colours > 8) return out;
  const bool cmyk = ctx.mode == ColorMode::Cmyk;
  const float r = std::isnan(max_radius) ? 1.0f : std::max(max_radius, 1.0f);
  const Image rgb = lab ? rgb_of(image, ctx) : Image{};
  const Image& source = lab ? rgb : image;
  const auto tw = std::size_t(tile.width());
  // In Lab the three screens are kept apart until all are known, then stored as one colour.
  std::vector<float> screened(lab ? std::size_t(tile.area()) * 3 : 0);
  for (std::size_t k = 0; k < colours; ++k) {
    const float turn = angles[std::min<std::size_t>(k, 3)] * 0.017453292f;
    HalftoneScreen screen(source, k, ctx.bounds, tile, std::sin(turn), std::cos(turn), r, cmyk);
    for (std::int64_t y = tile.y0; y < tile.y1; ++y)
      for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
        const std::size_t at = std::size_t(y - tile.y0) * tw + std::size_t(x - tile.x0);
        const float cover = screen.coverage(x, y);
        (lab ? screened[at * 3 + k] : out[at * c + k]) = cmyk ? cover : 1.0f - cover;
      }
  }
  if (lab)
    for (std::size_t at = 0; at < std::size_t(tile.area()); ++at)
      store_lab(ctx, {screened[at * 3], screened[at * 3 + 1], screened[at * 3 + 2]},
                out.data() + at * c, c);
  return out;
}

float mezzo_threshold(MezzotintType kind, std::int64_t x, std::int64_t y, std::uint32_t channel,
                      std::uint32_t seed) {
  constexpr std::uint32_t k1 = 0x8da6b343u, k2 = 0xd8163841u, k3 = 0xcb1ab31fu;
  const std::uint32_t s = seed * 0x9e3779b9u, c = channel * k3;
  const auto u = [](std::uint32_t key) { return fxutil::unit_hash(key); };
  // Floor division, so that blocks and dashes keep their size across negative coordinates.
  const auto div = [](std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
  };
  const auto dots = [&](std::int64_t i, std::int64_t j) {
    return u(std::uint32_t(i) * k1 ^ std::uint32_t(j) * k2 ^ c ^ s);
  };
  const auto lines = [&](std::int64_t length) {
    const auto p = std::int64_t(u(std::uint32_t(y) * k2 ^ s ^ (c + 0xbc2bfcd8u)) * float(length));
    const std::int64_t col = div(x + p, length);
    return u(std::uint32_t(y) * k2 ^ s ^ c ^ std::uint32_t(col) * k1);
  };
  const auto strokes = [&](std::int64_t length) {
    const std::int64_t d = x - y;
    const auto p = std::int64_t(u(std::uint32_t(d) * k1 ^ s ^ (c + 0xab36fc0eu)) * float(length));
    const std::int64_t col = div(x + y + p, length);
    return u((c + 0x9a41fb44u) ^ std::uint32_t(d) * k2 ^ s ^ std::uint32_t(col) * k1);
  };
  switch (kind) {
    case MezzotintType::FineDots: return dots(x, y);
    case MezzotintType::MediumDots: return dots(x >> 1, y >> 1);
    case MezzotintType::CoarseDots: return dots(div(x, 3), div(y, 3));
    case MezzotintType::GrainyDots:
      return 0.5f * (dots(x, y) + u(std::uint32_t(div(x, 3)) * k1 ^ std::uint32_t(div(y, 3)) * k2 ^
                                    (c + 0x8dbae5d9u) ^ s));
    case MezzotintType::ShortLines: return lines(6);
    case MezzotintType::MediumLines: return lines(14);
    case MezzotintType::LongLines: return lines(32);
    case MezzotintType::ShortStrokes: return strokes(5);
    case MezzotintType::MediumStrokes: return strokes(10);
    case MezzotintType::LongStrokes: return strokes(20);
  }
  // A kind from outside the list screens as fine dots.
  return dots(x, y);
}

std::vector<float> mezzotint(const Image& image, const Rect& tile, const TileContext& ctx,
                             MezzotintType kind, std::uint32_t seed) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  const bool lab = ctx.mode == ColorMode::Lab;
  if (tile.is_empty() || c == 0 || (lab && !lab_screen(image, ctx))) return out;
  const std::size_t colours = ctx.alpha ? c - 1 : c;
  const corvanthel_color::PixelFormat format{ctx.mode, corvanthel_color::SampleType::F32,
                                             ctx.alpha};
  float* px = out.data();
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, px += c) {
      if (!lab) {
        for (std::size_t k = 0; k < colours; ++k)
          px[k] = px[k] > mezzo_threshold(kind, x, y, std::uint32_t(k), seed) ? 1.0f : 0.0f;
        continue;
      }
      const auto p = corvanthel_raster::to_rgba(format, std::span<const float>(px, c));
      std::array<float, 3> rgb{};
      for (std::size_t k = 0; k < 3; ++k)
        rgb[k] = p[k] > mezzo_threshold(kind, x, y, std::uint32_t(k), seed) ? 1.0f : 0.0f;
      store_lab(ctx, rgb, px, c);
    }
  return out;
}

}  // namespace corvanthel_algo::pixelate
