// The dialog host on the null backend: placement kept inside the window below the title bar,
// the button rows, Enter and Escape on the top dialog only, forms from declared parameters, and
// the canvas's presses and pans around the open dialogs.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_base/version.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_uikit/modal.hpp"
#include "widget_fixture.hpp"

namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
using app_fixture::parse;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

uik::Rect box_of(float x0, float y0, float x1, float y1) {
  return uik::Rect::from_min_max({x0, y0}, {x1, y1});
}

TEST(DialogHost, KeepInsideAlignsToTheEdgeCrossed) {
  const uik::Rect area = box_of(0, 32, 800, 600);
  struct Case {
    const char* what;
    uik::Vec2 centre, size;
    uik::Rect expected;
  };
  const Case cases[] = {
      {"inside", {400, 316}, {200, 100}, box_of(300, 266, 500, 366)},
      {"past the left and top", {50, 40}, {200, 100}, box_of(0, 32, 200, 132)},
      {"past the right and bottom", {790, 590}, {200, 100}, box_of(600, 500, 800, 600)},
      {"wider and taller than the area", {400, 316}, {900, 700}, box_of(0, 32, 900, 732)},
      {"touching the edges", {100, 82}, {200, 100}, box_of(0, 32, 200, 132)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dialogs::keep_inside(area, c.centre, c.size), c.expected) << c.what;
  EXPECT_EQ(dialogs::placement_area(box_of(0, 0, 800, 600)), area);
}

TEST(DialogHost, ButtonRows) {
  using A = dialogs::ButtonAction;
  using B = dialogs::RowButton;
  struct Case {
    DialogKind kind;
    const char* fields;
    std::vector<B> row;
  };
  const B cancel{"Cancel", 84, A::Cancel};
  const Case cases[] = {
      {DialogKind::About, "{}", {}},
      {DialogKind::About, R"({"systemInfo": true})", {}},
      {DialogKind::Error, R"({"message": "m"})", {{"OK", 84, A::Confirm}}},
      {DialogKind::NewDocument, "{}", {{"Create", 84, A::Confirm}, {"Close", 84, A::Cancel}}},
      {DialogKind::Command, R"({"__command": "x"})", {{"OK", 84, A::Confirm}, cancel}},
      {DialogKind::Command,
       R"({"__export": true, "__ok": "No"})",
       {{"Export", 84, A::Confirm}, cancel}},
      {DialogKind::Command, R"({"__web": true})", {{"Save…", 84, A::Confirm}, cancel}},
      {DialogKind::Command, R"({"__print": true})", {{"Print", 84, A::Confirm}, cancel}},
      {DialogKind::Command, R"({"__ok": "Rasterize"})", {{"Rasterize", 84, A::Confirm}, cancel}},
      {DialogKind::Command,
       R"({"__prefsui": "prefs"})",
       {{"OK", 84, A::Confirm}, cancel, {"Apply", 84, A::Apply}}},
      {DialogKind::Command, R"({"__prefsui": "shortcuts"})", {{"OK", 84, A::Confirm}, cancel}},
      // The marker of the preferences module's dialogs is "__prefsui" alone.
      {DialogKind::Command, R"({"__prefs": "prefs"})", {{"OK", 84, A::Confirm}, cancel}},
      {DialogKind::Command, R"({"__colorPicker": true})", {}},
      {DialogKind::LayerStyle, "{}", {{"OK", 84, A::Confirm}, cancel}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dialogs::buttons(Dialog{1, parse(c.fields).as_object(), c.kind}), c.row) << c.fields;
}

TEST(DialogHost, ACommandWithDeclaredParametersOpensAFormOfThem) {
  // Expand declares a radius of 1 to 500, 1 by default; Select All declares nothing.
  UiState ui;
  const std::uint64_t expand = dialogs::open_command_dialog(ui, "select.modify.expand", "Expand…");
  const std::uint64_t all = dialogs::open_command_dialog(ui, "select.all", "All");
  ASSERT_EQ(ui.dialogs.size(), 2u);
  EXPECT_EQ(ui.dialogs[0].id, expand);
  EXPECT_EQ(
      json::write_compact(json::Value(ui.dialogs[0].fields)),
      R"({"__choices":{},"__command":"select.modify.expand","__form":true,"__label":"Expand…","radius":1})");
  EXPECT_EQ(ui.dialogs[1].id, all);
  EXPECT_EQ(json::write_compact(json::Value(ui.dialogs[1].fields)),
            R"({"__command":"select.all","__label":"All"})");
}

// The application's frames with the canvas's view of the dialogs read after each.
struct HostRig {
  Harness h;
  std::function<void(uik::Context&)> after;
  HostRig() {
    h.frame();  // the first frame sets the context up
    h.frame();
  }
  void frame() {
    h.backend.frame([this](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
      if (after) after(c);
    });
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  std::uint64_t open(const char* fields, DialogKind kind = DialogKind::Command) {
    return h.app.ui_state.open_dialog(kind, parse(fields).as_object());
  }
  std::vector<std::uint64_t> open_ids() const {
    std::vector<std::uint64_t> ids;
    for (const Dialog& d : h.app.ui_state.dialogs) ids.push_back(d.id);
    return ids;
  }
  [[nodiscard]] std::vector<uik::Rect> drawn() { return dialogs::rects(h.backend.ctx()); }
  [[nodiscard]] uik::LayerId window_of(std::uint64_t id) const {
    return uik::Modal(uik::Id::from("dialog").with(id)).window_layer();
  }
  [[nodiscard]] std::optional<uik::LayerId> layer_at(uik::Vec2 p) {
    return h.backend.ctx().layer_id_at(p);
  }
};

TEST(DialogHost, ADragPastTheEdgeStopsAtThePlacementArea) {
  HostRig host;
  const std::uint64_t id = host.open(R"({"__command": "select.all", "__label": "Move Me"})");
  host.frames(3);
  ASSERT_EQ(host.drawn().size(), 1u);
  const uik::Rect before = host.drawn()[0];
  // The header: just inside the frame's top, on the title's line.
  const uik::Vec2 grip{before.center().x, before.min.y + 24.0f};
  ASSERT_EQ(host.layer_at(grip), host.window_of(id));
  host.h.backend.drag(grip, {-500.0f, -500.0f}, [&](uik::Context& c) {
    host.h.app.logic(c);
    host.h.app.ui(c);
  });
  host.frames(2);
  // The window's corner sits on the area's: the title strip stays clear.
  EXPECT_EQ(host.layer_at({1.0f, dialogs::kTitleStrip + 1.0f}), host.window_of(id));
  EXPECT_NE(host.layer_at({1.0f, dialogs::kTitleStrip - 1.0f}), host.window_of(id));
  EXPECT_NE(host.layer_at({1.0f, 1.0f}), host.window_of(id));
  // And back past the far corner.
  const uik::Rect moved = host.drawn()[0];
  host.h.backend.drag({moved.center().x, moved.min.y + 24.0f}, {5000.0f, 5000.0f},
                      [&](uik::Context& c) {
                        host.h.app.logic(c);
                        host.h.app.ui(c);
                      });
  host.frames(2);
  const uik::Rect screen = host.h.backend.ctx().screen_rect();
  EXPECT_EQ(host.layer_at(screen.max - uik::Vec2{1.0f, 1.0f}), host.window_of(id));
  EXPECT_EQ(host.open_ids(), std::vector<std::uint64_t>{id});  // moving ends nothing
}

TEST(DialogHost, EscapeClosesOnlyTheTopDialogAndNoneWhileADropDownIsOpen) {
  HostRig host;
  const std::uint64_t lower = host.open(R"({"__command": "select.all", "__label": "Lower"})");
  const std::uint64_t upper = host.open(R"({"__command": "select.none", "__label": "Upper"})");
  host.frames(2);
  host.h.backend.ctx().memory().open_popup(uik::Id::from("some drop-down"));
  host.h.backend.key(uik::Key::Escape);
  host.frame();
  EXPECT_EQ(host.open_ids(), (std::vector<std::uint64_t>{lower, upper}));
  host.h.backend.ctx().memory().close_popup();
  host.frame();
  host.h.backend.key(uik::Key::Escape, uik::Modifiers{.shift = true});
  host.frame();
  EXPECT_EQ(host.open_ids(), (std::vector<std::uint64_t>{lower, upper}));
  host.h.backend.key(uik::Key::Escape);
  host.frame();
  EXPECT_EQ(host.open_ids(), std::vector<std::uint64_t>{lower});
  host.frame();
  host.h.backend.key(uik::Key::Escape);
  host.frame();
  EXPECT_TRUE(host.open_ids().empty());
  host.frame();
  EXPECT_TRUE(host.drawn().empty());
}

TEST(DialogHost, EnterConfirmsTheTopDialogAlone) {
  HostRig host;
  host.h.add_document("a", 40, 30);
  host.frames(2);
  const std::uint64_t error = host.open(R"({"message": "broken"})", DialogKind::Error);
  const std::uint64_t expand =
      dialogs::open_command_dialog(host.h.app.ui_state, "select.all", "All");
  host.frames(2);
  host.h.backend.key(uik::Key::Enter);
  host.frame();
  // Select All ran; the Error dialog beneath stays (it takes no Enter anyway).
  EXPECT_EQ(host.open_ids(), std::vector<std::uint64_t>{error});
  EXPECT_TRUE(host.h.app.engine.active_doc()->doc->selection.has_value());
  (void)expand;
  host.frame();
  host.h.backend.key(uik::Key::Enter);
  host.frame();
  EXPECT_EQ(host.open_ids(), std::vector<std::uint64_t>{error});
}

TEST(DialogHost, AClickOutsideClosesTheAboutDialogAlone) {
  HostRig host;
  const std::uint64_t about = host.open("{}", DialogKind::About);
  host.frames(3);
  const auto click = [&](uik::Vec2 at) {
    host.h.backend.click(at, [&](uik::Context& c) {
      host.h.app.logic(c);
      host.h.app.ui(c);
    });
  };
  const uik::Rect screen = host.h.backend.ctx().screen_rect();
  click({screen.max.x - 4.0f, screen.max.y - 4.0f});
  EXPECT_TRUE(host.open_ids().empty());
  const std::uint64_t command = host.open(R"({"__command": "select.all"})");
  host.frames(3);
  click({screen.max.x - 4.0f, screen.max.y - 4.0f});
  EXPECT_EQ(host.open_ids(), std::vector<std::uint64_t>{command});
  (void)about;
}

TEST(DialogHost, PressesAndPansReachTheCanvasOutsideEveryDialog) {
  HostRig host;
  (void)host.open(R"({"__command": "select.all", "__label": "One"})");
  (void)host.open(R"({"message": "two"})", DialogKind::Error);
  host.frames(2);
  // The second dialog moved off the first: dragged to the top-left corner.
  const std::vector<uik::Rect> at_first = host.drawn();
  ASSERT_EQ(at_first.size(), 2u);
  host.h.backend.drag({at_first[1].center().x, at_first[1].min.y + 24.0f}, {0.0f, 0.0f},
                      [&](uik::Context& c) {
                        host.h.app.logic(c);
                        host.h.app.ui(c);
                      });
  host.frames(2);
  const std::vector<uik::Rect> rects = host.drawn();
  ASSERT_EQ(rects.size(), 2u);
  ASSERT_FALSE(rects[0].intersects(rects[1]));
  const uik::Rect canvas = box_of(0, 32, 800, 600);

  std::optional<uik::Vec2> press, pan;
  host.after = [&](uik::Context& c) {
    press = dialogs::free_press(c, canvas);
    pan = dialogs::pan_delta(c, canvas, false);
  };
  const auto press_at = [&](uik::Vec2 p) {
    host.h.backend.move_to(p);
    host.frame();
    host.h.backend.press();
    host.frame();
    const auto got = press;
    host.h.backend.release();
    host.frame();
    return got;
  };
  const uik::Vec2 free_point{rects[0].max.x + 20.0f, rects[0].center().y};
  ASSERT_FALSE(rects[1].contains(free_point));
  EXPECT_EQ(press_at(free_point), free_point);
  EXPECT_EQ(press_at(rects[0].center()), std::nullopt);
  EXPECT_EQ(press_at(rects[1].center()), std::nullopt);
  // The shadow margin counts as the dialog.
  EXPECT_EQ(press_at({rects[0].min.x + 1.0f, rects[0].center().y}), std::nullopt);
  EXPECT_EQ(press_at({400.0f, 10.0f}), std::nullopt);  // off the canvas
  // While Space is held presses are the pan's.
  host.h.backend.push(uik::event::KeyEvent{uik::Key::Space, true, false, {}});
  EXPECT_EQ(press_at(free_point), std::nullopt);
  host.h.backend.push(uik::event::KeyEvent{uik::Key::Space, false, false, {}});
  host.frame();

  // A middle-button drag pans from outside the dialogs, not from inside one.
  const auto middle_drag = [&](uik::Vec2 from) {
    host.h.backend.move_to(from);
    host.frame();
    host.h.backend.press(uik::PointerButton::Middle);
    host.frame();
    host.h.backend.move_to(from + uik::Vec2{7.0f, -3.0f});
    host.frame();
    const auto got = pan;
    host.h.backend.release(uik::PointerButton::Middle);
    host.frame();
    return got;
  };
  EXPECT_EQ(middle_drag(free_point), (uik::Vec2{7.0f, -3.0f}));
  EXPECT_EQ(middle_drag(rects[0].center()), std::nullopt);

  // With no dialog the whole canvas is free.
  host.h.app.ui_state.dialogs.clear();
  host.frame();
  EXPECT_TRUE(host.drawn().empty());
  EXPECT_EQ(press_at(rects[0].center()), rects[0].center());
}

// The About dialog's version line is the text `--version` prints after the program's name,
// with no word of another language after it.
TEST(DialogHost, TheAboutVersionLineIsTheVersionText) {
  HostRig host;
  (void)host.open("{}", DialogKind::About);
  host.frames(2);
  std::vector<std::string> shown;
  for (const auto& [text, at] : widget_fixture::texts(host.h.backend.last_output()))
    shown.push_back(text);
  const std::string version = std::string(corvanthel_base::kPackageVersion) + " (dev build)";
  EXPECT_NE(std::ranges::find(shown, version), shown.end()) << ::testing::PrintToString(shown);
  EXPECT_NE(std::ranges::find(shown, "Ondrel"), shown.end());
  for (const std::string& t : shown) EXPECT_EQ(t.find("\u7248"), std::string::npos) << t;
}

// The canvas beneath an open dialog pans from a middle-button drag outside it, and not from
// one that starts on the dialog.
TEST(DialogHost, TheCanvasPansAroundAnOpenDialog) {
  HostRig host;
  host.h.add_document("a", 400, 300);
  host.frames(3);
  (void)host.open(R"({"__command": "select.all", "__label": "Over"})");
  host.frames(3);
  const uik::Rect dialog = host.drawn().at(0);
  const auto middle_drag = [&](uik::Vec2 from) {
    const auto before = host.h.app.ui_state.views[0].center;
    host.h.backend.move_to(from);
    host.frame();
    host.h.backend.press(uik::PointerButton::Middle);
    host.frame();
    host.h.backend.move_to(from + uik::Vec2{20.0f, 10.0f});
    host.frame();
    host.h.backend.release(uik::PointerButton::Middle);
    host.frame();
    const auto after = host.h.app.ui_state.views[0].center;
    return std::array<float, 2>{after[0] - before[0], after[1] - before[1]};
  };
  const float zoom = host.h.app.ui_state.views[0].zoom;
  const auto moved = middle_drag({dialog.min.x - 40.0f, dialog.center().y});
  EXPECT_FLOAT_EQ(moved[0], -20.0f / zoom);
  EXPECT_FLOAT_EQ(moved[1], -10.0f / zoom);
  const auto still = middle_drag(dialog.center());
  EXPECT_EQ(still, (std::array<float, 2>{0.0f, 0.0f}));
}

}  // namespace
