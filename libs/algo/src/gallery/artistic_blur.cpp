// The gallery kit's blurs and small kernels: box passes by running sums, Gaussians made of box
// passes, the 13-tap field Gaussian and light smoothing, the diagonal line average, four-neighbour
// smoothing, the 3 × 3 convolution and the gradient codes.

#include <algorithm>
#include <array>
#include <cmath>

#include "corvanthel_algo/artistic_px8.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "gallery/artistic_rows.hpp"

namespace corvanthel_algo::artistic_fx::px8 {

namespace {

std::size_t blur_clamp(std::ptrdiff_t i, std::size_t n) {
  return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(n) - 1));
}

// The horizontal box of radius r over each row, as running sums in double precision, into `out`
// (sized to the plane); `store` turns a row's sum into its stored value.
template <typename V, typename Store>
void box_rows(const V& in, V& out, std::size_t width, std::size_t height, std::size_t radius,
              const Store& store) {
  out.resize(width * height);
  if (width == 0) return;
  const auto r = std::ptrdiff_t(radius);
  for_rows(height, [&](std::size_t y) {
    const auto* v = in.data() + y * width;
    auto* o = out.data() + y * width;
    double s = -0.0;
    for (std::ptrdiff_t x = -r; x <= r; ++x) s += double(v[blur_clamp(x, width)]);
    o[0] = store(s);
    for (std::ptrdiff_t x = 1; x < std::ptrdiff_t(width); ++x) {
      s += double(v[blur_clamp(x + r, width)]) - double(v[blur_clamp(x - r - 1, width)]);
      o[x] = store(s);
    }
  });
}

// The same box down each column, its sum carried from the top row to the bottom one in the order
// `box_rows` takes along a row (so the values are those of a row pass over the transposed
// field), each task taking a band of columns whole.
template <typename V, typename Store>
void box_columns(const V& in, V& out, std::size_t width, std::size_t height, std::size_t radius,
                 const Store& store) {
  out.resize(width * height);
  if (height == 0) return;
  constexpr std::size_t kBand = 128;
  const auto r = std::ptrdiff_t(radius), h = std::ptrdiff_t(height);
  for_rows((width + kBand - 1) / kBand, [&](std::size_t band) {
    const std::size_t x0 = band * kBand, n = std::min(kBand, width - x0);
    const auto row = [&](std::ptrdiff_t y) {
      return in.data() + blur_clamp(y, height) * width + x0;
    };
    std::array<double, kBand> s;
    s.fill(-0.0);
    for (std::ptrdiff_t k = -r; k <= r; ++k) {
      const auto* v = row(k);
      for (std::size_t x = 0; x < n; ++x) s[x] += double(v[x]);
    }
    auto* o = out.data() + x0;
    for (std::size_t x = 0; x < n; ++x) o[x] = store(s[x]);
    for (std::ptrdiff_t y = 1; y < h; ++y) {
      const auto* a = row(y + r);
      const auto* b = row(y - r - 1);
      o = out.data() + std::size_t(y) * width + x0;
      for (std::size_t x = 0; x < n; ++x) {
        s[x] += double(a[x]) - double(b[x]);
        o[x] = store(s[x]);
      }
    }
  });
}

// A row operation over the rows, then over the columns through two transposes.
template <typename V, typename Rows>
V both_ways(const V& in, std::size_t width, std::size_t height, const Rows& rows) {
  const V across = rows(in, width, height);
  const V down = rows(transpose(across, width, height), height, width);
  return transpose(down, height, width);
}

// One box pass of radius above 0 into `out`, through `across`; `out` may be the input itself,
// which the row stage has read whole before the column stage writes.
void box_pass_field(const Field& field, Field& across, Field& out, std::size_t width,
                    std::size_t height, std::size_t radius) {
  const double inv = 1.0 / double(2 * radius + 1);
  const auto store = [inv](double s) { return static_cast<float>(s * inv); };
  box_rows(field, across, width, height, radius, store);
  box_columns(across, out, width, height, radius, store);
}

// ⌊s / n + 0.5⌋ for the sums s of n = 2r + 1 bytes. n is odd, so no s / n lies on a half and
// the whole-number quotient ⌊(2s + n) / 2n⌋ is the one of doubles; boxes of up to 2049 bytes read
// it from a table.
class BoxQuotient {
 public:
  explicit BoxQuotient(std::uint64_t n) : n_(n) {
    if (n_ > 2049) return;
    table_.resize(255 * n_ + 1);
    for (std::uint64_t s = 0; s < table_.size(); ++s)
      table_[s] = static_cast<std::uint8_t>((2 * s + n_) / (2 * n_));
  }
  std::uint8_t operator()(std::uint64_t s) const {
    return table_.empty() ? static_cast<std::uint8_t>((2 * s + n_) / (2 * n_)) : table_[s];
  }

 private:
  std::uint64_t n_;
  std::vector<std::uint8_t> table_;
};

// The sum of the 2r + 1 values at(c + k), k = −r..r, with c + k clamped to 0..len − 1: the ends
// counted as often as the box reaches past them.
template <typename At>
std::uint64_t box_start(std::ptrdiff_t c, std::ptrdiff_t r, std::ptrdiff_t len, const At& at) {
  const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(c - r, 0);
  const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(c + r, len - 1);
  std::uint64_t s = std::uint64_t(std::max<std::ptrdiff_t>(r - c, 0)) * at(0) +
                    std::uint64_t(std::max<std::ptrdiff_t>(c + r - (len - 1), 0)) * at(len - 1);
  for (std::ptrdiff_t k = lo; k <= hi; ++k) s += at(k);
  return s;
}

// The byte box: along the rows, then down the columns with a row of column sums carried down
// each run of rows, both in whole numbers and each rounded as the double form rounds. A radius
// above 0 on a plane of pixels, into `out` through `across`; `out` may be the input itself.
void box_pass_plane(const Plane& plane, Plane& across, Plane& out, std::size_t width,
                    std::size_t height, std::size_t radius) {
  const BoxQuotient q(2 * std::uint64_t(radius) + 1);
  const auto r = std::ptrdiff_t(radius), w = std::ptrdiff_t(width), h = std::ptrdiff_t(height);
  across.resize(plane.size());
  for_rows(height, [&](std::size_t y) {
    const std::uint8_t* v = plane.data() + y * width;
    std::uint8_t* o = across.data() + y * width;
    std::uint64_t s = box_start(0, r, w, [&](std::ptrdiff_t x) { return v[x]; });
    o[0] = q(s);
    for (std::ptrdiff_t x = 1; x < w; ++x) {
      s += v[std::min(x + r, w - 1)];
      s -= v[std::max<std::ptrdiff_t>(x - r - 1, 0)];
      o[x] = q(s);
    }
  });
  out.resize(across.size());
  // Each run starts its column sums afresh: runs at least a box high keep that start cheap.
  const std::size_t run = std::max<std::size_t>(32, 2 * radius + 1);
  corvanthel_base::pool_for_runs(
      0, height, run, [&](std::size_t range_begin, std::size_t range_end) {
        // The first row's column sums, a whole row at a time: the rows above the top and below the
        // bottom count as the edge rows.
        std::vector<std::uint64_t> sum(width, 0);
        const auto add = [&](std::ptrdiff_t y, std::ptrdiff_t times) {
          const std::uint8_t* row = across.data() + std::size_t(y) * width;
          for (std::size_t x = 0; x < width; ++x) sum[x] += std::uint64_t(times) * row[x];
        };
        const auto y0 = std::ptrdiff_t(range_begin);
        add(0, std::max<std::ptrdiff_t>(r - y0, 0));
        add(h - 1, std::max<std::ptrdiff_t>(y0 + r - (h - 1), 0));
        for (auto y = std::max<std::ptrdiff_t>(y0 - r, 0); y <= std::min(y0 + r, h - 1); ++y)
          add(y, 1);
        for (auto y = y0; y < std::ptrdiff_t(range_end); ++y) {
          std::uint8_t* o = out.data() + std::size_t(y) * width;
          for (std::size_t x = 0; x < width; ++x) o[x] = q(sum[x]);
          const std::uint8_t* in = across.data() + std::size_t(std::min(y + r + 1, h - 1)) * width;
          const std::uint8_t* off =
              across.data() + std::size_t(std::max<std::ptrdiff_t>(y - r, 0)) * width;
          for (std::size_t x = 0; x < width; ++x) sum[x] += std::uint64_t(in[x]) - off[x];
        }
      });
}

}  // namespace

Field box_pass_f32(const Field& field, std::size_t width, std::size_t height, std::size_t radius) {
  if (radius == 0) return field;
  Field across, out;
  box_pass_field(field, across, out, width, height, radius);
  return out;
}

Plane box_pass_u8(const Plane& plane, std::size_t width, std::size_t height, std::size_t radius) {
  if (radius == 0 || width == 0 || height == 0) return plane;
  Plane across, out;
  box_pass_plane(plane, across, out, width, height, radius);
  return out;
}

std::vector<std::size_t> gauss_radii(double sigma, std::size_t passes) {
  std::vector<std::size_t> radii(passes, 0);
  // A deviation that is not a number, or so large that no plane could show it, blurs nothing
  // or as far as a box can reach.
  if (!(sigma > 0) || passes == 0) return radii;
  const double k = double(passes);
  const double v = 12.0 * std::min(sigma, 1e7) * std::min(sigma, 1e7);
  double e = std::floor(std::sqrt(v / k + 1));
  if (std::fmod(e, 2.0) == 1.0) e += 1;
  const double f = e - 1;
  const double m = std::floor((v - k * f * f - 4 * k * f - 3 * k) / (-4 * f - 4) + 0.5);
  for (std::size_t i = 0; i < passes; ++i) {
    const double box = double(i) < m ? e - 2 : e;
    radii[i] = box > 0 ? static_cast<std::size_t>(box) / 2 : 0;
  }
  return radii;
}

Plane gauss_u8(const Plane& plane, std::size_t width, std::size_t height, std::size_t passes,
               double sigma) {
  // Passes of radius 0 change nothing; the first real pass reads the plane itself, and each
  // pass after it works in the same two buffers.
  if (width == 0 || height == 0) return plane;
  Plane across, out;
  const Plane* from = &plane;
  for (const std::size_t r : gauss_radii(sigma, passes))
    if (r > 0) {
      box_pass_plane(*from, across, out, width, height, r);
      from = &out;
    }
  if (from == &plane) return plane;
  return out;
}

Field gauss_f32(const Field& field, std::size_t width, std::size_t height, double sigma) {
  Field across, out;
  const Field* from = &field;
  for (const std::size_t r : gauss_radii(sigma, 3))
    if (r > 0) {
      box_pass_field(*from, across, out, width, height, r);
      from = &out;
    }
  if (from == &field) return field;
  return out;
}

void gauss_f32_in_place(Field& field, Field& scratch, std::size_t width, std::size_t height,
                        double sigma) {
  for (const std::size_t r : gauss_radii(sigma, 3))
    if (r > 0) box_pass_field(field, scratch, field, width, height, r);
}

Field field_gauss13(const Field& field, std::size_t width, std::size_t height, double sigma) {
  if (!(sigma > 0) || width == 0) return field;
  std::array<double, 13> taps{};
  for (int d = -6; d <= 6; ++d)
    taps[std::size_t(d + 6)] =
        std::exp(-0.5 * (d / sigma) * (d / sigma)) / (sigma * 2.5066282746310002);
  return both_ways(field, width, height, [&](const Field& in, std::size_t w, std::size_t h) {
    Field out(w * h);
    for_rows(h, [&](std::size_t y) {
      const float* v = in.data() + y * w;
      for (std::size_t x = 0; x < w; ++x) {
        double s = 0;
        for (int d = -6; d <= 6; ++d)
          s += taps[std::size_t(d + 6)] * double(v[blur_clamp(std::ptrdiff_t(x) + d, w)]);
        out[y * w + x] = static_cast<float>(s);
      }
    });
    return out;
  });
}

Field field_smooth(const Field& field, std::size_t width, std::size_t height, double s) {
  if (s > 1) return gauss_f32(field, width, height, s * 0.42);
  Field out = copy_of(field);
  if (width < 3 || height < 3) return out;
  const double c = std::floor(s + 0.5) >= 1 ? 16.0 : 1.0;
  for_rows(height - 2, [&](std::size_t row) {
    const std::size_t y = row + 1;
    const float* up = field.data() + (y - 1) * width;
    const float* mid = field.data() + y * width;
    const float* down = field.data() + (y + 1) * width;
    for (std::size_t x = 1; x + 1 < width; ++x) {
      const double sum = double(up[x - 1]) + 2.0 * up[x] + double(up[x + 1]) + 2.0 * mid[x - 1] +
                         c * mid[x] + 2.0 * mid[x + 1] + double(down[x - 1]) + 2.0 * down[x] +
                         double(down[x + 1]);
      out[y * width + x] = static_cast<float>(sum / (12.0 + c));
    }
  });
  return out;
}

Img box_dir_rgb(const Img& img, std::size_t length) {
  if (length == 0) return img;
  const std::size_t w = img.width, h = img.height;
  const auto n = std::ptrdiff_t(length);
  return Img::map_rgb(img, [&](const Plane& p) {
    Plane out(p.size());
    for_rows(h, [&](std::size_t y) {
      for (std::size_t x = 0; x < w; ++x) {
        std::uint64_t sum = 0;
        for (std::ptrdiff_t i = 0; i < n; ++i)
          sum += p[blur_clamp(std::ptrdiff_t(y) + i - n / 2, h) * w +
                   blur_clamp(std::ptrdiff_t(x) + (n - 1 - i) - n / 2, w)];
        out[y * w + x] = static_cast<std::uint8_t>(sum / std::uint64_t(n));
      }
    });
    return out;
  });
}

Plane smooth4(const Plane& plane, std::size_t width, std::size_t height, double weight) {
  Plane out(width * height);
  for_rows(height, [&](std::size_t y) {
    for (std::size_t x = 0; x < width; ++x) {
      const double v = plane[y * width + x];
      const double left = x > 0 ? plane[y * width + x - 1] : v;
      const double right = x + 1 < width ? plane[y * width + x + 1] : v;
      const double up = y > 0 ? plane[(y - 1) * width + x] : v;
      const double down = y + 1 < height ? plane[(y + 1) * width + x] : v;
      const double t = (weight * v + left + right + down + up) / (weight + 4);
      out[y * width + x] = static_cast<std::uint8_t>(t > 0 ? std::min(t, 255.0) : 0.0);
    }
  });
  return out;
}

Img smooth4_rgb(const Img& img, double weight) {
  return Img::map_rgb(img,
                      [&](const Plane& p) { return smooth4(p, img.width, img.height, weight); });
}

Img conv3_rgba(const Img& img, const std::array<double, 9>& weights, bool alpha, bool absolute) {
  Img out = Img::copy(img);
  const std::size_t w = img.width, h = img.height, channels = alpha ? 4 : 3;
  for_rows(h, [&](std::size_t y) {
    for (std::size_t x = 0; x < w; ++x) {
      for (std::size_t c = 0; c < channels; ++c) {
        double s = 0;
        for (std::size_t k = 0; k < 9; ++k) {
          if (weights[k] == 0) continue;
          const std::size_t yy = blur_clamp(std::ptrdiff_t(y) + std::ptrdiff_t(k / 3) - 1, h);
          const std::size_t xx = blur_clamp(std::ptrdiff_t(x) + std::ptrdiff_t(k % 3) - 1, w);
          s += weights[k] * img.data[(yy * w + xx) * 4 + c];
        }
        double v = 0;
        if (absolute)
          v = std::min(255.0, std::abs(s) + 0.5);
        else if (s + 0.5 > 0)
          v = std::min(s + 0.5, 255.0);
        out.data[(y * w + x) * 4 + c] = static_cast<std::uint8_t>(v >= 0 ? v : 0.0);
      }
    }
  });
  return out;
}

Pairs grad_pairs(const Plane& plane, std::size_t width, std::size_t height, double scale) {
  Pairs out(width * height * 2);
  const auto code = [scale](int d, std::size_t at, std::size_t n) -> std::int32_t {
    if (d == 0) return static_cast<std::int32_t>((1.0 - double(at + 1) / double(n)) * 255.0);
    const double a = std::atan(-1.0 / d) * scale + 0.5;
    const auto c =
        std::isnan(a) ? 0 : static_cast<std::int32_t>(std::clamp(a, -2147483648.0, 2147483392.0));
    return c < 0 ? c + 255 : c;
  };
  for_rows(height, [&](std::size_t y) {
    for (std::size_t x = 0; x < width; ++x) {
      const int v = plane[y * width + x];
      const int below = plane[std::min(y + 1, height - 1) * width + x];
      const int right = plane[y * width + std::min(x + 1, width - 1)];
      out[(y * width + x) * 2] = code(v - below, y, height);
      out[(y * width + x) * 2 + 1] = code(v - right, x, width);
    }
  });
  return out;
}

}  // namespace corvanthel_algo::artistic_fx::px8
