// JSON text writer: appends values, records in declared key order, and value trees to a buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"

namespace corvanthel_base::json {

// The JSON text of a float at its own width: the shortest digits that read back to the same
// value; plain decimal when the power of ten of the first digit lies in -5..15 (64-bit) or
// -6..12 (32-bit), with ".0" on whole values ("100.0"); otherwise an exponent with its sign
// ("1e+16", "2.5e-7"). Zero is "0.0", negative zero "-0.0", NaN and the infinities "null".
std::string number_text(double value);
std::string number_text(float value);
void append_number(std::string& out, double value);
void append_number(std::string& out, float value);

// A JSON string: quoted; '"' and '\' escaped with a backslash, 0x08, 0x09, 0x0A, 0x0C, 0x0D as
// \b \t \n \f \r, other bytes below 0x20 as \u00XX (lower-case hex); everything else as it is.
// A byte sequence that is not UTF-8 is written as U+FFFD, one per malformed sequence.
void append_string(std::string& out, std::string_view text);

class Writer;

// Writers of plain values, used by Writer::field and by record writers: flags, integers,
// 32-bit floats at 32-bit width, 64-bit floats, texts, value trees, optional values (null when
// absent), lists, fixed-length arrays and pairs. A record provides its own
// `void write_json(json::Writer&, const Record&)` beside its type.
void write_json(Writer& w, bool v);
template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
void write_json(Writer& w, T v);
void write_json(Writer& w, float v);
void write_json(Writer& w, double v);
void write_json(Writer& w, std::string_view v);
void write_json(Writer& w, const std::string& v);
void write_json(Writer& w, const char* v);
void write_json(Writer& w, const Value& v);
template <typename T>
void write_json(Writer& w, const std::optional<T>& v);
template <typename T>
void write_json(Writer& w, const std::vector<T>& v);
template <typename T, std::size_t N>
void write_json(Writer& w, const std::array<T, N>& v);
template <typename T, std::size_t N>
void write_json(Writer& w, const T (&v)[N]);
template <typename A, typename B>
void write_json(Writer& w, const std::pair<A, B>& v);

// Writes one JSON value into `out`, member by member, in the order the calls give (records
// use their declared key order). Pretty layout: two spaces per level, each member or element on
// its own line, a nested value on the line of its key, "{}" and "[]" for empty ones, no final
// newline. Compact layout: no white space at all.
//
//   Writer w(out);
//   w.begin_object().key("x0").integer(r.x0).key("y0").integer(r.y0).end_object();
class Writer {
 public:
  enum class Layout : std::uint8_t { Compact, Pretty };

  explicit Writer(std::string& out, Layout layout = Layout::Pretty) : out_(out), layout_(layout) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  // The key of the next member; the member's value follows with one of the calls below.
  Writer& key(std::string_view key);

  Writer& null();
  Writer& boolean(bool b);
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  Writer& integer(T v) {
    if constexpr (std::is_signed_v<T>) {
      return signed_integer(static_cast<std::int64_t>(v));
    } else {
      return unsigned_integer(static_cast<std::uint64_t>(v));
    }
  }
  // A 64-bit float with 64-bit shortest digits; a 32-bit float with 32-bit shortest digits.
  Writer& f64(double v);
  Writer& f32(float v);
  Writer& string(std::string_view s);
  // A whole value tree (object members in key order).
  Writer& value(const Value& v);
  // A member: the key, then the value through its `write_json`.
  template <typename T>
  Writer& field(std::string_view k, const T& v) {
    key(k);
    write_json(*this, v);
    return *this;
  }

 private:
  Writer& signed_integer(std::int64_t v);
  Writer& unsigned_integer(std::uint64_t v);
  void before_value();
  void separator();
  void indent(std::size_t level);
  void open(char bracket, bool is_object);
  void close(char bracket);

  struct Level {
    bool is_object;
    bool has_members;
  };
  std::string& out_;
  Layout layout_;
  bool after_key_ = false;
  std::vector<Level> levels_;
};

template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
void write_json(Writer& w, T v) {
  w.integer(v);
}
inline void write_json(Writer& w, bool v) { w.boolean(v); }
inline void write_json(Writer& w, float v) { w.f32(v); }
inline void write_json(Writer& w, double v) { w.f64(v); }
inline void write_json(Writer& w, std::string_view v) { w.string(v); }
inline void write_json(Writer& w, const std::string& v) { w.string(v); }
inline void write_json(Writer& w, const char* v) { w.string(v); }
inline void write_json(Writer& w, const Value& v) { w.value(v); }

template <typename T>
void write_json(Writer& w, const std::optional<T>& v) {
  if (v) {
    write_json(w, *v);
  } else {
    w.null();
  }
}

template <typename T>
void write_json(Writer& w, const std::vector<T>& v) {
  w.begin_array();
  for (const T& e : v) write_json(w, e);
  w.end_array();
}

template <typename T, std::size_t N>
void write_json(Writer& w, const std::array<T, N>& v) {
  w.begin_array();
  for (const T& e : v) write_json(w, e);
  w.end_array();
}

template <typename T, std::size_t N>
void write_json(Writer& w, const T (&v)[N]) {
  w.begin_array();
  for (const T& e : v) write_json(w, e);
  w.end_array();
}

template <typename A, typename B>
void write_json(Writer& w, const std::pair<A, B>& v) {
  w.begin_array();
  write_json(w, v.first);
  write_json(w, v.second);
  w.end_array();
}

}  // namespace corvanthel_base::json
