// The bytes of a file being written, kept in memory whole or handed to a sink as they are made.
// Lengths that count a part written after them are filled in once the part is done: in memory
// they are patched in place; a sink is asked to write them back over the placeholders it was
// given earlier.
#pragma once

#include "corvanthel_psd/io.hpp"

#include <cstdint>
#include <span>

namespace corvanthel_psd {

// Where a streamed file's bytes go, in order.
class Sink {
 public:
  virtual ~Sink() = default;
  // Appends `bytes` after everything given so far.
  [[nodiscard]] virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;
  // Overwrites bytes given earlier, `at` counted from the first byte ever given.
  [[nodiscard]] virtual Result<void> write_back(std::uint64_t at,
                                                std::span<const std::uint8_t> bytes) = 0;
};

// The file's bytes. Without a sink every byte stays in `bytes()`. With one, `bytes()` holds only
// the tail not handed on yet: writers append small parts there, and `flush` hands them on once
// enough have gathered, the buffer keeping its room for the next ones (so its pages are faulted in
// once, not once per part of the file).
class Output {
 public:
  // The held bytes writers hand on at their checkpoints once they reach this many; spans of a
  // quarter of that or more go to the sink as they are rather than through the buffer.
  static constexpr std::size_t kBandBytes = std::size_t{4} << 20;

  Output() = default;
  // In memory, after the bytes of `start`.
  explicit Output(Bytes start) : buffer_(std::move(start)) {}
  explicit Output(Sink& sink, std::size_t band_bytes = kBandBytes)
      : sink_(&sink), band_(band_bytes) {}

  [[nodiscard]] bool streaming() const { return sink_ != nullptr; }
  [[nodiscard]] Bytes& bytes() { return buffer_; }
  // The offset from the start of the file of the next byte appended.
  [[nodiscard]] std::uint64_t position() const { return handed_ + buffer_.size(); }

  // Appends `data` (to a sink directly when it is long, after what is held).
  [[nodiscard]] Result<void> put(std::span<const std::uint8_t> data);
  // Overwrites data.size() bytes at offset `at`, all of them before `position()`.
  [[nodiscard]] Result<void> patch(std::uint64_t at, std::span<const std::uint8_t> data);
  [[nodiscard]] Result<void> patch_u32(std::uint64_t at, std::uint32_t v);
  [[nodiscard]] Result<void> patch_u64(std::uint64_t at, std::uint64_t v);
  // Patches a length counted from just after its field at `at` to `position()`, 8 bytes when
  // `psb`, else 4 (LimitExceeded when it does not fit).
  [[nodiscard]] Result<void> patch_len(std::uint64_t at, bool psb);
  // With a sink, hands on the bytes held once there are at least `at_least` of them; every
  // writer ends with `flush()`. Nothing to do in memory.
  [[nodiscard]] Result<void> flush(std::size_t at_least = 0);
  // The same at a writer's checkpoint: once a band's worth is held.
  [[nodiscard]] Result<void> checkpoint() { return flush(band_); }
  // The bytes of an output in memory.
  [[nodiscard]] Bytes take() { return std::move(buffer_); }

 private:
  Sink* sink_ = nullptr;
  std::size_t band_ = kBandBytes;
  Bytes buffer_;
  std::uint64_t handed_ = 0;
};

}  // namespace corvanthel_psd
