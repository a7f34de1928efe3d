// The compact text form of a record described by a mapping: keys in the mapping's order, floats
// in their shortest digits at their own width and a float that is not finite as null (which the
// readers then refuse), enumerations by name, nested records through their `write_json`.
#pragma once

#include <array>
#include <cmath>
#include <string_view>
#include <type_traits>

#include "corvanthel_base/json_writer.hpp"

namespace corvanthel_paint::detail {

namespace json = corvanthel_base::json;

template <typename T>
void put(json::Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (std::isfinite(v)) {
      w.f32(static_cast<float>(v));
    } else {
      w.null();
    }
  } else if constexpr (std::is_integral_v<T>) {
    w.integer(v);
  } else if constexpr (std::is_enum_v<T>) {
    w.string(name(v));
  } else {
    write_json(w, v);
  }
}
template <typename T, std::size_t N>
void put(json::Writer& w, const std::array<T, N>& v) {
  w.begin_array();
  for (const T& e : v) put(w, e);
  w.end_array();
}

class TextWrite {
 public:
  explicit TextWrite(json::Writer& w) : w_(w) {}
  template <typename T>
  void field(std::string_view key, T& v) {
    w_.key(key);
    put(w_, v);
  }
  template <typename T>
  void defaulted(std::string_view key, T& v) {
    field(key, v);
  }
  template <typename T, typename C>
  void field_with(std::string_view key, T& v, const C& codec) {
    w_.key(key);
    codec.write(w_, v);
  }
  template <typename T, typename C>
  void defaulted_with(std::string_view key, T& v, const C& codec) {
    field_with(key, v, codec);
  }

 private:
  json::Writer& w_;
};

template <typename T, typename Map>
void write_text_record(json::Writer& w, const T& v, const Map& map) {
  TextWrite io(w);
  w.begin_object();
  map(io, const_cast<T&>(v));
  w.end_object();
}

}  // namespace corvanthel_paint::detail
