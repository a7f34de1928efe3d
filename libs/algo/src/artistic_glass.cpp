// The Distort effect Glass and the Texture effect Texturizer, and the row kernels they share
// with the texture tables: slopes, displacement and relief shading.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>

#include "artistic_params.hpp"
#include "artistic_rows.hpp"
#include "corvanthel_algo/artistic_texture.hpp"

namespace corvanthel_algo::artistic_fx {

namespace {

using std::numbers::pi;

// The light directions of Texturizer's "light" choice, as angles in image coordinates (y down).
constexpr std::pair<std::string_view, double> kLightAngles[] = {
    {"top", 3 * pi / 2}, {"topRight", 7 * pi / 4},   {"right", 2 * pi}, {"bottomRight", 9 * pi / 4},
    {"bottom", pi / 2},  {"bottomLeft", 3 * pi / 4}, {"left", pi},      {"topLeft", 5 * pi / 4},
};

// The name is matched against the table entry by entry, so its order affects speed but not the
// result.
double light_angle(std::string_view name) {
  for (const auto& [key, angle] : kLightAngles)
    if (key == name) return angle;
  // A name missing from the table gets the angle of "bottom".
  return pi / 2;
}

// The two texels (wrapped) a coordinate falls between and its fraction towards the second.
struct TexelTap {
  std::size_t first, second;
  double fraction;
};

// Rounding down rather than towards zero keeps the fraction in 0..1 for negative coordinates: u =
// -0.499999 gives whole = -1, texels 127 and 0, and a fraction of 0.500001.
TexelTap texel_tap(double u) {
  const double whole = std::floor(u);
  const auto i = static_cast<std::int64_t>(whole);
  // Each index is masked on its own, so texel 127 pairs with texel 0 and the tile repeats without
  // a seam.
  return {std::size_t(i & 127), std::size_t((i + 1) & 127), u - whole};
}

// The tile read bilinearly between the texels of column tap c and row tap r.
double tile_at(std::span<const std::uint8_t, 16384> t, const TexelTap& c, const TexelTap& r) {
  const double fx = c.fraction, fy = r.fraction;
  const std::size_t r0 = r.first * 128, r1 = r.second * 128;
  // The four weights sum to 1, so the result stays within the range of the texels read, 0..255.
  return (1 - fy) * (1 - fx) * t[r0 + c.first] + (1 - fy) * fx * t[r0 + c.second] +
         fy * (1 - fx) * t[r1 + c.first] + fy * fx * t[r1 + c.second];
}

// trunc(step x + 8192) AND 127 for x below n: the texel column (or row) of each pixel.
std::vector<std::size_t> texel_indices(std::size_t n, double step) {
  std::vector<std::size_t> out(n);
  // 8192 is 64 whole tiles, so adding it leaves the wrapped texel the same: with step 2, x = 70
  // gives 140 + 8192 = 8332, and 8332 AND 127 is 12, as is 140 - 128.
  for (std::size_t x = 0; x < n; ++x)
    out[x] = std::size_t(static_cast<std::int64_t>(step * double(x) + 8192) & 127);
  return out;
}

}  // namespace

namespace distort {

// Each slope is the difference to the next texel of the tile, not to the next pixel's texel, so a
// large step skips texels without widening the difference. The result holds two floats a pixel,
// across then down, the layout unzip takes apart.
std::vector<float> texture_slopes(std::span<const std::uint8_t, 16384> tile,
                                  const std::vector<std::size_t>& columns,
                                  const std::vector<std::size_t>& rows, double factor) {
  const std::size_t w = columns.size();
  std::vector<float> out(w * rows.size() * 2);
  px8::for_rows(rows.size(), [&](std::size_t y) {
    // Masking again here keeps the tile reads in bounds for indices that were not wrapped
    // beforehand.
    const std::size_t q = rows[y] & 127;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t p = columns[x] & 127;
      const double u = tile[q * 128 + p];
      const double v = tile[q * 128 + ((p + 1) & 127)];
      const double d = tile[((q + 1) & 127) * 128 + p];
      // With a factor of 2, texels 100 and 110 give a slope of 20, while 100 and 120 give 40,
      // which is held to 24.
      out[(y * w + x) * 2] = static_cast<float>(std::clamp((v - u) * factor, -24.0, 24.0));
      out[(y * w + x) * 2 + 1] = static_cast<float>(std::clamp((d - u) * factor, -24.0, 24.0));
    }
  });
  return out;
}

// Works backwards: each output pixel fetches its colour from the displaced place in img, so no
// output pixel is left without a value. Reading img while writing a copy keeps moved pixels from
// being read again.
px8::Img displace(const px8::Img& img, const px8::Field& dx, const px8::Field& dy, double amount) {
  px8::Img out = px8::Img::copy(img);
  const std::size_t w = img.width, h = img.height;
  // Fields with fewer values than the image has pixels would be read past their end, so the image
  // comes back unmoved.
  if (dx.size() < img.pixels() || dy.size() < img.pixels()) return out;
  const double right = w > 0 ? double(w - 1) : 0.0, bottom = h > 0 ? double(h - 1) : 0.0;
  px8::for_rows(h, [&](std::size_t y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = y * w + x;
      // A coordinate that is not a number stays at its pixel.
      const double ax = amount * dx[i] + double(x), ay = double(y) + amount * dy[i];
      // The clamp comes before the conversion to an index below, which is only defined for values
      // the index type can hold. It also makes places beyond the edge repeat the edge pixel.
      const double sx = std::isnan(ax) ? double(x) : std::clamp(ax, 0.0, right);
      const double sy = std::isnan(ay) ? double(y) : std::clamp(ay, 0.0, bottom);
      // The fraction is dropped, not blended: sx = 5.9 reads column 5. Three bytes are copied, so
      // alpha stays with the output pixel.
      std::copy_n(&img.data[(std::size_t(sy) * w + std::size_t(sx)) * 4], 3, &out.data[i * 4]);
    }
  });
  return out;
}

// An odd float at the end has no partner and is dropped.
std::pair<px8::Field, px8::Field> unzip(const std::vector<float>& pairs) {
  std::pair<px8::Field, px8::Field> out;
  const std::size_t n = pairs.size() / 2;
  out.first.resize(n);
  out.second.resize(n);
  constexpr std::size_t kRun = 16384;
  // The width is not known here, so the tasks are runs of indices instead of rows: n = 20000 makes
  // two runs, the second stopping at 19999 through the min below.
  px8::for_rows((n + kRun - 1) / kRun, [&](std::size_t run) {
    for (std::size_t i = run * kRun; i < std::min(n, run * kRun + kRun); ++i) {
      out.first[i] = pairs[i * 2];
      out.second[i] = pairs[i * 2 + 1];
    }
  });
  return out;
}

}  // namespace distort

namespace texturizer {

namespace {

// The texel taps of every column (at the pixel and one texel on) and of every row, worked out
// once: the same doubles as sampling each pixel afresh.
struct GradientTaps {
  // A view, not a copy: the texels must outlive this object.
  std::span<const std::uint8_t, 16384> tile;
  double step;
  std::vector<TexelTap> cols, cols1, rows, rows1;

  GradientTaps(std::span<const std::uint8_t, 16384> t, std::size_t width, std::size_t height,
               double s)
      : tile(t), step(s) {
    const auto taps = [&](std::size_t n, double shift) {
      std::vector<TexelTap> out(n);
      // The shift is added after scaling, so it moves by one texel whatever the step. With step 2,
      // i = 3 falls at 5.500001, between texels 5 and 6, and its shifted tap at 6.500001.
      for (std::size_t i = 0; i < n; ++i) out[i] = texel_tap(step * double(i) + shift - 0.499999);
      return out;
    };
    cols = taps(width, 0), cols1 = taps(width, 1), rows = taps(height, 0), rows1 = taps(height, 1);
  }

  // Row y's gradients into gx and gy (every `stride`-th float).
  void row(std::size_t y, float* gx, float* gy, std::size_t stride) const {
    const TexelTap& v = rows[y];
    const TexelTap& below = rows1[y];
    for (std::size_t x = 0; x < cols.size(); ++x) {
      const double s = tile_at(tile, cols[x], v);
      const double sx = tile_at(tile, cols1[x], v);
      const double sy = tile_at(tile, cols[x], below);
      // Dividing by 255 brings the texel difference into -1..1, so the clamp only acts when the
      // step is above 256.
      gx[x * stride] = static_cast<float>(std::clamp(step * (sx - s) / 255, -256.0, 256.0));
      gy[x * stride] = static_cast<float>(std::clamp(step * (sy - s) / 255, -256.0, 256.0));
    }
  }
};

// The 3 × 3 smoothing of column x of row b, between rows a above and c below.
float smooth_at(const float* a, const float* b, const float* c, std::size_t x) {
  // The weights sum to 1, up to rounding, so an even slope passes through unchanged. Column x
  // needs a neighbour on both sides; callers keep it within 1..width - 2.
  static constexpr double kWeights[9] = {
      0.05555555555555555, 0.1111111111111111, 0.05555555555555555,
      0.1111111111111111,  0.3333333333333333, 0.1111111111111111,
      0.05555555555555555, 0.1111111111111111, 0.05555555555555555};
  // The sum is kept in double and narrowed once at the end. Changing the order of the additions
  // could change the last bits, and with them a lit byte.
  double s = 0;
  s += kWeights[0] * a[x - 1];
  s += kWeights[1] * a[x];
  s += kWeights[2] * a[x + 1];
  s += kWeights[3] * b[x - 1];
  s += kWeights[4] * b[x];
  s += kWeights[5] * b[x + 1];
  s += kWeights[6] * c[x - 1];
  s += kWeights[7] * c[x];
  s += kWeights[8] * c[x + 1];
  return static_cast<float>(s);
}

// One pixel's colour bytes lit by the slopes (gx, gy).
struct Lighting {
  double sign, cos_t, sin_t, strength;

  void operator()(std::uint8_t* px, double x, double z) const {
    // These scale the slopes to unit length. Flat texture (x = z = 0) gives light 0 and leaves the
    // pixel as it was.
    const double a = 1 / std::sqrt(x * x + 1), b = 1 / std::sqrt(z * z + 1);
    const double light = sign * (cos_t * ((-x * a) * b) - sin_t * (a * (b * z)));
    // One amount serves all three channels: x = 1, z = 0, angle 0, sign 1 and strength 0.25 give
    // light -0.7071 and d about -58.6, so a byte of 200 becomes 141.
    const double d = ((light * 255) * strength) * 1.3;
    for (std::size_t c = 0; c < 3; ++c) {
      const double v = px[c] + d;
      // The comparison also sends a value that is not a number to 0, and the range is limited
      // before the cast, which drops the fraction.
      px[c] = static_cast<std::uint8_t>(v > 0 ? std::min(v, 255.0) : 0.0);
    }
  }
};

}  // namespace

std::vector<float> gradients(std::span<const std::uint8_t, 16384> tile, std::size_t width,
                             std::size_t height, double step) {
  std::vector<float> out(width * height * 2);
  const GradientTaps taps(tile, width, height, step);
  px8::for_rows(height, [&](std::size_t y) {
    float* o = out.data() + y * width * 2;
    // Stride 2 with starts one float apart interleaves the two gradients in one row.
    taps.row(y, o, o + 1, 2);
  });
  return out;
}

px8::Field smooth(const px8::Field& plane, std::size_t width, std::size_t height) {
  px8::Field out = px8::copy_of(plane);
  // Planes without inner pixels come back as they are; this test also keeps height - 2 below from
  // wrapping round.
  if (width <= 2 || height <= 2 || plane.size() < width * height) return out;
  px8::for_rows(height - 2, [&](std::size_t row) {
    const std::size_t y = row + 1;
    const float* a = plane.data() + (y - 1) * width;
    float* o = out.data() + y * width;
    // Reads come from plane and writes go to out, so smoothed values never feed their neighbours.
    // Border pixels keep the copied values.
    for (std::size_t x = 1; x + 1 < width; ++x) o[x] = smooth_at(a, a + width, a + 2 * width, x);
  });
  return out;
}

px8::Img shade(const px8::Img& img, const px8::Field& gx, const px8::Field& gy, double sign,
               double angle, double strength) {
  px8::Img out = px8::Img::copy(img);
  if (gx.size() < img.pixels() || gy.size() < img.pixels()) return out;
  const Lighting light{sign, std::cos(angle), std::sin(angle), strength};
  px8::for_rows(img.height, [&](std::size_t y) {
    for (std::size_t i = y * img.width; i < (y + 1) * img.width; ++i)
      light(&out.data[i * 4], gx[i], gy[i]);
  });
  return out;
}

// The gradients, both smoothings and the shading in one pass over runs of rows, each run holding
// only the three gradient rows around its row: the same values without whole-image planes.
px8::Img textured(const px8::Img& img, std::span<const std::uint8_t, 16384> tile, double step,
                  double sign, double angle, double strength) {
  px8::Img out = px8::Img::copy(img);
  const std::size_t w = img.width, h = img.height;
  const GradientTaps taps(tile, w, h, step);
  const Lighting light{sign, std::cos(angle), std::sin(angle), strength};
  // The same size test as in smooth, needed for both to give equal values.
  const bool smoothing = w > 2 && h > 2;
  px8::for_row_runs(h, [&](std::size_t first, std::size_t last) {
    // Gradient rows kept in slots y mod 3.
    std::vector<float> gx(3 * w), gy(3 * w);
    // SIZE_MAX marks an empty slot, as no row has that number.
    std::array<std::size_t, 3> held = {SIZE_MAX, SIZE_MAX, SIZE_MAX};
    const auto fetch = [&](std::size_t y) {
      const std::size_t slot = y % 3;
      // Three consecutive rows always fall in different slots, so none overwrites another in use.
      // Going from y = 5 to 6, rows 5 and 6 are still held and only row 7 is worked out, replacing
      // row 4 in slot 1.
      if (held[slot] != y) {
        taps.row(y, gx.data() + slot * w, gy.data() + slot * w, 1);
        held[slot] = y;
      }
      return slot * w;
    };
    for (std::size_t y = first; y < last; ++y) {
      const std::size_t mid = fetch(y);
      std::uint8_t* row = out.data.data() + y * w * 4;
      // Border rows lack a neighbour above or below, so they are lit from their unsmoothed
      // gradients, as are the first and last columns further down.
      if (!smoothing || y == 0 || y + 1 == h) {
        for (std::size_t x = 0; x < w; ++x) light(row + x * 4, gx[mid + x], gy[mid + x]);
        continue;
      }
      // These rows may belong to a neighbouring run; each run works out its own copies, so runs
      // share no gradient state.
      const std::size_t up = fetch(y - 1), down = fetch(y + 1);
      light(row, gx[mid], gy[mid]);
      for (std::size_t x = 1; x + 1 < w; ++x)
        light(row + x * 4, smooth_at(&gx[up], &gx[mid], &gx[down], x),
              smooth_at(&gy[up], &gy[mid], &gy[down], x));
      light(row + (w - 1) * 4, gx[mid + w - 1], gy[mid + w - 1]);
    }
  });
  return out;
}

}  // namespace texturizer

namespace texture {

px8::Img glass(const artistic::GalleryEffect& effect, const px8::Img& img) {
  if (img.pixels() == 0) return img;
  const px8::Texture kind = px8::texture_from_name(effect.choice("texture"));
  // Texels per pixel: a scaling of 200 gives 0.5, which stretches the texture to twice its size,
  // and 50 gives 2.
  const double o = 100.0 / setting(effect, "scaling", 50, 200, 50);
  const double u = setting(effect, "smoothness", 1, 15, 1);
  // Subtracting 1 makes a distortion of 0 displace nothing, with growth that steepens towards the
  // top.
  const double l = std::exp(0.155 * setting(effect, "distortion", 0, 20, 0)) - 1;
  const bool invert = effect.get("invert") != 0;
  if (kind == px8::Texture::Frosted) {
    // The divisor is the value of l at distortion 5, so that setting gives exactly the 5.8 written
    // here, up to rounding.
    const double a = l / 1.1705921271834425 * 5.8;
    return distort::warp_tiled(img, distort::frosted_field(false, 1 / o, 0.58 * u, 4),
                               invert ? -a : a, 0);
  }
  const double step = kind == px8::Texture::TinyLens ? o * 1.4414414414414416 : o;
  const double strength = kind == px8::Texture::Blocks   ? 1.0
                          : kind == px8::Texture::Canvas ? 0.4
                                                         : 0.5;
  const double a = invert ? -(l * strength) : l * strength;
  // The step is used twice: it spaces the texels read and also scales their differences.
  const auto slopes =
      distort::texture_slopes(px8::texture_table(kind), texel_indices(img.width, step),
                              texel_indices(img.height, step), step);
  const auto [dx, dy] = distort::unzip(slopes);
  // Both slope planes go through field_smooth before the amount a scales them into pixel offsets.
  return distort::displace(img, px8::field_smooth(dx, img.width, img.height, u),
                           px8::field_smooth(dy, img.width, img.height, u), a);
}

px8::Img texturizer(const artistic::GalleryEffect& effect, const px8::Img& img) {
  if (img.pixels() == 0) return img;
  const px8::Texture kind = px8::texture_from_name(effect.choice("texture"));
  const double step = 100.0 / setting(effect, "scaling", 50, 200, 50);
  const double l = setting(effect, "relief", 0, 50, 0);
  // The strength rises by 0.25 per unit of relief up to 35 and by 2.25 beyond: 35 gives 8.75, 40
  // gives 10 + 10 = 20.
  const double strength = 0.25 * l + std::max(2 * (l - 35), 0.0);
  const double sign = effect.get("invert") != 0 ? -1.0 : 1.0;
  return texturizer::textured(img, px8::texture_table(kind), step, sign,
                              light_angle(effect.choice("light")), strength);
}

}  // namespace texture

}  // namespace corvanthel_algo::artistic_fx
