// The Layers panel's display rows (nested groups open and closed, every row while the kind
// filter is on) and the group disclosure: its cursor step and the command of a click.
#include "corvanthel_ui/layer_tree_ui.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "widget_fixture.hpp"

namespace layer_tree_ui_test {
namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::LayerList;
using corvanthel_ui::panels::PanelActions;
namespace tree = corvanthel_ui::layer_tree_ui;

// The surface gets a pixel format and no pixels, because the rows tested here depend only on a
// layer's name, its kind and its place in the tree.
Layer tree_pixel(std::string name) {
  return Layer(std::move(name),
               LayerContent::raster(corvanthel_raster::Surface(corvanthel_color::PixelFormat{
                   corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true})));
}

// Children are moved in the order given, and a layer list runs bottom first, so the vector's first
// child becomes the lowest layer of the group. The expanded flag is set last, on the group content
// that the finished layer owns.
Layer tree_group(std::string name, std::vector<Layer> children, bool expanded) {
  LayerList list;
  for (Layer& l : children) list.emplace_back(std::move(l));
  Layer g(std::move(name), LayerContent::group(std::move(list)));
  g.content.as_group()->expanded = expanded;
  return g;
}

// "name:depth" of every row.
std::vector<std::string> row_names(const LayerList& layers, bool all) {
  std::vector<tree::DisplayRow> rows;
  // The rows are appended to a list that starts empty, from depth 0. They point to layers in the
  // caller's list, so the names are copied out while that list is alive.
  tree::display_rows(layers, 0, all, rows);
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.layer->name + ":" + std::to_string(r.depth));
  return out;
}

TEST(LayerTreeRows, NestedGroupsOpenAndClosedAndTheKindFilter) {
  using V = std::vector<std::string>;
  // An empty list gives no rows at all, not a placeholder row.
  EXPECT_EQ(row_names(LayerList{}, false), V{});
  for (const bool expanded : {true, false}) {
    LayerList layers;  // bottom first: A, G {B, C}, D
    layers.emplace_back(tree_pixel("A"));
    layers.emplace_back(tree_group(
        "G",
        [] {
          std::vector<Layer> c;
          c.push_back(tree_pixel("B"));
          c.push_back(tree_pixel("C"));
          return c;
        }(),
        expanded));
    layers.emplace_back(tree_pixel("D"));
    // Rows run top to bottom, the reverse of storage: D was added last and comes first, and inside
    // G the later child C comes before B. A child's depth is one more than its group's.
    const V open = {"D:0", "G:0", "C:1", "B:1", "A:0"};
    const V closed = {"D:0", "G:0", "A:0"};
    EXPECT_EQ(row_names(layers, false), expanded ? open : closed);
    // The kind filter lists layers inside collapsed groups too.
    EXPECT_EQ(row_names(layers, true), (V{"D:0", "G:0", "C:1", "B:1", "A:0"}));
  }
  // A collapsed group inside an open one hides only its own contents.
  LayerList nested;
  nested.emplace_back(tree_group(
      "Outer",
      [] {
        std::vector<Layer> c;
        c.push_back(tree_group(
            "Inner",
            [] {
              std::vector<Layer> i;
              i.push_back(tree_pixel("Deep"));
              return i;
            }(),
            false));
        c.push_back(tree_pixel("Beside"));
        return c;
      }(),
      true));
  // Inner keeps its own row at depth 1 because Outer is open; only Deep is left out. With every
  // row asked for, Deep appears at depth 2.
  EXPECT_EQ(row_names(nested, false), (V{"Outer:0", "Beside:1", "Inner:1"}));
  EXPECT_EQ(row_names(nested, true), (V{"Outer:0", "Beside:1", "Inner:1", "Deep:2"}));
}

TEST(LayerTreeRows, TheDisclosureStepsFourteenPointsAndAltClickSendsAll) {
  widget_fixture::Backend b;
  const Layer pixel = tree_pixel("P");
  for (const bool expanded : {true, false}) {
    for (const bool alt : {false, true}) {
      const Layer g = tree_group("G", {}, expanded);
      PanelActions actions;
      // The drawing function can run more than once for a click, so the cursors are cleared at its
      // start and hold the last run only. The actions are not cleared, so the size check below
      // covers the whole click.
      std::vector<float> cursors;
      bool clicked = false;
      const uik::Rect row{{0, 100}, {300, 132}};
      const auto fn = widget_fixture::in_region({{0, 0}, {800, 600}}, [&](uik::Ui& ui) {
        cursors.clear();
        float x = 40.0f;
        (void)tree::disclosure(ui, row, x, pixel, actions);
        cursors.push_back(x);
        // The call stands left of the || so that it runs even after a click was seen; the other
        // way round the disclosure would no longer be drawn and x would not advance.
        clicked = tree::disclosure(ui, row, x, g, actions) || clicked;
        cursors.push_back(x);
      });
      b.frame(fn);
      // A pixel layer has no disclosure and leaves x at 40; the group moves it by 14 to 54.
      EXPECT_EQ(cursors, (std::vector<float>{40.0f, 54.0f}));
      EXPECT_TRUE(actions.empty());
      b.set_modifiers({.alt = alt});
      b.click({39.0f, 116.0f}, fn);  // x − 2 … x + 14 senses
      b.set_modifiers({});
      EXPECT_TRUE(clicked);
      ASSERT_EQ(actions.size(), 1u);
      // The command carries the state to change to, so an open group sends expanded = false. The
      // group itself is untouched by the click, which only queues the command.
      EXPECT_EQ(actions[0],
                (std::pair<std::string, json::Value>{
                    "layer.setExpanded",
                    json::Object{{"layer", g.id.value}, {"expanded", !expanded}, {"all", alt}}}));
    }
  }
}

}  // namespace
}  // namespace layer_tree_ui_test
