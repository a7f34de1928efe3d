#include "corvanthel_psd/image_data.hpp"

#include "try.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <array>

namespace corvanthel_psd {

namespace {

// Inflates the stream only to count its output, stopping past `expected` plus 1 MiB.
Result<void> check_zip(std::span<const std::uint8_t> data, std::uint64_t expected) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK)
    return std::unexpected(PsdError::decompression("zlib initialisation failed"));
  std::array<std::uint8_t, 32768> out;
  std::uint64_t produced = 0;
  std::size_t consumed = 0;
  const std::uint64_t stop = expected + (1u << 20);
  for (;;) {
    if (z.avail_in == 0) {
      const std::size_t chunk = std::min<std::size_t>(data.size() - consumed, 8192);
      z.next_in = const_cast<Bytef*>(data.data() + consumed);
      z.avail_in = static_cast<uInt>(chunk);
      consumed += chunk;
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_NO_FLUSH);
    produced += out.size() - z.avail_out;
    if (status == Z_STREAM_END || produced > stop) break;
    if (status == Z_BUF_ERROR && z.avail_in == 0 && consumed == data.size()) break;
    if (status != Z_OK && status != Z_BUF_ERROR) {
      const std::string text = z.msg ? z.msg : "corrupt deflate stream";
      inflateEnd(&z);
      return std::unexpected(PsdError::decompression(text));
    }
  }
  inflateEnd(&z);
  if (produced < expected)
    return std::unexpected(PsdError::decompression(
        fmt::format("zlib stream produced {} of {} bytes", produced, expected)));
  return {};
}

}  // namespace

Result<std::uint64_t> expected_image_bytes(const Header& header) {
  const std::uint64_t row = header.depth == 1 ? (std::uint64_t{header.width} + 7) / 8
                                              : std::uint64_t{header.width} * header.depth / 8;
  std::uint64_t planes = 0, total = 0;
  if (__builtin_mul_overflow(row, std::uint64_t{header.channels}, &planes) ||
      __builtin_mul_overflow(planes, std::uint64_t{header.height}, &total))
    return std::unexpected(PsdError::limit("decoded size overflow"));
  return total;
}

Result<ImageData> ImageData::read(Reader& r, const Header& header) {
  ImageData image;
  PSD_TRY(const std::uint16_t code, r.u16());
  image.compression = Compression::from_code(code);
  PSD_TRY(const std::uint64_t expected, expected_image_bytes(header));
  const auto data = r.rest();
  r.skip_to_end();
  switch (image.compression.kind) {
    case Compression::Uncompressed:
      if (data.size() < expected)
        return std::unexpected(PsdError::eof(data.size(), expected - data.size()));
      break;
    case Compression::Rle: {
      const std::size_t entry = header.psb ? 4 : 2;
      const std::uint64_t rows = std::uint64_t{header.channels} * header.height;
      const std::uint64_t table = rows * entry;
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
      if (expected <= MAX_DECODED_BYTES) PSD_CHECK(check_zip(data, expected));
      break;
    case Compression::OtherCode: break;
  }
  image.data.assign(data.begin(), data.end());
  return image;
}

Result<ImageData> ImageData::encode(Compression compression, std::span<const std::uint8_t> planes,
                                    const Header& header) {
  const PlaneLayout layout{header.channels, header.width, header.height, header.depth, header.psb};
  PSD_TRY(Bytes data, encode_planes(compression, planes, layout));
  return ImageData{compression, std::move(data)};
}

}  // namespace corvanthel_psd
