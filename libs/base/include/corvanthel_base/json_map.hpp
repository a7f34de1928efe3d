// Mapping of records to and from JSON values: readers with fixed failure messages, and small
// helpers with which each record's reader is written by hand in a few lines.
//
//   json::Status from_json(const json::Value& v, json::Source source, Rect& out) {
//     json::RecordReader r(v, source, "struct Rect", 4);
//     r.required("x0", out.x0);
//     r.required("y0", out.y0);
//     r.required("x1", out.x1);
//     r.required("y1", out.y1);
//     return r.finish();
//   }
//
// A record is read from its object form (members in any order, other keys skipped, a failing
// member reported by the smallest key, then the first missing required key in declared order)
// or from its array form (values in declared order). Readers are pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/try.hpp"

namespace corvanthel_base::json {

// Where a value is read from: the parsed tree, or the buffered copy of the data of an
// internally tagged value. Two things differ in the buffered copy: an array with more elements
// than may be taken fails with "invalid length {n}, expected {k} elements in sequence" instead
// of "... expected fewer elements in array", and a nested "kind" tag may be the variant's
// position.
enum class Source : std::uint8_t { Tree, Buffered };

using Status = corvanthel_base::Expected<void, Error>;
template <typename T>
using Result = corvanthel_base::Expected<T, Error>;

// ---- Messages -------------------------------------------------------------------------------

// "invalid type: {describe(found)}, expected {expected}"
Error invalid_type(const Value& found, std::string_view expected);
// "invalid type: {found}, expected {expected}" with a found text such as "unit variant".
Error invalid_type_text(std::string_view found, std::string_view expected);
// "invalid value: {describe(found)}, expected {expected}"
Error invalid_value(const Value& found, std::string_view expected);
// "invalid length {length}, expected {expected}"
Error invalid_length(std::size_t length, std::string_view expected);
// "missing field `{key}`"
Error missing_field(std::string_view key);
// "unknown variant `{text}`, expected ..." listing `names` in back quotes: one alone, two
// joined by " or ", three or more after "one of " separated by ", ".
Error unknown_variant(std::string_view text, std::span<const std::string_view> names);
// An array of `length` elements of which only `taken` may be read: "invalid length {length},
// expected fewer elements in array", or from a buffered copy "... expected {taken} elements in
// sequence" ("1 element in sequence").
Error too_many_elements(std::size_t length, std::size_t taken, Source source);

// ---- Readers of plain values ----------------------------------------------------------------
// Each takes the value under a key and fills `out`, or fails with the message of its form.

// true or false ("a boolean").
Status from_json(const Value& v, Source source, bool& out);
// A JSON integer within the type's range ("u8" ... "u64", "i8" ... "i64"): a number with
// fraction or exponent fails with "invalid type: floating point ...", one out of range with
// "invalid value: integer ...".
Status read_integer(const Value& v, std::int64_t min, std::uint64_t max, std::string_view name,
                    std::uint64_t& bits);
template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
Status from_json(const Value& v, Source, T& out) {
  constexpr std::string_view kNames[2][4] = {{"u8", "u16", "u32", "u64"},
                                             {"i8", "i16", "i32", "i64"}};
  constexpr int width = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3;
  std::uint64_t bits = 0;
  CORVANTHEL_TRY(read_integer(v, static_cast<std::int64_t>(std::numeric_limits<T>::min()),
                              static_cast<std::uint64_t>(std::numeric_limits<T>::max()),
                              kNames[std::is_signed_v<T> ? 1 : 0][width], bits));
  out = static_cast<T>(bits);
  return {};
}
// Any JSON number, converted to the nearest value of the width ("f32", "f64"); a number
// beyond the 32-bit range becomes an infinity of its sign.
Status from_json(const Value& v, Source source, float& out);
Status from_json(const Value& v, Source source, double& out);
// A string ("a string").
Status from_json(const Value& v, Source source, std::string& out);

// null (absent) or a value of the inner form.
template <typename T>
Status from_json(const Value& v, Source source, std::optional<T>& out);
// An array of any length ("a sequence"); the first failing element ends the read.
template <typename T>
Status from_json(const Value& v, Source source, std::vector<T>& out);
// An array of exactly N elements ("an array of length N").
template <typename T, std::size_t N>
Status from_json(const Value& v, Source source, std::array<T, N>& out);
template <typename T, std::size_t N>
Status from_json(const Value& v, Source source, T (&out)[N]);
// An array of two elements ("a tuple of size 2").
template <typename A, typename B>
Status from_json(const Value& v, Source source, std::pair<A, B>& out);

// Reads a value of any type that has a from_json reader.
template <typename T>
Result<T> read(const Value& v, Source source = Source::Tree) {
  T out{};
  CORVANTHEL_TRY(from_json(v, source, out));
  return out;
}

// The length check of an array that must hold exactly `n` elements, after its first `read_ok`
// elements were read: fewer fail with "invalid length {length}, expected {expecting}" ("an
// array of length 6", "a tuple of size 2"), more with `too_many_elements`.
Status check_fixed_length(const Value& v, std::size_t n, std::string_view expecting,
                          std::size_t read_ok, Source source);

// ---- Records --------------------------------------------------------------------------------

// The members of a record: a whole object or array, or the data of an internally tagged value
// (its object, without the tag member, or its array after the tag).
struct RecordInput {
  const Value* value = nullptr;  // an object or an array
  std::size_t first = 0;         // the first element of an array that belongs to the record
  std::string_view skip_key;     // an object member that is not part of the record
};

class RecordReader {
 public:
  // `expecting` names the record in messages ("struct Rect", "struct variant Fill::Gradient");
  // `field_count` is its number of keys, all of which must then be read, in declared order.
  // The reader keeps views of `expecting` and of the keys: pass texts that outlive it
  // (literals).
  RecordReader(const Value& value, Source source, std::string_view expecting,
               std::size_t field_count);
  RecordReader(const RecordInput& input, Source source, std::string_view expecting,
               std::size_t field_count);

  // A key that must be present.
  template <typename T>
  void required(std::string_view key, T& out) {
    if (const Value* v = take(key, Presence::Required)) store(key, from_json(*v, source_, out));
  }
  template <typename T, typename F>
  void required(std::string_view key, T& out, F&& read) {
    if (const Value* v = take(key, Presence::Required)) store(key, read(*v, source_, out));
  }
  // An optional key: a missing key or null gives none. The array form must still reach it.
  template <typename T>
  void optional(std::string_view key, std::optional<T>& out) {
    out.reset();
    if (const Value* v = take(key, Presence::Optional)) store(key, from_json(*v, source_, out));
  }
  // An optional key read by `read`, which is handed null as well; `out` is left as it is when
  // the key is missing.
  template <typename T, typename F>
  void optional(std::string_view key, T& out, F&& read) {
    if (const Value* v = take(key, Presence::Optional)) store(key, read(*v, source_, out));
  }
  // A key with a default: `out` holds the default and keeps it when the key is missing (or
  // when the array form ends before it).
  template <typename T>
  void defaulted(std::string_view key, T& out) {
    if (const Value* v = take(key, Presence::Defaulted)) store(key, from_json(*v, source_, out));
  }
  template <typename T, typename F>
  void defaulted(std::string_view key, T& out, F&& read) {
    if (const Value* v = take(key, Presence::Defaulted)) store(key, read(*v, source_, out));
  }

  // The outcome once every key was read: the failure of the member whose key sorts first, else
  // "missing field" for the first missing required key, else success.
  [[nodiscard]] Status finish();

 private:
  enum class Presence : std::uint8_t { Required, Optional, Defaulted };
  const Value* take(std::string_view key, Presence presence);
  void store(std::string_view key, Status status);

  const Value* object_ = nullptr;
  const Value* elements_ = nullptr;
  std::size_t length_ = 0;
  std::string_view skip_key_;
  Source source_;
  std::string_view expecting_;
  std::size_t field_count_;
  std::size_t next_field_ = 0;
  std::optional<Error> error_;
  std::string_view error_key_;
  std::string_view missing_;
};

// ---- Enumerations ---------------------------------------------------------------------------

// The shape of a variant's data in an externally tagged enumeration.
enum class VariantData : std::uint8_t { Unit, Newtype, Tuple, Struct };
struct Variant {
  std::string_view name;
  VariantData data = VariantData::Unit;
};

// The variant chosen by an externally tagged value: its position in declared order, and the
// value holding its data (null for a variant without data).
struct Tagged {
  std::size_t index = 0;
  const Value* data = nullptr;
};

// A plain enumeration: the variant text as a string, or an object whose only member has the
// variant text as key and null as value. Gives the variant's position. A member holding
// anything else fails with "invalid type: {found}, expected {unit_expected}": the manifest's
// records say "unit variant", command records and preferences say "unit".
inline constexpr std::string_view kUnitVariant = "unit variant";
inline constexpr std::string_view kUnit = "unit";
Result<std::size_t> read_unit_variant(const Value& v, std::span<const std::string_view> names,
                                      std::string_view unit_expected = kUnitVariant);
template <typename E>
Status read_unit_enum(const Value& v, std::span<const std::string_view> names, E& out,
                      std::string_view unit_expected = kUnitVariant) {
  auto index = read_unit_variant(v, names, unit_expected);
  if (!index) return std::unexpected(std::move(index.error()));
  out = static_cast<E>(*index);
  return {};
}

// An externally tagged enumeration: a bare string names a variant without data; an object with
// exactly one member names the variant by its key and holds its data. The caller reads the data
// of a struct variant with a RecordReader ("struct variant Fill::Gradient").
Result<Tagged> read_external(const Value& v, std::span<const Variant> variants);

// The variant chosen by an internally tagged value and the rest of the value, to be read as the
// variant's record with Source::Buffered.
struct InternallyTagged {
  std::size_t index = 0;
  RecordInput data;
};

// An internally tagged enumeration named `enum_name` ("ContentM"): an object whose member `tag`
// names the variant, or an array whose first element does. Read from a buffered copy, the tag
// may also be the variant's position.
Result<InternallyTagged> read_internal(const Value& v, Source source, std::string_view enum_name,
                                       std::span<const std::string_view> names,
                                       std::string_view tag = "kind");

// ---- Value trees ----------------------------------------------------------------------------
// The engine's form of a record is a value tree (keys in byte order); a record provides
// `json::Value to_json(const Record&)` beside its type. These give the trees of plain values:
// a 32-bit float widened exactly, an absent optional value as null, lists, fixed-length arrays
// and pairs as arrays.

inline Value to_json(bool v) { return Value(v); }
template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
Value to_json(T v) { return Value(v); }
inline Value to_json(float v) { return Value(v); }
inline Value to_json(double v) { return Value(v); }
inline Value to_json(std::string_view v) { return Value(v); }
inline Value to_json(const std::string& v) { return Value(v); }
inline Value to_json(const char* v) { return Value(v); }
inline Value to_json(const Value& v) { return v; }
template <typename T>
Value to_json(const std::optional<T>& v);
template <typename T>
Value to_json(const std::vector<T>& v);
template <typename T, std::size_t N>
Value to_json(const std::array<T, N>& v);
template <typename T, std::size_t N>
Value to_json(const T (&v)[N]);
template <typename A, typename B>
Value to_json(const std::pair<A, B>& v);

template <typename T>
Value to_json(const std::optional<T>& v) {
  return v ? to_json(*v) : Value();
}
template <typename T>
Value to_json(const std::vector<T>& v) {
  Array a;
  a.reserve(v.size());
  for (const auto& e : v) a.push_back(to_json(e));
  return a;
}
template <typename T, std::size_t N>
Value to_json(const std::array<T, N>& v) {
  Array a;
  a.reserve(N);
  for (const auto& e : v) a.push_back(to_json(e));
  return a;
}
template <typename T, std::size_t N>
Value to_json(const T (&v)[N]) {
  Array a;
  a.reserve(N);
  for (const auto& e : v) a.push_back(to_json(e));
  return a;
}
template <typename A, typename B>
Value to_json(const std::pair<A, B>& v) {
  return Array{to_json(v.first), to_json(v.second)};
}

// ---- Template definitions -------------------------------------------------------------------

template <typename T>
Status from_json(const Value& v, Source source, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T inner{};
  CORVANTHEL_TRY(from_json(v, source, inner));
  out = std::move(inner);
  return {};
}

template <typename T>
Status from_json(const Value& v, Source source, std::vector<T>& out) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  const Array& a = v.as_array();
  std::vector<T> items;
  items.reserve(a.size());
  for (const Value& e : a) {
    T item{};
    CORVANTHEL_TRY(from_json(e, source, item));
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return {};
}

namespace detail {
template <typename T>
Status read_fixed(const Value& v, Source source, T* out, std::size_t n,
                  std::string_view expecting) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, expecting));
  const Array& a = v.as_array();
  const std::size_t k = a.size() < n ? a.size() : n;
  for (std::size_t i = 0; i < k; ++i) CORVANTHEL_TRY(from_json(a[i], source, out[i]));
  return check_fixed_length(v, n, expecting, k, source);
}
std::string array_of_length(std::size_t n);
}  // namespace detail

template <typename T, std::size_t N>
Status from_json(const Value& v, Source source, std::array<T, N>& out) {
  std::array<T, N> tmp{};
  CORVANTHEL_TRY(detail::read_fixed(v, source, tmp.data(), N, detail::array_of_length(N)));
  out = std::move(tmp);
  return {};
}

template <typename T, std::size_t N>
Status from_json(const Value& v, Source source, T (&out)[N]) {
  std::array<T, N> tmp{};
  CORVANTHEL_TRY(from_json(v, source, tmp));
  for (std::size_t i = 0; i < N; ++i) out[i] = std::move(tmp[i]);
  return {};
}

template <typename A, typename B>
Status from_json(const Value& v, Source source, std::pair<A, B>& out) {
  constexpr std::string_view kExpecting = "a tuple of size 2";
  if (!v.is_array()) return std::unexpected(invalid_type(v, kExpecting));
  const Array& a = v.as_array();
  std::pair<A, B> tmp{};
  if (a.size() >= 1) CORVANTHEL_TRY(from_json(a[0], source, tmp.first));
  if (a.size() >= 2) CORVANTHEL_TRY(from_json(a[1], source, tmp.second));
  CORVANTHEL_TRY(check_fixed_length(v, 2, kExpecting, a.size() < 2 ? a.size() : 2, source));
  out = std::move(tmp);
  return {};
}

}  // namespace corvanthel_base::json
