// Find and Replace Text: matching, the search cursor that wraps round the type layers, and the
// changes, each one undo step.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "edit/edit_menu_cmds.hpp"
#include "type_fixture.hpp"

namespace corvanthel_engine {
namespace find_replace_test {
namespace {

using namespace testing;
using edit_menu_cmds::find_matches;
using edit_menu_cmds::Match;

// Calls the matcher directly, without a session. After a match the search goes on at its end, so
// "aaaaa" holds two matches of "aa" and the last letter is left over.
TEST(FindMatches, NeverOverlapAndFoldCharacters) {
  const struct {
    std::string_view text, find;
    // For `whole_word`, digits and underscores count as parts of a word just as letters do:
    // neither "2cat" nor "cat_s" contains the word "cat".
    bool case_sensitive, whole_word;
    // Half-open ranges of UTF-8 byte offsets into the original text, not into its folded form. "Ü"
    // takes two bytes, so it is {0, 2}, and "nï" after it is {2, 5}.
    std::vector<Match> matches;
  } cases[] = {
      {"aaaa", "aa", false, false, {{0, 2}, {2, 4}}},
      {"aaaaa", "aa", true, false, {{0, 2}, {2, 4}}},
      {"Ünïcode", "ü", false, false, {{0, 2}}},
      {"Ünïcode", "ü", true, false, {}},
      {"Ünïcode", "NÏ", false, false, {{2, 5}}},
      {"Cat cat CAT", "cat", false, false, {{0, 3}, {4, 7}, {8, 11}}},
      {"Cat cat CAT", "cat", true, false, {{4, 7}}},
      {"cat concatenate cat_s", "cat", false, true, {{0, 3}}},
      {"cat concatenate cat_s", "cat", false, false, {{0, 3}, {7, 10}, {16, 19}}},
      // İ folds to two characters: "i" alone is no whole character of it.
      {"İx ix", "i", false, false, {{4, 5}}},
      {"İx ix", "i̇x", false, false, {{0, 3}}},
      {"ab", "abc", false, false, {}},
      {"ab", "", false, false, {}},
      {"2cat x", "cat", false, true, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(find_matches(c.text, c.find, c.case_sensitive, c.whole_word), c.matches)
        << c.text << " / " << c.find << " " << c.case_sensitive << c.whole_word;
}

// Each test gets a new session with two type layers above the pixel layer. "cat" occurs three
// times: at 0 to 3 and 8 to 11 in the top layer, and at 4 to 7 in the bottom one.
class FindReplace : public ::testing::Test {
 protected:
  // Must stay declared before the two ids: members are initialised in order of declaration, and
  // `create` needs the session.
  Session s = session_with(small_document(400, 300));
  // The lower layer first: "top" is the upper one, searched first.
  std::uint64_t bottom = create(s, R"({"text":"one cat","y":200})");
  std::uint64_t top = create(s, R"({"text":"cat and cat","y":100})");

  json::Value find(std::string_view params) { return run(s, "edit.findAndReplaceText", params); }
  // Builds the result expected for one occurrence. The text goes into the JSON without escaping,
  // so it must not contain quotes or backslashes.
  json::Value found(std::uint64_t layer, std::size_t start, std::size_t end,
                    std::string_view text) {
    return parse(
        fmt::format(R"({{"end":{},"layer":{},"start":{},"text":"{}"}})", end, layer, start, text));
  }
};

TEST_F(FindReplace, FindWrapsRoundTheLayers) {
  // The search ignores case unless told otherwise, and the result reports the text as it stands in
  // the layer, "cat", not as it was typed.
  const std::string_view next = R"({"find":"CAT","action":"find"})";
  EXPECT_EQ(get(find(next), "found"), found(top, 0, 3, "cat"));
  EXPECT_EQ(get(find(next), "found"), found(top, 8, 11, "cat"));
  EXPECT_EQ(get(find(next), "found"), found(bottom, 4, 7, "cat"));
  // Finding also moves the active layer and the selection to the layer that holds the match, so
  // the user sees where the cursor is.
  EXPECT_EQ(s.active_doc()->active_layer(), LayerId{bottom});
  EXPECT_EQ(s.active_doc()->selected_layers(), std::vector<LayerId>{LayerId{bottom}});
  EXPECT_EQ(get(find(next), "found"), found(top, 0, 3, "cat"));
  // Backwards from the cursor, then from the bottom layer's end.
  const std::string_view back = R"({"find":"cat","action":"find","forward":false})";
  // The cursor is on the first match of the top layer with nothing before it, so going backwards
  // wraps to the end of the bottom layer.
  EXPECT_EQ(get(find(back), "found"), found(bottom, 4, 7, "cat"));
  EXPECT_EQ(get(find(back), "found"), found(top, 8, 11, "cat"));
  // Nothing found clears the cursor; no error.
  EXPECT_EQ(find(R"({"find":"dog","action":"find"})"), parse(R"({"changed":null,"found":null})"));
  // The cursor was on the match at 8. Had the failed search kept it, this call would go on to the
  // bottom layer instead of starting again at the top.
  EXPECT_EQ(get(find(next), "found"), found(top, 0, 3, "cat"));
}

// The search must come all the way round to the occurrence it started from; stopping short of it
// would report nothing the second time.
TEST_F(FindReplace, TheOnlyMatchIsFoundAgain) {
  EXPECT_EQ(get(find(R"({"find":"one","action":"find"})"), "found"), found(bottom, 0, 3, "one"));
  EXPECT_EQ(get(find(R"({"find":"one","action":"find"})"), "found"), found(bottom, 0, 3, "one"));
}

TEST_F(FindReplace, ChangeAndChangeFind) {
  // Without a current occurrence "change" only finds.
  EXPECT_EQ(find(R"({"find":"cat","replace":"x","action":"change"})"),
            parse(fmt::format(R"({{"changed":null,"found":{}}})",
                              json::write_compact(found(top, 0, 3, "cat")))));
  EXPECT_EQ(text_of(s, top).text, "cat and cat");
  // Kept for the end of the test: each change is one step, so two undos must give back a document
  // equal to this one.
  const auto before = s.active_doc()->doc;
  const std::size_t steps = s.active_doc()->history.past().size();
  // The replacement is not found again: the search goes on after it.
  const json::Value r = find(R"({"find":"cat","replace":"catcat","action":"changeFind"})");
  // "catcat" is three bytes longer than "cat", so the changed range ends at 6 and the second match
  // moves from 8 to 11. Searching on from 6 skips both copies of "cat" inside the replacement.
  EXPECT_EQ(get(r, "changed"), parse(fmt::format(R"({{"end":6,"layer":{},"start":0}})", top)));
  EXPECT_EQ(get(r, "found"), found(top, 11, 14, "cat"));
  EXPECT_EQ(text_of(s, top).text, "catcat and cat");
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1);
  EXPECT_EQ(s.active_doc()->history.current_label(), "Replace Text");
  // The match that `changeFind` just reported is now the current one, so `change` replaces it at
  // once. It doesn't search further, and its result has no `found` key.
  EXPECT_EQ(find(R"({"find":"cat","replace":"dog","action":"change"})"),
            parse(fmt::format(R"({{"changed":{{"end":14,"layer":{},"start":11}}}})", top)));
  EXPECT_EQ(text_of(s, top).text, "catcat and dog");
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 2);
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(*s.active_doc()->doc == *before);
}

// None of these calls names an action, so they also pin `changeAll` as the default.
TEST_F(FindReplace, ChangeAllIsOneStep) {
  const std::size_t steps = s.active_doc()->history.past().size();
  expect_one_exact_step(s, "edit.findAndReplaceText", R"({"find":"CAT","replace":"dog"})");
  EXPECT_EQ(s.active_doc()->history.current_label(), "Replace All Text");
  EXPECT_EQ(text_of(s, top).text, "dog and dog");
  EXPECT_EQ(text_of(s, bottom).text, "one dog");
  ASSERT_TRUE(s.undo());
  // Two matches in the top layer and one in the bottom make a count of 3 in 2 layers. The undo
  // before it is needed, as the first call had already replaced them.
  EXPECT_EQ(find(R"({"find":"cat","replace":"dog","caseSensitive":true,"wholeWord":true})"),
            parse(R"({"count":3,"layers":2})"));
  // No match is a normal result with zero counts, not an error, and it adds no undo step. The
  // count below is therefore still one above the start.
  EXPECT_EQ(find(R"({"find":"cat","replace":"x"})"), parse(R"({"count":0,"layers":0})"));
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1);
}

TEST_F(FindReplace, LayersSearchedAndRefusals) {
  // Only the active layer: a pixel layer finds nothing.
  s.active_doc()->select_only(s.active_doc()->doc->layers.front().id);
  // The search is limited to the active layer, which holds no text; that gives an empty result
  // rather than a refusal.
  EXPECT_EQ(find(R"({"find":"cat","action":"find","allLayers":false})"),
            parse(R"({"changed":null,"found":null})"));
  // An explicit `layer` takes the place of the active one, which is still the pixel layer here.
  EXPECT_EQ(get(find(fmt::format(R"({{"find":"cat","action":"find","allLayers":false,"layer":{}}})",
                                 bottom)),
                "found"),
            found(bottom, 4, 7, "cat"));
  // An empty search text is treated like a missing one. It would otherwise have no meaningful
  // match to replace.
  EXPECT_EQ(run_error(s, "edit.findAndReplaceText", R"({"find":""})"),
            "invalid parameters for `edit.findAndReplaceText`: missing `find`");
  EXPECT_EQ(run_error(s, "edit.findAndReplaceText", R"({"find":"a","action":"all"})"),
            "invalid parameters for `edit.findAndReplaceText`: unknown action `all` "
            "(find|change|changeFind|changeAll)");
  // Type layers locked entirely are not searched.
  for (std::uint64_t id : {top, bottom}) {
    // Once both type layers are locked, the command is unavailable, with the same message as for a
    // document that has no type layers.
    run(s, "layer.setProps",
        fmt::format(
            R"({{"layer":{},"locks":{{"transparency":false,"pixels":false,"position":false,"artboard":false,"all":true}}}})",
            id));
  }
  EXPECT_EQ(run_error(s, "edit.findAndReplaceText", R"({"find":"cat"})"),
            "command `edit.findAndReplaceText` is not available right now: the document has no "
            "type layers");
}

// Searches in two sessions alternate here, so a cursor shared between them would make one search
// continue from the other's position.
TEST_F(FindReplace, EachSessionHasItsOwnCursor) {
  Session other = session_with(small_document(400, 300));
  const std::uint64_t lone = create(other, R"({"text":"cat cat","y":100})");
  find(R"({"find":"cat","action":"find"})");
  EXPECT_EQ(
      get(run(other, "edit.findAndReplaceText", R"({"find":"cat","action":"find"})"), "found"),
      found(lone, 0, 3, "cat"));
  // The first session goes on from its own match at 0, although the other session has searched in
  // between.
  EXPECT_EQ(get(find(R"({"find":"cat","action":"find"})"), "found"), found(top, 8, 11, "cat"));
  // A moved session keeps its cursor.
  Session moved = std::move(other);
  // Continuing at 4 shows that the cursor moved along with the session; a reset cursor would find
  // the match at 0 again.
  EXPECT_EQ(
      get(run(moved, "edit.findAndReplaceText", R"({"find":"cat","action":"find"})"), "found"),
      found(lone, 4, 7, "cat"));
}

}  // namespace
}  // namespace find_replace_test
}  // namespace corvanthel_engine
