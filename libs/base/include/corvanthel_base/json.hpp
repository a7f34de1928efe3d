// JSON values: the value tree, its reader from text, and its compact and indented writers.
//
// A value is null, a boolean, a number of one of three kinds (a non-negative integer held as
// u64, a negative integer held as i64, or a float held as f64), a string, an array or an
// object. An object keeps one member per key, ordered by the bytes of the key. Equality tells
// the kinds apart: the integer 1 and the float 1.0 are different values.
//
// Values are plain data: not synchronised, safe to read from several threads at once.
// Very deep trees are parsed, copied, compared, written and destroyed without recursion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_base::json {

class Value;
using Array = std::vector<Value>;

// An object: members sorted by the bytes of their keys, one per key.
class Object {
 public:
  using Member = std::pair<std::string, Value>;
  using const_iterator = std::vector<Member>::const_iterator;
  using iterator = std::vector<Member>::iterator;

  Object() = default;
  // Members in any order; a key given more than once keeps its last value.
  Object(std::initializer_list<Member> members);
  static Object from_members(std::vector<Member> members);

  std::size_t size() const;
  bool empty() const;
  const_iterator begin() const;
  const_iterator end() const;
  iterator begin();
  iterator end();

  // The value under `key`, or null when there is none.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Sets the value under `key`, replacing any value it had.
  Value& insert_or_assign(std::string_view key, Value value);
  // The value under `key`, inserting null when there is none.
  Value& operator[](std::string_view key);
  // Removes `key`; true when it was there.
  bool erase(std::string_view key);

  friend bool operator==(const Object& a, const Object& b);

 private:
  friend class Value;
  std::vector<Member> members_;
};

enum class Kind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

class Value {
 public:
  Value() noexcept : kind_(Kind::Null), u_(0) {}
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept : kind_(Kind::Bool), b_(b) {}
  // Integers: a non-negative value is always held as UInt, a negative one as Int.
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  Value(T v)
  noexcept {
    if constexpr (std::is_signed_v<T>) {
      if (v < 0) {
        kind_ = Kind::Int;
        i_ = v;
        return;
      }
    }
    kind_ = Kind::UInt;
    u_ = static_cast<std::uint64_t>(v);
  }
  Value(double f) noexcept : kind_(Kind::Float), f_(f) {}
  // A 32-bit float is held widened exactly: 0.1f is held (and written) as 0.10000000149011612.
  Value(float f) noexcept : kind_(Kind::Float), f_(static_cast<double>(f)) {}
  Value(std::string s) : kind_(Kind::String), s_(std::move(s)) {}
  Value(std::string_view s) : kind_(Kind::String), s_(s) {}
  Value(const char* s) : kind_(Kind::String), s_(s) {}
  Value(Array a) : kind_(Kind::Array), a_(std::move(a)) {}
  Value(Object o) : kind_(Kind::Object), o_(std::move(o)) {}

  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { destroy(); }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_number() const {
    return kind_ == Kind::UInt || kind_ == Kind::Int || kind_ == Kind::Float;
  }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  // Accessors; calling one for another kind panics.
  bool as_bool() const;
  std::uint64_t as_uint() const;
  std::int64_t as_int() const;
  double as_float() const;
  const std::string& as_string() const;
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // The member under `key` of an object; null for another kind or a missing key.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  void destroy() noexcept;
  void steal(Value&& other) noexcept;

  Kind kind_;
  union {
    bool b_;
    std::uint64_t u_;
    std::int64_t i_;
    double f_;
    std::string s_;
    Array a_;
    Object o_;
  };
};

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline Object::const_iterator Object::begin() const { return members_.begin(); }
inline Object::const_iterator Object::end() const { return members_.end(); }
inline Object::iterator Object::begin() { return members_.begin(); }
inline Object::iterator Object::end() { return members_.end(); }

// A failure of reading JSON: the message, and for a failure of the text itself the 1-based line
// and the column (bytes from the start of the line) where it was found. Failures of the
// record readers carry no position (line 0).
struct Error {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  friend bool operator==(const Error&, const Error&) = default;
};

// The message, followed by " at line L column C" when the failure has a position.
std::string to_string(const Error& error);

// Parses one JSON text (UTF-8) into a value. Objects keep the last value of a repeated key.
// There is no nesting limit; callers that need one check `nesting_depth` first.
[[nodiscard]] corvanthel_base::Expected<Value, Error> parse(std::string_view text);

// The deepest nesting of "{" and "[" outside strings ("[[1]]" has 2). Unbalanced or malformed
// text is counted as far as it goes.
std::size_t nesting_depth(std::string_view text);

// Writes `value` without any white space: {"a":1,"b":[true,null]}.
std::string write_compact(const Value& value);
// Writes `value` indented by two spaces per level, one member or element per line, with no
// newline after the last bracket; empty arrays and objects are "[]" and "{}".
std::string write_pretty(const Value& value);

// How a value read from JSON is described in messages: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"a\"", "sequence", "map".
std::string describe(const Value& value);

}  // namespace corvanthel_base::json
