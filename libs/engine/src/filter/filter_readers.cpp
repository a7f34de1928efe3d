// The readers of the classic filter commands: each record's keys declared once, bound to the
// fields of its `FilterParams` variant, and read leniently (a value of the wrong type reads as the
// default, numbers are clamped to the reader's range, or taken as written where the filter keeps
// any value).
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "core/param_decl.hpp"
#include "filter/filter_decls.hpp"
#include "filter/filters.hpp"
#include "filter/filters_ext.hpp"

namespace corvanthel_engine::filters {

namespace {

namespace pd = params;
using pd::Field;
using FP = FilterParams;

// A JSON number as a signed 32-bit integer: integers as they are, other numbers rounded half away
// from zero, saturating at the ends of the range; none for anything else.
std::optional<std::int32_t> saturated_int(const json::Value& params, const pd::Decl& d) {
  // The number is taken as a double, which holds each 32-bit integer exactly; a float would lose
  // low digits above 16777216.
  const std::optional<double> n = pd::given_number(params, d);
  // NaN has to be caught here: it compares false with both limits below and would reach the cast,
  // where converting it is undefined behaviour.
  if (!n || std::isnan(*n)) return std::nullopt;
  const double r = std::round(*n);
  // Both limits are exact as doubles, and infinities pass through the rounding unchanged, so they
  // end here as well. For example 3000000000 gives 2147483647 and -1e12 gives -2147483648.
  if (r <= double(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (r >= double(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  // The value is now whole and strictly between the limits, so the cast is exact: 2.5 arrives as 3
  // and -2.5 as -3.
  return static_cast<std::int32_t>(r);
}

// The saturated integer into a signed member (d's default without a number).
template <auto Member>
std::optional<std::string> fill_saturated(typename pd::detail::MemberOf<decltype(Member)>::Class& out,
                                          const json::Value& params, const pd::Decl& d) {
  // The default is cast and not rounded, so a fraction in it would be cut off. The entries bound
  // to this function declare 0.
  out.*Member = saturated_int(params, d).value_or(static_cast<std::int32_t>(d.fallback));
  // The empty result carries no message: a missing or unusable number has already been replaced by
  // the default, so there is nothing to refuse.
  return std::nullopt;
}

// A seed: the saturated integer kept as its unsigned 32-bit pattern, so -1 is 4294967295.
template <auto Member>
std::optional<std::string> fill_seed(typename pd::detail::MemberOf<decltype(Member)>::Class& out,
                                     const json::Value& params, const pd::Decl& d) {
  // The number goes through the signed integer first because negative seeds are accepted, and
  // casting a negative double straight to an unsigned type is undefined.
  const std::int32_t n = saturated_int(params, d).value_or(static_cast<std::int32_t>(d.fallback));
  // Signed to unsigned conversion wraps modulo 2 to the power 32, so it is well defined: -2
  // becomes 4294967294.
  out.*Member = static_cast<std::uint32_t>(n);
  return std::nullopt;
}

// "undefinedAreas": "transparent" and "repeat" by name, anything else wraps (also where the
// grammar lists only wrap and repeat).
template <auto Member>
std::optional<std::string> fill_undefined(typename pd::detail::MemberOf<decltype(Member)>::Class& out,
                                          const json::Value& params, const pd::Decl& d) {
  // The declaration supplies the key, so the same function serves both Wave and Offset.
  const auto word = pd::read_text(params, d);
  out.*Member = word == "transparent" ? corvanthel_algo::UndefinedAreas::Transparent
                : word == "repeat"    ? corvanthel_algo::UndefinedAreas::Repeat
                                      : corvanthel_algo::UndefinedAreas::Wrap;
  return std::nullopt;
}

// Ripple's "size": small and large by name, medium for anything else.
std::optional<std::string> fill_ripple_size(FP::Ripple& out, const json::Value& params,
                                            const pd::Decl& d) {
  const auto word = pd::read_text(params, d);
  // Medium is the last branch and not a tested word, so "medium", a missing size and an unknown
  // word such as "huge" give the same result without an error.
  out.size = word == "small"   ? corvanthel_algo::RippleSize::Small
             : word == "large" ? corvanthel_algo::RippleSize::Large
                               : corvanthel_algo::RippleSize::Medium;
  return std::nullopt;
}

// Pairs a declaration with its fill function; the record type is worked out from the member
// pointer, so a table names only the member. The field keeps the address of `d`, so the
// declaration must outlive it. The namespace-scope arrays in decls do, and their static storage is
// also what lets the tables below be constexpr.
template <auto Member>
constexpr auto saturated(const pd::Decl& d) {
  return Field<typename pd::detail::MemberOf<decltype(Member)>::Class>{&d, &fill_saturated<Member>};
}
// The same pairing for a seed, which needs its own fill function because the member is unsigned.
template <auto Member>
constexpr auto seed(const pd::Decl& d) {
  return Field<typename pd::detail::MemberOf<decltype(Member)>::Class>{&d, &fill_seed<Member>};
}
// The same pairing for the edge choice, using the fallback to wrap in place of the general reading
// of a choice.
template <auto Member>
constexpr auto undefined_areas(const pd::Decl& d) {
  return Field<typename pd::detail::MemberOf<decltype(Member)>::Class>{&d,
                                                                      &fill_undefined<Member>};
}

using pd::as_written;
using pd::field;
namespace dc = decls;

constexpr Field<FP::GaussianBlur> kGaussianFields[] = {field<&FP::GaussianBlur::radius>(dc::kGaussianBlur[0])};
constexpr Field<FP::BoxBlur> kBoxFields[] = {field<&FP::BoxBlur::radius>(dc::kBoxBlur[0])};
// The angle is bound with as_written to match its unclamped declaration; keep the two in step.
constexpr Field<FP::MotionBlur> kMotionFields[] = {
    as_written<&FP::MotionBlur::angle>(dc::kMotionBlur[0]),
    field<&FP::MotionBlur::distance>(dc::kMotionBlur[1])};
constexpr Field<FP::RadialBlur> kRadialFields[] = {
    field<&FP::RadialBlur::amount>(dc::kRadialBlur[0]),
    field<&FP::RadialBlur::method>(dc::kRadialBlur[1]),
    as_written<&FP::RadialBlur::center_x>(dc::kRadialBlur[2]),
    as_written<&FP::RadialBlur::center_y>(dc::kRadialBlur[3])};
constexpr Field<FP::SurfaceBlur> kSurfaceFields[] = {
    field<&FP::SurfaceBlur::radius>(dc::kSurfaceBlur[0]),
    field<&FP::SurfaceBlur::threshold>(dc::kSurfaceBlur[1])};
constexpr Field<FP::UnsharpMask> kUnsharpFields[] = {
    field<&FP::UnsharpMask::amount>(dc::kUnsharpMask[0]),
    field<&FP::UnsharpMask::radius>(dc::kUnsharpMask[1]),
    field<&FP::UnsharpMask::threshold>(dc::kUnsharpMask[2])};
constexpr Field<FP::SmartSharpen> kSmartSharpenFields[] = {
    field<&FP::SmartSharpen::amount>(dc::kSmartSharpen[0]),
    field<&FP::SmartSharpen::radius>(dc::kSmartSharpen[1]),
    field<&FP::SmartSharpen::reduce_noise>(dc::kSmartSharpen[2])};
// Only the seed needs a special binding here; the other keys use the general one.
constexpr Field<FP::AddNoise> kAddNoiseFields[] = {
    field<&FP::AddNoise::amount>(dc::kAddNoise[0]),
    field<&FP::AddNoise::distribution>(dc::kAddNoise[1]),
    field<&FP::AddNoise::monochromatic>(dc::kAddNoise[2]),
    seed<&FP::AddNoise::seed>(dc::kAddNoise[3])};
constexpr Field<FP::Median> kMedianFields[] = {field<&FP::Median::radius>(dc::kMedian[0])};
constexpr Field<FP::DustAndScratches> kDustFields[] = {
    field<&FP::DustAndScratches::radius>(dc::kDustAndScratches[0]),
    field<&FP::DustAndScratches::threshold>(dc::kDustAndScratches[1])};
constexpr Field<FP::Mosaic> kMosaicFields[] = {field<&FP::Mosaic::cell_size>(dc::kMosaic[0])};
constexpr Field<FP::Emboss> kEmbossFields[] = {
    as_written<&FP::Emboss::angle>(dc::kEmboss[0]),
    field<&FP::Emboss::height>(dc::kEmboss[1]),
    field<&FP::Emboss::amount>(dc::kEmboss[2])};
constexpr Field<FP::Twirl> kTwirlFields[] = {field<&FP::Twirl::angle>(dc::kTwirl[0])};
constexpr Field<FP::Pinch> kPinchFields[] = {field<&FP::Pinch::amount>(dc::kPinch[0])};
constexpr Field<FP::Spherize> kSpherizeFields[] = {
    field<&FP::Spherize::amount>(dc::kSpherize[0]),
    field<&FP::Spherize::mode>(dc::kSpherize[1])};
// The limits 1 and 999 are template arguments, separate from those in the declaration. Member
// names may differ from the keys, as with wave_type and "type", because the key comes from the
// declaration.
constexpr Field<FP::Wave> kWaveFields[] = {
    pd::whole<&FP::Wave::generators, 1, 999>(dc::kWave[0]),
    field<&FP::Wave::wavelength_min>(dc::kWave[1]),
    field<&FP::Wave::wavelength_max>(dc::kWave[2]),
    field<&FP::Wave::amplitude_min>(dc::kWave[3]),
    field<&FP::Wave::amplitude_max>(dc::kWave[4]),
    field<&FP::Wave::wave_type>(dc::kWave[5]),
    undefined_areas<&FP::Wave::undefined>(dc::kWave[6]),
    seed<&FP::Wave::seed>(dc::kWave[7])};
// The size hands over its fill function directly, with no template helper, since that function is
// written for this one record.
constexpr Field<FP::Ripple> kRippleFields[] = {
    field<&FP::Ripple::amount>(dc::kRipple[0]),
    field(dc::kRipple[1], &fill_ripple_size)};
constexpr Field<FP::PolarCoordinates> kPolarFields[] = {
    field<&FP::PolarCoordinates::mode>(dc::kPolarCoordinates[0])};
constexpr Field<FP::HighPass> kHighPassFields[] = {field<&FP::HighPass::radius>(dc::kHighPass[0])};
// Minimum and Maximum read the same declarations but need separate tables, because a member
// pointer belongs to one record type.
constexpr Field<FP::Minimum> kMinimumFields[] = {
    field<&FP::Minimum::radius>(dc::kMinimumMaximum[0]),
    field<&FP::Minimum::preserve>(dc::kMinimumMaximum[1])};
constexpr Field<FP::Maximum> kMaximumFields[] = {
    field<&FP::Maximum::radius>(dc::kMinimumMaximum[0]),
    field<&FP::Maximum::preserve>(dc::kMinimumMaximum[1])};
// Distances are whole numbers: 10.5 is read as 11, and a missing one as 0.
constexpr Field<FP::Offset> kOffsetFields[] = {
    saturated<&FP::Offset::horizontal>(dc::kOffset[0]),
    saturated<&FP::Offset::vertical>(dc::kOffset[1]),
    undefined_areas<&FP::Offset::undefined>(dc::kOffset[2])};

// The variant `V` read from `params` by `fields`. The classic fields never refuse a value.
template <typename V, std::size_t N>
FilterParams read_kind(const json::Value& params, const Field<V> (&fields)[N]) {
  // V and N are both deduced from the table passed in, so a caller cannot pair a table with the
  // wrong variant.
  auto out = pd::read_record(params, std::span<const Field<V>>(fields));
  // If the record gives no result, a value-initialised V takes its place, so the caller gets a
  // usable variant either way.
  return FilterParams{out ? std::move(*out) : V{}};
}

}  // namespace

// Commands that are another filter with fixed settings. The numbers are written straight into the
// variant in member order and do not pass through the declarations, so nothing clamps them. An
// empty result means only that the id is not a preset, not that it is unknown.
std::optional<Preset> preset(std::string_view id) {
  if (id == "filter.blur.blur") return Preset{"Blur", {FP::GaussianBlur{0.6f}}};
  if (id == "filter.blur.blurMore") return Preset{"Blur More", {FP::GaussianBlur{1.4f}}};
  if (id == "filter.sharpen.sharpen") return Preset{"Sharpen", {FP::UnsharpMask{60.0f, 0.5f, 0.0f}}};
  if (id == "filter.sharpen.sharpenMore")
    return Preset{"Sharpen More", {FP::UnsharpMask{150.0f, 0.6f, 0.0f}}};
  if (id == "filter.sharpen.sharpenEdges")
    return Preset{"Sharpen Edges", {FP::UnsharpMask{100.0f, 0.8f, 6.0f}}};
  // Despeckle is run as a surface blur, so it shares that filter's variant and has no entry in the
  // reader table.
  if (id == "filter.noise.despeckle") return Preset{"Despeckle", {FP::SurfaceBlur{2.0f, 12.0f}}};
  return std::nullopt;
}

// Turns a command id and its JSON into a filter value in three steps: the presets, the table
// below, then the extended filters. apply_filter_to_surface plans and runs the filter from this
// value, and gives no surface when the result is empty.
std::optional<FilterParams> params_for(std::string_view id, const json::Value& params) {
  // Presets are answered before `params` is looked at: "filter.blur.blur" with a radius of 50
  // still gives 0.6.
  if (auto p = preset(id)) return std::move(p->value);
  using Reader = FilterParams (*)(const json::Value&);
  // The reader is a plain function pointer, so a lambda in the table must not capture. Naming the
  // field tables needs no capture because they are at namespace scope.
  struct Entry {
    std::string_view id;
    Reader read;
  };
  // The table is built at compile time. A new filter needs its declarations, a field table and an
  // entry here. Find Edges and Solarize have no parameters and ignore the JSON.
  static constexpr Entry kReaders[] = {
      {"filter.blur.gaussianBlur", [](const json::Value& p) { return read_kind(p, kGaussianFields); }},
      {"filter.blur.boxBlur", [](const json::Value& p) { return read_kind(p, kBoxFields); }},
      {"filter.blur.motionBlur", [](const json::Value& p) { return read_kind(p, kMotionFields); }},
      {"filter.blur.radialBlur", [](const json::Value& p) { return read_kind(p, kRadialFields); }},
      {"filter.blur.surfaceBlur", [](const json::Value& p) { return read_kind(p, kSurfaceFields); }},
      {"filter.sharpen.unsharpMask", [](const json::Value& p) { return read_kind(p, kUnsharpFields); }},
      {"filter.sharpen.smartSharpen",
       [](const json::Value& p) { return read_kind(p, kSmartSharpenFields); }},
      {"filter.noise.addNoise", [](const json::Value& p) { return read_kind(p, kAddNoiseFields); }},
      {"filter.noise.median", [](const json::Value& p) { return read_kind(p, kMedianFields); }},
      {"filter.noise.dustAndScratches", [](const json::Value& p) { return read_kind(p, kDustFields); }},
      {"filter.pixelate.mosaic", [](const json::Value& p) { return read_kind(p, kMosaicFields); }},
      {"filter.stylize.emboss", [](const json::Value& p) { return read_kind(p, kEmbossFields); }},
      {"filter.stylize.findEdges", [](const json::Value&) { return FilterParams{FP::FindEdges{}}; }},
      {"filter.stylize.solarize", [](const json::Value&) { return FilterParams{FP::Solarize{}}; }},
      {"filter.distort.twirl", [](const json::Value& p) { return read_kind(p, kTwirlFields); }},
      {"filter.distort.pinch", [](const json::Value& p) { return read_kind(p, kPinchFields); }},
      {"filter.distort.spherize", [](const json::Value& p) { return read_kind(p, kSpherizeFields); }},
      {"filter.distort.wave", [](const json::Value& p) { return read_kind(p, kWaveFields); }},
      {"filter.distort.ripple", [](const json::Value& p) { return read_kind(p, kRippleFields); }},
      {"filter.distort.polarCoordinates",
       [](const json::Value& p) { return read_kind(p, kPolarFields); }},
      {"filter.other.highPass", [](const json::Value& p) { return read_kind(p, kHighPassFields); }},
      {"filter.other.minimum", [](const json::Value& p) { return read_kind(p, kMinimumFields); }},
      {"filter.other.maximum", [](const json::Value& p) { return read_kind(p, kMaximumFields); }},
      {"filter.other.offset", [](const json::Value& p) { return read_kind(p, kOffsetFields); }},
  };
  // The ids are compared in full and the first match returns, so a second entry with the same id
  // would not be reached.
  for (const Entry& e : kReaders)
    if (e.id == id) return e.read(params);
  // Ids not found above are passed on with their parameters unchanged, and whatever comes back,
  // including an empty result, is returned. An id present in both places is answered by the table
  // here.
  return filters_ext::params_for(id, params);
}

}  // namespace corvanthel_engine::filters
