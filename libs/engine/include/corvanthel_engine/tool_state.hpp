// ToolState: the session's state that belongs to no document: the colour swatches (plain
// straight RGBA floats, not colour records) and the brush presets' change counter.
#pragma once

#include <array>
#include <cstdint>

namespace corvanthel_engine {

using Rgba = std::array<float, 4>;

struct ToolState {
  Rgba foreground = {0.0f, 0.0f, 0.0f, 1.0f};  // opaque black
  Rgba background = {1.0f, 1.0f, 1.0f, 1.0f};  // opaque white
  std::uint64_t presets_revision = 0;          // raised whenever the brush presets change
  friend bool operator==(const ToolState&, const ToolState&) = default;
};

}  // namespace corvanthel_engine
