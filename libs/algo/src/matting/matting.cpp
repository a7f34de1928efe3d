#include "corvanthel_algo/matting.hpp"

#include <tbb/task_arena.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "core/huge_vector.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_base/huge_pages.hpp"
#include "kit/gauss_taps.hpp"
#include "matting/box_kernels.hpp"

namespace corvanthel_algo::matting {

namespace {

constexpr std::size_t kStrip = 64;
// The widest Gaussian half-width computed; only absurd σ (above about 21845) reach it. The kernel
// is held whole, 2 × ⌈3σ⌉ + 1 taps, so an unbounded σ from a caller (a huge or infinite one) would
// ask for more memory than any machine has, or for a size that does not even convert to an
// integer. Capped, it is at most 131,073 taps (512 KiB) and costs at most that many steps a
// pixel; for the σ below the cap, which are all a user can reach, nothing changes.
constexpr float kMaxGaussHalf = 65536.0f;
// The Gaussian blur's ring of row-pass rows: at most this many bytes per worker, so that it stays
// in the cache, and strips at least this many columns wide, below which the columns beside a strip
// cost more than the ring saves.
constexpr std::size_t kRingBytes = std::size_t{512} << 10, kMinRingStrip = 256;
constexpr std::size_t kLineFloats = 64 / sizeof(float);

std::size_t area(std::size_t w, std::size_t h) {
  std::size_t n = 0;
  return __builtin_mul_overflow(w, h, &n) ? 0 : n;
}

// The plane's first n values, padded with zeros when it holds fewer.
class Plane {
 public:
  Plane(std::span<const float> values, std::size_t n) {
    if (values.size() >= n) {
      view_ = values.first(n);
    } else {
      own_.assign(n, 0.0f);
      std::copy(values.begin(), values.end(), own_.begin());
      view_ = own_;
    }
  }
  [[nodiscard]] std::span<const float> span() const { return view_; }

 private:
  std::vector<float> own_;
  std::span<const float> view_;
};

// A plane of n values about to be written whole: on huge pages, and with its fresh pages cleared
// by the kernel on every worker at once rather than by the first write on one thread.
std::vector<float> fresh_room(std::size_t n) {
  std::vector<float> v;
  v.reserve(n);
  const std::size_t bytes = n * sizeof(float);
  corvanthel_base::advise_huge_pages(v.data(), bytes);
  const auto slices = corvanthel_base::huge_page_slices(v.data(), bytes, std::size_t{8} << 20);
  photo_util::par_for(slices.size(), [&](std::size_t i) {
    (void)corvanthel_base::populate_for_write(
        reinterpret_cast<const std::uint8_t*>(v.data()) + slices[i].first, slices[i].second);
  });
  return v;
}

std::vector<float> fresh_plane(std::size_t n) {
  auto v = fresh_room(n);
  v.resize(n);
  return v;
}

// A copy of the plane, made on the fresh room.
std::vector<float> copy_plane(std::span<const float> values) {
  auto v = fresh_room(values.size());
  v.insert(v.end(), values.begin(), values.end());
  return v;
}

// The window lo..hi − 1 of radius r around i on a line of n, without overflow.
std::pair<std::size_t, std::size_t> window(std::size_t i, std::size_t r, std::size_t n) {
  const std::size_t lo = i > r ? i - r : 0;
  const std::size_t hi = r >= n - i - 1 ? n : i + r + 1;
  return {lo, hi};
}

// Scratch for the prefix sums, kept per worker thread so that repeated box means neither
// allocate nor clear memory.
std::vector<double>& prefix_scratch(std::size_t size) {
  thread_local std::vector<double> scratch;
  if (scratch.size() < size) scratch.resize(size);
  return scratch;
}

// Planes of one size handed back for reuse: on a large image a fresh plane costs more in page
// faults and zeroing than the box sums written into it.
class Planes {
 public:
  explicit Planes(std::size_t n) : n_(n) {}
  [[nodiscard]] std::vector<float> take() {
    if (free_.empty()) return huge_vector<float>(n_);
    std::vector<float> v = std::move(free_.back());
    free_.pop_back();
    return v;
  }
  void give(std::vector<float>&& v) { free_.push_back(std::move(v)); }

 private:
  std::size_t n_;
  std::vector<std::vector<float>> free_;
};

// Box mean of the plane whose value at index i is `at(i)`, for w × h values; its planes come
// from `planes`, and the row pass's goes back there.
template <typename At>
std::vector<float> box_of(At&& at, std::size_t w, std::size_t h, std::size_t r, Planes& planes) {
  auto rows = planes.take();
  photo_util::par_rows(rows, w, [&](std::size_t y, std::span<float> out) {
    std::vector<double>& s = prefix_scratch(w + 1);
    const std::size_t base = y * w;
    s[0] = 0.0;
    for (std::size_t k = 0; k < w; ++k) s[k + 1] = s[k] + static_cast<double>(at(base + k));
    for (std::size_t x = 0; x < w; ++x) {
      const auto [lo, hi] = window(x, r, w);
      out[x] = static_cast<float>((s[hi] - s[lo]) / static_cast<double>(hi - lo));
    }
  });
  auto out = planes.take();
  photo_util::par_for((w + kStrip - 1) / kStrip, [&](std::size_t strip) {
    const std::size_t c0 = strip * kStrip, cols = std::min(kStrip, w - c0);
    // The column prefix sums in a ring of their last `ring` rows (at least the 2r + 2 that
    // an output reads, or all h + 1) rather than h + 1 rows that leave the cache: output y is
    // written as soon as prefix row hi(y) is made, before a later row takes the place of lo(y).
    const std::size_t ring = std::bit_ceil(r >= h ? h + 1 : std::min(2 * r + 2, h + 1));
    std::vector<double>& p = prefix_scratch(ring * cols);
    const auto prefix = [&](std::size_t j) { return p.data() + (j & (ring - 1)) * cols; };
    std::fill_n(prefix(0), cols, 0.0);
    std::size_t y = 0;
    for (std::size_t j = 1; j <= h; ++j) {
      const float* in = rows.data() + (j - 1) * w + c0;
      const double* prev = prefix(j - 1);
      double* next = prefix(j);
      for (std::size_t c = 0; c < cols; ++c) next[c] = prev[c] + static_cast<double>(in[c]);
      for (; y < h && window(y, r, h).second <= j; ++y) {
        const auto [lo, hi] = window(y, r, h);
        const double count = static_cast<double>(hi - lo);
        const double* a = prefix(lo);
        const double* b = prefix(hi);
        float* o = out.data() + y * w + c0;
        for (std::size_t c = 0; c < cols; ++c) o[c] = static_cast<float>((b[c] - a[c]) / count);
      }
    }
  });
  planes.give(std::move(rows));
  return out;
}

std::vector<float> box(std::span<const float> v, std::size_t w, std::size_t h, std::size_t r,
                       Planes& planes) {
  return box_of([v](std::size_t i) { return v[i]; }, w, h, r, planes);
}

// The rows of column prefix sums that an output of a column pass reads: the 2r + 2 of its window,
// or all h + 1.
std::size_t ring_rows(std::size_t h, std::size_t r) {
  return r >= h ? h + 1 : std::min(2 * r + 2, h + 1);
}

// Box means of Q planes at once, each value the very one `box_of` makes for that plane (the same
// prefix sums in the same order, the same roundings), without a plane of row means or of box
// means: the guided filters turn each pixel's means into their coefficients as soon as they are
// made. `load(y, x, v)` writes the Q values at (x, y); `emit(y, x0, cols, means)` receives the
// means of row y at columns x0 .. x0 + cols − 1, quantity q at means[q · cols + c].
//
// The work goes in strips of columns, each down the whole height as the column pass of `box_of`
// goes, its column prefix sums in a ring of the rows an output reads. A strip's row means need
// the row prefix sums at its windows' ends only, which lie in two runs of indices; a pass over
// the rows notes the prefix sums where those runs begin, so that a strip continues the same sums
// from there rather than from the start of the row.
//
// The input is taken in bands of rows, `feed(rows)` reading rows up to `rows` − 1 and emitting
// every output row whose window they complete, so that a caller can make a band of its input
// just before it is read and drop it after.
template <std::size_t Q, typename Load, typename Emit>
class BoxMeans {
 public:
  BoxMeans(std::size_t w, std::size_t h, std::size_t r, const Load& load, const Emit& emit)
      : w_(w), h_(h), r_(r), load_(load), emit_(emit) {
    ring_ = ring_rows(h, r);
    // The strip's ring of column sums within about half the L2 cache where the ring allows.
    sw_ = 256;
    while (sw_ > 16 && Q * ring_ * sw_ * sizeof(double) > (std::size_t{512} << 10)) sw_ /= 2;
    sw_ = std::min(sw_, w);
    strips_.resize((w + sw_ - 1) / sw_);
    for (std::size_t s = 0; s < strips_.size(); ++s) {
      Strip& st = strips_[s];
      st.c0 = s * sw_;
      st.cols = std::min(w, st.c0 + sw_) - st.c0;
      const std::size_t c1 = st.c0 + st.cols;
      st.a0 = window(st.c0, r, w).first, st.a1 = window(c1 - 1, r, w).first;
      st.b0 = window(st.c0, r, w).second, st.b1 = window(c1 - 1, r, w).second;
      // One run when the two meet: the prefix sums from a0 to b1 once.
      st.one = st.b0 <= st.a1 + 1;
      st.na = (st.one ? st.b1 : st.a1) - st.a0 + 1;
      st.nb = st.one ? 0 : st.b1 - st.b0 + 1;
      marks_.emplace_back(st.a0, 2 * s);
      marks_.emplace_back(st.b0, 2 * s + 1);
    }
    std::sort(marks_.begin(), marks_.end());
  }

  // Reads the input rows from the last call's `rows` up to `rows` − 1 and emits every output row
  // whose window ends before `rows`; the last call passes the height.
  void feed(std::size_t rows) {
    const std::size_t row0 = fed_;
    rows = std::min(rows, h_);
    if (rows <= row0) return;
    const std::size_t per_row = strips_.size() * 2 * Q;
    notes_.resize((rows - row0) * per_row);
    photo_util::par_for(
        rows - row0,
        [&](std::size_t k) {
          const std::size_t y = row0 + k;
          double sum[Q] = {};
          double* const out = notes_.data() + k * per_row;
          std::size_t x = 0;
          for (const auto& [at, slot] : marks_) {
            for (; x < at; ++x) {
              float v[Q];
              load_(y, x, v);
              for (std::size_t q = 0; q < Q; ++q) sum[q] += static_cast<double>(v[q]);
            }
            std::copy_n(sum, Q, out + slot * Q);
          }
        },
        std::max<std::size_t>(1, 16384 / w_));
    photo_util::par_for(strips_.size(), [&](std::size_t s) { run_strip(s, row0, rows); });
    fed_ = rows;
  }

 private:
  struct Strip {
    std::size_t c0 = 0, cols = 0;
    std::size_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;  // prefix indices of the windows' starts, ends
    bool one = false;
    std::size_t na = 0, nb = 0;
    // The column prefix sums of the last `ring_` rows, held from the strip's first row to its
    // last output.
    std::vector<double> col;
    std::size_t y = 0;  // the next output row
  };

  void run_strip(std::size_t s, std::size_t row0, std::size_t rows) {
    Strip& st = strips_[s];
    const std::size_t c0 = st.c0, cols = st.cols, c1 = c0 + cols, r = r_, w = w_, h = h_;
    thread_local std::vector<double> runs;
    thread_local std::vector<float> means;
    runs.resize(Q * (st.na + st.nb));
    means.resize(Q * cols);
    double* const sa = runs.data();
    double* const sb = sa + Q * st.na;
    // The start and end sums of a window.
    const double* const a_base = sa;
    const double* const b_base = st.one ? sa : sb;
    const std::size_t b_first = st.one ? st.a0 : st.b0, b_len = st.one ? st.na : st.nb;
    if (row0 == 0) st.col.assign(ring_ * Q * cols, 0.0);
    const auto prefix = [&](std::size_t j) { return st.col.data() + (j % ring_) * Q * cols; };
    // Columns whose windows lie wholly inside the row, where the window's ends are x − r and
    // x + r + 1.
    const std::size_t in0 = std::clamp(r, c0, c1);
    const std::size_t in1 = w > r ? std::clamp(w - r, in0, c1) : in0;
    const double full = static_cast<double>(2 * r + 1);
    const auto run = [&](std::size_t row, std::size_t first, std::size_t len, const double* from,
                         double* to) {
      double sum[Q];
      for (std::size_t q = 0; q < Q; ++q) to[q * len] = sum[q] = from[q];
      for (std::size_t k = 1; k < len; ++k) {
        float v[Q];
        load_(row, first + k - 1, v);
        for (std::size_t q = 0; q < Q; ++q) to[q * len + k] = sum[q] += static_cast<double>(v[q]);
      }
    };
    for (std::size_t row = row0; row < rows; ++row) {
      const std::size_t j = row + 1;
      const double* const noted = notes_.data() + ((row - row0) * strips_.size() + s) * 2 * Q;
      run(row, st.a0, st.na, noted, sa);
      if (!st.one) run(row, st.b0, st.nb, noted + Q, sb);
      const double* const prev = prefix(j - 1);
      double* const next = prefix(j);
      for (std::size_t q = 0; q < Q; ++q) {
        const double* const pa = a_base + q * st.na;
        const double* const pb = b_base + q * b_len;
        const double* const pq = prev + q * cols;
        double* const nq = next + q * cols;
        const auto edge = [&](std::size_t x) {
          const auto [lo, hi] = window(x, r, w);
          const float m = static_cast<float>((pb[hi - b_first] - pa[lo - st.a0]) /
                                             static_cast<double>(hi - lo));
          nq[x - c0] = pq[x - c0] + static_cast<double>(m);
        };
        for (std::size_t x = c0; x < in0; ++x) edge(x);
        // Inside: the window's ends are x − r and x + r + 1. A strip with no column inside has no
        // such ends to point at.
        if (in1 > in0) {
          const std::size_t at_a = in0 - r - st.a0, at_b = in0 + r + 1 - b_first, at_c = in0 - c0;
          kernels_.row_means(pb + at_b, pa + at_a, pq + at_c, nq + at_c, in1 - in0, full);
        }
        for (std::size_t x = in1; x < c1; ++x) edge(x);
      }
      for (; st.y < h && window(st.y, r, h).second <= j; ++st.y) {
        const auto [lo, hi] = window(st.y, r, h);
        const double count = static_cast<double>(hi - lo);
        const double* const a = prefix(lo);
        const double* const b = prefix(hi);
        kernels_.quotients(b, a, means.data(), Q * cols, count);
        emit_(st.y, c0, cols, means.data());
      }
    }
    if (st.y == h) std::vector<double>().swap(st.col);
  }

  std::size_t w_, h_, r_;
  detail::BoxKernels kernels_ = detail::box_kernels();
  const Load& load_;
  const Emit& emit_;
  std::size_t ring_ = 0, sw_ = 0;
  std::vector<Strip> strips_;
  // (prefix index, slot) of every sum the row pass notes, by index.
  std::vector<std::pair<std::size_t, std::size_t>> marks_;
  std::vector<double> notes_;  // per row of the band being fed, per strip, two runs' first sums
  std::size_t fed_ = 0;
};

// Rows of input a guided filter's first means take at a time.
constexpr std::size_t kBand = 128;

// The guided filters' two rounds of box means over a w × h plane: the first's means become Q2
// coefficients per pixel (`coefficients(y, x0, cols, means, out)` writes those of row y,
// coefficient k of column c at out[k · w + c]), whose means the second round turns into the
// result (`finish(y, x0, cols, means)`). The coefficients are kept for one band of rows at a
// time, from the first round's output to the second round's input.
template <std::size_t Q1, std::size_t Q2, typename Load, typename Coefficients, typename Finish>
void two_rounds(std::size_t w, std::size_t h, std::size_t r, const Load& load,
                const Coefficients& coefficients, const Finish& finish) {
  // A window as wide as the plane already takes every row and column of it: larger radii give
  // the same means, and would overflow the sizes worked out from them.
  r = std::min(r, std::max(w, h));
  // In bands, the first round's strips hold their column sums from band to band, a ring of up to
  // 2r + 2 rows each. Where those would take more memory than the coefficient planes they spare
  // (radii large beside the height), the rounds run one after the other instead, each strip
  // holding its sums only while it runs, and the coefficients of every row are kept.
  const bool banded = ring_rows(h, r) * Q1 * sizeof(double) <= Q2 * h * sizeof(float);
  const std::size_t band = banded ? kBand : h;
  // The coefficient rows of a band: the first round emits the rows whose windows end in it, at
  // most band + r of them (every row left at the last band).
  const std::size_t slots = std::min(h, band + r);
  std::vector<float> coef(slots * Q2 * w);
  std::size_t base = 0;  // the first coefficient row held
  const auto to_coef = [&](std::size_t y, std::size_t x0, std::size_t cols, const float* m) {
    coefficients(y, x0, cols, m, coef.data() + (y - base) * Q2 * w + x0);
  };
  const auto from_coef = [&](std::size_t y, std::size_t x, float* v) {
    const float* const row = coef.data() + (y - base) * Q2 * w + x;
    for (std::size_t k = 0; k < Q2; ++k) v[k] = row[k * w];
  };
  BoxMeans<Q1, Load, decltype(to_coef)> first(w, h, r, load, to_coef);
  BoxMeans<Q2, decltype(from_coef), Finish> second(w, h, r, from_coef, finish);
  std::size_t made = 0;  // coefficient rows made so far
  for (std::size_t rows = 0; made < h;) {
    rows = std::min(h, rows + band);
    first.feed(rows);
    const std::size_t upto = rows == h ? h : (rows > r ? rows - r : 0);
    if (upto > made) {
      second.feed(upto);
      made = upto;
      base = made;
    }
  }
}

// The guide's pixels, padded with black when it holds fewer than n.
class Pixels {
 public:
  Pixels(const RgbImage& image, std::size_t n) {
    if (image.pixels.size() >= n) {
      data_ = image.pixels.data();
    } else {
      own_.assign(n, segment::Rgb{0.0f, 0.0f, 0.0f});
      std::copy(image.pixels.begin(), image.pixels.end(), own_.begin());
      data_ = own_.data();
    }
  }
  [[nodiscard]] const segment::Rgb* data() const { return data_; }

 private:
  std::vector<segment::Rgb> own_;
  const segment::Rgb* data_ = nullptr;
};

// The larger (or smaller) of two values; a NaN operand gives the other.
inline float extreme(float a, float b, bool is_max) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return is_max ? (b > a ? b : a) : (b < a ? b : a);
}

}  // namespace

std::vector<float> box_mean(std::span<const float> values, std::size_t width, std::size_t height,
                            std::size_t radius) {
  const std::size_t n = area(width, height);
  if (n == 0) return {};
  const Plane v(values, n);
  Planes planes(n);
  return box(v.span(), width, height, radius, planes);
}

std::vector<float> gaussian_blur(std::span<const float> values, std::size_t width,
                                 std::size_t height, float sigma) {
  const std::size_t n = area(width, height);
  if (n == 0) return {};
  const Plane plane(values, n);
  const auto v = plane.span();
  if (!(sigma >= 0.1f)) return copy_plane(v);
  const float half = std::min(std::ceil(3.0f * sigma), kMaxGaussHalf);
  const std::size_t r = static_cast<std::size_t>(half);
  const float two_s2 = sigma * (sigma + sigma);
  std::vector<float> taps(2 * r + 1);
  float sum = 0.0f;
  for (std::size_t t = 0; t < taps.size(); ++t) {
    const float i = static_cast<float>(t) - static_cast<float>(r);
    taps[t] = std::exp(-(i * i) / two_s2);
    sum += taps[t];
  }
  for (float& t : taps) t /= sum;
  const std::size_t k = taps.size();
  const auto clamp_index = [](std::ptrdiff_t i, std::size_t len) {
    return static_cast<std::size_t>(
        std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(len) - 1));
  };
  // Every output is the sum of its taps' products in tap order, from +0, in both passes.
  const detail::SumRows sum_rows = detail::sum_rows();
  auto out = fresh_plane(n);
  // The row pass of source row y over columns x0..x1 − 1 into `dst`: straight from the source
  // for the outputs that read only columns inside the row, from a short copy with the edge values
  // repeated for those within r of an edge.
  const auto filter_row = [&](std::size_t y, std::size_t x0, std::size_t x1, float* dst) {
    thread_local std::vector<float> padded;
    thread_local std::vector<const float*> at;
    at.resize(k);
    const float* src = v.data() + y * width;
    const auto piece = [&](std::size_t a, std::size_t b) {
      if (a >= b) return;
      const float* line = nullptr;
      if (a >= r && b + r <= width) {
        line = src + (a - r);
      } else {
        padded.resize(b - a + 2 * r);
        const std::size_t lo = a >= r ? a - r : 0, hi = std::min(width, b + r);
        const auto inside = std::fill_n(padded.begin(), lo + r - a, src[0]);
        std::fill(std::copy(src + lo, src + hi, inside), padded.end(), src[width - 1]);
        line = padded.data();
      }
      for (std::size_t t = 0; t < k; ++t) at[t] = line + t;
      sum_rows(dst + (a - x0), at.data(), taps.data(), k, b - a);
    };
    const std::size_t a = std::clamp(r, x0, x1);
    const std::size_t b = std::clamp(width > r ? width - r : 0, a, x1);
    piece(x0, a);
    piece(a, b);
    piece(b, x1);
  };
  // The column pass of output rows y..y1 − 1 over columns x0..x1 − 1, source row s's row-pass
  // values being at row(s): as many rows a call as the kernel makes, then one by one.
  const detail::DownKernel down = detail::sum_rows_down();
  const auto filter_columns = [&](std::size_t y, std::size_t y1, std::size_t x0, std::size_t x1,
                                  auto&& row) {
    thread_local std::vector<const float*> at;
    at.resize(k + down.rows - 1);
    for (std::size_t count = 1; y < y1; y += count) {
      count = y + down.rows <= y1 ? down.rows : 1;
      const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(y) - static_cast<std::ptrdiff_t>(r);
      for (std::size_t t = 0; t < k + count - 1; ++t)
        at[t] = row(clamp_index(from + static_cast<std::ptrdiff_t>(t), height));
      float* o = out.data() + y * width + x0;
      if (count == 1)
        sum_rows(o, at.data(), taps.data(), k, x1 - x0);
      else
        down.run(o, width, at.data(), taps.data(), k, x1 - x0);
    }
  };
  // The output rows that one call reads come from at most `ring` distinct source rows. Their
  // row-pass values, for a strip of columns, are kept in a ring of that many rows small enough
  // for the cache; a worker makes them as its band of output rows moves down, so the row pass's
  // result never goes to memory. Each source row is filtered once per band and strip, plus the r
  // rows above and below a band and the r columns beside a strip.
  const std::size_t ring = std::min(k + down.rows - 1, height);
  const std::size_t widest = kRingBytes / sizeof(float) / ring;
  if (widest >= kMinRingStrip || widest >= width) {
    const std::size_t strips = (width + widest - 1) / widest;
    const std::size_t strip = std::min(
        width, ((width + strips - 1) / strips + kLineFloats - 1) / kLineFloats * kLineFloats);
    // About four tasks a worker, in bands at least four kernels tall, so that the rows filtered
    // above and below a band add at most a quarter to the row pass.
    const std::size_t threads =
        static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    const std::size_t most = std::max<std::size_t>(1, height / std::max<std::size_t>(4 * k, 64));
    const std::size_t bands = std::clamp<std::size_t>((4 * threads + strips - 1) / strips, 1, most);
    const std::size_t band = (height + bands - 1) / bands;
    photo_util::par_for(strips * bands, [&](std::size_t task) {
      const std::size_t x0 = (task % strips) * strip, x1 = std::min(width, x0 + strip);
      const std::size_t y0 = (task / strips) * band, y1 = std::min(height, y0 + band);
      if (x0 >= x1 || y0 >= y1) return;
      // Rows start on cache lines (strips are whole lines wide), so that no load of the column
      // pass straddles two.
      thread_local std::vector<float> rows;
      rows.resize(ring * strip + kLineFloats);
      const std::size_t skew = reinterpret_cast<std::uintptr_t>(rows.data()) / sizeof(float);
      float* const first = rows.data() + (kLineFloats - skew % kLineFloats) % kLineFloats;
      const auto row = [&](std::size_t s) { return first + (s % ring) * strip; };
      std::size_t next = y0 > r ? y0 - r : 0;
      for (std::size_t y = y0; y < y1;) {
        const std::size_t count = y + down.rows <= y1 ? down.rows : 1;
        for (const std::size_t last = std::min(height - 1, y + count - 1 + r); next <= last; ++next)
          filter_row(next, x0, x1, row(next));
        filter_columns(y, y + count, x0, x1, row);
        y += count;
      }
    });
    return out;
  }
  // Wide kernels on tall planes: the row pass into a whole plane, then the column pass on blocks
  // of rows, each block strip by strip, so that the rows a strip of a block reads stay in the
  // cache from one output row to the next.
  auto rows = fresh_plane(n);
  photo_util::par_for(height,
                      [&](std::size_t y) { filter_row(y, 0, width, rows.data() + y * width); });
  constexpr std::size_t kBlockRows = 32, kStripColumns = 512;
  photo_util::par_for((height + kBlockRows - 1) / kBlockRows, [&](std::size_t block) {
    const std::size_t y0 = block * kBlockRows, y1 = std::min(height, y0 + kBlockRows);
    for (std::size_t x0 = 0; x0 < width; x0 += kStripColumns)
      filter_columns(y0, y1, x0, std::min(width, x0 + kStripColumns),
                     [&](std::size_t s) { return rows.data() + s * width + x0; });
  });
  return out;
}

std::vector<float> guided_filter_gray(std::span<const float> guide, std::span<const float> input,
                                      std::size_t width, std::size_t height, std::size_t radius,
                                      float eps) {
  const std::size_t n = area(width, height);
  if (n == 0) return {};
  const Plane gi(guide, n), pi(input, n);
  const float* const I = gi.span().data();
  const float* const p = pi.span().data();
  auto out = huge_vector<float>(n);
  // The means of I, p, I·p and I·I become a and b as they are made; the means of a and b the
  // result.
  two_rounds<4, 2>(
      width, height, radius,
      [&](std::size_t y, std::size_t x, float* v) {
        const std::size_t i = y * width + x;
        v[0] = I[i], v[1] = p[i], v[2] = I[i] * p[i], v[3] = I[i] * I[i];
      },
      [&](std::size_t, std::size_t, std::size_t cols, const float* m, float* ab) {
        const float *mu_i = m, *mu_p = m + cols, *c_ip = m + 2 * cols, *c_ii = m + 3 * cols;
        float* const a = ab;
        float* const b = ab + width;
        for (std::size_t c = 0; c < cols; ++c) {
          a[c] = (c_ip[c] - mu_i[c] * mu_p[c]) / (eps + (c_ii[c] - mu_i[c] * mu_i[c]));
          b[c] = mu_p[c] - a[c] * mu_i[c];
        }
      },
      [&](std::size_t y, std::size_t x0, std::size_t cols, const float* m) {
        const std::size_t at = y * width + x0;
        for (std::size_t c = 0; c < cols; ++c) out[at + c] = m[c] * I[at + c] + m[cols + c];
      });
  return out;
}

std::vector<float> guided_filter_color(const RgbImage& guide, std::span<const float> input,
                                       std::size_t radius, float eps) {
  const std::size_t w = guide.width, h = guide.height;
  const std::size_t n = area(w, h);
  if (n == 0) return {};
  const Pixels px(guide, n);
  const segment::Rgb* const g = px.data();
  const Plane pi(input, n);
  const float* const p = pi.span().data();
  auto out = huge_vector<float>(n);
  // The thirteen means of the guide's channels, the input and their products become the four
  // coefficients as they are made; the means of those the result.
  const double e = static_cast<double>(eps);
  const detail::BoxKernels kernels = detail::box_kernels();
  two_rounds<13, 4>(
      w, h, radius,
      [&](std::size_t y, std::size_t x, float* v) {
        const std::size_t i = y * w + x;
        const float R = g[i][0], G = g[i][1], B = g[i][2], P = p[i];
        v[0] = R, v[1] = G, v[2] = B, v[3] = P;
        v[4] = R * P, v[5] = G * P, v[6] = B * P;
        v[7] = R * R, v[8] = R * G, v[9] = R * B, v[10] = G * G, v[11] = G * B, v[12] = B * B;
      },
      [&](std::size_t, std::size_t, std::size_t cols, const float* m, float* co) {
        kernels.color_coefficients(m, cols, e, co, w);
      },
      [&](std::size_t y, std::size_t x0, std::size_t cols, const float* m) {
        const std::size_t at = y * w + x0;
        const float *mar = m, *mag = m + cols, *mab = m + 2 * cols, *mbb = m + 3 * cols;
        for (std::size_t c = 0; c < cols; ++c) {
          const segment::Rgb& v = g[at + c];
          out[at + c] = mbb[c] + ((mar[c] * v[0] + mag[c] * v[1]) + mab[c] * v[2]);
        }
      });
  return out;
}

void running_extreme(std::span<const float> line, std::span<float> out, std::size_t radius,
                     bool is_max, std::vector<float>& forward, std::vector<float>& backward) {
  const std::size_t n = std::min(line.size(), out.size());
  if (n == 0) return;
  // A window of radius n already covers the whole line from every sample: wider ones give the
  // same result.
  const std::size_t r = std::min(radius, n);
  const std::size_t k = 2 * r + 1;
  const std::size_t blocks = (n + 2 * r + k - 1) / k;
  const std::size_t u = k * blocks;
  const float e =
      is_max ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  forward.assign(u, e);
  backward.assign(u, e);
  const auto q = [&](std::size_t i) { return i >= r && i < r + n ? line[i - r] : e; };
  for (std::size_t i = 0; i < u; ++i)
    forward[i] = i % k == 0 ? q(i) : extreme(forward[i - 1], q(i), is_max);
  backward[u - 1] = q(u - 1);
  for (std::size_t i = u - 1; i-- > 0;)
    backward[i] = i % k == k - 1 ? q(i) : extreme(backward[i + 1], q(i), is_max);
  for (std::size_t x = 0; x < n; ++x) out[x] = extreme(backward[x], forward[x + 2 * r], is_max);
}

std::vector<float> max_square(std::span<const float> values, std::size_t width, std::size_t height,
                              std::size_t radius, bool is_max) {
  const std::size_t n = area(width, height);
  if (n == 0) return {};
  const Plane plane(values, n);
  const auto v = plane.span();
  std::vector<float> forward, backward;
  std::vector<float> rows(n);
  for (std::size_t y = 0; y < height; ++y)
    running_extreme(v.subspan(y * width, width), std::span(rows).subspan(y * width, width), radius,
                    is_max, forward, backward);
  std::vector<float> out(n), column(height), result(height);
  for (std::size_t x = 0; x < width; ++x) {
    for (std::size_t y = 0; y < height; ++y) column[y] = rows[y * width + x];
    running_extreme(column, result, radius, is_max, forward, backward);
    for (std::size_t y = 0; y < height; ++y) out[y * width + x] = result[y];
  }
  return out;
}

std::vector<float> edge_width(const RgbImage& image, std::size_t radius) {
  const std::size_t w = image.width, h = image.height;
  const std::size_t n = area(w, h);
  if (n == 0) return {};
  std::vector<float> lum(n, 0.0f);
  for (std::size_t i = 0; i < std::min(n, image.pixels.size()); ++i) {
    const auto& [r, g, b] = image.pixels[i];
    lum[i] = 0.299f * r + 0.587f * g + 0.114f * b;
  }
  std::vector<float> grad(n);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const float gx =
          0.5f * (lum[y * w + std::min(x + 1, w - 1)] - lum[y * w + (x > 0 ? x - 1 : 0)]);
      const float gy =
          0.5f * (lum[std::min(y + 1, h - 1) * w + x] - lum[(y > 0 ? y - 1 : 0) * w + x]);
      grad[y * w + x] = std::sqrt(gx * gx + gy * gy);
    }
  const auto g_max = max_square(grad, w, h, radius, true);
  const auto l_max = max_square(lum, w, h, radius, true);
  const auto l_min = max_square(lum, w, h, radius, false);
  auto out = huge_vector<float>(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = (l_max[i] - l_min[i]) / std::max(g_max[i], 0.0001f);
  return out;
}

std::vector<float> morph(std::span<const float> values, std::size_t width, std::size_t height,
                         std::size_t steps, bool dilate) {
  const std::size_t n = area(width, height);
  if (n == 0) return {};
  const Plane plane(values, n);
  std::vector<float> src(plane.span().begin(), plane.span().end()), dst(src);
  std::size_t unchanged = 0;
  for (std::size_t s = 0; s < steps; ++s) {
    const bool square = s % 2 == 0;
    photo_util::par_rows(dst, width, [&](std::size_t y, std::span<float> o) {
      for (std::size_t x = 0; x < width; ++x) {
        float v = src[y * width + x];
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if ((dx == 0 && dy == 0) || (!square && dx != 0 && dy != 0)) continue;
            if ((dx < 0 && x == 0) || (dx > 0 && x + 1 == width) || (dy < 0 && y == 0) ||
                (dy > 0 && y + 1 == height))
              continue;
            const std::size_t k = (y + static_cast<std::size_t>(dy + 1) - 1) * width + x +
                                  static_cast<std::size_t>(dx + 1) - 1;
            v = extreme(v, src[k], dilate);
          }
        o[x] = v;
      }
    });
    std::swap(src, dst);
    // Two steps in a row that change nothing leave a plane that neither the square nor the
    // cross changes, so the remaining steps would change nothing either.
    unchanged = std::memcmp(src.data(), dst.data(), n * sizeof(float)) == 0 ? unchanged + 1 : 0;
    if (unchanged == 2) break;
  }
  return src;
}

}  // namespace corvanthel_algo::matting
