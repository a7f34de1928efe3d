/*
 * Converts ColorIndicates and Guides to and from JSON, with one member mapping for Guides that
 * serves both directions, so that the writer and the reader use the same keys.
 */
#include "corvanthel_doc/document_json.hpp"

#include <array>
#include <string_view>

#include "corvanthel_base/json_mapping.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc {

namespace {

// The reader casts the position found here to the enum, so the order must follow the enumerators
// and the spellings must match serialized_name().
constexpr std::array<std::string_view, 2> kJsonIndicatesNames = {"maskedAreas", "selectedAreas"};

template <typename IO>
void mapping(IO& io, Guides& v) {
  io.field("horizontal", v.horizontal);
  io.field("vertical", v.vertical);
}

constexpr auto kDocumentMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, ColorIndicates v) { w.string(serialized_name(v)); }

void write_json(json::Writer& w, const Guides& v) { json::write_record(w, v, kDocumentMapping); }

json::Status from_json(const json::Value& v, json::Source source, ColorIndicates& out) {
  auto index = json::read_unit_variant(v, source, kJsonIndicatesNames, json::kUnitVariant);
  if (!index) return std::unexpected(std::move(index.error()));
  out = static_cast<ColorIndicates>(*index);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, Guides& out) {
  return json::read_record(v, source, "struct Guides", out, kDocumentMapping);
}

}  // namespace corvanthel_doc
