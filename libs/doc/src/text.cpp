#include "corvanthel_doc/text.hpp"

#include <cmath>
#include <limits>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_doc/text_json.hpp"
#include "debug_text.hpp"

namespace corvanthel_doc::text {

namespace {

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
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = corvanthel_color::name(corvanthel_color::kColorModes[i]);
  return names;
}();

// An f32 member: the float widened exactly, or null when it is not finite.
json::Value number(float v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

template <typename E, std::size_t N>
json::Value variant_name(const corvanthel_base::EnumNames<E, N>& names, E v) {
  return json::Value(names.name(v));
}

// A plain enumeration: the variant name, or an object whose single key names the variant and
// holds null. A known name holding anything else fails with "expected unit".
template <typename E, std::size_t N>
json::Status read_enum(const json::Value& v, const corvanthel_base::EnumNames<E, N>& names,
                       E& out) {
  return json::read_unit_enum(v, std::span<const std::string_view>(names.names), out, json::kUnit);
}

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
  std::vector<std::pair<std::size_t, Style>> out;
  const std::size_t total = text.size();
  if (total == 0) {
    out.emplace_back(0, stored.empty() ? fallback : stored.front().style);
    return out;
  }
  std::size_t pos = 0;
  for (const Run& run : stored) {
    if (pos >= total) break;
    std::size_t end = run.len > total - pos ? total : pos + run.len;  // saturating, then clamped
    while (end < total && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    if (end > pos) {
      out.emplace_back(end - pos, run.style);
      pos = end;
    }
  }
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

json::Value color_to_json(const Color& color) {
  json::Array c;
  for (float v : color.c) c.push_back(number(v));
  return json::Object{{"mode", json::Value(corvanthel_color::name(color.mode))},
                      {"c", std::move(c)},
                      {"alpha", number(color.alpha)}};
}

json::Status color_from_json(const json::Value& value, json::Source source, Color& out) {
  Color color;
  json::RecordReader r(value, source, "struct Color", 3);
  r.required("mode", color.mode, [](const json::Value& v, json::Source, corvanthel_color::ColorMode& m) {
    return read_color_mode(v, m);
  });
  r.required("c", color.c, read_components);
  r.required("alpha", color.alpha);
  CORVANTHEL_JSON_TRY(r.finish());
  out = color;
  return {};
}

json::Status from_json(const json::Value& value, json::Source source, FontFeature& out) {
  FontFeature f;
  json::RecordReader r(value, source, "struct FontFeature", 2);
  r.required("tag", f.tag);
  r.required("value", f.value);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(f);
  return {};
}

json::Status from_json(const json::Value& value, json::Source source, FontVariation& out) {
  FontVariation f;
  json::RecordReader r(value, source, "struct FontVariation", 2);
  r.required("axis", f.axis);
  r.required("value", f.value);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(f);
  return {};
}

void write_features(json::Object& object, const std::vector<FontFeature>& features) {
  json::Array a;
  a.reserve(features.size());
  for (const FontFeature& f : features) a.push_back(json::Object{{"tag", f.tag}, {"value", f.value}});
  object.insert_or_assign("features", std::move(a));
}

void write_variations(json::Object& object, const std::vector<FontVariation>& variations) {
  json::Array a;
  a.reserve(variations.size());
  for (const FontVariation& v : variations)
    a.push_back(json::Object{{"axis", v.axis}, {"value", number(v.value)}});
  object.insert_or_assign("variations", std::move(a));
}

void write_direction(json::Object& object, TextDirection direction) {
  object.insert_or_assign("direction", variant_name(kDirectionNames, direction));
}
void write_position(json::Object& object, BaselinePosition position) {
  object.insert_or_assign("position", variant_name(kPositionNames, position));
}
void write_caps(json::Object& object, Caps caps) {
  object.insert_or_assign("caps", variant_name(kCapsNames, caps));
}
void write_kerning(json::Object& object, Kerning kerning) {
  object.insert_or_assign("kerning", variant_name(kKerningNames, kerning));
}

namespace {

json::Value optional_string(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(); }

}  // namespace

json::Value CharStyle::to_json() const {
  json::Object o;
  o.insert_or_assign("font_family", font_family);
  o.insert_or_assign("font_style", font_style);
  o.insert_or_assign("postscript_name", optional_string(postscript_name));
  o.insert_or_assign("weight", weight);
  o.insert_or_assign("italic", italic);
  o.insert_or_assign("size_pt", number(size_pt));
  o.insert_or_assign("color", color_to_json(color));
  o.insert_or_assign("tracking", number(tracking));
  o.insert_or_assign("leading_pt", leading_pt ? number(*leading_pt) : json::Value());
  o.insert_or_assign("baseline_shift_pt", number(baseline_shift_pt));
  o.insert_or_assign("horizontal_scale", number(horizontal_scale));
  o.insert_or_assign("vertical_scale", number(vertical_scale));
  o.insert_or_assign("underline", underline);
  o.insert_or_assign("strikethrough", strikethrough);
  o.insert_or_assign("faux_bold", faux_bold);
  o.insert_or_assign("faux_italic", faux_italic);
  write_kerning(o, kerning);
  o.insert_or_assign("kern", number(kern));
  write_caps(o, caps);
  write_position(o, position);
  o.insert_or_assign("ligatures", ligatures);
  o.insert_or_assign("discretionary_ligatures", discretionary_ligatures);
  write_features(o, features);
  write_variations(o, variations);
  o.insert_or_assign("language", optional_string(language));
  if (style_sheet) o.insert_or_assign("style_sheet", *style_sheet);
  return o;
}

json::Result<CharStyle> CharStyle::from_json(const json::Value& value) {
  CharStyle s;
  CORVANTHEL_JSON_TRY(text::from_json(value, json::Source::Tree, s));
  return s;
}

json::Value ParagraphStyle::to_json() const {
  json::Object o;
  o.insert_or_assign("align", variant_name(kAlignNames, align));
  o.insert_or_assign("first_line_indent_pt", number(first_line_indent_pt));
  o.insert_or_assign("start_indent_pt", number(start_indent_pt));
  o.insert_or_assign("end_indent_pt", number(end_indent_pt));
  o.insert_or_assign("space_before_pt", number(space_before_pt));
  o.insert_or_assign("space_after_pt", number(space_after_pt));
  o.insert_or_assign("auto_leading", number(auto_leading));
  write_direction(o, direction);
  o.insert_or_assign("hyphenate", hyphenate);
  o.insert_or_assign("every_line_composer", every_line_composer);
  if (style_sheet) o.insert_or_assign("style_sheet", *style_sheet);
  return o;
}

json::Result<ParagraphStyle> ParagraphStyle::from_json(const json::Value& value) {
  ParagraphStyle s;
  CORVANTHEL_JSON_TRY(text::from_json(value, json::Source::Tree, s));
  return s;
}

// ---- Text layer ------------------------------------------------------------------------------

std::vector<std::pair<std::size_t, CharStyle>> TextLayer::char_runs() const {
  CharStyle fallback;
  fallback.font_family = font_family;
  fallback.size_pt = size_pt;
  fallback.color = color;
  return normalise(text, runs, fallback);
}

std::vector<std::pair<std::size_t, ParagraphStyle>> TextLayer::paragraph_runs() const {
  return normalise(text, paragraphs, ParagraphStyle{});
}

void TextLayer::sync_summary() {
  if (runs.empty()) return;
  const CharStyle& first = runs.front().style;
  font_family = first.font_family;
  size_pt = first.size_pt;
  color = first.color;
}

bool operator==(const TextLayer& a, const TextLayer& b) {
  return a.text == b.text && a.font_family == b.font_family && a.size_pt == b.size_pt &&
         a.color == b.color && a.transform == b.transform && a.cache == b.cache &&
         same_bytes(a.psd_raw, b.psd_raw) && a.runs == b.runs && a.paragraphs == b.paragraphs &&
         a.shape == b.shape && a.orientation == b.orientation && a.antialias == b.antialias &&
         a.warp == b.warp && a.path == b.path;
}

// ---- Diagnostic forms ------------------------------------------------------------------------

std::string debug_string(Orientation v) { return std::string(name(v)); }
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
  return detail::Rec("TextRun").f("len", std::uint64_t{v.len}).f("style", v.style).done();
}

std::string debug_string(const ParagraphRun& v) {
  return detail::Rec("ParagraphRun").f("len", std::uint64_t{v.len}).f("style", v.style).done();
}

std::string debug_string(const TextShape& v) {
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
