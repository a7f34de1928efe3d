// Patterns: named tiles of pixels kept in the document's pattern list, with a content-derived
// id, the shown form of their names and the lookup that resolves a pattern reference.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_raster/surface.hpp"

namespace corvanthel_doc {

struct Pattern {
  std::string id;    // content hash in the layout of a UUID
  std::string name;  // may be a "$$$/key=Text" localisation key, may end in NUL padding
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  corvanthel_raster::Surface surface;  // pixels at (0, 0, width, height)

  // A pattern whose id hashes the name, the size, the pixels of (0, 0, width, height) and the
  // pixel format, so the same pattern built twice gets the same id.
  Pattern(std::string name, corvanthel_raster::Surface surface, std::uint32_t width,
          std::uint32_t height);

  friend bool operator==(const Pattern&, const Pattern&) = default;
};

// The part of a pattern name to show: trailing NULs removed, and for a "$$$/…=" key the text
// after the first "=" that follows the "$$$/". A view into `name`.
[[nodiscard]] std::string_view display_name(std::string_view name);

// The pattern a reference names: by exact id when `id` is not empty and matches; else by exact
// name; else by shown name with ASCII letters compared without case. Null when none matches or
// when the name is empty and no id matched.
[[nodiscard]] const Pattern* find(const std::vector<Pattern>& patterns, std::string_view id,
                                  std::string_view name);

[[nodiscard]] std::string debug_string(const Pattern& v);

}  // namespace corvanthel_doc
