/*
 * Checks the command table that `command_specs()` returns: that it is built once even under
 * concurrent first use, that its ids, shortcuts, texts and order are as published, and that
 * `commands::find` and the `command.list` command agree with it. The expected values are written
 * out by hand, so a command that is added, renamed or moved needs the matching change here. A new
 * id must enter the order table, while the table of texts lets records without a row pass. The
 * table is shared within a process, which is why its first build is tested in a child process.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/registry.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace {

using namespace testing;

// Runs in a fresh process (threadsafe death-test style re-executes the binary), so the table is
// built for the first time while eight threads ask for it at once.
TEST(RegistryDeathTest, BuiltOnceUnderConcurrentFirstUse) {
  // The style has to be set before the death statement below. With "threadsafe" the child starts
  // the test binary anew and runs this test alone up to the statement, so the table is unbuilt
  // there whatever other tests did in the parent. With the "fast" style the child would be a fork
  // of the parent and could inherit a table that is already built.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells which check failed: 3 means that the table existed before the threads
  // started, 4 that two threads got different tables, 5 that the build count is not 1, and 0 is
  // success. `seen` has its eight slots before the threads start, so each thread writes its own
  // element and the vector does not move. The joins must come before the comparison, as they make
  // the writes visible to the main thread.
  EXPECT_EXIT(
      {
        if (commands::detail::build_count() != 0) std::exit(3);
        std::vector<const std::vector<CommandSpec>*> seen(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
          threads.emplace_back([&seen, i] { seen[i] = &command_specs(); });
        for (auto& t : threads) t.join();
        for (const auto* s : seen)
          if (s != seen[0]) std::exit(4);
        std::exit(commands::detail::build_count() == 1 ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RegistryTest, IdsUniqueAndShortcutsDistinct) {
  // `insert` returns a pair whose `second` is false when the value was there already, so the pass
  // that adds an entry also finds a repetition, and the message names the text that occurs again.
  // The sets hold views of the texts in the table and do not own them.
  std::set<std::string_view> ids;
  std::set<std::string_view> shortcuts;
  for (const auto& spec : command_specs()) {
    EXPECT_TRUE(ids.insert(spec.id).second) << "repeated id " << spec.id;
    // A shortcut is optional, and records without one are left out of the set, or the second of
    // them would count as a repetition. The comparison is by text, so a shortcut has to be spelled
    // with its modifiers in the same order wherever it appears.
    if (spec.shortcut) {
      EXPECT_TRUE(shortcuts.insert(*spec.shortcut).second) << "repeated shortcut " << *spec.shortcut;
    }
    // A record needs both functions, even when its command is available from the start, as
    // `command.list` is in a session without documents. The published list shows an enabled state
    // for each record.
    EXPECT_NE(spec.enabled, nullptr) << spec.id;
    EXPECT_NE(spec.run, nullptr) << spec.id;
  }
}

// Every built record with the texts and flags it is published with, in table order.
TEST(RegistryTest, RecordsInTableOrderWithTheirTexts) {
  // One row holds the published side of a record. The rows may be fewer than the records, but they
  // must keep the order of the table, because the loop below walks through both at once and does
  // not go back.
  const struct Row {
    const char* id;
    const char* label;
    // The path of menus from the outside in, without the label: {"Select", "Modify"} places
    // Border… in a submenu of Select. An empty list stands for a command that has no menu.
    std::vector<std::string_view> menu;
    // Null when the command has no shortcut. The loop turns null into an empty optional before it
    // compares.
    const char* shortcut;
    // The flag does not follow from the name: `prefs.set` and `document.move` have false, while
    // `tools.setColors` and `channel.target` have true. Take the value from the record itself when
    // a row is added.
    bool mutating;
    // A description for people, close to JSON but not parseable: `"width":u32=1920` gives a type
    // and a default, and text after `→` tells the result. It is compared byte for byte, including
    // characters such as `…` and `⌥`. In a raw string the pair `)"` ends the literal, so a text
    // that contains this pair needs a delimiter of its own.
    const char* params;
  } rows[] = {
      {"file.new",
       "New…",
       {"File"},
       "Cmd+N",
       true,
       R"({"width":u32=1920,"height":u32=1080,"mode":"rgb|gray|cmyk|lab"="rgb","depth":8|16|32=8,"background":"white|black|backgroundColor|transparent|#rrggbb"="white","resolution":ppi=72,"name":str})"},
      {"file.close", "Close", {"File"}, "Cmd+W", true, R"({"document":index?})"},
      {"edit.undo", "Undo", {"Edit"}, "Cmd+Z", true, "{}"},
      {"edit.redo", "Redo", {"Edit"}, "Cmd+Shift+Z", true, "{}"},
      {"edit.clear", "Clear", {"Edit"}, "Delete", true, "{}"},
      {"select.all", "All", {"Select"}, "Cmd+A", true, "{}"},
      {"select.deselect", "Deselect", {"Select"}, "Cmd+D", true, "{}"},
      {"select.inverse", "Inverse", {"Select"}, "Cmd+Shift+I", true, "{}"},
      {"select.rect",
       "Rectangular Selection",
       {},
       nullptr,
       true,
       R"({"x":i32,"y":i32,"width":u32,"height":u32,"mode":"replace|add|subtract|intersect"="replace","ellipse":bool=false,"antiAlias":bool=true,"feather":px=0})"},
      {"layer.setAdjustment",
       "Adjustment Properties",
       {},
       nullptr,
       true,
       R"({"layer":id?, …params of that adjustment kind})"},
      {"tools.setColors",
       "Set Colors",
       {},
       nullptr,
       true,
       R"({"foreground":"#rrggbb"?,"background":"#rrggbb"?})"},
      {"tools.swapColors", "Switch Foreground and Background Colors", {}, "X", true, "{}"},
      {"tools.defaultColors", "Default Foreground and Background Colors", {}, "D", true, "{}"},
      {"session.inspect", "Inspect Session", {}, nullptr, false, "{}"},
      {"document.inspect", "Inspect Document", {}, nullptr, false, R"({"document":index?})"},
      {"document.activate", "Activate Document", {}, nullptr, false, R"({"document":index})"},
      {"document.move", "Move Document", {}, nullptr, false, R"({"document":index?,"to":index})"},
      {"command.list", "List Commands", {}, nullptr, false, "{}"},
      {"document.pixel", "Read Composite Pixel", {}, nullptr, false, R"({"x":i32,"y":i32})"},
      {"select.float",
       "Float Selection",
       {},
       nullptr,
       true,
       R"({"dx":px=0,"dy":px=0} → {layer, offset} (cuts the selected pixels of the active layer into a floating piece the first time, then moves it by whole pixels; dropped by select.drop or any other command, put back by edit.undo))"},
      {"select.drop",
       "Drop Floating Selection",
       {},
       nullptr,
       true,
       R"({} → {dropped, offset} (drops the floating piece into its layer and moves the selection with it: one history step))"},
      {"shape.create",
       "New Shape Layer",
       {"Layer", "New"},
       nullptr,
       true,
       R"({"kind":"rect|roundedRect|ellipse|polygon|star|line|path"="rect","rect":[x,y,w,h] (rect/roundedRect/ellipse/polygon/star),"radii":[tl,tr,br,bl]|r (roundedRect=10),"sides":3..100=5,"starRatio":0..1 (star=0.5),"from":[x,y],"to":[x,y],"weight":px=1 (line),"path":{…} (kind path),"fill":"#rrggbb"|[r,g,b,a]|{"gradient":{"stops":[[t,"#hex"]],"angle":deg,"scale":%,"style":"linear|radial|angle|reflected|diamond","reverse":bool}}|{"pattern":name}|null (no fill)=foreground,"stroke":{"width":px,"color":"#rrggbb"|fill,"opacity":0..100,"align":"inside|center|outside","cap":"butt|round|square","join":"miter|round|bevel","miterLimit":n,"dashes":[multiples of width],"dashOffset":n}|null=none,"name":str?,"addTo":layerId? + "op":"combine|subtract|intersect|exclude" (append to an existing shape layer)} → shape.info. path: {"subpaths":[{"closed":bool=true,"op":"combine|subtract|intersect|exclude","knots":[[x,y] | {"anchor":[x,y],"in":[x,y],"out":[x,y],"smooth":bool}]}],"fillRule":"nonzero|evenodd","inverted":bool})"},
      {"shape.edit",
       "Edit Shape",
       {},
       nullptr,
       true,
       R"({"layer":id?,"path":{…}? (replaces; drops live shape),"kind":str?,"rect":[x,y,w,h]?,"radii":[tl,tr,br,bl]|r?,"sides":n?,"starRatio":r?,"from":[x,y]?,"to":[x,y]?,"weight":px? (live-shape params regenerate the path),"move":[dx,dy]?,"transform":[a,b,c,d,e,f]?,"op":"combine|…"? + "subpath":index? (default all but the first),"fillRule":"nonzero|evenodd"?,"fill":"#rrggbb"|[r,g,b,a]|{"gradient":{"stops":[[t,"#hex"]],"angle":deg,"scale":%,"style":"linear|radial|angle|reflected|diamond","reverse":bool}}|{"pattern":name}|null (no fill)?,"stroke":{"width":px,"color":"#rrggbb"|fill,"opacity":0..100,"align":"inside|center|outside","cap":"butt|round|square","join":"miter|round|bevel","miterLimit":n,"dashes":[multiples of width],"dashOffset":n}|null? (merged into the current stroke),"name":str?} → shape.info)"},
      {"shape.info",
       "Shape Layer Info",
       {},
       nullptr,
       false,
       R"({"layer":id?} → {layer,name,kind,path,fill,stroke,live,bounds:[x,y,w,h]})"},
      {"shape.rasterize",
       "Rasterize Shape",
       {"Layer", "Rasterize"},
       nullptr,
       true,
       R"({"layer":id?})"},
      {"path.list",
       "List Paths",
       {},
       nullptr,
       false,
       R"({} → {paths:[{name,knots,subpaths}],workPath,clippingPath,layerPath (active layer's shape path / vector mask)})"},
      {"path.info",
       "Path Info",
       {},
       nullptr,
       false,
       R"({"name":str|"work"|"layer"="work"} → {name,path})"},
      {"path.set",
       "Set Path",
       {},
       nullptr,
       true,
       R"({"name":str|"work"="work","path":{…},"op":"combine|subtract|intersect|exclude"? (append to the existing path with this op instead of replacing)}. path: {"subpaths":[{"closed":bool=true,"op":"combine|subtract|intersect|exclude","knots":[[x,y] | {"anchor":[x,y],"in":[x,y],"out":[x,y],"smooth":bool}]}],"fillRule":"nonzero|evenodd","inverted":bool})"},
      {"path.delete", "Delete Path", {}, nullptr, true, R"({"name":str|"work"="work"})"},
      {"path.transform",
       "Free Transform Path",
       {},
       nullptr,
       true,
       R"({"name":str|"work"|"layer"="work","layer":id? (with layer target),"matrix":[a,b,c,d,e,f] | "translateX":px?,"translateY":px?,"scaleX":factor?,"scaleY":factor?,"angle":degrees?} (numeric transforms pivot on path bounds center))"},
      {"path.clippingPath.set",
       "Clipping Path",
       {},
       nullptr,
       true,
       R"({"name":savedPathName,"flatness":0..100=0} (PSD export clipping path))"},
      {"path.clippingPath.clear", "Clear Clipping Path", {}, nullptr, true, R"({})"},
      {"path.rename",
       "Rename Path",
       {},
       nullptr,
       true,
       R"({"name":str|"work"="work","to":str} (renaming the work path saves it))"},
      {"path.toSelection",
       "Make Selection from Path",
       {},
       "Cmd+Enter",
       true,
       R"({"name":str|"work"|"layer"="work","feather":px=0,"antiAlias":bool=true,"mode":"replace|add|subtract|intersect"="replace"})"},
      {"select.toWorkPath",
       "Make Work Path",
       {},
       nullptr,
       true,
       R"({"tolerance":0.5..10 px=2} → {subpaths,knots})"},
      {"path.fill",
       "Fill Path",
       {},
       nullptr,
       true,
       R"({"name":str|"work"|"layer"="work","layer":id? (pixel layer, default active),"color":"#rrggbb"=foreground,"opacity":0..100=100,"mode":"normal|multiply|…"="normal","feather":px=0,"antiAlias":bool=true})"},
      {"layer.vectorMask.add",
       "Add Vector Mask",
       {"Layer", "Vector Mask"},
       nullptr,
       true,
       R"({"layer":id?,"path":{…}? | "name":str|"work"? (copy a document path),"hide":bool=false (Hide All = inverted)} → vector mask info. Without a path the mask reveals all.)"},
      {"layer.vectorMask.fromPath",
       "Vector Mask from Current Path",
       {"Layer", "Vector Mask"},
       nullptr,
       true,
       R"({"layer":id?,"name":str|"work"="work"})"},
      {"layer.vectorMask.edit",
       "Edit Vector Mask",
       {},
       nullptr,
       true,
       R"({"layer":id?,"path":{…}?,"enabled":bool?,"linked":bool?,"density":0..100?,"feather":px?,"invert":true?}. path: {"subpaths":[{"closed":bool=true,"op":"combine|subtract|intersect|exclude","knots":[[x,y] | {"anchor":[x,y],"in":[x,y],"out":[x,y],"smooth":bool}]}],"fillRule":"nonzero|evenodd","inverted":bool})"},
      {"layer.vectorMask.delete",
       "Delete Vector Mask",
       {"Layer", "Vector Mask"},
       nullptr,
       true,
       R"({"layer":id?})"},
      {"layer.rasterize.vectorMask",
       "Rasterize Vector Mask",
       {},
       nullptr,
       true,
       R"({"layer":id?} (multiplied into the layer mask))"},
      {"layer.vectorMask.revealAll",
       "Vector Mask: Reveal All",
       {},
       nullptr,
       true,
       R"({"layer":id?})"},
      {"layer.vectorMask.hideAll", "Vector Mask: Hide All", {}, nullptr, true, R"({"layer":id?})"},
      {"layer.vectorMask.currentPath",
       "Vector Mask: Current Path",
       {},
       nullptr,
       true,
       R"({"layer":id?,"name":str|"work"="work"})"},
      {"layer.vectorMask.enabled",
       "Enable Vector Mask",
       {},
       nullptr,
       true,
       R"({"layer":id?,"enabled":bool? (default: toggle)})"},
      {"layer.vectorMask.linked",
       "Link Vector Mask",
       {},
       nullptr,
       true,
       R"({"layer":id?,"linked":bool? (default: toggle)})"},
      {"layer.rasterize.shape", "Rasterize Shape", {}, nullptr, true, R"({"layer":id?})"},
      {"layer.combineShapes.unite",
       "Unite Shapes",
       {},
       nullptr,
       true,
       R"({"layer":id?,"subpath":index? (default all but the first)})"},
      {"layer.combineShapes.subtractFrontShape",
       "Subtract Front Shape",
       {},
       nullptr,
       true,
       R"({"layer":id?,"subpath":index?})"},
      {"layer.combineShapes.intersectShapeAreas",
       "Intersect Shape Areas",
       {},
       nullptr,
       true,
       R"({"layer":id?,"subpath":index?})"},
      {"layer.combineShapes.excludeOverlappingShapes",
       "Exclude Overlapping Shapes",
       {},
       nullptr,
       true,
       R"({"layer":id?,"subpath":index?})"},
      {"layer.combineShapes.mergeShapeComponents",
       "Merge Shape Components",
       {},
       nullptr,
       true,
       R"({"layer":id?,"tolerance":px=0.1} (bakes the path operations into plain combined outlines, traced from the exact coverage))"},
      {"select.convertToShape",
       "Convert Selection to Shape",
       {},
       nullptr,
       true,
       R"({"tolerance":px=2,"fill":"#rrggbb"=foreground,"name":str?} → shape.info)"},
      {"layer.vectorMask.info",
       "Vector Mask Info",
       {},
       nullptr,
       false,
       R"({"layer":id?} → {layer,path,enabled,linked,density,feather})"},
      {"path.moveAnchors",
       "Drag Anchor Points",
       {},
       nullptr,
       true,
       R"({"name":str|"work"|"layer"="work","layer":id? (with "layer": a shape layer's path or a vector mask),"anchors":[[subpath,knot],…],"move":[dx,dy] (anchors move with their handles; Direct Selection drag)} → {name,path})"},
      {"path.moveHandle",
       "Drag Direction Point",
       {},
       nullptr,
       true,
       R"({"name":str|"work"|"layer"="work","layer":id? (with "layer": a shape layer's path or a vector mask),"subpath":i,"knot":j,"handle":"in|out","to":[x,y],"independent":bool=false (a smooth point turns its other handle to stay collinear; independent = ⌥ / Convert Point, makes a corner)} → {name,path})"},
      {"path.bendSegment",
       "Drag Segment",
       {},
       nullptr,
       true,
       R"({"name":str|"work"|"layer"="work","layer":id? (with "layer": a shape layer's path or a vector mask),"subpath":i,"knot":j (the segment leaving it),"t":0..1=0.5 (where it was grabbed),"move":[dx,dy] (a straight segment moves with its anchors; a curve reshapes through the dragged point)} → {name,path})"},
      {"path.addAnchor",
       "Add Anchor Point",
       {},
       nullptr,
       true,
       R"({"name":str|"work"|"layer"="work","layer":id? (with "layer": a shape layer's path or a vector mask),"subpath":i,"knot":j (the segment leaving it),"t":0..1=0.5 (where on it; the curve keeps its shape)} → {name,path})"},
      {"path.deleteAnchor",
       "Delete Anchor Point",
       {},
       nullptr,
       true,
       R"({"name":str|"work"|"layer"="work","layer":id? (with "layer": a shape layer's path or a vector mask),"subpath":i,"knot":j (its segments join; an emptied subpath goes)} → {name,path})"},
      {"path.pen",
       "Pen",
       {},
       nullptr,
       true,
       R"({"name":str|"work"|"layer"="work","layer":id? (with "layer": a shape layer's path or a vector mask),"path":{…} (the whole path after the edit),"action":"add|close|new|insert|delete|move"="add" (the history name: Add Anchor Point, Close Path, New Work Path, Delete Anchor Point, Drag Anchor Points). Makes the work path when there is none} → {name,path})"},
      {"path.convertPoint",
       "Convert Point",
       {},
       nullptr,
       true,
       R"({"name":str|"work"|"layer"="work","layer":id? (with "layer": a shape layer's path or a vector mask),"subpath":i,"knot":j,"out":[x,y]? (none: corner with retracted handles; given: smooth with this out handle and its mirror)} → {name,path})"},
      {"select.magicWand",
       "Magic Wand",
       {},
       nullptr,
       true,
       R"({"x":px,"y":px,"tolerance":0..255=32,"contiguous":bool=true,"antiAlias":bool=true,"sampleAllLayers":bool=false,"mode":"replace|add|subtract|intersect"="replace"})"},
      {"select.colorRange",
       "Color Range…",
       {"Select"},
       nullptr,
       true,
       R"({"select":"sampledColors|reds|yellows|greens|cyans|blues|magentas|highlights|midtones|shadows|outOfGamut"="sampledColors","color":"#rrggbb"=foreground,"colors":["#rrggbb",…]?,"points":[[x,y],…]? (eyedropper samples),"subtractPoints":[[x,y],…]? (minus eyedropper),"fuzziness":0..200=40 (tones: 0..100 %=20),"localized":bool=false,"range":0..100=100 (% of the longer side),"tonalRange":level|[lo,hi] (shadows 65, highlights 190, midtones [105,150]),"invert":bool=false,"sampleAllLayers":bool=true,"mode":"replace|add|subtract|intersect"="replace"})"},
      {"select.modify.border",
       "Border…",
       {"Select", "Modify"},
       nullptr,
       true,
       R"({"radius":1..200=1})"},
      {"select.modify.smooth",
       "Smooth…",
       {"Select", "Modify"},
       nullptr,
       true,
       R"({"radius":1..500=1})"},
      {"select.modify.expand",
       "Expand…",
       {"Select", "Modify"},
       nullptr,
       true,
       R"({"radius":1..500=1})"},
      {"select.modify.contract",
       "Contract…",
       {"Select", "Modify"},
       nullptr,
       true,
       R"({"radius":1..500=1})"},
      {"select.modify.feather",
       "Feather…",
       {"Select", "Modify"},
       nullptr,
       true,
       R"({"radius":0.1..1000=1})"},
      {"select.grow",
       "Grow",
       {"Select"},
       nullptr,
       true,
       R"({"tolerance":0..255=32,"sampleAllLayers":bool=false})"},
      {"select.similar",
       "Similar",
       {"Select"},
       nullptr,
       true,
       R"({"tolerance":0..255=32,"sampleAllLayers":bool=false})"},
      {"select.lasso",
       "Lasso",
       {},
       nullptr,
       true,
       R"({"points":[[x,y],…],"mode":"replace|add|subtract|intersect"="replace","antiAlias":bool=true,"feather":px=0})"},
      {"prefs.set",
       "Set Preferences",
       {},
       nullptr,
       false,
       R"({"path":"section.key","value":json} or {"values":{"section.key":json,…}} (validated; all or nothing))"},
      {"edit.preferences.rawDefaults",
       "Camera Raw…",
       {"Edit", "Preferences"},
       nullptr,
       false,
       "{}"},
      {"edit.keyboardShortcuts",
       "Keyboard Shortcuts…",
       {"Edit"},
       "Cmd+Alt+Shift+K",
       true,
       R"({"set":{"<command id>|tools.temporary.hand|zoomIn|zoomOut":"Cmd+Shift+X"|""(remove)|null(default)}?,"reset":true|["<id>",…]?,"removeConflicts":bool=true,"filter":str?,"list":bool=false})"},
      {"edit.toolbar",
       "Toolbar…",
       {"Edit"},
       nullptr,
       true,
       R"({"hidden":["<tool>",…]?,"order":["<tool>",…]?,"reset":bool=false})"},
      {"select.saveSelection",
       "Save Selection…",
       {"Select"},
       nullptr,
       true,
       R"({"name":str?,"channel":"new"|index|name="new","document":index?,"operation":"new|replace|add|subtract|intersect"="new"})"},
      {"select.loadSelection",
       "Load Selection…",
       {"Select"},
       nullptr,
       true,
       R"({"channel":index|name|"composite"|"red|green|blue|…"|"transparency"|"mask"|"vectorMask"|"quickMask"|"selection","layer":id?,"document":index?,"invert":bool=false,"operation":"new|add|subtract|intersect"="new"})"},
      {"select.editInQuickMaskMode",
       "Edit in Quick Mask Mode",
       {"Select"},
       "Q",
       true,
       R"({"on":bool?=toggle})"},
      {"channel.new",
       "New Channel…",
       {},
       nullptr,
       true,
       R"({"name":str?,"fill":"black|white|selection"="black","color":"#rrggbb"="#ff0000","opacity":0..100=50,"indicates":"masked|selected"="masked"})"},
      {"channel.duplicate",
       "Duplicate Channel…",
       {},
       nullptr,
       true,
       R"({"channel":index|name|"red|…"|"composite"|"quickMask","name":str?,"document":index|"new"?=active,"invert":bool=false})"},
      {"channel.delete",
       "Delete Channel",
       {},
       nullptr,
       true,
       R"({"channel":index|name?=targeted})"},
      {"channel.rename",
       "Rename Channel",
       {},
       nullptr,
       true,
       R"({"channel":index|name,"name":str})"},
      {"channel.move",
       "Reorder Channel",
       {},
       nullptr,
       true,
       R"({"channel":index|name,"to":index})"},
      {"channel.target",
       "Target Channel",
       {},
       nullptr,
       true,
       R"({"channel":"composite"|"red|green|blue|…"|index|name="composite"})"},
      {"channel.setVisible",
       "Channel Visibility",
       {},
       nullptr,
       true,
       R"({"channel":"composite"|"red|…"|index|name|"quickMask","visible":bool?=toggle})"},
      {"channel.options",
       "Channel Options…",
       {},
       nullptr,
       true,
       R"({"channel":index|name|"quickMask","name":str?,"indicates":"masked|selected|spot"?,"color":"#rrggbb"?,"opacity":0..100?,"solidity":0..100?})"},
      {"channel.list", "Channels", {}, nullptr, false, "{}"},
      {"channel.target.composite", "Target Composite Channel", {}, "Cmd+2", true, "{}"},
      {"channel.target.slot3", "Target Channel 3", {}, "Cmd+3", true, "{}"},
      {"channel.target.slot4", "Target Channel 4", {}, "Cmd+4", true, "{}"},
      {"channel.target.slot5", "Target Channel 5", {}, "Cmd+5", true, "{}"},
      {"channel.target.slot6", "Target Channel 6", {}, "Cmd+6", true, "{}"},
      {"channel.target.slot7", "Target Channel 7", {}, "Cmd+7", true, "{}"},
      {"channel.target.slot8", "Target Channel 8", {}, "Cmd+8", true, "{}"},
      {"channel.target.slot9", "Target Channel 9", {}, "Cmd+9", true, "{}"},
      {"jobs.list", "List Background Jobs", {}, nullptr, false, "{}"},
      {"jobs.cancel",
       "Cancel Background Job",
       {},
       nullptr,
       false,
       R"({"job":u64? (default: every running job)})"},
      {"view.layerMask",
       "View Layer Mask",
       {},
       nullptr,
       false,
       R"({"layer":id?,"mode":"off"|"gray"|"overlay"|"toggleGray"|"toggleOverlay"="toggleGray"} (gray: the mask alone, ⌥-click its thumbnail; overlay: red rubylith over the composite, ⇧⌥-click; view state, not an undo step; painting while shown paints the mask))"},
  };
  // The rows come in this order; the records of the families built beside them may lie between.
  const auto& specs = command_specs();
  // The position carries over from row to row and is not set back. A record that has no row is
  // stepped over: `edit.fill`, when it is built, lies between `edit.redo` and `edit.clear` and is
  // passed on the way to the latter. A row in the wrong place is looked for from here to the end
  // and not found, so a wrong order shows up as a missing id.
  std::size_t at = 0;
  for (const auto& r : rows) {
    // The checks below have no message of their own; the trace adds the id of the row to each
    // failure in this pass of the loop.
    SCOPED_TRACE(r.id);
    while (at < specs.size() && specs[at].id != r.id) ++at;
    // Must be an ASSERT: when the id was not found, `at` equals the size and `specs[at]` would
    // read past the end. Ending the test here loses nothing, since the position is then used up
    // and each later row would fail as well.
    ASSERT_LT(at, specs.size());
    const auto& s = specs[at];
    EXPECT_EQ(s.id, r.id);
    EXPECT_EQ(s.label, r.label);
    // The menu is put into a vector of views so that it has the type of the row's list and the two
    // compare element by element, depth included.
    EXPECT_EQ(std::vector<std::string_view>(s.menu.begin(), s.menu.end()), r.menu);
    // A null pointer must not reach the constructor of `string_view`, which would read through it
    // to find the length. So null becomes `nullopt`, which equals a record without a shortcut, and
    // a record that has one where the row says null fails.
    EXPECT_EQ(s.shortcut, r.shortcut ? std::optional<std::string_view>(r.shortcut) : std::nullopt);
    EXPECT_EQ(s.mutating, r.mutating);
    // The text is compared as a whole, so a changed default, for instance the tolerance 32 of
    // `select.magicWand`, has to be entered in the rows too.
    EXPECT_EQ(s.params, r.params);
  }
}

// The whole build order: the own records, the records derived from the adjustment table, then
// the families' lists in their fixed group order. The ids are written out here rather than
// taken from the code's tables. Records not built yet are skipped, but every built record must
// be listed here and appear in this order.
TEST(RegistryTest, WholeTableInBuildOrder) {
  // The first section, whose places count from index 0; FindIsExact relies on `edit.undo` at index
  // 2. `image.adjustments.desaturate` belongs here although its name looks like the derived ones:
  // it has no entry in the adjustment table. A new id goes where its record stands in the build,
  // not next to related names.
  const std::vector<std::string_view> own = {
      "file.new",
      "file.close",
      "edit.undo",
      "edit.redo",
      "edit.fill",
      "edit.clear",
      "select.all",
      "select.deselect",
      "select.inverse",
      "select.rect",
      "layer.new.layer",
      "layer.new.group",
      "layer.groupLayers",
      "layer.duplicate",
      "layer.delete",
      "layer.select",
      "layer.setProps",
      "layer.arrange.bringForward",
      "layer.arrange.sendBackward",
      "layer.arrange.bringToFront",
      "layer.arrange.sendToBack",
      "layer.createClippingMask",
      "layer.releaseClippingMask",
      "layer.layerMask.revealAll",
      "layer.layerMask.hideAll",
      "layer.layerMask.revealSelection",
      "layer.layerMask.delete",
      "layer.mergeDown",
      "layer.flattenImage",
      "layer.newFillLayer.solidColor",
      "layer.newFillLayer.gradient",
      "layer.setAdjustment",
      "layer.moveTo",
      "layer.translate",
      "image.imageRotation.flipCanvasHorizontal",
      "image.imageRotation.flipCanvasVertical",
      "image.imageRotation.180",
      "image.imageRotation.90cw",
      "image.imageRotation.90ccw",
      "image.adjustments.desaturate",
      "paint.stroke",
      "tools.setColors",
      "tools.swapColors",
      "tools.defaultColors",
      "session.inspect",
      "document.inspect",
      "document.activate",
      "document.move",
      "command.list",
      "document.pixel",
  };
  // Guards the list itself. An id that is listed but not built is dropped further down, so losing
  // its line by accident would change nothing in the final comparison; the count makes it fail.
  // The number has to change together with the list.
  ASSERT_EQ(own.size(), 50u);
  // Each adjustment gives two records, the adjustment layer first and the direct image command
  // second. The pairs follow the keys that AdjustmentTableOrderAndTexts checks: `levels`, at index
  // 1 there, gives the entries 2 and 3 here, so moving a key moves both of its ids.
  const std::vector<std::string_view> derived = {
      "layer.newAdjustmentLayer.brightnessContrast", "image.adjustments.brightnessContrast",
      "layer.newAdjustmentLayer.levels",             "image.adjustments.levels",
      "layer.newAdjustmentLayer.curves",             "image.adjustments.curves",
      "layer.newAdjustmentLayer.exposure",           "image.adjustments.exposure",
      "layer.newAdjustmentLayer.vibrance",           "image.adjustments.vibrance",
      "layer.newAdjustmentLayer.hueSaturation",      "image.adjustments.hueSaturation",
      "layer.newAdjustmentLayer.colorBalance",       "image.adjustments.colorBalance",
      "layer.newAdjustmentLayer.blackWhite",         "image.adjustments.blackWhite",
      "layer.newAdjustmentLayer.photoFilter",        "image.adjustments.photoFilter",
      "layer.newAdjustmentLayer.channelMixer",       "image.adjustments.channelMixer",
      "layer.newAdjustmentLayer.invert",             "image.adjustments.invert",
      "layer.newAdjustmentLayer.posterize",          "image.adjustments.posterize",
      "layer.newAdjustmentLayer.threshold",          "image.adjustments.threshold",
      "layer.newAdjustmentLayer.gradientMap",        "image.adjustments.gradientMap",
      "layer.newAdjustmentLayer.selectiveColor",     "image.adjustments.selectiveColor",
      "layer.newAdjustmentLayer.colorLookup",        "image.adjustments.colorLookup",
  };
  // 16 keys with two ids each make 32. Another number means that half a pair is missing or that a
  // new adjustment is not entered in both forms.
  ASSERT_EQ(derived.size(), 32u);
  // The family groups that have records today, each whole, in group order.
  const std::vector<std::vector<std::string_view>> families = {
      // floating selections
      {"select.float", "select.drop"},
      // shapes, paths and vector masks
      {"shape.create",
       "shape.edit",
       "shape.info",
       "shape.rasterize",
       "path.list",
       "path.info",
       "path.set",
       "path.delete",
       "path.transform",
       "path.clippingPath.set",
       "path.clippingPath.clear",
       "path.style.copyFill",
       "path.style.copyStroke",
       "path.style.pasteFill",
       "path.style.pasteStroke",
       "path.rename",
       "path.toSelection",
       "select.toWorkPath",
       "path.fill",
       "path.stroke",
       "layer.vectorMask.add",
       "layer.vectorMask.fromPath",
       "layer.vectorMask.edit",
       "layer.vectorMask.delete",
       "layer.rasterize.vectorMask",
       "layer.vectorMask.revealAll",
       "layer.vectorMask.hideAll",
       "layer.vectorMask.currentPath",
       "layer.vectorMask.enabled",
       "layer.vectorMask.linked",
       "layer.rasterize.shape",
       "layer.combineShapes.unite",
       "layer.combineShapes.subtractFrontShape",
       "layer.combineShapes.intersectShapeAreas",
       "layer.combineShapes.excludeOverlappingShapes",
       "layer.combineShapes.mergeShapeComponents",
       "select.convertToShape",
       "layer.vectorMask.info"},
      // path editing
      {"path.moveAnchors", "path.moveHandle", "path.bendSegment", "path.addAnchor",
       "path.deleteAnchor", "path.pen", "path.convertPoint"},
      // smart selections and the background remover
      {"select.quick", "select.object", "select.subject", "select.refineEdge", "select.focusArea"},
      {"layer.removeBackground"},
      // image size, crop and mode
      {"image.imageSize", "image.canvasSize", "image.crop", "image.trim", "image.mode.rgb",
       "image.mode.grayscale", "image.mode.cmyk", "image.mode.lab", "image.mode.bits8",
       "image.mode.bits16", "image.mode.bits32", "image.duplicate"},
      // selections
      {"select.magicWand", "select.colorRange", "select.modify.border", "select.modify.smooth",
       "select.modify.expand", "select.modify.contract", "select.modify.feather", "select.grow",
       "select.similar", "select.lasso"},
      // sky, isolation and transform of the selection
      {"select.sky", "select.isolateLayers", "select.transformSelection"},
      // file
      {"file.closeAll",
       "file.closeOthers",
       "file.revert",
       "file.saveACopy",
       "file.openAs",
       "file.importPdf",
       "file.placeEmbedded",
       "file.placeLinked",
       "file.fileInfo",
       "file.automate.fitImage",
       "file.automate.conditionalModeChange",
       "file.automate.batch",
       "file.scripts.imageProcessor",
       "file.scripts.loadFilesIntoStack",
       "file.scripts.flattenAllLayerEffects",
       "file.scripts.flattenAllMasks",
       "file.export.layersToFiles",
       "file.export.colorLookupTables",
       "view.newGuideLayout",
       "view.newGuidesFromShape",
       "view.clearCanvasGuides"},
      // the commands on several layers
      {"select.allLayers",
       "select.deselectLayers",
       "select.findLayers",
       "layer.selectLinkedLayers",
       "layer.align.topEdges",
       "layer.align.verticalCenters",
       "layer.align.bottomEdges",
       "layer.align.leftEdges",
       "layer.align.horizontalCenters",
       "layer.align.rightEdges",
       "layer.distribute.topEdges",
       "layer.distribute.verticalCenters",
       "layer.distribute.bottomEdges",
       "layer.distribute.leftEdges",
       "layer.distribute.horizontalCenters",
       "layer.distribute.rightEdges",
       "layer.distribute.horizontally",
       "layer.distribute.vertically",
       "layer.linkLayers",
       "layer.mergeLayers",
       "layer.new.groupFromLayers",
       "layer.arrange.reverse",
       "layer.lockLayers",
       "layer.renameLayer"},
      // preferences
      {"prefs.get",
       "prefs.set",
       "prefs.reset",
       "edit.preferences.general",
       "edit.preferences.interface",
       "edit.preferences.workspace",
       "edit.preferences.tools",
       "edit.preferences.historyLog",
       "edit.preferences.fileHandling",
       "edit.preferences.export",
       "edit.preferences.performance",
       "edit.preferences.scratchDisks",
       "edit.preferences.cursors",
       "edit.preferences.transparencyAndGamut",
       "edit.preferences.unitsAndRulers",
       "edit.preferences.guidesGridAndSlices",
       "edit.preferences.plugIns",
       "edit.preferences.type",
       "edit.preferences.enhancedControls",
       "edit.preferences.rawDefaults",
       "edit.preferences.integrations",
       "edit.keyboardShortcuts",
       "edit.menus",
       "edit.toolbar"},
      // the stamps
      {"layer.stampVisible", "layer.stampDown"},
      // channels: every row of the family
      {"select.saveSelection",
       "select.loadSelection",
       "select.editInQuickMaskMode",
       "image.applyImage",
       "image.calculations",
       "channel.new",
       "channel.newSpot",
       "channel.duplicate",
       "channel.delete",
       "channel.rename",
       "channel.move",
       "channel.target",
       "channel.setVisible",
       "channel.options",
       "channel.mergeSpot",
       "channel.split",
       "channel.merge",
       "channel.list",
       "channel.target.composite",
       "channel.target.slot3",
       "channel.target.slot4",
       "channel.target.slot5",
       "channel.target.slot6",
       "channel.target.slot7",
       "channel.target.slot8",
       "channel.target.slot9"},
      // the other colour modes and arbitrary rotation
      {"image.rotation.arbitrary", "image.mode.indexedColor", "image.mode.colorTable",
       "image.mode.bitmap", "image.mode.duotone"},
      // multichannel conversion
      {"image.mode.multichannel"},
      // picking, layer navigation and frames
      {"layer.pickAt"},
      {"layer.selectAbove", "layer.selectBelow", "layer.selectTop", "layer.selectBottom",
       "layer.addAboveToSelection", "layer.addBelowToSelection"},
      {"layer.new.frameFromLayers"},
      // trapping
      {"image.trap"},
      // jobs
      {"jobs.list", "jobs.cancel"},
      // the expansion of groups and effect lists
      {"layer.setExpanded"},
      {"layer.setEffectsExpanded"},
      // the layer-mask view
      {"view.layerMask"},
  };
  // The indexes follow the groups as they are written above: 0 is the floating selection, 1 the
  // shapes, paths and vector masks, 2 the path editing. A group inserted before these shifts the
  // indexes, and these two lines must follow.
  ASSERT_EQ(families[1].size(), 38u);
  ASSERT_EQ(families[2].size(), 7u);
  // Starts as a copy of the first section; the derived records and the families are appended in
  // the order in which the table is built. The parts must not be sorted or mixed, because the
  // final check compares positions as well as names.
  std::vector<std::string_view> expected = own;
  expected.insert(expected.end(), derived.begin(), derived.end());
  // Groups are flattened here, so the boundaries between them do not take part in the comparison.
  // What counts is the sequence of ids: one that moves from the end of a group to the start of the
  // next changes nothing.
  for (const auto& group : families) expected.insert(expected.end(), group.begin(), group.end());

  std::vector<std::string_view> built;
  for (const auto& spec : command_specs()) built.push_back(spec.id);
  // The vectors keep the order and the sets answer membership: `listed` finds built ids that
  // nobody entered, `present` finds entered ids that are not built.
  const std::set<std::string_view> listed(expected.begin(), expected.end());
  // The comparison at the end would fail for such an id too, but it would print two long lists,
  // while this names the id. EXPECT lets the loop go on, so several new ids are reported in one
  // run.
  for (std::string_view id : built) EXPECT_TRUE(listed.contains(id)) << "built but not in the order table: " << id;
  const std::set<std::string_view> present(built.begin(), built.end());
  std::vector<std::string_view> want;
  // Takes the built ids out of the full order without changing their sequence. With an order of A,
  // B, C and a table of A, C the result is A, C and the check passes; a table of C, A yields the
  // same A, C and fails. A built id that is listed twice would be taken twice and fail as well, so
  // each may stand in the lists once.
  for (std::string_view id : expected)
    if (present.contains(id)) want.push_back(id);
  // Equality of whole vectors also catches a record that is built twice, which the sets above
  // would hide.
  EXPECT_EQ(built, want);
}

TEST(RegistryTest, FindIsExact) {
  const auto* undo = commands::find("edit.undo");
  ASSERT_NE(undo, nullptr);
  // Compares addresses, not contents: `find` has to return the record inside the table and not a
  // copy. The index is the place of `edit.undo` after `file.new` and `file.close`, so a record put
  // in front of it changes the number.
  EXPECT_EQ(undo, &command_specs()[2]);
  // Near misses that a looser search would accept: another case, a trailing blank, no text at all,
  // the part before the dot, and an id short of its last letter. A miss gives null and not the
  // nearest record, so callers have to test for it.
  for (const char* miss : {"Edit.undo", "edit.undo ", "", "edit", "edit.und"})
    EXPECT_EQ(commands::find(miss), nullptr) << miss;
}

TEST(RegistryTest, AdjustmentTableOrderAndTexts) {
  // The keys are also the last part of the derived ids, so renaming one changes two command ids:
  // `curves` stands behind `layer.newAdjustmentLayer.curves` and `image.adjustments.curves`.
  const char* keys[] = {"brightnessContrast", "levels",     "curves",     "exposure",     "vibrance",    "hueSaturation",
                        "colorBalance",       "blackWhite", "photoFilter", "channelMixer", "invert",      "posterize",
                        "threshold",          "gradientMap", "selectiveColor", "colorLookup"};
  // Must hold before the loop: with a shorter table the index would run past its end, and with a
  // longer one the extra entries would go unchecked.
  ASSERT_EQ(ADJUSTMENT_COMMANDS.size(), std::size(keys));
  for (std::size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(ADJUSTMENT_COMMANDS[i].key, keys[i]);
  // The indexes here refer to the keys above: 0 is `brightnessContrast`, 7 `blackWhite`, 10
  // `invert` and 12 `threshold`. They are samples: a text with negative ranges and a boolean, a
  // label with `&` and `…`, a command without parameters, and a single number with its default.
  EXPECT_EQ(ADJUSTMENT_COMMANDS[0].params, R"({"brightness":-150..150=0,"contrast":-50..100=0,"legacy":bool=false})");
  EXPECT_EQ(ADJUSTMENT_COMMANDS[7].label, "Black & White…");
  EXPECT_EQ(ADJUSTMENT_COMMANDS[10].params, "{}");
  EXPECT_EQ(ADJUSTMENT_COMMANDS[12].params, R"({"level":1..255=128})");
}

TEST(RegistryTest, CommandListShowsTheTableAndEnabledState) {
  // The session starts without a document, and the first half of the test depends on it:
  // `file.close` has to be listed as disabled.
  Session s;
  const json::Value list = run(s, "command.list");
  ASSERT_TRUE(list.is_array());
  const auto& specs = command_specs();
  // Disabled commands are listed too, so the sizes are equal even in a session where part of the
  // table cannot run. The equal size is also what makes the access by index in the loop below
  // valid.
  ASSERT_EQ(list.as_array().size(), specs.size());
  // Returns a reference into `list`, which therefore has to outlive the result. For an unknown id
  // it records a failure and returns a null value; that value is static because a reference to a
  // local one would dangle after the return.
  const auto entry = [&](std::string_view id) -> const json::Value& {
    for (const auto& e : list.as_array())
      if (e.find("id")->as_string() == id) return e;
    static const json::Value none;
    ADD_FAILURE() << id;
    return none;
  };
  // The list keeps the order of the table, entry by entry, and is not sorted by id: `file.new`
  // comes first and `edit.undo` third.
  for (std::size_t i = 0; i < specs.size(); ++i)
    EXPECT_EQ(list.as_array()[i].find("id")->as_string(), specs[i].id);
  // The keys are expected in alphabetical order. The parameter description is carried as a string,
  // so its quotes are escaped. `mutating` is not among the keys, and a reader of the list cannot
  // learn it from there.
  EXPECT_EQ(json::write_compact(entry("file.close")),
            R"({"enabled":false,"id":"file.close","label":"Close","menu":["File"],"params":"{\"document\":index?}","shortcut":"Cmd+W"})");
  // Shows the two empty cases: a command without a menu gives an empty array and one without a
  // shortcut gives null, so both keys are still present. This command is enabled without a
  // document, unlike `file.close`.
  EXPECT_EQ(json::write_compact(entry("command.list")),
            R"({"enabled":true,"id":"command.list","label":"List Commands","menu":[],"params":"{}","shortcut":null})");
  s.add_document(small_document(), std::nullopt);
  // `list` holds the answer of the earlier run and does not follow the session. After the document
  // is added the command has to run again to show the new enabled state, and the second answer
  // gets a name of its own.
  const json::Value again = run(s, "command.list");
  // Searches by hand because `entry` is bound to the first list and would give the old state.
  for (const auto& e : again.as_array())
    if (e.find("id")->as_string() == "file.close") {
      EXPECT_TRUE(e.find("enabled")->as_bool());
    }
}

}  // namespace
}  // namespace corvanthel_engine
