// The Sketch tone and relief effects, their light directions and slope planes.
#include "corvanthel_algo/artistic_sketch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "corvanthel_algo/artistic_painting.hpp"
#include "corvanthel_algo/artistic_texture.hpp"
#include "gallery/artistic_rows.hpp"
#include "gallery/artistic_sketch_paint.hpp"

namespace corvanthel_algo::artistic_fx::sketch {

// The index runs clockwise on screen from "bottom" at 0 to "bottomRight" at 7, and an unknown
// option falls back to 0. Bas Relief turns it into an angle, Conté Crayon passes it on plus one
// and Plaster switches on it, so the order of the names is part of their arithmetic.
unsigned light_index(std::string_view option) {
  static constexpr std::string_view kLights[] = {"bottom", "bottomLeft", "left",  "topLeft",
                                                 "top",    "topRight",   "right", "bottomRight"};
  for (unsigned i = 0; i < 8; ++i)
    if (kLights[i] == option) return i;
  return 0;
}

namespace {

using artistic::GalleryEffect;
using px8::Field;
using px8::Img;
using px8::Plane;

// The tone plane `f` makes, byte by byte, from the two planes over the shorter of them.
template <typename F>
Plane zip_planes(const Plane& a, const Plane& b, const F& f) {
  Plane out(std::min(a.size(), b.size()));
  px8::for_indices(out.size(), [&](std::size_t i) { out[i] = f(a[i], b[i]); });
  return out;
}

// max(a − b, 0) byte by byte.
Plane sketch_less(const Plane& a, const Plane& b) {
  // The lambda takes ints, so 10 − 20 is −10 and is cut to 0; byte arithmetic would wrap to 246.
  return zip_planes(a, b, [](int x, int y) { return std::uint8_t(std::max(x - y, 0)); });
}

// The box mean of a size × size box applied `times` times.
Plane boxed(const Plane& p, std::size_t w, std::size_t h, std::size_t size, int times = 1) {
  if (times < 1) return p;
  Plane out = px8::box_mean(p, w, h, size, size);
  for (int i = 1; i < times; ++i) out = px8::box_mean(out, w, h, size, size);
  return out;
}

// 255 where t ≤ v, else 0 (or the other way round with `below`).
Plane threshold(const Plane& p, double t, bool below = false) {
  Plane out(p.size());
  // The comparison includes equality: with t = 100 a byte of 100 gives 255, or 0 with `below`,
  // which therefore marks strictly smaller bytes.
  px8::for_indices(p.size(),
                   [&](std::size_t i) { out[i] = (t <= double(p[i])) != below ? 255 : 0; });
  return out;
}

// A colour channel's three bytes of the two paint colours.
struct PaintBytes {
  std::array<double, 3> fg, bg;
  explicit PaintBytes(const GalleryEffect& e)
      : fg{colour_byte(e.foreground[0]), colour_byte(e.foreground[1]),
           colour_byte(e.foreground[2])},
        bg{colour_byte(e.background[0]), colour_byte(e.background[1]),
           colour_byte(e.background[2])} {}
};

}  // namespace

namespace relief {

namespace {

// The slopes, each held to −bound..bound as it is stored (an infinite bound holds nothing back).
std::pair<Field, Field> slopes_within(const Plane& plane, std::size_t width, std::size_t height,
                                      float bound) {
  Field gx(width * height), gy(width * height);
  // The ramp step for flat places. The max keeps an empty picture from dividing by zero.
  const double sx = 2.0 / double(std::max<std::size_t>(width, 1));
  const double sy = 2.0 / double(std::max<std::size_t>(height, 1));
  px8::for_rows(height, [&](std::size_t y) {
    const std::uint8_t* row = plane.data() + y * width;
    // The top row has no row above, so `up` points at the row below instead, and the difference
    // further down is reversed to keep its sign. A picture one row high points at itself and takes
    // neither difference.
    const std::uint8_t* up = y >= 1 ? row - width : (height > 1 ? row + width : row);
    for (std::size_t x = 0; x < width; ++x) {
      double d = 0;
      if (x >= 1)
        d = double(row[x]) - row[x - 1];
      else if (width > 1)
        d = double(row[1]) - row[0];
      double e = 0;
      if (y >= 1)
        e = double(row[x]) - up[x];
      else if (height > 1)
        e = double(up[x]) - row[x];
      // A difference of 0 is not stored as slope 0 but as a ramp over the picture's width: with
      // width 4 the flat values are −1, −0.5, 0 and 0.5. Other differences are scaled by 0.4, so a
      // step of 5 gives 2 before the bound. Bas Relief and Chrome both shade flat areas through
      // this ramp.
      gx[y * width + x] =
          std::clamp(static_cast<float>(d != 0 ? 0.4 * d : double(x) * sx - 1), -bound, bound);
      gy[y * width + x] =
          std::clamp(static_cast<float>(e != 0 ? 0.4 * e : double(y) * sy - 1), -bound, bound);
    }
  });
  return {std::move(gx), std::move(gy)};
}

}  // namespace

std::pair<Field, Field> slopes(const Plane& plane, std::size_t width, std::size_t height) {
  return slopes_within(plane, width, height, std::numeric_limits<float>::infinity());
}

// Lights the slopes of the luma plane from one of eight directions and paints the result between
// the two colours. Detail below 15 blurs the luma before the slopes are taken; smoothness above 1
// blurs the finished tone.
Img bas_relief(const GalleryEffect& effect, const Img& img) {
  const double detail = effect.get("detail"), smoothness = effect.get("smoothness");
  const std::size_t w = img.width, h = img.height;
  Plane l = painting::luma_plane(img);
  if (detail < 15)
    l = px8::gauss_u8(l, w, h, 3, std::min(std::floor((15 - detail) * 0.5 + 0.5), 500.0));
  const double angle = (light_index(effect.choice("light")) + 2) * std::numbers::pi / 4;
  // At multiples of 45° the cosine or sine may come out as a tiny value instead of 0. The dead
  // zone turns it into 0; otherwise a light from "bottom" would also pick up a sideways part.
  const auto axis = [](double c) { return std::abs(c) < 0.1 ? 0.0 : (c > 0 ? 1.0 : -1.0); };
  const double lx = axis(std::cos(angle)), ly = axis(std::sin(angle));
  // At least one axis is ±1, so the divisor is 1 or 2. For "topLeft" the angle is 225°, both axes
  // are −1 and q is 0.5, which keeps diagonal light in the same range as straight light.
  const double q = 1 / (lx * lx + ly * ly);
  const auto [gx, gy] = slopes(l, w, h);
  Plane tone(std::min(gx.size(), gy.size()));
  px8::for_indices(tone.size(), [&](std::size_t i) {
    // Each part is held to −1..1 before the sum, so the tone stays within 1..255 around a middle
    // of 128. On a wholly flat picture lit from the right, the ramp takes the tone from 1 at the
    // left edge to nearly 255 at the right.
    const double u = std::clamp(lx * gx[i], -1.0, 1.0), v = std::clamp(ly * gy[i], -1.0, 1.0);
    tone[i] = store(((u + v) * 127) * q + 128);
  });
  if (smoothness > 1) tone = px8::gauss_u8(tone, w, h, 3, std::min((smoothness - 1) * 0.75, 500.0));
  return paint(tone, effect, img);
}

// Uses the slopes of the picture as offsets into a blurred copy of its own luma, as if the surface
// mirrored it. The result is grey and does not use the two paint colours. Detail sets the blur of
// both the slope source and the mirrored plane, smoothness that of the slopes themselves.
Img chrome(const GalleryEffect& effect, const Img& img) {
  const double detail = effect.get("detail"), smoothness = effect.get("smoothness");
  const std::size_t w = img.width, h = img.height;
  // A deviation that is not a number blurs nothing, as 0 does.
  const auto sigma = [](double s) { return std::isnan(s) ? 0.0 : std::clamp(s, 0.0, 500.0); };
  const Plane l = painting::luma_plane(img);
  const double s1 = sigma((15 - detail) * 0.45);
  // The bound of 0.8 keeps a steep edge from dominating the blur of the slope planes that follows.
  // With detail 5 the slopes come from a blur of 4.5 and `env` from one of 7.5; at detail 15 both
  // use the plain luma.
  auto [gx, gy] = slopes_within(s1 > 0 ? px8::gauss_u8(l, w, h, 3, s1) : l, w, h, 0.8f);
  const double s3 = sigma((smoothness + 4) * 0.48), s2 = sigma((15 - detail) * 0.75);
  const Plane env = s2 > 0 ? px8::gauss_u8(l, w, h, 3, s2) : l;
  // Both slope planes are blurred where they lie, through one scratch plane: no fresh planes
  // for the passes to fault in.
  Field scratch;
  px8::gauss_f32_in_place(gx, scratch, w, h, s3);
  px8::gauss_f32_in_place(gy, scratch, w, h, s3);
  const double cx = double(w / 2), cy = double(h / 2);
  // The sizes are unsigned, so w − 1 on an empty picture would wrap to a huge number.
  const double xmax = w == 0 ? 0 : double(w - 1), ymax = h == 0 ? 0 : double(h - 1);
  // Not a number is caught before the cast, since converting it to an integer is undefined. Other
  // values are clamped to the last row or column and truncated.
  const auto index = [](double v, double hi) {
    return std::isnan(v) ? std::size_t(0) : static_cast<std::size_t>(std::clamp(v, 0.0, hi));
  };
  // Every byte of the output is written below, the alpha taken from the picture. Each row goes
  // in runs: the places a run reads from `env` first, then the reads, which are scattered over
  // the plane and so overlap best in a loop of their own.
  Img out = Img::unfilled(w, h);
  // The array of places lives on the stack of each row's call, so rows share no scratch. A width
  // of 600 goes in runs of 256, 256 and 88.
  constexpr std::size_t kRun = 256;
  px8::for_rows(h, [&](std::size_t row) {
    std::array<std::size_t, kRun> at;
    for (std::size_t x0 = 0; x0 < w; x0 += kRun) {
      const std::size_t first = row * w + x0, n = std::min(kRun, w - x0);
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = first + k;
        const double a = 1 / std::sqrt(double(gx[i]) * gx[i] + 1);
        const double b = 1 / std::sqrt(double(gy[i]) * gy[i] + 1);
        const double q = 1 / (a * b);
        // The factors a, b and q cancel, so tx and ty equal the slopes up to rounding. With w =
        // 200 a slope of 0.4 reads column 100 + 40 = 140. On flat ground column 150 has slope 0.5
        // and reads column 150, so before the slopes are blurred such areas mirror themselves in
        // place.
        const double tx = ((a * gx[i]) * b) * q, ty = ((b * gy[i]) * a) * q;
        at[k] = index(cy + cy * ty, ymax) * w + index(cx + cx * tx, xmax);
      }
      for (std::size_t k = 0; k < n; ++k) {
        std::uint8_t* px = out.data.data() + (first + k) * 4;
        std::fill_n(px, 3, env[at[k]]);
        px[3] = img.data[(first + k) * 4 + 3];
      }
    }
  });
  return out;
}

namespace {

// The relief strength of Conté Crayon's "relief" value r: r / 40 up to 40, then steps up to 10.
double crayon_relief(float r) {
  static constexpr std::array<double, 10> kSteps = {1.25, 1.5, 1.75, 2.0, 2.5,
                                                    3.0,  4.0, 5.0,  7.5, 10.0};
  if (r <= 40.0f) return double(r) / 40;
  // Values 41 to 50 pick the ten steps in order: 45 gives index 4 and a strength of 2.5. A value
  // just above 40 rounds below 0 and is held at the first step. Not a number fails the test above
  // and lands here too, where it also takes the first step.
  const double index = std::round(double(r) - 41);
  return kSteps[std::isnan(index) ? 0 : std::size_t(std::clamp(index, 0.0, 9.0))];
}

// A drawing levelled by its level setting: scaled up by (15 − level) / 4 + 1, then doubled
// down from 255.
void level_drawing(Plane& p, double level) {
  // Level 15 gives f = 1 and level 11 gives f = 2. At level 11 a byte of 100 becomes 200, is 55
  // away from white, and ends at 255 − 110 = 145. After the first scaling, values up to 127 end at
  // 0.
  const double f = (15 - level) * 0.25 + 1;
  px8::for_indices(p.size(), [&](std::size_t i) {
    auto& v = p[i];
    v = store(255 - lift(2, 255 - lift(f, v)));
  });
}

}  // namespace

// Makes two relief drawings on the same texture, one from the picture's mean plane and one from
// its inverse, levels each by its own setting, then layers them over the paint colours. The alpha
// stays that of the copied picture.
Img conte_crayon(const GalleryEffect& effect, const Img& img) {
  const double lf = effect.get("foregroundLevel"), lb = effect.get("backgroundLevel");
  const double e = crayon_relief(effect.get("relief"));
  const std::size_t d = light_index(effect.choice("light"));
  const std::size_t w = img.width, h = img.height;
  const Plane texture = px8::pattern(px8::texture_from_name(effect.choice("texture")),
                                     effect.get("invert") >= 0.5f, w, h, effect.get("scaling"));
  Plane m = px8::box_mean(painting::mean_plane(img), w, h, 3, 3);
  Plane f = px8::relief(texture, m, w, h, d + 1, 1.5 * e);
  level_drawing(f, lf);
  // Inverts the mean plane in place for the background drawing. The foreground drawing must
  // already have been made from the upright plane.
  px8::for_indices(m.size(), [&](std::size_t i) {
    auto& v = m[i];
    v = std::uint8_t(255 - v);
  });
  Plane k = px8::relief(texture, m, w, h, d + 1, 1.5 * e);
  level_drawing(k, lb);
  const PaintBytes colours(effect);
  Img out = Img::copy(img);
  const std::size_t n = std::min({f.size(), k.size(), img.pixels()});
  px8::for_indices(n, [&](std::size_t i) {
    const double j = k[i], a = f[i];
    for (std::size_t c = 0; c < 3; ++c) {
      // The background drawing moves the background colour towards grey 128, and the foreground
      // drawing then moves that towards the foreground colour as `a` falls. With background 200,
      // foreground 0, j = 51 and a = 102, mid is 185 and the stored byte is 74.
      const double mid = std::floor((j * 128 + (255 - j) * colours.bg[c]) / 255);
      out.data[i * 4 + c] =
          store(std::min(std::floor((mid * a + (255 - a) * colours.fg[c]) / 255), 255.0));
    }
  });
  return out;
}

// Splits the picture into two flat areas at the balance, gives them grain and relief as a grey
// plane, and uses that plane as the brightness of the paint colours.
Img note_paper(const GalleryEffect& effect, const Img& img) {
  static constexpr std::array<double, 26> kRelief = {0.0, 0.2, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0,
                                                     1.1, 1.2, 1.3, 1.4, 1.5, 1.7, 2.0, 2.5, 3.0,
                                                     3.5, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0};
  const double b = effect.get("imageBalance"), g = effect.get("graininess") / 100.0;
  // The cap of 25 is the last index of the table, so the two must change together.
  const double k = kRelief[whole(effect, "relief", 25)];
  const std::size_t w = img.width, h = img.height, n = img.pixels();
  const Plane y = painting::mean_plane(img);
  const Plane noise = texture::Noise(effect).bytes(n);
  const double t = 5.1 * b;
  Plane paper = threshold(y, t);
  px8::for_indices(n, [&](std::size_t i) {
    // The thresholded byte is 0 or 255, which this maps to 179 or 255. The next line mixes in
    // grain by weight g: with graininess 20, p = 255 and noise 100 it stores 20 + 255 − 51 = 224.
    const double p = double(paper[i]) - std::floor(0.7 * paper[i] + 0.5) + 179;
    paper[i] = store(std::floor(g * noise[i] + 0.5) + p - std::floor(g * p + 0.5));
  });
  // The paper plane serves as both texture and picture. Direction 5 is the number Conté Crayon
  // passes for a light from "top".
  const Plane value = px8::relief(paper, paper, w, h, 5, k);
  const PaintBytes colours(effect);
  Img out = Img::copy(img);
  // Uses the same t as the threshold above, so the colour areas line up with the relief areas:
  // darker pixels take the foreground colour, the rest the background.
  px8::for_indices(n, [&](std::size_t i) {
    for (std::size_t c = 0; c < 3; ++c)
      out.data[i * 4 + c] = std::uint8_t(t > double(y[i]) ? colours.fg[c] : colours.bg[c]);
  });
  // The third HSV byte is the brightness, so replacing it keeps the hue and saturation of the
  // paint colours. The conversion back must come after the replacement.
  px8::to_hsv(out);
  px8::for_indices(std::min(value.size(), n),
                   [&](std::size_t i) { out.data[i * 4 + 2] = value[i]; });
  px8::from_hsv(out);
  return out;
}

// Turns the picture into smoothed black and white blobs, takes two gradient codes per pixel from
// them, and shades by the pair that suits the light.
Img plaster(const GalleryEffect& effect, const Img& img) {
  const std::size_t r = whole(effect, "smoothness", 1000);
  const double b = effect.get("imageBalance");
  const unsigned d = light_index(effect.choice("light"));
  const std::size_t w = img.width, h = img.height, n = img.pixels();
  Plane q = threshold(px8::box_mean(painting::mean_plane(img), w, h, r, r), 5.1 * b);
  q = px8::rank_rect(q, w, h, 2, 2, 4);
  const Plane c = boxed(q, w, h, 3, 2);
  const Plane z = boxed(c, w, h, 5, 2);
  const px8::Pairs codes = px8::grad_pairs(z, w, h, 255 / std::numbers::pi);
  const auto code_plane = [&](std::size_t which) {
    // The codes lie interleaved, two to a pixel, and `which` picks one. They are ints and are
    // clamped before the byte cast so that an outlying code cannot wrap.
    Plane p(n);
    px8::for_indices(
        n, [&](std::size_t i) { p[i] = std::uint8_t(std::clamp(codes[2 * i + which], 0, 255)); });
    return boxed(p, w, h, 5, 2);
  };
  const Plane a = code_plane(0);
  const Plane bb = code_plane(1);
  Plane tone(n);
  px8::for_indices(n, [&](std::size_t i) {
    const double va = a[i], vb = bb[i];
    double s = 0;
    // The shade s stays within 0..1. Opposite lights, d and d + 4, add up to 1, so turning the
    // light round inverts the shading; a changed case needs its partner changed too.
    switch (d) {
      case 0: s = va / 255; break;
      case 1: s = (va + 255 - vb) / 510; break;
      case 2: s = (255 - vb) / 255; break;
      case 3: s = (510 - va - vb) / 510; break;
      case 4: s = (255 - va) / 255; break;
      case 5: s = (255 - va + vb) / 510; break;
      case 6: s = vb / 255; break;
      default: s = (va + vb) / 510; break;
    }
    const double v = std::floor(255 * s), cv = c[i];
    // The blob height cv weights the shade: 0 gives 0 and 255 gives 255 − v. In between, v = 100
    // and cv = 127 give 283 × 127 / 255, stored as 140.
    tone[i] = store(std::floor(((255 - v) + 255 - cv) * cv / 255));
  });
  return paint(tone, effect, img);
}

}  // namespace relief

namespace tone {

// Builds a chalk layer from the picture and a charcoal layer from its inverse, each levelled by
// its area setting, broken by random gaps and drawn out into strokes, then lays them over middle
// grey.
Img chalk_charcoal(const GalleryEffect& effect, const Img& img) {
  const double charcoal_area = effect.get("charcoalArea"), chalk_area = effect.get("chalkArea");
  // Pressure 1 leaves the strokes as they are and pressure 2 scales them by 1.5.
  const double k = 0.5 * effect.get("strokePressure") + 0.5;
  const std::size_t w = img.width, h = img.height, n = img.pixels();
  const Plane y = painting::mean_plane(img);
  texture::Noise noise(effect);
  // Random gaps: a draw below 0.4 blanks the pixel; the draws run in pixel order.
  const auto gaps = [&](Plane& p) {
    const Plane gap = noise.below(p.size(), 0.4);
    px8::for_indices(p.size(), [&](std::size_t i) {
      if (gap[i] != 0) p[i] = 0;
    });
  };
  // The levels and gaps change the plane in place, so chalk works on a copy; `y` is needed again
  // for the charcoal layer.
  Plane chalk = px8::copy_of(y);
  px8::auto_levels(chalk, nullptr, 80 - 3 * chalk_area, 5);
  gaps(chalk);
  Plane cs = px8::rank_dir(px8::box_mean(chalk, w, h, 3, 3), w, h, 9, 3, true, 27);
  Plane dark(n);
  px8::for_indices(n, [&](std::size_t i) { dark[i] = std::uint8_t(255 - y[i]); });
  px8::auto_levels(dark, nullptr, 80 - 3 * charcoal_area, 5);
  gaps(dark);
  Plane ds = px8::rank_dir(px8::box_mean(dark, w, h, 2, 2), w, h, 5, 3, false, 15);
  px8::for_indices(cs.size(), [&](std::size_t i) {
    auto& v = cs[i];
    v = store(lift(k, v));
  });
  px8::for_indices(ds.size(), [&](std::size_t i) {
    auto& v = ds[i];
    v = store(lift(k, v));
  });
  const PaintBytes colours(effect);
  Img out = Img::copy(img);
  px8::for_indices(std::min({cs.size(), ds.size(), n}), [&](std::size_t i) {
    const double j = cs[i], m = ds[i];
    for (std::size_t c = 0; c < 3; ++c) {
      // Without chalk or charcoal the pixel is grey 128. Chalk moves it towards the background
      // colour, then charcoal covers the outcome with the foreground colour, so charcoal wins
      // where both are full.
      const double g = std::floor((j * colours.bg[c] + (255 - j) * 128) / 255);
      out.data[i * 4 + c] =
          store(std::min(std::floor((g * (255 - m) + m * colours.fg[c]) / 255), 255.0));
    }
  });
  return out;
}

// Finds places darker than their surroundings, draws them out into strokes, and keeps the
// picture's tone there while the rest goes to middle grey. Strokes from both settings of the
// direction flag are averaged, sharpened and passed through the level table.
Img charcoal(const GalleryEffect& effect, const Img& img) {
  const double b = effect.get("lightDarkBalance");
  const float detail = effect.get("detail");
  const double d = detail;
  const double lo = std::floor(0.73 * b) + 50;
  const double span = 10 * d + 5 + (detail > 3.0f ? 10 * (d - 3) : 0);
  // With balance 50 and detail 3, lo is 86, span 35 and hi 121, so byte 100 maps to 102. The cap
  // of 128 lets the middle grey of empty areas map to 255, the background colour; a higher hi
  // would tint the bare paper.
  const double hi = std::min(lo + span, 128.0);
  std::array<std::uint8_t, 256> lut{};
  for (std::size_t v = 0; v < 256; ++v) lut[v] = store(((double(v) - lo) * 255) / (hi - lo));
  // The size is odd, 5 for thickness 2, so the box has a middle pixel.
  const std::size_t q = 2 * whole(effect, "charcoalThickness", 1000) + 1;
  const std::size_t w = img.width, h = img.height;
  const Plane y = painting::mean_plane(img);
  Plane dark = sketch_less(px8::box_mean(y, w, h, q, q), y);
  // A pixel 4 levels darker than its box mean already reaches 255, and one 3 levels darker gets
  // 195.
  px8::for_indices(dark.size(), [&](std::size_t i) {
    auto& v = dark[i];
    v = std::uint8_t(lift(65, v));
  });
  const Plane e = px8::rank_dir(dark, w, h, 9, 3, true, 20);
  // The stroke plane is a weight: 255 keeps the picture's byte and 0 gives 128.
  Plane mid = zip_planes(
      y, e, [](int yv, int ev) { return std::uint8_t((yv * ev + 128 * (255 - ev)) / 255); });
  mid = px8::box_mean(mid, w, h, 3, 3);
  const Plane s1 = px8::rank_dir(mid, w, h, 15, 2, true, 16);
  const Plane s2 = px8::rank_dir(mid, w, h, 15, 2, false, 15);
  Plane a = zip_planes(s1, s2, [](int u, int v) { return std::uint8_t((u + v) / 2); });
  a = px8::sharpen4(a, w, h, 2.0);
  px8::for_indices(a.size(), [&](std::size_t i) {
    auto& v = a[i];
    v = lut[v];
  });
  return paint(px8::box_mean(a, w, h, 2, 2), effect, img);
}

// Mixes blurred random specks with a levelled 9 × 9 median of the picture, so that grain shows
// differently in dark and light areas, then sharpens and softens the mix before painting it.
Img reticulation(const GalleryEffect& effect, const Img& img) {
  const double density = effect.get("density");
  const double fg_level = effect.get("foregroundLevel"), bg_level = effect.get("backgroundLevel");
  const std::size_t w = img.width, h = img.height, n = img.pixels();
  const Plane y = painting::mean_plane(img);
  texture::Noise noise(effect);
  Plane specks = noise.below(n, density / 50);
  px8::for_indices(n, [&](std::size_t i) { specks[i] = specks[i] != 0 ? 255 : 0; });
  specks = px8::box_mean(specks, w, h, 3, 3);
  Plane median = px8::rank_rect(y, w, h, 9, 9, 41);
  px8::auto_levels(median, nullptr, fg_level, bg_level);
  const std::size_t count = std::min(median.size(), specks.size());
  px8::for_indices(count, [&](std::size_t i) {
    const double m = median[i];
    // The darker the median, the stronger the pull: at m = 0 the weight is 191 and a speck of 200
    // falls to 50, while at m = 255 it is unchanged. The next pull does the reverse, lifting
    // specks in light areas by up to about half.
    specks[i] = pull(specks[i], m, (255 - m) * 191 / 255);
  });
  Plane p = px8::copy_of(specks);
  px8::for_indices(count, [&](std::size_t i) {
    const double m = median[i];
    p[i] = pull(p[i], m, m * 127 / 255);
  });
  const Plane u = px8::rank_rect(p, w, h, 3, 3, 8);
  Plane t = px8::copy_of(p);
  px8::for_indices(std::min(u.size(), p.size()), [&](std::size_t i) {
    const double m = u[i];
    t[i] = pull(t[i], m, (255 - m) * 191 / 255);
  });
  px8::for_indices(t.size(), [&](std::size_t i) {
    auto& v = t[i];
    v = std::uint8_t(lift(1.2, v));
  });
  t = px8::box_mean(px8::sharpen4(t, w, h, 1.0), w, h, 2, 2);
  t = px8::sharpen4(t, w, h, 2.0);
  px8::for_indices(t.size(), [&](std::size_t i) {
    auto& v = t[i];
    v = std::uint8_t(lift(1.2, v));
  });
  return paint(px8::box_mean(t, w, h, 2, 2), effect, img);
}

// Blurs a black and white split of the picture into soft edges, lets noise decide where each edge
// breaks, and raises the contrast until the edges look ragged.
Img torn_edges(const GalleryEffect& effect, const Img& img) {
  static constexpr std::array<double, 26> kContrast = {
      1.0, 1.0, 1.05, 1.1,  1.15, 1.2,  1.25, 1.3, 1.35, 1.4, 1.45, 1.5, 1.6,
      1.7, 1.8, 2.0,  2.25, 2.5,  2.75, 3.0,  3.5, 4.0,  5.0, 6.0,  8.0, 10.0};
  const double b = effect.get("imageBalance");
  // The cap of 15 keeps r within 1..16. A larger smoothness would otherwise wrap the unsigned
  // subtraction, and higher smoothness means a smaller blur.
  const std::size_t r = 16 - whole(effect, "smoothness", 15);
  const double c = kContrast[whole(effect, "contrast", 25)];
  const std::size_t w = img.width, h = img.height, n = img.pixels();
  const Plane m = boxed(threshold(painting::mean_plane(img), 5.1 * b), w, h, r, 2);
  Plane noise = texture::Noise(effect).bytes(n);
  px8::for_indices(std::min(m.size(), noise.size()), [&](std::size_t i) {
    const double v = m[i];
    // At v = 255 this pull replaces the noise with white; at v = 0 it does nothing and the next
    // pull brings the noise down to 64 at most. The second pull reads the byte stored by the
    // first, so their order matters. With contrast 2 that 64 ends at 1.
    noise[i] = pull(noise[i], v, v);
    noise[i] = pull(noise[i], v, (255 - v) * 191 / 255);
  });
  px8::for_indices(noise.size(), [&](std::size_t i) {
    auto& v = noise[i];
    v = stretch(c, v);
  });
  return paint(px8::rank_rect(noise, w, h, 2, 2, 2), effect, img);
}

// Marks the dark parts of the picture, joins and smooths the marks into solid shapes, and paints
// those in the foreground colour with a short soft edge.
Img stamp(const GalleryEffect& effect, const Img& img) {
  const float z = effect.get("lightDarkBalance");
  const double zd = z;
  // The balance maps piecewise to the threshold: 1 gives 1, 10 gives 45, 25 gives 78 and 48 gives
  // 150. From 50 on, and for not a number, it stays 255.
  double t = 255;
  if (z < 2.0f)
    t = zd;
  else if (z < 12.0f)
    t = 5 * zd - 5;
  else if (z < 47.0f)
    t = 2 * zd + 28;
  else if (z < 50.0f) {
    const double f = zd - 47, g = 12.5 * f;
    t = (g + 125) + f * g;
  }
  const std::size_t r = whole(effect, "smoothness", 1000);
  const std::size_t w = img.width, h = img.height;
  const Plane y = painting::mean_plane(img);
  const Plane a = boxed(y, w, h, 11, 2);
  Plane d = sketch_less(a, y);
  px8::for_indices(d.size(), [&](std::size_t i) {
    auto& v = d[i];
    v = std::uint8_t(lift(8, v));
  });
  // Lowers the blurred tone by eight times the amount a pixel is darker than its surroundings, so
  // fine dark lines pass the test too: 10 levels darker counts as 80. The marks are 255 where the
  // result is below t.
  const Plane e = threshold(sketch_less(a, d), t, true);
  Plane f = px8::box_mean(e, w, h, 5, 5);
  px8::for_indices(f.size(), [&](std::size_t i) {
    auto& v = f[i];
    // Five marked pixels in the 5 × 5 box average 51 and set the pixel, while four average about
    // 41 and do not, so marks grow and small gaps close.
    v = v > 50 ? 255 : 0;
  });
  Plane s = boxed(f, w, h, r, 2);
  px8::for_indices(s.size(), [&](std::size_t i) {
    auto& v = s[i];
    // Inverts the shape with a steep edge: 170 and below gives 255, 175 gives 135, 180 gives 15.
    // The formula would be −9 at 181 and wrap in the byte cast, hence the separate 0.
    v = v > 180 ? 0 : std::uint8_t(std::min(24 * (255 - int(v)) - 1785, 255));
  });
  return paint(s, effect, img);
}

// Compares a narrow and a wide blur of the luma and darkens pixels where the narrow one is darker,
// which leaves outlines on the background colour.
Img photocopy(const GalleryEffect& effect, const Img& img) {
  const float detail = effect.get("detail");
  const double darkness = effect.get("darkness");
  const double k = detail > 1.0f ? darkness : std::floor(0.25 * darkness + 0.5);
  // At detail 2 the product equals the fixed value used for detail 1 and below.
  const double s2 =
      detail > 1.0f ? std::min(double(detail) * 0.8660714285714285, 500.0) : 1.732142857142857;
  const std::size_t w = img.width, h = img.height;
  const Plane l = painting::luma_plane(img);
  const Plane b1 = px8::gauss_u8(l, w, h, 2, 1.0), b2 = px8::gauss_u8(l, w, h, 2, s2);
  Plane tone(l.size());
  px8::for_indices(tone.size(), [&](std::size_t i) {
    const double g = double(l[i]) + 128;
    // Unless a clamp acts, a − b is the wide blur minus the narrow one. With l = 100, b1 = 100, b2
    // = 120 and k = 10 it is 20 and the tone is 255 − 175 = 80. A negative difference goes past
    // 255 and is stored as 255.
    const double a = std::clamp(g - b1[i], 0.0, 255.0), b = std::clamp(g - b2[i], 0.0, 255.0);
    tone[i] = store(255 - 0.875 * k * (a - b));
  });
  return paint(tone, effect, img);
}

}  // namespace tone

}  // namespace corvanthel_algo::artistic_fx::sketch
