// Filter Gallery smart filters: one gallery effect per PSD filter item ("Fltr" of class "GEfc"),
// its settings as items keyed by four-character codes, and the paint colours of the item.
#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/smart_map.hpp"
#include "internal.hpp"

namespace corvanthel_io::smart_map::gallery {
namespace {

namespace psd = corvanthel_psd;
namespace art = corvanthel_algo::artistic;
using corvanthel_doc::SmartFilter;
using detail::finite_number;

// The kind decides the PSD type of a setting: Number is an integer, Flag a boolean, Choice an enum
// and Colour an "RGBC" object. item_for_gallery and gallery_from_item each switch over it, so a
// new kind needs a case in both.
enum class Kind : std::uint8_t { Number, Flag, Choice, Colour };

// Describes one setting for both directions. An entry with an empty psd key is an unused slot,
// which for_params skips.
struct Param {
  std::string_view psd;
  // Besides naming the member in the params, this name is used to ask the gallery effect for its
  // default and to find the setting in the effect's grammar. It must therefore match the name the
  // artistic library uses.
  std::string_view json;
  Kind kind = Kind::Number;
  // Not always equal to the item key: "SDir" takes its choices from the table "StrD".
  std::string_view table;  // the choice table of a choice
};

// One row serves export and import alike. Export reaches it by position through effect_row, while
// import searches for the id found in "GEfk".
struct Effect {
  std::string_view key;
  std::string_view id;  // the value of "GEfk"
  // Seven is the largest number of settings in the table, reached for example by roughPastels.
  // Shorter rows leave the remaining slots empty, as with the two settings of spatter, so an
  // effect with more than seven needs a larger array here.
  std::array<Param, 7> params;
  std::uint32_t seed;  // written when the params carry none; 0 for no seed
};

// One row per effect, in catalogue order; the parameters in item order.
constexpr std::array<Effect, 47> PSD_GALLERY = {{
    {"coloredPencil",
     "ClrP",
     {{{"Pncl", "pencilWidth", Kind::Number, ""},
       {"StrP", "strokePressure", Kind::Number, ""},
       {"PprB", "paperBrightness", Kind::Number, ""}}},
     0},
    {"cutout",
     "Ct  ",
     {{{"NmbL", "numberOfLevels", Kind::Number, ""},
       {"EdgS", "edgeSimplicity", Kind::Number, ""},
       {"EdgF", "edgeFidelity", Kind::Number, ""}}},
     0},
    {"dryBrush",
     "DryB",
     {{{"BrsS", "brushSize", Kind::Number, ""},
       {"BrsD", "brushDetail", Kind::Number, ""},
       {"Txtr", "texture", Kind::Number, ""}}},
     0},
    {"filmGrain",
     "FlmG",
     {{{"Grn ", "grain", Kind::Number, ""},
       {"HghA", "highlightArea", Kind::Number, ""},
       {"Intn", "intensity", Kind::Number, ""}}},
     23068185},
    {"fresco",
     "Frsc",
     {{{"BrsS", "brushSize", Kind::Number, ""},
       {"BrsD", "brushDetail", Kind::Number, ""},
       {"Txtr", "texture", Kind::Number, ""}}},
     0},
    {"neonGlow",
     "NGlw",
     {{{"Sz  ", "glowSize", Kind::Number, ""},
       {"Brgh", "glowBrightness", Kind::Number, ""},
       {"Clr ", "glowColor", Kind::Colour, ""}}},
     0},
    {"paintDaubs",
     "PntD",
     {{{"Sz  ", "brushSize", Kind::Number, ""},
       {"Shrp", "sharpness", Kind::Number, ""},
       {"BrsT", "brushType", Kind::Choice, "BrsT"}}},
     0},
    {"paletteKnife",
     "PltK",
     {{{"StrS", "strokeSize", Kind::Number, ""},
       {"StDt", "strokeDetail", Kind::Number, ""},
       {"Sftn", "softness", Kind::Number, ""}}},
     0},
    {"plasticWrap",
     "PlsW",
     {{{"HghS", "highlightStrength", Kind::Number, ""},
       {"Dtl ", "detail", Kind::Number, ""},
       {"Smth", "smoothness", Kind::Number, ""}}},
     0},
    {"posterEdges",
     "PstE",
     {{{"EdgT", "edgeThickness", Kind::Number, ""},
       {"EdgI", "edgeIntensity", Kind::Number, ""},
       {"Pstr", "posterization", Kind::Number, ""}}},
     0},
    {"roughPastels",
     "RghP",
     {{{"StrL", "strokeLength", Kind::Number, ""},
       {"StDt", "strokeDetail", Kind::Number, ""},
       {"TxtT", "texture", Kind::Choice, "TxtT"},
       {"Scln", "scaling", Kind::Number, ""},
       {"Rlf ", "relief", Kind::Number, ""},
       {"LghD", "light", Kind::Choice, "LghD"},
       {"InvT", "invert", Kind::Flag, ""}}},
     0},
    {"smudgeStick",
     "SmdS",
     {{{"StrL", "strokeLength", Kind::Number, ""},
       {"HghA", "highlightArea", Kind::Number, ""},
       {"Intn", "intensity", Kind::Number, ""}}},
     6399750},
    {"sponge",
     "Spng",
     {{{"BrsS", "brushSize", Kind::Number, ""},
       {"Dfnt", "definition", Kind::Number, ""},
       {"Smth", "smoothness", Kind::Number, ""}}},
     218877241},
    {"underpainting",
     "Undr",
     {{{"BrsS", "brushSize", Kind::Number, ""},
       {"TxtC", "textureCoverage", Kind::Number, ""},
       {"TxtT", "texture", Kind::Choice, "TxtT"},
       {"Scln", "scaling", Kind::Number, ""},
       {"Rlf ", "relief", Kind::Number, ""},
       {"LghD", "light", Kind::Choice, "LghD"},
       {"InvT", "invert", Kind::Flag, ""}}},
     0},
    {"watercolor",
     "Wtrc",
     {{{"BrsD", "brushDetail", Kind::Number, ""},
       {"ShdI", "shadowIntensity", Kind::Number, ""},
       {"Txtr", "texture", Kind::Number, ""}}},
     0},
    {"accentedEdges",
     "AccE",
     {{{"EdgW", "edgeWidth", Kind::Number, ""},
       {"EdgB", "edgeBrightness", Kind::Number, ""},
       {"Smth", "smoothness", Kind::Number, ""}}},
     0},
    {"angledStrokes",
     "AngS",
     {{{"DrcB", "directionBalance", Kind::Number, ""},
       {"StrL", "strokeLength", Kind::Number, ""},
       {"Shrp", "sharpness", Kind::Number, ""}}},
     0},
    {"crosshatch",
     "Crsh",
     {{{"StrL", "strokeLength", Kind::Number, ""},
       {"Shrp", "sharpness", Kind::Number, ""},
       {"Strg", "strength", Kind::Number, ""}}},
     0},
    {"darkStrokes",
     "DrkS",
     {{{"Blnc", "balance", Kind::Number, ""},
       {"BlcI", "blackIntensity", Kind::Number, ""},
       {"WhtI", "whiteIntensity", Kind::Number, ""}}},
     0},
    {"inkOutlines",
     "InkO",
     {{{"StrL", "strokeLength", Kind::Number, ""},
       {"DrkI", "darkIntensity", Kind::Number, ""},
       {"LghI", "lightIntensity", Kind::Number, ""}}},
     0},
    {"spatter",
     "Spt ",
     {{{"SprR", "sprayRadius", Kind::Number, ""}, {"Smth", "smoothness", Kind::Number, ""}}},
     10738420},
    {"sprayedStrokes",
     "SprS",
     {{{"StrL", "strokeLength", Kind::Number, ""},
       {"SprR", "sprayRadius", Kind::Number, ""},
       {"SDir", "strokeDirection", Kind::Choice, "StrD"}}},
     893120664},
    {"sumiE",
     "Smie",
     {{{"StrW", "strokeWidth", Kind::Number, ""},
       {"StrP", "strokePressure", Kind::Number, ""},
       {"Cntr", "contrast", Kind::Number, ""}}},
     0},
    {"diffuseGlow",
     "DfsG",
     {{{"Grns", "graininess", Kind::Number, ""},
       {"GlwA", "glowAmount", Kind::Number, ""},
       {"ClrA", "clearAmount", Kind::Number, ""}}},
     325892160},
    {"glass",
     "Gls ",
     {{{"Dstr", "distortion", Kind::Number, ""},
       {"Smth", "smoothness", Kind::Number, ""},
       {"TxtT", "texture", Kind::Choice, "TxtT"},
       {"Scln", "scaling", Kind::Number, ""},
       {"InvT", "invert", Kind::Flag, ""}}},
     0},
    {"oceanRipple",
     "OcnR",
     {{{"RplS", "rippleSize", Kind::Number, ""}, {"RplM", "rippleMagnitude", Kind::Number, ""}}},
     64008840},
    {"basRelief",
     "BsRl",
     {{{"Dtl ", "detail", Kind::Number, ""},
       {"Smth", "smoothness", Kind::Number, ""},
       {"LghD", "light", Kind::Choice, "LghD"}}},
     0},
    {"chalkCharcoal",
     "ChlC",
     {{{"ChrA", "charcoalArea", Kind::Number, ""},
       {"ChlA", "chalkArea", Kind::Number, ""},
       {"StrP", "strokePressure", Kind::Number, ""}}},
     314004633},
    {"charcoal",
     "Chrc",
     {{{"ChAm", "charcoalThickness", Kind::Number, ""},
       {"Dtl ", "detail", Kind::Number, ""},
       {"LgDr", "lightDarkBalance", Kind::Number, ""}}},
     0},
    {"chrome",
     "Chrm",
     {{{"Dtl ", "detail", Kind::Number, ""}, {"Smth", "smoothness", Kind::Number, ""}}},
     0},
    {"conteCrayon",
     "CntC",
     {{{"FrgL", "foregroundLevel", Kind::Number, ""},
       {"BckL", "backgroundLevel", Kind::Number, ""},
       {"TxtT", "texture", Kind::Choice, "TxtT"},
       {"Scln", "scaling", Kind::Number, ""},
       {"Rlf ", "relief", Kind::Number, ""},
       {"LghD", "light", Kind::Choice, "LghD"},
       {"InvT", "invert", Kind::Flag, ""}}},
     0},
    {"graphicPen",
     "GraP",
     {{{"StrL", "strokeLength", Kind::Number, ""},
       {"LgDr", "lightDarkBalance", Kind::Number, ""},
       {"SDir", "strokeDirection", Kind::Choice, "StrD"}}},
     55993248},
    {"halftonePattern",
     "HlfS",
     {{{"HlSz", "size", Kind::Number, ""},
       {"Cntr", "contrast", Kind::Number, ""},
       {"ScrT", "patternType", Kind::Choice, "ScrT"}}},
     0},
    {"notePaper",
     "NtPr",
     {{{"ImgB", "imageBalance", Kind::Number, ""},
       {"Grns", "graininess", Kind::Number, ""},
       {"Rlf ", "relief", Kind::Number, ""}}},
     52642770},
    {"photocopy",
     "Phtc",
     {{{"Dtl ", "detail", Kind::Number, ""}, {"Drkn", "darkness", Kind::Number, ""}}},
     0},
    {"plaster",
     "Plst",
     {{{"ImgB", "imageBalance", Kind::Number, ""},
       {"Smth", "smoothness", Kind::Number, ""},
       {"LghP", "light", Kind::Choice, "LghP"}}},
     0},
    {"reticulation",
     "Rtcl",
     {{{"Dnst", "density", Kind::Number, ""},
       {"BlcL", "foregroundLevel", Kind::Number, ""},
       {"WhtL", "backgroundLevel", Kind::Number, ""}}},
     301835400},
    {"stamp",
     "Stmp",
     {{{"LgDr", "lightDarkBalance", Kind::Number, ""}, {"Smth", "smoothness", Kind::Number, ""}}},
     0},
    {"tornEdges",
     "TrnE",
     {{{"ImgB", "imageBalance", Kind::Number, ""},
       {"Smth", "smoothness", Kind::Number, ""},
       {"Cntr", "contrast", Kind::Number, ""}}},
     461109340},
    {"waterPaper",
     "WtrP",
     {{{"FbrL", "fiberLength", Kind::Number, ""},
       {"Brgh", "brightness", Kind::Number, ""},
       {"Cntr", "contrast", Kind::Number, ""}}},
     83852682},
    {"glowingEdges",
     "GlwE",
     {{{"EdgW", "edgeWidth", Kind::Number, ""},
       {"EdgB", "edgeBrightness", Kind::Number, ""},
       {"Smth", "smoothness", Kind::Number, ""}}},
     0},
    {"craquelure",
     "Crql",
     {{{"CrcS", "crackSpacing", Kind::Number, ""},
       {"CrcD", "crackDepth", Kind::Number, ""},
       {"CrcB", "crackBrightness", Kind::Number, ""}}},
     495615720},
    {"grain",
     "Grn ",
     {{{"Intn", "intensity", Kind::Number, ""},
       {"Cntr", "contrast", Kind::Number, ""},
       {"Grnt", "grainType", Kind::Choice, "Grnt"}}},
     217582197},
    {"mosaicTiles",
     "MscT",
     {{{"TlSz", "tileSize", Kind::Number, ""},
       {"GrtW", "groutWidth", Kind::Number, ""},
       {"LghG", "lightenGrout", Kind::Number, ""}}},
     25445584},
    {"patchwork",
     "Ptch",
     {{{"SqrS", "squareSize", Kind::Number, ""}, {"Rlf ", "relief", Kind::Number, ""}}},
     383529723},
    {"stainedGlass",
     "StnG",
     {{{"ClSz", "cellSize", Kind::Number, ""},
       {"BrdT", "borderThickness", Kind::Number, ""},
       {"LghI", "lightIntensity", Kind::Number, ""}}},
     319935998},
    {"texturizer",
     "Txtz",
     {{{"TxtT", "texture", Kind::Choice, "TxtT"},
       {"Scln", "scaling", Kind::Number, ""},
       {"Rlf ", "relief", Kind::Number, ""},
       {"LghD", "light", Kind::Choice, "LghD"},
       {"InvT", "invert", Kind::Flag, ""}}},
     0},
}};

// Pairs the word used in the params with the four-character id stored in the item. Both are empty
// in unused slots, so searches have to skip empty entries or an empty string would match one.
struct Option {
  std::string_view json;
  std::string_view id;
};
// The type has two uses: it is the name table_of looks for, and it is written to the item as the
// type id of the enum value.
struct ChoiceTable {
  std::string_view type;
  // Sized for the longest table, "Grnt", which fills all ten slots.
  std::array<Option, 10> options;
};

// The same word can have a different id in another table: "top" is "LDTp" under "LghD" but "LPTp"
// under "LghP". A choice must therefore be looked up in the table its parameter names, never
// across all of them.
constexpr std::array<ChoiceTable, 7> kChoices = {{
    {"BrsT",
     {{{"simple", "BrSm"},
       {"lightRough", "BrsL"},
       {"darkRough", "BrDR"},
       {"wideSharp", "BrsW"},
       {"wideBlurry", "BrbW"},
       {"sparkle", "BrSp"}}}},
    {"TxtT",
     {{{"blocks", "TxBl"},
       {"canvas", "TxCa"},
       {"frosted", "TxFr"},
       {"tinyLens", "TxTL"},
       {"brick", "TxBr"},
       {"burlap", "TxBu"},
       {"sandstone", "TxSt"}}}},
    {"LghD",
     {{{"bottom", "LDBt"},
       {"bottomLeft", "LDBL"},
       {"left", "LDLf"},
       {"topLeft", "LDTL"},
       {"top", "LDTp"},
       {"topRight", "LDTR"},
       {"right", "LDRg"},
       {"bottomRight", "LDBR"}}}},
    {"StrD",
     {{{"rightDiagonal", "SDRD"},
       {"horizontal", "SDHz"},
       {"leftDiagonal", "SDLD"},
       {"vertical", "SDVt"}}}},
    {"ScrT", {{{"circle", "ScrC"}, {"dot", "ScrD"}, {"line", "ScrL"}}}},
    {"LghP",
     {{{"bottom", "LPBt"},
       {"bottomLeft", "LPBL"},
       {"left", "LPLf"},
       {"topLeft", "LPTL"},
       {"top", "LPTp"},
       {"topRight", "LPTR"},
       {"right", "LPRg"},
       {"bottomRight", "LPBR"}}}},
    {"Grnt",
     {{{"regular", "GrnR"},
       {"soft", "GrSf"},
       {"sprinkles", "GrSr"},
       {"clumped", "GrnC"},
       {"contrasty", "GrCn"},
       {"enlarged", "GrnE"},
       {"stippled", "GrSt"},
       {"horizontal", "GrnH"},
       {"vertical", "GrnV"},
       {"speckle", "GrSp"}}}},
}};

constexpr std::int32_t kGalleryId = 1195730531;  // "GEfc"

const ChoiceTable& table_of(std::string_view type) {
  for (const ChoiceTable& t : kChoices)
    if (t.type == type) return t;
  return kChoices.front();  // every choice row names one of the tables
}

// Calls f for each used slot in row order, which is also the order the settings are written in.
// Returning from f ends only that one call, so callers that want to stop early keep a flag outside
// and test it at the start of f.
template <typename F>
void for_params(const Effect& e, F&& f) {
  for (const Param& p : e.params)
    if (!p.psd.empty()) f(p);
}

// The enum's number is the row index, so PSD_GALLERY must stay in the order of GalleryFilter.
// Inserting or moving a row on one side alone would write settings under the wrong effect. A
// number past the table falls back to the first row.
const Effect& effect_row(art::GalleryFilter effect) {
  const auto i = static_cast<std::size_t>(effect);
  return PSD_GALLERY[i < PSD_GALLERY.size() ? i : 0];
}

const Value* first(Items items, std::string_view key) { return blocks::get(items, key); }

// Gives nothing for a null pointer or a value that is not an enum. The view points into the
// descriptor's own bytes, so it may be used only while that descriptor lives and is unchanged.
std::optional<std::string_view> value_id(const Value* v) {
  const auto* e = v ? v->as<Value::Enum>() : nullptr;
  if (!e) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(e->value.bytes.data()),
                          e->value.bytes.size());
}

}  // namespace

// Turns a JSON array of 0 to 1 components into PSD's 0 to 255 doubles. The default is already on
// the 0 to 255 scale and fills each component that is missing or not a finite number. [1, 0.5, 0]
// gives 255, 128 and 0, since 127.5 rounds up, and [1] with default 0 gives 255, 0, 0. A null
// value gives a grey of the default: 0 is black, 255 is white.
Value rgbc_from(const json::Value* value, double def) {
  std::array<double, 3> c{def, def, def};
  if (value && value->is_array()) {
    const auto& a = value->as_array();
    // Elements after the third are ignored, so an alpha component does no harm.
    for (std::size_t i = 0; i < 3 && i < a.size(); ++i)
      if (const auto v = finite_number(&a[i])) c[i] = std::round(std::clamp(*v, 0.0, 1.0) * 255);
  }
  Descriptor d({}, psd::Id("RGBC"));
  d.with("Rd  ", Value{Value::Double{c[0]}})
      .with("Grn ", Value{Value::Double{c[1]}})
      .with("Bl  ", Value{Value::Double{c[2]}});
  return Value{Value::Object{std::move(d)}};
}

// The reverse of rgbc_from, but stricter: one missing or non-finite component gives no colour at
// all instead of a default. Nothing is rounded, so a stored 128 reads as about 0.502 and is
// written as 128 again.
std::optional<json::Value> rgb_of(const Descriptor* desc) {
  if (!desc) return std::nullopt;
  json::Array out;
  for (const std::string_view key : {"Rd  ", "Grn ", "Bl  "}) {
    const auto v = px(desc->items, key);
    if (!v) return std::nullopt;
    out.push_back(json::Value(std::clamp(*v / 255, 0.0, 1.0)));
  }
  return json::Value(std::move(out));
}

// Builds the complete filter item for one effect. The settings come from params, while blending
// and visibility come from filter. They are separate arguments because a gallery stack keeps its
// settings in an element of its own rather than directly in the filter's params.
corvanthel_base::Expected<Descriptor, MapError> item_for_gallery(art::GalleryFilter effect,
                                                                 const json::Value& params,
                                                                 const SmartFilter& filter) {
  // A newly constructed effect, used as the source of default values for settings that params lack
  // or hold with the wrong type.
  const art::GalleryEffect fresh(effect);
  const auto grammar = art::params(effect);
  const Effect& row = effect_row(effect);
  const json::Object* given = params.is_object() ? &params.as_object() : nullptr;
  // Null both for a missing key and for params that are not an object, so each use below has one
  // case to handle.
  const auto lookup = [&](std::string_view key) { return given ? given->find(key) : nullptr; };

  Descriptor gefc({}, psd::Id("GEfc"));
  gefc.with("GEfk", Value{Value::Enum{psd::Id("GEft"), psd::Id(row.id)}});
  // The callback cannot return an error from this function, so it records the first one here.
  // Later calls then do nothing, and the error is returned after the loop.
  std::optional<std::string> failure;
  for_params(row, [&](const Param& p) {
    if (failure) return;
    const json::Value* v = lookup(p.json);
    switch (p.kind) {
      case Kind::Number: {
        // The item stores numbers as integers, so a fractional setting loses its fraction on
        // export and reads back as a whole number.
        const double n = finite_number(v).value_or(static_cast<double>(fresh.get(p.json)));
        gefc.with(p.psd, Value{Value::Integer{detail::round_i32(n)}});
        break;
      }
      case Kind::Flag: {
        // The effect keeps its defaults as floats, so a flag's default is true when that number is
        // not zero.
        const bool b = v && v->is_bool() ? v->as_bool() : fresh.get(p.json) != 0.0f;
        gefc.with(p.psd, Value{Value::Boolean{b}});
        break;
      }
      case Kind::Choice: {
        const std::string text = v && v->is_string() ? v->as_string() : fresh.choice(p.json);
        // A choice must pass two tests: the effect's own grammar has to list the word, and the
        // table must have an id for it. The tables are shared between effects, so a word in the
        // table may still be one this effect does not offer.
        const auto it = std::find_if(grammar.begin(), grammar.end(),
                                     [&](const art::GalleryParam& g) { return g.key == p.json; });
        const auto* choice =
            it == grammar.end() ? nullptr : std::get_if<art::GalleryParam::Choice>(&it->kind);
        const bool known = choice && std::find(choice->options.begin(), choice->options.end(),
                                               text) != choice->options.end();
        const ChoiceTable& table = table_of(p.table);
        const auto option =
            std::find_if(table.options.begin(), table.options.end(),
                         [&](const Option& o) { return !o.json.empty() && o.json == text; });
        // An unknown word stops the export rather than being replaced by the default, because the
        // file would otherwise show a different look without notice.
        if (!known || option == table.options.end()) {
          failure = fmt::format("unknown {} `{}`", p.json, text);
          return;
        }
        // For example "strokeDirection" set to "vertical" is written under "SDir" as an enum of
        // type "StrD" with the value "SDVt".
        gefc.with(p.psd, Value{Value::Enum{psd::Id(table.type), psd::Id(option->id)}});
        break;
      }
      // A missing glow colour is written as black.
      case Kind::Colour: gefc.with(p.psd, rgbc_from(v, 0)); break;
    }
  });
  if (failure) return detail::unwritable(std::move(*failure));

  // The seed is chosen in this order: a given unsigned integer that fits 32 bits, then the row's
  // own seed, then 0 if a seed was given but is unusable. If none applies, "FlRs" is left out. So
  // cutout without a seed has no "FlRs", while spatter without one gets 10738420. The cast to a
  // signed integer keeps the bits: 4294967295 is stored as -1, and gallery_from_item turns it
  // back.
  const json::Value* seed = lookup("seed");
  if (seed && seed->kind() == json::Kind::UInt && seed->as_uint() <= UINT32_MAX)
    gefc.with("FlRs", Value{Value::Integer{
                          static_cast<std::int32_t>(static_cast<std::uint32_t>(seed->as_uint()))}});
  else if (row.seed != 0)
    gefc.with("FlRs", Value{Value::Integer{static_cast<std::int32_t>(row.seed)}});
  else if (seed)
    gefc.with("FlRs", Value{Value::Integer{0}});

  // The keys and their order follow filter_item, but "Fltr" is always present here and the two
  // colours come from the params.
  Descriptor item({}, psd::Id("filterFX"));
  item.with("Nm  ", Value{Value::Text{psd::UnicodeString::new_nul("Filter Gallery...")}})
      .with("blendOptions", blend_options(filter.blend, filter.opacity))
      .with("enab", Value{Value::Boolean{filter.visible}})
      .with("hasoptions", Value{Value::Boolean{true}})
      .with("FrgC", rgbc_from(lookup("foreground"), 0))
      .with("BckC", rgbc_from(lookup("background"), 255))
      .with("Fltr", Value{Value::Object{std::move(gefc)}})
      .with("filterID", Value{Value::Integer{kGalleryId}});
  return item;
}

// Handles both ways of naming an effect: a "filter.gallery." command holds its settings directly
// in params, while "filter.filterGallery" holds a list of effects, of which exactly one may be
// visible.
corvanthel_base::Expected<Descriptor, MapError> item_for_filter(const SmartFilter& filter) {
  constexpr std::string_view kPrefix = "filter.gallery.";
  if (filter.command != "filter.filterGallery") {
    const std::string_view command = filter.command;
    // What follows the prefix is the effect's key: "filter.gallery.cutout" looks up "cutout". A
    // command without the prefix is refused in the same way as an unknown key.
    const auto effect =
        command.starts_with(kPrefix) ? art::from_key(command.substr(kPrefix.size())) : std::nullopt;
    if (!effect) return detail::unwritable("not a gallery effect");
    return item_for_gallery(*effect, filter.params, filter);
  }
  const json::Value* effects = filter.params.find("effects");
  // Holds pointers into filter.params, which stays unchanged during this call. The settings are
  // copied below before anything is added to them.
  std::vector<const json::Value*> taken;
  if (effects && effects->is_array())
    for (const json::Value& e : effects->as_array()) {
      const json::Value* visible = e.find("visible");
      // Only an element that says "visible": false is left out; a missing or non-boolean member
      // counts as visible.
      if (e.is_object() && visible && visible->is_bool() && !visible->as_bool()) continue;
      taken.push_back(&e);
    }
  // This also refuses a stack with nothing visible and params without an "effects" array, since
  // both leave the list empty.
  if (taken.size() != 1)
    return detail::unwritable(
        "a Filter Gallery stack of several effects is not written to PSD yet");
  const json::Value& element = *taken.front();
  const json::Value* name = element.find("filter");
  const auto effect = name && name->is_string() ? art::from_key(name->as_string()) : std::nullopt;
  if (!effect) return detail::unwritable("unknown gallery effect");
  const json::Value* own = element.find("params");
  // Settings may sit in a "params" object or directly in the element. In the second case members
  // such as "filter" come along, which is harmless because item_for_gallery looks up only the
  // names it needs. The copy is needed because the stack's foreground and background are added
  // next, and only where the effect has no colour of its own.
  json::Value params = own && own->is_object() ? *own : element;
  if (params.is_object())
    for (const std::string_view colour : {"foreground", "background"})
      if (!params.as_object().contains(colour))
        if (const json::Value* v = filter.params.find(colour))
          params.as_object().insert_or_assign(colour, *v);
  return item_for_gallery(*effect, params, filter);
}

// Reads an item into a stack of one effect. Nothing is returned when the effect is unknown or a
// setting is present but unreadable, and filter_from_item then keeps the raw item, so no setting
// is dropped unseen.
std::optional<SmartFilter> gallery_from_item(const Descriptor& item, const Descriptor& gefc,
                                             const Envelope& envelope) {
  // The view borrows from gefc, which outlives the search below.
  const auto id = value_id(first(gefc.items, "GEfk"));
  if (!id) return std::nullopt;
  const auto row = std::find_if(PSD_GALLERY.begin(), PSD_GALLERY.end(),
                                [&](const Effect& e) { return e.id == *id; });
  if (row == PSD_GALLERY.end()) return std::nullopt;

  json::Object params;
  // Cleared by the first unreadable setting. As in item_for_gallery, the callback can only leave
  // its own call, so the remaining calls test this flag and do nothing.
  bool usable = true;
  for_params(*row, [&](const Param& p) {
    const Value* v = first(gefc.items, p.psd);
    // A missing setting is not an error: it is left out of the params, and a later export fills in
    // the effect's default. Only a present value of the wrong type makes the item unusable.
    if (!usable || !v) return;
    switch (p.kind) {
      case Kind::Number: {
        const auto n = blocks::num(v);
        if (!n || !std::isfinite(*n)) {
          usable = false;
          return;
        }
        params.insert_or_assign(p.json, json::Value(*n));
        break;
      }
      case Kind::Flag: {
        const auto* b = v->as<Value::Boolean>();
        if (!b) {
          usable = false;
          return;
        }
        params.insert_or_assign(p.json, json::Value(b->value));
        break;
      }
      case Kind::Choice: {
        const auto value = value_id(v);
        const ChoiceTable& table = table_of(p.table);
        // The lookup runs from id to word here. A value that is not an enum and an id that is not
        // in the table both end at table.options.end(), so a single test covers them.
        const auto option =
            value ? std::find_if(table.options.begin(), table.options.end(),
                                 [&](const Option& o) { return !o.id.empty() && o.id == *value; })
                  : table.options.end();
        if (option == table.options.end()) {
          usable = false;
          return;
        }
        params.insert_or_assign(p.json, json::Value(option->json));
        break;
      }
      case Kind::Colour: {
        const auto* o = v->as<Value::Object>();
        // A colour with any unreadable component fails the whole effect, unlike the foreground and
        // background further down, which are merely left out.
        auto rgb = o ? rgb_of(&o->descriptor) : std::nullopt;
        if (!rgb) {
          usable = false;
          return;
        }
        params.insert_or_assign(p.json, std::move(*rgb));
        break;
      }
    }
  });
  if (!usable) return std::nullopt;
  // A missing or non-finite seed is simply left out of the params; it does not make the item
  // unusable.
  if (const auto seed = blocks::num(first(gefc.items, "FlRs")); seed && std::isfinite(*seed)) {
    const double t = std::trunc(*seed);
    // Converting a double that does not fit the integer type is undefined in C++, so the range is
    // tested before the cast. The upper literal rounds to 2^63 as a double, which is itself too
    // large, and this is why the test is >= and not >.
    const std::int64_t wide = t <= -9223372036854775808.0  ? INT64_MIN
                              : t >= 9223372036854775807.0 ? INT64_MAX
                                                           : static_cast<std::int64_t>(t);
    // Keeping the low 32 bits undoes the signed storage: -1 becomes 4294967295, the unsigned form
    // item_for_gallery accepts. Ordinary positive seeds pass through unchanged.
    params.insert_or_assign(
        "seed",
        json::Value(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide) & 0xFFFFFFFFu)));
  }

  // The row's key is the name that art::from_key receives when the filter is exported again.
  json::Object effect{{"filter", json::Value(row->key)},
                      {"params", json::Value(std::move(params))}};
  // The element has no "visible" member, which item_for_filter takes as visible; whether the
  // filter is shown is held by the smart filter itself.
  json::Object stack{{"effects", json::Value(json::Array{json::Value(std::move(effect))})}};
  // The colours belong to the item and not to the effect descriptor, so they go on the stack,
  // where item_for_filter looks when the effect has none. If one is unreadable it is omitted, and
  // export then writes black for the foreground or white for the background.
  if (auto fg = rgb_of(blocks::object_value(item.items, "FrgC")))
    stack.insert_or_assign("foreground", std::move(*fg));
  if (auto bg = rgb_of(blocks::object_value(item.items, "BckC")))
    stack.insert_or_assign("background", std::move(*bg));

  SmartFilter out;
  // An item always reads back as a stack, even if it was written from a "filter.gallery." command,
  // because both forms produce the same kind of item.
  out.command = "filter.filterGallery";
  out.params = json::Value(std::move(stack));
  out.blend = envelope.blend;
  out.opacity = envelope.opacity;
  out.visible = envelope.visible;
  return out;
}

}  // namespace corvanthel_io::smart_map::gallery
