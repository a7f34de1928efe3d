#include "corvanthel_base/json_writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "corvanthel_base/debug_text.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_base/utf8.hpp"
#include "json/write_numbers.hpp"

namespace corvanthel_base::json {
namespace {

// The text goes straight into the storage of the output string: `room(n)` gives a pointer to
// at least n writable bytes past what is written, `commit` moves the end of the text there.
// The string's size runs ahead of the text while writing (its tail is scratch), grows
// geometrically, and is cut back to the text when the sink is destroyed.
class Out {
 public:
  explicit Out(std::string& s) : s_(s), p_(s.data() + s.size()), end_(p_) {}
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  ~Out() { s_.resize(static_cast<std::size_t>(p_ - s_.data())); }

  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) [[unlikely]]
      grow(n);
    return p_;
  }
  void commit(char* p) { p_ = p; }

 private:
  [[gnu::noinline]] void grow(std::size_t n) {
    const std::size_t used = static_cast<std::size_t>(p_ - s_.data());
    // The string doubles its capacity when this asks for more than it has.
    const std::size_t want = std::max({used + n, s_.capacity(), std::size_t{256}});
    s_.resize_and_overwrite(want, [](char*, std::size_t k) { return k; });
    p_ = s_.data() + used;
    end_ = s_.data() + s_.size();
  }

  std::string& s_;
  char* p_;
  char* end_;
};

// ---- Strings --------------------------------------------------------------------------------

constexpr char kHex[] = "0123456789abcdef";

// True for the bytes a JSON string holds as they are: printable ASCII but `"` and `\`.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return t;
}();

// Non-zero when one of the bytes of x is not plain: a control character, `"`, `\` or a byte of
// a multi-byte sequence. Among ASCII bytes a subtraction borrows into the high bit first at a
// byte below 0x20 or equal to `"` or `\`; a byte >= 0x80 has it already.
template <typename W>
W special_bytes(W x) {
  constexpr W kOnes = static_cast<W>(0x0101010101010101ull);
  constexpr W kHigh = static_cast<W>(0x8080808080808080ull);
  const W quote = x ^ static_cast<W>(kOnes * '"');
  const W slash = x ^ static_cast<W>(kOnes * '\\');
  return static_cast<W>(((x - kOnes * 0x20) | (quote - kOnes) | (slash - kOnes) | x) & kHigh);
}

template <typename W>
W load(const char* p) {
  W w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

#if defined(__SSE2__)
// A bit per byte of the 16 at p that is not plain.
unsigned special_mask(const char* p) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
  const __m128i quote = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
  const __m128i slash = _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'));
  // The high bit of x itself marks the bytes of multi-byte sequences.
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control, quote), _mm_or_si128(slash, x))));
}
#endif

// The length of the run of plain bytes at the start of [p, p + n).
std::size_t plain_prefix(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  if (n >= 16) {
    for (; i + 16 <= n; i += 16) {
      if (const unsigned m = special_mask(p + i)) return i + static_cast<std::size_t>(std::countr_zero(m));
    }
    if (i == n) return n;
    // The last 16 bytes, less those already seen.
    const std::size_t seen = i - (n - 16);
    if (const unsigned m = special_mask(p + n - 16) >> seen) return i + static_cast<std::size_t>(std::countr_zero(m));
    return n;
  }
#endif
  for (; i + 8 <= n; i += 8)
    if (special_bytes(load<std::uint64_t>(p + i)) != 0) break;
  while (i < n && kPlain[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}

// True when all n bytes at p (n <= 16) are plain, reading only those bytes.
bool short_is_plain(const char* p, std::size_t n) {
  if (n >= 8) return (special_bytes(load<std::uint64_t>(p)) | special_bytes(load<std::uint64_t>(p + n - 8))) == 0;
  if (n >= 4) return (special_bytes(load<std::uint32_t>(p)) | special_bytes(load<std::uint32_t>(p + n - 4))) == 0;
  for (std::size_t i = 0; i < n; ++i)
    if (!kPlain[static_cast<unsigned char>(p[i])]) return false;
  return true;
}

// Copies n <= 16 bytes with two overlapping moves of a fixed size (d has 16 bytes of room).
void copy_short(char* d, const char* s, std::size_t n) {
  if (n >= 8) {
    const auto a = load<std::uint64_t>(s), b = load<std::uint64_t>(s + n - 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    const auto a = load<std::uint32_t>(s), b = load<std::uint32_t>(s + n - 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + n - 4, &b, 4);
  } else if (n > 0) {
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
  }
}

// `text` quoted and escaped, for text that needs escapes or holds multi-byte sequences.
[[gnu::noinline]] void quote_escaped(Out& out, std::string_view text) {
  const std::size_t n = text.size();
  char* p = out.room(1);
  *p++ = '"';
  out.commit(p);
  std::size_t i = 0, run = 0;
  // Writes the plain bytes from `run` up to i.
  auto flush_run = [&] {
    const std::size_t k = i - run;
    char* d = out.room(k);
    std::memcpy(d, text.data() + run, k);
    out.commit(d + k);
  };
  while (i < n) {
    i += plain_prefix(text.data() + i, n - i);
    if (i == n) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t skip = 0;
      if (std::size_t len = utf8_sequence(text, i, skip)) {
        i += len;
        continue;
      }
      flush_run();
      char* d = out.room(3);
      out.commit(put(d, "\xEF\xBF\xBD"));
      i += skip;
      run = i;
      continue;
    }
    flush_run();
    char* d = out.room(6);
    switch (c) {
      case '"': d = put(d, "\\\""); break;
      case '\\': d = put(d, "\\\\"); break;
      case 0x08: d = put(d, "\\b"); break;
      case 0x09: d = put(d, "\\t"); break;
      case 0x0A: d = put(d, "\\n"); break;
      case 0x0C: d = put(d, "\\f"); break;
      case 0x0D: d = put(d, "\\r"); break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        d = put(d, std::string_view(esc, 6));
        break;
      }
    }
    out.commit(d);
    ++i;
    run = i;
  }
  flush_run();
  p = out.room(1);
  *p++ = '"';
  out.commit(p);
}

// `text` in double quotes, escaped as `append_string` says, followed by the first `colon`
// bytes of ": " (a key's colon in either layout, or nothing). Short plain text, the common
// case, is one check and two moves.
void quote(Out& out, std::string_view text, std::size_t colon = 0) {
  const std::size_t n = text.size();
  if (n <= 16) {
    if (short_is_plain(text.data(), n)) {
      char* p = out.room(16 + 2 + 2);
      *p = '"';
      copy_short(p + 1, text.data(), n);
      p[n + 1] = '"';
      p += n + 2;
      std::memcpy(p, ": ", 2);
      out.commit(p + colon);
      return;
    }
  } else if (plain_prefix(text.data(), n) == n) {
    char* p = out.room(n + 2 + 2);
    *p = '"';
    std::memcpy(p + 1, text.data(), n);
    p[n + 1] = '"';
    p += n + 2;
    std::memcpy(p, ": ", 2);
    out.commit(p + colon);
    return;
  }
  quote_escaped(out, text);
  char* p = out.room(2);
  std::memcpy(p, ": ", 2);
  out.commit(p + colon);
}

// ---- Value trees ----------------------------------------------------------------------------

// A tree read from text has its containers' elements and its long strings in separate blocks
// spread over the heap, visited in an order the hardware does not foresee: each would be a
// cache miss in the middle of the writing. So the writer asks for the blocks of the values a
// few elements ahead of the one it writes.
constexpr std::size_t kLookahead = 4;

void prefetch_bytes(const void* p, std::size_t n) {
  const char* c = static_cast<const char*>(p);
  n = std::min<std::size_t>(n, 2048);
  for (std::size_t i = 0; i < n; i += 64) __builtin_prefetch(c + i);
  __builtin_prefetch(c + n - 1);
}

const Value& value_of(const Value& v) { return v; }
const Value& value_of(const Object::Member& m) { return m.second; }

// The block that writing v reads: a container's elements or a long string's bytes (a short
// one is held inside the value).
void prefetch_contents(const Value& v) {
  switch (v.kind()) {
    case Kind::String: {
      const std::string& s = v.as_string();
      if (s.size() > 15) prefetch_bytes(s.data(), s.size());
      return;
    }
    case Kind::Array: {
      const Array& a = v.as_array();
      if (!a.empty()) prefetch_bytes(a.data(), a.size() * sizeof(Value));
      return;
    }
    case Kind::Object: {
      const Object& o = v.as_object();
      if (!o.empty()) prefetch_bytes(std::to_address(o.begin()), o.size() * sizeof(Object::Member));
      return;
    }
    default: return;
  }
}

// The addresses of the block of a container's elements; zero for other values.
std::pair<std::uintptr_t, std::uintptr_t> block_of(const Value& v) {
  auto span = [](const auto* begin, std::size_t n) {
    const auto b = reinterpret_cast<std::uintptr_t>(begin);
    return std::pair{b, b + n * sizeof(*begin)};
  };
  if (v.is_object() && !v.as_object().empty()) return span(std::to_address(v.as_object().begin()), v.as_object().size());
  if (v.is_array() && !v.as_array().empty()) return span(v.as_array().data(), v.as_array().size());
  return {0, 0};
}

// Asks for what the elements a little ahead of `it` will need. The reader (like a tree built
// from its leaves up) gives a container its block when it closes, so a record's nested blocks
// lie between the block of the record before it and its own: that span of addresses, when it
// is short, is asked for whole, which costs no walk of the record's tree.
template <typename E>
void prefetch_ahead(const E* it, const E* end) {
  constexpr std::uintptr_t kSpan = 16384;
  const std::ptrdiff_t left = end - it;
  if (left > static_cast<std::ptrdiff_t>(2 * kLookahead)) __builtin_prefetch(it + 2 * kLookahead);
  if (left > static_cast<std::ptrdiff_t>(kLookahead)) {
    prefetch_contents(value_of(it[kLookahead]));
    const std::uintptr_t from = block_of(value_of(it[kLookahead - 1])).second;
    const std::uintptr_t to = block_of(value_of(it[kLookahead])).second;
    if (from != 0 && from < to && to - from <= kSpan) {
      for (std::uintptr_t a = from; a < to; a += 64) __builtin_prefetch(reinterpret_cast<const void*>(a));
    }
  }
}

// Writes a tree whose root sits at nesting level `base` of the text. Containers are walked
// with an explicit stack, so deep trees cost no call depth; every token goes straight into
// the output with the layout's own separators.
template <bool Pretty>
void write_tree(Out& out, const Value& root, std::size_t base) {
  // An open container: the element or member to write next, and the end.
  struct Frame {
    const Value* elem;
    const Value* elem_end;
    const Object::Member* member;
    const Object::Member* member_end;
    bool is_object;
  };
  // The open containers, innermost last: stack[0, depth).
  std::vector<Frame> stack(32);
  std::size_t depth = 0;
  auto push = [&](const Frame& f) {
    if (depth == stack.size()) stack.resize(2 * depth);
    stack[depth++] = f;
  };
  constexpr std::size_t kColon = Pretty ? 2 : 1;
  // A new line indented to the level of the elements of the innermost open container, or
  // (for a close) of that container itself.
  auto new_line = [&](char* p, std::size_t level) {
    *p++ = '\n';
    std::memset(p, ' ', 2 * level);
    return p + 2 * level;
  };
  // Writes the bracket of a container with the elements of `frame`; pushes it, asking for
  // the blocks of its first elements, unless it is empty.
  auto open = [&](char bracket, char close, const Frame& frame) {
    const std::size_t level = base + depth + 1;
    char* p = out.room(2 * level + 2);
    *p++ = bracket;
    if (frame.elem == frame.elem_end && frame.member == frame.member_end) {
      *p++ = close;
    } else {
      if constexpr (Pretty) p = new_line(p, level);
      push(frame);
      const auto n = static_cast<std::size_t>(frame.is_object ? frame.member_end - frame.member : frame.elem_end - frame.elem);
      for (std::size_t i = 0; i < std::min(kLookahead, n); ++i)
        prefetch_contents(frame.is_object ? value_of(frame.member[i]) : value_of(frame.elem[i]));
    }
    out.commit(p);
  };
  // Writes a scalar or an empty container, or opens a container and pushes it.
  auto emit = [&](const Value& v) {
    switch (v.kind()) {
      case Kind::Null: {
        char* p = out.room(8);
        out.commit(put(p, "null"));
        return;
      }
      case Kind::Bool: {
        char* p = out.room(8);
        out.commit(put(p, v.as_bool() ? std::string_view("true") : std::string_view("false")));
        return;
      }
      case Kind::UInt: {
        char* p = out.room(24);
        out.commit(put_uint(p, v.as_uint()));
        return;
      }
      case Kind::Int: {
        char* p = out.room(24);
        out.commit(put_int(p, v.as_int()));
        return;
      }
      case Kind::Float: {
        char* p = out.room(kFloatRoom);
        out.commit(put_float(p, v.as_float(), -5, 15));
        return;
      }
      case Kind::String:
        quote(out, v.as_string());
        return;
      case Kind::Array: {
        const Array& a = v.as_array();
        open('[', ']', {a.data(), a.data() + a.size(), nullptr, nullptr, false});
        return;
      }
      case Kind::Object: {
        const Object& o = v.as_object();
        open('{', '}', {nullptr, nullptr, std::to_address(o.begin()), std::to_address(o.end()), true});
        return;
      }
    }
  };
  // Writes the elements of the innermost container from `it` on, until one of them opens a
  // container (true: the new container is innermost, `it` is left past that element) or the
  // end (false). `first`: no separator before the first element written.
  auto run = [&](auto*& it, auto* end, bool first) {
    const std::size_t level = base + depth;
    for (auto* e = it; e != end;) {
      if (!first) {
        char* p = out.room(2 * level + 2);
        *p++ = ',';
        if constexpr (Pretty) p = new_line(p, level);
        out.commit(p);
      }
      first = false;
      prefetch_ahead(e, end);
      const Value& v = value_of(*e);
      if constexpr (std::is_same_v<std::remove_const_t<std::remove_pointer_t<decltype(e)>>, Object::Member>)
        quote(out, e->first, kColon);
      ++e;
      // `emit` may grow the stack and move the frame `it` lies in: the frame is updated first.
      it = e;
      const std::size_t before = depth;
      emit(v);
      if (depth > before) return true;
    }
    it = end;
    return false;
  };
  emit(root);
  // A container just opened has its first element next, with no separator before it.
  bool first = true;
  while (depth > 0) {
    Frame& f = stack[depth - 1];
    const bool opened = f.is_object ? run(f.member, f.member_end, first) : run(f.elem, f.elem_end, first);
    first = opened;
    if (opened) continue;
    // The container ended without opening another, so `f` still stands.
    const std::size_t level = base + depth;
    char* p = out.room(2 * level + 2);
    if constexpr (Pretty) p = new_line(p, level - 1);
    *p++ = f.is_object ? '}' : ']';
    out.commit(p);
    --depth;
  }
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
  Out sink(out);
  sink.commit(put_float(sink.room(kFloatRoom), value, -5, 15));
}
void append_number(std::string& out, float value) {
  Out sink(out);
  sink.commit(put_float(sink.room(kFloatRoom), value, -6, 12));
}

void append_string(std::string& out, std::string_view text) {
  Out sink(out);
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
  Out sink(out_);
  quote(sink, key, layout_ == Layout::Pretty ? 2 : 1);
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
  Out sink(out_);
  sink.commit(put_int(sink.room(24), v));
  return *this;
}
Writer& Writer::unsigned_integer(std::uint64_t v) {
  before_value();
  Out sink(out_);
  sink.commit(put_uint(sink.room(24), v));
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
  Out out(out_);
  if (layout_ == Layout::Pretty) {
    write_tree<true>(out, root, levels_.size());
  } else {
    write_tree<false>(out, root, levels_.size());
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
