// JSON forms of the colour table of an indexed document, the inks of a duotone document and the
// stack mode of a smart object in native records.
//
// A colour table is {"colors": [[r, g, b], ...], "transparent": index or null}; a duotone is
// {"inks": [...], "psd_raw": [bytes] or null} with each ink {"name", "color": [r, g, b],
// "curve": [{"input", "output"}, ...]}; a stack mode is its variant name ("Median"). Keys are
// written in that order, every key always. `colors`, `inks` and every key of an ink are
// required; `transparent` and `psd_raw` read as none when absent or null. The reader checks
// neither the number of entries nor that `transparent` lies among them.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_doc/mode.hpp"

namespace corvanthel_doc {

void write_json(corvanthel_base::json::Writer& w, const ColorTable& v);
void write_json(corvanthel_base::json::Writer& w, StackMode v);

// "struct ColorTable": entries "an array of length 3" of "u8".
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      ColorTable& out);
// One of the eleven names, or the one-key object form ("string or map", "unit").
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      StackMode& out);

}  // namespace corvanthel_doc

namespace corvanthel_doc::mode {

void write_json(corvanthel_base::json::Writer& w, const DuotoneInk& v);
void write_json(corvanthel_base::json::Writer& w, const Duotone& v);

// "struct DuotoneInk": all three keys required; `color` "an array of length 3" of "f32".
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      DuotoneInk& out);
// "struct Duotone": `inks` required, `psd_raw` bytes or none.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      Duotone& out);

}  // namespace corvanthel_doc::mode
