// The Layer-menu commands on one layer's mask and edges: Apply, From Transparency and Hide
// Selection of the Layer Mask menu, Mask All Objects, and the four Matting commands, with the
// pixel helpers they share; the smart-object stack modes, the layer-style commands and the layer
// exports.
//
// Everything runs on the thread that owns the session and edits the active document through
// `Session::edit`: one undo step, or nothing at all when it fails.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common_params.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_engine {

class Session;
struct RunCtx;
struct CommandSpec;

namespace layer_menu_cmds {

namespace json = corvanthel_base::json;
using corvanthel_geom::Rect;
using corvanthel_raster::Rgba;
using corvanthel_raster::Surface;

// The keys of the Layer menu's mask, matting, style and export commands.
namespace decls {

using namespace params;

inline constexpr Decl kLayerOnly[] = {common::kLayer};
inline constexpr Decl kDefringe[] = {number("width", 1, 200, 1)};
inline constexpr Decl kAngle = number("angle", -180, 180, 120);
inline constexpr Decl kAltitude = number("altitude", 0, 90, 30);
inline constexpr Decl kGlobalLight[] = {kAngle, kAltitude};
inline constexpr Decl kDryRun = flag("dryRun", false);
inline constexpr Decl kReveal[] = {kDryRun};
inline constexpr Decl kPath = params::text("path");
inline constexpr Decl kScalePercent = number("scale", 1, 1000, 100);
inline constexpr Decl kQuickExport[] = {common::kLayer, kPath};
inline constexpr Decl kExportAs[] = {common::kLayer, kPath, kScalePercent};
inline constexpr std::string_view kExportAsNote = "(format from the path's extension)";
inline constexpr Decl kScale[] = {kScalePercent};
inline constexpr Decl kDecontaminate[] = {number("amount", 0, 100, 100),
                                          number("radius", 1, 100, 4)};
// Blending Options: each key given sets one property.
inline constexpr Decl kBlendingBlend = typed("blend", R"("normal|multiply|…")").opt();
inline constexpr Decl kBlendingOpacity = typed("opacity", "0..100").opt();
inline constexpr Decl kBlendingFill = typed("fillOpacity", "0..100").opt();
inline constexpr Decl kBlendingChannels =
    typed("channels", "[bool,…]")
        .opt()
        .noted("(one per colour channel: false = left out of blending)");
// One Blend If range: its channel, and the split points of this layer and of the layers under it.
inline constexpr Decl kBlendIfFields[] = {
    typed("channel", "index")
        .set(&Decl::before_word, R"("gray|red|green|blue|cyan|…"|)")
        .otherwise(R"("gray")"),
    typed("thisLayer", "[black,white]|[blackLo,blackHi,whiteLo,whiteHi]").opt(),
    typed("underlying", "[…]").opt()};
// One range, a list of them, or null.
inline constexpr Decl kBlendIf =
    record("blendIf", kBlendIfFields).set(&Decl::or_word, "[{…},…]|null").opt();
inline constexpr Decl kBlending[] = {common::kLayer, kBlendingBlend,    kBlendingOpacity,
                                     kBlendingFill,  kBlendingChannels, kBlendIf};
inline constexpr std::string_view kBlendingNote =
    "(Blend If values 0..255; split points fade; null resets)";

}  // namespace decls

// The finite number under "scale" clamped to its range, its default when absent or not finite.
[[nodiscard]] double scale_percent(const json::Value& params);

// ---- pixel helpers ----

// The pixels of `rect` as straight RGBA in 0..1, rows from the top.
[[nodiscard]] std::vector<Rgba> read_rgba(const Surface& surface, const Rect& rect);
// The inverse of `read_rgba`: the pixels converted to the surface's channels and written back.
void write_rgba(Surface& surface, const Rect& rect, std::span<const Rgba> pixels);
// The invalid-parameters error of command `id`.
[[nodiscard]] EngineError bad(std::string_view id, std::string message);

// One pixel with a black or white matte taken out: each colour channel c of a partly
// transparent pixel (alpha a strictly between 0 and 1) becomes c / a (black) or
// (c − (1 − a)) / a (white), clamped to 0..1; other pixels stay.
[[nodiscard]] Rgba remove_matte(const Rgba& pixel, bool white);
// Defringe over a w × h block of pixels: every pixel within `width` of a transparent one (alpha
// at most 0.01) takes, pass by pass, the mean colour of its already known eight neighbours.
void defringe(std::vector<Rgba>& pixels, std::size_t w, std::size_t h, std::int32_t width);

// ---- enabled rules ----

// `extra_cmds::has_pixels`, then "the layer has no layer mask".
std::optional<std::string> has_raster_with_mask(const Session& session);
// The reason of `active_layer_of`, then "no selection".
std::optional<std::string> has_selection_layer(const Session& session);

// ---- commands ----

[[nodiscard]] Result<json::Value> apply_mask(Session& session, const json::Value& params,
                                             const RunCtx& run);
[[nodiscard]] Result<json::Value> mask_from_transparency(Session& session,
                                                         const json::Value& params,
                                                         const RunCtx& run);
[[nodiscard]] Result<json::Value> hide_selection(Session& session, const json::Value& params,
                                                 const RunCtx& run);
// {"bounds": [x, y, width, height]} of the region the segmentation found.
[[nodiscard]] Result<json::Value> mask_all_objects(Session& session, const json::Value& params,
                                                   const RunCtx& run);

[[nodiscard]] Result<json::Value> matting_defringe(Session& session, const json::Value& params,
                                                   const RunCtx& run);
[[nodiscard]] Result<json::Value> remove_black_matte(Session& session, const json::Value& params,
                                                     const RunCtx& run);
[[nodiscard]] Result<json::Value> remove_white_matte(Session& session, const json::Value& params,
                                                     const RunCtx& run);
[[nodiscard]] Result<json::Value> color_decontaminate(Session& session, const json::Value& params,
                                                      const RunCtx& run);

// "layer.layerStyle.blendingOptions": blend mode, opacities, blending channels and Blend If of
// one layer in one step.
extern const RunFn blending_options;

// "the layer has no layer effects" unless an effect of the active layer is enabled.
std::optional<std::string> has_effects(const Session& session);
// "{Pixel|Group} layers have no content options" for those kinds.
std::optional<std::string> has_content_options(const Session& session);
// "layer.layerStyle.globalLight": {"altitude", "angle"} as stored (angle in −180..180).
extern const RunFn global_light;
// "layer.layerStyle.createLayer": each enabled effect as a pixel layer below or clipped above;
// {"layers": n}.
[[nodiscard]] Result<json::Value> create_layer(Session& session, const json::Value& params,
                                               const RunCtx& run);
// "layer.layerStyle.scaleEffects".
[[nodiscard]] Result<json::Value> scale_effects(Session& session, const json::Value& params,
                                                const RunCtx& run);
// "layer.layerContentOptions": {"editor", "layer"}, the content editor of the active layer.
[[nodiscard]] Result<json::Value> content_options(Session& session, const json::Value& params,
                                                  const RunCtx& run);

// ---- smart-object stack modes ----

// The reasons of `active_layer_of`, then "the active layer is not a smart object".
std::optional<std::string> has_smart(const Session& session);
// Sets the stack mode of the "layer" (or active) smart object, `none` clearing it, and renders
// the layer again: one step "Stack Mode: {label}"; {"stackMode": the mode's name or null}.
[[nodiscard]] Result<json::Value> stack_mode(Session& session, const json::Value& params,
                                             std::optional<corvanthel_doc::StackMode> code,
                                             const RunCtx& run);
// The records of the eleven modes and None, in menu order.
[[nodiscard]] std::vector<CommandSpec> stack_mode_specs();

// ---- one layer as a document, layer export, Reveal in Finder ----

// The reasons of `active_layer_of`, then "the active layer is not a linked smart object".
std::optional<std::string> has_linked_smart(const Session& session);
// `layer_document` is declared in corvanthel_engine/interface_support.hpp, for the interface too.
// Writes the layer document of the "layer" (or active) layer to "path", resized by "scale";
// {"bytes", "height", "path", "warnings", "width"}. `quick` admits only .png paths.
[[nodiscard]] Result<json::Value> export_layer(Session& session, const json::Value& params,
                                               std::string_view id, bool quick);
[[nodiscard]] Result<json::Value> quick_export_png(Session& session, const json::Value& params,
                                                   const RunCtx& run);
[[nodiscard]] Result<json::Value> export_as(Session& session, const json::Value& params,
                                            const RunCtx& run);
// The program and arguments that show `path` in the file manager: "open", ["-R", path].
[[nodiscard]] std::pair<std::string, std::vector<std::string>> reveal_command(
    const std::string& path);
// Shows a linked smart object's file; with "dryRun": true only answers {"args", "program"}.
[[nodiscard]] Result<json::Value> reveal_in_finder(Session& session, const json::Value& params,
                                                   const RunCtx& run);

// The module's records in table order; each row joins the table when its command is built.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace layer_menu_cmds

}  // namespace corvanthel_engine
