// JSON forms of the document's variables and data sets in native records.
//
//   {"defs": [{"name": "title", "layer": 4, "kind": {"type": "textReplacement"}}],
//    "data_sets": [{"name": "Set 1", "values": [{"variable": "title", "kind": "text",
//                                                "value": "Hello"}]}],
//    "active": 0}
// A variable's kind is tagged inside its object by "type" (a pixel replacement's method, align
// and clip beside it); a data value holds its variable's name beside the value's "kind" tag and
// "value". Every key is always written, "active" as null when no data set is active.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/variables.hpp"

namespace corvanthel_doc::variables {

void write_json(corvanthel_base::json::Writer& w, PixelMethod v);
void write_json(corvanthel_base::json::Writer& w, PixelAlign v);
void write_json(corvanthel_base::json::Writer& w, const VarKind& v);
void write_json(corvanthel_base::json::Writer& w, const VariableDef& v);
void write_json(corvanthel_base::json::Writer& w, const DataValue& v);
void write_json(corvanthel_base::json::Writer& w, const DataSet& v);
void write_json(corvanthel_base::json::Writer& w, const Variables& v);

// A name, or the one-key object form of a unit variant (expected "unit").
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, PixelMethod& out);
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, PixelAlign& out);
// "internally tagged enum VarKind" with the tag "type"; a pixel replacement's fields default to
// "fit", "center" and false; the other kinds ignore keys beside the tag.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, VarKind& out);
// "struct VariableDef": "name", "layer" and "kind" all required.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, VariableDef& out);
// "struct DataValue", an object only: "variable" first, then "kind" and "value", all required.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, DataValue& out);
// "struct DataSet": "name" required, "values" defaults to the empty list.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, DataSet& out);
// "struct Variables": every key defaulted; "active" null or a "usize", not checked against the
// number of data sets.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, Variables& out);

}  // namespace corvanthel_doc::variables
