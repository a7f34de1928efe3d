/*
 * Turns typed text into finite doubles and doubles back into short display text. Typed text is
 * first stripped of white space and tried as one literal; only when that fails is it cut into
 * signed terms, each evaluated as a chain of factors. Unreadable text comes back as an empty
 * optional, and no state is kept between calls.
 */
#include "widgets/numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "corvanthel_base/utf8.hpp"

namespace corvanthel_ui::widgets {

namespace {

// A whole-text floating-point literal: optional sign, digits with an optional fraction and
// exponent, or the infinity and not-a-number words.
std::optional<double> literal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view body = s;
  // std::from_chars accepts no leading plus, so it is dropped here. A second sign is refused,
  // since "+-5" would otherwise read as -5.
  if (body.front() == '+') {
    body.remove_prefix(1);
    if (body.empty() || body.front() == '-' || body.front() == '+') return std::nullopt;
  }
  double v = 0.0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Too large for a double: the literal still reads, as an infinity (or zero when tiny).
    if (end != body.data() + body.size()) return std::nullopt;
    const bool tiny = body.find_first_of("eE") != std::string_view::npos &&
                      body.find("e-") != std::string_view::npos;
    return tiny ? 0.0 : (body.front() == '-' ? -HUGE_VAL : HUGE_VAL);
  }
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return v;
}

std::string fixed(double v, int decimals) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

}  // namespace

std::string clean(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t skip = 1;
    const std::size_t len = corvanthel_base::utf8_sequence(text, i, skip);
    if (len == 0) {
      out.append(text.substr(i, skip));
      i += skip;
      continue;
    }
    const std::string_view seq = text.substr(i, len);
    i += len;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(seq[k]); };
    // The lead byte gives its payload bits and each continuation byte six more: E2 88 92 goes 0x2,
    // 0x88, 0x2212, the minus sign tested below.
    char32_t c = len == 1 ? byte(0) : byte(0) & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) c = c << 6 | (byte(k) & 0x3F);
    if (corvanthel_base::is_unicode_whitespace(c)) continue;
    if (c == U'\u2212') {
      out += '-';
      continue;
    }
    out.append(seq);
  }
  return out;
}

std::optional<double> product(std::string_view term) {
  std::optional<double> acc;
  // The operator waits here until its right-hand factor is read: "8/4*3" goes 8, 2, 6. A missing
  // factor, as in "2*", is an empty literal and makes the term none.
  char op = 0;
  while (true) {
    const std::size_t at = term.find_first_of("*/");
    const auto piece = literal(term.substr(0, at));
    if (!piece) return std::nullopt;
    if (!acc)
      acc = *piece;
    else if (op == '*')
      *acc *= *piece;
    else
      *acc /= *piece;
    if (at == std::string_view::npos) return acc;
    op = term[at];
    term.remove_prefix(at + 1);
  }
}

std::optional<double> parse_num(std::string_view text) {
  const std::string s = clean(text);
  std::optional<double> result = literal(s);
  if (!result) {
    double sum = 0.0, sign = 1.0;
    std::size_t start = 0;
    char prev = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      // A sign ends a term only when the term has begun and no operator or exponent letter
      // precedes it, so "2*-3" stays whole. In "5--3" the first minus splits and the second
      // belongs to the new term, giving 8.
      if ((c == '+' || c == '-') && i > start && prev != '*' && prev != '/' && prev != 'E' &&
          prev != 'e') {
        const auto term = product(std::string_view(s).substr(start, i - start));
        if (!term) return std::nullopt;
        sum += sign * *term;
        sign = c == '-' ? -1.0 : 1.0;
        start = i + 1;
      }
      prev = c;
    }
    const auto last = product(std::string_view(s).substr(start));
    if (!last) return std::nullopt;
    result = sum + sign * *last;
  }
  // Infinity words, overflow and division by zero can get this far as values; they are turned into
  // none here.
  if (!std::isfinite(*result)) return std::nullopt;
  return result;
}

std::string fmt_num(double x) {
  const double r = std::round(x * 10.0) / 10.0;
  // Going through an integer loses the sign of zero: -0.04 rounds to -0.0 and prints "0".
  if (std::fabs(r - std::round(r)) < 1e-9)
    return std::to_string(static_cast<std::int64_t>(std::round(r)));
  return fixed(r, 1);
}

std::string fmt_num2(double x) {
  // A finite value has a point here, which stops the stripping of zeros: "100.00" becomes "100",
  // not "1".
  std::string s = fixed(std::round(x * 100.0) / 100.0, 2);
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::optional<double> json_number(const corvanthel_base::json::Value* v) {
  using corvanthel_base::json::Kind;
  if (v == nullptr) return std::nullopt;
  switch (v->kind()) {
    case Kind::UInt: return double(v->as_uint());
    case Kind::Int: return double(v->as_int());
    case Kind::Float: return v->as_float();
    default: return std::nullopt;
  }
}

}  // namespace corvanthel_ui::widgets
