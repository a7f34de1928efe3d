// The Filter Gallery catalogue: effect names, the parameters parsed from each effect's grammar,
// lookups by key and display name, and the values of a fresh effect.
#include "corvanthel_algo/artistic.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>
#include <map>
#include <set>

namespace artistic_test {
namespace {

using namespace corvanthel_algo::artistic;

// Every effect: key, display name and its parameters as "key min..max=default", "key bool" or
// "key option|option|...", in grammar order.
constexpr struct {
  // Rows stand in the order of the GalleryFilter values, because the tests below cast a row's
  // index straight to the enum. A row out of place fails its own comparisons and those of the rows
  // it displaces.
  const char* key;
  // Compared byte for byte with name(), accents included, so "Conté Crayon" needs this source and
  // the catalogue to share one encoding.
  const char* name;
  // Must match what summary() writes to the character: "; " between parameters, one space after
  // the key, no trailing separator. Only ranges carry a default here. For a choice or a switch the
  // default is not part of the text, so this table does not notice when one changes.
  const char* params;
} kCatalogue[] = {
    {"coloredPencil", "Colored Pencil",
     "pencilWidth 1..24=4; strokePressure 0..15=8; paperBrightness 0..50=25"},
    {"cutout", "Cutout", "numberOfLevels 2..8=4; edgeSimplicity 0..10=4; edgeFidelity 1..3=2"},
    {"dryBrush", "Dry Brush", "brushSize 0..10=2; brushDetail 0..10=8; texture 1..3=1"},
    {"filmGrain", "Film Grain", "grain 0..20=4; highlightArea 0..20=0; intensity 0..10=10"},
    {"fresco", "Fresco", "brushSize 0..10=2; brushDetail 0..10=8; texture 1..3=1"},
    {"neonGlow", "Neon Glow", "glowSize -24..24=5; glowBrightness 0..50=15"},
    {"paintDaubs", "Paint Daubs",
     "brushSize 1..50=8; sharpness 0..40=7; brushType "
     "simple|lightRough|darkRough|wideSharp|wideBlurry|sparkle"},
    {"paletteKnife", "Palette Knife", "strokeSize 1..50=25; strokeDetail 1..3=3; softness 0..10=0"},
    {"plasticWrap", "Plastic Wrap",
     "highlightStrength 0..20=15; detail 1..15=9; smoothness 1..15=7"},
    {"posterEdges", "Poster Edges",
     "edgeThickness 0..10=2; edgeIntensity 0..10=1; posterization 0..6=2"},
    {"roughPastels", "Rough Pastels",
     "strokeLength 0..40=6; strokeDetail 1..20=4; texture canvas|brick|burlap|sandstone; scaling "
     "50..200=100; relief 0..50=20; light "
     "bottom|bottomLeft|left|topLeft|top|topRight|right|bottomRight; invert bool"},
    {"smudgeStick", "Smudge Stick",
     "strokeLength 0..10=2; highlightArea 0..20=0; intensity 0..10=10"},
    {"sponge", "Sponge", "brushSize 0..10=2; definition 0..25=12; smoothness 1..15=5"},
    {"underpainting", "Underpainting",
     "brushSize 0..40=6; textureCoverage 0..40=16; texture canvas|brick|burlap|sandstone; scaling "
     "50..200=100; relief 0..50=4; light "
     "top|topRight|right|bottomRight|bottom|bottomLeft|left|topLeft; invert bool"},
    {"watercolor", "Watercolor", "brushDetail 1..14=9; shadowIntensity 0..10=1; texture 1..3=1"},
    {"accentedEdges", "Accented Edges",
     "edgeWidth 1..14=2; edgeBrightness 0..50=38; smoothness 1..15=5"},
    {"angledStrokes", "Angled Strokes",
     "directionBalance 0..100=50; strokeLength 3..50=15; sharpness 0..10=3"},
    {"crosshatch", "Crosshatch", "strokeLength 3..50=9; sharpness 0..20=6; strength 1..3=1"},
    {"darkStrokes", "Dark Strokes",
     "balance 0..10=5; blackIntensity 0..10=6; whiteIntensity 0..10=2"},
    {"inkOutlines", "Ink Outlines",
     "strokeLength 1..50=4; darkIntensity 0..50=20; lightIntensity 0..50=10"},
    {"spatter", "Spatter", "sprayRadius 0..25=10; smoothness 1..15=5"},
    {"sprayedStrokes", "Sprayed Strokes",
     "strokeLength 0..20=12; sprayRadius 0..25=7; strokeDirection "
     "rightDiagonal|horizontal|leftDiagonal|vertical"},
    {"sumiE", "Sumi-e", "strokeWidth 3..15=10; strokePressure 0..15=2; contrast 0..40=16"},
    {"diffuseGlow", "Diffuse Glow",
     "graininess 0..10=6; glowAmount 0..20=10; clearAmount 0..20=15"},
    {"glass", "Glass",
     "distortion 0..20=5; smoothness 1..15=3; texture frosted|blocks|canvas|tinyLens; scaling "
     "50..200=100; invert bool"},
    {"oceanRipple", "Ocean Ripple", "rippleSize 1..15=9; rippleMagnitude 0..20=9"},
    {"basRelief", "Bas Relief",
     "detail 1..15=13; smoothness 1..15=3; light "
     "bottom|bottomLeft|left|topLeft|top|topRight|right|bottomRight"},
    {"chalkCharcoal", "Chalk & Charcoal",
     "charcoalArea 0..20=6; chalkArea 0..20=6; strokePressure 0..5=1"},
    {"charcoal", "Charcoal", "charcoalThickness 1..7=1; detail 0..5=5; lightDarkBalance 0..100=50"},
    {"chrome", "Chrome", "detail 0..10=4; smoothness 0..10=7"},
    {"conteCrayon", "Conté Crayon",
     "foregroundLevel 1..15=11; backgroundLevel 1..15=7; texture canvas|brick|burlap|sandstone; "
     "scaling 50..200=100; relief 0..50=4; light "
     "top|topRight|right|bottomRight|bottom|bottomLeft|left|topLeft; invert bool"},
    {"graphicPen", "Graphic Pen",
     "strokeLength 1..15=15; lightDarkBalance 0..100=50; strokeDirection "
     "rightDiagonal|horizontal|leftDiagonal|vertical"},
    {"halftonePattern", "Halftone Pattern",
     "size 1..12=1; contrast 0..50=5; patternType dot|circle|line"},
    {"notePaper", "Note Paper", "imageBalance 0..50=25; graininess 0..20=10; relief 0..25=11"},
    {"photocopy", "Photocopy", "detail 1..24=7; darkness 1..50=8"},
    {"plaster", "Plaster",
     "imageBalance 0..50=20; smoothness 1..15=2; light "
     "top|topRight|right|bottomRight|bottom|bottomLeft|left|topLeft"},
    {"reticulation", "Reticulation",
     "density 0..50=12; foregroundLevel 0..50=40; backgroundLevel 0..50=5"},
    {"stamp", "Stamp", "lightDarkBalance 0..50=25; smoothness 1..50=5"},
    {"tornEdges", "Torn Edges", "imageBalance 0..50=25; smoothness 1..15=11; contrast 1..25=17"},
    {"waterPaper", "Water Paper", "fiberLength 3..50=15; brightness 0..100=60; contrast 0..100=80"},
    {"glowingEdges", "Glowing Edges",
     "edgeWidth 1..14=2; edgeBrightness 0..20=6; smoothness 1..15=5"},
    {"craquelure", "Craquelure",
     "crackSpacing 2..100=15; crackDepth 0..10=6; crackBrightness 0..10=9"},
    {"grain", "Grain",
     "intensity 0..100=40; contrast 0..100=50; grainType "
     "regular|soft|sprinkles|clumped|contrasty|enlarged|stippled|horizontal|vertical|speckle"},
    {"mosaicTiles", "Mosaic Tiles", "tileSize 2..100=12; groutWidth 1..15=3; lightenGrout 0..10=9"},
    {"patchwork", "Patchwork", "squareSize 0..10=4; relief 0..25=8"},
    {"stainedGlass", "Stained Glass",
     "cellSize 2..50=10; borderThickness 1..20=4; lightIntensity 0..10=3"},
    {"texturizer", "Texturizer",
     "texture canvas|brick|burlap|sandstone; scaling 50..200=100; relief 0..50=4; light "
     "top|topRight|right|bottomRight|bottom|bottomLeft|left|topLeft; invert bool"},
};

// Flattens parsed parameters into the notation of kCatalogue, so that one string comparison covers
// keys, order, kinds, limits and options. A range pencilWidth with limits 1 and 24 and default 4
// becomes "pencilWidth 1..24=4"; a choice becomes its options joined by "|".
std::string summary(const std::vector<GalleryParam>& params) {
  std::string out;
  for (const GalleryParam& p : params) {
    // The separator goes in front of every entry but the first, which leaves none at the end.
    if (!out.empty()) out += "; ";
    out += p.key + " ";
    // The kind is a variant. Whatever is neither a Range nor a Choice is written as "bool", so a
    // further kind would need its own branch here or it would pass for a switch.
    if (const auto* r = std::get_if<GalleryParam::Range>(&p.kind))
      out += fmt::format("{}..{}={}", r->min, r->max, r->default_);
    else if (const auto* c = std::get_if<GalleryParam::Choice>(&p.kind))
      out += fmt::format("{}", fmt::join(c->options, "|"));
    else
      out += "bool";
  }
  return out;
}

// The colour entries of the effects that have them; each grammar lists them after its parameters.
const std::map<std::string, std::vector<std::string>> kColourEntries = {
    {"neonGlow", {"glowColor"}},
    {"diffuseGlow", {"background"}},
    {"stainedGlass", {"foreground"}},
    {"basRelief", {"foreground", "background"}},
    {"chalkCharcoal", {"foreground", "background"}},
    {"charcoal", {"foreground", "background"}},
    {"conteCrayon", {"foreground", "background"}},
    {"graphicPen", {"foreground", "background"}},
    {"halftonePattern", {"foreground", "background"}},
    {"notePaper", {"foreground", "background"}},
    {"photocopy", {"foreground", "background"}},
    {"plaster", {"foreground", "background"}},
    {"reticulation", {"foreground", "background"}},
    {"stamp", {"foreground", "background"}},
    {"tornEdges", {"foreground", "background"}},
    {"grain", {"foreground", "background"}},
};

// The grammar text written from a summary of the table above by the catalogue's rules: quoted
// keys, ranges as they are, choices in one pair of quotes, switches as bool, colours as json.
std::string written_grammar(std::string_view summary, const std::string& key) {
  std::vector<std::string> entries;
  // Each pass cuts one "key value" piece off the front of the view; the text itself is not copied
  // or changed.
  while (!summary.empty()) {
    // On the last piece this is npos, and substr(0, npos) then takes all that is left.
    const auto end = summary.find("; ");
    const std::string_view piece = summary.substr(0, end);
    // The first space parts key from value, which works because no key in the table contains a
    // space.
    const auto space = piece.find(' ');
    const std::string_view k = piece.substr(0, space), v = piece.substr(space + 1);
    // The value alone decides the form: ".." marks a range and the exact word "bool" a switch, and
    // the rest are choices. So "texture 1..3=1" becomes "texture":1..3=1, "invert bool" becomes
    // "invert":bool, and "patternType dot|circle|line" becomes "patternType":"dot|circle|line".
    const bool range = v.find("..") != std::string_view::npos;
    const bool quoted = !range && v != "bool";
    entries.push_back(fmt::format(R"("{}":{}{}{})", k, quoted ? "\"" : "", v, quoted ? "\"" : ""));
    // The last piece needs its own case: npos + 2 wraps round to 1, so without it the loop would
    // parse the same piece again from its second character instead of ending.
    summary = end == std::string_view::npos ? std::string_view() : summary.substr(end + 2);
  }
  // Colours come after all parameters and in the order of the map's vector, foreground before
  // background. Effects without an entry add nothing.
  if (const auto it = kColourEntries.find(key); it != kColourEntries.end())
    for (const auto& c : it->second) entries.push_back(fmt::format(R"("{}":json)", c));
  // In a fmt string a doubled brace prints one brace, so this is an opening brace, the joined
  // entries and a closing brace.
  return fmt::format("{{{}}}", fmt::join(entries, ","));
}

// Ties the parsed parameters and the raw grammar text to the same table row: params() is brought
// to the row's notation by summary(), and the row is brought to the grammar's notation by
// written_grammar(). A parser fault and a grammar change therefore show up in separate checks.
TEST(GalleryCatalogue, EveryEffectHasItsNameAndParameters) {
  // Fatal on purpose: the loop indexes the table up to kGalleryFilterCount and would read past its
  // end if rows were lacking.
  ASSERT_EQ(std::size(kCatalogue), kGalleryFilterCount);
  for (std::size_t i = 0; i < kGalleryFilterCount; ++i) {
    const auto effect = static_cast<GalleryFilter>(i);
    EXPECT_EQ(key(effect), kCatalogue[i].key);
    EXPECT_EQ(name(effect), kCatalogue[i].name);
    EXPECT_EQ(summary(params(effect)), kCatalogue[i].params) << kCatalogue[i].key;
    // Three spellings lead to the same effect: the bare key, the key behind "filter.gallery." and
    // the display name.
    EXPECT_EQ(from_key(kCatalogue[i].key), effect);
    EXPECT_EQ(from_key(std::string("filter.gallery.") + kCatalogue[i].key), effect);
    EXPECT_EQ(from_key(kCatalogue[i].name), effect);
    EXPECT_EQ(grammar(effect), written_grammar(kCatalogue[i].params, kCatalogue[i].key));
  }
  // One grammar spelled out in full, so that a mistake in written_grammar() cannot go unseen by
  // agreeing with the catalogue.
  EXPECT_EQ(grammar(GalleryFilter::ColoredPencil),
            R"({"pencilWidth":1..24=4,"strokePressure":0..15=8,"paperBrightness":0..50=25})");
  // These two effects share keys, limits, defaults and parameter order, and this holds them
  // together.
  EXPECT_EQ(params(GalleryFilter::DryBrush), params(GalleryFilter::Fresco));
}

// Keys must match in exact case, with or without the prefix, while display names match in any
// ASCII case. "DryBrush" thus fails both ways: wrong case for the key, no space for the name.
// Accents are not folded, so "Conte Crayon" finds nothing, and a prefix with no key after it finds
// nothing either.
TEST(GalleryCatalogue, LookupsByKeyAndDisplayName) {
  const struct {
    const char* text;
    std::optional<GalleryFilter> effect;
  } cases[] = {
      {"dryBrush", GalleryFilter::DryBrush},
      {"filter.gallery.dryBrush", GalleryFilter::DryBrush},
      {"Dry Brush", GalleryFilter::DryBrush},
      {"DRY BRUSH", GalleryFilter::DryBrush},
      {"chalk & charcoal", GalleryFilter::ChalkCharcoal},
      {"sumi-e", GalleryFilter::SumiE},
      {"CONTé CRAYON", GalleryFilter::ConteCrayon},
      {"Conte Crayon", std::nullopt},
      {"DryBrush", std::nullopt},
      {"FILTER.GALLERY.dryBrush", std::nullopt},
      {"filter.gallery.", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(from_key(c.text), c.effect) << c.text;
}

TEST(GalleryCatalogue, FreshEffectsHoldTheirDefaults) {
  const GalleryEffect neon(GalleryFilter::NeonGlow);
  // The map holds the numeric parameters only. The colour entry glowColor is absent from it, and
  // asking for it by key gives 0; colours live in the array members checked next.
  EXPECT_EQ(neon.values, (std::map<std::string, float>{{"glowBrightness", 15}, {"glowSize", 5}}));
  EXPECT_EQ(neon.get("glowColor"), 0.0f);
  EXPECT_EQ(neon.foreground, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(neon.background, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(neon.color, (std::array<float, 4>{0, 0, 1, 1}));
  // No seed is stored at first, which differs from a stored seed of 0; see seed_or_default() in
  // the next test.
  EXPECT_FALSE(neon.seed);

  GalleryEffect daubs(GalleryFilter::PaintDaubs);
  EXPECT_EQ(daubs.choice("brushType"), "simple");
  EXPECT_EQ(daubs.choice("sharpness"), "");
  // Writing to the map goes round set(), so the fraction stays. choice() cuts it off: 3.9 reads as
  // index 3, "wideSharp", where rounding would give "wideBlurry".
  daubs.values["brushType"] = 3.9f;
  EXPECT_EQ(daubs.choice("brushType"), "wideSharp");
  // The options have indexes 0 to 5. An index outside them reads as "simple" and is not pulled to
  // the nearest end, so 7 does not give "sparkle".
  daubs.values["brushType"] = 7;
  EXPECT_EQ(daubs.choice("brushType"), "simple");
  daubs.values["brushType"] = -2;
  EXPECT_EQ(daubs.choice("brushType"), "simple");
  // With the key gone altogether, choice() still answers with an option of the grammar.
  daubs.values.erase("brushType");
  EXPECT_EQ(daubs.choice("brushType"), "simple");
  EXPECT_EQ(daubs.get("sharpness"), 7.0f);

  const GalleryEffect texturizer(GalleryFilter::Texturizer);
  EXPECT_EQ(texturizer.get("invert"), 0.0f);
  EXPECT_EQ(texturizer.get("scaling"), 100.0f);
  // Both light lists name the same eight directions but start at different ones, and a fresh
  // effect holds the first. Index 1 is "topRight" for Texturizer and "bottomLeft" for Rough
  // Pastels, so a stored index must not be carried from one effect to another.
  EXPECT_EQ(texturizer.choice("light"), "top");
  EXPECT_EQ(GalleryEffect(GalleryFilter::RoughPastels).choice("light"), "bottom");
  // An effect without the key falls back to the grammar's default, then to 0.
  GalleryEffect emptied(GalleryFilter::Cutout);
  emptied.values.clear();
  EXPECT_EQ(emptied.get("numberOfLevels"), 4.0f);
  EXPECT_EQ(emptied.get("unknown"), 0.0f);
}

// Family, colour use and default seed of every effect, by key.
TEST(GalleryCatalogue, FamiliesColoursAndSeeds) {
  const struct {
    GalleryFamily family;
    const char* name;
    // In catalogue order, family after family, because the running count below is compared with
    // each effect's enum value.
    std::vector<const char*> keys;
  } families[] = {
      {GalleryFamily::Artistic,
       "Artistic",
       {"coloredPencil", "cutout", "dryBrush", "filmGrain", "fresco", "neonGlow", "paintDaubs",
        "paletteKnife", "plasticWrap", "posterEdges", "roughPastels", "smudgeStick", "sponge",
        "underpainting", "watercolor"}},
      {GalleryFamily::BrushStrokes,
       "Brush Strokes",
       {"accentedEdges", "angledStrokes", "crosshatch", "darkStrokes", "inkOutlines", "spatter",
        "sprayedStrokes", "sumiE"}},
      {GalleryFamily::Distort, "Distort", {"diffuseGlow", "glass", "oceanRipple"}},
      {GalleryFamily::Sketch,
       "Sketch",
       {"basRelief", "chalkCharcoal", "charcoal", "chrome", "conteCrayon", "graphicPen",
        "halftonePattern", "notePaper", "photocopy", "plaster", "reticulation", "stamp",
        "tornEdges", "waterPaper"}},
      {GalleryFamily::Stylize, "Stylize", {"glowingEdges"}},
      {GalleryFamily::Texture,
       "Texture",
       {"craquelure", "grain", "mosaicTiles", "patchwork", "stainedGlass", "texturizer"}},
  };
  // Runs on across the families without a reset: Artistic takes 0 to 14, so accentedEdges must be
  // 15, and Texture ends at 46.
  std::size_t listed = 0;
  for (const auto& f : families) {
    EXPECT_EQ(name(f.family), f.name);
    for (const char* k : f.keys) {
      const auto effect = parse_gallery_filter(k);
      // Fatal, since the next lines dereference the optional.
      ASSERT_TRUE(effect) << k;
      EXPECT_EQ(static_cast<std::size_t>(*effect), listed++) << k;
      EXPECT_EQ(family(*effect), f.family) << k;
    }
  }
  // Together with the index check above, this shows that each effect is listed exactly once and
  // none is left out.
  EXPECT_EQ(listed, kGalleryFilterCount);

  // Not the same set as the keys of kColourEntries: coloredPencil uses colours although its
  // grammar has no colour entry, so uses_colours() cannot be derived from the grammar.
  const std::set<std::string> colours = {
      "coloredPencil", "neonGlow",   "diffuseGlow",     "basRelief", "chalkCharcoal", "charcoal",
      "conteCrayon",   "graphicPen", "halftonePattern", "notePaper", "photocopy",     "plaster",
      "reticulation",  "stamp",      "tornEdges",       "grain",     "stainedGlass"};
  // Effects left out of this map must report a default seed of 0.
  const std::map<std::string, std::uint32_t> seeds = {
      {"filmGrain", 23068185},   {"smudgeStick", 6399750},      {"sponge", 218877241},
      {"spatter", 10738420},     {"sprayedStrokes", 893120664}, {"diffuseGlow", 325892160},
      {"oceanRipple", 64008840}, {"chalkCharcoal", 314004633},  {"graphicPen", 55993248},
      {"notePaper", 52642770},   {"reticulation", 301835400},   {"tornEdges", 461109340},
      {"waterPaper", 83852682},  {"craquelure", 495615720},     {"grain", 217582197},
      {"mosaicTiles", 25445584}, {"patchwork", 383529723},      {"stainedGlass", 319935998}};
  for (std::size_t i = 0; i < kGalleryFilterCount; ++i) {
    const auto effect = static_cast<GalleryFilter>(i);
    const std::string k(key(effect));
    EXPECT_EQ(uses_colours(effect), colours.contains(k)) << k;
    const auto seed = seeds.find(k);
    EXPECT_EQ(default_seed(effect), seed == seeds.end() ? 0u : seed->second) << k;
    GalleryEffect e(effect);
    EXPECT_EQ(e.seed_or_default(), default_seed(effect)) << k;
    // An explicit 0 counts as a seed and must not fall back to the default. For grain, the result
    // has to be 0 and not 217582197.
    e.seed = 0;
    EXPECT_EQ(e.seed_or_default(), 0u) << k;
  }
}

// The rules differ by kind. A range clamps, keeps fractions and turns NaN into its default. A
// choice rounds to the nearest index, with 2.5 going up to 3, then clamps to the options, and NaN
// gives 0. A switch stores 1 for anything that is not zero, NaN included. Colour keys and unknown
// keys store nothing.
TEST(GalleryCatalogue, SetFitsValuesToTheirParameter) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    GalleryFilter filter;
    const char* key;
    float value;
    std::optional<float> stored;  // nothing: the map keeps no such key
  } cases[] = {
      {GalleryFilter::NeonGlow, "glowSize", 100, 24},
      {GalleryFilter::NeonGlow, "glowSize", -100, -24},
      {GalleryFilter::NeonGlow, "glowSize", 3.5f, 3.5f},
      {GalleryFilter::NeonGlow, "glowSize", nan, 5},
      {GalleryFilter::NeonGlow, "glowColor", 1, std::nullopt},
      {GalleryFilter::NeonGlow, "unknown", 1, std::nullopt},
      {GalleryFilter::PaintDaubs, "brushType", 2.5f, 3},
      {GalleryFilter::PaintDaubs, "brushType", 2.49f, 2},
      {GalleryFilter::PaintDaubs, "brushType", 9, 5},
      {GalleryFilter::PaintDaubs, "brushType", -3, 0},
      {GalleryFilter::PaintDaubs, "brushType", nan, 0},
      {GalleryFilter::Texturizer, "invert", 0.2f, 1},
      {GalleryFilter::Texturizer, "invert", -0.0f, 0},
      {GalleryFilter::Texturizer, "invert", nan, 1},
  };
  for (const auto& c : cases) {
    GalleryEffect e(c.filter);
    // The constructor has already filled in the defaults. Without this erase, the NaN case of
    // glowSize would find 5 in the map even if set() had done nothing.
    e.values.erase(c.key);
    e.set(c.key, c.value);
    const auto it = e.values.find(c.key);
    // Fatal when presence is not as expected, so the iterator is dereferenced below only if it
    // points at an entry.
    ASSERT_EQ(it != e.values.end(), c.stored.has_value()) << c.key << " " << c.value;
    if (c.stored) {
      EXPECT_EQ(it->second, *c.stored) << c.key << " " << c.value;
    }
  }

  GalleryEffect daubs(GalleryFilter::PaintDaubs);
  // Option names match in any case, and the index is what gets stored: "sparkle" is the sixth
  // option, hence 5.
  EXPECT_TRUE(daubs.set_choice("brushType", "SPARKLE"));
  EXPECT_EQ(daubs.get("brushType"), 5.0f);
  EXPECT_EQ(daubs.choice("brushType"), "sparkle");
  // Near misses, parameters that are not choices and unknown keys are refused, and the two reads
  // after them show that a refused call leaves the stored values as they were.
  EXPECT_FALSE(daubs.set_choice("brushType", "sparkles"));
  EXPECT_FALSE(daubs.set_choice("sharpness", "simple"));
  EXPECT_FALSE(daubs.set_choice("unknown", "simple"));
  EXPECT_EQ(daubs.get("brushType"), 5.0f);
  EXPECT_EQ(daubs.get("sharpness"), 7.0f);
  GalleryEffect glass(GalleryFilter::Glass);
  EXPECT_TRUE(glass.set_choice("texture", "TinyLens"));
  // The name comes back in the grammar's spelling, not in the caller's.
  EXPECT_EQ(glass.choice("texture"), "tinyLens");
}

}  // namespace
}  // namespace artistic_test
