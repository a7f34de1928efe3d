// The type commands' shared machinery and their first six records: the text edit frame that
// finds a text layer, lets a command change it, lays it out and renders it again under the text
// engine's lock and commits one undo step; the character and paragraph keys of the parameters;
// the text and run edits; the type layer description; and "type.create", "type.edit",
// "type.setStyle", "type.rasterize", "type.info" and "type.fonts".
//
// Run lengths of a `TextLayer` count UTF-8 bytes; every position in parameters and results
// counts characters (Unicode scalar values).
#pragma once

#include <cstddef>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_doc/text.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/type_support.hpp"

namespace corvanthel_engine {

// The styles "type.saveDefaultTypeStyles" saved, which new type layers start from.
struct DefaultTypeStyles {
  corvanthel_doc::text::CharStyle character;
  corvanthel_doc::text::ParagraphStyle paragraph;
};

}  // namespace corvanthel_engine

namespace corvanthel_engine::type_cmds {

namespace text = corvanthel_doc::text;

// ---- frame ----------------------------------------------------------------------------------

// The invalid-parameters error of command `id`.
[[nodiscard]] EngineError bad(std::string_view id, std::string message);
// CR LF and then every lone CR become LF.
[[nodiscard]] std::string norm_text(std::string_view text);
// True when the layer holds text and its name is the automatic name of that text.
[[nodiscard]] bool is_auto_named(const corvanthel_doc::Layer& layer);
// Appends a run, growing the last one instead when it carries an equal style; a length of 0
// adds nothing.
void push_merge(std::vector<text::TextRun>& runs, std::size_t len, const text::CharStyle& style);
void push_merge(std::vector<text::ParagraphRun>& runs, std::size_t len,
                const text::ParagraphStyle& style);

// Lays the layer out and renders it into its pixel cache, and rebuilds its PSD type data, all
// under one hold of the text engine's lock. Only the document's resolution, colour mode and
// sample type are read.
void refresh(const Document& doc, text::TextLayer& layer);
// For a change of placement only: a layer whose fonts are missing keeps its pixels (its PSD data
// is rebuilt without the engine); every other layer is refreshed.
void refresh_geometry(const Document& doc, text::TextLayer& layer);
// True when every character run's font renders as it is named.
[[nodiscard]] bool fonts_available(const text::TextLayer& layer);

// What a frame body works on: the working layer and its text content in the cloned document.
struct Frame {
  const Document& doc;
  corvanthel_doc::Layer& layer;
  text::TextLayer& text;
  std::optional<std::string> name;  // an explicit new layer name
};
using Body = std::function<Result<json::Value>(Frame&)>;

// The text edit frame: resolves the layer ("layer", else the active layer), runs `body` on a
// clone of the active document, refreshes the layer, renames an automatically named layer after
// its new text and commits one undo step labelled `label` (merged under the run's "coalesce"
// key). With `hint` the changed region is the union of the cache's tile bounds before and
// after; without it the whole document counts as changed. A failing body changes nothing.
[[nodiscard]] Result<json::Value> with_text_layer(Session& session, const RunCtx& run,
                                                  const json::Value& params, std::string_view label,
                                                  const Body& body, bool hint = true);

// ---- character and paragraph keys -----------------------------------------------------------

// The character keys given, each with a value of a type it accepts (none otherwise).
struct CharProps {
  std::optional<std::string> family;  // "font", else "family"
  std::optional<std::string> postscript_name;
  std::optional<std::string> font_style;
  std::optional<double> weight;  // not NaN; clamped when set
  std::optional<bool> italic;
  // Whether the face's PostScript name goes: the style, weight or italic was given (with any
  // value) and the PostScript name was not.
  bool face_changed = false;
  std::optional<double> size;
  std::optional<Rgba> color;
  std::optional<double> tracking;
  // A number, or none for the automatic leading (null or "auto").
  std::optional<std::optional<double>> leading;
  std::optional<double> baseline_shift;
  std::optional<double> horizontal_scale;  // percent
  std::optional<double> vertical_scale;    // percent
  std::optional<bool> underline, strikethrough, faux_bold, faux_italic, ligatures,
      discretionary_ligatures;
  // A finite number of 1/1000 em (manual kerning), or a kerning word.
  std::optional<double> kern;
  std::optional<std::string> kerning;
  std::optional<std::string> baseline;
  std::optional<std::string> caps;
  std::optional<std::vector<text::FontFeature>> features;
  // Each axis given and its value when it is a number (an axis given without one is dropped).
  std::optional<std::vector<std::pair<std::string, std::optional<float>>>> variations;
  // A language, or none to clear it (any value that is no text).
  std::optional<std::optional<std::string>> language;
};
// The paragraph keys given, each with a value of a type it accepts (none otherwise).
struct ParaProps {
  std::optional<std::string> align;
  std::optional<double> first_line_indent, start_indent, end_indent, space_before, space_after;
  std::optional<double> auto_leading;  // percent
  std::optional<std::string> direction;
  std::optional<bool> hyphenate;
  std::optional<std::string> composer;
};
// The character and paragraph keys of an object (a value that is no object gives none).
[[nodiscard]] CharProps read_char_props(const json::Value& params);
[[nodiscard]] ParaProps read_para_props(const json::Value& params);
// Writes the keys given into `style`; true when at least one was given.
bool apply(text::CharStyle& style, const CharProps& props);
bool apply(text::ParagraphStyle& style, const ParaProps& props);

// `layer_name`, `text_format` and `apply_char_props` are declared with the interface's helpers.
// The same for the paragraph keys.
bool apply_para_props(text::ParagraphStyle& style, const json::Value& params);
// The message for a "kerning" outside its limits or of an unknown kind; nothing when valid or
// absent.
[[nodiscard]] std::optional<std::string> check_kerning(const json::Value& params);
// The message for a "size" or "tracking" outside its limits; nothing when valid or absent.
[[nodiscard]] std::optional<std::string> check_size_tracking(const json::Value& params);

// ---- text and run edits (byte offsets; the caller refreshes) --------------------------------

// Replaces bytes [start, end) by `replacement`; inserted text takes the style of the character
// before it (of the first character at the very start).
void replace_text(text::TextLayer& layer, std::size_t start, std::size_t end,
                  std::string_view replacement);
// Replaces every byte range of `ranges` (each on character boundaries) by `replacement` in one
// pass, with the text and runs that replacing them one by one from the last would give.
void replace_ranges(text::TextLayer& layer, std::vector<std::pair<std::size_t, std::size_t>> ranges,
                    std::string_view replacement);
// Applies `change` to the character style of every character in [start, end).
void style_range(text::TextLayer& layer, std::size_t start, std::size_t end,
                 const std::function<void(text::CharStyle&)>& change);
// Applies `change` to the paragraphs the range touches (the caret's paragraph when empty).
void style_paragraphs(text::TextLayer& layer, std::size_t start, std::size_t end,
                      const std::function<void(text::ParagraphStyle&)>& change);
// The byte range of the "range" parameter ([startChar, endChar] in either order), else the
// whole text.
[[nodiscard]] std::pair<std::size_t, std::size_t> range_param(std::string_view text,
                                                              const json::Value& params);
// The byte offset of character `index`; the text's length at or past the end.
[[nodiscard]] std::size_t byte_of_char(std::string_view text, std::size_t index);
// The number of characters before byte offset min(`byte`, length).
[[nodiscard]] std::size_t chars_before(std::string_view text, std::size_t byte);

// ---- description and records ----------------------------------------------------------------

// The JSON description of the type layer named by "layer" (else the active layer).
[[nodiscard]] Result<json::Value> info(const Session& session, const json::Value& params);

// The six records: create, edit, set style, rasterize, describe and list fonts.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::type_cmds
