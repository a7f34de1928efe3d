/*
 * Reads and writes a PostScript-like text format as a tree of `Value`s: dictionaries, arrays,
 * names, strings, raw bytes, numbers and booleans. `parse` runs `Parser::value`, which calls
 * itself for nested containers and passes the first error straight up. Dictionaries are ordered
 * lists, so entries come out in the order they were read. `write_value` gives the indented form,
 * and `write_compact` and `write_txt2` the form without indentation, all three sharing
 * `write_scalar`. `merge_at` lays one tree over another.
 */
#include "corvanthel_text/engine_data.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "corvanthel_base/utf8.hpp"

namespace corvanthel_text::engine_data {

Value::Value() = default;
Value::Value(Variant value) : v(std::move(value)) {}
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

bool operator==(const Value& a, const Value& b) { return a.v == b.v; }

// A linear search in which the first of several equal keys wins; the parser keeps duplicates, so
// later ones stay reachable only by walking the dictionary. Anything but a dictionary gives null.
const Value* Value::get(std::string_view key) const {
  const auto* d = as<Dict>();
  if (d == nullptr) return nullptr;
  for (const auto& e : *d) {
    if (e.key == key) return &e.value;
  }
  return nullptr;
}

Value* Value::get_mut(std::string_view key) {
  return const_cast<Value*>(std::as_const(*this).get(key));
}

// Replaces the first entry with this key in place, or appends a new one, so the order of the
// others holds. Does nothing on a value that is not a dictionary.
void Value::set(std::string_view key, Value value) {
  auto* d = as<Dict>();
  if (d == nullptr) return;
  if (Value* existing = get_mut(key)) {
    *existing = std::move(value);
    return;
  }
  d->push_back(Entry{std::string(key), std::move(value)});
}

const Value* Value::path(std::initializer_list<std::string_view> keys) const {
  const Value* at = this;
  for (auto key : keys) {
    at = at->get(key);
    if (at == nullptr) return nullptr;
  }
  return at;
}

Value* Value::path_mut(std::initializer_list<std::string_view> keys) {
  return const_cast<Value*>(std::as_const(*this).path(keys));
}

// The view points into this value and ends with it. Raw bytes count as text only when they are
// valid UTF-8.
std::optional<std::string_view> Value::as_str() const {
  if (const auto* s = as<std::string>()) return *s;
  if (const auto* n = as<Name>()) return n->text;
  if (const auto* b = as<Bytes>()) {
    if (corvanthel_base::is_valid_utf8(b->bytes)) return b->bytes;
  }
  return std::nullopt;
}

std::optional<double> Value::as_f64() const {
  if (const auto* d = as<double>()) return *d;
  if (const auto* i = as<std::int64_t>()) return static_cast<double>(*i);
  return std::nullopt;
}

namespace {

bool is_space(std::uint8_t b) {
  return b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20;
}

bool is_delimiter(std::uint8_t b) {
  switch (b) {
    case 0x09:
    case 0x0A:
    case 0x0D:
    case 0x20:
    case '(':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']': return true;
    default: return false;
  }
}

std::unexpected<TextError> fail(TextErrorCode code, std::string_view message, std::size_t at) {
  return std::unexpected(TextError{code, std::string(message) + " at byte " + std::to_string(at)});
}

// Decimal and exponent forms with an optional sign, and the words for infinity and NaN.
std::optional<double> parse_double(std::string_view token) {
  // `from_chars` takes no plus sign, so it is dropped here. With a second sign after it the token
  // stays whole and fails, or `+-5` would read as -5.
  if (token.size() > 1 && token[0] == '+' && token[1] != '-' && token[1] != '+')
    token.remove_prefix(1);
  double out = 0.0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return out;
}

std::optional<std::int64_t> parse_int(std::string_view token) {
  if (token.size() > 1 && token[0] == '+' && token[1] != '-' && token[1] != '+')
    token.remove_prefix(1);
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
  // Overflow and leftover characters both give nothing; `value` then tries such a token as a real.
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return out;
}

}  // namespace

// Expects the two-byte mark FE FF in front and skips it without looking. Fewer than four bytes
// hold no full UTF-16 unit after it.
std::string decode_string(std::string_view raw) {
  if (raw.size() < 4) return {};
  return corvanthel_base::utf16be_lossy(
      std::span(reinterpret_cast<const std::uint8_t*>(raw.data()) + 2, raw.size() - 2));
}

// Starts on the slash and stops on the first delimiter, which stays unread. The name may be empty.
std::string Parser::name() {
  ++pos_;  // the slash
  const std::size_t start = pos_;
  while (pos_ < in_.size() && !is_delimiter(in_[pos_])) ++pos_;
  return corvanthel_base::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(in_.data()) + start, pos_ - start));
}

// Reads one value from `pos_` and leaves `pos_` just behind it. `depth` counts the containers
// around the value and bounds the recursion, and with it the stack that nested input can use.
corvanthel_base::Expected<Value, TextError> Parser::value(int depth) {
  if (depth > kMaxDepth) return fail(TextErrorCode::NestingTooDeep, "nesting too deep", pos_);
  while (pos_ < in_.size() && is_space(in_[pos_])) ++pos_;
  if (pos_ >= in_.size()) return fail(TextErrorCode::UnexpectedEnd, "unexpected end", pos_);
  const std::uint8_t b = in_[pos_];
  if (b == '(') {
    ++pos_;
    std::string raw;
    for (;;) {
      if (pos_ >= in_.size())
        return fail(TextErrorCode::UnexpectedEnd, "unterminated string", pos_);
      std::uint8_t c = in_[pos_++];
      if (c == ')') break;
      // A backslash makes the next byte literal, whatever it is. This has to happen before UTF-16
      // decoding, since either half of a unit can be a parenthesis or backslash byte: U+0029 is
      // stored as 00 5C 29.
      if (c == '\\') {
        if (pos_ >= in_.size())
          return fail(TextErrorCode::UnexpectedEnd, "unterminated string", pos_);
        c = in_[pos_++];
      }
      raw.push_back(static_cast<char>(c));
    }
    if (raw.size() >= 2 && static_cast<std::uint8_t>(raw[0]) == 0xFE &&
        static_cast<std::uint8_t>(raw[1]) == 0xFF) {
      return Value(decode_string(raw));
    }
    return Value::bytes(std::move(raw));
  }
  if (b == '/') return Value::name(name());
  // A single `<` falls through to the token code below, where it gives an empty token and an
  // error.
  if (b == '<' && pos_ + 1 < in_.size() && in_[pos_ + 1] == '<') {
    pos_ += 2;
    Value::Dict entries;
    for (;;) {
      while (pos_ < in_.size() && is_space(in_[pos_])) ++pos_;
      if (pos_ >= in_.size())
        return fail(TextErrorCode::UnexpectedEnd, "unterminated dictionary", pos_);
      if (in_[pos_] == '/') {
        std::string key = name();
        auto v = value(depth + 1);
        if (!v) return v;
        entries.push_back(Entry{std::move(key), std::move(*v)});
      } else if (in_[pos_] == '>' && pos_ + 1 < in_.size() && in_[pos_ + 1] == '>') {
        pos_ += 2;
        return Value(std::move(entries));
      } else {
        return fail(TextErrorCode::Malformed, "expected key", pos_);
      }
    }
  }
  if (b == '[') {
    ++pos_;
    Value::Array items;
    for (;;) {
      while (pos_ < in_.size() && is_space(in_[pos_])) ++pos_;
      if (pos_ >= in_.size()) return fail(TextErrorCode::UnexpectedEnd, "unterminated array", pos_);
      if (in_[pos_] == ']') {
        ++pos_;
        return Value(std::move(items));
      }
      auto v = value(depth + 1);
      if (!v) return v;
      items.push_back(std::move(*v));
    }
  }
  const std::size_t start = pos_;
  while (pos_ < in_.size() && !is_delimiter(in_[pos_])) ++pos_;
  const std::string_view token(reinterpret_cast<const char*>(in_.data()) + start, pos_ - start);
  if (token.empty() || !corvanthel_base::is_valid_utf8(token))
    return fail(TextErrorCode::Malformed, "unexpected byte", start);
  if (token == "true") return Value::boolean(true);
  if (token == "false") return Value::boolean(false);
  // A point or exponent makes a real even when the value is whole, so 1.0 does not turn into the
  // integer 1.
  if (token.find_first_of(".eE") != std::string_view::npos) {
    if (auto d = parse_double(token)) return Value::real(*d);
    return fail(TextErrorCode::Malformed, "bad number", start);
  }
  if (auto i = parse_int(token)) return Value::integer(*i);
  // Reached by integers too large for 64 bits and by `inf` and `nan`.
  if (auto d = parse_double(token)) return Value::real(*d);
  return fail(TextErrorCode::Malformed, "bad token", start);
}

// Reads the first value only; what follows it in the input is not looked at.
corvanthel_base::Expected<Value, TextError> parse(std::string_view input) {
  Parser p(input);
  return p.value(0);
}

// Writes 12 as `12.0`, 0.5 as `.5` and -0.25 as `-.25`, with five decimals at most. Infinity and
// NaN have no form here and become `0.0`.
void append_float(std::string& out, double x) {
  if (!std::isfinite(x)) {
    out += "0.0";
    return;
  }
  char buf[400];
  if (x == std::trunc(x) && std::fabs(x) < 1e15) {
    const int n = std::snprintf(buf, sizeof buf, "%.1f", x);
    out.append(buf, static_cast<std::size_t>(n));
    return;
  }
  const int n = std::snprintf(buf, sizeof buf, "%.5f", x);
  std::string_view text(buf, static_cast<std::size_t>(n));
  while (!text.empty() && text.back() == '0') text.remove_suffix(1);
  // The point stops the stripping of zeros, so a tiny value such as 0.000001 is down to `0.` here.
  if (text == "0." || text == "-0.") {
    out += "0.0";
  } else if (text.starts_with("0.")) {
    out.append(text.substr(1));
  } else if (text.starts_with("-0.")) {
    out += '-';
    out.append(text.substr(2));
  } else {
    out.append(text);
  }
}

namespace {

void write_string_payload(std::string_view payload, std::string& out) {
  out += '(';
  for (char c : payload) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  out += ')';
}

// Scalars, identical in every form.
void write_scalar(const Value& value, std::string& out) {
  if (const auto* s = value.as<std::string>()) {
    std::string payload = "\xFE\xFF";
    // One UTF-8 byte never needs more than one UTF-16 unit, so this is enough for the unescaped
    // text.
    payload.reserve(2 + s->size() * 2);
    std::size_t i = 0;
    while (i < s->size()) {
      std::size_t skip = 0;
      const std::size_t len = corvanthel_base::utf8_sequence(*s, i, skip);
      char32_t cp = 0xFFFD;
      if (len == 0) {
        // An invalid sequence becomes one U+FFFD; the step is at least one byte, or the loop would
        // not end.
        i += skip == 0 ? 1 : skip;
      } else {
        const auto* p = reinterpret_cast<const std::uint8_t*>(s->data() + i);
        static constexpr std::uint8_t kLead[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        cp = p[0] & kLead[len];
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[k] & 0x3F);
        i += len;
      }
      auto unit = [&](char32_t u) {
        payload += static_cast<char>(u >> 8);
        payload += static_cast<char>(u & 0xFF);
      };
      // Surrogate pair: U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
      if (cp >= 0x10000) {
        unit(0xD800 + ((cp - 0x10000) >> 10));
        unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        unit(cp);
      }
    }
    write_string_payload(payload, out);
  } else if (const auto* b = value.as<Bytes>()) {
    write_string_payload(b->bytes, out);
  } else if (const auto* i = value.as<std::int64_t>()) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *i);
    out.append(buf, end);
  } else if (const auto* d = value.as<double>()) {
    append_float(out, *d);
  } else if (const auto* f = value.as<bool>()) {
    out += *f ? "true" : "false";
  } else if (const auto* n = value.as<Name>()) {
    out += '/';
    out += n->text;
  }
}

bool is_container(const Value& v) {
  return v.as<Value::Dict>() != nullptr || v.as<Value::Array>() != nullptr;
}

void tabs(int n, std::string& out) { out.append(static_cast<std::size_t>(n), '\t'); }

}  // namespace

void write_value(const Value& value, int level, std::string& out) {
  if (const auto* d = value.as<Value::Dict>()) {
    out += "<<\n";
    for (const auto& e : *d) {
      tabs(level + 1, out);
      out += '/';
      out += e.key;
      if (e.value.as<Value::Dict>() != nullptr) {
        out += '\n';
        tabs(level + 1, out);
      } else {
        out += ' ';
      }
      write_value(e.value, level + 1, out);
      out += '\n';
    }
    tabs(level, out);
    out += ">>";
  } else if (const auto* a = value.as<Value::Array>()) {
    // Arrays holding a container put each item on its own line, at the array's own level and not
    // one deeper; flat ones stay on one line, as in `[ 1 2 ]`.
    bool nested = false;
    for (const auto& item : *a) nested = nested || is_container(item);
    if (nested) {
      out += "[\n";
      for (const auto& item : *a) {
        tabs(level, out);
        write_value(item, level, out);
        out += '\n';
      }
      tabs(level, out);
      out += ']';
    } else {
      out += '[';
      for (const auto& item : *a) {
        out += ' ';
        write_value(item, level, out);
      }
      out += " ]";
    }
  } else {
    write_scalar(value, out);
  }
}

void write_compact(const Value& value, std::string& out) {
  if (const auto* d = value.as<Value::Dict>()) {
    out += "<<";
    for (const auto& e : *d) {
      out += " /";
      out += e.key;
      out += ' ';
      write_compact(e.value, out);
    }
    out += " >>";
  } else if (const auto* a = value.as<Value::Array>()) {
    out += '[';
    for (const auto& item : *a) {
      out += ' ';
      write_compact(item, out);
    }
    out += " ]";
  } else {
    write_scalar(value, out);
  }
}

// The root dictionary goes out without its brackets, as ` /A 1 /B 2`. `parse` would read just the
// first name of such text.
std::string write_txt2(const Value& root) {
  std::string out;
  if (const auto* d = root.as<Value::Dict>()) {
    for (const auto& e : *d) {
      out += " /";
      out += e.key;
      out += ' ';
      write_compact(e.value, out);
    }
  } else {
    write_compact(root, out);
  }
  return out;
}

// Incoming values win, base entries without a counterpart stay, and base order comes first: {A 1,
// B 2} with {B 3, C 4} gives {A 1, B 3, C 4}. Beyond 32 levels the incoming value replaces the
// base whole.
Value merge_at(const Value& base, Value incoming, int depth) {
  if (depth > 32) return incoming;
  const auto* bd = base.as<Value::Dict>();
  auto* nd = incoming.as<Value::Dict>();
  if (bd != nullptr && nd != nullptr) {
    Value::Dict out;
    out.reserve(bd->size() + nd->size());
    // Marks used entries so that repeated keys pair up in turn, the second with the second.
    std::vector<bool> taken(nd->size(), false);
    for (const auto& e : *bd) {
      std::size_t match = nd->size();
      for (std::size_t i = 0; i < nd->size(); ++i) {
        if (!taken[i] && (*nd)[i].key == e.key) {
          match = i;
          break;
        }
      }
      if (match == nd->size()) {
        out.push_back(e);
      } else {
        taken[match] = true;
        out.push_back(Entry{e.key, merge_at(e.value, std::move((*nd)[match].value), depth + 1)});
      }
    }
    for (std::size_t i = 0; i < nd->size(); ++i) {
      if (!taken[i]) out.push_back(std::move((*nd)[i]));
    }
    return Value(std::move(out));
  }
  const auto* ba = base.as<Value::Array>();
  auto* na = incoming.as<Value::Array>();
  // Arrays merge item by item only at equal length; otherwise the incoming one replaces the base.
  if (ba != nullptr && na != nullptr && ba->size() == na->size()) {
    Value::Array out;
    out.reserve(ba->size());
    for (std::size_t i = 0; i < ba->size(); ++i) {
      out.push_back(merge_at((*ba)[i], std::move((*na)[i]), depth + 1));
    }
    return Value(std::move(out));
  }
  return incoming;
}

}  // namespace corvanthel_text::engine_data
