// Text style sheets: named character and paragraph styles kept as sparse attribute maps, their
// resolution into styles, the overrides of a run against its sheets, restyling, attribute checks
// and names for new sheets.
// Every operation is a pure function of its arguments and safe from several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/error.hpp"
#include "corvanthel_doc/text.hpp"

namespace corvanthel_doc::text_styles {

namespace json = corvanthel_base::json;
using text::CharStyle;
using text::ParagraphStyle;

// Attributes under the keys of a style's JSON object form; only the keys a sheet sets. The key
// `style_sheet` has no effect in a map.
using AttrMap = json::Object;

struct CharacterStyleDef {
  std::uint32_t id = 0;
  std::string name;
  AttrMap attrs;  // character style keys
  friend bool operator==(const CharacterStyleDef&, const CharacterStyleDef&) = default;
};

struct ParagraphStyleDef {
  std::uint32_t id = 0;
  std::string name;
  AttrMap para_attrs;  // paragraph style keys
  AttrMap char_attrs;  // character style keys: the formatting the paragraph style gives its text
  friend bool operator==(const ParagraphStyleDef&, const ParagraphStyleDef&) = default;
};

// The name of the basic paragraph style and the reserved name for "no character style".
inline constexpr std::string_view kBasicParagraphName = "Basic Paragraph";
inline constexpr std::string_view kNoCharacterStyleName = "None";

// The style sheets of a document. A paragraph sheet id of 0 names `basic`; lookups take the
// first definition with an id. Operations never change the sheets.
struct TextStyles {
  std::vector<CharacterStyleDef> character;
  std::vector<ParagraphStyleDef> paragraph;
  ParagraphStyleDef basic{0, std::string(kBasicParagraphName), {}, {}};
  // Style-sheet data of a PSD file, carried unchanged for writing back.
  std::optional<json::Value> psd_raw;

  friend bool operator==(const TextStyles&, const TextStyles&) = default;

  // The first of "<base> 1", "<base> 2", ... that no paragraph (`paragraph_name`) or character
  // style is named, and that is not "Basic Paragraph" (or "None" for a character style).
  [[nodiscard]] std::string unique_name(bool paragraph_name, std::string_view base) const;

  // The default style with `family`, overlaid by the basic style's character attributes, then
  // those of paragraph sheet `paragraph_id` (0 adds nothing), then those of character sheet
  // `character_id`, which becomes `style_sheet` when it exists. A sheet whose attributes do not
  // apply adds nothing.
  [[nodiscard]] CharStyle resolve_char(std::optional<std::uint32_t> paragraph_id,
                                       std::optional<std::uint32_t> character_id,
                                       std::string_view family) const;
  // The default paragraph style overlaid by the basic style, then by paragraph sheet
  // `paragraph_id`, which becomes `style_sheet` when it exists and is not 0.
  [[nodiscard]] ParagraphStyle resolve_para(std::optional<std::uint32_t> paragraph_id) const;

  // The attributes in which `run` differs from what its sheets give.
  [[nodiscard]] AttrMap char_overrides(const CharStyle& run,
                                       std::optional<std::uint32_t> paragraph_id,
                                       std::string_view family) const;
  [[nodiscard]] AttrMap para_overrides(const ParagraphStyle& paragraph) const;

  // `run`, styled with `old_sheets` under `old_paragraph_id`, moved to these sheets with the
  // new ids: the new sheets' style with the run's overrides laid over it.
  [[nodiscard]] CharStyle restyle_char(const TextStyles& old_sheets, const CharStyle& run,
                                       std::optional<std::uint32_t> old_paragraph_id,
                                       std::optional<std::uint32_t> new_paragraph_id,
                                       std::optional<std::uint32_t> new_character_id,
                                       std::string_view family) const;
  [[nodiscard]] ParagraphStyle restyle_para(const TextStyles& old_sheets,
                                            const ParagraphStyle& paragraph,
                                            std::optional<std::uint32_t> new_paragraph_id) const;
};

// The style's whole JSON object without `style_sheet` (25 keys for a character style, 10 for a
// paragraph style).
[[nodiscard]] AttrMap object(const CharStyle& style);
[[nodiscard]] AttrMap object(const ParagraphStyle& style);

// `style` with the map's attributes laid over it, all or nothing. Fails with "style is not an
// object", "unknown style attribute \"<key>\"" for the first unknown key in byte order, or the
// reader's message for a value that does not fit its key. `style_sheet` is skipped.
[[nodiscard]] corvanthel_base::Expected<CharStyle, DocError> apply_attrs(const CharStyle& style,
                                                                         const AttrMap& attrs);
[[nodiscard]] corvanthel_base::Expected<ParagraphStyle, DocError> apply_attrs(
    const ParagraphStyle& style, const AttrMap& attrs);

// The attributes of `style` whose JSON values differ from those of `base`.
[[nodiscard]] AttrMap diff_attrs(const CharStyle& style, const CharStyle& base);
[[nodiscard]] AttrMap diff_attrs(const ParagraphStyle& style, const ParagraphStyle& base);

// The filter step of `diff_attrs`: keeps a member when `base` lacks its key or holds another
// JSON value under it.
[[nodiscard]] bool keep_differing(std::string_view key, const json::Value& value,
                                  const AttrMap& base);

// Whether the map applies to the default style of `Style` (CharStyle or ParagraphStyle).
template <typename Style>
[[nodiscard]] corvanthel_base::Expected<void, DocError> validate(const AttrMap& attrs);

extern template corvanthel_base::Expected<void, DocError> validate<CharStyle>(const AttrMap&);
extern template corvanthel_base::Expected<void, DocError> validate<ParagraphStyle>(const AttrMap&);

// Diagnostic forms.
[[nodiscard]] std::string debug_string(const CharacterStyleDef& v);
[[nodiscard]] std::string debug_string(const ParagraphStyleDef& v);
[[nodiscard]] std::string debug_string(const TextStyles& v);

}  // namespace corvanthel_doc::text_styles
