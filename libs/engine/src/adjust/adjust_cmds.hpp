// The adjustments that change pixels directly (Shadows/Highlights, Replace Color, Match Color,
// HDR Toning), the list of the built-in colour lookup looks, and the readers of the Color Lookup
// and Selective Color parameters, which the adjustment parameter form calls.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_algo/tone.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_engine {
class Session;
struct RunCtx;
}  // namespace corvanthel_engine

namespace corvanthel_engine::adjust_cmds {

namespace json = corvanthel_base::json;
using corvanthel_doc::adjust::Adjustment;
using corvanthel_raster::Surface;

// One built-in colour lookup look: the id `lutfile::builtin` accepts and its label.
struct Look {
  std::string_view id;
  std::string_view label;
};
inline constexpr Look kLookTable[] = {
    {"warm", "Warm Filter"},         {"cool", "Cool Filter"},
    {"tealOrange", "Teal & Orange"}, {"bleachBypass", "Bleach Bypass"},
    {"fadedFilm", "Faded Film"},     {"dayForNight", "Day for Night"},
    {"monoContrast", "Mono High Contrast"}, {"crossProcess", "Cross Process"},
};
// "none", then the looks' ids in table order: the words of Color Lookup's "lut".
inline constexpr auto kLooks = [] {
  std::array<std::string_view, std::size(kLookTable) + 1> out{"none"};
  for (std::size_t i = 0; i < std::size(kLookTable); ++i) out[i + 1] = kLookTable[i].id;
  return out;
}();
inline constexpr std::string_view kInterpolations[] = {"trilinear", "tetrahedral"};

// Selective Color's nine ranges in their order and its two methods.
inline constexpr std::string_view kSelectiveKeys[] = {
    "reds", "yellows", "greens", "cyans", "blues", "magentas", "whites", "neutrals", "blacks"};
inline constexpr std::string_view kMethods[] = {"relative", "absolute"};

// The declarations the Color Lookup and Selective Color readers read by.
namespace decls {
inline constexpr params::Decl kSelectiveMethod = params::choice("method", kMethods, "relative");
// Read but not written: true for the relative method, false for the absolute one.
inline constexpr params::Decl kSelectiveRelative = params::flag("relative");
inline constexpr params::Decl kSelectiveColors = params::choice("colors", kSelectiveKeys, "reds");
// The four inks of the range "colors" names, in the order of a range's list.
inline constexpr params::Decl kInks[] = {
    params::number("cyan", -100, 100, 0), params::number("magenta", -100, 100, 0),
    params::number("yellow", -100, 100, 0), params::number("black", -100, 100, 0)};
inline constexpr params::Decl kSelectiveColor[] = {
    kSelectiveMethod, kSelectiveColors, kInks[0], kInks[1], kInks[2], kInks[3],
    params::json("reds")};
inline constexpr params::Decl kLut = params::choice("lut", kLooks, "none");
inline constexpr params::Decl kLutFile = params::text("file");
inline constexpr params::Decl kLutInterpolation =
    params::choice("interpolation", kInterpolations, "trilinear");
// Read but not written: true for the tetrahedral interpolation, false for the trilinear one.
inline constexpr params::Decl kLutTetrahedral = params::flag("tetrahedral");
inline constexpr params::Decl kLutDither = params::flag("dither", false);
inline constexpr params::Decl kLutData = params::json("data");
// Read but not written: the name of the file "data" holds, whose extension tells its format.
inline constexpr params::Decl kLutFileName = params::text("fileName");
inline constexpr params::Decl kColorLookup[] = {kLut, kLutFile, kLutInterpolation, kLutDither,
                                                kLutData};
}  // namespace decls

// Lookup files larger than this are refused unread.
inline constexpr std::uintmax_t kMaxLookupFile = std::uintmax_t{512} << 20;

// The five command records, in menu order.
[[nodiscard]] std::vector<CommandSpec> specs();

// Enabled when the Channels panel sends writes to a channel, or the active layer is a pixel
// layer.
std::optional<std::string> has_pixels(const Session& session);

// The Shadows/Highlights record of `params`: defaults for absent or mistyped keys, numbers
// clamped to their ranges. Never fails.
[[nodiscard]] corvanthel_algo::tone::ShadowsHighlightsParams shadows_highlights_params(
    const json::Value& params);

// The function `process_surface` applies: the data, straight RGBA floats row by row over the
// processed rectangle, and that rectangle.
using PixelFn = void (*)(const void* data, std::span<float> pixels, const corvanthel_geom::Rect& rect);

// Applies `fn` to the content rectangle of `surface` and blends each pixel as before +
// (after − before) × w, w the first channel of `selection` there (1 without one), alpha
// included. Nothing happens over an empty content rectangle.
void process_surface(Surface& surface, const std::optional<Surface>& selection, const void* data,
                     PixelFn fn);
// `process_surface` with Shadows/Highlights.
void adjust_as_filter(Surface& surface, const std::optional<Surface>& selection,
                      const corvanthel_algo::tone::ShadowsHighlightsParams& record);

// The Color Lookup adjustment of `params`, starting from `current` when given. "file" over
// "data" over "lut".
[[nodiscard]] Result<Adjustment> lookup_from_params(const json::Value& params,
                                                    const Adjustment::ColorLookup* current);
// The Selective Color adjustment of `params`, starting from `current` when given. Never fails.
[[nodiscard]] Adjustment selective_from_params(const json::Value& params,
                                               const Adjustment::SelectiveColor* current);

// Run functions: JSON null on success; `list_looks` the looks as [{"id", "label"}, …].
[[nodiscard]] Result<json::Value> shadows_highlights(Session& session, const json::Value& params,
                                                     const RunCtx& run);
[[nodiscard]] Result<json::Value> replace_color(Session& session, const json::Value& params,
                                                const RunCtx& run);
[[nodiscard]] Result<json::Value> match_color(Session& session, const json::Value& params,
                                              const RunCtx& run);
[[nodiscard]] Result<json::Value> hdr_toning(Session& session, const json::Value& params,
                                             const RunCtx& run);
[[nodiscard]] Result<json::Value> list_looks(Session& session, const json::Value& params,
                                             const RunCtx& run);

}  // namespace corvanthel_engine::adjust_cmds
