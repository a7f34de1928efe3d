// The brush stroke commands, "paint.stroke" (the Brush tool) and "paint.pencil" (the Pencil
// tool), and the helpers that the painting commands share: the point-list readers, the brush a
// stroke paints with (resolved from the current brush and the parameters, merged from JSON), the
// colour parser, the stroke target and the damage result. Only the sources that see the painting
// records include this header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/brush_size.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/brush_patch.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_paint/dynamics.hpp"
#include "corvanthel_paint/render.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_engine {

class Session;
struct RunCtx;

namespace brush_cmds {

namespace json = corvanthel_base::json;
using corvanthel_paint::brush::BrushSettings;
using corvanthel_paint::dynamics::StrokePoint;
using Rgba = std::array<float, 4>;

// The keys of the stroke commands, which their readers read by.
namespace decls {

using namespace params;

inline constexpr Decl kPoints =
    typed("points", "[[x,y,pressure?,tiltX?,tiltY?,rotation?,timeMs?,wheel?],…]");
inline constexpr Decl kBrush = typed("brush", "{…BrushSettings}").opt();
inline constexpr Decl kPencilBrush = typed("brush", "{…}").opt();
inline constexpr Decl kPreset = typed("preset", "name").opt();
// Read as max(value, 0.5) and checked against 5000 afterwards, not clamped.
inline constexpr Decl kSize = typed("size", "0.5..5000 px").opt();
inline constexpr Decl kHardness = number("hardness", 0, 1).opt();
inline constexpr Decl kOpacity = number("opacity", 0, 1).opt();
inline constexpr Decl kFlow = number("flow", 0, 1).opt();
inline constexpr Decl kSpacing = typed("spacing", "0..10").opt().clamped(0.01f, 10.0f);
inline constexpr Decl kColor = color("color").opt().otherwise("foreground");
inline constexpr std::string_view kModeWords[] = {"normal", "multiply", "screen", "…"};
inline constexpr Decl kMode = choice("mode", kModeWords, "normal");
inline constexpr Decl kErase = flag("erase").opt();
inline constexpr Decl kAutoErase = flag("autoErase", false);
inline constexpr Decl kSmoothing = number("smoothing", 0, 1).opt();
inline constexpr Decl kZoom = typed("zoom", "number", 1);
inline constexpr Decl kSeed = typed("seed", "u64").opt();
inline constexpr Decl kTarget = typed("target", R"("pixels"|"mask"|"quickMask"|{"channel":i})")
                                    .otherwise("Channels panel target");

inline constexpr Decl kStroke[] = {kPoints,  kBrush,     kPreset,  kSize,  kHardness,
                                   kOpacity, kFlow,      kSpacing, kColor, kMode,
                                   kErase,   kSmoothing, kZoom,    kSeed,  kTarget};
inline constexpr Decl kPencil[] = {kPoints, kPencilBrush, kPreset,    kSize, kOpacity, kColor,
                                   kMode,   kErase,       kAutoErase, kSeed, kTarget};

// The mixer brush and colour replacement: the whole stroke, read by the same point reader.
inline constexpr Decl kAnyPoints = typed("points", "[…]");
// Each a percentage of the brush's own mixer setting when absent.
inline constexpr Decl kWet = number("wet", 0, 100).otherwise("brush.mixer.wet");
inline constexpr Decl kLoad = number("load", 0, 100).otherwise("brush.mixer.load");
inline constexpr Decl kMix = number("mix", 0, 100).otherwise("brush.mixer.mix");
inline constexpr Decl kMixerFlow = number("flow", 0, 100).otherwise("brush.mixer.flow");
inline constexpr Decl kSampleAll = flag("sampleAllLayers").otherwise("brush.mixer.sampleAllLayers");
inline constexpr Decl kCleanAfter = flag("cleanAfterStroke", true);
inline constexpr Decl kLoadAfter = flag("loadAfterStroke", true);
inline constexpr Decl kMixer[] = {kAnyPoints,  kPencilBrush, kPreset,    kSize,  kWet,
                                  kLoad,       kMix,         kMixerFlow, kColor, kSampleAll,
                                  kCleanAfter, kLoadAfter,   kSeed};

inline constexpr std::string_view kReplaceModes[] = {"hue|saturation|color|luminosity"};
inline constexpr std::string_view kSamplings[] = {"continuous|once|backgroundSwatch"};
inline constexpr std::string_view kLimitWords[] = {"contiguous|discontiguous|findEdges"};
inline constexpr Decl kReplaceSize = typed("size", "px").opt();
inline constexpr Decl kReplaceMode = choice("mode", kReplaceModes, "color");
inline constexpr Decl kSampling = choice("sampling", kSamplings, "continuous");
inline constexpr Decl kLimits = choice("limits", kLimitWords, "contiguous");
inline constexpr Decl kTolerance = number("tolerance", 0, 100, 30);
inline constexpr Decl kAntiAlias = flag("antiAlias", true);
inline constexpr Decl kReplace[] = {kAnyPoints, kPencilBrush, kReplaceSize, kReplaceMode, kSampling,
                                    kLimits,    kTolerance,   kAntiAlias,   kColor,       kSeed};

// The current brush and the presets.
inline constexpr Decl kFull = flag("full", false);
inline constexpr Decl kName = typed("name", "string");
inline constexpr Decl kSaveBrush = kBrush.otherwise("current brush");
inline constexpr Decl kList[] = {kFull};
inline constexpr Decl kSave[] = {kName, kSaveBrush};
inline constexpr Decl kNamed[] = {kName};
inline constexpr Decl kReset = flag("reset").opt();
// Every other key is a field of the brush, merged as "brush" is.
inline constexpr Decl kBrushFields =
    named("…BrushSettings fields (camelCase, deep-merged)").bare_key();
inline constexpr Decl kSetBrush[] = {kPreset, kReset, kBrushFields};
inline constexpr Decl kCoalesce = text("coalesce");

}  // namespace decls

// ---- point lists ----

// Coordinates beyond this distance from the origin are refused.
inline constexpr double kMaxCoordinate = 1000000.0;

// One entry of a "points" list: [x, y, pressure?, tiltX?, tiltY?, rotation?, timeMs?, wheel?]
// (x and y numbers, later entries defaulted when missing or not numbers) or an object of those
// keys ("time" for the time), each a number when present; none for anything else.
[[nodiscard]] std::optional<StrokePoint> read_point(const json::Value& entry);
// The retouch tools' entry: only [x, y, pressure?] counts; the pen's other values stay default.
[[nodiscard]] std::optional<StrokePoint> read_retouch_point(const json::Value& entry);
// The readable entries of "points", refused (invalid parameters of `command`) when it is no
// array, when no entry is readable, or when a coordinate is not within ±1000000.
[[nodiscard]] Result<std::vector<StrokePoint>> parse_points(const json::Value& params,
                                                            std::string_view command);
// The refusal of a point whose coordinates are out of range or not finite, for `command`.
[[nodiscard]] EngineError coordinates_refused(std::string_view command);

// ---- brushes from JSON ----

// Leaves of `light_json`: the tip image, the dual brush's tip, the texture's pattern.
inline constexpr unsigned kDropTip = 1u << 0;
inline constexpr unsigned kDropDualTip = 1u << 8;
inline constexpr unsigned kDropPattern = 1u << 16;

// Deep-merges `patch` into `base`: a patch that is no object (or a base that is none) replaces
// the base; a one-key object replaces a one-key object of another key; otherwise key by key.
void merge(json::Value& base, const json::Value& patch);
// `brush` with `patch` deep-merged onto its JSON form; the images the patch does not give are
// kept as they are without passing through JSON. Refused with "invalid brush: …" (also a patch
// that is no object).
[[nodiscard]] Result<BrushSettings> merge_brush(const BrushSettings& brush,
                                                const json::Value& patch, std::string_view command);
// The JSON form of `brush` without the images named by `drop` (the bits above).
[[nodiscard]] json::Value light_json(const BrushSettings& brush, unsigned drop);

// ---- the stroke ----

// Bytes the coverage of `points` and the copies of the tiles under it may take, at
// `pixel_bytes` a target pixel: an estimate well above what a stroke takes, for refusing the
// strokes that would exhaust memory before anything is allocated. A stroke drawn only where its
// dabs meet `canvas`, and only inside it (`StrokeRenderer::limit_to`), covers at most the canvas
// and the coverage tiles it overlaps.
[[nodiscard]] double stroke_bytes(
    std::span<const StrokePoint> points, const BrushSettings& brush, double pixel_bytes,
    const std::optional<corvanthel_geom::Rect>& canvas = std::nullopt);
// The most work one stroke request may do, in pixels of its dabs (`StrokeRenderer::work`), so
// that no request holds the interface for more than a few seconds: strokes drawn into a coverage
// map (the brush, pencil, clone stamp, healing, spot healing and history brushes), and strokes
// whose every dab works on the pixels under it, several times dearer (the toning, focus and smudge
// tools, the mixer brush, colour replacement and the background eraser). A person's strokes stay
// far below both.
inline constexpr std::uint64_t kCoverageWork = 500'000'000;
inline constexpr std::uint64_t kPixelWork = 120'000'000;
// Refuses, as an invalid parameter of `command`, a stroke whose `work` passes `budget`:
// "stroke too long: …".
[[nodiscard]] Result<void> within_budget(const corvanthel_paint::render::StrokeWork& work,
                                         std::uint64_t budget, std::string_view command);
// The work of the stroke of `brush` along `points` (at zoom 1, as the painting tools place
// their dabs) with each dab counted inside `clip` (whole without one), refused past `budget`.
[[nodiscard]] Result<void> stroke_budget(const BrushSettings& brush,
                                         std::span<const StrokePoint> points,
                                         const std::optional<corvanthel_geom::Rect>& clip,
                                         std::uint64_t budget, std::string_view command);

// The canvas of `doc`: the stroke commands draw only the dabs that meet it.
[[nodiscard]] corvanthel_geom::Rect canvas_of(const corvanthel_doc::Document& doc);

// The session's current brush (the default brush until one is set).
[[nodiscard]] const BrushSettings& current_brush(const Session& session);

// The colour under "color": "#rrggbb" or "#rrggbbaa" (leading number signs ignored) or an array
// [r, g, b, a?] of floats; `fallback` for anything else.
[[nodiscard]] Rgba color(const json::Value* value, const Rgba& fallback);
// The derived seed of a stroke: 64-bit FNV-1a of `text`, then one SplitMix64 step.
[[nodiscard]] std::uint64_t derived_seed(std::string_view text);
// The brush of a stroke command: the current brush, the preset, "brush", the numbers, the
// colours, "erase" and the seed, checked for its size.
[[nodiscard]] Result<BrushSettings> resolve_brush(const Session& session, const json::Value& params,
                                                  std::string_view command);
// "erase" forces Normal; otherwise a recognised "mode" replaces the brush's mode.
[[nodiscard]] BrushSettings with_blend_mode(BrushSettings brush, const json::Value& params);
// `resolve_brush` for the pencil with its hardness, aliasing and flow rules.
[[nodiscard]] Result<BrushSettings> pencil_brush(const Session& session, const json::Value& params);

// Where a stroke paints and at what zoom.
struct StrokeTarget {
  bool layer_based = true;
  LayerId layer;
  BrushSettings brush;
  float zoom = 1.0f;
};
[[nodiscard]] Result<StrokeTarget> stroke_target(const Session& session, const json::Value& params,
                                                 const RunCtx& run, BrushSettings brush);
// The pencil's auto-erase: `brush` paints `background` when the first point starts on an opaque
// enough pixel of the stroke's colour.
void apply_auto_erase(BrushSettings& brush, const corvanthel_raster::Surface& surface,
                      const StrokePoint* first, const Rgba& stroke, const Rgba& background);
// Paints `points` with `brush` into the stroke target as one edit labelled `label` (mirrored
// across the document's symmetry axis when it has one) and answers the damage.
[[nodiscard]] Result<json::Value> stroke_with(Session& session, const json::Value& params,
                                              const RunCtx& run, std::string_view label,
                                              BrushSettings brush,
                                              std::span<const StrokePoint> points, bool auto_erase);
// Stores `rect` as the active document's damage hint; {"damage": [x, y, width, height]}.
[[nodiscard]] json::Value damage_json(Session& session, const corvanthel_geom::Rect& rect);

[[nodiscard]] Result<json::Value> paint_stroke(Session& session, const json::Value& params,
                                               const RunCtx& run);
[[nodiscard]] Result<json::Value> pencil(Session& session, const json::Value& params,
                                         const RunCtx& run);

// The mixer settings of a stroke: the brush's own, each percentage given ("wet", "load", "mix",
// "flow", clamped to 0..100) replacing one, and "sampleAllLayers" when it is a boolean.
[[nodiscard]] corvanthel_paint::mixer::MixerSettings mixer_settings(
    const corvanthel_paint::mixer::MixerSettings& brush, const json::Value& params);
// The mixer brush: the stroke painted with the session's reservoir, which it then keeps.
[[nodiscard]] Result<json::Value> mixer_brush(Session& session, const json::Value& params,
                                              const RunCtx& run);
// Colour replacement on a layer's pixels under the stroke.
[[nodiscard]] Result<json::Value> color_replacement(Session& session, const json::Value& params,
                                                    const RunCtx& run);

// ---- the current brush and the presets ----

// The brush before a coalesced run of "tools.setBrush" began, and the run's key.
struct EditBase {
  std::string key;
  BrushSettings brush;
};

// The invalid-parameters errors of "brush.defineFromSelection" and of `command`.
[[nodiscard]] EngineError bad(std::string_view message);
[[nodiscard]] EngineError bad(std::string_view command, std::string_view message);

// Preset names are the same when they differ at most in the case of ASCII letters.
[[nodiscard]] bool same_preset_name(std::string_view a, std::string_view b);
// The required "name", trimmed; "missing `name`" when absent, no text or blank.
[[nodiscard]] Result<std::string> name_param(const json::Value& params, std::string_view command);
// Replaces the first preset of the same name (ASCII case ignored) whole, or appends it; the
// presets' revision moves.
void upsert(Session& session, corvanthel_paint::brush::BrushPreset preset);

[[nodiscard]] Result<json::Value> set_brush(Session& session, const json::Value& params,
                                            const RunCtx& run);
// "brush.get": the current brush's JSON form.
[[nodiscard]] Result<json::Value> brush_get(Session& session, const json::Value& params,
                                            const RunCtx& run);
[[nodiscard]] Result<json::Value> presets_list(Session& session, const json::Value& params,
                                               const RunCtx& run);
[[nodiscard]] Result<json::Value> presets_save(Session& session, const json::Value& params,
                                               const RunCtx& run);
[[nodiscard]] Result<json::Value> presets_delete(Session& session, const json::Value& params,
                                                 const RunCtx& run);
[[nodiscard]] Result<json::Value> define_from_selection(Session& session, const json::Value& params,
                                                        const RunCtx& run);
// The enabled rule of "brush.defineFromSelection".
[[nodiscard]] std::optional<std::string> has_selection_and_pixels(const Session& session);
// Run by the session after a journaled command: true when a "tools.setBrush" of a coalesced run
// rewrote the run's journal entry to the net change instead of adding one.
bool coalesce_journal(Session& session, std::string_view command, const json::Value& params);

// The record of "paint.stroke", which the central table registers.
[[nodiscard]] CommandSpec stroke_spec();
// The module's records.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace brush_cmds

}  // namespace corvanthel_engine
