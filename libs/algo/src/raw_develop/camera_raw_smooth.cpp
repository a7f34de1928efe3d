// The smoothing primitives of a camera raw development: box mean with repeated edges, the
// three-box Gaussian, the guided filter and its subsampled form.
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>

#include <tbb/task_arena.h>

#include "core/huge_vector.hpp"
#include "corvanthel_algo/camera_raw.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_base/saturating.hpp"
#include "raw_develop/box_rows.hpp"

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

using kernels::clamp_index;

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

bool has_avx2() { return kernels::box_levels().current() == corvanthel_base::simd::Level::Avx2; }

// to[i] = float(from[i] / d) for i < n, four divisions at a time where the processor has AVX2.
void quotients(const double* from, float* to, std::size_t n, double d) {
  if (has_avx2()) {
    kernels::box_quotients_avx2(from, to, n, d);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<float>(from[i] / d);
}

// One row of a column pass over n columns: out[c] = float(sums[c] / d), then sums[c] gains the
// difference add[c] − sub[c] (taken in float).
void column_step(double* sums, const float* add, const float* sub, float* out, std::size_t n,
                 double d) {
  if (has_avx2()) {
    kernels::box_column_step_avx2(sums, add, sub, out, n, d);
    return;
  }
  quotients(sums, out, n, d);
  for (std::size_t c = 0; c < n; ++c) sums[c] += static_cast<double>(add[c] - sub[c]);
}

// The row pass of four lines at once, each a line of `width` values: out[l][x] is the running
// sum of in[l] over the window of x, in the order the sum runs along the line, divided by d.
// The four sums are independent, so that each one's additions overlap the others' rather than
// waiting on their own; the quotients follow in loops of their own, which vectorise. With AVX2
// the four sums share a register and each step's quotients are taken at once.
void row_means4(const std::array<const float*, 4>& in, const std::array<float*, 4>& out,
                std::size_t width, std::size_t radius, double d) {
  double s[4];
  for (std::size_t l = 0; l < 4; ++l)
    s[l] = window_sum([&](std::size_t k) { return in[l][k]; }, width, radius);
  if (has_avx2()) {
    kernels::box_rows4_avx2(in.data(), out.data(), width, radius, s, d);
    return;
  }
  thread_local std::vector<double> sums;
  sums.resize(4 * width);
  for (std::size_t x = 0; x < width; ++x) {
    const std::size_t add = clamp_index(x + 1, radius, true, width);
    const std::size_t sub = clamp_index(x, radius, false, width);
    for (std::size_t l = 0; l < 4; ++l) {
      sums[l * width + x] = s[l];
      s[l] += static_cast<double>(in[l][add]) - static_cast<double>(in[l][sub]);
    }
  }
  for (std::size_t l = 0; l < 4; ++l) quotients(sums.data() + l * width, out[l], width, d);
}

// The box means of K planes, streamed: `advance` makes their rows in order, band after band,
// from the rows of the planes it reads one by one, so that no plane of the image's size is made
// besides what the caller keeps. The row pass of each plane row goes into a ring of rows; each
// column keeps its running sum from the top row down. The values are those of a row pass over
// the whole plane followed by a column pass over it, in strips of 256 columns.
template <std::size_t K>
class BoxStream {
 public:
  // `chunk`: the most rows one `advance` makes.
  BoxStream(std::size_t width, std::size_t height, std::size_t radius, std::size_t chunk)
      : width_(width),
        height_(height),
        radius_(radius),
        d_(2.0 * static_cast<double>(radius) + 1.0),
        ring_rows_(std::min(height, chunk + 2 * std::min(radius, height) + 1)),
        ring_(K * ring_rows_ * width),
        sums_(K * width) {}

  // Makes the box means of rows next .. y1 − 1 (next is where the last call ended, first 0).
  // `source(y, k, scratch)` gives row y of plane k, `width` values, writing them to `scratch`
  // (room for `width`) if they are not stored anywhere; it is called once for each row and
  // plane, from any thread, rows in any order. `emit(y, c0, n, means)` takes the means of row
  // y's columns c0 .. c0 + n − 1, means[k] those of plane k; it is called once for each row and
  // strip of columns, strips in parallel, the rows of a strip in order.
  template <typename Source, typename Emit>
  void advance(std::size_t y1, Source&& source, Emit&& emit) {
    run(y1, source, emit, [](std::size_t, std::size_t) -> float* { return nullptr; });
  }

  // The same, the means of plane 0 written straight to `row(y)` (row y of a plane of `width`
  // values) instead of being emitted.
  template <typename Source, typename Row>
  void advance_into(std::size_t y1, Source&& source, Row&& row) {
    static_assert(K == 1);
    run(
        y1, source,
        [](std::size_t, std::size_t, std::size_t, const std::array<const float*, K>&) {},
        [&](std::size_t y, std::size_t) { return row(y); });
  }

 private:
  // `place(y, k)`: where row y of plane k's means go (all columns), or nothing for a row of the
  // strip's own, which `emit` then reads.
  template <typename Source, typename Emit, typename Place>
  void run(std::size_t y1, Source& source, Emit&& emit, Place&& place) {
    const std::size_t y0 = next_;
    // Row clamp(y + r + 1) is added after row y: the rows up to y1 + r are read.
    const std::size_t want =
        y1 + std::min(radius_, height_) + 1 > height_ ? height_ : y1 + radius_ + 1;
    if (want > made_) make_rows(made_, want, source);
    made_ = std::max(made_, want);
    const std::size_t strips = (width_ + kStripColumns - 1) / kStripColumns;
    photo_util::par_for(strips, [&](std::size_t strip) {
      const std::size_t c0 = strip * kStripColumns, cols = std::min(kStripColumns, width_ - c0);
      thread_local std::vector<float> means_row;
      means_row.resize(K * kStripColumns);
      std::array<const float*, K> means;
      for (std::size_t k = 0; k < K; ++k) means[k] = means_row.data() + k * kStripColumns;
      for (std::size_t y = y0; y < y1; ++y) {
        for (std::size_t k = 0; k < K; ++k) {
          double* sums = sums_.data() + k * width_ + c0;
          if (y == 0)
            for (std::size_t c = 0; c < cols; ++c)
              sums[c] =
                  window_sum([&](std::size_t j) { return slot(k, j)[c0 + c]; }, height_, radius_);
          float* const to = place(y, k);
          float* out = to != nullptr ? to + c0 : means_row.data() + k * kStripColumns;
          const float* add = slot(k, clamp_index(y + 1, radius_, true, height_)) + c0;
          const float* sub = slot(k, clamp_index(y, radius_, false, height_)) + c0;
          column_step(sums, add, sub, out, cols, d_);
        }
        emit(y, c0, cols, means);
      }
    });
    next_ = y1;
  }

  float* slot(std::size_t k, std::size_t y) {
    return ring_.data() + ((y % ring_rows_) * K + k) * width_;
  }

  // The row passes of rows from .. to − 1 of every plane, four lines a task.
  template <typename Source>
  void make_rows(std::size_t from, std::size_t to, Source& source) {
    constexpr std::size_t kRowsPerTask = K >= 4 ? 1 : 4 / K;
    const std::size_t tasks = (to - from + kRowsPerTask - 1) / kRowsPerTask;
    photo_util::par_for(tasks, [&](std::size_t t) {
      thread_local std::vector<float> scratch, spare;
      scratch.resize(4 * width_);
      spare.resize(width_);
      std::array<const float*, 4> in{};
      std::array<float*, 4> out{};
      std::size_t l = 0;
      for (std::size_t y = from + t * kRowsPerTask; y < std::min(to, from + (t + 1) * kRowsPerTask);
           ++y)
        for (std::size_t k = 0; k < K; ++k, ++l) {
          in[l] = source(y, k, scratch.data() + l * width_);
          out[l] = slot(k, y);
        }
      // Lines short of four repeat the first into a row no one reads.
      for (; l < 4; ++l) {
        in[l] = in[0];
        out[l] = spare.data();
      }
      row_means4(in, out, width_, radius_, d_);
    });
  }

  std::size_t width_, height_, radius_;
  double d_;
  std::size_t ring_rows_;
  std::vector<float> ring_;
  std::vector<double> sums_;
  std::size_t next_ = 0, made_ = 0;
};

// Rows of output a band of the streamed box means makes at a time: 16 for each worker of the
// pool, so that the workers meet at the end of a band rarely, which on a busy machine costs more
// than the rings of rows a band reads. The values do not depend on it.
std::size_t band_rows() {
  return 16 * static_cast<std::size_t>(std::clamp(tbb::this_task_arena::max_concurrency(), 2, 16));
}

template <typename F>
void each_value(std::size_t n, F&& f) {
  constexpr std::size_t kChunk = 65536;
  photo_util::par_for((n + kChunk - 1) / kChunk, [&](std::size_t c) {
    for (std::size_t i = c * kChunk; i < std::min(n, (c + 1) * kChunk); ++i) f(i);
  });
}

// The guided filter's box means of its coefficients a and b, streamed: `emit(y, c0, n, means)`
// takes mean_a (means[0]) and mean_b (means[1]) of row y's columns c0 .. c0 + n − 1. The rows of
// a and b are made band by band, r + 1 rows ahead of the rows their means need, and kept only
// until their own row pass has read them.
template <typename Emit>
void guided_means(std::span<const float> guide, std::span<const float> input, std::size_t w,
                  std::size_t h, std::size_t r, float eps, Emit&& emit) {
  const std::size_t ahead = std::min(r, h) + 1, band = band_rows();
  BoxStream<4> first(w, h, r, band + ahead);
  BoxStream<2> second(w, h, r, band);
  // a and b of the rows made in one band, row y in slot y mod ab_rows.
  const std::size_t ab_rows = std::min(h, band + ahead);
  std::vector<float> ab(2 * ab_rows * w);
  const auto ab_row = [&](std::size_t k, std::size_t y) {
    return ab.data() + ((y % ab_rows) * 2 + k) * w;
  };
  const auto planes = [&](std::size_t y, std::size_t k, float* scratch) -> const float* {
    const float* i = guide.data() + y * w;
    const float* p = input.data() + y * w;
    switch (k) {
      case 0: return i;
      case 1: return p;
      case 2:
        for (std::size_t x = 0; x < w; ++x) scratch[x] = i[x] * p[x];
        return scratch;
      default:
        for (std::size_t x = 0; x < w; ++x) scratch[x] = i[x] * i[x];
        return scratch;
    }
  };
  const auto coefficients = [&](std::size_t y, std::size_t c0, std::size_t n,
                                const std::array<const float*, 4>& m) {
    float* a = ab_row(0, y) + c0;
    float* b = ab_row(1, y) + c0;
    for (std::size_t c = 0; c < n; ++c) {
      const float mean_i = m[0][c], mean_p = m[1][c], corr_ip = m[2][c], corr_ii = m[3][c];
      a[c] = (corr_ip - mean_i * mean_p) / ((corr_ii - mean_i * mean_i) + eps);
      b[c] = mean_p - a[c] * mean_i;
    }
  };
  const auto stored = [&](std::size_t y, std::size_t k, float*) -> const float* {
    return ab_row(k, y);
  };
  for (std::size_t y0 = 0; y0 < h; y0 += band) {
    const std::size_t y1 = std::min(h, y0 + band);
    first.advance(std::min(h, y1 + ahead), planes, coefficients);
    second.advance(y1, stored, emit);
  }
}

// Steps 1 to 3 of the guided filter: the box means of a and b.
std::pair<std::vector<float>, std::vector<float>> guided_coefficients(std::span<const float> guide,
                                                                      std::span<const float> input,
                                                                      std::size_t w, std::size_t h,
                                                                      std::size_t r, float eps) {
  const std::size_t n = w * h;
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
  std::vector<float> mean_a = huge_vector<float>(n), mean_b = huge_vector<float>(n);
  guided_means(
      guide, input, w, h, r, eps,
      [&](std::size_t y, std::size_t c0, std::size_t cols, const std::array<const float*, 2>& m) {
        std::copy_n(m[0], cols, mean_a.data() + y * w + c0);
        std::copy_n(m[1], cols, mean_b.data() + y * w + c0);
      });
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

corvanthel_base::simd::LevelSwitch& kernels::box_levels() {
  static corvanthel_base::simd::LevelSwitch levels(
      corvanthel_base::simd::level_up_to(corvanthel_base::simd::Level::Avx2));
  return levels;
}

void box_mean(std::span<const float> values, std::size_t width, std::size_t height,
              std::size_t radius, std::span<float> out) {
  const std::size_t n = plane_size(width, height);
  if (n == 0 || radius == 0) {
    const std::size_t k = std::min(values.size(), out.size());
    if (values.data() != out.data()) std::copy_n(values.begin(), k, out.begin());
    return;
  }
  assert(out.size() >= n);
  const PlaneView in(values, n);
  const std::size_t band = band_rows();
  BoxStream<1> box(width, height, radius, band);
  // A band's means are written after the rows of the input its windows reach have been read
  // into the ring, and later bands read only rows below them: `out` may be `values` itself.
  const auto rows = [&](std::size_t y, std::size_t, float*) {
    return in.span().data() + y * width;
  };
  for (std::size_t y0 = 0; y0 < height; y0 += band)
    box.advance_into(std::min(height, y0 + band), rows,
                     [&](std::size_t y) { return out.data() + y * width; });
}

std::vector<float> box_mean(std::span<const float> values, std::size_t width, std::size_t height,
                            std::size_t radius) {
  const std::size_t n = plane_size(width, height);
  if (n == 0 || radius == 0) return {values.begin(), values.end()};
  std::vector<float> out = huge_vector<float>(n);
  box_mean(values, width, height, radius, out);
  return out;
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
  box_mean(out, width, height, radii[1], out);
  box_mean(out, width, height, radii[2], out);
  return out;
}

std::vector<float> guided(std::span<const float> guide, std::span<const float> input,
                          std::size_t width, std::size_t height, std::size_t radius, float eps) {
  const std::size_t n = plane_size(width, height);
  if (n == 0) return {input.begin(), input.end()};
  const PlaneView I(guide, n), p(input, n);
  if (radius == 0) {
    auto [a, b] = guided_coefficients(I.span(), p.span(), width, height, radius, eps);
    each_value(n, [&](std::size_t k) { a[k] = a[k] * I[k] + b[k]; });
    return a;
  }
  std::vector<float> out = huge_vector<float>(n);
  guided_means(
      I.span(), p.span(), width, height, radius, eps,
      [&](std::size_t y, std::size_t c0, std::size_t cols, const std::array<const float*, 2>& m) {
        const float* i = I.span().data() + y * width + c0;
        float* o = out.data() + y * width + c0;
        for (std::size_t c = 0; c < cols; ++c) o[c] = m[0][c] * i[c] + m[1][c];
      });
  return out;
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
