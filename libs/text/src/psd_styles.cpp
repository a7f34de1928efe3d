/*
 * Converts between the engine-data dictionaries of character and paragraph sheets and the
 * document's style structs, in both directions. Reading goes through Lookup, which lays a sheet's
 * own entries over those of the sheet it inherits from and lets the readers supply defaults for
 * what neither has. Lengths are multiplied by `scale` on reading and divided by it on writing, so
 * both directions need the same non-zero factor. Fonts travel as indexes into a list the caller
 * keeps, with postscript_for giving the name to look up there.
 */
#include "corvanthel_text/psd_styles.hpp"

#include <array>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "corvanthel_text/fonts.hpp"

namespace corvanthel_text::psd {

namespace T = corvanthel_doc::text;
using engine_data::Value;

// Both directions walk this table, so a row added here is read and written at once. Font features
// whose tag is not listed have no key and are left out on writing.
const std::array<FeatureKey, 8> kFeatureKeys{{
    {"ContextualLigatures", "calt"},
    {"Swash", "swsh"},
    {"OldStyle", "onum"},
    {"StylisticAlternates", "salt"},
    {"Titling", "titl"},
    {"Ornaments", "ornm"},
    {"Ordinals", "ordn"},
    {"Fractions", "frac"},
}};

namespace {

// The first entry of `key` in `own`, else in `inherited`; a non-dictionary counts as empty.
class Lookup {
 public:
  // Keeps a pointer and a reference, not copies, so both dictionaries must outlive the Lookup.
  Lookup(const Value* inherited, const Value& own) : inherited_(inherited), own_(own) {}

  [[nodiscard]] const Value* find(std::string_view key) const {
    // An entry in `own` hides the inherited one even if its kind is unreadable; the typed getters
    // then give none and the caller's default applies, not the inherited value.
    if (const Value* v = own_.get(key)) return v;
    return inherited_ != nullptr ? inherited_->get(key) : nullptr;
  }
  [[nodiscard]] std::optional<float> number(std::string_view key) const {
    const Value* v = find(key);
    if (v == nullptr) return std::nullopt;
    if (auto d = v->as_f64()) return static_cast<float>(*d);
    return std::nullopt;
  }
  [[nodiscard]] std::optional<bool> flag(std::string_view key) const {
    const Value* v = find(key);
    if (v == nullptr) return std::nullopt;
    if (const auto* b = v->as<bool>()) return *b;
    // Integers are accepted as flags, with any non-zero value true. Other kinds, floats included,
    // give none.
    if (const auto* i = v->as<std::int64_t>()) return *i != 0;
    return std::nullopt;
  }
  // An integer, or a float truncated toward zero; none for negative or unreadable values.
  [[nodiscard]] std::optional<std::size_t> index(std::string_view key) const {
    const Value* v = find(key);
    if (v == nullptr) return std::nullopt;
    if (const auto* i = v->as<std::int64_t>()) {
      if (*i >= 0) return static_cast<std::size_t>(*i);
    } else if (const auto* d = v->as<double>()) {
      const double t = std::trunc(*d);
      // The upper bound keeps the cast within range, and NaN fails both comparisons. So 2.9 gives
      // 2, -0.5 truncates to zero and gives 0, and -1.0 gives none.
      if (t >= 0 && t < 9e15) return static_cast<std::size_t>(t);
    }
    return std::nullopt;
  }

 private:
  const Value* inherited_;
  const Value& own_;
};

// The colour mode follows from how many numbers Values holds, alpha first: 1, 0.2, 0.4, 0.6 is an
// opaque RGB colour. The Type entry is not consulted. Any other count gives the default colour of
// a fresh CharStyle.
corvanthel_color::Color fill_color(const Value* fill) {
  T::CharStyle defaults;
  const Value* values = fill != nullptr ? fill->get("Values") : nullptr;
  const auto* array = values != nullptr ? values->as<Value::Array>() : nullptr;
  if (array == nullptr) return defaults.color;
  std::array<float, 5> n{};
  std::size_t count = 0;
  for (const auto& item : *array) {
    if (auto d = item.as_f64()) {
      if (count < n.size()) n[count] = static_cast<float>(*d);
      // Counting goes on past the five stored numbers, so that a longer list falls to the default
      // case and is not taken for CMYK.
      ++count;
    }
  }
  using corvanthel_color::ColorMode;
  switch (count) {
    case 2: return {ColorMode::Grayscale, {n[1], 0, 0, 0}, n[0]};
    case 4: return {ColorMode::Rgb, {n[1], n[2], n[3], 0}, n[0]};
    case 5: return {ColorMode::Cmyk, {n[1], n[2], n[3], n[4]}, n[0]};
    default: return defaults.color;
  }
}

}  // namespace

// Builds a complete style from `own` over `inherited`, which may be null. `fonts` must be the list
// that the Font indexes refer to.
T::CharStyle char_style(const Value* inherited, const Value& own, std::span<const std::string> fonts,
                        float scale) {
  const Lookup at(inherited, own);
  T::CharStyle s;
  // With no usable font index the family, weight and PostScript name keep the CharStyle defaults.
  // The exact name is kept beside the guessed family so that postscript_for can return it
  // unchanged.
  if (auto font = at.index("Font"); font && *font < fonts.size()) {
    auto guess = fonts::guess_from_postscript(fonts[*font]);
    s.font_family = std::move(guess.family);
    s.weight = guess.weight;
    s.italic = guess.italic;
    s.postscript_name = fonts[*font];
  }
  if (auto v = at.number("FontSize")) s.size_pt = *v * scale;
  // Fixed leading needs an explicit false: when the flag is absent, a Leading value is ignored and
  // the style stays on automatic leading.
  if (at.flag("AutoLeading") == false) {
    if (auto v = at.number("Leading")) s.leading_pt = *v * scale;
  }
  s.tracking = at.number("Tracking").value_or(0.0f);
  s.baseline_shift_pt = at.number("BaselineShift").value_or(0.0f) * scale;
  s.horizontal_scale = at.number("HorizontalScale").value_or(1.0f);
  s.vertical_scale = at.number("VerticalScale").value_or(1.0f);
  s.faux_bold = at.flag("FauxBold").value_or(false);
  s.faux_italic = at.flag("FauxItalic").value_or(false);
  s.underline = at.flag("Underline").value_or(false);
  s.strikethrough = at.flag("Strikethrough").value_or(false);
  s.ligatures = at.flag("Ligatures").value_or(true);
  s.discretionary_ligatures = at.flag("DLigatures").value_or(false);
  for (const auto& [key, tag] : kFeatureKeys) {
    // Compared with true because the flag is optional; an absent one adds no feature.
    if (at.flag(key) == true) s.features.push_back(T::FontFeature{std::string(tag), 1});
  }
  s.kerning = at.flag("AutoKerning").value_or(true) ? T::Kerning::Metrics : T::Kerning::Off;
  if (auto v = at.number("Kerning"); v && std::isfinite(*v)) s.kern = *v;
  const auto caps = at.index("FontCaps");
  s.caps = caps == 1u ? T::Caps::SmallCaps : caps == 2u ? T::Caps::AllCaps : T::Caps::Normal;
  const auto baseline = at.index("FontBaseline");
  s.position = baseline == 1u   ? T::BaselinePosition::Superscript
               : baseline == 2u ? T::BaselinePosition::Subscript
                                : T::BaselinePosition::Normal;
  s.color = fill_color(at.find("FillColor"));
  return s;
}

T::ParagraphStyle para_style(const Value* inherited, const Value& own, float scale) {
  const Lookup at(inherited, own);
  T::ParagraphStyle p;
  // Position in this table is the Justification number in the block, so 2 is centred. Numbers past
  // the end leave the default alignment.
  static constexpr std::array<T::TextAlign, 7> kAlign{
      T::TextAlign::Left,        T::TextAlign::Right,        T::TextAlign::Center,
      T::TextAlign::JustifyLeft, T::TextAlign::JustifyRight, T::TextAlign::JustifyCenter,
      T::TextAlign::JustifyAll};
  if (auto j = at.index("Justification"); j && *j < kAlign.size()) p.align = kAlign[*j];
  p.first_line_indent_pt = at.number("FirstLineIndent").value_or(0.0f) * scale;
  p.start_indent_pt = at.number("StartIndent").value_or(0.0f) * scale;
  p.end_indent_pt = at.number("EndIndent").value_or(0.0f) * scale;
  p.space_before_pt = at.number("SpaceBefore").value_or(0.0f) * scale;
  p.space_after_pt = at.number("SpaceAfter").value_or(0.0f) * scale;
  // In a paragraph sheet AutoLeading is a factor of the type size, not a flag as in a character
  // sheet, so `scale` does not apply.
  p.auto_leading = at.number("AutoLeading").value_or(1.2f);
  p.hyphenate = at.flag("AutoHyphenate").value_or(false);
  p.every_line_composer = at.flag("EveryLineComposer").value_or(true);
  return p;
}

// Rounds to the nearest whole unit, halves away from zero: 12.5 gives 13. Clamping comes before
// the cast so that huge values can't overflow it; NaN and infinities give 0.
std::int64_t kerning_units(float kern) {
  if (!std::isfinite(kern)) return 0;
  return static_cast<std::int64_t>(std::clamp(std::round(static_cast<double>(kern)), -10000.0, 10000.0));
}

// The counterpart of char_style: 12 pt at scale 0.24 is written as FontSize 50. `font_index` is
// stored unchecked, so it must fit the font list written to the same block.
Value style_sheet_data(const T::CharStyle& style, std::int64_t font_index, float scale) {
  Value::Dict d;
  // Appends without looking for an earlier entry, so each key may be added only once.
  auto add = [&](std::string_view key, Value v) { d.push_back(engine_data::Entry{std::string(key), std::move(v)}); };
  add("Font", Value::integer(font_index));
  add("FontSize", Value::real(static_cast<double>(style.size_pt / scale)));
  add("FauxBold", Value::boolean(style.faux_bold));
  add("FauxItalic", Value::boolean(style.faux_italic));
  add("AutoLeading", Value::boolean(!style.leading_pt.has_value()));
  // Leading is written only for fixed leading, in step with the AutoLeading flag above.
  if (style.leading_pt) add("Leading", Value::real(static_cast<double>(*style.leading_pt / scale)));
  add("HorizontalScale", Value::real(style.horizontal_scale));
  add("VerticalScale", Value::real(style.vertical_scale));
  // Rounded half away from zero, saturating at the 64-bit range (a NaN gives 0).
  const double tracking = std::round(static_cast<double>(style.tracking));
  // The limits of 9.2e18 lie just inside the 64-bit range of about 9.22e18, so the final cast only
  // meets values it can hold. NaN is tested first because it would fail both comparisons and reach
  // the cast.
  add("Tracking", Value::integer(std::isnan(tracking) ? 0
                                 : tracking >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                                 : tracking <= -9.2e18 ? std::numeric_limits<std::int64_t>::min()
                                                       : static_cast<std::int64_t>(tracking)));
  // The flag holds only on or off, so every kerning mode except Off reads back as Metrics.
  add("AutoKerning", Value::boolean(style.kerning != T::Kerning::Off));
  add("Kerning", Value::integer(kerning_units(style.kern)));
  add("BaselineShift", Value::real(static_cast<double>(style.baseline_shift_pt / scale)));
  // Caps and position are written as their enum values, so those enums must keep the numbers that
  // char_style tests for: 1 and 2 for the special cases, 0 for normal.
  add("FontCaps", Value::integer(static_cast<std::int64_t>(style.caps)));
  add("FontBaseline", Value::integer(static_cast<std::int64_t>(style.position)));
  add("Underline", Value::boolean(style.underline));
  add("Strikethrough", Value::boolean(style.strikethrough));
  add("Ligatures", Value::boolean(style.ligatures));
  add("DLigatures", Value::boolean(style.discretionary_ligatures));
  const auto& c = style.color;
  // Alpha leads the list, where fill_color expects it.
  Value::Array values{Value::real(c.alpha)};
  std::int64_t type = 1;
  using corvanthel_color::ColorMode;
  if (c.mode == ColorMode::Grayscale) {
    type = 0;
    values.push_back(Value::real(c.c[0]));
  } else if (c.mode == ColorMode::Cmyk) {
    type = 2;
    for (float v : c.c) values.push_back(Value::real(v));
  } else {
    // Modes other than grayscale and CMYK are converted to RGB, matching the type of 1 set above.
    for (float v : c.to_rgb()) values.push_back(Value::real(v));
  }
  add("FillColor", Value(Value::Dict{{"Type", Value::integer(type)}, {"Values", Value(std::move(values))}}));
  add("FillFlag", Value::boolean(true));
  for (const auto& [key, tag] : kFeatureKeys) {
    // A feature listed with value 0 counts as off. Its key is omitted, not written as false.
    const bool on = std::any_of(style.features.begin(), style.features.end(),
                                [&](const T::FontFeature& f) { return f.tag == tag && f.value != 0; });
    if (on) add(key, Value::boolean(true));
  }
  return Value(std::move(d));
}

Value paragraph_properties(const T::ParagraphStyle& style, float scale) {
  // Maps TextAlign values to Justification numbers, the reverse of kAlign in para_style. Values 1
  // and 2 trade places, as do 4 and 5, so the table depends on the enum's order and must change
  // along with it.
  static constexpr std::array<std::int64_t, 7> kJustification{0, 2, 1, 3, 5, 4, 6};
  return Value(Value::Dict{
      {"Justification", Value::integer(kJustification[static_cast<std::size_t>(style.align)])},
      {"FirstLineIndent", Value::real(static_cast<double>(style.first_line_indent_pt / scale))},
      {"StartIndent", Value::real(static_cast<double>(style.start_indent_pt / scale))},
      {"EndIndent", Value::real(static_cast<double>(style.end_indent_pt / scale))},
      {"SpaceBefore", Value::real(static_cast<double>(style.space_before_pt / scale))},
      {"SpaceAfter", Value::real(static_cast<double>(style.space_after_pt / scale))},
      {"AutoHyphenate", Value::boolean(style.hyphenate)},
      {"AutoLeading", Value::real(style.auto_leading)},
      {"LeadingType", Value::integer(0)},
      {"EveryLineComposer", Value::boolean(style.every_line_composer)},
  });
}

Value font_entry(std::string_view postscript_name) {
  return Value(Value::Dict{{"Name", Value::string(std::string(postscript_name))},
                           {"Script", Value::integer(0)},
                           {"FontType", Value::integer(1)},
                           {"Synthetic", Value::integer(0)}});
}

// A stored PostScript name wins. Otherwise one is composed from the family without its spaces, the
// weight and the slant: "Open Sans" at 700 italic gives "OpenSans-BoldItalic".
std::string postscript_for(const T::CharStyle& style) {
  if (style.postscript_name) return *style.postscript_name;
  std::string family;
  for (char c : style.font_family) {
    if (c != ' ') family += c;
  }
  if (family.empty()) family = "Inter";
  const auto w = style.weight;
  // Regular weight is handled apart because its italic is plain "-Italic", without a weight word.
  // It also lets the chain below go from Light straight to Medium, as 351 to 450 never gets there.
  if (w > 350 && w <= 450) return family + (style.italic ? "-Italic" : "-Regular");
  const std::string_view weight = w <= 150   ? "Thin"
                                  : w <= 250 ? "ExtraLight"
                                  : w <= 350 ? "Light"
                                  : w <= 550 ? "Medium"
                                  : w <= 650 ? "SemiBold"
                                  : w <= 750 ? "Bold"
                                  : w <= 850 ? "ExtraBold"
                                             : "Black";
  return family + "-" + std::string(weight) + (style.italic ? "Italic" : "");
}

}  // namespace corvanthel_text::psd
