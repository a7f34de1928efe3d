#include "cmyk_space.hpp"

namespace corvanthel_color::convert::detail {

// No ICC-backed CMYK conversion is available yet: no thread has an active CMYK space and the
// default transforms do not exist, so every CMYK conversion uses the plain formulas.

bool icc_cmyk_to_srgb(const std::array<float, 4>&, std::array<float, 3>&) { return false; }

bool icc_srgb_to_cmyk(const std::array<float, 3>&, std::array<float, 4>&) { return false; }

}  // namespace corvanthel_color::convert::detail
