// The merged image of a PSD export: the composite rendered band by band, converted on the pool
// straight into its final big-endian planes, with a box-filtered thumbnail on the side.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#include <emmintrin.h>
#endif

#include "corvanthel_color/convert.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/ctx.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_io/pixels.hpp"
#include "corvanthel_io/psd_export.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_io::psd_export {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
namespace convert = corvanthel_color::convert;

// Counts colour channels without alpha, which callers place at this index: plane 3 for RGB, plane
// 4 for CMYK. Modes not named here count as three channels.
std::size_t colour_count(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return 1;
    case ColorMode::Cmyk: return 4;
    default: return 3;
  }
}

// Appends v quantised to the depth, big-endian, at `out`.
void put_value(std::uint8_t* out, float v, SampleType sample) {
  switch (sample) {
    case SampleType::U8: {
      // The NaN test has to come before the conversion, as clamp passes a NaN through and casting
      // one to an integer is undefined. Rounding is half up: 0.5 gives 127.5 + 0.5, so 128.
      const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
      out[0] = static_cast<std::uint8_t>(std::min(255.0f, std::trunc(c * 255.0f + 0.5f)));
      break;
    }
    case SampleType::U16: {
      const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
      const auto q =
          static_cast<std::uint16_t>(std::min(65535.0f, std::trunc(c * 65535.0f + 0.5f)));
      // High byte first: 0.5 becomes 32768, stored as 0x80 0x00.
      out[0] = static_cast<std::uint8_t>(q >> 8);
      out[1] = static_cast<std::uint8_t>(q);
      break;
    }
    // Floats keep their exact bits, unclamped, so values outside 0 to 1 and NaNs reach the plane.
    // Shifting the bits out gives big-endian order on any host.
    case SampleType::F32: {
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      out[0] = static_cast<std::uint8_t>(bits >> 24);
      out[1] = static_cast<std::uint8_t>(bits >> 16);
      out[2] = static_cast<std::uint8_t>(bits >> 8);
      out[3] = static_cast<std::uint8_t>(bits);
      break;
    }
  }
}

// Tells whether alpha is still short of opaque once stored at the depth. At 8 bits 0.999 gives
// 254.745, which rounds to 255 and doesn't count, while 0.997 gives 254 and does. As a float,
// anything but exactly 1 counts, a NaN or a value above 1 included.
bool below_full(float a, SampleType sample) {
  switch (sample) {
    case SampleType::F32: return a != 1.0f;
    case SampleType::U16: {
      const float c = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f);
      return std::trunc(c * 65535.0f + 0.5f) < 65535.0f;
    }
    case SampleType::U8: {
      const float c = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f);
      return std::round(c * 255.0f) < 255.0f;
    }
  }
  return false;
}

// Bands of whole 256-row tile rows of about 1 Mi pixels: the band's float pixels (16 MiB) then
// come from memory the allocator hands out again band after band, not from fresh pages.
std::size_t band_height(std::size_t width) {
  // A width of 1000 gives 1048 rows, cut to 1024; a width of 3000 gives 349, cut to 256. From 4097
  // pixels on the quotient is under 256 and the maximum restores one tile row, so wide bands
  // exceed the pixel target. The width must not be 0; merged_planes returns before calling this
  // for an empty image.
  constexpr std::size_t kPixels = 1048576;
  if (width > kPixels) return 256;
  const std::size_t rows = kPixels / width;
  return std::max<std::size_t>(256, rows / 256 * 256);
}

// Which of the two transparency flags the alpha values of a run of pixels raise.
struct AlphaFlags {
  // below_one looks at the raw alpha and below_full at the quantised one, so an 8-bit alpha of
  // 0.999 raises the first alone.
  bool below_one = false;
  bool below_full = false;
};

// Pixels [first, last) of a band of straight RGBA (the band's first pixel at index `at` of the
// image) as 8- or 16-bit colour planes and an alpha plane (`planes` + c × `plane` bytes), each
// colour matted over white when `matte_white` and inverted when `invert`, with their alpha
// flags: the values put_value gives, sixteen pixels a step.
template <SampleType S>
AlphaFlags rgb_range(const std::array<float, 4>* px, std::size_t first, std::size_t last,
                     std::size_t at, std::uint8_t* planes, std::size_t plane, bool matte_white,
                     bool invert, const std::vector<float>& white) {
  static_assert(S == SampleType::U8 || S == SampleType::U16);
  constexpr std::size_t bps = S == SampleType::U8 ? 1 : 2;
  AlphaFlags flags;
  // Shared by both loops: the vector loop leaves fewer than 16 pixels to the scalar one, which
  // does the whole range where SSE2 is not available.
  std::size_t i = first;
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f),
               scale = _mm_set1_ps(S == SampleType::U8 ? 255.0f : 65535.0f),
               half = _mm_set1_ps(0.5f);
  // The white must hold at least three values, in the same uninverted scale as the pixels.
  const __m128 w[3] = {_mm_set1_ps(white[0]), _mm_set1_ps(white[1]), _mm_set1_ps(white[2])};
  // min(full, trunc(clamp(v) × full + 0.5)) with a NaN as 0: the maximum with 0 gives its second
  // operand for a NaN, and a clamped value never passes full.
  const auto quantise = [&](__m128 v) {
    const __m128 c = _mm_min_ps(_mm_max_ps(v, zero), one);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), half));
  };
  // Eight values of 0 .. 65535 as big-endian 16-bit samples.
  const auto be16 = [](__m128i a, __m128i b) {
    // SSE2 packs 32-bit values to 16 bits only with signed saturation, which would cut everything
    // above 32767. Subtracting 32768 first and flipping the top bit afterwards avoids that: 40000
    // becomes 7232, or 0x1C40, and then 0x9C40, which is 40000 again.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i u = _mm_xor_si128(
        _mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias)), _mm_set1_epi16(-32768));
    // Swaps the two bytes of each sample for big-endian order.
    return _mm_or_si128(_mm_slli_epi16(u, 8), _mm_srli_epi16(u, 8));
  };
  // Gathers the AND of the stored alpha bytes, so it stays all ones only while each alpha is at
  // its full value. Byte order doesn't matter, since 65535 is 0xFF in both bytes.
  __m128i opaque = _mm_set1_epi8(-1);
  int below_one = 0;
  for (; i + 16 <= last; i += 16) {
    __m128i q[4][4];  // [sample][group of four pixels]
    for (std::size_t g = 0; g < 4; ++g) {
      __m128 r = _mm_loadu_ps(px[i + 4 * g].data()), gr = _mm_loadu_ps(px[i + 4 * g + 1].data()),
             b = _mm_loadu_ps(px[i + 4 * g + 2].data()), a = _mm_loadu_ps(px[i + 4 * g + 3].data());
      // Turns four RGBA pixels into one vector per channel, so that r, gr, b and a each hold four
      // neighbouring pixels.
      _MM_TRANSPOSE4_PS(r, gr, b, a);
      // A NaN compares false here, just as it does in the scalar loop's test.
      below_one |= _mm_movemask_ps(_mm_cmplt_ps(a, one));
      const __m128 rest = _mm_sub_ps(one, a);
      const __m128 colour[3] = {r, gr, b};
      for (std::size_t c = 0; c < 3; ++c) {
        __m128 v = colour[c];
        // The matte comes before the inversion because the white is uninverted. Black at alpha
        // 0.25 becomes 0.75 and, inverted, 0.25.
        if (matte_white) v = _mm_add_ps(_mm_mul_ps(v, a), _mm_mul_ps(w[c], rest));
        if (invert) v = _mm_sub_ps(one, v);
        q[c][g] = quantise(v);
      }
      q[3][g] = quantise(a);
    }
    // Plane 3 is the alpha, quantised without matte or inversion.
    for (std::size_t c = 0; c < 4; ++c) {
      auto* out = reinterpret_cast<__m128i*>(planes + c * plane + (at + i) * bps);
      if constexpr (S == SampleType::U8) {
        // Both packs saturate, but the values are already within 0 to 255, so they only narrow and
        // keep the pixel order.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q[c][0], q[c][1]),
                                               _mm_packs_epi32(q[c][2], q[c][3]));
        _mm_storeu_si128(out, bytes);
        if (c == 3) opaque = _mm_and_si128(opaque, bytes);
      } else {
        const __m128i lo = be16(q[c][0], q[c][1]), hi = be16(q[c][2], q[c][3]);
        _mm_storeu_si128(out, lo);
        _mm_storeu_si128(out + 1, hi);
        if (c == 3) opaque = _mm_and_si128(opaque, _mm_and_si128(lo, hi));
      }
    }
  }
  // If no step of sixteen ran, both flags come out false here, and the scalar loop can only raise
  // them.
  flags.below_one = below_one != 0;
  flags.below_full = _mm_movemask_epi8(_mm_cmpeq_epi8(opaque, _mm_set1_epi8(-1))) != 0xFFFF;
#endif
  // Repeats the vector arithmetic pixel by pixel, so a pixel's result doesn't depend on where the
  // range was cut.
  for (; i < last; ++i) {
    const auto& p = px[i];
    const float a = p[3];
    for (std::size_t c = 0; c < 3; ++c) {
      float v = p[c];
      if (matte_white) v = v * a + white[c] * (1.0f - a);
      if (invert) v = 1.0f - v;
      put_value(planes + c * plane + (at + i) * bps, v, S);
    }
    put_value(planes + 3 * plane + (at + i) * bps, a, S);
    if (a < 1.0f) flags.below_one = true;
    if (below_full(a, S)) flags.below_full = true;
  }
  return flags;
}

}  // namespace

// Fits the longer side into 160 pixels without enlarging: 4000 × 3000 becomes 160 × 120. The 1 in
// the maximum avoids dividing by zero, and each side is at least 1, so 10000 × 10 gives 160 × 1.
Thumb Thumb::for_size(std::uint32_t width, std::uint32_t height) {
  const double scale = std::min(160.0 / static_cast<double>(std::max({width, height, 1u})), 1.0);
  Thumb t;
  t.source_width = width;
  t.source_height = height;
  t.width = static_cast<std::uint32_t>(std::max(1.0, std::round(scale * width)));
  t.height = static_cast<std::uint32_t>(std::max(1.0, std::round(scale * height)));
  // Each cell holds three colour sums and, in the fourth place, the number of samples added.
  t.sums.assign(std::size_t{t.width} * t.height, {0, 0, 0, 0});
  return t;
}

// Adds a band of whole rows starting at image row y0. Each call adds to the sums, so a band given
// twice would count twice.
void Thumb::add(std::uint32_t y0, std::span<const std::array<float, 4>> pixels) {
  if (source_width == 0 || source_height == 0) return;
  // Samples about four rows and columns per cell instead of every pixel: for 4000 × 3000 both
  // steps are 6.
  const std::uint64_t row_step =
      std::max<std::uint64_t>(1, source_height / (std::uint64_t{height} * 4));
  const std::uint64_t col_step =
      std::max<std::uint64_t>(1, source_width / (std::uint64_t{width} * 4));
  const std::uint64_t rows = pixels.size() / std::max<std::uint64_t>(1, source_width);
  // Rounds y0 up to a multiple of the step, so the sampled rows don't depend on how the image is
  // cut into bands. With a step of 6, a band starting at 256 begins at row 258.
  const std::uint64_t first = (y0 + row_step - 1) / row_step * row_step;
  for (std::uint64_t row = first; row < y0 + rows; row += row_step) {
    // Maps the image row to its cell row in 64 bits, so the product can't overflow: row 258 of
    // 3000 falls in cell row 120 × 258 / 3000 = 10.
    const std::uint64_t ty =
        std::min<std::uint64_t>(height - 1, std::uint64_t{height} * row / source_height);
    for (std::uint64_t col = 0; col < source_width; col += col_step) {
      const std::uint64_t index = (row - y0) * source_width + col;
      if (index >= pixels.size()) continue;
      const std::uint64_t tx =
          std::min<std::uint64_t>(width - 1, std::uint64_t{width} * col / source_width);
      const std::uint64_t cell = std::uint64_t{width} * ty + tx;
      if (cell >= sums.size()) continue;
      const auto& p = pixels[index];
      const auto clean = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
      const float a = clean(p[3]);
      auto& s = sums[cell];
      // Mattes the sample over white, whose channels are 1, hence the bare 1 - a.
      for (int c = 0; c < 3; ++c) s[c] += clean(p[c]) * a + 1.0f - a;
      s[3] += 1.0f;
    }
  }
}

Bytes Thumb::rgb8() const {
  Bytes out;
  out.reserve(sums.size() * 3);
  for (const auto& s : sums)
    for (int c = 0; c < 3; ++c) {
      // The average is the sum over the sample count. A cell that no sample reached would divide
      // by zero, so it is written as white.
      if (s[3] > 0) {
        const double v = std::clamp(static_cast<double>(s[c]) / s[3], 0.0, 1.0);
        out.push_back(static_cast<std::uint8_t>(std::round(v * 255.0)));
      } else {
        out.push_back(255);
      }
    }
  return out;
}

// Renders the document band by band and gives colour planes followed by an alpha plane, either
// whole in the result or one band at a time to the sink. CMYK documents exported inverted take
// their inks directly from the compositor; the rest go through RGBA. A thumbnail, if given, is fed
// from the same bands.
Merged merged_planes(const corvanthel_doc::Document& document,
                     const corvanthel_color::PixelFormat& format, bool invert_colour,
                     bool matte_white, Thumb* thumb, const MergedRowsSink& sink) {
  const std::size_t n = colour_count(format.mode);
  const std::size_t bps = corvanthel_color::bytes(format.sample);
  const std::size_t width = document.size.width, height = document.size.height;
  Merged out;
  // Nothing is rendered for an empty image, and band_height below relies on a width of at least 1.
  if (width < 1 || height < 1) return out;
  const std::size_t plane = bps * width * height;
  // With a sink each band is made in a buffer of its own rows, reused from band to band, and
  // handed over: the image's planes, which one thread would clear and fault in before the first
  // band, are made only without one.
  const bool banded = static_cast<bool>(sink);
  Bytes band_planes;
  if (!banded) out.planes.assign((n + 1) * plane, 0);

  // White is worked out in the target mode as floats, since the matte is applied after conversion
  // and before quantising.
  corvanthel_color::PixelFormat white_format{format.mode, SampleType::F32, true};
  const auto white = corvanthel_raster::from_rgba(white_format, {1, 1, 1, 1});
  const bool lab16 = format.sample == SampleType::U16 && format.mode == ColorMode::Lab;
  std::shared_ptr<const convert::CmykSpace> space;
  if (document.mode == ColorMode::Cmyk && document.icc_profile)
    space = convert::CmykSpace::for_profile(document.icc_profile);

  // The patterns and the context are prepared once and serve all the bands.
  const corvanthel_compose::pattern::PreparedPatterns patterns(
      document.patterns, corvanthel_compose::pattern::PreparedPatterns::kRenderBudget);
  const corvanthel_compose::Ctx ctx = corvanthel_compose::Ctx::for_doc(document, patterns);
  // The ink path writes planes 0 to 4, so it needs a target format with four colours.
  const bool ink = document.mode == ColorMode::Cmyk && invert_colour;

  // Where the samples of rows [y0, y0 + h) go: plane c of the band at `planes` + c × `plane`,
  // pixel p of the image at (p − `first`) × bps in it.
  struct Target {
    std::uint8_t* planes;
    std::size_t plane, first;
  };
  const auto target = [&](std::size_t y0, std::size_t h) {
    // For the whole image the first index is 0 and image indices apply directly. A band subtracts
    // its start: at width 1000 and y0 1024, pixel 1024005 lands at index 5.
    if (!banded) return Target{out.planes.data(), plane, 0};
    // Resizing may move the buffer and the next band overwrites it, so a Target is valid only
    // until the next call. A shorter last band just uses less of it.
    band_planes.resize((n + 1) * bps * width * h);
    return Target{band_planes.data(), bps * width * h, y0 * width};
  };
  // Writes one value of channel c at pixel index p of the whole image.
  const auto store = [&](const Target& t, std::size_t c, std::size_t p, float v) {
    put_value(t.planes + c * t.plane + (p - t.first) * bps, v, format.sample);
  };

  // Writes straight into the result, so it is run on the whole band outside the pool; the parallel
  // loops return AlphaFlags instead and raise merges them afterwards.
  const auto flags = [&](std::span<const float> alphas) {
    for (float a : alphas) {
      if (a < 1.0f) out.alpha_below_one = true;
      if (below_full(a, format.sample)) out.has_transparency = true;
    }
  };
  const auto raise = [&](const std::vector<AlphaFlags>& ranges) {
    for (const AlphaFlags& f : ranges) {
      out.alpha_below_one |= f.below_one;
      out.has_transparency |= f.below_full;
    }
  };
  // A sink that declines a band is told no more.
  bool declined = false;
  const auto tell = [&](const Target& t, std::size_t y0, std::size_t h) {
    // The span may point into the reused band buffer, so a sink has to use or copy the bytes
    // before it returns.
    if (sink && !declined)
      declined =
          !sink(MergedRows{std::span<const std::uint8_t>(t.planes, (n + 1) * t.plane), t.plane,
                           format, document.size.width, document.size.height,
                           static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(y0 + h)});
  };
  // The image made; after a declined band it is made again whole, its thumbnail from nothing.
  const auto made = [&] {
    // The second run has no sink, so it can't be declined and the recursion ends there. The
    // thumbnail starts afresh because the bands already added would otherwise be counted twice.
    if (!declined) {
      out.taken = banded;
      return std::move(out);
    }
    if (thumb) *thumb = Thumb::for_size(thumb->source_width, thumb->source_height);
    return merged_planes(document, format, invert_colour, matte_white, thumb, {});
  };

  if (ink) {
    corvanthel_compose::render_ink_bands(
        document, ctx, space,
        [&](const corvanthel_geom::Rect& band, std::vector<std::array<float, 5>>& px) {
          // The renderer keeps calling back after a refusal, so the remaining bands are skipped
          // here.
          if (declined) return;
          const std::size_t y0 = static_cast<std::size_t>(band.y0);
          const std::size_t h = static_cast<std::size_t>(band.y1 - band.y0);
          std::vector<float> alphas(px.size());
          // Ink pixels carry four inks and then alpha, in the fifth place.
          for (std::size_t i = 0; i < px.size(); ++i) alphas[i] = px[i][4];
          flags(alphas);
          if (thumb) {
            std::vector<std::array<float, 4>> rgba(px.size());
            // Made before the conversions and kept in scope until the last of them.
            const auto restore = convert::activate_cmyk(space);
            for (std::size_t i = 0; i < px.size(); ++i) {
              const auto rgb = convert::cmyk_to_rgb(px[i][0], px[i][1], px[i][2], px[i][3]);
              rgba[i] = {rgb[0], rgb[1], rgb[2], px[i][4]};
            }
            thumb->add(static_cast<std::uint32_t>(y0), rgba);
          }
          const Target t = target(y0, h);
          const auto ranges = pixels::bands(px.size());
          (void)pixels::par_map(std::span<const std::pair<std::size_t, std::size_t>>(ranges),
                                [&](const std::pair<std::size_t, std::size_t>& r) {
                                  for (std::size_t i = r.first; i < r.second; ++i) {
                                    const auto& p = px[i];
                                    const std::size_t at = y0 * width + i;
                                    for (std::size_t c = 0; c < 4; ++c) {
                                      float v = p[c];
                                      // White paper is zero ink, so the matte needs no added term.
                                      if (matte_white) v *= p[4];
                                      // Inks are stored inverted on this path, which is entered
                                      // only with invert_colour: ink 0.75 at alpha 0.5 is matted
                                      // to 0.375 and stored as 0.625, or 159 at 8 bits.
                                      store(t, c, at, 1.0f - v);
                                    }
                                    store(t, 4, at, p[4]);
                                  }
                                  return 0;
                                });
          tell(t, y0, h);
        });
    return made();
  }

  // RGB at 8 and 16 bits, the commonest exports, convert sixteen pixels a step.
  const bool rgb = n == 3 && format.sample != SampleType::F32 && format.mode != ColorMode::Lab;
  const std::size_t rows = band_height(width);
  // Bands start at multiples of 256, matching the tile size given to the renderer. A declined band
  // ends the loop.
  for (std::size_t y0 = 0; y0 < height && !declined; y0 += rows) {
    const std::size_t h = std::min(rows, height - y0);
    const auto buffer = corvanthel_compose::render_tiled_with(
        document,
        corvanthel_geom::Rect::from_size(0, static_cast<std::int32_t>(y0), document.size.width,
                                         static_cast<std::uint32_t>(h)),
        256, ctx);
    if (thumb) thumb->add(static_cast<std::uint32_t>(y0), buffer.pixels);
    const Target t = target(y0, h);
    const auto ranges = pixels::bands(buffer.pixels.size());
    const std::span<const std::pair<std::size_t, std::size_t>> spans(ranges);
    if (rgb) {
      raise(pixels::par_map(spans, [&](const std::pair<std::size_t, std::size_t>& r) {
        const auto range = format.sample == SampleType::U8 ? rgb_range<SampleType::U8>
                                                           : rgb_range<SampleType::U16>;
        // The offset is y0 × width in the whole image's planes and 0 in a band's own buffer. The
        // ranges cover separate pixels, so the threads write separate bytes.
        return range(buffer.pixels.data(), r.first, r.second, y0 * width - t.first, t.planes,
                     t.plane, matte_white, invert_colour, white);
      }));
      tell(t, y0, h);
      continue;
    }
    raise(pixels::par_map(spans, [&](const std::pair<std::size_t, std::size_t>& r) {
                            const auto restore = convert::activate_cmyk(space);
                            AlphaFlags raised;
                            // Five places hold the largest case, four inks and alpha.
                            std::array<float, 5> value{};
                            for (std::size_t i = r.first; i < r.second; ++i) {
                              const auto& px = buffer.pixels[i];
                              const float a = px[3];
                              if (a < 1.0f) raised.below_one = true;
                              if (below_full(a, format.sample)) raised.below_full = true;
                              switch (format.mode) {
                                case ColorMode::Bitmap:
                                case ColorMode::Grayscale:
                                case ColorMode::Duotone:
                                  // The weights add up to 1, so white stays 1.
                                  value[0] = 0.299f * px[0] + 0.587f * px[1] + 0.114f * px[2];
                                  break;
                                case ColorMode::Cmyk: {
                                  const auto k = convert::rgb_to_cmyk(px[0], px[1], px[2]);
                                  std::copy(k.begin(), k.end(), value.begin());
                                  break;
                                }
                                case ColorMode::Lab: {
                                  const auto lab = convert::srgb_to_lab(px[0], px[1], px[2]);
                                  // Brings L from 0 to 100, and a and b from -128 to 127, into 0
                                  // to 1, the range put_value quantises.
                                  value[0] = lab[0] / 100.0f;
                                  value[1] = (lab[1] + 128.0f) / 255.0f;
                                  value[2] = (lab[2] + 128.0f) / 255.0f;
                                  break;
                                }
                                default:
                                  value[0] = px[0];
                                  value[1] = px[1];
                                  value[2] = px[2];
                                  break;
                              }
                              // Alpha follows the last colour, so the loop below writes it as
                              // plane n; the c < n test keeps matte and inversion away from it.
                              value[n] = a;
                              const std::size_t at = y0 * width + i;
                              for (std::size_t c = 0; c <= n; ++c) {
                                float v = value[c];
                                if (c < n) {
                                  if (matte_white) v = v * a + white[c] * (1.0f - a);
                                  if (invert_colour) v = 1.0f - v;
                                  // Applied last, and to the two chroma planes alone. Without
                                  // inversion, a neutral a of 0 is 128/255, or about 0.50196,
                                  // which this scales to about 0.5 and put_value stores as 32768.
                                  if (lab16 && (c == 1 || c == 2)) v *= 0.99610895f;
                                }
                                store(t, c, at, v);
                              }
                            }
                            return raised;
                          }));
    tell(t, y0, h);
  }
  return made();
}

}  // namespace corvanthel_io::psd_export
