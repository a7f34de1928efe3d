// The Filter Gallery runner and its table of effect functions.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "corvanthel_algo/artistic_brush.hpp"
#include "corvanthel_algo/artistic_cutout.hpp"
#include "corvanthel_algo/artistic_fx.hpp"
#include "corvanthel_algo/artistic_painting.hpp"
#include "corvanthel_algo/artistic_sketch.hpp"
#include "corvanthel_algo/artistic_texture.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "gallery/artistic_rows.hpp"

namespace corvanthel_algo::artistic_fx {

namespace {

using artistic::GalleryEffect;
using artistic::GalleryFilter;
using px8::Img;
using Effect = Img (*)(const GalleryEffect&, const Img&);

// The function of every effect, in catalogue order.
constexpr std::array<Effect, artistic::kGalleryFilterCount> kEffects = [] {
  std::array<Effect, artistic::kGalleryFilterCount> table{};
  table[std::size_t(GalleryFilter::ColoredPencil)] = &painting::colored_pencil;
  table[std::size_t(GalleryFilter::Cutout)] = &cutout::cutout;
  table[std::size_t(GalleryFilter::DryBrush)] = &painting::dry_brush;
  table[std::size_t(GalleryFilter::FilmGrain)] = &painting::film_grain;
  table[std::size_t(GalleryFilter::Fresco)] = &painting::fresco;
  table[std::size_t(GalleryFilter::NeonGlow)] = &painting::neon_glow;
  table[std::size_t(GalleryFilter::PaintDaubs)] = &painting::paint_daubs;
  table[std::size_t(GalleryFilter::PaletteKnife)] = &painting::palette_knife;
  table[std::size_t(GalleryFilter::PlasticWrap)] = &painting::plastic_wrap;
  table[std::size_t(GalleryFilter::PosterEdges)] = &painting::poster_edges;
  table[std::size_t(GalleryFilter::RoughPastels)] = &painting::rough_pastels;
  table[std::size_t(GalleryFilter::SmudgeStick)] = &painting::smudge_stick;
  table[std::size_t(GalleryFilter::Sponge)] = &painting::sponge;
  table[std::size_t(GalleryFilter::Underpainting)] = &painting::underpainting;
  table[std::size_t(GalleryFilter::Watercolor)] = &painting::watercolor;
  table[std::size_t(GalleryFilter::AccentedEdges)] = &brush::accented_edges;
  table[std::size_t(GalleryFilter::AngledStrokes)] = &brush::angled_strokes;
  table[std::size_t(GalleryFilter::Crosshatch)] = &brush::crosshatch;
  table[std::size_t(GalleryFilter::DarkStrokes)] = &brush::dark_strokes;
  table[std::size_t(GalleryFilter::InkOutlines)] = &brush::ink_outlines;
  table[std::size_t(GalleryFilter::Spatter)] = &brush::spatter;
  table[std::size_t(GalleryFilter::SprayedStrokes)] = &brush::sprayed_strokes;
  table[std::size_t(GalleryFilter::SumiE)] = &brush::sumi_e;
  table[std::size_t(GalleryFilter::DiffuseGlow)] = &texture::diffuse_glow;
  table[std::size_t(GalleryFilter::Glass)] = &texture::glass;
  table[std::size_t(GalleryFilter::OceanRipple)] = &texture::ocean_ripple;
  table[std::size_t(GalleryFilter::BasRelief)] = &sketch::relief::bas_relief;
  table[std::size_t(GalleryFilter::ChalkCharcoal)] = &sketch::tone::chalk_charcoal;
  table[std::size_t(GalleryFilter::Charcoal)] = &sketch::tone::charcoal;
  table[std::size_t(GalleryFilter::Chrome)] = &sketch::relief::chrome;
  table[std::size_t(GalleryFilter::ConteCrayon)] = &sketch::relief::conte_crayon;
  table[std::size_t(GalleryFilter::GraphicPen)] = &sketch::pattern::graphic_pen;
  table[std::size_t(GalleryFilter::HalftonePattern)] = &sketch::pattern::halftone;
  table[std::size_t(GalleryFilter::NotePaper)] = &sketch::relief::note_paper;
  table[std::size_t(GalleryFilter::Photocopy)] = &sketch::tone::photocopy;
  table[std::size_t(GalleryFilter::Plaster)] = &sketch::relief::plaster;
  table[std::size_t(GalleryFilter::Reticulation)] = &sketch::tone::reticulation;
  table[std::size_t(GalleryFilter::Stamp)] = &sketch::tone::stamp;
  table[std::size_t(GalleryFilter::TornEdges)] = &sketch::tone::torn_edges;
  table[std::size_t(GalleryFilter::WaterPaper)] = &sketch::pattern::water_paper;
  table[std::size_t(GalleryFilter::GlowingEdges)] = &texture::glowing_edges;
  table[std::size_t(GalleryFilter::Craquelure)] = &texture::craquelure;
  table[std::size_t(GalleryFilter::Grain)] = &texture::grain;
  table[std::size_t(GalleryFilter::MosaicTiles)] = &texture::mosaic_tiles;
  table[std::size_t(GalleryFilter::Patchwork)] = &texture::patchwork;
  table[std::size_t(GalleryFilter::StainedGlass)] = &texture::stained_glass;
  table[std::size_t(GalleryFilter::Texturizer)] = &texture::texturizer;
  return table;
}();
static_assert(std::ranges::none_of(kEffects, [](Effect e) { return e == nullptr; }),
              "every effect of the catalogue has its function");

// A working value in 0..1 as a byte, rounded half away from zero; not a number gives 0. The
// scaled value x lies in 0..255, where x − ⌊x⌋ is exact, so comparing it with one half rounds
// as std::round does.
std::uint8_t to_byte(float v) {
  const float x = v > 0.0f ? std::min(v, 1.0f) * 255.0f : 0.0f;
  const auto whole = static_cast<std::int32_t>(x);
  return static_cast<std::uint8_t>(whole + (x - float(whole) >= 0.5f ? 1 : 0));
}

// The bytes of eight working values at once, `to_byte`'s steps lane by lane: not a number and
// values up to 0 give 0, values past 1 count as 1.
__attribute__((target("avx2"))) __m256i bytes8(__m256 v) {
  const __m256 positive = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ);
  const __m256 x = _mm256_mul_ps(_mm256_and_ps(positive, _mm256_min_ps(v, _mm256_set1_ps(1.0f))),
                                 _mm256_set1_ps(255.0f));
  const __m256i whole = _mm256_cvttps_epi32(x);
  const __m256 up =
      _mm256_cmp_ps(_mm256_sub_ps(x, _mm256_cvtepi32_ps(whole)), _mm256_set1_ps(0.5f), _CMP_GE_OQ);
  return _mm256_sub_epi32(whole, _mm256_castps_si256(up));
}

// `to_byte` of n values, 32 at a time on AVX2.
__attribute__((target("avx2"))) void bytes_of_avx2(const float* from, std::uint8_t* to,
                                                   std::size_t n) {
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i a = bytes8(_mm256_loadu_ps(from + i)), b = bytes8(_mm256_loadu_ps(from + i + 8));
    const __m256i c = bytes8(_mm256_loadu_ps(from + i + 16));
    const __m256i d = bytes8(_mm256_loadu_ps(from + i + 24));
    // The packs interleave the halves of each register; the permutation puts them in order.
    const __m256i packed =
        _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(to + i),
        _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
  }
  for (; i < n; ++i) to[i] = to_byte(from[i]);
}

void bytes_of(const float* from, std::uint8_t* to, std::size_t n) {
  if (px8::kit_levels().current() == corvanthel_base::simd::Level::Avx2) {
    bytes_of_avx2(from, to, n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) to[i] = to_byte(from[i]);
}

// Each byte's working value b / 255.
constexpr std::array<float, 256> kByteValues = [] {
  std::array<float, 256> t{};
  for (std::size_t b = 0; b < 256; ++b) t[b] = float(b) / 255.0f;
  return t;
}();

}  // namespace

const TileStop*& px8::current_stop() {
  thread_local const TileStop* stop = nullptr;
  return stop;
}

namespace {

Img apply_effect(const GalleryEffect& effect, const Img& img) {
  const auto i = static_cast<std::size_t>(effect.filter);
  return i < kEffects.size() ? kEffects[i](effect, img) : img;
}

}  // namespace

Img apply(const GalleryEffect& effect, const Img& img) {
  // Outside a run nothing stops the effect, whatever the thread took on while it waited.
  const px8::StopScope none(nullptr);
  return apply_effect(effect, img);
}

std::vector<float> run(std::span<const GalleryEffect> effects, const Image& tile,
                       const corvanthel_geom::Rect& target, corvanthel_color::ColorMode mode,
                       bool alpha, const TileStop& stop) {
  const auto w = std::size_t(std::max<std::int64_t>(tile.rect.width(), 0));
  const auto h = std::size_t(std::max<std::int64_t>(tile.rect.height(), 0));
  const std::size_t c = tile.channels;
  if (c == 0 || effects.empty() || w == 0 || h == 0) return tile.crop(target);

  const corvanthel_color::PixelFormat format{mode, corvanthel_color::SampleType::F32, alpha};
  const std::size_t pixels = std::min(w * h, tile.samples.size() / c);
  // Every pixel is converted when the tile holds them all.
  Img img = pixels == w * h ? Img::unfilled(w, h) : Img::blank(w, h);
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
  // RGB with alpha holds its samples as the bytes' order: the row converts as one run.
  const bool rgba_run = rgb_like && alpha && c == 4;
  const auto in_row = [&](std::size_t y) {
    const std::size_t end = std::min(pixels, y * w + w);
    if (rgba_run) {
      const float* src = tile.samples.data() + y * w * 4;
      std::uint8_t* dst = img.data.data() + y * w * 4;
      bytes_of(src, dst, (end > y * w ? end - y * w : 0) * 4);
      return;
    }
    for (std::size_t i = y * w; i < end; ++i) convert_in(i);
  };
  each_row(h, in_row);
  {
    const px8::StopScope scope(&stop == &TileStop::never() ? nullptr : &stop);
    for (const GalleryEffect& effect : effects) {
      if (stop()) return tile.crop(target);
      img = apply_effect(effect, img);
    }
  }
  if (stop()) return tile.crop(target);

  // RGB-like samples of a target inside a whole tile are built row by row in one pass: each
  // row's samples appended as the tile holds them, its colours then rewritten while the row is
  // still in the cache (a crop first and a second pass would write every page twice).
  if (rgb_like && pixels == w * h && !target.is_empty() && tile.rect.contains(target)) {
    std::vector<float> out;
    const auto tw = std::size_t(target.width());
    out.reserve(std::size_t(target.area()) * c);
    for (std::int64_t y = target.y0; y < target.y1; ++y) {
      const float* from = tile.samples.data() + tile.index(target.x0, y);
      const std::size_t at = out.size();
      out.insert(out.end(), from, from + tw * c);
      const std::uint8_t* px =
          img.data.data() +
          ((std::size_t(y - tile.rect.y0) * w) + std::size_t(target.x0 - tile.rect.x0)) * 4;
      float* dst = out.data() + at;
      for (std::size_t k = 0; k < tw; ++k, dst += c, px += 4)
        for (std::size_t j = 0; j < 3; ++j) dst[j] = kByteValues[px[j]];
    }
    return out;
  }
  std::vector<float> out = tile.crop(target);
  const auto tw = std::size_t(std::max<std::int64_t>(target.width(), 1));
  const std::size_t whole = out.size() / c;
  const auto th = std::size_t(std::max<std::int64_t>(target.height(), 0));
  each_row(th, [&](std::size_t row) {
    std::array<float, 8> values{};
    if (row * tw >= whole) return;
    const std::size_t n = std::min(whole - row * tw, tw);
    const auto y = std::clamp<std::int64_t>(target.y0 + std::int64_t(row) - tile.rect.y0, 0,
                                            std::int64_t(h) - 1);
    const std::uint8_t* src = img.data.data() + std::size_t(y) * w * 4;
    float* dst = out.data() + row * tw * c;
    const std::int64_t x0 = target.x0 - tile.rect.x0;
    for (std::size_t k = 0; k < n; ++k, dst += c) {
      const auto x = std::clamp<std::int64_t>(x0 + std::int64_t(k), 0, std::int64_t(w) - 1);
      const std::uint8_t* px = src + std::size_t(x) * 4;
      if (rgb_like) {
        for (std::size_t j = 0; j < 3; ++j) dst[j] = kByteValues[px[j]];
        continue;
      }
      const float a = alpha ? dst[c - 1] : 1.0f;
      const corvanthel_raster::Rgba rgba{kByteValues[px[0]], kByteValues[px[1]], kByteValues[px[2]],
                                         a};
      const std::size_t m = corvanthel_raster::from_rgba_into(format, rgba, values);
      std::copy_n(values.begin(), std::min(c, m), dst);
      if (alpha) dst[c - 1] = a;
    }
  });
  return out;
}

}  // namespace corvanthel_algo::artistic_fx
