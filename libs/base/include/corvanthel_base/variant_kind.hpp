// Whether a type is one of a variant's alternatives: what the converting constructor of a record
// built around a variant accepts. Asking the variant whether it can be built from the argument
// instead would ask each alternative, and for a record whose alternatives hold lists of the
// record itself that question recurses without end.
#pragma once

#include <type_traits>
#include <variant>

namespace corvanthel_base {

template <class T, class Variant>
struct is_variant_kind : std::false_type {};
template <class T, class... Kinds>
struct is_variant_kind<T, std::variant<Kinds...>>
    : std::bool_constant<(std::is_same_v<T, Kinds> || ...)> {};

// `T`, without reference and qualifiers, is one of the alternatives of `Variant` or `Variant`
// itself.
template <class T, class Variant>
concept variant_kind = is_variant_kind<std::remove_cvref_t<T>, Variant>::value ||
    std::is_same_v<std::remove_cvref_t<T>, Variant>;

}  // namespace corvanthel_base
