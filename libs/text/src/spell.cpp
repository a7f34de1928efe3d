/*
 * Finds misspelt words in UTF-8 text and suggests corrections from a tiered word list. The
 * built-in list is unpacked once, on first use, and from_list turns it into three linked indexes:
 * exact spellings with their tiers, lower-case forms with their spellings, and forms grouped by
 * length. Checking reads the first two, while suggesting scans the length groups and then goes
 * back from a form to its spellings. Both turn typographic apostrophes into the ASCII one before
 * any lookup.
 */
#include "corvanthel_text/spell.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include "corvanthel_base/utf8.hpp"
#include "font_text.hpp"
#include "spell_words.hpp"

namespace corvanthel_text::spell {

namespace {

// Gives one element per code point, with U+FFFD for malformed bytes, so callers can index and
// count characters instead of bytes.
std::u32string decode(std::string_view s) {
  std::u32string out;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(s.size());) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, static_cast<std::int32_t>(s.size()),
            c);
    out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
  }
  return out;
}

// The root locale keeps the result independent of the user's language: "i" becomes "I" even under
// a Turkish locale. The full mapping may lengthen the text, as "ß" becomes "SS".
std::string upper(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

bool alpha(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }
// Wider than the decimal digits: characters such as "½" have a numeric type too.
bool numeric(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool is_upper(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }
bool has_upper(std::string_view s) {
  const std::u32string cs = decode(s);
  return std::any_of(cs.begin(), cs.end(), is_upper);
}

// Decompresses gzip data to its end; on an error the bytes produced so far.
std::string gunzip(const std::uint8_t* data, std::size_t size) {
  std::string out;
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of a zlib
  // one.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return out;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  char buf[65536];
  while (true) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    const int rc = inflate(&z, Z_NO_FLUSH);
    // Appended before rc is looked at, because the call that reports the end of the stream, or an
    // error, may still have produced bytes.
    out.append(buf, sizeof buf - z.avail_out);
    // Input that stops short ends the loop too: with nothing left to read, inflate makes no
    // progress and returns Z_BUF_ERROR.
    if (rc != Z_OK) break;
  }
  inflateEnd(&z);
  return out;
}

}  // namespace

// Returns half-open byte ranges, not character positions: "don't go" gives (0, 5) and (6, 8).
// Malformed bytes decode to U+FFFD, which is neither letter nor number, so they end a word.
std::vector<std::pair<std::size_t, std::size_t>> words(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::size_t open = kNone;
  const auto n = static_cast<std::int32_t>(text.size());
  const auto* d = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(d, i, n, c);
    const char32_t ch = c < 0 ? 0xFFFD : static_cast<char32_t>(c);
    if (alpha(ch) || numeric(ch)) {
      if (open == kNone) open = static_cast<std::size_t>(at);
      continue;
    }
    // An apostrophe stays in the word only between a word already begun and a following letter. In
    // "'tis" the range starts at the "t", and in "dogs' " it ends after the "s". The peek moves k
    // and leaves i alone, so the letter itself is handled by the next round.
    if (open != kNone && (ch == 0x27 || ch == 0x2BC || ch == 0x2019) && i < n) {
      std::int32_t k = i;
      UChar32 next;
      U8_NEXT(d, k, n, next);
      if (next >= 0 && alpha(static_cast<char32_t>(next))) continue;
    }
    if (open != kNone) {
      out.emplace_back(open, static_cast<std::size_t>(at));
      open = kNone;
    }
  }
  if (open != kNone) out.emplace_back(open, text.size());
  return out;
}

std::string normalize(std::string_view text) {
  std::string out;
  for (char32_t c : decode(text))
    corvanthel_base::append_utf8(out, (c == 0x2018 || c == 0x2019 || c == 0x2BC) ? U'\'' : c);
  return out;
}

// Changes the first character only and copies the remaining bytes as they are, so "eBay" becomes
// "EBay".
std::string capitalize(std::string_view text) {
  if (text.empty()) return {};
  std::size_t skip = 0;
  std::size_t len = corvanthel_base::utf8_sequence(text, 0, skip);
  // With no valid sequence at the start, at least one byte is still taken as the first character.
  if (len == 0) len = std::max<std::size_t>(skip, 1);
  return upper(text.substr(0, len)) + std::string(text.substr(len));
}

// Reads one word per line. A "#35" or "#+35" line sets the tier of the words after it, and other
// lines starting with "#" are ignored. Text that is not valid UTF-8 gives an empty dictionary.
Dictionary Dictionary::from_list(std::string_view list) {
  Dictionary d;
  if (!corvanthel_base::is_valid_utf8(list)) return d;
  std::uint8_t tier = 50;
  std::vector<std::string> order;  // lower-case forms in order of first appearance
  std::size_t pos = 0;
  while (pos < list.size()) {
    std::size_t nl = list.find('\n', pos);
    if (nl == std::string_view::npos) nl = list.size();
    std::string_view line = list.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = corvanthel_base::trim_unicode_whitespace(line);
    if (line.empty()) continue;
    if (line.front() == '#') {
      std::string_view num = line.substr(1);
      if (num.starts_with('+')) num.remove_prefix(1);
      unsigned v = 0;
      const auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
      // The whole rest of the line must be a number that fits the tier's byte, so "#300" or "#35
      // words" leaves the current tier unchanged.
      if (ec == std::errc() && end == num.data() + num.size() && !num.empty() && v <= 255)
        tier = static_cast<std::uint8_t>(v);
      continue;
    }
    const std::string word(line);
    // A repeated spelling keeps the tier of its first appearance and is not listed twice under its
    // form.
    if (!d.tiers_.emplace(word, tier).second) continue;
    const std::string lower = fonts::lowercase(word);
    auto [it, fresh] = d.spellings_.try_emplace(lower);
    if (fresh) order.push_back(lower);
    it->second.push_back(word);
  }
  for (const std::string& form : order) {
    Entry e;
    e.form = form;
    e.chars = decode(form);
    e.tier = 50;
    bool found = false;
    // A form takes the lowest tier among its spellings: with "Polish" in tier 20 and "polish" in
    // tier 35, the entry gets 20.
    for (const std::string& s : d.spellings_[form]) {
      const auto t = d.tiers_.find(s);
      if (t == d.tiers_.end()) continue;
      e.tier = found ? std::min(e.tier, t->second) : t->second;
      found = true;
    }
    // The group index is the length in code points, the same unit that suggest uses for its length
    // window.
    const std::size_t n = e.chars.size();
    if (d.by_length_.size() <= n) d.by_length_.resize(n + 1);
    d.by_length_[n].push_back(std::move(e));
  }
  for (auto& bucket : d.by_length_)
    std::sort(bucket.begin(), bucket.end(),
              [](const Entry& a, const Entry& b) { return a.form < b.form; });
  return d;
}

const Dictionary& Dictionary::english() {
  // Built on the first call and shared afterwards; C++ makes this initialization happen once even
  // when threads race. The dictionary holds its own copies of the words, so the unpacked text can
  // go.
  static const Dictionary dict = [] {
    const std::string text = gunzip(spell_words_data(), spell_words_size());
    return from_list(text);
  }();
  return dict;
}

bool Dictionary::check(std::string_view word, const UserWords& user) const {
  std::string w = normalize(word);
  // The possessive goes before the outer apostrophes, so "dog's" is looked up as "dog". The size
  // test keeps a bare "'s" from becoming empty here.
  if (w.size() > 2 && w.ends_with("'s")) w.resize(w.size() - 2);
  std::size_t a = 0, b = w.size();
  while (a < b && w[a] == '\'') ++a;
  while (b > a && w[b - 1] == '\'') --b;
  const std::string core = w.substr(a, b - a);
  if (core.empty()) return true;
  const std::u32string cs = decode(core);
  // Anything with a number in it, such as "3rd", is accepted without a lookup.
  if (std::any_of(cs.begin(), cs.end(), numeric)) return true;
  if (std::none_of(cs.begin(), cs.end(), alpha)) return true;
  const std::string lower = fonts::lowercase(core);
  if (user.contains(lower)) return true;
  if (tiers_.contains(core)) return true;
  const auto it = spellings_.find(lower);
  // From here on the letters are known and only the case is in question: "paris" fails when the
  // list holds just "Paris".
  if (it == spellings_.end() || it->second.empty()) return false;
  const bool all_caps =
      std::all_of(cs.begin(), cs.end(), [](char32_t c) { return !alpha(c) || is_upper(c); });
  // Capitals throughout are accepted for any listed spelling, so "PARIS" passes.
  if (all_caps) return true;
  const bool capitalised = is_upper(cs[0]) && std::none_of(cs.begin() + 1, cs.end(), is_upper);
  for (const std::string& s : it->second) {
    if (!has_upper(s)) {
      if (capitalised) return true;
    } else if (capitalised && core == capitalize(s)) {
      return true;
    }
  }
  return false;
}

std::vector<Misspelling> Dictionary::misspellings(std::string_view text,
                                                  const UserWords& user) const {
  std::vector<Misspelling> out;
  for (const auto& [a, b] : words(text)) {
    const std::string_view w = text.substr(a, b - a);
    if (!check(w, user)) out.push_back({std::string(w), a, b});
  }
  return out;
}

std::vector<std::string> Dictionary::suggest(std::string_view word, std::size_t max) const {
  std::vector<std::string> out;
  if (max == 0) return out;
  const std::string w = normalize(word);
  const std::string lower = fonts::lowercase(w);
  const std::u32string c = decode(lower);
  const std::size_t a = c.size();
  // Words under five characters allow one edit and longer ones two.
  const std::size_t k = a < 5 ? 1 : 2;
  std::u32string sorted_c = c;
  std::sort(sorted_c.begin(), sorted_c.end());

  struct Candidate {
    std::size_t distance;
    bool not_rearranged;
    std::uint8_t tier;
    const std::string* form;
  };
  std::vector<Candidate> candidates;
  std::vector<std::size_t> r0, r1, r2;  // rows i − 2, i − 1, i
  // The distance is at least the difference in length, so only groups within k of the word's
  // length can hold a match.
  const std::size_t lo = a > k ? a - k : 0;
  for (std::size_t n = lo; n <= a + k && n < by_length_.size(); ++n) {
    for (const Entry& e : by_length_[n]) {
      const std::u32string& t = e.chars;
      const std::size_t m = t.size();
      r1.assign(m + 1, 0);
      for (std::size_t j = 0; j <= m; ++j) r1[j] = j;
      r0.assign(m + 1, 0);
      r2.assign(m + 1, 0);
      bool dropped = false;
      for (std::size_t i = 1; i <= a && !dropped; ++i) {
        r2[0] = i;
        std::size_t row_min = r2[0];
        for (std::size_t j = 1; j <= m; ++j) {
          const std::size_t cost = c[i - 1] == t[j - 1] ? 0 : 1;
          std::size_t v = std::min({r1[j] + 1, r2[j - 1] + 1, r1[j - 1] + cost});
          // Swapping two neighbouring characters counts as one edit, so "teh" is at distance 1
          // from "the". This step needs the row two back, hence three rows.
          if (i > 1 && j > 1 && c[i - 1] == t[j - 2] && c[i - 2] == t[j - 1])
            v = std::min(v, r0[j - 2] + 1);
          r2[j] = v;
          row_min = std::min(row_min, v);
        }
        // Once a whole row exceeds k, no later cell can come back to k. Looking two rows back does
        // not change that, since a cell of k − 1 there would have put at most k directly below it.
        if (row_min > k) dropped = true;
        // After both swaps r1 is the row just filled and r0 the one before it, so the final
        // distance is read from r1[m].
        std::swap(r0, r1);
        std::swap(r1, r2);
      }
      if (dropped || r1[m] > k) continue;
      std::u32string sorted_t = t;
      std::sort(sorted_t.begin(), sorted_t.end());
      // Equal sorted letters mean a pure rearrangement, which ranks ahead of other forms at the
      // same distance. The form pointer stays valid because this const method leaves the groups
      // unchanged.
      candidates.push_back({r1[m], sorted_t != sorted_c, e.tier, &e.form});
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
    if (x.distance != y.distance) return x.distance < y.distance;
    if (x.not_rearranged != y.not_rearranged) return !x.not_rearranged;
    if (x.tier != y.tier) return x.tier < y.tier;
    return *x.form < *y.form;
  });

  const std::u32string wc = decode(w);
  const std::size_t alphas = static_cast<std::size_t>(std::count_if(wc.begin(), wc.end(), alpha));
  // A single capital letter does not count as all capitals; it falls under first_upper instead.
  const bool all_caps = alphas > 1 && std::all_of(wc.begin(), wc.end(), [](char32_t ch) {
                          return !alpha(ch) || is_upper(ch);
                        });
  const bool first_upper = !wc.empty() && is_upper(wc[0]);
  for (const Candidate& cand : candidates) {
    std::vector<std::string> spellings = spellings_.at(*cand.form);
    // Spellings without capitals come first, and the stable sort otherwise keeps the list's order.
    std::stable_sort(
        spellings.begin(), spellings.end(),
        [](const std::string& x, const std::string& y) { return !has_upper(x) && has_upper(y); });
    for (const std::string& s : spellings) {
      std::string sug = all_caps ? upper(s) : first_upper ? capitalize(s) : s;
      // Recasing can make two spellings equal, as "polish" and "Polish" both become "POLISH", and
      // can also give back the input word itself.
      if (sug == w || std::find(out.begin(), out.end(), sug) != out.end()) continue;
      out.push_back(std::move(sug));
    }
    if (out.size() >= max) break;
  }
  if (out.size() > max) out.resize(max);
  return out;
}

}  // namespace corvanthel_text::spell
