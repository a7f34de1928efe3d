// Lens remapping: every output pixel samples the source where the lens map sends it, each colour
// channel at its own point, with the vignette gain and the edge mode's coverage. Blocks of
// 64 × 64 output pixels run in parallel, each reading only the source region its samples need.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "corvanthel_algo/lens.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "lens/lens_block.hpp"

namespace corvanthel_algo::lens {

// The processor checks live here, compiled for the build's own instruction set, and not in the
// AVX2 and AVX-512 units: whatever those compile to may use their instructions.
namespace detail {
bool lens_has_avx2() {
  return corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx2;
}
bool lens_has_avx512() {
  return corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx512;
}

bool decodes_as_u8_rgb(DecodeU8Rgb decode, const float* table) {
  // Every code in each channel and position of a step.
  std::uint8_t bytes[256 * 3];
  for (std::size_t i = 0; i < 256 * 3; ++i)
    bytes[i] = static_cast<std::uint8_t>((i / 3 + (i % 3) * 85) & 255);
  float planes[3][256];
  decode(bytes, 256, planes[0], planes[1], planes[2]);
  for (std::size_t p = 0; p < 256; ++p)
    for (std::size_t c = 0; c < 3; ++c)
      if (std::memcmp(&planes[c][p], &table[bytes[p * 3 + c]], sizeof(float)) != 0) return false;
  return true;
}
}  // namespace detail

namespace {

using corvanthel_geom::Rect;
using corvanthel_raster::ColorMode;
using corvanthel_raster::PixelFormat;
using corvanthel_raster::SampleType;
using corvanthel_raster::Surface;

constexpr std::int32_t kBlock = 64;

// Four floats that the compiler keeps in one vector register.
typedef float Lanes __attribute__((vector_size(16)));

// The Catmull-Rom weights of the taps at offsets −1, 0, 1 and 2 (−0.5t³ + t² − 0.5t,
// 1.5t³ − 2.5t² + 1, −1.5t³ + 2t² + 0.5t, 0.5t³ − 0.5t²), all four at once by Horner's rule.
[[gnu::always_inline]] inline Lanes cubic_lanes(float t) {
  constexpr Lanes a{-0.5f, 1.5f, -1.5f, 0.5f}, b{1.0f, -2.5f, 2.0f, -0.5f}, c{-0.5f, 0.0f, 0.5f, 0.0f},
      d{0.0f, 1.0f, 0.0f, 0.0f};
  return ((a * t + b) * t + c) * t + d;
}

[[gnu::always_inline]] inline Lanes load_lanes(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The source values of one block's region, one plane per sample (so that the four taps of a
// row are adjacent), premultiplied when the source has alpha.
struct Region {
  Rect rect;
  std::size_t width = 0;  // pixels per row
  std::size_t plane = 0;  // values per plane
  std::vector<float> planes;
  Rect source;  // the rectangle sampling is clamped to

  // The 4 × 4 taps of the photo point (x, y) and their Catmull-Rom weights: the plane offset of
  // the top-left tap when all sixteen lie inside the region, else the offsets of their rows and
  // columns clamped into it.
  // Left uninitialised on purpose: a point inside the region sets only `origin`, and this is
  // made three times for every pixel.
  struct Taps {
    bool inside;
    std::size_t origin;
    std::array<std::size_t, 4> rows, cols;
    Lanes wx, wy;
  };
  [[gnu::always_inline]] [[nodiscard]] Taps taps(double x, double y) const {
    // A point that is not a number samples the source's corner rather than convert NaN.
    const double xc = std::isnan(x) ? double(source.x0) : std::clamp(x - 0.5, double(source.x0), double(source.x1) - 1.0);
    const double yc = std::isnan(y) ? double(source.y0) : std::clamp(y - 0.5, double(source.y0), double(source.y1) - 1.0);
    // The floor, by truncation corrected below zero.
    auto ix = static_cast<std::int32_t>(xc), iy = static_cast<std::int32_t>(yc);
    ix -= double(ix) > xc;
    iy -= double(iy) > yc;
    Taps t;
    t.inside = false;
    t.wx = cubic_lanes(static_cast<float>(xc - double(ix)));
    t.wy = cubic_lanes(static_cast<float>(yc - double(iy)));
    if (ix - 1 >= rect.x0 && ix + 2 < rect.x1 && iy - 1 >= rect.y0 && iy + 2 < rect.y1) {
      // Inside the region, as nearly every point is: no clamping.
      t.inside = true;
      t.origin = std::size_t(iy - 1 - rect.y0) * width + std::size_t(ix - 1 - rect.x0);
      return t;
    }
    for (int k = 0; k < 4; ++k) {
      t.rows[k] = std::size_t(std::clamp(iy - 1 + k, rect.y0, rect.y1 - 1) - rect.y0) * width;
      t.cols[k] = std::size_t(std::clamp(ix - 1 + k, rect.x0, rect.x1 - 1) - rect.x0);
    }
    return t;
  }
  // The bicubic value of sample `c` at the taps.
  [[gnu::always_inline]] [[nodiscard]] float cubic(const Taps& t, std::size_t c) const {
    const float* p = planes.data() + c * plane;
    Lanes column;
    if (t.inside) {
      p += t.origin;
      column = load_lanes(p) * t.wy[0] + load_lanes(p + width) * t.wy[1] +
               load_lanes(p + 2 * width) * t.wy[2] + load_lanes(p + 3 * width) * t.wy[3];
    } else {
      column = Lanes{0, 0, 0, 0};
      for (int j = 0; j < 4; ++j) {
        const float* row = p + t.rows[j];
        column += Lanes{row[t.cols[0]], row[t.cols[1]], row[t.cols[2]], row[t.cols[3]]} * t.wy[j];
      }
    }
    const Lanes v = column * t.wx;
    return (v[0] + v[1]) + (v[2] + v[3]);
  }
};

// One end of a region axis: the position truncated toward zero plus `margin`, clamped into
// [lo, hi]; positions far outside (or not finite) clamp without converting out of range.
std::int32_t region_end(double v, double margin, std::int32_t lo, std::int32_t hi) {
  if (std::isnan(v)) return lo;
  const double t = std::trunc(std::clamp(v, double(lo) - 8.0, double(hi) + 8.0)) + margin;
  return static_cast<std::int32_t>(std::clamp(t, double(lo), double(hi)));
}

using detail::BlockSamples;

// The samples of one block's pixel centres, row by row, and the box of their points; with the
// flag, the base point is not needed (it may be left unwritten and out of the box).
using BlockMapping = std::function<void(const Rect&, bool, BlockSamples&)>;

Surface remap_blocks(const Surface& source, const Rect& source_rect, const Rect& output_rect,
                     const Edge& edge, const BlockMapping& mapping) {
  const PixelFormat in = source.format();
  const bool transparency = std::holds_alternative<Transparency>(edge);
  const bool extension = std::holds_alternative<EdgeExtension>(edge);
  const Color* color = std::get_if<Color>(&edge);
  PixelFormat out_format = in;
  if (transparency) out_format.alpha = true;
  Surface out(out_format);
  if (output_rect.is_empty() || source_rect.is_empty()) return out;

  const std::size_t channels = corvanthel_color::channels(in.mode);
  const std::size_t in_stride = in.samples_per_pixel();
  const std::size_t out_stride = out_format.samples_per_pixel();
  const bool split = in.mode == ColorMode::Rgb || in.mode == ColorMode::Indexed;
  const bool clamp01 = in.sample != SampleType::F32;
  std::vector<float> fill(out_stride, 0.0f);
  if (color) fill = corvanthel_raster::from_rgba(out_format, color->rgba);
  const float fill_alpha = out_format.alpha ? fill[out_stride - 1] : 1.0f;
  // Without alpha, RGB samples only its three channels' points: the region need not hold the
  // base point, and the pixels whose taps lie inside it take the vector loop.
  const bool plain_rgb = in.mode == ColorMode::Rgb && !in.alpha;
  const bool vector_rgb = plain_rgb && detail::lens_has_avx2();
  const auto rgb_inside =
      detail::lens_has_avx512() ? detail::rgb_inside_avx512 : detail::rgb_inside_avx2;
  // 8-bit plain RGB reads its regions' bytes and decodes them through a table made by the
  // surface's own decoding, so that the values are those `read_region` gives.
  const bool u8_rgb = plain_rgb && in.sample == SampleType::U8;
  static const std::array<float, 256> u8_values = [] {
    std::vector<std::uint8_t> bytes(256 * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i / 3);
    const Rect row{0, 0, 256, 1};
    const std::vector<float> decoded =
        Surface::from_interleaved(PixelFormat{ColorMode::Rgb, SampleType::U8, false}, row, bytes)
            .read_region(row);
    std::array<float, 256> values{};
    for (std::size_t i = 0; i < 256; ++i) values[i] = decoded[i * 3];
    return values;
  }();
  // The widest vector decoding that gives the table's values.
  static const detail::DecodeU8Rgb u8_vector = [] {
    detail::DecodeU8Rgb found = nullptr;
    if (detail::lens_has_avx2() && detail::decodes_as_u8_rgb(detail::decode_u8_rgb_avx2, u8_values.data()))
      found = detail::decode_u8_rgb_avx2;
    if (detail::lens_has_avx512() &&
        detail::decodes_as_u8_rgb(detail::decode_u8_rgb_avx512, u8_values.data()))
      found = detail::decode_u8_rgb_avx512;
    return found;
  }();
  const detail::DecodeU8Rgb vector_decode = u8_rgb ? u8_vector : nullptr;
  // Plain RGB with edge extension needs the base point neither for taps nor for coverage.
  const bool without_base = plain_rgb && extension;
  // 8-bit plain RGB with edge extension: the AVX-512 loop stores the codes of the pixels it does
  // straight into the output tile, as `write_region` would encode their values. Where it leaves
  // pixels to the loop below, the block goes through `write_region` after all, its codes decoded
  // back into the values first: decoding a code and encoding the value gives back the code (the
  // check below makes sure), so those pixels keep their codes.
  static const bool codes_round_trip = [] {
    for (std::size_t c = 0; c < 256; ++c)
      if (corvanthel_color::encode_u8(u8_values[c]) != c) return false;
    return true;
  }();
  const bool store_codes =
      u8_rgb && extension && vector_rgb && detail::lens_has_avx512() && codes_round_trip;

  // One block of output values into `dst`, rows `row` floats apart, every pixel written; `next`,
  // the block done after it, or empty. With `codes` (where `store_codes`), the block's corner in
  // the output tile, whose rows are `code_row` bytes apart: true when every pixel's code is
  // stored there and nothing is left to write, else false with every value in `dst`.
  const auto block = [&](const Rect& r, float* dst, std::size_t row, const Rect& next,
                         std::uint8_t* codes, std::size_t code_row) {
    const auto bw = static_cast<std::size_t>(r.width()), bh = static_cast<std::size_t>(r.height());
    const auto out_at = [&](std::size_t p) { return dst + (p / bw) * row + (p % bw) * out_stride; };
    // Kept per thread: a block's samples and source values are large enough that fresh ones
    // would cost their page faults again for every block.
    thread_local BlockSamples samples;
    mapping(r, without_base, samples);
    const bool any = samples.any;
    const double lx = samples.lx, ly = samples.ly, hx = samples.hx, hy = samples.hy;
    const auto fill_absent = [&] {
      if (any && std::memchr(samples.has.data(), 0, bw * bh) == nullptr) return;
      for (std::size_t p = 0; p < bw * bh; ++p)
        if (!any || !samples.has[p]) std::copy_n(fill.data(), out_stride, out_at(p));
    };
    Region region;
    // Kept per thread, as the samples are.
    thread_local std::vector<float> interleaved, planes;
    region.planes = std::move(planes);
    struct GiveBack {
      Region& r;
      ~GiveBack() { planes = std::move(r.planes); }
    } give_back{region};
    if (any) {
      // Each end is kept a pixel from the source's far side, so that a block whose points all
      // lie beyond one border still reads that border's row or column: the taps clamp into
      // the source there, and edge extension repeats it rather than leaving the block empty.
      region.rect = {region_end(lx, -3.0, source_rect.x0, source_rect.x1 - 1),
                     region_end(ly, -3.0, source_rect.y0, source_rect.y1 - 1),
                     region_end(hx, 4.0, source_rect.x0 + 1, source_rect.x1),
                     region_end(hy, 4.0, source_rect.y0 + 1, source_rect.y1)};
    }
    if (!any || region.rect.is_empty()) {
      // Nothing sampled: the fill everywhere.
      for (std::size_t p = 0; p < bw * bh; ++p) std::copy_n(fill.data(), out_stride, out_at(p));
      return false;
    }
    fill_absent();
    region.source = source_rect;
    region.width = static_cast<std::size_t>(region.rect.width());
    region.plane = region.width * static_cast<std::size_t>(region.rect.height());
    region.planes.resize(region.plane * in_stride);
    if (u8_rgb) {
      // The common 8-bit photo: its stored bytes, read in its tiles (an absent tile holds the
      // default pixel), straight into the three planes, each byte through the table of its
      // decoded value.
      float* const r = region.planes.data();
      float* const g = r + region.plane;
      float* const b = g + region.plane;
      const std::span<const std::uint8_t> absent = source.default_bytes();
      constexpr std::int32_t kAhead = 6;
      for (const corvanthel_geom::TileCoord t : region.rect.tiles()) {
        const Rect tile_rect = Rect::of_tile(t);
        const Rect clip = tile_rect.intersect(region.rect);
        const auto it = source.tiles().find(t);
        const std::uint8_t* const bytes =
            it != source.tiles().end() && it->second ? it->second->data.data() : nullptr;
        const auto cw = static_cast<std::size_t>(clip.width());
        for (std::int32_t y = clip.y0; y < clip.y1; ++y) {
          const std::size_t p0 = std::size_t(y - region.rect.y0) * region.width +
                                 std::size_t(clip.x0 - region.rect.x0);
          if (!bytes) {
            std::fill_n(r + p0, cw, u8_values[absent[0]]);
            std::fill_n(g + p0, cw, u8_values[absent[1]]);
            std::fill_n(b + p0, cw, u8_values[absent[2]]);
            continue;
          }
          const std::uint8_t* px =
              bytes +
              (std::size_t(y - tile_rect.y0) * 256 + std::size_t(clip.x0 - tile_rect.x0)) * 3;
          // The row some way ahead asked of memory, its last line too: a row is decoded in far
          // less time than memory takes to answer.
          if (y + kAhead < clip.y1) {
            const std::uint8_t* const ahead = px + kAhead * 256 * 3;
            for (std::size_t k = 0; k < cw * 3; k += 64) __builtin_prefetch(ahead + k);
            __builtin_prefetch(ahead + cw * 3 - 1);
          }
          if (vector_decode) {
            vector_decode(px, cw, r + p0, g + p0, b + p0);
            continue;
          }
          for (std::size_t p = p0; p < p0 + cw; ++p, px += 3) {
            r[p] = u8_values[px[0]];
            g[p] = u8_values[px[1]];
            b[p] = u8_values[px[2]];
          }
        }
      }
    } else if (source.read_region_into(region.rect, interleaved); in.alpha) {
      for (std::size_t p = 0; p < region.plane; ++p) {
        const float* px = interleaved.data() + p * in_stride;
        for (std::size_t c = 0; c < in_stride; ++c)
          region.planes[c * region.plane + p] = c < channels ? px[c] * px[channels] : px[c];
      }
    } else if (in_stride == 3) {
      // The common photo: one pass over the region for its three planes.
      float* const r = region.planes.data();
      float* const g = r + region.plane;
      float* const b = g + region.plane;
      const float* px = interleaved.data();
      for (std::size_t p = 0; p < region.plane; ++p, px += 3) {
        r[p] = px[0];
        g[p] = px[1];
        b[p] = px[2];
      }
    } else {
      for (std::size_t c = 0; c < in_stride; ++c) {
        float* plane = region.planes.data() + c * region.plane;
        for (std::size_t p = 0; p < region.plane; ++p) plane[p] = interleaved[p * in_stride + c];
      }
    }

    // The next block's region, guessed as this one moved as far as the blocks lie apart, asked
    // of memory now: this block's sums take longer than memory takes to answer, and nothing is
    // read here that the guess gets wrong.
    if (u8_rgb && !next.is_empty()) {
      const Rect guess = region.rect.translate(next.x0 - r.x0, next.y0 - r.y0).intersect(source_rect);
      for (const corvanthel_geom::TileCoord t : guess.tiles()) {
        const auto it = source.tiles().find(t);
        if (it == source.tiles().end() || !it->second) continue;
        const Rect tile_rect = Rect::of_tile(t);
        const Rect clip = tile_rect.intersect(guess);
        const auto bytes_wide = static_cast<std::size_t>(clip.width()) * 3;
        for (std::int32_t y = clip.y0; y < clip.y1; ++y) {
          const std::uint8_t* const px =
              it->second->data.data() +
              (std::size_t(y - tile_rect.y0) * 256 + std::size_t(clip.x0 - tile_rect.x0)) * 3;
          for (std::size_t k = 0; k < bytes_wide; k += 64) __builtin_prefetch(px + k, 0, 2);
          __builtin_prefetch(px + bytes_wide - 1, 0, 2);
        }
      }
    }

    const double sx0 = source_rect.x0, sx1 = source_rect.x1, sy0 = source_rect.y0, sy1 = source_rect.y1;
    // Plain RGB pixels whose taps lie inside the region take the vector loop first; the loop
    // below does the rest and the edge mode's coverage of all.
    thread_local std::vector<std::uint8_t> done;
    done.assign(bw * bh, 0);
    if (vector_rgb)
      rgb_inside({&samples, bw, region.planes.data(), region.plane, region.width,
                  static_cast<std::size_t>(region.rect.height()), double(region.rect.x0),
                  double(region.rect.y0), clamp01, dst, out_stride, row, done.data(), codes,
                  code_row});
    if (codes) {
      // Pixels the loop stored as codes are marked 2, those it did as values 1.
      if (std::memchr(done.data(), 0, done.size()) == nullptr &&
          std::memchr(done.data(), 1, done.size()) == nullptr)
        return true;
      for (std::size_t p = 0; p < bw * bh; ++p) {
        if (done[p] != 2) continue;
        const std::uint8_t* const c = codes + (p / bw) * code_row + (p % bw) * 3;
        float* const o = out_at(p);
        for (std::size_t i = 0; i < 3; ++i) o[i] = u8_values[c[i]];
      }
    }
    const double* const base_x = samples.at(BlockSamples::kBaseX);
    const double* const base_y = samples.at(BlockSamples::kBaseY);
    const double* const gains = samples.at(BlockSamples::kGain);
    const double* const xs[3] = {samples.at(BlockSamples::kRedX), samples.at(BlockSamples::kGreenX),
                                 samples.at(BlockSamples::kBlueX)};
    const double* const ys[3] = {samples.at(BlockSamples::kRedY), samples.at(BlockSamples::kGreenY),
                                 samples.at(BlockSamples::kBlueY)};
    // `kPlainRgb`: three colour channels sampled apart and no alpha to divide by, the common
    // photo; the loop is compiled for it on its own.
    const auto run = [&]<bool kPlainRgb>() {
      float v[8];
      for (std::size_t p = 0, j = 0; j < bh; ++j)
      for (std::size_t i = 0; i < bw; ++i, ++p) {
        if (!samples.has[p]) continue;
        // Done by the vector loop, and nothing to add with edge extension.
        if (extension && done[p]) continue;
        const double bx = base_x[p], by = base_y[p];
        double c = 1.0;
        if (!extension) {
          const double cx = std::clamp(std::min(bx - sx0, sx1 - bx) + 0.5, 0.0, 1.0);
          const double cy = std::clamp(std::min(by - sy0, sy1 - by) + 0.5, 0.0, 1.0);
          c = std::isnan(cx * cy) ? 0.0 : cx * cy;
        }
        float* o = dst + j * row + i * out_stride;
        const auto g = static_cast<float>(gains[p]);
        float a = 1.0f;
        if constexpr (kPlainRgb) {
          for (std::size_t i = 0; i < 3; ++i) {
            const float x = done[p] ? o[i] : g * region.cubic(region.taps(xs[i][p], ys[i][p]), i);
            v[i] = clamp01 && !done[p] ? std::clamp(x, 0.0f, 1.0f) : x;
          }
        } else {
          // The base point serves alpha and the channels that are not sampled apart.
          const Region::Taps base = region.taps(bx, by);
          if (in.alpha) a = std::clamp(region.cubic(base, channels), 0.0f, 1.0f);
          for (std::size_t i = 0; i < channels; ++i) {
            float x = split && i < 3 ? region.cubic(region.taps(xs[i][p], ys[i][p]), i) : region.cubic(base, i);
            if (in.alpha) x = a > 0.000001f ? x / a : 0.0f;
            if (in.mode == ColorMode::Cmyk) x = 1.0f - g * (1.0f - x);
            else if (in.mode != ColorMode::Lab || i == 0) x = g * x;
            if (clamp01) x = std::clamp(x, 0.0f, 1.0f);
            v[i] = x;
          }
        }
        const auto cf = static_cast<float>(c);
        if (c >= 1.0 || !color) {
          for (std::size_t i = 0; i < channels; ++i) o[i] = v[i];
          if (out_format.alpha) o[out_stride - 1] = cf * a;
        } else {
          const float big_a = cf * a + (1.0f - cf) * fill_alpha;
          for (std::size_t i = 0; i < channels; ++i)
            o[i] = big_a <= 0.000001f ? 0.0f : (cf * a * v[i] + (1.0f - cf) * fill_alpha * fill[i]) / big_a;
          if (out_format.alpha) o[out_stride - 1] = big_a;
        }
      }
    };
    // With edge extension a pixel the vector loop did needs nothing more: a block it did whole
    // is finished.
    if (extension && vector_rgb && std::memchr(done.data(), 0, done.size()) == nullptr)
      return false;
    if (plain_rgb)
      run.template operator()<true>();
    else
      run.template operator()<false>();
    return false;
  };

  // One task per tile of the output: each block's values go straight into the tile, encoded as
  // they are made. The tiles are had at once: they take the memory of dead tiles first and share
  // one region for the rest, whose pages fault in far fewer and cheaper steps than those of tiles
  // allocated one by one on the workers.
  constexpr std::int32_t kTileEdge = 256;
  const corvanthel_geom::TileCoord first = corvanthel_geom::TileCoord::of_pixel(output_rect.x0, output_rect.y0);
  const corvanthel_geom::TileCoord last = corvanthel_geom::TileCoord::of_pixel(output_rect.x1 - 1, output_rect.y1 - 1);
  std::vector<corvanthel_geom::TileCoord> coords;
  for (std::int32_t ty = first.ty; ty <= last.ty; ++ty)
    for (std::int32_t tx = first.tx; tx <= last.tx; ++tx) coords.push_back({tx, ty});
  std::vector<bool> zeroed;
  std::vector<std::shared_ptr<corvanthel_raster::Tile>> made = corvanthel_raster::fresh_tiles(
      coords.size(), corvanthel_raster::kTilePixels * out_format.bytes_per_pixel(), zeroed);
  corvanthel_base::pool_for(std::size_t{0}, coords.size(), [&](std::size_t k) {
    const auto [tx, ty] = coords[k];
    const Rect whole{
        static_cast<std::int32_t>(std::int64_t{tx} * kTileEdge),
        static_cast<std::int32_t>(std::int64_t{ty} * kTileEdge),
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{tx} * kTileEdge + kTileEdge,
                                                         std::numeric_limits<std::int32_t>::max())),
        static_cast<std::int32_t>(std::min<std::int64_t>(
            std::int64_t{ty} * kTileEdge + kTileEdge, std::numeric_limits<std::int32_t>::max()))};
    const Rect area = whole.intersect(output_rect);
    if (area.is_empty()) {
      made[k].reset();
      return;
    }
    // A tile the output covers in part holds the zero bytes of a new surface's default pixel
    // outside the area.
    if (!zeroed[k] && (area.width() < kTileEdge || area.height() < kTileEdge))
      std::memset(made[k]->data.data(), 0, made[k]->data.size());
    // A surface of this one tile, which the blocks write into, or whose bytes they store codes in.
    std::uint8_t* const tile_bytes = store_codes ? made[k]->data.data() : nullptr;
    constexpr std::size_t kCodeRow = std::size_t{kTileEdge} * 3;
    Surface target(out_format);
    target.set_tile(coords[k], std::move(made[k]));
    thread_local std::vector<float> values;
    const auto block_at = [&](std::int64_t x, std::int64_t y) {
      if (y >= area.y1) return Rect{};
      return Rect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                  static_cast<std::int32_t>(std::min<std::int64_t>(x + kBlock, area.x1)),
                  static_cast<std::int32_t>(std::min<std::int64_t>(y + kBlock, area.y1))};
    };
    for (std::int64_t y = area.y0; y < area.y1; y += kBlock)
      for (std::int64_t x = area.x0; x < area.x1; x += kBlock) {
        const Rect r = block_at(x, y);
        const Rect next = x + kBlock < area.x1 ? block_at(x + kBlock, y) : block_at(area.x0, y + kBlock);
        const auto bw = static_cast<std::size_t>(r.width());
        // From a cache line on, as the vector loop's stores of sixteen pixels then are.
        const std::size_t size = bw * static_cast<std::size_t>(r.height()) * out_stride;
        values.resize(size + detail::kLineSlack<float>);
        float* const at = detail::line_start(values);
        std::uint8_t* const codes = tile_bytes
                                        ? tile_bytes + std::size_t(r.y0 - whole.y0) * kCodeRow +
                                              std::size_t(r.x0 - whole.x0) * 3
                                        : nullptr;
        if (!block(r, at, bw * out_stride, next, codes, kCodeRow))
          target.write_region(r, std::span<const float>(at, size));
      }
    made[k] = target.tiles().find(coords[k])->second;
  });
  for (std::size_t k = 0; k < coords.size(); ++k)
    if (made[k]) out.set_tile(coords[k], std::move(made[k]));
  out.prune();
  return out;
}

}  // namespace

Surface remap(const Surface& source, const Rect& source_rect, const Rect& output_rect,
              const Edge& edge, const LensMapping& mapping) {
  return remap_blocks(source, source_rect, output_rect, edge,
                      [&](const Rect& r, bool without_base, BlockSamples& out) {
                        const auto w = static_cast<std::size_t>(r.width());
                        out.resize(w * static_cast<std::size_t>(r.height()));
                        out.any = false;
                        double* to[BlockSamples::kCoords];
                        for (std::size_t c = 0; c < BlockSamples::kCoords; ++c)
                          to[c] = out.at(static_cast<BlockSamples::Coord>(c));
                        for (std::int32_t y = r.y0; y < r.y1; ++y)
                          for (std::int32_t x = r.x0; x < r.x1; ++x) {
                            const std::size_t p = std::size_t(y - r.y0) * w + std::size_t(x - r.x0);
                            const auto s = mapping(double(x) + 0.5, double(y) + 0.5);
                            out.has[p] = s.has_value();
                            if (!s) continue;
                            const Point* pts[4] = {&s->base, &s->red, &s->green, &s->blue};
                            for (std::size_t k = 0; k < 4; ++k) {
                              to[2 * k][p] = pts[k]->x;
                              to[2 * k + 1][p] = pts[k]->y;
                            }
                            to[BlockSamples::kGain][p] = s->gain;
                            if (!out.any) {
                              out.any = true;
                              out.lx = out.ly = INFINITY;
                              out.hx = out.hy = -INFINITY;
                            }
                            for (std::size_t k = without_base ? 1 : 0; k < 4; ++k) {
                              out.lx = std::min(out.lx, pts[k]->x), out.hx = std::max(out.hx, pts[k]->x);
                              out.ly = std::min(out.ly, pts[k]->y), out.hy = std::max(out.hy, pts[k]->y);
                            }
                          }
                      });
}

Surface correct(const Surface& surface, const Rect& bounds, const LensCorrection& correction) {
  const LensMap map(correction, bounds);
  if (detail::lens_has_avx2()) {
    const auto block =
        detail::lens_has_avx512() ? detail::map_block_avx512 : detail::map_block_avx2;
    return remap_blocks(surface, bounds, bounds, correction.edge,
                        [&map, block](const Rect& r, bool without_base, BlockSamples& out) {
                          block(map.terms(), r, without_base, out);
                        });
  }
  return remap(surface, bounds, bounds, correction.edge, [&map](double x, double y) { return map.sample(x, y); });
}

}  // namespace corvanthel_algo::lens
