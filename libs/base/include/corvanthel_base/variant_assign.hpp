// Assignment of the records built around one variant (a filter's parameters, an adjustment, a
// layer effect): the alternative the target holds is destroyed and the source's constructed in
// its place. The variant's own assignments instantiate, for every alternative, both an
// assignment to the same alternative and a change of alternative, for copies and for moves:
// most of the compile time of the units that define those records' assignments, under the
// sanitizers most. The values are the same either way. The source is first copied or moved out
// and the moves cannot throw, so a copy that throws leaves the target as it was, and a source
// held inside the target (an item of one of its lists) is read before the target is destroyed.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvanthel_base {

template <class... Kinds>
void replace_variant(std::variant<Kinds...>& to, std::variant<Kinds...>&& from) noexcept {
  static_assert((std::is_nothrow_move_constructible_v<Kinds> && ...),
                "the target is destroyed before the value is moved in: the moves must not throw");
  std::variant<Kinds...> moved(std::move(from));
  std::destroy_at(&to);
  std::construct_at(&to, std::move(moved));
}

template <class... Kinds>
void replace_variant(std::variant<Kinds...>& to, const std::variant<Kinds...>& from) {
  std::variant<Kinds...> copy(from);
  replace_variant(to, std::move(copy));
}

}  // namespace corvanthel_base
