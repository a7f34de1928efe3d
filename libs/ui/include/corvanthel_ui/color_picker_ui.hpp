// The colour picker: a dialog of the dialog host that edits one colour and hands it on, to the
// foreground or background colour ("tools.setColors") or to a command's "color" parameter. Its
// whole state is the dialog's form: "color" ("#rrggbb", the authoritative colour), "__orig",
// the last typed "__hsv", "__lab" or "__cmyk" (kept while they give the same colour text),
// "__mode" (what the strip shows) and "__webOnly". Interface thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/error.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui {
using CommandResult = corvanthel_base::Expected<corvanthel_base::json::Value, UiError>;
}  // namespace corvanthel_ui

namespace corvanthel_ui::color_picker_ui {

// The colour in the four models the body shows; derived from the form every frame.
struct PickerColor {
  std::array<float, 4> cmyk{};  // 0..1
  std::array<float, 3> rgb{};   // sRGB 0..1
  std::array<float, 3> hsb{};   // hue in degrees, saturation and brightness 0..1
  std::array<float, 3> lab{};   // Lab D50: L 0..100, a and b about -128..127
  friend bool operator==(const PickerColor&, const PickerColor&) = default;
};

enum class EditSource : std::uint8_t { Rgb, Hsb, Lab, Cmyk };

// One edit: the values of the fields that made it (ignored for Rgb).
struct PickerEdit {
  EditSource source = EditSource::Rgb;
  std::array<float, 4> values{};
};

// "#rrggbb": each byte min(255, round(clamp(c, 0, 1) × 255)), halves away from zero.
[[nodiscard]] std::string color_text(const std::array<float, 3>& rgb);
// HSB of an sRGB colour, and back.
[[nodiscard]] std::array<float, 3> hsb_of(const std::array<float, 3>& rgb);
[[nodiscard]] std::array<float, 3> rgb_of_hsb(const std::array<float, 3>& hsb);

// Opens a picker of the foreground colour, or of the background colour when `owner` is
// "background"; gives the dialog's id.
std::uint64_t open(const EditContext& c, std::string_view owner);
// The same at the colour `rgb` the owner has now.
std::uint64_t open_at(UiState& ui, std::string_view owner, const std::array<float, 3>& rgb);
// Opens a picker titled `title` at `rgb` whose confirmation runs `command` with `params` and
// the chosen "color"; gives its id.
std::uint64_t open_for_command(UiState& ui, std::string title, const std::array<float, 3>& rgb,
                               std::string_view command,
                               const corvanthel_base::json::Object& params);
// True for a picker's form.
[[nodiscard]] bool owns(const corvanthel_base::json::Object& form);
// The topmost open dialog when it is a picker.
[[nodiscard]] std::optional<std::uint64_t> top(const DocumentsView& c);
[[nodiscard]] PickerColor current(const corvanthel_base::json::Object& form);
// Stores a new colour (snapped to web colours when the form asks) with the values of its edit.
void set_rgb(corvanthel_base::json::Object& form, const std::array<float, 3>& rgb,
             const PickerEdit& edit);
// Six hexadecimal digits after any number of "#", white space around allowed.
[[nodiscard]] std::optional<std::array<float, 3>> parse_hex(std::string_view text);
// Hands the colour to its owner: the owning command, else "tools.setColors" with the owner's
// one key (and the open type edit recoloured after a foreground change).
CommandResult confirm(const EditContext& c, const corvanthel_base::json::Object& form);
// Samples the composite colour at an image point into the topmost picker.
void sample_at(const EditContext& c, double x, double y);

// The sRGB colour at field point (x, y) for the HSB and RGB modes with the strip component at
// `strip`; any other mode gives the "h" colour.
[[nodiscard]] std::array<float, 3> field_color(std::string_view mode, float strip, float x,
                                               float y);
// The field's colours at the points (i × step, j × step) for i < size[0] and j < size[1], row by
// row, as 8-bit sRGB triples into `out` (rows past its end are left out): `field_color` there,
// rounded to the nearest byte.
void field_rgb8(std::string_view mode, float strip, std::array<std::size_t, 2> size, float step,
                std::span<std::uint8_t> out);
// The dialog's body: field, strip, swatches, buttons and the numeric fields.
void body(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& form);
// One grid of numeric fields: column 0 HSB, RGB and hex, column 1 Lab and CMYK.
void fields(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& form, std::string_view mode,
            const PickerColor& colour, int column);

}  // namespace corvanthel_ui::color_picker_ui
