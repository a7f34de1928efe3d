/*
 * Converts layer effects and their parts to and from JSON. Each record has one mapping that lists
 * its members, and both the writers and the readers walk it through kEffectsMapping, so the two
 * directions share their keys. Variants are written with the name of the alternative around or in
 * place of its data, and tables give those names in the order of the variant. Enums go through
 * name tables shared with the debug text. A failed read is returned as a Status.
 */
#include "corvanthel_doc/effects_json.hpp"

#include <type_traits>
#include <variant>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_color/color_json.hpp"
#include "corvanthel_doc/adjust_json.hpp"
#include "corvanthel_doc/effects_mapping.hpp"

namespace corvanthel_doc::effects {

namespace {

using corvanthel_color::write_color_variant;

// Used for writing and for reading a contour, so a changed name here changes both directions
// together. The order follows the alternatives of Contour::kind.
constexpr json::Alternative kContours[] = {{"Linear", ""},
                                           {"Custom", "struct variant Contour::Custom"}};
// Used by the reader of FxPaint, whose switch depends on this order: 0 is a colour, 1 a gradient,
// 2 a pattern. The writer spells the same names itself, so a rename must be made in both places.
constexpr json::Variant kPaintVariants[] = {{"Color", json::VariantData::Newtype},
                                            {"Gradient", json::VariantData::Newtype},
                                            {"Pattern", json::VariantData::Struct}};
constexpr auto kNewtype = json::VariantData::Newtype;
// One entry for each alternative of Effect::kind, in the same order. The entries marked kNewtype
// carry a shared payload record, so DropShadow and InnerShadow both name Shadow; the others are
// described by a record of their own.
constexpr json::Alternative kEffects[] = {
    {"DropShadow", "struct Shadow", kNewtype},
    {"InnerShadow", "struct Shadow", kNewtype},
    {"OuterGlow", "struct Glow", kNewtype},
    {"InnerGlow", "struct Glow", kNewtype},
    {"Stroke", "struct StrokeFx", kNewtype},
    {"ColorOverlay", "struct variant Effect::ColorOverlay"},
    {"GradientOverlay", "struct variant Effect::GradientOverlay"},
    {"PatternOverlay", "struct variant Effect::PatternOverlay"},
    {"Satin", "struct Satin", kNewtype},
    {"BevelEmboss", "struct Bevel", kNewtype},
};
// Catches an entry that was added or left out, but not two that changed places: the order has to
// be kept by hand.
static_assert(std::size(kEffects) == std::variant_size_v<decltype(Effect::kind)>);

// ---- The records' members --------------------------------------------------------------------
// The kinds that carry a record of their own (a drop shadow is a Shadow) map as that record.

template <typename IO>
void mapping(IO&, Contour::Linear&) {}
// These members are listed here and separately in the debug text of GlobalLight, so a new one is
// needed in both.
template <typename IO>
void mapping(IO& io, GlobalLight& v) {
  io.field("angle", v.angle);
  io.field("altitude", v.altitude);
}
// The effect kinds' records, through the members listed once for every form.
template <typename IO, typename T>
  requires requires(IO& io, T& v) { mapping(io, v, OwnMembers{}); }
// Forwards to the members listed with OwnMembers. The constraint limits this to types that have
// such a list, so Contour::Linear and GlobalLight keep the overloads above, and a type with
// neither is rejected when compiled.
void mapping(IO& io, T& v) { mapping(io, v, OwnMembers{}); }

// An overload set cannot be passed as an argument, so this lambda stands for it and picks the
// right mapping from the type of `v`.
constexpr auto kEffectsMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

// ---- Writers ---------------------------------------------------------------------------------

void write_json(json::Writer& w, GlowTechnique v) { w.string(kGlowTechniqueNames.name(v)); }
// The enums are written as plain strings from the tables that the readers below search.
void write_json(json::Writer& w, GlowSource v) { w.string(kGlowSourceNames.name(v)); }
void write_json(json::Writer& w, StrokePosition v) { w.string(kStrokePositionNames.name(v)); }
void write_json(json::Writer& w, BevelStyle v) { w.string(kBevelStyleNames.name(v)); }
void write_json(json::Writer& w, BevelTechnique v) { w.string(kBevelTechniqueNames.name(v)); }

void write_json(json::Writer& w, const FxCommon& v) { json::write_record(w, v, kEffectsMapping); }
// The variant inside is written, not a record around it, so the name of the alternative is the
// outermost thing in the JSON.
void write_json(json::Writer& w, const Contour& v) {
  json::write_external(w, v.kind, kContours, kEffectsMapping);
}
void write_json(json::Writer& w, const GlobalLight& v) { json::write_record(w, v, kEffectsMapping); }

void write_json(json::Writer& w, const Gradient& v) { json::write_record(w, v, kEffectsMapping); }

// Writes the tags by hand because the alternatives need different treatment: a colour goes to the
// colour library's own variant writer, the other two are an object with a single key.
void write_json(json::Writer& w, const FxPaint& v) {
  std::visit(
      corvanthel_base::overloaded{[&w](const Color& c) { write_color_variant(w, "Color", c); },
                                  [&w](const Gradient& g) {
                                    w.begin_object();
                                    w.key("Gradient");
                                    // Gives {"Gradient": {...}}, with the gradient's record as the
                                    // value of the one key. Each begin_object needs its end_object
                                    // in the same branch.
                                    write_json(w, g);
                                    w.end_object();
                                  },
                                  [&w](const FxPaint::Pattern& p) {
                                    w.begin_object();
                                    w.key("Pattern");
                                    // The pattern has no write_json of its own here, so its record
                                    // is written directly with the mapping.
                                    json::write_record(w, p, kEffectsMapping);
                                    w.end_object();
                                  }},
      v.kind);
}

void write_json(json::Writer& w, const Shadow& v) { json::write_record(w, v, kEffectsMapping); }
void write_json(json::Writer& w, const Glow& v) { json::write_record(w, v, kEffectsMapping); }
void write_json(json::Writer& w, const StrokeFx& v) { json::write_record(w, v, kEffectsMapping); }
void write_json(json::Writer& w, const Satin& v) { json::write_record(w, v, kEffectsMapping); }
void write_json(json::Writer& w, const BevelContour& v) { json::write_record(w, v, kEffectsMapping); }
void write_json(json::Writer& w, const BevelTexture& v) { json::write_record(w, v, kEffectsMapping); }
void write_json(json::Writer& w, const Bevel& v) { json::write_record(w, v, kEffectsMapping); }
// The payload kinds need no case of their own: the mapping is chosen by the type of the
// alternative, and the table supplies the tag.
void write_json(json::Writer& w, const Effect& v) {
  json::write_external(w, v.kind, kEffects, kEffectsMapping);
}

// ---- Readers ---------------------------------------------------------------------------------

json::Status from_json(const json::Value& v, json::Source source, GlowTechnique& out) {
  // Passes the same name table as the writer, so the written spellings are the ones looked for.
  return json::read_unit_enum(v, source, kGlowTechniqueNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, GlowSource& out) {
  return json::read_unit_enum(v, source, kGlowSourceNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, StrokePosition& out) {
  return json::read_unit_enum(v, source, kStrokePositionNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, BevelStyle& out) {
  return json::read_unit_enum(v, source, kBevelStyleNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, BevelTechnique& out) {
  return json::read_unit_enum(v, source, kBevelTechniqueNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, FxCommon& out) {
  // The record readers differ only in the type they fill and the text that describes it; the
  // members come from the same mapping as in the writer.
  return json::read_record(v, source, "struct FxCommon", out, kEffectsMapping);
}
json::Status from_json(const json::Value& v, json::Source source, Contour& out) {
  // Fills the variant inside the contour directly, with the table that the writer uses.
  return json::read_external(v, source, kContours, out.kind, kEffectsMapping);
}
json::Status from_json(const json::Value& v, json::Source source, GlobalLight& out) {
  return json::read_record(v, source, "struct GlobalLight", out, kEffectsMapping);
}
json::Status from_json(const json::Value& v, json::Source source, Gradient& out) {
  return json::read_record(v, source, "struct Gradient", out, kEffectsMapping);
}

// Reads in two steps: first the tag is matched against kPaintVariants, then the data under it is
// read as the type for that index.
json::Status from_json(const json::Value& v, json::Source source, FxPaint& out) {
  auto tagged = json::read_external(v, source, kPaintVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  switch (tagged->index) {
    case 0: {
      // Each case reads into a local value and assigns it to `out` only afterwards, so a paint
      // whose data cannot be read leaves `out` as it was.
      Color color;
      CORVANTHEL_TRY(corvanthel_color::from_json(*tagged->data, source, color));
      out.kind = color;
      return {};
    }
    case 1: {
      Gradient gradient{};
      CORVANTHEL_TRY(from_json(*tagged->data, source, gradient));
      out.kind = std::move(gradient);
      return {};
    }
    // Index 2, the pattern, is the only one left here, as the table has three entries. A fourth
    // entry would also land here unless it gets a case.
    default: {
      FxPaint::Pattern pattern{};
      CORVANTHEL_TRY(json::read_record(*tagged->data, source,
                                            "struct variant FxPaint::Pattern", pattern, kEffectsMapping));
      out.kind = std::move(pattern);
      return {};
    }
  }
}

// Also describes the data of the DropShadow and InnerShadow effects, which kEffects lists under
// the same record text.
json::Status from_json(const json::Value& v, json::Source source, Shadow& out) {
  return json::read_record(v, source, "struct Shadow", out, kEffectsMapping);
}
json::Status from_json(const json::Value& v, json::Source source, Glow& out) {
  return json::read_record(v, source, "struct Glow", out, kEffectsMapping);
}
json::Status from_json(const json::Value& v, json::Source source, StrokeFx& out) {
  return json::read_record(v, source, "struct StrokeFx", out, kEffectsMapping);
}
json::Status from_json(const json::Value& v, json::Source source, Satin& out) {
  return json::read_record(v, source, "struct Satin", out, kEffectsMapping);
}
json::Status from_json(const json::Value& v, json::Source source, BevelContour& out) {
  return json::read_record(v, source, "struct BevelContour", out, kEffectsMapping);
}
json::Status from_json(const json::Value& v, json::Source source, BevelTexture& out) {
  return json::read_record(v, source, "struct BevelTexture", out, kEffectsMapping);
}
json::Status from_json(const json::Value& v, json::Source source, Bevel& out) {
  return json::read_record(v, source, "struct Bevel", out, kEffectsMapping);
}
// The tag selects the alternative by its place in kEffects, so this reader depends on the same
// order as write_json for Effect.
json::Status from_json(const json::Value& v, json::Source source, Effect& out) {
  return json::read_external(v, source, kEffects, out.kind, kEffectsMapping);
}

}  // namespace corvanthel_doc::effects
