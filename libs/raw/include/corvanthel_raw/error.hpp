// The error of the camera raw library: a file that is not camera raw, a recognised variant this
// library does not decode, damaged data, or an image larger than the caller allows.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace corvanthel_raw {

struct [[nodiscard]] RawError {
  enum class Code : std::uint8_t { NotRaw, Unsupported, Malformed, Limits };

  Code code = Code::NotRaw;
  // The text the variant carries (empty for `NotRaw`): a sentence without final punctuation.
  std::string detail;

  [[nodiscard]] static RawError not_raw() { return {Code::NotRaw, {}}; }
  [[nodiscard]] static RawError unsupported(std::string text) {
    return {Code::Unsupported, std::move(text)};
  }
  [[nodiscard]] static RawError malformed(std::string text) {
    return {Code::Malformed, std::move(text)};
  }
  [[nodiscard]] static RawError limits(std::string text) { return {Code::Limits, std::move(text)}; }

  friend bool operator==(const RawError&, const RawError&) = default;
};

// The text the user sees: the variant's sentence with its text filled in.
[[nodiscard]] std::string to_string(const RawError& error);
std::ostream& operator<<(std::ostream& out, const RawError& error);

}  // namespace corvanthel_raw

template <>
struct fmt::formatter<corvanthel_raw::RawError> : fmt::formatter<std::string_view> {
  auto format(const corvanthel_raw::RawError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(corvanthel_raw::to_string(e), ctx);
  }
};
