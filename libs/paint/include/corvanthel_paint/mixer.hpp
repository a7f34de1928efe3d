// Mixer brush settings: wetness, paint load, mix, flow and whether all layers are sampled, with
// their JSON form (every key optional).
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"

namespace corvanthel_base::json {
class Writer;
}

namespace corvanthel_paint::mixer {

namespace json = corvanthel_base::json;

struct MixerSettings {
  float wet = 0.5f;
  float load = 0.5f;
  float mix = 0.5f;
  float flow = 1.0f;
  bool sample_all_layers = false;
  friend bool operator==(const MixerSettings&, const MixerSettings&) = default;
};

// "struct MixerSettings": the object (absent keys at their defaults) or the array of the five.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, MixerSettings& out);
[[nodiscard]] json::Value to_json(const MixerSettings& v);
// The compact form, keys in field order; a float that is not finite as null.
void write_json(json::Writer& w, const MixerSettings& v);

}  // namespace corvanthel_paint::mixer
