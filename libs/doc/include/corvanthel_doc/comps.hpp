// Layer comps (named snapshots of the layers' visibility, position and appearance, with the
// capture of every layer's state and the check for layers a comp misses) and artboards (the
// settings that make a top-level group an artboard).
// Plain values; the operations only read the document and are safe from several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_color/blend.hpp"
#include "corvanthel_color/color.hpp"
#include "corvanthel_doc/effects.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_doc {
struct Document;
}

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

// How a layer looks: blend mode, opacities and a full copy of its style.
struct CompAppearance {
  corvanthel_color::blend::BlendMode blend = corvanthel_color::blend::BlendMode::Normal;
  float opacity = 1.0f;
  float fill_opacity = 1.0f;
  effects::Effects effects;
  friend bool operator==(const CompAppearance&, const CompAppearance&) = default;
};

// The state of one layer in a comp; an absent part was not recorded (or, for `position`, the
// layer had no placed content).
struct CompLayerState {
  LayerId layer;
  std::optional<bool> visible;
  std::optional<std::pair<std::int32_t, std::int32_t>> position;  // top-left corner of the content
  std::optional<CompAppearance> appearance;
  friend bool operator==(const CompLayerState&, const CompLayerState&) = default;
};

// A named snapshot of the layers; applying it restores the parts its flags name.
struct LayerComp {
  std::uint32_t id = 0;
  std::string name;
  std::string comment;
  bool apply_visibility = false;
  bool apply_position = false;
  bool apply_appearance = false;
  std::vector<CompLayerState> states;  // in capture order
  friend bool operator==(const LayerComp&, const LayerComp&) = default;

  // The layers the states refer to that `document` no longer has, once per state, in order.
  [[nodiscard]] std::vector<LayerId> missing_layers(const Document& document) const;
};

// One state for every layer of the tree, in walk order (each group before its descendants):
// visibility and appearance always, the position when the layer's content has non-empty bounds
// (raster pixels, the cached rendering of text, shape and smart objects, an artboard's rectangle).
[[nodiscard]] std::vector<CompLayerState> capture_states(const Document& document);

[[nodiscard]] std::string debug_string(const CompAppearance& v);
[[nodiscard]] std::string debug_string(const CompLayerState& v);
[[nodiscard]] std::string debug_string(const LayerComp& v);
[[nodiscard]] std::string debug_string(const ArtboardBackground& v);
[[nodiscard]] std::string debug_string(const Artboard& v);

}  // namespace corvanthel_doc::comps
