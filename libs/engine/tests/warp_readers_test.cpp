// The warp commands read their parameters as they did before they read through their
// declarations: a full warp object before a style, a style before a mesh or a grid, a mesh only
// for a custom warp, the box and the layer before the warp's keys are refused, and the grid's
// size in its number and text forms. The outcomes were recorded from the hand-written readers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "reader_rows.hpp"

namespace corvanthel_engine {
namespace warp_readers_test {
namespace {

// The top layer's warped square: its content bounds and its summed alpha over the canvas.
std::string warped_square(const Session& s) {
  // The observer looks at the last layer of the list, whichever layer a row names. In the row that
  // warps `$bottom` the changed layer is therefore not the one read here, and that row states no
  // bounds and no alpha.
  const auto* pixels = s.active_doc()->doc->layers.back().content.pixels();
  // A top layer without pixels gives this text instead of a null dereference, so such a row fails
  // with a readable difference.
  if (pixels == nullptr) return "no pixels";
  // Bounds alone would miss a change inside the shape, so the coverage is summed too. The plain
  // square over 4..12 would give 8 × 8 = 64, and the rows with the default arc reach 104.31.
  double alpha = 0;
  std::array<float, 4> rgba{};
  // The sum covers the 32 × 32 canvas, while the bounds below are not cut to it. The default arc
  // ends at [-2,3,18,12]: its columns -2 and -1 show in the bounds but add nothing to the alpha.
  for (std::int32_t y = 0; y < 32; ++y)
    for (std::int32_t x = 0; x < 32; ++x) {
      pixels->read_pixel(x, y, rgba);
      alpha += rgba[3];
    }
  const auto b = pixels->content_bounds();
  // Two decimals keep differences in the last float digits out of the recorded text, while a
  // change of a hundredth of a pixel's coverage can still show.
  return fmt::format("[{},{},{},{}] alpha={:.2f}", b.x0, b.y0, b.x1, b.y1, alpha);
}

// One patch: with one column and one row the mesh needs (3·1+1) × (3·1+1) = 16 points, listed row
// by row with x running first. They stretch evenly from 4 to 16, so the 8 × 8 square becomes 12 ×
// 12, which is why the row expects [4,4,16,16] and an alpha a little under 144. The text has no
// outer braces, so that the strings below can add keys to it.
const std::string kMesh16 =
    R"("mesh":{"us":[0,1],"vs":[0,1],"points":[[4,4],[8,4],[12,4],[16,4],[4,8],[8,8],[12,8],[16,8],[4,12],[8,12],[12,12],[16,12],[4,16],[8,16],[12,16],[16,16]]})";
// The rows take `c_str()` of this string and the two after it. Objects of one source file are
// initialised from top to bottom, so the strings have to stay above the tables, and `kMesh16`
// above them.
const std::string kApplyMesh = "{" + kMesh16 + "}";
// A `mesh` of 5 is refused when it stands alone. Beside a preset style it goes unread, and the
// outcome equals that of the plain arc.
const std::string kApplyStyleMesh = R"({"style":"arc","mesh":5})";
// The knots are just the two ends, 0 and 1, so the mesh has no inner line that could be taken
// away, and removing a split is refused.
const std::string kSplitMesh = "{" + kMesh16 + R"(,"rect":[0,0,30,30]})";

// The box is checked before the warp: `[6,6,4,4]` with the unknown style `nope` ends in `nothing
// to warp`, with no word about the style. An object in `warp` wins, so `nope` beside it goes
// unread, while a null `warp` counts as not given. Several values of a wrong kind fall back
// instead of being refused: `bend` as a text, `layer` as -3 or a text, and a `rect` of three items
// still warp the square over its own box. A `layer` of 999999 is a valid number without a layer,
// and is refused.
const reader_rows::Row kWarpRows[] = {
    // What the warp is built from: `warp`, else `style`, else `mesh` or `grid`.
    {"edit.transform.warp", R"({})",
     "error: invalid parameters for `edit.transform.warp`: pass `style` (arc, flag, …, custom), "
     "`mesh` or `warp`"},
    {"edit.transform.warp", R"({"style":"arc"})",
     "=> {\"changed\":true,\"layer\":$id,\"rect\":[4,4,12,12]} | [-2,3,18,12] alpha=104.31"},
    {"edit.transform.warp", R"({"style":"arc","bend":-80,"vertical":true})",
     "=> {\"changed\":true,\"layer\":$id,\"rect\":[4,4,12,12]} | [4,-4,15,20] alpha=113.59"},
    {"edit.transform.warp", R"({"style":"flag","bend":"x","hDistort":30,"vDistort":-1e300})",
     "=> {\"changed\":true,\"layer\":$id,\"rect\":[4,4,12,12]} | [1,3,17,13] alpha=57.88"},
    {"edit.transform.warp", R"({"style":"Arc"})",
     "=> {\"changed\":true,\"layer\":$id,\"rect\":[4,4,12,12]} | [-2,3,18,12] alpha=104.31"},
    {"edit.transform.warp", R"({"style":5})",
     "error: invalid parameters for `edit.transform.warp`: pass `style` (arc, flag, …, custom), "
     "`mesh` or `warp`"},
    {"edit.transform.warp", R"({"style":"none"})", "=> {\"changed\":false,\"layer\":$id}"},
    {"edit.transform.warp", R"({"style":"wave","vertical":1})",
     "=> {\"changed\":true,\"layer\":$id,\"rect\":[4,4,12,12]}"},
    {"edit.transform.warp", R"({"grid":[2,3]})", "=> {\"changed\":false,\"layer\":$id}"},
    {"edit.transform.warp", R"({"grid":[-1,"x"]})", "=> {\"changed\":false,\"layer\":$id}"},
    {"edit.transform.warp", R"({"grid":5})", "=> {\"changed\":false,\"layer\":$id}"},
    {"edit.transform.warp", R"({"mesh":null})", "=> {\"changed\":false,\"layer\":$id}"},
    {"edit.transform.warp", R"({"mesh":5})",
     "error: invalid parameters for `edit.transform.warp`: bad `mesh`: invalid type: integer `5`, "
     "expected struct BezierMesh"},
    {"edit.transform.warp", R"({"mesh":{"us":[0,1],"vs":[0,1],"points":[[0,0]]}})",
     "error: invalid parameters for `edit.transform.warp`: malformed mesh (need "
     "(3·cols+1)×(3·rows+1) points and knots 0..1)"},
    {"edit.transform.warp", kApplyMesh.c_str(),
     "=> {\"changed\":true,\"layer\":$id,\"rect\":[4,4,12,12]} | [4,4,16,16] alpha=138.67"},
    {"edit.transform.warp", kApplyStyleMesh.c_str(),
     "=> {\"changed\":true,\"layer\":$id,\"rect\":[4,4,12,12]} | [-2,3,18,12] alpha=104.31"},
    {"edit.transform.warp", R"({"style":"custom","mesh":{"us":[0,1]}})",
     "error: invalid parameters for `edit.transform.warp`: bad `mesh`: missing field `vs`"},
    {"edit.transform.warp", R"({"warp":null,"style":"bulge","bend":40})",
     "=> {\"changed\":true,\"layer\":$id,\"rect\":[4,4,12,12]} | [4,3,12,13] alpha=71.25"},
    {"edit.transform.warp",
     R"({"warp":{"style":"arc","bend":60,"bounds":[4,4,16,16]},"style":"nope"})",
     "=> {\"changed\":true,\"layer\":$id,\"rect\":[4,4,12,12]} | [-5,2,16,13] alpha=112.34"},
    {"edit.transform.warp", R"({"warp":{"style":"nope"}})",
     "error: invalid parameters for `edit.transform.warp`: bad `warp`: unknown variant `nope`, "
     "expected one of `none`, `custom`, `arc`, `arcLower`, `arcUpper`, `arch`, `bulge`, "
     "`shellLower`, `shellUpper`, `…"},
    {"edit.transform.warp", R"({"warp":5})",
     "error: invalid parameters for `edit.transform.warp`: bad `warp`: invalid type: integer `5`, "
     "expected struct Warp"},
    {"edit.transform.warp",
     R"({"warp":{"style":"custom","bounds":[0,0,1,1],"mesh":{"us":[0,0.5],"vs":[0,1],"points":[]}}})",
     "error: invalid parameters for `edit.transform.warp`: malformed warp mesh"},
    // The layer and the box, checked before the warp's keys.
    {"edit.transform.warp", R"({"layer":999999,"style":"nope"})",
     "error: no such layer LayerId(999999)"},
    {"edit.transform.warp", R"({"layer":$bottom,"style":"arc"})",
     "=> {\"changed\":true,\"layer\":$id,\"rect\":[0,0,32,32]}"},
    {"edit.transform.warp", R"({"layer":-3,"style":"arc"})",
     "=> {\"changed\":true,\"layer\":$id,\"rect\":[4,4,12,12]} | [-2,3,18,12] alpha=104.31"},
    {"edit.transform.warp", R"({"layer":"x","style":"arc"})",
     "=> {\"changed\":true,\"layer\":$id,\"rect\":[4,4,12,12]} | [-2,3,18,12] alpha=104.31"},
    {"edit.transform.warp", R"({"rect":[6,6,4,4],"style":"nope"})",
     "error: invalid parameters for `edit.transform.warp`: nothing to warp"},
    {"edit.transform.warp", R"({"rect":[0,0,200001,10],"style":"nope"})",
     "error: invalid parameters for `edit.transform.warp`: rect too large for warp: 200001 x 10 "
     "(max 100000 per side)"},
    {"edit.transform.warp", R"({"rect":[2,2.6,"x",20],"style":"arc"})",
     "error: invalid parameters for `edit.transform.warp`: nothing to warp"},
    {"edit.transform.warp", R"({"rect":[2,2,20],"style":"arc"})",
     "=> {\"changed\":true,\"layer\":$id,\"rect\":[4,4,12,12]} | [-2,3,18,12] alpha=104.31"},
    {"edit.transform.warp", R"({"rect":[0,0,32,32],"style":"bulge","interpolation":"nearest"})",
     "=> {\"changed\":true,\"layer\":$id,\"rect\":[0,0,32,32]} | [4,-1,12,11] alpha=84.00"},
    {"edit.transform.warp", R"({"style":"bulge","interpolation":"bogus"})",
     "=> {\"changed\":true,\"layer\":$id,\"rect\":[4,4,12,12]} | [4,3,12,13] alpha=74.35"},
    {"edit.transform.warp", R"({"style":"bulge","interpolation":3})",
     "=> {\"changed\":true,\"layer\":$id,\"rect\":[4,4,12,12]} | [4,3,12,13] alpha=74.35"},
    {"layer.smartObjects.warp", R"({"style":"arc"})",
     "error: command `layer.smartObjects.warp` is not available right now: the active layer is not "
     "a smart object"},
};

// The second mesh point tells how the first edge was cut. Over the unit box the arc's uncut edge
// steps from x = -0.707 to -0.040, which is 0.667. Size 3 makes the step 0.222 (to -0.485) and
// size 4 makes it 0.167 (to -0.540), while `default` leaves it whole even with `grid` 5 beside it.
// With a box 30 wide, the crosswise split without `at` steps from -21.213 to -11.213, half of the
// whole step of 20. Long outcomes are written cut, ending in an ellipsis.
const reader_rows::Row kWarpEditRows[] = {
    // Split and remove: an inline warp when `warp`, `mesh` or `style` is given, its box from
    // `rect` (items that are no numbers read as the unit box's), the point from `at`.
    {"edit.transform.splitWarpCrosswise", R"({})",
     "error: invalid parameters for `edit.transform.splitWarpCrosswise`: pass the warp being "
     "edited (`warp`), or select a warped smart object"},
    {"edit.transform.splitWarpCrosswise", R"({"style":"arc","rect":[0,0,30,30]})",
     "=> "
     "{\"warp\":{\"bend\":0.0,\"bounds\":[0.0,0.0,30.0,30.0],\"hDistort\":0.0,\"mesh\":{\"points\":"
     "[[-21.213203435596427,8.786796564403573],[-11.213203435596432,-1.2132034355964265],[1."
     "893398282201785,-6.21320343559…"},
    {"edit.transform.splitWarpVertically", R"({"style":"arc","rect":[0,0,30,30],"at":[10,5]})",
     "=> "
     "{\"warp\":{\"bend\":0.0,\"bounds\":[0.0,0.0,30.0,30.0],\"hDistort\":0.0,\"mesh\":{\"points\":"
     "[[-21.213203435596427,8.786796564403573],[-12.832155698540026,0.40574882734716766],[-2."
     "268969989135824,-4.4632008511…"},
    {"edit.transform.splitWarpHorizontally", R"({"style":"arc","rect":[0,"x"],"at":[0.5,0.2]})",
     "=> "
     "{\"warp\":{\"bend\":0.0,\"bounds\":[0.0,0.0,1.0,1.0],\"hDistort\":0.0,\"mesh\":{\"points\":[["
     "-0.7071067811865475,0.29289321881345254],[-0.040440114519881165,-0.3737734478532141],[1."
     "0404401145198816,-0.37377344…"},
    {"edit.transform.splitWarpHorizontally", R"({"style":"arc","at":[0.5]})",
     "=> "
     "{\"warp\":{\"bend\":0.0,\"bounds\":[0.0,0.0,1.0,1.0],\"hDistort\":0.0,\"mesh\":{\"points\":[["
     "-0.7071067811865475,0.29289321881345254],[-0.040440114519881165,-0.3737734478532141],[1."
     "0404401145198816,-0.37377344…"},
    {"edit.transform.removeWarpSplit", R"({"style":"arc"})",
     "error: invalid parameters for `edit.transform.removeWarpSplit`: nothing to split or remove "
     "there"},
    {"edit.transform.removeWarpSplit", kSplitMesh.c_str(),
     "error: invalid parameters for `edit.transform.removeWarpSplit`: nothing to split or remove "
     "there"},
    {"edit.transform.splitWarpCrosswise", R"({"style":"nope","at":"x"})",
     "error: invalid parameters for `edit.transform.splitWarpCrosswise`: unknown warp style "
     "\"nope\""},
    {"edit.transform.splitWarpCrosswise", R"({"grid":[2,2]})",
     "error: invalid parameters for `edit.transform.splitWarpCrosswise`: pass the warp being "
     "edited (`warp`), or select a warped smart object"},
    // The grid: its size as a number or a text, `grid` an older name of `size`.
    {"edit.transform.warpGrid", R"({})",
     "error: invalid parameters for `edit.transform.warpGrid`: pass `size` (1, 3, 4, 5 or "
     "\"default\")"},
    {"edit.transform.warpGrid", R"({"size":3,"style":"arc"})",
     "=> "
     "{\"warp\":{\"bend\":0.0,\"bounds\":[0.0,0.0,1.0,1.0],\"hDistort\":0.0,\"mesh\":{\"points\":[["
     "-0.7071067811865475,0.29289321881345254],[-0.48488455896432503,0.07067099659123037],[-0."
     "2166386075895372,-0.07747715…"},
    {"edit.transform.warpGrid", R"({"grid":"4x4","style":"arc"})",
     "=> "
     "{\"warp\":{\"bend\":0.0,\"bounds\":[0.0,0.0,1.0,1.0],\"hDistort\":0.0,\"mesh\":{\"points\":[["
     "-0.7071067811865475,0.29289321881345254],[-0.5404401145198805,0.1262265521467858],[-0."
     "34788510020489605,0.0012265521…"},
    {"edit.transform.warpGrid", R"({"size":"default","grid":5,"style":"arc"})",
     "=> "
     "{\"warp\":{\"bend\":0.0,\"bounds\":[0.0,0.0,1.0,1.0],\"hDistort\":0.0,\"mesh\":{\"points\":[["
     "-0.7071067811865475,0.29289321881345254],[-0.04044011451988139,-0.3737734478532142],[1."
     "040440114519882,-0.3737734478…"},
    {"edit.transform.warpGrid", R"({"size":2.5})",
     "error: invalid parameters for `edit.transform.warpGrid`: grid size must be a whole number "
     "from 1 to 64"},
    {"edit.transform.warpGrid", R"({"size":-1})",
     "error: invalid parameters for `edit.transform.warpGrid`: grid size must be a whole number "
     "from 1 to 64"},
    {"edit.transform.warpGrid", R"({"size":0})",
     "error: invalid parameters for `edit.transform.warpGrid`: grid size must be from 1 to 64"},
    {"edit.transform.warpGrid", R"({"size":65})",
     "error: invalid parameters for `edit.transform.warpGrid`: grid size must be from 1 to 64"},
    {"edit.transform.warpGrid", R"({"size":"6"})",
     "error: invalid parameters for `edit.transform.warpGrid`: grid size must be default, 3, 4 or "
     "5"},
    {"edit.transform.warpGrid", R"({"size":[3]})",
     "error: invalid parameters for `edit.transform.warpGrid`: pass `size` as a number or "
     "\"default\", \"3\", \"4\" or \"5\""},
    {"edit.transform.warpGrid", R"({"size":true})",
     "error: invalid parameters for `edit.transform.warpGrid`: grid size must be a number or "
     "default, 3, 4 or 5"},
    {"edit.transform.warpGrid", R"({"size":2})",
     "error: invalid parameters for `edit.transform.warpGrid`: pass the warp being edited "
     "(`warp`), or select a smart object"},
    {"edit.transform.warpGrid", R"({"size":2,"style":"nope"})",
     "error: invalid parameters for `edit.transform.warpGrid`: unknown warp style \"nope\""},
};

TEST(WarpReadersTest, WarpReadsAsBefore) {
  // The pixels have to be observed here, because the command's own result holds just the changed
  // flag, the layer and the box. A warp of the wrong shape would return the same three values.
  reader_rows::expect_rows(kWarpRows, {.observe = warped_square});
}

// No observer is passed: these commands hand the new warp back in their result, which the rows
// compare directly. Two orders are held here. A bad `size` is refused even when no warp is given,
// so the size is read first. And the point `[10,5]` in a box 30 wide cuts the first edge about
// 0.42 of the way along (-21.213 to -12.832 of a step of 20), not at 10/30, so `at` is not a plain
// fraction of the box.
TEST(WarpReadersTest, SplitAndGridReadAsBefore) { reader_rows::expect_rows(kWarpEditRows); }

}  // namespace
}  // namespace warp_readers_test
}  // namespace corvanthel_engine
