#include "corvanthel_engine/presets/styles.hpp"

#include <cmath>

#include "corvanthel_engine/records/basic.hpp"
#include "corvanthel_engine/records/effects.hpp"

namespace corvanthel_engine::presets::styles {

json::Status from_json(const json::Value& v, json::Source source, StylePreset& out) {
  StylePreset p;
  json::RecordReader r(v, source, "struct StylePreset", 4);
  r.required("name", p.name);
  r.required("effects", p.effects, [](const json::Value& e, json::Source s, auto& effects) {
    return records::from_json(e, s, effects);
  });
  p.blend.reset();
  r.defaulted("blend", p.blend, [](const json::Value& e, json::Source s, auto& blend) -> json::Status {
    if (e.is_null()) {
      blend.reset();
      return {};
    }
    corvanthel_color::blend::BlendMode mode{};
    CORVANTHEL_TRY(records::from_json(e, s, mode));
    blend = mode;
    return {};
  });
  r.defaulted("fill_opacity", p.fill_opacity);
  CORVANTHEL_TRY(r.finish());
  out = std::move(p);
  return {};
}

json::Result<std::vector<StylePreset>> read_style_presets(const json::Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<StylePreset> presets;
  presets.reserve(v.as_array().size());
  for (const json::Value& e : v.as_array()) {
    StylePreset p;
    CORVANTHEL_TRY(from_json(e, json::Source::Tree, p));
    presets.push_back(std::move(p));
  }
  return presets;
}

json::Value to_json(const StylePreset& preset) {
  json::Value opacity;
  if (preset.fill_opacity && std::isfinite(*preset.fill_opacity)) opacity = json::Value(*preset.fill_opacity);
  return json::Object{{"name", preset.name},
                      {"effects", records::to_json(preset.effects)},
                      {"blend", preset.blend ? records::to_json(*preset.blend) : json::Value()},
                      {"fill_opacity", std::move(opacity)}};
}

json::Value to_json(const std::vector<StylePreset>& presets) {
  json::Array a;
  a.reserve(presets.size());
  for (const StylePreset& p : presets) a.push_back(to_json(p));
  return a;
}

}  // namespace corvanthel_engine::presets::styles
