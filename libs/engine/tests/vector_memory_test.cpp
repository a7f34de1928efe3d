// Vector commands over canvases too large to hold refuse before allocating, naming what they would
// have built, with the document and its history unchanged; what fits goes through.
#include <gtest/gtest.h>

#include "core/memory_budget.hpp"
#include "corvanthel_doc/document.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace vector_memory_test {
namespace {

using testing::run;
using testing::run_error;

constexpr double kMachine = 16e9;  // "16.00 GB"

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A 100,000 × 100,000 canvas costs a few shared tiles; every command below would need far more
// than the machine has for its pixels.
TEST(VectorMemoryTest, HugeCanvasRefusesBeforeAllocating) {
  const memory::ScopedLimit machine(kMachine);
  Session session;
  run(session, "file.new", R"({"width": 100000, "height": 100000})");
  run(session, "path.set",
      R"({"path": {"subpaths": [{"knots": [[0, 0], [100000, 0], [100000, 100000], [0, 100000]]}]}})");
  run(session, "path.set",
      R"({"name": "Corner", "path": {"subpaths": [{"knots": [[10, 10], [90, 10], [90, 90]]}]}})");
  run(session, "select.all", "{}");
  run(session, "layer.vectorMask.add", R"({"name": "work"})");
  const auto before = session.active_doc()->doc;
  const std::size_t steps = session.active_doc()->history.past().size();

  const struct Case {
    const char* id;
    const char* params;
    const char* what;
  } cases[] = {
      {"shape.create", R"({"rect": [-5, -5, 100010, 100010]})",
       "drawing the shape over 100000 × 100000 pixels"},
      {"shape.create", R"({"kind": "path", "path": {"subpaths": [], "inverted": true}})",
       "drawing the shape over 100000 × 100000 pixels"},
      {"path.fill", "{}", "filling the path over 100000 × 100000 pixels"},
      {"path.fill", R"({"name": "Corner", "feather": 1e9})",
       "filling the path over 100000 × 100000 pixels"},
      // Unfeathered, the selection is made a tile row at a time and its full tiles are one
      // shared tile: only feathering needs the whole coverage at once.
      {"path.toSelection", R"({"mode": "add", "feather": 1})",
       "making the selection over 100000 × 100000 pixels"},
      {"select.toWorkPath", "{}", "tracing the selection over 100000 × 100000 pixels"},
      {"select.convertToShape", "{}", "tracing the selection over 100000 × 100000 pixels"},
      {"layer.rasterize.vectorMask", "{}",
       "rasterizing the vector mask over 100000 × 100000 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string error = run_error(session, c.id, c.params);
    EXPECT_TRUE(starts_with(error, std::string("not enough memory: ") + c.what + " needs "))
        << error;
    EXPECT_TRUE(ends_with(error, " and this computer has 16.00 GB")) << error;
    EXPECT_EQ(session.active_doc()->doc, before);
    EXPECT_EQ(session.active_doc()->history.past().size(), steps);
  }

  // Small outlines cost what they cover, wherever the canvas ends.
  const json::Value made = run(session, "shape.create", R"({"rect": [100, 100, 50, 50]})");
  EXPECT_EQ(json::write_compact(*made.find("bounds")), "[100,100,50,50]");
  run(session, "path.toSelection", R"({"name": "Corner", "feather": 2})");
  run(session, "layer.combineShapes.mergeShapeComponents", "{}");
  EXPECT_EQ(session.active_doc()->history.past().size(), steps + 3);
}

// A dashed stroke along a long zigzag (20,000 sides of 1000 pixels, twenty in every row), in
// dashes and gaps of an eighth of a pixel (the finest pattern still drawn dash by dash): its
// outline would reach the outliner's limit of vertices, more than the machine holds, so the shape
// is refused before the outline is built; the same zigzag without dashes is drawn.
TEST(VectorMemoryTest, StrokeOutlinesAreEstimatedFirst) {
  const memory::ScopedLimit machine(kMachine);
  Session session;
  session.add_document(testing::small_document(1000, 1000), std::nullopt);
  std::string knots;
  for (int i = 0; i < 20000; ++i)
    knots += (i > 0 ? ",[" : "[") + std::to_string(i % 2 * 1000) + ", " +
             std::to_string(i * 0.05) + "]";
  const std::string path = R"("path": {"subpaths": [{"closed": false, "knots": [)" + knots + "]}]}";
  const std::size_t steps = session.active_doc()->history.past().size();
  EXPECT_EQ(
      run_error(session, "shape.create",
                R"({"kind": "path", "fill": null, "stroke": {"width": 1, "dashes": [0.125]}, )" +
                    path + "}"),
      "not enough memory: outlining the stroke needs 17.18 GB and this computer has 16.00 GB");
  EXPECT_EQ(session.active_doc()->history.past().size(), steps);
  run(session, "shape.create", R"({"kind": "path", "fill": null, "stroke": {"width": 1}, )" + path + "}");
}

// The merge's coverage at four times the shape's size is refused when it cannot be held, after
// the shape itself was made within the same memory.
TEST(VectorMemoryTest, MergeRefusesItsScaledCoverage) {
  Session session;
  session.add_document(testing::small_document(1000, 1000), std::nullopt);
  const memory::ScopedLimit machine(128e6);
  run(session, "shape.create", R"({"rect": [0, 0, 1000, 1000]})");
  const auto before = session.active_doc()->doc;
  // [0, 4000] scaled, grown by 2 before and 3 after: 4005 × 4005 pixels of 16 bytes.
  EXPECT_EQ(run_error(session, "layer.combineShapes.mergeShapeComponents", "{}"),
            "not enough memory: merging the shape's components over 4005 × 4005 pixels needs "
            "256.64 MB and this computer has 128.00 MB");
  EXPECT_EQ(session.active_doc()->doc, before);
}

}  // namespace
}  // namespace vector_memory_test
}  // namespace corvanthel_engine

namespace corvanthel_engine {
namespace vector_memory_test {
namespace {

// The fuzzer's shape: three knots (two of them 1e300 away) repeated thousands of times, stroked
// with dashes of 0.003 pixel every 6. The repeated fill is one outline; the dashes, at another
// phase on every round, pile up on the curve by the thousand and cross one another millions of
// times in a 24-pixel canvas: the shape is refused with the document unchanged, where a hundred
// rounds are drawn.
TEST(VectorMemoryTest, DashesPiledUpThousandsDeepAreRefused) {
  Session session;
  session.add_document(testing::small_document(24, 24), std::nullopt);
  const auto shape = [](int rounds) {
    std::string knots;
    for (int i = 0; i < rounds; ++i)
      knots += std::string(i > 0 ? "," : "") +
               R"([0,0],[1e300,3],{"anchor":[5,5],"in":[-1e300,0],"out":[7,1e-300]})";
    return R"({"kind":"path","path":{"subpaths":[{"knots":[)" + knots +
           R"(]}]},"stroke":{"width":3,"dashes":[0.001,2]}})";
  };
  const auto before = session.active_doc()->doc;
  const std::size_t steps = session.active_doc()->history.past().size();
  EXPECT_EQ(run_error(session, "shape.create", shape(3500)), "the shape is too intricate to draw");
  EXPECT_EQ(session.active_doc()->doc, before);
  EXPECT_EQ(session.active_doc()->history.past().size(), steps);
  run(session, "shape.create", shape(100));
  EXPECT_EQ(session.active_doc()->history.past().size(), steps + 1);
}

}  // namespace
}  // namespace vector_memory_test
}  // namespace corvanthel_engine
