// The Filter Gallery catalogue: effect names, the parameters parsed from each effect's grammar,
// lookups by key and display name, and the values of a fresh effect.
#include "corvanthel_algo/artistic.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

using namespace corvanthel_algo::artistic;

// Every effect: key, display name and its parameters as "key min..max=default", "key bool" or
// "key option|option|...", in grammar order.
constexpr struct {
  const char* key;
  const char* name;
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

std::string summary(const std::vector<GalleryParam>& params) {
  std::string out;
  for (const GalleryParam& p : params) {
    if (!out.empty()) out += "; ";
    out += p.key + " ";
    if (const auto* r = std::get_if<GalleryParam::Range>(&p.kind))
      out += fmt::format("{}..{}={}", r->min, r->max, r->default_);
    else if (const auto* c = std::get_if<GalleryParam::Choice>(&p.kind))
      out += fmt::format("{}", fmt::join(c->options, "|"));
    else
      out += "bool";
  }
  return out;
}

TEST(GalleryCatalogue, EveryEffectHasItsNameAndParameters) {
  ASSERT_EQ(std::size(kCatalogue), kGalleryFilterCount);
  for (std::size_t i = 0; i < kGalleryFilterCount; ++i) {
    const auto effect = static_cast<GalleryFilter>(i);
    EXPECT_EQ(key(effect), kCatalogue[i].key);
    EXPECT_EQ(name(effect), kCatalogue[i].name);
    EXPECT_EQ(summary(params(effect)), kCatalogue[i].params) << kCatalogue[i].key;
    EXPECT_EQ(from_key(kCatalogue[i].key), effect);
    EXPECT_EQ(from_key(std::string("filter.gallery.") + kCatalogue[i].key), effect);
    EXPECT_EQ(from_key(kCatalogue[i].name), effect);
  }
  EXPECT_EQ(grammar(GalleryFilter::ColoredPencil),
            R"({"pencilWidth":1..24=4,"strokePressure":0..15=8,"paperBrightness":0..50=25})");
  EXPECT_EQ(params(GalleryFilter::DryBrush), params(GalleryFilter::Fresco));
}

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
  EXPECT_EQ(neon.values, (std::map<std::string, float>{{"glowBrightness", 15}, {"glowSize", 5}}));
  EXPECT_EQ(neon.get("glowColor"), 0.0f);
  EXPECT_EQ(neon.foreground, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(neon.background, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(neon.color, (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_FALSE(neon.seed);

  GalleryEffect daubs(GalleryFilter::PaintDaubs);
  EXPECT_EQ(daubs.choice("brushType"), "simple");
  EXPECT_EQ(daubs.choice("sharpness"), "");
  daubs.values["brushType"] = 3.9f;
  EXPECT_EQ(daubs.choice("brushType"), "wideSharp");
  daubs.values["brushType"] = 7;
  EXPECT_EQ(daubs.choice("brushType"), "simple");
  daubs.values["brushType"] = -2;
  EXPECT_EQ(daubs.choice("brushType"), "simple");
  daubs.values.erase("brushType");
  EXPECT_EQ(daubs.choice("brushType"), "simple");
  EXPECT_EQ(daubs.get("sharpness"), 7.0f);

  const GalleryEffect texturizer(GalleryFilter::Texturizer);
  EXPECT_EQ(texturizer.get("invert"), 0.0f);
  EXPECT_EQ(texturizer.get("scaling"), 100.0f);
  EXPECT_EQ(texturizer.choice("light"), "top");
  EXPECT_EQ(GalleryEffect(GalleryFilter::RoughPastels).choice("light"), "bottom");
  // An effect without the key falls back to the grammar's default, then to 0.
  GalleryEffect emptied(GalleryFilter::Cutout);
  emptied.values.clear();
  EXPECT_EQ(emptied.get("numberOfLevels"), 4.0f);
  EXPECT_EQ(emptied.get("unknown"), 0.0f);
}

}  // namespace
