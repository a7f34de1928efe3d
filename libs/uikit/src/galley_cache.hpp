// The font engine's cache of laid-out texts, kept between frames.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "corvanthel_uikit/fonts.hpp"

namespace corvanthel_uikit {

// Galleys by the 128-bit hash of their job: `key` places the entry in an open-addressed table
// (one cache line per lookup) and `check`, a second hash with another seed, confirms it without
// visiting the galley. An immediate-mode frame asks for the same texts in the same order as the
// frame before, so the lookups of the last frame are kept in order with their galleys: a lookup
// that matches the next one of them is answered from that sequential list, without a miss in the
// table, which matters for thousands of labels a frame.
class GalleyCache {
 public:
  [[nodiscard]] std::shared_ptr<const Galley> find(std::uint64_t key, std::uint64_t check) {
    if (cursor_ < last_.size()) {
      // The galleys a few lookups ahead are likely the next ones asked for: their first lines
      // (reference count, size, colour) are brought towards the cache while the frame gets
      // there, instead of each lookup waiting on memory for its own.
      if (cursor_ + kAhead < last_.size()) {
        if (const auto* g = reinterpret_cast<const char*>(last_[cursor_ + kAhead].galley.get())) {
          __builtin_prefetch(g - 16);
          __builtin_prefetch(g + 48);
        }
      }
      Seen& s = last_[cursor_++];
      if (s.key == key && s.check == check) {
        used_[s.slot] = true;
        if (!recording_) return s.galley;
        // The entry is used once: it moves on to the next frame's list.
        now_.push_back(std::move(s));
        return now_.back().galley;
      }
    }
    if (slots_.empty()) return nullptr;
    for (std::size_t i = key & mask(); slots_[i].galley; i = (i + 1) & mask()) {
      if (slots_[i].key == key && slots_[i].check == check) {
        used_[i] = true;
        if (recording_) now_.push_back({key, check, i, slots_[i].galley});
        return slots_[i].galley;
      }
    }
    return nullptr;
  }
  void insert(std::uint64_t key, std::uint64_t check, std::shared_ptr<const Galley> g) {
    if ((count_ + 1) * 2 > slots_.size()) rebuild(false);
    std::size_t i = key & mask();
    // A different job with the same key is replaced: it is laid out again when it returns.
    while (slots_[i].galley && slots_[i].key != key) i = (i + 1) & mask();
    if (!slots_[i].galley) ++count_;
    slots_[i] = Slot{key, check, g};
    used_[i] = true;
    if (recording_) now_.push_back({key, check, i, std::move(g)});
  }
  // Drops the entries unused since the last call; the lookups since then become the order
  // expected next.
  void end_frame() {
    std::size_t used = 0;
    for (bool u : used_) used += u;
    if (used < count_) rebuild(true);
    std::fill(used_.begin(), used_.end(), false);
    last_.clear();
    // After a rebuild the slots recorded are stale: the next frame goes through the table.
    if (recording_) std::swap(last_, now_);
    recording_ = true;
    cursor_ = 0;
  }
  void clear() {
    slots_.clear();
    used_.clear();
    last_.clear();
    now_.clear();
    recording_ = true;
    cursor_ = 0;
    count_ = 0;
  }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::uint64_t check = 0;
    std::shared_ptr<const Galley> galley;
  };
  // A lookup: the job's hashes, its slot in the table and its galley.
  struct Seen {
    std::uint64_t key = 0, check = 0;
    std::size_t slot = 0;
    std::shared_ptr<const Galley> galley;
  };
  static constexpr std::size_t kAhead = 8;
  [[nodiscard]] std::size_t mask() const { return slots_.size() - 1; }
  // Moves the entries into a table sized for them (dropping the unused ones when asked). Slots
  // change, so the lookups recorded so far are forgotten and the rest of the frame records none.
  void rebuild(bool drop_unused) {
    std::vector<Slot> old = std::move(slots_);
    std::vector<bool> old_used = std::move(used_);
    std::size_t keep = 0;
    for (std::size_t k = 0; k < old.size(); ++k) {
      keep += old[k].galley && (old_used[k] || !drop_unused);
    }
    std::size_t size = 64;
    while (size < 2 * (keep + 1)) size *= 2;
    slots_.assign(size, Slot{});
    used_.assign(size, false);
    count_ = 0;
    for (std::size_t k = 0; k < old.size(); ++k) {
      Slot& s = old[k];
      if (!s.galley || (drop_unused && !old_used[k])) continue;
      std::size_t i = s.key & mask();
      while (slots_[i].galley) i = (i + 1) & mask();
      slots_[i] = std::move(s);
      used_[i] = !drop_unused && old_used[k];
      ++count_;
    }
    last_.clear();
    now_.clear();
    recording_ = false;
    cursor_ = 0;
  }
  std::vector<Slot> slots_;
  std::vector<bool> used_;  // per slot: looked up since the last end of frame
  std::vector<Seen> last_, now_;
  bool recording_ = true;
  std::size_t cursor_ = 0;
  std::size_t count_ = 0;
};

}  // namespace corvanthel_uikit
