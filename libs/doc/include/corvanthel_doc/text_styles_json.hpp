// JSON forms of the text style sheets in native records.
//
// The style sheets are {"character": [...], "paragraph": [...], "basic": {...}, "psd_raw": any
// value or null}; a character sheet {"id", "name", "attrs"}, a paragraph sheet (and the basic
// style) {"id", "name", "para_attrs", "char_attrs"}. Keys are written in that order, every key
// always. The attribute objects hold the keys and JSON forms of the full character and
// paragraph styles (the style-sheet code builds and applies them with the styles' own readers)
// and are written with their keys in byte order at every depth, numbers as stored.
//
// Every key may be absent on reading: the lists are then empty, `basic` the default basic
// style, `psd_raw` none, an id 0, a name empty and an attribute object empty. Attribute objects
// are stored as read; what they hold is checked when the sheets are applied.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/text_styles.hpp"

namespace corvanthel_doc::text_styles {

void write_json(corvanthel_base::json::Writer& w, const CharacterStyleDef& v);
void write_json(corvanthel_base::json::Writer& w, const ParagraphStyleDef& v);
void write_json(corvanthel_base::json::Writer& w, const TextStyles& v);

// "struct CharacterStyleDef": `id` "u32", `name` "a string", `attrs` "a map".
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      CharacterStyleDef& out);
// "struct ParagraphStyleDef": as a character sheet, with `para_attrs` and `char_attrs`.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      ParagraphStyleDef& out);
// "struct TextStyles"; null is refused (the document reader gives absent style sheets their
// default itself).
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      TextStyles& out);

}  // namespace corvanthel_doc::text_styles
