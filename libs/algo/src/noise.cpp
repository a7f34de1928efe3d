#include "corvanthel_algo/noise.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <type_traits>

#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "float_order.hpp"

namespace corvanthel_algo::noise {

using corvanthel_geom::Rect;

namespace {

// `std::round` without the library call for the positive values below 2²³, whose fraction the
// subtraction gives exactly.
float rounded(float q) {
  if (q > 0.0f && q < 8388608.0f) {
    const auto t = float(std::uint32_t(q));
    return q - t >= 0.5f ? t + 1.0f : t;
  }
  return std::round(q);
}

// The bin of a sample on the 8-bit road: 255 v rounded half away from zero, limited to 0..255.
std::size_t level_of(float v) {
  const float q = rounded(v * 255.0f);
  return q > 0.0f ? std::size_t(std::min(q, 255.0f)) : 0;
}

// The largest w with dy² + w² ≤ r² + r.
std::int64_t disc_half_width(std::int64_t r, std::int64_t dy) {
  const std::int64_t limit = r * r + r - dy * dy;
  auto w = std::int64_t(std::sqrt(double(limit)));
  while (w * w > limit) --w;
  while ((w + 1) * (w + 1) <= limit) ++w;
  return w;
}

// The exact 8-bit value of every level present, when every sample is one (within 1e-6, equal
// levels equal bit for bit); nothing otherwise. `levels` receives each sample's level on the way.
std::optional<std::array<float, 256>> level_table(const Image& image,
                                                  std::vector<std::uint8_t>& levels) {
  std::array<float, 256> table{};
  std::array<bool, 256> seen{};
  levels.resize(image.samples.size());
  for (std::size_t k = 0; k < levels.size(); ++k) {
    const float v = image.samples[k];
    const float q = rounded(v * 255.0f);
    if (!(q >= 0.0f && q <= 255.0f)) return std::nullopt;
    if (!(std::abs(q / 255.0f - v) <= 1e-6f)) return std::nullopt;
    const auto i = std::size_t(q);
    if (seen[i] && std::bit_cast<std::uint32_t>(table[i]) != std::bit_cast<std::uint32_t>(v))
      return std::nullopt;
    seen[i] = true;
    table[i] = v;
    levels[k] = std::uint8_t(i);
  }
  return table;
}

}  // namespace

void median_sorted(std::span<float> values, std::size_t k) {
  std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end(),
                   [](float a, float b) { return total_order_key(a) < total_order_key(b); });
}

namespace {

// The levels of every sample of the image, in its layout.
std::vector<std::uint8_t> levels_of(const Image& image) {
  std::vector<std::uint8_t> out(image.samples.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::uint8_t(level_of(image.samples[i]));
  return out;
}

// `median_histogram` with the levels of the image's samples given.
void histogram_row(const Image& image, std::span<const std::uint8_t> levels, std::int64_t x0,
                   std::int64_t y, std::size_t width, std::int64_t r,
                   std::span<const std::int64_t> half, std::size_t rank,
                   std::span<const float, 256> table, float threshold, bool dust,
                   std::span<float> out) {
  const std::size_t c = image.channels;
  const Rect& ir = image.rect;
  const auto iw = std::size_t(ir.width());
  // The first level of each window row's image row, none where the image does not cover it.
  std::vector<const std::uint8_t*> row_of(std::size_t(2 * r + 1), nullptr);
  for (std::int64_t n = 0; n <= 2 * r; ++n) {
    const std::int64_t yy = y - r + n;
    if (yy >= ir.y0 && yy < ir.y1 && !levels.empty())
      row_of[std::size_t(n)] = levels.data() + std::size_t(yy - ir.y0) * iw * c;
  }
  // Windows that stay inside the image read their levels without a test.
  bool inside = std::int64_t(width) > 0;
  for (std::int64_t n = 0; n <= 2 * r; ++n) {
    const std::int64_t w = half[std::size_t(n)];
    inside = inside && row_of[std::size_t(n)] && x0 - 1 - w >= ir.x0 &&
             x0 + std::int64_t(width) - 1 + w < ir.x1;
  }
  const auto channel = [&](std::size_t ch, auto tested) {
    auto bin = [&](const std::uint8_t* row, std::int64_t x) -> std::size_t {
      if constexpr (tested)
        return row && x >= ir.x0 && x < ir.x1 ? row[std::size_t(x - ir.x0) * c + ch] : 0;
      else
        return row[std::size_t(x - ir.x0) * c + ch];
    };
    // The sought bin is the smallest b whose count with the bins below reaches the rank. It
    // moves little from one column to the next, so it is followed there: `below` counts the
    // window's samples in the bins under it.
    std::array<std::uint32_t, 256> fine{};
    std::size_t b = 0, below = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::int64_t x = x0 + std::int64_t(i);
      for (std::int64_t n = 0; n <= 2 * r; ++n) {
        const std::uint8_t* row = row_of[std::size_t(n)];
        const std::int64_t w = half[std::size_t(n)];
        if (i == 0) {
          for (std::int64_t dx = -w; dx <= w; ++dx) ++fine[bin(row, x + dx)];
        } else {
          const std::size_t gone = bin(row, x - 1 - w), come = bin(row, x + w);
          --fine[gone];
          below -= gone < b;
          ++fine[come];
          below += come < b;
        }
      }
      while (b > 0 && below >= rank) below -= fine[--b];
      while (b < 255 && below + fine[b] < rank) below += fine[b++];
      float m = table[b];
      if (std::isnan(m)) m = 0.0f;
      if (dust) {
        const float o = image.at(x, y, ch);
        if (std::abs(o - m) <= threshold) m = o;
      }
      out[i * c + ch] = m;
    }
  };
  for (std::size_t ch = 0; ch < c; ++ch) {
    if (inside)
      channel(ch, std::false_type{});
    else
      channel(ch, std::true_type{});
  }
}

}  // namespace

void median_histogram(const Image& image, std::int64_t x0, std::int64_t y, std::size_t width,
                      std::int64_t r, std::span<const std::int64_t> half, std::size_t rank,
                      std::span<const float, 256> table, float threshold, bool dust,
                      std::span<float> out) {
  histogram_row(image, levels_of(image), x0, y, width, r, half, rank, table, threshold, dust, out);
}

std::vector<float> add(const Image& image, const Rect& tile, bool alpha, Distribution distribution,
                       bool monochromatic, std::uint32_t seed, float amount) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  if (c == 0 || out.empty()) return out;
  const float a = (std::isnan(amount) ? 0.0f : std::max(amount, 0.0f)) / 100.0f * 0.5f;
  const std::uint32_t s = seed * 0x9E3779B9u;
  const std::size_t colours = alpha ? c - 1 : c;
  using fxutil::unit_hash;
  std::size_t p = 0;
  for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, p += c) {
      if (alpha && out[p + c - 1] <= 0.0f) continue;
      const std::uint32_t g =
          (std::uint32_t(x) * 0x8DA6B343u) ^ (std::uint32_t(y) * 0xD8163841u) ^ s;
      for (std::size_t ch = 0; ch < colours; ++ch) {
        float n;
        if (distribution == Distribution::Gaussian) {
          const std::uint32_t m = monochromatic ? 0u : std::uint32_t(ch) * 0x9635663Eu;
          const float u1 = std::max(unit_hash((m + 0x2188AB3Bu) ^ g), 1e-7f);
          const float u2 = unit_hash((m + 0xECA35E5Au) ^ g);
          const float z = std::sqrt(-2.0f * std::log(u1)) * std::cos(6.2831855f * u2);
          n = a * z * 0.5f;
        } else {
          const std::uint32_t key = monochromatic ? g : (std::uint32_t(ch) * 0xCB1AB31Fu) ^ g;
          n = a * 2.0f * (unit_hash(key) - 0.5f);
        }
        out[p + ch] += n;
      }
    }
  }
  return out;
}

std::vector<float> median(const Image& image, const Rect& tile, bool dust, float radius,
                          float threshold) {
  const double rr = std::isnan(radius) ? 0.0 : std::round(std::max(double(radius), 0.0));
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  if (rr == 0.0 || out.empty()) return out;
  const float t = threshold / 255.0f;
  const auto keep = [&](float o, float m) { return dust && std::abs(o - m) <= t ? o : m; };
  // A disc holding more than twice as many positions as the image has pixels is mostly outside
  // it: its median is the +0 of the positions outside, for every pixel. (A tile read with its
  // margin never gets here; the disc then lies inside the image.)
  const double pixels = double(image.rect.area());
  if (rr > 2.0 * std::sqrt(pixels) + 2.0) {
    for (float& v : out) v = keep(v, 0.0f);
    return out;
  }
  const auto r = std::int64_t(rr);
  std::vector<std::int64_t> half;
  std::size_t count = 0;
  for (std::int64_t dy = -r; dy <= r; ++dy) {
    half.push_back(disc_half_width(r, dy));
    count += std::size_t(2 * half.back() + 1);
  }
  const auto tw = std::size_t(tile.width());
  const auto rows = std::size_t(tile.height());
  std::vector<std::uint8_t> levels;
  const auto table = r >= 3 ? level_table(image, levels) : std::nullopt;
  if (table) {
    photo_util::par_for(rows, [&](std::size_t row) {
      histogram_row(image, levels, tile.x0, tile.y0 + std::int64_t(row), tw, r, half, count / 2 + 1,
                    *table, t, dust, std::span<float>(out).subspan(row * tw * c, tw * c));
    });
    return out;
  }
  // The selection runs on the total-order keys of the samples, which compare as integers.
  photo_util::par_for(rows, [&](std::size_t row) {
    std::vector<std::int32_t> keys(count);
    const std::int64_t y = tile.y0 + std::int64_t(row);
    for (std::size_t i = 0; i < tw; ++i) {
      const std::int64_t x = tile.x0 + std::int64_t(i);
      for (std::size_t ch = 0; ch < c; ++ch) {
        std::size_t n = 0;
        for (std::int64_t dy = -r; dy <= r; ++dy) {
          const std::int64_t w = half[std::size_t(dy + r)];
          for (std::int64_t dx = -w; dx <= w; ++dx)
            keys[n++] = total_order_key(image.at(x + dx, y + dy, ch));
        }
        std::nth_element(keys.begin(), keys.begin() + std::ptrdiff_t(count / 2), keys.end());
        float& o = out[(row * tw + i) * c + ch];
        o = keep(o, from_total_order_key(keys[count / 2]));
      }
    }
  });
  return out;
}

}  // namespace corvanthel_algo::noise
