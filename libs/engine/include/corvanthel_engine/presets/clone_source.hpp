// The Clone Stamp's and Healing Brush's sources: five slots, each a sampled point paired with a
// destination point, the layer sampled and the transform of what is sampled; and the settings
// of the source shown over the canvas. Session state only: never written to the preferences.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"

namespace corvanthel_engine::presets {

struct CloneSource {
  std::optional<std::array<double, 2>> source;
  // The destination the source is paired with; cleared whenever a new source is set.
  std::optional<std::array<double, 2>> anchor;
  std::optional<corvanthel_doc::LayerId> layer;
  double width = 100.0;   // percent
  double height = 100.0;  // percent
  double rotation = 0.0;  // degrees, −180 ≤ rotation < 180
  bool flip_h = false;
  bool flip_v = false;

  // {"index", "source", "anchor", "offset", "layer", "width", "height", "rotation", "flipH",
  // "flipV"}, absent points and layer as null.
  [[nodiscard]] corvanthel_base::json::Value to_json(std::size_t index) const;
  friend bool operator==(const CloneSource&, const CloneSource&) = default;
};

struct CloneOverlay {
  bool show = true;
  float opacity = 100.0f;  // percent
  bool clipped = true;
  bool auto_hide = true;
  bool invert = false;
  std::string blend = "normal";  // "normal", "darken", "lighten" or "difference"

  // Field by field, under the fields' own names.
  [[nodiscard]] corvanthel_base::json::Value to_json() const;
  friend bool operator==(const CloneOverlay&, const CloneOverlay&) = default;
};

inline constexpr std::size_t kCloneSlots = 5;

}  // namespace corvanthel_engine::presets
