/*
 * Builds I/O errors from errno values or plain messages and turns errors into text for people. An
 * error made from errno carries the code and no message, so its text is looked up only when it is
 * printed. The text of a format error adds a prefix for its kind and, for an I/O or JSON cause,
 * the text of that inner error.
 */
#include "corvanthel_format/error.hpp"

#include <cerrno>
#include <cstring>

#include "corvanthel_base/overloaded.hpp"

namespace corvanthel_format {

std::string_view name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::AlreadyExists: return "AlreadyExists";
    case IoErrorKind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
    case IoErrorKind::StorageFull: return "StorageFull";
    case IoErrorKind::QuotaExceeded: return "QuotaExceeded";
    case IoErrorKind::CrossesDevices: return "CrossesDevices";
    case IoErrorKind::Interrupted: return "Interrupted";
    case IoErrorKind::InvalidInput: return "InvalidInput";
    case IoErrorKind::WriteZero: return "WriteZero";
    case IoErrorKind::OutOfMemory: return "OutOfMemory";
    case IoErrorKind::Other: return "Other";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn about a new kind left out.
  return "Other";
}

// Codes without a kind of their own become Other, but the number is kept in every case, so the
// printed text stays exact.
IoError IoError::from_errno(int code) {
  IoErrorKind kind = IoErrorKind::Other;
  switch (code) {
    case ENOENT: kind = IoErrorKind::NotFound; break;
    case EACCES:
    case EPERM: kind = IoErrorKind::PermissionDenied; break;
    case EEXIST: kind = IoErrorKind::AlreadyExists; break;
    case EROFS: kind = IoErrorKind::ReadOnlyFilesystem; break;
    case ENOSPC: kind = IoErrorKind::StorageFull; break;
    case EDQUOT: kind = IoErrorKind::QuotaExceeded; break;
    case EXDEV: kind = IoErrorKind::CrossesDevices; break;
    case EINTR: kind = IoErrorKind::Interrupted; break;
    case EINVAL: kind = IoErrorKind::InvalidInput; break;
    case ENOMEM: kind = IoErrorKind::OutOfMemory; break;
    default: break;
  }
  return IoError{kind, code, {}};
}

IoError IoError::with_message(IoErrorKind kind, std::string message) {
  return IoError{kind, std::nullopt, std::move(message)};
}

// A message wins over the code. With neither, the result is the empty string.
std::string to_string(const IoError& error) {
  if (!error.message.empty() || !error.os_code) return error.message;
  char buf[256];
  // The GNU form returns the description, which may or may not live in `buf`.
  const char* text = ::strerror_r(*error.os_code, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, *error.os_code);
}

// An error from ENOENT reads "I/O: No such file or directory (os error 2)" in the C locale. The
// visitor has no catch-all, so a new alternative does not compile until it gets its text here.
std::string to_string(const FormatError& error) {
  return std::visit(
      corvanthel_base::overloaded{
          [](const FormatError::Corrupt& e) { return "corrupt .zorvik bundle: " + e.message; },
          [](const FormatError::Unsupported& e) {
            return "unsupported .zorvik feature: " + e.message;
          },
          [](const FormatError::NewerVersion& e) {
            return fmt::format(
                "bundle written by a newer version (format {}, this build reads up to {})", e.found,
                e.max);
          },
          [](const FormatError::Limit& e) { return "limit exceeded: " + e.message; },
          [](const FormatError::Io& e) { return "I/O: " + to_string(e.error); },
          [](const FormatError::Json& e) {
            return "manifest JSON: " + corvanthel_base::json::to_string(e.error);
          },
      },
      error.value);
}

}  // namespace corvanthel_format
