// "edit.checkSpelling" and "type.insertText".
#include "type/type_spell_cmds.hpp"

#include <fmt/format.h>

#include <unicode/utf8.h>
#include <algorithm>
#include <map>
#include <variant>

#include "core/unicode_case.hpp"
#include "corvanthel_base/debug_text.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_text/spell.hpp"
#include "type/type_cmds.hpp"

namespace corvanthel_engine::type_spell_cmds {

namespace {

namespace text = corvanthel_doc::text;
namespace spell = corvanthel_text::spell;
using type_cmds::byte_of_char;
using type_cmds::chars_before;

// These ids name the commands in specs() and also go to bad() with each parameter error, so both
// places stay in step.
constexpr std::string_view kCheck = "edit.checkSpelling";
constexpr std::string_view kInsert = "type.insertText";

EngineError bad(std::string_view id, std::string message) {
  return type_cmds::bad(id, std::move(message));
}

// Check Spelling's keys. "list" (the default) takes the first five; each other action its own
// form's keys, of which "change" checks `word`, when given, against the text it replaces.
constexpr std::string_view kActions[] = {
    "list", "change", "changeAll", "addToDictionary", "removeFromDictionary", "suggest"};
constexpr params::Decl kAction = params::choice("action", kActions, "list");
// scope() narrows the work to one layer when this is false, or when `layer` is present whatever
// this says.
constexpr params::Decl kAllLayers = params::flag("allLayers", true);
constexpr params::Decl kLayer = params::typed("layer", "id").opt().noted("(check one layer)");
constexpr params::Decl kIgnore =
    params::typed("ignore", "[word]").opt().noted("(Ignore All for this check)");
// The fallback of 5 is also what suggestion_count() reads, so the default is written once.
constexpr params::Decl kSuggestions = params::typed("suggestions", "n", 5);
// Keys such as "layer", "word" and "replace" are declared again for each form that takes them.
// These declarations give no type, so the handlers check the values themselves through uint_at()
// and text_at().
constexpr params::Decl kChangeLayer = params::named("layer").starts_form("change");
constexpr params::Decl kChangeStart = params::named("start");
constexpr params::Decl kChangeEnd = params::named("end").noted("(chars)");
constexpr params::Decl kChangeWord = params::named("word").opt().noted("(verified)");
constexpr params::Decl kChangeReplace = params::named("replace");
constexpr params::Decl kAllWord = params::named("word").starts_form("changeAll");
constexpr params::Decl kAllReplace = params::named("replace");
constexpr params::Decl kWord =
    params::named("word").starts_form("addToDictionary/removeFromDictionary/suggest");
// Each entry that starts a form stands before the other keys of that form, so a new key belongs
// after its form's first entry.
constexpr params::Decl kCheckParams[] = {
    kAction,    kAllLayers,  kLayer,         kIgnore,  kSuggestions, kChangeLayer, kChangeStart,
    kChangeEnd, kChangeWord, kChangeReplace, kAllWord, kAllReplace,  kWord};

// Insert Glyph's keys: the text goes at a character index or in place of a range of characters
// (default: at the end of the text), as one undo step under `label`.
constexpr params::Decl kInsertLayer = params::typed("layer", "id").opt();
constexpr params::Decl kInsertText = params::typed("text", "str");
// Read only when `range` is absent or is not an array of two.
constexpr params::Decl kInsertAt =
    params::typed("at", "char").opt().noted("(default: end of text)");
constexpr params::Decl kInsertRange =
    params::typed("range", "[startChar,endChar]").opt().noted("(replaced)");
constexpr params::Decl kInsertLabel = params::typed("label", "str").opt();
constexpr params::Decl kInsertParams[] = {kInsertLayer, kInsertText, kInsertAt, kInsertRange,
                                          kInsertLabel};

// A non-negative JSON integer under d's key.
std::optional<std::uint64_t> uint_at(const json::Value& params, const params::Decl& d) {
  // A missing key and a value of another kind both give nullopt, so a caller either reports both
  // with one message or falls back to its default for both.
  const json::Value* v = params::value_of(params, d);
  if (v == nullptr || v->kind() != json::Kind::UInt) return std::nullopt;
  return v->as_uint();
}

// The string under d's key, or null when it is absent or not a string. The pointer leads into
// `params` and must not outlive it. An empty string still gives a non-null pointer, so callers
// that need some text test for that too.
const std::string* text_at(const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

// The sum, held at UINT64_MAX instead of wrapping. change() adds to a `start` taken straight from
// the request: with start at UINT64_MAX and 3 characters inserted, a plain sum would wrap round to
// 2.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// Equality that folds only A to Z. "Cat" equals "cat", but the bytes of accented letters must
// match exactly. The size test comes first because the loop indexes both strings with the same i.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

json::Value word_list(const std::vector<std::string>& words) {
  json::Array out;
  out.reserve(words.size());
  for (const std::string& w : words) out.emplace_back(w);
  return out;
}

// Null both for an id the document lacks and for a layer of another kind. The pointer leads into
// `doc`, so whoever holds it must keep that document alive.
const text::TextLayer* text_layer(const Document& doc, LayerId id) {
  const Layer* layer = doc.layer(id);
  return layer ? std::get_if<text::TextLayer>(&layer->content.kind) : nullptr;
}

// The words that count as correct in one call: the user's words and this call's "ignore" list,
// in lower case.
spell::UserWords accepted(const Session& session, const json::Value& params) {
  // Both sources are lowered with the same function, so an entry counts the same however it was
  // capitalised.
  spell::UserWords out;
  for (const std::string& w : session.prefs.user_dictionary) out.insert(unicode_case::lower(w));
  // An `ignore` that is not an array counts as absent, and entries that are not strings are passed
  // over.
  if (const json::Value* ignore = params::value_of(params, kIgnore); ignore && ignore->is_array())
    for (const json::Value& v : ignore->as_array())
      if (v.is_string()) out.insert(unicode_case::lower(v.as_string()));
  return out;
}

// How many corrections to ask for per word. An explicit 0 is kept as 0; a missing or non-integer
// value takes the declared default. The min keeps the cast from cutting off high bits where size_t
// is narrower than 64 bits.
std::size_t suggestion_count(const json::Value& params) {
  const auto n = uint_at(params, kSuggestions);
  return n ? static_cast<std::size_t>(std::min<std::uint64_t>(*n, SIZE_MAX))
           : static_cast<std::size_t>(kSuggestions.fallback);
}

// The layers "list" and "changeAll" work on.
std::vector<LayerId> scope(const Session& session, const json::Value& params) {
  // Without an open document there is nothing to work on, and the callers report that case
  // themselves before they get here.
  const DocState* d = session.active_doc();
  if (d == nullptr) return {};
  std::vector<LayerId> candidates = type_layers(*d->doc);
  // Naming a layer is enough to limit the check to it, even though `allLayers` defaults to true.
  const bool one =
      !params::read_flag(params, kAllLayers) || params::value_of(params, kLayer) != nullptr;
  if (!one) return candidates;
  // A lookup that fails, a layer of another kind and a fully locked layer all give an empty list.
  // "list" then answers with count 0 and "changeAll" with changed 0, not with an error.
  auto id = commands::layer_param(session, params);
  if (!id || std::find(candidates.begin(), candidates.end(), *id) == candidates.end()) return {};
  return {*id};
}

// Character indices of byte offsets met in increasing order, counted once over the text.
class CharCursor {
 public:
  // Holds a view, so the text must stay alive and unchanged as long as the cursor is in use.
  explicit CharCursor(std::string_view text) : text_(text) {}
  // Counts only the bytes since the last call. In "héllo wörld" the second word spans bytes 7 to
  // 13: at(7) counts 6 characters, then at(13) looks at just the six bytes after 7, finds 5 more
  // and returns 11.
  std::size_t at(std::size_t byte) {
    // The clamp keeps byte_ within the text, which substr() below relies on: it throws for a start
    // past the end.
    byte = std::min(byte, text_.size());
    // An offset behind the cursor starts the count again from the beginning: the answer stays
    // right, at the cost of a rescan.
    if (byte < byte_) {
      byte_ = 0;
      chars_ = 0;
    }
    chars_ += chars_before(text_.substr(byte_), byte - byte_);
    byte_ = byte;
    return chars_;
  }

 private:
  std::string_view text_;
  // Between calls chars_ is the number of characters that start before byte_; the two must change
  // together.
  std::size_t byte_ = 0;
  std::size_t chars_ = 0;
};

// Reads the document and changes nothing. Each misspelling is reported with character positions,
// the unit in which change() takes `start` and `end`.
Result<json::Value> list(Session& session, const json::Value& params) {
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  const spell::Dictionary& dict = spell::Dictionary::english();
  const spell::UserWords ok = accepted(session, params);
  const std::size_t n = suggestion_count(params);
  // Sharing ownership keeps this document alive for the whole loop, since `t` and the cursor's
  // view point into it.
  const std::shared_ptr<const Document> doc = session.active_doc()->doc;
  // The corrections of a word repeated in the text are worked out once.
  std::map<std::string, json::Value, std::less<>> suggestions;
  json::Array entries;
  for (const LayerId id : scope(session, params)) {
    const text::TextLayer* t = text_layer(*doc, id);
    if (t == nullptr) continue;
    // One cursor per layer, because its counts belong to a single text.
    CharCursor chars(t->text);
    for (spell::Misspelling& m : dict.misspellings(t->text, ok)) {
      // Keyed by the exact spelling, so "Teh" and "teh" are looked up separately.
      auto it = suggestions.find(m.word);
      if (it == suggestions.end()) {
        json::Array list;
        for (std::string& s : dict.suggest(m.word, n)) list.emplace_back(std::move(s));
        // The key is a copy of m.word, which must still be intact here; it is moved into the entry
        // further down.
        it = suggestions.emplace(m.word, json::Value(std::move(list))).first;
      }
      // Start is asked for before end so that the cursor moves forward through the word.
      const std::size_t start = chars.at(m.start);
      const std::size_t end = chars.at(m.end);
      entries.emplace_back(json::Object{{"end", end},
                                        {"layer", id.value},
                                        {"start", start},
                                        {"suggestions", it->second},
                                        {"word", std::move(m.word)}});
    }
  }
  // Taken before `entries` is moved into the result.
  const std::size_t count = entries.size();
  return json::Object{{"count", count}, {"misspellings", std::move(entries)}};
}

// Works on a word alone and needs no open document. A missing `word` is handled as an empty one.
// The accepted words decide `correct` but have no part in the suggestions.
Result<json::Value> suggest(const Session& session, const json::Value& params) {
  const std::string* given = text_at(params, kWord);
  const std::string word = given ? *given : std::string();
  const spell::Dictionary& dict = spell::Dictionary::english();
  const spell::UserWords ok = accepted(session, params);
  json::Array out;
  for (std::string& s : dict.suggest(word, suggestion_count(params)))
    out.emplace_back(std::move(s));
  return json::Object{
      {"correct", dict.check(word, ok)}, {"suggestions", std::move(out)}, {"word", word}};
}

// Replaces one range given in characters. The required keys are checked before the document, so an
// incomplete request gets the message about its key even when nothing is open.
Result<json::Value> change(Session& session, const json::Value& params, const RunCtx& run) {
  const auto layer = uint_at(params, kChangeLayer);
  if (!layer) return std::unexpected(bad(kCheck, "`change` needs `layer`"));
  const auto start = uint_at(params, kChangeStart);
  if (!start) return std::unexpected(bad(kCheck, "`change` needs `start`"));
  const auto end = uint_at(params, kChangeEnd);
  if (!end) return std::unexpected(bad(kCheck, "`change` needs `end`"));
  const std::string* replace = text_at(params, kChangeReplace);
  if (!replace) return std::unexpected(bad(kCheck, "`change` needs `replace`"));
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const LayerId id{*layer};
  const text::TextLayer* t = text_layer(*d->doc, id);
  if (!t) return std::unexpected(bad(kCheck, fmt::format("layer {} is not a type layer", *layer)));
  // Positions come in characters while the text is edited in bytes: in "héllo", characters 1 to 2
  // are bytes 1 to 3. An index past the last character becomes the text's size.
  const std::size_t a = byte_of_char(t->text, *start);
  // The max keeps b from falling before a. An `end` below `start` gives an empty range, which
  // makes the change an insertion at `start`.
  const std::size_t b = byte_of_char(t->text, std::max(*start, *end));
  // Positions from an earlier "list" may no longer fit the text. With `word` given, the bytes
  // found there must equal it exactly, capitals included, or nothing is edited.
  if (const std::string* word = text_at(params, kChangeWord)) {
    const std::string_view found = std::string_view(t->text).substr(a, b - a);
    if (found != *word)
      return std::unexpected(bad(kCheck, fmt::format("the text at {}..{} is {}, not {}", *start,
                                                     *end, corvanthel_base::debug_quote(found),
                                                     corvanthel_base::debug_quote(*word))));
  }
  auto done = session.edit(run, "Check Spelling",
                           [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                             // `t` points into the const document read above, so the layer is
                             // looked up again by id in the one the edit hands over.
                             if (const auto path = doc.path_of(id)) {
                               Layer& l = *doc.layer_at_mut(*path);
                               // The variable hides the namespace alias of the same name, yet
                               // text::TextLayer still resolves, because a name before :: is
                               // looked up only among namespaces and types.
                               if (auto* text = std::get_if<text::TextLayer>(&l.content.kind)) {
                                 type_cmds::replace_text(*text, a, b, *replace);
                                 // refresh comes after the text and its runs have been replaced,
                                 // as in the other edits here.
                                 type_cmds::refresh(doc, *text);
                               }
                             }
                             return json::Value{};
                           });
  if (!done) return done;
  // replace_text() inserts the normalised text, so the reported end must be counted on that form
  // and not on the raw `replace`. Five normalised characters put in at 4 end at 9.
  const std::string inserted = type_cmds::norm_text(*replace);
  return json::Object{{"changed", 1},
                      {"end", saturating_add(*start, chars_before(inserted, inserted.size()))},
                      {"layer", *layer},
                      {"start", *start}};
}

// Works in two steps: all matches are gathered from the current document, and an edit is opened
// only if there are some.
Result<json::Value> change_all(Session& session, const json::Value& params, const RunCtx& run) {
  const std::string* word = text_at(params, kAllWord);
  if (!word || word->empty()) return std::unexpected(bad(kCheck, "`changeAll` needs `word`"));
  const std::string* replace = text_at(params, kAllReplace);
  if (!replace) return std::unexpected(bad(kCheck, "`changeAll` needs `replace`"));
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  const std::shared_ptr<const Document> doc = session.active_doc()->doc;
  // For each layer with a match, the byte ranges to replace, measured on the text as it stands
  // before the edit.
  std::vector<std::pair<LayerId, std::vector<std::pair<std::size_t, std::size_t>>>> matched;
  std::size_t total = 0;
  for (const LayerId id : scope(session, params)) {
    const text::TextLayer* t = text_layer(*doc, id);
    if (t == nullptr) continue;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    // Matches are whole words as spell::words() cuts them, compared byte for byte: `word` "teh"
    // leaves "Teh" alone.
    for (const auto& [a, b] : spell::words(t->text))
      if (std::string_view(t->text).substr(a, b - a) == *word) ranges.emplace_back(a, b);
    // Layers without a match are left out, so `layers` in the result counts just those with
    // something to replace.
    if (ranges.empty()) continue;
    total += ranges.size();
    matched.emplace_back(id, std::move(ranges));
  }
  json::Value result = json::Object{{"changed", total}, {"layers", matched.size()}};
  // Returning here keeps a call without matches from running an edit that would change nothing.
  if (total == 0) return result;
  // One edit covers all the layers, so the whole replacement is a single step under one label.
  auto done = session.edit(run, "Check Spelling",
                           [&](Document& copy, std::optional<LayerId>&) -> Result<json::Value> {
                             for (const auto& [id, ranges] : matched) {
                               const auto path = copy.path_of(id);
                               if (!path) continue;
                               Layer& l = *copy.layer_at_mut(*path);
                               auto* t = std::get_if<text::TextLayer>(&l.content.kind);
                               if (!t) continue;
                               // All ranges go in one pass because their offsets refer to the old
                               // text. With "teh x teh" and a 5-byte replacement, the ranges (0,3)
                               // and (6,9) give 13 bytes; replacing the first on its own would
                               // move the second to 8. The function takes the list by value, so
                               // `matched` is not altered.
                               type_cmds::replace_ranges(*t, ranges, *replace);
                               type_cmds::refresh(copy, *t);
                             }
                             return json::Value{};
                           });
  if (!done) return done;
  return result;
}

// The word of "add": trimmed, non-empty and without white space inside.
std::optional<std::string> single_word(const json::Value& params) {
  const std::string* given = text_at(params, kWord);
  if (!given) return std::nullopt;
  const std::string_view w = corvanthel_base::trim_unicode_whitespace(*given);
  if (w.empty()) return std::nullopt;
  // U8_NEXT moves i past a whole character, so the loop has no increment of its own. Its offsets
  // are signed 32-bit, hence the casts.
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(w.size());) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(w.data()), i, static_cast<std::int32_t>(w.size()),
            c);
    // U8_NEXT gives a negative c for ill-formed bytes. These are passed over here, and the test
    // also keeps a negative value out of the cast. "New York" is refused at its inner space, while
    // " teh " was already trimmed to "teh".
    if (c >= 0 && corvanthel_base::is_unicode_whitespace(static_cast<char32_t>(c)))
      return std::nullopt;
  }
  // Copied out, since the view points into `params`.
  return std::string(w);
}

Result<json::Value> add_word(Session& session, const json::Value& params) {
  const std::optional<std::string> word = single_word(params);
  if (!word) return std::unexpected(bad(kCheck, "`add` needs a single `word`"));
  // The revision goes up and the prefs are applied even when the word is already listed; `added`
  // tells the caller which case it was.
  session.prefs_revision += 1;
  const bool added = add_user_word(session.prefs.user_dictionary, *word);
  session.apply_prefs();
  return json::Object{{"added", added},
                      {"userDictionary", word_list(session.prefs.user_dictionary)},
                      {"word", *word}};
}

// Unlike adding, this does not trim the word or refuse inner spaces: it is compared as given.
Result<json::Value> remove_word(Session& session, const json::Value& params) {
  const std::string* given = text_at(params, kWord);
  const std::string word = given ? *given : std::string();
  session.prefs_revision += 1;
  // Removes all entries that equal the word apart from ASCII case, the same test that
  // add_user_word() uses to refuse duplicates.
  const std::size_t removed = std::erase_if(
      session.prefs.user_dictionary, [&](const std::string& e) { return ascii_iequal(e, word); });
  session.apply_prefs();
  return json::Object{{"removed", removed > 0},
                      {"userDictionary", word_list(session.prefs.user_dictionary)}};
}

Result<json::Value> run_check(Session& s, const json::Value& p, const RunCtx& run) {
  return check_spelling(s, p, run);
}
Result<json::Value> run_insert(Session& s, const json::Value& p, const RunCtx& run) {
  return insert_text(s, p, run);
}

}  // namespace

// The ids of the type layers that are not fully locked, in the reverse of the document's walk
// order. A layer with only partial locks is still included.
std::vector<LayerId> type_layers(const Document& doc) {
  std::vector<LayerId> out;
  for (const auto& e : doc.walk())
    if (std::holds_alternative<text::TextLayer>(e.layer->content.kind) && !doc.locks_at(e.path).all)
      out.push_back(e.layer->id);
  std::reverse(out.begin(), out.end());
  return out;
}

// Gives the reason the command is unavailable, or nullopt when it can run. As type_layers() leaves
// out fully locked layers, a document whose type layers are all locked gets the same answer as one
// without any.
std::optional<std::string> has_type(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  if (type_layers(*d->doc).empty()) return "the document has no type layers";
  return std::nullopt;
}

// Looks at the active layer alone and, unlike has_type(), pays no attention to locks.
std::optional<std::string> has_text_layer(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  const auto& active = d->active_layer();
  if (!active || !text_layer(*d->doc, *active)) return "the active layer is not a type layer";
  return std::nullopt;
}

// Adds the word unless it is listed already apart from ASCII case, and re-sorts the list by
// lower-case form. Adding "Mango" to "apple", "Zoo" gives "apple", "Mango", "Zoo", where plain
// byte order would put "apple" last. Returns whether the word was added.
bool add_user_word(std::vector<std::string>& list, const std::string& word) {
  if (std::any_of(list.begin(), list.end(),
                  [&](const std::string& e) { return ascii_iequal(e, word); }))
    return false;
  list.push_back(word);
  // Pairs each word with its lower-case key so that the key is computed once per word and not at
  // each comparison.
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(list.size());
  // std::move(e) is only a cast here; the string is moved when the pair is built, after lower(e)
  // has returned, so the key is made from the full word.
  for (std::string& e : list) keyed.emplace_back(unicode_case::lower(e), std::move(e));
  // A stable sort, so words with the same key keep their relative order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The strings in `list` were moved from above; each slot gets its sorted word back, and the size
  // has not changed.
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].second);
  return true;
}

Result<json::Value> check_spelling(Session& session, const json::Value& params, const RunCtx& run) {
  // "check" and "add" are taken for "list" and "addToDictionary".
  const std::string_view a = params::read_word(params, kAction);
  if (a == "list" || a == "check") return list(session, params);
  if (a == "suggest") return suggest(session, params);
  // "change" and "changeAll" are the actions that edit the document, so they alone are handed
  // `run`; the dictionary actions touch just the prefs.
  if (a == "change") return change(session, params, run);
  if (a == "changeAll") return change_all(session, params, run);
  if (a == "addToDictionary" || a == "add") return add_word(session, params);
  if (a == "removeFromDictionary") return remove_word(session, params);
  return std::unexpected(
      bad(kCheck, fmt::format("unknown action {}", corvanthel_base::debug_quote(a))));
}

Result<json::Value> insert_text(Session& session, const json::Value& params, const RunCtx& run) {
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  const std::string* inserted = text_at(params, kInsertText);
  if (!inserted || inserted->empty()) return std::unexpected(bad(kInsert, "missing `text`"));
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const text::TextLayer* t = text_layer(*d->doc, *id);
  if (!t)
    return std::unexpected(bad(kInsert, fmt::format("layer {} is not a type layer", id->value)));
  // Counted in characters, the unit of `at`, `range` and the returned caret.
  const std::uint64_t n = chars_before(t->text, t->text.size());
  // An empty range at the end of the text is the default; the branches below move it.
  std::uint64_t from = n, to = n;
  const json::Value* range = params::value_of(params, kInsertRange);
  // A usable `range` wins over `at`. One that is not an array of two is ignored, and `at` is tried
  // next.
  if (range && range->is_array() && range->as_array().size() == 2) {
    const json::Array& r = range->as_array();
    // A start that is not a non-negative integer counts as 0, and such an end counts as the start,
    // which makes the range empty.
    const std::uint64_t s = r[0].kind() == json::Kind::UInt ? r[0].as_uint() : 0;
    const std::uint64_t e = r[1].kind() == json::Kind::UInt ? r[1].as_uint() : s;
    // The ends may come in either order and are held to the text: with 10 characters, [12,4]
    // becomes 4 to 10.
    from = std::min(n, std::min(s, e));
    to = std::min(n, std::max(s, e));
  } else if (const auto at = uint_at(params, kInsertAt)) {
    from = to = std::min(n, *at);
  }
  const std::string* given_label = text_at(params, kInsertLabel);
  const std::string label = given_label ? *given_label : std::string("Insert Glyph");
  const std::size_t a = byte_of_char(t->text, from);
  const std::size_t b = byte_of_char(t->text, to);
  const LayerId layer = *id;
  auto done =
      session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        // The byte offsets were worked out beforehand, but the layer itself must be found again in
        // the document being edited. Here a layer that cannot be found ends the edit with an
        // error.
        const auto path = doc.path_of(layer);
        if (!path) return std::unexpected(EngineError::no_such_layer(layer));
        auto* text = std::get_if<text::TextLayer>(&doc.layer_at_mut(*path)->content.kind);
        if (!text)
          return std::unexpected(
              bad(kInsert, fmt::format("layer {} is not a type layer", layer.value)));
        type_cmds::replace_text(*text, a, b, *inserted);
        type_cmds::refresh(doc, *text);
        return json::Value{};
      });
  if (!done) return done;
  const std::string normalised = type_cmds::norm_text(*inserted);
  // The caret lands after the inserted text, counted in its normalised form as it was stored. One
  // glyph put in at 4 gives 5. `from` is at most the text's length, so this sum needs no
  // saturating.
  return json::Object{{"caret", from + chars_before(normalised, normalised.size())},
                      {"layer", layer.value}};
}

std::vector<CommandSpec> specs() {
  // Static storage, so that a span onto this array inside a returned spec stays valid after the
  // function ends.
  static constexpr std::string_view kEdit[] = {"Edit"};
  static constexpr std::span<const std::string_view> kNone{};
  return {
      {kCheck, "Check Spelling…", kEdit, kDeclared, has_type, run_check, std::nullopt, true,
       kCheckParams,
       R"(→ list: {"misspellings":[{"layer","start","end","word","suggestions"}],"count"})"},
      {kInsert, "Insert Glyph", kNone, kDeclared, has_text_layer, run_insert, std::nullopt, true,
       kInsertParams, R"(→ {"layer","caret"})"},
  };
}

}  // namespace corvanthel_engine::type_spell_cmds
