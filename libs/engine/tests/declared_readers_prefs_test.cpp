// The preference commands and the shortcut, menu and tool bar editors read their parameters as
// their hand-written readers did: paths and texts only when they are texts, lists keeping their
// texts, flags with their defaults. The outcomes below were recorded from the hand-written
// readers.
#include <gtest/gtest.h>

#include "reader_rows.hpp"

namespace corvanthel_engine {
namespace declared_readers_prefs_test {
namespace {

using namespace testing;

// A `path` that is no text counts as not given: prefs.get with 5 returns the whole tree, and
// prefs.set with 7 needs `values`. prefs.reset uses `section` when `path` is left out, but a
// `path` of 3 doesn't make it turn to `section`, and it answers with the whole tree. Lists drop
// items that aren't texts, so `["move",2]` leaves `["move"]`, while a `hidden` that is no list
// leaves the default one. Flags need a real boolean: `allowUnknown` 1 still refuses `nope.cmd`,
// true accepts it. An expected text that ends in `…` covers just the beginning of a long result.
const reader_rows::Row kPrefsRows[] = {
    {"prefs.get", R"j({"path":"performance.historyStates"})j", "=> 50"},
    {"prefs.get", R"j({"path":5})j",
     "=> "
     "{\"colorSettings\":{\"askOnMismatch\":true,\"askOnMissing\":false,\"askOnPaste\":true,"
     "\"blendTextGamma\":1.4500000476837158,\"bpc\":true,\"dither\":true,\"intent\":\"relative…"},
    {"prefs.get", R"j({"path":"nope.x"})j",
     "error: invalid parameters for `prefs.get`: unknown preference `nope.x`"},
    {"prefs.set", R"j({"path":"performance.historyStates","value":30})j",
     "=> {\"performance.historyStates\":30}"},
    {"prefs.set", R"j({"path":"performance.historyStates"})j",
     "error: invalid parameters for `prefs.set`: missing `value`"},
    {"prefs.set", R"j({"path":7,"value":30})j",
     "error: invalid parameters for `prefs.set`: give `path` and `value`, or `values: {path: "
     "value, …}`"},
    {"prefs.set", R"j({"path":7,"values":{"performance.historyStates":40}})j",
     "=> {\"performance.historyStates\":40}"},
    {"prefs.set", R"j({"values":[1]})j",
     "error: invalid parameters for `prefs.set`: give `path` and `value`, or `values: {path: "
     "value, …}`"},
    {"prefs.set", R"j({"path":"performance.historyStates","value":"x"})j",
     "error: invalid parameters for `prefs.set`: `performance.historyStates` must be a number"},
    {"prefs.reset", R"j({"path":"performance.historyStates"})j", "=> 50"},
    {"prefs.reset", R"j({"section":"performance.historyStates"})j", "=> 50"},
    {"prefs.reset", R"j({"path":3,"section":"performance.historyStates"})j",
     "=> "
     "{\"colorSettings\":{\"askOnMismatch\":true,\"askOnMissing\":false,\"askOnPaste\":true,"
     "\"blendTextGamma\":1.4500000476837158,\"bpc\":true,\"dither\":true,\"intent\":\"relative…"},
    {"prefs.reset", R"j({"path":"colorSettings.nope"})j",
     "error: invalid parameters for `prefs.reset`: unknown preference `colorSettings.nope`"},
    {"edit.preferences.cursors", R"j({"__section":"type"})j",
     "=> "
     "{\"section\":\"cursors\",\"title\":\"Cursors\",\"value\":{\"brushPreviewColor\":\"#ff0000\","
     "\"other\":\"standard\",\"painting\":\"normalTip\",\"showCrosshairInBrushTip\":false,"
     "\"showOnlyCrosshairWhilePainting\":false}}"},
    {"edit.menus", R"j({"hide":["a",3,"b"],"show":["b"],"color":{"c":"red","d":5}})j",
     "=> "
     "{\"colors\":{\"c\":\"red\"},\"defaultsVersion\":6,\"hidden\":[\"edit.checkSpelling\",\"edit."
     "menus\",\"edit.presets.migratePresets\",\"edit.presets.presetManager\",\"edit.purge.…"},
    {"edit.menus", R"j({"hide":"a","show":7,"color":[1],"reset":"yes"})j",
     "=> "
     "{\"colors\":{},\"defaultsVersion\":6,\"hidden\":[\"edit.checkSpelling\",\"edit.menus\","
     "\"edit.presets.migratePresets\",\"edit.presets.presetManager\",\"edit.purge.clipboard…"},
    {"edit.menus", R"j({"color":{"c":"pink"}})j",
     "error: invalid parameters for `edit.menus`: unknown colour `pink` "
     "(none|red|orange|yellow|green|blue|violet|gray)"},
    {"edit.menus", R"j({"hide":["a"],"reset":true})j",
     "=> "
     "{\"colors\":{},\"defaultsVersion\":6,\"hidden\":[\"edit.checkSpelling\",\"edit.menus\","
     "\"edit.presets.migratePresets\",\"edit.presets.presetManager\",\"edit.purge.clipboard…"},
    {"edit.toolbar", R"j({"hidden":["move",2],"order":"x"})j",
     "=> {\"defaultsVersion\":6,\"hidden\":[\"move\"],\"order\":[]}"},
    {"edit.toolbar", R"j({"hidden":{},"order":["hand","zoom"],"reset":1})j",
     "=> "
     "{\"defaultsVersion\":6,\"hidden\":[\"Count\",\"HistoryBrush\",\"MagicEraser\",\"Note\","
     "\"Polygon\",\"Triangle\"],\"order\":[\"hand\",\"zoom\"]}"},
    {"edit.toolbar", R"j({"hidden":["move"],"reset":true})j",
     "=> {\"defaultsVersion\":6,\"hidden\":[\"move\"],\"order\":[]}"},
    {"edit.keyboardShortcuts", R"j({"filter":"zoom in"})j",
     "=> "
     "{\"commands\":[{\"default\":\"Cmd+Space\",\"hold\":true,\"id\":\"tools.temporary.zoomIn\","
     "\"label\":\"Zoom In (hold, drag to "
     "scrub)\",\"menu\":[\"Tools\",\"Temporary\"],\"shortcut\":\"Cmd+Space\"}],\"conflicts\":[],"
     "\"overrides\":{}}"},
    {"edit.keyboardShortcuts", R"j({"filter":7})j",
     "=> {\"commands\":[],\"conflicts\":[],\"overrides\":{}}"},
    {"edit.keyboardShortcuts", R"j({"set":{"nope.cmd":"F5"}})j",
     "error: invalid parameters for `edit.keyboardShortcuts`: unknown command `nope.cmd`"},
    {"edit.keyboardShortcuts", R"j({"set":{"nope.cmd":"F5"},"allowUnknown":1})j",
     "error: invalid parameters for `edit.keyboardShortcuts`: unknown command `nope.cmd`"},
    {"edit.keyboardShortcuts", R"j({"set":{"nope.cmd":"F5"},"allowUnknown":true,"filter":"nope"})j",
     "=> {\"commands\":[],\"conflicts\":[],\"overrides\":{\"nope.cmd\":\"F5\"}}"},
    {"edit.keyboardShortcuts",
     R"j({"set":{"tools.temporary.zoomIn":"Cmd+Alt+Space"},"removeConflicts":"no","filter":"zoom"})j",
     "=> "
     "{\"commands\":[{\"default\":\"Cmd+Space\",\"hold\":true,\"id\":\"tools.temporary.zoomIn\","
     "\"label\":\"Zoom In (hold, drag to "
     "scrub)\",\"menu\":[\"Tools\",\"Temporary\"],\"shortcut\"…"},
    {"edit.keyboardShortcuts",
     R"j({"set":{"tools.temporary.zoomIn":"Cmd+Alt+Space"},"removeConflicts":false,"filter":"zoom"})j",
     "=> "
     "{\"commands\":[{\"default\":\"Cmd+Space\",\"hold\":true,\"id\":\"tools.temporary.zoomIn\","
     "\"label\":\"Zoom In (hold, drag to "
     "scrub)\",\"menu\":[\"Tools\",\"Temporary\"],\"shortcut\"…"},
    {"edit.keyboardShortcuts", R"j({"set":["x"],"reset":"all","filter":"zoom out"})j",
     "=> "
     "{\"commands\":[{\"default\":\"Cmd+Alt+Space\",\"hold\":true,\"id\":\"tools.temporary."
     "zoomOut\",\"label\":\"Zoom Out "
     "(hold)\",\"menu\":[\"Tools\",\"Temporary\"],\"shortcut\":\"Cmd+Alt+Space\"}],\"conflicts\":[]"
     ",\"overrides\":{}}"},
    {"edit.keyboardShortcuts", R"j({"set":{"tools.temporary.zoomIn":5}})j",
     "error: invalid parameters for `edit.keyboardShortcuts`: shortcut for "
     "`tools.temporary.zoomIn` must be a string"},
    {"edit.keyboardShortcuts", R"j({"list":1})j",
     "=> {\"commands\":[],\"conflicts\":[],\"overrides\":{}}"},
    {"edit.keyboardShortcuts", R"j({"list":true,"reset":[3,"x"]})j",
     "=> "
     "{\"commands\":[{\"default\":\"Cmd+N\",\"id\":\"file.new\",\"label\":\"New…\",\"menu\":["
     "\"File\"],\"shortcut\":\"Cmd+N\"},{\"default\":\"Cmd+W\",\"id\":\"file.close\",\"label\":"
     "\"Close\",\"menu…"},
    {"edit.keyboardShortcuts", R"j({"list":"yes","reset":true})j",
     "=> {\"commands\":[],\"conflicts\":[],\"overrides\":{}}"},
};

// The expected texts don't build on one another. One tool bar row leaves only `move` hidden, yet
// the next, whose `hidden` is no list, shows the default hidden tools again. A new row therefore
// has to bring what it needs in its own parameters. Where one call both resets and sets, the given
// values win: `hidden` `["move"]` with `reset` true ends as `["move"]` and not as the default
// list. A `reset` of 1 or "yes" is accepted without an error but isn't read as true.
TEST(DeclaredReadersTest, PreferenceCommandsReadAsTheHandWrittenReadersDid) {
  // Neither an observer nor a preparation is given, because these commands show their effect in
  // their results, such as `{"performance.historyStates":30}` after a set or `overrides` after a
  // shortcut edit. Defaults are part of the rows as well, among them 50 for the history states,
  // `defaultsVersion` 6 and the list of hidden tools. A changed default therefore makes rows fail
  // here even when the parameters are read just as before.
  reader_rows::expect_rows(kPrefsRows, {.start = reader_rows::Start::Small});
}

}  // namespace
}  // namespace declared_readers_prefs_test
}  // namespace corvanthel_engine
