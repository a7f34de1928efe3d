#include "core/pixels.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "corvanthel_paint/finite.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_engine::pixels {

namespace {

// Visits `rect` one tile-sized piece at a time, so the work buffers stay one tile big whatever
// the rectangle's size, for a pixel operation that reads only `surface` and `mask` at each pixel
// and writes `surface` over the piece. A piece whose source and mask tiles (each stored or the
// default) and whose place within its tile were met before gets the tile computed then, shared,
// so a uniform area costs a few tiles whatever its size. Only tiles stored at several places can
// meet again; unshared ones are not remembered.
template <typename F>
void for_each_piece_sharing(Surface& surface, const std::optional<Surface>& mask, const Rect& rect,
                            F&& f) {
  using corvanthel_raster::Tile;
  struct Done {
    std::shared_ptr<Tile> source, mask,
        result;  // the inputs stay alive while their address is a key
  };
  using Key =
      std::tuple<const Tile*, const Tile*, std::int32_t, std::int32_t, std::int32_t, std::int32_t>;
  std::map<Key, Done> done;
  const auto stored = [](const Surface& s, corvanthel_geom::TileCoord t, bool& repeatable) {
    const auto it = s.tiles().find(t);
    if (it == s.tiles().end()) return std::shared_ptr<Tile>();
    repeatable = repeatable && it->second.use_count() > 1;
    return it->second;
  };
  for (const auto t : rect.tiles()) {
    const Rect tile = corvanthel_geom::tile_rect(t);
    const Rect piece = tile.intersect(rect);
    if (piece.is_empty()) continue;
    bool repeatable = true;
    std::shared_ptr<Tile> source = stored(surface, t, repeatable);
    std::shared_ptr<Tile> mask_tile = mask ? stored(*mask, t, repeatable) : nullptr;
    const Key key{source.get(),       mask_tile.get(),    piece.x0 - tile.x0,
                  piece.y0 - tile.y0, piece.x1 - tile.x0, piece.y1 - tile.y0};
    if (repeatable) {
      if (const auto hit = done.find(key); hit != done.end()) {
        if (hit->second.result)
          surface.set_tile(t, hit->second.result);
        else
          surface.remove_tile(t);
        continue;
      }
    }
    f(piece);
    if (!repeatable) continue;
    const auto now = surface.tiles().find(t);
    done.emplace(key, Done{std::move(source), std::move(mask_tile),
                           now == surface.tiles().end() ? nullptr : now->second});
  }
}

// The mask's first channel over `piece`, or all ones without a mask.
void mask_values(const std::optional<Surface>& mask, const Rect& piece, std::vector<float>& scratch,
                 std::vector<float>& out) {
  const std::size_t n = static_cast<std::size_t>(piece.width() * piece.height());
  out.assign(n, 1.0f);
  if (!mask) return;
  mask->read_region_into(piece, scratch);
  const std::size_t spp = mask->format().samples_per_pixel();
  for (std::size_t i = 0; i < n; ++i) out[i] = scratch[i * spp];
}

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

void clear_surface(Surface& surface, const Rect& rect, const std::optional<Surface>& mask) {
  if (!surface.format().alpha) return;
  const std::size_t spp = surface.format().samples_per_pixel();
  const bool zero_default = all_zero(surface.default_bytes());
  std::vector<float> values, m, scratch;
  for_each_piece_sharing(surface, mask, rect, [&](const Rect& piece) {
    // Clearing pixels that read as an all-zero default changes nothing.
    if (zero_default && !surface.has_tiles_in(piece)) return;
    surface.read_region_into(piece, values);
    mask_values(mask, piece, scratch, m);
    for (std::size_t i = 0; i < m.size(); ++i) {
      float* px = values.data() + i * spp;
      float& a = px[spp - 1];
      a = a * (1.0f - m[i]);
      if (a <= 0.0f) std::fill(px, px + spp, 0.0f);
    }
    surface.write_region(piece, values);
  });
  surface.prune();
}

void fill_surface(Surface& surface, const Rect& rect, const Rgba& color, const std::optional<Surface>& mask,
                  bool keep_alpha) {
  const auto& format = surface.format();
  const std::size_t spp = format.samples_per_pixel();
  const std::size_t nc = corvanthel_color::channels(format.mode);
  const std::vector<float> src = corvanthel_raster::from_rgba(format, {color[0], color[1], color[2], color[3]});
  // A float sample that is not finite counts as 0 where the pixel takes paint, as the brushes
  // count it: the blend below would keep a NaN under opaque paint and make an infinity NaN.
  const bool floats = format.sample == corvanthel_color::SampleType::F32;
  std::vector<float> values, m, scratch;
  for_each_piece_sharing(surface, mask, rect, [&](const Rect& piece) {
    surface.read_region_into(piece, values);
    mask_values(mask, piece, scratch, m);
    for (std::size_t i = 0; i < m.size(); ++i) {
      const float t = m[i];
      if (!(t > 0.0f)) continue;
      float* px = values.data() + i * spp;
      if (floats) corvanthel_paint::zero_non_finite(px, spp);
      const float old_a = format.alpha ? px[spp - 1] : 1.0f;
      const float v = color[3] * t;
      const float w = v + (1.0f - v) * old_a;
      for (std::size_t c = 0; c < nc; ++c)
        px[c] = w == 0.0f ? 0.0f : (src[c] * v + px[c] * old_a * (1.0f - v)) / w;
      if (format.alpha && !keep_alpha) px[spp - 1] = w;
    }
    surface.write_region(piece, values);
  });
}

}  // namespace corvanthel_engine::pixels
