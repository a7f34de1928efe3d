// The Artistic effects that paint with grain, rank pairs, discs, slopes and glows, and their
// shared helpers.
#include "corvanthel_algo/artistic_painting.hpp"

#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "corvanthel_algo/artistic_sketch.hpp"
#include "corvanthel_algo/artistic_texture.hpp"
#include "gallery/artistic_params.hpp"
#include "gallery/artistic_rows.hpp"

namespace corvanthel_algo::artistic_fx::painting {

namespace {

using artistic::GalleryEffect;
using px8::Img;
using px8::Plane;

// ⌊x + 0.5⌋, the family's rounding.
double paint_round(double x) { return std::floor(x + 0.5); }

// A whole parameter: truncated toward zero after clamping, `nan` when not a number.
std::size_t whole_setting(const GalleryEffect& e, const char* key, double lo, double hi,
                          double nan) {
  // Each caller passes a lower bound of 0 or 1, because a negative setting would not survive the
  // cast to an unsigned size. The signed `glowSize` of `neon_glow` therefore calls `setting`
  // directly.
  return static_cast<std::size_t>(std::trunc(setting(e, key, lo, hi, nan)));
}

// The effect's noise plane, one byte a pixel in pixel order, from `noise`.
Plane noise_plane(texture::Noise noise, std::size_t n) { return noise.bytes(n); }

// The seed itself as the start state, for the effects that do not halve it.
texture::Noise unhalved_noise(const GalleryEffect& e) {
  return texture::Noise(static_cast<double>(e.seed_or_default()));
}

// round(mix m) + noise − round(mix noise): the noise let in by 1 − mix.
std::uint8_t grain_mix(double mix, std::uint8_t m, std::uint8_t noise) {
  // For a mix within 0 to 1 the sum stays inside a byte: at 0.8, m = 200 and noise = 100 give 160
  // + 100 − 80 = 180, and two bytes of 255 give 204 + 255 − 204 = 255. A mix of 1 cancels the
  // noise exactly.
  return static_cast<std::uint8_t>(paint_round(mix * m) + noise - paint_round(mix * noise));
}

// (b² >> 1) | (b & 1): the middle rank of a b × b window.
double middle_rank(std::size_t b) { return double(((b * b) >> 1) | (b & 1)); }

// The colour bytes of a colour field.
std::array<double, 3> colour_bytes(const std::array<float, 4>& c) {
  return {colour_byte(c[0]), colour_byte(c[1]), colour_byte(c[2])};
}

}  // namespace

Plane max_plane(const Img& img) {
  Plane out(img.pixels());
  px8::for_indices(out.size(), [&](std::size_t i) {
    out[i] = std::max({img.data[i * 4], img.data[i * 4 + 1], img.data[i * 4 + 2]});
  });
  return out;
}

Plane mean_plane(const Img& img) {
  Plane out(img.pixels());
  px8::for_indices(out.size(), [&](std::size_t i) {
    // Adding 2 before the whole division rounds up, so a sum of 4 gives 2 while a sum of 3 gives
    // 1. White still ends at 255, as 767 / 3 truncates to 255.
    out[i] = static_cast<std::uint8_t>(
        (img.data[i * 4] + img.data[i * 4 + 1] + img.data[i * 4 + 2] + 2) / 3);
  });
  return out;
}

Plane luma_plane(const Img& img) {
  Plane out(img.pixels());
  px8::for_indices(out.size(), [&](std::size_t i) {
    // The weights add up to 1, so white reaches about 255.5 at most before the floor and the cast
    // cannot wrap.
    out[i] = static_cast<std::uint8_t>(std::floor(
        0.3 * img.data[i * 4] + 0.59 * img.data[i * 4 + 1] + 0.11 * img.data[i * 4 + 2] + 0.5));
  });
  return out;
}

// Compares two filters of the same window: the ranked value and the mean. A pixel is marked when
// its mean lies below its ranked value, as in a mostly bright window pulled down by a few dark
// pixels. `pick` and `fresco` read the 0 or 1 as a choice between two renderings.
Plane edge_mask(const Plane& plane, std::size_t width, std::size_t height, std::size_t window,
                double rank) {
  const Plane r = px8::rank_rect(plane, width, height, window, window, rank);
  const Plane m = px8::box_mean(plane, width, height, window, window);
  Plane out(std::min(r.size(), m.size()));
  // The comparison is strict, so where mean and rank agree the mask is 0 and the second rendering
  // is used.
  px8::for_indices(out.size(), [&](std::size_t i) { out[i] = m[i] < r[i] ? 1 : 0; });
  return out;
}

// Starts from a copy of `b` and overwrites colour where the mask is set. Alpha, and any pixel past
// the shortest input, therefore come from `b`.
Img pick(const Plane& mask, const Img& a, const Img& b) {
  Img out = Img::copy(b);
  const std::size_t n = std::min({mask.size(), a.pixels(), b.pixels()});
  px8::par_px(out, [&](std::size_t i, std::uint8_t* px) {
    if (i < n && mask[i] != 0) std::copy_n(&a.data[i * 4], 3, px);
  });
  return out;
}

std::size_t light_kernel(const GalleryEffect& effect) {
  // The light's index counts from 0, while the kernel number handed to `px8::relief` starts one
  // higher.
  return sketch::light_index(effect.choice("light")) + 1;
}

// Shared by `film_grain` and `smudge_stick`. Two bounds taken from the histogram of the value
// plane define a stretch, and that stretch, scaled by intensity, is added to the grained value.
// `mix` must lie in 0 to 1 for `grain_mix` to stay in a byte.
Plane grain_tone(const GalleryEffect& effect, const Img& img, const Plane& noise, double mix) {
  const double a = setting(effect, "highlightArea", 0, 20, 0);
  const double k = setting(effect, "intensity", 0, 10, 0);
  // A percentage that falls from 60 to 5 as the highlight area goes from 0 to 20. The low bound is
  // counted up from black to f percent of the pixels and the high bound down from white to 65 − f
  // percent, so a larger area moves both bounds darker and lifts more of the picture.
  const double f = 60 - 2.75 * a;
  const Plane m = max_plane(img);
  const std::array<double, 256> counts = px8::level_counts(m);
  const double c = double(img.pixels()) / 100;
  // Out-of-range starting values, replaced once a running count passes its limit. The test is
  // strictly greater, so an empty level at either end cannot be chosen.
  int lo = 256, hi = -1;
  double sum = 0;
  for (int v = 0; v < 256; ++v)
    if ((sum += counts[std::size_t(v)]) > f * c) {
      lo = v;
      break;
    }
  sum = 0;
  for (int v = 255; v >= 0; --v)
    if ((sum += counts[std::size_t(v)]) > (65 - f) * c) {
      hi = v;
      break;
    }
  // Keeps the span at 1 or more so the division below is defined. A picture of a single level 90
  // has both bounds at 90 and uses 90 to 91; a single level 255 would need 256, so it uses 254 to
  // 255.
  const int top = hi > lo ? hi : lo + 1;
  const int bottom = top > 255 ? 254 : lo;
  const int span = std::min(top, 255) - bottom;
  // Maps the bounds to 0 and 255 and clamps outside them. With bounds 100 and 200, level 140
  // becomes 40 × 2.55 + 0.5, truncated to 102.
  std::array<double, 256> lut{};
  for (int v = 0; v < 256; ++v)
    lut[std::size_t(v)] =
        std::trunc(std::clamp(double(v - bottom) * (255.0 / double(span)) + 0.5, 0.0, 255.0));
  Plane out(std::min(noise.size(), m.size()));
  px8::for_indices(out.size(), [&](std::size_t i) {
    const double tone = grain_mix(mix, m[i], noise[i]);
    // The lift is looked up by the value before grain, so noise does not decide what counts as a
    // highlight. Intensity 0 adds nothing and 10 adds the whole stretched value; both sums
    // saturate at 255.
    const double lift = std::min(paint_round(k / 10 * lut[m[i]]), 255.0);
    out[i] = static_cast<std::uint8_t>(std::min(tone + lift, 255.0));
  });
  return out;
}

// Replaces each colour channel by a percentile over a disc, described as one half-width per row.
// Radius 0 and an empty picture return a plain copy, and alpha is carried over from the input.
Img disc_percentile_rgb(const Img& img, std::size_t radius, double p) {
  Img out = Img::copy(img);
  if (radius == 0 || img.pixels() == 0) return out;
  const auto r = std::ptrdiff_t(radius);
  // Row dy reaches floor(√((r + 0.5)² − dy²)) pixels to each side. Radius 2 gives half-widths 1,
  // 2, 2, 2, 1, a disc of 21 pixels rather than the 25 of a square.
  std::vector<std::size_t> half(2 * radius + 1);
  for (std::ptrdiff_t dy = -r; dy <= r; ++dy)
    half[std::size_t(dy + r)] = static_cast<std::size_t>(std::floor(
        std::sqrt(std::max((double(r) + 0.5) * (double(r) + 0.5) - double(dy * dy), 0.0))));
  const Plane alpha = img.channel(3);
  // Alpha is passed to the percentile filter when at least one pixel is not fully opaque;
  // otherwise a null pointer stands for no alpha.
  const bool opaque = std::all_of(alpha.begin(), alpha.end(), [](auto v) { return v == 255; });
  const auto channel = [&](std::size_t c) {
    const auto values = px8::disc_percentile(img.channel(c), opaque ? nullptr : &alpha, img.width,
                                             img.height, half, p);
    // An entry without a value leaves the copied input byte in place.
    for (std::size_t i = 0; i < values.size(); ++i)
      if (values[i]) out.data[i * 4 + c] = *values[i];
  };
  // The three tasks share `out` but each writes its own byte of every pixel, so they need no lock.
  tbb::parallel_invoke([&] { channel(0); }, [&] { channel(1); }, [&] { channel(2); });
  return out;
}

// Gives the low and high ranks in an n × n window for the brush effects. Texture 1, 2 and 3 set v
// to 0.8, 0.9 and 1, so a higher texture pushes the ranks towards the two extremes. For n = 5 and
// texture 3 the pair is 1 and 24.
RankPair rank_pair(std::size_t n, std::size_t texture) {
  const double v = (3.0 - double(texture)) / -10.0 + 1;
  const double area = double(n * n);
  // Truncation works on the double as it stands: for n = 10 and texture 2, 1 − 0.9 falls just
  // short of 0.1, so the low rank is 9 and not 10. Rewriting the formula can shift a rank by one.
  const double low = std::trunc(area * (1 - v));
  // Ranks count from 1, so a low rank that truncates to 0 is raised to 1.
  return {low == 0 ? 1.0 : low, std::trunc(area * v - 1)};
}

Img film_grain(const GalleryEffect& effect, const Img& img) {
  if (img.pixels() == 0) return img;
  const double g = setting(effect, "grain", 0, 20, 0);
  const Plane noise = noise_plane(texture::Noise(effect), img.pixels());
  // Grain 0 gives a mix of 1, which leaves the value free of noise, and grain 20 gives 0, which
  // makes the base tone pure noise. The highlight lift applies in both cases.
  return texture::with_value(img, grain_tone(effect, img, noise, (20 - g) * 0.05));
}

Img smudge_stick(const GalleryEffect& effect, const Img& img) {
  if (img.pixels() == 0) return img;
  // The length runs from 4 to 24; the directional window below is one shorter, and its rank is two
  // fifths of the length, from 1 to 9.
  const std::size_t length = whole_setting(effect, "strokeLength", 0, 20, 0) + 4;
  const Plane noise = noise_plane(unhalved_noise(effect), img.pixels());
  const Plane tone = grain_tone(effect, img, noise, 0.8);
  const Plane smeared = px8::rank_dir(tone, img.width, img.height, length - 1, 3, false,
                                      std::floor(2.0 * double(length) / 5));
  return texture::with_value(img, smeared);
}

Img sponge(const GalleryEffect& effect, const Img& img) {
  if (img.pixels() == 0) return img;
  const std::size_t w = img.width, h = img.height;
  const std::size_t b = whole_setting(effect, "brushSize", 0, 10, 0) + 5;
  const double d = setting(effect, "definition", 0, 25, 0);
  const std::size_t s = whole_setting(effect, "smoothness", 1, 15, 1);
  const Plane noise = noise_plane(unhalved_noise(effect), img.pixels());
  const Plane m = max_plane(img);
  Plane mixed(m.size());
  // The mix is fixed, so about a fifth of the noise enters at every setting. The mean and
  // sharpening that follow turn it from single-pixel grain into blotches.
  px8::for_indices(m.size(), [&](std::size_t i) { mixed[i] = grain_mix(0.8, m[i], noise[i]); });
  const Plane sharp = px8::sharpen4(px8::box_mean(mixed, w, h, 3, 3), w, h, d / 10);
  const Img v = texture::with_value(img, sharp);
  // Edges are measured on the grained and sharpened picture, not on the input, so the noise helps
  // decide where the light and dark ranks fall.
  const Plane edges = edge_mask(mean_plane(v), w, h, b, middle_rank(b));
  // Ranks 40 and 10 of the 49 pixels in a 7 × 7 window give a light and a dark rendering, and the
  // mask chooses between them.
  const Img picked = pick(edges, px8::rank_rect_rgb(v, 7, 7, 40), px8::rank_rect_rgb(v, 7, 7, 10));
  // `middle_rank` gives the true middle for odd sizes, 13 of 25 for size 5, and half the area for
  // even ones, 18 of 36 for size 6. Smoothness 1 is rank 1 of a single pixel.
  return px8::rank_rect_rgb(picked, s, s, middle_rank(s));
}

Img dry_brush(const GalleryEffect& effect, const Img& img) {
  if (img.pixels() == 0) return img;
  const std::size_t b = whole_setting(effect, "brushSize", 0, 10, 0) + 5;
  // More detail means a smaller window, from 15 down to 5.
  const std::size_t n = 15 - whole_setting(effect, "brushDetail", 0, 10, 0);
  const RankPair k = rank_pair(n, whole_setting(effect, "texture", 1, 3, 1));
  // Half the area stays a fraction for odd sizes: size 5 passes 12.5 here, against 13 from
  // `middle_rank` and 13.5 in `fresco`. Keep the three formulas apart unless `px8::rank_rect` is
  // known to treat them alike.
  const Plane edges = edge_mask(mean_plane(img), img.width, img.height, b, double(b * b) * 0.5);
  // Marked pixels take the high rank and the others the low one, which breaks the picture into
  // light and dark dabs.
  return pick(edges, px8::rank_rect_rgb(img, n, n, k.high), px8::rank_rect_rgb(img, n, n, k.low));
}

Img fresco(const GalleryEffect& effect, const Img& img) {
  if (img.pixels() == 0) return img;
  const std::size_t w = img.width, h = img.height;
  const std::size_t b = whole_setting(effect, "brushSize", 0, 10, 0) + 5;
  const std::size_t n = 15 - whole_setting(effect, "brushDetail", 0, 10, 0);
  const RankPair k = rank_pair(n, whole_setting(effect, "texture", 1, 3, 1));
  // Sharpening comes first, then the lowest value of each 2 × 2 window spreads the dark side of
  // the sharpened edges.
  Plane low = px8::rank_rect(px8::sharpen4(max_plane(img), w, h, 3), w, h, 2, 2, 1);
  // Stretches `low` in place, so it has to run before the mean that feeds the mask and both ranks.
  px8::auto_levels(low, nullptr, 20, 20);
  const Plane m = px8::box_mean(low, w, h, 5, 5);
  const double bb = double(b * b);
  const Plane edges = edge_mask(m, w, h, b, bb / 2 + std::fmod(bb, 2.0));
  const Plane a = px8::rank_rect(m, w, h, n, n, k.high);
  const Plane dark = px8::rank_rect(m, w, h, n, n, k.low);
  Plane out(std::min({edges.size(), a.size(), dark.size()}));
  px8::for_indices(out.size(), [&](std::size_t i) { out[i] = edges[i] != 0 ? a[i] : dark[i]; });
  return texture::with_value(img, out);
}

Img watercolor(const GalleryEffect& effect, const Img& img) {
  if (img.pixels() == 0) return img;
  const std::size_t w = img.width, h = img.height;
  // The window runs from 15 at detail 1 down to 2 at detail 14; the smallest still gives
  // `rank_pair` a low rank of 1 and a high rank above it.
  const std::size_t n = 16 - whole_setting(effect, "brushDetail", 1, 14, 1);
  const double shadow = setting(effect, "shadowIntensity", 0, 10, 0) * 8;
  const RankPair k = rank_pair(n, whole_setting(effect, "texture", 1, 3, 1));
  const Plane edges = edge_mask(mean_plane(img), w, h, 7, 25);
  const Img picked =
      pick(edges, px8::rank_rect_rgb(img, n, n, k.high), px8::rank_rect_rgb(img, n, n, k.low));
  // The darkening is worked out from the picked picture, so the shadows gather at the borders of
  // the new dabs rather than at those of the input.
  const Plane m = max_plane(picked);
  const Plane lo = px8::rank_rect(m, w, h, 3, 3, 1), hi = px8::rank_rect(m, w, h, 3, 3, 9);
  const auto minus = [](int a, int b) { return std::max(a - b, 0); };
  Plane d(m.size());
  // Takes the local range away twice, stopping at 0. With 3 × 3 extremes of 100 and 120, a value
  // of 110 drops to 70, while a flat area keeps its value; this draws the dark rims.
  px8::for_indices(d.size(), [&](std::size_t i) {
    const int r = minus(hi[i], lo[i]);
    d[i] = static_cast<std::uint8_t>(minus(minus(m[i], r), r));
  });
  Plane dark = px8::rank_rect(d, w, h, 3, 3, 8);
  px8::auto_levels(dark, nullptr, shadow, 1);
  return texture::with_value(picked, dark);
}

Img paint_daubs(const GalleryEffect& effect, const Img& img) {
  if (img.pixels() == 0) return img;
  // Half the brush size, rounded: size 1 gives radius 1 and size 50 gives 25. It is at least 1, so
  // `disc_percentile_rgb` does not take its plain-copy path for a radius of 0.
  const auto radius =
      static_cast<std::size_t>(std::floor(setting(effect, "brushSize", 1, 50, 1) * 0.5 + 0.5));
  const double amount = setting(effect, "sharpness", 0, 40, 0) * 0.4;
  static constexpr std::pair<std::string_view, double> kTypes[] = {
      {"simple", 0.75},    {"lightRough", 0.85}, {"darkRough", 0.68},
      {"wideSharp", 0.75}, {"wideBlurry", 0.78}, {"sparkle", 0.62}};
  const std::string type = effect.choice("brushType");
  // The fallback when the brush type matches no name in the table.
  double base = 0.75;
  for (const auto& [name, value] : kTypes)
    if (name == type) base = value;
  const Img daubed = disc_percentile_rgb(img, radius, base + 0.03);
  // The weights add up to 1, so flat colour passes through unchanged apart from rounding.
  static constexpr std::array<double, 9> kSharpen = {
      -0.21875000000000003, -0.31250000000000006, -0.21875000000000003,
      -0.31250000000000006, 3.125000000000001,    -0.31250000000000006,
      -0.21875000000000003, -0.31250000000000006, -0.21875000000000003};
  const Img sharp = px8::conv3_rgba(daubed, kSharpen, false, false);
  Img out = Img::copy(daubed);
  px8::par_px(out, [&](std::size_t i, std::uint8_t* px) {
    for (std::size_t c = 0; c < 3; ++c) {
      const double d = px[c], k = sharp.data[i * 4 + c];
      // Moves from the daubed value towards the sharpened one, and past it once `amount`, which
      // runs from 0 to 16, exceeds 1. With d = 100, k = 110 and amount 2 the result is 120.
      const double v = d + amount * (k - d);
      px[c] = static_cast<std::uint8_t>(v > 0 ? std::min(v, 255.0) : 0.0);
    }
    px[3] = img.data[i * 4 + 3];
  });
  return out;
}

Img plastic_wrap(const GalleryEffect& effect, const Img& img) {
  if (img.pixels() == 0) return img;
  const std::size_t w = img.width, h = img.height;
  const double strength = setting(effect, "highlightStrength", 0, 20, 0) / 25;
  const std::size_t detail = whole_setting(effect, "detail", 1, 15, 1);
  const std::size_t smooth = whole_setting(effect, "smoothness", 1, 15, 1);
  Plane y = luma_plane(img);
  // The blur falls from 7 at detail 1 to 1 at detail 14. Detail 15 would give 0, so the step is
  // skipped.
  if (detail != 15) y = px8::gauss_u8(y, w, h, 3, std::floor((15.0 - double(detail)) * 0.5 + 0.5));
  px8::Field across(img.pixels()), down(img.pixels());
  px8::for_rows(h, [&](std::size_t row) {
    for (std::size_t x = 0; x < w; ++x) {
      const auto at = [&](std::size_t xx, std::size_t yy) { return double(y[yy * w + xx]); };
      // A difference with the pixel before. The first column borrows the difference to its right,
      // and a picture one pixel wide has slope 0; rows below work the same way.
      const double gx = x >= 1 ? at(x, row) - at(x - 1, row) : w > 1 ? at(1, row) - at(0, row) : 0;
      const double gy = row >= 1 ? at(x, row) - at(x, row - 1) : h > 1 ? at(x, 1) - at(x, 0) : 0;
      // The plane holds whole bytes, so any slope that is not 0 is at least 1 in size and clamps
      // to ±0.8. Flat pixels take a ramp from −1.1 at the left edge to nearly 1.1 at the right, so
      // flat areas shine most near the middle of the picture.
      across[row * w + x] = static_cast<float>(gx != 0 ? std::clamp(gx, -0.8, 0.8)
                                                       : ((1.1 * 2) / double(w)) * double(x) - 1.1);
      down[row * w + x] = static_cast<float>(gy != 0 ? std::clamp(gy, -0.8, 0.8)
                                                     : ((1.1 * 2) / double(h)) * double(row) - 1.1);
    }
  });
  // Smoothness 1 keeps the hard slopes; higher values blur both fields by 0.5 to 7, which rounds
  // the highlights.
  if (smooth > 1) {
    across = px8::gauss_f32(across, w, h, (double(smooth) - 1) * 0.5);
    down = px8::gauss_f32(down, w, h, (double(smooth) - 1) * 0.5);
  }
  Img out = Img::copy(img);
  px8::par_px(out, [&](std::size_t i, std::uint8_t* px) {
    const double a = across[i], b = down[i];
    // q is how squarely the surface faces the viewer, and its tenth power keeps the shine narrow.
    // Two slopes of 0 give g = 255, while two of 0.8 give q = 1 / 1.64 and g = 1.
    const double q = 1 / (std::sqrt(a * a + 1) * std::sqrt(b * b + 1));
    const double q2 = q * q, q4 = q2 * q2, q8 = q4 * q4;
    const double g = std::trunc(q2 * q8 * 255);
    if (!(g > 0)) return;
    // With strength at most 0.8, the cover stays at or below 204.
    const double cover = double(static_cast<std::int64_t>(std::trunc(strength * g)) % 256);
    const double kept = std::floor((255 - cover) * px[3] / 255 + 0.5);
    const double total = kept + cover;
    for (std::size_t c = 0; c < 3; ++c) {
      // Reached when cover and alpha are both 0; the check avoids a division by zero below.
      if (total == 0) {
        px[c] = 0;
        continue;
      }
      // Lays a grey of level g over the pixel in premultiplied form. Cover and kept add up to 255
      // at most, so u stays within 65025, where the shifts on the next line equal a whole division
      // by 255.
      const auto u = static_cast<std::uint64_t>(std::trunc(g * cover + kept * px[c]));
      const std::uint64_t u1 = (u + (u >> 8) + 1) >> 8;
      // Divides the weight out again. For an opaque pixel of 100 with g = 255 and cover 204, u is
      // 52020 + 5100 = 57120, u1 is 224 and the result is 224. Alpha is not written.
      px[c] = static_cast<std::uint8_t>(std::floor(double(u1) * 255 / total + 0.5));
    }
  });
  return out;
}

Img neon_glow(const GalleryEffect& effect, const Img& img) {
  if (img.pixels() == 0) return img;
  const std::size_t w = img.width, h = img.height;
  const auto e = static_cast<std::int64_t>(std::trunc(setting(effect, "glowSize", -24, 24, -24)));
  const double bright = setting(effect, "glowBrightness", 0, 50, 0);
  const auto fg = colour_bytes(effect.foreground), bg = colour_bytes(effect.background),
             glow = colour_bytes(effect.color);
  // Indexed by the size of the glow without its sign, 0 to 24. Each entry is odd where its index
  // is even and the reverse, so the inner window is odd, from 1 to 29; keep that if the table
  // changes.
  static constexpr std::array<std::size_t, 25> kSizes = {1, 0, 1, 2, 1, 2, 1, 2, 3, 2, 3, 2, 3,
                                                         2, 3, 2, 3, 4, 3, 4, 5, 4, 5, 4, 5};
  const auto s = static_cast<std::size_t>(e < 0 ? -e : e);
  const std::size_t inner = s + kSizes[s], outer = 2 * s + 1;
  Plane base = mean_plane(img);
  // The sign picks the side that glows: at 0 and above the brightness is inverted, below 0 it is
  // used as it is.
  if (e >= 0)
    px8::for_indices(base.size(), [&](std::size_t i) { base[i] = std::uint8_t(255 - base[i]); });
  Plane halo = px8::box_mean(px8::box_mean(base, w, h, inner, inner), w, h, inner, inner);
  px8::for_indices(halo.size(), [&](std::size_t i) {
    halo[i] = static_cast<std::uint8_t>(std::min(paint_round(bright / 10 * halo[i]), 255.0));
  });
  // Built from the halo after its brightening and clipping, so glow brightness acts on the spread
  // twice. Moving this above the loop would change the result.
  Plane spread = px8::box_mean(px8::box_mean(halo, w, h, outer, outer), w, h, outer, outer);
  px8::for_indices(spread.size(), [&](std::size_t i) {
    spread[i] = static_cast<std::uint8_t>(
        std::min(paint_round(((bright / 10) * 13) / 15 * spread[i]), 255.0));
  });
  const auto lerp = [](double a, double b, double t) {
    return std::floor(((255 - t) * a + t * b) / 255);
  };
  // Every step mixes whole numbers of 0 to 255 by a byte, so each colour is a table entry worked
  // out once with the same doubles: the glow and halo colour of each (spread, halo) pair, and
  // the final mix of each (base, colour) pair.
  std::vector<std::array<std::uint8_t, 3>> mixed(256 * 256), final_mix(256 * 256);
  // Each t fills its own row of both tables, so rows can run in parallel. The indices mean
  // different things: spread and halo in `mixed`, base and colour in `final_mix`.
  px8::for_rows(256, [&](std::size_t t) {
    for (std::size_t m = 0; m < 256; ++m)
      for (std::size_t k = 0; k < 3; ++k) {
        double c = 0;
        // Spread 0 starts from black, not from the foreground that `lerp` would return. Skipping a
        // halo of 0 on the next line changes nothing, since a weight of 0 returns c.
        if (t != 0) c = lerp(fg[k], glow[k], double(t));
        if (m != 0) c = lerp(c, bg[k], double(m));
        mixed[t * 256 + m][k] = static_cast<std::uint8_t>(c);
        final_mix[t * 256 + m][k] = static_cast<std::uint8_t>(lerp(double(m), fg[k], double(t)));
      }
  });
  Img out = Img::copy(img);
  px8::par_px(out, [&](std::size_t i, std::uint8_t* px) {
    const std::array<std::uint8_t, 3>& c = mixed[std::size_t(spread[i]) * 256 + halo[i]];
    const std::size_t g = base[i];
    // A base of 0 keeps the source colour instead of the glow colour the table holds for it. At
    // 255 the pixel becomes the foreground.
    if (g == 0) return;
    for (std::size_t k = 0; k < 3; ++k) px[k] = final_mix[g * 256 + c[k]][k];
  });
  return out;
}

Img poster_edges(const GalleryEffect& effect, const Img& img) {
  if (img.pixels() == 0) return img;
  const std::size_t w = img.width, h = img.height;
  const std::size_t k = whole_setting(effect, "edgeThickness", 0, 10, 0) + 5;
  const double clip = setting(effect, "edgeIntensity", 0, 10, 0);
  // The step between levels, from 128 at posterization 0 down to 2 at 6.
  const double q = std::ldexp(1.0, 7 - int(whole_setting(effect, "posterization", 0, 6, 0)));
  const Plane smooth = px8::box_mean(max_plane(img), w, h, 3, 3);
  const Plane around = px8::box_mean(smooth, w, h, k, k);
  Plane edges(smooth.size());
  px8::for_indices(edges.size(), [&](std::size_t i) {
    // Keeps pixels darker than their surroundings, so edges are drawn on the dark side.
    edges[i] = static_cast<std::uint8_t>(std::max(int(around[i]) - int(smooth[i]), 0));
  });
  px8::auto_levels(edges, nullptr, 1, clip);
  Plane out(smooth.size());
  px8::for_indices(out.size(), [&](std::size_t i) {
    // Rounds to the nearest multiple of q: with q = 64, a value of 100 becomes 2 × 64 = 128, and
    // 250 reaches 256 and is capped at 255.
    const double level =
        std::min(paint_round(q * std::min(paint_round(smooth[i] * (1 / q)), 255.0)), 255.0);
    out[i] = static_cast<std::uint8_t>(std::min(std::max(level - edges[i], 0.0), 255.0));
  });
  return texture::with_value(img, out);
}

Img palette_knife(const GalleryEffect& effect, const Img& img) {
  if (img.pixels() == 0) return img;
  const std::size_t w = img.width, h = img.height;
  const std::size_t z = whole_setting(effect, "strokeSize", 1, 50, 1);
  const std::size_t detail = whole_setting(effect, "strokeDetail", 1, 5, 1);
  // Detail 1, 2 and 3 run three, two and one passes of the mode filter; 4 and 5 run none. The test
  // keeps the unsigned subtraction from wrapping at 5.
  const std::size_t passes = detail < 4 ? 4 - detail : 0;
  const std::size_t f = whole_setting(effect, "softness", 0, 10, 0);
  Plane m = max_plane(img);
  for (std::size_t i = 0; i < passes; ++i) m = px8::mode(m, w, h, z);
  Img out = texture::with_value(px8::box_mean_rgb(img, z, z), m);
  // The argument runs opposite to the setting, from 10 at softness 1 to 1 at softness 10; softness
  // 0 skips the step.
  if (f > 0) out = px8::smooth4_rgb(out, double(11 - f));
  px8::for_indices(img.pixels(), [&](std::size_t i) { out.data[i * 4 + 3] = img.data[i * 4 + 3]; });
  return out;
}

Img colored_pencil(const GalleryEffect& effect, const Img& img) {
  if (img.pixels() == 0) return img;
  const std::size_t w = img.width, h = img.height;
  static constexpr std::array<double, 16> kPressure = {0,  5,  10,  15,  20,  25,  35,  45,
                                                       65, 85, 105, 125, 145, 165, 185, 205};
  const std::size_t u = 2 * whole_setting(effect, "pencilWidth", 1, 24, 1) + 1;
  const double gain = kPressure[whole_setting(effect, "strokePressure", 0, 15, 0)];
  const double level = std::trunc(setting(effect, "paperBrightness", 0, 50, 0) * 5.1);
  const auto bg = colour_bytes(effect.background);
  std::array<double, 3> paper{};
  // The background dimmed by the paper brightness: brightness 25 gives level 127, and a background
  // byte of 200 becomes 99.
  for (std::size_t c = 0; c < 3; ++c) paper[c] = std::trunc(level * bg[c] / 255);
  const Plane g = mean_plane(img);
  const Plane around = px8::box_mean(g, w, h, u, u);
  Plane dark(g.size());
  px8::for_indices(dark.size(), [&](std::size_t i) {
    // Measures how much darker a pixel is than its surroundings, times the pressure. Pressure 0
    // leaves no strokes, so the sheet stays bare paper.
    dark[i] = static_cast<std::uint8_t>(
        std::min(paint_round(gain * std::max(int(around[i]) - int(g[i]), 0)), 255.0));
  });
  const Plane strokes = px8::rank_dir(dark, w, h, 9, 3, true, 20);
  Img drawn = Img::copy(img);
  px8::par_px(drawn, [&](std::size_t i, std::uint8_t* px) {
    // The stroke is the weight of the picture over the paper: stroke 102, picture 200 and paper 50
    // give (20400 + 7650) / 255 = 110.
    const double k = strokes[i];
    for (std::size_t c = 0; c < 3; ++c)
      px[c] =
          static_cast<std::uint8_t>(k != 0 ? std::trunc((k * px[c] + (255 - k) * paper[c]) / 255)
                                           : std::min(paper[c], 255.0));
  });
  const Img blurred = px8::box_mean_rgb(drawn, 3, 3);
  const Img slanted = px8::rank_dir_rgb(blurred, 15, 2, true, 16);
  Img straight = px8::rank_dir_rgb(blurred, 15, 2, false, 16);
  px8::for_indices(std::min(straight.data.size(), slanted.data.size()), [&](std::size_t i) {
    // The sum is formed as an int, so it cannot overflow a byte; halves round down. Alpha is
    // averaged too, but the last loop restores it from the input.
    straight.data[i] = static_cast<std::uint8_t>((straight.data[i] + slanted.data[i]) >> 1);
  });
  Img out = px8::sharpen4_rgb(straight);
  px8::for_indices(img.pixels(), [&](std::size_t i) { out.data[i * 4 + 3] = img.data[i * 4 + 3]; });
  return out;
}

// Linear up to 40, where it reaches 1, then one table step per unit: 41 gives 1.25 and 50 gives
// 10. A value just above 40 clamps to the first entry. Both callers replace a setting that is not
// a number before they call it.
double texture_relief(double r) {
  static constexpr std::array<double, 10> kSteep = {1.25, 1.5, 1.75, 2.0, 2.5,
                                                    3.0,  4.0, 5.0,  7.5, 10.0};
  if (r <= 40) return r / 40;
  const double i = std::clamp(std::round(r - 41), 0.0, 9.0);
  return kSteep[static_cast<std::size_t>(i)];
}

namespace {

// The texture plane of the textured effects, at the effect's scaling.
Plane texture_plane(const GalleryEffect& effect, std::size_t w, std::size_t h) {
  return px8::pattern(px8::texture_from_name(effect.choice("texture")), effect.get("invert") != 0,
                      w, h, setting(effect, "scaling", 50, 200, 50));
}

}  // namespace

Img rough_pastels(const GalleryEffect& effect, const Img& img) {
  if (img.pixels() == 0) return img;
  const std::size_t w = img.width, h = img.height;
  const std::size_t g = whole_setting(effect, "strokeLength", 0, 40, 0) + 9;
  const double d = setting(effect, "strokeDetail", 1, 20, 1) * 0.5;
  // A relief that is not a number counts as the grammar's default.
  const double s = texture_relief(setting(effect, "relief", 0, 50, 20));
  const Img smeared = px8::box_dir_rgb(px8::box_dir_rgb(img, g), g);
  const Img strokes = Img::map_rgb(smeared, [&](const Plane& p) {
    // Each colour channel serves as both planes of its own relief, so the strokes follow the
    // smeared picture rather than the texture.
    Plane r = px8::relief(p, p, w, h, 7, d);
    px8::for_indices(r.size(), [&](std::size_t i) {
      // Raises contrast from both ends: 100 becomes 120, then 255 − 162 = 93, while values up to
      // 35 fall to 0 and those from 213 reach 255.
      const double x1 = std::min(paint_round(1.2 * r[i]), 255.0);
      r[i] = static_cast<std::uint8_t>(255 - std::min(paint_round(1.2 * (255 - x1)), 255.0));
    });
    return r;
  });
  // The texture is lit over an all-zero plane, so this mask does not depend on the picture's
  // colours. Tripled and capped, it tells `blend_mask_rgb` how to combine strokes and input.
  Plane lit = px8::relief(texture_plane(effect, w, h), px8::filled(img.pixels(), 0), w, h,
                          light_kernel(effect), s);
  px8::for_indices(lit.size(), [&](std::size_t i) {
    lit[i] = static_cast<std::uint8_t>(std::min(paint_round(3.0 * lit[i]), 255.0));
  });
  Img out = Img::copy(img);
  px8::blend_mask_rgb(strokes, lit, img, out);
  return out;
}

Img underpainting(const GalleryEffect& effect, const Img& img) {
  if (img.pixels() == 0) return img;
  const std::size_t w = img.width, h = img.height;
  const std::size_t z = whole_setting(effect, "brushSize", 0, 40, 0) + 9;
  const std::size_t v = whole_setting(effect, "textureCoverage", 0, 40, 0) + 9;
  const double s = texture_relief(setting(effect, "relief", 0, 50, 0));
  // `blocks` and `lit` are derived from this plane before the loop below rewrites it, and that
  // order must stay.
  Plane m = px8::mode(max_plane(img), w, h, z);
  const Plane blocks = px8::box_mean(m, w, h, v, v);
  const Plane lit = px8::relief(texture_plane(effect, w, h), blocks, w, h, light_kernel(effect), s);
  px8::for_rows(h, [&](std::size_t y) {
    for (std::size_t i = y * w; i < (y + 1) * w; ++i) {
      const double mv = m[i];
      // The weight grows with the distance from the block mean and is full from 26 levels on. With
      // mv = 100, a block of 110 and lit 200, x is 100 and the result is (17500 + 16000) / 255,
      // truncated to 131. Pixels equal to their block mean stay as they are. Each step touches its
      // own pixel of `m`, so rows can run in parallel.
      const double x = std::min(paint_round(10 * std::abs(mv - blocks[i])), 255.0);
      if (x > 0) m[i] = static_cast<std::uint8_t>(((255 - 0.8 * x) * mv + 0.8 * x * lit[i]) / 255);
    }
  });
  return texture::with_value(px8::box_mean_rgb(px8::box_mean_rgb(img, 9, 9), 9, 9), m);
}

}  // namespace corvanthel_algo::artistic_fx::painting
