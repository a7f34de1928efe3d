// The image commands read their parameters as their hand-written readers did: sides and
// resolutions as any number (an infinity clamped to the range, NaN as absent), resampling words,
// names only as texts. The outcomes below were recorded from the hand-written readers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "reader_rows.hpp"

namespace corvanthel_engine {
namespace declared_readers_image_test {
namespace {

using namespace testing;

const reader_rows::Row kImageRows[] = {
    // Image Size: one side keeps the proportions, sides rounded into 1..300000.
    {"image.imageSize", R"j({"width":16})j", "=> {\"height\":16,\"width\":16}"},
    {"image.imageSize", R"j({"height":8.5,"resample":"nearestNeighbor"})j",
     "=> {\"height\":9,\"width\":9}"},
    {"image.imageSize", R"j({"width":-3,"height":"x","resolution":1e9})j",
     "=> {\"height\":1,\"width\":1}"},
    {"image.imageSize", R"j({"width":"x","height":true,"resolution":"300"})j",
     "=> {\"height\":32,\"width\":32}"},
    {"image.imageSize", R"j({"width":48,"height":40,"resample":"none","resolution":-5})j",
     "=> {\"height\":40,\"width\":48}"},
    {"image.imageSize", R"j({"width":18446744073709551615,"height":1,"resample":"none"})j",
     "=> {\"height\":1,\"width\":300000}"},
    {"image.imageSize", R"j({"width":16,"resample":3})j", "=> {\"height\":16,\"width\":16}"},
    // Duplicate: the name only as a text, the merged flag with its default.
    {"image.duplicate", R"j({"name":"Copy"})j", "=> {\"document\":1,\"name\":\"Copy\"}"},
    {"image.duplicate", R"j({"name":5,"mergedOnly":"yes"})j",
     "=> {\"document\":1,\"name\":\"Doc copy\"}"},
    {"image.duplicate", R"j({"mergedOnly":true})j", "=> {\"document\":1,\"name\":\"Doc copy\"}"},
    // Arbitrary rotation: the angle as any number within ±3600, the direction and the
    // interpolation as texts.
    {"image.rotation.arbitrary", R"j({"angle":3601})j",
     "error: invalid parameters for `image.rotation.arbitrary`: angle out of range"},
    {"image.rotation.arbitrary", R"j({"angle":-3600,"direction":"ccw"})j",
     "=> {\"height\":32,\"width\":32}"},
    {"image.rotation.arbitrary", R"j({"angle":45.5,"direction":"CW","interpolation":"nearest"})j",
     "error: invalid parameters for `image.rotation.arbitrary`: direction `CW` (cw|ccw)"},
    {"image.rotation.arbitrary", R"j({"angle":30,"direction":null,"interpolation":7})j",
     "=> {\"height\":44,\"width\":44}"},
    {"image.rotation.arbitrary", R"j({"angle":"90","direction":"ccw"})j",
     "=> {\"height\":32,\"width\":32}"},
    // Mode changes: the profile by name (present at all: a conversion even to the same mode),
    // the intent as a word, black point compensation as a flag.
    {"image.mode.rgb", R"j({})j", "=> null"},
    {"image.mode.rgb", R"j({"profile":5})j",
     "=> {\"bpc\":true,\"intent\":\"relative\",\"profile\":\"sRGB IEC61966-2.1\"}"},
    {"image.mode.grayscale", R"j({"intent":"perceptual","bpc":false})j",
     "=> {\"bpc\":false,\"intent\":\"perceptual\",\"profile\":\"sGray (sRGB tone curve, "
     "Ondrel)\"}"},
    {"image.mode.grayscale", R"j({"intent":"Perceptual"})j",
     "=> {\"bpc\":true,\"intent\":\"perceptual\",\"profile\":\"sGray (sRGB tone curve, Ondrel)\"}"},
    {"image.mode.grayscale", R"j({"intent":3,"bpc":"no"})j",
     "=> {\"bpc\":true,\"intent\":\"relative\",\"profile\":\"sGray (sRGB tone curve, Ondrel)\"}"},
    {"image.mode.grayscale", R"j({"profile":"nope"})j",
     "error: unknown profile `nope` (built-ins: srgb, display-p3, clay-rgb-compat, "
     "prophoto-compat, linear-srgb, rec2020, gray-gamma-2.2, sgray, lab-d50, coated-cmyk, or a "
     "path to an .icc file)"},
};

TEST(DeclaredReadersTest, ImageCommandsReadAsTheHandWrittenReadersDid) {
  reader_rows::expect_rows(kImageRows, {.start = reader_rows::Start::Small});
}

// Numbers that JSON text cannot carry, passed from code: an infinite side is clamped to the
// largest, a NaN one is absent.
TEST(DeclaredReadersTest, ImageSizeTakesInfiniteSidesAndPassesOverNaN) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double width;
    double resolution;
    const char* outcome;
  } cases[] = {
      {inf, 72, "{\"height\":300000,\"width\":300000} 72ppi"},
      {-inf, 72, "{\"height\":1,\"width\":1} 72ppi"},
      {std::nan(""), std::nan(""), "{\"height\":32,\"width\":32} 72ppi"},
      {16, inf, "{\"height\":16,\"width\":16} 10000ppi"},
  };
  for (const auto& c : cases) {
    Session s;
    s.add_document(small_document(), std::nullopt);
    const json::Value params(json::Object{{"width", json::Value(c.width)},
                                          {"resolution", json::Value(c.resolution)},
                                          {"resample", json::Value("none")}});
    auto r = s.execute("image.imageSize", params);
    ASSERT_TRUE(r) << to_string(r.error());
    EXPECT_EQ(json::write_compact(*r) + fmt::format(" {}ppi", s.active_doc()->doc->resolution_dpi),
              c.outcome)
        << c.width << " " << c.resolution;
  }
}

}  // namespace
}  // namespace declared_readers_image_test
}  // namespace corvanthel_engine
