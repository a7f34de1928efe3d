// The smoothing primitives of a camera raw development: box mean with repeated edges, the
// three-box Gaussian, the guided filter and its subsampled form.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "corvanthel_algo/camera_raw.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_base/saturating.hpp"
#include "huge_vector.hpp"

namespace corvanthel_algo::camera_raw {

namespace {

constexpr std::size_t kStripColumns = 256;

std::size_t plane_size(std::size_t w, std::size_t h) {
  std::size_t n = 0;
  return __builtin_mul_overflow(w, h, &n) ? 0 : n;
}

// The plane's first n values, zeros where it holds fewer: a view of the caller's values when
// they are all there, a padded copy otherwise.
class PlaneView {
 public:
  PlaneView(std::span<const float> v, std::size_t n) {
    if (v.size() >= n) {
      view_ = v.first(n);
      return;
    }
    own_ = huge_vector<float>(n);
    std::copy(v.begin(), v.end(), own_.begin());
    view_ = own_;
  }
  [[nodiscard]] std::span<const float> span() const { return view_; }
  [[nodiscard]] float operator[](std::size_t i) const { return view_[i]; }

 private:
  std::vector<float> own_;
  std::span<const float> view_;
};

// Index i − r .. i + r clamped into 0..n − 1, without overflow for any radius.
std::size_t clamp_index(std::size_t i, std::size_t r, bool forward, std::size_t n) {
  if (forward) return r >= n - 1 - std::min(i, n - 1) ? n - 1 : i + r;
  return r >= i ? 0 : i - r;
}

// Σ line[clamp(k)] for k = −r .. r, in that order; past a radius beyond any line the repeated
// end values are multiplied in rather than added one by one.
template <typename At>
double window_sum(At&& at, std::size_t n, std::size_t r) {
  double s = 0.0;
  if (r <= 4 * n + 64) {
    const std::size_t lead = r;  // samples left of 0, all at index 0
    for (std::size_t k = 0; k < lead; ++k) s += static_cast<double>(at(0));
    for (std::size_t k = 0; k <= r; ++k) s += static_cast<double>(at(std::min(k, n - 1)));
    return s;
  }
  s = static_cast<double>(at(0)) * static_cast<double>(r);
  for (std::size_t k = 0; k < n; ++k) s += static_cast<double>(at(k));
  return s + static_cast<double>(at(n - 1)) * static_cast<double>(r + 1 - n);
}

// The box mean of the plane whose value at index i is `at(i)` (w × h values, w, h and r not 0).
// `work` holds the row pass; a caller making several box means hands the same one to each, as a
// fresh plane costs more in page faults and zeroing on a large image than the sums written in it.
template <typename At>
std::vector<float> box_of(At&& at, std::size_t width, std::size_t height, std::size_t radius,
                          std::vector<float>& work) {
  const std::size_t n = width * height;
  const double d = 2.0 * static_cast<double>(radius) + 1.0;
  if (work.size() != n) work = huge_vector<float>(n);
  photo_util::par_rows(work, width, [&](std::size_t y, std::span<float> out) {
    // The running sums first, then their quotients in a loop of their own, which vectorises.
    thread_local std::vector<double> sums;
    sums.resize(width);
    const std::size_t base = y * width;
    double s = window_sum([&](std::size_t k) { return at(base + k); }, width, radius);
    for (std::size_t x = 0; x < width; ++x) {
      sums[x] = s;
      s += static_cast<double>(at(base + clamp_index(x + 1, radius, true, width))) -
           static_cast<double>(at(base + clamp_index(x, radius, false, width)));
    }
    for (std::size_t x = 0; x < width; ++x) out[x] = static_cast<float>(sums[x] / d);
  });
  std::vector<float> result = huge_vector<float>(n);
  photo_util::par_for((width + kStripColumns - 1) / kStripColumns, [&](std::size_t strip) {
    const std::size_t c0 = strip * kStripColumns, cols = std::min(kStripColumns, width - c0);
    std::vector<double> sums(cols);
    for (std::size_t c = 0; c < cols; ++c)
      sums[c] = window_sum([&](std::size_t k) { return work[k * width + c0 + c]; }, height, radius);
    for (std::size_t y = 0; y < height; ++y) {
      const float* add = work.data() + clamp_index(y + 1, radius, true, height) * width + c0;
      const float* sub = work.data() + clamp_index(y, radius, false, height) * width + c0;
      float* out = result.data() + y * width + c0;
      for (std::size_t c = 0; c < cols; ++c) {
        out[c] = static_cast<float>(sums[c] / d);
        sums[c] += static_cast<double>(add[c] - sub[c]);
      }
    }
  });
  return result;
}

template <typename F>
void each_value(std::size_t n, F&& f) {
  constexpr std::size_t kChunk = 65536;
  photo_util::par_for((n + kChunk - 1) / kChunk, [&](std::size_t c) {
    for (std::size_t i = c * kChunk; i < std::min(n, (c + 1) * kChunk); ++i) f(i);
  });
}

// Steps 1 to 3 of the guided filter: the box means of a and b.
std::pair<std::vector<float>, std::vector<float>> guided_coefficients(std::span<const float> guide,
                                                                      std::span<const float> input,
                                                                      std::size_t w, std::size_t h,
                                                                      std::size_t r, float eps) {
  const std::size_t n = w * h;
  std::vector<float> work;
  const auto box = [&](auto at) { return box_of(at, w, h, r, work); };
  if (r == 0) {
    // Every window is its own pixel: the coefficients of the pixel alone.
    std::vector<float> a(n), b(n);
    each_value(n, [&](std::size_t k) {
      const float i = guide[k], p = input[k];
      a[k] = (i * p - i * p) / ((i * i - i * i) + eps);
      b[k] = p - a[k] * i;
    });
    return {a, b};
  }
  const auto mean_i = box([&](std::size_t i) { return guide[i]; });
  const auto mean_p = box([&](std::size_t i) { return input[i]; });
  auto a = box([&](std::size_t i) { return guide[i] * input[i]; });
  auto b = box([&](std::size_t i) { return guide[i] * guide[i]; });
  each_value(n, [&](std::size_t k) {
    const float corr_ip = a[k], corr_ii = b[k];
    a[k] = (corr_ip - mean_i[k] * mean_p[k]) / ((corr_ii - mean_i[k] * mean_i[k]) + eps);
    b[k] = mean_p[k] - a[k] * mean_i[k];
  });
  auto mean_a = box([&](std::size_t i) { return a[i]; });
  auto mean_b = box([&](std::size_t i) { return b[i]; });
  return {std::move(mean_a), std::move(mean_b)};
}

// Area means of s × s cells (narrower at the right and lower edges).
std::vector<float> subsample(std::span<const float> v, std::size_t w, std::size_t h, std::size_t s,
                             std::size_t sw, std::size_t sh) {
  std::vector<float> sum(sw * sh, 0.0f), count(sw * sh, 0.0f);
  // One task per row of cells, which alone writes those cells; within it pixels are added in
  // row order as on one thread.
  photo_util::par_for(sh, [&](std::size_t cell_row) {
    for (std::size_t y = cell_row * s; y < std::min(h, (cell_row + 1) * s); ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t c = (y / s) * sw + x / s;
        sum[c] += v[y * w + x];
        count[c] += 1.0f;
      }
    for (std::size_t c = cell_row * sw; c < (cell_row + 1) * sw; ++c)
      sum[c] /= std::max(count[c], 1.0f);
  });
  return sum;
}

}  // namespace

std::vector<float> box_mean(std::span<const float> values, std::size_t width, std::size_t height,
                            std::size_t radius) {
  const std::size_t n = plane_size(width, height);
  if (n == 0 || radius == 0) return {values.begin(), values.end()};
  const PlaneView in(values, n);
  std::vector<float> work;
  return box_of([v = in.span()](std::size_t i) { return v[i]; }, width, height, radius, work);
}

std::vector<float> gauss(std::span<const float> values, std::size_t width, std::size_t height,
                         float sigma) {
  if (sigma < 0.3f) return {values.begin(), values.end()};
  const float q = sigma * (12.0f * sigma);
  // Box widths beyond any plane's extent blur no further; the cap keeps them integral.
  auto w = corvanthel_base::saturating_cast<std::int64_t>(
      std::min(std::floor(std::sqrt(q / 3.0f + 1.0f)), 16777215.0f));
  if (w % 2 == 0) --w;
  w = std::max<std::int64_t>(w, 1);
  const float wf = static_cast<float>(w);
  const float mf = std::round((q - 3.0f * wf * wf - 12.0f * wf - 9.0f) / (-4.0f * wf - 4.0f));
  const auto m = corvanthel_base::saturating_cast<std::int64_t>(std::clamp(mf, 0.0f, 3.0f));
  std::size_t radii[3];
  for (std::int64_t i = 0; i < 3; ++i)
    radii[i] = static_cast<std::size_t>(((m >= i + 1 ? w : w + 2) - 1) / 2);
  if (radii[0] == 0 && radii[1] == 0 && radii[2] == 0) radii[0] = 1;
  std::vector<float> out = box_mean(values, width, height, radii[0]);
  out = box_mean(out, width, height, radii[1]);
  return box_mean(out, width, height, radii[2]);
}

std::vector<float> guided(std::span<const float> guide, std::span<const float> input,
                          std::size_t width, std::size_t height, std::size_t radius, float eps) {
  const std::size_t n = plane_size(width, height);
  if (n == 0) return {input.begin(), input.end()};
  const PlaneView I(guide, n), p(input, n);
  auto [mean_a, mean_b] = guided_coefficients(I.span(), p.span(), width, height, radius, eps);
  each_value(n, [&](std::size_t k) { mean_a[k] = mean_a[k] * I[k] + mean_b[k]; });
  return mean_a;
}

std::vector<float> guided_fast(std::span<const float> guide, std::span<const float> input,
                               std::size_t width, std::size_t height, std::size_t radius,
                               float eps) {
  const std::size_t s = std::clamp<std::size_t>(radius / 8, 1, 8);
  const std::size_t n = plane_size(width, height);
  if (s == 1 || n == 0) return guided(guide, input, width, height, radius, eps);
  const std::size_t sw = (width + s - 1) / s, sh = (height + s - 1) / s;
  const PlaneView I(guide, n), p(input, n);
  const auto small_i = subsample(I.span(), width, height, s, sw, sh);
  const auto small_p = subsample(p.span(), width, height, s, sw, sh);
  const auto [mean_a, mean_b] =
      guided_coefficients(small_i, small_p, sw, sh, std::max<std::size_t>(radius / s, 1), eps);
  std::vector<float> out = huge_vector<float>(n);
  const float sf = static_cast<float>(s);
  photo_util::par_rows(out, width, [&](std::size_t y, std::span<float> row) {
    const float cy =
        std::clamp((static_cast<float>(y) + 0.5f) / sf - 0.5f, 0.0f, static_cast<float>(sh - 1));
    const auto y0 = static_cast<std::size_t>(cy);
    const std::size_t y1 = std::min(y0 + 1, sh - 1);
    const float fy = cy - static_cast<float>(y0);
    for (std::size_t x = 0; x < width; ++x) {
      const float cx =
          std::clamp((static_cast<float>(x) + 0.5f) / sf - 0.5f, 0.0f, static_cast<float>(sw - 1));
      const auto x0 = static_cast<std::size_t>(cx);
      const std::size_t x1 = std::min(x0 + 1, sw - 1);
      const float fx = cx - static_cast<float>(x0);
      const auto bilinear = [&](const std::vector<float>& v) {
        const float top = v[y0 * sw + x0] + fx * (v[y0 * sw + x1] - v[y0 * sw + x0]);
        const float bottom = v[y1 * sw + x0] + fx * (v[y1 * sw + x1] - v[y1 * sw + x0]);
        return top + fy * (bottom - top);
      };
      row[x] = bilinear(mean_b) + bilinear(mean_a) * I[y * width + x];
    }
  });
  return out;
}

}  // namespace corvanthel_algo::camera_raw
