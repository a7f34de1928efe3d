/*
 * Reads and writes the building blocks that layer effects share: common settings, gradients,
 * contours, paints, bevel parts and the enumerations they use. Plain records go through one
 * mapping from the document library, which serves both directions and sends nested members back to
 * the from_json and to_json overloads here. Contours and paints are tagged choices, so their
 * readers first find the variant name, then read its data, and their writers produce the same
 * shape. Optional bevel parts use null for absence.
 */
#include "corvanthel_engine/records/effect_parts.hpp"

#include <variant>

#include "common.hpp"
#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_doc/adjust_json.hpp"
#include "corvanthel_doc/effects_mapping.hpp"
#include "corvanthel_engine/records/basic.hpp"

namespace corvanthel_engine::records {

namespace fx = corvanthel_doc::effects;
using corvanthel_doc::GradientStyle;

namespace {

// The document model's own enumerations read and written through their name tables.
using corvanthel_vector::kGradientStyleNames;
using fx::kBevelStyleNames;
using fx::kBevelTechniqueNames;
using fx::kGlowSourceNames;
using fx::kGlowTechniqueNames;
using fx::kStrokePositionNames;

// The position in this table is the index that the contour reader tests, so Linear has to stay
// first.
constexpr json::Variant kContourVariants[] = {{"Linear", json::VariantData::Unit},
                                              {"Custom", json::VariantData::Struct}};
// The order is relied on by the switch in the paint reader. The writer switches on the index of
// the variant in FxPaint, which follows the same order: color, gradient, pattern.
constexpr json::Variant kPaintVariants[] = {{"Color", json::VariantData::Newtype},
                                            {"Gradient", json::VariantData::Newtype},
                                            {"Pattern", json::VariantData::Struct}};

// The data of a struct variant must be an object.
json::Status require_object(const json::Value& v) {
  // An array such as [1, 2] is refused here with an error that names a struct variant as the
  // expected form, before the record reader sees it.
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct variant"));
  return {};
}

// Wraps the overload set in one object that can be passed as a codec; the type of out selects the
// overload. The record types live in another namespace, so argument-dependent lookup does not
// search this one: a reader for a new member type has to be declared above this line.
constexpr auto kRead = [](const json::Value& v, json::Source s, auto& out) {
  return from_json(v, s, out);
};
// The writing counterpart, under the same rule about declarations.
constexpr auto kTree = [](const auto& v) { return to_json(v); };
// A member, or a list of members, through its record form here.
using Own = detail::Via<decltype(kRead), decltype(kTree)>;
using OwnList = detail::ViaList<decltype(kRead), decltype(kTree)>;

// The records' members as the document library lists them, the members of their own through
// their record forms here.
constexpr auto kMapping = [](auto& io, auto& v) {
  // Both io and v are generic, so the same member list drives read_record and tree_record and the
  // keys cannot drift apart between reading and writing.
  fx::mapping(io, v, fx::MembersVia<Own, OwnList>{});
};

}  // namespace

json::Status from_json(const json::Value& v, json::Source source, fx::FxCommon& out) {
  return json::read_record(v, source, "struct FxCommon", out, kMapping);
}

json::Status from_json(const json::Value& v, json::Source source, fx::Gradient& out) {
  return json::read_record(v, source, "struct Gradient", out, kMapping);
}

// Accepts the two contour forms, the unit variant "Linear" and an object such as {"Custom":
// {...}}. The output is assigned after the chosen form has been read in full.
json::Status from_json(const json::Value& v, json::Source source, fx::Contour& out) {
  auto tagged = json::read_external(v, kContourVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  // Linear carries no data, so this returns before tagged->data is dereferenced.
  if (tagged->index == 0) {
    out = fx::Contour{fx::Contour::Linear{}};
    return {};
  }
  CORVANTHEL_TRY(require_object(*tagged->data));
  fx::Contour::Custom custom;
  CORVANTHEL_TRY(
      json::read_record(*tagged->data, source, "struct variant Contour::Custom", custom, kMapping));
  out = fx::Contour{std::move(custom)};
  return {};
}

// Each case reads into a local of its own type and wraps it in an FxPaint at the end, so a failure
// inside the data leaves out unchanged.
json::Status from_json(const json::Value& v, json::Source source, fx::FxPaint& out) {
  auto tagged = json::read_external(v, kPaintVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  // Taking the data before the switch fits this table because none of its three variants is a unit
  // variant.
  const json::Value& data = *tagged->data;
  switch (tagged->index) {
    case 0: {
      Color color;
      CORVANTHEL_TRY(from_json(data, source, color));
      out = fx::FxPaint{color};
      return {};
    }
    case 1: {
      fx::Gradient gradient{};
      CORVANTHEL_TRY(from_json(data, source, gradient));
      out = fx::FxPaint{std::move(gradient)};
      return {};
    }
    // Index 2, Pattern, the last entry of the table. Its fields sit directly in the data object,
    // hence the object check that the two newtype cases leave to their own readers.
    default: {
      CORVANTHEL_TRY(require_object(data));
      fx::FxPaint::Pattern pattern{};
      CORVANTHEL_TRY(
          json::read_record(data, source, "struct variant FxPaint::Pattern", pattern, kMapping));
      out = fx::FxPaint{std::move(pattern)};
      return {};
    }
  }
}

json::Status from_json(const json::Value& v, json::Source source, fx::BevelContour& out) {
  return json::read_record(v, source, "struct BevelContour", out, kMapping);
}

json::Status from_json(const json::Value& v, json::Source source, fx::BevelTexture& out) {
  return json::read_record(v, source, "struct BevelTexture", out, kMapping);
}

// Null clears the optional, and another value must read as a complete T. The value is read into a
// local first, so an error neither clears nor replaces what out held.
template <typename T>
static json::Status read_optional(const json::Value& v, json::Source source, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T inner{};
  CORVANTHEL_TRY(from_json(v, source, inner));
  out = std::move(inner);
  return {};
}

// Named overloads for the two optional types let kRead find them when the mapping reaches an
// optional member.
json::Status from_json(const json::Value& v, json::Source source, std::optional<fx::BevelContour>& out) {
  return read_optional(v, source, out);
}
json::Status from_json(const json::Value& v, json::Source source, std::optional<fx::BevelTexture>& out) {
  return read_optional(v, source, out);
}

// The enumeration readers leave the source unnamed because a lookup in a name table does not
// depend on it. They exist as overloads so that kRead can dispatch on the enumeration type.
json::Status from_json(const json::Value& v, json::Source, GradientStyle& out) {
  return detail::read_enum(v, kGradientStyleNames, out);
}
json::Status from_json(const json::Value& v, json::Source, fx::GlowTechnique& out) {
  return detail::read_enum(v, kGlowTechniqueNames, out);
}
json::Status from_json(const json::Value& v, json::Source, fx::GlowSource& out) {
  return detail::read_enum(v, kGlowSourceNames, out);
}
json::Status from_json(const json::Value& v, json::Source, fx::StrokePosition& out) {
  return detail::read_enum(v, kStrokePositionNames, out);
}
json::Status from_json(const json::Value& v, json::Source, fx::BevelStyle& out) {
  return detail::read_enum(v, kBevelStyleNames, out);
}
json::Status from_json(const json::Value& v, json::Source, fx::BevelTechnique& out) {
  return detail::read_enum(v, kBevelTechniqueNames, out);
}

json::Value to_json(const fx::FxCommon& v) { return json::tree_record(v, kMapping); }

json::Value to_json(const fx::Gradient& v) { return json::tree_record(v, kMapping); }

// Mirrors the reader: a bare string for Linear, a single-key object for Custom.
json::Value to_json(const fx::Contour& v) {
  if (std::holds_alternative<fx::Contour::Linear>(v.kind)) return json::Value("Linear");
  return json::Object{
      {"Custom", json::tree_record(std::get<fx::Contour::Custom>(v.kind), kMapping)}};
}

// Produces an object with exactly one key, the variant name, in the form the paint reader takes
// apart.
json::Value to_json(const fx::FxPaint& v) {
  json::Object o;
  switch (v.kind.index()) {
    case 0: o.insert_or_assign("Color", to_json(std::get<0>(v.kind))); break;
    case 1: o.insert_or_assign("Gradient", to_json(std::get<1>(v.kind))); break;
    default: {
      const auto& p = std::get<2>(v.kind);
      o.insert_or_assign("Pattern", json::tree_record(p, kMapping));
    }
  }
  return o;
}

json::Value to_json(const fx::BevelContour& v) { return json::tree_record(v, kMapping); }

json::Value to_json(const fx::BevelTexture& v) { return json::tree_record(v, kMapping); }

// An empty optional is written as null, which read_optional turns back into an empty optional.
json::Value to_json(const std::optional<fx::BevelContour>& v) { return v ? to_json(*v) : json::Value(); }
json::Value to_json(const std::optional<fx::BevelTexture>& v) { return v ? to_json(*v) : json::Value(); }

// These use the same tables as the readers, so a name that is written is also a name that is
// accepted.
json::Value to_json(GradientStyle v) { return json::Value(kGradientStyleNames.name(v)); }
json::Value to_json(fx::GlowTechnique v) { return json::Value(kGlowTechniqueNames.name(v)); }
json::Value to_json(fx::GlowSource v) { return json::Value(kGlowSourceNames.name(v)); }
json::Value to_json(fx::StrokePosition v) { return json::Value(kStrokePositionNames.name(v)); }
json::Value to_json(fx::BevelStyle v) { return json::Value(kBevelStyleNames.name(v)); }
json::Value to_json(fx::BevelTechnique v) { return json::Value(kBevelTechniqueNames.name(v)); }

}  // namespace corvanthel_engine::records
