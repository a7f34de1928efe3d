// Surface: the sparse, tiled, copy-on-write raster that holds the pixels of every layer, mask,
// channel, pattern and work buffer.
//
// A surface covers every 32-bit pixel coordinate. It stores 256 × 256 tiles only where pixels
// were written; every other pixel reads as the default pixel. Tiles are shared by reference
// count between copies, and a tile is copied only when it is written while shared, so copying a
// surface copies the tile map but no pixels.
//
// A surface has no lock: at any time it has one writer or any number of readers. Tiles may
// cross threads freely; a tile that more than one holder references is never written. One
// exception: `write_region` calls over rectangles that share no pixel may run at once when every
// tile they touch is stored and held by the surface alone, since such a write only finds those
// tiles and changes their pixels in its rectangle.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_raster {

using corvanthel_geom::Rect;
using corvanthel_geom::TileCoord;

// Pixels per tile (256 × 256).
inline constexpr std::size_t kTilePixels = 65536;

// A zero-filled byte block of fixed size. Fresh blocks come straight from the allocator's zeroed
// memory, with no fill pass.
class TileData {
 public:
  TileData() = default;
  // `size` zero bytes.
  explicit TileData(std::size_t size);
  // `size` bytes of unspecified value, for a writer that sets every byte.
  [[nodiscard]] static TileData for_overwrite(std::size_t size);
  TileData(const TileData& other);
  TileData& operator=(const TileData& other);
  TileData(TileData&&) noexcept = default;
  TileData& operator=(TileData&&) noexcept = default;

  std::uint8_t* data() { return bytes_.get(); }
  [[nodiscard]] const std::uint8_t* data() const { return bytes_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }
  std::uint8_t* begin() { return data(); }
  std::uint8_t* end() { return data() + size_; }
  [[nodiscard]] const std::uint8_t* begin() const { return data(); }
  [[nodiscard]] const std::uint8_t* end() const { return data() + size_; }
  operator std::span<std::uint8_t>() { return {data(), size_}; }
  operator std::span<const std::uint8_t>() const { return {data(), size_}; }

  friend bool operator==(const TileData& a, const TileData& b);

 private:
  struct Free {
    void operator()(std::uint8_t* p) const noexcept;
  };
  std::unique_ptr<std::uint8_t[], Free> bytes_;
  std::size_t size_ = 0;
};

// One 256 × 256 block of encoded pixels: 65,536 × bytes per pixel bytes, rows top to bottom,
// pixel (column, row) at byte (row × 256 + column) × bytes per pixel. A tile knows neither its
// format nor its position.
struct Tile {
  TileData data;

  Tile() = default;
  // A tile of `size` zero bytes.
  explicit Tile(std::size_t size) : data(size) {}
};

using TileMap = std::map<TileCoord, std::shared_ptr<Tile>>;

// The per-pixel conversion a reader applies: `to_rgba` or `to_rgba_unclamped`.
using RgbaConvert = Rgba (*)(const PixelFormat&, std::span<const float>);

// The default pixel is bytes per pixel bytes of the format, and every tile present is
// 65,536 × bytes per pixel bytes; the state is private so that this holds by construction.
class Surface {
 public:
  // A surface with an all-zero default pixel and no tiles.
  explicit Surface(const PixelFormat& format);
  // A surface whose default pixel encodes `pixel` (missing values leave zero bytes, extra values
  // are ignored), with no tiles.
  [[nodiscard]] static Surface with_default(const PixelFormat& format,
                                            std::span<const float> pixel);
  // A surface whose default pixel is the encoded `bytes`, with no tiles. Anything but bytes per
  // pixel bytes stops with the internal error "default pixel length mismatch".
  [[nodiscard]] static Surface with_default_bytes(const PixelFormat& format,
                                                  std::span<const std::uint8_t> bytes);

  // Copying shares every tile; no pixel bytes are copied.
  Surface(const Surface&) = default;
  Surface& operator=(const Surface&) = default;
  Surface(Surface&&) noexcept = default;
  Surface& operator=(Surface&&) noexcept = default;

  // Structural equality: same format and default bytes, same coordinates, and at each the same
  // tile or tiles with equal bytes. A tile equal to the default still counts.
  friend bool operator==(const Surface& a, const Surface& b);

  // The format of the default pixel and of every tile.
  [[nodiscard]] const PixelFormat& format() const { return format_; }
  // The tiles that exist, ordered by column, then row. One tile may stand at several places.
  [[nodiscard]] const TileMap& tiles() const { return tiles_; }
  // The encoded default pixel (bytes per pixel bytes); every pixel of an absent tile reads as it.
  [[nodiscard]] std::span<const std::uint8_t> default_bytes() const { return default_; }

  // Puts `tile` at `coord`, replacing any tile there; the tile may be shared. A null tile, or one
  // of any size but 65,536 × bytes per pixel bytes, stops with the internal error "tile does not
  // match the surface format" before anything changes.
  void set_tile(TileCoord coord, std::shared_ptr<Tile> tile);
  // `set_tile` for each pair, in any order (a coordinate listed twice keeps its last tile); the
  // pairs are sorted and each placed beside the one before it, with no search of the map. Every
  // tile is checked before anything changes.
  void set_tiles(std::vector<std::pair<TileCoord, std::shared_ptr<Tile>>> tiles);
  // Removes the tile at `coord`, if any; its pixels read as the default again.
  void remove_tile(TileCoord coord);
  // Removes every tile.
  void clear_tiles();

  // A new tile of this format with every pixel `pixel`; not inserted.
  [[nodiscard]] std::shared_ptr<Tile> solid_tile(std::span<const float> pixel) const;

  // ---- Pixel access (working values) ----

  // Decodes the first min(out.size(), samples per pixel) samples of pixel (x, y).
  void read_pixel(std::int32_t x, std::int32_t y, std::span<float> out) const;
  // Encodes the first min(values.size(), samples per pixel) values into pixel (x, y).
  void write_pixel(std::int32_t x, std::int32_t y, std::span<const float> values);
  // Straight RGBA of pixel (x, y).
  [[nodiscard]] Rgba rgba(std::int32_t x, std::int32_t y) const;
  // The default pixel decoded.
  [[nodiscard]] std::vector<float> default_pixel() const;

  // ---- Regions (row by row from the top, samples per pixel values a pixel) ----

  [[nodiscard]] std::vector<float> read_region(const Rect& rect) const;
  // As `read_region`, into `out` (cleared and resized; its capacity is reused).
  void read_region_into(const Rect& rect, std::vector<float>& out) const;
  // As `read_region`, into `out`, which must hold exactly width × height × samples per pixel
  // values (any other count stops with the internal error "region data length mismatch").
  void read_region_to(const Rect& rect, std::span<float> out) const;
  // Writes exactly width × height × samples per pixel values; any other count stops with the
  // internal error "region data length mismatch" before anything changes.
  void write_region(const Rect& rect, std::span<const float> values);
  // Gives every pixel of `rect` the first samples per pixel values of `pixel`.
  void fill_rect(const Rect& rect, std::span<const float> pixel);

  // ---- Tiles and bounds ----

  // The tile at `coord`, held by this surface alone; created from the default when absent,
  // copied first when shared.
  Tile& tile_mut(TileCoord coord);
  // `tile_mut` for every coordinate of `coords` at once: the copies of shared
  // tiles and the new tiles of absent ones take their memory as `fresh_tiles` does, from the
  // blocks of dead tiles first and from one region for the rest, instead of a fresh allocation
  // each whose pages fault in one by one. For a writer about to change many tiles a part at a
  // time; the pixels stay as they are.
  void own_tiles(std::span<const TileCoord> coords);
  // Removes the tiles `rect` touches and returns one pair for every tile coordinate it touches,
  // in row order; absent coordinates get one shared tile filled with the default.
  std::vector<std::pair<TileCoord, std::shared_ptr<Tile>>> take_tiles(const Rect& rect);
  // The same, with `absent[i]` set to 1 where pair i's coordinate had no tile and 0 elsewhere.
  std::vector<std::pair<TileCoord, std::shared_ptr<Tile>>> take_tiles(
      const Rect& rect, std::vector<std::uint8_t>& absent);
  // Whether any tile exists at a tile coordinate `rect` touches.
  [[nodiscard]] bool has_tiles_in(const Rect& rect) const;
  // Union of the pixel rectangles of all tiles; (0, 0, 0, 0) without tiles.
  [[nodiscard]] Rect tile_bounds() const;
  // Smallest rectangle holding every pixel whose bytes differ from the default; (0, 0, 0, 0)
  // when there is none.
  [[nodiscard]] Rect content_bounds() const;
  // A loop that calls run(body, i) once for every i below n, in any order and on any threads.
  using IndexLoop = void (*)(std::size_t n, const void* body,
                             void (*run)(const void* body, std::size_t i));
  // The same rectangle, the tiles of the outermost ring scanned by `each` (the surface runs no
  // loop of its own on other threads: a caller that runs pool loops passes one).
  [[nodiscard]] Rect content_bounds(IndexLoop each) const;
  // Removes every tile whose pixels all equal the default, byte for byte.
  void prune();

  // ---- Conversion and bulk access ----

  // A new surface of `target` holding these pixels; absent tiles stay absent.
  [[nodiscard]] Surface convert(const PixelFormat& target) const;
  // Straight RGBA of every pixel of `rect` through `convert` into `out` (at least width × height
  // entries).
  void read_rgba_with(const Rect& rect, std::span<Rgba> out, RgbaConvert convert) const;
  // 8-bit straight RGBA of every pixel of `rect` into `out` (at least width × height entries).
  void read_rgba8_into(const Rect& rect, std::span<std::array<std::uint8_t, 4>> out) const;
  // The stored bytes of `rect`, pixel after pixel.
  [[nodiscard]] std::vector<std::uint8_t> to_interleaved(const Rect& rect) const;
  // Stores exactly width × height × bytes per pixel bytes into `rect`; any other count stops
  // with the internal error "interleaved length mismatch" before anything changes.
  void write_interleaved(const Rect& rect, std::span<const std::uint8_t> bytes);
  // A new surface of `format` (zero default) holding `bytes` at `rect`.
  [[nodiscard]] static Surface from_interleaved(const PixelFormat& format, const Rect& rect,
                                                std::span<const std::uint8_t> bytes);
  // Entry i of `out` is sample `channel` of pixel (x0 + step × i, y); a step below 1 counts as 1.
  void sample_row_strided(std::int32_t y, std::int32_t x0, std::int32_t step, std::size_t channel,
                          std::span<float> out) const;

 private:
  std::vector<std::uint8_t> default_;
  TileMap tiles_;
  PixelFormat format_;

  // A new tile filled with the default pixel.
  [[nodiscard]] std::shared_ptr<Tile> default_tile() const;
  // The tile at `coord` for a writer that changes the pixels of `clip` (inside the tile): as
  // `tile_mut`, except that when `clip` covers the whole tile an absent or shared tile is
  // replaced by a fresh one without filling or copying bytes that are about to be overwritten.
  Tile& tile_for_write(TileCoord coord, const Rect& clip);
  [[nodiscard]] const Tile* find_tile(TileCoord coord) const;
};

}  // namespace corvanthel_raster
