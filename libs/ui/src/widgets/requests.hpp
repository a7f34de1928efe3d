// The keys of the interface's automation requests (the "ui" object of a dialog's command, the
// parameters of an interface-only command) read by their declarations into a request struct, as
// the engine's commands read theirs.
#pragma once

#include <cstddef>
#include <optional>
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

// The "ui" object of a dialog's command: an automation request to the open dialog.
inline constexpr corvanthel_engine::params::Decl kUiDecl = corvanthel_engine::params::json("ui");
struct UiRequest {
  const corvanthel_base::json::Value* ui = nullptr;
};
inline constexpr corvanthel_engine::params::Field<UiRequest> kUiFields[] = {
    corvanthel_engine::params::field<&UiRequest::ui>(kUiDecl)};

// "show" of a panel's command: open the panel (true) or close it (false); without a flag the
// panel toggles.
inline constexpr corvanthel_engine::params::Decl kShowDecl =
    corvanthel_engine::params::flag("show");
struct ShowRequest {
  std::optional<bool> show;
};
inline constexpr corvanthel_engine::params::Field<ShowRequest> kShowFields[] = {
    corvanthel_engine::params::field<&ShowRequest::show>(kShowDecl)};

}  // namespace corvanthel_ui::widgets
