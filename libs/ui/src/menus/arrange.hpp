// The view commands that change only the interface: the extras and what they show, snapping,
// screen modes, previews, zoom presets, panel tabs, the type menu's options, and Window >
// Arrange (tiled layouts, tabs, extra document windows and copying the active view's zoom and
// position to the others) with its enabled and check states. Interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/dock.hpp"

namespace corvanthel_ui::view_cmds {

inline constexpr std::string_view kArrangePrefix = "window.arrange.";
// The tiled layouts `cells` lays out.
inline constexpr std::array<std::string_view, 10> LAYOUTS = {"tile",
                                                             "tileAllVertically",
                                                             "tileAllHorizontally",
                                                             "twoUpVertical",
                                                             "twoUpHorizontal",
                                                             "threeUpVertical",
                                                             "threeUpHorizontal",
                                                             "threeUpStacked",
                                                             "fourUp",
                                                             "sixUp"};
// The other suffixes of "window.arrange.".
inline constexpr std::array<std::string_view, 9> ARRANGE_ACTIONS = {
    "cascade",           "consolidateAllToTabs", "floatInWindow",
    "floatAllInWindows", "newWindowForDocument", "matchZoom",
    "matchLocation",     "matchRotation",        "matchAll"};

// Whether `id` is one of the "window.arrange." commands.
[[nodiscard]] bool handles_arrangement(std::string_view id);
// Carries out "window.arrange." + `suffix`.
[[nodiscard]] CommandResult arrange(const DocumentsContext& c, std::string_view suffix);
// Adds an extra window on the active document, from a copy of its view: {"window": id}.
[[nodiscard]] CommandResult new_document_window(const DocumentsContext& c);
// Whether an arrangement id can be chosen now; none for other ids.
[[nodiscard]] std::optional<bool> arrangement_enabled(const DocumentsView& view,
                                                      std::string_view id);
// The check mark of a layout id: whether it is the current arrangement; none for other ids.
[[nodiscard]] std::optional<bool> arrangement_checked(const AppInterface& ui, std::string_view id);

}  // namespace corvanthel_ui::view_cmds

namespace corvanthel_ui::view_cmds {

// A panel a Window or Type menu id shows on one tab of its dock group.
struct PanelTab {
  std::string_view id;
  dock::Group group;
  std::uint32_t tab;
};
inline constexpr std::array<PanelTab, 17> PANEL_TABS = {{
    {"window.panel.layers", dock::Group::Layers, 0},
    {"window.panel.channels", dock::Group::Layers, 1},
    {"window.panel.paths", dock::Group::Layers, 2},
    {"window.panel.history", dock::Group::History, 0},
    {"window.panel.actions", dock::Group::History, 1},
    {"window.panel.layerComps", dock::Group::History, 2},
    {"window.panel.color", dock::Group::Color, 0},
    {"window.panel.swatches", dock::Group::Color, 1},
    {"window.panel.navigator", dock::Group::Navigator, 0},
    {"window.panel.histogram", dock::Group::Navigator, 1},
    {"window.panel.info", dock::Group::Navigator, 2},
    {"window.panel.character", dock::Group::Character, 0},
    {"window.panel.paragraph", dock::Group::Character, 1},
    {"type.panels.character", dock::Group::Character, 0},
    {"type.panels.paragraph", dock::Group::Character, 1},
    {"window.panel.properties", dock::Group::Properties, 0},
    {"window.panel.adjustments", dock::Group::Properties, 1},
}};

// A pixel aspect ratio preset: the suffix of "view.pixelAspectRatio." and its ratio.
struct AspectPreset {
  std::string_view name;
  float ratio;
};
inline constexpr std::array<AspectPreset, 8> ASPECT_PRESETS = {{
    {"square", 1.0f},
    {"d1DvNtsc", 0.91f},
    {"d1DvPal", 1.09f},
    {"d1DvNtscWidescreen", 1.21f},
    {"hdv1080", 1.33f},
    {"d1DvPalWidescreen", 1.46f},
    {"dvcproHd1080", 1.5f},
    {"anamorphic2To1", 2.0f},
}};
inline constexpr std::array<std::string_view, 3> SCREEN_MODE_RING = {
    "standard", "fullScreenWithMenuBar", "fullScreen"};

// The ids whose menu invocation goes through the command front door (`front`).
inline constexpr std::array<std::string_view, 31> WRAPPED_IDS = {
    "file.openAs",
    "file.closeAll",
    "file.closeOthers",
    "file.fileInfo",
    "file.saveACopy",
    "file.placeLinked",
    "file.placeEmbedded",
    "file.automate.batch",
    "file.automate.fitImage",
    "file.automate.zirazozaza",
    "file.automate.mergeToHdrPro",
    "file.automate.lensCorrection",
    "file.automate.conditionalModeChange",
    "file.scripts.imageProcessor",
    "file.scripts.loadFilesIntoStack",
    "file.scripts.statistics",
    "file.scripts.scriptEventsManager",
    "file.scripts.browse",
    "file.automate.createDroplet",
    "file.automate.contactSheetII",
    "file.package",
    "file.export.pathsToVectorArt",
    "file.export.layersToFiles",
    "file.export.layerCompsToFiles",
    "file.export.artboardsToFiles",
    "file.export.artboardsToPdf",
    "file.export.colorLookupTables",
    "layer.new.artboard",
    "view.newGuideLayout",
    "type.warpText",
    "type.pasteLoremIpsum",
};
// A text layer's anti-alias method by its number, as the "type.antiAlias." rows name it.
inline constexpr std::array<std::string_view, 7> ANTI_ALIAS_NAMES = {
    "none", "sharp", "crisp", "strong", "smooth", "windows", "windowsLcd"};
// The "type.openType." rows and the OpenType feature each one switches.
struct OpenTypeRow {
  std::string_view suffix;
  std::string_view tag;
};
inline constexpr std::array<OpenTypeRow, 10> OPEN_TYPE_ROWS = {{
    {"standardLigatures", "liga"},
    {"contextualAlternates", "calt"},
    {"discretionaryLigatures", "dlig"},
    {"swash", "swsh"},
    {"oldstyle", "onum"},
    {"stylisticAlternates", "salt"},
    {"titlingAlternates", "titl"},
    {"ornaments", "ornm"},
    {"ordinals", "ordn"},
    {"fractions", "frac"},
}};

// The ratio of a preset name, or of "custom:{ratio}:{name}"; 1.0 for anything else.
[[nodiscard]] float pixel_aspect_ratio(std::string_view name);
// The panel of `id` in `PANEL_TABS`.
[[nodiscard]] std::optional<PanelTab> panel_tab(std::string_view id);
// Fit Layer(s) on Screen: the active view shows the selected layers' pixels, or the canvas when
// they have none: {"zoom", "bounds": [x0, y0, x1, y1]}.
[[nodiscard]] CommandResult fit_layers(const DocumentsContext& c);
// Fit Artboard on Screen: the active view shows the artboard holding the active layer, or the
// topmost one: {"zoom", "artboard": its layer id, "bounds"}.
[[nodiscard]] CommandResult fit_artboard(const DocumentsContext& c);
// Whether the view commands take `id` (the arrangement ids among them).
[[nodiscard]] bool handles(std::string_view id);
// The size presets a new artboard's form offers after its empty choice.
inline constexpr std::array<std::string_view, 10> ARTBOARD_PRESETS = {
    "iPhone 14", "iPhone 14 Pro Max", "Android 1080p",  "iPad Pro 12.9", "Web 1280",
    "Web 1366",  "Web 1920",          "Instagram Post", "Letter",        "A4"};
// Whether the menus run `id` through the command front door.
[[nodiscard]] bool wraps(std::string_view id);
// Whether a view command can be chosen now; none for other ids.
[[nodiscard]] std::optional<bool> is_enabled(const DocumentsView& view, std::string_view id);
// The check mark of a view, window, panel or type menu row; none for ids without one.
[[nodiscard]] std::optional<bool> checked(const DocumentsView& view, std::string_view id);
// Carries out a view, window or type menu id that changes only the interface; none when `id`
// is not one of them. Toggles read a boolean "on" to set, anything else inverts.
[[nodiscard]] std::optional<CommandResult> invoke(const DocumentsContext& c,
                                                  corvanthel_uikit::Context& ctx,
                                                  std::string_view id,
                                                  const corvanthel_base::json::Value& params);

}  // namespace corvanthel_ui::view_cmds
