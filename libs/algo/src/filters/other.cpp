#include "corvanthel_algo/other.hpp"

#include <emmintrin.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "filters/min_max_lines.hpp"

namespace corvanthel_algo::other {

namespace {

constexpr float kFloatMax = 3.4028235e38f;

// The extreme of two samples; fmax and fmin let a number win over a value that is not one.
float extreme(float a, float b, bool maximum) {
  return maximum ? std::fmax(a, b) : std::fmin(a, b);
}

// A reach beyond which a window already covers every pixel of the image and at least one zero
// outside it, from any pixel of the tile: a larger reach gives the same values, so the reach is
// cut to this (which also keeps a huge or infinite radius from allocating).
std::int64_t reach_cap(const Rect& image, const Rect& tile) {
  const std::int64_t x0 = std::min(image.x0, tile.x0), x1 = std::max(image.x1, tile.x1);
  const std::int64_t y0 = std::min(image.y0, tile.y0), y1 = std::max(image.y1, tile.y1);
  return std::max(x1 - x0, y1 - y0) + 1;
}

// `running_extreme` with the backward extremes kept in `b`, so that the lines of one tile reuse
// one buffer. The forward extreme from the start of each block of w is carried along; the
// backward one runs from each block's end: a window of w values spans at most two blocks, the
// tail of one and the head of the next.
void extreme_runs(std::span<const float> v, std::size_t w, bool maximum, std::vector<float>& out,
                  std::vector<float>& b) {
  const std::size_t n = v.size();
  if (w < 2) {
    out.insert(out.end(), v.begin(), v.end());
    return;
  }
  if (n < w) return;
  b.resize(n);
  b[n - 1] = v[n - 1];
  for (std::size_t i = n - 1; i >= 1; --i)
    b[i - 1] = i % w == 0 ? v[i - 1] : extreme(b[i], v[i - 1], maximum);
  float f = 0.0f;
  for (std::size_t j = 0; j < w - 1; ++j) f = j % w == 0 ? v[j] : extreme(f, v[j], maximum);
  for (std::size_t i = 0; i + w <= n; ++i) {
    const std::size_t j = i + w - 1;
    f = j % w == 0 ? v[j] : extreme(f, v[j], maximum);
    out.push_back(extreme(b[i], f, maximum));
  }
}

// Row y's channel c from x0 for n pixels into `line`, zeros where the image does not cover it.
void read_row(const Image& image, std::int64_t y, std::int64_t x0, std::size_t n, std::size_t c,
              std::vector<float>& line) {
  line.assign(n, 0.0f);
  if (y < image.rect.y0 || y >= image.rect.y1) return;
  const std::int64_t from = std::max<std::int64_t>(x0, image.rect.x0);
  const std::int64_t to = std::min<std::int64_t>(x0 + std::int64_t(n), image.rect.x1);
  for (std::int64_t x = from; x < to; ++x)
    line[std::size_t(x - x0)] = image.samples[image.index(x, y) + c];
}

// Whether any sample is not a number: such images keep the sample-by-sample road, whose
// comparisons let a number win over them.
bool has_nan(const Image& image) {
  const float* v = image.samples.data();
  const std::size_t n = image.samples.size();
  std::size_t i = 0;
  __m128 unordered = _mm_setzero_ps();
  for (; i + 4 <= n; i += 4) {
    const __m128 x = _mm_loadu_ps(v + i);
    unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(x, x));
  }
  bool nan = _mm_movemask_ps(unordered) != 0;
  for (; i < n; ++i) nan = nan || std::isnan(v[i]);
  return nan;
}

// The extreme of two lines of n samples into `dst` (which may be `x` or `y`), for samples that
// are all numbers: y where it beats x, else x, as fmax and fmin answer (ties keep x, so a zero
// keeps its sign). Four lanes at a time.
// 8-bit samples take the same road sixteen lanes at a time: their extreme is exact, and the
// decoded values keep the order of the codes.
template <bool Max, typename T>
[[gnu::always_inline]] inline void extreme_line(T* dst, const T* x, const T* y, std::size_t n) {
  std::size_t i = 0;
  if constexpr (std::is_same_v<T, float>) {
    for (; i + 4 <= n; i += 4) {
      const __m128 a = _mm_loadu_ps(x + i), b = _mm_loadu_ps(y + i);
      _mm_storeu_ps(dst + i, Max ? _mm_max_ps(b, a) : _mm_min_ps(b, a));
    }
  } else {
    for (; i + 16 <= n; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                       Max ? _mm_max_epu8(b, a) : _mm_min_epu8(b, a));
    }
  }
  for (; i < n; ++i) dst[i] = Max ? (y[i] > x[i] ? y[i] : x[i]) : (y[i] < x[i] ? y[i] : x[i]);
}

// The samples a kernel reads, as `Image` holds them, in floats or in 8-bit codes.
template <typename T>
struct Samples {
  std::span<const T> samples;
  Rect rect{};
  std::size_t channels = 0;
  [[nodiscard]] std::size_t index(std::int64_t x, std::int64_t y) const {
    return (std::size_t(y - rect.y0) * std::size_t(rect.width()) + std::size_t(x - rect.x0)) *
           channels;
  }
};

// Buffers that the lines of one tile share, kept by each thread from tile to tile (no pool task
// runs inside a kernel, so one thread never holds two); past `kKeptFloats` they are given back.
template <typename T>
struct LineScratch {
  std::vector<T> back, forward, gathered, runs, mid;
  static constexpr std::size_t kKeptFloats = std::size_t(1) << 22;
  static LineScratch& of_thread() {
    thread_local LineScratch s;
    return s;
  }
  void trim() {
    for (std::vector<T>* v : {&back, &forward, &gathered, &runs, &mid})
      if (v->capacity() > kKeptFloats) std::vector<T>().swap(*v);
  }
};

// `extreme_line`, as the line templates take it.
struct CodeLanes {
  template <bool Max, typename T>
  static void extreme(T* dst, const T* x, const T* y, std::size_t n) {
    extreme_line<Max>(dst, x, y, n);
  }
};

// `extreme_runs` over n lines of `width` samples at once: line i of `out` (n − w + 1 of them)
// is the extreme of lines i .. i + w − 1, sample by sample, with the same blocks and the same
// comparisons in the same order.
template <bool Max, typename T>
void line_runs(const T* v, std::size_t n, std::size_t width, std::size_t w, T* out,
               LineScratch<T>& s) {
  s.back.resize(w * width);
  s.forward.resize(width);
  detail::window_lines<CodeLanes, Max>(
      [&](std::size_t j) { return v + j * width; }, n, width, w, s.back.data(), s.forward.data(),
      [&](std::size_t i) { return out + i * width; }, [](std::size_t) {});
}

// The square extreme of codes where the image holds the tile grown by r on every side, into
// `out` (the tile's rows one after the other), at the level in use.
void square_codes(bool maximum, const Samples<std::uint8_t>& image, const Rect& tile,
                  std::int64_t r, std::uint8_t* out, LineScratch<std::uint8_t>& s) {
  const std::size_t ch = image.channels;
  const auto tw = std::size_t(tile.width()), th = std::size_t(tile.height());
  const auto win = std::size_t(2 * r + 1);
  const std::size_t grown = (tw + win - 1) * ch, stride = std::size_t(image.rect.width()) * ch;
  const std::uint8_t* first =
      image.samples.data() + image.index(std::int64_t(tile.x0) - r, std::int64_t(tile.y0) - r);
  s.back.resize(win * grown);
  s.forward.resize(grown);
  s.mid.resize(grown);
  std::uint8_t* b = s.back.data();
  std::uint8_t* f = s.forward.data();
  std::uint8_t* row = s.mid.data();
  if (detail::code_levels().current() == corvanthel_base::simd::Level::Avx2)
    detail::square_code_rows_avx2(maximum, first, stride, ch, tw, th, win, b, f, row, out);
  else if (maximum)
    detail::square_code_rows<CodeLanes, true>(first, stride, ch, tw, th, win, b, f, row, out);
  else
    detail::square_code_rows<CodeLanes, false>(first, stride, ch, tw, th, win, b, f, row, out);
}

// `ch` samples from `from` to `to`, four at a time as one move where a pixel has four.
template <typename T>
void copy_pixel(const T* from, T* to, std::size_t ch) {
  if (ch == 4) {
    if constexpr (std::is_same_v<T, float>)
      _mm_storeu_ps(to, _mm_loadu_ps(from));
    else
      std::memcpy(to, from, 4);
    return;
  }
  for (std::size_t c = 0; c < ch; ++c) to[c] = from[c];
}

// Rows are run through the horizontal extreme a group at a time, their pixels side by side, so
// that the comparisons of one step are a line of independent lanes.
// Codes fill four times the lanes of floats, so they take twice the rows.
template <typename T>
std::size_t group_rows(std::size_t channels) {
  const std::size_t rows = channels <= 2 ? 16 : 8;
  return std::is_same_v<T, float> ? rows : 2 * rows;
}

// The horizontal runs of window w over rows y0 .. y0 + rows − 1, each read from x0 for
// tw + w − 1 pixels (zeros off the image): `emit(r, line)` receives row r's tw pixels.
template <bool Max, typename T, typename Emit>
void row_runs(const Samples<T>& image, std::int64_t y0, std::size_t rows, std::int64_t x0,
              std::size_t tw, std::size_t w, LineScratch<T>& s, Emit emit) {
  const std::size_t ch = image.channels, n = tw + (w < 2 ? 0 : w - 1);
  const std::size_t group = group_rows<T>(ch);
  const std::int64_t from = std::max<std::int64_t>(x0, image.rect.x0);
  const std::int64_t to = std::min<std::int64_t>(x0 + std::int64_t(n), image.rect.x1);
  for (std::size_t r0 = 0; r0 < rows; r0 += group) {
    const std::size_t g = std::min(group, rows - r0), width = g * ch;
    // Zeros only where the image does not reach: the columns beside it, and rows off it.
    s.gathered.resize(n * width);
    T* gathered = s.gathered.data();
    const auto left = std::size_t(std::clamp<std::int64_t>(from - x0, 0, std::int64_t(n)));
    const auto right =
        std::size_t(std::clamp<std::int64_t>(to - x0, std::int64_t(left), std::int64_t(n)));
    std::fill(gathered, gathered + left * width, T(0));
    std::fill(gathered + right * width, gathered + n * width, T(0));
    for (std::size_t k = 0; k < g; ++k) {
      const std::int64_t y = y0 + std::int64_t(r0 + k);
      T* col = gathered + k * ch;
      if (y < image.rect.y0 || y >= image.rect.y1) {
        for (std::size_t i = left; i < right; ++i) std::fill_n(col + i * width, ch, T(0));
        continue;
      }
      if (left == right) continue;
      const T* p = image.samples.data() + image.index(x0 + std::int64_t(left), y);
      for (std::size_t i = left; i < right; ++i, p += ch) copy_pixel(p, col + i * width, ch);
    }
    s.runs.resize(tw * width);
    line_runs<Max>(s.gathered.data(), n, width, w, s.runs.data(), s);
    for (std::size_t k = 0; k < g; ++k) emit(r0 + k, s.runs.data() + k * ch, width);
  }
}

// The square extreme into `out`, whose buffer is reused: resizing it writes nothing the last
// pass does not write again.
template <bool Max, typename T>
void square_lines(const Samples<T>& image, const Rect& tile, std::int64_t r, std::vector<T>& out) {
  const std::size_t ch = image.channels;
  const auto tw = std::size_t(tile.width()), th = std::size_t(tile.height());
  const auto win = std::size_t(2 * r + 1);
  const std::size_t rows = th + 2 * std::size_t(r), row = tw * ch;
  LineScratch<T>& s = LineScratch<T>::of_thread();
  s.mid.resize(rows * row);
  T* mid = s.mid.data();
  row_runs<Max>(image, std::int64_t(tile.y0) - r, rows, std::int64_t(tile.x0) - r, tw, win, s,
                [&](std::size_t j, const T* p, std::size_t stride) {
                  T* to = mid + j * row;
                  for (std::size_t i = 0; i < tw; ++i) copy_pixel(p + i * stride, to + i * ch, ch);
                });
  out.resize(th * row);
  line_runs<Max>(mid, rows, row, win, out.data(), s);
  s.trim();
}

template <bool Max, typename T>
void disc_lines(const Samples<T>& image, const Rect& tile, double m, std::int64_t p,
                std::int64_t cap, std::vector<T>& out, const TileStop& stop) {
  const std::size_t ch = image.channels;
  const auto tw = std::size_t(tile.width()), th = std::size_t(tile.height());
  const std::size_t row = tw * ch;
  // Every output takes the extreme of at least one row, so the start only has to lose to any
  // sample.
  constexpr T kLoses =
      std::is_same_v<T, float> ? T(Max ? -kFloatMax : kFloatMax) : T(Max ? 0 : 255);
  out.assign(th * row, kLoses);
  LineScratch<T>& s = LineScratch<T>::of_thread();
  for (std::int64_t dy = -p; dy <= p; ++dy) {
    if (stop()) break;
    const double half =
        std::floor(std::sqrt(std::max(m * m - double(dy) * double(dy), 0.0)) + 0.0001);
    const auto w = std::int64_t(std::min(half, double(cap)));
    row_runs<Max>(image, std::int64_t(tile.y0) + dy, th, std::int64_t(tile.x0) - w, tw,
                  std::size_t(2 * w + 1), s, [&](std::size_t y, const T* q, std::size_t stride) {
                    T* o = out.data() + y * row;
                    for (std::size_t i = 0; i < tw; ++i)
                      extreme_line<Max>(o + i * ch, o + i * ch, q + i * stride, ch);
                  });
  }
  s.trim();
}

std::vector<float> square(const Image& image, const Rect& tile, bool maximum, std::int64_t r) {
  const std::size_t ch = image.channels;
  const auto tw = std::size_t(tile.width()), th = std::size_t(tile.height());
  const auto win = std::size_t(2 * r + 1);
  const std::size_t rows = th + 2 * std::size_t(r);
  // The horizontal pass: one value per tile column for every row the vertical pass reads.
  std::vector<float> mid(rows * tw * ch);
  std::vector<float> line, ext, scratch;
  for (std::size_t c = 0; c < ch; ++c)
    for (std::size_t j = 0; j < rows; ++j) {
      read_row(image, std::int64_t(tile.y0) - r + std::int64_t(j), std::int64_t(tile.x0) - r,
               tw + 2 * std::size_t(r), c, line);
      ext.clear();
      extreme_runs(line, win, maximum, ext, scratch);
      for (std::size_t i = 0; i < tw; ++i) mid[(j * tw + i) * ch + c] = ext[i];
    }
  std::vector<float> out(tw * th * ch);
  line.resize(rows);
  for (std::size_t c = 0; c < ch; ++c)
    for (std::size_t i = 0; i < tw; ++i) {
      for (std::size_t j = 0; j < rows; ++j) line[j] = mid[(j * tw + i) * ch + c];
      ext.clear();
      extreme_runs(line, win, maximum, ext, scratch);
      for (std::size_t y = 0; y < th; ++y) out[(y * tw + i) * ch + c] = ext[y];
    }
  return out;
}

std::vector<float> disc(const Image& image, const Rect& tile, bool maximum, double m,
                        std::int64_t p, std::int64_t cap, const TileStop& stop) {
  const std::size_t ch = image.channels;
  const auto tw = std::size_t(tile.width()), th = std::size_t(tile.height());
  std::vector<float> out(tw * th * ch, maximum ? -kFloatMax : kFloatMax);
  std::vector<float> line, ext, scratch;
  for (std::int64_t dy = -p; dy <= p; ++dy) {
    if (stop()) return out;
    const double half =
        std::floor(std::sqrt(std::max(m * m - double(dy) * double(dy), 0.0)) + 0.0001);
    const auto w = std::int64_t(std::min(half, double(cap)));
    for (std::size_t y = 0; y < th; ++y)
      for (std::size_t c = 0; c < ch; ++c) {
        read_row(image, std::int64_t(tile.y0) + std::int64_t(y) + dy, std::int64_t(tile.x0) - w,
                 tw + 2 * std::size_t(w), c, line);
        ext.clear();
        extreme_runs(line, std::size_t(2 * w + 1), maximum, ext, scratch);
        float* o = out.data() + y * tw * ch + c;
        for (std::size_t i = 0; i < tw; ++i) o[i * ch] = extreme(o[i * ch], ext[i], maximum);
      }
  }
  return out;
}

}  // namespace

corvanthel_base::simd::LevelSwitch& detail::code_levels() {
  static corvanthel_base::simd::LevelSwitch levels(
      corvanthel_base::simd::level_up_to(corvanthel_base::simd::Level::Avx2));
  return levels;
}

void running_extreme(std::span<const float> v, std::size_t w, bool maximum,
                     std::vector<float>& out) {
  std::vector<float> backward;
  extreme_runs(v, w, maximum, out, backward);
}

std::vector<float> min_max_preserve(const Image& image, const Rect& tile, bool maximum,
                                    Preserve preserve, float radius, const TileStop& stop) {
  if (tile.is_empty() || image.channels == 0) return image.crop(tile);
  const double m = std::isnan(radius) ? 0.0 : std::max(double(radius), 0.0);
  const std::int64_t cap = reach_cap(image.rect, tile);
  const Samples<float> in{image.samples, image.rect, image.channels};
  if (preserve == Preserve::Roundness) {
    const auto p = std::int64_t(std::min(std::floor(m), double(cap)));
    if (p == 0) return image.crop(tile);
    if (has_nan(image)) return disc(image, tile, maximum, m, p, cap, stop);
    std::vector<float> out;
    if (maximum)
      disc_lines<true>(in, tile, m, p, cap, out, stop);
    else
      disc_lines<false>(in, tile, m, p, cap, out, stop);
    return out;
  }
  const auto r = std::int64_t(std::min(std::round(m), double(cap)));
  if (r == 0) return image.crop(tile);
  if (has_nan(image)) return square(image, tile, maximum, r);
  std::vector<float> out;
  if (maximum)
    square_lines<true>(in, tile, r, out);
  else
    square_lines<false>(in, tile, r, out);
  return out;
}

namespace {

// The square reach of codes that `square_codes` takes: where the image holds the tile grown by
// it on every side. Zero otherwise.
std::int64_t square_codes_reach(const Rect& rect, const Rect& tile, Preserve preserve,
                                float radius) {
  if (preserve != Preserve::Squareness || tile.is_empty()) return 0;
  const double m = std::isnan(radius) ? 0.0 : std::max(double(radius), 0.0);
  const auto r = std::int64_t(std::min(std::round(m), double(reach_cap(rect, tile))));
  const bool held = rect.x0 <= tile.x0 - r && rect.y0 <= tile.y0 - r && tile.x1 + r <= rect.x1 &&
                    tile.y1 + r <= rect.y1;
  return held ? r : 0;
}

}  // namespace

bool min_max_codes(std::span<const std::uint8_t> codes, const Rect& rect, std::size_t channels,
                   const Rect& tile, bool maximum, Preserve preserve, float radius,
                   std::vector<std::uint8_t>& out, const TileStop& stop) {
  if (tile.is_empty() || channels == 0 || !rect.contains(tile)) return false;
  if (square_codes_reach(rect, tile, preserve, radius) > 0) {
    out.resize(std::size_t(tile.area()) * channels);
    return min_max_codes(codes, rect, channels, tile, maximum, preserve, radius,
                         std::span<std::uint8_t>(out), stop);
  }
  const double m = std::isnan(radius) ? 0.0 : std::max(double(radius), 0.0);
  const std::int64_t cap = reach_cap(rect, tile);
  const Samples<std::uint8_t> in{codes, rect, channels};
  if (preserve == Preserve::Roundness) {
    const auto p = std::int64_t(std::min(std::floor(m), double(cap)));
    if (p == 0) return false;
    if (maximum)
      disc_lines<true>(in, tile, m, p, cap, out, stop);
    else
      disc_lines<false>(in, tile, m, p, cap, out, stop);
    return true;
  }
  const auto r = std::int64_t(std::min(std::round(m), double(cap)));
  if (r == 0) return false;
  if (maximum)
    square_lines<true>(in, tile, r, out);
  else
    square_lines<false>(in, tile, r, out);
  return true;
}

bool min_max_codes(std::span<const std::uint8_t> codes, const Rect& rect, std::size_t channels,
                   const Rect& tile, bool maximum, Preserve preserve, float radius,
                   std::span<std::uint8_t> out, const TileStop& stop) {
  if (tile.is_empty() || channels == 0 || !rect.contains(tile) ||
      out.size() != std::size_t(tile.area()) * channels)
    return false;
  const std::int64_t r = square_codes_reach(rect, tile, preserve, radius);
  if (r == 0) {
    // No pool task runs inside this kernel, so one thread never holds two tiles' results.
    thread_local std::vector<std::uint8_t> result;
    if (!min_max_codes(codes, rect, channels, tile, maximum, preserve, radius, result, stop))
      return false;
    std::copy(result.begin(), result.end(), out.begin());
    if (result.capacity() > std::size_t(1) << 24) std::vector<std::uint8_t>().swap(result);
    return true;
  }
  LineScratch<std::uint8_t>& s = LineScratch<std::uint8_t>::of_thread();
  square_codes(maximum, {codes, rect, channels}, tile, r, out.data(), s);
  s.trim();
  return true;
}

std::vector<float> offset(const Image& image, const Rect& tile, const TileContext& ctx,
                          std::int32_t horizontal, std::int32_t vertical,
                          UndefinedAreas undefined) {
  const auto edge = std::uint8_t(2 - std::uint8_t(undefined));
  const std::size_t ch = image.channels;
  std::vector<float> out;
  if (tile.is_empty() || ch == 0) return out;
  out.reserve(std::size_t(tile.width()) * std::size_t(tile.height()) * ch);
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x)
      for (std::size_t c = 0; c < ch; ++c)
        out.push_back(image.get_edge(x - horizontal, y - vertical, c, edge, ctx.bounds));
  return out;
}

}  // namespace corvanthel_algo::other
