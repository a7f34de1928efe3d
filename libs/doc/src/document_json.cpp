#include "corvanthel_doc/document_json.hpp"

#include <array>
#include <string_view>

#include "corvanthel_base/json_record.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc {

namespace {

constexpr std::array<std::string_view, 2> kIndicatesNames = {"maskedAreas", "selectedAreas"};

}  // namespace

void write_json(json::Writer& w, ColorIndicates v) { w.string(serialized_name(v)); }

void write_json(json::Writer& w, const Guides& v) {
  w.begin_object();
  json::finite_field(w, "horizontal", v.horizontal);
  json::finite_field(w, "vertical", v.vertical);
  w.end_object();
}

json::Status from_json(const json::Value& v, json::Source source, ColorIndicates& out) {
  auto index = json::read_unit_variant(v, source, kIndicatesNames, json::kUnitVariant);
  if (!index) return std::unexpected(std::move(index.error()));
  out = static_cast<ColorIndicates>(*index);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, Guides& out) {
  Guides guides;
  json::RecordReader r(v, source, "struct Guides", 2);
  r.required("horizontal", guides.horizontal);
  r.required("vertical", guides.vertical);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(guides);
  return {};
}

}  // namespace corvanthel_doc
