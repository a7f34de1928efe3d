/*
 * Erases the masked part of a surface, either by lowering its alpha or, given a background, by
 * blending its colours towards it. magic_erase works on the mask's tiles in parallel, each task
 * reading the unchanged target and filling a byte buffer of its own, and writes the buffers back
 * one after another once all tasks are done. load and store convert single samples between the
 * tile encoding and floats.
 */
#include "corvanthel_algo/erase.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "corvanthel_algo/paint.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_color/pixel_format.hpp"

namespace corvanthel_algo::erase {

namespace {

using corvanthel_color::SampleType;

// One sample of the surface's encoding as a working value, little-endian as tiles store them.
float load(SampleType sample, const std::uint8_t* p) {
  // For U16 the bytes 0x34, 0x12 read as 0x1234 = 4660, about 0.071.
  switch (sample) {
    case SampleType::U8: return float(p[0]) / 255.0f;
    case SampleType::U16: return float(std::uint16_t(p[0] | (p[1] << 8))) / 65535.0f;
    case SampleType::F32: break;
  }
  const std::uint32_t bits = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                             (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
  return std::bit_cast<float>(bits);
}

// Stores `v`: U8 and U16 clamped to 0..1 and rounded to the nearest step, F32 as it is.
void store(SampleType sample, std::uint8_t* p, float v) {
  switch (sample) {
    case SampleType::U8: {
      const float c = std::clamp(v, 0.0f, 1.0f);
      // Adding a half before truncating rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
      p[0] = std::uint8_t(std::min(255.0f, std::trunc(c * 255.0f + 0.5f)));
      return;
    }
    case SampleType::U16: {
      const float c = std::clamp(v, 0.0f, 1.0f);
      const auto u = std::uint16_t(std::min(65535.0f, std::trunc(c * 65535.0f + 0.5f)));
      p[0] = std::uint8_t(u);
      p[1] = std::uint8_t(u >> 8);
      return;
    }
    case SampleType::F32: break;
  }
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(bits >> (8 * i));
}

}  // namespace

Rect magic_erase(Surface& target, const selection::MaskRegion& mask,
                 const std::optional<Surface>& selection,
                 const std::optional<std::vector<float>>& background, float opacity) {
  // An opacity that is not finite counts as 0 and so erases nothing.
  opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 0.0f;
  const Rect& m = mask.rect;
  if (m.is_empty() || opacity == 0.0f || mask.data.size() != m.area()) return {};
  const auto& format = target.format();
  // Without a background the erasing happens in alpha, so an opaque format has nothing to change.
  if (!background && !format.alpha) return {};
  const std::size_t colours = corvanthel_color::channels(format.mode);
  // Channels that a shorter background does not give are blended towards 0.
  std::vector<float> towards(colours, 0.0f);
  if (background)
    std::copy_n(background->begin(), std::min(colours, background->size()), towards.begin());
  const std::size_t sample_bytes = corvanthel_color::bytes(format.sample);
  const std::size_t pixel_bytes = format.bytes_per_pixel();
  const std::size_t mw = std::size_t(m.width());

  const std::vector<Rect> tiles = paint::area_tiles(m);
  // One slot per tile, set only by that tile's task, so no lock is needed; an empty slot means the
  // tile was not touched.
  std::vector<std::optional<std::vector<std::uint8_t>>> results(tiles.size());
  const Surface& source = target;
  corvanthel_base::pool_for(std::size_t(0), tiles.size(), [&](std::size_t t) {
    const Rect& r = tiles[t];
    const auto value = [&](std::int32_t x, std::int32_t y) {
      return mask.data[std::size_t(y - m.y0) * mw + std::size_t(x - m.x0)];
    };
    bool any = false;
    for (std::int32_t y = r.y0; y < r.y1 && !any; ++y)
      for (std::int32_t x = r.x0; x < r.x1 && !any; ++x) any = value(x, y) > 0;
    // Leaves before the tile's pixels are copied out.
    if (!any) return;
    std::vector<std::uint8_t> bytes = source.to_interleaved(r);
    std::vector<float> sel;
    std::size_t sel_spp = 1;
    if (selection) {
      sel = selection->read_region(r);
      sel_spp = selection->format().samples_per_pixel();
    }
    const std::size_t w = std::size_t(r.width());
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        const std::uint8_t v = value(x, y);
        if (v == 0) continue;
        const std::size_t i = std::size_t(y - r.y0) * w + std::size_t(x - r.x0);
        // The selection's first sample is its coverage; without a selection everything is fully
        // covered.
        const float coverage = selection ? sel[i * sel_spp] : 1.0f;
        // Mask 128, coverage 0.5 and opacity 1 give about 0.25.
        const float strength = coverage * (float(v) / 255.0f) * opacity;
        if (!(strength > 0.0f)) continue;
        std::uint8_t* px = bytes.data() + i * pixel_bytes;
        if (background) {
          for (std::size_t c = 0; c < colours; ++c) {
            std::uint8_t* s = px + c * sample_bytes;
            const float old = load(format.sample, s);
            // At strength 0.25 a value of 0.8 moves towards 1.0 by 0.05, to 0.85; alpha is left
            // alone.
            store(format.sample, s, old + strength * (towards[c] - old));
          }
          continue;
        }
        std::uint8_t* a = px + colours * sample_bytes;
        // Full strength gives exactly 0 without reading the old alpha, which in F32 could be
        // infinite and turn the product into NaN.
        const float alpha = strength >= 1.0f ? 0.0f : (1.0f - strength) * load(format.sample, a);
        if (!(alpha > 0.0f)) {
          // The colours are cleared along with alpha, so an erased pixel keeps no hidden colour.
          std::memset(px, 0, pixel_bytes);
        } else {
          store(format.sample, a, format.sample == SampleType::F32 ? alpha : std::min(alpha, 1.0f));
        }
      }
    }
    results[t] = std::move(bytes);
  });
  Rect written;
  for (std::size_t t = 0; t < tiles.size(); ++t) {
    if (!results[t]) continue;
    target.write_interleaved(tiles[t], *results[t]);
    // The returned area is made of whole rectangles from `tiles`, so it can be larger than the
    // pixels that changed.
    written = written.is_empty() ? tiles[t] : written.union_(tiles[t]);
  }
  // Only erasing to transparency can leave tiles empty.
  if (!background) target.prune();
  return written;
}

}  // namespace corvanthel_algo::erase
