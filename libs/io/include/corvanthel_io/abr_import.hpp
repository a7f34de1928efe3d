// ABR brush libraries as a whole: the bytes of a library read into brush presets filed under a
// group, with the notices of what was approximated or left out. The mapping of the file's
// records is private to the library (`abr_map.hpp` in its sources).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_io/map_error.hpp"
#include "corvanthel_paint/brush.hpp"

namespace corvanthel_io::abr_map {

struct AbrImport {
  std::vector<corvanthel_paint::brush::BrushPreset> presets;  // file order
  std::vector<std::string> notices;
  std::uint16_t version = 0;
};

using CancelQuery = std::function<bool()>;
using Progress = std::function<void(float)>;

// The presets of a library's bytes, or the error text ("cancelled" when stopped).
[[nodiscard]] corvanthel_base::Expected<AbrImport, MapError> read_abr_with(
    std::span<const std::uint8_t> bytes, std::string_view group, const CancelQuery& cancel,
    const Progress& progress);
[[nodiscard]] corvanthel_base::Expected<AbrImport, MapError> read_abr(
    std::span<const std::uint8_t> bytes, std::string_view group);

}  // namespace corvanthel_io::abr_map
