// Vector instruction levels for kernels chosen at run time: the highest level the CPU runs,
// and a switch that holds the level in use, which tests lower to run every level the machine
// can. A level never changes a result: each library's kernels do the base code's arithmetic.
#pragma once

#include <atomic>
#include <cstdint>

namespace corvanthel_base::simd {

enum class Level : std::uint8_t {
  Base = 0,   // the code compiled for the build's own instruction set
  Sse41 = 1,  // 128-bit kernels
  Avx2 = 2,   // 256-bit kernels
};

// The highest level this CPU runs. With `avx2_needs_fma`, AVX2 counts only when fused
// multiply-add is there too (kernels that use it); otherwise SSE4.1 is the answer.
[[nodiscard]] Level detect_level(bool avx2_needs_fma);

// The level a family of kernels uses: the best level until lowered.
class LevelSwitch {
 public:
  explicit LevelSwitch(Level best) : best_(best), current_(best) {}
  LevelSwitch(const LevelSwitch&) = delete;
  LevelSwitch& operator=(const LevelSwitch&) = delete;

  [[nodiscard]] Level best() const { return best_; }
  [[nodiscard]] Level current() const { return current_.load(std::memory_order_relaxed); }
  // Uses `l`, at most the best level: higher requests are lowered to it.
  void force(Level l) {
    current_.store(static_cast<std::uint8_t>(l) > static_cast<std::uint8_t>(best_) ? best_ : l,
                   std::memory_order_relaxed);
  }

 private:
  Level best_;
  std::atomic<Level> current_;
};

}  // namespace corvanthel_base::simd
