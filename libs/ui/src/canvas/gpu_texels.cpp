// The GPU canvas's plain computations: texel conversion, the texture-format and tile-size
// choices, tile and mip geometry, the memory budget and the paint callback's view block.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

#include "corvanthel_base/processors.hpp"
#include "corvanthel_ui/gpu_canvas.hpp"

namespace corvanthel_ui::gpu_canvas {

namespace {

// NaN is tested first because std::clamp would hand it back unchanged, and converting it to an
// integer later is undefined.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Expects v in 0 to 1 and rounds half up: 0.5 gives 127.5 + 0.5 = 128.
std::uint8_t byte_of(float v) {
  return std::uint8_t(std::min(255.0f, std::trunc(v * 255.0f + 0.5f)));
}

// Writes the low byte first whatever the byte order of the host.
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}

}  // namespace

// Converts to a 16-bit float without ever producing infinity or NaN: NaN becomes 0, and values too
// large, infinity included, become 0x7BFF (65504) with their sign. 1.0 has exponent 127, which
// becomes 15, so the result is 15 << 10 = 0x3C00.
std::uint16_t half_saturating(float v) {
  if (std::isnan(v)) return 0;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  const auto sign = std::uint16_t((bits >> 16) & 0x8000u);
  const float a = std::fabs(v);
  if (a >= 65536.0f) return sign | 0x7BFFu;
  if (a >= 0x1p-14f) {
    const std::uint32_t b = bits & 0x7FFFFFFFu;
    // The branch starts at 2^-14, so the new exponent is at least 1 and the unsigned subtraction
    // ends in range.
    const std::uint32_t exp = (b >> 23) - 127 + 15;
    const std::uint32_t man = b & 0x7FFFFFu;
    std::uint32_t h = (exp << 10) | (man >> 13);
    const std::uint32_t rem = man & 0x1FFFu;
    // Rounds to nearest, ties to even, on the 13 dropped bits. A carry out of the mantissa runs
    // into the exponent, which is the right next value; the cap below stops it from reaching the
    // infinity pattern, as for 65520.
    if (rem > 0x1000u || (rem == 0x1000u && (h & 1u))) ++h;
    return std::uint16_t(sign | std::min<std::uint32_t>(h, 0x7BFFu));
  }
  // Subnormal: a multiple of 2^-24, rounded to nearest with ties to even.
  const auto r = std::uint32_t(std::nearbyint(a * 16777216.0f));
  // r can round up to 1024, which is 0x400, the pattern of the smallest normal half, so the carry
  // needs no case of its own.
  return std::uint16_t(sign | r);
}

namespace texels_into {

// Stores colour multiplied by alpha, both clamped to 0 to 1 first: (1, 0.5, 0, 0.5) gives the
// bytes 128, 64, 0, 128. Pixels that do not fit in the output are left out.
void rgba8(std::span<const std::array<float, 4>> pixels, std::span<std::uint8_t> out) {
  const std::size_t n = std::min(pixels.size(), out.size() / 4);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = pixels[i];
    std::uint8_t* o = out.data() + 4 * i;
    const float a = clamp01(p[3]);
    for (int c = 0; c < 3; ++c) o[c] = byte_of(clamp01(p[std::size_t(c)]) * a);
    o[3] = byte_of(a);
  }
}

void rgba16f(std::span<const std::array<float, 4>> pixels, std::span<std::uint8_t> out) {
  const std::size_t n = std::min(pixels.size(), out.size() / 8);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = pixels[i];
    std::uint8_t* o = out.data() + 8 * i;
    const float a = clamp01(p[3]);
    for (int c = 0; c < 3; ++c) {
      const float v = p[std::size_t(c)];
      put16(o + 2 * c, std::isnan(v) ? std::uint16_t(0) : half_saturating(std::max(v, 0.0f) * a));
    }
    put16(o + 6, half_saturating(a));
  }
}

}  // namespace texels_into

std::size_t conversion_threads(std::size_t pixels) {
  if (pixels <= kParallelTexels) return 1;
  // The processors this process may run on, not every one of the machine: under a four-core
  // taskset or container, four workers.
  return std::min<std::size_t>(corvanthel_base::usable_processors(), 16);
}

void convert_texels(gfx::TextureFormat format, std::span<const std::array<float, 4>> pixels,
                    std::vector<std::uint8_t>& out) {
  const bool half = format == gfx::TextureFormat::Rgba16Float;
  const std::size_t bpp = half ? 8 : 4;
  // The output gets its full size before any worker starts, so it does not move while they write,
  // and their separate ranges need no lock.
  out.assign(pixels.size() * bpp, 0);
  const auto run = [&](std::size_t from, std::size_t to) {
    if (from >= to) return;
    const auto in = pixels.subspan(from, to - from);
    const auto dst = std::span(out).subspan(from * bpp, (to - from) * bpp);
    half ? texels_into::rgba16f(in, dst) : texels_into::rgba8(in, dst);
  };
  const std::size_t threads = conversion_threads(pixels.size());
  if (threads == 1) {
    run(0, pixels.size());
    return;
  }
  // Rounded up so that the threads cover every pixel: 10 pixels over 4 threads give 3, 3, 3 and 1.
  // With 9 pixels the last range is empty and run returns at once.
  const std::size_t per = (pixels.size() + threads - 1) / threads;
  // Declared after run and joined by its destructor, so the workers finish before run, which they
  // hold by reference, goes away and before the caller sees the output.
  std::vector<std::jthread> workers;
  workers.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) {
    const std::size_t from = std::min(t * per, pixels.size());
    workers.emplace_back([&run, from, to = std::min(from + per, pixels.size())] { run(from, to); });
  }
}

std::string_view name(HighPolicy policy) {
  switch (policy) {
    case HighPolicy::Off: return "Off";
    case HighPolicy::Budget: return "Budget";
    case HighPolicy::Always: return "Always";
  }
  return "Off";
}

// An unusable 16-bit float format overrides the setting. Text other than exactly "0" or "1" counts
// as no setting.
HighPolicy high_policy(bool f16_usable, std::optional<std::string_view> env) {
  if (!f16_usable) return HighPolicy::Off;
  if (env == "0") return HighPolicy::Off;
  if (env == "1") return HighPolicy::Always;
  return HighPolicy::Budget;
}

gfx::TextureFormat texture_format(HighPolicy policy, bool high_depth, std::uint64_t width,
                                  std::uint64_t height) {
  // Under Budget the limit is 100 million pixels, inclusive: 10000 × 10000 still gets half floats.
  // Each side is checked first, which keeps the product at or below 10^16 and so from overflowing
  // 64 bits.
  const bool half = high_depth && (policy == HighPolicy::Always ||
                                    (policy == HighPolicy::Budget &&
                                     width <= 100'000'000 && height <= 100'000'000 &&
                                     width * height <= 100'000'000));
  return half ? gfx::TextureFormat::Rgba16Float : gfx::TextureFormat::Rgba8Unorm;
}

// The environment text wins over the requested size, which wins over 8192. The floor of 64 is
// applied before the device limit, so a limit of 32 gives 32, and a limit of 0 gives 1.
std::uint32_t tile_size(std::optional<std::string_view> env, std::optional<std::uint32_t> requested,
                        std::uint32_t device_max) {
  std::optional<std::uint32_t> from_env;
  if (env) {
    std::string_view t = *env;
    // std::from_chars does not accept a plus sign, so one is removed. The whole remaining text
    // must be a number that fits: "+4096" counts, while "4096px" and "-1" are ignored.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (!t.empty() && ec == std::errc() && end == t.data() + t.size()) from_env = v;
  }
  const std::uint32_t t = from_env.value_or(requested.value_or(8192));
  return std::min(std::max<std::uint32_t>(t, 64), std::max<std::uint32_t>(device_max, 1));
}

// Lists tiles row by row, with those at the right and bottom edges cut to fit: 10000 × 5000 with
// tile 4096 gives widths 4096, 4096, 1808 and heights 4096, 904. The counters have 64 bits so that
// adding a tile near 2^32 cannot wrap and loop forever.
std::vector<TileRect> tile_rects(std::uint32_t width, std::uint32_t height, std::uint32_t tile) {
  std::vector<TileRect> out;
  if (width == 0 || height == 0 || tile == 0) return out;
  for (std::uint64_t y = 0; y < height; y += tile) {
    for (std::uint64_t x = 0; x < width; x += tile) {
      out.push_back({std::uint32_t(x), std::uint32_t(y),
                     std::uint32_t(std::min<std::uint64_t>(tile, width - x)),
                     std::uint32_t(std::min<std::uint64_t>(tile, height - y))});
    }
  }
  return out;
}

// Counts the levels down to 1 × 1 for the longer side: 4096 has 13. An empty image still has one.
std::uint32_t mip_levels(std::uint32_t width, std::uint32_t height) {
  return std::uint32_t(std::bit_width(std::max({width, height, 1u})));
}

// Follows a changed area of level 0 down the mip chain, one span per level from 1 on. Each span is
// derived from the one before and widened by a texel on both sides: 10 to 20 of 100 becomes 4 to
// 11, then 1 to 7.
std::vector<LevelSpan> mip_spans(std::array<std::uint32_t, 2> lo, std::array<std::uint32_t, 2> hi,
                                 std::array<std::uint32_t, 2> size, std::uint32_t levels) {
  std::vector<LevelSpan> out;
  for (std::uint32_t i = 1; i < levels; ++i) {
    LevelSpan s;
    for (std::size_t k = 0; k < 2; ++k) {
      // The test keeps the unsigned subtraction from wrapping below 0.
      lo[k] = lo[k] / 2 >= 1 ? lo[k] / 2 - 1 : 0;
      // The shift is capped at 31 because shifting a 32-bit value by 32 or more is undefined.
      const std::uint32_t level_size = std::max<std::uint32_t>(size[k] >> std::min(i, 31u), 1);
      hi[k] = std::min(level_size, (hi[k] + 1) / 2 + 1);
      s.lo[k] = lo[k];
      s.hi[k] = hi[k];
    }
    out.push_back(s);
  }
  return out;
}

// Sets aside a quarter, at most 1.5 GiB: 4 GiB splits into 3 and 1, 16 GiB into 14.5 and 1.5. The
// two parts add up to the budget.
BudgetSplit budget_split(std::uint64_t budget) {
  const std::uint64_t reserve = std::min<std::uint64_t>(budget / 4, 1'610'612'736ull);
  return {budget - reserve, reserve};
}

// Takes the smaller of a quarter of the installed memory (4 GiB if unknown) and what history
// leaves of the preference, but at least 512 MiB. With 16 GiB installed, a 6 GiB preference and 3
// GiB of history, the result is 3 GiB.
std::uint64_t memory_budget(std::optional<std::uint64_t> installed, std::uint64_t preference_bytes,
                            std::uint64_t history_bytes) {
  const std::uint64_t quarter = installed ? *installed / 4 : 4ull << 30;
  const std::uint64_t left = preference_bytes > history_bytes ? preference_bytes - history_bytes : 0;
  return std::max<std::uint64_t>(std::min(quarter, left), 536'870'912ull);
}

std::pair<float, float> filter_mode(float scale) {
  if (scale < 0.999f) return {0.0f, std::max(-std::log2(scale), 0.0f)};
  const bool crisp = std::fabs(scale - std::round(scale)) < 0.001f || scale >= 2.0f;
  return {crisp ? 2.0f : 1.0f, 0.0f};
}

// Hashes a fixed prefix, the window and the index byte by byte, low byte first, so the key does
// not depend on the host's byte order.
std::uint64_t view_key(std::uint64_t window, std::uint64_t index) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 0x100000001b3ull; };
  for (char c : std::string_view("zv-canvas")) mix(std::uint8_t(c));
  for (int i = 0; i < 8; ++i) mix(std::uint8_t(window >> (8 * i)));
  for (int i = 0; i < 8; ++i) mix(std::uint8_t(index >> (8 * i)));
  return h;
}

// Finds the pixel where the document's corner falls, rounded to whole pixels. With a rect from 0
// to 800 points, 2 pixels per point, zoom 1 and center 100, x is 400 × 2 − 100 × 2 = 600.
std::array<float, 2> document_origin(const CanvasCallback& cb, float pixels_per_point) {
  const float scale = pixels_per_point * cb.zoom;
  return {std::round((cb.rect[0] + cb.rect[2]) / 2.0f * pixels_per_point - cb.center[0] * scale),
          std::round((cb.rect[1] + cb.rect[3]) / 2.0f * pixels_per_point - cb.center[1] * scale)};
}

ViewBlock view_block(const CanvasCallback& cb, std::array<std::uint32_t, 2> screen_px,
                     float ppp, const CanvasStyle& style, bool output_linear) {
  const float scale = ppp * cb.zoom;
  const auto origin = document_origin(cb, ppp);
  const auto [mode, lod] = filter_mode(scale);
  const float grid = cb.pixel_grid && cb.zoom >= 8.0f ? 0.16f : 0.0f;
  // A size of 0 or less gives 0; any other is at least one pixel, however small the scale.
  const float checker =
      style.checker_size <= 0.0f ? 0.0f : std::max(std::round(ppp * style.checker_size), 1.0f);
  // Gain 0 marks the preview as off: an active preview has a gain of at least 2^-20, and exposure
  // 1 gives 2. Non-finite values or a gamma not above 0 also leave it off.
  float gain = 0.0f, inv_gamma = 1.0f;
  if (cb.preview_on && std::isfinite(cb.exposure) && std::isfinite(cb.gamma) && cb.gamma > 0.0f) {
    gain = std::exp2(std::clamp(cb.exposure, -20.0f, 20.0f));
    inv_gamma = 1.0f / std::max(cb.gamma, 0.01f);
  }
  // The values are placed by position, in groups of four: each of the three colours at the end
  // shares its group with an unrelated scalar. A change of order here must be matched in
  // ViewBlock.
  return {float(screen_px[0]),
          float(screen_px[1]),
          scale,
          ppp,
          origin[0],
          origin[1],
          float(cb.document_size[0]),
          float(cb.document_size[1]),
          mode,
          lod,
          grid,
          checker,
          std::round(cb.rect[0] * ppp),
          std::round(cb.rect[1] * ppp),
          float(cb.display),
          output_linear ? 1.0f : 0.0f,
          style.light[0],
          style.light[1],
          style.light[2],
          style.gamut_opacity,
          style.dark[0],
          style.dark[1],
          style.dark[2],
          gain,
          style.gamut[0],
          style.gamut[1],
          style.gamut[2],
          inv_gamma};
}

}  // namespace corvanthel_ui::gpu_canvas
