// Records described once: a record's members are listed in one mapping function, and each JSON
// form of the record is an IO object that either writes or reads along that list.
//
//   template <typename IO>
//   void mapping(IO& io, Locks& v) {
//     io.field("transparency", v.transparency);
//     io.field("pixels", v.pixels);
//     ...
//   }
//   constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };
//
//   void write_json(json::Writer& w, const Locks& v) { json::write_record(w, v, kMapping); }
//   json::Value to_json(const Locks& v) { return json::tree_record(v, kMapping); }
//   json::Status from_json(const json::Value& v, json::Source s, Locks& out) {
//     return json::read_record(v, s, "struct Locks", out, kMapping);
//   }
//
// The forms:
// - RecordWrite appends the record's object to a Writer, members in the mapping's order, every
//   float made finite (`write_finite`): the form of files written from records.
// - TreeWrite builds the record's value tree (keys in byte order), a float that is not finite
//   as null: the form of the objects the engine builds.
// - RecordRead reads the object or array form with the kit's fixed messages (RecordReader).
// - FieldCount counts the members, which the reader needs before it starts.
// A writer hands the mapping its record as `T&` only to share one signature with the reader;
// writers never change it.
//
// Members of the list, each one call:
// - field(key, v): always written; required on reading.
// - optional(key, v): always written, null when absent; missing or null reads as absent.
// - defaulted(key, v): always written; a missing key keeps the value the record starts with.
// - defaulted_to(key, v, d): as defaulted, with `d` the value a missing key reads as.
// - omittable(key, v, omit): written only when `omit` is false; read as defaulted.
// The `_with` members (`field_with`, `optional_with`, `defaulted_with`, `omittable_with`) take a
// codec for members whose value has no JSON functions of its own, or another form:
// `read(const Value&, Source, T&)`, `write(Writer&, const T&)` and `tree(const T&)`, of which only
// those of the forms used need exist; an optional member's codec is handed null as well. A
// `std::shared_ptr<const T>` member acts as an optional T.
//
// A record read starts from `T{}`; a map object with a member `initial(std::type_identity<T>)`
// names the starting value of types that have no default (or another one).
//
// The templates are meant for the sources that define a record's JSON functions; headers
// declare those functions only.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_record.hpp"
#include "corvanthel_base/json_writer.hpp"

namespace corvanthel_base::json {

namespace mapping_detail {
template <typename T>
struct is_shared : std::false_type {};
template <typename T>
struct is_shared<std::shared_ptr<const T>> : std::true_type {
  using element = T;
};
template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};
template <typename T>
struct is_vector : std::false_type {};
template <typename T>
struct is_vector<std::vector<T>> : std::true_type {};
template <typename T>
struct is_std_array : std::false_type {};
template <typename T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};
template <typename T>
struct is_pair : std::false_type {};
template <typename A, typename B>
struct is_pair<std::pair<A, B>> : std::true_type {};

// The value a record read through `map` starts from.
template <typename T, typename Map>
T initial(const Map& map) {
  if constexpr (requires { map.initial(std::type_identity<T>{}); }) {
    return map.initial(std::type_identity<T>{});
  } else {
    return T{};
  }
}
}  // namespace mapping_detail

// A member that holds any JSON value keeps it as read.
inline Status from_json(const Value& v, Source, Value& out) {
  out = v;
  return {};
}

// A codec for a count or an index of machine-word range: an integer, named "usize" in messages.
struct Usize {
  template <typename T>
  static void write(Writer& w, T v) {
    w.integer(static_cast<std::uint64_t>(v));
  }
  template <typename T>
  static Status read(const Value& v, Source, T& out) {
    std::uint64_t bits = 0;
    CORVANTHEL_TRY(read_integer(v, 0, std::numeric_limits<T>::max(), "usize", bits));
    out = static_cast<T>(bits);
    return {};
  }
  template <typename T>
  static Value tree(T v) {
    return Value(v);
  }
};

// ---- The value tree of a member -------------------------------------------------------------

// The tree form of a value: numbers that are not finite as null, absent values as null, lists,
// fixed-length arrays and pairs as arrays, enumerations as their `name`, records through their
// `to_json`.
template <typename T>
Value tree_value(const T& v) {
  using namespace mapping_detail;
  if constexpr (std::is_same_v<T, bool>) {
    return Value(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    return std::isfinite(v) ? Value(v) : Value();
  } else if constexpr (std::is_integral_v<T>) {
    return Value(v);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    return Value(v);
  } else if constexpr (std::is_same_v<T, Value>) {
    return v;
  } else if constexpr (std::is_enum_v<T>) {
    return Value(name(v));
  } else if constexpr (is_optional<T>::value || is_shared<T>::value) {
    return v ? tree_value(*v) : Value();
  } else if constexpr (is_vector<T>::value || is_std_array<T>::value) {
    Array a;
    a.reserve(v.size());
    for (const auto& e : v) a.push_back(tree_value(e));
    return a;
  } else if constexpr (is_pair<T>::value) {
    return Array{tree_value(v.first), tree_value(v.second)};
  } else {
    return to_json(v);
  }
}

// ---- The forms ------------------------------------------------------------------------------

class FieldCount {
 public:
  template <typename T>
  void field(std::string_view, T&) {
    ++count_;
  }
  template <typename T, typename C>
  void field_with(std::string_view, T&, const C&) {
    ++count_;
  }
  template <typename T>
  void optional(std::string_view, T&) {
    ++count_;
  }
  template <typename T, typename C>
  void optional_with(std::string_view, T&, const C&) {
    ++count_;
  }
  template <typename T>
  void defaulted(std::string_view, T&) {
    ++count_;
  }
  template <typename T, typename C>
  void defaulted_with(std::string_view, T&, const C&) {
    ++count_;
  }
  template <typename T, typename D>
  void defaulted_to(std::string_view, T&, D&&) {
    ++count_;
  }
  template <typename T>
  void omittable(std::string_view, T&, bool) {
    ++count_;
  }
  template <typename T, typename C>
  void omittable_with(std::string_view, T&, bool, const C&) {
    ++count_;
  }

  std::size_t count() const { return count_; }

 private:
  std::size_t count_ = 0;
};

class RecordWrite {
 public:
  explicit RecordWrite(Writer& w) : w_(w) {}

  template <typename T>
  void field(std::string_view key, T& v) {
    put(key, v);
  }
  template <typename T, typename C>
  void field_with(std::string_view key, T& v, const C& codec) {
    w_.key(key);
    codec.write(w_, v);
  }
  template <typename T>
  void optional(std::string_view key, T& v) {
    put(key, v);
  }
  template <typename T, typename C>
  void optional_with(std::string_view key, T& v, const C& codec) {
    field_with(key, v, codec);
  }
  template <typename T>
  void defaulted(std::string_view key, T& v) {
    put(key, v);
  }
  template <typename T, typename C>
  void defaulted_with(std::string_view key, T& v, const C& codec) {
    field_with(key, v, codec);
  }
  template <typename T, typename D>
  void defaulted_to(std::string_view key, T& v, D&&) {
    put(key, v);
  }
  template <typename T>
  void omittable(std::string_view key, T& v, bool omit) {
    if (!omit) put(key, v);
  }
  template <typename T, typename C>
  void omittable_with(std::string_view key, T& v, bool omit, const C& codec) {
    if (!omit) field_with(key, v, codec);
  }

 private:
  template <typename T>
  void put(std::string_view key, const T& v) {
    w_.key(key);
    if constexpr (mapping_detail::is_shared<T>::value) {
      if (v) {
        write_finite(w_, *v);
      } else {
        w_.null();
      }
    } else {
      write_finite(w_, v);
    }
  }
  Writer& w_;
};

class TreeWrite {
 public:
  template <typename T>
  void field(std::string_view key, T& v) {
    put(key, tree_value(v));
  }
  template <typename T, typename C>
  void field_with(std::string_view key, T& v, const C& codec) {
    put(key, codec.tree(v));
  }
  template <typename T>
  void optional(std::string_view key, T& v) {
    put(key, tree_value(v));
  }
  template <typename T, typename C>
  void optional_with(std::string_view key, T& v, const C& codec) {
    put(key, codec.tree(v));
  }
  template <typename T>
  void defaulted(std::string_view key, T& v) {
    put(key, tree_value(v));
  }
  template <typename T, typename C>
  void defaulted_with(std::string_view key, T& v, const C& codec) {
    put(key, codec.tree(v));
  }
  template <typename T, typename D>
  void defaulted_to(std::string_view key, T& v, D&&) {
    put(key, tree_value(v));
  }
  template <typename T>
  void omittable(std::string_view key, T& v, bool omit) {
    if (!omit) put(key, tree_value(v));
  }
  template <typename T, typename C>
  void omittable_with(std::string_view key, T& v, bool omit, const C& codec) {
    if (!omit) put(key, codec.tree(v));
  }

  Object take() { return std::move(object_); }

 private:
  void put(std::string_view key, Value v) { object_.insert_or_assign(key, std::move(v)); }
  Object object_;
};

class RecordRead {
 public:
  RecordRead(const RecordInput& input, Source source, std::string_view expecting,
             std::size_t field_count)
      : r_(input, source, expecting, field_count) {}

  template <typename T>
  void field(std::string_view key, T& v) {
    r_.required(key, v, read_value<T>);
  }
  template <typename T, typename C>
  void field_with(std::string_view key, T& v, const C& codec) {
    r_.required(key, v, [&](const Value& e, Source s, T& out) { return codec.read(e, s, out); });
  }
  template <typename T>
  void optional(std::string_view key, T& v) {
    v.reset();
    r_.optional(key, v, read_value<T>);
  }
  template <typename T, typename C>
  void optional_with(std::string_view key, T& v, const C& codec) {
    v.reset();
    r_.optional(key, v, [&](const Value& e, Source s, T& out) { return codec.read(e, s, out); });
  }
  template <typename T>
  void defaulted(std::string_view key, T& v) {
    r_.defaulted(key, v, read_value<T>);
  }
  template <typename T, typename C>
  void defaulted_with(std::string_view key, T& v, const C& codec) {
    r_.defaulted(key, v, [&](const Value& e, Source s, T& out) { return codec.read(e, s, out); });
  }
  template <typename T, typename D>
  void defaulted_to(std::string_view key, T& v, D&& missing) {
    v = std::forward<D>(missing);
    defaulted(key, v);
  }
  template <typename T>
  void omittable(std::string_view key, T& v, bool) {
    defaulted(key, v);
  }
  template <typename T, typename C>
  void omittable_with(std::string_view key, T& v, bool, const C& codec) {
    defaulted_with(key, v, codec);
  }

  [[nodiscard]] Status finish() { return r_.finish(); }

 private:
  // A member's value through its `from_json`; a shared value as an optional one.
  template <typename T>
  static Status read_value(const Value& e, Source s, T& out) {
    if constexpr (mapping_detail::is_shared<T>::value) {
      if (e.is_null()) {
        out.reset();
        return {};
      }
      typename mapping_detail::is_shared<T>::element inner{};
      CORVANTHEL_TRY(from_json(e, s, inner));
      out =
          std::make_shared<const typename mapping_detail::is_shared<T>::element>(std::move(inner));
      return {};
    } else {
      return from_json(e, s, out);
    }
  }
  RecordReader r_;
};

// ---- Records --------------------------------------------------------------------------------

// The record's object, members in the mapping's order.
template <typename T, typename Map>
void write_record(Writer& w, const T& v, const Map& map) {
  RecordWrite io(w);
  w.begin_object();
  map(io, const_cast<T&>(v));
  w.end_object();
}

// The record's members appended to an object the caller has opened (a tagged value's tag
// first, then the record).
template <typename T, typename Map>
void write_members(Writer& w, const T& v, const Map& map) {
  RecordWrite io(w);
  map(io, const_cast<T&>(v));
}

// The record's value tree.
template <typename T, typename Map>
Object tree_record(const T& v, const Map& map) {
  TreeWrite io;
  map(io, const_cast<T&>(v));
  return io.take();
}

// Reads the record named `expecting` ("struct Locks") into `out`, starting from `initial`,
// whose values stay where a defaulted member is missing. `out` is changed only on success.
template <typename T, typename Map>
[[nodiscard]] Status read_record(const RecordInput& input, Source source,
                                 std::string_view expecting, T& out, const Map& map, T initial) {
  FieldCount count;
  map(count, initial);
  RecordRead io(input, source, expecting, count.count());
  map(io, initial);
  CORVANTHEL_TRY(io.finish());
  out = std::move(initial);
  return {};
}
template <typename T, typename Map>
[[nodiscard]] Status read_record(const Value& v, Source source, std::string_view expecting, T& out,
                                 const Map& map, T initial) {
  return read_record(RecordInput{&v, 0, {}}, source, expecting, out, map, std::move(initial));
}
template <typename T, typename Map>
[[nodiscard]] Status read_record(const Value& v, Source source, std::string_view expecting, T& out,
                                 const Map& map) {
  return read_record(RecordInput{&v, 0, {}}, source, expecting, out, map,
                     mapping_detail::initial<T>(map));
}
template <typename T, typename Map>
[[nodiscard]] Status read_record(const RecordInput& input, Source source,
                                 std::string_view expecting, T& out, const Map& map) {
  return read_record(input, source, expecting, out, map, mapping_detail::initial<T>(map));
}

// ---- Externally tagged enumerations held in a std::variant ---------------------------------

// An alternative: its name, and for one with members the record name of its messages
// ("struct variant Fill::Gradient", or "struct Shadow" for a variant that carries a record of
// its own, marked Newtype); an empty record name marks a variant without data, written as its
// bare name.
struct Alternative {
  std::string_view name;
  std::string_view expecting;
  VariantData data = VariantData::Struct;
};

// The value `{"Name": {members}}`, or `"Name"` for a variant without data.
template <typename V, typename Map>
void write_external(Writer& w, const V& v, std::span<const Alternative> alternatives,
                    const Map& map) {
  const Alternative& alt = alternatives[v.index()];
  if (alt.expecting.empty()) {
    w.string(alt.name);
    return;
  }
  w.begin_object();
  w.key(alt.name);
  std::visit([&](const auto& a) { write_record(w, a, map); }, v);
  w.end_object();
}

template <typename V, typename Map>
Value tree_external(const V& v, std::span<const Alternative> alternatives, const Map& map) {
  const Alternative& alt = alternatives[v.index()];
  if (alt.expecting.empty()) return Value(alt.name);
  Object o;
  o.insert_or_assign(alt.name,
                     std::visit([&](const auto& a) { return Value(tree_record(a, map)); }, v));
  return o;
}

namespace mapping_detail {
template <std::size_t I, typename V, typename Map>
Status read_alternative(const Value* data, Source source, std::string_view expecting, V& out,
                        const Map& map) {
  using Alt = std::variant_alternative_t<I, V>;
  Alt a = initial<Alt>(map);
  if (!expecting.empty()) CORVANTHEL_TRY(read_record(*data, source, expecting, a, map));
  out = std::move(a);
  return {};
}
template <typename V, typename Map, std::size_t... I>
Status read_alternative_at(std::size_t index, const Value* data, Source source,
                           std::string_view expecting, V& out, const Map& map,
                           std::index_sequence<I...>) {
  using Fn = Status (*)(const Value*, Source, std::string_view, V&, const Map&);
  static constexpr Fn kReaders[] = {&read_alternative<I, V, Map>...};
  return kReaders[index](data, source, expecting, out, map);
}
template <std::size_t I, typename V, typename Map>
Status read_internal_alternative(const RecordInput& data, Source source, std::string_view expecting,
                                 V& out, const Map& map) {
  auto a = initial<std::variant_alternative_t<I, V>>(map);
  CORVANTHEL_TRY(read_record(data, source, expecting, a, map));
  out = std::move(a);
  return {};
}
template <typename V, typename Map, std::size_t... I>
Status read_internal_at(std::size_t index, const RecordInput& data, Source source,
                        std::string_view expecting, V& out, const Map& map,
                        std::index_sequence<I...>) {
  using Fn = Status (*)(const RecordInput&, Source, std::string_view, V&, const Map&);
  static constexpr Fn kReaders[] = {&read_internal_alternative<I, V, Map>...};
  return kReaders[index](data, source, expecting, out, map);
}
}  // namespace mapping_detail

// Reads the externally tagged value along `source` (see `read_external`); `out` is changed only
// on success.
template <typename V, typename Map>
[[nodiscard]] Status read_external(const Value& v, Source source,
                                   std::span<const Alternative> alternatives, V& out,
                                   const Map& map, std::string_view unit_expected = kUnit) {
  std::vector<Variant> variants;
  variants.reserve(alternatives.size());
  for (const Alternative& a : alternatives)
    variants.push_back({a.name, a.expecting.empty() ? VariantData::Unit : a.data});
  auto tagged = read_external(v, source, variants, unit_expected);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  return mapping_detail::read_alternative_at(tagged->index, tagged->data, source,
                                             alternatives[tagged->index].expecting, out, map,
                                             std::make_index_sequence<std::variant_size_v<V>>{});
}

// ---- Internally tagged enumerations held in a std::variant ---------------------------------

// The object `{"<tag>": "name", members...}`.
template <typename V, typename Map>
void write_internal(Writer& w, const V& v, std::span<const Alternative> alternatives,
                    std::string_view tag, const Map& map) {
  w.begin_object();
  w.key(tag);
  w.string(alternatives[v.index()].name);
  std::visit([&](const auto& a) { write_members(w, a, map); }, v);
  w.end_object();
}

// Reads the internally tagged value named `enum_name` (see `read_internal`); the members of the
// chosen alternative are read along `members` (the buffered copy, for a value read through
// one). `out` is changed only on success.
template <typename V, typename Map>
[[nodiscard]] Status read_internal(const Value& v, Source source, std::string_view enum_name,
                                   std::span<const Alternative> alternatives, V& out,
                                   const Map& map, std::string_view tag, Source members) {
  std::vector<std::string_view> names;
  names.reserve(alternatives.size());
  for (const Alternative& a : alternatives) names.push_back(a.name);
  auto tagged = read_internal(v, source, enum_name, names, tag);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  return mapping_detail::read_internal_at(tagged->index, tagged->data, members,
                                          alternatives[tagged->index].expecting, out, map,
                                          std::make_index_sequence<std::variant_size_v<V>>{});
}

}  // namespace corvanthel_base::json
