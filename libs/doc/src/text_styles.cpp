/*
 * Resolves text style sheets into full styles and works out which attributes of a run or paragraph
 * differ from its sheets. Styles are handled as JSON objects: `apply` overwrites keys in a style's
 * tree and reads it back, while `diff` keeps the keys whose values differ from a base. Resolving
 * stacks the basic sheet, the paragraph sheet and the character sheet in that order, so later ones
 * win. Restyling takes the differences under the old sheets and applies them on top of the style
 * resolved from the new ones.
 */
#include "corvanthel_doc/text_styles.hpp"

#include <cstdio>

#include "corvanthel_base/debug_text.hpp"
#include "debug_text.hpp"

namespace corvanthel_doc::text_styles {

namespace {

constexpr std::string_view kStyleSheetKey = "style_sheet";

template <typename Style>
AttrMap object_of(const Style& style) {
  json::Value v = style.to_json();
  if (!v.is_object()) return {};
  AttrMap out = std::move(v.as_object());
  // The sheet reference says where a style comes from and is not an attribute, so it must not show
  // up as a difference.
  out.erase(kStyleSheetKey);
  return out;
}

template <typename Style>
corvanthel_base::Expected<Style, DocError> apply(const Style& style, const AttrMap& attrs) {
  json::Value v = style.to_json();
  // Without attributes the merge is skipped, but the style still makes the trip through JSON
  // below.
  if (!attrs.empty()) {
    if (!v.is_object()) return std::unexpected(DocError{DocError::StyleNotObject{}});
    json::Object& merged = v.as_object();
    for (const auto& [key, value] : attrs) {
      // A sheet reference among the attributes is passed over without an error. Any other key must
      // already exist in the tree, and its value is replaced whole, not merged. Wrong types are
      // noticed only when from_json reads the result.
      if (key == kStyleSheetKey) continue;
      json::Value* slot = merged.find(key);
      if (!slot) return std::unexpected(DocError{DocError::UnknownStyleAttribute{key}});
      *slot = value;
    }
  }
  auto read = Style::from_json(v);
  if (!read)
    return std::unexpected(DocError{DocError::InvalidStyleValue{std::move(read.error().message)}});
  return std::move(*read);
}

template <typename Style>
AttrMap diff(const Style& style, const Style& base) {
  const AttrMap a = object_of(style);
  const AttrMap c = object_of(base);
  AttrMap out;
  // With size_pt 14 over a base of 12 and all else equal, the result holds just size_pt 14.
  for (const auto& [key, value] : a)
    if (keep_differing(key, value, c)) out.insert_or_assign(key, value);
  return out;
}

// `style` with `attrs` applied, or `style` itself when they do not apply.
template <typename Style>
Style apply_or_keep(const Style& style, const AttrMap& attrs) {
  // It is all or nothing: a single unknown key or bad value drops the whole map, including its
  // good entries.
  auto applied = apply(style, attrs);
  return applied ? std::move(*applied) : style;
}

template <typename Def>
const Def* find_def(const std::vector<Def>& defs, std::uint32_t id) {
  // With duplicate ids the first definition wins. The pointer refers into the vector and is good
  // only until that vector changes.
  for (const Def& d : defs)
    if (d.id == id) return &d;
  return nullptr;
}

template <typename Def>
bool name_taken(const std::vector<Def>& defs, std::string_view reserved,
                const std::string& candidate) {
  if (candidate == reserved) return true;
  for (const Def& d : defs)
    if (d.name == candidate) return true;
  return false;
}

}  // namespace

bool keep_differing(std::string_view key, const json::Value& value, const AttrMap& base) {
  const json::Value* other = base.find(key);
  // A key that the base lacks counts as differing, whatever its value.
  return other == nullptr || !(*other == value);
}

AttrMap object(const CharStyle& style) { return object_of(style); }
AttrMap object(const ParagraphStyle& style) { return object_of(style); }

corvanthel_base::Expected<CharStyle, DocError> apply_attrs(const CharStyle& style,
                                                           const AttrMap& attrs) {
  return apply(style, attrs);
}
corvanthel_base::Expected<ParagraphStyle, DocError> apply_attrs(const ParagraphStyle& style,
                                                                const AttrMap& attrs) {
  return apply(style, attrs);
}

AttrMap diff_attrs(const CharStyle& style, const CharStyle& base) { return diff(style, base); }
AttrMap diff_attrs(const ParagraphStyle& style, const ParagraphStyle& base) {
  return diff(style, base);
}

template <typename Style>
corvanthel_base::Expected<void, DocError> validate(const AttrMap& attrs) {
  // A default style has the full set of keys, so this finds unknown names as well as values of the
  // wrong type. A "style_sheet" entry passes with any value, since `apply` skips it.
  auto applied = apply(Style{}, attrs);
  if (!applied) return std::unexpected(std::move(applied.error()));
  return {};
}

// The template body is visible only in this source file, so both instantiations must be spelled
// out here or callers elsewhere would fail to link.
template corvanthel_base::Expected<void, DocError> validate<CharStyle>(const AttrMap&);
template corvanthel_base::Expected<void, DocError> validate<ParagraphStyle>(const AttrMap&);

std::string TextStyles::unique_name(bool paragraph_name, std::string_view base) const {
  // Takes the lowest free number, so gaps are filled again: with "Style 1" and "Style 3" in use,
  // "Style" gives "Style 2". Paragraph and character names are checked separately and may
  // coincide.
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = std::string(base) + " " + std::to_string(n);
    const bool taken = paragraph_name ? name_taken(paragraph, kBasicParagraphName, candidate)
                                      : name_taken(character, kNoCharacterStyleName, candidate);
    if (!taken) return candidate;
  }
}

CharStyle TextStyles::resolve_char(std::optional<std::uint32_t> paragraph_id,
                                   std::optional<std::uint32_t> character_id,
                                   std::string_view family) const {
  CharStyle style;
  // The family goes in first, so that any sheet naming a font overrides it.
  style.font_family = std::string(family);
  style = apply_or_keep(style, basic.char_attrs);
  // Id 0 and an unknown id both add nothing to the basic sheet. For the character sheet below, 0
  // is looked up like any other id.
  if (paragraph_id && *paragraph_id != 0) {
    if (const ParagraphStyleDef* def = find_def(paragraph, *paragraph_id))
      style = apply_or_keep(style, def->char_attrs);
  }
  style.style_sheet.reset();
  if (character_id) {
    if (const CharacterStyleDef* def = find_def(character, *character_id)) {
      style = apply_or_keep(style, def->attrs);
      // The reference is set only when the sheet exists, so an unknown id leaves the style without
      // one.
      style.style_sheet = *character_id;
    }
  }
  return style;
}

ParagraphStyle TextStyles::resolve_para(std::optional<std::uint32_t> paragraph_id) const {
  ParagraphStyle style = apply_or_keep(ParagraphStyle{}, basic.para_attrs);
  style.style_sheet.reset();
  if (paragraph_id && *paragraph_id != 0) {
    if (const ParagraphStyleDef* def = find_def(paragraph, *paragraph_id)) {
      style = apply_or_keep(style, def->para_attrs);
      style.style_sheet = *paragraph_id;
    }
  }
  return style;
}

AttrMap TextStyles::char_overrides(const CharStyle& run, std::optional<std::uint32_t> paragraph_id,
                                   std::string_view family) const {
  // The run itself names its character sheet, but not the paragraph it sits in, so the caller has
  // to supply that id.
  return diff(run, resolve_char(paragraph_id, run.style_sheet, family));
}

AttrMap TextStyles::para_overrides(const ParagraphStyle& paragraph_style) const {
  return diff(paragraph_style, resolve_para(paragraph_style.style_sheet));
}

CharStyle TextStyles::restyle_char(const TextStyles& old_sheets, const CharStyle& run,
                                   std::optional<std::uint32_t> old_paragraph_id,
                                   std::optional<std::uint32_t> new_paragraph_id,
                                   std::optional<std::uint32_t> new_character_id,
                                   std::string_view family) const {
  // Overrides must be measured against the old sheets. A run of size 14 under a sheet of 12 stays
  // at 14 when the new sheet says 18, while a run of 12 matches its old sheet and moves to 18.
  const AttrMap overrides = old_sheets.char_overrides(run, old_paragraph_id, family);
  const CharStyle base = resolve_char(new_paragraph_id, new_character_id, family);
  CharStyle result = apply_or_keep(base, overrides);
  // The overrides never carry a sheet reference, so it comes from the new base alone.
  result.style_sheet = base.style_sheet;
  return result;
}

ParagraphStyle TextStyles::restyle_para(const TextStyles& old_sheets,
                                        const ParagraphStyle& paragraph_style,
                                        std::optional<std::uint32_t> new_paragraph_id) const {
  const AttrMap overrides = old_sheets.para_overrides(paragraph_style);
  const ParagraphStyle base = resolve_para(new_paragraph_id);
  ParagraphStyle result = apply_or_keep(base, overrides);
  result.style_sheet = base.style_sheet;
  return result;
}

// ---- Diagnostic forms ------------------------------------------------------------------------

namespace {
std::string map_text(const AttrMap& m) { return json::write_compact(json::Value(m)); }
}  // namespace

std::string debug_string(const CharacterStyleDef& v) {
  return detail::Rec("CharacterStyleDef")
      .f("id", v.id)
      .f("name", v.name)
      .raw("attrs", map_text(v.attrs))
      .done();
}

std::string debug_string(const ParagraphStyleDef& v) {
  return detail::Rec("ParagraphStyleDef")
      .f("id", v.id)
      .f("name", v.name)
      .raw("para_attrs", map_text(v.para_attrs))
      .raw("char_attrs", map_text(v.char_attrs))
      .done();
}

std::string debug_string(const TextStyles& v) {
  // An absent psd_raw prints as None, distinct from Some(...) around the JSON of a held value.
  return detail::Rec("TextStyles")
      .f("character", v.character)
      .f("paragraph", v.paragraph)
      .f("basic", v.basic)
      .raw("psd_raw",
           v.psd_raw ? "Some(" + json::write_compact(*v.psd_raw) + ")" : std::string("None"))
      .done();
}

}  // namespace corvanthel_doc::text_styles
