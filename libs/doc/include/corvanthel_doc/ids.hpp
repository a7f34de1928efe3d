// Layer and document identities, both drawn from one process-wide counter.
// Drawing an id is one relaxed atomic fetch-and-add: safe from any number of threads.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace corvanthel_doc {

// The source of every layer and document id of the process. The first id drawn is 1; no value
// is ever drawn twice, whatever kind of id it becomes.
inline std::atomic<std::uint64_t> NEXT_ID{1};

// Draws the next id: the counter's value before adding 1.
[[nodiscard]] inline std::uint64_t next_id() {
  return NEXT_ID.fetch_add(1, std::memory_order_relaxed);
}

// The stable identity of a layer across edits, undo snapshots and moves.
struct LayerId {
  std::uint64_t value = 0;
  friend constexpr auto operator<=>(const LayerId&, const LayerId&) = default;
};

// The identity of a document; a copy of a document keeps it.
struct DocId {
  std::uint64_t value = 0;
  friend constexpr auto operator<=>(const DocId&, const DocId&) = default;
};

// "LayerId(7)", "DocId(3)".
[[nodiscard]] std::string debug_string(LayerId id);
[[nodiscard]] std::string debug_string(DocId id);

}  // namespace corvanthel_doc

template <>
struct std::hash<corvanthel_doc::LayerId> {
  std::size_t operator()(corvanthel_doc::LayerId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};
template <>
struct std::hash<corvanthel_doc::DocId> {
  std::size_t operator()(corvanthel_doc::DocId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};
