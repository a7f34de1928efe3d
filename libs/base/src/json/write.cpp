#include "corvanthel_base/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "corvanthel_base/debug_text.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_base/utf8.hpp"

namespace corvanthel_base::json {
namespace {

// Appends the JSON number text of a finite, non-zero magnitude with the fixed-notation range
// [lo, hi] for the power of ten of its first digit.
template <typename T>
void append_float(std::string& out, T value, int lo, int hi) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buf[48];
  // Scientific without a precision gives the shortest digits that read back exactly:
  // "-d.ddde+XX" or "de-XX".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[32];
  int n = 0;
  const char* e = p;
  while (*e != 'e') {
    if (*e != '.') digits[n++] = *e;
    ++e;
  }
  int exp = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), res.ptr, exp);
  if (exp >= lo && exp <= hi) {
    if (exp < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out.append(digits, static_cast<std::size_t>(n));
    } else if (exp + 1 >= n) {
      out.append(digits, static_cast<std::size_t>(n));
      out.append(static_cast<std::size_t>(exp + 1 - n), '0');
      out += ".0";
    } else {
      out.append(digits, static_cast<std::size_t>(exp + 1));
      out += '.';
      out.append(digits + exp + 1, static_cast<std::size_t>(n - exp - 1));
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, static_cast<std::size_t>(n - 1));
  }
  out += exp < 0 ? "e-" : "e+";
  char ebuf[8];
  auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, std::abs(exp));
  out.append(ebuf, er.ptr);
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string number_text(double value) {
  std::string s;
  append_number(s, value);
  return s;
}
std::string number_text(float value) {
  std::string s;
  append_number(s, value);
  return s;
}
void append_number(std::string& out, double value) { append_float(out, value, -5, 15); }
void append_number(std::string& out, float value) { append_float(out, value, -6, 12); }

void append_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0, run = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::size_t skip = 0;
      if (std::size_t len = utf8_sequence(text, i, skip)) {
        i += len;
        continue;
      }
      out.append(text.data() + run, i - run);
      out += "\xEF\xBF\xBD";
      i += skip;
      run = i;
      continue;
    }
    out.append(text.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
        break;
    }
    ++i;
    run = i;
  }
  out.append(text.data() + run, n - run);
  out += '"';
}

// ---- Writer ---------------------------------------------------------------------------------

void Writer::indent(std::size_t level) { out_.append(level * 2, ' '); }

void Writer::separator() {
  Level& top = levels_.back();
  if (layout_ == Layout::Pretty) {
    out_ += top.has_members ? ",\n" : "\n";
    indent(levels_.size());
  } else if (top.has_members) {
    out_ += ',';
  }
  top.has_members = true;
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!levels_.empty()) {
    if (levels_.back().is_object) panic("json writer: a member value without its key");
    separator();
  }
}

Writer& Writer::key(std::string_view key) {
  if (levels_.empty() || !levels_.back().is_object || after_key_)
    panic("json writer: a key outside an object");
  separator();
  append_string(out_, key);
  out_ += layout_ == Layout::Pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

void Writer::open(char bracket, bool is_object) {
  before_value();
  out_ += bracket;
  levels_.push_back({is_object, false});
}

void Writer::close(char bracket) {
  if (levels_.empty() || after_key_ || levels_.back().is_object != (bracket == '}'))
    panic("json writer: unbalanced close");
  const bool had = levels_.back().has_members;
  levels_.pop_back();
  if (had && layout_ == Layout::Pretty) {
    out_ += '\n';
    indent(levels_.size());
  }
  out_ += bracket;
}

Writer& Writer::begin_object() {
  open('{', true);
  return *this;
}
Writer& Writer::end_object() {
  close('}');
  return *this;
}
Writer& Writer::begin_array() {
  open('[', false);
  return *this;
}
Writer& Writer::end_array() {
  close(']');
  return *this;
}
Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}
Writer& Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}
Writer& Writer::signed_integer(std::int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}
Writer& Writer::unsigned_integer(std::uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}
Writer& Writer::f64(double v) {
  before_value();
  append_number(out_, v);
  return *this;
}
Writer& Writer::f32(float v) {
  before_value();
  append_number(out_, v);
  return *this;
}
Writer& Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
  return *this;
}

Writer& Writer::value(const Value& root) {
  // Containers are walked with an explicit stack, so deep trees cost no call depth.
  struct Frame {
    const Value* v;
    std::size_t next;
  };
  std::vector<Frame> stack;
  auto emit = [&](const Value& v) {
    switch (v.kind()) {
      case Kind::Null: null(); break;
      case Kind::Bool: boolean(v.as_bool()); break;
      case Kind::UInt: integer(v.as_uint()); break;
      case Kind::Int: integer(v.as_int()); break;
      case Kind::Float: f64(v.as_float()); break;
      case Kind::String: string(v.as_string()); break;
      case Kind::Array:
        begin_array();
        stack.push_back({&v, 0});
        break;
      case Kind::Object:
        begin_object();
        stack.push_back({&v, 0});
        break;
    }
  };
  emit(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.v->is_array()) {
      const Array& a = f.v->as_array();
      if (f.next == a.size()) {
        stack.pop_back();
        end_array();
        continue;
      }
      emit(a[f.next++]);
    } else {
      const Object& o = f.v->as_object();
      if (f.next == o.size()) {
        stack.pop_back();
        end_object();
        continue;
      }
      const auto& m = *(o.begin() + static_cast<std::ptrdiff_t>(f.next++));
      key(m.first);
      emit(m.second);
    }
  }
  return *this;
}

std::string write_compact(const Value& value) {
  std::string out;
  Writer(out, Writer::Layout::Compact).value(value);
  return out;
}

std::string write_pretty(const Value& value) {
  std::string out;
  Writer(out, Writer::Layout::Pretty).value(value);
  return out;
}

// ---- Descriptions in messages ---------------------------------------------------------------

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::UInt:
      return "integer `" + std::to_string(value.as_uint()) + "`";
    case Kind::Int:
      return "integer `" + std::to_string(value.as_int()) + "`";
    case Kind::Float: {
      const double f = value.as_float();
      if (std::isnan(f)) return "floating point `NaN`";
      if (std::isinf(f)) return f < 0 ? "floating point `-inf`" : "floating point `inf`";
      return "floating point `" + number_text(f) + "`";
    }
    case Kind::String:
      return "string " + debug_quote(value.as_string());
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return {};
}

}  // namespace corvanthel_base::json
