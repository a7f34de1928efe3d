/*
 * Reads and writes gradient styles and fills as JSON. A gradient or pattern is written as an
 * object whose single key is the variant's name and whose value holds the fields. One mapping
 * function for each of these two structs lists its keys and serves both directions, which keeps
 * reader and writer in step. Reading resolves the tag first, then fills a local value and assigns
 * it to the result last.
 */
#include "corvanthel_vector/fill_json.hpp"

#include <variant>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_color/color_json.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_vector {

namespace {

// The order matters: from_json switches on the position in this table, so a new or moved entry
// needs its case changed too.
constexpr json::Variant kFillVariants[] = {{"Solid", json::VariantData::Newtype},
                                           {"Gradient", json::VariantData::Struct},
                                           {"Pattern", json::VariantData::Struct}};

// A gradient stored without "align" follows its layer; a pattern stored without "link" is
// linked with it.
template <typename IO>
void mapping(IO& io, Fill::Gradient& v) {
  // The strings are the keys of the stored form; a member can be renamed freely, but a changed
  // string no longer matches data already written.
  io.field("stops", v.stops);
  io.field("angle", v.angle);
  io.field("scale", v.scale);
  io.field("style", v.style);
  io.field("reverse", v.reverse);
  io.defaulted("opacity_stops", v.opacity_stops);
  io.defaulted("midpoints", v.midpoints);
  io.defaulted("offset", v.offset);
  io.defaulted("dither", v.dither);
  io.defaulted_to("align", v.align, true);
}
template <typename IO>
void mapping(IO& io, Fill::Pattern& v) {
  io.field("name", v.name);
  io.field("scale", v.scale);
  io.defaulted("id", v.id);
  io.defaulted("angle", v.angle);
  io.defaulted_to("link", v.link, true);
  io.defaulted("phase", v.phase);
}

// Wraps the overloaded templates in one object, since the name of an overload set cannot be passed
// as a template argument by itself.
constexpr auto kFillMapping = [](auto& io, auto& v) { mapping(io, v); };

template <typename T>
void write_variant(json::Writer& w, std::string_view name, const T& v) {
  // Gives the form {"Gradient": {...}}, the tag outside and the record inside.
  w.begin_object();
  w.key(name);
  json::write_record(w, v, kFillMapping);
  w.end_object();
}

}  // namespace

void write_json(json::Writer& w, GradientStyle v) { w.string(kGradientStyleNames.name(v)); }

json::Status from_json(const json::Value& v, json::Source source, GradientStyle& out) {
  return json::read_unit_enum(v, source, kGradientStyleNames, out);
}

void write_json(json::Writer& w, const Fill& v) {
  std::visit(
      corvanthel_base::overloaded{
          [&](const Fill::Solid& s) { corvanthel_color::write_color_variant(w, "Solid", s.color); },
          [&](const Fill::Gradient& g) { write_variant(w, "Gradient", g); },
          [&](const Fill::Pattern& p) { write_variant(w, "Pattern", p); },
      },
      v.kind);
}

json::Status from_json(const json::Value& v, json::Source source, Fill& out) {
  auto tagged = json::read_external(v, source, kFillVariants, json::kUnitVariant);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  // The index is a position in kFillVariants: 0 is Solid, 1 is Gradient, and Pattern falls to the
  // default.
  switch (tagged->index) {
    case 0: {
      Fill::Solid solid;
      CORVANTHEL_TRY(corvanthel_color::from_json(*tagged->data, source, solid.color));
      out.kind = solid;
      return {};
    }
    case 1: {
      Fill::Gradient g;
      CORVANTHEL_TRY(
          json::read_record(*tagged->data, source, "struct variant Fill::Gradient", g, kFillMapping));
      out.kind = std::move(g);
      return {};
    }
    default: {
      Fill::Pattern p;
      CORVANTHEL_TRY(
          json::read_record(*tagged->data, source, "struct variant Fill::Pattern", p, kFillMapping));
      out.kind = std::move(p);
      return {};
    }
  }
}

}  // namespace corvanthel_vector
