// JSON forms of a layer's blend-if ranges and knockout in native records.
//
// A blend range is {"black": [lo, hi], "white": [lo, hi]} (integers 0..255); blend-if is
// {"ranges": [[this layer's range, underlying range], ...]}; knockout is its variant name.
// The layer record writes "blend_if" only when some entry differs from the default pair and
// "knockout" only when it is not None; the member writers below apply those rules.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/masks.hpp"

namespace corvanthel_doc {

void write_json(corvanthel_base::json::Writer& w, const BlendRange& v);
// The whole list, default entries included.
void write_json(corvanthel_base::json::Writer& w, const BlendIf& v);
void write_json(corvanthel_base::json::Writer& w, Knockout v);

// The member "blend_if" with the whole list, written only when some entry is not the default
// pair; a default setting (an empty list included) writes nothing.
void write_blend_if_field(corvanthel_base::json::Writer& w, const BlendIf& v);
// The member "knockout" as "Shallow" or "Deep"; None writes nothing.
void write_knockout_field(corvanthel_base::json::Writer& w, Knockout v);

// "struct BlendRange": "black" and "white", each an array of exactly two integers 0..255
// ("an array of length 2", "u8"). No order of the values is checked.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, BlendRange& out);
// "struct BlendIf": the required "ranges", a list of pairs of ranges ("an array of length 2").
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, BlendIf& out);
// "None", "Shallow" or "Deep", or the one-key object form of a unit variant.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, Knockout& out);

// {"transparency", "pixels", "position", "artboard", "all"}, always all five.
void write_json(corvanthel_base::json::Writer& w, const Locks& v);
// The label's variant name ("None" ... "Gray").
void write_json(corvanthel_base::json::Writer& w, LabelColor v);
// "struct Locks": all five flags required; or the array of the five.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, Locks& out);
// One of the eight names, case included, or the one-key object form of a unit variant.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, LabelColor& out);

}  // namespace corvanthel_doc
