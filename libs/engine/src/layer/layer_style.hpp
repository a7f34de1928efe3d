// Layer effects from JSON parameters and the Layer > Layer Style commands that put them on a
// layer.
//
// A kind id ("dropShadow", …, "bevelEmboss", case counting) with a parameter object in the units
// of the commands' grammars (percent, degrees, pixels, "#rrggbb" colours, names) becomes an
// `Effect`: the kind's base effect with the keys given laid over it. Laying keys over an effect
// never fails: a key that is absent, of the wrong JSON type or holding an unknown name leaves its
// field as it was. Each kind also has a factory default parameter set, which "defaultFor" answers
// when the user stored none.
//
// The commands edit the active document through `Session::edit` (one undo step, nothing at all
// on failure) on the thread that owns the session. (The enabled rule `layer_style::has_layer`
// lives with the command table's rules.)
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/common_params.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/effects.hpp"
#include "corvanthel_engine/commands.hpp"

namespace corvanthel_engine::layer_style {

// The kind ids in the order of the `Effect` variants, and the labels that name them in undo
// steps.
inline constexpr std::string_view kKinds[] = {
    "dropShadow",      "innerShadow",     "outerGlow",      "innerGlow", "stroke",
    "colorOverlay",    "gradientOverlay", "patternOverlay", "satin",     "bevelEmboss"};
inline constexpr std::string_view kKindLabels[] = {
    "Drop Shadow",      "Inner Shadow",     "Outer Glow",      "Inner Glow", "Stroke",
    "Color Overlay",    "Gradient Overlay", "Pattern Overlay", "Satin",      "Bevel & Emboss"};
// The built-in contour names; only "Linear" matches in any letter case.
inline constexpr std::string_view kContours[] = {"Linear", "Cone",
                                                 "Cone (Inverted)", "Domed",
                                                 "Domed (Inverted)", "Diagonal (Descending)"};

// The keys of the effects' parameters and of the style commands. Each key is declared once for
// reading; a command's grammar shows it with that command's default.
namespace decls {

using namespace params;

// A number key shown with the default `fallback`.
constexpr Decl defaulting(Decl d, float fallback) {
  return d.set(&Decl::fallback, fallback).set(&Decl::has_fallback, true);
}

inline constexpr Decl kEnabled = flag("enabled");
inline constexpr Decl kColor = color("color");
inline constexpr Decl kOpacity = number("opacity", 0, 100).unclamped();
inline constexpr Decl kBlend = typed("blend", "str");
inline constexpr Decl kAngle = typed("angle", "deg");
inline constexpr Decl kUseGlobalLight = flag("useGlobalLight");
inline constexpr Decl kDistance = typed("distance", "px");
inline constexpr Decl kSpread = number("spread", 0, 100).unclamped();
inline constexpr Decl kChoke = number("choke", 0, 100).unclamped();
inline constexpr Decl kSize = typed("size", "px");
inline constexpr Decl kContourName = typed("contour", "name");
inline constexpr Decl kNoise = number("noise", 0, 100).unclamped();
inline constexpr Decl kKnocksOut = flag("knocksOut");
inline constexpr Decl kAdd = flag("add");
inline constexpr Decl kLayer = typed("layer", "id");
inline constexpr std::string_view kTechniques[] = {"softer", "precise"};
inline constexpr Decl kTechnique = choice("technique", kTechniques);
inline constexpr Decl kRange = number("range", 0, 100).unclamped();
inline constexpr std::string_view kSources[] = {"edge", "center"};
inline constexpr Decl kSource = choice("source", kSources);
inline constexpr std::string_view kPositions[] = {"outside", "inside", "center"};
inline constexpr Decl kPosition = choice("position", kPositions);
inline constexpr Decl kFrom = color("from");
inline constexpr Decl kTo = color("to");
inline constexpr Decl kStyleText = typed("style", "str");
inline constexpr std::string_view kGradientStyles[] = {"linear", "radial", "angle", "reflected",
                                                       "diamond"};
inline constexpr Decl kGradientStyle = choice("style", kGradientStyles);
inline constexpr Decl kGradientScale = number("scale", 10, 150).unclamped();
inline constexpr Decl kReverse = flag("reverse");
inline constexpr Decl kDither = flag("dither");
inline constexpr Decl kPattern =
    typed("pattern", "id|name").opt().otherwise("first library pattern");
inline constexpr Decl kPatternScale = number("scale", 1, 1000).unclamped();
inline constexpr Decl kLink = flag("link");
inline constexpr Decl kPhaseX = typed("phaseX", "px");
inline constexpr Decl kPhaseY = typed("phaseY", "px");
inline constexpr Decl kInvert = flag("invert");
inline constexpr std::string_view kBevelStyles[] = {"inner", "outer", "emboss", "pillow", "stroke"};
inline constexpr Decl kBevelStyle = choice("style", kBevelStyles);
inline constexpr std::string_view kBevelTechniques[] = {"smooth", "chiselHard", "chiselSoft"};
inline constexpr Decl kBevelTechnique = choice("technique", kBevelTechniques);
inline constexpr Decl kBevelContour = flag("contour");
inline constexpr Decl kContourRange = number("contourRange", 1, 100, 50).unclamped();
inline constexpr Decl kContourCurve = text("contourName");
inline constexpr Decl kGlossContour = text("glossContour");
inline constexpr Decl kTexture = typed("texture", "pattern id|name").opt();
inline constexpr Decl kTextureScale = number("textureScale", 1, 1000, 100).unclamped();
inline constexpr Decl kTextureDepth = number("textureDepth", -1000, 1000, 100).unclamped();
inline constexpr Decl kTextureInvert = flag("textureInvert");
inline constexpr Decl kTextureLink = flag("textureLink", true);
inline constexpr Decl kDepth = number("depth", 1, 1000, 100).unclamped();
inline constexpr std::string_view kDirections[] = {"up", "down"};
inline constexpr Decl kDirection = choice("direction", kDirections);
inline constexpr Decl kSoften = typed("soften", "px");
inline constexpr Decl kAltitude = typed("altitude", "deg");

// The grammars of the ten per-kind commands.
inline constexpr Decl kDropShadow[] = {
    kColor,
    defaulting(kOpacity, 75),
    kBlend.otherwise(R"("multiply")"),
    defaulting(kAngle, 120),
    kUseGlobalLight,
    defaulting(kDistance, 5),
    kSpread,
    defaulting(kSize, 5),
    choice("contour", kContours, "Linear"),
    kNoise,
    kKnocksOut,
    kAdd,
    kLayer};
inline constexpr Decl kInnerShadow[] = {kColor,    defaulting(kOpacity, 75),
                                        kBlend,    kAngle,
                                        kDistance, kChoke,
                                        kSize,     kContourName,
                                        kNoise,    kAdd};
inline constexpr Decl kOuterGlow[] = {kColor,  defaulting(kOpacity, 75),
                                      kBlend.otherwise(R"("screen")"),
                                      kTechnique, kSpread,
                                      kSize,   kRange,
                                      kContourName, kNoise,
                                      kAdd};
inline constexpr Decl kInnerGlow[] = {kColor,  defaulting(kOpacity, 75),
                                      kBlend.otherwise(R"("screen")"),
                                      kTechnique, kSource,
                                      kChoke,  kSize,
                                      kContourName, kNoise,
                                      kAdd};
inline constexpr Decl kStroke[] = {defaulting(kSize, 3), kPosition, kColor, kFrom, kTo,
                                   kStyleText, kAngle, kOpacity, kBlend, kAdd};
inline constexpr Decl kColorOverlay[] = {kColor, defaulting(kOpacity, 100), kBlend, kAdd};
inline constexpr Decl kGradientOverlay[] = {
    kFrom,    kTo,      kGradientStyle, defaulting(kAngle, 90), defaulting(kGradientScale, 100),
    kReverse, kOpacity, kBlend,         kAdd};
inline constexpr Decl kPatternOverlay[] = {kPattern,
                                           defaulting(kOpacity, 100),
                                           kBlend,
                                           defaulting(kPatternScale, 100),
                                           defaulting(kAngle, 0),
                                           flag("link", true),
                                           kPhaseX,
                                           kPhaseY,
                                           kAdd};
inline constexpr Decl kBevelEmboss[] = {
    kBevelStyle,    kBevelTechnique, kBevelContour,  kContourRange,
    kTexture,       kTextureScale,   kTextureDepth,  kTextureInvert,
    kTextureLink,   kDepth,          kDirection,     defaulting(kSize, 5),
    kSoften,        kAngle,          kAltitude,      kAdd};
inline constexpr Decl kSatin[] = {kColor, defaulting(kOpacity, 50), kBlend,  kAngle,
                                  kDistance, kSize,                 kInvert, kAdd};

// Edit Layer Style: the layer's whole effect list.
inline constexpr Decl kEntryKind = choice("kind", kKinds);
inline constexpr Decl kEntryParams = typed("params", "{…layer.layerStyle.<kind> params…}");
inline constexpr Decl kEntryFx =
    typed("fx", "<effect snapshot carried through the Layer Style dialog, optional>");
inline constexpr Decl kEffectEntry[] = {kEntryKind, kEntryParams, kEntryFx};
inline constexpr Decl kEffects = params::records("effects", kEffectEntry);
inline constexpr Decl kReplace[] = {kLayer, kEffects};
inline constexpr std::string_view kReplaceNote =
    "(replaces the layer's whole effect list; an entry with `fx` edits that effect with the params "
    "present, one without builds from params)";
// Make Layer Style Default and Layer Style Default.
inline constexpr std::string_view kDefaultKinds[] = {
    "stroke",       "dropShadow",      "innerShadow",    "outerGlow", "innerGlow",
    "colorOverlay", "gradientOverlay", "patternOverlay", "satin",     "bevelEmboss"};
inline constexpr Decl kMakeDefault[] = {choice("kind", kDefaultKinds),
                                        typed("params", "{…param set…}")};
inline constexpr std::string_view kMakeDefaultNote =
    "(stores the user default the Layer Style dialog's Reset to Default restores)";
inline constexpr Decl kDefaultFor[] = {typed("kind", "str")};
inline constexpr std::string_view kDefaultForNote =
    R"(→ {"params":{…},"user":bool} (the saved user default, else the factory defaults))";
inline constexpr Decl kClear[] = {kLayer};

}  // namespace decls

// The kind's base effect with `params` laid over it; none exactly when `kind` is not one of the
// ten kind ids. Any params value is accepted.
[[nodiscard]] std::optional<corvanthel_doc::effects::Effect> effect_from_params(
    std::string_view kind, const corvanthel_base::json::Value& params);

// Lays the keys of `params` that `effect`'s kind reads over it; a params value that is no object
// changes nothing.
void overlay_effect(corvanthel_doc::effects::Effect& effect,
                    const corvanthel_base::json::Value& params);

namespace overlay {
// "enabled", "blend" (a mode `commands::blend_from_str` knows) and "opacity" (percent, clamped to
// 0..1) over the common part of an effect.
void common(corvanthel_doc::effects::FxCommon& common, const corvanthel_base::json::Value& params);
// "contour" as a built-in contour name over `contour`; any other value leaves it.
void set_contour(const corvanthel_base::json::Value& params,
                 corvanthel_doc::effects::Contour& contour);
}  // namespace overlay

// The colour under `key`: "#rrggbb" text (any number of leading "#", at least six characters
// after them, a pair that is no hex byte reading 0, characters after the sixth ignored) or an
// array of at least three numbers taken as they are (an item that is no number reading 0); none
// for anything else.
[[nodiscard]] std::optional<corvanthel_color::Color> color_of(
    const corvanthel_base::json::Value& params, std::string_view key);
// "Linear" (any letter case) gives the linear contour; the other built-in names (exact) their
// curves; none for any other name.
[[nodiscard]] std::optional<corvanthel_doc::effects::Contour> builtin_contour(
    std::string_view name);
// "radial", "angle", "reflected" or "diamond" after ASCII lower-casing; Linear for any other name.
[[nodiscard]] corvanthel_doc::GradientStyle gradient_style(std::string_view name);
// The kind id of `effect`.
[[nodiscard]] std::string_view kind_of(const corvanthel_doc::effects::Effect& effect);

// The factory default parameter set of `kind`; an empty object for a text that is no kind id.
[[nodiscard]] corvanthel_base::json::Object effect_defaults(std::string_view kind);

// Settles "layer" with the kind's effect built from the parameters: replaces the layer's first
// effect of that kind, or stacks it with "add" true (or when there is none). {"layer": id}.
[[nodiscard]] Result<corvanthel_base::json::Value> set_effect(Session& session,
                                                              const corvanthel_base::json::Value& params,
                                                              const RunCtx& run,
                                                              std::string_view kind);
// Empties the layer's style (no effects, no PSD payload, no reference) and switches it on.
[[nodiscard]] Result<corvanthel_base::json::Value> run_clear(Session& session,
                                                             const corvanthel_base::json::Value& params,
                                                             const RunCtx& run);

// The fourteen records of the Layer > Layer Style effects, Edit Layer Style and the user
// defaults.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::layer_style
