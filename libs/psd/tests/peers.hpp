// Other programs as independent peers of the PSD tests: shell runs, files and a scratch folder.
#pragma once

#include "corvanthel_psd/io.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace psd_test {

// True when the shell finds the command.
inline bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its standard output.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline corvanthel_psd::Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return corvanthel_psd::Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& p, const corvanthel_psd::Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// The start of a shell command that runs Krita with its own home and configuration folders under
// `home`, behind a virtual display when there is no real one. Runs that share a home share
// Krita's resource database, and concurrent ones then fail with "database is locked".
inline std::string krita_command(const std::filesystem::path& home) {
  std::error_code ec;
  for (const char* sub : {"config", "data", "cache", "runtime"})
    std::filesystem::create_directories(home / sub, ec);
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  const std::string h = home.string();
  std::string cmd = "HOME='" + h + "' XDG_CONFIG_HOME='" + h + "/config' XDG_DATA_HOME='" + h +
                    "/data' XDG_CACHE_HOME='" + h + "/cache' XDG_RUNTIME_DIR='" + h + "/runtime' ";
  if (!std::getenv("DISPLAY") && have_program("xvfb-run")) {
    // Each run looks for a free display from a number of its own: runs of several test
    // executables that all start at the same number can pick the same display at once, and
    // then one of them fails before the peer starts. A display can still be lost that way (or
    // to a server left behind by a run that was killed): Krita then ends at once with "could not
    // connect to display", and the run is made again from another number. The arguments the
    // caller appends reach Krita through "$@".
    static std::atomic<unsigned> runs{0};
    const unsigned start = 1000 + (static_cast<unsigned>(::getpid()) * 131 + runs++ * 17) % 30000;
    return cmd + "bash -c 'for n in 0 1 2; do xvfb-run -a -n $((" + std::to_string(start) +
           " + n * 997)) krita --nosplash \"$@\" 2> \"$HOME/krita-stderr\"; rc=$?; "
           "cat \"$HOME/krita-stderr\" >&2; "
           "grep -q \"could not connect to display\" \"$HOME/krita-stderr\" || exit $rc; "
           "done; exit $rc' krita";
  }
  return cmd + "krita --nosplash";
}

// A fresh folder under the system temporary folder, removed with the object.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "psd_test_XXXXXX").string();
    path = mkdtemp(t.data());
  }
  ~TempDir() {
    if (std::getenv("PSD_TEST_KEEP")) return;  // kept for a look at what the peers wrote
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] std::string operator/(const std::string& name) const {
    return (path / name).string();
  }
};

}  // namespace psd_test
