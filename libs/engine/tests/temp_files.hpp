// Test helpers for commands that read and write files: a temporary folder removed with its
// contents, and ImageMagick's convert for writing inputs that come from another program.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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

// An environment variable set to `value` (unset for none) for the life of the object, then put
// back as it was.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A stand-in for the print spooler: an executable `lp` in `folder` that appends its arguments,
// one a line, to `folder`/lp.args, prints `out` and `err` and exits with `status`. Put `folder`
// alone on PATH (a ScopedEnv) so that printing reaches no printer.
inline void write_stub_lp(const std::filesystem::path& folder, int status = 0,
                          std::string_view out = "request id is stub-1 (1 file(s))",
                          std::string_view err = "") {
  const std::filesystem::path script = folder / "lp";
  {
    std::ofstream f(script);
    f << "#!/bin/sh\n"
      << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << (folder / "lp.args").string() << "'; done\n"
      << "printf '%s\\n' '" << out << "'\n"
      << "printf '%s\\n' '" << err << "' >&2\n"
      << "exit " << status << "\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

}  // namespace corvanthel_engine::testing
