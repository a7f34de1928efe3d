// Byte buffers kept beside the records for writing back: immutable once shared, so copies of a
// record share them by reference count.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvanthel_doc {

// An immutable byte buffer shared by reference count; null when absent.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A new shared buffer holding `bytes`.
inline SharedBytes share_bytes(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// Equality of kept buffers: both absent, or both present with the same bytes (two buffers read
// separately with equal bytes are equal).
bool same_bytes(const SharedBytes& a, const SharedBytes& b);

// A four-byte block key, in file order.
using BlockKey = std::array<std::uint8_t, 4>;

// A PSD tagged block that no mapping interprets: its key and its payload.
struct KeptBlock {
  BlockKey key{};
  SharedBytes data;
  friend bool operator==(const KeptBlock& a, const KeptBlock& b) {
    return a.key == b.key && same_bytes(a.data, b.data);
  }
};

// "KeptBlock { key: \"lsct\", data: Some(<12 bytes>) }".
std::string debug_string(const KeptBlock& block);

}  // namespace corvanthel_doc
