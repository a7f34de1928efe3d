// The dialog host on the null backend: placement kept inside the window below the title bar,
// the button rows, Enter and Escape on the top dialog only, forms from declared parameters, and
// the canvas's presses and pans around the open dialogs; the generated command forms (fields
// of grammars and declarations, seeds, drawing, the live preview).
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_algo/exif.hpp"
#include "corvanthel_base/version.hpp"
#include "corvanthel_compose/adjust.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_compose/proxy.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/lens_loader.hpp"
#include "corvanthel_ui/adjust_dialog.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/layer_style.hpp"
#include "corvanthel_ui/tone.hpp"
#include "corvanthel_uikit/modal.hpp"
#include "widget_fixture.hpp"

namespace dialog_host_test {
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

TEST(DialogHost, ADialogIsInItsPlaceFromItsFirstFrame) {
  // Laid out before it is shown: the rectangle the canvas steers around and the window do not
  // move between the frame a dialog opens and the frames after.
  const char* const rows[] = {R"({"__command": "select.all", "__label": "Plain"})",
                              R"({"__command": "filter.blur.gaussianBlur", "__filter": true,
                                  "__label": "Gaussian Blur…", "radius": 1})"};
  for (const char* fields : rows) {
    SCOPED_TRACE(fields);
    HostRig host;
    const std::uint64_t id = host.open(fields);
    host.frame();
    ASSERT_EQ(host.drawn().size(), 1u);
    const uik::Rect first = host.drawn()[0];
    host.frames(2);
    ASSERT_EQ(host.drawn().size(), 1u);
    EXPECT_EQ(host.drawn()[0], first);
    // The window's layer is where the rectangle says from the first frame on.
    EXPECT_EQ(host.layer_at(first.center()), host.window_of(id));
  }
}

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

TEST(DialogHost, AFormTallerThanTheWindowScrollsItsBodyBetweenTitleAndButtons) {
  // Twenty sliders, about 1,300 points of fields, on an 800 x 600 window.
  HostRig host;
  std::string grammar = "{";
  for (char c = 'a'; c < 'a' + 20; ++c)
    grammar += std::string(c == 'a' ? "" : ",") + "\"amount" + char(c - 'a' + 'A') + "\":0..100=5";
  grammar += "}";
  const std::uint64_t id =
      filter_dialog::open_with_spec(host.h.app, "plugin.run", "Tall Form", grammar, json::Object{});
  // The label of a field, where the frame shows it, if it shows it inside its clip.
  const auto shown_at = [&](std::string_view text) -> std::optional<uik::Rect> {
    for (const uik::ClippedShape& cs : host.h.backend.last_output().shapes) {
      const auto* t = std::get_if<uik::shape::TextShape>(&cs.shape.v);
      if (t == nullptr || !t->galley || t->galley->text != text) continue;
      const uik::Rect r = t->galley->rect.translate(t->pos);
      if (cs.clip_rect.contains(r.center())) return r;
    }
    return std::nullopt;
  };
  host.frames(4);
  ASSERT_EQ(host.drawn().size(), 1u);
  const uik::Rect window = host.drawn()[0];
  const uik::Rect screen = host.h.backend.ctx().screen_rect();
  // The whole window within the placement area: its title and buttons in reach.
  EXPECT_EQ(host.layer_at({window.center().x, dialogs::kTitleStrip + 1.0f}), host.window_of(id));
  EXPECT_NE(host.layer_at({window.center().x, dialogs::kTitleStrip - 1.0f}), host.window_of(id));
  const auto title = shown_at("Tall Form");
  ASSERT_TRUE(title);
  EXPECT_GE(title->min.y, dialogs::kTitleStrip);
  ASSERT_TRUE(shown_at("OK"));
  EXPECT_LE(shown_at("OK")->max.y, screen.max.y);
  ASSERT_TRUE(shown_at("Amount A"));
  EXPECT_FALSE(shown_at("Amount T"));
  // Scrolled down over the body, the last field comes into view.
  for (int i = 0; i < 20; ++i) {
    host.h.backend.move_to(window.center());
    host.h.backend.scroll({0.0f, -200.0f});
    host.frame();
  }
  ASSERT_TRUE(shown_at("Amount T"));
  EXPECT_LE(shown_at("Amount T")->max.y, shown_at("OK")->min.y);
  EXPECT_EQ(host.open_ids(), std::vector<std::uint64_t>{id});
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
  // The centre is a position of some hundred pixels in single precision: its difference is
  // exact to some millionths of a pixel only.
  EXPECT_NEAR(moved[0], -20.0f / zoom, 1e-4f);
  EXPECT_NEAR(moved[1], -10.0f / zoom, 1e-4f);
  const auto still = middle_drag(dialog.center());
  EXPECT_EQ(still, (std::array<float, 2>{0.0f, 0.0f}));
}

}  // namespace
}  // namespace dialog_host_test

// ---- generated command forms ----

namespace filter_form_tests {

namespace fd = corvanthel_ui::filter_dialog;
namespace json = corvanthel_base::json;
using app_fixture::Harness;
using app_fixture::parse;
using fd::Kind;
using fd::Param;


std::string describe(const std::vector<Param>& fields) {
  std::string out;
  for (const Param& p : fields) {
    out += p.name + ":" + std::string(fd::name(p.kind));
    switch (p.kind) {
      case Kind::Range:
        out += fmt::format("({}..{}={}/{})", p.min, p.max, p.fallback, int(p.decimals));
        break;
      case Kind::Choice: out += "(" + fmt::format("{}", fmt::join(p.options, "|")) + ")"; break;
      case Kind::Bool: out += p.flag ? "(true)" : "(false)"; break;
      case Kind::Int: out += fmt::format("({})", p.integer); break;
      case Kind::IntGrid: out += fmt::format("({})", p.count); break;
      default: break;
    }
    out += " ";
  }
  return out;
}

// Every member of every field, for the messages of failed comparisons.
std::string full_text(const std::vector<Param>& fields) {
  std::string out;
  for (const Param& p : fields)
    out += fmt::format("{}:{} {}..{}={}/{} [{}] {} {} {}; ", p.name, fd::name(p.kind), p.min, p.max,
                       p.fallback, int(p.decimals), fmt::join(p.options, "\", \""), p.flag,
                       p.integer, p.count);
  return out;
}

TEST(FilterDialog, ParseSpecReadsEveryNotation) {
  struct Case {
    const char* grammar;
    const char* fields;
  };
  const Case cases[] = {
      {R"({"radius":0.1..1000=1})", "radius:Range(0.1..1000=1/1) "},
      {R"({"amount":1..500=50,"radius":0.1..1000=1,"threshold":0..255=0})",
       "amount:Range(1..500=50/1) radius:Range(0.1..1000=1/1) threshold:Range(0..255=0/1) "},
      {R"({"seed":u32=0,"offset":px=5,"group":index=active})",
       "seed:Int(0) offset:Int(5) group:Int(0) "},
      {R"({"a":bool,"b":bool=false,"c":bool=true,"x":bool=yes})",
       "a:Bool(false) b:Bool(false) c:Bool(true) x:Bool(false) "},
      {R"({"kernel":int[25]})", "kernel:IntGrid(25) "},
      {R"({"kernel":int[+10]})", "kernel:IntGrid(10) "},
      // A grid is drawn cell by cell: past 1,024 cells the list is kept but not drawn.
      {R"({"kernel":int[1024]})", "kernel:IntGrid(1024) "},
      {R"({"kernel":int[1025]})", "kernel:Json "},
      {R"({"kernel":int[4000000000]})", "kernel:Json "},
      {R"({"kernel":int[99999999999999999999]})", "kernel:Int(0) "},
      {R"({"kernel":int[x]})", "kernel:Int(0) "},
      {R"({"range":1..x=2})", "range:Range(1..100=2/1) "},
      {R"({"range":a..5})", "range:Range(0..5=0/1) "},
      {R"({"range":0..10=high})", "range:Range(0..10=0/1) "},
      // Words the key takes besides a number end the range.
      {R"({"gamma":1.0..2.2|bool=1.45})", "gamma:Range(1..2.2=1.45/2) "},
      {R"({"type":"blocks|pyramids","size":2..255=30})",
       "type:Choice(blocks|pyramids) size:Range(2..255=30/1) "},
      {R"({"intent":"perceptual|relative|saturation|absolute"="relative"})",
       "intent:Choice(perceptual|relative|saturation|absolute) "},
      {R"({"m":"a||b"})", "m:Choice(a||b) "},
      {R"({"amount":0..100=75} (flattens))", "amount:Range(0..100=75/1) "},
      // An optional key carries its question mark before the colon; a note's commas and colons
      // are words of the note, not keys and fields.
      {R"({duration?:30, "fps"?:"a|b"})", "duration:Int(0) fps:Choice(a|b) "},
      {R"({"w":px?,"h"? (default: canvas size, right of the last),"n":str?})", "w:Int(0) n:Int(0) "},
      {R"({"color":json,"lightness":-100..100=0} (color: "#rrggbb", default the foreground colour))",
       "color:Json lightness:Range(-100..100=0/1) "},
      {R"({"layer":id?})", ""},
      {"{}", ""},
      {"", ""},
      {R"({"meshSize":px? (field resolution, px per node; default 2)})", "meshSize:Int(0) "},
      {R"({"mapPath":text,"source":doc,"pins":json,"target":layer id,"curve":[[in,out],…] 0..255})",
       "mapPath:Text source:Doc pins:Json target:Json curve:Json "},
      // Declared decimals are kept: a default of 0.01 stays 0.01 when the form writes it.
      {R"({"blackClip":0..50=0.01,"x":0.25..1=0.5})",
       "blackClip:Range(0..50=0.01/2) x:Range(0.25..1=0.5/2) "},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(fd::parse_spec(c.grammar)), c.fields) << c.grammar;
}

TEST(FilterDialog, LabelsSplitAtUpperCase) {
  struct Case {
    const char* key;
    const char* label;
  };
  for (const Case& c : {Case{"centerX", "Center X"}, Case{"maxRadius", "Max Radius"},
                        Case{"useSelectionInSource", "Use Selection In Source"},
                        Case{"bpc", "Bpc"}, Case{"fromRight", "From Right"},
                        Case{"display-p3", "Display-p3"}, Case{"channel1", "Channel1"},
                        Case{"", ""}, Case{"x", "X"}, Case{"ABC", "A B C"},
                        Case{"ßig", "SSig"}, Case{"éclairÉtoile", "Éclair Étoile"}})
    EXPECT_EQ(fd::label(c.key), c.label) << c.key;
}

TEST(FilterDialog, PixelParametersScaleForReducedPreviews) {
  EXPECT_FALSE(fd::is_pixel_param("filter.lensCorrection", "vertical"));
  EXPECT_TRUE(fd::is_pixel_param("filter.other.offset", "vertical"));
  EXPECT_FALSE(fd::is_pixel_param("filter.blur.gaussianBlur", "amount"));
  struct Case {
    const char* params;
    std::uint32_t factor;
    const char* scaled;
  };
  const Case cases[] = {
      {R"({"cellSize":10})", 4, R"({"cellSize":2.5})"},
      {R"({"cellSize":3})", 4, R"({"cellSize":1.0})"},
      {R"({"radius":0.2})", 4, R"({"radius":0.1})"},
      {R"({"radius":8,"amount":50,"size":"big"})", 2, R"({"amount":50,"radius":4.0,"size":"big"})"},
      {R"({"radius":8})", 1, R"({"radius":8})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(json::write_compact(fd::scaled_params("filter.x", parse(c.params), c.factor)),
              c.scaled)
        << c.params;
  EXPECT_EQ(fd::scaled_params("filter.lensCorrection", parse(R"({"vertical":8})"), 4),
            parse(R"({"vertical":8})"));
  // A reduced copy is scaled to a target reduced on both sides, not on its height alone.
  EXPECT_EQ(fd::scaled_params("edit.contentAwareScale",
                              parse(R"({"width":300,"height":200,"amount":50})"), 2),
            parse(R"({"width":150.0,"height":100.0,"amount":50})"));
  EXPECT_EQ(fd::scaled_params("filter.x", parse(R"({"width":300})"), 2), parse(R"({"width":300})"));
}

TEST(FilterDialog, ParamsOfLeaveOutDialogKeys) {
  struct Case {
    const char* map;
    const char* params;
  };
  for (const Case& c :
       {Case{R"({"__command":"x","__preview":true,"radius":2.5,"mapDocument":-1})",
             R"({"radius":2.5})"},
        Case{R"({"__command":"x","radius":2.5,"mapDocument":0})", R"({"mapDocument":0,"radius":2.5})"},
        Case{R"({"mapDocument":"-1","_x":1})", R"({"_x":1,"mapDocument":"-1"})"}, Case{"{}", "{}"}})
    EXPECT_EQ(json::write_compact(json::Value(fd::params_of(parse(c.map).as_object()))), c.params)
        << c.map;
}

TEST(FilterDialog, HasDialogForListedIdsWithFields) {
  struct Case {
    const char* id;
    bool dialog;
  };
  for (const Case& c : {Case{"filter.filterGallery", false}, Case{"filter.blur.gaussianBlur", true},
                        Case{"filter.blur.average", false}, Case{"select.modify.feather", true},
                        Case{"image.adjustments.levels", false}, Case{"filter.no.such", false},
                        Case{"image.rotation.arbitrary", true}, Case{"plugin.run", false},
                        Case{"image.adjustments.shadowsHighlights", true}})
    EXPECT_EQ(fd::has_dialog(c.id), c.dialog) << c.id;
  // Every command: a generated dialog exactly for the qualifying ids whose form has a field.
  std::size_t dialogs = 0;
  for (const auto& spec : corvanthel_engine::command_specs()) {
    const std::string_view id = spec.id;
    const bool listed = std::string_view(id).starts_with("select.modify.") ||
                        (id.starts_with("filter.") && id != "filter.filterGallery");
    if (fd::has_dialog(id)) {
      ++dialogs;
      EXPECT_FALSE(fd::parse_spec(spec.params).empty()) << id;
    } else if (listed) {
      EXPECT_TRUE(fd::parse_spec(spec.params).empty()) << id;
    }
  }
  EXPECT_GT(dialogs, 21u);
}

// The form of every command of the table comes from its declarations; it must be the form its
// grammar text describes.
TEST(FilterDialog, EveryDeclaredFormEqualsItsGrammar) {
  std::size_t declared = 0;
  for (const auto& spec : corvanthel_engine::command_specs()) {
    if (spec.decls.empty()) continue;
    ++declared;
    EXPECT_EQ(describe(fd::fields_of(spec.decls)), describe(fd::parse_spec(spec.params)))
        << spec.id << " " << spec.params;
    const std::vector<Param> declared_fields = fd::fields_of(spec.decls);
    const std::vector<Param> read_fields = fd::parse_spec(spec.params);
    EXPECT_TRUE(declared_fields == read_fields) << spec.id << "\n" << full_text(declared_fields)
                                                << "\n" << full_text(read_fields);
  }
  EXPECT_GT(declared, 100u);
}

TEST(FilterDialog, OpeningSeedsTheForm) {
  Harness h;
  h.add_document("a");
  h.add_document("b");
  h.app.engine.tool.foreground = {1.0f, 0.0f, 0.0f, 1.0f};
  const auto map = [&](std::string_view id) {
    auto m = fd::seeded(h.app, id);
    EXPECT_TRUE(m.has_value()) << id;
    return m ? *m : json::Object{};
  };
  EXPECT_EQ(json::Value(map("filter.blur.gaussianBlur")),
            parse(R"({"__command": "filter.blur.gaussianBlur", "__filter": true,
                      "__label": "Gaussian Blur…", "__preview": true, "radius": 1})"));
  EXPECT_EQ(map("select.modify.feather").find("__preview"), nullptr);
  const json::Object custom = map("filter.other.custom");
  json::Array identity(25, json::Value(0));
  identity[12] = json::Value(1);
  EXPECT_EQ(*custom.find("kernel"), json::Value(identity));
  EXPECT_EQ(*custom.find("scale"), json::Value(1));
  EXPECT_EQ(*custom.find("offset"), json::Value(0));
  const json::Object tiles = map("filter.stylize.tiles");
  EXPECT_EQ(*tiles.find("foreground"), parse("[1.0, 0.0, 0.0, 1.0]"));
  EXPECT_EQ(*tiles.find("background"), parse("[1.0, 1.0, 1.0, 1.0]"));
  const json::Object displace = map("filter.distort.displace");
  EXPECT_EQ(*displace.find("mapDocument"), json::Value(-1));
  EXPECT_EQ(*displace.find("__docs"), parse(R"(["a", "b"])"));
  EXPECT_EQ(fd::params_of(displace).find("mapDocument"), nullptr);
  EXPECT_FALSE(fd::seeded(h.app, "filter.no.such"));
  EXPECT_FALSE(fd::open(h.app, "filter.no.such"));

  // A ruler measures the rotation that straightens it.
  struct Ruler {
    double x0, y0, x1, y1;
    const char* direction;
  };
  for (const Ruler& r : {Ruler{0, 100, 100, 90, "cw"}, Ruler{0, 90, 100, 100, "ccw"}}) {
    auto doc = std::make_shared<corvanthel_doc::Document>(*h.app.engine.active_doc()->doc);
    doc->measurement.ruler = corvanthel_doc::analysis::Ruler{{r.x0, r.y0}, {r.x1, r.y1}, {}};
    h.app.engine.active_doc()->doc = doc;
    const json::Object rotation = map("image.rotation.arbitrary");
    EXPECT_NEAR(rotation.find("angle")->as_float(), 5.7106, 1e-3);
    EXPECT_EQ(*rotation.find("direction"), json::Value(r.direction));
  }
}

TEST(FilterDialog, LensCorrectionOffersTheCamerasLenses) {
  constexpr std::string_view kLenses = R"({"cameras": [
        {"maker": "Maker", "model": "Body", "mount": "M", "cropFactor": 1.5}],
      "lenses": [
        {"maker": "Maker", "model": "Wide 10-20mm", "mount": "M", "cropFactor": 1.5,
         "distortion": [[10, 0, 0.02, 0, 0], [20, 0, 0.01, 0, 0]]},
        {"maker": "Maker", "model": "Tele 70-200mm", "mount": "M", "cropFactor": 1.5,
         "distortion": [[70, 0, 0.01, 0, 0], [200, 0, -0.005, 0, 0]]},
        {"maker": "Maker", "model": "Prime 50mm", "mount": "M", "cropFactor": 1.5,
         "vignetting": [[50, 8, 1000, -0.2, 0.02, 0]]},
        {"maker": "Maker", "model": "Bare 35mm", "mount": "M", "cropFactor": 1.5},
        {"maker": "Other", "model": "Fish 8mm", "mount": "X", "cropFactor": 1.5,
         "distortion": [[8, 0, 0.02, 0, 0]]}]})";
  const auto bytes = [](std::string_view text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  ASSERT_EQ(corvanthel_engine::lens_cmds::set_lens_database_json(bytes(kLenses)), std::nullopt);
  struct Case {
    std::optional<corvanthel_algo::exif::CameraInfo> info;  // none: no EXIF block
    const char* lenses;
    const char* lens;  // the pre-filled lens; null: the seed stays
  };
  using Info = corvanthel_algo::exif::CameraInfo;
  const Case cases[] = {
      // Without EXIF every lens of the database is offered.
      {std::nullopt,
       R"(["", "Maker Bare 35mm", "Maker Prime 50mm", "Maker Tele 70-200mm",
           "Maker Wide 10-20mm", "Other Fish 8mm"])",
       nullptr},
      // The camera's mount, lenses measured near 10 mm or not at all, and the photo's lens.
      {Info{"MAKER", "Body", "Wide 10-20mm", 10.0, 8.0},
       R"(["", "Maker Bare 35mm", "Maker Wide 10-20mm"])", "Maker Wide 10-20mm"},
      // 20.5 mm is within 0.5 mm of the measured 20 mm; 20.6 mm is not.
      {Info{"MAKER", "Body", "Unknown", 20.5, std::nullopt},
       R"(["", "Maker Bare 35mm", "Maker Wide 10-20mm"])", nullptr},
      {Info{"MAKER", "Body", "Unknown", 20.6, std::nullopt}, R"(["", "Maker Bare 35mm"])", nullptr},
      // 2 % of 70 mm is 1.4 mm: 68.6 mm still fits the telephoto.
      {Info{"MAKER", "Body", std::nullopt, 68.6, std::nullopt},
       R"(["", "Maker Bare 35mm", "Maker Tele 70-200mm"])", nullptr},
      // No focal length: every lens of the mount.
      {Info{"MAKER", "Body", std::nullopt, std::nullopt, std::nullopt},
       R"(["", "Maker Bare 35mm", "Maker Prime 50mm", "Maker Tele 70-200mm",
           "Maker Wide 10-20mm"])",
       nullptr},
  };
  for (const Case& c : cases) {
    Harness h;
    corvanthel_doc::Document doc("photo", 8, 8, corvanthel_doc::ColorMode::Rgb,
                                 corvanthel_doc::SampleType::U8);
    if (c.info)
      doc.metadata.exif =
          std::make_shared<const std::vector<std::uint8_t>>(corvanthel_algo::exif::build(*c.info));
    (void)h.app.engine.add_document(doc, std::nullopt);
    const auto map = fd::seeded(h.app, "filter.lensCorrection");
    ASSERT_TRUE(map);
    const json::Value* choices = map->find("__choices");
    ASSERT_TRUE(choices != nullptr && choices->is_object()) << c.lenses;
    EXPECT_EQ(*choices->as_object().find("lens"), parse(c.lenses)) << c.lenses;
    if (c.lens != nullptr) {
      EXPECT_EQ(*map->find("lens"), json::Value(c.lens));
      EXPECT_EQ(*map->find("profile"), json::Value("measured"));
    } else {
      EXPECT_EQ(*map->find("lens"), json::Value("")) << c.lenses;
      EXPECT_NE(*map->find("profile"), json::Value("measured")) << c.lenses;
    }
  }
  // The next tests find an empty database, as one without lens data would.
  ASSERT_EQ(corvanthel_engine::lens_cmds::set_lens_database_json(bytes("{}")), std::nullopt);
}

// One frame of the form body over a map.
void draw(widget_fixture::Backend& backend, json::Object& map) {
  const auto region = corvanthel_uikit::Rect::from_min_size({0, 0}, {440, 600});
  (void)backend.frame(widget_fixture::in_region(
      region, [&](corvanthel_uikit::Ui& ui) { fd::body(ui, map); }));
}

TEST(FilterDialog, DrawnFormsKeepDeclaredPrecision) {
  Harness h;
  h.add_document("a");
  widget_fixture::Backend backend;
  json::Object map = *fd::seeded(h.app, "image.adjustments.shadowsHighlights");
  for (int i = 0; i < 2; ++i) draw(backend, map);
  EXPECT_EQ(*map.find("blackClip"), json::Value(0.01));
  EXPECT_EQ(*map.find("whiteClip"), json::Value(0.01));
  // Sent unedited, the clips reach the command as declared.
  const std::uint64_t id = h.app.ui_state.open_dialog(corvanthel_ui::DialogKind::Command, map);
  std::optional<json::Value> sent;
  h.app.command_hook = [&](std::string_view command, const json::Value& params) {
    if (command == "image.adjustments.shadowsHighlights") sent = params;
  };
  (void)corvanthel_ui::dialogs::confirm(h.app, id);
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent->find("blackClip"), json::Value(0.01));
  EXPECT_EQ(*sent->find("whiteClip"), json::Value(0.01));

  // A drawn form writes each kind back: a range to its decimals, an integer whole, a grid of
  // whole numbers padded to its count, an emptied text removed.
  json::Object form = parse(R"({"__spec": "{\"r\":0..10=1,\"n\":n=3,\"g\":int[10],\"t\":text,\"j\":json}",
                                "__command": "x", "r": 2.345, "n": 4.6, "g": [1.4, "a", 3],
                                "t": "", "j": {"k": 1}})")
                         .as_object();
  draw(backend, form);
  EXPECT_EQ(*form.find("r"), json::Value(2.3));
  EXPECT_EQ(*form.find("n"), json::Value(5));
  EXPECT_EQ(*form.find("g"), parse("[1, 0, 3, 0, 0, 0, 0, 0, 0, 0]"));
  EXPECT_EQ(form.find("t"), nullptr);
  EXPECT_EQ(*form.find("j"), parse(R"({"k": 1})"));
  // A grid named by a text form is bounded: a huge count draws nothing and leaves the value.
  json::Object huge =
      parse(R"({"__spec": "{\"g\":int[4000000000]}", "__command": "x", "g": 7})").as_object();
  draw(backend, huge);
  EXPECT_EQ(*huge.find("g"), json::Value(7));
}

// A colour declaration reads as a choice of the one pattern "#rrggbb": the form must neither seed
// nor send that text as a colour, and sends a colour once one is typed.
TEST(FilterDialog, ColourTextFieldsSendOnlyATypedColour) {
  Harness h;
  h.add_document("a");
  widget_fixture::Backend backend;
  json::Object map = *fd::seeded(h.app, "select.colorRange");
  EXPECT_EQ(map.find("color"), nullptr);
  for (int i = 0; i < 2; ++i) draw(backend, map);
  EXPECT_EQ(map.find("color"), nullptr);
  EXPECT_EQ(fd::params_of(map).find("color"), nullptr);
  map.insert_or_assign("color", "#336699");
  draw(backend, map);
  EXPECT_EQ(*map.find("color"), json::Value("#336699"));
}

TEST(FilterDialog, PreviewFactorAndKey) {
  EXPECT_EQ(fd::preview_factor(6000ull * 4000), 4u);
  EXPECT_EQ(fd::preview_factor(2000ull * 2000), 1u);
  EXPECT_EQ(fd::preview_factor(3000ull * 2000), 2u);
  EXPECT_EQ(fd::preview_factor(5'000'000), 1u);
  const json::Value p = parse(R"({"radius":2})");
  // factor ^ revision × 40503, then × 31 + each byte of the id and the parameters' text.
  std::uint64_t expected = 2u ^ (7u * 40503u);
  for (unsigned char b : std::string("f") + R"({"radius":2})") expected = expected * 31 + b;
  EXPECT_EQ(fd::preview_key(2, 7, "f", p), expected);
  EXPECT_NE(fd::preview_key(2, 8, "f", p), expected);
}

TEST(FilterDialog, EnlargedPreviewRepeatsEachReducedPixel) {
  struct Case {
    std::uint32_t w, h;    // the document's size
    std::uint32_t rw, rh;  // the reduced preview's size
    std::uint32_t factor;
  };
  // Across tile edges on both sides; a reduced copy smaller than the factor asks repeats its
  // last row and column; a transparent area of the preview has no tiles at all.
  for (const Case& c :
       {Case{600, 300, 300, 150, 2}, Case{10, 7, 3, 2, 3}, Case{530, 20, 100, 4, 5}}) {
    corvanthel_doc::Document source("s", c.w, c.h, corvanthel_doc::ColorMode::Rgb,
                                    corvanthel_doc::SampleType::U8);
    corvanthel_doc::Document reduced("r", c.rw, c.rh, corvanthel_doc::ColorMode::Rgb,
                                     corvanthel_doc::SampleType::U8);
    corvanthel_raster::Surface pixels(corvanthel_color::PixelFormat{
        corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
    for (std::int32_t y = 0; y < std::int32_t(c.rh); ++y)
      for (std::int32_t x = 0; x < std::int32_t(c.rw) * 2 / 3; ++x) {
        const float px[4] = {float(x % 256) / 255.0f, float(y % 256) / 255.0f,
                             float((x + y) % 7) / 7.0f, 1.0f};
        pixels.write_pixel(x, y, px);
      }
    (void)reduced.insert_above(
        std::nullopt,
        corvanthel_doc::Layer("p", corvanthel_doc::LayerContent::raster(std::move(pixels))));
    const corvanthel_doc::Document shown = fd::enlarged(source, reduced, c.factor);
    ASSERT_EQ(shown.size.width, c.w);
    ASSERT_EQ(shown.size.height, c.h);
    const corvanthel_raster::Surface small = corvanthel_compose::flatten_to_surface(
        reduced,
        corvanthel_color::PixelFormat{corvanthel_color::ColorMode::Rgb,
                                      corvanthel_color::SampleType::U8, true},
        std::nullopt);
    const corvanthel_raster::Surface& big = *shown.layers.back().content.as_raster();
    for (std::int32_t y = 0; y < std::int32_t(c.h); y += 3)
      for (std::int32_t x = 0; x < std::int32_t(c.w); x += 2) {
        const std::int32_t sx = std::min(x / std::int32_t(c.factor), std::int32_t(c.rw) - 1);
        const std::int32_t sy = std::min(y / std::int32_t(c.factor), std::int32_t(c.rh) - 1);
        ASSERT_EQ(big.rgba(x, y), small.rgba(sx, sy)) << c.w << " " << x << "," << y;
      }
  }
}

TEST(FilterDialog, PreviewRunsTheCommandOnAPrivateCopy) {
  Harness h;
  h.add_document("a", 24, 16);
  // A document with something to blur: a black square on white.
  {
    auto& st = *h.app.engine.active_doc();
    auto doc = std::make_shared<corvanthel_doc::Document>(*st.doc);
    corvanthel_raster::Surface* px = doc->layer_mut(*st.active_layer())->content.as_raster();
    ASSERT_NE(px, nullptr);
    const float black[] = {0.0f, 0.0f, 0.0f, 1.0f};
    px->fill_rect(corvanthel_geom::Rect{8, 4, 14, 10}, black);
    st.doc = doc;
  }
  const auto& state = *h.app.engine.active_doc();
  const std::shared_ptr<const corvanthel_doc::Document> before = state.doc;
  const std::size_t steps = state.history.past().size();
  const json::Value params = parse(R"({"radius": 2})");
  const auto preview = fd::preview_document(*state.doc, state.active_layer(),
                                            "filter.blur.gaussianBlur", params, 1);
  ASSERT_TRUE(preview);
  // The oracle: the same command run directly on a copy in another session.
  corvanthel_engine::Session direct;
  (void)direct.add_document(*state.doc, std::nullopt);
  ASSERT_TRUE(direct.select_layer(*state.active_layer()));
  ASSERT_TRUE(direct.execute("filter.blur.gaussianBlur", params));
  EXPECT_EQ(*preview, *direct.active_doc()->doc);
  // Reduced by 2: the command runs on the proxy with its radius halved.
  const auto reduced = fd::preview_document(*state.doc, state.active_layer(),
                                            "filter.blur.gaussianBlur", params, 2);
  ASSERT_TRUE(reduced);
  corvanthel_engine::Session small;
  (void)small.add_document(corvanthel_compose::proxy::proxy_document(*state.doc, 2), std::nullopt);
  ASSERT_TRUE(small.select_layer(*state.active_layer()));
  ASSERT_TRUE(small.execute("filter.blur.gaussianBlur", parse(R"({"radius": 1.0})")));
  EXPECT_EQ(*reduced, *small.active_doc()->doc);
  EXPECT_EQ(reduced->size.width, 12u);
  // The user's document and history are untouched; a failing command gives no preview.
  EXPECT_EQ(h.app.engine.active_doc()->doc, before);
  EXPECT_EQ(h.app.engine.active_doc()->history.past().size(), steps);
  EXPECT_FALSE(fd::preview_document(*state.doc, corvanthel_doc::LayerId{987654},
                                    "filter.blur.gaussianBlur", params, 1));
  EXPECT_FALSE(fd::preview_document(*state.doc, state.active_layer(), "filter.no.such", params, 1));
}

TEST(FilterDialog, CanvasPreviewFollowsTheOpenDialog) {
  Harness h;
  const std::size_t index = h.add_document("a", 24, 16);
  EXPECT_FALSE(fd::canvas_preview(h.app, index));
  const auto id = fd::open(h.app, "filter.blur.gaussianBlur");
  ASSERT_TRUE(id);
  const auto shown = fd::canvas_preview(h.app, index);
  ASSERT_TRUE(shown);
  ASSERT_TRUE(fd::held_preview(h.app));
  const std::uint64_t key = fd::held_preview(h.app)->key;
  // The same request shows the held result again.
  const auto again = fd::canvas_preview(h.app, index);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->first.get(), shown->first.get());
  // With the Preview box off the document shows as it is; on again, the cache is reused.
  auto& map = h.app.ui_state.dialogs.back().fields;
  map.insert_or_assign("__preview", false);
  EXPECT_FALSE(fd::canvas_preview(h.app, index));
  map.insert_or_assign("__preview", true);
  EXPECT_EQ(fd::canvas_preview(h.app, index)->first.get(), shown->first.get());
  // A new value is a new request; a failing one shows the plain document and is held.
  map.insert_or_assign("radius", 3.0);
  EXPECT_NE(fd::canvas_preview(h.app, index)->first.get(), shown->first.get());
  EXPECT_NE(fd::held_preview(h.app)->key, key);
  map.insert_or_assign("__command", "filter.no.such");
  EXPECT_FALSE(fd::canvas_preview(h.app, index));
  ASSERT_TRUE(fd::held_preview(h.app));
  EXPECT_FALSE(fd::held_preview(h.app)->shown);
  // OK drops the preview and runs the command.
  map.insert_or_assign("__command", "filter.blur.gaussianBlur");
  ASSERT_TRUE(corvanthel_ui::dialogs::confirm(h.app, *id));
  EXPECT_FALSE(fd::held_preview(h.app));
}

}  // namespace filter_form_tests

// ---- the adjustment dialog and its editors ----

namespace adjust_editor_tests {

namespace ae = corvanthel_ui::adjust_editors;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using app_fixture::Harness;
using app_fixture::parse;

TEST(AdjustEditors, KindsWithEditors) {
  for (const char* kind : {"levels", "curves", "exposure", "vibrance", "posterize", "threshold",
                           "blackWhite", "photoFilter", "gradientMap", "colorBalance",
                           "channelMixer", "hueSaturation", "brightnessContrast"})
    EXPECT_TRUE(ae::has_editor(kind)) << kind;
  for (const char* kind : {"invert", "Levels", "", "selectiveColor", "colorLookup"})
    EXPECT_FALSE(ae::has_editor(kind)) << kind;
  EXPECT_TRUE(corvanthel_ui::adjust_dialog::has_dialog("image.adjustments.levels"));
  EXPECT_FALSE(corvanthel_ui::adjust_dialog::has_dialog("image.adjustments.invert"));
  EXPECT_FALSE(corvanthel_ui::adjust_dialog::has_dialog("filter.adjustments.levels"));
}

TEST(AdjustEditors, ColoursAndRounding) {
  const ae::Rgb fallback{0.1f, 0.2f, 0.3f};
  struct Case {
    const char* params;
    ae::Rgb rgb;
  };
  for (const Case& c : {Case{R"({"c":"##ff8000"})", {1.0f, 128.0f / 255.0f, 0.0f}},
                        Case{R"({"c":"ff80"})", fallback},
                        Case{R"({"c":"#ff8000ab"})", {1.0f, 128.0f / 255.0f, 0.0f}},
                        Case{R"({"c":"#gg8000"})", fallback},
                        Case{R"({"c":[0.5]})", {0.5f, 0.2f, 0.3f}},
                        Case{R"({"c":[0.5, "x", 2]})", {0.5f, 0.2f, 2.0f}},
                        Case{R"({"c":3})", fallback}, Case{"{}", fallback}})
    EXPECT_EQ(ae::rgb_of(parse(c.params).as_object(), "c", fallback), c.rgb) << c.params;
  EXPECT_EQ(ae::hex_of({1.2f, -0.1f, 0.5f}), "#ff0080");
  EXPECT_EQ(ae::hex_of({1.0f, 0.5f, 0.0f}), "#ff8000");
  struct Round {
    double value;
    float min, max;
    double stored;
  };
  for (const Round& r : {Round{12.6, -150, 150, 13}, Round{0.1234, -0.5, 0.5, 0.12},
                         Round{1.4, -20, 20, 1}, Round{-2.5, -150, 150, -3},
                         Round{4.005, 0.01f, 9.99f, 4.01}})
    EXPECT_NEAR(ae::rounded_for(r.value, r.min, r.max), r.stored, 1e-9) << r.value;
}

// One frame of an editor over `params`, with the shapes it drew.
const uik::FullOutput& editor_frame(widget_fixture::Backend& backend, std::string_view kind,
                                    json::Value& params, const ae::EditorContext& context,
                                    ae::Edit* edit = nullptr) {
  const auto region = uik::Rect::from_min_size({0, 0}, {340, 580});
  return backend.frame(widget_fixture::in_region(region, [&, kind](uik::Ui& ui) {
    const ae::Edit e = ae::editor(ui, kind, params, context);
    if (edit != nullptr) *edit = e;
  }));
}

TEST(AdjustEditors, EditorTurnsParamsIntoAnObject) {
  widget_fixture::Backend backend;
  ae::EditorContext context;
  context.id = uik::Id::from("t");
  for (const char* given : {"[1, 2]", "null"}) {
    json::Value params = parse(given);
    ae::Edit edit{true, true};
    (void)editor_frame(backend, "exposure", params, context, &edit);
    EXPECT_TRUE(params.is_object()) << given;
    EXPECT_EQ(edit, ae::Edit{}) << given;
  }
  json::Value other = parse("[1]");
  ae::Edit edit{true, true};
  (void)editor_frame(backend, "invert", other, context, &edit);
  EXPECT_EQ(other, json::Value(json::Object{}));
  EXPECT_EQ(edit, ae::Edit{});
}

TEST(AdjustEditors, AutoLevelsFromSmallHistograms) {
  std::array<std::uint32_t, 256> counts{};
  counts[10] = 300;
  counts[200] = 400;
  counts[40] = 5;
  // Fewer than 1,000 pixels: no share is cut off.
  EXPECT_EQ(ae::auto_levels(counts), (std::pair{10.0f, 200.0f}));
  std::array<std::uint32_t, 256> high{};
  high[254] = 10;
  EXPECT_EQ(ae::auto_levels(high), (std::pair{253.0f, 255.0f}));
  std::array<std::uint32_t, 256> close{};
  close[100] = 7;
  close[101] = 7;
  EXPECT_EQ(ae::auto_levels(close), (std::pair{100.0f, 102.0f}));
  // 2,000 pixels: two from each end are cut off.
  std::array<std::uint32_t, 256> spread{};
  spread[0] = 2;
  spread[5] = 998;
  spread[250] = 998;
  spread[255] = 2;
  EXPECT_EQ(ae::auto_levels(spread), (std::pair{5.0f, 250.0f}));
}

// The triangles of the Levels strips in drawing order: input black, grey, white, then output
// black and white; their apexes.
std::vector<uik::Vec2> level_handles(const uik::FullOutput& out) {
  std::vector<uik::Vec2> found;
  std::function<void(const uik::Shape&)> walk = [&](const uik::Shape& s) {
    if (const auto* list = std::get_if<std::vector<uik::Shape>>(&s.v)) {
      for (const auto& c : *list) walk(c);
    } else if (const auto* p = std::get_if<uik::shape::PathShape>(&s.v);
               p != nullptr && p->closed && p->points.size() == 3) {
      found.push_back(p->points[0]);
    }
  };
  for (const auto& c : out.shapes) walk(c.shape);
  // The drop-down's arrow comes before them.
  if (found.size() > 5) found.erase(found.begin(), found.end() - 5);
  return found;
}

TEST(AdjustEditors, LevelsHandlesKeepTheirClamps) {
  widget_fixture::Backend backend;
  ae::EditorContext context;
  context.id = uik::Id::from("levels-test");
  json::Value params = parse(
      R"({"inBlack":0,"gamma":1,"inWhite":255,"outBlack":0,"outWhite":255})");
  const auto ui_fn = [&](uik::Context& ctx) {
    const auto region = uik::Rect::from_min_size({0, 0}, {340, 580});
    uik::Ui root(ctx, uik::LayerId::background(), uik::Id::from("root"), region, ctx.screen_rect());
    (void)ae::editor(root, "levels", params, context);
  };
  (void)backend.frame(ui_fn);
  std::vector<uik::Vec2> h = level_handles(backend.frame(ui_fn));
  ASSERT_EQ(h.size(), 5u);
  const float y = h[0].y + 4.0f;
  const float left = h[0].x, right = h[2].x;
  const auto at = [&](float v) { return left + (right - left) * v / 255.0f; };
  const auto number = [&](const char* key) { return params.as_object().find(key)->as_float(); };
  // The white handle dragged to 100, then the black one past it: it stops 2 below.
  backend.drag({right, y}, {at(100), y}, ui_fn);
  EXPECT_EQ(number("inWhite"), 100.0);
  backend.drag({left, y}, {at(200), y}, ui_fn);
  EXPECT_EQ(number("inBlack"), 98.0);
  // Reset, then the grey handle onto the black one: gamma 6.64 at most.
  params = parse(R"({"inBlack":0,"gamma":1,"inWhite":255,"outBlack":0,"outWhite":255})");
  (void)backend.frame(ui_fn);
  h = level_handles(backend.frame(ui_fn));
  backend.drag({h[1].x, y}, {left - 20.0f, y}, ui_fn);
  EXPECT_NEAR(number("gamma"), 6.64, 1e-9);
  h = level_handles(backend.frame(ui_fn));
  backend.drag({h[1].x, y}, {right + 20.0f, y}, ui_fn);
  EXPECT_NEAR(number("gamma"), 0.01, 1e-9);
  // The output handles cross freely.
  const float out_y = h[3].y + 4.0f;
  backend.drag({h[3].x, out_y}, {right, out_y}, ui_fn);
  EXPECT_EQ(number("outBlack"), 255.0);
  // A channel other than the composite writes its own group only.
  json::Value rgb = parse(R"({"inBlack":3,"red":{"inWhite":200}})");
  const ae::Edit none = [&] {
    ae::Edit e;
    (void)editor_frame(backend, "levels", rgb, context, &e);
    return e;
  }();
  EXPECT_FALSE(none.changed);
}

TEST(AdjustEditors, LevelsAutoNeedsHistograms) {
  widget_fixture::Backend backend;
  ae::EditorContext context;
  context.id = uik::Id::from("levels-auto");
  json::Value params = parse(R"({"inBlack":0,"gamma":1.5,"inWhite":255,"outBlack":4,"outWhite":250})");
  // "Auto" is the button right of the channel drop-down: find it by its text.
  const auto ui_fn = [&](uik::Context& ctx) {
    const auto region = uik::Rect::from_min_size({0, 0}, {340, 580});
    uik::Ui root(ctx, uik::LayerId::background(), uik::Id::from("root"), region, ctx.screen_rect());
    (void)ae::editor(root, "levels", params, context);
  };
  std::optional<uik::Vec2> button;
  for (const auto& [text, pos] : widget_fixture::texts(backend.frame(ui_fn)))
    if (text == "Auto") button = pos + uik::Vec2{4.0f, 4.0f};
  ASSERT_TRUE(button);
  const json::Value before = params;
  backend.click(*button, ui_fn);
  EXPECT_EQ(params, before);  // no histograms: nothing happens
  auto histograms = std::make_shared<corvanthel_ui::tone::Histograms>();
  histograms->channels.resize(4);
  histograms->channels[0][20] = 50;
  histograms->channels[0][180] = 50;
  context.histograms = histograms;
  backend.click(*button, ui_fn);
  EXPECT_EQ(params, parse(R"({"inBlack":20.0,"gamma":1.0,"inWhite":180.0,"outBlack":4.0,"outWhite":250.0})"));
}


TEST(AdjustEditors, CurvesReadAndDrawTheAppliedCurve) {
  struct Case {
    const char* params;
    std::vector<ae::CurvePointPair> points;
  };
  const std::vector<ae::CurvePointPair> identity{{0, 0}, {255, 255}};
  for (const Case& c :
       {Case{"{}", identity}, Case{R"({"points":[[0,0],[128,true],[255,255]]})", identity},
        Case{R"({"points":[[10,20]]})", identity},
        Case{R"({"points":[[0,10],[64,80,9],[255,250]]})", {{0, 10}, {64, 80}, {255, 250}}},
        Case{R"({"points":"x"})", identity}})
    EXPECT_EQ(ae::read_curve(parse(c.params).as_object(), "points"), c.points) << c.params;
  // The stroke is the compositor's table sampled at every 16th entry, in whichever plot it is
  // drawn, drawn in one plot after another and back.
  const std::vector<ae::CurvePointPair> pts{{0, 0}, {64, 100}, {190, 170}, {255, 255}};
  const auto lut = corvanthel_compose::adjust::curve_lut(std::vector<corvanthel_doc::adjust::CurvePoint>{
      {0.0f, 0.0f}, {64.0f / 255.0f, 100.0f / 255.0f}, {190.0f / 255.0f, 170.0f / 255.0f}, {1.0f, 1.0f}});
  for (const uik::Vec2 origin : {uik::Vec2{10, 20}, uik::Vec2{40, 5}, uik::Vec2{10, 20}}) {
    const uik::Rect plot = uik::Rect::from_min_size(origin, {255, 255});
    const std::vector<uik::Vec2> line = ae::curve_polyline(pts, plot);
    ASSERT_EQ(line.size(), 256u);
    for (std::size_t k = 0; k < 256; ++k) {
      EXPECT_NEAR(line[k].x, origin.x + float(k * 16) / 4095.0f * 255.0f, 1e-3) << k;
      EXPECT_NEAR(line[k].y, origin.y + 255.0f - lut[k * 16] * 255.0f, 1e-3) << k;
    }
  }
}

// The control points' 7 x 7 squares drawn in a frame, in point order: their centres.
std::vector<uik::Vec2> curve_points(const uik::FullOutput& out) {
  std::vector<uik::Vec2> found;
  std::function<void(const uik::Shape&)> walk = [&](const uik::Shape& s) {
    if (const auto* list = std::get_if<std::vector<uik::Shape>>(&s.v)) {
      for (const auto& c : *list) walk(c);
    } else if (const auto* r = std::get_if<uik::shape::RectShape>(&s.v);
               r != nullptr && std::abs(r->rect.width() - 7.0f) < 1e-3f &&
               std::abs(r->rect.height() - 7.0f) < 1e-3f && r->fill.a > 0) {
      found.push_back(r->rect.center());
    }
  };
  for (const auto& c : out.shapes) walk(c.shape);
  return found;
}

TEST(AdjustEditors, CurvesPointerAndKeys) {
  widget_fixture::Backend backend;
  ae::EditorContext context;
  context.id = uik::Id::from("curves-test");
  json::Value params(json::Object{});
  int commits = 0;
  const auto ui_fn = [&](uik::Context& ctx) {
    const auto region = uik::Rect::from_min_size({0, 0}, {340, 580});
    uik::Ui root(ctx, uik::LayerId::background(), uik::Id::from("root"), region, ctx.screen_rect());
    commits += ae::editor(root, "curves", params, context).commit ? 1 : 0;
  };
  (void)backend.frame(ui_fn);
  const std::vector<uik::Vec2> ends = curve_points(backend.frame(ui_fn));
  ASSERT_EQ(ends.size(), 2u);
  const uik::Vec2 origin = ends[0], top = ends[1];
  const auto at = [&](float x, float y) {
    return uik::Vec2{origin.x + (top.x - origin.x) * x / 255.0f,
                     origin.y + (top.y - origin.y) * y / 255.0f};
  };
  const auto points = [&] { return ae::read_curve(params.as_object(), "points"); };
  // A click on empty plot adds a point; the first edit writes the composite under "points".
  backend.click(at(100, 30), ui_fn);
  (void)backend.frame(ui_fn);
  ASSERT_EQ(points().size(), 3u);
  EXPECT_EQ(points()[1], (ae::CurvePointPair{100, 30}));
  // Within 2 in input of a point, far above it: that point is taken and moved, none added.
  commits = 0;
  backend.drag(at(101, 200), at(120, 180), ui_fn);
  (void)backend.frame(ui_fn);
  ASSERT_EQ(points().size(), 3u);
  EXPECT_EQ(points()[1], (ae::CurvePointPair{120, 180}));
  EXPECT_EQ(commits, 1);  // one gesture, one step
  // Dragged off the graph the point goes; back over the graph it returns; off again and
  // released outside, it stays removed.
  backend.move_to(at(120, 180));
  (void)backend.frame(ui_fn);
  backend.press();
  (void)backend.frame(ui_fn);
  backend.move_to({at(120, 180).x, at(0, 0).y + 60.0f});
  (void)backend.frame(ui_fn);
  EXPECT_EQ(points().size(), 2u);
  backend.move_to(at(150, 150));
  (void)backend.frame(ui_fn);
  ASSERT_EQ(points().size(), 3u);
  EXPECT_EQ(points()[1], (ae::CurvePointPair{150, 150}));
  backend.release();
  (void)backend.frame(ui_fn);
  // The selected point moves with the arrows (Shift: by 10) and goes with Delete.
  uik::Modifiers shift;
  shift.shift = true;
  backend.key(uik::Key::ArrowUp, shift);
  (void)backend.frame(ui_fn);
  EXPECT_EQ(points()[1], (ae::CurvePointPair{150, 160}));
  backend.key(uik::Key::ArrowLeft);
  (void)backend.frame(ui_fn);
  EXPECT_EQ(points()[1], (ae::CurvePointPair{149, 160}));
  backend.key(uik::Key::Delete);
  (void)backend.frame(ui_fn);
  EXPECT_EQ(points().size(), 2u);
  // Sixteen points at most by adding.
  json::Array many;
  for (int i = 0; i < 16; ++i) many.push_back(parse(fmt::format("[{}, {}]", i * 17, i * 17)));
  params = json::Value(json::Object{{"points", json::Value(many)}});
  (void)backend.frame(ui_fn);
  backend.click(at(8, 200), ui_fn);
  EXPECT_EQ(points().size(), 16u);
}


TEST(AdjustEditors, HueSaturationRangesAndColorize) {
  // The Reds range's default angles, normalised, at 300 px: markers at 262.5, 287.5, 12.5, 37.5.
  const auto reds = ae::normalized_range({-45, -15, 15, 45});
  EXPECT_EQ(reds, (std::array<double, 4>{-45, -15, 15, 45}));
  for (std::size_t i = 0; i < 4; ++i) {
    const double m = std::fmod(std::fmod(reds[i], 360.0) + 360.0, 360.0);
    EXPECT_DOUBLE_EQ(m / 360.0 * 300.0, (std::array{262.5, 287.5, 12.5, 37.5})[i]) << i;
  }
  EXPECT_EQ(ae::normalized_range({300, 330, 0, 30}), (std::array<double, 4>{-60, -30, 0, 30}));
  EXPECT_EQ(ae::normalized_range({0, NAN, 1, 2}), (std::array<double, 4>{-45, -15, 15, 45}));
  // b wraps past a, c and d stop at a + 359, and the turn shifts so the inner span is near 0.
  EXPECT_EQ(ae::normalized_range({10, 5, 20, 30}), (std::array<double, 4>{-350, 5, 9, 9}));
  // Colorize on: the hue into 0..360 and the saturation at least 25; off again: back to -180..180.
  widget_fixture::Backend backend;
  ae::EditorContext context;
  context.id = uik::Id::from("hue-test");
  json::Value params = parse(R"({"hue": -90, "saturation": 10, "lightness": 0})");
  const auto ui_fn = [&](uik::Context& ctx) {
    const auto region = uik::Rect::from_min_size({0, 0}, {340, 580});
    uik::Ui root(ctx, uik::LayerId::background(), uik::Id::from("root"), region, ctx.screen_rect());
    (void)ae::editor(root, "hueSaturation", params, context);
  };
  std::optional<uik::Vec2> box;
  for (const auto& [text, pos] : widget_fixture::texts(backend.frame(ui_fn)))
    if (text == "Colorize") box = pos + uik::Vec2{2.0f, 4.0f};
  ASSERT_TRUE(box);
  backend.click(*box, ui_fn);
  EXPECT_EQ(*params.as_object().find("colorize"), json::Value(true));
  EXPECT_EQ(*params.as_object().find("hue"), json::Value(270.0));
  EXPECT_EQ(*params.as_object().find("saturation"), json::Value(25.0));
  for (const auto& [text, pos] : widget_fixture::texts(backend.frame(ui_fn)))
    if (text == "Colorize") box = pos + uik::Vec2{2.0f, 4.0f};
  backend.click(*box, ui_fn);
  EXPECT_EQ(*params.as_object().find("colorize"), json::Value(false));
  EXPECT_EQ(*params.as_object().find("hue"), json::Value(-90.0));
}

TEST(AdjustDialog, OpensWithTheKindsDefaults) {
  Harness h;
  // No document: RGB defaults.
  const auto levels = corvanthel_ui::adjust_dialog::seeded(h.app, "image.adjustments.levels");
  ASSERT_TRUE(levels);
  const auto defaults = corvanthel_engine::adjust_params::default_params(
      "levels", corvanthel_color::ColorMode::Rgb);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(json::Value(corvanthel_ui::filter_dialog::params_of(*levels)), *defaults);
  for (const char* key : {"__command", "__label", "__adjust", "__filter", "__preview"})
    EXPECT_TRUE(levels->contains(key)) << key;
  EXPECT_EQ(*levels->find("__adjust"), json::Value("levels"));
  EXPECT_FALSE(corvanthel_ui::adjust_dialog::seeded(h.app, "image.adjustments.invert"));
  // The command-dialog opener opens it; confirmed unedited, the defaults apply.
  h.add_document("a", 16, 12);
  const std::uint64_t id = h.app.open_command_dialog("image.adjustments.levels", "Levels");
  EXPECT_TRUE(corvanthel_ui::adjust_dialog::owns(h.app.ui_state.dialogs.back().fields));
  EXPECT_TRUE(corvanthel_ui::dialogs::confirm(h.app, id));
  // Curves of a CMYK document reads CMYK histograms.
  auto cmyk = std::make_shared<corvanthel_doc::Document>(corvanthel_doc::Document::with_background(
      "c", 8, 8, corvanthel_doc::ColorMode::Cmyk, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Cmyk, {0, 0, 0, 0}, 1}));
  (void)h.app.engine.add_document(*cmyk, std::nullopt);
  const auto curves = corvanthel_ui::adjust_dialog::seeded(h.app, "image.adjustments.curves");
  ASSERT_TRUE(curves);
  const json::Object params = corvanthel_ui::filter_dialog::params_of(*curves);
  const ae::EditorContext context =
      corvanthel_ui::adjust_dialog::context_for(h.app, "curves", params);
  ASSERT_TRUE(context.histograms);
  EXPECT_EQ(context.histograms->channels.size(), 5u);
}

TEST(AdjustDialog, BodyCopiesEditsAndTogglesPreview) {
  Harness h;
  h.add_document("a", 16, 12);
  json::Object map = *corvanthel_ui::adjust_dialog::seeded(h.app, "image.adjustments.exposure");
  widget_fixture::Backend backend;
  const auto ui_fn = [&](uik::Context& ctx) {
    const auto region = uik::Rect::from_min_size({0, 0}, {340, 400});
    uik::Ui root(ctx, uik::LayerId::background(), uik::Id::from("root"), region, ctx.screen_rect());
    corvanthel_ui::adjust_dialog::body(h.app, root, map);
  };
  std::optional<uik::Vec2> preview;
  for (const auto& [text, pos] : widget_fixture::texts(backend.frame(ui_fn)))
    if (text == "Preview") preview = pos + uik::Vec2{2.0f, 4.0f};
  ASSERT_TRUE(preview);
  const json::Object before = corvanthel_ui::filter_dialog::params_of(map);
  backend.click(*preview, ui_fn);
  EXPECT_EQ(*map.find("__preview"), json::Value(false));
  EXPECT_EQ(corvanthel_ui::filter_dialog::params_of(map), before);
}

TEST(AdjustDialog, FramesWithoutInputLeaveTheFormAsItWas) {
  // Every kind's editor, and Hue/Saturation on each of its ranges with a form that names none of
  // them (as automation may set it): frames without input change nothing in the dialog's form,
  // not even by adding an empty range.
  Harness h;
  h.add_document("a", 16, 12);
  widget_fixture::Backend backend;
  for (const char* kind : {"levels", "curves", "exposure", "vibrance", "posterize", "threshold",
                           "blackWhite", "photoFilter", "gradientMap", "colorBalance",
                           "channelMixer", "hueSaturation", "brightnessContrast"})
    for (std::size_t range = 0; range < (std::string_view(kind) == "hueSaturation" ? 7u : 1u);
         ++range) {
      json::Object map =
          *corvanthel_ui::adjust_dialog::seeded(h.app, std::string("image.adjustments.") + kind);
      if (range > 0)
        for (const char* key : {"reds", "yellows", "greens", "cyans", "blues", "magentas"})
          map.erase(key);
      const json::Object before = map;
      const auto ui_fn = [&](uik::Context& ctx) {
        ctx.data().insert_temp(uik::Id::from("adjust-dialog").with(kind).with("hue-range"),
                               range);
        const auto region = uik::Rect::from_min_size({0, 0}, {340, 600});
        uik::Ui root(ctx, uik::LayerId::background(), uik::Id::from("root"), region,
                     ctx.screen_rect());
        corvanthel_ui::adjust_dialog::body(h.app, root, map);
      };
      for (int frame = 0; frame < 2; ++frame) (void)backend.frame(ui_fn);
      EXPECT_EQ(json::Value(map), json::Value(before)) << kind << " range " << range;
    }
}

}  // namespace adjust_editor_tests

namespace dialog_host_test {
namespace {

// A form is drawn again from its kept output while its fields stay: for a generated form, a
// command form and the Layer Style dialog, after each change of its values made without input
// (as the control server's "ui.dialog.set" makes them) and of the theme, the window draws as the
// same window whose pointer rests on a label, which builds the form every frame.
TEST(DialogHost, KeptFormsFollowEveryChangeMadeWithoutInput) {
  struct FormCase {
    const char* what;
    std::function<std::uint64_t(HostRig&)> open;
    const char* label;
    std::vector<std::pair<const char*, json::Value>> sets;
  };
  const std::vector<FormCase> forms = {
      {"a generated form",
       [](HostRig& r) {
         return filter_dialog::open_with_spec(
             r.h.app, "plugin.run", "Form",
             R"({"amount":0..100=20,"enable":bool=true,"style":"linear|radial|angle","seed":u32=3})",
             json::Object{});
       },
       "Amount",
       {{"amount", json::Value(70)},
        {"enable", json::Value(false)},
        {"style", json::Value("radial")},
        {"seed", json::Value(9)}}},
      {"a command form",
       [](HostRig& r) {
         return dialogs::open_command_dialog(r.h.app.ui_state, "select.modify.expand", "Expand…");
       },
       "Radius",
       {{"radius", json::Value(7)}}},
      // The list's first entry stays where it is whichever row is selected; a changed shadow
      // makes the swatch again.
      {"the Layer Style dialog",
       [](HostRig& r) {
         (void)r.h.add_document("styled", 40, 30);
         return layer_style::open(r.h.app, "dropShadow").value_or(0);
       },
       "Blending Options",
       {{"on:dropShadow", json::Value(true)},
        {"p:dropShadow",
         [] {
           json::Value set = layer_style::defaults("dropShadow");
           set.as_object().insert_or_assign("distance", json::Value(40));
           set.as_object().insert_or_assign("color", json::Value("#c03020"));
           return set;
         }()},
        {"on:stroke", json::Value(true)},
        {"selected", json::Value("stroke")},
        {"__preview", json::Value(false)},
        {"selected", json::Value("blendingOptions")}}},
  };
  for (const FormCase& form : forms) {
    SCOPED_TRACE(form.what);
    HostRig kept, built;
    const std::uint64_t kept_id = form.open(kept), built_id = form.open(built);
    kept.frames(2);
    built.frames(2);
    ASSERT_NE(kept_id, 0u);
    std::optional<uik::Vec2> label;
    for (const auto& [text, pos] : widget_fixture::texts(built.h.backend.last_output()))
      if (text == form.label && !label) label = pos + uik::Vec2{2.0f, 6.0f};
    ASSERT_TRUE(label);
    using Change = std::function<void(HostRig&, std::uint64_t)>;
    std::vector<std::pair<std::string, Change>> changes = {
        {"nothing", [](HostRig&, std::uint64_t) {}}};
    for (const auto& [key, value] : form.sets)
      changes.emplace_back(key, [key, value](HostRig& r, std::uint64_t id) {
        for (Dialog& d : r.h.app.ui_state.dialogs)
          if (d.id == id) d.fields.insert_or_assign(key, value);
      });
    changes.emplace_back("the theme", [](HostRig& r, std::uint64_t) {
      r.h.app.set_theme(r.h.backend.ctx(), corvanthel_ui::ThemeKind::Pearl);
    });
    for (const auto& [what, change] : changes) {
      SCOPED_TRACE(what);
      change(kept, kept_id);
      change(built, built_id);
      // The frame of the change, and one after it.
      for (int i = 0; i < 2; ++i) {
        built.h.backend.move_to(*label);
        kept.frame();
        built.frame();
        EXPECT_TRUE(widget_fixture::same_primitives(kept.h.backend.last_primitives(),
                                                    built.h.backend.last_primitives()))
            << "frame " << i;
      }
    }
  }
}

}  // namespace
}  // namespace dialog_host_test
