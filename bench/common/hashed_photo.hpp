// The 4000 x 3000 RGBA test photo of the resampling and rotation benchmarks: opaque pixels of
// hashed colours, at 8 or 16 bits a sample, the same colours at both depths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace corvanthel_bench {

inline constexpr std::int32_t kHashedPhotoWidth = 4000, kHashedPhotoHeight = 3000;

// The photo's bytes at 8 or 16 bits a sample (`wide`; native order), made once per depth.
inline const std::vector<std::uint8_t>& hashed_photo_bytes(bool wide) {
  static const auto make = [](bool w) {
    const std::size_t samples = std::size_t(kHashedPhotoWidth) * kHashedPhotoHeight * 4;
    std::vector<std::uint8_t> b(samples * (w ? 2 : 1));
    for (std::size_t i = 0; i < samples; ++i) {
      const std::uint8_t v = (i % 4 == 3) ? 255 : std::uint8_t(((i / 4) * 2654435761u) >> 13);
      if (!w) {
        b[i] = v;
        continue;
      }
      const auto v16 = static_cast<std::uint16_t>(v * 257 + ((i / 4) & 0xff) * (v != 255));
      std::memcpy(b.data() + 2 * i, &v16, 2);
    }
    return b;
  };
  static const std::vector<std::uint8_t> narrow = make(false), broad = make(true);
  return wide ? broad : narrow;
}

}  // namespace corvanthel_bench
