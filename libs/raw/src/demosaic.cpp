#include "corvanthel_raw/demosaic.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_raw/par.hpp"

namespace corvanthel_raw {

namespace {

constexpr std::size_t kBorder = 6;
constexpr auto kMethodNames = corvanthel_base::enum_names<DemosaicMethod>("bilinear", "mhc", "ahd");

// The image index a border position k reflects to, without repeating the edge sample.
std::size_t reflect(std::int64_t k, std::int64_t size) {
  if (size == 1) return 0;
  std::int64_t d = k < 0 ? -k : k;
  if (d >= size) d = 2 * size - d - 2;
  if (d < 0) return 0;
  return static_cast<std::size_t>(std::min(d, size - 1));
}

// The colour of pixel (x, y), at most 2.
std::uint8_t colour(const std::array<std::uint8_t, 4>& phase, std::size_t x, std::size_t y) {
  return std::min<std::uint8_t>(phase[(y % 2) * 2 + (x % 2)], 2);
}

struct Tap {
  std::ptrdiff_t offset;
  float weight;
};

// The MHC kernel of wanted colour k at a pixel of colour e whose right-hand neighbour has
// colour h, in a plane of `stride`.
std::vector<Tap> mhc_kernel(std::uint8_t e, std::uint8_t k, std::uint8_t h, std::ptrdiff_t stride) {
  std::vector<std::pair<std::pair<int, int>, float>> taps;
  if (k == e) return {{0, 1.0f}};
  if (k == 1) {
    taps = {{{0, 0}, 4},   {{-1, 0}, 2}, {{1, 0}, 2},   {{0, -1}, 2}, {{0, 1}, 2},
            {{-2, 0}, -1}, {{2, 0}, -1}, {{0, -2}, -1}, {{0, 2}, -1}};
  } else if (e == 1) {
    const bool row = h == k;
    const int ax = row ? 1 : 0, ay = row ? 0 : 1;  // along the line of the 4-taps
    taps = {{{0, 0}, 5},
            {{-ax, -ay}, 4},
            {{ax, ay}, 4},
            {{-1, -1}, -1},
            {{1, -1}, -1},
            {{-1, 1}, -1},
            {{1, 1}, -1},
            {{-2 * ax, -2 * ay}, -1},
            {{2 * ax, 2 * ay}, -1},
            {{-2 * ay, -2 * ax}, 0.5f},
            {{2 * ay, 2 * ax}, 0.5f}};
  } else {
    taps = {{{0, 0}, 6},      {{-1, -1}, 2},   {{1, -1}, 2},     {{-1, 1}, 2},   {{1, 1}, 2},
            {{-2, 0}, -1.5f}, {{2, 0}, -1.5f}, {{0, -2}, -1.5f}, {{0, 2}, -1.5f}};
  }
  std::vector<Tap> out;
  for (const auto& [d, w] : taps) out.push_back({d.first + d.second * stride, w / 8.0f});
  return out;
}

}  // namespace

std::string_view name(DemosaicMethod method) { return kMethodNames.name(method); }

Padded::Padded(std::uint32_t w, std::uint32_t h)
    : samples((std::size_t{w} + 2 * kBorder) * (std::size_t{h} + 2 * kBorder), 0.0f),
      width(w),
      height(h),
      stride(std::size_t{w} + 2 * kBorder) {}

void Padded::fill_rows(const std::function<void(std::uint32_t, std::span<float>)>& filler,
                       std::size_t rows_per_band) {
  const std::size_t band = std::max<std::size_t>(rows_per_band, 1);
  tbb::parallel_for(std::size_t{0}, (std::size_t{height} + band - 1) / band, [&](std::size_t b) {
    for (std::size_t y = b * band; y < std::min<std::size_t>(height, (b + 1) * band); ++y)
      filler(static_cast<std::uint32_t>(y),
             std::span<float>(samples.data() + (y + kBorder) * stride, stride));
  });
}

void Padded::fill_borders() {
  if (width == 0 || height == 0) return;
  const auto w = static_cast<std::int64_t>(width), h = static_cast<std::int64_t>(height);
  for (std::size_t y = kBorder; y < height + kBorder; ++y) {
    float* row = samples.data() + y * stride;
    for (std::size_t c = 0; c < kBorder; ++c) {
      row[c] = row[kBorder + reflect(static_cast<std::int64_t>(c) - 6, w)];
      row[width + kBorder + c] = row[kBorder + reflect(w + static_cast<std::int64_t>(c), w)];
    }
  }
  const auto copy_row = [&](std::size_t to, std::size_t image_row) {
    std::copy_n(samples.data() + (image_row + kBorder) * stride, stride,
                samples.data() + to * stride);
  };
  for (std::size_t r = 0; r < kBorder; ++r) {
    copy_row(r, reflect(static_cast<std::int64_t>(r) - 6, h));
    copy_row(height + kBorder + r, reflect(h + static_cast<std::int64_t>(r), h));
  }
}

namespace demosaic {

namespace {

// The bilinear or MHC result, band by band.
std::vector<float> kernels(const Padded& p, const std::array<std::uint8_t, 4>& phase, bool mhc) {
  const std::size_t w = p.width, h = p.height, stride = p.stride;
  std::vector<float> out(w * h * 3, 0.0f);
  const auto s = static_cast<std::ptrdiff_t>(stride);
  // Per phase position and wanted colour, the taps.
  std::array<std::array<std::vector<Tap>, 3>, 4> taps;
  for (std::size_t pos = 0; pos < 4; ++pos) {
    const std::uint8_t e = colour(phase, pos % 2, pos / 2),
                       hc = colour(phase, pos % 2 + 1, pos / 2);
    for (std::uint8_t k = 0; k < 3; ++k) {
      if (mhc) {
        taps[pos][k] = mhc_kernel(e, k, hc, s);
      } else if (k == e) {
        taps[pos][k] = {{0, 1.0f}};
      } else if (e == 1) {
        taps[pos][k] = k == hc ? std::vector<Tap>{{-1, 0.5f}, {1, 0.5f}}
                               : std::vector<Tap>{{-s, 0.5f}, {s, 0.5f}};
      } else if (k == 1) {
        taps[pos][k] = {{-1, 0.25f}, {1, 0.25f}, {-s, 0.25f}, {s, 0.25f}};
      } else {
        taps[pos][k] = {{-s - 1, 0.25f}, {-s + 1, 0.25f}, {s - 1, 0.25f}, {s + 1, 0.25f}};
      }
    }
  }
  const std::size_t band = par::band_rows(w);
  tbb::parallel_for(std::size_t{0}, (h + band - 1) / band, [&](std::size_t b) {
    for (std::size_t y = b * band; y < std::min(h, (b + 1) * band); ++y) {
      const float* row = p.samples.data() + (y + kBorder) * stride + kBorder;
      for (std::size_t x = 0; x < w; ++x) {
        const auto& t = taps[(y % 2) * 2 + (x % 2)];
        for (std::size_t k = 0; k < 3; ++k) {
          float v = 0.0f;
          for (const Tap& tap : t[k])
            v += tap.weight * row[static_cast<std::ptrdiff_t>(x) + tap.offset];
          out[(y * w + x) * 3 + k] = mhc ? std::clamp(v, 0.0f, 1.0f) : v;
        }
      }
    }
  });
  return out;
}

// f of the L*a*b* formulas through the interpolated table.
struct LabCurve {
  std::vector<float> table = std::vector<float>(16386);
  LabCurve() {
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = direct(float(i) / 8192.0f);
  }
  static float direct(float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 0.13793103f; }
  float operator()(float t) const {
    if (t >= 0.0f && t < 2.0f) {
      const float x = t * 8192.0f;
      const auto i = std::min<std::size_t>(static_cast<std::size_t>(x), 16384);
      return table[i] + (table[i + 1] - table[i]) * (x - float(i));
    }
    return direct(t > 0.0f ? t : 0.0f);
  }
};

}  // namespace

std::vector<float> ahd(const Padded& p, std::array<std::uint8_t, 4> phase, const Matrix3& m,
                       std::uint32_t band_rows) {
  const std::size_t w = p.width, h = p.height, stride = p.stride;
  std::vector<float> out(w * h * 3, 0.0f);
  const float white[3] = {0.9642f, 1.0f, 0.8249f};
  float xyz[9];
  for (std::size_t i = 0; i < 9; ++i) xyz[i] = static_cast<float>(m[i]) / white[i / 3];
  static const LabCurve f;
  const std::size_t band = std::max<std::uint32_t>(band_rows, 1);
  tbb::parallel_for(std::size_t{0}, (h + band - 1) / band, [&](std::size_t bi) {
    const std::size_t b = bi * band, n = std::min(band, h - b), rows = n + 6;
    // Window row r is image row b + r − 3, plane row b + r + 3; columns are plane columns.
    std::vector<float> green[2], rgb[2], lab[2];
    std::vector<std::uint8_t> homo[2];
    for (std::size_t d = 0; d < 2; ++d) {
      green[d].assign(rows * stride, 0.0f);
      rgb[d].assign(rows * stride * 3, 0.0f);
      lab[d].assign(rows * stride * 3, 0.0f);
      homo[d].assign(rows * stride, 0);
    }
    const auto plane = [&](std::ptrdiff_t r, std::size_t c) {
      return p
          .samples[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(b) + r + 3) * stride + c];
    };
    // The colour at window row r, plane column c: image column c − 6 and row b + r − 3, whose
    // parities the border keeps.
    const auto col_of = [&](std::size_t r, std::size_t c) {
      return colour(phase, c % 2, (b + r + 1) % 2);
    };
    // (a) Green in both directions.
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t c = 2; c + 2 < stride; ++c) {
        const float sv = plane(static_cast<std::ptrdiff_t>(r), c);
        if (col_of(r, c) == 1) {
          green[0][r * stride + c] = green[1][r * stride + c] = sv;
          continue;
        }
        const auto estimate = [&](float n1, float n2, float f1, float f2) {
          const float e = (n1 + n2) * 0.5f + (2 * sv - f1 - f2) * 0.25f;
          return std::clamp(e, std::min(n1, n2), std::max(n1, n2));
        };
        const auto y = static_cast<std::ptrdiff_t>(r);
        green[0][r * stride + c] =
            estimate(plane(y, c - 1), plane(y, c + 1), plane(y, c - 2), plane(y, c + 2));
        green[1][r * stride + c] =
            estimate(plane(y - 1, c), plane(y + 1, c), plane(y - 2, c), plane(y + 2, c));
      }
    // (b) RGB and L*a*b* of each direction.
    for (std::size_t d = 0; d < 2; ++d) {
      const std::vector<float>& g = green[d];
      const auto diff = [&](std::size_t r, std::size_t c) {
        return plane(static_cast<std::ptrdiff_t>(r), c) - g[r * stride + c];
      };
      for (std::size_t r = 1; r + 1 < rows; ++r)
        for (std::size_t c = 3; c + 3 < stride; ++c) {
          const float gv = g[r * stride + c];
          float px[3] = {gv, gv, gv};
          const std::uint8_t e = col_of(r, c);
          if (e != 1) {
            px[e] = plane(static_cast<std::ptrdiff_t>(r), c);
            px[2 - e] = gv + 0.25f * (diff(r - 1, c - 1) + diff(r - 1, c + 1) + diff(r + 1, c - 1) +
                                      diff(r + 1, c + 1));
          } else {
            const std::uint8_t hc = col_of(r, c + 1);
            px[hc] = gv + 0.5f * (diff(r, c - 1) + diff(r, c + 1));
            px[2 - hc] = gv + 0.5f * (diff(r - 1, c) + diff(r + 1, c));
          }
          float* o = rgb[d].data() + (r * stride + c) * 3;
          for (std::size_t k = 0; k < 3; ++k) o[k] = std::clamp(px[k], 0.0f, 1.0f);
          float t[3];
          for (std::size_t i = 0; i < 3; ++i)
            t[i] = xyz[i * 3] * o[0] + xyz[i * 3 + 1] * o[1] + xyz[i * 3 + 2] * o[2];
          const float fx = f(t[0]), fy = f(t[1]), fz = f(t[2]);
          float* l = lab[d].data() + (r * stride + c) * 3;
          l[0] = 116.0f * fy - 16.0f, l[1] = 500.0f * (fx - fy), l[2] = 200.0f * (fy - fz);
        }
    }
    // (c) Homogeneity.
    for (std::size_t r = 2; r + 2 < rows; ++r)
      for (std::size_t c = 4; c + 4 < stride; ++c) {
        const std::size_t i = r * stride + c;
        const std::size_t nb[4] = {i - 1, i + 1, i - stride, i + stride};
        float dl[2][4], dc[2][4];
        for (std::size_t d = 0; d < 2; ++d)
          for (std::size_t k = 0; k < 4; ++k) {
            const float* a = lab[d].data() + i * 3;
            const float* z = lab[d].data() + nb[k] * 3;
            dl[d][k] = std::abs(a[0] - z[0]);
            dc[d][k] = (a[1] - z[1]) * (a[1] - z[1]) + (a[2] - z[2]) * (a[2] - z[2]);
          }
        const float el = std::min(std::max(dl[0][0], dl[0][1]), std::max(dl[1][2], dl[1][3]));
        const float ec = std::min(std::max(dc[0][0], dc[0][1]), std::max(dc[1][2], dc[1][3]));
        for (std::size_t d = 0; d < 2; ++d) {
          std::uint8_t count = 0;
          for (std::size_t k = 0; k < 4; ++k) count += dl[d][k] <= el && dc[d][k] <= ec;
          homo[d][i] = count;
        }
      }
    // (d) Choice.
    for (std::size_t y = 0; y < n; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t r = y + 3, c = x + kBorder;
        int sum[2] = {0, 0};
        for (std::size_t d = 0; d < 2; ++d)
          for (std::size_t dy = 0; dy < 3; ++dy)
            for (std::size_t dx = 0; dx < 3; ++dx)
              sum[d] += homo[d][(r + dy - 1) * stride + c + dx - 1];
        const float* hp = rgb[0].data() + (r * stride + c) * 3;
        const float* vp = rgb[1].data() + (r * stride + c) * 3;
        float* o = out.data() + ((b + y) * w + x) * 3;
        for (std::size_t k = 0; k < 3; ++k)
          o[k] = sum[0] > sum[1] ? hp[k] : sum[1] > sum[0] ? vp[k] : (hp[k] + vp[k]) * 0.5f;
      }
  });
  return out;
}

std::vector<float> demosaic(const Padded& padded, std::array<std::uint8_t, 4> phase,
                            DemosaicMethod method, const Matrix3& camera_to_xyz) {
  const std::size_t w = padded.width, h = padded.height;
  if (w == 0 || h == 0 || padded.samples.size() < padded.stride * (h + 12))
    return std::vector<float>(w * h * 3, 0.0f);
  const auto code = static_cast<std::uint8_t>(method);
  if (code == 2) return ahd(padded, phase, camera_to_xyz, 32);
  return kernels(padded, phase, code != 0);
}

}  // namespace demosaic

}  // namespace corvanthel_raw
