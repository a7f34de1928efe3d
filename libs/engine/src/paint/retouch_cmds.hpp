// The retouching tools by command: clone stamp, healing brush, spot healing brush, dodge, burn,
// sponge, blur, sharpen, smudge and history brush. Each reads its whole stroke from the
// parameters, changes one target (a layer's pixels or mask, an alpha channel or the quick mask)
// and records one undo step. Also the readers, the composite under a rectangle and the healing
// steps these commands share. Only the sources of the painting commands include this header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "corvanthel_paint/dynamics.hpp"
#include "corvanthel_paint/retouch.hpp"
#include "paint/brush_cmds.hpp"
#include "presets/clone_mapping.hpp"

namespace corvanthel_engine {

class Session;
struct RunCtx;

namespace retouch_cmds {

namespace json = corvanthel_base::json;
using corvanthel_doc::Document;
using corvanthel_color::PixelFormat;
using corvanthel_color::blend::BlendMode;
using corvanthel_geom::Rect;
using corvanthel_paint::dynamics::Stroke;
using corvanthel_paint::retouch::Region;

// The keys of the retouch tools, which their readers read by. The ten brush-type commands share
// the head of their grammar and each adds its own keys.
namespace decls {

using namespace params;

inline constexpr Decl kPoints = typed("points", "[[x,y,pressure?],…]");
inline constexpr Decl kSize = typed("size", "1..5000 px").otherwise("tool size");
inline constexpr Decl kHardness = number("hardness", 0, 100).otherwise("tool hardness");
inline constexpr Decl kOpacity = number("opacity", 1, 100, 100);
inline constexpr Decl kFlow = number("flow", 1, 100, 100);
inline constexpr Decl kSpacing = typed("spacing", "1..1000 (% of size)", 25).clamped(1, 1000);
inline constexpr Decl kLayer = typed("layer", "id").opt().otherwise("active");
inline constexpr Decl kHead[] = {kPoints, kSize,    kHardness, kOpacity,
                                 kFlow,   kSpacing, kLayer,    brush_cmds::decls::kTarget};

// The clone source, the sampled layers and the blend mode of the clone stamp and healing brush.
inline constexpr Decl kSampledSource =
    typed("source", "[sx,sy]").noted("(sampled under the first point)");
inline constexpr Decl kSource = typed("source", "[sx,sy]");
inline constexpr Decl kOffset = typed("offset", "[dx,dy]").or_previous();
inline constexpr Decl kAligned = flag("aligned", true);
inline constexpr std::string_view kSampleLayerWords[] = {"current", "currentAndBelow", "all"};
inline constexpr Decl kSampleLayer = choice("sampleLayer", kSampleLayerWords, "current");
inline constexpr std::string_view kCloneModeWords[] = {"normal", "multiply", "…"};
inline constexpr std::string_view kHealModeWords[] = {"normal", "…"};
inline constexpr std::string_view kCloneResult = R"(→ {"damage","offset","aligned","nextSource"})";
inline constexpr Decl kCloneMode = choice("mode", kCloneModeWords, "normal").noted(kCloneResult);
inline constexpr Decl kHealMode = choice("mode", kHealModeWords, "normal").noted(kCloneResult);
inline constexpr Decl kCloneTail[] = {kSampledSource, kOffset, kAligned, kSampleLayer, kCloneMode};
inline constexpr Decl kHealTail[] = {kSource, kOffset, kAligned, kSampleLayer, kHealMode};

inline constexpr std::string_view kSpotWords[] = {"contentAware", "createTexture",
                                                  "proximityMatch"};
inline constexpr Decl kSpotType = choice("type", kSpotWords, "contentAware");
inline constexpr Decl kSampleAll = flag("sampleAllLayers", false);
inline constexpr Decl kSpotTail[] = {kSpotType, kSampleAll};

inline constexpr std::string_view kRangeWords[] = {"shadows", "midtones", "highlights"};
inline constexpr Decl kRange = choice("range", kRangeWords, "midtones");
inline constexpr Decl kExposure = number("exposure", 1, 100, 50);
inline constexpr Decl kProtectTones = flag("protectTones", true);
inline constexpr Decl kToneTail[] = {kRange, kExposure, kProtectTones};

inline constexpr std::string_view kSpongeWords[] = {"desaturate", "saturate"};
inline constexpr Decl kSpongeMode = choice("mode", kSpongeWords, "desaturate");
inline constexpr Decl kVibrance = flag("vibrance", true).noted("(flow = sponge strength)");
inline constexpr Decl kSpongeTail[] = {kSpongeMode, kVibrance};

inline constexpr Decl kStrength = number("strength", 1, 100, 50);
inline constexpr Decl kProtectDetail = flag("protectDetail", true);
inline constexpr Decl kFinger =
    flag("fingerPainting", false).noted("(starts with the foreground colour)");
inline constexpr Decl kBlurTail[] = {kStrength, kSampleAll};
inline constexpr Decl kSharpenTail[] = {kStrength, kProtectDetail, kSampleAll};
inline constexpr Decl kSmudgeTail[] = {kStrength, kFinger, kSampleAll};

inline constexpr Decl kState = typed("state", "index")
                                   .noted(
                                       "(into history.entries; default 0 = the oldest held state, "
                                       "normally the Open snapshot)");
inline constexpr Decl kHistoryTail[] = {kState};

// The head followed by a tail: one list, one grammar.
template <std::size_t B>
constexpr auto with_head(const Decl (&tail)[B]) {
  return followed(kHead, tail, [](Decl d) { return d; });
}
inline constexpr auto kClone = with_head(kCloneTail);
inline constexpr auto kHeal = with_head(kHealTail);
inline constexpr auto kSpot = with_head(kSpotTail);
inline constexpr auto kTone = with_head(kToneTail);
inline constexpr auto kSponge = with_head(kSpongeTail);
inline constexpr auto kBlur = with_head(kBlurTail);
inline constexpr auto kSharpen = with_head(kSharpenTail);
inline constexpr auto kSmudge = with_head(kSmudgeTail);
inline constexpr auto kHistory = with_head(kHistoryTail);

}  // namespace decls

// The layers a clone or healing stroke samples.
enum class SampleLayer : std::uint8_t { Current, CurrentAndBelow, All };

// A retouch stroke: its points with the brush to paint them, and the layer it paints (absent
// exactly when the target is an alpha channel or the quick mask).
struct ParsedBrush {
  Stroke stroke;
  std::optional<LayerId> layer;
};

// The stroke of `run`'s command from "points" ([x, y, pressure?] entries, others passed over)
// and the current brush with "size", "hardness", "opacity", "flow" and "spacing" given,
// checked for its size; the layer from "layer" for a layer target.
[[nodiscard]] Result<ParsedBrush> parse_brush(const Session& session, const json::Value& params,
                                              const RunCtx& run);
// "mode" as a blend mode: Normal when absent or no text, refused when it names none.
[[nodiscard]] Result<BlendMode> blend_param(const json::Value& params, std::string_view command);
// "sampleLayer": Current when absent or no text, refused for any other word.
[[nodiscard]] Result<SampleLayer> sample_layers(const json::Value& params,
                                                std::string_view command);
// The document rendered over `rect` in `format` (colour mode and alpha), with `sampling`
// CurrentAndBelow leaving out every layer after `current` in walk order.
[[nodiscard]] Region composite_region(const Document& doc, std::optional<LayerId> current,
                                      SampleLayer sampling, const Rect& rect,
                                      const PixelFormat& format);
// The enabled rule of the brush-type rows: none when available, else why not.
[[nodiscard]] std::optional<std::string> has_pixel_layer(const Session& session);
// The invalid-parameters error of `command`.
[[nodiscard]] EngineError bad(std::string_view command, std::string message);
[[nodiscard]] EngineError bad(std::string_view command, const char* message);

// Refuses, with the memory message, a stroke whose rectangle (the points' bounds grown by the
// brush's reach and `margin`) needs more than the machine has at `bytes_per_pixel`; checked
// before any buffer of the stroke's size exists.
[[nodiscard]] Result<void> stroke_fits(const Stroke& stroke, std::int32_t margin,
                                       double bytes_per_pixel);

// `r` grown by `by` on every side, saturating at the 32-bit edges; an empty `r` stays as it is.
[[nodiscard]] Rect grown(const Rect& r, std::int32_t by);
// A coordinate as a 32-bit pixel edge, saturating (NaN as 0).
[[nodiscard]] std::int32_t pixel_edge(double v);

// ---- clone and heal ----

using presets::clone_source::CloneMapping;

// The clone source sampled for destination rectangle `dest` through `mapping`: a pure
// translation reads one moved rectangle; any other mapping resamples bilinearly the bounds of
// the mapped rectangle, refused when they are beyond the machine's memory.
[[nodiscard]] Result<Region> clone_sample(const Document& reading, std::optional<LayerId> layer,
                                          const corvanthel_raster::Surface& target,
                                          SampleLayer sampling, const Rect& dest,
                                          const CloneMapping& mapping);
// {"damage", "offset", "aligned", "nextSource"} of a clone or healing stroke.
[[nodiscard]] json::Value clone_result(
    Session& session, const Rect& damage, std::int32_t dx, std::int32_t dy, bool aligned,
    const json::Value& params, std::span<const corvanthel_paint::dynamics::StrokePoint> points);
// `fill` blended into `base` inside `mask` (one flag per pixel of their rectangle) by a seamless
// clone over the mask's bounds and a ring of one pixel, clamped to the format's range.
[[nodiscard]] Region heal_region(const PixelFormat& format, const Region& fill, const Region& base,
                                 std::span<const std::uint8_t> mask);
// Integer formats clamped to 0..1; float formats' colours kept at or above 0 (NaN as 0), alpha
// clamped to 0..1. Whole pixels only.
void clamp_samples(const PixelFormat& format, std::span<float> values);
// The flags dilated by a square of side 2 × radius + 1.
[[nodiscard]] std::vector<std::uint8_t> dilate(std::size_t width, std::size_t height,
                                               std::span<const std::uint8_t> flags,
                                               std::size_t radius);

// The run functions of the clone, healing, spot healing and history brushes.
[[nodiscard]] Result<json::Value> clone_stamp(Session& session, const json::Value& params,
                                              const RunCtx& run);
[[nodiscard]] Result<json::Value> healing_brush(Session& session, const json::Value& params,
                                                const RunCtx& run);
[[nodiscard]] Result<json::Value> spot_healing(Session& session, const json::Value& params,
                                               const RunCtx& run);
[[nodiscard]] Result<json::Value> history_brush(Session& session, const json::Value& params,
                                                const RunCtx& run);

// The ten brush-type rows, in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace retouch_cmds

}  // namespace corvanthel_engine
