// The Trap command through dispatch.
#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "fixture.hpp"
#include "select/trap_cmds.hpp"

namespace corvanthel_engine {
namespace trap_cmds_test {
namespace {

using namespace testing;

// A 16 × 4 Cmyk document whose layer is cyan left of x = 8 and magenta from there.
Document inks() {
  Document doc("inks", 16, 4, ColorMode::Cmyk, SampleType::U8);
  // A pixel holds five values, the four inks and then alpha, which is why the fill vectors have
  // five entries.
  Surface s(PixelFormat{ColorMode::Cmyk, SampleType::U8, true});
  s.fill_rect({0, 0, 8, 4}, std::vector<float>{1, 0, 0, 0, 1});
  s.fill_rect({8, 0, 16, 4}, std::vector<float>{0, 1, 0, 0, 1});
  doc.layers.emplace_back("Inks", corvanthel_doc::LayerContent::raster(std::move(s)));
  return doc;
}

// Row 1 can stand for the whole column, because inks() fills both bands over the full height. The
// vector is sized to the five channels before read_pixel fills it.
std::vector<float> at(const Session& s, std::int32_t x) {
  std::vector<float> v(5);
  s.active_doc()->doc->layers[0].content.as_raster()->read_pixel(x, 1, v);
  return v;
}

TEST(TrapCmdsTest, WidthRoundsAndInksSpread) {
  Session s;
  s.add_document(inks(), std::nullopt);
  // 2.5 rounds up to 3. With the edge at x = 8, magenta reaches down to 8 - 3 = 5 and cyan, whose
  // last column is 7, up to 7 + 3 = 10. Columns 4 and 11 lie just outside and keep one ink.
  EXPECT_EQ(json::write_compact(run(s, "image.trap", R"({"width":2.5})")),
            R"({"trapped":true,"width":3})");
  EXPECT_EQ(s.active_doc()->history.current_label(), "Trap");
  // Magenta reaches three pixels left of the edge, cyan three pixels right of it.
  EXPECT_EQ(at(s, 4), (std::vector<float>{1, 0, 0, 0, 1}));
  EXPECT_EQ(at(s, 5), (std::vector<float>{1, 1, 0, 0, 1}));
  EXPECT_EQ(at(s, 10), (std::vector<float>{1, 1, 0, 0, 1}));
  EXPECT_EQ(at(s, 11), (std::vector<float>{0, 1, 0, 0, 1}));
  // Undo brings back the two plain bands, so the next run, without parameters, shows the default
  // width of 1 on a fresh edge: column 7 gains magenta, column 6 does not.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(at(s, 5), (std::vector<float>{1, 0, 0, 0, 1}));
  EXPECT_EQ(json::write_compact(run(s, "image.trap")), R"({"trapped":true,"width":1})");
  EXPECT_EQ(at(s, 7), (std::vector<float>{1, 1, 0, 0, 1}));
  EXPECT_EQ(at(s, 6), (std::vector<float>{1, 0, 0, 0, 1}));
  // A negative width traps nothing but is still a step.
  const auto past = s.active_doc()->history.past().size();
  EXPECT_EQ(json::write_compact(run(s, "image.trap", R"({"width":-4})")),
            R"({"trapped":true,"width":0})");
  EXPECT_EQ(s.active_doc()->history.past().size(), past + 1);
  EXPECT_EQ(at(s, 6), (std::vector<float>{1, 0, 0, 0, 1}));
}

TEST(TrapCmdsTest, Refusals) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  EXPECT_EQ(run_error(s, "image.trap"),
            "command `image.trap` is not available right now: Trap needs a CMYK document (Image "
            "\u203a Mode \u203a CMYK Color)");
  // A direct call skips the availability check of dispatch, so the command's own mode check
  // answers, with another message.
  EXPECT_EQ(error_text(trap_cmds::run(s, json::Value(), RunCtx{})),
            "invalid parameters for `image.trap`: Trap needs a CMYK document");
  Session c;
  c.add_document(inks(), std::nullopt);
  run(c, "layer.new.group");
  // Counted after the group is made, so the comparison covers the refused trap alone.
  const auto past = c.active_doc()->history.past().size();
  EXPECT_EQ(
      run_error(c, "image.trap"),
      "invalid parameters for `image.trap`: Trap needs a pixel layer (active layer is a Group)");
  EXPECT_EQ(c.active_doc()->history.past().size(), past);
}

}  // namespace
}  // namespace trap_cmds_test
}  // namespace corvanthel_engine
