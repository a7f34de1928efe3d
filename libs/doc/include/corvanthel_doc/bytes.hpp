// Byte buffers kept beside the records for writing back: immutable once shared, so copies of a
// record share them by reference count.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "corvanthel_base/shared_bytes.hpp"

namespace corvanthel_doc {

// Kept buffers compare by their bytes (`same_bytes`): two buffers read separately with equal
// bytes are equal.
using corvanthel_base::same_bytes;
using corvanthel_base::share_bytes;
using corvanthel_base::SharedBytes;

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
[[nodiscard]] std::string debug_string(const KeptBlock& block);

}  // namespace corvanthel_doc
