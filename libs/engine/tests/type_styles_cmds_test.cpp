// The text style sheet commands: attribute maps from model fields and panel keys, the targeted
// text, restyling with overrides kept, and the commands of both kinds through the dispatch.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include "corvanthel_doc/document.hpp"
#include "type/type_styles_cmds.hpp"
#include "type_fixture.hpp"

namespace corvanthel_engine {
namespace type_styles_cmds_test {
namespace {

using namespace testing;
namespace ts = corvanthel_doc::text_styles;

// The run lengths of a list of runs.
template <typename Run>
std::vector<std::size_t> lengths(const std::vector<Run>& runs) {
  // Works for character runs and paragraph runs alike, since both carry `len`. A test that expects
  // {2, 3, 2} checks the cuts and the number of pieces in one comparison.
  std::vector<std::size_t> out;
  for (const Run& r : runs) out.push_back(r.len);
  return out;
}

// The reference points into the document snapshot that is current at the call. Finish with it
// before the next command runs, or copy the whole object as the tests that rebuild the document
// do.
const ts::TextStyles& sheets(const Session& s) { return s.active_doc()->doc->text_styles; }

// A session with one point type layer of "abcdefg" in one run of the default style, selected.
struct OneLayer {
  // `s` has to stay declared before `id`: members are initialized in declaration order, and
  // creating the layer needs the finished session.
  Session s = session_with(small_document(200, 100));
  std::uint64_t id = create(s, R"({"text":"abcdefg","x":10,"y":60})");
  // Looks the layer up at the call instead of keeping a reference, because a command replaces the
  // snapshot that a kept reference would point into.
  const text::TextLayer& t() const { return text_of(s, id); }
};

// ---- attribute maps ----

TEST(TypeStyleAttrs, ModelFieldsAndPanelKeys) {
  // One attribute object goes in and is sorted into two maps, one for characters and one for
  // paragraphs. Panel units are converted on the way: an `autoLeading` of 150 is a percentage and
  // ends as the factor 1.5.
  const struct {
    const char* attrs;
    const char* character;
    const char* paragraph;
  } cases[] = {
      {"null", "{}", "{}"},
      {"{}", "{}", "{}"},
      // Model fields pass unchanged, without the probes.
      {R"({"size_pt":36,"align":"Center"})", R"({"size_pt":36})", R"({"align":"Center"})"},
      // A panel size is stored as the record writes it.
      {R"({"size":36})", R"({"size_pt":36.0})", "{}"},
      {R"({"color":"#ff0000"})", R"({"color":{"alpha":1.0,"c":[1.0,0.0,0.0,0.0],"mode":"Rgb"}})",
       "{}"},
      // A panel key that sets two fields stores both.
      {R"({"font":"Inter"})", R"({"font_family":"Inter","postscript_name":null})", "{}"},
      // "center" is not a model value, so it is read as the panel's alignment.
      {R"({"align":"center"})", "{}", R"({"align":"Center"})"},
      {R"({"autoLeading":150,"hyphenate":true})", "{}", R"({"auto_leading":1.5,"hyphenate":true})"},
      // A key nobody knows beside a panel key that changes something is dropped.
      {R"({"nonsense":1,"fauxBold":true})", R"({"faux_bold":true})", "{}"},
      // A value relative to the current one ends different in the two probes: not stored.
      {R"({"features":{"ss01":1},"fauxItalic":true})", R"({"faux_italic":true})", "{}"},
      // The panel key's result wins over the model field of the same attribute.
      {R"({"size":30,"size_pt":10})", R"({"size_pt":30.0})", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attrs);
    // The id given here is a character command, yet the paragraph map is filled too. Parsing only
    // sorts; what to do with the other kind is up to the command: `new` drops paragraph
    // attributes, `set` refuses them.
    auto parsed = type_styles_cmds::parse_attrs("type.characterStyle.new", parse(c.attrs));
    ASSERT_TRUE(parsed.has_value()) << to_string(parsed.error());
    // Comparing written text also pins the form of the numbers: the model field `size_pt` keeps 36
    // as it was given, while the panel key `size` ends as 36.0.
    EXPECT_EQ(json::write_compact(json::Value(parsed->character)), c.character);
    EXPECT_EQ(json::write_compact(json::Value(parsed->paragraph)), c.paragraph);
  }
}

// One refusal names the keys it could not use, sorted by name: `zeta` before `alpha` in the input
// still gives "alpha, zeta". A known field with a value of the wrong type, such as `size_pt`
// "big", is reported in the same way as an unknown key.
TEST(TypeStyleAttrs, Errors) {
  const struct {
    const char* attrs;
    const char* message;
  } cases[] = {
      {"[1]", "`attrs` must be an object"},
      {"7", "`attrs` must be an object"},
      {R"({"size_pt":"big"})", "unknown style attributes: size_pt"},
      {R"({"style_sheet":3})", "unknown style attributes: style_sheet"},
      {R"({"zeta":1,"alpha":true})", "unknown style attributes: alpha, zeta"},
      {R"({"features":{"liga":0}})", "unknown style attributes: features"},
      {R"({"caps":5})", "unknown style attributes: caps"},
      // "underline" is a model field: it does not rescue the unknown key.
      {R"({"nonsense":1,"underline":true})", "unknown style attributes: nonsense"},
  };
  for (const auto& c : cases) {
    // The id is a paragraph command this time, which shows that the message repeats the id passed
    // in. The relative `features` value is refused here because no panel key beside it changes
    // something.
    auto parsed = type_styles_cmds::parse_attrs("type.paragraphStyle.set", parse(c.attrs));
    ASSERT_FALSE(parsed.has_value()) << c.attrs;
    EXPECT_EQ(to_string(parsed.error()),
              fmt::format("invalid parameters for `type.paragraphStyle.set`: {}", c.message));
  }
}

// ---- targeting and restyling ----

TEST(TypeStyles, CharacterSheetOnARangeSplitsTheRunAndNoneMergesItBack) {
  OneLayer f;
  // The first character sheet gets id 1, because 0 stands for no sheet when a style is applied.
  const json::Value made =
      run(f.s, "type.characterStyle.new", R"({"name":"Big","attrs":{"size":40}})");
  EXPECT_EQ(made, parse(R"({"id":1,"name":"Big"})"));
  // The range is half-open: [2,5] covers "cde", so the single run of 7 becomes "ab", "cde" and
  // "fg".
  expect_one_exact_step(f.s, "type.characterStyle.apply", R"({"id":1,"range":[2,5]})");
  EXPECT_EQ(lengths(f.t().runs), (std::vector<std::size_t>{2, 3, 2}));
  EXPECT_EQ(f.t().runs[1].style.size_pt, 40.0f);
  EXPECT_EQ(f.t().runs[1].style.style_sheet, std::optional<std::uint32_t>(1));
  EXPECT_EQ(f.t().runs[0].style.size_pt, 12.0f);
  // The size of 40 came from the sheet and was no override, so it goes away with the link. The
  // three pieces then have equal styles and join into one run of 7.
  expect_one_exact_step(f.s, "type.characterStyle.apply", R"({"id":0,"range":[2,5]})");
  EXPECT_EQ(lengths(f.t().runs), (std::vector<std::size_t>{7}));
  EXPECT_EQ(f.t().runs[0].style.size_pt, 12.0f);
  EXPECT_FALSE(f.t().runs[0].style.style_sheet.has_value());
  // A character command leaves the paragraph runs uncut, even when its range ends inside a
  // paragraph.
  EXPECT_EQ(f.t().paragraphs.size(), 1u);
}

TEST(TypeStyles, ApplyAnswersTheStateOfTheTargetedText) {
  OneLayer f;
  run(f.s, "type.characterStyle.new", R"({"attrs":{"underline":true}})");
  // The range is given backwards and is read as 2 to 5. The reported state describes the text
  // after the change, so the new link already shows.
  const json::Value applied = run(f.s, "type.characterStyle.apply", R"({"id":1,"range":[5,2]})");
  EXPECT_EQ(applied, parse(R"({"current":{"character":1,"characterOverride":false,
                                        "paragraph":0,"paragraphOverride":false},
                             "id":1,"layers":1})"));
  // A caret between two runs counts both: mixed.
  const json::Value listed = run(f.s, "type.characterStyle.list", R"({"range":[2,2]})");
  // The run before the caret has no sheet and the run after it has sheet 1, so `character` is
  // null. That differs from 0, which means that the targeted text agrees on having none.
  EXPECT_EQ(
      json::write_compact(get(listed, "current")),
      R"({"character":null,"characterOverride":false,"paragraph":0,"paragraphOverride":false})");
  // No "id", like null and 0, takes the sheet off.
  run(f.s, "type.characterStyle.apply", R"({"range":[2,5]})");
  EXPECT_EQ(lengths(f.t().runs), (std::vector<std::size_t>{7}));
  run(f.s, "type.characterStyle.apply", R"({"id":1,"range":[2,5]})");
  // Only "d" gets the extra tracking. The query over "cde" below still finds sheet 1 throughout,
  // and one overridden character is enough to set `characterOverride`.
  run(f.s, "type.setStyle", R"({"range":[3,4],"tracking":50})");
  EXPECT_EQ(json::write_compact(
                get(run(f.s, "type.characterStyle.list", R"({"range":[2,5]})"), "current")),
            R"({"character":1,"characterOverride":true,"paragraph":0,"paragraphOverride":false})");
}

TEST(TypeStyles, OverridesSurviveASheetChange) {
  OneLayer f;
  run(f.s, "type.characterStyle.new", R"({"name":"Body","attrs":{"size_pt":10,"tracking":5}})");
  // Clearing while applying starts the seven characters with exactly what the sheet gives, so the
  // tracking set next is the only override in the text.
  run(f.s, "type.characterStyle.apply", R"({"id":1,"clearOverrides":true})");
  // Characters 0..3 override the tracking of the sheet.
  run(f.s, "type.setStyle", R"({"range":[0,3],"tracking":80})");
  const json::Value options =
      run(f.s, "type.characterStyle.set", R"({"id":1,"attrs":{"tracking":-20,"size":12}})");
  EXPECT_EQ(get(options, "layers"), json::Value(1));
  EXPECT_EQ(get(options, "id"), json::Value(1));
  const auto& runs = f.t().runs;
  // The lengths are asserted before the runs are indexed, so a wrong split ends the test instead
  // of reading past the vector.
  ASSERT_EQ(lengths(runs), (std::vector<std::size_t>{3, 4}));
  // The first three characters had 80 against the sheet's 5 and keep it. The other four had the
  // sheet's 5 and follow it to -20. Nobody had overridden the size, so both runs go from 10 to 12.
  EXPECT_EQ(runs[0].style.tracking, 80.0f);
  EXPECT_EQ(runs[1].style.tracking, -20.0f);
  EXPECT_EQ(runs[0].style.size_pt, 12.0f);
  EXPECT_EQ(runs[1].style.size_pt, 12.0f);
  // Clearing the overrides makes the runs equal to what the sheet gives.
  expect_one_exact_step(f.s, "type.characterStyle.clearOverride", "{}");
  ASSERT_EQ(lengths(f.t().runs), (std::vector<std::size_t>{7}));
  // The whole style is compared with what the sheets resolve for id 1, so a leftover in a field
  // other than tracking would show as well.
  EXPECT_EQ(f.t().runs[0].style, sheets(f.s).resolve_char(std::nullopt, 1, "Inter"));
}

TEST(TypeStyles, ParagraphSheetsCarryCharacterFormatting) {
  Session s = session_with(small_document(200, 100));
  // The line break belongs to the paragraph it ends: "one" with its break takes bytes 0 to 4, and
  // "two" takes 4 to 7. Position 5 is therefore inside the second paragraph.
  const std::uint64_t id = create(s, R"({"text":"one\ntwo","x":10,"y":40})");
  run(s, "type.paragraphStyle.new",
      R"({"name":"Head","attrs":{"align":"center","size":30},"fromSelection":false})");
  // A caret in the second paragraph targets that paragraph only, and no character.
  run(s, "type.paragraphStyle.apply", R"({"id":1,"range":[5,5]})");
  const auto& t = text_of(s, id);
  ASSERT_EQ(lengths(t.paragraphs), (std::vector<std::size_t>{4, 3}));
  EXPECT_EQ(t.paragraphs[1].style.align, text::TextAlign::Center);
  EXPECT_EQ(t.paragraphs[1].style.style_sheet, std::optional<std::uint32_t>(1));
  EXPECT_EQ(t.paragraphs[0].style.align, text::TextAlign::Left);
  // The paragraph sheet's size reaches the characters of its paragraph.
  ASSERT_EQ(lengths(t.runs), (std::vector<std::size_t>{4, 3}));
  // No character sheet is involved. The run is cut at 4 only because the characters there now
  // resolve through another paragraph sheet than the ones before.
  EXPECT_EQ(t.runs[1].style.size_pt, 30.0f);
  // Deleting the sheet leaves the text as it looks, now as overrides.
  const json::Value before = run(s, "type.info", "{}");
  // The layer is looked up afresh from here on, because `t` refers to the snapshot from before the
  // delete.
  EXPECT_EQ(run(s, "type.paragraphStyle.delete", R"({"id":1})"),
            parse(R"({"deleted":1,"layers":1})"));
  EXPECT_EQ(text_of(s, id).paragraphs[1].style.align, text::TextAlign::Center);
  EXPECT_FALSE(text_of(s, id).paragraphs[1].style.style_sheet.has_value());
  // Equal `lines` before and after show that writing the sheet's values into the text did not move
  // the layout.
  EXPECT_EQ(get(run(s, "type.info", "{}"), "lines"), get(before, "lines"));
  // With the link gone the paragraph is measured against the basic sheet, and its centring differs
  // from that sheet's left alignment.
  EXPECT_EQ(get(get(run(s, "type.paragraphStyle.list", R"({"range":[5,5]})"), "current"),
                "paragraphOverride"),
            json::Value(true));
}

// Character pieces are cut at paragraph starts and at the range's ends; equal neighbours join.
TEST(TypeStyles, RunsFollowParagraphSheetsAndRangeEnds) {
  Session s = session_with(small_document(200, 200));
  // Eight bytes in three paragraphs: 0 to 3, 3 to 6 and 6 to 8. The caret at 4 used below falls in
  // the second.
  const std::uint64_t id = create(s, R"({"text":"ab\ncd\nef","x":10,"y":40})");
  run(s, "type.paragraphStyle.new",
      R"({"fromSelection":false,"attrs":{"underline":true,"align":"right"}})");
  run(s, "type.paragraphStyle.apply", R"({"id":1,"range":[4,4]})");
  // Each command swaps in a new snapshot: the layer is looked up again every time.
  const auto t = [&]() -> const text::TextLayer& { return text_of(s, id); };
  EXPECT_EQ(lengths(t().paragraphs), (std::vector<std::size_t>{3, 3, 2}));
  EXPECT_EQ(lengths(t().runs), (std::vector<std::size_t>{3, 3, 2}));
  EXPECT_TRUE(t().runs[1].style.underline);
  run(s, "type.characterStyle.new", R"({"fromSelection":false,"attrs":{"size_pt":30}})");
  expect_one_exact_step(s, "type.characterStyle.apply", R"({"id":1,"range":[1,7]})");
  // Cuts fall at the range ends 1 and 7 and at the paragraph starts 3 and 6, which gives 0-1, 1-3,
  // 3-6, 6-7 and 7-8. The neighbours at 3 and 6 stay apart because only the middle paragraph is
  // underlined.
  ASSERT_EQ(lengths(t().runs), (std::vector<std::size_t>{1, 2, 3, 1, 1}));
  // The underline comes from the paragraph sheet and the size from the character sheet. The third
  // piece has both, so the two sheets add up instead of one replacing the other.
  const bool underlined[] = {false, false, true, false, false};
  const float sizes[] = {12, 30, 30, 30, 12};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(t().runs[i].style.underline, underlined[i]) << i;
    EXPECT_EQ(t().runs[i].style.size_pt, sizes[i]) << i;
    EXPECT_EQ(t().runs[i].style.style_sheet.has_value(), sizes[i] == 30) << i;
  }
  // A caret targets no character: the second paragraph's characters keep their overrides.
  run(s, "type.setStyle", R"({"strikethrough":true,"underline":false})");
  run(s, "type.paragraphStyle.apply", R"({"id":1,"range":[4,4],"clearOverrides":true})");
  // With the underline off and the strikethrough on everywhere, the pieces of 2, 3 and 1 no longer
  // differ and join into 6. Only the ends of the character sheet's range still cut the text.
  EXPECT_EQ(lengths(t().runs), (std::vector<std::size_t>{1, 6, 1}));
  // Clearing paragraph overrides over a range resets its characters too, links kept.
  run(s, "type.paragraphStyle.apply", R"({"id":1,"range":[3,6],"clearOverrides":true})");
  ASSERT_EQ(lengths(t().runs), (std::vector<std::size_t>{1, 2, 3, 1, 1}));
  // Only the third piece, the second paragraph, lies in the range, so it alone loses the
  // strikethrough. Its underline comes back from the paragraph sheet, which splits the 6 into 2, 3
  // and 1 again.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(t().runs[i].style.strikethrough, i != 2) << i;
  EXPECT_TRUE(t().runs[2].style.underline);
  EXPECT_EQ(t().runs[2].style.style_sheet, std::optional<std::uint32_t>(1));
  EXPECT_EQ(t().runs[2].style.size_pt, 30.0f);
}

TEST(TypeStyles, NothingChangedIsStillOneUndoStep) {
  OneLayer f;
  run(f.s, "type.characterStyle.new", R"({"name":"A"})");
  // A copy, not a reference, so that it still holds the old runs when it is compared after the
  // rename.
  const auto runs = f.t().runs;
  expect_one_exact_step(f.s, "type.characterStyle.rename", R"({"id":1,"name":"  B  "})");
  // Renaming trims the blanks around the name. `type.characterStyle.new` stores a given name
  // untrimmed.
  EXPECT_EQ(sheets(f.s).character[0].name, "B");
  EXPECT_EQ(f.t().runs, runs);
  EXPECT_EQ(f.s.active_doc()->history.current_label(), "Rename Style");
  expect_one_exact_step(f.s, "type.paragraphStyle.duplicate", R"({"id":0})");
  // The text is not linked to sheet 1 here. With an explicit `id` the command redefines it anyway;
  // without one it would refuse, as it could not tell which sheet is meant.
  EXPECT_EQ(run(f.s, "type.characterStyle.redefine", R"({"id":1})").find("layers")->as_uint(), 1u);
}

TEST(TypeStyles, EmptyTextKeepsOneRunOfEachKind) {
  Session s = session_with(small_document(100, 100));
  const std::uint64_t id = create(s, R"({"text":"","y":50})");
  run(s, "type.characterStyle.new", R"({"attrs":{"size":50}})");
  run(s, "type.characterStyle.apply", R"({"id":1,"clearOverrides":true})");
  const auto& t = text_of(s, id);
  // A run of length 0 has to remain, since it is the only place where empty text can keep its
  // formatting. The sheet's size of 50 is stored there.
  ASSERT_EQ(lengths(t.runs), (std::vector<std::size_t>{0}));
  ASSERT_EQ(lengths(t.paragraphs), (std::vector<std::size_t>{0}));
  EXPECT_EQ(t.runs[0].style.size_pt, 50.0f);
}

TEST(TypeStyles, Targets) {
  Session s = session_with(small_document(200, 100));
  const std::uint64_t a = create(s, R"({"text":"first","y":30})");
  const std::uint64_t b = create(s, R"({"text":"second","y":70})");
  const LayerId pixels = s.active_doc()->doc->layers[1].id;
  // The doubled braces are how the format string writes literal ones. The list mixes two type
  // layers, a string and a layer that is no type layer.
  const std::string both =
      fmt::format(R"({{"layers":[{},"x",{},{}],"range":[0,1]}})", b, a, pixels.value);
  const auto ids = type_styles_cmds::targets(s, parse(both));
  // The order of the request is kept, with `b` before `a`, and the two entries that name no type
  // layer are skipped without an error.
  EXPECT_EQ(ids, (std::vector<LayerId>{LayerId{b}, LayerId{a}}));
  // With "layers" the range is ignored for applying but still used by the sample.
  auto chosen = type_styles_cmds::target_ranges(s, parse(both));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_FALSE((*chosen)[0].range.has_value());
  auto one = type_styles_cmds::target_ranges(s, parse(R"({"range":[9,2]})"));
  ASSERT_TRUE(one.has_value());
  ASSERT_EQ(one->size(), 1u);
  // Without `layers` the selected layer is used. Its text "second" has 6 bytes, so [9,2] is put in
  // order and cut to 2 to 6.
  EXPECT_EQ((*one)[0].range, (std::optional<type_styles_cmds::ByteRange>({2, 6})));
  // An empty list is not the same as no list: it does not fall back to the selection but leaves
  // nothing to style, which is an error.
  EXPECT_EQ(run_error(s, "type.characterStyle.apply", R"({"layers":[]})"),
            "no type layer to apply the style to");
  EXPECT_EQ(run_error(s, "type.paragraphStyle.clearOverride",
                      fmt::format(R"({{"layer":{}}})", pixels.value)),
            "no type layer to apply the style to");
  s.active_doc()->select_only(pixels);
  // Here the selection itself has no type layer, so the command is refused as unavailable. The
  // errors above arise with a type layer selected but none among the targets.
  EXPECT_EQ(run_error(s, "type.characterStyle.apply", "{}"),
            "command `type.characterStyle.apply` is not available right now: select a type "
            "layer");
  // Listing stays available without a type layer, so that the sheets can still be shown. There is
  // just no targeted text to describe.
  EXPECT_EQ(get(run(s, "type.characterStyle.list", "{}"), "current"), json::Value{});
}

// ---- the commands ----

TEST(TypeStyles, EveryChangeIsOneExactUndoStep) {
  OneLayer f;
  // Starting with an italic part and a centred paragraph gives the steps below real differences to
  // sample, override and clear.
  run(f.s, "type.setStyle", R"({"range":[0,3],"italic":true,"align":"center"})");
  // The steps build on each other, so their order matters. `new` makes sheet 1 and `duplicate`
  // sheet 2. `redefine` names no id and relies on the `apply` before it, which linked the start of
  // the text to sheet 2.
  const char* const steps[][2] = {
      {"type.characterStyle.new", R"({"apply":true,"range":[1,4]})"},
      {"type.characterStyle.duplicate", R"({"id":1})"},
      {"type.characterStyle.rename", R"({"id":2,"name":"Two"})"},
      {"type.characterStyle.set", R"({"id":1,"attrs":{"size":18}})"},
      {"type.characterStyle.apply", R"({"id":2,"range":[0,2]})"},
      {"type.characterStyle.redefine", R"({"range":[0,0]})"},
      {"type.characterStyle.clearOverride", R"({"range":[0,7]})"},
      {"type.characterStyle.delete", R"({"id":1})"},
      {"type.paragraphStyle.new", R"({"apply":true})"},
      {"type.paragraphStyle.duplicate", R"({"id":1})"},
      {"type.paragraphStyle.rename", R"({"id":2,"name":"Two"})"},
      {"type.paragraphStyle.set", R"({"id":0,"attrs":{"spaceBefore":3}})"},
      {"type.paragraphStyle.apply", R"({"id":2,"clearOverrides":true})"},
      {"type.paragraphStyle.redefine", "{}"},
      {"type.paragraphStyle.clearOverride", "{}"},
      {"type.paragraphStyle.delete", R"({"id":2})"},
  };
  for (const auto& [id, params] : steps) {
    SCOPED_TRACE(id);
    expect_one_exact_step(f.s, id, params);
  }
  // Listing changes nothing and records no step.
  const std::size_t past = f.s.active_doc()->history.past().size();
  // Listing goes through the same dispatch as the changes, so the length of the history is the
  // proof that it left no step behind.
  run(f.s, "type.paragraphStyle.list", "{}");
  EXPECT_EQ(f.s.active_doc()->history.past().size(), past);
}

TEST(TypeStyles, LookupErrors) {
  OneLayer f;
  // Creates sheet 1, so the cases with id 1 get past the lookup and fail on their name or
  // attributes instead.
  run(f.s, "type.characterStyle.new", "{}");
  // An id is checked in two stages. -1, null and "1" fail as values, while 7 and 4294967295 are
  // valid numbers that no sheet has. Null means no sheet for `apply`, but `redefine` refuses it. A
  // name of blanks only counts as missing.
  const struct {
    const char* id;
    const char* params;
    const char* message;
  } cases[] = {
      {"type.characterStyle.delete", R"({"id":0})", "no style with id 0"},
      {"type.characterStyle.delete", R"({"id":7})", "no style with id 7"},
      {"type.characterStyle.duplicate", R"({"id":0})", "no style with id 0"},
      {"type.characterStyle.set", "{}", "missing `id`"},
      {"type.characterStyle.rename", R"({"id":-1,"name":"x"})",
       "`id` = -1 is not a valid id (0..=4294967295)"},
      {"type.characterStyle.rename", R"({"id":1,"name":" \t "})", "missing `name`"},
      {"type.characterStyle.set", R"({"id":1,"attrs":{"align":"center"}})",
       "character styles have no paragraph attributes"},
      {"type.characterStyle.redefine", R"({"id":null})",
       "`id` = null is not a valid id (0..=4294967295)"},
      {"type.characterStyle.redefine", "{}", "the selected text has no character style"},
      {"type.characterStyle.apply", R"({"id":"1"})",
       "`id` = \"1\" is not a valid id (0..=4294967295)"},
      {"type.paragraphStyle.delete", R"({"id":0})", "Basic Paragraph can't be changed this way"},
      {"type.paragraphStyle.rename", R"({"id":0,"name":"x"})",
       "Basic Paragraph can't be changed this way"},
      {"type.paragraphStyle.set", R"({"id":4294967295})", "no style with id 4294967295"},
      {"type.paragraphStyle.new", R"({"attrs":{"size_pt":"big"}})",
       "unknown style attributes: size_pt"},
  };
  const auto before = f.s.active_doc()->doc;
  for (const auto& c : cases)
    EXPECT_EQ(run_error(f.s, c.id, c.params),
              fmt::format("invalid parameters for `{}`: {}", c.id, c.message))
        << c.params;
  // This compares the shared pointers, not the contents: a refused command must not even swap in
  // an equal copy of the document.
  EXPECT_EQ(f.s.active_doc()->doc, before);
  // A character sheet with id 0 (from a file) is a sheet, but "None" is not one to change.
  ts::TextStyles zero = sheets(f.s);
  // The sheet is put in by hand, because the commands never give out id 0 themselves. Before this,
  // deleting 0 failed with "no style with id 0"; now the lookup finds a sheet and the other
  // refusal is reached.
  zero.character.push_back({0, "Zero", {}});
  Document doc = *f.s.active_doc()->doc;
  doc.text_styles = zero;
  // Snapshots are const, so the change is made on a copy that then replaces the current one. This
  // bypasses the history.
  f.s.active_doc()->doc = std::make_shared<const Document>(std::move(doc));
  EXPECT_EQ(run_error(f.s, "type.characterStyle.delete", R"({"id":0})"),
            "invalid parameters for `type.characterStyle.delete`: \"None\" is not a style");
}

TEST(TypeStyles, NamesIdsAndOrder) {
  OneLayer f;
  // The number in a default name is counted apart from the ids: the third sheet gets id 3 but the
  // name "Character Style 2", because " Heading " took no number.
  EXPECT_EQ(run(f.s, "type.characterStyle.new", "{}"),
            parse(R"({"id":1,"name":"Character Style 1"})"));
  EXPECT_EQ(run(f.s, "type.characterStyle.new", R"({"name":" Heading "})"),
            parse(R"({"id":2,"name":" Heading "})"));
  EXPECT_EQ(run(f.s, "type.characterStyle.new", "{}"),
            parse(R"({"id":3,"name":"Character Style 2"})"));
  // The source name ends in a blank and " copy" begins with one, hence the two blanks in the
  // result.
  EXPECT_EQ(run(f.s, "type.characterStyle.duplicate", R"({"id":2})"),
            parse(R"({"id":4,"name":" Heading  copy"})"));
  EXPECT_EQ(run(f.s, "type.paragraphStyle.duplicate", R"({"id":0})"),
            parse(R"({"id":1,"name":"Basic Paragraph copy"})"));
  EXPECT_EQ(run(f.s, "type.paragraphStyle.new", "{}"),
            parse(R"({"id":2,"name":"Paragraph Style 1"})"));
  std::vector<std::uint32_t> order;
  for (const auto& d : sheets(f.s).character) order.push_back(d.id);
  // A duplicate is placed right after its source, so 4 follows 2, while a new sheet goes to the
  // end.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2, 4, 3}));
  // Deleting the largest id gives it out again.
  run(f.s, "type.characterStyle.delete", R"({"id":3})");
  // Ids 1, 2 and 4 are left, and the next is one more than the largest, so the gap at 3 is not
  // filled. Once 5 is deleted, 4 is the largest again and 5 is handed out a second time.
  EXPECT_EQ(get(run(f.s, "type.characterStyle.new", "{}"), "id"), json::Value(4 + 1));
  run(f.s, "type.characterStyle.delete", R"({"id":5})");
  EXPECT_EQ(get(run(f.s, "type.characterStyle.new", "{}"), "id"), json::Value(5));
  // The last id of a kind ends the counting.
  ts::TextStyles full = sheets(f.s);
  // With the largest 32-bit id in use there is no next one. Creating and duplicating both fail
  // then, although lower ids are free.
  full.paragraph.push_back({std::numeric_limits<std::uint32_t>::max(), "Last", {}, {}});
  Document doc = *f.s.active_doc()->doc;
  doc.text_styles = full;
  f.s.active_doc()->doc = std::make_shared<const Document>(std::move(doc));
  EXPECT_EQ(run_error(f.s, "type.paragraphStyle.new", "{}"), "paragraph style id space exhausted");
  EXPECT_EQ(run_error(f.s, "type.paragraphStyle.duplicate", R"({"id":0})"),
            "paragraph style id space exhausted");
}

TEST(TypeStyles, NewFromTheSelectionAndApplied) {
  OneLayer f;
  run(f.s, "type.setStyle", R"({"range":[0,2],"underline":true,"align":"right"})");
  // The sample is the formatting at the start of the targeted text; "attrs" wins over it.
  const json::Value made =
      run(f.s, "type.characterStyle.new", R"({"apply":true,"range":[0,2],"attrs":{"size":33}})");
  const auto& def = sheets(f.s).character.back();
  // Only differences from the defaults are stored, so the font does not appear. The right
  // alignment of the sample is missing because this is a character sheet.
  EXPECT_EQ(json::write_compact(json::Value(def.attrs)), R"({"size_pt":33.0,"underline":true})");
  EXPECT_EQ(lengths(f.t().runs), (std::vector<std::size_t>{2, 5}));
  EXPECT_EQ(f.t().runs[0].style.style_sheet, std::optional<std::uint32_t>(1));
  EXPECT_EQ(f.t().runs[0].style.size_pt, 33.0f);
  // A paragraph sheet takes the paragraph and the character differences from the defaults.
  run(f.s, "type.paragraphStyle.new", R"({"range":[0,0]})");
  const auto& para = sheets(f.s).paragraph.back();
  EXPECT_EQ(json::write_compact(json::Value(para.para_attrs)), R"({"align":"Right"})");
  // The size of 33 reached the sampled text through character sheet 1. The paragraph sheet still
  // records it, so the sample follows how the text looks and not only its overrides.
  EXPECT_EQ(para.char_attrs.find("size_pt")->as_float(), 33.0);
  EXPECT_EQ(get(made, "id"), json::Value(1));
  // A character sheet has no use for paragraph attributes: "new" drops them.
  run(f.s, "type.characterStyle.new", R"({"fromSelection":false,"attrs":{"align":"center"}})");
  // With sampling off and the only attribute dropped, nothing is left to store, and the sheet is
  // still created.
  EXPECT_TRUE(sheets(f.s).character.back().attrs.empty());
}

TEST(TypeStyles, OptionsReplaceClearAndTheBasicSheet) {
  OneLayer f;
  run(f.s, "type.characterStyle.new",
      R"({"fromSelection":false,"attrs":{"size_pt":10,"underline":true}})");
  run(f.s, "type.characterStyle.apply", R"({"id":1})");
  // The paragraph list reports "layers" and "id" besides the list.
  const json::Value basic = run(f.s, "type.paragraphStyle.set",
                                R"({"id":0,"name":"Renamed","attrs":{"space_after_pt":4}})");
  // The basic sheet keeps its name: the `name` in the request is passed over without an error
  // while its attributes are stored.
  EXPECT_EQ(get(get(basic, "styles").as_array()[0], "name"), json::Value("Basic Paragraph"));
  EXPECT_EQ(get(basic, "id"), json::Value(0));
  // The paragraph was never linked to a sheet by a command, yet it follows the change, because the
  // basic sheet lies below unlinked paragraphs.
  EXPECT_EQ(f.t().paragraphs[0].style.space_after_pt, 4.0f);
  // `clear` takes field names. The 3 in the list is no name and is skipped, and `size_pt` stays
  // because `set` without `replace` only edits what it is told to.
  run(f.s, "type.characterStyle.set", R"({"id":1,"clear":["underline",3]})");
  EXPECT_EQ(json::write_compact(json::Value(sheets(f.s).character[0].attrs)), R"({"size_pt":10})");
  EXPECT_FALSE(f.t().runs[0].style.underline);
  // Replacing with nothing empties the sheet: the text falls back to what lies below it.
  run(f.s, "type.characterStyle.set", R"({"id":1,"replace":true})");
  EXPECT_TRUE(sheets(f.s).character[0].attrs.empty());
  EXPECT_EQ(f.t().runs[0].style.size_pt, 12.0f);
}

TEST(TypeStyles, ListShowsNoneAndTheBasicSheetFirst) {
  OneLayer f;
  run(f.s, "type.characterStyle.new",
      R"({"name":"Em","fromSelection":false,"attrs":{"italic":true}})");
  const json::Value chars = get(run(f.s, "type.characterStyle.list", "{}"), "styles");
  ASSERT_EQ(chars.as_array().size(), 2u);
  // The entry for no sheet is made up for the list and has no `resolved` part. It takes index 0,
  // so the first real sheet is at 1.
  EXPECT_EQ(chars.as_array()[0], parse(R"({"attrs":{},"id":0,"name":"None"})"));
  const json::Value& em = chars.as_array()[1];
  EXPECT_EQ(get(em, "attrs"), parse(R"({"italic":true})"));
  EXPECT_EQ(get(get(em, "resolved"), "italic"), json::Value(true));
  // `attrs` holds only what the sheet sets, here the italic, while `resolved` is the complete
  // style with the font filled in from the defaults.
  EXPECT_EQ(get(get(em, "resolved"), "font_family"), json::Value("Inter"));
  EXPECT_EQ(get(get(em, "resolved"), "style_sheet"), json::Value(1));
  const json::Value paras = get(run(f.s, "type.paragraphStyle.list", "{}"), "styles");
  ASSERT_EQ(paras.as_array().size(), 1u);
  const json::Value& b = paras.as_array()[0];
  EXPECT_EQ(get(b, "name"), json::Value("Basic Paragraph"));
  EXPECT_EQ(get(b, "paragraphAttrs"), parse("{}"));
  EXPECT_EQ(get(get(get(b, "resolved"), "paragraph"), "align"), json::Value("Left"));
  EXPECT_EQ(get(get(get(b, "resolved"), "character"), "size_pt"), json::Value(12.0f));
}

TEST(TypeStyles, RedefineTakesTheFormattingOfTheTargetedText) {
  OneLayer f;
  run(f.s, "type.characterStyle.new", R"({"fromSelection":false,"attrs":{"size_pt":10}})");
  run(f.s, "type.characterStyle.apply", R"({"id":1,"clearOverrides":true})");
  // The two edits leave "abcd" at the sheet's 10 and "efg" at 25, both struck through. These are
  // overrides on text that stays linked to sheet 1.
  run(f.s, "type.edit", R"({"runs":[{"start":4,"end":7,"size":25}]})");
  run(f.s, "type.edit", R"({"runs":[{"start":0,"end":7,"strikethrough":true}]})");
  // The caret at a run boundary takes the run after it.
  const json::Value r = run(f.s, "type.characterStyle.redefine", R"({"range":[4,4]})");
  EXPECT_EQ(get(r, "id"), json::Value(1));
  // The sample at 4 has size 25 and the strikethrough, so the sheet now holds both. "abcd" had its
  // size from the sheet and follows to 25, and its strikethrough now equals the sheet's.
  EXPECT_EQ(json::write_compact(json::Value(sheets(f.s).character[0].attrs)),
            R"({"size_pt":25.0,"strikethrough":true})");
  // Every run linked to the sheet follows, so the two runs are one again.
  EXPECT_EQ(lengths(f.t().runs), (std::vector<std::size_t>{7}));
  EXPECT_EQ(f.t().runs[0].style.size_pt, 25.0f);
  // With an empty `layers` there is no text to sample, which is reported as a parameter error.
  // `apply` answers the same input with a plain message of its own.
  EXPECT_EQ(run_error(f.s, "type.characterStyle.redefine", R"({"layers":[]})"),
            "invalid parameters for `type.characterStyle.redefine`: select type to redefine the "
            "style from");
}

}  // namespace
}  // namespace type_styles_cmds_test
}  // namespace corvanthel_engine
