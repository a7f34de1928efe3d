// The parameters of the Edit menu's commands (Fade, Content-Aware Fill and Scale, Define Custom
// Shape, Find and Replace Text, the Preset Manager and Export/Import Presets), declared once: the
// command table writes their grammar texts from these lists and the run functions read their
// keys through them.
#pragma once

#include <string_view>

#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::edit_menu_cmds::decls {

// ---- Fade ----

inline constexpr std::string_view kFadeModes[] = {"normal",     "multiply",  "screen",    "overlay",
                                                  "softLight",  "hardLight", "darken",    "lighten",
                                                  "difference", "color",     "luminosity"};
// A percentage from 0 to 100, starting at 100, whereas fade_surface takes its opacity as 0..1: 40
// here corresponds to 0.4 there.
inline constexpr params::Decl kFadeOpacity = params::number("opacity", 0, 100, 100);
inline constexpr params::Decl kFadeMode = params::choice("mode", kFadeModes);
// Membership of such a list is what brings a key into the command's grammar text. A run function
// can also read a key that is left out, as Find and Replace does with `layer`.
inline constexpr params::Decl kFade[] = {kFadeOpacity, kFadeMode};

// ---- Content-Aware Fill ----

inline constexpr std::string_view kSamplings[] = {"auto", "rectangular", "custom"};
inline constexpr std::string_view kColorLevels[] = {"default", "none", "high", "veryHigh"};
inline constexpr std::string_view kRotationLevels[] = {"none", "low", "medium", "high", "full"};
inline constexpr std::string_view kOutputs[] = {"current", "new", "duplicate"};
inline constexpr params::Decl kSampling = params::choice("sampling", kSamplings);
// Optional with no default value, so leaving the key out stays distinct from passing 0.
inline constexpr params::Decl kMargin = params::typed("margin", "px").opt();
inline constexpr params::Decl kArea = params::typed("area", "[x,y,w,h]").opt();
inline constexpr params::Decl kChannel = params::typed("channel", "index|name").opt();
inline constexpr params::Decl kColorAdaptation = params::choice("colorAdaptation", kColorLevels);
inline constexpr params::Decl kRotationAdaptation =
    params::choice("rotationAdaptation", kRotationLevels);
inline constexpr params::Decl kScale = params::flag("scale", false);
inline constexpr params::Decl kMirror = params::flag("mirror", false);
inline constexpr params::Decl kOutput = params::choice("output", kOutputs);
// The default is a fixed 1, so leaving the key out means the same as passing 1.
inline constexpr params::Decl kSeed = params::typed("seed", "u64", 1);
inline constexpr params::Decl kContentAwareFill[] = {
    kSampling,           kMargin, kArea,   kChannel, kColorAdaptation,
    kRotationAdaptation, kScale,  kMirror, kOutput,  kSeed};

// ---- Content-Aware Scale ----

inline constexpr params::Decl kWidth = params::typed("width", "px").opt();
inline constexpr params::Decl kHeight = params::typed("height", "px").opt();
// The range starts at 1, which keeps zero and negative scales out of it.
inline constexpr params::Decl kScaleX = params::number("scaleX", 1, 400, 100);
inline constexpr params::Decl kScaleY = params::number("scaleY", 1, 400, 100);
// f32_or falls back to 100 for this same key, so a new default here has to be matched there.
inline constexpr params::Decl kAmount = params::number("amount", 0, 100, 100);
inline constexpr params::Decl kProtect =
    params::typed("protect", "channel index|name").preceded_by(R"("none"|)");
inline constexpr params::Decl kProtectSkinTones = params::flag("protectSkinTones", false);
inline constexpr params::Decl kContentAwareScale[] = {kWidth,  kHeight,  kScaleX,          kScaleY,
                                                      kAmount, kProtect, kProtectSkinTones};

// ---- Define Custom Shape ----

inline constexpr params::Decl kShapeName = params::text("name");
// Optional because absence has a meaning of its own: current_path then takes the first non-empty
// candidate. The word "work" selects the work path, and of several saved paths with one name the
// first is taken.
inline constexpr params::Decl kShapePath =
    params::typed("path", R"("work|<saved path name>")").opt();
inline constexpr params::Decl kDefineCustomShape[] = {kShapeName, kShapePath};
// Define Brush Preset names the brush as Define Custom Shape names the shape.
inline constexpr params::Decl kDefineBrushPreset[] = {kShapeName};

// ---- Find and Replace Text ----

inline constexpr std::string_view kFindActions[] = {"changeAll", "find", "change", "changeFind"};
// find_run refuses a missing or empty text before it looks at the document.
inline constexpr params::Decl kFindText = params::text("find");
// When left out, the replacement is empty and the matches are deleted.
inline constexpr params::Decl kReplaceText = params::text("replace");
// find_run compares these words as literals, so the list and the code must change together. A word
// added only here would pass the index check and then behave like "changeFind": replace the
// current occurrence, then search on.
inline constexpr params::Decl kFindAction = params::choice("action", kFindActions);
// When off, both texts are lowercased, which can lengthen a character. "İ" becomes "i" plus a
// combining dot, so a search for "i" ends inside it and is refused.
inline constexpr params::Decl kCaseSensitive = params::flag("caseSensitive", false);
// In "cat cats" a search for "cat" then gives only bytes 0 to 3, since the second hit is followed
// by "s".
inline constexpr params::Decl kWholeWord = params::flag("wholeWord", false);
// Turns round both the layer order and the search within a layer: backwards takes the last match
// ending at or before the cursor's start.
inline constexpr params::Decl kForward = params::flag("forward", true);
// When off, only the layer given by `layer`, or else the active one, is searched. If that is no
// searchable type layer, nothing is found.
inline constexpr params::Decl kAllLayers = params::flag("allLayers", true);
inline constexpr params::Decl kFindAndReplace[] = {
    kFindText, kReplaceText, kFindAction, kCaseSensitive, kWholeWord, kForward, kAllLayers};

// ---- Preset Manager ----

inline constexpr std::string_view kManagerActions[] = {"list", "rename", "delete", "move"};
// The preset kinds in the order the manager lists them.
inline constexpr std::string_view kPresetKinds[] = {"brushes", "customShapes", "patterns"};
inline constexpr params::Decl kManagerAction = params::choice("action", kManagerActions);
inline constexpr params::Decl kPresetKind = params::choice("kind", kPresetKinds);
inline constexpr params::Decl kIndex = params::typed("index", "n").opt();
inline constexpr params::Decl kPresetName = params::typed("name", "str").opt();
inline constexpr params::Decl kNewName = params::typed("newName", "str").opt();
inline constexpr params::Decl kTo = params::typed("to", "n").opt();
inline constexpr params::Decl kPresetManager[] = {kManagerAction, kPresetKind, kIndex,
                                                  kPresetName,    kNewName,    kTo};

// ---- Export/Import Presets ----

inline constexpr std::string_view kExchangeActions[] = {"export", "import"};
inline constexpr params::Decl kExchangeAction = params::choice("action", kExchangeActions);
// This grammar text is written by hand, so a change to kPresetKinds does not reach it.
inline constexpr params::Decl kKinds =
    params::typed("kinds", R"(["brushes","customShapes"])").opt();
inline constexpr params::Decl kData = params::json("data").noted("(import)");
inline constexpr params::Decl kIncludeBuiltins = params::flag("includeBuiltins", false);
inline constexpr params::Decl kExportImport[] = {kExchangeAction, kKinds, kData, kIncludeBuiltins};

}  // namespace corvanthel_engine::edit_menu_cmds::decls
