/*
 * Reads and encodes the merged image that ends a document. Reading takes the compression code and
 * then everything left in the reader, computes the decoded size from the header, and checks
 * whether the stored bytes can supply it. The check does not keep any decoded pixels; the image
 * holds the data still compressed, with an optional note of damage. Encoding goes the other way,
 * through encode_planes.
 */
#include "corvanthel_psd/image_data.hpp"

#include "inflate.hpp"
#include "corvanthel_base/try.hpp"

#include <fmt/format.h>

#include <array>

namespace corvanthel_psd {

namespace {

// Inflates the stream only to count its output, stopping past `expected` plus 1 MiB.
Result<void> check_zip(std::span<const std::uint8_t> data, std::uint64_t expected) {
  std::array<std::uint8_t, 32768> out;
  // Slightly more output than expected is allowed for, and the cap keeps an oversized stream from
  // being inflated to its end. The caller bounds expected by MAX_DECODED_BYTES first.
  const std::uint64_t stop = expected + (1u << 20);
  const auto window = [&](std::uint64_t produced) -> Result<std::span<std::uint8_t>> {
    if (produced > stop) return std::span<std::uint8_t>{};
    // The same 32 KiB buffer is handed out each time and overwritten, since only the count
    // matters.
    return std::span<std::uint8_t>(out);
  };
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t produced, inflate_stream(data, 8192, window));
  if (produced < expected) return std::unexpected(zlib_short(produced, expected));
  return {};
}

}  // namespace

// One-bit rows round up to whole bytes, so width 10 takes 2. Three 8-bit channels of 100x50 give
// 100 * 3 * 50 = 15000.
Result<std::uint64_t> expected_image_bytes(const Header& header) {
  const std::uint64_t row = header.depth == 1 ? (std::uint64_t{header.width} + 7) / 8
                                              : std::uint64_t{header.width} * header.depth / 8;
  std::uint64_t planes = 0, total = 0;
  if (__builtin_mul_overflow(row, std::uint64_t{header.channels}, &planes) ||
      __builtin_mul_overflow(planes, std::uint64_t{header.height}, &total))
    return std::unexpected(PsdError::limit("decoded size overflow"));
  return total;
}

namespace {

// Whether `data` can hold the merged image the header promises, as its method stores it.
Result<void> check_image(std::span<const std::uint8_t> data, Compression compression,
                         const Header& header, std::uint64_t expected) {
  switch (compression.kind) {
    case Compression::Uncompressed:
      if (data.size() < expected)
        return std::unexpected(PsdError::eof(data.size(), expected - data.size()));
      break;
    case Compression::Rle: {
      // RLE data starts with a table of big-endian row lengths, one per row of every channel.
      // Three channels of 100 rows need 600 bytes, or 1200 with psb.
      const std::size_t entry = header.psb ? 4 : 2;
      const std::uint64_t rows = std::uint64_t{header.channels} * header.height;
      const std::uint64_t table = rows * entry;
      // Must come before the loop, which reads the whole table, and before the subtraction after
      // it, which would otherwise wrap.
      if (data.size() < table) return std::unexpected(PsdError::eof(0, table - data.size()));
      std::uint64_t sum = 0;
      for (std::uint64_t i = 0; i < rows; ++i) {
        const std::uint8_t* p = data.data() + i * entry;
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < entry; ++k) v = (v << 8) | p[k];
        sum += v;
      }
      if (data.size() - table < sum)
        return std::unexpected(PsdError::eof(data.size(), table + sum - data.size()));
      break;
    }
    case Compression::Zip:
    case Compression::ZipPredicted:
      // Larger images are not inflated here and pass without a count.
      if (expected <= MAX_DECODED_BYTES) return check_zip(data, expected);
      break;
    case Compression::OtherCode: break;
  }
  return {};
}

}  // namespace

// Consumes the reader to its end, even when the check then fails. With keep_damaged a failed check
// is stored in damage and the bytes are kept; an unreadable code or an overflowing size is still
// returned as an error.
Result<ImageData> ImageData::read(Reader& r, const Header& header, bool borrow, bool keep_damaged) {
  ImageData image;
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t code, r.u16());
  image.compression = Compression::from_code(code);
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t expected, expected_image_bytes(header));
  const auto data = r.rest();
  r.skip_to_end();
  if (auto checked = check_image(data, image.compression, header, expected); !checked) {
    if (!keep_damaged) return std::unexpected(std::move(checked.error()));
    image.damage = std::move(checked.error());
  }
  // With borrow the span into the reader's own bytes is passed on; otherwise they are copied
  // first.
  image.data = borrow ? ChannelBytes::borrowed(data) : ChannelBytes(copy_bytes(data));
  return image;
}

Result<ImageData> ImageData::encode(Compression compression, std::span<const std::uint8_t> planes,
                                    const Header& header) {
  // Filled by position, so the order must follow PlaneLayout's fields.
  const PlaneLayout layout{header.channels, header.width, header.height, header.depth, header.psb};
  CORVANTHEL_TRY_ASSIGN(Bytes data, encode_planes(compression, planes, layout));
  return ImageData{compression, std::move(data), std::nullopt};
}

}  // namespace corvanthel_psd
