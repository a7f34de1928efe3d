// JSON forms of the character and paragraph styles of text runs, the run lists, the text shape,
// orientation and anti-aliasing in native records.
//
// A character style is an object of 26 keys ("font_family" ... "language", then
// "style_sheet"), a paragraph style one of 11 ("align" ... "every_line_composer", then
// "style_sheet"); writers put the keys in that order, absent optional strings and leading as
// null, and leave "style_sheet" out when the style follows no sheet. Floats that are not finite
// are written as the nearest finite value so that a written style always reads back.
//
// A run is {"len": bytes, "style": {...}}; the shape is "Point" or {"Box": {"x", "y", "width",
// "height"}}; orientation and anti-aliasing are their variant names.
//
// Readers take the object form (every key optional with its default, other keys skipped) or
// the array form (fields in order, trailing ones defaulted), along either reading path. These
// readers are also those of the styles' own `from_json` (the style-sheet code and the type
// commands), so the manifest and the style sheets share one set of keys and rules.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/text.hpp"

namespace corvanthel_doc::text {

void write_json(corvanthel_base::json::Writer& w, Kerning v);
void write_json(corvanthel_base::json::Writer& w, Caps v);
void write_json(corvanthel_base::json::Writer& w, BaselinePosition v);
void write_json(corvanthel_base::json::Writer& w, TextAlign v);
void write_json(corvanthel_base::json::Writer& w, TextDirection v);
void write_json(corvanthel_base::json::Writer& w, const FontFeature& v);
void write_json(corvanthel_base::json::Writer& w, const FontVariation& v);
void write_json(corvanthel_base::json::Writer& w, const CharStyle& v);
void write_json(corvanthel_base::json::Writer& w, const ParagraphStyle& v);
void write_json(corvanthel_base::json::Writer& w, Orientation v);
void write_json(corvanthel_base::json::Writer& w, AntiAlias v);
void write_json(corvanthel_base::json::Writer& w, const TextRun& v);
void write_json(corvanthel_base::json::Writer& w, const ParagraphRun& v);
void write_json(corvanthel_base::json::Writer& w, const TextShape& v);

// Variant names, or the one-key object form ("string or map", "unit").
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, Kerning& out);
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, Caps& out);
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      BaselinePosition& out);
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, TextAlign& out);
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, TextDirection& out);
// "struct CharStyle": no key required.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, CharStyle& out);
// "struct ParagraphStyle": no key required.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, ParagraphStyle& out);
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, Orientation& out);
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, AntiAlias& out);
// "struct TextRun" / "struct ParagraphRun": "len" ("usize") and "style" required. Lengths are
// stored as read; the document model fits them to the text when it uses them.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, TextRun& out);
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, ParagraphRun& out);
// "Point" (or its one-key object form), or {"Box": frame} with the frame as an object or an
// array of four numbers ("struct variant TextShape::Box").
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, TextShape& out);

}  // namespace corvanthel_doc::text
