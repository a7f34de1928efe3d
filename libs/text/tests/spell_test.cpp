/*
 * Pins how text is split into words, how words are normalized and capitalized, and how a
 * dictionary checks them and suggests replacements. Most expectations rest on the tiny list built
 * by small(), so a word or heading added there can shift the size and the suggestion orders in
 * other tests. The last test runs the same calls on the built-in English dictionary and reads it
 * from several threads.
 */
#include "corvanthel_text/spell.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace corvanthel_text::spell {
namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// Copies each half-open byte range from words() into an owned string; the length is b - a, so {7,
// 11} yields four bytes.
std::vector<std::string> slices(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& [a, b] : words(text)) out.emplace_back(text.substr(a, b - a));
  return out;
}

TEST(Spell, Words) {
  using V = std::vector<std::string>;
  // An apostrophe, straight or U+2019, stays only between letters: it is dropped at either end of
  // a word, and before digits it splits, so "l'90" gives two words. A hyphen always splits.
  const std::pair<std::string_view, V> cases[] = {
      {"don't", {"don't"}},
      {"rock\xE2\x80\x99n roll", {"rock\xE2\x80\x99n", "roll"}},
      {"o'clock", {"o'clock"}},
      {"well-known", {"well", "known"}},
      {"'tis", {"tis"}},
      {"cats'", {"cats"}},
      {"1990s", {"1990s"}},
      {"l'90", {"l", "90"}},
      {"\xE2\x80\x98quoted\xE2\x80\x98", {"quoted"}},
      {"", {}},
      {"  -- & ", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(slices(text), want) << text;
  // Offsets count bytes, not characters: the two-byte ï makes the first word end at 6 instead of
  // 5.
  EXPECT_EQ(words("na\xC3\xAFve test"), (Ranges{{0, 6}, {7, 11}}));
}

TEST(Spell, NormalizeAndCapitalize) {
  // The literal is cut after each escape because b, c and d are hex digits and would otherwise be
  // read as part of it.
  EXPECT_EQ(normalize("a\xE2\x80\x98"
                      "b\xE2\x80\x99"
                      "c\xCA\xBC"
                      "d"),
            "a'b'c'd");
  EXPECT_EQ(capitalize(""), "");
  EXPECT_EQ(capitalize("paris"), "Paris");
  // One letter may become two: ß turns into SS.
  EXPECT_EQ(capitalize("\xC3\x9F"
                       "a"),
            "SSa");
  EXPECT_EQ(capitalize("\xC3\xA9t\xC3\xA9"), "\xC3\x89t\xC3\xA9");
}

const Dictionary& small() {
  // Eleven distinct words remain: lines starting with # are not words, even the odd ones such as
  // "#x", and the spaces around "tech" are trimmed.
  static const Dictionary d = Dictionary::from_list(
      "#10\nthe\nhello\nI\ndon't\n#20\r\nParis\npolish\nPolish\n#x\nhet\n#+35\n  tech  "
      "\neth\nthe\n#999\n"
      "teeth\n");
  return d;
}

TEST(Spell, Check) {
  const UserWords none;
  // A lowercase entry also matches capitalized or in full capitals, but "Paris" does not match
  // "paris". "HELLO'S" fails while "DON'T" passes, since the latter is itself an entry. Text with
  // digits or without letters passes.
  const std::pair<std::string_view, bool> cases[] = {
      {"hello", true},
      {"Hello", true},
      {"HELLO", true},
      {"hELLO", false},
      {"Paris", true},
      {"PARIS", true},
      {"paris", false},
      {"hello's", true},
      {"hello'", true},
      {"'hello'", true},
      {"HELLO'S", false},
      {"3rd", true},
      {"1990s", true},
      {"\xC2\xB2", true},
      {"--", true},
      {"&", true},
      {"''", true},
      {"I", true},
      {"don\xE2\x80\x99t", true},
      {"DON'T", true},
      {"helo", false},
      {"Polish", true},
      {"polish", true},
      {"POLISH", true},
  };
  for (const auto& [word, ok] : cases) EXPECT_EQ(small().check(word, none), ok) << word;
  // User words follow the same case rules; the final check with none shows that the acceptance
  // came from this set.
  const UserWords user = {"corvanthel"};
  EXPECT_TRUE(small().check("Corvanthel", user));
  EXPECT_TRUE(small().check("CORVANTHEL", user));
  EXPECT_FALSE(small().check("Corvanthel", none));
}

TEST(Spell, ListParsing) {
  EXPECT_EQ(small().size(), 11u);                             // "the" is listed twice
  // A single bad byte rejects the whole list, including the valid "ok" before it.
  EXPECT_EQ(Dictionary::from_list("ok\n\xFF\n").size(), 0u);  // not UTF-8
  EXPECT_EQ(Dictionary::from_list("").size(), 0u);
}

TEST(Spell, Suggestions) {
  const Dictionary& d = small();
  // "the" and "eth" are rearrangements at distance 1 ("het" is two edits away); "the" has the
  // lower tier, and "tech" is no rearrangement.
  EXPECT_EQ(d.suggest("teh", 5), (std::vector<std::string>{"the", "eth", "tech"}));
  // Suggestions take on the case pattern of the input, although the list holds "the".
  EXPECT_EQ(d.suggest("TEH", 1), std::vector<std::string>{"THE"});
  EXPECT_EQ(d.suggest("Teh", 1), std::vector<std::string>{"The"});
  EXPECT_EQ(d.suggest("paris", 5).front(), "Paris");
  // "polish" is an entry too, yet the differently cased entry leads.
  EXPECT_EQ(d.suggest("polish", 5).front(), "Polish");
  EXPECT_TRUE(d.suggest("teh", 0).empty());
  EXPECT_EQ(d.suggest("teh", 2).size(), 2u);
  // Four letters: distance 1 only; five and more: distance 2.
  EXPECT_TRUE(d.suggest("tkkh", 5).empty());
  // "teeth" is one edit away; "tech" needs two, a deletion and a substitution, which five letters
  // allow.
  EXPECT_EQ(d.suggest("teexh", 5), (std::vector<std::string>{"teeth", "tech"}));
  EXPECT_TRUE(d.suggest("zzzzzzzz", 5).empty());
}

TEST(Spell, English) {
  const Dictionary& en = Dictionary::english();
  EXPECT_GT(en.size(), 60000u);
  const UserWords none;
  for (std::string_view ok : {"the", "Hello", "don't", "Paris", "I", "psychology", "o'clock"})
    EXPECT_TRUE(en.check(ok, none)) << ok;
  for (std::string_view bad : {"teh", "recieve", "paris", "hELLO"})
    EXPECT_FALSE(en.check(bad, none)) << bad;
  EXPECT_EQ(en.suggest("teh", 5).front(), "the");
  EXPECT_EQ(en.suggest("recieve", 5).front(), "receive");
  // "well-known" and "l'90" are checked in pieces, all accepted, so only two ranges are reported.
  EXPECT_EQ(en.misspellings("Ths is a tset of the well-known l'90 don't.", none),
            (std::vector<Misspelling>{{"Ths", 0, 3}, {"tset", 9, 13}}));
  // Concurrent first users share one dictionary.
  const Dictionary* seen[4] = {};
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s] { s = &Dictionary::english(); });
  // Joining first makes the slots written by the threads safe to read, and destroying a joinable
  // thread would terminate the program.
  for (auto& t : threads) t.join();
  for (const Dictionary* s : seen) EXPECT_EQ(s, &en);
}

}  // namespace
}  // namespace corvanthel_text::spell
