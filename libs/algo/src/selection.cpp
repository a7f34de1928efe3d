/*
 * Converts selections between float masks, byte coverage and tiled one-byte surfaces, and merges a
 * new mask or region into an existing selection. combine_region merges a byte region in one piece,
 * while combine_within goes tile by tile, limits the result to an area and reuses results for
 * tiles that share storage; combine is its case where mask and area have the same rectangle. All
 * three report an empty selection as no value.
 */
#include "corvanthel_algo/selection.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "corvanthel_algo/photo_util.hpp"
#include "huge_vector.hpp"

namespace corvanthel_algo::selection {

namespace {

// One byte per pixel: the tile code below steps 256 bytes per row and copies coverage straight
// into tile data, so it holds for this layout only.
const corvanthel_raster::PixelFormat kSelectionFormat{corvanthel_color::ColorMode::Grayscale,
                                                      corvanthel_color::SampleType::U8, false};

std::size_t area_of(const Rect& r) {
  return static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height());
}

bool is_selection_format(const Surface& s) { return s.format() == kSelectionFormat; }

// min(255, clamp(v, 0, 1) × 255 rounded half away from zero); NaN gives 0.
std::uint8_t round8(float v) {
  // Written as a negated comparison so that NaN, for which v > 0 is false, also takes this path.
  if (!(v > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(255.0f, std::round(std::min(v, 1.0f) * 255.0f)));
}

// The first value of every pixel of `rect`, as bytes.
std::vector<std::uint8_t> existing_bytes(const Surface& s, const Rect& rect) {
  std::vector<float> values;
  s.read_region_into(rect, values);
  const std::size_t n = area_of(rect);
  const std::size_t spp = std::max<std::size_t>(s.format().samples_per_pixel(), 1);
  std::vector<std::uint8_t> out(n, 0);
  for (std::size_t i = 0; i < n && i * spp < values.size(); ++i) out[i] = round8(values[i * spp]);
  return out;
}

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

// value receives row-major indices, row * width + column, and must not depend on the order of
// calls, since par_rows hands out the rows.
std::vector<std::uint8_t> to_coverage8(const Rect& rect,
                                       const std::function<float(std::size_t)>& value) {
  auto out = huge_vector<std::uint8_t>(area_of(rect));
  const std::size_t width = static_cast<std::size_t>(rect.width());
  photo_util::par_rows(out, width, [&](std::size_t row, std::span<std::uint8_t> bytes) {
    const std::size_t base = row * width;
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = q8(value(base + i));
  });
  return out;
}

// Rounds to the nearest byte by adding one half and truncating: 0.5 becomes 127.5, then 128.
// Anything below about 0.00196 becomes 0, which combine_within treats as not selected; values
// above 1 become 255.
std::uint8_t q8(float v) {
  if (!(v > 0.0f)) return 0;  // NaN and non-positive values
  const float scaled = std::min(v, 1.0f) * 255.0f;
  const float rounded = scaled + 0.5f;
  return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(rounded)));
}

// Gives the first sample of every pixel of rect, row by row. No surface reads as zeros, a surface
// in the selection format is read straight from its tiles, and other formats go through
// read_region_into with the extra samples dropped.
std::vector<float> mask_from_surface(const std::optional<Surface>& surface, const Rect& rect) {
  const std::size_t n = area_of(rect);
  if (!surface) return std::vector<float>(n, 0.0f);
  if (!rect.is_empty() && is_selection_format(*surface)) {
    // Whole tile runs mapped byte by byte through a table; absent tiles are one value.
    std::array<float, 256> table;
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
        // The arithmetic shift rounds down, so x = -1 lies in tile -1, at offset 255, where a
        // division would give tile 0.
        const std::int32_t tx = static_cast<std::int32_t>(x) >> 8;
        // A run stops at the tile's right edge or the end of rect: from 200 to 600 the runs are
        // 56, 256 and 88 pixels long.
        const std::int64_t run_end =
            std::min<std::int64_t>((static_cast<std::int64_t>(tx) + 1) * 256, rect.x1);
        const std::size_t len = static_cast<std::size_t>(run_end - x);
        const auto it = tiles.find(corvanthel_geom::TileCoord{tx, y >> 8});
        if (it == tiles.end()) {
          std::fill_n(dst.data() + k, len, def_value);
        } else {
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

// bytes holds rect row by row. Each tile is scanned up to its first nonzero byte before it is
// created, so blank tiles take no storage. A row that the buffer does not hold in full counts as
// blank.
Surface surface_from_coverage8(std::span<const std::uint8_t> bytes, const Rect& rect) {
  Surface out(kSelectionFormat);
  if (rect.is_empty()) return out;
  const std::size_t width = static_cast<std::size_t>(rect.width());
  for (const auto t : rect.tiles()) {
    const Rect clip = Rect::from_size(t.tx * 256, t.ty * 256, 256, 256).intersect(rect);
    bool any = false;
    for (std::int32_t y = clip.y0; y < clip.y1 && !any; ++y) {
      const std::size_t row = static_cast<std::size_t>(y - rect.y0) * width;
      if (row + width > bytes.size()) break;
      for (std::int32_t x = clip.x0; x < clip.x1 && !any; ++x) any = bytes[row + static_cast<std::size_t>(x - rect.x0)] != 0;
    }
    if (!any) continue;
    corvanthel_raster::Tile& tile = out.tile_mut(t);
    for (std::int32_t y = clip.y0; y < clip.y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y - rect.y0) * width;
      if (row + width > bytes.size()) continue;
      std::copy_n(bytes.data() + row + static_cast<std::size_t>(clip.x0 - rect.x0), static_cast<std::size_t>(clip.width()),
                  tile.data.data() + static_cast<std::size_t>(y - t.ty * 256) * 256 + static_cast<std::size_t>(clip.x0 - t.tx * 256));
    }
  }
  return out;
}

Surface mask_to_surface(std::span<const float> mask, const Rect& rect) {
  if (rect.is_empty()) return Surface(kSelectionFormat);
  const auto bytes = to_coverage8(rect, [&](std::size_t i) { return i < mask.size() ? mask[i] : 0.0f; });
  return surface_from_coverage8(bytes, rect);
}

std::optional<Surface> combine_region(const std::optional<Surface>& existing,
                                      const std::optional<MaskRegion>& region, CombineMode mode) {
  // A region whose data does not hold exactly its rectangle's bytes is malformed and counts as
  // no region.
  const bool no_region =
      !region || region->rect.is_empty() || region->data.size() != area_of(region->rect);
  if (mode == CombineMode::Replace || (mode == CombineMode::Add && !existing)) {
    if (no_region || all_zero(region->data)) return std::nullopt;
    Surface out(kSelectionFormat);
    out.write_interleaved(region->rect, region->data);
    out.prune();
    return out;
  }
  if (!existing) return std::nullopt;
  if (mode == CombineMode::Add || mode == CombineMode::Subtract) {
    // Starting from a copy keeps the selection outside the region's rectangle, and its pixel
    // format, as they were.
    Surface copy = *existing;
    if (!no_region) {
      const auto old = existing_bytes(*existing, region->rect);
      const auto& neu = region->data;
      const std::size_t spp = std::max<std::size_t>(existing->format().samples_per_pixel(), 1);
      std::vector<float> values(old.size() * spp, 0.0f);
      std::vector<float> keep;
      if (spp > 1) existing->read_region_into(region->rect, keep);  // other channels stay
      for (std::size_t i = 0; i < old.size(); ++i) {
        // The subtraction runs in int, so 10 - 30 gives -20 and then 0 instead of wrapping. An old
        // 200 with a new 80 gives 200 for add and 120 for subtract.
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
  // Everything outside the region is dropped, so the result is built afresh from the region's
  // rectangle; the size check in no_region keeps neu[i] in range.
  auto bytes = existing_bytes(*existing, region->rect);
  const auto& neu = region->data;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::min(bytes[i], neu[i]);
  if (all_zero(bytes)) return std::nullopt;
  Surface out = Surface::from_interleaved(kSelectionFormat, region->rect, bytes);
  out.prune();
  return out;
}

// With area equal to rect, the old selection outside rect is lost even for add and subtract,
// unlike in combine_region.
std::optional<Surface> combine(const std::optional<Surface>& existing, std::span<const float> mask, const Rect& rect,
                               CombineMode mode) {
  return combine_within(existing, mask, rect, rect, mode);
}

// Takes the mask as 0 outside rect and drops the old selection outside area. It first gathers the
// tiles that can end up selected, then works out each one clipped to area and stores those with a
// nonzero byte.
std::optional<Surface> combine_within(const std::optional<Surface>& existing,
                                      std::span<const float> mask, const Rect& rect,
                                      const Rect& area, CombineMode mode) {
  using corvanthel_geom::TileCoord;
  using corvanthel_raster::Tile;
  if (area.is_empty()) return std::nullopt;
  const Rect inside = rect.intersect(area);
  const std::size_t mask_width = static_cast<std::size_t>(std::max<std::int64_t>(rect.width(), 0));
  // The new value at (x, y) of `rect`, as the old whole-area form read it.
  const auto at = [&](std::int32_t x, std::int32_t y) {
    const std::size_t i =
        static_cast<std::size_t>(y - rect.y0) * mask_width + static_cast<std::size_t>(x - rect.x0);
    return i < mask.size() ? mask[i] : 0.0f;
  };
  // The new value is rounded to a byte step before it meets the old one, so an old 200 and a new
  // 0.5, which is 128, subtract to 72. Replace returns n as it is because its result goes through
  // q8 further down.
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
    // Merging with 0 leaves the old value for add and subtract, so this asks whether pixels
    // without a stored tile are selected. If so, every tile of area counts; the list is cleared
    // first because area's tiles already include those of inside.
    if (q8(merge(def.empty() ? 0.0f : def[0], 0.0f)) != 0) {
      coords.clear();
      for (const auto t : area.tiles()) coords.push_back(t);
    } else {
      for (const auto& [t, tile] : existing->tiles()) {
        if (!corvanthel_geom::tile_rect(t).intersects(area)) continue;
        if (!corvanthel_geom::tile_rect(t).intersects(inside)) coords.push_back(t);
      }
    }
  }

  Surface out(kSelectionFormat);
  // Results of whole tiles outside `rect`, by the existing tile they came from (null for its
  // default); a null result is a tile with nothing selected.
  struct Done {
    std::shared_ptr<Tile> source, result;
  };
  // Keyed by the tile's address, not its contents, so only coordinates that share one stored tile,
  // or that all use the default, share a result.
  std::map<const Tile*, Done> done;
  std::vector<float> old;
  std::vector<std::uint8_t> bytes;
  for (const TileCoord t : coords) {
    const Rect whole = corvanthel_geom::tile_rect(t);
    const Rect clip = whole.intersect(area);
    if (clip.is_empty()) continue;
    // Such a tile sees a new value of 0 throughout and is not cut by area, so for a given mode its
    // result depends only on its source and can be reused.
    const bool untouched = clip == whole && !whole.intersects(inside);
    std::shared_ptr<Tile> source;
    if (untouched) {
      if (existing)
        if (const auto it = existing->tiles().find(t); it != existing->tiles().end())
          source = it->second;
      if (const auto hit = done.find(source.get()); hit != done.end()) {
        if (hit->second.result) out.set_tile(t, hit->second.result);
        continue;
      }
    }
    // Where the new value is 0, replace and intersect give 0: only the part of the tile inside
    // `rect` is worked out, and replace never reads the old selection.
    const Rect work = zero_outside ? clip.intersect(inside) : clip;
    // Covers all of clip and starts at 0, since work can be smaller and the rest must come out
    // unselected.
    bytes.assign(area_of(clip), 0);
    if (mode == CombineMode::Replace)
      old.assign(area_of(work), 0.0f);
    else
      old = mask_from_surface(existing, work);
    bool any = false;
    const std::size_t cw = static_cast<std::size_t>(clip.width());
    // k walks old, which is laid out over work, while row is laid out over clip; their widths
    // differ when work is narrower.
    std::size_t k = 0;
    for (std::int32_t y = work.y0; y < work.y1; ++y) {
      std::uint8_t* row = bytes.data() + static_cast<std::size_t>(y - clip.y0) * cw;
      for (std::int32_t x = work.x0; x < work.x1; ++x, ++k) {
        const float n = inside.contains(x, y) ? at(x, y) : 0.0f;
        const std::uint8_t b = q8(merge(old[k], n));
        row[x - clip.x0] = b;
        any = any || b != 0;
      }
    }
    if (any) {
      Tile& tile = out.tile_mut(t);
      for (std::int32_t y = clip.y0; y < clip.y1; ++y)
        std::copy_n(bytes.data() + static_cast<std::size_t>(y - clip.y0) * cw, cw,
                    tile.data.data() + static_cast<std::size_t>(y - whole.y0) * 256 +
                        static_cast<std::size_t>(clip.x0 - whole.x0));
    }
    // Recorded only after the tile is stored, so a missing entry in out means that nothing was
    // selected, and later hits then add no tile.
    if (untouched) {
      const auto now = out.tiles().find(t);
      done.emplace(source.get(), Done{source, now == out.tiles().end() ? nullptr : now->second});
    }
  }
  if (out.tiles().empty()) return std::nullopt;
  return out;
}

}  // namespace corvanthel_algo::selection
