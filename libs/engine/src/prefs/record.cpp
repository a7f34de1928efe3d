// The JSON form of the preferences record and of its sections: each record's keys listed once,
// read from its object or array form and written as a value tree.
#include <algorithm>
#include <utility>

#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_base/json_record.hpp"
#include "corvanthel_engine/prefs.hpp"

namespace corvanthel_engine::prefs {

// ---- Enumerations ---------------------------------------------------------------------------

template <PrefEnum E>
json::Status from_json(const json::Value& v, json::Source source, E& out) {
  // Reads with the same names_of table that write_json uses for the enumeration, so a word that
  // was written can be read back. The type of `out` picks the table.
  return json::read_unit_enum(v, source, names_of(out), out, json::kUnit);
}

// Accepts the words of kGpuBackendNames, which are not taken from the table in diagnostic_name.
// The optional result leaves it to the caller to deal with a text that names no backend.
std::optional<GpuBackend> parse_gpu_backend(std::string_view text) {
  return kGpuBackendNames.parse(text);
}

std::string_view diagnostic_name(GpuBackend v) {
  // A table of its own next to kGpuBackendNames, so a backend added to the enumeration needs a
  // name in both.
  static constexpr auto kDiagnostic =
      enum_names<GpuBackend>("Auto", "Vulkan", "Dx12", "Metal", "Gl", "Cpu");
  return kDiagnostic.name(v);
}

// ---- Defaults -------------------------------------------------------------------------------

namespace {

// The menu items hidden until the user decides otherwise, by the same ids that "edit.menus" takes
// under "hide" and "show". The list fills a fresh MenuCustomization, and a "hidden" list in stored
// preferences takes its place. Two of the ids, "edit.menus" and "edit.toolbar", are those of
// editor commands, which are thus hidden from the menus by default while the commands themselves
// stay registered.
constexpr std::string_view kHiddenMenuItems[] = {
    "edit.checkSpelling",
    "edit.menus",
    "edit.presets.migratePresets",
    "edit.presets.presetManager",
    "edit.purge.clipboard",
    "edit.purge.videoCache",
    "edit.toggleLastState",
    "edit.toolbar",
    "edit.transform.skew",
    "file.automate.batch",
    "file.automate.createDroplet",
    "file.automate.contactSheetII",
    "file.automate.zirazozaza",
    "file.export.artboardsToPdf",
    "file.import.variableDataSets",
    "file.import.wiaSupport",
    "file.package",
    "file.placeLinked",
    "file.revert",
    "file.saveACopy",
    "file.scripts.browse",
    "file.scripts.statistics",
    "filter.adaptiveWideAngle",
    "filter.blurGallery.tiltShift",
    "filter.distort.zigZag",
    "filter.other.hsbHsl",
    "filter.pixelate.facet",
    "filter.render.flame",
    "filter.render.pictureFrame",
    "filter.render.tree",
    "filter.stylize.extrude",
    "filter.stylize.solarize",
    "filter.vanishingPoint",
    "filter.video.deInterlace",
    "image.adjustments.equalize",
    "image.adjustments.hdrToning",
    "image.calculations",
    "image.mode.duotone",
    "image.mode.multichannel",
    "image.rotation.arbitrary",
    "image.trap",
    "image.variables.dataSets",
    "layer.matting.defringe",
    "layer.new.artboard",
    "layer.new.artboardFromGroup",
    "layer.rasterize.video",
    "layer.smartObjects.convertToEmbedded",
    "layer.smartObjects.convertToLinked",
    "layer.smartObjects.revealInFinder",
    "layer.smartObjects.stackMode.entropy",
    "layer.smartObjects.stackMode.kurtosis",
    "layer.smartObjects.stackMode.mean",
    "layer.smartObjects.stackMode.skewness",
    "layer.smartObjects.stackMode.standardDeviation",
    "layer.smartObjects.stackMode.summation",
    "layer.smartObjects.stackMode.variance",
    "layer.videoLayers.insertBlankFrame",
    "layer.videoLayers.interpretFootage",
    "layer.videoLayers.reloadFrame",
    "layer.videoLayers.restoreAllFrames",
    "layer.videoLayers.restoreFrame",
    "select.focusArea",
    "select.grow",
    "select.reselect",
    "select.similar",
    "select.sky",
    "select.subject",
    "type.antiAlias.crisp",
    "type.antiAlias.none",
    "type.antiAlias.sharp",
    "type.antiAlias.smooth",
    "type.antiAlias.strong",
    "type.antiAlias.windows",
    "type.antiAlias.windowsLcd",
    "type.convertToParagraphText",
    "type.convertToPointText",
    "type.convertToShape",
    "type.createWorkPath",
    "type.fontPreviewSize.extraLarge",
    "type.fontPreviewSize.huge",
    "type.fontPreviewSize.large",
    "type.fontPreviewSize.medium",
    "type.fontPreviewSize.small",
    "type.languageOptions.defaultFeatures",
    "type.languageOptions.eastAsianFeatures",
    "type.languageOptions.middleEasternAndSouthAsianComposer",
    "type.languageOptions.middleEasternFeatures",
    "type.loadDefaultTypeStyles",
    "type.openType.contextualAlternates",
    "type.openType.discretionaryLigatures",
    "type.openType.fractions",
    "type.openType.oldstyle",
    "type.openType.ordinals",
    "type.openType.ornaments",
    "type.openType.standardLigatures",
    "type.openType.stylisticAlternates",
    "type.openType.swash",
    "type.openType.titlingAlternates",
    "type.orientation.horizontal",
    "type.orientation.vertical",
    "type.panels.character",
    "type.panels.characterStyles",
    "type.panels.glyphs",
    "type.panels.paragraph",
    "type.panels.paragraphStyles",
    "type.pasteLoremIpsum",
    "type.rasterizeTypeLayer",
    "type.replaceAllMissingFonts",
    "type.resolveMissingFonts",
    "type.saveDefaultTypeStyles",
    "type.updateAllTextLayers",
    "type.warpText",
    "view.extras",
    "view.gamutWarning",
    "view.pixelAspectRatio.anamorphic2To1",
    "view.pixelAspectRatio.d1DvNtsc",
    "view.pixelAspectRatio.d1DvNtscWidescreen",
    "view.pixelAspectRatio.d1DvPal",
    "view.pixelAspectRatio.d1DvPalWidescreen",
    "view.pixelAspectRatio.dvcproHd1080",
    "view.pixelAspectRatio.hdv1080",
    "view.proofSetup.internetStandardRgb",
    "view.proofSetup.legacyMacintoshRgb",
    "view.proofSetup.monitorRgb",
    "view.proofSetup.workingCmyPlate",
    "view.proofSetup.workingCmyk",
    "view.show.mesh",
    "view.twoHundredPercent",
    "window.arrange.cascade",
    "window.arrange.consolidateAllToTabs",
    "window.arrange.fourUp",
    "window.arrange.matchAll",
    "window.arrange.matchRotation",
    "window.arrange.sixUp",
    "window.arrange.threeUpStacked",
    "window.panel.measurementLog",
    "window.panel.modifierKeys",
    "window.panel.timeline",
    "window.workspace.essentials",
    "window.workspace.graphicAndWeb",
    "window.workspace.painting",
    "window.workspace.photography",
    "window.workspace.pixelArt",
};
// Stops the build when an item is added or lost by accident. The number has to change along with
// the list; an id swapped for another goes unnoticed.
static_assert(std::size(kHiddenMenuItems) == 143);

// Tools are named by words such as "HistoryBrush" and not by dotted ids, so these names cannot be
// mixed with the menu items above.
constexpr std::string_view kHiddenTools[] = {"Count", "HistoryBrush", "MagicEraser",
                                             "Note",  "Polygon",      "Triangle"};

// Makes owned strings out of the constant lists, because the customisations hold vectors that the
// editor commands add to, erase from and replace.
std::vector<std::string> strings(std::span<const std::string_view> list) {
  return std::vector<std::string>(list.begin(), list.end());
}

}  // namespace

// Returns a view of a constant array that lives as long as the program, so callers may keep the
// span.
std::span<const std::string_view> default_hidden_menu_items() { return kHiddenMenuItems; }
std::span<const std::string_view> default_hidden_tools() { return kHiddenTools; }

// A default-made customisation therefore hides 143 items and is not empty. The reset in the menu
// command and the reading of records both build on this: an object with "colors" but no "hidden"
// still hides the default items.
MenuCustomization::MenuCustomization() : hidden(strings(kHiddenMenuItems)) {}
// Same rule for the tool bar: without a stored "hidden" list, six tools are hidden. `order` gets
// nothing from this constructor.
ToolbarCustomization::ToolbarCustomization() : hidden(strings(kHiddenTools)) {}

// ---- Mappings -------------------------------------------------------------------------------

namespace {

using json::from_json;

// A JSON object of one value type, its keys in byte order ("a map").
template <typename V>
struct MapCodec {
  using Map = std::map<std::string, V, std::less<>>;
  // Reads the values into a local map and hands it over at the end, so an error in one value
  // leaves `out` as it was. Something other than an object is refused before any reading.
  static json::Status read(const json::Value& v, json::Source source, Map& out) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
    Map m;
    for (const auto& [key, value] : v.as_object()) {
      // Starts from the empty value of V, so a number begins at zero. There are no defaults per
      // key, unlike in a record.
      V item{};
      CORVANTHEL_TRY(from_json(value, source, item));
      m.emplace(key, std::move(item));
    }
    // Replaces the whole map and does not merge: an object with one key gives a map with one
    // entry, whatever `out` held before.
    out = std::move(m);
    return {};
  }
  // The value tree form. It must give the same keys and values as write() below, since one is used
  // for lookups by path and the other for text.
  static json::Value tree(const Map& m) {
    json::Object o;
    for (const auto& [key, value] : m) o.insert_or_assign(key, json::Value(value));
    return o;
  }
  // Sends the entries straight to the writer without building a tree first. The map is sorted, so
  // equal maps give equal text.
  static void write(json::Writer& w, const Map& m) {
    w.begin_object();
    for (const auto& [key, value] : m) w.field(key, value);
    w.end_object();
  }
};

// One mapping serves reading, building a tree and writing text; the type of `io` decides which of
// them happens. The quoted keys are the stored format: after a renamed key, older data under the
// former name is no longer found and the field falls back to its default. The order of the calls
// matters too, because the array form has no keys to go by.
template <typename IO>
void mapping(IO& io, General& v) {
  io.defaulted("colorPicker", v.color_picker);
  io.defaulted("imageInterpolation", v.image_interpolation);
  io.defaulted("beepWhenDone", v.beep_when_done);
  io.defaulted("exportClipboard", v.export_clipboard);
  io.defaulted("resizeImageDuringPlace", v.resize_image_during_place);
  io.defaulted("alwaysCreateSmartObjectsWhenPlacing", v.always_create_smart_objects_when_placing);
  io.defaulted("zoomWithScrollWheel", v.zoom_with_scroll_wheel);
  io.defaulted("animatedZoom", v.animated_zoom);
  io.defaulted("zoomResizesWindows", v.zoom_resizes_windows);
  io.defaulted("useLegacyFreeTransform", v.use_legacy_free_transform);
  io.defaulted("autoShowHomeScreen", v.auto_show_home_screen);
}
// A key may differ from its member in letter case and underscores only by convention; nothing
// checks that the two match. A key paired with the wrong member of the same type would compile and
// swap two settings.
template <typename IO>
void mapping(IO& io, Interface& v) {
  io.defaulted("theme", v.theme);
  io.defaulted("canvasColor", v.canvas_color);
  io.defaulted("canvasCustomColor", v.canvas_custom_color);
  io.defaulted("canvasBorder", v.canvas_border);
  io.defaulted("uiScale", v.ui_scale);
  io.defaulted("language", v.language);
  io.defaulted("uiFontSize", v.ui_font_size);
  io.defaulted("showChannelsInColor", v.show_channels_in_color);
  io.defaulted("dynamicColorSliders", v.dynamic_color_sliders);
  io.defaulted("showMenuColors", v.show_menu_colors);
  io.defaulted("showTooltips", v.show_tooltips);
  io.defaulted("showBoundingBoxWhenDraggingLayer", v.show_bounding_box_when_dragging_layer);
}
template <typename IO>
void mapping(IO& io, Workspace& v) {
  io.defaulted("autoCollapseIconPanels", v.auto_collapse_icon_panels);
  io.defaulted("autoShowHiddenPanels", v.auto_show_hidden_panels);
  io.defaulted("openDocumentsAsTabs", v.open_documents_as_tabs);
  io.defaulted("enableFloatingDocumentWindowDocking", v.enable_floating_document_window_docking);
  io.defaulted("largeTabs", v.large_tabs);
  io.defaulted("enableNarrowOptionsBar", v.enable_narrow_options_bar);
  io.defaulted("rememberWorkspaceChanges", v.remember_workspace_changes);
}
template <typename IO>
void mapping(IO& io, Tools& v) {
  // Interface has a "showTooltips" as well. They are two separate settings, reached as
  // "interface.showTooltips" and "tools.showTooltips".
  io.defaulted("showTooltips", v.show_tooltips);
  io.defaulted("useShiftKeyForToolSwitch", v.use_shift_key_for_tool_switch);
  io.defaulted("zoomClickedPointToCenter", v.zoom_clicked_point_to_center);
  io.defaulted("enableFlickPanning", v.enable_flick_panning);
  io.defaulted("varyRoundBrushHardnessOnHud", v.vary_round_brush_hardness_on_hud);
  io.defaulted("snapVectorToolsAndTransformsToPixelGrid",
               v.snap_vector_tools_and_transforms_to_pixel_grid);
  io.defaulted("showTransformationValues", v.show_transformation_values);
  io.defaulted("overscroll", v.overscroll);
  io.defaulted("doubleClickLayerMaskLaunchesSelectAndMask",
               v.double_click_layer_mask_launches_select_and_mask);
  io.defaulted("rightClickWithPaintingTools", v.right_click_with_painting_tools);
  io.defaulted("useTabletPressure", v.use_tablet_pressure);
}
template <typename IO>
void mapping(IO& io, HistoryLog& v) {
  io.defaulted("enabled", v.enabled);
  io.defaulted("destination", v.destination);
  io.defaulted("filePath", v.file_path);
  io.defaulted("detail", v.detail);
}
template <typename IO>
void mapping(IO& io, FileHandling& v) {
  io.defaulted("imagePreviews", v.image_previews);
  io.defaulted("lowercaseExtension", v.lowercase_extension);
  io.defaulted("saveInBackground", v.save_in_background);
  io.defaulted("autosave", v.autosave);
  io.defaulted("autosaveMinutes", v.autosave_minutes);
  io.defaulted("recoverOnLaunch", v.recover_on_launch);
  io.defaulted("ignoreExifProfileTag", v.ignore_exif_profile_tag);
  io.defaulted("askBeforeSavingLayeredTiff", v.ask_before_saving_layered_tiff);
  io.defaulted("maximizePsdCompatibility", v.maximize_psd_compatibility);
  io.defaulted("recentFileCount", v.recent_file_count);
  // The list of recent files is part of this section, so replacing the section as a whole replaces
  // the list too. "recentOpened" is kept apart, at the top level of Preferences.
  io.defaulted("recentFiles", v.recent_files);
}
template <typename IO>
void mapping(IO& io, Export& v) {
  io.defaulted("quickExportFormat", v.quick_export_format);
  io.defaulted("quickExportLocation", v.quick_export_location);
  io.defaulted("jpegQuality", v.jpeg_quality);
  io.defaulted("metadata", v.metadata);
  io.defaulted("convertToSrgb", v.convert_to_srgb);
}
template <typename IO>
void mapping(IO& io, Performance& v) {
  io.defaulted("memoryUsageMb", v.memory_usage_mb);
  io.defaulted("historyStates", v.history_states);
  io.defaulted("cacheLevels", v.cache_levels);
  io.defaulted("cacheTileSize", v.cache_tile_size);
  io.defaulted("useGpu", v.use_gpu);
  io.defaulted("renderingMode", v.rendering_mode);
  io.defaulted("gpuBackend", v.gpu_backend);
  io.defaulted("effectCacheMb", v.effect_cache_mb);
  io.defaulted("legacyCompositing", v.legacy_compositing);
}
// The record for one disk in the list of ScratchDisks. It needs its own mapping and its own record
// name so that each element can be read by itself.
template <typename IO>
void mapping(IO& io, ScratchDisk& v) {
  io.defaulted("path", v.path);
  io.defaulted("enabled", v.enabled);
}
template <typename IO>
void mapping(IO& io, ScratchDisks& v) {
  // The list is one value under one key: a stored "disks" replaces the default list, it does not
  // add to it. Within an element, a missing key takes the default of ScratchDisk.
  io.defaulted("disks", v.disks);
}
template <typename IO>
void mapping(IO& io, Cursors& v) {
  io.defaulted("painting", v.painting);
  io.defaulted("showCrosshairInBrushTip", v.show_crosshair_in_brush_tip);
  io.defaulted("showOnlyCrosshairWhilePainting", v.show_only_crosshair_while_painting);
  io.defaulted("other", v.other);
  io.defaulted("brushPreviewColor", v.brush_preview_color);
}
template <typename IO>
void mapping(IO& io, TransparencyAndGamut& v) {
  io.defaulted("gridSize", v.grid_size);
  io.defaulted("gridColors", v.grid_colors);
  io.defaulted("customLight", v.custom_light);
  io.defaulted("customDark", v.custom_dark);
  io.defaulted("gamutWarningColor", v.gamut_warning_color);
  io.defaulted("gamutWarningOpacity", v.gamut_warning_opacity);
}
template <typename IO>
void mapping(IO& io, UnitsAndRulers& v) {
  io.defaulted("rulers", v.rulers);
  io.defaulted("typeUnits", v.type_units);
  io.defaulted("columnWidth", v.column_width);
  io.defaulted("gutter", v.gutter);
  io.defaulted("printResolution", v.print_resolution);
  io.defaulted("screenResolution", v.screen_resolution);
  io.defaulted("pointSize", v.point_size);
}
template <typename IO>
void mapping(IO& io, GuidesGridAndSlices& v) {
  io.defaulted("guideColor", v.guide_color);
  io.defaulted("guideStyle", v.guide_style);
  io.defaulted("smartGuideColor", v.smart_guide_color);
  io.defaulted("gridColor", v.grid_color);
  io.defaulted("gridStyle", v.grid_style);
  io.defaulted("gridlineEvery", v.gridline_every);
  io.defaulted("gridUnit", v.grid_unit);
  io.defaulted("subdivisions", v.subdivisions);
  io.defaulted("sliceColor", v.slice_color);
  io.defaulted("showSliceNumbers", v.show_slice_numbers);
}
template <typename IO>
void mapping(IO& io, PlugIns& v) {
  io.defaulted("useAdditionalPluginsFolder", v.use_additional_plugins_folder);
  io.defaulted("additionalPluginsFolder", v.additional_plugins_folder);
  io.defaulted("showExtensionPanels", v.show_extension_panels);
  io.defaulted("allowScriptsToConnect", v.allow_scripts_to_connect);
  io.defaulted("generatorEnabled", v.generator_enabled);
}
// The C++ name differs from the key: Preferences stores this record under "type", while an invalid
// type message calls it "struct TypePrefs".
template <typename IO>
void mapping(IO& io, TypePrefs& v) {
  io.defaulted("smartQuotes", v.smart_quotes);
  io.defaulted("missingGlyphProtection", v.missing_glyph_protection);
  io.defaulted("showFontNamesInEnglish", v.show_font_names_in_english);
  io.defaulted("useEscToCommit", v.use_esc_to_commit);
  io.defaulted("textEngine", v.text_engine);
  io.defaulted("fontPreview", v.font_preview);
  io.defaulted("fillNewTypeLayersWithPlaceholder", v.fill_new_type_layers_with_placeholder);
  io.defaulted("recentFonts", v.recent_fonts);
}
template <typename IO>
void mapping(IO& io, EnhancedControls& v) {
  io.defaulted("scrubbySliderAcceleration", v.scrubby_slider_acceleration);
  io.defaulted("touchGestures", v.touch_gestures);
  io.defaulted("zoomWithTrackpadPinch", v.zoom_with_trackpad_pinch);
  io.defaulted("rotateViewWithTrackpad", v.rotate_view_with_trackpad);
}
template <typename IO>
void mapping(IO& io, RawDefaults& v) {
  io.defaulted("colorSpace", v.color_space);
  io.defaulted("bitDepth", v.bit_depth);
  io.defaulted("resolution", v.resolution);
  io.defaulted("sharpenFor", v.sharpen_for);
  io.defaulted("openAsSmartObject", v.open_as_smart_object);
  io.defaulted("applyAutoTone", v.apply_auto_tone);
}
template <typename IO>
void mapping(IO& io, Integrations& v) {
  io.defaulted("allowAgentControl", v.allow_agent_control);
  io.defaulted("controlPort", v.control_port);
}
// A stored customisation without "defaultsVersion" predates the versioning: version 0.
template <typename IO>
void mapping(IO& io, MenuCustomization& v) {
  // Without this key the list from the constructor stays, so the default items are hidden. An
  // empty list is a choice of its own and hides nothing.
  io.defaulted("hidden", v.hidden);
  // Plain `defaulted` would fill in the version of a fresh customisation, and older data would
  // then pass for current. The explicit 0 keeps the two apart.
  io.defaulted_to("defaultsVersion", v.defaults_version, 0u);
  io.defaulted_with("colors", v.colors, MapCodec<std::string>{});
}
template <typename IO>
void mapping(IO& io, ToolbarCustomization& v) {
  io.defaulted("hidden", v.hidden);
  // Handled as for the menus: the fallback is 0 and not the version of a fresh record, which tells
  // stored data without a version from new data.
  io.defaulted_to("defaultsVersion", v.defaults_version, 0u);
  io.defaulted("order", v.order);
}
template <typename IO>
void mapping(IO& io, ScriptBinding& v) {
  io.defaulted("event", v.event);
  io.defaulted("name", v.name);
  // Neither the script nor the steps has a default to stand in for it, so a binding may come
  // without either. Code that runs a binding has to look at which of them is present.
  io.optional("script", v.script);
  io.optional("steps", v.steps);
}
template <typename IO>
void mapping(IO& io, ScriptEvents& v) {
  io.defaulted("enabled", v.enabled);
  io.defaulted("bindings", v.bindings);
}
// The top level of the stored preferences. Each section is itself a record, so defaults work at
// both levels: {"performance":{"useGpu":false}} changes one field, keeps the other performance
// defaults and leaves the other sections at theirs. "colorSettings" is not among the keys, because
// the session holds those settings outside this record.
template <typename IO>
void mapping(IO& io, Preferences& v) {
  io.defaulted("general", v.general);
  io.defaulted("interface", v.interface);
  io.defaulted("workspace", v.workspace);
  io.defaulted("tools", v.tools);
  io.defaulted("historyLog", v.history_log);
  io.defaulted("fileHandling", v.file_handling);
  // The member has a trailing underscore because `export` is a C++ keyword. The key is written
  // without it, so paths use "export".
  io.defaulted("export", v.export_);
  io.defaulted("performance", v.performance);
  io.defaulted("scratchDisks", v.scratch_disks);
  io.defaulted("cursors", v.cursors);
  io.defaulted("transparencyAndGamut", v.transparency_and_gamut);
  io.defaulted("unitsAndRulers", v.units_and_rulers);
  io.defaulted("guidesGridAndSlices", v.guides_grid_and_slices);
  io.defaulted("plugIns", v.plug_ins);
  io.defaulted("type", v.type);
  io.defaulted("enhancedControls", v.enhanced_controls);
  io.defaulted("rawDefaults", v.raw_defaults);
  io.defaulted("integrations", v.integrations);
  // Holds overrides only, from an entry's id to its shortcut text. An empty text is a real entry
  // that marks a removed shortcut and must survive saving, otherwise the default would come back.
  io.defaulted_with("shortcuts", v.shortcuts, MapCodec<std::string>{});
  // The values are unsigned 64-bit numbers, read and written with the same codec as the text maps.
  io.defaulted_with("recentOpened", v.recent_opened, MapCodec<std::uint64_t>{});
  io.defaulted("menus", v.menus);
  io.defaulted("toolbar", v.toolbar);
  io.defaulted("userDictionary", v.user_dictionary);
  // The values here are raw JSON, as for "dialogs" below. This mapping asks nothing of their inner
  // shape, so code that uses them must check what it finds.
  io.defaulted_with("workspaces", v.workspaces, MapCodec<json::Value>{});
  io.defaulted("workspaceLocked", v.workspace_locked);
  io.defaulted("panelLayout", v.panel_layout);
  io.defaulted_with("dialogs", v.dialogs, MapCodec<json::Value>{});
  io.defaulted("scriptEvents", v.script_events);
  io.defaulted("recentNewDocuments", v.recent_new_documents);
}

// Wraps the overloaded mapping templates in one object, since an overload set cannot be passed as
// an argument. The overload is picked by the type of `v` when the lambda is called.
constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

// The record name in "invalid type" messages; empty for a type that is no record here.
template <typename T>
inline constexpr std::string_view kRecordName{};
// Listing a type here does two things: it supplies the name for error messages, with #T turning
// General into "struct General", and it makes the type satisfy PrefRecord. A record with a mapping
// but no line below is not picked up by the templates that follow.
#define CORVANTHEL_PREFS_RECORD(T) \
  template <>                      \
  inline constexpr std::string_view kRecordName<T> = "struct " #T;
// The list includes the element types ScratchDisk and ScriptBinding as well as the sections,
// because the elements of a list are read and written through the same templates.
CORVANTHEL_PREFS_RECORD(General)
CORVANTHEL_PREFS_RECORD(Interface)
CORVANTHEL_PREFS_RECORD(Workspace)
CORVANTHEL_PREFS_RECORD(Tools)
CORVANTHEL_PREFS_RECORD(HistoryLog)
CORVANTHEL_PREFS_RECORD(FileHandling)
CORVANTHEL_PREFS_RECORD(Export)
CORVANTHEL_PREFS_RECORD(Performance)
CORVANTHEL_PREFS_RECORD(ScratchDisk)
CORVANTHEL_PREFS_RECORD(ScratchDisks)
CORVANTHEL_PREFS_RECORD(Cursors)
CORVANTHEL_PREFS_RECORD(TransparencyAndGamut)
CORVANTHEL_PREFS_RECORD(UnitsAndRulers)
CORVANTHEL_PREFS_RECORD(GuidesGridAndSlices)
CORVANTHEL_PREFS_RECORD(PlugIns)
CORVANTHEL_PREFS_RECORD(TypePrefs)
CORVANTHEL_PREFS_RECORD(EnhancedControls)
CORVANTHEL_PREFS_RECORD(RawDefaults)
CORVANTHEL_PREFS_RECORD(Integrations)
CORVANTHEL_PREFS_RECORD(MenuCustomization)
CORVANTHEL_PREFS_RECORD(ToolbarCustomization)
CORVANTHEL_PREFS_RECORD(ScriptBinding)
CORVANTHEL_PREFS_RECORD(ScriptEvents)
CORVANTHEL_PREFS_RECORD(Preferences)
#undef CORVANTHEL_PREFS_RECORD

template <typename T>
concept PrefRecord = !kRecordName<T>.empty();

}  // namespace

// Every record starts from its defaults, so an absent key keeps the default value.
template <PrefRecord T>
json::Status from_json(const json::Value& v, json::Source source, T& out) {
  // T{} supplies the values for absent keys, so an empty object reads as a fresh record. Nested
  // records come back through this template with defaults of their own type.
  return json::read_record(v, source, kRecordName<T>, out, kMapping, T{});
}

template <PrefRecord T>
json::Value to_json(const T& v) {
  // Builds a tree for lookups by path. It shares kMapping with the reader and the text writer, so
  // the three cannot differ in their keys.
  return json::tree_record(v, kMapping);
}

template <PrefEnum E>
void write_json(json::Writer& w, E v) {
  // An enumeration is stored as its word, not as its number, so reordering the enumerators does
  // not change the meaning of stored data. Renaming a word does.
  w.string(names_of(v).name(v));
}

template <PrefRecord T>
void write_json(json::Writer& w, const T& v) {
  // Writes the record as text without a tree in between. Nested records and enumerations reach the
  // write_json overloads here in turn.
  json::write_record(w, v, kMapping);
}

// The writer appends to `out`, which must therefore be declared before it and outlive it. Nothing
// may be read from the string until write_json has returned.
std::string write_compact(const Preferences& prefs) {
  std::string out;
  json::Writer w(out, json::Writer::Layout::Compact);
  write_json(w, prefs);
  return out;
}

// Builds a new tree on each call. A caller that looks up a pointer in it has to keep the tree in a
// variable, or copy the value within the same statement.
json::Value Preferences::to_json() const { return json::tree_record(*this, kMapping); }

namespace {

// The common step behind the public read functions: it reads a record from a value tree and turns
// a JSON error into an EngineError that carries its text.
template <PrefRecord T>
Result<T> read_tree(const json::Value& value) {
  // A local record takes the input, so after an error the caller gets the message alone and never
  // a half-read record.
  T out;
  if (auto read = from_json(value, json::Source::Tree, out); !read)
    return std::unexpected(EngineError::failed(json::to_string(read.error())));
  return out;
}

}  // namespace

// A plain function around the template, which is defined in this .cpp and so is out of reach for
// other files. Missing sections are filled with defaults; a value of the wrong type fails the
// whole read.
Result<Preferences> read_preferences(const json::Value& value) {
  return read_tree<Preferences>(value);
}

// For this type the plain function is preferred over the to_json template above, and other files
// can link to it. Both go through kMapping and give the same tree.
json::Value to_json(const MenuCustomization& v) { return json::tree_record(v, kMapping); }
json::Value to_json(const ToolbarCustomization& v) { return json::tree_record(v, kMapping); }
// Reads a menu customisation by itself, outside the full preferences. The same rules hold: no
// "hidden" gives the default items and no "defaultsVersion" gives 0.
Result<MenuCustomization> read_menus(const json::Value& value) {
  return read_tree<MenuCustomization>(value);
}
// The tool bar counterpart of read_menus, with the default hidden tools standing in for a missing
// "hidden".
Result<ToolbarCustomization> read_toolbar(const json::Value& value) {
  return read_tree<ToolbarCustomization>(value);
}

}  // namespace corvanthel_engine::prefs
