// Immutable byte buffers shared by reference count: files' raw payloads and other buffers kept
// beside records, which copies of a record share instead of copying.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace corvanthel_base {

// An immutable byte buffer shared by reference count; null when absent.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A new shared buffer holding `bytes`.
[[nodiscard]] inline SharedBytes share_bytes(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// Equality of shared buffers by content: both absent, or both present with the same bytes (two
// buffers read separately with equal bytes are equal).
[[nodiscard]] inline bool same_bytes(const SharedBytes& a, const SharedBytes& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

}  // namespace corvanthel_base
