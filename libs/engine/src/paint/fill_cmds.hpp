// Edit > Fill by command: "edit.fill" lays a colour, a pattern, an earlier history state or a
// content-aware completion over the targeted surface inside the selection (or the canvas), with
// a blend mode, an opacity and optionally the surface's transparency kept, as one "Fill" step.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"
#include "paint/paint_cmds.hpp"

namespace corvanthel_algo::paint {
class PairTable;
}  // namespace corvanthel_algo::paint

namespace corvanthel_engine::fill_cmds {

namespace json = corvanthel_base::json;
using corvanthel_color::blend::BlendMode;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
using Rgba = std::array<float, 4>;

// The keys of "edit.fill", which its reader reads by.
namespace decls {

using namespace params;

// In this order, which the refusal of an unknown name lists too.
inline constexpr std::string_view kContentsOrder[] = {"foreground",   "background", "color",
                                                      "contentAware", "pattern",    "history",
                                                      "black",        "gray",       "white"};
inline constexpr Decl kContents = choice("contents", kContentsOrder, "color");
inline constexpr Decl kColor =
    typed("color", R"("#rrggbb|[r,g,b,a]")").otherwise("foreground").noted("(contents=color)");
inline constexpr Decl kState =
    typed("state", "index").opt().noted("(contents=history; default the oldest state)");
// The seed of Content-Aware's search, a whole number (read, not written in the grammar).
inline constexpr Decl kSeed = typed("seed", "u64").opt();
inline constexpr Decl kColorAdaptation =
    flag("colorAdaptation", true).noted("(contents=contentAware)");
// Clamped to 0..100 when read: 0 changes nothing but still records its step.
inline constexpr Decl kOpacity = number("opacity", 0, 100, 100);
inline constexpr Decl kPreserve = flag("preserveTransparency", false);
inline constexpr Decl kTarget = typed("target", R"("pixels"|{"channel":i}|"quickMask")").opt();

inline constexpr Decl kFill[] = {kContents,
                                 kColor,
                                 paint_cmds::decls::kPattern,
                                 paint_cmds::decls::kScale,
                                 paint_cmds::decls::kAngle,
                                 kState,
                                 kColorAdaptation,
                                 paint_cmds::decls::kMode,
                                 kOpacity,
                                 kPreserve,
                                 kTarget};

}  // namespace decls

// What a fill lays down: one straight RGBA colour, or a block of straight RGBA values covering
// `rect` row by row.
struct FillSource {
  Rgba color{0.0f, 0.0f, 0.0f, 1.0f};
  std::vector<Rgba> pixels;
  Rect rect;
  bool image = false;
};

// How one edit composites, fixed once before its tiles are visited.
struct FillOptions {
  BlendMode mode = BlendMode::Normal;  // Dissolve tests each pixel, then blends as Normal
  float opacity = 1.0f;                // 0..1
  bool keep_alpha = false;             // preserve transparency, a lock, or a format without alpha
  bool replace = false;                // move pixels toward the source, alpha included
};

// A boolean parameter: absent or null gives `fallback`; a value of another type is refused.
[[nodiscard]] Result<bool> flag(const json::Value& params, std::string_view key, bool fallback);

// Straight RGBA of every pixel of `rect`, row by row.
[[nodiscard]] std::vector<Rgba> read_rgba(const Surface& surface, const Rect& rect);

// The content-aware completion of the selection on `layer`, over the selection's bounds and a
// margin around them, with the rectangle the values cover.
[[nodiscard]] Result<std::pair<std::vector<Rgba>, Rect>> content_aware(const Surface& layer,
                                                                       const Surface& selection,
                                                                       const Rect& canvas,
                                                                       bool color_adaptation,
                                                                       std::uint64_t seed);

// New memory for a shared tile that a fill rewrites, taken before the tiles are visited:
// `zeroed` when it holds zero bytes only, `source_zero` when the tile it replaces does too.
struct FreshTile {
  std::shared_ptr<corvanthel_raster::Tile> tile;
  bool zeroed = false;
  bool source_zero = false;
};

// One tile at `coord` of a surface of `format` with `source` composited over its part of
// `area`; `solid`, when given, stands for every tile that the fill covers wholly and opaquely.
// A `shared` tile is copied before it is written (into `fresh.tile` when given); `table`, when
// given, is what the fill makes of each 8-bit RGBA pixel, used where no selection applies.
[[nodiscard]] std::shared_ptr<corvanthel_raster::Tile> blend_into(
    const corvanthel_raster::PixelFormat& format, corvanthel_geom::TileCoord coord,
    std::shared_ptr<corvanthel_raster::Tile> tile, bool shared, const Rect& area,
    const FillSource& source, const std::optional<Surface>& selection, const FillOptions& options,
    const std::shared_ptr<corvanthel_raster::Tile>& solid, const FreshTile& fresh = {},
    const corvanthel_algo::paint::PairTable* table = nullptr);

// "edit.fill".
[[nodiscard]] Result<json::Value> fill(Session& session, const json::Value& params,
                                       const RunCtx& run);
[[nodiscard]] CommandSpec spec();

}  // namespace corvanthel_engine::fill_cmds
