// The process's resident memory as the kernel reports it, for tests that bound what a piece of
// work takes beyond what the process already held.
#pragma once

#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace corvanthel_test {

// A field of /proc/self/status ("VmRSS:", "VmHWM:") in bytes; none where the system has no such
// report.
inline std::optional<double> status_bytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key)) return std::stod(line.substr(key.size())) * 1024.0;
  return std::nullopt;
}

// The peak resident memory of the process while `f` runs beyond what it held before, in bytes;
// none where the system cannot reset the peak.
template <typename F>
std::optional<double> peak_growth(const F& f) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    if (!reset || !(reset << "5") || !reset.flush()) return std::nullopt;
  }
  const auto before = status_bytes("VmRSS:");
  f();
  const auto peak = status_bytes("VmHWM:");
  if (!before || !peak) return std::nullopt;
  return *peak - *before;
}

}  // namespace corvanthel_test
