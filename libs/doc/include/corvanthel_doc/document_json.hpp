// JSON forms of the document's channel indication and ruler guides in native records.
//
// The indication is "maskedAreas" or "selectedAreas"; guides are {"horizontal": [...],
// "vertical": [...]} with 32-bit float positions. Writers append the indented text in declared
// key order; readers take either path of the record-mapping kit with its fixed messages.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_doc {

void write_json(corvanthel_base::json::Writer& w, ColorIndicates v);
void write_json(corvanthel_base::json::Writer& w, const Guides& v);

// "maskedAreas" or "selectedAreas" exactly, or the one-key object form of a unit variant.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      ColorIndicates& out);
// "struct Guides": both lists required.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      Guides& out);

}  // namespace corvanthel_doc
