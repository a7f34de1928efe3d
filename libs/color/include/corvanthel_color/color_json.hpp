// JSON forms of the colour value and of the blend mode in native records.
//
// A colour is the object {"mode", "c", "alpha"} (the mode's variant name, four components,
// alpha; 32-bit floats); a blend mode is its variant name ("Multiply"). Each has a writer that
// appends its indented text in declared key order, and a reader for either path of the
// record-mapping kit (the parsed tree or a buffered copy) with the kit's fixed messages.
#pragma once

#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_color/color.hpp"
#include "corvanthel_color/pixel_format.hpp"

namespace corvanthel_color {

// The object {"mode": name, "c": [four numbers], "alpha": number}; non-finite numbers are
// written as the nearest finite value (NaN as 0) so the text always reads back.
void write_json(corvanthel_base::json::Writer& w, const Color& color);
// The colour's value tree, as the engine reports it: {"alpha", "c", "mode"}, a number that is
// not finite as null.
[[nodiscard]] corvanthel_base::json::Value to_json(const Color& color);
// An object whose one key `variant` holds the colour object ({"Solid": {...}}).
void write_color_variant(corvanthel_base::json::Writer& w, std::string_view variant, const Color& color);

// An object (keys in any order, others skipped; "mode", "c", "alpha" required in that order)
// or an array of exactly those three values ("struct Color", "struct Color with 3 elements").
// "mode" is one of the eight names, case included; "c" exactly four numbers.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, Color& out);
// A colour mode name, or an object whose one key is the name holding null (buffered: or {}).
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, ColorMode& out);

// The variant names of the mode and the sample type as JSON strings ("Rgb", "U16").
void write_json(corvanthel_base::json::Writer& w, ColorMode mode);
void write_json(corvanthel_base::json::Writer& w, SampleType sample);
// The object {"mode", "sample", "alpha"}.
void write_json(corvanthel_base::json::Writer& w, const PixelFormat& format);
// "U8", "U16" or "F32", or the one-key object form of a unit variant.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, SampleType& out);
// "struct PixelFormat": "mode", "sample" and "alpha", all required; or the array of the three.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, PixelFormat& out);

}  // namespace corvanthel_color

namespace corvanthel_color::blend {

// The mode's variant name as a JSON string.
void write_json(corvanthel_base::json::Writer& w, BlendMode mode);
// The member "blend" holding the mode's name.
void write_blend_field(corvanthel_base::json::Writer& w, BlendMode mode);
// One of the 28 variant names, compared exactly, or the one-key object form of a unit variant;
// other names fail with "unknown variant" listing all 28 in numbering order.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, BlendMode& out);

}  // namespace corvanthel_color::blend
