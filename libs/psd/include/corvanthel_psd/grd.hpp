// GRD gradient libraries: a versioned descriptor whose gradient list becomes gradients with colour
// and transparency stops. Read only.
#pragma once

#include "corvanthel_psd/descriptor.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanthel_psd {

struct GrdStop {
  enum class Form : std::uint8_t { Rgb, Hsb, Cmyk, Lab, Gray, Foreground, Background };
  Form form = Form::Rgb;
  // The components of the form (RGB, HSB and Lab use three, gray one, the two others none).
  std::array<float, 4> color{};
  float location = 0;  // 0..1
  float midpoint = 0.5f;
};

struct GrdTransparencyStop {
  float location = 0;
  float opacity = 1;
  float midpoint = 0.5f;
};

struct GrdGradient {
  std::string name;
  bool noise = false;  // a noise gradient, whose parameters are not read
  std::vector<GrdStop> stops;
  std::vector<GrdTransparencyStop> transparency;
};

namespace grd {

// The gradients of the file, never empty.
[[nodiscard]] Result<std::vector<GrdGradient>> parse(std::span<const std::uint8_t> bytes);

// The finite number of the first item keyed `key`, else 0.
[[nodiscard]] float f(const std::vector<std::pair<Id, Value>>& items, std::string_view key);

}  // namespace grd
}  // namespace corvanthel_psd
