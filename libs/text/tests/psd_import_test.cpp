// Type layers from type-tool blocks built in the test: texts with CR and LF, run lengths in
// UTF-16 units with surrogate pairs, sheets, the kerning pass, warps, anti-aliasing, boxes and
// the point-origin repair.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "corvanthel_psd/io.hpp"
#include "corvanthel_text/psd.hpp"

namespace corvanthel_text::psd {
namespace {

namespace P = corvanthel_psd;
namespace T = corvanthel_doc::text;

// The view's units are stored exactly as given, with no CR or NUL handling. A literal passed
// straight in ends at its first NUL, because the view measures it like a C string, so NULs reach
// the value only through a view with an explicit length.
P::Value text_value(std::u16string_view units) {
  P::UnicodeString s;
  s.units.assign(units.begin(), units.end());
  return P::Value{P::Value::Text{s}};
}

// Copies the bytes by length, not up to a NUL, which matters because engine texts are UTF-16BE and
// hold a zero byte for each ASCII character.
P::Value raw(std::string_view bytes) { return P::Value{P::Value::RawData{P::Bytes(bytes.begin(), bytes.end())}}; }

// Takes the four edges, not a width and height. Keys are four characters long, so the space in
// "Top " is part of the key.
P::Value rect(std::string_view key, double l, double t, double r, double b) {
  P::Descriptor d(P::UnicodeString::new_nul(""), P::Id(key));
  d.with("Left", P::Value{P::Value::UnitFloat{{'#', 'P', 'n', 't'}, l}});
  d.with("Top ", P::Value{P::Value::UnitFloat{{'#', 'P', 'n', 't'}, t}});
  d.with("Rght", P::Value{P::Value::UnitFloat{{'#', 'P', 'n', 't'}, r}});
  d.with("Btom", P::Value{P::Value::UnitFloat{{'#', 'P', 'n', 't'}, b}});
  return P::Value{P::Value::Object{d}};
}

P::Value enumerated(std::string_view type, std::string_view value) {
  return P::Value{P::Value::Enum{P::Id(type), P::Id(value)}};
}

// Builds one type-tool block. `item` and `engine` return the block so calls can be chained, and
// `layer` serialises the block with `write_tysh` before importing it, so every expectation on a
// layer has passed through the byte format and not just the in-memory descriptor.
struct Block {
  TySh tysh;
  Block() { tysh.text = P::Descriptor(P::UnicodeString::new_nul(""), P::Id("TxLr")); }
  Block& item(std::string_view key, P::Value v) {
    tysh.text.with(key, std::move(v));
    return *this;
  }
  Block& engine(std::string_view text) { return item("EngineData", raw(text)); }
  [[nodiscard]] P::Bytes bytes() const { return write_tysh(tysh); }
  // At the default resolution of 72 a size in pixels equals the size in points, so tests that
  // don't pass one can compare sizes directly. A refused block is recorded as a failure and gives
  // a default layer, which lets the test run on without dereferencing an empty result.
  [[nodiscard]] T::TextLayer layer(float resolution = 72) const {
    auto got = text_layer_from_tysh(bytes(), resolution);
    EXPECT_TRUE(got.has_value());
    return got ? *got : T::TextLayer{};
  }
};

// EngineData of one text with style runs given as "<< /StyleSheet ... >>" items and lengths.
std::string engine(std::string_view text_units, std::string_view runs, std::string_view lengths,
                   std::string_view extra = "") {
  // `text_units` must already be escaped UTF-16BE, as `utf16be` makes it; only the FE FF byte
  // order mark is added here. Runs and lengths are pasted in as they are, so a test can give
  // unequal counts or malformed numbers.
  return "<< /EngineDict << /Editor << /Text (\xFE\xFF" + std::string(text_units) +
         ") >> /StyleRun << /RunArray [ " + std::string(runs) + " ] /RunLengthArray [ " +
         std::string(lengths) + " ] >> " + std::string(extra) + " >> >>";
}

// Writes each unit high byte first. Inside a ( ) string a parenthesis or backslash byte needs a
// backslash before it, and the check is made on both bytes, since either half can hold one: U+5C0F
// has the high byte 5C and is written as 5C 5C 0F, while "(" is written as 00 5C 28.
std::string utf16be(std::u16string_view s) {
  std::string out;
  for (char16_t u : s) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    if (hi == '(' || hi == ')' || hi == '\\') out += '\\';
    out += hi;
    if (lo == '(' || lo == ')' || lo == '\\') out += '\\';
    out += lo;
  }
  return out;
}

TEST(PsdImport, Utf16LengthsBecomeByteLengths) {
  struct Case {
    std::string_view text;
    std::vector<double> units;
    std::vector<std::size_t> bytes;
  };
  // The literal is split before "b" because b is a hex digit and would otherwise be read as part
  // of the \x80 escape.
  const std::string_view smile = "a\xF0\x9F\x98\x80" "b";
  // The smile text is 6 bytes but 4 units. With lengths 1 1 1 1, the second run ends inside the
  // surrogate pair and takes all 4 bytes of it; counting goes on from the end of the pair, so the
  // third run gets "b" and the fourth nothing. Fractions are cut off (0.9 gives 0, 2.7 gives 2),
  // negative and NaN lengths count as 0, and huge ones stop at the end of the text.
  const Case cases[] = {
      {smile, {3, 1}, {5, 1}},
      {smile, {1, 1, 1, 1}, {1, 4, 1, 0}},
      {"\xF0\x9F\x98\x80", {2, 2}, {4, 0}},
      {"\xC3\xA9t\xC3\xA9", {1, -4, 0.9, 2.7, 1e9}, {2, 0, 0, 3, 0}},
      {"ab", {std::nan(""), 1e300, 1}, {0, 2, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_byte_lengths(c.text, c.units), c.bytes) << c.text;
}

TEST(PsdImport, PlainAndEngineTextsWithCrAndLf) {
  // The length 3 counts the closing CR as well as the two letters.
  const std::string hi_engine = engine(utf16be(u"Hi\r"), "<< /StyleSheet << >> >>", "3");
  struct Case {
    std::optional<P::Value> txt;
    std::string engine;
    std::string want;
  };
  // A usable "Txt " item wins over the engine text, even when it holds nothing but NULs and so
  // gives an empty text. The engine text steps in when the item is absent or of another type, and
  // then loses its closing CR: "Hi\r" becomes "Hi". Engine data that can't be parsed doesn't harm
  // the plain text.
  const Case cases[] = {
      {text_value(u"Hi\r\0"), hi_engine, "Hi\n"},
      {std::nullopt, hi_engine, "Hi"},
      {P::Value{P::Value::Integer{1}}, engine(utf16be(u"Hello\r"), "", ""), "Hello"},
      {text_value(std::u16string_view(u"\0\0", 2)), hi_engine, ""},
      {text_value(u"a\rb\0"), "not engine data (", "a\nb"},
      {std::nullopt, "<< >>", ""},
  };
  for (const auto& c : cases) {
    Block b;
    if (c.txt) b.item("Txt ", *c.txt);
    b.engine(c.engine);
    EXPECT_EQ(b.layer().text, c.want) << c.engine;
  }
}

TEST(PsdImport, SizesFollowTheResolution) {
  // Sizes are scaled by 72 / resolution: 50 * 72 / 300 = 12. A zero or negative resolution leaves
  // the size as it is stored.
  Block b;
  b.engine(engine(utf16be(u"ab\r"), "<< /StyleSheet << /StyleSheetData << /FontSize 50 >> >> >>", "3"));
  EXPECT_FLOAT_EQ(b.layer(300).size_pt, 12.0f);
  EXPECT_FLOAT_EQ(b.layer(0).size_pt, 50.0f);
  EXPECT_FLOAT_EQ(b.layer(-3).size_pt, 50.0f);
  // The default of 12 points applies when no sheet gives a size. It is already in points and must
  // not be scaled, or it would come out as 12 * 72 / 300 = 2.88.
  Block none;
  none.engine(engine(utf16be(u"ab\r"), "<< /StyleSheet << >> >>", "3"));
  EXPECT_FLOAT_EQ(none.layer(300).size_pt, 12.0f);
}

TEST(PsdImport, RunsPairWithLengthsAndSkipElementsWithoutSheets) {
  // The middle element has no /StyleSheet and gives no run. The text has nine characters: the
  // first run takes 2, which leaves 7 for the other.
  Block b;
  b.engine(engine(utf16be(u"abcdefghi"),
                  "<< /StyleSheet << /StyleSheetData << /FontSize 10 >> >> >> << /X 1 >> "
                  "<< /StyleSheet << /StyleSheetData << /FontSize 20 >> >> >>",
                  "2 3 4"));
  const auto layer = b.layer();
  ASSERT_EQ(layer.runs.size(), 2u);
  EXPECT_EQ(layer.runs[0].len, 2u);
  EXPECT_EQ(layer.runs[0].style.size_pt, 10.0f);
  // The last run stretches to the end of the text.
  EXPECT_EQ(layer.runs[1].len, 7u);
  EXPECT_EQ(layer.runs[1].style.size_pt, 20.0f);
}

TEST(PsdImport, KerningMovesOntoThePrecedingCharacters) {
  const std::string plain = "<< /StyleSheet << >> >>";
  auto with = [](std::string_view data) { return "<< /StyleSheet << /StyleSheetData << " + std::string(data) + " >> >> >>"; };
  struct Case {
    std::string runs;
    std::string lengths;
    // Per character: kern and whether kerning is Off.
    std::vector<std::pair<float, bool>> want;
  };
  // In the first case the sheet with /Kerning -50 covers only "f", yet the value is expected on
  // "e", along with Kerning::Off. In the last case the kerned character is the first of the text;
  // nothing precedes it, so its value is dropped and the whole text stays unkerned.
  const Case cases[] = {
      {plain + " " + with("/Kerning -50") + " " + plain, "5 1 2",
       {{0, false}, {0, false}, {0, false}, {0, false}, {-50, true}, {0, false}, {0, false}, {0, false}}},
      {plain + " " + with("/AutoKerning false") + " " + plain, "5 1 2",
       {{0, false}, {0, false}, {0, false}, {0, true}, {0, false}, {0, false}, {0, false}, {0, false}}},
      {with("/Kerning 30") + " " + plain, "1 7",
       {{0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}}},
  };
  for (const auto& c : cases) {
    Block b;
    b.engine(engine(utf16be(u"abcdefgh"), c.runs, c.lengths));
    const auto layer = b.layer();
    std::vector<std::pair<float, bool>> got;
    // Runs are spread out to one entry per character, so the comparison doesn't depend on how the
    // import splits or joins them.
    for (const auto& run : layer.runs) {
      for (std::size_t i = 0; i < run.len; ++i) got.emplace_back(run.style.kern, run.style.kerning == T::Kerning::Off);
    }
    EXPECT_EQ(got, c.want) << c.runs;
  }
  // Without kerning, neighbouring runs of equal style are joined.
  Block joined;
  joined.engine(engine(utf16be(u"abcdefgh"), plain + " " + plain, "3 5"));
  const auto layer = joined.layer();
  ASSERT_EQ(layer.runs.size(), 1u);
  EXPECT_EQ(layer.runs[0].len, 8u);
  EXPECT_EQ(layer.runs[0].style.kerning, T::Kerning::Metrics);
}

TEST(PsdImport, SheetsAreFoundByParentOrNameAndTheNormalSheetFallsBack) {
  // /TheNormalStyleSheet 7 points past the three sheets, and the sheet named Normal at index 0 is
  // still the one that supplies missing values. Only that sheet has a /Font, an index into
  // /FontSet, so the font name checked below shows that it was used.
  const std::string resources =
      "/ResourceDict << /FontSet [ << /Name (\xFE\xFF" + utf16be(u"Inter-Bold") + ") >> ] "
      "/StyleSheetSet [ << /Name (\xFE\xFF" + utf16be(u"Normal") + ") /StyleSheetData << /FontSize 11 /Font 0 >> >> "
      "<< /Name (\xFE\xFF" + utf16be(u"Mid") + ") /StyleSheetData << /FontSize 22 >> >> "
      "<< /Name (\xFE\xFF" + utf16be(u"Bold") + ") /StyleSheetData << /FontSize 33 >> >> ] "
      "/TheNormalStyleSheet 7 >>";
  // /ResourceDict stands beside /EngineDict at the root, not inside it.
  auto tree = [&](std::string_view sheet) {
    return "<< /EngineDict << /Editor << /Text (\xFE\xFF" + utf16be(u"ab") + ") >> /StyleRun << /RunArray [ << /StyleSheet " +
           std::string(sheet) + " >> ] /RunLengthArray [ 2 ] >> >> " + resources + " >>";
  };
  // /Parent 5 is out of range, so the name decides and finds Bold. A negative parent or an unknown
  // name ends at the normal sheet's 11, and a sheet's own data overrides them all with 44.
  const std::pair<std::string, float> cases[] = {
      {"<< /Parent 5 /Name (\xFE\xFF" + utf16be(u"Bold") + ") >>", 33},
      {"<< /Parent 1 >>", 22},
      {"<< /Parent -1 >>", 11},
      {"<< /Name (\xFE\xFF" + utf16be(u"None") + ") >>", 11},
      {"<< /StyleSheetData << /FontSize 44 >> >>", 44},
  };
  for (const auto& [sheet, size] : cases) {
    Block b;
    b.engine(tree(sheet));
    const auto layer = b.layer();
    ASSERT_EQ(layer.runs.size(), 1u) << sheet;
    EXPECT_EQ(layer.runs[0].style.size_pt, size) << sheet;
    EXPECT_EQ(layer.runs[0].style.postscript_name, "Inter-Bold") << sheet;  // from the normal sheet
    EXPECT_EQ(layer.font_family, "Inter");
  }
}

TEST(PsdImport, AntiAliasingOrientationAndWarp) {
  // Both the long identifiers and the four-character codes must be understood; a block without the
  // item reads as Smooth.
  const std::pair<std::optional<std::string_view>, T::AntiAlias> cases[] = {
      {"antiAliasSmooth", T::AntiAlias::Smooth}, {std::nullopt, T::AntiAlias::Smooth},
      {"antiAliasPlatformLCD", T::AntiAlias::WindowsLcd}, {"Anno", T::AntiAlias::None},
      {"AnCr", T::AntiAlias::Crisp}, {"antiAliasSharp", T::AntiAlias::Sharp},
  };
  for (const auto& [value, want] : cases) {
    Block b;
    if (value) b.item("AntA", enumerated("Annt", *value));
    EXPECT_EQ(b.layer().antialias, want) << value.value_or("none");
  }
  // The "Ornt" item decides when present, whatever its type; only a text without one takes the
  // engine data's writing direction.
  const struct {
    const char* what;
    std::optional<P::Value> ornt;
    // 0 leaves the engine data out of the block; 1 stands for horizontal and 2 for vertical.
    int writing_direction;
    T::Orientation want;
  } orientations[] = {
      {"vertical item", enumerated("Ornt", "Vrtc"), 0, T::Orientation::Vertical},
      {"horizontal item, vertical engine data", enumerated("Ornt", "Hrzn"), 2,
       T::Orientation::Horizontal},
      {"no item, vertical engine data", std::nullopt, 2, T::Orientation::Vertical},
      {"no item, horizontal engine data", std::nullopt, 1, T::Orientation::Horizontal},
      {"mistyped item, vertical engine data", P::Value{P::Value::Integer{2}}, 2,
       T::Orientation::Horizontal},
  };
  for (const auto& c : orientations) {
    Block b;
    if (c.ornt) b.item("Ornt", *c.ornt);
    if (c.writing_direction)
      b.engine(
          fmt::format("<< /EngineDict << /Rendered << /Shapes << /WritingDirection {} >> >> >> >>",
                      c.writing_direction));
    EXPECT_EQ(b.layer().orientation, c.want) << c.what;
  }

  Block warped;
  P::Descriptor warp(P::UnicodeString::new_nul(""), P::Id("warp"));
  // The numbers come in three value types on purpose: Integer and Double are read, while the
  // LargeInteger 5 is expected as 0.
  warp.with("warpStyle", enumerated("warpStyle", "warpArc"));
  warp.with("warpValue", P::Value{P::Value::LargeInteger{5}});
  warp.with("warpPerspective", P::Value{P::Value::Integer{-20}});
  warp.with("warpPerspectiveOther", P::Value{P::Value::Double{12.5}});
  warp.with("warpRotate", enumerated("Ornt", "Vrtc"));
  warped.tysh.warp = warp;
  EXPECT_EQ(warped.layer().warp, (T::TextWarp{"warpArc", 0, -20, 12.5f, false}));
  // The descriptor for "no warp" must import as an empty optional, not as a warp with zero values.
  warped.tysh.warp = default_warp_descriptor();
  EXPECT_FALSE(warped.layer().warp.has_value());
}

TEST(PsdImport, BoxFramesAndThePointOriginRepair) {
  auto shapes = [](std::string_view child) {
    return "<< /EngineDict << /Rendered << /Shapes << /Children [ " + std::string(child) + " ] >> >> >> >>";
  };
  Block box;
  // /BoxBounds holds edges, while the layer's box holds position and size: 110 - 10 = 100 wide and
  // 70 - 20 = 50 high. `box_bounds` returns the edges unchanged.
  box.engine(shapes("<< /ShapeType 1 /Cookie << /Duruzuvaz << /BoxBounds [ 10 20 110 70 ] >> >> >>"));
  EXPECT_EQ(box.layer().shape, (T::TextShape{T::TextShape::Box{10, 20, 100, 50}}));
  EXPECT_EQ(box_bounds(box.bytes()), (std::array<double, 4>{10, 20, 110, 70}));
  // Three numbers don't make a box, so the layer falls back to the default shape.
  Block three;
  three.engine(shapes("<< /ShapeType 1 /Cookie << /Duruzuvaz << /BoxBounds [ 10 20 110 ] >> >> >>"));
  EXPECT_EQ(three.layer().shape, T::TextShape{});
  EXPECT_FALSE(box_bounds(three.bytes()).has_value());

  const std::string point = shapes("<< /ShapeType 0 /Cookie << /Duruzuvaz << /PointBase [ 0 0 ] >> >> >>");
  struct Case {
    double left, tx;
    double want_tx, want_ty;
  };
  // For the box at -5000 its corner is added to the translation: 6000 - 5000 = 1000 and 100 + 2000
  // = 2100. The box at -1000 is left alone, so its translation stays 4000, 100.
  const Case cases[] = {{-5000, 6000, 1000, 2100}, {-1000, 4000, 4000, 100}};
  for (const auto& c : cases) {
    Block b;
    b.tysh.transform = corvanthel_geom::Affine{{1, 0, 0, 1, c.tx, 100}};
    b.item("boundingBox", rect("boundingBox", c.left, 2000, c.left + 10, 2010)).engine(point);
    const auto layer = b.layer();
    const auto& m = layer.transform.m;
    EXPECT_EQ(m[4], c.want_tx) << c.left;
    EXPECT_EQ(m[5], c.want_ty) << c.left;
  }
}

TEST(PsdImport, TextBoxBlanknessAndMerging) {
  Block b;
  // The box is returned only for the text that the block holds, compared with LF in place of CR;
  // one more LF in the caller's text is a mismatch.
  b.item("Txt ", text_value(u"Hi\rthere\r\0")).item("bounds", rect("bounds", 1, 2, 30, 40));
  b.engine(engine(utf16be(u" \r"), "", ""));
  EXPECT_EQ(tysh_text_box(b.bytes(), "Hi\nthere"), (std::array<float, 4>{1, 2, 30, 40}));
  EXPECT_FALSE(tysh_text_box(b.bytes(), "Hi\nthere\n").has_value());
  EXPECT_TRUE(engine_text_is_blank(b.bytes()));
  // An engine without a /Text is not blank: blank means that there is a text and it holds only
  // white space.
  Block missing;
  missing.engine("<< /EngineDict << /Editor << >> >> >>");
  EXPECT_FALSE(engine_text_is_blank(missing.bytes()));

  const auto a = *engine_data::parse("<< /A 1 >>");
  const auto arr = *engine_data::parse("[ 1 ]");
  const auto c = *engine_data::parse("<< /A 2 /B 3 >>");
  // Earlier sources win key by key, so /A stays 1 and only /B comes from the last one. A null
  // pointer and a value that isn't a dictionary are skipped.
  const engine_data::Value* sources[] = {&a, nullptr, &arr, &c};
  EXPECT_EQ(merged(sources), *engine_data::parse("<< /A 1 /B 3 >>"));
}

TEST(PsdImport, HostileRunTablesKeepToTheText) {
  // Lengths past the text, claims of 10^9 units, 20-digit numbers and runs ending inside a
  // surrogate pair: every run stays within the text and on character boundaries.
  const std::string a = "<< /StyleSheet << /StyleSheetData << /FontSize 10 >> >> >>";
  // The two sheets differ in size because neighbouring runs of equal style are joined, which would
  // hide where the text was split.
  const std::string b = "<< /StyleSheet << /StyleSheetData << /FontSize 20 >> >> >>";
  struct Case {
    std::string lengths;
    std::vector<std::size_t> want;
  };
  // The text is 6 bytes in 4 units. When the first length takes everything, the empty second run
  // is not kept; when both lengths count as nothing, one run still covers the whole text.
  const Case cases[] = {
      {"50 50", {6}},
      {"1000000000 1000000000", {6}},
      {"12345678901234567890 1", {6}},
      {"2 1", {5, 1}},  // "a" and the first unit of the pair take the whole pair
      {"-3 nan", {6}},
  };
  for (const auto& c : cases) {
    Block blk;
    blk.engine(engine(utf16be(u"a\U0001F600b"), a + " " + b, c.lengths));
    std::vector<std::size_t> got;
    for (const auto& run : blk.layer().runs) got.push_back(run.len);
    EXPECT_EQ(got, c.want) << c.lengths;
  }
  // An unclosed string, unclosed arrays and an unclosed dictionary each lose the styles but not
  // the plain text.
  for (std::string_view broken : {"<< /EngineDict << /Editor << /Text (\xFE\xFF", "[ [ [", "<< /A"}) {
    Block blk;
    blk.item("Txt ", text_value(u"kept\0")).engine(broken);
    const auto layer = blk.layer();
    EXPECT_EQ(layer.text, "kept") << broken;
    EXPECT_TRUE(layer.runs.empty());
  }
}

TEST(PsdImport, RefusesOnlyUnreadableBlocks) {
  // Sixty zero bytes are no type-tool block and give no layer, whereas a block with an empty text
  // descriptor is readable and gives an empty layer with defaults.
  EXPECT_FALSE(text_layer_from_tysh(P::Bytes(60, 0), 72).has_value());
  const auto layer = Block().layer();
  EXPECT_EQ(layer.text, "");
  EXPECT_EQ(layer.antialias, T::AntiAlias::Smooth);
  EXPECT_TRUE(layer.runs.empty());
}

}  // namespace
}  // namespace corvanthel_text::psd
