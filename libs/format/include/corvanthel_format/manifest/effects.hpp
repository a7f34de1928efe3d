// The manifest record of a layer's style: the master switch, the effect list, the blob key of
// the kept PSD effects block and the PSD reference point; its JSON form and its conversion to
// and from the document's style.
//
// Written as the member "effects" of the layer record and of a layer comp's appearance:
//   "effects": {"enabled": true, "items": [...], "psd_raw": null, "reference": null}
// Read from the parsed tree (top-level layers, comps) or from the buffered copy of a group's
// content, with the fixed messages of the record-mapping kit.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_format/error.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/bytes.hpp"
#include "corvanthel_doc/effects.hpp"

namespace corvanthel_format::manifest {

struct EffectsM {
  bool enabled = true;
  std::vector<corvanthel_doc::effects::Effect> items;
  // Key of the blob that holds the PSD effects block the style was imported from.
  std::optional<std::string> psd_raw;
  std::optional<std::pair<double, double>> reference;

  friend bool operator==(const EffectsM&, const EffectsM&) = default;
};

// The record's object: "enabled", "items", "psd_raw", "reference", in that order, absent values
// as null.
void write_json(corvanthel_base::json::Writer& w, const EffectsM& v);
// The member "effects" holding the record's object.
void write_effects_field(corvanthel_base::json::Writer& w, const EffectsM& v);

// "struct EffectsM": "enabled" and "items" required; a missing "psd_raw" or "reference" is
// absent. The array form needs the first three values; three values give no reference.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, EffectsM& out);

// Stores shared bytes in the bundle's blob store and returns their key (the same bytes give
// the same key). Must not fail.
using BlobSink = std::function<std::string(const corvanthel_doc::SharedBytes&)>;
// Returns the bytes stored under a key, or the store's error.
using BlobFetch = std::function<std::expected<corvanthel_doc::SharedBytes, FormatError>(std::string_view key)>;

// The record of a style: the switch, the list and the reference unchanged; kept PSD bytes are
// handed to `blob` and their key stored in "psd_raw".
[[nodiscard]] EffectsM effects_m(const corvanthel_doc::effects::Effects& effects, const BlobSink& blob);
// The style of a record; a "psd_raw" key is resolved through `fetch`, whose error ends the
// conversion unchanged.
[[nodiscard]] std::expected<corvanthel_doc::effects::Effects, FormatError> effects_from_m(const EffectsM& m,
                                                                                 const BlobFetch& fetch);

}  // namespace corvanthel_format::manifest
