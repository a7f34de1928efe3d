// Spell checking of type layers, the user's word list and text insertion.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "type/type_spell_cmds.hpp"
#include "type_fixture.hpp"

namespace corvanthel_engine {
namespace type_spell_cmds_test {
namespace {

using namespace testing;

// Returns the whole error text, so the refusal tests below pin its exact wording and not just that
// the command failed.
std::string check(Session& s, std::string_view params) {
  return run_error(s, "edit.checkSpelling", params);
}

// The words of a "list" answer, in order.
std::vector<std::string> listed_words(const json::Value& result) {
  std::vector<std::string> out;
  // `get` records a failure that names the key when it is missing, so a malformed answer shows up
  // here and not only as a wrong list in the caller.
  for (const json::Value& m : get(result, "misspellings").as_array())
    out.push_back(get(m, "word").as_string());
  return out;
}

TEST(CheckSpelling, ChangeAllOnTwoLayersIsOneExactStep) {
  Session s = session_with(small_document(400, 200));
  const std::uint64_t a = create(s, R"({"text":"teh cat and teh dog","y":40})");
  const std::uint64_t b = create(s, R"({"text":"Teh end of teh line, tehx","y":100})");
  // Taken after both layers exist, so the count further down measures the spelling change alone.
  const std::size_t steps = s.active_doc()->history.past().size();
  const auto before = s.active_doc()->doc;
  // The 3 is made of two matches in the first layer and one in the second, where "Teh" and "tehx"
  // do not count.
  EXPECT_EQ(run(s, "edit.checkSpelling", R"({"action":"changeAll","word":"teh","replace":"the"})"),
            parse(R"({"changed":3,"layers":2})"));
  EXPECT_EQ(text_of(s, a).text, "the cat and the dog");
  // Case matters and only whole words match.
  EXPECT_EQ(text_of(s, b).text, "Teh end of the line, tehx");
  // Both layers change under a single undo step, so the one undo below must restore them together.
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1);
  EXPECT_EQ(s.active_doc()->history.current_label(), "Check Spelling");
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(*s.active_doc()->doc == *before);
  // Nothing to change: no step.
  EXPECT_EQ(run(s, "edit.checkSpelling", R"({"action":"changeAll","word":"zzq","replace":"x"})"),
            parse(R"({"changed":0,"layers":0})"));
  // The undo brought the count back to `steps`, and the call that matched nothing must leave it
  // there.
  EXPECT_EQ(s.active_doc()->history.past().size(), steps);
}

TEST(CheckSpelling, ListCountsCharactersAndHonoursIgnoreAndTheUserWords) {
  Session s = session_with(small_document(400, 200));
  const std::uint64_t id = create(s, R"({"text":"café qzxv the wrld","y":40})");
  const json::Value r = run(s, "edit.checkSpelling", R"({"suggestions":0})");
  // "café" and "the" pass, which leaves "qzxv" and "wrld". The assertion stops the test before the
  // element access below could read from an empty list.
  ASSERT_EQ(get(r, "count").as_uint(), 2u) << json::write_compact(r);
  const json::Value& first = get(r, "misspellings").as_array()[0];
  // "café" takes five bytes but four characters: "qzxv" starts at character 5.
  EXPECT_EQ(first, parse(fmt::format(
                       R"({{"end":9,"layer":{},"start":5,"suggestions":[],"word":"qzxv"}})", id)));
  // Ignored words match without regard to case, and an entry that is not text, the 7, is skipped
  // without an error.
  EXPECT_EQ(listed_words(run(s, "edit.checkSpelling", R"({"ignore":["QZXV",7]})")),
            std::vector<std::string>{"wrld"});
  // This lasts for the rest of the session: from here on "wrld" is accepted, also in its other
  // case, which is why the later lists hold one word.
  run(s, "edit.checkSpelling", R"({"action":"add","word":"Wrld"})");
  EXPECT_EQ(listed_words(run(s, "edit.checkSpelling", "{}")), std::vector<std::string>{"qzxv"});
  // Suggestions come from the checker, at most the number asked for.
  const json::Value two = run(s, "edit.checkSpelling", R"({"suggestions":2})");
  EXPECT_LE(get(get(two, "misspellings").as_array()[0], "suggestions").as_array().size(), 2u);
  // Any "action" that is not text lists, and so does "check".
  for (std::string_view p : {R"({"action":5})", R"({"action":"check"})", "{}"})
    EXPECT_EQ(get(run(s, "edit.checkSpelling", p), "count").as_uint(), 1u) << p;
  // Only an action given as text can be unknown; the number 5 above was treated as a plain list.
  EXPECT_EQ(check(s, R"({"action":"spell"})"),
            R"(invalid parameters for `edit.checkSpelling`: unknown action "spell")");
}

TEST(CheckSpelling, ScopeAndLocks) {
  Session s = session_with(small_document(400, 300));
  const std::uint64_t open = create(s, R"({"text":"qzxv one","y":40})");
  const std::uint64_t locked = create(s, R"({"text":"qzxv two","y":100})");
  // The second layer goes into a group locked entirely.
  run(s, "layer.groupLayers", fmt::format(R"({{"layer":{}}})", locked));
  // No layer is named here, so the call acts on the active one. The test counts on that being the
  // group just made, whose lock then covers the layer inside it.
  run(s, "layer.setProps",
      R"({"locks":{"transparency":false,"pixels":false,"position":false,"artboard":false,"all":true}})");
  const json::Value all = run(s, "edit.checkSpelling", R"({"suggestions":0})");
  ASSERT_EQ(get(all, "count").as_uint(), 1u);
  EXPECT_EQ(get(get(all, "misspellings").as_array()[0], "layer").as_uint(), open);
  // Given both keys, the named layer decides the scope, and its group's lock still hides it. If
  // `allLayers` won, the answer would be 1, for the word in the open layer.
  EXPECT_EQ(
      get(run(s, "edit.checkSpelling", fmt::format(R"({{"allLayers":true,"layer":{}}})", locked)),
          "count")
          .as_uint(),
      0u);
  EXPECT_EQ(run(s, "edit.checkSpelling", R"({"action":"changeAll","word":"qzxv","replace":"x"})"),
            parse(R"({"changed":1,"layers":1})"));
  // "change" names its layer and does not look at the locks.
  run(s, "edit.checkSpelling",
      fmt::format(R"({{"action":"change","layer":{},"start":0,"end":4,"replace":"ok"}})", locked));
  EXPECT_EQ(text_of(s, locked).text, "ok two");
}

TEST(CheckSpelling, ChangeOneRange) {
  Session s = session_with(small_document(400, 200));
  const std::uint64_t id = create(s, R"({"text":"Teh fox","y":40})");
  // `word` guards against a range that no longer holds what the caller saw. It is compared with
  // case, and a mismatch leaves the text alone: the next call still finds "Teh" at 0..3.
  EXPECT_EQ(
      check(
          s,
          fmt::format(
              R"({{"action":"change","layer":{},"start":0,"end":3,"word":"teh","replace":"The"}})",
              id)),
      R"(invalid parameters for `edit.checkSpelling`: the text at 0..3 is "Teh", not "teh")");
  EXPECT_EQ(
      run(s, "edit.checkSpelling",
          fmt::format(
              R"({{"action":"change","layer":{},"start":0,"end":3,"word":"Teh","replace":"The"}})",
              id)),
      parse(fmt::format(R"({{"changed":1,"end":3,"layer":{},"start":0}})", id)));
  // An end before the start inserts at the start; a start past the end appends.
  run(s, "edit.checkSpelling",
      fmt::format(R"({{"action":"change","layer":{},"start":3,"end":1,"replace":"!"}})", id));
  EXPECT_EQ(text_of(s, id).text, "The! fox");
  // The text has 8 characters, so "ab" lands at 8..10, but the answer counts from the `start` that
  // was asked for: 50 plus 2 characters is 52.
  EXPECT_EQ(run(s, "edit.checkSpelling",
                fmt::format(
                    R"({{"action":"change","layer":{},"start":50,"end":60,"replace":"ab"}})", id)),
            parse(fmt::format(R"({{"changed":1,"end":52,"layer":{},"start":50}})", id)));
  EXPECT_EQ(text_of(s, id).text, "The! foxab");
  // Each row lacks one field, and that field is reported whatever layer 1 is. A negative `end`
  // counts as absent, and a word of blanks as no word.
  const struct {
    std::string_view params, message;
  } refusals[] = {
      {R"({"action":"change","start":0,"end":1,"replace":"x"})", "`change` needs `layer`"},
      {R"({"action":"change","layer":1,"end":1,"replace":"x"})", "`change` needs `start`"},
      {R"({"action":"change","layer":1,"start":0,"end":-1,"replace":"x"})", "`change` needs `end`"},
      {R"({"action":"change","layer":1,"start":0,"end":1})", "`change` needs `replace`"},
      {R"({"action":"changeAll","word":"","replace":"x"})", "`changeAll` needs `word`"},
      {R"({"action":"changeAll","word":"a"})", "`changeAll` needs `replace`"},
      {R"({"action":"add","word":"two words"})", "`add` needs a single `word`"},
      {R"({"action":"add","word":"   "})", "`add` needs a single `word`"},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(check(s, r.params),
              fmt::format("invalid parameters for `edit.checkSpelling`: {}", r.message))
        << r.params;
  // The first layer came with the document and holds no text, so all the fields are valid and the
  // layer's kind is what gets refused.
  const std::uint64_t pixel = s.active_doc()->doc->layers.front().id.value;
  EXPECT_EQ(
      check(s, fmt::format(R"({{"action":"change","layer":{},"start":0,"end":1,"replace":"x"}})",
                           pixel)),
      fmt::format("invalid parameters for `edit.checkSpelling`: layer {} is not a type layer",
                  pixel));
}

TEST(CheckSpelling, TheUserWordList) {
  Session s = session_with(small_document(100, 100));
  // The word list belongs to the preferences, yet the command is unavailable in a document without
  // type layers, so one has to exist even for `add`.
  create(s, R"({"text":"a","y":40})");
  const std::uint64_t revision = s.prefs_revision;
  // The surrounding blanks and the tab are trimmed before the word is stored and returned.
  EXPECT_EQ(run(s, "edit.checkSpelling", R"({"action":"add","word":"  Colour\t"})"),
            parse(R"({"added":true,"userDictionary":["Colour"],"word":"Colour"})"));
  EXPECT_EQ(s.prefs_revision, revision + 1);
  EXPECT_EQ(get(run(s, "edit.checkSpelling", R"({"action":"add","word":"colour"})"), "added"),
            json::Value(false));
  // The revision moves on the second `add` too, although "colour" matched the stored "Colour" and
  // nothing was added.
  EXPECT_EQ(s.prefs_revision, revision + 2);
  for (std::string_view w : {"beta", "Alpha", "alpha2", "éclair", "Éclair"})
    run(s, "edit.checkSpelling", fmt::format(R"({{"action":"addToDictionary","word":"{}"}})", w));
  // Sorted by lower case, byte by byte; non-ASCII letters compare exactly, so both forms stay.
  EXPECT_EQ(s.prefs.user_dictionary,
            (std::vector<std::string>{"Alpha", "alpha2", "beta", "Colour", "éclair", "Éclair"}));
  // Removal ignores case as adding does, so "COLOUR" takes out "Colour". An absent word, as in the
  // next call, answers false and is no error.
  EXPECT_EQ(
      run(s, "edit.checkSpelling", R"({"action":"removeFromDictionary","word":"COLOUR"})"),
      parse(R"({"removed":true,"userDictionary":["Alpha","alpha2","beta","éclair","Éclair"]})"));
  EXPECT_EQ(get(run(s, "edit.checkSpelling", R"({"action":"removeFromDictionary","word":"gamma"})"),
                "removed"),
            json::Value(false));
  // The word list lives in the preferences.
  EXPECT_EQ(get(s.prefs_view(), "userDictionary"),
            parse(R"(["Alpha","alpha2","beta","éclair","Éclair"])"));
  // The word is correct only through the user's list, where the loop above put it.
  const json::Value word =
      run(s, "edit.checkSpelling", R"({"action":"suggest","word":"alpha2","suggestions":0})");
  EXPECT_EQ(word, parse(R"({"correct":true,"suggestions":[],"word":"alpha2"})"));
}

TEST(CheckSpelling, RefusedWithoutTypeLayers) {
  Session s = session_with(small_document());
  EXPECT_EQ(
      check(s, "{}"),
      "command `edit.checkSpelling` is not available right now: the document has no type layers");
  // Actions on the word list are refused as well, though they touch no layer.
  EXPECT_EQ(
      check(s, R"({"action":"add","word":"x"})"),
      "command `edit.checkSpelling` is not available right now: the document has no type layers");
}

TEST(InsertText, RangesCaretsAndLabels) {
  Session s = session_with(small_document(400, 100));
  const std::uint64_t id = create(s, R"({"text":"abcdefg","y":40})");
  // The caret is the insertion point plus the inserted characters. Range [5,2] is put in order, so
  // "cde" gives way to "XY" and the caret is 2 + 2 = 4. An `at` of 100 stops at the end, 7 + 1 =
  // 8. "r\r\ns" goes in as three characters because the line ending becomes one "\n", so 1 + 3 =
  // 4. In the last row `range` wins over `at`, and its unreadable end makes it an insertion at 3.
  const struct {
    std::string_view params, text;
    std::uint64_t caret;
  } cases[] = {
      {R"({"text":"XY","range":[5,2]})", "abXYfg", 4},
      {R"({"text":"!","at":100})", "abcdefg!", 8},
      {R"({"text":"é"})", "abcdefgé", 8},
      {R"({"text":"r\r\ns","at":1})", "ar\nsbcdefg", 4},
      {R"({"text":"Q","range":[3,"x"],"at":0})", "abcQdefg", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(run(s, "type.insertText", c.params),
              parse(fmt::format(R"({{"caret":{},"layer":{}}})", c.caret, id)));
    EXPECT_EQ(text_of(s, id).text, c.text);
    EXPECT_EQ(s.active_doc()->history.current_label(), "Insert Glyph");
    // Every case starts from "abcdefg" again, so the cases do not depend on their order.
    ASSERT_TRUE(s.undo());
  }
  // The helper ends with a redo, so the step is in place again and the label read next belongs to
  // this call.
  expect_one_exact_step(s, "type.insertText", R"({"text":"z","label":""})");
  EXPECT_EQ(s.active_doc()->history.current_label(), "");
  // The layer id matches nothing in the document, yet the refusal is about `text`, which is
  // checked first.
  EXPECT_EQ(run_error(s, "type.insertText", R"({"text":"","layer":999999999})"),
            "invalid parameters for `type.insertText`: missing `text`");
  const std::uint64_t pixel = s.active_doc()->doc->layers.front().id.value;
  // The active layer is still the type layer, so the command is available and the named layer is
  // refused as a parameter.
  EXPECT_EQ(
      run_error(s, "type.insertText", fmt::format(R"({{"text":"a","layer":{}}})", pixel)),
      fmt::format("invalid parameters for `type.insertText`: layer {} is not a type layer", pixel));
  // With no `layer` given the active layer decides, and the same mismatch is reported as the
  // command being unavailable.
  s.active_doc()->select_only(LayerId{pixel});
  EXPECT_EQ(
      run_error(s, "type.insertText", R"({"text":"a"})"),
      "command `type.insertText` is not available right now: the active layer is not a type layer");
}

}  // namespace
}  // namespace type_spell_cmds_test
}  // namespace corvanthel_engine
