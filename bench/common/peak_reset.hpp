// Sets the kernel's peak resident size of the process (VmHWM) back to what it holds now, so that
// a row can read its own peak. The peak the runner reads when the process ends counts only from
// the last reset, so the highest peak held before any reset is kept and printed to standard error
// as the process ends ("bench: peak before a reset <n> KiB"), where scripts/bench takes it for
// the executable's peak when it is the higher.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace corvanthel_bench {

namespace peak_reset_detail {

// A field of /proc/self/status in KiB; 0 where the system has no such report.
inline long status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  const std::string k = key;
  for (std::string line; std::getline(status, line);)
    if (line.rfind(k, 0) == 0) return std::strtol(line.c_str() + k.size(), nullptr, 10);
  return 0;
}

inline long& highest() {
  static long kib = 0;
  return kib;
}

}  // namespace peak_reset_detail

inline void reset_peak() {
  [[maybe_unused]] static const bool reported = [] {
    std::atexit([] {
      if (peak_reset_detail::highest() > 0)
        std::fprintf(stderr, "bench: peak before a reset %ld KiB\n", peak_reset_detail::highest());
    });
    return true;
  }();
  peak_reset_detail::highest() =
      std::max(peak_reset_detail::highest(), peak_reset_detail::status_kib("VmHWM:"));
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace corvanthel_bench
