// The caret commands of type layers read their parameters as they did before they read through
// their declarations: required indices and finite numbers, a layer that may be left out or null,
// each refused in the order the commands check them. The outcomes were recorded from the
// hand-written readers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "reader_rows.hpp"

namespace corvanthel_engine {
namespace type_readers_test {
namespace {

// The active layer's name and, for a type layer, its text, shape, transform and anti-aliasing,
// with an FNV-1a hash of its whole debug form (its rendered pixels left out), which holds every
// run's and paragraph's style.
std::string type_layer(const Session& s) {
  // The session may have no open document, so the pointer is tested before anything is read
  // through it; a row then still gets a text to compare instead of a crash.
  const DocState* d = s.active_doc();
  if (d == nullptr || !d->active_layer()) return "no layer";
  // Dereferencing the active layer is allowed only because the line above has returned when it is
  // unset.
  const Layer* layer = d->doc->layer(*d->active_layer());
  // An active id that the document does not resolve gives the same text as having no active layer,
  // so a row cannot tell the two apart.
  if (layer == nullptr) return "no layer";
  // `get_if` yields null when the layer holds another kind of content, where `std::get` would
  // throw. Such a layer is reported by its name alone, so a row whose command leaves another layer
  // active still has something to compare.
  const auto* t = std::get_if<corvanthel_doc::text::TextLayer>(&layer->content.kind);
  if (t == nullptr) return "layer " + layer->name;
  // The resets below need a layer they can change, and the one in the document is const. Working
  // on a copy keeps observing a row from altering what it observes.
  corvanthel_doc::text::TextLayer kept = *t;
  // The cache is derived from the other fields, and whether it is filled depends on when the layer
  // was last rendered. Left in, it could change the hash of a layer whose text and styles are the
  // same.
  kept.cache.reset();
  // This has to go before the hash is taken as well, so that the recorded values do not depend on
  // it.
  kept.psd_raw.reset();
  // The 64-bit FNV offset basis, the state before any byte is mixed in. The type must be exactly
  // 64 bits and unsigned: the multiplication below relies on wrapping modulo 2^64, which is
  // defined for unsigned types only.
  std::uint64_t hash = 0xcbf29ce484222325u;
  // Each byte is xored in before the multiplication, the order that makes this FNV-1a and not
  // FNV-1. The cast matters for bytes above 0x7f, which non-ASCII text has in UTF-8: where `char`
  // is signed, 0xc3 would widen to 0xffffffffffffffc3 and flip the upper bits, so the recorded
  // hashes would hold on some platforms only.
  for (const char c : corvanthel_doc::text::debug_string(kept))
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  // The last two of the six numbers are the offset: creating "Hi" with `x` 10 and `y` 20 is
  // recorded as m=[1,0,0,1,10,20].
  const auto& m = kept.transform.m;
  // Changing this format changes every recorded row that shows a layer. The name comes from the
  // layer and not from its text content, so it is outside the hash: the edits that end as "Named"
  // and as "New" share one hash because their text is the same. `{:016x}` keeps leading zeros, as
  // in #050575b40395eda2. The anti-aliasing mode is printed as its enum number, 4 on the layers
  // created here and 2 after an edit to "crisp".
  return fmt::format("{} \"{}\" {} m=[{},{},{},{},{},{}] aa={} runs={} #{:016x}", layer->name,
                     kept.text, corvanthel_doc::text::debug_string(kept.shape), m[0], m[1], m[2],
                     m[3], m[4], m[5], static_cast<int>(kept.antialias), kept.runs.size(), hash);
}

// New Type Layer: the orientation refused first, then the size and tracking, then a box whose
// sides are not positive; a text, a name, a position and the character and paragraph keys.
const reader_rows::Row kCreateRows[] = {
    {"type.create", R"({})",
     "=> {\"bounds\":[0,0,0,0],\"layer\":$id} | Type Layer \"\" Point m=[1,0,0,1,0,0] aa=4 runs=1 "
     "#f3f5cbc010505464"},
    {"type.create", R"({"text":"Hi","x":10,"y":20})",
     "=> {\"bounds\":[11,11,21,20],\"layer\":$id} | Hi \"Hi\" Point m=[1,0,0,1,10,20] aa=4 runs=1 "
     "#dc2ae57e975b3e62"},
    {"type.create", R"({"text":5,"x":"a","y":null})",
     "=> {\"bounds\":[0,0,0,0],\"layer\":$id} | Type Layer \"\" Point m=[1,0,0,1,0,0] aa=4 runs=1 "
     "#f3f5cbc010505464"},
    {"type.create", R"({"orientation":"vertical","text":"V"})",
     "=> {\"bounds\":[-5,0,5,8],\"layer\":$id} | V \"V\" Point m=[1,0,0,1,0,0] aa=4 runs=1 "
     "#e231e275f380e4fc"},
    {"type.create", R"({"orientation":"sideways"})",
     "error: invalid parameters for `type.create`: orientation must be horizontal or vertical"},
    {"type.create", R"({"orientation":3,"size":0})",
     "error: invalid parameters for `type.create`: orientation must be horizontal or vertical"},
    {"type.create", R"({"size":0,"box":[0,0,0,0]})",
     "error: invalid parameters for `type.create`: size must be between 0.1 and 1296 pt"},
    {"type.create", R"({"size":"x"})",
     "error: invalid parameters for `type.create`: size must be between 0.1 and 1296 pt"},
    {"type.create", R"({"tracking":1e9})",
     "error: invalid parameters for `type.create`: tracking must be between -1000 and 10000 "
     "(1/1000 em)"},
    {"type.create", R"({"box":[0,0,0,10]})",
     "error: invalid parameters for `type.create`: box width and height must be positive"},
    {"type.create", R"({"box":[1,2,30,"x"]})",
     "error: invalid parameters for `type.create`: box width and height must be positive"},
    {"type.create", R"({"box":[1,2,30,40],"text":"Box","x":9})",
     "=> {\"bounds\":[2,2,22,11],\"layer\":$id} | Box \"Box\" Box { x: 0.0, y: 0.0, width: 30.0, "
     "height: 40.0 } m=[1,0,0,1,1,2] aa=4 runs=1 #8cd7476fc219178e"},
    {"type.create", R"({"box":[1,2],"text":"Two","x":4})",
     "=> {\"bounds\":[4,-9,28,1],\"layer\":$id} | Two \"Two\" Point m=[1,0,0,1,4,0] aa=4 runs=1 "
     "#6c7a325881bde35a"},
    {"type.create", R"({"name":"N","text":"T"})",
     "=> {\"bounds\":[0,-9,8,0],\"layer\":$id} | N \"T\" Point m=[1,0,0,1,0,0] aa=4 runs=1 "
     "#c65b0ca4b04ac678"},
    {"type.create", R"({"name":5,"text":"T"})",
     "=> {\"bounds\":[0,-9,8,0],\"layer\":$id} | T \"T\" Point m=[1,0,0,1,0,0] aa=4 runs=1 "
     "#c65b0ca4b04ac678"},
    {"type.create",
     R"({"text":"A","font":"Nope","size":20,"color":"#00ff00","align":"center","tracking":50})",
     "=> {\"bounds\":[-8,-15,7,0],\"layer\":$id} | A \"A\" Point m=[1,0,0,1,0,0] aa=4 runs=1 "
     "#fd932fd6d9f01354"},
    {"type.create",
     R"({"text":"A","kerning":"optical","leading":"auto","baselineShift":2,"horizontalScale":50,"fontStyle":"Bold Italic","caps":"all","features":{"liga":0}})",
     "=> {\"bounds\":[0,-11,5,-2],\"layer\":$id} | A \"A\" Point m=[1,0,0,1,0,0] aa=4 runs=1 "
     "#afde6a87c45af315"},
};

// Edit Type, each on a new type layer holding "Hello": the layer first, then the kerning, the
// size and tracking, the runs and the kerning pair, each refused in that order.
const reader_rows::Row kEditRows[] = {
    {"type.edit", R"({"text":"Bye"})",
     "=> ok | Bye \"Bye\" Point m=[1,0,0,1,0,0] aa=4 runs=1 #e7aa69ad4f9899c0", "type.create",
     R"({"text":"Hello"})"},
    {"type.edit", R"({"text":7})", "=> ok", "type.create", R"({"text":"Hello"})"},
    {"type.edit", R"({"replace":{"start":1,"end":3,"text":"ipp"}})",
     "=> ok | Hipplo \"Hipplo\" Point m=[1,0,0,1,0,0] aa=4 runs=1 #cf1139a19f000496", "type.create",
     R"({"text":"Hello"})"},
    {"type.edit", R"({"replace":{"start":3,"end":1,"text":5}})", "=> ok", "type.create",
     R"({"text":"Hello"})"},
    {"type.edit", R"({"runs":[{"start":0,"end":2,"size":30},7]})",
     "=> ok | Hello \"Hello\" Point m=[1,0,0,1,0,0] aa=4 runs=2 #b8899a5594dd5829", "type.create",
     R"({"text":"Hello"})"},
    {"type.edit", R"({"runs":[{"start":3,"end":1}]})",
     "error: invalid parameters for `type.edit`: runs[0]: `end` (1) is before `start` (3)",
     "type.create", R"({"text":"Hello"})"},
    {"type.edit", R"({"runs":[5,{"kerning":"bogus"}]})",
     "error: invalid parameters for `type.edit`: kerning must be a number (1/1000 em) or "
     "\"metrics\", \"optical\" or \"off\"",
     "type.create", R"({"text":"Hello"})"},
    {"type.edit", R"({"runs":[{"size":0}],"kernPair":{"at":"x"}})",
     "error: invalid parameters for `type.edit`: size must be between 0.1 and 1296 pt",
     "type.create", R"({"text":"Hello"})"},
    {"type.edit", R"({"kerning":20000,"size":0})",
     "error: invalid parameters for `type.edit`: kerning must be between -1000 and 10000 (1/1000 "
     "em)",
     "type.create", R"({"text":"Hello"})"},
    {"type.edit", R"({"kerning":"off","range":[0,2]})",
     "=> ok | Hello \"Hello\" Point m=[1,0,0,1,0,0] aa=4 runs=2 #ba0a0577122691a5", "type.create",
     R"({"text":"Hello"})"},
    {"type.edit", R"({"kerning":-50})",
     "=> ok | Hello \"Hello\" Point m=[1,0,0,1,0,0] aa=4 runs=1 #050575b40395eda2", "type.create",
     R"({"text":"Hello"})"},
    {"type.edit", R"({"kernPair":{"at":1,"by":50}})",
     "=> ok | Hello \"Hello\" Point m=[1,0,0,1,0,0] aa=4 runs=2 #7eb044c5e82353cc", "type.create",
     R"({"text":"Hello"})"},
    {"type.edit", R"({"kernPair":{"at":1,"by":1e9}})",
     "error: invalid parameters for `type.edit`: kernPair.by must be a number of 1/1000 em",
     "type.create", R"({"text":"Hello"})"},
    {"type.edit", R"({"kernPair":{"at":0,"by":5}})",
     "error: invalid parameters for `type.edit`: kernPair needs a caret between two characters",
     "type.create", R"({"text":"Hello"})"},
    {"type.edit", R"({"kernPair":5})",
     "error: invalid parameters for `type.edit`: kernPair.at must be a caret position (character "
     "index)",
     "type.create", R"({"text":"Hello"})"},
    {"type.edit", R"({"box":[0,0,50,20]})",
     "=> ok | Hello \"Hello\" Box { x: 0.0, y: 0.0, width: 50.0, height: 20.0 } m=[1,0,0,1,0,0] "
     "aa=4 runs=1 #106458eb5943abe2",
     "type.create", R"({"text":"Hello"})"},
    {"type.edit", R"({"box":[3,4,-5,"x"]})",
     "=> ok | Hello \"Hello\" Box { x: 0.0, y: 0.0, width: 1.0, height: 1.0 } m=[1,0,0,1,3,4] aa=4 "
     "runs=1 #154075f4203fbfd0",
     "type.create", R"({"text":"Hello"})"},
    {"type.edit", R"({"point":[5,5],"move":[3,4]})",
     "=> ok | Hello \"Hello\" Point m=[1,0,0,1,8,9] aa=4 runs=1 #1d7ec74d814128d1", "type.create",
     R"({"text":"Hello"})"},
    {"type.edit", R"({"transform":[2,0,0,2,9,"x"]})",
     "=> ok | Hello \"Hello\" Point m=[2,0,0,2,9,0] aa=4 runs=1 #294157bd4d51f689", "type.create",
     R"({"text":"Hello"})"},
    {"type.edit", R"({"transform":[2,0,0,2,9]})", "=> ok", "type.create", R"({"text":"Hello"})"},
    {"type.edit", R"({"antialias":"crisp"})",
     "=> ok | Hello \"Hello\" Point m=[1,0,0,1,0,0] aa=2 runs=1 #9faaa4bfec14cbfd", "type.create",
     R"({"text":"Hello"})"},
    {"type.edit", R"({"antialias":"bogus"})", "=> ok", "type.create", R"({"text":"Hello"})"},
    {"type.edit", R"({"name":"Named","text":"New"})",
     "=> ok | Named \"New\" Point m=[1,0,0,1,0,0] aa=4 runs=1 #e4f15098560c284e", "type.create",
     R"({"text":"Hello"})"},
    {"type.edit", R"({"name":3,"text":"New"})",
     "=> ok | New \"New\" Point m=[1,0,0,1,0,0] aa=4 runs=1 #e4f15098560c284e", "type.create",
     R"({"text":"Hello"})"},
    {"type.edit", R"({"layer":999,"text":"x"})", "error: no such layer LayerId(999)", "type.create",
     R"({"text":"Hello"})"},
    {"type.edit", R"({"layer":$bottom,"text":"x"})", "error: layer …", "type.create",
     R"({"text":"Hello"})"},
    {"type.edit", R"({"layer":$bottom,"size":0})",
     "error: invalid parameters for `type.edit`: size must be between 0.1 and 1296 pt",
     "type.create", R"({"text":"Hello"})"},
    {"type.edit", R"({"layer":"x","text":"Z","size":40,"align":"right"})",
     "=> ok | Z \"Z\" Point m=[1,0,0,1,0,0] aa=4 runs=1 #a32d034bfc597a6a", "type.create",
     R"({"text":"Hello"})"},
};

// Both tables pin how lenient these two commands are, which is easy to lose when a reader is
// tightened. A value of the wrong type is mostly passed over and not refused: a `name` of 5 leaves
// the layer named after its text, and `"layer":"x"` in an edit falls back to the active layer. The
// caret commands refuse that same `layer`. After a deliberate change of behaviour the expected
// texts, hashes included, have to be recorded again.
TEST(TypeReadersTest, CreateAndEditReadAsBefore) {
  // `$id` stands where the result carries the new layer's id. The box rows show three outcomes.
  // [1,2,30,40] makes a 30 by 40 box whose corner goes into the transform as 1,2, and the `x` of 9
  // beside it has no effect. [1,2] is too short to be a box, so the text becomes point text at `x`
  // 4. [1,2,30,"x"] has four entries but no positive height, so it is refused. The row with
  // `orientation` 3 and `size` 0 fixes the order: only the orientation is reported.
  reader_rows::expect_rows(kCreateRows, {.observe = type_layer});
  // With `shows_result` off the rows expect "=> ok" in place of the result's JSON. A row that ends
  // there, such as `text` 7 or a `transform` of five numbers, is an edit that was accepted but
  // changed nothing. Unlike creation, an edit takes a box with bad sides and makes them 1:
  // [3,4,-5,"x"] gives a 1 by 1 box at 3,4. `point` is applied before `move`, so [5,5] and [3,4]
  // end at 8,9. A replace of 1 to 3 in "Hello" by "ipp" gives "H" + "ipp" + "lo".
  reader_rows::expect_rows(kEditRows, {.observe = type_layer, .shows_result = false});
}

// Each on a new type layer, the active one.
const reader_rows::Row kCaretRows[] = {
    {"type.hitTest", R"({})", "error: invalid parameters for `type.hitTest`: missing `x`",
     "type.create"},
    {"type.hitTest", R"({"x":"a","y":1})",
     "error: invalid parameters for `type.hitTest`: `x` must be a finite number", "type.create"},
    {"type.hitTest", R"({"x":1})", "error: invalid parameters for `type.hitTest`: missing `y`",
     "type.create"},
    {"type.hitTest", R"({"x":1,"y":2,"layer":"x"})",
     "error: invalid parameters for `type.hitTest`: `layer` must be a layer id", "type.create"},
    {"type.hitTest", R"({"x":1,"y":2,"layer":-1})",
     "error: invalid parameters for `type.hitTest`: `layer` must be a layer id", "type.create"},
    {"type.hitTest", R"({"x":1,"y":2,"layer":null})",
     "error: invalid parameters for `type.hitTest`: no type layer under the point", "type.create"},
    {"type.caret", R"({})", "error: invalid parameters for `type.caret`: missing `index`",
     "type.create"},
    {"type.caret", R"({"index":-1,"layer":"x"})",
     "error: invalid parameters for `type.caret`: `index` must be a character index",
     "type.create"},
    {"type.caret", R"({"index":1.0})",
     "error: invalid parameters for `type.caret`: `index` must be a character index",
     "type.create"},
    {"type.caret", R"({"index":0})",
     "=> {\"index\":0,\"line\":0,\"segment\":[[0.0,-11.625],[0.0,2.8977272510528564]]}",
     "type.create"},
    {"type.caret", R"({"index":0,"layer":"x"})",
     "error: invalid parameters for `type.caret`: `layer` must be a layer id", "type.create"},
    {"type.caret", R"({"index":0,"layer":null})",
     "=> {\"index\":0,\"line\":0,\"segment\":[[0.0,-11.625],[0.0,2.8977272510528564]]}",
     "type.create"},
    {"type.caret", R"({"index":99})",
     "error: invalid parameters for `type.caret`: index 99 is past the end of the text (0 "
     "characters)",
     "type.create"},
    {"type.navigate", R"({"index":0})",
     "error: invalid parameters for `type.navigate`: missing `move`", "type.create"},
    {"type.navigate", R"({"index":0,"move":5,"x":"a"})",
     "error: invalid parameters for `type.navigate`: missing `move`", "type.create"},
    {"type.navigate", R"({"index":0,"move":"end","x":null})", "=> {\"index\":0}", "type.create"},
    {"type.navigate", R"({"index":0,"move":"lineNext","x":"a","layer":"x"})",
     "error: invalid parameters for `type.navigate`: `x` must be a finite number", "type.create"},
    {"type.navigate", R"({"index":0,"move":"lineNext","x":3})", "=> {\"index\":0}", "type.create"},
    {"type.navigate", R"({"index":"x","move":"end"})",
     "error: invalid parameters for `type.navigate`: `index` must be a character index",
     "type.create"},
    {"type.navigate", R"({"index":0,"move":"bogus"})",
     "error: invalid parameters for `type.navigate`: move \"bogus\" must be wordPrev, wordNext, "
     "linePrev, lineNext, lineStart, lineEnd, start or end",
     "type.create"},
    {"type.navigate", R"({"index":0,"move":"end","layer":5.5})",
     "error: invalid parameters for `type.navigate`: `layer` must be a layer id", "type.create"},
};

// The setup creates a layer without parameters, so its text is empty: index 0 is the one valid
// caret, it still has a segment with height, and 99 is refused as past 0 characters. Rows with two
// bad values fix the order of the checks: `index` before `layer` for the caret, and `move` before
// `x` before `layer` for navigation. An index written 1.0 is refused although its value is whole.
// A null `layer` counts as left out, so the hit test goes on to search and finds nothing under the
// point.
TEST(TypeReadersTest, CaretCommandsReadAsBefore) { reader_rows::expect_rows(kCaretRows); }

}  // namespace
}  // namespace type_readers_test
}  // namespace corvanthel_engine
