/*
 * Turns a Fill into JSON and back. write_json names the fill's kind in an outer key for Gradient
 * and Pattern and hands Solid to the color writer. from_json matches the kind against
 * kFillVariants, then picks the reader by its position there. Writer and reader share no list of
 * fields, so a key renamed in one must be renamed in the other. The writer puts out every field,
 * while the reader lets some be missing, so shorter records still load.
 */
#include "corvanthel_doc/fill_json.hpp"

#include <variant>

#include "corvanthel_base/json_record.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_color/color_json.hpp"
#include "corvanthel_doc/effects_json.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc {

namespace {

// from_json switches on a position in this table: 0 is Solid, 1 Gradient and 2 Pattern. Reordering
// the rows without the cases would read one kind as another.
constexpr json::Variant kFillVariants[] = {{"Solid", json::VariantData::Newtype},
                                           {"Gradient", json::VariantData::Struct},
                                           {"Pattern", json::VariantData::Struct}};

}  // namespace

void write_stops_field(json::Writer& w, const std::vector<ColorStop>& stops) {
  json::finite_field(w, "stops", stops);
}

void write_json(json::Writer& w, const Fill& v) {
  std::visit(
      corvanthel_base::overloaded{
          [&](const Fill::Solid& s) { corvanthel_color::write_color_variant(w, "Solid", s.color); },
          [&](const Fill::Gradient& g) {
            // The outer object holds just the kind's name and the inner one the fields, hence the
            // two end_object calls at the end.
            w.begin_object();
            w.key("Gradient");
            w.begin_object();
            write_stops_field(w, g.stops);
            json::finite_field(w, "angle", g.angle);
            json::finite_field(w, "scale", g.scale);
            write_style_field(w, g.style);
            w.field("reverse", g.reverse);
            json::finite_field(w, "opacity_stops", g.opacity_stops);
            json::finite_field(w, "midpoints", g.midpoints);
            json::finite_field(w, "offset", g.offset);
            w.field("dither", g.dither);
            w.field("align", g.align);
            w.end_object();
            w.end_object();
          },
          [&](const Fill::Pattern& p) {
            w.begin_object();
            w.key("Pattern");
            w.begin_object();
            w.field("name", p.name);
            json::finite_field(w, "scale", p.scale);
            w.field("id", p.id);
            json::finite_field(w, "angle", p.angle);
            w.field("link", p.link);
            json::finite_field(w, "phase", p.phase);
            w.end_object();
            w.end_object();
          },
      },
      v.kind);
}

// Each kind is built in a local and put into `out` only once it has been read in full, so on an
// error the caller's Fill keeps its former value.
json::Status from_json(const json::Value& v, json::Source source, Fill& out) {
  auto tagged = json::read_external(v, source, kFillVariants, json::kUnitVariant);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  switch (tagged->index) {
    case 0: {
      Fill::Solid solid;
      CORVANTHEL_JSON_TRY(corvanthel_color::from_json(*tagged->data, source, solid.color));
      out.kind = solid;
      return {};
    }
    case 1: {
      Fill::Gradient g;
      g.align = true;  // a gradient stored without "align" follows its layer
      json::RecordReader r(*tagged->data, source, "struct variant Fill::Gradient", 10);
      // Single reads are not checked one by one; finish() gives the status for the whole record.
      r.required("stops", g.stops);
      r.required("angle", g.angle);
      r.required("scale", g.scale);
      r.required("style", g.style);
      r.required("reverse", g.reverse);
      r.defaulted("opacity_stops", g.opacity_stops);
      r.defaulted("midpoints", g.midpoints);
      r.defaulted("offset", g.offset);
      r.defaulted("dither", g.dither);
      r.defaulted("align", g.align);
      CORVANTHEL_JSON_TRY(r.finish());
      out.kind = std::move(g);
      return {};
    }
    // Takes index 2, Pattern; a fourth row in the table would land here too unless it got a case
    // of its own.
    default: {
      Fill::Pattern p;
      p.link = true;  // a pattern stored without "link" is linked with its layer
      json::RecordReader r(*tagged->data, source, "struct variant Fill::Pattern", 6);
      r.required("name", p.name);
      r.required("scale", p.scale);
      r.defaulted("id", p.id);
      r.defaulted("angle", p.angle);
      r.defaulted("link", p.link);
      r.defaulted("phase", p.phase);
      CORVANTHEL_JSON_TRY(r.finish());
      out.kind = std::move(p);
      return {};
    }
  }
}

}  // namespace corvanthel_doc
