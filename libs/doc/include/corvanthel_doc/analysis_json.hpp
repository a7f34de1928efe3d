// JSON forms of the measuring tools' state and of the document's notes in native records.
//
// The measurement state is {"scale", "count_groups", "active_count_group", "ruler"}, written
// always with every key ("ruler" as null when no ruler is drawn); points are two-number
// arrays. Notes are a list of {"author", "color", "text", "position", "popup", "open",
// "modified"}. Every key that may be absent reads as the default the manifest gives it, which
// for a count group and a note differs from the in-memory default (named group, red marks,
// pale yellow note).
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/analysis.hpp"

namespace corvanthel_doc::analysis {

void write_json(corvanthel_base::json::Writer& w, const MeasurementScale& v);
void write_json(corvanthel_base::json::Writer& w, const CountGroup& v);
void write_json(corvanthel_base::json::Writer& w, const Ruler& v);
void write_json(corvanthel_base::json::Writer& w, const Measurement& v);
void write_json(corvanthel_base::json::Writer& w, const Note& v);

// "struct MeasurementScale": every key defaulted (1, 1, "pixels").
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, MeasurementScale& out);
// "struct CountGroup": every key defaulted ("Count Group 1", opaque red, 1, 8, visible, no
// points); each point exactly two numbers ("an array of length 2").
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, CountGroup& out);
// "struct Ruler": "start" and "end" required, "protractor" null or absent for none.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, Ruler& out);
// "struct Measurement": every key defaulted; "active_count_group" a "usize", not checked
// against the number of groups.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, Measurement& out);
// "struct Note": every key defaulted (the colour pale yellow).
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, Note& out);

}  // namespace corvanthel_doc::analysis
