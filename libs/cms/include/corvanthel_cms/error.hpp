// CmsError: the error of every fallible colour-management operation, with its fixed texts.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <variant>

namespace corvanthel_cms {

struct CmsError {
  // "ICC profile is truncated"
  struct Truncated {
    friend bool operator==(const Truncated&, const Truncated&) = default;
  };
  // "not an ICC profile (missing 'acsp' signature)"
  struct NotIcc {
    friend bool operator==(const NotIcc&, const NotIcc&) = default;
  };
  // "invalid ICC profile: {message}"
  struct Invalid {
    std::string message;
    friend bool operator==(const Invalid&, const Invalid&) = default;
  };
  // "unsupported ICC feature: {message}"
  struct Unsupported {
    std::string message;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };

  std::variant<Truncated, NotIcc, Invalid, Unsupported> value;

  [[nodiscard]] static CmsError truncated() { return {Truncated{}}; }
  [[nodiscard]] static CmsError not_icc() { return {NotIcc{}}; }
  [[nodiscard]] static CmsError invalid(std::string message) { return {Invalid{std::move(message)}}; }
  [[nodiscard]] static CmsError unsupported(std::string message) { return {Unsupported{std::move(message)}}; }

  friend bool operator==(const CmsError&, const CmsError&) = default;
};

// The text shown to the user.
[[nodiscard]] std::string to_string(const CmsError& error);

}  // namespace corvanthel_cms

template <>
struct fmt::formatter<corvanthel_cms::CmsError> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const corvanthel_cms::CmsError& e, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(corvanthel_cms::to_string(e), ctx);
  }
};
