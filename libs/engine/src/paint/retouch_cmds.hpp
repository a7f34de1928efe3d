// The retouching tools by command: clone stamp, healing brush, spot healing brush, dodge, burn,
// sponge, blur, sharpen, smudge and history brush. Each reads its whole stroke from the
// parameters, changes one target (a layer's pixels or mask, an alpha channel or the quick mask)
// and records one undo step. Also the readers, the composite under a rectangle and the healing
// steps these commands share. Only the sources of the painting commands include this header.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "corvanthel_engine/patch_preview.hpp"
#include "corvanthel_paint/dynamics.hpp"
#include "corvanthel_paint/retouch.hpp"
#include "paint/brush_cmds.hpp"
#include "presets/clone_mapping.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine {

class Session;
struct RunCtx;

namespace retouch_cmds {

namespace json = corvanthel_base::json;
using corvanthel_color::PixelFormat;
using corvanthel_color::blend::BlendMode;
using corvanthel_doc::Document;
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
// The blend mode the clone stamp, the healing brush and the history brush paint with, by its name
// (each grammar writes the words it shows).
inline constexpr Decl kBlendMode = text("mode");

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

// The most pixels the healing brush heals over in one stroke (the coverage rectangle with its
// ring) and the spot healing brush fills and heals over (the coverage rectangle with its margin,
// on the canvas), 2048 × 2048: the solve and the fill hold several planes of the whole box, about
// 400 MB at the limit. A proximity match searches a region of at most four times as many pixels.
inline constexpr std::uint64_t kMaxHealPixels = 4194304;
inline constexpr std::uint64_t kMaxProximityPixels = 4 * kMaxHealPixels;
// The most pixels of a healing stroke's box when its source is the current layer moved, 8192 ×
// 8192: the solve holds only the covered pixels and a band about them, and reads the box a band
// of rows at a time; `kSparseHealBoxBytes` is what each pixel of the box costs it.
inline constexpr std::uint64_t kMaxSparseHealPixels = 67108864;
inline constexpr double kSparseHealBoxBytes = 1.0;
// Refuses, with the memory message, `what` over `box` when the box holds more than `limit`
// pixels: "not enough memory: {what} over {w} × {h} pixels needs {size}, more than a stroke may
// take ({limit} pixels, {size of the limit})", the sizes at `bytes_per_pixel`.
[[nodiscard]] Result<void> box_fits(const Rect& box, std::uint64_t limit, double bytes_per_pixel,
                                    std::string_view what);

// The rectangle outside which a stroke on `reading` changes no pixel: the canvas (nothing
// outside it shows), within the part of it that the selection lets change.
[[nodiscard]] Rect changing_area(const Document& reading);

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
// clone over the mask's bounds and a ring of one pixel, clamped to the format's range. The
// result is made in `base`'s own buffer (pass it moved when it is not needed afterwards).
[[nodiscard]] Region heal_region(const PixelFormat& format, const Region& fill, Region base,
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

// ---- the patch tool and content-aware move ----

namespace decls {

using namespace params;

inline constexpr Decl kDragOffset =
    typed("offset", "[dx,dy]").noted("(how far the selection was dragged)");
inline constexpr std::string_view kPatchModeWords[] = {"source", "destination"};
inline constexpr Decl kPatchMode = choice("mode", kPatchModeWords, "source");
inline constexpr Decl kPatch[] = {kDragOffset, kPatchMode, kLayer, brush_cmds::decls::kTarget};
inline constexpr std::string_view kPatchNote = R"(→ {"damage","offset"})";

inline constexpr std::string_view kMoveModeWords[] = {"move", "extend"};
inline constexpr Decl kMoveMode = choice("mode", kMoveModeWords, "move");
inline constexpr Decl kStructure =
    number("structure", 1, 7, 4)
        .unclamped()
        .noted("(7 keeps the content up to its edge, lower blends a wider edge band)");
inline constexpr Decl kMoveColor =
    number("color", 0, 10, 0)
        .unclamped()
        .noted("(how far the content's colour adapts to its new place)");
inline constexpr Decl kMove[] = {
    kDragOffset, kMoveMode, kStructure, kMoveColor, kSampleAll, kLayer, brush_cmds::decls::kTarget};
inline constexpr std::string_view kMoveNote =
    R"(→ {"damage","offset","mode"} (a background job; the selection moves with the content))";

}  // namespace decls

namespace patch {

// The most pixels a patched or moved selection may hold (4096 × 4096).
inline constexpr std::uint64_t kMaxArea = 16777216;

// A validated patch request.
struct PatchPlan {
  bool addressed = false;  // whether a layer is the target
  LayerId layer;
  Rect canvas;
  Rect area;                             // the selection's area at its drawn place
  std::array<std::int32_t, 2> shift{};   // where the repaired pixels lie from the area
  std::array<std::int32_t, 2> source{};  // from a repaired pixel to the pixel sampled for it
  std::array<std::int32_t, 2> offset{};  // the requested drag
  bool destination = false;
};

// The rule of "paint.patch".
[[nodiscard]] std::optional<std::string> enabled(const Session& session);
// The drag offset under "offset" ([dx, dy], rounded half away from zero), refused under `id`.
[[nodiscard]] Result<std::array<std::int32_t, 2>> offset(std::string_view id,
                                                         const json::Value* value);
// The layer a request addresses (none for an alpha channel or the quick mask target).
[[nodiscard]] Result<std::optional<LayerId>> target_layer(const Session& session,
                                                          std::optional<std::uint64_t> layer,
                                                          const channel_cmds::ParamTarget& target);
// The selection's area within `bounds`: its content bounds, or all of `bounds` for an inverted
// selection.
[[nodiscard]] Rect selection_area(const corvanthel_raster::Surface& selection, const Rect& bounds);
// The selection's first channel over `r`, clamped to 0..1, row by row.
[[nodiscard]] std::vector<float> coverage(const corvanthel_raster::Surface& selection,
                                          const Rect& r);
// The request checked against the active document.
[[nodiscard]] Result<PatchPlan> plan(const Session& session, const json::Value& params);
// Repairs `target` as `plan` says, at grid scale `scale` (1 for the full repair, above 1 for
// the preview's coarse correction); the damaged rectangle.
Rect patch_surface(corvanthel_raster::Surface& target, const corvanthel_raster::Surface& selection,
                   const PatchPlan& plan, bool transparency_locked, std::uint32_t scale);
// The record of "paint.patch".
[[nodiscard]] CommandSpec spec();
// `preview` (the patch on a copy of the active document) is declared in the public header, for
// the canvas.

}  // namespace patch

namespace content_aware_move {

// What the background job of "paint.contentAwareMove" works from.
struct MoveJob {
  bool addressed = false;
  LayerId layer;
  channel_cmds::ParamTarget target;
  Rect canvas;
  Rect area;  // the selection's area at its drawn place
  std::array<std::int32_t, 2> offset{};
  bool extend = false;
  bool sample_all = false;
  std::uint8_t structure = 4;
  std::uint8_t color = 0;
  std::string label;
  std::shared_ptr<const Document> snapshot;
};

// What the job gives: the whole target surface after the move and the damaged rectangle.
struct MoveResult {
  corvanthel_raster::Surface surface;
  Rect damage;
};

// The places where the job asks whether to stop: before the core is pasted, inside either
// synthesis, and before the vacated area is filled.
enum class CancelPoint : std::uint8_t { BeforePaste, Synthesis, BeforeVacated };
using CancelAt = std::function<bool(CancelPoint)>;

// The rule of "paint.contentAwareMove".
[[nodiscard]] std::optional<std::string> enabled(const Session& session);
// A whole number `min`..`max` under `key` (`fallback` when absent or null), refused otherwise.
[[nodiscard]] Result<std::uint8_t> level(const json::Value* value, std::string_view key,
                                         std::uint8_t fallback, std::uint8_t min, std::uint8_t max);
// `r` grown by its margin (32, or a quarter of three times its larger side up to 512) within
// `canvas`.
[[nodiscard]] Rect window(const Rect& r, const Rect& canvas);
// The selection's coverage over `r` above 0, one flag per pixel.
[[nodiscard]] std::vector<std::uint8_t> mask(const corvanthel_raster::Surface& selection,
                                             const Rect& r);
// The width of the re-synthesised edge band for `structure` over `area`: 2..128, 0 at 7.
[[nodiscard]] std::int32_t band_width(const Rect& area, std::uint8_t structure);
// The flags of `m` (w × h) whose whole square of half side `r`, cut at the edges, is set.
[[nodiscard]] std::vector<std::uint8_t> core(std::span<const std::uint8_t> m, std::size_t w,
                                             std::size_t h, std::int32_t r);
// The job's target samples over `r` (the merged image when it samples all layers).
[[nodiscard]] Result<Region> read(Document& doc, const MoveJob& job, const Rect& r);
// The pixels of `region` flagged in `flags` written into the job's target; the damage.
[[nodiscard]] Result<Rect> replace(Document& doc, const MoveJob& job, const Region& region,
                                   std::span<const std::uint8_t> flags);
// The job's work on its own clone of the snapshot.
[[nodiscard]] Result<MoveResult> work(const MoveJob& job, const CancelAt& cancel,
                                      const std::function<void(float)>& progress);
// The record of "paint.contentAwareMove".
[[nodiscard]] CommandSpec spec();

}  // namespace content_aware_move

// The ten brush-type rows, in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace retouch_cmds

}  // namespace corvanthel_engine
