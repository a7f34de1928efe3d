/*
 * Carries MixerSettings to and from JSON; one list of key and field pairs drives the reader, the
 * value tree and the text writer, so a setting added there reaches all three.
 */
#include "corvanthel_paint/mixer.hpp"

#include "corvanthel_base/json_mapping.hpp"
#include "text_write.hpp"

namespace corvanthel_paint::mixer {

namespace {

template <typename IO>
void mapping(IO& io, MixerSettings& v) {
  io.defaulted("wet", v.wet);
  io.defaulted("load", v.load);
  io.defaulted("mix", v.mix);
  io.defaulted("flow", v.flow);
  io.defaulted("sampleAllLayers", v.sample_all_layers);
}
// A template's name alone cannot be passed as an argument; this object can.
constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

json::Status from_json(const json::Value& v, json::Source source, MixerSettings& out) {
  return json::read_record(v, source, "struct MixerSettings", out, kMapping, MixerSettings{});
}
json::Value to_json(const MixerSettings& v) { return json::tree_record(v, kMapping); }
void write_json(json::Writer& w, const MixerSettings& v) { detail::write_text_record(w, v, kMapping); }

}  // namespace corvanthel_paint::mixer
