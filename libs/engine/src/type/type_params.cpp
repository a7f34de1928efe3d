// The character and paragraph keys of the type commands' parameters, and the checks of the three
// keys with hard limits, which run before any document work.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "corvanthel_base/float_text.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_text/fonts.hpp"
#include "type/type_cmds.hpp"
#include "type/type_keys.hpp"

namespace corvanthel_engine::type_cmds {

namespace {

using json::Kind;

// The limits of a key that is refused outside them, in their shortest decimal form.
struct Limits {
  // The numbers are for comparing and the texts for messages; both come from the same decimal
  // form, so a message names exactly the limit that was applied.
  double lo, hi;
  std::string lo_text, hi_text;
};

// Goes through text because widening a float directly keeps its rounding error: 0.1f becomes about
// 0.1000000015, and a JSON 0.1 would then fall below the lower limit. Printed as "0.1" and parsed
// again, the limit equals the double that a caller's 0.1 yields.
double decimal(float limit) {
  return std::strtod(corvanthel_base::float_text(limit).c_str(), nullptr);
}

Limits limits_of(const params::Decl& d) {
  return {decimal(d.lo), decimal(d.hi), corvanthel_base::float_text(d.lo),
          corvanthel_base::float_text(d.hi)};
}

// Both limits are allowed values. Anything that is not a number fails, and so does a NaN, because
// its comparisons are false.
bool within(const json::Value& v, const Limits& l) {
  if (!v.is_number()) return false;
  const double x = commands::number_of(v);
  return x >= l.lo && x <= l.hi;
}

// Touches the letters A to Z only, whatever the locale, so the bytes of multi-byte UTF-8
// characters pass through unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Takes a hex string or an array of at least three entries; anything else gives no colour.
std::optional<Rgba> rgba_of(const json::Value& v) {
  if (v.is_string()) return commands::parse_hex(v.as_string());
  if (!v.is_array() || v.as_array().size() < 3) return std::nullopt;
  // color_param looks a colour up by key in an object, so the bare value is wrapped in one under a
  // key of its own.
  json::Object holder;
  holder.insert_or_assign("color", v);
  return commands::color_param(json::Value(std::move(holder)), "color", {});
}

// Ignores case. "off", "none" and "0" all mean Off, and a word that is not listed falls back to
// Metrics; refusing such words is the work of check_kerning. The manual amount is cleared as well,
// so that an earlier value does not stay behind beside the new mode.
void apply_kerning(text::CharStyle& style, const std::string& word) {
  const std::string w = ascii_lower(word);
  style.kerning = w == "optical"                            ? text::Kerning::Optical
                  : (w == "off" || w == "none" || w == "0") ? text::Kerning::Off
                                                            : text::Kerning::Metrics;
  style.kern = 0.0f;
}

// An unsigned integer keeps its low 16 bits, so 3 stays 3 and 65537 becomes 1. A boolean gives 1
// or 0, and a value of any other kind counts as switched on.
std::uint16_t feature_value(const json::Value& v) {
  if (v.kind() == Kind::UInt) return static_cast<std::uint16_t>(v.as_uint() & 0xFFFFu);
  if (v.is_bool()) return v.as_bool() ? 1 : 0;
  return 1;
}

using params::Field;

// Set when the request gives a style, weight or italic key but no PostScript name, which `d`
// stands for here. {"weight": 700} sets it; the same request with "postscriptName" added does not.
// apply then drops the stored PostScript name, which would otherwise go on naming the former face.
std::optional<std::string> fill_face_changed(CharProps& out, const json::Value& p,
                                             const params::Decl& d) {
  out.face_changed = (params::value_of(p, keys::kFontStyle) != nullptr ||
                      params::value_of(p, keys::kWeight) != nullptr ||
                      params::value_of(p, keys::kItalic) != nullptr) &&
                     params::value_of(p, d) == nullptr;
  return std::nullopt;
}

// A colour that cannot be read leaves the field empty, so the style keeps its colour and no error
// is reported.
std::optional<std::string> fill_char_color(CharProps& out, const json::Value& p,
                                           const params::Decl& d) {
  if (const json::Value* v = params::value_of(p, d)) out.color = rgba_of(*v);
  return std::nullopt;
}

// The field is an optional inside an optional: the outer one says whether leading was given, the
// inner one is empty for automatic leading. Null and "auto" therefore use emplace, since assigning
// nullopt would empty the outer one and read as "not given". Values of other kinds are ignored.
std::optional<std::string> fill_leading(CharProps& out, const json::Value& p,
                                        const params::Decl& d) {
  const json::Value* l = params::value_of(p, d);
  if (l == nullptr) return std::nullopt;
  if (l->is_null() || (l->is_string() && l->as_string() == "auto"))
    out.leading.emplace(std::nullopt);
  else if (l->is_number())
    out.leading.emplace(commands::number_of(*l));
  return std::nullopt;
}

// A number and a word go to separate fields, so at most one of them is filled here. The word is
// stored as it came and interpreted in apply_kerning.
std::optional<std::string> fill_kerning(CharProps& out, const json::Value& p,
                                        const params::Decl& d) {
  const json::Value* k = params::value_of(p, d);
  if (k == nullptr) return std::nullopt;
  if (k->is_number() && std::isfinite(commands::number_of(*k)))
    out.kern = commands::number_of(*k);
  else if (k->is_string())
    out.kerning = k->as_string();
  return std::nullopt;
}

// An empty object still fills the field with an empty list, so apply reports a change although no
// feature is touched.
std::optional<std::string> fill_features(CharProps& out, const json::Value& p,
                                         const params::Decl& d) {
  const json::Value* f = params::value_of(p, d);
  if (f == nullptr || !f->is_object()) return std::nullopt;
  auto& features = out.features.emplace();
  for (const auto& [tag, value] : f->as_object()) features.push_back({tag, feature_value(value)});
  return std::nullopt;
}

// An axis whose value is not a number, such as {"wght": null}, is kept with an empty value, which
// tells apply to remove that axis from the style.
std::optional<std::string> fill_variations(CharProps& out, const json::Value& p,
                                           const params::Decl& d) {
  const json::Value* v = params::value_of(p, d);
  if (v == nullptr || !v->is_object()) return std::nullopt;
  auto& axes = out.variations.emplace();
  for (const auto& [axis, value] : v->as_object())
    axes.emplace_back(axis, value.is_number()
                                ? std::optional(static_cast<float>(commands::number_of(value)))
                                : std::nullopt);
  return std::nullopt;
}

// A value that is not a string is recorded as given but empty, which clears the style's language;
// an absent key leaves the language alone.
std::optional<std::string> fill_language(CharProps& out, const json::Value& p,
                                         const params::Decl& d) {
  const json::Value* lang = params::value_of(p, d);
  if (lang == nullptr) return std::nullopt;
  out.language.emplace(lang->is_string() ? std::optional<std::string>(lang->as_string())
                                         : std::nullopt);
  return std::nullopt;
}

// The PostScript name key appears twice: once to read the name itself and once to let
// fill_face_changed test for its absence. The weight goes through not_nan because std::clamp would
// let a NaN pass and the later cast to an integer is undefined for it.
constexpr Field<CharProps> kCharFields[] = {
    params::field<&CharProps::family>(keys::kFontRead),
    params::field<&CharProps::postscript_name>(keys::kPostscriptName),
    params::field<&CharProps::font_style>(keys::kFontStyle),
    params::not_nan<&CharProps::weight>(keys::kWeight),
    params::field<&CharProps::italic>(keys::kItalic),
    params::field(keys::kPostscriptName, fill_face_changed),
    params::field<&CharProps::size>(keys::kSize),
    params::field(keys::kColor, fill_char_color),
    params::field<&CharProps::tracking>(keys::kTracking),
    params::field(keys::kLeading, fill_leading),
    params::field<&CharProps::baseline_shift>(keys::kBaselineShift),
    params::field<&CharProps::horizontal_scale>(keys::kHorizontalScale),
    params::field<&CharProps::vertical_scale>(keys::kVerticalScale),
    params::field<&CharProps::underline>(keys::kUnderline),
    params::field<&CharProps::strikethrough>(keys::kStrikethrough),
    params::field<&CharProps::faux_bold>(keys::kFauxBold),
    params::field<&CharProps::faux_italic>(keys::kFauxItalic),
    params::field<&CharProps::ligatures>(keys::kLigatures),
    params::field<&CharProps::discretionary_ligatures>(keys::kDiscretionaryLigatures),
    params::field(keys::kKerning, fill_kerning),
    params::field<&CharProps::baseline>(keys::kBaseline),
    params::field<&CharProps::caps>(keys::kCaps),
    params::field(keys::kFeatures, fill_features),
    params::field(keys::kVariations, fill_variations),
    params::field(keys::kLanguage, fill_language),
};

// Alignment, direction and composer are held as words here and turned into style values by apply.
constexpr Field<ParaProps> kParaFields[] = {
    params::field<&ParaProps::align>(keys::kAlign),
    params::field<&ParaProps::first_line_indent>(keys::kFirstLineIndent),
    params::field<&ParaProps::start_indent>(keys::kStartIndent),
    params::field<&ParaProps::end_indent>(keys::kEndIndent),
    params::field<&ParaProps::space_before>(keys::kSpaceBefore),
    params::field<&ParaProps::space_after>(keys::kSpaceAfter),
    params::field<&ParaProps::auto_leading>(keys::kAutoLeading),
    params::field<&ParaProps::direction>(keys::kDirection),
    params::field<&ParaProps::hyphenate>(keys::kHyphenate),
    params::field<&ParaProps::composer>(keys::kComposer),
};

// `v` as a float into `out`; whether there was one.
bool take_given(const std::optional<double>& v, float& out) {
  // An absent value leaves `out` as it was, which is how a partial request keeps the rest of a
  // style. The result feeds the `applied` flag of the callers.
  if (!v) return false;
  out = static_cast<float>(*v);
  return true;
}

bool take_given(const std::optional<bool>& v, bool& out) {
  if (!v) return false;
  out = *v;
  return true;
}

// A percentage into a scale factor of at least 0.01.
bool take_scale(const std::optional<double>& v, float& out) {
  if (!v) return false;
  // 150 becomes 1.5, while 0 and negative percentages end at 0.01, so that glyphs are neither
  // collapsed nor mirrored.
  out = std::max(static_cast<float>(*v / 100.0), 0.01f);
  return true;
}

}  // namespace

// Parameters that are not an object give a record with nothing set, which apply treats as no
// change.
CharProps read_char_props(const json::Value& params) {
  if (!params.is_object()) return {};
  return *params::read_record<CharProps>(params, kCharFields);
}

ParaProps read_para_props(const json::Value& params) {
  if (!params.is_object()) return {};
  return *params::read_record<ParaProps>(params, kParaFields);
}

// Returns whether a property was given, not whether the style ended up different. The order of the
// font steps matters: family first, then PostScript name, then the style name with the weight and
// slant guessed from it, and last the explicit weight and italic, which override the guesses.
bool apply(text::CharStyle& style, const CharProps& props) {
  bool applied = false;
  if (props.family) {
    style.font_family = *props.family;
    // The stored PostScript name belongs to the former family. It is cleared before the next step,
    // so a name sent along with the family survives.
    style.postscript_name.reset();
    applied = true;
  }
  if (props.postscript_name) {
    style.postscript_name = *props.postscript_name;
    applied = true;
  }
  if (props.font_style) {
    const std::string& fs = *props.font_style;
    style.font_style = fs;
    const std::string lower = ascii_lower(fs);
    // Also sets italic to false when neither word occurs, so going from "Bold Italic" to "Bold"
    // removes the slant.
    style.italic =
        lower.find("italic") != std::string::npos || lower.find("oblique") != std::string::npos;
    // The guesser expects a PostScript name of the form family, hyphen, style, so a dummy family
    // is put in front and spaces are left out: "Semi Bold" is passed as "X-SemiBold".
    std::string name = "X-";
    for (char c : fs)
      if (c != ' ') name += c;
    style.weight = corvanthel_text::fonts::guess_from_postscript(name).weight;
    applied = true;
  }
  if (props.weight) {
    // Clamped before the cast, since a value outside the range of 16 bits would have no defined
    // result. Fractions are cut off, so 450.9 gives 450.
    const double x = std::clamp<double>(*props.weight, keys::kWeight.lo, keys::kWeight.hi);
    style.weight = static_cast<std::uint16_t>(x);
    applied = true;
  }
  // The |= evaluates its right side each time. Written as `applied || take_given(...)`, the call
  // would be skipped once an earlier property had been applied, and its value lost.
  applied |= take_given(props.italic, style.italic);
  if (props.face_changed) style.postscript_name.reset();
  if (take_given(props.size, style.size_pt)) {
    // The limits of check_size_tracking are not tested here, so a size of 0 or below that reaches
    // this point is raised to 0.01 pt.
    style.size_pt = std::max(style.size_pt, 0.01f);
    applied = true;
  }
  if (props.color) {
    const Rgba& rgba = *props.color;
    // The colour is stored as RGB whatever the document's mode; the fourth component is left at
    // zero and alpha is kept separately.
    style.color = {corvanthel_color::ColorMode::Rgb, {rgba[0], rgba[1], rgba[2], 0.0f}, rgba[3]};
    applied = true;
  }
  applied |= take_given(props.tracking, style.tracking);
  if (props.leading) {
    // The outer optional is known to be set here; an empty inner one clears the fixed leading,
    // which makes it automatic.
    style.leading_pt =
        *props.leading ? std::optional(static_cast<float>(**props.leading)) : std::nullopt;
    applied = true;
  }
  applied |= take_given(props.baseline_shift, style.baseline_shift_pt);
  applied |= take_scale(props.horizontal_scale, style.horizontal_scale);
  applied |= take_scale(props.vertical_scale, style.vertical_scale);
  applied |= take_given(props.underline, style.underline);
  applied |= take_given(props.strikethrough, style.strikethrough);
  applied |= take_given(props.faux_bold, style.faux_bold);
  applied |= take_given(props.faux_italic, style.faux_italic);
  applied |= take_given(props.ligatures, style.ligatures);
  applied |= take_given(props.discretionary_ligatures, style.discretionary_ligatures);
  // A manual amount takes precedence over a word when a record holds both. It turns the kerning
  // mode off and is clamped, so 20000 is stored as 10000.
  if (props.kern) {
    style.kerning = text::Kerning::Off;
    style.kern =
        static_cast<float>(std::clamp<double>(*props.kern, keys::kKerning.lo, keys::kKerning.hi));
    applied = true;
  } else if (props.kerning) {
    apply_kerning(style, *props.kerning);
    applied = true;
  }
  if (props.baseline) {
    const std::string& b = *props.baseline;
    // The short forms "super" and "sub" are accepted beside the declared words, and an unknown
    // word gives the normal position.
    style.position = (b == "super" || b == "superscript") ? text::BaselinePosition::Superscript
                     : (b == "sub" || b == "subscript")   ? text::BaselinePosition::Subscript
                                                          : text::BaselinePosition::Normal;
    applied = true;
  }
  if (props.caps) {
    const std::string& c = *props.caps;
    style.caps = (c == "small" || c == "smallCaps") ? text::Caps::SmallCaps
                 : (c == "all" || c == "allCaps")   ? text::Caps::AllCaps
                                                    : text::Caps::Normal;
    applied = true;
  }
  if (props.features) {
    for (const text::FontFeature& given : *props.features) {
      // Removing the old entry first keeps one entry for each given tag, and the last value wins
      // if a tag is repeated. Features not mentioned stay. A feature given as 0 is kept with the
      // value 0, not removed.
      std::erase_if(style.features, [&](const text::FontFeature& e) { return e.tag == given.tag; });
      style.features.push_back(given);
    }
    applied = true;
  }
  if (props.variations) {
    for (const auto& [axis, value] : *props.variations) {
      std::erase_if(style.variations, [&](const text::FontVariation& e) { return e.axis == axis; });
      // With an empty value the axis has already been erased and nothing takes its place: {"wght":
      // null} removes the setting, {"wght": 650} replaces it.
      if (value) style.variations.push_back({axis, *value});
    }
    applied = true;
  }
  if (props.language) {
    style.language = *props.language;
    applied = true;
  }
  return applied;
}

bool apply(text::ParagraphStyle& style, const ParaProps& props) {
  bool applied = false;
  if (props.align) {
    static constexpr std::pair<std::string_view, text::TextAlign> kAligns[] = {
        {"center", text::TextAlign::Center},
        {"right", text::TextAlign::Right},
        {"justify", text::TextAlign::JustifyLeft},
        {"justifyLeft", text::TextAlign::JustifyLeft},
        {"justifyCenter", text::TextAlign::JustifyCenter},
        {"justifyRight", text::TextAlign::JustifyRight},
        {"justifyAll", text::TextAlign::JustifyAll},
    };
    // "left" is not in the table: it and unknown words both end at this default. "justify" and
    // "justifyLeft" mean the same alignment.
    style.align = text::TextAlign::Left;
    for (const auto& [word, align] : kAligns)
      if (*props.align == word) style.align = align;
    applied = true;
  }
  applied |= take_given(props.first_line_indent, style.first_line_indent_pt);
  applied |= take_given(props.start_indent, style.start_indent_pt);
  applied |= take_given(props.end_indent, style.end_indent_pt);
  applied |= take_given(props.space_before, style.space_before_pt);
  applied |= take_given(props.space_after, style.space_after_pt);
  if (props.auto_leading) {
    // A percentage becomes a factor, 120 giving 1.2; unlike the glyph scales it has no lower bound
    // here.
    style.auto_leading = static_cast<float>(*props.auto_leading / 100.0);
    applied = true;
  }
  if (props.direction) {
    const std::string& d = *props.direction;
    style.direction = d == "ltr"   ? text::TextDirection::Ltr
                      : d == "rtl" ? text::TextDirection::Rtl
                                   : text::TextDirection::Auto;
    applied = true;
  }
  applied |= take_given(props.hyphenate, style.hyphenate);
  if (props.composer) {
    // Only the two single-line words switch the every-line composer off; any other word switches
    // it on.
    style.every_line_composer = !(*props.composer == "single" || *props.composer == "singleLine");
    applied = true;
  }
  return applied;
}

bool apply_char_props(text::CharStyle& style, const json::Value& params) {
  return apply(style, read_char_props(params));
}

bool apply_para_props(text::ParagraphStyle& style, const json::Value& params) {
  return apply(style, read_para_props(params));
}

// Returns the message for a refused value, or nothing when the key is absent or acceptable. It is
// stricter than apply, which clamps numbers and reads unknown words as metrics, so it has to run
// first for a bad value to be reported.
std::optional<std::string> check_kerning(const json::Value& params) {
  const json::Value* k = params::value_of(params, keys::kKerning);
  if (!k) return std::nullopt;
  const Limits l = limits_of(keys::kKerning);
  if (k->is_number()) {
    if (within(*k, l)) return std::nullopt;
    return fmt::format("kerning must be between {} and {} (1/1000 em)", l.lo_text, l.hi_text);
  }
  if (k->is_string()) {
    // These words must match those that apply_kerning understands, or a word accepted here would
    // silently become metrics.
    const std::string w = ascii_lower(k->as_string());
    if (w == "metrics" || w == "optical" || w == "off" || w == "none" || w == "0")
      return std::nullopt;
  }
  return R"(kerning must be a number (1/1000 em) or "metrics", "optical" or "off")";
}

// Reports one problem at a time: when the size is refused, the tracking is not looked at. A key
// that is present with something other than a number, such as {"size": "12"}, is refused with the
// same message as a number out of range.
std::optional<std::string> check_size_tracking(const json::Value& params) {
  if (const json::Value* s = params::value_of(params, keys::kSize)) {
    const Limits l = limits_of(keys::kSize);
    if (!within(*s, l))
      return fmt::format("size must be between {} and {} pt", l.lo_text, l.hi_text);
  }
  if (const json::Value* t = params::value_of(params, keys::kTracking)) {
    const Limits l = limits_of(keys::kTracking);
    if (!within(*t, l))
      return fmt::format("tracking must be between {} and {} (1/1000 em)", l.lo_text, l.hi_text);
  }
  return std::nullopt;
}

}  // namespace corvanthel_engine::type_cmds
