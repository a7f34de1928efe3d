// The out-of-gamut mask of a document under a proof setup.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/color_state.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine::color_cmds {

// One byte per pixel of the document rectangle, row by row: 255 where the composite's colour
// (alpha above 0) moves by more than `threshold` (delta E) on its way through the proof profile
// and back, else 0; with the count of 255 bytes.
[[nodiscard]] Result<std::pair<std::vector<std::uint8_t>, std::size_t>> gamut_mask(
    const corvanthel_doc::Document& doc, const ProofSetup& setup, float threshold);

}  // namespace corvanthel_engine::color_cmds
