// The extended filters, one row each (the command, its label and menu place, its declared
// parameters and its reader), the readers built from them: each record's keys declared once and
// bound to the fields of its `FilterParams` variant (or, for the single pin, path or light the
// top-level keys describe, to that record's fields), the entries of the lights, pins and paths
// lists, and the custom kernel. Never fails: a value of the wrong type reads as the default.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "corvanthel_engine/param_read.hpp"
#include "filter/filter_rows.hpp"
#include "filter/filters_ext.hpp"
#include "filter/gallery_cmds.hpp"

namespace corvanthel_engine::filters_ext {

namespace {

// The declared parameters, in grammar order: the records write their grammars from them and the
// readers read by them. Several filters clamp a number to another range than its grammar shows,
// or take it as written: those declarations keep the written range apart from the clamp.
namespace decls {

using params::Decl;

// Used as the upper clamp of the iris and spin radii, so that only their lower clamp has an
// effect.
constexpr float kNoEnd = std::numeric_limits<float>::infinity();

// These lists hold the words the grammar shows; the values come from the keyword tables and flag
// words further down. In each list, the first word stands for the value its reader gives when the
// key is missing.
constexpr std::string_view kMezzotintTypes[] = {
    "fineDots",  "mediumDots",   "grainyDots",    "coarseDots",  "shortLines",
    "mediumLines", "longLines", "shortStrokes", "mediumStrokes", "longStrokes"};
constexpr std::string_view kDiffuseModes[] = {"normal", "darkenOnly", "lightenOnly",
                                                     "anisotropic"};
constexpr std::string_view kExtrudeTypes[] = {"blocks", "pyramids"};
constexpr std::string_view kDepthModes[] = {"random", "levelBased"};
constexpr std::string_view kTileFills[] = {"background", "foreground", "inverse",
                                                  "unaltered"};
constexpr std::string_view kEdges[] = {"lower", "upper"};
constexpr std::string_view kWindMethods[] = {"wind", "blast", "stagger"};
constexpr std::string_view kDirections[] = {"fromRight", "fromLeft"};
constexpr std::string_view kFits[] = {"stretch", "tile"};
// The same two words appear in both orders because Displace reads a missing key as repeat and
// Shear reads it as wrap.
constexpr std::string_view kRepeatWrap[] = {"repeat", "wrap"};
constexpr std::string_view kWrapRepeat[] = {"wrap", "repeat"};
constexpr std::string_view kZigZagStyles[] = {"pondRipples", "outFromCenter",
                                                     "aroundCenter"};
constexpr std::string_view kLenses[] = {"zoom", "prime35", "prime105", "moviePrime"};
constexpr std::string_view kLightTypes[] = {"spot", "point", "infinite"};
constexpr std::string_view kTextures[] = {"none", "red",   "green",
                                                 "blue", "alpha", "luminance"};
constexpr std::string_view kQualities[] = {"high", "medium", "low"};
constexpr std::string_view kSmartBlurModes[] = {"normal", "edgeOnly", "overlayEdge"};
constexpr std::string_view kIrisShapes[] = {"hexagon",  "triangle", "square",
                                                   "pentagon", "heptagon", "octagon"};
constexpr std::string_view kDepthMaps[] = {"none", "transparency", "layerMask"};
constexpr std::string_view kDistributions[] = {"uniform", "gaussian"};
constexpr std::string_view kBlurShapes[] = {"circle",   "ring",    "square",
                                                   "diamond",  "triangle", "hexagon",
                                                   "star",     "heart",   "cross"};
constexpr std::string_view kInputModes[] = {"rgb", "hsb", "hsl"};
constexpr std::string_view kRowOrders[] = {"hsb", "hsl", "rgb"};
constexpr std::string_view kEliminate[] = {"oddFields", "evenFields"};
constexpr std::string_view kCreateBy[] = {"interpolation", "duplication"};

// One declaration shared by the filters that take a seed. ext_seed reads its whole numbers as
// integers, without passing them through a float.
constexpr Decl kSeed = params::typed("seed", "u32", 0.0f);

// The field tables and readers refer to these entries by position, as in kColorHalftone[0]. An
// entry inserted or moved here shifts what the later indexes mean, so the indexes must be changed
// along with it.
constexpr Decl kColorHalftone[] = {
    params::number("maxRadius", 4.0f, 127.0f, 8.0f),
    params::number("channel1", -360.0f, 360.0f, 108.0f).unclamped(),
    params::number("channel2", -360.0f, 360.0f, 162.0f).unclamped(),
    params::number("channel3", -360.0f, 360.0f, 90.0f).unclamped(),
    params::number("channel4", -360.0f, 360.0f, 45.0f).unclamped()};
constexpr Decl kCrystallize[] = {
    params::number("cellSize", 3.0f, 300.0f, 10.0f),
    kSeed};
constexpr Decl kMezzotint[] = {
    params::choice("type", kMezzotintTypes),
    kSeed};
constexpr Decl kPointillize[] = {
    params::number("cellSize", 3.0f, 300.0f, 5.0f),
    kSeed,
    params::json("background")};
constexpr Decl kDiffuse[] = {
    params::choice("mode", kDiffuseModes),
    kSeed};
constexpr Decl kExtrude[] = {
    params::choice("type", kExtrudeTypes),
    params::number("size", 2.0f, 255.0f, 30.0f),
    params::number("depth", 1.0f, 255.0f, 30.0f),
    params::choice("depthMode", kDepthModes),
    params::flag("solidFrontFaces"),
    params::flag("maskIncompleteBlocks"),
    kSeed};
constexpr Decl kOilPaint[] = {
    params::number("stylization", 0.1f, 10.0f, 4.0f),
    params::number("cleanliness", 0.0f, 10.0f, 5.0f),
    params::number("scale", 0.1f, 10.0f, 1.0f),
    params::number("bristleDetail", 0.0f, 10.0f, 5.0f),
    params::flag("lighting", true),
    params::number("angle", -180.0f, 180.0f, -60.0f).unclamped(),
    params::number("shine", 0.0f, 10.0f, 1.0f)};
// The bounds of `count` are written a second time in kTilesFields, as the 1 and 99 given to whole;
// change both.
constexpr Decl kTiles[] = {
    params::number("count", 1.0f, 99.0f, 10.0f),
    params::number("maxOffset", 1.0f, 99.0f, 10.0f),
    params::choice("fill", kTileFills),
    kSeed,
    params::json("foreground"),
    params::json("background")};
constexpr Decl kTraceContour[] = {
    params::number("level", 0.0f, 255.0f, 128.0f),
    params::choice("edge", kEdges)};
constexpr Decl kWind[] = {
    params::choice("method", kWindMethods),
    params::choice("direction", kDirections),
    kSeed};
// The last three keys have no field in kDisplaceFields. They say where the map comes from, and
// resolve reads them by name once the record exists.
constexpr Decl kDisplace[] = {
    params::number("horizontal", -999.0f, 999.0f, 10.0f),
    params::number("vertical", -999.0f, 999.0f, 10.0f),
    params::choice("fit", kFits),
    params::choice("undefinedAreas", kRepeatWrap),
    params::typed("mapDocument", "doc"),
    params::text("mapPath"),
    params::json("mapLayer")};
// `amount` counts only when `points` yields no usable point; read_shear then builds a three-point
// curve from it.
constexpr Decl kShear[] = {
    params::number("amount", -100.0f, 100.0f, 0.0f),
    params::choice("undefinedAreas", kWrapRepeat),
    params::json("points")};
constexpr Decl kZigZag[] = {
    params::number("amount", -100.0f, 100.0f, 10.0f),
    params::number("ridges", 0.0f, 20.0f, 5.0f),
    params::choice("style", kZigZagStyles)};
constexpr Decl kFibers[] = {
    params::number("variance", 1.0f, 64.0f, 16.0f),
    params::number("strength", 1.0f, 64.0f, 4.0f),
    kSeed,
    params::json("foreground"),
    params::json("background")};
constexpr Decl kLensFlare[] = {
    params::number("brightness", 10.0f, 300.0f, 100.0f),
    params::number("centerX", 0.0f, 1.0f, 0.5f).clamped_apart(-0.5f, 1.5f),
    params::number("centerY", 0.0f, 1.0f, 0.5f).clamped_apart(-0.5f, 1.5f),
    params::choice("lens", kLenses)};
// Entries 0 to 10 describe a single light, 11 to 17 the effect as a whole, and the last is a list
// of lights that takes the place of the single one. kTopLightFields and kLightingFields divide
// them that way.
constexpr Decl kLightingEffects[] = {
    params::choice("lightType", kLightTypes),
    params::number("intensity", -100.0f, 100.0f, 75.0f),
    params::number("lightX", 0.0f, 1.0f, 0.25f).unclamped(),
    params::number("lightY", 0.0f, 1.0f, 0.2f).unclamped(),
    params::number("lightZ", 0.0f, 2.0f, 0.6f).clamped_apart(0.0f, 10.0f),
    params::number("targetX", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("targetY", 0.0f, 1.0f, 0.55f).unclamped(),
    params::number("cone", 1.0f, 89.0f, 45.0f),
    params::number("hotspot", 0.0f, 100.0f, 50.0f),
    params::number("angle", -180.0f, 180.0f, 135.0f).unclamped(),
    params::number("elevation", 0.0f, 90.0f, 45.0f),
    params::number("gloss", -100.0f, 100.0f, 0.0f),
    params::number("metallic", -100.0f, 100.0f, 0.0f),
    params::number("exposure", -100.0f, 100.0f, 0.0f),
    params::number("ambience", -100.0f, 100.0f, 8.0f),
    params::choice("texture", kTextures),
    params::number("height", 0.0f, 100.0f, 50.0f),
    params::flag("whiteIsHigh", true),
    params::json("lights")};
// run_relight walks these entries too and turns a value outside its range into an error, so a
// bound changed here changes which requests are accepted, not just a clamp.
constexpr Decl kRelight[] = {
    params::number("angle", -180.0f, 180.0f, 45.0f),
    params::number("elevation", 0.0f, 90.0f, 40.0f),
    params::number("intensity", 0.0f, 100.0f, 40.0f),
    params::number("ambient", 0.0f, 100.0f, 55.0f),
    params::number("warmth", -100.0f, 100.0f, 0.0f),
    params::number("softness", 1.0f, 100.0f, 25.0f)};
constexpr Decl kReduceNoise[] = {
    params::number("strength", 0.0f, 10.0f, 6.0f),
    params::number("preserveDetails", 0.0f, 100.0f, 60.0f),
    params::number("reduceColorNoise", 0.0f, 100.0f, 45.0f),
    params::number("sharpenDetails", 0.0f, 100.0f, 25.0f),
    params::flag("removeJpegArtifact")};
constexpr Decl kSmartBlur[] = {
    params::number("radius", 0.1f, 100.0f, 3.0f),
    params::number("threshold", 0.1f, 100.0f, 25.0f),
    params::choice("quality", kQualities),
    params::choice("mode", kSmartBlurModes)};
constexpr Decl kLensBlur[] = {
    params::number("radius", 0.0f, 100.0f, 15.0f),
    params::choice("shape", kIrisShapes),
    params::number("bladeCurvature", 0.0f, 100.0f, 0.0f),
    params::number("rotation", 0.0f, 360.0f, 0.0f).unclamped(),
    params::choice("depthMap", kDepthMaps),
    params::number("focalDistance", 0.0f, 255.0f, 0.0f),
    params::flag("invert"),
    params::number("brightness", 0.0f, 100.0f, 0.0f),
    params::number("threshold", 0.0f, 255.0f, 255.0f),
    params::number("noise", 0.0f, 100.0f, 0.0f),
    params::choice("distribution", kDistributions),
    params::flag("monochromatic"),
    kSeed};
constexpr Decl kShapeBlur[] = {
    params::number("radius", 5.0f, 1000.0f, 10.0f),
    params::choice("shape", kBlurShapes)};
constexpr Decl kTiltShift[] = {
    params::number("blur", 0.0f, 500.0f, 15.0f),
    params::number("centerX", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("centerY", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("angle", -90.0f, 90.0f, 0.0f).unclamped(),
    params::number("focus", 0.0f, 1.0f, 0.1f).clamped_apart(0.0f, 2.0f),
    params::number("transition", 0.01f, 1.0f, 0.15f).clamped_apart(0.001f, 2.0f)};
// A radius has a floor of 0.001 and no ceiling, so 3 is kept as it is and 0 becomes 0.001. The
// keys other than `pins` describe one pin, used when no list is read.
constexpr Decl kIrisBlur[] = {
    params::number("blur", 0.0f, 500.0f, 15.0f),
    params::number("centerX", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("centerY", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("radiusX", 0.01f, 1.0f, 0.35f).clamped_apart(0.001f, kNoEnd),
    params::number("radiusY", 0.01f, 1.0f, 0.25f).clamped_apart(0.001f, kNoEnd),
    params::number("angle", -180.0f, 180.0f, 0.0f).unclamped(),
    params::number("roundness", 0.0f, 100.0f, 0.0f),
    params::number("feather", 0.0f, 0.99f, 0.5f),
    params::json("pins")};
constexpr Decl kFieldBlur[] = {
    params::number("blur", 0.0f, 500.0f, 15.0f),
    params::number("centerX", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("centerY", 0.0f, 1.0f, 0.5f).unclamped(),
    params::json("pins")};
constexpr Decl kSpinBlur[] = {
    params::number("blurAngle", 0.0f, 360.0f, 15.0f),
    params::number("centerX", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("centerY", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("radiusX", 0.01f, 1.0f, 0.3f).clamped_apart(0.001f, kNoEnd),
    params::number("radiusY", 0.01f, 1.0f, 0.3f).clamped_apart(0.001f, kNoEnd),
    params::number("angle", -180.0f, 180.0f, 0.0f).unclamped(),
    params::json("pins")};
// The four coordinates make up one straight path; the entries of `paths` replace it, together with
// the speed and taper given here.
constexpr Decl kPathBlur[] = {
    params::number("speed", 0.0f, 500.0f, 50.0f),
    params::number("taper", 0.0f, 100.0f, 0.0f),
    params::number("startX", 0.0f, 1.0f, 0.2f).unclamped(),
    params::number("startY", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("endX", 0.0f, 1.0f, 0.8f).unclamped(),
    params::number("endY", 0.0f, 1.0f, 0.5f).unclamped(),
    params::json("paths")};
// `kernel` has no field in kCustomFields: read_custom turns it into the list of coefficients
// itself.
constexpr Decl kCustom[] = {
    params::typed("kernel", "int[25]"),
    params::number("scale", 1.0f, 9999.0f, 1.0f),
    params::number("offset", -9999.0f, 9999.0f, 0.0f)};
// The two lists begin with different words because a missing `inputMode` means rgb, while a
// missing `rowOrder` means hsb.
constexpr Decl kHsbHsl[] = {
    params::choice("inputMode", kInputModes),
    params::choice("rowOrder", kRowOrders)};
constexpr Decl kDeInterlace[] = {
    params::choice("eliminate", kEliminate),
    params::choice("createBy", kCreateBy)};

}  // namespace decls

namespace pd = params;
using pd::Field;
using FP = FilterParams;
namespace dc = decls;
namespace algo = corvanthel_algo;

// The record type that a pointer to member belongs to. It lets the helpers below take the member
// alone and work out the record they fill.
template <typename M>
using ClassOf = typename pd::detail::MemberOf<M>::Class;

// ---- the small readers ----

// "seed": a whole number as a signed 64-bit integer, fractions rounded half away from zero and
// saturating, 0 for anything else; its low 32 bits are kept.
std::uint32_t ext_seed(const json::Value& params, const pd::Decl& d) {
  const json::Value* v = pd::value_of(params, d);
  if (v == nullptr) return 0;
  switch (v->kind()) {
    case json::Kind::UInt:
      // Capping first gives values above INT64_MAX the low bits of INT64_MAX, 4294967295. Up to
      // the cap the seed is taken modulo 2^32: 5000000000 becomes 705032704.
      return static_cast<std::uint32_t>(
          std::min<std::uint64_t>(v->as_uint(), std::uint64_t(INT64_MAX)));
    // A negative number wraps in the same way: -1 becomes 4294967295.
    case json::Kind::Int: return static_cast<std::uint32_t>(v->as_int());
    case json::Kind::Float: {
      const double r = std::round(v->as_float());
      // NaN would fail both comparisons below and reach the integer cast, whose result is
      // undefined for it.
      if (std::isnan(r)) return 0;
      // The bound is 2^63, because INT64_MAX itself has no exact double. Casting a double at or
      // above it to a signed 64-bit integer is undefined, so both ends are handled before the
      // cast; they give 4294967295 at the top and 0 at the bottom.
      if (r >= 9.2233720368547758e18) return static_cast<std::uint32_t>(INT64_MAX);
      if (r <= -9.2233720368547758e18) return static_cast<std::uint32_t>(INT64_MIN);
      return static_cast<std::uint32_t>(static_cast<std::int64_t>(r));
    }
    default: return 0;
  }
}

template <auto Member>
std::optional<std::string> fill_ext_seed(ClassOf<decltype(Member)>& out, const json::Value& params,
                                         const pd::Decl& d) {
  out.*Member = ext_seed(params, d);
  return std::nullopt;
}

// One hexadecimal pair as a byte, 0 when it is none.
float hex_pair(char a, char b) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const int hi = digit(a), lo = digit(b);
  // One bad digit makes its own pair 0 and leaves the rest of the colour alone: `80` is 8 * 16 + 0
  // = 128, so 128 / 255 or about 0.502, while `8g` is 0.
  return hi < 0 || lo < 0 ? 0.0f : float(hi * 16 + lo) / 255.0f;
}

std::array<float, 4> ext_colour(const json::Value* v, std::array<float, 4> fallback) {
  // The fallback applies when the value as a whole has no colour shape. A single array component
  // that is not a number is already 0 inside colour.
  return colour(v).value_or(fallback);
}

// The defaults for missing colours, both opaque: foregrounds take black, and backgrounds and the
// light take white.
constexpr std::array<float, 4> kBlack{0, 0, 0, 1};
constexpr std::array<float, 4> kWhite{1, 1, 1, 1};

template <auto Member, bool White>
std::optional<std::string> fill_ext_colour(ClassOf<decltype(Member)>& out,
                                           const json::Value& params, const pd::Decl& d) {
  out.*Member = ext_colour(pd::value_of(params, d), White ? kWhite : kBlack);
  return std::nullopt;
}

// A keyword: the value of the first word that equals the text exactly, `Fallback` for any
// other text, `Missing` for a value that is no text or a missing key.
template <typename T>
struct Word {
  std::string_view text;
  T value;
};
template <auto Member, auto& Words, auto Fallback, auto Missing>
std::optional<std::string> fill_ext_word(ClassOf<decltype(Member)>& out, const json::Value& params,
                                         const pd::Decl& d) {
  const auto text = pd::read_text(params, d);
  // The result for no match is stored first and overwritten when a word fits, so a word left out
  // of a table still gets `Fallback`. Several of the tables below depend on that.
  out.*Member = text ? Fallback : Missing;
  if (text)
    for (const auto& w : Words)
      if (w.text == *text) {
        out.*Member = w.value;
        break;
      }
  return std::nullopt;
}

// The Field stores the address of the declaration, so `d` must refer to something that lives as
// long as the table; the tables here pass constants at namespace scope.
template <auto Member>
constexpr auto seed_of(const pd::Decl& d) {
  return Field<ClassOf<decltype(Member)>>{&d, &fill_ext_seed<Member>};
}
template <auto Member, bool White>
constexpr auto colour_of(const pd::Decl& d) {
  return Field<ClassOf<decltype(Member)>>{&d, &fill_ext_colour<Member, White>};
}
template <auto Member, auto& Words, auto Fallback>
constexpr auto word_of(const pd::Decl& d) {
  return Field<ClassOf<decltype(Member)>>{&d, &fill_ext_word<Member, Words, Fallback, Fallback>};
}
// For the keys where an unknown word and a missing key differ: `undefinedAreas` of Displace and
// `rowOrder` of HSB/HSL.
template <auto Member, auto& Words, auto Fallback, auto Missing>
constexpr auto word_or(const pd::Decl& d) {
  return Field<ClassOf<decltype(Member)>>{&d, &fill_ext_word<Member, Words, Fallback, Missing>};
}
// A flag that is true for one keyword only (or false for one only).
template <auto Member, const std::string_view& Text, bool When>
std::optional<std::string> fill_ext_flag_word(ClassOf<decltype(Member)>& out,
                                              const json::Value& params, const pd::Decl& d) {
  const auto text = pd::read_text(params, d);
  // An empty optional equals no text, so a missing key and a value that is no text count like any
  // other word and give the opposite of `When`. With kTile and false, `tile` gives false and
  // everything else true.
  out.*Member = text == Text ? When : !When;
  return std::nullopt;
}
template <auto Member, const std::string_view& Text, bool When>
constexpr auto flag_word(const pd::Decl& d) {
  return Field<ClassOf<decltype(Member)>>{&d, &fill_ext_flag_word<Member, Text, When>};
}

using pd::as_written;
using pd::field;

// ---- the keyword tables ----

inline constexpr Word<algo::MezzotintType> kMezzotintWords[] = {
    {"fineDots", algo::MezzotintType::FineDots},       {"mediumDots", algo::MezzotintType::MediumDots},
    {"grainyDots", algo::MezzotintType::GrainyDots},   {"coarseDots", algo::MezzotintType::CoarseDots},
    {"shortLines", algo::MezzotintType::ShortLines},   {"mediumLines", algo::MezzotintType::MediumLines},
    {"longLines", algo::MezzotintType::LongLines},     {"shortStrokes", algo::MezzotintType::ShortStrokes},
    {"mediumStrokes", algo::MezzotintType::MediumStrokes}, {"longStrokes", algo::MezzotintType::LongStrokes}};
inline constexpr Word<algo::DiffuseMode> kDiffuseWords[] = {
    {"normal", algo::DiffuseMode::Normal}, {"darkenOnly", algo::DiffuseMode::DarkenOnly},
    {"lightenOnly", algo::DiffuseMode::LightenOnly}, {"anisotropic", algo::DiffuseMode::Anisotropic}};
// `blocks` has no entry: it reaches Blocks as the fallback given in kExtrudeFields, as does a
// misspelt word.
inline constexpr Word<algo::ExtrudeType> kExtrudeWords[] = {{"pyramids", algo::ExtrudeType::Pyramids}};
inline constexpr Word<algo::TileFill> kTileFillWords[] = {
    {"background", algo::TileFill::Background}, {"foreground", algo::TileFill::Foreground},
    {"inverse", algo::TileFill::Inverse}, {"unaltered", algo::TileFill::Unaltered}};
inline constexpr Word<algo::WindMethod> kWindWords[] = {
    {"wind", algo::WindMethod::Wind}, {"blast", algo::WindMethod::Blast}, {"stagger", algo::WindMethod::Stagger}};
// `wrap` is absent because both field tables that use this list have Wrap as the fallback for an
// unmatched word. `transparent` is accepted here although kRepeatWrap and kWrapRepeat do not show
// it.
inline constexpr Word<algo::UndefinedAreas> kUndefinedWords[] = {
    {"transparent", algo::UndefinedAreas::Transparent}, {"repeat", algo::UndefinedAreas::Repeat}};
inline constexpr Word<algo::ZigZagStyle> kZigZagWords[] = {
    {"aroundCenter", algo::ZigZagStyle::AroundCenter}, {"outFromCenter", algo::ZigZagStyle::OutFromCenter}};
inline constexpr Word<algo::LensType> kLensWords[] = {
    {"zoom", algo::LensType::Zoom}, {"prime35", algo::LensType::Prime35},
    {"prime105", algo::LensType::Prime105}, {"moviePrime", algo::LensType::MoviePrime}};
// light_kind searches this table as well and has no fallback, so every kind a list entry may name
// needs its own row here, `spot` included.
inline constexpr Word<px::LightKind> kLightWords[] = {
    {"spot", px::LightKind::Spot}, {"point", px::LightKind::Point}, {"infinite", px::LightKind::Infinite}};
inline constexpr Word<algo::TextureChannel> kTextureWords[] = {
    {"none", algo::TextureChannel::None}, {"red", algo::TextureChannel::Red},
    {"green", algo::TextureChannel::Green}, {"blue", algo::TextureChannel::Blue},
    {"alpha", algo::TextureChannel::Alpha}, {"luminance", algo::TextureChannel::Luminance}};
inline constexpr Word<algo::BlurQuality> kQualityWords[] = {
    {"low", algo::BlurQuality::Low}, {"medium", algo::BlurQuality::Medium}};
inline constexpr Word<algo::SmartBlurMode> kSmartModeWords[] = {
    {"normal", algo::SmartBlurMode::Normal}, {"edgeOnly", algo::SmartBlurMode::EdgeOnly},
    {"overlayEdge", algo::SmartBlurMode::OverlayEdge}};
// The value is the number of sides. An unknown name gives 6, like `hexagon`.
inline constexpr Word<std::uint32_t> kBladeWords[] = {{"triangle", 3}, {"square", 4}, {"pentagon", 5},
                                                      {"hexagon", 6},  {"heptagon", 7}, {"octagon", 8}};
inline constexpr Word<algo::DepthSource> kDepthWords[] = {
    {"none", algo::DepthSource::None}, {"transparency", algo::DepthSource::Transparency},
    {"layerMask", algo::DepthSource::LayerMask}};
inline constexpr Word<algo::Distribution> kDistributionWords[] = {{"gaussian", algo::Distribution::Gaussian}};
inline constexpr Word<algo::BlurShape> kShapeWords[] = {
    {"circle", algo::BlurShape::Circle},   {"ring", algo::BlurShape::Ring},
    {"square", algo::BlurShape::Square},   {"diamond", algo::BlurShape::Diamond},
    {"triangle", algo::BlurShape::Triangle}, {"hexagon", algo::BlurShape::Hexagon},
    {"star", algo::BlurShape::Star},       {"heart", algo::BlurShape::Heart},
    {"cross", algo::BlurShape::Cross}};
// `rgb` is left to the fallback, which is Rgb for both keys that use this table.
inline constexpr Word<algo::HsbModel> kModelWords[] = {{"hsb", algo::HsbModel::Hsb}, {"hsl", algo::HsbModel::Hsl}};

// Named constants for flag_word, whose template parameter is a reference and cannot take a string
// literal. The spelling must match the word lists above, as nothing compares the two.
inline constexpr std::string_view kLevelBased = "levelBased";
inline constexpr std::string_view kUpper = "upper";
inline constexpr std::string_view kFromLeft = "fromLeft";
inline constexpr std::string_view kTile = "tile";
inline constexpr std::string_view kEvenFields = "evenFields";
inline constexpr std::string_view kDuplication = "duplication";

// ---- the fields ----

constexpr Field<FP::ColorHalftone> kHalftoneFields[] = {
    field<&FP::ColorHalftone::max_radius>(dc::kColorHalftone[0])};
// Each entry ties a declaration to the member it fills; read_fields turns such a table into a
// record.
constexpr Field<FP::Crystallize> kCrystallizeFields[] = {
    field<&FP::Crystallize::cell_size>(dc::kCrystallize[0]),
    seed_of<&FP::Crystallize::seed>(dc::kCrystallize[1])};
constexpr Field<FP::Mezzotint> kMezzotintFields[] = {
    word_of<&FP::Mezzotint::kind, kMezzotintWords, algo::MezzotintType::FineDots>(dc::kMezzotint[0]),
    seed_of<&FP::Mezzotint::seed>(dc::kMezzotint[1])};
constexpr Field<FP::Pointillize> kPointillizeFields[] = {
    field<&FP::Pointillize::cell_size>(dc::kPointillize[0]),
    seed_of<&FP::Pointillize::seed>(dc::kPointillize[1]),
    colour_of<&FP::Pointillize::background, true>(dc::kPointillize[2])};
constexpr Field<FP::Diffuse> kDiffuseFields[] = {
    word_of<&FP::Diffuse::mode, kDiffuseWords, algo::DiffuseMode::Normal>(dc::kDiffuse[0]),
    seed_of<&FP::Diffuse::seed>(dc::kDiffuse[1])};
constexpr Field<FP::Extrude> kExtrudeFields[] = {
    word_of<&FP::Extrude::kind, kExtrudeWords, algo::ExtrudeType::Blocks>(dc::kExtrude[0]),
    field<&FP::Extrude::size>(dc::kExtrude[1]),
    field<&FP::Extrude::depth>(dc::kExtrude[2]),
    flag_word<&FP::Extrude::level_based, kLevelBased, true>(dc::kExtrude[3]),
    field<&FP::Extrude::solid_front>(dc::kExtrude[4]),
    field<&FP::Extrude::mask_incomplete>(dc::kExtrude[5]),
    seed_of<&FP::Extrude::seed>(dc::kExtrude[6])};
constexpr Field<FP::OilPaint> kOilPaintFields[] = {
    field<&FP::OilPaint::stylization>(dc::kOilPaint[0]),
    field<&FP::OilPaint::cleanliness>(dc::kOilPaint[1]),
    field<&FP::OilPaint::scale>(dc::kOilPaint[2]),
    field<&FP::OilPaint::bristle_detail>(dc::kOilPaint[3]),
    field<&FP::OilPaint::lighting>(dc::kOilPaint[4]),
    as_written<&FP::OilPaint::angle>(dc::kOilPaint[5]),
    field<&FP::OilPaint::shine>(dc::kOilPaint[6])};
constexpr Field<FP::Tiles> kTilesFields[] = {
    pd::whole<&FP::Tiles::count, 1, 99>(dc::kTiles[0]),
    field<&FP::Tiles::max_offset>(dc::kTiles[1]),
    word_of<&FP::Tiles::fill, kTileFillWords, algo::TileFill::Background>(dc::kTiles[2]),
    seed_of<&FP::Tiles::seed>(dc::kTiles[3]),
    colour_of<&FP::Tiles::foreground, false>(dc::kTiles[4]),
    colour_of<&FP::Tiles::background, true>(dc::kTiles[5])};
constexpr Field<FP::TraceContour> kTraceFields[] = {
    field<&FP::TraceContour::level>(dc::kTraceContour[0]),
    flag_word<&FP::TraceContour::upper, kUpper, true>(dc::kTraceContour[1])};
// The flag is named for the opposite word: `fromLeft` makes from_right false, and a missing or
// unknown direction leaves it true.
constexpr Field<FP::Wind> kWindFields[] = {
    word_of<&FP::Wind::method, kWindWords, algo::WindMethod::Wind>(dc::kWind[0]),
    flag_word<&FP::Wind::from_right, kFromLeft, false>(dc::kWind[1]),
    seed_of<&FP::Wind::seed>(dc::kWind[2])};
// An unmatched word for the undefined areas, which includes `wrap`, gives Wrap, while a missing
// key gives Repeat. The map itself has no entry and is left to resolve.
constexpr Field<FP::Displace> kDisplaceFields[] = {
    field<&FP::Displace::horizontal>(dc::kDisplace[0]),
    field<&FP::Displace::vertical>(dc::kDisplace[1]),
    flag_word<&FP::Displace::stretch, kTile, false>(dc::kDisplace[2]),
    word_or<&FP::Displace::undefined, kUndefinedWords, algo::UndefinedAreas::Wrap,
            algo::UndefinedAreas::Repeat>(dc::kDisplace[3])};
constexpr Field<FP::Shear> kShearFields[] = {
    word_of<&FP::Shear::undefined, kUndefinedWords, algo::UndefinedAreas::Wrap>(dc::kShear[1])};
constexpr Field<FP::ZigZag> kZigZagFields[] = {
    field<&FP::ZigZag::amount>(dc::kZigZag[0]),
    field<&FP::ZigZag::ridges>(dc::kZigZag[1]),
    word_of<&FP::ZigZag::style, kZigZagWords, algo::ZigZagStyle::PondRipples>(dc::kZigZag[2])};
constexpr Field<FP::Fibers> kFibersFields[] = {
    field<&FP::Fibers::variance>(dc::kFibers[0]),
    field<&FP::Fibers::strength>(dc::kFibers[1]),
    seed_of<&FP::Fibers::seed>(dc::kFibers[2]),
    colour_of<&FP::Fibers::foreground, false>(dc::kFibers[3]),
    colour_of<&FP::Fibers::background, true>(dc::kFibers[4])};
constexpr Field<FP::LensFlare> kLensFlareFields[] = {
    field<&FP::LensFlare::brightness>(dc::kLensFlare[0]),
    field<&FP::LensFlare::center_x>(dc::kLensFlare[1]),
    field<&FP::LensFlare::center_y>(dc::kLensFlare[2]),
    word_of<&FP::LensFlare::lens, kLensWords, algo::LensType::Zoom>(dc::kLensFlare[3])};
// The numbering starts at 11 because the entries before it belong to the light, and the list at 18
// is read by read_lighting.
constexpr Field<FP::LightingEffects> kLightingFields[] = {
    field<&FP::LightingEffects::gloss>(dc::kLightingEffects[11]),
    field<&FP::LightingEffects::metallic>(dc::kLightingEffects[12]),
    field<&FP::LightingEffects::exposure>(dc::kLightingEffects[13]),
    field<&FP::LightingEffects::ambience>(dc::kLightingEffects[14]),
    word_of<&FP::LightingEffects::texture, kTextureWords, algo::TextureChannel::None>(
        dc::kLightingEffects[15]),
    field<&FP::LightingEffects::height>(dc::kLightingEffects[16]),
    field<&FP::LightingEffects::white_is_high>(dc::kLightingEffects[17])};
// The light the top-level keys describe. "color" and "radius" are read although the grammar
// does not show them.
inline constexpr pd::Decl kLightColor = pd::color("color");
inline constexpr pd::Decl kLightRadius = pd::number("radius", 0.01f, 10.0f, 0.8f);
std::optional<std::string> fill_light_color(px::Light& out, const json::Value& params,
                                            const pd::Decl& d) {
  // Any form that colour accepts works here, and its alpha is dropped: `#ff8000` gives about {1,
  // 0.502, 0}. A malformed colour gives white.
  const auto c = ext_colour(pd::value_of(params, d), kWhite);
  out.color = {c[0], c[1], c[2]};
  return std::nullopt;
}
// The rows follow the order in which light reads an entry written as an array, not the order of
// the declarations, so the indexes jump: intensity is entry 1 but comes after the colour.
constexpr Field<px::Light> kTopLightFields[] = {
    word_of<&px::Light::kind, kLightWords, px::LightKind::Spot>(dc::kLightingEffects[0]),
    as_written<&px::Light::x>(dc::kLightingEffects[2]),
    as_written<&px::Light::y>(dc::kLightingEffects[3]),
    field<&px::Light::z>(dc::kLightingEffects[4]),
    as_written<&px::Light::target_x>(dc::kLightingEffects[5]),
    as_written<&px::Light::target_y>(dc::kLightingEffects[6]),
    as_written<&px::Light::angle>(dc::kLightingEffects[9]),
    field<&px::Light::elevation>(dc::kLightingEffects[10]),
    field(kLightColor, &fill_light_color),
    field<&px::Light::intensity>(dc::kLightingEffects[1]),
    field<&px::Light::cone>(dc::kLightingEffects[7]),
    field<&px::Light::hotspot>(dc::kLightingEffects[8]),
    field<&px::Light::radius>(kLightRadius)};
// The Relight row is written out in full further down, since it also carries its own enabled rule
// and run function; this table still reads its parameters.
constexpr Field<FP::Relight> kRelightFields[] = {
    field<&FP::Relight::angle>(dc::kRelight[0]),     field<&FP::Relight::elevation>(dc::kRelight[1]),
    field<&FP::Relight::intensity>(dc::kRelight[2]), field<&FP::Relight::ambient>(dc::kRelight[3]),
    field<&FP::Relight::warmth>(dc::kRelight[4]),    field<&FP::Relight::softness>(dc::kRelight[5])};
constexpr Field<FP::ReduceNoise> kReduceNoiseFields[] = {
    field<&FP::ReduceNoise::strength>(dc::kReduceNoise[0]),
    field<&FP::ReduceNoise::preserve_details>(dc::kReduceNoise[1]),
    field<&FP::ReduceNoise::reduce_color_noise>(dc::kReduceNoise[2]),
    field<&FP::ReduceNoise::sharpen_details>(dc::kReduceNoise[3]),
    field<&FP::ReduceNoise::remove_jpeg_artifact>(dc::kReduceNoise[4])};
constexpr Field<FP::SmartBlur> kSmartBlurFields[] = {
    field<&FP::SmartBlur::radius>(dc::kSmartBlur[0]),
    field<&FP::SmartBlur::threshold>(dc::kSmartBlur[1]),
    word_of<&FP::SmartBlur::quality, kQualityWords, algo::BlurQuality::High>(dc::kSmartBlur[2]),
    word_of<&FP::SmartBlur::mode, kSmartModeWords, algo::SmartBlurMode::Normal>(dc::kSmartBlur[3])};
// `shape` is stored as a blade count, with 6 for a missing or unknown shape.
constexpr Field<FP::LensBlur> kLensBlurFields[] = {
    field<&FP::LensBlur::radius>(dc::kLensBlur[0]),
    word_of<&FP::LensBlur::blades, kBladeWords, std::uint32_t{6}>(dc::kLensBlur[1]),
    field<&FP::LensBlur::curvature>(dc::kLensBlur[2]),
    as_written<&FP::LensBlur::rotation>(dc::kLensBlur[3]),
    word_of<&FP::LensBlur::depth, kDepthWords, algo::DepthSource::None>(dc::kLensBlur[4]),
    field<&FP::LensBlur::focal_distance>(dc::kLensBlur[5]),
    field<&FP::LensBlur::invert_depth>(dc::kLensBlur[6]),
    field<&FP::LensBlur::brightness>(dc::kLensBlur[7]),
    field<&FP::LensBlur::threshold>(dc::kLensBlur[8]),
    field<&FP::LensBlur::noise>(dc::kLensBlur[9]),
    word_of<&FP::LensBlur::distribution, kDistributionWords, algo::Distribution::Uniform>(
        dc::kLensBlur[10]),
    field<&FP::LensBlur::monochromatic>(dc::kLensBlur[11]),
    seed_of<&FP::LensBlur::seed>(dc::kLensBlur[12])};
constexpr Field<FP::ShapeBlur> kShapeBlurFields[] = {
    field<&FP::ShapeBlur::radius>(dc::kShapeBlur[0]),
    word_of<&FP::ShapeBlur::shape, kShapeWords, algo::BlurShape::Circle>(dc::kShapeBlur[1])};
constexpr Field<FP::TiltShift> kTiltShiftFields[] = {
    field<&FP::TiltShift::blur>(dc::kTiltShift[0]),
    as_written<&FP::TiltShift::center_x>(dc::kTiltShift[1]),
    as_written<&FP::TiltShift::center_y>(dc::kTiltShift[2]),
    as_written<&FP::TiltShift::angle>(dc::kTiltShift[3]),
    field<&FP::TiltShift::focus>(dc::kTiltShift[4]),
    field<&FP::TiltShift::transition>(dc::kTiltShift[5])};
// This describes the single pin of the top-level keys. The order is that of iris_pin, with blur
// last although it is declared first.
constexpr Field<px::IrisPin> kTopIrisFields[] = {
    as_written<&px::IrisPin::x>(dc::kIrisBlur[1]),
    as_written<&px::IrisPin::y>(dc::kIrisBlur[2]),
    field<&px::IrisPin::radius_x>(dc::kIrisBlur[3]),
    field<&px::IrisPin::radius_y>(dc::kIrisBlur[4]),
    as_written<&px::IrisPin::angle>(dc::kIrisBlur[5]),
    field<&px::IrisPin::roundness>(dc::kIrisBlur[6]),
    field<&px::IrisPin::feather>(dc::kIrisBlur[7]),
    field<&px::IrisPin::blur>(dc::kIrisBlur[0])};
constexpr Field<px::FieldPin> kTopFieldFields[] = {
    as_written<&px::FieldPin::x>(dc::kFieldBlur[1]),
    as_written<&px::FieldPin::y>(dc::kFieldBlur[2]),
    field<&px::FieldPin::blur>(dc::kFieldBlur[0])};
// Entry 0, `blurAngle`, fills blur_angle, and entry 5, `angle`, fills the pin's own angle. The
// similar names make these indexes easy to mix up when the declarations change.
constexpr Field<px::SpinPin> kTopSpinFields[] = {
    as_written<&px::SpinPin::x>(dc::kSpinBlur[1]),
    as_written<&px::SpinPin::y>(dc::kSpinBlur[2]),
    field<&px::SpinPin::radius_x>(dc::kSpinBlur[3]),
    field<&px::SpinPin::radius_y>(dc::kSpinBlur[4]),
    as_written<&px::SpinPin::angle>(dc::kSpinBlur[5]),
    field<&px::SpinPin::blur_angle>(dc::kSpinBlur[0])};
// The path the top-level keys describe: from (startX, startY) to (endX, endY).
std::optional<std::string> fill_top_points(px::BlurPath& out, const json::Value& params,
                                           const pd::Decl&) {
  // Four keys make one member, so the function reads their declarations itself and leaves its own
  // declaration argument unused. With no keys given, the path runs from (0.2, 0.5) to (0.8, 0.5).
  out.points = {{pd::read_number(params, dc::kPathBlur[2]), pd::read_number(params, dc::kPathBlur[3])},
                {pd::read_number(params, dc::kPathBlur[4]), pd::read_number(params, dc::kPathBlur[5])}};
  return std::nullopt;
}
// The declaration given for the points is just that of `startX`; fill_top_points reads the other
// three coordinates as well.
constexpr Field<px::BlurPath> kTopPathFields[] = {
    field(dc::kPathBlur[2], &fill_top_points),
    field<&px::BlurPath::speed>(dc::kPathBlur[0]),
    field<&px::BlurPath::taper>(dc::kPathBlur[1])};
constexpr Field<FP::Custom> kCustomFields[] = {
    field<&FP::Custom::scale>(dc::kCustom[1]),
    field<&FP::Custom::offset>(dc::kCustom[2])};
// For `rowOrder` a missing key gives Hsb, but an unknown word gives Rgb, the same value as `rgb`.
constexpr Field<FP::HsbHsl> kHsbHslFields[] = {
    word_of<&FP::HsbHsl::input, kModelWords, algo::HsbModel::Rgb>(dc::kHsbHsl[0]),
    word_or<&FP::HsbHsl::output, kModelWords, algo::HsbModel::Rgb, algo::HsbModel::Hsb>(
        dc::kHsbHsl[1])};
// `duplication` is the one word that turns interpolate off; a missing or unknown `createBy` leaves
// it on.
constexpr Field<FP::DeInterlace> kDeInterlaceFields[] = {
    flag_word<&FP::DeInterlace::eliminate_even, kEvenFields, true>(dc::kDeInterlace[0]),
    flag_word<&FP::DeInterlace::interpolate, kDuplication, false>(dc::kDeInterlace[1])};

template <typename R, std::size_t N>
R read_fields(const json::Value& params, const Field<R> (&fields)[N]) {
  // The table's length is deduced from the array, so no caller passes a count. If the record
  // cannot be read, a default one takes its place, which keeps the readers free of an error path.
  auto out = pd::read_record(params, std::span<const Field<R>>(fields));
  return out ? std::move(*out) : R{};
}

// ---- list entries ----

// One entry written as an object of its keys or an array of its fields in order.
class Entry {
 public:
  // An array may be shorter than the number of fields, its missing tail taking the defaults, but
  // not longer. For a spin pin with 6 fields, [0.5, 0.5] is accepted and an array of 7 items is
  // refused.
  Entry(const json::Value& v, std::size_t fields) : v_(v) {
    ok_ = v.is_object() || (v.is_array() && v.as_array().size() <= fields);
  }
  // The value of field `index` named `key`; null when absent.
  const json::Value* raw(std::size_t index, std::string_view key) const {
    // A value that is neither an object nor an array would reach as_array here, so callers test ok
    // first; num does so itself.
    if (v_.is_object()) return v_.find(key);
    const auto& a = v_.as_array();
    return index < a.size() ? &a[index] : nullptr;
  }
  float num(std::size_t index, std::string_view key, float fallback) {
    // After a failure num reads nothing more and hands back fallbacks, so a caller can read its
    // whole record and test ok once at the end. An absent field is no failure; a present one that
    // is no number, null included, is.
    const json::Value* x = ok_ ? raw(index, key) : nullptr;
    if (x == nullptr) return fallback;
    if (!x->is_number()) {
      ok_ = false;
      return fallback;
    }
    return static_cast<float>(pd::number_value(*x));
  }
  void fail() { ok_ = false; }
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  // A reference, not a copy: the JSON value must outlive the Entry. The functions below keep the
  // Entry as a local for the length of one call.
  const json::Value& v_;
  bool ok_ = false;
};

// A list of [x, y] points, each exactly two numbers; none when any item is not.
std::optional<std::vector<std::array<float, 2>>> points_of(const json::Value& v) {
  // One bad item refuses the whole list, where read_shear skips such items. An empty array is
  // accepted and gives an empty list.
  if (!v.is_array()) return std::nullopt;
  std::vector<std::array<float, 2>> out;
  for (const json::Value& p : v.as_array()) {
    if (!p.is_array() || p.as_array().size() != 2 || !p.as_array()[0].is_number() ||
        !p.as_array()[1].is_number())
      return std::nullopt;
    out.push_back({static_cast<float>(pd::number_value(p.as_array()[0])),
                   static_cast<float>(pd::number_value(p.as_array()[1]))});
  }
  return out;
}

// A light kind: its name as a text, or an object with the name as its only key and null as its
// value.
std::optional<px::LightKind> light_kind(const json::Value& v) {
  std::string_view name;
  if (v.is_string()) {
    name = v.as_string();
  } else if (v.is_object() && v.as_object().size() == 1 && v.as_object().begin()->second.is_null()) {
    // The object form {"point": null} is thus read just like the text "point".
    name = v.as_object().begin()->first;
  } else {
    return std::nullopt;
  }
  // An unknown name gives none, unlike in fill_ext_word, and light then refuses its entry.
  for (const auto& w : kLightWords)
    if (w.text == name) return w.value;
  return std::nullopt;
}

}  // namespace

// Reads one light, either keyed or as an array in the order of the indexes used below: ["point",
// 0.5] is a point light with x 0.5 and defaults for the rest. Numbers are taken as written here,
// without the clamps of the top-level keys.
std::optional<px::Light> light(const json::Value& v) {
  Entry e(v, 13);
  // This has to come before the call to raw, which expects an object or an array.
  if (!e.ok()) return std::nullopt;
  px::Light l;
  l.kind = px::LightKind::Spot;
  // An absent kind keeps Spot, but a kind that is present and not recognised refuses the light.
  if (const json::Value* k = e.raw(0, "kind")) {
    const auto kind = light_kind(*k);
    if (!kind) return std::nullopt;
    l.kind = *kind;
  }
  // The number defaults here repeat those of kLightingEffects and kLightRadius, so that an entry
  // with no keys equals the light the top-level keys give by default. A change to one set needs
  // the same change in the other.
  l.x = e.num(1, "x", 0.25f);
  l.y = e.num(2, "y", 0.2f);
  l.z = e.num(3, "z", 0.6f);
  l.target_x = e.num(4, "targetX", 0.5f);
  l.target_y = e.num(5, "targetY", 0.55f);
  l.angle = e.num(6, "angle", 135.0f);
  l.elevation = e.num(7, "elevation", 45.0f);
  l.color = {1.0f, 1.0f, 1.0f};
  if (const json::Value* c = e.raw(8, "color")) {
    // The colour of an entry must be an array of exactly three numbers. A `#rrggbb` text or a
    // fourth component, both accepted for the top-level `color`, refuses the light.
    if (!c->is_array() || c->as_array().size() != 3) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
      if (!c->as_array()[i].is_number()) return std::nullopt;
      l.color[i] = static_cast<float>(pd::number_value(c->as_array()[i]));
    }
  }
  l.intensity = e.num(9, "intensity", 75.0f);
  l.cone = e.num(10, "cone", 45.0f);
  l.hotspot = e.num(11, "hotspot", 50.0f);
  l.radius = e.num(12, "radius", 0.8f);
  // num records a wrong type without returning, so this second test is what refuses an entry with
  // a bad number.
  if (!e.ok()) return std::nullopt;
  return l;
}

std::optional<px::IrisPin> iris_pin(const json::Value& v) {
  Entry e(v, 8);
  if (!e.ok()) return std::nullopt;
  // The values stand in the order px::IrisPin takes them, and braces evaluate them left to right.
  // Each index is the position in the array form: [0.5, 0.5, 0.2] sets radiusX to 0.2 and leaves
  // radiusY at 0.25.
  px::IrisPin p{e.num(0, "x", 0.5f),     e.num(1, "y", 0.5f),         e.num(2, "radiusX", 0.35f),
                e.num(3, "radiusY", 0.25f), e.num(4, "angle", 0.0f),   e.num(5, "roundness", 0.0f),
                e.num(6, "feather", 0.5f), e.num(7, "blur", 15.0f)};
  if (!e.ok()) return std::nullopt;
  return p;
}

std::optional<px::SpinPin> spin_pin(const json::Value& v) {
  Entry e(v, 6);
  if (!e.ok()) return std::nullopt;
  // The indexes are those of the array form, where `blurAngle` comes last; among the declarations
  // it comes first.
  px::SpinPin p{e.num(0, "x", 0.5f),         e.num(1, "y", 0.5f),     e.num(2, "radiusX", 0.3f),
                e.num(3, "radiusY", 0.3f), e.num(4, "angle", 0.0f), e.num(5, "blurAngle", 15.0f)};
  if (!e.ok()) return std::nullopt;
  return p;
}

std::optional<px::FieldPin> field_pin(const json::Value& v) {
  Entry e(v, 3);
  if (!e.ok()) return std::nullopt;
  // An empty object or array is accepted and gives the default pin at (0.5, 0.5) with blur 15.
  px::FieldPin p{e.num(0, "x", 0.5f), e.num(1, "y", 0.5f), e.num(2, "blur", 15.0f)};
  if (!e.ok()) return std::nullopt;
  return p;
}

std::optional<px::BlurPath> blur_path(const json::Value& v) {
  Entry e(v, 3);
  if (!e.ok()) return std::nullopt;
  px::BlurPath p;
  // This default line matches the declarations from `startX` to `endY` and holds when the entry
  // has no `points`.
  p.points = {{0.2f, 0.5f}, {0.8f, 0.5f}};
  // Points that are present replace the default completely, even with an empty list; one malformed
  // point refuses the path.
  if (const json::Value* pts = e.raw(0, "points")) {
    auto read = points_of(*pts);
    if (!read) return std::nullopt;
    p.points = std::move(*read);
  }
  p.speed = e.num(1, "speed", 50.0f);
  p.taper = e.num(2, "taper", 0.0f);
  if (!e.ok()) return std::nullopt;
  return p;
}

// Gives at most 25 coefficients, and fewer when the list is shorter: [1, 2] returns two values,
// without padding. Items after the 25th are ignored.
std::vector<float> kernel(const json::Array& items) {
  std::vector<float> out;
  const std::size_t n = std::min<std::size_t>(items.size(), 25);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const json::Value& x = items[i];
    // The clamp is done in double, before narrowing to float: 1500 becomes 999. An item that is no
    // number becomes 0 and keeps its place, so the later coefficients do not shift.
    out.push_back(x.is_number()
                      ? static_cast<float>(std::clamp(pd::number_value(x), -999.0, 999.0))
                      : 0.0f);
  }
  return out;
}

// Takes a `#rrggbb` text or an array of three or more items and gives red, green, blue and alpha.
// Any other shape gives none, which leaves the default to the caller.
std::optional<std::array<float, 4>> colour(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_string()) {
    const std::string& t = v->as_string();
    // Short forms such as `#fff` and colour names are refused, as the text must have seven
    // characters. Testing the size first also makes the indexing below valid.
    if (t.size() != 7 || t[0] != '#') return std::nullopt;
    return std::array<float, 4>{hex_pair(t[1], t[2]), hex_pair(t[3], t[4]), hex_pair(t[5], t[6]),
                                1.0f};
  }
  // Among arrays, just those with fewer than three items are refused; a component that is not a
  // number becomes 0, and items after the fourth are ignored.
  if (!v->is_array() || v->as_array().size() < 3) return std::nullopt;
  const auto& a = v->as_array();
  const auto num = [](const json::Value& x) {
    return x.is_number() ? static_cast<float>(pd::number_value(x)) : 0.0f;
  };
  // Without a numeric fourth item the colour is opaque. Components are not clamped, so [2, 0, 0]
  // keeps its 2.
  return std::array<float, 4>{num(a[0]), num(a[1]), num(a[2]),
                              a.size() > 3 && a[3].is_number() ? num(a[3]) : 1.0f};
}

std::vector<float> identity_kernel() {
  std::vector<float> k(25, 0.0f);
  // Index 12 is the centre of the 5 by 5 grid, row 2 and column 2 counted from zero: 2 * 5 + 2.
  // Each pixel is thus weighted by itself alone.
  k[12] = 1.0f;
  return k;
}

namespace {

using Json = const json::Value&;

FilterParams read_halftone(Json p) {
  auto v = read_fields(p, kHalftoneFields);
  // The angles go to elements of an array, which a pointer to member cannot name, so they are read
  // here. Entry 0 is the radius, hence the shift by one: `channel1` at entry 1 fills angles[0].
  for (std::size_t i = 0; i < 4; ++i) v.angles[i] = pd::read_number(p, dc::kColorHalftone[i + 1]);
  return FilterParams{std::move(v)};
}

FilterParams read_shear(Json p) {
  auto v = read_fields(p, kShearFields);
  // Items that are not a pair of numbers are skipped, and the rest are kept in the order written.
  if (const json::Value* pts = pd::value_of(p, dc::kShear[2]); pts && pts->is_array())
    for (const json::Value& item : pts->as_array())
      if (item.is_array() && item.as_array().size() == 2 && item.as_array()[0].is_number() &&
          item.as_array()[1].is_number())
        v.points.push_back({static_cast<float>(pd::number_value(item.as_array()[0])),
                            static_cast<float>(pd::number_value(item.as_array()[1]))});
  if (v.points.empty()) {
    // An amount of 40 gives the points (0, 0), (0.5, 0.4) and (1, 0), a bend that returns to zero
    // at both ends. One usable item in `points` is enough to make the amount irrelevant.
    const float amount = pd::read_clamped(p, dc::kShear[0]);
    v.points = {{0.0f, 0.0f}, {0.5f, amount / 100.0f}, {1.0f, 0.0f}};
  }
  return FilterParams{std::move(v)};
}

FilterParams read_lighting(Json p) {
  auto v = read_fields(p, kLightingFields);
  // A list that was read, even an empty one, replaces the single light entirely, and the top-level
  // light keys are then not looked at. The fields of the effect as a whole are read in either
  // case.
  if (auto lights = list<px::Light>(p, "lights", &light))
    v.lights = std::move(*lights);
  else
    v.lights = {read_fields(p, kTopLightFields)};
  return FilterParams{std::move(v)};
}

FilterParams read_iris(Json p) {
  // With no list the record still gets one pin, made from the top-level keys, so a request without
  // `pins` has something to work on.
  auto pins = list<px::IrisPin>(p, "pins", &iris_pin);
  return FilterParams{
      FP::IrisBlur{pins ? std::move(*pins) : std::vector{read_fields(p, kTopIrisFields)}}};
}

FilterParams read_field_blur(Json p) {
  auto pins = list<px::FieldPin>(p, "pins", &field_pin);
  return FilterParams{
      FP::FieldBlur{pins ? std::move(*pins) : std::vector{read_fields(p, kTopFieldFields)}}};
}

FilterParams read_spin(Json p) {
  auto pins = list<px::SpinPin>(p, "pins", &spin_pin);
  return FilterParams{
      FP::SpinBlur{pins ? std::move(*pins) : std::vector{read_fields(p, kTopSpinFields)}}};
}

FilterParams read_path_blur(Json p) {
  auto paths = list<px::BlurPath>(p, "paths", &blur_path);
  if (paths) {
    // Entries of the list are read without a clamp, so the 0..500 range of the top-level `speed`
    // is applied here. NaN is tested apart because std::clamp would let it through unchanged.
    for (px::BlurPath& path : *paths)
      path.speed = std::isnan(path.speed) ? 0.0f : std::clamp(path.speed, 0.0f, 500.0f);
    return FilterParams{FP::PathBlur{std::move(*paths)}};
  }
  return FilterParams{FP::PathBlur{{read_fields(p, kTopPathFields)}}};
}

FilterParams read_custom(Json p) {
  auto v = read_fields(p, kCustomFields);
  const json::Value* k = pd::value_of(p, dc::kCustom[0]);
  // An array is used even when it is empty or partly wrong, since kernel replaces bad items one by
  // one; a missing key or another type gives the identity kernel.
  v.kernel = k && k->is_array() ? kernel(k->as_array()) : identity_kernel();
  return FilterParams{std::move(v)};
}

using filters::FilterRow;
using filters::rows::declared;
using filters::rows::in_group;
using filters::rows::plain;
using filters::rows::read_by;
namespace menu = filters::rows::menu;

// The rows, in the order of the command table.
constexpr FilterRow kExtFilters[] = {
    read_by("filter.pixelate.colorHalftone", "Color Halftone…", menu::kPixelate, dc::kColorHalftone,
            &read_halftone),
    declared<kCrystallizeFields>("filter.pixelate.crystallize", "Crystallize…", menu::kPixelate,
                                 dc::kCrystallize),
    plain<FP::Facet{}>("filter.pixelate.facet", "Facet", menu::kPixelate),
    plain<FP::Fragment{}>("filter.pixelate.fragment", "Fragment", menu::kPixelate),
    declared<kMezzotintFields>("filter.pixelate.mezzotint", "Mezzotint…", menu::kPixelate,
                               dc::kMezzotint),
    declared<kPointillizeFields>("filter.pixelate.pointillize", "Pointillize…", menu::kPixelate,
                                 dc::kPointillize),
    declared<kDiffuseFields>("filter.stylize.diffuse", "Diffuse…", menu::kStylize, dc::kDiffuse),
    declared<kExtrudeFields>("filter.stylize.extrude", "Extrude…", menu::kStylize, dc::kExtrude),
    declared<kOilPaintFields>("filter.stylize.oilPaint", "Oil Paint…", menu::kStylize,
                              dc::kOilPaint),
    declared<kTilesFields>("filter.stylize.tiles", "Tiles…", menu::kStylize, dc::kTiles),
    declared<kTraceFields>("filter.stylize.traceContour", "Trace Contour…", menu::kStylize,
                           dc::kTraceContour),
    declared<kWindFields>("filter.stylize.wind", "Wind…", menu::kStylize, dc::kWind),
    declared<kDisplaceFields>("filter.distort.displace", "Displace…", menu::kDistort,
                              dc::kDisplace),
    read_by("filter.distort.shear", "Shear…", menu::kDistort, dc::kShear, &read_shear),
    declared<kZigZagFields>("filter.distort.zigZag", "ZigZag…", menu::kDistort, dc::kZigZag),
    declared<kFibersFields>("filter.render.fibers", "Fibers…", menu::kRender, dc::kFibers),
    declared<kLensFlareFields>("filter.render.lensFlare", "Lens Flare…", menu::kRender,
                               dc::kLensFlare),
    read_by("filter.render.lightingEffects", "Lighting Effects…", menu::kRender,
            dc::kLightingEffects, &read_lighting),
    FilterRow{"filter.render.relight", "Relight…", menu::kRender, dc::kRelight,
              &filters::rows::read_declared<kRelightFields>, false, relight_enabled, run_relight},
    declared<kReduceNoiseFields>("filter.noise.reduceNoise", "Reduce Noise…", menu::kNoise,
                                 dc::kReduceNoise),
    declared<kSmartBlurFields>("filter.blur.smartBlur", "Smart Blur…", menu::kBlur, dc::kSmartBlur),
    declared<kLensBlurFields>("filter.blur.lensBlur", "Lens Blur…", menu::kBlur, dc::kLensBlur),
    declared<kShapeBlurFields>("filter.blur.shapeBlur", "Shape Blur…", menu::kBlur, dc::kShapeBlur),
    declared<kTiltShiftFields>("filter.blurGallery.tiltShift", "Tilt-Shift…", menu::kBlurGallery,
                               dc::kTiltShift),
    read_by("filter.blurGallery.irisBlur", "Iris Blur…", menu::kBlurGallery, dc::kIrisBlur,
            &read_iris),
    read_by("filter.blurGallery.fieldBlur", "Field Blur…", menu::kBlurGallery, dc::kFieldBlur,
            &read_field_blur),
    // The blurs that follow a motion come after the blurs of a focus.
    in_group(read_by("filter.blurGallery.spinBlur", "Spin Blur…", menu::kBlurGallery, dc::kSpinBlur,
                     &read_spin),
             1),
    in_group(read_by("filter.blurGallery.pathBlur", "Path Blur…", menu::kBlurGallery, dc::kPathBlur,
                     &read_path_blur),
             1),
    read_by("filter.other.custom", "Custom…", menu::kOther, dc::kCustom, &read_custom),
    declared<kHsbHslFields>("filter.other.hsbHsl", "HSB/HSL", menu::kOther, dc::kHsbHsl),
    declared<kDeInterlaceFields>("filter.video.deInterlace", "De-Interlace…", menu::kVideo,
                                 dc::kDeInterlace),
    plain<FP::NtscColors{}>("filter.video.ntscColors", "NTSC Colors", menu::kVideo),
};

}  // namespace

// specs and run_relight reach the rows through this function, and params_for searches the same
// table, so a new row becomes a command and readable by its id together.
std::span<const filters::FilterRow> ext_filters() { return kExtFilters; }

std::optional<FilterParams> params_for(std::string_view id, const json::Value& params) {
  // The rows here are searched first, so an id known to both places would be read by this table.
  // For Displace the fields read do not include the map, which resolve has to add.
  if (const FilterRow* row = filters::rows::find(kExtFilters, id)) return row->read(params);
  // Ids without a row go on to the gallery commands, whose answer is returned as it is.
  return gallery_cmds::params_for(id, params);
}

}  // namespace corvanthel_engine::filters_ext
