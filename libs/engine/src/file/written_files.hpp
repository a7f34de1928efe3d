// The folders a command that writes several files makes and the files it writes, taken back
// when it fails part of the way: a failed export leaves the disk as it was.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace corvanthel_engine::file_cmds {

class WrittenFiles {
 public:
  WrittenFiles() = default;
  WrittenFiles(const WrittenFiles&) = delete;
  WrittenFiles& operator=(const WrittenFiles&) = delete;
  // Removes what was written and made unless `keep` was called: the files, then the folders,
  // deepest first (a folder that something else has filled meanwhile stays).
  ~WrittenFiles();

  // Makes `dir` with the folders above it that do not exist yet, remembering those it made.
  [[nodiscard]] std::error_code make_folders(const std::filesystem::path& dir);
  // Remembers a file written at `path` that did not exist before.
  void wrote(const std::filesystem::path& path) { files_.push_back(path); }
  // The command ended well: everything stays.
  void keep() { kept_ = true; }

 private:
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> folders_;  // outermost first
  bool kept_ = false;
};

}  // namespace corvanthel_engine::file_cmds
