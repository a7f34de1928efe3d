// The character and paragraph keys of the type commands' parameters, and the checks of the three
// keys with hard limits, which run before any document work.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "core/param_decl.hpp"
#include "corvanthel_base/float_text.hpp"
#include "corvanthel_text/fonts.hpp"
#include "type/type_cmds.hpp"
#include "type/type_keys.hpp"

namespace corvanthel_engine::type_cmds {

namespace {

using json::Kind;

// The limits of a key that is refused outside them, in their shortest decimal form.
struct Limits {
  double lo, hi;
  std::string lo_text, hi_text;
};

double decimal(float limit) {
  return std::strtod(corvanthel_base::float_text(limit).c_str(), nullptr);
}

Limits limits_of(const params::Decl& d) {
  return {decimal(d.lo), decimal(d.hi), corvanthel_base::float_text(d.lo),
          corvanthel_base::float_text(d.hi)};
}

bool within(const json::Value& v, const Limits& l) {
  if (!v.is_number()) return false;
  const double x = commands::number_of(v);
  return x >= l.lo && x <= l.hi;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Reads a number member into a float field; true when it was a number.
bool take_number(const json::Value& params, const params::Decl& d, float& out) {
  const json::Value* v = params::value_of(params, d);
  if (!v || !v->is_number()) return false;
  out = static_cast<float>(commands::number_of(*v));
  return true;
}

// A percentage into a scale factor of at least 0.01.
bool take_scale(const json::Value& params, const params::Decl& d, float& out) {
  const json::Value* v = params::value_of(params, d);
  if (!v || !v->is_number()) return false;
  out = std::max(static_cast<float>(commands::number_of(*v) / 100.0), 0.01f);
  return true;
}

bool take_flag(const json::Value& params, const params::Decl& d, bool& out) {
  const json::Value* v = params::value_of(params, d);
  if (!v || !v->is_bool()) return false;
  out = v->as_bool();
  return true;
}

const std::string* text_under(const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  return v && v->is_string() ? &v->as_string() : nullptr;
}

bool apply_color(text::CharStyle& style, const json::Value& v) {
  std::optional<Rgba> rgba;
  if (v.is_string()) {
    rgba = commands::parse_hex(v.as_string());
  } else if (v.is_array() && v.as_array().size() >= 3) {
    json::Object holder;
    holder.insert_or_assign("color", v);
    rgba = commands::color_param(json::Value(std::move(holder)), "color", {});
  }
  if (!rgba) return false;
  style.color = {
      corvanthel_color::ColorMode::Rgb, {(*rgba)[0], (*rgba)[1], (*rgba)[2], 0.0f}, (*rgba)[3]};
  return true;
}

void apply_kerning(text::CharStyle& style, const std::string& word) {
  const std::string w = ascii_lower(word);
  style.kerning = w == "optical"                            ? text::Kerning::Optical
                  : (w == "off" || w == "none" || w == "0") ? text::Kerning::Off
                                                            : text::Kerning::Metrics;
  style.kern = 0.0f;
}

std::uint16_t feature_value(const json::Value& v) {
  if (v.kind() == Kind::UInt) return static_cast<std::uint16_t>(v.as_uint() & 0xFFFFu);
  if (v.is_bool()) return v.as_bool() ? 1 : 0;
  return 1;
}

}  // namespace

bool apply_char_props(text::CharStyle& style, const json::Value& params) {
  if (!params.is_object()) return false;
  bool applied = false;
  // "font" when present, whatever it holds; else "family".
  if (const std::string* family = text_under(params, keys::kFontRead)) {
    style.font_family = *family;
    style.postscript_name.reset();
    applied = true;
  }
  if (const std::string* ps = text_under(params, keys::kPostscriptName)) {
    style.postscript_name = *ps;
    applied = true;
  }
  if (const std::string* fs = text_under(params, keys::kFontStyle)) {
    style.font_style = *fs;
    const std::string lower = ascii_lower(*fs);
    style.italic =
        lower.find("italic") != std::string::npos || lower.find("oblique") != std::string::npos;
    std::string name = "X-";
    for (char c : *fs)
      if (c != ' ') name += c;
    style.weight = corvanthel_text::fonts::guess_from_postscript(name).weight;
    applied = true;
  }
  // A NaN weight (which no clamp bounds) is no weight, as a non-number is.
  if (const json::Value* w = params::value_of(params, keys::kWeight);
      w && w->is_number() && !std::isnan(commands::number_of(*w))) {
    const double x =
        std::clamp<double>(commands::number_of(*w), keys::kWeight.lo, keys::kWeight.hi);
    style.weight = static_cast<std::uint16_t>(x);
    applied = true;
  }
  applied |= take_flag(params, keys::kItalic, style.italic);
  if ((params::value_of(params, keys::kFontStyle) || params::value_of(params, keys::kWeight) ||
       params::value_of(params, keys::kItalic)) &&
      !params::value_of(params, keys::kPostscriptName))
    style.postscript_name.reset();
  if (take_number(params, keys::kSize, style.size_pt)) {
    style.size_pt = std::max(style.size_pt, 0.01f);
    applied = true;
  }
  if (const json::Value* c = params::value_of(params, keys::kColor))
    applied |= apply_color(style, *c);
  applied |= take_number(params, keys::kTracking, style.tracking);
  if (const json::Value* l = params::value_of(params, keys::kLeading)) {
    if (l->is_null() || (l->is_string() && l->as_string() == "auto")) {
      style.leading_pt.reset();
      applied = true;
    } else if (l->is_number()) {
      style.leading_pt = static_cast<float>(commands::number_of(*l));
      applied = true;
    }
  }
  applied |= take_number(params, keys::kBaselineShift, style.baseline_shift_pt);
  applied |= take_scale(params, keys::kHorizontalScale, style.horizontal_scale);
  applied |= take_scale(params, keys::kVerticalScale, style.vertical_scale);
  applied |= take_flag(params, keys::kUnderline, style.underline);
  applied |= take_flag(params, keys::kStrikethrough, style.strikethrough);
  applied |= take_flag(params, keys::kFauxBold, style.faux_bold);
  applied |= take_flag(params, keys::kFauxItalic, style.faux_italic);
  applied |= take_flag(params, keys::kLigatures, style.ligatures);
  applied |= take_flag(params, keys::kDiscretionaryLigatures, style.discretionary_ligatures);
  if (const json::Value* k = params::value_of(params, keys::kKerning)) {
    if (k->is_number() && std::isfinite(commands::number_of(*k))) {
      style.kerning = text::Kerning::Off;
      style.kern = static_cast<float>(
          std::clamp<double>(commands::number_of(*k), keys::kKerning.lo, keys::kKerning.hi));
      applied = true;
    } else if (k->is_string()) {
      apply_kerning(style, k->as_string());
      applied = true;
    }
  }
  if (const std::string* b = text_under(params, keys::kBaseline)) {
    style.position = (*b == "super" || *b == "superscript") ? text::BaselinePosition::Superscript
                     : (*b == "sub" || *b == "subscript")   ? text::BaselinePosition::Subscript
                                                            : text::BaselinePosition::Normal;
    applied = true;
  }
  if (const std::string* c = text_under(params, keys::kCaps)) {
    style.caps = (*c == "small" || *c == "smallCaps") ? text::Caps::SmallCaps
                 : (*c == "all" || *c == "allCaps")   ? text::Caps::AllCaps
                                                      : text::Caps::Normal;
    applied = true;
  }
  if (const json::Value* f = params::value_of(params, keys::kFeatures); f && f->is_object()) {
    for (const auto& [tag, value] : f->as_object()) {
      std::erase_if(style.features, [&](const text::FontFeature& e) { return e.tag == tag; });
      style.features.push_back({tag, feature_value(value)});
    }
    applied = true;
  }
  if (const json::Value* v = params::value_of(params, keys::kVariations); v && v->is_object()) {
    for (const auto& [axis, value] : v->as_object()) {
      std::erase_if(style.variations, [&](const text::FontVariation& e) { return e.axis == axis; });
      if (value.is_number())
        style.variations.push_back({axis, static_cast<float>(commands::number_of(value))});
    }
    applied = true;
  }
  if (const json::Value* lang = params::value_of(params, keys::kLanguage)) {
    style.language =
        lang->is_string() ? std::optional<std::string>(lang->as_string()) : std::nullopt;
    applied = true;
  }
  return applied;
}

bool apply_para_props(text::ParagraphStyle& style, const json::Value& params) {
  if (!params.is_object()) return false;
  bool applied = false;
  if (const std::string* a = text_under(params, keys::kAlign)) {
    static constexpr std::pair<std::string_view, text::TextAlign> kAligns[] = {
        {"center", text::TextAlign::Center},
        {"right", text::TextAlign::Right},
        {"justify", text::TextAlign::JustifyLeft},
        {"justifyLeft", text::TextAlign::JustifyLeft},
        {"justifyCenter", text::TextAlign::JustifyCenter},
        {"justifyRight", text::TextAlign::JustifyRight},
        {"justifyAll", text::TextAlign::JustifyAll},
    };
    style.align = text::TextAlign::Left;
    for (const auto& [word, align] : kAligns)
      if (*a == word) style.align = align;
    applied = true;
  }
  applied |= take_number(params, keys::kFirstLineIndent, style.first_line_indent_pt);
  applied |= take_number(params, keys::kStartIndent, style.start_indent_pt);
  applied |= take_number(params, keys::kEndIndent, style.end_indent_pt);
  applied |= take_number(params, keys::kSpaceBefore, style.space_before_pt);
  applied |= take_number(params, keys::kSpaceAfter, style.space_after_pt);
  if (const json::Value* l = params::value_of(params, keys::kAutoLeading); l && l->is_number()) {
    style.auto_leading = static_cast<float>(commands::number_of(*l) / 100.0);
    applied = true;
  }
  if (const std::string* d = text_under(params, keys::kDirection)) {
    style.direction = *d == "ltr"   ? text::TextDirection::Ltr
                      : *d == "rtl" ? text::TextDirection::Rtl
                                    : text::TextDirection::Auto;
    applied = true;
  }
  applied |= take_flag(params, keys::kHyphenate, style.hyphenate);
  if (const std::string* c = text_under(params, keys::kComposer)) {
    style.every_line_composer = !(*c == "single" || *c == "singleLine");
    applied = true;
  }
  return applied;
}

std::optional<std::string> check_kerning(const json::Value& params) {
  const json::Value* k = params::value_of(params, keys::kKerning);
  if (!k) return std::nullopt;
  const Limits l = limits_of(keys::kKerning);
  if (k->is_number()) {
    if (within(*k, l)) return std::nullopt;
    return fmt::format("kerning must be between {} and {} (1/1000 em)", l.lo_text, l.hi_text);
  }
  if (k->is_string()) {
    const std::string w = ascii_lower(k->as_string());
    if (w == "metrics" || w == "optical" || w == "off" || w == "none" || w == "0")
      return std::nullopt;
  }
  return R"(kerning must be a number (1/1000 em) or "metrics", "optical" or "off")";
}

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
