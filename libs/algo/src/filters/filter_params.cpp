/*
 * Answers questions about a filter's settings without running it: the name to show, and how many
 * pixels around a tile the filter needs. The settings are a variant with one alternative per
 * filter kind, and the label table, the margin visitor and the table of move functions are all
 * tied to its list of alternatives. Labels and moves are looked up by the alternative's index, so
 * their order matters, while margins are chosen by type. The special members at the end construct,
 * copy and move that variant.
 */
#include "corvanthel_algo/filter_params.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_base/variant_assign.hpp"

namespace corvanthel_algo {

namespace {

// Entries must follow the order of the variant's alternatives, because label() indexes by
// position. The size comes from the variant, so one entry too many fails to compile, but one too
// few leaves an empty label at the end, and a swapped pair goes unnoticed by the compiler.
constexpr std::array<std::string_view, std::variant_size_v<decltype(FilterParams::value)>> kLabels =
    {
        "Gaussian Blur",
        "Box Blur",
        "Motion Blur",
        "Radial Blur",
        "Surface Blur",
        "Unsharp Mask",
        "Smart Sharpen",
        "High Pass",
        "Add Noise",
        "Median",
        "Dust & Scratches",
        "Minimum",
        "Maximum",
        "Offset",
        "Mosaic",
        "Emboss",
        "Find Edges",
        "Solarize",
        "Invert",
        "Desaturate",
        "Twirl",
        "Pinch",
        "Spherize",
        "Wave",
        "Ripple",
        "Polar Coordinates",
        "Color Halftone",
        "Crystallize",
        "Facet",
        "Fragment",
        "Mezzotint",
        "Pointillize",
        "Diffuse",
        "Extrude",
        "Oil Paint",
        "Tiles",
        "Trace Contour",
        "Wind",
        "Displace",
        "Shear",
        "ZigZag",
        "Fibers",
        "Lens Flare",
        "Lighting Effects",
        "Relight",
        "Reduce Noise",
        "Smart Blur",
        "Lens Blur",
        "Shape Blur",
        "Tilt-Shift",
        "Iris Blur",
        "Field Blur",
        "Spin Blur",
        "Path Blur",
        "Custom",
        "HSB/HSL",
        "De-Interlace",
        "NTSC Colors",
        "Filter Gallery",
};

// ⌈x⌉ + extra as a margin: rounding saturates to the 32-bit signed range, and a sum that is not
// a number counts as 0.
Halo ceil_plus(float x, std::uint32_t extra) {
  // x = 7.2 with extra = 1 gives 8 + 1 = 9, and a negative x leaves just the extra.
  if (std::isnan(x)) x = 0.0f;
  const auto n = corvanthel_base::saturating_cast<std::int32_t>(std::ceil(x));
  return Halo::of(std::uint32_t(std::max(n, 0)) + extra);
}
// max(v, c) with a value that is not a number counting as c.
float max_or(float v, float c) { return std::isnan(v) ? c : std::max(v, c); }
// clamp(v, a, b) with a value that is not a number counting as a.
float clamp_or(float v, float a, float b) { return std::isnan(v) ? a : std::clamp(v, a, b); }

// The reach is three times 0.6 of the blur, plus 2 and a spare pixel: blur 10 gives 18 + 2 + 1 =
// 21, and the limit of 500 gives 903. IrisBlur and FieldBlur share this with TiltShift.
Halo tilt_shift_halo(float blur) {
  return ceil_plus(clamp_or(blur, 0.0f, 500.0f) * 0.6f * 3.0f + 2.0f, 1);
}

}  // namespace

std::string_view FilterParams::label() const {
  // A gallery holding exactly one effect goes by that effect's name; an empty one or one with
  // several falls through to its table entry.
  if (const auto* gallery = std::get_if<FilterGallery>(&value);
      gallery && gallery->effects.size() == 1)
    return artistic::name(gallery->effects.front().filter);
  return kLabels[value.index()];
}

// Gives the margin a tile needs so that its pixels come out as they would from the full image. Too
// small a value shows up as seams between tiles, so a change to a filter's reach has to be matched
// here. There is no catch-all case: a kind added to the variant fails to compile until it has its
// own line.
Halo FilterParams::halo() const {
  using FP = FilterParams;
  // For filters that look no further than their radius: 4 gives 5, and a negative or NaN radius
  // gives 1.
  const auto radius = [](float r) { return ceil_plus(max_or(r, 0.0f), 1); };
  // For Gaussian-based filters, whose weights are negligible beyond three sigma: radius 2.5 gives
  // 7.5, rounded up to 8, plus 1 is 9.
  const auto sigma = [](float r) { return ceil_plus(max_or(r, 0.0f) * 3.0f, 1); };
  // Used where a pixel may depend on source far from it, as with the polar and twirl maps, so no
  // fixed margin would do.
  const Halo whole = Halo::whole_image();
  return std::visit(
      corvanthel_base::overloaded{
          [&](const FP::GaussianBlur& f) { return sigma(f.radius); },
          [&](const FP::BoxBlur& f) { return radius(f.radius); },
          [&](const FP::MotionBlur& f) { return ceil_plus(std::abs(f.distance) * 0.5f, 2); },
          [&](const FP::RadialBlur&) { return whole; },
          [&](const FP::SurfaceBlur& f) { return radius(f.radius); },
          [&](const FP::UnsharpMask& f) { return sigma(f.radius); },
          [&](const FP::SmartSharpen& f) { return sigma(f.radius); },
          [&](const FP::HighPass& f) { return sigma(f.radius); },
          [&](const FP::AddNoise&) { return Halo::of(0); },
          [&](const FP::Median& f) { return radius(f.radius); },
          [&](const FP::DustAndScratches& f) { return radius(f.radius); },
          [&](const FP::Minimum& f) { return radius(f.radius); },
          [&](const FP::Maximum& f) { return radius(f.radius); },
          [&](const FP::Offset&) { return whole; },
          [&](const FP::Mosaic& f) { return ceil_plus(max_or(f.cell_size, 1.0f), 1); },
          [&](const FP::Emboss& f) { return ceil_plus(std::abs(f.height), 2); },
          [&](const FP::FindEdges&) { return Halo::of(1); },
          [&](const FP::Solarize&) { return Halo::of(0); },
          [&](const FP::Invert&) { return Halo::of(0); },
          [&](const FP::Desaturate&) { return Halo::of(0); },
          [&](const FP::Twirl&) { return whole; },
          [&](const FP::Pinch&) { return whole; },
          [&](const FP::Spherize&) { return whole; },
          [&](const FP::Wave&) { return whole; },
          [&](const FP::Ripple&) { return whole; },
          [&](const FP::PolarCoordinates&) { return whole; },
          [&](const FP::ColorHalftone& f) {
            // The product is formed inside max_or so that a NaN radius still ends up as 0. A
            // radius of 4 gives 12 + 1 = 13.
            return ceil_plus(max_or(f.max_radius * 3.0f, 0.0f), 1);
          },
          [&](const FP::Crystallize& f) { return ceil_plus(max_or(f.cell_size, 1.0f) * 3.0f, 1); },
          [&](const FP::Facet&) { return Halo::of(4); },
          [&](const FP::Fragment&) { return Halo::of(5); },
          [&](const FP::Mezzotint&) { return Halo::of(0); },
          [&](const FP::Pointillize& f) { return ceil_plus(max_or(f.cell_size, 1.0f) * 2.0f, 1); },
          [&](const FP::Diffuse&) { return Halo::of(2); },
          [&](const FP::Extrude& f) {
            // Both settings are clamped before they are used: size 30 and depth 30 give 90 + 7.5 +
            // 1 = 98.5, rounded up to 99, plus 1 is 100.
            return ceil_plus(clamp_or(f.size, 2.0f, 255.0f) * 3.0f +
                                 clamp_or(f.depth, 0.0f, 255.0f) * 0.25f + 1.0f,
                             1);
          },
          [&](const FP::OilPaint& f) {
            // The reaches of successive steps add up, so the terms are summed and not compared.
            // Stylization 5 and scale 1 give 11.5 + 4.2 + 7.5 + 4 = 27.2, rounded up to 28, plus 1
            // is 29.
            return ceil_plus((clamp_or(f.stylization, 0.1f, 10.0f) * 2.0f + 1.5f) +
                                 (clamp_or(f.scale, 0.1f, 10.0f) * 0.6f + 0.8f) * 3.0f + 7.5f +
                                 4.0f,
                             1);
          },
          [&](const FP::Tiles&) { return whole; },
          [&](const FP::TraceContour&) { return Halo::of(2); },
          [&](const FP::Wind& f) {
            // The margin depends on the method alone; methods not named here share the default.
            switch (f.method) {
              case WindMethod::Blast: return Halo::of(41);
              case WindMethod::Stagger: return Halo::of(13);
              default: return Halo::of(17);
            }
          },
          [&](const FP::Displace&) { return whole; },
          [&](const FP::Shear&) { return whole; },
          [&](const FP::ZigZag&) { return whole; },
          [&](const FP::Fibers&) { return Halo::of(0); },
          [&](const FP::LensFlare&) { return Halo::of(0); },
          [&](const FP::LightingEffects&) { return Halo::of(2); },
          // Relight's blur reaches ⌈3σ⌉ and its slopes round(σ) further, σ up to 96 on a large
          // canvas: 288 + 32 pixels, whatever the canvas, so that every tiling sees one field.
          [&](const FP::Relight& f) { return Halo::of(f.intensity != 0.0f ? 320 : 0); },
          [&](const FP::ReduceNoise&) { return Halo::of(35); },
          [&](const FP::SmartBlur& f) { return radius(f.radius); },
          [&](const FP::LensBlur& f) { return radius(f.radius); },
          [&](const FP::ShapeBlur& f) { return radius(f.radius); },
          [&](const FP::TiltShift& f) { return tilt_shift_halo(f.blur); },
          [&](const FP::IrisBlur& f) {
            // One margin serves the whole image, so the strongest pin decides it. max_or skips a
            // NaN pin, and with no pins at all the result is tilt_shift_halo(0), which is 3.
            float b = 0.0f;
            for (const auto& pin : f.pins) b = max_or(pin.blur, b);
            return tilt_shift_halo(b);
          },
          [&](const FP::FieldBlur& f) {
            float b = 0.0f;
            for (const auto& pin : f.pins) b = max_or(pin.blur, b);
            return tilt_shift_halo(b);
          },
          [&](const FP::SpinBlur&) { return whole; },
          [&](const FP::PathBlur& f) {
            // Without paths a fixed margin of 2 applies. Otherwise the fastest path decides,
            // whatever its sign: speeds of 10 and -40 give 20 + 1, plus 1 is 22.
            if (f.paths.empty()) return Halo::of(2);
            float s = 0.0f;
            for (const auto& path : f.paths) s = max_or(std::abs(path.speed), s);
            return ceil_plus(s * 0.5f + 1.0f, 1);
          },
          [&](const FP::Custom&) { return Halo::of(3); },
          [&](const FP::HsbHsl&) { return Halo::of(0); },
          [&](const FP::DeInterlace&) { return Halo::of(2); },
          [&](const FP::NtscColors&) { return Halo::of(0); },
          [&](const FP::FilterGallery& f) { return f.effects.empty() ? Halo::of(0) : whole; },
      },
      value);
}

using Kinds = decltype(FilterParams::value);
// A new kind whose move could throw is stopped here at compile time; without the check, a throw
// inside the noexcept moves would end the program.
static_assert(std::is_nothrow_move_constructible_v<Kinds> &&
                  std::is_nothrow_move_assignable_v<Kinds>,
              "the parameters' moves are declared noexcept");

namespace {

// Moves the object behind an untyped pointer into alternative I. The pointer must refer to a live
// object of exactly that type, since the cast can't check it. The caller still owns the moved-from
// object and has to destroy it.
template <std::size_t I>
Kinds moved_kind(void* from) {
  return Kinds(std::in_place_index<I>,
               std::move(*static_cast<std::variant_alternative_t<I, Kinds>*>(from)));
}

template <std::size_t... I>
constexpr std::array<Kinds (*)(void*), sizeof...(I)> moves_of_kinds(std::index_sequence<I...>) {
  // Expands to one function address per index, so entry 2 moves alternative 2. Since the table is
  // built from the variant itself, it follows a reordering of the kinds without an edit.
  return {&moved_kind<I>...};
}

// One move of a kind into the variant for each place in its list.
constexpr auto kMovedKinds = moves_of_kinds(std::make_index_sequence<std::variant_size_v<Kinds>>{});

}  // namespace

// kind must be the variant index of the type that from points to: it selects the table entry
// unchecked, and that entry decides how the memory is read. Taking an index and a pointer lets one
// constructor serve every kind.
FilterParams::FilterParams(std::size_t kind, void* from) : value(kMovedKinds[kind](from)) {}
// Defaulted here and not inside the class, so the code for copying, moving and destroying the
// large variant is generated in this file and not wherever the class is used.
FilterParams::FilterParams(const FilterParams&) = default;
FilterParams::FilterParams(FilterParams&&) noexcept = default;
// Both assignments go through replace_variant. Assigning an object to itself passes the same
// variant on both sides, so that helper has to allow it.
FilterParams& FilterParams::operator=(const FilterParams& other) {
  corvanthel_base::replace_variant(value, other.value);
  return *this;
}
FilterParams& FilterParams::operator=(FilterParams&& other) noexcept {
  corvanthel_base::replace_variant(value, std::move(other.value));
  return *this;
}
FilterParams::~FilterParams() = default;

// Compares the variants, so two objects holding different kinds are unequal whatever their
// settings.
bool operator==(const FilterParams&, const FilterParams&) = default;

}  // namespace corvanthel_algo
