// The error of a library whose failures are texts: what went wrong, as one of the library's
// codes, and the message shown to the user. Each such library names its codes and the record:
//
//   enum class PaintErrorCode : std::uint8_t { BadBrush, BadTip };
//   using PaintError = corvanthel_base::ErrorRecord<PaintErrorCode>;
//
// so that its results read `Expected<T, PaintError>`, callers can tell the failures apart by
// code, and `to_string` (or `{}` in fmt) gives the message unchanged.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

namespace corvanthel_base {

template <typename Code>
  requires std::is_enum_v<Code>
struct [[nodiscard]] ErrorRecord {
  Code code{};
  std::string message;

  friend bool operator==(const ErrorRecord&, const ErrorRecord&) = default;
};

// The text shown to the user: the message.
template <typename Code>
[[nodiscard]] const std::string& to_string(const ErrorRecord<Code>& error) {
  return error.message;
}

// The message, for logs and test output.
template <typename Code>
std::ostream& operator<<(std::ostream& out, const ErrorRecord<Code>& error) {
  return out << error.message;
}

}  // namespace corvanthel_base

template <typename Code>
struct fmt::formatter<corvanthel_base::ErrorRecord<Code>> : fmt::formatter<std::string_view> {
  auto format(const corvanthel_base::ErrorRecord<Code>& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message, ctx);
  }
};
