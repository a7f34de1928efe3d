// Layer-style libraries (ASL): the named styles of a library, each with its effects and blending
// options, and the document patterns the styles use.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"
#include "corvanthel_io/map_error.hpp"

#include "corvanthel_doc/effects.hpp"
#include "corvanthel_doc/pattern.hpp"

namespace corvanthel_io::asl_map {

struct Style {
  std::string name;  // trimmed; "Style" when nothing is left
  std::vector<corvanthel_doc::effects::Effect> effects;
  std::optional<corvanthel_doc::effects::BlendMode> blend;
  std::optional<float> fill_opacity;  // 0..1
  friend bool operator==(const Style&, const Style&) = default;
};

// The styles and the patterns that convert, in file order; unreadable when the library does not
// read.
[[nodiscard]] corvanthel_base::Expected<
    std::pair<std::vector<Style>, std::vector<corvanthel_doc::Pattern>>, MapError>
read_asl(std::span<const std::uint8_t> bytes);

}  // namespace corvanthel_io::asl_map
