/*
 * Turns decoded sensor samples into 16-bit gamma-coded ProPhoto RGB. The white balance is settled
 * first, because both the channel gains and the colour matrix depend on the neutral it yields.
 * Mosaic data is then levelled into a padded plane and demosaiced, while three-sample data is
 * levelled row by row. Both paths meet in one encoder that applies the matrix and a lookup table,
 * and the finished pixels are turned upright last. Rows are worked on in parallel, and a task
 * writes to its own part of the output, so no locks are taken.
 */
#include "corvanthel_raw/develop.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_raw/par.hpp"

namespace corvanthel_raw::develop {

namespace {

// Runs body(first_row, end_row) over bands of `band` rows of a `height`-row image on the pool.
void for_bands(std::uint32_t height, std::size_t band,
               const std::function<void(std::uint32_t, std::uint32_t)>& body) {
  // Rounds up, so a short last band is kept: height 10 with band 4 gives 13 / 4 = 3 bands,
  // covering rows 0-4, 4-8 and 8-10 (end excluded). `band` must not be 0; a height of 0 runs
  // nothing.
  const std::size_t bands = (std::size_t{height} + band - 1) / band;
  corvanthel_base::pool_for(std::size_t{0}, bands, [&](std::size_t b) {
    const auto first = static_cast<std::uint32_t>(b * band);
    body(first, static_cast<std::uint32_t>(std::min<std::size_t>(first + band, height)));
  });
}

float clamp01(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

// The as-shot neutral from the first source the file records: the neutral itself, its white
// chromaticity, or the maker's multipliers.
std::optional<Vector3> as_shot_neutral(const Sensor& s) {
  // A recorded neutral decides the result even when normalize rejects it: the empty result is
  // returned and the later sources are not tried. A white chromaticity that cannot be converted,
  // in contrast, falls through to the multipliers.
  if (s.color.as_shot_neutral) return normalize(*s.color.as_shot_neutral);
  if (s.color.as_shot_white_xy)
    if (const auto n = s.color.xy_to_neutral(*s.color.as_shot_white_xy)) return normalize(*n);
  if (s.as_shot_multipliers) {
    const auto& m = *s.as_shot_multipliers;
    // Multipliers are gains, so the neutral is their reciprocal: 2, 1, 1.6 gives 0.5, 1, 0.625. A
    // zero multiplier becomes infinity, which normalize turns into an empty result.
    return normalize({1.0 / m[0], 1.0 / m[1], 1.0 / m[2]});
  }
  return std::nullopt;
}

// The black level of a sample at (xa, ya) of the active area, before its deltas.
float black_at(const BlackLevels& b, std::size_t xa, std::size_t ya) {
  if (b.values.empty()) return 0.0f;
  const std::size_t cols = std::max<std::uint32_t>(b.repeat_cols, 1),
                    rows = std::max<std::uint32_t>(b.repeat_rows, 1);
  // Patterns are stored row by row. With a 2 × 2 repeat, xa = 3 and ya = 2 read index 1 + 0 × 2 =
  // 1. There is no factor for samples per pixel, so this suits mosaics; normalized_value handles
  // the general case.
  const std::size_t i = (xa % cols) + (ya % rows) * cols;
  return i < b.values.size() ? b.values[i] : b.values[0];
}

// Whether a mosaic's levels and colours repeat within 2 × 2 over the crop, so that the mosaic
// filler can work out each row's two black levels and gains once: black levels repeating within
// 2 × 2 without deltas, a 2 × 2 filter pattern, no linearisation table, and a crop inside the
// active area (whose origin the black pattern counts from).
bool two_by_two_levels(const Sensor& s) {
  // A repeat of 0 passes as well, since black_at treats it as 1. The crop conditions also keep the
  // unsigned subtractions of the active-area origin in the mosaic filler from wrapping.
  return s.black.repeat_rows <= 2 && s.black.repeat_cols <= 2 && s.black.delta_h.empty() &&
         s.black.delta_v.empty() && s.cfa && s.cfa->width == 2 && s.cfa->height == 2 &&
         !(s.linearization && !s.linearization->empty()) && s.crop.x >= s.active_area.x &&
         s.crop.y >= s.active_area.y;
}

}  // namespace

// The table is indexed by the square root of the value, which spends more entries on the shadows.
// Entry i holds (i / 4096)^(10/9), so the whole curve is v^(1/2) raised to 10/9, or v^(1/1.8). For
// v = 0.25 the index is 0.5 × 4096 = 2048 and the entry is about 30339.
GammaLut::GammaLut() {
  const float e = 10.0f / 9.0f;
  for (std::size_t i = 0; i < 4096; ++i)
    table[i] = 65535.0f * std::pow(std::min(float(i) / 4096.0f, 1.0f), e);
  // Interpolation reads the entry after the index. A value of 1 has index 4096, so entry 4097 must
  // exist, and being equal to its neighbour it leaves the result at 65535.
  table[4096] = table[4097] = 65535.0f;
}

// `codes` must have room for as many entries as `values` holds. Blocks of eight go through SSE2
// where it is available, and the remainder, or everything on other targets, goes through `encode`.
void GammaLut::encode_all(std::span<const float> values, std::uint16_t* codes) const {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Held to 0..1 first (NaN to 0, as max gives its second operand for NaN): 0 reads entry 0
  // (0.5 → 0) and 1 reads entry 4096 (65535.5 → 65535), the codes `encode` gives at its ends.
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), steps = _mm_set1_ps(4096.0f),
               half = _mm_set1_ps(0.5f);
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i unbias = _mm_set1_epi16(static_cast<short>(0x8000));
  for (; i + 8 <= values.size(); i += 8) {
    __m128i code[2];
    for (std::size_t half_block = 0; half_block < 2; ++half_block) {
      const __m128 v =
          _mm_min_ps(_mm_max_ps(_mm_loadu_ps(values.data() + i + 4 * half_block), zero), one);
      const __m128 t = _mm_mul_ps(_mm_sqrt_ps(v), steps);
      const __m128i index = _mm_cvttps_epi32(t);
      // SSE2 has no gather instruction, so the indices are stored to memory and the table entries
      // fetched one at a time.
      alignas(16) std::int32_t at[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
      // _mm_set_ps takes its highest lane first, hence the order from at[3] down to at[0].
      const __m128 lo = _mm_set_ps(table[std::size_t(at[3])], table[std::size_t(at[2])],
                                   table[std::size_t(at[1])], table[std::size_t(at[0])]);
      const __m128 hi = _mm_set_ps(table[std::size_t(at[3]) + 1], table[std::size_t(at[2]) + 1],
                                   table[std::size_t(at[1]) + 1], table[std::size_t(at[0]) + 1]);
      const __m128 fraction = _mm_sub_ps(t, _mm_cvtepi32_ps(index));
      const __m128 out = _mm_add_ps(_mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), fraction)), half);
      // Codes up to 65535 through the signed 16-bit pack: shifted down by 32768, then back.
      code[half_block] = _mm_sub_epi32(_mm_cvttps_epi32(out), bias);
    }
    // SSE2 packs 32-bit values to 16 bits with signed saturation only, which would cut codes above
    // 32767. A code of 65535 is packed as 32767 (0x7FFF), and flipping the top bit gives 0xFFFF
    // again.
    const __m128i packed = _mm_xor_si128(_mm_packs_epi32(code[0], code[1]), unbias);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + i), packed);
  }
#endif
  for (; i < values.size(); ++i) codes[i] = encode(values[i]);
}

// Input that cannot be developed is refused before any pixel work. Missing white balance or
// calibration is not an error: a substitute is used, and in most of those cases a notice is added
// to the ones the sensor already carries.
corvanthel_base::Expected<Developed, RawError> develop_sensor(const Sensor& s,
                                                              const DevelopSettings& settings) {
  const Rect& crop = s.crop;
  // The sums are made in 64 bits so that a large origin plus size cannot wrap and pass. The sample
  // count is divided, not the pixel count multiplied, and the divisor is held to at least 1
  // because samples_per_pixel is not checked until the next test.
  if (crop.width == 0 || crop.height == 0 || std::uint64_t{crop.x} + crop.width > s.width ||
      std::uint64_t{crop.y} + crop.height > s.height ||
      s.samples.size() / std::max<std::uint32_t>(s.samples_per_pixel, 1) <
          std::uint64_t{s.width} * s.height)
    return std::unexpected(RawError::malformed("crop lies outside the sensor data"));
  if (s.samples_per_pixel != 1 && s.samples_per_pixel != 3)
    return std::unexpected(
        RawError::unsupported(fmt::format("{} samples per pixel", s.samples_per_pixel)));
  // A mosaic needs its filter layout and linear data three samples; anything else cannot be
  // developed and is damage rather than a variant.
  if (bool(s.cfa) != (s.samples_per_pixel == 1))
    return std::unexpected(RawError::malformed("crop lies outside the sensor data"));
  // The limits are applied to the crop, ahead of the output allocation that grows with it.
  if (auto fits = settings.limits.check(crop.width, crop.height, 22); !fits)
    return std::unexpected(fits.error());

  Developed out;
  out.notices = s.notices;
  // The neutral is the camera's response to white, scaled so that its largest component is 1. All
  // ones means no balancing.
  Vector3 neutral{1, 1, 1};
  switch (settings.white_balance.mode) {
    case WhiteBalance::Mode::AsShot:
      if (const auto n = as_shot_neutral(s)) {
        neutral = *n;
      } else {
        out.notices.emplace_back(
            "no as-shot white balance in the file; estimated automatically (grey world)");
        neutral = grey_world(s);
      }
      break;
    case WhiteBalance::Mode::Auto: neutral = grey_world(s); break;
    case WhiteBalance::Mode::Custom: {
      const auto& g = settings.white_balance.gains;
      // Going through the reciprocal lets normalize reject zero, infinite and NaN gains. Its floor
      // of 1e-4 applies here too, so a gain of 10000 or more is refused.
      const auto n = normalize({1.0 / g[0], 1.0 / g[1], 1.0 / g[2]});
      if (!n || !(g[0] > 0.0 && g[1] > 0.0 && g[2] > 0.0))
        return std::unexpected(RawError::malformed("white-balance multipliers must be positive"));
      neutral = *n;
      break;
    }
  }
  std::array<float, 3> gains{};
  // As the largest neutral component is 1, no gain falls below 1: a neutral of 0.5, 1, 0.8 gives
  // gains 2, 1, 1.25. A sample at the white level therefore reaches 1 or more in each channel and
  // is clamped to 1, which keeps blown highlights neutral.
  for (std::size_t c = 0; c < 3; ++c) gains[c] = static_cast<float>(1.0 / neutral[c]);

  Matrix3 camera{};
  if (const auto m = s.color.balanced_to_xyz_d50(neutral)) {
    camera = *m;
  } else {
    // DNG files are left out because their decoder already adds its own notice when there is no
    // colour matrix.
    if (s.kind != RawKind::Dng)
      out.notices.emplace_back(
          "no colour calibration for this camera; camera colours are treated as sRGB primaries");
    camera = color::srgb_to_xyz_d50();
  }
  // Exposure counts in stops: a baseline of 1 with a setting of -0.5 scales by 2^0.5, about 1.41.
  // The factor is folded into the matrix below, so it acts after the samples have been clamped to
  // 0..1 and cannot bring back clipped highlights.
  const double scale = std::exp2(s.baseline_exposure + std::clamp(settings.exposure, -10.0, 10.0));
  const Matrix3 to_prophoto = color::mul(color::xyz_d50_to_prophoto(), camera);
  std::array<float, 9> m{};
  for (std::size_t i = 0; i < 9; ++i) m[i] = static_cast<float>(to_prophoto[i] * scale);

  const std::uint32_t w = crop.width, h = crop.height;
  const std::size_t band = par::band_rows(w);
  // Working RGB of `count` pixels to ProPhoto codes.
  const GammaLut lut;
  // Works through a small stack buffer, so it allocates nothing and can be called from several
  // tasks at once. A full chunk holds 384 floats, a multiple of eight, so just the last chunk can
  // leave values for the scalar path. Results of the matrix outside 0..1 are held to that range by
  // encode_all.
  const auto encode = [&](const float* rgb, std::uint16_t* to, std::size_t count) {
    constexpr std::size_t kChunk = 128;
    float linear[kChunk * 3];
    for (std::size_t first = 0; first < count; first += kChunk) {
      const std::size_t n = std::min(kChunk, count - first);
      const float* from = rgb + 3 * first;
      for (std::size_t i = 0; i < n; ++i) {
        const float r = from[3 * i], g = from[3 * i + 1], b = from[3 * i + 2];
        for (std::size_t k = 0; k < 3; ++k)
          linear[3 * i + k] = m[3 * k] * r + m[3 * k + 1] * g + m[3 * k + 2] * b;
      }
      lut.encode_all(std::span<const float>(linear, n * 3), to + 3 * first);
    }
  };
  out.pixels = par::zeroed<std::uint16_t>(std::size_t{w} * h * 3);
  if (s.cfa) {
    Padded padded(w, h);
    // The fast path must give the levels that normalized_value would give; a change to the black,
    // white or range rules there has to be repeated in the filler below.
    const bool per_row = two_by_two_levels(s);
    padded.fill_rows(
        [&](std::uint32_t y, std::span<float> row) {
          const std::uint32_t sy = crop.y + y;
          if (per_row) {
            // Levels, colours and so gains repeat every second column of the row: their black
            // level and gain over range, once for even and once for odd columns.
            float black[2], scale[2];
            // `p` is the parity counted from the crop's left edge, matching x & 1 below, not the
            // sensor column's parity. In a crop one column wide, p = 1 looks one column past it,
            // but just the levels are worked out there and no sample is read.
            for (std::uint32_t p = 0; p < 2; ++p) {
              const std::uint32_t sx = crop.x + p;
              // Held to 2 so that an unexpected colour code cannot index past the three gains.
              const auto c = std::min<std::uint8_t>(cfa_colour(*s.cfa, sx, sy), 2);
              black[p] = black_at(s.black, sx - s.active_area.x, sy - s.active_area.y);
              const double range = double(s.white[0]) - black[p];
              // With white 16383, black 1023 and gain 2 the scale is 2 / 15360, so a raw value of
              // 8703 becomes 7680 × 2 / 15360 = 1. A range below 1, or NaN, gives 0 and so a black
              // sample, as in normalized_value.
              scale[p] = range >= 1.0 ? static_cast<float>(gains[c] / range) : 0.0f;
            }
            const std::uint16_t* raw = s.samples.data() + std::size_t{sy} * s.width + crop.x;
            for (std::uint32_t x = 0; x < w; ++x)
              row[6 + x] = std::clamp(scale[x & 1] * (float(raw[x]) - black[x & 1]), 0.0f, 1.0f);
          } else {
            for (std::uint32_t x = 0; x < w; ++x) {
              const std::uint32_t sx = crop.x + x;
              const auto c = std::min<std::uint8_t>(cfa_colour(*s.cfa, sx, sy), 2);
              row[6 + x] = clamp01(normalized_value(s, sx, sy, 0) * gains[c]);
            }
          }
          // Gain maps are looked up by sensor position, not crop position. They act on balanced
          // values already clamped, and the product is clamped again since a gain may exceed 1.
          if (const auto g = gain_row(s, sy, crop.x, w, 0))
            for (std::uint32_t x = 0; x < w; ++x)
              row[6 + x] = clamp01(double(row[6 + x]) * (*g)[x]);
        },
        band);
    padded.fill_borders();
    // Each finished piece of a row goes straight to its codes, so that no whole-image RGB is
    // kept.
    demosaic::demosaic_into(padded, s.cfa->phase(crop.x, crop.y), settings.demosaic, camera,
                            [&](std::size_t y, std::size_t x, std::span<const float> rgb) {
                              // The offset comes from the piece's own y and x, so pieces may
                              // arrive in any order.
                              encode(rgb.data(), out.pixels.data() + (y * w + x) * 3,
                                     rgb.size() / 3);
                            });
  } else {
    for_bands(h, band, [&](std::uint32_t first, std::uint32_t end) {
      // One row buffer per band, reused for its rows and not shared between tasks.
      std::vector<float> rgb(std::size_t{w} * 3);
      for (std::uint32_t y = first; y < end; ++y) {
        float* row = rgb.data();
        const std::uint32_t sy = crop.y + y;
        for (std::uint32_t x = 0; x < w; ++x)
          for (std::uint32_t c = 0; c < 3; ++c)
            row[3 * x + c] = clamp01(normalized_value(s, crop.x + x, sy, c) * gains[c]);
        // A gain map may cover just some planes, so the gains are fetched separately for each
        // plane of the row.
        for (std::uint32_t plane = 0; plane < 3; ++plane)
          if (const auto g = gain_row(s, sy, crop.x, w, plane))
            for (std::uint32_t x = 0; x < w; ++x)
              row[3 * x + plane] = clamp01(double(row[3 * x + plane]) * (*g)[x]);
        encode(row, out.pixels.data() + std::size_t{y} * w * 3, w);
      }
    });
  }
  out.width = w, out.height = h;
  if (settings.orient) {
    // The pixel buffer is moved in and the turned one moved back. Width and height are taken from
    // the result because orientations 5 to 8 exchange them.
    Oriented o = orient(std::move(out.pixels), w, h, s.orientation);
    out.pixels = std::move(o.pixels), out.width = o.width, out.height = o.height;
  }
  out.make = s.make, out.model = s.model;
  return out;
}

// Walks the output and looks up where each pixel comes from, so tasks write separate rows while
// sharing the source for reading. An orientation of 1 or outside 1..8 hands the buffer back
// untouched.
Oriented orient(std::vector<std::uint16_t> pixels, std::uint32_t w, std::uint32_t h,
                std::uint16_t orientation) {
  if (orientation < 2 || orientation > 8) return {std::move(pixels), w, h};
  const bool swap = orientation >= 5;
  const std::uint32_t ow = swap ? h : w, oh = swap ? w : h;
  std::vector<std::uint16_t> out = par::zeroed<std::uint16_t>(pixels.size());
  for_bands(oh, par::band_rows(ow), [&](std::uint32_t first, std::uint32_t end) {
    for (std::uint32_t y = first; y < end; ++y)
      for (std::uint32_t x = 0; x < ow; ++x) {
        std::uint32_t sx = x, sy = y;
        switch (orientation) {
          case 2: sx = w - 1 - x; break;
          case 3: sx = w - 1 - x, sy = h - 1 - y; break;
          case 4: sy = h - 1 - y; break;
          case 5: sx = y, sy = x; break;
          // A quarter turn clockwise. For a 3 × 2 source the output is 2 × 3, and its top-left
          // pixel comes from sx = 0, sy = 1, the bottom-left of the source.
          case 6: sx = y, sy = h - 1 - x; break;
          case 7: sx = w - 1 - y, sy = h - 1 - x; break;
          default: sx = w - 1 - y, sy = x; break;
        }
        const std::size_t from = 3 * (std::size_t{sy} * w + sx), to = 3 * (std::size_t{y} * ow + x);
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(from), 3,
                    out.begin() + static_cast<std::ptrdiff_t>(to));
      }
  });
  return {std::move(out), ow, oh};
}

// Scales the largest component to 1: 0.4, 0.8, 0.6 gives 0.5, 1, 0.75. One component that is NaN,
// infinite or at most 1e-4 makes the whole result empty, so callers can divide by the components.
// The floor is compared with the values as passed in, before scaling.
std::optional<Vector3> normalize(const Vector3& neutral) {
  double m = std::numeric_limits<double>::lowest();
  for (const double v : neutral)
    if (!std::isnan(v)) m = std::max(m, v);
  if (!(m > 0.0)) return std::nullopt;
  for (const double v : neutral)
    if (!std::isfinite(v) || v <= 1e-4) return std::nullopt;
  return Vector3{neutral[0] / m, neutral[1] / m, neutral[2] / m};
}

// Maps a sample so that its black level is 0 and its white level is 1. The result is finite but
// not clamped: it is negative below black and above 1 past white, so callers clamp it themselves.
// The position must lie inside the sensor, as it is not checked.
double normalized_value(const Sensor& s, std::uint32_t x, std::uint32_t y, std::uint32_t sample) {
  const std::size_t spp = s.samples_per_pixel;
  double raw = s.samples[spp * (std::size_t{x} + std::size_t{s.width} * y) + sample];
  if (s.linearization && !s.linearization->empty()) {
    const auto i = static_cast<std::size_t>(raw);
    // The table comes first because the black and white levels below are on the linearised scale.
    // Values past its end take the last entry.
    raw = i < s.linearization->size() ? (*s.linearization)[i] : s.linearization->back();
  }
  const std::size_t xa = x > s.active_area.x ? x - s.active_area.x : 0;
  const std::size_t ya = y > s.active_area.y ? y - s.active_area.y : 0;
  const BlackLevels& b = s.black;
  const std::size_t cols = std::max<std::uint32_t>(b.repeat_cols, 1),
                    rows = std::max<std::uint32_t>(b.repeat_rows, 1);
  double black = 0.0;
  if (!b.values.empty()) {
    // Each cell of the pattern holds one level per sample. With three samples and two columns, xa
    // = 1, ya = 0 and sample 2 read index 3 × 1 + 2 = 5.
    const std::size_t i = spp * ((xa % cols) + (ya % rows) * cols) + sample;
    black = i < b.values.size() ? b.values[i] : b.values[0];
  }
  if (xa < b.delta_h.size()) black += b.delta_h[xa];
  if (ya < b.delta_v.size()) black += b.delta_v[ya];
  const double range = double(s.white[std::min<std::uint32_t>(sample, 2)]) - black;
  // Avoids dividing by a zero, negative or tiny range when the levels contradict each other.
  if (std::isnan(range) || range < 1.0) return 0.0;
  const double v = (raw - black) / range;
  return std::isfinite(v) ? v : 0.0;
}

// Gives the colour code of the filter over a sensor position. An empty pattern, or one too short
// for its stated size, reads as 1, which is green.
std::uint8_t cfa_colour(const Cfa& cfa, std::uint32_t x, std::uint32_t y) {
  if (cfa.width == 0 || cfa.height == 0) return 1;
  // The remainder in C++ takes the sign of the dividend, and positions before the pattern's origin
  // give a negative one: -1 % 2 is -1, and (-1 + 2) % 2 is 1.
  const auto mod = [](std::int64_t a, std::int64_t n) { return ((a % n) + n) % n; };
  const std::int64_t i = mod(std::int64_t{y} - cfa.y_offset, cfa.height) * cfa.width +
                         mod(std::int64_t{x} - cfa.x_offset, cfa.width);
  return i < static_cast<std::int64_t>(cfa.pattern.size())
             ? cfa.pattern[static_cast<std::size_t>(i)]
             : 1;
}

// Takes the average colour of the scene to be grey, so the channel means are the neutral: means of
// 0.2, 0.4 and 0.3 give 0.5, 1, 0.75, and the gains made from that bring the channels level.
Vector3 grey_world(const Sensor& s) {
  const Rect& crop = s.crop;
  const std::uint32_t step = std::max<std::uint32_t>(crop.height / 512, 1);
  const std::size_t rows = crop.height == 0 ? 0 : (crop.height - 1) / step + 1;
  struct Partial {
    double sum[3] = {0, 0, 0};
    std::uint64_t count[3] = {0, 0, 0};
  };
  // A sum per row lets the tasks run without sharing. Adding them up in row order afterwards makes
  // the floating-point result independent of scheduling.
  std::vector<Partial> partials(rows);
  const std::uint32_t spp = std::min<std::uint32_t>(s.samples_per_pixel, 3);
  corvanthel_base::pool_for(std::size_t{0}, rows, [&](std::size_t k) {
    const auto y = static_cast<std::uint32_t>(crop.y + k * step);
    Partial& p = partials[k];
    for (std::uint32_t x = crop.x; x < crop.x + crop.width; ++x)
      for (std::uint32_t sample = 0; sample < spp; ++sample) {
        const std::size_t channel =
            s.cfa ? std::min<std::uint8_t>(cfa_colour(*s.cfa, x, y), 2) : sample;
        const double v = normalized_value(s, x, y, sample);
        // Samples near black are mostly noise and samples near white may be clipped, so neither
        // says much about the colour of the light.
        if (!std::isfinite(v) || !(v > double(0.002f)) || !(v < double(0.9f))) continue;
        p.sum[channel] += v;
        ++p.count[channel];
      }
  });
  Partial total;
  for (const Partial& p : partials)
    for (std::size_t c = 0; c < 3; ++c) total.sum[c] += p.sum[c], total.count[c] += p.count[c];
  Vector3 mean{};
  for (std::size_t c = 0; c < 3; ++c)
    mean[c] = total.count[c] ? total.sum[c] / double(total.count[c]) : 0.0;
  for (const double m : mean)
    if (std::isnan(m) || m <= 1e-6) return {1, 1, 1};
  const double top = std::max({mean[0], mean[1], mean[2]});
  return {mean[0] / top, mean[1] / top, mean[2] / top};
}

// Combined gain of the maps that cover a stretch of a sensor row, or nothing if no map touches the
// row, which spares callers the multiplication. Overlapping maps multiply, and columns that no map
// reaches keep 1.
std::optional<std::vector<float>> gain_row(const Sensor& s, std::uint32_t row,
                                           std::uint32_t first_column, std::uint32_t count,
                                           std::uint32_t plane) {
  const Rect& a = s.active_area;
  if (a.width == 0 || a.height == 0 || row < a.y || s.gain_maps.empty()) return std::nullopt;
  const std::uint32_t r = row - a.y;
  const double v = (r + 0.5) / a.height;
  std::optional<std::vector<float>> gains;
  // Needs at >= from, since the subtraction is unsigned; both callers test the lower bound first.
  // A pitch of 2 from 1 admits 1, 3, 5, and a pitch of 0 admits just the first position.
  const auto admits = [](std::uint32_t at, std::uint32_t from, std::uint32_t pitch) {
    return pitch == 0 ? at == from : (at - from) % pitch == 0;
  };
  for (const GainMap& m : s.gain_maps) {
    if (plane < m.plane || plane - m.plane >= m.planes || r < m.top || r >= m.bottom ||
        !admits(r, m.top, m.row_pitch))
      continue;
    const std::vector<float> map_row = m.row(plane - m.plane, v);
    if (!gains) gains.emplace(count, 1.0f);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t x = std::uint64_t{first_column} + i;
      if (x < a.x) continue;
      const auto c = static_cast<std::uint32_t>(x - a.x);
      if (c < m.left || c >= m.right || !admits(c, m.left, m.col_pitch)) continue;
      const double last = m.points_h == 0 ? 0.0 : double(m.points_h - 1);
      // Column centre as a fraction of the active width, turned into map points. For width 100, c
      // = 49, origin 0, spacing 0.25 and five points, f = 0.495 / 0.25 = 1.98, so points 1 and 2
      // are blended with weight 0.98 on the second. Clamping makes columns beyond the map use its
      // edge point.
      const double f = std::clamp(((c + 0.5) / a.width - m.origin_h) / m.spacing_h, 0.0, last);
      const auto i0 = std::min(static_cast<std::uint32_t>(f), m.points_h == 0 ? 0 : m.points_h - 1);
      const std::uint32_t i1 = std::min(i0 + 1, m.points_h == 0 ? 0 : m.points_h - 1);
      const float g0 = i0 < map_row.size() ? map_row[i0] : 1.0f,
                  g1 = i1 < map_row.size() ? map_row[i1] : 1.0f;
      (*gains)[i] *= static_cast<float>(g0 + (g1 - g0) * (f - i0));
    }
  }
  return gains;
}

}  // namespace corvanthel_raw::develop
