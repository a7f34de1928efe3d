/*
 * Runs the selection, clear and swatch commands by name on a session and checks what they leave
 * behind: the selection mask, layer pixels, swatches, history label or the exact error text. The
 * selection and clear tests start from a 16 × 16 document, and steps inside a test build on each
 * other, so their order matters. The swatch test opens no document, since the colours sit on the
 * session itself.
 */
#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace select_cmds_test {
namespace {

using namespace testing;

class SelectTest : public ::testing::Test {
 protected:
  Session s;
  void SetUp() override { s.add_document(small_document(16, 16), std::nullopt); }
  // Looks the document up through the session on each call, so a check after a command sees the
  // new document. `selection()` dereferences an optional and may be called only while a selection
  // exists.
  const Document& doc() { return *s.active_doc()->doc; }
  const Surface& selection() { return *doc().selection; }
};

TEST_F(SelectTest, AllDeselectInverse) {
  EXPECT_EQ(run_error(s, "select.inverse"), "command `select.inverse` is not available right now: no selection");
  EXPECT_EQ(run_error(s, "select.deselect"), "command `select.deselect` is not available right now: no selection");
  run(s, "select.all");
  EXPECT_EQ(selection().content_bounds(), (Rect{0, 0, 16, 16}));
  EXPECT_EQ(s.active_doc()->history.current_label(), "Select All");
  // Inverting a full selection leaves an empty mask as the selection.
  run(s, "select.inverse");
  // Stops the test when there is no selection, because the next line dereferences it.
  ASSERT_TRUE(doc().selection);
  EXPECT_TRUE(selection().content_bounds().is_empty());
  EXPECT_EQ(s.active_doc()->history.current_label(), "Inverse");
  run(s, "select.inverse");
  EXPECT_EQ(selection().content_bounds(), (Rect{0, 0, 16, 16}));
  run(s, "select.deselect");
  EXPECT_FALSE(doc().selection);
  EXPECT_EQ(s.active_doc()->history.current_label(), "Deselect");
}

TEST_F(SelectTest, RectParametersAndModes) {
  // The text "1" is not taken as a number, so `x` counts as missing.
  EXPECT_EQ(run_error(s, "select.rect", R"({"x":"1","y":0,"width":2,"height":2})"),
            "invalid parameters for `select.rect`: missing `x`");
  EXPECT_EQ(run_error(s, "select.rect", R"({"x":0,"y":0,"width":2})"),
            "invalid parameters for `select.rect`: missing `height`");
  EXPECT_EQ(run_error(s, "select.rect", R"({"x":3e9,"y":0,"width":2,"height":2})"),
            "invalid parameters for `select.rect`: `x` = 3000000000 is outside the 32-bit coordinate range");
  EXPECT_TRUE(s.active_doc()->history.past().empty());
  // Subtract with no selection selects the rectangle; x 1.5 starts at 2; the rectangle is
  // clipped to the canvas.
  run(s, "select.rect", R"({"x":1.5,"y":-4,"width":100,"height":8,"mode":"subtract"})");
  // A Rect holds edges, not a size. The bottom edge is -4 + 8 = 4, and the right edge 101.5 is cut
  // to the canvas width 16.
  EXPECT_EQ(selection().content_bounds(), (Rect{2, 0, 16, 4}));
  EXPECT_EQ(s.active_doc()->history.current_label(), "Rectangular Marquee");
  run(s, "select.rect", R"({"x":0,"y":2,"width":4,"height":4,"mode":"add"})");
  // The bounds enclose both pieces, columns 2 to 16 of the first and rows 2 to 6 of the second;
  // not all of this box is selected.
  EXPECT_EQ(selection().content_bounds(), (Rect{0, 0, 16, 6}));
  run(s, "select.rect", R"({"x":0,"y":0,"width":8,"height":8,"mode":"intersect"})");
  EXPECT_EQ(selection().content_bounds(), (Rect{0, 0, 8, 6}));
  // Subtracting everything removes the selection.
  run(s, "select.rect", R"({"x":0,"y":0,"width":16,"height":16,"mode":"subtract"})");
  EXPECT_FALSE(doc().selection);
  run(s, "select.all");
  // A negative width gives an empty shape, which replaces the selection with none.
  run(s, "select.rect", R"({"x":4,"y":4,"width":-5,"height":3,"mode":7})");
  EXPECT_FALSE(doc().selection);
  // A feather given as a text does not feather.
  run(s, "select.rect", R"({"x":0,"y":0,"width":3,"height":3,"feather":"5"})");
  EXPECT_EQ(selection().content_bounds(), (Rect{0, 0, 3, 3}));
}

TEST_F(SelectTest, EllipseCoverage) {
  // Runs the command and returns a reader of the current selection, not of a copy. The values of
  // one ellipse must be read before the next call replaces the selection.
  const auto coverage = [&](const char* params) {
    run(s, "select.rect", params);
    EXPECT_EQ(s.active_doc()->history.current_label(), "Elliptical Marquee");
    return [this](int x, int y) { return value_at(selection(), x, y); };
  };
  const float q = 1.0f / 255.0f;
  auto two = coverage(R"({"x":0,"y":0,"width":2,"height":2,"ellipse":true})");
  // Fits 4 × 4 sample points per pixel: of the 16 points in each pixel of this radius-1 circle,
  // the 3 nearest the outer corner fall outside, leaving 13.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}})
    EXPECT_NEAR(two(x, y), 13.0f / 16.0f, q);
  auto four = coverage(R"({"x":0,"y":0,"width":4,"height":4,"ellipse":true})");
  EXPECT_EQ(four(1, 1), 1.0f);
  EXPECT_EQ(four(2, 2), 1.0f);
  EXPECT_NEAR(four(0, 0), 6.0f / 16.0f, q);
  EXPECT_NEAR(four(3, 3), 6.0f / 16.0f, q);
  EXPECT_NEAR(four(1, 0), 15.0f / 16.0f, q);
  EXPECT_NEAR(four(0, 2), 15.0f / 16.0f, q);
  auto three = coverage(R"({"x":0,"y":0,"width":3,"height":3,"ellipse":true})");
  EXPECT_EQ(three(1, 1), 1.0f);
  EXPECT_LT(three(0, 0), 1.0f);
  auto hard = coverage(R"({"x":0,"y":0,"width":4,"height":4,"ellipse":true,"antiAlias":false})");
  // Agrees with testing pixel centres against radius 2 about (2, 2): (0.5, 0.5) has the squared
  // distance 4.5, more than 4, while (1.5, 0.5) has 2.5.
  EXPECT_EQ(hard(0, 0), 0.0f);
  EXPECT_EQ(hard(1, 0), 1.0f);
}

TEST_F(SelectTest, ClearLayerAndBackground) {
  const LayerId background = doc().layers[0].id;
  const LayerId layer = doc().layers[1].id;
  // Without a selection the whole canvas of the layer becomes transparent.
  run(s, "edit.clear");
  EXPECT_EQ(s.active_doc()->history.current_label(), "Clear");
  // The cleared layer holds no tiles at all, rather than tiles of transparent pixels.
  EXPECT_TRUE(doc().layer(layer)->content.as_raster()->tiles().empty());
  // The Background layer is painted with the background swatch and stays opaque.
  s.tool.background = {1, 0, 0, 1};
  run(s, "select.rect", R"({"x":0,"y":0,"width":2,"height":2})");
  run(s, "edit.clear", R"({"layer":)" + std::to_string(background.value) + "}");
  const Surface& bg = *doc().layer(background)->content.as_raster();
  EXPECT_EQ(bg.rgba(1, 1), (corvanthel_raster::Rgba{1, 0, 0, 1}));
  EXPECT_EQ(bg.rgba(2, 2), (corvanthel_raster::Rgba{1, 1, 1, 1}));
  // A group gives the pixel-less text whichever layer was named.
  auto d = std::make_shared<Document>(doc());
  d->layers.emplace_back("Group 1", LayerContent::group());
  const LayerId group = d->layers.back().id;
  s.active_doc()->doc = d;
  EXPECT_EQ(run_error(s, "edit.clear", R"({"layer":)" + std::to_string(group.value) + "}"),
            "the active layer has no pixels");
  EXPECT_EQ(run_error(s, "edit.clear", R"({"layer":0})"), "no such layer LayerId(0)");
}

TEST_F(SelectTest, ClearPartialSelectionScalesAlpha) {
  const LayerId layer = doc().layers[1].id;
  run(s, "select.rect", R"({"x":4,"y":4,"width":2,"height":2,"ellipse":true})");
  const float m = value_at(selection(), 4, 4);
  run(s, "edit.clear");
  const Surface& px = *doc().layer(layer)->content.as_raster();
  // The clear removes alpha in proportion to the mask: coverage 13/16 leaves about 3/16.
  EXPECT_NEAR(px.rgba(4, 4)[3], 1.0f - m, 1.0f / 255.0f);
  EXPECT_EQ(px.rgba(6, 6)[3], 1.0f);
}

TEST(ToolCommandsTest, Swatches) {
  Session s;
  // The cases run in order on one session. The last two change nothing, so they still expect the
  // colour of the second, where 2 is kept unclamped, the text counts as 0 and alpha becomes 1.
  const struct {
    const char* params;
    Rgba foreground;
  } cases[] = {
      {R"({"foreground":"#ff0000"})", {1, 0, 0, 1}},
      {R"({"foreground":[2, 0.5, "x"]})", {2, 0.5f, 0, 1}},
      {R"({"foreground":"red"})", {2, 0.5f, 0, 1}},
      {R"({"foreground":null})", {2, 0.5f, 0, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(s, "tools.setColors", c.params), json::Value{});
    EXPECT_EQ(s.tool.foreground, c.foreground) << c.params;
    EXPECT_EQ(s.tool.background, (Rgba{1, 1, 1, 1}));
  }
  run(s, "tools.swapColors");
  EXPECT_EQ(s.tool.foreground, (Rgba{1, 1, 1, 1}));
  EXPECT_EQ(s.tool.background, (Rgba{2, 0.5f, 0, 1}));
  run(s, "tools.defaultColors");
  EXPECT_EQ(s.tool.foreground, (Rgba{0, 0, 0, 1}));
  EXPECT_EQ(s.tool.background, (Rgba{1, 1, 1, 1}));
  // Four setColors calls, one swap and one reset; the two calls that changed nothing are counted
  // too.
  EXPECT_EQ(s.journal.size(), 6u);
}

}  // namespace
}  // namespace select_cmds_test
}  // namespace corvanthel_engine
