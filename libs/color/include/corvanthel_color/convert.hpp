// Conversions of Lab and CMYK colour values to and from sRGB.
// Lab uses the CIE 1976 formulas with the D50 white; CMYK goes through an ICC-backed
// conversion when one is available to the calling thread, else through plain formulas.
// Every function may run on any number of threads at once; none takes a lock.
//
// The ICC-backed CMYK conversions: each thread may make one CMYK conversion space active (built
// from a document's own CMYK profile and cached per profile byte buffer); without one, the
// process-wide transforms between the built-in coated CMYK and sRGB profiles serve.
#pragma once

#include <corvanthel_cms/profile.hpp>
#include <corvanthel_cms/transform.hpp>

#include <array>
#include <cstdint>
#include <memory>

namespace corvanthel_color::convert {

// sRGB (0..1, each channel clamped) of L (0..100), a and b (about -128..127).
[[nodiscard]] std::array<float, 3> lab_to_srgb(float l, float a, float b);
// The same without clamping: colours outside sRGB give values below 0 or above 1; a linear
// value that is infinite or NaN gives 0.
[[nodiscard]] std::array<float, 3> lab_to_srgb_unclamped(float l, float a, float b);
// (L, a, b) of an sRGB colour; inputs are not clamped.
[[nodiscard]] std::array<float, 3> srgb_to_lab(float r, float g, float b);

// sRGB of CMYK ink values (0 no ink, 1 full ink), passed on unclamped.
[[nodiscard]] std::array<float, 3> cmyk_to_rgb(float c, float m, float y, float k);
// CMYK ink values of an sRGB colour.
[[nodiscard]] std::array<float, 4> rgb_to_cmyk(float r, float g, float b);

// One CMYK conversion space, immutable once built and shared by reference count.
struct CmykSpace {
  corvanthel_cms::transform::Transform to_srgb;    // CMYK (4 inputs) to sRGB
  corvanthel_cms::transform::Transform from_srgb;  // sRGB to CMYK
  std::uint64_t profile_hash = 0;                  // content hash of the CMYK profile

  // The space of a CMYK profile's shared ICC bytes, built once per byte buffer (matched by
  // identity) and cached while the buffer lives. None without bytes, for bytes that do not parse,
  // a profile that is not CMYK, the built-in coated CMYK (the default transforms serve it) or
  // transforms that cannot be built; such results are cached too.
  [[nodiscard]] static std::shared_ptr<const CmykSpace> for_profile(
      const corvanthel_cms::profile::Bytes& bytes);
};

// Hands back the previously active space of its thread when dropped.
class [[nodiscard]] Restore {
 public:
  explicit Restore(std::shared_ptr<const CmykSpace> previous) : previous_(std::move(previous)) {}
  Restore(Restore&& other) noexcept : previous_(std::move(other.previous_)), armed_(other.armed_) {
    other.armed_ = false;
  }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;
  Restore& operator=(Restore&&) = delete;
  ~Restore();

 private:
  std::shared_ptr<const CmykSpace> previous_;
  bool armed_ = true;
};

// Makes `space` (or none) the calling thread's active CMYK space until the returned guard drops.
// Threads of the shared pool do not inherit it: work handed to them must activate it there.
[[nodiscard]] Restore activate_cmyk(std::shared_ptr<const CmykSpace> space);

// The calling thread's active space, if any.
[[nodiscard]] const CmykSpace* active_cmyk();

// The process-wide transforms from the built-in coated CMYK to the built-in sRGB profile and
// back (relative colorimetric with black-point compensation), built once on first use; null when
// they cannot be built.
[[nodiscard]] const corvanthel_cms::transform::Transform* cmyk_to_srgb_transform();
[[nodiscard]] const corvanthel_cms::transform::Transform* srgb_to_cmyk_transform();

}  // namespace corvanthel_color::convert
