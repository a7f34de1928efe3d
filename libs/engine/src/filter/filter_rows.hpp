// Writing filter rows: a filter whose declared fields read its value, one without parameters, and
// a command that stands for a fixed value of another filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "corvanthel_engine/param_read.hpp"
#include "filter/filters.hpp"

namespace corvanthel_engine::filters::rows {

template <typename F>
struct RecordOf;
template <typename V>
struct RecordOf<params::Field<V>> {
  using type = V;
};

// The variant of `Fields` read from `params`; its defaults where the record does not read.
template <auto& Fields>
FilterParams read_declared(const json::Value& params) {
  using V = typename RecordOf<std::remove_cvref_t<decltype(Fields[0])>>::type;
  auto out = params::read_record(params, std::span<const params::Field<V>>(Fields));
  return FilterParams{out ? std::move(*out) : V{}};
}

// A filter whose parameters `decls` declares and `Fields` reads into its variant.
template <auto& Fields, std::size_t N>
constexpr FilterRow declared(std::string_view id, std::string_view label,
                             std::span<const std::string_view> menu,
                             const params::Decl (&decls)[N]) {
  return {id, label, menu, decls, &read_declared<Fields>};
}
// A filter whose parameters `decls` declares and `read` reads.
template <std::size_t N>
constexpr FilterRow read_by(std::string_view id, std::string_view label,
                            std::span<const std::string_view> menu,
                            const params::Decl (&decls)[N],
                            FilterParams (*read)(const json::Value&)) {
  return {id, label, menu, decls, read};
}
template <auto Value>
FilterParams value_of(const json::Value&) {
  return FilterParams{Value};
}

// A filter that takes no parameters and runs `Value`.
template <auto Value>
constexpr FilterRow plain(std::string_view id, std::string_view label,
                          std::span<const std::string_view> menu) {
  return {id, label, menu, {}, &value_of<Value>};
}
// A command that stands for `Value` of another filter, its run labelled with its own label.
template <auto Value>
constexpr FilterRow fixed(std::string_view id, std::string_view label,
                          std::span<const std::string_view> menu) {
  return {id, label, menu, {}, &value_of<Value>, true};
}

// `row` listed in group `group` of its submenu: the submenu lists the groups in order, each by
// label.
constexpr FilterRow in_group(FilterRow row, std::uint8_t group) {
  row.menu_group = group;
  return row;
}

// The places of the filters in the Filter menu.
namespace menu {
inline constexpr std::string_view kBlur[] = {"Filter", "Blur"};
inline constexpr std::string_view kBlurGallery[] = {"Filter", "Blur Gallery"};
inline constexpr std::string_view kDistort[] = {"Filter", "Distort"};
inline constexpr std::string_view kNoise[] = {"Filter", "Noise"};
inline constexpr std::string_view kPixelate[] = {"Filter", "Pixelate"};
inline constexpr std::string_view kRender[] = {"Filter", "Render"};
inline constexpr std::string_view kSharpen[] = {"Filter", "Sharpen"};
inline constexpr std::string_view kStylize[] = {"Filter", "Stylize"};
inline constexpr std::string_view kOther[] = {"Filter", "Other"};
inline constexpr std::string_view kVideo[] = {"Filter", "Video"};
}  // namespace menu

// The first row of `rows` whose id is `id`, or none.
inline const FilterRow* find(std::span<const FilterRow> rows, std::string_view id) {
  for (const FilterRow& row : rows)
    if (row.id == id) return &row;
  return nullptr;
}

}  // namespace corvanthel_engine::filters::rows
