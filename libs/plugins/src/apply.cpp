// Band-parallel application of a plug-in filter to a surface.

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_base/json.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_plugins/band_blend.hpp"
#include "corvanthel_plugins/plugin.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_plugins {

namespace json = corvanthel_base::json;
using corvanthel_geom::Rect;
using corvanthel_geom::TileCoord;
using corvanthel_raster::Surface;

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
  const Rect content = surface.content_bounds();
  Rect r;
  if (manifest_.area == Area::Canvas) {
    r = canvas;
  } else if (content.is_empty()) {
    return {};
  } else {
    r = or_zero(canvas.union_(content).intersect(grow(content, static_cast<std::int32_t>(manifest_.overlap))));
  }
  if (mask != nullptr) r = or_zero(r.intersect(mask->content_bounds()));
  return or_zero(r);
}

corvanthel_base::Expected<Surface, Error> Plugin::filter_buffer(const Run& run, const Rect& band) const {
  const std::size_t d = run.samples;
  const Rect e = grow(band, run.overlap);
  const std::uint64_t ew = static_cast<std::uint64_t>(e.width());
  const std::uint64_t eh = static_cast<std::uint64_t>(e.height());
  const std::uint64_t floats = ew * eh * d;
  if (floats >= (std::uint64_t{1} << 29) || floats * 4 > limits_.max_memory_bytes)
    return std::unexpected(Error{Error::Exceeded{"memory budget (band too large)"}});

  // 1. The block, the image's edge pixels repeated into the margin outside it.
  std::vector<float> block;
  const Rect inside = e.intersect(run.image);
  if (run.image.contains(e) || inside.is_empty()) {
    block = run.surface.read_region(e);
  } else {
    const std::vector<float> c = run.surface.read_region(inside);
    const std::size_t cw = static_cast<std::size_t>(inside.width());
    block.resize(static_cast<std::size_t>(floats));
    for (std::uint64_t r = 0; r < eh; ++r) {
      const std::int64_t y = std::clamp<std::int64_t>(e.y0 + static_cast<std::int64_t>(r), inside.y0, inside.y1 - 1);
      const float* src_row = c.data() + static_cast<std::size_t>(y - inside.y0) * cw * d;
      float* dst_row = block.data() + static_cast<std::size_t>(r * ew * d);
      for (std::uint64_t col = 0; col < ew; ++col) {
        const std::int64_t x = std::clamp<std::int64_t>(e.x0 + static_cast<std::int64_t>(col), inside.x0, inside.x1 - 1);
        std::memcpy(dst_row + col * d, src_row + static_cast<std::size_t>(x - inside.x0) * d, d * sizeof(float));
      }
    }
  }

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

  // 5 to 10: the calls in a fresh instance. `block` keeps the unfiltered values; the filtered
  // ones are read from the instance's memory where the filter left them.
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
    std::memcpy(memory.data() + pu, block.data(), static_cast<std::size_t>(block_bytes));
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
  if (pu + block_bytes > memory.size()) return std::unexpected(Error{Error::Abi{"pixel buffer no longer in memory"}});
  const std::uint8_t* filtered = memory.data() + pu;

  // 11. Blend the band's own pixels under the mask, in place: each band pixel's values go to the
  // front of `block` row after row, so that it ends as the band's region.
  const bool clamp_all = run.surface.format().sample != corvanthel_color::SampleType::F32;
  const bool alpha = run.surface.format().alpha;
  const std::size_t bw = static_cast<std::size_t>(band.width());
  const std::size_t bh = static_cast<std::size_t>(band.height());
  std::vector<float> mask_row;
  std::vector<float> row(bw * d);
  const std::size_t mask_samples = run.mask != nullptr ? run.mask->format().samples_per_pixel() : 0;
  // Whether every value of a pixel is clamped alike (no 32-bit alpha of its own) and unweighted.
  const bool uniform = run.mask == nullptr && (clamp_all || !alpha);
  std::size_t put = 0;
  for (std::size_t r = 0; r < bh; ++r) {
    const std::int32_t y = band.y0 + static_cast<std::int32_t>(r);
    const std::size_t row_at = (static_cast<std::size_t>(y - e.y0) * static_cast<std::size_t>(ew) +
                                static_cast<std::size_t>(band.x0 - e.x0)) * d;
    const float* o_row = block.data() + row_at;
    const std::uint8_t* f_row = filtered + row_at * sizeof(float);
    if (uniform && row_at == put) {
      // The row is already where it goes: blended where it stands, with no copy after.
      band_blend::blend_row_in_place(block.data() + put, f_row, row.size(), clamp_all);
      put += row.size();
      continue;
    }
    if (uniform) {
      band_blend::blend_row(o_row, f_row, row.data(), row.size(), clamp_all);
    } else {
      if (run.mask != nullptr) run.mask->read_region_into(Rect{band.x0, y, band.x1, y + 1}, mask_row);
      for (std::size_t c = 0; c < bw; ++c) {
        const float w = run.mask == nullptr ? 1.0f : std::clamp(mask_row[c * mask_samples], 0.0f, 1.0f);
        for (std::size_t i = 0; i < d; ++i) {
          const std::size_t k = c * d + i;
          const float o = o_row[k];
          float f;
          std::memcpy(&f, f_row + k * sizeof(float), sizeof(float));
          if (!std::isfinite(f)) f = o;
          if (clamp_all || (alpha && i == d - 1)) f = std::clamp(f, 0.0f, 1.0f);
          row[k] = o + w * (f - o);
        }
      }
    }
    // The band's rows go to the front of `block`: never past what later rows still read.
    std::memcpy(block.data() + put, row.data(), row.size() * sizeof(float));
    put += row.size();
  }
  block.resize(put);

  // 12. The band's surface: whole tiles, the target's pixels outside the band.
  Surface result = Surface::with_default(run.surface.format(), run.surface.default_pixel());
  for (const TileCoord t : band.tiles()) {
    // A tile the band covers whole is written whole: no copy of the target's bytes for it.
    if (band.contains(Rect::of_tile(t))) continue;
    auto it = run.surface.tiles().find(t);
    if (it != run.surface.tiles().end()) result.set_tile(t, it->second);
  }
  result.write_region(band, block);
  return result;
}

corvanthel_base::Expected<Surface, Error> Plugin::apply(const Surface& surface, const Rect& canvas, const Surface* mask,
                                                        const json::Value& params) const {
  auto resolved = manifest_.resolve_params(params);
  if (!resolved) return std::unexpected(resolved.error());
  const Rect area = output_area(surface, canvas, mask);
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
  const ModeInfo& info = mode_info(surface.format().mode);
  const Run run{surface,
                mask,
                canvas.union_(surface.content_bounds()),
                canvas,
                resolved->as_object(),
                d,
                depth_bits(surface.format().sample) | (surface.format().alpha ? 1u << 8 : 0u) | (info.psd << 16),
                static_cast<std::int32_t>(manifest_.overlap),
                budget};
  const std::size_t n = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  for (std::size_t first = 0; first < bands.size(); first += n) {
    const std::size_t count = std::min(n, bands.size() - first);
    std::vector<std::optional<corvanthel_base::Expected<Surface, Error>>> results(count);
    tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) {
      try {
        results[i] = filter_buffer(run, bands[first + i]);
      } catch (...) {
        results[i] = std::unexpected(Error{Error::Trap{"the runtime panicked"}});
      }
      if (!*results[i]) budget.stop.store(true, std::memory_order_relaxed);
    });
    for (std::size_t i = 0; i < count; ++i) {
      auto& r = *results[i];
      if (!r) return std::unexpected(r.error());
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
