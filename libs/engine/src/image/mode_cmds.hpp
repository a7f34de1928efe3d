// The colour-mode commands that need more than a colour transform (Indexed Color, Color Table,
// Bitmap, Duotone), the on-screen copy of a duotone document, and the arbitrary canvas rotation.
//
// Everything here runs on the session's thread; the commands work on the copy of an edit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/mode.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/duotone_display.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_engine {

class Session;
struct RunCtx;
struct CommandSpec;

namespace mode_cmds {

namespace json = corvanthel_base::json;

// The keys of arbitrary rotation, which its reader (beside the rotation) reads by.
namespace decls {

using namespace params;

inline constexpr std::string_view kDirections[] = {"cw", "ccw"};
inline constexpr std::string_view kInterpolations[] = {"bicubic", "bilinear", "nearest"};
inline constexpr Decl kRotateAngle = number("angle", -359.99f, 359.99f, 0);
inline constexpr Decl kRotateDirection = choice("direction", kDirections, "cw");
inline constexpr Decl kRotateInterpolation = choice("interpolation", kInterpolations, "bicubic");
inline constexpr Decl kRotate[] = {kRotateAngle, kRotateDirection, kRotateInterpolation};

}  // namespace decls

// The module's five records in table order: arbitrary rotation, Indexed Color, Color Table,
// Bitmap, Duotone.
[[nodiscard]] std::vector<CommandSpec> specs();

// The error of a parameter of `command`: "invalid parameters for `{command}`: {message}".
[[nodiscard]] EngineError bad(std::string_view command, std::string message);

// Rebuilds `doc` around one pixel layer named `name` holding `pixels` (straight RGBA, one per
// canvas pixel, rows from the top): the mode becomes `mode` at 8 bits, the layer is stored in
// Rgb for Indexed, Grayscale for Bitmap and `mode` otherwise, and with `background` it is locked
// for transparency and position (the Background layer). Alpha channels become 8-bit grey; the
// quick mask, colour table and duotone definition go. `active` receives the layer's id.
void single_layer(corvanthel_doc::Document& doc, std::optional<corvanthel_doc::LayerId>& active,
                  corvanthel_color::ColorMode mode, std::span<const std::array<float, 4>> pixels,
                  std::string name, bool background);

// A colour parameter: an array whose first three elements are numbers (rounded, negative and NaN
// giving 0, capped at 255), or a text of six hexadecimal digits after any number of "#" (more
// characters ignored). None for anything else.
[[nodiscard]] std::optional<std::array<std::uint8_t, 3>> parse_color(const json::Value& value);

// The entries of a named colour table: "grayscale", "blackBody", "spectrum" (256 generated
// entries), "web" (216), "systemMac" or "system", "systemWindows" (256). None for other names.
[[nodiscard]] std::optional<std::vector<std::array<std::uint8_t, 3>>> preset_table(
    std::string_view name);

// The first `n` (1..4) default inks: Black, Warm Brown, Gold, Slate Blue, each linear.
[[nodiscard]] std::vector<corvanthel_doc::mode::DuotoneInk> default_inks(std::size_t n);

// Run functions of the five records.
extern const RunFn rotate_arbitrary;
[[nodiscard]] Result<json::Value> indexed_color(Session& session, const json::Value& params,
                                                const RunCtx& run);
[[nodiscard]] Result<json::Value> color_table(Session& session, const json::Value& params,
                                              const RunCtx& run);
[[nodiscard]] Result<json::Value> bitmap(Session& session, const json::Value& params,
                                         const RunCtx& run);
[[nodiscard]] Result<json::Value> duotone(Session& session, const json::Value& params,
                                          const RunCtx& run);

}  // namespace mode_cmds

}  // namespace corvanthel_engine
