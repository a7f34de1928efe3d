// Shared pieces of the record readers and writers: numbers written as null when not finite,
// plain enumerations by name table, lists and bare [x, y] positions.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_engine::records::detail {

namespace json = corvanthel_base::json;

// A float written widened exactly, or null when it is not finite.
inline json::Value number(float v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }
inline json::Value number(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// The name table of an enumeration of N values from the function that names each value, so a
// record form uses exactly the names its type's own library gives.
template <typename E, std::size_t N, typename F>
corvanthel_base::EnumNames<E, N> names_from(F&& name) {
  corvanthel_base::EnumNames<E, N> table{};
  for (std::size_t i = 0; i < N; ++i) table.names[i] = name(static_cast<E>(i));
  return table;
}

// A plain enumeration: the variant name, or a single-key object naming it with a null value.
template <typename E, std::size_t N>
json::Status read_enum(const json::Value& v, const corvanthel_base::EnumNames<E, N>& names, E& out) {
  return json::read_unit_enum(v, std::span<const std::string_view>(names.names), out, json::kUnit);
}

// A list of any length read element by element with `read`; the first failure ends the read.
template <typename T, typename F>
json::Status read_list(const json::Value& v, json::Source source, std::vector<T>& out, F&& read) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  const json::Array& a = v.as_array();
  std::vector<T> items;
  items.reserve(a.size());
  for (const json::Value& e : a) {
    T item{};
    CORVANTHEL_TRY(read(e, source, item));
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return {};
}

// A position given as a bare array of exactly two numbers [x, y].
inline json::Status read_xy(const json::Value& v, json::Source source, corvanthel_geom::Point& out) {
  std::array<double, 2> xy{};
  CORVANTHEL_TRY(json::from_json(v, source, xy));
  out = {xy[0], xy[1]};
  return {};
}
inline json::Value xy_to_json(const corvanthel_geom::Point& p) { return json::Array{number(p.x), number(p.y)}; }

// ---- Codecs of the members of record mappings (corvanthel_base/json_mapping.hpp) --------------

// A position as a bare [x, y].
struct Xy {
  static json::Status read(const json::Value& v, json::Source source, corvanthel_geom::Point& out) {
    return read_xy(v, source, out);
  }
  static json::Value tree(const corvanthel_geom::Point& p) { return xy_to_json(p); }
};

// A list of bare [x, y] positions.
struct XyList {
  static json::Status read(const json::Value& v, json::Source source,
                           std::vector<corvanthel_geom::Point>& out) {
    return read_list(v, source, out, read_xy);
  }
  static json::Value tree(const std::vector<corvanthel_geom::Point>& points) {
    json::Array a;
    a.reserve(points.size());
    for (const auto& p : points) a.push_back(xy_to_json(p));
    return a;
  }
};

// A member through the reader and tree writer given: the records' own `from_json` and `to_json`,
// named in a source where all of them are declared.
template <typename Read, typename Tree>
struct Via {
  Read read_with;
  Tree tree_with;
  template <typename T>
  json::Status read(const json::Value& v, json::Source source, T& out) const {
    return read_with(v, source, out);
  }
  template <typename T>
  json::Value tree(const T& v) const {
    return tree_with(v);
  }
};

// A list of members, each through the reader and tree writer given.
template <typename Read, typename Tree>
struct ViaList {
  Read read_with;
  Tree tree_with;
  template <typename T>
  json::Status read(const json::Value& v, json::Source source, std::vector<T>& out) const {
    return read_list(v, source, out, read_with);
  }
  template <typename T>
  json::Value tree(const std::vector<T>& items) const {
    json::Array a;
    a.reserve(items.size());
    for (const T& item : items) a.push_back(tree_with(item));
    return a;
  }
};

// A plain enumeration through its name table.
template <typename E, std::size_t N>
struct Named {
  const corvanthel_base::EnumNames<E, N>& names;
  json::Status read(const json::Value& v, json::Source, E& out) const {
    return read_enum(v, names, out);
  }
  json::Value tree(E v) const { return json::Value(names.name(v)); }
};

}  // namespace corvanthel_engine::records::detail
