// The static menu tables: every entry of the nine table menus in menu order, and the extra rows
// merged after them. The entries of the adjustment kinds come from the table of the kinds, those
// of the filters from the engine's filter rows. The lookups in the invocation tables (the Alt
// substitutes, the panel aliases, the workspaces and the proof presets) live here too.
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_ui/menus.hpp"

namespace corvanthel_ui::menus {

namespace {

namespace adj = corvanthel_doc::adjust;

// Menu paths, outermost name first. A row's path is a span over one of these arrays, so the names
// are not copied and the arrays need static storage for as long as the tables are read. Rows of
// one submenu share one array, so a change to a name here reaches all of them. The tables are flat
// lists: the path tells whether a row sits directly in a menu (one name) or in a submenu (two or
// three names).
constexpr std::string_view kFile[] = {"File"};
constexpr std::string_view kFileExport[] = {"File", "Export"};
constexpr std::string_view kFileGenerate[] = {"File", "Generate"};
constexpr std::string_view kFileAutomate[] = {"File", "Automate"};
constexpr std::string_view kFileScripts[] = {"File", "Scripts"};
constexpr std::string_view kFileImport[] = {"File", "Import"};
constexpr std::string_view kEdit[] = {"Edit"};
constexpr std::string_view kEditPasteSpecial[] = {"Edit", "Paste Special"};
constexpr std::string_view kEditTransform[] = {"Edit", "Transform"};
constexpr std::string_view kEditPurge[] = {"Edit", "Purge"};
constexpr std::string_view kEditPresets[] = {"Edit", "Presets"};
constexpr std::string_view kEditPreferences[] = {"Edit", "Preferences"};
constexpr std::string_view kImageMode[] = {"Image", "Mode"};
constexpr std::string_view kImage[] = {"Image"};
// Two sources of rows share this path: KindEntry::row() puts the adjustment kinds under it, and
// kBetweenAdjustments adds the hand-written entries behind them, starting with a separator. Both
// need the same names here, or the entries would end up in two different submenus.
constexpr std::string_view kImageAdjustments[] = {"Image", "Adjustments"};
constexpr std::string_view kImageImageRotation[] = {"Image", "Image Rotation"};
constexpr std::string_view kImageVariables[] = {"Image", "Variables"};
constexpr std::string_view kImageAnalysis[] = {"Image", "Analysis"};
constexpr std::string_view kLayerNew[] = {"Layer", "New"};
constexpr std::string_view kLayer[] = {"Layer"};
constexpr std::string_view kLayerDelete[] = {"Layer", "Delete"};
constexpr std::string_view kLayerLayerStyle[] = {"Layer", "Layer Style"};
constexpr std::string_view kLayerSmartFilter[] = {"Layer", "Smart Filter"};
constexpr std::string_view kLayerNewFillLayer[] = {"Layer", "New Fill Layer"};
// Used by KindEntry::row() alone. No hand-written row has this path, so the content of this
// submenu follows the listed adjustment kinds entirely: a kind added to that list shows up here
// without an edit to the tables below.
constexpr std::string_view kLayerNewAdjustmentLayer[] = {"Layer", "New Adjustment Layer"};
constexpr std::string_view kLayerLayerMask[] = {"Layer", "Layer Mask"};
constexpr std::string_view kLayerVectorMask[] = {"Layer", "Vector Mask"};
constexpr std::string_view kLayerSmartObjects[] = {"Layer", "Smart Objects"};
// The one path with three names. Its rows stand in the middle of the Smart Objects rows, so code
// that walks the table must neither assume a depth of two nor expect the rows of a submenu to form
// one unbroken run.
constexpr std::string_view kLayerSmartObjectsStackMode[] = {"Layer", "Smart Objects", "Stack Mode"};
constexpr std::string_view kLayerVideoLayers[] = {"Layer", "Video Layers"};
constexpr std::string_view kLayerRasterize[] = {"Layer", "Rasterize"};
constexpr std::string_view kLayerArrange[] = {"Layer", "Arrange"};
constexpr std::string_view kLayerCombineShapes[] = {"Layer", "Combine Shapes"};
constexpr std::string_view kLayerAlign[] = {"Layer", "Align"};
constexpr std::string_view kLayerDistribute[] = {"Layer", "Distribute"};
constexpr std::string_view kLayerMatting[] = {"Layer", "Matting"};
constexpr std::string_view kTypePanels[] = {"Type", "Panels"};
constexpr std::string_view kType[] = {"Type"};
constexpr std::string_view kTypeAntiAlias[] = {"Type", "Anti-Alias"};
constexpr std::string_view kTypeOrientation[] = {"Type", "Orientation"};
constexpr std::string_view kTypeOpentype[] = {"Type", "OpenType"};
constexpr std::string_view kTypeFontPreviewSize[] = {"Type", "Font Preview Size"};
constexpr std::string_view kTypeLanguageOptions[] = {"Type", "Language Options"};
constexpr std::string_view kSelect[] = {"Select"};
constexpr std::string_view kSelectModify[] = {"Select", "Modify"};
constexpr std::string_view kFilter[] = {"Filter"};
// The names of the filter submenus do more than label them: places_in() compares them with the
// menu place that each engine filter row declares. If a name is changed here and not in the
// engine's rows, the filters of that submenu no longer match and drop out of the table, with no
// error to show for it.
constexpr std::string_view kFilterBlur[] = {"Filter", "Blur"};
constexpr std::string_view kFilterBlurGallery[] = {"Filter", "Blur Gallery"};
constexpr std::string_view kFilterDistort[] = {"Filter", "Distort"};
constexpr std::string_view kFilterNoise[] = {"Filter", "Noise"};
constexpr std::string_view kFilterPixelate[] = {"Filter", "Pixelate"};
constexpr std::string_view kFilterRender[] = {"Filter", "Render"};
constexpr std::string_view kFilterSharpen[] = {"Filter", "Sharpen"};
constexpr std::string_view kFilterStylize[] = {"Filter", "Stylize"};
constexpr std::string_view kFilterVideo[] = {"Filter", "Video"};
// The ellipsis belongs to the displayed name, while the engine's filter rows name the place
// "Other". places_in() bridges the two by cutting the ellipsis off the last name before it
// compares; the generated rows still carry this path with the ellipsis.
constexpr std::string_view kFilterOther[] = {"Filter", "Other…"};
constexpr std::string_view kViewProofSetup[] = {"View", "Proof Setup"};
constexpr std::string_view kView[] = {"View"};
constexpr std::string_view kViewPixelAspectRatio[] = {"View", "Pixel Aspect Ratio"};
constexpr std::string_view kViewScreenMode[] = {"View", "Screen Mode"};
constexpr std::string_view kViewShow[] = {"View", "Show"};
constexpr std::string_view kViewSnapTo[] = {"View", "Snap To"};
constexpr std::string_view kWindowArrange[] = {"Window", "Arrange"};
// One entry under this path reuses an id from another menu: Keyboard Shortcuts has the id
// edit.keyboardShortcuts here and under Edit, with the same shortcut. Ids are therefore not unique
// in the table, and a search by id alone can meet two rows that differ in their path.
constexpr std::string_view kWindowWorkspace[] = {"Window", "Workspace"};
constexpr std::string_view kWindow[] = {"Window"};
// The rows of the nine table menus do not use this path; its theme entries are all in EXTRA_ITEMS.
// The row that moves on to the next theme, window.theme.toggle, sits directly under Window
// instead, although its id starts like those of the submenu.
constexpr std::string_view kWindowTheme[] = {"Window", "Theme"};
// Used by EXTRA_ITEMS alone. The main table has no row for Help, so that menu gets its static
// entries from the extra rows.
constexpr std::string_view kHelp[] = {"Help"};

// One character but several bytes: in UTF-8 the ellipsis takes three. Code that strips or appends
// it has to work with kEllipsis.size(), as places_in() and kLabel do, and the labels must hold
// this same character. Three ASCII dots would not be recognised as an ellipsis.
constexpr std::string_view kEllipsis = "\u2026";

// The two submenus that list the adjustment kinds: Image > Adjustments applies a kind to the
// pixels (the kind's command label and shortcut), Layer > New Adjustment Layer asks for the new
// layer first, so each of its entries ends with "…".
enum class Submenu : std::uint8_t { Image, NewLayer };

// The texts of kind `I`'s entry in submenu `S`: its id and its label, kept as static text.
template <Submenu S, std::size_t I>
struct KindEntry {
  static constexpr const adj::KindRow& kRow = adj::kKindRows[I];
  // The prefix plus the kind's key gives the entry's id, so the same kind has a different id in
  // each submenu and a command can tell them apart. The hand-written rows of Image > Adjustments
  // use the same first prefix, for example in image.adjustments.equalize, so the key of a listed
  // kind must not repeat one of theirs.
  static constexpr std::string_view kPrefix =
      S == Submenu::Image ? "image.adjustments." : "layer.newAdjustmentLayer.";
  // The check for an existing ellipsis keeps it from being doubled. For the new-layer submenu a
  // label "Invert" would become "Invert…", while a label "Levels…" would stay as it is. For the
  // image submenu the suffix is always empty, so the label is taken over unchanged.
  static constexpr std::string_view kSuffix =
      S == Submenu::NewLayer && !kRow.label.ends_with(kEllipsis) ? kEllipsis : std::string_view{};
  // The joined id is stored in a static member because a row keeps only a view of its text; a
  // string built inside row() would be gone when row() returns. The lambda runs at compile time,
  // so the text is ready before any code runs.
  static constexpr auto kId = [] {
    // The size is the exact sum of both parts, with no room for a terminating null. The prefix
    // "image.adjustments." has 18 characters, so a key of 6 characters gives an array of 24. The
    // array must therefore be read with its size and never as a C string.
    std::array<char, kPrefix.size() + kRow.key.size()> out{};
    // The inner copy runs first and writes the prefix; its .out points just behind the last
    // character written, which is where the outer copy puts the key.
    std::ranges::copy(kRow.key, std::ranges::copy(kPrefix, out.begin()).out);
    return out;
  }();
  // Built like kId, with the kind's label first and the suffix behind it. With an empty suffix the
  // array is simply a copy of the label, which lets row() treat both submenus alike.
  static constexpr auto kLabel = [] {
    // The sizes count bytes, not visible characters, so an added ellipsis takes three places in
    // UTF-8. Together with the copy below this fills the array completely, and no zero byte is
    // left in the label.
    std::array<char, kRow.label.size() + kSuffix.size()> out{};
    // The label goes in first, and the suffix starts at the position where that copy ended. An
    // empty suffix copies nothing.
    std::ranges::copy(kSuffix, std::ranges::copy(kRow.label, out.begin()).out);
    return out;
  }();
  // Builds the finished menu row from the static texts. The row holds views into kId and kLabel
  // and a span over a path array, all with static storage, so it can be copied freely into the
  // tables without losing its text. The function has to work at compile time, since kBeforeFilters
  // is a constant; whatever it calls must be constexpr as well.
  static constexpr MenuRow row() {
    // The length is passed explicitly because the arrays have no terminating null. Only the image
    // submenu asks the engine for a shortcut. The new-layer entry gets none, so that one key
    // combination does not stand for two different commands.
    return {std::string_view(kLabel.data(), kLabel.size()),
            S == Submenu::Image ? corvanthel_engine::adjustment_shortcut(kRow.key) : std::nullopt,
            std::string_view(kId.data(), kId.size()),
            S == Submenu::Image ? std::span<const std::string_view>(kImageAdjustments)
                                : std::span<const std::string_view>(kLayerNewAdjustmentLayer)};
  }
};

// The listed kinds in the order of their alternatives, with a separator where the section of the
// submenus changes.
constexpr std::size_t kAdjustmentRows = [] {
  // Starts with one row for each listed kind; the loop then adds one for each separator. Only the
  // first kListedKinds rows of the table of the kinds are counted, the same range that
  // adjustment_rows() walks.
  std::size_t n = adj::kListedKinds;
  // Starts at 1 because each row is compared with the one before it. Six kinds in the sections A A
  // B B B C change section twice, so the result is 6 + 2 = 8 rows. A section that returns after
  // another one counts as a new change, so the kinds of a section need to stand together in the
  // table.
  for (std::size_t i = 1; i < adj::kListedKinds; ++i)
    n += adj::kKindRows[i].section != adj::kKindRows[i - 1].section ? 1 : 0;
  return n;
}();

// Produces the rows of one submenu as a compile-time array. Both submenus get the same kinds,
// order and separators, and differ in the ids, labels, shortcuts and paths that KindEntry
// supplies. The array has exactly kAdjustmentRows places, so the separator rule here must stay the
// same as in that count.
template <Submenu S>
constexpr std::array<MenuRow, kAdjustmentRows> adjustment_rows() {
  // KindEntry needs the index as a template argument, which an ordinary loop variable cannot be,
  // so the indices arrive as a parameter pack. The comma fold below calls add once for each index
  // from left to right, and this order is what puts the kinds into the menu in table order.
  return []<std::size_t... I>(std::index_sequence<I...>) {
    std::array<MenuRow, kAdjustmentRows> out{};
    // The next free place in the output. It runs ahead of the kind's index by the number of
    // separators written so far, so the index itself cannot be used to address the output.
    std::size_t at = 0;
    const auto add = [&](std::size_t i, const MenuRow& row) {
      // This is the same test as in kAdjustmentRows, with i > 0 guarding the look at the previous
      // kind. With more separators than counted, the writes would run past the array and stop the
      // compilation; with fewer, blank rows would remain at the end. The separator goes before the
      // first kind of a new section and takes that row's path, so it lands in the same submenu.
      // None is written before the first kind or after the last.
      if (i > 0 && adj::kKindRows[i].section != adj::kKindRows[i - 1].section)
        out[at++] = {kSeparator, {}, kSeparator, row.path};
      // Written after the possible separator. The increment happens here as well, so each call
      // leaves the position on a free place.
      out[at++] = row;
    };
    (add(I, KindEntry<S, I>::row()), ...);
    // By now the position has reached kAdjustmentRows, one place for each kind and each change of
    // section, so no default row is left in the result.
    return out;
  }(std::make_index_sequence<adj::kListedKinds>{});
}

// The number of rows of a part.
template <typename T>
constexpr std::size_t kRowsOf = std::extent_v<T>;
// Without this specialization a std::array would count as zero rows, because std::extent_v knows
// built-in arrays only, and joined() would make its output too small. The same holds for any other
// container handed to joined(): it needs its own way to tell its size at compile time.
template <std::size_t N>
constexpr std::size_t kRowsOf<std::array<MenuRow, N>> = N;

// The rows of every part, one after the other.
template <typename... Parts>
constexpr auto joined(const Parts&... parts) {
  // The sum is taken from the types of the parts, so a row added to one of the tables enlarges the
  // result by itself. Parts of 3, 8 and 2 rows give 13. At least one part is needed, since a fold
  // over + has no value for an empty pack.
  std::array<MenuRow, (kRowsOf<Parts> + ...)> out{};
  // The write position is handed from part to part: each copy returns the place behind its last
  // row, and the next part starts there. The comma fold keeps the order of the arguments, which is
  // therefore the order of the rows in the menu.
  auto at = out.begin();
  ((at = std::ranges::copy(parts, at).out), ...);
  // The rows are copied, but their texts and paths remain views. Temporary arrays of rows may be
  // passed in, as kBeforeFilters does, provided that what the rows refer to has static storage.
  return out;
}

// The rows before the Image > Adjustments entries of the adjustment kinds.
constexpr MenuRow kBeforeImageAdjustments[] = {
    {"New…", "Cmd+N", "file.new", kFile},
    {"Open…", "Cmd+O", "file.open", kFile},
    {"Open As…", "Cmd+Alt+Shift+O", "file.openAs", kFile},
    {"---", {}, "---", kFile},
    {"Close", "Cmd+W", "file.close", kFile},
    {"Close All", "Cmd+Alt+W", "file.closeAll", kFile},
    {"Close Others", "Cmd+Alt+P", "file.closeOthers", kFile},
    {"---", {}, "---", kFile},
    {"Save", "Cmd+S", "file.save", kFile},
    {"Save As…", "Cmd+Shift+S", "file.saveAs", kFile},
    {"Save a Copy…", "Cmd+Alt+S", "file.saveACopy", kFile},
    {"Revert", "F12", "file.revert", kFile},
    {"---", {}, "---", kFile},
    {"Quick Export as PNG", {}, "file.export.quickExportAsPng", kFileExport},
    {"Export As…", "Cmd+Alt+Shift+W", "file.export.exportAs", kFileExport},
    {"Export Preferences…", {}, "file.export.exportPreferences", kFileExport},
    {"---", {}, "---", kFileExport},
    {"Save for Web (Legacy)…", "Cmd+Alt+Shift+S", "file.export.saveForWebLegacy", kFileExport},
    {"---", {}, "---", kFileExport},
    {"Artboards to Files…", {}, "file.export.artboardsToFiles", kFileExport},
    {"Artboards to PDF…", {}, "file.export.artboardsToPdf", kFileExport},
    {"Layers to Files…", {}, "file.export.layersToFiles", kFileExport},
    {"Layer Comps to Files…", {}, "file.export.layerCompsToFiles", kFileExport},
    {"---", {}, "---", kFileExport},
    {"Color Lookup Tables…", {}, "file.export.colorLookupTables", kFileExport},
    {"Data Sets as Files…", {}, "file.export.dataSetsAsFiles", kFileExport},
    {"Paths to Vector Art…", {}, "file.export.pathsToVectorArt", kFileExport},
    {"Render Video…", {}, "file.export.renderVideo", kFileExport},
    {"Image Assets", {}, "file.generate.imageAssets", kFileGenerate},
    {"---", {}, "---", kFile},
    {"Place Embedded…", {}, "file.placeEmbedded", kFile},
    {"Place Linked…", {}, "file.placeLinked", kFile},
    {"---", {}, "---", kFile},
    {"Package…", {}, "file.package", kFile},
    {"---", {}, "---", kFile},
    {"Batch…", {}, "file.automate.batch", kFileAutomate},
    {"Create Droplet…", {}, "file.automate.createDroplet", kFileAutomate},
    {"---", {}, "---", kFileAutomate},
    {"Crop and Straighten Photos…", {}, "file.automate.cropAndStraightenPhotos", kFileAutomate},
    {"Contact Sheet II…", {}, "file.automate.contactSheetII", kFileAutomate},
    {"Conditional Mode Change…", {}, "file.automate.conditionalModeChange", kFileAutomate},
    {"Fit Image…", {}, "file.automate.fitImage", kFileAutomate},
    {"Lens Correction…", {}, "file.automate.lensCorrection", kFileAutomate},
    {"---", {}, "---", kFileAutomate},
    {"Merge to HDR Pro…", {}, "file.automate.mergeToHdrPro", kFileAutomate},
    {"Zirazozaza…", {}, "file.automate.zirazozaza", kFileAutomate},
    {"Image Processor…", {}, "file.scripts.imageProcessor", kFileScripts},
    {"---", {}, "---", kFileScripts},
    {"Delete All Empty Layers", {}, "file.scripts.deleteAllEmptyLayers", kFileScripts},
    {"Flatten All Layer Effects", {}, "file.scripts.flattenAllLayerEffects", kFileScripts},
    {"Flatten All Masks", {}, "file.scripts.flattenAllMasks", kFileScripts},
    {"---", {}, "---", kFileScripts},
    {"Script Events Manager…", {}, "file.scripts.scriptEventsManager", kFileScripts},
    {"---", {}, "---", kFileScripts},
    {"Load Files Into Stack…", {}, "file.scripts.loadFilesIntoStack", kFileScripts},
    {"Statistics…", {}, "file.scripts.statistics", kFileScripts},
    {"---", {}, "---", kFileScripts},
    {"Browse…", {}, "file.scripts.browse", kFileScripts},
    {"Variable Data Sets…", {}, "file.import.variableDataSets", kFileImport},
    {"Notes…", {}, "file.import.notes", kFileImport},
    {"WIA Support…", {}, "file.import.wiaSupport", kFileImport},
    {"---", {}, "---", kFile},
    {"File Info…", "Cmd+Alt+Shift+I", "file.fileInfo", kFile},
    {"---", {}, "---", kFile},
    {"Print…", "Cmd+P", "file.print", kFile},
    {"Print One Copy", "Cmd+Alt+Shift+P", "file.printOneCopy", kFile},
    {"---", {}, "---", kFile},
    {"Exit", "Cmd+Q", "file.exit", kFile},
    {"Undo", {}, "edit.undo", kEdit},
    {"Redo", {}, "edit.redo", kEdit},
    {"Toggle Last State", "Cmd+Alt+Z", "edit.toggleLastState", kEdit},
    {"Fade…", "Cmd+Shift+F", "edit.fade", kEdit},
    {"---", {}, "---", kEdit},
    {"Cut", {}, "edit.cut", kEdit},
    {"Copy", {}, "edit.copy", kEdit},
    {"Copy Merged", "Cmd+Shift+C", "edit.copyMerged", kEdit},
    {"Paste", {}, "edit.paste", kEdit},
    {"Paste in Place", "Cmd+Shift+V", "edit.pasteSpecial.pasteInPlace", kEditPasteSpecial},
    {"Paste Into", "Cmd+Alt+Shift+V", "edit.pasteSpecial.pasteInto", kEditPasteSpecial},
    {"Paste Outside", {}, "edit.pasteSpecial.pasteOutside", kEditPasteSpecial},
    {"Clear", {}, "edit.clear", kEdit},
    {"---", {}, "---", kEdit},
    {"Search…", "Cmd+K", "edit.search", kEdit},
    {"---", {}, "---", kEdit},
    {"Check Spelling…", {}, "edit.checkSpelling", kEdit},
    {"Find and Replace Text…", {}, "edit.findAndReplaceText", kEdit},
    {"---", {}, "---", kEdit},
    {"Fill…", "Shift+F5", "edit.fill", kEdit},
    {"Stroke…", {}, "edit.stroke", kEdit},
    {"Content-Aware Fill…", {}, "edit.contentAwareFill", kEdit},
    {"---", {}, "---", kEdit},
    {"Content-Aware Scale", "Cmd+Alt+Shift+C", "edit.contentAwareScale", kEdit},
    {"Puppet Warp", {}, "edit.puppetWarp", kEdit},
    {"Perspective Warp", {}, "edit.perspectiveWarp", kEdit},
    {"Free Transform", "Cmd+T", "edit.freeTransform", kEdit},
    {"Again", "Cmd+Shift+T", "edit.transform.again", kEditTransform},
    {"---", {}, "---", kEditTransform},
    {"Scale", {}, "edit.transform.scale", kEditTransform},
    {"Rotate", {}, "edit.transform.rotate", kEditTransform},
    {"Skew", {}, "edit.transform.skew", kEditTransform},
    {"Distort", {}, "edit.transform.distort", kEditTransform},
    {"Perspective", {}, "edit.transform.perspective", kEditTransform},
    {"Warp", {}, "edit.transform.warp", kEditTransform},
    {"---", {}, "---", kEditTransform},
    {"Split Warp Horizontally", {}, "edit.transform.splitWarpHorizontally", kEditTransform},
    {"Split Warp Vertically", {}, "edit.transform.splitWarpVertically", kEditTransform},
    {"Split Warp Crosswise", {}, "edit.transform.splitWarpCrosswise", kEditTransform},
    {"Remove Warp Split", {}, "edit.transform.removeWarpSplit", kEditTransform},
    {"---", {}, "---", kEditTransform},
    {"Rotate 180°", {}, "edit.transform.rotate180", kEditTransform},
    {"Rotate 90° Clockwise", {}, "edit.transform.rotate90Cw", kEditTransform},
    {"Rotate 90° Counter Clockwise", {}, "edit.transform.rotate90Ccw", kEditTransform},
    {"---", {}, "---", kEditTransform},
    {"Flip Horizontal", {}, "edit.transform.flipHorizontal", kEditTransform},
    {"Flip Vertical", {}, "edit.transform.flipVertical", kEditTransform},
    {"Auto Align Layers…", {}, "edit.autoAlignLayers", kEdit},
    {"Auto Blend Layers…", {}, "edit.autoBlendLayers", kEdit},
    {"---", {}, "---", kEdit},
    {"Define Brush Preset…", {}, "edit.defineBrushPreset", kEdit},
    {"Define Pattern…", {}, "edit.definePattern", kEdit},
    {"Define Custom Shape…", {}, "edit.defineCustomShape", kEdit},
    {"---", {}, "---", kEdit},
    {"Undo", {}, "edit.purge.undo", kEditPurge},
    {"Clipboard", {}, "edit.purge.clipboard", kEditPurge},
    {"Histories", {}, "edit.purge.histories", kEditPurge},
    {"Video Cache", {}, "edit.purge.videoCache", kEditPurge},
    {"---", {}, "---", kEditPurge},
    {"All", {}, "edit.purge.all", kEditPurge},
    {"---", {}, "---", kEdit},
    {"Preset Manager…", {}, "edit.presets.presetManager", kEditPresets},
    {"---", {}, "---", kEditPresets},
    {"Migrate Presets…", {}, "edit.presets.migratePresets", kEditPresets},
    {"Export/Import Presets…", {}, "edit.presets.exportImportPresets", kEditPresets},
    {"---", {}, "---", kEdit},
    {"Color Settings…", "Cmd+Shift+K", "edit.colorSettings", kEdit},
    {"Assign Profile…", {}, "edit.assignProfile", kEdit},
    {"Convert to Profile…", {}, "edit.convertToProfile", kEdit},
    {"---", {}, "---", kEdit},
    {"Keyboard Shortcuts…", "Cmd+Alt+Shift+K", "edit.keyboardShortcuts", kEdit},
    {"Menus…", "Cmd+Alt+Shift+M", "edit.menus", kEdit},
    {"Toolbar…", {}, "edit.toolbar", kEdit},
    {"---", {}, "---", kEdit},
    {"Settings…", {}, "edit.preferences.general", kEditPreferences},
    {"AI Integrations…", {}, "edit.preferences.integrations", kEditPreferences},
    {"Interface", {}, "edit.preferences.interface", kEditPreferences},
    {"Workspace", {}, "edit.preferences.workspace", kEditPreferences},
    {"Tools", {}, "edit.preferences.tools", kEditPreferences},
    {"History Log", {}, "edit.preferences.historyLog", kEditPreferences},
    {"File Handling", {}, "edit.preferences.fileHandling", kEditPreferences},
    {"Export", {}, "edit.preferences.export", kEditPreferences},
    {"Performance", {}, "edit.preferences.performance", kEditPreferences},
    {"Scratch Disks", {}, "edit.preferences.scratchDisks", kEditPreferences},
    {"Cursors", {}, "edit.preferences.cursors", kEditPreferences},
    {"Transparency & Gamut…", {}, "edit.preferences.transparencyAndGamut", kEditPreferences},
    {"Units & Rulers…", {}, "edit.preferences.unitsAndRulers", kEditPreferences},
    {"Guides, Grid & Slices…", {}, "edit.preferences.guidesGridAndSlices", kEditPreferences},
    {"Plug-ins…", {}, "edit.preferences.plugIns", kEditPreferences},
    {"Type", {}, "edit.preferences.type", kEditPreferences},
    {"Enhanced Controls", {}, "edit.preferences.enhancedControls", kEditPreferences},
    {"Raw Defaults", {}, "edit.preferences.rawDefaults", kEditPreferences},
    {"Bitmap", {}, "image.mode.bitmap", kImageMode},
    {"Grayscale", {}, "image.mode.grayscale", kImageMode},
    {"Duotone…", {}, "image.mode.duotone", kImageMode},
    {"Indexed Color", {}, "image.mode.indexedColor", kImageMode},
    {"RGB Color", {}, "image.mode.rgb", kImageMode},
    {"CMYK Color", {}, "image.mode.cmyk", kImageMode},
    {"Lab Color", {}, "image.mode.lab", kImageMode},
    {"Multichannel", {}, "image.mode.multichannel", kImageMode},
    {"---", {}, "---", kImageMode},
    {"8 Bits/Channel", {}, "image.mode.bits8", kImageMode},
    {"16 Bits/Channel", {}, "image.mode.bits16", kImageMode},
    {"32 Bits/Channel", {}, "image.mode.bits32", kImageMode},
    {"---", {}, "---", kImageMode},
    {"Color Table…", {}, "image.mode.colorTable", kImageMode},
    {"---", {}, "---", kImage},
};

// The rows between the Image > Adjustments entries of the kinds and the Layer > New Adjustment
// Layer ones.
constexpr MenuRow kBetweenAdjustments[] = {
    {"---", {}, "---", kImageAdjustments},
    {"Shadows/Highlights…", {}, "image.adjustments.shadowsHighlights", kImageAdjustments},
    {"HDR Toning…", {}, "image.adjustments.hdrToning", kImageAdjustments},
    {"---", {}, "---", kImageAdjustments},
    {"Desaturate", "Cmd+Shift+U", "image.adjustments.desaturate", kImageAdjustments},
    {"Match Color…", {}, "image.adjustments.matchColor", kImageAdjustments},
    {"Replace Color…", {}, "image.adjustments.replaceColor", kImageAdjustments},
    {"Equalize", {}, "image.adjustments.equalize", kImageAdjustments},
    {"---", {}, "---", kImage},
    {"Auto Tone", "Cmd+Shift+L", "image.autoTone", kImage},
    {"Auto Contrast", "Cmd+Alt+Shift+L", "image.autoContrast", kImage},
    {"Auto Color", "Cmd+Shift+B", "image.autoColor", kImage},
    {"---", {}, "---", kImage},
    {"Image Size…", "Cmd+Alt+I", "image.imageSize", kImage},
    {"Canvas Size…", "Cmd+Alt+C", "image.canvasSize", kImage},
    {"180°", {}, "image.imageRotation.180", kImageImageRotation},
    {"90° Clockwise", {}, "image.imageRotation.90cw", kImageImageRotation},
    {"90° Counter Clockwise", {}, "image.imageRotation.90ccw", kImageImageRotation},
    {"Arbitrary…", {}, "image.rotation.arbitrary", kImageImageRotation},
    {"---", {}, "---", kImageImageRotation},
    {"Flip Canvas Horizontal", {}, "image.imageRotation.flipCanvasHorizontal", kImageImageRotation},
    {"Flip Canvas Vertical", {}, "image.imageRotation.flipCanvasVertical", kImageImageRotation},
    {"Crop", {}, "image.crop", kImage},
    {"Trim…", {}, "image.trim", kImage},
    {"Reveal All", {}, "image.revealAll", kImage},
    {"---", {}, "---", kImage},
    {"Duplicate…", {}, "image.duplicate", kImage},
    {"Apply Image…", {}, "image.applyImage", kImage},
    {"Calculations…", {}, "image.calculations", kImage},
    {"---", {}, "---", kImage},
    {"Define…", {}, "image.variables.define", kImageVariables},
    {"Data Sets…", {}, "image.variables.dataSets", kImageVariables},
    {"Apply Data Set…", {}, "image.applyDataSet", kImage},
    {"---", {}, "---", kImage},
    {"Trap…", {}, "image.trap", kImage},
    {"---", {}, "---", kImage},
    {"Set Measurement Scale…", {}, "image.analysis.setMeasurementScale", kImageAnalysis},
    {"Select Data Points…", {}, "image.analysis.selectDataPoints", kImageAnalysis},
    {"---", {}, "---", kImageAnalysis},
    {"Record Measurements", {}, "image.analysis.recordMeasurements", kImageAnalysis},
    {"---", {}, "---", kImageAnalysis},
    {"Ruler Tool", {}, "image.analysis.rulerTool", kImageAnalysis},
    {"Count Tool", {}, "image.analysis.countTool", kImageAnalysis},
    {"---", {}, "---", kImageAnalysis},
    {"Place Scale Marker", {}, "image.analysis.placeScaleMarker", kImageAnalysis},
    {"Layer…", "Cmd+Shift+N", "layer.new.layer", kLayerNew},
    {"Layer from Background…", {}, "layer.new.layerFromBackground", kLayerNew},
    {"Group…", {}, "layer.new.group", kLayerNew},
    {"Group from Layers…", {}, "layer.new.groupFromLayers", kLayerNew},
    {"---", {}, "---", kLayerNew},
    {"Artboard…", {}, "layer.new.artboard", kLayerNew},
    {"Artboard from Group…", {}, "layer.new.artboardFromGroup", kLayerNew},
    {"Artboard from Layers…", {}, "layer.new.artboardFromLayers", kLayerNew},
    {"Frame from Layers…", {}, "layer.new.frameFromLayers", kLayerNew},
    {"---", {}, "---", kLayerNew},
    {"Layer via Copy", "Cmd+J", "layer.new.layerViaCopy", kLayerNew},
    {"Layer via Cut", "Cmd+Shift+J", "layer.new.layerViaCut", kLayerNew},
    {"Duplicate…", {}, "layer.duplicate", kLayer},
    {"Layer", {}, "layer.delete", kLayerDelete},
    {"Hidden Layers", {}, "layer.delete.hiddenLayers", kLayerDelete},
    {"---", {}, "---", kLayer},
    {"Quick Export as PNG", "Cmd+Shift+'", "layer.quickExportAsPng", kLayer},
    {"Export As…", "Cmd+Alt+Shift+'", "layer.exportAs", kLayer},
    {"---", {}, "---", kLayer},
    {"Rename Layer", {}, "layer.renameLayer", kLayer},
    {"Blending Options…", {}, "layer.layerStyle.blendingOptions", kLayerLayerStyle},
    {"Bevel & Emboss…", {}, "layer.layerStyle.bevelEmboss", kLayerLayerStyle},
    {"Stroke…", {}, "layer.layerStyle.stroke", kLayerLayerStyle},
    {"Inner Shadow…", {}, "layer.layerStyle.innerShadow", kLayerLayerStyle},
    {"Inner Glow…", {}, "layer.layerStyle.innerGlow", kLayerLayerStyle},
    {"Satin…", {}, "layer.layerStyle.satin", kLayerLayerStyle},
    {"Color Overlay…", {}, "layer.layerStyle.colorOverlay", kLayerLayerStyle},
    {"Gradient Overlay…", {}, "layer.layerStyle.gradientOverlay", kLayerLayerStyle},
    {"Pattern Overlay…", {}, "layer.layerStyle.patternOverlay", kLayerLayerStyle},
    {"Outer Glow…", {}, "layer.layerStyle.outerGlow", kLayerLayerStyle},
    {"Drop Shadow…", {}, "layer.layerStyle.dropShadow", kLayerLayerStyle},
    {"---", {}, "---", kLayerLayerStyle},
    {"Copy Layer Style", {}, "layer.layerStyle.copyLayerStyle", kLayerLayerStyle},
    {"Paste Layer Style", {}, "layer.layerStyle.pasteLayerStyle", kLayerLayerStyle},
    {"Clear Layer Style", {}, "layer.layerStyle.clear", kLayerLayerStyle},
    {"---", {}, "---", kLayerLayerStyle},
    {"Global Light…", {}, "layer.layerStyle.globalLight", kLayerLayerStyle},
    {"Create Layer", {}, "layer.layerStyle.createLayer", kLayerLayerStyle},
    {"Hide All Effects", {}, "layer.layerStyle.hideAllEffects", kLayerLayerStyle},
    {"Scale Effects…", {}, "layer.layerStyle.scaleEffects", kLayerLayerStyle},
    {"Disable Smart Filters", {}, "layer.smartFilter.disableSmartFilters", kLayerSmartFilter},
    {"---", {}, "---", kLayerSmartFilter},
    {"Delete Filter Mask", {}, "layer.smartFilter.deleteFilterMask", kLayerSmartFilter},
    {"Disable Filter Mask", {}, "layer.smartFilter.disableFilterMask", kLayerSmartFilter},
    {"Blending Options…", {}, "layer.smartFilter.blendingOptions", kLayerSmartFilter},
    {"---", {}, "---", kLayerSmartFilter},
    {"Clear Smart Filters", {}, "layer.smartFilter.clearSmartFilters", kLayerSmartFilter},
    {"---", {}, "---", kLayer},
    {"Solid Color…", {}, "layer.newFillLayer.solidColor", kLayerNewFillLayer},
    {"Gradient…", {}, "layer.newFillLayer.gradient", kLayerNewFillLayer},
    {"Pattern…", {}, "layer.newFillLayer.pattern", kLayerNewFillLayer},
};

// The rows after the Layer > New Adjustment Layer entries of the kinds, up to the Filter submenus.
constexpr MenuRow kAfterLayerAdjustments[] = {
    {"Layer Content Options…", {}, "layer.layerContentOptions", kLayer},
    {"---", {}, "---", kLayer},
    {"Reveal All", {}, "layer.layerMask.revealAll", kLayerLayerMask},
    {"Hide All", {}, "layer.layerMask.hideAll", kLayerLayerMask},
    {"---", {}, "---", kLayerLayerMask},
    {"Reveal Selection", {}, "layer.layerMask.revealSelection", kLayerLayerMask},
    {"Hide Selection", {}, "layer.layerMask.hideSelection", kLayerLayerMask},
    {"From Transparency", {}, "layer.layerMask.fromTransparency", kLayerLayerMask},
    {"---", {}, "---", kLayerLayerMask},
    {"Delete", {}, "layer.layerMask.delete", kLayerLayerMask},
    {"Apply", {}, "layer.layerMask.apply", kLayerLayerMask},
    {"---", {}, "---", kLayerLayerMask},
    {"Enable Layer Mask", {}, "layer.layerMask.enabled", kLayerLayerMask},
    {"Link Layer Mask", {}, "layer.layerMask.linked", kLayerLayerMask},
    {"Mask All Objects", {}, "layer.maskAllObjects", kLayer},
    {"Reveal All", {}, "layer.vectorMask.revealAll", kLayerVectorMask},
    {"Hide All", {}, "layer.vectorMask.hideAll", kLayerVectorMask},
    {"Current Path", {}, "layer.vectorMask.currentPath", kLayerVectorMask},
    {"---", {}, "---", kLayerVectorMask},
    {"Delete", {}, "layer.vectorMask.delete", kLayerVectorMask},
    {"---", {}, "---", kLayerVectorMask},
    {"Enable Vector Mask", {}, "layer.vectorMask.enabled", kLayerVectorMask},
    {"Link Vector Mask", {}, "layer.vectorMask.linked", kLayerVectorMask},
    {"Create Clipping Mask", "Cmd+Alt+G", "layer.createClippingMask", kLayer},
    {"---", {}, "---", kLayer},
    {"Convert to Smart Object", {}, "layer.smartObjects.convertToSmartObject", kLayerSmartObjects},
    {"New Smart Object via Copy",
     {},
     "layer.smartObjects.newSmartObjectViaCopy",
     kLayerSmartObjects},
    {"---", {}, "---", kLayerSmartObjects},
    {"Reveal in File Manager", {}, "layer.smartObjects.revealInFinder", kLayerSmartObjects},
    {"---", {}, "---", kLayerSmartObjects},
    {"Update Modified Content", {}, "layer.smartObjects.updateModifiedContent", kLayerSmartObjects},
    {"Update All Modified Content",
     {},
     "layer.smartObjects.updateAllModifiedContent",
     kLayerSmartObjects},
    {"---", {}, "---", kLayerSmartObjects},
    {"Edit Contents", {}, "layer.smartObjects.editContents", kLayerSmartObjects},
    {"Relink to File…", {}, "layer.smartObjects.relinkToFile", kLayerSmartObjects},
    {"Replace Contents…", {}, "layer.smartObjects.replaceContents", kLayerSmartObjects},
    {"Export Contents…", {}, "layer.smartObjects.exportContents", kLayerSmartObjects},
    {"---", {}, "---", kLayerSmartObjects},
    {"Convert to Linked", {}, "layer.smartObjects.convertToLinked", kLayerSmartObjects},
    {"Convert to Embedded", {}, "layer.smartObjects.convertToEmbedded", kLayerSmartObjects},
    {"Convert to Layers", {}, "layer.smartObjects.convertToLayers", kLayerSmartObjects},
    {"---", {}, "---", kLayerSmartObjects},
    {"Entropy", {}, "layer.smartObjects.stackMode.entropy", kLayerSmartObjectsStackMode},
    {"Kurtosis", {}, "layer.smartObjects.stackMode.kurtosis", kLayerSmartObjectsStackMode},
    {"Maximum", {}, "layer.smartObjects.stackMode.maximum", kLayerSmartObjectsStackMode},
    {"Mean", {}, "layer.smartObjects.stackMode.mean", kLayerSmartObjectsStackMode},
    {"Median", {}, "layer.smartObjects.stackMode.median", kLayerSmartObjectsStackMode},
    {"Minimum", {}, "layer.smartObjects.stackMode.minimum", kLayerSmartObjectsStackMode},
    {"Range", {}, "layer.smartObjects.stackMode.range", kLayerSmartObjectsStackMode},
    {"Skewness", {}, "layer.smartObjects.stackMode.skewness", kLayerSmartObjectsStackMode},
    {"Standard Deviation",
     {},
     "layer.smartObjects.stackMode.standardDeviation",
     kLayerSmartObjectsStackMode},
    {"Summation", {}, "layer.smartObjects.stackMode.summation", kLayerSmartObjectsStackMode},
    {"Variance", {}, "layer.smartObjects.stackMode.variance", kLayerSmartObjectsStackMode},
    {"---", {}, "---", kLayerSmartObjects},
    {"Rasterize", {}, "layer.smartObjects.rasterize", kLayerSmartObjects},
    {"---", {}, "---", kLayerSmartObjects},
    {"Warp", {}, "layer.smartObjects.warp", kLayerSmartObjects},
    {"Perspective Warp", {}, "layer.smartObjects.perspectiveWarp", kLayerSmartObjects},
    {"Puppet Warp", {}, "layer.smartObjects.puppetWarp", kLayerSmartObjects},
    {"New Blank Video Layer", {}, "layer.videoLayers.newBlankVideoLayer", kLayerVideoLayers},
    {"New Video Layer from File…",
     {},
     "layer.videoLayers.newVideoLayerFromFile",
     kLayerVideoLayers},
    {"---", {}, "---", kLayerVideoLayers},
    {"Insert Blank Frame", {}, "layer.videoLayers.insertBlankFrame", kLayerVideoLayers},
    {"Duplicate Frame", {}, "layer.videoLayers.duplicateFrame", kLayerVideoLayers},
    {"Delete Frame", {}, "layer.videoLayers.deleteFrame", kLayerVideoLayers},
    {"---", {}, "---", kLayerVideoLayers},
    {"Replace Footage…", {}, "layer.videoLayers.replaceFootage", kLayerVideoLayers},
    {"Interpret Footage…", {}, "layer.videoLayers.interpretFootage", kLayerVideoLayers},
    {"---", {}, "---", kLayerVideoLayers},
    {"Show Altered Video", {}, "layer.videoLayers.showAlteredVideo", kLayerVideoLayers},
    {"---", {}, "---", kLayerVideoLayers},
    {"Restore Frame", {}, "layer.videoLayers.restoreFrame", kLayerVideoLayers},
    {"Restore All Frames", {}, "layer.videoLayers.restoreAllFrames", kLayerVideoLayers},
    {"Reload Frame", {}, "layer.videoLayers.reloadFrame", kLayerVideoLayers},
    {"---", {}, "---", kLayerVideoLayers},
    {"Rasterize", {}, "layer.videoLayers.rasterize", kLayerVideoLayers},
    {"Type", {}, "layer.rasterize.type", kLayerRasterize},
    {"Shape", {}, "layer.rasterize.shape", kLayerRasterize},
    {"Fill Content", {}, "layer.rasterize.fillContent", kLayerRasterize},
    {"Vector Mask", {}, "layer.rasterize.vectorMask", kLayerRasterize},
    {"Smart Object", {}, "layer.rasterize.smartObject", kLayerRasterize},
    {"Video", {}, "layer.rasterize.video", kLayerRasterize},
    {"---", {}, "---", kLayerRasterize},
    {"Layer", {}, "layer.rasterize.layer", kLayerRasterize},
    {"All Layers", {}, "layer.rasterize.allLayers", kLayerRasterize},
    {"---", {}, "---", kLayer},
    {"New Layer Based Slice…", {}, "layer.newLayerBasedSlice", kLayer},
    {"---", {}, "---", kLayer},
    {"Group Layers", {}, "layer.groupLayers", kLayer},
    {"Ungroup Layers", {}, "layer.ungroupLayers", kLayer},
    {"Hide Layers", {}, "layer.hideLayers", kLayer},
    {"---", {}, "---", kLayer},
    {"Bring to Front", "Cmd+Shift+]", "layer.arrange.bringToFront", kLayerArrange},
    {"Bring Forward", "Cmd+]", "layer.arrange.bringForward", kLayerArrange},
    {"Send Backward", "Cmd+[", "layer.arrange.sendBackward", kLayerArrange},
    {"Send to Back", "Cmd+Shift+[", "layer.arrange.sendToBack", kLayerArrange},
    {"---", {}, "---", kLayerArrange},
    {"Reverse", {}, "layer.arrange.reverse", kLayerArrange},
    {"Unite Shapes", {}, "layer.combineShapes.unite", kLayerCombineShapes},
    {"Subtract Front Shape", {}, "layer.combineShapes.subtractFrontShape", kLayerCombineShapes},
    {"Intersect Shape Areas", {}, "layer.combineShapes.intersectShapeAreas", kLayerCombineShapes},
    {"Exclude Overlapping Shapes",
     {},
     "layer.combineShapes.excludeOverlappingShapes",
     kLayerCombineShapes},
    {"---", {}, "---", kLayerCombineShapes},
    {"Merge Shape Components", {}, "layer.combineShapes.mergeShapeComponents", kLayerCombineShapes},
    {"Top Edges", {}, "layer.align.topEdges", kLayerAlign},
    {"Vertical Centers", {}, "layer.align.verticalCenters", kLayerAlign},
    {"Bottom Edges", {}, "layer.align.bottomEdges", kLayerAlign},
    {"---", {}, "---", kLayerAlign},
    {"Left Edges", {}, "layer.align.leftEdges", kLayerAlign},
    {"Horizontal Centers", {}, "layer.align.horizontalCenters", kLayerAlign},
    {"Right Edges", {}, "layer.align.rightEdges", kLayerAlign},
    {"Top Edges", {}, "layer.distribute.topEdges", kLayerDistribute},
    {"Vertical Centers", {}, "layer.distribute.verticalCenters", kLayerDistribute},
    {"Bottom Edges", {}, "layer.distribute.bottomEdges", kLayerDistribute},
    {"---", {}, "---", kLayerDistribute},
    {"Left Edges", {}, "layer.distribute.leftEdges", kLayerDistribute},
    {"Horizontal Centers", {}, "layer.distribute.horizontalCenters", kLayerDistribute},
    {"Right Edges", {}, "layer.distribute.rightEdges", kLayerDistribute},
    {"---", {}, "---", kLayerDistribute},
    {"Horizontally", {}, "layer.distribute.horizontally", kLayerDistribute},
    {"Vertically", {}, "layer.distribute.vertically", kLayerDistribute},
    {"---", {}, "---", kLayer},
    {"Lock Layers…", {}, "layer.lockLayers", kLayer},
    {"---", {}, "---", kLayer},
    {"Link Layers", {}, "layer.linkLayers", kLayer},
    {"Select Linked Layers", {}, "layer.selectLinkedLayers", kLayer},
    {"---", {}, "---", kLayer},
    {"Merge Layers", "Cmd+E", "layer.mergeLayers", kLayer},
    {"Merge Visible", "Cmd+Shift+E", "layer.mergeVisible", kLayer},
    {"Flatten Image", {}, "layer.flattenImage", kLayer},
    {"---", {}, "---", kLayer},
    {"Color Decontaminate…", {}, "layer.matting.colorDecontaminate", kLayerMatting},
    {"Defringe…", {}, "layer.matting.defringe", kLayerMatting},
    {"Remove Black Matte", {}, "layer.matting.removeBlackMatte", kLayerMatting},
    {"Remove White Matte", {}, "layer.matting.removeWhiteMatte", kLayerMatting},
    {"Character Panel", {}, "type.panels.character", kTypePanels},
    {"Paragraph Panel", {}, "type.panels.paragraph", kTypePanels},
    {"Glyphs Panel", {}, "type.panels.glyphs", kTypePanels},
    {"Character Styles Panel", {}, "type.panels.characterStyles", kTypePanels},
    {"Paragraph Styles Panel", {}, "type.panels.paragraphStyles", kTypePanels},
    {"---", {}, "---", kType},
    {"Sharp", {}, "type.antiAlias.sharp", kTypeAntiAlias},
    {"Crisp", {}, "type.antiAlias.crisp", kTypeAntiAlias},
    {"Strong", {}, "type.antiAlias.strong", kTypeAntiAlias},
    {"Smooth", {}, "type.antiAlias.smooth", kTypeAntiAlias},
    {"---", {}, "---", kTypeAntiAlias},
    {"Windows LCD", {}, "type.antiAlias.windowsLcd", kTypeAntiAlias},
    {"Windows", {}, "type.antiAlias.windows", kTypeAntiAlias},
    {"Horizontal", {}, "type.orientation.horizontal", kTypeOrientation},
    {"Vertical", {}, "type.orientation.vertical", kTypeOrientation},
    {"Standard Ligatures", {}, "type.openType.standardLigatures", kTypeOpentype},
    {"Contextual Alternates", {}, "type.openType.contextualAlternates", kTypeOpentype},
    {"Discretionary Ligatures", {}, "type.openType.discretionaryLigatures", kTypeOpentype},
    {"Swash", {}, "type.openType.swash", kTypeOpentype},
    {"Oldstyle", {}, "type.openType.oldstyle", kTypeOpentype},
    {"Stylistic Alternates", {}, "type.openType.stylisticAlternates", kTypeOpentype},
    {"Titling Alternates", {}, "type.openType.titlingAlternates", kTypeOpentype},
    {"Ornaments", {}, "type.openType.ornaments", kTypeOpentype},
    {"Ordinals", {}, "type.openType.ordinals", kTypeOpentype},
    {"Fractions", {}, "type.openType.fractions", kTypeOpentype},
    {"---", {}, "---", kType},
    {"Create Work Path", {}, "type.createWorkPath", kType},
    {"Convert to Shape", {}, "type.convertToShape", kType},
    {"---", {}, "---", kType},
    {"Rasterize Type Layer", {}, "type.rasterizeTypeLayer", kType},
    {"---", {}, "---", kType},
    {"Convert to Paragraph Text", {}, "type.convertToParagraphText", kType},
    {"Convert to Point Text", {}, "type.convertToPointText", kType},
    {"Warp Text…", {}, "type.warpText", kType},
    {"---", {}, "---", kType},
    {"Small", {}, "type.fontPreviewSize.small", kTypeFontPreviewSize},
    {"Medium", {}, "type.fontPreviewSize.medium", kTypeFontPreviewSize},
    {"Large", {}, "type.fontPreviewSize.large", kTypeFontPreviewSize},
    {"Extra Large", {}, "type.fontPreviewSize.extraLarge", kTypeFontPreviewSize},
    {"Huge", {}, "type.fontPreviewSize.huge", kTypeFontPreviewSize},
    {"Default Features", {}, "type.languageOptions.defaultFeatures", kTypeLanguageOptions},
    {"East Asian Features", {}, "type.languageOptions.eastAsianFeatures", kTypeLanguageOptions},
    {"Middle Eastern Features",
     {},
     "type.languageOptions.middleEasternFeatures",
     kTypeLanguageOptions},
    {"---", {}, "---", kTypeLanguageOptions},
    {"Middle Eastern & South Asian Composer",
     {},
     "type.languageOptions.middleEasternAndSouthAsianComposer",
     kTypeLanguageOptions},
    {"---", {}, "---", kType},
    {"Update All Text Layers", {}, "type.updateAllTextLayers", kType},
    {"Replace All Missing Fonts", {}, "type.replaceAllMissingFonts", kType},
    {"Resolve Missing Fonts", {}, "type.resolveMissingFonts", kType},
    {"---", {}, "---", kType},
    {"Paste Lorem Ipsum…", {}, "type.pasteLoremIpsum", kType},
    {"---", {}, "---", kType},
    {"Load Default Type Styles", {}, "type.loadDefaultTypeStyles", kType},
    {"Save Default Type Styles", {}, "type.saveDefaultTypeStyles", kType},
    {"All", "Cmd+A", "select.all", kSelect},
    {"Deselect", "Cmd+D", "select.deselect", kSelect},
    {"Reselect", "Cmd+Shift+D", "select.reselect", kSelect},
    {"Inverse Selection", {}, "select.inverse", kSelect},
    {"Convert to Shape", {}, "select.convertToShape", kSelect},
    {"---", {}, "---", kSelect},
    {"All Layers", "Cmd+Alt+A", "select.allLayers", kSelect},
    {"Deselect Layers", {}, "select.deselectLayers", kSelect},
    {"Find Layers…", "Cmd+Alt+Shift+F", "select.findLayers", kSelect},
    {"Isolate Layers", {}, "select.isolateLayers", kSelect},
    {"---", {}, "---", kSelect},
    {"Color Range…", {}, "select.colorRange", kSelect},
    {"Focus Area…", {}, "select.focusArea", kSelect},
    {"Subject", {}, "select.subject", kSelect},
    {"Sky", {}, "select.sky", kSelect},
    {"Select and Mask…", {}, "select.selectAndMask", kSelect},
    {"---", {}, "---", kSelect},
    {"Border…", {}, "select.modify.border", kSelectModify},
    {"Smooth…", {}, "select.modify.smooth", kSelectModify},
    {"Expand…", {}, "select.modify.expand", kSelectModify},
    {"Contract…", {}, "select.modify.contract", kSelectModify},
    {"Feather…", "Shift+F6", "select.modify.feather", kSelectModify},
    {"---", {}, "---", kSelect},
    {"Grow", {}, "select.grow", kSelect},
    {"Similar", {}, "select.similar", kSelect},
    {"---", {}, "---", kSelect},
    {"Transform Selection", {}, "select.transformSelection", kSelect},
    {"---", {}, "---", kSelect},
    {"Edit in Quick Mask Mode", "Q", "select.editInQuickMaskMode", kSelect},
    {"---", {}, "---", kSelect},
    {"Load Selection…", {}, "select.loadSelection", kSelect},
    {"Save Selection…", {}, "select.saveSelection", kSelect},
    {"Last Filter", "Cmd+Alt+F", "filter.lastFilter", kFilter},
    {"---", {}, "---", kFilter},
    {"Convert for Smart Filters", {}, "filter.convertForSmartFilters", kFilter},
    {"---", {}, "---", kFilter},
    {"Filter Gallery…", {}, "filter.filterGallery", kFilter},
    {"Camera Raw Filter…", "Cmd+Shift+A", "filter.cameraRaw", kFilter},
    {"Adaptive Wide Angle…", "Cmd+Alt+Shift+A", "filter.adaptiveWideAngle", kFilter},
    {"Lens Correction…", "Cmd+Shift+R", "filter.lensCorrection", kFilter},
    {"Zuruvov…", "Cmd+Shift+X", "filter.zuruvov", kFilter},
    {"Vanishing Point…", "Cmd+Alt+V", "filter.vanishingPoint", kFilter},
    {"---", {}, "---", kFilter},
};

// The Filter submenus in menu order. Each lists its own entries first (the commands of the
// submenu that no filter row declares), then the filters whose rows place them there, by group
// and then by label (byte order); a filter the engine's commands place beside another entry is
// left to that placement.
struct FilterSubmenu {
  // Serves twice: places_in() compares it with the places of the engine's filters, and each
  // generated row receives it as its path. It refers to one of the path arrays above and does not
  // own the names.
  std::span<const std::string_view> path;
  // Hand-written rows that go ahead of the generated ones, without being sorted or checked against
  // the engine's entries. Empty when the submenu consists of engine filters only.
  std::span<const MenuRow> own;
};
// Average needs a row here because no filter row of the engine declares it. It stays at the top of
// Blur whatever the labels of the filters behind it, since the sort does not touch it.
constexpr MenuRow kBlurOwn[] = {{"Average", {}, "filter.blur.average", kFilterBlur}};
// These rows keep the order written here, including the separator in their middle. There is no
// separator at the end, so filters that the engine places under Render follow directly after
// Difference Clouds.
constexpr MenuRow kRenderOwn[] = {
    {"Flame…", {}, "filter.render.flame", kFilterRender},
    {"Picture Frame…", {}, "filter.render.pictureFrame", kFilterRender},
    {"Tree…", {}, "filter.render.tree", kFilterRender},
    {"---", {}, "---", kFilterRender},
    {"Clouds", {}, "filter.render.clouds", kFilterRender},
    {"Difference Clouds", {}, "filter.render.differenceClouds", kFilterRender},
};
// The order of this list is the order in which the blocks enter the table. A submenu that has
// neither own rows nor a matching filter adds nothing. An engine filter whose place matches none
// of these paths is not listed by filter_submenu_rows() at all, so a new filter submenu needs a
// path array and an entry here.
constexpr FilterSubmenu kFilterSubmenus[] = {
    {kFilterBlur, kBlurOwn}, {kFilterBlurGallery, {}}, {kFilterDistort, {}},
    {kFilterNoise, {}},      {kFilterPixelate, {}},    {kFilterRender, kRenderOwn},
    {kFilterSharpen, {}},    {kFilterStylize, {}},     {kFilterVideo, {}},
    {kFilterOther, {}},
};

// Whether a filter row's menu place is the submenu `path`. Filter > Other… carries a dialog's
// ellipsis in its name, the commands' place ("Filter", "Other") does not.
bool places_in(std::span<const std::string_view> place, std::span<const std::string_view> path) {
  // Rules out different depths first, which also makes the access to place[i] below valid for each
  // index of the path. A filter placed directly under Filter, with one name, thus never matches a
  // submenu with two.
  if (place.size() != path.size()) return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A copy of the view, so cutting off the suffix changes neither the path array nor the name
    // shown in the menu.
    std::string_view name = path[i];
    // Only the last name may lose its ellipsis. For the path "Filter", "Other…" the first round
    // compares "Filter" as it stands, and the second, where i + 1 is 2, compares "Other". The cut
    // applies to the menu path alone, so a place that itself said "Other…" would not match.
    if (i + 1 == path.size() && name.ends_with(kEllipsis)) name.remove_suffix(kEllipsis.size());
    // The names must agree byte for byte, including upper and lower case and spaces: "blur
    // gallery" would not be found under "Blur Gallery".
    if (place[i] != name) return false;
  }
  // Reached when all names agree. Two empty paths would also count as equal, though none of the
  // filter submenus has an empty path.
  return true;
}

// Looks through the candidates of INSERT_AFTER, the entries that are put into the menu by that
// table. filter_submenu_rows() skips these filters; without the test such a filter would also be
// listed in the block of its submenu. An id that no row names as its candidate gives false, which
// is the normal case for a filter.
bool placed_by_engine(std::string_view id) {
  return std::ranges::any_of(INSERT_AFTER, [&](const InsertAfter& r) { return r.candidate == id; });
}

// The rows of the Filter submenus.
std::vector<MenuRow> filter_submenu_rows() {
  // Collects the blocks of all the submenus in one flat list, in the order of kFilterSubmenus.
  // This part is built at run time, unlike the rows before it, which are joined in a constant
  // array.
  std::vector<MenuRow> out;
  for (const FilterSubmenu& submenu : kFilterSubmenus) {
    // The own rows go in before any engine filter is looked at, which keeps them at the head of
    // the submenu.
    out.insert(out.end(), submenu.own.begin(), submenu.own.end());
    // A fresh list for each submenu, so the sort below orders the filters within one submenu and
    // cannot move them across its border or in front of its own rows.
    std::vector<corvanthel_engine::FilterMenuEntry> entries;
    // All the engine's entries are looked through once for each submenu. That is acceptable
    // because menu_table() runs this function a single time. An entry has to pass both tests: its
    // place is this submenu, and INSERT_AFTER does not already take care of it.
    for (const corvanthel_engine::FilterMenuEntry& e : corvanthel_engine::filter_menu_entries())
      if (places_in(e.menu, submenu.path) && !placed_by_engine(e.id)) entries.push_back(e);
    // The stable sort matters for entries with the same group and the same label: they keep the
    // order in which the engine lists them, so the menu comes out the same each time.
    std::ranges::stable_sort(entries, [](const auto& x, const auto& y) {
      // The group decides first and the label only within a group: group 1 with "Zoom" comes
      // before group 2 with "Add". Labels compare by bytes, so capitals precede small letters, and
      // in UTF-8 "Blur More" precedes "Blur…", because a space is a smaller byte than the first
      // one of the ellipsis.
      return std::pair(x.group, x.label) < std::pair(y.group, y.label);
    });
    // The row takes the submenu's own path and not the engine's place, so a filter placed under
    // "Other" gets the name with the ellipsis. It has no shortcut. The group only shapes the
    // order; no separator is added between groups. The local list of entries ends with this pass,
    // so the label and id texts must live on elsewhere for as long as the table is used.
    for (const auto& e : entries) out.push_back({e.label, std::nullopt, e.id, submenu.path});
  }
  // The result holds the filter submenus only. The entries directly under Filter, from Last Filter
  // to the separator behind Vanishing Point, are at the end of kAfterLayerAdjustments and so come
  // before these rows.
  return out;
}

// The rows after the Filter submenus.
constexpr MenuRow kAfterFilters[] = {
    {"Custom…", {}, "view.proofSetup.custom", kViewProofSetup},
    {"---", {}, "---", kViewProofSetup},
    {"Working CMYK", {}, "view.proofSetup.workingCmyk", kViewProofSetup},
    {"Working Cyan Plate", {}, "view.proofSetup.workingCyanPlate", kViewProofSetup},
    {"Working Magenta Plate", {}, "view.proofSetup.workingMagentaPlate", kViewProofSetup},
    {"Working Yellow Plate", {}, "view.proofSetup.workingYellowPlate", kViewProofSetup},
    {"Working Black Plate", {}, "view.proofSetup.workingBlackPlate", kViewProofSetup},
    {"Working CMY Plate", {}, "view.proofSetup.workingCmyPlate", kViewProofSetup},
    {"---", {}, "---", kViewProofSetup},
    {"Legacy Macintosh RGB", {}, "view.proofSetup.legacyMacintoshRgb", kViewProofSetup},
    {"Internet Standard RGB", {}, "view.proofSetup.internetStandardRgb", kViewProofSetup},
    {"Monitor RGB", {}, "view.proofSetup.monitorRgb", kViewProofSetup},
    {"---", {}, "---", kViewProofSetup},
    {"Color Blindness — Protanopia-type",
     {},
     "view.proofSetup.colorBlindnessProtanopia",
     kViewProofSetup},
    {"Color Blindness — Deuteranopia-type",
     {},
     "view.proofSetup.colorBlindnessDeuteranopia",
     kViewProofSetup},
    {"Proof Colors", "Cmd+Y", "view.proofColors", kView},
    {"Gamut Warning", "Cmd+Shift+Y", "view.gamutWarning", kView},
    {"---", {}, "---", kView},
    {"Custom Pixel Aspect Ratio…", {}, "view.pixelAspectRatio.custom", kViewPixelAspectRatio},
    {"---", {}, "---", kViewPixelAspectRatio},
    {"Square", {}, "view.pixelAspectRatio.square", kViewPixelAspectRatio},
    {"D1/DV NTSC (0.91)", {}, "view.pixelAspectRatio.d1DvNtsc", kViewPixelAspectRatio},
    {"D1/DV PAL (1.09)", {}, "view.pixelAspectRatio.d1DvPal", kViewPixelAspectRatio},
    {"D1/DV NTSC Widescreen (1.21)",
     {},
     "view.pixelAspectRatio.d1DvNtscWidescreen",
     kViewPixelAspectRatio},
    {"HDV 1080/DVCPRO HD 720 (1.33)", {}, "view.pixelAspectRatio.hdv1080", kViewPixelAspectRatio},
    {"D1/DV PAL Widescreen (1.46)",
     {},
     "view.pixelAspectRatio.d1DvPalWidescreen",
     kViewPixelAspectRatio},
    {"DVCPRO HD 1080/HDV 1080 (1.5)",
     {},
     "view.pixelAspectRatio.dvcproHd1080",
     kViewPixelAspectRatio},
    {"Anamorphic 2:1 (2)", {}, "view.pixelAspectRatio.anamorphic2To1", kViewPixelAspectRatio},
    {"Pixel Aspect Ratio Correction", {}, "view.pixelAspectRatioCorrection", kView},
    {"---", {}, "---", kView},
    {"32-bit Preview Options…", {}, "view.thirtyTwoBitPreviewOptions", kView},
    {"---", {}, "---", kView},
    {"Zoom In", "Cmd+=", "view.zoomIn", kView},
    {"Zoom Out", "Cmd+-", "view.zoomOut", kView},
    {"Fit on Screen", {}, "view.fitOnScreen", kView},
    {"Fit Layer(s) on Screen", {}, "view.fitLayersOnScreen", kView},
    {"Fit Artboard on Screen", {}, "view.fitArtboardOnScreen", kView},
    {"100%", "Cmd+1", "view.actualPixels", kView},
    {"200%", {}, "view.twoHundredPercent", kView},
    {"Print Size", {}, "view.printSize", kView},
    {"---", {}, "---", kView},
    {"Flip Horizontal", {}, "view.flipHorizontal", kView},
    {"Standard Screen Mode", {}, "view.screenMode.standard", kViewScreenMode},
    {"Full Screen Mode With Menu Bar",
     {},
     "view.screenMode.fullScreenWithMenuBar",
     kViewScreenMode},
    {"Full Screen Mode", {}, "view.screenMode.fullScreen", kViewScreenMode},
    {"---", {}, "---", kView},
    {"Extras", "Cmd+H", "view.extras", kView},
    {"Layer Edges", {}, "view.show.layerEdges", kViewShow},
    {"Selection Edges", {}, "view.show.selectionEdges", kViewShow},
    {"Target Path", "Cmd+Shift+H", "view.show.targetPath", kViewShow},
    {"Grid", "Cmd+'", "view.show.grid", kViewShow},
    {"Guides", "Cmd+;", "view.show.guides", kViewShow},
    {"Canvas Guides", {}, "view.show.canvasGuides", kViewShow},
    {"Artboard Guides", {}, "view.show.artboardGuides", kViewShow},
    {"Count", {}, "view.show.count", kViewShow},
    {"Smart Guides", {}, "view.show.smartGuides", kViewShow},
    {"Slices", {}, "view.show.slices", kViewShow},
    {"Notes", {}, "view.show.notes", kViewShow},
    {"Pixel Grid", {}, "view.show.pixelGrid", kViewShow},
    {"Brush Preview", {}, "view.show.brushPreview", kViewShow},
    {"Mesh", {}, "view.show.mesh", kViewShow},
    {"Edit Pins", {}, "view.show.editPins", kViewShow},
    {"---", {}, "---", kViewShow},
    {"All", {}, "view.show.all", kViewShow},
    {"Show Extras Options…", {}, "view.show.showExtrasOptions", kViewShow},
    {"---", {}, "---", kView},
    {"Rulers", "Cmd+R", "view.rulers", kView},
    {"---", {}, "---", kView},
    {"Snap", "Cmd+Shift+;", "view.snap", kView},
    {"Guides", {}, "view.snapTo.guides", kViewSnapTo},
    {"Grid", {}, "view.snapTo.grid", kViewSnapTo},
    {"Layers", {}, "view.snapTo.layers", kViewSnapTo},
    {"Slices", {}, "view.snapTo.slices", kViewSnapTo},
    {"Document Bounds", {}, "view.snapTo.documentBounds", kViewSnapTo},
    {"---", {}, "---", kViewSnapTo},
    {"All", {}, "view.snapTo.all", kViewSnapTo},
    {"---", {}, "---", kView},
    {"Lock Guides", "Cmd+Alt+;", "view.lockGuides", kView},
    {"Clear Guides", {}, "view.clearGuides", kView},
    {"Clear Selected Artboard Guides", {}, "view.clearSelectedArtboardGuides", kView},
    {"Clear Canvas Guides", {}, "view.clearCanvasGuides", kView},
    {"New Guide…", {}, "view.newGuide", kView},
    {"New Guide Layout…", {}, "view.newGuideLayout", kView},
    {"New Guides from Shape", {}, "view.newGuidesFromShape", kView},
    {"---", {}, "---", kView},
    {"Lock Slices", {}, "view.lockSlices", kView},
    {"Clear Slices", {}, "view.clearSlices", kView},
    {"---", {}, "---", kView},
    {"Pattern Preview", {}, "view.patternPreview", kView},
    {"Pixel Art Preview", {}, "view.pixelArtPreview", kView},
    {"Tile All Vertically", {}, "window.arrange.tileAllVertically", kWindowArrange},
    {"Tile All Horizontally", {}, "window.arrange.tileAllHorizontally", kWindowArrange},
    {"2-up Vertical", {}, "window.arrange.twoUpVertical", kWindowArrange},
    {"2-up Horizontal", {}, "window.arrange.twoUpHorizontal", kWindowArrange},
    {"3-up Vertical", {}, "window.arrange.threeUpVertical", kWindowArrange},
    {"3-up Horizontal", {}, "window.arrange.threeUpHorizontal", kWindowArrange},
    {"3-up Stacked", {}, "window.arrange.threeUpStacked", kWindowArrange},
    {"4-up", {}, "window.arrange.fourUp", kWindowArrange},
    {"6-up", {}, "window.arrange.sixUp", kWindowArrange},
    {"---", {}, "---", kWindowArrange},
    {"Consolidate All to Tabs", {}, "window.arrange.consolidateAllToTabs", kWindowArrange},
    {"Cascade", {}, "window.arrange.cascade", kWindowArrange},
    {"Tile", {}, "window.arrange.tile", kWindowArrange},
    {"---", {}, "---", kWindowArrange},
    {"Float in Window", {}, "window.arrange.floatInWindow", kWindowArrange},
    {"Float All in Windows", {}, "window.arrange.floatAllInWindows", kWindowArrange},
    {"---", {}, "---", kWindowArrange},
    {"New Window for Document", {}, "window.arrange.newWindowForDocument", kWindowArrange},
    {"---", {}, "---", kWindowArrange},
    {"Match Zoom", {}, "window.arrange.matchZoom", kWindowArrange},
    {"Match Location", {}, "window.arrange.matchLocation", kWindowArrange},
    {"Match Rotation", {}, "window.arrange.matchRotation", kWindowArrange},
    {"Match All", {}, "window.arrange.matchAll", kWindowArrange},
    {"Essentials", {}, "window.workspace.essentials", kWindowWorkspace},
    {"Photography", {}, "window.workspace.photography", kWindowWorkspace},
    {"Painting", {}, "window.workspace.painting", kWindowWorkspace},
    {"Pixel Art", {}, "window.workspace.pixelArt", kWindowWorkspace},
    {"Graphic and Web", {}, "window.workspace.graphicAndWeb", kWindowWorkspace},
    {"Motion", {}, "window.workspace.motion", kWindowWorkspace},
    {"---", {}, "---", kWindowWorkspace},
    {"Reset Workspace", {}, "window.workspace.resetWorkspace", kWindowWorkspace},
    {"New Workspace…", {}, "window.workspace.newWorkspace", kWindowWorkspace},
    {"Delete Workspace…", {}, "window.workspace.deleteWorkspace", kWindowWorkspace},
    {"---", {}, "---", kWindowWorkspace},
    {"Keyboard Shortcuts…", "Cmd+Alt+Shift+K", "edit.keyboardShortcuts", kWindowWorkspace},
    {"Lock Workspace", {}, "window.workspace.lockWorkspace", kWindowWorkspace},
    {"---", {}, "---", kWindow},
    {"Actions", "Alt+F9", "window.panel.actions", kWindow},
    {"Adjustments", {}, "window.panel.adjustments", kWindow},
    {"Brush Settings", "F5", "window.panel.brushSettings", kWindow},
    {"Brushes", {}, "window.panel.brushes", kWindow},
    {"Channels", {}, "window.panel.channels", kWindow},
    {"Character", {}, "window.panel.character", kWindow},
    {"Character Styles", {}, "window.panel.characterStyles", kWindow},
    {"Clone Source", {}, "window.panel.cloneSource", kWindow},
    {"Color", "F6", "window.panel.color", kWindow},
    {"Glyphs", {}, "window.panel.glyphs", kWindow},
    {"Gradients", {}, "window.panel.gradients", kWindow},
    {"Histogram", {}, "window.panel.histogram", kWindow},
    {"History", {}, "window.panel.history", kWindow},
    {"Info", "F8", "window.panel.info", kWindow},
    {"Layer Comps", {}, "window.panel.layerComps", kWindow},
    {"Layers", "F7", "window.panel.layers", kWindow},
    {"Measurement Log", {}, "window.panel.measurementLog", kWindow},
    {"Modifier Keys", {}, "window.panel.modifierKeys", kWindow},
    {"Navigator", {}, "window.panel.navigator", kWindow},
    {"Notes", {}, "window.panel.notes", kWindow},
    {"Paragraph", {}, "window.panel.paragraph", kWindow},
    {"Paragraph Styles", {}, "window.panel.paragraphStyles", kWindow},
    {"Paths", {}, "window.panel.paths", kWindow},
    {"Patterns", {}, "window.panel.patterns", kWindow},
    {"Properties", {}, "window.panel.properties", kWindow},
    {"Shapes", {}, "window.panel.shapes", kWindow},
    {"Styles", {}, "window.panel.styles", kWindow},
    {"Swatches", {}, "window.panel.swatches", kWindow},
    {"Timeline", {}, "window.panel.timeline", kWindow},
    {"Tool Presets", {}, "window.panel.toolPresets", kWindow},
    {"---", {}, "---", kWindow},
    {"Options", {}, "window.panel.options", kWindow},
    {"Tools", {}, "window.panel.tools", kWindow},
};

// Everything ahead of the filter submenus, joined at compile time. The order of the arguments is
// the menu order: the two blocks of adjustment rows fit exactly into the gaps that the
// hand-written tables leave, behind the Image rows up to the Mode submenu and behind the New Fill
// Layer rows. Moving an argument, or moving rows from one table to another across such a gap,
// moves them in the menu.
constexpr auto kBeforeFilters =
    joined(kBeforeImageAdjustments, adjustment_rows<Submenu::Image>(), kBetweenAdjustments,
           adjustment_rows<Submenu::NewLayer>(), kAfterLayerAdjustments);

// The whole table, built once: the filters' rows are the engine's.
const std::vector<MenuRow>& menu_table() {
  // A static local is initialized on the first call, once even if several threads call at the same
  // time. Later calls return the same vector, which is const, so its rows never move and pointers
  // or spans into it stay valid while the vector exists.
  static const std::vector<MenuRow> rows = [] {
    // Starts from a copy of the constant rows. The copying is cheap in text, since each row holds
    // only views of its label, id and path.
    std::vector<MenuRow> out(kBeforeFilters.begin(), kBeforeFilters.end());
    // Kept in a named variable because the insertion below needs the begin and the end of one and
    // the same vector; two separate calls would give iterators of two different ones.
    const std::vector<MenuRow> filters = filter_submenu_rows();
    // The filter blocks must go in here, behind the rows directly under Filter and before the View
    // rows, so that the menus stay in order.
    out.insert(out.end(), filters.begin(), filters.end());
    // The last part starts with View > Proof Setup and runs to the end of Window. It is a built-in
    // array, so std::begin and std::end supply its bounds.
    out.insert(out.end(), std::begin(kAfterFilters), std::end(kAfterFilters));
    return out;
  }();
  // Returned by reference on purpose: MENU_TABLE is a span over this vector, and a span over a
  // returned copy would refer to memory already released.
  return rows;
}

}  // namespace

// Calling menu_table() here builds the table during static initialization and keeps a view of it;
// the static vector remains the owner. Initializers in other source files have no fixed order
// relative to this one, so they should not read the table. Separators are ordinary rows in it,
// with "---" as label and id in the hand-written tables, and a search has to reckon with them.
const std::span<const MenuRow> MENU_TABLE = menu_table();

// The size is written out and must be changed with the rows: one row too many fails to compile,
// one too few leaves a blank row at the end. Many ids repeat rows of the main table, some with a
// shortcut that is absent there, such as Cmd+0 for view.fitOnScreen or Cmd+Alt+R for
// select.selectAndMask. Others are new, such as window.toggle.layers beside window.panel.layers.
// Three rows, Cycle Screen Mode, Free Transform a Copy and Edit Type, have an empty path and so
// name no menu.
const std::array<MenuRow, 47> EXTRA_ITEMS = {{
    {"Open…", "Cmd+O", "file.open", kFile},
    {"Save", "Cmd+S", "file.save", kFile},
    {"Save As…", "Cmd+Shift+S", "file.saveAs", kFile},
    {"Exit", "Cmd+Q", "file.exit", kFile},
    {"Free Transform", "Cmd+T", "edit.freeTransform", kEdit},
    {"Export As…", "Cmd+Alt+Shift+W", "file.export.exportAs", kFileExport},
    {"Quick Export as PNG", {}, "file.export.quickExportAsPng", kFileExport},
    {"Scale", {}, "edit.transform.scale", kEditTransform},
    {"Rotate", {}, "edit.transform.rotate", kEditTransform},
    {"Skew", {}, "edit.transform.skew", kEditTransform},
    {"Distort", {}, "edit.transform.distort", kEditTransform},
    {"Perspective", {}, "edit.transform.perspective", kEditTransform},
    {"Select and Mask…", "Cmd+Alt+R", "select.selectAndMask", kSelect},
    {"Rulers", "Cmd+R", "view.rulers", kView},
    {"Grid", "Cmd+'", "view.show.grid", kViewShow},
    {"Guides", "Cmd+;", "view.show.guides", kViewShow},
    {"Snap", "Cmd+Shift+;", "view.snap", kView},
    {"Lock Guides", "Cmd+Alt+;", "view.lockGuides", kView},
    {"Extras", "Cmd+H", "view.extras", kView},
    {"Target Path", "Cmd+Shift+H", "view.show.targetPath", kViewShow},
    {"Cycle Screen Mode", "F", "view.screenMode.cycle", {}},
    {"Free Transform a Copy", "Cmd+Alt+T", "edit.freeTransformCopy", {}},
    {"Edit Type", {}, "type.editText", {}},
    {"Zoom In", "Cmd+=", "view.zoomIn", kView},
    {"Zoom Out", "Cmd+-", "view.zoomOut", kView},
    {"Fit on Screen", "Cmd+0", "view.fitOnScreen", kView},
    {"100%", "Cmd+1", "view.actualPixels", kView},
    {"New Window for Document", {}, "window.newWindowForDocument", kWindowArrange},
    {"Layers", "F7", "window.toggle.layers", kWindow},
    {"History", {}, "window.toggle.history", kWindow},
    {"Properties", {}, "window.toggle.properties", kWindow},
    {"Color", "F6", "window.toggle.color", kWindow},
    {"Brush Settings", "F5", "window.toggle.brushSettings", kWindow},
    {"Navigator", {}, "window.toggle.navigator", kWindow},
    {"Tools", {}, "window.toggle.toolbar", kWindow},
    {"Options", {}, "window.toggle.options", kWindow},
    {"Next Theme", {}, "window.theme.toggle", kWindow},
    {"Ondrel", {}, "window.theme.ondrel", kWindowTheme},
    {"Midnight", {}, "window.theme.midnight", kWindowTheme},
    {"Anthracite", {}, "window.theme.anthracite", kWindowTheme},
    {"Slate", {}, "window.theme.slate", kWindowTheme},
    {"Pearl", {}, "window.theme.pearl", kWindowTheme},
    {"Aubergine", {}, "window.theme.aubergine", kWindowTheme},
    {"Ocean", {}, "window.theme.ocean", kWindowTheme},
    {"Search…", "Cmd+K", "edit.search", kEdit},
    {"System Info…", {}, "help.systemInfo", kHelp},
    {"About Ondrel", {}, "help.about", kHelp},
}};

// Turns the id of a chosen entry into the id to run when Alt is held. It always gives back a
// usable id, so the caller needs no check. The result is a view, either of the caller's own text
// or of the table's; in the first case it is valid only as long as the text passed in.
std::string_view alt_click(std::string_view id, bool alt) {
  // Without Alt the table is not consulted, and the id goes back as it came.
  if (!alt) return id;
  // The first row with this id wins, so a second row for the same id would have no effect.
  for (const AltSubstitute& row : ALT_SUBSTITUTES) {
    // The whole id has to match, not just its beginning. The substitute is returned as it stands
    // and is not looked up again, so one row cannot lead on to another.
    if (row.chosen == id) return row.with_alt;
  }
  // An entry without a substitute runs its normal command even with Alt held.
  return id;
}

// Looks up the alias of a panel entry by its id. Unlike alt_click() it does not fall back to the
// id: no value means that PANEL_ALIASES has no row for it, and the caller decides what to do then.
// A value that is found refers to the table's text, so it does not depend on the argument's
// lifetime.
std::optional<std::string_view> panel_alias(std::string_view id) {
  for (const PanelAlias& row : PANEL_ALIASES) {
    // The lookup goes from id to alias only. An alias passed in as the argument is not recognised
    // unless it is also the id of a row.
    if (row.id == id) return row.alias;
  }
  // No value is distinct from an empty alias, so test the optional itself and not the length of
  // the text.
  return std::nullopt;
}

// Gives the name of the workspace that an entry stands for. Other entries of the same submenu, and
// ids from any other menu, give no value unless WORKSPACES lists them, so the result also answers
// whether an id chooses a workspace.
std::optional<std::string_view> workspace_name(std::string_view id) {
  for (const WorkspaceRow& row : WORKSPACES) {
    // The returned name comes from the WORKSPACES row and not from the label in the menu table.
    // The two are kept in separate places, so a new label in the menu leaves the result of this
    // lookup as it was.
    if (row.id == id) return row.name;
  }
  // Also the answer for an empty or unknown id, provided that no row carries it; the lookup itself
  // reports no error.
  return std::nullopt;
}

// Gives the profile entry for a proof preset's id. A preset is found only by a row in
// PROOF_PRESETS: a new row under View > Proof Setup in kAfterFilters does not make its id known
// here, so both tables need the same id.
std::optional<std::string_view> proof_preset(std::string_view id) {
  for (const ProofPreset& row : PROOF_PRESETS) {
    // As in the other lookups, the comparison is exact and the first matching row decides, so the
    // order of the rows matters only if an id appears twice.
    if (row.id == id) return row.profile;
  }
  // Leaves the case of an id that is no listed preset to the caller, which must check for a value
  // before using the profile.
  return std::nullopt;
}

}  // namespace corvanthel_ui::menus
