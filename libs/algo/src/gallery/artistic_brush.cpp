// The Brush Strokes effects and their helpers.
#include "corvanthel_algo/artistic_brush.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "corvanthel_algo/artistic_painting.hpp"
#include "gallery/artistic_params.hpp"
#include "gallery/artistic_rows.hpp"

namespace corvanthel_algo::artistic_fx::brush {

namespace {

using artistic::GalleryEffect;
using px8::Field;
using px8::Img;
using px8::Plane;

// A parameter rounded half away from zero, below 0 counting as 0 and capped at `cap`; `nan`
// when the stored value is not a number.
std::size_t stroke_whole(const GalleryEffect& e, const char* key, double cap, std::size_t nan) {
  const float v = e.get(key);
  if (std::isnan(v)) return nan;
  // Rounding comes before the clamp, so an infinite value ends at an end of the range. The cap
  // also keeps the table lookups in bounds: callers index the 26 entries of `kRadius` under cap
  // 25, the 16 of `kPressure` under cap 15, and the 15 of `kSigma` with s − 1 under cap 15.
  return static_cast<std::size_t>(std::clamp(std::round(double(v)), 0.0, cap));
}

// max(a − b, 0) byte by byte over the shorter plane.
Plane stroke_less(const Plane& a, const Plane& b) {
  Plane out(std::min(a.size(), b.size()));
  px8::for_indices(out.size(), [&](std::size_t i) { out[i] = a[i] > b[i] ? a[i] - b[i] : 0; });
  return out;
}

// min(⌊f x + 0.5⌋, 255) of every byte; a product that is not finite gives 0.
void stroke_scale(Plane& plane, double f) {
  px8::for_indices(plane.size(), [&](std::size_t i) {
    // The finite test must come before the cast, since clamping a NaN leaves it a NaN and
    // converting that to a byte is undefined.
    const double v = std::floor(f * plane[i] + 0.5);
    plane[i] = std::isfinite(v) ? static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)) : 0;
  });
}

// The effects' last two steps: the value put back into `colour`, the input's alpha restored.
Img with_stroke_value(const Img& input, Img colour, const Plane& value) {
  transfer_value(colour, value);
  restore_alpha(input, colour);
  return colour;
}

// The four-neighbour kernel of `sharpen` over one plane.
Plane sharpen_plane(const Plane& p, std::size_t w, std::size_t h, double k) {
  // Returning here keeps the row pointers below from indexing an empty plane.
  if (w == 0 || h == 0) return Plane(p.size(), 0);
  Plane out(p.size());
  px8::for_rows(h, [&](std::size_t y) {
    const std::uint8_t* row = &p[y * w];
    const std::uint8_t* up = &p[(y == 0 ? 0 : y - 1) * w];
    const std::uint8_t* down = &p[(y + 1 == h ? y : y + 1) * w];
    for (std::size_t x = 0; x < w; ++x) {
      const double c = row[x];
      const double s =
          ((double(row[x == 0 ? 0 : x - 1]) + double(row[x + 1 == w ? x : x + 1])) + up[x]) +
          down[x];
      // This is c plus k times its difference from the four neighbours, each product rounded on
      // its own. On a flat area s is 4c, the two products cancel and c comes back unchanged. With
      // k = 0.25, c = 100 and s = 360 it gives 100 + 100 − 90 = 110. At the borders the pixel
      // stands in for its missing neighbour.
      const double v = std::floor((c * 4) * k + 0.5) + c - std::floor(k * s + 0.5);
      out[y * w + x] = std::isnan(v) ? 0 : static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  });
  return out;
}

// The two stroke images of the family, leaning each way along L rows of two-pixel runs at their
// lower median.
std::pair<Img, Img> median_strokes(const Img& img, std::size_t length) {
  // A window holds 2 × length samples, so rank `length` is the lower median: 5 of 10 for length 5.
  // The qualifier picks the wrapper below, which treats windows even in both directions specially,
  // over the px8 function of the same name.
  return {brush::rank_dir_rgb(img, length, 2, false, double(length)),
          brush::rank_dir_rgb(img, length, 2, true, double(length))};
}

}  // namespace

// Mixes `paint` over `base` by the mask: 255 gives paint, 0 gives base, values between a rounded
// linear mix. Mask 51 with paint 200 and base 100 gives (51 × 200 + 204 × 100) / 255 = 120. Pixels
// beyond the shortest of the three inputs keep the base.
Img blend(const Img& paint, const Plane& mask, const Img& base) {
  Img out = Img::copy(base);
  const std::size_t n = std::min({mask.size(), paint.pixels(), base.pixels()});
  px8::for_indices(n, [&](std::size_t i) {
    const double m = mask[i];
    if (m != 0)
      for (std::size_t c = 0; c < 3; ++c)
        out.data[i * 4 + c] = static_cast<std::uint8_t>(std::min(
            std::floor((m * paint.data[i * 4 + c] + (255 - m) * base.data[i * 4 + c]) / 255 + 0.5),
            255.0));
    // Alpha stands outside the mask test, so it comes from `paint` even where the colour stays the
    // base's. The effects here put the input's alpha back at the end.
    out.data[i * 4 + 3] = paint.data[i * 4 + 3];
  });
  return out;
}

// When rows and run are both even, the ranking is done on a copy one column wider, with the first
// column doubled, and the last ranked column is dropped. A row a b c d becomes a a b c d, and
// output column x takes the rank centred on source column x − 1, so the window sits one pixel
// further left. Other windows, and empty images, go straight to px8.
Img rank_dir_rgb(const Img& img, std::size_t rows, std::size_t run, bool slant, double rank) {
  if (rows % 2 != 0 || run % 2 != 0 || img.pixels() == 0)
    return px8::rank_dir_rgb(img, rows, run, slant, rank);
  const std::size_t w = img.width, h = img.height;
  Img wide = Img::unfilled(w + 1, h);
  px8::for_rows(h, [&](std::size_t y) {
    const std::uint8_t* src = &img.data[y * w * 4];
    std::uint8_t* dst = &wide.data[y * (w + 1) * 4];
    std::copy_n(src, 4, dst);
    std::copy_n(src, w * 4, dst + 4);
  });
  const Img ranked = px8::rank_dir_rgb(wide, rows, run, slant, rank);
  Img out = Img::unfilled(w, h);
  px8::for_rows(h, [&](std::size_t y) {
    std::copy_n(&ranked.data[y * (w + 1) * 4], w * 4, &out.data[y * w * 4]);
  });
  return out;
}

Img sharpen(const Img& img, double amount) {
  return Img::map_rgb(
      img, [&](const Plane& p) { return sharpen_plane(p, img.width, img.height, amount); });
}

// Builds a table of pseudo-random offsets from the seed, then deals it out in row order, two
// entries to a pixel. Each entry's state feeds the next, so the table has to be filled in
// sequence; only the dealing is split over indices. An entry lies within ±70 × amplitude, for
// example ±25.2 at 0.36. The same seed, size and amplitude give the same fields.
std::pair<Field, Field> spray_field(std::uint32_t seed, std::size_t width, std::size_t height,
                                    double amplitude) {
  constexpr std::size_t kTable = 7919;
  std::vector<float> table(kTable);
  std::uint32_t s = seed;
  for (float& entry : table) {
    std::uint32_t e = (s ^ (s >> 16) ^ 61u) * 9u;
    e ^= e >> 4;
    // A floating-point product truncated, not a wrapping integer multiply: for large e the two
    // differ in the low bits.
    const auto p = static_cast<std::int64_t>(double(std::int32_t(e)) * 668265261.0);
    // The product stays below 2^61 in magnitude, so it fits the signed 64-bit value. Going through
    // unsigned types then keeps its low 32 bits, for negative products too.
    const auto q = static_cast<std::uint32_t>(static_cast<std::uint64_t>(p));
    s = q ^ (q >> 15);
    entry = static_cast<float>((amplitude * ((double(s & 0xFFFFFFu) / 16777215.0) * 2 - 1)) * 70);
  }
  const std::size_t n = width * height;
  Field dx(n), dy(n);
  px8::for_indices(n, [&](std::size_t i) {
    // The table length is odd, so the pairs shift at the wrap: pixel 3959 takes entries 7918 and
    // 0, and pixel 3960 takes 1 and 2. The pairing therefore repeats after 7919 pixels, not after
    // half as many.
    dx[i] = table[(2 * i) % kTable];
    dy[i] = table[(2 * i + 1) % kTable];
  });
  return {std::move(dx), std::move(dy)};
}

// Averages 2 × reach + 1 samples lying behind the pixel along (dx, dy), at distances reach to 3 ×
// reach. Reach 2 takes distances 2 to 6, so the pixel itself is not among them except where
// clamping leads back to it. Reach 0 returns the field's own values. The result is a new field, so
// a caller may assign it over its input.
Field trailing_mean(const Field& field, std::size_t width, std::size_t height, std::size_t reach,
                    int dx, int dy) {
  Field out(width * height);
  const double factor = 1.0 / double(2 * reach + 1);
  const auto w = std::ptrdiff_t(width), h = std::ptrdiff_t(height);
  px8::for_rows(height, [&](std::size_t y) {
    for (std::ptrdiff_t x = 0; x < w; ++x) {
      double sum = 0;
      for (std::size_t j = 0; j <= 2 * reach; ++j) {
        const auto d = std::ptrdiff_t(reach + j);
        const std::ptrdiff_t sx = std::clamp<std::ptrdiff_t>(x - d * dx, 0, w - 1);
        const std::ptrdiff_t sy = std::clamp<std::ptrdiff_t>(std::ptrdiff_t(y) - d * dy, 0, h - 1);
        sum += field[std::size_t(sy * w + sx)];
      }
      out[y * width + std::size_t(x)] = static_cast<float>(sum * factor);
    }
  });
  return out;
}

// Scales a pixel's three colours by one factor so that the largest becomes `value`, which keeps
// their proportions up to rounding: (200, 100, 50) with value 100 becomes (100, 50, 25). A black
// pixel has no proportions to keep and turns grey at that value. Alpha is left alone.
void transfer_value(Img& img, const Plane& value) {
  const std::size_t n = std::min(value.size(), img.pixels());
  px8::for_indices(n, [&](std::size_t i) {
    std::uint8_t* px = &img.data[i * 4];
    const std::uint8_t m = std::max({px[0], px[1], px[2]});
    if (m == 0) {
      std::fill_n(px, 3, value[i]);
      return;
    }
    const double f = double(value[i]) / m;
    for (std::size_t c = 0; c < 3; ++c)
      px[c] = static_cast<std::uint8_t>(std::min(std::floor(f * px[c] + 0.5), 255.0));
  });
}

void restore_alpha(const Img& input, Img& output) {
  const std::size_t n = std::min(input.pixels(), output.pixels());
  px8::for_indices(n, [&](std::size_t i) { output.data[i * 4 + 3] = input.data[i * 4 + 3]; });
}

Img spatter(const GalleryEffect& effect, const Img& img) {
  if (img.pixels() == 0) return img;
  static constexpr std::array<double, 15> kSigma = {0.0, 0.6, 0.7, 0.8, 1.0, 1.2, 1.4, 1.6,
                                                    1.8, 2.0, 2.2, 2.6, 3.0, 4.0, 5.0};
  const double r = setting(effect, "sprayRadius", 0, 25, 0);
  const std::size_t s = stroke_whole(effect, "smoothness", 15, 0);
  // The two slopes meet at r = 20, where both give 0.36; from there the amplitude climbs faster,
  // to 1.0 at r = 25. `spray_field` multiplies it by 70.
  const double a = r < 20 ? r * 0.018 : (r - 20) * 0.128 + 0.36;
  // Without a spray every offset is 0 (smoothed or not), and the warp keeps every byte.
  if (a == 0) return Img::copy(img);
  auto [dx, dy] = spray_field(effect.seed_or_default(), img.width, img.height, a);
  // Smoothness 0 and 1 leave the noise raw; 2 takes sigma 0.6 and 15 takes 5.0.
  if (s >= 2) {
    const double sigma = kSigma[s - 1];
    dx = px8::field_gauss13(dx, img.width, img.height, sigma);
    dy = px8::field_gauss13(dy, img.width, img.height, sigma);
  }
  Img out = px8::warp(img, dx, dy);
  restore_alpha(img, out);
  return out;
}

Img sprayed_strokes(const GalleryEffect& effect, const Img& img) {
  if (img.pixels() == 0) return img;
  static constexpr std::array<double, 26> kRadius = {
      0.0,  0.02, 0.04, 0.06, 0.08, 0.1, 0.12, 0.14, 0.16, 0.18, 0.2, 0.22, 0.24,
      0.26, 0.28, 0.3,  0.34, 0.38, 0.5, 0.65, 0.75, 0.85, 1.0,  1.5, 2.2,  3.0};
  const std::size_t w = img.width, h = img.height;
  const std::size_t radius = stroke_whole(effect, "sprayRadius", 25, 0);
  // Halved because `trailing_mean` spans twice its reach: a stroke length of 20 gives reach 10 and
  // 21 samples, while 0 and 1 give no trail.
  const std::size_t length = stroke_whole(effect, "strokeLength", 20, 0) / 2;
  // The added 0.07 keeps a spray of up to ±4.9 even at radius 0, so there is no early return for a
  // still field as in `spatter`.
  auto [dx, dy] = spray_field(effect.seed_or_default(), w, h, kRadius[radius] + 0.07);
  const double sigma = length > 0 ? 0.6 : 0.7;
  dx = px8::field_gauss13(dx, w, h, sigma);
  dy = px8::field_gauss13(dy, w, h, sigma);
  if (length > 0) {
    const std::string dir = effect.choice("strokeDirection");
    // Rows count downwards, so the default (1, −1) samples to the lower left of the pixel. A
    // choice matching none of the names below keeps it.
    int sx = 1, sy = -1;
    if (dir == "horizontal") sy = 0;
    if (dir == "leftDiagonal") sy = 1;
    if (dir == "vertical") sx = 0, sy = 1;
    dx = trailing_mean(dx, w, h, length, sx, sy);
    dy = trailing_mean(dy, w, h, length, sx, sy);
  }
  Img out = px8::warp(img, dx, dy);
  restore_alpha(img, out);
  return out;
}

Img angled_strokes(const GalleryEffect& effect, const Img& img) {
  const double t = std::floor(setting(effect, "directionBalance", 0, 100, 0) * 2.55);
  const std::size_t length = std::max<std::size_t>(stroke_whole(effect, "strokeLength", 50, 2), 2);
  const double k = setting(effect, "sharpness", 0, 10, 0) * 0.25;
  const auto [d0, d1] = median_strokes(img, length);
  const Plane mean = painting::mean_plane(img);
  Plane mask(mean.size());
  // Bright pixels get 255 and so take `d0` in the blend, dark ones take `d1`. Balance 0 puts the
  // threshold at 0, which every mean reaches; balance 50 puts it at 127.
  px8::for_indices(mask.size(), [&](std::size_t i) { mask[i] = double(mean[i]) >= t ? 255 : 0; });
  // Averaging the two-level mask gives in-between weights along its borders, so the two stroke
  // directions fade into each other there.
  const Plane soft = px8::box_mean(mask, img.width, img.height, 3, 3);
  Img out = sharpen(blend(d0, soft, d1), k);
  restore_alpha(img, out);
  return out;
}

Img crosshatch(const GalleryEffect& effect, const Img& img) {
  const std::size_t length = std::max<std::size_t>(stroke_whole(effect, "strokeLength", 50, 1), 1);
  const double k = setting(effect, "sharpness", 0, 20, 0) * 0.5;
  const std::size_t passes = std::max<std::size_t>(stroke_whole(effect, "strength", 3, 1), 1);
  // Whole-number halving: length 50 gives rank 25, and length 9 gives rank 4.
  const double rank = double(length / 2);
  Img work = Img::copy(img);
  // Each pass works on the sharpened result of the pass before, so blur and sharpening build up
  // with strength. Alpha is restored once, after the last pass.
  for (std::size_t pass = 0; pass < passes; ++pass) {
    const Img d1 = brush::rank_dir_rgb(work, length, 1, true, rank);
    Img c = brush::rank_dir_rgb(work, length, 1, false, rank);
    const std::size_t n = std::min(c.data.size(), d1.data.size());
    // The bytes are added as ints, so 255 + 255 does not wrap, and the halving drops the fraction.
    px8::for_indices(
        n, [&](std::size_t i) { c.data[i] = std::uint8_t((d1.data[i] + c.data[i]) / 2); });
    work = sharpen(px8::box_mean_rgb(c, 2, 2), k);
  }
  restore_alpha(img, work);
  return work;
}

Img dark_strokes(const GalleryEffect& effect, const Img& img) {
  const double p = setting(effect, "balance", 0, 10, 0) * 10;
  const double b = setting(effect, "blackIntensity", 0, 10, 0) * 4.9;
  const double w = setting(effect, "whiteIntensity", 0, 10, 0) * 4.9;
  const Plane mean = painting::mean_plane(img);
  const std::array<double, 256> counts = px8::level_counts(mean);
  const double limit = p * double(img.pixels()) / 100;
  // t becomes the first level whose running count exceeds the limit. If none does, it stays 256,
  // above any byte, so the mask is all 0 and the blend keeps the short strokes. A limit of 0 stops
  // at the first level with a count.
  int t = 256;
  double sum = 0;
  for (int v = 0; v < 256; ++v)
    if ((sum += counts[std::size_t(v)]) > limit) {
      t = v;
      break;
    }
  Plane mask(mean.size());
  px8::for_indices(mask.size(), [&](std::size_t i) { mask[i] = mean[i] >= t ? 255 : 0; });
  const Plane soft = px8::box_mean(mask, img.width, img.height, 3, 3);
  // Both windows are odd in size, so the kit's rank serves unwidened.
  const Img short_strokes = px8::rank_dir_rgb(img, 5, 1, false, 1.0);
  const Img long_strokes = px8::rank_dir_rgb(img, 15, 2, true, 16.0);
  Img c = blend(long_strokes, soft, short_strokes);
  Plane value = painting::max_plane(c);
  px8::auto_levels(value, nullptr, b, w);
  return with_stroke_value(img, std::move(c), value);
}

Img accented_edges(const GalleryEffect& effect, const Img& img) {
  const std::size_t rounded = stroke_whole(effect, "edgeWidth", 14, 1);
  // Widths 0 and 1 both give a window of 2, and 14 gives 15, so the window is at least 2 × 2.
  const std::size_t a = rounded == 0 ? 2 : rounded + 1;
  const std::size_t s = std::max<std::size_t>(stroke_whole(effect, "smoothness", 15, 1), 1);
  const double e = setting(effect, "edgeBrightness", 0, 50, 0);
  const std::size_t w = img.width, h = img.height;
  // The rank is the median of s × s samples, the lower one for an even count: 5 of 9 for s = 3,
  // and 8 of 16 for s = 4.
  Img smooth = px8::rank_rect_rgb(img, s, s, double((s * s + s % 2) / 2));
  const Plane m = painting::max_plane(smooth);
  Plane g =
      stroke_less(px8::rank_rect(m, w, h, a, a, double(a * a)), px8::rank_rect(m, w, h, a, a, 1));
  // Brightness 25 is neutral: the factor is 0 and the edges vanish. It grows to 6.25 at either
  // end, and the loop below subtracts the edges under 25 and adds them from 25 up. A range of 20
  // at brightness 40 becomes 75, lifting a value of 100 to 175; at 10 it lowers it to 25.
  stroke_scale(g, std::abs(e - 25) * 0.25);
  Plane v(std::min(m.size(), g.size()));
  px8::for_indices(v.size(), [&](std::size_t i) {
    v[i] = e < 25 ? (m[i] > g[i] ? m[i] - g[i] : 0) : std::uint8_t(std::min(m[i] + g[i], 255));
  });
  return with_stroke_value(img, std::move(smooth), v);
}

Img ink_outlines(const GalleryEffect& effect, const Img& img) {
  const std::size_t length = std::max<std::size_t>(stroke_whole(effect, "strokeLength", 50, 1), 1);
  const double dark = setting(effect, "darkIntensity", 0, 50, 0);
  const double light = setting(effect, "lightIntensity", 0, 50, 0);
  if (img.pixels() == 0) return img;
  const std::size_t w = img.width, h = img.height;
  const Plane alpha = img.channel(3);
  const Plane mean = painting::mean_plane(img);
  // The highest minus the lowest mean in each 3 × 3 window measures local contrast, which becomes
  // the edge mask.
  const Plane g =
      stroke_less(px8::rank_rect(mean, w, h, 3, 3, 9), px8::rank_rect(mean, w, h, 3, 3, 1));
  Plane edges = px8::box_mean(g, w, h, 3, 3);
  px8::auto_levels(edges, &alpha, 40, 10);
  const auto [d0, d1] = median_strokes(img, length);
  Img black = Img::blank(w, h);
  px8::for_indices(black.pixels(), [&](std::size_t i) { black.data[i * 4 + 3] = 255; });
  // The mask is applied twice: `d0` first fades towards black, then that result is laid over `d1`.
  // Mask 255 gives `d0` and 0 gives `d1`, while middle values let black through and draw the
  // outline. With both strokes at 200, mask 128 gives 100 and then 150.
  Img z = sharpen(blend(blend(d0, edges, black), edges, d1), 1.0);
  Plane value = painting::max_plane(z);
  px8::auto_levels(value, &alpha, dark, light);
  return with_stroke_value(img, std::move(z), value);
}

Img sumi_e(const GalleryEffect& effect, const Img& img) {
  static constexpr std::array<double, 16> kPressure = {0,  5,  10,  15,  20,  25,  35,  45,
                                                       65, 85, 105, 125, 145, 165, 185, 205};
  const std::size_t box = stroke_whole(effect, "strokeWidth", 50, 0);
  const double f = kPressure[stroke_whole(effect, "strokePressure", 15, 0)];
  const double c = setting(effect, "contrast", 0, 50, 0);
  const std::size_t w = img.width, h = img.height;
  const Plane r = px8::rank_dir(painting::max_plane(img), w, h, 15, 2, true, 15.0);
  // `auto_levels` changes its plane in place, and the unstretched `r` is still needed for the
  // difference below.
  Plane r2 = px8::copy_of(r);
  px8::auto_levels(r2, nullptr, c, c * 1.5);
  const Plane b1 = px8::box_mean(r2, w, h, 3, 3);
  // How far a pixel is darker than the mean around it; pixels at or above that mean give 0.
  // Pressure then multiplies it: at pressure 6 the factor is 35, so a difference of 3 becomes 105
  // and one of 8 is capped at 255. Taking this from `b1` deepens the dark strokes.
  Plane d = stroke_less(px8::box_mean(r, w, h, box, box), r);
  stroke_scale(d, f);
  const Plane e = stroke_less(b1, d);
  const Plane marks = px8::rank_dir(px8::box_mean(e, w, h, 3, 3), w, h, 3, 1, false, 1.0);
  // The strokes supply only the value; the colour proportions come from a broad 15 × 15 mean of
  // the input.
  return with_stroke_value(img, px8::box_mean_rgb(img, 15, 15), marks);
}

}  // namespace corvanthel_algo::artistic_fx::brush
