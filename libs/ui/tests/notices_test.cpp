/*
 * Exercises the list of notices in the UI state and the area that draws it, from posting to
 * dismissal. The first tests call the posting functions and read the state at once, including the
 * status text that is set along with a notice. The drawing tests run whole frames through Harness,
 * then search the texts of the last output, and take their click positions from those texts too.
 * They therefore depend on enough frames having been drawn before the output is read.
 */
#include "corvanthel_ui/notices.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app_fixture.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "widget_fixture.hpp"

namespace notices_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;

std::vector<std::string> drawn(const corvanthel_uikit::FullOutput& out) {
  std::vector<std::string> all;
  for (const auto& [text, pos] : widget_fixture::texts(out)) all.push_back(text);
  return all;
}

std::vector<std::uint64_t> ids(const UiState& s) {
  std::vector<std::uint64_t> out;
  for (const Notice& n : s.notices) out.push_back(n.id);
  return out;
}

TEST(Notices, FourPostsLeaveTheNewestThree) {
  UiState s;
  for (int i = 0; i < 4; ++i) notices::post(s, "n" + std::to_string(i), {}, false);
  // Ids count from 1, so the four posts got 1 to 4. The oldest, "n0" with id 1, was dropped, which
  // is why the front notice "n1" has id 2.
  EXPECT_EQ(ids(s), (std::vector<std::uint64_t>{2, 3, 4}));
  EXPECT_EQ(s.notices.front().title, "n1");
  EXPECT_EQ(notices::post(s, "n4", {}, true), 5u);  // the dropped id never comes back
}

TEST(Notices, IoWarnings) {
  Harness h;
  auto& s = h.app.ui_state;
  // An empty warning list must leave both the notices and the status as they were: the text "Saved
  // x.psd" appears nowhere.
  notices::io_warnings(h.app, "Saved x.psd", {});
  EXPECT_TRUE(s.notices.empty());
  EXPECT_EQ(s.status, "");

  notices::io_warnings(h.app, "Saved x.psd", {"layer effects dropped"});
  // A single warning is quoted whole after the colon, while the notice's title only counts it, in
  // the singular.
  EXPECT_EQ(s.status, "Saved x.psd: layer effects dropped");
  EXPECT_TRUE(s.status_error);
  ASSERT_EQ(s.notices.size(), 1u);
  EXPECT_EQ(s.notices[0].title, "Saved x.psd with 1 warning");
  EXPECT_EQ(s.notices[0].lines, (std::vector<std::string>{"layer effects dropped"}));
  EXPECT_FALSE(s.notices[0].error);

  notices::io_warnings(h.app, "Opened y.tif", {"a", "b", "c"});
  // With several warnings the status has room for the count and the first one, and the ellipsis
  // stands for the rest. The notice still keeps all three lines.
  EXPECT_EQ(s.status, "Opened y.tif with 3 warnings: a …");
  EXPECT_EQ(s.notices.back().title, "Opened y.tif with 3 warnings");
  EXPECT_EQ(s.notices.back().lines.size(), 3u);
}

TEST(Notices, FailedPostsAnErrorNoticeAndSetsTheStatus) {
  Harness h;
  // Four failures in a row show that errors obey the same limit of three, while each new failure
  // overwrites the status text.
  for (int i = 0; i < 4; ++i) h.app.failed("Couldn't open " + std::to_string(i));
  EXPECT_EQ(h.app.ui_state.status, "Couldn't open 3");
  EXPECT_TRUE(h.app.ui_state.status_error);
  ASSERT_EQ(h.app.ui_state.notices.size(), 3u);
  EXPECT_TRUE(h.app.ui_state.notices.back().error);
  EXPECT_TRUE(h.app.ui_state.notices.back().lines.empty());
}

TEST(Notices, ShowDrawsEightLinesAndAnOverflowLine) {
  Harness h;
  // One list lies above the limit of eight lines and one exactly on it. The prefixes "w" and "v"
  // tell their lines apart in the output, where both notices are drawn together.
  std::vector<std::string> twelve, eight;
  for (int i = 0; i < 12; ++i) twelve.push_back("w" + std::to_string(i));
  for (int i = 0; i < 8; ++i) eight.push_back("v" + std::to_string(i));
  notices::post(h.app, "Twelve", twelve, false);
  notices::post(h.app, "Eight", eight, false);
  h.frame();  // the first frame draws nothing
  h.frame();  // the area measures itself
  h.frame();
  const auto texts = drawn(h.backend.last_output());
  const auto has = [&](std::string_view t) { return std::ranges::find(texts, t) != texts.end(); };
  // Lines w0 to w7 are the eight that fit, so w8 is missing and the overflow line counts 12 - 8 =
  // 4.
  EXPECT_TRUE(has("Twelve"));
  EXPECT_TRUE(has("• w7"));
  EXPECT_FALSE(has("• w8"));
  EXPECT_TRUE(has("…and 4 more"));
  EXPECT_TRUE(has("• v7"));
  // Exactly one overflow line: the notice with eight lines must not get an "…and 0 more".
  EXPECT_EQ(
      std::ranges::count_if(texts, [](const std::string& t) { return t.starts_with("…and"); }), 1);
}

TEST(Notices, DismissingTheMiddleNoticeKeepsTheOthersInOrder) {
  Harness h;
  for (const char* t : {"first", "second", "third"}) notices::post(h.app, t, {}, false);
  // The positions are read only after the same three frames as in the drawing test above, when the
  // area has measured itself.
  h.frame();
  h.frame();
  h.frame();
  // The dismiss buttons, top to bottom.
  std::vector<corvanthel_uikit::Vec2> buttons;
  for (const auto& [text, pos] : widget_fixture::texts(h.backend.last_output()))
    if (text == "×") buttons.push_back(pos);
  ASSERT_EQ(buttons.size(), 3u);
  // The offset moves the point from the text's corner into the glyph. The callback runs the app's
  // logic and then its UI, so the click goes through the same steps as a whole window would.
  h.backend.click(buttons[1] + corvanthel_uikit::Vec2{3.0f, 5.0f},
                  [&](corvanthel_uikit::Context& c) {
                    h.app.logic(c);
                    h.app.ui(c);
                  });
  ASSERT_EQ(h.app.ui_state.notices.size(), 2u);
  EXPECT_EQ(h.app.ui_state.notices[0].title, "first");
  EXPECT_EQ(h.app.ui_state.notices[1].title, "third");
}

// A notice that lies over a modal dialog's OK button is drawn beneath the dialog: the click on
// OK reaches it, and the notice stays until it is dismissed.
TEST(Notices, AClickOnAModalDialogsOkReachesItThroughANotice) {
  namespace uik = corvanthel_uikit;
  // A small window, so that the dialog's foot and the notices' corner meet.
  Harness h(uik::Vec2{520.0f, 380.0f});
  h.add_document("doc", 40, 30);
  std::vector<std::string> lines;
  for (int i = 0; i < 8; ++i) lines.push_back("warning " + std::to_string(i));
  notices::post(h.app, "Opened big.png with 8 warnings", lines, false);
  ASSERT_TRUE(filter_dialog::open(h.app, "filter.blur.gaussianBlur"));
  h.frame();
  // OK last in its row, at the dialog's right.
  widgets::set_os(h.backend.ctx(), widgets::Os::MacOs);
  // The button order was changed after the first frame, so more frames are drawn before OK's
  // position is read.
  for (int i = 0; i < 3; ++i) h.frame();
  std::optional<uik::Vec2> ok;
  // Starts as the empty rectangle, so that the first union yields just the first text's box.
  uik::Rect notice = uik::Rect::nothing();
  for (const auto& [text, pos] : widget_fixture::texts(h.backend.last_output())) {
    if (text == "OK") ok = pos + uik::Vec2{4.0f, 6.0f};
    // The notice's extent is rebuilt from its title and warning lines, each counted as a box of
    // 340 by 14 points at the text's position.
    if (text.starts_with("Opened big.png") || text.starts_with("• warning"))
      notice = notice.union_with(uik::Rect::from_min_size(pos, {340.0f, 14.0f}));
  }
  ASSERT_TRUE(ok);
  ASSERT_TRUE(notice.contains(*ok)) << "the notice must lie over the button for the test to hold";
  h.backend.click(*ok, [&](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  });
  h.frame();
  EXPECT_TRUE(h.app.ui_state.dialogs.empty()) << "OK took the click";
  // The notice survives, so the click neither dismissed it nor was taken by it.
  EXPECT_EQ(h.app.ui_state.notices.size(), 1u);
}

}  // namespace
}  // namespace notices_test
