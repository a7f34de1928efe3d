#include <gtest/gtest.h>

#include <string>

#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "harness.hpp"

namespace corvanthel_uikit {
namespace {

using testing::root;

TEST(Id, PathsGiveStableDistinctIds) {
  EXPECT_EQ(Id::from("panel").with("tabs"), Id::from("panel").with("tabs"));
  EXPECT_NE(Id::from("panel").with("tabs"), Id::from("panel").with("strip"));
  EXPECT_NE(Id::from("a").with("b"), Id::from("b").with("a"));
  EXPECT_NE(Id::from("row").with(1), Id::from("row").with(2));
  EXPECT_FALSE(Id::from("").is_null());
}

TEST(Id, AutoIdsRepeatFromFrameToFrame) {
  NullBackend backend;
  std::vector<Id> first, second;
  auto run = [&](std::vector<Id>& out) {
    backend.frame([&](Context& ctx) {
      root(ctx, ctx.screen_rect(), [&](Ui& ui) {
        out.push_back(ui.allocate_response({10, 10}, Sense::click_()).id);
        ui.push_id("group", [&](Ui& g) {
          out.push_back(g.allocate_response({10, 10}, Sense::click_()).id);
        });
        out.push_back(ui.allocate_response({10, 10}, Sense::click_()).id);
      });
    });
  };
  run(first);
  run(second);
  EXPECT_EQ(first, second);
  EXPECT_NE(first[0], first[2]);
  EXPECT_NE(first[1], first[0]);
}

TEST(Memory, TemporaryAndPersistedValuesLiveAcrossFrames) {
  NullBackend backend;
  Id id = Id::from("zoom_drag");
  backend.frame([&](Context& ctx) {
    ctx.data().insert_temp(id, 2.5f);
    ctx.data().insert_persisted(id, std::string("kept"));
    ++ctx.data().get_temp_mut_or_default<int>(id);
  });
  backend.frame([&](Context& ctx) {
    // One id holds one value per type.
    EXPECT_EQ(ctx.data().get_temp<float>(id), 2.5f);
    EXPECT_EQ(ctx.data().get_persisted<std::string>(id), "kept");
    EXPECT_EQ(ctx.data().get_temp<int>(id), 1);
    EXPECT_FALSE(ctx.data().get_temp<double>(id).has_value());
    ctx.data().clear_temp();
    EXPECT_FALSE(ctx.data().get_temp<float>(id).has_value());
    EXPECT_EQ(ctx.data().get_persisted<std::string>(id), "kept");
    ctx.data().remove<std::string>(id);
    EXPECT_FALSE(ctx.data().get_persisted<std::string>(id).has_value());
  });
}

TEST(Memory, FocusMovesToTheClickedFieldAndLeavesOnAClickElsewhere) {
  NullBackend backend;
  std::string a, b;
  Rect ra, rb;
  auto ui_fn = [&](Context& ctx) {
    root(ctx, ctx.screen_rect(), [&](Ui& ui) {
      ra = ui.add(TextEdit::singleline(a).with_id(Id::from("a"))).rect;
      rb = ui.add(TextEdit::singleline(b).with_id(Id::from("b"))).rect;
    });
  };
  backend.frame(ui_fn);
  backend.click(ra.center(), ui_fn);
  EXPECT_TRUE(backend.ctx().memory().has_focus(Id::from("a")));
  EXPECT_TRUE(backend.ctx().wants_keyboard_input());
  backend.click(rb.center(), ui_fn);
  EXPECT_TRUE(backend.ctx().memory().has_focus(Id::from("b")));
  backend.click({700, 500}, ui_fn);
  EXPECT_FALSE(backend.ctx().memory().focused().has_value());
}

TEST(Repaint, AfterDelayIsTheShortestRequest) {
  NullBackend backend;
  const FullOutput& idle = backend.frame([](Context&) {});
  EXPECT_FALSE(idle.repaint_after.has_value());
  const FullOutput& out = backend.frame([](Context& ctx) {
    ctx.request_repaint_after(0.1);
    ctx.request_repaint_after(0.5);
  });
  ASSERT_TRUE(out.repaint_after.has_value());
  EXPECT_DOUBLE_EQ(*out.repaint_after, 0.1);
  const FullOutput& now = backend.frame([](Context& ctx) { ctx.request_repaint(); });
  EXPECT_EQ(now.repaint_after, 0.0);
}

}  // namespace
}  // namespace corvanthel_uikit
