#include "corvanthel_algo/noise.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/float_order.hpp"
#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_base/sample_coding.hpp"
#include "filters/median_levels.hpp"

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

// Calls `each(first, end)` for the samples of each row of the image in turn, asking the stop
// before each row: a tile grown by a wide margin holds millions of samples. False when stopped
// or when `each` says so.
template <typename Each>
bool by_rows(const Image& image, const TileStop& stop, const Each& each) {
  const std::size_t n = image.samples.size();
  const std::size_t row =
      std::max<std::size_t>(std::size_t(image.rect.width()) * image.channels, 1);
  for (std::size_t first = 0; first < n; first += row) {
    if (stop() || !each(first, std::min(first + row, n))) return false;
  }
  return true;
}

// The exact 8-bit value of every level present, when every sample is one (within 1e-6, equal
// levels equal bit for bit); nothing otherwise, nor when stopped. `levels` receives each sample's
// level on the way.
std::optional<std::array<float, 256>> level_table(const Image& image,
                                                  std::vector<std::uint8_t>& levels,
                                                  const TileStop& stop) {
  std::array<float, 256> table{};
  std::array<bool, 256> seen{};
  levels.resize(image.samples.size());
  const bool whole = by_rows(image, stop, [&](std::size_t first, std::size_t end) {
    for (std::size_t k = first; k < end; ++k) {
      const float v = image.samples[k];
      const float q = rounded(v * 255.0f);
      if (!(q >= 0.0f && q <= 255.0f)) return false;
      if (!(std::abs(q / 255.0f - v) <= 1e-6f)) return false;
      const auto i = std::size_t(q);
      if (seen[i] && std::bit_cast<std::uint32_t>(table[i]) != std::bit_cast<std::uint32_t>(v))
        return false;
      seen[i] = true;
      table[i] = v;
      levels[k] = std::uint8_t(i);
    }
    return true;
  });
  if (!whole) return std::nullopt;
  return table;
}

// The exact value of every 16-bit code present, when every sample is the value of its code
// (65535 v rounded, 0..65535), equal codes equal bit for bit and code 0, which positions outside
// the image read, the +0 they read: codes then order as the values do. Nothing otherwise.
// Nothing when stopped either. `codes` receives each sample's code on the way.
std::optional<std::vector<float>> code_table(const Image& image, std::vector<std::uint16_t>& codes,
                                             const TileStop& stop) {
  std::vector<float> table(65536, 0.0f);
  std::vector<std::uint8_t> seen(65536, 0);
  seen[0] = 1;
  codes.resize(image.samples.size());
  const bool whole = by_rows(image, stop, [&](std::size_t first, std::size_t end) {
    for (std::size_t k = first; k < end; ++k) {
      const float v = image.samples[k];
      const float q = rounded(v * 65535.0f);
      if (!(q >= 0.0f && q <= 65535.0f)) return false;
      const auto i = std::size_t(q);
      if (seen[i] && std::bit_cast<std::uint32_t>(table[i]) != std::bit_cast<std::uint32_t>(v))
        return false;
      seen[i] = 1;
      table[i] = v;
      codes[k] = std::uint16_t(i);
    }
    return true;
  });
  if (!whole) return std::nullopt;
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

// The disc of radius r: each row's half width, and the positions it holds.
struct Disc {
  std::vector<std::int64_t> half;
  std::size_t count = 0;
};

Disc disc_of(std::int64_t r) {
  Disc d;
  for (std::int64_t dy = -r; dy <= r; ++dy) {
    d.half.push_back(disc_half_width(r, dy));
    d.count += std::size_t(2 * d.half.back() + 1);
  }
  return d;
}

// The runs of equal rows and of equal columns of an image (bit for bit, every channel), as a
// margin of repeated edge pixels makes them: a window's samples are the samples of the cells
// (row run, column run), each as many times as the window covers the cell.
struct Runs {
  std::vector<std::size_t> row_run, column_run;       // the run of each row and column
  std::vector<std::int64_t> row_first, column_first;  // the first row or column of each run
  std::vector<std::int64_t> column_end;               // past the last column of each run
};

Runs runs_of(const Image& image, const TileStop& stop) {
  const auto w = std::size_t(image.rect.width()), h = std::size_t(image.rect.height());
  const std::size_t c = image.channels, row = w * c;
  const float* s = image.samples.data();
  Runs out;
  for (std::size_t y = 0; y < h; ++y) {
    if (y == 0 || std::memcmp(s + y * row, s + (y - 1) * row, row * sizeof(float)) != 0)
      out.row_first.push_back(image.rect.y0 + std::int64_t(y));
    out.row_run.push_back(out.row_first.size() - 1);
  }
  // Whether column x equals column x − 1 in every row.
  std::vector<std::uint8_t> same(w, 1);
  if (w > 0) same[0] = 0;
  for (std::size_t y = 0; y < h && !stop(); ++y)
    for (std::size_t x = 1; x < w; ++x)
      if (same[x] &&
          std::memcmp(s + y * row + x * c, s + y * row + (x - 1) * c, c * sizeof(float)) != 0)
        same[x] = 0;
  for (std::size_t x = 0; x < w; ++x) {
    if (!same[x]) {
      if (!out.column_first.empty()) out.column_end.push_back(image.rect.x0 + std::int64_t(x));
      out.column_first.push_back(image.rect.x0 + std::int64_t(x));
    }
    out.column_run.push_back(out.column_first.size() - 1);
  }
  if (w > 0) out.column_end.push_back(image.rect.x1);
  return out;
}

// The median over the cells of `runs`, for a tile whose windows lie inside the image: each
// pixel's window weighs every cell by the positions it covers there, and each channel's cells,
// put in the total order of their values once, are counted in that order up to the rank. The
// same value as a selection over the window's positions, at a cost that grows with the window's
// height and the number of cells instead of its area.
void median_of_cells(const Image& image, const Rect& tile, const Runs& runs,
                     std::span<const std::int64_t> half, std::size_t count, bool dust,
                     float threshold, std::vector<float>& out, const TileStop& stop) {
  const std::size_t c = image.channels;
  const std::size_t nr = runs.row_first.size(), nc = runs.column_first.size();
  const auto r = std::int64_t(half.size() / 2);
  const auto tw = std::size_t(tile.width());
  // Each channel's cells in the order of their values.
  std::vector<std::vector<std::uint32_t>> order(c);
  for (std::size_t ch = 0; ch < c; ++ch) {
    std::vector<std::pair<std::int32_t, std::uint32_t>> keyed(nr * nc);
    for (std::size_t i = 0; i < nr; ++i)
      for (std::size_t j = 0; j < nc; ++j)
        keyed[i * nc + j] = {
            total_order_key(
                image.samples[image.index(runs.column_first[j], runs.row_first[i]) + ch]),
            std::uint32_t(i * nc + j)};
    std::sort(keyed.begin(), keyed.end());
    order[ch].reserve(keyed.size());
    for (const auto& [key, cell] : keyed) order[ch].push_back(cell);
  }
  photo_util::par_for(std::size_t(tile.height()), [&](std::size_t row) {
    if (stop()) return;
    const std::int64_t y = tile.y0 + std::int64_t(row);
    std::vector<std::uint64_t> weight(nr * nc);
    // Column runs covered whole by a window row, as differences along the runs.
    std::vector<std::int64_t> whole(nc + 1);
    for (std::size_t i = 0; i < tw; ++i) {
      const std::int64_t x = tile.x0 + std::int64_t(i);
      std::fill(weight.begin(), weight.end(), 0);
      for (std::int64_t n = 0; n <= 2 * r;) {
        const std::size_t run = runs.row_run[std::size_t(y - r + n - image.rect.y0)];
        std::uint64_t* cells = weight.data() + run * nc;
        // The window rows in this run of rows.
        for (; n <= 2 * r && runs.row_run[std::size_t(y - r + n - image.rect.y0)] == run; ++n) {
          const std::int64_t h = half[std::size_t(n)];
          const std::int64_t a = x - h, b = x + h;
          const std::size_t ja = runs.column_run[std::size_t(a - image.rect.x0)];
          const std::size_t jb = runs.column_run[std::size_t(b - image.rect.x0)];
          if (ja == jb) {
            cells[ja] += std::uint64_t(b - a + 1);
            continue;
          }
          cells[ja] += std::uint64_t(runs.column_end[ja] - a);
          cells[jb] += std::uint64_t(b - runs.column_first[jb] + 1);
          ++whole[ja + 1];
          --whole[jb];
        }
        std::int64_t times = 0;
        for (std::size_t j = 0; j < nc; ++j) {
          times += whole[j];
          whole[j] = 0;
          if (times > 0)
            cells[j] +=
                std::uint64_t(times) * std::uint64_t(runs.column_end[j] - runs.column_first[j]);
        }
        whole[nc] = 0;
      }
      for (std::size_t ch = 0; ch < c; ++ch) {
        std::uint64_t below = 0;
        std::uint32_t found = 0;
        for (const std::uint32_t cell : order[ch]) {
          below += weight[cell];
          if (below > count / 2) {
            found = cell;
            break;
          }
        }
        const float m =
            image.samples[image.index(runs.column_first[found % nc], runs.row_first[found / nc]) +
                          ch];
        float& o = out[(row * tw + i) * c + ch];
        if (!(dust && std::abs(o - m) <= threshold)) o = m;
      }
    }
  });
}

// Median or Dust & Scratches of the tile from the levels or codes `select` gives for a job, in
// bands of rows on the pool, each band's levels or codes in a buffer of its own, then looked up in
// `table` (a value that is not a number giving 0). `out` holds the tile's own samples.
template <typename Code, typename Table, typename Select>
void median_in_bands(std::vector<float>& out, const Rect& tile, std::int64_t r,
                     std::span<const std::int64_t> half, std::size_t count, std::size_t c,
                     bool dust, float threshold, const TileStop& stop, const Table& table,
                     const Select& select) {
  const auto tw = std::size_t(tile.width()), rows = std::size_t(tile.height());
  constexpr std::size_t kBand = 16;
  // A wide window makes a row long (a histogram slid along it): the stop is asked between rows.
  const std::size_t step = count > detail::kMostSelected ? 1 : kBand;
  photo_util::par_for((rows + kBand - 1) / kBand, [&](std::size_t band) {
    if (stop()) return;
    const std::size_t first = band * kBand, n = std::min(kBand, rows - first);
    std::vector<Code> got(n * tw * c);
    for (std::size_t j = 0; j < n; j += step) {
      if (j > 0 && stop()) return;
      select(detail::MedianJobOf<Code>{tile.x0, tile.y0 + std::int64_t(first + j), tw,
                                       std::min(step, n - j), r, half.data(), count, count / 2 + 1,
                                       got.data() + j * tw * c});
    }
    float* to = out.data() + first * tw * c;
    for (std::size_t k = 0; k < got.size(); ++k) {
      float m = table[got[k]];
      if (std::isnan(m)) m = 0.0f;
      if (!(dust && std::abs(to[k] - m) <= threshold)) to[k] = m;
    }
  });
}

// The rounded radius of the median, 0 for NaN and below a half.
double median_radius(float radius) {
  return std::isnan(radius) ? 0.0 : std::round(std::max(double(radius), 0.0));
}

}  // namespace

void median_histogram(const Image& image, std::int64_t x0, std::int64_t y, std::size_t width,
                      std::int64_t r, std::span<const std::int64_t> half, std::size_t rank,
                      std::span<const float, 256> table, float threshold, bool dust,
                      std::span<float> out) {
  const std::size_t c = image.channels;
  const std::vector<std::uint8_t> levels = levels_of(image);
  std::size_t count = 0;
  for (const std::int64_t w : half) count += std::size_t(2 * w + 1);
  std::vector<std::uint8_t> got(width * c);
  detail::median_levels({levels.empty() ? nullptr : levels.data(), image.rect, c},
                        {x0, y, width, 1, r, half.data(), count, rank, got.data()});
  for (std::size_t i = 0; i < width; ++i)
    for (std::size_t ch = 0; ch < c; ++ch) {
      float m = table[got[i * c + ch]];
      if (std::isnan(m)) m = 0.0f;
      if (dust) {
        const float o = image.at(x0 + std::int64_t(i), y, ch);
        if (std::abs(o - m) <= threshold) m = o;
      }
      out[i * c + ch] = m;
    }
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
                          float threshold, const TileStop& stop) {
  const double rr = median_radius(radius);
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
  const Disc disc = disc_of(r);
  const std::span<const std::int64_t> half(disc.half);
  const std::size_t count = disc.count;
  const auto tw = std::size_t(tile.width());
  const auto rows = std::size_t(tile.height());
  // A wide window over an image of few distinct rows and columns (a small image in a margin of
  // its repeated edges) is worked over the cells of those runs, when every window lies inside the
  // image (outside it the roads below differ in what they read).
  const Rect& ir = image.rect;
  if (count >= 4096 && tile.x0 - r >= ir.x0 && tile.y0 - r >= ir.y0 && tile.x1 + r <= ir.x1 &&
      tile.y1 + r <= ir.y1) {
    const Runs runs = runs_of(image, stop);
    if (stop()) return out;
    const double cells = double(runs.row_first.size()) * double(runs.column_first.size());
    const double by_cells = double(2 * r + 1) + cells * double(c + 1);
    const double by_rows = double(c) * (double(4 * r + 2) + double(count) / double(tw));
    if (cells < 4294967296.0 && by_cells * 2.0 < by_rows) {
      median_of_cells(image, tile, runs, half, count, dust, t, out, stop);
      return out;
    }
  }
  std::vector<std::uint8_t> levels;
  // The tables read every sample of the tile and its margin, and ask the stop as they go: a
  // stopped tile's samples are left unfinished.
  const auto table = r >= 3 ? level_table(image, levels, stop) : std::nullopt;
  if (stop()) return out;
  if (table) {
    median_in_bands<std::uint8_t>(out, tile, r, half, count, c, dust, t, stop, *table,
                                  [&](const detail::MedianJob& job) {
                                    detail::median_levels({levels.data(), image.rect, c}, job);
                                  });
    return out;
  }
  std::vector<std::uint16_t> codes;
  const auto wide = r >= 3 ? code_table(image, codes, stop) : std::nullopt;
  if (stop()) return out;
  if (wide) {
    // The codes order as the values do.
    median_in_bands<std::uint16_t>(out, tile, r, half, count, c, dust, t, stop, *wide,
                                   [&](const detail::CodeMedianJob& job) {
                                     detail::median_codes16({codes.data(), image.rect, c}, job);
                                   });
    return out;
  }
  // The selection runs on the total-order keys of the samples, which compare as integers.
  photo_util::par_for(rows, [&](std::size_t row) {
    if (stop()) return;
    std::vector<std::int32_t> keys(count);
    const std::int64_t y = tile.y0 + std::int64_t(row);
    // A wide window makes a row long: the stop is asked at every pixel of it.
    const bool wide = count * c >= 4096;
    for (std::size_t i = 0; i < tw; ++i) {
      if (wide && i > 0 && stop()) return;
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

bool median_codes(std::span<const std::uint8_t> codes, const Rect& rect, std::size_t channels,
                  const Rect& tile, bool dust, float radius, float threshold,
                  std::span<std::uint8_t> out, const TileStop& stop) {
  const std::size_t c = channels;
  if (tile.is_empty() || c == 0 || !rect.contains(tile) ||
      codes.size() != std::size_t(rect.area()) * c || out.size() != std::size_t(tile.area()) * c)
    return false;
  const double rr = median_radius(radius);
  // A radius that no rectangle of 32-bit edges holds around the tile.
  if (rr > 4294967296.0) return false;
  const auto r = std::int64_t(rr);
  if (tile.x0 - r < rect.x0 || tile.y0 - r < rect.y0 || tile.x1 + r > rect.x1 ||
      tile.y1 + r > rect.y1)
    return false;
  const auto rw = std::size_t(rect.width());
  const auto tw = std::size_t(tile.width());
  const auto rows = std::size_t(tile.height());
  const auto source = [&](std::size_t j) {
    return codes.data() + (std::size_t(tile.y0 - rect.y0) + j) * rw * c +
           std::size_t(tile.x0 - rect.x0) * c;
  };
  if (r == 0) {
    for (std::size_t j = 0; j < rows; ++j) std::memcpy(out.data() + j * tw * c, source(j), tw * c);
    return true;
  }
  const Disc disc = disc_of(r);
  // Bands of rows, the stop asked between them: each row's levels are the same whatever band it
  // is worked in. A window too wide to be selected bit by bit slides a histogram along each row,
  // whose work grows with the window's height: its bands are single rows.
  const std::size_t band = disc.count > detail::kMostSelected ? 1 : 16;
  for (std::size_t first = 0; first < rows; first += band) {
    if (stop()) return true;
    detail::median_levels(
        {codes.data(), rect, c},
        {tile.x0, tile.y0 + std::int64_t(first), tw, std::min(band, rows - first), r,
         disc.half.data(), disc.count, disc.count / 2 + 1, out.data() + first * tw * c});
  }
  if (dust) {
    // The rule of the working values: a sample within threshold / 255 of the median keeps its
    // value, compared as the decoded codes are.
    const float t = threshold / 255.0f;
    for (std::size_t j = 0; j < rows; ++j) {
      const std::uint8_t* from = source(j);
      std::uint8_t* to = out.data() + j * tw * c;
      for (std::size_t k = 0; k < tw * c; ++k)
        if (std::abs(corvanthel_base::decode_u8(from[k]) - corvanthel_base::decode_u8(to[k])) <= t)
          to[k] = from[k];
    }
  }
  return true;
}

}  // namespace corvanthel_algo::noise
