// Artboards in the manifest: written text against fixtures written by hand, defaults, round
// trips and refused inputs with their messages along both reading paths.
#include <gtest/gtest.h>

#include "corvanthel_doc/comps_json.hpp"
#include "manifest_test_support.hpp"

namespace {

using namespace manifest_test;
using corvanthel_doc::comps::Artboard;
using corvanthel_doc::comps::ArtboardBackground;

// Checks the two written shapes of a background, a bare name or a one-key map holding a colour,
// and then the looser forms accepted on reading.
TEST(ManifestArtboard, FixturesAndRoundTrips) {
  // Coordinates may be negative. The background names are lower case here, unlike the blend modes,
  // and an empty preset is still written instead of being left out.
  expect_fixture(Artboard{{-10, 0, 1920, 1080}, {ArtboardBackground::White{}}, ""}, R"({
  "rect": {
    "x0": -10,
    "y0": 0,
    "x1": 1920,
    "y1": 1080
  },
  "background": "white",
  "preset": ""
})");
  // The inner braces build the colour that Custom carries. Its components are kept as given, with
  // 50 and -0.5 outside the range 0 to 1.
  const Artboard custom{{0, 0, 1, 1},
                        {ArtboardBackground::Custom{{corvanthel_color::ColorMode::Lab, {50.0f, -0.5f, 2.0f, 0.0f}, 0.25f}}},
                        "Phone"};
  // The colour's members stand directly under custom, with no further wrapper around them.
  expect_fixture(custom, R"({
  "rect": {
    "x0": 0,
    "y0": 0,
    "x1": 1,
    "y1": 1
  },
  "background": {
    "custom": {
      "mode": "Lab",
      "c": [
        50.0,
        -0.5,
        2.0,
        0.0
      ],
      "alpha": 0.25
    }
  },
  "preset": "Phone"
})");
  // Backgrounds without a colour are written as a plain string, with no map around them.
  expect_fixture(ArtboardBackground{ArtboardBackground::Black{}}, R"("black")");
  expect_fixture(ArtboardBackground{ArtboardBackground::Transparent{}}, R"("transparent")");

  // The expected value for two reads below: the whole artboard for the first one, and its
  // background alone for the last one.
  const Artboard white{{1, 2, 3, 4}, {ArtboardBackground::White{}}, ""};
  // The rectangle may be an array in the order x0, y0, x1, y1. The unknown member is skipped, and
  // the absent preset becomes the empty string.
  EXPECT_EQ(read_ok<Artboard>(R"({"background": "white", "rect": [1, 2, 3, 4], "other": 0})", kBuffered), white);
  // Two elements are enough in the array form because the preset, the third field, may be missing.
  // Just the background is compared here.
  EXPECT_EQ(read_ok<Artboard>(R"([[1, 2, 3, 4], "transparent"])", kBuffered).background,
            ArtboardBackground{ArtboardBackground::Transparent{}});
  // The positional form with all three fields, and the background as a one-key map with null. The
  // brackets around the expected value keep its commas from splitting the macro's arguments.
  EXPECT_EQ(read_ok<Artboard>(R"([[1, 2, 3, 4], {"black": null}, "A4"])", kTree),
            (Artboard{{1, 2, 3, 4}, {ArtboardBackground::Black{}}, "A4"}));
  // An empty map in place of null is accepted for a plain variant on the buffered path.
  EXPECT_EQ(read_ok<ArtboardBackground>(R"({"white": {}})", kBuffered), white.background);
}

// The rectangle and the background are required and the preset is optional, but optional means
// absent: a preset of null is refused.
TEST(ManifestArtboard, Refusals) {
  // A bare "custom" is refused because that variant has to carry a colour, and white is refused
  // with a value of 1 because it carries none. Errors inside the colour or the rectangle come
  // through with their own text, such as the missing alpha. In the array form one element is too
  // few, since the background is missing, and four are too many; two or three are accepted.
  expect_cases<Artboard>({
      {R"({})", "missing field `rect`", nullptr},
      {R"({"background": "white"})", "missing field `rect`", nullptr},
      {R"({"rect": [0, 0, 1, 1]})", "missing field `background`", nullptr},
      {R"({"rect": [0, 0, 1, 1], "background": "white", "preset": null})", "invalid type: null, expected a string",
       nullptr},
      {R"({"rect": [0, 0, 1], "background": "white"})", "invalid length 3, expected struct Rect with 4 elements",
       nullptr},
      {R"({"rect": [0, 0, 1, 1], "background": "White"})",
       "unknown variant `White`, expected one of `white`, `black`, `transparent`, `custom`", nullptr},
      {R"({"rect": [0, 0, 1, 1], "background": "custom"})", "invalid type: unit variant, expected newtype variant",
       nullptr},
      {R"({"rect": [0, 0, 1, 1], "background": 3})", "invalid type: integer `3`, expected string or map", nullptr},
      {R"({"rect": [0, 0, 1, 1], "background": {}})", "invalid value: map, expected map with a single key",
       nullptr},
      {R"({"rect": [0, 0, 1, 1], "background": {"white": 1}})", "invalid type: integer `1`, expected unit",
       nullptr},
      {R"({"rect": [0, 0, 1, 1], "background": {"custom": {"mode": "Rgb", "c": [0, 0, 0, 0]}}})",
       "missing field `alpha`", nullptr},
      {R"("board")", "invalid type: string \"board\", expected struct Artboard", nullptr},
      {R"([[0, 0, 1, 1]])", "invalid length 1, expected struct Artboard with 3 elements", nullptr},
      {R"([[0, 0, 1, 1], "white", "", 1])", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
  });
}

}  // namespace
