// Filling a path into a pixel layer.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <type_traits>

#include "core/memory_budget.hpp"
#include "corvanthel_algo/selection_blur.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/finite.hpp"
#include "corvanthel_raster/coverage_runs.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "corvanthel_vector/raster_runs.hpp"
#include "corvanthel_vector/vector.hpp"
#include "vector/vector_cmds.hpp"
#include "vector/vector_params.hpp"

namespace corvanthel_engine::vector_cmds {
namespace {

std::int32_t to_i32(double v) {
  if (!(v > double(INT32_MIN))) return INT32_MIN;
  if (!(v < double(INT32_MAX))) return INT32_MAX;
  return std::int32_t(v);
}

// `count` copies of the pixel `pixel` from `out` on. A pixel whose size divides 16 bytes is
// repeated into 16 bytes stored a block at a time; others are written once, then doubled.
void fill_pixels(std::uint8_t* out, std::span<const std::uint8_t> pixel, std::size_t count) {
  if (count == 0 || pixel.empty()) return;
  const std::size_t n = pixel.size();
  const std::size_t total = count * n;
  if (16 % n == 0) {
    std::array<std::uint8_t, 16> block;
    for (std::size_t at = 0; at < 16; at += n) std::memcpy(block.data() + at, pixel.data(), n);
    std::size_t done = 0;
    for (; done + 16 <= total; done += 16) std::memcpy(out + done, block.data(), 16);
    std::memcpy(out + done, block.data(), total - done);
    return;
  }
  std::memcpy(out, pixel.data(), n);
  for (std::size_t done = n; done < total;) {
    const std::size_t k = std::min(done, total - done);
    std::memcpy(out + done, out, k);
    done += k;
  }
}

}  // namespace

corvanthel_geom::Rect path_region(const corvanthel_vector::raster::Rasterizer& raster,
                                  bool inverted, double feather,
                                  const corvanthel_geom::Rect& canvas) {
  const std::int32_t pad = feather > 0 ? to_i32(2.0 * double(to_i32(std::ceil(feather)))) : 0;
  const auto& box = raster.bounds();
  if (!box || inverted) return canvas;
  const corvanthel_geom::Rect r{
      to_i32(std::floor(box->min_x)), to_i32(std::floor(box->min_y)),
      corvanthel_base::saturating_add(to_i32(std::ceil(box->max_x)), std::int32_t(1)),
      corvanthel_base::saturating_add(to_i32(std::ceil(box->max_y)), std::int32_t(1))};
  if (r.is_empty()) return canvas;
  return corvanthel_geom::Rect{corvanthel_base::saturating_add(r.x0, -pad),
                               corvanthel_base::saturating_add(r.y0, -pad),
                               corvanthel_base::saturating_add(r.x1, pad),
                               corvanthel_base::saturating_add(r.y1, pad)}
      .intersect(canvas);
}

namespace {

// One fill of a path into a pixel surface over `region`, a band of tile rows at a time, the
// bands in parallel: each renders its coverage as runs of equal value (rows of the region's full
// width, the values the whole region's rendering has), and works out what each of its tiles
// becomes: untouched, one shared tile of a single pixel's result, or painted run by run into a
// new tile. The new tiles of all bands are taken at once, where the tiles that died last left
// their memory resident, and painted in parallel. The surface changes afterwards.
struct PathFill {
  // The paint: `rgb` at `alpha` in `mode` and `opacity`; with `keep_alpha`, the pixels keep
  // their alpha.
  PathFill(const corvanthel_vector::raster::Rasterizer& raster, corvanthel_raster::Surface& surface,
           const corvanthel_geom::Rect& region, double feather, bool anti_alias,
           corvanthel_color::blend::BlendMode mode, const std::array<float, 3>& rgb, float alpha,
           float opacity, bool keep_alpha)
      : raster(raster),
        surface(surface),
        region(region),
        feather(feather),
        anti_alias(anti_alias),
        mode(mode),
        rgb(rgb),
        alpha(alpha),
        opacity(opacity),
        keep_alpha(keep_alpha) {}

  const corvanthel_vector::raster::Rasterizer& raster;
  corvanthel_raster::Surface& surface;
  const corvanthel_geom::Rect region;
  const double feather;
  const bool anti_alias;
  const corvanthel_color::blend::BlendMode mode;
  const std::array<float, 3> rgb;
  const float alpha;
  const float opacity;
  const bool keep_alpha;
  const corvanthel_raster::PixelFormat& format = surface.format();
  const std::size_t stride = format.samples_per_pixel();
  const std::size_t bpp = format.bytes_per_pixel();
  const std::size_t tile_side = std::size_t(corvanthel_geom::kTileSize);
  const std::size_t region_w = std::size_t(region.width());
  const bool floats = format.sample == corvanthel_color::SampleType::F32;
  // The colour of the default pixel, which every pixel of a tile not stored yet has; a float
  // sample that is not finite counts as 0 under the paint, as the brushes count it.
  const corvanthel_raster::Rgba default_rgba = [this] {
    std::vector<float> px = surface.default_pixel();
    if (floats) corvanthel_paint::zero_non_finite(px.data(), px.size());
    return corvanthel_raster::to_rgba(format, px);
  }();
  // The feathered coverage over the whole region, when feathering.
  std::vector<float> feathered;

  // What one band works out: its rows, their coverage runs, per tile the new tile or the bytes
  // of the one pixel its every pixel becomes, and the tiles to paint.
  struct Band {
    corvanthel_geom::Rect rect;
    corvanthel_raster::CoverageRuns runs;
    std::vector<corvanthel_geom::TileCoord> coords;
    std::vector<std::shared_ptr<corvanthel_raster::Tile>> made;
    std::vector<std::vector<std::uint8_t>> solid;
    std::vector<std::size_t> to_paint;
  };

  // The new bytes of a pixel of colour `old` under coverage c. A pure function of the old
  // bytes and c: a run of pixels that repeat both pays for it once.
  void paint_rgba(const corvanthel_raster::Rgba& old, float c, std::span<float> work,
                  std::span<std::uint8_t> out) const {
    auto painted = corvanthel_compose::psblend::composite(
        mode, old, {rgb[0], rgb[1], rgb[2], alpha * c}, opacity);
    if (keep_alpha) painted[3] = old[3];
    corvanthel_raster::from_rgba_into(format, painted, work);
    corvanthel_raster::encode_pixel(format, work, out);
  }
  // The same for the pixel at (x, y), whose working values are read from the surface.
  void paint_pixel(std::int32_t x, std::int32_t y, float c, std::span<float> work,
                   std::span<std::uint8_t> out) const {
    surface.read_pixel(x, y, work);
    if (floats) corvanthel_paint::zero_non_finite(work.data(), stride);
    paint_rgba(corvanthel_raster::to_rgba(format, work), c, work, out);
  }
  [[nodiscard]] const corvanthel_raster::Tile* old_tile_at(corvanthel_geom::TileCoord t) const {
    const auto found = surface.tiles().find(t);
    return found == surface.tiles().end() ? nullptr : found->second.get();
  }
  // Calls f(x0, x1, c) for every run of row y within the columns of `clip`.
  template <class F>
  static void each_run(const corvanthel_raster::CoverageRuns& runs,
                       const corvanthel_geom::Rect& clip, std::int32_t y, F&& f) {
    const auto row = runs.row(y);
    for (std::size_t i = corvanthel_raster::CoverageRuns::first_after(row, clip.x0);
         i < row.size() && row[i].x0 < clip.x1; ++i)
      f(std::max(row[i].x0, clip.x0), std::min(row[i].x1, clip.x1), row[i].value);
  }

  void run() {
    const std::int64_t first_row = std::int64_t(region.y0) >> 8;
    const auto band_count = std::size_t(((std::int64_t(region.y1) + 255) >> 8) - first_row);
    std::vector<Band> bands(band_count);
    corvanthel_base::pool_for(std::size_t(0), band_count, [&](std::size_t b) {
      const std::int64_t ty = first_row + std::int64_t(b);
      bands[b].rect = corvanthel_geom::Rect{
          region.x0, std::int32_t(std::max<std::int64_t>(region.y0, ty * 256)), region.x1,
          std::int32_t(std::min<std::int64_t>(region.y1, ty * 256 + 256))};
      fill_band(bands[b]);
    });
    // The painted tiles, each in memory of its own whose every byte is written once (or left
    // zero where the memory is known to be zero and so is the default pixel).
    std::vector<std::pair<std::size_t, std::size_t>> to_paint;
    for (std::size_t b = 0; b < bands.size(); ++b)
      for (const std::size_t k : bands[b].to_paint) to_paint.emplace_back(b, k);
    std::vector<bool> zeroed;
    std::vector<std::shared_ptr<corvanthel_raster::Tile>> fresh =
        corvanthel_raster::fresh_tiles(to_paint.size(), tile_side * tile_side * bpp, zeroed);
    corvanthel_base::pool_for(std::size_t(0), to_paint.size(), [&](std::size_t i) {
      Band& band = bands[to_paint[i].first];
      const std::size_t k = to_paint[i].second;
      paint_tile_into(*fresh[i], zeroed[i], band.runs, band.rect, band.coords[k]);
      band.made[k] = std::move(fresh[i]);
    });
    store(bands);
  }

  // The coverage of one band and what each of its tiles becomes.
  void fill_band(Band& out) const {
    const corvanthel_geom::Rect& band = out.rect;
    corvanthel_raster::CoverageRuns& runs = out.runs;
    if (feather > 0)
      runs.assign(band, std::span(feathered).subspan(std::size_t(band.y0 - region.y0) * region_w,
                                                     std::size_t(band.height()) * region_w));
    else
      corvanthel_vector::raster::render_runs_serial(raster, band, runs);
    if (!anti_alias && feather <= 0)
      runs.map_values([](float v) { return v >= 0.5f ? 1.0f : 0.0f; });
    for (const auto t : band.tiles()) out.coords.push_back(t);
    const auto& coords = out.coords;
    out.made.resize(coords.size());
    out.solid.resize(coords.size());
    std::vector<float> work(std::max<std::size_t>(stride, 5));
    // Whether any pixel of a tile is covered and whether all of it is fully covered, from one walk
    // over each row's runs: the band is one row of tiles, the k-th of which is the k-th from the
    // left.
    std::vector<std::uint8_t> any(coords.size(), 0), all_one(coords.size(), 0);
    for (std::size_t k = 0; k < coords.size(); ++k) {
      const corvanthel_geom::Rect whole = corvanthel_geom::tile_rect(coords[k]);
      all_one[k] = whole.intersect(band) == whole ? 1 : 0;
    }
    if (!coords.empty())
      for (std::int32_t y = band.y0; y < band.y1; ++y)
        for (const corvanthel_raster::CoverageRun& r : runs.row(y)) {
          const std::uint8_t covered = r.value > 0 ? 1 : 0, full = r.value == 1.0f ? 1 : 0;
          const std::int32_t k0 = (r.x0 >> corvanthel_geom::kTileShift) - coords[0].tx,
                             k1 = ((r.x1 - 1) >> corvanthel_geom::kTileShift) - coords[0].tx;
          for (std::int32_t k = k0; k <= k1; ++k) {
            any[std::size_t(k)] |= covered;
            all_one[std::size_t(k)] &= full;
          }
        }
    for (std::size_t k = 0; k < coords.size(); ++k) {
      const corvanthel_geom::Rect whole = corvanthel_geom::tile_rect(coords[k]);
      const corvanthel_geom::Rect clip = whole.intersect(band);
      if (any[k] == 0) continue;
      if (all_one[k] != 0) {
        // A whole tile under full coverage over pixels all alike becomes one pixel's result
        // everywhere: the tiles that come out alike share one tile.
        const corvanthel_raster::Tile* old_tile = old_tile_at(coords[k]);
        const std::uint8_t* first =
            old_tile != nullptr ? old_tile->data.data() : surface.default_bytes().data();
        // Every pixel equals the one before it: the bytes repeat with a period of a pixel.
        const bool alike = old_tile == nullptr ||
                           std::memcmp(first, first + bpp, (tile_side * tile_side - 1) * bpp) == 0;
        if (alike) {
          out.solid[k].resize(bpp);
          paint_pixel(clip.x0, clip.y0, 1.0f, work, out.solid[k]);
          continue;
        }
      }
      out.to_paint.push_back(k);
    }
  }

  // `tile` painted as the tile at `coord` under the band's coverage runs; `zeroed` when its
  // memory holds only zero bytes.
  void paint_tile_into(corvanthel_raster::Tile& tile, bool zeroed,
                       const corvanthel_raster::CoverageRuns& runs,
                       const corvanthel_geom::Rect& band, corvanthel_geom::TileCoord coord) const {
    const corvanthel_geom::Rect whole = corvanthel_geom::tile_rect(coord);
    const corvanthel_geom::Rect clip = whole.intersect(band);
    const corvanthel_raster::Tile* old_tile = old_tile_at(coord);
    std::vector<float> work(std::max<std::size_t>(stride, 5));
    // A new tile starts as the old one; without one, every pixel is written once: the default
    // pixel where the coverage is 0 or outside the band, else the painted one.
    std::uint8_t* bytes = tile.data.data();
    const auto def = surface.default_bytes();
    const bool zero_default =
        std::all_of(def.begin(), def.end(), [](std::uint8_t v) { return v == 0; });
    const auto put_default = [&](std::uint8_t* at, std::size_t count) {
      if (zero_default) {
        if (!zeroed) std::memset(at, 0, count * bpp);
      } else {
        fill_pixels(at, def, count);
      }
    };
    const std::size_t row_bytes = tile_side * bpp;
    if (old_tile != nullptr) {
      std::memcpy(bytes, old_tile->data.data(), tile_side * row_bytes);
    } else {
      put_default(bytes, std::size_t(clip.y0 - whole.y0) * tile_side);
      put_default(bytes + std::size_t(clip.y1 - whole.y0) * row_bytes,
                  std::size_t(whole.y1 - clip.y1) * tile_side);
    }
    // Pixels that repeat the last one painted, under the same coverage, take its result. `size`
    // is the pixel's byte count, a constant for the common formats so that comparing and copying
    // a pixel is a few instructions.
    const auto paint_tile = [&](auto size) {
      const std::size_t n = size;
      std::array<std::uint8_t, 20> last_old{}, last_new{};  // five 4-byte samples
      float last_c = -1.0f;
      bool have_last = false;
      for (std::int32_t y = clip.y0; y < clip.y1; ++y) {
        std::uint8_t* line = bytes + std::size_t(y - whole.y0) * tile_side * n;
        if (old_tile == nullptr) {
          put_default(line, std::size_t(clip.x0 - whole.x0));
          put_default(line + std::size_t(clip.x1 - whole.x0) * n, std::size_t(whole.x1 - clip.x1));
        }
        each_run(runs, clip, y, [&](std::int32_t x0, std::int32_t x1, float c) {
          std::uint8_t* px = line + std::size_t(x0 - whole.x0) * n;
          if (old_tile == nullptr) {
            // Every old pixel is the default one: the run takes one result.
            if (!(c > 0)) {
              put_default(px, std::size_t(x1 - x0));
              return;
            }
            if (!(have_last && c == last_c)) {
              paint_rgba(default_rgba, c, work, std::span(last_new.data(), n));
              last_c = c;
              have_last = true;
            }
            if (x1 - x0 == 1)
              std::memcpy(px, last_new.data(), n);
            else
              fill_pixels(px, std::span(last_new.data(), n), std::size_t(x1 - x0));
            return;
          }
          if (!(c > 0)) return;
          for (std::int32_t x = x0; x < x1; ++x, px += n) {
            if (have_last && c == last_c && std::memcmp(px, last_old.data(), n) == 0) {
              std::memcpy(px, last_new.data(), n);
              continue;
            }
            std::memcpy(last_old.data(), px, n);
            paint_pixel(x, y, c, work, std::span(last_new.data(), n));
            std::memcpy(px, last_new.data(), n);
            last_c = c;
            have_last = true;
          }
        });
      }
    };
    switch (bpp) {
      case 1: paint_tile(std::integral_constant<std::size_t, 1>{}); break;
      case 2: paint_tile(std::integral_constant<std::size_t, 2>{}); break;
      case 3: paint_tile(std::integral_constant<std::size_t, 3>{}); break;
      case 4: paint_tile(std::integral_constant<std::size_t, 4>{}); break;
      case 8: paint_tile(std::integral_constant<std::size_t, 8>{}); break;
      default: paint_tile(bpp); break;
    }
  }

  // The bands' tiles into the surface; tiles of one pixel's result that came out alike share
  // one tile.
  void store(std::vector<Band>& bands) {
    std::map<std::vector<std::uint8_t>, std::shared_ptr<corvanthel_raster::Tile>> solid_tiles;
    for (Band& band : bands)
      for (std::size_t k = 0; k < band.coords.size(); ++k) {
        if (band.made[k]) surface.set_tile(band.coords[k], std::move(band.made[k]));
        if (band.solid[k].empty()) continue;
        auto& shared = solid_tiles[band.solid[k]];
        if (!shared) {
          shared = std::make_shared<corvanthel_raster::Tile>();
          shared->data = corvanthel_raster::TileData::for_overwrite(tile_side * tile_side * bpp);
          fill_pixels(shared->data.data(), band.solid[k], tile_side * tile_side);
        }
        surface.set_tile(band.coords[k], shared);
      }
    surface.prune();
  }
};

}  // namespace

Result<json::Value> path_fill(Session& session, const json::Value& params, const RunCtx& run) {
  const auto& [name_d, layer_d, color_d, opacity_d, mode_d, feather_d, anti_alias_d] = decls::kFill;
  const json::Value* n = params::value_of(params, name_d);
  const std::optional<std::string> name =
      n != nullptr && n->is_string() ? std::optional(n->as_string()) : std::nullopt;
  CORVANTHEL_TRY_ASSIGN(const vec::Path path, resolve_path(session, name));
  const auto& fg = session.tool.foreground;
  Color paint{corvanthel_color::ColorMode::Rgb, {fg[0], fg[1], fg[2], 0.0f}, fg[3]};
  if (const json::Value* c = params::value_of(params, color_d))
    if (auto read = color(*c)) paint = *read;
  const auto rgb = paint.to_rgb();
  const float opacity = std::clamp(
      float(params::given_number(params, opacity_d).value_or(opacity_d.fallback) / 100.0), 0.0f,
      1.0f);
  auto mode = corvanthel_color::blend::BlendMode::Normal;
  if (const json::Value* m = params::value_of(params, mode_d); m != nullptr && m->is_string())
    mode = commands::blend_from_str(m->as_string()).value_or(mode);
  const double feather = params::given_number(params, feather_d).value_or(feather_d.fallback);
  const bool anti_alias = params::read_flag(params, anti_alias_d);
  CORVANTHEL_TRY_ASSIGN(const LayerId id, brush_cmds::layer_id(session, params));
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());

  return session.edit(
      run, "Fill Path", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        const auto raster = corvanthel_vector::fill_rasterizer(path, 0.01);
        const corvanthel_geom::Rect canvas{
            0, 0, std::int32_t(std::min<std::uint32_t>(doc.size.width, INT32_MAX)),
            std::int32_t(std::min<std::uint32_t>(doc.size.height, INT32_MAX))};
        const corvanthel_geom::Rect region = path_region(raster, path.inverted, feather, canvas);
        if (region.is_empty()) return json::Value();
        const auto at = doc.path_of(id);
        corvanthel_doc::Layer* layer = at ? doc.layer_at_mut(*at) : nullptr;
        if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
        corvanthel_raster::Surface* surface = layer->content.as_raster();
        if (surface == nullptr)
          return std::unexpected(EngineError::failed("Fill Path needs a pixel layer"));
        const auto& format = surface->format();
        const std::size_t stride = format.samples_per_pixel();
        // The coverage (a float a pixel four times over while feathering, else at most a run a
        // pixel), the pixels' working values and their tiles, all over the region at once.
        CORVANTHEL_TRY(memory::fits(region,
                                    (feather > 0 ? 4.0 * sizeof(float)
                                                 : double(sizeof(corvanthel_raster::CoverageRun))) +
                                        double(stride) * sizeof(float) +
                                        double(format.bytes_per_pixel()),
                                    "filling the path", "over"));
        PathFill fill(raster, *surface, region, feather, anti_alias, mode, rgb, paint.alpha,
                      opacity, doc.effective_locks(id).transparency);
        // A feathered fill needs the whole coverage before it is blurred; otherwise the coverage
        // is rendered a band of tile rows at a time.
        if (feather > 0) {
          fill.feathered = raster.render(region);
          if (!anti_alias)
            for (float& v : fill.feathered) v = v >= 0.5f ? 1.0f : 0.0f;
          fill.feathered = corvanthel_algo::selection_blur::feather(
              fill.feathered, std::size_t(region.width()), std::size_t(region.height()),
              float(feather));
        }
        fill.run();
        return json::Value();
      });
}

}  // namespace corvanthel_engine::vector_cmds
