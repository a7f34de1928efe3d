// JSON forms of a group's artboard settings in native records.
//
// An artboard is {"rect": {"x0", "y0", "x1", "y1"}, "background": ..., "preset": name}; the
// background is "white", "black", "transparent" or {"custom": colour}. Every key is written;
// "preset" defaults to the empty string on reading.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/comps.hpp"

namespace corvanthel_doc::comps {

void write_json(corvanthel_base::json::Writer& w, const ArtboardBackground& v);
void write_json(corvanthel_base::json::Writer& w, const Artboard& v);

// A name, the one-key object form of a name, or {"custom": colour}; the bare "custom" is
// refused as a variant that needs its colour ("newtype variant").
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      ArtboardBackground& out);
// "struct Artboard": "rect" and "background" required, "preset" defaults to "".
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, Artboard& out);

}  // namespace corvanthel_doc::comps
