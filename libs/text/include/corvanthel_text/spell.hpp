// The spell checker: the built-in English word list (five frequency tiers), word splitting,
// checking with case, possessives, apostrophes, numbers and the user's own words, and
// corrections ranked by edit distance, letter content and frequency. The shared dictionary is
// built once per process and read-only afterwards: safe from any thread without a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvanthel_text::spell {

struct Misspelling {
  std::string word;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Misspelling&, const Misspelling&) = default;
};

// The user's own words, in lower case.
using UserWords = std::unordered_set<std::string>;

// The byte ranges of the words of `text`: maximal runs of letters and numerals, an apostrophe
// kept inside a word when a letter follows it.
[[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> words(std::string_view text);
// Curly apostrophes and the modifier apostrophe become U+0027.
[[nodiscard]] std::string normalize(std::string_view text);
// The first character replaced by its full uppercase.
[[nodiscard]] std::string capitalize(std::string_view text);

class Dictionary {
 public:
  // The built-in English dictionary, built on first use.
  [[nodiscard]] static const Dictionary& english();
  // A dictionary of a word list: tier markers ("#10") and one word a line.
  [[nodiscard]] static Dictionary from_list(std::string_view list);

  [[nodiscard]] bool check(std::string_view word, const UserWords& user) const;
  // At most `max` corrections, best first; never the word itself.
  [[nodiscard]] std::vector<std::string> suggest(std::string_view word, std::size_t max) const;
  [[nodiscard]] std::vector<Misspelling> misspellings(std::string_view text,
                                                      const UserWords& user) const;
  // Number of distinct spellings.
  [[nodiscard]] std::size_t size() const { return tiers_.size(); }

 private:
  struct Entry {
    std::string form;
    std::u32string chars;
    std::uint8_t tier = 50;
  };
  std::unordered_map<std::string, std::uint8_t> tiers_;
  std::unordered_map<std::string, std::vector<std::string>> spellings_;
  std::vector<std::vector<Entry>> by_length_;
};

}  // namespace corvanthel_text::spell
