// Style sheets of type-tool blocks written out by hand: normal and named sheets, normal indices
// out of range, run references by parent and name, default character sheets, and the document's
// named styles written into blocks, with their fonts, run pointers and filled-in attributes.
#include <gtest/gtest.h>

#include "corvanthel_doc/text_styles.hpp"
#include "corvanthel_text/psd.hpp"
#include "engine_values.hpp"
#include "corvanthel_text/psd_styles.hpp"

namespace corvanthel_text::psd {
namespace {

namespace P = corvanthel_psd;
namespace T = corvanthel_doc::text;
namespace S = corvanthel_doc::text_styles;
using engine_data::Value;
using test::compact;
using test::read;


// Wraps raw EngineData text in a type-tool block with an otherwise empty text descriptor. The
// bytes go in unchecked, so a test can also pass cut-off or malformed text and see how the readers
// take it.
P::Bytes block(const std::string& engine_text) {
  TySh t;
  t.text = P::Descriptor(P::UnicodeString::new_nul(""), P::Id("TxLr"));
  t.text.with("EngineData", P::Value{P::Value::RawData{P::Bytes(engine_text.begin(), engine_text.end())}});
  return write_tysh(t);
}

// The checks here are EXPECT, since ASSERT needs a function that returns void; a failed parse
// therefore yields an empty Value. The tree comes back by value and get() and path() point into
// it, so callers keep the root in a named variable for as long as they use those pointers.
Value engine_of(std::span<const std::uint8_t> bytes) {
  const auto tysh = parse_tysh(bytes);
  EXPECT_TRUE(tysh.has_value());
  const auto root = tysh ? engine_data_of(tysh->text) : std::nullopt;
  EXPECT_TRUE(root.has_value());
  return root ? *root : Value();
}

// EngineData with `runs` as the style run elements over "ab" CR and the given resources.
std::string sheets_engine(std::string_view resources,
                          std::string_view runs = "<< /StyleSheet << >> >>",
                          std::string_view paragraph_runs = "") {
  // The text is three characters with its CR, which is what the single run length of 3 covers.
  // Tests may pass several run elements against that one length, because references are counted
  // per element and not per length.
  std::string out = "<< /EngineDict << /Editor << /Text (ab\r) >> /StyleRun << /RunArray [ " + std::string(runs) +
                    " ] /RunLengthArray [ 3 ] >> ";
  if (!paragraph_runs.empty()) {
    out += "/ParagraphRun << /RunArray [ " + std::string(paragraph_runs) + " ] /RunLengthArray [ 3 ] >> ";
  }
  return out + ">> /ResourceDict << " + std::string(resources) + " >> >>";
}

// Position in this set is what /Font means: 0 is Inter-Regular, 1 is Inter-Bold. The trailing
// space lets the resource strings be joined end to end.
const std::string kFonts = "/FontSet [ << /Name (Inter-Regular) >> << /Name (Inter-Bold) >> ] ";
// Only the first sheet sets Tracking, so a tracking of 50 on Heading can come from nowhere but the
// normal sheet.
const std::string kTwoSheets =
    "/StyleSheetSet [ << /Name (Normal) /StyleSheetData << /Font 0 /FontSize 24 /Tracking 50 >> >> "
    "<< /Name (Heading) /StyleSheetData << /Font 1 /FontSize 48 >> >> ] ";

// Turns a JSON object into an attribute map. Text that is not an object fails the test but still
// returns an empty map, so the caller keeps running.
S::AttrMap attrs(const std::string& text) {
  auto v = corvanthel_base::json::parse(text);
  EXPECT_TRUE(v.has_value() && v->is_object()) << text;
  return v && v->is_object() ? v->as_object() : S::AttrMap{};
}

TEST(PsdStyleSheets, NamedSheetsReadOverTheNormalSheet) {
  // At 144 pixels per inch a pixel is 72 / 144 = 0.5 points, so FontSize 24 reads as 12 and 48 as
  // 24. Tracking is not a length in pixels and stays 50.
  const auto sheets =
      read_style_sheets(block(sheets_engine(kFonts + kTwoSheets + "/TheNormalStyleSheet 0")), 144);
  ASSERT_TRUE(sheets.has_value());
  EXPECT_EQ(sheets->basic_char.size_pt, 12.0f);
  EXPECT_EQ(sheets->basic_char.tracking, 50.0f);
  EXPECT_EQ(sheets->basic_char.postscript_name, "Inter-Regular");
  // The normal sheet goes to basic_char and is left out of chars. Heading still reports index 1,
  // its place in the whole set, because that is the number the run references use.
  ASSERT_EQ(sheets->chars.size(), 1u);
  EXPECT_EQ(sheets->chars[0].index, 1u);
  EXPECT_EQ(sheets->chars[0].name, "Heading");
  EXPECT_EQ(sheets->chars[0].style.size_pt, 24.0f);
  EXPECT_EQ(sheets->chars[0].style.tracking, 50.0f);  // from the normal sheet
  EXPECT_EQ(sheets->chars[0].style.postscript_name, "Inter-Bold");
  EXPECT_EQ(sheets->chars[0].style.weight, 700);

  // A normal index below 0 reads as 0; one past the set leaves no normal sheet.
  const auto negative =
      read_style_sheets(block(sheets_engine(kFonts + kTwoSheets + "/TheNormalStyleSheet -3")), 72);
  ASSERT_TRUE(negative.has_value());
  ASSERT_EQ(negative->chars.size(), 1u);
  EXPECT_EQ(negative->chars[0].index, 1u);
  const auto past =
      read_style_sheets(block(sheets_engine(kFonts + kTwoSheets + "/TheNormalStyleSheet 5")), 72);
  ASSERT_TRUE(past.has_value());
  // With no normal sheet the base is a plain default style, and both elements count as named,
  // including the one called Normal at index 0.
  EXPECT_EQ(past->basic_char, T::CharStyle{});
  ASSERT_EQ(past->chars.size(), 2u);
  EXPECT_EQ(past->chars[0].index, 0u);
  EXPECT_EQ(past->chars[1].index, 1u);
  EXPECT_EQ(past->chars[1].style.tracking, 0.0f);  // nothing inherited

  // Resolutions that are not positive and finite scale by 1.
  for (float resolution : {0.0f, -72.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
    // This text has no /TheNormalStyleSheet at all, and element 0 still becomes the normal sheet:
    // its FontSize of 24 arrives as 24 points at scale 1.
    const auto unscaled = read_style_sheets(block(sheets_engine(kFonts + kTwoSheets)), resolution);
    ASSERT_TRUE(unscaled.has_value());
    EXPECT_EQ(unscaled->basic_char.size_pt, 24.0f) << resolution;
  }
  // An engine dictionary without resources, an empty root and a cut-off dictionary all give no
  // result. An empty /DocumentResources is enough for one, so a missing resource dictionary
  // differs from one that holds no sheets.
  EXPECT_FALSE(read_style_sheets(block("<< /EngineDict << >> >>"), 72).has_value());
  EXPECT_FALSE(read_style_sheets(block("<< >>"), 72).has_value());
  EXPECT_FALSE(read_style_sheets(block("<< /ResourceDict"), 72).has_value());
  EXPECT_TRUE(read_style_sheets(block("<< /DocumentResources << >> >>"), 72).has_value());
}

TEST(PsdStyleSheets, RunsReferToNamedSheetsByParentOrName) {
  const std::vector<std::string> three{"Normal", "Heading", "Quote"};
  struct Case {
    std::string ref;
    std::optional<std::size_t> want;
  };
  // The last argument of reference() is the normal index, 0 here, and a reference to it reads as
  // none, by number or by name. A fractional parent is cut down, 1.9 to 1. Parent 7 is past the
  // three names and ends the search even though /Name would match, while a negative or non-numeric
  // parent lets /Name decide. /Name may be a string or a name object.
  const Case cases[] = {
      {"<< /Parent 0 >>", std::nullopt},
      {"<< /Parent 2 >>", 2},
      {"<< /Parent 1.9 >>", 1},
      {"<< /Parent 7 /Name (Heading) >>", std::nullopt},
      {"<< /Parent -1 /Name (Heading) >>", 1},
      {"<< /Parent (x) /Name /Quote >>", 2},
      {"<< /Name (Normal) >>", std::nullopt},
      {"<< /Name (Missing) >>", std::nullopt},
      {"<< /Name 3 >>", std::nullopt},
      {"[ 1 ]", std::nullopt},
  };
  for (const auto& c : cases) {
    const Value ref = read(c.ref);
    EXPECT_EQ(reference(&ref, three, 0), c.want) << c.ref;
  }
  EXPECT_EQ(reference(nullptr, three, 0), std::nullopt);
  const Value by_name = read("<< /Name (Heading) >>");
  // With no sheet names there is nothing to match, so a name that was found above now gives none.
  EXPECT_EQ(reference(&by_name, {}, 0), std::nullopt);

  // Through a block: one reference per run element, and lengths in UTF-8 bytes.
  const std::string text = "<< /EngineDict << /Editor << /Text (a\xF0\x9F\x98\x80" "b\r) >> /StyleRun << /RunArray [ "
                           "<< /StyleSheet << /Parent 1 >> >> << /StyleSheet << /Name (Normal) >> >> 7 ] "
                           "/RunLengthArray [ 3 2 ] >> >> /ResourceDict << " + kTwoSheets + " >> >>";
  const auto sheets = read_style_sheets(block(text), 72);
  ASSERT_TRUE(sheets.has_value());
  // The stray 7 is no dictionary but still takes a slot, which keeps the references in step with
  // the run elements.
  EXPECT_EQ(sheets->char_refs, (std::vector<std::optional<std::size_t>>{1, std::nullopt, std::nullopt}));
  // The run lengths count UTF-16 units. The first run is one letter plus a character of two units,
  // 3 in all, which takes 1 + 4 = 5 bytes in UTF-8. The second is a letter and the CR, 2 either
  // way.
  EXPECT_EQ(sheets->char_lengths, (std::vector<std::size_t>{5, 2}));
  EXPECT_TRUE(sheets->para_refs.empty());
}

TEST(PsdStyleSheets, ParagraphSheetsCarryTheirDefaultCharacterSheet) {
  // Element 0, Body, is the normal paragraph sheet as no index is given. The other three cover a
  // default character sheet that is a named one, the normal one, and one past the two that exist.
  const std::string paragraphs =
      "/ParagraphSheetSet [ << /Name (Body) /Properties << /Justification 2 >> >> "
      "<< /Name (Intro) /DefaultStyleSheet 1 /Properties << /SpaceAfter 12 >> >> "
      "<< /Name (Plain) /DefaultStyleSheet 0 >> << /Name (Far) /DefaultStyleSheet 9 >> ] ";
  const auto sheets = read_style_sheets(
      block(sheets_engine(
          kFonts + kTwoSheets + paragraphs, "<< /StyleSheet << >> >>",
          "<< /ParagraphSheet << /Name (Intro) >> >> << /ParagraphSheet << /Parent 3 >> >>")),
      72);
  ASSERT_TRUE(sheets.has_value());
  EXPECT_EQ(sheets->basic_para.align, T::TextAlign::Center);
  ASSERT_EQ(sheets->paras.size(), 3u);
  EXPECT_EQ(sheets->paras[0].name, "Intro");
  EXPECT_EQ(sheets->paras[0].style.align, T::TextAlign::Center);  // from the normal sheet
  EXPECT_EQ(sheets->paras[0].style.space_after_pt, 12.0f);
  ASSERT_TRUE(sheets->paras[0].default_char.has_value());
  // DefaultStyleSheet 1 is Heading, whose FontSize 48 stays 48 because 72 pixels per inch scales
  // by 1.
  EXPECT_EQ(sheets->paras[0].default_char->size_pt, 48.0f);
  EXPECT_FALSE(sheets->paras[1].default_char.has_value());  // the normal character sheet
  EXPECT_FALSE(sheets->paras[2].default_char.has_value());  // past the set
  // References count in the whole set with the normal sheet included: Intro is 1 here but
  // paras[0], and parent 3 is Far, which is paras[2].
  EXPECT_EQ(sheets->para_refs, (std::vector<std::optional<std::size_t>>{1, 3}));
}

TEST(PsdStyleSheets, NamedSheetsAreSeenOnlyUnderTheResourceDictionary) {
  struct Case {
    std::string text;
    bool named;
  };
  // A set counts only with more than one element, since a single one is just the normal sheet.
  // Either set will do. /DocumentResources is not looked at here, though read_style_sheets accepts
  // a block that has only that dictionary.
  const Case cases[] = {
      {"<< /ResourceDict << /StyleSheetSet [ << >> ] /ParagraphSheetSet [ << >> << >> ] >> >>", true},
      {"<< /ResourceDict << /StyleSheetSet [ << >> << >> ] >> >>", true},
      {"<< /ResourceDict << /StyleSheetSet [ << >> ] /ParagraphSheetSet [ << >> ] >> >>", false},
      {"<< /ResourceDict << /StyleSheetSet 2 >> >>", false},
      {"<< /DocumentResources << /StyleSheetSet [ << >> << >> ] >> >>", false},
      {"<< /ResourceDict << >> /DocumentResources << /StyleSheetSet [ << >> << >> ] >> >>", false},
      {"[ ]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_named_sheets(block(c.text)), c.named) << c.text;
  // Bytes that do not parse as a block answer false.
  EXPECT_FALSE(has_named_sheets(P::Bytes(10, 0)));
}

TEST(PsdStyleSheets, DocumentStylesBecomeTheBlockSheets) {
  // The ids 7, 9 and 4 belong to the document. In the block the same styles are known by position,
  // 1 and 2 for characters and 1 for the paragraph, so the writer has to translate one into the
  // other.
  S::TextStyles styles;
  styles.character.push_back({7, "Heading", attrs(R"({"size_pt": 30, "font_family": "Source Serif", "weight": 700})")});
  styles.character.push_back({9, "Small", attrs(R"({"size_pt": 8})")});
  styles.paragraph.push_back({4, "Centred", attrs(R"({"align": "Center"})"), {}});

  T::TextLayer layer;
  layer.text = "ab";
  T::CharStyle heading = styles.resolve_char(std::nullopt, 7, "Inter");
  T::CharStyle unknown;
  // No definition has this id, so the run must end up pointing at no sheet.
  unknown.style_sheet = 99;
  // The layer's runs cover "ab" without the final CR, while the block's lengths 1 and 2 include
  // it. There are two runs on each side, so each element pairs with one layer run.
  layer.runs = {{1, heading}, {1, unknown}};
  T::ParagraphStyle centred = styles.resolve_para(4);
  layer.paragraphs = {{2, centred}};

  // The normal sheet is put at element 1 on purpose, so that writing has to move it. It is also
  // called Heading like one of the definitions, so a link by name would be ambiguous.
  const std::string resources = kFonts + kTwoSheets + "/TheNormalStyleSheet 1 /ParagraphSheetSet [ << /Name (Base) >> ]";
  const std::string runs =
      "<< /StyleSheet << /Parent 1 /StyleSheetData << /FontSize 99 >> >> >> << /StyleSheet << /Name (Heading) /Parent 1 >> >>";
  const std::string text = "<< /EngineDict << /Editor << /Text (ab\r) >> /StyleRun << /RunArray [ " + runs +
                           " ] /RunLengthArray [ 1 2 ] >> /ParagraphRun << /RunArray [ << /ParagraphSheet << /Name "
                           "(Base) >> >> ] /RunLengthArray [ 3 ] >> >> /ResourceDict << " +
                           resources + " >> >>";
  const auto written = write_style_sheets(block(text), layer, styles, 144);
  ASSERT_TRUE(written.has_value());
  const Value root = engine_of(*written);
  const Value& r = *root.get("ResourceDict");

  // The normal sheet (element 1 here) moves to 0, then the definitions in order.
  const auto& chars = *r.get("StyleSheetSet")->as<Value::Array>();
  ASSERT_EQ(chars.size(), 3u);
  // The moved sheet is copied as it stands. Its /Font 1 remains right only because the existing
  // fonts keep their positions.
  EXPECT_EQ(compact(chars[0]), compact(read("<< /Name (Heading) /StyleSheetData << /Font 1 /FontSize 48 >> >>")));
  EXPECT_EQ(*chars[1].get("Name"), Value::string("Heading"));
  EXPECT_EQ(compact(*chars[1].get("Parent")), "0");
  // Font 2 is the SourceSerif-Bold entry appended to the two old fonts. The factor 0.5 is points
  // per pixel at 144, so 30 points are stored as 60.
  EXPECT_EQ(compact(*chars[1].get("StyleSheetData")), compact(style_sheet_data(heading, 2, 0.5f)));
  // Small names no font family, so it resolves with the fallback Inter and finds Inter-Regular
  // already at index 0.
  EXPECT_EQ(compact(*chars[2].get("StyleSheetData")),
            compact(style_sheet_data(styles.resolve_char(std::nullopt, 9, "Inter"), 0, 0.5f)));
  // A new font follows the old ones; a known one keeps its place.
  EXPECT_EQ(names(r.get("FontSet")), (std::vector<std::string>{"Inter-Regular", "Inter-Bold", "SourceSerif-Bold"}));
  EXPECT_EQ(compact(r.get("FontSet")->as<Value::Array>()->front()), compact(font_entry("Inter-Regular")));
  EXPECT_EQ(compact(*r.get("TheNormalStyleSheet")), "0");
  const auto& paras = *r.get("ParagraphSheetSet")->as<Value::Array>();
  ASSERT_EQ(paras.size(), 2u);
  EXPECT_EQ(compact(paras[0]), compact(read("<< /Name (Base) >>")));
  EXPECT_EQ(compact(*paras[1].get("Properties")), compact(paragraph_properties(centred, 0.5f)));
  EXPECT_EQ(compact(*r.get("TheNormalParagraphSheet")), "0");

  // Runs: the first points at definition 1 and keeps its own FontSize; the second, whose sheet
  // id is unknown, loses its Parent and Name and takes the layer's attributes.
  const auto& elements = *root.path({"EngineDict", "StyleRun", "RunArray"})->as<Value::Array>();
  const Value& first = *elements[0].get("StyleSheet");
  EXPECT_EQ(compact(*first.get("Parent")), "1");
  // The definition's size would be 60 pixels here; the run's own 99 wins because filling in only
  // adds keys that are absent.
  EXPECT_EQ(compact(*first.path({"StyleSheetData", "FontSize"})), "99");
  EXPECT_EQ(compact(*first.path({"StyleSheetData", "Font"})), "2");
  // An equal number of entries shows that the remaining attributes were filled in beside FontSize.
  // The index and scale passed here affect values, not the count.
  EXPECT_EQ(first.path({"StyleSheetData"})->as<Value::Dict>()->size(),
            style_sheet_data(heading, 0, 1).as<Value::Dict>()->size());
  const Value& second = *elements[1].get("StyleSheet");
  EXPECT_EQ(second.get("Parent"), nullptr);
  EXPECT_EQ(second.get("Name"), nullptr);
  EXPECT_EQ(compact(*second.get("StyleSheetData")), compact(style_sheet_data(unknown, 0, 0.5f)));
  const Value& para = *root.path({"EngineDict", "ParagraphRun", "RunArray"})->as<Value::Array>()->front().get("ParagraphSheet");
  // The old /Name (Base) is gone and a parent stands in its place, so the name cannot compete with
  // the new link.
  EXPECT_EQ(compact(para), compact(Value(Value::Dict{{"Parent", Value::integer(1)},
                                                    {"Properties", paragraph_properties(centred, 0.5f)}})));

  // Read back, the definitions are the named sheets and the runs point at them.
  const auto back = read_style_sheets(*written, 144);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->chars.size(), 2u);
  EXPECT_EQ(back->chars[0].name, "Heading");
  EXPECT_EQ(back->chars[0].style.size_pt, 30.0f);
  EXPECT_EQ(back->chars[0].style.postscript_name, "SourceSerif-Bold");
  EXPECT_EQ(back->chars[1].name, "Small");
  EXPECT_EQ(back->char_refs, (std::vector<std::optional<std::size_t>>{1, std::nullopt}));
  EXPECT_EQ(back->para_refs, (std::vector<std::optional<std::size_t>>{1}));
  EXPECT_TRUE(has_named_sheets(*written));
}

TEST(PsdStyleSheets, ADocumentWithoutNamedStylesKeepsOnlyTheNormalSheets) {
  T::TextLayer layer;
  layer.text = "ab";
  // The character index is out of range while the paragraph index is valid, so one set falls back
  // to its first element and the other keeps B, its second.
  const std::string resources = kFonts + kTwoSheets + "/TheNormalStyleSheet 5 /ParagraphSheetSet [ << /Name (A) >> << /Name (B) >> ] /TheNormalParagraphSheet 1";
  const auto written =
      write_style_sheets(block(sheets_engine(resources)), layer, S::TextStyles{}, 72);
  ASSERT_TRUE(written.has_value());
  const Value written_root = engine_of(*written);
  const Value& r = *written_root.get("ResourceDict");
  // Normal index 5 is past the set: element 0 is copied.
  EXPECT_EQ(compact(*r.get("StyleSheetSet")),
            compact(read("[ << /Name (Normal) /StyleSheetData << /Font 0 /FontSize 24 /Tracking 50 >> >> ]")));
  EXPECT_EQ(compact(*r.get("ParagraphSheetSet")), compact(read("[ << /Name (B) >> ]")));
  EXPECT_EQ(compact(*r.get("TheNormalStyleSheet")), "0");
  EXPECT_EQ(compact(*r.get("TheNormalParagraphSheet")), "0");
  // One sheet is left in each set, which is below the two that has_named_sheets asks for.
  EXPECT_FALSE(has_named_sheets(*written));

  // A block without sheets that gets definitions has an empty normal sheet before them, so
  // that the runs' parents and the normal index still name the right sheets.
  S::TextStyles styles;
  styles.character.push_back({1, "Only", attrs(R"({"size_pt": 20})")});
  layer.runs = {{2, styles.resolve_char(std::nullopt, 1, "Inter")}};
  // These resources hold fonts only, with neither sheet set nor normal index.
  const auto fresh = write_style_sheets(block(sheets_engine(kFonts)), layer, styles, 72);
  ASSERT_TRUE(fresh.has_value());
  const Value root = engine_of(*fresh);
  const auto& chars = *root.path({"ResourceDict", "StyleSheetSet"})->as<Value::Array>();
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[0], Value::dict());
  // The parent has to be 1: a reference to 0 means the normal sheet and would read back as no
  // named sheet.
  EXPECT_EQ(compact(*root.path({"EngineDict", "StyleRun"})->get("RunArray")->as<Value::Array>()->front().path(
                {"StyleSheet", "Parent"})),
            "1");
  const auto back = read_style_sheets(*fresh, 72);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->chars.size(), 1u);
  EXPECT_EQ(back->chars[0].name, "Only");
  EXPECT_EQ(back->char_refs, (std::vector<std::optional<std::size_t>>{1}));

  // Engine text that breaks off and bytes that are no block both give no result, so a caller gets
  // no half-written block.
  EXPECT_FALSE(write_style_sheets(block("<< /A"), layer, styles, 72).has_value());
  EXPECT_FALSE(write_style_sheets(P::Bytes(8, 0), layer, styles, 72).has_value());
}

TEST(PsdStyleSheets, FillMissingAndRemoveKeyEditInPlace) {
  Value d = read("<< /A 1 >>");
  fill_missing(d, "S", read("<< /x 1 /y 2 >>"));
  EXPECT_EQ(compact(d), compact(read("<< /A 1 /S << /x 1 /y 2 >> >>")));
  // The existing /y keeps its 2 although the source says 9; only /z is new.
  fill_missing(d, "S", read("<< /y 9 /z 3 >>"));
  EXPECT_EQ(compact(d), compact(read("<< /A 1 /S << /x 1 /y 2 /z 3 >> >>")));
  fill_missing(d, "A", read("<< /q 1 >>"));  // not a dictionary there
  fill_missing(d, "T", read("[ 1 ]"));       // nothing to add
  EXPECT_EQ(compact(d), compact(read("<< /A 1 /S << /x 1 /y 2 /z 3 >> >>")));
  // A dictionary may repeat a key. Removal has to take out all three P entries, or a later lookup
  // would still find one; Q and R keep their order.
  Value dup = read("<< /P 1 /Q 2 /P 3 /R 4 /P 5 >>");
  remove_key(dup, "P");
  EXPECT_EQ(compact(dup), compact(read("<< /Q 2 /R 4 >>")));
  Value list = read("[ 1 ]");
  // Both helpers leave a value that is not a dictionary as it was.
  remove_key(list, "P");
  fill_missing(list, "P", read("<< /a 1 >>"));
  EXPECT_EQ(compact(list), "[ 1 ]");
  EXPECT_EQ(names(nullptr), std::vector<std::string>{});
  const Value mixed = read("[ << /Name (A) >> 3 << >> << /Name 4 >> << /Name /B >> ]");
  // Elements without a usable name give an empty string instead of being skipped, so that a
  // position in the result is still the font or sheet index.
  EXPECT_EQ(names(&mixed), (std::vector<std::string>{"A", "", "", "", "B"}));
}

}  // namespace
}  // namespace corvanthel_text::psd
