// The live wire's search queue, on its own for its tests.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvanthel_algo::livewire::detail {

// The queue of packed keys: the distance's bits (a finite distance of at least 0 orders as its
// bits do) above the cell index, so that the pops come in the order of (distance, cell) as pairs
// compare, each key being pushed at most once. Keys wait in buckets 1/20 of a distance wide, on
// a ring of 64: a step costs at least 0.05 and at most 1.414 × 1.05, so that it lands at most 31
// buckets ahead, and in the bucket being taken only when rounding leaves a step of 0.05 a hair
// short of the next one (or, from a distance of 2^20 on, loses it: the key then lies behind the
// last one taken). That bucket is sorted when it is reached and taken in order; a key pushed into
// it, or behind it, goes into place among the keys not yet taken. A push into an empty queue may
// come at any distance.
class Queue {
 public:
  static std::uint64_t key(float d, std::uint32_t cell) {
    return (std::uint64_t(std::bit_cast<std::uint32_t>(d)) << 32) | cell;
  }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  void push(std::uint64_t k) {
    const auto b = bucket(k);
    if (size_ == 0) {
      // Nothing waits: the ring starts again just before this key.
      taking_.clear();
      next_ = 0;
      current_ = b - 1;
    }
    if (b <= current_)
      taking_.insert(std::lower_bound(taking_.begin() + std::ptrdiff_t(next_), taking_.end(), k),
                     k);
    else
      ring_[std::size_t(b) & 63].push_back(k);
    ++size_;
  }
  // Takes out the smallest key; the queue is not empty.
  std::uint64_t pop() {
    while (next_ == taking_.size()) {
      taking_.clear();
      next_ = 0;
      ++current_;
      std::swap(taking_, ring_[std::size_t(current_) & 63]);
      std::sort(taking_.begin(), taking_.end());
    }
    --size_;
    return taking_[next_++];
  }

 private:
  static std::int64_t bucket(std::uint64_t k) {
    return static_cast<std::int64_t>(
        static_cast<double>(std::bit_cast<float>(std::uint32_t(k >> 32))) * 20.0);
  }
  std::array<std::vector<std::uint64_t>, 64> ring_;
  std::vector<std::uint64_t> taking_;
  std::size_t next_ = 0;
  std::int64_t current_ = -1;
  std::size_t size_ = 0;
};

}  // namespace corvanthel_algo::livewire::detail
