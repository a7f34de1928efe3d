// Preferences: the record of every user setting (eighteen sections, the menu and tool bar
// customisations, shortcut overrides and the interface's stored data), its JSON form, dotted
// preference paths with their validation, and shortcut texts.
//
// Plain values; the session owns one record. The functions that take no record (paths, tables,
// `parse_hex`, `normalize_shortcut`) keep no state and may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine::prefs {

namespace json = corvanthel_base::json;
using corvanthel_base::enum_names;

// The preference sections with their titles (English), in the order the Preferences dialog
// lists them; one section command each.
struct Section {
  std::string_view key;
  std::string_view title;
};
inline constexpr std::array<Section, 18> SECTIONS = {{
    {"general", "General"},
    {"interface", "Interface"},
    {"workspace", "Workspace"},
    {"tools", "Tools"},
    {"historyLog", "History Log"},
    {"fileHandling", "File Handling"},
    {"export", "Export"},
    {"performance", "Performance"},
    {"scratchDisks", "Scratch Disks"},
    {"cursors", "Cursors"},
    {"transparencyAndGamut", "Transparency & Gamut"},
    {"unitsAndRulers", "Units & Rulers"},
    {"guidesGridAndSlices", "Guides, Grid & Slices"},
    {"plugIns", "Plug-ins"},
    {"type", "Type"},
    {"enhancedControls", "Enhanced Controls"},
    {"rawDefaults", "Camera Raw Defaults"},
    {"integrations", "Integrations"},
}};


// ---- Enumerations ---------------------------------------------------------------------------
// Each is read and written as its text; `name`, `parse_enum<E>` and `enum_texts<E>` give the
// texts below.

enum class ColorPicker : std::uint8_t { Ondrel, System };
enum class Interpolation : std::uint8_t {
  BicubicAutomatic,
  NearestNeighbor,
  Bilinear,
  Bicubic,
  BicubicSmoother,
  BicubicSharper,
  PreserveDetails
};
enum class Theme : std::uint8_t { Ondrel, Midnight, Anthracite, Slate, Pearl, Aubergine, Ocean };
enum class CanvasColor : std::uint8_t { Default, Black, DarkGray, MediumGray, LightGray, Custom };
enum class CanvasBorder : std::uint8_t { DropShadow, Line, None };
enum class UiScale : std::uint8_t { Auto, P75, P100, P125, P150, P175, P200, P250, P300 };
enum class UiFontSize : std::uint8_t { Tiny, Small, Medium, Large, ExtraLarge };
enum class RightClickPaint : std::uint8_t { BrushPicker, Erase };
enum class LogDestination : std::uint8_t { Metadata, TextFile, Both };
enum class LogDetail : std::uint8_t { SessionsOnly, Concise, Detailed };
enum class PaintingCursor : std::uint8_t { Standard, Precise, NormalTip, FullSizeTip };
enum class OtherCursor : std::uint8_t { Standard, Precise };
enum class Ask : std::uint8_t { Always, Never, Prompt };
enum class QuickExportFormat : std::uint8_t { Png, Jpg, Gif, Webp };
enum class ExportLocation : std::uint8_t { Ask, SameFolder };
enum class ExportMetadata : std::uint8_t { None, Copyright, All };
enum class RenderingMode : std::uint8_t { Auto, Gpu, Cpu };
enum class GpuBackend : std::uint8_t { Auto, Vulkan, Dx12, Metal, Gl, Cpu };
enum class CheckerSize : std::uint8_t { None, Small, Medium, Large };
enum class CheckerColors : std::uint8_t {
  Light,
  Medium,
  Dark,
  Red,
  Orange,
  Green,
  Blue,
  Purple,
  Custom
};
enum class Unit : std::uint8_t { Pixels, Inches, Cm, Mm, Points, Picas, Percent };
enum class TypeUnit : std::uint8_t { Points, Pixels, Mm };
enum class PointSize : std::uint8_t { PostScript, Traditional };
enum class LineStyle : std::uint8_t { Lines, DashedLines, Dots };
enum class TextEngine : std::uint8_t { Modern, EastAsian, WorldReady };
enum class FontPreview : std::uint8_t { Off, Small, Medium, Large, ExtraLarge, Huge };
enum class RawColorSpace : std::uint8_t { Srgb, ClayRgb, ProPhoto, DisplayP3 };
enum class RawDepth : std::uint8_t { D8, D16 };
enum class RawSharpen : std::uint8_t { None, Screen, Glossy, Matte };

// clang-format off
inline constexpr auto kColorPickerNames = enum_names<ColorPicker>("ondrel", "system");
inline constexpr auto kInterpolationNames = enum_names<Interpolation>(
    "bicubicAutomatic", "nearestNeighbor", "bilinear", "bicubic", "bicubicSmoother", "bicubicSharper",
    "preserveDetails");
inline constexpr auto kThemeNames =
    enum_names<Theme>("ondrel", "midnight", "anthracite", "slate", "pearl", "aubergine", "ocean");
inline constexpr auto kCanvasColorNames =
    enum_names<CanvasColor>("default", "black", "darkGray", "mediumGray", "lightGray", "custom");
inline constexpr auto kCanvasBorderNames = enum_names<CanvasBorder>("dropShadow", "line", "none");
inline constexpr auto kUiScaleNames =
    enum_names<UiScale>("auto", "75", "100", "125", "150", "175", "200", "250", "300");
inline constexpr auto kUiFontSizeNames = enum_names<UiFontSize>("tiny", "small", "medium", "large", "extraLarge");
inline constexpr auto kRightClickPaintNames = enum_names<RightClickPaint>("brushPicker", "erase");
inline constexpr auto kLogDestinationNames = enum_names<LogDestination>("metadata", "textFile", "both");
inline constexpr auto kLogDetailNames = enum_names<LogDetail>("sessionsOnly", "concise", "detailed");
inline constexpr auto kPaintingCursorNames =
    enum_names<PaintingCursor>("standard", "precise", "normalTip", "fullSizeTip");
inline constexpr auto kOtherCursorNames = enum_names<OtherCursor>("standard", "precise");
inline constexpr auto kAskNames = enum_names<Ask>("always", "never", "ask");
inline constexpr auto kQuickExportFormatNames = enum_names<QuickExportFormat>("png", "jpg", "gif", "webp");
inline constexpr auto kExportLocationNames = enum_names<ExportLocation>("ask", "sameFolder");
inline constexpr auto kExportMetadataNames = enum_names<ExportMetadata>("none", "copyright", "all");
inline constexpr auto kRenderingModeNames = enum_names<RenderingMode>("auto", "gpu", "cpu");
inline constexpr auto kGpuBackendNames = enum_names<GpuBackend>("auto", "vulkan", "dx12", "metal", "gl", "cpu");
inline constexpr auto kCheckerSizeNames = enum_names<CheckerSize>("none", "small", "medium", "large");
inline constexpr auto kCheckerColorsNames = enum_names<CheckerColors>(
    "light", "medium", "dark", "red", "orange", "green", "blue", "purple", "custom");
inline constexpr auto kUnitNames = enum_names<Unit>("pixels", "inches", "cm", "mm", "points", "picas", "percent");
inline constexpr auto kTypeUnitNames = enum_names<TypeUnit>("points", "pixels", "mm");
inline constexpr auto kPointSizeNames = enum_names<PointSize>("postScript", "traditional");
inline constexpr auto kLineStyleNames = enum_names<LineStyle>("lines", "dashedLines", "dots");
inline constexpr auto kTextEngineNames = enum_names<TextEngine>("modern", "eastAsian", "worldReady");
inline constexpr auto kFontPreviewNames =
    enum_names<FontPreview>("off", "small", "medium", "large", "extraLarge", "huge");
inline constexpr auto kRawColorSpaceNames = enum_names<RawColorSpace>("srgb", "clayRgb", "proPhoto", "displayP3");
inline constexpr auto kRawDepthNames = enum_names<RawDepth>("8", "16");
inline constexpr auto kRawSharpenNames = enum_names<RawSharpen>("none", "screen", "glossy", "matte");

constexpr const auto& names_of(ColorPicker) { return kColorPickerNames; }
constexpr const auto& names_of(Interpolation) { return kInterpolationNames; }
constexpr const auto& names_of(Theme) { return kThemeNames; }
constexpr const auto& names_of(CanvasColor) { return kCanvasColorNames; }
constexpr const auto& names_of(CanvasBorder) { return kCanvasBorderNames; }
constexpr const auto& names_of(UiScale) { return kUiScaleNames; }
constexpr const auto& names_of(UiFontSize) { return kUiFontSizeNames; }
constexpr const auto& names_of(RightClickPaint) { return kRightClickPaintNames; }
constexpr const auto& names_of(LogDestination) { return kLogDestinationNames; }
constexpr const auto& names_of(LogDetail) { return kLogDetailNames; }
constexpr const auto& names_of(PaintingCursor) { return kPaintingCursorNames; }
constexpr const auto& names_of(OtherCursor) { return kOtherCursorNames; }
constexpr const auto& names_of(Ask) { return kAskNames; }
constexpr const auto& names_of(QuickExportFormat) { return kQuickExportFormatNames; }
constexpr const auto& names_of(ExportLocation) { return kExportLocationNames; }
constexpr const auto& names_of(ExportMetadata) { return kExportMetadataNames; }
constexpr const auto& names_of(RenderingMode) { return kRenderingModeNames; }
constexpr const auto& names_of(GpuBackend) { return kGpuBackendNames; }
constexpr const auto& names_of(CheckerSize) { return kCheckerSizeNames; }
constexpr const auto& names_of(CheckerColors) { return kCheckerColorsNames; }
constexpr const auto& names_of(Unit) { return kUnitNames; }
constexpr const auto& names_of(TypeUnit) { return kTypeUnitNames; }
constexpr const auto& names_of(PointSize) { return kPointSizeNames; }
constexpr const auto& names_of(LineStyle) { return kLineStyleNames; }
constexpr const auto& names_of(TextEngine) { return kTextEngineNames; }
constexpr const auto& names_of(FontPreview) { return kFontPreviewNames; }
constexpr const auto& names_of(RawColorSpace) { return kRawColorSpaceNames; }
constexpr const auto& names_of(RawDepth) { return kRawDepthNames; }
constexpr const auto& names_of(RawSharpen) { return kRawSharpenNames; }
// clang-format on

template <typename E>
concept PrefEnum = std::is_enum_v<E> && requires(E e) {
  names_of(e);
};

// The text of `v`.
template <PrefEnum E>
constexpr std::string_view name(E v) {
  return names_of(v).name(v);
}
// The value whose text equals `text` exactly, or none.
template <PrefEnum E>
constexpr std::optional<E> parse_enum(std::string_view text) {
  return names_of(E{}).parse(text);
}
// Every text of E in value order.
template <PrefEnum E>
constexpr std::span<const std::string_view> enum_texts() {
  return names_of(E{}).names;
}

// The backend named exactly `text` (no trimming, case-sensitive); none for every other text.
std::optional<GpuBackend> parse_gpu_backend(std::string_view text);
// "Auto", "Vulkan", "Dx12", "Metal", "Gl", "Cpu".
std::string_view diagnostic_name(GpuBackend v);

// ---- Sections -------------------------------------------------------------------------------

struct General {
  ColorPicker color_picker = ColorPicker::Ondrel;
  Interpolation image_interpolation = Interpolation::BicubicAutomatic;
  bool beep_when_done = false;
  bool export_clipboard = true;
  bool resize_image_during_place = true;
  bool always_create_smart_objects_when_placing = true;
  bool zoom_with_scroll_wheel = false;
  bool animated_zoom = true;
  bool zoom_resizes_windows = false;
  bool use_legacy_free_transform = false;
  bool auto_show_home_screen = true;
  friend bool operator==(const General&, const General&) = default;
};

struct Interface {
  Theme theme = Theme::Ondrel;
  CanvasColor canvas_color = CanvasColor::Default;
  std::string canvas_custom_color = "#282828";
  CanvasBorder canvas_border = CanvasBorder::DropShadow;
  UiScale ui_scale = UiScale::Auto;
  std::string language = "auto";  // the system's language
  UiFontSize ui_font_size = UiFontSize::Small;
  bool show_channels_in_color = false;
  bool dynamic_color_sliders = true;
  bool show_menu_colors = true;
  bool show_tooltips = true;
  bool show_bounding_box_when_dragging_layer = false;
  friend bool operator==(const Interface&, const Interface&) = default;
};

struct Workspace {
  bool auto_collapse_icon_panels = false;
  bool auto_show_hidden_panels = true;
  bool open_documents_as_tabs = true;
  bool enable_floating_document_window_docking = true;
  bool large_tabs = false;
  bool enable_narrow_options_bar = false;
  bool remember_workspace_changes = true;
  friend bool operator==(const Workspace&, const Workspace&) = default;
};

struct Tools {
  bool show_tooltips = true;
  bool use_shift_key_for_tool_switch = false;
  bool zoom_clicked_point_to_center = false;
  bool enable_flick_panning = true;
  bool vary_round_brush_hardness_on_hud = true;
  bool snap_vector_tools_and_transforms_to_pixel_grid = true;
  bool show_transformation_values = true;
  bool overscroll = true;
  bool double_click_layer_mask_launches_select_and_mask = true;
  RightClickPaint right_click_with_painting_tools = RightClickPaint::BrushPicker;
  bool use_tablet_pressure = true;
  friend bool operator==(const Tools&, const Tools&) = default;
};

struct HistoryLog {
  bool enabled = false;
  LogDestination destination = LogDestination::Metadata;
  std::string file_path;
  LogDetail detail = LogDetail::Concise;
  friend bool operator==(const HistoryLog&, const HistoryLog&) = default;
};

struct FileHandling {
  Ask image_previews = Ask::Always;
  bool lowercase_extension = true;
  bool save_in_background = true;
  bool autosave = true;
  std::uint32_t autosave_minutes = 10;
  bool recover_on_launch = true;
  bool ignore_exif_profile_tag = false;
  bool ask_before_saving_layered_tiff = true;
  Ask maximize_psd_compatibility = Ask::Always;
  std::uint32_t recent_file_count = 20;
  std::vector<std::string> recent_files;
  friend bool operator==(const FileHandling&, const FileHandling&) = default;
};

struct Export {
  QuickExportFormat quick_export_format = QuickExportFormat::Png;
  ExportLocation quick_export_location = ExportLocation::Ask;
  std::uint32_t jpeg_quality = 85;
  ExportMetadata metadata = ExportMetadata::Copyright;
  bool convert_to_srgb = true;
  friend bool operator==(const Export&, const Export&) = default;
};

struct Performance {
  std::uint32_t memory_usage_mb = 8192;  // undo byte budget of each document, in MiB
  std::uint32_t history_states = 50;     // undo states kept per document (at least 1 is used)
  std::uint32_t cache_levels = 4;
  std::uint32_t cache_tile_size = 8192;
  bool use_gpu = true;
  std::optional<RenderingMode> rendering_mode;  // none: derived from `use_gpu` and `gpu_backend`
  GpuBackend gpu_backend = GpuBackend::Auto;
  std::uint32_t effect_cache_mb = 768;  // effect-map cache budget, in MiB
  bool legacy_compositing = false;
  friend bool operator==(const Performance&, const Performance&) = default;
};

struct ScratchDisk {
  std::string path;  // "(system temp)" names the system's temporary folder
  bool enabled = false;
  friend bool operator==(const ScratchDisk&, const ScratchDisk&) = default;
};

struct ScratchDisks {
  std::vector<ScratchDisk> disks{ScratchDisk{"(system temp)", true}};
  friend bool operator==(const ScratchDisks&, const ScratchDisks&) = default;
};

struct Cursors {
  PaintingCursor painting = PaintingCursor::NormalTip;
  bool show_crosshair_in_brush_tip = false;
  bool show_only_crosshair_while_painting = false;
  OtherCursor other = OtherCursor::Standard;
  std::string brush_preview_color = "#ff0000";
  friend bool operator==(const Cursors&, const Cursors&) = default;
};

struct TransparencyAndGamut {
  CheckerSize grid_size = CheckerSize::Medium;
  CheckerColors grid_colors = CheckerColors::Light;
  std::string custom_light = "#ffffff";
  std::string custom_dark = "#cccccc";
  std::string gamut_warning_color = "#808080";
  std::uint32_t gamut_warning_opacity = 100;
  friend bool operator==(const TransparencyAndGamut&, const TransparencyAndGamut&) = default;
};

struct UnitsAndRulers {
  Unit rulers = Unit::Pixels;
  TypeUnit type_units = TypeUnit::Points;
  double column_width = 180.0;
  double gutter = 12.0;
  double print_resolution = 300.0;
  double screen_resolution = 72.0;
  PointSize point_size = PointSize::PostScript;
  friend bool operator==(const UnitsAndRulers&, const UnitsAndRulers&) = default;
};

struct GuidesGridAndSlices {
  std::string guide_color = "#4affff";
  LineStyle guide_style = LineStyle::Lines;
  std::string smart_guide_color = "#ff00ff";
  std::string grid_color = "#8c8c8c";
  LineStyle grid_style = LineStyle::Lines;
  double gridline_every = 1.0;
  Unit grid_unit = Unit::Inches;
  std::uint32_t subdivisions = 4;
  std::string slice_color = "#38b5ff";
  bool show_slice_numbers = true;
  friend bool operator==(const GuidesGridAndSlices&, const GuidesGridAndSlices&) = default;
};

struct PlugIns {
  bool use_additional_plugins_folder = false;
  std::string additional_plugins_folder;
  bool show_extension_panels = true;
  bool allow_scripts_to_connect = false;
  bool generator_enabled = false;
  friend bool operator==(const PlugIns&, const PlugIns&) = default;
};

struct TypePrefs {
  bool smart_quotes = true;
  bool missing_glyph_protection = true;
  bool show_font_names_in_english = true;
  bool use_esc_to_commit = true;
  TextEngine text_engine = TextEngine::WorldReady;
  FontPreview font_preview = FontPreview::Medium;
  bool fill_new_type_layers_with_placeholder = true;
  std::uint32_t recent_fonts = 10;
  friend bool operator==(const TypePrefs&, const TypePrefs&) = default;
};

struct EnhancedControls {
  bool scrubby_slider_acceleration = true;
  bool touch_gestures = true;
  bool zoom_with_trackpad_pinch = true;
  bool rotate_view_with_trackpad = false;
  friend bool operator==(const EnhancedControls&, const EnhancedControls&) = default;
};

struct RawDefaults {
  RawColorSpace color_space = RawColorSpace::ClayRgb;
  RawDepth bit_depth = RawDepth::D16;
  double resolution = 300.0;
  RawSharpen sharpen_for = RawSharpen::None;
  bool open_as_smart_object = false;
  bool apply_auto_tone = false;
  friend bool operator==(const RawDefaults&, const RawDefaults&) = default;
};

struct Integrations {
  bool allow_agent_control = true;
  std::uint32_t control_port = 0;
  friend bool operator==(const Integrations&, const Integrations&) = default;
};

using StringMap = std::map<std::string, std::string, std::less<>>;

// The revision of the built-in menu and tool bar defaults.
inline constexpr std::uint32_t kCustomizationVersion = 6;

// The 143 command ids hidden from the menus by default, in order.
std::span<const std::string_view> default_hidden_menu_items();
// The six tools hidden from the tool bar by default, in order.
std::span<const std::string_view> default_hidden_tools();

struct MenuCustomization {
  std::vector<std::string> hidden;  // command ids hidden from the menus
  std::uint32_t defaults_version = kCustomizationVersion;
  StringMap colors;  // command id to colour name
  // The default hidden list, version 6, no colours.
  MenuCustomization();
  friend bool operator==(const MenuCustomization&, const MenuCustomization&) = default;
};

struct ToolbarCustomization {
  std::vector<std::string> hidden;  // tools hidden from the tool bar
  std::uint32_t defaults_version = kCustomizationVersion;
  std::vector<std::string> order;  // tool names in tool bar order
  // The six default hidden tools, version 6, no order.
  ToolbarCustomization();
  friend bool operator==(const ToolbarCustomization&, const ToolbarCustomization&) = default;
};

// ---- Script events --------------------------------------------------------------------------

// A binding of an event id (or "everything") to a script file or to a step list. The steps are
// kept exactly as they were given and are read when the binding runs; when present they are
// used and the script is not.
struct ScriptBinding {
  std::string event;
  std::string name;
  std::optional<std::string> script;
  std::optional<json::Value> steps;
  friend bool operator==(const ScriptBinding&, const ScriptBinding&) = default;
};

// The "scriptEvents" settings: a master switch (off by default) and the bindings in order.
struct ScriptEvents {
  bool enabled = false;
  std::vector<ScriptBinding> bindings;
  friend bool operator==(const ScriptEvents&, const ScriptEvents&) = default;
};

// ---- The record -----------------------------------------------------------------------------

// A colour of a colour preference.
struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

struct Preferences {
  General general;
  Interface interface;
  Workspace workspace;
  Tools tools;
  HistoryLog history_log;
  FileHandling file_handling;
  Export export_;
  Performance performance;
  ScratchDisks scratch_disks;
  Cursors cursors;
  TransparencyAndGamut transparency_and_gamut;
  UnitsAndRulers units_and_rulers;
  GuidesGridAndSlices guides_grid_and_slices;
  PlugIns plug_ins;
  TypePrefs type;
  EnhancedControls enhanced_controls;
  RawDefaults raw_defaults;
  Integrations integrations;
  StringMap shortcuts;  // command id to shortcut text in normal form; empty: no shortcut
  std::map<std::string, std::uint64_t, std::less<>> recent_opened;
  MenuCustomization menus;
  ToolbarCustomization toolbar;
  std::vector<std::string> user_dictionary;
  std::map<std::string, json::Value, std::less<>> workspaces;
  bool workspace_locked = false;
  json::Value panel_layout;  // opaque; null when none was stored
  std::map<std::string, json::Value, std::less<>> dialogs;
  ScriptEvents script_events;
  std::vector<json::Value> recent_new_documents;

  friend bool operator==(const Preferences&, const Preferences&) = default;

  // The JSON object of all 29 keys (members in byte order of their keys).
  [[nodiscard]] json::Value to_json() const;

  // Changes the preference at `path` to `value` after the checks of its path (ranges, choices,
  // colours, the language code, shortcuts), then reads the whole changed JSON form back; on
  // failure the record is unchanged and the error (failed) says why.
  [[nodiscard]] Result<void> set(std::string_view path, json::Value value);
  // Restores the whole record (no or empty path), one section or one key to its default.
  [[nodiscard]] Result<void> reset(std::optional<std::string_view> path);
  // The effective shortcut of command `id`: its override (none when empty), else `fallback`.
  [[nodiscard]] std::optional<std::string> shortcut(std::string_view id,
                                                    std::optional<std::string_view> fallback) const;
};

// The record as compact JSON text (no white space), members in the record's declaration order
// rather than in byte order.
[[nodiscard]] std::string write_compact(const Preferences& prefs);

// Reads a record from its object or array form; absent keys take their defaults, unknown keys
// are skipped. The error is failed with the reader's text ("invalid type: null, expected struct
// General").
[[nodiscard]] Result<Preferences> read_preferences(const json::Value& value);

// A menu or tool bar customisation in its JSON object form (as a saved workspace keeps it), and
// read back from its object or array form the same way.
[[nodiscard]] json::Value to_json(const MenuCustomization& v);
[[nodiscard]] json::Value to_json(const ToolbarCustomization& v);
[[nodiscard]] Result<MenuCustomization> read_menus(const json::Value& value);
[[nodiscard]] Result<ToolbarCustomization> read_toolbar(const json::Value& value);

// ---- Paths ----------------------------------------------------------------------------------

// The value at the dotted `path` inside `root` (the root itself for the empty path), or null.
// Below "shortcuts." and "menus.colors." the rest of the path is one key.
[[nodiscard]] const json::Value* get_path(const json::Value& root, std::string_view path);
// Sets the value at `path`; only keys below "shortcuts" and "menus.colors" may be created. On
// failure `root` is unchanged and the error is failed with why.
[[nodiscard]] Result<void> set_path(json::Value& root, std::string_view path, json::Value value);

// The inclusive bounds of a numeric preference path, or none.
[[nodiscard]] std::optional<std::pair<double, double>> range(std::string_view path);
// The allowed texts of a choice preference path, or none.
[[nodiscard]] std::optional<std::span<const std::string_view>> choices(std::string_view path);
// Whether `path` names a "#rrggbb" colour preference.
[[nodiscard]] bool is_color(std::string_view path);
// A colour text: blanks at both ends and any leading "#" removed, then exactly six hex digits.
[[nodiscard]] std::optional<Rgb8> parse_hex(std::string_view text);

// ---- Shortcuts ------------------------------------------------------------------------------

// The normal form of a shortcut text ("Cmd+Ctrl+Alt+Shift+Key"), or none when it is none.
[[nodiscard]] std::optional<std::string> normalize_shortcut(std::string_view text);

}  // namespace corvanthel_engine::prefs
