// The web pipeline: a document prepared for the web in a private session, and a rectangle of its
// composite encoded as one web file with built palettes, dithering and transparency.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/codecs/png.hpp"
#include "corvanthel_codecs/web.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/web_cmds.hpp"
#include "layer/run_and_wait.hpp"
#include "web/web_params.hpp"

namespace corvanthel_engine::web_cmds {

namespace {

namespace quantize = corvanthel_algo::quantize;
namespace codecs = corvanthel_codecs;
using Pixel = std::array<float, 4>;
using Rgb8 = std::array<std::uint8_t, 3>;

// A working value as a byte: min(255, trunc(clamp(v, 0, 1) × 255 + 0.5)), NaN giving 0.
std::uint8_t to_byte(float v) {
  // The negated comparison also catches NaN, for which `v > 0` is false; casting a NaN to an
  // integer would be undefined.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  const float scaled = v * 255.0f;
  // Adding 0.5 before the truncation rounds halves up: 0.5 scales to 127.5, becomes 128.0 and
  // gives 128.
  return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(scaled + 0.5f)));
}

// Straight-alpha blending: alpha 1 gives the colour itself and alpha 0 the matte. Black at alpha
// 0.75 over white gives 0.25.
float over_matte(float c, float a, float m) { return c * a + m * (1.0f - a); }

Rgb matte_or_white(const WebSettings& s) { return s.matte.value_or(Rgb{1.0f, 1.0f, 1.0f}); }

// The region's pixels, row after row.
std::vector<Pixel> region_pixels(std::span<const Pixel> pixels, std::size_t stride, const Rect& r) {
  // The rectangle must lie inside the image and must not be inverted: the differences are cast to
  // unsigned, and the copy below does no bounds check. `optimize` refuses empty and inverted
  // regions before it calls this.
  const std::size_t w = static_cast<std::size_t>(r.x1 - r.x0);
  const std::size_t h = static_cast<std::size_t>(r.y1 - r.y0);
  std::vector<Pixel> out;
  out.reserve(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    // Offset of the region's first pixel in this row. With a stride of 100 and a region starting
    // at x 10, y 2, the first row copied begins at pixel 210.
    const std::size_t row = (static_cast<std::size_t>(r.y0) + y) * stride + std::size_t(r.x0);
    out.insert(out.end(), pixels.begin() + std::ptrdiff_t(row),
               pixels.begin() + std::ptrdiff_t(row + w));
  }
  return out;
}

// 8-bit RGB of every pixel over the matte (alpha dropped); large images in parallel pieces of
// 65,536 pixels, each pixel on its own.
std::vector<std::uint8_t> rgb_over(std::span<const Pixel> px, const Rgb& m) {
  // A large output is faulted in a huge page at a time.
  std::vector<std::uint8_t> out;
  // The output gets its full size before the conversion, so that parallel pieces can write to
  // their own places without the buffer moving.
  corvanthel_base::resize_on_huge_pages(out, px.size() * 3);
  constexpr std::size_t kPiece = 65536;
  // A pixel at a time in one vector: the same products, sums, clamps and truncation as
  // `over_matte` and `to_byte` on each channel (the maximum with 0 gives 0 for NaN, as there).
  const auto convert = [src = px.data(), dst = out.data(), &m](std::size_t from, std::size_t to) {
#if defined(__SSE2__)
    // The fourth lane holds alpha, whose blended result is thrown away, so the matte's 0 there has
    // no effect.
    const __m128 matte = _mm_setr_ps(m[0], m[1], m[2], 0.0f), one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps(), scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    for (std::size_t i = from; i < to; ++i) {
      const __m128 p = _mm_loadu_ps(src[i].data());
      // Copies the pixel's alpha into the four lanes, so that one multiplication weights the three
      // colours together.
      const __m128 a = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3));
      const __m128 over = _mm_add_ps(_mm_mul_ps(p, a), _mm_mul_ps(matte, _mm_sub_ps(one, a)));
      // Operand order matters: `_mm_max_ps` returns its second operand when either is NaN, so
      // `zero` must come second for NaN to turn into 0.
      const __m128 clamped = _mm_min_ps(_mm_max_ps(over, zero), one);
      const __m128i v = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, scale), half));
      // Narrows 32-bit lanes to 16 and then to 8 bits. The values are already within 0 to 255, so
      // the saturation changes none of them, and the low three bytes end up as red, green and
      // blue.
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
      const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
      // Copies three bytes and not the whole word: a fourth would land on the next pixel's red,
      // which may belong to a piece another thread is writing, or lie past the end of the buffer.
      std::memcpy(dst + i * 3, &word, 3);
    }
#else
    for (std::size_t i = from; i < to; ++i)
      for (std::size_t c = 0; c < 3; ++c)
        dst[i * 3 + c] = to_byte(over_matte(src[i][c], src[i][3], m[c]));
#endif
  };
  // Up to one piece is converted on the calling thread. Above that the piece count is rounded up,
  // so 65,537 pixels make two pieces, the second holding a single pixel.
  if (px.size() <= kPiece) {
    convert(0, px.size());
  } else {
    corvanthel_base::pool_for(std::size_t(0), (px.size() + kPiece - 1) / kPiece,
                              [&](std::size_t piece) {
                                // The end is cut to the pixel count because the last piece is
                                // usually shorter than the others.
                                convert(piece * kPiece, std::min(px.size(), (piece + 1) * kPiece));
                              });
  }
  return out;
}

// The pixels of png24 and webp: straight RGBA when transparency is kept and some pixel is not
// opaque, else RGB over the matte. Answers the bytes and whether they carry alpha.
std::pair<std::vector<std::uint8_t>, bool> flat_pixels(std::span<const Pixel> px,
                                                       const WebSettings& s) {
  // A fully opaque image is stored without an alpha channel even when transparency is asked for;
  // one pixel below 1.0 is enough to keep the channel for the whole image.
  const bool alpha = s.transparency &&
                     std::any_of(px.begin(), px.end(), [](const Pixel& p) { return p[3] < 1.0f; });
  if (!alpha) return {rgb_over(px, matte_or_white(s)), false};
  std::vector<std::uint8_t> out(px.size() * 4);
  // Colours are stored unblended here, so the matte plays no part once alpha is kept.
  for (std::size_t i = 0; i < px.size(); ++i)
    for (std::size_t c = 0; c < 4; ++c) out[i * 4 + c] = to_byte(px[i][c]);
  return {std::move(out), true};
}

// Widens RGB to the RGBA layout that previews use. The input must hold whole triples of bytes.
std::vector<std::uint8_t> with_opaque_alpha(std::span<const std::uint8_t> rgb) {
  std::vector<std::uint8_t> out(rgb.size() / 3 * 4);
  for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
    std::memcpy(&out[i * 4], &rgb[i * 3], 3);
    out[i * 4 + 3] = 255;
  }
  return out;
}

// The file decoded again as 8-bit RGBA; none when it cannot be decoded.
std::optional<std::vector<std::uint8_t>> decoded_rgba(std::span<const std::uint8_t> bytes) {
  auto image = codecs::decode(bytes);
  if (!image) return std::nullopt;
  return image->to_rgba8();
}

// Wraps finished bytes for the general encoder. `data` must hold width × height pixels of 4 bytes
// with `alpha`, or 3 without. The profile and the XMP are copied, so the image does not depend on
// the caller's spans, and one resolution serves both axes.
codecs::Image flat_image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> data,
                         bool alpha, std::optional<std::span<const std::uint8_t>> icc,
                         std::optional<std::span<const std::uint8_t>> xmp, float resolution) {
  codecs::Image image;
  image.width = w;
  image.height = h;
  image.layout = alpha ? codecs::ChannelLayout::Rgba : codecs::ChannelLayout::Rgb;
  image.sample_type = codecs::SampleType::U8;
  image.data = std::move(data);
  if (icc) image.icc = codecs::Bytes(icc->begin(), icc->end());
  if (xmp) image.metadata.xmp = std::string(xmp->begin(), xmp->end());
  image.metadata.dpi = codecs::Dpi{resolution, resolution};
  return image;
}

// The Bayer matrix of the pattern dither.
constexpr std::uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// The value must not be NaN: `std::clamp` would let it through to the integer cast.
// `quantize_band` replaces NaN with 0 before calling this.
std::uint8_t channel_round(float v) {
  const float c = std::clamp(v, 0.0f, 1.0f);
  return static_cast<std::uint8_t>(std::min(255.0f, std::round(c * 255.0f)));
}

// Works in a fixed order: flatten the pixels to opaque or transparent, build the palette from
// them, snap it, append the transparent entry, map the pixels to indices, then encode. Snapping
// has to come before the mapping so that the indices are chosen against the final colours.
Result<Optimized> indexed(std::span<const Pixel> px, std::uint32_t w, std::uint32_t h,
                          const WebSettings& s, bool preview) {
  // An indexed pixel is either shown or not, so alpha is cut at one half. A transparent entry is
  // reserved just when some pixel falls below that cut.
  const bool transparency = s.transparency && std::any_of(px.begin(), px.end(), [](const Pixel& p) {
                              return p[3] < 0.5f;
                            });
  const Rgb m = matte_or_white(s);
  std::vector<quantize::Rgba> samples(px.size());
  for (std::size_t i = 0; i < px.size(); ++i) {
    const Pixel& p = px[i];
    if (s.transparency && p[3] < 0.5f) {
      // From here on a sample's alpha is exactly 0 or 1, and the later tests against 0.5 separate
      // the two.
      samples[i] = {0.0f, 0.0f, 0.0f, 0.0f};
    } else if (s.transparency && !s.matte) {
      // With transparency and no matte chosen, a partly transparent pixel at or above the cut
      // keeps its own colour and becomes opaque.
      samples[i] = {p[0], p[1], p[2], 1.0f};
    } else {
      // Reached with a chosen matte, or with transparency off, in which case white stands in for a
      // missing matte. Fully transparent pixels then take the matte's colour.
      samples[i] = {over_matte(p[0], p[3], m[0]), over_matte(p[1], p[3], m[1]),
                    over_matte(p[2], p[3], m[2]), 1.0f};
    }
  }
  // One place is held back for the transparent entry, so 256 colours ask for a palette of 255. The
  // floor of 2 keeps the request usable when very few colours are set.
  const std::size_t budget = transparency ? std::max<std::size_t>(s.colors - 1, 2) : s.colors;
  std::vector<quantize::Rgba> opaque;
  const std::size_t n = static_cast<std::size_t>(std::count_if(
      samples.begin(), samples.end(), [](const quantize::Rgba& p) { return p[3] >= 0.5f; }));
  constexpr std::size_t kMaxSamples = std::size_t(1) << 20;
  // Large images are thinned before the palette is built: 3,000,000 opaque pixels give 3,000,000 /
  // 1,048,576 + 1 = 3, so every third is used. An exact palette has to see each colour, so it is
  // not thinned.
  const std::size_t step =
      n > kMaxSamples && s.palette != PaletteKind::Exact ? n / kMaxSamples + 1 : 1;
  opaque.reserve(std::min(n, kMaxSamples + 1));
  std::size_t seen = 0;
  for (const quantize::Rgba& p : samples) {
    if (p[3] < 0.5f) continue;
    // `seen` counts opaque pixels alone, so transparent areas do not upset the even spacing of the
    // samples.
    if (seen++ % step == 0) opaque.push_back(p);
  }
  // When no pixel is opaque, `opaque` is empty and the builder is given the transparent samples
  // instead.
  auto built = quantize::build_palette(
      n == 0 ? std::span<const quantize::Rgba>(samples) : std::span<const quantize::Rgba>(opaque),
      s.palette, static_cast<unsigned>(budget), quantize::ForcedColors::None);
  if (!built) return std::unexpected(EngineError::failed(to_string(built.error())));
  std::vector<Rgb8> palette = std::move(*built);
  if (s.web_snap > 0.0f) {
    // The tolerance in byte levels: a snap of 0.1 gives 25.5, truncated to 25.
    const int t = static_cast<int>(std::min(255.0f, std::trunc(s.web_snap * 255.0f)));
    for (Rgb8& e : palette) {
      Rgb8 safe{};
      bool near = true;
      for (std::size_t c = 0; c < 3; ++c) {
        // Rounds to the nearest of the six levels 0, 51, 102, 153, 204 and 255. A channel of 60
        // moves to 51, a distance of 9. The entry is replaced only if its three channels are all
        // within the tolerance, so a colour is not shifted in part.
        safe[c] = static_cast<std::uint8_t>(std::min(255.0, std::round(e[c] / 51.0) * 51.0));
        near = near && std::abs(int(safe[c]) - int(e[c])) <= t;
      }
      if (near) e = safe;
    }
  }
  std::uint8_t transparent_index = 0;
  if (transparency) {
    // Indices are bytes, so at most 255 colours may stay if the transparent entry is to fit at
    // index 255.
    if (palette.size() > 255) palette.resize(255);
    // The entry repeats the first colour and is told apart by its index alone, which is why
    // `quantize_band` skips that index when it looks for a match. The palette must not be empty
    // here.
    palette.push_back(palette.front());
    transparent_index = static_cast<std::uint8_t>(palette.size() - 1);
  }
  std::vector<std::uint8_t> indices;
  constexpr std::size_t kBand = 64;
  // Error diffusion carries state from each row to the next, so it has to run in one pass. The
  // other modes depend only on a pixel's value and position, so cutting them into bands gives the
  // same indices; short images are not worth splitting.
  if (s.dither == WebDither::Diffusion || h < 128) {
    indices = quantize_band(samples, w, 0, palette, s.dither, s.dither_amount, transparency,
                            transparent_index);
  } else {
    indices.resize(samples.size());
    // Rounded up: 130 rows make three bands of 64, 64 and 2 rows.
    const std::size_t bands = (h + kBand - 1) / kBand;
    corvanthel_base::pool_for(std::size_t(0), bands, [&](std::size_t b) {
      const std::size_t y0 = b * kBand;
      const std::size_t y1 = std::min<std::size_t>(h, y0 + kBand);
      const auto band = std::span<const Pixel>(samples).subspan(y0 * w, (y1 - y0) * w);
      // `y0` is passed on so that the noise and the pattern follow the row in the whole image and
      // run across band borders without a seam.
      const auto out = quantize_band(band, w, y0, palette, s.dither, s.dither_amount, transparency,
                                     transparent_index);
      // Bands cover separate ranges of rows, so these copies need no lock.
      std::copy(out.begin(), out.end(), indices.begin() + std::ptrdiff_t(y0 * w));
    });
  }
  Optimized out;
  out.width = w;
  out.height = h;
  out.extension = std::string(web_format_extension(s.format));
  // Includes the transparent entry when there is one.
  out.colors = palette.size();
  if (preview) {
    out.preview.resize(indices.size() * 4);
    // The preview comes straight from indices and palette, without decoding the file: both formats
    // store the indices without loss.
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const Rgb8& e = palette[indices[i]];
      std::memcpy(&out.preview[i * 4], e.data(), 3);
      out.preview[i * 4 + 3] = transparency && indices[i] == transparent_index ? 0 : 255;
    }
  }
  auto bytes =
      s.format == WebFormat::Png8
          ? codecs::png::encode_indexed(w, h, indices, palette, transparency, transparent_index)
          : codecs::web::encode_gif_indexed(
                w, h, indices, palette,
                transparency ? std::optional<std::uint8_t>(transparent_index) : std::nullopt,
                s.interlaced);
  if (!bytes) return std::unexpected(other(bytes.error()));
  out.bytes = std::move(*bytes);
  return out;
}

// The size keys, read on their own.
const params::Decl kPercentKey = decls::kPercent;

}  // namespace

EngineError other(const codecs::CodecError& error) {
  return EngineError::failed(codecs::to_string(error));
}

// Maps whole rows of pixels to palette indices, one byte each, so the palette may hold at most 256
// entries. `first_row` is the band's position in the full image. With `has_transparent`,
// `transparent_index` names the one entry reserved for pixels below half alpha.
std::vector<std::uint8_t> quantize_band(std::span<const Pixel> pixels, std::size_t width,
                                        std::size_t first_row, std::span<const Rgb8> palette,
                                        WebDither dither, float amount, bool has_transparent,
                                        std::uint8_t transparent_index) {
  // The fill is what the caller receives when the width is zero or the palette is empty.
  std::vector<std::uint8_t> out(pixels.size(), has_transparent ? transparent_index : 0);
  if (width == 0 || palette.empty()) return out;
  // NaN is handled first because `std::clamp` would pass it on; it then means no dithering.
  const float a = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f);
  const std::size_t n = palette.size() - (has_transparent ? 1 : 0);
  // Dither strength follows the rough distance between neighbouring colours if the palette were an
  // even cube. With 64 colours the cube root is 4, so the spread is 0.25 at full amount; with 8 or
  // fewer the cap of 0.5 applies.
  const float spread = a * std::min(0.5f, 1.0f / std::max(1.0f, std::cbrt(static_cast<float>(n))));
  constexpr std::uint16_t kEmpty = 0xFFFF;
  // One slot for each of 64 × 64 × 64 colour cells. Entries are 16 bits wide so that the empty
  // marker cannot be mistaken for a byte index. Every call owns its cache, so parallel bands share
  // nothing.
  std::vector<std::uint16_t> cache(std::size_t(1) << 18, kEmpty);
  const auto nearest = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) -> std::uint8_t {
    // Keeps the top six bits of each channel: 200, 100, 50 become 50, 25 and 12, and the key is 50
    // × 4096 + 25 × 64 + 12 = 206,412.
    const std::size_t key = (std::size_t(r >> 2) << 12) | (std::size_t(g >> 2) << 6) | (b >> 2);
    if (cache[key] != kEmpty) return static_cast<std::uint8_t>(cache[key]);
    // Distances are measured from the middle of the cell, so red 200 counts as 202. The answer
    // then does not depend on which pixel of the cell came first, which keeps banded and unbanded
    // runs equal.
    const int cr = (r & ~3) + 2;
    const int cg = (g & ~3) + 2;
    const int cb = (b & ~3) + 2;
    std::uint8_t best = 0;
    long best_d = -1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
      if (has_transparent && i == transparent_index) continue;
      const long dr = palette[i][0] - cr;
      const long dg = palette[i][1] - cg;
      const long db = palette[i][2] - cb;
      const long d = dr * dr + dg * dg + db * db;
      // The strict comparison keeps the earliest of equally distant entries, such as two that were
      // snapped to the same colour.
      if (best_d < 0 || d < best_d) {
        best_d = d;
        best = static_cast<std::uint8_t>(i);
      }
    }
    cache[key] = best;
    return best;
  };
  const std::size_t rows = pixels.size() / width;
  // Errors for pixel x are kept at x + 1. The spare slot at each end takes what would fall outside
  // the row, so the spreading below needs no edge tests.
  std::vector<std::array<float, 3>> err_this(width + 2), err_next(width + 2);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint32_t r = static_cast<std::uint32_t>(first_row + y);
    // Mixes the absolute row into the hash once per row; the unsigned multiplication wraps by
    // design of the type.
    const std::uint32_t h_row = (r * 0xD8163841u) ^ 0x2545F491u;
    // After the swap this buffer still holds errors that an earlier row has used up, so it is
    // cleared before new ones are added.
    if (dither == WebDither::Diffusion)
      std::fill(err_next.begin(), err_next.end(), std::array<float, 3>{});
    for (std::size_t x = 0; x < width; ++x) {
      const Pixel& p = pixels[y * width + x];
      // A transparent pixel neither takes up nor passes on error. Without a transparent entry it
      // is matched by its colour like the others.
      if (p[3] < 0.5f && has_transparent) {
        out[y * width + x] = transparent_index;
        continue;
      }
      std::array<float, 3> v{p[0], p[1], p[2]};
      switch (dither) {
        case WebDither::None: break;
        case WebDither::Noise: {
          // The noise is a hash of column and row, not a random stream, so the same image gives
          // the same file on each run.
          std::uint32_t hv = (static_cast<std::uint32_t>(x) * 0x8DA6B343u) ^ h_row;
          hv ^= hv >> 13;
          hv *= 0x5BD1E995u;
          hv ^= hv >> 15;
          // The low 16 bits become a value from -0.5 to 0.5, scaled by the spread. The same offset
          // goes to the three channels, so the noise is not coloured.
          const float add = (static_cast<float>(hv & 0xFFFFu) / 65535.0f - 0.5f) * spread;
          for (float& c : v) c += add;
          break;
        }
        case WebDither::Pattern: {
          // The added half centres the 64 thresholds on zero: 0 gives about -0.492 and 63 about
          // +0.492, each times the spread, so the average brightness holds.
          const float add =
              ((static_cast<float>(kBayer[r % 8][x % 8]) + 0.5f) / 64.0f - 0.5f) * spread;
          for (float& c : v) c += add;
          break;
        }
        case WebDither::Diffusion:
          for (std::size_t c = 0; c < 3; ++c) v[c] += err_this[x + 1][c];
          break;
      }
      std::array<float, 3> clamped{};
      std::array<std::uint8_t, 3> q{};
      for (std::size_t c = 0; c < 3; ++c) {
        // Clamping before the error is measured stops carried error from piling up beyond the
        // displayable range.
        clamped[c] = std::isnan(v[c]) ? 0.0f : std::clamp(v[c], 0.0f, 1.0f);
        q[c] = channel_round(clamped[c]);
      }
      const std::uint8_t index = nearest(q[0], q[1], q[2]);
      out[y * width + x] = index;
      if (dither == WebDither::Diffusion) {
        for (std::size_t c = 0; c < 3; ++c) {
          // The error is taken from the unrounded value against the chosen palette colour, and the
          // amount scales how much of it is handed on.
          const float e = a * (clamped[c] - static_cast<float>(palette[index][c]) / 255.0f);
          // The Floyd–Steinberg weights 7, 3, 5 and 1 sixteenths add up to one. An error of 0.16
          // sends 0.07 right, 0.03 below left, 0.05 below and 0.01 below right.
          err_this[x + 2][c] += e * 7.0f / 16.0f;
          err_next[x][c] += e * 3.0f / 16.0f;
          err_next[x + 1][c] += e * 5.0f / 16.0f;
          err_next[x + 2][c] += e * 1.0f / 16.0f;
        }
      }
    }
    if (dither == WebDither::Diffusion) std::swap(err_this, err_next);
  }
  return out;
}

// Runs the ordinary commands on a copy in a session of its own, so the caller's document stays as
// it is. Colour mode comes first, then the profile, then the size; the first failing command ends
// the work with its error.
Result<WebDocument> web_document(const Document& document, const json::Value& params,
                                 const WebSettings& settings) {
  Session session;
  session.add_document(Document(document), std::nullopt);
  if (document.mode != corvanthel_color::ColorMode::Rgb) {
    CORVANTHEL_TRY(commands::run_and_wait(session, "image.mode.rgb", json::Value(json::Object{})));
  }
  // A document without a profile skips the conversion, whatever the setting says.
  if (settings.convert_to_srgb && document.icc_profile) {
    json::Object convert;
    convert.insert_or_assign("profile", json::Value(std::string("srgb")));
    convert.insert_or_assign("intent", json::Value(std::string("perceptual")));
    CORVANTHEL_TRY(
        commands::run_and_wait(session, "edit.convertToProfile", json::Value(std::move(convert))));
  }
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  // The size is read before any resizing, since both the proportions and the final scale factors
  // are measured against it.
  const double w0 = state->doc->size.width;
  const double h0 = state->doc->size.height;
  const auto percent = params::read_positive(params, kPercentKey);
  const auto width = params::read_positive(params, decls::kWidth);
  const auto height = params::read_positive(params, decls::kHeight);
  double w = w0;
  double h = h0;
  // A percentage takes precedence over width and height: 50 percent of 800 × 600 gives 400 × 300.
  if (percent) {
    w = *percent * w0 / 100.0;
    h = *percent * h0 / 100.0;
  } else if (width && height) {
    w = *width;
    h = *height;
  } else if (width) {
    w = *width;
    // A single side keeps the proportions: a width of 400 for 800 × 600 gives a height of 300.
    h = *width * h0 / w0;
  } else if (height) {
    w = *height * w0 / h0;
    h = *height;
  }
  // Neither side may drop to zero: 1 percent of 30 pixels is 0.3, which rounds to 0 and is raised
  // to 1.
  w = std::max(1.0, std::round(w));
  h = std::max(1.0, std::round(h));
  if (!std::isfinite(w) || !std::isfinite(h) || w > 4294967295.0 || h > 4294967295.0)
    return std::unexpected(EngineError::failed("the image size is too large"));
  // Both sides are whole numbers by now, so a difference below 1 means no change, and the image is
  // spared a resampling.
  if (std::abs(w - w0) >= 1.0 || std::abs(h - h0) >= 1.0) {
    json::Object size;
    size.insert_or_assign("width", json::Value(w));
    size.insert_or_assign("height", json::Value(h));
    const auto resample = params::read_text(params, decls::kResample);
    size.insert_or_assign("resample", json::Value(std::string(resample ? *resample : "bicubic")));
    CORVANTHEL_TRY(
        commands::run_and_wait(session, "image.imageSize", json::Value(std::move(size))));
  }
  // Fetched again because Image Size may have replaced the state read above.
  state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  WebDocument out;
  // The result owns its copy of the document and so outlives the private session.
  out.document = std::make_shared<const Document>(*state->doc);
  // Measured from the size really reached, separately for each axis, because a given width and
  // height need not keep the proportions. `save_for_web` uses these factors to move slice edges.
  out.sx = double(out.document->size.width) / w0;
  out.sy = double(out.document->size.height) / h0;
  return out;
}

// `stride` is the image's width in pixels and `region` is in the same pixel coordinates. Of the
// formats, GIF, PNG-8 and WBMP are written without profile, XMP or resolution.
Result<Optimized> optimize(std::span<const Pixel> pixels, std::size_t stride, const Rect& region,
                           const WebSettings& s, std::optional<std::span<const std::uint8_t>> icc,
                           std::optional<std::span<const std::uint8_t>> xmp, float resolution,
                           bool preview) {
  // Must come before the casts to unsigned, which would turn an inverted region into a huge size.
  if (region.x0 >= region.x1 || region.y0 >= region.y1)
    return std::unexpected(EngineError::failed("empty slice"));
  const auto w = static_cast<std::uint32_t>(region.x1 - region.x0);
  const auto h = static_cast<std::uint32_t>(region.y1 - region.y0);
  // The whole image needs no copy of its rows.
  const bool whole = region.x0 == 0 && region.y0 == 0 && std::size_t(w) == stride &&
                     std::size_t(w) * h <= pixels.size();
  // Declared outside the test because `px` may point into it until the encoding ends.
  std::vector<Pixel> copied;
  if (!whole) copied = region_pixels(pixels, stride, region);
  const std::span<const Pixel> px =
      whole ? pixels.first(std::size_t(w) * h) : std::span<const Pixel>(copied);
  Optimized out;
  out.width = w;
  out.height = h;
  out.extension = std::string(web_format_extension(s.format));
  switch (s.format) {
    case WebFormat::Gif:
    case WebFormat::Png8: return indexed(px, w, h, s, preview);
    case WebFormat::Jpeg: {
      // JPEG has no alpha channel, so the pixels are always laid over the matte or white.
      const std::vector<std::uint8_t> rgb = rgb_over(px, matte_or_white(s));
      auto bytes = codecs::web::encode_jpeg_rgb8(w, h, rgb, std::max<std::uint8_t>(s.quality, 1),
                                                 s.progressive, s.optimized,
                                                 s.embed_icc ? icc : std::nullopt, resolution, xmp);
      if (!bytes) return std::unexpected(other(bytes.error()));
      out.bytes = std::move(*bytes);
      if (preview) {
        auto decoded = decoded_rgba(out.bytes);
        // The preview shows the compression loss by decoding the file just made; if that fails,
        // the pixels from before encoding take its place.
        out.preview = decoded ? std::move(*decoded) : with_opaque_alpha(rgb);
      }
      return out;
    }
    case WebFormat::Png24: {
      auto [data, alpha] = flat_pixels(px, s);
      // Has to happen before `data` is moved into the image below. PNG loses nothing at 8 bits, so
      // the source pixels serve as the preview.
      if (preview) out.preview = alpha ? data : with_opaque_alpha(data);
      codecs::EncodeOptions options;
      options.png_interlace = s.interlaced;
      options.webp_lossless = true;
      options.jpeg_quality = 90;
      const codecs::Image image = flat_image(w, h, std::move(data), alpha, icc, xmp, resolution);
      auto bytes = codecs::encode(image, codecs::Format::Png, options);
      if (!bytes) return std::unexpected(other(bytes.error()));
      out.bytes = std::move(*bytes);
      return out;
    }
    case WebFormat::Webp:
    case WebFormat::WebpLossless: {
      auto [data, alpha] = flat_pixels(px, s);
      codecs::EncodeOptions options;
      options.webp_lossless = s.format == WebFormat::WebpLossless;
      options.webp_quality = s.quality;
      options.embed_icc = s.embed_icc;
      const codecs::Image image = flat_image(w, h, std::move(data), alpha,
                                             s.embed_icc ? icc : std::nullopt, xmp, resolution);
      auto bytes = codecs::encode(image, codecs::Format::WebP, options);
      if (!bytes) return std::unexpected(other(bytes.error()));
      out.bytes = std::move(*bytes);
      if (preview) {
        auto decoded = decoded_rgba(out.bytes);
        // The pixels were moved into the image, so if decoding fails the fallback is a fully
        // transparent picture of the right size.
        out.preview =
            decoded ? std::move(*decoded) : std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0);
      }
      return out;
    }
    case WebFormat::Wbmp: {
      const Rgb m = matte_or_white(s);
      std::vector<float> grey(px.size());
      for (std::size_t i = 0; i < px.size(); ++i) {
        const Pixel& p = px[i];
        // The weights add up to 1, so white stays 1 and pure red over any matte gives 0.299.
        grey[i] = 0.299f * over_matte(p[0], p[3], m[0]) + 0.587f * over_matte(p[1], p[3], m[1]) +
                  0.114f * over_matte(p[2], p[3], m[2]);
      }
      quantize::BitmapSettings bitmap;
      // Noise has no method of its own here and is handled as diffusion.
      bitmap.method = s.dither == WebDither::None      ? quantize::BitmapMethod::Threshold
                      : s.dither == WebDither::Pattern ? quantize::BitmapMethod::Pattern
                                                       : quantize::BitmapMethod::Diffusion;
      // Changes `grey` in place; the loop below then reads the result back as bits, with 1 for
      // white.
      quantize::to_bitmap(grey, w, bitmap);
      std::vector<std::uint8_t> bits(grey.size());
      for (std::size_t i = 0; i < grey.size(); ++i) bits[i] = grey[i] > 0.5f ? 1 : 0;
      auto bytes = codecs::web::encode_wbmp(w, h, bits);
      if (!bytes) return std::unexpected(other(bytes.error()));
      out.bytes = std::move(*bytes);
      out.colors = 2;
      if (preview) {
        out.preview.resize(bits.size() * 4);
        for (std::size_t i = 0; i < bits.size(); ++i) {
          const std::uint8_t v = bits[i] != 0 ? 255 : 0;
          out.preview[i * 4] = out.preview[i * 4 + 1] = out.preview[i * 4 + 2] = v;
          out.preview[i * 4 + 3] = 255;
        }
      }
      return out;
    }
  }
  // Reached only with a format value that matches no case; the result then holds no bytes.
  return out;
}

}  // namespace corvanthel_engine::web_cmds
