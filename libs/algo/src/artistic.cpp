// The Filter Gallery catalogue: keys, display names and parameter grammars of the 47 effects,
// and the parameter values of one effect.
#include "corvanthel_algo/artistic.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "corvanthel_base/enum_names.hpp"

namespace corvanthel_algo::artistic {

namespace {

// The position of a key is the numeric value of its effect, and `from_key` relies on that when it
// compares `key(filter)` and `kCatalogue[i].name` for the same i. A new effect therefore takes the
// same place in the enumeration, here and in `kCatalogue`, and moves the later entries of
// `kFamilyStarts`.
constexpr auto kKeys = corvanthel_base::enum_names<GalleryFilter>(
    "coloredPencil", "cutout", "dryBrush", "filmGrain", "fresco", "neonGlow", "paintDaubs",
    "paletteKnife", "plasticWrap", "posterEdges", "roughPastels", "smudgeStick", "sponge",
    "underpainting", "watercolor", "accentedEdges", "angledStrokes", "crosshatch", "darkStrokes",
    "inkOutlines", "spatter", "sprayedStrokes", "sumiE", "diffuseGlow", "glass", "oceanRipple",
    "basRelief", "chalkCharcoal", "charcoal", "chrome", "conteCrayon", "graphicPen",
    "halftonePattern", "notePaper", "photocopy", "plaster", "reticulation", "stamp", "tornEdges",
    "waterPaper", "glowingEdges", "craquelure", "grain", "mosaicTiles", "patchwork", "stainedGlass",
    "texturizer");
// Compares only the count: two keys swapped by mistake would still compile and give each effect
// the other's key.
static_assert(kKeys.size() == kGalleryFilterCount);

// In the order of `kFamilyStarts`, since `family` casts a position in that table straight to a
// GalleryFamily.
constexpr auto kFamilyNames = corvanthel_base::enum_names<GalleryFamily>(
    "Artistic", "Brush Strokes", "Distort", "Sketch", "Stylize", "Texture");

// The index of the first effect of each family and one past the last effect; the catalogue lists
// the families in order.
constexpr std::array<std::size_t, 7> kFamilyStarts = {0, 15, 23, 26, 40, 41, kGalleryFilterCount};

// Pairs an effect with its seed by value, so the order of the rows below carries no meaning.
struct Seed {
  GalleryFilter filter;
  std::uint32_t seed;
};

// Effects without a row get seed 0 from `default_seed`.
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

// Both views point at string literals, so what `name` and `grammar` answer stays valid for the
// whole run.
struct Entry {
  std::string_view name;
  std::string_view grammar;
};

// Indexed by the effect's numeric value. `params` reads `min..max=default` as a Range, `"a|b|c"`
// as a Choice and `bool` as a Bool; a `json` entry yields no parameter. A value must not contain a
// comma, because the text is split at every one. The first option of a Choice is its default and
// the stored value is an option's position, so reordering options changes both: `light` 0 is
// "bottom" for Rough Pastels but "top" for Texturizer.
constexpr std::array<Entry, kGalleryFilterCount> kCatalogue = {{
    {"Colored Pencil",
     R"({"pencilWidth":1..24=4,"strokePressure":0..15=8,"paperBrightness":0..50=25})"},
    {"Cutout", R"({"numberOfLevels":2..8=4,"edgeSimplicity":0..10=4,"edgeFidelity":1..3=2})"},
    {"Dry Brush", R"({"brushSize":0..10=2,"brushDetail":0..10=8,"texture":1..3=1})"},
    {"Film Grain", R"({"grain":0..20=4,"highlightArea":0..20=0,"intensity":0..10=10})"},
    {"Fresco", R"({"brushSize":0..10=2,"brushDetail":0..10=8,"texture":1..3=1})"},
    {"Neon Glow", R"({"glowSize":-24..24=5,"glowBrightness":0..50=15,"glowColor":json})"},
    {"Paint Daubs",
     R"({"brushSize":1..50=8,"sharpness":0..40=7,"brushType":"simple|lightRough|darkRough|wideSharp|wideBlurry|sparkle"})"},
    {"Palette Knife", R"({"strokeSize":1..50=25,"strokeDetail":1..3=3,"softness":0..10=0})"},
    {"Plastic Wrap", R"({"highlightStrength":0..20=15,"detail":1..15=9,"smoothness":1..15=7})"},
    {"Poster Edges", R"({"edgeThickness":0..10=2,"edgeIntensity":0..10=1,"posterization":0..6=2})"},
    {"Rough Pastels",
     R"({"strokeLength":0..40=6,"strokeDetail":1..20=4,"texture":"canvas|brick|burlap|sandstone","scaling":50..200=100,"relief":0..50=20,"light":"bottom|bottomLeft|left|topLeft|top|topRight|right|bottomRight","invert":bool})"},
    {"Smudge Stick", R"({"strokeLength":0..10=2,"highlightArea":0..20=0,"intensity":0..10=10})"},
    {"Sponge", R"({"brushSize":0..10=2,"definition":0..25=12,"smoothness":1..15=5})"},
    {"Underpainting",
     R"({"brushSize":0..40=6,"textureCoverage":0..40=16,"texture":"canvas|brick|burlap|sandstone","scaling":50..200=100,"relief":0..50=4,"light":"top|topRight|right|bottomRight|bottom|bottomLeft|left|topLeft","invert":bool})"},
    {"Watercolor", R"({"brushDetail":1..14=9,"shadowIntensity":0..10=1,"texture":1..3=1})"},
    {"Accented Edges", R"({"edgeWidth":1..14=2,"edgeBrightness":0..50=38,"smoothness":1..15=5})"},
    {"Angled Strokes",
     R"({"directionBalance":0..100=50,"strokeLength":3..50=15,"sharpness":0..10=3})"},
    {"Crosshatch", R"({"strokeLength":3..50=9,"sharpness":0..20=6,"strength":1..3=1})"},
    {"Dark Strokes", R"({"balance":0..10=5,"blackIntensity":0..10=6,"whiteIntensity":0..10=2})"},
    {"Ink Outlines",
     R"({"strokeLength":1..50=4,"darkIntensity":0..50=20,"lightIntensity":0..50=10})"},
    {"Spatter", R"({"sprayRadius":0..25=10,"smoothness":1..15=5})"},
    {"Sprayed Strokes",
     R"({"strokeLength":0..20=12,"sprayRadius":0..25=7,"strokeDirection":"rightDiagonal|horizontal|leftDiagonal|vertical"})"},
    {"Sumi-e", R"({"strokeWidth":3..15=10,"strokePressure":0..15=2,"contrast":0..40=16})"},
    {"Diffuse Glow",
     R"({"graininess":0..10=6,"glowAmount":0..20=10,"clearAmount":0..20=15,"background":json})"},
    {"Glass",
     R"({"distortion":0..20=5,"smoothness":1..15=3,"texture":"frosted|blocks|canvas|tinyLens","scaling":50..200=100,"invert":bool})"},
    {"Ocean Ripple", R"({"rippleSize":1..15=9,"rippleMagnitude":0..20=9})"},
    {"Bas Relief",
     R"({"detail":1..15=13,"smoothness":1..15=3,"light":"bottom|bottomLeft|left|topLeft|top|topRight|right|bottomRight","foreground":json,"background":json})"},
    {"Chalk & Charcoal",
     R"({"charcoalArea":0..20=6,"chalkArea":0..20=6,"strokePressure":0..5=1,"foreground":json,"background":json})"},
    {"Charcoal",
     R"({"charcoalThickness":1..7=1,"detail":0..5=5,"lightDarkBalance":0..100=50,"foreground":json,"background":json})"},
    {"Chrome", R"({"detail":0..10=4,"smoothness":0..10=7})"},
    {"Conté Crayon",
     R"({"foregroundLevel":1..15=11,"backgroundLevel":1..15=7,"texture":"canvas|brick|burlap|sandstone","scaling":50..200=100,"relief":0..50=4,"light":"top|topRight|right|bottomRight|bottom|bottomLeft|left|topLeft","invert":bool,"foreground":json,"background":json})"},
    {"Graphic Pen",
     R"({"strokeLength":1..15=15,"lightDarkBalance":0..100=50,"strokeDirection":"rightDiagonal|horizontal|leftDiagonal|vertical","foreground":json,"background":json})"},
    {"Halftone Pattern",
     R"({"size":1..12=1,"contrast":0..50=5,"patternType":"dot|circle|line","foreground":json,"background":json})"},
    {"Note Paper",
     R"({"imageBalance":0..50=25,"graininess":0..20=10,"relief":0..25=11,"foreground":json,"background":json})"},
    {"Photocopy", R"({"detail":1..24=7,"darkness":1..50=8,"foreground":json,"background":json})"},
    {"Plaster",
     R"({"imageBalance":0..50=20,"smoothness":1..15=2,"light":"top|topRight|right|bottomRight|bottom|bottomLeft|left|topLeft","foreground":json,"background":json})"},
    {"Reticulation",
     R"({"density":0..50=12,"foregroundLevel":0..50=40,"backgroundLevel":0..50=5,"foreground":json,"background":json})"},
    {"Stamp",
     R"({"lightDarkBalance":0..50=25,"smoothness":1..50=5,"foreground":json,"background":json})"},
    {"Torn Edges",
     R"({"imageBalance":0..50=25,"smoothness":1..15=11,"contrast":1..25=17,"foreground":json,"background":json})"},
    {"Water Paper", R"({"fiberLength":3..50=15,"brightness":0..100=60,"contrast":0..100=80})"},
    {"Glowing Edges", R"({"edgeWidth":1..14=2,"edgeBrightness":0..20=6,"smoothness":1..15=5})"},
    {"Craquelure", R"({"crackSpacing":2..100=15,"crackDepth":0..10=6,"crackBrightness":0..10=9})"},
    {"Grain",
     R"({"intensity":0..100=40,"contrast":0..100=50,"grainType":"regular|soft|sprinkles|clumped|contrasty|enlarged|stippled|horizontal|vertical|speckle","foreground":json,"background":json})"},
    {"Mosaic Tiles", R"({"tileSize":2..100=12,"groutWidth":1..15=3,"lightenGrout":0..10=9})"},
    {"Patchwork", R"({"squareSize":0..10=4,"relief":0..25=8})"},
    {"Stained Glass",
     R"({"cellSize":2..50=10,"borderThickness":1..20=4,"lightIntensity":0..10=3,"foreground":json})"},
    {"Texturizer",
     R"({"texture":"canvas|brick|burlap|sandstone","scaling":50..200=100,"relief":0..50=4,"light":"top|topRight|right|bottomRight|bottom|bottomLeft|left|topLeft","invert":bool})"},
}};

constexpr std::string_view kPrefix = "filter.gallery.";
constexpr std::string_view kBlanks = " \t\n\r\f\v";

// Text of nothing but blanks has to leave early: `first` would be npos and `substr` would throw.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

std::string_view trim_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// Reads the whole trimmed text as one number, or answers 0. Trailing characters count as failure,
// so a range must be cut at its ".." first: "1..24" as a whole gives 0, its halves give 1 and 24.
// `from_chars` ignores the locale, so the decimal point is a dot everywhere.
float number(std::string_view text) {
  text = trim(text);
  float v = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return 0.0f;
  return v;
}

// Touches A to Z alone, so the bytes of a non-ASCII letter must match exactly: "CONTé CRAYON"
// finds Conté Crayon, a capital É does not.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of `std::equal` takes no end for `b` and would
  // read past a shorter one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// The answer points into `list`. Callers keep the result of `params` in a local variable for that
// reason; passing the temporary directly would leave the pointer dangling.
const GalleryParam* find_param(const std::vector<GalleryParam>& list, std::string_view key) {
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const GalleryParam& p) { return p.key == key; });
  return it == list.end() ? nullptr : &*it;
}

// For a Bool 0 means off, for a Choice it means the first option.
float default_of(const GalleryParam& p) {
  if (const auto* r = std::get_if<GalleryParam::Range>(&p.kind)) return r->default_;
  return 0.0f;
}

// Keeps table look-ups in range: a value outside the enumeration is treated as effect 0, so its
// name comes out as "Colored Pencil".
std::size_t index_of(GalleryFilter filter) {
  const auto i = static_cast<std::size_t>(filter);
  return i < kGalleryFilterCount ? i : 0;
}

}  // namespace

std::string_view key(GalleryFilter filter) { return kKeys.name(filter); }
std::optional<GalleryFilter> parse_gallery_filter(std::string_view key) { return kKeys.parse(key); }

std::string_view name(GalleryFilter filter) { return kCatalogue[index_of(filter)].name; }
std::string_view grammar(GalleryFilter filter) { return kCatalogue[index_of(filter)].grammar; }

// Accepts a key, with or without the "filter.gallery." prefix, or a display name. Keys must match
// in case while display names need not: "dryBrush" and "DRY BRUSH" are both found, but "drybrush"
// is not, as it lacks the blank of the name.
std::optional<GalleryFilter> from_key(std::string_view text) {
  if (text.size() >= kPrefix.size() && text.starts_with(kPrefix))
    text.remove_prefix(kPrefix.size());
  for (std::size_t i = 0; i < kGalleryFilterCount; ++i) {
    const auto filter = static_cast<GalleryFilter>(i);
    if (text == key(filter) || equal_ascii_nocase(text, kCatalogue[i].name)) return filter;
  }
  return std::nullopt;
}

std::string_view name(GalleryFamily family) { return kFamilyNames.name(family); }

GalleryFamily family(GalleryFilter filter) {
  const std::size_t i = index_of(filter);
  // Walks to the last family that starts at or before i. Glass is 24, past the starts 15 and 23
  // but below 26, so f ends at 2, "Distort". The final entry of the table exceeds whatever
  // `index_of` answers, which ends the loop before it can run off the table.
  std::size_t f = 0;
  while (i >= kFamilyStarts[f + 1]) ++f;
  return static_cast<GalleryFamily>(f);
}

bool uses_colours(GalleryFilter filter) {
  // Colored Pencil and Neon Glow take their paper and glow from the caller without naming a
  // foreground or background entry; every other effect names one in its grammar. The quotes keep
  // the keys foregroundLevel and backgroundLevel out.
  if (filter == GalleryFilter::ColoredPencil || filter == GalleryFilter::NeonGlow) return true;
  const std::string_view g = grammar(filter);
  // Both names are searched because some effects have only one: Diffuse Glow names just a
  // background, Stained Glass just a foreground.
  return g.find(R"("foreground")") != std::string_view::npos ||
         g.find(R"("background")") != std::string_view::npos;
}

std::uint32_t default_seed(GalleryFilter filter) {
  for (const Seed& s : kDefaultSeeds)
    if (s.filter == filter) return s.seed;
  return 0;
}

// Parses the grammar afresh on each call and answers the parameters in the order they are written.
// For Neon Glow that is `glowSize` (−24 to 24, default 5) and `glowBrightness` (0 to 50, default
// 15); `glowColor` is dropped because its value `json` matches none of the branches.
std::vector<GalleryParam> params(GalleryFilter filter) {
  std::string_view body = trim(grammar(filter));
  while (!body.empty() && body.front() == '{') body.remove_prefix(1);
  while (!body.empty() && body.back() == '}') body.remove_suffix(1);
  std::vector<GalleryParam> out;
  while (true) {
    const auto comma = body.find(',');
    // Without a further comma `substr` takes the rest, so the last entry goes through the same
    // steps before the loop ends.
    const std::string_view piece = body.substr(0, comma);
    if (const auto colon = piece.find(':'); colon != std::string_view::npos) {
      std::string key(trim_quotes(trim(piece.substr(0, colon))));
      const std::string_view value = trim(piece.substr(colon + 1));
      // Tested before the search for '=', so quoted text is always a list of options whatever it
      // contains.
      if (value.starts_with('"')) {
        std::string_view options = value.substr(1);
        while (!options.empty() && options.back() == '"') options.remove_suffix(1);
        GalleryParam::Choice choice;
        while (true) {
          const auto bar = options.find('|');
          choice.options.emplace_back(options.substr(0, bar));
          // The last option has been stored by now. Leaving here also matters for the next line:
          // npos + 1 wraps to 0, nothing would be removed and the loop would never end.
          if (bar == std::string_view::npos) break;
          options.remove_prefix(bar + 1);
        }
        out.push_back({std::move(key), std::move(choice)});
      } else if (value == "bool") {
        out.push_back({std::move(key), GalleryParam::Bool{}});
      } else if (const auto eq = value.find('='); eq != std::string_view::npos) {
        const std::string_view span = value.substr(0, eq);
        // The bounds 0 and 1 stand only when the text before '=' has no "..".
        GalleryParam::Range range{0.0f, 1.0f, number(value.substr(eq + 1))};
        if (const auto dots = span.find(".."); dots != std::string_view::npos) {
          range.min = number(span.substr(0, dots));
          range.max = number(span.substr(dots + 2));
        }
        out.push_back({std::move(key), range});
      }
    }
    // Must come before the removal, for the same wrap of npos + 1 as with the options.
    if (comma == std::string_view::npos) break;
    body.remove_prefix(comma + 1);
  }
  return out;
}

GalleryEffect::GalleryEffect(GalleryFilter effect)
    : filter(effect),
      foreground{0.0f, 0.0f, 0.0f, 1.0f},
      background{1.0f, 1.0f, 1.0f, 1.0f},
      color{0.0f, 0.0f, 1.0f, 1.0f} {
  // Gives every parsed parameter an entry, so `get` normally finds its key without parsing the
  // grammar. The `json` colours get no entry in `values`.
  for (const GalleryParam& p : params(effect)) values.insert_or_assign(p.key, default_of(p));
}

// Answers a stored value as it is, without checking its range. A key with no stored value falls
// back to its grammar default, and one the grammar lacks gives 0.
float GalleryEffect::get(std::string_view key) const {
  if (const auto it = values.find(std::string(key)); it != values.end()) return it->second;
  const auto list = params(filter);
  const GalleryParam* p = find_param(list, key);
  return p ? default_of(*p) : 0.0f;
}

// Empty when the key is unknown or not a list of options: `texture` is a Choice for Glass but a
// 1..3 Range for Dry Brush, which answers an empty string here.
std::string GalleryEffect::choice(std::string_view key) const {
  const auto list = params(filter);
  const GalleryParam* p = find_param(list, key);
  const auto* c = p ? std::get_if<GalleryParam::Choice>(&p->kind) : nullptr;
  if (!c || c->options.empty()) return {};
  const float v = get(key);
  // The stored number is checked again since `get` does not limit it. NaN and negatives become 0,
  // and fractions are cut off: 2.9 selects option 2.
  const double raised = std::isnan(v) || v < 0.0f ? 0.0 : static_cast<double>(v);
  const double index = std::trunc(raised);
  // Compared as doubles before the cast, because converting infinity or a huge value to an integer
  // is undefined. Past the end the first option is taken, not the last: a stored 9 among the six
  // brush types of Paint Daubs gives "simple".
  return index < static_cast<double>(c->options.size())
             ? c->options[static_cast<std::size_t>(index)]
             : c->options.front();
}

// Brings the value into the form its kind allows before storing it; an unknown key changes
// nothing.
void GalleryEffect::set(std::string_view key, float value) {
  const auto list = params(filter);
  const GalleryParam* p = find_param(list, key);
  if (!p) return;
  float stored = 0.0f;
  if (const auto* r = std::get_if<GalleryParam::Range>(&p->kind)) {
    // NaN is caught first because `clamp` would pass it through. Fractions are kept: 3.7 stays 3.7
    // even where the grammar shows whole numbers.
    stored = std::isnan(value) ? r->default_ : std::clamp(value, r->min, r->max);
  } else if (const auto* c = std::get_if<GalleryParam::Choice>(&p->kind)) {
    // Rounds to the nearest option and stops at the last one: for the six brush types 1.5 stores 2
    // and 9 stores 5. The `max` with 0 keeps the upper limit from falling below the lower one,
    // which `clamp` does not allow, if a list were empty.
    const double last = static_cast<double>(c->options.size()) - 1.0;
    const double rounded = std::isnan(value) ? 0.0 : std::round(static_cast<double>(value));
    stored = static_cast<float>(std::clamp(rounded, 0.0, std::max(last, 0.0)));
  } else {
    // Everything but zero switches the flag on, NaN included, since NaN never compares equal to 0.
    stored = value == 0.0f ? 0.0f : 1.0f;
  }
  values.insert_or_assign(p->key, stored);
}

// Stores the option's position, the number `choice` turns back into text: "Burlap" for
// Texturizer's `texture` stores 2. On false, for an unknown key, a parameter of another kind or an
// option not listed, the old value remains.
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

// Tests whether a seed is present, not its value, so an explicit seed of 0 is used rather than
// replaced by the default.
std::uint32_t GalleryEffect::seed_or_default() const { return seed ? *seed : default_seed(filter); }

}  // namespace corvanthel_algo::artistic
