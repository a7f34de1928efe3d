// Vector instruction levels for kernels chosen at run time. One record says what the processor
// runs, read once; `level()` and `has()`, which every family of kernels takes its choice from,
// read that record lowered to the level the environment variable CORVANTHEL_SIMD names
// ("avx512", "avx2", "sse41" or "base"), which can lower the processor's level but never raise it.
// A family's switch holds the level in use, which tests lower to run every level the machine can.
// A level never changes a result: each library's kernels do the base code's arithmetic.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "corvanthel_base/enum_names.hpp"

namespace corvanthel_base::simd {

enum class Level : std::uint8_t {
  Base = 0,    // the code compiled for the build's own instruction set
  Sse41 = 1,   // 128-bit kernels
  Avx2 = 2,    // 256-bit kernels
  Avx512 = 3,  // 512-bit kernels (AVX-512 F)
};

// The names CORVANTHEL_SIMD takes and benchmarks print.
inline constexpr auto kLevelNames = enum_names<Level>("base", "sse41", "avx2", "avx512");

// Extensions that kernels use beside their level's own instructions. Each belongs to a level
// (`feature_level`): a record lowered below it drops it.
enum class Feature : std::uint8_t {
  Pclmul,           // carry-less multiplication of 64-bit halves (SSE4.1 level)
  Fma,              // fused multiply-add (AVX2 level)
  Bmi2,             // bit deposit and extract, flagless shifts (AVX2 level)
  Avx512bw,         // 8- and 16-bit lanes of AVX-512 (AVX-512 level, as all below)
  Avx512vl,         // AVX-512 instructions on 128- and 256-bit registers
  Avx512dq,         // 64-bit integer and float extras
  Avx512vbmi,       // byte permutes across the register
  Avx512vpopcntdq,  // population counts of 32- and 64-bit lanes
  Vpclmulqdq,       // carry-less multiplication in every 128-bit lane of a wide register
};

[[nodiscard]] constexpr Level feature_level(Feature f) {
  switch (f) {
    case Feature::Pclmul: return Level::Sse41;
    case Feature::Fma:
    case Feature::Bmi2: return Level::Avx2;
    default: return Level::Avx512;
  }
}

// What a processor runs: its highest level and the extensions it has.
struct Cpu {
  Level level = Level::Base;
  std::uint16_t features = 0;  // bit f: has Feature f

  [[nodiscard]] bool has(Feature f) const { return (features >> static_cast<unsigned>(f)) & 1u; }
  // The record with its level at most `l` and the features of the levels above dropped.
  [[nodiscard]] Cpu lowered(Level l) const;
  bool operator==(const Cpu&) const = default;
};

// What this processor runs, read once.
[[nodiscard]] const Cpu& processor();

// `cpu` under the CORVANTHEL_SIMD text `text` (null: unset): lowered to the level it names, as
// it is where `cpu` runs higher; a text that names no level changes nothing.
[[nodiscard]] Cpu chosen(const Cpu& cpu, const char* text);

// What the kernels may use: the processor's record chosen under CORVANTHEL_SIMD, read once.
[[nodiscard]] const Cpu& in_use();

// The level of the kernels: the level of `in_use()`. Out of line, as units compiled for wider
// instruction sets call it too.
[[nodiscard]] Level level();
// Whether the kernels may use `f`: the processor has it and the level in use reaches its level.
[[nodiscard]] bool has(Feature f);

// The level of a family whose highest kernels are of level `top`: `level()`, at most `top`. With
// `avx2_needs_fma`, the family's AVX2 kernels (and those above) also use fused multiply-add:
// without it the family runs at SSE4.1.
[[nodiscard]] Level level_up_to(Level top, bool avx2_needs_fma = false);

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

// The level of the functions `run_at_level` runs: `level()`, at most AVX2; tests lower it to
// compare their two versions.
LevelSwitch& twice_compiled_levels();

// Runs `F`, a function marked `[[gnu::always_inline]]`, compiled twice: with AVX2 where
// `twice_compiled_levels()` reaches it, and for the build's own instruction set otherwise. Each
// of the two versions below holds its own copy of F's body, compiled for its own instruction set,
// so a plain loop written once gets the wider vectors where they may be used, and CORVANTHEL_SIMD
// lowers it like every other kernel. The versions take their arguments as F does.
namespace detail {
template <auto F, typename R, typename... P>
R run_base(P... p) {
  return F(p...);
}
#if defined(__x86_64__) || defined(__i386__)
template <auto F, typename R, typename... P>
[[gnu::target("avx2")]] R run_avx2(P... p) {
  return F(p...);
}
#endif
template <auto F, typename Signature = decltype(F)>
struct AtLevel;
template <auto F, typename R, typename... P>
struct AtLevel<F, R (*)(P...)> {
  static R run(P... p) {
#if defined(__x86_64__) || defined(__i386__)
    if (twice_compiled_levels().current() >= Level::Avx2) return run_avx2<F, R, P...>(p...);
#endif
    return run_base<F, R, P...>(p...);
  }
};
}  // namespace detail

template <auto F, typename... A>
decltype(auto) run_at_level(A&&... a) {
  return detail::AtLevel<F>::run(std::forward<A>(a)...);
}

}  // namespace corvanthel_base::simd
