#include "corvanthel_algo/poisson.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_base/panic.hpp"

namespace corvanthel_algo::poisson {

namespace {

constexpr std::size_t kParallelPixels = 4096;
constexpr float kTolerance = 0.00002f;

void check_lengths(std::size_t width, std::size_t height, std::size_t channels,
                   std::span<const float> image, std::span<const std::uint8_t> mask) {
  if (image.size() != width * height * channels || mask.size() != width * height)
    corvanthel_base::panic("poisson: buffer lengths do not match the size");
}

// Every channel's plane (`fixed` giving the value of each unmasked sample) solved and handed to
// `store` with its channel; the channels run on the pool on large planes.
template <typename Fixed, typename Store>
void solve_planes(std::size_t width, std::size_t height, std::size_t channels,
                  std::span<const std::uint8_t> mask, const std::function<bool()>& cancel,
                  const Fixed& fixed, const Store& store) {
  const std::size_t n = width * height;
  const auto channel = [&](std::size_t c) {
    std::vector<float> plane(n);
    for (std::size_t i = 0; i < n; ++i) plane[i] = mask[i] ? 0.0f : fixed(i * channels + c);
    solve_rec(width, height, mask, plane, 0, cancel);
    store(c, plane);
  };
  if (n >= kParallelPixels)
    photo_util::par_for(channels, channel);
  else
    for (std::size_t c = 0; c < channels; ++c) channel(c);
}

// Every channel solved into a new image.
std::vector<float> solve_channels(std::size_t width, std::size_t height, std::size_t channels,
                                  std::span<const float> image, std::span<const std::uint8_t> mask,
                                  const std::function<bool()>& cancel) {
  std::vector<float> out(width * height * channels, 0.0f);
  solve_planes(
      width, height, channels, mask, cancel, [&](std::size_t s) { return image[s]; },
      [&](std::size_t c, const std::vector<float>& plane) {
        for (std::size_t i = 0; i < plane.size(); ++i) out[i * channels + c] = plane[i];
      });
  return out;
}

}  // namespace

std::vector<float> membrane_fill(std::size_t width, std::size_t height, std::size_t channels,
                                 std::span<const float> image, std::span<const std::uint8_t> mask) {
  check_lengths(width, height, channels, image, mask);
  return solve_channels(width, height, channels, image, mask, corvanthel_base::interrupt::never);
}

corvanthel_base::Expected<std::vector<float>, Cancelled> membrane_fill_with(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
    std::span<const std::uint8_t> mask, const WorkContext& context) {
  check_lengths(width, height, channels, image, mask);
  if (context.cancel()) return std::unexpected(Cancelled{});
  std::vector<float> out = solve_channels(width, height, channels, image, mask, context.cancel);
  if (context.cancel()) return std::unexpected(Cancelled{});
  return out;
}

std::vector<float> seamless_clone(std::size_t width, std::size_t height, std::size_t channels,
                                  std::span<const float> source, std::span<const float> target,
                                  std::span<const std::uint8_t> mask) {
  check_lengths(width, height, channels, source, mask);
  check_lengths(width, height, channels, target, mask);
  std::vector<float> out(target.begin(), target.end());
  // The correction is solved from the difference at the fixed pixels; the output takes the
  // source plus the correction only inside the mask.
  solve_planes(
      width, height, channels, mask, corvanthel_base::interrupt::never,
      [&](std::size_t s) { return target[s] - source[s]; },
      [&](std::size_t c, const std::vector<float>& plane) {
        for (std::size_t i = 0; i < plane.size(); ++i)
          if (mask[i]) out[i * channels + c] = source[i * channels + c] + plane[i];
      });
  return out;
}

void solve_rec(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
               std::span<float> plane, std::size_t depth, const std::function<bool()>& cancel) {
  if (cancel() || plane.empty()) return;
  const std::size_t n = width * height;
  std::size_t free = 0, fixed = 0;
  float fixed_sum = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    if (mask[i]) {
      ++free;
    } else {
      ++fixed;
      fixed_sum += plane[i];
    }
  }
  if (free == 0 || fixed == 0) return;
  if (depth > 15 || width < 8 || height < 8 || free <= 64) {
    const float mean = fixed_sum / static_cast<float>(fixed);
    for (std::size_t i = 0; i < n; ++i)
      if (mask[i]) plane[i] = mean;
    sor(width, height, mask, plane, 2000, cancel, 1.85f);
    return;
  }
  // Restriction: a coarse pixel is fixed when one of its fine pixels is, at their mean.
  const std::size_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<std::uint8_t> coarse_mask(cw * ch);
  std::vector<float> coarse(cw * ch, 0.0f);
  for (std::size_t v = 0; v < ch; ++v)
    for (std::size_t u = 0; u < cw; ++u) {
      float sum = 0.0f;
      std::size_t count = 0;
      for (const auto& [dx, dy] : {std::pair{0u, 0u}, {1u, 0u}, {0u, 1u}, {1u, 1u}}) {
        const std::size_t x = 2 * u + dx, y = 2 * v + dy;
        if (x >= width || y >= height || mask[y * width + x]) continue;
        sum += plane[y * width + x];
        ++count;
      }
      coarse_mask[v * cw + u] = count == 0;
      if (count > 0) coarse[v * cw + u] = sum / static_cast<float>(count);
    }
  solve_rec(cw, ch, coarse_mask, coarse, depth + 1, cancel);
  // Prolongation: bilinear from the coarse solution, along x first.
  const auto tap = [](std::size_t i, std::size_t size) {
    const double f = std::clamp((double(i) + 0.5) * 0.5 - 0.5, 0.0, double(size - 1));
    const auto a = static_cast<std::size_t>(std::floor(f));
    return std::tuple(a, std::min(a + 1, size - 1), static_cast<float>(f - double(a)));
  };
  for (std::size_t y = 0; y < height; ++y) {
    const auto [y0, y1, ty] = tap(y, ch);
    for (std::size_t x = 0; x < width; ++x) {
      if (!mask[y * width + x]) continue;
      const auto [x0, x1, tx] = tap(x, cw);
      const float a = coarse[y0 * cw + x0], b = coarse[y0 * cw + x1];
      const float c = coarse[y1 * cw + x0], d = coarse[y1 * cw + x1];
      const float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
      plane[y * width + x] = top + (bottom - top) * ty;
    }
  }
  sor(width, height, mask, plane, 30, cancel, 1.7f);
}

void sor(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
         std::span<float> plane, std::size_t max_iterations, const std::function<bool()>& cancel,
         float omega) {
  struct Free {
    std::size_t index;
    std::uint8_t neighbours;  // bit 0 left, 1 right, 2 up, 3 down
  };
  std::vector<Free> list;
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t i = y * width + x;
      if (!mask[i]) continue;
      std::uint8_t f = 0;
      if (x > 0) f |= 1;
      if (x + 1 < width) f |= 2;
      if (y > 0) f |= 4;
      if (y + 1 < height) f |= 8;
      list.push_back({i, f});
    }
  std::size_t iterations = 0;
  while (true) {
    if (cancel()) return;
    ++iterations;
    float max_change = 0.0f;
    for (const Free& f : list) {
      const std::size_t i = f.index;
      float a;
      if (f.neighbours == 15) {
        a = (((plane[i - 1] + plane[i + 1]) + plane[i - width]) + plane[i + width]) / 4.0f;
      } else {
        float sum = 0.0f;
        int count = 0;
        if (f.neighbours & 1) sum += plane[i - 1], ++count;
        if (f.neighbours & 2) sum += plane[i + 1], ++count;
        if (f.neighbours & 4) sum += plane[i - width], ++count;
        if (f.neighbours & 8) sum += plane[i + width], ++count;
        if (count == 0) continue;
        a = sum / static_cast<float>(count);
      }
      const float delta = omega * (a - plane[i]);
      plane[i] += delta;
      max_change = std::max(max_change, std::fabs(delta));
    }
    if (max_change < kTolerance || iterations >= max_iterations) return;
  }
}

}  // namespace corvanthel_algo::poisson
