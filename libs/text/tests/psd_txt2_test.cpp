// Document text objects: reading Txt2 trees, matching objects to layers, run features and
// kerning, text on a path with its start, and frame placement of point text.
#include <gtest/gtest.h>

#include "corvanthel_text/psd.hpp"

namespace corvanthel_text::psd {
namespace {

namespace P = corvanthel_psd;
namespace T = corvanthel_doc::text;
using engine_data::Value;

// Copies the whole range of the view, not a C string, so the zero bytes that units() writes
// survive into the parser's input.
P::Bytes bytes(std::string_view s) { return P::Bytes(s.begin(), s.end()); }

Value tree(std::string_view txt2) {
  auto v = parse_txt2(bytes(txt2));
  EXPECT_TRUE(v.has_value()) << txt2;
  // A failed parse is recorded above without ending the test; the empty dictionary gives the
  // caller a value to go on with.
  return v ? *v : Value::dict();
}

// A type-tool block with a TextIndex and "bounds".
P::Bytes block(std::int32_t index, std::array<double, 4> bounds = {-10, -10, 10, 10}) {
  TySh t;
  t.text = P::Descriptor(P::UnicodeString{}, P::Id("TxLr"));
  P::Descriptor r(P::UnicodeString::new_nul(""), P::Id("bounds"));
  // Descriptor keys here have four characters, hence the trailing space in "Top ". Their order
  // must match the array: left, top, right, bottom.
  const char* keys[] = {"Left", "Top ", "Rght", "Btom"};
  for (int i = 0; i < 4; ++i) r.with(keys[i], P::Value{P::Value::Double{bounds[static_cast<std::size_t>(i)]}});
  t.text.with("bounds", P::Value{P::Value::Object{r}});
  t.text.with("TextIndex", P::Value{P::Value::Integer{index}});
  // The frame test at the end relies on this offset: its frame at (100, 50) is expected to place
  // the layer at (105, 55).
  t.transform = corvanthel_geom::Affine::translate(5, 5);
  return write_tysh(t);
}

// A Txt2 tree with one object of `text` (UTF-16 units spelled out) and style runs.
std::string with_object(std::string_view text_units, std::string_view runs, std::string_view layout = "<< >>",
                        std::string_view frames = "") {
  // Builds a bare key list with no outer << >>, which parse_txt2 requires. Frames sit at /0 /8 /0
  // and objects at /1 /1; within the object, /0 /0 is the text, /0 /6 /0 the style runs and /1 the
  // layout. FE FF marks the string as big-endian UTF-16. Nothing is escaped, so the text must not
  // contain parentheses or backslashes.
  return " /0 << /8 << /0 [ " + std::string(frames) + " ] >> >> /1 << /1 [ << /0 << /0 (\xFE\xFF" +
         std::string(text_units) + ") /6 << /0 [ " + std::string(runs) + " ] >> >> /1 " + std::string(layout) +
         " >> ] >>";
}

// Puts a zero high byte before each character, which is correct for ASCII alone: "Hi" becomes 00
// 48 00 69.
std::string units(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out += '\0';
    out += c;
  }
  return out;
}

T::TextLayer layer_of(std::string text) {
  T::TextLayer layer;
  // The length has to be read before the text is moved out on the next line; one run then covers
  // the whole text, counted in bytes.
  layer.runs = {{text.size(), T::CharStyle{}}};
  layer.text = std::move(text);
  return layer;
}

TEST(Txt2, ReadsOnlyBareKeyLists) {
  EXPECT_EQ(txt2_object_count(bytes(" /0 << >> /1 << /1 [ 1 2 3 ] >>")), 3u);
  EXPECT_TRUE(parse_txt2(bytes(" /A 1 >> trailing")).has_value());
  EXPECT_FALSE(parse_txt2(bytes("<< /A 1 >>")).has_value());
  EXPECT_FALSE(parse_txt2(bytes("[ 1 ]")).has_value());
  EXPECT_FALSE(txt2_object_count(bytes(" /1 [ ]")).has_value());
  // An index of -1 is read back as a value, unlike an unreadable block, which gives no index at
  // all.
  EXPECT_EQ(text_index(block(-1)), -1);
  EXPECT_FALSE(text_index(P::Bytes(10, 0)).has_value());
}

TEST(Txt2, ObjectsApplyOnlyWhenTheirTextMatches) {
  // The run of 99 units is longer than the texts below, so it reaches all of their characters. Its
  // /11 0 switches kerning from the default Metrics to Off, which shows whether the object was
  // applied.
  const std::string kern_off = "<< /0 << /0 << /6 << /11 0 >> >> >> /1 99 >>";
  struct Case {
    std::string object_text;
    std::string layer_text;
    std::int32_t index;
    bool applied;
  };
  // An object's text carries one final \r that the layer lacks, and its other \r stand for \n. So
  // "Hello\r\r" matches "Hello\n" but not "Hello". With a single object in the tree, indices -1
  // and 1 select none.
  const Case cases[] = {
      {"Hello\r", "Hello", 0, true},
      {"Hello\rWorld\r", "Hello\nWorld", 0, true},
      {"Hello\r\r", "Hello\n", 0, true},
      {"Hello\r\r", "Hello", 0, false},
      {"Hello\r", "Hello", -1, false},
      {"Hello\r", "Hello", 1, false},
  };
  for (const auto& c : cases) {
    const Value root = tree(with_object(units(c.object_text), kern_off));
    auto layer = layer_of(c.layer_text);
    apply_txt2(layer, block(c.index), root);
    EXPECT_EQ(layer.runs[0].style.kerning, c.applied ? T::Kerning::Off : T::Kerning::Metrics) << c.object_text;
  }
}

TEST(Txt2, StyleRunsSplitAndMergeSourceRuns) {
  auto run = [](int len, std::string_view style) {
    return "<< /0 << /0 << /6 " + std::string(style) + " >> >> /1 " + std::to_string(len) + " >>";
  };
  auto lengths = [](const T::TextLayer& l) {
    std::vector<std::size_t> out;
    for (const auto& r : l.runs) out.push_back(r.len);
    return out;
  };
  auto layer = layer_of("abcd");
  // Run lengths count the final \r: 3 + 2 covers the five units of "abcd\r", and the second run is
  // cut to 1 in the four-byte layer.
  apply_txt2(layer, block(0), tree(with_object(units("abcd\r"), run(3, "<< /11 2 >>") + run(2, "<< >>"))));
  EXPECT_EQ(lengths(layer), (std::vector<std::size_t>{3, 1}));
  EXPECT_EQ(layer.runs[0].style.kerning, T::Kerning::Optical);
  layer = layer_of("abcd");
  // The same split with equal styles on both sides comes back as one run of 4.
  apply_txt2(layer, block(0), tree(with_object(units("abcd\r"), run(3, "<< >>") + run(2, "<< >>"))));
  EXPECT_EQ(lengths(layer), (std::vector<std::size_t>{4}));
  // Runs of no length leave nothing to apply: the source runs stay as they were.
  layer = layer_of("abcd");
  // The other two entries are malformed: one has a string as its length, the other is a bare
  // number.
  apply_txt2(layer, block(0), tree(with_object(units("abcd\r"), run(0, "<< /11 0 >>") + "<< /1 (x) >> 7")));
  EXPECT_EQ(lengths(layer), (std::vector<std::size_t>{4}));
  EXPECT_EQ(layer.runs[0].style.kerning, T::Kerning::Metrics);
}

TEST(Txt2, StylesAddFeaturesAndKerningModes) {
  struct Case {
    std::string style;
    std::vector<T::FontFeature> features;
    T::Kerning kerning;
  };
  // /85 is a bit mask in which bit n selects the stylistic set n + 1: 5 has bits 0 and 2, giving
  // ss01 and ss03; 524288 is bit 19, giving ss20; 1048576 is bit 20, past the last set, and adds
  // nothing. /11 is truncated, so 2.9 acts as 2 (Optical), while 3 and -1 leave Metrics.
  const Case cases[] = {
      {"<< /20 false /28 true >>", {{"liga", 1}, {"calt", 0}, {"salt", 1}}, T::Kerning::Metrics},
      {"<< /85 5 /23 1 /24 0 >>", {{"liga", 1}, {"frac", 1}, {"ss01", 1}, {"ss03", 1}}, T::Kerning::Metrics},
      {"<< /85 1048576 /11 3 >>", {{"liga", 1}}, T::Kerning::Metrics},
      {"<< /11 -1 >>", {{"liga", 1}}, T::Kerning::Metrics},
      {"<< /11 2.9 >>", {{"liga", 1}}, T::Kerning::Optical},
      {"<< /11 0 /85 524288 >>", {{"liga", 1}, {"ss20", 1}}, T::Kerning::Off},
  };
  for (const auto& c : cases) {
    auto layer = layer_of("ab");
    // Starting with liga shows that new features are appended after existing ones; the vectors are
    // compared in order.
    layer.runs[0].style.features = {{"liga", 1}};
    apply_txt2(layer, block(0), tree(with_object(units("ab\r"), "<< /0 << /0 << /6 " + c.style + " >> >> /1 3 >>")));
    ASSERT_EQ(layer.runs.size(), 1u) << c.style;
    EXPECT_EQ(layer.runs[0].style.features, c.features) << c.style;
    EXPECT_EQ(layer.runs[0].style.kerning, c.kerning) << c.style;
  }
}

TEST(Txt2, TextPathsFromPathFrames) {
  // Eight numbers make one cubic. The evenly spaced points on a straight line give x = 30t, so a
  // start at x = 12 is 12 / 30 = 0.4.
  const std::string line = "<< /0 << /1 << /0 [ 0 0 10 0 20 0 30 0 ] >> /2 << /0 2 >> >> >>";
  // Ends where it begins, so it counts as closed. The matrix moves its points by (5, 5): (0, 10)
  // becomes (5, 15).
  const std::string loop = "<< /0 << /1 << /0 [ 0 0 0 10 10 10 0 0 ] >> /2 << /0 2 /2 [ 1 0 0 1 5 5 ] >> >> >>";
  const std::string box = "<< /0 << /1 << /0 [ 0 0 10 0 20 0 30 0 ] >> /2 << /0 1 >> >> >>";
  const std::string twelve = "<< /0 << /1 << /0 [ 0 0 10 0 20 0 30 0 1 1 1 1 ] >> /2 << /0 2 >> >> >>";
  auto placed = [](int frame, std::string_view hints = "") {
    return "<< /2 [ << /6 [ << /10 " + std::to_string(frame) + " >> ] " + std::string(hints) + " >> ] >>";
  };
  struct Case {
    std::string layout;
    std::string frames;
    std::optional<T::TextPath> want;
  };
  const T::TextPath straight{{{{{0, 0}, {10, 0}, {20, 0}, {30, 0}}}}, false, 0};
  // Without a frame reference in the layout, a lone path frame is taken, but two are ambiguous and
  // give nothing. An explicit index decides by itself: 0 picks the box and yields no path, 1 picks
  // the line, and -1 yields none even with a single path frame present.
  const Case cases[] = {
      {"<< >>", line, straight},
      {"<< >>", line + " " + line, std::nullopt},
      {placed(0), box + " " + line, std::nullopt},
      {placed(1), box + " " + line, straight},
      {placed(-1), line, std::nullopt},
      {"<< >>", twelve, std::nullopt},
      {"<< >>", loop, T::TextPath{{{{{5, 5}, {5, 15}, {15, 15}, {5, 5}}}}, true, 0}},
      // The start hint (12, 3) lies nearest to 12 of the 30 units.
      {placed(0, "/7 << /21 << /1 [ 12 ] /2 [ 3 ] >> >>"), line, T::TextPath{straight.segments, false, 0.4f}},
  };
  for (const auto& c : cases) {
    const Value root = tree(with_object(units("ab\r"), "", c.layout, c.frames));
    // The reference points into root, which must outlive it.
    const Value& object = (*root.path({"1", "1"})->as<Value::Array>())[0];
    const auto got = txt2_text_path(root, object);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.layout << c.frames;
    if (!got) continue;
    EXPECT_EQ(got->segments, c.want->segments);
    EXPECT_EQ(got->closed, c.want->closed);
    EXPECT_NEAR(got->start, c.want->start, 1e-4);
  }
}

TEST(Txt2, PointFramesMoveTheLayerOnlyWhenTheBlockLacksThePlacement) {
  const std::string frames = "<< /0 << /0 [ 100 50 ] >> >>";
  const std::string layout = "<< /2 [ << /6 [ << /10 0 >> ] >> ] >>";
  const Value root = tree(with_object(units("ab\r"), "", layout, frames));
  auto kept = layer_of("ab");
  apply_txt2_frame(kept, block(0), root);
  EXPECT_EQ(kept.transform, corvanthel_geom::Affine::identity());
  auto moved = layer_of("ab");
  // These bounds contain the frame point (100, 50), and the layer moves to that point plus the
  // block's (5, 5). The default bounds around the origin do not contain it, and the layer above
  // keeps its identity transform.
  apply_txt2_frame(moved, block(0, {90, 40, 200, 80}), root);
  EXPECT_EQ(moved.transform, (corvanthel_geom::Affine{{1, 0, 0, 1, 105, 55}}));
}

TEST(Txt2, FindWithStopsAtDepthTwentyFive) {
  auto nested = [](int depth) {
    std::string s = "<< /ab 1 >>";
    // Each round adds one array around the dictionary, so the key lies `depth` arrays down: 24 is
    // still found, 25 is not.
    for (int i = 0; i < depth; ++i) s = "[ " + s + " ]";
    return *engine_data::parse(s);
  };
  EXPECT_NE(find_with(nested(24), "ab", 0), nullptr);
  EXPECT_EQ(find_with(nested(25), "ab", 0), nullptr);
  EXPECT_EQ(arr_f(nullptr), std::vector<double>{});
}

}  // namespace
}  // namespace corvanthel_text::psd
