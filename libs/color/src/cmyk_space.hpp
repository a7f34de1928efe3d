// The one place where CMYK conversions look for an ICC-backed conversion.
#pragma once

#include <array>

namespace corvanthel_color::convert::detail {

// CMYK to sRGB through the calling thread's active CMYK space, else through the process-wide
// default transforms. Returns false when neither exists; the caller then uses plain formulas.
bool icc_cmyk_to_srgb(const std::array<float, 4>& cmyk, std::array<float, 3>& rgb);

// sRGB (already clamped to 0..1) to CMYK, with the same order of providers as above.
bool icc_srgb_to_cmyk(const std::array<float, 3>& rgb, std::array<float, 4>& cmyk);

// The plain formulas used when no ICC transform is available.
std::array<float, 3> plain_cmyk_to_rgb(float c, float m, float y, float k);
std::array<float, 4> plain_rgb_to_cmyk(float r, float g, float b);

}  // namespace corvanthel_color::convert::detail
