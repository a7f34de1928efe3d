// Custom-shape (CSH) files: the named outlines they hold. A pure function on the caller's thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_doc/vector.hpp"
#include "corvanthel_io/map_error.hpp"

namespace corvanthel_io::vector_map {

// The named shapes of a CSH file, in file order; shapes without knots are left out.
[[nodiscard]] corvanthel_base::Expected<
    std::vector<std::pair<std::string, corvanthel_doc::vector::Path>>, MapError>
read_csh(std::span<const std::uint8_t> bytes);

}  // namespace corvanthel_io::vector_map
