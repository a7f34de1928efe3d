// The "attrs" maps of the style sheet commands: model fields pass as they are, panel keys are
// recognised by their effect on two probe styles that differ in every attribute.
#include <fmt/format.h>

#include "type/type_cmds.hpp"
#include "type/type_styles_cmds.hpp"

namespace corvanthel_engine::type_styles_cmds {

namespace {

namespace ts = corvanthel_doc::text_styles;

// The character probe that differs from the default style in every attribute.
text::CharStyle char_probe() {
  // These values mark attributes a panel key did not touch. They stay out of the result, because
  // touched_of drops a key whose values differ between the two styles.
  const std::string odd = "\x01";
  text::CharStyle s;
  s.font_family = odd;
  s.font_style = odd;
  s.postscript_name = odd;
  s.weight = 1;
  s.italic = true;
  s.size_pt = -1.0f;
  s.color = {corvanthel_color::ColorMode::Rgb, {0.123f, 0.456f, 0.789f, 0.0f}, 0.5f};
  s.tracking = -12345.0f;
  s.leading_pt = -1.0f;
  s.baseline_shift_pt = -1.0f;
  s.horizontal_scale = -1.0f;
  s.vertical_scale = -1.0f;
  s.underline = true;
  s.strikethrough = true;
  s.faux_bold = true;
  s.faux_italic = true;
  s.kerning = text::Kerning::Off;
  s.kern = -12345.0f;
  s.caps = text::Caps::AllCaps;
  s.position = text::BaselinePosition::Subscript;
  s.ligatures = false;
  s.discretionary_ligatures = true;
  s.features = {{odd, 9}};
  s.variations = {{odd, -1.0f}};
  s.language = odd;
  s.style_sheet.reset();
  return s;
}

// The paragraph counterpart of char_probe. An attribute added to the style needs an unlike value
// here too; if it were equal in both starting styles, it would be reported as set by whatever
// panel keys were given.
text::ParagraphStyle para_probe() {
  text::ParagraphStyle s;
  s.first_line_indent_pt = -1.0f;
  s.start_indent_pt = -1.0f;
  s.end_indent_pt = -1.0f;
  s.space_before_pt = -1.0f;
  s.space_after_pt = -1.0f;
  s.auto_leading = -1.0f;
  s.hyphenate = true;
  s.every_line_composer = false;
  s.direction = text::TextDirection::Rtl;
  s.align = text::TextAlign::JustifyAll;
  s.style_sheet.reset();
  return s;
}

// Keeps the keys that hold equal values in both styles. If a panel key sets tracking to 50 on the
// default and on the probe, both read 50 and tracking is kept; if no key sets it, the probe still
// holds -12345 and it is dropped.
template <typename Style>
AttrMap touched_of(const Style& a, const Style& b) {
  const AttrMap oa = ts::object(a), ob = ts::object(b);
  AttrMap out;
  for (const auto& [key, value] : oa)
    if (const json::Value* other = ob.find(key); other && *other == value)
      out.insert_or_assign(key, value);
  return out;
}

// Whether {key: value} alone lays over the default style of `Style`.
template <typename Style>
bool fits(const AttrMap& keys, std::string_view key, const json::Value& value) {
  // A model key whose value does not validate is no error here: parse_attrs then tries it as a
  // panel key, since a name such as "align" exists in both forms.
  if (!keys.contains(key)) return false;
  AttrMap one;
  one.insert_or_assign(key, value);
  return ts::validate<Style>(one).has_value();
}

// Entries of `from` replace those already in `into`, so the order of calls decides which source
// wins.
void insert_all(AttrMap& into, const AttrMap& from) {
  for (const auto& [key, value] : from) into.insert_or_assign(key, value);
}

}  // namespace

AttrMap touched(const text::CharStyle& a, const text::CharStyle& b) { return touched_of(a, b); }
AttrMap touched(const text::ParagraphStyle& a, const text::ParagraphStyle& b) {
  return touched_of(a, b);
}

Result<ParsedAttrs> parse_attrs(std::string_view command, const json::Value& attrs) {
  ParsedAttrs out;
  // Absent attributes succeed with two empty maps, so callers need no case of their own for them.
  if (attrs.is_null()) return out;
  if (!attrs.is_object()) return std::unexpected(bad(command, "`attrs` must be an object"));
  // The key sets come from the records' own JSON forms, so they always match the records.
  const AttrMap char_keys = ts::object(text::CharStyle{});
  const AttrMap para_keys = ts::object(text::ParagraphStyle{});
  AttrMap panel;
  // The character test comes first, so a key that fits both kinds goes to the character map alone.
  for (const auto& [key, value] : attrs.as_object()) {
    if (fits<text::CharStyle>(char_keys, key, value))
      out.character.insert_or_assign(key, value);
    else if (fits<text::ParagraphStyle>(para_keys, key, value))
      out.paragraph.insert_or_assign(key, value);
    else
      panel.insert_or_assign(key, value);
  }
  if (!panel.empty()) {
    const json::Value keys(panel);
    // The same keys go to a default style and to a probe. The returned results are ignored,
    // because the comparison afterwards shows what took effect.
    text::CharStyle ca, cb = char_probe();
    (void)type_cmds::apply_char_props(ca, keys);
    (void)type_cmds::apply_char_props(cb, keys);
    const AttrMap chars = touched(ca, cb);
    text::ParagraphStyle pa, pb = para_probe();
    (void)type_cmds::apply_para_props(pa, keys);
    (void)type_cmds::apply_para_props(pb, keys);
    const AttrMap paras = touched(pa, pb);
    // The error needs every panel key to be without effect on both kinds; one effective key is
    // enough to go on.
    if (chars.empty() && paras.empty()) {
      std::string names;
      for (const auto& [key, value] : panel) names += (names.empty() ? "" : ", ") + key;
      return std::unexpected(bad(command, "unknown style attributes: " + names));
    }
    // Panel results are laid over the model fields, so where both set one attribute the panel
    // value stays.
    insert_all(out.character, chars);
    insert_all(out.paragraph, paras);
  }
  // fits tested model fields one at a time and panel results not at all, so the merged maps are
  // validated as a whole before they are returned.
  if (auto ok = ts::validate<text::CharStyle>(out.character); !ok)
    return std::unexpected(bad(command, corvanthel_doc::to_string(ok.error())));
  if (auto ok = ts::validate<text::ParagraphStyle>(out.paragraph); !ok)
    return std::unexpected(bad(command, corvanthel_doc::to_string(ok.error())));
  return out;
}

}  // namespace corvanthel_engine::type_styles_cmds
