// The gallery kit's surfaces: the stored texture tables, tiled texture patterns and the
// alpha-weighted warp.
#include <algorithm>
#include <cmath>

#include "corvanthel_algo/artistic_px8.hpp"
#include "corvanthel_base/panic.hpp"
#include "gallery/artistic_rows.hpp"
#include "gallery_blocks_tex.hpp"
#include "gallery_brick_tex.hpp"
#include "gallery_burlap_tex.hpp"
#include "gallery_canvas_tex.hpp"
#include "gallery_sandstone_tex.hpp"
#include "gallery_tiny_lens_tex.hpp"

namespace corvanthel_algo::artistic_fx::px8 {

namespace {

using Table = std::span<const std::uint8_t, 16384>;

// Turns a generated array into the fixed-size view that `pattern` indexes. A size other than 16384
// panics here, before any read could run past the array.
Table stored_table(const std::uint8_t* bytes, std::size_t size) {
  // The tables are read by masking coordinates with 127, so each must be exactly 128 × 128.
  if (size != 16384) corvanthel_base::panic("a stored gallery texture is not 128 × 128 bytes");
  return Table(bytes, 16384);
}

// A field read bilinearly just past (x, y), its corners clamped to the field.
double field_at(const Field& f, std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
  // Both fractions are about one millionth, so the result is almost f[y * w + x] with a trace of
  // its right and lower neighbours. A corner that is not a number makes the whole result not a
  // number, which `warp_split` then counts as no offset.
  const double fx = (double(x) + 0.000001) - double(x), fy = (double(y) + 0.000001) - double(y);
  const std::size_t x1 = std::min(x + 1, w - 1), y1 = std::min(y + 1, h - 1);
  return (1 - fx) * (1 - fy) * f[y * w + x] + fx * (1 - fy) * f[y * w + x1] +
         (1 - fx) * fy * f[y1 * w + x] + fx * fy * f[y1 * w + x1];
}

// A sample coordinate's whole part and fraction. Offsets that are not numbers count as none;
// coordinates far outside the image are brought to two pixels outside it, where the clamped
// corners are all the edge pixel, as they are farther out.
std::pair<std::ptrdiff_t, double> warp_split(double at, double offset, std::size_t n) {
  double t = (at + (std::isnan(offset) ? 0.0 : offset)) + 0.000001;
  const auto fraction = [](double v) {
    const double f = v - std::floor(v);
    return std::isfinite(f) ? f : 0.0;
  };
  // The negated test also catches a t that is not a number, which becomes exactly -2. For example,
  // t = -7.25 has the fraction 0.75 and becomes -1.25: whole part -2, so corners -2 and -1 both
  // clamp to pixel 0. Bounding t on both sides also keeps the cast to an integer in range.
  if (!(t >= -2.0)) t = -2.0 + fraction(t);
  if (t > double(n) + 2) t = double(n) + 2 + fraction(t);
  const double whole = std::floor(t);
  return {static_cast<std::ptrdiff_t>(whole), t - whole};
}

}  // namespace

Table texture_table(Texture texture) {
  switch (texture) {
    case Texture::Blocks: return stored_table(gallery_blocks_tex, gallery_blocks_tex_size);
    case Texture::Frosted: return frosted();
    case Texture::TinyLens: return stored_table(gallery_tiny_lens_tex, gallery_tiny_lens_tex_size);
    case Texture::Brick: return stored_table(gallery_brick_tex, gallery_brick_tex_size);
    case Texture::Burlap: return stored_table(gallery_burlap_tex, gallery_burlap_tex_size);
    case Texture::Sandstone: return stored_table(gallery_sandstone_tex, gallery_sandstone_tex_size);
    // Canvas leaves the switch for the return below it, so a value outside the named ones also
    // ends in a valid table.
    case Texture::Canvas: break;
  }
  return stored_table(gallery_canvas_tex, gallery_canvas_tex_size);
}

// Lays the 128 × 128 table over the plane as a repeating pattern, read bilinearly. A larger
// `scaling` gives a smaller step through the table and so a coarser pattern: 200 moves half a
// texel a pixel. A scaling below 1, or not a number, counts as 1.
Plane pattern(Texture texture, bool invert, std::size_t width, std::size_t height, double scaling) {
  const Table t = texture_table(texture);
  const double step = 100.0 / (scaling >= 1 ? scaling : 1.0);
  Plane out(width * height);
  // Column positions and weights are the same on every row.
  std::vector<std::array<std::size_t, 2>> cols(width);
  std::vector<double> fxs(width);
  for (std::size_t x = 0; x < width; ++x) {
    // At x = 0, v is -0.499999, so c0 is -1 and the weight is 0.500001. Masking -1 with 127 gives
    // column 127, and the next one is column 0, which is what makes the pattern tile without a
    // seam.
    const double v = step * double(x) - 0.499999, c0 = std::floor(v);
    fxs[x] = v - c0;
    const auto c = static_cast<std::int64_t>(c0);
    cols[x] = {std::size_t(c & 127), std::size_t((c + 1) & 127)};
  }
  for_rows(height, [&](std::size_t y) {
    const double u = step * double(y) - 0.499999, r0 = std::floor(u), fy = u - r0;
    const auto r = static_cast<std::int64_t>(r0);
    const std::uint8_t* top = t.data() + std::size_t(r & 127) * 128;
    const std::uint8_t* bottom = t.data() + std::size_t((r + 1) & 127) * 128;
    for (std::size_t x = 0; x < width; ++x) {
      const double fx = fxs[x];
      const auto [c0, c1] = cols[x];
      double v = (1 - fy) * (1 - fx) * top[c0] + (1 - fy) * fx * top[c1] +
                 fy * (1 - fx) * bottom[c0] + fy * fx * bottom[c1];
      // Inverting comes before the cut to a byte, so the order matters: 100.4 gives 154.6 and is
      // stored as 154, where inverting the stored 100 would give 155.
      if (invert) v = 255 - v;
      out[y * width + x] = static_cast<std::uint8_t>(v);
    }
  });
  return out;
}

// Moves each pixel by its offsets in `dx` and `dy`, reading from `img` and writing to a copy, so
// rows can run in any order. An empty image or a field with fewer values than pixels gives back
// the plain copy.
Img warp(const Img& img, const Field& dx, const Field& dy) {
  Img out = Img::copy(img);
  const std::size_t w = img.width, h = img.height;
  if (w == 0 || h == 0 || dx.size() < img.pixels() || dy.size() < img.pixels()) return out;
  const auto clamp_to = [](std::ptrdiff_t i, std::size_t n) {
    return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(n) - 1));
  };
  for_rows(h, [&](std::size_t y) {
    for (std::size_t x = 0; x < w; ++x) {
      const double ox = field_at(dx, x, y, w, h), oy = field_at(dy, x, y, w, h);
      // Pixels without an offset keep the copied bytes exactly, including the colour of a fully
      // transparent pixel, which the blend below could replace.
      if (ox == 0 && oy == 0) continue;
      const auto [X, fx] = warp_split(double(x), ox, w);
      const auto [Y, fy] = warp_split(double(y), oy, h);
      const std::size_t xs[2] = {clamp_to(X, w), clamp_to(X + 1, w)};
      const std::size_t ys[2] = {clamp_to(Y, h), clamp_to(Y + 1, h)};
      const double weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      const std::uint8_t* corners[4] = {
          &img.data[(ys[0] * w + xs[0]) * 4], &img.data[(ys[0] * w + xs[1]) * 4],
          &img.data[(ys[1] * w + xs[0]) * 4], &img.data[(ys[1] * w + xs[1]) * 4]};
      double total = 0;
      std::array<double, 4> a{};
      // Colours count by weight times alpha, so transparent corners don't bleed in. With half the
      // weight on colour 200 at alpha 255 and half on colour 0 at alpha 0, total is 127.5: the
      // colour stays 200 and the alpha rounds to 128.
      for (std::size_t k = 0; k < 4; ++k) total += a[k] = weights[k] * corners[k][3];
      std::uint8_t* px = &out.data[(y * w + x) * 4];
      // Four corners without alpha leave no colour to average, and dividing by total would be 0 /
      // 0, so the pixel becomes transparent black.
      if (total == 0) {
        std::fill_n(px, 4, 0);
        continue;
      }
      for (std::size_t c = 0; c < 3; ++c) {
        double s = 0;
        for (std::size_t k = 0; k < 4; ++k) s += a[k] * corners[k][c];
        px[c] = static_cast<std::uint8_t>(std::min(255.0, s / total + 0.5));
      }
      px[3] = static_cast<std::uint8_t>(std::min(255.0, total + 0.5));
    }
  });
  return out;
}

}  // namespace corvanthel_algo::artistic_fx::px8
