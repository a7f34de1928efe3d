// The interface's own buttons, dialog button rows, checkboxes and toggles, drawn from the
// current theme's tokens with labels passed through the catalog. Free functions over the
// toolkit's region; they keep no state between frames. Interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_uikit/id.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
class Response;
struct Galley;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::widgets {

using corvanthel_uikit::Color32;
using corvanthel_uikit::Id;
using corvanthel_uikit::Response;
using corvanthel_uikit::Ui;

enum class ButtonRole : std::uint8_t { Primary, Alternate, Cancel, Extra };

struct DialogButton {
  std::string label;  // English; translated when drawn
  float min_width = 0.0f;
  ButtonRole role = ButtonRole::Primary;
  bool enabled = true;
};

// The platform whose conventions the widgets follow (the order of dialog buttons). Kept in the
// context; `Other` unless set.
enum class Os : std::uint8_t { MacOs, Other };
[[nodiscard]] Os os(const corvanthel_uikit::Context& ctx);
void set_os(corvanthel_uikit::Context& ctx, Os os);

struct ButtonLayout {
  std::shared_ptr<const corvanthel_uikit::Galley> galley;
  corvanthel_uikit::Vec2 size;
};
// The translated label laid out in the medium face at 13 points, and the button's size:
// width max(text width + 28, min_width), height 28.
[[nodiscard]] ButtonLayout button_layout(const Ui& ui, std::string_view label, Color32 text,
                                         float min_width);
Response button_impl(Ui& ui, std::string_view label, Color32 fill, Color32 text, bool primary,
                     float min_width);
Response secondary_button(Ui& ui, std::string_view label, float min_width);
// The row at the foot of a dialog in the platform's order; the role of the clicked button.
std::optional<ButtonRole> dialog_buttons(Ui& ui, std::span<const DialogButton> buttons);
Response checkbox(Ui& ui, bool& value, std::string_view label);
Response toggle(Ui& ui, bool& value, std::string_view label);

// An inclusive range of values; small when it spans at most 10.
struct ValueRange {
  float start = 0.0f;
  float end = 1.0f;
};

// A compact numeric field (width × 24 points) with an optional unit after the number. Typed
// text, a number or an expression such as 2*3+1, applies when editing ends with Enter or by
// leaving the field; Escape cancels. Marked changed when the value differs after the frame.
Response value_field(Ui& ui, float& value, ValueRange range, std::string_view suffix, float width);
// A value field over a value held elsewhere: the value the user entered or dragged to this
// frame, or none. A value outside the range is shown at the nearest end without counting as an
// edit (the field itself would move it into the range), and one that is not a number at the
// range's start.
std::optional<double> value_edit(Ui& ui, double shown, ValueRange range, float width);
// A pixel value field (suffix "px") over `current` that keeps what is typed or dragged under `id`
// while the edit lasts: whether an edit ended this frame with a value at least half a pixel from
// `current`, and the value shown. A `current` outside the range is shown at the nearest end
// without counting as an edit.
std::pair<bool, float> committed_value(Ui& ui, Id id, float current, ValueRange range,
                                       float width);
// A horizontal slider; the knob jumps to the pointer. `stops` (two or more) paint the track.
Response slider(Ui& ui, float& value, ValueRange range,
                std::optional<std::span<const Color32>> stops = std::nullopt);
// A label and a value field on one line with a full-width slider beneath.
Response slider_row(Ui& ui, std::string_view label, float& value, ValueRange range,
                    std::string_view suffix,
                    std::optional<std::span<const Color32>> stops = std::nullopt);
// Thirteen hue colours from red round to red, at saturation 0.85 and value 1.
[[nodiscard]] std::vector<Color32> hue_stops();

}  // namespace corvanthel_ui::widgets
