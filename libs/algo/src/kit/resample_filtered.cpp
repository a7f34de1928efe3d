// Filtered resize: the tap sets of each axis computed once, then strips of 16 to 64 destination
// rows on the TBB pool. A strip whose source rows all lie in bands along the source's tile rows
// that store tiles sums each destination row at once from a ring of filtered source rows and
// writes it; any other strip reads its source rows band by band (a band with no stored tile is
// pure background and is not read) and in chunks under a fixed float budget, and is written as
// soon as it is done. Four 8-bit samples with alpha whose tap sets are all eighths (bilinear and
// nearest halving) skip the floats: the sums of codes times whole weights are exact, so a code
// is the rounded sum unless that is a tie or the pixel is not opaque, and only those take the
// float passes, in their order; their rows go into the result's tiles by stores that bypass the
// cache, which need not read the lines they fill. A destination row that leaves more than a
// quarter of its pixels open (a picture whose sums tie on most values) takes the float passes
// whole instead, each source row decoded and filtered once, and so does the rest of its strip
// without the sums: such a picture costs what the float passes do, at any share of ties. The sums
// read each source row in the tiles themselves: a group of destination pixels whose source pixels
// lie in one tile reads them there, and one whose pixels cross a tile border reads a copy of the
// pixels either side of it; the bytes read at each place are the row's own (a byte past the row's
// end, read where a set has fewer taps than its group's registers hold, is multiplied by a zero
// weight whatever it is), so the sums are those of the row copied whole. Each group asks for its
// own line four rows further down as it is summed, so that the asks are spread between the sums.
// Where the processor runs AVX-512, a stored strip of four 16-bit samples with alpha reads each
// source row's codes where they lie in its tiles (with copies of the tiles' edges) and decodes
// them in registers as the horizontal pass reads them, asking for the rows further down along the
// way, and sums, divides by alpha and encodes each destination row in one pass into the result's
// tiles: every value takes the operations of the separate passes in their order, so the same bits.

// Every loop of a resize runs on one gang of the pool's threads, which wake as the resize begins.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include "corvanthel_algo/resample.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_base/sample_coding.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "kit/gauss_taps.hpp"
#include "kit/resize_blend.hpp"
#include "kit/halve_rows.hpp"
#include "kit/resize_float_avx512.hpp"
#include "kit/resize_gang.hpp"
#include "kit/resize_rows.hpp"

namespace corvanthel_algo::resample {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

namespace {

// The sum of the weights of `set` whose source rows lie in [y0, y1), in the set's order.
float band_weight(const TapSet& set, std::int64_t y0, std::int64_t y1) {
  float w = 0.0f;
  for (std::size_t i = 0; i < set.weights.size(); ++i) {
    const std::int64_t r = std::int64_t{set.start} + static_cast<std::int64_t>(i);
    if (r >= y0 && r < y1) w += set.weights[i];
  }
  return w;
}

using corvanthel_algo::matting::detail::add_scaled;
using corvanthel_algo::matting::detail::sum_taps;

// The stored tiles of one band of a source, one a tile column from `tx0` to `tx1` (null where
// none is stored), kept while the rows read lie in it.
struct BandTiles {
  std::int32_t ty = INT32_MIN, tx0 = 0, tx1 = -1;
  std::vector<const std::uint8_t*> tiles;

  void find(const Surface& source, std::int32_t band, std::int32_t first, std::int32_t last) {
    if (band == ty && first == tx0 && last == tx1) return;
    ty = band;
    tx0 = first;
    tx1 = last;
    tiles.clear();
    for (std::int32_t tx = first; tx <= last; ++tx) {
      const auto it = source.tiles().find(corvanthel_geom::TileCoord{tx, band});
      tiles.push_back(it == source.tiles().end() ? nullptr : it->second->data.data());
    }
  }
};

// The float rows one strip task works in: its source chunk, that chunk filtered horizontally and
// the strip's destination rows.
struct Scratch {
  std::vector<float> chunk, filtered, result;
  BandTiles band;
  std::vector<const float*> rows;
  std::vector<TapSet> sets;
  // The strips of 8-bit codes summed as whole numbers: the seams of source rows, the bytes the
  // flagged pixels read, their horizontal sums, the destination row's codes, the pixels flagged
  // for working values and the rows' weights; each ring row's pieces and the flagged bytes' rows.
  std::vector<std::uint8_t> bytes, open_bytes, codes, eighths;
  std::vector<std::uint16_t> sums;
  std::vector<std::uint32_t> flagged;
  std::vector<const std::uint16_t*> sum_rows;
  std::vector<const std::uint8_t*> pieces, byte_rows;
  // Each ring row's source bytes copied whole, for destination rows with many flagged pixels,
  // and the source row each holds (none at first).
  std::vector<std::uint8_t> whole;
  std::vector<std::int64_t> whole_of;
  // The source row each ring row of `filtered` holds, where 8-bit codes take the float passes.
  std::vector<std::int64_t> filtered_of;
  // The result's tiles of the band of destination rows last written, one a tile column.
  std::int32_t out_band = INT32_MIN;
  std::vector<std::uint8_t*> out_tiles;
  std::vector<std::int32_t> tie_from, tie_x;
  std::vector<std::uint32_t> tie_at;
  std::vector<std::uint8_t> tie_codes;
  // A bilinear halving's copies of the source columns its blocks read across tile borders and
  // past the row's ends, a ring row's at a time, and its blocks' open values.
  std::vector<std::uint8_t> halve_copies;
  std::vector<std::uint32_t> halve_masks;
  // The tiles' rows of a source row of 16-bit codes and the copies of their edges.
  std::vector<std::uint16_t> edges;
  std::vector<const std::uint16_t*> segments;
  // The blended strips' sums of each ring row (their source bytes are in `whole`).
  std::vector<float> blend_sums;

  // The bytes of the buffers `kept` leaves.
  [[nodiscard]] std::size_t kept_bytes() const {
    return bytes.capacity() + open_bytes.capacity() + codes.capacity() + eighths.capacity() +
           sums.capacity() * 2 + flagged.capacity() * 4 + whole.capacity() +
           halve_copies.capacity() + halve_masks.capacity() * 4 + blend_sums.capacity() * 4;
  }

  // Ready for another resize: the float passes' rows freed, the tiles found forgotten.
  void kept() {
    std::vector<float>().swap(chunk);
    std::vector<float>().swap(filtered);
    std::vector<float>().swap(result);
    band = BandTiles{};
    out_band = INT32_MIN;
    out_tiles.clear();
  }
};

// The bytes a list of tap sets holds.
std::size_t tap_bytes(const std::vector<TapSet>& sets) {
  std::size_t n = sets.capacity() * sizeof(TapSet);
  for (const TapSet& set : sets) n += set.weights.capacity() * sizeof(float);
  return n;
}

// The x tap sets one resize leaves for the next, while they hold at most `kKeptTapBytes`: sets
// made again in the same place reuse their weights' blocks, so that a resize after another of its
// width allocates and frees none (on eight threads a photo's halving spent a tenth of its time in
// the allocator, and freeing the sets' weights, each a block of its own, took the caller alone as
// long again). The strips' buffers are kept apart (below). One resize at a time takes the sets.
constexpr std::size_t kKeptTapBytes = std::size_t{8} << 20;

struct KeptTaps {
  std::mutex lock;
  std::vector<TapSet> xs;
};

KeptTaps& kept_taps() {
  static KeptTaps kept;
  return kept;
}

// The strips' buffers one resize leaves for the next, while they hold at most
// `kKeptScratchBytes`, but for the float passes' rows: made for every resize and freed after it,
// the rings of the whole-number and blended strips, as wide as the result's rows, went back to
// the system each time and had their pages faulted in again by the next (some 70 pages for every
// enlargement of a 4000 x 3000 photo to 137 % and for every halving of a 64-megapixel one, with
// the system time of giving them back). Kept with them, the float rows made the float passes of a
// bicubic or Lanczos halving on eight threads take half as long again, whether a thread took any
// strip's buffers or always its own.
constexpr std::size_t kKeptScratchBytes = std::size_t{8} << 20;

struct KeptScratch {
  std::mutex lock;
  std::vector<std::unique_ptr<Scratch>> spare;
};

KeptScratch& kept_scratch() {
  static KeptScratch kept;
  return kept;
}

// The floats that one chunk of source rows, and their horizontally filtered copies, may hold.
constexpr std::int64_t kChunkBudget = 65536;
constexpr std::int64_t kMaxChunkRows = 256;
constexpr std::size_t kStripRows = 64, kMinStripRows = 16;

double support(ResizeFilter filter) {
  switch (filter) {
    case ResizeFilter::Nearest: return 0.5;
    case ResizeFilter::Bilinear: return 1.0;
    case ResizeFilter::Bicubic: return 2.0;
    case ResizeFilter::Lanczos:
    case ResizeFilter::PreserveDetails: return 3.0;
  }
  return 2.0;
}

// The kernel at distance d ≥ 0.
double kernel(ResizeFilter filter, double d) {
  switch (filter) {
    case ResizeFilter::Nearest: return d <= 0.5 ? 1.0 : 0.0;
    case ResizeFilter::Bilinear: return std::max(1.0 - d, 0.0);
    case ResizeFilter::Bicubic:
      if (d < 1) return 1.5 * d * d * d - 2.5 * d * d + 1;
      if (d < 2) return -0.5 * d * d * d + 2.5 * d * d - 4 * d + 2;
      return 0.0;
    case ResizeFilter::Lanczos:
    case ResizeFilter::PreserveDetails: {
      if (d < 1e-9) return 1.0;
      if (d >= 3) return 0.0;
      const double pd = std::numbers::pi * d;
      return 3.0 * std::sin(pd) * std::sin(pd / 3.0) / (pd * pd);
    }
  }
  return 0.0;
}

std::int32_t saturate(double v) {
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// A content bound `edge` scaled by `scale`, the product taken as the whole number it lies within
// 1e-9 of: a scale of w / W comes back from the division rounded, so that W × (411 / 300) with W
// = 300 reads 411.00000000000006, whose ceiling would give the result a row beyond the new
// canvas. The fractions of true products of sizes up to the document limits are far larger.
double scaled_bound(double scale, std::int32_t edge) {
  const double product = scale * edge;
  const double whole = std::round(product);
  return std::abs(product - whole) <= 1e-9 ? whole : product;
}

// Makes `set` the set whose weights, on consecutive indices from `first`, are cut to the window.
void windowed_into(TapSet& set, std::int64_t first, const std::vector<float>& weights,
                   std::int32_t window_lo, std::int32_t window_hi) {
  const std::int64_t last = first + static_cast<std::int64_t>(weights.size()) - 1;
  const std::int64_t lo = std::max<std::int64_t>(first, window_lo);
  const std::int64_t hi = std::min<std::int64_t>(last, window_hi);
  set.weights.clear();
  set.outside = 0.0f;
  if (lo > hi) {
    set.start = window_lo;
    for (const float w : weights) set.outside += w;
    return;
  }
  set.start = static_cast<std::int32_t>(lo);
  for (std::int64_t j = first; j <= last; ++j) {
    const float w = weights[static_cast<std::size_t>(j - first)];
    if (j < lo || j > hi) {
      set.outside += w;
    } else {
      set.weights.push_back(w);
    }
  }
}

// One source row (premultiplied, its first pixel at column `xlo`) filtered into the destination
// columns: each column's weights over its source run plus its outside weight times the background.
// Four floats, one pixel of four channels, in one register.
using Pixel4 = float __attribute__((vector_size(16)));

Pixel4 load4(const float* p) {
  Pixel4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <std::size_t kN>
void horizontal(const std::vector<TapSet>& sets, std::int32_t xlo, const float* src,
                const float* background, std::size_t channels, float* out) {
  const std::size_t n = kN ? kN : channels;
  for (std::size_t x = 0; x < sets.size(); ++x) {
    const TapSet& set = sets[x];
    float acc[kN ? kN : 8] = {};
    const float* px = src + static_cast<std::size_t>(set.start - xlo) * n;
    for (const float w : set.weights) {
      for (std::size_t c = 0; c < n; ++c) acc[c] += w * px[c];
      px += n;
    }
    for (std::size_t c = 0; c < n; ++c) out[x * n + c] = acc[c] + set.outside * background[c];
  }
}

// `paired`, when given, is `sets` laid out for the AVX2 loop of four channels, which `wide`
// takes to the AVX-512 one.
void horizontal_pass(const std::vector<TapSet>& sets, const detail::PairedTaps* paired, bool wide,
                     std::int32_t xlo, const float* src, const float* background,
                     std::size_t channels, float* out) {
  switch (channels) {
    case 1: return horizontal<1>(sets, xlo, src, background, channels, out);
    case 2: return horizontal<2>(sets, xlo, src, background, channels, out);
    case 3: return horizontal<3>(sets, xlo, src, background, channels, out);
    case 4:
      if (paired && wide) return detail::horizontal4_avx512(*paired, src, background, out);
      if (paired) return detail::horizontal4_avx2(*paired, src, background, out);
      return detail::horizontal4_base(sets.data(), sets.size(), xlo, src, background, out);
    case 5: return horizontal<5>(sets, xlo, src, background, channels, out);
    default: return horizontal<0>(sets, xlo, src, background, channels, out);
  }
}

// The index after a set's last weight.
std::int64_t end_of(const TapSet& set) {
  return std::int64_t{set.start} + static_cast<std::int64_t>(set.weights.size());
}

// The source rows that a run of tap sets reads: from the smallest start of a set with weights
// (`fallback` when none has one) to the largest end, at least the start.
std::pair<std::int64_t, std::int64_t> span_of(std::span<const TapSet> sets, std::int32_t fallback) {
  std::int64_t lo = INT64_MAX, hi = INT64_MIN;
  for (const TapSet& set : sets) {
    if (!set.weights.empty()) lo = std::min<std::int64_t>(lo, set.start);
    hi = std::max<std::int64_t>(
        hi, std::int64_t{set.start} + static_cast<std::int64_t>(set.weights.size()));
  }
  if (lo == INT64_MAX) lo = fallback;
  return {lo, std::max(lo, hi)};
}

void premultiply(std::span<float> px, std::size_t channels) {
  if (channels == 4) return detail::premultiply4()(px.data(), px.size() / 4);
  for (std::size_t i = 0; i + channels <= px.size(); i += channels)
    for (std::size_t c = 0; c + 1 < channels; ++c) px[i + c] *= px[i + channels - 1];
}

// The pixels of `rect` of a four-channel 8- or 16-bit source with alpha (`pixel_bytes` 4 or 8),
// premultiplied, into `out` (resized): the values `read_region_into` and `premultiply` give,
// `background` (the default pixel premultiplied) where no tile is stored. The rows `ahead`
// further down are asked for as each row is read; `band` holds the tiles of the last band read.
void read_premultiplied(const Surface& source, const Rect& rect, const float* background,
                        std::vector<float>& out, std::int64_t ahead, std::size_t pixel_bytes,
                        BandTiles& band) {
  const auto decode = pixel_bytes != 8 ? detail::decode_premultiply8_avx2
                      : detail::float_rows_avx512() ? detail::decode_premultiply16_avx512
                                                    : detail::decode_premultiply16_avx2;
  const std::size_t tile_row = 256 * pixel_bytes;
  const auto width = static_cast<std::size_t>(rect.width());
  out.resize(width * static_cast<std::size_t>(rect.height()) * 4);
  const std::int32_t tx0 = corvanthel_geom::TileCoord::of_pixel(rect.x0, 0).tx;
  const std::int32_t tx1 = corvanthel_geom::TileCoord::of_pixel(rect.x1 - 1, 0).tx;
  for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
    float* row = out.data() + static_cast<std::size_t>(y - rect.y0) * width * 4;
    band.find(source, corvanthel_geom::TileCoord::of_pixel(rect.x0, y).ty, tx0, tx1);
    for (std::int32_t x = rect.x0; x < rect.x1;) {
      const corvanthel_geom::TileCoord t = corvanthel_geom::TileCoord::of_pixel(x, y);
      const std::int32_t end =
          static_cast<std::int32_t>(std::min<std::int64_t>(rect.x1, (std::int64_t{t.tx} + 1) * 256));
      const auto n = static_cast<std::size_t>(end - x);
      float* at = row + static_cast<std::size_t>(x - rect.x0) * 4;
      const std::uint8_t* tile = band.tiles[static_cast<std::size_t>(t.tx - tx0)];
      if (!tile) {
        for (std::size_t i = 0; i < n; ++i) std::memcpy(at + i * 4, background, 4 * sizeof(float));
      } else {
        const std::uint8_t* bytes = tile + static_cast<std::size_t>(y & 255) * tile_row +
                                    static_cast<std::size_t>(x & 255) * pixel_bytes;
        // The same columns further down, which a later read takes, are asked for now: the
        // rows of a chunk lie in as many tiles as it has rows, more streams than the processor
        // follows by itself.
        if ((y & 255) + ahead < 256)
          for (std::size_t b = 0; b < n * pixel_bytes; b += 64)
            __builtin_prefetch(bytes + static_cast<std::size_t>(ahead) * tile_row + b, 0, 2);
        decode(bytes, n, at);
      }
      x = end;
    }
  }
}

// Source row `y` of 16-bit codes from column `xlo` to `xhi` where it lies in its tiles, when
// every tile it crosses is stored (nothing otherwise): `segments` holds the tiles' rows and
// `edges` the copies of their edges. The pass over the row asks for the row `ahead` further down
// where it lies in the same tiles.
std::optional<detail::CodeRow> code_row16(const Surface& source, std::int32_t y, std::int32_t xlo,
                                          std::int32_t xhi, std::int64_t ahead, BandTiles& band,
                                          std::vector<const std::uint16_t*>& segments,
                                          std::vector<std::uint16_t>& edges) {
  constexpr std::size_t kTileRow = 256 * 8;
  const std::int32_t tx0 = corvanthel_geom::TileCoord::of_pixel(xlo, 0).tx;
  const std::int32_t tx1 = corvanthel_geom::TileCoord::of_pixel(xhi - 1, 0).tx;
  band.find(source, corvanthel_geom::TileCoord::of_pixel(xlo, y).ty, tx0, tx1);
  if (std::find(band.tiles.begin(), band.tiles.end(), nullptr) != band.tiles.end())
    return std::nullopt;
  const std::size_t n = band.tiles.size(), row_at = static_cast<std::size_t>(y & 255) * kTileRow;
  segments.resize(n);
  edges.resize(n * 64);
  for (std::size_t k = 0; k < n; ++k) {
    // Read by vector loads and copies alone, which may alias the tile's bytes.
    segments[k] = reinterpret_cast<const std::uint16_t*>(band.tiles[k] + row_at);
    std::memcpy(edges.data() + k * 64, band.tiles[k] + row_at + 248 * 8, 64);
    if (k + 1 < n) {
      std::memcpy(edges.data() + k * 64 + 32, band.tiles[k + 1] + row_at, 64);
    } else {
      std::memset(edges.data() + k * 64 + 32, 0, 64);
    }
  }
  const std::size_t further = (y & 255) + ahead < 256 ? static_cast<std::size_t>(ahead) * 1024 : 0;
  return detail::CodeRow{segments.data(), edges.data(), static_cast<std::size_t>(xlo & 255),
                         further};
}

// The whole numbers k of a set whose weights are all k / 8 (0 ≤ k ≤ 8) with no outside weight and
// eight eighths in all, appended to `out`; false (and `out` as it was) for any other set.
bool eighths(const TapSet& set, std::vector<std::uint8_t>& out) {
  if (set.outside != 0.0f || set.weights.empty()) return false;
  const std::size_t at = out.size();
  unsigned total = 0;
  for (const float w : set.weights) {
    const float k = w * 8.0f;
    if (!(k >= 0.0f && k <= 8.0f) || k != std::floor(k)) {
      out.resize(at);
      return false;
    }
    out.push_back(static_cast<std::uint8_t>(k));
    total += static_cast<unsigned>(k);
  }
  if (total == 8) return true;
  out.resize(at);
  return false;
}

// Whether the sets `xs` from x on are four of one group: equal but for starts two apart.
bool opens_group(std::span<const TapSet> xs, std::size_t x) {
  if (x + 4 > xs.size()) return false;
  const TapSet& set = xs[x];
  for (std::size_t i = 1; i < 4; ++i) {
    const TapSet& next = xs[x + i];
    if (next.weights.size() != set.weights.size() ||
        std::int64_t{next.start} - set.start != 2 * static_cast<std::int64_t>(i) ||
        !std::equal(next.weights.begin(), next.weights.end(), set.weights.begin()))
      return false;
  }
  return true;
}

// The horizontal sets `xs` (from source column `xlo`) as whole eighths, when every one is.
std::optional<detail::EighthTaps> eighth_taps(std::span<const TapSet> xs, std::int32_t xlo) {
  detail::EighthTaps plan;
  std::vector<std::uint8_t> k;
  for (const TapSet& set : xs)
    if (!eighths(set, k)) return std::nullopt;
  std::size_t at = 0;  // the index of set x's first whole weight in `k`
  for (std::size_t x = 0; x < xs.size();) {
    const TapSet& set = xs[x];
    const std::size_t taps = set.weights.size();
    const auto from = static_cast<std::uint32_t>(set.start - xlo) * 4;
    if (opens_group(xs, x)) {
      const auto pairs = static_cast<std::uint32_t>((taps + 1) / 2);
      if (!plan.groups.empty()) {
        detail::EighthTaps::Group& last = plan.groups.back();
        last.joins_next = last.x + 4 == x && last.from + 32 == from && last.pairs == pairs &&
                          std::equal(xs[x].weights.begin(), xs[x].weights.end(),
                                     xs[x - 4].weights.begin(), xs[x - 4].weights.end());
      }
      plan.groups.push_back({static_cast<std::uint32_t>(x), from, pairs,
                             static_cast<std::uint32_t>(plan.pair_weights.size()), false});
      for (std::size_t j = 0; j < pairs; ++j) {
        const unsigned lo = k[at + 2 * j], hi = 2 * j + 1 < taps ? k[at + 2 * j + 1] : 0;
        plan.pair_weights.push_back(static_cast<std::int16_t>(lo | hi << 8));
      }
      at += 4 * taps;
      x += 4;
      continue;
    }
    plan.singles.push_back({static_cast<std::uint32_t>(x), from, static_cast<std::uint32_t>(taps),
                            static_cast<std::uint32_t>(plan.weights.size())});
    plan.weights.insert(plan.weights.end(), k.begin() + static_cast<std::ptrdiff_t>(at),
                        k.begin() + static_cast<std::ptrdiff_t>(at + taps));
    at += taps;
    ++x;
  }
  return plan;
}

// The plans of consecutive runs of a row's columns as one plan of the row, run k's columns from
// `firsts[k]` on: their groups and singles moved on to their columns, the last group of a run
// joined to none. Each destination pixel is summed by the same whole numbers as in its run's
// plan, which are the exact sums of its set's weights times the codes whichever way the pixels
// are grouped, so the sums of the row's plan made at once.
detail::EighthTaps joined(std::vector<std::optional<detail::EighthTaps>>& parts,
                          std::span<const std::size_t> firsts) {
  detail::EighthTaps plan = std::move(*parts.front());
  for (std::size_t k = 1; k < parts.size(); ++k) {
    detail::EighthTaps& part = *parts[k];
    const auto first = static_cast<std::uint32_t>(firsts[k]);
    const auto pairs = static_cast<std::uint32_t>(plan.pair_weights.size());
    const auto weights = static_cast<std::uint32_t>(plan.weights.size());
    for (detail::EighthTaps::Group g : part.groups) {
      g.x += first;
      g.weights += pairs;
      plan.groups.push_back(g);
    }
    for (detail::EighthTaps::Single single : part.singles) {
      single.x += first;
      single.weights += weights;
      plan.singles.push_back(single);
    }
    plan.pair_weights.insert(plan.pair_weights.end(), part.pair_weights.begin(),
                             part.pair_weights.end());
    plan.weights.insert(plan.weights.end(), part.weights.begin(), part.weights.end());
  }
  return plan;
}

// The source bytes of a row of 8-bit codes are read where the tiles hold them, in pieces: piece
// k (k < `count`) is the row's part in tile column `first` + k, and piece `count` + k its seam
// with the next tile column, a copy of the `kSeam` pixels either side of their border.
struct RowPieces {
  static constexpr std::int32_t kSeam = 16;
  static constexpr std::size_t kSeamBytes = 2 * kSeam * 4;
  std::int32_t first = 0;
  std::size_t count = 0;

  // The piece and byte within it of the `n` source pixels (n ≤ kSeam) from column `c`, a column
  // of the pieces' tile columns.
  [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> locate(std::int64_t c,
                                                               std::int64_t n) const {
    const std::int64_t tx = c >> 8;
    const auto k = static_cast<std::uint32_t>(tx - first);
    if ((c + n - 1) >> 8 == tx) return {k, static_cast<std::uint32_t>((c & 255) * 4)};
    const std::int64_t border = (tx + 1) * 256;
    return {static_cast<std::uint32_t>(count) + k,
            static_cast<std::uint32_t>((c - (border - kSeam)) * 4)};
  }
};

// `plan`, whose groups and singles read from a whole row whose first pixel is column `xlo`, read
// instead from the row's pieces: a group or single whose bytes lie in one tile column reads them
// there, any other from its seam (a group reads at most 2 × 3 + 8 pixels, fewer than a seam's
// either side). Two groups are joined only when they read the same piece.
detail::EighthTaps in_pieces(detail::EighthTaps plan, std::int32_t xlo, const RowPieces& pieces) {
  for (detail::EighthTaps::Group& g : plan.groups) {
    const std::int64_t c = std::int64_t{xlo} + g.from / 4;
    std::tie(g.src, g.from) = pieces.locate(c, 2 * (std::int64_t{g.pairs} - 1) + 8);
  }
  for (std::size_t i = 0; i + 1 < plan.groups.size(); ++i)
    plan.groups[i].joins_next =
        plan.groups[i].joins_next && plan.groups[i].src == plan.groups[i + 1].src;
  for (detail::EighthTaps::Single& single : plan.singles) {
    const std::int64_t c = std::int64_t{xlo} + single.from / 4;
    std::tie(single.src, single.from) = pieces.locate(c, single.taps);
  }
  plan.tiled = static_cast<std::uint32_t>(pieces.count);
  return plan;
}

// The working value of every 8-bit code.
const std::array<float, 256> kCodeValues = [] {
  std::array<float, 256> v{};
  for (std::size_t c = 0; c < 256; ++c) v[c] = corvanthel_base::decode_u8(static_cast<std::uint8_t>(c));
  return v;
}();

// The four codes of a destination pixel by the float passes, premultiplied and divided by alpha,
// its set's source pixels read from byte `from` of each of `rows`.
void pixel_codes(const TapSet& xset, std::size_t from, const TapSet& yset,
                 const std::uint8_t* const* rows, std::uint8_t* out) {
  Pixel4 v = {};
  for (std::size_t t = 0; t < yset.weights.size(); ++t) {
    const std::uint8_t* p = rows[t] + from;
    Pixel4 h = {};
    for (std::size_t i = 0; i < xset.weights.size(); ++i, p += 4) {
      Pixel4 q = {kCodeValues[p[0]], kCodeValues[p[1]], kCodeValues[p[2]], kCodeValues[p[3]]};
      q *= Pixel4{q[3], q[3], q[3], 1.0f};
      h += xset.weights[i] * q;
    }
    v += yset.weights[t] * h;
  }
  float px[4];
  std::memcpy(px, &v, sizeof px);
  detail::unpremultiply4_base(px, 1);
  for (std::size_t c = 0; c < 4; ++c) out[c] = corvanthel_base::encode_u8(px[c]);
}

// `n` bytes from `from` to `to`, the whole 16-byte blocks of `to` by stores that bypass the cache
// (a result's rows are not read again soon, and their lines need not be read before they are
// written); a fence must follow before another thread reads them.
void stream_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
#if defined(__SSE2__)
  const std::size_t head = std::min(n, (16 - reinterpret_cast<std::uintptr_t>(to) % 16) % 16);
  std::memcpy(to, from, head);
  std::size_t i = head;
  for (; i + 16 <= n; i += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  std::memcpy(to + i, from + i, n - i);
#else
  std::memcpy(to, from, n);
#endif
}

// Destination row `y` of `dest` in the result's tiles, which `out` alone holds, `bpp` bytes a
// pixel: to(from, bytes, n) for each run of the row in one tile, its first pixel at column
// dest.x0 + `from` and `n` pixels long, at `bytes` in the tile. The tiles of a band of rows are
// found once, when its first row comes.
template <typename To>
void row_in_tiles(Scratch& scratch, const Surface& out, const Rect& dest, std::int32_t y,
                  std::size_t bpp, const To& to) {
  const std::int32_t dtx0 = corvanthel_geom::TileCoord::of_pixel(dest.x0, y).tx;
  if (scratch.out_band != y >> 8) {
    scratch.out_band = y >> 8;
    scratch.out_tiles.clear();
    for (std::int64_t x = dest.x0; x < dest.x1; x = ((x >> 8) + 1) << 8)
      scratch.out_tiles.push_back(
          out.tiles()
              .find(corvanthel_geom::TileCoord::of_pixel(static_cast<std::int32_t>(x), y))
              ->second->data.data());
  }
  for (std::int32_t x = dest.x0; x < dest.x1;) {
    const corvanthel_geom::TileCoord t = corvanthel_geom::TileCoord::of_pixel(x, y);
    const std::int32_t stop = static_cast<std::int32_t>(
        std::min<std::int64_t>(dest.x1, (std::int64_t{t.tx} + 1) * 256));
    to(static_cast<std::size_t>(x - dest.x0),
       scratch.out_tiles[static_cast<std::size_t>(t.tx - dtx0)] +
           static_cast<std::size_t>((y & 255) * 256 + (x & 255)) * bpp,
       static_cast<std::size_t>(stop - x));
    x = stop;
  }
}

// Destination row `y` of `dest`, `bpp` bytes a pixel from column dest.x0 in `bytes`, into the
// result's tiles, which `out` alone holds, by `stream_bytes`.
void stream_row(Scratch& scratch, const Surface& out, const Rect& dest, std::int32_t y,
                const std::uint8_t* bytes, std::size_t bpp) {
  row_in_tiles(scratch, out, dest, y, bpp, [&](std::size_t from, std::uint8_t* to, std::size_t n) {
    stream_bytes(to, bytes + from * bpp, n * bpp);
  });
}

// Orders the stores of `stream_bytes` before any that follow.
void stream_fence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// The result's tiles: a fresh tile at every tile coordinate of `d`, held by `out` alone, in
// rows top to bottom and columns left to right. Their bytes inside `d` are left to the strips,
// and those outside it to `fill_outside`, which each strip calls for its own rows (and one task
// more for the rows above and below `d`), so that the default is written in parallel: a tile
// lying inside `d`, or fresh from the system (all zero bytes) where the default is zero, needs
// none.
struct HeldTiles {
  Rect d;
  std::int32_t tx0 = 0, ty0 = 0, tx1 = -1, ty1 = -1;
  std::size_t bpp = 0;
  std::vector<std::uint8_t*> data;
  std::vector<bool> unfilled;  // the tile's pixels outside `d` do not hold the default yet
  std::vector<std::uint8_t> pattern;  // a tile row of the default pixel

  HeldTiles(Surface& out, const Rect& dest) : d(dest), bpp(out.format().bytes_per_pixel()) {
    const corvanthel_geom::TileRange range = d.tiles();
    std::vector<corvanthel_geom::TileCoord> coords;
    for (const corvanthel_geom::TileCoord t : range) coords.push_back(t);
    if (coords.empty()) return;
    tx0 = coords.front().tx;
    ty0 = coords.front().ty;
    tx1 = coords.back().tx;
    ty1 = coords.back().ty;
    std::vector<bool> zeroed;
    // A result that covers a small part of its tiles (a strip along a row of them) is written
    // in small pages, of which only those its rows reach are faulted in.
    const bool sparse = static_cast<double>(d.width()) * static_cast<double>(d.height()) * 8.0 <
                        static_cast<double>(coords.size()) *
                            static_cast<double>(corvanthel_raster::kTilePixels);
    std::vector<std::shared_ptr<corvanthel_raster::Tile>> fresh = corvanthel_raster::fresh_tiles(
        coords.size(), corvanthel_raster::kTilePixels * bpp, zeroed, sparse);
    const std::span<const std::uint8_t> fallback = out.default_bytes();
    const bool zero_default =
        std::all_of(fallback.begin(), fallback.end(), [](std::uint8_t b) { return b == 0; });
    pattern.resize(256 * bpp);
    for (std::size_t x = 0; x < 256; ++x) std::memcpy(pattern.data() + x * bpp, fallback.data(), bpp);
    std::vector<std::pair<corvanthel_geom::TileCoord, std::shared_ptr<corvanthel_raster::Tile>>>
        placed;
    placed.reserve(coords.size());
    for (std::size_t i = 0; i < coords.size(); ++i) {
      const corvanthel_geom::TileCoord t = coords[i];
      // Within the tile's own columns and rows (a tile's rectangle saturates at the edge of the
      // 32-bit plane while its last column and row still exist).
      const std::int64_t ox = std::int64_t{t.tx} * 256, oy = std::int64_t{t.ty} * 256;
      const bool inside = d.x0 <= ox && d.x1 - ox >= 256 && d.y0 <= oy && d.y1 - oy >= 256;
      data.push_back(fresh[i]->data.data());
      unfilled.push_back(!inside && !(zero_default && zeroed[i]));
      placed.emplace_back(t, std::move(fresh[i]));
    }
    out.set_tiles(std::move(placed));
  }

  // The pixels outside `d` of rows [y0, y1), which lie in the tiles' rows, as the default.
  void fill_outside(std::int64_t y0, std::int64_t y1) const {
    const auto columns = static_cast<std::size_t>(tx1 - tx0 + 1);
    const auto local = [](std::int64_t v) { return std::clamp<std::int64_t>(v, 0, 256); };
    for (std::int64_t y = y0; y < y1; ++y) {
      const bool in_rows = y >= d.y0 && y < d.y1;
      const auto band = static_cast<std::size_t>((y >> 8) - ty0) * columns;
      for (std::int32_t tx = tx0; tx <= tx1; ++tx) {
        // A row of `d` has pixels outside it in its first and last tile columns alone.
        if (in_rows && tx != tx0 && tx != tx1) tx = tx1;
        const std::size_t i = band + static_cast<std::size_t>(tx - tx0);
        if (!unfilled[i]) continue;
        std::uint8_t* row = data[i] + static_cast<std::size_t>(y & 255) * 256 * bpp;
        const auto fill = [&](std::int64_t x0, std::int64_t x1) {
          if (x0 < x1)
            std::memcpy(row + static_cast<std::size_t>(x0) * bpp, pattern.data(),
                        static_cast<std::size_t>(x1 - x0) * bpp);
        };
        const std::int64_t ox = std::int64_t{tx} * 256;
        if (!in_rows) {
          fill(0, 256);
        } else {
          fill(0, local(d.x0 - ox));
          fill(local(d.x1 - ox), 256);
        }
      }
    }
  }
};

// The gang whose loop scans the content bounds of the resize in progress on this thread.
thread_local detail::Gang* bounds_gang = nullptr;

// Whether `scale` is 2^-k with 0 ≤ k ≤ 20, where `taps` gives the sets inside the clamp and the
// window as copies of one another.
bool repeating_scale(double scale) {
  int exponent = 0;
  return scale <= 1.0 && std::frexp(scale, &exponent) == 0.5 && exponent >= -19;
}

// The sets `taps` gives for destinations from `first` on, one an element of `out`, into the
// sets there: their weights' blocks are kept where they are large enough, so that sets made
// again in the same place allocate nothing.
void taps_into(std::span<TapSet> out, std::int64_t first, ResizeFilter filter,
               const std::optional<TapClamp>& clamp, std::int32_t window_lo, std::int32_t window_hi,
               double scale) {
  if (clamp && clamp->lo > clamp->hi) corvanthel_base::panic("resize tap clamp range is empty");
  const std::int64_t end = first + static_cast<std::int64_t>(out.size());
  std::vector<double> raw;
  std::vector<float> folded;
  // At a scale of 2^-k (k ≤ 20) every value below is exact: (d + 0.5) / scale is (d + 0.5) × 2^k,
  // then t, m = 2^k, r, t ∓ r and each j − t (magnitudes below 2^52, multiples of 1/2), so
  // destination d + 1 has t, j0 and j1 those of d plus m and the same j − t for each tap: the
  // same kernel values, sum and weights. Where neither the clamp nor the window cuts either set
  // (both lie inside them), the set of d + 1 is that of d moved on by m source indices.
  const bool repeats = repeating_scale(scale);
  int exponent = 0;
  std::frexp(scale, &exponent);
  const std::int64_t step = repeats ? std::int64_t{1} << (1 - exponent) : 0;
  bool last_inside = false;  // the set before lies inside the clamp and the window
  for (std::int64_t d = first; d < end; ++d) {
    TapSet& set = out[static_cast<std::size_t>(d - first)];
    const double centre = (static_cast<double>(d) + 0.5) / scale;
    if (filter == ResizeFilter::Nearest && scale >= 1) {
      double s = std::floor(centre - 0.5 + 0.5);
      if (clamp) s = std::clamp(s, static_cast<double>(clamp->lo), static_cast<double>(clamp->hi));
      if (s >= window_lo && s <= window_hi) {
        set.weights.assign(1, 1.0f);
        set.start = static_cast<std::int32_t>(s);
        set.outside = 0.0f;
      } else {
        set.weights.clear();
        set.start = window_lo;
        set.outside = 1.0f;
      }
      continue;
    }
    const double t = centre - 0.5;
    const double m = scale < 1 ? 1.0 / scale : 1.0;
    const double r = m * support(filter);
    const auto j0 = static_cast<std::int64_t>(std::ceil(t - r));
    const auto j1 = static_cast<std::int64_t>(std::floor(t + r));
    const bool inside = repeats && j0 >= window_lo && j1 <= window_hi &&
                        (!clamp || (j0 >= clamp->lo && j1 <= clamp->hi));
    if (inside && last_inside) {
      const TapSet& before = out[static_cast<std::size_t>(d - first) - 1];
      set.weights.assign(before.weights.begin(), before.weights.end());
      set.start = static_cast<std::int32_t>(before.start + step);
      set.outside = before.outside;
      continue;
    }
    last_inside = inside;
    raw.clear();
    double sum = 0.0;
    for (std::int64_t j = j0; j <= j1; ++j) {
      raw.push_back(kernel(filter, std::abs(static_cast<double>(j) - t) / m));
      sum += raw.back();
    }
    if (std::abs(sum) > 1e-12)
      for (double& w : raw) w /= sum;
    folded.clear();
    std::int64_t start = j0;
    if (clamp) {
      start = std::clamp<std::int64_t>(j0, clamp->lo, clamp->hi);
      const std::int64_t last = std::clamp<std::int64_t>(j1, clamp->lo, clamp->hi);
      folded.assign(static_cast<std::size_t>(std::max<std::int64_t>(last - start + 1, 0)), 0.0f);
      for (std::int64_t j = j0; j <= j1; ++j)
        folded[static_cast<std::size_t>(std::clamp<std::int64_t>(j, clamp->lo, clamp->hi) -
                                        start)] +=
            static_cast<float>(raw[static_cast<std::size_t>(j - j0)]);
    } else {
      for (const double w : raw) folded.push_back(static_cast<float>(w));
    }
    windowed_into(set, start, folded, window_lo, window_hi);
  }
}

}  // namespace

std::vector<TapSet> taps(std::int64_t first, std::int64_t end, ResizeFilter filter,
                         const std::optional<TapClamp>& clamp, std::int32_t window_lo,
                         std::int32_t window_hi, double scale) {
  std::vector<TapSet> out(static_cast<std::size_t>(std::max<std::int64_t>(end - first, 0)));
  taps_into(out, first, filter, clamp, window_lo, window_hi, scale);
  return out;
}

Surface resize(const Surface& source, ResizeFilter filter, const std::optional<Rect>& clamp,
               double sx, double sy) {
  const auto& format = source.format();
  Surface out = Surface::with_default_bytes(format, source.default_bytes());
  if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return out;
  const std::size_t threads = std::clamp<std::size_t>(
      std::min(static_cast<std::size_t>(std::max(tbb::this_task_arena::max_concurrency(), 1)),
               tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)),
      1, 1024);
  // Every loop below runs on one gang of the pool's threads, which wake while the content
  // bounds are found; the source's outer tiles, which hold the edges of its content, are scanned
  // by the gang.
  std::optional<detail::Gang> gang;
  gang.emplace(threads);
  const Rect b = [&] {
    bounds_gang = &*gang;
    const struct Reset {
      ~Reset() { bounds_gang = nullptr; }
    } reset;
    return source.content_bounds(
        [](std::size_t n, const void* body, void (*run)(const void*, std::size_t)) {
          bounds_gang->run_items(n, body, run);
        });
  }();
  if (b.is_empty()) return out;
  const Rect d{
      saturate(std::floor(scaled_bound(sx, b.x0))), saturate(std::floor(scaled_bound(sy, b.y0))),
      saturate(std::ceil(scaled_bound(sx, b.x1))), saturate(std::ceil(scaled_bound(sy, b.y1)))};
  if (d.is_empty()) return out;
  const std::size_t channels = format.samples_per_pixel();
  const bool alpha = format.alpha;

  const bool clamped = clamp && !clamp->is_empty();
  const Rect window = clamped ? *clamp : b;
  std::optional<TapClamp> cx, cy;
  if (clamped) {
    cx = TapClamp{window.x0, window.x1 - 1};
    cy = TapClamp{window.y0, window.y1 - 1};
  }
  // The x tap sets serve every strip. They are computed in runs of 128 by the gang (each set
  // depends on its column alone; at a scale whose sets repeat, a run's sets after its first are
  // copies moved on, which `taps` shows to be the sets computed) beside the result's tiles,
  // which the first task has. Each tile is held by `out` alone, so that the strips write their
  // rows into it at once, with no lock (strips cover separate rows) and no default filled first
  // where they write. Each strip computes the y tap sets of its own rows.
  std::vector<TapSet> xs;
  {
    KeptTaps& kept = kept_taps();
    const std::lock_guard hold(kept.lock);
    xs.swap(kept.xs);
  }
  std::optional<HeldTiles> held;
  constexpr std::size_t kTapRun = 128;
  {
    xs.resize(static_cast<std::size_t>(d.width()));
    const std::size_t tap_runs = (xs.size() + kTapRun - 1) / kTapRun;
    gang->run(tap_runs + 1, [&](std::size_t task) {
      if (task == 0) return static_cast<void>(held.emplace(out, d));
      const std::size_t run = task - 1;
      const std::size_t from = run * kTapRun, to = std::min(xs.size(), from + kTapRun);
      taps_into(std::span(xs).subspan(from, to - from), d.x0 + static_cast<std::int64_t>(from),
                filter, cx, window.x0, window.x1 - 1, sx);
    });
  }
  const auto [xlo64, xhi64] = span_of(xs, window.x0);
  const auto xlo = static_cast<std::int32_t>(xlo64), xhi = static_cast<std::int32_t>(xhi64);
  const auto dw = static_cast<std::size_t>(d.width());
  const auto sw = static_cast<std::size_t>(xhi - xlo);
  const std::size_t stride = dw * channels;
  const auto dh = static_cast<std::size_t>(d.height());

  // The order of the passes. Filtering each source row across first makes an intermediate of
  // the source rows read, each as wide as the result; summing down each column first makes one
  // of the result's rows, each as wide as the source columns read. A result far wider than its
  // source and far shorter (a strip) made the first from every source row at the result's
  // width: 200 rows of 300,000 pixels for a 300,000 × 1 strip of a 200² picture. The columns
  // go first only where their intermediate is less than a quarter of the rows': where the two
  // are near (a scale near the same on both axes) the rows keep going first, with the exact
  // 8-bit roads below and the bits they have always given.
  const bool columns_first = [&] {
    std::vector<TapSet> ends(1);
    taps_into(ends, d.y0, filter, cy, window.y0, window.y1 - 1, sy);
    const std::int64_t ylo = span_of(ends, window.y0).first;
    taps_into(ends, std::int64_t{d.y1} - 1, filter, cy, window.y0, window.y1 - 1, sy);
    const std::int64_t yhi = span_of(ends, window.y0).second;
    const double rows_across =
        static_cast<double>(std::max<std::int64_t>(yhi - ylo, 1)) * static_cast<double>(dw);
    const double columns_down =
        static_cast<double>(dh) * static_cast<double>(std::max<std::size_t>(sw, 1));
    return 4.0 * columns_down < rows_across;
  }();

  // Four channels go through the AVX2 loop where the processor runs it, from the horizontal
  // tap sets laid out once (their offsets in floats within 32 bits) by the first strip that
  // filters floats; through the AVX-512 one where it runs that and most pixels lie in runs of
  // equal sets (`wide_pairs`).
  const bool use_pairs = channels == 4 && sw < (std::size_t{1} << 29) &&
                         corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx2;
  std::optional<detail::PairedTaps> paired;
  bool wide_pairs = false;
  std::once_flag paired_once;
  const auto float_pairs = [&]() -> const detail::PairedTaps* {
    if (!use_pairs) return nullptr;
    std::call_once(paired_once, [&] {
      paired = detail::PairedTaps::of(xs.data(), xs.size(), xlo);
      wide_pairs = detail::float_rows_avx512() && detail::run_share(*paired, xs.size()) >= 192;
    });
    return &*paired;
  };

  // The background pixel, premultiplied, and the horizontal pass over a row of it (by the plain
  // loop, whose bits every version gives), made by the first strip that filters floats.
  std::vector<float> background = source.default_pixel();
  premultiply(background, channels);
  std::vector<float> background_row;
  std::once_flag background_once;
  const auto background_pass = [&]() -> const float* {
    std::call_once(background_once, [&] {
      std::vector<float> row(std::max<std::size_t>(sw, 1) * channels);
      for (std::size_t i = 0; i < row.size(); ++i) row[i] = background[i % channels];
      background_row.resize(stride);
      horizontal_pass(xs, nullptr, false, xlo, row.data(), background.data(), channels,
                      background_row.data());
    });
    return background_row.data();
  };

  const std::int64_t widest =
      static_cast<std::int64_t>(channels) *
      std::max<std::int64_t>(static_cast<std::int64_t>(dw), std::max<std::int64_t>(xhi - xlo, 1));
  const std::int64_t chunk_rows =
      widest <= kChunkBudget ? std::min(kMaxChunkRows, kChunkBudget / widest) : 1;

  // The vertical pass adds each filtered row times its weight to the destination rows it feeds,
  // the taps of a row in order, each product added on its own (the versions give the same bits).
  const auto scaled_add = add_scaled();
  const auto tap_sum = sum_taps();
  const auto rows_sum = corvanthel_algo::matting::detail::sum_rows();
  const auto unpremultiply = detail::unpremultiply4();
  const auto sum_divide = detail::sum_unpremultiply4();
  // Four 8- or 16-bit samples with alpha are decoded and premultiplied in one pass from the
  // tiles (`fused` is the bytes of a pixel, 0 when they are not).
  std::size_t fused = 0;
  if (alpha && channels == 4 &&
      corvanthel_base::simd::level_up_to(corvanthel_base::simd::Level::Avx2, true) ==
          corvanthel_base::simd::Level::Avx2) {
    if (format.sample == corvanthel_color::SampleType::U8) fused = 4;
    if (format.sample == corvanthel_color::SampleType::U16) fused = 8;
  }

  // Four 8-bit samples with alpha whose horizontal sets are all eighths are summed as whole
  // numbers in strips whose vertical sets are too (`codes8`). That plan is made by the gang
  // before the strips, in runs of columns joined after; the runs' borders fall where the sets of
  // the row's first group, and every group after it in a row of equal groups, begin.
  const bool may_code8 = !columns_first && fused == 4 && sw < (std::size_t{1} << 28);
  std::optional<detail::EighthTaps> codes8;
  // Their horizontal weights, `x_taps` a pixel (zeros after a set's own), for the tied values.
  std::size_t x_taps = 0;
  std::vector<float> x_weights;
  const std::int32_t tx_first = corvanthel_geom::TileCoord::of_pixel(xlo, 0).tx;
  const std::int32_t tx_last = corvanthel_geom::TileCoord::of_pixel(xhi - 1, 0).tx;
  const RowPieces row_pieces{tx_first, static_cast<std::size_t>(tx_last - tx_first + 1)};
  // The bytes a flagged pixel's float passes read (its set's pixels and four bytes more: the
  // passes read whole words of four bytes from a colour's own), the piece and byte each starts at.
  constexpr std::size_t kOpenBytes = 9 * 4, kOpenStride = 48;
  // A destination row with more than one open pixel in `kFloatRowShare` takes the float passes
  // whole.
  constexpr std::size_t kFloatRowShare = 4;
  // A halved row with more tied colours than one in `kTiedRowShare` of its pixels sends the rest
  // of its strip to the float passes.
  constexpr std::size_t kTiedRowShare = 2;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> open_at;
  if (may_code8) {
    for (const TapSet& set : xs) x_taps = std::max(x_taps, set.weights.size());
  }
  if (may_code8 && x_taps <= 8) {
    constexpr std::size_t kPlanRun = 256;
    std::size_t phase = 0;
    while (phase < 3 && phase < xs.size() && !opens_group(xs, phase)) ++phase;
    std::vector<std::size_t> firsts{0};
    for (std::size_t x = phase + kPlanRun; x < xs.size(); x += kPlanRun) firsts.push_back(x);
    firsts.push_back(xs.size());
    std::vector<std::optional<detail::EighthTaps>> parts(firsts.size() - 1);
    x_weights.assign(xs.size() * x_taps, 0.0f);
    open_at.resize(xs.size());
    gang->run(parts.size(), [&](std::size_t k) {
      const std::size_t first = firsts[k], end = firsts[k + 1];
      parts[k] = eighth_taps(std::span<const TapSet>(xs).subspan(first, end - first), xlo);
      if (!parts[k]) return;
      for (std::size_t x = first; x < end; ++x) {
        std::copy(xs[x].weights.begin(), xs[x].weights.end(),
                  x_weights.begin() + static_cast<std::ptrdiff_t>(x * x_taps));
        open_at[x] = row_pieces.locate(xs[x].start, kOpenBytes / 4);
      }
      parts[k] = in_pieces(std::move(*parts[k]), xlo, row_pieces);
    });
    if (std::all_of(parts.begin(), parts.end(), [](const auto& part) { return part.has_value(); }))
      codes8 = joined(parts, firsts);
  }
  // Four 8-bit samples with alpha whose horizontal sets but a few at the edges blend two
  // neighbouring pixels (bilinear enlarging) take the codes of their sums of codes in strips whose
  // vertical sets all do.
  std::optional<detail::BlendTaps> blend8;
  // (The middle set, a blend or not, tells whether the others are worth laying out.)
  if (!columns_first && fused == 4 && !codes8 && sw < (std::size_t{1} << 28) &&
      detail::blend_of(xs[xs.size() / 2]).has_value()) {
    // Laid out by the gang in runs of steps.
    constexpr std::size_t kBlendRun = 256;
    detail::BlendTaps plan = detail::BlendTaps::sized(xs.size());
    const std::size_t steps = plan.reach.size(), runs = (steps + kBlendRun - 1) / kBlendRun;
    std::vector<std::size_t> exact(runs);
    gang->run(runs, [&](std::size_t i) {
      exact[i] = plan.fill(xs, xlo, i * kBlendRun, std::min(steps, (i + 1) * kBlendRun));
    });
    for (const std::size_t e : exact) plan.exact += e;
    if (plan.exact * 64 <= plan.pixels) blend8 = std::move(plan);
  }
  // The sums' loops in AVX-512 where the processor runs it; their rows are padded to blocks of
  // 16 pixels, which either version reads and writes.
  const bool wide = corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx512 &&
                    corvanthel_base::simd::has(corvanthel_base::simd::Feature::Avx512bw);
  const auto horizontal_codes =
      wide ? detail::horizontal_codes8_avx512 : detail::horizontal_codes8_avx2;
  const auto sum_codes = wide ? detail::sum_codes8_avx512 : detail::sum_codes8_avx2;
  const auto opaque_codes = wide ? detail::opaque_codes8_avx512 : detail::opaque_codes8_avx2;
  const std::size_t dw16 = (dw + 15) / 16 * 16;
  // The float passes' own loops in AVX-512 where the processor runs them.
  const bool wide_floats = detail::float_rows_avx512();
  // The 8-bit codes of a destination row from the float passes' filtered rows in `scratch.rows`:
  // summed by the set's weights, divided by alpha and encoded.
  const auto encode_float_rows = [&](Scratch& scratch, const TapSet& set, std::uint8_t* codes) {
    if (wide_floats) {
      detail::sum_encode8_avx512(codes, scratch.rows.data(), set.weights.data(), set.weights.size(),
                                 dw);
    } else {
      sum_divide(scratch.result.data(), scratch.rows.data(), set.weights.data(), set.weights.size(),
                 dw);
      corvanthel_raster::detail::encode_samples(corvanthel_color::SampleType::U8,
                                                scratch.result.data(), stride, codes);
    }
  };
  // A bilinear halving whose x sets are 1, 3, 3, 1 (clamped at the row's ends) takes each
  // destination row's sums in one pass from the source rows, at AVX-512 too: the AVX2 pass reads
  // each source row once and keeps no ring of sums, which the two AVX-512 loops write and then
  // read again, a quarter longer on a megapixel and a twentieth to a tenth on 16 and 64.
  std::optional<detail::HalvePlan> halving;
  if (codes8) halving = detail::halve_plan(xs, d.x0, xlo, xhi);

  // A destination row of y tap set `set`: its outside weight times the background row added, and
  // divided by alpha where the format has it, in place.
  const auto finish_row = [&](const TapSet& set, float* o) {
    const float w = set.outside;
    if (w != 0.0f) scaled_add(o, background_pass(), w, stride);
    if (!alpha) return;
    if (channels == 4) return unpremultiply(o, dw);
    for (std::size_t x = 0; x < dw; ++x) {
      float* px = o + x * channels;
      const float a = std::clamp(px[channels - 1], 0.0f, 1.0f);
      px[channels - 1] = a;
      for (std::size_t c = 0; c + 1 < channels; ++c) px[c] = a > 1e-7f ? px[c] / a : 0.0f;
    }
  };
  const Rect dest = d;
  const auto write_rows = [&](std::size_t r0, std::size_t r1, const std::vector<float>& rows) {
    out.write_region(Rect{dest.x0, dest.y0 + static_cast<std::int32_t>(r0), dest.x1,
                          dest.y0 + static_cast<std::int32_t>(r1)},
                     std::span<const float>(rows.data(), (r1 - r0) * stride));
  };

  // Destination rows [r0, r1) whose source rows [ylo, yhi) all lie in bands that store tiles:
  // each destination row summed at once from the filtered source rows it reads, which a ring of
  // as many rows as the strip's sets have weights holds (each source row filtered once, as the
  // rows' sets move down), and written at once. Every row gets the products of its taps in order
  // from +0, the bits of the band-by-band sums.
  const auto stored_strip = [&](std::size_t r0, std::span<const TapSet> sets, std::int64_t ylo,
                                Scratch& scratch) {
    const detail::PairedTaps* pairs = float_pairs();
    std::size_t ring = 1;
    for (const TapSet& set : sets) ring = std::max(ring, set.weights.size());
    std::vector<float>& filtered = scratch.filtered;
    filtered.resize(ring * stride);
    scratch.result.resize(stride);
    float* row = scratch.result.data();
    // Four 16-bit samples with alpha in AVX-512 take their rows' codes at once.
    const bool codes16 = fused == 8 && detail::float_rows_avx512();
    bool streamed = false;
    std::int64_t next = ylo;  // the first source row not filtered yet
    const auto slot = [&](std::int64_t r) {
      return filtered.data() + static_cast<std::size_t>(r - ylo) % ring * stride;
    };
    for (std::size_t k = 0; k < sets.size(); ++k) {
      const TapSet& set = sets[k];
      const std::int64_t end = end_of(set);
      for (std::int64_t r = std::max<std::int64_t>(next, set.start); r < end; ++r) {
        // A row of 16-bit codes whose tiles are all stored is decoded as the AVX-512 pass reads it.
        if (codes16 && wide_pairs) {
          if (const std::optional<detail::CodeRow> codes =
                  code_row16(source, static_cast<std::int32_t>(r), xlo, xhi, 4, scratch.band,
                             scratch.segments, scratch.edges)) {
            detail::horizontal16_avx512(*pairs, *codes, background.data(), slot(r));
            continue;
          }
        }
        const Rect line{xlo, static_cast<std::int32_t>(r), xhi, static_cast<std::int32_t>(r + 1)};
        if (fused) {
          read_premultiplied(source, line, background.data(), scratch.chunk, 4, fused, scratch.band);
        } else {
          source.read_region_into(line, scratch.chunk);
          if (alpha) premultiply(scratch.chunk, channels);
        }
        horizontal_pass(xs, pairs, wide_pairs, xlo, scratch.chunk.data(), background.data(),
                        channels, slot(r));
      }
      next = std::max(next, end);
      scratch.rows.clear();
      for (std::size_t t = 0; t < set.weights.size(); ++t)
        scratch.rows.push_back(slot(std::int64_t{set.start} + static_cast<std::int64_t>(t)));
      if (codes16 && set.outside == 0.0f) {
        // Summed, divided by alpha and encoded in one pass straight into the result's tiles,
        // which `out` alone holds, a tile's part of the row at a time: the codes that writing
        // the float row gives.
        row_in_tiles(scratch, out, dest,
                     static_cast<std::int32_t>(dest.y0 + static_cast<std::int64_t>(r0 + k)), 8,
                     [&](std::size_t from, std::uint8_t* to, std::size_t n) {
                       // Written by vector stores alone, which may alias the tile's bytes.
                       detail::sum_encode16_avx512(reinterpret_cast<std::uint16_t*>(to),
                                                   scratch.rows.data(), from, set.weights.data(),
                                                   set.weights.size(), n);
                     });
        streamed = true;
        continue;
      }
      if (alpha && channels == 4 && set.outside == 0.0f) {
        sum_divide(row, scratch.rows.data(), set.weights.data(), set.weights.size(), dw);
      } else {
        rows_sum(row, scratch.rows.data(), set.weights.data(), set.weights.size(), stride);
        finish_row(set, row);
      }
      write_rows(r0 + k, r0 + k + 1, scratch.result);
    }
    if (streamed) stream_fence();
  };

  // A tile row of the default pixel, which an absent tile's piece reads.
  const std::span<const std::uint8_t> fallback = source.default_bytes();
  std::vector<std::uint8_t> fallback_row(may_code8 ? 256 * 4 : 0);
  for (std::size_t i = 0; i < fallback_row.size(); i += 4)
    std::memcpy(fallback_row.data() + i, fallback.data(), 4);

  // A strip as `stored_strip` sums it, of 8-bit codes whose sets are all eighths (`ks`, the
  // vertical sets' whole weights in order): each source row summed horizontally as whole numbers
  // once, from its pieces in the tiles (only the seams copied), into a ring; each destination
  // row's sums taken to codes, and the pixels those leave open (ties, pixels not opaque) given
  // the codes of the float passes from a copy of the bytes they read. It stays a function of its
  // own: inlined into the gang's loop, its code took a twentieth longer on one thread.
  const auto code_strip = [&](std::size_t r0, std::span<const TapSet> sets, std::int64_t ylo,
                              const std::vector<std::uint8_t>& ks,
                              Scratch& scratch) __attribute__((noinline)) {
    std::size_t ring = 1;
    for (const TapSet& set : sets) ring = std::max(ring, set.weights.size());
    const std::size_t count = row_pieces.count, row_sums = dw16 * 4;
    const std::size_t seams = count * RowPieces::kSeamBytes;
    scratch.pieces.resize(ring * 2 * count);
    scratch.bytes.resize(ring * seams);
    scratch.codes.resize(std::max(dw16, halving ? halving->blocks * 8 : 0) * 4);
    const bool halves = halving && ring <= 4;
    // Not cleared: every ring row's sums of the destination pixels are written before they are
    // read, and the padding past them (which the sums' loops read in whole blocks) only gives
    // codes that are not written and flags that are masked off. A halving sums each destination
    // row in one pass from the source rows and has no ring of sums (one would be 128 KiB for a
    // 64-megapixel photo, cleared for nothing).
    if (!halves) scratch.sums.resize(ring * row_sums);
    if (halves) {
      scratch.halve_copies.resize(ring * halving->copy_bytes);
      scratch.halve_masks.resize(halving->blocks);
    }
    scratch.flagged.resize(dw16);
    // A ring row copied whole: its bytes, then zeros as far as a flagged pixel's passes read past
    // the row's last pixel (and 64 bytes more).
    const auto row_bytes = static_cast<std::size_t>(xhi - xlo) * 4;
    const std::size_t whole_stride = row_bytes + kOpenBytes + 64;
    scratch.whole_of.assign(ring, INT64_MIN);
    const std::vector<const std::uint8_t*>& tiles = scratch.band.tiles;
    std::int64_t next = ylo;
    const auto slot = [&](std::int64_t r) { return static_cast<std::size_t>(r - ylo) % ring; };
    // Ring row r's bytes copied whole, once while it is in the ring.
    const auto whole_row = [&](std::int64_t r) -> const std::uint8_t* {
      if (scratch.whole.size() < ring * whole_stride) scratch.whole.resize(ring * whole_stride);
      std::uint8_t* to = scratch.whole.data() + slot(r) * whole_stride;
      if (scratch.whole_of[slot(r)] == r) return to;
      const std::uint8_t* const* pieces = scratch.pieces.data() + slot(r) * 2 * count;
      for (std::size_t p = 0; p < count; ++p) {
        const std::int64_t tile_x = (std::int64_t{tx_first} + static_cast<std::int64_t>(p)) * 256;
        const std::int64_t c0 = std::max<std::int64_t>(xlo, tile_x);
        const std::int64_t c1 = std::min<std::int64_t>(xhi, tile_x + 256);
        if (c0 < c1)
          std::memcpy(to + static_cast<std::size_t>(c0 - xlo) * 4,
                      pieces[p] + static_cast<std::size_t>(c0 - tile_x) * 4,
                      static_cast<std::size_t>(c1 - c0) * 4);
      }
      std::memset(to + row_bytes, 0, whole_stride - row_bytes);
      scratch.whole_of[slot(r)] = r;
      return to;
    };
    // The source row each ring row filtered horizontally by the float passes holds, for the
    // rows that take them whole.
    scratch.filtered_of.assign(ring, INT64_MIN);
    bool float_strip = false;
    std::size_t kat = 0;
    for (std::size_t k = 0; k < sets.size(); ++k) {
      const TapSet& set = sets[k];
      const std::int64_t end = end_of(set);
      for (std::int64_t r = std::max<std::int64_t>(next, set.start); r < end; ++r) {
        const auto y = static_cast<std::int32_t>(r);
        scratch.band.find(source, y >> 8, tx_first, tx_last);
        const std::uint8_t** pieces = scratch.pieces.data() + slot(r) * 2 * count;
        const std::size_t line = static_cast<std::size_t>(y & 255) * 1024;
        bool all_stored = true;
        for (std::size_t t = 0; t < count; ++t) {
          pieces[t] = tiles[t] ? tiles[t] + line : fallback_row.data();
          all_stored = all_stored && tiles[t];
        }
        // The same columns kAhead rows down, which a later row reads, are asked for as each
        // group is summed, a line at a time between the sums: a row lies in as many tiles as it
        // crosses, more streams than the processor follows by itself.
        constexpr std::size_t kAhead = 4;
        const std::size_t further = all_stored && (y & 255) + kAhead < 256 ? kAhead * 1024 : 0;
        if (float_strip) continue;
        // Each seam: the columns of the row either side of a border, zero outside the row.
        std::uint8_t* seam = scratch.bytes.data() + slot(r) * seams;
        for (std::size_t t = 0; t < count; ++t, seam += RowPieces::kSeamBytes) {
          const std::int64_t border = (std::int64_t{tx_first} + static_cast<std::int64_t>(t) + 1) * 256;
          const std::int64_t lo = border - RowPieces::kSeam, hi = border + RowPieces::kSeam;
          const std::int64_t a0 = std::max<std::int64_t>(lo, xlo), a1 = std::min<std::int64_t>(border, xhi);
          const std::int64_t b0 = std::max<std::int64_t>(border, xlo), b1 = std::min<std::int64_t>(hi, xhi);
          // Cleared only where the row does not reach it: a seam inside the row is copied whole,
          // so clearing it first would leave the same bytes (and a byte outside the row is only
          // ever multiplied by a zero weight).
          if (a0 == lo && a1 == border && b0 == border && b1 == hi) {
            // The common seam, by copies of a size known here, which need no call; its lines
            // kAhead rows down are asked for too, which no group that reads a tile asks for.
            if (further != 0) {
              __builtin_prefetch(pieces[t] + (lo & 255) * 4 + further, 0, 2);
              __builtin_prefetch(pieces[t + 1] + further, 0, 2);
            }
            std::memcpy(seam, pieces[t] + (lo & 255) * 4, RowPieces::kSeamBytes / 2);
            std::memcpy(seam + RowPieces::kSeamBytes / 2, pieces[t + 1], RowPieces::kSeamBytes / 2);
            pieces[count + t] = seam;
            continue;
          }
          std::memset(seam, 0, RowPieces::kSeamBytes);
          if (a0 < a1)
            std::memcpy(seam + (a0 - lo) * 4, pieces[t] + (a0 & 255) * 4,
                        static_cast<std::size_t>(a1 - a0) * 4);
          if (b0 < b1)
            std::memcpy(seam + (b0 - lo) * 4, pieces[t + 1] + (b0 & 255) * 4,
                        static_cast<std::size_t>(b1 - b0) * 4);
          pieces[count + t] = seam;
        }
        if (halves) {
          detail::halve_copies(*halving, pieces,
                               scratch.halve_copies.data() + slot(r) * halving->copy_bytes);
          continue;
        }
        horizontal_codes(*codes8, pieces, further, scratch.sums.data() + slot(r) * row_sums);
      }
      next = std::max(next, end);
      scratch.sum_rows.clear();
      for (std::size_t t = 0; t < set.weights.size() && !halves; ++t) {
        const std::int64_t r = std::int64_t{set.start} + static_cast<std::int64_t>(t);
        scratch.sum_rows.push_back(scratch.sums.data() + slot(r) * row_sums);
      }
      std::uint8_t* codes = scratch.codes.data();
      std::size_t open = 0;
      if (float_strip) {
        open = dw;
      } else if (halves) {
        // The set's rows, a set of fewer than four padded with its last row at a weight of zero.
        std::array<std::uint8_t, 4> k{};
        std::array<float, 4> wy{};
        std::array<const std::uint8_t* const*, 4> row_pieces_of{};
        std::array<const std::uint8_t*, 4> copies_of{};
        for (std::size_t t = 0; t < 4; ++t) {
          const std::size_t i = std::min(t, set.weights.size() - 1);
          const std::size_t s = slot(std::int64_t{set.start} + static_cast<std::int64_t>(i));
          if (t == i) {
            k[t] = ks[kat + t];
            wy[t] = set.weights[t];
          }
          row_pieces_of[t] = scratch.pieces.data() + s * 2 * count;
          copies_of[t] = scratch.halve_copies.data() + s * halving->copy_bytes;
        }
        std::size_t tied = 0;
        open = detail::halve_row8_avx2(*halving, row_pieces_of.data(), copies_of.data(), k.data(),
                                       wy.data(), codes, scratch.halve_masks.data(),
                                       scratch.flagged.data(), tied);
        codes += static_cast<std::size_t>(halving->pad) * 4;
        // A row whose colours tie on more than one value in `kTiedRowShare` of its pixels (a
        // picture whose sums tie on most values), once its codes are made, sends the rest of the
        // strip, whose rows are most likely alike, to the float passes whole, which cost less
        // than so many colours one at a time.
        if (tied * kTiedRowShare > dw) float_strip = true;
      } else {
        open = sum_codes(scratch.sum_rows.data(), ks.data() + kat, set.weights.size(), dw, codes,
                         scratch.flagged.data());
      }
      kat += set.weights.size();
      // The bytes each open pixel reads, copied from the pieces of each of the set's rows into a
      // row of their own, `kOpenStride` bytes a pixel (and 64 readable past the last). Where the
      // open pixels would copy more than half a row's bytes (a picture whose sums tie often),
      // each row is copied whole instead, once while it is in the ring, and each open pixel
      // reads its bytes there: the same bytes, and past the row's end zeros, which only zero
      // weights meet.
      const bool whole_rows = open * kOpenBytes * 2 > row_bytes;
      scratch.byte_rows.clear();
      if (open * kFloatRowShare > dw) {
        // So many open pixels (a picture whose sums tie on most of a row) that the float passes
        // of the whole row cost less than theirs one at a time: each source row decoded and
        // filtered once while it is in the ring, then summed, divided by alpha and encoded, the
        // float passes themselves and so their codes, the sums' codes included. The rest of the
        // strip, whose rows are most likely alike, takes them too, without the sums.
        float_strip = true;
        const detail::PairedTaps* pairs = float_pairs();
        const auto decode8 =
            wide_floats ? detail::decode_premultiply8_avx512 : detail::decode_premultiply8_avx2;
        constexpr std::int64_t kFloatAhead = 4;
        scratch.filtered.resize(ring * stride);
        scratch.result.resize(stride);
        scratch.rows.clear();
        for (std::size_t t = 0; t < set.weights.size(); ++t) {
          const std::int64_t r = std::int64_t{set.start} + static_cast<std::int64_t>(t);
          float* filtered = scratch.filtered.data() + slot(r) * stride;
          if (scratch.filtered_of[slot(r)] != r) {
            // Decoded where the row lies in its tiles, asking for the same columns some rows
            // down, which a later row reads, as it goes.
            scratch.chunk.resize(sw * 4);
            const std::uint8_t* const* pieces = scratch.pieces.data() + slot(r) * 2 * count;
            const bool ahead = (r & 255) + kFloatAhead < 256;
            for (std::size_t p = 0; p < count; ++p) {
              const std::int64_t tile_x =
                  (std::int64_t{tx_first} + static_cast<std::int64_t>(p)) * 256;
              const std::int64_t c0 = std::max<std::int64_t>(xlo, tile_x);
              const std::int64_t c1 = std::min<std::int64_t>(xhi, tile_x + 256);
              if (c0 >= c1) continue;
              const std::uint8_t* bytes = pieces[p] + static_cast<std::size_t>(c0 - tile_x) * 4;
              const auto n = static_cast<std::size_t>(c1 - c0);
              if (ahead && pieces[p] != fallback_row.data())
                for (std::size_t b = 0; b < n * 4; b += 64)
                  __builtin_prefetch(bytes + kFloatAhead * 1024 + b, 0, 2);
              decode8(bytes, n, scratch.chunk.data() + static_cast<std::size_t>(c0 - xlo) * 4);
            }
            horizontal_pass(xs, pairs, wide_pairs, xlo, scratch.chunk.data(), background.data(), 4,
                            filtered);
            scratch.filtered_of[slot(r)] = r;
          }
          scratch.rows.push_back(filtered);
        }
        encode_float_rows(scratch, set, codes);
        stream_row(scratch, out, dest,
                   static_cast<std::int32_t>(dest.y0 + static_cast<std::int64_t>(r0 + k)), codes,
                   4);
        continue;
      }
      if (whole_rows) {
        for (std::size_t t = 0; t < set.weights.size(); ++t)
          scratch.byte_rows.push_back(
              whole_row(std::int64_t{set.start} + static_cast<std::int64_t>(t)));
      } else {
        const std::size_t open_row = open * kOpenStride + 64;
        scratch.open_bytes.resize(set.weights.size() * open_row);
        for (std::size_t t = 0; t < set.weights.size(); ++t) {
          const std::int64_t r = std::int64_t{set.start} + static_cast<std::int64_t>(t);
          const std::uint8_t* const* pieces = scratch.pieces.data() + slot(r) * 2 * count;
          std::uint8_t* to = scratch.open_bytes.data() + t * open_row;
          for (std::size_t f = 0; f < open; ++f) {
            const auto [piece, byte] = open_at[scratch.flagged[f] >> 4];
            std::memcpy(to + f * kOpenStride, pieces[piece] + byte, kOpenBytes);
          }
          std::memset(to + open * kOpenStride, 0, 64);
          scratch.byte_rows.push_back(to);
        }
      }
      // Pixels not opaque one at a time; tied colours of opaque ones eight at a time.
      scratch.tie_from.clear();
      scratch.tie_x.clear();
      scratch.tie_at.clear();
      for (std::size_t f = 0; f < open; ++f) {
        const std::uint32_t x = scratch.flagged[f] >> 4, bits = scratch.flagged[f] & 15;
        std::uint8_t* px = codes + std::size_t{x} * 4;
        const auto from = static_cast<std::int32_t>(
            whole_rows ? static_cast<std::size_t>(xs[x].start - xlo) * 4 : f * kOpenStride);
        if (bits & 8) {
          pixel_codes(xs[x], static_cast<std::size_t>(from), set, scratch.byte_rows.data(), px);
          continue;
        }
        if (x_taps == 4) {
          // The whole pixel at once: its codes that are no tie come out as the sums gave them.
          scratch.tie_from.push_back(from);
          scratch.tie_x.push_back(static_cast<std::int32_t>(x));
          scratch.tie_at.push_back(x * 4);
          continue;
        }
        for (std::uint32_t c = 0; c < 3; ++c)
          if (bits >> c & 1) {
            scratch.tie_from.push_back(from + static_cast<std::int32_t>(c));
            scratch.tie_x.push_back(static_cast<std::int32_t>(x));
            scratch.tie_at.push_back(x * 4 + c);
          }
      }
      const std::size_t ties = scratch.tie_at.size();
      if (x_taps == 4) {
        opaque_codes(scratch.byte_rows.data(), set.weights.data(), set.weights.size(),
                     scratch.tie_from.data(), scratch.tie_x.data(), x_weights.data(),
                     scratch.tie_at.data(), ties, codes);
      } else {
        scratch.tie_codes.resize(ties);
        detail::tie_codes8_avx2(scratch.byte_rows.data(), set.weights.data(), set.weights.size(),
                                scratch.tie_from.data(), scratch.tie_x.data(), x_weights.data(),
                                x_taps, ties, scratch.tie_codes.data());
        for (std::size_t i = 0; i < ties; ++i) codes[scratch.tie_at[i]] = scratch.tie_codes[i];
      }
      // The row into the result's tiles, which `out` alone holds.
      stream_row(scratch, out, dest, static_cast<std::int32_t>(dest.y0 + static_cast<std::int64_t>(r0 + k)),
                 codes, 4);
    }
    stream_fence();
  };

  // A strip as `stored_strip` sums it, of 8-bit codes whose sets are all blends of two
  // neighbouring pixels: each source row copied whole from its tiles into a ring and summed
  // horizontally once, each destination row's codes taken from its rows' sums, and the pixels
  // those leave open (near a rounding boundary, not opaque, or of a set that is no blend) given
  // the codes of the float passes from the ring's bytes. A row that leaves more than a quarter of
  // its pixels open takes the float passes whole, and so does the rest of its strip.
  const auto blend_strip = [&](std::size_t r0, std::span<const TapSet> sets, std::int64_t ylo,
                               Scratch& scratch) __attribute__((noinline)) {
    std::size_t ring = 1;
    for (const TapSet& set : sets) ring = std::max(ring, set.weights.size());
    // A row's bytes, then an opaque pixel (which a blend's second pixel past the row reads with
    // a zero weight) and zeros as far as the loops read.
    const std::size_t row_bytes = sw * 4, row_stride = row_bytes + 64;
    const std::size_t dw8 = (dw + 7) / 8 * 8;
    scratch.whole.resize(ring * row_stride);
    scratch.blend_sums.resize(ring * dw8 * 4);
    scratch.codes.resize(dw8 * 4);
    scratch.flagged.resize(dw8);
    scratch.filtered_of.assign(ring, INT64_MIN);
    const auto slot = [&](std::int64_t r) { return static_cast<std::size_t>(r - ylo) % ring; };
    const auto bytes_of = [&](std::int64_t r) {
      return scratch.whole.data() + slot(r) * row_stride;
    };
    const auto sums_of = [&](std::int64_t r) {
      return scratch.blend_sums.data() + slot(r) * dw8 * 4;
    };
    const std::span<const std::uint8_t> absent = source.default_bytes();
    constexpr std::size_t kBlendAhead = 4;
    bool float_strip = false;
    std::int64_t next = ylo;
    for (std::size_t k = 0; k < sets.size(); ++k) {
      const TapSet& set = sets[k];
      const std::int64_t end = end_of(set);
      for (std::int64_t r = std::max<std::int64_t>(next, set.start); r < end; ++r) {
        const auto y = static_cast<std::int32_t>(r);
        scratch.band.find(source, y >> 8, tx_first, tx_last);
        std::uint8_t* to = bytes_of(r);
        for (std::size_t p = 0; p < row_pieces.count; ++p) {
          const std::int64_t tile_x = (std::int64_t{tx_first} + static_cast<std::int64_t>(p)) * 256;
          const std::int64_t c0 = std::max<std::int64_t>(xlo, tile_x);
          const std::int64_t c1 = std::min<std::int64_t>(xhi, tile_x + 256);
          std::uint8_t* at = to + static_cast<std::size_t>(c0 - xlo) * 4;
          const auto n = static_cast<std::size_t>(c1 - c0);
          if (const std::uint8_t* tile = scratch.band.tiles[p]) {
            const std::uint8_t* bytes = tile + static_cast<std::size_t>(y & 255) * 1024 +
                                        static_cast<std::size_t>(c0 - tile_x) * 4;
            // The same columns some rows down, which a later row copies, are asked for now: a
            // row lies in as many tiles as it crosses, more streams than the processor follows
            // by itself.
            if ((y & 255) + kBlendAhead < 256)
              for (std::size_t b = 0; b < n * 4; b += 64)
                __builtin_prefetch(bytes + kBlendAhead * 1024 + b, 0, 2);
            std::memcpy(at, bytes, n * 4);
          } else {
            for (std::size_t i = 0; i < n; ++i) std::memcpy(at + i * 4, absent.data(), 4);
          }
        }
        std::memset(to + row_bytes, 0, row_stride - row_bytes);
        to[row_bytes + 3] = 255;
        if (!float_strip) detail::blend_horizontal_avx2(*blend8, to, sums_of(r));
      }
      next = std::max(next, end);
      const auto y = static_cast<std::int32_t>(dest.y0 + static_cast<std::int64_t>(r0 + k));
      std::uint8_t* codes = scratch.codes.data();
      std::size_t open = dw;
      if (!float_strip) {
        // Every set of the strip is a blend.
        const detail::Blend by = *detail::blend_of(set);
        const float* sums[2] = {sums_of(by.first), by.taps == 2 ? sums_of(by.first + 1) : nullptr};
        open = detail::blend_codes_avx2(sums, by.w, by.taps, dw, codes, scratch.flagged.data());
      }
      if (open * kFloatRowShare > dw) {
        // The float passes of the whole row: each source row decoded and filtered once while it
        // is in the ring, then summed, divided by alpha and encoded.
        float_strip = true;
        const detail::PairedTaps* pairs = float_pairs();
        const auto decode8 =
            wide_floats ? detail::decode_premultiply8_avx512 : detail::decode_premultiply8_avx2;
        scratch.filtered.resize(ring * stride);
        scratch.result.resize(stride);
        scratch.chunk.resize(sw * 4);
        scratch.rows.clear();
        for (std::size_t t = 0; t < set.weights.size(); ++t) {
          const std::int64_t r = std::int64_t{set.start} + static_cast<std::int64_t>(t);
          float* filtered = scratch.filtered.data() + slot(r) * stride;
          if (scratch.filtered_of[slot(r)] != r) {
            decode8(bytes_of(r), sw, scratch.chunk.data());
            horizontal_pass(xs, pairs, wide_pairs, xlo, scratch.chunk.data(), background.data(), 4,
                            filtered);
            scratch.filtered_of[slot(r)] = r;
          }
          scratch.rows.push_back(filtered);
        }
        encode_float_rows(scratch, set, codes);
        stream_row(scratch, out, dest, y, codes, 4);
        continue;
      }
      // The open pixels of blends from the rows their weights reach, the others from all the
      // set's rows.
      std::size_t blended = 0;
      scratch.byte_rows.clear();
      for (std::size_t t = 0; t < set.weights.size(); ++t)
        scratch.byte_rows.push_back(
            bytes_of(std::int64_t{set.start} + static_cast<std::int64_t>(t)));
      for (std::size_t f = 0; f < open; ++f) {
        const std::uint32_t x = scratch.flagged[f];
        if (!blend8->exact_at[x]) {
          scratch.flagged[blended++] = x;
          continue;
        }
        const TapSet& xset = xs[x];
        const std::size_t from =
            xset.weights.empty() ? 0 : static_cast<std::size_t>(xset.start - xlo) * 4;
        detail::float_pass_codes(xset, from, set, scratch.byte_rows.data(), background.data(),
                                 codes + std::size_t{x} * 4);
      }
      const detail::Blend by = *detail::blend_of(set);
      const std::uint8_t* reached[2] = {bytes_of(by.first),
                                        by.taps == 2 ? bytes_of(by.first + 1) : nullptr};
      detail::blend_pass_codes_avx2(*blend8, scratch.flagged.data(), blended, reached, by.w,
                                    by.taps, codes);
      stream_row(scratch, out, dest, y, codes, 4);
    }
    stream_fence();
  };

  // Destination rows [r0, r1) with the columns summed first: each row's vertical sums over the
  // source columns [xlo, xhi), its outside weight times the background added to every pixel,
  // then filtered across into the row and divided by alpha. The source rows are read band by
  // band (a band that stores no tile is the background) in chunks under the float budget.
  const std::int64_t column_chunk_rows = std::clamp<std::int64_t>(
      kChunkBudget / static_cast<std::int64_t>(std::max<std::size_t>(sw * channels, 1)), 1,
      kMaxChunkRows);
  const auto columns_strip = [&](std::size_t r0, std::size_t r1, Scratch& scratch) {
    const std::size_t column_stride = sw * channels;
    scratch.sets.resize(r1 - r0);
    taps_into(scratch.sets, d.y0 + static_cast<std::int64_t>(r0), filter, cy, window.y0,
              window.y1 - 1, sy);
    const std::span<const TapSet> sets(scratch.sets);
    const auto [ylo, yhi] = span_of(sets, window.y0);
    std::vector<float>& columns = scratch.filtered;
    columns.assign((r1 - r0) * column_stride, 0.0f);
    std::vector<float>& chunk = scratch.chunk;
    // `w` times the background pixel added to every pixel of the sums of set k.
    const auto add_background = [&](std::size_t k, float w) {
      float* o = columns.data() + k * column_stride;
      for (std::size_t x = 0; x < sw; ++x)
        for (std::size_t c = 0; c < channels; ++c) o[x * channels + c] += w * background[c];
    };
    for (std::int64_t y = ylo; y < yhi;) {
      const std::int64_t band_end = std::min(yhi, ((y >> 8) + 1) << 8);
      const Rect band{xlo, static_cast<std::int32_t>(y), xhi, static_cast<std::int32_t>(band_end)};
      if (!source.has_tiles_in(band)) {
        for (std::size_t k = 0; k < sets.size(); ++k) {
          const TapSet& set = sets[k];
          const float w = band_weight(set, y, band_end);
          if (w != 0.0f) add_background(k, w);
        }
        y = band_end;
        continue;
      }
      for (std::int64_t c0 = y; c0 < band_end; c0 += column_chunk_rows) {
        const std::int64_t c1 = std::min(band_end, c0 + column_chunk_rows);
        source.read_region_into(
            Rect{xlo, static_cast<std::int32_t>(c0), xhi, static_cast<std::int32_t>(c1)}, chunk);
        if (alpha) premultiply(chunk, channels);
        for (std::size_t k = 0; k < sets.size(); ++k) {
          const TapSet& set = sets[k];
          const std::int64_t s0 = std::max<std::int64_t>(set.start, c0);
          const std::int64_t s1 = std::min<std::int64_t>(end_of(set), c1);
          if (s0 < s1)
            tap_sum(columns.data() + k * column_stride,
                    chunk.data() + static_cast<std::size_t>(s0 - c0) * column_stride,
                    column_stride, set.weights.data() + static_cast<std::size_t>(s0 - set.start),
                    static_cast<std::size_t>(s1 - s0), column_stride);
        }
      }
      y = band_end;
    }
    const detail::PairedTaps* pairs = float_pairs();
    std::vector<float>& result = scratch.result;
    result.resize((r1 - r0) * stride);
    for (std::size_t k = 0; k < sets.size(); ++k) {
      if (sets[k].outside != 0.0f) add_background(k, sets[k].outside);
      float* o = result.data() + k * stride;
      horizontal_pass(xs, pairs, wide_pairs, xlo, columns.data() + k * column_stride,
                      background.data(), channels, o);
      finish_row(TapSet{{}, 0, 0.0f}, o);
    }
    write_rows(r0, r1, result);
  };

  // Destination rows [r0, r1), filtered and written.
  const auto strip = [&](std::size_t r0, std::size_t r1, Scratch& scratch) {
    if (columns_first) return columns_strip(r0, r1, scratch);
    std::vector<float>& result = scratch.result;
    std::vector<float>& chunk = scratch.chunk;
    std::vector<float>& filtered = scratch.filtered;
    scratch.sets.resize(r1 - r0);
    taps_into(scratch.sets, d.y0 + static_cast<std::int64_t>(r0), filter, cy, window.y0,
              window.y1 - 1, sy);
    const std::span<const TapSet> sets(scratch.sets);
    const auto [ylo, yhi] = span_of(sets, window.y0);
    bool stored = true;
    for (std::int64_t y = ylo; y < yhi && stored;) {
      const std::int64_t band_end = std::min(yhi, ((y >> 8) + 1) << 8);
      stored = source.has_tiles_in(
          Rect{xlo, static_cast<std::int32_t>(y), xhi, static_cast<std::int32_t>(band_end)});
      y = band_end;
    }
    // The ring holds the rows of every set only while the sets' starts and ends move down, and
    // holds no more rows than a strip has.
    for (std::size_t k = 1; k < sets.size() && stored; ++k)
      stored = sets[k].weights.empty() ||
               (sets[k].start >= sets[k - 1].start && end_of(sets[k]) >= end_of(sets[k - 1]));
    for (std::size_t k = 0; k < sets.size() && stored; ++k)
      stored = sets[k].weights.size() <= kStripRows;
    if (stored && codes8) {
      std::vector<std::uint8_t>& ks = scratch.eighths;
      ks.clear();
      bool whole = true;
      for (std::size_t k = 0; k < sets.size() && whole; ++k) whole = eighths(sets[k], ks);
      if (whole) return code_strip(r0, sets, ylo, ks, scratch);
    }
    if (stored && blend8 && std::all_of(sets.begin(), sets.end(), [](const TapSet& set) {
          return detail::blend_of(set).has_value();
        }))
      return blend_strip(r0, sets, ylo, scratch);
    if (stored) return stored_strip(r0, sets, ylo, scratch);
    const detail::PairedTaps* pairs = float_pairs();
    result.assign((r1 - r0) * stride, 0.0f);
    for (std::int64_t y = ylo; y < yhi;) {
      const std::int64_t band_end = std::min(yhi, ((y >> 8) + 1) << 8);
      const Rect band{xlo, static_cast<std::int32_t>(y), xhi, static_cast<std::int32_t>(band_end)};
      if (!source.has_tiles_in(band)) {
        for (std::size_t k = 0; k < sets.size(); ++k) {
          const TapSet& set = sets[k];
          const float w = band_weight(set, y, band_end);
          if (w == 0.0f) continue;
          scaled_add(result.data() + k * stride, background_pass(), w, stride);
        }
        y = band_end;
        continue;
      }
      for (std::int64_t c0 = y; c0 < band_end; c0 += chunk_rows) {
        const std::int64_t c1 = std::min(band_end, c0 + chunk_rows);
        const auto rows = static_cast<std::size_t>(c1 - c0);
        const Rect rows_rect{xlo, static_cast<std::int32_t>(c0), xhi,
                             static_cast<std::int32_t>(c1)};
        if (fused) {
          read_premultiplied(source, rows_rect, background.data(), chunk, c1 - c0, fused,
                             scratch.band);
        } else {
          source.read_region_into(rows_rect, chunk);
          if (alpha) premultiply(chunk, channels);
        }
        filtered.resize(rows * stride);
        for (std::size_t r = 0; r < rows; ++r)
          horizontal_pass(xs, pairs, wide_pairs, xlo, chunk.data() + r * sw * channels,
                          background.data(), channels, filtered.data() + r * stride);
        for (std::size_t k = 0; k < sets.size(); ++k) {
          const TapSet& set = sets[k];
          const std::int64_t s0 = std::max<std::int64_t>(set.start, c0);
          const std::int64_t s1 = std::min<std::int64_t>(
              std::int64_t{set.start} + static_cast<std::int64_t>(set.weights.size()), c1);
          if (s0 < s1)
            tap_sum(result.data() + k * stride,
                    filtered.data() + static_cast<std::size_t>(s0 - c0) * stride, stride,
                    set.weights.data() + static_cast<std::size_t>(s0 - set.start), static_cast<std::size_t>(s1 - s0),
                    stride);
        }
      }
      y = band_end;
    }
    for (std::size_t k = 0; k < sets.size(); ++k) finish_row(sets[k], result.data() + k * stride);
    write_rows(r0, r1, result);
  };

  // Strips run in parallel, each filtered into buffers that a task takes from a shared list and
  // gives back.
  // Strips are taken in order, each of the rows left shared out twice over the threads (at least
  // 16 rows and at most 64): tall strips first, which cost less to begin and read fewer source
  // rows twice where they meet (on eight threads a photo's halving took a tenth longer in strips
  // of 16 rows), and short ones last, so that threads slowed by other work leave little of a
  // tail. One thread takes strips of 64 rows.
  std::vector<std::size_t> strip_ends;  // the end row of each strip, which the next one begins at
  for (std::size_t r = 0; r < dh;) {
    const std::size_t left = dh - r;
    r += std::min(left, threads == 1
                            ? kStripRows
                            : std::clamp<std::size_t>((left + 2 * threads - 1) / (2 * threads),
                                                      kMinStripRows, kStripRows));
    strip_ends.push_back(r);
  }
  const std::size_t strips = strip_ends.size();
  std::mutex lock;
  std::vector<std::unique_ptr<Scratch>> spare;
  {
    KeptScratch& kept = kept_scratch();
    const std::lock_guard hold(kept.lock);
    spare.swap(kept.spare);
  }
  // One task more writes the default in the tiles' rows above and below `d`, beside the strips.
  gang->run(strips + 1, [&](std::size_t s) {
    if (s == strips) {
      held->fill_outside(std::int64_t{held->ty0} * 256, dest.y0);
      held->fill_outside(dest.y1, (std::int64_t{held->ty1} + 1) * 256);
      return;
    }
    std::unique_ptr<Scratch> scratch;
    {
      const std::lock_guard hold(lock);
      if (!spare.empty()) {
        scratch = std::move(spare.back());
        spare.pop_back();
      }
    }
    if (!scratch) scratch = std::make_unique<Scratch>();
    const std::size_t r0 = s == 0 ? 0 : strip_ends[s - 1], r1 = strip_ends[s];
    strip(r0, r1, *scratch);
    // The default outside `d` in the strip's rows.
    held->fill_outside(dest.y0 + std::int64_t(r0), dest.y0 + std::int64_t(r1));
    const std::lock_guard hold(lock);
    spare.push_back(std::move(scratch));
  });
  // The strips' buffers (their float rows, and all of those past the bound kept), and the x tap
  // sets' weights unless they are kept, are freed by the gang, the sets in runs as they were made.
  const bool keep_xs = tap_bytes(xs) <= kKeptTapBytes;
  const std::size_t spares = spare.size();
  std::vector<bool> keep_spare(spares, false);
  std::size_t spare_bytes = 0;
  for (std::size_t i = 0; i < spares; ++i) {
    spare_bytes += spare[i]->kept_bytes();
    keep_spare[i] = spare_bytes <= kKeptScratchBytes;
  }
  gang->run(spares + (keep_xs ? 0 : (xs.size() + kTapRun - 1) / kTapRun), [&](std::size_t i) {
    if (i < spares) return keep_spare[i] ? spare[i]->kept() : spare[i].reset();
    const std::size_t from = (i - spares) * kTapRun, to = std::min(xs.size(), from + kTapRun);
    for (std::size_t x = from; x < to; ++x) std::vector<float>().swap(xs[x].weights);
  });
  {
    std::erase(spare, nullptr);
    KeptScratch& kept = kept_scratch();
    const std::lock_guard hold(kept.lock);
    if (kept.spare.empty()) kept.spare.swap(spare);
  }
  if (keep_xs) {
    KeptTaps& kept = kept_taps();
    const std::lock_guard hold(kept.lock);
    // Another resize that ran beside this one may have left its own first.
    if (kept.xs.empty()) kept.xs.swap(xs);
  }
  gang.reset();
  if (filter == ResizeFilter::PreserveDetails && (sx > 1 || sy > 1))
    sharpen_enlarged(out, 0.6f * static_cast<float>(std::max(sx, sy)), d);
  out.prune();
  return out;
}

namespace detail {

void horizontal4_base(const TapSet* sets, std::size_t n, std::int32_t xlo, const float* src,
                      const float* background, float* out) {
  const Pixel4 bg = load4(background);
  for (std::size_t x = 0; x < n; ++x) {
    const TapSet& set = sets[x];
    Pixel4 acc = {};
    const float* px = src + static_cast<std::size_t>(set.start - xlo) * 4;
    for (const float w : set.weights) {
      acc += w * load4(px);
      px += 4;
    }
    acc += set.outside * bg;
    std::memcpy(out + x * 4, &acc, sizeof acc);
  }
}

void premultiply4_base(float* px, std::size_t n) {
  // Colour times alpha and alpha times one, which is alpha.
  for (std::size_t i = 0; i < n; ++i, px += 4) {
    Pixel4 v = load4(px);
    v *= Pixel4{v[3], v[3], v[3], 1.0f};
    std::memcpy(px, &v, sizeof v);
  }
}

void unpremultiply4_base(float* px, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x, px += 4) {
    Pixel4 v = load4(px);
    const float a = std::clamp(v[3], 0.0f, 1.0f);
    if (a > 1e-7f) {
      v /= Pixel4{a, a, a, 1.0f};
      v[3] = a;
    } else {
      v = Pixel4{0.0f, 0.0f, 0.0f, a};
    }
    std::memcpy(px, &v, sizeof v);
  }
}

void sum_unpremultiply4_base(float* out, const float* const* rows, const float* w, std::size_t taps,
                             std::size_t n) {
  for (std::size_t i = 0; i < n * 4; ++i) {
    float acc = 0.0f;
    for (std::size_t t = 0; t < taps; ++t) acc += w[t] * rows[t][i];
    out[i] = acc;
  }
  unpremultiply4_base(out, n);
}

SumUnpremultiply4 sum_unpremultiply4() {
  static const SumUnpremultiply4 chosen =
      corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx2
          ? sum_unpremultiply4_avx2
          : sum_unpremultiply4_base;
  return chosen;
}

Premultiply4 premultiply4() {
  static const Premultiply4 chosen =
      corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx2 ? premultiply4_avx2
                                                                           : premultiply4_base;
  return chosen;
}

Unpremultiply4 unpremultiply4() {
  static const Unpremultiply4 chosen =
      corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx2 ? unpremultiply4_avx2
                                                                           : unpremultiply4_base;
  return chosen;
}

}  // namespace detail

}  // namespace corvanthel_algo::resample
