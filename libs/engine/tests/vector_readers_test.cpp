// The vector commands read their numbers, points, gradients, patterns and strokes as they did
// before they read through the shared readers by their declarations: a number of another type
// passed over, a point as [x, y] (further items ignored) or {x, y}, a gradient's angle, scale
// and reversal, a pattern's scale, a stroke's width, opacity, miter limit and dash offset. Each
// row makes a shape and lists it. The outcomes were recorded from the vector commands' own
// readers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "reader_rows.hpp"

namespace corvanthel_engine {
namespace vector_readers_test {
namespace {

// Comes first in the rows whose shape must be made, although it runs second. A row's first three
// fields are the command under test, its parameters and its outcome; the two after them, where
// given, are a command and its parameters to run beforehand. `{}` names no layer, so the listing
// is that of the shape just made. It prints the values that were settled on, defaults included, so
// a parameter that was passed over shows up as its default.
constexpr const char* kListShape = "shape.info";
// Takes either place in a row. As the fourth field it only sets up the shape that the listing then
// describes. As the first field it is itself under test, in the three rows that must fail: the
// line whose `from` is [1, "2"], and the two paths whose last knot has an anchor without a usable
// `y`. Those rows have no setup, since there is nothing to list after a refusal.
constexpr const char* kMakeShape = "shape.create";

// A value of the wrong type gives the default, not an error: `sides` "9" gives 5, `starRatio` "x"
// gives 0.5, a gradient `angle` "x" gives 90 and its `reverse` 1 gives false, a pattern `scale`
// "x" gives 100. A stroke with `width` "x", `opacity` true and `dashOffset` "y" comes out as 3,
// 100 and 0, while its valid `miterLimit` 7 is kept, so one bad key does not spoil its neighbours.
// A point has no default here: a string among its two numbers voids it whole, and the command
// fails.
const reader_rows::Row kShapeRows[] = {
    {kListShape, "{}",
     "=> "
     "{\"bounds\":[0,1,12,12],\"fill\":\"#000000\",\"kind\":\"line\",\"layer\":$id,\"live\":{"
     "\"from\":[1.0,2.0],\"kind\":\"line\",\"to\":[10.0,12.0],\"weight\":3.0},\"name\":\"Line "
     "1\",\"path\":{\"fillRule\":\"nonzero\",\"inverted\":false,\"subpaths\":[{\"closed\":true,"
     "\"knots\":[{\"anchor\":[-0.11494121937074953,3.003447097433675],\"in\":[-0.11494121937074953,"
     "3.003447097433675],\"out\":[-0.11494121937074953,3.003447097433675],\"smooth\":false},{"
     "\"anchor\":[8.885058780629251,13.003447097433675],\"in\":[8.885058780629251,13."
     "003447097433675],\"out\":[8.885058780629251,13.003447097433675],\"smooth\":false},{"
     "\"anchor\":[11.114941219370749,10.996552902566325],\"in\":[11.114941219370749,10."
     "996552902566325],\"out\":[11.114941219370749,10.996552902566325],\"smooth\":false},{"
     "\"anchor\":[2.1149412193707495,0.9965529025663253],\"in\":[2.1149412193707495,0."
     "9965529025663253],\"out\":[2.1149412193707495,0.9965529025663253],\"smooth\":false}],\"op\":"
     "\"combine\"}]},\"stroke\":null}",
     kMakeShape, R"({"kind":"line","from":[1,2,3],"to":[10,12],"weight":3})"},
    {kMakeShape, R"({"kind":"line","from":[1,"2"],"to":[10,12],"weight":true})",
     "error: invalid parameters for `shape.create`: `from`: [x, y] is required"},
    {kListShape, "{}",
     "=> "
     "{\"bounds\":[2,2,10,10],\"fill\":\"#000000\",\"kind\":\"polygon\",\"layer\":$id,\"live\":{"
     "\"kind\":\"polygon\",\"rect\":[2.0,2.0,10.0,10.0],\"sides\":7,\"star_ratio\":1.0},\"name\":"
     "\"Polygon "
     "1\",\"path\":{\"fillRule\":\"nonzero\",\"inverted\":false,\"subpaths\":[{\"closed\":true,"
     "\"knots\":[{\"anchor\":[7.0,2.0],\"in\":[7.0,2.0],\"out\":[7.0,2.0],\"smooth\":false},{"
     "\"anchor\":[10.90915741234015,3.8825509907063327],\"in\":[10.90915741234015,3."
     "8825509907063327],\"out\":[10.90915741234015,3.8825509907063327],\"smooth\":false},{"
     "\"anchor\":[11.874639560909118,8.112604669781572],\"in\":[11.874639560909118,8."
     "112604669781572],\"out\":[11.874639560909118,8.112604669781572],\"smooth\":false},{"
     "\"anchor\":[9.16941869558779,11.504844339512097],\"in\":[9.16941869558779,11.504844339512097]"
     ",\"out\":[9.16941869558779,11.504844339512097],\"smooth\":false},{\"anchor\":[4."
     "83058130441221,11.504844339512097],\"in\":[4.83058130441221,11.504844339512097],\"out\":[4."
     "83058130441221,11.504844339512097],\"smooth\":false},{\"anchor\":[2.1253604390908816,8."
     "112604669781572],\"in\":[2.1253604390908816,8.112604669781572],\"out\":[2.1253604390908816,8."
     "112604669781572],\"smooth\":false},{\"anchor\":[3.0908425876598504,3.882550990706333],\"in\":"
     "[3.0908425876598504,3.882550990706333],\"out\":[3.0908425876598504,3.882550990706333],"
     "\"smooth\":false}],\"op\":\"combine\"}]},\"stroke\":null}",
     kMakeShape, R"({"kind":"polygon","rect":[2,2,10,10],"sides":7.6})"},
    {kListShape, "{}",
     "=> "
     "{\"bounds\":[2,2,10,10],\"fill\":\"#000000\",\"kind\":\"polygon\",\"layer\":$id,\"live\":{"
     "\"kind\":\"polygon\",\"rect\":[2.0,2.0,10.0,10.0],\"sides\":5,\"star_ratio\":1.0},\"name\":"
     "\"Polygon "
     "1\",\"path\":{\"fillRule\":\"nonzero\",\"inverted\":false,\"subpaths\":[{\"closed\":true,"
     "\"knots\":[{\"anchor\":[7.0,2.0],\"in\":[7.0,2.0],\"out\":[7.0,2.0],\"smooth\":false},{"
     "\"anchor\":[11.755282581475768,5.454915028125263],\"in\":[11.755282581475768,5."
     "454915028125263],\"out\":[11.755282581475768,5.454915028125263],\"smooth\":false},{"
     "\"anchor\":[9.938926261462367,11.045084971874736],\"in\":[9.938926261462367,11."
     "045084971874736],\"out\":[9.938926261462367,11.045084971874736],\"smooth\":false},{"
     "\"anchor\":[4.061073738537635,11.045084971874736],\"in\":[4.061073738537635,11."
     "045084971874736],\"out\":[4.061073738537635,11.045084971874736],\"smooth\":false},{"
     "\"anchor\":[2.244717418524232,5.454915028125264],\"in\":[2.244717418524232,5.454915028125264]"
     ",\"out\":[2.244717418524232,5.454915028125264],\"smooth\":false}],\"op\":\"combine\"}]},"
     "\"stroke\":null}",
     kMakeShape, R"({"kind":"polygon","rect":[2,2,10,10],"sides":"9"})"},
    {kListShape, "{}",
     "=> "
     "{\"bounds\":[2,2,10,9],\"fill\":\"#000000\",\"kind\":\"star\",\"layer\":$id,\"live\":{"
     "\"kind\":\"polygon\",\"rect\":[2.0,2.0,10.0,10.0],\"sides\":5,\"star_ratio\":0.25},\"name\":"
     "\"Star "
     "1\",\"path\":{\"fillRule\":\"nonzero\",\"inverted\":false,\"subpaths\":[{\"closed\":true,"
     "\"knots\":[{\"anchor\":[7.0,2.0],\"in\":[7.0,2.0],\"out\":[7.0,2.0],\"smooth\":false},{"
     "\"anchor\":[7.734731565365592,5.988728757031316],\"in\":[7.734731565365592,5.988728757031316]"
     ",\"out\":[7.734731565365592,5.988728757031316],\"smooth\":false},{\"anchor\":[11."
     "755282581475768,5.454915028125263],\"in\":[11.755282581475768,5.454915028125263],\"out\":[11."
     "755282581475768,5.454915028125263],\"smooth\":false},{\"anchor\":[8.188820645368942,7."
     "386271242968684],\"in\":[8.188820645368942,7.386271242968684],\"out\":[8.188820645368942,7."
     "386271242968684],\"smooth\":false},{\"anchor\":[9.938926261462367,11.045084971874736],\"in\":"
     "[9.938926261462367,11.045084971874736],\"out\":[9.938926261462367,11.045084971874736],"
     "\"smooth\":false},{\"anchor\":[7.0,8.25],\"in\":[7.0,8.25],\"out\":[7.0,8.25],\"smooth\":"
     "false},{\"anchor\":[4.061073738537635,11.045084971874736],\"in\":[4.061073738537635,11."
     "045084971874736],\"out\":[4.061073738537635,11.045084971874736],\"smooth\":false},{"
     "\"anchor\":[5.811179354631058,7.386271242968684],\"in\":[5.811179354631058,7.386271242968684]"
     ",\"out\":[5.811179354631058,7.386271242968684],\"smooth\":false},{\"anchor\":[2."
     "244717418524232,5.454915028125264],\"in\":[2.244717418524232,5.454915028125264],\"out\":[2."
     "244717418524232,5.454915028125264],\"smooth\":false},{\"anchor\":[6.265268434634408,5."
     "988728757031316],\"in\":[6.265268434634408,5.988728757031316],\"out\":[6.265268434634408,5."
     "988728757031316],\"smooth\":false}],\"op\":\"combine\"}]},\"stroke\":null}",
     kMakeShape, R"({"kind":"star","rect":[2,2,10,10],"starRatio":0.25})"},
    {kListShape, "{}",
     "=> "
     "{\"bounds\":[2,2,10,9],\"fill\":\"#000000\",\"kind\":\"star\",\"layer\":$id,\"live\":{"
     "\"kind\":\"polygon\",\"rect\":[2.0,2.0,10.0,10.0],\"sides\":5,\"star_ratio\":0.5},\"name\":"
     "\"Star "
     "1\",\"path\":{\"fillRule\":\"nonzero\",\"inverted\":false,\"subpaths\":[{\"closed\":true,"
     "\"knots\":[{\"anchor\":[7.0,2.0],\"in\":[7.0,2.0],\"out\":[7.0,2.0],\"smooth\":false},{"
     "\"anchor\":[8.469463130731183,4.977457514062632],\"in\":[8.469463130731183,4.977457514062632]"
     ",\"out\":[8.469463130731183,4.977457514062632],\"smooth\":false},{\"anchor\":[11."
     "755282581475768,5.454915028125263],\"in\":[11.755282581475768,5.454915028125263],\"out\":[11."
     "755282581475768,5.454915028125263],\"smooth\":false},{\"anchor\":[9.377641290737884,7."
     "772542485937368],\"in\":[9.377641290737884,7.772542485937368],\"out\":[9.377641290737884,7."
     "772542485937368],\"smooth\":false},{\"anchor\":[9.938926261462367,11.045084971874736],\"in\":"
     "[9.938926261462367,11.045084971874736],\"out\":[9.938926261462367,11.045084971874736],"
     "\"smooth\":false},{\"anchor\":[7.0,9.5],\"in\":[7.0,9.5],\"out\":[7.0,9.5],\"smooth\":false},"
     "{\"anchor\":[4.061073738537635,11.045084971874736],\"in\":[4.061073738537635,11."
     "045084971874736],\"out\":[4.061073738537635,11.045084971874736],\"smooth\":false},{"
     "\"anchor\":[4.622358709262116,7.772542485937369],\"in\":[4.622358709262116,7.772542485937369]"
     ",\"out\":[4.622358709262116,7.772542485937369],\"smooth\":false},{\"anchor\":[2."
     "244717418524232,5.454915028125264],\"in\":[2.244717418524232,5.454915028125264],\"out\":[2."
     "244717418524232,5.454915028125264],\"smooth\":false},{\"anchor\":[5.530536869268817,4."
     "977457514062632],\"in\":[5.530536869268817,4.977457514062632],\"out\":[5.530536869268817,4."
     "977457514062632],\"smooth\":false}],\"op\":\"combine\"}]},\"stroke\":null}",
     kMakeShape, R"({"kind":"star","rect":[2,2,10,10],"starRatio":"x"})"},
    {kListShape, "{}",
     "=> "
     "{\"bounds\":[2,2,10,10],\"fill\":\"#000000\",\"kind\":\"roundedRect\",\"layer\":$id,\"live\":"
     "{\"kind\":\"rect\",\"radii\":[3.0,3.0,3.0,3.0],\"rect\":[2.0,2.0,10.0,10.0]},\"name\":"
     "\"Rounded Rectangle "
     "1\",\"path\":{\"fillRule\":\"nonzero\",\"inverted\":false,\"subpaths\":[{\"closed\":true,"
     "\"knots\":[{\"anchor\":[5.0,2.0],\"in\":[3.3431457505076194,2.0],\"out\":[5.0,2.0],"
     "\"smooth\":false},{\"anchor\":[9.0,2.0],\"in\":[9.0,2.0],\"out\":[10.65685424949238,2.0],"
     "\"smooth\":false},{\"anchor\":[12.0,5.0],\"in\":[12.0,3.3431457505076194],\"out\":[12.0,5.0],"
     "\"smooth\":false},{\"anchor\":[12.0,9.0],\"in\":[12.0,9.0],\"out\":[12.0,10.65685424949238],"
     "\"smooth\":false},{\"anchor\":[9.0,12.0],\"in\":[10.65685424949238,12.0],\"out\":[9.0,12.0],"
     "\"smooth\":false},{\"anchor\":[5.0,12.0],\"in\":[5.0,12.0],\"out\":[3.3431457505076194,12.0],"
     "\"smooth\":false},{\"anchor\":[2.0,9.0],\"in\":[2.0,10.65685424949238],\"out\":[2.0,9.0],"
     "\"smooth\":false},{\"anchor\":[2.0,5.0],\"in\":[2.0,5.0],\"out\":[2.0,3.3431457505076194],"
     "\"smooth\":false}],\"op\":\"combine\"}]},\"stroke\":null}",
     kMakeShape, R"({"kind":"roundedRect","rect":[2,2,10,10],"radius":3})"},
    {kListShape, "{}",
     "=> "
     "{\"bounds\":[2,2,10,10],\"fill\":{\"gradient\":{\"angle\":45.0,\"reverse\":false,\"scale\":"
     "50.0,\"stops\":[[0.0,\"#000000\"],[1.0,\"#ffffff\"]],\"style\":\"linear\"}},\"kind\":"
     "\"rect\",\"layer\":$id,\"live\":{\"kind\":\"rect\",\"radii\":[0.0,0.0,0.0,0.0],\"rect\":[2.0,"
     "2.0,10.0,10.0]},\"name\":\"Rectangle "
     "1\",\"path\":{\"fillRule\":\"nonzero\",\"inverted\":false,\"subpaths\":[{\"closed\":true,"
     "\"knots\":[{\"anchor\":[2.0,2.0],\"in\":[2.0,2.0],\"out\":[2.0,2.0],\"smooth\":false},{"
     "\"anchor\":[12.0,2.0],\"in\":[12.0,2.0],\"out\":[12.0,2.0],\"smooth\":false},{\"anchor\":[12."
     "0,12.0],\"in\":[12.0,12.0],\"out\":[12.0,12.0],\"smooth\":false},{\"anchor\":[2.0,12.0],"
     "\"in\":[2.0,12.0],\"out\":[2.0,12.0],\"smooth\":false}],\"op\":\"combine\"}]},\"stroke\":"
     "null}",
     kMakeShape,
     R"({"kind":"rect","rect":[2,2,10,10],"fill":{"gradient":{"angle":45,"scale":50,"reverse":1}}})"},
    {kListShape, "{}",
     "=> "
     "{\"bounds\":[2,2,10,10],\"fill\":{\"gradient\":{\"angle\":90.0,\"reverse\":true,\"scale\":"
     "200.0,\"stops\":[[0.0,\"#000000\"],[1.0,\"#ffffff\"]],\"style\":\"linear\"}},\"kind\":"
     "\"rect\",\"layer\":$id,\"live\":{\"kind\":\"rect\",\"radii\":[0.0,0.0,0.0,0.0],\"rect\":[2.0,"
     "2.0,10.0,10.0]},\"name\":\"Rectangle "
     "1\",\"path\":{\"fillRule\":\"nonzero\",\"inverted\":false,\"subpaths\":[{\"closed\":true,"
     "\"knots\":[{\"anchor\":[2.0,2.0],\"in\":[2.0,2.0],\"out\":[2.0,2.0],\"smooth\":false},{"
     "\"anchor\":[12.0,2.0],\"in\":[12.0,2.0],\"out\":[12.0,2.0],\"smooth\":false},{\"anchor\":[12."
     "0,12.0],\"in\":[12.0,12.0],\"out\":[12.0,12.0],\"smooth\":false},{\"anchor\":[2.0,12.0],"
     "\"in\":[2.0,12.0],\"out\":[2.0,12.0],\"smooth\":false}],\"op\":\"combine\"}]},\"stroke\":"
     "null}",
     kMakeShape,
     R"({"kind":"rect","rect":[2,2,10,10],"fill":{"gradient":{"angle":"x","scale":200,"reverse":true}}})"},
    {kListShape, "{}",
     "=> "
     "{\"bounds\":null,\"fill\":{\"pattern\":\"P\",\"scale\":25.0},\"kind\":\"rect\",\"layer\":$id,"
     "\"live\":{\"kind\":\"rect\",\"radii\":[0.0,0.0,0.0,0.0],\"rect\":[2.0,2.0,10.0,10.0]},"
     "\"name\":\"Rectangle "
     "1\",\"path\":{\"fillRule\":\"nonzero\",\"inverted\":false,\"subpaths\":[{\"closed\":true,"
     "\"knots\":[{\"anchor\":[2.0,2.0],\"in\":[2.0,2.0],\"out\":[2.0,2.0],\"smooth\":false},{"
     "\"anchor\":[12.0,2.0],\"in\":[12.0,2.0],\"out\":[12.0,2.0],\"smooth\":false},{\"anchor\":[12."
     "0,12.0],\"in\":[12.0,12.0],\"out\":[12.0,12.0],\"smooth\":false},{\"anchor\":[2.0,12.0],"
     "\"in\":[2.0,12.0],\"out\":[2.0,12.0],\"smooth\":false}],\"op\":\"combine\"}]},\"stroke\":"
     "null}",
     kMakeShape, R"({"kind":"rect","rect":[2,2,10,10],"fill":{"pattern":"P","scale":25}})"},
    {kListShape, "{}",
     "=> "
     "{\"bounds\":null,\"fill\":{\"pattern\":\"P\",\"scale\":100.0},\"kind\":\"rect\",\"layer\":$"
     "id,\"live\":{\"kind\":\"rect\",\"radii\":[0.0,0.0,0.0,0.0],\"rect\":[2.0,2.0,10.0,10.0]},"
     "\"name\":\"Rectangle "
     "1\",\"path\":{\"fillRule\":\"nonzero\",\"inverted\":false,\"subpaths\":[{\"closed\":true,"
     "\"knots\":[{\"anchor\":[2.0,2.0],\"in\":[2.0,2.0],\"out\":[2.0,2.0],\"smooth\":false},{"
     "\"anchor\":[12.0,2.0],\"in\":[12.0,2.0],\"out\":[12.0,2.0],\"smooth\":false},{\"anchor\":[12."
     "0,12.0],\"in\":[12.0,12.0],\"out\":[12.0,12.0],\"smooth\":false},{\"anchor\":[2.0,12.0],"
     "\"in\":[2.0,12.0],\"out\":[2.0,12.0],\"smooth\":false}],\"op\":\"combine\"}]},\"stroke\":"
     "null}",
     kMakeShape, R"({"kind":"rect","rect":[2,2,10,10],"fill":{"pattern":"P","scale":"x"}})"},
    {kListShape, "{}",
     "=> "
     "{\"bounds\":[2,2,10,10],\"fill\":\"#000000\",\"kind\":\"rect\",\"layer\":$id,\"live\":{"
     "\"kind\":\"rect\",\"radii\":[0.0,0.0,0.0,0.0],\"rect\":[2.0,2.0,10.0,10.0]},\"name\":"
     "\"Rectangle "
     "1\",\"path\":{\"fillRule\":\"nonzero\",\"inverted\":false,\"subpaths\":[{\"closed\":true,"
     "\"knots\":[{\"anchor\":[2.0,2.0],\"in\":[2.0,2.0],\"out\":[2.0,2.0],\"smooth\":false},{"
     "\"anchor\":[12.0,2.0],\"in\":[12.0,2.0],\"out\":[12.0,2.0],\"smooth\":false},{\"anchor\":[12."
     "0,12.0],\"in\":[12.0,12.0],\"out\":[12.0,12.0],\"smooth\":false},{\"anchor\":[2.0,12.0],"
     "\"in\":[2.0,12.0],\"out\":[2.0,12.0],\"smooth\":false}],\"op\":\"combine\"}]},\"stroke\":{"
     "\"align\":\"center\",\"cap\":\"butt\",\"dashOffset\":3.0,\"dashes\":[],\"fill\":\"#000000\","
     "\"join\":\"miter\",\"miterLimit\":1.0,\"opacity\":50.0,\"width\":0.0}}",
     kMakeShape,
     R"({"kind":"rect","rect":[2,2,10,10],"stroke":{"width":-2,"opacity":50,"miterLimit":0.5,"dashOffset":3}})"},
    {kListShape, "{}",
     "=> "
     "{\"bounds\":[0,0,14,14],\"fill\":\"#000000\",\"kind\":\"rect\",\"layer\":$id,\"live\":{"
     "\"kind\":\"rect\",\"radii\":[0.0,0.0,0.0,0.0],\"rect\":[2.0,2.0,10.0,10.0]},\"name\":"
     "\"Rectangle "
     "1\",\"path\":{\"fillRule\":\"nonzero\",\"inverted\":false,\"subpaths\":[{\"closed\":true,"
     "\"knots\":[{\"anchor\":[2.0,2.0],\"in\":[2.0,2.0],\"out\":[2.0,2.0],\"smooth\":false},{"
     "\"anchor\":[12.0,2.0],\"in\":[12.0,2.0],\"out\":[12.0,2.0],\"smooth\":false},{\"anchor\":[12."
     "0,12.0],\"in\":[12.0,12.0],\"out\":[12.0,12.0],\"smooth\":false},{\"anchor\":[2.0,12.0],"
     "\"in\":[2.0,12.0],\"out\":[2.0,12.0],\"smooth\":false}],\"op\":\"combine\"}]},\"stroke\":{"
     "\"align\":\"center\",\"cap\":\"butt\",\"dashOffset\":0.0,\"dashes\":[],\"fill\":\"#000000\","
     "\"join\":\"miter\",\"miterLimit\":7.0,\"opacity\":100.0,\"width\":3.0}}",
     kMakeShape,
     R"({"kind":"rect","rect":[2,2,10,10],"stroke":{"width":"x","opacity":true,"miterLimit":7,"dashOffset":"y"}})"},
    {kListShape, "{}",
     "=> "
     "{\"bounds\":[1,1,8,8],\"fill\":\"#000000\",\"kind\":\"path\",\"layer\":$id,\"live\":null,"
     "\"name\":\"Shape "
     "1\",\"path\":{\"fillRule\":\"nonzero\",\"inverted\":false,\"subpaths\":[{\"closed\":true,"
     "\"knots\":[{\"anchor\":[1.0,2.0],\"in\":[1.0,2.0],\"out\":[1.0,2.0],\"smooth\":false},{"
     "\"anchor\":[9.0,1.0],\"in\":[9.0,1.0],\"out\":[9.0,1.0],\"smooth\":false},{\"anchor\":[5.5,9."
     "0],\"in\":[5.5,9.0],\"out\":[5.5,9.0],\"smooth\":false}],\"op\":\"combine\"}]},\"stroke\":"
     "null}",
     kMakeShape,
     R"({"kind":"path","path":{"subpaths":[{"closed":true,"knots":[{"anchor":{"x":1,"y":2}},{"anchor":[9,1,5]},{"anchor":{"x":5.5,"y":9}}]}]}})"},
    {kMakeShape,
     R"({"kind":"path","path":{"subpaths":[{"closed":true,"knots":[{"anchor":{"x":1,"y":2}},{"anchor":[9,1,5]},{"anchor":{"x":5}}]}]}})",
     "error: invalid parameters for `shape.create`: knot 0.2: missing anchor"},
    {kMakeShape,
     R"({"kind":"path","path":{"subpaths":[{"closed":true,"knots":[{"anchor":{"x":1,"y":2}},{"anchor":[9,1,5]},{"anchor":{"x":5,"y":"1"}}]}]}})",
     "error: invalid parameters for `shape.create`: knot 0.2: missing anchor"},
};

// A selection of a 10 × 6 rectangle at (4, 4) traced into the work path, the selection then an
// ellipse at the top left corner, so that combining with it and its tracing's tolerance show.
void work_path(Session& s) {
  // Covers columns 4 to 13 and rows 4 to 9, which is 10 × 6 = 60 fully selected pixels. That is
  // the sum the row with `feather` -1 and `antiAlias` false gets back, 60.00, so it shows the
  // traced path returning exactly the rectangle when edges are not smoothed. The rectangle also
  // reaches two columns past the ellipse selected below, which ends at column 11, so the two
  // shapes overlap without either holding the other.
  EXPECT_TRUE(s.execute("select.rect", testing::parse(R"({"x":4,"y":4,"width":10,"height":6})")));
  // Has to run between the two selections. It traces whatever is selected at that moment, so after
  // the ellipse it would store the ellipse, and every sum expected of `path.toSelection` would
  // change. Empty parameters leave the tolerance at its default, which keeps the stored path the
  // same for all rows whatever tolerance a row itself passes.
  EXPECT_TRUE(s.execute("select.toWorkPath", testing::parse("{}")));
  // Replaces the rectangle as the selection while the work path still holds it. The ellipse has
  // radii of 6 about (6, 6), an area of about 113.1, and shares about 49.1 with the path's 63.32.
  // Adding the path therefore gives 113.1 + 63.32 - 49.1, or 127.33 as recorded, and subtracting
  // it gives 113.1 - 49.1, or 64.01. With nothing selected here, the modes would have no second
  // shape to combine with.
  EXPECT_TRUE(s.execute("select.rect",
                        testing::parse(R"({"x":0,"y":0,"width":12,"height":12,"ellipse":true})")));
}

// The selection's sum and its value at a point inside the rectangle's edge.
std::string made_selection(const Session& s) {
  // Needs an open document, since both the active document and its content are dereferenced
  // unchecked; the start chosen in the test provides one. The reference is only read from within
  // this function, and nothing here changes the session while it is held.
  const auto& selection = s.active_doc()->doc->selection;
  // An absent selection gets a word of its own, so that it cannot be mistaken for a selection that
  // exists but is empty, which would print a sum of 0.00.
  if (!selection) return "none";
  // Adds up fractions of coverage, so the result is an area in pixels and not a count: a pixel
  // selected by 0.808 adds 0.808. This is why the smoothed path sums to 63.32 where the hard-edged
  // one gives 60.00. A double keeps the rounding of 1024 additions far below the two decimals
  // printed.
  double sum = 0;
  // The bounds are written out and match the 32 × 32 canvas of the small document; with a larger
  // start, anything selected beyond them would be left out of the sum. The shapes used here end at
  // column 13 and row 11, which leaves wide room for a feathered edge to the right and below, and
  // four pixels to the left of and above the traced rectangle.
  for (std::int32_t y = 0; y < 32; ++y)
    for (std::int32_t x = 0; x < 32; ++x) sum += testing::value_at(*selection, x, y);
  // The sum alone would hardly notice feathering, which moves coverage about without adding much:
  // with `feather` 2 it goes from 63.32 to 63.31, while the value at (4, 4) falls from 0.808 to
  // 0.471. That pixel is the rectangle's top left corner and lies well inside the ellipse, so it
  // tells the modes apart too: 1.000 after adding, and 1 - 0.808 = 0.192 after subtracting. Fixed
  // decimals keep tiny floating-point differences out of the comparison.
  return fmt::format("sum={:.2f} edge={:.3f}", sum, testing::value_at(*selection, 4, 4));
}

// `feather` "x" and `antiAlias` 1 give the same figures as no parameters at all, so both were
// passed over. `mode` is matched by its exact spelling: "Intersect" gives 63.32, the plain
// replacement, where a true intersection with the ellipse would leave only about 49. A `name` of 5
// is no string and falls back to the work path, but the string "nope" is looked up and fails. Text
// after ` | ` is what made_selection reports, and stands only in the rows where `path.toSelection`
// succeeds.
const reader_rows::Row kConvertRows[] = {
    {"path.toSelection", R"({})", "=> {\"selected\":true} | sum=63.32 edge=0.808"},
    {"path.toSelection", R"({"feather":2})", "=> {\"selected\":true} | sum=63.31 edge=0.471"},
    {"path.toSelection", R"({"feather":"x"})", "=> {\"selected\":true} | sum=63.32 edge=0.808"},
    {"path.toSelection", R"({"feather":-1,"antiAlias":false})",
     "=> {\"selected\":true} | sum=60.00 edge=1.000"},
    {"path.toSelection", R"({"feather":1.5,"antiAlias":false})",
     "=> {\"selected\":true} | sum=60.02 edge=0.588"},
    {"path.toSelection", R"({"antiAlias":1})", "=> {\"selected\":true} | sum=63.32 edge=0.808"},
    {"path.toSelection", R"({"mode":"add"})", "=> {\"selected\":true} | sum=127.33 edge=1.000"},
    {"path.toSelection", R"({"mode":"subtract"})", "=> {\"selected\":true} | sum=64.01 edge=0.192"},
    {"path.toSelection", R"({"mode":"Intersect"})",
     "=> {\"selected\":true} | sum=63.32 edge=0.808"},
    {"path.toSelection", R"({"name":"nope","feather":"x"})", "error: no path named \"nope\""},
    {"path.toSelection", R"({"name":5})", "=> {\"selected\":true} | sum=63.32 edge=0.808"},
    {"select.toWorkPath", R"({})", "=> {\"knots\":2,\"subpaths\":1}"},
    {"select.toWorkPath", R"({"tolerance":0.1})", "=> {\"knots\":2,\"subpaths\":1}"},
    {"select.toWorkPath", R"({"tolerance":50})", "=> {\"knots\":2,\"subpaths\":1}"},
    {"select.toWorkPath", R"({"tolerance":"x"})", "=> {\"knots\":2,\"subpaths\":1}"},
    {"select.convertToShape", R"({"tolerance":3})",
     "=> "
     "{\"bounds\":[0,0,12,13],\"fill\":\"#000000\",\"kind\":\"path\",\"layer\":$id,\"live\":null,"
     "\"name\":\"Shape "
     "1\",\"path\":{\"fillRule\":\"nonzero\",\"inverted\":false,\"subpaths\":[{\"closed\":true,"
     "\"knots\":[{\"anchor\":[4.5,0.11594200134277344],\"in\":[11.974073905576878,-1."
     "9185480142778881],\"out\":[-2.936771167553574,2.1402779766070643],\"smooth\":true},{"
     "\"anchor\":[7.5,11.884057968854904],\"in\":[0.02592607491715082,13.918547989785214],\"out\":["
     "14.936771138876296,9.859722001396749],\"smooth\":true}],\"op\":\"combine\"}]},\"stroke\":"
     "null}"},
    {"select.convertToShape", R"({"tolerance":true})",
     "=> "
     "{\"bounds\":[0,0,12,13],\"fill\":\"#000000\",\"kind\":\"path\",\"layer\":$id,\"live\":null,"
     "\"name\":\"Shape "
     "1\",\"path\":{\"fillRule\":\"nonzero\",\"inverted\":false,\"subpaths\":[{\"closed\":true,"
     "\"knots\":[{\"anchor\":[4.5,0.11594200134277344],\"in\":[11.974073905576878,-1."
     "9185480142778881],\"out\":[-2.936771167553574,2.1402779766070643],\"smooth\":true},{"
     "\"anchor\":[7.5,11.884057968854904],\"in\":[0.02592607491715082,13.918547989785214],\"out\":["
     "14.936771138876296,9.859722001396749],\"smooth\":true}],\"op\":\"combine\"}]},\"stroke\":"
     "null}"},
};

// The rows fall into two groups that read different halves of the prepared state.
// `path.toSelection` reads the work path, which holds the traced rectangle, and combines it with
// the selected ellipse. `select.toWorkPath` and `select.convertToShape` read the selection, so
// they trace the ellipse: its outline comes back as one subpath of two smooth knots, at about
// (4.5, 0.12) and (7.5, 11.88), just inside the ellipse's top and bottom.
TEST(VectorReadersTest, ConversionsReadAsBefore) {
  // The rows depend on not seeing each other's results. The subtracting row comes right after the
  // adding one, yet its 64.01 is the bare ellipse less the path, which holds only if `prepare` has
  // set the selection up anew. A row added here can therefore count on the traced rectangle and
  // the ellipse, whatever the rows above it do. Designated initializers must keep the order in
  // which the options are declared.
  reader_rows::expect_rows(
      kConvertRows,
      {.start = reader_rows::Start::Small, .observe = made_selection, .prepare = work_path});
}

// Numbers of the right type are still brought into range: `sides` 7.6 is cut to 7, a stroke
// `width` of -2 becomes 0 and a `miterLimit` of 0.5 becomes 1. The knots prove that the value was
// used and not just echoed. With `starRatio` 0.25 in a box centred on 7 with radius 5, the lowest
// inner point lies at 7 + 5 × 0.25 = 8.25; with the default 0.5 it lies at 9.5.
TEST(VectorReadersTest, ShapesReadAsBefore) {
  // Needs no `observe`, because the listing returned by the row's own command already holds
  // everything to compare, down to the last digit of each knot. `$id` stands in the expected text
  // where the layer's id is printed, so the rows do not depend on its number. Errors number knots
  // from zero as subpath, then knot: `knot 0.2` is the third knot of the first subpath.
  reader_rows::expect_rows(kShapeRows, {.start = reader_rows::Start::Small});
}

}  // namespace
}  // namespace vector_readers_test
}  // namespace corvanthel_engine
