// The pages of the brush settings: the controls of each of the thirteen sections over a working
// copy of the brush, and the rows they share (captions, percent and numeric sliders, the
// dynamic-control dropdown, the jitter block, the logarithmic size row, the tip grid). The
// controls write into the copy; sending it to the engine is the caller's. Interface thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "corvanthel_paint/brush.hpp"
#include "corvanthel_uikit/fn_ref.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui::brush_sections {

using corvanthel_paint::brush::BrushPreset;
using corvanthel_paint::brush::BrushSettings;
using corvanthel_paint::brush::Dynamic;
using corvanthel_paint::brush::TipShape;

// The number of sections; any index from the last on draws the last (Protect Texture).
inline constexpr std::size_t kSectionCount = 13;

// Draws the controls of section `section` for `brush` into the current vertical layout; only the
// tip grids read `presets`.
void section_body(corvanthel_uikit::Ui& ui, BrushSettings& brush, std::size_t section,
                  std::span<const BrushPreset> presets);

// `add_contents` in a sub-area that, unless `enabled`, takes no input and is drawn greyed.
void enabled_if(corvanthel_uikit::Ui& ui, bool enabled,
                corvanthel_uikit::FnRef<void(corvanthel_uikit::Ui&)> add_contents);
// A caption in the muted text colour at the layout's next place, drawn as given (callers
// translate it).
void dim(corvanthel_uikit::Ui& ui, std::string_view text);
// A labelled slider over `range` showing the value with `suffix`; a change stores the rounded
// value clamped into the range. True when it changed.
bool num(corvanthel_uikit::Ui& ui, std::string_view label, float& value, float lo, float hi,
         std::string_view suffix);
// A labelled percent slider over `slider_lo`..`slider_hi` % whose change stores the whole
// percent over 100 clamped into `lo`..`hi`.
bool percent(corvanthel_uikit::Ui& ui, std::string_view label, float& value, float slider_lo,
             float slider_hi, float lo, float hi);
// The "Control:" row of a dynamic: the input dropdown (the direction inputs with
// `directions`, or while one of them is chosen) and the fade steps while it fades.
void control_row(corvanthel_uikit::Ui& ui, std::string_view id, Dynamic& d, bool directions);
// The jitter slider, the control row and the optional minimum slider of a dynamic.
void dynamic(corvanthel_uikit::Ui& ui, std::string_view id, std::string_view jitter_label,
             Dynamic& d, std::optional<std::string_view> minimum_label, bool directions);
// A tip's size: the pixel field, the restore button of a sampled tip (`native` its larger
// side) and a logarithmic slider beneath, all within 1..`max`.
void size_row(corvanthel_uikit::Ui& ui, std::string_view label, float& size, bool has_native,
              float max, float native);
// The grid of preset tips; the index of the preset clicked this frame.
std::optional<std::size_t> tip_grid(corvanthel_uikit::Ui& ui, std::string_view grid_id,
                                    std::span<const BrushPreset> presets, const TipShape& tip,
                                    float size, float hardness);

// The label of a dynamic's input ("—" for a value without one).
[[nodiscard]] std::string_view control_label(std::uint8_t control);
// The entries the control dropdown offers for the current value.
[[nodiscard]] std::size_t control_choices(std::uint8_t current, bool directions);
// The roundness and angle a dial drag gives at pointer offset (dx, dy) from the centre (screen
// y downwards): the roundness when it started on a handle, else the angle; none when nothing
// changes.
struct DialEdit {
  float angle = 0.0f;
  float roundness = 1.0f;
};
[[nodiscard]] std::optional<DialEdit> dial_edit(float angle, float roundness, float dx, float dy,
                                                bool on_handle);

}  // namespace corvanthel_ui::brush_sections
