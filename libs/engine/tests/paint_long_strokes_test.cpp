// Long strokes through every painting command: painted a piece of their dabs at a time with the
// same pixels as when every dab was held at once, within a constant memory whatever their
// length, and refused before anything changes when their work passes the budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_test/peak_memory.hpp"
#include "corvanthel_test/sanitizer.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"
#include "paint/symmetry.hpp"

namespace corvanthel_engine {
namespace paint_long_strokes_test {
namespace {

using namespace testing;

// A zigzag of `n` points between the corners (lo, lo), (hi, hi) and (lo, hi) in turn.
std::string zigzag(int n, double lo, double hi) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    const double x = i % 3 == 1 ? hi : lo, y = i % 3 == 0 ? lo : hi;
    out += (i ? ",[" : "[") + std::to_string(x) + "," + std::to_string(y) + "]";
  }
  return out + "]";
}

// A w × w document of `sample` samples: a white background and a layer of four coloured
// squares, the last of them half transparent, over a transparent rest.
Document painted_document(std::uint32_t w, SampleType sample) {
  Document doc =
      Document::with_background("Doc", w, w, ColorMode::Rgb, sample,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Surface layer(PixelFormat{ColorMode::Rgb, sample, true});
  const std::int32_t q = std::int32_t(w) / 2;
  layer.fill_rect({0, 0, q, q}, std::vector<float>{0.9f, 0.2f, 0.1f, 1});
  layer.fill_rect({q, 0, 2 * q, q}, std::vector<float>{0.1f, 0.6f, 0.3f, 1});
  layer.fill_rect({0, q, q, 2 * q}, std::vector<float>{0.2f, 0.3f, 0.8f, 1});
  layer.fill_rect({q + 4, q + 4, 2 * q - 4, 2 * q - 4}, std::vector<float>{0.7f, 0.7f, 0.2f, 0.5f});
  doc.layers.push_back(Layer("Layer 1", LayerContent::raster(std::move(layer))));
  return doc;
}

// 64-bit FNV-1a over the layers' samples (their bits, over the canvas) and the reply's text.
std::uint64_t digest(const Document& doc, const json::Value& reply) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto add = [&h](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xff;
      h *= 0x100000001b3ull;
    }
  };
  // A band of rows at a time, so that a large document is read in a few megabytes.
  const auto width = std::int32_t(doc.size.width), height = std::int32_t(doc.size.height);
  for (const Layer& layer : doc.layers)
    if (const Surface* s = layer.content.as_raster())
      for (std::int32_t y = 0; y < height; y += 64)
        for (const float v : s->read_region({0, y, width, std::min(y + 64, height)}))
          add(std::bit_cast<std::uint32_t>(v));
  for (const char c : json::write_compact(reply)) add(std::uint8_t(c));
  return h;
}

struct Case {
  const char* id;
  std::string params;  // after "points"
  int points;
  SampleType sample = SampleType::U8;
  bool mirrored = false;
  std::uint64_t want = 0;  // the digest of the stroke painted from one list of every dab
};

// Every case places several pieces of dabs (4096 a piece): a 1-pixel tip steps half a pixel.
std::vector<Case> cases() {
  return {
      {"paint.stroke", R"("size": 1)", 40, SampleType::U8, false, 0x810d61751f9f85bbull},
      {"paint.stroke", R"("size": 9, "hardness": 0.3, "flow": 0.5, "opacity": 0.7)", 160,
       SampleType::U8, false, 0xc8ecfd32a49dfdcaull},
      {"paint.stroke", R"("size": 6, "spacing": 0.05, "brush": {"scattering": {"enabled": true,
         "scatter": {"jitter": 1}, "count": 3}, "dualBrush": {"enabled": true, "size": 4,
         "spacing": 0.1}, "colorDynamics": {"enabled": true, "perTip": true, "hueJitter": 0.5}})",
       60, SampleType::U8, false, 0xfeeddec1a2cffc73ull},
      {"paint.stroke", R"("size": 3, "erase": true, "smoothing": 0.6)", 80, SampleType::U8, false,
       0x2696a2aa8c3cbd9eull},
      {"paint.stroke", R"("size": 2, "mode": "multiply", "color": "#3366cc")", 60, SampleType::F32,
       false, 0x8cf52b68d8cf2a22ull},
      {"paint.stroke", R"("size": 2)", 60, SampleType::U8, true, 0x5100789a1abca42dull},
      {"paint.pencil", R"("size": 1)", 40, SampleType::U8, false, 0xf68b72debc722b0aull},
      {"paint.mixerBrush", R"("size": 2, "wet": 80, "mix": 60)", 60, SampleType::U8, false,
       0x85fbd1f82f95c841ull},
      {"paint.colorReplacement", R"("size": 3, "tolerance": 60, "color": "#00ff00")", 60,
       SampleType::U8, false, 0x59b614a0aec1dfe2ull},
      {"paint.backgroundEraser", R"("size": 3, "tolerance": 40)", 60, SampleType::U8, false,
       0x1dd6794840e262c8ull},
      {"paint.blur", R"("size": 2)", 60, SampleType::U8, false, 0x4c134bce375be2f3ull},
      {"paint.sharpen", R"("size": 2)", 60, SampleType::U8, false, 0xa3db2921c20a2dcaull},
      {"paint.dodge", R"("size": 2)", 60, SampleType::U16, false, 0xa24c0dfa1fa26d42ull},
      {"paint.sponge", R"("size": 2)", 60, SampleType::U8, false, 0x5dc7505083003d32ull},
      {"paint.smudge", R"("size": 2)", 60, SampleType::U8, false, 0x49d33cc317c15f00ull},
      {"paint.cloneStamp", R"("size": 2, "offset": [3, 5])", 60, SampleType::U8, false,
       0x22b4e6a2906b006full},
      {"paint.healingBrush", R"("size": 2, "offset": [2, 2])", 60, SampleType::U8, false,
       0x946e1bb85ec2f94cull},
      {"paint.historyBrush", R"("size": 2)", 60, SampleType::U8, false, 0xd1cad42232ac4777ull},
  };
}

std::uint64_t painted(const Case& c, json::Value* reply = nullptr) {
  Session s;
  s.add_document(painted_document(96, c.sample), std::nullopt);
  if (c.mirrored)
    s.active_doc()->symmetry =
        std::make_shared<const SymmetryAxis>(SymmetryAxis{"work", {{40, 0, 40, 96}}});
  // Inside the canvas by the healing ring, so that every tool paints the same pixels.
  const json::Value out =
      run(s, c.id, "{\"points\": " + zigzag(c.points, 8, 87) + ", " + c.params + "}");
  if (reply) *reply = out;
  return digest(*s.active_doc()->doc, out);
}

TEST(LongStrokeTest, PiecesPaintAsTheWholeListOfDabs) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params);
    EXPECT_EQ(painted(c), c.want);
  }
}

using corvanthel_test::peak_growth;

// A stroke of ten thousand points across a large canvas with a 1-pixel tip, and the same over
// a small one: the dabs are made and painted a piece at a time, so the memory beyond the layer
// stays within a constant however many there are, whether the stroke is painted or refused.
TEST(LongStrokeTest, MemoryDoesNotGrowWithTheStroke) {
  struct Row {
    const char* id;
    std::uint32_t canvas;
    int points;
    double lo, hi;
    bool painted;
  };
  const Row rows[] = {
      // About a million dabs, painted.
      {"paint.stroke", 2000, 200, 0, 1999, true},
      // Fifty-six million, past the budget.
      {"paint.stroke", 2000, 10000, 0, 1999, false},
      // The dabs that meet the small canvas painted, the others placed.
      {"paint.stroke", 24, 10000, 0, 1999, true},
      // 1.3 million dabs of the focus tool over a small canvas.
      {"paint.sharpen", 24, 20000, 0, 23, true},
      {"paint.blur", 24, 10000, 0, 1999, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.id) + " over " + std::to_string(row.canvas));
    Session s;
    s.add_document(small_document(row.canvas, row.canvas), std::nullopt);
    const json::Value params =
        parse("{\"points\": " + zigzag(row.points, row.lo, row.hi) + ", \"size\": 1}");
    Result<json::Value> reply = json::Value{};
    const auto grown = peak_growth([&] { reply = s.execute(row.id, params); });
    if (!grown) GTEST_SKIP() << "the peak resident memory cannot be reset here";
    EXPECT_EQ(reply.has_value(), row.painted) << error_text(reply);
    EXPECT_LT(*grown, 64e6);
  }
}

// The address sanitizer's quarantine holds up to 256 MB of freed memory back from reuse: the peak
// then counts every buffer a stroke frees and makes again, not only what it holds at once.
constexpr bool kFreesHeldBack = corvanthel_test::kAddressSanitizer;

// The toning, focus and smudge tools from corner to corner of a stroke 2000 pixels wide, over a
// small canvas and over a document as large as the stroke, at each sample depth: their working
// samples cost the tiles the stroke changes, not its rectangle, with the pixels they painted when
// they held the whole rectangle.
TEST(LongStrokeTest, RetouchStrokesCostWhatTheyChange) {
  struct Row {
    const char* id;
    const char* params;  // after "points"
    std::uint32_t canvas;
    SampleType sample;
    std::uint64_t want;  // the digest of the stroke over working samples of its whole rectangle
  };
  const Row rows[] = {
      {"paint.dodge", R"("size": 2)", 24, SampleType::U8, 0xd6778b4656df9b35ull},
      {"paint.burn", R"("size": 3, "range": "shadows")", 2000, SampleType::U16,
       0x59956af6239d56cdull},
      {"paint.sponge", R"("size": 2, "mode": "saturate")", 2000, SampleType::F32,
       0x21c50f776374b455ull},
      {"paint.blur", R"("size": 2)", 24, SampleType::U16, 0xe55ff0a2b732a4ffull},
      {"paint.blur", R"("size": 2, "sampleAllLayers": true)", 24, SampleType::U8,
       0x1cc7010b9bd7eb5aull},
      {"paint.blur", R"("size": 2)", 2000, SampleType::F32, 0x99fdd83f103ec116ull},
      {"paint.sharpen", R"("size": 2)", 24, SampleType::F32, 0x2a68f6535650b9ecull},
      {"paint.sharpen", R"("size": 2, "protectDetail": false)", 2000, SampleType::U8,
       0xd352d4e2d54dc29eull},
      {"paint.smudge", R"("size": 2)", 24, SampleType::U8, 0x8b8d6e88bb24d571ull},
      {"paint.smudge", R"("size": 2, "fingerPainting": true)", 24, SampleType::F32,
       0xfadb3c3368209f19ull},
      {"paint.smudge", R"("size": 2)", 2000, SampleType::U16, 0x4c42faf5dde89a88ull},
      {"paint.smudge", R"("size": 2, "sampleAllLayers": true)", 2000, SampleType::U8,
       0x1e1fb96b97206096ull},
  };
  const std::string points = zigzag(7, 0, 1999);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.id) + " " + row.params + " over " + std::to_string(row.canvas));
    Session s;
    s.add_document(painted_document(row.canvas, row.sample), std::nullopt);
    const json::Value params = parse("{\"points\": " + points + ", " + row.params + "}");
    Result<json::Value> reply = json::Value{};
    const auto grown = peak_growth([&] { reply = s.execute(row.id, params); });
    ASSERT_TRUE(reply.has_value()) << error_text(reply);
    EXPECT_EQ(digest(*s.active_doc()->doc, *reply), row.want)
        << fmt::format("{:#x}", digest(*s.active_doc()->doc, *reply));
    if (!grown) GTEST_SKIP() << "the peak resident memory cannot be reset here";
    // The tiles a stroke changes are freed and made again as it goes: held back from reuse, those
    // of a float blur over 2000 x 2000 take the peak to some 72 MB.
    EXPECT_LT(*grown, kFreesHeldBack ? 128e6 : 64e6);
  }
}

// A tip far larger than the canvas costs the canvas, not the tip: the healing brush, like the
// other tools, heals only the stroke's part on the canvas, with or without a small selection.
TEST(LongStrokeTest, HugeTipsCostTheCanvas) {
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "a small selection" : "no selection");
    Session s;
    s.add_document(painted_document(24, SampleType::U8), std::nullopt);
    if (selected) run(s, "select.rect", R"({"x":4,"y":4,"width":6,"height":6})");
    Result<json::Value> reply = json::Value{};
    const auto grown = peak_growth([&] {
      reply = s.execute("paint.healingBrush",
                        parse(R"({"points":[[12,12],[14,13]],"size":5000,"offset":[1,1]})"));
    });
    if (!grown) GTEST_SKIP() << "the peak resident memory cannot be reset here";
    EXPECT_TRUE(reply.has_value()) << error_text(reply);
    EXPECT_LT(*grown, 64e6);
  }
}

// Past its budget a stroke is refused before anything changes, whatever the tool: a 5000-pixel
// tip back and forth over a 400 × 400 canvas paints the whole canvas with every dab.
TEST(LongStrokeTest, WorkBeyondTheBudgetIsRefused) {
  const std::string points = zigzag(12000, 0, 399);
  const char* ids[] = {
      "paint.stroke",           "paint.pencil",     "paint.mixerBrush", "paint.colorReplacement",
      "paint.backgroundEraser", "paint.blur",       "paint.sharpen",    "paint.dodge",
      "paint.sponge",           "paint.smudge",     "paint.cloneStamp", "paint.healingBrush",
      "paint.historyBrush",     "paint.spotHealing"};
  for (const char* id : ids) {
    SCOPED_TRACE(id);
    Session s;
    s.add_document(painted_document(400, SampleType::U8), std::nullopt);
    const Document before = *s.active_doc()->doc;
    const std::size_t steps = s.active_doc()->history.past().size();
    const std::string error =
        run_error(s, id, "{\"points\": " + points + R"(, "size": 5000, "offset": [1, 1]})");
    EXPECT_TRUE(error.starts_with("invalid parameters for `" + std::string(id) +
                                  "`: stroke too long: its first "))
        << error;
    EXPECT_NE(error.find(" pixels (limit "), std::string::npos) << error;
    EXPECT_EQ(digest(*s.active_doc()->doc, {}), digest(before, {}));
    EXPECT_EQ(s.active_doc()->history.past().size(), steps);
  }
}

}  // namespace
}  // namespace paint_long_strokes_test
}  // namespace corvanthel_engine
