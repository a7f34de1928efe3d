// Band-parallel application of a plug-in filter to a surface.

#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_plugins/band_blend.hpp"
#include "corvanthel_plugins/plugin.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_plugins {

namespace json = corvanthel_base::json;
using corvanthel_geom::Rect;
using corvanthel_geom::TileCoord;
using corvanthel_raster::Surface;
using corvanthel_raster::Tile;

namespace {

constexpr std::int64_t kBandTile = 256;
constexpr std::uint64_t kTileFloats = 65536;

// The colour modes as the pixel block's "mode" and as the PSD numbers of the format word.
struct ModeInfo {
  const char* name;
  std::uint32_t psd;
};
constexpr ModeInfo kModeInfo[8] = {{"bitmap", 0}, {"grayscale", 1}, {"indexed", 2},      {"rgb", 3},
                                   {"cmyk", 4},   {"lab", 9},        {"multichannel", 7}, {"duotone", 8}};

const ModeInfo& mode_info(corvanthel_color::ColorMode mode) { return kModeInfo[static_cast<std::uint8_t>(mode) & 7]; }

std::uint32_t depth_bits(corvanthel_color::SampleType sample) {
  switch (sample) {
    case corvanthel_color::SampleType::U8: return 8;
    case corvanthel_color::SampleType::U16: return 16;
    default: return 32;
  }
}

Rect grow(const Rect& r, std::int32_t by) {
  return {corvanthel_geom::saturating_add(r.x0, -by), corvanthel_geom::saturating_add(r.y0, -by),
          corvanthel_geom::saturating_add(r.x1, by), corvanthel_geom::saturating_add(r.y1, by)};
}

Rect or_zero(const Rect& r) { return r.is_empty() ? Rect{} : r; }

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// The output area of a run of the plug-in with `manifest` over a surface whose content bounds are
// `content`.
Rect area_of(const Manifest& manifest, const Rect& content, const Rect& canvas,
             const Surface* mask) {
  Rect r;
  if (manifest.area == Area::Canvas) {
    r = canvas;
  } else if (content.is_empty()) {
    return {};
  } else {
    r = or_zero(canvas.union_(content).intersect(
        grow(content, static_cast<std::int32_t>(manifest.overlap))));
  }
  if (mask != nullptr) r = or_zero(r.intersect(mask->content_bounds()));
  return or_zero(r);
}

// Rows read from a surface at a time when a block is built or a band blended: about 256 KB of
// values, which stay in the cache between the read and their one use.
std::size_t rows_per_read(std::size_t row_values) {
  return std::max<std::size_t>(
      1, (std::size_t{256} << 10) / std::max<std::size_t>(row_values * sizeof(float), 1));
}

// The pixel block of the grown band `e` written at `dst` (any alignment): the pixels of `image`
// (U) as `Surface::read_region` gives them, its edge pixels repeated outward into the margin;
// read directly when `e` lies inside U or misses it.
void write_block(const Surface& surface, const Rect& image, const Rect& e, std::size_t d,
                 std::uint8_t* dst) {
  thread_local std::vector<float> rows;
  const std::size_t ew = static_cast<std::size_t>(e.width());
  const std::size_t row_bytes = ew * d * sizeof(float);
  const Rect inside = e.intersect(image);
  if (image.contains(e) || inside.is_empty()) {
    const std::int64_t step = static_cast<std::int64_t>(rows_per_read(ew * d));
    for (std::int64_t y = e.y0; y < e.y1; y += step) {
      const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>(e.y1, y + step));
      surface.read_region_into(Rect{e.x0, static_cast<std::int32_t>(y), e.x1, y1}, rows);
      std::memcpy(dst + static_cast<std::size_t>(y - e.y0) * row_bytes, rows.data(),
                  rows.size() * sizeof(float));
    }
    return;
  }
  // Rows of C = E ∩ U, each spread over the rows of E that take it (the top and bottom ones over
  // the margin above and below), its first and last pixels over the margins beside it.
  const std::size_t cw = static_cast<std::size_t>(inside.width());
  const std::size_t left = static_cast<std::size_t>(std::int64_t(inside.x0) - e.x0);
  const std::size_t right = static_cast<std::size_t>(std::int64_t(e.x1) - inside.x1);
  const std::size_t px = d * sizeof(float);
  const std::int64_t step = static_cast<std::int64_t>(rows_per_read(cw * d));
  for (std::int64_t y = inside.y0; y < inside.y1; y += step) {
    const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>(inside.y1, y + step));
    surface.read_region_into(Rect{inside.x0, static_cast<std::int32_t>(y), inside.x1, y1}, rows);
    for (std::int64_t cy = y; cy < y1; ++cy) {
      const auto* src = reinterpret_cast<const std::uint8_t*>(
          rows.data() + static_cast<std::size_t>(cy - y) * cw * d);
      const std::int64_t first = cy == inside.y0 ? e.y0 : cy;
      const std::int64_t last = cy == inside.y1 - 1 ? std::int64_t(e.y1) - 1 : cy;
      for (std::int64_t r = first; r <= last; ++r) {
        std::uint8_t* out = dst + static_cast<std::size_t>(r - e.y0) * row_bytes;
        for (std::size_t c = 0; c < left; ++c) std::memcpy(out + c * px, src, px);
        std::memcpy(out + left * px, src, cw * px);
        for (std::size_t c = 0; c < right; ++c)
          std::memcpy(out + (left + cw + c) * px, src + (cw - 1) * px, px);
      }
    }
  }
}

// Blends the band's pixels into `result`, a few rows at a time: o, the unfiltered value, read
// from the surface (the band lies inside U, where the block holds the surface's own pixels); f,
// the filtered value at the same place of the block at `filtered` (any alignment), taken as o
// when not finite and clamped to 0..1 on 8- and 16-bit surfaces and in a 32-bit alpha; weighted
// by the mask's first sample clamped to 0..1; o + w × (f − o). The tiles the band covers whole
// are in `result` already, held by it alone, so the rows are written into them in place.
void blend_band(const Surface& surface, const Surface* mask, const Rect& band, const Rect& e,
                const std::uint8_t* filtered, Surface& result) {
  thread_local std::vector<float> values;
  thread_local std::vector<float> weights;
  const std::size_t d = surface.format().samples_per_pixel();
  const std::size_t ew = static_cast<std::size_t>(e.width());
  const std::size_t bw = static_cast<std::size_t>(band.width());
  const bool clamp_all = surface.format().sample != corvanthel_color::SampleType::F32;
  const bool alpha = surface.format().alpha;
  // Whether every value of a pixel is clamped alike (no 32-bit alpha of its own) and unweighted.
  const bool uniform = mask == nullptr && (clamp_all || !alpha);
  const std::size_t mask_samples = mask != nullptr ? mask->format().samples_per_pixel() : 0;
  const std::int64_t step = static_cast<std::int64_t>(rows_per_read(bw * d));
  for (std::int64_t y0 = band.y0; y0 < band.y1; y0 += step) {
    const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>(band.y1, y0 + step));
    const Rect rows{band.x0, static_cast<std::int32_t>(y0), band.x1, y1};
    surface.read_region_into(rows, values);
    if (mask != nullptr) mask->read_region_into(rows, weights);
    for (std::int64_t y = y0; y < y1; ++y) {
      const std::size_t r = static_cast<std::size_t>(y - y0);
      float* row = values.data() + r * bw * d;
      const std::uint8_t* f_row = filtered + (static_cast<std::size_t>(y - e.y0) * ew +
                                              static_cast<std::size_t>(band.x0 - e.x0)) *
                                                 d * sizeof(float);
      if (uniform) {
        band_blend::blend_row_in_place(row, f_row, bw * d, clamp_all);
        continue;
      }
      for (std::size_t c = 0; c < bw; ++c) {
        const float w =
            mask == nullptr ? 1.0f : std::clamp(weights[(r * bw + c) * mask_samples], 0.0f, 1.0f);
        for (std::size_t i = 0; i < d; ++i) {
          const std::size_t k = c * d + i;
          const float o = row[k];
          float f;
          std::memcpy(&f, f_row + k * sizeof(float), sizeof(float));
          if (!std::isfinite(f)) f = o;
          if (clamp_all || (alpha && i == d - 1)) f = std::clamp(f, 0.0f, 1.0f);
          row[k] = o + w * (f - o);
        }
      }
    }
    result.write_region(rows, values);
  }
}

// The error a run that failed at band `first` of a wave returns: that band's, unless it only
// stopped because another band failed, which then names the cause. The band that set the stop
// flag is in the same wave, as later waves never start; bands that run out of their fuel at about
// the same time stop one another in any order.
Error first_cause(
    const std::vector<std::optional<corvanthel_base::Expected<Surface, Error>>>& results,
    std::size_t first) {
  const Error stopped = stopped_by_another_band();
  for (std::size_t i = first; i < results.size(); ++i)
    if (!*results[i] && results[i]->error() != stopped) return results[i]->error();
  return results[first]->error();
}

}  // namespace

// What every band of one run shares, read-only but for the budget.
struct Plugin::Run {
  const Surface& surface;
  const Surface* mask;
  Rect image;  // U: the canvas and the content together
  Rect canvas;
  json::Object params;
  std::size_t samples;  // D
  std::uint32_t format_word;
  std::int32_t overlap;
  CallBudget& budget;
};

std::uint64_t Plugin::band_tiles(std::size_t samples, const Limits& limits) {
  const std::uint64_t budget_bytes = std::min(limits.band_bytes, limits.max_memory_bytes / 2);
  const std::uint64_t tile_bytes = samples * kTileFloats * 4;
  return budget_bytes < tile_bytes ? 1 : std::min<std::uint64_t>(budget_bytes / tile_bytes, 1024);
}

Rect Plugin::output_area(const Surface& surface, const Rect& canvas, const Surface* mask) const {
  return area_of(manifest_, surface.content_bounds(), canvas, mask);
}

corvanthel_base::Expected<Surface, Error> Plugin::filter_buffer(
    const Run& run, const Rect& band, std::span<std::shared_ptr<Tile>> fresh) const {
  const std::size_t d = run.samples;
  const Rect e = grow(band, run.overlap);
  const std::uint64_t ew = static_cast<std::uint64_t>(e.width());
  const std::uint64_t eh = static_cast<std::uint64_t>(e.height());
  const std::uint64_t floats = ew * eh * d;
  if (floats >= (std::uint64_t{1} << 29) || floats * 4 > limits_.max_memory_bytes)
    return std::unexpected(Error{Error::Exceeded{"memory budget (band too large)"}});

  // 2. The params text with the block's description.
  json::Object image{
      {"x", json::Value(static_cast<std::int64_t>(e.x0))},
      {"y", json::Value(static_cast<std::int64_t>(e.y0))},
      {"width", json::Value(ew)},
      {"height", json::Value(eh)},
      {"overlap", json::Value(static_cast<std::uint64_t>(run.overlap))},
      {"canvasWidth", json::Value(static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::int64_t(run.canvas.x1) - run.canvas.x0)))},
      {"canvasHeight", json::Value(static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::int64_t(run.canvas.y1) - run.canvas.y0)))},
      {"mode", json::Value(mode_info(run.surface.format().mode).name)},
      {"depth", json::Value(static_cast<std::uint64_t>(depth_bits(run.surface.format().sample)))},
      {"alpha", json::Value(run.surface.format().alpha)},
      {"channels", json::Value(static_cast<std::uint64_t>(d))},
  };
  json::Object params = run.params;
  params.insert_or_assign("_image", json::Value(std::move(image)));
  const std::string text = json::write_compact(json::Value(std::move(params)));

  // 4. The size check of block and text together.
  const std::uint64_t block_bytes = floats * 4;
  if (block_bytes + text.size() > limits_.max_memory_bytes)
    return std::unexpected(Error{Error::Exceeded{"memory budget (band too large)"}});

  // 5 to 10: the calls in a fresh instance. The block is read from the surface straight into the
  // instance's memory, and the filtered values are read where the filter left them; the
  // unfiltered values of the band's pixels are read from the surface again for the blend.
  auto live = instantiate(run.budget);
  if (!live) return std::unexpected(live.error());
  auto alloc = live->func_alloc("zv_alloc");
  if (!alloc) return std::unexpected(alloc.error());
  auto filter = live->func_filter("zv_filter");
  if (!filter) return std::unexpected(filter.error());
  auto p = call(*live, *alloc, static_cast<std::int32_t>(block_bytes), limits_.base_fuel, run.budget);
  if (!p) return std::unexpected(p.error());
  auto q = call(*live, *alloc, static_cast<std::int32_t>(std::max<std::size_t>(text.size(), 1)), limits_.base_fuel,
                run.budget);
  if (!q) return std::unexpected(q.error());
  if (*p == 0 || *q == 0) return std::unexpected(Error{Error::Failed{"zv_alloc returned 0 (out of memory)"}});
  const std::uint64_t pu = static_cast<std::uint32_t>(*p);
  const std::uint64_t qu = static_cast<std::uint32_t>(*q);
  {
    std::span<std::uint8_t> memory = live->memory();
    if (pu + block_bytes > memory.size())
      return std::unexpected(Error{Error::Abi{"zv_alloc returned a block outside memory"}});
    write_block(run.surface, run.image, e, d, memory.data() + pu);
    if (qu + text.size() > memory.size())
      return std::unexpected(Error{Error::Abi{"zv_alloc returned a block outside memory"}});
    std::memcpy(memory.data() + qu, text.data(), text.size());
  }
  const std::uint64_t fuel = saturating_sum(limits_.base_fuel, saturating_mul(floats, limits_.fuel_per_sample));
  const std::array<std::int32_t, 8> args = {*p,
                                            static_cast<std::int32_t>(block_bytes),
                                            static_cast<std::int32_t>(ew),
                                            static_cast<std::int32_t>(eh),
                                            static_cast<std::int32_t>(d),
                                            static_cast<std::int32_t>(run.format_word),
                                            *q,
                                            static_cast<std::int32_t>(text.size())};
  auto status = call(*live, *filter, args, fuel, run.budget);
  if (!status) return std::unexpected(status.error());
  if (*status != 0) return std::unexpected(Error{Error::Failed{fmt::format("zv_filter returned error code {}", *status)}});
  const std::span<std::uint8_t> memory = live->memory();
  if (pu + block_bytes > memory.size())
    return std::unexpected(Error{Error::Abi{"pixel buffer no longer in memory"}});

  // 12. The band's surface: whole tiles, the target's pixels outside the band.
  Surface result = Surface::with_default(run.surface.format(), run.surface.default_pixel());
  std::size_t next = 0;
  for (const TileCoord t : band.tiles()) {
    // A tile the band covers whole is written whole: it takes fresh memory, not a copy of the
    // target's bytes.
    if (band.contains(Rect::of_tile(t))) {
      if (fresh[next]) result.set_tile(t, std::move(fresh[next]));
      ++next;
      continue;
    }
    auto it = run.surface.tiles().find(t);
    if (it != run.surface.tiles().end()) result.set_tile(t, it->second);
  }
  // 11. The band's pixels blended into the band's surface.
  blend_band(run.surface, run.mask, band, e, memory.data() + pu, result);
  return result;
}

corvanthel_base::Expected<Surface, Error> Plugin::apply(const Surface& surface, const Rect& canvas, const Surface* mask,
                                                        const json::Value& params,
                                                        const std::atomic<bool>* cancel) const {
  auto resolved = manifest_.resolve_params(params);
  if (!resolved) return std::unexpected(resolved.error());
  // The content bounds, found once: they decide both the area and U.
  const Rect content = surface.content_bounds();
  const Rect area = area_of(manifest_, content, canvas, mask);
  Surface out = surface;
  if (area.is_empty()) return out;

  const std::size_t d = surface.format().samples_per_pixel();
  const std::uint64_t overlap = manifest_.overlap;
  const std::uint64_t half = limits_.max_memory_bytes / 2;
  const std::uint64_t f = band_tiles(d, limits_);
  if (half < saturating_mul(saturating_mul(saturating_mul(d, 256 + 2 * overlap), 256 * f + 2 * overlap), 4))
    return std::unexpected(Error{Error::Exceeded{"memory budget (a band does not fit in the plug-in's memory)"}});

  std::vector<Rect> bands;
  const std::int64_t cx_last = (static_cast<std::int64_t>(area.x1) - 1) >> 8;
  for (std::int64_t r = area.y0 >> 8; r <= (static_cast<std::int64_t>(area.y1) - 1) >> 8; ++r) {
    for (std::int64_t c = area.x0 >> 8; c <= cx_last; c += static_cast<std::int64_t>(f)) {
      const Rect cell{clamp32(kBandTile * c), clamp32(kBandTile * r),
                      clamp32(kBandTile * std::min<std::int64_t>(c + static_cast<std::int64_t>(f), cx_last + 1)),
                      clamp32(kBandTile * r + kBandTile)};
      bands.push_back(area.intersect(cell));
    }
  }

  CallBudget budget(limits_.time_limit_ms);
  budget.cancel = cancel;
  const ModeInfo& info = mode_info(surface.format().mode);
  const Run run{surface,
                mask,
                canvas.union_(content),
                canvas,
                resolved->as_object(),
                d,
                depth_bits(surface.format().sample) | (surface.format().alpha ? 1u << 8 : 0u) |
                    (info.psd << 16),
                static_cast<std::int32_t>(manifest_.overlap),
                budget};
  const std::size_t n = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  const auto covered = [](const Rect& band) {
    std::size_t whole = 0;
    for (const TileCoord t : band.tiles()) whole += band.contains(Rect::of_tile(t)) ? 1 : 0;
    return whole;
  };
  const std::size_t tile_bytes =
      corvanthel_raster::kTilePixels * surface.format().bytes_per_pixel();
  // The tiles the bands cover whole take fresh memory had on this thread, at least 16 MB of it at
  // a time (or what is left of the run): the resident blocks of dead tiles first, then one region
  // whose blocks are kept resident in turn when their tiles die, instead of fresh pages faulted in
  // on every worker, run after run.
  std::vector<std::size_t> later(bands.size() + 1,
                                 0);  // tiles covered by band i and those after it
  for (std::size_t i = bands.size(); i-- > 0;) later[i] = later[i + 1] + covered(bands[i]);
  const std::size_t batch = std::max<std::size_t>(1, (std::size_t{16} << 20) / tile_bytes);
  std::vector<std::shared_ptr<Tile>> fresh;
  std::size_t handed = 0;  // tiles of `fresh` already given to bands
  for (std::size_t first = 0; first < bands.size(); first += n) {
    const std::size_t count = std::min(n, bands.size() - first);
    std::vector<std::optional<corvanthel_base::Expected<Surface, Error>>> results(count);
    std::vector<std::size_t> starts(count + 1, handed);
    for (std::size_t i = 0; i < count; ++i) starts[i + 1] = starts[i] + covered(bands[first + i]);
    if (starts[count] > fresh.size()) {
      fresh.erase(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(handed));
      for (std::size_t& s : starts) s -= handed;
      handed = 0;
      const std::size_t more =
          std::min(std::max(starts[count], batch), later[first]) - fresh.size();
      // Without the memory for them now, each band asks for its own as it writes.
      try {
        std::vector<std::shared_ptr<Tile>> tiles = corvanthel_raster::fresh_tiles(more, tile_bytes);
        fresh.insert(fresh.end(), std::make_move_iterator(tiles.begin()),
                     std::make_move_iterator(tiles.end()));
      } catch (const std::bad_alloc&) {
        fresh.resize(fresh.size() + more);
      }
    }
    handed = starts[count];
    corvanthel_base::pool_for(std::size_t{0}, count, [&](std::size_t i) {
      try {
        results[i] = filter_buffer(run, bands[first + i],
                                   std::span(fresh).subspan(starts[i], starts[i + 1] - starts[i]));
      } catch (...) {
        results[i] = std::unexpected(Error{Error::Trap{"the runtime panicked"}});
      }
      if (!*results[i]) budget.stop.store(true, std::memory_order_relaxed);
    });
    for (std::size_t i = 0; i < count; ++i) {
      auto& r = *results[i];
      if (!r) return std::unexpected(first_cause(results, i));
      for (const TileCoord t : bands[first + i].tiles()) {
        auto it = r->tiles().find(t);
        if (it != r->tiles().end()) out.set_tile(t, it->second);
      }
    }
  }
  out.prune();
  return out;
}

}  // namespace corvanthel_plugins
