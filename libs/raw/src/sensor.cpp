#include "corvanthel_raw/sensor.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <optional>
#include <set>

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_raw/ljpeg.hpp"
#include "corvanthel_raw/par.hpp"

namespace corvanthel_raw {

namespace {

using corvanthel_base::Expected;

// The first value of the first entry with `tag`, when it reads as an unsigned integer.
std::optional<std::uint32_t> tag_value(const Tiff& tiff, std::span<const Entry> entries,
                                       std::uint16_t tag) {
  for (const Entry& e : entries)
    if (e.tag == tag) return tiff.uint(e, 0);
  return std::nullopt;
}

std::vector<std::uint32_t> tag_values(const Tiff& tiff, std::span<const Entry> entries,
                                      std::uint16_t tag) {
  for (const Entry& e : entries)
    if (e.tag == tag) return tiff.uints(e);
  return {};
}

std::uint8_t colour_at(const Cfa& cfa, std::uint64_t col, std::uint64_t row) {
  const std::uint64_t i = row * cfa.width + col;
  return i < cfa.pattern.size() ? cfa.pattern[static_cast<std::size_t>(i)] : 1;
}

}  // namespace

std::optional<Cfa> Cfa::bayer(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  Cfa cfa{{}, 2, 2, 0, 0};
  for (const char c : text) {
    const std::size_t at = std::string_view("RGB").find(c);
    if (at == std::string_view::npos) return std::nullopt;
    cfa.pattern.push_back(static_cast<std::uint8_t>(at));
  }
  return cfa;
}

std::array<std::uint8_t, 4> Cfa::phase(std::uint64_t x, std::uint64_t y) const {
  const std::uint64_t w = std::max<std::uint32_t>(width, 1), h = std::max<std::uint32_t>(height, 1);
  const std::uint64_t col = (x + w - x_offset % w) % w, row = (y + h - y_offset % h) % h;
  const std::uint64_t col1 = (col + 1) % w, row1 = (row + 1) % h;
  return {colour_at(*this, col, row), colour_at(*this, col1, row), colour_at(*this, col, row1),
          colour_at(*this, col1, row1)};
}

bool Cfa::is_bayer() const {
  if (width < 1 || width > 16 || height < 1 || height > 16) return false;
  const std::array<std::uint8_t, 4> p = phase(x_offset, y_offset);
  for (std::uint32_t i = 0; i < height; ++i)
    for (std::uint32_t j = 0; j < width; ++j)
      if (colour_at(*this, j, i) != p[(i % 2) * 2 + (j % 2)]) return false;
  const auto red_blue = [](std::uint8_t a, std::uint8_t b) {
    return (a == 0 && b == 2) || (a == 2 && b == 0);
  };
  return (p[0] == 1 && p[3] == 1 && red_blue(p[1], p[2])) ||
         (p[1] == 1 && p[2] == 1 && red_blue(p[0], p[3]));
}

namespace sensor {

namespace {

constexpr std::uint16_t kImageWidth = 256, kImageLength = 257, kBitsPerSample = 258,
                        kCompression = 259, kStripOffsets = 273, kSamplesPerPixel = 277,
                        kRowsPerStrip = 278, kStripByteCounts = 279, kPlanar = 284,
                        kTileWidth = 322, kTileLength = 323, kTileOffsets = 324,
                        kTileByteCounts = 325, kSampleFormat = 339;

// Lossless JPEG segments are decoded in waves whose frames hold at most this many samples
// together (a segment larger than that goes alone), each copied into the plane as its wave
// ends: tiles that claim far more than their share of the image, or many tiles that share one
// stream, hold no more than a wave at once.
constexpr std::uint64_t kWaveSamples = std::uint64_t{1} << 26;

// What a segment decoder needs of the directory.
struct Layout {
  std::span<const std::uint8_t> bytes;
  bool little_endian = true;
  std::uint32_t width = 0, height = 0, spp = 1, bits = 1;
  bool split_quads = false;
};

// The rows of `s` inside the image and the samples of one of its rows.
std::uint32_t rows_of(const Layout& l, const Segment& s) {
  return std::min(s.height, l.height - s.y);
}

// Row j of a segment whose rows are `n` samples long, at `row`, into the plane.
void put_row(const Layout& l, const Segment& s, std::uint32_t j, const std::uint16_t* row,
             std::vector<std::uint16_t>& plane) {
  const std::size_t pixels = std::min(s.width, l.width - s.x);
  std::uint16_t* to = plane.data() + (std::size_t{s.y + j} * l.width + s.x) * l.spp;
  std::copy_n(row, pixels * l.spp, to);
}

// Whether samples of 9 to 16 bits are stored one to a 16-bit word rather than packed: always at
// 16 bits, else when the first segment holds two bytes for every sample of its rows. The first
// segment decides for all: a tile of the last row or column is stored whole, and its bytes
// would count as words for the few rows of it that lie inside the image.
bool stored_as_words(const Layout& l, const Segment& first) {
  const std::uint64_t total = std::uint64_t{first.width} * l.spp * rows_of(l, first);
  return l.bits == 16 || (l.bits > 8 && first.byte_count >= 2 * total);
}

// The bytes an uncompressed segment's rows inside the image take in the file.
std::uint64_t uncompressed_bytes(const Layout& l, const Segment& s, bool words) {
  const std::uint64_t rows = rows_of(l, s), n = std::uint64_t{s.width} * l.spp;
  if (words) return 2 * n * rows;
  if (l.bits == 8) return n * rows;
  return rows * ((n * l.bits + 7) / 8);
}

// The error an uncompressed segment ends with before any of it is read: its bytes lie outside
// the file or hold fewer bytes than its rows take.
std::optional<RawError> uncompressed_error(const Layout& l, const Segment& s, bool words) {
  if (std::uint64_t{s.offset} + s.byte_count > l.bytes.size())
    return RawError::malformed("raw data lies outside the file");
  if (s.byte_count < uncompressed_bytes(l, s, words))
    return RawError::malformed("uncompressed raw data is truncated");
  return std::nullopt;
}

// Whether a lossless JPEG segment's bytes can hold the samples of its rows inside the image:
// when not, its decoding fails whatever the bytes are (`ljpeg::most_samples`).
bool ljpeg_can_fill(const Layout& l, const Segment& s) {
  if (std::uint64_t{s.offset} + s.byte_count > l.bytes.size()) return false;
  return std::uint64_t{s.width} * l.spp * rows_of(l, s) <= ljpeg::most_samples(s.byte_count);
}

// An uncompressed segment straight into the plane.
Expected<void, RawError> read_uncompressed(const Layout& l, const Segment& s, bool words,
                                           std::vector<std::uint16_t>& plane) {
  if (const auto e = uncompressed_error(l, s, words)) return std::unexpected(*e);
  const std::uint8_t* data = l.bytes.data() + s.offset;
  const std::uint64_t rows = rows_of(l, s), n = std::uint64_t{s.width} * l.spp;
  if (words) {
    // Straight into the plane, in bands of rows (one strip often holds the whole image); the
    // byte order's branch sits outside the loops, so a row in the host's order is one copy.
    const std::size_t pixels = std::min(s.width, l.width - s.x) * std::size_t{l.spp};
    const bool swap = l.little_endian != (std::endian::native == std::endian::little);
    corvanthel_base::pool_for_runs(
        0, static_cast<std::uint32_t>(rows), 64, [&](std::size_t first, std::size_t last) {
          for (auto j = static_cast<std::uint32_t>(first); j < last; ++j) {
            const std::uint8_t* p = data + 2 * n * j;
            std::uint16_t* to =
                plane.data() + (std::size_t{s.y + j} * l.width + s.x) * l.spp;
            std::memcpy(to, p, 2 * pixels);
            if (swap)
              for (std::size_t i = 0; i < pixels; ++i) to[i] = std::byteswap(to[i]);
          }
        });
    return {};
  }
  std::vector<std::uint16_t> row(static_cast<std::size_t>(n));
  if (l.bits == 8) {
    for (std::uint32_t j = 0; j < rows; ++j) {
      std::copy_n(data + n * j, n, row.begin());
      put_row(l, s, j, row.data(), plane);
    }
    return {};
  }
  const std::uint64_t row_bytes = (n * l.bits + 7) / 8;
  for (std::uint32_t j = 0; j < rows; ++j) {
    const std::uint8_t* p = data + row_bytes * j;
    std::uint64_t acc = 0;
    std::uint32_t have = 0;
    for (std::size_t i = 0; i < n; ++i) {
      while (have < l.bits) acc = acc << 8 | *p++, have += 8;
      have -= l.bits;
      row[i] = static_cast<std::uint16_t>((acc >> have) & ((1u << l.bits) - 1));
    }
    put_row(l, s, j, row.data(), plane);
  }
  return {};
}

// A lossless JPEG segment's samples, as rows of the segment.
Expected<std::vector<std::uint16_t>, RawError> read_ljpeg(const Layout& l, const Segment& s) {
  const std::span<const std::uint8_t> stream = l.bytes.subspan(s.offset, s.byte_count);
  std::uint64_t max = UINT64_MAX;
  std::uint64_t product = 0;
  if (!__builtin_mul_overflow(std::uint64_t{4} * s.width, std::uint64_t{s.height} * l.spp,
                              &product))
    max = product;
  Expected<ljpeg::JpegImage, RawError> image = ljpeg::decode(stream, max);
  if (!image) return std::unexpected(image.error());
  const std::uint64_t n = std::uint64_t{s.width} * l.spp, rows = rows_of(l, s);
  if (image->samples.size() < n * rows)
    return std::unexpected(RawError::malformed("lossless JPEG tile is smaller than its tile"));
  if (l.split_quads && image->components == 4 && l.spp == 1 && s.width == 2 * image->width &&
      s.height == 2 * image->height) {
    std::vector<std::uint16_t> out(std::size_t{s.width} * s.height);
    for (std::size_t v = 0; v < image->height; ++v)
      for (std::size_t u = 0; u < image->width; ++u) {
        const std::uint16_t* q = image->samples.data() + (v * image->width + u) * 4;
        std::uint16_t* o = out.data() + 2 * v * s.width + 2 * u;
        o[0] = q[0], o[1] = q[1], o[s.width] = q[2], o[s.width + 1] = q[3];
      }
    return out;
  }
  return std::move(image->samples);
}

}  // namespace

Expected<std::vector<Segment>, RawError> segments(const Tiff& tiff, std::span<const Entry> entries,
                                                  std::uint32_t width, std::uint32_t height) {
  std::vector<Segment> out;
  const auto tw = tag_value(tiff, entries, kTileWidth), th = tag_value(tiff, entries, kTileLength);
  if (tw && th) {
    if (*tw < 1 || *tw > 65536 || *th < 1 || *th > 65536)
      return std::unexpected(RawError::malformed("bad tile size"));
    const std::uint64_t across = (std::uint64_t{width} + *tw - 1) / *tw,
                        down = (std::uint64_t{height} + *th - 1) / *th;
    const std::vector<std::uint32_t> offsets = tag_values(tiff, entries, kTileOffsets),
                                     counts = tag_values(tiff, entries, kTileByteCounts);
    if (offsets.size() < across * down || counts.size() < across * down)
      return std::unexpected(RawError::malformed("missing tile offsets"));
    out.reserve(static_cast<std::size_t>(across * down));
    for (std::uint64_t i = 0; i < across * down; ++i)
      out.push_back({static_cast<std::uint32_t>(i % across * *tw),
                     static_cast<std::uint32_t>(i / across * *th), *tw, *th,
                     offsets[static_cast<std::size_t>(i)], counts[static_cast<std::size_t>(i)]});
    return out;
  }
  std::uint32_t rows = height;
  if (const auto r = tag_value(tiff, entries, kRowsPerStrip); r && *r != 0 && *r <= height)
    rows = *r;
  const std::uint64_t strips =
      (std::uint64_t{height} + rows - 1) / std::max<std::uint32_t>(rows, 1);
  const std::vector<std::uint32_t> offsets = tag_values(tiff, entries, kStripOffsets);
  std::vector<std::uint32_t> counts = tag_values(tiff, entries, kStripByteCounts);
  if (offsets.size() < strips) return std::unexpected(RawError::malformed("missing strip offsets"));
  if (counts.size() < strips) {
    if (strips != 1) return std::unexpected(RawError::malformed("missing strip byte counts"));
    const std::size_t length = tiff.bytes().size();
    counts = {offsets[0] > length ? 0u
                                  : static_cast<std::uint32_t>(
                                        std::min<std::size_t>(length - offsets[0], UINT32_MAX))};
  }
  out.reserve(static_cast<std::size_t>(strips));
  for (std::uint64_t i = 0; i < strips; ++i)
    out.push_back({0, static_cast<std::uint32_t>(i * rows), width, rows,
                   offsets[static_cast<std::size_t>(i)], counts[static_cast<std::size_t>(i)]});
  return out;
}

Expected<Plane, RawError> read_plane(const Tiff& tiff, std::span<const Entry> entries,
                                     const Limits& limits, bool split_quads) {
  const auto width = tag_value(tiff, entries, kImageWidth);
  if (!width) return std::unexpected(RawError::malformed("raw image has no width"));
  const auto height = tag_value(tiff, entries, kImageLength);
  if (!height) return std::unexpected(RawError::malformed("raw image has no height"));
  const std::uint32_t spp = tag_value(tiff, entries, kSamplesPerPixel).value_or(1);
  const std::uint32_t bits = tag_value(tiff, entries, kBitsPerSample).value_or(1);
  const std::uint32_t compression = tag_value(tiff, entries, kCompression).value_or(1);
  if (spp < 1 || spp > 4)
    return std::unexpected(RawError::unsupported(fmt::format("{} samples per pixel", spp)));
  if (tag_value(tiff, entries, kSampleFormat) == 3u)
    return std::unexpected(RawError::unsupported("floating-point raw data"));
  if (bits < 1 || bits > 16)
    return std::unexpected(RawError::unsupported(fmt::format("{}-bit raw samples", bits)));
  if (spp > 1 && tag_value(tiff, entries, kPlanar) == 2u)
    return std::unexpected(RawError::unsupported("planar raw data"));
  if (compression != 1 && compression != 7) {
    const std::pair<std::uint32_t, std::string_view> refused[] = {
        {8, "Deflate-compressed (floating-point) DNG"},
        {32767, "Sony compressed ARW"},
        {34713, "Nikon compressed NEF"},
        {34892, "lossy-compressed DNG"},
        {52546, "JPEG XL-compressed DNG"},
        {65535, "Pentax compressed PEF"}};
    for (const auto& [code, text] : refused)
      if (code == compression) return std::unexpected(RawError::unsupported(std::string(text)));
    return std::unexpected(
        RawError::unsupported(fmt::format("raw compression scheme {}", compression)));
  }
  if (auto ok = limits.check(*width, *height, 2 * std::uint64_t{spp}); !ok)
    return std::unexpected(ok.error());
  Expected<std::vector<Segment>, RawError> segs = segments(tiff, entries, *width, *height);
  if (!segs) return std::unexpected(segs.error());
  const Layout layout{tiff.bytes(), tiff.little_endian(), *width, *height, spp, bits, split_quads};
  Plane plane{{}, *width, *height, spp, bits};
  // The plane is made only once the file is known to hold what its segments need: a small file
  // that declares a huge image is refused before anything of the image's size is allocated.
  const auto allocate = [&] {
    plane.samples = par::zeroed<std::uint16_t>(std::size_t{*width} * *height * spp);
  };
  const std::size_t length = tiff.bytes().size();
  const auto outside = [&](const Segment& s) {
    return std::uint64_t{s.offset} + s.byte_count > length;
  };
  std::vector<std::optional<RawError>> errors(segs->size());
  const RawError outside_file = RawError::malformed("raw data lies outside the file");
  if (compression == 1) {
    // An uncompressed segment's error depends on its byte count alone: the first one in segment
    // order is the one the decoding would meet.
    const bool words = !segs->empty() && stored_as_words(layout, segs->front());
    for (const Segment& s : *segs)
      if (const auto e = uncompressed_error(layout, s, words)) return std::unexpected(*e);
    allocate();
    // Every segment writes only its own rectangle of the plane.
    corvanthel_base::pool_for(std::size_t{0}, segs->size(), [&](std::size_t i) {
      const Segment& s = (*segs)[i];
      if (auto r = read_uncompressed(layout, s, words, plane.samples); !r) errors[i] = r.error();
    });
    for (const auto& e : errors)
      if (e) return std::unexpected(*e);
    return plane;
  }
  // Each frame's size, read from its header before any segment is decoded, sets the waves.
  std::vector<std::uint64_t> cost(segs->size(), 0);
  for (std::size_t i = 0; i < segs->size(); ++i) {
    const Segment& s = (*segs)[i];
    if (outside(s)) continue;
    cost[i] = ljpeg::frame_samples(tiff.bytes().subspan(s.offset, s.byte_count)).value_or(0);
  }
  // Decodes the segments of `order` (ascending) in waves and, with `place`, copies each into the
  // plane as its wave ends; the error of the first of them that fails.
  std::vector<std::optional<std::vector<std::uint16_t>>> lists(segs->size());
  const auto decode = [&](std::span<const std::size_t> order,
                          bool place) -> std::optional<RawError> {
    for (std::size_t first = 0; first < order.size();) {
      std::size_t end = first + 1;
      for (std::uint64_t total = cost[order[first]];
           end < order.size() && total + cost[order[end]] <= kWaveSamples; ++end)
        total += cost[order[end]];
      corvanthel_base::pool_for(first, end, [&](std::size_t k) {
        const std::size_t i = order[k];
        const Segment& s = (*segs)[i];
        if (outside(s)) {
          errors[i] = outside_file;
          return;
        }
        auto r = read_ljpeg(layout, s);
        if (r)
          lists[i] = std::move(*r);
        else
          errors[i] = r.error();
      });
      for (std::size_t k = first; k < end; ++k) {
        const std::size_t i = order[k];
        if (errors[i]) return errors[i];
        const Segment& s = (*segs)[i];
        const std::uint64_t n = std::uint64_t{s.width} * spp;
        if (place)
          for (std::uint32_t j = 0; j < rows_of(layout, s); ++j)
            put_row(layout, s, j, lists[i]->data() + n * j, plane.samples);
        lists[i].reset();
      }
      first = end;
    }
    return std::nullopt;
  };
  // The plane is made only when every segment is known to take its rows. A segment whose bytes
  // are too few for its rows fails whatever they hold (`ljpeg_can_fill`). Segments that share
  // one stream decode alike, so a file of many segments over a few streams holds far less than
  // its plane: its streams are decoded once each, without a plane, before it is made. Either
  // way the error is the first failing segment's: one that fails as a later user of a stream
  // fails as its first too, as the segments' rows inside the image only shrink in their order.
  const bool fillable = std::all_of(segs->begin(), segs->end(),
                                    [&](const Segment& s) { return ljpeg_can_fill(layout, s); });
  std::vector<std::size_t> firsts;
  std::set<std::pair<std::uint32_t, std::uint32_t>> streams;
  for (std::size_t i = 0; i < segs->size(); ++i)
    if (streams.insert({(*segs)[i].offset, (*segs)[i].byte_count}).second) firsts.push_back(i);
  if (!fillable || firsts.size() < segs->size()) {
    if (auto e = decode(firsts, false)) return std::unexpected(*e);
    // Not reached while the decoder refuses the frames `ljpeg_can_fill` rules out.
    if (!fillable)
      return std::unexpected(RawError::malformed("lossless JPEG tile is smaller than its tile"));
    std::fill(errors.begin(), errors.end(), std::nullopt);
  }
  allocate();
  std::vector<std::size_t> all(segs->size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  if (auto e = decode(all, true)) return std::unexpected(*e);
  return plane;
}

}  // namespace sensor

}  // namespace corvanthel_raw
