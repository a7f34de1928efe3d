// The process's own memory map, as the kernel reports it, for tests of how memory is mapped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace corvanthel_test {

// The VmFlags line of the mapping that holds `p` ("hg" among them once it was asked for huge
// pages); empty when no mapping holds it or the system has no such report.
inline std::string vm_flags_of(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2 && line.find(' ') > 8) {
      inside = a >= from && a < to;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return {};
}

}  // namespace corvanthel_test
