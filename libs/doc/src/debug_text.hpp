// The diagnostic text forms of this library's records, built with the shared record builder.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include "corvanthel_base/debug_record.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_color/color.hpp"
#include "corvanthel_doc/bytes.hpp"
#include "corvanthel_doc/layer_list.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface_debug.hpp"

namespace corvanthel_doc {

// A layer list reads as the list of its layers (a template, so that the layers' own form is
// looked up where a list is printed).
template <typename T>
  requires std::same_as<T, LayerList> std::string debug_string(const T& v) {
    return corvanthel_base::debug::list_text(v.begin(), v.end(), "[", "]");
  }

namespace detail {
using corvanthel_base::debug::dbg;
using corvanthel_base::debug::quote;
using corvanthel_base::debug::Rec;

// The debug text as an IO of the JSON mapping kit: a record's mapping walked with it adds each
// member, in the mapping's order, to `rec`, so that the text lists what the JSON forms list.
struct RecIO {
  Rec& rec;
  template <typename T>
  void field(std::string_view key, T& v) {
    rec.f(key, v);
  }
  template <typename T, typename D>
  void defaulted_to(std::string_view key, T& v, D&&) {
    rec.f(key, v);
  }
  template <typename T>
  void optional(std::string_view key, T& v) {
    rec.f(key, v);
  }
  // The text lists every member, also those the JSON forms leave out.
  template <typename T>
  void omittable(std::string_view key, T& v, bool) {
    rec.f(key, v);
  }
};
}  // namespace detail

}  // namespace corvanthel_doc
