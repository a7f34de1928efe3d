// Layer textures kept resident across composites: upload by tile identity, the working-set
// estimate, eviction under the byte budgets, forgetting a document, and pattern textures.
#include <algorithm>
#include <bit>
#include <cstring>
#include <set>

#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/pattern.hpp"
#include "corvanthel_gpu/compositor.hpp"
#include "corvanthel_raster/surface.hpp"
#include "residency.hpp"

namespace corvanthel_gpu {

namespace {

namespace gfx = corvanthel_gfx;
using corvanthel_geom::Rect;
using corvanthel_geom::TileCoord;
// Kept in 64 bits so that a tile coordinate times 256 is worked out without 32-bit overflow.
constexpr std::int64_t kResidencyTile = 256;

// Rectangle edges are worked out in 64 bits and stored in 32. An edge near INT32_MAX that is
// rounded up to the next tile would wrap to a negative number if it were simply cast; here it
// stops at the limit.
std::int32_t residency_sat32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Rounds towards minus infinity to a multiple of `n`, which must be above zero. With n = 256, 300
// gives 256 and -1 gives -256; plain division would send -1 to 0 and put it in the wrong tile.
std::int64_t floor_to(std::int64_t v, std::int64_t n) { return v >= 0 ? v / n * n : -((-v + n - 1) / n) * n; }

std::uint64_t texture_bytes(const Tex& t, std::uint64_t per_texel) {
  return std::uint64_t(t.descriptor.size.width) * t.descriptor.size.height * per_texel;
}

// Bytes a texel of an effect-cache texture counts.
std::uint64_t fx_texel_bytes(gfx::TextureFormat f) {
  // A format not named here counts 4 bytes. One of another size needs its own case, or the totals
  // that evict() holds against `fx_budget` drift from what is allocated.
  switch (f) {
    case gfx::TextureFormat::Rgba32Float: return 16;
    case gfx::TextureFormat::Rgba16Float: return 8;
    case gfx::TextureFormat::R16Float: return 2;
    default: return 4;
  }
}

// A slot whose texture has not been created counts nothing.
std::uint64_t fx_texture_bytes(const Tex& t) {
  return t.texture ? texture_bytes(t, fx_texel_bytes(t.descriptor.format)) : 0;
}

// Writes one 256 × 256 block of texels at tile `tc` of a texture whose texel (0, 0) is `origin`.
void write_tile(gfx::Queue& queue, const Tex& tex, const Rect& origin, TileCoord tc,
                std::span<const std::uint8_t> texels, std::uint32_t per_texel) {
  // The texture must contain the tile, as the difference is cast to unsigned. With an origin at x0
  // = -256, tile tx = 1 lands at 256 + 256 = 512.
  const auto x = static_cast<std::uint32_t>(std::int64_t(tc.tx) * kResidencyTile - origin.x0);
  const auto y = static_cast<std::uint32_t>(std::int64_t(tc.ty) * kResidencyTile - origin.y0);
  queue.write_texture({tex.texture, 0, {x, y, 0}}, texels,
                      {.bytes_per_row = 256 * per_texel, .rows_per_image = 256}, {256, 256, 1});
}

}  // namespace

Rect upload_bounds(const corvanthel_raster::Surface& surface, const Rect& canvas) {
  // Clipping comes before rounding, so the result can reach past the canvas by part of a tile.
  // Content at 0..512 on a canvas 300 wide is clipped to 0..300, and the right edge becomes
  // floor_to(300 + 255) = 512; an edge already at 512 stays there.
  const Rect r = surface.tile_bounds().intersect(canvas);
  if (r.is_empty()) return Rect{0, 0, 0, 0};
  return {residency_sat32(floor_to(r.x0, kResidencyTile)),
          residency_sat32(floor_to(r.y0, kResidencyTile)),
          residency_sat32(floor_to(std::int64_t(r.x1) + kResidencyTile - 1, kResidencyTile)),
          residency_sat32(floor_to(std::int64_t(r.y1) + kResidencyTile - 1, kResidencyTile))};
}

std::uint64_t Resident::bytes() const { return texture_bytes(texture, bytes_per_texel(texel_kind)); }

std::uint64_t Held::bytes() const {
  std::uint64_t total = 0;
  for (const auto& [slot, tex] : slots) total += fx_texture_bytes(tex);
  return total;
}

// Sums every texture the entry holds plus 4 bytes for each element of `shape_plane`. evict()
// relies on this total, so a new texture member has to be added here as well.
std::uint64_t FxEntry::bytes() const {
  std::uint64_t total = fx_texture_bytes(shape_tex) + 4 * std::uint64_t(shape_plane.size());
  for (const auto& [kind, field] : fields) total += fx_texture_bytes(field.second);
  for (const auto& state : states)
    for (const auto& map : state.maps)
      if (map) total += fx_texture_bytes(*map);
  return total;
}

// Brings the texture of `key` up to date with `surface` over `rect`. A texture that no longer fits
// is rebuilt whole through a staging buffer and a copy on `encoder`; one that fits has just its
// changed tiles written through `queue`. `rect` must lie on tile boundaries, as upload_bounds()
// returns it, because whole 256-texel rows are copied for each tile.
std::optional<Synced> Compositor::sync(gfx::Device& device, gfx::Queue& queue,
                                       gfx::CommandEncoder& encoder, std::uint64_t doc,
                                       const ResidentKey& key,
                                       const corvanthel_raster::Surface& surface, const Rect& rect,
                                       Stats& stats) {
  if (rect.is_empty()) return std::nullopt;
  const auto& format = surface.format();
  const TexelKind kind = texel_kind(format, key.role);
  // The ink conversion key matters to CMYK surfaces alone. The others record 0, so a change of
  // `cmyk_key` does not make them upload again.
  const std::uint64_t space = format.mode == corvanthel_color::ColorMode::Cmyk ? cmyk_key : 0;
  const std::uint32_t per_texel = bytes_per_texel(kind);
  const auto w = static_cast<std::uint32_t>(rect.width()), h = static_cast<std::uint32_t>(rect.height());
  const auto& tiles = surface.tiles();

  auto it = resident.find(key);
  // A difference in any of these means that the texture's size or the meaning of its texels has
  // changed, so single tiles cannot be patched into it.
  const bool reuse = it != resident.end() && it->second.rect == rect &&
                     it->second.texel_kind == kind && it->second.format == format &&
                     it->second.cmyk_key == space;
  // The default tile's texels, converted once per call when needed.
  std::vector<std::uint8_t> fill;
  if (!reuse) {
    Resident r;
    r.rect = rect;
    r.texel_kind = kind;
    r.format = format;
    r.cmyk_key = space;
    r.texture = Tex::create(device, "zv_compose_layer", w, h, gpu_format(kind),
                            gfx::texture_usage::CopyDst | gfx::texture_usage::TextureBinding);
    // Absent tiles read as the default pixel. Zero texels stand for it only when the default
    // converts to zero texels: a surface without alpha whose default is zero is opaque black.
    fill = convert_tile(surface, nullptr, kind, 0, 0);
    r.fill_nonzero = std::ranges::any_of(fill, [](std::uint8_t b) { return b != 0; });
    // Starts at zero, so a tile that is absent needs no copy when the default pixel converts to
    // zero texels; the loop skips it.
    std::vector<std::uint8_t> staging(std::size_t(per_texel) * w * h, 0);
    const std::size_t row_bytes = std::size_t(256) * per_texel;
    for (const TileCoord tc : rect.tiles()) {
      const auto found = tiles.find(tc);
      std::vector<std::uint8_t> converted;
      const std::uint8_t* src = nullptr;
      if (found != tiles.end()) {
        converted = convert_tile(surface, found->second.get(), kind, tc.tx, tc.ty);
        ++stats.tiles_uploaded;
        stats.bytes_uploaded += converted.size();
        // Sharing ownership of the tile keeps its address from being given to another tile. That
        // makes the pointer comparison further down a true test of identity, since tiles are
        // copied on write.
        r.tiles[tc] = found->second;
        src = converted.data();
      } else if (r.fill_nonzero) {
        src = fill.data();
      }
      if (!src) continue;
      const std::size_t x = std::size_t(std::int64_t(tc.tx) * kResidencyTile - rect.x0);
      const std::size_t y = std::size_t(std::int64_t(tc.ty) * kResidencyTile - rect.y0);
      // Copies row by row because the staging image is `w` texels wide and the tile 256. With x0 =
      // -256 and w = 768, row 3 of tile (1, 0) starts at texel 3 * 768 + 512 = 2816.
      for (std::size_t row = 0; row < 256; ++row)
        std::memcpy(staging.data() + ((y + row) * w + x) * per_texel, src + row * row_bytes,
                    row_bytes);
    }
    auto buffer = device.create_buffer({"zv_page_upload", staging.size(),
                                        gfx::buffer_usage::CopySrc | gfx::buffer_usage::CopyDst});
    queue.write_buffer(buffer, 0, staging);
    // `w` is a whole number of tiles, so a row is a multiple of 256 bytes even at one byte a
    // texel, an alignment that graphics APIs commonly ask of buffer copies.
    encoder.copy_buffer_to_texture({buffer, {.bytes_per_row = w * per_texel, .rows_per_image = h}},
                                   {r.texture.texture, 0, {}}, {w, h, 1});
    pending_upload += staging.size();
    // The serial is shared by all resident textures, so a rebuilt texture gets a version that the
    // one it replaces did not have.
    r.version = ++texel_serial;
    it = resident.insert_or_assign(key, std::move(r)).first;
  }
  Resident& r = it->second;
  // Stamped on reuse too: evict() spares the textures whose chunk stamp is the current one, and
  // orders the rest by that stamp.
  r.doc = doc;
  r.composite_stamp = composite_count;
  r.chunk_stamp = chunk_count;

  // After a rebuild every tile found is already recorded with the same pointer, so this pass
  // writes nothing. On a reused texture it uploads new or replaced tiles and resets those that the
  // surface has dropped.
  for (const TileCoord tc : rect.tiles()) {
    const auto found = tiles.find(tc);
    const auto recorded = r.tiles.find(tc);
    if (found != tiles.end()) {
      if (recorded != r.tiles.end() && recorded->second == found->second) continue;
      const auto converted = convert_tile(surface, found->second.get(), kind, tc.tx, tc.ty);
      write_tile(queue, r.texture, rect, tc, converted, per_texel);
      ++stats.tiles_uploaded;
      stats.bytes_uploaded += converted.size();
      pending_upload += converted.size();
      r.tiles[tc] = found->second;
      r.version = ++texel_serial;
    } else if (recorded != r.tiles.end()) {
      // Erasing is harmless to the loop, which runs over the coordinates of `rect` and not over
      // `r.tiles`.
      r.tiles.erase(recorded);
      // Still empty when the texture was reused; converted at most once however many tiles went
      // away.
      if (fill.empty()) fill = convert_tile(surface, nullptr, kind, 0, 0);
      if (!r.fill_nonzero) std::ranges::fill(fill, std::uint8_t{0});
      write_tile(queue, r.texture, rect, tc, fill, per_texel);
      // A reset tile adds to the pending bytes but not to the upload statistics, which count
      // converted surface tiles.
      pending_upload += fill.size();
      r.version = ++texel_serial;
    }
  }
  return Synced{key, {rect.x0, rect.y0, std::int32_t(w), std::int32_t(h)}};
}

// Estimates the texture bytes needed to composite `view`: plans the document, then adds up the
// part of each layer surface and mask that falls in the chunks the view touches. Gives 0 when the
// document cannot be planned or the view misses the canvas. `chunk` must not be zero, as
// floor_to() divides by it.
std::uint64_t Compositor::working_set(const corvanthel_doc::Document& document,
                                      const Rect& view) const {
  const auto planned = plan::plan(document, hide_under_opaque ? &opaque_tiles : nullptr);
  if (!planned) return 0;
  const Rect canvas = Rect::from_size(0, 0, document.size.width, document.size.height);
  const Rect v = view.intersect(canvas);
  if (v.is_empty()) return 0;
  const std::int64_t n = chunk;
  // The right and bottom edges are exclusive, hence the - 1 before rounding. With a chunk of 512,
  // a view ending at 512 gives floor_to(511) + 512 = 512 and does not draw in the next chunk; one
  // ending at 513 gives 1024.
  const Rect cells{residency_sat32(floor_to(v.x0, n)), residency_sat32(floor_to(v.y0, n)),
                   residency_sat32(floor_to(std::int64_t(v.x1) - 1, n) + n),
                   residency_sat32(floor_to(std::int64_t(v.y1) - 1, n) + n)};
  std::set<std::pair<corvanthel_doc::LayerId, plan::Role>> seen;
  std::uint64_t total = 0;
  auto add = [&](const corvanthel_raster::Surface& surface, corvanthel_doc::LayerId id,
                 plan::Role role) {
    // Several passes may read the same layer in the same role. They share one texture, so it is
    // counted once.
    if (!seen.insert({id, role}).second) return;
    total += upload_bounds(surface, canvas).intersect(cells).area() *
             bytes_per_texel(texel_kind(surface.format(), role));
  };
  for (const plan::Pass& pass : planned->passes) {
    if (pass.content) add(*pass.content->surface, pass.content->layer, pass.content->role);
    if (pass.mask) add(*pass.mask->surface, pass.mask->layer, plan::Role::Mask);
  }
  return total;
}

// Enforces the two budgets one after the other, dropping the least recently stamped entries first,
// and returns how many entries went and their bytes. Entries still in use are not candidates, so a
// total can stay above its budget.
std::pair<std::uint64_t, std::uint64_t> Compositor::evict() {
  std::uint64_t removed = 0, freed = 0;
  std::uint64_t total = 0;
  for (const auto& [key, r] : resident) total += r.bytes();
  if (total > resident_budget) {
    std::vector<std::pair<std::uint64_t, ResidentKey>> candidates;
    // Textures stamped by the current chunk are left out, as the passes being prepared may read
    // them.
    for (const auto& [key, r] : resident)
      if (r.chunk_stamp != chunk_count) candidates.push_back({r.chunk_stamp, key});
    std::ranges::stable_sort(candidates, {}, &std::pair<std::uint64_t, ResidentKey>::first);
    for (const auto& [stamp, key] : candidates) {
      if (total <= resident_budget) break;
      const std::uint64_t size = resident.at(key).bytes();
      // The minimum keeps the unsigned total from wrapping below zero, which would read as far
      // over budget and empty the cache.
      total -= std::min(size, total);
      freed += size;
      ++removed;
      resident.erase(key);
    }
  }
  total = fx_cache_bytes();
  if (total > fx_budget) {
    struct Candidate {
      std::uint64_t composite, chunk;
      FxKey key;
    };
    std::vector<Candidate> candidates;
    for (const auto& [key, e] : fx_cache) {
      // An entry from an earlier composite may go. Within the current composite, an entry whose
      // key names a cell may go once another chunk is being worked on, while one without a cell
      // stays until the composite is over.
      const bool earlier = e.composite_stamp != composite_count;
      const bool other_cell = key.second.has_value() && e.chunk_stamp != chunk_count;
      if (earlier || other_cell) candidates.push_back({e.composite_stamp, e.chunk_stamp, key});
    }
    // Orders by composite first and chunk second: an entry stamped (4, 9) goes before one stamped
    // (5, 1).
    std::ranges::stable_sort(candidates, [](const Candidate& a, const Candidate& b) {
      return std::pair(a.composite, a.chunk) < std::pair(b.composite, b.chunk);
    });
    for (const auto& c : candidates) {
      if (total <= fx_budget) break;
      const std::uint64_t size = fx_cache.at(c.key).bytes();
      total -= std::min(size, total);
      freed += size;
      ++removed;
      fx_cache.erase(c.key);
    }
  }
  return {removed, freed};
}

std::uint64_t Compositor::fx_cache_bytes() const {
  std::uint64_t total = 0;
  for (const auto& [key, e] : fx_cache) total += e.bytes();
  return total;
}

// Pattern textures stay, since they are keyed by pattern id and name and not by document.
void Compositor::forget_doc(std::uint64_t doc) {
  std::erase_if(resident, [&](const auto& entry) { return entry.second.doc == doc; });
  std::erase_if(fx_cache, [&](const auto& entry) { return entry.second.doc_id == doc; });
  std::erase_if(held, [&](const auto& entry) { return entry.second.doc == doc; });
}

std::uint64_t pattern_fingerprint(const corvanthel_doc::Pattern& pattern) {
  std::uint64_t fp = (std::uint64_t(pattern.width) << 32) | pattern.height;
  // Multiplying before each tile is mixed in makes the result depend on the order of the tiles as
  // well as on their set. The shift keeps small coordinates apart: tile (1, 0) contributes
  // 0x100000 and tile (0, 1) contributes 1.
  for (const auto& [tc, tile] : pattern.surface.tiles())
    fp = (fp * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t(std::int64_t(tc.tx)) << 20) ^
         std::uint64_t(std::int64_t(tc.ty)) ^
         static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(tile.get()));
  return fp;
}

gfx::TextureView Compositor::pattern_view(gfx::Device& device, gfx::Queue& queue,
                                          const corvanthel_doc::Pattern& pattern) {
  // The zero byte keeps id and name apart: without it, id `a` with name `bc` and id `ab` with name
  // `c` would share one entry.
  std::string key = pattern.id;
  key.push_back('\0');
  key += pattern.name;
  const std::uint64_t fp = pattern_fingerprint(pattern);
  // A hit with another fingerprint is an edited pattern; it falls through, and the entry is
  // replaced below.
  if (const auto it = patterns.find(key); it != patterns.end() && it->second.first == fp)
    return it->second.second.view;
  // The pixels as the CPU compositor's pattern tiles take them.
  const std::vector<corvanthel_raster::Rgba> pixels =
      corvanthel_compose::pattern::straight_pixels(pattern);
  std::vector<std::uint8_t> bytes(pixels.size() * 16);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const auto& p = pixels[i];
    // The texture holds premultiplied colour: a straight (1, 0.5, 0, 0.5) is stored as (0.5, 0.25,
    // 0, 0.5).
    const float premul[4] = {p[0] * p[3], p[1] * p[3], p[2] * p[3], p[3]};
    std::memcpy(bytes.data() + 16 * i, premul, 16);
  }
  Tex tex = Tex::create(device, "zv_pattern", pattern.width, pattern.height,
                        gfx::TextureFormat::Rgba32Float,
                        gfx::texture_usage::CopyDst | gfx::texture_usage::TextureBinding);
  if (!pixels.empty())
    queue.write_texture({tex.texture, 0, {}}, bytes,
                        {.bytes_per_row = 16 * pattern.width, .rows_per_image = pattern.height},
                        {pattern.width, pattern.height, 1});
  // Taken before `tex` is moved into the cache, after which it must not be read.
  auto view = tex.view;
  patterns.insert_or_assign(std::move(key), std::pair{fp, std::move(tex)});
  return view;
}

}  // namespace corvanthel_gpu
