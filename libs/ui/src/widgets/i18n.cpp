/*
 * Parses tab-separated translation catalogs and looks up interface texts in them, falling back to
 * the English wording the caller gave. Parsing sorts the usable lines by their context column into
 * plain, id, plural and other context entries. The lookups reach a catalog through a Lang, and
 * placeholders are filled only after the translated sentence has been chosen. Names ending in a
 * number and composed refusal reasons are taken apart first, so that only their fixed wording
 * needs an entry.
 */
#include "corvanthel_ui/i18n.hpp"

#include <algorithm>
#include <array>

namespace corvanthel_ui::i18n {

namespace catalog {

std::string unescape(std::string_view column) {
  std::string out;
  out.reserve(column.size());
  for (std::size_t i = 0; i < column.size(); ++i) {
    const char c = column[i];
    if (c == '\\' && i + 1 < column.size()) {
      const char next = column[i + 1];
      if (next == 'n' || next == 't' || next == '\\') {
        out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace catalog

namespace {

bool blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  });
}

// Gives at least one form, even for empty text, and keeps empty ones: "a||b" becomes "a", "" and
// "b".
std::vector<std::string> split_forms(std::string_view text) {
  std::vector<std::string> forms;
  while (true) {
    const std::size_t bar = text.find('|');
    forms.emplace_back(text.substr(0, bar));
    if (bar == std::string_view::npos) return forms;
    text.remove_prefix(bar + 1);
  }
}

}  // namespace

Catalog Catalog::parse(std::string_view text) {
  struct Entry {
    std::string context, source, translation;
  };
  std::vector<Entry> entries;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    // A carriage return is dropped only as part of a CRLF line end; on a last line without a line
    // feed it stays in the text.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('#') || blank(line)) continue;
    std::array<std::string_view, 3> cols;
    std::size_t count = 0;
    bool too_many = false;
    while (true) {
      const std::size_t tab = line.find('\t');
      // Reached only when a tab follows the third column, so a line with four columns or a
      // trailing tab is dropped whole.
      if (count == cols.size()) {
        too_many = true;
        break;
      }
      cols[count++] = line.substr(0, tab);
      if (tab == std::string_view::npos) break;
      line.remove_prefix(tab + 1);
    }
    // The context column may be empty, but a line without a source or a translation is skipped, so
    // the English text shows instead.
    if (too_many || count != 3 || cols[1].empty() || cols[2].empty()) continue;
    // Escapes are resolved after the split, so an escaped tab stays inside its column.
    entries.push_back(
        {catalog::unescape(cols[0]), catalog::unescape(cols[1]), catalog::unescape(cols[2])});
  }
  Catalog cat;
  for (Entry& e : entries) {
    if (e.context.empty()) {
      // When two lines share a key, the later one wins, here and in the other maps.
      cat.plain_entries.insert_or_assign(std::move(e.source), std::move(e.translation));
    } else if (e.context == "@id") {
      cat.id_entries.insert_or_assign(std::move(e.source), std::move(e.translation));
    } else if (e.context == "@plural") {
      // The source column holds both English forms joined by a bar, which is the key trn builds.
      cat.plural_entries.insert_or_assign(std::move(e.source), split_forms(e.translation));
    } else {
      // The separator keeps pairs such as "ab" with "c" and "a" with "bc" from sharing a key.
      cat.context_entries.insert_or_assign(e.context + '\x01' + e.source, std::move(e.translation));
    }
  }
  return cat;
}

std::optional<std::string_view> Catalog::plain(std::string_view english) const {
  if (plain_entries.empty()) return std::nullopt;
  const auto it = plain_entries.find(english);
  if (it == plain_entries.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::string_view t(std::string_view english) { return tr(Lang::current(), english); }

// The result views either the catalog or the caller's own text, so it must not outlive the string
// passed in.
std::string_view tr(Lang lang, std::string_view english) {
  return lang.info().catalog().plain(english).value_or(english);
}

// Tries the entry for the id first, then a plain translation of the label, then the label itself.
std::string_view tr_id(Lang lang, std::string_view id, std::string_view label) {
  const Catalog& cat = lang.info().catalog();
  if (const auto it = cat.id_entries.find(id); it != cat.id_entries.end()) return it->second;
  return cat.plain(label).value_or(label);
}

std::string trn(Lang lang, std::uint64_t n, std::string_view one, std::string_view other) {
  const std::size_t index = lang.info().plural(n);
  const Catalog& cat = lang.info().catalog();
  // The English choice stands unless the catalog has this pair of forms.
  std::string_view form = n == 1 ? one : other;
  if (!cat.plural_entries.empty()) {
    std::string key;
    key.reserve(one.size() + other.size() + 1);
    key.append(one).append("|").append(other);
    const auto it = cat.plural_entries.find(key);
    // The index is clamped to the last form, so a rule answering 1 for an entry with a single form
    // uses form 0.
    if (it != cat.plural_entries.end() && !it->second.empty())
      form = it->second[std::min(index, it->second.size() - 1)];
  }
  const std::string digits = std::to_string(n);
  return fmt(form, {{"n", digits}});
}

std::string fmt(std::string_view text, std::span<const FmtPair> pairs) {
  std::string out(text);
  for (const auto& [name, value] : pairs) {
    std::string placeholder;
    placeholder.reserve(name.size() + 2);
    placeholder.append("{").append(name).append("}");
    std::string next;
    std::size_t from = 0;
    for (std::size_t at; (at = out.find(placeholder, from)) != std::string::npos;) {
      // Inserted values are not searched again for the same placeholder, but later pairs do see
      // them, so the order of the pairs matters.
      next.append(out, from, at - from).append(value);
      from = at + placeholder.size();
    }
    // A placeholder has at least its two braces, so any match moves this past 0; still 0 means
    // none was found and the text stays as it is.
    if (from == 0) continue;
    next.append(out, from);
    out = std::move(next);
  }
  return out;
}

// Translates the words before a trailing number and puts the number back: "Layer 12" looks up
// "Layer" and appends " 12". A name such as "Layer 2 copy" is looked up whole.
std::string tr_name(Lang lang, std::string_view name) {
  const std::size_t space = name.rfind(' ');
  if (space != std::string_view::npos) {
    const std::string_view digits = name.substr(space + 1);
    if (!digits.empty() &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      std::string out(tr(lang, name.substr(0, space)));
      out.append(" ").append(digits);
      return out;
    }
  }
  return std::string(tr(lang, name));
}

namespace {
// The refusal reason that names the active layer's kind (translated whole, the kind filled in).
constexpr std::string_view kActive = "active layer is a {kind} layer";
}  // namespace

std::string kind_zh(Lang lang, std::string_view kind) {
  // Fixed Chinese words for the layer kinds; they only apply while the Simplified Chinese catalog
  // translates the sentences they go into, so that they never stand in an English sentence.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kWords = {{
      {"Type", "文字"},
      {"Fill", "填充内容"},
      {"Shape", "形状"},
      {"Group", "组"},
      {"Raster", "像素"},
      {"Adjustment", "调整"},
      {"Background", "背景"},
      {"SmartObject", "智能对象"},
  }};
  if (lang.code() == "zh-cn" && lang.info().catalog().plain(kActive))
    for (const auto& [word, zh] : kWords)
      if (word == kind) return std::string(zh);
  return std::string(tr(lang, kind));
}

std::string tr_reason(Lang lang, std::string_view reason) {
  static constexpr std::string_view kPixelTemplate =
      "needs a pixel layer or smart object (active layer is a {kind} layer)";
  static constexpr std::string_view kActiveTail = "active layer is a {kind} layer, {tail}";

  const std::size_t slot = kPixelTemplate.find("{kind}");
  const std::string_view before = kPixelTemplate.substr(0, slot);
  // 6 is the length of "{kind}".
  const std::string_view after = kPixelTemplate.substr(slot + 6);
  // The length check keeps the two fixed parts from overlapping, which would make the length of
  // the kind below wrap around.
  if (reason.size() >= before.size() + after.size() && reason.starts_with(before) &&
      reason.ends_with(after)) {
    const std::string_view kind =
        reason.substr(before.size(), reason.size() - before.size() - after.size());
    return fmt(tr(lang, kPixelTemplate), {{"kind", kind_zh(lang, kind)}});
  }
  const std::string_view head = kActive.substr(0, kActive.find("{kind}"));
  if (reason.starts_with(head)) {
    const std::string_view rest = reason.substr(head.size());
    // "active layer is a Type layer, locked" gives the kind "Type" and the tail "locked"; 8 is the
    // length of " layer, ".
    if (const std::size_t comma = rest.find(" layer, "); comma != std::string_view::npos) {
      const std::string kind = kind_zh(lang, rest.substr(0, comma));
      // The tail may be a known reason itself. It is shorter than the reason it came from, so the
      // recursion ends.
      const std::string tail = tr_reason(lang, rest.substr(comma + 8));
      // The kind is filled in before the tail, so a "{kind}" inside the tail is left alone.
      return fmt(tr(lang, kActiveTail), {{"kind", kind}, {"tail", tail}});
    }
    if (rest.ends_with(" layer")) {
      const std::string kind = kind_zh(lang, rest.substr(0, rest.size() - 6));
      return fmt(tr(lang, kActive), {{"kind", kind}});
    }
  }
  return std::string(tr(lang, reason));
}

}  // namespace corvanthel_ui::i18n
