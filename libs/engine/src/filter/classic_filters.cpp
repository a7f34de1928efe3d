// The classic filters, one row each: the command that runs it, its label and menu place, the
// parameters it declares (the command's grammar is written from them) bound to the fields of its
// `FilterParams` variant, or the fixed value the command stands for. The command records, the
// readers and the presets are built from the rows. Parameters are read leniently (a value of the
// wrong type reads as the default, numbers are clamped to the declared range, or taken as written
// where the filter keeps any value).
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "corvanthel_engine/param_read.hpp"
#include "filter/filter_rows.hpp"
#include "filter/filters.hpp"
#include "filter/filters_ext.hpp"

namespace corvanthel_engine::filters {

namespace {

namespace pd = params;
using pd::Decl;
using pd::Field;
using FP = FilterParams;

// A JSON number as a signed 32-bit integer: integers as they are, other numbers rounded half away
// from zero, saturating at the ends of the range; none for anything else.
std::optional<std::int32_t> saturated_int(const json::Value& params, const pd::Decl& d) {
  const std::optional<double> n = pd::given_number(params, d);
  // NaN has to leave here: it compares false with both limits below and would reach the cast,
  // which is undefined for it. The caller then falls back to the declared default.
  if (!n || std::isnan(*n)) return std::nullopt;
  // Rounding comes before the range tests, so the cast only sees a whole number strictly inside
  // the range. 2.5 gives 3, -2.5 gives -3, and 2147483646.5 rounds up to the maximum and is caught
  // below.
  const double r = std::round(*n);
  // Converting a double that does not fit into an int32 is undefined behaviour, so both ends are
  // answered without a cast. Both limits are exact as doubles; 3e9 gives 2147483647, and an
  // infinity also ends at a limit.
  if (r <= double(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (r >= double(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

// The saturated integer into a signed member (d's default without a number).
template <auto Member>
std::optional<std::string> fill_saturated(typename pd::detail::MemberOf<decltype(Member)>::Class& out,
                                          const json::Value& params, const pd::Decl& d) {
  // The fallback is cast without rounding, so a fractional default would lose its fraction. The
  // parameters bound this way here, the two offsets, default to 0.
  out.*Member = saturated_int(params, d).value_or(static_cast<std::int32_t>(d.fallback));
  // A returned text would be an error message. None means the parameter was accepted, which is the
  // case for a missing or mistyped number too.
  return std::nullopt;
}

// A seed: the saturated integer kept as its unsigned 32-bit pattern, so -1 is 4294967295.
template <auto Member>
std::optional<std::string> fill_seed(typename pd::detail::MemberOf<decltype(Member)>::Class& out,
                                     const json::Value& params, const pd::Decl& d) {
  // Saturation happens in the signed range, before the change to unsigned: 3000000000 becomes
  // 2147483647. Seeds in the upper half of the unsigned range are therefore reached through
  // negative numbers.
  const std::int32_t n = saturated_int(params, d).value_or(static_cast<std::int32_t>(d.fallback));
  // Signed to unsigned conversion is defined as modulo 2^32, so distinct negative seeds stay
  // distinct: -2 becomes 4294967294.
  out.*Member = static_cast<std::uint32_t>(n);
  return std::nullopt;
}

// "undefinedAreas": "transparent" and "repeat" by name, anything else wraps (also where the
// grammar lists only wrap and repeat).
template <auto Member>
std::optional<std::string> fill_undefined(typename pd::detail::MemberOf<decltype(Member)>::Class& out,
                                          const json::Value& params, const pd::Decl& d) {
  const auto word = pd::read_text(params, d);
  // `word` is an optional, and an empty one equals no literal, so a missing key takes the last
  // branch without a check of its own. The comparison is exact: "Repeat" with a capital wraps.
  out.*Member = word == "transparent" ? corvanthel_algo::UndefinedAreas::Transparent
                : word == "repeat"    ? corvanthel_algo::UndefinedAreas::Repeat
                                      : corvanthel_algo::UndefinedAreas::Wrap;
  return std::nullopt;
}

// Ripple's "size": small and large by name, medium for anything else.
std::optional<std::string> fill_ripple_size(FP::Ripple& out, const json::Value& params,
                                            const pd::Decl& d) {
  const auto word = pd::read_text(params, d);
  // "medium" needs no test of its own, since it falls through to the last branch together with a
  // missing key or an unknown word.
  out.size = word == "small"   ? corvanthel_algo::RippleSize::Small
             : word == "large" ? corvanthel_algo::RippleSize::Large
                               : corvanthel_algo::RippleSize::Medium;
  return std::nullopt;
}

// These three helpers pair a declaration with one of the fill functions above. The variant is
// deduced from the member pointer, so an entry has the type of its own filter's table and does not
// fit into another filter's.
template <auto Member>
constexpr auto saturated(const pd::Decl& d) {
  // The field keeps the address of `d`, not a copy. The declaration must outlive the table and
  // have static storage for the table to be constexpr, as the namespace-level arrays below do; a
  // temporary would not work.
  return Field<typename pd::detail::MemberOf<decltype(Member)>::Class>{&d, &fill_saturated<Member>};
}
template <auto Member>
constexpr auto seed(const pd::Decl& d) {
  return Field<typename pd::detail::MemberOf<decltype(Member)>::Class>{&d, &fill_seed<Member>};
}
template <auto Member>
constexpr auto undefined_areas(const pd::Decl& d) {
  return Field<typename pd::detail::MemberOf<decltype(Member)>::Class>{&d,
                                                                      &fill_undefined<Member>};
}

using pd::as_written;
using pd::field;

// Each filter's declared parameters, in grammar order, and the fields of its variant they fill.
// A key the filter takes as written keeps the range its grammar shows but is not clamped when
// read.
constexpr Decl kGaussianBlur[] = {params::number("radius", 0.1f, 1000.0f, 1.0f)};
// Declarations are bound by index, here and in the tables below. With the range above, a radius of
// 0 reads as 0.1, 5000 as 1000, and a text as the default 1. Blur and Blur More use the same
// variant with constant radii.
constexpr Field<FP::GaussianBlur> kGaussianFields[] = {
    field<&FP::GaussianBlur::radius>(kGaussianBlur[0])};

// The lower end is 1 here, not 0.1 as for the Gaussian radius, so a radius of 0.5 reads as 1.
constexpr Decl kBoxBlur[] = {params::number("radius", 1.0f, 2000.0f, 1.0f)};
constexpr Field<FP::BoxBlur> kBoxFields[] = {field<&FP::BoxBlur::radius>(kBoxBlur[0])};

// An angle of 725 reaches the filter as 725, while a distance of 5000 is cut to 2000.
constexpr Decl kMotionBlur[] = {params::number("angle", -360.0f, 360.0f, 0.0f).unclamped(),
                                params::number("distance", 1.0f, 2000.0f, 10.0f)};
// A key taken as written is marked in two places, `unclamped()` on its declaration and
// `as_written` on its binding. Change both together, or the declaration and the reader will
// disagree.
constexpr Field<FP::MotionBlur> kMotionFields[] = {
    as_written<&FP::MotionBlur::angle>(kMotionBlur[0]),
    field<&FP::MotionBlur::distance>(kMotionBlur[1])};

constexpr std::string_view kSpinZoom[] = {"spin", "zoom"};
// The centre defaults to 0.5 on both axes. Being unclamped, it may lie outside the shown range: a
// centerX of -0.25 is passed on as it is.
constexpr Decl kRadialBlur[] = {params::number("amount", 1.0f, 100.0f, 10.0f),
                                params::choice("method", kSpinZoom),
                                params::number("centerX", 0.0f, 1.0f, 0.5f).unclamped(),
                                params::number("centerY", 0.0f, 1.0f, 0.5f).unclamped()};
// The indexes must follow the declaration array. A declaration inserted in the middle shifts the
// later ones, and a stale index can still compile while reading another parameter's key.
constexpr Field<FP::RadialBlur> kRadialFields[] = {
    field<&FP::RadialBlur::amount>(kRadialBlur[0]),
    field<&FP::RadialBlur::method>(kRadialBlur[1]),
    as_written<&FP::RadialBlur::center_x>(kRadialBlur[2]),
    as_written<&FP::RadialBlur::center_y>(kRadialBlur[3])};

// The threshold starts at 2, so a request for 0 reads as 2. Despeckle runs this same variant with
// constants, so a change to the variant's meaning reaches that command as well.
constexpr Decl kSurfaceBlur[] = {params::number("radius", 1.0f, 100.0f, 5.0f),
                                 params::number("threshold", 2.0f, 255.0f, 15.0f)};
constexpr Field<FP::SurfaceBlur> kSurfaceFields[] = {
    field<&FP::SurfaceBlur::radius>(kSurfaceBlur[0]),
    field<&FP::SurfaceBlur::threshold>(kSurfaceBlur[1])};

// An amount of 0 reads as 1, so a zero amount cannot be asked for, whereas a threshold of 0 is
// both allowed and the default. Sharpen, Sharpen More and Sharpen Edges fill this variant with
// constants and do not use these defaults.
constexpr Decl kUnsharpMask[] = {params::number("amount", 1.0f, 500.0f, 50.0f),
                                 params::number("radius", 0.1f, 1000.0f, 1.0f),
                                 params::number("threshold", 0.0f, 255.0f, 0.0f)};
constexpr Field<FP::UnsharpMask> kUnsharpFields[] = {
    field<&FP::UnsharpMask::amount>(kUnsharpMask[0]),
    field<&FP::UnsharpMask::radius>(kUnsharpMask[1]),
    field<&FP::UnsharpMask::threshold>(kUnsharpMask[2])};

// Leaving out reduceNoise gives 10, not none; a caller who wants 0 has to send it. The radius ends
// at 64 here, against 1000 for Unsharp Mask.
constexpr Decl kSmartSharpen[] = {params::number("amount", 1.0f, 500.0f, 100.0f),
                                  params::number("radius", 0.1f, 64.0f, 1.0f),
                                  params::number("reduceNoise", 0.0f, 100.0f, 10.0f)};
constexpr Field<FP::SmartSharpen> kSmartSharpenFields[] = {
    field<&FP::SmartSharpen::amount>(kSmartSharpen[0]),
    field<&FP::SmartSharpen::radius>(kSmartSharpen[1]),
    field<&FP::SmartSharpen::reduce_noise>(kSmartSharpen[2])};

constexpr std::string_view kDistributions[] = {"uniform", "gaussian"};
// The seed defaults to 0 rather than to something random, so two runs without a seed hand the
// filter the same one.
constexpr Decl kAddNoise[] = {params::number("amount", 0.1f, 400.0f, 12.5f),
                              params::choice("distribution", kDistributions),
                              params::flag("monochromatic"), params::typed("seed", "u32", 0.0f)};
// The seed has its own binder because it is kept as a bit pattern, with negative numbers allowed,
// instead of being clamped to a range.
constexpr Field<FP::AddNoise> kAddNoiseFields[] = {
    field<&FP::AddNoise::amount>(kAddNoise[0]),
    field<&FP::AddNoise::distribution>(kAddNoise[1]),
    field<&FP::AddNoise::monochromatic>(kAddNoise[2]),
    seed<&FP::AddNoise::seed>(kAddNoise[3])};

constexpr Decl kMedian[] = {params::number("radius", 1.0f, 500.0f, 1.0f)};
constexpr Field<FP::Median> kMedianFields[] = {field<&FP::Median::radius>(kMedian[0])};

// Both defaults are the lower ends of their ranges, so an empty request reads as radius 1 and
// threshold 0.
constexpr Decl kDustAndScratches[] = {params::number("radius", 1.0f, 500.0f, 1.0f),
                                      params::number("threshold", 0.0f, 255.0f, 0.0f)};
constexpr Field<FP::DustAndScratches> kDustFields[] = {
    field<&FP::DustAndScratches::radius>(kDustAndScratches[0]),
    field<&FP::DustAndScratches::threshold>(kDustAndScratches[1])};

// The smallest cell is 2, so a cellSize of 1 reads as 2.
constexpr Decl kMosaic[] = {params::number("cellSize", 2.0f, 200.0f, 10.0f)};
constexpr Field<FP::Mosaic> kMosaicFields[] = {field<&FP::Mosaic::cell_size>(kMosaic[0])};

// Only the angle is exempt from clamping: 270 stays 270 although the grammar shows 180 as the end,
// while a height of 270 becomes 100.
constexpr Decl kEmboss[] = {params::number("angle", -180.0f, 180.0f, 135.0f).unclamped(),
                            params::number("height", 1.0f, 100.0f, 3.0f),
                            params::number("amount", 1.0f, 500.0f, 100.0f)};
constexpr Field<FP::Emboss> kEmbossFields[] = {
    as_written<&FP::Emboss::angle>(kEmboss[0]),
    field<&FP::Emboss::height>(kEmboss[1]),
    field<&FP::Emboss::amount>(kEmboss[2])};

// This angle is clamped, unlike those of Motion Blur and Emboss: 1200 reads as 999 and is not
// taken as further turns.
constexpr Decl kTwirl[] = {params::number("angle", -999.0f, 999.0f, 50.0f)};
constexpr Field<FP::Twirl> kTwirlFields[] = {field<&FP::Twirl::angle>(kTwirl[0])};

// The range is signed and contains 0, so a sent 0 is kept; only a missing or mistyped amount
// becomes 50.
constexpr Decl kPinch[] = {params::number("amount", -100.0f, 100.0f, 50.0f)};
constexpr Field<FP::Pinch> kPinchFields[] = {field<&FP::Pinch::amount>(kPinch[0])};

constexpr std::string_view kSpherizeModes[] = {"normal", "horizontalOnly", "verticalOnly"};
// The amount defaults to the upper end of its range, so an empty request asks for the full
// positive amount.
constexpr Decl kSpherize[] = {params::number("amount", -100.0f, 100.0f, 100.0f),
                              params::choice("mode", kSpherizeModes)};
constexpr Field<FP::Spherize> kSpherizeFields[] = {
    field<&FP::Spherize::amount>(kSpherize[0]),
    field<&FP::Spherize::mode>(kSpherize[1])};

constexpr std::string_view kWaveTypes[] = {"sine", "triangle", "square"};
constexpr std::string_view kWrapRepeat[] = {"wrap", "repeat"};
// Each number is clamped on its own, without a look at its partner: a wavelengthMin of 500 with a
// wavelengthMax of 100 is passed on as those two values. The ranges of the pairs differ slightly,
// so they are not interchangeable.
constexpr Decl kWave[] = {params::number("generators", 1.0f, 999.0f, 5.0f),
                          params::number("wavelengthMin", 1.0f, 998.0f, 10.0f),
                          params::number("wavelengthMax", 2.0f, 999.0f, 120.0f),
                          params::number("amplitudeMin", 1.0f, 998.0f, 5.0f),
                          params::number("amplitudeMax", 1.0f, 999.0f, 35.0f),
                          params::choice("type", kWaveTypes),
                          params::choice("undefinedAreas", kWrapRepeat),
                          params::typed("seed", "u32", 0.0f)};
// `whole` is given the range 1 to 999 again as template arguments, beside the one in kWave[0]. A
// new range for the generators has to be written in both places.
constexpr Field<FP::Wave> kWaveFields[] = {
    pd::whole<&FP::Wave::generators, 1, 999>(kWave[0]),
    field<&FP::Wave::wavelength_min>(kWave[1]),
    field<&FP::Wave::wavelength_max>(kWave[2]),
    field<&FP::Wave::amplitude_min>(kWave[3]),
    field<&FP::Wave::amplitude_max>(kWave[4]),
    field<&FP::Wave::wave_type>(kWave[5]),
    undefined_areas<&FP::Wave::undefined>(kWave[6]),
    seed<&FP::Wave::seed>(kWave[7])};

constexpr std::string_view kRippleSizes[] = {"small", "medium", "large"};
constexpr Decl kRipple[] = {params::number("amount", -999.0f, 999.0f, 100.0f),
                            params::choice("size", kRippleSizes)};
// The size is bound through a plain function rather than a template, as Ripple is the only variant
// here that has this member. Its first parameter names the variant the field belongs to.
constexpr Field<FP::Ripple> kRippleFields[] = {
    field<&FP::Ripple::amount>(kRipple[0]),
    field(kRipple[1], &fill_ripple_size)};

constexpr std::string_view kPolarModes[] = {"rectangularToPolar", "polarToRectangular"};
constexpr Decl kPolarCoordinates[] = {params::choice("mode", kPolarModes)};
constexpr Field<FP::PolarCoordinates> kPolarFields[] = {
    field<&FP::PolarCoordinates::mode>(kPolarCoordinates[0])};

// The radius has the same range as Gaussian Blur's but defaults to 10 instead of 1.
constexpr Decl kHighPass[] = {params::number("radius", 0.1f, 1000.0f, 10.0f)};
constexpr Field<FP::HighPass> kHighPassFields[] = {field<&FP::HighPass::radius>(kHighPass[0])};

constexpr std::string_view kPreserve[] = {"squareness", "roundness"};
// One declaration array serves both Minimum and Maximum, so a changed range, default or word
// changes both commands at once.
constexpr Decl kMinimumMaximum[] = {params::number("radius", 0.2f, 500.0f, 1.0f),
                                    params::choice("preserve", kPreserve)};
// Minimum and Maximum are separate variants and a field is typed by its variant, so the shared
// declarations still need two binding tables. A parameter added above has to be bound in both.
constexpr Field<FP::Minimum> kMinimumFields[] = {
    field<&FP::Minimum::radius>(kMinimumMaximum[0]),
    field<&FP::Minimum::preserve>(kMinimumMaximum[1])};
constexpr Field<FP::Maximum> kMaximumFields[] = {
    field<&FP::Maximum::radius>(kMinimumMaximum[0]),
    field<&FP::Maximum::preserve>(kMinimumMaximum[1])};

constexpr std::string_view kUndefinedAreas[] = {"wrap", "repeat", "transparent"};
// The distances declare no range; the limits of a signed 32-bit integer are the only bound. A
// horizontal of 2.5 moves by 3 and -2.5 by -3, and without a number the axis stays at 0.
constexpr Decl kOffset[] = {params::typed("horizontal", "px", 0.0f),
                            params::typed("vertical", "px", 0.0f),
                            params::choice("undefinedAreas", kUndefinedAreas)};
constexpr Field<FP::Offset> kOffsetFields[] = {
    saturated<&FP::Offset::horizontal>(kOffset[0]),
    saturated<&FP::Offset::vertical>(kOffset[1]),
    undefined_areas<&FP::Offset::undefined>(kOffset[2])};

using rows::declared;
using rows::fixed;
using rows::plain;

namespace menu = rows::menu;

// The rows, in the order of the command table.
constexpr FilterRow kClassicFilters[] = {
    declared<kGaussianFields>("filter.blur.gaussianBlur", "Gaussian Blur…", menu::kBlur,
                              kGaussianBlur),
    fixed<FP::GaussianBlur{0.6f}>("filter.blur.blur", "Blur", menu::kBlur),
    fixed<FP::GaussianBlur{1.4f}>("filter.blur.blurMore", "Blur More", menu::kBlur),
    fixed<FP::UnsharpMask{60.0f, 0.5f, 0.0f}>("filter.sharpen.sharpen", "Sharpen", menu::kSharpen),
    fixed<FP::UnsharpMask{150.0f, 0.6f, 0.0f}>("filter.sharpen.sharpenMore", "Sharpen More",
                                               menu::kSharpen),
    fixed<FP::UnsharpMask{100.0f, 0.8f, 6.0f}>("filter.sharpen.sharpenEdges", "Sharpen Edges",
                                               menu::kSharpen),
    fixed<FP::SurfaceBlur{2.0f, 12.0f}>("filter.noise.despeckle", "Despeckle", menu::kNoise),
    declared<kBoxFields>("filter.blur.boxBlur", "Box Blur…", menu::kBlur, kBoxBlur),
    declared<kMotionFields>("filter.blur.motionBlur", "Motion Blur…", menu::kBlur, kMotionBlur),
    declared<kRadialFields>("filter.blur.radialBlur", "Radial Blur…", menu::kBlur, kRadialBlur),
    declared<kSurfaceFields>("filter.blur.surfaceBlur", "Surface Blur…", menu::kBlur, kSurfaceBlur),
    declared<kUnsharpFields>("filter.sharpen.unsharpMask", "Unsharp Mask…", menu::kSharpen,
                             kUnsharpMask),
    declared<kSmartSharpenFields>("filter.sharpen.smartSharpen", "Smart Sharpen…", menu::kSharpen,
                                  kSmartSharpen),
    declared<kAddNoiseFields>("filter.noise.addNoise", "Add Noise…", menu::kNoise, kAddNoise),
    declared<kMedianFields>("filter.noise.median", "Median…", menu::kNoise, kMedian),
    declared<kDustFields>("filter.noise.dustAndScratches", "Dust & Scratches…", menu::kNoise,
                          kDustAndScratches),
    declared<kMosaicFields>("filter.pixelate.mosaic", "Mosaic…", menu::kPixelate, kMosaic),
    declared<kEmbossFields>("filter.stylize.emboss", "Emboss…", menu::kStylize, kEmboss),
    plain<FP::FindEdges{}>("filter.stylize.findEdges", "Find Edges", menu::kStylize),
    plain<FP::Solarize{}>("filter.stylize.solarize", "Solarize", menu::kStylize),
    declared<kTwirlFields>("filter.distort.twirl", "Twirl…", menu::kDistort, kTwirl),
    declared<kPinchFields>("filter.distort.pinch", "Pinch…", menu::kDistort, kPinch),
    declared<kSpherizeFields>("filter.distort.spherize", "Spherize…", menu::kDistort, kSpherize),
    declared<kWaveFields>("filter.distort.wave", "Wave…", menu::kDistort, kWave),
    declared<kRippleFields>("filter.distort.ripple", "Ripple…", menu::kDistort, kRipple),
    declared<kPolarFields>("filter.distort.polarCoordinates", "Polar Coordinates…", menu::kDistort,
                           kPolarCoordinates),
    declared<kHighPassFields>("filter.other.highPass", "High Pass…", menu::kOther, kHighPass),
    declared<kMinimumFields>("filter.other.minimum", "Minimum…", menu::kOther, kMinimumMaximum),
    declared<kMaximumFields>("filter.other.maximum", "Maximum…", menu::kOther, kMinimumMaximum),
    declared<kOffsetFields>("filter.other.offset", "Offset…", menu::kOther, kOffset),
};

}  // namespace

// The span points into a constexpr array with static storage, so it stays valid for the whole run
// and callers may keep it.
std::span<const FilterRow> classic_filters() { return kClassicFilters; }

// Answers only for commands that stand for a fixed value: "filter.blur.blur" gives the label
// "Blur" with a Gaussian radius of 0.6, while "filter.blur.gaussianBlur", which reads its radius
// from the request, gives none.
std::optional<Preset> preset(std::string_view id) {
  const FilterRow* f = rows::find(kClassicFilters, id);
  // The null test has to come first, because an id without a row leaves no record to look into.
  if (!f || !f->fixed) return std::nullopt;
  // A fixed row carries its own value, so the reader is called with an empty JSON value instead of
  // a request's parameters.
  return Preset{f->label, f->read(json::Value{})};
}

std::optional<FilterParams> params_for(std::string_view id, const json::Value& params) {
  // The classic rows are asked first, so an id known to both tables is read here. For an id
  // without a classic row, the answer of `filters_ext` is returned unchanged, including none.
  if (const FilterRow* f = rows::find(kClassicFilters, id)) return f->read(params);
  return filters_ext::params_for(id, params);
}

}  // namespace corvanthel_engine::filters
