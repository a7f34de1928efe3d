/*
 * Converts layer effects between the document model, the manifest record EffectsM and JSON. Saving
 * runs effects_m and then write_json; loading runs from_json and then effects_from_m. Raw bytes
 * stay out of the record, which holds only what the blob callback returned for them.
 */
#include "corvanthel_format/manifest/effects.hpp"

#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_doc/effects_json.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_format::manifest {

namespace {

template <typename IO>
void mapping(IO& io, EffectsM& v) {
  io.field("enabled", v.enabled);
  io.field("items", v.items);
  io.optional("psd_raw", v.psd_raw);
  // The array form may end before the reference, which then is absent.
  io.defaulted("reference", v.reference);
}

constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, const EffectsM& v) { json::write_record(w, v, kMapping); }

// Emits the key first and then the record as its value, so w must be inside an open object.
void write_effects_field(json::Writer& w, const EffectsM& v) {
  w.key("effects");
  write_json(w, v);
}

json::Status from_json(const json::Value& v, json::Source source, EffectsM& out) {
  return json::read_record(v, source, "struct EffectsM", out, kMapping);
}

EffectsM effects_m(const corvanthel_doc::effects::Effects& effects, const BlobSink& blob) {
  EffectsM m;
  m.enabled = effects.enabled;
  m.items = effects.items;
  // The sink is called only when raw data exists; otherwise the record's psd_raw stays unset.
  if (effects.psd_raw) m.psd_raw = blob(effects.psd_raw);
  m.reference = effects.reference;
  return m;
}

std::expected<corvanthel_doc::effects::Effects, FormatError> effects_from_m(const EffectsM& m, const BlobFetch& fetch) {
  corvanthel_doc::effects::Effects effects;
  effects.enabled = m.enabled;
  effects.items = m.items;
  if (m.psd_raw) {
    // A failed fetch ends the conversion with its own error, and the partly filled effects are
    // discarded.
    auto bytes = fetch(*m.psd_raw);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    effects.psd_raw = std::move(*bytes);
  }
  effects.reference = m.reference;
  return effects;
}

}  // namespace corvanthel_format::manifest
