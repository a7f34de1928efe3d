// The default HDR toning data a 32-bit file carries as its colour-mode data.
#pragma once

#include "corvanthel_psd/io.hpp"

namespace corvanthel_psd {

// The 110 bytes of linear toning with default settings.
[[nodiscard]] Bytes default_toning_data();

}  // namespace corvanthel_psd
