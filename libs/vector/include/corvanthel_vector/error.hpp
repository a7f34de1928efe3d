// VectorError: the error of the checked path edits, naming the subpath, knot or segment that a
// reference pointed at and did not find.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

namespace corvanthel_vector {

struct VectorError {
  // "no subpath {subpath}"
  struct NoSubpath {
    std::uint64_t subpath = 0;
    friend bool operator==(const NoSubpath&, const NoSubpath&) = default;
  };
  // "no knot {knot} in subpath {subpath}"
  struct NoKnot {
    std::uint64_t subpath = 0;
    std::uint64_t knot = 0;
    friend bool operator==(const NoKnot&, const NoKnot&) = default;
  };
  // "no segment leaves knot {knot} of subpath {subpath}"
  struct NoSegment {
    std::uint64_t subpath = 0;
    std::uint64_t knot = 0;
    friend bool operator==(const NoSegment&, const NoSegment&) = default;
  };

  std::variant<NoSubpath, NoKnot, NoSegment> value;

  template <typename V>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<V>(value);
  }
  friend bool operator==(const VectorError&, const VectorError&) = default;
};

// The text shown to the user.
[[nodiscard]] std::string to_string(const VectorError& error);

}  // namespace corvanthel_vector

template <>
struct fmt::formatter<corvanthel_vector::VectorError> : fmt::formatter<std::string_view> {
  auto format(const corvanthel_vector::VectorError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(corvanthel_vector::to_string(e), ctx);
  }
};
