// Style presets: a named layer style (its effect list, and optionally a blend mode and a fill
// opacity) in the JSON form the preset lists keep.
// Plain values and pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_doc/effects.hpp"

namespace corvanthel_engine::presets::styles {

namespace json = corvanthel_base::json;

struct StylePreset {
  std::string name;
  std::vector<corvanthel_doc::effects::Effect> effects;
  std::optional<corvanthel_color::blend::BlendMode> blend;
  std::optional<float> fill_opacity;
  friend bool operator==(const StylePreset&, const StylePreset&) = default;
};

// {"name", "effects", "blend", "fill_opacity"}: "name" and "effects" required, the other two
// absent or null for none; other keys skipped. Also [name, effects, blend?, fill_opacity?].
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, StylePreset& out);
// A list of presets; the first failing preset (an effect list included) fails the whole list.
[[nodiscard]] json::Result<std::vector<StylePreset>> read_style_presets(const json::Value& v);

// Every key present: absent options as null, every effect in its full object form.
json::Value to_json(const StylePreset& preset);
json::Value to_json(const std::vector<StylePreset>& presets);

}  // namespace corvanthel_engine::presets::styles
