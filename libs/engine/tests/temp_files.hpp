// Test helpers for commands that read and write files: a temporary folder removed with its
// contents, and ImageMagick's convert for writing inputs that come from another program.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace corvanthel_engine::testing {

// A fresh folder under the system's temporary folder, named `prefix`, the process id and a
// counter; removed with everything in it when the object goes.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix) {
    static int n = 0;
    path_ = std::filesystem::temp_directory_path() /
            (std::string(prefix) + "_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string operator/(std::string_view name) const { return (path_ / name).string(); }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

inline bool have_magick() {
  static const bool have = std::system("convert -version >/dev/null 2>&1") == 0;
  return have;
}

// Runs ImageMagick's convert with `args` (paths are ours, without quotes inside).
inline void magick(const std::string& args) {
  const int rc = std::system(("convert " + args + " >/dev/null 2>&1").c_str());
  ASSERT_EQ(rc, 0) << args;
}

}  // namespace corvanthel_engine::testing
