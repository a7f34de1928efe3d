// The automation workspace: the read and write roots an automation client may reach files
// through, the rules for its relative paths, and the gate that refuses engine commands which
// reach files through paths of the client's own choosing.
//
// Every open, create, rename and remove is made relative to a root's directory descriptor and
// resolved by the kernel beneath it, so "..", symbolic links and absolute paths cannot leave the
// root, also when the folders change between a check and a use.
//
// Threads: the workspace is immutable; its methods and the checks may run on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_automation/error.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_automation {

// An open directory descriptor, closed with its last owner.
class DirHandle {
 public:
  explicit DirHandle(int fd) : fd_(fd) {}
  ~DirHandle();
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_;
};

class AuthorizedWorkspace {
 public:
  std::shared_ptr<const DirHandle> read_root;
  std::shared_ptr<const DirHandle> write_root;
  // The roots' folders as absolute paths, taken when they were opened: the file a relative path
  // names below a root is the folder's path, "/" and the relative path. None for an absent root.
  std::optional<std::string> read_folder;
  std::optional<std::string> write_folder;

  // Opens the read root, then the write root; an absent path grants no access of that kind.
  [[nodiscard]] static corvanthel_base::Expected<AuthorizedWorkspace, AutomationError> create(
      const std::optional<std::string>& read_root, const std::optional<std::string>& write_root);

  // The bytes of the regular file at `path` below the read root.
  [[nodiscard]] corvanthel_base::Expected<std::vector<std::uint8_t>, AutomationError> read(
      std::string_view path) const;
  // Replaces or creates the file at `path` below the write root through a temporary file in the
  // same folder, flushed before it is renamed over the target.
  [[nodiscard]] corvanthel_base::Expected<void, AutomationError> write(
      std::string_view path, std::span<const std::uint8_t> bytes) const;
};

namespace workspace {

// A directory handle for `path` ("read" or "write" in `kind`), none when no path is given.
[[nodiscard]] corvanthel_base::Expected<std::shared_ptr<const DirHandle>, AutomationError>
open_root(const std::optional<std::string>& path, std::string_view kind);

// `path` unchanged when it obeys the relative-path rules; otherwise the first rule it breaks.
[[nodiscard]] corvanthel_base::Expected<std::string, AutomationError> relative_path(
    std::string_view path);

// "automation path rejected: {reason}: `{path}`".
[[nodiscard]] AutomationError path_error(std::string_view reason, std::string_view path);
// "automation {op} `{path}` failed ({kind}): {text}".
[[nodiscard]] AutomationError file_error(std::string_view op, std::string_view path,
                                         std::error_code error);
// The name of an error's kind: NotFound, PermissionDenied, AlreadyExists...
[[nodiscard]] std::string_view error_kind_name(std::error_code error);

// True when the preference key's first non-empty section names file-system locations (or when
// the key has no section at all).
[[nodiscard]] bool preference_uses_ambient_filesystem(std::string_view key);

// The refusal of a command that would reach files through a path of the client's own choosing
// (or through a file panel, whose choice is a path of anybody's).
[[nodiscard]] std::string refusal_text(std::string_view id);

// Refuses the commands that open, save, import, export or load from a path of the client's own
// choosing.
[[nodiscard]] corvanthel_base::Expected<void, AutomationError> authorize_engine_command(
    std::string_view id, const corvanthel_base::json::Value& params);

// The Session's command gate under automation: authorize_engine_command, and every
// "image.mode." command besides.
[[nodiscard]] std::optional<corvanthel_engine::EngineError> authorize_desktop_engine_step(
    std::string_view id, const corvanthel_base::json::Value& params);

}  // namespace workspace
}  // namespace corvanthel_automation
