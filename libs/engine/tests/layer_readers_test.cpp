// The layer commands read their parameters as they did before they read through their
// declarations: the placement of Copy Layers to Document, the Blend If ranges of Blending
// Options, and the keys that choose Layer Properties' undo label and the layers Duplicate and
// Delete act on. The outcomes were recorded from the hand-written readers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "reader_rows.hpp"

namespace corvanthel_engine {
namespace layer_readers_test {
namespace {

// The active document's undo label, its top-level layers by name (bottom first) and the top
// layer's Blend If ranges.
std::string layer_state(const Session& s) {
  // The state is read from the active document after a row has run, so a row that changed another
  // document would not show it here. The pointer stays owned by the session.
  const DocState* d = s.active_doc();
  // With no document open there is nothing to dereference below, so a fixed text is returned and a
  // row can still be compared.
  if (d == nullptr) return "no document";
  // Collects the names in document order with a comma between them and none at the ends. Two
  // layers read "Background,Layer 1", which matches the `layers=` part of the expected texts. A
  // layer inserted between others therefore shows its place as well as its name.
  std::string names;
  // This goes over the top level alone, so a group would appear by its own name without its
  // children. The separator is chosen by whether something was written before, which keeps the
  // first name free of a leading comma. An unnamed first layer would leave the text empty and so
  // lose the comma after it.
  for (const Layer& l : d->doc->layers) names += (names.empty() ? "" : ",") + l.name;
  // `back()` needs at least one layer. The row that tries to delete both layers expects a refusal,
  // "a document must keep at least one layer", which fits that need. The last layer is the
  // topmost, so after a duplicate the ranges shown are those of "Layer 1 copy". The field order
  // and the wording of this format are part of the expected strings in the tables, so a change
  // here means changing the rows too.
  return fmt::format("label={} layers={} blendIf={}", d->history.current_label(), names,
                     corvanthel_doc::debug_string(d->doc->layers.back().blend_if));
}

// Document 0 is "Other", document 1 the active one; the copies' placement shows in "offset".
const reader_rows::Row kCopyRows[] = {
    {"layer.copyToDocument", R"({"document":0,"at":[16,16]})",
     "=> {\"document\":0,\"layers\":[$id],\"offset\":[8,8]}"},
    {"layer.copyToDocument", R"({"document":0,"at":[1e7,-1e7]})",
     "=> {\"document\":0,\"layers\":[$id],\"offset\":[9999992,-10000008]}"},
    {"layer.copyToDocument", R"({"document":0,"at":[1.5e7,0]})",
     "error: invalid parameters for `layer.copyToDocument`: `at` must be [x, y] (pixels)"},
    {"layer.copyToDocument", R"({"document":0,"at":[1,2,3]})",
     "error: invalid parameters for `layer.copyToDocument`: `at` must be [x, y] (pixels)"},
    {"layer.copyToDocument", R"({"document":0,"at":[1,"x"]})",
     "error: invalid parameters for `layer.copyToDocument`: `at` must be [x, y] (pixels)"},
    {"layer.copyToDocument", R"({"document":0,"at":{"x":1,"y":2}})",
     "error: invalid parameters for `layer.copyToDocument`: `at` must be [x, y] (pixels)"},
    {"layer.copyToDocument", R"({"document":0,"at":null})",
     "error: invalid parameters for `layer.copyToDocument`: `at` must be [x, y] (pixels)"},
    {"layer.copyToDocument", R"({"document":0,"at":[3,4],"offset":"x"})",
     "=> {\"document\":0,\"layers\":[$id],\"offset\":[-5,-4]}"},
    {"layer.copyToDocument", R"({"document":0,"offset":[2.5,-2.5]})",
     "=> {\"document\":0,\"layers\":[$id],\"offset\":[3,-3]}"},
    {"layer.copyToDocument", R"({"document":0,"offset":[1]})",
     "error: invalid parameters for `layer.copyToDocument`: `offset` must be [x, y] (pixels)"},
    {"layer.copyToDocument", R"({"document":0,"offset":[-1e7,1e300]})",
     "error: invalid parameters for `layer.copyToDocument`: `offset` must be [x, y] (pixels)"},
    {"layer.copyToDocument", R"({"document":0,"center":"yes","at":[0,0]})",
     "=> {\"document\":0,\"layers\":[$id],\"offset\":[-8,-8]}"},
    {"layer.copyToDocument", R"({"document":0,"center":true,"offset":"x"})",
     "=> {\"document\":0,\"layers\":[$id],\"offset\":[8,8]}"},
    {"layer.copyToDocument", R"({"document":1,"at":"x"})",
     "error: invalid parameters for `layer.copyToDocument`: the destination is the source document "
     "(use layer.duplicate)"},
    {"layer.copyToDocument", R"({"document":0,"source":1,"at":"x","layers":"y"})",
     "error: invalid parameters for `layer.copyToDocument`: `layers` must be an array of layer "
     "ids"},
    {"layer.copyToDocument", R"({"document":-1})",
     "error: invalid parameters for `layer.copyToDocument`: `document` must be a document index"},
    {"layer.copyToDocument", R"({"document":1.0})",
     "error: invalid parameters for `layer.copyToDocument`: `document` must be a document index"},
    {"layer.copyToDocument", R"({"document":2})",
     "error: invalid parameters for `layer.copyToDocument`: no document 2 (there are 2)"},
    {"layer.copyToDocument", R"({"document":0,"source":0})",
     "error: invalid parameters for `layer.copyToDocument`: the destination is the source document "
     "(use layer.duplicate)"},
    {"layer.copyToDocument", R"({"document":0,"source":"x"})",
     "error: invalid parameters for `layer.copyToDocument`: `source` must be a document index"},
    {"layer.copyToDocument", R"({"document":0,"source":9,"layers":"x"})",
     "error: invalid parameters for `layer.copyToDocument`: no document 9 (there are 2)"},
    {"layer.copyToDocument", R"({"document":0,"layers":[]})",
     "error: invalid parameters for `layer.copyToDocument`: no layers to copy"},
    {"layer.copyToDocument", R"({"document":0,"layers":[$top,"x"]})",
     "error: invalid parameters for `layer.copyToDocument`: `layers` must be an array of layer "
     "ids"},
    {"layer.copyToDocument", R"({"document":0,"layers":[$top],"offset":[1,1]})",
     "=> {\"document\":0,\"layers\":[$id],\"offset\":[1,1]}"},
};

// Two numbers are doubled into black and white pairs: [10,200] becomes [10, 10] and [200, 200];
// four are taken as they are. Index 0 is the grey entry, and naming channel 3 fills 1 and 2 with
// full ranges. A channel of -1, true or 2.0 falls back to 0, whereas 4 and "alpha" are refused.
// Names ignore case, 0.5 rounds to 1, and the stray 7 in an array is skipped. The rows for null
// and [] start from ranges set earlier: null clears them, and [] expects a bare null result.
const reader_rows::Row kBlendIfRows[] = {
    {"layer.layerStyle.blendingOptions", R"({"blendIf":{"thisLayer":[10,200]}})",
     "=> null | label=Blending Options layers=Background,Layer 1 blendIf=BlendIf { ranges: "
     "[[BlendRange { black: [10, 10], white: [200, 200] }, BlendRange { black: [0, 0], white: "
     "[255, 255] }]] }"},
    {"layer.layerStyle.blendingOptions",
     R"({"blendIf":[{"channel":"Red","underlying":[0,10,240,255]}]})",
     "=> null | label=Blending Options layers=Background,Layer 1 blendIf=BlendIf { ranges: "
     "[[BlendRange { black: [0, 0], white: [255, 255] }, BlendRange { black: [0, 0], white: [255, "
     "255] }], [BlendRange { black: [0, 0], white: [255, 255] }, BlendRange { black: [0, 10], "
     "white: [240, 255] }]] }"},
    {"layer.layerStyle.blendingOptions", R"({"blendIf":{"channel":3,"thisLayer":[1,254]}})",
     "=> null | label=Blending Options layers=Background,Layer 1 blendIf=BlendIf { ranges: "
     "[[BlendRange { black: [0, 0], white: [255, 255] }, BlendRange { black: [0, 0], white: [255, "
     "255] }], [BlendRange { black: [0, 0], white: [255, 255] }, BlendRange { black: [0, 0], "
     "white: [255, 255] }], [BlendRange { black: [0, 0], white: [255, 255] }, BlendRange { black: "
     "[0, 0], white: [255, 255] }], [BlendRange { black: [1, 1], white: [254, 254] }, BlendRange { "
     "black: [0, 0], white: [255, 255] }]] }"},
    {"layer.layerStyle.blendingOptions", R"({"blendIf":{"channel":4}})",
     "error: invalid parameters for `layer.layerStyle.blendingOptions`: blendIf: unknown channel 4 "
     "for a Rgb document"},
    {"layer.layerStyle.blendingOptions", R"({"blendIf":{"channel":"alpha"}})",
     "error: invalid parameters for `layer.layerStyle.blendingOptions`: blendIf: unknown channel "
     "\"alpha\" for a Rgb document"},
    {"layer.layerStyle.blendingOptions", R"({"blendIf":{"channel":-1,"thisLayer":[5,6]}})",
     "=> null | label=Blending Options layers=Background,Layer 1 blendIf=BlendIf { ranges: "
     "[[BlendRange { black: [5, 5], white: [6, 6] }, BlendRange { black: [0, 0], white: [255, 255] "
     "}]] }"},
    {"layer.layerStyle.blendingOptions", R"({"blendIf":{"channel":true,"thisLayer":[5,6]}})",
     "=> null | label=Blending Options layers=Background,Layer 1 blendIf=BlendIf { ranges: "
     "[[BlendRange { black: [5, 5], white: [6, 6] }, BlendRange { black: [0, 0], white: [255, 255] "
     "}]] }"},
    {"layer.layerStyle.blendingOptions", R"({"blendIf":{"channel":2.0,"thisLayer":[5,6]}})",
     "=> null | label=Blending Options layers=Background,Layer 1 blendIf=BlendIf { ranges: "
     "[[BlendRange { black: [5, 5], white: [6, 6] }, BlendRange { black: [0, 0], white: [255, 255] "
     "}]] }"},
    {"layer.layerStyle.blendingOptions", R"({"blendIf":{"thisLayer":[20,10]}})",
     "error: invalid parameters for `layer.layerStyle.blendingOptions`: blendIf.thisLayer: "
     "expected [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh], 0..255, in increasing "
     "order (got [20,10])"},
    {"layer.layerStyle.blendingOptions", R"({"blendIf":{"thisLayer":[0,10,5,255]}})",
     "error: invalid parameters for `layer.layerStyle.blendingOptions`: blendIf.thisLayer: "
     "expected [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh], 0..255, in increasing "
     "order (got [0,10,5,255])"},
    {"layer.layerStyle.blendingOptions", R"({"blendIf":{"thisLayer":[0,256]}})",
     "error: invalid parameters for `layer.layerStyle.blendingOptions`: blendIf.thisLayer: "
     "expected [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh], 0..255, in increasing "
     "order (got [0,256])"},
    {"layer.layerStyle.blendingOptions", R"({"blendIf":{"thisLayer":[0,1,2]}})",
     "error: invalid parameters for `layer.layerStyle.blendingOptions`: blendIf.thisLayer: "
     "expected [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh], 0..255, in increasing "
     "order (got [0,1,2])"},
    {"layer.layerStyle.blendingOptions", R"({"blendIf":{"underlying":"x"}})",
     "error: invalid parameters for `layer.layerStyle.blendingOptions`: blendIf.underlying: "
     "expected [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh], 0..255, in increasing "
     "order (got \"x\")"},
    {"layer.layerStyle.blendingOptions", R"({"blendIf":{"thisLayer":[0.5,254.49]}})",
     "=> null | label=Blending Options layers=Background,Layer 1 blendIf=BlendIf { ranges: "
     "[[BlendRange { black: [1, 1], white: [254, 254] }, BlendRange { black: [0, 0], white: [255, "
     "255] }]] }"},
    {"layer.layerStyle.blendingOptions", R"({"blendIf":{"thisLayer":null}})",
     "error: invalid parameters for `layer.layerStyle.blendingOptions`: blendIf.thisLayer: "
     "expected [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh], 0..255, in increasing "
     "order (got null)"},
    {"layer.layerStyle.blendingOptions",
     R"({"blendIf":[7,{"channel":"grey","thisLayer":[1,2]},{"channel":"BLUE","thisLayer":[3,4]}]})",
     "=> null | label=Blending Options layers=Background,Layer 1 blendIf=BlendIf { ranges: "
     "[[BlendRange { black: [1, 1], white: [2, 2] }, BlendRange { black: [0, 0], white: [255, 255] "
     "}], [BlendRange { black: [0, 0], white: [255, 255] }, BlendRange { black: [0, 0], white: "
     "[255, 255] }], [BlendRange { black: [0, 0], white: [255, 255] }, BlendRange { black: [0, 0], "
     "white: [255, 255] }], [BlendRange { black: [3, 3], white: [4, 4] }, BlendRange { black: [0, "
     "0], white: [255, 255] }]] }"},
    {"layer.layerStyle.blendingOptions", R"({"blendIf":null})",
     "=> null | label=Blending Options layers=Background,Layer 1 blendIf=BlendIf { ranges: [] }",
     "layer.layerStyle.blendingOptions", R"({"blendIf":{"thisLayer":[10,200]}})"},
    {"layer.layerStyle.blendingOptions", R"({"blendIf":[]})", "=> null",
     "layer.layerStyle.blendingOptions", R"({"blendIf":{"thisLayer":[10,200]}})"},
    {"layer.layerStyle.blendingOptions",
     R"({"blendIf":[{"thisLayer":[1,2]},{"underlying":[1,2],"thisLayer":"x"}]})",
     "error: invalid parameters for `layer.layerStyle.blendingOptions`: blendIf.thisLayer: "
     "expected [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh], 0..255, in increasing "
     "order (got \"x\")"},
    {"layer.layerStyle.blendingOptions", R"({"blendIf":{"thisLayer":"x"},"channels":"x"})",
     "error: invalid parameters for `layer.layerStyle.blendingOptions`: blendIf.thisLayer: "
     "expected [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh], 0..255, in increasing "
     "order (got \"x\")"},
    {"layer.layerStyle.blendingOptions",
     R"({"blendIf":{"thisLayer":[1,2],"underlying":[3,4]},"blend":"nope"})",
     "error: invalid parameters for `layer.layerStyle.blendingOptions`: unknown blend mode `nope`"},
};

// The undo label follows the keys given (Visibility for "visible" alone), and Duplicate and
// Delete act on every selected layer unless a layer is named.
const reader_rows::Row kPropsRows[] = {
    {"layer.setProps", R"({"visible":false})",
     "=> null | label=Layer Visibility layers=Background,Layer 1 blendIf=BlendIf { ranges: [] }"},
    {"layer.setProps", R"({"visible":false,"layer":$top})",
     "=> null | label=Layer Visibility layers=Background,Layer 1 blendIf=BlendIf { ranges: [] }"},
    {"layer.setProps", R"({"visible":false,"coalesce":true})",
     "=> null | label=Layer Visibility layers=Background,Layer 1 blendIf=BlendIf { ranges: [] }"},
    {"layer.setProps", R"({"visible":false,"opacity":0.5})",
     "=> null | label=Layer Properties layers=Background,Layer 1 blendIf=BlendIf { ranges: [] }"},
    {"layer.setProps", R"({"visible":false,"unknown":1})",
     "=> null | label=Layer Properties layers=Background,Layer 1 blendIf=BlendIf { ranges: [] }"},
    {"layer.setProps", R"({"opacity":0.25})",
     "=> null | label=Layer Properties layers=Background,Layer 1 blendIf=BlendIf { ranges: [] }"},
    {"layer.setProps", R"({"visible":"x"})",
     "=> null | label=Layer Visibility layers=Background,Layer 1 blendIf=BlendIf { ranges: [] }"},
    {"layer.setProps", R"({"visible":null})",
     "=> null | label=Layer Visibility layers=Background,Layer 1 blendIf=BlendIf { ranges: [] }"},
    {"layer.setProps", R"({"clipped":"x","visible":true})",
     "=> null | label=Layer Properties layers=Background,Layer 1 blendIf=BlendIf { ranges: [] }"},
    {"layer.duplicate", R"({})",
     "=> {\"layers\":[$id,$id]} | label=Duplicate Layers layers=Background,Background copy,Layer "
     "1,Layer 1 copy blendIf=BlendIf { ranges: [] }",
     "layer.addBelowToSelection"},
    {"layer.duplicate", R"({"layer":$top})",
     "=> {\"layer\":$id} | label=Duplicate Layer layers=Background,Layer 1,Layer 1 copy "
     "blendIf=BlendIf { ranges: [] }",
     "layer.addBelowToSelection"},
    {"layer.duplicate", R"({"layer":null})",
     "=> {\"layer\":$id} | label=Duplicate Layer layers=Background,Background copy,Layer 1 "
     "blendIf=BlendIf { ranges: [] }",
     "layer.addBelowToSelection"},
    {"layer.delete", R"({})", "error: a document must keep at least one layer",
     "layer.addBelowToSelection"},
    {"layer.delete", R"({"layer":$top})",
     "=> null | label=Delete Layer layers=Background blendIf=BlendIf { ranges: [] }",
     "layer.addBelowToSelection"},
    {"layer.delete", R"({"layer":"x"})",
     "=> null | label=Delete Layer layers=Layer 1 blendIf=BlendIf { ranges: [] }",
     "layer.addBelowToSelection"},
};

// `at` gives the point where the copied content's centre goes: the centre is at 8, 8, so [16,16]
// gives offset [8,8] and [3,4] gives [-5,-4]. It wins over `offset`, whose bad value is then not
// looked at, and so does a true `center`. Offsets round half away from zero, 2.5 to 3 and -2.5 to
// -3. A magnitude of 1e7 passes and 1.5e7 does not. The rows with two bad keys fix the order of
// checks: documents first, then `layers`, then the placement. No observer is given, since the
// result itself carries the offset.
TEST(LayerReadersTest, CopyPlacementReadsAsBefore) { reader_rows::expect_rows(kCopyRows); }

// The result of this command is null in the rows that succeed, so it tells nothing about the
// ranges that were stored. The rows are therefore compared together with the observed state, which
// prints the top layer's ranges after the command. Rows that fail expect just the error text.
// Where several keys are present, a bad `blendIf` is reported ahead of a bad `channels`, while a
// good `blendIf` still lets an unknown `blend` fail the command.
TEST(LayerReadersTest, BlendIfRangesReadAsBefore) {
  // `layer_state` is passed as the observer, and its text is what follows the bar in the expected
  // strings. An array is read entry by entry, and a later bad entry fails the whole command: in
  // the row with [1,2] first and "x" second, the error is the outcome even though the first entry
  // was valid.
  reader_rows::expect_rows(kBlendIfRows, {.observe = layer_state});
}

// The label depends on which keys are present and not on their values: `visible` given as "x" or
// null still yields "Layer Visibility". `layer` and `coalesce` beside it don't count, but
// `opacity`, `clipped` or even an unknown key turn the label into "Layer Properties". Replacing
// the test for a key's presence with one for a readable value would change the labels in those
// rows.
TEST(LayerReadersTest, PropertiesLabelsAndTargetsFollowTheKeysGivenAsBefore) {
  // The rows for Duplicate and Delete first run "layer.addBelowToSelection", which selects both
  // layers and makes Background the active one. Without a `layer` key both are acted on, so
  // Duplicate makes two copies and Delete is refused. A key that is present but holds no usable
  // id, null for Duplicate or "x" for Delete, means the active layer alone: Background is copied
  // or removed, and Layer 1 is left as it was. With the id of the top layer, that layer is the one
  // affected, although it is not active.
  reader_rows::expect_rows(kPropsRows, {.observe = layer_state});
}

}  // namespace
}  // namespace layer_readers_test
}  // namespace corvanthel_engine
