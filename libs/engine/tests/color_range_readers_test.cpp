// Color Range reads its parameters as it did before it read through its declarations: the kind
// of range, the tonal range of each tone kind, the fuzziness clamped by kind, the eyedropper's
// points and subtracted points (each checked in order against the canvas), the colours, the
// localized range, inversion and the selection mode. Each row selects over the small document
// (a red square on white) and shows the selection's sum and its values inside and outside the
// square. The outcomes were recorded from the hand-written reader.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "reader_rows.hpp"

namespace corvanthel_engine {
namespace color_range_readers_test {
namespace {

// Turns the selection a row leaves behind into the text its expected outcome ends with. The sum
// shows how much was selected, including partly selected pixels, while the two samples show where:
// (8, 8) lies in the red square and (20, 20) on the white around it. A plain hit on the square
// reads sum=64.00 in=1.000 out=0.000, and its inversion reads 960.00, which is 32 × 32 − 64.
std::string range_selection(const Session& s) {
  // Needs an open document, since the active document is dereferenced here with no check.
  const auto& selection = s.active_doc()->doc->selection;
  // A document may hold no selection at all, and the sampling below dereferences it, so this case
  // must leave first.
  if (!selection) return "none";
  // Summed in double so that adding 1024 values leaves no rounding error that would reach the two
  // printed decimals.
  double sum = 0;
  // The bounds match the small document's 32 × 32 canvas. A row that selects everything therefore
  // gives 1024.00, as the one combining a white eyedropper point with the colour red does.
  for (std::int32_t y = 0; y < 32; ++y)
    for (std::int32_t x = 0; x < 32; ++x) sum += testing::value_at(*selection, x, y);
  // The rows compare this as text, so its wording and decimals are part of every expected
  // selection. The sum catches what the samples miss: the localized rows with range 10 and range
  // 500 both read in=1.000 out=0.000 and differ only in 10.71 against 57.78.
  return fmt::format("sum={:.2f} in={:.3f} out={:.3f}", sum, testing::value_at(*selection, 8, 8),
                     testing::value_at(*selection, 20, 20));
}

// The error texts in the table spell this id out again, so changing it here means changing them
// too.
constexpr const char* kRangeId = "select.colorRange";

// A row gives the command, its parameters and the outcome, then optionally a command that prepares
// a selection. With a 4 × 4 rectangle selected outside the square, "add" gives 64 + 16 = 80, and
// an unknown mode replaces it, giving 64. Where two parameters are bad, the expected error shows
// which is checked first: points come before subtracted points, and those before colours. Many
// values of the wrong type count as absent: "invert":1 still gives 64, not 960. Parameters of
// another kind of range are ignored, as "points":"y" is with reds.
const reader_rows::Row kColorRangeRows[] = {
    {kRangeId, R"({})", "=> {\"selected\":false}"},
    {kRangeId, R"({"select":5})",
     "error: invalid parameters for `select.colorRange`: `select` must be a string"},
    {kRangeId, R"({"select":"bogus"})",
     "error: invalid parameters for `select.colorRange`: unknown select `bogus` (sampledColors, "
     "reds, yellows, greens, cyans, blues, magentas, highlights, midtones, shadows, outOfGamut)"},
    {kRangeId, R"({"select":"reds"})", "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"select":"reds","invert":true})",
     "=> {\"selected\":true} | sum=960.00 in=0.000 out=1.000"},
    {kRangeId, R"({"select":"reds","invert":1,"all":true})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"select":"shadows"})", "=> {\"selected\":true} | sum=49.95 in=0.780 out=0.000"},
    {kRangeId, R"({"select":"shadows","tonalRange":100})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"select":"shadows","tonalRange":300})",
     "error: invalid parameters for `select.colorRange`: tonalRange: want a level 0..255 (got "
     "300)"},
    {kRangeId, R"({"select":"highlights","tonalRange":"x"})",
     "error: invalid parameters for `select.colorRange`: tonalRange: want a level 0..255 (got "
     "\"x\")"},
    {kRangeId, R"({"select":"highlights","tonalRange":200,"fuzziness":500})",
     "=> {\"selected\":true} | sum=992.88 in=0.514 out=1.000"},
    {kRangeId, R"({"select":"midtones","tonalRange":[50,200]})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"select":"midtones","tonalRange":[200,100]})",
     "error: invalid parameters for `select.colorRange`: tonalRange: want [low, high] levels "
     "0..255 (got [200,100])"},
    {kRangeId, R"({"select":"midtones","tonalRange":5})",
     "error: invalid parameters for `select.colorRange`: tonalRange: want [low, high] levels "
     "0..255 (got 5)"},
    {kRangeId, R"({"select":"shadows","fuzziness":-5,"tonalRange":120})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"select":"shadows","fuzziness":"x","tonalRange":120})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"select":"reds","tonalRange":"x","points":"y"})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"select":"outOfGamut"})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"select":"sampledColors","color":"#ff0000"})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"color":"#ff0000","fuzziness":0})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"color":"#ff0000","fuzziness":-3})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"color":"#ff0000","fuzziness":"x"})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"color":"ff00"})", "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"color":[1,0,0]})", "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"colors":["#ff0000","#00ff00"]})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"colors":"x"})",
     "error: invalid parameters for `select.colorRange`: `colors` must be a list of colours"},
    {kRangeId, R"({"colors":[],"color":"#ffffff"})",
     "=> {\"selected\":true} | sum=960.00 in=0.000 out=1.000"},
    {kRangeId, R"({"points":[[8,8]]})", "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"points":[[8.9,8.2]],"fuzziness":10})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"points":[[20,20]],"color":"#ff0000"})",
     "=> {\"selected\":true} | sum=1024.00 in=1.000 out=1.000"},
    {kRangeId, R"({"points":"x"})",
     "error: invalid parameters for `select.colorRange`: `points` must be [[x, y], …]"},
    {kRangeId, R"({"points":[[8,8],[99,0],"x"]})",
     "error: invalid parameters for `select.colorRange`: point [99, 0] in `points` is outside the "
     "canvas"},
    {kRangeId, R"({"points":[[8,8],"x",[99,0]]})",
     "error: invalid parameters for `select.colorRange`: bad point \"x\" in `points` (want [x, "
     "y])"},
    {kRangeId, R"({"points":[[8,8,1]]})",
     "error: invalid parameters for `select.colorRange`: bad point [8,8,1] in `points` (want [x, "
     "y])"},
    {kRangeId, R"({"points":[[8,8]],"subtract":[[20,20]]})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"points":[[99,0]],"subtract":"x"})",
     "error: invalid parameters for `select.colorRange`: point [99, 0] in `points` is outside the "
     "canvas"},
    {kRangeId, R"({"points":"x","subtract":[[99,0]]})",
     "error: invalid parameters for `select.colorRange`: `points` must be [[x, y], …]"},
    {kRangeId, R"({"subtract":[[8,8]],"colors":"x"})",
     "error: invalid parameters for `select.colorRange`: `colors` must be a list of colours"},
    {kRangeId, R"({"points":[[8,8]],"subtractPoints":[[20,20]],"fuzziness":200})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"points":[[99,0]],"subtractPoints":"x"})",
     "error: invalid parameters for `select.colorRange`: point [99, 0] in `points` is outside the "
     "canvas"},
    {kRangeId, R"({"points":"x","subtractPoints":[[99,0]]})",
     "error: invalid parameters for `select.colorRange`: `points` must be [[x, y], …]"},
    {kRangeId, R"({"subtractPoints":[[8,8]],"colors":"x"})",
     "error: invalid parameters for `select.colorRange`: `colors` must be a list of colours"},
    {kRangeId, R"({"subtractPoints":[[40,0]]})",
     "error: invalid parameters for `select.colorRange`: point [40, 0] in `subtractPoints` is "
     "outside the canvas"},
    {kRangeId, R"({"subtractPoints":[[8,8]],"color":"#ff0000"})", "=> {\"selected\":false}"},
    {kRangeId, R"({"select":"reds","sampleAllLayers":false})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"select":"reds","sampleAllLayers":"x"})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"select":"outOfGamut","points":"x","tonalRange":"y"})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"points":[[8,8]],"localized":true,"range":10})",
     "=> {\"selected\":true} | sum=10.71 in=1.000 out=0.000"},
    {kRangeId, R"({"points":[[8,8]],"localized":true,"range":500})",
     "=> {\"selected\":true} | sum=57.78 in=1.000 out=0.000"},
    {kRangeId, R"({"points":[[8,8]],"localized":true,"range":"x"})",
     "=> {\"selected\":true} | sum=57.78 in=1.000 out=0.000"},
    {kRangeId, R"({"color":"#ff0000","localized":true})",
     "error: invalid parameters for `select.colorRange`: localized clusters need eyedropper "
     "`points`"},
    {kRangeId, R"({"color":"#ff0000","localized":1})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000"},
    {kRangeId, R"({"select":"reds","mode":"add"})",
     "=> {\"selected\":true} | sum=80.00 in=1.000 out=1.000", "select.rect",
     R"({"x":20,"y":20,"width":4,"height":4})"},
    {kRangeId, R"({"select":"reds","mode":"intersect"})",
     "=> {\"selected\":true} | sum=16.00 in=0.000 out=0.000", "select.rect",
     R"({"x":0,"y":0,"width":8,"height":8})"},
    {kRangeId, R"({"select":"reds","mode":"nope"})",
     "=> {\"selected\":true} | sum=64.00 in=1.000 out=0.000", "select.rect",
     R"({"x":20,"y":20,"width":4,"height":4})"},
};

// One test walks the whole table, so a new case needs just a new row. A change to the order of
// checks, to a default or to a clamp shows up as a changed text in the rows that cover it.
TEST(ColorRangeReadersTest, ColorRangeReadsAsBefore) {
  // The numbers in the table hold for the Small starting document alone; another canvas or square
  // would change nearly every sum. The designated initialisers must keep the order in which the
  // options struct declares its members.
  reader_rows::expect_rows(kColorRangeRows,
                           {.start = reader_rows::Start::Small, .observe = range_selection});
}

}  // namespace
}  // namespace color_range_readers_test
}  // namespace corvanthel_engine
