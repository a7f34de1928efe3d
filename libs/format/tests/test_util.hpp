// Helpers shared by the container's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "corvanthel_base/read_all.hpp"
#include "corvanthel_format/atomic.hpp"
#include "corvanthel_raster/surface.hpp"

namespace test_util {

// A fresh empty folder under the temporary folder, removed with its content at the end.
class TempDir {
 public:
  TempDir() {
    static int n = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("format_test_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return corvanthel_base::read_all(f);
}

// Runs a shell command; its exit status and its standard output.
inline std::pair<int, std::string> run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return {-1, {}};
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Whether a limit on the address space bounds what a process can allocate: not under the address
// sanitizer, which reserves a vast shadow region of its own.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSpaceLimits = false;
#else
inline constexpr bool kAddressSpaceLimits = true;
#endif

// Runs `body` in a child process whose address space may grow by at most `headroom` bytes past
// what it holds when the child starts, and returns the text `body` returned. When `body` throws
// (a std::bad_alloc, say) or the child does not end normally, the text says so.
inline std::string run_with_headroom(std::size_t headroom,
                                     const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "no child";
  if (pid == 0) {
    ::close(pipe_fds[0]);
    // Large blocks come from fresh mappings, which the limit bounds, rather than from free room
    // that the process already holds.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    ::malloc_trim(0);
    const auto vm_size_kib = [] {
      std::size_t kib = 0;
      std::ifstream status("/proc/self/status");
      for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) kib = std::stoull(line.substr(7));
      }
      return kib;
    };
    // Free chunks that earlier work left in the heap would serve a large block without a new
    // mapping, past the limit's reach: hold every one of a MiB or more first, until a block needs
    // a mapping of its own.
    for (std::size_t before = vm_size_kib(); before != 0;) {
      void* block = std::malloc(std::size_t{1} << 20);
      if (block == nullptr) break;
      const std::size_t after = vm_size_kib();
      if (after != before) {
        std::free(block);
        break;
      }
      before = after;
    }
    const std::size_t vm_kib = vm_size_kib();
    const rlim_t cap = static_cast<rlim_t>(vm_kib * 1024 + headroom);
    const rlimit limit{cap, cap};
    if (vm_kib == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    std::string text;
    try {
      text = body();
    } catch (const std::exception& e) {
      text = std::string("uncaught exception: ") + e.what();
    }
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(pipe_fds[1], text.data() + done, text.size() - done);
      if (n <= 0) ::_exit(4);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "child exited with status " + std::to_string(WEXITSTATUS(status));
  }
  return text;
}

// The real file system, pausing each save once its temporary file is written: it sends a byte on
// `ready` and waits for one on `go` (or for `go` to close) before it goes on to the rename.
class PausingFs final : public corvanthel_format::atomic::RealFs {
 public:
  PausingFs(int ready, int go) : ready_(ready), go_(go) {}
  corvanthel_base::Expected<void, corvanthel_format::IoError> write_new(
      const std::filesystem::path& path, std::span<const std::uint8_t> bytes) override {
    auto r = RealFs::write_new(path, bytes);
    char c = 'w';
    (void)!::write(ready_, &c, 1);
    (void)!::read(go_, &c, 1);
    return r;
  }

 private:
  int ready_;
  int go_;
};

// A save of `bytes` to `target` in a child process, stopped once its temporary file is written.
// Writing a byte to `go` lets it finish; killing `pid` cuts it short there.
struct PausedSave {
  pid_t pid = -1;
  int go = -1;

  // Kills the child and waits for it.
  void kill() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(go);
  }
  // Lets the save finish; whether it succeeded.
  bool finish() {
    (void)!::write(go, "g", 1);
    ::close(go);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

inline PausedSave start_paused_save(const std::filesystem::path& target,
                                    std::vector<std::uint8_t> bytes) {
  int ready[2];
  int go[2];
  if (::pipe(ready) != 0 || ::pipe(go) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    PausingFs pausing(ready[1], go[0]);
    const bool saved =
        corvanthel_format::atomic::atomic_write_with(pausing, 0, 0, target, bytes).has_value();
    ::_exit(saved ? 0 : 1);
  }
  ::close(ready[1]);
  ::close(go[0]);
  char c = 0;
  (void)!::read(ready[0], &c, 1);
  ::close(ready[0]);
  return {pid, go[1]};
}

// The names of the files below `root` (relative to it) that end in ".zvsave.tmp".
inline std::vector<std::string> temp_files_below(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.path().filename().string().ends_with(".zvsave.tmp")) {
      out.push_back(std::filesystem::relative(e.path(), root).string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// An 8-bit RGBA surface of `w` × `h` pixels of smooth, noisy photo-like content.
inline corvanthel_raster::Surface photo_surface(int w, int h, std::uint32_t seed) {
  const corvanthel_color::PixelFormat f{corvanthel_color::ColorMode::Rgb,
                                        corvanthel_color::SampleType::U8, true};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
  std::uint32_t s = seed * 2654435761u + 1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      const int noise = static_cast<int>((s >> 24) & 7) - 3;
      const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
      bytes[i] = static_cast<std::uint8_t>(std::clamp((x * 255) / w + noise, 0, 255));
      bytes[i + 1] = static_cast<std::uint8_t>(std::clamp((y * 255) / h + noise, 0, 255));
      bytes[i + 2] = static_cast<std::uint8_t>(std::clamp(
          static_cast<int>(((x + y + static_cast<int>(seed)) * 3) % 256) + noise, 0, 255));
      bytes[i + 3] = 255;
    }
  }
  return corvanthel_raster::Surface::from_interleaved(f, {0, 0, w, h}, bytes);
}

}  // namespace test_util
