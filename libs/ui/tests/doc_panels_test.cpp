// History, Navigator and Info: the History icon rules, the list's rows and offsets (also over
// 10,000 states), undo and redo runs from clicks in the whole window, the Navigator's picture,
// zoom pills and clicks, and Info's readouts, unit table and sample cache.
#include "corvanthel_ui/doc_panels.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ops/history.hpp"
#include "corvanthel_ui/state.hpp"
#include "widget_fixture.hpp"

namespace doc_panels_test {
namespace {

using namespace corvanthel_ui;
using namespace corvanthel_ui::panels;
namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_engine::prefs::Unit;

// Tests the three panels from small functions up to the whole window. The icon, label, unit and
// colour rules are checked on plain values. ListFrame and PanelFrame then draw a single widget or
// panel in a fixed region, so clicks can be placed by arithmetic. HistoryWindow draws the complete
// application and finds its rows by the text on screen. The fixtures hand out drawing closures
// that point back to them, so a fixture has to stay in place while it is in use.
TEST(HistoryRows, IconRulesInOrder) {
  // The first rule that matches wins: "Brush on Layer" is a brush step, and "Layer Fill" is a
  // layer step although "Fill" alone has its own icon. Matching respects case, so "brush" falls to
  // the default, and "Open" must be the whole label, so "Open As" does too.
  const std::pair<std::string_view, std::string_view> table[] = {
      {"Brush Tool", "brush"},
      {"Eraser", "brush"},
      {"Brush on Layer", "brush"},
      {"New Layer", "layers"},
      {"Deselect", "square-dashed"},
      {"Rectangular Marquee", "square-dashed"},
      {"Lasso", "square-dashed"},
      {"Select All", "square-dashed"},
      {"Fill", "paint-bucket"},
      {"Layer Fill", "layers"},
      {"Open", "image"},
      {"Open As", "sliders-horizontal"},
      {"open", "sliders-horizontal"},
      {"Levels", "sliders-horizontal"},
      {"", "sliders-horizontal"},
      {"brush", "sliders-horizontal"},
  };
  for (const auto& [label, icon] : table) EXPECT_EQ(history_icon(label), icon) << label;
}

// A history of `past` recorded steps with `undone` of them undone, over one small document.
corvanthel_ops::History history_of(std::size_t past, std::size_t undone) {
  auto doc = std::make_shared<const corvanthel_doc::Document>(corvanthel_doc::Document(
      "d", 4, 4, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8));
  corvanthel_ops::History h;
  // The limit leaves room for every recorded step, so the oldest ones are not dropped, even with
  // 10,000 of them.
  h.set_max_states(past + 1);
  for (std::size_t i = 0; i < past; ++i) h.record("Step " + std::to_string(i + 1), doc, {});
  // Only the move from past to redo matters here, so the document that undo returns is dropped.
  for (std::size_t i = 0; i < undone; ++i) (void)h.undo(doc);
  return h;
}

TEST(HistoryRows, StatesListThePastTheCurrentAndTheRedosNextFirst) {
  const auto h = history_of(5, 2);
  // Five steps with two undone leave three in the past. Those take rows 0 to 2, the current state
  // is row 3 and the redos are rows 4 and 5, six in all.
  const HistoryStates s = history_states(h);
  EXPECT_EQ(s.count, 6u);
  EXPECT_EQ(s.current(), 3u);
  std::vector<std::string_view> labels;
  // A row bears the name of the step that led to it, and row 0, which no step led to, is "Open".
  for (std::size_t i = 0; i < s.count; ++i) labels.push_back(history_label(h, i));
  EXPECT_EQ(labels, (std::vector<std::string_view>{"Open", "Step 1", "Step 2", "Step 3", "Step 4",
                                                   "Step 5"}));
}

// The list alone in a 300-point-high scroll area at the top left of the screen.
struct ListFrame {
  widget_fixture::Backend b;
  corvanthel_ops::History history;
  // The result of the latest draw. Every frame overwrites it, and it is empty when no row was
  // clicked.
  std::optional<std::int64_t> offset;
  explicit ListFrame(corvanthel_ops::History h) : history(std::move(h)) {}
  // The closure keeps a pointer to this object, so the frame must not be moved or destroyed while
  // the closure is in use.
  uik::NullBackend::UiFn draw() {
    return widget_fixture::in_region(
        uik::Rect::from_min_size({0.0f, 0.0f}, {280.0f, 300.0f}), [this](uik::Ui& ui) {
          uik::Ui body = ui.child_ui_with_id(ui.max_rect(), uik::Layout::top_down(uik::Align::Min),
                                             uik::Id::from("list"));
          // Clipping to the 300-point region sets what counts as in view, which the test with
          // 10,000 states depends on.
          body.set_clip_rect(ui.max_rect());
          // Without spacing the rows lie exactly one row height apart, and the tests work out
          // their click positions from that.
          body.spacing_mut().item_spacing.y = 0.0f;
          uik::Context ctx = ui.ctx();
          const corvanthel_ui::Tokens t = corvanthel_ui::Tokens::get(ctx);
          offset = history_list(
              body, history_states(history),
              [this](std::size_t i) { return history_label(history, i); },
              {t.text_strong, t.text_muted, t.text_strong, t.control_hover, t.control_active});
        });
  }
};

TEST(HistoryRows, AClickReportsTheRowMinusTheCurrentIndex) {
  struct Case {
    std::size_t row;
    std::int64_t offset;
  };
  // With the current state at row 3, row 0 is 0 - 3 = -3, three undos, and row 5 is 5 - 3 = 2, two
  // redos. The current row gives 0, which is still a value and differs from no click.
  for (const Case c : {Case{0, -3}, Case{2, -1}, Case{3, 0}, Case{5, 2}}) {
    ListFrame f(history_of(5, 2));
    f.b.frame(f.draw());
    // Adding half a row aims at the middle of the row, away from its borders.
    f.b.click({100.0f, kHistoryRowHeight * (float(c.row) + 0.5f)}, f.draw());
    ASSERT_TRUE(f.offset) << c.row;
    EXPECT_EQ(*f.offset, c.offset) << c.row;
  }
  // A single state: one row, and clicking it reports 0.
  ListFrame one(history_of(0, 0));
  one.b.click({100.0f, 12.0f}, one.draw());
  EXPECT_EQ(one.offset, std::optional<std::int64_t>(0));
}

TEST(HistoryRows, TenThousandStatesBuildOnlyTheRowsInView) {
  // Nothing is undone, so the current state is the last one, index 10,000.
  ListFrame f(history_of(10000, 0));
  f.b.frame(f.draw());
  const auto texts = widget_fixture::texts(f.b.last_output());
  // 300 points show 12.5 rows; one more is built below.
  EXPECT_LE(texts.size(), 14u);
  ASSERT_FALSE(texts.empty());
  // The list starts at its top, not scrolled to the current state, so the first text is row 0.
  EXPECT_EQ(texts.front().first, "Open");
  // A height of 2.5 rows falls in row 2, so the offset is 2 - 10000 = -9998. It is counted over
  // the full history and not over the rows that were built.
  f.b.click({100.0f, 2.5f * kHistoryRowHeight}, f.draw());
  EXPECT_EQ(f.offset, std::optional<std::int64_t>(2 - 10000));
}

// The window with only the History group in the dock, over a 64 × 48 document.
struct HistoryWindow {
  app_fixture::Harness h;
  std::vector<std::string> ran;
  HistoryWindow() {
    auto& p = h.app.ui_state.panels;
    // With the other panels off and no floating ones left, nothing can cover the History rows.
    p.color = p.properties = p.layers = p.navigator = p.character = false;
    p.history = true;
    h.app.ui_state.dock.floating.clear();
    h.add_document("doc");
    // The hook only notes the ids; the commands still run, as the history lengths checked below
    // show. It holds a pointer to this object, so the window must not be copied or moved.
    h.app.command_hook = [this](std::string_view id, const json::Value&) { ran.emplace_back(id); };
  }
  // Where the first row's label was drawn.
  std::optional<uik::Vec2> first_row() const {
    // The horizontal limit keeps out an "Open" drawn farther left in the window; the dock's rows
    // lie to the right of it.
    for (const auto& [text, pos] : widget_fixture::texts(h.backend.last_output()))
      if (text == "Open" && pos.x > 400.0f) return pos;
    return std::nullopt;
  }
};

TEST(HistoryPanelRoads, ClicksOnRowsRunUndoOrRedoOncePerStep) {
  struct Case {
    std::size_t row;
    std::vector<std::string> ran;
    std::size_t past_after;
  };
  // The window starts with three steps in the past and two undone. Row 0 therefore takes three
  // undos, row 5 two redos, and row 3 is already current and runs nothing.
  const Case cases[] = {
      {0, {"edit.undo", "edit.undo", "edit.undo"}, 0},
      {5, {"edit.redo", "edit.redo"}, 5},
      {3, {}, 3},
  };
  for (const Case& c : cases) {
    HistoryWindow w;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(w.h.app.run("layer.new.layer", json::Object{}));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(w.h.app.run("edit.undo", json::Object{}));
    // The setup commands went through the hook as well, so the list is emptied to hold only what
    // the click causes.
    w.ran.clear();
    w.h.frame();
    w.h.frame();
    const auto top = w.first_row();
    ASSERT_TRUE(top) << c.row;
    // Six rows: the three past states, the current one and two undone.
    std::size_t rows = 0;
    for (const auto& [text, pos] : widget_fixture::texts(w.h.backend.last_output()))
      if (std::abs(pos.x - top->x) < 0.5f && pos.y >= top->y - 0.5f) ++rows;
    EXPECT_EQ(rows, 6u) << c.row;
    // The point lies a little inside the first label, then moves down by whole rows, so the same
    // spot is hit in every row.
    w.h.backend.click({top->x + 10.0f, top->y + 6.0f + kHistoryRowHeight * float(c.row)},
                      [&](uik::Context& ctx) {
                        w.h.app.logic(ctx);
                        w.h.app.ui(ctx);
                      });
    EXPECT_EQ(w.ran, c.ran) << c.row;
    EXPECT_EQ(w.h.app.engine.active_doc()->history.past().size(), c.past_after) << c.row;
  }
}

TEST(HistoryPanelRoads, NoStepRunsWhileATransformIsOpen) {
  HistoryWindow w;
  ASSERT_TRUE(w.h.app.run("layer.new.layer", json::Object{}));
  w.ran.clear();
  w.h.frame();
  w.h.frame();
  const auto top = w.first_row();
  ASSERT_TRUE(top);
  w.h.app.ui_state.transform.emplace();
  w.h.backend.click({top->x + 10.0f, top->y + 6.0f}, [&](uik::Context& ctx) {
    // The transform is set again in every frame, so it is sure to be open while the panel handles
    // the click.
    w.h.app.ui_state.transform.emplace();
    w.h.app.ui(ctx);
  });
  EXPECT_TRUE(w.ran.empty());
  // Row 0 is one step back, so without the open transform this click would have run one undo.
  EXPECT_EQ(w.h.app.engine.active_doc()->history.past().size(), 1u);
}

TEST(NavigatorPicture, WideAndTallDocumentsKeepTheirShape) {
  struct Case {
    float width;
    std::uint32_t w, h;
    float pw, ph;
  };
  // The picture fits a box 16 points narrower than the panel and 134 high. For 4000 by 1000 the
  // width limits: 256 / 4000 = 0.064, so 64 high. For 1000 by 4000 the height does: 134 / 4000 =
  // 0.0335, so 33.5 wide. Small documents are enlarged, and a side of 0 counts as 1, which makes 2
  // by 0 a picture of 268 by 134.
  for (const Case c :
       {Case{272.0f, 4000, 1000, 256.0f, 64.0f}, Case{272.0f, 1000, 4000, 33.5f, 134.0f},
        Case{272.0f, 100, 100, 134.0f, 134.0f}, Case{300.0f, 2, 0, 268.0f, 134.0f}}) {
    const uik::Vec2 p = navigator_picture(c.width, c.w, c.h);
    EXPECT_FLOAT_EQ(p.x, c.pw) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(p.y, c.ph) << c.w << "x" << c.h;
  }
  std::vector<std::pair<std::string_view, std::optional<float>>> pills;
  for (const ZoomPill& z : zoom_pills()) pills.emplace_back(z.label, z.zoom);
  // "Fit" has no fixed zoom, so its value is empty.
  EXPECT_EQ(pills, (std::vector<std::pair<std::string_view, std::optional<float>>>{
                       {"200%", 2.0f}, {"100%", 1.0f}, {"Fit", std::nullopt}}));
}

// One panel drawn alone in a 272-point column at (500, 100), with the application's context.
struct PanelFrame {
  app_fixture::Harness h;
  // A plain function pointer, so the lambdas passed in cannot capture anything and get the
  // application as an argument.
  void (*panel)(CorvanthelApp&, uik::Ui&);
  // One frame of the whole application runs first, so the panel is later drawn in a context that
  // is already set up.
  explicit PanelFrame(void (*p)(CorvanthelApp&, uik::Ui&)) : panel(p) { h.frame(); }
  static constexpr uik::Rect kColumn = uik::Rect{{500.0f, 100.0f}, {772.0f, 560.0f}};
  uik::NullBackend::UiFn draw() {
    return widget_fixture::in_region(kColumn, [this](uik::Ui& ui) { panel(h.app, ui); });
  }
  // Drops the positions and keeps the drawing order, which lets after() pair a label with its
  // value.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output())) out.push_back(t);
    return out;
  }
};

TEST(NavigatorPanel, AClickAtThePicturesCentreCentresTheViewAndEndsFitting) {
  PanelFrame f([](CorvanthelApp& app, uik::Ui& ui) { navigator_panel(app, ui); });
  f.h.add_document("wide", 400, 100);
  auto& view = f.h.app.ui_state.views[0];
  // Both values start away from what the click should produce, so the checks cannot pass by
  // chance.
  view.center = {10.0f, 10.0f};
  view.fit_pending = true;
  f.h.backend.frame(f.draw());
  // Half of the 272-point column is 136. The picture's centre stands for the middle of a 400 by
  // 100 document, which is 200 and 50.
  const uik::Vec2 well_centre{PanelFrame::kColumn.min.x + 136.0f,
                              PanelFrame::kColumn.min.y + kNavigatorWellHeight * 0.5f};
  f.h.backend.click(well_centre, f.draw());
  EXPECT_FLOAT_EQ(view.center[0], 200.0f);
  EXPECT_FLOAT_EQ(view.center[1], 50.0f);
  EXPECT_FALSE(view.fit_pending);
  // Far beyond the picture the centre stays at the document's edge.
  f.h.backend.click({PanelFrame::kColumn.min.x + 2.0f, PanelFrame::kColumn.min.y + 2.0f}, f.draw());
  // The click at 2 points from the corner misses the picture, which is 256 points wide in a
  // 272-point column. The position is limited to the document instead of going negative.
  EXPECT_FLOAT_EQ(view.center[0], 0.0f);
  EXPECT_FLOAT_EQ(view.center[1], 0.0f);
}

TEST(NavigatorPanel, WithoutADocumentItSaysSo) {
  PanelFrame f([](CorvanthelApp& app, uik::Ui& ui) { navigator_panel(app, ui); });
  ASSERT_EQ(f.h.app.engine.active_doc(), nullptr);
  f.h.backend.frame(f.draw());
  // The comparison is with the whole list, so the panel may draw no other text, such as a pill or
  // a percentage.
  EXPECT_EQ(f.texts(), std::vector<std::string>{"No document"});
}

TEST(InfoUnits, EachUnitConvertsAndShowsItsDecimals) {
  struct Case {
    Unit unit;
    double v, ppi, point, length;
    std::string_view text;
  };
  // Lengths go through inches: 300 pixels at 300 per inch are 1 inch, 2.54 cm or 6 picas, and 150
  // pixels are 0.5 × 72 = 36 points. Percent is taken of the document's length: 500 of 2000 is 25.
  // A divisor of 0 is raised to a millionth, so 1 pixel at 0 per inch reads 1000000.00 rather than
  // infinity.
  const Case cases[] = {
      {Unit::Pixels, 300.0, 300.0, 72.0, 2000.0, "300"},
      {Unit::Inches, 300.0, 300.0, 72.0, 2000.0, "1.00"},
      {Unit::Cm, 300.0, 300.0, 72.0, 2000.0, "2.54"},
      {Unit::Mm, 300.0, 300.0, 72.0, 2000.0, "25.4"},
      {Unit::Points, 150.0, 300.0, 72.0, 2000.0, "36.0"},
      {Unit::Points, 300.0, 300.0, 72.27, 2000.0, "72.3"},
      {Unit::Picas, 300.0, 300.0, 72.0, 2000.0, "6.00"},
      {Unit::Percent, 500.0, 300.0, 72.0, 2000.0, "25.0"},
      {Unit::Percent, 5.0, 300.0, 72.0, 0.0, "500000000.0"},
      {Unit::Inches, 1.0, 0.0, 72.0, 1.0, "1000000.00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(unit_text(c.v, {c.unit, c.ppi, c.point, c.length}), c.text) << int(c.unit);
}

TEST(InfoColour, RgbAndCmykReadouts) {
  struct Case {
    std::array<float, 4> rgba;
    std::array<int, 3> rgb;
    std::array<int, 4> cmyk;
  };
  // K is 1 minus the largest channel, and the others are scaled by what K leaves. For 0.5, 0.25, 1
  // K is 0, so C is 50 and M is 75. Black would divide by zero and gives 0, 0, 0, 100 instead. For
  // 2, -1, 0 K is -1, so M is (1 + 1 + 1) / 2 = 150 percent.
  const Case cases[] = {
      {{1, 0, 0, 1}, {255, 0, 0}, {0, 100, 100, 0}},
      {{0, 0, 0, 1}, {0, 0, 0}, {0, 0, 0, 100}},
      {{1, 1, 1, 1}, {255, 255, 255}, {0, 0, 0, 0}},
      {{0.5f, 0.25f, 1, 1}, {128, 64, 255}, {50, 75, 0, 0}},
      // Past the ends: R, G, B are limited; C, M, Y, K read the sample as it is.
      {{2, -1, 0, 1}, {255, 0, 0}, {0, 150, 100, -100}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rgb_255(c.rgba), c.rgb);
    EXPECT_EQ(cmyk_percent(c.rgba), c.cmyk);
  }
}

// The readouts follow their labels in drawing order: the text after `label`.
std::string after(const std::vector<std::string>& texts, std::string_view label) {
  // The first match wins, and a label that is the last text has no value after it, so it counts as
  // missing.
  for (std::size_t i = 0; i + 1 < texts.size(); ++i)
    if (texts[i] == label) return texts[i + 1];
  return "(missing)";
}

TEST(InfoPanel, ARedPixelReadsOutAndARestingPointerAsksOnce) {
  PanelFrame f([](CorvanthelApp& app, uik::Ui& ui) { info_panel(app, ui); });
  f.h.app.engine.add_document(
      corvanthel_doc::Document::with_background(
          "red", 40, 30, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
          corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 0, 0, 1}, 1}),
      std::nullopt);
  f.h.app.sync_views();
  // The fractions are dropped: this is pixel 12, 3, and X reads "12", not 13.
  f.h.app.pointer_doc = std::array<double, 2>{12.7, 3.2};
  f.h.backend.frame(f.draw());
  const auto t = f.texts();
  // W and H are dashes because nothing is selected yet; they show the selection's size and not the
  // document's, which has its own line.
  const std::pair<std::string_view, std::string_view> want[] = {
      {"R:", "255"},  {"G:", "0"},  {"B:", "0"},  {"C:", "0%"}, {"M:", "100%"},
      {"Y:", "100%"}, {"K:", "0%"}, {"X:", "12"}, {"W:", "—"},  {"H:", "—"}};
  for (const auto& [label, value] : want) EXPECT_EQ(after(t, label), value) << label;
  EXPECT_NE(std::ranges::find(t, "Doc: 40 × 30 px"), t.end());
  EXPECT_EQ(f.h.app.info_sample.queries, 1u);
  // Resting on the same pixel, also within it, asks nothing more; another pixel asks again.
  for (int i = 0; i < 3; ++i) f.h.backend.frame(f.draw());
  f.h.app.pointer_doc = std::array<double, 2>{12.1, 3.9};
  f.h.backend.frame(f.draw());
  EXPECT_EQ(f.h.app.info_sample.queries, 1u);
  // The pointer moved by less than one unit, but it crossed into pixel 13, and the whole pixel is
  // what the cache compares.
  f.h.app.pointer_doc = std::array<double, 2>{13.0, 3.0};
  f.h.backend.frame(f.draw());
  EXPECT_EQ(f.h.app.info_sample.queries, 2u);
  // An edit raises the revision: the same pixel is asked again.
  ASSERT_TRUE(f.h.app.run("select.all", json::Object{}));
  f.h.backend.frame(f.draw());
  EXPECT_EQ(f.h.app.info_sample.queries, 3u);
  const auto s = f.texts();
  EXPECT_EQ(after(s, "W:"), "40");
  EXPECT_EQ(after(s, "H:"), "30");
}

TEST(InfoPanel, APointerOffTheDocumentShowsDashesAndAsksNothing) {
  PanelFrame f([](CorvanthelApp& app, uik::Ui& ui) { info_panel(app, ui); });
  f.h.add_document("doc", 20, 10);
  // Each point tests one edge. -0.5 has to round down to -1, since cutting the fraction would make
  // it pixel 0. 20 and 10 are the first positions past the width and the height. NAN and 1e300 fit
  // no pixel index and must be turned away before any conversion.
  for (const std::array<double, 2> p :
       {std::array<double, 2>{-0.5, 2.0}, {20.0, 2.0}, {3.0, 10.0}, {NAN, 1.0}, {1e300, 1.0}}) {
    f.h.app.pointer_doc = p;
    f.h.backend.frame(f.draw());
    const auto t = f.texts();
    for (std::string_view label : {"R:", "G:", "B:", "C:", "M:", "K:", "X:"})
      EXPECT_EQ(after(t, label), "—") << label << " at " << p[0] << ", " << p[1];
  }
  // The count runs over all five points, so none of them reached the sampler.
  EXPECT_EQ(f.h.app.info_sample.queries, 0u);
}

TEST(InfoPanel, CentimetresAtThreeHundredPixelsPerInch) {
  PanelFrame f([](CorvanthelApp& app, uik::Ui& ui) { info_panel(app, ui); });
  auto doc = corvanthel_doc::Document::with_background(
      "print", 400, 20, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 1}, 1});
  doc.resolution_dpi = 300.0f;
  f.h.app.engine.add_document(std::move(doc), std::nullopt);
  f.h.app.sync_views();
  f.h.app.engine.prefs.units_and_rulers.rulers = Unit::Cm;
  // The point is inside the 400 by 20 document. Pixel 300 at 300 pixels per inch is 1 inch, which
  // reads 2.54 in centimetres.
  f.h.app.pointer_doc = std::array<double, 2>{300.4, 15.0};
  f.h.backend.frame(f.draw());
  EXPECT_EQ(after(f.texts(), "X:"), "2.54");
}

}  // namespace
}  // namespace doc_panels_test
