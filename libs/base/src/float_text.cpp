#include "corvanthel_base/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace corvanthel_base {
namespace {

// The shortest round-trip digits of |value| and its decimal exponent: value = 0.d1d2d3... × 10^(exp+1),
// i.e. `exp` is the exponent of the first digit as in scientific notation.
struct Digits {
  std::string digits;  // no leading zeros, at least one digit
  int exp = 0;
};

template <typename T>
Digits shortest_digits(T magnitude) {
  char buf[64];
  // Without a precision, scientific gives the shortest representation that reads back exactly.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  (void)ec;
  std::string text(buf, end);  // "d.ddde+XX" or "de-XX"
  auto e = text.find('e');
  Digits out;
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] != '.') out.digits.push_back(text[i]);
  }
  out.exp = std::atoi(text.c_str() + e + 1);
  // Trailing zeros carry no information (to_chars does not emit them, but keep this total).
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  return out;
}

std::string plain_decimal(const Digits& d, bool keep_point_zero) {
  std::string out;
  const int n = static_cast<int>(d.digits.size());
  if (d.exp < 0) {
    out = "0.";
    out.append(static_cast<std::size_t>(-d.exp - 1), '0');
    out += d.digits;
  } else if (d.exp + 1 >= n) {
    out = d.digits;
    out.append(static_cast<std::size_t>(d.exp + 1 - n), '0');
    if (keep_point_zero) out += ".0";
  } else {
    out = d.digits.substr(0, static_cast<std::size_t>(d.exp + 1));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(d.exp + 1));
  }
  return out;
}

template <typename T>
std::string special_text(T value, bool& handled) {
  handled = true;
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  handled = false;
  return {};
}

template <typename T>
std::string display_text(T value) {
  bool handled = false;
  std::string special = special_text(value, handled);
  if (handled) return special;
  std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0) return sign + "0";
  return sign + plain_decimal(shortest_digits(std::fabs(value)), false);
}

template <typename T>
std::string debug_text(T value) {
  bool handled = false;
  std::string special = special_text(value, handled);
  if (handled) return special;
  std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0) return sign + "0.0";
  const T magnitude = std::fabs(value);
  Digits d = shortest_digits(magnitude);
  if (magnitude >= T(1e-4) && magnitude < T(1e16)) return sign + plain_decimal(d, true);
  std::string out = sign + d.digits.substr(0, 1);
  if (d.digits.size() > 1) out += "." + d.digits.substr(1);
  out += "e" + std::to_string(d.exp);
  return out;
}

}  // namespace

std::string float_text(float value) { return display_text(value); }
std::string float_text(double value) { return display_text(value); }
std::string float_debug_text(float value) { return debug_text(value); }
std::string float_debug_text(double value) { return debug_text(value); }

}  // namespace corvanthel_base
