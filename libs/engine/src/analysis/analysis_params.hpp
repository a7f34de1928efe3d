// The parameters of the analysis commands, declared once: the command table writes their grammar
// texts from these lists and the run functions read their keys through them.
#pragma once

#include <string_view>

#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::analysis_cmds::decls {

// "image.analysis.setMeasurementScale": a preset, or the lengths and units of a custom scale;
// "logicalUnits" is read in place of an absent "units" (not written in the grammar).
inline constexpr std::string_view kPresets[] = {"default", "custom"};
inline constexpr params::Decl kPreset = params::choice("preset", kPresets, "custom");
inline constexpr params::Decl kPixelLength = params::typed("pixelLength", "px");
inline constexpr params::Decl kLogicalLength = params::typed("logicalLength", "number");
inline constexpr params::Decl kUnits = params::typed("units", "str").noted("(e.g. \"mm\")");
inline constexpr params::Decl kLogicalUnits = params::text("logicalUnits");
inline constexpr params::Decl kSetScale[] = {kPreset, kPixelLength, kLogicalLength, kUnits};
inline constexpr std::string_view kSetScaleNote = "(no params: read the scale)";

// "image.analysis.selectDataPoints": per source a list of keys or switches; its note names the
// keys of the column table.
inline constexpr params::Decl kSelection = params::typed("selection", "[keys]|{key:bool}").opt();
inline constexpr params::Decl kRuler = params::typed("ruler", "[keys]|{key:bool}").opt();
inline constexpr params::Decl kCount = params::typed("count", "[keys]|{key:bool}").opt();
inline constexpr params::Decl kReset = params::flag("reset", false);
inline constexpr params::Decl kSelectDataPoints[] = {kSelection, kRuler, kCount, kReset};

// "image.analysis.recordMeasurements": what to measure, and the date the rows carry (not written
// in the grammar: the interface's tests and scripts fix it).
inline constexpr std::string_view kSources[] = {"auto", "selection", "ruler", "count"};
inline constexpr params::Decl kSource = params::choice("source", kSources, "auto");
inline constexpr params::Decl kRecord[] = {kSource};
inline constexpr params::Decl kDateTime = params::text("dateTime");
inline constexpr std::string_view kRecordNote =
    "\u2192 appended Measurement Log rows (selection: summary + one row per feature)";

// "image.analysis.rulerTool".
inline constexpr params::Decl kStart = params::typed("start", "[x,y]");
inline constexpr params::Decl kEnd = params::typed("end", "[x,y]");
inline constexpr params::Decl kProtractor =
    params::typed("protractor", "[x,y]").or_value("null").opt();
inline constexpr params::Decl kClear = params::flag("clear", false);
inline constexpr params::Decl kRulerTool[] = {kStart, kEnd, kProtractor, kClear};
inline constexpr std::string_view kRulerToolNote = "(no params: read) \u2192 X/Y/W/H/angle/L1/L2";

// "image.analysis.placeScaleMarker": the bar's length in logical units, the caption's font,
// size, place and colour.
inline constexpr params::Decl kLength =
    params::typed("length", "logical units").otherwise("nice \u2248 width/5");
inline constexpr params::Decl kFont = params::typed("font", "str").opt();
inline constexpr params::Decl kFontSize = params::typed("fontSize", "pt", 12);
inline constexpr params::Decl kDisplayText = params::flag("displayText", true);
inline constexpr std::string_view kTextPositions[] = {"top", "bottom"};
inline constexpr params::Decl kTextPosition =
    params::choice("textPosition", kTextPositions, "bottom");
inline constexpr std::string_view kMarkerColors[] = {"black", "white"};
inline constexpr params::Decl kMarkerColor = params::choice("color", kMarkerColors, "black");
inline constexpr params::Decl kScaleMarker[] = {kLength,       kFont,         kFontSize,
                                                kDisplayText, kTextPosition, kMarkerColor};

// "image.analysis.straightenLayer".
inline constexpr params::Decl kCrop =
    params::flag("crop").otherwise("(active layer is the Background)");
inline constexpr params::Decl kStraighten[] = {kCrop};
inline constexpr std::string_view kStraightenNote =
    "(rotates so the ruler line is level; crop = rotate the canvas and crop to the image)";

// "image.analysis.info".
inline constexpr std::string_view kInfoNote =
    "{} \u2192 scale, ruler readout, count groups, note and log counts";

// The count commands. A group is an index, the active group when absent; a marker is its index
// in a group or the nearest within a radius of a point.
inline constexpr std::string_view kCountToolNote = "{} \u2192 count groups and markers (edit with count.*)";
inline constexpr params::Decl kX = params::typed("x", "px");
inline constexpr params::Decl kY = params::typed("y", "px");
inline constexpr params::Decl kPoint = params::typed("point", "[x,y]");
inline constexpr params::Decl kGroup = params::typed("group", "index").opt();
inline constexpr params::Decl kIndex = params::typed("index", "n");
inline constexpr params::Decl kRadius = params::typed("radius", "px", 6);
inline constexpr params::Decl kTo = params::typed("to", "[x,y]");
inline constexpr params::Decl kCountAdd[] = {kX, kY, kGroup};
inline constexpr params::Decl kCountRemove[] = {kIndex, kGroup, kX.or_object_spaced(), kY,
                                                kRadius};
inline constexpr params::Decl kCountMove[] = {kIndex, kGroup, kTo, kX.or_object_spaced(), kY, kTo};
inline constexpr params::Decl kGroupOrAll =
    params::typed("group", "index").or_value("\"all\"").otherwise("active");
inline constexpr params::Decl kCountClear[] = {kGroupOrAll};
inline constexpr params::Decl kGroupName = params::typed("name", "str").opt();
inline constexpr params::Decl kGroupColor =
    params::typed("color", "[r,g,b]").preceded_by("\"#rrggbb\"|").opt();
inline constexpr params::Decl kCountNewGroup[] = {kGroupName, kGroupColor};
inline constexpr params::Decl kActiveGroup = params::typed("group", "index").otherwise("active");
inline constexpr params::Decl kCountDeleteGroup[] = {kActiveGroup};
inline constexpr params::Decl kMarkerSize = params::typed("markerSize", "1..10").opt();
inline constexpr params::Decl kLabelSize = params::typed("labelSize", "8..72").opt();
inline constexpr params::Decl kVisible = params::flag("visible").opt();
inline constexpr params::Decl kActive = params::flag("active").opt();
inline constexpr params::Decl kCountSetGroup[] = {kActiveGroup, kGroupName, kGroupColor,
                                                  kMarkerSize,  kLabelSize, kVisible,
                                                  kActive};

// The Measurement Log commands.
inline constexpr std::string_view kLogListNote = "{} \u2192 rows and columns";
inline constexpr params::Decl kRows = params::typed("rows", "[ids]");
inline constexpr params::Decl kAll = params::typed("all", "true").or_object_unspaced();
inline constexpr params::Decl kLogDelete[] = {kRows, kAll};
inline constexpr params::Decl kPath =
    params::typed("path", "str").opt().noted("(CSV file; omitted \u2192 returns the CSV text)");
inline constexpr params::Decl kLogExport[] = {kPath, kRows.opt()};

}  // namespace corvanthel_engine::analysis_cmds::decls
