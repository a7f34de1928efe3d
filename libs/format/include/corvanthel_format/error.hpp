// FormatError: the error of every fallible operation of the native container, and IoError, the
// operating system's I/O errors as the container reports them.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "corvanthel_base/json.hpp"

namespace corvanthel_format {

// The kinds of I/O failure the container tells apart.
enum class IoErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  ReadOnlyFilesystem,
  StorageFull,
  QuotaExceeded,
  CrossesDevices,
  Interrupted,
  InvalidInput,
  WriteZero,
  OutOfMemory,
  Other,
};

// "NotFound", "PermissionDenied", ...
std::string_view name(IoErrorKind kind);

// An I/O error: its kind, the system's error number when it came from the system, and the
// message it was made with (empty for a plain system error).
struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  std::optional<int> os_code;
  std::string message;

  // The error of the system error number `code` (errno), with its kind.
  static IoError from_errno(int code);
  // An error made with a message.
  static IoError with_message(IoErrorKind kind, std::string message);

  friend bool operator==(const IoError&, const IoError&) = default;
};

// The message when there is one, else the system's description of the number followed by
// " (os error N)".
std::string to_string(const IoError& error);

struct FormatError {
  // "corrupt .zorvik bundle: {}"
  struct Corrupt {
    std::string message;
    friend bool operator==(const Corrupt&, const Corrupt&) = default;
  };
  // "unsupported .zorvik feature: {}"
  struct Unsupported {
    std::string message;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };
  // "bundle written by a newer version (format {found}, this build reads up to {max})"
  struct NewerVersion {
    std::uint32_t found = 0;
    std::uint32_t max = 0;
    friend bool operator==(const NewerVersion&, const NewerVersion&) = default;
  };
  // "limit exceeded: {}"
  struct Limit {
    std::string message;
    friend bool operator==(const Limit&, const Limit&) = default;
  };
  // "I/O: {}"
  struct Io {
    IoError error;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // "manifest JSON: {}"
  struct Json {
    corvanthel_base::json::Error error;
    friend bool operator==(const Json&, const Json&) = default;
  };

  std::variant<Corrupt, Unsupported, NewerVersion, Limit, Io, Json> value;

  static FormatError corrupt(std::string message) { return {Corrupt{std::move(message)}}; }
  static FormatError unsupported(std::string message) { return {Unsupported{std::move(message)}}; }
  static FormatError newer_version(std::uint32_t found, std::uint32_t max) {
    return {NewerVersion{found, max}};
  }
  static FormatError limit(std::string message) { return {Limit{std::move(message)}}; }
  static FormatError io(IoError error) { return {Io{std::move(error)}}; }
  static FormatError json(corvanthel_base::json::Error error) { return {Json{std::move(error)}}; }

  friend bool operator==(const FormatError&, const FormatError&) = default;
};

// The text shown to the user.
std::string to_string(const FormatError& error);

}  // namespace corvanthel_format

template <>
struct fmt::formatter<corvanthel_format::FormatError> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const corvanthel_format::FormatError& e, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(corvanthel_format::to_string(e), ctx);
  }
};
