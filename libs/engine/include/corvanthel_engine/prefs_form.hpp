// The preferences file's form in two parts, so that holding one (the interface keeps the form it
// last wrote, the base of its next merge) costs no copy of the built-in preset libraries.
#pragma once

#include <memory>

#include "corvanthel_base/json.hpp"

namespace corvanthel_engine {
class Session;
}  // namespace corvanthel_engine

namespace corvanthel_engine::prefs {

// The form `Session::prefs_value` gives, with the lists of its member "presets" held apart:
// every session that has not changed a preset list holds the same lists, made once per process
// and never changed; a session with lists of its own holds a form of them made at the call.
struct Form {
  // The form without those lists: its "presets" holds the custom shapes alone.
  corvanthel_base::json::Value rest;
  std::shared_ptr<const corvanthel_base::json::Object> preset_lists;

  // The whole form, as `Session::prefs_value` gives it.
  [[nodiscard]] corvanthel_base::json::Value whole() const&;
  [[nodiscard]] corvanthel_base::json::Value whole() &&;
};

// Equal when the whole forms are; shared lists are not compared member by member.
[[nodiscard]] bool operator==(const Form& a, const Form& b);

// The session's preferences file form, in two parts.
[[nodiscard]] Form form(const Session& session);

}  // namespace corvanthel_engine::prefs
