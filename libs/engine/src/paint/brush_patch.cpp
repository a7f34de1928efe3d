/*
 * Compares two JSON values by walking the new one against the old and gathering only what is new
 * or changed.
 */
#include "paint/brush_patch.hpp"

namespace corvanthel_engine::brush_patch {

std::optional<json::Value> diff(const json::Value& old_value, const json::Value& new_value) {
  if (old_value.is_object() && new_value.is_object()) {
    const json::Object& before = old_value.as_object();
    json::Object out;
    // The members of an object are kept sorted by their keys' bytes.
    for (const auto& [key, value] : new_value.as_object()) {
      if (const json::Value* was = before.find(key)) {
        // A nested object with nothing to report returns none, so its key is left out and not
        // recorded as {}.
        if (auto d = diff(*was, value)) out.insert_or_assign(key, std::move(*d));
      } else {
        out.insert_or_assign(key, value);
      }
    }
    if (out.empty()) return std::nullopt;
    return json::Value(std::move(out));
  }
  if (old_value == new_value) return std::nullopt;
  return new_value;
}

}  // namespace corvanthel_engine::brush_patch
