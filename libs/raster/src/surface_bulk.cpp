// Whole-surface format conversion and the bulk readers and writers.
#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_raster/surface.hpp"
#include "pixel_codec.hpp"
#include "streaming.hpp"
#include "surface_detail.hpp"
#include "tile_memory.hpp"

namespace corvanthel_raster {

using corvanthel_base::panic;
using corvanthel_color::channels;
using corvanthel_geom::tile_rect;

namespace {

using Rgba8 = std::array<std::uint8_t, 4>;

bool is_u8_with_alpha(const PixelFormat& f, ColorMode mode) {
  return f.mode == mode && f.sample == SampleType::U8 && f.alpha;
}

static_assert(sizeof(Rgba) == 4 * sizeof(float) && sizeof(Rgba8) == 4);

// Rgba pixels side by side are read and written as one run of floats.
inline float* floats(Rgba* p) { return reinterpret_cast<float*>(p); }
inline const float* floats(const Rgba* p) { return reinterpret_cast<const float*>(p); }

// 8-bit gray and alpha: (g, g, g, a) / 255, sixteen, then eight, then single pixels at a time.
template <std::size_t N>
inline void gray_alpha8_block(const std::uint8_t* src, Rgba* dst) {
  float v[2 * N];
  if constexpr (N >= 8)
    detail::decode_u8_run(src, 2 * N, v);
  else
    for (std::size_t k = 0; k < 2 * N; ++k) v[k] = corvanthel_color::decode_u8(src[k]);
  float out[4 * N];
  for (std::size_t i = 0; i < N; ++i) {
    out[4 * i] = v[2 * i];
    out[4 * i + 1] = v[2 * i];
    out[4 * i + 2] = v[2 * i];
    out[4 * i + 3] = v[2 * i + 1];
  }
  std::memcpy(floats(dst), out, sizeof out);
}

void gray_alpha8_row(const std::uint8_t* src, std::size_t n, Rgba* dst) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) gray_alpha8_block<16>(src + 2 * i, dst + i);
  for (; i + 8 <= n; i += 8) gray_alpha8_block<8>(src + 2 * i, dst + i);
  for (; i < n; ++i) gray_alpha8_block<1>(src + 2 * i, dst + i);
}

// 8-bit RGBA: each byte / 255, sixteen bytes at a time.
void rgba8_row(const std::uint8_t* src, std::size_t n, Rgba* dst) {
  detail::decode_u8_run(src, 4 * n, floats(dst));
}

// Gray-like and RGB-like pixels whose straight RGBA is their own values, decoded directly.
template <SampleType S, std::size_t Ch, bool Alpha>
void passthrough_row(const std::uint8_t* src, std::size_t n, Rgba* dst) {
  constexpr std::size_t w = corvanthel_color::bytes(S);
  constexpr std::size_t bpp = (Ch + (Alpha ? 1 : 0)) * w;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = src + i * bpp;
    const float a = Alpha ? detail::load_sample<S>(p + Ch * w) : 1.0f;
    if constexpr (Ch == 1) {
      const float g = detail::load_sample<S>(p);
      dst[i] = {g, g, g, a};
    } else {
      dst[i] = {detail::load_sample<S>(p), detail::load_sample<S>(p + w),
                detail::load_sample<S>(p + 2 * w), a};
    }
  }
}

template <SampleType S>
bool passthrough_row_for(const PixelFormat& f, const std::uint8_t* src, std::size_t n, Rgba* dst) {
  switch (f.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      f.alpha ? passthrough_row<S, 1, true>(src, n, dst) : passthrough_row<S, 1, false>(src, n, dst);
      return true;
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
      if (f.alpha)
        detail::decode_run<S>(src, 4 * n, floats(dst));  // stored order is already RGBA
      else
        passthrough_row<S, 3, false>(src, n, dst);
      return true;
    default: return false;
  }
}

// Whether `rgba_row` gives each pixel's stored samples decoded in their stored order: RGB-like
// pixels with alpha are stored in RGBA order, and these conversions pass their values unchanged.
bool rgba_is_stored_order(const PixelFormat& f, RgbaConvert convert) {
  if (is_u8_with_alpha(f, ColorMode::Rgb)) return true;
  const bool rgb_like =
      f.mode == ColorMode::Rgb || f.mode == ColorMode::Indexed || f.mode == ColorMode::Multichannel;
  return f.alpha && rgb_like && (convert == &to_rgba || convert == &to_rgba_unclamped);
}

// Straight RGBA of `n` stored pixels. `to_rgba` and `to_rgba_unclamped` give every gray-like and
// RGB-like pixel its own values, so those formats are decoded directly without calling either.
void rgba_row(const PixelFormat& f, const std::uint8_t* src, std::size_t n, Rgba* dst,
              RgbaConvert convert) {
  if (is_u8_with_alpha(f, ColorMode::Grayscale)) return gray_alpha8_row(src, n, dst);
  if (is_u8_with_alpha(f, ColorMode::Rgb)) return rgba8_row(src, n, dst);
  if (convert == &to_rgba || convert == &to_rgba_unclamped) {
    bool done = false;
    switch (f.sample) {
      case SampleType::U8: done = passthrough_row_for<SampleType::U8>(f, src, n, dst); break;
      case SampleType::U16: done = passthrough_row_for<SampleType::U16>(f, src, n, dst); break;
      case SampleType::F32: done = passthrough_row_for<SampleType::F32>(f, src, n, dst); break;
    }
    if (done) return;
  }
  const std::size_t spp = f.samples_per_pixel();
  const std::size_t bpp = f.bytes_per_pixel();
  float values[5];
  for (std::size_t i = 0; i < n; ++i) {
    detail::decode_samples(f.sample, src + i * bpp, spp, values);
    dst[i] = convert(f, std::span<const float>(values, spp));
  }
}

inline Rgba8 quantise(const Rgba& v) {
  return {corvanthel_color::encode_u8(v[0]), corvanthel_color::encode_u8(v[1]),
          corvanthel_color::encode_u8(v[2]), corvanthel_color::encode_u8(v[3])};
}

void quantise_row(const Rgba* src, std::size_t n, Rgba8* dst) {
  detail::encode_u8_run(floats(src), 4 * n, dst->data());
}

// Format conversion of one tile, a row at a time: decode the row, convert each pixel as
// `convert_pixel` does, encode the row. Within one mode and alpha layout the values pass
// unchanged and only the sample coding changes.
void convert_tile(const PixelFormat& from, const PixelFormat& to, const std::uint8_t* src,
                  std::uint8_t* dst) {
  const std::size_t fs = from.samples_per_pixel(), ts = to.samples_per_pixel();
  const std::size_t src_row = 256 * from.bytes_per_pixel(), dst_row = 256 * to.bytes_per_pixel();
  const bool same_values = from.mode == to.mode && from.alpha == to.alpha;
  if (same_values) {
    // Only the sample coding changes: the whole tile is re-coded in one run.
    detail::transcode_samples(from.sample, src, kTilePixels * fs, to.sample, dst);
    return;
  }
  if (from.mode == to.mode && from.sample == to.sample && !from.alpha && to.alpha &&
      from.sample != SampleType::F32) {
    // Alpha added to integer codes within one mode: every code decodes and encodes back to
    // itself, and alpha takes the code of 1.
    const std::size_t colour = from.bytes_per_pixel(), alpha = to.bytes_per_pixel() - colour;
    const float one = 1.0f;
    std::uint8_t code[2];
    detail::encode_samples(to.sample, &one, 1, code);
    for (std::size_t i = 0; i < kTilePixels; ++i) {
      std::memcpy(dst + i * (colour + alpha), src + i * colour, colour);
      std::memcpy(dst + i * (colour + alpha) + colour, code, alpha);
    }
    return;
  }
  std::vector<float> in(256 * fs), out(256 * ts);
  for (std::size_t row = 0; row < 256; ++row) {
    detail::decode_samples(from.sample, src + row * src_row, 256 * fs, in.data());
    for (std::size_t i = 0; i < 256; ++i)
      detail::convert_pixel_into(from, to, in.data() + i * fs, out.data() + i * ts);
    detail::encode_samples(to.sample, out.data(), 256 * ts, dst + row * dst_row);
  }
}

}  // namespace

Surface Surface::convert(const PixelFormat& target) const {
  const std::vector<float> def = default_pixel();
  float converted[5];
  const std::size_t n = detail::convert_pixel_into(format_, target, def.data(), converted);
  Surface result = with_default(target, std::span<const float>(converted, n));
  // A tile stored at many places is converted once and its result shared the same way, so a
  // uniform region stays one tile.
  std::unordered_map<const Tile*, std::shared_ptr<Tile>> shared;
  std::size_t fresh = 0;
  for (const auto& [coord, tile] : tiles_)
    if (tile.use_count() == 1 || shared.try_emplace(tile.get()).second) ++fresh;
  const detail::TileBatch batch(fresh, kTilePixels * target.bytes_per_pixel());
  for (const auto& [coord, tile] : tiles_) {
    std::shared_ptr<Tile>* memo = nullptr;
    if (tile.use_count() > 1) {
      memo = &shared.at(tile.get());
      if (*memo) {
        result.tiles_.emplace_hint(result.tiles_.end(), coord, *memo);
        continue;
      }
    }
    const Tile* src = find_tile(coord);
    // Every byte of the new tile is written below, so it starts as unfilled memory.
    auto dst = std::make_shared<Tile>();
    dst->data = TileData::for_overwrite(kTilePixels * target.bytes_per_pixel());
    convert_tile(format_, target, src->data.data(), dst->data.data());
    if (memo) *memo = dst;
    result.tiles_.emplace_hint(result.tiles_.end(), coord, std::move(dst));
  }
  return result;
}

void Surface::read_rgba_with(const Rect& rect, std::span<Rgba> out, RgbaConvert convert) const {
  const std::size_t count = detail::region_count(rect, 1, sizeof(Rgba));
  if (out.size() < count) panic("output too short for the region");
  if (count == 0) return;
  const std::vector<float> def_values = default_pixel();
  const Rgba def = convert(format_, def_values);
  const std::size_t width = static_cast<std::size_t>(rect.width());
  const std::size_t bpp = format_.bytes_per_pixel();
  // A large output of stored samples is written around the caches (see read_rgba8_into).
  const detail::SampleRecoder recoder(format_.sample, SampleType::F32);
  std::optional<detail::StreamingWriter> streaming;
  if (rgba_is_stored_order(format_, convert) && recoder.can_stream() &&
      count * sizeof(Rgba) >= detail::kStreamedOutputBytes)
    streaming.emplace(recoder);
  for (TileCoord t : rect.tiles()) {
    const Rect clip = tile_rect(t).intersect(rect);
    const std::size_t cw = static_cast<std::size_t>(clip.width());
    const Tile* tile = find_tile(t);
    for (std::int32_t y = clip.y0; y < clip.y1; ++y) {
      Rgba* dst = out.data() + std::size_t(std::int64_t(y) - rect.y0) * width + std::size_t(std::int64_t(clip.x0) - rect.x0);
      if (streaming && tile) {
        const std::uint8_t* src = tile->data.data() + detail::tile_offset(clip.x0, y, bpp);
        if (y + 1 < clip.y1) detail::prefetch_segment<false>(src + 256 * bpp, cw * bpp);
        streaming->write(y, src, cw * 4, reinterpret_cast<std::uint8_t*>(floats(dst)));
        continue;
      }
      if (!streaming && y + 1 < clip.y1)
        detail::prefetch_segment<true>(dst + width, cw * sizeof(Rgba));
      if (tile)
        rgba_row(format_, tile->data.data() + detail::tile_offset(clip.x0, y, bpp), cw, dst, convert);
      else
        std::fill(dst, dst + cw, def);
    }
  }
}

void Surface::read_rgba8_into(const Rect& rect, std::span<Rgba8> out) const {
  const std::size_t count = detail::region_count(rect, 1, sizeof(Rgba8));
  if (out.size() < count) panic("output too short for the region");
  if (count == 0) return;
  const std::vector<float> def_values = default_pixel();
  const Rgba8 def = quantise(to_rgba(format_, def_values));
  const std::size_t width = static_cast<std::size_t>(rect.width());
  const std::size_t bpp = format_.bytes_per_pixel();
  // RGB + alpha pixels are stored in RGBA order: their samples are re-coded straight into the
  // output, each byte what quantising the decoded value gives.
  const bool copy_bytes = format_.mode == ColorMode::Rgb && format_.alpha;
  // A large output is written around the caches, which then hold the stored rows alone.
  const detail::SampleRecoder recoder(format_.sample, SampleType::U8);
  std::optional<detail::StreamingWriter> streaming;
  if (copy_bytes && recoder.can_stream() && count * sizeof(Rgba8) >= detail::kStreamedOutputBytes)
    streaming.emplace(recoder);
  std::vector<Rgba> scratch;
  for (TileCoord t : rect.tiles()) {
    const Rect clip = tile_rect(t).intersect(rect);
    const std::size_t cw = static_cast<std::size_t>(clip.width());
    const Tile* tile = find_tile(t);
    if (tile && !copy_bytes && scratch.size() < cw) scratch.resize(cw);
    for (std::int32_t y = clip.y0; y < clip.y1; ++y) {
      Rgba8* dst = out.data() + std::size_t(std::int64_t(y) - rect.y0) * width + std::size_t(std::int64_t(clip.x0) - rect.x0);
      if (!tile) {
        std::fill(dst, dst + cw, def);
        continue;
      }
      const std::uint8_t* src = tile->data.data() + detail::tile_offset(clip.x0, y, bpp);
      if (copy_bytes) {
        // A stored row of wide samples in a tile fills half or all of a 4 KiB page, where the
        // hardware prefetchers stop: the next row is asked for while this one is converted.
        if (y + 1 < clip.y1) detail::prefetch_segment<false>(src + 256 * bpp, cw * bpp);
        if (streaming)
          streaming->write(y, src, cw * 4, dst->data());
        else
          recoder.plain(src, cw * 4, dst->data());
      } else {
        rgba_row(format_, src, cw, scratch.data(), &to_rgba);
        quantise_row(scratch.data(), cw, dst);
      }
    }
  }
}

std::vector<std::uint8_t> Surface::to_interleaved(const Rect& rect) const {
  const std::size_t bpp = format_.bytes_per_pixel();
  std::vector<std::uint8_t> out(detail::region_count(rect, bpp, 1), 0);
  if (out.empty()) return out;
  const std::size_t width = static_cast<std::size_t>(rect.width());
  for (TileCoord t : rect.tiles()) {
    const Rect clip = tile_rect(t).intersect(rect);
    const std::size_t cw = static_cast<std::size_t>(clip.width());
    const Tile* tile = find_tile(t);
    for (std::int32_t y = clip.y0; y < clip.y1; ++y) {
      std::uint8_t* dst =
          out.data() + (std::size_t(std::int64_t(y) - rect.y0) * width + std::size_t(std::int64_t(clip.x0) - rect.x0)) * bpp;
      if (tile)
        std::memcpy(dst, tile->data.data() + detail::tile_offset(clip.x0, y, bpp), cw * bpp);
      else
        detail::fill_pixels(dst, default_.data(), bpp, cw);
    }
  }
  return out;
}

void Surface::write_interleaved(const Rect& rect, std::span<const std::uint8_t> bytes) {
  const std::size_t bpp = format_.bytes_per_pixel();
  if (!detail::region_matches(rect, bpp, bytes.size())) panic("interleaved length mismatch");
  const std::size_t width = static_cast<std::size_t>(rect.width());
  const detail::TileBatch batch(detail::fresh_whole_tiles(tiles_, rect), kTilePixels * bpp);
  // Large writes store the tiles they overwrite around the caches, as in write_region.
  const detail::SampleRecoder copier(SampleType::U8, SampleType::U8);
  std::optional<detail::StreamingWriter> streaming;
  if (copier.can_stream() && bytes.size() >= detail::kStreamedOutputBytes)
    streaming.emplace(copier);
  for (TileCoord t : rect.tiles()) {
    const Rect clip = tile_rect(t).intersect(rect);
    const std::size_t cw = static_cast<std::size_t>(clip.width());
    const bool stream = streaming && detail::owns_tile(tiles_, t);
    Tile& tile = tile_for_write(t, clip);
    for (std::int32_t y = clip.y0; y < clip.y1; ++y) {
      const std::uint8_t* src =
          bytes.data() + (std::size_t(std::int64_t(y) - rect.y0) * width + std::size_t(std::int64_t(clip.x0) - rect.x0)) * bpp;
      if (y + 1 < clip.y1) detail::prefetch_segment<false>(src + width * bpp, cw * bpp);
      std::uint8_t* dst = tile.data.data() + detail::tile_offset(clip.x0, y, bpp);
      if (stream)
        streaming->write(0, src, cw * bpp, dst);
      else
        std::memcpy(dst, src, cw * bpp);
    }
  }
}

Surface Surface::from_interleaved(const PixelFormat& format, const Rect& rect,
                                  std::span<const std::uint8_t> bytes) {
  Surface s(format);
  s.write_interleaved(rect, bytes);
  return s;
}

void Surface::sample_row_strided(std::int32_t y, std::int32_t x0, std::int32_t step,
                                 std::size_t channel, std::span<float> out) const {
  const std::size_t spp = format_.samples_per_pixel();
  if (channel >= spp) panic("channel past the samples of the pixel");
  const std::vector<float> def_values = default_pixel();
  const float m = def_values[channel];
  const std::int64_t s = step < 1 ? 1 : step;
  const std::size_t bpp = format_.bytes_per_pixel();
  const std::size_t sample_offset = channel * corvanthel_color::bytes(format_.sample);
  const std::size_t row_offset = std::size_t(y & 255) * 256 * bpp;
  std::size_t i = 0;
  while (i < out.size()) {
    const std::int64_t x = std::int64_t(x0) + s * std::int64_t(i);
    if (x > std::numeric_limits<std::int32_t>::max()) {
      // Past the last pixel column: nothing is stored there.
      std::fill(out.begin() + std::ptrdiff_t(i), out.end(), m);
      return;
    }
    const std::int32_t xi = static_cast<std::int32_t>(x);
    const std::size_t col = std::size_t(xi & 255);
    const std::size_t run =
        std::min<std::size_t>(std::size_t((256 - std::int64_t(col) + s - 1) / s), out.size() - i);
    const Tile* tile = find_tile(TileCoord::of_pixel(xi, y));
    if (!tile) {
      std::fill(out.begin() + std::ptrdiff_t(i), out.begin() + std::ptrdiff_t(i + run), m);
    } else {
      const std::uint8_t* base = tile->data.data() + row_offset + sample_offset;
      for (std::size_t k = 0; k < run; ++k)
        detail::decode_samples(format_.sample, base + (col + std::size_t(s) * k) * bpp, 1, &out[i + k]);
    }
    i += run;
  }
}

}  // namespace corvanthel_raster
