// The gallery's noise, the frosted texture and the Stylize effect Glowing Edges.
#include "corvanthel_algo/artistic_texture.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "artistic_rows.hpp"

namespace corvanthel_algo::artistic_fx {

namespace {

// Turns clamped effect settings and seeds into pixels and noise. Glowing Edges runs in a fixed
// order, a median, a gradient and then a maximum, each reading the finished result of the one
// before. The seeded generator and the once-built table both add this step to their state before
// mixing, so changing it alters both sequences.
constexpr std::uint32_t kMulberryStep = 0x6D2B79F5u;

// A parameter clamped to the effect's range, `nan` when the stored value is not a number.
double setting(const artistic::GalleryEffect& effect, const char* key, double lo, double hi,
               double nan) {
  const float v = effect.get(key);
  return std::isnan(v) ? nan : std::clamp(static_cast<double>(v), lo, hi);
}

}  // namespace

namespace texture {

// Arithmetic wraps at 2^32. Zero mixes to zero, so both callers add the step to their state before
// the call.
std::uint32_t mulberry_mix(std::uint32_t s) {
  std::uint32_t t = (s ^ (s >> 15)) * (s | 1u);
  t ^= t + (t ^ (t >> 7)) * (t | 61u);
  return t ^ (t >> 14);
}

// The shift drops the lowest seed bit, so seeds 6 and 7 both start at 3.
Noise::Noise(const artistic::GalleryEffect& effect)
    : state_(static_cast<double>(effect.seed_or_default() >> 1)) {}

double Noise::next() {
  state_ += static_cast<double>(kMulberryStep);
  // The state grows past 2^32, where a direct conversion from floating point to 32 bits would be
  // undefined; going through 64 bits keeps the low word.
  const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(state_));
  return mulberry_mix(low) / 4294967296.0;
}

std::uint8_t Noise::next_byte() {
  return static_cast<std::uint8_t>(std::min(255.0, std::floor(256.0 * next())));
}

px8::Img glowing_edges(const artistic::GalleryEffect& effect, const px8::Img& img) {
  if (img.pixels() == 0) return img;
  const auto rs = static_cast<std::size_t>(setting(effect, "smoothness", 1, 15, 0)) >> 1;
  const double width = setting(effect, "edgeWidth", 1, 14, 1);
  // Width 1 or 2 gives radius 0, 3 gives 1 and 14 gives 6.
  const auto rw = (static_cast<std::size_t>(width) - (width >= 1 ? 1 : 0)) >> 1;
  const double b = setting(effect, "edgeBrightness", 0, 20, 0);

  const px8::Img smooth = px8::clipped_rank_rgb(img, rs, {px8::ClipMode::Kind::Percentile, 0.5});
  px8::Img edges = smooth;
  const std::size_t w = img.width, h = img.height;
  px8::for_rows(h, [&](std::size_t y) {
    const std::size_t up = y > 0 ? y - 1 : 0, down = std::min(y + 1, h - 1);
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t left = x > 0 ? x - 1 : 0, right = std::min(x + 1, w - 1);
      for (std::size_t c = 0; c < 3; ++c) {
        const auto v = [&](std::size_t xx, std::size_t yy) {
          return static_cast<double>(smooth.data[(yy * w + xx) * 4 + c]);
        };
        const double gx = 2 * v(right, y) + v(right, up) + v(right, down) - v(left, up) -
                          2 * v(left, y) - v(left, down);
        const double gy = 2 * v(x, up) + v(left, up) + v(right, up) - v(left, down) -
                          2 * v(x, down) - v(right, down);
        // A vertical edge from 0 to 255 gives gx = 1020, so brightness 1 yields 170 and 1.5
        // already reaches 255.
        const double e = b * std::sqrt(gx * gx + gy * gy) / 6.0;
        edges.data[(y * w + x) * 4 + c] =
            static_cast<std::uint8_t>(e > 0 ? std::min(255.0, std::floor(e)) : 0.0);
      }
      edges.data[(y * w + x) * 4 + 3] = 255;
    }
  });
  const px8::Img wide = px8::clipped_rank_rgb(edges, rw, {px8::ClipMode::Kind::Maximum});
  px8::Img out = img;
  // Only colour is copied; `out` keeps the alpha of `img`, not the 255 set on the intermediate.
  for (std::size_t i = 0; i < img.pixels(); ++i)
    std::copy_n(&wide.data[i * 4], 3, &out.data[i * 4]);
  return out;
}

}  // namespace texture

namespace px8 {

const std::array<std::uint8_t, 16384>& frosted() {
  static std::array<std::uint8_t, 16384> table;
  static std::once_flag once;
  std::call_once(once, [] {
    std::uint32_t state = 777;
    for (auto& byte : table) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) {
        state += kMulberryStep;
        sum += texture::mulberry_mix(state) / 4294967296.0;
      }
      // Four uniform draws centre on 2: s = 0 gives 128, s = 0.25 gives 192, and from s = 0.5 up
      // the clamp holds the byte at 255.
      const double s = sum - 2.0;
      byte = static_cast<std::uint8_t>(
          std::clamp(std::nearbyint((s + s) * 127.5 + 128.0), 0.0, 255.0));
    }
  });
  return table;
}

}  // namespace px8

}  // namespace corvanthel_algo::artistic_fx
