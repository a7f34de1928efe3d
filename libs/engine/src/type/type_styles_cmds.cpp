// The character and paragraph style sheet commands and their records. Each run function exists
// once, for both kinds: `Paragraph` false for "type.characterStyle.*", true for
// "type.paragraphStyle.*".
#include "type/type_styles_cmds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <variant>

#include "core/common_params.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_doc/document.hpp"
#include "type/type_cmds.hpp"

namespace corvanthel_engine::type_styles_cmds {

// The keys of the style sheet commands, the same for both kinds.
namespace decls {

using namespace params;

// The attribute map of "new" and "set".
constexpr std::string_view kAttrsShape =
    R"({model fields as in type.info ("size_pt":36,"font_family":"Inter","align":"Center",…) or Character/Paragraph panel keys as in type.setStyle ("size":36,"font":"Inter","color":"#rrggbb","align":"center",…)})";
// "set" takes this declaration as it stands, while "new" relaxes it with opt(), since a new style
// can get its formatting from the selection.
constexpr Decl kAttrs = typed("attrs", kAttrsShape);
// The targeting keys of every command on text.
constexpr Decl kTarget[] = {
    common::kLayer, common::kLayers.or_previous().noted("(default: the selected type layers)"),
    common::kRange.noted("(one layer; default all text)")};
constexpr Decl kName = typed("name", "str");
constexpr Decl kFromSelection =
    flag("fromSelection", true).noted("(start from the targeted text's formatting)");
constexpr Decl kApply = flag("apply", false);
constexpr Decl kNew[] = {kName.opt(), kAttrs.opt(), kFromSelection, kApply,
                         kTarget[0],  kTarget[1],   kTarget[2]};
constexpr std::string_view kNewResult = R"(→ {"id","name"})";
constexpr Decl kId = typed("id", "u32");
constexpr Decl kIdOnly[] = {kId};
constexpr std::string_view kDeleteNote = "(text keeps its formatting as overrides)";
constexpr Decl kRename[] = {kId, kName};
constexpr Decl kReplace = flag("replace", false).noted("(drop attributes not given)");
constexpr Decl kClear = typed("clear", "[field]").opt();
constexpr Decl kSet[] = {kId.noted("(paragraph: 0 = Basic Paragraph)"), kName.opt(), kAttrs,
                         kReplace, kClear};
constexpr std::string_view kSetNote = "(text using the style updates, overrides kept)";
constexpr Decl kClearOverrides = flag("clearOverrides", false).noted("(Alt-click)");
constexpr Decl kApplyTo[] = {kId.or_value("0|null").noted("(0/null: None / Basic Paragraph)"),
                             kClearOverrides, kTarget[0], kTarget[1], kTarget[2]};
constexpr Decl kRedefine[] = {kId.opt().noted("(default: the targeted text's style)"), kTarget[0],
                              kTarget[1], kTarget[2]};
constexpr std::string_view kRedefineNote =
    "(the style takes the formatting of the start of the targeted text)";
constexpr std::string_view kListResult =
    R"(→ {"styles":[{"id","name",attributes,"resolved"}],"current":{"character":id|null (mixed),"characterOverride":bool,"paragraph":id|null,"paragraphOverride":bool}})";

}  // namespace decls

namespace {

namespace ts = corvanthel_doc::text_styles;
using ts::CharacterStyleDef;

// The font family handed to each resolve_char and char_overrides call here. Sharing one value
// keeps the differences stored in a sheet consistent with the resolved styles that list shows.
constexpr std::string_view kFamily = "Inter";

const char* kind_word(bool paragraph) { return paragraph ? "paragraph" : "character"; }

// The command ids of one kind, in record order.
struct Ids {
  // kCharacter and kParagraph fill these members by position. All have the same type, so a
  // reordering here without the same change in both tables would still compile and give commands
  // the wrong ids.
  std::string_view new_, duplicate, delete_, rename, set, apply, redefine, clear_override, list;
};
constexpr Ids kCharacter{"type.characterStyle.new",      "type.characterStyle.duplicate",
                         "type.characterStyle.delete",   "type.characterStyle.rename",
                         "type.characterStyle.set",      "type.characterStyle.apply",
                         "type.characterStyle.redefine", "type.characterStyle.clearOverride",
                         "type.characterStyle.list"};
constexpr Ids kParagraph{"type.paragraphStyle.new",      "type.paragraphStyle.duplicate",
                         "type.paragraphStyle.delete",   "type.paragraphStyle.rename",
                         "type.paragraphStyle.set",      "type.paragraphStyle.apply",
                         "type.paragraphStyle.redefine", "type.paragraphStyle.clearOverride",
                         "type.paragraphStyle.list"};
constexpr const Ids& ids_of(bool paragraph) { return paragraph ? kParagraph : kCharacter; }

// The pointer leads into the vector, so an insertion or removal can leave it dangling. Callers use
// it before the list changes again. Null means no sheet has the id.
template <typename Def>
Def* find_def(std::vector<Def>& defs, std::uint32_t id) {
  for (Def& d : defs)
    if (d.id == id) return &d;
  return nullptr;
}
template <typename Def>
const Def* find_def(const std::vector<Def>& defs, std::uint32_t id) {
  for (const Def& d : defs)
    if (d.id == id) return &d;
  return nullptr;
}

// The paragraph sheet `id` for changing: the basic sheet for 0.
ParagraphStyleDef* para_def(TextStyles& styles, std::uint32_t id) {
  // The basic sheet lives outside the paragraph list, so 0 can't yield null; another id yields
  // null when the list lacks it.
  return id == 0 ? &styles.basic : find_def(styles.paragraph, id);
}

// One more than the largest id of the kind's list, 1 for an empty list.
template <typename Def>
Result<std::uint32_t> new_id(const std::vector<Def>& defs, bool paragraph) {
  // Gaps are not filled: ids 1 and 5 give 6. After 5 is deleted the next id is 2, and 5 can come
  // up again later; that is why delete_ also takes the old links off the text.
  std::uint32_t largest = 0;
  for (const Def& d : defs) largest = std::max(largest, d.id);
  // Without this check the addition would wrap to 0, the id that stands for the basic paragraph
  // sheet or for no character style.
  if (!defs.empty() && largest == std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(
        EngineError::failed(fmt::format("{} style id space exhausted", kind_word(paragraph))));
  return defs.empty() ? 1u : largest + 1;
}

// Turns the command convention, where 0 means no sheet, into the empty optional that the style
// records use for a missing link.
std::optional<std::uint32_t> nonzero(std::uint32_t id) {
  return id == 0 ? std::nullopt : std::optional<std::uint32_t>(id);
}

// The link change that puts sheet `id` on the runs; id 0 removes the link.
LinkChange link_to(std::uint32_t id) { return std::optional<std::uint32_t>(nonzero(id)); }

// On a key present in both maps the entry of `from` wins, so callers insert the weaker source
// first.
void cmds_insert_all(AttrMap& into, const AttrMap& from) {
  for (const auto& [key, value] : from) into.insert_or_assign(key, value);
}

// A sheet's map after "Style Options": emptied when replacing, given entries laid over it, the
// cleared keys removed.
void set_map(AttrMap& map, const AttrMap& given, bool replace,
             const std::vector<std::string>& clear) {
  // The order matters. With {size_pt: 12, tracking: 20}, given {size_pt: 36} and clear
  // ["tracking"], the result is {size_pt: 36}. Because clearing comes last, a key that is both
  // given and cleared ends up absent.
  if (replace) map = AttrMap{};
  cmds_insert_all(map, given);
  for (const std::string& key : clear) map.erase(key);
}

// A failure to read the current styles becomes null instead of an error. A list can thus be
// answered without usable target text, and a command that has already committed still reports
// success.
json::Value state_or_null(const Session& session, const json::Value& params) {
  auto state = current(session, params);
  return state ? std::move(*state) : json::Value{};
}

// A copy of the active document's style sheets to change.
Result<TextStyles> sheets_of(const Session& session) {
  // The return copies the sheets out of the document. Run functions change that copy and hand it
  // to commit, so an error return before the commit leaves the document as it was.
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  return d->doc->text_styles;
}

// The "attrs" parameter (null when absent) as model-key maps.
Result<ParsedAttrs> attrs_of(std::string_view command, const json::Value& params) {
  // An absent parameter is passed on as null, which parse_attrs answers with empty maps.
  const json::Value* attrs = params::value_of(params, decls::kAttrs);
  return parse_attrs(command, attrs ? *attrs : json::Value{});
}

// ---- the run functions ----

template <bool Paragraph>
Result<json::Value> new_style(Session& session, const json::Value& params, const RunCtx& run) {
  const std::string_view cmd = ids_of(Paragraph).new_;
  auto copied = sheets_of(session);
  if (!copied) return std::unexpected(std::move(copied.error()));
  TextStyles& styles = *copied;
  auto parsed = attrs_of(cmd, params);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  AttrMap chars = std::move(parsed->character), paras = std::move(parsed->paragraph);
  // With no text to sample this step is skipped without an error, and the style holds just the
  // given attributes.
  if (params::read_flag(params, decls::kFromSelection))
    if (const auto s = sample(session, params)) {
      AttrMap base_chars, base_paras = paras;
      if (Paragraph) {
        // A paragraph style stores what differs from the formatting resolved with no sheet named,
        // for characters and paragraphs alike. Attributes equal to that base stay out of the
        // sheet.
        base_chars =
            ts::diff_attrs(s->character, styles.resolve_char(std::nullopt, std::nullopt, kFamily));
        base_paras = ts::diff_attrs(s->paragraph, styles.resolve_para(std::nullopt));
      } else {
        // A character style is measured against the text's own paragraph sheet. If that sheet
        // gives 12 pt and the text is 12 pt italic, only the italic is stored, so the size still
        // follows the paragraph the style is used in.
        base_chars = ts::diff_attrs(
            s->character, styles.resolve_char(s->paragraph.style_sheet, std::nullopt, kFamily));
      }
      // Explicit attributes go over the sampled ones: text at 24 pt with "size_pt": 36 makes a 36
      // pt style.
      cmds_insert_all(base_chars, chars);
      cmds_insert_all(base_paras, paras);
      chars = std::move(base_chars);
      paras = std::move(base_paras);
    }
  // A given name is used as it stands, without trimming or a test for duplicates; unique_name
  // supplies one only when the parameter is absent.
  const auto given = params::read_text(params, decls::kName);
  const std::string name =
      given ? std::string(*given)
            : styles.unique_name(Paragraph, Paragraph ? "Paragraph Style" : "Character Style");
  auto fresh = Paragraph ? new_id(styles.paragraph, true) : new_id(styles.character, false);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  // The two records order their maps differently: a paragraph sheet takes paragraph attributes
  // first, then character ones. A character sheet has no place for `paras`, which goes unused
  // there.
  if (Paragraph)
    styles.paragraph.push_back({*fresh, name, std::move(paras), std::move(chars)});
  else
    styles.character.push_back({*fresh, name, std::move(chars)});
  std::vector<StyleTarget> chosen;
  StyleAssignment assignment;
  // Without "apply" the target list and the assignment stay at their defaults. With it, a failure
  // to find the target returns before the commit, so no style is left behind by a failed call.
  if (params::read_flag(params, decls::kApply)) {
    auto t = target_ranges(session, params);
    if (!t) return std::unexpected(std::move(t.error()));
    chosen = std::move(*t);
    (Paragraph ? assignment.paragraph : assignment.character) = link_to(*fresh);
  }
  auto done = commit(session, run, Paragraph ? "New Paragraph Style" : "New Character Style",
                     std::move(styles), chosen, assignment);
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Object{{"id", *fresh}, {"name", name}};
}

template <bool Paragraph>
Result<json::Value> duplicate(Session& session, const json::Value& params, const RunCtx& run) {
  auto copied = sheets_of(session);
  if (!copied) return std::unexpected(std::move(copied.error()));
  TextStyles& styles = *copied;
  // Zero is allowed for paragraphs alone: Basic Paragraph has a record that can be copied, while
  // "None" is just the absence of a character style.
  auto id = lookup_id(ids_of(Paragraph).duplicate, styles, params, Paragraph, Paragraph);
  if (!id) return std::unexpected(std::move(id.error()));
  auto fresh = Paragraph ? new_id(styles.paragraph, true) : new_id(styles.character, false);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  std::string name;
  if (Paragraph) {
    auto& list = styles.paragraph;
    // lookup_id has confirmed the id, so the pointer can be dereferenced. The sheet is copied
    // before the insertion, which may move the list's elements.
    ParagraphStyleDef copy = *para_def(styles, *id);
    copy.id = *fresh;
    copy.name = fmt::format("{} copy", copy.name);
    name = copy.name;
    // The copy lands right after its source: duplicating 2 in a list with ids 1, 2, 3 gives 1, 2,
    // 4, 3. The basic sheet is not in the list, so its copy goes to the front.
    const auto at =
        *id == 0 ? list.begin() : std::find_if(list.begin(), list.end(), [&](const auto& e) {
                                    return e.id == *id;
                                  }) + 1;
    list.insert(at, std::move(copy));
  } else {
    auto& list = styles.character;
    // The search can't end at list.end(), because lookup_id found this id in the same copy of the
    // sheets and nothing has changed it since.
    const auto source =
        std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.id == *id; });
    CharacterStyleDef copy = *source;
    copy.id = *fresh;
    copy.name = fmt::format("{} copy", copy.name);
    name = copy.name;
    list.insert(source + 1, std::move(copy));
  }
  auto done = commit(session, run, "Duplicate Style", std::move(styles), {}, {});
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Object{{"id", *fresh}, {"name", std::move(name)}};
}

// Takes the sheet's link off every run of the kind; the runs keep their formatting.
template <typename Run>
bool unlink(std::vector<Run>& runs, std::uint32_t id) {
  // The result tells delete_ whether the layer needs a refresh. A run without a link compares
  // unequal to every id and is passed over.
  bool changed = false;
  for (Run& r : runs)
    if (r.style.style_sheet == id) {
      r.style.style_sheet.reset();
      changed = true;
    }
  return changed;
}

template <bool Paragraph>
Result<json::Value> delete_(Session& session, const json::Value& params, const RunCtx& run) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  // The id is checked before the edit starts, so an unknown sheet or Basic Paragraph is refused
  // without opening an edit.
  auto id = lookup_id(ids_of(Paragraph).delete_, d->doc->text_styles, params, Paragraph, false);
  if (!id) return std::unexpected(std::move(id.error()));
  std::size_t rendered = 0;
  // Removing the sheet and unlinking the text happen in one edit, because a sheet removed alone
  // would leave runs pointing to an id that no longer exists. This is done directly on the
  // document instead of through commit.
  auto done = session.edit(
      run, "Delete Style", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        if (Paragraph)
          std::erase_if(doc.text_styles.paragraph, [&](const auto& e) { return e.id == *id; });
        else
          std::erase_if(doc.text_styles.character, [&](const auto& e) { return e.id == *id; });
        // Layer ids are collected first and the layers changed afterwards, so the document is not
        // being walked while layer_mut hands out layers to change.
        std::vector<LayerId> layers;
        for (const auto& entry : doc.walk())
          if (std::holds_alternative<text::TextLayer>(entry.layer->content.kind))
            layers.push_back(entry.layer->id);
        for (LayerId layer : layers) {
          auto& t = std::get<text::TextLayer>(doc.layer_mut(layer)->content.kind);
          // Layers that did not use the sheet are skipped: they are neither refreshed nor counted
          // in the "layers" result.
          if (!(Paragraph ? unlink(t.paragraphs, *id) : unlink(t.runs, *id))) continue;
          type_cmds::refresh(doc, t);
          ++rendered;
        }
        return json::Value{};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Object{{"deleted", *id}, {"layers", rendered}};
}

template <bool Paragraph>
Result<json::Value> rename(Session& session, const json::Value& params, const RunCtx& run) {
  const std::string_view cmd = ids_of(Paragraph).rename;
  auto copied = sheets_of(session);
  if (!copied) return std::unexpected(std::move(copied.error()));
  TextStyles& styles = *copied;
  auto id = lookup_id(cmd, styles, params, Paragraph, false);
  if (!id) return std::unexpected(std::move(id.error()));
  // An absent name and one of nothing but whitespace both end as an empty string and give the same
  // error.
  const auto given = params::read_text(params, decls::kName);
  const std::string name(given ? corvanthel_base::trim_unicode_whitespace(*given)
                               : std::string_view{});
  if (name.empty()) return std::unexpected(bad(cmd, "missing `name`"));
  // The results of find_def are used without a null test. That rests on lookup_id having found the
  // id in this same copy, with 0 refused for paragraphs and needing a real record for characters.
  if (Paragraph)
    find_def(styles.paragraph, *id)->name = name;
  else
    find_def(styles.character, *id)->name = name;
  auto done = commit(session, run, "Rename Style", std::move(styles), {}, {});
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Object{{"id", *id}, {"name", name}};
}

template <bool Paragraph>
Result<json::Value> set_options(Session& session, const json::Value& params, const RunCtx& run) {
  const std::string_view cmd = ids_of(Paragraph).set;
  auto copied = sheets_of(session);
  if (!copied) return std::unexpected(std::move(copied.error()));
  TextStyles& styles = *copied;
  // Basic Paragraph may be changed here, unlike in rename and delete_, so zero passes for the
  // paragraph kind.
  auto id = lookup_id(cmd, styles, params, Paragraph, Paragraph);
  if (!id) return std::unexpected(std::move(id.error()));
  auto parsed = attrs_of(cmd, params);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const bool replace = params::read_flag(params, decls::kReplace);
  // A "clear" that is not an array counts as empty, and entries that are not strings are skipped.
  std::vector<std::string> clear;
  if (const json::Value* c = params::value_of(params, decls::kClear); c && c->is_array())
    for (const json::Value& key : c->as_array())
      if (key.is_string()) clear.push_back(key.as_string());
  std::optional<std::string> name;
  // A blank name means "keep the old one" here, whereas rename treats it as an error.
  if (const auto n = params::read_text(params, decls::kName)) {
    const std::string_view trimmed = corvanthel_base::trim_unicode_whitespace(*n);
    if (!trimmed.empty()) name = std::string(trimmed);
  }
  if (Paragraph) {
    ParagraphStyleDef* def = para_def(styles, *id);
    if (!def) return std::unexpected(bad(cmd, "no such style"));
    // Both maps get the same `replace` and `clear`. A paragraph sheet with "replace" and only
    // character attributes given therefore ends with an empty paragraph map.
    set_map(def->char_attrs, parsed->character, replace, clear);
    set_map(def->para_attrs, parsed->paragraph, replace, clear);
    // The attributes of Basic Paragraph can change but its name can't; a name given with id 0 is
    // ignored.
    if (name && *id != 0) def->name = *name;
  } else {
    // Paragraph attributes are refused before the sheet is touched, since a character sheet has no
    // map to hold them.
    if (!parsed->paragraph.empty())
      return std::unexpected(bad(cmd, "character styles have no paragraph attributes"));
    CharacterStyleDef* def = find_def(styles.character, *id);
    if (!def) return std::unexpected(bad(cmd, "no such style"));
    set_map(def->attrs, parsed->character, replace, clear);
    if (name) def->name = *name;
  }
  auto done = commit(session, run, "Style Options", std::move(styles), {}, {});
  if (!done) return std::unexpected(std::move(done.error()));
  // The listing is made after the commit, so it shows the updated sheets. It gets empty
  // parameters, so "current" describes the default target and not the keys of this call.
  auto listed = list(session, json::Value(json::Object{}), Paragraph);
  if (!listed) return listed;
  listed->as_object().insert_or_assign("layers", *done);
  listed->as_object().insert_or_assign("id", *id);
  return listed;
}

template <bool Paragraph>
Result<json::Value> apply(Session& session, const json::Value& params, const RunCtx& run) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  // An absent or null id stays 0, which link_to turns into removal of the link. A given 0 passes
  // lookup_id and has the same effect.
  std::uint32_t id = 0;
  if (const json::Value* given = params::value_of(params, decls::kId); given && !given->is_null()) {
    auto checked = lookup_id(ids_of(Paragraph).apply, d->doc->text_styles, params, Paragraph, true);
    if (!checked) return std::unexpected(std::move(checked.error()));
    id = *checked;
  }
  auto chosen = target_ranges(session, params);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const bool clear = params::read_flag(params, decls::kClearOverrides);
  StyleAssignment assignment;
  // Clearing overrides with a paragraph style covers paragraph and character formatting; with a
  // character style it leaves paragraph formatting alone.
  if (Paragraph) {
    assignment.paragraph = link_to(id);
    assignment.clear_paragraph = assignment.clear_character = clear;
  } else {
    assignment.character = link_to(id);
    assignment.clear_character = clear;
  }
  // The sheets are passed unchanged: applying a style alters the text's links and overrides, not
  // the sheets.
  auto done = commit(session, run, Paragraph ? "Apply Paragraph Style" : "Apply Character Style",
                     d->doc->text_styles, *chosen, assignment);
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Object{{"current", state_or_null(session, params)}, {"id", id}, {"layers", *done}};
}

template <bool Paragraph>
Result<json::Value> redefine(Session& session, const json::Value& params, const RunCtx& run) {
  const std::string_view cmd = ids_of(Paragraph).redefine;
  auto copied = sheets_of(session);
  if (!copied) return std::unexpected(std::move(copied.error()));
  TextStyles& styles = *copied;
  const auto s = sample(session, params);
  if (!s) return std::unexpected(bad(cmd, "select type to redefine the style from"));
  // A given id comes first, then the sheet the sampled text is linked to. Unlinked text falls back
  // to Basic Paragraph for the paragraph kind, but is an error for the character kind, which has
  // no base sheet to redefine.
  std::uint32_t id = 0;
  if (params::value_of(params, decls::kId)) {
    auto checked = lookup_id(cmd, styles, params, Paragraph, Paragraph);
    if (!checked) return std::unexpected(std::move(checked.error()));
    id = *checked;
  } else if (Paragraph) {
    id = s->paragraph.style_sheet.value_or(0);
  } else if (s->character.style_sheet) {
    id = *s->character.style_sheet;
  } else {
    return std::unexpected(bad(cmd, "the selected text has no character style"));
  }
  StyleAssignment assignment;
  if (Paragraph) {
    // Formatting due to the text's character sheet stays out of the paragraph sheet.
    AttrMap overrides = styles.char_overrides(s->character, nonzero(id), kFamily);
    if (s->character.style_sheet)
      if (const CharacterStyleDef* linked = find_def(styles.character, *s->character.style_sheet))
        for (const auto& [key, value] : linked->attrs) overrides.erase(key);
    // Both sets of differences must be worked out before `def` is changed, because resolve_para
    // and char_overrides read the same `styles` that the lines below modify.
    const AttrMap paras = ts::diff_attrs(s->paragraph, styles.resolve_para(id));
    ParagraphStyleDef* def = para_def(styles, id);
    if (!def) return std::unexpected(bad(cmd, "no such style"));
    // Differences are laid over the sheet, not put in place of it. A sheet with 12 pt and tracking
    // 20, redefined from text at 14 pt with tracking 20, becomes 14 pt and keeps its tracking
    // entry.
    cmds_insert_all(def->char_attrs, overrides);
    cmds_insert_all(def->para_attrs, paras);
    assignment.paragraph = link_to(id);
  } else {
    // The copy is linked to the sheet being redefined, so overrides are measured against that
    // sheet even if the text uses another. With text linked to 2 and "id" 5, the comparison is
    // with 5.
    text::CharStyle linked = s->character;
    linked.style_sheet = id;
    const AttrMap overrides = styles.char_overrides(linked, s->paragraph.style_sheet, kFamily);
    CharacterStyleDef* def = find_def(styles.character, id);
    if (!def) return std::unexpected(bad(cmd, "no such style"));
    cmds_insert_all(def->attrs, overrides);
    assignment.character = link_to(id);
  }
  // The sheet is linked to the sampled run alone, not to the whole targeted text. The run's bounds
  // form a byte range.
  const std::vector<StyleTarget> chosen = {{s->layer, ByteRange{s->run_start, s->run_end}}};
  auto done =
      commit(session, run, Paragraph ? "Redefine Paragraph Style" : "Redefine Character Style",
             std::move(styles), chosen, assignment);
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Object{{"current", state_or_null(session, params)}, {"id", id}, {"layers", *done}};
}

template <bool Paragraph>
Result<json::Value> clear_override(Session& session, const json::Value& params, const RunCtx& run) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  auto chosen = target_ranges(session, params);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  // No link is set in this assignment, so the request is just to drop overrides. For the paragraph
  // kind that includes character overrides.
  StyleAssignment assignment;
  assignment.clear_character = true;
  assignment.clear_paragraph = Paragraph;
  auto done = commit(session, run, "Clear Override", d->doc->text_styles, *chosen, assignment);
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Object{{"current", state_or_null(session, params)}, {"layers", *done}};
}

// Gives the shared list function the signature a command needs; the kind comes from the template
// argument.
template <bool Paragraph>
Result<json::Value> list_cmd(Session& session, const json::Value& params, const RunCtx&) {
  return list(session, params, Paragraph);
}

}  // namespace

EngineError bad(std::string_view id, std::string message) {
  return type_cmds::bad(id, std::move(message));
}

// On success a nonzero id is known to exist in `styles`, which lets callers dereference find_def
// results. A zero may come back without a record when `allow_zero` is set, so such callers must
// handle it themselves.
Result<std::uint32_t> lookup_id(std::string_view command, const TextStyles& styles,
                                const json::Value& params, bool paragraph, bool allow_zero) {
  const json::Value* given = params::value_of(params, decls::kId);
  if (!given) return std::unexpected(bad(command, "missing `" + std::string(decls::kId.key) + "`"));
  auto id = commands::u32_id(command, decls::kId.key, *given);
  if (!id) return id;
  const auto none = [&] { return bad(command, fmt::format("no style with id {}", *id)); };
  if (paragraph) {
    // Zero is settled before the list is searched, because the basic sheet is not among its
    // entries.
    if (*id == 0) {
      if (allow_zero) return id;
      return std::unexpected(bad(command, "Basic Paragraph can't be changed this way"));
    }
    if (find_def(styles.paragraph, *id)) return id;
    return std::unexpected(none());
  }
  // For characters the list is searched first, so 0 is accepted without a record only when the
  // caller allows it; otherwise it gets the same error as an unknown id.
  if (find_def(styles.character, *id)) {
    if (*id == 0 && !allow_zero) return std::unexpected(bad(command, R"("None" is not a style)"));
    return id;
  }
  if (*id == 0 && allow_zero) return id;
  return std::unexpected(none());
}

// The two attribute maps hold just what the sheet itself sets, while "resolved" gives the complete
// formatting that results from it.
json::Value para_json(const ParagraphStyleDef& def, const TextStyles& styles) {
  return json::Object{
      {"characterAttrs", def.char_attrs},
      {"id", def.id},
      {"name", def.name},
      {"paragraphAttrs", def.para_attrs},
      {"resolved",
       json::Object{{"character", styles.resolve_char(def.id, std::nullopt, kFamily).to_json()},
                    {"paragraph", styles.resolve_para(def.id).to_json()}}},
  };
}

Result<json::Value> list(Session& session, const json::Value& params, bool paragraph) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const TextStyles& styles = d->doc->text_styles;
  json::Array entries;
  if (paragraph) {
    // The basic sheet is put first because it is stored apart from the list and would otherwise be
    // left out.
    entries.push_back(para_json(styles.basic, styles));
    for (const ParagraphStyleDef& def : styles.paragraph) entries.push_back(para_json(def, styles));
  } else {
    // A made-up entry that lets a caller offer id 0, the value that removes a character style in
    // apply. It has no "resolved" formatting, unlike the real sheets.
    entries.push_back(json::Object{{"attrs", json::Object{}}, {"id", 0}, {"name", "None"}});
    for (const CharacterStyleDef& def : styles.character)
      entries.push_back(
          json::Object{{"attrs", def.attrs},
                       {"id", def.id},
                       {"name", def.name},
                       {"resolved", styles.resolve_char(std::nullopt, def.id, kFamily).to_json()}});
  }
  return json::Object{{"current", state_or_null(session, params)}, {"styles", std::move(entries)}};
}

std::vector<CommandSpec> specs() {
  // Being static, the empty span can be used in `row` without a capture.
  static constexpr std::span<const std::string_view> kNone{};
  // These spans point to constant arrays at namespace scope, so the specs returned from here can
  // keep them after the function ends.
  const std::span<const params::Decl> g1 = decls::kNew, g2 = decls::kIdOnly, g3 = decls::kIdOnly,
                                      g4 = decls::kRename, g5 = decls::kSet, g6 = decls::kApplyTo,
                                      g7 = decls::kRedefine, g8 = decls::kTarget,
                                      g9 = decls::kTarget;
  const auto row = [](std::string_view id, std::string_view label,
                      std::span<const params::Decl> decls, EnabledFn enabled, RunFn run,
                      bool mutating, std::string_view note = {}) {
    return CommandSpec{id,  label,        kNone,    kDeclared, enabled,
                       run, std::nullopt, mutating, decls,     note};
  };
  // The kind is a template parameter that no argument can supply, so the calls below must name it
  // through operator(). `ids` has to match it: kCharacter with false, kParagraph with true.
  const auto kind = [&]<bool P>(std::vector<CommandSpec>& out, const Ids& ids,
                                std::string_view new_label, std::string_view options_label,
                                std::string_view apply_label, std::string_view redefine_label,
                                std::string_view list_label) {
    out.push_back(
        row(ids.new_, new_label, g1, color_cmds::has_doc, new_style<P>, true, decls::kNewResult));
    out.push_back(
        row(ids.duplicate, "Duplicate Style", g2, color_cmds::has_doc, duplicate<P>, true));
    out.push_back(row(ids.delete_, "Delete Style", g3, color_cmds::has_doc, delete_<P>, true,
                      decls::kDeleteNote));
    out.push_back(row(ids.rename, "Rename Style", g4, color_cmds::has_doc, rename<P>, true));
    out.push_back(row(ids.set, options_label, g5, color_cmds::has_doc, set_options<P>, true,
                      decls::kSetNote));
    // apply, redefine and clear_override work on text and are enabled by has_target; the other
    // commands need just an open document.
    out.push_back(row(ids.apply, apply_label, g6, has_target, apply<P>, true));
    out.push_back(
        row(ids.redefine, redefine_label, g7, has_target, redefine<P>, true, decls::kRedefineNote));
    out.push_back(
        row(ids.clear_override, "Clear Override", g8, has_target, clear_override<P>, true));
    // The one row marked as not mutating, since listing reads the sheets without changing them.
    out.push_back(
        row(ids.list, list_label, g9, color_cmds::has_doc, list_cmd<P>, false, decls::kListResult));
  };
  std::vector<CommandSpec> out;
  kind.operator()<false>(out, kCharacter, "New Character Style", "Character Style Options",
                         "Apply Character Style", "Redefine Character Style",
                         "List Character Styles");
  kind.operator()<true>(out, kParagraph, "New Paragraph Style", "Paragraph Style Options",
                        "Apply Paragraph Style", "Redefine Paragraph Style",
                        "List Paragraph Styles");
  return out;
}

}  // namespace corvanthel_engine::type_styles_cmds
