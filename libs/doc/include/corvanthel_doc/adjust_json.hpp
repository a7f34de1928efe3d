// JSON forms of adjustment parameters: in native records, and as the value trees the engine
// reports.
//
// An adjustment is "Invert", or an object whose one key, the kind's name, holds the object of
// the kind's fields in declared order ({"Posterize": {"levels": 4}}). The channel records
// (levels channel, curve point, hue range) are objects of their fields in declared order, and a
// tone space is its variant name. Readers take either path of the record-mapping kit; along
// the buffered path a kind's fields may also come as an array of their values. No reader checks
// a range: every number is stored as given.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/adjust.hpp"

namespace corvanthel_doc::adjust {

void write_json(corvanthel_base::json::Writer& w, const LevelsChannel& v);
void write_json(corvanthel_base::json::Writer& w, ToneSpace v);
void write_json(corvanthel_base::json::Writer& w, const CurvePoint& v);
void write_json(corvanthel_base::json::Writer& w, const HueRange& v);
// The kind's one-key object ("Invert" as the bare string). "cmyk" of a channel mixer is left
// out when absent and "ink_stops" of a gradient map when empty; every other key is written,
// absent optional values as null.
void write_json(corvanthel_base::json::Writer& w, const Adjustment& v);

// "struct LevelsChannel": five required numbers.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, LevelsChannel& out);
// "Rgb", "Cmyk" or "Lab", or the one-key object form of a unit variant.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, ToneSpace& out);
// "struct CurvePoint": "input" and "output", both required.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, CurvePoint& out);
// "struct HueRange": "hue", "saturation", "lightness" and "bounds" (four numbers), all required.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, HueRange& out);
// One of the seventeen kinds, with the defaults of the keys that have one.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, Adjustment& out);

// The value trees of the same records, as the engine reports them: the same keys and the same
// left-out keys, members in byte order, a number that is not finite as null.
corvanthel_base::json::Value to_json(const LevelsChannel& v);
corvanthel_base::json::Value to_json(const CurvePoint& v);
corvanthel_base::json::Value to_json(const HueRange& v);
corvanthel_base::json::Value to_json(const Adjustment& v);

// The six ranges a hue and saturation adjustment reads when "ranges" is missing: no shift, the
// bounds of reds, yellows, greens, cyans, blues and magentas.
std::array<HueRange, 6> default_hue_ranges();

}  // namespace corvanthel_doc::adjust
