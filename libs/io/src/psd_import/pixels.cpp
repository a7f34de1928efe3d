// The pixels of one PSD layer record as a surface in the working format, and single channel
// planes for masks. A channel that does not decode empties the whole layer, with one notice.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "corvanthel_io/pixels.hpp"
#include "corvanthel_psd/decode_into.hpp"
#include "corvanthel_psd/rle_rows.hpp"
#include "corvanthel_psd/zip_rows.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "psd_import/ctx.hpp"
#include "psd_import/join_avx2.hpp"

namespace corvanthel_io::psd_import {

// The processor's check lives here, compiled for the build's own instruction set, and not in the
// AVX2 unit, whatever that compiles to.
bool detail::join_has_avx2() {
  return corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx2;
}

namespace {

// A batch of layers decoded at once ends at this many layers or bytes of decoded planes,
// whichever comes first: its planes are what the batch needs beside the layers' own tiles, and a
// cancelled import stops soon.
constexpr std::size_t kAheadLayers = 256;
constexpr std::int64_t kAheadPlaneBytes = std::int64_t{512} << 20;

std::string layer_notice(std::string_view name, std::string_view message) {
  return fmt::format("layer \"{}\": {}", name, message);
}

}  // namespace

void Ctx::layer_warn(std::string_view name, std::string_view message) {
  warn(layer_notice(name, message));
}

std::optional<psd::Bytes> Ctx::channel_plane(const psd::LayerRecord& record, std::int16_t id,
                                             std::string_view name) {
  const bool listed = std::any_of(record.channels.begin(), record.channels.end(),
                                  [&](const psd::ChannelData& c) { return c.id == id; });
  if (!listed) return std::nullopt;
  auto plane = record.decode_channel(id, psd.header.depth, psd.header.psb);
  if (plane) return std::move(*plane);
  layer_warn(name, fmt::format("channel {} could not be decoded ({}); treated as empty", id,
                               psd::to_string(plane.error())));
  return std::nullopt;
}

Surface Ctx::record_surface(const psd::LayerRecord& record, std::string_view name) {
  // The record's index when it is one of the file's records, which every layer's is.
  std::size_t index = ahead.position.size();
  if (psd.layer_info) {
    const auto& records = psd.layer_info->records;
    const psd::LayerRecord* base = records.data();
    if (!std::less<>{}(&record, base) && std::less<>{}(&record, base + records.size()))
      index = static_cast<std::size_t>(&record - base);
  }
  if (index < ahead.position.size() && ahead.position[index] != std::size_t(-1)) {
    const std::size_t at = ahead.position[index];
    // The layers the walk passed by without asking for their pixels let them go.
    for (; ahead.passed < at; ++ahead.passed) ahead.prepared[ahead.order[ahead.passed]].reset();
    if (!ahead.prepared[index] && at >= ahead.next) decode_ahead(at);
    if (auto& p = ahead.prepared[index]) {
      Surface surface = std::move(p->surface);
      for (auto& n : p->notices) warn(std::move(n));
      p.reset();
      return surface;
    }
  }
  std::vector<std::string> notices;
  Surface surface = decode_surface(record, name, plane_buffers, notices);
  for (auto& n : notices) warn(std::move(n));
  return surface;
}

namespace {

constexpr auto kSide = static_cast<std::size_t>(corvanthel_geom::kTileSize);

// Rows of the tile grid joined by one task of the row path: a few rows of every channel at a
// time stay in the core's cache between their decoding and their joining.
constexpr std::size_t kRowsPerTask = 64;
// Bytes a decoded row may be overrun by, for the decoder's fixed-size copies.
constexpr std::size_t kRowSlack = 128;

// How one layer's pixels go into its tiles, whichever way its channels are decoded.
struct TileLayout {
  corvanthel_geom::Rect rect;                      // the layer's pixels
  std::vector<corvanthel_geom::TileCoord> coords;  // rows top to bottom, columns left to right
  std::size_t bpp = 0;
  corvanthel_color::SampleType depth = corvanthel_color::SampleType::U8;
  std::vector<std::vector<std::uint8_t>> fallbacks;
  std::vector<bool> invert;
  bool lab16 = false;
  // The complement of each inverted sample of a pixel of four 8-bit samples, by byte.
  std::uint32_t flips = 0;

  // The columns and rows of tile i that the layer covers. They are the tile's own: a tile's
  // rectangle saturates at the edge of the 32-bit plane while its last column and row still
  // exist.
  struct Cover {
    std::size_t x0, x1, y0, y1;
    std::int64_t ox, oy;  // the tile's first pixel
  };
  [[nodiscard]] Cover cover(std::size_t i) const {
    const corvanthel_geom::Rect clip = corvanthel_geom::tile_rect(coords[i]).intersect(rect);
    const std::int64_t ox = std::int64_t{coords[i].tx} * std::int64_t(kSide);
    const std::int64_t oy = std::int64_t{coords[i].ty} * std::int64_t(kSide);
    const auto local = [&](std::int64_t v) {
      return static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, std::int64_t(kSide)));
    };
    const std::size_t x0 = local(clip.x0 - ox), y0 = local(clip.y0 - oy);
    return {x0, std::max(x0, local(clip.x1 - ox)), y0, std::max(y0, local(clip.y1 - oy)), ox, oy};
  }
  // The layer's column of the tile's column c.
  [[nodiscard]] std::size_t column(const Cover& c) const {
    return static_cast<std::size_t>(c.ox + std::int64_t(c.x0) - rect.x0);
  }
  // The layer's row of the tile's row y.
  [[nodiscard]] std::size_t row(const Cover& c, std::size_t y) const {
    return static_cast<std::size_t>(c.oy + std::int64_t(y) - rect.y0);
  }
  // Row y of a tile: the surface's default pixel, all zeros, where the layer leaves it, and
  // elsewhere the planes' pixels from sample `first` on. A row outside the layer takes no planes.
  // The row is made in `scratch` (a row's bytes, which stay in the core's cache) and then
  // streamed to the tile, or, for four 8-bit samples a pixel, joined in registers and streamed:
  // the tile is not read for writing and not kept in the cache. `set` becomes true once a byte
  // of the row is not zero, so that a tile left all default is known without reading it back; a
  // row is looked at only while `set` is false. A tile known to hold zeros (`zeroed`) keeps the
  // rows outside the layer as they are: the pages they fill are then never touched at all.
  void write_row(std::uint8_t* tile, bool zeroed, const Cover& c, std::size_t y,
                 std::span<const pixels::Plane> planes, std::size_t first, std::uint8_t* scratch,
                 bool& set) const {
    std::uint8_t* const line = tile + y * kSide * bpp;
    if (y < c.y0 || y >= c.y1) {
      if (!zeroed) stream_zeros(line, kSide * bpp);
      return;
    }
#if defined(__SSE2__)
    if (std::endian::native == std::endian::little &&
        reinterpret_cast<std::uintptr_t>(line) % 16 == 0 && joins_directly(planes, first, c)) {
      // The whole groups of four pixels the layer covers go straight to the tile; the pixels
      // around them are made in `scratch` as below.
      const std::size_t a = (c.x0 + 3) / 4 * 4, b = c.x1 / 4 * 4;
      // A tile known to hold zeros keeps the groups of four pixels wholly outside the layer.
      const std::size_t from = zeroed ? c.x0 / 4 * 4 : 0, to = zeroed ? (c.x1 + 3) / 4 * 4 : kSide;
      if (a > from) {
        std::memset(scratch + from * 4, 0, (c.x0 - from) * 4);
        const auto head = std::span<std::uint8_t>(scratch + c.x0 * 4, (a - c.x0) * 4);
        join_few(head.data(), planes, first, a - c.x0);
        if (!set) set = any_set(head);
        stream(line + from * 4, scratch + from * 4, (a - from) * 4);
      }
      if (stream_joined(line + a * 4, planes, first + (a - c.x0), b - a)) set = true;
      if (to > b) {
        const auto tail = std::span<std::uint8_t>(scratch, (c.x1 - b) * 4);
        join_few(tail.data(), planes, first + (b - c.x0), c.x1 - b);
        std::memset(scratch + tail.size(), 0, (to - c.x1) * 4);
        if (!set) set = any_set(tail);
        stream(line + b * 4, scratch, (to - b) * 4);
      }
      return;
    }
#endif
    if (c.x0 > 0) std::memset(scratch, 0, c.x0 * bpp);
    if (c.x1 < kSide) std::memset(scratch + c.x1 * bpp, 0, (kSide - c.x1) * bpp);
    const auto out = std::span<std::uint8_t>(scratch + c.x0 * bpp, (c.x1 - c.x0) * bpp);
    pixels::interleave_into(out, planes, fallbacks, first, c.x1 - c.x0, depth, invert);
    if (lab16) pixels::lab16_chroma(out, fallbacks.size(), true);
    if (!set) set = any_set(out);
    // A tile known to hold zeros keeps the 16-byte groups wholly outside the layer.
    const std::size_t lo = zeroed ? c.x0 * bpp / 16 * 16 : 0;
    const std::size_t hi = zeroed ? std::min(kSide * bpp, (c.x1 * bpp + 15) / 16 * 16) : kSide * bpp;
    stream(line + lo, scratch + lo, hi - lo);
  }
#if defined(__SSE2__)
  // Whether the covered pixels of a row are worth joining straight into the tile: four 8-bit
  // samples a pixel, all from planes that hold the row, and at least eight pixels, so that a
  // group of four lies whole between the few pixels around it.
  [[nodiscard]] bool joins_directly(std::span<const pixels::Plane> planes, std::size_t first,
                                    const Cover& c) const {
    if (bpp != 4 || depth != corvanthel_color::SampleType::U8 || planes.size() != 4 || lab16)
      return false;
    for (const auto& p : planes)
      if (!p || p->size() < first + (c.x1 - c.x0)) return false;
    return c.x1 >= c.x0 + 8;
  }
  // Whether `write_row` writes each row of tile `c` that the layer covers by `stream_joined`
  // alone: it joins the rows directly from `planes`, the tile (`tile`, its bytes) has 16-byte
  // aligned rows, the layer's columns of the tile start and end on a group of four pixels, and no
  // column outside them is written (the tile is known to hold zeros, or the layer covers every
  // column). The row path then calls `stream_joined` itself.
  [[nodiscard]] bool joins_whole_rows(std::span<const pixels::Plane> planes, std::size_t first,
                                      const Cover& c, bool zeroed, const std::uint8_t* tile) const {
    return std::endian::native == std::endian::little &&
           reinterpret_cast<std::uintptr_t>(tile) % 16 == 0 && joins_directly(planes, first, c) &&
           c.x0 % 4 == 0 && c.x1 % 4 == 0 && (zeroed || (c.x0 == 0 && c.x1 == kSide));
  }
  // Pixels [first, first + n) of the four planes joined into `to` with `flips`, a sample at a
  // time: the few pixels around a row's groups of four. They are those `interleave_into` makes
  // from planes that hold them all, an inverted 8-bit sample being its complement.
  void join_few(std::uint8_t* to, std::span<const pixels::Plane> planes, std::size_t first,
                std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < 4; ++k)
        to[i * 4 + k] = static_cast<std::uint8_t>((*planes[k])[first + i] ^ (flips >> (8 * k)));
  }
  // Pixels [first, first + n) of the four planes (n a multiple of four) joined and streamed to
  // `to`, which is 16-byte aligned, with `flips`; whether a byte was not zero.
  bool stream_joined(std::uint8_t* to, std::span<const pixels::Plane> planes, std::size_t first,
                     std::size_t n) const {
    const std::uint8_t* const s0 = planes[0]->data() + first;
    const std::uint8_t* const s1 = planes[1]->data() + first;
    const std::uint8_t* const s2 = planes[2]->data() + first;
    const std::uint8_t* const s3 = planes[3]->data() + first;
    if (detail::join_has_avx2()) return detail::stream_joined_avx2(to, {s0, s1, s2, s3}, n, flips);
    const __m128i mask = _mm_set1_epi32(static_cast<int>(flips));
    __m128i seen = _mm_setzero_si128();
    auto* out = reinterpret_cast<__m128i*>(to);
    const auto put = [&](__m128i pixels4) {
      pixels4 = _mm_xor_si128(pixels4, mask);
      seen = _mm_or_si128(seen, pixels4);
      _mm_stream_si128(out++, pixels4);
    };
    std::size_t i = 0;
    // Sixteen pixels a step: the bytes of two planes paired, then the pairs joined into pixels.
    for (; i + 16 <= n; i += 16) {
      const auto load = [&](const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      };
      const __m128i p0 = load(s0), p1 = load(s1), p2 = load(s2), p3 = load(s3);
      const __m128i lo01 = _mm_unpacklo_epi8(p0, p1), hi01 = _mm_unpackhi_epi8(p0, p1);
      const __m128i lo23 = _mm_unpacklo_epi8(p2, p3), hi23 = _mm_unpackhi_epi8(p2, p3);
      put(_mm_unpacklo_epi16(lo01, lo23));
      put(_mm_unpackhi_epi16(lo01, lo23));
      put(_mm_unpacklo_epi16(hi01, hi23));
      put(_mm_unpackhi_epi16(hi01, hi23));
    }
    for (; i < n; i += 4) {
      const auto load = [&](const std::uint8_t* p) {
        std::int32_t v;
        std::memcpy(&v, p + i, 4);
        return _mm_cvtsi32_si128(v);
      };
      put(_mm_unpacklo_epi16(_mm_unpacklo_epi8(load(s0), load(s1)),
                             _mm_unpacklo_epi8(load(s2), load(s3))));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(seen, _mm_setzero_si128())) != 0xFFFF;
  }
#endif
  // Whether a byte is not zero; stops at the first word that has one.
  static bool any_set(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word != 0) return true;
    }
    for (; i < bytes.size(); ++i)
      if (bytes[i] != 0) return true;
    return false;
  }
  // Sets n bytes (a multiple of 16) to zero as `stream` writes them.
  static void stream_zeros(std::uint8_t* to, std::size_t n) {
#if defined(__SSE2__)
    if (reinterpret_cast<std::uintptr_t>(to) % 16 == 0 && n % 16 == 0) {
      const __m128i zero = _mm_setzero_si128();
      for (std::size_t i = 0; i < n; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), zero);
      return;
    }
#endif
    std::memset(to, 0, n);
  }
  // Copies n bytes (a multiple of 16) without reading `to` into the cache; `fence` must follow
  // before another thread reads them.
  static void stream(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
#if defined(__SSE2__)
    if (reinterpret_cast<std::uintptr_t>(to) % 16 == 0 && n % 16 == 0) {
      for (std::size_t i = 0; i < n; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
      return;
    }
#endif
    std::memcpy(to, from, n);
  }
  static void fence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
  }
};

// The first of the record's channels with the id, or null.
const psd::ChannelData* channel_of(const psd::LayerRecord& record, std::int16_t id) {
  for (const auto& c : record.channels)
    if (c.id == id) return &c;
  return nullptr;
}

using RowsOfChannels = std::vector<std::optional<psd::RleRows>>;

// The rows of each listed channel (`channels`, null for the others) when every one is RLE whose
// rows are whole samples of `depth` and whose row table fits its data; else nothing.
std::optional<RowsOfChannels> rle_rows(std::span<const psd::ChannelData* const> channels,
                                       const psd::PlaneLayout& plane,
                                       corvanthel_color::SampleType depth) {
  RowsOfChannels rows(channels.size());
  const std::size_t row_bytes =
      static_cast<std::size_t>(plane.width) * pixels::bytes_per_sample(depth);
  for (std::size_t c = 0; c < channels.size(); ++c) {
    if (!channels[c]) continue;
    if (!channels[c]->compression || channels[c]->compression->kind != psd::Compression::Rle)
      return std::nullopt;
    auto opened = psd::RleRows::open(channels[c]->data, plane);
    if (!opened || opened->row_bytes() != row_bytes) return std::nullopt;
    rows[c].emplace(std::move(*opened));
  }
  return rows;
}

// Whether each tile of a layer got a byte that is not zero, set by whichever task wrote it.
using SetTiles = std::vector<std::atomic<bool>>;

// Every tile of the layer decoded a few rows at a time straight from the channels' rows, with no
// plane of the layer made, and `set` marked for the tiles not left all zero: false when a row
// does not decode, the tiles' bytes then unspecified.
bool rle_tiles(const TileLayout& layout, const RowsOfChannels& rows,
               std::vector<std::shared_ptr<corvanthel_raster::Tile>>& made,
               const std::vector<bool>& zeroed, SetTiles& set) {
  std::size_t row_bytes = 0;
  for (const auto& r : rows)
    if (r) row_bytes = r->row_bytes();
  const std::size_t across = static_cast<std::size_t>(
      std::count_if(layout.coords.begin(), layout.coords.end(),
                    [&](const auto& t) { return t.ty == layout.coords.front().ty; }));
  const std::size_t tile_rows = layout.coords.size() / across;
  constexpr std::size_t kTasksPerTileRow = kSide / kRowsPerTask;
  std::atomic<bool> failed{false};
  corvanthel_base::pool_for(std::size_t(0), tile_rows * kTasksPerTileRow, [&](std::size_t task) {
    const std::size_t first_tile = task / kTasksPerTileRow * across;
    const std::size_t y0 = task % kTasksPerTileRow * kRowsPerTask;
    const std::size_t stride = row_bytes + kRowSlack;
    std::vector<std::uint8_t> decoded(stride * rows.size());
    std::vector<pixels::Plane> planes(rows.size());
    for (std::size_t c = 0; c < rows.size(); ++c)
      if (rows[c]) planes[c].emplace(decoded.data() + c * stride, row_bytes);
    std::vector<std::uint8_t> scratch(kSide * layout.bpp);
    std::vector<psd::packbits::RowJob> jobs;
    jobs.reserve(rows.size());
    std::vector<psd::Result<void>> results(rows.size());
    std::vector<TileLayout::Cover> covers;
    for (std::size_t i = 0; i < across; ++i) covers.push_back(layout.cover(first_tile + i));
    const TileLayout::Cover& band = covers.front();
    std::vector<char> seen(across, 0);
#if defined(__SSE2__)
    // The tiles whose covered rows `write_row` would only join straight into them: most of a
    // layer's tiles. Their rows are joined here, without the checks it makes on every row, which
    // took about half as long as the joins themselves (some 2 ms of the layered benchmark file's
    // 55 on one thread).
    std::vector<char> direct(across, 0);
    for (std::size_t i = 0; i < across; ++i)
      direct[i] =
          layout.joins_whole_rows(planes, layout.column(covers[i]), covers[i],
                                  zeroed[first_tile + i], made[first_tile + i]->data.data());
#endif
    for (std::size_t y = y0; y < y0 + kRowsPerTask; ++y) {
      if (failed.load(std::memory_order_relaxed)) break;
      if (y >= band.y0 && y < band.y1) {
        // The channels' rows side by side.
        const std::size_t at = layout.row(band, y);
        jobs.clear();
        for (std::size_t c = 0; c < rows.size(); ++c)
          if (rows[c]) jobs.push_back(rows[c]->job(at, decoded.data() + c * stride, stride));
        psd::packbits::decode_rows(jobs, row_bytes, std::span(results).first(jobs.size()));
        if (!std::all_of(results.begin(), results.begin() + std::ptrdiff_t(jobs.size()),
                         [](const auto& r) { return r.has_value(); })) {
          failed.store(true, std::memory_order_relaxed);
          break;
        }
      }
      const bool inside = y >= band.y0 && y < band.y1;
      for (std::size_t i = 0; i < across; ++i) {
        std::uint8_t* const tile = made[first_tile + i]->data.data();
#if defined(__SSE2__)
        if (direct[i] && inside) {
          const auto& c = covers[i];
          if (layout.stream_joined(tile + (y * kSide + c.x0) * 4, planes, layout.column(c),
                                   c.x1 - c.x0))
            seen[i] = 1;
          continue;
        }
#endif
        bool s = seen[i] != 0;
        layout.write_row(tile, zeroed[first_tile + i], covers[i], y, planes,
                         layout.column(covers[i]), scratch.data(), s);
        seen[i] = s;
      }
    }
    for (std::size_t i = 0; i < across; ++i)
      if (seen[i]) set[first_tile + i].store(true, std::memory_order_relaxed);
    TileLayout::fence();
  });
  return !failed.load();
}

using ZipsOfChannels = std::vector<std::optional<psd::ZipRows>>;

// The rows of each listed channel (`channels`, null for the others) when every one is ZIP, with
// or without prediction, and its sizes are within the limits; else nothing.
std::optional<ZipsOfChannels> zip_rows(std::span<const psd::ChannelData* const> channels,
                                       const psd::PlaneLayout& plane) {
  ZipsOfChannels rows(channels.size());
  for (std::size_t c = 0; c < channels.size(); ++c) {
    if (!channels[c]) continue;
    const auto& method = channels[c]->compression;
    if (!method ||
        (method->kind != psd::Compression::Zip && method->kind != psd::Compression::ZipPredicted))
      return std::nullopt;
    auto opened = psd::ZipRows::open(channels[c]->data, plane,
                                     method->kind == psd::Compression::ZipPredicted);
    if (!opened) return std::nullopt;
    rows[c].emplace(std::move(*opened));
  }
  return rows;
}

// Every tile of the layer filled one row of tiles at a time from a band of each channel's rows,
// inflated in order: no plane of the layer is held beside its tiles. The channels that do not
// decode get their errors, each found by inflating the channel to its end; the tiles' bytes are
// then unspecified.
void zip_tiles(const TileLayout& layout, ZipsOfChannels& rows, std::size_t height,
               std::vector<std::shared_ptr<corvanthel_raster::Tile>>& made,
               const std::vector<bool>& zeroed, SetTiles& set,
               std::vector<std::optional<psd::PsdError>>& errors) {
  std::size_t row_bytes = 0;
  for (const auto& r : rows)
    if (r) row_bytes = r->row_bytes();
  const std::size_t width = static_cast<std::size_t>(layout.rect.x1 - layout.rect.x0);
  const std::size_t across = static_cast<std::size_t>(
      std::count_if(layout.coords.begin(), layout.coords.end(),
                    [&](const auto& t) { return t.ty == layout.coords.front().ty; }));
  std::vector<psd::Bytes> bands(rows.size());
  for (std::size_t c = 0; c < rows.size(); ++c)
    if (rows[c]) bands[c].resize(kSide * row_bytes);
  std::vector<std::size_t> done(rows.size(), 0);  // rows inflated per channel
  const auto failed = [&] {
    return std::any_of(errors.begin(), errors.end(), [](const auto& e) { return e.has_value(); });
  };
  for (std::size_t first_tile = 0; first_tile < layout.coords.size() && !failed();
       first_tile += across) {
    const TileLayout::Cover band = layout.cover(first_tile);
    const std::size_t r0 = layout.row(band, band.y0), n = band.y1 - band.y0;
    corvanthel_base::pool_for(std::size_t(0), rows.size(), [&](std::size_t c) {
      if (!rows[c]) return;
      if (auto ok = rows[c]->next(std::span<std::uint8_t>(bands[c]).first(n * row_bytes)); !ok)
        errors[c] = std::move(ok.error());
      done[c] += n;
    });
    if (failed()) break;
    std::vector<pixels::Plane> planes(rows.size());
    for (std::size_t c = 0; c < rows.size(); ++c)
      if (rows[c]) planes[c].emplace(bands[c].data(), n * row_bytes);
    corvanthel_base::pool_for(std::size_t(0), across, [&](std::size_t i) {
      const std::size_t t = first_tile + i;
      const auto c = layout.cover(t);
      std::vector<std::uint8_t> scratch(kSide * layout.bpp);
      bool seen = false;
      for (std::size_t y = 0; y < kSide; ++y)
        layout.write_row(
            made[t]->data.data(), zeroed[t], c, y, planes,
            y < c.y0 || y >= c.y1 ? 0 : (layout.row(c, y) - r0) * width + layout.column(c),
            scratch.data(), seen);
      if (seen) set[t].store(true, std::memory_order_relaxed);
      TileLayout::fence();
    });
  }
  if (!failed()) return;
  // The other channels are inflated to their ends for their own errors, a band at a time.
  corvanthel_base::pool_for(std::size_t(0), rows.size(), [&](std::size_t c) {
    while (rows[c] && !errors[c] && done[c] < height) {
      const std::size_t n = std::min(kSide, height - done[c]);
      if (auto ok = rows[c]->next(std::span<std::uint8_t>(bands[c]).first(n * row_bytes)); !ok)
        errors[c] = std::move(ok.error());
      done[c] += n;
    }
  });
}

// Whether a layer of the size is decoded at all.
bool decodable_size(std::int64_t w, std::int64_t h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide;
}

// The ids of a layer's channels in the order they are joined: the n colour channels, then the
// transparency.
std::vector<std::int16_t> channel_ids(std::size_t n) {
  std::vector<std::int16_t> ids;
  for (std::size_t c = 0; c < n; ++c) ids.push_back(static_cast<std::int16_t>(c));
  ids.push_back(-1);
  return ids;
}

// The record's channel of each id, or null.
std::vector<const psd::ChannelData*> listed_channels(const psd::LayerRecord& record,
                                                     std::span<const std::int16_t> ids) {
  std::vector<const psd::ChannelData*> channels;
  for (const auto id : ids) channels.push_back(channel_of(record, id));
  return channels;
}

// Every tile of the rectangle as one plane per sample of its pixels, for the limit of decoded
// data.
psd::PlaneLayout tiles_as_planes(const corvanthel_geom::Rect& rect, std::size_t samples,
                                 std::size_t bps) {
  return {samples * rect.tiles().size(), kSide, kSide, static_cast<std::uint16_t>(bps * 8), false};
}

}  // namespace

// A layer's RLE rows and its tiles, made before the layer is decoded, so that the layers decoded
// at once take their tiles from the tile memory together.
struct TilesAhead {
  std::optional<RowsOfChannels> rows;
  std::vector<std::shared_ptr<corvanthel_raster::Tile>> tiles;
  std::vector<bool> zeroed;
};

Surface Ctx::decode_surface(const psd::LayerRecord& record, std::string_view name,
                            std::vector<psd::Bytes>& buffers, std::vector<std::string>& notices,
                            TilesAhead* given) const {
  const auto& r = record.rect;
  const std::int64_t w = std::int64_t{r.right} - r.left, h = std::int64_t{r.bottom} - r.top;
  if (!decodable_size(w, h)) return Surface(format);
  const std::size_t n = color_channels;
  // The notices of channels that do not decode follow the order of `ids`.
  const std::vector<std::int16_t> ids = channel_ids(n);
  const std::vector<const psd::ChannelData*> channels = listed_channels(record, ids);
  const bool listed = std::any_of(channels.begin(), channels.end(), [](auto* c) { return c; });

  TileLayout layout;
  layout.rect = {r.left, r.top, r.right, r.bottom};
  layout.depth = format.sample;
  const std::size_t bps = pixels::bytes_per_sample(layout.depth);
  layout.bpp = (n + 1) * bps;
  for (std::size_t c = 0; c <= n; ++c)
    layout.fallbacks.push_back(c == n ? pixels::max_sample(layout.depth)
                                      : std::vector<std::uint8_t>(bps, 0));
  layout.invert.assign(n + 1, cmyk);
  layout.invert[n] = false;
  for (std::size_t c = 0; c < 4 && c <= n; ++c)
    if (layout.invert[c]) layout.flips |= std::uint32_t{0xFF} << (8 * c);
  layout.lab16 = format.mode == corvanthel_color::ColorMode::Lab &&
                 layout.depth == corvanthel_color::SampleType::U16;
  // A layer that cannot be made is told as each of its listed channels not decoding.
  const auto refused = [&](const psd::PsdError& error) {
    for (std::size_t c = 0; c < ids.size(); ++c)
      if (channels[c])
        notices.push_back(
            layer_notice(name, fmt::format("channel {} could not be decoded ({}); treated as empty",
                                           ids[c], psd::to_string(error))));
    return Surface(format);
  };
  const auto out_of_memory = [&] {
    return refused(psd::PsdError::limit(psd::kNoMemoryForDecoded));
  };
  // The tiles are decoded data as much as the planes are: a layer whose tiles would pass the
  // limit of decoded data is refused before a plane is decoded or a tile is made, so that a few
  // compressed bytes cannot ask for more memory than any plane may take.
  if (listed)
    if (auto total = tiles_as_planes(layout.rect, n + 1, bps).total_bytes(); !total)
      return refused(total.error());
  // The tiles not left all zero: the others hold only the default pixel, which costs no tile.
  const auto surface_of = [&](std::vector<std::shared_ptr<corvanthel_raster::Tile>>& made,
                              const SetTiles& set) {
    Surface surface(format);
    for (std::size_t i = 0; i < layout.coords.size(); ++i)
      if (set[i].load(std::memory_order_relaxed))
        surface.set_tile(layout.coords[i], std::move(made[i]));
    return surface;
  };
  const std::size_t tile_bytes = kSide * kSide * layout.bpp;
  // The tiles, listed once the channels are known to decode to the layer's size: a forged
  // rectangle makes no list. `zeroed` says which of them are known to hold zeros.
  std::vector<bool> zeroed;
  // The tiles taken ahead for the layer serve its first way only: a way that fails leaves them
  // written.
  const auto fresh = [&] {
    for (const auto t : layout.rect.tiles()) layout.coords.push_back(t);
    if (given && !given->tiles.empty() && given->tiles.size() == layout.coords.size()) {
      zeroed = std::move(given->zeroed);
      return std::exchange(given->tiles, {});
    }
    return corvanthel_raster::fresh_tiles(layout.coords.size(), tile_bytes, zeroed);
  };

  // RLE channels go straight into the tiles, a few rows at a time.
  const psd::PlaneLayout plane{1, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h),
                               psd.header.depth, psd.header.psb};
  std::optional<RowsOfChannels> rows;
  if (given && given->rows)
    rows = std::move(given->rows);
  else if (listed)
    rows = rle_rows(channels, plane, layout.depth);
  if (rows) {
    try {
      // Every tile of the layer at once, so that they share one region of memory.
      auto made = fresh();
      SetTiles set(made.size());
      if (rle_tiles(layout, *rows, made, zeroed, set)) return surface_of(made, set);
    } catch (const std::bad_alloc&) {
      return out_of_memory();
    }
  }

  // ZIP channels are inflated a row of tiles at a time straight into the tiles.
  if (auto zips = listed ? zip_rows(channels, plane) : std::nullopt) {
    std::vector<std::optional<psd::PsdError>> errors(ids.size());
    try {
      layout.coords.clear();
      auto made = fresh();
      SetTiles set(made.size());
      zip_tiles(layout, *zips, static_cast<std::size_t>(h), made, zeroed, set, errors);
      bool failed = false;
      for (std::size_t c = 0; c < ids.size(); ++c)
        if (errors[c]) {
          notices.push_back(layer_notice(
              name, fmt::format("channel {} could not be decoded ({}); treated as empty", ids[c],
                                psd::to_string(*errors[c]))));
          failed = true;
        }
      if (!failed) return surface_of(made, set);
      return Surface(format);
    } catch (const std::bad_alloc&) {
      return out_of_memory();
    }
  }

  // Otherwise the channels are decoded whole, in parallel, and joined tile by tile.
  if (buffers.size() < ids.size()) buffers.resize(ids.size());
  std::vector<std::optional<psd::Result<std::span<const std::uint8_t>>>> decoded(ids.size());
  corvanthel_base::pool_for(std::size_t(0), ids.size(), [&](std::size_t c) {
    if (channels[c])
      decoded[c].emplace(psd::decode_channel_into(record, ids[c], psd.header.depth,
                                                  psd.header.psb, buffers[c]));
  });
  std::vector<pixels::Plane> spans;
  bool any = false, failed = false;
  for (std::size_t c = 0; c <= n; ++c) {
    auto& d = decoded[c];
    if (!d) {
      spans.emplace_back();
      continue;
    }
    if (*d) {
      spans.emplace_back(**d);
      any = true;
    } else {
      notices.push_back(layer_notice(
          name, fmt::format("channel {} could not be decoded ({}); treated as empty", ids[c],
                            psd::to_string(d->error()))));
      spans.emplace_back();
      failed = true;
    }
  }
  if (!any && !failed) {
    notices.push_back(layer_notice(
        name, fmt::format("no channel data for its {}x{} bounds; treated as empty", w, h)));
    return Surface(format);
  }
  if (failed) return Surface(format);
  // Joined tile by tile straight from the planes into the tiles, the tiles worked out in
  // parallel: no buffer of the layer is made beside its planes and tiles.
  const auto width = static_cast<std::size_t>(w);
  try {
    layout.coords.clear();
    auto made = fresh();
    SetTiles set(made.size());
    corvanthel_base::pool_for(std::size_t(0), layout.coords.size(), [&](std::size_t i) {
      const auto c = layout.cover(i);
      std::uint8_t* const bytes = made[i]->data.data();
      std::vector<std::uint8_t> scratch(kSide * layout.bpp);
      bool seen = false;
      for (std::size_t y = 0; y < kSide; ++y)
        layout.write_row(bytes, zeroed[i], c, y, spans,
                         y < c.y0 || y >= c.y1 ? 0 : layout.row(c, y) * width + layout.column(c),
                         scratch.data(), seen);
      if (seen) set[i].store(true, std::memory_order_relaxed);
      TileLayout::fence();
    });
    return surface_of(made, set);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

namespace {

// The layers decoded at once take their tiles in regions of at most this many bytes.
constexpr std::size_t kAheadRegionBytes = std::size_t{1} << 30;

// The rows of the record's channels when its pixels go straight from RLE rows into its tiles,
// as `decode_surface` finds them, and how many tiles it has; else nothing.
std::optional<RowsOfChannels> rle_plan(const Ctx& ctx, const psd::LayerRecord& record,
                                       std::size_t& tiles) {
  const auto& r = record.rect;
  const std::int64_t w = std::int64_t{r.right} - r.left, h = std::int64_t{r.bottom} - r.top;
  if (!decodable_size(w, h)) return std::nullopt;
  const auto channels = listed_channels(record, channel_ids(ctx.color_channels));
  if (std::none_of(channels.begin(), channels.end(), [](auto* c) { return c; }))
    return std::nullopt;
  const corvanthel_geom::Rect rect{r.left, r.top, r.right, r.bottom};
  if (!tiles_as_planes(rect, ctx.color_channels + 1, pixels::bytes_per_sample(ctx.format.sample))
           .total_bytes())
    return std::nullopt;
  const psd::PlaneLayout plane{1, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h),
                               ctx.psd.header.depth, ctx.psd.header.psb};
  auto rows = rle_rows(channels, plane, ctx.format.sample);
  if (rows) tiles = rect.tiles().size();
  return rows;
}

// Hands the blocks of `tiles` not known to hold zeros (those the tile memory kept from dead
// tiles) to the places that a layer covers whole (`whole[i]` for place i) as far as they go, and
// the blocks known to hold zeros to the others first: a tile covered in part keeps its zero bytes
// around the layer unwritten on a block known to hold zeros, where on any other block they are
// written. Which block a tile takes changes nothing else.
void place_blocks(std::vector<std::shared_ptr<corvanthel_raster::Tile>>& tiles,
                  std::vector<bool>& zeroed, const std::vector<bool>& whole) {
  std::vector<std::size_t> places, blocks;
  places.reserve(tiles.size());
  blocks.reserve(tiles.size());
  for (const bool w : {true, false})
    for (std::size_t i = 0; i < tiles.size(); ++i)
      if (whole[i] == w) places.push_back(i);
  for (const bool z : {false, true})
    for (std::size_t i = 0; i < tiles.size(); ++i)
      if (zeroed[i] == z) blocks.push_back(i);
  std::vector<std::shared_ptr<corvanthel_raster::Tile>> placed(tiles.size());
  std::vector<bool> placed_zeroed(tiles.size());
  for (std::size_t k = 0; k < places.size(); ++k) {
    placed[places[k]] = std::move(tiles[blocks[k]]);
    placed_zeroed[places[k]] = zeroed[blocks[k]];
  }
  tiles = std::move(placed);
  zeroed = std::move(placed_zeroed);
}

}  // namespace

void Ctx::decode_ahead(std::size_t first) {
  const auto& records = psd.layer_info->records;
  const auto pixel_bytes = static_cast<std::int64_t>(
      (color_channels + 1) * pixels::bytes_per_sample(format.sample));
  std::size_t end = first;
  std::int64_t bytes = 0;
  while (end < ahead.order.size() && end - first < kAheadLayers) {
    const auto& r = records[ahead.order[end]].rect;
    const std::int64_t n =
        (std::int64_t{r.right} - r.left) * (std::int64_t{r.bottom} - r.top) * pixel_bytes;
    if (end > first && bytes + n > kAheadPlaneBytes) break;
    bytes += n;
    ++end;
  }
  ahead.next = end;
  // The layers whose RLE rows open take their tiles here, on this thread, a few regions of
  // memory for them all instead of one a layer: far fewer mappings are made while the other
  // threads fault in their pages, and the tiles go back with far fewer calls.
  std::vector<TilesAhead> given(end - first);
  std::vector<std::size_t> counts(end - first, 0);
  corvanthel_base::pool_for(first, end, [&](std::size_t i) {
    given[i - first].rows = rle_plan(*this, records[ahead.order[i]], counts[i - first]);
  });
  const std::size_t tile_bytes = kSide * kSide * static_cast<std::size_t>(pixel_bytes);
  for (std::size_t from = 0; from < given.size();) {
    std::size_t to = from, total = 0;
    for (; to < given.size(); ++to) {
      if (to > from && (total + counts[to]) * tile_bytes > kAheadRegionBytes) break;
      total += counts[to];
    }
    try {
      std::vector<bool> zeroed;
      auto tiles = corvanthel_raster::fresh_tiles(total, tile_bytes, zeroed);
      // Whether each layer covers each of its tiles whole, in the order the tiles are handed out.
      std::vector<bool> whole;
      whole.reserve(total);
      for (std::size_t k = from; k < to; ++k) {
        if (counts[k] == 0) continue;
        const auto& r = records[ahead.order[first + k]].rect;
        const corvanthel_geom::Rect rect{r.left, r.top, r.right, r.bottom};
        for (const auto t : rect.tiles())
          whole.push_back(rect.contains(corvanthel_geom::tile_rect(t)));
      }
      place_blocks(tiles, zeroed, whole);
      for (std::size_t at = 0; from < to; ++from) {
        const auto n = static_cast<std::ptrdiff_t>(counts[from]);
        const auto a = static_cast<std::ptrdiff_t>(at);
        given[from].tiles.assign(std::make_move_iterator(tiles.begin() + a),
                                 std::make_move_iterator(tiles.begin() + a + n));
        given[from].zeroed.assign(zeroed.begin() + a, zeroed.begin() + a + n);
        at += counts[from];
      }
    } catch (const std::bad_alloc&) {
      // These layers take their own tiles, and fail on their own when there is no memory.
      from = to;
    }
  }
  corvanthel_base::pool_for(first, end, [&](std::size_t i) {
    std::vector<psd::Bytes> buffers;
    {
      const std::lock_guard lock(ahead.mutex);
      if (!ahead.spare.empty()) {
        buffers = std::move(ahead.spare.back());
        ahead.spare.pop_back();
      }
    }
    const auto& record = records[ahead.order[i]];
    std::vector<std::string> notices;
    Surface surface = decode_surface(record, record.name(), buffers, notices, &given[i - first]);
    given[i - first] = {};
    ahead.prepared[ahead.order[i]].emplace(Ahead::Prepared{std::move(surface), std::move(notices)});
    const std::lock_guard lock(ahead.mutex);
    ahead.spare.push_back(std::move(buffers));
  });
  // The planes are kept for one batch only: many large layers never hold many sets of them.
  ahead.spare.clear();
}

}  // namespace corvanthel_io::psd_import
