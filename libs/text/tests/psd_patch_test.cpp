// Keeping Txt2 trees in step with new type-tool blocks: number tolerance and typed writes, runs
// read from blocks, rewritten runs that keep unknown keys, fonts added on the way, texts with CR,
// LF and surrogate pairs, line lists, box and path frames, appended objects and TextIndex
// rewrites. Blocks and trees are written out by hand in the test.
#include <gtest/gtest.h>

#include "corvanthel_text/psd.hpp"
#include "engine_values.hpp"

namespace corvanthel_text::psd {
namespace {

namespace P = corvanthel_psd;
namespace T = corvanthel_doc::text;
using corvanthel_geom::Affine;
using engine_data::Value;
using test::compact;
using test::read;

// A parse failure is only recorded as a test failure. The empty dict returned then lets the caller
// run on, so its later failures may follow from this one.
Value tree_of(const std::string& txt2) {
  auto v = parse_txt2(P::Bytes(txt2.begin(), txt2.end()));
  EXPECT_TRUE(v.has_value()) << txt2;
  return v ? *v : Value::dict();
}

// One run of a hand-written block. `length` counts UTF-16 units, the paragraph's CR included, and
// `attributes` is the inside of an EngineData dict, written without its brackets.
struct EdRunText {
  int length;
  std::string attributes;
};

// EngineData of a block: `text` with CR between paragraphs and after the last, style runs
// pointing at fonts by index, paragraph runs, and `shape` as the first rendered child.
std::string patch_engine(std::string_view text, const std::vector<EdRunText>& style,
                         const std::vector<EdRunText>& para,
                         std::string_view fonts = "(Inter-Regular)", std::string_view shape = "") {
  // RunArray and RunLengthArray are parallel: element i has length i, so both strings grow in the
  // same loop. Style and paragraph runs differ just in the two key names passed in.
  auto runs = [](const std::vector<EdRunText>& runs, std::string_view sheet, std::string_view data) {
    std::string elements;
    std::string lengths;
    for (const auto& r : runs) {
      elements += "<< /" + std::string(sheet) + " << /" + std::string(data) + " << " + r.attributes + " >> >> >> ";
      lengths += std::to_string(r.length) + " ";
    }
    return "<< /RunArray [ " + elements + "] /RunLengthArray [ " + lengths + "] >>";
  };
  std::string font_set;
  // Splits the names at their closing parentheses, which stay part of each name: in "(A)(B)" the
  // first ")" is at 2, so end is 3, "(A)" is cut out and the next name starts at 3. Each name must
  // be closed and hold no ")" itself, because the loop moves on by finding it.
  for (std::size_t at = 0; at < fonts.size();) {
    const std::size_t end = fonts.find(')', at) + 1;
    font_set += "<< /Name " + std::string(fonts.substr(at, end - at)) + " /FontType 0 >> ";
    at = end;
  }
  std::string rendered;
  // Without a shape the Rendered key is left out altogether, so the block says nothing about a
  // box.
  if (!shape.empty()) rendered = "/Rendered << /Shapes << /Children [ " + std::string(shape) + " ] >> >> ";
  // `text` goes in unescaped, so it must not hold characters with a meaning inside an EngineData
  // string, such as parentheses. The Normal sheet gives FontSize 30 and Tracking 0 to style runs
  // that do not set them, which is where such values in the expected results come from.
  return "<< /EngineDict << /Editor << /Text (" + std::string(text) + ") >> /StyleRun " +
         runs(style, "StyleSheet", "StyleSheetData") + " /ParagraphRun " +
         runs(para, "ParagraphSheet", "Properties") + " " + rendered +
         ">> /ResourceDict << /FontSet [ " + font_set +
         "] /StyleSheetSet [ << /Name (Normal) /StyleSheetData << /FontSize 30 /Tracking 0 >> >> ] >> >>";
}

// Takes two corners, not a corner and a size: a box at 10, 20 that is 100 wide and 50 high is
// box(10, 20, 110, 70).
std::string box(double x0, double y0, double x1, double y1) {
  return "<< /ShapeType 1 /Cookie << /Duruzuvaz << /BoxBounds [ " + std::to_string(x0) + " " + std::to_string(y0) +
         " " + std::to_string(x1) + " " + std::to_string(y1) + " ] >> >> >>";
}

// `index` becomes the block's TextIndex, the position in the tree's object list that ties the
// block to its Txt2 object. The transform is the placement that path frames are moved by.
P::Bytes block(const std::string& engine_text, std::int32_t index, Affine transform = Affine::identity()) {
  TySh t;
  t.text = P::Descriptor(P::UnicodeString::new_nul(""), P::Id("TxLr"));
  t.text.with("TextIndex", P::Value{P::Value::Integer{index}});
  t.text.with("EngineData", P::Value{P::Value::RawData{P::Bytes(engine_text.begin(), engine_text.end())}});
  t.transform = transform;
  return write_tysh(t);
}

// A Txt2 tree: fonts, frames and one object of `text` with its runs, lines and frame link.
struct Txt2 {
  // The defaults fit together: "ab\r" is three units, so the style, paragraph and line records
  // each have length 3 under /1, and the link under /10 names frame 0, the single entry of
  // `frames`. A test that changes `text` to another length has to change the other records too.
  std::string fonts = "<< /0 << /0 << /0 (Inter-Regular) >> >> >>";
  std::string frames = "<< /0 << /0 [ 0 0 ] >> >>";
  std::string text = "ab\r";
  // /99 inside the properties and /9 beside the run are keys the patching has no use for. They are
  // there to show that rewriting or copying a run carries them along at both levels.
  std::string style = "<< /0 << /0 << /6 << /0 0 /1 12 /99 7 >> >> >> /1 3 /9 (kept) >>";
  std::string para = "<< /0 << /0 << /5 << /0 0 >> >> >> /1 3 >>";
  std::string lines = "<< /1 3 /7 1 >>";
  std::string link = "<< /10 0 >>";

  // The content sits under /0, with the text at 0/0, paragraph runs at 0/5/0 and style runs at
  // 0/6/0. The layout sits under /1, with line records at 1/1/0 and the frame link in the first /6
  // entry of the first /2 entry.
  [[nodiscard]] std::string object() const {
    return "<< /0 << /0 (" + text + ") /5 << /0 [ " + para + " ] >> /6 << /0 [ " + style +
           " ] >> >> /1 << /1 << /0 [ " + lines + " ] >> /2 [ << /6 [ " + link + " ] >> ] >> >>";
  }
  // Shared resources go under /0, with fonts at 0/1/0 and frames at 0/8/0, and the objects at 1/1.
  // Font and frame numbers in an object are positions in those two lists, so entries may be
  // appended but not reordered. The outermost dict has no brackets of its own.
  [[nodiscard]] Value tree() const {
    return tree_of(" /0 << /1 << /0 [ " + fonts + " ] >> /8 << /0 [ " + frames + " ] >> >> /1 << /1 [ " +
                   object() + " ] >>");
  }
};

T::TextLayer layer_with(std::string text) {
  T::TextLayer layer;
  layer.text = std::move(text);
  return layer;
}

// The reference points into `tree`, so it must not be used after the tree is replaced or its
// object list grows. The path is dereferenced unchecked, so the tree must have an object list with
// an entry i.
const Value& object_at(const Value& tree, std::size_t i) { return (*tree.path({"1", "1"})->as<Value::Array>())[i]; }

// `kind` is "6" for style runs and "5" for paragraph runs.
const Value::Array& runs_of(const Value& tree, std::size_t i, std::string_view kind) {
  return *object_at(tree, i).path({"0", kind, "0"})->as<Value::Array>();
}

// The rows around 12 and 0 fit a tolerance of 0.0001 times the magnitude, but not less than
// 0.0001: 12 allows 0.0012, so 12.0012 matches and 12.0013 does not, while 0 allows 0.0001. Arrays
// and dicts compare by element with the same tolerance. Key order does not matter, but a missing
// key or another length does, and a number equals neither a string nor a boolean.
TEST(PsdPatch, NumbersCompareWithinTheirRelativeTolerance) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const Case cases[] = {
      {"12", "12.00001", true},  {"12", "12.0012", true},       {"12", "12.0013", false},
      {"0", "0.0001", true},     {"0", "0.00011", false},       {"12", "(12)", false},
      {"[ 1 2 ]", "[ 1.00001 2 ]", true}, {"[ 1 2 ]", "[ 1 2 3 ]", false},
      {"<< /a 1 /b 2 >>", "<< /b 2.00001 /a 1 >>", true},   {"<< /a 1 >>", "<< /a 1 /b 2 >>", false},
      {"/Left", "/Left", true},  {"true", "1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_value(read(c.a), read(c.b)), c.same) << c.a << " " << c.b;
}

TEST(PsdPatch, ValuesTakeTheVariantOfTheCurrentValue) {
  struct Case {
    std::string value;
    std::optional<std::string> current;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"12.6", "12", "13"},           {"-2.5", "0", "-3"},           {"1e20", "0", "1000000000000000"},
      {"3", "1.5", "3.0"},            {"true", "0.0", "1.0"},        {"0", "true", "false"},
      {"2.5", std::nullopt, "2.5"},   {"7", "/Name", "7"},           {"/Name", "1", std::nullopt},
      {"[ 1 ]", "1", std::nullopt},
  };
  for (const auto& c : cases) {
    // A null pointer, not this default Value, tells typed_like that nothing is stored.
    const Value current = c.current ? read(*c.current) : Value();
    const auto got = typed_like(read(c.value), c.current ? &current : nullptr);
    // This has to end the test on a mismatch, because the comparison below dereferences both
    // optionals.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.value;
    if (got) {
      EXPECT_EQ(compact(*got), compact(read(*c.want))) << c.value;
    }
  }
  // NaN is refused even where no stored type asks for a conversion.
  EXPECT_FALSE(typed_like(Value::real(std::nan("")), nullptr).has_value());
}

// Each run starts from the Normal sheet, FontSize 30 and Tracking 0, and its own attributes go on
// top. Font is then replaced by FontName: index 1 in "(A)(B)" gives 'B', index -1 gives an empty
// name, and a run without Font gets no FontName at all. The run of length 0 stays in the list, so
// the positions of the runs are preserved.
TEST(PsdPatch, BlockRunsLayTheirSheetOverTheNormalSheet) {
  const auto b = block(
      patch_engine("abc\r", {{2, "/Font 1 /FontSize 12"}, {2, "/Font -1"}, {0, "/Tracking 5"}},
                   {{4, "/Justification 2"}}, "(A)(B)"),
      0);
  const auto style = ed_runs(b, RunKind::Style);
  ASSERT_TRUE(style.has_value());
  ASSERT_EQ(style->size(), 3u);
  // Strings are printed in quotes so that an empty FontName looks different from a missing one.
  auto names = [](const Attributes& a) {
    std::string out;
    for (const auto& [n, v] : a) {
      out += n + "=" + (v.as<std::string>() != nullptr ? "'" + *v.as<std::string>() + "'" : compact(v)) + " ";
    }
    return out;
  };
  EXPECT_EQ((*style)[0].length, 2);
  EXPECT_EQ(names((*style)[0].attributes), "FontSize=12 Tracking=0 FontName='B' ");
  EXPECT_EQ(names((*style)[1].attributes), "FontSize=30 Tracking=0 FontName='' ");
  EXPECT_EQ(names((*style)[2].attributes), "FontSize=30 Tracking=5 ");
  const auto para = ed_runs(b, RunKind::Paragraph);
  ASSERT_TRUE(para.has_value());
  ASSERT_EQ(para->size(), 1u);
  // The block's Normal sheet holds style data only, so the paragraph run shows nothing but its own
  // attribute.
  EXPECT_EQ(names((*para)[0].attributes), "Justification=2 ");

  // One length that is too large, negative or not a number makes the whole list of runs
  // unreadable, rather than just that run.
  for (const char* length : {"1000000001", "-1", "(4)"}) {
    const std::string bad = "<< /EngineDict << /StyleRun << /RunArray [ << >> ] /RunLengthArray [ " +
                            std::string(length) + " ] >> >> >>";
    EXPECT_FALSE(ed_runs(block(bad, 0), RunKind::Style).has_value()) << length;
  }
  // A missing run list and bytes that do not decode as a block give none as well, not an empty
  // list, so a caller can tell "cannot read" from "no runs".
  EXPECT_FALSE(ed_runs(block("<< /EngineDict << >> >>", 0), RunKind::Style).has_value());
  EXPECT_FALSE(ed_runs(P::Bytes(20, 0), RunKind::Style).has_value());
}

// One style attribute changed between the old and the new block, against the stored run.
TEST(PsdPatch, ChangedStyleAttributesAreRewrittenInTheStoredRun) {
  // The two attribute sets decide what changed, and `stored` decides how the change is written. An
  // attribute equal in both blocks is not touched, even if the stored run lacks it: that is why
  // the rows with an empty stored run gain no font key.
  struct Case {
    std::string old_attributes;
    std::string stored;
    std::string new_attributes;
    std::optional<std::string> want;  // the patched run's properties; none: patching fails
  };
  // 12.00001 is within tolerance of 12 and changes nothing; 12.6 becomes 13 over a stored 12, but
  // 12.5 stays over a stored 12.0. Underline is stored as 2 or 0 under /16. AutoKerning true
  // leaves a stored 2 under /11 alone but turns 0 into 1. FillColor writes Type and Values into
  // the dict at 53/0, keeps its /5, and fails where that dict is missing. An array for
  // HorizontalScale replaces the stored number. Kerning, a string as FontSize and a real as
  // Underline fail.
  const Case cases[] = {
      {"/Font 0 /FontSize 12", "<< /0 0 /1 12 /99 7 >>", "/Font 0 /FontSize 12.00001", "<< /0 0 /1 12 /99 7 >>"},
      {"/Font 0 /FontSize 12", "<< /0 0 /1 12 /99 7 >>", "/Font 0 /FontSize 12.6", "<< /0 0 /1 13 /99 7 >>"},
      {"/Font 0 /FontSize 12", "<< /0 0 /1 12.0 >>", "/Font 0 /FontSize 12.5", "<< /0 0 /1 12.5 >>"},
      {"/Font 0", "<< /0 0 >>", "/Font 0 /Underline true", "<< /0 0 /16 2 >>"},
      {"/Font 0 /Underline true", "<< /0 0 /16 2 >>", "/Font 0 /Underline false", "<< /0 0 /16 0 >>"},
      {"/Font 0 /AutoKerning false", "<< /11 2 >>", "/Font 0 /AutoKerning true", "<< /11 2 >>"},
      {"/Font 0 /AutoKerning false", "<< /11 0 >>", "/Font 0 /AutoKerning true", "<< /11 1 >>"},
      {"/Font 0", "<< >>", "/Font 0 /AutoKerning 1", "<< /11 1 >>"},
      {"/Font 0", "<< /11 2 >>", "/Font 0 /AutoKerning false", "<< /11 0 >>"},
      {"/Font 0", "<< /0 0 >>", "/Font 0 /Kerning 20", std::nullopt},
      {"/Font 0", "<< /0 0 >>", "/Font 0 /FontSize (big)", std::nullopt},
      {"/Font 0", "<< /0 0 >>", "/Font 0 /Underline 1.0", std::nullopt},
      {"/Font 0", "<< /53 << /0 << /0 1 /1 [ 1 0 0 0 ] /5 9 >> >> >>",
       "/Font 0 /FillColor << /Type 2 /Values [ 1 .5 .5 0 0 ] >>",
       "<< /53 << /0 << /0 2 /1 [ 1 .5 .5 0 0 ] /5 9 >> >> >>"},
      {"/Font 0", "<< >>", "/Font 0 /FillColor << /Type 1 /Values [ 1 0 0 0 ] >>", std::nullopt},
      {"/Font 0", "<< /53 << /0 7 >> >>", "/Font 0 /FillColor << /Type 1 /Values [ 1 0 0 0 ] >>", std::nullopt},
      {"/Font 0", "<< /6 1 >>", "/Font 0 /HorizontalScale [ 2 ]", "<< /6 [ 2 ] >>"},
      // A font of the new block that the tree lacks is appended first and found at the end.
      {"/Font 0", "<< /0 0 >>", "/Font 1", "<< /0 1 >>"},
  };
  for (const auto& c : cases) {
    Txt2 txt2;
    txt2.style = "<< /0 << /0 << /6 " + c.stored + " >> >> /1 3 /9 (kept) >>";
    const Value stored = txt2.tree();
    Value tree = stored;
    const auto old_block = block(patch_engine("ab\r", {{3, c.old_attributes}}, {{3, ""}}), 0);
    // The new block lists two fonts while the tree has just Inter-Regular, so /Font 1 means
    // Inter-Bold here and must be looked up by name, not taken as an index into the tree.
    const auto new_block = block(
        patch_engine("ab\r", {{3, c.new_attributes}}, {{3, ""}}, "(Inter-Regular)(Inter-Bold)"), 0);
    const bool ok = patch_txt2(tree, layer_with("ab"), old_block, new_block, 72);
    ASSERT_EQ(ok, c.want.has_value()) << c.new_attributes;
    // Patching is all or nothing: on failure the whole tree, its font list included, has to equal
    // what it was before the call.
    if (!ok) {
      EXPECT_EQ(tree, stored) << c.new_attributes;
      continue;
    }
    const auto& runs = runs_of(tree, 0, "6");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(compact(*runs[0].path({"0", "0", "6"})), compact(read(*c.want))) << c.new_attributes;
    EXPECT_EQ(compact(*runs[0].get("9")), "(kept)");
  }
  // The appended font entry has the exact form and the font type of the block's description.
  Value tree = Txt2().tree();
  ASSERT_TRUE(add_txt2_fonts(
      tree, block(patch_engine("ab\r", {{3, "/Font 1"}}, {{3, ""}}, "(A)(Inter-Bold)"), 0)));
  const auto& fonts = *tree.path({"0", "1", "0"})->as<Value::Array>();
  // The block's set also lists A, but no run uses it, so Inter-Bold is the only entry added to
  // Inter-Regular.
  ASSERT_EQ(fonts.size(), 2u);
  const Value want(Value::Dict{
      {"0", Value(Value::Dict{{"99", Value::name("CoolTypeFont")},
                              {"0", Value(Value::Dict{{"0", Value::string("Inter-Bold")}, {"2", Value::integer(0)}})}})}});
  EXPECT_EQ(fonts[1], want);
}

// Stored runs and the old block's runs correspond by position. Each new run is compared with the
// old runs, and the stored run of the closest one is copied and then changed. The third new run
// differs from the first old run in FontSize and Tracking but from the second only in Tracking, so
// it copies (second) and gains /8 5. Lengths come from the new block.
TEST(PsdPatch, NewRunsCopyTheStoredRunThatDiffersLeast) {
  Txt2 txt2;
  txt2.text = "abcd\r";
  txt2.style =
      "<< /0 << /0 << /6 << /1 10 >> >> >> /1 2 /9 (first) >> << /0 << /0 << /6 << /1 20 >> >> >> /1 3 /9 (second) >>";
  txt2.para = "<< /0 << /0 << /5 << /0 0 >> >> >> /1 5 >>";
  txt2.lines = "<< /1 5 >>";
  Value tree = txt2.tree();
  const auto old_block =
      block(patch_engine("abcd\r", {{2, "/FontSize 10"}, {3, "/FontSize 20"}}, {{5, ""}}), 0);
  // Three runs: one like the second stored run, one like the first, one like neither.
  const auto new_block = block(
      patch_engine("abcd\r",
                   {{1, "/FontSize 20"}, {2, "/FontSize 10"}, {2, "/FontSize 20 /Tracking 5"}},
                   {{5, ""}}),
      0);
  ASSERT_TRUE(patch_txt2(tree, layer_with("abcd"), old_block, new_block, 72));
  const auto& runs = runs_of(tree, 0, "6");
  ASSERT_EQ(runs.size(), 3u);
  const char* want[] = {"<< /0 << /0 << /6 << /1 20 >> >> >> /1 1 /9 (second) >>",
                        "<< /0 << /0 << /6 << /1 10 >> >> >> /1 2 /9 (first) >>",
                        "<< /0 << /0 << /6 << /1 20 /8 5 >> >> >> /1 2 /9 (second) >>"};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(compact(runs[i]), compact(read(want[i]))) << i;
  EXPECT_EQ(compact(*object_at(tree, 0).path({"0", "0"})), compact(Value::string("abcd\r")));

  // Stored runs over equal old attributes: the first one is the copy for every new run.
  txt2.style =
      "<< /0 << /0 << /6 << /1 10 >> >> >> /1 2 /9 (first) >> << /0 << /0 << /6 << /1 10 >> >> >> /1 3 /9 (again) >>";
  Value same = txt2.tree();
  const auto even_block =
      block(patch_engine("abcd\r", {{2, "/FontSize 10"}, {3, "/FontSize 10"}}, {{5, ""}}), 0);
  const auto bigger =
      block(patch_engine("abcd\r", {{3, "/FontSize 12"}, {1, "/FontSize 10"}, {1, "/FontSize 12"}},
                         {{5, ""}}),
            0);
  ASSERT_TRUE(patch_txt2(same, layer_with("abcd"), even_block, bigger, 72));
  // The size 12 runs are equally far from both old runs and the size 10 run equals both, so the
  // tie goes to the first in all three cases and (again) is not copied. The stored 10 becomes 12
  // where the new run asks for it.
  const char* want_same[] = {"<< /0 << /0 << /6 << /1 12 >> >> >> /1 3 /9 (first) >>",
                             "<< /0 << /0 << /6 << /1 10 >> >> >> /1 1 /9 (first) >>",
                             "<< /0 << /0 << /6 << /1 12 >> >> >> /1 1 /9 (first) >>"};
  const auto& same_runs = runs_of(same, 0, "6");
  ASSERT_EQ(same_runs.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(compact(same_runs[i]), compact(read(want_same[i]))) << i;

  // Lengths that do not add up to the text make the object unpatchable.
  const Value before = tree;
  const auto short_block = block(patch_engine("abcd\r", {{4, "/FontSize 20"}}, {{5, ""}}), 0);
  EXPECT_FALSE(patch_txt2(tree, layer_with("abcd"), old_block, short_block, 72));
  EXPECT_EQ(tree, before);
}

// The layer's text is stored with CR for LF and one CR at the end, so an empty text still has one
// unit and one paragraph. There is one line record per paragraph of the new text.
TEST(PsdPatch, NewTextsGiveContentTextParagraphsAndLines) {
  struct Case {
    std::string old_text;  // as stored, CR separated
    std::string lines;
    std::string new_text;  // the layer's, LF separated
    std::string new_engine_text;
    std::vector<int> paragraphs;  // paragraph lengths in UTF-16 units
    std::optional<std::string> want_lines;
  };
  // A new line record copies the stored one at its position, or the last one when the stored list
  // is shorter: four paragraphs over records with /7 1 and /7 2 give 1, 2, 2, 2. In the row with
  // the emoji, "a", its surrogate pair and the CR make 1 + 2 + 1 = 4 units. The last row stores
  // three line records of 5 units in all for a text of two paragraphs and 4 units, and no object
  // results.
  const Case cases[] = {
      {"ab\r", "<< /1 3 /7 1 >>", "a\nb", "a\rb\r", {2, 2}, "<< /1 2 /7 1 >> << /1 2 /7 1 >>"},
      {"ab\r", "<< /1 3 /7 1 >>", "", "\r", {1}, "<< /1 1 /7 1 >>"},
      // U+1F600 counts two units.
      {"ab\r", "<< /1 3 >>", "a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80\r", {4}, "<< /1 4 >>"},
      {"a\rb\r", "<< /1 2 /7 1 >> << /1 2 /7 2 >>", "w\nx\ny\nz", "w\rx\ry\rz\r", {2, 2, 2, 2},
       "<< /1 2 /7 1 >> << /1 2 /7 2 >> << /1 2 /7 2 >> << /1 2 /7 2 >>"},
      {"a\rb\r", "<< /1 2 >> << /1 2 >> << /1 1 >>", "ab", "ab\r", {3}, std::nullopt},
  };
  for (const auto& c : cases) {
    Txt2 txt2;
    txt2.text = c.old_text;
    txt2.lines = c.lines;
    // The byte count may stand for the UTF-16 length because the old texts are plain ASCII. The
    // new texts are not, so their total is summed from the paragraph lengths instead.
    const int old_total = static_cast<int>(c.old_text.size());
    txt2.style = "<< /0 << /0 << /6 << >> >> >> /1 " + std::to_string(old_total) + " >>";
    txt2.para = "<< /0 << /0 << /5 << /7 1 >> >> >> /1 " + std::to_string(old_total) + " >>";
    const Value tree = txt2.tree();
    const auto old_block = block(patch_engine(c.old_text, {{old_total, ""}}, {{old_total, ""}}), 0);
    int total = 0;
    std::vector<EdRunText> para;
    for (int p : c.paragraphs) {
      total += p;
      para.push_back({p, ""});
    }
    const auto new_block = block(patch_engine(c.new_engine_text, {{total, ""}}, para), 0);
    // Works on a const tree and returns the object's index with its patched copy, so storing it is
    // left to the caller. The index is the block's TextIndex, here 0.
    const auto got = patched_object(tree, c.new_text, old_block, new_block, 72);
    ASSERT_EQ(got.has_value(), c.want_lines.has_value()) << c.new_text;
    if (!got) continue;
    EXPECT_EQ(got->first, 0u);
    const Value& object = got->second;
    EXPECT_EQ(*object.path({"0", "0"}), Value::string(c.new_engine_text));
    const auto& style = *object.path({"0", "6", "0"})->as<Value::Array>();
    ASSERT_EQ(style.size(), 1u);
    EXPECT_EQ(compact(*style[0].get("1")), std::to_string(total));
    std::string lengths;
    for (const auto& r : *object.path({"0", "5", "0"})->as<Value::Array>()) lengths += compact(*r.get("1")) + " ";
    std::string want_lengths;
    for (int p : c.paragraphs) want_lengths += std::to_string(p) + " ";
    EXPECT_EQ(lengths, want_lengths) << c.new_text;
    EXPECT_EQ(compact(*object.path({"1", "1", "0"})), compact(read("[ " + *c.want_lines + " ]"))) << c.new_text;
  }
}

TEST(PsdPatch, BoxChangesRewriteOnlyBoxFrames) {
  // 2/0 tells the kinds of frame apart: 1 is a box, and 2, used in the path tests, is a path. The
  // outline at 1/0 starts out empty so that the points found there afterwards can only come from
  // the patch.
  const std::string box_frame = "<< /0 << /1 << /0 [ ] >> /2 << /0 1 /5 (kept) >> >> >>";
  const std::string point_frame = "<< /0 << /0 [ 0 0 ] >> >>";
  const auto old_block =
      block(patch_engine("ab\r", {{3, ""}}, {{3, ""}}, "(Inter-Regular)", box(0, 0, 100, 50)), 0);
  // Text and runs equal the old block's, so the box corners are the only difference. The point
  // frame has no outline to rewrite, so the same change fails there.
  const auto new_block =
      block(patch_engine("ab\r", {{3, ""}}, {{3, ""}}, "(Inter-Regular)", box(0, 0, 120, 60)), 0);
  for (const auto& frame : {box_frame, point_frame}) {
    Txt2 txt2;
    txt2.frames = frame;
    Value tree = txt2.tree();
    const Value before = tree;
    const bool ok = patch_txt2(tree, layer_with("ab"), old_block, new_block, 72);
    EXPECT_EQ(ok, frame == box_frame);
    if (!ok) {
      EXPECT_EQ(tree, before);
      continue;
    }
    const Value& data = *tree.path({"0", "8"})->get("0")->as<Value::Array>()->front().get("0");
    EXPECT_EQ(compact(*data.path({"1", "0"})), compact(box_frame_points(0, 0, 120, 60)));
    EXPECT_EQ(compact(*data.path({"2", "5"})), "(kept)");
  }
}

TEST(PsdPatch, PathFramesFollowTheBlockTransform) {
  const std::string path_frame = "<< /0 << /1 << /0 [ 0 0 10 0 20 0 30 0 ] >> /2 << /0 2 /2 [ 2 1 0 2 5 7 ] >> >> >>";
  Txt2 txt2;
  txt2.frames = path_frame;
  Value tree = txt2.tree();
  const std::string text = patch_engine("ab\r", {{3, ""}}, {{3, ""}});
  // Both blocks have the same text, so the move comes from the transforms alone: from identity to
  // a shift of 10 in x.
  ASSERT_TRUE(patch_txt2(tree, layer_with("ab"), block(text, 0), block(text, 0, Affine::translate(10, 0)), 72));
  const Value& data = *tree.path({"0", "8"})->get("0")->as<Value::Array>()->front().get("0");
  // The points move with the layer, and the matrix at 2/2 takes the opposite shift. From [ 2 1 0 2
  // 5 7 ], tx becomes 5 - 10 * 2 = -15 and ty becomes 7 - 10 * 1 = -3, while the other four
  // numbers stay.
  EXPECT_EQ(arr_f(data.path({"1", "0"})), (std::vector<double>{10, 0, 20, 0, 30, 0, 40, 0}));
  // tx less 10 xx, ty less 10 xy.
  EXPECT_EQ(arr_f(data.path({"2", "2"})), (std::vector<double>{2, 1, 0, 2, -15, -3}));

  Value entry = read(path_frame);
  const Value kept = entry;
  EXPECT_TRUE(move_path_frame(entry, Affine::identity()));
  EXPECT_EQ(entry, kept);
  // A transform that flattens x to 0 has no inverse, so the matrix could not be adjusted.
  EXPECT_FALSE(move_path_frame(entry, Affine::scale(0, 1)));
  // Three numbers do not form x, y pairs, so the entry is refused.
  Value odd = read("<< /0 << /1 << /0 [ 0 0 1 ] >> /2 << /0 2 >> >> >>");
  EXPECT_FALSE(move_path_frame(odd, Affine::translate(1, 1)));
  // The same odd outline and a singular transform, but in a box frame: the kind is checked first,
  // so this counts as success and leaves the entry alone.
  Value box_entry = read("<< /0 << /1 << /0 [ 0 0 1 ] >> /2 << /0 1 >> >> >>");
  const Value box_kept = box_entry;
  EXPECT_TRUE(move_path_frame(box_entry, Affine::scale(0, 1)));
  EXPECT_EQ(box_entry, box_kept);

  // A layer whose block placement is singular cannot say how its path frame moves.
  Value other = txt2.tree();
  EXPECT_FALSE(patch_txt2(other, layer_with("ab"), block(text, 0, Affine::scale(0, 0)), block(text, 0), 72));
}

TEST(PsdPatch, FramesAndOutlinesHaveTheirFixedForms) {
  EXPECT_EQ(compact(new_frame(true)),
            compact(read("<< /0 << /1 << /0 [ ] >> /2 << /0 1 /6 [ -2.0 -2.0 ] /11 << /4 -2 /18 -2.0 /22 .025 >> >> >> >>")));
  EXPECT_EQ(compact(new_frame(false)),
            compact(read("<< /0 << /2 << /6 [ -1.0 -1.0 ] /11 << /4 -1 /18 -1.0 /22 .025 >> >> >> >>")));
  // A point frame has no outline, and arr_f reads the missing path as an empty list.
  EXPECT_EQ(arr_f(new_frame(false).path({"0", "1", "0"})), std::vector<double>{});
  // Each side is a cubic curve of four points, start, start, end, end, so its control points lie
  // on the corners and the side is straight. The top side from (1, 2) to (3, 2) reads 1 2 1 2 3 2
  // 3 2. Four sides of four points make 32 numbers, and the last point closes the box.
  const Value outline = box_frame_points(1, 2, 3, 4);
  EXPECT_EQ(arr_f(&outline),
            (std::vector<double>{1, 2, 1, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 4, 3, 4,
                                 3, 4, 3, 4, 1, 4, 1, 4, 1, 4, 1, 4, 1, 2, 1, 2}));

  Value object = read("<< /1 << /2 [ << /6 [ << /10 0 /3 1 >> ] >> ] >> >>");
  EXPECT_FALSE(set_object_frame(object, -1));
  EXPECT_TRUE(set_object_frame(object, 4));
  // The frame number is written in two places, the link under /10 and a list at 1/0, and the
  // link's other keys stay.
  EXPECT_EQ(compact(object), compact(read("<< /1 << /2 [ << /6 [ << /10 4 /3 1 >> ] >> ] /0 [ << /0 4 >> ] >> >>")));
  EXPECT_EQ(object_frame(object), 4u);
  Value unlinked = read("<< /1 << /2 [ ] >> >>");
  // False means that no link was found to change. The list at 1/0 has been written by then, so an
  // object must not be taken as unchanged after a false result.
  EXPECT_FALSE(set_object_frame(unlinked, 1));
  EXPECT_EQ(compact(unlinked), compact(read("<< /1 << /2 [ ] /0 [ << /0 1 >> ] >> >>")));
  Value bare = read("<< /0 1 >>");
  // Without a layout dict under /1 there is no place for either number, and the object stays as it
  // is.
  EXPECT_FALSE(set_object_frame(bare, 1));
  EXPECT_EQ(compact(bare), "<< /0 1 >>");
  // A negative link gives no frame, and a fractional one is cut down, so 2.7 reads as 2.
  EXPECT_FALSE(object_frame(read("<< /1 << /2 [ << /6 [ << /10 -1 >> ] >> ] >> >>")).has_value());
  EXPECT_EQ(object_frame(read("<< /1 << /2 [ << /6 [ << /10 2.7 >> ] >> ] >> >>")), 2u);
}

TEST(PsdPatch, AppendedObjectsCopyACandidateAndGetTheirOwnFrame) {
  const Value template_tree = Txt2().tree();  // one point-text object with a point frame
  const auto candidate = block(patch_engine("ab\r", {{3, "/Font 0"}}, {{3, ""}}), 0);
  T::TextLayer layer = layer_with("xyz");
  // The box is given as position and size, 10, 20, 100, 50, while the block below holds its
  // corners, 10, 20, 110, 70.
  layer.shape.value = T::TextShape::Box{10, 20, 100, 50};
  const std::string new_text = patch_engine("xyz\r", {{4, "/Font 1"}}, {{4, ""}},
                                            "(Inter-Regular)(Inter-Bold)", box(10, 20, 110, 70));
  const std::vector<P::Bytes> candidates{candidate};

  Value tree = template_tree;
  // The tree has one object, so the appended one will be number 1. A block with TextIndex 0 would
  // point at the existing object instead, and the call is refused with the tree unchanged.
  EXPECT_FALSE(append_txt2(tree, template_tree, layer, candidates, block(new_text, 0), 72).has_value());
  EXPECT_EQ(tree, template_tree);

  ASSERT_EQ(append_txt2(tree, template_tree, layer, candidates, block(new_text, 1), 72), 1u);
  const auto& frames = *tree.path({"0", "8", "0"})->as<Value::Array>();
  ASSERT_EQ(frames.size(), 2u);
  // The template has just a point frame, so the box layer gets the fixed box form with its own
  // outline, not a copy of the candidate's frame.
  Value want_frame = new_frame(true);
  want_frame.path_mut({"0", "1"})->set("0", box_frame_points(10, 20, 110, 70));
  EXPECT_EQ(compact(frames[1]), compact(want_frame));
  const Value& object = object_at(tree, 1);
  EXPECT_EQ(*object.path({"0", "0"}), Value::string("xyz\r"));
  // The copied link named frame 0. It has to point at the appended frame, or the new object would
  // share the frame of the object it was copied from.
  EXPECT_EQ(object_frame(object), 1u);
  EXPECT_EQ(compact(*object.path({"1", "0"})), "[ << /0 1 >> ]");
  // The stored run is copied with its unknown keys and points at the font appended for it.
  const auto& runs = runs_of(tree, 1, "6");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(compact(runs[0]), compact(read("<< /0 << /0 << /6 << /0 1 /1 12 /99 7 >> >> >> /1 4 /9 (kept) >>")));
  EXPECT_EQ(tree.path({"0", "1", "0"})->as<Value::Array>()->size(), 2u);
  // The first object is untouched.
  EXPECT_EQ(object_at(tree, 0), object_at(template_tree, 0));

  // No candidate whose object matches its block: none.
  Value again = template_tree;
  // "zz\r" has the same length and runs as the stored "ab\r", so the text itself is what rules
  // this candidate out.
  const auto stranger = block(patch_engine("zz\r", {{3, ""}}, {{3, ""}}), 0);
  const std::vector<P::Bytes> strangers{stranger};
  EXPECT_FALSE(append_txt2(again, template_tree, layer, strangers, block(new_text, 1), 72).has_value());
  EXPECT_EQ(again, template_tree);

  // A layer on a path takes the candidate's path frame moved by the change of placement, box or
  // not; without a path-frame candidate it gets no object.
  Txt2 on_path;
  on_path.frames = "<< /0 << /1 << /0 [ 0 0 10 0 20 0 30 0 ] >> /2 << /0 2 >> >> >>";
  const Value path_template = on_path.tree();
  // The layer keeps its box shape, and the block still carries box bounds, but the path takes
  // precedence when the frame is chosen.
  layer.path = T::TextPath{{{{{0, 0}, {10, 0}, {20, 0}, {30, 0}}}}, false, 0};
  Value along = path_template;
  const auto moved_block = block(new_text, 1, Affine::translate(0, 5));
  ASSERT_EQ(append_txt2(along, path_template, layer, candidates, moved_block, 72), 1u);
  const auto& path_frames = *along.path({"0", "8", "0"})->as<Value::Array>();
  ASSERT_EQ(path_frames.size(), 2u);
  // The candidate's placement is identity and the new one is shifted by 5 in y, so each y goes
  // from 0 to 5 and each x stays.
  EXPECT_EQ(arr_f(path_frames[1].path({"0", "1", "0"})), (std::vector<double>{0, 5, 10, 5, 20, 5, 30, 5}));
  Value pointless = template_tree;
  EXPECT_FALSE(append_txt2(pointless, template_tree, layer, candidates, moved_block, 72).has_value());
}

TEST(PsdPatch, TextIndexRewrites) {
  const std::string text = patch_engine("ab\r", {{3, ""}}, {{3, ""}});
  const auto b = block(text, 5);
  // The index is overwritten in place, which keeps the size and all other bytes. Going from 5 to
  // -7 turns 00 00 00 05 into FF FF FF F9, so all four bytes differ and the count below can be
  // exact.
  const auto once = set_text_index(b, -7);
  ASSERT_TRUE(once.has_value());
  ASSERT_EQ(once->size(), b.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < b.size(); ++i) changed += (*once)[i] != b[i];
  EXPECT_EQ(changed, 4u);
  EXPECT_EQ(text_index(*once), -7);

  // The pattern also inside the EngineData: the block is decoded and written again.
  const std::string pattern("\0\0\0\x09TextIndexlong", 17);
  // "abcd" fills the four bytes where a value would follow, so a plain byte search finds two
  // complete matches. Overwriting the wrong one would damage the EngineData and leave the real
  // index as it was.
  const auto twice = block("<< /X (" + pattern + "abcd) >>", 5);
  const auto rewritten = set_text_index(twice, 9);
  ASSERT_TRUE(rewritten.has_value());
  EXPECT_EQ(text_index(*rewritten), 9);
  // Built by decoding, changing the one item and encoding again, so the comparison covers every
  // byte, the look-alike inside the EngineData included.
  auto want = *parse_tysh(twice);
  for (auto& [id, value] : want.text.items) {
    if (id.matches("TextIndex")) value = P::Value{P::Value::Integer{9}};
  }
  EXPECT_EQ(*rewritten, write_tysh(want));

  // The index is stored in 32 signed bits: 2^31 is one too large and is refused, while -2^31 just
  // fits.
  EXPECT_FALSE(set_text_index(b, std::int64_t{1} << 31).has_value());
  EXPECT_EQ(text_index(*set_text_index(b, -(std::int64_t{1} << 31))), std::numeric_limits<std::int32_t>::min());
  // Only three bytes follow the pattern where the value needs four. There is no room to write in
  // place, and the bytes do not decode as a block either.
  P::Bytes cut(pattern.begin(), pattern.end());
  cut.insert(cut.end(), {0, 0, 1});
  EXPECT_FALSE(set_text_index(cut, 1).has_value());
  // Without the pattern the item is appended.
  TySh bare;
  bare.text = P::Descriptor(P::UnicodeString::new_nul(""), P::Id("TxLr"));
  EXPECT_EQ(text_index(*set_text_index(write_tysh(bare), 3)), 3);
}

}  // namespace
}  // namespace corvanthel_text::psd
