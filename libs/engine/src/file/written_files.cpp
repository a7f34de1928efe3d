/*
 * Undoes a multi-file command that stops half way: folders are noted as they are made, and
 * destruction without `keep` removes the files first, so that folders holding nothing else are
 * empty by their turn.
 */
#include "file/written_files.hpp"

#include <algorithm>

namespace corvanthel_engine::file_cmds {

namespace fs = std::filesystem;

WrittenFiles::~WrittenFiles() {
  if (kept_) return;
  std::error_code ec;
  for (const fs::path& f : files_) fs::remove(f, ec);
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) fs::remove(*it, ec);  // empty ones only
}

std::error_code WrittenFiles::make_folders(const fs::path& dir) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    // A root is its own parent, so without this stop the walk would not end.
    if (p == p.parent_path()) break;
  }
  fs::create_directories(dir, ec);
  if (ec) return ec;
  std::reverse(missing.begin(), missing.end());
  folders_.insert(folders_.end(), missing.begin(), missing.end());
  return {};
}

}  // namespace corvanthel_engine::file_cmds
