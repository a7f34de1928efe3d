/*
 * Holds the spellings of the text enumerations and the behaviour of a text layer: turning stored
 * runs into runs that cover the text exactly, keeping the summary fields in step with the first
 * run, comparing layers and printing them for diagnosis. Stored run lengths may fall short,
 * overshoot or cut a character, and char_runs and paragraph_runs repair them on each call without
 * changing the layer. The summary fields supply the character style when no run gives one, and
 * sync_summary carries values the other way, from the first run back into them.
 */
#include "corvanthel_doc/text.hpp"

#include <cmath>
#include <limits>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_doc/text_json.hpp"
#include "debug_text.hpp"

namespace corvanthel_doc::text {

namespace {

// Names pair with enumerators by position, so a new enumerator needs its name at the matching
// place. The text JSON code takes its strings from name(), which makes these spellings part of the
// JSON format: changing one changes both what is written and what is accepted.
constexpr auto kOrientationNames =
    corvanthel_base::enum_names<Orientation>("Horizontal", "Vertical");
constexpr auto kAntiAliasNames = corvanthel_base::enum_names<AntiAlias>(
    "None", "Sharp", "Crisp", "Strong", "Smooth", "Windows", "WindowsLcd");
constexpr auto kCapsNames = corvanthel_base::enum_names<Caps>("Normal", "SmallCaps", "AllCaps");
constexpr auto kPositionNames =
    corvanthel_base::enum_names<BaselinePosition>("Normal", "Superscript", "Subscript");
constexpr auto kKerningNames = corvanthel_base::enum_names<Kerning>("Metrics", "Optical", "Off");
constexpr auto kAlignNames = corvanthel_base::enum_names<TextAlign>(
    "Left", "Center", "Right", "JustifyLeft", "JustifyCenter", "JustifyRight", "JustifyAll");
constexpr auto kDirectionNames = corvanthel_base::enum_names<TextDirection>("Auto", "Ltr", "Rtl");
// The colour mode names, in numbering order, from the colour library's own table.
const std::array<std::string_view, corvanthel_color::kColorModes.size()> kColorModeNames = [] {
  std::array<std::string_view, corvanthel_color::kColorModes.size()> names{};
  // Slot i belongs to kColorModes[i], and the array is sized from the same table, so a mode added
  // there gets its name here without an edit.
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = corvanthel_color::name(corvanthel_color::kColorModes[i]);
  return names;
}();

json::Status read_color_mode(const json::Value& v, corvanthel_color::ColorMode& out) {
  return json::read_unit_enum(v, std::span<const std::string_view>(kColorModeNames), out, json::kUnit);
}

// The four components of a colour: exactly four numbers.
json::Status read_components(const json::Value& v, json::Source source, std::array<float, 4>& out) {
  return json::from_json(v, source, out);
}

// The shared walk of `char_runs` and `paragraph_runs`.
template <typename Style, typename Run>
std::vector<std::pair<std::size_t, Style>> normalise(const std::string& text, const std::vector<Run>& stored,
                                                     const Style& fallback) {
  // The result lists runs in text order whose byte lengths add up to text.size(), whatever the
  // stored lengths were. Neighbouring runs of equal style are not merged.
  std::vector<std::pair<std::size_t, Style>> out;
  const std::size_t total = text.size();
  // Empty text still yields one run of length 0, so the caller has a style to work with. The first
  // stored style wins over the fallback, whatever length it was stored with.
  if (total == 0) {
    out.emplace_back(0, stored.empty() ? fallback : stored.front().style);
    return out;
  }
  std::size_t pos = 0;
  for (const Run& run : stored) {
    if (pos >= total) break;
    // Comparing with the room left avoids overflow in pos + run.len: with total 10 and pos 4, a
    // length of 100 exceeds 6 and gives end 10. The loop below then moves an end that falls on a
    // UTF-8 continuation byte forward, so a run of length 1 over the two-byte character C3 A9 ends
    // at 2.
    std::size_t end = run.len > total - pos ? total : pos + run.len;  // saturating, then clamped
    while (end < total && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    // Zero-length runs are dropped. Bytes gained by rounding up are not taken off the next run:
    // lengths 1 and 1 over a two-byte character followed by "a" give runs of 2 and 1.
    if (end > pos) {
      out.emplace_back(end - pos, run.style);
      pos = end;
    }
  }
  // Text beyond the last run takes that run's style: for 10 bytes and lengths 3 and 4, the second
  // run grows to 7. The fallback covers the text only when no stored run contributed.
  if (pos < total) {
    if (!out.empty()) {
      out.back().first += total - pos;
    } else {
      out.emplace_back(total, fallback);
    }
  }
  if (out.empty()) out.emplace_back(0, fallback);
  return out;
}

}  // namespace

std::string_view name(Orientation v) { return kOrientationNames.name(v); }
std::string_view name(AntiAlias v) { return kAntiAliasNames.name(v); }
std::string_view name(Caps v) { return kCapsNames.name(v); }
std::string_view name(BaselinePosition v) { return kPositionNames.name(v); }
std::string_view name(Kerning v) { return kKerningNames.name(v); }
std::string_view name(TextAlign v) { return kAlignNames.name(v); }
std::string_view name(TextDirection v) { return kDirectionNames.name(v); }

// ---- JSON ------------------------------------------------------------------------------------

json::Status color_from_json(const json::Value& value, json::Source source, Color& out) {
  Color color;
  // The field reads are not tested one by one; finish() is the point where a failure leaves the
  // function. Reading into a local keeps `out` unchanged in that case.
  json::RecordReader r(value, source, "struct Color", 3);
  r.required("mode", color.mode, [](const json::Value& v, json::Source, corvanthel_color::ColorMode& m) {
    return read_color_mode(v, m);
  });
  r.required("c", color.c, read_components);
  r.required("alpha", color.alpha);
  CORVANTHEL_TRY(r.finish());
  out = color;
  return {};
}

json::Result<CharStyle> CharStyle::from_json(const json::Value& value) {
  CharStyle s;
  // The text:: qualifier is needed: inside a member function an unqualified from_json finds the
  // member itself, which hides the free overloads.
  CORVANTHEL_TRY(text::from_json(value, json::Source::Tree, s));
  return s;
}

json::Result<ParagraphStyle> ParagraphStyle::from_json(const json::Value& value) {
  ParagraphStyle s;
  CORVANTHEL_TRY(text::from_json(value, json::Source::Tree, s));
  return s;
}

// ---- Text layer ------------------------------------------------------------------------------

std::vector<std::pair<std::size_t, CharStyle>> TextLayer::char_runs() const {
  // Only the three summary fields come from the layer; the rest of the fallback keeps the defaults
  // of CharStyle.
  CharStyle fallback;
  fallback.font_family = font_family;
  fallback.size_pt = size_pt;
  fallback.color = color;
  return normalise(text, runs, fallback);
}

std::vector<std::pair<std::size_t, ParagraphStyle>> TextLayer::paragraph_runs() const {
  // Here the fallback is a plain default style, not one built from the layer.
  return normalise(text, paragraphs, ParagraphStyle{});
}

void TextLayer::sync_summary() {
  // With no runs the summary is itself the style that char_runs falls back on, so it must stay as
  // it is. Otherwise the first stored run counts even at length 0, although char_runs drops such a
  // run when there is text.
  if (runs.empty()) return;
  const CharStyle& first = runs.front().style;
  font_family = first.font_family;
  size_pt = first.size_pt;
  color = first.color;
}

bool operator==(const TextLayer& a, const TextLayer& b) {
  // Runs are compared as stored, not as normalised: one run of 5 bytes and two runs of 2 and 3
  // bytes in the same style make two layers unequal.
  return a.text == b.text && a.font_family == b.font_family && a.size_pt == b.size_pt &&
         a.color == b.color && a.transform == b.transform && a.cache == b.cache &&
         same_bytes(a.psd_raw, b.psd_raw) && a.runs == b.runs && a.paragraphs == b.paragraphs &&
         a.shape == b.shape && a.orientation == b.orientation && a.antialias == b.antialias &&
         a.warp == b.warp && a.path == b.path;
}

// ---- Diagnostic forms ------------------------------------------------------------------------

std::string debug_string(Orientation v) { return std::string(name(v)); }
// An enumerator prints as its bare name, the same text its JSON form uses.
std::string debug_string(AntiAlias v) { return std::string(name(v)); }
std::string debug_string(Caps v) { return std::string(name(v)); }
std::string debug_string(BaselinePosition v) { return std::string(name(v)); }
std::string debug_string(Kerning v) { return std::string(name(v)); }
std::string debug_string(TextAlign v) { return std::string(name(v)); }
std::string debug_string(TextDirection v) { return std::string(name(v)); }

std::string debug_string(const FontFeature& v) {
  return detail::Rec("FontFeature").f("tag", v.tag).f("value", v.value).done();
}

std::string debug_string(const FontVariation& v) {
  return detail::Rec("FontVariation").f("axis", v.axis).f("value", v.value).done();
}

std::string debug_string(const CharStyle& v) {
  // The fields follow the order of the JSON mapping for CharStyle. Nothing ties the two lists
  // together, so a field added to the style has to be added to both by hand.
  return detail::Rec("CharStyle")
      .f("font_family", v.font_family)
      .f("font_style", v.font_style)
      .f("postscript_name", v.postscript_name)
      .f("weight", v.weight)
      .f("italic", v.italic)
      .f("size_pt", v.size_pt)
      .f("color", v.color)
      .f("tracking", v.tracking)
      .f("leading_pt", v.leading_pt)
      .f("baseline_shift_pt", v.baseline_shift_pt)
      .f("horizontal_scale", v.horizontal_scale)
      .f("vertical_scale", v.vertical_scale)
      .f("underline", v.underline)
      .f("strikethrough", v.strikethrough)
      .f("faux_bold", v.faux_bold)
      .f("faux_italic", v.faux_italic)
      .f("kerning", v.kerning)
      .f("kern", v.kern)
      .f("caps", v.caps)
      .f("position", v.position)
      .f("ligatures", v.ligatures)
      .f("discretionary_ligatures", v.discretionary_ligatures)
      .f("features", v.features)
      .f("variations", v.variations)
      .f("language", v.language)
      .f("style_sheet", v.style_sheet)
      .done();
}

std::string debug_string(const ParagraphStyle& v) {
  return detail::Rec("ParagraphStyle")
      .f("align", v.align)
      .f("first_line_indent_pt", v.first_line_indent_pt)
      .f("start_indent_pt", v.start_indent_pt)
      .f("end_indent_pt", v.end_indent_pt)
      .f("space_before_pt", v.space_before_pt)
      .f("space_after_pt", v.space_after_pt)
      .f("auto_leading", v.auto_leading)
      .f("direction", v.direction)
      .f("hyphenate", v.hyphenate)
      .f("every_line_composer", v.every_line_composer)
      .f("style_sheet", v.style_sheet)
      .done();
}

std::string debug_string(const TextRun& v) {
  // The braces make the compiler reject a conversion that could lose part of the length.
  return detail::Rec("TextRun").f("len", std::uint64_t{v.len}).f("style", v.style).done();
}

std::string debug_string(const ParagraphRun& v) {
  return detail::Rec("ParagraphRun").f("len", std::uint64_t{v.len}).f("style", v.style).done();
}

std::string debug_string(const TextShape& v) {
  // get_if gives null for an alternative other than Box, so whatever is not a box prints as
  // "Point".
  if (const auto* box = std::get_if<TextShape::Box>(&v.value))
    return detail::Rec("Box").f("x", box->x).f("y", box->y).f("width", box->width).f("height", box->height).done();
  return "Point";
}

std::string debug_string(const TextWarp& v) {
  return detail::Rec("TextWarp")
      .f("style", v.style)
      .f("value", v.value)
      .f("horizontal_distortion", v.horizontal_distortion)
      .f("vertical_distortion", v.vertical_distortion)
      .f("horizontal", v.horizontal)
      .done();
}

std::string debug_string(const TextPath& v) {
  return detail::Rec("TextPath").f("segments", v.segments).f("closed", v.closed).f("start", v.start).done();
}

std::string debug_string(const TextLayer& v) {
  // Shows the same fields that operator== compares, with runs as stored, so a length that
  // char_runs would clamp appears here unaltered.
  return detail::Rec("TextLayer")
      .f("text", v.text)
      .f("font_family", v.font_family)
      .f("size_pt", v.size_pt)
      .f("color", v.color)
      .f("transform", v.transform)
      .f("cache", v.cache)
      .f("psd_raw", v.psd_raw)
      .f("runs", v.runs)
      .f("paragraphs", v.paragraphs)
      .f("shape", v.shape)
      .f("orientation", v.orientation)
      .f("antialias", v.antialias)
      .f("warp", v.warp)
      .f("path", v.path)
      .done();
}

}  // namespace corvanthel_doc::text
