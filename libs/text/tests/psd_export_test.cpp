// Type layers to type-tool blocks: a layer built here survives build_tysh and the import
// unchanged; run lengths, pair kerning entries, fonts, features, resources and the text
// descriptor of built blocks against values worked out by hand.
#include <gtest/gtest.h>

#include "corvanthel_base/shared_bytes.hpp"
#include "corvanthel_text/psd.hpp"
#include "corvanthel_text/psd_styles.hpp"

namespace corvanthel_text::psd {
namespace {

namespace P = corvanthel_psd;
namespace T = corvanthel_doc::text;
using engine_data::Value;
using namespace std::string_view_literals;

// A parse failure is recorded and an empty Value returned, so the caller still runs its own
// comparisons. Text with zero bytes in it, such as a UTF-16 name, must come as an sv literal: a
// plain one would end at the first zero.
Value export_read(std::string_view text) {
  auto v = engine_data::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : Value();
}

// The family is what stands before the first hyphen; without one, find gives npos and substr takes
// the whole name. Inter-Bold gives Inter at 700, Ex-B gives Ex at 400.
T::CharStyle style(std::string_view postscript, float size) {
  T::CharStyle s;
  const auto hyphen = postscript.find('-');
  s.font_family = std::string(postscript.substr(0, hyphen));
  s.postscript_name = std::string(postscript);
  s.weight = postscript.ends_with("Bold") ? 700 : 400;
  s.size_pt = size;
  return s;
}

T::TextLayer sample_layer() {
  T::TextLayer layer;
  layer.text = "H\xC3\xA9\xF0\x9F\x98\x80 ab\nsecond";  // 9 bytes, LF, 6 bytes
  auto bold = style("Inter-Bold", 18);
  bold.color = {corvanthel_color::ColorMode::Rgb, {0.25f, 0.5f, 1.0f, 0}, 0.75f};
  bold.leading_pt = 20;
  bold.tracking = 40;
  bold.underline = true;
  bold.features = {{"calt", 1}, {"frac", 1}};
  auto kerned = style("Inter-Regular", 12);
  kerned.kern = -25;
  kerned.kerning = T::Kerning::Off;
  auto plain = style("Inter-Regular", 12);
  plain.caps = T::Caps::SmallCaps;
  plain.baseline_shift_pt = 3;
  // The first run ends after the four-byte emoji, the second is the space alone, the third goes
  // from "ab" to the end. 7 + 1 + 9 covers the 17 bytes of the text without splitting a character.
  layer.runs = {{7, bold}, {1, kerned}, {9, plain}};
  T::ParagraphStyle first;
  first.align = T::TextAlign::JustifyCenter;
  first.space_after_pt = 6;
  first.auto_leading = 1.5f;
  T::ParagraphStyle second;
  second.align = T::TextAlign::Right;
  second.hyphenate = true;
  second.every_line_composer = false;
  // The last paragraph reaches one byte past the text, over the closing paragraph mark, as
  // imported paragraphs do.
  layer.paragraphs = {{11, first}, {7, second}};
  layer.shape.value = T::TextShape::Box{10, 20, 300, 120};
  layer.orientation = T::Orientation::Vertical;
  layer.antialias = T::AntiAlias::Crisp;
  layer.warp = T::TextWarp{"warpArc", 25, -10, 5, false};
  layer.transform = corvanthel_geom::Affine{{1, 0.5, -0.5, 1, 100, 200}};
  layer.sync_summary();
  return layer;
}

TEST(PsdExport, ALayerBuiltHereReadsBackEqual) {
  // Building scales sizes by the resolution and reading scales them back, so both calls must get
  // the same value; 0 has to round-trip as well.
  for (float resolution : {72.0f, 144.0f, 0.0f}) {
    const T::TextLayer layer = sample_layer();
    const auto block = build_tysh(layer, std::nullopt, resolution);
    const auto back = text_layer_from_tysh(block, resolution);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, layer) << resolution;
    // A built block writes back byte for byte through the block reader and writer.
    const auto parsed = parse_tysh(block);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(write_tysh(*parsed), block);
  }
}

TEST(PsdExport, ADescriptorBuiltFromNothingHasTheEightItemsInOrder) {
  T::TextLayer layer;
  layer.text = "a\nb";
  const auto block = parse_tysh(build_tysh(layer, std::nullopt, 72));
  ASSERT_TRUE(block.has_value());
  std::vector<std::string> keys;
  for (const auto& [id, value] : block->text.items) keys.emplace_back(id.bytes.begin(), id.bytes.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"Txt ", "textGridding", "Ornt", "AntA", "bounds", "boundingBox",
                                            "TextIndex", "EngineData"}));
  EXPECT_TRUE(block->text.class_id.matches("TxLr"));
  // The line feed becomes a carriage return and a zero ends the string. No closing carriage return
  // is added here, unlike in the Editor text of the engine data.
  EXPECT_EQ(block->text.get("Txt ")->as<P::Value::Text>()->text.units,
            (std::vector<std::uint16_t>{'a', '\r', 'b', 0}));
  EXPECT_EQ(block->warp, default_warp_descriptor());
  EXPECT_EQ(block->bounds, (std::array<float, 4>{}));
}

TEST(PsdExport, StoredDescriptorItemsKeepTheirValuesAndPlaces) {
  T::TextLayer layer = sample_layer();
  layer.warp.reset();
  layer.shape = {};
  TySh stored;
  stored.text = P::Descriptor(P::UnicodeString{}, P::Id("TxLr"));
  // Put in first, unlike in a descriptor built from nothing, so that items[0] below shows the
  // stored order being kept.
  stored.text.with("EngineData", P::Value{P::Value::RawData{P::Bytes{'[', ']'}}});  // unreadable tree
  stored.text.with("TextIndex", P::Value{P::Value::Integer{7}});
  stored.text.with("textGridding", P::Value{P::Value::Enum{P::Id("textGridding"), P::Id("Round")}});
  P::Descriptor zero(P::UnicodeString::new_nul(""), P::Id("bounds"));
  for (auto key : {"Left", "Top ", "Rght", "Btom"}) zero.with(key, P::Value{P::Value::UnitFloat{{'#', 'P', 'x', 'l'}, 0}});
  stored.text.with("bounds", P::Value{P::Value::Object{zero}});
  P::Descriptor arc(P::UnicodeString::new_nul(""), P::Id("warp"));
  arc.with("warpStyle", P::Value{P::Value::Enum{P::Id("warpStyle"), P::Id("warpArc")}});
  stored.warp = arc;
  // The stored block reaches build_tysh through psd_raw; the second argument stays empty.
  layer.psd_raw = corvanthel_base::share_bytes(write_tysh(stored));
  const auto block = parse_tysh(build_tysh(layer, std::nullopt, 72));
  ASSERT_TRUE(block.has_value());
  EXPECT_TRUE(block->text.items[0].first.matches("EngineData"));
  EXPECT_EQ(block->text.get("TextIndex")->as<P::Value::Integer>()->value, 7);
  EXPECT_EQ(enum_value(block->text.items, "textGridding"), "Round");
  EXPECT_EQ(block->bounds, (std::array<float, 4>{}));  // all-zero stored bounds are ignored
  const auto* bounds = block->text.get("bounds")->as<P::Value::Object>();
  EXPECT_EQ(bounds->descriptor.get("Rght")->as<P::Value::UnitFloat>()->unit, (P::Key{'#', 'P', 'x', 'l'}));
  EXPECT_EQ(block->warp, default_warp_descriptor());  // a stored arc no longer applies
  // The text can come back only from a tree built anew, as the stored EngineData was just two
  // brackets.
  EXPECT_EQ(text_layer_from_tysh(build_tysh(layer, std::nullopt, 72), 72)->text, layer.text);
}

// The style-run lengths and the (AutoKerning, Kerning) pairs of a built tree.
std::vector<std::tuple<std::int64_t, bool, std::int64_t>> style_entries(const Value& tree) {
  std::vector<std::tuple<std::int64_t, bool, std::int64_t>> out;
  const auto& runs = *tree.path({"EngineDict", "StyleRun", "RunArray"})->as<Value::Array>();
  const auto& lengths = *tree.path({"EngineDict", "StyleRun", "RunLengthArray"})->as<Value::Array>();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Value& data = *runs[i].path({"StyleSheet", "StyleSheetData"});
    out.emplace_back(*lengths[i].as<std::int64_t>(), *data.get("AutoKerning")->as<bool>(),
                     *data.get("Kerning")->as<std::int64_t>());
  }
  return out;
}

std::vector<std::int64_t> paragraph_lengths(const Value& tree) {
  std::vector<std::int64_t> out;
  for (const auto& v : *tree.path({"EngineDict", "ParagraphRun", "RunLengthArray"})->as<Value::Array>()) {
    out.push_back(*v.as<std::int64_t>());
  }
  return out;
}

TEST(PsdExport, RunLengthsCountUtf16UnitsWithTheFinalCr) {
  struct Case {
    std::string text;
    std::vector<std::size_t> paragraphs;
    std::vector<std::int64_t> want_paragraphs;
    std::int64_t want_style;
    std::string want_text;
  };
  // Lengths go in as UTF-8 bytes and come out as UTF-16 units, plus one for the closing carriage
  // return, which falls to the last paragraph. The emoji is 4 bytes but 2 units, so 3 with the
  // return. "ab", line feed, "c" gives 3 and 1 + 1 = 2, in all 5. Empty text still yields one run
  // of length 1.
  const Case cases[] = {
      {"", {0}, {1}, 1, "\r"},
      {"ab\nc", {3, 1}, {3, 2}, 5, "ab\rc\r"},
      {"\xF0\x9F\x98\x80", {4}, {3}, 3, "\xF0\x9F\x98\x80\r"},
  };
  for (const auto& c : cases) {
    T::TextLayer layer;
    layer.text = c.text;
    layer.runs = {{c.text.size(), T::CharStyle{}}};
    for (auto len : c.paragraphs) layer.paragraphs.push_back({len, T::ParagraphStyle{}});
    const Value tree = build_engine_data(layer, nullptr, 72);
    EXPECT_EQ(paragraph_lengths(tree), c.want_paragraphs) << c.text;
    EXPECT_EQ(style_entries(tree), (std::vector<std::tuple<std::int64_t, bool, std::int64_t>>{{c.want_style, true, 0}}))
        << c.text;
    EXPECT_EQ(*tree.path({"EngineDict", "Editor", "Text"}), Value::string(c.want_text));
  }
}

TEST(PsdExport, PairKerningEntries) {
  T::CharStyle kern50;
  kern50.kern = 50;
  T::CharStyle off;
  off.kerning = T::Kerning::Off;
  struct Case {
    std::vector<T::TextRun> runs;
    std::vector<std::tuple<std::int64_t, bool, std::int64_t>> want;
  };
  // Kerning is written one character after the one that holds it in the layer. In the first case
  // kern 50 sits on d and e, and the entries put 50 on e and f. The first character of the shifted
  // span keeps AutoKerning true, so e is true and f false. In the second case the span moves to b
  // through the closing return: a and b stay true, which makes the 2, and c to f with the return
  // make the 5.
  const Case cases[] = {
      {{{3, T::CharStyle{}}, {2, kern50}, {1, T::CharStyle{}}},
       {{3, true, 0}, {1, true, 0}, {1, true, 50}, {1, false, 50}, {1, true, 0}}},
      {{{6, off}}, {{2, true, 0}, {5, false, 0}}},
  };
  for (const auto& c : cases) {
    T::TextLayer layer;
    layer.text = "abcdef";
    layer.runs = c.runs;
    EXPECT_EQ(style_entries(build_engine_data(layer, nullptr, 72)), c.want);
  }
}

TEST(PsdExport, StoredTreesKeepFontsUnknownKeysAndTransformPoints) {
  // The stored run of 4 units is "abc" with its return. The font name is big-endian UTF-16 for
  // Ex-B, behind its byte order mark.
  const Value stored = export_read(
      "<< /EngineDict << /StyleRun << /RunArray [ << /StyleSheet << /StyleSheetData << /Swash true "
      "/Mine 7 >> >> >> ] "
      "/RunLengthArray [ 4 ] >> /Rendered << /Shapes << /Children [ << /ShapeType 0 /Cookie << "
      "/Duruzuvaz << "
      "/Base << /TransformPoint0 [ 2.0 0.0 ] >> >> >> >> ] >> >> >> "
      "/ResourceDict << /FontSet [ << /Name (\xFE\xFF\x00\x45\x00\x78\x00\x2D\x00\x42) /Extra 1 >> ] >> >>"sv);
  T::TextLayer layer;
  layer.text = "abc";
  layer.runs = {{1, style("Ex-B", 12)}, {2, style("Other-Bold", 12)}};
  const Value tree = build_engine_data(layer, &stored, 144);
  const auto& fonts = *tree.path({"ResourceDict", "FontSet"})->as<Value::Array>();
  ASSERT_EQ(fonts.size(), 2u);
  // The stored font is matched by its decoded name, so it keeps index 0 and its Extra key; the
  // font not found is appended.
  EXPECT_EQ(fonts[0],
            export_read("<< /Name (\xFE\xFF\x00\x45\x00\x78\x00\x2D\x00\x42) /Extra 1 >>"sv));
  EXPECT_EQ(fonts[1], font_entry("Other-Bold"));
  const auto& runs = *tree.path({"EngineDict", "StyleRun", "RunArray"})->as<Value::Array>();
  ASSERT_EQ(runs.size(), 2u);
  const Value& first = *runs[0].path({"StyleSheet", "StyleSheetData"});
  EXPECT_EQ(*first.get("Font"), Value::integer(0));
  // The stored true is overwritten from the layer, while a key the builder does not write itself
  // passes through.
  EXPECT_EQ(*first.get("Swash"), Value::boolean(false));
  EXPECT_EQ(*first.get("Mine"), Value::integer(7));
  // 12 pt at 144 per inch is 12 × 144 / 72 = 24 pixels.
  EXPECT_EQ(*first.get("FontSize"), Value::real(24.0));
  EXPECT_EQ(*runs[1].path({"StyleSheet", "StyleSheetData", "Font"}), Value::integer(1));
  EXPECT_EQ(*tree.get("DocumentResources"), *tree.get("ResourceDict"));
  const Value* children = tree.path({"EngineDict", "Rendered", "Shapes", "Children"});
  EXPECT_EQ(*(*children->as<Value::Array>())[0].path({"Cookie", "Duruzuvaz", "Base"}),
            export_read("<< /TransformPoint0 [ 2.0 0.0 ] >>"));
  // Changed to box text, the stored shapes are dropped.
  layer.shape.value = T::TextShape::Box{0, 0, 10, 10};
  const Value boxed = build_engine_data(layer, &stored, 72);
  const Value* box_children = boxed.path({"EngineDict", "Rendered", "Shapes", "Children"});
  EXPECT_EQ(*(*box_children->as<Value::Array>())[0].path({"Cookie", "Duruzuvaz", "BoxBounds"}),
            export_read("[ 0.0 0.0 10.0 10.0 ]"));
}

TEST(PsdExport, StyleSheetDataClampsAndRounds) {
  T::CharStyle s;
  s.leading_pt = 14;
  s.tracking = 2.5f;
  s.kern = 12000.5f;
  s.features = {{"calt", 1}, {"frac", 0}};
  s.color = {corvanthel_color::ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 0.5f};
  const Value d = style_sheet_data(s, 3, 1);
  const auto& entries = *d.as<Value::Dict>();
  EXPECT_EQ(entries[5].key, "Leading");
  EXPECT_EQ(entries[4].value, Value::boolean(false));
  // Halves round away from zero: 2.5 gives 3, and further down −2.5 gives −3 and −0.5 gives −1.
  // Kerning is also capped, so 12000.5 stops at 10000.
  EXPECT_EQ(*d.get("Tracking"), Value::integer(3));
  EXPECT_EQ(*d.get("Kerning"), Value::integer(10000));
  EXPECT_EQ(entries.back().key, "ContextualLigatures");
  // A feature set to 0 writes no key, so the 21 entries are the 19 of a plain style plus Leading
  // and ContextualLigatures.
  EXPECT_EQ(d.get("Fractions"), nullptr);
  EXPECT_EQ(*d.path({"FillColor", "Type"}), Value::integer(2));
  // The alpha of 0.5 comes first, ahead of the four inks.
  EXPECT_EQ((*d.path({"FillColor", "Values"})->as<Value::Array>())[0], Value::real(0.5));
  EXPECT_EQ(entries.size(), 21u);
  T::CharStyle plain;
  plain.tracking = -2.5f;
  plain.kern = -0.5f;
  const Value p = style_sheet_data(plain, 0, 1);
  EXPECT_EQ(p.as<Value::Dict>()->size(), 19u);  // no "Leading", no features
  EXPECT_EQ(*p.get("Tracking"), Value::integer(-3));
  EXPECT_EQ(*p.get("Kerning"), Value::integer(-1));
  // NaN has no integer to round to, so it counts as no kerning.
  EXPECT_EQ(kerning_units(std::nanf("")), 0);
  T::ParagraphStyle centred;
  centred.align = T::TextAlign::JustifyCenter;
  EXPECT_EQ(*paragraph_properties(centred, 1).get("Justification"), Value::integer(5));
}

TEST(PsdExport, PostScriptNamesFromFamilyWeightAndSlant) {
  struct Case {
    std::string family;
    std::uint16_t weight;
    bool italic;
    std::string_view want;
  };
  // The weight takes the name of the nearest hundred, a tie going to the lighter one: 251 gives
  // Light at 300, 650 gives SemiBold at 600. Regular is dropped before Italic, spaces leave the
  // family, and an empty family falls back to Inter.
  const Case cases[] = {
      {"Family", 400, false, "Family-Regular"},   {"Family", 400, true, "Family-Italic"},
      {"Family", 100, true, "Family-ThinItalic"}, {"", 900, false, "Inter-Black"},
      {"Helvetica Neue", 700, true, "HelveticaNeue-BoldItalic"},
      {"F", 251, false, "F-Light"},               {"F", 650, false, "F-SemiBold"},
  };
  for (const auto& c : cases) {
    T::CharStyle s;
    s.font_family = c.family;
    s.weight = c.weight;
    s.italic = c.italic;
    EXPECT_EQ(postscript_for(s), c.want);
  }
  T::CharStyle named;
  // A name that is set but empty is returned as it stands; only an unset one is derived from the
  // family.
  named.postscript_name = "";
  EXPECT_EQ(postscript_for(named), "");
}

}  // namespace
}  // namespace corvanthel_text::psd
