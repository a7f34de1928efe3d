// The Filter Gallery catalogue: keys, display names and the typed parameter entries of the 47
// effects (their grammar texts written from the entries), and the parameter values of one effect.
#include "corvanthel_algo/artistic.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "corvanthel_base/enum_names.hpp"

namespace corvanthel_algo::artistic {

namespace {

// The words stand in enum order, since a filter's value selects its word. The assertion below
// checks only their number, so two swapped words would still compile.
constexpr auto kKeys = corvanthel_base::enum_names<GalleryFilter>(
    "coloredPencil", "cutout", "dryBrush", "filmGrain", "fresco", "neonGlow", "paintDaubs",
    "paletteKnife", "plasticWrap", "posterEdges", "roughPastels", "smudgeStick", "sponge",
    "underpainting", "watercolor", "accentedEdges", "angledStrokes", "crosshatch", "darkStrokes",
    "inkOutlines", "spatter", "sprayedStrokes", "sumiE", "diffuseGlow", "glass", "oceanRipple",
    "basRelief", "chalkCharcoal", "charcoal", "chrome", "conteCrayon", "graphicPen",
    "halftonePattern", "notePaper", "photocopy", "plaster", "reticulation", "stamp", "tornEdges",
    "waterPaper", "glowingEdges", "craquelure", "grain", "mosaicTiles", "patchwork", "stainedGlass",
    "texturizer");
static_assert(kKeys.size() == kGalleryFilterCount);

constexpr auto kFamilyNames = corvanthel_base::enum_names<GalleryFamily>(
    "Artistic", "Brush Strokes", "Distort", "Sketch", "Stylize", "Texture");

// The index of the first effect of each family and one past the last effect; the catalogue lists
// the families in order.
constexpr std::array<std::size_t, 7> kFamilyStarts = {0, 15, 23, 26, 40, 41, kGalleryFilterCount};

// Ties an effect to the seed that default_seed hands out for it. The table is searched by filter,
// so its order is free, and an effect without a row gets seed 0.
struct Seed {
  GalleryFilter filter;
  std::uint32_t seed;
};

constexpr Seed kDefaultSeeds[] = {
    {GalleryFilter::FilmGrain, 23068185},       {GalleryFilter::SmudgeStick, 6399750},
    {GalleryFilter::Sponge, 218877241},         {GalleryFilter::Spatter, 10738420},
    {GalleryFilter::SprayedStrokes, 893120664}, {GalleryFilter::DiffuseGlow, 325892160},
    {GalleryFilter::OceanRipple, 64008840},     {GalleryFilter::ChalkCharcoal, 314004633},
    {GalleryFilter::GraphicPen, 55993248},      {GalleryFilter::NotePaper, 52642770},
    {GalleryFilter::Reticulation, 301835400},   {GalleryFilter::TornEdges, 461109340},
    {GalleryFilter::WaterPaper, 83852682},      {GalleryFilter::Craquelure, 495615720},
    {GalleryFilter::Grain, 217582197},          {GalleryFilter::MosaicTiles, 25445584},
    {GalleryFilter::Patchwork, 383529723},      {GalleryFilter::StainedGlass, 319935998},
};

// The option words of the choices, each list in its order (the first is value 0).
constexpr std::string_view kOptionsDaubTypes[] = {"simple",    "lightRough", "darkRough",
                                                  "wideSharp", "wideBlurry", "sparkle"};
// A choice is stored as the index of its word, so reordering or inserting words changes what an
// already stored value means.
constexpr std::string_view kOptionsTextures[] = {"canvas", "brick", "burlap", "sandstone"};
// This list and the next hold the same eight words, four places apart. "top" is 4 here and 0
// there, so a stored light value cannot be carried from an effect using one list to an effect
// using the other.
constexpr std::string_view kOptionsLightsFromBottom[] = {
    "bottom", "bottomLeft", "left", "topLeft", "top", "topRight", "right", "bottomRight"};
constexpr std::string_view kOptionsLightsFromTop[] = {
    "top", "topRight", "right", "bottomRight", "bottom", "bottomLeft", "left", "topLeft"};
constexpr std::string_view kOptionsStrokeDirections[] = {"rightDiagonal", "horizontal",
                                                         "leftDiagonal", "vertical"};
// "canvas" is value 2 in this list but value 0 in kOptionsTextures, although both serve an entry
// keyed "texture".
constexpr std::string_view kOptionsGlassTextures[] = {"frosted", "blocks", "canvas", "tinyLens"};
constexpr std::string_view kOptionsPatternTypes[] = {"dot", "circle", "line"};
constexpr std::string_view kOptionsGrainTypes[] = {
    "regular",  "soft",     "sprinkles",  "clumped",  "contrasty",
    "enlarged", "stippled", "horizontal", "vertical", "speckle"};

// The fallback must lie within lo..hi, because the GalleryEffect constructor stores it without
// clamping. All three numbers should be whole, as grammar cuts them to integers when it writes
// them.
constexpr GallerySpec gallery_range(std::string_view key, float lo, float hi, float fallback) {
  return {key, GallerySpec::Kind::Range, lo, hi, fallback, {}};
}
// The zero fallback makes the first word of the list the default. The spec only refers to the
// words, so options must outlive it, as the constexpr arrays above do.
constexpr GallerySpec gallery_choice(std::string_view key,
                                     std::span<const std::string_view> options) {
  return {key, GallerySpec::Kind::Choice, 0.0f, 0.0f, 0.0f, options};
}
// The zeros make the flag start switched off; the bounds are not read for this kind.
constexpr GallerySpec gallery_flag(std::string_view key) {
  return {key, GallerySpec::Kind::Bool, 0.0f, 0.0f, 0.0f, {}};
}
// A colour entry carries only its key. It shows up in specs and grammar, while params leaves it
// out, so it never becomes a number that get or set can reach through the parameter list.
constexpr GallerySpec gallery_colour(std::string_view key) {
  return {key, GallerySpec::Kind::Colour, 0.0f, 0.0f, 0.0f, {}};
}

// The order of entries in each of these arrays is the order in which grammar and params list them.
// Keys need to be unique within one array, because find_param stops at the first match and the
// value map holds one number per key.
constexpr GallerySpec kParamsOfColoredPencil[] = {gallery_range("pencilWidth", 1, 24, 4),
                                                  gallery_range("strokePressure", 0, 15, 8),
                                                  gallery_range("paperBrightness", 0, 50, 25)};
constexpr GallerySpec kParamsOfCutout[] = {gallery_range("numberOfLevels", 2, 8, 4),
                                           gallery_range("edgeSimplicity", 0, 10, 4),
                                           gallery_range("edgeFidelity", 1, 3, 2)};
constexpr GallerySpec kParamsOfDryBrush[] = {gallery_range("brushSize", 0, 10, 2),
                                             gallery_range("brushDetail", 0, 10, 8),
                                             gallery_range("texture", 1, 3, 1)};
// "intensity" ends at 10 here but at 100 for Grain; a range belongs to the effect and key
// together, not to the key alone.
constexpr GallerySpec kParamsOfFilmGrain[] = {gallery_range("grain", 0, 20, 4),
                                              gallery_range("highlightArea", 0, 20, 0),
                                              gallery_range("intensity", 0, 10, 10)};
// The entries equal those of Dry Brush but are kept as a separate array, so either effect can
// change without touching the other.
constexpr GallerySpec kParamsOfFresco[] = {gallery_range("brushSize", 0, 10, 2),
                                           gallery_range("brushDetail", 0, 10, 8),
                                           gallery_range("texture", 1, 3, 1)};
// This is the one range in the catalogue that goes below zero. The colour key "glowColor" is not
// among the two names that uses_colours looks for, which is why that function tests for this
// effect by itself.
constexpr GallerySpec kParamsOfNeonGlow[] = {gallery_range("glowSize", -24, 24, 5),
                                             gallery_range("glowBrightness", 0, 50, 15),
                                             gallery_colour("glowColor")};
constexpr GallerySpec kParamsOfPaintDaubs[] = {gallery_range("brushSize", 1, 50, 8),
                                               gallery_range("sharpness", 0, 40, 7),
                                               gallery_choice("brushType", kOptionsDaubTypes)};
constexpr GallerySpec kParamsOfPaletteKnife[] = {gallery_range("strokeSize", 1, 50, 25),
                                                 gallery_range("strokeDetail", 1, 3, 3),
                                                 gallery_range("softness", 0, 10, 0)};
constexpr GallerySpec kParamsOfPlasticWrap[] = {gallery_range("highlightStrength", 0, 20, 15),
                                                gallery_range("detail", 1, 15, 9),
                                                gallery_range("smoothness", 1, 15, 7)};
constexpr GallerySpec kParamsOfPosterEdges[] = {gallery_range("edgeThickness", 0, 10, 2),
                                                gallery_range("edgeIntensity", 0, 10, 1),
                                                gallery_range("posterization", 0, 6, 2)};
// The light counts from "bottom", so the default 0 means light from below, while Underpainting,
// with the same keys, starts from "top".
constexpr GallerySpec kParamsOfRoughPastels[] = {gallery_range("strokeLength", 0, 40, 6),
                                                 gallery_range("strokeDetail", 1, 20, 4),
                                                 gallery_choice("texture", kOptionsTextures),
                                                 gallery_range("scaling", 50, 200, 100),
                                                 gallery_range("relief", 0, 50, 20),
                                                 gallery_choice("light", kOptionsLightsFromBottom),
                                                 gallery_flag("invert")};
constexpr GallerySpec kParamsOfSmudgeStick[] = {gallery_range("strokeLength", 0, 10, 2),
                                                gallery_range("highlightArea", 0, 20, 0),
                                                gallery_range("intensity", 0, 10, 10)};
constexpr GallerySpec kParamsOfSponge[] = {gallery_range("brushSize", 0, 10, 2),
                                           gallery_range("definition", 0, 25, 12),
                                           gallery_range("smoothness", 1, 15, 5)};
// Shares its last five keys with Rough Pastels, but relief starts at 4 instead of 20.
constexpr GallerySpec kParamsOfUnderpainting[] = {gallery_range("brushSize", 0, 40, 6),
                                                  gallery_range("textureCoverage", 0, 40, 16),
                                                  gallery_choice("texture", kOptionsTextures),
                                                  gallery_range("scaling", 50, 200, 100),
                                                  gallery_range("relief", 0, 50, 4),
                                                  gallery_choice("light", kOptionsLightsFromTop),
                                                  gallery_flag("invert")};
constexpr GallerySpec kParamsOfWatercolor[] = {gallery_range("brushDetail", 1, 14, 9),
                                               gallery_range("shadowIntensity", 0, 10, 1),
                                               gallery_range("texture", 1, 3, 1)};
constexpr GallerySpec kParamsOfAccentedEdges[] = {gallery_range("edgeWidth", 1, 14, 2),
                                                  gallery_range("edgeBrightness", 0, 50, 38),
                                                  gallery_range("smoothness", 1, 15, 5)};
constexpr GallerySpec kParamsOfAngledStrokes[] = {gallery_range("directionBalance", 0, 100, 50),
                                                  gallery_range("strokeLength", 3, 50, 15),
                                                  gallery_range("sharpness", 0, 10, 3)};
constexpr GallerySpec kParamsOfCrosshatch[] = {gallery_range("strokeLength", 3, 50, 9),
                                               gallery_range("sharpness", 0, 20, 6),
                                               gallery_range("strength", 1, 3, 1)};
constexpr GallerySpec kParamsOfDarkStrokes[] = {gallery_range("balance", 0, 10, 5),
                                                gallery_range("blackIntensity", 0, 10, 6),
                                                gallery_range("whiteIntensity", 0, 10, 2)};
constexpr GallerySpec kParamsOfInkOutlines[] = {gallery_range("strokeLength", 1, 50, 4),
                                                gallery_range("darkIntensity", 0, 50, 20),
                                                gallery_range("lightIntensity", 0, 50, 10)};
constexpr GallerySpec kParamsOfSpatter[] = {gallery_range("sprayRadius", 0, 25, 10),
                                            gallery_range("smoothness", 1, 15, 5)};
// The direction words are shared with Graphic Pen, so "horizontal" is value 1 in both effects.
constexpr GallerySpec kParamsOfSprayedStrokes[] = {
    gallery_range("strokeLength", 0, 20, 12), gallery_range("sprayRadius", 0, 25, 7),
    gallery_choice("strokeDirection", kOptionsStrokeDirections)};
constexpr GallerySpec kParamsOfSumiE[] = {gallery_range("strokeWidth", 3, 15, 10),
                                          gallery_range("strokePressure", 0, 15, 2),
                                          gallery_range("contrast", 0, 40, 16)};
// Names a background but no foreground, which is enough for uses_colours to return true.
constexpr GallerySpec kParamsOfDiffuseGlow[] = {
    gallery_range("graininess", 0, 10, 6), gallery_range("glowAmount", 0, 20, 10),
    gallery_range("clearAmount", 0, 20, 15), gallery_colour("background")};
// Has texture, scaling and invert like the textured effects, but neither relief nor light; asking
// for those keys gives 0 and setting them does nothing.
constexpr GallerySpec kParamsOfGlass[] = {
    gallery_range("distortion", 0, 20, 5), gallery_range("smoothness", 1, 15, 3),
    gallery_choice("texture", kOptionsGlassTextures), gallery_range("scaling", 50, 200, 100),
    gallery_flag("invert")};
constexpr GallerySpec kParamsOfOceanRipple[] = {gallery_range("rippleSize", 1, 15, 9),
                                                gallery_range("rippleMagnitude", 0, 20, 9)};
// The second effect whose light counts from "bottom"; Conté Crayon, Plaster and Texturizer count
// from "top".
constexpr GallerySpec kParamsOfBasRelief[] = {
    gallery_range("detail", 1, 15, 13), gallery_range("smoothness", 1, 15, 3),
    gallery_choice("light", kOptionsLightsFromBottom), gallery_colour("foreground"),
    gallery_colour("background")};
constexpr GallerySpec kParamsOfChalkCharcoal[] = {
    gallery_range("charcoalArea", 0, 20, 6), gallery_range("chalkArea", 0, 20, 6),
    gallery_range("strokePressure", 0, 5, 1), gallery_colour("foreground"),
    gallery_colour("background")};
// "lightDarkBalance" runs to 100 with 50 as its default here and for Graphic Pen, but only to 50
// with 25 as its default for Stamp.
constexpr GallerySpec kParamsOfCharcoal[] = {
    gallery_range("charcoalThickness", 1, 7, 1), gallery_range("detail", 0, 5, 5),
    gallery_range("lightDarkBalance", 0, 100, 50), gallery_colour("foreground"),
    gallery_colour("background")};
constexpr GallerySpec kParamsOfChrome[] = {gallery_range("detail", 0, 10, 4),
                                           gallery_range("smoothness", 0, 10, 7)};
// Nine entries, of which the two colours are dropped by params, so a new effect starts with seven
// stored values.
constexpr GallerySpec kParamsOfConteCrayon[] = {gallery_range("foregroundLevel", 1, 15, 11),
                                                gallery_range("backgroundLevel", 1, 15, 7),
                                                gallery_choice("texture", kOptionsTextures),
                                                gallery_range("scaling", 50, 200, 100),
                                                gallery_range("relief", 0, 50, 4),
                                                gallery_choice("light", kOptionsLightsFromTop),
                                                gallery_flag("invert"),
                                                gallery_colour("foreground"),
                                                gallery_colour("background")};
constexpr GallerySpec kParamsOfGraphicPen[] = {
    gallery_range("strokeLength", 1, 15, 15), gallery_range("lightDarkBalance", 0, 100, 50),
    gallery_choice("strokeDirection", kOptionsStrokeDirections), gallery_colour("foreground"),
    gallery_colour("background")};
constexpr GallerySpec kParamsOfHalftonePattern[] = {
    gallery_range("size", 1, 12, 1), gallery_range("contrast", 0, 50, 5),
    gallery_choice("patternType", kOptionsPatternTypes), gallery_colour("foreground"),
    gallery_colour("background")};
constexpr GallerySpec kParamsOfNotePaper[] = {
    gallery_range("imageBalance", 0, 50, 25), gallery_range("graininess", 0, 20, 10),
    gallery_range("relief", 0, 25, 11), gallery_colour("foreground"), gallery_colour("background")};
constexpr GallerySpec kParamsOfPhotocopy[] = {
    gallery_range("detail", 1, 24, 7), gallery_range("darkness", 1, 50, 8),
    gallery_colour("foreground"), gallery_colour("background")};
constexpr GallerySpec kParamsOfPlaster[] = {
    gallery_range("imageBalance", 0, 50, 20), gallery_range("smoothness", 1, 15, 2),
    gallery_choice("light", kOptionsLightsFromTop), gallery_colour("foreground"),
    gallery_colour("background")};
constexpr GallerySpec kParamsOfReticulation[] = {
    gallery_range("density", 0, 50, 12), gallery_range("foregroundLevel", 0, 50, 40),
    gallery_range("backgroundLevel", 0, 50, 5), gallery_colour("foreground"),
    gallery_colour("background")};
// Smoothness reaches 50 here, whereas most other effects with that key stop at 15, so set clamps
// the same number differently: 30 stays 30 for Stamp and becomes 15 for Plaster.
constexpr GallerySpec kParamsOfStamp[] = {
    gallery_range("lightDarkBalance", 0, 50, 25), gallery_range("smoothness", 1, 50, 5),
    gallery_colour("foreground"), gallery_colour("background")};
constexpr GallerySpec kParamsOfTornEdges[] = {
    gallery_range("imageBalance", 0, 50, 25), gallery_range("smoothness", 1, 15, 11),
    gallery_range("contrast", 1, 25, 17), gallery_colour("foreground"),
    gallery_colour("background")};
constexpr GallerySpec kParamsOfWaterPaper[] = {gallery_range("fiberLength", 3, 50, 15),
                                               gallery_range("brightness", 0, 100, 60),
                                               gallery_range("contrast", 0, 100, 80)};
constexpr GallerySpec kParamsOfGlowingEdges[] = {gallery_range("edgeWidth", 1, 14, 2),
                                                 gallery_range("edgeBrightness", 0, 20, 6),
                                                 gallery_range("smoothness", 1, 15, 5)};
constexpr GallerySpec kParamsOfCraquelure[] = {gallery_range("crackSpacing", 2, 100, 15),
                                               gallery_range("crackDepth", 0, 10, 6),
                                               gallery_range("crackBrightness", 0, 10, 9)};
// The grain type has ten words, so its stored values run from 0 to 9 and set holds larger numbers
// at 9, "speckle".
constexpr GallerySpec kParamsOfGrain[] = {
    gallery_range("intensity", 0, 100, 40), gallery_range("contrast", 0, 100, 50),
    gallery_choice("grainType", kOptionsGrainTypes), gallery_colour("foreground"),
    gallery_colour("background")};
constexpr GallerySpec kParamsOfMosaicTiles[] = {gallery_range("tileSize", 2, 100, 12),
                                                gallery_range("groutWidth", 1, 15, 3),
                                                gallery_range("lightenGrout", 0, 10, 9)};
constexpr GallerySpec kParamsOfPatchwork[] = {gallery_range("squareSize", 0, 10, 4),
                                              gallery_range("relief", 0, 25, 8)};
// Names a foreground but no background, which also satisfies uses_colours.
constexpr GallerySpec kParamsOfStainedGlass[] = {
    gallery_range("cellSize", 2, 50, 10), gallery_range("borderThickness", 1, 20, 4),
    gallery_range("lightIntensity", 0, 10, 3), gallery_colour("foreground")};
constexpr GallerySpec kParamsOfTexturizer[] = {
    gallery_choice("texture", kOptionsTextures), gallery_range("scaling", 50, 200, 100),
    gallery_range("relief", 0, 50, 4), gallery_choice("light", kOptionsLightsFromTop),
    gallery_flag("invert")};

// Pairs a display name with a view of one entry array above; it owns neither.
struct Entry {
  std::string_view name;
  std::span<const GallerySpec> specs;
};

// Rows are found by enum value and so must keep the order of kKeys. Too many rows fail to compile,
// but too few would leave empty names and no entries at the end.
constexpr std::array<Entry, kGalleryFilterCount> kCatalogue = {{
    {"Colored Pencil", kParamsOfColoredPencil},
    {"Cutout", kParamsOfCutout},
    {"Dry Brush", kParamsOfDryBrush},
    {"Film Grain", kParamsOfFilmGrain},
    {"Fresco", kParamsOfFresco},
    {"Neon Glow", kParamsOfNeonGlow},
    {"Paint Daubs", kParamsOfPaintDaubs},
    {"Palette Knife", kParamsOfPaletteKnife},
    {"Plastic Wrap", kParamsOfPlasticWrap},
    {"Poster Edges", kParamsOfPosterEdges},
    {"Rough Pastels", kParamsOfRoughPastels},
    {"Smudge Stick", kParamsOfSmudgeStick},
    {"Sponge", kParamsOfSponge},
    {"Underpainting", kParamsOfUnderpainting},
    {"Watercolor", kParamsOfWatercolor},
    {"Accented Edges", kParamsOfAccentedEdges},
    {"Angled Strokes", kParamsOfAngledStrokes},
    {"Crosshatch", kParamsOfCrosshatch},
    {"Dark Strokes", kParamsOfDarkStrokes},
    {"Ink Outlines", kParamsOfInkOutlines},
    {"Spatter", kParamsOfSpatter},
    {"Sprayed Strokes", kParamsOfSprayedStrokes},
    {"Sumi-e", kParamsOfSumiE},
    {"Diffuse Glow", kParamsOfDiffuseGlow},
    {"Glass", kParamsOfGlass},
    {"Ocean Ripple", kParamsOfOceanRipple},
    {"Bas Relief", kParamsOfBasRelief},
    {"Chalk & Charcoal", kParamsOfChalkCharcoal},
    {"Charcoal", kParamsOfCharcoal},
    {"Chrome", kParamsOfChrome},
    {"Conté Crayon", kParamsOfConteCrayon},
    {"Graphic Pen", kParamsOfGraphicPen},
    {"Halftone Pattern", kParamsOfHalftonePattern},
    {"Note Paper", kParamsOfNotePaper},
    {"Photocopy", kParamsOfPhotocopy},
    {"Plaster", kParamsOfPlaster},
    {"Reticulation", kParamsOfReticulation},
    {"Stamp", kParamsOfStamp},
    {"Torn Edges", kParamsOfTornEdges},
    {"Water Paper", kParamsOfWaterPaper},
    {"Glowing Edges", kParamsOfGlowingEdges},
    {"Craquelure", kParamsOfCraquelure},
    {"Grain", kParamsOfGrain},
    {"Mosaic Tiles", kParamsOfMosaicTiles},
    {"Patchwork", kParamsOfPatchwork},
    {"Stained Glass", kParamsOfStainedGlass},
    {"Texturizer", kParamsOfTexturizer},
}};

// from_key accepts text with or without this prefix.
constexpr std::string_view kPrefix = "filter.gallery.";
// Folds A to Z only, whatever the locale. The bytes of the é in "Conté Crayon" therefore have to
// match exactly, and a name typed with a capital É is not recognised.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  // The size test has to come first, since this form of std::equal reads as many characters from b
  // as a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// The result points into the given list, so the list must outlive it; the callers keep theirs in a
// local variable. Null means the effect has no such parameter, which includes keys of colour
// entries.
const GalleryParam* find_param(const std::vector<GalleryParam>& list, std::string_view key) {
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const GalleryParam& p) { return p.key == key; });
  return it == list.end() ? nullptr : &*it;
}

// Choices and flags have no default of their own, so they start at 0: the first word, or off.
float default_of(const GalleryParam& p) {
  if (const auto* r = std::get_if<GalleryParam::Range>(&p.kind)) return r->default_;
  return 0.0f;
}

// A value outside the enum is taken as effect 0, Colored Pencil, instead of reading past the
// catalogue. name, specs, grammar and family all rely on this.
std::size_t index_of(GalleryFilter filter) {
  const auto i = static_cast<std::size_t>(filter);
  return i < kGalleryFilterCount ? i : 0;
}

}  // namespace

// Goes straight to the key table, without the fallback of index_of.
std::string_view key(GalleryFilter filter) { return kKeys.name(filter); }
std::optional<GalleryFilter> parse_gallery_filter(std::string_view key) { return kKeys.parse(key); }

std::string_view name(GalleryFilter filter) { return kCatalogue[index_of(filter)].name; }
std::span<const GallerySpec> specs(GalleryFilter filter) {
  return kCatalogue[index_of(filter)].specs;
}

// Builds one brace-enclosed text per effect. Spatter, for example, gives
// {"sprayRadius":0..25=10,"smoothness":1..15=5}, and Neon Glow's glowColor appears as
// "glowColor":json. The first call builds the texts of all effects; initialisation of a local
// static runs once even when threads arrive together, so the returned view stays valid afterwards.
std::string_view grammar(GalleryFilter filter) {
  // Written once from the entries, kept for the life of the program.
  static const std::array<std::string, kGalleryFilterCount> texts = [] {
    std::array<std::string, kGalleryFilterCount> out;
    for (std::size_t i = 0; i < kGalleryFilterCount; ++i) {
      std::string& text = out[i];
      text = "{";
      for (const GallerySpec& spec : kCatalogue[i].specs) {
        // A length above 1 means an entry already follows the opening brace, so a comma is due.
        if (text.size() > 1) text += ',';
        text += '"';
        text += spec.key;
        text += "\":";
        const auto whole = [](float v) { return std::to_string(static_cast<int>(v)); };
        switch (spec.kind) {
          case GallerySpec::Kind::Range:
            text += whole(spec.min) + ".." + whole(spec.max) + "=" + whole(spec.fallback);
            break;
          // The words are joined by bars inside one pair of quotes. No default is written; it is
          // the first word.
          case GallerySpec::Kind::Choice:
            text += '"';
            for (std::size_t k = 0; k < spec.options.size(); ++k) {
              if (k > 0) text += '|';
              text += spec.options[k];
            }
            text += '"';
            break;
          case GallerySpec::Kind::Bool: text += "bool"; break;
          case GallerySpec::Kind::Colour: text += "json"; break;
        }
      }
      text += '}';
    }
    return out;
  }();
  return texts[index_of(filter)];
}

// Accepts a key in its exact spelling or a display name in any ASCII case, so
// "filter.gallery.cutout", "cutout" and "DRY BRUSH" all resolve, whereas "DRYBRUSH" does not. Text
// that matches neither gives an empty optional.
std::optional<GalleryFilter> from_key(std::string_view text) {
  // The prefix is matched case-sensitively and removed once; what remains may still be a key or a
  // display name.
  if (text.size() >= kPrefix.size() && text.starts_with(kPrefix))
    text.remove_prefix(kPrefix.size());
  for (std::size_t i = 0; i < kGalleryFilterCount; ++i) {
    const auto filter = static_cast<GalleryFilter>(i);
    // Both forms are tried for one effect before moving on, so the lowest index would win if a
    // name of one effect equalled the key of another.
    if (text == key(filter) || equal_ascii_nocase(text, kCatalogue[i].name)) return filter;
  }
  return std::nullopt;
}

std::string_view name(GalleryFamily family) { return kFamilyNames.name(family); }

GalleryFamily family(GalleryFilter filter) {
  const std::size_t i = index_of(filter);
  // Moves on while the effect lies at or past the start of the next family. Glass has index 24: it
  // passes 15 and 23, stops before 26, and gives family 2, "Distort". The last start equals the
  // effect count, which is above anything index_of returns, so the loop ends inside the table.
  std::size_t f = 0;
  while (i >= kFamilyStarts[f + 1]) ++f;
  return static_cast<GalleryFamily>(f);
}

bool uses_colours(GalleryFilter filter) {
  // Colored Pencil and Neon Glow take their paper and glow from the caller without naming a
  // foreground or background entry; every other effect names one among its entries.
  if (filter == GalleryFilter::ColoredPencil || filter == GalleryFilter::NeonGlow) return true;
  // Either key is enough. The kind is tested as well as the name, so a number that happened to be
  // keyed "background" would not count.
  return std::ranges::any_of(specs(filter), [](const GallerySpec& spec) {
    return spec.kind == GallerySpec::Kind::Colour &&
           (spec.key == "foreground" || spec.key == "background");
  });
}

// Gives 0 for effects that have no row in the table, such as Cutout.
std::uint32_t default_seed(GalleryFilter filter) {
  for (const Seed& s : kDefaultSeeds)
    if (s.filter == filter) return s.seed;
  return 0;
}

// Turns the static entries into parameters that own their strings, built anew on each call. Colour
// entries are left out, so the result can be shorter than specs: Neon Glow has three entries and
// two parameters.
std::vector<GalleryParam> params(GalleryFilter filter) {
  std::vector<GalleryParam> out;
  for (const GallerySpec& spec : specs(filter)) {
    std::string key(spec.key);
    switch (spec.kind) {
      case GallerySpec::Kind::Range:
        out.push_back({std::move(key), GalleryParam::Range{spec.min, spec.max, spec.fallback}});
        break;
      case GallerySpec::Kind::Choice: {
        GalleryParam::Choice choice;
        // The words are copied, so the caller's list does not depend on the static arrays.
        for (std::string_view option : spec.options) choice.options.emplace_back(option);
        out.push_back({std::move(key), std::move(choice)});
        break;
      }
      case GallerySpec::Kind::Bool: out.push_back({std::move(key), GalleryParam::Bool{}}); break;
      // Nothing is added and the copied key is simply discarded.
      case GallerySpec::Kind::Colour: break;
    }
  }
  return out;
}

// Stores the default of each parameter under its key, so a new effect is complete before any call
// to set. The three colours are set separately because params supplies no colour entries.
GalleryEffect::GalleryEffect(GalleryFilter effect)
    : filter(effect),
      foreground{0.0f, 0.0f, 0.0f, 1.0f},
      background{1.0f, 1.0f, 1.0f, 1.0f},
      color{0.0f, 0.0f, 1.0f, 1.0f} {
  // The stored values belong to the effect given here, and get finds them by key alone. Since keys
  // such as "smoothness" recur with other ranges, a different effect calls for a new object.
  for (const GalleryParam& p : params(effect)) values.insert_or_assign(p.key, default_of(p));
}

// A stored number comes back as it is, without a range check. If none is stored, the parameter's
// default is used, and a key the effect does not have gives 0.
float GalleryEffect::get(std::string_view key) const {
  if (const auto it = values.find(std::string(key)); it != values.end()) return it->second;
  const auto list = params(filter);
  const GalleryParam* p = find_param(list, key);
  return p ? default_of(*p) : 0.0f;
}

// Returns the word for the stored index, or an empty string when the key is not a choice of this
// effect. Fractions are cut off, not rounded: for Grain's grainType, 7.9 gives word 7,
// "horizontal".
std::string GalleryEffect::choice(std::string_view key) const {
  const auto list = params(filter);
  const GalleryParam* p = find_param(list, key);
  const auto* c = p ? std::get_if<GalleryParam::Choice>(&p->kind) : nullptr;
  if (!c || c->options.empty()) return {};
  const float v = get(key);
  // NaN and negative numbers count as 0, the first word.
  const double raised = std::isnan(v) || v < 0.0f ? 0.0 : static_cast<double>(v);
  const double index = std::trunc(raised);
  // The comparison is made in double before the cast, as an infinite or huge value has no defined
  // conversion to an index. An index past the end gives the first word, so 12 for grainType reads
  // as "regular", whereas set would have stored 9.
  return index < static_cast<double>(c->options.size())
             ? c->options[static_cast<std::size_t>(index)]
             : c->options.front();
}

// Brings the number into the form its parameter kind allows before storing it, so values written
// through here are always finite. Keys the effect does not have, colour keys among them, are
// ignored without notice.
void GalleryEffect::set(std::string_view key, float value) {
  const auto list = params(filter);
  const GalleryParam* p = find_param(list, key);
  if (!p) return;
  float stored = 0.0f;
  if (const auto* r = std::get_if<GalleryParam::Range>(&p->kind)) {
    // NaN resets to the default, since clamp would pass it on. Other numbers are held at the
    // bounds: 40 for Sponge's smoothness becomes 15.
    stored = std::isnan(value) ? r->default_ : std::clamp(value, r->min, r->max);
  } else if (const auto* c = std::get_if<GalleryParam::Choice>(&p->kind)) {
    // Subtracting in double gives -1 for an empty list instead of wrapping round, and the max
    // below then keeps the clamp bounds in order.
    const double last = static_cast<double>(c->options.size()) - 1.0;
    // Rounds to the nearest index, halves away from zero, so 2.5 stores 3. This differs from
    // choice, which cuts the fraction off.
    const double rounded = std::isnan(value) ? 0.0 : std::round(static_cast<double>(value));
    stored = static_cast<float>(std::clamp(rounded, 0.0, std::max(last, 0.0)));
  } else {
    // Anything but zero switches the flag on, including NaN, which compares unequal to 0.
    stored = value == 0.0f ? 0.0f : 1.0f;
  }
  values.insert_or_assign(p->key, stored);
}

// Stores the index of a word matched in any ASCII case against this effect's own list. "TopLeft"
// stores 3 for Rough Pastels and 7 for Texturizer. False means that the key is no choice or the
// word is not in its list, and the earlier value then stays in place.
bool GalleryEffect::set_choice(std::string_view key, std::string_view option) {
  const auto list = params(filter);
  const GalleryParam* p = find_param(list, key);
  const auto* c = p ? std::get_if<GalleryParam::Choice>(&p->kind) : nullptr;
  if (!c) return false;
  for (std::size_t i = 0; i < c->options.size(); ++i) {
    if (equal_ascii_nocase(c->options[i], option)) {
      values.insert_or_assign(p->key, static_cast<float>(i));
      return true;
    }
  }
  return false;
}

// Tests whether a seed is present, not whether it is nonzero, so an explicit seed of 0 is kept
// instead of being replaced by the default.
std::uint32_t GalleryEffect::seed_or_default() const { return seed ? *seed : default_seed(filter); }

}  // namespace corvanthel_algo::artistic
