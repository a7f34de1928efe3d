/*
 * Keeps the input bytes of a broken walk in a findings folder and prints one line to stderr for
 * each new kind of breakage. Both functions find the folder through one environment variable, so
 * settling it early holds the place even if the working directory changes later.
 */
#include "corvanthel_engine_testing/walk_findings.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include <fmt/format.h>

namespace corvanthel_engine::walk {

void settle_findings_folder() {
  // A value that is already set wins over the default.
  if (std::getenv("CORVANTHEL_WALK_FINDINGS")) return;
  ::setenv("CORVANTHEL_WALK_FINDINGS", (std::filesystem::current_path() / "walk-findings").c_str(), 1);
}

void keep_finding(const std::uint8_t* data, std::size_t size, std::string_view id, std::string_view what,
                  std::string_view scene, const std::vector<std::string>& broken) {
  static std::mutex m;
  static std::set<std::string> reported;
  const std::lock_guard lock(m);
  const char* dir_env = std::getenv("CORVANTHEL_WALK_FINDINGS");
  const std::filesystem::path dir = dir_env ? dir_env : "walk-findings";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  for (const std::string& b : broken) {
    // Numbers in the text (seconds, megabytes) do not make another finding.
    std::string kind;
    // "took 12.5s" and "took 9s" both become "took s", so the second is dropped for the same id.
    for (char c : b)
      if (!(c >= '0' && c <= '9') && c != '.') kind += c;
    if (!reported.insert(std::string(id) + ": " + kind).second) continue;
    // Two kinds broken by one input share this name, and the second write puts down the same
    // bytes.
    const std::filesystem::path file = dir / fmt::format("{}-{:016x}", id, h);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    std::fprintf(stderr, "walk finding: %.*s (%.*s) on %.*s: %s [%s]\n", int(id.size()), id.data(), int(what.size()),
                 what.data(), int(scene.size()), scene.data(), b.c_str(), file.c_str());
  }
}

}  // namespace corvanthel_engine::walk
