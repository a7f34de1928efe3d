// Document patterns to and from PSD pattern records, global pattern blocks and PAT files.
#include "corvanthel_io/pattern_map.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <tuple>

#include "corvanthel_io/pixels.hpp"

namespace corvanthel_io::pattern_map {
namespace {

namespace psd = corvanthel_psd;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_doc::Pattern;

// Converts patterns between the document's tiled surfaces and the separate sample planes of PSD
// records. Reading goes from from_psd through convert_from, which turns 1-bit and palette data
// into ordinary planes, to build_surface; writing goes from to_psd to surface_planes. The
// functions for global blocks and PAT files wrap these two paths. Both directions handle tiles of
// one repeated pixel by filling, and the result must equal that of the per-pixel route. CMYK
// inversion and the 16-bit Lab chroma step occur in both directions and have to stay matched.
bool is_pattern_key(const corvanthel_doc::BlockKey& key) {
  return key == psd::key_of("Patt") || key == psd::key_of("Pat2") || key == psd::key_of("Pat3");
}

// The document's depth picks the key, not that of a pattern; reading accepts all three keys
// whatever the depth.
corvanthel_doc::BlockKey key_for(SampleType depth) {
  switch (depth) {
    case SampleType::U16: return psd::key_of("Pat2");
    case SampleType::F32: return psd::key_of("Pat3");
    default: return psd::key_of("Patt");
  }
}

// Sample types other than U16 and F32 count as 8 bits, the same default that key_for and
// convert_from take.
std::uint16_t depth_bits(SampleType s) {
  return s == SampleType::U16 ? 16 : s == SampleType::F32 ? 32 : 8;
}

// A 1-bit plane as one byte a pixel: a set bit is black (0), a clear bit or a missing byte white.
psd::Bytes expand_bits(const psd::Bytes& plane, std::uint32_t width, std::uint32_t height) {
  // Rows are padded to whole bytes: a width of 10 takes 2 bytes.
  const std::size_t row = (static_cast<std::size_t>(width) + 7) / 8;
  psd::Bytes out(static_cast<std::size_t>(width) * height, 255);
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t start = y * row;
    if (start >= plane.size()) break;
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t at = start + x / 8;
      if (at >= plane.size()) break;
      // The leftmost pixel is the highest bit, so x = 3 tests 0x10.
      if (plane[at] & (0x80u >> (x % 8))) out[y * width + x] = 0;
    }
  }
  return out;
}

// The pattern's surface, tile by tile, with the pixels `pixels::interleave` gives: a tile whose
// region of every plane holds one sample throughout, as the padding around a channel smaller than
// its pattern does, is made once from that pixel and shared by every such tile, so that the work
// and memory follow the stored channels rather than the declared size. The tiles and their
// bytes are those of `Surface::from_interleaved` of the whole pattern.
corvanthel_raster::Surface build_surface(const PixelFormat& format,
                                         const corvanthel_geom::Rect& rect,
                                         std::span<const pixels::Plane> views,
                                         std::span<const std::vector<std::uint8_t>> fallbacks,
                                         const std::vector<bool>& inverts) {
  using corvanthel_raster::kTilePixels;
  using corvanthel_raster::Tile;
  const SampleType sample = format.sample;
  const std::size_t bps = pixels::bytes_per_sample(sample);
  const std::size_t bpp = format.bytes_per_pixel();
  const std::size_t width = static_cast<std::size_t>(rect.width());
  // The chroma step runs after interleaving here and before deinterleaving in surface_planes, with
  // the opposite flag.
  const bool lab16 = format.mode == ColorMode::Lab && sample == SampleType::U16;
  corvanthel_raster::Surface surface(format);
  // Whether plane c holds the clip's pixels whole, each one the same sample.
  const auto uniform = [&](std::size_t c, const corvanthel_geom::Rect& clip) {
    // Without a plane the samples come from the fallback, which the per-row route below supplies.
    if (!views[c]) return false;
    const std::span<const std::uint8_t> plane = *views[c];
    const std::size_t x0 = static_cast<std::size_t>(clip.x0);
    const std::size_t w = static_cast<std::size_t>(clip.width());
    // One past the last byte the clip needs. A shorter plane is not uniform, because its missing
    // samples come from the fallback.
    const std::size_t last = (static_cast<std::size_t>(clip.y1 - 1) * width + x0 + w) * bps;
    if (plane.size() < last) return false;
    const std::uint8_t* first =
        plane.data() + (static_cast<std::size_t>(clip.y0) * width + x0) * bps;
    // One row of the first sample repeated, so that each clip row takes a single memcmp.
    std::vector<std::uint8_t> run(w * bps);
    for (std::size_t i = 0; i < w; ++i) std::memcpy(run.data() + i * bps, first, bps);
    for (std::int64_t y = clip.y0; y < clip.y1; ++y)
      if (std::memcmp(plane.data() + (static_cast<std::size_t>(y) * width + x0) * bps, run.data(),
                      run.size()) != 0)
        return false;
    return true;
  };
  // Shared tiles of one pixel over a clip of the tile's width and height, by pixel and clip.
  std::map<std::tuple<std::vector<std::uint8_t>, std::int64_t, std::int64_t>, std::shared_ptr<Tile>>
      solid;
  std::vector<std::pair<corvanthel_geom::TileCoord, std::shared_ptr<Tile>>> tiles;
  // Rounds up, so a width of 300 needs two columns of tiles.
  const std::int32_t tiles_x = static_cast<std::int32_t>((width + 255) / 256);
  const std::int32_t tiles_y = static_cast<std::int32_t>((rect.height() + 255) / 256);
  for (std::int32_t tx = 0; tx < tiles_x; ++tx)
    for (std::int32_t ty = 0; ty < tiles_y; ++ty) {
      const corvanthel_geom::TileCoord coord{tx, ty};
      const corvanthel_geom::Rect clip = corvanthel_geom::tile_rect(coord).intersect(rect);
      const std::size_t x0 = static_cast<std::size_t>(clip.x0);
      const std::size_t w = static_cast<std::size_t>(clip.width());
      const std::size_t tile_x = x0 % 256;
      // Passes row_of the bytes of each clip row together with its y in the pattern. Rows in a
      // tile are 256 pixels apart even where the clip is narrower.
      const auto fill_rows = [&](Tile& tile, const auto& row_of) {
        for (std::int64_t y = clip.y0; y < clip.y1; ++y) {
          const std::size_t at = (static_cast<std::size_t>(y % 256) * 256 + tile_x) * bpp;
          row_of(std::span<std::uint8_t>(tile.data.data() + at, w * bpp), y);
        }
      };
      bool plain = true;
      for (std::size_t c = 0; c < views.size() && plain; ++c) plain = uniform(c, clip);
      if (plain) {
        const std::size_t first = static_cast<std::size_t>(clip.y0) * width + x0;
        std::vector<std::uint8_t> pixel(bpp);
        // Uses the same interleaving as whole rows, so inversion and fallbacks apply to the shared
        // pixel too.
        pixels::interleave_into(pixel, views, fallbacks, first, 1, sample, inverts);
        if (lab16) pixels::lab16_chroma(pixel, views.size(), true);
        // The clip size is part of the key because an edge tile is filled only within its clip.
        // For a pattern 300 wide, the 44-pixel column cannot share tiles with the full one.
        auto& shared = solid[{pixel, clip.width(), clip.height()}];
        if (!shared) {
          shared = std::make_shared<Tile>(kTilePixels * bpp);
          fill_rows(*shared, [&](std::span<std::uint8_t> row, std::int64_t) {
            for (std::size_t i = 0; i < w; ++i)
              std::memcpy(row.data() + i * bpp, pixel.data(), bpp);
          });
        }
        tiles.emplace_back(coord, shared);
        continue;
      }
      // A tile with differing samples gets its own storage and is interleaved row by row.
      auto tile = std::make_shared<Tile>(kTilePixels * bpp);
      fill_rows(*tile, [&](std::span<std::uint8_t> row, std::int64_t y) {
        pixels::interleave_into(row, views, fallbacks, static_cast<std::size_t>(y) * width + x0, w,
                                sample, inverts);
        if (lab16) pixels::lab16_chroma(row, views.size(), true);
      });
      tiles.emplace_back(coord, std::move(tile));
    }
  surface.set_tiles(std::move(tiles));
  return surface;
}

// Gives nothing for a zero or oversized side, a palette pattern without its table, or fewer planes
// than the mode needs.
std::optional<Pattern> convert_from(const psd::PsdPattern& p) {
  constexpr std::uint32_t kMaxSide = 0x7FFFFFFF;  // the surface's signed 32-bit coordinates
  if (p.width == 0 || p.height == 0 || p.width > kMaxSide || p.height > kMaxSide)
    return std::nullopt;
  // Both sides are below 2^31 here, so the product fits in 64 bits.
  const std::size_t pixels = static_cast<std::size_t>(p.width) * p.height;
  std::uint16_t depth = p.depth;
  std::vector<psd::Bytes> expanded;
  // Points at whichever set of planes is current. expanded and from_palette are declared outside
  // their branches so that the pointer stays valid until the surface is built.
  const std::vector<psd::Bytes>* planes = &p.planes;
  // A copy, since p is const and a 1-bit alpha is replaced by its expanded form.
  std::optional<psd::Bytes> alpha = p.alpha;
  // Expanding first means that the code below never sees packed bits, not even for palette
  // indices.
  if (depth == 1) {
    for (const auto& plane : p.planes) expanded.push_back(expand_bits(plane, p.width, p.height));
    if (alpha) alpha = expand_bits(*alpha, p.width, p.height);
    planes = &expanded;
    depth = 8;
  }
  const SampleType sample = depth == 16   ? SampleType::U16
                            : depth == 32 ? SampleType::F32
                                          : SampleType::U8;
  const std::size_t bps = pixels::bytes_per_sample(sample);
  ColorMode mode = ColorMode::Grayscale;
  std::size_t needed = 1;
  bool invert = false;
  std::vector<psd::Bytes> from_palette;
  // to_psd writes the same numbers for RGB, CMYK and Lab. A mode without a case is read as
  // grayscale from the first plane.
  switch (p.mode) {
    case 2: {
      if (!p.color_table || planes->empty()) return std::nullopt;
      const psd::Bytes& idx = (*planes)[0];
      const psd::Bytes& pal = *p.color_table;
      // Starts at zero, so pixels past the end of the index plane come out black.
      from_palette.assign(3, psd::Bytes(pixels * bps, 0));
      // Indices are read from the first byte of each sample; the 8-bit palette entries are
      // widened to the sample type (v × 257, or v / 255 as a float).
      const auto entry = [&](std::uint8_t index, std::size_t c, std::uint8_t* d) {
        // The table holds three bytes an entry: index 5, component 1 is byte 16. An index beyond a
        // short table gives 0.
        const std::size_t at = 3 * static_cast<std::size_t>(index) + c;
        const std::uint8_t v = at < pal.size() ? pal[at] : 0;
        if (bps == 4) {
          const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(v) / 255.0f);
          // Float samples are laid out highest byte first.
          for (int k = 0; k < 4; ++k) d[k] = static_cast<std::uint8_t>(bits >> (24 - 8 * k));
        } else {
          // Repeating the byte multiplies by 257 in 16 bits: 0x80 becomes 0x8080.
          std::fill(d, d + bps, v);
        }
      };
      // A run of kRun pixels whose index bytes are all one value, as the padding of a channel
      // smaller than its pattern is, is filled in a few copies of the entry doubled in place.
      constexpr std::size_t kRun = 4096;
      // Rounding up admits a last sample cut short, because only its first byte is read: 5 bytes
      // at 2 a sample give 3 pixels.
      const std::size_t count = std::min(pixels, (idx.size() + bps - 1) / bps);
      std::vector<std::uint8_t> same(kRun * bps);
      for (std::size_t i = 0; i < count;) {
        const std::size_t k = std::min(kRun, count - i), bytes = k * bps;
        const std::uint8_t index = idx[i * bps];
        // A chunk that reaches past the index plane goes to the per-pixel loop, as the comparison
        // would read beyond the end.
        bool run = i * bps + bytes <= idx.size();
        if (run) {
          std::memset(same.data(), index, bytes);
          // Compares the low bytes of wide samples as well. A chunk where just those differ takes
          // the slower loop and gets the same colours.
          run = std::memcmp(idx.data() + i * bps, same.data(), bytes) == 0;
        }
        if (run) {
          for (std::size_t c = 0; c < 3; ++c) {
            std::uint8_t* d = from_palette[c].data() + i * bps;
            entry(index, c, d);
            // The filled part doubles on each pass, so 4096 one-byte samples take 12 copies. The
            // copied length never exceeds done, so source and destination do not overlap.
            for (std::size_t done = bps; done < bytes; done *= 2)
              std::memcpy(d + done, d, std::min(done, bytes - done));
          }
          i += k;
          continue;
        }
        for (const std::size_t end = i + k; i < end; ++i)
          for (std::size_t c = 0; c < 3; ++c)
            entry(idx[i * bps], c, from_palette[c].data() + i * bps);
      }
      planes = &from_palette;
      mode = ColorMode::Rgb;
      needed = 3;
      break;
    }
    case 3: mode = ColorMode::Rgb, needed = 3; break;
    // CMYK samples are stored inverted relative to the surface, so they are flipped here and again
    // in to_psd.
    case 4: mode = ColorMode::Cmyk, needed = 4, invert = true; break;
    case 9: mode = ColorMode::Lab, needed = 3; break;
    default: break;
  }
  // Extra planes are ignored, while too few reject the pattern. For palette patterns the count is
  // that of the three planes just built.
  if (planes->size() < needed) return std::nullopt;
  std::vector<pixels::Plane> views;
  std::vector<std::vector<std::uint8_t>> fallbacks;
  std::vector<bool> inverts;
  for (std::size_t c = 0; c < needed; ++c) {
    views.emplace_back((*planes)[c]);
    // A colour plane that ends early is completed from a zero sample.
    fallbacks.emplace_back(bps, 0);
    inverts.push_back(invert);
  }
  // Alpha goes last, where to_psd also expects it. Its missing samples take the maximum, which is
  // opaque, and it is not inverted even for CMYK.
  if (alpha) {
    views.emplace_back(*alpha);
    fallbacks.push_back(pixels::max_sample(sample));
    inverts.push_back(false);
  }
  const PixelFormat format{mode, sample, alpha.has_value()};
  const corvanthel_geom::Rect rect{0, 0, static_cast<std::int32_t>(p.width),
                                   static_cast<std::int32_t>(p.height)};
  auto surface = build_surface(format, rect, views, fallbacks, inverts);
  Pattern out(p.name, std::move(surface), p.width, p.height);
  out.id = p.id;
  return out;
}

// The planes of the surface's pixels in `rect` (at the origin), as `pixels::deinterleave` gives
// them from `to_interleaved`: the planes start as the default pixel, and each stored tile is
// written over its part, a tile that holds one pixel throughout its part (checked once, however
// many places share it) by filling, so that padding costs no pass of its own per pixel.
std::vector<psd::Bytes> surface_planes(const corvanthel_raster::Surface& surface,
                                       const corvanthel_geom::Rect& rect, std::size_t total,
                                       const std::vector<bool>& invert) {
  const PixelFormat format = surface.format();
  const SampleType sample = format.sample;
  const std::size_t bps = pixels::bytes_per_sample(sample);
  const std::size_t width = static_cast<std::size_t>(rect.width());
  const std::size_t pixels = static_cast<std::size_t>(rect.area());
  const bool lab16 = format.mode == ColorMode::Lab && sample == SampleType::U16;
  // Starting from the default pixel covers the areas where the surface stores no tile. It takes
  // the same chroma and inversion steps as tile pixels do.
  std::vector<std::uint8_t> fill(surface.default_bytes().begin(), surface.default_bytes().end());
  if (lab16) pixels::lab16_chroma(fill, total, false);
  const auto fill_planes = pixels::deinterleave(fill, total, sample, invert);
  std::vector<psd::Bytes> planes(total);
  for (std::size_t c = 0; c < total; ++c) {
    const auto& v = fill_planes[c];
    // When the bytes of the sample are all alike, one assign fills the plane. A float 1.0, with
    // bytes 3F 80 00 00, needs the copy per sample instead.
    if (std::all_of(v.begin(), v.end(), [&](std::uint8_t b) { return b == v[0]; })) {
      planes[c].assign(pixels * bps, v[0]);
    } else {
      planes[c].resize(pixels * bps);
      for (std::size_t i = 0; i < pixels; ++i)
        std::memcpy(planes[c].data() + i * bps, v.data(), bps);
    }
  }
  const std::size_t bpp = format.bytes_per_pixel();
  // The one pixel of a tile's clip at the tile's corner, when every pixel of the clip is it.
  const auto solid = [&](const corvanthel_raster::Tile& tile, std::size_t w, std::size_t h) {
    std::optional<std::vector<std::uint8_t>> pixel;
    // A tile with less data than a full one is not examined, since the row comparison would read
    // past its end; to_interleaved handles it.
    if (tile.data.size() < corvanthel_raster::kTilePixels * bpp) return pixel;
    const std::uint8_t* data = tile.data.data();
    std::vector<std::uint8_t> row(w * bpp);
    for (std::size_t x = 0; x < w; ++x) std::memcpy(row.data() + x * bpp, data, bpp);
    // Reads from the tile's top-left corner. That is where a clip begins, because rect starts at
    // the origin, a tile boundary.
    for (std::size_t y = 0; y < h; ++y)
      if (std::memcmp(data + y * 256 * bpp, row.data(), row.size()) != 0) return pixel;
    pixel.emplace(data, data + bpp);
    return pixel;
  };
  // Checked once for each tile and clip shape, however many places share the tile.
  std::map<std::tuple<const corvanthel_raster::Tile*, std::int64_t, std::int64_t>,
           std::optional<std::vector<psd::Bytes>>>
      solids;
  // Places without a stored tile are never visited and keep the default pixel.
  for (const auto& [coord, tile] : surface.tiles()) {
    const corvanthel_geom::Rect clip = corvanthel_geom::tile_rect(coord).intersect(rect);
    // The surface may hold tiles outside the pattern's rectangle, and these are not exported.
    if (clip.is_empty()) continue;
    // Bytes in one row of one plane, not pixels.
    const std::size_t w = static_cast<std::size_t>(clip.width()) * bps;
    // try_emplace inserts an empty result for a new key, so a failed check is remembered too. The
    // raw tile pointer is valid as a key because the surface holds its tiles throughout the loop.
    const auto [at, fresh] = solids.try_emplace({tile.get(), clip.width(), clip.height()});
    if (fresh)
      if (auto pixel = solid(*tile, static_cast<std::size_t>(clip.width()),
                             static_cast<std::size_t>(clip.height()))) {
        // Chroma comes before deinterleaving, the reverse of the order in build_surface.
        if (lab16) pixels::lab16_chroma(*pixel, total, false);
        at->second = pixels::deinterleave(*pixel, total, sample, invert);
      }
    if (at->second) {
      for (std::size_t c = 0; c < total; ++c)
        for (std::int64_t y = clip.y0; y < clip.y1; ++y) {
          std::uint8_t* d = planes[c].data() + (static_cast<std::size_t>(y) * width +
                                                static_cast<std::size_t>(clip.x0)) * bps;
          std::memcpy(d, (*at->second)[c].data(), bps);
          for (std::size_t done = bps; done < w; done *= 2)
            std::memcpy(d + done, d, std::min(done, w - done));
        }
      continue;
    }
    // Tiles with differing pixels, and those that solid declined, are read through the surface and
    // copied plane by plane.
    auto samples = surface.to_interleaved(clip);
    if (lab16) pixels::lab16_chroma(samples, total, false);
    const auto part = pixels::deinterleave(samples, total, sample, invert);
    for (std::size_t c = 0; c < total; ++c)
      for (std::int64_t y = clip.y0; y < clip.y1; ++y)
        std::memcpy(
            planes[c].data() +
                (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(clip.x0)) * bps,
            part[c].data() + static_cast<std::size_t>(y - clip.y0) * w, w);
  }
  return planes;
}

}  // namespace

psd::PsdPattern to_psd(const Pattern& pattern) {
  // Works on a copy, so the conversion to RGB below leaves the caller's pattern as it was.
  corvanthel_raster::Surface surface = pattern.surface;
  PixelFormat format = surface.format();
  std::uint32_t mode_number = 3;
  switch (format.mode) {
    case ColorMode::Grayscale: mode_number = 1; break;
    case ColorMode::Rgb: mode_number = 3; break;
    case ColorMode::Cmyk: mode_number = 4; break;
    case ColorMode::Lab: mode_number = 9; break;
    // Modes without a case are exported as RGB, keeping sample type and alpha; mode_number already
    // holds 3.
    default:
      format.mode = ColorMode::Rgb;
      surface = surface.convert(format);
      break;
  }
  const corvanthel_geom::Rect rect{0, 0, static_cast<std::int32_t>(pattern.width),
                                   static_cast<std::int32_t>(pattern.height)};
  const std::size_t colour = corvanthel_color::channels(format.mode);
  const std::size_t total = colour + (format.alpha ? 1 : 0);
  // Only CMYK colour planes are flipped. Alpha stays false, matching what convert_from does on
  // reading.
  std::vector<bool> invert(total, false);
  if (format.mode == ColorMode::Cmyk)
    for (std::size_t c = 0; c < colour; ++c) invert[c] = true;
  auto planes = surface_planes(surface, rect, total, invert);
  psd::PsdPattern out;
  out.name = pattern.name;
  out.id = pattern.id;
  out.mode = mode_number;
  out.width = pattern.width;
  out.height = pattern.height;
  out.depth = depth_bits(format.sample);
  // surface_planes puts alpha last; it is moved to its own field so that planes holds colour
  // alone.
  if (format.alpha && !planes.empty()) {
    out.alpha = std::move(planes.back());
    planes.pop_back();
  }
  out.planes = std::move(planes);
  return out;
}

std::optional<Pattern> from_psd(const psd::PsdPattern& p) {
  try {
    return convert_from(p);
  } catch (const std::bad_alloc&) {
    // A pattern too large for memory is skipped like any other unreadable pattern.
    return std::nullopt;
  }
}

// Gives the patterns in block order. A block that does not parse, or a pattern that cannot be
// converted, is left out without an error.
std::vector<Pattern> from_global_blocks(const corvanthel_doc::Document& doc) {
  std::vector<Pattern> out;
  for (const auto& block : doc.metadata.psd_global_blocks) {
    if (!is_pattern_key(block.key) || !block.data) continue;
    auto parsed = psd::parse_pattern_block(*block.data);
    if (!parsed) continue;
    for (const auto& p : *parsed)
      if (auto pattern = from_psd(p)) out.push_back(std::move(*pattern));
  }
  return out;
}

// When the stored blocks still decode to the document's patterns, in the same order, they are
// returned untouched, which keeps their original bytes. Otherwise one newly written block takes
// the place of the pattern blocks.
std::vector<corvanthel_doc::PsdGlobalBlock> export_global_blocks(
    const corvanthel_doc::Document& doc) {
  const auto stored = from_global_blocks(doc);
  const auto same = [](const Pattern& a, const Pattern& b) {
    return a.width == b.width && a.height == b.height && a.id == b.id && a.name == b.name &&
           a.surface == b.surface;
  };
  // The sizes are compared first, because this form of std::equal would read past the end of a
  // shorter doc.patterns.
  if (stored.size() == doc.patterns.size() &&
      std::equal(stored.begin(), stored.end(), doc.patterns.begin(), same))
    return doc.metadata.psd_global_blocks;
  std::vector<psd::PsdPattern> psd_patterns;
  psd_patterns.reserve(doc.patterns.size());
  for (const auto& p : doc.patterns) psd_patterns.push_back(to_psd(p));
  auto written = psd::write_pattern_block(psd_patterns);
  const auto bytes = corvanthel_doc::share_bytes(written ? std::move(*written) : psd::Bytes{});
  // One block holds the patterns whatever their own depths: a 16-bit document gets Pat2.
  const corvanthel_doc::PsdGlobalBlock fresh{psd::key_of("8BIM"), key_for(doc.depth), bytes};
  std::vector<corvanthel_doc::PsdGlobalBlock> out;
  bool placed = false;
  for (const auto& block : doc.metadata.psd_global_blocks) {
    if (!is_pattern_key(block.key)) {
      out.push_back(block);
    } else if (!placed) {
      out.push_back(fresh);
      placed = true;
    }
  }
  // Reached when the document had no pattern block. Without patterns nothing is added, so an empty
  // block does not appear.
  if (!placed && !doc.patterns.empty()) out.push_back(fresh);
  return out;
}

// An unreadable file is an error, but a single pattern that cannot be converted is just left out,
// so the result can be shorter than the file's list or empty.
corvanthel_base::Expected<std::vector<Pattern>, MapError> read_pat(
    std::span<const std::uint8_t> bytes) {
  auto parsed = psd::parse_pat_file(bytes);
  if (!parsed)
    return std::unexpected(MapError{MapErrorCode::Unreadable,
                                    "not a readable .pat file: " + psd::to_string(parsed.error())});
  std::vector<Pattern> out;
  for (const auto& p : *parsed)
    if (auto pattern = from_psd(p)) out.push_back(std::move(*pattern));
  return out;
}

// Patterns go through to_psd first, so modes it has no number for are written as RGB. A failure of
// the writer is returned with its message.
corvanthel_base::Expected<std::vector<std::uint8_t>, MapError> write_pat(
    std::span<const Pattern> patterns) {
  std::vector<psd::PsdPattern> psd_patterns;
  psd_patterns.reserve(patterns.size());
  for (const auto& p : patterns) psd_patterns.push_back(to_psd(p));
  auto bytes = psd::write_pat_file(psd_patterns);
  if (!bytes)
    return std::unexpected(MapError{MapErrorCode::Unwritable, psd::to_string(bytes.error())});
  return std::move(*bytes);
}

}  // namespace corvanthel_io::pattern_map
