// The preset store's folder on disk and its naming rules.
#include "corvanthel_engine/preset_store/backend.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_format/atomic.hpp"
#include "corvanthel_platform/blake3.hpp"

namespace corvanthel_engine::preset_store {

namespace {

// Stores preset files below one root folder, which may hold one subfolder, "tips". Listing,
// reading, writing and removing share the same name check, and the last three run it before they
// build a path, so a name cannot lead out of the root. Listing silently leaves out entries that
// fail the check. Failures come back as text in the Outcome, and callers elsewhere in the store
// look at that text to tell an absent file from an unusable one.
constexpr std::string_view kTips = "tips/";
constexpr std::size_t kMaxName = 128;
// Counts characters, not bytes. Each becomes one ASCII byte, so a group file name has at most 48 +
// 1 + 8 + 10 = 67 bytes, well within kMaxName.
constexpr std::size_t kGroupChars = 48;

// The dot is absent here: valid_name admits it separately, while group_file_name turns it into an
// underscore, so no group file starts with one.
bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '-' || c == '_';
}

std::string invalid(std::string_view name) {
  return fmt::format("invalid store file name `{}`", name);
}

std::string os_text(const std::error_code& ec) { return ec.message(); }

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool valid_name(std::string_view name) {
  // One prefix at most is dropped. "tips/a/b" still fails on its second slash, and "tips/" alone
  // fails as empty.
  if (name.size() >= kTips.size() && name.starts_with(kTips)) name.remove_prefix(kTips.size());
  // Refusing a leading dot rules out "." and "..", also behind "tips/".
  if (name.empty() || name.size() > kMaxName || name.front() == '.') return false;
  for (char c : name)
    if (!name_char(c) && c != '.') return false;
  return true;
}

std::string group_file_name(std::string_view group) {
  std::string clean;
  std::size_t chars = 0;
  for (char c : group) {
    // UTF-8 continuation bytes have the form 10xxxxxx. "Été" is five bytes but three characters,
    // and becomes "_t_".
    const bool continuation = (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
    if (continuation) continue;  // belongs to the character already counted
    if (++chars > kGroupChars) break;
    clean += name_char(c) ? c : '_';
  }
  const std::size_t first = clean.find_first_not_of(" \t\n\r\f\v");
  const std::size_t last = clean.find_last_not_of(" \t\n\r\f\v");
  clean =
      first == std::string::npos ? std::string("Ungrouped") : clean.substr(first, last - first + 1);
  // The digest covers the group's raw bytes, before cleaning and cutting. "a/b" and "a:b" both
  // clean to "a_b", and the suffix is what keeps their files apart.
  const auto digest = corvanthel_platform::blake3::hash(
      std::span(reinterpret_cast<const std::uint8_t*>(group.data()), group.size()));
  return fmt::format("{}-{:02x}{:02x}{:02x}{:02x}.zvbrushes", clean, digest[0], digest[1],
                     digest[2], digest[3]);
}

Outcome<void> DirBackend::list_dir(std::string_view sub, std::vector<ListEntry>& out) const {
  const std::filesystem::path dir = sub.empty() ? root : root / std::string(sub);
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) {
    // A folder not yet created counts as empty, so a first run lists nothing and reports no error.
    if (ec == std::errc::no_such_file_or_directory) return {};
    return std::unexpected(fmt::format("{}: {}", dir.string(), os_text(ec)));
  }
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    // The status of the entry itself, not of a link's target: symbolic links are skipped like
    // folders.
    const std::filesystem::file_status st = it->symlink_status(sec);
    if (sec || !std::filesystem::is_regular_file(st)) continue;
    const std::string file = it->path().filename().string();
    if (!corvanthel_base::is_valid_utf8(file)) continue;
    std::string name = sub.empty() ? file : fmt::format("{}/{}", sub, file);
    if (!valid_name(name)) continue;
    const std::uintmax_t size = it->file_size(sec);
    if (sec) continue;
    out.push_back({std::move(name), std::uint64_t(size)});
  }
  return {};
}

Outcome<std::vector<ListEntry>> DirBackend::list() {
  std::vector<ListEntry> out;
  if (auto top = list_dir("", out); !top) return std::unexpected(std::move(top.error()));
  if (auto tips = list_dir("tips", out); !tips) return std::unexpected(std::move(tips.error()));
  return out;
}

Outcome<std::vector<std::uint8_t>> DirBackend::read(std::string_view name, std::uint64_t limit) {
  if (!valid_name(name)) return std::unexpected(invalid(name));
  const std::filesystem::path path = root / std::string(name);
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    // Saved at once, because later calls may change errno.
    const int e = errno;
    // Keep the words "not found": is_absence searches the message for them.
    if (e == ENOENT) return std::unexpected(fmt::format("{}: not found", name));
    return std::unexpected(fmt::format("{}: {}", name, std::strerror(e)));
  }
  // One byte past the limit is asked for, to tell a full file from an oversized one: with limit
  // 10, up to 11 bytes are read, and 11 means refusal. The largest limit is kept as it is, since
  // adding 1 would wrap to 0 and read nothing.
  const std::uint64_t bound =
      limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
  // Grown as the file is read, so that a large limit never costs memory a small file lacks.
  std::vector<std::uint8_t> bytes;
  constexpr std::size_t kChunk = 1 << 16;
  while (bytes.size() < bound) {
    const std::size_t want = std::size_t(std::min<std::uint64_t>(kChunk, bound - bytes.size()));
    const std::size_t at = bytes.size();
    bytes.resize(at + want);
    const std::size_t got = std::fread(bytes.data() + at, 1, want, f.get());
    bytes.resize(at + got);
    // A short read means either the end of the file or an error; only ferror tells them apart.
    if (got < want) {
      if (std::ferror(f.get()))
        return std::unexpected(fmt::format("{}: {}", name, std::strerror(errno)));
      break;
    }
  }
  if (bytes.size() > limit)
    return std::unexpected(fmt::format("{}: larger than {} bytes", name, limit));
  return bytes;
}

Outcome<void> DirBackend::write(std::string_view name, std::span<const std::uint8_t> bytes) {
  if (!valid_name(name)) return std::unexpected(invalid(name));
  const std::filesystem::path target = root / std::string(name);
  const std::filesystem::path parent = target.parent_path();
  if (parent.empty()) return std::unexpected(fmt::format("{}: no parent directory", name));
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", parent.string(), os_text(ec)));
  corvanthel_format::atomic::RealFs fs;
  if (auto written = corvanthel_format::atomic::atomic_write_with(fs, 0, 0, target, bytes);
      !written)
    return std::unexpected(fmt::format("{}: {}", name, written.error().message));
  return {};
}

Outcome<void> DirBackend::remove(std::string_view name) {
  if (!valid_name(name)) return std::unexpected(invalid(name));
  std::error_code ec;
  std::filesystem::remove(root / std::string(name), ec);
  // An already missing file counts as removed, so the sync can drop its own record of it.
  if (ec && ec != std::errc::no_such_file_or_directory)
    return std::unexpected(fmt::format("{}: {}", name, os_text(ec)));
  return {};
}

}  // namespace corvanthel_engine::preset_store
