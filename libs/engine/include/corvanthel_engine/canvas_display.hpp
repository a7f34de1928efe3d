// The colour state's answers for the canvas: the monitor profile, the display conversion through
// which a document is shown (`canvas_display_for`), the transform that shows it on the monitor,
// a signature of everything that conversion depends on, and the canvas's 3-D lookup table.
//
// Pure functions of the colour state and the document; they may run on any thread. The canvas
// displays, display transforms, gamut checks and monitor profiles are kept in process-wide caches
// under their own locks, keyed by everything their values depend on, each emptied whole at its
// limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "corvanthel_engine/color_state.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_cms::transform {
class Transform;
}  // namespace corvanthel_cms::transform
namespace corvanthel_cms::gamut {
struct GamutCheck;
}  // namespace corvanthel_cms::gamut

namespace corvanthel_engine {

struct DisplayState;

namespace display_color {
struct CanvasDisplay;
}  // namespace display_color

namespace canvas_color {

// The monitor profile the canvas shows documents through on display `display`, as `displays`
// (the colour state's own displays when none is given) resolves it with the colour settings
// (`DisplayState::monitor_profile`). Never fails.
// Every function below takes the same optional display record and passes it on.
[[nodiscard]] ProfilePtr monitor_profile(const ColorState& state,
                                         std::optional<std::uint32_t> display,
                                         const DisplayState* displays = nullptr);

// The conversion through which the canvas shows `doc` on display `display`: the profile the
// composite is in (sRGB-encoded first when it holds linear light), the monitor profile, the
// transform between them when it moves some colour by more than 1/510, and its two signatures.
// Fails only when the transform cannot be built ("colour management: {}").
[[nodiscard]] Result<std::shared_ptr<const display_color::CanvasDisplay>> canvas_display_for(
    const ColorState& state, const corvanthel_doc::Document& doc,
    std::optional<std::uint32_t> display, const DisplayState* displays = nullptr);

// The transform that shows `doc` on the monitor: through the proof profile when the proof
// view's Proof Colors is on, else the canvas display's source straight to the monitor.
[[nodiscard]] Result<std::shared_ptr<const corvanthel_cms::transform::Transform>>
display_transform_for(const ColorState& state, const corvanthel_doc::Document& doc,
                      std::optional<std::uint32_t> display, const ProofView& proof,
                      const DisplayState* displays = nullptr);

// A 64-bit hash of everything the display conversion of `doc` and its lookup table depend on:
// the canvas display's signature (0 when it fails), while Proof Colors or Gamut Warning is on the
// proof setup with its kind, and the 32-bit preview options that count. Never fails.
[[nodiscard]] std::uint64_t display_signature_for(const ColorState& state,
                                                  const corvanthel_doc::Document& doc,
                                                  std::optional<std::uint32_t> display,
                                                  const ProofView& proof,
                                                  const DisplayState* displays = nullptr);

// The canvas's 3-D lookup table of `grid` points per axis (at least 2) as RGBA 8-bit texels,
// red fastest: the display transform baked with alpha 255 while neither proof switch is on and
// no 32-bit preview counts, none when that needs no conversion; otherwise the proof preset's
// simulation or the 32-bit preview (`proof_sim::display_lut_with`), else the proof or plain
// display transform, with alpha 255 where the colour is out of the proof's gamut under Gamut
// Warning and 0 elsewhere. `preview_32` lets the document's 32-bit preview options count.
[[nodiscard]] Result<std::optional<std::vector<std::uint8_t>>> canvas_lut_with(
    const ColorState& state, const corvanthel_doc::Document& doc, std::size_t grid,
    bool preview_32, std::optional<std::uint32_t> display, const ProofView& proof,
    const DisplayState* displays = nullptr);

// The gamut check from `source` to `destination` (`GamutCheck::create`), built once per pair of
// profile contents and shared by every caller from then on. Its table does not depend on the
// threshold, so the shared check's own threshold is 0: callers compare its delta E with theirs.
// A failed check is not kept ("colour management: {}").
[[nodiscard]] Result<std::shared_ptr<const corvanthel_cms::gamut::GamutCheck>> gamut_check_for(
    const corvanthel_cms::profile::Profile& source,
    const corvanthel_cms::profile::Profile& destination);

// How many canvas displays and display transforms the process-wide caches hold (each is emptied
// whole when it has grown to 33 entries), and how many gamut checks (emptied at 9).
[[nodiscard]] std::size_t cached_canvas_displays();
[[nodiscard]] std::size_t cached_display_transforms();
[[nodiscard]] std::size_t cached_gamut_checks();

}  // namespace canvas_color
}  // namespace corvanthel_engine
