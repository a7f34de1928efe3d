/*
 * Translates a character style into the properties and settings strings that text layout takes.
 * shaping_props fills in the size, weight, spacing, decoration and language, and style_props
 * starts from that result and adds the font stack, features and variations. Malformed tags and
 * unusable languages are left out instead of being reported.
 */
#include "corvanthel_text/style_map.hpp"

#include <unicode/locid.h>

#include <algorithm>
#include <cmath>

#include "corvanthel_base/float_text.hpp"

namespace corvanthel_text::layout {

namespace T = corvanthel_doc::text;

namespace {

bool well_formed_tag(std::string_view tag) {
  return tag.size() == 4 && std::all_of(tag.begin(), tag.end(),
                                        [](char c) { return static_cast<unsigned char>(c) < 128; });
}

// Returns the tag in ICU's canonical form, so "EN-us" becomes "en-US". An empty, unparsable or
// undetermined ("und") language gives nothing.
std::optional<std::string> language_tag(const std::optional<std::string>& language) {
  if (!language || language->empty()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale loc = icu::Locale::forLanguageTag(*language, status);
  if (U_FAILURE(status) || loc.isBogus()) return std::nullopt;
  std::string out;
  status = U_ZERO_ERROR;
  out = loc.toLanguageTag<std::string>(status);
  if (U_FAILURE(status) || out.empty() || out == "und") return std::nullopt;
  return out;
}

}  // namespace

// Drops quotes and backslashes instead of escaping them, so a name cannot end its own quoted
// string inside the comma-separated stack.
std::string quote(std::string_view name) {
  std::string out = "\"";
  for (char c : name)
    if (c != '"' && c != '\\') out += c;
  out += '"';
  return out;
}

std::vector<FeatureEntry> feature_list(const T::CharStyle& style) {
  std::vector<FeatureEntry> out;
  // Kerning is switched off both for a mode other than Metrics and when the style has a manual
  // kern value.
  if (style.kerning != T::Kerning::Metrics || style.kern != 0.0f) out.emplace_back("kern", 0);
  if (!style.ligatures) {
    out.emplace_back("liga", 0);
    out.emplace_back("clig", 0);
  }
  if (style.discretionary_ligatures) out.emplace_back("dlig", 1);
  if (style.caps == T::Caps::SmallCaps) out.emplace_back("smcp", 1);
  // The style's own features go last, after the entries derived from its switches, even when a tag
  // repeats.
  for (const T::FontFeature& f : style.features)
    if (well_formed_tag(f.tag)) out.emplace_back(f.tag, f.value);
  return out;
}

// The entries ("liga", 0) and ("dlig", 1) give: "liga" 0, "dlig" 1. No entries give an empty
// string.
std::string settings_text(std::span<const FeatureEntry> entries) {
  std::string out;
  for (const auto& [tag, value] : entries) {
    if (!out.empty()) out += ", ";
    out += "\"" + tag + "\" " + std::to_string(value);
  }
  return out;
}

StyleProps shaping_props(const T::CharStyle& style, std::uint32_t run, float scale) {
  StyleProps p;
  // The floor keeps the size positive for a zero or negative size or scale, and the spacing below
  // is computed from the floored size.
  const float size = std::max(style.size_pt * scale, 0.01f);
  p.font_size = size;
  p.font_weight = static_cast<float>(std::clamp<int>(style.weight, 1, 1000));
  p.italic = style.italic;
  // Tracking is in thousandths of the font size: size 20 with tracking 50 adds 1.0.
  p.letter_spacing = size * style.tracking / 1000.0f;
  if (style.faux_bold)
    p.letter_spacing += size * (style.faux_italic ? 0.02880859375f : 0.02685546875f);
  p.underline = style.underline;
  p.strikethrough = style.strikethrough;
  p.brush = {run, 0};
  p.locale = language_tag(style.language);
  return p;
}

// The stack lists the style's own family, then the given families in order, then sans-serif. That
// last name is unquoted because it is a generic family and not the name of a font.
StyleProps style_props(const T::CharStyle& style, std::span<const std::string> families,
                       std::uint32_t run, float scale) {
  StyleProps p = shaping_props(style, run, scale);
  auto stack = [&](std::string_view name) {
    if (!p.font_stack.empty()) p.font_stack += ", ";
    p.font_stack += name;
  };
  if (!style.font_family.empty()) stack(quote(style.font_family));
  for (const std::string& f : families) stack(quote(f));
  stack("sans-serif");
  const std::vector<FeatureEntry> features = feature_list(style);
  p.features = settings_text(features);
  for (const T::FontVariation& v : style.variations) {
    if (!well_formed_tag(v.axis)) continue;
    if (!p.variations.empty()) p.variations += ", ";
    p.variations += "\"" + v.axis + "\" " + corvanthel_base::float_text(v.value);
  }
  return p;
}

}  // namespace corvanthel_text::layout
