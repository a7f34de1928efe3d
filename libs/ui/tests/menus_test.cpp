// The menu list: the static tables row by row, the merge of the extra rows and the engine's
// commands, recent files, overrides, colours, hidden entries and separator tidying.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "app_fixture.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_ui/menu_nav.hpp"
#include "corvanthel_ui/menus.hpp"

namespace menus_test {
namespace {

using namespace corvanthel_ui;
using menus::MenuItem;

// The menu table as runs of consecutive rows in one menu: "path > path: id id ...".
const char* const kRuns[] = {
    "File: file.new file.open file.openAs --- file.close file.closeAll file.closeOthers --- "
    "file.save file.saveAs file.saveACopy file.revert ---",
    "File > Export: file.export.quickExportAsPng file.export.exportAs "
    "file.export.exportPreferences --- file.export.saveForWebLegacy --- "
    "file.export.artboardsToFiles file.export.artboardsToPdf file.export.layersToFiles "
    "file.export.layerCompsToFiles --- file.export.colorLookupTables "
    "file.export.dataSetsAsFiles file.export.pathsToVectorArt file.export.renderVideo",
    "File > Generate: file.generate.imageAssets",
    "File: --- file.placeEmbedded file.placeLinked --- file.package ---",
    "File > Automate: file.automate.batch file.automate.createDroplet --- "
    "file.automate.cropAndStraightenPhotos file.automate.contactSheetII "
    "file.automate.conditionalModeChange file.automate.fitImage file.automate.lensCorrection "
    "--- file.automate.mergeToHdrPro file.automate.zirazozaza",
    "File > Scripts: file.scripts.imageProcessor --- file.scripts.deleteAllEmptyLayers "
    "file.scripts.flattenAllLayerEffects file.scripts.flattenAllMasks --- "
    "file.scripts.scriptEventsManager --- file.scripts.loadFilesIntoStack "
    "file.scripts.statistics --- file.scripts.browse",
    "File > Import: file.import.variableDataSets file.import.notes file.import.wiaSupport",
    "File: --- file.fileInfo --- file.print file.printOneCopy --- file.exit",
    "Edit: edit.undo edit.redo edit.toggleLastState edit.fade --- edit.cut edit.copy "
    "edit.copyMerged edit.paste",
    "Edit > Paste Special: edit.pasteSpecial.pasteInPlace edit.pasteSpecial.pasteInto "
    "edit.pasteSpecial.pasteOutside",
    "Edit: edit.clear --- edit.search --- edit.checkSpelling edit.findAndReplaceText --- "
    "edit.fill edit.stroke edit.contentAwareFill --- edit.contentAwareScale edit.puppetWarp "
    "edit.perspectiveWarp edit.freeTransform",
    "Edit > Transform: edit.transform.again --- edit.transform.scale edit.transform.rotate "
    "edit.transform.skew edit.transform.distort edit.transform.perspective "
    "edit.transform.warp --- edit.transform.splitWarpHorizontally "
    "edit.transform.splitWarpVertically edit.transform.splitWarpCrosswise "
    "edit.transform.removeWarpSplit --- edit.transform.rotate180 edit.transform.rotate90Cw "
    "edit.transform.rotate90Ccw --- edit.transform.flipHorizontal edit.transform.flipVertical",
    "Edit: edit.autoAlignLayers edit.autoBlendLayers --- edit.defineBrushPreset "
    "edit.definePattern edit.defineCustomShape ---",
    "Edit > Purge: edit.purge.undo edit.purge.clipboard edit.purge.histories "
    "edit.purge.videoCache --- edit.purge.all",
    "Edit: ---",
    "Edit > Presets: edit.presets.presetManager --- edit.presets.migratePresets "
    "edit.presets.exportImportPresets",
    "Edit: --- edit.colorSettings edit.assignProfile edit.convertToProfile --- "
    "edit.keyboardShortcuts edit.menus edit.toolbar ---",
    "Edit > Preferences: edit.preferences.general edit.preferences.integrations "
    "edit.preferences.interface edit.preferences.workspace edit.preferences.tools "
    "edit.preferences.historyLog edit.preferences.fileHandling edit.preferences.export "
    "edit.preferences.performance edit.preferences.scratchDisks edit.preferences.cursors "
    "edit.preferences.transparencyAndGamut edit.preferences.unitsAndRulers "
    "edit.preferences.guidesGridAndSlices edit.preferences.plugIns edit.preferences.type "
    "edit.preferences.enhancedControls edit.preferences.rawDefaults",
    "Image > Mode: image.mode.bitmap image.mode.grayscale image.mode.duotone "
    "image.mode.indexedColor image.mode.rgb image.mode.cmyk image.mode.lab "
    "image.mode.multichannel --- image.mode.bits8 image.mode.bits16 image.mode.bits32 --- "
    "image.mode.colorTable",
    "Image: ---",
    "Image > Adjustments: image.adjustments.brightnessContrast image.adjustments.levels "
    "image.adjustments.curves image.adjustments.exposure image.adjustments.vibrance "
    "image.adjustments.hueSaturation image.adjustments.colorBalance "
    "image.adjustments.blackWhite image.adjustments.photoFilter "
    "image.adjustments.channelMixer image.adjustments.colorLookup --- "
    "image.adjustments.invert image.adjustments.posterize image.adjustments.threshold "
    "image.adjustments.gradientMap image.adjustments.selectiveColor --- "
    "image.adjustments.shadowsHighlights image.adjustments.hdrToning --- "
    "image.adjustments.desaturate image.adjustments.matchColor image.adjustments.replaceColor "
    "image.adjustments.equalize",
    "Image: --- image.autoTone image.autoContrast image.autoColor --- image.imageSize "
    "image.canvasSize",
    "Image > Image Rotation: image.imageRotation.180 image.imageRotation.90cw "
    "image.imageRotation.90ccw image.rotation.arbitrary --- "
    "image.imageRotation.flipCanvasHorizontal image.imageRotation.flipCanvasVertical",
    "Image: image.crop image.trim image.revealAll --- image.duplicate image.applyImage "
    "image.calculations ---",
    "Image > Variables: image.variables.define image.variables.dataSets",
    "Image: image.applyDataSet --- image.trap ---",
    "Image > Analysis: image.analysis.setMeasurementScale image.analysis.selectDataPoints --- "
    "image.analysis.recordMeasurements --- image.analysis.rulerTool image.analysis.countTool "
    "--- image.analysis.placeScaleMarker",
    "Layer > New: layer.new.layer layer.new.layerFromBackground layer.new.group "
    "layer.new.groupFromLayers --- layer.new.artboard layer.new.artboardFromGroup "
    "layer.new.artboardFromLayers layer.new.frameFromLayers --- layer.new.layerViaCopy "
    "layer.new.layerViaCut",
    "Layer: layer.duplicate",
    "Layer > Delete: layer.delete layer.delete.hiddenLayers",
    "Layer: --- layer.quickExportAsPng layer.exportAs --- layer.renameLayer",
    "Layer > Layer Style: layer.layerStyle.blendingOptions layer.layerStyle.bevelEmboss "
    "layer.layerStyle.stroke layer.layerStyle.innerShadow layer.layerStyle.innerGlow "
    "layer.layerStyle.satin layer.layerStyle.colorOverlay layer.layerStyle.gradientOverlay "
    "layer.layerStyle.patternOverlay layer.layerStyle.outerGlow layer.layerStyle.dropShadow "
    "--- layer.layerStyle.copyLayerStyle layer.layerStyle.pasteLayerStyle "
    "layer.layerStyle.clear --- layer.layerStyle.globalLight layer.layerStyle.createLayer "
    "layer.layerStyle.hideAllEffects layer.layerStyle.scaleEffects",
    "Layer > Smart Filter: layer.smartFilter.disableSmartFilters --- "
    "layer.smartFilter.deleteFilterMask layer.smartFilter.disableFilterMask "
    "layer.smartFilter.blendingOptions --- layer.smartFilter.clearSmartFilters",
    "Layer: ---",
    "Layer > New Fill Layer: layer.newFillLayer.solidColor layer.newFillLayer.gradient "
    "layer.newFillLayer.pattern",
    "Layer > New Adjustment Layer: layer.newAdjustmentLayer.brightnessContrast "
    "layer.newAdjustmentLayer.levels layer.newAdjustmentLayer.curves "
    "layer.newAdjustmentLayer.exposure layer.newAdjustmentLayer.vibrance "
    "layer.newAdjustmentLayer.hueSaturation layer.newAdjustmentLayer.colorBalance "
    "layer.newAdjustmentLayer.blackWhite layer.newAdjustmentLayer.photoFilter "
    "layer.newAdjustmentLayer.channelMixer layer.newAdjustmentLayer.colorLookup --- "
    "layer.newAdjustmentLayer.invert layer.newAdjustmentLayer.posterize "
    "layer.newAdjustmentLayer.threshold layer.newAdjustmentLayer.gradientMap "
    "layer.newAdjustmentLayer.selectiveColor",
    "Layer: layer.layerContentOptions ---",
    "Layer > Layer Mask: layer.layerMask.revealAll layer.layerMask.hideAll --- "
    "layer.layerMask.revealSelection layer.layerMask.hideSelection "
    "layer.layerMask.fromTransparency --- layer.layerMask.delete layer.layerMask.apply --- "
    "layer.layerMask.enabled layer.layerMask.linked",
    "Layer: layer.maskAllObjects",
    "Layer > Vector Mask: layer.vectorMask.revealAll layer.vectorMask.hideAll "
    "layer.vectorMask.currentPath --- layer.vectorMask.delete --- layer.vectorMask.enabled "
    "layer.vectorMask.linked",
    "Layer: layer.createClippingMask ---",
    "Layer > Smart Objects: layer.smartObjects.convertToSmartObject "
    "layer.smartObjects.newSmartObjectViaCopy --- layer.smartObjects.revealInFinder --- "
    "layer.smartObjects.updateModifiedContent layer.smartObjects.updateAllModifiedContent --- "
    "layer.smartObjects.editContents layer.smartObjects.relinkToFile "
    "layer.smartObjects.replaceContents layer.smartObjects.exportContents --- "
    "layer.smartObjects.convertToLinked layer.smartObjects.convertToEmbedded "
    "layer.smartObjects.convertToLayers ---",
    "Layer > Smart Objects > Stack Mode: layer.smartObjects.stackMode.entropy "
    "layer.smartObjects.stackMode.kurtosis layer.smartObjects.stackMode.maximum "
    "layer.smartObjects.stackMode.mean layer.smartObjects.stackMode.median "
    "layer.smartObjects.stackMode.minimum layer.smartObjects.stackMode.range "
    "layer.smartObjects.stackMode.skewness layer.smartObjects.stackMode.standardDeviation "
    "layer.smartObjects.stackMode.summation layer.smartObjects.stackMode.variance",
    "Layer > Smart Objects: --- layer.smartObjects.rasterize --- layer.smartObjects.warp "
    "layer.smartObjects.perspectiveWarp layer.smartObjects.puppetWarp",
    "Layer > Video Layers: layer.videoLayers.newBlankVideoLayer "
    "layer.videoLayers.newVideoLayerFromFile --- layer.videoLayers.insertBlankFrame "
    "layer.videoLayers.duplicateFrame layer.videoLayers.deleteFrame --- "
    "layer.videoLayers.replaceFootage layer.videoLayers.interpretFootage --- "
    "layer.videoLayers.showAlteredVideo --- layer.videoLayers.restoreFrame "
    "layer.videoLayers.restoreAllFrames layer.videoLayers.reloadFrame --- "
    "layer.videoLayers.rasterize",
    "Layer > Rasterize: layer.rasterize.type layer.rasterize.shape "
    "layer.rasterize.fillContent layer.rasterize.vectorMask layer.rasterize.smartObject "
    "layer.rasterize.video --- layer.rasterize.layer layer.rasterize.allLayers",
    "Layer: --- layer.newLayerBasedSlice --- layer.groupLayers layer.ungroupLayers "
    "layer.hideLayers ---",
    "Layer > Arrange: layer.arrange.bringToFront layer.arrange.bringForward "
    "layer.arrange.sendBackward layer.arrange.sendToBack --- layer.arrange.reverse",
    "Layer > Combine Shapes: layer.combineShapes.unite layer.combineShapes.subtractFrontShape "
    "layer.combineShapes.intersectShapeAreas layer.combineShapes.excludeOverlappingShapes --- "
    "layer.combineShapes.mergeShapeComponents",
    "Layer > Align: layer.align.topEdges layer.align.verticalCenters layer.align.bottomEdges "
    "--- layer.align.leftEdges layer.align.horizontalCenters layer.align.rightEdges",
    "Layer > Distribute: layer.distribute.topEdges layer.distribute.verticalCenters "
    "layer.distribute.bottomEdges --- layer.distribute.leftEdges "
    "layer.distribute.horizontalCenters layer.distribute.rightEdges --- "
    "layer.distribute.horizontally layer.distribute.vertically",
    "Layer: --- layer.lockLayers --- layer.linkLayers layer.selectLinkedLayers --- "
    "layer.mergeLayers layer.mergeVisible layer.flattenImage ---",
    "Layer > Matting: layer.matting.colorDecontaminate layer.matting.defringe "
    "layer.matting.removeBlackMatte layer.matting.removeWhiteMatte",
    "Type > Panels: type.panels.character type.panels.paragraph type.panels.glyphs "
    "type.panels.characterStyles type.panels.paragraphStyles",
    "Type: ---",
    "Type > Anti-Alias: type.antiAlias.sharp type.antiAlias.crisp type.antiAlias.strong "
    "type.antiAlias.smooth --- type.antiAlias.windowsLcd type.antiAlias.windows",
    "Type > Orientation: type.orientation.horizontal type.orientation.vertical",
    "Type > OpenType: type.openType.standardLigatures type.openType.contextualAlternates "
    "type.openType.discretionaryLigatures type.openType.swash type.openType.oldstyle "
    "type.openType.stylisticAlternates type.openType.titlingAlternates "
    "type.openType.ornaments type.openType.ordinals type.openType.fractions",
    "Type: --- type.createWorkPath type.convertToShape --- type.rasterizeTypeLayer --- "
    "type.convertToParagraphText type.convertToPointText type.warpText ---",
    "Type > Font Preview Size: type.fontPreviewSize.small type.fontPreviewSize.medium "
    "type.fontPreviewSize.large type.fontPreviewSize.extraLarge type.fontPreviewSize.huge",
    "Type > Language Options: type.languageOptions.defaultFeatures "
    "type.languageOptions.eastAsianFeatures type.languageOptions.middleEasternFeatures --- "
    "type.languageOptions.middleEasternAndSouthAsianComposer",
    "Type: --- type.updateAllTextLayers type.replaceAllMissingFonts type.resolveMissingFonts "
    "--- type.pasteLoremIpsum --- type.loadDefaultTypeStyles type.saveDefaultTypeStyles",
    "Select: select.all select.deselect select.reselect select.inverse select.convertToShape "
    "--- select.allLayers select.deselectLayers select.findLayers select.isolateLayers --- "
    "select.colorRange select.focusArea select.subject select.sky select.selectAndMask ---",
    "Select > Modify: select.modify.border select.modify.smooth select.modify.expand "
    "select.modify.contract select.modify.feather",
    "Select: --- select.grow select.similar --- select.transformSelection --- "
    "select.editInQuickMaskMode --- select.loadSelection select.saveSelection",
    "Filter: filter.lastFilter --- filter.convertForSmartFilters --- filter.filterGallery "
    "filter.cameraRaw filter.adaptiveWideAngle filter.lensCorrection filter.zuruvov "
    "filter.vanishingPoint ---",
    "Filter > Blur: filter.blur.average filter.blur.blur filter.blur.blurMore "
    "filter.blur.boxBlur filter.blur.gaussianBlur filter.blur.lensBlur filter.blur.motionBlur "
    "filter.blur.radialBlur filter.blur.shapeBlur filter.blur.smartBlur "
    "filter.blur.surfaceBlur",
    "Filter > Blur Gallery: filter.blurGallery.fieldBlur filter.blurGallery.irisBlur "
    "filter.blurGallery.tiltShift filter.blurGallery.pathBlur filter.blurGallery.spinBlur",
    "Filter > Distort: filter.distort.displace filter.distort.pinch "
    "filter.distort.polarCoordinates filter.distort.ripple filter.distort.shear "
    "filter.distort.spherize filter.distort.twirl filter.distort.wave filter.distort.zigZag",
    "Filter > Noise: filter.noise.addNoise filter.noise.despeckle "
    "filter.noise.dustAndScratches filter.noise.median filter.noise.reduceNoise",
    "Filter > Pixelate: filter.pixelate.colorHalftone filter.pixelate.crystallize "
    "filter.pixelate.facet filter.pixelate.fragment filter.pixelate.mezzotint "
    "filter.pixelate.mosaic filter.pixelate.pointillize",
    "Filter > Render: filter.render.flame filter.render.pictureFrame filter.render.tree --- "
    "filter.render.clouds filter.render.differenceClouds filter.render.fibers "
    "filter.render.lensFlare filter.render.lightingEffects",
    "Filter > Sharpen: filter.sharpen.sharpen filter.sharpen.sharpenEdges "
    "filter.sharpen.sharpenMore filter.sharpen.smartSharpen filter.sharpen.unsharpMask",
    "Filter > Stylize: filter.stylize.diffuse filter.stylize.emboss filter.stylize.extrude "
    "filter.stylize.findEdges filter.stylize.oilPaint filter.stylize.solarize "
    "filter.stylize.tiles filter.stylize.traceContour filter.stylize.wind",
    "Filter > Video: filter.video.deInterlace filter.video.ntscColors",
    "Filter > Other…: filter.other.custom filter.other.hsbHsl filter.other.highPass "
    "filter.other.maximum filter.other.minimum filter.other.offset",
    "View > Proof Setup: view.proofSetup.custom --- view.proofSetup.workingCmyk "
    "view.proofSetup.workingCyanPlate view.proofSetup.workingMagentaPlate "
    "view.proofSetup.workingYellowPlate view.proofSetup.workingBlackPlate "
    "view.proofSetup.workingCmyPlate --- view.proofSetup.legacyMacintoshRgb "
    "view.proofSetup.internetStandardRgb view.proofSetup.monitorRgb --- "
    "view.proofSetup.colorBlindnessProtanopia view.proofSetup.colorBlindnessDeuteranopia",
    "View: view.proofColors view.gamutWarning ---",
    "View > Pixel Aspect Ratio: view.pixelAspectRatio.custom --- view.pixelAspectRatio.square "
    "view.pixelAspectRatio.d1DvNtsc view.pixelAspectRatio.d1DvPal "
    "view.pixelAspectRatio.d1DvNtscWidescreen view.pixelAspectRatio.hdv1080 "
    "view.pixelAspectRatio.d1DvPalWidescreen view.pixelAspectRatio.dvcproHd1080 "
    "view.pixelAspectRatio.anamorphic2To1",
    "View: view.pixelAspectRatioCorrection --- view.thirtyTwoBitPreviewOptions --- "
    "view.zoomIn view.zoomOut view.fitOnScreen view.fitLayersOnScreen "
    "view.fitArtboardOnScreen view.actualPixels view.twoHundredPercent view.printSize --- "
    "view.flipHorizontal",
    "View > Screen Mode: view.screenMode.standard view.screenMode.fullScreenWithMenuBar "
    "view.screenMode.fullScreen",
    "View: --- view.extras",
    "View > Show: view.show.layerEdges view.show.selectionEdges view.show.targetPath "
    "view.show.grid view.show.guides view.show.canvasGuides view.show.artboardGuides "
    "view.show.count view.show.smartGuides view.show.slices view.show.notes "
    "view.show.pixelGrid view.show.brushPreview view.show.mesh view.show.editPins --- "
    "view.show.all view.show.showExtrasOptions",
    "View: --- view.rulers --- view.snap",
    "View > Snap To: view.snapTo.guides view.snapTo.grid view.snapTo.layers "
    "view.snapTo.slices view.snapTo.documentBounds --- view.snapTo.all",
    "View: --- view.lockGuides view.clearGuides view.clearSelectedArtboardGuides "
    "view.clearCanvasGuides view.newGuide view.newGuideLayout view.newGuidesFromShape --- "
    "view.lockSlices view.clearSlices --- view.patternPreview view.pixelArtPreview",
    "Window > Arrange: window.arrange.tileAllVertically window.arrange.tileAllHorizontally "
    "window.arrange.twoUpVertical window.arrange.twoUpHorizontal "
    "window.arrange.threeUpVertical window.arrange.threeUpHorizontal "
    "window.arrange.threeUpStacked window.arrange.fourUp window.arrange.sixUp --- "
    "window.arrange.consolidateAllToTabs window.arrange.cascade window.arrange.tile --- "
    "window.arrange.floatInWindow window.arrange.floatAllInWindows --- "
    "window.arrange.newWindowForDocument --- window.arrange.matchZoom "
    "window.arrange.matchLocation window.arrange.matchRotation window.arrange.matchAll",
    "Window > Workspace: window.workspace.essentials window.workspace.photography "
    "window.workspace.painting window.workspace.pixelArt window.workspace.graphicAndWeb "
    "window.workspace.motion --- window.workspace.resetWorkspace "
    "window.workspace.newWorkspace window.workspace.deleteWorkspace --- "
    "edit.keyboardShortcuts window.workspace.lockWorkspace",
    "Window: --- window.panel.actions window.panel.adjustments window.panel.brushSettings "
    "window.panel.brushes window.panel.channels window.panel.character "
    "window.panel.characterStyles window.panel.cloneSource window.panel.color "
    "window.panel.glyphs window.panel.gradients window.panel.histogram window.panel.history "
    "window.panel.info window.panel.layerComps window.panel.layers "
    "window.panel.measurementLog window.panel.modifierKeys window.panel.navigator "
    "window.panel.notes window.panel.paragraph window.panel.paragraphStyles "
    "window.panel.paths window.panel.patterns window.panel.properties window.panel.shapes "
    "window.panel.styles window.panel.swatches window.panel.timeline window.panel.toolPresets "
    "--- window.panel.options window.panel.tools",
};
// The default shortcuts in table order.
const std::pair<std::string_view, std::string_view> kShortcuts[] = {
    {"file.new", "Cmd+N"},
    {"file.open", "Cmd+O"},
    {"file.openAs", "Cmd+Alt+Shift+O"},
    {"file.close", "Cmd+W"},
    {"file.closeAll", "Cmd+Alt+W"},
    {"file.closeOthers", "Cmd+Alt+P"},
    {"file.save", "Cmd+S"},
    {"file.saveAs", "Cmd+Shift+S"},
    {"file.saveACopy", "Cmd+Alt+S"},
    {"file.revert", "F12"},
    {"file.export.exportAs", "Cmd+Alt+Shift+W"},
    {"file.export.saveForWebLegacy", "Cmd+Alt+Shift+S"},
    {"file.fileInfo", "Cmd+Alt+Shift+I"},
    {"file.print", "Cmd+P"},
    {"file.printOneCopy", "Cmd+Alt+Shift+P"},
    {"file.exit", "Cmd+Q"},
    {"edit.toggleLastState", "Cmd+Alt+Z"},
    {"edit.fade", "Cmd+Shift+F"},
    {"edit.copyMerged", "Cmd+Shift+C"},
    {"edit.pasteSpecial.pasteInPlace", "Cmd+Shift+V"},
    {"edit.pasteSpecial.pasteInto", "Cmd+Alt+Shift+V"},
    {"edit.search", "Cmd+K"},
    {"edit.fill", "Shift+F5"},
    {"edit.contentAwareScale", "Cmd+Alt+Shift+C"},
    {"edit.freeTransform", "Cmd+T"},
    {"edit.transform.again", "Cmd+Shift+T"},
    {"edit.colorSettings", "Cmd+Shift+K"},
    {"edit.keyboardShortcuts", "Cmd+Alt+Shift+K"},
    {"edit.menus", "Cmd+Alt+Shift+M"},
    {"image.adjustments.levels", "Cmd+L"},
    {"image.adjustments.curves", "Cmd+M"},
    {"image.adjustments.hueSaturation", "Cmd+U"},
    {"image.adjustments.colorBalance", "Cmd+B"},
    {"image.adjustments.blackWhite", "Cmd+Alt+Shift+B"},
    {"image.adjustments.invert", "Cmd+I"},
    {"image.adjustments.desaturate", "Cmd+Shift+U"},
    {"image.autoTone", "Cmd+Shift+L"},
    {"image.autoContrast", "Cmd+Alt+Shift+L"},
    {"image.autoColor", "Cmd+Shift+B"},
    {"image.imageSize", "Cmd+Alt+I"},
    {"image.canvasSize", "Cmd+Alt+C"},
    {"layer.new.layer", "Cmd+Shift+N"},
    {"layer.new.layerViaCopy", "Cmd+J"},
    {"layer.new.layerViaCut", "Cmd+Shift+J"},
    {"layer.quickExportAsPng", "Cmd+Shift+'"},
    {"layer.exportAs", "Cmd+Alt+Shift+'"},
    {"layer.createClippingMask", "Cmd+Alt+G"},
    {"layer.arrange.bringToFront", "Cmd+Shift+]"},
    {"layer.arrange.bringForward", "Cmd+]"},
    {"layer.arrange.sendBackward", "Cmd+["},
    {"layer.arrange.sendToBack", "Cmd+Shift+["},
    {"layer.mergeLayers", "Cmd+E"},
    {"layer.mergeVisible", "Cmd+Shift+E"},
    {"select.all", "Cmd+A"},
    {"select.deselect", "Cmd+D"},
    {"select.reselect", "Cmd+Shift+D"},
    {"select.allLayers", "Cmd+Alt+A"},
    {"select.findLayers", "Cmd+Alt+Shift+F"},
    {"select.modify.feather", "Shift+F6"},
    {"select.editInQuickMaskMode", "Q"},
    {"filter.lastFilter", "Cmd+Alt+F"},
    {"filter.cameraRaw", "Cmd+Shift+A"},
    {"filter.adaptiveWideAngle", "Cmd+Alt+Shift+A"},
    {"filter.lensCorrection", "Cmd+Shift+R"},
    {"filter.zuruvov", "Cmd+Shift+X"},
    {"filter.vanishingPoint", "Cmd+Alt+V"},
    {"view.proofColors", "Cmd+Y"},
    {"view.gamutWarning", "Cmd+Shift+Y"},
    {"view.zoomIn", "Cmd+="},
    {"view.zoomOut", "Cmd+-"},
    {"view.actualPixels", "Cmd+1"},
    {"view.extras", "Cmd+H"},
    {"view.show.targetPath", "Cmd+Shift+H"},
    {"view.show.grid", "Cmd+'"},
    {"view.show.guides", "Cmd+;"},
    {"view.rulers", "Cmd+R"},
    {"view.snap", "Cmd+Shift+;"},
    {"view.lockGuides", "Cmd+Alt+;"},
    {"edit.keyboardShortcuts", "Cmd+Alt+Shift+K"},
    {"window.panel.actions", "Alt+F9"},
    {"window.panel.brushSettings", "F5"},
    {"window.panel.color", "F6"},
    {"window.panel.info", "F8"},
    {"window.panel.layers", "F7"},
};
// The labels whose wording does not follow from the id.
const std::pair<std::string_view, std::string_view> kLabels[] = {
    {"file.export.saveForWebLegacy", "Save for Web (Legacy)…"},
    {"file.export.pathsToVectorArt", "Paths to Vector Art…"},
    {"file.generate.imageAssets", "Image Assets"},
    {"file.automate.contactSheetII", "Contact Sheet II…"},
    {"file.automate.mergeToHdrPro", "Merge to HDR Pro…"},
    {"file.import.wiaSupport", "WIA Support…"},
    {"file.exit", "Exit"},
    {"edit.presets.exportImportPresets", "Export/Import Presets…"},
    {"edit.purge.undo", "Undo"},
    {"edit.preferences.general", "Settings…"},
    {"edit.preferences.integrations", "AI Integrations…"},
    {"edit.preferences.transparencyAndGamut", "Transparency & Gamut…"},
    {"edit.preferences.unitsAndRulers", "Units & Rulers…"},
    {"edit.preferences.guidesGridAndSlices", "Guides, Grid & Slices…"},
    {"edit.preferences.plugIns", "Plug-ins…"},
    {"edit.transform.rotate180", "Rotate 180°"},
    {"edit.transform.rotate90Cw", "Rotate 90° Clockwise"},
    {"edit.transform.rotate90Ccw", "Rotate 90° Counter Clockwise"},
    {"image.mode.indexedColor", "Indexed Color"},
    {"image.mode.rgb", "RGB Color"},
    {"image.mode.cmyk", "CMYK Color"},
    {"image.mode.lab", "Lab Color"},
    {"image.mode.bits8", "8 Bits/Channel"},
    {"image.mode.bits16", "16 Bits/Channel"},
    {"image.mode.bits32", "32 Bits/Channel"},
    {"image.adjustments.brightnessContrast", "Brightness/Contrast…"},
    {"image.adjustments.hueSaturation", "Hue/Saturation…"},
    {"image.adjustments.blackWhite", "Black & White…"},
    {"image.adjustments.shadowsHighlights", "Shadows/Highlights…"},
    {"image.adjustments.hdrToning", "HDR Toning…"},
    {"image.imageRotation.180", "180°"},
    {"image.imageRotation.90cw", "90° Clockwise"},
    {"image.imageRotation.90ccw", "90° Counter Clockwise"},
    {"image.rotation.arbitrary", "Arbitrary…"},
    {"layer.delete", "Layer"},
    {"layer.layerStyle.bevelEmboss", "Bevel & Emboss…"},
    {"layer.layerStyle.clear", "Clear Layer Style"},
    {"layer.layerMask.enabled", "Enable Layer Mask"},
    {"layer.layerMask.linked", "Link Layer Mask"},
    {"layer.vectorMask.enabled", "Enable Vector Mask"},
    {"layer.vectorMask.linked", "Link Vector Mask"},
    {"layer.newAdjustmentLayer.invert", "Invert…"},
    {"layer.combineShapes.unite", "Unite Shapes"},
    {"type.panels.character", "Character Panel"},
    {"type.antiAlias.windowsLcd", "Windows LCD"},
    {"type.languageOptions.middleEasternAndSouthAsianComposer",
     "Middle Eastern & South Asian Composer"},
    {"select.all", "All"},
    {"select.inverse", "Inverse Selection"},
    {"filter.cameraRaw", "Camera Raw Filter…"},
    {"filter.noise.dustAndScratches", "Dust & Scratches…"},
    {"filter.distort.zigZag", "ZigZag…"},
    {"filter.blurGallery.tiltShift", "Tilt-Shift…"},
    {"filter.video.deInterlace", "De-Interlace…"},
    {"filter.video.ntscColors", "NTSC Colors"},
    {"filter.other.hsbHsl", "HSB/HSL"},
    {"view.proofSetup.workingCmyPlate", "Working CMY Plate"},
    {"view.proofSetup.legacyMacintoshRgb", "Legacy Macintosh RGB"},
    {"view.proofSetup.internetStandardRgb", "Internet Standard RGB"},
    {"view.proofSetup.colorBlindnessProtanopia", "Color Blindness — Protanopia-type"},
    {"view.proofSetup.colorBlindnessDeuteranopia", "Color Blindness — Deuteranopia-type"},
    {"view.pixelAspectRatio.custom", "Custom Pixel Aspect Ratio…"},
    {"view.pixelAspectRatio.d1DvNtsc", "D1/DV NTSC (0.91)"},
    {"view.pixelAspectRatio.d1DvPal", "D1/DV PAL (1.09)"},
    {"view.pixelAspectRatio.d1DvNtscWidescreen", "D1/DV NTSC Widescreen (1.21)"},
    {"view.pixelAspectRatio.hdv1080", "HDV 1080/DVCPRO HD 720 (1.33)"},
    {"view.pixelAspectRatio.d1DvPalWidescreen", "D1/DV PAL Widescreen (1.46)"},
    {"view.pixelAspectRatio.dvcproHd1080", "DVCPRO HD 1080/HDV 1080 (1.5)"},
    {"view.pixelAspectRatio.anamorphic2To1", "Anamorphic 2:1 (2)"},
    {"view.thirtyTwoBitPreviewOptions", "32-bit Preview Options…"},
    {"view.fitLayersOnScreen", "Fit Layer(s) on Screen"},
    {"view.actualPixels", "100%"},
    {"view.twoHundredPercent", "200%"},
    {"view.screenMode.standard", "Standard Screen Mode"},
    {"view.screenMode.fullScreenWithMenuBar", "Full Screen Mode With Menu Bar"},
    {"view.screenMode.fullScreen", "Full Screen Mode"},
    {"view.show.showExtrasOptions", "Show Extras Options…"},
    {"window.arrange.twoUpVertical", "2-up Vertical"},
    {"window.panel.tools", "Tools"},
};

// One row of kRuns after parsing. Separators become rows of their own, with "---" as the id, so
// that a row's position here can be compared directly with its index in MENU_TABLE.
struct TableRow {
  // Menu names from the outermost inwards, so a row of the stack modes has the three parts
  // "Layer", "Smart Objects" and "Stack Mode".
  std::vector<std::string> path;
  // The command id, or "---" for a separator.
  std::string id;
};

// Expands kRuns into one entry per table row, keeping the order of the runs and of the ids within
// each. A menu that is interrupted by a submenu appears as several runs with the same path, as
// "File" does around "File > Export". Runs must therefore not be merged or sorted, or the row
// positions no longer match.
std::vector<TableRow> expected_rows() {
  std::vector<TableRow> rows;
  for (std::string_view run : kRuns) {
    // The first colon followed by a space ends the path. In "File > Export: file.export..." it is
    // at 13, so the path is the first 13 characters and the ids start at 15.
    const std::size_t colon = run.find(": ");
    std::vector<std::string> path;
    // This view shrinks from the front as the parts are taken off, while the run itself stays
    // whole for reading the ids below.
    std::string_view p = run.substr(0, colon);
    // Each pass takes the text before the next " > " and drops it together with the three
    // separator characters. For "Layer > Smart Objects > Stack Mode" the first pass finds 5,
    // stores "Layer" and drops 8 characters, and the second finds 13 and stores "Smart Objects".
    for (std::size_t at; (at = p.find(" > ")) != std::string_view::npos; p.remove_prefix(at + 3))
      path.emplace_back(p.substr(0, at));
    // What is left after the last " > " is the innermost menu. A path without " > ", such as
    // "File", skips the loop and is stored whole here.
    path.emplace_back(p);
    // The ids are split on whitespace. The string literals of a run are joined without anything
    // between them, so each piece must end in a space where another id follows; without it two ids
    // would fuse into one and the row count would drop.
    std::istringstream ids{std::string(run.substr(colon + 2))};
    // The path is copied into each row, since the run's ids share it and the vector is rebuilt for
    // the next run.
    for (std::string id; ids >> id;) rows.push_back({path, id});
  }
  // No row is dropped or joined here: repeated ids and neighbouring separators from the end of one
  // run and the start of the next stay as they are, because the table is compared as it stands,
  // before any tidying.
  return rows;
}

// Copies a row's path into the same type as TableRow::path, so that googletest can compare the two
// and print both when they differ.
std::vector<std::string> path_of(const menus::MenuRow& row) {
  return {row.path.begin(), row.path.end()};
}

// Compares the table with kRuns position by position. One row inserted or removed shifts all later
// rows, so a new menu entry needs its id in kRuns at the right place and a new total below, and
// the counts in CountsSeparatorsIdsAndShortcuts change with it.
TEST(MenuTable, HoldsEveryRowInMenuOrder) {
  // Parsed once up front, so that the size of the list written above can be checked before the
  // table is touched.
  const std::vector<TableRow> want = expected_rows();
  // Checks kRuns itself first, so that a mistake in the list above is told apart from a change of
  // the table. The total agrees with the later counts: 138 separators, 626 different ids and one
  // id that has a second row make 765.
  ASSERT_EQ(want.size(), 765u);
  // Fatal on purpose, because the loop indexes both lists with the same number and would read past
  // the end of the shorter one.
  ASSERT_EQ(menus::MENU_TABLE.size(), 765u);
  // Mismatches inside the loop are not fatal, so one run reports all differing rows. When a row
  // was inserted and another removed, the first row reported is the one to look at.
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Held by reference, as the row is only read for the two comparisons.
    const menus::MenuRow& row = menus::MENU_TABLE[i];
    // The id is checked apart from the path, so the message tells a row with the wrong command
    // from a row in the wrong menu.
    EXPECT_EQ(row.id, want[i].id) << "row " << i;
    // A wrong path with a right id means that the entry kept its position but belongs to another
    // menu. The id is added to the message because the paths alone would not tell which of a
    // menu's rows it is.
    EXPECT_EQ(path_of(row), want[i].path) << "row " << i << " " << want[i].id;
  }
}

// Every filter row's command is one entry of its submenu with its label and no shortcut, but for
// the commands the engine's placement puts beside another entry, which the table leaves out.
TEST(MenuTable, EachFilterRowIsOneEntryOfItsSubmenu) {
  // Goes from the engine's list to the table, so a filter that the engine gains without a matching
  // table row fails here by its id.
  for (const corvanthel_engine::FilterMenuEntry& e : corvanthel_engine::filter_menu_entries()) {
    // A command is placed when it is the candidate of some INSERT_AFTER rule. Such a command is
    // put into the list by that rule, so a table row as well would show it twice.
    const bool placed = std::ranges::any_of(
        menus::INSERT_AFTER, [&](const menus::InsertAfter& r) { return r.candidate == e.id; });
    // All matches are collected instead of stopping at the first, so that a doubled row is caught
    // too.
    std::vector<const menus::MenuRow*> found;
    // The pointers refer to elements of MENU_TABLE itself, which is not changed here, so they stay
    // good for the rest of the pass.
    for (const menus::MenuRow& row : menus::MENU_TABLE)
      if (row.id == e.id) found.push_back(&row);
    // Fatal because front() below needs exactly one element. A placed command must have none.
    ASSERT_EQ(found.size(), placed ? 0u : 1u) << e.id;
    // A placed command has no table row, so there is nothing further to compare.
    if (placed) continue;
    // The single match, which the assertion above has made sure of.
    const menus::MenuRow& row = *found.front();
    // The label is held in two places, the engine's entry and the table row, so renaming a filter
    // in one of them alone fails here.
    EXPECT_EQ(row.label, e.label) << e.id;
    // Filter rows that come from the engine's entries carry no default shortcut. The ones in
    // kShortcuts that start with "filter.", such as filter.lastFilter, must therefore not be among
    // these entries.
    EXPECT_FALSE(row.shortcut) << e.id;
    // The lengths must agree before the parts are compared by index.
    ASSERT_EQ(row.path.size(), e.menu.size()) << e.id;
    // The top menu has to match exactly, unlike the submenu name on the next line.
    EXPECT_EQ(row.path[0], e.menu[0]) << e.id;
    // The submenu may differ from the engine's name by a trailing ellipsis. The table has
    // "Other…", which passes for an engine name of "Other".
    EXPECT_TRUE(row.path[1] == e.menu[1] || row.path[1] == std::string(e.menu[1]) + "…") << e.id;
  }
}

// Counts the whole table in one pass and pins what the row-by-row comparison does not look at:
// that rows have labels, which default shortcuts exist, and that no key belongs to two commands.
TEST(MenuTable, CountsSeparatorsIdsAndShortcuts) {
  // The three collections are filled together in the loop and checked after it.
  std::size_t separators = 0;
  // The number of rows for each id, which also gives the number of different ids through its size.
  std::map<std::string_view, int> ids;
  // A vector and not a map, because the order and the repeated id are part of the comparison with
  // kShortcuts.
  std::vector<std::pair<std::string_view, std::string_view>> shortcuts;
  // The views stored from the rows point into the table's own text, so nothing is copied.
  for (const menus::MenuRow& row : menus::MENU_TABLE) {
    // Separators are taken out first. They share one id, which would otherwise count as a command
    // with 138 rows.
    if (row.id == "---") {
      ++separators;
      // A separator has the same text as id and label, and the tidying test builds its separators
      // the same way.
      EXPECT_EQ(row.label, "---");
      // A shortcut on a separator would be missed by the list below, since this branch leaves the
      // pass early.
      EXPECT_FALSE(row.shortcut);
      // Leaves the pass, so that neither the id count nor the shortcut list sees the separator.
      continue;
    }
    // The first access creates the count at zero, so a new id ends at one.
    ++ids[row.id];
    // An entry without a label would be drawn as an empty row.
    EXPECT_FALSE(row.label.empty()) << row.id;
    // Rows without a default are left out, so kShortcuts lists just the rows that have one.
    if (row.shortcut) shortcuts.emplace_back(row.id, *row.shortcut);
  }
  // Counts the table's raw separators, including those that tidy_separators would later drop.
  EXPECT_EQ(separators, 138u);
  // Different ids, not rows: the command rows are 627, one more than this, because of the id that
  // is allowed twice.
  EXPECT_EQ(ids.size(), 626u);
  // edit.keyboardShortcuts is on the Edit menu and again under Window > Workspace. Any other
  // repeated id fails here, so a second deliberate repeat needs an exception of its own.
  for (const auto& [id, n] : ids) EXPECT_EQ(n, id == "edit.keyboardShortcuts" ? 2 : 1) << id;
  // Compared in table order, so a moved row needs its line moved in kShortcuts as well.
  // edit.keyboardShortcuts has a line at each of its two places there for the same reason.
  EXPECT_EQ(shortcuts, (std::vector<std::pair<std::string_view, std::string_view>>(
                           std::begin(kShortcuts), std::end(kShortcuts))));
  // No two different ids share a default shortcut.
  std::map<std::string_view, std::string_view> owner;
  // Maps each key to the first command that uses it.
  for (const auto& [id, s] : shortcuts) {
    // emplace leaves an existing owner alone and returns it, so `it` names the first command with
    // this key either way.
    const auto [it, fresh] = owner.emplace(s, id);
    // A key seen before passes only for the same command. "Cmd+Alt+Shift+K" comes twice, both
    // times from edit.keyboardShortcuts: the second time `fresh` is false, but the owner is equal
    // to the id.
    EXPECT_TRUE(fresh || it->second == id) << s;
  }
}

// Checks labels that could not be worked out by splitting an id into words, such as "Layer" for
// layer.delete, which reads as "Delete > Layer" in its submenu.
TEST(MenuTable, LabelsThatDoNotFollowFromTheId) {
  // Looked up by id, so kLabels need not follow the order of the table.
  std::map<std::string_view, std::string_view> labels;
  // emplace keeps the label of the first row with an id. That matters for the separators and for
  // edit.keyboardShortcuts, the ids that have several rows.
  for (const menus::MenuRow& row : menus::MENU_TABLE) labels.emplace(row.id, row.label);
  // at() throws for an id that the table lacks, so a stale line in kLabels fails the test instead
  // of being skipped.
  for (const auto& [id, label] : kLabels) EXPECT_EQ(labels.at(id), label) << id;
  // These share the ending of "Character Panel", which kLabels holds in full. The ending alone is
  // checked for them.
  for (std::string_view id : {"type.panels.paragraph", "type.panels.glyphs",
                              "type.panels.characterStyles", "type.panels.paragraphStyles"})
    EXPECT_TRUE(labels.at(id).ends_with(" Panel")) << id;
  // The ids spell the number out while the labels begin with a digit, as in "2-up Vertical" in
  // kLabels.
  EXPECT_TRUE(labels.at("window.arrange.threeUpStacked").starts_with("3-up"));
  // An id-based label would begin with "Four" here.
  EXPECT_TRUE(labels.at("window.arrange.fourUp").starts_with("4-up"));
  // The same for "Six".
  EXPECT_TRUE(labels.at("window.arrange.sixUp").starts_with("6-up"));
  // The lower-case "via" is the point: capitalising each word of the id would give "Via".
  EXPECT_EQ(labels.at("layer.new.layerViaCopy"), "Layer via Copy");
  // The escape is the same ellipsis character that the other labels here have as a literal.
  EXPECT_EQ(labels.at("image.imageSize"), "Image Size\u2026");
  // Looks for the submenu's name and not for an entry, so it has to search the paths.
  bool other = false;
  // Accumulates over all rows without stopping early; one row with the path Filter-like depth of
  // two and this name is enough.
  for (const menus::MenuRow& row : menus::MENU_TABLE)
    other = other || (row.path.size() == 2 && row.path[1] == "Other\u2026");
  // The ellipsis belongs to the submenu's own title. The comparison with the engine's filter
  // entries allows for the same character.
  EXPECT_TRUE(other);
}

// Every entry of the two adjustment submenus (the kinds' entries come from the table of the
// kinds): id, label and default shortcut, in table order.
TEST(MenuTable, AdjustmentEntriesKeepTheirLabelsAndShortcuts) {
  // A plain copy of the fields under test, so that expected and actual rows have one type.
  struct Entry {
    // An empty shortcut stands for a row without one.
    std::string_view id, label, shortcut;
  };
  // 22 rows from Image > Adjustments, then 16 from Layer > New Adjustment Layer. The same
  // adjustment may differ between them: invert is "Invert" with "Cmd+I" in the first and "Invert…"
  // without a shortcut in the second. Of the two menus only the first has shortcuts.
  const Entry want[] = {
      {"image.adjustments.brightnessContrast", "Brightness/Contrast…", ""},
      {"image.adjustments.levels", "Levels…", "Cmd+L"},
      {"image.adjustments.curves", "Curves…", "Cmd+M"},
      {"image.adjustments.exposure", "Exposure…", ""},
      {"image.adjustments.vibrance", "Vibrance…", ""},
      {"image.adjustments.hueSaturation", "Hue/Saturation…", "Cmd+U"},
      {"image.adjustments.colorBalance", "Color Balance…", "Cmd+B"},
      {"image.adjustments.blackWhite", "Black & White…", "Cmd+Alt+Shift+B"},
      {"image.adjustments.photoFilter", "Photo Filter…", ""},
      {"image.adjustments.channelMixer", "Channel Mixer…", ""},
      {"image.adjustments.colorLookup", "Color Lookup…", ""},
      {"image.adjustments.invert", "Invert", "Cmd+I"},
      {"image.adjustments.posterize", "Posterize…", ""},
      {"image.adjustments.threshold", "Threshold…", ""},
      {"image.adjustments.gradientMap", "Gradient Map…", ""},
      {"image.adjustments.selectiveColor", "Selective Color…", ""},
      {"image.adjustments.shadowsHighlights", "Shadows/Highlights…", ""},
      {"image.adjustments.hdrToning", "HDR Toning…", ""},
      {"image.adjustments.desaturate", "Desaturate", "Cmd+Shift+U"},
      {"image.adjustments.matchColor", "Match Color…", ""},
      {"image.adjustments.replaceColor", "Replace Color…", ""},
      {"image.adjustments.equalize", "Equalize", ""},
      {"layer.newAdjustmentLayer.brightnessContrast", "Brightness/Contrast…", ""},
      {"layer.newAdjustmentLayer.levels", "Levels…", ""},
      {"layer.newAdjustmentLayer.curves", "Curves…", ""},
      {"layer.newAdjustmentLayer.exposure", "Exposure…", ""},
      {"layer.newAdjustmentLayer.vibrance", "Vibrance…", ""},
      {"layer.newAdjustmentLayer.hueSaturation", "Hue/Saturation…", ""},
      {"layer.newAdjustmentLayer.colorBalance", "Color Balance…", ""},
      {"layer.newAdjustmentLayer.blackWhite", "Black & White…", ""},
      {"layer.newAdjustmentLayer.photoFilter", "Photo Filter…", ""},
      {"layer.newAdjustmentLayer.channelMixer", "Channel Mixer…", ""},
      {"layer.newAdjustmentLayer.colorLookup", "Color Lookup…", ""},
      {"layer.newAdjustmentLayer.invert", "Invert…", ""},
      {"layer.newAdjustmentLayer.posterize", "Posterize…", ""},
      {"layer.newAdjustmentLayer.threshold", "Threshold…", ""},
      {"layer.newAdjustmentLayer.gradientMap", "Gradient Map…", ""},
      {"layer.newAdjustmentLayer.selectiveColor", "Selective Color…", ""},
  };
  // Filled in table order, which the loop below compares by index.
  std::vector<Entry> got;
  // The whole table is scanned, so an entry with one of the two prefixes is found in whatever menu
  // it is.
  for (const menus::MenuRow& row : menus::MENU_TABLE) {
    // Selected by id prefix, so the separators inside the two submenus drop out. The dot at the
    // end of each prefix keeps ids out that merely begin with the same word.
    if (row.id.starts_with("image.adjustments.") || row.id.starts_with("layer.newAdjustmentLayer."))
      got.push_back({row.id, row.label, row.shortcut.value_or("")});
  }
  // A total of 38. Fatal, because the loop reads `want` at the indexes of `got`.
  ASSERT_EQ(got.size(), std::size(want));
  // The three fields are checked apart, so that a message shows which of them differs.
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Named by the index, as the id itself is what may be wrong.
    EXPECT_EQ(got[i].id, want[i].id) << i;
    // From here on the expected id names the entry in the message.
    EXPECT_EQ(got[i].label, want[i].label) << want[i].id;
    // Two empty texts are equal here, which is how two rows without a shortcut match.
    EXPECT_EQ(got[i].shortcut, want[i].shortcut) << want[i].id;
  }
}

// Spot checks by fixed index pin the order of the extra rows without listing all of them. A row
// inserted before one of these indexes moves the checked row and fails here.
TEST(MenuTable, ExtraRowsAndTopMenus) {
  // Fatal, because the checks below use indexes up to 46, the last of the 47 rows.
  ASSERT_EQ(menus::EXTRA_ITEMS.size(), 47u);
  // The first row repeats an id that MENU_TABLE also has, while the finished list may hold it just
  // once, as EngineCommandsLandBesideTheirMenus checks.
  EXPECT_EQ(menus::EXTRA_ITEMS[0].id, "file.open");
  // An entry that the list carries without showing it in a menu.
  EXPECT_EQ(menus::EXTRA_ITEMS[20].id, "view.screenMode.cycle");
  // An empty path means that the row belongs to no menu.
  EXPECT_TRUE(menus::EXTRA_ITEMS[20].path.empty());
  // The last row is checked by its label, which carries the program's name.
  EXPECT_EQ(menus::EXTRA_ITEMS[46].label, "About Ondrel");
  // has_value() adds 1 or 0 for each row, which makes this a count.
  std::size_t with_shortcut = 0;
  // Counts rows that have a shortcut set, whatever its text is.
  for (const auto& row : menus::EXTRA_ITEMS) with_shortcut += row.shortcut.has_value();
  // 24 of the 47 rows, so 23 come without one.
  EXPECT_EQ(with_shortcut, 24u);
  // Help has no rows in kRuns, so its place at the end of the bar is pinned here.
  EXPECT_EQ(menus::TOP_MENUS.back(), "Help");
}

// The items of one menu, by label.
std::vector<std::string> labels_in(const std::vector<MenuItem>& items,
                                   const std::vector<std::string>& path) {
  // The path must match in full, so the items of a submenu are not included: {"Window"} leaves the
  // Theme entries out. Separators are included as "---".
  std::vector<std::string> out;
  // Keeps the order of the list, which the callers rely on when they look at the first, last or
  // neighbouring labels.
  for (const MenuItem& i : items)
    if (i.path == path) out.push_back(i.label);
  // Empty when no item has this path, so a caller that takes front() needs a menu that has items.
  return out;
}

// The first item with this id. The pointer goes into the caller's list and is lost when that list
// is assigned again, which is why the tests below call this anew after each rebuild.
const MenuItem* find(const std::vector<MenuItem>& items, std::string_view id) {
  for (const MenuItem& i : items)
    if (i.id == id) return &i;
  // Null tells that the entry is absent, and some tests below check for just that.
  return nullptr;
}

// Checks where the extra rows end up when they are merged with the table, using a fresh harness
// with no recent files.
TEST(MenuItems, WindowHelpAndOpenRecentWithNoRecentFiles) {
  // Each test makes a harness of its own, so changed preferences do not carry over.
  app_fixture::Harness h;
  // The unfiltered list, so that hidden entries and tidying play no part here.
  const std::vector<MenuItem> items = menus::menu_items(h.app);
  // The labels directly in Window, without its submenus.
  const auto window = labels_in(items, {"Window"});
  // Makes the step back by three from the end valid.
  ASSERT_GE(window.size(), 4u);
  // "Options" and "Tools" are the table's last two rows. "Next Theme" comes from the merge and is
  // added behind them.
  EXPECT_EQ(std::vector<std::string>(window.end() - 3, window.end()),
            (std::vector<std::string>{"Options", "Tools", "Next Theme"}));
  // No entry may come through under this prefix. The panels already have their window.panel rows.
  for (const MenuItem& i : items) EXPECT_FALSE(i.id.starts_with("window.toggle.")) << i.id;
  // The table has this command as window.arrange.newWindowForDocument, so an entry under the
  // shorter id would be a second one for the same thing.
  EXPECT_EQ(find(items, "window.newWindowForDocument"), nullptr);
  // The Theme submenu follows "Next Theme" directly.
  const auto next = std::find_if(items.begin(), items.end(),
                                 [](const MenuItem& i) { return i.id == "window.theme.toggle"; });
  // Fatal, because the next line reads the element after it.
  ASSERT_NE(next, items.end());
  // Checked by neighbourhood in the flat list, since the position of a submenu follows from where
  // its first item is.
  EXPECT_EQ((next + 1)->id, "window.theme.ondrel");
  // The order of the themes is part of the check.
  EXPECT_EQ(labels_in(items, {"Window", "Theme"}),
            (std::vector<std::string>{"Ondrel", "Midnight", "Anthracite", "Slate", "Pearl",
                                      "Aubergine", "Ocean"}));

  const auto help = std::find_if(items.begin(), items.end(), [](const MenuItem& i) {
    return !i.path.empty() && i.path[0] == "Help";
  });
  // Fatal for the same reason: the item and its successor are read next.
  ASSERT_NE(help, items.end());
  // The raw list keeps a separator at the very start of Help. The hidden-entry test below counts
  // on this one being there.
  EXPECT_TRUE(help->is_separator());
  // The first real entry of Help comes straight after that separator.
  EXPECT_EQ((help + 1)->id, "help.systemInfo");

  // Collected as pointers, so that several fields of the one item can be checked.
  std::vector<const MenuItem*> recent;
  // Matches the submenu's full path, so entries of File itself are left out.
  for (const MenuItem& i : items)
    if (i.path == std::vector<std::string>{"File", "Open Recent"}) recent.push_back(&i);
  // A size of one also shows that there is no separator above the clearing entry when there are no
  // files to set apart from it.
  ASSERT_EQ(recent.size(), 1u);
  // The entry stays in the list with nothing to clear, which gives the submenu something to show.
  EXPECT_EQ(recent[0]->id, "file.clearRecent");
  // The label is fixed and does not depend on how many files there are.
  EXPECT_EQ(recent[0]->label, "Clear Recent Files");
  // With an empty list there is nothing to clear. The next test has files and finds the same entry
  // enabled.
  EXPECT_FALSE(recent[0]->enabled);
  // It sits directly after Open As.
  const auto open_as = std::find_if(items.begin(), items.end(),
                                    [](const MenuItem& i) { return i.id == "file.openAs"; });
  // The submenu takes its place from its first item, which is this one as long as no files are
  // listed.
  EXPECT_EQ((open_as + 1)->id, "file.clearRecent");
}

// One harness with all user settings at once: recent files, a removed and a changed shortcut, and
// a colour that can be switched off.
TEST(MenuItems, RecentFilesOverridesAndColours) {
  // The settings are written straight into the application's state, without going through a
  // command.
  app_fixture::Harness h;
  // An ordinary path, a path without a file name and one with a byte that is not valid UTF-8.
  h.app.ui_state.recent = {"/tmp/pictures/cat.png", "/", "/tmp/bad-\xff.jpg"};
  // An empty text takes the default away: file.save has "Cmd+S" in the table and must end up
  // without a shortcut.
  h.app.engine.prefs.shortcuts["file.save"] = "";
  // Replaces the default "Cmd+N".
  h.app.engine.prefs.shortcuts["file.new"] = "Cmd+Alt+N";
  // Set for one entry only, so that another can show that colours do not spread.
  h.app.engine.prefs.menus.colors["file.new"] = "red";
  // Set explicitly, because the test turns it off later and both states have to be certain.
  h.app.engine.prefs.interface.show_menu_colors = true;
  // Not const, since the list is built again after the switch is turned off.
  std::vector<MenuItem> items = menus::menu_items(h.app);
  // Each item becomes one text of id, label and state, so a single comparison covers content and
  // order.
  std::vector<std::string> recent;
  // A separator passes this test too and gets "(off)", as it is not enabled.
  for (const MenuItem& i : items)
    if (i.path == std::vector<std::string>{"File", "Open Recent"})
      recent.push_back(i.id + "=" + i.label + (i.enabled ? "" : " (off)"));
  // The number in the id is the file's position. The label is the last part of the path, "/" stays
  // whole because it has no such part, and the byte \xff becomes the replacement character. With
  // files present, a separator comes before the clearing entry.
  EXPECT_EQ(recent, (std::vector<std::string>{"file.openRecent.0=cat.png", "file.openRecent.1=/",
                                              "file.openRecent.2=bad-\uFFFD.jpg", "---=--- (off)",
                                              "file.clearRecent=Clear Recent Files"}));
  // The row has no shortcut at all, not an empty text.
  EXPECT_EQ(find(items, "file.save")->shortcut, std::nullopt);
  // The user's key is shown in place of the table's.
  EXPECT_EQ(find(items, "file.new")->shortcut, "Cmd+Alt+N");
  // Shown as the preference has it.
  EXPECT_EQ(find(items, "file.new")->color, "red");
  // An entry without a colour of its own has none, even while colours are switched on.
  EXPECT_EQ(find(items, "file.open")->color, std::nullopt);
  // The colour stays in the preferences, just the switch changes.
  h.app.engine.prefs.interface.show_menu_colors = false;
  // The earlier pointers from find() are gone after this assignment.
  items = menus::menu_items(h.app);
  // Switched off, the stored "red" must not reach the list.
  EXPECT_EQ(find(items, "file.new")->color, std::nullopt);
}

// A menu row without a shortcut of its own shows the one its command has elsewhere (the menu
// table leaves them to the keys of the command records), unless the user removed it.
TEST(MenuItems, RowsShowTheShortcutsOfTheirCommands) {
  // None of the shortcuts of undo, redo, cut, copy and paste is in kShortcuts, so what is shown
  // for them must come from outside the menu table.
  app_fixture::Harness h;
  // edit.fill is the opposite case, with "Shift+F5" in the table itself, and edit.stroke has no
  // shortcut anywhere.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"edit.undo", "Cmd+Z"},        {"edit.redo", "Cmd+Shift+Z"}, {"edit.cut", "Cmd+X"},
      {"edit.copy", "Cmd+C"},        {"edit.paste", "Cmd+V"},      {"edit.fill", "Shift+F5"},
      {"edit.stroke", std::nullopt},
  };
  // Built with the default preferences first.
  std::vector<MenuItem> items = menus::menu_items(h.app);
  // The expected value is an optional, so "no shortcut" is compared in the same way as a key.
  for (const auto& [id, shortcut] : cases) {
    // Fatal, because the next line reads through the pointer.
    ASSERT_NE(find(items, id), nullptr) << id;
    // Looked up again instead of being kept, which is cheap enough for these few rows.
    EXPECT_EQ(find(items, id)->shortcut, shortcut) << id;
  }
  // The harder case for an empty override: the row has no shortcut of its own, so without a
  // special check the "Cmd+Z" of the command would come back.
  h.app.engine.prefs.shortcuts["edit.undo"] = "";
  // A changed key must win over the command's "Cmd+C" in the same way.
  h.app.engine.prefs.shortcuts["edit.copy"] = "Cmd+Alt+C";
  // The preferences are read when the list is built, so it has to be built again.
  items = menus::menu_items(h.app);
  // Removed stays removed, also where the shortcut was borrowed from the command.
  EXPECT_EQ(find(items, "edit.undo")->shortcut, std::nullopt);
  // The user's key is found for a row that the table leaves blank.
  EXPECT_EQ(find(items, "edit.copy")->shortcut, "Cmd+Alt+C");
}

// Checks the finished merge as a whole: ids are not repeated, the engine's menu commands are
// represented, and the items of a top menu stand together.
TEST(MenuItems, EngineCommandsLandBesideTheirMenus) {
  app_fixture::Harness h;
  // Contains the table's rows, the extra rows and the engine's commands together.
  const std::vector<MenuItem> items = menus::menu_items(h.app);
  // Serves two purposes: finding repeated ids here and looking up the engine's commands below.
  std::set<std::string> seen;
  // Covers items on no menu as well, so an id may not be repeated there either.
  for (const MenuItem& i : items) {
    // Separators share one id and would count as repeats.
    if (i.is_separator()) continue;
    // insert() tells whether the id was new. edit.keyboardShortcuts is allowed to come again
    // because the table has it in two menus.
    EXPECT_TRUE(seen.insert(i.id).second || i.id == "edit.keyboardShortcuts") << i.id;
  }
  // Every engine command on a menu is in the list once, its top menu's entries kept together.
  for (const auto& spec : corvanthel_engine::command_specs()) {
    // A command without a menu has no place in the list to look for.
    if (spec.menu.empty()) continue;
    // Found either by id or by an entry that stands for it: same menu path and a label that begins
    // with the same first three bytes. The second way covers commands whose menu entry has another
    // id.
    EXPECT_TRUE(seen.contains(std::string(spec.id)) ||
                std::any_of(items.begin(), items.end(),
                            [&](const MenuItem& i) {
                              // The path is copied into a vector of strings, the type that
                              // MenuItem::path is compared with.
                              return i.path == std::vector<std::string>(spec.menu.begin(),
                                                                        spec.menu.end()) &&
                                     i.label.starts_with(std::string(spec.label).substr(0, 3));
                            }))
        << spec.id;
  }
  // The top menus in list order with immediate repeats folded into one.
  std::vector<std::string> tops;
  // Separators count here too, as they have a path like other items.
  for (const MenuItem& i : items) {
    // Items on no menu may stand between two menus or inside one without splitting it.
    if (i.path.empty()) continue;
    // Adds a name only when the menu changes. Items in the order File, File, Edit, File give File,
    // Edit, File.
    if (tops.empty() || tops.back() != i.path[0]) tops.push_back(i.path[0]);
  }
  std::set<std::string> unique(tops.begin(), tops.end());
  // A menu in two pieces is in the list twice but in the set once: in that example 3 against 2.
  EXPECT_EQ(unique.size(), tops.size()) << "a top menu split in two";
}

// Runs tidy_separators alone on small hand-made lists, without a harness. Menus are told apart by
// path, and the order of the remaining items must not change.
TEST(TidySeparators, RemovesLeadingDoubledAndTrailing) {
  // Builds an item with the given id and path; other fields keep their defaults.
  const auto item = [](std::string id, std::vector<std::string> path) {
    MenuItem i;
    // The same text goes into id and label, as in the menu table, where a separator has "---" in
    // both.
    i.id = id;
    i.label = id;
    i.path = std::move(path);
    return i;
  };
  // One list before tidying and the ids that must remain afterwards.
  struct Case {
    // The menu is a single name, and an empty name stands for the empty path.
    std::vector<std::pair<std::string, std::string>> in;  // (id, menu)
    // The ids alone, since the cases use a different letter for each item.
    std::vector<std::string> want;
  };
  // In the first case the first separator leads, the third item pair is doubled and the last
  // trails, which leaves "a", one separator, "b". In the third, the separator stays because "b"
  // follows it in menu A, although "x" of B comes between. In the fourth only "x" follows, so it
  // trails in A and goes. In the fifth it leads in B, and "a" of menu A does not help.
  const Case cases[] = {
      {{{"---", "A"}, {"a", "A"}, {"---", "A"}, {"---", "A"}, {"b", "A"}, {"---", "A"}},
       {"a", "---", "b"}},
      {{{"---", "A"}, {"---", "A"}}, {}},
      // Another menu's items between do not count as neighbours.
      {{{"a", "A"}, {"---", "A"}, {"x", "B"}, {"b", "A"}}, {"a", "---", "x", "b"}},
      {{{"a", "A"}, {"---", "A"}, {"x", "B"}}, {"a", "x"}},
      {{{"a", "A"}, {"---", "B"}, {"b", "B"}}, {"a", "b"}},
      // The empty path is a menu of its own.
      {{{"a", ""}, {"---", ""}, {"b", ""}}, {"a", "---", "b"}},
  };
  // The list is built anew for each case, as tidying changes it in place.
  for (const Case& c : cases) {
    std::vector<MenuItem> items;
    // An empty name must become a path with no parts. A path with one empty part would be a
    // different menu.
    for (const auto& [id, menu] : c.in)
      items.push_back(
          item(id, menu.empty() ? std::vector<std::string>{} : std::vector<std::string>{menu}));
    // Works on the vector itself and shortens it.
    menus::tidy_separators(items);
    std::vector<std::string> got;
    for (const MenuItem& i : items) got.push_back(i.id);
    // Compares the remaining order too, so an item moved by the tidying fails as well.
    EXPECT_EQ(got, c.want);
  }
}

// Goes from nothing hidden, to single entries, to a whole menu. Each stage adds to the hidden list
// of the one before.
TEST(VisibleMenuItems, HiddenEntriesAndTopMenus) {
  app_fixture::Harness h;
  // A reference into the preferences, so that the changes below take effect at the next call.
  auto& hidden = h.app.engine.prefs.menus.hidden;
  // Cleared first, so that the comparison does not depend on what a new harness hides.
  hidden.clear();
  // With nothing hidden the list is the whole one, the Help separator included.
  EXPECT_EQ(menus::visible_menu_items(h.app), menus::menu_items(h.app));
  // Copied into a vector of views, the type that visible_top_menus returns.
  const std::vector<std::string_view> all(menus::TOP_MENUS.begin(), menus::TOP_MENUS.end());
  // With nothing hidden no title is dropped and the order is that of TOP_MENUS.
  EXPECT_EQ(menus::visible_top_menus(h.app), all);

  // Hiding the only entry between two separators leaves one; Help loses its separator.
  hidden = {"file.generate.imageAssets", "file.package"};
  // file.package stands alone between two separators in File, and file.generate.imageAssets is the
  // one entry of its submenu. Hiding them leaves separators next to each other and a submenu with
  // nothing in it.
  std::vector<MenuItem> items = menus::visible_menu_items(h.app);
  // Just the items directly in File, where neighbouring separators would show.
  const auto file = labels_in(items, {"File"});
  // Starts at 1 because each label is compared with the one before it.
  for (std::size_t i = 1; i < file.size(); ++i)
    EXPECT_FALSE(file[i] == "---" && file[i - 1] == "---") << i;
  // Hiding entries in File also tidies the other menus. The separator at the start of Help, kept
  // while nothing was hidden, is gone.
  EXPECT_FALSE(labels_in(items, {"Help"}).front() == "---");

  // Every Type entry hidden: no Type menu.
  for (const auto& row : menus::MENU_TABLE)
    if (!row.path.empty() && row.path[0] == "Type") hidden.emplace_back(row.id);
  // The engine's commands are added too, because the list holds entries that come from them and
  // not from the table. One such entry left over would keep the Type menu alive.
  for (const auto& spec : corvanthel_engine::command_specs())
    if (!spec.menu.empty() && spec.menu[0] == "Type") hidden.emplace_back(spec.id);
  // Asked anew, since the titles depend on what is hidden.
  const auto tops = menus::visible_top_menus(h.app);
  // A title without visible entries is dropped from the bar.
  EXPECT_EQ(std::find(tops.begin(), tops.end(), "Type"), tops.end());
  // The table has nine top menus and Help makes ten, so nine remain without Type. This also shows
  // that no other menu went with it.
  EXPECT_EQ(tops.size(), 9u);
  // The list of entries has to agree with the list of titles.
  items = menus::visible_menu_items(h.app);
  // No item is left directly in Type, not even a separator.
  EXPECT_TRUE(labels_in(items, {"Type"}).empty());
}

// Fills the preferences with a great many unknown ids and unusable values. Building must get
// through them, and they must not change the entries that exist.
TEST(VisibleMenuItems, HostilePreferencesStillBuild) {
  app_fixture::Harness h;
  // A reference, so the writes go to the preferences that the menus read.
  auto& prefs = h.app.engine.prefs;
  // Taken before the flood, as the state to compare with at the end.
  const auto tops = menus::visible_top_menus(h.app);
  // Each round adds one entry to each of the three kinds of preference, so every one of them grows
  // by 100000.
  for (int i = 0; i < 100000; ++i) {
    // The ids match no command, so nothing real is hidden by them.
    prefs.menus.hidden.push_back("x.hidden." + std::to_string(i));
    // Odd rounds store text that is no key at all, even rounds a modifier with no key after it.
    prefs.shortcuts["x.override." + std::to_string(i)] = i % 2 ? "not a shortcut" : "Cmd+";
    // The colours are given to unknown ids as well.
    prefs.menus.colors["x.color." + std::to_string(i)] = "mauve";
  }
  // One real id at the very end of the long list, which has to be found all the same.
  prefs.menus.hidden.push_back("file.new");
  // A real entry with a colour name, to be looked up among 100000 others.
  prefs.menus.colors["file.open"] = "mauve";
  // The visible list is used because it reads all three kinds of preference.
  const std::vector<MenuItem> items = menus::visible_menu_items(h.app);
  // Hidden, although 100000 unknown ids come before it.
  EXPECT_EQ(find(items, "file.new"), nullptr);
  // The name is passed on as text without a check that it is a known colour. The test does not set
  // show_menu_colors, so it relies on the harness starting with it on.
  EXPECT_EQ(find(items, "file.open")->color, "mauve");
  // Hiding one entry of File and many unknown ones removes no title.
  EXPECT_EQ(menus::visible_top_menus(h.app), tops);
}

}  // namespace
}  // namespace menus_test

namespace corvanthel_ui::menus {
// Failure messages name an item by its id and state.
void PrintTo(const MenuItem& i, std::ostream* os) {
  *os << i.id << (i.enabled ? "" : " (off)") << (i.checked ? (*i.checked ? " [x]" : " [ ]") : "");
}
}  // namespace corvanthel_ui::menus

namespace menu_list_cache {

namespace uik = corvanthel_uikit;
using namespace corvanthel_ui;
using menus::MenuItem;

// The menu bar's list is kept between frames. After each change below it must equal a list
// built afresh; it is kept, not built again, while nothing changes, and also across a change
// after which every entry's enabled and checked states are what they were (`kept`), as after
// most edits of a document.
struct Change {
  // Describes the step in failure messages.
  const char* what;
  // Performs the step on the harness. The steps of a test run one after another on the same
  // harness, so each may use what earlier ones left behind.
  std::function<void(app_fixture::Harness&)> apply;
  // True for a step after which the very same list object must be returned. False, the default,
  // demands a new one.
  bool kept = false;
};

// Runs command `id` in `x`, which must succeed; its answer, or null when it failed.
corvanthel_base::json::Value run_ok(app_fixture::Harness& x, std::string_view id,
                                    corvanthel_base::json::Object params = {}) {
  // Runs through the application, as a user's command would.
  auto done = x.app.run(id, params);
  // Not fatal, so the remaining steps still run after a failure. The error is read only when there
  // is one.
  EXPECT_TRUE(done) << id << ": " << (done ? "" : done.error().message);
  // Gives the caller a value in both cases, so it need not handle the failure a second time.
  return done ? *done : corvanthel_base::json::Value();
}

// Runs a chain of changes and compares the kept list with a fresh build after each. Object
// identity shows whether it was built again, equality shows whether it is right.
TEST(CachedMenus, FollowEveryChangeTheRulesRead) {
  app_fixture::Harness h;
  // The same context is passed to each call, as a frame of the program would do.
  uik::Context& ctx = h.backend.ctx();
  // Layer ids that one step stores and later steps use. The lambdas capture them by reference, so
  // they have to outlive the loop.
  std::uint64_t text = 0, hidden = 0;
  // The order matters: undo and redo need the added layer, the text edits need the type layer, and
  // the last step needs two documents. A step moved or removed can break those after it.
  const Change changes[] = {
      {"a document opens", [](app_fixture::Harness& x) { x.add_document("a"); }},
      {"the selection is made", [&](app_fixture::Harness& x) { run_ok(x, "select.all"); }},
      {"pixels are copied", [&](app_fixture::Harness& x) { run_ok(x, "edit.copy"); }},
      {"a layer is added", [&](app_fixture::Harness& x) { run_ok(x, "layer.new.layer"); }},
      {"the step is undone", [&](app_fixture::Harness& x) { run_ok(x, "edit.undo"); }},
      {"the step is redone", [&](app_fixture::Harness& x) { run_ok(x, "edit.redo"); }},
      {"the selection is dropped", [&](app_fixture::Harness& x) { run_ok(x, "select.deselect"); }},
      {"the layer's opacity changes",
       [&](app_fixture::Harness& x) {
         // Read at the time of the step, so it is the layer that is active after the undo and
         // redo.
         const auto layer = x.app.engine.active_doc()->active_layer();
         run_ok(x, "layer.setProps", {{"layer", layer->value}, {"opacity", 0.5}});
       },
       true},
      {"the layer is hidden",
       [&](app_fixture::Harness& x) {
         // Stored before hiding, because a later step shows this same layer when another may be
         // active.
         hidden = x.app.engine.active_doc()->active_layer()->value;
         run_ok(x, "layer.setProps", {{"layer", hidden}, {"visible", false}});
       }},
      {"a type layer is made",
       [&](app_fixture::Harness& x) {
         // The answer is needed here, as it holds the id of the new layer.
         const auto made =
             run_ok(x, "type.create",
                    {{"text", "Hello"}, {"at", corvanthel_base::json::Array{4.0, 20.0}}});
         // Looked up by name in the answer, so a failed creation is noticed here and not in the
         // text edits.
         const auto* layer = made.find("layer");
         // Ends this step alone, not the test: the assertion returns from the lambda, which is
         // possible because it returns nothing.
         ASSERT_NE(layer, nullptr);
         // Used by the two typing steps that follow.
         text = layer->as_uint();
       }},
      {"its text is typed into",
       [&](app_fixture::Harness& x) {
         // Typing changes the document but no entry's state, so the list has to survive. Building
         // it again at each key press would be wasted work.
         run_ok(x, "type.edit", {{"layer", text}, {"text", "Hello, world"}});
       },
       true},
      {"and again",
       [&](app_fixture::Harness& x) {
         // A second edit in a row, since the first could pass on something left over from the
         // creation of the layer.
         run_ok(x, "type.edit", {{"layer", text}, {"text", "Hello, worlds"}});
       },
       true},
      {"the hidden layer shows",
       [&](app_fixture::Harness& x) {
         // Uses the id stored when the layer was hidden, as the type layer has been made since.
         run_ok(x, "layer.setProps", {{"layer", hidden}, {"visible", true}});
       }},
      {"the tool changes", [](app_fixture::Harness& x) { x.app.ui_state.tool = Tool::Move; }, true},
      {"a panel closes", [](app_fixture::Harness& x) { x.app.ui_state.panels.layers = false; }},
      {"the rulers show", [](app_fixture::Harness& x) { x.app.ui_state.rulers = true; }},
      {"a recent file", [](app_fixture::Harness& x) { x.app.ui_state.recent = {"/tmp/a.png"}; }},
      {"a shortcut is set",
       [](app_fixture::Harness& x) {
         // This setting goes through set_pref while the next step writes into the preferences
         // directly. A new list is demanded after both.
         ASSERT_TRUE(x.app.engine.set_pref(
             "shortcuts", corvanthel_base::json::Object{{"file.new", "Cmd+Alt+N"}}));
       }},
      {"an entry is hidden",
       [](app_fixture::Harness& x) { x.app.engine.prefs.menus.hidden = {"file.new"}; }},
      {"a second document", [](app_fixture::Harness& x) { x.add_document("b"); }},
      {"the first is active again", [](app_fixture::Harness& x) { x.app.engine.active = 0; }},
  };
  // The starting list, built before any document is open. Holding it also keeps its memory in use,
  // so a new list cannot get the same address and pass for the old one.
  auto last = menus::cached_menus(h.app, ctx);
  // The steps share one harness and are not reset between passes.
  for (const Change& c : changes) {
    // Changes the state without drawing a frame, so the next call has to notice the change by
    // itself.
    c.apply(h);
    // The list under test, asked for once after the change.
    const auto now = menus::cached_menus(h.app, ctx);
    // The right content comes first: a list that was kept must equal a fresh one too.
    EXPECT_EQ(now->items, menus::visible_menu_items(h.app)) << c.what;
    // The titles are kept together with the items and can go stale in the same way.
    EXPECT_EQ(now->top, menus::visible_top_menus(h.app)) << c.what;
    // Compares the pointers, not the contents. Equal contents in a new object would fail the first
    // branch.
    if (c.kept)
      EXPECT_EQ(now, last) << c.what << ": built again though no entry changed";
    else
      EXPECT_NE(now, last) << c.what;
    // Nothing changed since the call above, so a second object would mean that it is built on each
    // call.
    EXPECT_EQ(menus::cached_menus(h.app, ctx), now) << c.what << ": built again unchanged";
    // Moves on to the current list, so each step is judged against the one directly before it.
    last = now;
  }
}

// The enabled states kept at a rules revision: after each change below every one is what the
// engine answers now, and a revision that did not move asks no rule again.
TEST(RulesRevision, KeptEnabledStatesFollowEveryChangeTheRulesRead) {
  // Starts without a document, which the first step checks as it is.
  app_fixture::Harness h;
  uik::Context& ctx = h.backend.ctx();
  // The ids of the layers in the order they were made; later steps use the first two.
  std::vector<std::uint64_t> added;
  // Shared by two steps, as both do the same and differ in the state they start from.
  const auto add_layer = [&](app_fixture::Harness& x) {
    run_ok(x, "layer.new.layer");
    // A new layer is the active one, so its id can be read from there.
    added.push_back(x.app.engine.active_doc()->active_layer()->value);
  };
  // The order matters here as well: the selection and lock steps read added[0] and added[1], which
  // the two layer steps have to fill first.
  const std::pair<const char*, std::function<void(app_fixture::Harness&)>> changes[] = {
      {"nothing", [](app_fixture::Harness&) {}},
      {"a document opens", [](app_fixture::Harness& x) { x.add_document("a"); }},
      {"a layer is added", add_layer},
      {"and another", add_layer},
      {"both are selected",
       [&](app_fixture::Harness& x) {
         // The second layer is active since it was made, so adding the first selects both.
         run_ok(x, "layer.select", {{"layer", added[0]}, {"mode", "add"}});
       }},
      {"the pixels of one are locked",
       [&](app_fixture::Harness& x) {
         // Locks the second layer while both are still selected.
         run_ok(x, "layer.setProps", {{"layer", added[1]}, {"locked", true}});
       }},
      {"one alone",
       [&](app_fixture::Harness& x) {
         // Replacing the selection leaves the locked layer as the single selected one.
         run_ok(x, "layer.select", {{"layer", added[1]}, {"mode", "replace"}});
       }},
      {"the selection is made", [&](app_fixture::Harness& x) { run_ok(x, "select.all"); }},
      {"no layer active", [&](app_fixture::Harness& x) { run_ok(x, "select.deselectLayers"); }},
      {"the tool changes", [](app_fixture::Harness& x) { x.app.ui_state.tool = Tool::Move; }},
      {"a second document", [](app_fixture::Harness& x) { x.add_document("b"); }},
      {"the first is active again", [](app_fixture::Harness& x) { x.app.engine.active = 0; }},
  };
  // A few commands from different areas: several layers at once, a single layer, the pixel
  // selection and the history. The steps above touch all of these.
  const std::string_view ids[] = {"layer.linkLayers",          "layer.align.leftEdges",
                                  "layer.distribute.topEdges", "layer.removeBackground",
                                  "select.deselect",           "edit.undo"};
  // All ids are asked after each step, also those that the step should not affect, since a state
  // kept too long would show there as well.
  for (const auto& [what, apply] : changes) {
    // Adds the step's name to each failure in this pass, as the messages below name just the
    // command.
    SCOPED_TRACE(what);
    // No frame is drawn between the change and the questions.
    apply(h);
    // Taken after the change and before the states are asked, to be compared once they have been.
    const std::uint64_t rules = menus::rules_revision(h.app, ctx);
    // The engine answers with a reason when a command is disabled, so no reason means enabled. The
    // null value stands for a call without parameters.
    for (const std::string_view id : ids)
      EXPECT_EQ(menus::engine_enabled(h.app, ctx, id),
                !h.app.engine.disabled_reason_with(id, corvanthel_base::json::Value()))
          << id;
    // Asking for states must not count as a change, or the kept ones would be thrown away each
    // time they are used.
    EXPECT_EQ(menus::rules_revision(h.app, ctx), rules);
  }
}

// A closed menu bar asks no entry's rules: after a change its list is the one kept, and the
// menu opened next shows every entry as its rules now answer, also after closed frames.
TEST(CachedMenus, TheClosedBarKeepsItsListAndAnOpenMenuShowsTheStatesOfNow) {
  // Works through real frames, because what an open menu shows is decided while it is drawn.
  app_fixture::Harness h;
  // With a document open, the selection commands have something to act on.
  h.add_document("a");
  // Frames have to run first, so that the bar has been drawn and its titles have ids to open a
  // menu by.
  for (int i = 0; i < 2; ++i) h.frame();
  uik::Context& ctx = h.backend.ctx();
  // Called with the states asked for, so there is a whole list to be kept later.
  const auto kept = menus::cached_menus(h.app, ctx);
  // The titles in the order of the bar. The position in it is also the position in the ids that
  // the navigation holds.
  const auto top = menus::visible_top_menus(h.app);
  // Found by name, so the test does not depend on the place of the menu in the bar.
  const auto at = std::ranges::find(top, std::string_view("Select"));
  // Fatal, as the position would otherwise be past the end.
  ASSERT_NE(at, top.end());
  // Serves as the index into the title ids below.
  const std::size_t select = std::size_t(at - top.begin());
  // The rows the Select menu draws in a frame opened on it, by command.
  const auto select_rows = [&] {
    // The ids of the titles from the last frame drawn.
    const auto ids = menu_nav::Nav::load(ctx).top_ids;
    // Reported here and left by the next line, because a fatal assertion cannot be used in a
    // lambda that returns a value.
    EXPECT_EQ(ids.size(), top.size());
    // Without this the index below could be past the end. The empty result makes the callers' at()
    // throw.
    if (ids.size() != top.size()) return std::map<std::string, bool>{};
    // Opens the menu as a popup under its title's id. Its rows exist only after the next frame.
    ctx.memory().open_popup(ids[select]);
    // Draws the opened menu, which is what fills the rows.
    h.frame();
    // Collected before the menu is closed again, since the frame after that no longer shows it.
    std::map<std::string, bool> out;
    // Loaded again, as the copy of the ids above is from the frame before the menu was open.
    const menu_nav::Nav nav = menu_nav::Nav::load(ctx);
    // No rows at all would mean that the menu did not open.
    EXPECT_FALSE(nav.rows.empty());
    // The first group of rows belongs to the menu itself. Rows without a command id are left out,
    // as they have no state to compare.
    if (!nav.rows.empty())
      for (const auto& row : nav.rows[0])
        if (row.id) out[*row.id] = row.enabled;
    // Closed again, with a frame drawn, so that a later call starts from a closed bar.
    ctx.memory().close_popup();
    // Lets the bar see that it is closed before anything else is checked.
    h.frame();
    // Maps each command to the state that was drawn.
    return out;
  };
  // Nothing is selected yet, so there is nothing to deselect. This is the state that must not be
  // shown later.
  EXPECT_EQ(select_rows().at("select.deselect"), false);
  // Makes a selection, which turns the state of select.deselect around. Fatal, as the rest depends
  // on it.
  ASSERT_TRUE(h.app.run("select.all", corvanthel_base::json::Object{}));
  // Frames with the bar closed, which must not lead to a new list.
  for (int i = 0; i < 2; ++i) h.frame();
  // The third argument says that no states are needed. The same object comes back although its
  // state for select.deselect is out of date by now, and although the menu was opened and closed
  // once before the change.
  EXPECT_EQ(menus::cached_menus(h.app, ctx, false), kept);
  // Opens the menu after the change and the closed frames.
  const auto rows = select_rows();
  // The state has turned from false to true, so the open menu did not use the old list.
  EXPECT_EQ(rows.at("select.deselect"), true);
  // The whole menu is compared with the rules, so no other row may keep an old state either.
  for (const auto& [id, enabled] : rows) EXPECT_EQ(enabled, menus::is_enabled(h.app, id)) << id;
  // Opening the menu replaced the kept list, and the closed bar now gets the new one.
  EXPECT_NE(menus::cached_menus(h.app, ctx, false), kept);
}

// With no list kept, a closed bar gets the titles alone and keeps them; the first call that asks
// for the states builds the whole list, which the closed bar then keeps; a change of what decides
// the entries gives the titles alone again.
TEST(CachedMenus, AClosedBarWithoutAKeptListGetsTheTitlesAlone) {
  // No frame is drawn here, so no list has been built before the first call.
  app_fixture::Harness h;
  uik::Context& ctx = h.backend.ctx();
  // The shape of a list with titles alone: the right titles, no items, and for each title an empty
  // group, so that code which goes through the groups by title still finds one.
  const auto titles_alone = [&](const std::shared_ptr<const menus::VisibleMenus>& m) {
    // The titles must be right even without the items, as the closed bar draws them.
    EXPECT_EQ(m->top, menus::visible_top_menus(h.app));
    // No items means that no entry's rules had to be asked.
    EXPECT_TRUE(m->items.empty());
    // With ten titles this is a vector of ten empty groups, not an empty vector.
    EXPECT_EQ(m->by_top, std::vector<std::vector<const MenuItem*>>(m->top.size()));
    // The submenu levels are worked out from the items, so there are none yet.
    EXPECT_TRUE(m->levels.empty());
  };
  // The first call of all says that it needs no states.
  const auto titles = menus::cached_menus(h.app, ctx, false);
  // Checked before anything else can build the whole list.
  titles_alone(titles);
  // The list of titles is kept like a whole one and not made again for each closed frame.
  EXPECT_EQ(menus::cached_menus(h.app, ctx, false), titles);
  // Without the third argument the states are asked for, so titles alone will not do.
  const auto whole = menus::cached_menus(h.app, ctx);
  // A new object, while `titles` still holds the old one unchanged.
  EXPECT_NE(whole, titles);
  // Equal to a fresh build, as in the test of the changes above.
  EXPECT_EQ(whole->items, menus::visible_menu_items(h.app));
  // Both kinds of list have the same titles, so the bar does not change when a menu is first
  // opened.
  EXPECT_EQ(whole->top, titles->top);
  // At least one level for each title; submenus add more.
  EXPECT_GE(whole->levels.size(), whole->top.size());
  // Once there is a whole list, the closed bar uses it and does not go back to titles alone.
  EXPECT_EQ(menus::cached_menus(h.app, ctx, false), whole);
  // Both ways of asking share one kept list, and the closed call before did not disturb it.
  EXPECT_EQ(menus::cached_menus(h.app, ctx), whole);
  // Recent files decide which entries exist, so the kept list no longer fits. This is unlike a
  // change of states, after which a closed bar keeps its list.
  h.app.ui_state.recent = {"/tmp/a.png"};
  // Asked with the bar closed, so building the whole list is not called for.
  const auto again = menus::cached_menus(h.app, ctx, false);
  // `whole` is still held, so the new object cannot have its address.
  EXPECT_NE(again, whole);
  // The outdated items are gone and not merely marked.
  titles_alone(again);
  // The next call that needs the states gets a whole list with the recent file in it.
  EXPECT_EQ(menus::cached_menus(h.app, ctx)->items, menus::visible_menu_items(h.app));
}

// Checks by_top against a grouping made here by hand, including the order within each group.
TEST(CachedMenus, GroupsTheItemsOfEachTopMenu) {
  app_fixture::Harness h;
  // The variable has the name of the namespace. "menus::" still means the namespace, as a name
  // before "::" is not looked up among variables. Holding the pointer keeps the items alive that
  // by_top points to.
  const auto menus = menus::cached_menus(h.app, h.backend.ctx());
  // Fatal, because the loop uses one index for both.
  ASSERT_EQ(menus->by_top.size(), menus->top.size());
  // Two counts made in different ways, compared at the end.
  std::size_t placed = 0, in_menus = 0;
  // Items with an empty path are on no menu and belong to no group.
  for (const MenuItem& i : menus->items) in_menus += i.path.empty() ? 0 : 1;
  // The position in `top` is the position in `by_top`.
  for (std::size_t t = 0; t < menus->top.size(); ++t) {
    // Pointers and not copies, since by_top must refer to the items of this same list.
    std::vector<const MenuItem*> expected;
    // Goes by the first part of the path alone, so the items of submenus are in the group of their
    // top menu.
    for (const MenuItem& i : menus->items)
      if (!i.path.empty() && i.path[0] == menus->top[t]) expected.push_back(&i);
    // Equal only if the addresses are equal and in list order.
    EXPECT_EQ(menus->by_top[t], expected) << menus->top[t];
    // Adds up the sizes of the groups over all titles.
    placed += expected.size();
  }
  // Equal counts mean that no item on a menu is left out for want of a title, and that none is
  // counted under two.
  EXPECT_EQ(placed, in_menus);
}

}  // namespace menu_list_cache
