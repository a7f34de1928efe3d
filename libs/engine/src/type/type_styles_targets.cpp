// Which type layers and which stretch of their text a style sheet command targets, the sample
// and the sheet state of that text, the restyling of a layer's runs against new sheets and the
// commit of the whole document as one undo step.
#include <algorithm>
#include <variant>

#include "core/common_params.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_text/layout.hpp"
#include "type/type_cmds.hpp"
#include "type/type_styles_cmds.hpp"

namespace corvanthel_engine::type_styles_cmds {

namespace {

// Every character resolution of the style sheet commands starts from this family.
constexpr std::string_view kTargetsFamily = "Inter";

// Gives null both for an id the document does not hold and for a layer of another kind, so callers
// need a single test for "no type layer here". The pointer leads into the document's own layer and
// not to a copy.
const text::TextLayer* text_at(const Document& doc, LayerId id) {
  const corvanthel_doc::Layer* layer = doc.layer(id);
  return layer ? std::get_if<text::TextLayer>(&layer->content.kind) : nullptr;
}

// The run holding byte `p`: the first whose end passes `p` or reaches the end of the text.
template <typename Style>
std::pair<std::size_t, std::size_t> run_holding(
    const std::vector<std::pair<std::size_t, Style>>& runs, std::size_t p, std::size_t len) {
  // Needs at least one run. Runs are half-open, so a position on a boundary belongs to the run
  // that begins there: with runs of 3 and 4 bytes, p = 3 gives run 1 starting at 3. The test
  // against `len` lets p = 7, the end of the text, still find run 1 instead of passing every run.
  std::size_t at = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::size_t end = at + runs[i].first;
    if (end > p || end == len) return {i, at};
    at = end;
  }
  // Reached when the run lengths do not add up to a run that passes `p` or ends at `len`. The last
  // run answers then, with its length taken off again to get back to its start.
  return {runs.size() - 1, at - runs.back().first};
}

// The target's stretch of text in bytes: its range, else the whole text.
ByteRange span_of(const StyleTarget& target, const text::TextLayer& t) {
  return target.range.value_or(ByteRange{0, t.text.size()});
}

// One paragraph after restyling: its bytes, its new style and the sheet it had before.
struct ParagraphPiece {
  std::size_t start, end;
  text::ParagraphStyle style;
  // Both sheets are kept because a character's overrides are told apart against the paragraph
  // sheet it had before, while its new formatting is built on the one it has now.
  std::optional<std::uint32_t> old_sheet;
  std::optional<std::uint32_t> new_sheet;
};

// The outer optional says whether there is a change at all, the inner one what the link becomes. A
// present but empty value therefore unlinks targeted text, while text outside the target keeps
// `own` whatever the change says.
std::optional<std::uint32_t> linked(const LinkChange& change,
                                    const std::optional<std::uint32_t>& own, bool targeted) {
  return targeted && change ? *change : own;
}

// Appends a run as `type_cmds::push_merge` does, except that a run of length 0 is kept: an empty
// text keeps exactly one run of each kind.
template <typename Run, typename Style>
void append(std::vector<Run>& runs, std::size_t len, const Style& style) {
  // push_merge gets text with a length, and also an empty run whose style equals the last one. An
  // empty run that comes first or brings a new style is added by hand below, so the list for an
  // empty text does not end up without an entry.
  if (len > 0 || (!runs.empty() && runs.back().style == style))
    return type_cmds::push_merge(runs, len, style);
  runs.push_back({});
  runs.back().style = style;
}

}  // namespace

std::vector<LayerId> targets(const Session& session, const json::Value& params) {
  const DocState* d = session.active_doc();
  if (!d) return {};
  std::vector<LayerId> candidates;
  const json::Value* layer = params::value_of(params, params::common::kLayer);
  const json::Value* layers = params::value_of(params, params::common::kLayers);
  // A "layer" that is not an unsigned number does not end the search: "layers" is tried next, then
  // the selection. Items of "layers" of another kind are skipped. An empty "layers" array still
  // counts as given, so it yields no targets and does not fall back to the selection.
  if (layer && layer->kind() == json::Kind::UInt) {
    candidates.push_back(LayerId{layer->as_uint()});
  } else if (layers && layers->is_array()) {
    for (const json::Value& v : layers->as_array())
      if (v.kind() == json::Kind::UInt) candidates.push_back(LayerId{v.as_uint()});
  } else {
    candidates = d->selected_layers();
  }
  // Whichever source was used, ids of missing layers and of other kinds are dropped here. Callers
  // rely on it when they dereference text_at for a returned id.
  std::erase_if(candidates, [&](LayerId id) { return text_at(*d->doc, id) == nullptr; });
  return candidates;
}

Result<std::vector<StyleTarget>> target_ranges(const Session& session, const json::Value& params) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const std::vector<LayerId> ids = targets(session, params);
  if (ids.empty())
    return std::unexpected(EngineError::failed("no type layer to apply the style to"));
  // Character positions refer to one particular text, so a "range" next to "layers" is ignored and
  // each listed layer is targeted whole. Without "layers", the range is converted to bytes against
  // the text of the layer it applies to.
  const bool ranged = params::value_of(params, params::common::kRange) &&
                      !params::value_of(params, params::common::kLayers);
  std::vector<StyleTarget> out;
  for (LayerId id : ids) {
    StyleTarget target{id, std::nullopt};
    if (ranged) target.range = type_cmds::range_param(text_at(*d->doc, id)->text, params);
    out.push_back(target);
  }
  return out;
}

std::optional<std::string> has_target(const Session& session) {
  if (!session.active_doc()) return "no document open";
  // Empty parameters hold neither "layer" nor "layers", so this asks about the selection alone.
  if (targets(session, json::Value{}).empty()) return "select a type layer";
  return std::nullopt;
}

std::optional<StyleSample> sample(const Session& session, const json::Value& params) {
  const std::vector<LayerId> ids = targets(session, params);
  if (ids.empty()) return std::nullopt;
  // A non-empty target list implies an open document and a type layer behind the first id, so
  // neither pointer needs a test. With several targets the first one alone is sampled.
  const text::TextLayer& t = *text_at(*session.active_doc()->doc, ids.front());
  const std::size_t p = type_cmds::range_param(t.text, params).first;
  const auto chars = t.char_runs();
  const auto paras = t.paragraph_runs();
  const auto [ci, cstart] = run_holding(chars, p, t.text.size());
  const std::size_t pi = run_holding(paras, p, t.text.size()).first;
  return StyleSample{chars[ci].second, ids.front(), paras[pi].second, cstart,
                     cstart + chars[ci].first};
}

std::optional<json::Value> current(const Session& session, const json::Value& params) {
  auto chosen = target_ranges(session, params);
  if (!chosen) return std::nullopt;
  const Document& doc = *session.active_doc()->doc;
  const TextStyles& sheets = doc.text_styles;
  std::vector<std::uint32_t> char_ids, para_ids;
  bool char_override = false, para_override = false;
  for (const StyleTarget& target : *chosen) {
    const text::TextLayer* t = text_at(doc, target.layer);
    if (!t) return std::nullopt;
    const auto [start, end] = span_of(target, *t);
    const std::size_t len = t->text.size();
    const auto paras = t->paragraph_runs();
    std::vector<std::size_t> para_starts;
    std::size_t w = 0;
    for (const auto& [n, style] : paras) {
      const std::size_t h = w + n;
      para_starts.push_back(w);
      // A stretch counts a paragraph run it overlaps by at least a byte. A bare caret counts the
      // run that holds it, and at the end of the text the run that ends there. An empty text
      // counts every run, since no overlap test could succeed on zero length.
      if ((w < end && h > start) || (start == end && w <= start && (start < h || h == len)) ||
          len == 0) {
        para_ids.push_back(style.style_sheet.value_or(0));
        para_override |= !sheets.para_overrides(style).empty();
      }
      w = h;
    }
    std::size_t g = 0;
    for (const auto& [n, style] : t->char_runs()) {
      const std::size_t j = g + n;
      // Unlike paragraphs, a caret on a boundary counts the character runs on both sides: at 3,
      // between runs [0,3) and [3,7), both are collected, and if their sheets differ the common id
      // becomes null.
      if ((g < end && j > start) || (start == end && g <= start && start <= j) || len == 0) {
        char_ids.push_back(style.style_sheet.value_or(0));
        // The paragraph holding the run's start: the last one starting at or before it.
        const auto after = std::upper_bound(para_starts.begin(), para_starts.end(), g);
        const std::size_t holder = after == para_starts.begin()
                                       ? 0
                                       : static_cast<std::size_t>(after - para_starts.begin()) - 1;
        char_override |=
            !sheets.char_overrides(style, paras[holder].second.style_sheet, kTargetsFamily).empty();
      }
      g = j;
    }
  }
  // An unlinked run was collected as 0, so 0 means that all the targeted text has no sheet, while
  // null means that sheets are mixed or nothing was collected.
  const auto common = [](const std::vector<std::uint32_t>& ids) -> json::Value {
    if (ids.empty() || std::any_of(ids.begin(), ids.end(), [&](auto v) { return v != ids[0]; }))
      return json::Value{};
    return json::Value(ids[0]);
  };
  return json::Value(json::Object{{"character", common(char_ids)},
                                  {"characterOverride", char_override},
                                  {"paragraph", common(para_ids)},
                                  {"paragraphOverride", para_override}});
}

bool restyle(text::TextLayer& t, const TextStyles& old_sheets, const TextStyles& new_sheets,
             const std::optional<ByteRange>& range, const StyleAssignment& assignment) {
  // The stored lists are copied before anything changes, because the result compares them with
  // what is written back. Runs that merely merged or split therefore count as a change too.
  const std::vector<text::TextRun> stored_chars = t.runs;
  const std::vector<text::ParagraphRun> stored_paras = t.paragraphs;
  const std::size_t len = t.text.size();
  const auto [start, end] = range.value_or(ByteRange{0, len});

  // Paragraphs, runs and cuts all come in text order, so each list is walked once.
  const auto paras = t.paragraph_runs();
  // Paragraphs are settled before characters, since a character style is resolved on top of its
  // paragraph's sheet and needs both the old and the new link.
  std::vector<ParagraphPiece> pieces;
  std::size_t own = 0, own_start = 0;
  for (const auto& [a, b] : corvanthel_text::layout::split_paragraphs(t.text)) {
    // The paragraph's style is that of the last run starting at or before it.
    while (own + 1 < paras.size() && own_start + paras[own].first <= a)
      own_start += paras[own++].first;
    const text::ParagraphStyle& style = paras[own].second;
    // A stretch targets each paragraph it touches, even in part. A caret targets the paragraph
    // holding it, which is how a paragraph sheet can be applied without selected text.
    const bool targeted =
        !range || (a < end && start < b) || (start == end && start >= a && (start < b || b == len));
    const auto sheet = linked(assignment.paragraph, style.style_sheet, targeted);
    text::ParagraphStyle next = targeted && assignment.clear_paragraph
                                    ? new_sheets.resolve_para(sheet)
                                    : new_sheets.restyle_para(old_sheets, style, sheet);
    pieces.push_back({a, b, std::move(next), style.style_sheet, sheet});
  }

  // Character runs are split at paragraph starts and at both ends of the range, so each resulting
  // piece lies in one paragraph and is wholly inside or wholly outside the target. Sorting and
  // removing duplicates lets the loop below step through the cuts once.
  std::vector<std::size_t> cuts;
  for (const ParagraphPiece& p : pieces) cuts.push_back(p.start);
  cuts.push_back(start);
  cuts.push_back(end);
  cuts.push_back(len);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  const auto chars = t.char_runs();
  std::vector<text::TextRun> new_chars;
  std::size_t l = 0, cut = 0, piece = 0;
  for (const auto& [n, style] : chars) {
    const std::size_t m = l + n;
    while (cut < cuts.size() && cuts[cut] <= l) ++cut;
    std::size_t x = l;
    // A run [0,10) with cuts 0, 4 and 10 is emitted as 4 and then 6 bytes; the cut at 10 is not
    // below the run's end, so it does not split. The test comes last so that a run of length 0
    // still passes through once and keeps its style.
    do {
      const std::size_t y = cut < cuts.size() && cuts[cut] < m ? cuts[cut++] : m;
      while (piece + 1 < pieces.size() && pieces[piece + 1].start <= x) ++piece;
      const ParagraphPiece& p = pieces[piece];
      // With an empty range no characters are targeted, even where the paragraph around the caret
      // is. Pieces outside the target are still restyled, because the sheets they link to may have
      // changed.
      const bool targeted = !range || (start <= x && y <= end && start < end);
      const auto sheet = linked(assignment.character, style.style_sheet, targeted);
      const text::CharStyle next =
          targeted && assignment.clear_character
              ? new_sheets.resolve_char(p.new_sheet, sheet, kTargetsFamily)
              : new_sheets.restyle_char(old_sheets, style, p.old_sheet, p.new_sheet, sheet,
                                        kTargetsFamily);
      append(new_chars, y - x, next);
      x = y;
    } while (x < m);
    l = m;
  }
  // Happens when the layer gave no character runs. One run of length 0 is built from a default
  // style, so that text typed later has formatting to start from; an assigned sheet applies to it
  // whatever the range.
  if (new_chars.empty()) {
    const text::CharStyle first = chars.empty() ? text::CharStyle{} : chars.front().second;
    const auto sheet = assignment.character ? *assignment.character : first.style_sheet;
    new_chars.push_back(
        {0, new_sheets.restyle_char(old_sheets, first, std::nullopt, pieces.front().new_sheet,
                                    sheet, kTargetsFamily)});
  }

  std::vector<text::ParagraphRun> new_paras;
  for (const ParagraphPiece& p : pieces) append(new_paras, p.end - p.start, p.style);

  t.runs = std::move(new_chars);
  t.paragraphs = std::move(new_paras);
  t.sync_summary();
  return t.runs != stored_chars || t.paragraphs != stored_paras;
}

Result<std::size_t> commit(Session& session, const RunCtx& run, std::string_view label,
                           TextStyles sheets, const std::vector<StyleTarget>& chosen,
                           const StyleAssignment& assignment) {
  std::size_t rendered = 0;
  auto done =
      session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        // The old sheets are taken out before the new ones go in, as restyling needs both: the old
        // ones tell which formatting is an override, the new ones supply the rest.
        const TextStyles old_sheets = std::move(doc.text_styles);
        doc.text_styles = std::move(sheets);
        // Ids are gathered first, so the walk over the layers is finished before any of them is
        // opened for change.
        std::vector<LayerId> ids;
        for (const auto& entry : doc.walk())
          if (std::holds_alternative<text::TextLayer>(entry.layer->content.kind))
            ids.push_back(entry.layer->id);
        const StyleAssignment keep{};
        for (LayerId id : ids) {
          auto& t = std::get<text::TextLayer>(doc.layer_mut(id)->content.kind);
          const auto target = std::find_if(chosen.begin(), chosen.end(),
                                           [&](const StyleTarget& s) { return s.layer == id; });
          // Layers that were not chosen pass through restyle as well, with an assignment that
          // changes no link and clears nothing, so edits to a sheet reach all text linked to it.
          // If a layer was chosen twice, its first entry counts.
          const bool changed =
              target != chosen.end()
                  ? restyle(t, old_sheets, doc.text_styles, target->range, assignment)
                  : restyle(t, old_sheets, doc.text_styles, ByteRange{0, 0}, keep);
          // Rendering is skipped for layers whose runs came out equal, and `rendered` counts the
          // others alone.
          if (!changed) continue;
          type_cmds::refresh(doc, t);
          ++rendered;
        }
        return json::Value{};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return rendered;
}

}  // namespace corvanthel_engine::type_styles_cmds
