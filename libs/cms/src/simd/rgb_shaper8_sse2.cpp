// The 8-bit RGB matrix/TRC kernel four pixels at a time with SSE2, the base level of every x86-64
// machine (this unit is compiled for the build's own instruction set).
#include "simd/rgb_shaper8_x4.hpp"

#if defined(__x86_64__) || defined(__i386__)
namespace corvanthel_cms::simd {

std::size_t rgb_shaper8_sse2(const RgbShaper8& k, RgbShaper8Scalar scalar, const std::uint8_t* s,
                             std::size_t ss, std::uint8_t* d, std::size_t ds, std::size_t extra,
                             std::size_t pixels) {
  return shaper8_detail::rgb_shaper8_x4<false>(k, scalar, s, ss, d, ds, extra, pixels);
}

}  // namespace corvanthel_cms::simd
#endif
