// The automation library's error: refusals, file-system failures, and the engine's and the
// native format's errors as they reach an automation client.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace corvanthel_automation {

struct AutomationError {
  // A refusal, shown as its text.
  struct Rejected {
    std::string text;
    friend bool operator==(const Rejected&, const Rejected&) = default;
  };
  // A file-system failure, shown as "I/O: " and its text.
  struct Io {
    std::string text;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // An engine error, kept as its displayed text (that is how it leaves the library).
  struct Engine {
    std::string text;
    friend bool operator==(const Engine&, const Engine&) = default;
  };
  // A native-format error, kept as its displayed text.
  struct Format {
    std::string text;
    friend bool operator==(const Format&, const Format&) = default;
  };
  // A service that is not available, shown as its text.
  struct Unavailable {
    std::string text;
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
  };

  std::variant<Rejected, Io, Engine, Format, Unavailable> value;

  static AutomationError rejected(std::string text) { return {Rejected{std::move(text)}}; }
  static AutomationError io(std::string text) { return {Io{std::move(text)}}; }

  template <typename V>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<V>(value);
  }
  friend bool operator==(const AutomationError&, const AutomationError&) = default;
};

// The text shown to the user or sent to a client.
[[nodiscard]] std::string to_string(const AutomationError& error);

}  // namespace corvanthel_automation

template <>
struct fmt::formatter<corvanthel_automation::AutomationError> : fmt::formatter<std::string_view> {
  auto format(const corvanthel_automation::AutomationError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(corvanthel_automation::to_string(e), ctx);
  }
};
