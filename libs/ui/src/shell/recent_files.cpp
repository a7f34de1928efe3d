// The application's list of recent files: the newest at its head with the time it was opened and
// the active document's thumbnail, matched to the preferences, and cleared with its thumbnails.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/recent.hpp"

namespace corvanthel_ui {

namespace fs = std::filesystem;

namespace {

std::uint32_t recent_limit(const corvanthel_engine::Session& engine) {
  // The preference can lower the limit, down to 0, but not raise it above kMaxRecent.
  return std::min(engine.prefs.file_handling.recent_file_count, recent::kMaxRecent);
}

std::uint64_t now_since_epoch_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before the epoch gives a negative count, which would become a huge unsigned
  // number; it is stored as 0.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

// The path must not be a view into either recent list, since both are replaced here while it is
// still read.
void CorvanthelApp::push_recent(std::string_view path) {
  auto list = engine.prefs.file_handling.recent_files;
  // Removing the path first makes a reopened file move to the head instead of appearing twice.
  std::erase(list, path);
  list.insert(list.begin(), std::string(path));
  // With a limit of 3, pushing d onto a, b, c leaves d, a, b. A limit of 0 empties the list, and
  // `kept` below is then false.
  if (list.size() >= recent_limit(engine)) list.resize(recent_limit(engine));
  ui_state.recent = list;
  ++engine.prefs_revision;
  engine.prefs.file_handling.recent_files = list;
  ++engine.prefs_revision;
  auto& opened = engine.prefs.recent_opened;
  const bool kept = std::find(list.begin(), list.end(), path) != list.end();
  if (kept) opened.insert_or_assign(std::string(path), now_since_epoch_ms());
  // Opening times follow the list, so a file that dropped off the end loses its time too.
  std::erase_if(opened, [&](const auto& entry) {
    return std::find(list.begin(), list.end(), entry.first) == list.end();
  });
  if (!services.thumbnail_folder) return;
  const auto* doc = engine.active_doc();
  // The thumbnail is drawn from the active document, so it is written only when that document is
  // the file being pushed.
  if (kept && doc != nullptr && doc->path && *doc->path == path) {
    if (auto png = recent::thumbnail_png(*doc->doc)) {
      std::error_code ec;
      fs::create_directories(*services.thumbnail_folder, ec);
      std::ofstream out(fs::path(*services.thumbnail_folder) / recent::thumb_name(path),
                        std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(png->data()),
                static_cast<std::streamsize>(png->size()));
    }
  }
  // Pruning comes last and uses the new list, which already holds the file just written.
  recent::prune(*services.thumbnail_folder, list);
}

void CorvanthelApp::sync_recent() {
  const auto& files = engine.prefs.file_handling.recent_files;
  const std::size_t n = std::min<std::size_t>(recent_limit(engine), files.size());
  // An unchanged list is left alone, and the preferences themselves are not shortened here.
  if (ui_state.recent.size() == n &&
      std::equal(ui_state.recent.begin(), ui_state.recent.end(), files.begin()))
    return;
  ui_state.recent.assign(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(n));
}

void CorvanthelApp::clear_recent() {
  ui_state.recent.clear();
  engine.prefs.file_handling.recent_files.clear();
  ++engine.prefs_revision;
  engine.prefs.recent_opened.clear();
  if (services.thumbnail_folder) recent::prune(*services.thumbnail_folder, {});
}

}  // namespace corvanthel_ui
