// The adjustments read their parameters as their hand-written readers did: looks, files and
// interpolations as texts, flags set only when given, ink amounts clamped. The outcomes below
// (the adjustment's debug form, or the message) were recorded from the hand-written readers.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "adjust/adjust_params.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace declared_readers_adjust_test {
namespace {

using namespace testing;
using corvanthel_color::ColorMode;

// Pins how lenient these two kinds are: a value of the wrong type is mostly passed over and the
// default stays, where other kinds refuse it. For `colorLookup`, `"dither":1` leaves dither false,
// because a number is not taken as a flag, and `"interpolation":7` leaves tetrahedral false. What
// does get refused is a look that is not built in, a file that can't be read and LUT data that
// can't be parsed. A stricter reader would turn several of these rows into errors and reject
// parameters that are accepted today.
TEST(DeclaredReadersTest, AdjustmentsReadAsTheHandWrittenReadersDid) {
  // Several rows give the same setting twice to fix which key wins. The boolean beats the text:
  // `"interpolation":"tetrahedral"` with `"tetrahedral":false` ends up false, and
  // `"method":"absolute"` with `"relative":true` ends up relative. A boolean key of the wrong type
  // does not count as given, so `"method":"absolute"` with `"relative":1` stays absolute.
  const struct {
    // The kind decides which keys mean anything, and it is also the name quoted in the refusals of
    // this table.
    const char* kind;
    // JSON text, parsed anew for each row. For `colorLookup`, the extension in `fileName` picks
    // the parser for `data`: the same text "bad" fails as a cube file lacking LUT_3D_SIZE when the
    // name is the number 3, and as a table of 0 rows when the name is "x.3dl". A name that is not
    // a text therefore falls back to the .cube reader.
    const char* params;
    // For `selectiveColor` the outcome lists nine groups of four ink amounts, with reds at index 0
    // and blues at index 4. With `"colors":"blues"`, cyan 150 is clamped to 100, black -1e300 to
    // -100, and magenta "x" stays 0, giving [100, 0, 0, -100] at index 4. An unknown group such as
    // "pinks" changes nothing and is not refused. With `"colors":7` the loose yellow amount is
    // dropped, while `"reds":[1,2]` still applies and its two missing inks stay 0.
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
  // Rows are independent of one another, so a new case can go anywhere in the table.
  for (const auto& c : cases) {
    // The null pointer means no base, so settings a row leaves out show the defaults of the kind,
    // such as `relative: true` for `selectiveColor`.
    const auto read = adjust_params::from_params(c.kind, parse(c.params), nullptr,
                                                 corvanthel_color::ColorMode::Rgb);
    // Folds success and refusal into one text, so a single comparison covers both. The "error: "
    // prefix keeps a refusal from ever matching the debug form of an adjustment.
    const std::string got =
        read ? corvanthel_doc::adjust::debug_string(*read) : "error: " + to_string(read.error());
    // A non-fatal check, so one run reports all the rows that differ. The kind and parameters are
    // printed because several rows share the same expected text or nearly so.
    EXPECT_EQ(got, c.outcome) << c.kind << " " << c.params;
  }
}

// Every kind's form read from parameters, on its own and over a base of the same kind: the
// adjustment read (its debug text) and the parameters written back, or the refusal. The outcomes
// were recorded from the readers written kind by kind; the order in which a kind reads its keys
// decides which refusal comes first, so it is pinned too.
TEST(DeclaredReadersTest, EveryKindReadsItsFormAsBefore) {
  // Many rows pin clamping, and some limits depend on another key. Contrast goes down to -50
  // normally but to -100 with `legacy`: a base of contrast -80 with `legacy` on, edited by
  // `"legacy":false` alone, comes out at -50. So the limit has to be applied after the flag is
  // known, and again to values taken from the base. In `levels`, `inBlack` 300 is held at 253 and
  // `inWhite` 1 is lifted to 255, so white stays above black.
  const struct {
    // For `levels` and `curves` the channel names given also choose the colour space: `red` gives
    // Rgb, `cyan` with `black` gives Cmyk, and `a` or `lightness` gives Lab. When Rgb and Lab
    // names meet in one `levels` row, `red` wins and `lightness` is ignored, while `gray` goes to
    // the master channel. In the `curves` row with `gray` and `lightness`, the lightness curve is
    // kept in the first channel and the master stays straight.
    const char* kind;
    // Settings missing from the parameters come from the base, as when `posterize` with levels 9
    // and an empty edit stays at 9. Some edits drop part of it. Changing the colour space resets
    // the channels: a base with `red` black at 10, edited through `a`, has its first channel back
    // at 0. Turning `tint` off in `blackWhite` forgets the colour, so "#102030" is written back as
    // the default "#e1d3b3". For `channelMixer`, `gray` and `red` share the first matrix row, so
    // setting `red` replaces the grey mix.
    const char* base;  // read first, with no base, when given
    // Where two values are bad, the row fixes the reading order: `levels` with a text for both
    // `gamma` and `inWhite` must complain about `inWhite`, although `gamma` is written first. Hue
    // is treated in two ways under `colorize`: a given -30 is clamped to 0, but -90 kept from a
    // base wraps to 270. In `photoFilter` a given colour beats the preset, and "##AABBCCDD" is
    // read as "#aabbcc", without the extra hash and the digits past the sixth.
    const char* params;
    // The two halves use different units. Levels, curves and `threshold` are held as 0 to 1 and
    // written as 0 to 255, so an input of 128 shows as 128 / 255 = 0.5019608. Density and mixer
    // amounts are held as fractions and written as percentages. A gamma of 0.01 is written as
    // 0.009999999776482582 because a single precision value is printed with double precision. The
    // look "cool" shows 107811 values, which is 33 × 33 × 33 × 3, and its table is not among the
    // parameters written back.
    const char* outcome;
  } cases[] =
      {
          {"brightnessContrast", nullptr, R"j({"brightness":200,"contrast":-90})j",
           R"j(BrightnessContrast { brightness: 150.0, contrast: -50.0, legacy: false } -> {"brightness":150.0,"contrast":-50.0,"legacy":false})j"},
          {"brightnessContrast", nullptr,
           R"j({"brightness":-1e300,"contrast":1e300,"legacy":true})j",
           R"j(BrightnessContrast { brightness: -150.0, contrast: 100.0, legacy: true } -> {"brightness":-150.0,"contrast":100.0,"legacy":true})j"},
          {"brightnessContrast", R"j({"contrast":-80,"legacy":true})j", R"j({"legacy":false})j",
           R"j(BrightnessContrast { brightness: 0.0, contrast: -50.0, legacy: false } -> {"brightness":0.0,"contrast":-50.0,"legacy":false})j"},
          {"brightnessContrast", R"j({"brightness":12,"legacy":true})j", R"j({"contrast":-70})j",
           R"j(BrightnessContrast { brightness: 12.0, contrast: -70.0, legacy: true } -> {"brightness":12.0,"contrast":-70.0,"legacy":true})j"},
          {"brightnessContrast", nullptr, R"j({"contrast":"x"})j",
           R"j(error: invalid parameters for `adjustment `brightnessContrast``: `contrast` must be a number)j"},
          {"brightnessContrast", nullptr, R"j({"legacy":1})j",
           R"j(error: invalid parameters for `adjustment `brightnessContrast``: `legacy` must be true or false)j"},
          {"levels", nullptr,
           R"j({"inBlack":300,"gamma":0,"inWhite":1,"outBlack":-4,"outWhite":400})j",
           R"j(Levels { master: LevelsChannel { in_black: 0.99215686, in_white: 1.0, gamma: 0.01, out_black: 0.0, out_white: 1.0 }, per_channel: [LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }, LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }, LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }], space: Rgb, black: LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 } } -> {"blue":{"gamma":1.0,"inBlack":0.0,"inWhite":255.0,"outBlack":0.0,"outWhite":255.0},"gamma":0.009999999776482582,"green":{"gamma":1.0,"inBlack":0.0,"inWhite":255.0,"outBlack":0.0,"outWhite":255.0},"inBlack":253.0,"inWhite":255.0,"outBlack":0.0,"outWhite":255.0,"red":{"gamma":1.0,"inBlack":0.0,"inWhite":255.0,"outBlack":0.0,"outWhite":255.0}})j"},
          {"levels", nullptr,
           R"j({"red":{"inBlack":10},"gray":{"gamma":2},"lightness":{"outWhite":9}})j",
           R"j(Levels { master: LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 2.0, out_black: 0.0, out_white: 1.0 }, per_channel: [LevelsChannel { in_black: 0.039215688, in_white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }, LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }, LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }], space: Rgb, black: LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 } } -> {"blue":{"gamma":1.0,"inBlack":0.0,"inWhite":255.0,"outBlack":0.0,"outWhite":255.0},"gamma":2.0,"green":{"gamma":1.0,"inBlack":0.0,"inWhite":255.0,"outBlack":0.0,"outWhite":255.0},"inBlack":0.0,"inWhite":255.0,"outBlack":0.0,"outWhite":255.0,"red":{"gamma":1.0,"inBlack":10.0,"inWhite":255.0,"outBlack":0.0,"outWhite":255.0}})j"},
          {"levels", nullptr, R"j({"cyan":{"inBlack":5},"black":{"gamma":3}})j",
           R"j(Levels { master: LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }, per_channel: [LevelsChannel { in_black: 0.019607844, in_white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }, LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }, LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }], space: Cmyk, black: LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 3.0, out_black: 0.0, out_white: 1.0 } } -> {"black":{"gamma":3.0,"inBlack":0.0,"inWhite":255.0,"outBlack":0.0,"outWhite":255.0},"cyan":{"gamma":1.0,"inBlack":5.0,"inWhite":255.0,"outBlack":0.0,"outWhite":255.0},"gamma":1.0,"inBlack":0.0,"inWhite":255.0,"magenta":{"gamma":1.0,"inBlack":0.0,"inWhite":255.0,"outBlack":0.0,"outWhite":255.0},"outBlack":0.0,"outWhite":255.0,"yellow":{"gamma":1.0,"inBlack":0.0,"inWhite":255.0,"outBlack":0.0,"outWhite":255.0}})j"},
          {"levels", R"j({"red":{"inBlack":10}})j", R"j({"a":{"gamma":2}})j",
           R"j(Levels { master: LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }, per_channel: [LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }, LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 2.0, out_black: 0.0, out_white: 1.0 }, LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }], space: Lab, black: LevelsChannel { in_black: 0.0, in_white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 } } -> {"a":{"gamma":2.0,"inBlack":0.0,"inWhite":255.0,"outBlack":0.0,"outWhite":255.0},"b":{"gamma":1.0,"inBlack":0.0,"inWhite":255.0,"outBlack":0.0,"outWhite":255.0},"gamma":1.0,"inBlack":0.0,"inWhite":255.0,"lightness":{"gamma":1.0,"inBlack":0.0,"inWhite":255.0,"outBlack":0.0,"outWhite":255.0},"outBlack":0.0,"outWhite":255.0})j"},
          {"levels", nullptr, R"j({"red":5})j",
           R"j(error: invalid parameters for `adjustment `levels``: `red` must be an object)j"},
          {"levels", nullptr, R"j({"gamma":"x","inWhite":"y"})j",
           R"j(error: invalid parameters for `adjustment `levels``: `inWhite` must be a number)j"},
          {"curves", nullptr,
           R"j({"points":[[0,0],[255,255]],"blue":[[0,30],[128,100],[255,200]]})j",
           R"j(Curves { master: [CurvePoint { input: 0.0, output: 0.0 }, CurvePoint { input: 1.0, output: 1.0 }], per_channel: [[CurvePoint { input: 0.0, output: 0.0 }, CurvePoint { input: 1.0, output: 1.0 }], [CurvePoint { input: 0.0, output: 0.0 }, CurvePoint { input: 1.0, output: 1.0 }], [CurvePoint { input: 0.0, output: 0.11764706 }, CurvePoint { input: 0.5019608, output: 0.39215687 }, CurvePoint { input: 1.0, output: 0.78431374 }]], space: Rgb, black: [] } -> {"blue":[[0.0,30.0],[128.0,100.0],[255.0,200.0]],"green":[[0.0,0.0],[255.0,255.0]],"points":[[0.0,0.0],[255.0,255.0]],"red":[[0.0,0.0],[255.0,255.0]]})j"},
          {"curves", nullptr, R"j({"gray":[[0,5],[255,250]],"lightness":[[0,0],[255,128]]})j",
           R"j(Curves { master: [CurvePoint { input: 0.0, output: 0.0 }, CurvePoint { input: 1.0, output: 1.0 }], per_channel: [[CurvePoint { input: 0.0, output: 0.0 }, CurvePoint { input: 1.0, output: 0.5019608 }], [CurvePoint { input: 0.0, output: 0.0 }, CurvePoint { input: 1.0, output: 1.0 }], [CurvePoint { input: 0.0, output: 0.0 }, CurvePoint { input: 1.0, output: 1.0 }]], space: Lab, black: [] } -> {"a":[[0.0,0.0],[255.0,255.0]],"b":[[0.0,0.0],[255.0,255.0]],"lightness":[[0.0,0.0],[255.0,128.0]],"points":[[0.0,0.0],[255.0,128.0]]})j"},
          {"curves", nullptr, R"j({"points":"x"})j",
           R"j(error: invalid parameters for `adjustment `curves``: `points` must be an array of 2..=19 [input, output] pairs in 0..255)j"},
          {"curves", R"j({"black":[[0,0],[90,60],[255,255]]})j", R"j({"red":[[0,9],[255,255]]})j",
           R"j(Curves { master: [CurvePoint { input: 0.0, output: 0.0 }, CurvePoint { input: 1.0, output: 1.0 }], per_channel: [[CurvePoint { input: 0.0, output: 0.03529412 }, CurvePoint { input: 1.0, output: 1.0 }], [CurvePoint { input: 0.0, output: 0.0 }, CurvePoint { input: 1.0, output: 1.0 }], [CurvePoint { input: 0.0, output: 0.0 }, CurvePoint { input: 1.0, output: 1.0 }]], space: Rgb, black: [] } -> {"blue":[[0.0,0.0],[255.0,255.0]],"green":[[0.0,0.0],[255.0,255.0]],"points":[[0.0,0.0],[255.0,255.0]],"red":[[0.0,9.0],[255.0,255.0]]})j"},
          {"exposure", nullptr, R"j({"exposure":30,"offset":-1,"gamma":0.001})j",
           R"j(Exposure { exposure: 20.0, offset: -0.5, gamma: 0.01 } -> {"exposure":20.0,"gamma":0.009999999776482582,"offset":-0.5})j"},
          {"exposure", R"j({"exposure":2,"gamma":1.5})j", R"j({"offset":0.25})j",
           R"j(Exposure { exposure: 2.0, offset: 0.25, gamma: 1.5 } -> {"exposure":2.0,"gamma":1.5,"offset":0.25})j"},
          {"vibrance", nullptr, R"j({"vibrance":-200,"saturation":"s"})j",
           R"j(error: invalid parameters for `adjustment `vibrance``: `saturation` must be a number)j"},
          {"vibrance", nullptr, R"j({"vibrance":-200,"saturation":250})j",
           R"j(Vibrance { vibrance: -100.0, saturation: 100.0 } -> {"saturation":100.0,"vibrance":-100.0})j"},
          {"hueSaturation", nullptr, R"j({"colorize":true,"hue":-30,"saturation":150,"lightness":-300})j", R"j(HueSaturation { hue: 0.0, saturation: 100.0, lightness: -100.0, colorize: true, ranges: [HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [-45.0, -15.0, 15.0, 45.0] }, HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [15.0, 45.0, 75.0, 105.0] }, HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [75.0, 105.0, 135.0, 165.0] }, HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [135.0, 165.0, 195.0, 225.0] }, HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [195.0, 225.0, 255.0, 285.0] }, HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [255.0, 285.0, 315.0, 345.0] }] } -> {"blues":{"hue":0.0,"lightness":0.0,"range":[195.0,225.0,255.0,285.0],"saturation":0.0},"colorize":true,"cyans":{"hue":0.0,"lightness":0.0,"range":[135.0,165.0,195.0,225.0],"saturation":0.0},"greens":{"hue":0.0,"lightness":0.0,"range":[75.0,105.0,135.0,165.0],"saturation":0.0},"hue":0.0,"lightness":-100.0,"magentas":{"hue":0.0,"lightness":0.0,"range":[255.0,285.0,315.0,345.0],"saturation":0.0},"reds":{"hue":0.0,"lightness":0.0,"range":[-45.0,-15.0,15.0,45.0],"saturation":0.0},"saturation":100.0,"yellows":{"hue":0.0,"lightness":0.0,"range":[15.0,45.0,75.0,105.0],"saturation":0.0}})j"},
          {"hueSaturation", R"j({"hue":-90,"saturation":-50})j", R"j({"colorize":true})j",
           R"j(HueSaturation { hue: 270.0, saturation: 0.0, lightness: 0.0, colorize: true, ranges: [HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [-45.0, -15.0, 15.0, 45.0] }, HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [15.0, 45.0, 75.0, 105.0] }, HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [75.0, 105.0, 135.0, 165.0] }, HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [135.0, 165.0, 195.0, 225.0] }, HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [195.0, 225.0, 255.0, 285.0] }, HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [255.0, 285.0, 315.0, 345.0] }] } -> {"blues":{"hue":0.0,"lightness":0.0,"range":[195.0,225.0,255.0,285.0],"saturation":0.0},"colorize":true,"cyans":{"hue":0.0,"lightness":0.0,"range":[135.0,165.0,195.0,225.0],"saturation":0.0},"greens":{"hue":0.0,"lightness":0.0,"range":[75.0,105.0,135.0,165.0],"saturation":0.0},"hue":270.0,"lightness":0.0,"magentas":{"hue":0.0,"lightness":0.0,"range":[255.0,285.0,315.0,345.0],"saturation":0.0},"reds":{"hue":0.0,"lightness":0.0,"range":[-45.0,-15.0,15.0,45.0],"saturation":0.0},"saturation":0.0,"yellows":{"hue":0.0,"lightness":0.0,"range":[15.0,45.0,75.0,105.0],"saturation":0.0}})j"},
          {"hueSaturation", nullptr, R"j({"reds":{"range":[1,2]}})j",
           R"j(error: invalid parameters for `adjustment `hueSaturation``: `range` must be an array of 4 numbers)j"},
          {"hueSaturation", nullptr,
           R"j({"greens":{"hue":500,"range":[100,90,80,70]},"magentas":{"lightness":"l"}})j",
           R"j(error: invalid parameters for `adjustment `hueSaturation``: `lightness` must be a number)j"},
          {"hueSaturation", R"j({"blues":{"saturation":40}})j", R"j({"hue":10})j",
           R"j(HueSaturation { hue: 10.0, saturation: 0.0, lightness: 0.0, colorize: false, ranges: [HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [-45.0, -15.0, 15.0, 45.0] }, HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [15.0, 45.0, 75.0, 105.0] }, HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [75.0, 105.0, 135.0, 165.0] }, HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [135.0, 165.0, 195.0, 225.0] }, HueRange { hue: 0.0, saturation: 40.0, lightness: 0.0, bounds: [195.0, 225.0, 255.0, 285.0] }, HueRange { hue: 0.0, saturation: 0.0, lightness: 0.0, bounds: [255.0, 285.0, 315.0, 345.0] }] } -> {"blues":{"hue":0.0,"lightness":0.0,"range":[195.0,225.0,255.0,285.0],"saturation":40.0},"colorize":false,"cyans":{"hue":0.0,"lightness":0.0,"range":[135.0,165.0,195.0,225.0],"saturation":0.0},"greens":{"hue":0.0,"lightness":0.0,"range":[75.0,105.0,135.0,165.0],"saturation":0.0},"hue":10.0,"lightness":0.0,"magentas":{"hue":0.0,"lightness":0.0,"range":[255.0,285.0,315.0,345.0],"saturation":0.0},"reds":{"hue":0.0,"lightness":0.0,"range":[-45.0,-15.0,15.0,45.0],"saturation":0.0},"saturation":0.0,"yellows":{"hue":0.0,"lightness":0.0,"range":[15.0,45.0,75.0,105.0],"saturation":0.0}})j"},
          {"colorBalance", nullptr,
           R"j({"shadows":[200,-200,5],"highlights":[1,2,3]})j", R"j(ColorBalance { shadows: [100.0, -100.0, 5.0], midtones: [0.0, 0.0, 0.0], highlights: [1.0, 2.0, 3.0], preserve_luminosity: true } -> {"highlights":[1.0,2.0,3.0],"midtones":[0.0,0.0,0.0],"preserveLuminosity":true,"shadows":[100.0,-100.0,5.0]})j"},
          {"colorBalance", R"j({"midtones":[10,20,30]})j", R"j({"preserveLuminosity":false})j",
           R"j(ColorBalance { shadows: [0.0, 0.0, 0.0], midtones: [10.0, 20.0, 30.0], highlights: [0.0, 0.0, 0.0], preserve_luminosity: false } -> {"highlights":[0.0,0.0,0.0],"midtones":[10.0,20.0,30.0],"preserveLuminosity":false,"shadows":[0.0,0.0,0.0]})j"},
          {"colorBalance", nullptr, R"j({"midtones":"x"})j",
           R"j(error: invalid parameters for `adjustment `colorBalance``: `midtones` must be an array of 3 numbers)j"},
          {"blackWhite", nullptr, R"j({"reds":500,"blues":-1000,"tint":true})j",
           R"j(BlackWhite { weights: [300.0, 60.0, 40.0, 60.0, -200.0, 80.0], tint: Some([0.882, 0.827, 0.702]) } -> {"blues":-200.0,"cyans":60.0,"greens":40.0,"magentas":80.0,"reds":300.0,"tint":true,"tintColor":"#e1d3b3","yellows":60.0})j"},
          {"blackWhite", nullptr, R"j({"tintColor":[0.1,0.2,0.3]})j",
           R"j(BlackWhite { weights: [40.0, 60.0, 40.0, 60.0, 20.0, 80.0], tint: None } -> {"blues":20.0,"cyans":60.0,"greens":40.0,"magentas":80.0,"reds":40.0,"tint":false,"tintColor":"#e1d3b3","yellows":60.0})j"},
          {"blackWhite", R"j({"tint":true,"tintColor":"#102030"})j", R"j({"greens":10})j",
           R"j(BlackWhite { weights: [40.0, 60.0, 10.0, 60.0, 20.0, 80.0], tint: Some([0.0627451, 0.1254902, 0.1882353]) } -> {"blues":20.0,"cyans":60.0,"greens":10.0,"magentas":80.0,"reds":40.0,"tint":true,"tintColor":"#102030","yellows":60.0})j"},
          {"blackWhite", R"j({"tint":true,"tintColor":"#102030"})j", R"j({"tint":false})j",
           R"j(BlackWhite { weights: [40.0, 60.0, 40.0, 60.0, 20.0, 80.0], tint: None } -> {"blues":20.0,"cyans":60.0,"greens":40.0,"magentas":80.0,"reds":40.0,"tint":false,"tintColor":"#e1d3b3","yellows":60.0})j"},
          {"blackWhite", nullptr, R"j({"tint":"y"})j",
           R"j(error: invalid parameters for `adjustment `blackWhite``: `tint` must be true or false)j"},
          {"photoFilter", nullptr, R"j({"filter":"underwater","color":"##AABBCCDD"})j",
           R"j(PhotoFilter { color: [0.6666667, 0.73333335, 0.8], density: 0.25, preserve_luminosity: true } -> {"color":"#aabbcc","density":25.0,"preserveLuminosity":true})j"},
          {"photoFilter", nullptr, R"j({"filter":3})j",
           R"j(error: invalid parameters for `adjustment `photoFilter``: `filter` must be a preset id)j"},
          {"photoFilter", nullptr, R"j({"density":-5,"preserveLuminosity":false})j",
           R"j(PhotoFilter { color: [0.9254902, 0.5411765, 0.0], density: 0.0, preserve_luminosity: false } -> {"color":"#ec8a00","density":0.0,"preserveLuminosity":false})j"},
          {"photoFilter", R"j({"filter":"cyan","density":30})j", R"j({})j",
           R"j(PhotoFilter { color: [0.11372549, 0.79607844, 0.91764706], density: 0.3, preserve_luminosity: true } -> {"color":"#1dcbea","density":30.0,"preserveLuminosity":true})j"},
          {"channelMixer", nullptr, R"j({"monochrome":true})j",
           R"j(ChannelMixer { matrix: [[0.4, 0.4, 0.2, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0]], monochrome: true, cmyk: None } -> {"blue":[0.0,0.0,100.0,0.0],"gray":[40.0,40.0,20.0,0.0],"green":[0.0,100.0,0.0,0.0],"monochrome":true,"red":[40.0,40.0,20.0,0.0]})j"},
          {"channelMixer",
           R"j({"monochrome":true})j", R"j({"red":[300,0,0,0]})j", R"j(ChannelMixer { matrix: [[2.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0]], monochrome: true, cmyk: None } -> {"blue":[0.0,0.0,100.0,0.0],"gray":[200.0,0.0,0.0,0.0],"green":[0.0,100.0,0.0,0.0],"monochrome":true,"red":[200.0,0.0,0.0,0.0]})j"},
          {"channelMixer", nullptr, R"j({"monochrome":true,"gray":[1,2,3,4],"blue":[0,0,-500,7]})j",
           R"j(ChannelMixer { matrix: [[0.01, 0.02, 0.03, 0.04], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, -2.0, 0.07]], monochrome: true, cmyk: None } -> {"blue":[0.0,0.0,-200.0,7.0],"gray":[1.0,2.0,3.0,4.0],"green":[0.0,100.0,0.0,0.0],"monochrome":true,"red":[1.0,2.0,3.0,4.0]})j"},
          {"channelMixer", nullptr, R"j({"gray":[1,2,3]})j",
           R"j(error: invalid parameters for `adjustment `channelMixer``: `gray` must be an array of 4 numbers)j"},
          {"invert", nullptr, R"j({"x":1})j", R"j(Invert -> {})j"},
          {"posterize", nullptr, R"j({"levels":2.5})j",
           R"j(Posterize { levels: 3 } -> {"levels":3})j"},
          {"posterize", nullptr, R"j({"levels":1})j",
           R"j(Posterize { levels: 2 } -> {"levels":2})j"},
          {"posterize", R"j({"levels":9})j", R"j({})j",
           R"j(Posterize { levels: 9 } -> {"levels":9})j"},
          {"posterize", nullptr, R"j({"levels":"4"})j",
           R"j(error: invalid parameters for `adjustment `posterize``: `levels` must be a number)j"},
          {"threshold", nullptr, R"j({"level":0})j",
           R"j(Threshold { level: 0.003921569 } -> {"level":1.0})j"},
          {"threshold", R"j({"level":300})j", R"j({})j",
           R"j(Threshold { level: 1.0 } -> {"level":255.0})j"},
          {"gradientMap", nullptr,
           R"j({"stops":[{"location":0.5,"color":"#ff0000"},[2,[0,0,1]]]})j",
           R"j(GradientMap { stops: [(0.5, [1.0, 0.0, 0.0]), (1.0, [0.0, 0.0, 1.0])], reverse: false, dither: false, ink_stops: [] } -> {"dither":false,"reverse":false,"stops":[[0.5,"#ff0000"],[1.0,"#0000ff"]]})j"},
          {"gradientMap", nullptr, R"j({"stops":[[0,"#zz0000"],[1,"#ffffff"]]})j",
           R"j(error: invalid parameters for `adjustment `gradientMap``: `stops` must be "#rrggbb" or [r, g, b] in 0..1)j"},
          {"gradientMap", nullptr, R"j({"reverse":"r"})j",
           R"j(error: invalid parameters for `adjustment `gradientMap``: `reverse` must be true or false)j"},
          {"selectiveColor", nullptr, R"j({"method":"absolute","whites":[200,-200,1,2]})j",
           R"j(SelectiveColor { relative: false, adjustments: [[0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [100.0, -100.0, 1.0, 2.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0]] } -> {"blacks":[0.0,0.0,0.0,0.0],"blues":[0.0,0.0,0.0,0.0],"cyans":[0.0,0.0,0.0,0.0],"greens":[0.0,0.0,0.0,0.0],"magentas":[0.0,0.0,0.0,0.0],"method":"absolute","neutrals":[0.0,0.0,0.0,0.0],"reds":[0.0,0.0,0.0,0.0],"whites":[100.0,-100.0,1.0,2.0],"yellows":[0.0,0.0,0.0,0.0]})j"},
          {"colorLookup", nullptr, R"j({"lut":"cool","interpolation":"tetrahedral"})j",
           R"j(ColorLookup { name: "Cool Filter", lut: Some(<107811 values>), size: 33, tetrahedral: true, dither: false } -> {"dither":false,"interpolation":"tetrahedral"})j"},
          // An edit that leaves out "reverse" and "dither" keeps them, as every other kind keeps
          // the keys it is not given.
          {"gradientMap", R"j({"reverse":true,"dither":true})j",
           R"j({"stops":[[0,"#000000"],[1,"#ff0000"]]})j",
           R"j(GradientMap { stops: [(0.0, [0.0, 0.0, 0.0]), (1.0, [1.0, 0.0, 0.0])], reverse: true, dither: true, ink_stops: [] } -> {"dither":true,"reverse":true,"stops":[[0.0,"#000000"],[1.0,"#ff0000"]]})j"},
          {"exposure", nullptr, R"j([1])j",
           R"j(error: invalid parameters for `adjustment `exposure``: params must be an object)j"},
          {"sepia", nullptr, R"j({})j",
           R"j(error: invalid parameters for `adjustment`: unknown adjustment kind `sepia`)j"},
      };
  // Each pass makes up to two reads, first the base and then the edit over it, and compares the
  // text of the second alone. The rows for posterize show the shortest path: 2.5 without a base is
  // rounded to 3, giving "Posterize { levels: 3 }", then " -> " and {"levels":3}.
  for (const auto& c : cases) {
    // Attaches the row to any failure until the end of this pass, including a base that fails to
    // read, so the checks below need not print the kind and parameters themselves.
    SCOPED_TRACE(std::string(c.kind) + " " + c.params);
    // Declared inside the loop so that it starts empty for each row. Kept outside, the base of one
    // row would leak into the next row that has none.
    std::optional<corvanthel_doc::adjust::Adjustment> base;
    // A null text means no base at all, which differs from an empty object: that would be read
    // into an adjustment holding the defaults.
    if (c.base) {
      // The base goes through the same reader and the same kind as the edit, so its values are
      // already clamped. A `threshold` base of 300 is therefore 255 before the empty edit sees it.
      auto made = adjust_params::from_params(c.kind, parse(c.base), nullptr, ColorMode::Rgb);
      // Fatal, because the next statement dereferences the result. It returns from the whole test,
      // so the rows after a broken base are not run.
      ASSERT_TRUE(made.has_value()) << c.base;
      // Moved to the outer variable because `made` ends with this block, while the read below
      // needs a pointer that is still valid.
      base = std::move(*made);
    }
    // Passes the address of the adjustment inside the optional, or null when the row has no base.
    // The pointer stays valid through the call because `base` lives until the end of the pass. The
    // edit must be refused or accepted on its own text, so `exposure` given the array [1] fails as
    // not being an object.
    const auto read = adjust_params::from_params(c.kind, parse(c.params), base ? &*base : nullptr,
                                                 ColorMode::Rgb);
    // Writing the parameters back checks the opposite direction too, and catches a value that is
    // read correctly but returned under the wrong key or in the wrong unit. It happens for a
    // successful read alone, since a refused one has no adjustment to write. The compact form has
    // no spaces, and the expected texts have their keys in alphabetical order, so a change in
    // either breaks nearly all the rows.
    const std::string got = read ? corvanthel_doc::adjust::debug_string(*read) + " -> " +
                                       json::write_compact(adjust_params::to_params(*read))
                                 : "error: " + to_string(read.error());
    // An exact text comparison, so a new field in a debug form or a reworded refusal means
    // updating the rows concerned. It is non-fatal, and the remaining rows still run.
    EXPECT_EQ(got, c.outcome);
  }
}

}  // namespace
}  // namespace declared_readers_adjust_test
}  // namespace corvanthel_engine
