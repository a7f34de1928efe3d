// The adjustments read their parameters as their hand-written readers did: looks, files and
// interpolations as texts, flags set only when given, ink amounts clamped. The outcomes below
// (the adjustment's debug form, or the message) were recorded from the hand-written readers.
#include <gtest/gtest.h>

#include "adjust/adjust_params.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace {

using namespace testing;

TEST(DeclaredReadersTest, AdjustmentsReadAsTheHandWrittenReadersDid) {
  const struct {
    const char* kind;
    const char* params;
    const char* outcome;
  } cases[] = {
      {"colorLookup", R"j({"lut":"nope"})j",
       "error: invalid parameters for `colorLookup`: unknown look `nope` (built-ins: warm, cool, "
       "tealOrange, bleachBypass, fadedFilm, dayForNight, monoContrast, crossProcess)"},
      {"colorLookup", R"j({"lut":5,"interpolation":"tetrahedral","dither":1})j",
       "ColorLookup { name: \"\", lut: None, size: 0, tetrahedral: true, dither: false }"},
      {"colorLookup", R"j({"interpolation":"tetrahedral","tetrahedral":false,"dither":true})j",
       "ColorLookup { name: \"\", lut: None, size: 0, tetrahedral: false, dither: true }"},
      {"colorLookup", R"j({"interpolation":7,"tetrahedral":"x"})j",
       "ColorLookup { name: \"\", lut: None, size: 0, tetrahedral: false, dither: false }"},
      {"colorLookup", R"j({"file":"","data":7,"fileName":"x.cube"})j",
       "ColorLookup { name: \"\", lut: None, size: 0, tetrahedral: false, dither: false }"},
      {"colorLookup", R"j({"file":"/nonexistent/none.cube"})j",
       "error: invalid parameters for `colorLookup`: can't read /nonexistent/none.cube"},
      {"colorLookup", R"j({"data":"bad","fileName":3})j",
       "error: invalid parameters for `colorLookup`: no LUT_3D_SIZE in .cube file"},
      {"colorLookup", R"j({"data":"bad","fileName":"x.3dl"})j",
       "error: invalid parameters for `colorLookup`: 0 rows is not a cube"},
      {"selectiveColor", R"j({"method":"absolute","relative":1})j",
       "SelectiveColor { relative: false, adjustments: [[0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, "
       "0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, "
       "0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0]] }"},
      {"selectiveColor", R"j({"method":"absolute","relative":true})j",
       "SelectiveColor { relative: true, adjustments: [[0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], "
       "[0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], "
       "[0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0]] }"},
      {"selectiveColor",
       R"j({"method":5,"relative":false,"colors":"blues","cyan":150,"magenta":"x","black":-1e300})j",
       "SelectiveColor { relative: false, adjustments: [[0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, "
       "0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [100.0, 0.0, 0.0, -100.0], [0.0, 0.0, "
       "0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0]] }"},
      {"selectiveColor", R"j({"colors":"pinks","cyan":50})j",
       "SelectiveColor { relative: true, adjustments: [[0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], "
       "[0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], "
       "[0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0]] }"},
      {"selectiveColor", R"j({"colors":7,"yellow":-20,"reds":[1,2]})j",
       "SelectiveColor { relative: true, adjustments: [[1.0, 2.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], "
       "[0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], "
       "[0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0]] }"},
  };
  for (const auto& c : cases) {
    const auto read = adjust_params::from_params(c.kind, parse(c.params), nullptr,
                                                 corvanthel_color::ColorMode::Rgb);
    const std::string got =
        read ? corvanthel_doc::adjust::debug_string(*read) : "error: " + to_string(read.error());
    EXPECT_EQ(got, c.outcome) << c.kind << " " << c.params;
  }
}

}  // namespace
}  // namespace corvanthel_engine
