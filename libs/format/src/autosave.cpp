// Autosave workers, the recovery folder's entries and the recovery store.
#include "corvanthel_format/autosave.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_format/atomic.hpp"
#include "corvanthel_format/folder.hpp"
#include "corvanthel_format/format.hpp"
#include "corvanthel_format/native.hpp"
#include "corvanthel_format/read.hpp"

namespace corvanthel_format::autosave {

namespace fs = std::filesystem;
namespace json = corvanthel_base::json;

namespace {

// Stores created in this process, for the run tag.
std::atomic<std::uint64_t> g_stores{0};

// A system clock set before 1970 gives 0; a negative count cast to unsigned would come out as a
// huge time and put its entry first in the listing.
std::uint64_t unix_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// Digits come out lowest first and are reversed at the end: 0x1f pushes "f", then "1", and returns
// "1f". Zero would never enter the loop, so it is answered up front.
std::string hex128(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v != 0) {
    out.push_back("0123456789abcdef"[static_cast<unsigned>(v & 0xF)]);
    v >>= 4;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Joins the clock in nanoseconds, the process id and the count of stores made earlier in this
// process. The id separates processes and the count separates two stores created within one clock
// tick. Hex digits and underscores pass through sanitize unchanged, so keys built on the tag keep
// their form.
std::string make_run_tag() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  unsigned __int128 nanos = 0;
  if (since.count() >= 0) {
    nanos = static_cast<unsigned __int128>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  }
  return fmt::format("{}_{:x}_{:x}", hex128(nanos), static_cast<std::uint64_t>(::getpid()),
                     g_stores.fetch_add(1, std::memory_order_relaxed));
}

fs::path bundle_path(const fs::path& folder, std::string_view key) {
  return folder / fmt::format("{}.zorvik", key);
}
fs::path sidecar_path(const fs::path& folder, std::string_view key) {
  return folder / fmt::format("{}.json", key);
}

// The number of members of the top-level object of a valid JSON text, repeated keys counted.
std::size_t top_level_members(std::string_view text) {
  // For {"a":1,"b":{"c":2},"a":3} the colons at depth 1 give 3 members, while the one after "c" is
  // at depth 2. The parsed object has only two keys, so read_info rejects that text.
  std::size_t depth = 0;
  std::size_t members = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // The depth cannot drop below zero because read_info counts only after the text has parsed.
      --depth;
    } else if (c == ':' && depth == 1) {
      ++members;
    }
  }
  return members;
}

// Serves both the object and the array form; a null pointer stands for a missing member. All
// checks come before the first assignment, so a false result leaves `out` untouched. A null path
// is accepted and leaves original_path as it was.
bool read_fields(const json::Value* key, const json::Value* name, const json::Value* path,
                 const json::Value* saved_at, const json::Value* revision, RecoveryInfo& out) {
  if (key == nullptr || name == nullptr || path == nullptr || saved_at == nullptr ||
      revision == nullptr) {
    return false;
  }
  if (!key->is_string() || !name->is_string() || !(path->is_string() || path->is_null()))
    return false;
  if (saved_at->kind() != json::Kind::UInt || revision->kind() != json::Kind::UInt) return false;
  out.key = key->as_string();
  out.document_name = name->as_string();
  if (path->is_string()) out.original_path = path->as_string();
  out.saved_at = saved_at->as_uint();
  out.revision = revision->as_uint();
  return true;
}

}  // namespace

// The names and kinds must stay in step with read_info. A document without a path gets an explicit
// null, because read_fields rejects a missing member.
std::string write_info(const RecoveryInfo& info) {
  std::string out;
  json::Writer w(out, json::Writer::Layout::Pretty);
  w.begin_object();
  w.key("key").string(info.key);
  w.key("document_name").string(info.document_name);
  w.key("original_path");
  info.original_path ? w.string(*info.original_path) : w.null();
  w.key("saved_at").integer(info.saved_at);
  w.key("revision").integer(info.revision);
  w.end_object();
  return out;
}

// Accepts an object, or an array of exactly five values in the order key, document name, path,
// time, revision. Members with other names are ignored in an object, but a repeated name makes the
// whole text invalid.
std::optional<RecoveryInfo> read_info(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::nullopt;
  RecoveryInfo info;
  if (value->is_array()) {
    const json::Array& a = value->as_array();
    if (a.size() != 5 || !read_fields(&a[0], &a[1], &a[2], &a[3], &a[4], info)) return std::nullopt;
    return info;
  }
  if (!value->is_object()) return std::nullopt;
  // The parser keeps the last of repeated keys; a repeated key shows as more members than keys.
  if (top_level_members(text) != value->as_object().size()) return std::nullopt;
  if (!read_fields(value->find("key"), value->find("document_name"), value->find("original_path"),
                   value->find("saved_at"), value->find("revision"), info)) {
    return std::nullopt;
  }
  return info;
}

// Makes a text usable as a file name stem: "Plan é.v2" becomes "Plan___v2", with one underscore
// each for the space, the two-byte letter and the dot. Slashes and dots do not survive, so a key
// cannot lead out of the recovery folder.
std::string sanitize(std::string_view text) {
  if (text.empty()) return "untitled";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      out.push_back(ch);
    } else if ((c & 0xC0) != 0x80) {
      // One underscore per character: continuation bytes of a multi-byte character add none.
      out.push_back('_');
    }
  }
  return out;
}

// A folder that cannot be opened gives an empty list, and an error midway ends the list with what
// was found so far. Entries that fail a check are skipped without a report.
std::vector<RecoveryEntry> list_recovery(const fs::path& folder) {
  std::vector<RecoveryEntry> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "json") continue;
    auto bytes = read::read_file_with(it->path(), read::kReadPiece);
    if (!bytes) continue;
    auto info = read_info({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
    if (!info) continue;
    // The bundle path is built from the key inside the sidecar, so that key must match the file's
    // own stem and pass sanitize unchanged. A key "../x" would become "___x" and its entry is
    // skipped.
    if (sanitize(info->key) != info->key || info->key != name.substr(0, dot)) continue;
    const fs::path bundle = bundle_path(folder, info->key);
    std::error_code mec;
    // A sidecar can outlive its bundle when remove_entry stops between its two steps; without a
    // manifest there is nothing to load.
    if (!fs::is_regular_file(bundle / "manifest.json", mec)) continue;
    entries.push_back(RecoveryEntry{std::move(*info), bundle});
  }
  // Newest first; entries saved in the same second are ordered by key, since directory order is
  // unspecified.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const RecoveryEntry& a, const RecoveryEntry& b) {
                     if (a.info.saved_at != b.info.saved_at)
                       return a.info.saved_at > b.info.saved_at;
                     return a.info.key < b.info.key;
                   });
  return entries;
}

// Deletes the bundle, then the sidecar. A part that is not there is no error, so a second call for
// the same key succeeds. symlink_status looks at the link itself, so a dangling link still counts
// as present and is removed.
corvanthel_base::Expected<void, FormatError> remove_entry(const fs::path& folder,
                                                          std::string_view key) {
  std::error_code ec;
  const fs::path bundle = bundle_path(folder, key);
  if (fs::symlink_status(bundle, ec).type() != fs::file_type::not_found && !ec) {
    fs::remove_all(bundle, ec);
    if (ec) return std::unexpected(FormatError::io(IoError::from_errno(ec.value())));
  }
  ec.clear();
  const fs::path sidecar = sidecar_path(folder, key);
  if (fs::symlink_status(sidecar, ec).type() != fs::file_type::not_found && !ec) {
    fs::remove(sidecar, ec);
    if (ec) return std::unexpected(FormatError::io(IoError::from_errno(ec.value())));
  }
  return {};
}

// ---- Autosaver ----

namespace {

// Everything the worker needs for one write, so that its thread never reads the Autosaver's
// members.
struct Job {
  RecoveryInfo info;
  SaveOptions options;
  Snapshot document;
};

}  // namespace

// The unbounded first-in-first-out channel of jobs between the store's thread and the worker.
struct Autosaver::Channel {
  // Guards `jobs` and `closed`; `ready` is waited on with it.
  std::mutex lock;
  std::condition_variable ready;
  std::deque<Job> jobs;
  // Once set, the worker still takes what is queued and returns when it finds the queue empty.
  bool closed = false;
};

namespace {

// An inode number is unique only within its device, so both are compared.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The advisory lock that a worker holds on its bundle folder while it lives, so that the
// start-up sweep of any process leaves the folder alone until its first sidecar is written.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() { release(); }

  // Creates `folder` with its missing ancestors when needed and holds its lock; false when the
  // folder cannot be created or opened.
  bool hold(const fs::path& folder) {
    // Later jobs of the same worker normally end here, with the lock still held from the first.
    if (held_on(folder)) return true;
    release();
    // Each round creates, opens, locks and checks again; after eight rounds lost to deletions the
    // job is given up.
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::error_code ec;
      fs::create_directories(folder, ec);
      if (ec) return false;
      fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd_ < 0) return false;
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
      // A sweep may have deleted the folder before the lock was had: then it is made again.
      if (held_on(folder)) return true;
      release();
    }
    return false;
  }

 private:
  // Whether the lock is held on the folder that `folder` names now.
  bool held_on(const fs::path& folder) const {
    struct stat locked {};
    struct stat named {};
    // An opened folder without links has been deleted. The comparison with the path catches a new
    // folder that has since taken the same name.
    return fd_ >= 0 && ::fstat(fd_, &locked) == 0 && locked.st_nlink > 0 &&
           ::stat(folder.c_str(), &named) == 0 && same_file(locked, named);
  }
  void release() {
    // Closing the descriptor is also what gives up the flock.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
};

// Deletes the bundle folder `bundle` when no worker holds its lock; any failure leaves it.
void remove_unowned_bundle(const fs::path& bundle) {
  // With O_NOFOLLOW a symbolic link under this name fails to open and is left alone.
  const int fd = ::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  struct stat named {};
  // A live worker holds the exclusive lock, so the non-blocking request fails and the folder
  // stays. Shared mode lets sweeps of several processes overlap. The path is compared once the
  // lock is had, because remove_all goes by name and could otherwise hit a newer folder.
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
      ::lstat(bundle.c_str(), &named) == 0 && same_file(opened, named)) {
    std::error_code ec;
    fs::remove_all(bundle, ec);
  }
  ::close(fd);
}

// Removes what killed runs left in the recovery folder that no listing reaches: the bundle
// folder of a key whose first autosave never wrote its sidecar, and temporary files of sidecar
// writes. Only what no live worker or writer holds is removed.
void remove_leftovers(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (atomic::is_temp_name(name)) {
      (void)atomic::remove_if_dead(it->path());
      continue;
    }
    // "doc-1.zorvik" gives the key "doc-1"; a bare ".zorvik" gives an empty key and is skipped.
    constexpr std::string_view kBundle = ".zorvik";
    if (!name.ends_with(kBundle)) continue;
    const std::string key = name.substr(0, name.size() - kBundle.size());
    std::error_code sec;
    // An existing sidecar makes the bundle a proper entry; when the look for it fails, the folder
    // is kept as well.
    if (key.empty() || sanitize(key) != key || fs::exists(sidecar_path(folder, key), sec) || sec)
      continue;
    remove_unowned_bundle(it->path());
  }
}

// Runs until the channel is closed and drained. The writer lives as long as the thread, so its
// record of verified object files carries over from one autosave to the next, and the folder lock
// is given up only on return.
void worker(std::shared_ptr<Autosaver::Channel> channel, fs::path bundle, fs::path sidecar) {
  store::FolderWriter writer;
  FolderLock lock;
  for (;;) {
    Job job;
    {
      std::unique_lock lock(channel->lock);
      channel->ready.wait(lock, [&] { return channel->closed || !channel->jobs.empty(); });
      // A job still queued at closing goes on to be written, so the last request before a shutdown
      // is not dropped.
      if (channel->jobs.empty()) return;  // closed and empty
      // Only the newest job of a burst is written.
      job = std::move(channel->jobs.back());
      channel->jobs.clear();
    }
    try {
      // `continue` drops only this job; the next request tries the folder again.
      if (!lock.hold(bundle)) continue;
      if (!save_to_dir(writer, *job.document, bundle, job.options)) continue;
      // The sidecar follows a complete bundle because list_recovery finds entries through
      // sidecars: a first autosave that is cut short is never listed.
      const std::string text = write_info(job.info);
      atomic::RealFs real;
      (void)atomic::atomic_write_with(
          real, 0, 0, sidecar, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    } catch (...) {
      // Autosave failures are silent: the entry keeps its last complete state.
    }
  }
}

}  // namespace

Autosaver::Autosaver(fs::path folder, std::string key)
    : channel_(std::make_shared<Channel>()), folder_(std::move(folder)), key_(std::move(key)) {
  // std::thread throws system_error when no thread can be started. worker_ then stays unjoinable,
  // which request and shutdown both test.
  try {
    worker_ =
        std::thread(worker, channel_, bundle_path(folder_, key_), sidecar_path(folder_, key_));
    // Thread names are limited to 15 bytes on this system.
    const std::string name = fmt::format("autosave-{}", key_).substr(0, 15);
    ::pthread_setname_np(worker_.native_handle(), name.c_str());
  } catch (const std::system_error&) {
    // No worker: requests are dropped.
  }
}

Autosaver::~Autosaver() { shutdown(); }

// Only queues the job; the files are written on the worker's thread. saved_at is therefore the
// time of the request, not of the write.
void Autosaver::request(Snapshot document, std::uint64_t revision, std::optional<std::string> path,
                        SaveOptions options) {
  if (!channel_ || !worker_.joinable()) return;
  // Braced initialisers are evaluated left to right, so document->name is read before the snapshot
  // is moved out.
  Job job{RecoveryInfo{key_, document->name, std::move(path), unix_seconds(), revision},
          std::move(options), std::move(document)};
  {
    std::lock_guard lock(channel_->lock);
    channel_->jobs.push_back(std::move(job));
  }
  channel_->ready.notify_one();
}

// Blocks until the worker has written the newest queued job and ended. A second call finds neither
// channel nor joinable thread and does nothing. channel_ itself is not guarded by the lock, so
// request and shutdown must not run at the same time.
void Autosaver::shutdown() {
  if (channel_) {
    {
      // Setting the flag under the lock keeps it from slipping in between the worker's test and
      // its wait, where the wake-up would be lost.
      std::lock_guard lock(channel_->lock);
      channel_->closed = true;
    }
    channel_->ready.notify_one();
    channel_.reset();
  }
  if (worker_.joinable()) worker_.join();
}

// ---- RecoveryStore ----

RecoveryStore::RecoveryStore(fs::path folder)
    : folder_(std::move(folder)), run_tag_(make_run_tag()) {}

// Joins the workers one after another, so pending autosaves are finished first. The entries stay
// on disk for a later recover.
RecoveryStore::~RecoveryStore() {
  for (auto& [id, saver] : autosavers_) saver->shutdown();
}

void RecoveryStore::autosave(Snapshot document, std::uint64_t revision,
                             std::optional<std::string> path) {
  if (!document) return;
  const std::uint64_t id = document->id.value;
  auto it = autosavers_.find(id);
  // The key is settled at a document's first autosave. An adopted key continues the recovered
  // entry in place; otherwise the run tag keeps equal document ids of different runs apart.
  if (it == autosavers_.end()) {
    std::string key;
    if (auto a = adopted_.find(id); a != adopted_.end()) {
      key = sanitize(a->second);
    } else {
      key = sanitize(fmt::format("doc-{}-{}", run_tag_, id));
    }
    it = autosavers_.emplace(id, std::make_unique<Autosaver>(folder_, std::move(key))).first;
  }
  it->second->request(std::move(document), revision, std::move(path), SaveOptions{});
}

// Takes effect only before the first autosave of `id`, since a running Autosaver keeps its key.
// Adopting again replaces the earlier key.
void RecoveryStore::adopt(corvanthel_doc::DocId id, std::string_view key) {
  adopted_.insert_or_assign(id.value, sanitize(key));
}

// Deletes the entry of the running autosaver and the adopted one. When both have the same key, the
// second removal finds nothing and succeeds. Both are tried even if the first fails, and the first
// error is returned.
corvanthel_base::Expected<void, FormatError> RecoveryStore::discard(corvanthel_doc::DocId id) {
  corvanthel_base::Expected<void, FormatError> first{};
  if (auto it = autosavers_.find(id.value); it != autosavers_.end()) {
    std::unique_ptr<Autosaver> saver = std::move(it->second);
    autosavers_.erase(it);
    // The worker must have ended before the files are deleted, or a pending job could write the
    // entry anew.
    saver->shutdown();
    first = remove_entry(folder_, saver->key());
  }
  corvanthel_base::Expected<void, FormatError> second{};
  if (auto it = adopted_.find(id.value); it != adopted_.end()) {
    const std::string key = std::move(it->second);
    adopted_.erase(it);
    second = remove_entry(folder_, key);
  }
  if (!first) return first;
  return second;
}

// Sweeps leftovers, then loads the listed entries newest first. An entry that does not load is
// left out of the result, but its files stay in the folder.
std::vector<std::pair<RecoveryEntry, corvanthel_doc::Document>> RecoveryStore::recover() const {
  remove_leftovers(folder_);
  std::vector<std::pair<RecoveryEntry, corvanthel_doc::Document>> out;
  for (RecoveryEntry& entry : list_recovery(folder_)) {
    auto doc = load_document_path(entry.bundle, LoadOptions{});
    if (doc) out.emplace_back(std::move(entry), std::move(*doc));
  }
  return out;
}

// Only documents autosaved through this store have a key here; one that was merely adopted gives
// nullopt.
std::optional<std::string> RecoveryStore::key_of(corvanthel_doc::DocId id) const {
  auto it = autosavers_.find(id.value);
  if (it == autosavers_.end()) return std::nullopt;
  return it->second->key();
}

}  // namespace corvanthel_format::autosave
