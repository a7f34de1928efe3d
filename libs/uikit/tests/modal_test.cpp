// Modal layers on the null backend: the backdrop takes the pointer from what lies beneath, the
// top modal alone answers Escape, a pop-up keeps its own Escape, requests to close come from
// inside, and the modal's layers stay above the other windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanthel_uikit/modal.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "harness.hpp"

namespace corvanthel_uikit {
namespace {

using testing::root;

const Rect kBelow = Rect::from_min_size({20.0f, 20.0f}, {200.0f, 40.0f});

struct Shown {
  Rect below_button, modal_button, window;
  bool below_clicked = false, modal_clicked = false;
  ModalResponse response;
};

// A button in the background beneath a centred modal holding one button, below `above` of
// empty room.
struct OneModal {
  NullBackend b{{800.0f, 600.0f}};
  Shown s;
  Color32 backdrop = Color32::from_rgba_premultiplied(0, 0, 0, 100);
  bool show_modal = true;
  Vec2 above{};
  NullBackend::UiFn fn = [this](Context& ctx) {
    root(ctx, kBelow, [&](Ui& ui) {
      const Response r = ui.button("beneath");
      s.below_button = r.rect;
      s.below_clicked = s.below_clicked || r.clicked();
    });
    if (!show_modal) return;
    s.response = Modal(Id::from("m")).with_backdrop(backdrop).show(ctx, [&](Ui& ui) {
      if (above != Vec2{}) ui.allocate_space(above);
      const Response r = ui.button("inside");
      s.modal_button = r.rect;
      s.modal_clicked = s.modal_clicked || r.clicked();
    });
    s.window = s.response.response.rect;
  };
};

TEST(Modal, TheBackdropTakesThePointerFromWhatLiesBeneath) {
  OneModal m;
  m.b.frame(m.fn);
  m.b.frame(m.fn);
  m.b.click(m.s.below_button.center(), m.fn);
  EXPECT_FALSE(m.s.below_clicked);
  EXPECT_TRUE(m.s.response.backdrop.clicked());
  m.b.click(m.s.modal_button.center(), m.fn);
  EXPECT_TRUE(m.s.modal_clicked);
  EXPECT_FALSE(m.s.response.backdrop.clicked());
  // Closed, the button beneath is reachable again.
  m.show_modal = false;
  m.b.frame(m.fn);
  m.b.click(m.s.below_button.center(), m.fn);
  EXPECT_TRUE(m.s.below_clicked);
}

TEST(Modal, TheWindowIsCentredOnTheScreenOrAnchoredWhereAsked) {
  NullBackend b({800.0f, 600.0f});
  Rect centred, anchored, taller;
  const auto fn = [&](Context& ctx) {
    centred = Modal(Id::from("a"))
                  .show(ctx,
                        [](Ui& ui) {
                          ui.allocate_space({100.0f, 50.0f});
                        })
                  .response.rect;
    anchored = Modal(Id::from("b"))
                   .with_pos({10.0f, 700.0f}, Align2::left_top())
                   .show(ctx,
                         [](Ui& ui) {
                           ui.allocate_space({100.0f, 50.0f});
                         })
                   .response.rect;
    taller = Modal(Id::from("c"))
                 .with_pos({900.0f, 40.0f}, Align2::left_top())
                 .show(ctx,
                       [](Ui& ui) {
                         ui.allocate_space({100.0f, 900.0f});
                       })
                 .response.rect;
  };
  b.frame(fn);
  b.frame(fn);
  EXPECT_NEAR(centred.center().x, 400.0f, 0.5f);
  EXPECT_NEAR(centred.center().y, 300.0f, 0.5f);
  // Kept on the screen: its bottom meets the screen's.
  EXPECT_FLOAT_EQ(anchored.min.x, 10.0f);
  EXPECT_FLOAT_EQ(anchored.max.y, 600.0f);
  // Taller than the screen and past its right edge: its top-left corner meets the screen's,
  // so that its title and first rows stay in reach.
  EXPECT_FLOAT_EQ(taller.min.y, 0.0f);
  EXPECT_LE(taller.max.x, 800.0f);
}

TEST(Modal, AWindowIsInItsPlaceFromTheFrameItFirstShows) {
  // The window's size is not known before its contents are laid out: the first frame must not
  // draw it off its place (it would move under the pointer in the next), and a press in the
  // frame after lands on the button where it was drawn. A window larger than the room from the
  // screen's centre to its corner is drawn whole as well, its last button included.
  struct Row {
    const char* name;
    Vec2 above;
  };
  const Row rows[] = {{"a small window", {}}, {"a window of most of the screen", {600.0f, 450.0f}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OneModal settled;
    settled.above = row.above;
    settled.b.frame(settled.fn);
    settled.b.frame(settled.fn);
    const ColorImage want = settled.b.render(Color32::white());

    OneModal m;
    m.above = row.above;
    m.show_modal = false;
    m.b.frame(m.fn);
    m.show_modal = true;
    m.b.frame(m.fn);
    EXPECT_EQ(m.s.window, settled.s.window);
    const ColorImage first = m.b.render(Color32::white());
    ASSERT_EQ(first.width(), want.width());
    std::size_t differing = 0;
    for (std::size_t y = 0; y < want.height(); ++y)
      for (std::size_t x = 0; x < want.width(); ++x) differing += first.at(x, y) != want.at(x, y);
    EXPECT_EQ(differing, 0u);

    m.b.move_to(settled.s.modal_button.center());
    m.b.press();
    m.b.frame(m.fn);
    m.b.release();
    m.b.frame(m.fn);
    EXPECT_TRUE(m.s.modal_clicked);
    EXPECT_FALSE(m.s.below_clicked);
  }
}

TEST(Modal, TheBackdropDimsTheScreenUnlessTransparent) {
  struct Case {
    Color32 backdrop;
    std::uint8_t beneath;  // the white background's red channel outside the window
  };
  // Premultiplied black at alpha 100 over white: 255 × (255 − 100) / 255 = 155.
  for (const Case c : {Case{Color32::from_rgba_premultiplied(0, 0, 0, 100), 155},
                       Case{Color32::transparent(), 255}}) {
    OneModal m;
    m.backdrop = c.backdrop;
    m.b.frame(m.fn);
    m.b.frame(m.fn);
    const ColorImage image = m.b.render(Color32::white());
    EXPECT_NEAR(image.at(790, 590).r, c.beneath, 1);
  }
}

TEST(Modal, OnlyTheTopModalTakesEscape) {
  NullBackend b({800.0f, 600.0f});
  std::vector<std::string> shown = {"lower", "upper"};
  std::vector<std::string> closed;
  std::vector<bool> top;
  const auto fn = [&](Context& ctx) {
    top.clear();
    for (const std::string& name : shown) {
      const ModalResponse r = Modal(Id::from(name)).show(ctx, [&](Ui& ui) { ui.label(name); });
      top.push_back(r.is_top);
      if (r.take_escape(ctx)) closed.push_back(name);
    }
  };
  b.frame(fn);
  b.frame(fn);
  EXPECT_EQ(top, (std::vector<bool>{false, true}));
  b.key(Key::Escape);
  b.frame(fn);
  EXPECT_EQ(closed, std::vector<std::string>{"upper"});
  // With a modifier held Escape closes nothing.
  shown = {"lower"};
  b.frame(fn);
  b.frame(fn);
  b.key(Key::Escape, Modifiers{.shift = true});
  b.frame(fn);
  EXPECT_EQ(closed, std::vector<std::string>{"upper"});
  b.key(Key::Escape);
  b.frame(fn);
  EXPECT_EQ(closed, (std::vector<std::string>{"upper", "lower"}));
}

TEST(Modal, EscapeWithADropDownOpenClosesOnlyTheDropDown) {
  NullBackend b({800.0f, 600.0f});
  Rect box;
  int escapes = 0;
  bool popup_seen = false;
  const auto fn = [&](Context& ctx) {
    const ModalResponse r = Modal(Id::from("m")).show(ctx, [&](Ui& ui) {
      std::size_t selected = 0;
      box = ComboBox(Id::from("choice"), "one")
                .show_ui(ui, [&](Ui& ui) { (void)ui.selectable_label(selected == 0, "one"); })
                .response.rect;
    });
    popup_seen = r.any_popup_open;
    if (r.take_escape(ctx)) ++escapes;
  };
  b.frame(fn);
  b.frame(fn);
  b.click(box.center(), fn);
  b.frame(fn);
  ASSERT_TRUE(b.ctx().memory().any_popup_open());
  b.key(Key::Escape);
  b.frame(fn);
  EXPECT_TRUE(popup_seen);
  EXPECT_EQ(escapes, 0);
  EXPECT_FALSE(b.ctx().memory().any_popup_open());
  b.key(Key::Escape);
  b.frame(fn);
  EXPECT_EQ(escapes, 1);
}

TEST(Modal, ACloseRequestComesFromInsideOnly) {
  NullBackend b;
  bool ask_inside = false, ask_outside = false;
  ModalResponse r;
  const auto fn = [&](Context& ctx) {
    root(ctx, kBelow, [&](Ui& ui) {
      if (ask_outside) ui.request_close();
    });
    r = Modal(Id::from("m")).show(ctx, [&](Ui& ui) {
      ui.horizontal([&](Ui& row) {
        if (ask_inside) row.request_close();
      });
    });
  };
  b.frame(fn);
  EXPECT_FALSE(r.close_requested);
  ask_outside = true;
  b.frame(fn);
  EXPECT_FALSE(r.close_requested);
  EXPECT_FALSE(r.should_close(b.ctx()));
  ask_inside = true;
  b.frame(fn);
  EXPECT_TRUE(r.close_requested);
  EXPECT_TRUE(r.should_close(b.ctx()));
  // The request lasts one frame.
  ask_inside = false;
  b.frame(fn);
  EXPECT_FALSE(r.close_requested);
}

TEST(Modal, ItsLayersStayAboveWindowsShownAfterIt) {
  NullBackend b({800.0f, 600.0f});
  Rect window;
  const auto fn = [&](Context& ctx) {
    window = Modal(Id::from("m"))
                 .show(ctx,
                       [](Ui& ui) {
                         ui.allocate_space({200.0f, 200.0f});
                       })
                 .response.rect;
    // A plain window over the same place, shown later and pressed on.
    Area(Id::from("later")).with_fixed_pos({300.0f, 200.0f}).show(ctx, [](Ui& ui) {
      ui.allocate_space({300.0f, 300.0f});
    });
  };
  b.frame(fn);
  b.frame(fn);
  b.click(window.center(), fn);
  EXPECT_EQ(b.ctx().layer_id_at(window.center()), Modal(Id::from("m")).window_layer());
  EXPECT_EQ(b.ctx().layer_id_at({790.0f, 10.0f}), Modal(Id::from("m")).backdrop_layer());
}

TEST(Modal, ATextFieldBeneathLosesTheKeyboard) {
  NullBackend b({800.0f, 600.0f});
  std::string text = "abc";
  bool modal = false;
  Rect field;
  const auto fn = [&](Context& ctx) {
    root(ctx, kBelow, [&](Ui& ui) { field = ui.text_edit_singleline(text).rect; });
    if (modal) (void)Modal(Id::from("m")).show(ctx, [](Ui& ui) { ui.label("over"); });
  };
  b.frame(fn);
  b.click(field.center(), fn);
  ASSERT_TRUE(b.ctx().memory().text_edit_focused());
  modal = true;
  b.frame(fn);
  b.text("x");
  b.frame(fn);
  EXPECT_EQ(text, "abc");
  EXPECT_FALSE(b.ctx().wants_keyboard_input());
}

}  // namespace
}  // namespace corvanthel_uikit
