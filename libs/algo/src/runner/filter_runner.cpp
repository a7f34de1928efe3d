#include "corvanthel_algo/filter_runner.hpp"

#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/tiling.hpp"
#include "corvanthel_algo/artistic_fx.hpp"
#include "corvanthel_algo/blur.hpp"
#include "corvanthel_algo/blur2.hpp"
#include "corvanthel_algo/denoise.hpp"
#include "corvanthel_algo/distort.hpp"
#include "corvanthel_algo/distort2.hpp"
#include "corvanthel_algo/gallery.hpp"
#include "corvanthel_algo/noise.hpp"
#include "corvanthel_algo/oil.hpp"
#include "corvanthel_algo/other.hpp"
#include "corvanthel_algo/other2.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_algo/pixelate.hpp"
#include "corvanthel_algo/relight.hpp"
#include "corvanthel_algo/render.hpp"
#include "corvanthel_algo/sharpen.hpp"
#include "corvanthel_algo/stylize.hpp"
#include "corvanthel_algo/stylize2.hpp"
#include "corvanthel_algo/video.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "runner/filter_runner_budget.hpp"

namespace corvanthel_algo {

using corvanthel_base::saturating_add;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

namespace {

// The box widths of the strip road, for the two variants that have one.
std::optional<std::vector<std::uint32_t>> strip_widths(const FilterParams& params) {
  if (const auto* g = std::get_if<FilterParams::GaussianBlur>(&params.value))
    return blur::box_widths(0, g->radius);
  if (const auto* b = std::get_if<FilterParams::BoxBlur>(&params.value))
    return blur::box_widths(1, b->radius);
  return std::nullopt;
}

std::int32_t reach_of(std::span<const std::uint32_t> widths) {
  std::int32_t o = 0;
  for (std::uint32_t w : widths)
    o = saturating_add(o, std::int32_t(std::min<std::uint32_t>(w / 2, INT32_MAX)));
  return o;
}

// The stored tiles a rectangle covers whole: a block of tile coordinates, numbered row by row.
struct CoveredTiles {
  std::int64_t x0 = 0, y0 = 0, columns = 0, rows = 0;

  static CoveredTiles of(const Rect& r) {
    const auto up = [](std::int64_t v) {
      return v >= 0 ? (v + corvanthel_geom::kTileSize - 1) / corvanthel_geom::kTileSize
                    : -(-v / corvanthel_geom::kTileSize);
    };
    const auto down = [](std::int64_t v) {
      return v >= 0 ? v / corvanthel_geom::kTileSize
                    : -((-v + corvanthel_geom::kTileSize - 1) / corvanthel_geom::kTileSize);
    };
    const std::int64_t x0 = up(r.x0), y0 = up(r.y0), x1 = down(r.x1), y1 = down(r.y1);
    return {x0, y0, std::max<std::int64_t>(x1 - x0, 0), std::max<std::int64_t>(y1 - y0, 0)};
  }
  [[nodiscard]] std::size_t count() const { return std::size_t(columns * rows); }
  [[nodiscard]] std::size_t index(corvanthel_geom::TileCoord c) const {
    return std::size_t((c.ty - y0) * columns + (c.tx - x0));
  }
};

// The source rectangle of the strip road: the target grown by the reach, cut to the clip unless
// that leaves nothing.
Rect strip_region(const Rect& target, std::int32_t reach, const std::optional<Rect>& clip) {
  const Rect region = grown(target, reach);
  if (clip) {
    const Rect cut = region.intersect(*clip);
    if (!cut.is_empty()) return cut;
  }
  return region;
}

// The strip width: columns whose row buffer and pieces fit the budget, at least 64, a multiple
// of 64.
std::int64_t strip_width(const Rect& region, const Rect& target, std::size_t c,
                         std::uint64_t budget) {
  const std::uint64_t per_column = std::max<std::uint64_t>(
      (std::uint64_t(region.height()) + std::uint64_t(target.height())) * c * 4, 1);
  const std::uint64_t w = std::max<std::uint64_t>(budget / per_column, 64);
  return std::int64_t(std::min<std::uint64_t>(w / 64 * 64, std::uint64_t(1) << 31));
}

// Saturating products of the estimate.
std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// Encoded bytes of the result's tiles that `target` touches.
std::uint64_t result_bytes(const Rect& target, const corvanthel_color::PixelFormat& format) {
  if (target.is_empty()) return 0;
  const std::uint64_t tx =
      std::uint64_t((std::int64_t(target.x1) - 1) / 256 - std::int64_t(target.x0) / 256 + 1);
  const std::uint64_t ty =
      std::uint64_t((std::int64_t(target.y1) - 1) / 256 - std::int64_t(target.y0) / 256 + 1);
  return mul(mul(tx, ty), mul(corvanthel_raster::kTilePixels, format.bytes_per_pixel()));
}

// Whether no two of `tiles` touch the same stored tile.
bool own_stored_tiles(std::span<const Rect> tiles) {
  std::vector<corvanthel_geom::TileCoord> coords;
  for (const Rect& t : tiles)
    for (corvanthel_geom::TileCoord c : t.tiles()) coords.push_back(c);
  std::sort(coords.begin(), coords.end());
  return std::adjacent_find(coords.begin(), coords.end()) == coords.end();
}

// Input images handed from one tile to the next. Not one a thread: a kernel that runs a parallel
// loop of its own may pick up another tile on the same thread while its tile is still open.
class Buffers {
 public:
  Image take() {
    std::lock_guard hold(lock_);
    if (free_.empty()) return {};
    Image out = std::move(free_.back());
    free_.pop_back();
    return out;
  }
  void give(Image image) {
    std::lock_guard hold(lock_);
    free_.push_back(std::move(image));
  }

 private:
  std::mutex lock_;
  std::vector<Image> free_;
};

// `Image::read_clamped` (or `Image::read` without a clip) into `out`, whose buffer is reused.
void read_grown(const Surface& source, const Rect& wanted, const std::optional<Rect>& clip,
                Image& out) {
  Image::read_clamped_into(source, wanted, clip.value_or(wanted), out);
}

// The stored codes of an 8-bit `source` over `wanted` as a blur reads them: a missing tile's
// pixels are the default pixel's, as the surface's rows of samples hold them. `fill` holds the
// default pixel's bytes 256 times, and `tiles` the stored tiles `wanted` meets.
blur::CodeSource stored_codes(const Surface& source, const Rect& wanted,
                              std::vector<std::uint8_t>& fill,
                              std::vector<const std::uint8_t*>& tiles) {
  const std::size_t bpp = source.format().bytes_per_pixel();
  fill.clear();
  for (std::size_t i = 0; i < 256; ++i)
    fill.insert(fill.end(), source.default_bytes().begin(), source.default_bytes().end());
  const std::int32_t tx0 = wanted.x0 >> 8, ty0 = wanted.y0 >> 8;
  const std::int32_t columns = ((wanted.x1 - 1) >> 8) - tx0 + 1;
  tiles.clear();
  for (std::int32_t ty = ty0; ty <= (wanted.y1 - 1) >> 8; ++ty)
    for (std::int32_t tx = tx0; tx < tx0 + columns; ++tx) {
      const auto found = source.tiles().find({tx, ty});
      tiles.push_back(found == source.tiles().end() ? nullptr : found->second->data.data());
    }
  return [&tiles, &fill, bpp, tx0, ty0, columns](std::int32_t x, std::int32_t y) {
    const std::size_t at = std::size_t(x & 255) * bpp;
    const std::uint8_t* const tile =
        tiles[std::size_t(((y >> 8) - ty0) * columns + ((x >> 8) - tx0))];
    return tile ? tile + std::size_t(y & 255) * 256 * bpp + at : fill.data() + at;
  };
}

// The stored bytes of `rect` into `out`, whose buffer is reused: `Surface::to_interleaved`
// without a fresh, zero-filled buffer for every tile.
void stored_bytes_into(const Surface& source, const Rect& rect, std::vector<std::uint8_t>& out) {
  const std::size_t bpp = source.format().bytes_per_pixel();
  out.resize(std::size_t(rect.area()) * bpp);
  const auto width = std::size_t(rect.width());
  const std::span<const std::uint8_t> fill = source.default_bytes();
  for (const corvanthel_geom::TileCoord t : rect.tiles()) {
    const Rect part = corvanthel_geom::tile_rect(t).intersect(rect);
    const auto found = source.tiles().find(t);
    const std::uint8_t* stored =
        found == source.tiles().end() ? nullptr : found->second->data.data();
    const auto cw = std::size_t(part.width());
    for (std::int64_t y = part.y0; y < part.y1; ++y) {
      std::uint8_t* dst =
          out.data() + (std::size_t(y - rect.y0) * width + std::size_t(part.x0 - rect.x0)) * bpp;
      if (stored) {
        const auto row = std::size_t(y - std::int64_t(t.ty) * 256);
        const auto column = std::size_t(part.x0 - std::int64_t(t.tx) * 256);
        std::memcpy(dst, stored + (row * 256 + column) * bpp, cw * bpp);
      } else {
        for (std::size_t i = 0; i < cw; ++i) std::memcpy(dst + i * bpp, fill.data(), bpp);
      }
    }
  }
}

// Maximum, Minimum, Custom, Median and Dust & Scratches of an 8-bit surface straight from its
// stored codes into `owner`, skipping the conversions to floats and back: the same bytes the
// float road stores. False, with nothing written, where the filter is another or its code road
// declines the tile.
bool filter_codes(const Surface& source, const FilterParams& params, const Rect& tile,
                  const Rect& wanted, const std::optional<Rect>& clip, Surface& owner,
                  const TileStop& stop) {
  if (source.format().sample != corvanthel_color::SampleType::U8) return false;
  const auto* low = std::get_if<FilterParams::Minimum>(&params.value);
  const auto* high = std::get_if<FilterParams::Maximum>(&params.value);
  const auto* custom = std::get_if<FilterParams::Custom>(&params.value);
  const auto* median = std::get_if<FilterParams::Median>(&params.value);
  const auto* dust = std::get_if<FilterParams::DustAndScratches>(&params.value);
  if (!low && !high && !custom && !median && !dust) return false;
  // As `read_grown` reads it: past a clip that it overlaps, the clip's edge pixels repeat.
  const Rect inner = clip ? wanted.intersect(*clip) : wanted;
  const bool clamped = clip && !clip->contains(wanted) && !inner.is_empty();
  const std::size_t c = source.format().samples_per_pixel();
  // No pool task runs inside these kernels, so one thread never holds two tiles' buffers.
  thread_local std::vector<std::uint8_t> codes, out;
  stored_bytes_into(source, clamped ? inner : wanted, codes);
  if (clamped) spread_clamped(codes, wanted, inner, c);
  const bool alpha = source.format().alpha;
  const auto into = [&](std::span<std::uint8_t> to) {
    if (custom)
      return other2::custom_codes(codes, wanted, c, tile, alpha, custom->kernel, custom->scale,
                                  custom->offset, to);
    if (median)
      return noise::median_codes(codes, wanted, c, tile, false, median->radius, 0.0f, to, stop);
    if (dust)
      return noise::median_codes(codes, wanted, c, tile, true, dust->radius, dust->threshold, to,
                                 stop);
    return other::min_max_codes(codes, wanted, c, tile, high != nullptr,
                                high ? high->preserve : low->preserve,
                                high ? high->radius : low->radius, to, stop);
  };
  bool done = false;
  const auto first = corvanthel_geom::TileCoord::of_pixel(tile.x0, tile.y0);
  if (tile == corvanthel_geom::tile_rect(first)) {
    // A tile that is one stored tile, which the owner holds alone: its codes go straight in.
    corvanthel_raster::Tile& stored = owner.tile_mut(first);
    done = into(std::span<std::uint8_t>(stored.data.data(), stored.data.size()));
  } else if (custom || median || dust) {
    out.resize(std::size_t(tile.area()) * c);
    done = into(out);
    if (done) owner.write_interleaved(tile, out);
  } else {
    done = other::min_max_codes(codes, wanted, c, tile, high != nullptr,
                                high ? high->preserve : low->preserve,
                                high ? high->radius : low->radius, out, stop);
    if (done) owner.write_interleaved(tile, out);
  }
  for (std::vector<std::uint8_t>* v : {&codes, &out})
    if (v->capacity() > std::size_t(1) << 24) std::vector<std::uint8_t>().swap(*v);
  return done;
}

// The taps a Gaussian or Box Blur whose radius has no strip road convolves each tile with along
// its rows and its columns; none for other filters.
std::optional<std::vector<float>> tile_taps(const FilterParams& params) {
  if (strip_widths(params)) return std::nullopt;
  if (const auto* g = std::get_if<FilterParams::GaussianBlur>(&params.value))
    return blur::gaussian_kernel(g->radius);
  if (const auto* b = std::get_if<FilterParams::BoxBlur>(&params.value))
    return blur::box_kernel(b->radius);
  return std::nullopt;
}

// Whether each sample's result is a function of that sample's value alone, the same at every
// position: Invert and Solarize.
bool per_sample(const FilterParams& params) {
  return std::holds_alternative<FilterParams::Invert>(params.value) ||
         std::holds_alternative<FilterParams::Solarize>(params.value);
}

// What a per-sample filter makes of each 8-bit code, channel by channel: the filter's own kernel
// run once over the 256 decoded codes and encoded again, so that a look-up gives the bytes of the
// road through floats. Where each channel's table is an exclusive or with one code (kept or
// complemented), the pixels are worked sixteen bytes at a time.
class CodeTable {
 public:
  CodeTable(const FilterParams& params, const TileContext& ctx, std::size_t channels)
      : c_(std::max<std::size_t>(channels, 1)), codes_(c_ * 256), flips_(c_) {
    Image probe{std::vector<float>(c_ * 256), {0, 0, 256, 1}, c_};
    for (std::size_t i = 0; i < 256; ++i)
      for (std::size_t k = 0; k < c_; ++k)
        probe.samples[i * c_ + k] = corvanthel_color::decode_u8(std::uint8_t(i));
    const std::vector<float> out = kernel(params, probe, probe.rect, ctx);
    for (std::size_t i = 0; i < 256; ++i)
      for (std::size_t k = 0; k < c_; ++k)
        codes_[k * 256 + i] = corvanthel_color::encode_u8(out[i * c_ + k]);
    flipping_ = c_ <= kMaxFlipped;
    for (std::size_t k = 0; k < c_; ++k) {
      const std::uint8_t* t = codes_.data() + k * 256;
      flips_[k] = t[0];
      for (std::size_t i = 0; i < 256; ++i) flipping_ = flipping_ && (t[i] ^ t[0]) == i;
    }
  }

  // `n` samples, whole pixels, from `in` into `out` (which may be `in`).
  void map(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const {
    std::size_t i = 0;
    if (flipping_) {
      // The bytes of sixteen pixels are `c` vectors, each with its own part of the pattern.
      using V = std::uint8_t __attribute__((vector_size(16)));
      std::array<V, kMaxFlipped> pattern{};
      for (std::size_t b = 0; b < 16 * c_; ++b) pattern[b / 16][b % 16] = flips_[b % c_];
      for (; i + 16 * c_ <= n; i += 16 * c_)
        for (std::size_t v = 0; v < c_; ++v) {
          V x;
          std::memcpy(&x, in + i + 16 * v, sizeof x);
          x ^= pattern[v];
          std::memcpy(out + i + 16 * v, &x, sizeof x);
        }
    }
    for (; i + c_ <= n; i += c_)
      for (std::size_t k = 0; k < c_; ++k) out[i + k] = codes_[k * 256 + in[i + k]];
  }

 private:
  static constexpr std::size_t kMaxFlipped = 8;
  std::size_t c_;
  std::vector<std::uint8_t> codes_;
  std::vector<std::uint8_t> flips_;
  bool flipping_ = false;
};

// A per-sample filter's tile of an 8-bit surface written into `owner` straight from the stored
// codes through `table`. A tile that is one stored tile and reads no pixel past the clip goes
// from the source's tile to the owner's in one pass.
void point_codes(const Surface& source, const CodeTable& table, const Rect& tile,
                 const std::optional<Rect>& clip, Surface& owner) {
  const std::size_t c = source.format().samples_per_pixel();
  // As `read_part` reads it: past a clip that it overlaps, the clip's edge pixels repeat.
  const Rect inner = clip ? tile.intersect(*clip) : tile;
  const bool clamped = clip && !clip->contains(tile) && !inner.is_empty();
  const auto first = corvanthel_geom::TileCoord::of_pixel(tile.x0, tile.y0);
  if (!clamped && tile == corvanthel_geom::tile_rect(first)) {
    corvanthel_raster::Tile& to = owner.tile_mut(first);
    const std::size_t n = to.data.size();
    if (const auto from = source.tiles().find(first); from != source.tiles().end()) {
      table.map(from->second->data.data(), to.data.data(), std::min(n, from->second->data.size()));
    } else {
      const std::span<const std::uint8_t> fill = source.default_bytes();
      std::vector<std::uint8_t> px(fill.begin(), fill.end());
      table.map(px.data(), px.data(), px.size());
      for (std::size_t i = 0; i + px.size() <= n; i += px.size())
        std::memcpy(to.data.data() + i, px.data(), px.size());
    }
    return;
  }
  // No pool task runs inside this, so one thread never holds two tiles' buffers.
  thread_local std::vector<std::uint8_t> codes;
  stored_bytes_into(source, clamped ? inner : tile, codes);
  if (clamped) spread_clamped(codes, tile, inner, c);
  table.map(codes.data(), codes.data(), codes.size());
  owner.write_interleaved(tile, codes);
  if (codes.capacity() > std::size_t(1) << 24) std::vector<std::uint8_t>().swap(codes);
}

// The σ of a sharpen filter's blur, none for other filters.
std::optional<float> sharpen_radius(const FilterParams& params) {
  if (const auto* f = std::get_if<FilterParams::UnsharpMask>(&params.value)) return f->radius;
  if (const auto* f = std::get_if<FilterParams::SmartSharpen>(&params.value)) return f->radius;
  if (const auto* f = std::get_if<FilterParams::HighPass>(&params.value)) return f->radius;
  return std::nullopt;
}

// Whether a tile's grown input is read row by row rather than held whole: for a sharpen filter
// whose grown input would take more than a quarter of the budget.
bool by_rows(const FilterParams& params, std::uint64_t input_bytes, std::uint64_t budget) {
  return sharpen_radius(params) && input_bytes > budget / 4;
}

// The samples of `r`, a part of `wanted`, as `read_grown` of `wanted` holds them, read alone.
void read_part(const Surface& source, const Rect& wanted, const std::optional<Rect>& clip,
               const Rect& r, std::vector<float>& out) {
  const Rect inner = clip ? wanted.intersect(*clip) : Rect{};
  if (!clip || clip->contains(wanted) || inner.is_empty()) {
    source.read_region_into(r, out);
    return;
  }
  // Outside the clip the pixels repeat the clipped input's edge pixels.
  const std::size_t c = source.format().samples_per_pixel();
  out.resize(std::size_t(r.area()) * c);
  const auto cx = [&](std::int64_t x) {
    return std::int32_t(std::clamp<std::int64_t>(x, inner.x0, std::int64_t(inner.x1) - 1));
  };
  const std::int32_t xa = cx(r.x0), xb = cx(std::int64_t(r.x1) - 1) + 1;
  std::vector<float> row;
  float* o = out.data();
  for (std::int64_t y = r.y0; y < r.y1; ++y) {
    const auto sy = std::int32_t(std::clamp<std::int64_t>(y, inner.y0, std::int64_t(inner.y1) - 1));
    source.read_region_into({xa, sy, xb, sy + 1}, row);
    for (std::int64_t x = r.x0; x < r.x1; ++x, o += c)
      std::copy_n(row.data() + std::size_t(cx(x) - xa) * c, c, o);
  }
}

// A sharpen filter's tile, blended through the selection, from its grown input `wanted` read row
// by row: the same bits as `kernel` and `mix_selection` over the grown input held whole.
std::vector<float> sharpened_by_rows(const Surface& source, const FilterParams& params,
                                     const Rect& tile, const Rect& wanted,
                                     const std::optional<Rect>& clip, bool alpha,
                                     const Surface* mask, const TileStop& stop) {
  const std::size_t c = source.format().samples_per_pixel();
  const blur::RowReader read = [&](const Rect& r, std::vector<float>& out) {
    read_part(source, wanted, clip, r, out);
  };
  std::vector<float> out;
  read(tile, out);
  Image unfiltered;
  if (mask) unfiltered = {out, tile, c};
  const std::vector<float> k = blur::gaussian_kernel(*sharpen_radius(params));
  // Rows above and below the clip repeat its edge rows (`read_part`).
  std::optional<blur::EdgeRows> edges;
  if (const Rect inner = clip ? wanted.intersect(*clip) : Rect{};
      clip && !clip->contains(wanted) && !inner.is_empty())
    edges = blur::EdgeRows{inner.y0, inner.y1};
  const std::vector<float> b = blur::conv_sep_rows(wanted, read, tile, k, k, c, alpha, edges, stop);
  if (stop()) return out;
  if (const auto* f = std::get_if<FilterParams::UnsharpMask>(&params.value))
    sharpen::unsharp_against(out, b, c, alpha, f->amount, f->threshold);
  else if (const auto* f = std::get_if<FilterParams::SmartSharpen>(&params.value))
    sharpen::smart_against(out, b, c, alpha, f->amount, f->reduce_noise);
  else
    sharpen::high_pass_against(out, b, c, alpha);
  if (mask) mix_selection(out, tile, *mask, unfiltered);
  return out;
}

// The stored tiles a writer covers in part and shares with another surface: its writes would
// un-share them one by one, each copy in memory of its own whose pages fault in. Their copies take
// fresh memory before the writes instead, all at once (the blocks of dead tiles first).
class SharedCopies {
 public:
  explicit SharedCopies(std::size_t tile_bytes) : tile_bytes_(tile_bytes) {}

  // Keeps `tile`, bound for the surface at `owner`, to be copied, if it is a full tile that
  // another surface holds too; false leaves it where it is. Owners come in increasing order.
  bool take(std::size_t owner, corvanthel_geom::TileCoord coord,
            std::shared_ptr<corvanthel_raster::Tile>& tile) {
    if (!tile || tile.use_count() == 1 || tile->data.size() != tile_bytes_) return false;
    kept_.push_back({owner, coord, std::move(tile), nullptr});
    return true;
  }

  // Sets each kept tile's copy into its surface, which then holds it alone (a copy still held
  // here too would be copied once more by the surface's first write into it), its bytes still to
  // be copied by `copy`.
  void reserve(std::span<Surface> owners) {
    auto copies = corvanthel_raster::fresh_tiles(kept_.size(), tile_bytes_);
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      kept_[i].into = copies[i]->data.data();
      owners[kept_[i].owner].set_tile(kept_[i].coord, std::move(copies[i]));
    }
  }

  // The bytes of the copies of `owner`'s tiles, before anything writes into them. Tasks of
  // different owners may call it at once.
  void copy(std::size_t owner) const {
    const auto first = std::ranges::lower_bound(kept_, owner, {}, &Kept::owner);
    for (auto it = first; it != kept_.end() && it->owner == owner; ++it)
      std::memcpy(it->into, it->tile->data.data(), tile_bytes_);
  }

  // `reserve`, then every copy's bytes.
  void place(std::span<Surface> owners) {
    reserve(owners);
    for (const Kept& k : kept_) std::memcpy(k.into, k.tile->data.data(), tile_bytes_);
    kept_.clear();
  }

 private:
  struct Kept {
    std::size_t owner;
    corvanthel_geom::TileCoord coord;
    std::shared_ptr<corvanthel_raster::Tile> tile;
    std::uint8_t* into;
  };
  std::size_t tile_bytes_;
  std::vector<Kept> kept_;
};

// The strip road's workspace, kept from one run for the next. Its window rows and pieces are the
// run's whole float budget (a quarter of a gigabyte at 64 megapixels): freed after each run they
// go back to the system, and the next run's fresh workspace faults every page of them in again,
// as much processor time in the kernel as in the blur. A run that finds the workspace taken (runs
// at once) works in one of its own. A workspace is kept while its run's estimate stays within an
// eighth of physical memory, the bound of the pool of dead tiles' blocks.
class KeptWorkspace {
 public:
  static std::unique_ptr<blur::BoxWorkspace> take() {
    KeptWorkspace& k = slot();
    std::lock_guard hold(k.lock_);
    if (!k.kept_) return std::make_unique<blur::BoxWorkspace>();
    return std::move(k.kept_);
  }
  // Keeps `workspace`, whose run estimated `bytes`, unless one is kept already or it is too large.
  static void give(std::unique_ptr<blur::BoxWorkspace> workspace, std::uint64_t bytes) {
    static const std::uint64_t bound = [] {
      const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
      return pages > 0 && page > 0 ? std::uint64_t(pages) / 8 * std::uint64_t(page)
                                   : std::uint64_t(0);
    }();
    if (bytes > bound) return;
    // The threads' column buffers live in the pool's storage, which the leak checker does not
    // read, so that kept they would look lost; they are a small share of the workspace.
    workspace->forget_thread_buffers();
    KeptWorkspace& k = slot();
    std::lock_guard hold(k.lock_);
    if (!k.kept_) k.kept_ = std::move(workspace);
  }

 private:
  static KeptWorkspace& slot() {
    static KeptWorkspace k;
    return k;
  }
  std::mutex lock_;
  std::unique_ptr<blur::BoxWorkspace> kept_;
};

// Hands the workspace back when the run ends, cancelled or not.
struct WorkspaceLease {
  std::unique_ptr<blur::BoxWorkspace> workspace = KeptWorkspace::take();
  std::uint64_t bytes = 0;
  explicit WorkspaceLease(std::uint64_t estimate) : bytes(estimate) {}
  WorkspaceLease(const WorkspaceLease&) = delete;
  WorkspaceLease& operator=(const WorkspaceLease&) = delete;
  ~WorkspaceLease() { KeptWorkspace::give(std::move(workspace), bytes); }
};

// The rows of one band of a tile worked band by band: about 128 KiB of working samples.
std::int64_t band_rows(const Rect& tile, std::size_t c) {
  const std::uint64_t row = std::max<std::uint64_t>(std::uint64_t(tile.width()) * c, 1);
  return std::int64_t(std::max<std::uint64_t>(32768 / row, 1));
}

Rect whole_area(const Rect& target, const Rect& bounds) {
  return bounds.is_empty() ? target : target.union_(bounds);
}

std::expected<Surface, Cancelled> run(const Surface& source, const FilterParams& params,
                                      const Rect& target, const Rect& bounds, const Surface* mask,
                                      std::int32_t tile_edge, std::optional<Rect> clip,
                                      const std::function<bool()>& cancel,
                                      const std::function<void(float)>& progress,
                                      std::uint64_t budget) {
  Surface result = source;
  if (target.is_empty()) return result;
  const auto& format = source.format();
  const std::size_t c = format.samples_per_pixel();
  const TileContext ctx{bounds, format.mode, format.alpha};
  const auto threads = std::size_t(std::max(tbb::this_task_arena::max_concurrency(), 1));
  const RunEstimate plan =
      estimate_run(params, format, target, bounds, tile_edge, clip, threads, budget);
  // What the kernels ask inside their tiles.
  const TileStop stop(cancel);

  if (const auto widths = strip_widths(params)) {
    const Rect region = strip_region(target, reach_of(*widths), clip);
    const std::int64_t w = strip_width(region, target, c, budget);
    const blur::RowReader read = [&](const Rect& r, std::vector<float>& out) {
      source.read_region_into(r, out);
    };
    const WorkContext work{cancel, progress};
    std::vector<Rect> strips;
    // One workspace for every strip: each strip reuses the pages of the one before, and each run
    // those of the run before.
    const WorkspaceLease lease(plan.bytes_per_tile);
    blur::BoxWorkspace& workspace = *lease.workspace;
    // The pieces go into the result as the blur gives them, strip after strip: the result's
    // stored tiles of a strip are moved for the while into one work surface per tile column,
    // which the calls for that column write into from their own tasks. The tiles a strip covers
    // whole are written over entirely: they take fresh memory, had at once for the strip (the
    // blocks of dead tiles, or one region), instead of copies of the source's tiles.
    static_assert(corvanthel_geom::kTileSize == 256);
    std::int32_t first_column = 0;
    std::vector<Surface> columns;
    const blur::PieceSink write = [&](std::span<blur::Piece> pieces) {
      Surface& column = columns[std::size_t((pieces.front().rect.x0 >> 8) - first_column)];
      for (blur::Piece& p : pieces) {
        if (p.samples.empty()) continue;
        if (mask) mix_selection(p.samples, p.rect, *mask, Image::read(source, p.rect));
        column.write_region(p.rect, p.samples);
      }
    };
    // 8-bit results outside a selection are stored as codes straight into the column's tiles,
    // each strip's tiles looked up before it in a table of its tile columns, a column's tile
    // rows in order. So are those of a single box pass inside one, which sums the codes exactly:
    // they are blended with the unfiltered pixels afterwards (`select_codes`), so that a pixel
    // selected whole holds the code it holds with no selection.
    const std::size_t bpp = format.bytes_per_pixel();
    const bool u8 = format.sample == corvanthel_color::SampleType::U8;
    const bool select_codes = mask && u8 && widths->size() == 1;
    const std::int32_t first_row = target.y0 >> 8;
    const auto strip_rows = std::size_t(((target.y1 - 1) >> 8) - first_row + 1);
    std::vector<std::uint8_t*> strip_tiles;
    blur::CodeRows codes;
    // 8-bit sources give their codes straight from their tiles (`stored_codes`), where the
    // region's table of tiles is not too large.
    blur::CodeSource source_codes;
    std::vector<std::uint8_t> default_row;
    std::vector<const std::uint8_t*> region_tiles;
    const std::int64_t tx0 = region.x0 >> 8, ty0 = region.y0 >> 8;
    const std::int64_t tile_columns =
        region.is_empty() ? 0 : ((std::int64_t(region.x1) - 1) >> 8) - tx0 + 1;
    const std::int64_t tile_rows =
        region.is_empty() ? 0 : ((std::int64_t(region.y1) - 1) >> 8) - ty0 + 1;
    if (u8 && tile_columns * tile_rows > 0 && tile_columns * tile_rows <= (std::int64_t(1) << 20))
      source_codes = stored_codes(source, region, default_row, region_tiles);
    const bool to_codes = u8 && (!mask || (select_codes && source_codes));
    // A single box pass from stored codes into codes keeps only rings of a few rows a thread,
    // none of the budget's window rows: the target is one strip, worked by one pool loop.
    const bool one_strip = to_codes && source_codes && widths->size() == 1;
    const std::int64_t strip_w = one_strip ? std::int64_t(target.width()) : w;
    for (std::int64_t x = target.x0; x < target.x1; x += strip_w)
      strips.push_back({std::int32_t(x), target.y0,
                        std::int32_t(std::min<std::int64_t>(x + strip_w, target.x1)), target.y1});
    if (to_codes)
      codes = [&](std::int32_t x, std::int32_t y) {
        std::uint8_t* const tile = strip_tiles[std::size_t((x >> 8) - first_column) * strip_rows +
                                               std::size_t((y >> 8) - first_row)];
        return tile + (std::size_t(y & 255) * 256 + std::size_t(x & 255)) * bpp;
      };
    for (std::size_t s = 0; s < strips.size(); ++s) {
      const Rect& strip = strips[s];
      const CoveredTiles covered = CoveredTiles::of(strip);
      std::vector<std::shared_ptr<corvanthel_raster::Tile>> fresh = corvanthel_raster::fresh_tiles(
          covered.count(), corvanthel_raster::kTilePixels * format.bytes_per_pixel());
      first_column = strip.x0 >> 8;
      columns.clear();
      SharedCopies shared(corvanthel_raster::kTilePixels * format.bytes_per_pixel());
      for (std::int32_t tx = first_column; tx <= (strip.x1 - 1) >> 8; ++tx) {
        columns.push_back(Surface::with_default_bytes(format, source.default_bytes()));
        const Rect t = corvanthel_geom::tile_rect({tx, 0});
        const Rect part{std::max(strip.x0, t.x0), strip.y0, std::min(strip.x1, t.x1), strip.y1};
        for (auto& [coord, tile] : result.take_tiles(part)) {
          if (strip.contains(corvanthel_geom::tile_rect(coord)))
            columns.back().set_tile(coord, std::move(fresh[covered.index(coord)]));
          else if (!shared.take(columns.size() - 1, coord, tile))
            columns.back().set_tile(coord, std::move(tile));
        }
      }
      shared.place(columns);
      strip_tiles.clear();
      for (std::size_t i = 0; to_codes && i < columns.size(); ++i)
        for (std::size_t r = 0; r < strip_rows; ++r)
          strip_tiles.push_back(
              columns[i]
                  .tile_mut({first_column + std::int32_t(i), first_row + std::int32_t(r)})
                  .data.data());
      if (!blur::box_blur_in(workspace, region, read, strip, c, format.alpha, *widths, work, write,
                             codes, source_codes))
        return std::unexpected(Cancelled{});
      if (mask && to_codes) {
        std::atomic<bool> stopped = false;
        photo_util::par_for(columns.size(), [&](std::size_t i) {
          thread_local std::vector<float> blurred;
          const std::int32_t tx = first_column + std::int32_t(i);
          for (std::int32_t ty = first_row; ty <= (strip.y1 - 1) >> 8; ++ty) {
            if (cancel()) {
              stopped.store(true, std::memory_order_relaxed);
              return;
            }
            const Rect part = strip.intersect(corvanthel_geom::tile_rect({tx, ty}));
            columns[i].read_region_into(part, blurred);
            mix_selection(blurred, part, *mask, Image::read(source, part));
            columns[i].write_region(part, blurred);
          }
        });
        if (stopped.load()) return std::unexpected(Cancelled{});
      }
      for (Surface& column : columns)
        for (const auto& [coord, tile] : column.tiles()) result.set_tile(coord, tile);
      const float f = float(s + 1) * 0.98f / float(strips.size());
      if (std::isfinite(f)) progress(std::min(1.0f, f));
    }
    result.prune();
    progress(1.0f);
    return result;
  }

  const Halo halo = params.halo();
  Image whole;
  if (halo.whole) whole = Image::read(source, whole_area(target, bounds));
  const auto margin = std::int32_t(std::min<std::uint32_t>(halo.margin, INT32_MAX));
  const std::vector<Rect> tiles = tiles_of(target, std::max(tile_edge, 1));
  // A filter without a margin works pixel by pixel: its tiles are worked in bands of rows, whose
  // samples stay in the cache from the read to the write (the pixels of the tile worked whole).
  const bool by_bands = !halo.whole && margin == 0 && !plan.rows;
  // A per-sample filter of 8-bit samples outside a selection goes from codes to codes.
  std::optional<CodeTable> table;
  if (per_sample(params) && format.sample == corvanthel_color::SampleType::U8 && !mask)
    table.emplace(params, ctx, c);
  // A small-radius Gaussian or Box Blur in a tile of its own blurs into a buffer that its thread
  // keeps from tile to tile, with no fresh, zero-filled buffer for every tile; at 8 bits its
  // codes go into the tile's stored tiles with no float buffer.
  const std::optional<std::vector<float>> taps = tile_taps(params);
  const std::size_t batch = std::size_t(std::max<std::uint64_t>(plan.batch, 1));
  std::atomic<std::size_t> finished = 0;
  std::vector<std::vector<float>> results;
  std::vector<Surface> owners;
  // Tiles reuse the input buffers of tiles done before them, in this batch or an earlier one, so
  // that a run allocates (and faults in) only as many as it has tiles open at once, never more
  // than a batch's tiles, whatever the allocator kept from the work before the run.
  Buffers inputs;
  for (std::size_t start = 0; start < tiles.size(); start += batch) {
    if (cancel()) return std::unexpected(Cancelled{});
    const std::size_t count = std::min(batch, tiles.size() - start);
    const std::span<const Rect> part(tiles.data() + start, count);
    // Tiles that share no stored tile write their pixels from their own task, each into a
    // surface that owns its stored tiles for the while; others wait for the batch's end and are
    // written in list order. The pixels are the same either way.
    const bool apart = own_stored_tiles(part);
    owners.clear();
    SharedCopies shared(corvanthel_raster::kTilePixels * format.bytes_per_pixel());
    if (apart) {
      // A stored tile that a tile covers whole is written over entirely: it takes fresh memory,
      // had for the whole batch at once, so that the blocks of dead tiles are reused instead of
      // faulting in new pages on the workers.
      const auto whole = [](const Rect& tile, corvanthel_geom::TileCoord c) {
        return tile.contains(corvanthel_geom::tile_rect(c));
      };
      std::size_t covered = 0;
      for (const Rect& tile : part)
        for (corvanthel_geom::TileCoord c : tile.tiles()) covered += whole(tile, c) ? 1 : 0;
      const std::size_t tile_bytes = corvanthel_raster::kTilePixels * format.bytes_per_pixel();
      std::vector<std::shared_ptr<corvanthel_raster::Tile>> fresh =
          corvanthel_raster::fresh_tiles(covered, tile_bytes);
      std::size_t next = 0;
      for (const Rect& tile : part) {
        owners.push_back(Surface::with_default_bytes(format, source.default_bytes()));
        for (auto& [coord, t] : result.take_tiles(tile)) {
          if (whole(tile, coord))
            owners.back().set_tile(coord, std::move(fresh[next++]));
          else if (!shared.take(owners.size() - 1, coord, t))
            owners.back().set_tile(coord, std::move(t));
        }
      }
      // The copies' bytes are copied by their tiles' tasks.
      shared.reserve(owners);
    } else
      results.assign(count, {});
    // A tile skipped for a cancel holds no pixels of its own: the run ends with the batch even if
    // a later query answers otherwise.
    std::atomic<bool> skipped = false;
    photo_util::par_for(count, [&](std::size_t i) {
      if (apart) shared.copy(i);
      if (cancel()) {
        skipped.store(true, std::memory_order_relaxed);
        return;
      }
      const Rect& tile = part[i];
      Image local = inputs.take();
      // An 8-bit Invert, Solarize, Maximum, Minimum or Custom in a tile of its own goes
      // straight from codes to codes.
      bool written = false;
      if (apart && table) {
        point_codes(source, *table, tile, clip, owners[i]);
        written = true;
      } else if (apart && taps && !mask && !plan.rows) {
        // No pool task runs inside, so one thread never holds two tiles' samples.
        thread_local std::vector<float> blurred;
        const Rect wanted = grown(tile, margin);
        // Read unclamped, the grown tile's samples are the surface's own: each strip then reads
        // only the rows' columns it needs, straight from the stored tiles.
        const bool unclamped =
            !clip || clip->contains(wanted) || wanted.intersect(*clip).is_empty();
        if (format.sample != corvanthel_color::SampleType::U8 || !unclamped)
          read_grown(source, wanted, clip, local);
        if (format.sample == corvanthel_color::SampleType::U8) {
          // 8-bit results are stored as codes straight into the tile's own stored tiles.
          Surface& owner = owners[i];
          const std::size_t bpp = format.bytes_per_pixel();
          // The owner holds its tiles alone, so a tile's bytes stay where they are: the last
          // one asked for is kept, and the blur's strips ask for it row after row.
          const blur::CodeRows into = [&owner, bpp, last = corvanthel_geom::TileCoord{0, 0},
                                       bytes = static_cast<std::uint8_t*>(nullptr)](
                                          std::int32_t x, std::int32_t y) mutable {
            const corvanthel_geom::TileCoord at{x >> 8, y >> 8};
            if (!bytes || !(at == last)) {
              bytes = owner.tile_mut(at).data.data();
              last = at;
            }
            return bytes + (std::size_t(y & 255) * 256 + std::size_t(x & 255)) * bpp;
          };
          thread_local std::vector<std::uint8_t> fill;
          thread_local std::vector<const std::uint8_t*> stored;
          if (unclamped)
            blur::conv_sep_codes(wanted, stored_codes(source, wanted, fill, stored), c, tile, *taps,
                                 *taps, ctx.alpha, into, stop);
          else
            blur::conv_sep_codes(local, tile, *taps, *taps, ctx.alpha, into, stop);
        } else {
          blur::conv_sep_into(local, tile, *taps, *taps, ctx.alpha, blurred, stop);
          owners[i].write_region(tile, blurred);
          if (blurred.capacity() > std::size_t(1) << 24) std::vector<float>().swap(blurred);
        }
        written = true;
      } else {
        written = apart && !mask && !plan.rows && !halo.whole &&
                  filter_codes(source, params, tile, grown(tile, margin), clip, owners[i], stop);
      }
      if (!written) {
        std::vector<float> out;
        if (plan.rows) {
          out = sharpened_by_rows(source, params, tile, grown(tile, margin), clip, ctx.alpha, mask,
                                  stop);
        } else if (by_bands) {
          const std::int64_t rows = band_rows(tile, c);
          if (!apart) out.reserve(std::size_t(tile.area()) * c);
          for (std::int64_t y = tile.y0; y < tile.y1; y += rows) {
            const Rect band{tile.x0, std::int32_t(y), tile.x1,
                            std::int32_t(std::min<std::int64_t>(y + rows, tile.y1))};
            local.rect = band;
            local.channels = c;
            read_part(source, tile, clip, band, local.samples);
            if (stop()) break;
            std::vector<float> part = kernel(params, local, band, ctx, stop);
            if (mask) mix_selection(part, band, *mask, local);
            if (apart)
              owners[i].write_region(band, part);
            else
              out.insert(out.end(), part.begin(), part.end());
          }
        } else {
          if (!halo.whole) read_grown(source, grown(tile, margin), clip, local);
          const Image& input = halo.whole ? whole : local;
          out = kernel(params, input, tile, ctx, stop);
          if (mask) mix_selection(out, tile, *mask, input);
        }
        if (!apart)
          results[i] = std::move(out);
        else if (!by_bands)
          owners[i].write_region(tile, out);
      }
      inputs.give(std::move(local));
      // A kernel stopped inside its tile left its samples unfinished: the run ends with the batch.
      if (stop()) {
        skipped.store(true, std::memory_order_relaxed);
        return;
      }
      const std::size_t done = finished.fetch_add(1, std::memory_order_relaxed) + 1;
      const float f = float(done) * 0.98f / float(tiles.size());
      if (std::isfinite(f)) progress(std::min(1.0f, f));
    });
    if (skipped.load(std::memory_order_relaxed) || cancel()) return std::unexpected(Cancelled{});
    if (apart) {
      for (const Surface& owner : owners)
        for (const auto& [coord, t] : owner.tiles()) result.set_tile(coord, t);
      continue;
    }
    for (std::size_t i = 0; i < count; ++i) {
      result.write_region(part[i], results[i]);
      std::vector<float>().swap(results[i]);
    }
  }
  result.prune();
  progress(1.0f);
  return result;
}

}  // namespace

std::vector<float> kernel(const FilterParams& params, const Image& input, const Rect& tile,
                          const TileContext& ctx, const TileStop& stop) {
  using FP = FilterParams;
  const bool a = ctx.alpha;
  return std::visit(
      corvanthel_base::overloaded{
          [&](const FP::GaussianBlur& f) { return blur::gaussian(input, tile, a, f.radius); },
          [&](const FP::BoxBlur& f) { return blur::boxed(input, tile, a, f.radius); },
          [&](const FP::MotionBlur& f) {
            return blur::motion(input, tile, a, f.angle, f.distance, stop);
          },
          [&](const FP::RadialBlur& f) {
            return blur::radial(input, tile, ctx, f.method, f.amount, f.center_x, f.center_y);
          },
          [&](const FP::SurfaceBlur& f) {
            return blur::surface(input, tile, a, f.radius, f.threshold, stop);
          },
          [&](const FP::SmartBlur& f) {
            return blur2::smart_blur(input, tile, ctx.mode, a, f.quality, f.mode, f.radius,
                                     f.threshold, stop);
          },
          [&](const FP::LensBlur& f) {
            return blur2::lens_blur(input, tile, ctx.mode, a, f, f.depth_image.get(), stop);
          },
          [&](const FP::ShapeBlur& f) {
            return blur2::shape_blur(input, tile, a, f.shape, f.radius, stop);
          },
          [&](const FP::TiltShift& f) {
            return gallery::tilt_shift(input, tile, ctx, f.blur, f.center_x, f.center_y, f.angle,
                                       f.focus, f.transition, stop);
          },
          [&](const FP::IrisBlur& f) { return gallery::iris(input, tile, ctx, f.pins, stop); },
          [&](const FP::FieldBlur& f) { return gallery::field(input, tile, ctx, f.pins, stop); },
          [&](const FP::SpinBlur& f) { return gallery::spin(input, tile, ctx, f.pins, stop); },
          [&](const FP::PathBlur& f) { return gallery::path(input, tile, ctx, f.paths, stop); },
          [&](const FP::ReduceNoise& f) {
            return denoise::reduce_noise(input, tile, ctx.mode, a, f);
          },
          [&](const FP::OilPaint& f) { return oil::oil_paint(input, tile, ctx.mode, a, f); },
          [&](const FP::UnsharpMask& f) {
            return sharpen::unsharp(input, tile, a, f.amount, f.radius, f.threshold, stop);
          },
          [&](const FP::SmartSharpen& f) {
            return sharpen::smart(input, tile, a, f.amount, f.radius, f.reduce_noise, stop);
          },
          [&](const FP::HighPass& f) { return sharpen::high_pass(input, tile, a, f.radius, stop); },
          [&](const FP::AddNoise& f) {
            return noise::add(input, tile, a, f.distribution, f.monochromatic, f.seed, f.amount);
          },
          [&](const FP::Median& f) {
            return noise::median(input, tile, false, f.radius, 0.0f, stop);
          },
          [&](const FP::DustAndScratches& f) {
            return noise::median(input, tile, true, f.radius, f.threshold, stop);
          },
          [&](const FP::Solarize&) { return stylize::solarize(input, tile, a); },
          [&](const FP::Invert&) { return stylize::invert(input, tile, a); },
          [&](const FP::Twirl& f) { return distort::twirl(input, tile, ctx, f.angle); },
          [&](const FP::Pinch& f) { return distort::pinch(input, tile, ctx, f.amount); },
          [&](const FP::Spherize& f) {
            return distort::spherize(input, tile, ctx, f.mode, f.amount);
          },
          [&](const FP::Wave& f) { return distort::wave(input, tile, ctx, f); },
          [&](const FP::Ripple& f) { return distort::ripple(input, tile, ctx, f.size, f.amount); },
          [&](const FP::PolarCoordinates& f) { return distort::polar(input, tile, ctx, f.mode); },
          [&](const FP::Displace& f) {
            return distort2::displace(input, tile, ctx, f.stretch, f.undefined, f.map.get(),
                                      f.horizontal, f.vertical);
          },
          [&](const FP::Shear& f) {
            return distort2::shear(input, tile, ctx, f.points, f.undefined);
          },
          [&](const FP::ZigZag& f) {
            return distort2::zigzag(input, tile, ctx, f.style, f.amount, f.ridges);
          },
          [&](const FP::Minimum& f) {
            return other::min_max_preserve(input, tile, false, f.preserve, f.radius, stop);
          },
          [&](const FP::Maximum& f) {
            return other::min_max_preserve(input, tile, true, f.preserve, f.radius, stop);
          },
          [&](const FP::Offset& f) {
            return other::offset(input, tile, ctx, f.horizontal, f.vertical, f.undefined);
          },
          [&](const FP::Custom& f) {
            return other2::custom(input, tile, a, f.kernel, f.scale, f.offset);
          },
          [&](const FP::Desaturate&) { return stylize::desaturate(input, tile, ctx.mode, a); },
          [&](const FP::FindEdges&) { return stylize::find_edges(input, tile, a); },
          [&](const FP::Emboss& f) {
            return stylize::emboss(input, tile, ctx.mode, a, f.angle, f.height, f.amount);
          },
          [&](const FP::Mosaic& f) { return stylize::mosaic(input, tile, ctx, f.cell_size); },
          [&](const FP::TraceContour& f) {
            return stylize2::trace_contour(input, tile, ctx, f.level, f.upper);
          },
          [&](const FP::Wind& f) {
            return stylize2::wind(input, tile, ctx.mode, a, f.method, f.from_right, f.seed);
          },
          [&](const FP::Diffuse& f) {
            return stylize2::diffuse(input, tile, ctx.mode, a, f.mode, f.seed);
          },
          [&](const FP::Tiles& f) { return stylize2::tiles(input, tile, ctx, f); },
          [&](const FP::Extrude& f) { return stylize2::extrude(input, tile, ctx, f, stop); },
          [&](const FP::HsbHsl& f) {
            return other2::hsb_hsl(input, tile, ctx.mode, a, f.input, f.output);
          },
          [&](const FP::DeInterlace& f) {
            return video::deinterlace(input, tile, ctx, f.eliminate_even, f.interpolate);
          },
          [&](const FP::NtscColors&) { return video::ntsc(input, tile, ctx); },
          [&](const FP::Crystallize& f) {
            return pixelate::crystallize(input, tile, ctx, f.cell_size, f.seed, stop);
          },
          [&](const FP::Pointillize& f) {
            return pixelate::pointillize(input, tile, ctx, f.cell_size, f.seed, f.background, stop);
          },
          [&](const FP::Facet&) { return pixelate::facet(input, tile, ctx.mode, a); },
          [&](const FP::Fragment&) { return pixelate::fragment(input, tile, a); },
          [&](const FP::ColorHalftone& f) {
            return pixelate::color_halftone(input, tile, ctx, f.max_radius, f.angles);
          },
          [&](const FP::Mezzotint& f) {
            return pixelate::mezzotint(input, tile, ctx, f.kind, f.seed);
          },
          [&](const FP::LensFlare& f) {
            return render::lens_flare(input, tile, ctx, f.lens, f.brightness, f.center_x,
                                      f.center_y);
          },
          [&](const FP::Fibers& f) {
            return render::fibers(input, tile, ctx, f.seed, f.foreground, f.background, f.variance,
                                  f.strength);
          },
          [&](const FP::LightingEffects& f) { return render::lighting(input, tile, ctx, f); },
          [&](const FP::Relight& f) { return relight::relight(input, tile, ctx, f, stop); },
          [&](const FP::FilterGallery& f) {
            return artistic_fx::run(f.effects, input, tile, ctx.mode, ctx.alpha, stop);
          },
          // The filters of the other families are not built yet: their tiles pass unchanged.
          [&](const auto&) { return input.crop(tile); },
      },
      params.value);
}

void mix_selection(std::span<float> samples, const Rect& tile, const Surface& mask,
                   const Image& unfiltered) {
  const std::size_t c = std::max<std::size_t>(unfiltered.channels, 1);
  const auto w = std::size_t(tile.width());
  if (w == 0) return;
  std::array<float, 8> m_px{};
  const std::size_t mask_samples = std::min<std::size_t>(mask.format().samples_per_pixel(), 8);
  for (std::size_t n = 0; n * c < samples.size(); ++n) {
    const std::int64_t x = tile.x0 + std::int64_t(n % w);
    const std::int64_t y = tile.y0 + std::int64_t(n / w);
    mask.read_pixel(std::int32_t(x), std::int32_t(y), std::span<float>(m_px.data(), mask_samples));
    const float m = std::isnan(m_px[0]) ? 0.0f : std::clamp(m_px[0], 0.0f, 1.0f);
    if (m >= 1.0f) continue;
    float* s = samples.data() + n * c;
    const std::size_t k = std::min(c, samples.size() - n * c);
    if (unfiltered.covers(x, y)) {
      const float* u = unfiltered.samples.data() + unfiltered.index(x, y);
      for (std::size_t j = 0; j < k; ++j) s[j] = u[j] + m * (s[j] - u[j]);
    } else {
      for (std::size_t j = 0; j < k; ++j) s[j] = m * s[j];
    }
  }
}

RunEstimate estimate_run(const FilterParams& params, const corvanthel_color::PixelFormat& format,
                         const Rect& target, const Rect& bounds, std::int32_t tile_edge,
                         std::optional<Rect> clip, std::size_t threads, std::uint64_t budget) {
  RunEstimate e;
  if (target.is_empty()) return e;
  const std::uint64_t c = format.samples_per_pixel();
  const std::uint64_t fl = 4 * c;  // bytes of one working pixel
  const std::uint64_t written = result_bytes(target, format);
  if (const auto widths = strip_widths(params)) {
    const Rect region = strip_region(target, reach_of(*widths), clip);
    const auto w = std::uint64_t(strip_width(region, target, std::size_t(c), budget));
    const std::uint64_t sw = std::min<std::uint64_t>(w, std::uint64_t(target.width()));
    const std::uint64_t rows = std::uint64_t(region.height());
    const std::uint64_t reach = std::uint64_t(reach_of(*widths));
    e.strips = true;
    e.tiles = (std::uint64_t(target.width()) + w - 1) / w;
    e.batch = 1;
    if (widths->size() == 1) {
      // One pass streams: the ring of window rows, one band of pieces and the column sums, and
      // each worker's row with its edge copies (three buffers of it).
      const std::uint64_t band = blur::band_rows(threads);
      const std::uint64_t depth = std::min<std::uint64_t>(rows, add((*widths)[0], band));
      const std::uint64_t row = mul(add(sw, 2 * reach), fl);
      e.bytes_per_tile = add(mul(mul(add(add(depth, band), 1), sw), fl),
                             mul(mul(row, 3), std::max<std::size_t>(threads, 1)));
    } else {
      // The row buffer and the pieces of one strip, and each worker's column of one 64-column
      // strip with its edge copies (twice, for the pass it writes into).
      const std::uint64_t column = mul(mul(add(rows, 2 * reach), 64 * fl), 2);
      e.bytes_per_tile = add(mul(mul(add(rows, std::uint64_t(target.height())), sw), fl),
                             mul(column, std::max<std::size_t>(threads, 1)));
    }
    e.peak_bytes = add(e.bytes_per_tile, written);
    return e;
  }
  const Halo halo = params.halo();
  const std::uint64_t edge = std::uint64_t(std::max(tile_edge, 1));
  const std::uint64_t ext = std::min<std::uint64_t>(
      std::max<std::uint64_t>(std::uint64_t(std::max(target.width(), target.height())), 1), edge);
  const std::uint64_t m = halo.whole ? 0 : halo.margin;
  const std::uint64_t grown_edge = add(ext, mul(2, m));
  // A tile holds its grown input (unless every tile shares the whole-area image), the pass buffer
  // of a separable kernel (the grown rows of one 256-column strip) and three tile-sized outputs
  // (the kernel's result, the unfiltered crop and the blurred tile of the sharpen filters).
  std::uint64_t input = halo.whole ? 0 : mul(mul(grown_edge, grown_edge), fl);
  std::uint64_t pass = mul(mul(grown_edge, std::min<std::uint64_t>(ext, 256)), fl);
  e.rows = by_rows(params, input, budget);
  if (e.rows) {
    // Read row by row: the grown rows of one strip of 256 columns, and each worker's row.
    input = 0;
    pass = add(mul(mul(grown_edge, std::min<std::uint64_t>(ext, 256)), fl),
               mul(mul(grown_edge, fl), std::max<std::size_t>(threads, 1)));
  }
  const std::uint64_t outputs = mul(mul(ext, ext), 3 * fl);
  e.bytes_per_tile = add(add(input, pass), outputs);
  e.tiles = ((std::uint64_t(target.width()) + edge - 1) / edge) *
            ((std::uint64_t(target.height()) + edge - 1) / edge);
  e.batch = std::min<std::uint64_t>(std::max<std::uint64_t>(budget / e.bytes_per_tile, 1), e.tiles);
  const std::uint64_t whole = halo.whole ? mul(whole_area(target, bounds).area(), fl) : 0;
  e.peak_bytes = add(add(mul(e.batch, e.bytes_per_tile), whole), written);
  return e;
}

namespace detail {

std::expected<Surface, Cancelled> apply_tiled_budget(
    const Surface& source, const FilterParams& params, const Rect& target, const Rect& bounds,
    const Surface* mask, std::int32_t tile_edge, std::optional<Rect> clip,
    const std::function<bool()>& cancel, const std::function<void(float)>& progress,
    std::uint64_t budget) {
  return run(source, params, target, bounds, mask, tile_edge, clip, cancel, progress, budget);
}

}  // namespace detail

std::expected<Surface, Cancelled> apply_tiled_with(const Surface& source,
                                                   const FilterParams& params, const Rect& target,
                                                   const Rect& bounds, const Surface* mask,
                                                   std::int32_t tile_edge, std::optional<Rect> clip,
                                                   const std::function<bool()>& cancel,
                                                   const std::function<void(float)>& progress) {
  return run(source, params, target, bounds, mask, tile_edge, clip, cancel, progress, kBatchBytes);
}

Surface apply_tiled(const Surface& source, const FilterParams& params, const Rect& target,
                    const Rect& bounds, const Surface* mask, std::int32_t tile_edge,
                    std::optional<Rect> clip) {
  auto out =
      apply_tiled_with(source, params, target, bounds, mask, tile_edge, clip,
                       corvanthel_base::interrupt::never, corvanthel_base::interrupt::ignore);
  return out ? std::move(*out) : source;
}

}  // namespace corvanthel_algo
