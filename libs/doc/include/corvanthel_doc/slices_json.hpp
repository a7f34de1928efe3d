// JSON forms of the document's web slices in native records.
//
// The keys of these two records are in lower camel case, unlike the other native records:
//   {"groupName": "", "list": [{"id": 1, "groupId": 0, "origin": "user", "layer": null, ...}]}
// Every key has a default and every key is always written; the document record writes its
// "slices" member only when the list holds a slice (the group name alone is not kept).
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/slices.hpp"

namespace corvanthel_doc::slices {

void write_json(corvanthel_base::json::Writer& w, SliceOrigin v);
void write_json(corvanthel_base::json::Writer& w, SliceKind v);
// The 17 keys in declared order; "layer" and "background" as null when absent.
void write_json(corvanthel_base::json::Writer& w, const Slice& v);
// "groupName" and "list".
void write_json(corvanthel_base::json::Writer& w, const Slices& v);

// The member "slices", written only when the list is not empty.
void write_slices_field(corvanthel_base::json::Writer& w, const Slices& v);

// "auto", "layer", "user" (or the one-key object form of a unit variant).
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, SliceOrigin& out);
// "image", "noImage", "table" (or the one-key object form).
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, SliceKind& out);
// "struct Slice": every key optional with its member's default; the array form may stop early.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, Slice& out);
// "struct Slices": both keys optional ("" and the empty list).
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, Slices& out);

}  // namespace corvanthel_doc::slices
