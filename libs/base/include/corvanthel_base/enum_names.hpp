// The name table of an enumeration whose values are 0, 1, ..., N-1: the name of a value and
// the value of a name.
//
//   constexpr auto kCapNames = corvanthel_base::enum_names<LineCap>("Butt", "Round", "Square");
//   std::string_view name(LineCap v) { return kCapNames.name(v); }
//   std::optional<LineCap> parse_line_cap(std::string_view t) { return kCapNames.parse(t); }
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace corvanthel_base {

template <typename E, std::size_t N>
  requires std::is_enum_v<E>
struct EnumNames {
  // names[i] names the value i.
  std::array<std::string_view, N> names;

  // The name of `v`; "?" for a value outside the table.
  [[nodiscard]] constexpr std::string_view name(E v) const {
    const auto i = static_cast<std::size_t>(static_cast<std::underlying_type_t<E>>(v));
    return i < N ? names[i] : std::string_view("?");
  }

  // The value named exactly `text`; nothing for any other text.
  [[nodiscard]] constexpr std::optional<E> parse(std::string_view text) const {
    for (std::size_t i = 0; i < N; ++i)
      if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
  }

  // Every value, in order.
  [[nodiscard]] constexpr std::array<E, N> values() const {
    std::array<E, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<E>(i);
    return out;
  }

  [[nodiscard]] static constexpr std::size_t size() { return N; }
};

// The table of E's names, the first naming value 0.
template <typename E, typename... S>
  requires std::is_enum_v<E>
[[nodiscard]] constexpr EnumNames<E, sizeof...(S)> enum_names(const S&... names) {
  return {{std::string_view(names)...}};
}

}  // namespace corvanthel_base
