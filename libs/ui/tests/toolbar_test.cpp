// The toolbar: its slot table against the tool table, the slots left by the hidden tools, the
// scroll threshold, tooltips, chip colours, and the slot grid's clicks, fly-outs and long
// presses driven by synthetic pointer events on the null backend.
#include "corvanthel_ui/toolbar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app_fixture.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "widget_fixture.hpp"

namespace toolbar_test {
namespace {

using namespace corvanthel_ui;
using namespace corvanthel_ui::panels;
namespace uik = corvanthel_uikit;

struct ToolRow {
  int section, slot;
  std::string_view name, label;
  char key;
  std::string_view icon;
};
// The toolbar as a user sees it with nothing hidden, written out by hand.
constexpr ToolRow kToolbar[] = {
    {1, 1, "Move", "Move Tool", 'V', "tools-move"},
    {2, 2, "RectMarquee", "Rectangular Marquee Tool", 'M', "tools-rselect"},
    {2, 2, "EllipseMarquee", "Elliptical Marquee Tool", 'M', "tools-eselect"},
    {2, 3, "Lasso", "Lasso Tool", 'L', "tools-lasso"},
    {2, 3, "PolygonLasso", "Polygonal Lasso Tool", 'L', "tools-plasso"},
    {2, 3, "MagneticLasso", "Magnetic Lasso Tool", 'L', "tools-mlasso"},
    {2, 4, "ObjectSelection", "Object Selection Tool", 'W', "tools-oselect"},
    {2, 4, "QuickSelection", "Quick Selection Tool", 'W', "tools-qselect"},
    {2, 4, "MagicWand", "Magic Wand Tool", 'W', "tools-mwand"},
    {2, 5, "Crop", "Crop Tool", 'C', "tools-rcrop"},
    {2, 5, "Slice", "Slice Tool", 'C', "tools-slice"},
    {2, 5, "SliceSelect", "Slice Select Tool", 'C', "tools-sselect"},
    {2, 6, "Eyedropper", "Eyedropper Tool", 'I', "tools-eyedropper"},
    {2, 6, "Ruler", "Ruler Tool", 'I', "tools-ruler"},
    {2, 6, "Note", "Note Tool", 'I', "message-square"},
    {2, 6, "Count", "Count Tool", 'I', "circle-dot"},
    {3, 7, "SpotHealing", "Spot Healing Brush Tool", 'J', "tools-shbrush"},
    {3, 7, "Healing", "Healing Brush Tool", 'J', "tools-hbrush"},
    {3, 7, "Patch", "Patch Tool", 'J', "tools-patch"},
    {3, 7, "ContentAwareMove", "Content-Aware Move Tool", 'J', "tools-camove"},
    {3, 8, "Brush", "Brush Tool", 'B', "tools-brush"},
    {3, 8, "Pencil", "Pencil Tool", 'B', "tools-pencil"},
    {3, 8, "MixerBrush", "Mixer Brush Tool", 'B', "tools-mbrush"},
    {3, 9, "CloneStamp", "Clone Stamp Tool", 'S', "tools-clone"},
    {3, 10, "HistoryBrush", "History Brush Tool", 'Y', "clock"},
    {3, 11, "Eraser", "Eraser Tool", 'E', "tools-eraser"},
    {3, 11, "BackgroundEraser", "Background Eraser Tool", 'E', "tools-beraser"},
    {3, 11, "MagicEraser", "Magic Eraser Tool", 'E', "eraser-magic"},
    {3, 12, "Gradient", "Gradient Tool", 'G', "tools-gradient"},
    {3, 12, "PaintBucket", "Paint Bucket Tool", 'G', "tools-pbucket"},
    {3, 13, "Blur", "Blur Tool", 0, "tools-blur"},
    {3, 13, "Sharpen", "Sharpen Tool", 0, "tools-sharpen"},
    {3, 13, "Smudge", "Smudge Tool", 0, "tools-smudge"},
    {3, 14, "Dodge", "Dodge Tool", 'O', "tools-dodge"},
    {3, 14, "Burn", "Burn Tool", 'O', "tools-burn"},
    {3, 14, "Sponge", "Sponge Tool", 'O', "tools-sponge"},
    {4, 15, "Pen", "Pen Tool", 'P', "tools-pen"},
    {4, 15, "FreeformPen", "Freeform Pen Tool", 'P', "tools-fpen"},
    {4, 15, "CurvaturePen", "Curvature Pen Tool", 'P', "tools-cpen"},
    {4, 15, "AddAnchorPoint", "Add Anchor Point Tool", 0, "tools-addanchor"},
    {4, 15, "DeleteAnchorPoint", "Delete Anchor Point Tool", 0, "tools-delanchor"},
    {4, 15, "ConvertPoint", "Convert Point Tool", 0, "tools-convert"},
    {4, 16, "Type", "Horizontal Type Tool", 'T', "tools-htype"},
    {4, 16, "VerticalType", "Vertical Type Tool", 'T', "tools-vtype"},
    {4, 17, "PathSelection", "Path Selection Tool", 'A', "tools-pselect"},
    {4, 17, "DirectSelection", "Direct Selection Tool", 'A', "tools-dselect"},
    {4, 18, "Rectangle", "Rectangle Tool", 'U', "tools-rect"},
    {4, 18, "EllipseShape", "Ellipse Tool", 'U', "tools-ellipse"},
    {4, 18, "Triangle", "Triangle Tool", 'U', "triangle"},
    {4, 18, "Polygon", "Polygon Tool", 'U', "pentagon"},
    {4, 18, "Line", "Line Tool", 'U', "tools-line"},
    {4, 18, "CustomShape", "Custom Shape Tool", 'U', "tools-cshape"},
    {5, 19, "Hand", "Hand Tool", 'H', "tools-hand"},
    {5, 20, "Zoom", "Zoom Tool", 'Z', "tools-zoom"},
};

TEST(ToolbarSections, EveryToolStandsInItsSectionAndSlotWithItsLabelKeyAndIcon) {
  const std::vector<Section> sections = visible_sections({});
  std::vector<ToolRow> found;
  int slot = 0;
  for (std::size_t s = 0; s < sections.size(); ++s)
    for (const Slot& tools : sections[s]) {
      ++slot;
      for (const Tool t : tools)
        found.push_back(
            {int(s) + 1, slot, name(t), label(t), key(t), icons::tool_icon(std::size_t(t))});
    }
  ASSERT_EQ(found.size(), std::size(kToolbar));
  for (std::size_t i = 0; i < found.size(); ++i) {
    const ToolRow& want = kToolbar[i];
    const ToolRow& got = found[i];
    EXPECT_EQ(got.section, want.section) << want.name;
    EXPECT_EQ(got.slot, want.slot) << want.name;
    EXPECT_EQ(got.name, want.name) << i;
    EXPECT_EQ(got.label, want.label) << want.name;
    EXPECT_EQ(got.key, want.key) << want.name;
    EXPECT_EQ(got.icon, want.icon) << want.name;
  }
}

std::vector<std::vector<std::string_view>> slot_names(const std::vector<Section>& sections) {
  std::vector<std::vector<std::string_view>> out;
  for (const Section& s : sections)
    for (const Slot& slot : s) {
      out.emplace_back();
      for (const Tool t : slot) out.back().push_back(name(t));
    }
  return out;
}

TEST(ToolbarSections, HiddenToolsLeaveTheirSlotsAndEmptySlotsAndSectionsGo) {
  const corvanthel_engine::prefs::ToolbarCustomization defaults;
  const auto sections = visible_sections(defaults.hidden);
  EXPECT_EQ(slot_count(sections), 19u);
  const auto names = slot_names(sections);
  using V = std::vector<std::string_view>;
  EXPECT_EQ(names[5], (V{"Eyedropper", "Ruler"}));
  EXPECT_EQ(names[8], (V{"CloneStamp"}));
  EXPECT_EQ(names[9], (V{"Eraser", "BackgroundEraser"}));  // no History Brush slot before it
  EXPECT_EQ(names[16], (V{"Rectangle", "EllipseShape", "Line", "CustomShape"}));

  // Names match exactly: a name in another case hides nothing, an unknown one neither.
  const std::vector<std::string> odd = {"move", "Nothing"};
  EXPECT_EQ(slot_count(visible_sections(odd)), 20u);
  const std::vector<std::string> ends = {"Move", "Hand", "Zoom"};
  const auto three = visible_sections(ends);
  EXPECT_EQ(three.size(), 3u);
  EXPECT_EQ(slot_count(three), 17u);
}

TEST(ToolbarSections, TheSlotColumnScrollsOnlyBelowItsNeed) {
  struct Case {
    std::size_t slots;
    float available;
    bool scrolls;
  };
  const Case cases[] = {
      {19, 20 * 29 + 125, false},   {19, 20 * 29 + 124, true}, {17, 18 * 29 + 125, false},
      {17, 18 * 29 + 124.5f, true}, {0, 154, false},           {0, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(toolbar_scrolls(c.slots, c.available), c.scrolls) << c.slots << " " << c.available;
}

TEST(ToolbarSections, TooltipsNameTheKeyAfterTwoSpaces) {
  EXPECT_EQ(slot_tooltip(Tool::Blur), "Blur Tool");
  EXPECT_EQ(slot_tooltip(Tool::RectMarquee), "Rectangular Marquee Tool  (M)");
  EXPECT_EQ(slot_tooltip(Tool::Lasso), "Lasso Tool  (L)");
}

TEST(ToolbarChips, FloatColoursShowTruncatedAndPremultiplied) {
  struct Case {
    std::array<float, 4> in;
    uik::Color32 out;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{1.0f, 0.5f, 0.0f, 1.0f}, uik::Color32::from_rgb(255, 127, 0)},
      {{0.2f, 0.4f, 0.6f, 0.0f}, uik::Color32::transparent()},
      {{2.0f, -1.0f, nan, 1.0f}, uik::Color32::from_rgb(255, 0, 0)},
      // 255 × 0.5 = 127 (truncated); 255 × 127: t = 32513, (t + 127) >> 8 = 127.
      {{1.0f, 1.0f, 0.5f, 0.5f}, uik::Color32::from_rgba_premultiplied(127, 127, 63, 127)},
  };
  for (const Case& c : cases) EXPECT_EQ(display_color(c.in), c.out) << c.in[0];
}

// The slot grid alone in a 40-point column at the window's corner.
struct Grid {
  widget_fixture::Backend b;
  Tool current = Tool::Move;
  std::vector<Section> sections = visible_sections({});
  uik::FullOutput last;

  uik::NullBackend::UiFn fn() {
    return widget_fixture::in_region(uik::Rect{{0, 0}, {40, 600}}, [this](uik::Ui& ui) {
      ui.spacing_mut().item_spacing = {2.0f, 1.0f};
      std::size_t counter = 0;
      const Tokens t = Tokens::get(b.ctx());
      const SlotGrid grid{sections, false,        kSlotSize,     t.control_hover, t.text_strong,
                          t.text,   t.text_muted, t.text_strong, flyout_key(),    long_press_key()};
      slot_grid(ui, grid, counter, current);
    });
  }
  void frame() { last = b.frame(fn()); }
  // The centre of slot n: one 28-point row and a point of spacing each.
  static uik::Vec2 slot(int n) { return {14.0f, 14.0f + 29.0f * float(n)}; }
  void click(uik::Vec2 at, uik::PointerButton button = uik::PointerButton::Primary) {
    b.click(at, fn(), button);
    frame();
  }
  // Where the fly-out drew a label, if it did.
  std::optional<uik::Vec2> label_at(std::string_view text) const {
    for (const auto& [t, pos] : widget_fixture::texts(last))
      if (t == text) return pos;
    return std::nullopt;
  }
};

TEST(ToolbarSlots, ClicksSelectAndSlotsRememberTheirLastTool) {
  Grid g;
  g.frame();
  g.frame();
  g.click(Grid::slot(2));  // the lasso slot
  EXPECT_EQ(g.current, Tool::Lasso);
  g.click(Grid::slot(7));  // the brush slot
  EXPECT_EQ(g.current, Tool::Brush);
  // The fly-out of the lasso slot, by a secondary click, then its Polygonal Lasso row.
  g.click(Grid::slot(2), uik::PointerButton::Secondary);
  EXPECT_EQ(g.current, Tool::Brush);
  const auto row = g.label_at("Polygonal Lasso Tool");
  ASSERT_TRUE(row.has_value());
  g.click({row->x + 4.0f, row->y});
  EXPECT_EQ(g.current, Tool::PolygonLasso);
  g.frame();
  EXPECT_FALSE(g.label_at("Polygonal Lasso Tool").has_value());  // choosing closed it
  g.click(Grid::slot(7));
  EXPECT_EQ(g.current, Tool::Brush);
  // Back to the lasso slot: it shows and picks the Polygonal Lasso now.
  g.click(Grid::slot(2));
  EXPECT_EQ(g.current, Tool::PolygonLasso);
}

TEST(ToolbarSlots, AHoldOpensTheFlyOutAndItsReleaseKeepsTheTool) {
  Grid g;
  g.current = Tool::Brush;
  g.frame();
  g.frame();
  g.b.move_to(Grid::slot(2));
  g.frame();
  g.b.press();
  g.frame();
  for (int i = 0; i < 20; ++i) g.frame();  // 20 frames: a third of a second
  EXPECT_FALSE(g.label_at("Magnetic Lasso Tool").has_value());
  for (int i = 0; i < 3; ++i) g.frame();  // past 0.35 s
  EXPECT_TRUE(g.label_at("Magnetic Lasso Tool").has_value());
  g.b.advance_time(0.15);
  g.b.release();
  g.frame();
  g.frame();
  EXPECT_EQ(g.current, Tool::Brush);
  const auto row = g.label_at("Magnetic Lasso Tool");
  ASSERT_TRUE(row.has_value());  // still open after the release
  g.click({row->x + 4.0f, row->y});
  EXPECT_EQ(g.current, Tool::MagneticLasso);
}

TEST(ToolbarSlots, AClickOutsideOrEscapeClosesAndSingleSlotsHaveNoFlyOut) {
  Grid g;
  g.frame();
  g.frame();
  for (const bool escape : {false, true}) {
    g.click(Grid::slot(2), uik::PointerButton::Secondary);
    ASSERT_TRUE(g.label_at("Lasso Tool").has_value());
    // A click on the slot's own button keeps it open.
    g.click(Grid::slot(2), uik::PointerButton::Secondary);
    ASSERT_TRUE(g.label_at("Lasso Tool").has_value());
    if (escape) {
      g.b.key(uik::Key::Escape);
      g.frame();
    } else {
      g.click({300.0f, 500.0f});
    }
    g.frame();
    EXPECT_FALSE(g.label_at("Lasso Tool").has_value()) << escape;
  }
  // The move slot: a secondary click or a hold opens nothing.
  g.click(Grid::slot(0), uik::PointerButton::Secondary);
  EXPECT_FALSE(g.label_at("Move Tool").has_value());
  g.b.move_to(Grid::slot(0));
  g.b.press();
  for (int i = 0; i < 40; ++i) g.frame();
  g.b.release();
  g.frame();
  EXPECT_FALSE(g.label_at("Move Tool").has_value());
  EXPECT_EQ(g.current, Tool::Move);
}

TEST(ToolbarSlots, AHiddenSlotRenumbersTheSlotsAfterIt) {
  Grid g;
  g.frame();
  g.click(Grid::slot(3), uik::PointerButton::Secondary);  // the selection slot
  const auto wand = g.label_at("Magic Wand Tool");
  ASSERT_TRUE(wand.has_value());
  g.click({wand->x + 4.0f, wand->y});
  ASSERT_EQ(g.current, Tool::MagicWand);
  g.click(Grid::slot(0));
  // Without the lasso slot the selection slot is number 2, and slot 3 (crop) remembers the
  // wand, which is not one of its tools: it shows its first.
  const std::vector<std::string> hidden = {"Lasso", "PolygonLasso", "MagneticLasso"};
  g.sections = visible_sections(hidden);
  g.frame();
  g.click(Grid::slot(3));
  EXPECT_EQ(g.current, Tool::Crop);
  g.click(Grid::slot(2));
  EXPECT_EQ(g.current, Tool::ObjectSelection);
}

TEST(ToolbarApp, TheWindowShowsTheToolbarAndItsSlotsPickTools) {
  app_fixture::Harness h;
  h.frame();
  h.frame();
  ASSERT_NE(h.app.ui_state.tool, Tool::Lasso);
  // The column starts under the title and options bars: 8 points of margin, the header and its
  // space.
  const float top = 32.0f + 36.0f + 8.0f + 14.0f + 4.0f;
  h.backend.click({20.0f, top + 29.0f * 2 + 14.0f}, [&](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  });
  EXPECT_EQ(h.app.ui_state.tool, Tool::Lasso);
}

TEST(ToolbarApp, HidingToolsWhileTheWindowShowsRenumbersItsSlots) {
  app_fixture::Harness h;
  h.frame();
  h.frame();
  const auto click_third = [&] {
    const float top = 32.0f + 36.0f + 8.0f + 14.0f + 4.0f;
    h.backend.click({20.0f, top + 29.0f * 2 + 14.0f}, [&](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    });
  };
  // The customisation changes after the column was drawn: the third slot is then the
  // selection tools', no longer the lassos'.
  h.app.engine.prefs.toolbar.hidden = {"Lasso", "PolygonLasso", "MagneticLasso"};
  h.frame();
  click_third();
  EXPECT_EQ(h.app.ui_state.tool, Tool::ObjectSelection);
  h.app.engine.prefs.toolbar.hidden.clear();
  h.frame();
  click_third();
  EXPECT_EQ(h.app.ui_state.tool, Tool::Lasso);
}

// In a window too low for every slot the column scrolls, and its scroll bar stands beside the
// slots: no slot's icon is under the bar, and the area left for the slots is a whole slot wide.
TEST(ToolbarApp, TheScrollBarOfALowWindowCoversNoSlot) {
  app_fixture::Harness h(uik::Vec2{1024.0f, 700.0f});
  for (int i = 0; i < 3; ++i) h.frame();
  const auto state =
      h.backend.ctx().data().get_persisted<uik::ScrollState>(uik::Id::from("toolbar-slots"));
  ASSERT_TRUE(state);
  ASSERT_TRUE(state->bar.is_positive()) << "the column should scroll at this height";
  EXPECT_GE(state->viewport_size.x - (state->bar.width() + 4.0f), kSlotSize);
  // The slots stand in one column 6 points from the window's left edge, one every 29 points
  // below the header.
  const float top = 32.0f + 36.0f + 8.0f + 14.0f + 4.0f;
  for (std::size_t i = 0; i < 19; ++i) {
    const float y = top + 29.0f * float(i);
    if (y >= state->bar.max.y) break;
    const uik::Rect icon = uik::Rect::from_min_size({6.0f, y}, {kSlotSize, kSlotSize});
    EXPECT_FALSE(icon.intersects(state->bar)) << "slot " << i;
  }
  // Its slots still pick tools.
  h.backend.click({20.0f, top + 29.0f * 2 + 14.0f}, [&](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  });
  EXPECT_EQ(h.app.ui_state.tool, Tool::Lasso);
}

}  // namespace

namespace {

// The toolbar is drawn again from its kept output while nothing it shows changed: after each
// change made without input (the tool, the colours, the quick mask, the customisation, the
// theme) the window draws as the same window whose pointer rests on the toolbar's header, which
// builds the toolbar every frame.
TEST(ToolbarApp, AKeptToolbarFollowsEveryChangeMadeWithoutInput) {
  app_fixture::Harness kept, built;
  for (app_fixture::Harness* h : {&kept, &built}) {
    h->app.engine.add_document(
        corvanthel_doc::Document("doc", 40, 30, corvanthel_doc::ColorMode::Rgb,
                                 corvanthel_doc::SampleType::U8),
        std::nullopt);
    h->app.sync_views();
  }
  const uik::Vec2 header{20.0f, 32.0f + 36.0f + 8.0f + 7.0f};
  using Change = std::function<void(app_fixture::Harness&)>;
  const auto run = [](std::string id) -> Change {
    return [id](app_fixture::Harness& h) { (void)h.app.run(id, corvanthel_base::json::Object{}); };
  };
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing", [](app_fixture::Harness&) {}},
      {"another tool", [](app_fixture::Harness& h) { h.app.ui_state.tool = Tool::Lasso; }},
      {"the colours swapped", run("tools.swapColors")},
      {"the quick mask", run("select.editInQuickMaskMode")},
      {"tools hidden",
       [](app_fixture::Harness& h) {
         h.app.engine.prefs.toolbar.hidden = {"Lasso", "PolygonLasso", "MagneticLasso"};
       }},
      {"the theme",
       [](app_fixture::Harness& h) {
         h.app.set_theme(h.backend.ctx(), corvanthel_ui::ThemeKind::Pearl);
       }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change(kept);
    change(built);
    // The frame of the change, and one after it.
    for (int i = 0; i < 2; ++i) {
      built.backend.move_to(header);
      kept.frame();
      built.frame();
      EXPECT_TRUE(widget_fixture::same_primitives(kept.backend.last_primitives(),
                                                  built.backend.last_primitives()))
          << "frame " << i;
    }
  }
}

}  // namespace
}  // namespace toolbar_test
