// Extra document windows on the null backend: "window.newWindowForDocument" adds one from the
// active view, each shows its document in a window of its own with its own view, a close request
// or a cleared open flag removes it in the same frame, a window whose document is gone is
// skipped and kept, and without extra windows the toolkit shows it inside the main one.
#include <gtest/gtest.h>

#include <algorithm>

#include "app_fixture.hpp"
#include "shell/document_area.hpp"

namespace extra_windows_test {
namespace {

namespace uik = corvanthel_uikit;
using app_fixture::Harness;
using app_fixture::json::Object;
using app_fixture::json::Value;
using corvanthel_ui::DocWindow;

uik::ViewportId viewport_of(std::uint64_t window) {
  return uik::ViewportId{uik::Id::from("docwin").with(window)};
}

std::vector<std::string> titles(const uik::FullOutput& out) {
  std::vector<std::string> t;
  for (const auto& v : out.viewports) t.push_back(v.builder.title);
  return t;
}

std::vector<std::uint64_t> ids(const Harness& h) {
  std::vector<std::uint64_t> out;
  for (const DocWindow& w : h.app.ui_state.windows) out.push_back(w.id);
  return out;
}

// Adds an extra window on the active document through the menu door; gives its id.
std::uint64_t new_window(Harness& h) {
  const Value reply = h.call("ui.menu.invoke", Object{{"command", "window.newWindowForDocument"}});
  const Value* result = reply.find("result");
  const Value* window = result ? result->find("window") : nullptr;
  EXPECT_TRUE(window && window->is_number()) << app_fixture::json::write_compact(reply);
  return window && window->is_number() ? window->as_uint() : 0;
}

TEST(ExtraWindows, EachKeepsItsOwnZoom) {
  Harness h;
  h.backend.set_native_viewports(true);
  h.add_document("Picture", 400, 300);
  h.frame();
  h.frame();
  const corvanthel_ui::View main_before = h.app.ui_state.views[0];
  const std::uint64_t a = new_window(h), b = new_window(h);
  ASSERT_NE(a, b);
  ASSERT_EQ(ids(h), (std::vector<std::uint64_t>{a, b}));
  // Each starts from a copy of the main view.
  EXPECT_EQ(h.app.ui_state.windows[0].view.zoom, main_before.zoom);
  const uik::FullOutput& out = h.backend.frame([&](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  });
  EXPECT_EQ(titles(out), (std::vector<std::string>{"Picture — window " + std::to_string(a),
                                                   "Picture — window " + std::to_string(b)}));
  EXPECT_EQ(out.viewports[0].builder.inner_size, (uik::Vec2{800.0f, 600.0f}));

  // A pinch over the first window's canvas zooms that window only.
  const float zoom_b = h.app.ui_state.windows[1].view.zoom;
  h.backend.push_to(viewport_of(a), uik::event::PointerMoved{{400.0f, 300.0f}});
  h.frame();
  h.backend.push_to(viewport_of(a), uik::event::Zoom{2.0f});
  h.frame();
  h.frame();
  EXPECT_FLOAT_EQ(h.app.ui_state.windows[0].view.zoom, 2.0f * main_before.zoom);
  EXPECT_EQ(h.app.ui_state.windows[1].view.zoom, zoom_b);
  EXPECT_EQ(h.app.ui_state.views[0].zoom, main_before.zoom);
  EXPECT_EQ(h.app.ui_state.views[0].center, main_before.center);
  // Kept across frames.
  h.frame();
  EXPECT_FLOAT_EQ(h.app.ui_state.windows[0].view.zoom, 2.0f * main_before.zoom);
}

// The windows alone, frame by frame, without the view synchronisation that drops the windows
// of closed documents.
TEST(ExtraWindows, ClosedOrNotOpenLeaveTheListAndAMissingDocumentIsSkipped) {
  Harness h;
  h.backend.set_native_viewports(true);
  h.add_document("One");
  h.add_document("Two");
  h.frame();
  const auto windows_frame = [&]() -> const uik::FullOutput& {
    return h.backend.frame(
        [&](uik::Context& c) { corvanthel_ui::canvas::extra_windows(h.app, c); });
  };
  h.app.ui_state.windows = {DocWindow{7, 0, {}, true}, DocWindow{8, 1, {}, true},
                            DocWindow{9, 0, {}, true}, DocWindow{10, 5, {}, true}};
  EXPECT_EQ(titles(windows_frame()),
            (std::vector<std::string>{"One — window 7", "Two — window 8", "One — window 9"}));
  // The window system closes 8: gone in that frame, the others in their order; 10 (no such
  // document) stays in the list without a window.
  h.backend.request_close(viewport_of(8));
  (void)windows_frame();
  EXPECT_EQ(ids(h), (std::vector<std::uint64_t>{7, 9, 10}));
  // Marked not open: not shown and removed at the end of the frame.
  h.app.ui_state.windows[1].open = false;
  EXPECT_EQ(titles(windows_frame()), (std::vector<std::string>{"One — window 7"}));
  EXPECT_EQ(ids(h), (std::vector<std::uint64_t>{7, 10}));
  // The title follows the document's name.
  auto renamed = std::make_shared<corvanthel_doc::Document>(*h.app.engine.documents[0].doc);
  renamed->name = "Renamed";
  h.app.engine.documents[0].doc = renamed;
  EXPECT_EQ(titles(windows_frame()), (std::vector<std::string>{"Renamed — window 7"}));
}

TEST(ExtraWindows, WithoutExtraWindowsTheyShowInsideTheMainWindow) {
  Harness h;
  h.add_document("Picture");
  h.frame();
  const std::uint64_t a = new_window(h);
  const uik::FullOutput& out = h.backend.frame([&](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  });
  EXPECT_TRUE(out.viewports.empty());
  EXPECT_EQ(ids(h), (std::vector<std::uint64_t>{a}));
}

TEST(ExtraWindows, NewWindowNeedsADocument) {
  Harness h;
  const Value reply = h.call("ui.menu.invoke", Object{{"command", "window.newWindowForDocument"}});
  EXPECT_EQ(reply, app_fixture::error("no document"));
  EXPECT_TRUE(h.app.ui_state.windows.empty());
}

}  // namespace
}  // namespace extra_windows_test
