/*
 * Converts slices and their enclosing list to and from JSON. One mapping per record names the keys
 * for both directions, and the layer reference has its own small converter because it is stored as
 * a plain number. The enums use the name tables that slices.cpp also uses for parsing and display,
 * so a renamed entry affects both.
 */
#include "corvanthel_doc/slices_json.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_geom/geom_json.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc::slices {

namespace {

// A slice's layer is stored as the layer's id number.
struct LayerRef {
  // A slice without a layer is written as null, which read turns back into an empty optional.
  static void write(json::Writer& w, const std::optional<LayerId>& v) {
    if (v) {
      w.integer(v->value);
    } else {
      w.null();
    }
  }
  static json::Status read(const json::Value& v, json::Source source, std::optional<LayerId>& out) {
    // Reads into a plain optional number first and wraps it in a LayerId afterwards, so out is
    // assigned only once the number has been read without error.
    std::optional<std::uint64_t> id;
    CORVANTHEL_TRY(json::from_json(v, source, id));
    out = id ? std::optional<LayerId>(LayerId{*id}) : std::nullopt;
    return {};
  }
};

// Every key may be missing.
template <typename IO>
void mapping(IO& io, Slice& v) {
  io.defaulted("id", v.id);
  io.defaulted("groupId", v.groupId);
  io.defaulted("origin", v.origin);
  // The extra argument supplies the write and read pair above in place of the usual conversion for
  // the field's type.
  io.defaulted_with("layer", v.layer, LayerRef{});
  io.defaulted("name", v.name);
  io.defaulted("rect", v.rect);
  io.defaulted("kind", v.kind);
  io.defaulted("url", v.url);
  io.defaulted("target", v.target);
  io.defaulted("message", v.message);
  io.defaulted("alt", v.alt);
  io.defaulted("cellTextIsHtml", v.cellTextIsHtml);
  io.defaulted("cellText", v.cellText);
  io.defaulted("horizontalAlign", v.horizontalAlign);
  io.defaulted("verticalAlign", v.verticalAlign);
  io.defaulted("background", v.background);
  io.defaulted("outsets", v.outsets);
}
// Reads the list through the Slice mapping's own from_json, so the rule that keys may be missing
// holds at both levels.
template <typename IO>
void mapping(IO& io, Slices& v) {
  io.defaulted("groupName", v.groupName);
  io.defaulted("list", v.list);
}

// Needs both mapping overloads declared above it, because the unqualified call finds them by
// ordinary lookup.
constexpr auto kSlicesMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, SliceOrigin v) { w.string(kSliceOriginNames.name(v)); }
void write_json(json::Writer& w, SliceKind v) { w.string(kSliceKindNames.name(v)); }

void write_json(json::Writer& w, const Slice& v) { json::write_record(w, v, kSlicesMapping); }
void write_json(json::Writer& w, const Slices& v) { json::write_record(w, v, kSlicesMapping); }

// The list alone decides: with no slices neither the key nor the group name is written. Otherwise
// the caller must have an object open to take the key.
void write_slices_field(json::Writer& w, const Slices& v) {
  if (v.list.empty()) return;
  w.key("slices");
  write_json(w, v);
}

json::Status from_json(const json::Value& v, json::Source source, SliceOrigin& out) {
  return json::read_unit_enum(v, source, kSliceOriginNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, SliceKind& out) {
  return json::read_unit_enum(v, source, kSliceKindNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, Slice& out) {
  return json::read_record(v, source, "struct Slice", out, kSlicesMapping);
}

json::Status from_json(const json::Value& v, json::Source source, Slices& out) {
  return json::read_record(v, source, "struct Slices", out, kSlicesMapping);
}

}  // namespace corvanthel_doc::slices
