// Artboards: the settings that make a top-level group an artboard.
#pragma once

#include <string>
#include <variant>

#include "corvanthel_color/color.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_doc::comps {

// What is shown behind an artboard's layers: "white", "black", "transparent" or "custom".
struct ArtboardBackground {
  struct White {
    friend bool operator==(const White&, const White&) = default;
  };
  struct Black {
    friend bool operator==(const Black&, const Black&) = default;
  };
  struct Transparent {
    friend bool operator==(const Transparent&, const Transparent&) = default;
  };
  struct Custom {
    corvanthel_color::Color color;
    friend bool operator==(const Custom&, const Custom&) = default;
  };
  std::variant<White, Black, Transparent, Custom> kind;
  friend bool operator==(const ArtboardBackground&, const ArtboardBackground&) = default;
};

struct Artboard {
  corvanthel_geom::Rect rect;  // the artboard's canvas in document pixels
  ArtboardBackground background;
  std::string preset;  // name of the size preset
  friend bool operator==(const Artboard&, const Artboard&) = default;
};

std::string debug_string(const ArtboardBackground& v);
std::string debug_string(const Artboard& v);

}  // namespace corvanthel_doc::comps
