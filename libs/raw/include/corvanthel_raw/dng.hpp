// DNG decoding: the raw image among a file's directories, its samples, colour filter layout,
// active area, default crop, levels, opcode lists and colour tags, as one sensor record.
#pragma once

#include <cstdint>
#include <string_view>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_raw/raw.hpp"

namespace corvanthel_raw::dng {

[[nodiscard]] corvanthel_base::Expected<Sensor, RawError> decode(const Tiff& tiff,
                                                                 const Limits& limits);

// A crop tag's value `v` as a whole pixel count, rounded half away from zero; `Malformed` when
// it is not a finite number at or above zero, or does not fit 64 bits.
[[nodiscard]] corvanthel_base::Expected<std::uint64_t, RawError> crop_value(std::string_view name,
                                                                            double v);

}  // namespace corvanthel_raw::dng
