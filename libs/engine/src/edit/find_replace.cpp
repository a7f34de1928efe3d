// Find and Replace Text: finds a text in the document's type layers and replaces one occurrence
// at a time or all of them, remembering the current occurrence between calls.
#include <fmt/format.h>

#include <unicode/utf8.h>
#include <algorithm>
#include <map>
#include <mutex>
#include <variant>

#include "core/common_params.hpp"
#include "core/typed_run.hpp"
#include "core/unicode_case.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_doc/document.hpp"
#include "edit/edit_menu_cmds.hpp"
#include "edit/edit_params.hpp"
#include "type/type_cmds.hpp"
#include "type/type_spell_cmds.hpp"

namespace corvanthel_engine::edit_menu_cmds {

namespace {

namespace text = corvanthel_doc::text;

constexpr std::string_view kFind = "edit.findAndReplaceText";

// The current occurrence: a type layer and the byte range of the occurrence in its text (empty,
// after the replacement, once it was changed). One per session, shared by its documents. The
// sessions' cursors live here, keyed by the session's job table, which stays where it is when a
// session is moved, and go with the session; they are not part of any document or undo history.
struct FindCursor {
  LayerId layer;
  std::size_t start = 0;
  std::size_t end = 0;
};

// The table and its lock are never destroyed: a session that lives in a static may end after
// them otherwise.
struct Cursors {
  std::mutex lock;
  std::map<const Jobs*, FindCursor> by_session;
};
Cursors& cursors() {
  static Cursors* table = new Cursors;
  return *table;
}

std::optional<FindCursor> cursor_of(const Session& session) {
  Cursors& c = cursors();
  const std::scoped_lock lock(c.lock);
  const auto it = c.by_session.find(&session.jobs());
  if (it == c.by_session.end()) return std::nullopt;
  return it->second;
}

void set_cursor(const Session& session, std::optional<FindCursor> cursor) {
  Cursors& c = cursors();
  const std::scoped_lock lock(c.lock);
  if (cursor)
    c.by_session.insert_or_assign(&session.jobs(), *cursor);
  else
    c.by_session.erase(&session.jobs());
}

}  // namespace

void forget_find_cursor(const Jobs* jobs) {
  Cursors& c = cursors();
  const std::scoped_lock lock(c.lock);
  c.by_session.erase(jobs);
}

namespace {

// A text with every character folded, and where each character starts in both.
struct Folded {
  std::string text;
  std::vector<char32_t> chars;
  std::vector<std::size_t> folded_at;  // one more than `chars`: the folded length last
  std::vector<std::size_t> byte_at;    // the same in the original text
};

Folded fold(std::string_view s, bool case_sensitive) {
  Folded f;
  f.text.reserve(s.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    const char32_t cp = c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
    f.chars.push_back(cp);
    f.folded_at.push_back(f.text.size());
    f.byte_at.push_back(static_cast<std::size_t>(at));
    if (case_sensitive)
      f.text.append(s.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
    else
      unicode_case::append_lower(f.text, cp);
  }
  f.folded_at.push_back(f.text.size());
  f.byte_at.push_back(s.size());
  return f;
}

const text::TextLayer* text_layer(const Document& doc, LayerId id) {
  const Layer* layer = doc.layer(id);
  return layer ? std::get_if<text::TextLayer>(&layer->content.kind) : nullptr;
}

// Replaces the matches of a layer's text and renders the layer again; nothing when the layer is
// gone or no longer holds text.
void replace_matches(Document& doc, LayerId id, const std::vector<Match>& matches,
                     std::string_view replacement) {
  const auto path = doc.path_of(id);
  if (!path) return;
  auto* t = std::get_if<text::TextLayer>(&doc.layer_at_mut(*path)->content.kind);
  if (!t) return;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  ranges.reserve(matches.size());
  for (const Match& m : matches) ranges.emplace_back(m.start, m.end);
  type_cmds::replace_ranges(*t, std::move(ranges), replacement);
  type_cmds::refresh(doc, *t);
}

// What Find and Replace reads of its parameters.
struct FindArgs {
  std::optional<std::string_view> find;
  std::optional<std::string_view> replace;
  std::string_view action;                  // as given
  std::optional<std::size_t> action_index;  // none for a word that names no action
  bool case_sensitive = false;
  bool whole_word = false;
  bool forward = true;
  bool all_layers = true;
  // The one layer searched without `allLayers`; the shared key, not shown in the grammar.
  std::optional<std::uint64_t> layer;
};
const params::Field<FindArgs> kFindFields[] = {
    params::field<&FindArgs::find>(decls::kFindText),
    params::field<&FindArgs::replace>(decls::kReplaceText),
    params::field<&FindArgs::action>(decls::kFindAction),
    params::index<&FindArgs::action_index>(decls::kFindAction),
    params::field<&FindArgs::case_sensitive>(decls::kCaseSensitive),
    params::field<&FindArgs::whole_word>(decls::kWholeWord),
    params::field<&FindArgs::forward>(decls::kForward),
    params::field<&FindArgs::all_layers>(decls::kAllLayers),
    params::field<&FindArgs::layer>(params::common::kLayer),
};

struct Options {
  std::string find;
  std::string replace;
  bool case_sensitive = false;
  bool whole_word = false;
  bool forward = true;
};

json::Value change_object(LayerId layer, std::size_t start, std::size_t end) {
  return json::Object{{"end", end}, {"layer", layer.value}, {"start", start}};
}

// The search from the cursor through the layers `order`, wrapping once round to the first.
Result<json::Value> search(Session& session, const std::vector<LayerId>& order, const Options& o,
                           json::Value changed) {
  const std::optional<FindCursor> cursor = cursor_of(session);
  const std::size_t n = order.size();
  std::size_t first = 0;
  if (cursor)
    if (const auto it = std::find(order.begin(), order.end(), cursor->layer); it != order.end())
      first = static_cast<std::size_t>(it - order.begin());
  const std::shared_ptr<const Document> doc = session.active_doc()->doc;
  for (std::size_t k = 0; k <= n && n > 0; ++k) {
    const LayerId id = order[(first + k) % n];
    const text::TextLayer* t = text_layer(*doc, id);
    if (!t) continue;
    const std::vector<Match> matches =
        find_matches(t->text, o.find, o.case_sensitive, o.whole_word);
    std::optional<Match> hit;
    const bool from_cursor = k == 0 && cursor && cursor->layer == id;
    if (o.forward) {
      for (const Match& m : matches)
        if (!from_cursor || m.start >= cursor->end) {
          hit = m;
          break;
        }
    } else {
      for (auto it = matches.rbegin(); it != matches.rend(); ++it)
        if (!from_cursor || it->end <= cursor->start) {
          hit = *it;
          break;
        }
    }
    if (!hit) continue;
    set_cursor(session, FindCursor{id, hit->start, hit->end});
    if (auto selected = session.select_layer(id); !selected)
      return std::unexpected(std::move(selected.error()));
    return json::Object{
        {"changed", std::move(changed)},
        {"found", json::Object{{"end", hit->end},
                               {"layer", id.value},
                               {"start", hit->start},
                               {"text", t->text.substr(hit->start, hit->end - hit->start)}}}};
  }
  set_cursor(session, std::nullopt);
  return json::Object{{"changed", std::move(changed)}, {"found", nullptr}};
}

Result<json::Value> change_all(Session& session, const RunCtx& run,
                               const std::vector<LayerId>& order, const Options& o) {
  const std::shared_ptr<const Document> doc = session.active_doc()->doc;
  std::vector<std::pair<LayerId, std::vector<Match>>> found;
  std::size_t count = 0;
  for (const LayerId id : order) {
    const text::TextLayer* t = text_layer(*doc, id);
    if (!t) continue;
    std::vector<Match> matches = find_matches(t->text, o.find, o.case_sensitive, o.whole_word);
    if (matches.empty()) continue;
    count += matches.size();
    found.emplace_back(id, std::move(matches));
  }
  json::Value result = json::Object{{"count", count}, {"layers", found.size()}};
  if (count == 0) return result;
  auto done = session.edit(run, "Replace All Text",
                           [&](Document& copy, std::optional<LayerId>&) -> Result<json::Value> {
                             for (const auto& [id, matches] : found)
                               replace_matches(copy, id, matches, o.replace);
                             return json::Value{};
                           });
  if (!done) return done;
  set_cursor(session, std::nullopt);
  return result;
}

}  // namespace

std::vector<LayerId> type_layers(const Document& doc, bool forward) {
  std::vector<LayerId> out = type_spell_cmds::type_layers(doc);
  if (!forward) std::reverse(out.begin(), out.end());
  return out;
}

std::optional<std::string> has_type_layer(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  if (type_layers(*d->doc, true).empty()) return "the document has no type layers";
  return std::nullopt;
}

std::vector<Match> find_matches(std::string_view text, std::string_view find, bool case_sensitive,
                                bool whole_word) {
  std::vector<Match> out;
  if (find.empty()) return out;
  const Folded t = fold(text, case_sensitive);
  const std::string needle = fold(find, case_sensitive).text;
  const std::string_view hay = t.text;
  const std::size_t n = t.chars.size();
  std::size_t from = 0;
  // A folded occurrence counts when it starts and ends on character boundaries; after a match the
  // search goes on from its end, after a refusal from the next character.
  while (from < hay.size()) {
    const std::size_t p = hay.find(needle, from);
    if (p == std::string_view::npos) break;
    const auto g = static_cast<std::size_t>(
        std::lower_bound(t.folded_at.begin(), t.folded_at.end(), p) - t.folded_at.begin());
    if (t.folded_at[g] != p) {
      from = t.folded_at[g];
      continue;
    }
    const auto m = static_cast<std::size_t>(
        std::lower_bound(t.folded_at.begin() + static_cast<std::ptrdiff_t>(g), t.folded_at.end(),
                         p + needle.size()) -
        t.folded_at.begin());
    bool ok = m <= n && t.folded_at[m] == p + needle.size();
    if (ok && whole_word)
      ok = !(g > 0 && unicode_case::is_word_char(t.chars[g - 1])) &&
           !(m < n && unicode_case::is_word_char(t.chars[m]));
    if (!ok) {
      from = t.folded_at[g + 1];
      continue;
    }
    out.push_back({t.byte_at[g], t.byte_at[m]});
    from = t.folded_at[m];
  }
  return out;
}

namespace {

Result<json::Value> find_run(Session& session, const FindArgs& args, const RunCtx& run) {
  if (!args.find || args.find->empty()) return std::unexpected(bad(kFind, "missing `find`"));
  Options o;
  o.find = *args.find;
  if (args.replace) o.replace = *args.replace;
  o.case_sensitive = args.case_sensitive;
  o.whole_word = args.whole_word;
  o.forward = args.forward;
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  std::vector<LayerId> order = type_layers(*d->doc, o.forward);
  if (!args.all_layers) {
    const auto id = commands::layer_or_active(session, args.layer);
    std::erase_if(order, [&](LayerId l) { return !id || l != *id; });
  }
  const std::string_view action = args.action;
  if (!args.action_index)
    return std::unexpected(
        bad(kFind, fmt::format("unknown action `{}` (find|change|changeFind|changeAll)", action)));
  if (action == "changeAll") return change_all(session, run, order, o);

  json::Value changed;
  if (action != "find")
    if (const std::optional<FindCursor> cursor = cursor_of(session)) {
      const text::TextLayer* t = text_layer(*d->doc, cursor->layer);
      bool current = false;
      if (t)
        for (const Match& m : find_matches(t->text, o.find, o.case_sensitive, o.whole_word))
          current = current || (m.start == cursor->start && m.end == cursor->end);
      if (current) {
        const LayerId id = cursor->layer;
        const std::vector<Match> one = {{cursor->start, cursor->end}};
        auto done =
            session.edit(run, "Replace Text",
                         [&](Document& copy, std::optional<LayerId>&) -> Result<json::Value> {
                           replace_matches(copy, id, one, o.replace);
                           return json::Value{};
                         });
        if (!done) return done;
        const std::size_t after = cursor->start + type_cmds::norm_text(o.replace).size();
        set_cursor(session, FindCursor{id, after, after});
        changed = change_object(id, cursor->start, after);
        if (action == "change") return json::Object{{"changed", std::move(changed)}};
      }
    }
  return search(session, order, o, std::move(changed));
}

}  // namespace

const RunFn find_replace = params::typed_run<kFindFields, find_run>;

}  // namespace corvanthel_engine::edit_menu_cmds
