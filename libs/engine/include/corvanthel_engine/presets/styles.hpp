// Style presets: a named layer style (its effect list, and optionally a blend mode and a fill
// opacity), in the persisted form the preset lists keep and the listing form the commands show.
// Plain values and pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_doc/effects.hpp"

namespace corvanthel_engine {
class Session;
}

namespace corvanthel_engine::presets {

template <typename T>
struct Group;

namespace styles {

namespace json = corvanthel_base::json;

struct StylePreset {
  std::string name;
  std::vector<corvanthel_doc::effects::Effect> effects;
  std::optional<corvanthel_color::blend::BlendMode> blend;
  std::optional<float> fill_opacity;  // a fraction

  // The listing form: {"name", "effects": the kinds' labels, "blend": the mode's label or null,
  // "fillOpacity": percent rounded, or null}.
  [[nodiscard]] json::Value to_json() const;
  friend bool operator==(const StylePreset&, const StylePreset&) = default;
};

// The persisted form {"name", "effects", "blend", "fill_opacity"}: "name" and "effects"
// required, the other two absent or null for none; other keys skipped. Also the array form
// [name, effects, blend?, fill_opacity?].
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, StylePreset& out);
// Every key present: absent options and a fill opacity that is not finite as null.
[[nodiscard]] json::Value persisted(const StylePreset& preset);
// A list of presets in the persisted form; the first failing preset fails the whole list.
[[nodiscard]] json::Result<std::vector<StylePreset>> read_style_presets(const json::Value& v);
[[nodiscard]] json::Value write_style_presets(const std::vector<StylePreset>& presets);
// A list of groups {"name", "items"} (or [name, items]), each group's items as above.
[[nodiscard]] json::Result<std::vector<Group<StylePreset>>> read_style_groups(const json::Value& v);

// The preset rendered on a sample shape (a light grey rounded square on transparency) at `size`
// clamped to 8..256 pixels square: RGBA bytes, rows from the top, straight alpha. The session
// lends the patterns the effects name.
[[nodiscard]] std::vector<std::uint8_t> thumbnail(const Session& session, const StylePreset& preset,
                                                  std::uint32_t size);

}  // namespace styles
}  // namespace corvanthel_engine::presets
