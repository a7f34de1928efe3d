#include "corvanthel_algo/matting.hpp"

#include <tbb/task_arena.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_base/huge_pages.hpp"
#include "huge_vector.hpp"
#include "matting/gauss_taps.hpp"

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
// faults and zeroing than the box sums written into it, and the guided filters make seventeen.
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

// Box mean of the pixel-by-pixel product a·b (rounded to a 32-bit float), without storing it.
std::vector<float> box_product(std::span<const float> a, std::span<const float> b, std::size_t w,
                               std::size_t h, std::size_t r, Planes& planes) {
  return box_of([a, b](std::size_t i) { return a[i] * b[i]; }, w, h, r, planes);
}

// f(i) for every index of an n-value plane, in parallel.
template <typename F>
void each_pixel(std::size_t n, F&& f) {
  constexpr std::size_t kChunk = 65536;
  photo_util::par_for((n + kChunk - 1) / kChunk, [&](std::size_t chunk) {
    for (std::size_t k = chunk * kChunk; k < std::min(n, (chunk + 1) * kChunk); ++k) f(k);
  });
}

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
  const auto I = gi.span(), p = pi.span();
  // Each plane is reused once its values are read: a and b take the places of the two products
  // they are made from (each index reads its own values before writing them), and the result
  // that of the mean of a.
  Planes planes(n);
  const auto mean = [&](std::span<const float> x) { return box(x, width, height, radius, planes); };
  auto mu_i = mean(I), mu_p = mean(p);
  auto a = box_product(I, p, width, height, radius, planes),
       b = box_product(I, I, width, height, radius, planes);
  each_pixel(n, [&](std::size_t k) {
    const float c_ip = a[k], c_ii = b[k];
    a[k] = (c_ip - mu_i[k] * mu_p[k]) / (eps + (c_ii - mu_i[k] * mu_i[k]));
    b[k] = mu_p[k] - a[k] * mu_i[k];
  });
  planes.give(std::move(mu_i));
  planes.give(std::move(mu_p));
  auto ma = mean(a);
  planes.give(std::move(a));
  const auto mb = mean(b);
  each_pixel(n, [&](std::size_t k) { ma[k] = ma[k] * I[k] + mb[k]; });
  return ma;
}

std::vector<float> guided_filter_color(const RgbImage& guide, std::span<const float> input,
                                       std::size_t radius, float eps) {
  const std::size_t w = guide.width, h = guide.height;
  const std::size_t n = area(w, h);
  if (n == 0) return {};
  std::array<std::vector<float>, 3> ch;
  for (auto& c : ch) c = huge_vector<float>(n);
  each_pixel(std::min(n, guide.pixels.size()), [&](std::size_t i) {
    for (int c = 0; c < 3; ++c) ch[c][i] = guide.pixels[i][c];
  });
  const Plane pi(input, n);
  const auto p = pi.span();
  // The planes are reused as in the grey filter: the coefficients take the places of the means
  // of R·p, G·p, B·p and p (each index reads its own values before writing them), and the later
  // means the places of the others.
  Planes planes(n);
  const auto mean = [&](std::span<const float> x) { return box(x, w, h, radius, planes); };
  const auto &R = ch[0], &G = ch[1], &B = ch[2];
  auto mr = mean(R), mg = mean(G), mb = mean(B), mp = mean(p);
  const auto prod = [&](std::span<const float> a, std::span<const float> b) {
    return box_product(a, b, w, h, radius, planes);
  };
  auto mrp = prod(R, p), mgp = prod(G, p), mbp = prod(B, p);
  auto mrr = prod(R, R), mrg = prod(R, G), mrb = prod(R, B);
  auto mgg = prod(G, G), mgb = prod(G, B), mbb = prod(B, B);
  auto &ar = mrp, &ag = mgp, &ab = mbp, &bb = mp;
  const double e = static_cast<double>(eps);
  each_pixel(n, [&](std::size_t k) {
    {
      const double ur = mr[k], ug = mg[k], ub = mb[k], up = mp[k];
      const float prp = mrp[k], pgp = mgp[k], pbp = mbp[k];
      const double srr = static_cast<double>(mrr[k]) - ur * ur + e;
      const double srg = static_cast<double>(mrg[k]) - ur * ug;
      const double srb = static_cast<double>(mrb[k]) - ur * ub;
      const double sgg = static_cast<double>(mgg[k]) - ug * ug + e;
      const double sgb = static_cast<double>(mgb[k]) - ug * ub;
      const double sbb = static_cast<double>(mbb[k]) - ub * ub + e;
      const double c00 = sgg * sbb - sgb * sgb, c01 = srb * sgb - srg * sbb,
                   c02 = srg * sgb - srb * sgg;
      const double c11 = srr * sbb - srb * srb, c12 = srg * srb - srr * sgb,
                   c22 = srr * sgg - srg * srg;
      const double det = srr * c00 + srg * c01 + srb * c02;
      double a0 = 0.0, a1 = 0.0, a2 = 0.0;
      if (!(std::abs(det) < 1e-30)) {
        const double cr = static_cast<double>(prp) - ur * up;
        const double cg = static_cast<double>(pgp) - ug * up;
        const double cb = static_cast<double>(pbp) - ub * up;
        a0 = (c00 * cr + c01 * cg + c02 * cb) / det;
        a1 = (c01 * cr + c11 * cg + c12 * cb) / det;
        a2 = (c02 * cr + c12 * cg + c22 * cb) / det;
      }
      ar[k] = static_cast<float>(a0);
      ag[k] = static_cast<float>(a1);
      ab[k] = static_cast<float>(a2);
      bb[k] = static_cast<float>(up - a0 * ur - a1 * ug - a2 * ub);
    }
  });
  for (auto* dead : {&mr, &mg, &mb, &mrr, &mrg, &mrb, &mgg, &mgb, &mbb})
    planes.give(std::move(*dead));
  auto mar = mean(ar), mag = mean(ag), mab = mean(ab), mbb2 = mean(bb);
  each_pixel(n, [&](std::size_t k) {
    mar[k] = mbb2[k] + ((mar[k] * R[k] + mag[k] * G[k]) + mab[k] * B[k]);
  });
  return mar;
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
