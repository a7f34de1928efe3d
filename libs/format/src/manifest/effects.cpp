#include "corvanthel_format/manifest/effects.hpp"

#include "corvanthel_base/json_record.hpp"
#include "corvanthel_doc/effects_json.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_format::manifest {

void write_json(json::Writer& w, const EffectsM& v) {
  w.begin_object();
  json::finite_field(w, "enabled", v.enabled);
  json::finite_field(w, "items", v.items);
  json::finite_field(w, "psd_raw", v.psd_raw);
  json::finite_field(w, "reference", v.reference);
  w.end_object();
}

void write_effects_field(json::Writer& w, const EffectsM& v) {
  w.key("effects");
  write_json(w, v);
}

json::Status from_json(const json::Value& v, json::Source source, EffectsM& out) {
  EffectsM m;
  json::RecordReader r(v, source, "struct EffectsM", 4);
  r.required("enabled", m.enabled);
  r.required("items", m.items);
  r.optional("psd_raw", m.psd_raw);
  // The array form may end before the reference, which then is absent.
  r.defaulted("reference", m.reference);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(m);
  return {};
}

EffectsM effects_m(const corvanthel_doc::effects::Effects& effects, const BlobSink& blob) {
  EffectsM m;
  m.enabled = effects.enabled;
  m.items = effects.items;
  if (effects.psd_raw) m.psd_raw = blob(effects.psd_raw);
  m.reference = effects.reference;
  return m;
}

std::expected<corvanthel_doc::effects::Effects, std::string> effects_from_m(const EffectsM& m, const BlobFetch& fetch) {
  corvanthel_doc::effects::Effects effects;
  effects.enabled = m.enabled;
  effects.items = m.items;
  if (m.psd_raw) {
    auto bytes = fetch(*m.psd_raw);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    effects.psd_raw = std::move(*bytes);
  }
  effects.reference = m.reference;
  return effects;
}

}  // namespace corvanthel_format::manifest
