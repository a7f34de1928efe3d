/*
 * Reads and writes artboards and their backgrounds as JSON. A background is a bare lower-case name
 * or, when custom, the object {"custom": colour}, while an artboard goes through one mapping for
 * both directions.
 */
#include "corvanthel_doc/comps_json.hpp"

#include <utility>
#include <variant>

#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_color/color_json.hpp"
#include "corvanthel_geom/geom_json.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc::comps {

namespace {

// The row number is the index the reader switches on, 0 for white up to 3 for custom, so rows and
// cases must move together. Newtype marks the row that carries a value.
constexpr json::Variant kBackgroundVariants[] = {{"white", json::VariantData::Unit},
                                                 {"black", json::VariantData::Unit},
                                                 {"transparent", json::VariantData::Unit},
                                                 {"custom", json::VariantData::Newtype}};

template <typename IO>
void mapping(IO& io, Artboard& v) {
  io.field("rect", v.rect);
  io.field("background", v.background);
  // Only the preset may be missing; rect and background have no fallback.
  io.defaulted("preset", v.preset);
}

constexpr auto kCompsMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, const ArtboardBackground& v) {
  // This index is the variant's own, so its alternatives must keep this order. Whatever lies past
  // 2 is taken as Custom, and std::get throws if it is not.
  switch (v.kind.index()) {
    case 0: w.string("white"); break;
    case 1: w.string("black"); break;
    case 2: w.string("transparent"); break;
    default:
      w.begin_object();
      w.key("custom");
      corvanthel_color::write_json(w, std::get<ArtboardBackground::Custom>(v.kind).color);
      w.end_object();
      break;
  }
}

void write_json(json::Writer& w, const Artboard& v) { json::write_record(w, v, kCompsMapping); }

json::Status from_json(const json::Value& v, json::Source source, ArtboardBackground& out) {
  auto tagged = json::read_external(v, source, kBackgroundVariants, json::kUnit);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  switch (tagged->index) {
    case 0: out.kind = ArtboardBackground::White{}; return {};
    case 1: out.kind = ArtboardBackground::Black{}; return {};
    case 2: out.kind = ArtboardBackground::Transparent{}; return {};
    default: break;
  }
  ArtboardBackground::Custom custom;
  // Only custom carries data, so it is dereferenced after the other cases have returned. Reading
  // into a local leaves `out` unchanged when the colour fails.
  CORVANTHEL_TRY(corvanthel_color::from_json(*tagged->data, source, custom.color));
  out.kind = custom;
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, Artboard& out) {
  return json::read_record(v, source, "struct Artboard", out, kCompsMapping);
}

}  // namespace corvanthel_doc::comps
