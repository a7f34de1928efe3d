/*
 * Starts from opaque white and lays the document's channels over it in their stored order, each
 * working on the colour left by those before it, with alpha kept at 1.
 */
#include "multichannel.hpp"

#include <algorithm>

#include "corvanthel_doc/document.hpp"

namespace corvanthel_compose::multichannel {

Buffer inks(const corvanthel_doc::Document& document, const Rect& rect) {
  Buffer out = Buffer::transparent(rect);
  std::fill(out.pixels.begin(), out.pixels.end(), Rgba{1.0f, 1.0f, 1.0f, 1.0f});
  if (rect.is_empty()) return out;
  std::vector<float> v;
  for (const auto& ch : document.channels) {
    corvanthel_color::Color colour{
        corvanthel_color::ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
    float solidity = 0.0f;
    if (ch.spot) std::tie(colour, solidity) = *ch.spot;
    if (!ch.surface.content_bounds().intersects(rect)) continue;
    const auto ink = colour.to_rgb();
    const float s = std::clamp(solidity, 0.0f, 1.0f);
    ch.surface.read_region_into(rect, v);
    // Coverage is the first sample of each pixel, and spp steps over the others.
    const std::size_t spp = std::max<std::size_t>(ch.surface.format().samples_per_pixel(), 1);
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
      const float d = std::clamp(v[i * spp], 0.0f, 1.0f);
      if (!(d > 0.0f)) continue;
      const float e = s * d;
      Rgba& p = out.pixels[i];
      // With black ink at coverage 0.5 on white, solidity 0 gives 0.5, while solidity 1 makes e
      // 0.5 and gives 0.25.
      for (int c = 0; c < 3; ++c)
        p[c] = ink[std::size_t(c)] * e + (1.0f - e) * p[c] * ((1.0f - d) + ink[std::size_t(c)] * d);
    }
  }
  return out;
}

}  // namespace corvanthel_compose::multichannel
