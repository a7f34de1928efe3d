/*
 * Reads and writes variables, their values and the data sets as JSON. VariableDef, DataSet and
 * Variables each have one mapping function that serves both directions, so a key is spelled once
 * for the writer and the reader. VarKind and DataValue are coded by hand, because a tag in the
 * object decides what else belongs to it. A reader returns a status, and the hand-written ones
 * store into the output after the last check has passed.
 */
#include "corvanthel_doc/variables_json.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_base/overloaded.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc::variables {

namespace {

// Both directions depend on this order: the writer subscripts with the variant's index, and the
// reader's switch takes the position of the matched name. Index 2 is written as "pixelReplacement"
// and comes back through the default branch.
constexpr std::string_view kVarKindNames[] = {"visibility", "textReplacement", "pixelReplacement"};

// Mirrors the order of the alternatives in Value, because the writer casts the variant's index
// straight to this enum. A Value holding text has index 1, which becomes ValueKind::text and the
// name "text".
enum class ValueKind : std::uint8_t { visibility, text, pixels };
constexpr auto kValueKindNames = corvanthel_base::enum_names<ValueKind>("visibility", "text", "pixels");

// The active data set's position ("usize"), or null.
struct Active {
  static void write(json::Writer& w, const std::optional<std::uint64_t>& v) {
    json::write_json(w, v);
  }
  static json::Status read(const json::Value& v, json::Source source,
                           std::optional<std::uint64_t>& out) {
    // Null and 0 mean different things here: null clears the choice, while 0 selects the first
    // position.
    if (v.is_null()) {
      out.reset();
      return {};
    }
    // Reading into a local first leaves the output as it was when the number is rejected.
    std::uint64_t index = 0;
    CORVANTHEL_TRY(json::Usize::read(v, source, index));
    out = index;
    return {};
  }
};

// The values of a data set ("a sequence"), read one by one as a value has no default.
struct Values {
  static void write(json::Writer& w, const std::vector<DataValue>& v) { json::write_json(w, v); }
  static json::Status read(const json::Value& v, json::Source source, std::vector<DataValue>& out) {
    // Null is no array, so it is refused here too and not taken as an empty list.
    if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
    // Elements gather in a local vector, so a failure at the third one leaves the output without
    // the first two, and a success replaces the old contents instead of adding to them.
    std::vector<DataValue> values;
    values.reserve(v.as_array().size());
    for (const json::Value& e : v.as_array()) {
      // The visibility content is just a filler to construct the object; from_json overwrites it
      // on success.
      DataValue value{{}, Value{Value::visibility{}}};
      CORVANTHEL_TRY(from_json(e, source, value));
      values.push_back(std::move(value));
    }
    out = std::move(values);
    return {};
  }
};

template <typename IO>
void mapping(IO& io, VariableDef& v) {
  io.field("name", v.name);
  // Maps the wrapped id value itself, so the JSON holds it directly under "layer" with no inner
  // object.
  io.field("layer", v.layer.value);
  io.field("kind", v.kind);
}
template <typename IO>
void mapping(IO& io, DataSet& v) {
  io.field("name", v.name);
  // Values is passed as the codec so that the elements go through its loop, not through a generic
  // reader that would have to create an empty DataValue.
  io.defaulted_with("values", v.values, Values{});
}
template <typename IO>
void mapping(IO& io, Variables& v) {
  io.defaulted("defs", v.defs);
  io.defaulted("data_sets", v.data_sets);
  io.defaulted_with("active", v.active, Active{});
}

// Wraps the overload set in one object that can be handed to write_record and read_record; the
// type of v picks the overload. It stands after the mapping functions because ordinary name lookup
// in its body finds just those declared before it.
constexpr auto kVariablesMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, PixelMethod v) { w.string(kPixelMethodNames.name(v)); }
void write_json(json::Writer& w, PixelAlign v) { w.string(kPixelAlignNames.name(v)); }

void write_json(json::Writer& w, const VarKind& v) {
  w.begin_object();
  w.field("type", kVarKindNames[v.value.index()]);
  // Kinds without settings end after the tag, so visibility becomes {"type":"visibility"}.
  if (const auto* p = std::get_if<VarKind::pixelReplacement>(&v.value)) {
    w.field("method", p->method);
    w.field("align", p->align);
    w.field("clip", p->clip);
  }
  w.end_object();
}

void write_json(json::Writer& w, const VariableDef& v) { json::write_record(w, v, kVariablesMapping); }

void write_json(json::Writer& w, const DataValue& v) {
  w.begin_object();
  w.field("variable", v.variable);
  // The kind has to be written beside the value, since text and pixels both appear as a JSON
  // string and could not be told apart when read back.
  w.field("kind", kValueKindNames.name(static_cast<ValueKind>(v.value.value.index())));
  w.key("value");
  std::visit(corvanthel_base::overloaded{
                 [&](const Value::visibility& x) { w.boolean(x.value); },
                 [&](const Value::text& x) { w.string(x.value); },
                 [&](const Value::pixels& x) { w.string(x.value); },
             },
             v.value.value);
  w.end_object();
}

void write_json(json::Writer& w, const DataSet& v) { json::write_record(w, v, kVariablesMapping); }

void write_json(json::Writer& w, const Variables& v) { json::write_record(w, v, kVariablesMapping); }

json::Status from_json(const json::Value& v, json::Source source, PixelMethod& out) {
  return json::read_unit_enum(v, source, kPixelMethodNames, out, json::kUnit);
}

json::Status from_json(const json::Value& v, json::Source source, PixelAlign& out) {
  return json::read_unit_enum(v, source, kPixelAlignNames, out, json::kUnit);
}

json::Status from_json(const json::Value& v, json::Source source, VarKind& out) {
  // Separates the tag from the rest of the content. On success index is the position in
  // kVarKindNames, and data is what the record readers below work on, with Buffered in place of
  // the caller's source.
  auto tagged = json::read_internal(v, source, "VarKind", kVarKindNames, "type");
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  switch (tagged->index) {
    case 0:
    case 1: {
      // An object keeps nothing beside its tag; an array may hold nothing after it.
      json::RecordReader r(tagged->data, json::Source::Buffered,
                           tagged->index == 0 ? "struct variant VarKind::Visibility"
                                              : "struct variant VarKind::TextReplacement",
                           0);
      CORVANTHEL_TRY(r.finish());
      // The two kinds without fields share this branch and differ in the error label above and the
      // alternative stored here.
      if (tagged->index == 0) {
        out.value = VarKind::visibility{};
      } else {
        out.value = VarKind::textReplacement{};
      }
      return {};
    }
    // Reached for index 2, the last entry of kVarKindNames. A name added to that array would also
    // land here until it has a case of its own.
    default: {
      VarKind::pixelReplacement p;
      json::RecordReader r(tagged->data, json::Source::Buffered, "struct variant VarKind::PixelReplacement", 3);
      r.defaulted("method", p.method);
      r.defaulted("align", p.align);
      r.defaulted("clip", p.clip);
      CORVANTHEL_TRY(r.finish());
      // Stored after finish() has succeeded, so a bad field does not leave a half-read kind in the
      // output.
      out.value = p;
      return {};
    }
  }
}

json::Status from_json(const json::Value& v, json::Source source, VariableDef& out) {
  return json::read_record(v, source, "struct VariableDef", out, kVariablesMapping);
}

// Looks the members up by key in the order variable, kind, value, so the first problem in that
// order is the one reported. The kind must be known before the value can be read, because it
// selects the type to read: with "text" the content goes into a string. Keys other than these
// three are not checked.
json::Status from_json(const json::Value& v, json::Source source, DataValue& out) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct DataValue"));
  // Starts with a filler value; the branch chosen by the kind replaces it.
  DataValue value{{}, Value{Value::visibility{}}};
  const json::Value* variable = v.find("variable");
  if (!variable) return std::unexpected(json::missing_field("variable"));
  CORVANTHEL_TRY(json::from_json(*variable, source, value.variable));
  const json::Value* kind_value = v.find("kind");
  if (!kind_value) return std::unexpected(json::missing_field("kind"));
  ValueKind kind = ValueKind::visibility;
  CORVANTHEL_TRY(json::read_unit_enum(*kind_value, source, kValueKindNames, kind, json::kUnit));
  const json::Value* content = v.find("value");
  if (!content) return std::unexpected(json::missing_field("value"));
  switch (kind) {
    case ValueKind::visibility: {
      Value::visibility x;
      CORVANTHEL_TRY(json::from_json(*content, source, x.value));
      value.value.value = x;
      break;
    }
    case ValueKind::text: {
      Value::text x;
      CORVANTHEL_TRY(json::from_json(*content, source, x.value));
      value.value.value = std::move(x);
      break;
    }
    case ValueKind::pixels: {
      Value::pixels x;
      CORVANTHEL_TRY(json::from_json(*content, source, x.value));
      value.value.value = std::move(x);
      break;
    }
  }
  // The output changes here and nowhere earlier, so an error return leaves it untouched.
  out = std::move(value);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, DataSet& out) {
  return json::read_record(v, source, "struct DataSet", out, kVariablesMapping);
}

json::Status from_json(const json::Value& v, json::Source source, Variables& out) {
  return json::read_record(v, source, "struct Variables", out, kVariablesMapping);
}

}  // namespace corvanthel_doc::variables
