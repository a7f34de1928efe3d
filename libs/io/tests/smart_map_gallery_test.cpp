// Filter Gallery smart filters: one effect per item, its settings by four-character keys, the
// colours and seeds, the refusals of stacks PSD cannot hold, and items that read back.
#include "corvanthel_io/smart_map.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "desc_builders.hpp"

namespace smart_map_gallery_test {
namespace {

using namespace corvanthel_io::smart_map;
using namespace desc_builders;
namespace json = corvanthel_base::json;
namespace art = corvanthel_algo::artistic;
using corvanthel_color::blend::BlendMode;
using corvanthel_doc::SmartFilter;

// The parse result is dereferenced unchecked, so the text must be well-formed JSON; it suits
// literals in the tests, not input that may fail to parse.
json::Value JG(std::string_view text) { return *json::parse(text); }

// Every effect: key, effect id, the items in order as "PSD key<JSON key" and the seed written
// when the params carry none.
constexpr struct {
  // Compared with art::key at the same index, so the rows must stay in the order of the
  // GalleryFilter enum.
  const char* key;
  // Four characters with trailing spaces as padding: "Ct  " and "Spt " lose their match if the
  // spaces are trimmed.
  const char* id;
  // The order matters, since the test compares the whole key list of the written descriptor.
  // Spaces before '<' belong to the PSD key: "Sz  <glowSize" pairs "Sz  " with "glowSize".
  const char* items;
  // Zero means that no "FlRs" item is expected for empty params; any other value is expected as
  // the last item of the descriptor.
  std::uint32_t seed;
} kEffects[] = {
    {"coloredPencil", "ClrP", "Pncl<pencilWidth;StrP<strokePressure;PprB<paperBrightness", 0},
    {"cutout", "Ct  ", "NmbL<numberOfLevels;EdgS<edgeSimplicity;EdgF<edgeFidelity", 0},
    {"dryBrush", "DryB", "BrsS<brushSize;BrsD<brushDetail;Txtr<texture", 0},
    {"filmGrain", "FlmG", "Grn <grain;HghA<highlightArea;Intn<intensity", 23068185},
    {"fresco", "Frsc", "BrsS<brushSize;BrsD<brushDetail;Txtr<texture", 0},
    {"neonGlow", "NGlw", "Sz  <glowSize;Brgh<glowBrightness;Clr <glowColor", 0},
    {"paintDaubs", "PntD", "Sz  <brushSize;Shrp<sharpness;BrsT<brushType", 0},
    {"paletteKnife", "PltK", "StrS<strokeSize;StDt<strokeDetail;Sftn<softness", 0},
    {"plasticWrap", "PlsW", "HghS<highlightStrength;Dtl <detail;Smth<smoothness", 0},
    {"posterEdges", "PstE", "EdgT<edgeThickness;EdgI<edgeIntensity;Pstr<posterization", 0},
    {"roughPastels", "RghP",
     "StrL<strokeLength;StDt<strokeDetail;TxtT<texture;Scln<scaling;Rlf "
     "<relief;LghD<light;InvT<invert",
     0},
    {"smudgeStick", "SmdS", "StrL<strokeLength;HghA<highlightArea;Intn<intensity", 6399750},
    {"sponge", "Spng", "BrsS<brushSize;Dfnt<definition;Smth<smoothness", 218877241},
    {"underpainting", "Undr",
     "BrsS<brushSize;TxtC<textureCoverage;TxtT<texture;Scln<scaling;Rlf "
     "<relief;LghD<light;InvT<invert",
     0},
    {"watercolor", "Wtrc", "BrsD<brushDetail;ShdI<shadowIntensity;Txtr<texture", 0},
    {"accentedEdges", "AccE", "EdgW<edgeWidth;EdgB<edgeBrightness;Smth<smoothness", 0},
    {"angledStrokes", "AngS", "DrcB<directionBalance;StrL<strokeLength;Shrp<sharpness", 0},
    {"crosshatch", "Crsh", "StrL<strokeLength;Shrp<sharpness;Strg<strength", 0},
    {"darkStrokes", "DrkS", "Blnc<balance;BlcI<blackIntensity;WhtI<whiteIntensity", 0},
    {"inkOutlines", "InkO", "StrL<strokeLength;DrkI<darkIntensity;LghI<lightIntensity", 0},
    {"spatter", "Spt ", "SprR<sprayRadius;Smth<smoothness", 10738420},
    {"sprayedStrokes", "SprS", "StrL<strokeLength;SprR<sprayRadius;SDir<strokeDirection",
     893120664},
    {"sumiE", "Smie", "StrW<strokeWidth;StrP<strokePressure;Cntr<contrast", 0},
    {"diffuseGlow", "DfsG", "Grns<graininess;GlwA<glowAmount;ClrA<clearAmount", 325892160},
    {"glass", "Gls ", "Dstr<distortion;Smth<smoothness;TxtT<texture;Scln<scaling;InvT<invert", 0},
    {"oceanRipple", "OcnR", "RplS<rippleSize;RplM<rippleMagnitude", 64008840},
    {"basRelief", "BsRl", "Dtl <detail;Smth<smoothness;LghD<light", 0},
    {"chalkCharcoal", "ChlC", "ChrA<charcoalArea;ChlA<chalkArea;StrP<strokePressure", 314004633},
    {"charcoal", "Chrc", "ChAm<charcoalThickness;Dtl <detail;LgDr<lightDarkBalance", 0},
    {"chrome", "Chrm", "Dtl <detail;Smth<smoothness", 0},
    {"conteCrayon", "CntC",
     "FrgL<foregroundLevel;BckL<backgroundLevel;TxtT<texture;Scln<scaling;Rlf "
     "<relief;LghD<light;InvT<invert",
     0},
    {"graphicPen", "GraP", "StrL<strokeLength;LgDr<lightDarkBalance;SDir<strokeDirection",
     55993248},
    {"halftonePattern", "HlfS", "HlSz<size;Cntr<contrast;ScrT<patternType", 0},
    {"notePaper", "NtPr", "ImgB<imageBalance;Grns<graininess;Rlf <relief", 52642770},
    {"photocopy", "Phtc", "Dtl <detail;Drkn<darkness", 0},
    {"plaster", "Plst", "ImgB<imageBalance;Smth<smoothness;LghP<light", 0},
    {"reticulation", "Rtcl", "Dnst<density;BlcL<foregroundLevel;WhtL<backgroundLevel", 301835400},
    {"stamp", "Stmp", "LgDr<lightDarkBalance;Smth<smoothness", 0},
    {"tornEdges", "TrnE", "ImgB<imageBalance;Smth<smoothness;Cntr<contrast", 461109340},
    {"waterPaper", "WtrP", "FbrL<fiberLength;Brgh<brightness;Cntr<contrast", 83852682},
    {"glowingEdges", "GlwE", "EdgW<edgeWidth;EdgB<edgeBrightness;Smth<smoothness", 0},
    {"craquelure", "Crql", "CrcS<crackSpacing;CrcD<crackDepth;CrcB<crackBrightness", 495615720},
    {"grain", "Grn ", "Intn<intensity;Cntr<contrast;Grnt<grainType", 217582197},
    {"mosaicTiles", "MscT", "TlSz<tileSize;GrtW<groutWidth;LghG<lightenGrout", 25445584},
    {"patchwork", "Ptch", "SqrS<squareSize;Rlf <relief", 383529723},
    {"stainedGlass", "StnG", "ClSz<cellSize;BrdT<borderThickness;LghI<lightIntensity", 319935998},
    {"texturizer", "Txtz", "TxtT<texture;Scln<scaling;Rlf <relief;LghD<light;InvT<invert", 0},
};

// Choice tables: option text = value id.
const std::map<std::string, std::string> kChoiceTables = {
    {"BrsT",
     "simple=BrSm;lightRough=BrsL;darkRough=BrDR;wideSharp=BrsW;wideBlurry=BrbW;sparkle=BrSp"},
    {"TxtT",
     "blocks=TxBl;canvas=TxCa;frosted=TxFr;tinyLens=TxTL;brick=TxBr;burlap=TxBu;sandstone=TxSt"},
    {"LghD",
     "bottom=LDBt;bottomLeft=LDBL;left=LDLf;topLeft=LDTL;top=LDTp;topRight=LDTR;right=LDRg;"
     "bottomRight=LDBR"},
    {"StrD", "rightDiagonal=SDRD;horizontal=SDHz;leftDiagonal=SDLD;vertical=SDVt"},
    {"ScrT", "circle=ScrC;dot=ScrD;line=ScrL"},
    {"LghP",
     "bottom=LPBt;bottomLeft=LPBL;left=LPLf;topLeft=LPTL;top=LPTp;topRight=LPTR;right=LPRg;"
     "bottomRight=LPBR"},
    {"Grnt",
     "regular=GrnR;soft=GrSf;sprinkles=GrSr;clumped=GrnC;contrasty=GrCn;enlarged=GrnE;stippled="
     "GrSt;horizontal=GrnH;vertical=GrnV;speckle=GrSp"},
};

// Cuts the text at each ';' and each piece at its first separator, keeping order and spaces. With
// '<', "Dtl <detail;Drkn<darkness" gives {"Dtl ", "detail"} and {"Drkn", "darkness"}. Empty text
// gives no pairs. It serves both tables, with '<' for the effect items and '=' for the choice
// options.
std::vector<std::pair<std::string, std::string>> split_pairs(const std::string& text, char sep) {
  std::vector<std::pair<std::string, std::string>> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ';')) {
    // A piece without the separator gives npos, and npos + 1 wraps to 0, so both halves of the
    // pair would then hold the whole piece.
    const auto at = part.find(sep);
    out.emplace_back(part.substr(0, at), part.substr(at + 1));
  }
  return out;
}

// Blend mode, opacity and visibility keep the defaults of SmartFilter; a test that needs other
// values sets them on the result.
SmartFilter gallery_filter(std::string command, json::Value params) {
  SmartFilter f;
  f.command = std::move(command);
  f.params = std::move(params);
  return f;
}

// The result refers into the item, so the item must outlive it. "Fltr" has to be present and hold
// an object, as neither step is checked.
const Descriptor& gefc_of(const Descriptor& item) {
  return item.get("Fltr")->as<Value::Object>()->descriptor;
}

// Returns red, green and blue on the 0 to 255 scale of the descriptor. Each component must be
// stored as a double: as() yields null for another kind, and that is dereferenced here. It
// therefore fits colours written by the mapping, not the mixed-kind colour built by hand further
// down.
std::vector<double> rgbc(const Value* v) {
  const auto& d = v->as<Value::Object>()->descriptor;
  std::vector<double> out;
  for (const char* k : {"Rd  ", "Grn ", "Bl  "})
    out.push_back(d.get(k)->as<Value::Double>()->value);
  return out;
}

// Writes each effect with empty params, so every expected value is a default, then reads the item
// and writes it a second time. Values are derived from a fresh GalleryEffect, while keys, ids and
// seeds come from the table.
TEST(GalleryItems, EveryEffectWritesItsItemsAndReadsBack) {
  // With equal sizes, each row index is also a valid enum value for the cast below. An effect
  // added to the library fails here until it gets a row.
  ASSERT_EQ(std::size(kEffects), art::kGalleryFilterCount);
  for (std::size_t i = 0; i < std::size(kEffects); ++i) {
    const auto& row = kEffects[i];
    const auto effect = static_cast<art::GalleryFilter>(i);
    // Stops at the first row out of enum order, before its items are compared with the defaults of
    // a different effect.
    ASSERT_EQ(art::key(effect), row.key);
    const auto item =
        item_for_filter(gallery_filter(std::string("filter.gallery.") + row.key, JG("{}")));
    ASSERT_TRUE(item) << row.key << ": " << item.error();
    // The list is compared in order, so a missing, additional or moved key fails. Every effect
    // shares this outer shape, and the differences lie inside "Fltr".
    EXPECT_EQ(keys(*item), (std::vector<std::string>{"Nm  ", "blendOptions", "enab", "hasoptions",
                                                     "FrgC", "BckC", "Fltr", "filterID"}));
    EXPECT_EQ(*item->get("Nm  "), text("Filter Gallery..."));
    EXPECT_EQ(*item->get("filterID"), integer(1195730531));
    const Descriptor& gefc = gefc_of(*item);
    EXPECT_EQ(gefc.class_id, psd::Id("GEfc"));
    EXPECT_EQ(*gefc.get("GEfk"), enumv("GEft", row.id)) << row.key;
    // Grows in step with the checks below: the effect id first, then the row's items, then the
    // seed if there is one.
    std::vector<std::string> expected_keys = {"GEfk"};
    // Source of the default values, so a changed default in the library needs no change in the
    // table.
    const art::GalleryEffect fresh(effect);
    for (const auto& [psd_key, json_key] : split_pairs(row.items, '<')) {
      expected_keys.push_back(psd_key);
      const Value* v = gefc.get(psd_key);
      // The colour is an object, so it is singled out by name before the tests by value kind; its
      // default is black.
      if (json_key == "glowColor") {
        EXPECT_EQ(rgbc(v), (std::vector<double>{0, 0, 0}));
      } else if (const auto* n = v->as<Value::Integer>()) {
        // The kind of the written value picks the check. A number is stored as a 32-bit integer,
        // so the default is cast to the same type before comparing.
        EXPECT_EQ(n->value, static_cast<std::int32_t>(fresh.get(json_key))) << row.key << json_key;
      } else if (const auto* b = v->as<Value::Boolean>()) {
        // Boolean items are expected to be off when the params do not mention them.
        EXPECT_FALSE(b->value);
      } else {
        // An enumerated item normally uses its own key as the enum type, as "TxtT" does. "SDir" is
        // the exception: its values have the type "StrD", and its options are listed under that
        // name.
        const std::string table = psd_key == "SDir" ? "StrD" : psd_key;
        const auto options = split_pairs(kChoiceTables.at(table), '=');
        // Turns the default option text into its value id: for "ScrT", an option of "dot" leads to
        // "ScrD".
        const auto it = std::find_if(options.begin(), options.end(), [&](const auto& o) {
          return o.first == fresh.choice(json_key);
        });
        // Has to stop the test, because the iterator is dereferenced on the following line.
        ASSERT_NE(it, options.end()) << row.key;
        EXPECT_EQ(*v, enumv(table, it->second)) << row.key << " " << json_key;
      }
    }
    if (row.seed) {
      expected_keys.push_back("FlRs");
      EXPECT_EQ(*gefc.get("FlRs"), integer(static_cast<std::int32_t>(row.seed)));
    }
    // The checks above look at one key at a time; this one also catches items that nobody asked
    // for and a wrong order.
    EXPECT_EQ(keys(gefc), expected_keys) << row.key;

    const SmartFilter back = filter_from_item(*item);
    // Reading gives the stack form, a list with one effect, even though the item was written from
    // a "filter.gallery." command.
    ASSERT_EQ(back.command, "filter.filterGallery") << row.key;
    const json::Value& only = back.params.find("effects")->as_array().at(0);
    EXPECT_EQ(*only.find("filter"), json::Value(row.key));
    // Written again, the read filter gives the same item.
    EXPECT_EQ(item_for_filter(back), item) << row.key;
  }
}

// Goes beyond the defaults: every option the library offers for a choice parameter is written
// alone, compared with its value id, and read back to the same text. The loop runs over the
// library's options, so one that is missing from kChoiceTables fails instead of being skipped.
TEST(GalleryItems, EveryChoiceOptionRoundTrips) {
  for (std::size_t i = 0; i < std::size(kEffects); ++i) {
    const auto effect = static_cast<art::GalleryFilter>(i);
    for (const auto& [psd_key, json_key] : split_pairs(kEffects[i].items, '<')) {
      const std::string table = psd_key == "SDir" ? "StrD" : psd_key;
      // Numbers, booleans and colours have no table, and this test passes them by.
      if (!kChoiceTables.contains(table)) continue;
      const auto params = art::params(effect);
      const auto p = std::find_if(params.begin(), params.end(),
                                  [&](const art::GalleryParam& g) { return g.key == json_key; });
      ASSERT_NE(p, params.end());
      // std::get throws if the parameter is not a choice, so a table entry for a parameter of
      // another kind also fails the test.
      for (const std::string& option : std::get<art::GalleryParam::Choice>(p->kind).options) {
        // Holds the one option under test; the effect's other parameters are left to their
        // defaults.
        json::Object o;
        o.insert_or_assign(json_key, json::Value(option));
        const auto item = item_for_filter(gallery_filter(
            std::string("filter.gallery.") + kEffects[i].key, json::Value(std::move(o))));
        ASSERT_TRUE(item) << kEffects[i].key << " " << option;
        const auto options = split_pairs(kChoiceTables.at(table), '=');
        const auto it = std::find_if(options.begin(), options.end(),
                                     [&](const auto& o2) { return o2.first == option; });
        ASSERT_NE(it, options.end());
        EXPECT_EQ(*gefc_of(*item).get(psd_key), enumv(table, it->second));
        const SmartFilter back = filter_from_item(*item);
        // The parameters sit one level deeper after reading: effects, first element, "params",
        // then the JSON key.
        EXPECT_EQ(*back.params.find("effects")->as_array()[0].find("params")->find(json_key),
                  json::Value(option));
      }
    }
  }
}

// Pins literal values where the test over all effects derives them, then covers odd input: seeds
// out of range, fractions, wrong JSON types, and colours with too few or too large components.
TEST(GalleryItems, ParametersColoursAndSeeds) {
  const auto cutout = item_for_filter(gallery_filter("filter.gallery.cutout", JG("{}")));
  ASSERT_TRUE(cutout);
  // Comparing whole descriptors also proves that cutout, which has no seed of its own, gets no
  // "FlRs" item when the params give none.
  Descriptor expected = desc("GEfc");
  expected.with("GEfk", enumv("GEft", "Ct  "))
      .with("NmbL", integer(4))
      .with("EdgS", integer(4))
      .with("EdgF", integer(2));
  EXPECT_EQ(gefc_of(*cutout), expected);
  EXPECT_EQ(rgbc(cutout->get("FrgC")), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(rgbc(cutout->get("BckC")), (std::vector<double>{255, 255, 255}));

  // A seed counts when it is a whole number from 0 to 4294967295, and it is then written even for
  // cutout. For cutout, -1, 2.5 and 4294967296 give 0; for spatter, the too large seed gives its
  // own default of 10738420. The largest valid seed, 4294967295, is stored as -1, the same 32 bits
  // read as signed.
  const struct {
    // The effect may also be named by a display name, as "Chalk & Charcoal" shows by reaching the
    // id "ChlC".
    const char* command;
    // Numbers round with halves away from zero, 4.5 to 5 and -4.5 to -5, and saturate at the
    // 32-bit limit, so 1e300 becomes 2147483647. A value of the wrong JSON type is ignored: the
    // string "9" leaves glowSize at 5, and the number 1 does not switch invert on.
    const char* params;
    // Looked up inside the "GEfc" descriptor, not in the outer item. The lookup is dereferenced,
    // so a case must name a key that is written.
    const char* key;
    Value value;
  } cases[] = {
      {"filter.gallery.filmGrain", "{}", "FlRs", integer(23068185)},
      {"filter.gallery.filmGrain", R"({"seed": 7})", "FlRs", integer(7)},
      {"filter.gallery.cutout", R"({"seed": 7})", "FlRs", integer(7)},
      {"filter.gallery.cutout", R"({"seed": -1})", "FlRs", integer(0)},
      {"filter.gallery.cutout", R"({"seed": 2.5})", "FlRs", integer(0)},
      {"filter.gallery.cutout", R"({"seed": 4294967296})", "FlRs", integer(0)},
      {"filter.gallery.spatter", R"({"seed": 4294967296})", "FlRs", integer(10738420)},
      {"filter.gallery.cutout", R"({"seed": 4294967295})", "FlRs", integer(-1)},
      {"filter.gallery.neonGlow", R"({"glowSize": 4.5})", "Sz  ", integer(5)},
      {"filter.gallery.neonGlow", R"({"glowSize": -4.5})", "Sz  ", integer(-5)},
      {"filter.gallery.neonGlow", R"({"glowSize": "9"})", "Sz  ", integer(5)},
      {"filter.gallery.neonGlow", R"({"glowSize": 1e300})", "Sz  ", integer(2147483647)},
      {"filter.gallery.neonGlow", R"({"glowColor": [1, 0.5, -2]})", "Clr ", obj([] {
         // Components are scaled by 255, rounded and limited to 0 to 255: 1 gives 255, 0.5 gives
         // 127.5 and so 128, and -2 gives 0.
         Descriptor c = desc("RGBC");
         c.with("Rd  ", dbl(255)).with("Grn ", dbl(128)).with("Bl  ", dbl(0));
         return c;
       }())},
      {"filter.gallery.texturizer", R"({"invert": true})", "InvT", boolean(true)},
      {"filter.gallery.texturizer", R"({"invert": 1})", "InvT", boolean(false)},
      {"filter.gallery.Chalk & Charcoal", "{}", "GEfk", enumv("GEft", "ChlC")},
  };
  for (const auto& c : cases) {
    const auto item = item_for_filter(gallery_filter(c.command, JG(c.params)));
    ASSERT_TRUE(item) << c.command << c.params << ": " << item.error();
    EXPECT_EQ(*gefc_of(*item).get(c.key), c.value) << c.command << c.params;
  }
  // The seed stored as -1 must come back as 4294967295, not as a negative number, or writing it
  // again would turn it into 0.
  const auto seeded =
      item_for_filter(gallery_filter("filter.gallery.cutout", JG(R"({"seed": 4294967295})")));
  const SmartFilter back = filter_from_item(*seeded);
  EXPECT_EQ(*back.params.find("effects")->as_array()[0].find("params")->find("seed"),
            json::Value(4294967295u));

  const auto coloured = item_for_filter(gallery_filter(
      "filter.gallery.charcoal", JG(R"({"foreground": [1.2, 0.5], "background": "white"})")));
  ASSERT_TRUE(coloured);
  // 1.2 is cut to 255, 0.5 rounds to 128, and the absent third component counts as 0.
  EXPECT_EQ(rgbc(coloured->get("FrgC")), (std::vector<double>{255, 128, 0}));
  // A string is no colour, so the background stays at its default of white.
  EXPECT_EQ(rgbc(coloured->get("BckC")), (std::vector<double>{255, 255, 255}));
}

// One item holds one effect. A stack is therefore written when exactly one of its effects is
// visible, and refused otherwise; the hidden spatter here does not count.
TEST(GalleryItems, StacksOfOneVisibleEffect) {
  SmartFilter stack = gallery_filter("filter.filterGallery", JG(R"({
    "effects": [{"filter": "cutout", "params": {"numberOfLevels": 6}},
                {"filter": "spatter", "visible": false}],
    "foreground": [0, 0, 1], "background": [1, 0, 0]})"));
  // Blend mode, opacity and visibility belong to the filter as a whole. They are expected in the
  // outer item, under "blendOptions" and "enab", not among the effect's settings.
  stack.blend = BlendMode::Multiply;
  stack.opacity = 0.25f;
  stack.visible = false;
  const auto item = item_for_filter(stack);
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(*gefc_of(*item).get("NmbL"), integer(6));
  EXPECT_EQ(rgbc(item->get("FrgC")), (std::vector<double>{0, 0, 255}));
  EXPECT_EQ(rgbc(item->get("BckC")), (std::vector<double>{255, 0, 0}));
  EXPECT_EQ(*item->get("blendOptions"), blend_options(BlendMode::Multiply, 0.25f));
  EXPECT_EQ(*item->get("enab"), boolean(false));
  const SmartFilter back = filter_from_item(*item);
  // The round trip is not exact: the hidden effect is gone, parameters left unset return with the
  // defaults that were written, and colours are back on the 0 to 1 scale.
  EXPECT_EQ(back.params, JG(R"({"effects": [{"filter": "cutout", "params":
      {"numberOfLevels": 6.0, "edgeSimplicity": 4.0, "edgeFidelity": 2.0}}],
      "foreground": [0.0, 0.0, 1.0], "background": [1.0, 0.0, 0.0]})"));
  EXPECT_EQ(back.blend, BlendMode::Multiply);
  EXPECT_EQ(back.opacity, 0.25f);
  EXPECT_FALSE(back.visible);

  // An element without "params" is its own parameters; the stack's colours fill in.
  const auto inline_params = item_for_filter(
      gallery_filter("filter.filterGallery",
                     JG(R"({"effects": [{"filter": "filter.gallery.cutout", "numberOfLevels": 3,
                         "foreground": [1, 1, 1]}], "foreground": [0, 1, 0]})")));
  ASSERT_TRUE(inline_params);
  // The element may also name its effect by the full "filter.gallery." command.
  EXPECT_EQ(*gefc_of(*inline_params).get("NmbL"), integer(3));
  // The element's own white wins over the stack's green, which applies where an element sets no
  // colour.
  EXPECT_EQ(rgbc(inline_params->get("FrgC")), (std::vector<double>{255, 255, 255}));

  // The same message answers stacks with no visible effect and params that are not an object, not
  // just stacks with too many effects.
  const char* kSeveral = "a Filter Gallery stack of several effects is not written to PSD yet";
  // Matching is strict. Only a literal false hides an effect, so "visible": 0 still counts as
  // visible. "Cutout " fails for its trailing space and "Simple" for its capital. Options are
  // checked per effect: glass refuses "brick" although the texture table has that value.
  const struct {
    const char* command;
    const char* params;
    const char* error;
  } refusals[] = {
      {"filter.filterGallery", R"({"effects": [{"filter": "cutout"}, {"filter": "spatter"}]})",
       kSeveral},
      {"filter.filterGallery",
       R"({"effects": [{"filter": "cutout"}, {"filter": "spatter", "visible": 0}]})", kSeveral},
      {"filter.filterGallery", R"({"effects": []})", kSeveral},
      {"filter.filterGallery", R"({"effects": [{"filter": "cutout", "visible": false}]})",
       kSeveral},
      {"filter.filterGallery", "[]", kSeveral},
      {"filter.filterGallery", R"({"effects": [{"filter": "blur"}]})", "unknown gallery effect"},
      {"filter.filterGallery", R"({"effects": [7]})", "unknown gallery effect"},
      {"filter.gallery.", "{}", "not a gallery effect"},
      {"filter.gallery.Cutout ", "{}", "not a gallery effect"},
      {"filter.gallery.paintDaubs", R"({"brushType": "Simple"})", "unknown brushType `Simple`"},
      {"filter.gallery.glass", R"({"texture": "brick"})", "unknown texture `brick`"},
  };
  for (const auto& r : refusals) {
    const auto refused = item_for_filter(gallery_filter(r.command, JG(r.params)));
    ASSERT_FALSE(refused) << r.command << r.params;
    // Both the code and the exact message are compared, so rewording an error in the mapping needs
    // the same change here.
    EXPECT_EQ(refused.error(), (corvanthel_io::MapError{corvanthel_io::MapErrorCode::Unwritable,
                                                        std::string(r.error)}))
        << r.command << r.params;
  }
}

// Builds a sparse item without colours, blend options or the "enab" flag, so the reader has to
// cope with their absence. A test that needs more adds it to the result.
Descriptor gallery_item(Descriptor gefc) {
  Descriptor item = desc("filterFX");
  item.with("Nm  ", text("Filter Gallery...")).with("Fltr", obj(std::move(gefc)));
  with_name(item, "filterID", integer(1195730531));
  return item;
}

// Covers both outcomes for items from elsewhere: loose forms that are still understood, and forms
// that make the reader keep the whole item as an unsupported filter.
TEST(GalleryItems, ItemsReadOrAreKeptRaw) {
  Descriptor spatter = desc("GEfc");
  spatter.with("GEfk", enumv("GEft", "Spt ")).with("SprR", integer(10));
  const SmartFilter read = filter_from_item(gallery_item(spatter));
  EXPECT_EQ(read.command, "filter.filterGallery");
  // What the item lacks stays absent. No smoothness, seed or colours appear in the params, and no
  // defaults are put in their place.
  EXPECT_EQ(read.params,
            JG(R"({"effects": [{"filter": "spatter", "params": {"sprayRadius": 10.0}}]})"));

  Descriptor glow = desc("GEfc");
  Descriptor colour = desc("RGBC");
  // The three components use three value kinds on purpose, a double, an integer and a unit value,
  // and all are accepted. The 510 is above the range and reads as 1.0.
  colour.with("Rd  ", dbl(255)).with("Grn ", integer(0)).with("Bl  ", unit("#Prc", 510));
  // The enum type is "other" instead of "GEft", yet the effect is recognised: the value id
  // decides. The seed of -1.5 loses its fraction to become -1, which reads as 4294967295.
  glow.with("GEfk", Value{Value::Enum{psd::Id("other"), psd::Id("NGlw")}})
      .with("Clr ", obj(colour))
      .with("FlRs", dbl(-1.5));
  Descriptor glow_item = gallery_item(glow);
  // The item's own colours may be global objects as well; the same form inside the effect is one
  // of the rejected cases below.
  glow_item.with("FrgC", global(colour));
  EXPECT_EQ(filter_from_item(glow_item).params,
            JG(R"({"effects": [{"filter": "neonGlow", "params": {"glowColor": [1.0, 0.0, 1.0],
                  "seed": 4294967295}}], "foreground": [1.0, 0.0, 1.0]})"));

  // Takes the descriptor by value, so the shared spatter stays unchanged for the cases after it.
  const auto edited = [](Descriptor d, const char* key, Value v) {
    d.with(key, std::move(v));
    return d;
  };
  // Each case breaks one thing in an otherwise readable descriptor. The first gives a numeric
  // setting as text.
  const Descriptor raw_cases[] = {
      edited(spatter, "Smth", text("5")),
      [&] {
        Descriptor d = spatter;
        // Index 1 is "SprR", as "GEfk" was added first; reordering the builder calls above would
        // change which item is replaced.
        d.items[1].second = text("10");
        return d;
      }(),
      [&] {
        Descriptor d = glow;
        // Index 1 is "Clr " here, and a global object is not accepted for an effect's colour.
        d.items[1].second = global(colour);
        return d;
      }(),
      [&] {
        Descriptor d = desc("GEfc");
        // A well-formed enum whose id belongs to no known effect.
        d.with("GEfk", enumv("GEft", "Xxxx"));
        return d;
      }(),
      [&] {
        Descriptor d = desc("GEfc");
        // The right id in the wrong kind of value: text is not taken for an enum.
        d.with("GEfk", text("Spt "));
        return d;
      }(),
      [&] {
        Descriptor d = desc("GEfc");
        // "TxBl" is a valid value for textures but not for brush types, so ids are checked against
        // the table of their own item.
        d.with("GEfk", enumv("GEft", "PntD")).with("BrsT", enumv("BrsT", "TxBl"));
        return d;
      }(),
      [&] {
        Descriptor d = desc("GEfc");
        // Integers do not stand in for booleans, just as a JSON 1 does not when writing.
        d.with("GEfk", enumv("GEft", "Txtz")).with("InvT", integer(1));
        return d;
      }(),
  };
  for (const Descriptor& gefc : raw_cases) {
    const SmartFilter kept = filter_from_item(gallery_item(gefc));
    // The last key tells the cases apart in a failure message, since the name is the same for all
    // of them.
    EXPECT_EQ(kept.command, "psd.unsupportedFilter") << keys(gefc).back();
    EXPECT_EQ(*kept.params.find("name"), json::Value("Filter Gallery..."));
  }
}

}  // namespace
}  // namespace smart_map_gallery_test
