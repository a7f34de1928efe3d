// The brush preset commands read their parameters as they did before they read through their
// declarations: names trimmed and bounded, groups that may be null, positions as non-negative
// integers, each refused in the order the commands check them against the preset list. The
// outcomes were recorded from the hand-written readers.
#include <gtest/gtest.h>

#include <string>

#include "edit/presets.hpp"
#include "reader_rows.hpp"

namespace corvanthel_engine {
namespace brush_readers_test {
namespace {

// "Soft" and "Hard" in "Basic", "Pen" ungrouped, "Ink" in "Wet".
void brush_list(Session& s) {
  // Replaces the session's whole preset list, so the expected lists and counts in the rows start
  // from exactly these four brushes.
  edit_menu_cmds::Presets p;
  for (const auto& [name, group] : {std::pair{"Soft", "Basic"}, std::pair{"Hard", "Basic"},
                                    std::pair{"Pen", ""}, std::pair{"Ink", "Wet"}}) {
    // Only name and group are set; the size 20.0, hardness 1.0 and round tip expected from
    // `brush.presets.list` are the defaults of a new preset.
    corvanthel_paint::brush::BrushPreset preset;
    preset.name = name;
    preset.group = group;
    p.brushes.push_back(std::move(preset));
  }
  edit_menu_cmds::set_presets(s, std::move(p));
}

// The list as "name/group", in its order.
std::string brush_names(const Session& s) {
  std::string out;
  // An ungrouped preset is written without a slash, so the starting list reads "Soft/Basic
  // Hard/Basic Pen Ink/Wet".
  for (const auto& p : edit_menu_cmds::presets_of(s).brushes)
    out += (out.empty() ? "" : " ") + p.name + (p.group.empty() ? "" : "/" + p.group);
  return out;
}

// One character over the limit of 255. This string and the three below must be defined above
// kBrushRows, which takes their c_str() while it is being initialised.
const std::string kLongName(256, 'n');
const std::string kLongRename = R"({"name":"Pen","newName":")" + kLongName + R"("})";
// 256 spaces would trim to an empty name, yet the row expects a refusal: a group's length is
// checked before trimming.
const std::string kLongGroup = R"({"name":"Pen","group":")" + std::string(256, ' ') + R"("})";
// At exactly 255 the spaces are accepted and trim to "", which moves the preset out of its group.
const std::string kLongestGroup = R"({"name":"Pen","group":")" + std::string(255, ' ') + R"("})";

// Each row gives a command, its parameters and the outcome: "=> reply | list after" or "error:
// text". Names match whatever their case, so "HARD" collides with Hard, but Soft may become
// "SOFT". A move's index counts within the target group: before Hard in Basic is 1, and 99 in Wet
// stops at 1, after Ink. Without a group, `before` supplies it; if both are given they must agree.
// A null `before` counts as absent, while a null group means ungrouped. 1.0 is no integer here.
const reader_rows::Row kBrushRows[] = {
    {"brush.presets.rename", R"({"name":"  soft ","newName":" Airbrush "})",
     "=> {\"name\":\"Airbrush\"} | Airbrush/Basic Hard/Basic Pen Ink/Wet"},
    {"brush.presets.rename", R"({"name":"Soft","newName":"HARD"})",
     "error: invalid parameters for `brush.presets.rename`: a brush preset named `HARD` already "
     "exists"},
    {"brush.presets.rename", R"({"name":"Soft","newName":"SOFT"})",
     "=> {\"name\":\"SOFT\"} | SOFT/Basic Hard/Basic Pen Ink/Wet"},
    {"brush.presets.rename", R"({"name":"Nope","newName":5})",
     "error: invalid parameters for `brush.presets.rename`: no brush preset named `Nope`"},
    {"brush.presets.rename", R"({"name":5,"newName":"x"})",
     "error: invalid parameters for `brush.presets.rename`: missing `name`"},
    {"brush.presets.rename", R"({"name":"Soft","newName":"  "})",
     "error: invalid parameters for `brush.presets.rename`: missing `newName`"},
    {"brush.presets.rename", kLongRename.c_str(),
     "error: invalid parameters for `brush.presets.rename`: `newName` is longer than 255 "
     "characters"},
    {"brush.presets.move", R"({"name":"Pen","before":"Hard"})",
     "=> {\"group\":\"Basic\",\"index\":1,\"name\":\"Pen\"} | Soft/Basic Pen/Basic Hard/Basic "
     "Ink/Wet"},
    {"brush.presets.move", R"({"name":"Pen","before":null,"index":0,"group":"Basic"})",
     "=> {\"group\":\"Basic\",\"index\":0,\"name\":\"Pen\"} | Pen/Basic Soft/Basic Hard/Basic "
     "Ink/Wet"},
    {"brush.presets.move", R"({"name":"Pen","before":"Pen"})",
     "error: invalid parameters for `brush.presets.move`: `before` names the preset being moved"},
    {"brush.presets.move", R"({"name":"Pen","before":"Nope","index":"x"})",
     "error: invalid parameters for `brush.presets.move`: no brush preset named `Nope`"},
    {"brush.presets.move", R"({"name":"Pen","before":5})",
     "error: invalid parameters for `brush.presets.move`: missing `before`"},
    {"brush.presets.move", R"({"name":"Pen","index":-1,"group":7})",
     "error: invalid parameters for `brush.presets.move`: `index` must be a non-negative integer"},
    {"brush.presets.move", R"({"name":"Pen","index":1.0})",
     "error: invalid parameters for `brush.presets.move`: `index` must be a non-negative integer"},
    {"brush.presets.move", R"({"name":"Pen","index":99,"group":" Wet "})",
     "=> {\"group\":\"Wet\",\"index\":1,\"name\":\"Pen\"} | Soft/Basic Hard/Basic Ink/Wet Pen/Wet"},
    {"brush.presets.move", R"({"name":"Pen","group":7})",
     "error: invalid parameters for `brush.presets.move`: `group` must be a group name (string, at "
     "most 255 characters)"},
    {"brush.presets.move", R"({"name":"Pen","group":null})",
     "=> {\"group\":\"\",\"index\":0,\"name\":\"Pen\"} | Soft/Basic Hard/Basic Ink/Wet Pen"},
    {"brush.presets.move", R"({"name":"Pen","before":"Ink","group":"Basic"})",
     "error: invalid parameters for `brush.presets.move`: `before` is not in group `Basic`"},
    {"brush.presets.move", kLongGroup.c_str(),
     "error: invalid parameters for `brush.presets.move`: `group` must be a group name (string, at "
     "most 255 characters)"},
    {"brush.presets.move", kLongestGroup.c_str(),
     "=> {\"group\":\"\",\"index\":0,\"name\":\"Pen\"} | Soft/Basic Hard/Basic Ink/Wet Pen"},
    {"brush.presets.move", R"({"name":"Nope","index":"x"})",
     "error: invalid parameters for `brush.presets.move`: no brush preset named `Nope`"},
    {"brush.presets.moveGroup", R"({"group":"Wet","index":0})",
     "=> {\"group\":\"Wet\",\"index\":0} | Ink/Wet Soft/Basic Hard/Basic Pen"},
    {"brush.presets.moveGroup", R"({"group":"Wet","before":"Basic","index":"x"})",
     "error: invalid parameters for `brush.presets.moveGroup`: `index` must be a non-negative "
     "integer"},
    {"brush.presets.moveGroup", R"({"group":"Wet","before":"Wet"})",
     "error: invalid parameters for `brush.presets.moveGroup`: `before` names the group being "
     "moved"},
    {"brush.presets.moveGroup", R"({"group":"Wet","before":"Nope"})",
     "error: invalid parameters for `brush.presets.moveGroup`: no brush preset group named `Nope`"},
    {"brush.presets.moveGroup", R"({"group":"Wet","before":3})",
     "error: invalid parameters for `brush.presets.moveGroup`: `before` must be a group name "
     "(string, at most 255 characters)"},
    {"brush.presets.moveGroup", R"({"group":null,"before":3})",
     "error: invalid parameters for `brush.presets.moveGroup`: missing `group`"},
    {"brush.presets.moveGroup", R"({"group":"Nope","before":3})",
     "error: invalid parameters for `brush.presets.moveGroup`: no brush preset group named `Nope`"},
    {"brush.presets.moveGroup", R"({"group":"Wet","index":-2})",
     "error: invalid parameters for `brush.presets.moveGroup`: `index` must be a non-negative "
     "integer"},
    {"brush.presets.renameGroup", R"({"group":" Wet ","newName":"Dry"})",
     "=> {\"group\":\"Dry\"} | Soft/Basic Hard/Basic Pen Ink/Dry"},
    {"brush.presets.renameGroup", R"({"group":"Wet","newName":"Basic"})",
     "error: invalid parameters for `brush.presets.renameGroup`: a group named `Basic` already "
     "exists"},
    {"brush.presets.renameGroup", R"({"group":"Nope","newName":5})",
     "error: invalid parameters for `brush.presets.renameGroup`: no brush preset group named "
     "`Nope`"},
    {"brush.presets.renameGroup", R"({"newName":"x"})",
     "error: invalid parameters for `brush.presets.renameGroup`: missing `group`"},
    {"brush.presets.renameGroup", R"({"group":"Wet","newName":[]})",
     "error: invalid parameters for `brush.presets.renameGroup`: missing `newName`"},
    {"brush.presets.deleteGroup", R"({"group":"Basic"})",
     "=> {\"count\":2,\"deleted\":2} | Pen Ink/Wet"},
    {"brush.presets.deleteGroup", R"({"group":""})",
     "=> {\"count\":3,\"deleted\":1} | Soft/Basic Hard/Basic Ink/Wet"},
    {"brush.presets.deleteGroup", R"({"group":false})",
     "error: invalid parameters for `brush.presets.deleteGroup`: `group` must be a group name "
     "(string, at most 255 characters)"},
    {"brush.presets.deleteGroup", R"({})",
     "error: invalid parameters for `brush.presets.deleteGroup`: missing `group`"},
};

// Saving, deleting and choosing presets: trimmed names, a brush patch only when an object.
const reader_rows::Row kBrushPresetRows[] = {
    {"brush.presets.save", R"({"name":" Chalk "})",
     "=> {\"count\":5,\"name\":\"Chalk\"} | Soft/Basic Hard/Basic Pen Ink/Wet Chalk"},
    {"brush.presets.save", R"({"name":"Chalk","brush":"x"})",
     "=> {\"count\":5,\"name\":\"Chalk\"} | Soft/Basic Hard/Basic Pen Ink/Wet Chalk"},
    {"brush.presets.save", R"({"name":" "})",
     "error: invalid parameters for `brush.presets.save`: missing `name`"},
    {"brush.presets.save", R"({"name":5,"brush":{"size":-1}})",
     "error: invalid parameters for `brush.presets.save`: missing `name`"},
    {"brush.presets.save", R"({"name":"Chalk","brush":{"size":"x"}})",
     "error: invalid parameters for `brush.presets.save`: invalid brush: invalid type: string "
     "\"x\", expected f32"},
    {"brush.presets.delete", R"({"name":" pen "})",
     "=> {\"count\":3} | Soft/Basic Hard/Basic Ink/Wet"},
    {"brush.presets.delete", R"({"name":"Nope"})",
     "error: invalid parameters for `brush.presets.delete`: no brush preset named `Nope`"},
    {"brush.presets.delete", R"({})",
     "error: invalid parameters for `brush.presets.delete`: missing `name`"},
    {"brush.presets.list", R"({"full":"yes"})",
     "=> "
     "{\"presets\":[{\"builtin\":false,\"hardness\":1.0,\"name\":\"Soft\",\"size\":20.0,\"tip\":"
     "\"round\"},{\"builtin\":false,\"hardness\":1.0,\"name\":\"Hard\",\"size\":20.0,\"tip\":"
     "\"round\"},{\"builtin\":false,\"hardness\":1.0,\"name\":\"Pen\",\"size\":20.0,\"tip\":"
     "\"round\"},{\"builtin\":false,\"hardness\":1.0,\"name\":\"Ink\",\"size\":20.0,\"tip\":"
     "\"round\"}]}"},
    {"tools.setBrush", R"({"preset":"Nope","reset":true})",
     "error: invalid parameters for `tools.setBrush`: no brush preset named `Nope`"},
};

// The points of a stroke: arrays [x, y, pressure, tiltX, tiltY, rotation, time, wheel] or objects
// of those keys, a point that does not read passed over; where the pencil painted shows which.
const reader_rows::Row kPointRows[] = {
    {"paint.pencil", R"({"size":3,"points":[[20,20],[24,20,0.5,"x"]]})",
     "=> {\"damage\":[17,17,10,7]}"},
    {"paint.pencil", R"({"size":3,"points":[{"x":20,"y":25},{"x":26,"y":"x"},{"y":2}]})",
     "=> {\"damage\":[-3,-1,27,30]}"},
    {"paint.pencil", R"({"size":3,"points":[{"x":20,"y":25,"pressure":null}]})",
     "error: invalid parameters for `paint.pencil`: `points` is empty"},
    {"paint.pencil", R"({"size":3,"points":[[20],"x",{"x":true},[1,2]]})",
     "=> {\"damage\":[-2,-1,7,7]}"},
    {"paint.pencil", R"({"size":3,"points":[[20],"x"]})",
     "error: invalid parameters for `paint.pencil`: `points` is empty"},
    {"paint.pencil", R"({"size":3,"points":[]})",
     "error: invalid parameters for `paint.pencil`: `points` is empty"},
    {"paint.pencil", R"({"size":3,"points":{"x":1,"y":2}})",
     "error: invalid parameters for `paint.pencil`: missing `points`"},
    {"paint.pencil", R"({"size":3})",
     "error: invalid parameters for `paint.pencil`: missing `points`"},
    {"paint.pencil", R"({"size":3,"points":[[1,2],[1000001,2]]})",
     "error: invalid parameters for `paint.pencil`: point coordinates must be finite and within "
     "±1000000"},
    {"paint.pencil", R"({"size":3,"points":[{"x":1e300},[5,5]]})",
     "error: invalid parameters for `paint.pencil`: point coordinates must be finite and within "
     "±1000000"},
    {"paint.stroke", R"({"points":[[10,10]],"size":-1})", "=> {\"damage\":[8,8,5,5]}"},
};

// Damage is [x, y, width, height]; a size 3 dab at (1,2) gives [-2,-1,7,7]. In the first row the
// width of 10 shows that the second point painted despite its bad tilt. In the second, the left
// edge -3 comes from {"y":2}, read with x as 0, and the right edge 24 from the point at 20, so the
// point at 26 with a bad y was dropped. A null pressure drops an object point. If no point is left
// the list counts as empty; if `points` is no array it counts as missing; one coordinate out of
// bounds refuses the whole stroke.
TEST(BrushReadersTest, StrokePointsReadAsBefore) { reader_rows::expect_rows(kPointRows); }

// Rows with two faults pin the order of the checks, because only the first fault is reported. An
// unknown preset wins over a bad `newName` or `index`, a bad `before` over a bad `index`, and a
// bad `index` over a bad `group`. Reordering the reads in a command changes these messages even
// though every single check still works.
TEST(BrushReadersTest, PresetCommandsReadAsBefore) {
  // The observer supplies the list after the bar, and the preparer the four presets. Rows rely on
  // a fresh list each time: the first renames Soft, and the second still finds it. Expected errors
  // carry no list, so they pin the message alone. For deleteGroup, "" is a real group: it removes
  // the ungrouped Pen, leaving a count of 3, whereas leaving out `group` is an error. The count is
  // what remains, not what was deleted.
  reader_rows::expect_rows(kBrushRows, {.observe = brush_names, .prepare = brush_list});
  // Saving passes over a `brush` that is no object, but an object with a field of the wrong type
  // is refused. The name is read first, so a bad name is reported whatever the brush holds. The
  // count includes the change: 5 after a save, 3 after a delete. "full":"yes" is no boolean and
  // yields the short listing.
  reader_rows::expect_rows(kBrushPresetRows, {.observe = brush_names, .prepare = brush_list});
}

}  // namespace
}  // namespace brush_readers_test
}  // namespace corvanthel_engine
