// The parameters of the Automate and Scripts commands (Contact Sheet II, the droplets,
// Statistics, Browse and the Script Events Manager) and of the "actions." commands, declared
// once: the command tables write their grammar texts from these lists and the run functions read
// their keys through them.
#pragma once

#include <string_view>

#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::automate_cmds::decls {

// ---- Contact Sheet II ----

inline constexpr std::string_view kFilesAlias[] = {"files"};
inline constexpr std::string_view kUnits[] = {"inches", "cm", "mm", "pixels"};
inline constexpr std::string_view kSheetModes[] = {"rgb", "gray", "cmyk", "lab"};
inline constexpr std::string_view kSheetDepths[] = {"8", "16"};
inline constexpr params::Decl kSheetInput =
    params::typed("input", "folder|[paths]")
        .also_quietly(kFilesAlias)
        .refused_as(R"(missing "input" (a folder or an array of files))");
inline constexpr params::Decl kSheetUnits = params::choice("units", kUnits, "inches");
inline constexpr params::Decl kSheetWidth = params::given("width", 8);
inline constexpr params::Decl kSheetHeight = params::given("height", 10);
inline constexpr params::Decl kResolution = params::typed("resolution", "ppi", 300);
inline constexpr params::Decl kSheetMode = params::choice("mode", kSheetModes, "rgb");
inline constexpr params::Decl kSheetDepth =
    params::number_choice("depth", kSheetDepths, "8").with_fallback(8);
inline constexpr params::Decl kColumns = params::given("columns", 5);
inline constexpr params::Decl kRows = params::given("rows", 6);
inline constexpr params::Decl kAcrossFirst = params::flag("placeAcrossFirst", true);
inline constexpr params::Decl kAutoSpacing = params::flag("autoSpacing", true);
inline constexpr params::Decl kHorizontal = params::typed("horizontal", "units").opt();
inline constexpr params::Decl kVertical = params::typed("vertical", "units").opt();
inline constexpr params::Decl kRotate = params::flag("rotateForBestFit", false);
inline constexpr params::Decl kCaption =
    params::flag("caption", true).noted("(file name as caption)");
inline constexpr params::Decl kFont = params::typed("font", "family").opt();
inline constexpr params::Decl kFontSize = params::typed("fontSize", "pt", 12);
inline constexpr params::Decl kFlatten = params::flag("flatten", false);
inline constexpr params::Decl kContactSheet[] = {
    kSheetInput, kSheetUnits, kSheetWidth, kSheetHeight, kResolution,  kSheetMode,
    kSheetDepth, kColumns,    kRows,       kAcrossFirst, kAutoSpacing, kHorizontal,
    kVertical,   kRotate,     kCaption,    kFont,        kFontSize,    kFlatten};

// ---- droplets ----

inline constexpr std::string_view kActionAlias[] = {"action"};
inline constexpr std::string_view kPathAlias[] = {"path"};
inline constexpr params::Decl kDropletPath = params::typed("path", "str").noted("(.zvdroplet)");
inline constexpr params::Decl kDropletSteps =
    params::typed("steps", "[[id,params]…]").also_quietly(kActionAlias).noted("(the action)");
inline constexpr params::Decl kDropletName = params::typed("name", "str").opt();
inline constexpr params::Decl kDropletOutput = params::typed("output", "folder").opt();
inline constexpr params::Decl kDropletFormat = params::typed("format", R"("same|png|jpg|…")").opt();
inline constexpr params::Decl kDropletQuality = params::number("quality", 0, 12).opt();
// Kept in the droplet's options as given, but not written in the grammar.
inline constexpr params::Decl kDropletSuffix = params::typed("suffix", "str");
inline constexpr params::Decl kDropletOverrideOpen = params::flag("overrideOpen");
inline constexpr params::Decl kCreateDroplet[] = {kDropletPath,   kDropletSteps,  kDropletName,
                                                  kDropletOutput, kDropletFormat, kDropletQuality};
// The keys a droplet keeps as its options.
inline constexpr params::Decl kDropletOptions[] = {kDropletOutput, kDropletFormat, kDropletQuality,
                                                   kDropletSuffix, kDropletOverrideOpen};

// The keys of a droplet file: its mark and version, its name, the action it runs (a name and
// steps) and the options it was made with (those of `kDropletOptions`).
inline constexpr params::Decl kDropletMark = params::json("corvanthelDroplet");
inline constexpr params::Decl kDropletFileName = params::text("name");
inline constexpr params::Decl kDropletAction = params::json("action");
inline constexpr params::Decl kDropletStoredOptions = params::json("options");
inline constexpr params::Decl kDroplet = params::typed("droplet", "path").also_quietly(kPathAlias);
inline constexpr params::Decl kDropletInput =
    params::typed("input", "[files or folders]").also_quietly(kFilesAlias);
inline constexpr params::Decl kRunOutput =
    kDropletOutput.noted("(default: droplet's, else <input folder>/droplet-output)");
inline constexpr params::Decl kRunDroplet[] = {kDroplet, kDropletInput, kRunOutput};

// ---- Statistics ----

inline constexpr std::string_view kStackModeAlias[] = {"stackMode"};
inline constexpr std::string_view kPathsAlias[] = {"paths"};
inline constexpr std::string_view kStackModes[] = {
    "mean",     "median",    "maximum",  "minimum",
    "range",    "summation", "variance", "standardDeviation",
    "skewness", "kurtosis",  "entropy"};
inline constexpr params::Decl kStatMode =
    params::choice("mode", kStackModes, "median").also_quietly(kStackModeAlias);
inline constexpr params::Decl kStatInput =
    params::typed("input", "folder|[paths]").also_quietly(kPathsAlias);
inline constexpr params::Decl kAlign = params::flag("align", false).noted("(Auto-Align first)");
inline constexpr params::Decl kStatistics[] = {kStatMode, kStatInput, kAlign};

// ---- Browse ----

inline constexpr params::Decl kScriptPath = params::typed("path", "script file");
inline constexpr params::Decl kScriptText = params::text("script").or_previous();
inline constexpr params::Decl kScriptSteps = params::typed("steps", "[[id,params]…]").or_previous();
inline constexpr params::Decl kBrowse[] = {kScriptPath, kScriptText, kScriptSteps};

// The keys of an action written as an object: its steps, or an inner action (whose own steps are
// read when it has them, else the value itself).
inline constexpr params::Decl kActionSteps = params::json("steps");
inline constexpr params::Decl kActionBody = params::json("action");

// ---- Script Events Manager ----

// The events in the order the manager lists them.
inline constexpr std::string_view kEventIds[] = {
    "startApplication", "newDocument", "openDocument", "saveDocument",
    "closeDocument",    "print",       "export",       "everything"};
inline constexpr params::Decl kEvent = params::choice("event", kEventIds);
inline constexpr params::Decl kEventScript = params::typed("script", "path").opt();
inline constexpr params::Decl kEventSteps =
    params::typed("steps", "[…]").opt().or_previous_unspaced();
inline constexpr params::Decl kEventName = params::typed("name", "str").opt();
// Read but not written: false leaves the events switch as it is when the binding is added.
inline constexpr params::Decl kEnable = params::flag("enable", true);
inline constexpr params::Decl kBinding[] = {kEvent, kEventScript, kEventSteps, kEventName};
inline constexpr params::Decl kEnabled = params::flag("enabled").opt();
inline constexpr params::Decl kAdd = params::record("add", kBinding).opt();
inline constexpr params::Decl kRemove = params::typed("remove", "index").opt();
inline constexpr params::Decl kRemoveAll = params::flag("removeAll").opt();
inline constexpr params::Decl kScriptEvents[] = {kEnabled, kAdd, kRemove, kRemoveAll};

}  // namespace corvanthel_engine::automate_cmds::decls

namespace corvanthel_engine::actions_cmds::decls {

// An action by its name or its index in the list.
inline constexpr params::Decl kAction = params::typed("action", "name|index");
inline constexpr params::Decl kActionOnly[] = {kAction};
// The name of a new action.
inline constexpr params::Decl kNewName[] = {
    params::typed("name", "str").opt().noted(R"((new action, default "Action N"))")};
// The step to play from.
inline constexpr params::Decl kFrom = params::typed("from", "step").opt().after_spaced_comma();
inline constexpr params::Decl kPlay[] = {kAction, kFrom};

}  // namespace corvanthel_engine::actions_cmds::decls
