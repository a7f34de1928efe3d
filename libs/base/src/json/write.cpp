#include "corvanthel_base/json_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "corvanthel_base/debug_text.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_base/utf8.hpp"

namespace corvanthel_base::json {
namespace {

// Where the text goes: straight into a string, or through `BufferSink`.
struct StringSink {
  std::string& s;
  void put(char c) { s += c; }
  void put(const char* p, std::size_t n) { s.append(p, n); }
  void put(std::string_view t) { s.append(t); }
  void fill(std::size_t n, char c) { s.append(n, c); }
};

// Collects text in a block on the stack and appends it to the string a block at a time, so that
// writing a tree costs a few string appends rather than one (or more) per token. The owner
// calls `flush` at the end.
class BufferSink {
 public:
  explicit BufferSink(std::string& s) : s_(s) {}
  BufferSink(const BufferSink&) = delete;
  BufferSink& operator=(const BufferSink&) = delete;

  void put(char c) {
    if (n_ == kCapacity) flush();
    buf_[n_++] = c;
  }
  void put(const char* p, std::size_t n) {
    if (kCapacity - n_ < n) {
      flush();
      if (n > kCapacity) {
        s_.append(p, n);
        return;
      }
    }
    copy(buf_ + n_, p, n);
    n_ += n;
  }
  void put(std::string_view t) { put(t.data(), t.size()); }
  void fill(std::size_t n, char c) {
    while (n > 0) {
      if (n_ == kCapacity) flush();
      const std::size_t k = std::min(n, kCapacity - n_);
      std::memset(buf_ + n_, c, k);
      n_ += k;
      n -= k;
    }
  }
  void flush() {
    s_.append(buf_, n_);
    n_ = 0;
  }

 private:
  // n bytes (sizeof(W) <= n <= 2 sizeof(W)) as a first and a last word, which may overlap.
  template <typename W>
  static void ends(char* d, const char* p, std::size_t n) {
    W a, b;
    std::memcpy(&a, p, sizeof a);
    std::memcpy(&b, p + n - sizeof b, sizeof b);
    std::memcpy(d, &a, sizeof a);
    std::memcpy(d + n - sizeof b, &b, sizeof b);
  }
  // Most tokens are a few bytes long: those are copied with fixed-size moves, without a call.
  static void copy(char* d, const char* p, std::size_t n) {
    if (n > 16) {
      std::memcpy(d, p, n);
    } else if (n >= 8) {
      ends<std::uint64_t>(d, p, n);
    } else if (n >= 4) {
      ends<std::uint32_t>(d, p, n);
    } else if (n > 0) {
      d[0] = p[0];
      d[n / 2] = p[n / 2];
      d[n - 1] = p[n - 1];
    }
  }

 private:
  static constexpr std::size_t kCapacity = 16384;
  std::string& s_;
  std::size_t n_ = 0;
  char buf_[kCapacity];
};

// Appends the JSON number text of a finite, non-zero magnitude with the fixed-notation range
// [lo, hi] for the power of ten of its first digit.
template <typename T, typename Sink>
void append_float(Sink& out, T value, int lo, int hi) {
  if (!std::isfinite(value)) {
    out.put("null");
    return;
  }
  if (value == 0) {
    out.put(std::signbit(value) ? std::string_view("-0.0") : std::string_view("0.0"));
    return;
  }
  char buf[48];
  // Scientific without a precision gives the shortest digits that read back exactly:
  // "-d.ddde+XX" or "de-XX".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    out.put('-');
    ++p;
  }
  char digits[32];
  int n = 0;
  const char* e = p;
  while (*e != 'e') {
    if (*e != '.') digits[n++] = *e;
    ++e;
  }
  // The exponent: a sign, then two or three digits.
  int exp = 0;
  for (const char* d = e + 2; d < res.ptr; ++d) exp = exp * 10 + (*d - '0');
  if (e[1] == '-') exp = -exp;
  if (exp >= lo && exp <= hi) {
    if (exp < 0) {
      out.put("0.");
      out.fill(static_cast<std::size_t>(-exp - 1), '0');
      out.put(digits, static_cast<std::size_t>(n));
    } else if (exp + 1 >= n) {
      out.put(digits, static_cast<std::size_t>(n));
      out.fill(static_cast<std::size_t>(exp + 1 - n), '0');
      out.put(".0");
    } else {
      out.put(digits, static_cast<std::size_t>(exp + 1));
      out.put('.');
      out.put(digits + exp + 1, static_cast<std::size_t>(n - exp - 1));
    }
    return;
  }
  out.put(digits[0]);
  if (n > 1) {
    out.put('.');
    out.put(digits + 1, static_cast<std::size_t>(n - 1));
  }
  out.put(exp < 0 ? "e-" : "e+", 2);
  char ebuf[8];
  auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, std::abs(exp));
  out.put(ebuf, static_cast<std::size_t>(er.ptr - ebuf));
}

constexpr char kHex[] = "0123456789abcdef";

// True for the bytes a JSON string holds as they are: printable ASCII but `"` and `\`.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return t;
}();

// The end of the run of plain bytes that starts at `i`: eight bytes at a time while none of
// them is a control character, `"`, `\` or a byte of a multi-byte sequence.
std::size_t plain_run_end(std::string_view text, std::size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const std::size_t n = text.size();
  while (i + 8 <= n) {
    std::uint64_t x;
    std::memcpy(&x, text.data() + i, 8);
    const std::uint64_t quote = x ^ (kOnes * '"');
    const std::uint64_t slash = x ^ (kOnes * '\\');
    // Among ASCII bytes, a subtraction borrows into the high bit first at a byte below 0x20
    // or equal to `"` or `\`; a byte >= 0x80 has it already. So `special` is non-zero exactly
    // when one of the eight bytes is not plain.
    const std::uint64_t special =
        ((x - kOnes * 0x20) | (quote - kOnes) | (slash - kOnes) | x) & kHigh;
    if (special != 0) break;
    i += 8;
  }
  while (i < n && kPlain[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

// `text` in double quotes, escaped as `append_string` says.
template <typename Sink>
void quote(Sink& out, std::string_view text) {
  out.put('"');
  std::size_t i = 0, run = 0;
  const std::size_t n = text.size();
  while (i < n) {
    i = plain_run_end(text, i);
    if (i == n) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t skip = 0;
      if (std::size_t len = utf8_sequence(text, i, skip)) {
        i += len;
        continue;
      }
      out.put(text.data() + run, i - run);
      out.put("\xEF\xBF\xBD", 3);
      i += skip;
      run = i;
      continue;
    }
    out.put(text.data() + run, i - run);
    switch (c) {
      case '"': out.put("\\\"", 2); break;
      case '\\': out.put("\\\\", 2); break;
      case 0x08: out.put("\\b", 2); break;
      case 0x09: out.put("\\t", 2); break;
      case 0x0A: out.put("\\n", 2); break;
      case 0x0C: out.put("\\f", 2); break;
      case 0x0D: out.put("\\r", 2); break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.put(esc, 6);
        break;
      }
    }
    ++i;
    run = i;
  }
  out.put(text.data() + run, n - run);
  out.put('"');
}

template <typename Sink, typename T>
void put_integer(Sink& out, T v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.put(buf, static_cast<std::size_t>(r.ptr - buf));
}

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
void append_number(std::string& out, double value) {
  StringSink sink{out};
  append_float(sink, value, -5, 15);
}
void append_number(std::string& out, float value) {
  StringSink sink{out};
  append_float(sink, value, -6, 12);
}

void append_string(std::string& out, std::string_view text) {
  StringSink sink{out};
  quote(sink, text);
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
  before_value();
  // The tree is written straight into a buffer with the layout's own separators rather than
  // through the checked member calls, which cost more than the text they write. Containers
  // are walked with an explicit stack, so deep trees cost no call depth. A container at stack
  // depth d sits at nesting level `base + d` of the text.
  const bool pretty = layout_ == Layout::Pretty;
  const std::size_t base = levels_.size();
  struct Frame {
    const Value* v;
    std::size_t next;
  };
  std::vector<Frame> stack;
  stack.reserve(16);
  BufferSink out(out_);
  // Writes a scalar, or opens a container and pushes it.
  auto emit = [&](const Value& v) {
    switch (v.kind()) {
      case Kind::Null: out.put("null", 4); break;
      case Kind::Bool: v.as_bool() ? out.put("true", 4) : out.put("false", 5); break;
      case Kind::UInt: put_integer(out, v.as_uint()); break;
      case Kind::Int: put_integer(out, v.as_int()); break;
      case Kind::Float: append_float(out, v.as_float(), -5, 15); break;
      case Kind::String: quote(out, v.as_string()); break;
      case Kind::Array:
        out.put('[');
        stack.push_back({&v, 0});
        break;
      case Kind::Object:
        out.put('{');
        stack.push_back({&v, 0});
        break;
    }
  };
  // Before element `index` of the container on top of the stack.
  auto separate = [&](std::size_t index) {
    if (pretty) {
      out.put(index > 0 ? ",\n" : "\n", index > 0 ? 2 : 1);
      out.fill(2 * (base + stack.size()), ' ');
    } else if (index > 0) {
      out.put(',');
    }
  };
  // Closes the container on top of the stack, which has `count` elements.
  auto close_top = [&](std::size_t count, char bracket) {
    stack.pop_back();
    if (pretty && count > 0) {
      out.put('\n');
      out.fill(2 * (base + stack.size()), ' ');
    }
    out.put(bracket);
  };
  emit(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.v->is_array()) {
      const Array& a = f.v->as_array();
      if (f.next == a.size()) {
        close_top(a.size(), ']');
        continue;
      }
      const std::size_t i = f.next++;
      separate(i);
      emit(a[i]);
    } else {
      const Object& o = f.v->as_object();
      if (f.next == o.size()) {
        close_top(o.size(), '}');
        continue;
      }
      const std::size_t i = f.next++;
      const auto& m = *(o.begin() + static_cast<std::ptrdiff_t>(i));
      separate(i);
      quote(out, m.first);
      if (pretty) {
        out.put(": ", 2);
      } else {
        out.put(':');
      }
      emit(m.second);
    }
  }
  out.flush();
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
