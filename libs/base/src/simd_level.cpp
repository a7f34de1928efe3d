/*
 * Finds once which vector level and features the processor offers, and answers from that for the
 * life of the process. Detection fills a cached description, CORVANTHEL_SIMD may lower a copy of
 * it, and the level and feature queries read that copy. Changing the variable after the first
 * query therefore has no effect.
 */
#include "corvanthel_base/simd_level.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace corvanthel_base::simd {

namespace {

Cpu detect() {
  Cpu cpu;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  // __builtin_cpu_supports counts a register file only where the system saves it too.
  if (__builtin_cpu_supports("sse4.1")) cpu.level = Level::Sse41;
  if (__builtin_cpu_supports("avx2")) cpu.level = Level::Avx2;
  // Avx512 is reached only through Avx2: avx512f reported without avx2 leaves the level lower.
  if (cpu.level == Level::Avx2 && __builtin_cpu_supports("avx512f")) cpu.level = Level::Avx512;
  const auto mark = [&cpu](Feature f, bool yes) {
    if (yes) cpu.features |= std::uint16_t(1u << static_cast<unsigned>(f));
  };
  mark(Feature::Pclmul, __builtin_cpu_supports("pclmul"));
  mark(Feature::Fma, __builtin_cpu_supports("fma"));
  mark(Feature::Bmi2, __builtin_cpu_supports("bmi2"));
  mark(Feature::Avx512bw, __builtin_cpu_supports("avx512bw"));
  mark(Feature::Avx512vl, __builtin_cpu_supports("avx512vl"));
  mark(Feature::Avx512dq, __builtin_cpu_supports("avx512dq"));
  mark(Feature::Avx512vbmi, __builtin_cpu_supports("avx512vbmi"));
  mark(Feature::Avx512vpopcntdq, __builtin_cpu_supports("avx512vpopcntdq"));
  mark(Feature::Vpclmulqdq, __builtin_cpu_supports("vpclmulqdq"));
#endif
  // A feature counts only with its level: a processor without AVX2 runs no fused multiply-add
  // kernel of ours, whatever else it has.
  return cpu.lowered(cpu.level);
}

}  // namespace

Cpu Cpu::lowered(Level l) const {
  Cpu out = *this;
  // Only ever lowers: asking for Avx512 on an Avx2 processor leaves Avx2.
  if (l < out.level) out.level = l;
  for (unsigned f = 0; f < 16; ++f)
    if (feature_level(static_cast<Feature>(f)) > out.level)
      out.features &= std::uint16_t(~(1u << f));
  return out;
}

const Cpu& processor() {
  static const Cpu cpu = detect();
  return cpu;
}

Cpu chosen(const Cpu& cpu, const char* text) {
  if (text == nullptr) return cpu;
  // Null or unknown text keeps the processor's own level.
  const auto l = kLevelNames.parse(text);
  return l ? cpu.lowered(*l) : cpu;
}

const Cpu& in_use() {
  static const Cpu cpu = [] {
    const char* text = std::getenv("CORVANTHEL_SIMD");
    if (text != nullptr && !kLevelNames.parse(text))
      std::fprintf(stderr,
                   "CORVANTHEL_SIMD: unknown level `%s`, expected avx512, avx2, sse41 or base\n",
                   text);
    return chosen(processor(), text);
  }();
  return cpu;
}

Level level() { return in_use().level; }

bool has(Feature f) { return in_use().has(f); }

Level level_up_to(Level top, bool avx2_needs_fma) {
  Level l = level() < top ? level() : top;
  // On an Avx2 processor without Fma, a top of Avx2 gives Sse41 when the caller's kernels need
  // both.
  if (avx2_needs_fma && l >= Level::Avx2 && !has(Feature::Fma)) l = Level::Sse41;
  return l;
}

LevelSwitch& twice_compiled_levels() {
  // Built at the first call from the level in use; callers share this one mutable object.
  static LevelSwitch levels(level_up_to(Level::Avx2));
  return levels;
}

}  // namespace corvanthel_base::simd
