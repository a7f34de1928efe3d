/*
 * Inflates a zlib stream piece by piece into buffers of the caller, so that a whole plane need not
 * be in memory at once. A ZipRows is opened on the compressed bytes, and each call to next
 * continues where the last one stopped, then undoes the prediction of its rows if there is any.
 * Progress sits in one Stream on the heap. Once decoding fails or falls short, later calls fail
 * too.
 */
#include "corvanthel_psd/zip_rows.hpp"

#include <zlib.h>

#include <algorithm>

#include "corvanthel_base/try.hpp"
#include "inflate.hpp"

namespace corvanthel_psd {

namespace {

// Input is fed in reads of this many bytes, as the whole-plane decoder feeds it.
constexpr std::size_t kReadSize = 1u << 20;

}  // namespace

// Held through a pointer because zlib keeps a pointer back to its z_stream, so the struct must
// stay at its address when a ZipRows is moved.
struct ZipRows::Stream {
  z_stream z{};
  std::size_t consumed = 0;
  std::uint64_t produced = 0;
  bool ended = false;  // the stream or its input ended
  bool failed = false;
  ~Stream() { inflateEnd(&z); }
};

ZipRows::ZipRows(ZipRows&&) noexcept = default;
ZipRows& ZipRows::operator=(ZipRows&&) noexcept = default;
ZipRows::~ZipRows() = default;

Result<ZipRows> ZipRows::open(std::span<const std::uint8_t> data, const PlaneLayout& layout,
                              bool predicted) {
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t total, layout.total_bytes());
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t row, layout.row_bytes());
  ZipRows out;
  out.stream_ = std::make_unique<Stream>();
  if (inflateInit(&out.stream_->z) != Z_OK)
    return std::unexpected(PsdError::decompression("zlib initialisation failed"));
  // Only a view: the caller must keep the bytes alive until the last call to next.
  out.data_ = data;
  out.layout_ = layout;
  out.row_bytes_ = static_cast<std::size_t>(row);
  out.total_ = total;
  out.predicted_ = predicted;
  return out;
}

Result<void> ZipRows::next(std::span<std::uint8_t> out) {
  Stream& s = *stream_;
  if (s.failed) return std::unexpected(PsdError::decompression("earlier rows did not decode"));
  std::size_t filled = 0;
  while (filled < out.size() && !s.ended) {
    if (s.z.avail_in == 0) {
      const std::size_t chunk = std::min(data_.size() - s.consumed, kReadSize);
      s.z.next_in = const_cast<Bytef*>(data_.data() + s.consumed);
      s.z.avail_in = static_cast<uInt>(chunk);
      s.consumed += chunk;
    }
    const std::size_t room = std::min<std::size_t>(out.size() - filled, 1u << 30);
    s.z.next_out = out.data() + filled;
    s.z.avail_out = static_cast<uInt>(room);
    const int status = inflate(&s.z, Z_NO_FLUSH);
    const std::size_t got = room - s.z.avail_out;
    filled += got;
    s.produced += got;
    // The second case is a stream cut short: all input is used and inflate can do no more, so the
    // loop must stop.
    if (status == Z_STREAM_END ||
        (status == Z_BUF_ERROR && s.z.avail_in == 0 && s.consumed == data_.size()))
      s.ended = true;
    else if (status != Z_OK && status != Z_BUF_ERROR) {
      s.failed = true;
      return std::unexpected(PsdError::decompression(s.z.msg ? s.z.msg : "corrupt deflate stream"));
    }
  }
  if (filled < out.size()) {
    s.failed = true;
    return std::unexpected(zlib_short(s.produced, total_));
  }
  if (predicted_ && row_bytes_ > 0) {
    PlaneLayout band = layout_;
    band.planes = 1;
    // out must hold whole rows: with rows of 100 bytes, 300 bytes make a band of height 3.
    band.height = out.size() / row_bytes_;
    CORVANTHEL_TRY(unpredict(out, band));
  }
  return {};
}

}  // namespace corvanthel_psd
