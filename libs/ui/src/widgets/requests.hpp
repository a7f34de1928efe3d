// The keys of the interface's automation requests (the "ui" object of a dialog's command, the
// parameters of an interface-only command) read by their declarations into a request struct, as
// the engine's commands read theirs.
#pragma once

#include <cstddef>
#include <span>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_ui::widgets {

// The request `R` that `fields` read from `params`. The requests' fields refuse nothing: a key
// that holds another type reads as left out, and so does every key when `params` is no object.
template <typename R, std::size_t N>
[[nodiscard]] R read_request(const corvanthel_base::json::Value& params,
                             const corvanthel_engine::params::Field<R> (&fields)[N]) {
  return corvanthel_engine::params::read_record(
             params, std::span<const corvanthel_engine::params::Field<R>>(fields))
      .value_or(R{});
}

}  // namespace corvanthel_ui::widgets
