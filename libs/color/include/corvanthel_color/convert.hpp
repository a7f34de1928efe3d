// Conversions of Lab and CMYK colour values to and from sRGB.
// Lab uses the CIE 1976 formulas with the D50 white; CMYK goes through an ICC-backed
// conversion when one is available to the calling thread, else through plain formulas.
// Every function may run on any number of threads at once; none takes a lock.
#pragma once

#include <array>

namespace corvanthel_color::convert {

// sRGB (0..1, each channel clamped) of L (0..100), a and b (about -128..127).
std::array<float, 3> lab_to_srgb(float l, float a, float b);
// The same without clamping: colours outside sRGB give values below 0 or above 1; a linear
// value that is infinite or NaN gives 0.
std::array<float, 3> lab_to_srgb_unclamped(float l, float a, float b);
// (L, a, b) of an sRGB colour; inputs are not clamped.
std::array<float, 3> srgb_to_lab(float r, float g, float b);

// sRGB of CMYK ink values (0 no ink, 1 full ink), passed on unclamped.
std::array<float, 3> cmyk_to_rgb(float c, float m, float y, float k);
// CMYK ink values of an sRGB colour.
std::array<float, 4> rgb_to_cmyk(float r, float g, float b);

}  // namespace corvanthel_color::convert
