// The ten built-in profiles (working spaces, gray, the Lab D50 identity and the synthetic coated
// CMYK), resolved from loosely spelled ids and built once per process on first use, each behind
// its own once-only initialisation. A built-in lives until the process ends and is never rebuilt.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "corvanthel_cms/curve.hpp"
#include "corvanthel_cms/math.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/synth.hpp"

namespace corvanthel_cms::builtin {

enum class Builtin : std::uint8_t {
  Srgb = 0,
  DisplayP3 = 1,
  ClayRgbCompat = 2,
  ProPhotoCompat = 3,
  LinearSrgb = 4,
  Rec2020 = 5,
  GrayGamma22 = 6,
  SGray = 7,
  LabD50 = 8,
  CoatedCmyk = 9,
};

inline constexpr std::size_t kBuiltinCount = 10;

// The name text of a variant ("sRGB IEC61966-2.1", ...).
[[nodiscard]] std::string_view name_text(Builtin b);

// The variant a loosely spelled id names (alias keys, then the name texts ignoring case).
[[nodiscard]] std::optional<Builtin> from_id(std::string_view id);

// The variant's profile, built on the first call; valid for the whole process.
[[nodiscard]] const profile::Profile& profile(Builtin b);

// The default profile of a colour space: RGB sRGB, gray sGray, Lab the Lab D50 identity, CMYK the
// coated CMYK; none for every other space.
[[nodiscard]] const profile::Profile* default_for(const profile::ColorSpace& space);

// A matrix/TRC RGB display profile from primaries, a white point and one tone curve.
[[nodiscard]] profile::Profile rgb(std::string_view description, const math::Xy& red, const math::Xy& green,
                     const math::Xy& blue, const math::Xyz& white, const curve::Curve& curve);

// A gray display profile with one tone curve.
[[nodiscard]] profile::Profile gray(std::string_view description, const curve::Curve& curve);

// The generator parameters of the coated CMYK profile.
[[nodiscard]] synth::CmykParams coated_cmyk_params();

// The stored ICC bytes of the coated CMYK profile.
std::span<const std::uint8_t> coated_cmyk_stored_bytes();

}  // namespace corvanthel_cms::builtin
