// Conversion of grey levels to a bitmap: threshold, ordered pattern, error diffusion and halftone
// screens.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/float_order.hpp"
#include "corvanthel_algo/quantize.hpp"
#include "quantize/quantize_common.hpp"

namespace corvanthel_algo::quantize {

// Writes 0 or 1 over grey levels in place. Threshold, pattern and halftone decide a pixel from its
// own value and position, while diffusion goes in row order and hands each rounding error on to
// later pixels. The halftone path first sorts the tones of one screen cell into a table, then
// compares a pixel with the rank of its place in the cell. An empty span or a zero width returns
// before anything divides by `width`.
void to_bitmap(std::span<float> grey, std::size_t width, const BitmapSettings& settings) {
  if (grey.empty() || width == 0) return;
  switch (settings.method) {
    case BitmapMethod::Threshold:
      for (float& v : grey) v = v >= 0.5f ? 1.0f : 0.0f;
      return;
    case BitmapMethod::Pattern:
      for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::size_t y = i / width, x = i % width;
        // The half step keeps the cut of a zero matrix entry above 0, at 0.5 / 64, so a grey of 0
        // stays black there.
        grey[i] = grey[i] > (static_cast<float>(kBayer[y % 8][x % 8]) + 0.5f) / 64.0f ? 1.0f : 0.0f;
      }
      return;
    case BitmapMethod::Diffusion: {
      const std::size_t rows = grey.size() / width;
      // Received error gathers here and may push a value outside 0..1; `grey` takes just the final
      // result.
      std::vector<float> work(grey.begin(),
                              grey.begin() + static_cast<std::ptrdiff_t>(rows * width));
      for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < width; ++x) {
          const std::size_t i = y * width + x;
          const float out = work[i] >= 0.5f ? 1.0f : 0.0f;
          const float err = work[i] - out;
          grey[i] = out;
          // The shares 7, 3, 5 and 1 sixteenths make up the whole error: 0.6 becomes 1, leaves
          // -0.4 and passes -0.175 to the right. Shares that would cross an edge are dropped.
          if (x + 1 < width) work[i + 1] += (err * 7.0f) * (1.0f / 16.0f);
          if (y + 1 < rows) {
            const std::size_t below = i + width;
            if (x > 0) work[below - 1] += (err * 3.0f) * (1.0f / 16.0f);
            work[below] += (err * 5.0f) * (1.0f / 16.0f);
            if (x + 1 < width) work[below + 1] += (err * 1.0f) * (1.0f / 16.0f);
          }
        }
      return;
    }
    case BitmapMethod::Halftone: break;
  }
  // Any method past the named ones is a halftone screen.
  const float cell = std::max(settings.cell_size, 2.0f);
  const float theta = settings.angle * 0.017453292f;
  const float sn = std::sin(theta), cs = std::cos(theta);
  const auto spot = [shape = settings.shape](float u, float w) {
    switch (shape) {
      case HalftoneShape::Round: return 0.5f * (u * u + w * w);
      case HalftoneShape::Ellipse: return (u * u + 0.6f * (w * w)) / 1.6f;
      case HalftoneShape::Line: return std::abs(w);
      case HalftoneShape::Square: return std::max(std::abs(u), std::abs(w));
      case HalftoneShape::Diamond: return 0.5f * (std::abs(u) + std::abs(w));
      case HalftoneShape::Cross: break;
    }
    return std::min(std::abs(u), std::abs(w));
  };
  const auto tone = [&](float u, float w) { return std::clamp(1.0f - spot(u, w), 0.0f, 1.0f); };
  // Tones at the centres of a 32 by 32 grid over -1..1. Sorted, they turn a tone into the share of
  // the cell below it, so coverage follows the grey whatever the spot shape.
  std::array<float, 1024> table{};
  for (std::size_t k = 0; k < table.size(); ++k)
    table[k] = tone((static_cast<float>(k % 32) + 0.5f) / 16.0f - 1.0f,
                    (static_cast<float>(k / 32) + 0.5f) / 16.0f - 1.0f);
  std::sort(table.begin(), table.end(),
            [](float a, float b) { return total_order_key(a) < total_order_key(b); });
  const auto fraction = [](float v) {
    // `trunc` rounds towards zero, so negative rotated coordinates need the added 1: -0.25 gives
    // 0.75, and the screen repeats evenly across the origin.
    const float f = v - std::trunc(v);
    return f < 0.0f ? f + 1.0f : f;
  };
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const float px = static_cast<float>(i % width) + 0.5f,
                py = static_cast<float>(i / width) + 0.5f;
    const float p = (cs * px + sn * py) / cell;
    const float q = (cs * py - sn * px) / cell;
    const float t = tone(2.0f * fraction(p) - 1.0f, 2.0f * fraction(q) - 1.0f);
    const auto rank =
        static_cast<std::size_t>(std::lower_bound(table.begin(), table.end(), t) - table.begin());
    // A grey of 0.25 lights ranks 0 to 255, about a quarter of the cell. Low tones light first, so
    // a round dot stays dark longest at its centre.
    grey[i] = grey[i] > static_cast<float>(rank) / 1024.0f ? 1.0f : 0.0f;
  }
}

}  // namespace corvanthel_algo::quantize
