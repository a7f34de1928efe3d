/*
 * Collects output in a buffer, passes it on to a sink if there is one, and lets length fields be
 * filled in after the bytes they measure. Positions count all bytes so far: the first handed_ of
 * them have gone to the sink and buffer_ holds the rest, so patch may have to work on both sides
 * of that border.
 */
#include "corvanthel_psd/output.hpp"

#include "corvanthel_base/try.hpp"

#include <array>
#include <limits>

namespace corvanthel_psd {

Result<void> Output::put(std::span<const std::uint8_t> data) {
  if (!sink_ || data.size() < band_ / 4) {
    buffer_.insert(buffer_.end(), data.begin(), data.end());
    return {};
  }
  // The held bytes come before data, so they must reach the sink first.
  CORVANTHEL_TRY(flush());
  CORVANTHEL_TRY(sink_->write(data));
  handed_ += data.size();
  return {};
}

Result<void> Output::patch(std::uint64_t at, std::span<const std::uint8_t> data) {
  if (at > position() || data.size() > position() - at)
    return std::unexpected(PsdError::invalid("a length patched past the bytes written"));
  // The part already handed on is written back; the rest is still held.
  if (at < handed_) {
    // With handed_ = 100, 4 bytes at 98 split into 2 written back and 2 at the start of buffer_.
    const auto back = static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), handed_ - at));
    CORVANTHEL_TRY(sink_->write_back(at, data.first(back)));
    data = data.subspan(back);
    at += back;
  }
  std::copy(data.begin(), data.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(at - handed_));
  return {};
}

Result<void> Output::patch_u32(std::uint64_t at, std::uint32_t v) {
  std::array<std::uint8_t, 4> b{};
  for (int i = 0; i < 4; ++i)
    b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  return patch(at, b);
}

Result<void> Output::patch_u64(std::uint64_t at, std::uint64_t v) {
  std::array<std::uint8_t, 8> b{};
  for (int i = 0; i < 8; ++i)
    b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
  return patch(at, b);
}

Result<void> Output::patch_len(std::uint64_t at, bool psb) {
  const std::uint64_t field = psb ? 8 : 4;
  // The length field itself is not counted.
  const std::uint64_t n = position() - at - field;
  if (psb) return patch_u64(at, n);
  if (n > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(PsdError::limit(kTooLargeFor32));
  return patch_u32(at, static_cast<std::uint32_t>(n));
}

Result<void> Output::flush(std::size_t at_least) {
  if (!sink_ || buffer_.empty() || buffer_.size() < at_least) return {};
  CORVANTHEL_TRY(sink_->write(buffer_));
  handed_ += buffer_.size();
  buffer_.clear();
  return {};
}

}  // namespace corvanthel_psd
