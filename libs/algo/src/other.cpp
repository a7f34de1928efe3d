#include "corvanthel_algo/other.hpp"

#include <algorithm>
#include <cmath>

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
std::int64_t reach_cap(const Image& image, const Rect& tile) {
  const std::int64_t x0 = std::min(image.rect.x0, tile.x0), x1 = std::max(image.rect.x1, tile.x1);
  const std::int64_t y0 = std::min(image.rect.y0, tile.y0), y1 = std::max(image.rect.y1, tile.y1);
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
                        std::int64_t p, std::int64_t cap) {
  const std::size_t ch = image.channels;
  const auto tw = std::size_t(tile.width()), th = std::size_t(tile.height());
  std::vector<float> out(tw * th * ch, maximum ? -kFloatMax : kFloatMax);
  std::vector<float> line, ext, scratch;
  for (std::int64_t dy = -p; dy <= p; ++dy) {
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

void running_extreme(std::span<const float> v, std::size_t w, bool maximum,
                     std::vector<float>& out) {
  std::vector<float> backward;
  extreme_runs(v, w, maximum, out, backward);
}

std::vector<float> min_max_preserve(const Image& image, const Rect& tile, bool maximum,
                                    Preserve preserve, float radius) {
  if (tile.is_empty() || image.channels == 0) return image.crop(tile);
  const double m = std::isnan(radius) ? 0.0 : std::max(double(radius), 0.0);
  const std::int64_t cap = reach_cap(image, tile);
  if (preserve == Preserve::Roundness) {
    const auto p = std::int64_t(std::min(std::floor(m), double(cap)));
    return p == 0 ? image.crop(tile) : disc(image, tile, maximum, m, p, cap);
  }
  const auto r = std::int64_t(std::min(std::round(m), double(cap)));
  return r == 0 ? image.crop(tile) : square(image, tile, maximum, r);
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
