// The type command frame, the character and paragraph keys, the run edits, the type layer
// description and the commands that create, edit, restyle and rasterise type layers.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ranges>

#include "type/type_cmds.hpp"
#include "type_fixture.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine {
namespace type_cmds_test {
namespace {

using namespace testing;
namespace text = corvanthel_doc::text;

// The font file behind the built-in "Inter" at weight 400.
constexpr const char* kInterRegular = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

TEST(TypeFrame, AutomaticNames) {
  const struct {
    // The name is the first line that is not blank, with its outer white space trimmed and its
    // length cut to 40 characters: the row of 50 letters ends at the second "n". The cut counts
    // characters, not bytes. "é" takes two bytes in UTF-8, so a byte cut would keep about half as
    // many and could split one. The ideographic space U+3000 counts as blank, so a text holding
    // nothing else falls back to "Type Layer".
    std::string_view text, name;
  } cases[] = {
      {"\n  \n\t  Hello world  \r\nsecond", "Hello world"},
      {"", "Type Layer"},
      {" \n\u3000\n", "Type Layer"},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwx",
       "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"},
      {"ééééééééééééééééééééééééééééééééééééééééééé", "éééééééééééééééééééééééééééééééééééééééé"},
  };
  for (const auto& c : cases) EXPECT_EQ(type_cmds::layer_name(c.text), c.name) << c.text;
}

TEST(TypeFrame, LineBreaksBecomeLineFeeds) {
  const struct {
    // A pair of carriage return and line feed is one break, and a lone carriage return is one too.
    // In "a\r\r\nb" the first "\r" stands alone and the second joins the "\n", so two breaks come
    // out, not three.
    std::string_view in, out;
  } cases[] = {
      {"a\r\nb", "a\nb"}, {"a\rb", "a\nb"}, {"a\r\r\nb", "a\n\nb"}, {"plain\ntext", "plain\ntext"}};
  for (const auto& c : cases) EXPECT_EQ(type_cmds::norm_text(c.in), c.out);
}

TEST(TypeRuns, PushMergeJoinsEqualStylesAndDropsEmptyRuns) {
  std::vector<text::TextRun> runs;
  text::CharStyle a, b;
  b.size_pt = 30;
  // A run of length 0 must not be added, even to an empty list. Otherwise the lists that edits
  // build would fill with runs that cover no text.
  type_cmds::push_merge(runs, 0, a);
  EXPECT_TRUE(runs.empty());
  // Two neighbours with equal styles grow into one run, 2 + 3 = 5, while the 30 pt style starts a
  // run of its own.
  type_cmds::push_merge(runs, 2, a);
  type_cmds::push_merge(runs, 3, a);
  type_cmds::push_merge(runs, 1, b);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].len, 5u);
  EXPECT_EQ(runs[1].len, 1u);
}

// A two-character text styled A then B.
text::TextLayer two_styles() {
  // The run lengths and the paragraph lengths each have to add up to the byte length of the text,
  // here 1 + 1 and 2. Any test that changes the text by hand has to reset both lists as well.
  text::TextLayer t;
  t.text = "xy";
  text::CharStyle a, b;
  a.size_pt = 10;
  b.size_pt = 20;
  t.runs = {{1, a}, {1, b}};
  t.paragraphs = {{2, {}}};
  return t;
}

TEST(TypeRuns, InsertedTextTakesTheStyleOfTheCharacterBefore) {
  const struct {
    // At 0 there is no character before the caret, so the new text joins the first run. At 1 the
    // character before is "x", again the first run. At 2 it is "y", so the second run grows
    // instead.
    std::size_t at;
    std::vector<std::size_t> lens;
  } cases[] = {{0, {3, 1}}, {1, {3, 1}}, {2, {1, 3}}};
  for (const auto& c : cases) {
    text::TextLayer t = two_styles();
    type_cmds::replace_text(t, c.at, c.at, "\r\n!");
    // The inserted "\r\n!" is normalised to "\n!" on the way in, so two bytes are added to the two
    // already there. The lengths 3 and 1 depend on that too.
    EXPECT_EQ(t.text.size(), 4u);
    ASSERT_EQ(t.runs.size(), 2u) << c.at;
    EXPECT_EQ(t.runs[0].len, c.lens[0]) << c.at;
    EXPECT_EQ(t.runs[1].len, c.lens[1]) << c.at;
    // The size kept on the layer itself follows the first run. The fixture sets sizes just on the
    // runs, so this value has to come from the edit.
    EXPECT_EQ(t.size_pt, 10.0f);
  }
  // Replacing everything keeps the first style for the whole new text.
  text::TextLayer t = two_styles();
  // The end 99 is far past the two bytes of text and is clamped. The emptied layer keeps one run
  // of length 0, so that text typed later still has a style to take.
  type_cmds::replace_text(t, 0, 99, "");
  ASSERT_EQ(t.runs.size(), 1u);
  EXPECT_EQ(t.runs[0].len, 0u);
  EXPECT_EQ(t.runs[0].style.size_pt, 10.0f);
}

TEST(TypeRuns, StyleRangeAndParagraphs) {
  text::TextLayer t = two_styles();
  // The range covers both runs. They are not joined afterwards, because their sizes of 10 and 20
  // still differ.
  type_cmds::style_range(t, 0, 2, [](text::CharStyle& s) { s.underline = true; });
  ASSERT_EQ(t.runs.size(), 2u);  // each run keeps its own size
  EXPECT_TRUE(t.runs[0].style.underline && t.runs[1].style.underline);

  // Each paragraph includes its line feed, so the lengths are 3, 3 and 2 over bytes 0 to 2, 3 to 5
  // and 6 to 7. The single entry of 8 set below therefore covers three paragraphs and has to be
  // split before one of them can be styled alone.
  t.text = "ab\ncd\nef";
  t.runs = {{8, {}}};
  t.paragraphs = {{8, {}}};
  const auto centre = [](text::ParagraphStyle& p) { p.align = text::TextAlign::Center; };
  type_cmds::style_paragraphs(t, 4, 4, centre);  // a caret inside the second paragraph
  ASSERT_EQ(t.paragraphs.size(), 3u);
  EXPECT_EQ(t.paragraphs[1].len, 3u);
  EXPECT_EQ(t.paragraphs[1].style.align, text::TextAlign::Center);
  // Byte 2 is the line feed that ends the first paragraph and 7 lies in the third. Once all three
  // are centred their styles are equal, and they join again into one entry of 3 + 3 + 2 = 8.
  type_cmds::style_paragraphs(t, 2, 7, centre);  // touches all three
  ASSERT_EQ(t.paragraphs.size(), 1u);
  EXPECT_EQ(t.paragraphs[0].len, 8u);
}

TEST(TypeParams, CharacterKeys) {
  text::CharStyle base;
  // The base carries a PostScript name so that the cases can show when it is dropped. A new family
  // or style name clears it, as it would still point at the old face, while a "postscriptName" in
  // the same parameters is kept.
  base.postscript_name = "Inter-Regular";
  const struct {
    std::string_view params;
    // This is the expected return value, which tells whether a key was applied. It does not mean
    // that the value was understood: an unknown kerning word gives true and falls back to metrics,
    // and a baseline word in the wrong case gives true and stays normal. A font of the wrong type
    // or a malformed colour gives false and changes nothing.
    bool applied;
    std::function<bool(const text::CharStyle&)> check;
  } cases[] = {
      {R"({"font":"Foo"})", true,
       [](auto& s) { return s.font_family == "Foo" && !s.postscript_name; }},
      {R"({"font":"Foo","postscriptName":"Foo-Bold"})", true,
       [](auto& s) { return *s.postscript_name == "Foo-Bold"; }},
      {R"({"font":3,"family":"Bar"})", false,
       [](auto& s) { return s.font_family.empty() && s.postscript_name; }},
      {R"({"fontStyle":"Bold Oblique"})", true,
       [](auto& s) { return s.italic && s.weight == 700 && !s.postscript_name; }},
      {R"({"fontStyle":"Bold","weight":650})", true, [](auto& s) { return s.weight == 650; }},
      {R"({"weight":0})", true, [](auto& s) { return s.weight == 1; }},
      {R"({"weight":5000})", true, [](auto& s) { return s.weight == 1000; }},
      {R"({"weight":650.9})", true, [](auto& s) { return s.weight == 650; }},
      {R"({"size":0})", true, [](auto& s) { return s.size_pt == 0.01f; }},
      {R"({"color":"##112233080"})", false, [](auto& s) { return s.color.alpha == 1.0f; }},
      {R"({"color":"##11223380"})", true, [](auto& s) { return s.color.alpha == 128.0f / 255.0f; }},
      {R"({"color":"abcd"})", false, [](auto& s) { return s.color.c[0] == 0.0f; }},
      {R"({"color":[1,0]})", false, [](auto& s) { return s.color.c[0] == 0.0f; }},
      {R"({"color":[1,0,0]})", true,
       [](auto& s) { return s.color.c[0] == 1.0f && s.color.alpha == 1.0f; }},
      {R"({"kerning":"OPTICAL"})", true,
       [](auto& s) { return s.kerning == text::Kerning::Optical; }},
      {R"({"kerning":"bogus"})", true, [](auto& s) { return s.kerning == text::Kerning::Metrics; }},
      {R"({"kerning":20000})", true,
       [](auto& s) { return s.kerning == text::Kerning::Off && s.kern == 10000.0f; }},
      {R"({"leading":"AUTO"})", false, [](auto& s) { return !s.leading_pt; }},
      {R"({"leading":14})", true, [](auto& s) { return s.leading_pt == 14.0f; }},
      {R"({"horizontalScale":0})", true, [](auto& s) { return s.horizontal_scale == 0.01f; }},
      {R"({"baseline":"Super"})", true,
       [](auto& s) { return s.position == text::BaselinePosition::Normal; }},
      {R"({"caps":"smallCaps"})", true, [](auto& s) { return s.caps == text::Caps::SmallCaps; }},
      {R"({"language":5})", true, [](auto& s) { return !s.language; }},
  };
  // Numbers out of range are clamped here rather than refused: weight to 1 and 1000, kerning to
  // 10000, size and horizontal scale up to 0.01. A fractional weight loses its fraction, so 650.9
  // becomes 650. For colours, leading "#" signs are skipped and an eighth digit pair gives alpha,
  // so "80" is 128 / 255; nine digits are refused.
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one set of keys from leaking into the next.
    text::CharStyle s = base;
    EXPECT_EQ(type_cmds::apply_char_props(s, parse(c.params)), c.applied) << c.params;
    EXPECT_TRUE(c.check(s)) << c.params;
  }
  text::CharStyle s;
  // Named features replace their entries and the others stay. False is stored as the value 0 and
  // not as a missing entry, because a feature that is on by default has to be switched off
  // explicitly. The comparison below also fixes the resulting order, with the untouched "kern"
  // first.
  s.features = {{"liga", 1}, {"ss01", 1}, {"kern", 1}};
  s.variations = {{"wght", 500}};
  ASSERT_TRUE(type_cmds::apply_char_props(
      s, parse(R"({"features":{"liga":false,"ss01":3},"variations":{"wght":"x"}})")));
  EXPECT_EQ(s.features, (std::vector<text::FontFeature>{{"kern", 1}, {"liga", 0}, {"ss01", 3}}));
  // A variation value that is not a number removes the axis, so the earlier 500 for "wght" does
  // not survive.
  EXPECT_TRUE(s.variations.empty());
  // Parameters that are not an object hold no keys, so nothing is applied.
  EXPECT_FALSE(type_cmds::apply_char_props(s, parse("[1]")));
}

TEST(TypeParams, ParagraphKeys) {
  text::ParagraphStyle p;
  EXPECT_TRUE(type_cmds::apply_para_props(
      p, parse(R"({"align":"Center","composer":"single","autoLeading":150})")));
  // Alignment words are matched by case, so "Center" is not recognised and the default stays. The
  // call still returns true, since the other two keys apply.
  EXPECT_EQ(p.align, text::TextAlign::Left);
  EXPECT_FALSE(p.every_line_composer);
  // Automatic leading arrives as a percentage and is stored as a factor, 150 / 100 = 1.5.
  EXPECT_EQ(p.auto_leading, 1.5f);
  EXPECT_TRUE(type_cmds::apply_para_props(p, parse(R"({"align":"justify"})")));
  EXPECT_EQ(p.align, text::TextAlign::JustifyLeft);
  // A character key means nothing to the paragraph function. The false result lets a caller tell
  // that no paragraph style was touched.
  EXPECT_FALSE(type_cmds::apply_para_props(p, parse(R"({"font":"x"})")));
}

TEST(TypeParams, HardLimits) {
  const struct {
    std::string_view params;
    // An empty optional means the values are accepted. Both limits are inclusive, as the first two
    // rows show. Unlike the function that applies the keys, which clamps, this check refuses the
    // value with a message. Size is tested before tracking, so the row with two bad values reports
    // the size, and a size given as a string counts as out of range.
    std::optional<std::string> message;
  } cases[] = {
      {R"({"size":0.1,"tracking":-1000})", std::nullopt},
      {R"({"size":1296,"tracking":10000})", std::nullopt},
      {R"({"size":0})", "size must be between 0.1 and 1296 pt"},
      {R"({"size":"12","tracking":20000})", "size must be between 0.1 and 1296 pt"},
      {R"({"tracking":10000.5})", "tracking must be between -1000 and 10000 (1/1000 em)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(type_cmds::check_size_tracking(parse(c.params)), c.message) << c.params;
  // Kerning can be a word or a number. The word is accepted here with a capital letter, a number
  // has to lie within the limits, and any other type gets the message that lists the permitted
  // forms.
  EXPECT_EQ(type_cmds::check_kerning(parse(R"({"kerning":"None"})")), std::nullopt);
  EXPECT_EQ(type_cmds::check_kerning(parse(R"({"kerning":-1001})")),
            "kerning must be between -1000 and 10000 (1/1000 em)");
  EXPECT_EQ(type_cmds::check_kerning(parse(R"({"kerning":true})")),
            R"(kerning must be a number (1/1000 em) or "metrics", "optical" or "off")");
}

TEST(TypeCommands, CreateNamesAndPlacesTheLayer) {
  Session s = session_with(small_document(200, 100));
  // Empty text is a valid start for a layer that is typed into later. It still needs a run to hold
  // the style and a rendered cache, though its bounds are all zero.
  const json::Value empty = run(s, "type.create", R"({"text":"","x":10,"y":20})");
  const auto& t = text_of(s, get(empty, "layer").as_uint());
  EXPECT_EQ(layer_of(s, get(empty, "layer").as_uint()).name, "Type Layer");
  EXPECT_EQ(get(empty, "bounds"), parse("[0,0,0,0]"));
  // Elements 4 and 5 of the transform are the translation, so the position given as x and y lands
  // there and not in the text.
  EXPECT_EQ(t.transform.m[4], 10.0);
  EXPECT_EQ(t.transform.m[5], 20.0);
  ASSERT_EQ(t.runs.size(), 1u);
  EXPECT_EQ(t.runs[0].len, 0u);
  EXPECT_TRUE(t.cache.has_value());

  const std::uint64_t long_line =
      create(s, R"({"text":"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwx\nmore","y":40})");
  EXPECT_EQ(layer_of(s, long_line).name, "abcdefghijklmnopqrstuvwxyzabcdefghijklmn");
  // A new layer becomes the active one. Many tests rely on this and send their next command
  // without a "layer" key.
  EXPECT_EQ(s.active_doc()->active_layer(), LayerId{long_line});

  // The foreground colour wins over the saved default styles; "color" wins over both.
  s.tool.foreground = {0, 0, 1, 1};
  DefaultTypeStyles saved;
  saved.character.color.c = {1, 0, 0, 0};
  saved.character.font_family = "JetBrains Mono";
  s.default_type_styles = std::make_shared<const DefaultTypeStyles>(saved);
  const auto& blue = text_of(s, create(s, R"({"text":"a"})"));
  // The foreground has four values, the last one its opacity. The fourth slot of the stored colour
  // stays 0, so the 1 must not be copied into it.
  EXPECT_EQ(blue.runs[0].style.color.c, (std::array<float, 4>{0, 0, 1, 0}));
  EXPECT_EQ(blue.runs[0].style.font_family, "JetBrains Mono");
  EXPECT_EQ(text_of(s, create(s, R"({"text":"a","color":"#00ff00"})")).runs[0].style.color.c[1],
            1.0f);

  // The count is taken before the refused calls, to show that a failing create leaves no half-made
  // layer behind.
  const std::size_t layers = s.active_doc()->doc->layer_count();
  EXPECT_EQ(run_error(s, "type.create", R"({"box":[0,0,0,10]})"),
            "invalid parameters for `type.create`: box width and height must be positive");
  EXPECT_EQ(run_error(s, "type.create", R"({"orientation":"diagonal"})"),
            "invalid parameters for `type.create`: orientation must be horizontal or vertical");
  EXPECT_EQ(s.active_doc()->doc->layer_count(), layers);
  // Three numbers do not make a box, so the key is ignored and the layer becomes point text at x
  // and y. Four numbers with a width of 0 do make a box, which is why the case above is an error
  // instead.
  const auto& point = text_of(s, create(s, R"({"box":[1,2,3],"x":5,"y":6})"));
  EXPECT_TRUE(std::holds_alternative<text::TextShape::Point>(point.shape.value));
  EXPECT_EQ(point.transform.m[4], 5.0);
}

// The ink of a glyph against the glyph's outline box read by FreeType from the same font file.
TEST(TypeCommands, RenderedGlyphSitsWhereTheFontPlacesIt) {
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(lib, kInterRegular, 0, &face), 0);
  // At 72 dpi one point is one pixel, so 100 pt matches the size of 100 used for the layer.
  // FreeType takes the size in 1/64 of a point, hence the factor 64.
  ASSERT_EQ(FT_Set_Char_Size(face, 0, 100 * 64, 72, 72), 0);
  // Hinting would move the outline onto the pixel grid, so it is turned off to measure the shape
  // as the font defines it.
  ASSERT_EQ(FT_Load_Char(face, 'H', FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
  FT_BBox box;
  // The box is copied out by value, so the face and the library can be released before it is used.
  // The face goes first, because it belongs to the library.
  FT_Outline_Get_BBox(&face->glyph->outline, &box);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  for (const char* aa : {"smooth", "none"}) {
    Session s = session_with(small_document(300, 200));
    const std::uint64_t id = create(s, R"({"text":"H","x":20,"y":150,"size":100})");
    run(s, "type.edit", fmt::format(R"({{"antialias":"{}"}})", aa));
    // The box is in 1/64 pixel with y pointing up, while document y points down from the baseline
    // at 150. The top of the ink is therefore 150 minus yMax: a yMax of 4800 would be 75 pixels
    // and put the top at 75. The tolerance of one pixel allows for partly covered edge pixels.
    const Rect ink = text_of(s, id).cache->content_bounds();
    EXPECT_NEAR(ink.x0, 20 + box.xMin / 64.0, 1.0) << aa;
    EXPECT_NEAR(ink.x1, 20 + box.xMax / 64.0, 1.0) << aa;
    EXPECT_NEAR(ink.y0, 150 - box.yMax / 64.0, 1.0) << aa;
    EXPECT_NEAR(ink.y1, 150 - box.yMin / 64.0, 1.0) << aa;
    // The middle of the left stem is solid black.
    std::vector<float> px(4);
    // The sample lies 3 pixels inside the left edge and 40 above the baseline, clear of the
    // blurred outline, so it has to be fully opaque in both modes.
    text_of(s, id).cache->read_pixel(static_cast<std::int32_t>(20 + (box.xMin / 64.0) + 3), 110,
                                     px);
    EXPECT_EQ(px[3], 1.0f) << aa;
    EXPECT_EQ(px[0], 0.0f) << aa;
  }
}

TEST(TypeCommands, EachCommandIsOneExactUndoStep) {
  Session s = session_with(small_document(200, 100));
  // The calls build on one another: the edit at 5 appends to "Hello", and the style range, given
  // with its end first, needs the longer text. Rasterising comes last because it leaves no type
  // layer for a further command.
  expect_one_exact_step(s, "type.create", R"({"text":"Hello","x":10,"y":50})");
  expect_one_exact_step(s, "type.edit", R"({"replace":{"start":5,"text":" world"}})");
  expect_one_exact_step(s, "type.setStyle", R"({"range":[6,2],"size":30,"align":"center"})");
  expect_one_exact_step(s, "type.rasterize", "{}");
}

TEST(TypeCommands, EditsWithOneCoalesceKeyUndoTogether) {
  Session s = session_with(small_document(200, 100));
  const std::uint64_t id = create(s, R"({"text":"ab","x":10,"y":50})");
  DocState& d = *s.active_doc();
  // The document from before both edits is held here, so the content after the undo can be
  // compared with it in full.
  const auto before = d.doc;
  const std::size_t steps = d.history.past().size();
  run(s, "type.edit", R"({"replace":{"start":2,"text":"c"},"coalesce":"typing"})");
  run(s, "type.edit", R"({"replace":{"start":3,"text":"d"},"coalesce":"typing"})");
  EXPECT_EQ(text_of(s, id).text, "abcd");
  EXPECT_EQ(layer_of(s, id).name, "abcd");
  // Both edits carry the same key and share one history entry. A single undo then has to go back
  // past both, to "ab" and not to "abc".
  EXPECT_EQ(d.history.past().size(), steps + 1);
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(*d.doc == *before);
}

// An edit's damage holds every pixel whose rendering changed, and the layer's pixels are those
// of rendering its new text afresh; tiles it leaves alike are the old tiles, shared.
TEST(TypeCommands, EditsDamageWhereTheirPixelsChangeAndKeepTheTilesTheyLeaveAlike) {
  struct Case {
    const char* name;
    const char* edit;
    bool small;  // the damage leaves the first tile row out
  };
  // The first case changes a letter far below the top tile row. The second puts an "l" where an
  // "l" already stands, so no pixel changes and the damage must be empty. The third removes nearly
  // all the text, so the damage has to reach the first tile.
  const Case cases[] = {
      {"a letter on the last line", R"({"replace":{"start":1195,"end":1196,"text":"Q"}})", true},
      {"the same letter again", R"({"replace":{"start":0,"end":1,"text":"l"}})", true},
      {"the whole text", R"({"text":"Short"})", false},
  };
  for (const Case& c : cases) {
    Session s = session_with(small_document(700, 900));
    std::string words;
    while (words.size() < 1200) words += "lorem ipsum dolor sit amet ";
    // The phrase is 27 bytes long and 1200 = 44 * 27 + 12, so the text ends in "lorem ipsum ".
    // Byte 1195 is then the "p" of the last word, which puts the edit on the last line.
    words.resize(1200);
    const std::uint64_t id =
        create(s, fmt::format(R"({{"text":"{}","box":[10,10,600,850],"size":18}})", words));
    // The surface is copied because the edit gives the layer another one.
    const corvanthel_raster::Surface before = *text_of(s, id).cache;
    run(s, "type.edit", c.edit);
    const DocState& d = *s.active_doc();
    const text::TextLayer& t = text_of(s, id);
    ASSERT_TRUE(d.dirty_rect.has_value()) << c.name;
    const Rect damage = *d.dirty_rect;
    // The new pixels are the fresh rendering of the new text.
    text::TextLayer fresh = t;
    // Refreshing a copy leaves the layer's own cache as the edit made it. The two can then be
    // compared to catch an edit that reused tiles it should have drawn again.
    type_cmds::refresh(*d.doc, fresh);
    EXPECT_TRUE(*fresh.cache == *t.cache) << c.name;
    // Every changed pixel lies in the damage; tiles outside it are the old ones.
    const Rect all = before.tile_bounds().union_(t.cache->tile_bounds());
    // Both surfaces are read over the union of their bounds, so a pixel that exists in one of them
    // is compared as well. The values lie row by row with the channels of a pixel side by side: in
    // a region 10 wide with 4 channels, the pixel 2 across and 1 down starts at (1 * 10 + 2) * 4 =
    // 48.
    const auto a = before.read_region(all), b = t.cache->read_region(all);
    const std::size_t ch = b.size() / std::size_t(all.area());
    Rect changed{};
    for (std::int32_t y = all.y0; y < all.y1; ++y)
      for (std::int32_t x = all.x0; x < all.x1; ++x) {
        const std::size_t i =
            (std::size_t(y - all.y0) * std::size_t(all.width()) + std::size_t(x - all.x0)) * ch;
        if (!std::equal(&a[i], &a[i] + ch, &b[i])) {
          ASSERT_TRUE(damage.contains(x, y)) << c.name << " at " << x << "," << y;
          changed = changed.union_({x, y, x + 1, y + 1});
        }
      }
    // With the same tiles before and after, the damage is no larger than the changed pixels.
    if (std::ranges::equal(before.tiles() | std::views::keys,
                           t.cache->tiles() | std::views::keys)) {
      EXPECT_EQ(damage, changed) << c.name;
    }
    // Tiles that did not exist before have no old counterpart and are passed over.
    for (const auto& [coord, tile] : t.cache->tiles())
      if (!damage.intersects(Rect::of_tile(coord)) && before.tiles().contains(coord)) {
        EXPECT_EQ(tile, before.tiles().at(coord)) << c.name;
      }
    EXPECT_EQ(!damage.intersects(Rect::of_tile({0, 0})), c.small) << c.name;
  }
}

TEST(TypeCommands, EditKeepsAChosenNameAndFollowsAnAutomaticOne) {
  Session s = session_with(small_document(200, 100));
  const std::uint64_t id = create(s, R"({"text":"first","x":10,"y":50})");
  // The layer got its name from its text, so a new text renames it. Once a name is given
  // explicitly, later text edits must leave it alone.
  run(s, "type.edit", R"({"text":"second"})");
  EXPECT_EQ(layer_of(s, id).name, "second");
  run(s, "type.edit", R"({"name":"Title"})");
  run(s, "type.edit", R"({"text":"third"})");
  EXPECT_EQ(layer_of(s, id).name, "Title");
  EXPECT_EQ(s.active_doc()->dirty_rect.has_value(), true);
}

TEST(TypeCommands, ANonTypeLayerLeavesEverythingUntouched) {
  Document doc = small_document();
  Layer pixels = pixel_layer("Pixels", {0, 0, 4, 4}, {1, 1, 1, 1});
  // A fixed id lets the commands and the expected messages name the layer.
  pixels.id = LayerId{7};
  doc.layers.push_back(std::move(pixels));
  Session s = session_with(std::move(doc));
  DocState& d = *s.active_doc();
  const auto before = d.doc;
  const std::uint64_t revision = d.revision;
  const std::size_t steps = d.history.past().size();
  EXPECT_EQ(run_error(s, "type.edit", R"({"layer":7,"text":"x"})"),
            "layer 7 is a Pixel layer, not a type layer");
  EXPECT_EQ(run_error(s, "type.setStyle", R"({"layer":7,"size":20})"),
            "layer 7 is a Pixel layer, not a type layer");
  EXPECT_EQ(run_error(s, "type.rasterize", R"({"layer":7})"), "layer 7 is not a type layer");
  EXPECT_EQ(run_error(s, "type.info", R"({"layer":7})"), "layer 7 is not a type layer");
  EXPECT_EQ(run_error(s, "type.edit", R"({"layer":123456789,"text":"x"})"),
            "no such layer LayerId(123456789)");
  // This compares the document handles and not their contents, so even an equal copy put in place
  // by a failed command would show. The revision and the history length must stand still too.
  EXPECT_EQ(d.doc, before);
  EXPECT_EQ(d.revision, revision);
  EXPECT_EQ(d.history.past().size(), steps);
}

TEST(TypeCommands, KerningPairs) {
  Session s = session_with(small_document(300, 100));
  // The offsets are "A" 0, "V" 1, the line feed 2 and "W" 3, with 4 the end of the text. At 0 and
  // 4 one side of the caret has no character, and at 2 the right side is a line break, so 1 is the
  // usable caret among those tried.
  const std::uint64_t id = create(s, R"({"text":"AV\nW","x":10,"y":50,"size":40})");
  const std::size_t steps = s.active_doc()->history.past().size();
  for (const char* at : {"0", "4"})
    EXPECT_EQ(run_error(s, "type.edit", fmt::format(R"({{"kernPair":{{"at":{},"by":10}}}})", at)),
              "invalid parameters for `type.edit`: kernPair needs a caret between two characters");
  EXPECT_EQ(
      run_error(s, "type.edit", R"({"kernPair":{"at":2,"by":10}})"),
      "invalid parameters for `type.edit`: no kerning pair at the caret (line break or line end)");
  EXPECT_EQ(run_error(s, "type.edit", R"({"kernPair":{"at":1,"by":20000}})"),
            "invalid parameters for `type.edit`: kernPair.by must be a number of 1/1000 em");
  // In the "runs" list an end before its start is an error, whereas the "range" key takes its two
  // ends in either order.
  EXPECT_EQ(run_error(s, "type.edit", R"({"runs":[{"start":3,"end":1}]})"),
            "invalid parameters for `type.edit`: runs[0]: `end` (1) is before `start` (3)");
  EXPECT_EQ(s.active_doc()->history.past().size(), steps);
  run(s, "type.edit", R"({"kernPair":{"at":1,"by":-900}})");
  const auto& t = text_of(s, id);
  ASSERT_GE(t.runs.size(), 2u);
  // The kerning belongs to the character before the gap, so "A" is split off into a run of its
  // own. Its automatic kerning is turned off and the font's value is folded into the number,
  // otherwise the adjustment would replace the pair's kerning rather than add to it.
  EXPECT_EQ(t.runs[0].len, 1u);
  EXPECT_EQ(t.runs[0].style.kerning, text::Kerning::Off);
  EXPECT_LE(t.runs[0].style.kern, -900.0f);  // the pair's own (negative) kerning added
  EXPECT_EQ(s.active_doc()->history.current_label(), "Kerning");
}

TEST(TypeCommands, InfoCountsCharacters) {
  Session s = session_with(small_document(200, 100));
  // "é" is two bytes, so the text has 4 bytes but 3 characters. The range and the reported spans
  // count characters: [1,2] is the "a". Read as bytes, it would cut the "é" in half.
  const std::uint64_t id = create(s, R"({"text":"éab","x":10,"y":50})");
  const json::Value info = run(s, "type.setStyle", R"({"range":[1,2],"size":20})");
  EXPECT_EQ(get(info, "layer").as_uint(), id);
  ASSERT_EQ(get(info, "runs").as_array().size(), 3u);
  const char* spans[][2] = {{"0", "1"}, {"1", "2"}, {"2", "3"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(get(get(info, "runs").as_array()[i], "start"), parse(spans[i][0]));
    EXPECT_EQ(get(get(info, "runs").as_array()[i], "end"), parse(spans[i][1]));
  }
  EXPECT_EQ(get(get(info, "paragraphs").as_array()[0], "end"), parse("3"));
  ASSERT_EQ(get(info, "lines").as_array().size(), 1u);
  EXPECT_EQ(get(get(info, "lines").as_array()[0], "end"), parse("3"));
  EXPECT_EQ(get(info, "shape"), json::Value("Point"));
  EXPECT_EQ(get(info, "path"), json::Value());
  EXPECT_EQ(get(info, "warp"), json::Value());
  const json::Value boxed = run(s, "type.edit", R"({"box":[10,20,300,80]})");
  // The corner of the box goes into the transform and the box itself starts at 0,0. Moving the
  // layer then changes the transform alone.
  EXPECT_EQ(get(boxed, "shape"), parse(R"({"Box":{"height":80.0,"width":300.0,"x":0.0,"y":0.0}})"));
  EXPECT_EQ(get(boxed, "transform"), parse("[1.0,0.0,0.0,1.0,10.0,20.0]"));
}

TEST(TypeCommands, RasterizeKeepsTheRenderedPixels) {
  Session s = session_with(small_document(200, 100));
  const std::uint64_t id = create(s, R"({"text":"Ab","x":10,"y":50,"size":30})");
  // The copy is needed because rasterising replaces the type content that owns the cache.
  const corvanthel_raster::Surface cache = *text_of(s, id).cache;
  run(s, "type.rasterize", "{}");
  const Layer& l = layer_of(s, id);
  ASSERT_NE(l.content.as_raster(), nullptr);
  EXPECT_TRUE(*l.content.as_raster() == cache);
  // Two empty surfaces would also be equal, so this makes sure that the comparison above had
  // pixels to compare.
  EXPECT_FALSE(l.content.as_raster()->content_bounds().is_empty());
}

TEST(TypeCommands, FontsListsFamiliesAndFaces) {
  // Listing fonts needs no open document, so the session is left empty.
  Session s;
  // A family that is not a string is ignored, and the answer is the full list of names. A string
  // selects the faces of one family and is matched without regard to case, as "inter" shows below.
  const json::Value all = run(s, "type.fonts", R"({"family":3})");
  const auto& families = get(all, "families").as_array();
  EXPECT_TRUE(std::is_sorted(
      families.begin(), families.end(),
      [](const json::Value& a, const json::Value& b) { return a.as_string() < b.as_string(); }));
  EXPECT_NE(std::find(families.begin(), families.end(), json::Value("Inter")), families.end());
  const json::Value inter = run(s, "type.fonts", R"({"family":"inter"})");
  EXPECT_GE(get(inter, "faces").as_array().size(), 3u);
}

}  // namespace
}  // namespace type_cmds_test
}  // namespace corvanthel_engine
