// The Edit menu's Fade reads its opacity and mode as it did before it read through its
// declarations. The outcomes were recorded from the hand-written reader.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "corvanthel_raster/surface.hpp"
#include "reader_rows.hpp"

namespace corvanthel_engine {
namespace edit_readers_test {
namespace {

// The top layer's pixel at (8, 8), inside its red square, 8-bit RGBA.
std::string faded_pixel(const Session& s) {
  std::array<float, 4> rgba{};
  s.active_doc()->doc->layers.back().content.pixels()->read_pixel(8, 8, rgba);
  return fmt::format("({},{},{},{})", std::lround(rgba[0] * 255), std::lround(rgba[1] * 255),
                     std::lround(rgba[2] * 255), std::lround(rgba[3] * 255));
}

// Each after Invert, which turned the red square cyan.
const reader_rows::Row kFadeRows[] = {
    {"edit.fade", R"({"opacity":50})",
     "=> {\"faded\":\"Invert\",\"mode\":\"Normal\",\"opacity\":50.0} | (128,128,128,255)",
     "image.adjustments.invert"},
    {"edit.fade", R"({"opacity":250,"mode":"multiply"})",
     "=> {\"faded\":\"Invert\",\"mode\":\"Multiply\",\"opacity\":100.0} | (0,0,0,255)",
     "image.adjustments.invert"},
    {"edit.fade", R"({"opacity":-5})",
     "=> {\"faded\":\"Invert\",\"mode\":\"Normal\",\"opacity\":0.0} | (255,0,0,255)",
     "image.adjustments.invert"},
    {"edit.fade", R"({"opacity":"x","mode":7})",
     "=> {\"faded\":\"Invert\",\"mode\":\"Normal\",\"opacity\":100.0}", "image.adjustments.invert"},
    {"edit.fade", R"({"opacity":0,"mode":"Screen"})",
     "=> {\"faded\":\"Invert\",\"mode\":\"Screen\",\"opacity\":0.0} | (255,0,0,255)",
     "image.adjustments.invert"},
    {"edit.fade", R"({"mode":"nope"})",
     "error: invalid parameters for `edit.fade`: unknown blend mode", "image.adjustments.invert"},
    {"edit.fade", R"({"opacity":25,"mode":"difference"})",
     "=> {\"faded\":\"Invert\",\"mode\":\"Difference\",\"opacity\":25.0} | (255,64,64,255)",
     "image.adjustments.invert"},
};

TEST(EditReadersTest, FadeReadsAsBefore) {
  reader_rows::expect_rows(kFadeRows, {.observe = faded_pixel});
}

}  // namespace
}  // namespace edit_readers_test
}  // namespace corvanthel_engine
