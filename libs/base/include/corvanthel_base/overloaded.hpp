// One visitor out of several callables, for std::visit with one lambda per alternative.
#pragma once

namespace corvanthel_base {

template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace corvanthel_base
