// The parameter grammar of every built command, and how every command takes parameters of the
// wrong shape.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>

#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine {
namespace {

using namespace testing;

// The published grammar texts, copied from the command tables of the documentation, by id.
struct Grammar {
  // Key of the entry, used in both directions: commands::find looks it up among the built
  // commands, and the set of listed ids is searched with each built command's own id. That search
  // compares characters exactly, so letter case and dots count: "layer.delete" and
  // "layer.layerMask.delete" are separate entries.
  const char* id;
  // Full text expected from the command, including spaces and any notes in parentheses, inside or
  // after the braces. Only the first test reads it. The second test takes its keys from
  // CommandSpec::params, so an edit here changes what is expected of a command, not which values
  // are sent to it.
  const char* params;
};
// Order has no effect, since entries are matched by id, but a built command without an entry fails
// the first test. An adjustment offered both under layer.newAdjustmentLayer and under
// image.adjustments has the same text in both entries, so a change to one usually means a change
// to the other. The texts are raw strings that end at the first closing parenthesis followed by a
// double quote; a grammar containing that pair needs a custom delimiter, as the pattern in
// grammar_keys has. Characters such as … and → are compared too, so keep them as they are.
const Grammar kGrammars[] = {
      {"file.new",
       R"({"width":u32=1920,"height":u32=1080,"mode":"rgb|gray|cmyk|lab"="rgb","depth":8|16|32=8,"background":"white|black|backgroundColor|transparent|#rrggbb"="white","resolution":ppi=72,"name":str})"},
      {"file.close",
       R"({"document":index?})"},
      {"edit.undo",
       R"({})"},
      {"edit.redo",
       R"({})"},
      {"edit.clear",
       R"({})"},
      {"select.all",
       R"({})"},
      {"select.deselect",
       R"({})"},
      {"select.inverse",
       R"({})"},
      {"select.rect",
       R"({"x":i32,"y":i32,"width":u32,"height":u32,"mode":"replace|add|subtract|intersect"="replace","ellipse":bool=false,"antiAlias":bool=true,"feather":px=0})"},
      {"layer.new.layer",
       R"({"name":str?})"},
      {"layer.new.group",
       R"({"name":str?})"},
      {"layer.duplicate",
       R"({"layer":id?} (no layer: every selected layer))"},
      {"layer.delete",
       R"({"layer":id?} (no layer: every selected layer))"},
      {"layer.setProps",
       R"({"layer":id?,"name":str?,"visible":bool?,"opacity":0..1?,"fill":0..1?,"blend":"Multiply|…"?,"clipped":bool?,"locked":bool?,"locks":{"transparency","pixels","position","artboard","all":bool}?,"channels":[bool,…]? (Advanced Blending: which colour channels blend, R G B / C M Y K / L a b),"knockout":"none|shallow|deep"?,"blendClipped":bool?,"blendInterior":bool? (Blend Clipped Layers / Interior Effects as Group),"maskHidesEffects":bool?,"vectorMaskHidesEffects":bool?,"color":"none|red|orange|yellow|green|blue|violet|gray"? (label colour)})"},
      {"layer.arrange.bringForward",
       R"({"layer":id?})"},
      {"layer.arrange.sendBackward",
       R"({"layer":id?})"},
      {"layer.arrange.bringToFront",
       R"({"layer":id?})"},
      {"layer.arrange.sendToBack",
       R"({"layer":id?})"},
      {"layer.createClippingMask",
       R"({"layer":id?})"},
      {"layer.releaseClippingMask",
       R"({"layer":id?})"},
      {"layer.layerMask.revealAll",
       R"({"layer":id?})"},
      {"layer.layerMask.hideAll",
       R"({"layer":id?})"},
      {"layer.layerMask.revealSelection",
       R"({"layer":id?})"},
      {"layer.layerMask.delete",
       R"({"layer":id?})"},
      {"layer.mergeDown",
       R"({"layer":id?})"},
      {"layer.flattenImage",
       R"({})"},
      {"layer.newFillLayer.solidColor",
       R"({"color":"#rrggbb"=foreground})"},
      {"layer.newFillLayer.gradient",
       R"({"from":"#rrggbb","to":"#rrggbb","angle":deg=90,"style":"linear|radial|angle|reflected|diamond","reverse":bool})"},
      {"layer.setAdjustment",
       R"({"layer":id?, …params of that adjustment kind})"},
      {"layer.moveTo",
       R"({"layer":id?,"target":id,"position":"above|below|into"="above"})"},
      {"image.imageRotation.flipCanvasHorizontal",
       R"({})"},
      {"image.imageRotation.flipCanvasVertical",
       R"({})"},
      {"image.imageRotation.180",
       R"({})"},
      {"image.imageRotation.90cw",
       R"({})"},
      {"image.imageRotation.90ccw",
       R"({})"},
      {"image.adjustments.desaturate",
       R"({})"},
      {"tools.setColors",
       R"({"foreground":"#rrggbb"?,"background":"#rrggbb"?})"},
      {"tools.swapColors",
       R"({})"},
      {"tools.defaultColors",
       R"({})"},
      {"session.inspect",
       R"({})"},
      {"document.inspect",
       R"({"document":index?})"},
      {"document.activate",
       R"({"document":index})"},
      {"document.move",
       R"({"document":index?,"to":index})"},
      {"command.list",
       R"({})"},
      {"document.pixel",
       R"({"x":i32,"y":i32})"},
      {"layer.newAdjustmentLayer.brightnessContrast",
       R"({"brightness":-150..150=0,"contrast":-50..100=0,"legacy":bool=false})"},
      {"image.adjustments.brightnessContrast",
       R"({"brightness":-150..150=0,"contrast":-50..100=0,"legacy":bool=false})"},
      {"layer.newAdjustmentLayer.levels",
       R"({"inBlack":0..253=0,"gamma":0.01..9.99=1,"inWhite":2..255=255,"outBlack":0..255=0,"outWhite":0..255=255,"red":json,"green":json,"blue":json} (top level = composite; per channel {"inBlack","gamma","inWhite","outBlack","outWhite"} under red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b))"},
      {"image.adjustments.levels",
       R"({"inBlack":0..253=0,"gamma":0.01..9.99=1,"inWhite":2..255=255,"outBlack":0..255=0,"outWhite":0..255=255,"red":json,"green":json,"blue":json} (top level = composite; per channel {"inBlack","gamma","inWhite","outBlack","outWhite"} under red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b))"},
      {"layer.newAdjustmentLayer.curves",
       R"({"points":json,"red":json,"green":json,"blue":json} (curves as [[in,out],…] in 0..255, 2..19 points: points = composite; red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b per channel))"},
      {"image.adjustments.curves",
       R"({"points":json,"red":json,"green":json,"blue":json} (curves as [[in,out],…] in 0..255, 2..19 points: points = composite; red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b per channel))"},
      {"layer.newAdjustmentLayer.exposure",
       R"({"exposure":-20..20=0,"offset":-0.5..0.5=0,"gamma":0.01..9.99=1})"},
      {"image.adjustments.exposure",
       R"({"exposure":-20..20=0,"offset":-0.5..0.5=0,"gamma":0.01..9.99=1})"},
      {"layer.newAdjustmentLayer.vibrance",
       R"({"vibrance":-100..100=0,"saturation":-100..100=0})"},
      {"image.adjustments.vibrance",
       R"({"vibrance":-100..100=0,"saturation":-100..100=0})"},
      {"layer.newAdjustmentLayer.hueSaturation",
       R"({"hue":-180..180=0,"saturation":-100..100=0,"lightness":-100..100=0,"colorize":bool=false,"reds":json,"yellows":json,"greens":json,"cyans":json,"blues":json,"magentas":json} (per range {"hue","saturation","lightness","range":[4 hue degrees]}; colorize: hue 0..360, saturation 0..100))"},
      {"image.adjustments.hueSaturation",
       R"({"hue":-180..180=0,"saturation":-100..100=0,"lightness":-100..100=0,"colorize":bool=false,"reds":json,"yellows":json,"greens":json,"cyans":json,"blues":json,"magentas":json} (per range {"hue","saturation","lightness","range":[4 hue degrees]}; colorize: hue 0..360, saturation 0..100))"},
      {"layer.newAdjustmentLayer.colorBalance",
       R"({"shadows":json,"midtones":json,"highlights":json,"preserveLuminosity":bool=true} (each tone [cyan-red, magenta-green, yellow-blue] in -100..100))"},
      {"image.adjustments.colorBalance",
       R"({"shadows":json,"midtones":json,"highlights":json,"preserveLuminosity":bool=true} (each tone [cyan-red, magenta-green, yellow-blue] in -100..100))"},
      {"layer.newAdjustmentLayer.blackWhite",
       R"({"reds":-200..300=40,"yellows":-200..300=60,"greens":-200..300=40,"cyans":-200..300=60,"blues":-200..300=20,"magentas":-200..300=80,"tint":bool=false,"tintColor":"#rrggbb"})"},
      {"image.adjustments.blackWhite",
       R"({"reds":-200..300=40,"yellows":-200..300=60,"greens":-200..300=40,"cyans":-200..300=60,"blues":-200..300=20,"magentas":-200..300=80,"tint":bool=false,"tintColor":"#rrggbb"})"},
      {"layer.newAdjustmentLayer.photoFilter",
       R"({"filter":"warming85|warmingLBA|warming81|cooling80|coolingLBB|cooling82|red|orange|yellow|green|cyan|blue|violet|magenta|sepia|deepRed|deepBlue|deepEmerald|deepYellow|underwater","color":"#rrggbb","density":0..100=25,"preserveLuminosity":bool=true})"},
      {"image.adjustments.photoFilter",
       R"({"filter":"warming85|warmingLBA|warming81|cooling80|coolingLBB|cooling82|red|orange|yellow|green|cyan|blue|violet|magenta|sepia|deepRed|deepBlue|deepEmerald|deepYellow|underwater","color":"#rrggbb","density":0..100=25,"preserveLuminosity":bool=true})"},
      {"layer.newAdjustmentLayer.channelMixer",
       R"({"red":json,"green":json,"blue":json,"gray":json,"monochrome":bool=false} (per output channel [red %, green %, blue %, constant %] in -200..200; gray = the monochrome mix))"},
      {"image.adjustments.channelMixer",
       R"({"red":json,"green":json,"blue":json,"gray":json,"monochrome":bool=false} (per output channel [red %, green %, blue %, constant %] in -200..200; gray = the monochrome mix))"},
      {"layer.newAdjustmentLayer.invert",
       R"({})"},
      {"image.adjustments.invert",
       R"({})"},
      {"layer.newAdjustmentLayer.posterize",
       R"({"levels":2..255=4})"},
      {"image.adjustments.posterize",
       R"({"levels":2..255=4})"},
      {"layer.newAdjustmentLayer.threshold",
       R"({"level":1..255=128})"},
      {"image.adjustments.threshold",
       R"({"level":1..255=128})"},
      {"layer.newAdjustmentLayer.gradientMap",
       R"({"stops":json,"reverse":bool=false,"dither":bool=false} (stops [[location 0..1, "#rrggbb"], …], 2..64))"},
      {"image.adjustments.gradientMap",
       R"({"stops":json,"reverse":bool=false,"dither":bool=false} (stops [[location 0..1, "#rrggbb"], …], 2..64))"},
      {"layer.newAdjustmentLayer.selectiveColor",
       R"({"method":"relative|absolute"="relative","colors":"reds|yellows|greens|cyans|blues|magentas|whites|neutrals|blacks"="reds","cyan":-100..100=0,"magenta":-100..100=0,"yellow":-100..100=0,"black":-100..100=0,"reds":json} (per-range [c,m,y,k] arrays: reds yellows greens cyans blues magentas whites neutrals blacks))"},
      {"image.adjustments.selectiveColor",
       R"({"method":"relative|absolute"="relative","colors":"reds|yellows|greens|cyans|blues|magentas|whites|neutrals|blacks"="reds","cyan":-100..100=0,"magenta":-100..100=0,"yellow":-100..100=0,"black":-100..100=0,"reds":json} (per-range [c,m,y,k] arrays: reds yellows greens cyans blues magentas whites neutrals blacks))"},
      {"layer.newAdjustmentLayer.colorLookup",
       R"({"lut":"none|warm|cool|tealOrange|bleachBypass|fadedFilm|dayForNight|monoContrast|crossProcess"="none","file":text,"interpolation":"trilinear|tetrahedral"="trilinear","dither":bool=false,"data":json} (file: .cube/.3dl/.look path; data: file text + "fileName"))"},
      {"image.adjustments.colorLookup",
       R"({"lut":"none|warm|cool|tealOrange|bleachBypass|fadedFilm|dayForNight|monoContrast|crossProcess"="none","file":text,"interpolation":"trilinear|tetrahedral"="trilinear","dither":bool=false,"data":json} (file: .cube/.3dl/.look path; data: file text + "fileName"))"},
      {"image.imageSize",
       R"({"width":px,"height":px,"resolution":ppi,"resample":"bicubic|bilinear|nearest|lanczos|preserveDetails|none"="bicubic"})"},
      {"image.mode.rgb",
       R"({"profile":"<builtin id>|working|/path/to/profile.icc"=working,"intent":"perceptual|relative|saturation|absolute"="relative","bpc":bool=true})"},
      {"image.mode.grayscale",
       R"({"profile":"<builtin id>|working|/path/to/profile.icc"=working,"intent":"perceptual|relative|saturation|absolute"="relative","bpc":bool=true})"},
      {"image.mode.cmyk",
       R"({"profile":"<builtin id>|working|/path/to/profile.icc"=working,"intent":"perceptual|relative|saturation|absolute"="relative","bpc":bool=true})"},
      {"image.mode.lab",
       R"({"profile":"<builtin id>|working|/path/to/profile.icc"=working,"intent":"perceptual|relative|saturation|absolute"="relative","bpc":bool=true})"},
      {"file.closeAll",
       R"({})"},
      {"file.closeOthers",
       R"({"document":index? (the one to keep; default active)})"},
      {"file.revert",
       R"({} (reloads the saved file as one undoable step))"},
      {"file.saveACopy",
       R"({"path":str (format from the extension),"quality":0..12? (JPEG),"layers":bool=true,"tiffLayers":bool=false (TIFF: keep the layers; flat by default),"pdfEditing":bool=true (PDF: Preserve Duruzuvaz Editing Capabilities)})"},
      {"file.openAs",
       R"({"path":str,"as":"psd|png|jpg|tiff|…"? (decode as this format)})"},
      {"file.importPdf",
       R"({"path":str,"page":1..=100000=1,"pages":[n…]? (several, each its own document),"resolution":ppi=300,"as":"pixels|layers"="pixels","cropTo":"boundingBox|mediaBox|cropBox|bleedBox|trimBox|artBox"="cropBox","mode":"rgb|grayscale|cmyk|lab"?,"depth":8|16?})"},
      {"file.placeEmbedded",
       R"({"path":str,"scale":%? (default: fit when larger than the canvas),"fit":bool=true,"center":[x,y]?})"},
      {"file.placeLinked",
       R"({"path":str,"scale":%?,"fit":bool=true,"center":[x,y]?})"},
      {"file.fileInfo",
       R"({"title":str?,"author":str?,"authorTitle":str?,"description":str?,"keywords":[str]|"a; b"?,"copyright":str?,"copyrightStatus":"unknown|copyrighted|publicDomain"?,"copyrightUrl":str?} (no keys: read))"},
      {"file.automate.fitImage",
       R"({"width":px,"height":px,"dontEnlarge":bool=false,"resample":"bicubic|bilinear|nearest|lanczos|preserveDetails"="bicubic"})"},
      {"file.automate.conditionalModeChange",
       R"({"from":["rgb","grayscale","cmyk","lab","indexed","bitmap",…]|"any"="any","to":"rgb|grayscale|cmyk|lab"})"},
      {"file.automate.batch",
       R"({"steps":[[commandId,params]|{"command":id,"params":{}}…] (a recorded action),"input":folder|[paths],"output":folder,"format":"same|png|jpg|psd|tiff|…"="same","quality":0..12?,"tiffLayers":bool=false} → {files, errors} (an input whose output name was already written in the run goes to errors))"},
      {"file.scripts.imageProcessor",
       R"({"input":folder|[paths],"output":folder,"format":"jpg|png|psd|tiff|…"="jpg","quality":0..12=8,"tiffLayers":bool=false,"width":px?,"height":px? (fit, never enlarge),"convertToSrgb":bool=false} → {files, errors} (an input whose output name was already written in the run goes to errors))"},
      {"file.scripts.loadFilesIntoStack",
       R"({"paths":[str]|folder,"createSmartObject":bool=false} → new document with one layer per file (inside one smart object with createSmartObject))"},
      {"file.scripts.flattenAllLayerEffects",
       R"({})"},
      {"file.scripts.flattenAllMasks",
       R"({} (pixel layers; masks on other layer kinds are left))"},
      {"file.export.layersToFiles",
       R"({"dir":folder,"format":"png|jpg|psd|tiff|…"="png","prefix":str=document name,"visibleOnly":bool=true,"quality":0..12?,"tiffLayers":bool=false} → {files})"},
      {"file.export.colorLookupTables",
       R"({"path":str? (.cube; omit to return the text),"size":2..256=33,"title":str?})"},
      {"view.newGuideLayout",
       R"({"columns":n=0,"width":px?,"gutter":px=0,"rows":n=0,"height":px?,"rowGutter":px=gutter,"margin":px|[top,left,bottom,right]=0,"centerColumns":bool=false,"clearExisting":bool=false})"},
      {"view.newGuidesFromShape",
       R"({"layer":id?})"},
      {"view.clearCanvasGuides",
       R"({})"},
      {"prefs.get",
       R"({"path":"section.key"?=everything (e.g. "performance.historyStates", "colorSettings.workingRgb")})"},
      {"prefs.set",
       R"({"path":"section.key","value":json} or {"values":{"section.key":json,…}} (validated; all or nothing))"},
      {"prefs.reset",
       R"({"path":"section|section.key"?=everything})"},
      {"edit.preferences.general",
       R"({})"},
      {"edit.preferences.interface",
       R"({})"},
      {"edit.preferences.workspace",
       R"({})"},
      {"edit.preferences.tools",
       R"({})"},
      {"edit.preferences.historyLog",
       R"({})"},
      {"edit.preferences.fileHandling",
       R"({})"},
      {"edit.preferences.export",
       R"({})"},
      {"edit.preferences.performance",
       R"({})"},
      {"edit.preferences.scratchDisks",
       R"({})"},
      {"edit.preferences.cursors",
       R"({})"},
      {"edit.preferences.transparencyAndGamut",
       R"({})"},
      {"edit.preferences.unitsAndRulers",
       R"({})"},
      {"edit.preferences.guidesGridAndSlices",
       R"({})"},
      {"edit.preferences.plugIns",
       R"({})"},
      {"edit.preferences.type",
       R"({})"},
      {"edit.preferences.enhancedControls",
       R"({})"},
      {"edit.preferences.rawDefaults",
       R"({})"},
      {"edit.preferences.integrations",
       R"({})"},
      {"edit.keyboardShortcuts",
       R"({"set":{"<command id>|tools.temporary.hand|zoomIn|zoomOut":"Cmd+Shift+X"|""(remove)|null(default)}?,"reset":true|["<id>",…]?,"removeConflicts":bool=true,"filter":str?,"list":bool=false})"},
      {"edit.menus",
       R"({"hide":["<id>",…]?,"show":["<id>",…]?,"color":{"<id>":"red|orange|yellow|green|blue|violet|gray|none"}?,"reset":bool=false})"},
      {"edit.toolbar",
       R"({"hidden":["<tool>",…]?,"order":["<tool>",…]?,"reset":bool=false})"},
      {"jobs.list",
       R"({})"},
      {"jobs.cancel",
       R"({"job":u64? (default: every running job)})"},
      {"select.float",
       R"({"dx":px=0,"dy":px=0} → {layer, offset} (cuts the selected pixels of the active layer into a floating piece the first time, then moves it by whole pixels; dropped by select.drop or any other command, put back by edit.undo))"},
      {"select.drop",
       R"({} → {dropped, offset} (drops the floating piece into its layer and moves the selection with it: one history step))"},
      {"select.magicWand",
       R"({"x":px,"y":px,"tolerance":0..255=32,"contiguous":bool=true,"antiAlias":bool=true,"sampleAllLayers":bool=false,"mode":"replace|add|subtract|intersect"="replace"})"},
      {"select.colorRange",
       R"({"select":"sampledColors|reds|yellows|greens|cyans|blues|magentas|highlights|midtones|shadows|outOfGamut"="sampledColors","color":"#rrggbb"=foreground,"colors":["#rrggbb",…]?,"points":[[x,y],…]? (eyedropper samples),"subtractPoints":[[x,y],…]? (minus eyedropper),"fuzziness":0..200=40 (tones: 0..100 %=20),"localized":bool=false,"range":0..100=100 (% of the longer side),"tonalRange":level|[lo,hi] (shadows 65, highlights 190, midtones [105,150]),"invert":bool=false,"sampleAllLayers":bool=true,"mode":"replace|add|subtract|intersect"="replace"})"},
      {"select.modify.border",
       R"({"radius":1..200=1})"},
      {"select.modify.smooth",
       R"({"radius":1..500=1})"},
      {"select.modify.expand",
       R"({"radius":1..500=1})"},
      {"select.modify.contract",
       R"({"radius":1..500=1})"},
      {"select.modify.feather",
       R"({"radius":0.1..1000=1})"},
      {"select.grow",
       R"({"tolerance":0..255=32,"sampleAllLayers":bool=false})"},
      {"select.similar",
       R"({"tolerance":0..255=32,"sampleAllLayers":bool=false})"},
      {"select.lasso",
       R"({"points":[[x,y],…],"mode":"replace|add|subtract|intersect"="replace","antiAlias":bool=true,"feather":px=0})"},
      {"select.saveSelection",
       R"({"name":str?,"channel":"new"|index|name="new","document":index?,"operation":"new|replace|add|subtract|intersect"="new"})"},
      {"select.loadSelection",
       R"({"channel":index|name|"composite"|"red|green|blue|…"|"transparency"|"mask"|"vectorMask"|"quickMask"|"selection","layer":id?,"document":index?,"invert":bool=false,"operation":"new|add|subtract|intersect"="new"})"},
      {"select.editInQuickMaskMode",
       R"({"on":bool?=toggle})"},
      {"channel.new",
       R"({"name":str?,"fill":"black|white|selection"="black","color":"#rrggbb"="#ff0000","opacity":0..100=50,"indicates":"masked|selected"="masked"})"},
      {"channel.duplicate",
       R"({"channel":index|name|"red|…"|"composite"|"quickMask","name":str?,"document":index|"new"?=active,"invert":bool=false})"},
      {"channel.delete",
       R"({"channel":index|name?=targeted})"},
      {"channel.rename",
       R"({"channel":index|name,"name":str})"},
      {"channel.move",
       R"({"channel":index|name,"to":index})"},
      {"channel.target",
       R"({"channel":"composite"|"red|green|blue|…"|index|name="composite"})"},
      {"channel.setVisible",
       R"({"channel":"composite"|"red|…"|index|name|"quickMask","visible":bool?=toggle})"},
      {"channel.options",
       R"({"channel":index|name|"quickMask","name":str?,"indicates":"masked|selected|spot"?,"color":"#rrggbb"?,"opacity":0..100?,"solidity":0..100?})"},
      {"channel.list",
       R"({})"},
      {"channel.target.composite",
       R"({})"},
      {"channel.target.slot3",
       R"({})"},
      {"channel.target.slot4",
       R"({})"},
      {"channel.target.slot5",
       R"({})"},
      {"channel.target.slot6",
       R"({})"},
      {"channel.target.slot7",
       R"({})"},
      {"channel.target.slot8",
       R"({})"},
      {"channel.target.slot9",
       R"({})"},
      {"view.layerMask",
       R"({"layer":id?,"mode":"off"|"gray"|"overlay"|"toggleGray"|"toggleOverlay"="toggleGray"} (gray: the mask alone, ⌥-click its thumbnail; overlay: red rubylith over the composite, ⇧⌥-click; view state, not an undo step; painting while shown paints the mask))"},
};

// Checks the table and the built commands against each other in two passes. The first goes from
// table to commands and finds entries whose command is gone or whose text differs; the second goes
// from commands to table and finds commands with no entry. Neither pass alone is enough: a newly
// added command is noticed only by the second, a removed one only by the first.
TEST(GrammarTest, EveryBuiltCommandPublishesItsGrammarText) {
  // Holds views, not copies, which is sound because the ids in kGrammars are string literals and
  // live as long as the program. Views compare by characters rather than by address, so an id
  // stored elsewhere with the same spelling is found.
  std::set<std::string_view> listed;
  for (const Grammar& g : kGrammars) {
    // Collected here so that one walk over the table serves both passes. An id listed twice is
    // stored once, yet each of its entries still goes through the text comparison below.
    listed.insert(g.id);
    const CommandSpec* spec = commands::find(g.id);
    // ASSERT rather than EXPECT, because the next line dereferences spec. A missing command
    // therefore ends the whole test at that entry: later entries are not compared and the second
    // pass does not run until the entry is put right.
    ASSERT_NE(spec, nullptr) << g.id;
    // EXPECT lets the loop go on, so one run reports every differing text up to the first missing
    // command, each with its id. A changed default is enough to fail: "levels":2..255=4 against
    // "levels":2..255=5 differs in one character.
    EXPECT_EQ(spec->params, g.params) << g.id;
  }
  // Reverse pass, from the built commands to the table. With the lookups above it makes the two
  // sets of ids equal. It also uses EXPECT, so all commands lacking an entry are named in one run.
  for (const CommandSpec& spec : command_specs()) EXPECT_TRUE(listed.contains(spec.id)) << "no grammar listed for " << spec.id;
}

// The keys a grammar names: every quoted word followed by a colon.
std::vector<std::string> grammar_keys(std::string_view grammar) {
  // A word must start with a letter, hold only letters and digits, and be followed directly by a
  // quote and a colon. In {"layer":id?,"target":id,"position":"above|below|into"="above"} that
  // gives layer, target and position, while the value "above" has no colon after it and is passed
  // over. Names with a dot, such as "section.key", do not match. The delimiter re is needed
  // because the pattern itself contains a closing parenthesis followed by a quote. Being static,
  // the pattern is compiled once, not once per command.
  static const std::regex key(R"re("([A-Za-z][A-Za-z0-9]*)":)re");
  // Keys are kept in the order they appear, with no regard to nesting. For layer.setProps both
  // "locks" and the "all" inside it are returned, and the "range" in the note of hueSaturation
  // counts as well. The caller sends such inner names as top-level keys, which makes them unknown
  // or misplaced keys there, one more wrong shape to take.
  std::vector<std::string> out;
  // sregex_iterator walks std::string iterators, so the view is copied into a string first. The
  // copy needs a name because the iterator refers into it throughout the loop; a temporary would
  // be gone after the first statement.
  const std::string text(grammar);
  // A default-constructed iterator marks the end of the matches. Group 1 is the word without its
  // quotes, and str() copies it, so the results do not depend on the local text. A grammar of {}
  // has no match and yields an empty list.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1].str());
  return out;
}

// Values of every shape a caller can send, the extremes of each number form among them.
std::vector<json::Value> hostile_values() {
  // Twelve values, each aimed at a different kind of check. NaN makes every ordered comparison
  // false, so a test like v < lo || v > hi lets it through. 1e308 is finite, but doubling it gives
  // infinity. The largest uint64, 18446744073709551615, does not fit a signed 64-bit integer, and
  // the smallest int64 has no positive counterpart. The last array passes a test for "is an array"
  // and goes wrong only at its elements. The list is built anew on each call, so a caller may move
  // the values out.
  return {json::Value("x"),
          json::Value(true),
          json::Value{},
          json::Value(json::Array{}),
          json::Value(json::Object{}),
          json::Value(std::numeric_limits<double>::quiet_NaN()),
          json::Value(std::numeric_limits<double>::infinity()),
          json::Value(1e308),
          json::Value(-1e308),
          json::Value(std::numeric_limits<std::uint64_t>::max()),
          json::Value(std::numeric_limits<std::int64_t>::min()),
          json::Value(json::Array{json::Value(1e308), json::Value("x"), json::Value{}})};
}

// The working folder switched to `to` for the life of the object.
class InFolder {
 public:
  // back_ is set before the body runs, so it records the folder in use before the switch.
  explicit InFolder(const std::filesystem::path& to) : back_(std::filesystem::current_path()) {
    // This overload throws on failure. The destructor does not run for an object whose constructor
    // threw, and none is needed then, as the folder was not switched. The working folder belongs
    // to the whole process, so relative paths used by other threads follow the switch too.
    std::filesystem::current_path(to);
  }
  // Restores the folder on every way out of the scope, including an early return from a failed
  // ASSERT and an exception caught further up. Nested objects must end in reverse order of
  // creation, which ordinary local variables do.
  ~InFolder() {
    std::error_code ec;
    // The overload taking an error_code reports a failure through ec instead of throwing.
    // Destructors are noexcept by default, so an exception leaving this one would end the program
    // through std::terminate.
    std::filesystem::current_path(back_, ec);
  }
  // A copy would switch the folder back a second time when it ends, perhaps after other code had
  // moved elsewhere. Declaring the copy operations also keeps the compiler from supplying move
  // operations, so one object stands for one switch.
  InFolder(const InFolder&) = delete;
  // Assignment would overwrite back_ and lose the folder this object has to return to.
  InFolder& operator=(const InFolder&) = delete;

 private:
  // An absolute path, as current_path() returns one, so it stays valid as a way back after the
  // working folder has changed.
  std::filesystem::path back_;
};

// Every command with no parameters, null parameters and each of its keys given each hostile
// value alone, on a session with one small document: each run ends with a result or the
// command's error, never with an internal error. A text value is a valid relative path, so the
// runs happen in a temporary folder: the files commands write there go with it.
TEST(GrammarTest, EveryCommandTakesWrongTypesMissingKeysAndExtremeNumbers) {
  // Declared before the InFolder object on purpose. Locals are destroyed in reverse order, so the
  // process leaves the folder first and the folder's owner goes second; some platforms refuse to
  // remove a folder that is a process's working folder.
  const TempDir scratch("grammar_test");
  // Stays in force for the whole test, not for one case. Files written by one case are therefore
  // still there for later ones, and a text value "x" may name nothing in one case and an existing
  // file in another.
  const InFolder inside(scratch.path());
  for (const CommandSpec& spec : command_specs()) {
    // The two cases every command gets, null and an empty object. For a command whose grammar is
    // {}, such as edit.undo, they are the only ones.
    std::vector<json::Value> cases = {json::Value{}, json::Value(json::Object{})};
    // Twelve cases per key, each an object with that single key. For layer.moveTo the three keys
    // give 2 + 3 * 12 = 38 cases. As the key is sent alone, the same cases cover missing keys:
    // {"layer":...} comes without the "target" that its grammar does not mark as optional. Moving
    // from v is fine because hostile_values() makes a new list for each key.
    for (const std::string& key : grammar_keys(spec.params))
      for (json::Value& v : hostile_values()) cases.push_back(json::Value(json::Object{{key, std::move(v)}}));
    for (const json::Value& params : cases) {
      // A new session for each case, so that a command that closes, changes or adds documents
      // cannot alter what the next case starts from, and a failure can be repeated from its
      // command and parameters.
      Session s;
      // With a document in the session, commands that work on one can get past the question of
      // whether there is any and reach their parameters.
      s.add_document(small_document(), std::nullopt);
      auto r = s.dispatch(spec.id, params, false);
      // Success is accepted without looking at the result: some of these values are valid for some
      // keys, such as true for a bool. An exception leaving dispatch would not reach this line,
      // but GoogleTest by default reports it as a failure of the test.
      if (!r) {
        // The distinction between a command's own error and an internal one is made on the text,
        // by this exact lower-case wording. If the wording of internal errors changes, change it
        // here as well, or the check will find nothing to object to.
        const std::string text = to_string(r.error());
        // EXPECT keeps the remaining cases running. The message gives the command id, the
        // parameters as JSON and the error text, which is what is needed to pick one case out of
        // the many. params is a const reference, so what is printed is what was sent.
        EXPECT_EQ(text.find("internal error"), std::string::npos)
            << spec.id << " " << json::write_compact(params) << ": " << text;
      }
    }
  }
}

}  // namespace
}  // namespace corvanthel_engine
