// Colour lookup table export: the adjustment layers of a document baked into a 3-D lookup table
// in the ".cube" text format ("file.export.colorLookupTables").
//
// `bake_cube` keeps no state and only reads the document; it may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine::file_cmds {

// Lattice points per axis: the default and the range every requested size is clamped to.
inline constexpr std::uint64_t kCubeDefaultSize = 33;
inline constexpr std::uint64_t kCubeMinSize = 2;
inline constexpr std::uint64_t kCubeMaxSize = 256;

// The ".cube" text of the visible top-level adjustment layers of `source`, applied in order to
// an identity lattice of size³ RGB points (size clamped to 2..256) in a 32-bit RGB working
// document; masks and clipping of the adjustments are ignored, everything else of them is kept.
// Double quotes in `title` become apostrophes. Values are clamped to 0..1 and printed with six
// decimals, red changing fastest.
[[nodiscard]] std::string bake_cube(const corvanthel_doc::Document& source, std::uint64_t size,
                                    std::string_view title);

}  // namespace corvanthel_engine::file_cmds
