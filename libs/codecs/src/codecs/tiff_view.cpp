/*
 * Copies file bytes from the current position and lays patches over the copy, leaving the
 * underlying data unchanged. Reads stop at the end of the data, so a patch reaching past it does
 * not lengthen the file.
 */
#include "corvanthel_codecs/codecs/tiff.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace corvanthel_codecs::tiff {

std::size_t Patched::read(std::span<std::uint8_t> buffer) {
  const std::uint64_t n_file = data_.size();
  if (pos_ > n_file) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(n_file - pos_, buffer.size());
  if (n > 0) std::memcpy(buffer.data(), data_.data() + pos_, static_cast<std::size_t>(n));
  const std::uint64_t end = pos_ + n;
  for (const Patch& p : patches_) {
    const std::uint64_t m = p.bytes.size();
    const std::uint64_t p_end =
        p.offset > std::numeric_limits<std::uint64_t>::max() - m ? ~0ull : p.offset + m;
    const std::uint64_t from = std::max(pos_, p.offset);
    const std::uint64_t to = std::min(end, p_end);
    // Where patches overlap, the later one in the list wins. Reading 8 bytes at 10 with a 4-byte
    // patch at 16 changes buffer positions 6 and 7.
    for (std::uint64_t q = from; q < to; ++q) buffer[q - pos_] = p.bytes[q - p.offset];
  }
  pos_ = end;
  return static_cast<std::size_t>(n);
}

// On failure the bytes already read stay consumed.
bool Patched::read_exact(std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    if (pos_ > data_.size()) return false;
    const std::size_t n = read(buffer.subspan(done));
    if (n == 0) return false;
    done += n;
  }
  return true;
}

}  // namespace corvanthel_codecs::tiff
