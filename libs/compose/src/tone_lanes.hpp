// Tone tables applied two pixels at a time, chosen at run time where the processor has AVX2.
#pragma once

#include <cstddef>

namespace corvanthel_compose::adjust::detail {

// For every pixel of an even count at the start of `px` (4 floats each, `pixels` of them, an odd
// last one left alone) whose alpha is above 0: colour value c replaced by the lerp of table c at
// it, as lerp_tone does, bit for bit. `pairs` holds the three tables of 4096 entries one after
// the other, each entry i as the pair of entries i and min(i + 1, 4095).
void tone_tables_avx2(float* px, std::size_t pixels, const float* pairs);

}  // namespace corvanthel_compose::adjust::detail
