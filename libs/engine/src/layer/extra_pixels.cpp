// The pixel commands of the extra layer table: Equalize, Average, Clouds and Difference Clouds,
// and the frame they share, which reads a pixel layer inside the selection and blends the new
// values back by the selection's coverage.
#include <fmt/format.h>
#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/memory_budget.hpp"
#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/sample_coding.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "layer/extra_cmds.hpp"

namespace corvanthel_engine::extra_cmds {

namespace {

using corvanthel_geom::Rect;
using Rgba = corvanthel_raster::Rgba;

// The clouds' seed.
constexpr params::Decl kSeed[] = {params::typed("seed", "u32", 0)};

// The low 32 bits of "seed" when it is a non-negative whole number, else 0.
std::uint32_t seed_of(const json::Value& params) {
  const json::Value* v = params::value_of(params, kSeed[0]);
  if (!v) return 0;
  if (v->kind() == json::Kind::UInt) return static_cast<std::uint32_t>(v->as_uint());
  if (v->kind() == json::Kind::Float) {
    const double f = v->as_float();
    if (f >= 0.0 && std::isfinite(f) && f == std::trunc(f))
      return static_cast<std::uint32_t>(std::fmod(f, 4294967296.0));
  }
  return 0;
}

// The 256-level index of a colour value: round(clamp(c, 0, 1) × 255).
std::size_t level(float c) { return corvanthel_base::encode_u8(c); }

// n elements of a trivial type, not initialised, on huge pages where the system agrees.
template <typename T>
std::unique_ptr<T[]> fresh_array(std::size_t n) {
  std::unique_ptr<T[]> out(new T[n]);
  corvanthel_base::advise_huge_pages(out.get(), n * sizeof(T));
  return out;
}

// Pixels per unit of the loops that run on the pool.
constexpr std::size_t kChunk = 65536;

// f(first, end) for consecutive ranges of at most `kChunk` of the `n` indices, on the pool.
template <typename F>
void for_chunks(std::size_t n, F f) {
  corvanthel_base::pool_for(std::size_t{0}, (n + kChunk - 1) / kChunk,
                            [&](std::size_t k) { f(k * kChunk, std::min(n, (k + 1) * kChunk)); });
}

// The equalized value of each of the 256 levels from the number of counted samples at each:
// the share of the samples at and below the level past those of the lowest level used, or the
// identity when one level holds them all. False, with `table` untouched, when none was counted.
bool levels_table(const std::array<double, 256>& counts, std::array<float, 256>& table) {
  double total = 0.0;
  for (double n : counts) total += n;
  if (total == 0.0) return false;
  double low = 0.0;
  for (double n : counts)
    if (n != 0.0) {
      low = n;
      break;
    }
  double running = 0.0;
  for (std::size_t j = 0; j < 256; ++j) {
    running += counts[j];
    table[j] = total > low
                   ? static_cast<float>(std::clamp((running - low) / (total - low), 0.0, 1.0))
                   : static_cast<float>(j) / 255.0f;
  }
  return true;
}

// The layer a pixel command changes, checked, and the part of the canvas it changes.
struct PixelTarget {
  corvanthel_raster::Surface* surface = nullptr;
  corvanthel_doc::Locks locks;
  // The canvas within the selection's bounds (the whole canvas without a selection).
  Rect region;
};

// The pixel layer `id` of `doc`; refuses a missing layer, one locked for pixels or entirely, and
// one that is not a pixel layer.
Result<PixelTarget> pixel_target(Document& doc, LayerId id) {
  const Rect canvas = Rect::from_size(0, 0, doc.size.width, doc.size.height);
  const Rect region = doc.selection ? doc.selection->content_bounds().intersect(canvas) : canvas;
  const auto path = doc.path_of(id);
  if (!path) return std::unexpected(EngineError::no_such_layer(id));
  const corvanthel_doc::Locks locks = doc.locks_at(*path);
  corvanthel_doc::Layer* layer = doc.layer_at_mut(*path);
  if (locks.pixels || locks.all)
    return std::unexpected(EngineError::failed(fmt::format(
        "Could not complete your request because the layer \"{}\" is locked", layer->name)));
  corvanthel_raster::Surface* surface = layer->content.as_raster();
  if (!surface) return std::unexpected(EngineError::failed("not a pixel layer"));
  return PixelTarget{surface, locks, region};
}

void equalize_pixels(const Rect&, std::span<const Rgba> in, std::span<const float> weights,
                     std::span<Rgba> out) {
  // Counted by chunks on the pool; the counts are whole numbers, so their sums are exact in any
  // order.
  std::vector<std::array<double, 256>> partial((in.size() + kChunk - 1) / kChunk);
  for_chunks(in.size(), [&](std::size_t first, std::size_t end) {
    auto& counts = partial[first / kChunk];
    counts.fill(0.0);
    for (std::size_t i = first; i < end; ++i)
      if (weights[i] > 0.0f && in[i][3] > 0.0f)
        for (std::size_t c = 0; c < 3; ++c) counts[level(in[i][c])] += 1.0;
  });
  std::array<double, 256> counts{};
  for (const auto& part : partial)
    for (std::size_t j = 0; j < 256; ++j) counts[j] += part[j];
  std::array<float, 256> table{};
  if (!levels_table(counts, table)) {
    for_chunks(in.size(), [&](std::size_t first, std::size_t end) {
      std::copy(in.begin() + static_cast<std::ptrdiff_t>(first),
                in.begin() + static_cast<std::ptrdiff_t>(end),
                out.begin() + static_cast<std::ptrdiff_t>(first));
    });
    return;
  }
  for_chunks(out.size(), [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) {
      out[i] = in[i];
      for (std::size_t c = 0; c < 3; ++c) out[i][c] = table[level(in[i][c])];
    }
  });
}

void average_pixels(const Rect&, std::span<const Rgba> in, std::span<const float> weights,
                    std::span<Rgba> out) {
  std::array<double, 4> sum{};
  double coverage = 0.0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const float wa = weights[i] * in[i][3];
    for (std::size_t c = 0; c < 3; ++c) sum[c] += static_cast<double>(wa * in[i][c]);
    sum[3] += wa;
    coverage += weights[i];
  }
  if (!(sum[3] > 0.0)) {
    std::copy(in.begin(), in.end(), out.begin());
    return;
  }
  const Rgba mean{static_cast<float>(sum[0] / sum[3]), static_cast<float>(sum[1] / sum[3]),
                  static_cast<float>(sum[2] / sum[3]),
                  static_cast<float>(sum[3] / std::max(coverage, 0.000000001))};
  std::fill(out.begin(), out.end(), mean);
}

// The cloud value at a canvas position: eight octaves of smoothed lattice noise.
float cloud_value(float x, float y, float f0, std::uint32_t seed) {
  float sum = 0.0f, total = 0.0f, amplitude = 1.0f, f = f0;
  for (std::uint32_t k = 0; k < 8; ++k) {
    const std::uint32_t s = seed + 7919u * k;
    const float fx_ = f * x, fy_ = f * y;
    const auto i = static_cast<std::int32_t>(std::floor(fx_)),
               j = static_cast<std::int32_t>(std::floor(fy_));
    const float fx = fx_ - static_cast<float>(i), fy = fy_ - static_cast<float>(j);
    const auto n = [s](std::int32_t a, std::int32_t b) {
      std::uint32_t h = (s * 0xcb1ab31fu) ^ (static_cast<std::uint32_t>(b) * 0xd8163841u) ^
                        (static_cast<std::uint32_t>(a) * 0x8da6b343u);
      h ^= h >> 13;
      h *= 0x5bd1e995u;
      return static_cast<float>((h & 0xffffffu) ^ (h >> 15)) / 16777215.0f;
    };
    const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
    const float n00 = n(i, j), n10 = n(i + 1, j), n01 = n(i, j + 1), n11 = n(i + 1, j + 1);
    const float top = n00 + (n10 - n00) * sx;
    const float bottom = n01 + (n11 - n01) * sx;
    sum += amplitude * (top + (bottom - top) * sy);
    total += amplitude;
    amplitude *= 0.5f;
    f *= 2.0f;
  }
  return std::clamp((sum / total - 0.5f) * 2.2f + 0.5f, 0.0f, 1.0f);
}

// What the frame of the pixel commands makes of each stored byte of an 8-bit RGB layer, the same
// in every colour channel: its level and, once the levels' table is known, the byte its
// equalized value is stored as; and of each alpha byte, whether the pixel is visible and the
// byte stored back. Worked out by putting one row of every byte value through the frame's own
// decoding, conversion, blend at full coverage and encoding, so that mapping bytes through these
// tables gives the frame's bytes exactly.
class EqualizeBytes {
 public:
  explicit EqualizeBytes(const corvanthel_raster::PixelFormat& format)
      : format_(format), row_(format) {
    const std::size_t bpp = format.bytes_per_pixel();
    std::vector<std::uint8_t> bytes(256 * bpp);
    for (std::size_t b = 0; b < 256; ++b)
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(b * bpp), bpp,
                  static_cast<std::uint8_t>(b));
    row_.write_interleaved(kRow, bytes);
    for (std::size_t b = 0; b < 256; ++b) {
      const Rgba p = row_.rgba(static_cast<std::int32_t>(b), 0);
      level_[b] = static_cast<std::uint8_t>(level(p[0]));
      visible_[b] = p[3] > 0.0f;
    }
  }

  [[nodiscard]] std::uint8_t level_of(std::uint8_t b) const { return level_[b]; }
  [[nodiscard]] bool visible(std::uint8_t alpha) const { return visible_[alpha]; }

  // The stored colour bytes and alpha bytes of the frame's blend of every byte value towards
  // `table`, at full coverage.
  void map(const std::array<float, 256>& table, std::array<std::uint8_t, 256>& colour,
           std::array<std::uint8_t, 256>& alpha) const {
    const std::size_t spp = format_.samples_per_pixel();
    std::vector<float> values = row_.read_region(kRow);
    std::vector<float> encoded(spp);
    for (std::size_t b = 0; b < 256; ++b) {
      const Rgba old =
          corvanthel_raster::to_rgba(format_, std::span<const float>(values.data() + b * spp, spp));
      Rgba p = old;
      for (std::size_t c = 0; c < 3; ++c) p[c] = old[c] + 1.0f * (table[level(old[c])] - old[c]);
      p[3] = old[3] + 1.0f * (old[3] - old[3]);
      corvanthel_raster::from_rgba_into(format_, p, encoded);
      std::copy(encoded.begin(), encoded.end(),
                values.begin() + static_cast<std::ptrdiff_t>(b * spp));
    }
    corvanthel_raster::Surface out(format_);
    out.write_region(kRow, values);
    const std::vector<std::uint8_t> bytes = out.to_interleaved(kRow);
    const std::size_t bpp = format_.bytes_per_pixel();
    for (std::size_t b = 0; b < 256; ++b) {
      colour[b] = bytes[b * bpp];
      alpha[b] = format_.alpha ? bytes[b * bpp + 3] : 255;
    }
  }

 private:
  static constexpr Rect kRow{0, 0, 256, 1};
  corvanthel_raster::PixelFormat format_;
  corvanthel_raster::Surface row_;
  std::array<std::uint8_t, 256> level_{};
  std::array<bool, 256> visible_{};
};

// Whether Equalize of `surface` with no selection can map its stored bytes: 8-bit RGB, whose
// colour channels each depend on their own byte alone.
bool equalizes_bytes(const Document& doc, const corvanthel_raster::Surface& surface) {
  const auto& f = surface.format();
  return !doc.selection && f.mode == corvanthel_color::ColorMode::Rgb &&
         f.sample == corvanthel_color::SampleType::U8;
}

// Equalize of the whole canvas of an 8-bit RGB layer, byte for byte what the frame of the pixel
// commands computes, without its working copies: the levels are counted on the stored bytes of
// the tiles, and each tile's part of the canvas is mapped through a table of 256 bytes into a new
// tile. Tiles the canvas does not touch are left; absent ones read as the default pixel.
void equalize_tiles(corvanthel_raster::Surface& surface, const Rect& region) {
  using corvanthel_raster::Tile;
  const auto& format = surface.format();
  const std::size_t bpp = format.bytes_per_pixel();
  const bool has_alpha = format.alpha;
  const EqualizeBytes codes(format);
  std::vector<corvanthel_geom::TileCoord> coords;
  for (const corvanthel_geom::TileCoord t : region.tiles()) coords.push_back(t);
  // The tile at each coordinate, or none where the default pixel stands.
  std::vector<const Tile*> old(coords.size(), nullptr);
  for (std::size_t k = 0; k < coords.size(); ++k)
    if (const auto it = surface.tiles().find(coords[k]); it != surface.tiles().end())
      old[k] = it->second.get();
  const std::span<const std::uint8_t> fallback = surface.default_bytes();
  // The stored byte of pixel (column, row) of tile k, the default where it is absent.
  const auto pixel_of = [&](std::size_t k, std::size_t column, std::size_t row) {
    return old[k] ? old[k]->data.data() + (row * 256 + column) * bpp : fallback.data();
  };
  // Columns and rows of tile k inside the region.
  const auto span_of = [&](std::size_t k) {
    const Rect tile = corvanthel_geom::tile_rect(coords[k]);
    const Rect clip = tile.intersect(region);
    return Rect{clip.x0 - tile.x0, clip.y0 - tile.y0, clip.x1 - tile.x0, clip.y1 - tile.y0};
  };

  // Counted in whole numbers per worker, so that the sums are exact in any order.
  using Counts = std::array<std::uint64_t, 256>;
  tbb::enumerable_thread_specific<Counts> partial([] { return Counts{}; });
  corvanthel_base::pool_for(std::size_t{0}, coords.size(), [&](std::size_t k) {
    Counts& counts = partial.local();
    const Rect in = span_of(k);
    const auto c0 = static_cast<std::size_t>(in.x0), c1 = static_cast<std::size_t>(in.x1);
    for (auto row = static_cast<std::size_t>(in.y0); row < static_cast<std::size_t>(in.y1); ++row) {
      if (!old[k]) {
        const std::uint8_t* p = fallback.data();
        if (!has_alpha || codes.visible(p[3]))
          for (std::size_t c = 0; c < 3; ++c) counts[codes.level_of(p[c])] += c1 - c0;
        continue;
      }
      const std::uint8_t* p = pixel_of(k, c0, row);
      for (std::size_t col = c0; col < c1; ++col, p += bpp)
        if (!has_alpha || codes.visible(p[3]))
          for (std::size_t c = 0; c < 3; ++c) ++counts[codes.level_of(p[c])];
    }
  });
  std::array<double, 256> counts{};
  for (const Counts& part : partial)
    for (std::size_t j = 0; j < 256; ++j) counts[j] += static_cast<double>(part[j]);
  std::array<float, 256> table{};
  if (!levels_table(counts, table)) {
    // Nothing visible: the pixels stay, and tiles equal to the default go as after any write.
    surface.prune();
    return;
  }
  std::array<std::uint8_t, 256> colour{}, alpha{};
  codes.map(table, colour, alpha);

  const std::size_t size = corvanthel_raster::kTilePixels * bpp;
  std::vector<std::shared_ptr<Tile>> fresh = corvanthel_raster::fresh_tiles(coords.size(), size);
  corvanthel_base::pool_for(std::size_t{0}, coords.size(), [&](std::size_t k) {
    std::uint8_t* out = fresh[k]->data.data();
    if (old[k])
      std::memcpy(out, old[k]->data.data(), size);
    else
      for (std::size_t i = 0; i < size; i += bpp) std::memcpy(out + i, fallback.data(), bpp);
    const Rect in = span_of(k);
    for (auto row = static_cast<std::size_t>(in.y0); row < static_cast<std::size_t>(in.y1); ++row) {
      std::uint8_t* p = out + (row * 256 + static_cast<std::size_t>(in.x0)) * bpp;
      for (auto col = static_cast<std::size_t>(in.x0); col < static_cast<std::size_t>(in.x1);
           ++col, p += bpp) {
        for (std::size_t c = 0; c < 3; ++c) p[c] = colour[p[c]];
        if (has_alpha) p[3] = alpha[p[3]];
      }
    }
  });
  for (std::size_t k = 0; k < coords.size(); ++k) surface.set_tile(coords[k], std::move(fresh[k]));
  surface.prune();
}

Result<json::Value> run_equalize(Session& session, const json::Value& params, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, commands::layer_param(session, params));
  const DocState* state = session.active_doc();
  if (!state) return std::unexpected(EngineError::no_document());
  const auto path = state->doc->path_of(id);
  const corvanthel_raster::Surface* now =
      path ? state->doc->layer_at(*path)->content.as_raster() : nullptr;
  if (!now || !equalizes_bytes(*state->doc, *now))
    return map_pixels(session, params, run, "Equalize", equalize_pixels);
  return session.edit(
      run, "Equalize", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        CORVANTHEL_TRY_ASSIGN(const PixelTarget target, pixel_target(doc, id));
        if (target.region.is_empty()) return json::Value{};
        CORVANTHEL_TRY(memory::fits(target.region,
                                    static_cast<double>(target.surface->format().bytes_per_pixel()),
                                    "computing Equalize", "over"));
        equalize_tiles(*target.surface, target.region);
        return json::Value{};
      });
}

Result<json::Value> run_average(Session& session, const json::Value& params, const RunCtx& run) {
  return map_pixels(session, params, run, "Average", average_pixels);
}

Result<json::Value> run_clouds(Session& session, const json::Value& params, const RunCtx& run) {
  return clouds(session, params, run, false);
}

Result<json::Value> run_difference_clouds(Session& session, const json::Value& params,
                                          const RunCtx& run) {
  return clouds(session, params, run, true);
}

}  // namespace

Result<json::Value> map_pixels(Session& session, const json::Value& params, const RunCtx& run,
                               std::string_view label, const PixelMap& compute) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, commands::layer_param(session, params));
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  return session.edit(
      run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        CORVANTHEL_TRY_ASSIGN(const PixelTarget target, pixel_target(doc, id));
        const Rect region = target.region;
        const corvanthel_doc::Locks locks = target.locks;
        corvanthel_raster::Surface* surface = target.surface;
        if (region.is_empty()) return json::Value{};
        const auto& format = surface->format();
        const std::size_t spp = format.samples_per_pixel();
        // The stored values, two RGBA copies and the weights.
        CORVANTHEL_TRY(memory::fits(region, static_cast<double>(spp) * 4.0 + 36.0,
                                    fmt::format("computing {}", label), "over"));
        const std::size_t n = memory::pixel_count(region);
        const auto width = static_cast<std::size_t>(region.width());
        // The region's tiles on the pool: each worker reads, and later writes, whole tiles.
        std::vector<corvanthel_geom::TileCoord> coords;
        for (const corvanthel_geom::TileCoord t : region.tiles()) coords.push_back(t);
        tbb::enumerable_thread_specific<std::vector<float>> scratch;
        // Runs f(clip, buffer) for every tile's part of the region, the buffer holding the
        // part's stored values.
        const auto per_tile = [&](auto f) {
          corvanthel_base::pool_for(std::size_t{0}, coords.size(), [&](std::size_t k) {
            const Rect clip = corvanthel_geom::tile_rect(coords[k]).intersect(region);
            std::vector<float>& values = scratch.local();
            surface->read_region_into(clip, values);
            f(k, clip, values);
          });
        };
        // The index in the region's row order of the pixel at column x, row y.
        const auto index_of = [&](std::int32_t x, std::int32_t y) {
          return static_cast<std::size_t>(y - region.y0) * width +
                 static_cast<std::size_t>(x - region.x0);
        };
        // Left uninitialised until the workers write them, so that their pages are first
        // touched, and zeroed by the system, on the pool.
        const auto old = fresh_array<Rgba>(n);
        per_tile([&](std::size_t, const Rect& clip, const std::vector<float>& values) {
          std::size_t at = 0;
          for (std::int32_t y = clip.y0; y < clip.y1; ++y)
            for (std::int32_t x = clip.x0; x < clip.x1; ++x, at += spp)
              old[index_of(x, y)] = corvanthel_raster::to_rgba(
                  format, std::span<const float>(values.data() + at, spp));
        });
        const auto weights = fresh_array<float>(n);
        if (doc.selection) {
          const std::vector<float> cover = doc.selection->read_region(region);
          const std::size_t step = doc.selection->format().samples_per_pixel();
          for_chunks(n, [&](std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i) weights[i] = cover[i * step];
          });
        } else {
          for_chunks(n, [&](std::size_t first, std::size_t end) {
            std::fill(weights.get() + first, weights.get() + end, 1.0f);
          });
        }
        const auto fresh = fresh_array<Rgba>(n);
        compute(region, std::span<const Rgba>(old.get(), n),
                std::span<const float>(weights.get(), n), std::span<Rgba>(fresh.get(), n));
        // Every tile blended and encoded into a surface of its own that starts out holding the
        // layer's tile, so that the bytes are those of writing the whole region at once.
        std::vector<std::shared_ptr<corvanthel_raster::Tile>> done(coords.size());
        per_tile([&](std::size_t k, const Rect& clip, std::vector<float>& values) {
          std::vector<float> encoded(spp);
          std::size_t at = 0;
          for (std::int32_t y = clip.y0; y < clip.y1; ++y)
            for (std::int32_t x = clip.x0; x < clip.x1; ++x, at += spp) {
              const std::size_t i = index_of(x, y);
              const float w = weights[i];
              if (!(w > 0.0f)) continue;
              Rgba p = old[i];
              for (std::size_t c = 0; c < 3; ++c) p[c] = old[i][c] + w * (fresh[i][c] - old[i][c]);
              if (!locks.transparency) p[3] = old[i][3] + w * (fresh[i][3] - old[i][3]);
              corvanthel_raster::from_rgba_into(format, p, encoded);
              std::copy(encoded.begin(), encoded.end(),
                        values.begin() + static_cast<std::ptrdiff_t>(at));
            }
          corvanthel_raster::Surface local =
              corvanthel_raster::Surface::with_default_bytes(format, surface->default_bytes());
          if (const auto it = surface->tiles().find(coords[k]); it != surface->tiles().end())
            local.set_tile(coords[k], it->second);
          local.write_region(clip, values);
          done[k] = local.tiles().begin()->second;
        });
        for (std::size_t k = 0; k < coords.size(); ++k)
          surface->set_tile(coords[k], std::move(done[k]));
        surface->prune();
        return json::Value{};
      });
}

Result<json::Value> clouds(Session& session, const json::Value& params, const RunCtx& run,
                           bool difference) {
  const std::uint32_t seed = seed_of(params);
  const Rgba fg = session.tool.foreground, bg = session.tool.background;
  const auto compute = [&](const Rect& region, std::span<const Rgba> in, std::span<const float>,
                           std::span<Rgba> out) {
    const DocState* d = session.active_doc();
    const float scale =
        std::clamp(static_cast<float>(std::max(d->doc->size.width, d->doc->size.height)) * 0.25f,
                   16.0f, 512.0f);
    const float f0 = 1.0f / scale;
    const auto width = static_cast<std::size_t>(region.width());
    for (std::size_t i = 0; i < in.size(); ++i) {
      const auto x = static_cast<float>(region.x0 + static_cast<std::int32_t>(i % width));
      const auto y = static_cast<float>(region.y0 + static_cast<std::int32_t>(i / width));
      const float v = cloud_value(x, y, f0, seed);
      Rgba cloud{};
      for (std::size_t c = 0; c < 3; ++c) cloud[c] = fg[c] + (bg[c] - fg[c]) * v;
      if (difference) {
        for (std::size_t c = 0; c < 3; ++c) cloud[c] = std::abs(in[i][c] - cloud[c]);
        cloud[3] = in[i][3];
      } else {
        cloud[3] = 1.0f;
      }
      out[i] = cloud;
    }
  };
  return map_pixels(session, params, run, difference ? "Difference Clouds" : "Clouds", compute);
}

std::vector<CommandSpec> pixel_specs() {
  static constexpr std::string_view kAdjustments[] = {"Image", "Adjustments"};
  static constexpr std::string_view kBlur[] = {"Filter", "Blur"};
  static constexpr std::string_view kRender[] = {"Filter", "Render"};
  return {
      {"image.adjustments.equalize", "Equalize", kAdjustments, "{}", has_pixels, run_equalize,
       std::nullopt, true},
      {"filter.blur.average", "Average", kBlur, "{}", has_pixels, run_average, std::nullopt, true},
      {"filter.render.clouds", "Clouds", kRender, kDeclared, has_pixels, run_clouds, std::nullopt,
       true, kSeed},
      {"filter.render.differenceClouds", "Difference Clouds", kRender, kDeclared, has_pixels,
       run_difference_clouds, std::nullopt, true, kSeed},
  };
}

}  // namespace corvanthel_engine::extra_cmds
