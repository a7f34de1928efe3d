// Noise gradients: the settings of a PSD noise gradient object, expanded deterministically into
// 1024 colour stops (and 1024 opacity stops with transparency), the same on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "corvanthel_doc/fill.hpp"
#include "corvanthel_io/blocks.hpp"

namespace corvanthel_io::noise_gradient {

struct Noise {
  std::array<float, 4> min{0.0f, 0.0f, 0.0f, 0.0f};  // the model's three components, then alpha
  std::array<float, 4> max{1.0f, 1.0f, 1.0f, 1.0f};
  std::uint32_t seed = 0;
  float roughness = 0.5f;
  std::uint8_t model = 0;  // 0 RGB, 1 HSB, 2 Lab
  bool restrict = false;
  bool transparency = false;

  // The noise settings of a gradient object; nothing unless "GrdF" is "ClNs".
  [[nodiscard]] static std::optional<Noise> from_desc(blocks::Items items);
  // 1024 colour stops and the opacity stops (empty without transparency).
  [[nodiscard]] std::pair<std::vector<corvanthel_doc::ColorStop>,
                          std::vector<corvanthel_doc::OpacityStop>>
  stops() const;

  friend bool operator==(const Noise&, const Noise&) = default;
};

}  // namespace corvanthel_io::noise_gradient
