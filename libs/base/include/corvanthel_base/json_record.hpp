// Additions to the record-mapping kit for records that are read along both paths (the parsed
// tree and the buffered copy of a tagged value) with the path's own leniencies, and for
// writers that must only ever produce text that reads back.
//
// Along the buffered path, a variant without data also takes an empty object as its value, and
// a variant with named fields also takes the array of its field values; the tree path refuses
// both. Writers of floats replace values that have no JSON number form: NaN by 0 and the
// infinities by the largest finite value of their sign, so a written record always reads back.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"

namespace corvanthel_base::json {

// ---- Enumerations along both paths ----------------------------------------------------------

// A plain enumeration: the variant text as a string, or an object whose only member is a
// variant text holding null (or, from the buffered copy, an empty object). Another value under
// a known name fails with "invalid type: {found}, expected {unit_expected}".
Result<std::size_t> read_unit_variant(const Value& v, Source source, std::span<const std::string_view> names,
                                      std::string_view unit_expected = kUnit);

template <typename E, std::size_t N>
Status read_unit_enum(const Value& v, Source source, const EnumNames<E, N>& names, E& out,
                      std::string_view unit_expected = kUnit) {
  auto index = read_unit_variant(v, source, std::span<const std::string_view>(names.names), unit_expected);
  if (!index) return std::unexpected(std::move(index.error()));
  out = static_cast<E>(*index);
  return {};
}

// An externally tagged enumeration read along `source`. A bare string names a variant: one
// with data fails ("invalid type: unit variant, expected newtype variant" / "... struct
// variant"). An object with one member names the variant by its key:
// - a unit variant takes null (buffered: also {}), else "invalid type: {found}, expected
//   {unit_expected}";
// - a struct variant takes an object (buffered: also an array), else "invalid type: {found},
//   expected struct variant"; the caller reads it with a RecordReader named
//   "struct variant Enum::Variant";
// - a newtype or tuple variant hands its value to the caller.
Result<Tagged> read_external(const Value& v, Source source, std::span<const Variant> variants,
                             std::string_view unit_expected = kUnit);

// ---- Writers that keep to finite numbers ----------------------------------------------------

// `v` when finite; 0 for NaN; the largest finite value of the sign for an infinity.
template <typename F>
  requires std::is_floating_point_v<F>
constexpr F finite_or_nearest(F v) {
  if (std::isnan(v)) return F(0);
  if (std::isinf(v)) return v < 0 ? std::numeric_limits<F>::lowest() : std::numeric_limits<F>::max();
  return v;
}

// Writes a value as `write_json` does, with every float (also inside lists, fixed-length
// arrays, pairs and optional values) made finite first. Records are written by their own
// `write_json`, which keeps to the same rule.
inline void write_finite(Writer& w, float v) { w.f32(finite_or_nearest(v)); }
inline void write_finite(Writer& w, double v) { w.f64(finite_or_nearest(v)); }
template <typename T>
void write_finite(Writer& w, const T& v);
template <typename T, std::size_t N>
void write_finite(Writer& w, const std::array<T, N>& v);
template <typename T>
void write_finite(Writer& w, const std::vector<T>& v);
template <typename A, typename B>
void write_finite(Writer& w, const std::pair<A, B>& v);
template <typename T>
void write_finite(Writer& w, const std::optional<T>& v);

template <typename T>
void write_finite(Writer& w, const T& v) {
  write_json(w, v);
}
template <typename T, std::size_t N>
void write_finite(Writer& w, const std::array<T, N>& v) {
  w.begin_array();
  for (const T& e : v) write_finite(w, e);
  w.end_array();
}
template <typename T>
void write_finite(Writer& w, const std::vector<T>& v) {
  w.begin_array();
  for (const T& e : v) write_finite(w, e);
  w.end_array();
}
template <typename A, typename B>
void write_finite(Writer& w, const std::pair<A, B>& v) {
  w.begin_array();
  write_finite(w, v.first);
  write_finite(w, v.second);
  w.end_array();
}
template <typename T>
void write_finite(Writer& w, const std::optional<T>& v) {
  if (v) {
    write_finite(w, *v);
  } else {
    w.null();
  }
}

// A member: the key, then the value through `write_finite`.
template <typename T>
void finite_field(Writer& w, std::string_view key, const T& v) {
  w.key(key);
  write_finite(w, v);
}

}  // namespace corvanthel_base::json
