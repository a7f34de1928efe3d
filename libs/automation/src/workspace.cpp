/*
 * Gives automation file access beneath one optional read folder and one optional write folder, and
 * decides which engine commands may run. A requested path first passes the textual check in
 * relative_path; the kernel then resolves it from the root's open descriptor, so links cannot lead
 * the lookup outside. Reads load a whole regular file, and writes fill a temporary file that is
 * renamed over the target. Engine commands are judged by id and parameters alone, without touching
 * the disk. System errors are turned into messages by file_error, which needs errno captured
 * before any cleanup.
 */
#include "corvanthel_automation/workspace.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <new>

#include <fmt/format.h>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_format/atomic.hpp"

namespace corvanthel_automation {

namespace json = corvanthel_base::json;

// A negative descriptor means there is nothing to close.
DirHandle::~DirHandle() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

constexpr std::size_t kReadChunk = 67'108'864;

std::error_code last_error() { return {errno, std::system_category()}; }

// Opens `path` strictly beneath the folder `dir`: absolute paths, ".." above it and symbolic
// links leading out of it fail with EXDEV; magic links of /proc are not followed.
int open_beneath(int dir, const std::string& path, int flags, mode_t mode = 0) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // openat2 fails on a nonzero mode without O_CREAT, where plain open would ignore it.
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // The kernel asks for a retry when a rename elsewhere raced the lookup. A file under a lease
  // refuses a non-blocking open with the same error, so the retries are bounded.
  for (int again = 0;;) {
    const long fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // Interruptions by signals do not count towards the retry bound.
    if (errno == EINTR) continue;
    // Up to 64 retries follow EAGAIN, and the 65th such failure is returned. errno still holds the
    // cause for the caller's last_error.
    if (errno != EAGAIN || ++again > 64) return -1;
  }
}

// The text of a system error, with the escape of a path out of its root named as such.
std::string error_text(std::error_code error) {
  if (error == std::errc::cross_device_link) return "a path led outside of the filesystem";
  return error.message();
}

// Closes the descriptor on every way out of a scope, which the many early returns below rely on.
// It must not be copied, since both copies would close the same number.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

namespace workspace {

AutomationError path_error(std::string_view reason, std::string_view path) {
  return AutomationError::rejected(fmt::format("automation path rejected: {}: `{}`", reason, path));
}

// Gives a stable name that does not depend on the system's message wording.
std::string_view error_kind_name(std::error_code error) {
  // The numbers below are errno values, which only these two categories use. The generic one must
  // be accepted too, because std::make_error_code(std::errc) yields it.
  if (error.category() != std::system_category() && error.category() != std::generic_category())
    return "Other";
  switch (error.value()) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM:
    case EXDEV: return "PermissionDenied";  // EXDEV: a path led out of its root
    case EEXIST: return "AlreadyExists";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case EROFS: return "ReadOnlyFilesystem";
    case ELOOP: return "FilesystemLoop";
    case ENOSPC: return "StorageFull";
    case EDQUOT: return "FilesystemQuotaExceeded";
    case EFBIG: return "FileTooLarge";
    case EINVAL: return "InvalidInput";
    case ENAMETOOLONG: return "InvalidFilename";
    case ENOMEM: return "OutOfMemory";
    case EINTR: return "Interrupted";
    case EBUSY: return "ResourceBusy";
    case ETXTBSY: return "ExecutableFileBusy";
    case EMLINK: return "TooManyLinks";
    case EAGAIN: return "WouldBlock";
    case ETIMEDOUT: return "TimedOut";
    case EPIPE: return "BrokenPipe";
    case ENOSYS: return "Unsupported";
    default: return "Uncategorized";
  }
}

// The message carries both the kind name and the system's text; a missing file read as `a.txt`
// starts with "automation read `a.txt` failed (NotFound): ".
AutomationError file_error(std::string_view op, std::string_view path, std::error_code error) {
  return AutomationError::io(fmt::format("automation {} `{}` failed ({}): {}", op, path,
                                         error_kind_name(error), error_text(error)));
}

// No path is a success that holds a null pointer, meaning the access was not granted; read and
// write test for it. An empty path is an error instead, so a blank setting is not mistaken for an
// absent one.
corvanthel_base::Expected<std::shared_ptr<const DirHandle>, AutomationError> open_root(
    const std::optional<std::string>& path, std::string_view kind) {
  if (!path) return nullptr;
  if (path->empty())
    return std::unexpected(
        AutomationError::rejected(fmt::format("automation {} root is empty", kind)));
  // The folder is opened once and kept as a descriptor, so renaming it or putting another folder
  // at its path later does not change which folder is used.
  const int fd = ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(AutomationError::io(fmt::format(
        "cannot open automation {} root `{}`: {}", kind, *path, last_error().message())));
  }
  return std::make_shared<const DirHandle>(fd);
}

// Checks the text only and returns it unchanged, without normalising. The rules cover Windows
// forms as well, so a path is judged alike whatever the platform. Whether links stay inside the
// root is left to open_beneath.
corvanthel_base::Expected<std::string, AutomationError> relative_path(std::string_view path) {
  if (path.empty()) return std::unexpected(path_error("path is empty", path));
  // The system takes a path up to its first NUL, so a path holding one would name another file
  // than the one asked for (and than the one the reply names).
  if (path.find('\0') != std::string_view::npos)
    return std::unexpected(path_error("NUL characters are not allowed", path));
  if (path.find('\\') != std::string_view::npos)
    return std::unexpected(path_error("alternate separators are not allowed; use `/`", path));
  if (path.front() == '/')
    return std::unexpected(path_error("absolute paths are not allowed", path));
  if (path.find(':') != std::string_view::npos)
    return std::unexpected(path_error("drive, device and stream prefixes are not allowed", path));
  static constexpr std::array<std::string_view, 7> kDevices = {"CON",    "PRN",     "AUX",   "NUL",
                                                               "CONIN$", "CONOUT$", "CLOCK$"};
  // Walks the components between slashes. A trailing or doubled slash yields an empty component
  // and is refused, so "a/" and "a//b" both fail.
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view c =
        path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (c == "..") return std::unexpected(path_error("parent traversal is not allowed", path));
    if (c.empty())
      return std::unexpected(path_error("empty path components are not allowed", path));
    if (c == ".") return std::unexpected(path_error("`.` path components are not allowed", path));
    // back() needs a non-empty component, which the check above ensures.
    if (c.back() == '.' || c.back() == ' ')
      return std::unexpected(
          path_error("path components ending in a dot or space are not allowed", path));
    // A device name counts with any extension and in any letter case, so only the part before the
    // first dot is compared, in capitals: "nul.tar.gz" becomes "NUL" and is refused.
    std::string stem(c.substr(0, c.find('.')));
    for (char& ch : stem) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    // Matches COM1 to COM9 and LPT1 to LPT9 exactly; "COM0" and "COM10" pass.
    const bool numbered = stem.size() == 4 &&
                          (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
                          stem[3] <= '9';
    if (numbered || std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end())
      return std::unexpected(path_error("reserved device names are not allowed", path));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return std::string(path);
}

// Only the first non-empty segment of the dotted key decides, with letter case counting:
// ".historyLog.x" is true, "ui.plugIns" is false.
bool preference_uses_ambient_filesystem(std::string_view key) {
  static constexpr std::array<std::string_view, 5> kAmbient = {
      "plugIns", "historyLog", "scriptEvents", "scratchDisks", "colorSettings"};
  std::size_t start = 0;
  // The <= lets an empty key or a trailing dot give one last empty segment before the loop ends.
  while (start <= key.size()) {
    const std::size_t dot = std::min(key.find('.', start), key.size());
    const std::string_view segment = key.substr(start, dot - start);
    if (!segment.empty())
      return std::find(kAmbient.begin(), kAmbient.end(), segment) != kAmbient.end();
    start = dot + 1;
  }
  // A key such as "" or "." names no group that could be judged, so it is treated as touching
  // files.
  return true;  // no non-empty segment at all
}

namespace {

bool one_of(std::string_view id, std::initializer_list<std::string_view> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// False if the member is missing, not a string, or empty.
bool non_empty_text(const json::Value& params, std::string_view member) {
  const json::Value* v = params.find(member);
  return v && v->is_string() && !v->as_string().empty();
}

// Only the text is folded, so the suffix must be given in lower case.
bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Tells a profile given as a file from one given by name: "my/p" and "Press.ICC" look like paths,
// "sRGB" does not.
bool path_like(std::string_view text) {
  return text.find_first_of("/\\:") != std::string_view::npos ||
         ends_with_ascii_nocase(text, ".icc") || ends_with_ascii_nocase(text, ".icm");
}

// Returns true if the command must be refused. The first rule whose id matches decides, and an id
// that no rule names is allowed, so a new command that opens files must be added here.
bool refused_by_rules(std::string_view id, const json::Value& params) {
  if (id.starts_with("file.")) {
    // The mere presence of either member refuses the export, even if its value is empty or null.
    if (id == "file.export.exportPreferences")
      return params.find("path") != nullptr || params.find("dir") != nullptr;
    // Here the list names what is allowed: a new "file." command stays refused until it is added.
    return !one_of(id,
                   {"file.new", "file.close", "file.closeAll", "file.closeOthers", "file.fileInfo",
                    "file.newFromClipboard", "file.automate.fitImage",
                    "file.automate.conditionalModeChange", "file.scripts.flattenAllMasks",
                    "file.scripts.flattenAllLayerEffects", "file.scripts.deleteAllEmptyLayers"});
  }
  if (id.starts_with("layer.smartObjects.")) return id != "layer.smartObjects.convertToSmartObject";
  // These are refused whatever their parameters hold.
  if (one_of(id, {"layer.videoLayers.newVideoLayerFromFile", "layer.videoLayers.reloadFrame",
                  "layer.videoLayers.replaceFootage", "pattern.import", "pattern.export",
                  "plugin.reload", "measurementLog.export", "shape.presets.importCsh",
                  "edit.colorSettings", "edit.presets.migratePresets", "color.profileMismatch",
                  "view.proofSetup"}))
    return true;
  // These can also take their content inline. With "data" present the command passes even if
  // "path" is there too.
  if (one_of(id, {"brush.presets.importAbr", "style.presets.importAsl",
                  "gradient.presets.importGrd", "plugin.install"}))
    return params.find("path") != nullptr && params.find("data") == nullptr;
  if (one_of(id, {"layer.exportAs", "layer.quickExportAsPng", "image.applyDataSet"}))
    return non_empty_text(params, "path");
  if (one_of(id, {"image.adjustments.colorLookup", "layer.newAdjustmentLayer.colorLookup",
                  "layer.setAdjustment"}))
    return non_empty_text(params, "file");
  if (id == "filter.distort.displace") return non_empty_text(params, "mapPath");
  // Looked up once for both profile rules below; a profile that is missing or not a string refuses
  // nothing.
  const json::Value* profile = params.find("profile");
  const bool profile_text = profile && profile->is_string();
  // Besides paths, the names that stand for a configured working or default profile are refused
  // for these three commands, but not for the mode commands below.
  if (one_of(id, {"edit.assignProfile", "edit.convertToProfile", "edit.profileInfo"})) {
    return profile_text && (path_like(profile->as_string()) ||
                            one_of(profile->as_string(),
                                   {"working", "default", "workingRgb", "workingCmyk",
                                    "workingGray", "working-rgb", "working-cmyk", "working-gray"}));
  }
  if (one_of(id, {"image.mode.rgb", "image.mode.cmyk", "image.mode.grayscale", "image.mode.lab",
                  "view.gamutWarning"}))
    return profile_text && path_like(profile->as_string());
  // The command may carry one key in "path" or several as the member names of "values". Both are
  // checked, and a single matching key refuses the whole command.
  if (id == "prefs.set") {
    const json::Value* path = params.find("path");
    if (path && path->is_string() && preference_uses_ambient_filesystem(path->as_string()))
      return true;
    const json::Value* values = params.find("values");
    if (values && values->is_object()) {
      for (const auto& [key, value] : values->as_object()) {
        if (preference_uses_ambient_filesystem(key)) return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string refusal_text(std::string_view id) {
  return fmt::format(
      "automation command `{}` uses ambient filesystem paths and is disabled; use "
      "capability-scoped document methods",
      id);
}

// Must be called before the command runs, since it only gives a verdict.
corvanthel_base::Expected<void, AutomationError> authorize_engine_command(
    std::string_view id, const json::Value& params) {
  if (refused_by_rules(id, params))
    return std::unexpected(AutomationError::rejected(refusal_text(id)));
  return {};
}

// Applies the same rules but refuses the whole image.mode group, even without a profile. The
// result is reversed from authorize_engine_command: nullopt means allowed, a value is the refusal.
std::optional<corvanthel_engine::EngineError> authorize_desktop_engine_step(
    std::string_view id, const json::Value& params) {
  if (refused_by_rules(id, params) || id.starts_with("image.mode."))
    return corvanthel_engine::EngineError::failed(refusal_text(id));
  return std::nullopt;
}

}  // namespace workspace

namespace {

// The absolute path of a root folder that was just opened, its links resolved.
std::string folder_path(const std::string& root) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::canonical(root, ec);
  // If the links cannot be resolved, the path is made absolute and its dots are removed by text
  // alone.
  if (ec) folder = std::filesystem::absolute(root, ec).lexically_normal();
  return corvanthel_base::utf8_lossy(folder.native());
}

}  // namespace

// Opens both roots or fails as a whole. With neither path given it still succeeds, and the
// workspace then refuses each read and write.
corvanthel_base::Expected<AuthorizedWorkspace, AutomationError> AuthorizedWorkspace::create(
    const std::optional<std::string>& read_root, const std::optional<std::string>& write_root) {
  AuthorizedWorkspace ws;
  auto read = workspace::open_root(read_root, "read");
  if (!read) return std::unexpected(read.error());
  auto write = workspace::open_root(write_root, "write");
  if (!write) return std::unexpected(write.error());
  ws.read_root = std::move(*read);
  ws.write_root = std::move(*write);
  // A non-null root implies that its path was given, so the optional can be dereferenced. The
  // folder texts are for naming only; file access goes through the descriptors.
  if (ws.read_root) ws.read_folder = folder_path(*read_root);
  if (ws.write_root) ws.write_folder = folder_path(*write_root);
  return ws;
}

// The path is checked before the authority, so a malformed path gets its own message even without
// a read root.
corvanthel_base::Expected<std::vector<std::uint8_t>, AutomationError> AuthorizedWorkspace::read(
    std::string_view path) const {
  auto checked = workspace::relative_path(path);
  if (!checked) return std::unexpected(checked.error());
  if (!read_root) {
    return std::unexpected(AutomationError::rejected(
        "automation filesystem access is not granted: read authority is absent"));
  }
  // Opened without waiting: a named pipe would otherwise hold the caller (the interface thread)
  // until some other process opened it for writing. Only a regular file is read, and for one the
  // flag changes nothing; it is cleared all the same before reading.
  Fd file{open_beneath(read_root->fd(), *checked, O_RDONLY | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0) return std::unexpected(workspace::file_error("read", path, last_error()));
  struct stat st {};
  // The type is asked of the open descriptor, not of the path, so it describes the very file that
  // is read below.
  if (::fstat(file.fd, &st) != 0)
    return std::unexpected(workspace::file_error("read", path, last_error()));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(AutomationError::rejected(
        fmt::format("automation read path is not a regular file: `{}`", path)));
  }
  if (const int flags = ::fcntl(file.fd, F_GETFL);
      flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return std::unexpected(workspace::file_error("read", path, last_error()));
  std::vector<std::uint8_t> bytes;
  try {
    // The reported size only serves as a first guess. An absurd or very large one becomes an
    // ordinary error here instead of an exception in the caller.
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return std::unexpected(
        workspace::file_error("read", path, std::make_error_code(std::errc::not_enough_memory)));
  } catch (const std::length_error&) {
    return std::unexpected(
        workspace::file_error("read", path, std::make_error_code(std::errc::not_enough_memory)));
  }
  const std::size_t expected = static_cast<std::size_t>(st.st_size);
  // Reads until read returns 0, so a file that grows or shrinks meanwhile is still taken to its
  // actual end. For 100 bytes, the first pass asks for 100, the second for 8192, gets 0 and stops.
  for (;;) {
    const std::size_t at = bytes.size();
    // Pieces of at most 64 MiB; past the size the file had, small pieces until it ends.
    const std::size_t piece = at < expected ? std::min(kReadChunk, expected - at) : 8192;
    try {
      // The vector must be enlarged before the read, which writes straight into it at the old end.
      bytes.resize(at + piece);
    } catch (const std::bad_alloc&) {
      return std::unexpected(
          workspace::file_error("read", path, std::make_error_code(std::errc::not_enough_memory)));
    }
    ssize_t n;
    do {
      n = ::read(file.fd, bytes.data() + at, piece);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected(workspace::file_error("read", path, last_error()));
    // Cuts off the part that read did not fill; otherwise zero bytes would stay in the result and
    // the next offset would be wrong.
    bytes.resize(at + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  bytes.shrink_to_fit();
  return bytes;
}

// Readers of the target see either the old content or the complete new one, because the name
// changes hands in a single rename. Parent folders are not created, so a missing one is an error.
corvanthel_base::Expected<void, AutomationError> AuthorizedWorkspace::write(
    std::string_view path, std::span<const std::uint8_t> bytes) const {
  auto checked = workspace::relative_path(path);
  if (!checked) return std::unexpected(checked.error());
  if (!write_root) {
    return std::unexpected(AutomationError::rejected(
        "automation filesystem access is not granted: write authority is absent"));
  }
  // "docs/out.bin" splits into "docs" and "out.bin"; "out.bin" alone has an empty parent and lands
  // in the root itself.
  const std::size_t slash = checked->rfind('/');
  const std::string parent = slash == std::string::npos ? "" : checked->substr(0, slash);
  const std::string name = slash == std::string::npos ? *checked : checked->substr(slash + 1);
  // Every later step works on the parent folder's descriptor with a single name, so nothing is
  // resolved twice.
  Fd dir{parent.empty() ? ::fcntl(write_root->fd(), F_DUPFD_CLOEXEC, 0)
                        : open_beneath(write_root->fd(), parent, O_RDONLY | O_DIRECTORY)};
  if (dir.fd < 0) return std::unexpected(workspace::file_error("write", path, last_error()));
  // The temporary file lies in the target's folder, as a rename works only within one filesystem.
  const std::string temp = corvanthel_format::atomic::temp_name(name);
  // Removes the temporary file and builds the error. The error is passed by value, so errno is
  // already captured before unlinkat can change it. Use it only once the temporary file exists.
  auto fail = [&](std::error_code error) {
    ::unlinkat(dir.fd, temp.c_str(), 0);
    return std::unexpected(workspace::file_error("write", path, error));
  };
  {
    Fd file{
        ::openat(dir.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    // Returns without fail, because with O_EXCL a file that already has this name belongs to
    // someone else and must not be deleted.
    if (file.fd < 0) return std::unexpected(workspace::file_error("write", path, last_error()));
    std::size_t done = 0;
    // write may take only part of the data, so each pass goes on after the last byte taken. Empty
    // input skips the loop and produces an empty file.
    while (done < bytes.size()) {
      const ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(last_error());
      if (n == 0) return fail(std::make_error_code(std::errc::io_error));
      done += static_cast<std::size_t>(n);
    }
    int rc;
    // The data must reach the disk before the rename; otherwise a crash could leave the target
    // name on an incomplete file.
    do {
      rc = ::fsync(file.fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(last_error());
  }
  // Replaces an existing file of that name. If the name belongs to a folder, the rename fails and
  // the temporary file is removed.
  if (::renameat(dir.fd, temp.c_str(), dir.fd, name.c_str()) != 0) return fail(last_error());
  ::fsync(dir.fd);  // the rename reaches the disk; a failure here changes nothing
  return {};
}

}  // namespace corvanthel_automation
