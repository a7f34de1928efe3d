// The script events manager and the scripts' steps read their parameters as they did before
// they read through their declarations: the switch, a binding removed by its index (rounded)
// before one is added, a binding given under "add" or by its keys at the top level, and the step
// forms (an id, [id, params], an object naming its command). The outcomes were recorded from the
// hand-written readers.
#include <gtest/gtest.h>

#include "reader_rows.hpp"

namespace corvanthel_engine {
namespace automate_readers_test {
namespace {

// Every row of the event table runs this command, and rows that need an earlier binding name it a
// second time for the call that comes before. The expected error texts spell the id out by hand
// instead of using this constant, so a renamed command has to be changed here and in each of those
// strings, or the error rows stop matching.
constexpr const char* kManagerId = "file.scripts.scriptEventsManager";
// Parameters for that earlier call: it leaves exactly one binding, at index 0, with the event
// "newDocument", the name "A" and one step. The "enabled":false beside the add does not last,
// because adding a binding turns the switch on again. That is why {"remove":0} afterwards expects
// an empty list with "enabled":true, and why rows that leave the binding in place also expect
// true. Rows that use it depend on index 0 being taken and index 1 being free.
constexpr const char* kOneBinding =
    R"({"add":{"event":"newDocument","steps":["select.all"],"name":"A"},"enabled":false})";

const reader_rows::Row kEventRows[] = {
    {kManagerId, R"({})",
     "=> "
     "{\"bindings\":[],\"enabled\":false,\"events\":[{\"id\":\"startApplication\",\"label\":"
     "\"Start Application\"},{\"id\":\"newDocument\",\"label\":\"New "
     "Document\"},{\"id\":\"openDocument\",\"label\":\"Open Document\"},{\"id\":\"saveD…"},
    {kManagerId, R"({"enabled":true})",
     "=> "
     "{\"bindings\":[],\"enabled\":true,\"events\":[{\"id\":\"startApplication\",\"label\":\"Start "
     "Application\"},{\"id\":\"newDocument\",\"label\":\"New "
     "Document\"},{\"id\":\"openDocument\",\"label\":\"Open Document\"},{\"id\":\"saveDo…"},
    {kManagerId, R"({"enabled":1})",
     "=> "
     "{\"bindings\":[],\"enabled\":false,\"events\":[{\"id\":\"startApplication\",\"label\":"
     "\"Start Application\"},{\"id\":\"newDocument\",\"label\":\"New "
     "Document\"},{\"id\":\"openDocument\",\"label\":\"Open Document\"},{\"id\":\"saveD…"},
    {kManagerId, R"({"add":{"event":"openDocument","script":"/x/y/run.js"}})",
     "=> "
     "{\"bindings\":[{\"event\":\"openDocument\",\"name\":\"run.js\",\"script\":\"/x/y/"
     "run.js\",\"steps\":null}],\"enabled\":true,\"events\":[{\"id\":\"startApplication\","
     "\"label\":\"Start Application\"},{\"id\":\"newDocument\",\"label\"…"},
    {kManagerId, R"({"add":{"event":"openDocument","script":"C:\\a\\b.jsx","enable":false}})",
     "=> "
     "{\"bindings\":[{\"event\":\"openDocument\",\"name\":\"b.jsx\",\"script\":\"C:\\\\a\\\\b."
     "jsx\",\"steps\":null}],\"enabled\":false,\"events\":[{\"id\":\"startApplication\",\"label\":"
     "\"Start Application\"},{\"id\":\"newDocument\",\"label…"},
    {kManagerId, R"({"add":{"event":"saveDocument","steps":[["select.all",{}]],"name":""}})",
     "=> "
     "{\"bindings\":[{\"event\":\"saveDocument\",\"name\":\"Action\",\"script\":null,\"steps\":[["
     "\"select.all\",{}]]}],\"enabled\":true,\"events\":[{\"id\":\"startApplication\",\"label\":"
     "\"Start Application\"},{\"id\":\"newDocument\",\"…"},
    {kManagerId, R"({"add":{"event":"saveDocument","steps":["no.such"]}})",
     "error: invalid parameters for `file.scripts.scriptEventsManager`: unknown command `no.such` "
     "in the script"},
    {kManagerId, R"({"add":{"event":"saveDocument","steps":5}})",
     "error: invalid parameters for `file.scripts.scriptEventsManager`: steps must be an array"},
    {kManagerId, R"({"add":{"event":"saveDocument"}})",
     "error: invalid parameters for `file.scripts.scriptEventsManager`: add needs \"script\" (a "
     "file) or \"steps\" (an action)"},
    {kManagerId, R"({"add":{"event":"bogus","script":"a.js"}})",
     "error: invalid parameters for `file.scripts.scriptEventsManager`: unknown event `bogus` "
     "(startApplication|newDocument|openDocument|saveDocument|closeDocument|print|export|"
     "everything)"},
    {kManagerId, R"({"add":{"event":7,"script":"a.js"}})",
     "error: invalid parameters for `file.scripts.scriptEventsManager`: add needs \"event\""},
    {kManagerId, R"({"add":{"script":"a.js"}})",
     "error: invalid parameters for `file.scripts.scriptEventsManager`: add needs \"event\""},
    {kManagerId, R"({"add":5})",
     "error: invalid parameters for `file.scripts.scriptEventsManager`: add needs \"event\""},
    {kManagerId,
     R"({"event":"closeDocument","script":"/s/close.js","name":"Close","enable":false,"steps":5})",
     "=> "
     "{\"bindings\":[{\"event\":\"closeDocument\",\"name\":\"Close\",\"script\":\"/s/"
     "close.js\",\"steps\":null}],\"enabled\":true,\"events\":[{\"id\":\"startApplication\","
     "\"label\":\"Start Application\"},{\"id\":\"newDocument\",\"label\"…"},
    {kManagerId, R"({"event":"closeDocument","script":""})",
     "=> "
     "{\"bindings\":[],\"enabled\":false,\"events\":[{\"id\":\"startApplication\",\"label\":"
     "\"Start Application\"},{\"id\":\"newDocument\",\"label\":\"New "
     "Document\"},{\"id\":\"openDocument\",\"label\":\"Open Document\"},{\"id\":\"saveD…"},
    {kManagerId, R"({"event":"closeDocument"})",
     "=> "
     "{\"bindings\":[],\"enabled\":false,\"events\":[{\"id\":\"startApplication\",\"label\":"
     "\"Start Application\"},{\"id\":\"newDocument\",\"label\":\"New "
     "Document\"},{\"id\":\"openDocument\",\"label\":\"Open Document\"},{\"id\":\"saveD…"},
    {kManagerId, R"({"remove":0})",
     "=> "
     "{\"bindings\":[],\"enabled\":true,\"events\":[{\"id\":\"startApplication\",\"label\":\"Start "
     "Application\"},{\"id\":\"newDocument\",\"label\":\"New "
     "Document\"},{\"id\":\"openDocument\",\"label\":\"Open Document\"},{\"id\":\"saveDo…",
     kManagerId, kOneBinding},
    {kManagerId, R"({"remove":0.4})",
     "=> "
     "{\"bindings\":[],\"enabled\":true,\"events\":[{\"id\":\"startApplication\",\"label\":\"Start "
     "Application\"},{\"id\":\"newDocument\",\"label\":\"New "
     "Document\"},{\"id\":\"openDocument\",\"label\":\"Open Document\"},{\"id\":\"saveDo…",
     kManagerId, kOneBinding},
    {kManagerId, R"({"remove":0.5})",
     "error: invalid parameters for `file.scripts.scriptEventsManager`: no binding 1", kManagerId,
     kOneBinding},
    {kManagerId, R"({"remove":-1})",
     "=> "
     "{\"bindings\":[{\"event\":\"newDocument\",\"name\":\"A\",\"script\":null,\"steps\":[\"select."
     "all\"]}],\"enabled\":true,\"events\":[{\"id\":\"startApplication\",\"label\":\"Start "
     "Application\"},{\"id\":\"newDocument\",\"label\":\"New…",
     kManagerId, kOneBinding},
    {kManagerId, R"({"remove":"0"})",
     "=> "
     "{\"bindings\":[{\"event\":\"newDocument\",\"name\":\"A\",\"script\":null,\"steps\":[\"select."
     "all\"]}],\"enabled\":true,\"events\":[{\"id\":\"startApplication\",\"label\":\"Start "
     "Application\"},{\"id\":\"newDocument\",\"label\":\"New…",
     kManagerId, kOneBinding},
    {kManagerId, R"({"remove":1,"add":{"event":"bogus"}})",
     "error: invalid parameters for `file.scripts.scriptEventsManager`: no binding 1", kManagerId,
     kOneBinding},
    {kManagerId, R"({"removeAll":true,"add":{"event":"newDocument","script":"b.js"}})",
     "=> "
     "{\"bindings\":[{\"event\":\"newDocument\",\"name\":\"b.js\",\"script\":\"b.js\",\"steps\":"
     "null}],\"enabled\":true,\"events\":[{\"id\":\"startApplication\",\"label\":\"Start "
     "Application\"},{\"id\":\"newDocument\",\"label\":\"New Docu…",
     kManagerId, kOneBinding},
    {kManagerId, R"({"removeAll":1})",
     "=> "
     "{\"bindings\":[{\"event\":\"newDocument\",\"name\":\"A\",\"script\":null,\"steps\":[\"select."
     "all\"]}],\"enabled\":true,\"events\":[{\"id\":\"startApplication\",\"label\":\"Start "
     "Application\"},{\"id\":\"newDocument\",\"label\":\"New…",
     kManagerId, kOneBinding},
};

// A step object may give "command" or "id", and "command" wins: "select.all" runs although the id
// beside it is "nope". An unknown command refuses the whole script with an error, but a known
// command with bad parameters fails while the script plays: the call still succeeds with
// "ok":false, and the results keep the step that ran before it. A "script" is JSON text holding a
// list, an object with "steps", or an "action" that is either of these. The text 5 is neither a
// list nor an object and is taken as a command id, hence "unknown command `5`".
const reader_rows::Row kStepRows[] = {
    {"file.scripts.browse", R"({"steps":[]})", "=> {\"ok\":true,\"results\":[],\"steps\":0}"},
    {"file.scripts.browse", R"({"steps":["select.all",["select.deselect"],["select.all",{}]]})",
     "=> "
     "{\"ok\":true,\"results\":[{\"command\":\"select.all\",\"result\":null},{\"command\":\"select."
     "deselect\",\"result\":null},{\"command\":\"select.all\",\"result\":null}],\"steps\":3}"},
    {"file.scripts.browse",
     R"({"steps":[{"command":"select.all"},{"id":"select.deselect","params":{}}]})",
     "=> "
     "{\"ok\":true,\"results\":[{\"command\":\"select.all\",\"result\":null},{\"command\":\"select."
     "deselect\",\"result\":null}],\"steps\":2}"},
    {"file.scripts.browse", R"({"steps":[{"command":"select.all","id":"nope"}]})",
     "=> {\"ok\":true,\"results\":[{\"command\":\"select.all\",\"result\":null}],\"steps\":1}"},
    {"file.scripts.browse", R"({"steps":[{"id":5}]})",
     "error: invalid parameters for `file.scripts.browse`: step needs \"command\""},
    {"file.scripts.browse", R"({"steps":[{"params":{}}]})",
     "error: invalid parameters for `file.scripts.browse`: step needs \"command\""},
    {"file.scripts.browse", R"({"steps":[[5]]})",
     "error: invalid parameters for `file.scripts.browse`: step id must be a string"},
    {"file.scripts.browse", R"({"steps":[[]]})",
     "error: invalid parameters for `file.scripts.browse`: each step is [id, params], "
     "{\"command\", \"params\"} or an id"},
    {"file.scripts.browse", R"({"steps":[7]})",
     "error: invalid parameters for `file.scripts.browse`: each step is [id, params], "
     "{\"command\", \"params\"} or an id"},
    {"file.scripts.browse", R"({"steps":{"a":1}})",
     "error: invalid parameters for `file.scripts.browse`: steps must be an array"},
    {"file.scripts.browse", R"({"steps":[["no.such"]]})",
     "error: invalid parameters for `file.scripts.browse`: unknown command `no.such` in the "
     "script"},
    {"file.scripts.browse",
     R"({"steps":[["select.all",{"x":1}],{"command":"edit.undo","params":5}]})",
     "=> "
     "{\"ok\":false,\"results\":[{\"command\":\"select.all\",\"result\":null},{\"command\":\"edit."
     "undo\",\"error\":\"invalid parameters for `edit.undo`: params must be a JSON "
     "object\"}],\"steps\":2}"},
    {"file.scripts.browse", R"({"script":"[\"select.all\"]"})",
     "=> {\"ok\":true,\"results\":[{\"command\":\"select.all\",\"result\":null}],\"steps\":1}"},
    {"file.scripts.browse", R"({"script":"{\"steps\":[\"select.all\"]}"})",
     "=> {\"ok\":true,\"results\":[{\"command\":\"select.all\",\"result\":null}],\"steps\":1}"},
    {"file.scripts.browse", R"({"script":"{\"action\":{\"steps\":[[\"select.all\"]]}}"})",
     "=> {\"ok\":true,\"results\":[{\"command\":\"select.all\",\"result\":null}],\"steps\":1}"},
    {"file.scripts.browse", R"({"script":"{\"action\":[\"select.all\"]}"})",
     "=> {\"ok\":true,\"results\":[{\"command\":\"select.all\",\"result\":null}],\"steps\":1}"},
    {"file.scripts.browse", R"({"script":"{\"other\":1}"})",
     "error: invalid parameters for `file.scripts.browse`: an action object needs \"steps\""},
    {"file.scripts.browse", R"({"script":"5"})",
     "error: invalid parameters for `file.scripts.browse`: unknown command `5` in the script"},
};

// The rows only hold if bindings do not carry over from one to the next. For example,
// {"event":"closeDocument"} expects an empty list although rows above it added bindings, so a row
// that needs an earlier binding must ask for it through its last two entries. A binding given by
// top-level keys needs a non-empty "script": with "" or with none the call just reports the state,
// whereas the same gap under "add" is an error. Keep both behaviours apart when changing the
// reader.
TEST(AutomateReadersTest, ScriptEventsReadAsBefore) { reader_rows::expect_rows(kEventRows); }

// These results are short enough to be recorded whole, so the order of the keys, the "steps" count
// and the null result of each command are all compared, not just the beginning. The error rows fix
// the wording too, including which of the three messages a malformed step gets: [[5]] has an id of
// the wrong type, [[]] has no id at all and so matches none of the accepted forms, and {"id":5}
// counts as an object without a command.
TEST(AutomateReadersTest, StepsReadAsBefore) { reader_rows::expect_rows(kStepRows); }

}  // namespace
}  // namespace automate_readers_test
}  // namespace corvanthel_engine
