// The incremental folder save of a bundle.
#include "corvanthel_format/folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "corvanthel_format/atomic.hpp"
#include "corvanthel_format/convert.hpp"
#include "corvanthel_format/native.hpp"

namespace corvanthel_format::store {

namespace fs = std::filesystem;

namespace {

FormatError io_errno(int code) { return FormatError::io(IoError::from_errno(code)); }
FormatError io_ec(const std::error_code& ec) { return io_errno(ec.value()); }

// Compares against max - b because a + b itself could wrap; a sum past the maximum stays at the
// maximum.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The identity and state of a regular file, compared to tell whether it changed since it was
// verified. The change time is included because a program can set the modification time back, but
// not the change time in the same way. Anything but a regular file has no signature and so is
// never trusted.
std::optional<PathSignature> signature_of(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec > 999'999'999) return std::nullopt;
  PathSignature s;
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  // The device number as the file system's 32-bit value, sign-extended.
  s.device =
      static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(st.st_dev)));
  s.ctime_sec = st.st_ctim.tv_sec;
  s.ctime_nsec = st.st_ctim.tv_nsec;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.mtime_sec = st.st_mtim.tv_sec;
  s.mtime_nsec = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  return s;
}

// The real file system without the sweep after every write: an object folder holds many files,
// so the save sweeps it once, from the listing it makes anyway.
class ObjectFs final : public atomic::RealFs {
 public:
  // atomic_write_with calls through this class for object files only; previews and the manifest
  // use the plain RealFs.
  void remove_dead_temps(const fs::path&, std::string_view) override {}
};

corvanthel_base::Expected<void, FormatError> write_entry(atomic::AtomicFs& afs,
                                                         const fs::path& path,
                                                         std::span<const std::uint8_t> bytes) {
  if (auto r = atomic::atomic_write_with(afs, 0, 0, path, bytes); !r) {
    return std::unexpected(FormatError::io(r.error()));
  }
  return {};
}

// The names "{dir}/{name}" of the ".zst" files of the folder `dir` of `root`, and the paths of
// the temporary files of the atomic writer there.
corvanthel_base::Expected<void, FormatError> list_objects(const fs::path& root,
                                                          std::string_view dir,
                                                          std::set<std::string>& present,
                                                          std::vector<fs::path>& temps) {
  // The names take the form "tiles/x.zst" so that they compare directly with the object names of
  // the prepared save.
  std::error_code ec;
  fs::directory_iterator it(root / dir, ec);
  if (ec) return std::unexpected(io_ec(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(io_ec(ec));
    const std::string name = it->path().filename().string();
    if (name.size() >= 4 && name.ends_with(".zst")) {
      present.insert(std::string(dir) + "/" + name);
    } else if (atomic::is_temp_name(name)) {
      temps.push_back(it->path());
    }
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop before its
  // inner check; without this test a partial listing would pass as complete.
  if (ec) return std::unexpected(io_ec(ec));
  return {};
}

// What reading an object file found.
enum class Proof : std::uint8_t { Proved, Rewrite };

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads the object file at `path` and checks it against `object`; the signature of the open file
// when it proved the content.
corvanthel_base::Expected<std::pair<Proof, std::optional<PathSignature>>, FormatError>
verify_by_reading(const fs::path& path, const Object& object) {
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) {
    if (errno == ENOENT) return std::pair{Proof::Rewrite, std::optional<PathSignature>{}};
    return std::unexpected(io_errno(errno));
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return std::unexpected(io_errno(errno));
  if (!S_ISREG(st.st_mode)) return std::pair{Proof::Rewrite, std::optional<PathSignature>{}};
  const std::uint64_t len = object.bytes().size();
  // Allows the raw length plus an eighth plus 4096 bytes: 65536 raw bytes allow 77824. A larger
  // file is rewritten without being read.
  const std::uint64_t limit = sat_add(sat_add(len, len / 8), 4096);
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    return std::pair{Proof::Rewrite, std::optional<PathSignature>{}};
  }
  Bytes data;
  data.reserve(static_cast<std::size_t>(st.st_size) + 1);
  std::uint8_t buf[65536];
  while (data.size() <= limit) {
    // Asks for up to one byte past the limit, so a file that grew after fstat is noticed instead
    // of being cut off at the limit.
    const std::uint64_t want = std::min<std::uint64_t>(sizeof buf, limit + 1 - data.size());
    const ssize_t n = ::read(f.fd, buf, static_cast<std::size_t>(want));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_errno(errno));
    }
    if (n == 0) break;
    data.insert(data.end(), buf, buf + n);
  }
  if (data.size() > limit) return std::pair{Proof::Rewrite, std::optional<PathSignature>{}};
  if (!matches_content_hash(object, data))
    return std::pair{Proof::Rewrite, std::optional<PathSignature>{}};
  // The signature dates from before the reading, so a change made during it shows as a different
  // signature at the next save.
  return std::pair{Proof::Proved, signature_of(st)};
}

}  // namespace

// A missing path, or one whose parent is not a folder, gives nullopt, as does anything that is not
// a regular file; other failures are errors.
corvanthel_base::Expected<std::optional<PathSignature>, FormatError> path_signature(
    const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<PathSignature>{};
    return std::unexpected(io_errno(errno));
  }
  return signature_of(st);
}

// Compares the decoded content, not the stored bytes, so a file compressed differently still
// matches. Data that does not decompress counts as a mismatch.
bool matches_content_hash(const Object& object, std::span<const std::uint8_t> stored) {
  const auto raw = object.bytes();
  auto decoded = decompress(stored, raw.size(), "object");
  if (!decoded) return false;
  return hash_bytes(*decoded) == hash_bytes(raw);
}

// Picks verified objects to read again although their signatures may still match, oldest
// verification first. Objects proved again get the current save number and move to the back, so
// repeated saves work through the whole folder. A budget of 0 turns this off.
std::vector<std::string> FolderWriter::rolling_recheck(
    const std::vector<std::string>& names) const {
  std::vector<std::string> chosen;
  if (recheck_budget == 0 || !dir_cache_) return chosen;
  std::vector<std::pair<const std::string*, const Verified*>> candidates;
  for (const std::string& name : names) {
    if (auto it = dir_cache_->verified.find(name); it != dir_cache_->verified.end()) {
      candidates.emplace_back(&it->first, &it->second);
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    if (a.second->verified_at != b.second->verified_at)
      return a.second->verified_at < b.second->verified_at;
    return *a.first < *b.first;
  });
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    total = sat_add(total, candidates[i].second->signature.size);
    // The first candidate is taken even when it alone exceeds the budget, or a large file would
    // block the rotation for good. With a budget of 100 and sizes 60, 30 and 20 the totals are 60,
    // 90 and 110, so two are chosen.
    if (i > 0 && total > recheck_budget) break;
    chosen.push_back(*candidates[i].first);
  }
  return chosen;
}

// Brings the folder to the new state so that the old manifest and its objects stay in place until
// the new manifest is written. An error before that point returns with the old objects not yet
// deleted. Object files that are already right are kept, which makes repeated saves cheap.
corvanthel_base::Expected<SaveStats, FormatError> FolderWriter::save_dir_with(
    const DocumentWriter& write, const fs::path& root, const SaveOptions& options,
    std::span<const SharedTile> known_tiles) {
  // 1. The manifest, previews and objects.
  auto prepared = writer_.prepare_with(write, options, known_tiles);
  if (!prepared) return std::unexpected(prepared.error());
  SaveStats stats = prepared->stats;

  // 2-3. The folders and the canonical root.
  std::error_code ec;
  for (const char* dir : {"tiles", "blobs", "composite"}) {
    fs::create_directories(root / dir, ec);
    if (ec) return std::unexpected(io_ec(ec));
  }
  // The root must exist by now, as canonical fails on a missing path. Resolving links lets two
  // spellings of one folder share the cache.
  const fs::path canonical = fs::canonical(root, ec);
  if (ec) return std::unexpected(io_ec(ec));

  // 4. A cache of this folder.
  if (!dir_cache_ || dir_cache_->folder != canonical) {
    // Only one folder is remembered; saving elsewhere starts with nothing verified, so object
    // files found there are read before they are reused.
    dir_cache_ = DirectoryVerificationCache{canonical, {}, 0};
  }
  DirectoryVerificationCache& cache = *dir_cache_;

  // 5. The object files present.
  std::set<std::string> present;
  std::vector<fs::path> temps;
  if (auto r = list_objects(root, "tiles", present, temps); !r) return std::unexpected(r.error());
  if (auto r = list_objects(root, "blobs", present, temps); !r) return std::unexpected(r.error());

  // 6-7.
  cache.saves = sat_add(cache.saves, 1);
  std::vector<std::string> names;
  names.reserve(prepared->objects.size());
  for (const auto& [name, object] : prepared->objects) names.push_back(name);
  std::set<std::string> recheck;
  for (std::string& name : rolling_recheck(names)) recheck.insert(std::move(name));

  // 8. Objects, in entry-name order.
  ObjectFs objects_fs;
  for (const auto& [name, object] : prepared->objects) {
    const bool is_tile = std::holds_alternative<Object::Tile>(object.value);
    const fs::path path = root / name;
    auto sig = path_signature(path);
    if (!sig) return std::unexpected(sig.error());
    bool reuse = false;
    if (present.contains(name)) {
      const auto known = cache.verified.find(name);
      // Reuse without reading needs a signature equal to the recorded one and no turn in the
      // recheck. Otherwise the file must prove its content.
      const bool trusted = !recheck.contains(name) && sig->has_value() &&
                           known != cache.verified.end() && known->second.signature == **sig;
      if (trusted) {
        reuse = true;
      } else {
        auto proof = verify_by_reading(path, object);
        if (!proof) return std::unexpected(proof.error());
        if (proof->first == Proof::Proved) {
          reuse = true;
          // Without a signature there is nothing to record, and the file is read again at the next
          // save.
          if (proof->second)
            cache.verified.insert_or_assign(name, Verified{cache.saves, *proof->second});
        }
      }
    }
    if (reuse) {
      if (is_tile) ++stats.tiles_reused;
      continue;
    }
    const Bytes frame = compress(object.bytes());
    if (auto r = write_entry(objects_fs, path, frame); !r) return std::unexpected(r.error());
    auto written = path_signature(path);
    if (!written) return std::unexpected(written.error());
    if (*written) {
      cache.verified.insert_or_assign(name, Verified{cache.saves, **written});
    } else {
      // An old signature must not stay behind for a file that was just replaced.
      cache.verified.erase(name);
    }
    // Both counters must be of one type for the conditional to name the counter itself rather than
    // a copy.
    ++(is_tile ? stats.tiles_written : stats.blobs_written);
  }

  // 9-10. Previews; a preview this save does not carry is removed.
  bool thumb = false;
  bool composite = false;
  atomic::RealFs real;
  for (const auto& [name, bytes] : prepared->extra) {
    if (auto r = write_entry(real, root / name, bytes); !r) return std::unexpected(r.error());
    thumb = thumb || name == "thumb.png";
    composite = composite || name == "composite/preview.png";
  }
  // Failure here is ignored; usually there is just no old preview to delete.
  if (!thumb) fs::remove(root / "thumb.png", ec);
  if (!composite) fs::remove(root / "composite" / "preview.png", ec);

  // 11. The manifest last: from here on the folder holds the new bundle.
  const auto* text = reinterpret_cast<const std::uint8_t*>(prepared->manifest.data());
  if (auto r = write_entry(real, root / "manifest.json", {text, prepared->manifest.size()}); !r) {
    return std::unexpected(r.error());
  }

  // 12. Objects that only the old manifest named.
  for (const std::string& name : present) {
    if (prepared->objects.contains(name)) continue;
    // ENOENT means that the file is already gone, which is the state wanted, and it still counts
    // as removed.
    if (::unlink((root / name).c_str()) != 0 && errno != ENOENT)
      return std::unexpected(io_errno(errno));
    ++stats.removed;
    cache.verified.erase(name);
  }
  // Temporary files of object writes that were cut short, once their writers are gone.
  for (const fs::path& temp : temps) (void)atomic::remove_if_dead(temp);
  return stats;
}

}  // namespace corvanthel_format::store

namespace corvanthel_format {

// Checks the nesting of every top-level layer before the writer is called, so a document that is
// too deep leaves the folder untouched.
corvanthel_base::Expected<store::SaveStats, FormatError> save_to_dir(
    store::FolderWriter& writer, const corvanthel_doc::Document& document,
    const std::filesystem::path& root, const SaveOptions& options) {
  for (const auto& layer : document.layers) {
    if (convert::check_nesting::too_deep_at(0, layer)) {
      return std::unexpected(FormatError::limit(fmt::format(
          "layer groups nested deeper than {}", convert::check_nesting::kMaxGroupDepth)));
    }
  }
  // Kept in a local because save_dir_with takes the tiles as a span, which does not own them.
  const auto tiles = tiles_of(document);
  return writer.save_dir_with(document_writer(document), root, options, tiles);
}

}  // namespace corvanthel_format
