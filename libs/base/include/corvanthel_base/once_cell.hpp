// A cell filled at most once, on first use, safely from many threads: for values derived from
// an immutable record (a hash, a decoded table) that are costly and not always needed.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace corvanthel_base {

// Copying copies a filled value (the copy is filled too) or nothing. Filling is safe from many
// threads at once; `reset` and assignment are not safe while other threads use the cell.
template <typename T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell& other) {
    if (const T* v = other.get()) {
      value_ = std::make_unique<T>(*v);
      filled_.store(true, std::memory_order_release);
    }
  }
  OnceCell& operator=(const OnceCell& other) {
    if (this == &other) return *this;
    std::lock_guard lock(mutex_);
    filled_.store(false, std::memory_order_relaxed);
    value_.reset();
    if (const T* v = other.get()) {
      value_ = std::make_unique<T>(*v);
      filled_.store(true, std::memory_order_release);
    }
    return *this;
  }

  // The value, or null while the cell is empty.
  [[nodiscard]] const T* get() const {
    return filled_.load(std::memory_order_acquire) ? value_.get() : nullptr;
  }

  // The value, computed by `compute()` when the cell is empty. When several threads find the
  // cell empty, one computes and the others wait for its value.
  template <class F>
  [[nodiscard]] const T& get_or_init(F&& compute) const {
    if (filled_.load(std::memory_order_acquire)) return *value_;
    std::lock_guard lock(mutex_);
    if (!filled_.load(std::memory_order_relaxed)) {
      value_ = std::make_unique<T>(std::forward<F>(compute)());
      filled_.store(true, std::memory_order_release);
    }
    return *value_;
  }

  // Empties the cell.
  void reset() {
    std::lock_guard lock(mutex_);
    filled_.store(false, std::memory_order_release);
    value_.reset();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::atomic<bool> filled_{false};
  // Held apart from the cell: a filled value never moves, and the flag alone tells whether it
  // is there.
  mutable std::unique_ptr<T> value_;
};

}  // namespace corvanthel_base
