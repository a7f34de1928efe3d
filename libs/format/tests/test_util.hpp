// Helpers shared by the container's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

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
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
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
      bytes[i + 2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(((x + y + static_cast<int>(seed)) * 3) % 256) + noise, 0, 255));
      bytes[i + 3] = 255;
    }
  }
  return corvanthel_raster::Surface::from_interleaved(f, {0, 0, w, h}, bytes);
}

}  // namespace test_util
