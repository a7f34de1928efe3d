// The Filter Gallery runner and its table of effect functions.
#include <algorithm>
#include <array>
#include <cmath>

#include "artistic_rows.hpp"
#include "corvanthel_algo/artistic_fx.hpp"
#include "corvanthel_algo/artistic_texture.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo::artistic_fx {

namespace {

using artistic::GalleryEffect;
using artistic::GalleryFilter;
using px8::Img;
using Effect = Img (*)(const GalleryEffect&, const Img&);

// The effects whose rendering comes later: their place in the stack passes the image on.
Img unchanged(const GalleryEffect&, const Img& img) { return img; }

// The function of every effect, in catalogue order.
constexpr std::array<Effect, artistic::kGalleryFilterCount> kEffects = [] {
  std::array<Effect, artistic::kGalleryFilterCount> table{};
  table.fill(&unchanged);
  table[std::size_t(GalleryFilter::DiffuseGlow)] = &texture::diffuse_glow;
  table[std::size_t(GalleryFilter::Glass)] = &texture::glass;
  table[std::size_t(GalleryFilter::OceanRipple)] = &texture::ocean_ripple;
  table[std::size_t(GalleryFilter::GlowingEdges)] = &texture::glowing_edges;
  table[std::size_t(GalleryFilter::Craquelure)] = &texture::craquelure;
  table[std::size_t(GalleryFilter::Grain)] = &texture::grain;
  table[std::size_t(GalleryFilter::MosaicTiles)] = &texture::mosaic_tiles;
  table[std::size_t(GalleryFilter::Patchwork)] = &texture::patchwork;
  table[std::size_t(GalleryFilter::StainedGlass)] = &texture::stained_glass;
  table[std::size_t(GalleryFilter::Texturizer)] = &texture::texturizer;
  return table;
}();

// A working value in 0..1 as a byte, rounded half away from zero; not a number gives 0.
std::uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(std::round(std::min(v, 1.0f) * 255.0f), 255.0f));
}

}  // namespace

Img apply(const GalleryEffect& effect, const Img& img) {
  const auto i = static_cast<std::size_t>(effect.filter);
  return i < kEffects.size() ? kEffects[i](effect, img) : img;
}

std::vector<float> run(std::span<const GalleryEffect> effects, const Image& tile,
                       const corvanthel_geom::Rect& target, corvanthel_color::ColorMode mode,
                       bool alpha) {
  const auto w = std::size_t(std::max<std::int64_t>(tile.rect.width(), 0));
  const auto h = std::size_t(std::max<std::int64_t>(tile.rect.height(), 0));
  const std::size_t c = tile.channels;
  if (c == 0 || effects.empty() || w == 0 || h == 0) return tile.crop(target);

  const corvanthel_color::PixelFormat format{mode, corvanthel_color::SampleType::F32, alpha};
  Img img = Img::blank(w, h);
  const std::size_t pixels = std::min(w * h, tile.samples.size() / c);
  // RGB-like modes hold straight RGB in their first three channels: their conversions to and
  // from RGBA copy those values, so the loops read and write them directly.
  const bool rgb_like =
      (mode == corvanthel_color::ColorMode::Rgb || mode == corvanthel_color::ColorMode::Indexed ||
       mode == corvanthel_color::ColorMode::Multichannel) &&
      c >= 3;
  // CMYK conversions follow the calling thread's conversion space, so they stay on this thread;
  // every other mode converts its rows on the pool.
  const auto each_row = [&](std::size_t rows, const auto& body) {
    if (mode == corvanthel_color::ColorMode::Cmyk) {
      for (std::size_t y = 0; y < rows; ++y) body(y);
    } else {
      px8::for_rows(rows, body);
    }
  };
  const auto convert_in = [&](std::size_t i) {
    const float* src = tile.samples.data() + i * c;
    std::uint8_t* px = img.data.data() + i * 4;
    if (rgb_like) {
      for (std::size_t k = 0; k < 3; ++k) px[k] = to_byte(src[k]);
      px[3] = alpha ? to_byte(src[c - 1]) : 255;
      return;
    }
    const auto rgba = corvanthel_raster::to_rgba(format, std::span<const float>(src, c));
    for (std::size_t k = 0; k < 3; ++k) px[k] = to_byte(rgba[k]);
    px[3] = alpha ? to_byte(rgba[3]) : 255;
  };
  const auto in_row = [&](std::size_t y) {
    for (std::size_t i = y * w; i < std::min(pixels, y * w + w); ++i) convert_in(i);
  };
  each_row(h, in_row);
  for (const GalleryEffect& effect : effects) img = apply(effect, img);

  std::vector<float> out = tile.crop(target);
  const auto tw = std::size_t(std::max<std::int64_t>(target.width(), 1));
  const std::size_t whole = out.size() / c;
  const auto th = std::size_t(std::max<std::int64_t>(target.height(), 0));
  each_row(th, [&](std::size_t row) {
    std::array<float, 8> values{};
    for (std::size_t k = row * tw; k < std::min(whole, row * tw + tw); ++k) {
      const auto x = std::clamp<std::int64_t>(target.x0 + std::int64_t(k % tw) - tile.rect.x0, 0,
                                              std::int64_t(w) - 1);
      const auto y = std::clamp<std::int64_t>(target.y0 + std::int64_t(k / tw) - tile.rect.y0, 0,
                                              std::int64_t(h) - 1);
      const std::uint8_t* px = img.data.data() + (std::size_t(y) * w + std::size_t(x)) * 4;
      float* dst = out.data() + k * c;
      const float a = alpha ? dst[c - 1] : 1.0f;
      if (rgb_like) {
        for (std::size_t j = 0; j < 3; ++j) dst[j] = px[j] / 255.0f;
        continue;
      }
      const corvanthel_raster::Rgba rgba{px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f, a};
      const std::size_t n = corvanthel_raster::from_rgba_into(format, rgba, values);
      std::copy_n(values.begin(), std::min(c, n), dst);
      if (alpha) dst[c - 1] = a;
    }
  });
  return out;
}

}  // namespace corvanthel_algo::artistic_fx
