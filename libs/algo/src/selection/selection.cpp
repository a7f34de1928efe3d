/*
 * Converts masks between float values, bytes and tiled one-channel surfaces, and merges a new mask
 * into an existing selection by replace, add, subtract or intersect. The float paths narrow down
 * step by step: combine calls combine_within, which wraps the mask as a band source for
 * combine_bands, which turns each band into runs for combine_run_rows; combine_runs enters that
 * last step directly. There the work is split by tile row, each tile is computed on its own, and
 * the finished tiles are put into the result by one thread. combine_region is a separate path that
 * works on a rectangle of bytes. An empty optional stands for "nothing selected" on the way in and
 * on the way out.
 */
#include "corvanthel_algo/selection.hpp"

#include "corvanthel_algo/selection_runs.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "core/huge_vector.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_base/pool_for.hpp"

namespace corvanthel_algo::selection {

namespace {

// mask_from_surface takes its table path when a surface has exactly this format, and that path
// reads one byte per pixel at 256 bytes a row.
const corvanthel_raster::PixelFormat kSelectionFormat{corvanthel_color::ColorMode::Grayscale,
                                                      corvanthel_color::SampleType::U8, false};

// Each side is widened before the product is taken. The sides must not be negative, since a
// negative one would wrap to a huge unsigned number.
std::size_t area_of(const Rect& r) {
  return static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height());
}

bool is_selection_format(const Surface& s) { return s.format() == kSelectionFormat; }

// min(255, clamp(v, 0, 1) × 255 rounded half away from zero); NaN gives 0.
std::uint8_t round8(float v) {
  // The test is negated so that NaN, which fails every ordered comparison, leaves here too;
  // converting NaN to an integer is undefined.
  if (!(v > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(255.0f, std::round(std::min(v, 1.0f) * 255.0f)));
}

// The first value of every pixel of `rect`, as bytes.
std::vector<std::uint8_t> existing_bytes(const Surface& s, const Rect& rect) {
  // The region is read as interleaved samples, so pixel i starts at i × spp: with 4 samples per
  // pixel, pixel 2 is values[8]. Pixels past the end of a short read stay 0.
  std::vector<float> values;
  s.read_region_into(rect, values);
  const std::size_t n = area_of(rect);
  const std::size_t spp = std::max<std::size_t>(s.format().samples_per_pixel(), 1);
  std::vector<std::uint8_t> out(n, 0);
  for (std::size_t i = 0; i < n && i * spp < values.size(); ++i) out[i] = round8(values[i * spp]);
  return out;
}

// An empty span counts as all zero, because all_of holds for an empty range.
bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

// Calls `value` with row-major indices relative to the rectangle's corner. The calls come from
// par_rows, so `value` must bear being called from several threads at once.
std::vector<std::uint8_t> to_coverage8(const Rect& rect,
                                       const std::function<float(std::size_t)>& value) {
  auto out = huge_vector<std::uint8_t>(area_of(rect));
  const std::size_t width = static_cast<std::size_t>(rect.width());
  photo_util::par_rows(out, width, [&](std::size_t row, std::span<std::uint8_t> bytes) {
    // With a width of 10, byte 3 of row 2 comes from value(23).
    const std::size_t base = row * width;
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = q8(value(base + i));
  });
  return out;
}

// Maps 0..1 to 0..255 by adding one half and truncating, so 0.5 gives 127.5, then 128. It can
// differ from round8 just below a half: a scaled value of 0.49999997 plus 0.5 rounds up to 1.0 in
// float and yields 1, where std::round yields 0.
std::uint8_t q8(float v) {
  if (!(v > 0.0f)) return 0;  // NaN and non-positive values
  // Clamping before the product brings infinity down to 1, hence to 255.
  const float scaled = std::min(v, 1.0f) * 255.0f;
  const float rounded = scaled + 0.5f;
  return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(rounded)));
}

// Returns one float per pixel of `rect` in row-major order. No surface reads as all zeros; a
// surface in another format is read through the general path and keeps the first sample of each
// pixel.
std::vector<float> mask_from_surface(const std::optional<Surface>& surface, const Rect& rect) {
  const std::size_t n = area_of(rect);
  if (!surface) return std::vector<float>(n, 0.0f);
  if (!rect.is_empty() && is_selection_format(*surface)) {
    // Whole tile runs mapped byte by byte through a table; absent tiles are one value.
    std::array<float, 256> table;
    // Dividing by 255 makes the trip back through q8 exact: byte 128 becomes about 0.50196, and q8
    // returns 128 again.
    for (std::size_t b = 0; b < 256; ++b) table[b] = static_cast<float>(b) / 255.0f;
    const auto def = surface->default_bytes();
    const float def_value = def.empty() ? 0.0f : table[def[0]];
    auto out = huge_vector<float>(n);
    const std::size_t width = static_cast<std::size_t>(rect.width());
    const auto& tiles = surface->tiles();
    photo_util::par_rows(out, width, [&](std::size_t row, std::span<float> dst) {
      const std::int32_t y = static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(row));
      std::int64_t x = rect.x0;
      std::size_t k = 0;
      while (k < dst.size()) {
        // The arithmetic shift rounds down for negative coordinates too, so x = -1 falls in tile
        // -1 and its run ends at 0. For columns 250 to 600 the runs are 250–256, 256–512 and
        // 512–600.
        const std::int32_t tx = static_cast<std::int32_t>(x) >> 8;
        const std::int64_t run_end =
            std::min<std::int64_t>((static_cast<std::int64_t>(tx) + 1) * 256, rect.x1);
        const std::size_t len = static_cast<std::size_t>(run_end - x);
        const auto it = tiles.find(corvanthel_geom::TileCoord{tx, y >> 8});
        if (it == tiles.end()) {
          std::fill_n(dst.data() + k, len, def_value);
        } else {
          // Masking with 255 gives the row inside the tile even for negative y: -1 becomes 255,
          // the last row of tile row -1.
          const std::uint8_t* src =
              it->second->data.data() + static_cast<std::size_t>(y & 255) * 256 +
              static_cast<std::size_t>(x - static_cast<std::int64_t>(tx) * 256);
          for (std::size_t i = 0; i < len; ++i) dst[k + i] = table[src[i]];
        }
        k += len;
        x = run_end;
      }
    });
    return out;
  }
  std::vector<float> values;
  surface->read_region_into(rect, values);
  const std::size_t spp = surface->format().samples_per_pixel();
  if (spp <= 1) return values;
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = values[i * spp];
  return out;
}

// Stores a tile only when some byte of it inside `rect` is non-zero, so empty parts of the
// rectangle take no memory. `bytes` is row-major over `rect`; a row that does not fit wholly in a
// short span is left out.
Surface surface_from_coverage8(std::span<const std::uint8_t> bytes, const Rect& rect) {
  Surface out(kSelectionFormat);
  if (rect.is_empty()) return out;
  const std::size_t width = static_cast<std::size_t>(rect.width());
  for (const auto t : rect.tiles()) {
    const Rect clip = Rect::from_size(t.tx * 256, t.ty * 256, 256, 256).intersect(rect);
    bool any = false;
    for (std::int32_t y = clip.y0; y < clip.y1 && !any; ++y) {
      const std::size_t row = static_cast<std::size_t>(y - rect.y0) * width;
      // Offsets grow with y, so once one row does not fit, no later row can.
      if (row + width > bytes.size()) break;
      for (std::int32_t x = clip.x0; x < clip.x1 && !any; ++x) any = bytes[row + static_cast<std::size_t>(x - rect.x0)] != 0;
    }
    if (!any) continue;
    corvanthel_raster::Tile& tile = out.tile_mut(t);
    for (std::int32_t y = clip.y0; y < clip.y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y - rect.y0) * width;
      if (row + width > bytes.size()) continue;
      // Source and target use different origins: with rect.x0 = 300, tile 1 is clipped to start at
      // 300, so source column 0 lands in tile column 44.
      std::copy_n(bytes.data() + row + static_cast<std::size_t>(clip.x0 - rect.x0), static_cast<std::size_t>(clip.width()),
                  tile.data.data() + static_cast<std::size_t>(y - t.ty * 256) * 256 + static_cast<std::size_t>(clip.x0 - t.tx * 256));
    }
  }
  return out;
}

// Pixels past the end of a short mask count as 0, so a short mask is accepted.
Surface mask_to_surface(std::span<const float> mask, const Rect& rect) {
  if (rect.is_empty()) return Surface(kSelectionFormat);
  const auto bytes = to_coverage8(rect, [&](std::size_t i) { return i < mask.size() ? mask[i] : 0.0f; });
  return surface_from_coverage8(bytes, rect);
}

// Merges bytes with bytes, without the float rounding of the band paths. Replace and intersect
// keep nothing outside the region's rectangle, while add and subtract work on a copy and leave the
// pixels outside it as they are.
std::optional<Surface> combine_region(const std::optional<Surface>& existing,
                                      const std::optional<MaskRegion>& region, CombineMode mode) {
  // A region whose data does not hold exactly its rectangle's bytes is malformed and counts as
  // no region.
  const bool no_region =
      !region || region->rect.is_empty() || region->data.size() != area_of(region->rect);
  if (mode == CombineMode::Replace || (mode == CombineMode::Add && !existing)) {
    // no_region has to be tested first: it guards the access to `region`, which may be empty.
    if (no_region || all_zero(region->data)) return std::nullopt;
    Surface out(kSelectionFormat);
    out.write_interleaved(region->rect, region->data);
    out.prune();
    return out;
  }
  // Subtracting from nothing or intersecting with nothing selects nothing.
  if (!existing) return std::nullopt;
  if (mode == CombineMode::Add || mode == CombineMode::Subtract) {
    Surface copy = *existing;
    if (!no_region) {
      const auto old = existing_bytes(*existing, region->rect);
      const auto& neu = region->data;
      const std::size_t spp = std::max<std::size_t>(existing->format().samples_per_pixel(), 1);
      // write_region gets every sample of the pixel, so with more than one channel the others must
      // be filled from the old surface or they would be written as 0.
      std::vector<float> values(old.size() * spp, 0.0f);
      std::vector<float> keep;
      if (spp > 1) existing->read_region_into(region->rect, keep);  // other channels stay
      for (std::size_t i = 0; i < old.size(); ++i) {
        // Byte arithmetic is done in int, so a difference can go negative before it is clamped:
        // with old 50 and new 100, add gives 100 and subtract gives 0.
        const int v =
            mode == CombineMode::Add ? std::max(old[i], neu[i]) : std::max(old[i] - neu[i], 0);
        for (std::size_t c = 1; c < spp && i * spp + c < keep.size(); ++c)
          values[i * spp + c] = keep[i * spp + c];
        values[i * spp] = static_cast<float>(v) / 255.0f;
      }
      copy.write_region(region->rect, values);
      copy.prune();
    }
    if (copy.content_bounds().is_empty()) return std::nullopt;
    return copy;
  }
  // Intersect.
  if (no_region) return std::nullopt;
  auto bytes = existing_bytes(*existing, region->rect);
  const auto& neu = region->data;
  // The sizes match, because a region whose data size differs from its area was turned away above.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::min(bytes[i], neu[i]);
  if (all_zero(bytes)) return std::nullopt;
  Surface out = Surface::from_interleaved(kSelectionFormat, region->rect, bytes);
  out.prune();
  return out;
}

// Uses `rect` as the area too, so old selected pixels outside `rect` are dropped even for add and
// subtract. Call combine_within with a larger area to keep them.
std::optional<Surface> combine(const std::optional<Surface>& existing, std::span<const float> mask, const Rect& rect,
                               CombineMode mode) {
  return combine_within(existing, mask, rect, rect, mode);
}

std::optional<Surface> combine_within(const std::optional<Surface>& existing,
                                      std::span<const float> mask, const Rect& rect,
                                      const Rect& area, CombineMode mode) {
  const std::size_t mask_width = static_cast<std::size_t>(std::max<std::int64_t>(rect.width(), 0));
  // The mask's rows over the band; values past a short mask are 0.
  const auto source = [&](const Rect& band, std::span<float> out) {
    const std::size_t bw = static_cast<std::size_t>(band.width());
    for (std::int32_t y = band.y0; y < band.y1; ++y) {
      // The band must lie inside `rect`, which holds because combine_run_rows asks only for parts
      // of the intersection. With a mask 100 wide, a band starting 10 columns in and row 2 give
      // offset 210.
      const std::size_t from = static_cast<std::size_t>(y - rect.y0) * mask_width +
                               static_cast<std::size_t>(band.x0 - rect.x0);
      float* row = out.data() + static_cast<std::size_t>(y - band.y0) * bw;
      // With 215 values in the mask, offset 210 and a band 20 wide, 5 values are copied and 15
      // zeros follow.
      const std::size_t have = from < mask.size() ? std::min(bw, mask.size() - from) : 0;
      // With nothing to copy the pointer stays at the start of the mask, so no pointer beyond its
      // end is formed.
      std::copy_n(mask.data() + (have > 0 ? from : 0), have, row);
      std::fill(row + have, row + bw, 0.0f);
    }
  };
  return combine_bands(existing, source, rect, area, mode);
}

namespace {

// `combine_bands` over a source of runs; `parallel_rows` lets the source run for several tile
// rows at once.
std::optional<Surface> combine_run_rows(const std::optional<Surface>& existing, const RunSource& source,
                                        const Rect& rect, const Rect& area, CombineMode mode,
                                        bool parallel_rows) {
  using corvanthel_geom::TileCoord;
  using corvanthel_raster::CoverageRuns;
  using corvanthel_raster::Tile;
  constexpr std::int32_t kSide = corvanthel_geom::kTileSize;
  if (area.is_empty()) return std::nullopt;
  const Rect inside = rect.intersect(area);
  // The new value is rounded to a byte step before it meets the old one, so both sit on the same
  // grid. With an old byte of 200 and n = 0.2, which is byte 51, replace gives 51, add 200,
  // subtract 149 and intersect 51. Replace returns n as it is, and `put` rounds it.
  const auto merge = [mode](float o, float n) {
    switch (mode) {
      case CombineMode::Replace: return n;
      case CombineMode::Add: return std::max(o, static_cast<float>(q8(n)) / 255.0f);
      case CombineMode::Subtract: return std::max(o - static_cast<float>(q8(n)) / 255.0f, 0.0f);
      default: return std::min(o, static_cast<float>(q8(n)) / 255.0f);
    }
  };

  // The tile coordinates whose result can hold a selected pixel: those of `rect`, and where the
  // new value is 0 and the old one survives (add, subtract), those where the existing selection
  // is stored, or all of `area` when its default survives.
  std::vector<TileCoord> coords;
  for (const auto t : inside.tiles()) coords.push_back(t);
  const bool old_survives = mode == CombineMode::Add || mode == CombineMode::Subtract;
  const bool zero_outside = !old_survives;
  if (existing && old_survives) {
    const std::vector<float> def = existing->default_pixel();
    // A default that is still non-zero after merging with 0 means that tiles not stored are
    // selected as well, so listing the stored ones would lose them.
    if (q8(merge(def.empty() ? 0.0f : def[0], 0.0f)) != 0) {
      coords.clear();
      for (const auto t : area.tiles()) coords.push_back(t);
    } else {
      for (const auto& [t, tile] : existing->tiles()) {
        if (!corvanthel_geom::tile_rect(t).intersects(area)) continue;
        // Tiles that meet `inside` are already in the list; adding them again would compute them
        // twice.
        if (!corvanthel_geom::tile_rect(t).intersects(inside)) coords.push_back(t);
      }
    }
  }

  // Every tile that comes out fully selected is this one tile.
  const auto full = std::make_shared<Tile>(static_cast<std::size_t>(kSide) * kSide);
  // One object may sit at many tile coordinates, so work_tile hands it out but does not write to
  // it.
  std::fill(full->data.begin(), full->data.end(), std::uint8_t{255});
  // The result tile at `t` (null when it selects nothing), the new values over the rows of
  // `runs` (rows of `inside`'s columns), 0 elsewhere (everywhere without runs).
  const auto work_tile = [&](TileCoord t, const CoverageRuns* runs) -> std::shared_ptr<Tile> {
    const Rect whole = corvanthel_geom::tile_rect(t);
    const Rect clip = whole.intersect(area);
    // Where the new value is 0, replace and intersect give 0: only the part of the tile inside
    // `rect` is worked out, and replace never reads the old selection.
    const Rect work = zero_outside ? clip.intersect(inside) : clip;
    if (work.is_empty()) return nullptr;
    std::vector<float> old;
    if (mode != CombineMode::Replace) old = mask_from_surface(existing, work);
    auto tile = std::make_shared<Tile>(static_cast<std::size_t>(kSide) * kSide);
    // all_full starts false for a tile cut by `area` or `rect`. Otherwise the shared full tile
    // could replace it and select pixels outside the cut.
    bool any = false, all_full = work == whole;
    const std::size_t work_w = static_cast<std::size_t>(work.width());
    // Writes columns [x0, x1) of row y under the new value n.
    const auto put = [&](std::int32_t y, std::int32_t x0, std::int32_t x1, float n) {
      // Callers rely on this: they pass empty or reversed ranges when the mask does not reach one
      // side of the tile.
      if (x0 >= x1) return;
      std::uint8_t* row = tile->data.data() + static_cast<std::size_t>(y - whole.y0) * kSide;
      if (mode == CombineMode::Replace) {
        const std::uint8_t b = q8(n);
        std::fill(row + (x0 - whole.x0), row + (x1 - whole.x0), b);
        any = any || b != 0;
        all_full = all_full && b == 255;
        return;
      }
      // `old` is laid out over `work`, the tile bytes over `whole`. With work.x0 = 300 and
      // whole.x0 = 256, column 310 reads o[10] and writes row[54].
      const float* o = old.data() + static_cast<std::size_t>(y - work.y0) * work_w;
      for (std::int32_t x = x0; x < x1; ++x) {
        const std::uint8_t b = q8(merge(o[x - work.x0], n));
        row[x - whole.x0] = b;
        any = any || b != 0;
        all_full = all_full && b == 255;
      }
    };
    for (std::int32_t y = work.y0; y < work.y1; ++y) {
      // The columns of this row that the new mask covers come from its runs.
      const bool in_band = runs != nullptr && y >= runs->rect.y0 && y < runs->rect.y1;
      if (!in_band) {
        put(y, work.x0, work.x1, 0.0f);
        continue;
      }
      // For a tile spanning 256–512 and a mask spanning 300–400, the row is written as zeros to
      // 300, runs to 400 and zeros to 512. If the mask lies wholly to one side, the clamps let a
      // single zero span cover the row.
      const std::int32_t n0 = std::max(work.x0, runs->rect.x0), n1 = std::min(work.x1, runs->rect.x1);
      put(y, work.x0, std::min(n0, work.x1), 0.0f);
      const auto row = runs->row(y);
      // Runs must be ordered by x0, since the loop stops at the first one starting at n1 or later.
      // A column between runs is not written, so for add and subtract the old value shows there
      // only if a run, even one of value 0, covers it.
      for (std::size_t i = CoverageRuns::first_after(row, n0); i < row.size() && row[i].x0 < n1; ++i)
        put(y, std::max(row[i].x0, n0), std::min(row[i].x1, n1), row[i].value);
      put(y, std::max(n1, work.x0), work.x1, 0.0f);
    }
    if (!any) return nullptr;
    return all_full ? full : tile;
  };

  Surface out(kSelectionFormat);
  // Tiles that meet `inside`, a tile row at a time: the row's band of the new mask is produced
  // once, then its tiles are worked out in parallel.
  std::map<std::int32_t, std::vector<TileCoord>> row_map;
  std::vector<TileCoord> rest;
  for (const TileCoord t : coords)
    (corvanthel_geom::tile_rect(t).intersects(inside) ? row_map[t.ty] : rest).push_back(t);
  std::vector<std::pair<std::int32_t, std::vector<TileCoord>>> rows(row_map.begin(), row_map.end());
  // Each task fills its own preallocated slot, so the parallel loops need no lock.
  std::vector<std::vector<std::shared_ptr<Tile>>> made(rows.size());
  CoverageRuns shared_runs;
  const auto do_row = [&](std::size_t r, CoverageRuns& runs) {
    const auto& [ty, row] = rows[r];
    // With `inside` covering rows 300 to 900, tile row 1 asks for 300–512 and tile row 2 for
    // 512–768.
    const Rect whole_row{inside.x0, std::max(inside.y0, ty * kSide), inside.x1,
                         std::min(inside.y1, (ty + 1) * kSide)};
    source(whole_row, runs);
    made[r].resize(row.size());
    corvanthel_base::pool_for(std::size_t(0), row.size(),
                              [&](std::size_t i) { made[r][i] = work_tile(row[i], &runs); });
  };
  // In parallel mode each tile row has its own runs and `source` is called from several threads.
  // The serial mode calls it one row at a time and reuses shared_runs.
  if (parallel_rows) {
    corvanthel_base::pool_for(std::size_t(0), rows.size(), [&](std::size_t r) {
      CoverageRuns runs;
      do_row(r, runs);
    });
  } else {
    for (std::size_t r = 0; r < rows.size(); ++r) do_row(r, shared_runs);
  }
  // The surface is changed by this one thread, after all tile rows are done.
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t i = 0; i < rows[r].second.size(); ++i)
      if (made[r][i]) out.set_tile(rows[r].second[i], std::move(made[r][i]));
  // The rest see only the old selection. Whole tiles with the same existing tile share one
  // result (null for its default); a null result is a tile with nothing selected.
  struct Done {
    // Holding `source` keeps the old tile alive while its address serves as the key in `done`.
    std::shared_ptr<Tile> source, result;
  };
  std::map<const Tile*, Done> done;
  for (const TileCoord t : rest) {
    const Rect whole = corvanthel_geom::tile_rect(t);
    // Only a tile wholly inside `area` may share its result, because the result of a cut tile also
    // depends on where the cut runs.
    const bool untouched = whole.intersect(area) == whole;
    std::shared_ptr<Tile> from;
    if (untouched) {
      if (existing)
        if (const auto it = existing->tiles().find(t); it != existing->tiles().end())
          from = it->second;
      if (const auto hit = done.find(from.get()); hit != done.end()) {
        if (hit->second.result) out.set_tile(t, hit->second.result);
        continue;
      }
    }
    auto result = work_tile(t, nullptr);
    if (result) out.set_tile(t, result);
    if (untouched) done.emplace(from.get(), Done{from, std::move(result)});
  }
  if (out.tiles().empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Surface> combine_bands(const std::optional<Surface>& existing,
                                     const BandSource& source, const Rect& rect,
                                     const Rect& area, CombineMode mode) {
  // The dense rows of each band become runs of equal value.
  std::vector<float> values;
  // `values` is shared by all calls and resized for each band, which is why the rows are run one
  // after another here.
  const RunSource runs = [&](const Rect& band, corvanthel_raster::CoverageRuns& out) {
    values.resize(area_of(band));
    source(band, values);
    out.assign(band, values);
  };
  return combine_run_rows(existing, runs, rect, area, mode, false);
}

// `source` must allow calls from several threads at once, each with its own band and its own
// output.
std::optional<Surface> combine_runs(const std::optional<Surface>& existing, const RunSource& source,
                                    const Rect& rect, const Rect& area, CombineMode mode) {
  return combine_run_rows(existing, source, rect, area, mode, true);
}

}  // namespace corvanthel_algo::selection
