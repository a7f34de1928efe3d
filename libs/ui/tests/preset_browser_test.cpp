/*
 * Drives the preset browser through a null backend and compares the events it returns with tables
 * of expected ones. A rig owns the backend, the browser's state and the group lists; its draw
 * closure runs the browser, notes where cells were painted and appends the events. Click targets
 * are found in the last drawn output, so a frame has to run before anything is looked up or
 * clicked. State is also set directly where a test starts in the middle of a rename or with a
 * selection.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "corvanthel_ui/preset_panels.hpp"
#include "corvanthel_uikit/loaders.hpp"
#include "widget_fixture.hpp"

namespace preset_browser_test {
namespace {

namespace uik = corvanthel_uikit;
namespace pp = corvanthel_ui::preset_panels;

// A browser of kind "shapes" in a 220-point column, with group "A" of nine items and group "B"
// of two; a drop rectangle to its right stands for the canvas.
struct BrowserRig {
  widget_fixture::Backend b;
  pp::PresetUi state;
  std::vector<pp::GroupView> groups;
  // The column ends at x 220 and the drop rectangle starts at x 300, so a release between them is
  // over neither. The last value is the height in points given to the list.
  pp::BrowserOptions options{"New shape", uik::Rect{{300, 0}, {800, 600}}, std::nullopt, 300.0f};
  std::vector<pp::Ev> events;
  // Keyed by group index and item index; it holds just the cells painted in the latest pass, so a
  // cell of a closed group or one scrolled out has no entry.
  std::map<std::pair<std::size_t, std::size_t>, uik::Rect> cells;
  std::size_t painted = 0;

  explicit BrowserRig(std::size_t a_items = 9) {
    uik::install_image_loaders(b.ctx());
    pp::GroupView a{"A", {}};
    for (std::size_t i = 0; i < a_items; ++i)
      a.items.push_back({"a" + std::to_string(i), "Item " + std::to_string(i)});
    groups = {a, {"B", {{"b0", "B zero"}, {"b1", "B one"}}}};
  }
  // The closure captures this, so the rig must stay in place while the closure is in use. Cells
  // and the count restart on each pass, but events pile up, so one given in any pass of a click or
  // drag is still there for take().
  uik::NullBackend::UiFn draw() {
    return widget_fixture::in_region(uik::Rect{{0, 0}, {220, 600}}, [this](uik::Ui& ui) {
      cells.clear();
      painted = 0;
      auto got = pp::browser(ui, state, "shapes", groups, options,
                             [this](uik::Ui&, uik::Rect r, std::size_t g, std::size_t k) {
                               cells[{g, k}] = r;
                               ++painted;
                             });
      for (auto& e : got) events.push_back(std::move(e));
    });
  }
  void frame() { b.frame(draw()); }
  std::vector<pp::Ev> take() { return std::exchange(events, {}); }
  std::optional<uik::Vec2> text_at(std::string_view text) {
    for (const auto& [t, pos] : widget_fixture::texts(b.last_output()))
      if (t == text) return pos;
    return std::nullopt;
  }
  // The extra frame afterwards makes the output show the result of the click, such as a context
  // menu whose entries the next step looks up.
  void click(uik::Vec2 at, uik::PointerButton button = uik::PointerButton::Primary) {
    b.click(at, draw(), button);
    frame();
  }
  // The footer's three buttons from the left: new group, new, delete.
  std::vector<uik::Rect> footer_buttons() {
    float bottom = 0.0f;
    // The lowest painted cell edge separates list from footer: images starting more than 30 points
    // below it and right of x 100 count as buttons.
    for (const auto& [key, r] : cells) bottom = std::max(bottom, r.max.y);
    std::vector<uik::Rect> out;
    for (const uik::Rect& r : widget_fixture::image_rects(b.last_output()))
      if (r.min.y > bottom + 30.0f && r.min.x > 100.0f) out.push_back(r);
    std::ranges::sort(out, {}, [](const uik::Rect& r) { return r.min.x; });
    return out;
  }
};

TEST(PresetBrowser, GridLayoutTable) {
  struct Row {
    float width, size;
    std::size_t n, columns;
    float height;
  };
  // Height is rows times row height plus 2: nine items in four columns need three rows, 3 * 44 + 2
  // = 134. A size of 20.5 still gives a 24-point list row, 24 + 2 = 26, while 21 gives a grid with
  // floor(196 / 25) = 7 columns and 25 + 2 = 27.
  const Row rows[] = {
      {200, 40, 9, 4, 134},   // floor(196 / 44) columns, three rows of 44 and 2
      {200, 40, 0, 4, 2},     // an empty group: a 2-point strip
      {30, 40, 3, 1, 134},    // too narrow for one column: still one
      {200, 20, 3, 1, 74},    // list mode: rows of 24
      {200, 20.5f, 1, 1, 26},
      {200, 21, 1, 7, 27},
  };
  for (const Row& row : rows) {
    const pp::GridLayout g = pp::grid_layout(row.width, row.size, row.n);
    EXPECT_EQ(g.columns, row.columns) << row.width << " " << row.size;
    EXPECT_FLOAT_EQ(g.height, row.height) << row.width << " " << row.size;
  }
}

// Each pointer or key sequence and the events it gives, in order.
TEST(PresetBrowser, SequencesAndTheirEvents) {
  using Step = std::function<void(BrowserRig&)>;
  const auto cell = [](BrowserRig& r, std::size_t g, std::size_t k) {
    return r.cells.at({g, k}).center();
  };
  struct Row {
    std::string name;
    Step act;
    std::vector<pp::Ev> want;
  };
  const std::vector<Row> rows = {
      {"click selects", [&](BrowserRig& r) { r.click(cell(r, 0, 1)); }, {pp::ev::Select{"a1"}}},
      {"double click selects then activates",
       [&](BrowserRig& r) {
         r.click(cell(r, 0, 2));
         // The second click on the same cell adds Activate without a second Select.
         r.click(cell(r, 0, 2));
       },
       {pp::ev::Select{"a2"}, pp::ev::Activate{"a2"}}},
      {"drag onto another group's header moves",
       [&](BrowserRig& r) {
         r.b.drag(cell(r, 0, 0), *r.text_at("B") + uik::Vec2{0, 4}, r.draw());
         r.frame();
       },
       {pp::ev::Move{"a0", "B"}}},
      {"drag into the drop rectangle drops",
       [&](BrowserRig& r) {
         r.b.drag(cell(r, 0, 3), {500, 200}, r.draw());
         r.frame();
       },
       {pp::ev::Drop{{500, 200}, "a3"}}},
      {"drag back onto its own cell gives nothing",
       [&](BrowserRig& r) {
         // Fifteen points from the centre stays inside a 40-point cell, whose edge is 20 away.
         r.b.drag(cell(r, 0, 3), cell(r, 0, 3) + uik::Vec2{15, 15}, r.draw());
         r.frame();
       },
       {}},
      {"drag elsewhere gives nothing",
       [&](BrowserRig& r) {
         // x 250 lies in the gap between the column's 220 and the drop rectangle's 300.
         r.b.drag(cell(r, 0, 3), {250, 500}, r.draw());
         r.frame();
       },
       {}},
      {"context menu delete",
       [&](BrowserRig& r) {
         // The secondary click must open the menu without selecting: a Select would appear among
         // the events too.
         r.click(cell(r, 0, 4), uik::PointerButton::Secondary);
         r.click(*r.text_at("Delete") + uik::Vec2{4, 4});
       },
       {pp::ev::Delete{"a4"}}},
      {"rename commit trims",
       [&](BrowserRig& r) {
         r.state.renaming = pp::RenameState{"shapes", "a5", "  Five  "};
         r.frame();
         r.frame();
         r.b.key(uik::Key::Enter);
         r.frame();
       },
       {pp::ev::Rename{"a5", "Five"}}},
      {"rename of blanks ends without an event",
       [&](BrowserRig& r) {
         r.state.renaming = pp::RenameState{"shapes", "a5", "   "};
         r.frame();
         r.frame();
         r.b.key(uik::Key::Enter);
         r.frame();
       },
       {}},
      {"rename cancelled by Escape",
       [&](BrowserRig& r) {
         r.state.renaming = pp::RenameState{"shapes", "a5", "Other"};
         r.frame();
         r.frame();
         r.b.key(uik::Key::Escape);
         r.frame();
       },
       {}},
      {"group rename commits as a group event",
       [&](BrowserRig& r) {
         // The prefix in the key marks a group; the event carries the bare name.
         r.state.renaming = pp::RenameState{"shapes", "group:B", "Bee"};
         r.frame();
         r.frame();
         r.b.key(uik::Key::Enter);
         r.frame();
       },
       {pp::ev::RenameGroup{"B", "Bee"}}},
      {"group context menu delete",
       [&](BrowserRig& r) {
         r.click(*r.text_at("B") + uik::Vec2{2, 4}, uik::PointerButton::Secondary);
         r.click(*r.text_at("Delete Group") + uik::Vec2{4, 4});
       },
       {pp::ev::DeleteGroup{"B"}}},
      {"footer new and new group",
       [&](BrowserRig& r) {
         const auto buttons = r.footer_buttons();
         ASSERT_EQ(buttons.size(), 3u);
         r.click(buttons[1].center());
         r.click(buttons[0].center());
       },
       {pp::ev::New{}, pp::ev::NewGroup{}}},
      {"trash without a selection gives nothing",
       [&](BrowserRig& r) { r.click(r.footer_buttons().at(2).center()); },
       {}},
      {"trash with a selection deletes it",
       [&](BrowserRig& r) {
         r.state.selected["shapes"] = "b1";  // in a closed group
         r.frame();
         r.click(r.footer_buttons().at(2).center());
       },
       {pp::ev::Delete{"b1"}}},
  };
  for (const Row& row : rows) {
    // A new rig per row keeps a selection or rename of one row out of the next.
    BrowserRig r;
    r.frame();
    r.frame();
    ASSERT_EQ(r.painted, 9u) << row.name;  // the first group open, the second closed
    r.take();
    row.act(r);
    EXPECT_EQ(r.take(), row.want) << row.name;
    if (row.name.starts_with("rename") || row.name.starts_with("group rename")) {
      EXPECT_FALSE(r.state.renaming) << row.name;
    }
  }
}

TEST(PresetBrowser, HeadersToggleAndTheSliderSwitchesToAList) {
  BrowserRig r;
  r.frame();
  r.frame();
  r.click(*r.text_at("A") + uik::Vec2{2, 4});
  r.click(*r.text_at("B") + uik::Vec2{2, 4});
  // The set records groups flipped from their starting state, not closed ones: A starts open and
  // is now closed, B starts closed and is now open, yet both are listed.
  EXPECT_EQ(r.state.collapsed, (std::set<std::string>{"shapes/A", "shapes/B"}));
  r.frame();
  EXPECT_EQ(r.painted, 2u);  // only B is open now
  r.state.thumb_size["shapes"] = 20.0f;
  r.frame();
  ASSERT_TRUE(r.cells.contains({1, 0}));
  EXPECT_FLOAT_EQ(r.cells.at({1, 0}).width(), 20.0f);
  EXPECT_TRUE(r.text_at("B zero"));
}

TEST(PresetBrowser, OnlyTheVisibleItemsOfFiveThousandArePainted) {
  BrowserRig r(5000);
  r.frame();
  r.frame();
  EXPECT_GT(r.painted, 0u);
  // 300 / 44 is about 6.8, so seven or eight rows of four, near 30 cells, are expected.
  EXPECT_LT(r.painted, 60u);  // 300 points of 44-point rows, four to a row
  EXPECT_TRUE(r.cells.contains({0, 0}));
  EXPECT_FALSE(r.cells.contains({0, 4999}));
}

}  // namespace
}  // namespace preset_browser_test
