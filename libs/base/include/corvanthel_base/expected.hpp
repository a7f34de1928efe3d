// A value or an error: `std::expected` whose result may not be discarded. libstdc++ 12 does not
// mark `std::expected` `[[nodiscard]]`, so every library writes its results as
// `corvanthel_base::Expected<T, E>` (or an alias of it), and a call whose result is dropped is a
// compile warning. It is a `std::expected` in every other respect: it converts both ways, and the
// members, `std::unexpected` and comparisons work as they do on `std::expected`.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

namespace corvanthel_base {

template <class T, class E>
class Expected;

namespace expected_detail {

template <class U>
inline constexpr bool is_expected_like = false;
template <class T, class E>
inline constexpr bool is_expected_like<std::expected<T, E>> = true;
template <class T, class E>
inline constexpr bool is_expected_like<Expected<T, E>> = true;
template <class G>
inline constexpr bool is_expected_like<std::unexpected<G>> = true;

}  // namespace expected_detail

template <class T, class E>
class [[nodiscard]] Expected : public std::expected<T, E> {
 public:
  using Base = std::expected<T, E>;
  using Base::Base;
  using Base::operator=;

  constexpr Expected() = default;
  constexpr Expected(const Base& other) : Base(other) {}
  constexpr Expected(Base&& other) : Base(std::move(other)) {}

  // The comparisons of `std::expected`, spelled out so that they stay unambiguous when one side
  // (or both) is this derived type. A standard `std::expected` of the same types on the left
  // must meet the non-template form: libstdc++ 12's comparison with a plain value would take the
  // derived operand for a value and answer false for two equal errors. (A standard operand of
  // other types on the left still meets that comparison: compare the converted value instead.)
  friend constexpr bool operator==(const Expected& x, const Base& y) {
    return static_cast<const Base&>(x) == y;
  }
  template <class T2, class E2>
  friend constexpr bool operator==(const Expected& x, const Expected<T2, E2>& y) {
    return static_cast<const Base&>(x) == static_cast<const std::expected<T2, E2>&>(y);
  }
  template <class T2, class E2>
  friend constexpr bool operator==(const Expected& x, const std::expected<T2, E2>& y) {
    return static_cast<const Base&>(x) == y;
  }
  template <class G>
  friend constexpr bool operator==(const Expected& x, const std::unexpected<G>& e) {
    return static_cast<const Base&>(x) == e;
  }
  template <class U>
    requires(!expected_detail::is_expected_like<std::remove_cvref_t<U>>)
  friend constexpr bool operator==(const Expected& x, const U& value) {
    return static_cast<const Base&>(x) == value;
  }
};

}  // namespace corvanthel_base
