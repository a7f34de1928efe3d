// Fuzz target for the Filter Gallery runner: stacks of one to five effects with their values
// written straight into the map (NaN, infinite, out of range, choices past their options), random
// foreground, background and glow colours and seeds, over a random tile of at most 40 × 40 pixels
// in every colour mode, with and without alpha. Every call must return the target's samples and
// nothing else; the small tile bounds the work of each effect.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "corvanthel_algo/artistic_fx.hpp"

namespace {

using namespace corvanthel_algo;
using corvanthel_color::ColorMode;

// Turns the fuzzer's bytes, in a fixed order, into an effect stack, a colour mode, a tile and a
// target rectangle inside that tile. The stack then runs as a whole through run, whose output must
// hold one sample per target pixel and channel, and after that each effect runs alone through
// apply on a blank image, which must keep its size. A broken expectation ends in abort, which the
// fuzzer records as a crash. The default argument is evaluated at the call, so the message points
// to the failing check and not to this helper.
void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

// ConsumeFloatingPoint yields finite numbers only, so NaN needs its own case and the infinities
// must stand in the palette.
float hostile_value(FuzzedDataProvider& in) {
  static constexpr float kInf = std::numeric_limits<float>::infinity();
  static constexpr float kPalette[] = {0.0f,  1.0f, -1.0f, 0.5f,  2.5f, 100.0f,
                                       1e30f, kInf, -kInf, -2e9f, 9.0f, 255.0f};
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return kPalette[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPalette) - 1)];
    case 1: return std::numeric_limits<float>::quiet_NaN();
    case 2: return in.ConsumeFloatingPoint<float>();
    default: return in.ConsumeFloatingPointInRange<float>(-20.0f, 220.0f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<artistic::GalleryEffect> stack(in.ConsumeIntegralInRange<std::size_t>(1, 5));
  for (auto& effect : stack) {
    effect = artistic::GalleryEffect(static_cast<artistic::GalleryFilter>(
        in.ConsumeIntegralInRange<std::size_t>(0, artistic::kGalleryFilterCount - 1)));
    // Only values change, never keys, and the coin flip leaves some values as constructed, so good
    // and bad settings meet in one effect.
    for (auto& [key, value] : effect.values)
      if (in.ConsumeBool()) value = hostile_value(in);
    for (float& c : effect.foreground) c = hostile_value(in);
    for (float& c : effect.background) c = hostile_value(in);
    for (float& c : effect.color) c = hostile_value(in);
    if (in.ConsumeBool()) effect.seed = in.ConsumeIntegral<std::uint32_t>();
  }
  static constexpr ColorMode kModes[] = {
      ColorMode::Bitmap, ColorMode::Grayscale, ColorMode::Indexed, ColorMode::Rgb,
      ColorMode::Cmyk,   ColorMode::Lab,       ColorMode::Duotone, ColorMode::Multichannel};
  const ColorMode mode = kModes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kModes) - 1)];
  const bool alpha = in.ConsumeBool();
  const std::size_t channels = corvanthel_color::channels(mode) + (alpha ? 1 : 0);
  const auto x0 = in.ConsumeIntegralInRange<std::int32_t>(-50, 50);
  const auto y0 = in.ConsumeIntegralInRange<std::int32_t>(-50, 50);
  // Either side may be 0, so empty tiles occur. The far edges reach at most 50 + 40 = 90.
  const corvanthel_geom::Rect rect{x0, y0, x0 + in.ConsumeIntegralInRange<std::int32_t>(0, 40),
                                   y0 + in.ConsumeIntegralInRange<std::int32_t>(0, 40)};
  Image tile{{}, rect, channels};
  tile.samples.resize(std::size_t(rect.width()) * std::size_t(rect.height()) * channels);
  for (float& v : tile.samples)
    v = in.ConsumeBool() ? hostile_value(in) : in.ConsumeProbability<float>();
  const auto w = std::int32_t(rect.width()), h = std::int32_t(rect.height());
  // The offset is drawn first and the size from what is left, which keeps the target inside the
  // tile: with w = 30 and tx = 12 the width is at most 18.
  const auto tx = in.ConsumeIntegralInRange<std::int32_t>(0, w);
  const auto ty = in.ConsumeIntegralInRange<std::int32_t>(0, h);
  const corvanthel_geom::Rect target{x0 + tx, y0 + ty,
                                     x0 + tx + in.ConsumeIntegralInRange<std::int32_t>(0, w - tx),
                                     y0 + ty + in.ConsumeIntegralInRange<std::int32_t>(0, h - ty)};
  const auto out = artistic_fx::run(stack, tile, target, mode, alpha);
  check(out.size() == std::size_t(target.width()) * std::size_t(target.height()) * channels);
  for (const auto& effect : stack) {
    artistic_fx::px8::Img img =
        artistic_fx::px8::Img::blank(std::size_t(rect.width()), std::size_t(rect.height()));
    // Each effect gets a fresh blank image, so no result feeds the next one.
    const auto result = artistic_fx::apply(effect, img);
    check(result.width == img.width && result.height == img.height &&
          result.data.size() == img.data.size());
  }
  return 0;
}
