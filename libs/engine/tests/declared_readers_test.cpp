// Commands whose parameters moved from hand-written readers to their declarations read every
// value as they did: the same values, the same clamping, the same refusals of values of the wrong
// type. The outcomes below were recorded from the hand-written readers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace declared_readers_test {
namespace {

using namespace testing;

// The top-level layers by name, bottom first, and the properties of the top one that the layer
// commands set, one `key=value` each.
std::vector<std::string> layer_props(const Document& doc) {
  // Only the layers under the top one are collected, as the top one has entries of its own.
  // `Background` and `Layer 1` give `below=Background`; a new layer over them gives
  // `below=Background,Layer 1`.
  std::string names;
  // `i + 1 < size` leaves out the last layer without computing `size - 1`, which wraps to a huge
  // value in unsigned arithmetic when the list is empty. A single layer gives no names at all,
  // printed as `below=`, as in the rows that delete a layer.
  for (std::size_t i = 0; i + 1 < doc.layers.size(); ++i)
    names += (names.empty() ? "" : ",") + doc.layers[i].name;
  // `back()` needs at least one layer. The documents start with two and no row takes away more
  // than one, so this holds here; a case that empties a document would need a check first. Last in
  // the list means on top, so after a reorder this is another layer and several entries change at
  // once: sending Layer 1 backward shows the name, opacity, fill and locks of Background.
  const Layer& l = doc.layers.back();
  // `get_if` gives null for content of another kind, so a layer that is no fill layer isn't an
  // error. The pointer refers into the layer itself and is used only within this function.
  const auto* fill = std::get_if<corvanthel_doc::Fill>(&l.content.kind);
  const auto& k = l.locks;
  // Order and number of the entries matter: `outcome` compares them by position and `props` stands
  // in 16 empty ones, so a new entry means raising that number. A layer without a fill gives an
  // empty text to keep the positions. `fill ` starts the fill's content, `fill=` the fill opacity.
  // The lock digits are transparency, pixels, position, artboard and all: `10100` locks
  // transparency and position. Channels are a hex mask of the excluded ones: `[true,false,true]`
  // gives 2, which is bit 1, and `[false,"x",false]` gives 5, bits 0 and 2.
  return {fmt::format("below={}", names),
          fill != nullptr ? "fill " + corvanthel_vector::debug_string(*fill) : std::string(),
          fmt::format("name={}", l.name),
          fmt::format("visible={}", l.visible),
          fmt::format("opacity={}", l.opacity),
          fmt::format("fill={}", l.fill_opacity),
          fmt::format("blend={}", static_cast<int>(l.blend)),
          fmt::format("clipped={}", l.clipped),
          fmt::format("locks={:d}{:d}{:d}{:d}{:d}", k.transparency, k.pixels, k.position,
                      k.artboard, k.all),
          fmt::format("channels={:x}", l.excluded_channels),
          fmt::format("knockout={}", static_cast<int>(l.knockout)),
          fmt::format("blendClipped={}", l.blend_clipped),
          fmt::format("blendInterior={}", l.blend_interior),
          fmt::format("maskHides={}", l.mask_hides_effects),
          fmt::format("vectorMaskHides={}", l.vector_mask_hides_effects),
          fmt::format("label={}", corvanthel_doc::id(l.label))};
}

// The documents by name in their order, the active one and the swatch colours.
std::vector<std::string> session_props(const Session& s) {
  // The names stand in tab order, so a moved tab shows as `documents=Doc,Other` and a closed one
  // as a name that is gone.
  std::string names;
  // The comma goes in front of a name once something has been written, so there is none at the end
  // and a single document reads `documents=Doc`.
  for (const DocState& d : s.documents) names += (names.empty() ? "" : ",") + d.doc->name;
  // fmt prints a float in the shortest form that reads back as the same value. `#336699` gives
  // 0.2,0.4,0.6,1, since 0x33 is 51 and 51/255 is 0.2, and an alpha of 0x80 gives 128/255 as
  // 0.5019608. Components widened to double first would print more digits and no longer match the
  // rows.
  const auto rgba = [](const Rgba& c) {
    return fmt::format("{},{},{},{}", c[0], c[1], c[2], c[3]);
  };
  // 99 stands for no active document; the rows reach three tabs at most, after `file.new`, so it
  // can't be a real index. The index has an entry apart from the names because either can change
  // alone: `document.activate` with 0 gives `active=0` while the names stay as they were.
  return {"documents=" + names, fmt::format("active={}", s.active.value_or(99)),
          "fg=" + rgba(s.tool.foreground), "bg=" + rgba(s.tool.background)};
}

// What the commands set on the session: its own properties and the active document's.
std::vector<std::string> props(const Session& s) {
  // The session's four entries come first and the layer's follow, and the expected texts keep that
  // order, as in `documents=Other active=0 opacity=1 fill=1`.
  std::vector<std::string> out = session_props(s);
  // Without an active document the layer part consists of 16 empty strings, one for each entry
  // that `layer_props` returns. The list then has 20 entries in either state, so `outcome` can use
  // one index for the lists before and after a run, and its test for empty entries keeps these out
  // of the text.
  std::vector<std::string> layer =
      s.active_doc() != nullptr ? layer_props(*s.active_doc()->doc) : std::vector<std::string>(16);
  // Appending leaves the session at positions 0 to 3 and the layer at 4 to 19. Another order would
  // still compare correctly, as both lists are built here, but it would change the order of the
  // words in the expected texts.
  out.insert(out.end(), layer.begin(), layer.end());
  return out;
}

// An aggregate without constructors: a row gives its values in this order and may stop after
// `outcome`, leaving the last two at their defaults. As the values go by position, a row with a
// `setup` has to spell out `shows_result` too, even when it is false. The pointers refer to string
// literals, which live as long as the program, so nothing here owns memory.
struct ReadCase {
  // Handed to `execute` as it stands. An error may name another command than this one:
  // `layer.pickAt` with the mode `sideways` is refused in the name of `layer.select`.
  const char* command;
  // JSON text that is parsed only after `$bottom` and `$top` have been replaced, so it needn't be
  // valid JSON as written. The `j` delimiter of the raw strings is needed where a value holds a
  // parenthesis followed by a quote, as `linear dodge (add)` does; a raw string without a
  // delimiter would end there. The top level needn't be an object: one row passes `[1,2]`, which
  // is refused, and another `null`, which changes nothing.
  const char* params;
  // The complete text that the function `outcome` has to return, compared letter for letter. It is
  // either `error: ` with the message, or the changed entries with spaces between them, or `=> `
  // with the result as JSON, alone or behind changed entries, or the word `unchanged`.
  const char* outcome;
  // Whether the outcome shows the result (a command that reads and changes nothing).
  bool shows_result = false;
  // A command run first without parameters (a group for the commands that need one).
  const char* setup = nullptr;
};

// The outcome of one run in a session of two documents, "Other" and the small document (active),
// its top layer at half opacity and half fill (so that a clamp at either end shows): the error's
// message, or what the run changed ("unchanged" for nothing), and its result when the case shows
// it.
std::string outcome(const ReadCase& c) {
  // Each case gets its own session, so rows that close a tab, reorder layers or set colours can
  // stand in any order, and one case can't disturb the next through the session.
  Session s;
  // This document goes in first and takes index 0. It isn't the active one; it gives the tab
  // commands something to activate, close, copy to or change places with.
  Document other = small_document();
  // Both documents come from the same function and would share the name `Doc`. Without a second
  // name, `documents=` would read the same before and after the tabs change places.
  other.name = "Other";
  // `other` is moved from here and not used again. The order of the two `add_document` calls fixes
  // the indices that the rows use: 0 for `Other`, 1 for `Doc`.
  s.add_document(std::move(other), std::nullopt);
  // Added last, this document is active when the command runs. That is why `file.close` without
  // parameters leaves `documents=Other`, and why `document.move` with just a `to` of 0 puts `Doc`
  // in front.
  Document doc = small_document();
  // From a half, a clamp shows at both ends: 1.5 gives `opacity=1` and -3 gives `opacity=0`. Had
  // the layer started at 1, the first case would read `unchanged` and prove nothing.
  doc.layers.mut_back().opacity = 0.5f;
  // Together the two halves also mark this layer. When another one becomes the top layer, through
  // a new layer, a reorder or a switch of documents, the text gains `opacity=1 fill=1`.
  // `layer.duplicate` shows neither, since the copy on top has the same halves.
  doc.layers.mut_back().fill_opacity = 0.5f;
  // The changes to `doc` have to be made before this line: it is moved from here, and the code
  // below reaches the document through `s.active_doc()`.
  s.add_document(std::move(doc), std::nullopt);
  // `$bottom` and `$top` stand for the ids of the bottom and the top layer.
  std::string text(c.params);
  // Looking the ids up keeps the rows independent of how the layers are numbered. The names are
  // `std::string` because `name.size()` gives the length to replace. Each search starts again at
  // the beginning and still comes to an end, since the digits put in hold no `$`. With a bottom id
  // of 3, `{"layer":$bottom}` would become `{"layer":3}`, an integer and not a text. This runs
  // before `setup`, so `$top` is the top layer of the prepared document even if the setup puts a
  // group over it. The layer pointers stay valid because nothing changes the layers meanwhile.
  for (const auto& [name, layer] :
       {std::pair{std::string("$bottom"), &s.active_doc()->doc->layers.front()},
        std::pair{std::string("$top"), &s.active_doc()->doc->layers.back()}})
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name))
      text.replace(at, name.size(), std::to_string(layer->id.value));
  // The setup runs ahead of the first snapshot, so its own changes aren't counted for the case:
  // the group that `layer.new.group` adds is already part of `before`, and the `layer.setExpanded`
  // rows show just their result.
  if (c.setup != nullptr) {
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
    // returns a string. After a failed setup the case still runs; the message gives the setup
    // command, which tells this failure from a mismatch that follows it.
    EXPECT_TRUE(s.execute(c.setup, json::Value{})) << c.setup;
  }
  // The properties are formatted into strings of their own, so what the command does to the
  // session can't change them afterwards.
  const std::vector<std::string> before = props(s);
  // `r` holds a result or an error. The error case returns on the next line, so `*r` further down
  // is read only when there is a result.
  auto r = s.execute(c.command, parse(text));
  // A refusal is reported by its message alone, whatever `shows_result` says. Rows with several
  // bad values thus show which check comes first: `layer.setProps` with a bad colour name, blend
  // mode, knockout and lock reports the blend mode, and a `color` that is no string is reported
  // ahead of a bad knockout and lock.
  if (!r) return "error: " + to_string(r.error());
  // The properties are read through the session again, because the command may have closed, added
  // or switched documents. The two lists can then describe different documents: after `file.close`
  // the top layer of `Doc` is compared with that of `Other`.
  const std::vector<std::string> after = props(s);
  std::string changed;
  // The same index means the same property in both lists. An entry that has become empty isn't
  // reported, which covers a layer that is no longer a fill and a session left without an active
  // document. Properties that happen to agree stay out too: after closing `Doc` no `name=` shows,
  // since the top layer of `Other` has the same name.
  for (std::size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i] && !after[i].empty())
      changed += (changed.empty() ? "" : " ") + after[i];
  // The result goes behind the changes, with a space only when there are some: moving `Doc` to the
  // front gives `documents=Doc,Other active=0 => {"document":0}`, and `jobs.cancel` gives just `=>
  // {"cancelled":0}`. Without the flag, the same move of the tab ends after `active=0`.
  if (c.shows_result) changed += (changed.empty() ? "" : " ") + ("=> " + json::write_compact(*r));
  // `unchanged` speaks only of what `props` collects. `layer.translate` with a dx of 2.5 does move
  // the pixels, yet reads `unchanged` because the bounds aren't among the entries; a command that
  // works on something else needs `shows_result` or a new entry to be checked. With `shows_result`
  // set the text is never empty here.
  return changed.empty() ? "unchanged" : changed;
}

// Numbers are brought into form before they are judged: a dy of -3000000000.5 is refused as
// -3000000001, an angle of 200 becomes -160, one full turn less, and an altitude of 100 becomes
// 90. On the 32-pixel canvas a relative width of 1e300 ends at 300000, and centring gives the
// offset (300000 - 32) / 2 = 149984; a height of -8 gives 24 and the offset -4. Indices are read
// strictly: 1.0 is no tab index and no job id. `layer.pickAt` with `select` false doesn't check
// its mode, so `sideways` passes there.
const ReadCase kCases[] = {
    {"type.warpText",
     R"j({"style":"wave","bend":500,"horizontalDistortion":"x","verticalDistortion":-1e300,"orientation":"vertical"})j",
     "=> "
     "{\"warp\":{\"horizontal\":false,\"horizontal_distortion\":0.0,\"style\":\"warpWave\","
     "\"value\":100.0,\"vertical_distortion\":-100.0}}",
     true, "type.create"},
    {"type.warpText", R"j({"style":7,"orientation":3})j",
     "=> "
     "{\"warp\":{\"horizontal\":true,\"horizontal_distortion\":0.0,\"style\":\"warpArc\",\"value\":"
     "50.0,\"vertical_distortion\":0.0}}",
     true, "type.create"},
    {"type.warpText", R"j({"style":"bogus"})j",
     "error: invalid parameters for `type.warpText`: unknown warp style \"bogus\"", true,
     "type.create"},
    {"type.openType.swash", R"j({"on":"x"})j", "=> {\"feature\":\"swsh\",\"on\":true}", true,
     "type.create"},
    {"type.openType.swash", R"j({"on":false,"range":"x"})j",
     "=> {\"feature\":\"swsh\",\"on\":false}", true, "type.create"},
    {"type.pasteLoremIpsum", R"j({"new":"yes","at":-2})j", "name=LOREM文字範例 => {\"caret\":9}",
     true, "type.create"},
    {"type.characterStyle.new", R"j({"name":5,"fromSelection":"no","apply":1})j",
     "=> {\"id\":1,\"name\":\"Character Style 1\"}", true, "type.create"},
    {"type.characterStyle.rename", R"j({"id":"x","name":"A"})j",
     "error: invalid parameters for `type.characterStyle.rename`: `id` = \"x\" is not a valid id "
     "(0..=4294967295)",
     true, "type.create"},
    {"type.characterStyle.rename", R"j({"name":"A"})j",
     "error: invalid parameters for `type.characterStyle.rename`: missing `id`", true,
     "type.create"},
    {"type.paragraphStyle.set", R"j({"id":0,"name":" ","replace":"yes","clear":"x"})j", "unchanged",
     false, "type.create"},
    {"layer.layerStyle.blendingOptions", R"j({"opacity":50,"fillOpacity":-5})j", "fill=0"},
    {"layer.layerStyle.blendingOptions", R"j({"opacity":250,"fillOpacity":"x"})j", "opacity=1"},
    {"layer.layerStyle.blendingOptions", R"j({"blend":"multiply"})j", "blend=4"},
    {"layer.layerStyle.blendingOptions", R"j({"blend":"nope"})j",
     "error: invalid parameters for `layer.layerStyle.blendingOptions`: unknown blend mode `nope`"},
    {"layer.layerStyle.blendingOptions", R"j({"blend":3,"opacity":null})j", "unchanged"},
    {"layer.layerStyle.blendingOptions", R"j({"channels":[true,false,true]})j", "channels=2"},
    {"layer.layerStyle.blendingOptions", R"j({"channels":"x"})j",
     "error: invalid parameters for `layer.layerStyle.blendingOptions`: channels: expected up to 3 "
     "booleans, one per colour channel (got \"x\")"},
    {"layer.layerStyle.blendingOptions", R"j({"blendIf":7})j",
     "error: invalid parameters for `layer.layerStyle.blendingOptions`: blendIf: expected an "
     "object, a list of objects or null"},
    {"layer.layerStyle.globalLight", R"j({"angle":200,"altitude":100})j",
     "=> {\"altitude\":90.0,\"angle\":-160.0}", true},
    {"layer.layerStyle.globalLight", R"j({"angle":"x","altitude":-3})j",
     "=> {\"altitude\":0.0,\"angle\":120.0}", true},
    {"image.rotation.arbitrary", R"j({"direction":"up"})j",
     "error: invalid parameters for `image.rotation.arbitrary`: direction `up` (cw|ccw)", true},
    {"image.rotation.arbitrary", R"j({"angle":90,"direction":"ccw","interpolation":3})j",
     "=> {\"height\":32,\"width\":32}", true},
    {"image.rotation.arbitrary", R"j({"angle":"x","direction":5})j",
     "=> {\"height\":32,\"width\":32}", true},
    {"layer.exportAs", R"j({"path":5})j",
     "error: invalid parameters for `layer.exportAs`: missing `path` (UIs ask for one)"},
    {"layer.exportAs", R"j({"path":""})j",
     "error: invalid parameters for `layer.exportAs`: missing `path` (UIs ask for one)"},
    {"layer.quickExportAsPng", R"j({"path":"a.jpg"})j",
     "error: invalid parameters for `layer.quickExportAsPng`: Quick Export as PNG writes .png "
     "files"},
    {"layer.copyToDocument", R"j({})j",
     "error: invalid parameters for `layer.copyToDocument`: missing `document` (the destination's "
     "index)"},
    {"layer.copyToDocument", R"j({"document":"x"})j",
     "error: invalid parameters for `layer.copyToDocument`: `document` must be a document index"},
    {"layer.copyToDocument", R"j({"document":0,"center":1,"at":"x"})j",
     "error: invalid parameters for `layer.copyToDocument`: `at` must be [x, y] (pixels)"},
    {"layer.copyToDocument", R"j({"document":0,"layers":"x"})j",
     "error: invalid parameters for `layer.copyToDocument`: `layers` must be an array of layer "
     "ids"},
    {"layer.copyToDocument", R"j({"document":0,"center":true,"at":"x"})j",
     "active=0 below=Background,Layer 1"},
    {"layer.setExpanded", R"j({"all":"yes"})j",
     "error: invalid parameters for `layer.setExpanded`: `all` must be true or false", true,
     "layer.new.group"},
    {"layer.setExpanded", R"j({})j", "=> {\"expanded\":false,\"groups\":1}", true,
     "layer.new.group"},
    {"layer.setExpanded", R"j({"all":true})j", "=> {\"expanded\":false,\"groups\":1}", true,
     "layer.new.group"},
    {"layer.setExpanded", R"j({"all":true,"expanded":false})j",
     "=> {\"expanded\":false,\"groups\":1}", true, "layer.new.group"},
    {"layer.setExpanded", R"j({"expanded":null,"all":null})j",
     "=> {\"expanded\":false,\"groups\":1}", true, "layer.new.group"},
    {"layer.setExpanded", R"j({"expanded":1})j",
     "error: invalid parameters for `layer.setExpanded`: `expanded` must be true or false", true,
     "layer.new.group"},
    {"layer.setExpanded", R"j({"all":"yes","expanded":2})j",
     "error: invalid parameters for `layer.setExpanded`: `expanded` must be true or false", true,
     "layer.new.group"},
    {"layer.setExpanded", R"j({"layer":"x"})j",
     "error: invalid parameters for `layer.setExpanded`: `layer` must be a layer id", true,
     "layer.new.group"},
    {"layer.setExpanded", R"j({"layer":-1,"all":true})j",
     "error: invalid parameters for `layer.setExpanded`: `layer` must be a layer id", true,
     "layer.new.group"},
    {"layer.setExpanded", R"j({"layer":999})j", "error: no such layer LayerId(999)", true,
     "layer.new.group"},
    {"layer.setExpanded", R"j({"layer":null,"expanded":true})j",
     "=> {\"expanded\":true,\"groups\":1}", true, "layer.new.group"},
    {"layer.pickAt", R"j({})j", "error: invalid parameters for `layer.pickAt`: missing `x`"},
    {"layer.pickAt", R"j({"x":"1","y":1})j",
     "error: invalid parameters for `layer.pickAt`: missing `x`"},
    {"layer.pickAt", R"j({"x":5})j", "error: invalid parameters for `layer.pickAt`: missing `y`"},
    {"layer.pickAt", R"j({"x":5,"y":5,"mode":"sideways"})j",
     "error: invalid parameters for `layer.select`: unknown mode `sideways`"},
    {"layer.pickAt", R"j({"x":100,"y":100})j", "=> {\"layer\":null}", true},
    {"layer.pickAt", R"j({"x":100,"y":100,"list":true})j", "=> {\"layers\":[]}", true},
    {"layer.pickAt", R"j({"x":100,"y":100,"list":1})j", "=> {\"layer\":null}", true},
    {"layer.pickAt", R"j({"x":5,"y":5,"target":"group","mode":"add"})j", "unchanged"},
    {"layer.pickAt", R"j({"x":5,"y":5,"select":"no","mode":"sideways"})j",
     "error: invalid parameters for `layer.select`: unknown mode `sideways`"},
    {"layer.pickAt", R"j({"x":5,"y":5,"select":false,"mode":"sideways"})j", "unchanged"},
    {"layer.pickAt", R"j({"x":5,"y":5,"target":7,"mode":5})j", "unchanged"},
    {"layer.new.frameFromLayers", R"j({"name":"F"})j", "name=F opacity=1 fill=1 blend=0"},
    {"layer.new.frameFromLayers", R"j({"name":3})j", "name=Group 1 opacity=1 fill=1 blend=0"},
    {"layer.new.frameFromLayers", R"j({})j", "name=Group 1 opacity=1 fill=1 blend=0"},
    {"layer.groupLayers", R"j({"name":"G"})j", "name=G opacity=1 fill=1 blend=0"},
    {"layer.groupLayers", R"j({"name":5})j", "name=Group 1 opacity=1 fill=1 blend=0"},
    {"layer.groupLayers", R"j({"layer":$bottom,"name":"B"})j", "below=B"},
    {"layer.groupLayers", R"j({"layer":"x"})j", "name=Group 1 opacity=1 fill=1 blend=0"},
    {"layer.select", R"j({})j", "error: invalid parameters for `layer.select`: missing `layer`"},
    {"layer.select", R"j({"layer":"x"})j",
     "error: invalid parameters for `layer.select`: missing `layer`"},
    {"layer.select", R"j({"layer":$top,"mode":"sideways"})j",
     "error: invalid parameters for `layer.select`: unknown mode `sideways`"},
    {"layer.select", R"j({"layer":$bottom,"mode":5})j", "unchanged"},
    {"layer.select", R"j({"layer":999})j", "error: no such layer LayerId(999)"},
    {"layer.select", R"j({"layer":$bottom,"mode":"toggle"})j", "unchanged"},
    {"layer.translate", R"j({"dx":"x","dy":null})j", "unchanged"},
    {"layer.translate", R"j({"dx":3000000000})j",
     "error: invalid parameters for `layer.translate`: `dx` = 3000000000 is outside the 32-bit "
     "coordinate range"},
    {"layer.translate", R"j({"dy":-3000000000.5})j",
     "error: invalid parameters for `layer.translate`: `dy` = -3000000001 is outside the 32-bit "
     "coordinate range"},
    {"layer.translate", R"j({"dx":2.5,"dy":-1})j", "unchanged"},
    {"layer.translate", R"j({"layer":999,"dx":1})j", "error: no such layer LayerId(999)"},
    {"jobs.cancel", R"j({})j", "=> {\"cancelled\":0}", true},
    {"jobs.cancel", R"j({"job":null})j", "=> {\"cancelled\":0}", true},
    {"jobs.cancel", R"j({"job":"x"})j",
     "error: invalid parameters for `jobs.cancel`: `job` must be a job id", true},
    {"jobs.cancel", R"j({"job":5})j", "error: no running job 5", true},
    {"jobs.cancel", R"j({"job":-1})j",
     "error: invalid parameters for `jobs.cancel`: `job` must be a job id", true},
    {"jobs.cancel", R"j({"job":1.0})j",
     "error: invalid parameters for `jobs.cancel`: `job` must be a job id", true},
    {"file.close", R"j({})j", "documents=Other active=0 opacity=1 fill=1"},
    {"file.close", R"j({"document":0})j", "documents=Doc active=0"},
    {"file.close", R"j({"document":5})j", "error: no active document"},
    {"file.close", R"j({"document":"0"})j", "documents=Other active=0 opacity=1 fill=1"},
    {"file.close", R"j({"document":-1})j", "documents=Other active=0 opacity=1 fill=1"},
    {"document.inspect", R"j({"document":7})j", "error: no active document"},
    {"document.inspect", R"j({"document":"x"})j", "unchanged"},
    {"document.activate", R"j({"document":0})j", "active=0 opacity=1 fill=1"},
    {"document.activate", R"j({})j",
     "error: invalid parameters for `document.activate`: missing `document`"},
    {"document.activate", R"j({"document":1.0})j",
     "error: invalid parameters for `document.activate`: missing `document`"},
    {"document.activate", R"j({"document":2})j", "error: no active document"},
    {"document.move", R"j({"to":0})j", "documents=Doc,Other active=0"},
    {"document.move", R"j({"document":0,"to":1})j", "documents=Doc,Other active=0"},
    {"document.move", R"j({})j", "error: invalid parameters for `document.move`: missing `to`"},
    {"document.move", R"j({"to":"0"})j",
     "error: invalid parameters for `document.move`: `to` must be a tab index"},
    {"document.move", R"j({"to":-1})j",
     "error: invalid parameters for `document.move`: `to` must be a tab index"},
    {"document.move", R"j({"document":9,"to":0})j", "error: no active document"},
    {"document.pixel", R"j({"x":5,"y":5})j", "=> [1.0,0.75,0.75,1.0]", true},
    {"document.pixel", R"j({"x":0,"y":0})j", "=> [1.0,1.0,1.0,1.0]", true},
    {"document.pixel", R"j({"x":"5","y":5})j", "=> [1.0,1.0,1.0,1.0]", true},
    {"document.pixel", R"j({"y":5})j", "=> [1.0,1.0,1.0,1.0]", true},
    {"document.pixel", R"j({"x":5.6,"y":5})j", "=> [1.0,0.75,0.75,1.0]", true},
    {"document.pixel", R"j({"x":3000000000,"y":5})j",
     "error: invalid parameters for `document.pixel`: x must fit in 32 bits", true},
    {"tools.setColors", R"j({"foreground":"#336699"})j", "fg=0.2,0.4,0.6,1"},
    {"tools.setColors", R"j({"background":[0.5,0.25,0]})j", "bg=0.5,0.25,0,1"},
    {"tools.setColors", R"j({"foreground":"red","background":7})j", "unchanged"},
    {"tools.setColors", R"j({"foreground":"##ff000080","background":[1,"x",0,0.5]})j",
     "fg=1,0,0,0.5019608 bg=1,0,0,0.5"},
    {"layer.new.layer", R"j({})j", "below=Background,Layer 1 name=Layer 2 opacity=1 fill=1"},
    {"layer.new.layer", R"j({"name":"Ink"})j",
     "below=Background,Layer 1 name=Ink opacity=1 fill=1"},
    {"layer.new.layer", R"j({"name":7})j",
     "below=Background,Layer 1 name=Layer 2 opacity=1 fill=1"},
    {"layer.new.group", R"j({"name":"Set"})j",
     "below=Background,Layer 1 name=Set opacity=1 fill=1 blend=0"},
    {"layer.new.group", R"j({"name":null})j",
     "below=Background,Layer 1 name=Group 1 opacity=1 fill=1 blend=0"},
    {"layer.duplicate", R"j({})j", "below=Background,Layer 1 name=Layer 1 copy"},
    {"layer.duplicate", R"j({"layer":"x"})j", "below=Background,Layer 1 name=Layer 1 copy"},
    {"layer.duplicate", R"j({"layer":999})j", "error: no such layer LayerId(999)"},
    {"layer.delete", R"j({"layer":true})j", "below= name=Background opacity=1 fill=1 locks=10100"},
    {"layer.arrange.sendBackward", R"j({})j",
     "below=Layer 1 name=Background opacity=1 fill=1 locks=10100"},
    {"layer.arrange.sendToBack", R"j({"layer":-4})j",
     "below=Layer 1 name=Background opacity=1 fill=1 locks=10100"},
    {"layer.arrange.bringToFront", R"j({"layer":$bottom})j",
     "below=Layer 1 name=Background opacity=1 fill=1 locks=10100"},
    {"layer.delete", R"j({"layer":$bottom})j", "below="},
    {"layer.arrange.bringForward", R"j({})j", "error: layer can't move further"},
    {"layer.createClippingMask", R"j({"layer":1.5})j", "clipped=true"},
    {"layer.layerMask.hideAll", R"j({})j", "unchanged"},
    {"layer.mergeDown", R"j({})j", "below= name=Background opacity=1 fill=1"},
    {"layer.newFillLayer.solidColor", R"j({})j",
     "below=Background,Layer 1 fill Solid(Color { mode: Rgb, c: [0.0, 0.0, 0.0, 0.0], alpha: 1.0 "
     "}) name=Color Fill 1 opacity=1 fill=1"},
    {"layer.newFillLayer.solidColor", R"j({"color":"#00ff00"})j",
     "below=Background,Layer 1 fill Solid(Color { mode: Rgb, c: [0.0, 1.0, 0.0, 0.0], alpha: 1.0 "
     "}) name=Color Fill 1 opacity=1 fill=1"},
    {"layer.newFillLayer.solidColor", R"j({"color":[0,0,1]})j",
     "below=Background,Layer 1 fill Solid(Color { mode: Rgb, c: [0.0, 0.0, 1.0, 0.0], alpha: 1.0 "
     "}) name=Color Fill 1 opacity=1 fill=1"},
    {"layer.newFillLayer.solidColor", R"j({"color":"green"})j",
     "below=Background,Layer 1 fill Solid(Color { mode: Rgb, c: [0.0, 0.0, 0.0, 0.0], alpha: 1.0 "
     "}) name=Color Fill 1 opacity=1 fill=1"},
    {"layer.newFillLayer.gradient", R"j({})j",
     "below=Background,Layer 1 fill Gradient { stops: [(0.0, Color { mode: Rgb, c: [0.0, 0.0, 0.0, "
     "0.0], alpha: 1.0 }), (1.0, Color { mode: Rgb, c: [1.0, 1.0, 1.0, 0.0], alpha: 1.0 })], "
     "angle: 90.0, scale: 1.0, style: Linear, reverse: false, opacity_stops: [], midpoints: [], "
     "offset: (0.0, 0.0), dither: false, align: true } name=Gradient Fill 1 opacity=1 fill=1"},
    {"layer.newFillLayer.gradient",
     R"j({"from":"#ff0000","to":"#0000ff","angle":-45.5,"style":"radial","reverse":true})j",
     "below=Background,Layer 1 fill Gradient { stops: [(0.0, Color { mode: Rgb, c: [1.0, 0.0, 0.0, "
     "0.0], alpha: 1.0 }), (1.0, Color { mode: Rgb, c: [0.0, 0.0, 1.0, 0.0], alpha: 1.0 })], "
     "angle: -45.5, scale: 1.0, style: Radial, reverse: true, opacity_stops: [], midpoints: [], "
     "offset: (0.0, 0.0), dither: false, align: true } name=Gradient Fill 1 opacity=1 fill=1"},
    {"layer.newFillLayer.gradient", R"j({"angle":"90","style":"spiral","reverse":1})j",
     "below=Background,Layer 1 fill Gradient { stops: [(0.0, Color { mode: Rgb, c: [0.0, 0.0, 0.0, "
     "0.0], alpha: 1.0 }), (1.0, Color { mode: Rgb, c: [1.0, 1.0, 1.0, 0.0], alpha: 1.0 })], "
     "angle: 90.0, scale: 1.0, style: Linear, reverse: false, opacity_stops: [], midpoints: [], "
     "offset: (0.0, 0.0), dither: false, align: true } name=Gradient Fill 1 opacity=1 fill=1"},
    {"layer.newFillLayer.gradient", R"j({"angle":1000,"style":7})j",
     "below=Background,Layer 1 fill Gradient { stops: [(0.0, Color { mode: Rgb, c: [0.0, 0.0, 0.0, "
     "0.0], alpha: 1.0 }), (1.0, Color { mode: Rgb, c: [1.0, 1.0, 1.0, 0.0], alpha: 1.0 })], "
     "angle: 1000.0, scale: 1.0, style: Linear, reverse: false, opacity_stops: [], midpoints: [], "
     "offset: (0.0, 0.0), dither: false, align: true } name=Gradient Fill 1 opacity=1 fill=1"},
    {"layer.moveTo", R"j({"target":$bottom})j", "unchanged"},
    {"layer.moveTo", R"j({"target":$bottom,"position":"below"})j",
     "below=Layer 1 name=Background opacity=1 fill=1 locks=10100"},
    {"layer.moveTo", R"j({"layer":$bottom,"target":$top,"position":"into"})j",
     "error: target is not a group"},
    {"layer.moveTo", R"j({})j", "error: invalid parameters for `layer.moveTo`: missing `target`"},
    {"layer.moveTo", R"j({"target":"1"})j",
     "error: invalid parameters for `layer.moveTo`: missing `target`"},
    {"layer.moveTo", R"j({"target":-1})j",
     "error: invalid parameters for `layer.moveTo`: missing `target`"},
    {"layer.moveTo", R"j({"layer":$bottom,"target":$top,"position":"below"})j", "unchanged"},
    {"layer.moveTo", R"j({"layer":$top,"target":$bottom,"position":5})j", "unchanged"},
    {"layer.moveTo", R"j({"layer":$bottom,"target":$top,"position":"above"})j",
     "below=Layer 1 name=Background opacity=1 fill=1 locks=10100"},
    {"layer.moveTo", R"j({"layer":$top,"target":$bottom,"position":"sideways"})j", "unchanged"},
    {"layer.setProps", R"j({})j", "unchanged"},
    {"layer.setProps", R"j({"name":"Renamed"})j", "name=Renamed"},
    {"layer.setProps", R"j({"name":7})j", "unchanged"},
    {"layer.setProps", R"j({"visible":false})j", "visible=false"},
    {"layer.setProps", R"j({"visible":0})j", "unchanged"},
    {"layer.setProps", R"j({"opacity":0.25})j", "opacity=0.25"},
    {"layer.setProps", R"j({"opacity":1.5})j", "opacity=1"},
    {"layer.setProps", R"j({"opacity":-3})j", "opacity=0"},
    {"layer.setProps", R"j({"opacity":"0.2"})j", "unchanged"},
    {"layer.setProps", R"j({"opacity":3.5e38})j", "opacity=1"},
    {"layer.setProps", R"j({"fill":-3.5e38})j", "fill=0"},
    {"layer.setProps", R"j({"opacity":7})j", "opacity=1"},
    {"layer.setProps", R"j({"fill":0.75})j", "fill=0.75"},
    {"layer.setProps", R"j({"fill":-1})j", "fill=0"},
    {"layer.setProps", R"j({"fill":true})j", "unchanged"},
    {"layer.setProps", R"j({"blend":"Multiply"})j", "blend=4"},
    {"layer.setProps", R"j({"blend":"linear dodge (add)"})j", "blend=11"},
    {"layer.setProps", R"j({"blend":"Lighten More"})j",
     "error: invalid parameters for `layer.setProps`: unknown blend mode `Lighten More`"},
    {"layer.setProps", R"j({"blend":3})j", "unchanged"},
    {"layer.setProps", R"j({"clipped":true})j", "clipped=true"},
    {"layer.setProps", R"j({"clipped":"yes"})j", "unchanged"},
    {"layer.setProps", R"j({"locked":true})j", "locks=00001"},
    {"layer.setProps", R"j({"locked":1})j", "unchanged"},
    {"layer.setProps",
     R"j({"locks":{"transparency":true,"pixels":true,"position":true,"artboard":true}})j",
     "locks=11110"},
    {"layer.setProps", R"j({"locks":{"pixels":1}})j", "unchanged"},
    {"layer.setProps", R"j({"locks":{"pixel":true}})j",
     "error: invalid parameters for `layer.setProps`: unknown lock `pixel`"},
    {"layer.setProps", R"j({"locks":[true]})j", "unchanged"},
    {"layer.setProps", R"j({"locked":true,"locks":{"all":false}})j", "unchanged"},
    {"layer.setProps", R"j({"channels":[true,false,true]})j", "channels=2"},
    {"layer.setProps", R"j({"channels":[false,"x",false]})j", "channels=5"},
    {"layer.setProps", R"j({"channels":[]})j", "unchanged"},
    {"layer.setProps", R"j({"channels":true})j", "unchanged"},
    {"layer.setProps", R"j({"knockout":"deep"})j", "knockout=2"},
    {"layer.setProps", R"j({"knockout":"Deep"})j",
     "error: invalid parameters for `layer.setProps`: unknown knockout `Deep` (none, shallow, "
     "deep)"},
    {"layer.setProps", R"j({"knockout":2})j", "unchanged"},
    {"layer.setProps", R"j({"blendClipped":false,"blendInterior":true})j",
     "blendClipped=false blendInterior=true"},
    {"layer.setProps", R"j({"blendClipped":1,"blendInterior":"x"})j", "unchanged"},
    {"layer.setProps", R"j({"maskHidesEffects":true,"vectorMaskHidesEffects":true})j",
     "maskHides=true vectorMaskHides=true"},
    {"layer.setProps", R"j({"maskHidesEffects":1,"vectorMaskHidesEffects":null})j", "unchanged"},
    {"layer.setProps", R"j({"color":"violet"})j", "label=violet"},
    {"layer.setProps", R"j({"color":"  Grey "})j", "label=gray"},
    {"layer.setProps", R"j({"color":"pink"})j",
     "error: invalid parameters for `layer.setProps`: unknown color `pink` (none, red, orange, "
     "yellow, green, blue, violet, gray)"},
    {"layer.setProps", R"j({"color":null})j",
     "error: invalid parameters for `layer.setProps`: `color` must be a string"},
    {"layer.setProps", R"j({"color":3})j",
     "error: invalid parameters for `layer.setProps`: `color` must be a string"},
    {"layer.setProps", R"j({"name":"New","knockout":"Deep"})j",
     "error: invalid parameters for `layer.setProps`: unknown knockout `Deep` (none, shallow, "
     "deep)"},
    {"layer.setProps", R"j({"layer":"x","name":"By active"})j", "name=By active"},
    {"layer.setProps", R"j({"layer":-1,"name":"Negative"})j", "name=Negative"},
    {"layer.setProps", R"j({"layer":999,"name":"Missing"})j", "error: no such layer LayerId(999)"},
    {"layer.setProps", R"j({"layer":999,"blend":"Lighten More"})j",
     "error: no such layer LayerId(999)"},
    {"layer.setProps",
     R"j({"color":"pink","blend":"Lighten More","knockout":"x","locks":{"y":true}})j",
     "error: invalid parameters for `layer.setProps`: unknown blend mode `Lighten More`"},
    {"layer.setProps", R"j({"locks":{"y":true},"knockout":"x","color":1})j",
     "error: invalid parameters for `layer.setProps`: `color` must be a string"},
    {"layer.setProps", R"j({"locks":{"all":true},"locked":false})j", "locks=00001"},
    // Clone sources: each setting only when given, pairs of two numbers, the scale's left-out
    // items at 100%.
    {"cloneSource.set",
     R"j({"source":[10,20.5],"rotation":190,"flipH":true,"scale":[50],"layer":7})j",
     "=> "
     "{\"anchor\":null,\"flipH\":true,\"flipV\":false,\"height\":100.0,\"index\":0,\"layer\":7,"
     "\"offset\":null,\"rotation\":-170.0,\"source\":[10.0,20.5],\"width\":50.0}",
     true},
    {"cloneSource.set", R"j({"source":[1],"offset":[2,3]})j",
     "error: invalid parameters for `cloneSource.set`: set a `source` before an offset", true},
    {"cloneSource.set",
     R"j({"index":2,"source":[1,2,3],"layer":7,"width":-50,"height":"x","select":false})j",
     "=> "
     "{\"anchor\":null,\"flipH\":false,\"flipV\":false,\"height\":100.0,\"index\":2,\"layer\":7,"
     "\"offset\":null,\"rotation\":0.0,\"source\":[1.0,2.0],\"width\":-50.0}",
     true},
    {"cloneSource.set", R"j({"index":9,"source":[1,2]})j",
     "error: invalid parameters for `cloneSource.set`: index 9 out of range (0..5)", true},
    {"cloneSource.set", R"j({"index":1.0,"scale":"x","width":2000,"clear":false,"flipV":1})j",
     "=> "
     "{\"anchor\":null,\"flipH\":false,\"flipV\":false,\"height\":100.0,\"index\":0,\"layer\":null,"
     "\"offset\":null,\"rotation\":0.0,\"source\":null,\"width\":1000.0}",
     true},
    {"cloneSource.set", R"j({"source":[0,0],"layer":-3,"clear":true,"select":"no"})j",
     "=> "
     "{\"anchor\":null,\"flipH\":false,\"flipV\":false,\"height\":100.0,\"index\":0,\"layer\":null,"
     "\"offset\":null,\"rotation\":0.0,\"source\":null,\"width\":100.0}",
     true},
    {"cloneSource.select", R"j({})j",
     "error: invalid parameters for `cloneSource.select`: missing `index`", true},
    {"cloneSource.select", R"j({"index":1.0})j",
     "error: invalid parameters for `cloneSource.select`: missing `index`", true},
    {"cloneSource.select", R"j({"index":3})j",
     "=> "
     "{\"anchor\":null,\"flipH\":false,\"flipV\":false,\"height\":100.0,\"index\":3,\"layer\":null,"
     "\"offset\":null,\"rotation\":0.0,\"source\":null,\"width\":100.0}",
     true},
    {"cloneSource.overlay", R"j({"show":false,"opacity":150,"autoHide":1,"blend":"darken"})j",
     "=> "
     "{\"auto_hide\":true,\"blend\":\"darken\",\"clipped\":true,\"invert\":false,\"opacity\":100.0,"
     "\"show\":false}",
     true},
    {"cloneSource.overlay", R"j({"opacity":-3,"invert":true,"blend":"Darken"})j",
     "error: invalid parameters for `cloneSource.overlay`: unknown overlay mode `Darken` "
     "(normal|darken|lighten|difference)",
     true},
    // The group editing of the preset kinds: trimmed texts, a blank one missing.
    {"gradient.presets.edit", R"j({"action":"newGroup","name":"  Mine  "})j",
     "=> {\"group\":\"Mine\"}", true},
    {"gradient.presets.edit", R"j({"action":"newGroup","name":"   "})j", "=> {\"group\":\"Group\"}",
     true},
    {"gradient.presets.edit", R"j({"action":"newGroup","name":5})j", "=> {\"group\":\"Group\"}",
     true},
    {"gradient.presets.edit", R"j({"action":"rename","preset":"  ","name":"x"})j",
     "error: invalid parameters for `gradient.presets.edit`: missing `preset`", true},
    {"gradient.presets.edit", R"j({"action":"rename","preset":"x"})j",
     "error: invalid parameters for `gradient.presets.edit`: missing `name`", true},
    {"gradient.presets.edit", R"j({"action":"move","preset":"p"})j",
     "error: invalid parameters for `gradient.presets.edit`: missing `to`", true},
    {"gradient.presets.edit", R"j({"action":"move","preset":" nope ","to":"g","index":1})j",
     "error: invalid parameters for `gradient.presets.edit`: no preset \"nope\"", true},
    {"gradient.presets.edit", R"j({"action":"delete","preset":[" a ",3]})j",
     "error: invalid parameters for `gradient.presets.edit`: no preset \" a \"", true},
    {"gradient.presets.edit", R"j({"action":"delete","preset":[]})j", "=> {\"deleted\":0}", true},
    {"gradient.presets.edit", R"j({"action":"delete","preset":7})j",
     "error: invalid parameters for `gradient.presets.edit`: missing `preset`", true},
    {"gradient.presets.edit", R"j({"action":"renameGroup","name":"x"})j",
     "error: invalid parameters for `gradient.presets.edit`: missing `group`", true},
    {"gradient.presets.edit", R"j({"action":"renameGroup","group":"nope"})j",
     "error: invalid parameters for `gradient.presets.edit`: missing `name`", true},
    {"gradient.presets.edit", R"j({"action":"deleteGroup","group":" nope "})j",
     "error: invalid parameters for `gradient.presets.edit`: no group \"nope\"", true},
    {"style.presets.edit", R"j({"action":"newGroup","name":" Set "})j", "=> {\"group\":\"Set\"}",
     true},
    // The gradient and style commands: trimmed names, the stops read when given.
    {"gradient.presets.new", R"j({"name":"  Warm ","group":"  ","stops":["#ff0000","#0000ff"]})j",
     "=> {\"group\":\"Basics\",\"name\":\"Warm\"}", true},
    {"gradient.presets.new", R"j({"name":7,"stops":"x"})j",
     "error: invalid parameters for `gradient.presets.new`: missing `stops`", true},
    {"gradient.presets.new", R"j({"name":"   "})j", "=> {\"group\":\"Basics\",\"name\":\"Custom\"}",
     true},
    {"gradient.presets.select", R"j({"preset":" nope ","group":" A "})j",
     "error: invalid parameters for `gradient.presets.select`: no gradient preset \"nope\" (see "
     "gradient.presets.list)",
     true},
    {"gradient.presets.select",
     R"j({"preset":"  ","stops":["#000000","#ffffff"],"name":" Mine ","applyToLayer":0})j",
     "=> "
     "{\"current\":{\"name\":\"Mine\",\"stops\":[[0.0,\"#000000\"],[1.0,\"#ffffff\"]],"
     "\"transparency\":[]}}",
     true},
    {"gradient.presets.apply", R"j({"preset":"  ","stops":["#000000","#ffffff"],"angle":45})j",
     "below=Background,Layer 1 fill Gradient { stops: [(0.0, Color { mode: Rgb, c: [0.0, 0.0, 0.0, "
     "0.0], alpha: 1.0 }), (1.0, Color { mode: Rgb, c: [1.0, 1.0, 1.0, 0.0], alpha: 1.0 })], "
     "angle: 45.0, scale: 1.0, style: Linear, reverse: false, opacity_stops: [], midpoints: [], "
     "offset: (0.0, 0.0), dither: false, align: true } name=Gradient Fill 1 opacity=1 fill=1"},
    {"gradient.presets.edit", R"j({"action":"  "})j",
     "error: invalid parameters for `gradient.presets.edit`: missing `action`", true},
    {"gradient.presets.edit", R"j({"action":" newGroup "})j", "=> {\"group\":\"Group\"}", true},
    {"style.presets.edit", R"j({"action":5})j",
     "error: invalid parameters for `style.presets.edit`: missing `action`", true},
    {"style.presets.apply", R"j({"preset":" nope ","layers":"x","layer":-1})j",
     "error: invalid parameters for `style.presets.apply`: no style \"nope\" (see "
     "style.presets.list)",
     true},
    {"style.presets.apply", R"j({"preset":3})j",
     "error: invalid parameters for `style.presets.apply`: missing `preset`", true},
    {"style.presets.new", R"j({"name":" S ","includeEffects":false,"includeBlending":"x"})j",
     "=> {\"effects\":0,\"group\":\"Basics\",\"name\":\"S\"}", true},
    {"style.presets.new", R"j({"includeEffects":false,"includeBlending":false})j",
     "error: invalid parameters for `style.presets.new`: include effects and/or blending options",
     true},
    {"style.presets.new", R"j({"layer":-2,"fillOpacity":250,"blend":"multiply","group":" "})j",
     "=> {\"effects\":0,\"group\":\"Basics\",\"name\":\"Style\"}", true},
    {"style.presets.new", R"j({"layer":999})j", "error: no such layer LayerId(999)", true},
    {"style.presets.new", R"j({"effects":[[3]]})j",
     "error: invalid parameters for `style.presets.new`: each effect is [kind, params]", true},
    {"style.presets.new", R"j({"effects":"x","includeEffects":0})j",
     "=> {\"effects\":0,\"group\":\"Basics\",\"name\":\"Style\"}", true},
    // The composite pixel: coordinates rounded half away from zero, refused beyond 32 bits.
    {"document.pixel", R"j({"x":1.5,"y":-0.5})j", "=> [0.0,0.0,0.0,0.0]", true},
    {"document.pixel", R"j({"x":2147483647.4,"y":"a"})j", "=> [0.0,0.0,0.0,0.0]", true},
    {"document.pixel", R"j({"x":2147483647.5})j",
     "error: invalid parameters for `document.pixel`: x must fit in 32 bits", true},
    {"document.pixel", R"j({"x":true,"y":-1e300})j",
     "error: invalid parameters for `document.pixel`: y must fit in 32 bits", true},
    {"document.pixel", R"j({"x":18446744073709551615})j",
     "error: invalid parameters for `document.pixel`: x must fit in 32 bits", true},
    {"document.inspect", R"j({"document":5})j", "error: no active document", true},
    // Guide layouts: counts as unsigned integers up to 1000, sizes above 0, a margin of one
    // number or four.
    {"view.newGuideLayout", R"j({"columns":2.0,"rows":3,"width":-1,"gutter":"x","margin":1})j",
     "=> {\"horizontal\":4,\"vertical\":2}", true},
    {"view.newGuideLayout",
     R"j({"columns":2,"width":1,"rowGutter":2,"rows":2,"margin":[1,"a",2,3],"centerColumns":1})j",
     "=> {\"horizontal\":4,\"vertical\":4}", true},
    {"view.newGuideLayout", R"j({"columns":1,"margin":[1,2,3],"height":1e300})j",
     "=> {\"horizontal\":0,\"vertical\":2}", true},
    {"view.newGuideLayout", R"j({"columns":1001,"rows":5000})j",
     "error: invalid parameters for `view.newGuideLayout`: columns must be 1000 or fewer (got "
     "1001)",
     true},
    {"view.newGuideLayout", R"j({"columns":-1,"rows":18446744073709551615})j",
     "error: invalid parameters for `view.newGuideLayout`: rows must be 1000 or fewer (got "
     "18446744073709551615)",
     true},
    // The document tabs.
    {"document.activate", R"j({"document":"0"})j",
     "error: invalid parameters for `document.activate`: missing `document`"},
    {"document.activate", R"j({"document":0})j", "active=0 opacity=1 fill=1"},
    {"document.activate", R"j({"document":-1})j",
     "error: invalid parameters for `document.activate`: missing `document`"},
    {"document.move", R"j({"document":1,"to":true})j",
     "error: invalid parameters for `document.move`: `to` must be a tab index"},
    {"document.move", R"j({"document":0.5,"to":0})j",
     "error: invalid parameters for `document.move`: `document` must be a tab index"},
    {"document.move", R"j({"to":0})j", "documents=Doc,Other active=0 => {\"document\":0}", true},
    {"document.move", R"j({"document":null})j",
     "error: invalid parameters for `document.move`: `document` must be a tab index"},
    {"file.close", R"j({"document":-1})j", "documents=Other active=0 opacity=1 fill=1"},
    {"file.close", R"j({"document":0})j", "documents=Doc active=0"},
    {"file.new", R"j({"width":-5,"height":2.5,"mode":"grayscale","depth":16.0,"name":3})j",
     "documents=Other,Doc,Untitled active=2 below= name=Background opacity=1 fill=1 locks=10100 => "
     "{\"document\":2}",
     true},
    // The selection commands: their combining mode read leniently, their numbers as given.
    {"select.lasso", R"j({"points":[[0,0],[4,0],"x",[4,4]],"mode":"nope","feather":-1})j",
     "=> {\"selected\":true}", true},
    {"select.lasso", R"j({"points":[[0,0],[1],[2,2,2]]})j",
     "error: invalid parameters for `select.lasso`: needs at least 3 points", true},
    {"select.magicWand", R"j({"x":1.7,"y":"a","mode":"intersect","tolerance":-5})j",
     "=> {\"selected\":false}", true},
    {"select.magicWand", R"j({"x":1e300,"y":-1e300,"mode":3,"contiguous":"x"})j",
     "=> {\"selected\":true}", true},
    // Colours: "#rrggbb", "#rrggbbaa" or [r, g, b(, a)], anything else the command's default;
    // finite numbers and flags as given.
    {"tools.setColors", R"j({"foreground":"#ff000080","background":[0,0.5,1]})j",
     "fg=1,0,0,0.5019608 bg=0,0.5,1,1"},
    {"tools.setColors", R"j({"foreground":"zz","background":[1,2]})j", "unchanged"},
    {"tools.setColors", R"j({"foreground":[1,"x",0,0.25],"background":"##00ff00"})j",
     "fg=1,0,0,0.25 bg=0,1,0,1"},
    {"tools.setColors", R"j({"foreground":null,"background":7})j", "unchanged"},
    {"layer.newFillLayer.solidColor", R"j({"color":"#0000ff"})j",
     "below=Background,Layer 1 fill Solid(Color { mode: Rgb, c: [0.0, 0.0, 1.0, 0.0], alpha: 1.0 "
     "}) name=Color Fill 1 opacity=1 fill=1"},
    {"layer.newFillLayer.solidColor", R"j({"color":"blue"})j",
     "below=Background,Layer 1 fill Solid(Color { mode: Rgb, c: [0.0, 0.0, 0.0, 0.0], alpha: 1.0 "
     "}) name=Color Fill 1 opacity=1 fill=1"},
    {"layer.newFillLayer.gradient", R"j({"from":[1,0,0],"to":"x"})j",
     "below=Background,Layer 1 fill Gradient { stops: [(0.0, Color { mode: Rgb, c: [1.0, 0.0, 0.0, "
     "0.0], alpha: 1.0 }), (1.0, Color { mode: Rgb, c: [1.0, 1.0, 1.0, 0.0], alpha: 1.0 })], "
     "angle: 90.0, scale: 1.0, style: Linear, reverse: false, opacity_stops: [], midpoints: [], "
     "offset: (0.0, 0.0), dither: false, align: true } name=Gradient Fill 1 opacity=1 fill=1"},
    {"image.canvasSize", R"j({"width":40,"height":"x"})j",
     "=> {\"height\":32,\"offset\":[4,0],\"width\":40}", true},
    {"image.canvasSize", R"j({"width":36,"height":34,"anchor":"bottomRight","extensionColor":3})j",
     "=> {\"height\":34,\"offset\":[4,2],\"width\":36}", true},
    {"image.canvasSize", R"j({"width":36,"anchor":7,"extensionColor":"nope"})j",
     "=> {\"height\":32,\"offset\":[2,0],\"width\":36}", true},
    {"image.canvasSize", R"j({"width":1e300,"height":-8,"relative":true})j",
     "=> {\"height\":24,\"offset\":[149984,-4],\"width\":300000}", true},
    // Background jobs: null asks for every job as leaving the key out does.
    {"jobs.cancel", R"j({"job":null})j", "=> {\"cancelled\":0}", true},
    {"jobs.cancel", R"j({"job":"1"})j",
     "error: invalid parameters for `jobs.cancel`: `job` must be a job id", true},
    {"jobs.cancel", R"j({"job":-1})j",
     "error: invalid parameters for `jobs.cancel`: `job` must be a job id", true},
    {"jobs.cancel", R"j({"job":7})j", "error: no running job 7", true},
    // The marquee's corners: whole numbers (fractions rounded half away from zero) within 32
    // bits, each required in turn.
    {"select.rect", R"j({"x":1.5,"y":-2.5,"width":4,"height":30})j", "=> null", true},
    {"select.rect", R"j({"x":3e9,"y":"a"})j",
     "error: invalid parameters for `select.rect`: `x` = 3000000000 is outside the 32-bit "
     "coordinate range",
     true},
    {"select.rect", R"j({"x":"a","y":3e9})j",
     "error: invalid parameters for `select.rect`: missing `x`", true},
    {"select.rect", R"j({"x":0,"y":-2147483648,"width":1e300,"height":2})j",
     "error: invalid parameters for `select.rect`: `width` = 9223372036854775807 is outside the "
     "32-bit coordinate range",
     true},
    {"select.rect", R"j({"x":0,"y":0,"width":-5,"height":2,"feather":"x"})j", "=> null", true},
    {"select.rect", R"j({"x":0,"y":0,"width":4})j",
     "error: invalid parameters for `select.rect`: missing `height`", true},
    // Moves and crops by whole numbers within 32 bits, a key left out or no number as none.
    {"layer.translate", R"j({"dx":2.5,"dy":"x"})j", "=> null", true},
    {"layer.translate", R"j({"dx":0.4,"dy":-3e9})j",
     "error: invalid parameters for `layer.translate`: `dy` = -3000000000 is outside the 32-bit "
     "coordinate range",
     true},
    {"layer.translate", R"j({"dx":null,"dy":0})j", "=> null", true},
    {"image.crop", R"j({"x":1,"y":1.5,"width":8,"height":4.5})j",
     "=> {\"height\":5,\"width\":8,\"x\":1,\"y\":2}", true},
    {"image.crop", R"j({"x":1,"y":1,"width":8})j",
     "error: nothing to crop: pass x/y/width/height or make a selection", true},
    {"image.crop", R"j({"x":1,"y":1,"width":8,"height":1e10})j",
     "error: invalid parameters for `image.crop`: `height` = 10000000000 is outside the 32-bit "
     "coordinate range",
     true},
    {"layer.setProps", R"j({"frobnicate":true,"name":"Unknown key"})j", "name=Unknown key"},
    {"layer.setProps", R"j([1,2])j",
     "error: invalid parameters for `layer.setProps`: params must be a JSON object"},
    {"layer.setProps", R"j(null)j", "unchanged"},
};

// The expected texts also hold default names, the wording of errors and the fixture's layers, so a
// change to `Gradient Fill 1` or to a message makes rows fail here although the parameters are
// read as before.
TEST(DeclaredReadersTest, ReadAsTheHandWrittenReadersDid) {
  // A `std::string` is compared with a `const char*` here, which compares the characters and not
  // the addresses. EXPECT lets the loop go on, so one run lists each row that differs. The command
  // and its parameters go into the message because many rows share an outcome such as `unchanged`;
  // the parameters appear as written in the table, with `$bottom` and `$top` still in them.
  for (const ReadCase& c : kCases) EXPECT_EQ(outcome(c), c.outcome) << c.command << " " << c.params;
}

}  // namespace
}  // namespace declared_readers_test
}  // namespace corvanthel_engine
