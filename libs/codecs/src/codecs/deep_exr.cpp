// Deep OpenEXR parts: the OpenEXR library parses the header section; everything after it
// (offset tables, chunk headers, sample-count tables, sample data) is read here with our own
// little-endian cursor, in two passes: counts first, so that the sample arrays are sized and
// checked against the limits before any sample data is unpacked.
#include "corvanthel_codecs/codecs/deep_exr.hpp"

#include "exr_header.hpp"
#include "exr_stream.hpp"

#include <fmt/format.h>

#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfMultiPartInputFile.h>
#include <ImfPartType.h>
#include <ImfTileDescription.h>

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>

namespace corvanthel_codecs::deep_exr {

namespace {

using S = std::span<const std::uint8_t>;

std::unexpected<CodecError> err(std::string m) {
  return std::unexpected(CodecError::malformed(Format::OpenExr, std::move(m)));
}
// Kept apart from err so that a caller can tell a feature this reader lacks from a damaged file.
std::unexpected<CodecError> unsup(std::string m) {
  return std::unexpected(CodecError::unsupported(Format::OpenExr, std::move(m)));
}

// Both helpers clamp to UINT64_MAX. A position built from huge header values then fails the later
// comparison with the file size, where a wrapped sum could look like a small, valid offset.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

std::string method_name(int m) {
  switch (m) {
    case 0: return "NONE";
    case 1: return "RLE";
    case 2: return "ZIPS";
    case 3: return "ZIP16";
    case 4: return "PIZ";
    case 5: return "PXR24";
    case 6: return "B44";
    case 7: return "B44A";
    case 8: return "DWAA(45)";
    case 9: return "DWAB(45)";
    case 10: return "HTJ2K256";
    case 11: return "HTJ2K32";
    default: return fmt::format("method {}", m);
  }
}

std::unexpected<CodecError> unsupported_method(int m) {
  return unsup(fmt::format("deep data with {} compression (NONE, RLE and ZIPS are supported)",
                           method_name(m)));
}

// Keeps pos at or below the size of bytes, so the subtraction in read_exact cannot wrap. Reads
// return views into the file and copy nothing.
struct Cursor {
  S bytes;
  std::size_t pos = 0;

  corvanthel_base::Expected<S, CodecError> read_exact(std::uint64_t n, std::string_view what) {
    if (n > bytes.size() - pos) {
      // After a failed read the cursor stays at the end, so any later read of one or more bytes
      // fails as well.
      pos = bytes.size();
      return err(fmt::format("truncated file while reading {}", what));
    }
    const S out = bytes.subspan(pos, static_cast<std::size_t>(n));
    pos += static_cast<std::size_t>(n);
    return out;
  }
  corvanthel_base::Expected<std::int32_t, CodecError> i32() {
    auto b = read_exact(4, "an i32");
    if (!b) return std::unexpected(b.error());
    return static_cast<std::int32_t>(std::uint32_t{(*b)[0]} | (std::uint32_t{(*b)[1]} << 8) |
                                     (std::uint32_t{(*b)[2]} << 16) |
                                     (std::uint32_t{(*b)[3]} << 24));
  }
  corvanthel_base::Expected<std::uint64_t, CodecError> u64() {
    auto b = read_exact(8, "a u64");
    if (!b) return std::unexpected(b.error());
    std::uint64_t v = 0;
    // Starts with the last byte, which is the most significant in little-endian order, and shifts
    // it up as the lower ones follow.
    for (int i = 7; i >= 0; --i) v = (v << 8) | (*b)[static_cast<std::size_t>(i)];
    return v;
  }
  // An offset equal to the file size is accepted, and the next read then reports the truncation. A
  // refused offset leaves pos unchanged.
  corvanthel_base::Expected<void, CodecError> seek_to(std::uint64_t offset) {
    if (offset > bytes.size())
      return err(fmt::format("chunk offset {} points past the end of the file", offset));
    pos = static_cast<std::size_t>(offset);
    return {};
  }
};

// The offset just past the header section.
corvanthel_base::Expected<std::uint64_t, CodecError> header_end(S b) {
  // The callback ignores the attributes; only the position where the walk ends is wanted.
  const auto end = exr::walk_headers(b, [](int, std::string_view, std::string_view, S) {});
  if (!end) return err("the header section is malformed or cut short");
  return *end;
}

// What the first pass learns about a chunk and the second needs to find and unpack its samples. x0
// and y0 count from the corner of the data window. Entries k and k+1 of cumulative bound the
// samples of the block's pixel k, so the vector has one entry more than the block has pixels and
// starts with 0.
struct Block {
  std::uint64_t offset = 0;
  std::uint64_t packed_count_size = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t unpacked_size = 0;
  std::uint32_t x0 = 0, y0 = 0, row_width = 0, rows = 0;
  std::vector<std::uint32_t> cumulative;
};

}  // namespace

// Returns exactly `expected` bytes or an error. RLE and zlib data both pass through the two
// reordering steps at the end, so those belong after the switch and not in one of its cases.
corvanthel_base::Expected<Bytes, CodecError> decompress(int method,
                                                        std::span<const std::uint8_t> packed,
                                                        std::size_t expected,
                                                        std::string_view what) {
  // Data that would not shrink is stored as it is, without the predictor and the byte split, so
  // equal sizes must return before those steps are undone. This also handles empty data with
  // nothing expected.
  if (packed.size() == expected) return Bytes(packed.begin(), packed.end());
  Bytes out;
  // The reservation stops at 1 MiB, so a large declared size takes memory only as real output
  // arrives.
  out.reserve(std::min<std::size_t>(expected, 1 << 20));
  switch (method) {
    // Uncompressed data of the right size has returned already, so reaching this case means that
    // the sizes differ.
    case 0:
      return err(fmt::format("{}: expected {} uncompressed bytes, found {}", what, expected,
                             packed.size()));
    case 1: {
      std::size_t i = 0;
      while (i < packed.size()) {
        // The count byte is signed. Zero or more repeats the next byte count + 1 times, so 0x03
        // 0x41 gives four bytes of 0x41. A negative count copies literals: 0xFD is -3 and copies
        // the next three bytes.
        const auto c = static_cast<std::int8_t>(packed[i]);
        if (c >= 0) {
          const std::size_t run = static_cast<std::size_t>(c) + 1;
          // Tested before the insert, so the output never grows past the expected size.
          if (out.size() + run > expected)
            return err(fmt::format("{}: RLE data expands past {} bytes", what, expected));
          if (i + 1 >= packed.size())
            return err(fmt::format("{}: RLE run points past the compressed data", what));
          out.insert(out.end(), run, packed[i + 1]);
          i += 2;
        } else {
          // Widened to int before the sign change, because 128, the negative of -128, does not fit
          // in 8 signed bits.
          const std::size_t n = static_cast<std::size_t>(-static_cast<int>(c));
          if (out.size() + n > expected)
            return err(fmt::format("{}: RLE data expands past {} bytes", what, expected));
          if (packed.size() - i - 1 < n)
            return err(fmt::format("{}: RLE run points past the compressed data", what));
          out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(i + 1),
                     packed.begin() + static_cast<std::ptrdiff_t>(i + 1 + n));
          i += 1 + n;
        }
      }
      if (out.size() != expected)
        return err(fmt::format("{}: RLE data expands to {} bytes, expected {}", what, out.size(),
                               expected));
      break;
    }
    case 2: {
      z_stream z{};
      if (inflateInit(&z) != Z_OK) return err(fmt::format("{}: zlib data is malformed", what));
      // Ends the zlib stream on each way out of this case, including the error returns.
      struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
      } end{&z};
      z.next_in = const_cast<Bytef*>(packed.data());
      z.avail_in = static_cast<uInt>(std::min<std::size_t>(packed.size(), UINT32_MAX));
      std::uint8_t buf[65536];
      // One byte more than expected is allowed, which is enough to show that the stream is too
      // long without unpacking the rest of it. Since the loop stops at cap, cap - out.size() stays
      // above 0.
      const std::size_t cap = expected + 1;
      for (;;) {
        z.next_out = buf;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(sizeof buf, cap - out.size()));
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = static_cast<std::size_t>(z.next_out - buf);
        out.insert(out.end(), buf, buf + got);
        if (rc == Z_STREAM_END || out.size() >= cap) break;
        // A call that yields no output with no input left means that the stream was cut short;
        // without this test the loop would have no reason to stop.
        if (rc != Z_OK || (got == 0 && z.avail_in == 0))
          return err(fmt::format("{}: zlib data is malformed", what));
      }
      if (out.size() != expected)
        return err(fmt::format("{}: zlib data expands to {} bytes, expected {}", what, out.size(),
                               expected));
      break;
    }
    default: return unsupported_method(method);
  }
  // Undo the predictor, then the split into even and odd bytes.
  for (std::size_t i = 1; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(out[i - 1] + out[i] - 128);
  // The loop above has undone the predictor, in which a byte holds the difference from its
  // neighbour plus 128: stored 10, 130, 127 became 10, 12, 11. It works in place because each step
  // needs the finished byte before it.
  Bytes scratch(out.size());
  // The first half holds the bytes of even positions and takes the extra one when the count is
  // odd: of 5 bytes, the first three go to positions 0, 2, 4 and the last two to 1, 3.
  const std::size_t h = (out.size() + 1) / 2;
  for (std::size_t k = 0; k < h; ++k) scratch[2 * k] = out[k];
  for (std::size_t k = 0; h + k < out.size(); ++k) scratch[2 * k + 1] = out[h + k];
  return scratch;
}

namespace {

// The first deep part of a file, as the headers describe it.
struct DeepPart {
  std::size_t index = 0;    // among the file's parts
  std::uint64_t table = 0;  // position of its offset table
  std::uint64_t chunk_count = 0;
  bool multi = false;  // each chunk starts with its part number
  int compression = 0;
  // Scan-line chunks name their row in data-window coordinates, so this is subtracted to get an
  // image row.
  std::int64_t y_min = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Empty for a scan-line part; its presence decides the chunk header's shape and the grid.
  std::optional<Imf::TileDescription> tiles;
  std::vector<std::pair<std::string, int>> channels;  // name, pixel type
  // Runs parallel to channels, with the same index for the same channel.
  std::vector<std::uint64_t> channel_size;            // bytes of one sample of each channel
  std::uint64_t sample_size = 0;                      // bytes of one sample of all channels
};

// The headers through the OpenEXR library: the first deep part, checked against the limits,
// and where its offset table lies (after the tables of the parts before it).
corvanthel_base::Expected<DeepPart, CodecError> read_part(S bytes, const Limits& limits) {
  // The counts of the other parts matter too, because the offset tables stand one after another
  // and the position of this one depends on those before it.
  struct PartFacts {
    bool deep = false;
    std::uint64_t chunk_count = 0;
  };
  std::vector<PartFacts> parts;
  DeepPart part;
  std::int64_t width64 = 0, height64 = 0;
  // The size test is needed here because nothing has yet checked that the file is this long.
  part.multi = bytes.size() >= 8 && (bytes[5] & 0x10) != 0;
  // Comes before the library sees the data, so a file that fails the precheck never reaches its
  // parser.
  if (auto ok = exr::precheck(bytes, limits); !ok) return std::unexpected(ok.error());
  try {
    exr::MemoryIStream stream(bytes);
    // The library runs without extra threads and is told not to rebuild a damaged offset table,
    // since the offsets are read separately by read_offsets.
    Imf::MultiPartInputFile file(stream, 0, false);
    bool found = false;
    for (int i = 0; i < file.parts(); ++i) {
      const Imf::Header& h = file.header(i);
      PartFacts f;
      f.deep = h.hasType() && (h.type() == Imf::DEEPSCANLINE || h.type() == Imf::DEEPTILE);
      const Imath::Box2i dw = h.dataWindow();
      // The window includes both ends, so 0 to 9 is 10 wide. The sum is done in 64 bits because
      // the difference of two extreme int values would overflow.
      const std::int64_t w = std::int64_t{dw.max.x} - dw.min.x + 1;
      const std::int64_t ht = std::int64_t{dw.max.y} - dw.min.y + 1;
      if (h.hasChunkCount()) {
        // A negative count becomes 0, since the cast would turn it into a huge number.
        f.chunk_count = static_cast<std::uint64_t>(std::max(h.chunkCount(), 0));
      } else if (h.hasTileDescription()) {
        const auto& td = h.tileDescription();
        // A tile side of 0 is raised to 1 to keep the division below defined. The division rounds
        // up: 100 pixels in tiles of 32 need 4.
        const std::uint64_t tw = std::max(1u, td.xSize), th = std::max(1u, td.ySize);
        f.chunk_count =
            sat_mul((static_cast<std::uint64_t>(std::max<std::int64_t>(w, 0)) + tw - 1) / tw,
                    (static_cast<std::uint64_t>(std::max<std::int64_t>(ht, 0)) + th - 1) / th);
      } else {
        f.chunk_count = static_cast<std::uint64_t>(std::max<std::int64_t>(ht, 0));
      }
      // Only the first deep part is taken, and the loop goes on merely to record the other parts.
      // What is needed later is copied out, because the headers go away with file at the end of
      // the try block.
      if (f.deep && !found) {
        found = true;
        part.index = static_cast<std::size_t>(i);
        part.compression = static_cast<int>(h.compression());
        part.y_min = dw.min.y;
        width64 = w;
        height64 = ht;
        if (h.hasTileDescription()) part.tiles = h.tileDescription();
        for (auto it = h.channels().begin(); it != h.channels().end(); ++it)
          part.channels.emplace_back(it.name(), static_cast<int>(it.channel().type));
      }
      parts.push_back(f);
    }
    if (!found) return unsup("the file has no deep part");
  } catch (const std::exception& e) {
    // The library reports damage by throwing; the exception stops here and becomes an ordinary
    // error result.
    return err(e.what());
  }
  // Methods 0, 1 and 2 are the ones decompress can undo. Refusing the others here spares reading
  // the tables and gives a clear message.
  if (part.compression > 2) return unsupported_method(part.compression);
  if (width64 <= 0 || height64 <= 0) return err("the data window is empty");
  // After this test both sides fit in 32 bits, which the casts below rely on.
  if (width64 >= (std::int64_t{1} << 32) || height64 >= (std::int64_t{1} << 32))
    return err("the data window is too large");
  part.width = static_cast<std::uint32_t>(width64);
  part.height = static_cast<std::uint32_t>(height64);
  // A first bound from the image size alone, as if each pixel had one float per channel. The real
  // number of samples is known only after the first pass, and sized_image checks it then. A part
  // without channels counts as having one.
  if (auto ok = limits.check_bytes(part.width, part.height,
                                   std::max<std::uint64_t>(part.channels.size(), 1) * 4);
      !ok)
    return std::unexpected(ok.error());
  for (const auto& [_, type] : part.channels) {
    // Type 1 is half precision with 2 bytes; the other types take 4. A half channel and a float
    // channel together give a sample_size of 6.
    part.channel_size.push_back(type == 1 ? 2 : 4);
    part.sample_size += part.channel_size.back();
  }
  auto end = header_end(bytes);
  if (!end) return std::unexpected(end.error());
  part.table = *end;
  // Each table entry takes 8 bytes. With headers ending at byte 1000 and 50 chunks in the part
  // before, this table starts at 1400.
  for (std::size_t i = 0; i < part.index; ++i)
    part.table =
        sat_add(part.table, sat_mul(std::min<std::uint64_t>(parts[i].chunk_count, 16777216), 8));
  part.chunk_count = parts[part.index].chunk_count;
  return part;
}

// The chunk offsets of the part's table, read at the cursor.
corvanthel_base::Expected<std::vector<std::uint64_t>, CodecError> read_offsets(
    Cursor& cur, std::uint64_t chunk_count) {
  std::vector<std::uint64_t> entries;
  // The chunk count comes from the file, so the reservation is capped; if the count is too high,
  // reading fails at the end of the data.
  entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(chunk_count, 1048576)));
  for (std::uint64_t i = 0; i < chunk_count; ++i) {
    auto v = cur.u64();
    if (!v) return std::unexpected(v.error());
    entries.push_back(*v);
  }
  return entries;
}

// The blocks a part is stored in: one per scan line, or single-level tiles.
struct Grid {
  // Only tiled parts use this to turn tile coordinates into a block number; tile_w and tile_h are
  // the full tile size, before clipping at the edges.
  std::uint64_t tiles_across = 1;
  std::uint64_t block_count = 0;
  std::uint32_t tile_w = 0;
  std::uint32_t tile_h = 1;
};

corvanthel_base::Expected<Grid, CodecError> block_grid(const DeepPart& part) {
  // A scan-line part is treated as blocks of full width and one row, as many as the image has
  // rows.
  Grid g{1, part.height, part.width, 1};
  if (!part.tiles) return g;
  // Other modes store several levels, for which the single numbering of blocks used here has no
  // place.
  if (part.tiles->mode != Imf::ONE_LEVEL)
    return unsup("deep mip-map or rip-map tiles (single-level tiles are supported)");
  g.tile_w = std::max(1u, part.tiles->xSize);
  g.tile_h = std::max(1u, part.tiles->ySize);
  // Rounds up, so a partly filled tile at the right or bottom edge counts: 100 pixels at 32 per
  // tile make 4.
  g.tiles_across = sat_add(part.width, g.tile_w - 1) / g.tile_w;
  const std::uint64_t down = sat_add(part.height, g.tile_h - 1) / g.tile_h;
  if (__builtin_mul_overflow(g.tiles_across, down, &g.block_count))
    return err("tile count overflows");
  return g;
}

// The two passes over the chunks of a part: the sample counts of every chunk first, so that the
// sample arrays are sized and checked before any sample data is unpacked, then the samples.
class DeepReader {
 public:
  // Holds references to the part and the grid and a view of the file, all of which must outlive
  // the reader. A block covers at least one pixel, so limiting seen_ to the pixel count costs a
  // valid grid nothing.
  DeepReader(S bytes, const DeepPart& part, const Grid& grid, std::uint64_t chunk_area)
      : bytes_(bytes),
        part_(part),
        grid_(grid),
        chunk_area_(chunk_area),
        pixel_count_(std::uint64_t{part.width} * part.height),
        counts_(static_cast<std::size_t>(pixel_count_), 0),
        seen_(static_cast<std::size_t>(std::min<std::uint64_t>(grid.block_count, pixel_count_)),
              false) {}

  // Pass 1: the header and sample-count table of the chunk at `offset`.
  corvanthel_base::Expected<Block, CodecError> read_counts(std::uint64_t offset);
  // Every block of the grid has its chunk.
  [[nodiscard]] corvanthel_base::Expected<void, CodecError> check_complete() const;
  // The image with room for every sample, within the limits.
  corvanthel_base::Expected<DeepImage, CodecError> sized_image(const Limits& limits);
  // Pass 2: the sample data of one chunk into the image.
  corvanthel_base::Expected<void, CodecError> read_samples(const Block& blk, DeepImage& out);

 private:
  // The chunk's place in the grid, from its scan line or tile coordinates.
  corvanthel_base::Expected<std::uint64_t, CodecError> read_block_position(Block& blk);

  S bytes_;
  const DeepPart& part_;
  const Grid& grid_;
  // The byte just after this part's offset table; a chunk that claims to start earlier would lie
  // in the headers or tables.
  std::uint64_t chunk_area_;
  // Declared before counts_ and seen_ because their initialisers use it, and members are built in
  // order of declaration.
  std::uint64_t pixel_count_;
  Cursor cur_{bytes_};
  std::vector<std::uint32_t> counts_;  // samples of each pixel
  std::vector<bool> seen_;             // blocks that have a chunk
};

// Reads the coordinates at the cursor, fills in the block's corner and size, and returns its
// number in the grid. The cursor is left at the three size fields, where read_counts goes on.
corvanthel_base::Expected<std::uint64_t, CodecError> DeepReader::read_block_position(Block& blk) {
  if (!part_.tiles) {
    auto y = cur_.i32();
    if (!y) return std::unexpected(y.error());
    // With y_min at -10, row -8 becomes 2. The subtraction needs 64 bits because both values may
    // lie at opposite ends of the int range.
    const std::int64_t rel = std::int64_t{*y} - part_.y_min;
    if (rel < 0 || rel >= part_.height)
      return err(fmt::format("scan line block y={} is outside the data window", *y));
    blk.y0 = static_cast<std::uint32_t>(rel);
    blk.row_width = part_.width;
    blk.rows = 1;
    return static_cast<std::uint64_t>(rel);
  }
  std::int32_t v[4];
  // The four values are tile x, tile y, level x and level y.
  for (auto& x : v) {
    auto r = cur_.i32();
    if (!r) return std::unexpected(r.error());
    x = *r;
  }
  if (v[2] != 0 || v[3] != 0)
    return err(fmt::format("deep tile at level ({},{}); only level 0 exists in a single-level file",
                           v[2], v[3]));
  // The signs are tested first, so the casts to unsigned that follow cannot turn a negative
  // coordinate into a large one.
  if (v[0] < 0 || v[1] < 0 || static_cast<std::uint64_t>(v[0]) >= grid_.tiles_across ||
      std::uint64_t(v[1]) * grid_.tile_h >= part_.height)
    return err(fmt::format("tile ({},{}) is outside the data window", v[0], v[1]));
  const std::uint64_t x0 = std::uint64_t(v[0]) * grid_.tile_w;
  const std::uint64_t y0 = std::uint64_t(v[1]) * grid_.tile_h;
  blk.x0 = static_cast<std::uint32_t>(x0);
  blk.y0 = static_cast<std::uint32_t>(y0);
  // Edge tiles are clipped to the image: with a width of 100 and tiles of 32, tile 3 starts at 96
  // and is 4 pixels wide.
  blk.row_width =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(part_.width, x0 + grid_.tile_w) - x0);
  blk.rows =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(part_.height, y0 + grid_.tile_h) - y0);
  // Tiles are numbered row by row: tile (1,2) in a grid 4 across is block 2 * 4 + 1 = 9.
  return std::uint64_t(v[1]) * grid_.tiles_across + std::uint64_t(v[0]);
}

// Walks a chunk from its optional part number through position and sizes to the count table, which
// it unpacks into counts_ for the whole image and into the block's own cumulative list. The sample
// data stays untouched; only its position and sizes are kept.
corvanthel_base::Expected<Block, CodecError> DeepReader::read_counts(std::uint64_t offset) {
  const std::uint32_t width = part_.width;
  if (offset < chunk_area_ || offset >= bytes_.size())
    return err(fmt::format("chunk offset {} is outside the chunk area of the file", offset));
  if (auto ok = cur_.seek_to(offset); !ok) return std::unexpected(ok.error());
  if (part_.multi) {
    auto p = cur_.i32();
    if (!p) return std::unexpected(p.error());
    if (*p < 0 || static_cast<std::size_t>(*p) != part_.index)
      return err(fmt::format("chunk declares part {}, expected {}", *p, part_.index));
  }
  Block blk;
  blk.offset = offset;
  const auto block_number = read_block_position(blk);
  if (!block_number) return std::unexpected(block_number.error());
  // A block may appear once. A second chunk for it would overwrite the counts of the first, and
  // the arrays sized from them would no longer match both.
  if (*block_number >= grid_.block_count || *block_number >= seen_.size() || seen_[*block_number])
    return err(fmt::format("two chunks cover block {}", *block_number));
  seen_[*block_number] = true;
  std::uint64_t sizes[3];
  // In file order: packed size of the count table, packed size of the sample data, unpacked size
  // of the sample data.
  for (auto& s : sizes) {
    auto r = cur_.u64();
    if (!r) return std::unexpected(r.error());
    s = *r;
  }
  const std::uint64_t left = bytes_.size() - cur_.pos;
  // Compares in two steps, because the sum of two sizes from the file could wrap round and pass.
  if (sizes[0] > left || sizes[1] > left - sizes[0])
    return err("deep chunk sizes point past the end of the file");
  blk.packed_count_size = sizes[0];
  blk.packed_size = sizes[1];
  blk.unpacked_size = sizes[2];
  auto table_bytes = cur_.read_exact(sizes[0], "the sample-count table");
  if (!table_bytes) return std::unexpected(table_bytes.error());
  const std::uint64_t block_pixels = std::uint64_t{blk.row_width} * blk.rows;
  // A 32x32 tile clipped to 4 columns has 4096 bytes in a full table and 512 in a clipped one. For
  // scan lines the two sizes are the same.
  const std::uint64_t full =
      part_.tiles ? std::uint64_t{grid_.tile_w} * grid_.tile_h * 4 : std::uint64_t{width} * 4;
  // A table written for the full tile decodes first; one for the clipped tile second.
  auto unpacked = decompress(part_.compression, *table_bytes,
                             static_cast<std::size_t>(std::max(full, block_pixels * 4)),
                             "the sample-count table");
  if (!unpacked)
    unpacked = decompress(part_.compression, *table_bytes,
                          static_cast<std::size_t>(block_pixels * 4), "the sample-count table");
  if (!unpacked) return std::unexpected(unpacked.error());
  blk.cumulative.assign(static_cast<std::size_t>(block_pixels) + 1, 0);
  // The table's counts run up along a row and start again at the next. base holds the samples of
  // the finished rows and prev the last value read. With rows of 2 and the table 2, 5, 1, 4, the
  // pixels have 2, 3, 1 and 3 samples, and cumulative becomes 0, 2, 5, 6, 9.
  std::uint32_t base = 0, prev = 0;
  for (std::uint64_t k = 0; k < block_pixels; ++k) {
    if (unpacked->size() < 4 * (k + 1)) return err("the count table is short");
    const std::uint8_t* p = unpacked->data() + 4 * k;
    const std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
    const std::uint64_t j = k % blk.row_width;
    // At the start of a row prev still holds the total of the row before, so it moves into base
    // before being cleared. For the first row both are 0.
    if (j == 0) {
      if (__builtin_add_overflow(base, prev, &base))
        return err("the block's sample count overflows");
      prev = 0;
    } else if (v < prev) {
      // A falling value would make v - prev wrap to a huge count.
      return err("the sample-count table decreases (malformed cumulative counts)");
    }
    const std::uint64_t row = k / blk.row_width;
    // Translates the pixel's place in the block into its index in the whole image.
    const std::uint64_t pixel = (std::uint64_t{blk.y0} + row) * width + blk.x0 + j;
    if (pixel < pixel_count_) counts_[static_cast<std::size_t>(pixel)] = v - prev;
    std::uint32_t c;
    if (__builtin_add_overflow(base, v, &c)) return err("the block's sample count overflows");
    blk.cumulative[static_cast<std::size_t>(k) + 1] = c;
    prev = v;
  }
  std::uint64_t implied;
  if (__builtin_mul_overflow(std::uint64_t{blk.cumulative.back()}, part_.sample_size, &implied))
    return err("the sample data size overflows");
  // The declared size is later handed to decompress as the expected output, so it has to agree
  // with the counts by which that output is split up.
  if (implied != blk.unpacked_size)
    return err(fmt::format("the chunk declares {} bytes of sample data, the count table implies {}",
                           blk.unpacked_size, implied));
  return blk;
}

// Duplicates have been refused, so the number of marked blocks is the number of different ones
// found. Without this check a block that has no chunk would pass as pixels with no samples.
corvanthel_base::Expected<void, CodecError> DeepReader::check_complete() const {
  const std::uint64_t missing =
      grid_.block_count - static_cast<std::uint64_t>(std::count(seen_.begin(), seen_.end(), true));
  if (missing != 0 || seen_.size() < grid_.block_count)
    return err(fmt::format("{} of {} chunks are missing from the offset table", missing,
                           grid_.block_count));
  return {};
}

// Turns the counts into running offsets: counts 2, 0, 3 give 0, 2, 2, 5, so pixel p owns the
// samples from offsets[p] up to offsets[p + 1]. Call it once, after read_counts has run for all
// the chunks, because it gives up the counts.
corvanthel_base::Expected<DeepImage, CodecError> DeepReader::sized_image(const Limits& limits) {
  DeepImage out;
  out.width = part_.width;
  out.height = part_.height;
  out.offsets.resize(static_cast<std::size_t>(pixel_count_) + 1, 0);
  for (std::size_t p = 0; p < counts_.size(); ++p)
    if (__builtin_add_overflow(out.offsets[p], std::uint64_t{counts_[p]}, &out.offsets[p + 1]))
      return err("the total sample count overflows");
  const std::uint64_t total = out.offsets.back();
  std::uint64_t need;
  // Four bytes per sample even for half channels, since they are widened to float in memory.
  if (__builtin_mul_overflow(total, std::uint64_t{part_.channels.size()} * 4, &need))
    return err("the sample buffer size overflows");
  if (need > limits.max_alloc)
    return std::unexpected(CodecError::limit(
        fmt::format("deep samples need {} bytes, exceeding max_alloc {}", need, limits.max_alloc)));
  // Frees the counts before the sample arrays are allocated, so that both are not held at once.
  counts_ = {};
  for (const auto& [nm, type] : part_.channels)
    out.channels.push_back({nm, std::vector<float>(static_cast<std::size_t>(total), 0.0f),
                            type == 1 ? SampleType::F16 : SampleType::F32});
  return out;
}

corvanthel_base::Expected<void, CodecError> DeepReader::read_samples(const Block& blk,
                                                                     DeepImage& out) {
  const std::uint32_t width = part_.width;
  if (auto ok = cur_.seek_to(blk.offset); !ok) return std::unexpected(ok.error());
  // Skips what the first pass has checked: 28 bytes for a scan line in a single-part file, 44 for
  // a tile in a multi-part one.
  const std::uint64_t header_bytes = (part_.multi ? 4 : 0) + (part_.tiles ? 16 : 4) + 24;
  if (auto skip = cur_.read_exact(header_bytes, "an i32"); !skip)
    return std::unexpected(skip.error());
  if (auto skip = cur_.read_exact(blk.packed_count_size, "the sample-count table"); !skip)
    return std::unexpected(skip.error());
  auto packed = cur_.read_exact(blk.packed_size, "the deep sample data");
  if (!packed) return std::unexpected(packed.error());
  auto data = decompress(part_.compression, *packed, static_cast<std::size_t>(blk.unpacked_size),
                         "the deep sample data");
  if (!data) return std::unexpected(data.error());
  const auto& cum = blk.cumulative;
  // Both helpers answer 0 instead of reading outside the list or wrapping below zero; the bounds
  // checks further down then decide whether the data is usable.
  auto at = [&](std::uint64_t i) -> std::uint64_t {
    return i < cum.size() ? cum[static_cast<std::size_t>(i)] : 0;
  };
  auto sub = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; };
  // The unpacked data is laid out row by row, and within a row channel by channel: all samples of
  // the row for the first channel, then those for the second. pos marks the start of the current
  // stretch.
  std::uint64_t pos = 0;
  const std::uint64_t block_pixels = std::uint64_t{blk.row_width} * blk.rows;
  for (std::uint64_t r = 0; r < blk.rows; ++r) {
    const std::uint64_t first_k = r * blk.row_width;
    const std::uint64_t in_row = std::min<std::uint64_t>(blk.row_width, block_pixels - first_k);
    // The samples that come before this row in the block. Taking it away turns block counts into
    // positions within the row.
    const std::uint64_t s = at(first_k);
    const std::uint64_t row_samples = sub(at(first_k + in_row), s);
    for (std::size_t c = 0; c < part_.channels.size(); ++c) {
      if (c >= out.channels.size()) return err("channel index out of range");
      const std::uint64_t size = part_.channel_size[c];
      std::uint64_t row_bytes, row_end;
      if (__builtin_mul_overflow(row_samples, size, &row_bytes) ||
          __builtin_add_overflow(pos, row_bytes, &row_end))
        return err("channel size overflows");
      if (row_end > data->size()) return err("the sample data is short");
      const std::uint8_t* row_data = data->data() + pos;
      std::vector<float>& dst = out.channels[c].samples;
      const int type = part_.channels[c].second;
      for (std::uint64_t k = 0; k < in_row; ++k) {
        // For the cumulative list 0, 2, 5, 6, 9 and the second row of two pixels, s is 5, so the
        // last pixel has first = 1 and n = 3.
        const std::uint64_t first = sub(at(first_k + k), s);
        const std::uint64_t n = sub(sub(at(first_k + k + 1), s), first);
        const std::uint64_t pixel = (std::uint64_t{blk.y0} + r) * width + blk.x0 + k;
        // Where the pixel's samples begin in the whole image. It is the same for each channel, so
        // sample i of one channel belongs with sample i of the others.
        const std::uint64_t dest =
            pixel < pixel_count_ ? out.offsets[static_cast<std::size_t>(pixel)] : 0;
        for (std::uint64_t i = 0; i < n; ++i) {
          const std::uint64_t b = (first + i) * size;
          // Guards both ends of the copy: the source within this channel's stretch and the target
          // within the sample array.
          if (b + size > row_bytes || dest + i >= dst.size())
            return err("the sample data is short");
          const std::uint8_t* q = row_data + b;
          float value;
          if (type == 1) {
            value = half_to_float(static_cast<std::uint16_t>(q[0] | (q[1] << 8)));
          } else {
            const std::uint32_t u = q[0] | (q[1] << 8) | (q[2] << 16) | (std::uint32_t{q[3]} << 24);
            // Type 2 is a float whose bits are taken over unchanged. The remaining type is an
            // unsigned integer, converted by value and rounded where it exceeds 24 significant
            // bits.
            value = type == 2 ? std::bit_cast<float>(u) : static_cast<float>(u);
          }
          dst[static_cast<std::size_t>(dest + i)] = value;
        }
      }
      // The next channel starts where this one ends, whatever the pixel loop has read.
      pos = row_end;
    }
  }
  return {};
}

}  // namespace

// Runs the two passes in their required order: all the counts, then the completeness check, then
// the allocation, then the samples. Changing the order would either size the arrays from partial
// counts or write to arrays that do not exist yet.
corvanthel_base::Expected<DeepImage, CodecError> decode_deep(std::span<const std::uint8_t> bytes,
                                                             const Limits& limits) {
  const auto part = read_part(bytes, limits);
  if (!part) return std::unexpected(part.error());
  Cursor cur{bytes};
  if (auto ok = cur.seek_to(part->table); !ok) return std::unexpected(ok.error());
  const auto offsets = read_offsets(cur, part->chunk_count);
  if (!offsets) return std::unexpected(offsets.error());
  const auto grid = block_grid(*part);
  if (!grid) return std::unexpected(grid.error());
  // The cursor has just read the last table entry, so its position is the lowest place where a
  // chunk may start.
  DeepReader reader(bytes, *part, *grid, cur.pos);
  std::vector<Block> blocks;
  for (const std::uint64_t offset : *offsets) {
    auto blk = reader.read_counts(offset);
    if (!blk) return std::unexpected(blk.error());
    blocks.push_back(std::move(*blk));
  }
  if (auto ok = reader.check_complete(); !ok) return std::unexpected(ok.error());
  auto out = reader.sized_image(limits);
  if (!out) return out;
  for (const Block& blk : blocks)
    if (auto ok = reader.read_samples(blk, *out); !ok) return std::unexpected(ok.error());
  return out;
}

// Merges the samples of each pixel into one, front to back. Colours are taken as already
// multiplied by their alpha, and the result is divided by the final alpha. For samples of colour
// 0.3 at alpha 0.5 and then 0.8 at alpha 1, the second counts half: 0.3 + 0.4 = 0.7 at alpha 1.
corvanthel_base::Expected<Image, CodecError> flatten(DeepImage deep) {
  auto find = [&](std::string_view n) -> const DeepChannel* {
    for (const auto& c : deep.channels)
      if (c.name == n) return &c;
    return nullptr;
  };
  const DeepChannel *r = find("R"), *g = find("G"), *b = find("B"), *y = find("Y");
  const DeepChannel *a = find("A"), *z = find("Z");
  const DeepChannel* lane_alpha[3] = {find("AR"), find("AG"), find("AB")};
  const bool rgb = r && g && b;
  // Without a full set of R, G and B the image is grey, from Y or from the only channel there is,
  // whatever its name.
  const DeepChannel* grey =
      rgb ? nullptr : (y ? y : (deep.channels.size() == 1 ? &deep.channels[0] : nullptr));
  if (deep.channels.empty() || (!rgb && !grey))
    return std::unexpected(
        CodecError::unsupported(Format::OpenExr, "no R/G/B or Y channels in the deep part"));
  // Settled before missing lanes are filled in below. A lane that has neither its own alpha nor A
  // stays null and counts as opaque.
  const bool alpha = a || lane_alpha[0] || lane_alpha[1] || lane_alpha[2];
  for (auto& la : lane_alpha)
    if (!la) la = a;
  const ChannelLayout layout = rgb ? (alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb)
                                   : (alpha ? ChannelLayout::GrayA : ChannelLayout::Gray);
  const std::size_t per = channels(layout);
  const std::size_t pixels = std::size_t{deep.width} * deep.height;
  std::vector<float> values(pixels * per, 0.0f);
  // A grey channel stands in for all three colours, so the same loop serves both cases; only the
  // first result is then written.
  const DeepChannel* colour[3] = {rgb ? r : grey, rgb ? g : grey, rgb ? b : grey};
  std::uint32_t most = 0;
  std::vector<std::size_t> order;
  // Turns float bits into an unsigned key that sorts like the number: -1.0 becomes 0x407FFFFF and
  // 1.0 becomes 0xBF800000. NaN gets a fixed place too, which a plain float comparison would not
  // give and the sort depends on. It may be called only when z is present.
  auto key = [&](std::size_t i) {
    const auto bits = std::bit_cast<std::uint32_t>(z->samples[i]);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
  };
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint64_t begin = deep.offsets[p], end = deep.offsets[p + 1];
    const std::uint64_t n = end - begin;
    most = std::max<std::uint32_t>(
        most, static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 4294967295u)));
    // A pixel with no samples keeps the zeros that values was filled with, in colour and in alpha.
    if (n == 0) continue;
    order.resize(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::size_t>(begin) + i;
    // Smaller depths come first. The sort is stable, so samples at equal depth keep their stored
    // order, which is also the order used when there is no Z channel.
    if (z && n >= 2)
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t x, std::size_t w) { return key(x) < key(w); });
    float C[3] = {0, 0, 0}, A[3] = {0, 0, 0};
    for (const std::size_t i : order) {
      for (int l = 0; l < 3; ++l) {
        const float sa = lane_alpha[l] ? lane_alpha[l]->samples[i] : 1.0f;
        const float sc = colour[l]->samples[i];
        // The share of light still let through in this lane. Alpha sums above 1 would make it
        // negative, and NaN would spread into the sums, so both count as 0.
        float t = 1.0f - A[l];
        t = std::isnan(t) ? 0.0f : std::max(t, 0.0f);
        const float tc = t * sc;
        C[l] += tc;
        const float ta = t * sa;
        A[l] += ta;
      }
      // Once all three lanes are opaque, samples further back could add nothing, so the rest are
      // skipped.
      if (A[0] >= 1.0f && A[1] >= 1.0f && A[2] >= 1.0f) break;
    }
    // The three lanes may differ, while the image has one alpha, so their mean is used. Without
    // any alpha channel the pixel is opaque.
    float fa = alpha ? ((A[0] + A[1]) + A[2]) / 3.0f : 1.0f;
    if (fa < 0.0f) fa = 0.0f;
    if (fa > 1.0f) fa = 1.0f;
    float out_c[3] = {0, 0, 0};
    // Below this alpha the colour stays 0, which avoids dividing by zero or by a value so small
    // that the result would explode.
    if (fa > 0.000001f)
      for (int l = 0; l < 3; ++l) out_c[l] = C[l] / fa;
    float* dst = values.data() + p * per;
    switch (layout) {
      case ChannelLayout::Rgba: dst[3] = fa; [[fallthrough]];
      case ChannelLayout::Rgb: dst[0] = out_c[0], dst[1] = out_c[1], dst[2] = out_c[2]; break;
      case ChannelLayout::GrayA: dst[1] = fa; [[fallthrough]];
      default: dst[0] = out_c[0];
    }
  }
  // The size is saved because the next line releases the samples before the output bytes are
  // allocated. From there on the channel pointers found above are dangling and must not be used.
  const std::uint32_t width = deep.width, height = deep.height;
  deep = DeepImage{};
  Bytes data(values.size() * 4);
  // An empty vector may hand out a null pointer, which memcpy does not accept even for zero bytes.
  if (!values.empty()) std::memcpy(data.data(), values.data(), data.size());
  auto image = Image::from_raw(width, height, layout, SampleType::F32, std::move(data));
  // Flattening loses the depth samples, so the image carries a warning with the largest number of
  // samples found in one pixel.
  if (image) image->warnings.push_back(DecodeWarning::deep_composited(Format::OpenExr, most));
  return image;
}

}  // namespace corvanthel_codecs::deep_exr
