// Panasonic RW2: the sensor description in IFD0's private tags and raw format 5, 16-byte blocks
// of 10 12-bit or 9 14-bit pixels stored in 16 KiB pages whose halves are rotated.
#pragma once

#include "corvanthel_base/expected.hpp"
#include "corvanthel_raw/raw.hpp"
#include "corvanthel_raw/tiff.hpp"

namespace corvanthel_raw::rw2 {

// The sensor record of an RW2 file; its vendor-compressed raw formats are refused by number.
[[nodiscard]] corvanthel_base::Expected<Sensor, RawError> decode(const Tiff& tiff,
                                                                 const Limits& limits);

}  // namespace corvanthel_raw::rw2
