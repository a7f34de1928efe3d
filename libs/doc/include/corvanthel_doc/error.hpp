// DocError: the error of the document model's checked operations (laying attributes over a text
// style), with the texts the user sees.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace corvanthel_doc {

struct DocError {
  // "style is not an object"
  struct StyleNotObject {
    friend bool operator==(const StyleNotObject&, const StyleNotObject&) = default;
  };
  // "unknown style attribute " and the key in double quotes, with backslash escapes
  struct UnknownStyleAttribute {
    std::string key;
    friend bool operator==(const UnknownStyleAttribute&, const UnknownStyleAttribute&) = default;
  };
  // The record reader's message for a value that does not fit its key.
  struct InvalidStyleValue {
    std::string message;
    friend bool operator==(const InvalidStyleValue&, const InvalidStyleValue&) = default;
  };

  std::variant<StyleNotObject, UnknownStyleAttribute, InvalidStyleValue> value;

  template <typename V>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<V>(value);
  }
  friend bool operator==(const DocError&, const DocError&) = default;
};

// The text shown to the user.
[[nodiscard]] std::string to_string(const DocError& error);

}  // namespace corvanthel_doc

template <>
struct fmt::formatter<corvanthel_doc::DocError> : fmt::formatter<std::string_view> {
  auto format(const corvanthel_doc::DocError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(corvanthel_doc::to_string(e), ctx);
  }
};
