// The Color and Swatches tabs of the colour group: the foreground or background colour edited
// in a saturation and brightness field and a hue strip (in linear light), shown as hexadecimal
// and decimal bytes, and a fixed palette of 40 swatches. Both write the session's colours
// directly. Interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/theme.hpp"

namespace corvanthel_uikit {
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::panels {

// Hue, saturation, value and alpha in 0..1, the first three in linear light.
using Hsva = std::array<float, 4>;
using Rgb8 = std::array<std::uint8_t, 3>;

// The working colour of an sRGB colour: its channels limited and quantised to bytes, decoded to
// linear light; alpha 1.
[[nodiscard]] Hsva srgb_hsva(const std::array<float, 4>& rgba);
// The sRGB bytes of hue, saturation and value (linear light).
[[nodiscard]] Rgb8 hsv_bytes(float hue, float saturation, float value);
// "#RRGGBB" and "R r  G g  B b".
[[nodiscard]] std::string hex_text(const Rgb8& c);
[[nodiscard]] std::string decimal_text(const Rgb8& c);

// The palette, row by row, 10 a row.
[[nodiscard]] std::span<const Rgb8> swatch_palette();

// The field's and the strip's height at full size and at the least, and the space between them
// and the labels.
inline constexpr float kColorFieldHeight = 120.0f;
inline constexpr float kMinColorFieldHeight = 40.0f;
inline constexpr float kColorLabelGap = 6.0f;
// The height of the field and the strip in a tab `available` points high with labels `labels`
// points high below them: what the labels leave, within the two heights.
[[nodiscard]] float color_field_height(float available, float labels);

// What the Color tab draws from besides the toolkit's state and its place: while it stays the
// same, the tab is drawn again from its kept output.
struct ColorFieldKey {
  Tokens tokens;
  std::array<float, 4> foreground{}, background{};
  bool background_target = false;
  std::optional<float> hue;  // the hue the field remembers for a grey
  bool operator==(const ColorFieldKey&) const = default;
};
// The key of the Color tab drawn in `ui`.
[[nodiscard]] ColorFieldKey color_field_key(const DocumentsView& v, const corvanthel_uikit::Ui& ui);
// The Color tab.
void color_field(const EditContext& c, corvanthel_uikit::Ui& ui);
// The Swatches tab.
void swatches(const EditContext& c, corvanthel_uikit::Ui& ui);

}  // namespace corvanthel_ui::panels
