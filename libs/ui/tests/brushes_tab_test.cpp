// The Brushes tab: where a dropped preset lands, the keys of the groups, every queued action
// turned into its command, and the tab drawn in the Brush Settings window.
#include "corvanthel_ui/brushes_tab.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "app_fixture.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_ui/brush_panel.hpp"
#include "corvanthel_ui/brush_preview.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_ui/theme.hpp"

namespace brushes_tab_test {
namespace {

using namespace corvanthel_ui;
using namespace corvanthel_ui::brushes_tab;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using corvanthel_paint::brush::BrushPreset;

BrushPreset named(std::string name, std::string group) {
  return BrushPreset{std::move(name), std::move(group), {}, false};
}

// The index counts places inside the target's group with the dragged preset already taken out.
// Dropping A after C leaves B, C, D in G, where C is at 1, so A goes to 2. X comes from another
// group, so nothing is taken out of G and "after B" is 1 + 1 = 2. A target that isn't in the list
// gives no place.
TEST(BrushesTab, ADroppedPresetLandsWhereDropTargetSays) {
  // The ungrouped X stands between A and B, so B is third in the list but second in G; an index
  // into the whole list would fail.
  const std::vector<BrushPreset> presets{named("A", "G"), named("X", ""), named("B", "G"),
                                         named("C", "G"), named("D", "G"), named("Y", "")};
  struct Case {
    std::string dragged, target;
    bool after;
    std::optional<std::pair<std::string, std::size_t>> want;
  };
  const Case cases[] = {
      {"A", "C", true, std::pair{std::string("G"), std::size_t(2)}},   // B, C, A, D
      {"D", "B", false, std::pair{std::string("G"), std::size_t(1)}},  // A, D, B, C
      {"X", "B", true, std::pair{std::string("G"), std::size_t(2)}},   // from another group
      {"A", "A", false, std::pair{std::string("G"), std::size_t(0)}},
      {"B", "Y", true, std::pair{std::string(""), std::size_t(2)}},    // into the ungrouped
      {"Y", "X", false, std::pair{std::string(""), std::size_t(0)}},
      {"A", "Nobody", true, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(drop_target(presets, c.dragged, c.target, c.after), c.want)
        << c.dragged << " on " << c.target;
}

// "My Brushes" is the header under which presets without a group are shown, so the header's text
// has to be turned back into the key "". Once a preset's group really has that name, the text
// means that group.
TEST(BrushesTab, TheUngroupedPresetsKeyIsEmptyUnlessAGroupIsNamedMyBrushes) {
  const std::vector<BrushPreset> plain{named("a", ""), named("b", "Soft")};
  EXPECT_EQ(group_key(plain, "My Brushes"), "");
  EXPECT_EQ(group_key(plain, "Soft"), "Soft");
  const std::vector<BrushPreset> literal{named("a", ""), named("b", "My Brushes")};
  EXPECT_EQ(group_key(literal, "My Brushes"), "My Brushes");
}

// The thirteen actions give eight commands. The three folds change state.collapsed alone, and two
// renames send nothing: one is the old name once its blanks are trimmed, the other is blank. A
// move without an index leaves the "index" key out, and an empty group is passed on as "" because
// it names the ungrouped presets.
TEST(BrushesTab, EveryActionBecomesItsCommandInQueueOrder) {
  app_fixture::Harness h;
  app_fixture::without_builtin_brushes(h.app);
  std::vector<std::pair<std::string, std::string>> ran;
  // The hook records a command whether or not it then succeeds: the list below is complete
  // although the status shows an error. Parameters are compared as compact text, so the order of
  // their keys counts.
  h.app.command_hook = [&](std::string_view id, const json::Value& p) {
    ran.emplace_back(std::string(id), json::write_compact(p));
  };
  EditContext c(h.app);
  BrushesPanelState state;
  state.rename = RenameState{"Soft Round", "", false};
  apply(c, state,
        {ApplyPreset{"Soft Round"}, ToggleGroup{"Soft"}, MovePreset{"Soft Round", "Dry", 2},
         MovePreset{"Chalk", "", std::nullopt}, MoveGroup{"", "Dry"},
         Rename{"Soft Round", "  Soft Round  ", false}, Rename{"Soft Round", "  Soft ", false},
         Rename{"", "Mine", true}, Rename{"Dry", "   ", true}, DeletePreset{"Chalk"},
         DeleteGroup{"Dry"}, ToggleGroup{"Soft"}, ToggleGroup{"Wet"}});
  using Ran = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ran, (Ran{{"tools.setBrush", R"({"preset":"Soft Round"})"},
                      {"brush.presets.move", R"({"group":"Dry","index":2,"name":"Soft Round"})"},
                      {"brush.presets.move", R"({"group":"","name":"Chalk"})"},
                      {"brush.presets.moveGroup", R"({"before":"Dry","group":""})"},
                      {"brush.presets.rename", R"({"name":"Soft Round","newName":"Soft"})"},
                      {"brush.presets.renameGroup", R"({"group":"","newName":"Mine"})"},
                      {"brush.presets.delete", R"({"name":"Chalk"})"},
                      {"brush.presets.deleteGroup", R"({"group":"Dry"})"}}));
  // Folded twice and unfolded once; every rename closed the bar; failures reached the status.
  EXPECT_EQ(state.collapsed, std::vector<std::string>{"Wet"});
  EXPECT_FALSE(state.rename.has_value());
  EXPECT_TRUE(h.app.ui_state.status_error);
}

TEST(BrushesTab, TheTabListsThePresetsAndPrunesThePreviewsOfVanishedOnes) {
  app_fixture::Harness h({1280.0f, 800.0f});
  for (const char* name : {"Soft Pastel", "Hard Round"})
    ASSERT_TRUE(h.app.run("brush.presets.save", json::Object{{"name", name}}));
  h.app.ui_state.panels.brush_settings = true;
  h.app.ui_state.brush_tab = 1;
  h.frame();
  h.frame();
  auto labels = [&] {
    std::vector<std::string> out;
    for (const auto& n : h.backend.last_output().platform_output.access_nodes)
      out.push_back(n.label);
    return out;
  };
  auto names = labels();
  EXPECT_NE(std::ranges::find(names, "Soft Pastel"), names.end());
  EXPECT_NE(std::ranges::find(names, "My Brushes"), names.end());
  // A reference, not a copy, so that the checks after the deletion see the cache as it is then. In
  // this view a preset has one entry for its tip and one for its stroke.
  auto& entries = brush_preview::cache(h.backend.ctx()).entries;
  EXPECT_TRUE(entries.contains("brushes-tip:Hard Round"));
  EXPECT_TRUE(entries.contains("brushes-stroke:Hard Round"));

  // A search that matches nothing shows no header; one that matches shows its group open.
  h.app.ui_state.brushes.search = "  zzz ";
  h.frame();
  names = labels();
  EXPECT_EQ(std::ranges::find(names, "My Brushes"), names.end());
  // The leading blank and the capitals must not matter for " SOFT" to find "Soft Pastel".
  h.app.ui_state.brushes.search = " SOFT";
  // The group is folded here, yet its match has to show: a search overrides the fold.
  h.app.ui_state.brushes.collapsed = {"My Brushes"};
  h.frame();
  names = labels();
  EXPECT_NE(std::ranges::find(names, "Soft Pastel"), names.end());
  EXPECT_EQ(std::ranges::find(names, "Hard Round"), names.end());

  // Both entries of the deleted preset must go while the other preset's tip stays, so emptying the
  // cache would not pass.
  ASSERT_TRUE(h.app.run("brush.presets.delete", json::Object{{"name", "Hard Round"}}));
  h.frame();
  EXPECT_FALSE(entries.contains("brushes-tip:Hard Round"));
  EXPECT_FALSE(entries.contains("brushes-stroke:Hard Round"));
  EXPECT_TRUE(entries.contains("brushes-tip:Soft Pastel"));
}

}  // namespace

namespace {

// The drag is checked against drop_target itself: the place is worked out from the list before the
// move, then the pointer makes the same drop and the one command sent has to carry that place.
TEST(BrushesTab, DraggingAPresetOntoAnotherGroupsPresetMovesItWhereDropTargetSays) {
  app_fixture::Harness h({1280.0f, 800.0f});
  app_fixture::without_builtin_brushes(h.app);
  for (const auto& [name, group] : {std::pair{"Soft Round", ""}, std::pair{"Hard Round", ""},
                                    std::pair{"Flat", "Shapes"}, std::pair{"Textured", "Shapes"}}) {
    ASSERT_TRUE(h.app.run("brush.presets.save", json::Object{{"name", name}}));
    // Presets are saved without a group; the first character of an empty string is 0, so the two
    // ungrouped ones skip the move.
    if (*group) {
      ASSERT_TRUE(
          h.app.run("brush.presets.move", json::Object{{"name", name}, {"group", group}}));
    }
  }
  h.app.ui_state.dock.floating.clear();
  h.app.ui_state.panels.brush_settings = true;
  h.app.ui_state.brush_tab = 1;
  h.frame();
  h.frame();
  // The pointer positions below come from these rectangles, so they have to be read after the tab
  // is laid out. A label that occurs twice keeps the rectangle of its last node.
  std::map<std::string, uik::Rect> rows;
  for (const auto& n : h.backend.last_output().platform_output.access_nodes) rows[n.label] = n.rect;
  ASSERT_TRUE(rows.contains("Hard Round") && rows.contains("Flat"));
  const auto before = brush_picker::presets_of(EditContext(h.app));
  // Flat is at 0 in Shapes and Hard Round isn't in that group, so dropping after Flat gives 0 + 1
  // = 1.
  const auto where = drop_target(std::vector<BrushPreset>(before.begin(), before.end()),
                                 "Hard Round", "Flat", true);
  ASSERT_TRUE(where);
  EXPECT_EQ(*where, (std::pair<std::string, std::size_t>{"Shapes", 1}));
  std::vector<std::pair<std::string, std::string>> ran;
  // The hook is set after the library is built, so that the saves and moves above aren't recorded.
  h.app.command_hook = [&](std::string_view id, const json::Value& p) {
    ran.emplace_back(std::string(id), json::write_compact(p));
  };
  // From the middle of "Hard Round" to the lower half of "Flat": after it in "Shapes".
  const uik::Vec2 from = rows.at("Hard Round").center();
  const uik::Rect onto = rows.at("Flat");
  const uik::Vec2 to{onto.center().x, onto.max.y - 6.0f};
  h.backend.move_to(from);
  h.frame();
  h.backend.press();
  h.frame();
  // The way is split into sixths with a frame for each, so the tab sees the drag moving; the last
  // step, 6/6, ends on the target before the button is released.
  for (int step = 1; step <= 6; ++step) {
    h.backend.move_to({from.x + (to.x - from.x) * float(step) / 6.0f,
                       from.y + (to.y - from.y) * float(step) / 6.0f});
    h.frame();
  }
  h.backend.release();
  h.frame();
  using Ran = std::vector<std::pair<std::string, std::string>>;
  // The whole record is compared, so the drag must send this one command and nothing else, such as
  // applying the preset that was pressed.
  EXPECT_EQ(ran, (Ran{{"brush.presets.move",
                       json::write_compact(json::Object{{"group", where->first},
                                                        {"index", std::uint64_t(where->second)},
                                                        {"name", "Hard Round"}})}}));
  const auto presets = brush_picker::presets_of(EditContext(h.app));
  // The list now shows it in its new group.
  EXPECT_EQ(presets.size(), 4u);
  const auto moved = std::ranges::find_if(presets, [](const BrushPreset& p) { return p.name == "Hard Round"; });
  ASSERT_NE(moved, presets.end());
  EXPECT_EQ(moved->group, "Shapes");
}

}  // namespace

namespace {

// A library larger than the list's view: only the rows in view are laid out and ask for their
// thumbnails, every grid row is placed as the first, and the list follows renames and scrolling.
TEST(BrushesTab, OnlyTheRowsInViewAreLaidOutInBothViews) {
  app_fixture::Harness h({1280.0f, 800.0f});
  app_fixture::without_builtin_brushes(h.app);
  constexpr int kCount = 150;
  for (int i = 0; i < kCount; ++i)
    ASSERT_TRUE(h.app.run("brush.presets.save",
                          json::Object{{"name", "Preset " + std::to_string(i)}}));
  h.app.ui_state.dock.floating.clear();
  h.app.ui_state.panels.brush_settings = true;
  h.app.ui_state.brush_tab = 1;
  // Seven characters are cut off, the length of "Preset ", and the rest is the number. The map
  // sorts by number, so its first and last keys are the range laid out.
  auto tiles = [&] {
    std::map<int, uik::Rect> out;
    for (const auto& n : h.backend.last_output().platform_output.access_nodes)
      if (n.label.starts_with("Preset ")) out[std::stoi(n.label.substr(7))] = n.rect;
    return out;
  };
  auto& entries = brush_preview::cache(h.backend.ctx()).entries;
  for (const BrushesView view : {BrushesView::Grid, BrushesView::List}) {
    SCOPED_TRACE(view == BrushesView::Grid ? "grid" : "list");
    h.app.ui_state.brushes.view = view;
    h.frame();
    h.frame();
    const auto shown = tiles();
    ASSERT_FALSE(shown.empty());
    EXPECT_LT(shown.size(), std::size_t(kCount / 2));
    // The first presets in order, none skipped.
    EXPECT_EQ(shown.begin()->first, 0);
    // With 0 as the first key and distinct numbers, a last key of size - 1 means no gap: 40 tiles
    // must be 0 to 39.
    EXPECT_EQ(shown.rbegin()->first, int(shown.size()) - 1);
    EXPECT_FALSE(entries.contains("brushes-tip:Preset " + std::to_string(kCount - 1)));
    if (view == BrushesView::Grid) {
      // Every row starts where the first does, tiles 55 points apart across and 61 down.
      const uik::Rect first = shown.at(0);
      // The columns are counted from the tiles that share the first one's top, so the test needs
      // no fixed number. With 6 columns, tile 8 is expected in column 2 of row 1: 110 points right
      // and 61 down.
      std::size_t columns = 0;
      while (shown.contains(int(columns)) && shown.at(int(columns)).min.y == first.min.y)
        ++columns;
      ASSERT_GT(columns, 1u);
      for (const auto& [i, r] : shown) {
        EXPECT_FLOAT_EQ(r.min.x, first.min.x + float(std::size_t(i) % columns) * 55.0f) << i;
        EXPECT_FLOAT_EQ(r.min.y, first.min.y + float(std::size_t(i) / columns) * 61.0f) << i;
        EXPECT_FLOAT_EQ(r.width(), 52.0f);
      }
    } else {
      for (const auto& [i, r] : shown)
        EXPECT_FLOAT_EQ(r.min.y, shown.at(0).min.y + float(i) * 45.0f) << i;
    }
  }
  // A rename made elsewhere shows on the next frame.
  ASSERT_TRUE(h.app.run("brush.presets.rename",
                        json::Object{{"name", "Preset 0"}, {"newName", "Renamed"}}));
  h.frame();
  bool renamed = false;
  for (const auto& n : h.backend.last_output().platform_output.access_nodes)
    renamed = renamed || n.label == "Renamed";
  EXPECT_TRUE(renamed);
  // "Renamed" lacks the prefix tiles() looks for, so number 0 must be gone: a row still showing
  // the old name would be found here.
  EXPECT_FALSE(tiles().contains(0));
  // Scrolled far down, the last presets are laid out and the first are not.
  const uik::Rect some = tiles().begin()->second;
  // Scrolling goes to what lies under the pointer, so it is first put on a row. The 40 steps ask
  // for 16000 points, more than the 150 * 45 = 6750 of the list, which has to stop at its end.
  h.backend.move_to(some.center());
  for (int i = 0; i < 40; ++i) {
    h.backend.scroll({0.0f, -400.0f});
    h.frame();
  }
  const auto scrolled = tiles();
  ASSERT_FALSE(scrolled.empty());
  EXPECT_EQ(scrolled.rbegin()->first, kCount - 1);
  // Number 1 is asked for because 0 now has another name and would be missing anyway.
  EXPECT_FALSE(scrolled.contains(1));
}

// The grid keeps each tile's tip signature while the preset lists stay as they are: a preset made
// again with another tip shows the new tip, and a frame without a change signs nothing again.
TEST(BrushesTab, GridTipsFollowAPresetMadeAgainWithAnotherTip) {
  app_fixture::Harness h({1280.0f, 800.0f});
  app_fixture::without_builtin_brushes(h.app);
  // The preset takes the brush in use, so the hardness has to be set before the save.
  const auto save = [&](double hardness) {
    ASSERT_TRUE(
        h.app.run("tools.setBrush", json::Object{{"brush", json::Object{{"hardness", hardness}}}}));
    ASSERT_TRUE(h.app.run("brush.presets.save", json::Object{{"name", "Tip"}}));
  };
  save(1.0);
  h.app.ui_state.dock.floating.clear();
  h.app.ui_state.panels.brush_settings = true;
  h.app.ui_state.brush_tab = 1;
  h.app.ui_state.brushes.view = BrushesView::Grid;
  h.frame();
  h.frame();
  auto& entries = brush_preview::cache(h.backend.ctx()).entries;
  ASSERT_TRUE(entries.contains("brushes-tip:Tip"));
  const auto hard = entries.at("brushes-tip:Tip");
  h.frame();
  // The same texture id after a frame without changes means that the tip's texture wasn't made
  // anew.
  EXPECT_EQ(entries.at("brushes-tip:Tip").second.id(), hard.second.id());

  // No frame is drawn between the deletion and the new save: the tab next sees a list with the
  // same name and length, so it can't tell the change by those.
  ASSERT_TRUE(h.app.run("brush.presets.delete", json::Object{{"name", "Tip"}}));
  save(0.2);
  h.frame();
  ASSERT_TRUE(entries.contains("brushes-tip:Tip"));
  const auto soft = entries.at("brushes-tip:Tip");
  EXPECT_NE(soft.first, hard.first);
  EXPECT_NE(soft.second.id(), hard.second.id());
}

}  // namespace

namespace {

// Tiles and rows keep the previews and texts they were given while the preset lists stay:
// another theme asks them in its own text colour, what is drawn is what the preview cache then
// holds, and the tile's size and the row's name are laid out in the new colour.
TEST(BrushesTab, KeptPreviewsFollowTheThemesColourInBothViews) {
  struct Case {
    BrushesView view;
    std::vector<std::string> names;
    bool size_label;  // else the name
  };
  const Case cases[] = {{BrushesView::Grid, {"brushes-tip:Tip"}, true},
                        {BrushesView::List, {"brushes-tip:Tip", "brushes-stroke:Tip"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view == BrushesView::Grid ? "grid" : "list");
    app_fixture::Harness h({1280.0f, 800.0f});
    app_fixture::without_builtin_brushes(h.app);
    // The preset's size is shown nowhere else: the brush in use has another.
    for (const double size : {77.0, 20.0}) {
      ASSERT_TRUE(
          h.app.run("tools.setBrush", json::Object{{"brush", json::Object{{"size", size}}}}));
      if (size == 77.0) {
        ASSERT_TRUE(h.app.run("brush.presets.save", json::Object{{"name", "Tip"}}));
      }
    }
    h.app.ui_state.dock.floating.clear();
    h.app.ui_state.panels.brush_settings = true;
    h.app.ui_state.brush_tab = 1;
    h.app.ui_state.brushes.view = c.view;
    const auto drawn = [&] {
      std::set<std::uint64_t> ids;
      for (const auto& s : h.backend.last_output().shapes)
        if (const auto* m = std::get_if<uik::shape::MeshShape>(&s.shape.v))
          ids.insert(m->mesh->texture_id.value);
      return ids;
    };
    const auto presets = brush_picker::presets_of(EditContext(h.app));
    ASSERT_EQ(presets.size(), 1u);
    const std::string label =
        c.size_label ? std::to_string(std::llround(double(presets[0].brush.size))) : "Tip";
    // An override colour wins over the one the galley was laid out in, as it does when the text is
    // painted.
    const auto label_colours = [&] {
      std::vector<uik::Color32> out;
      for (const auto& s : h.backend.last_output().shapes)
        if (const auto* text = std::get_if<uik::shape::TextShape>(&s.shape.v);
            text && text->galley->text == label)
          out.push_back(text->override_color.value_or(text->galley->color));
      return out;
    };
    auto& entries = brush_preview::cache(h.backend.ctx()).entries;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> first;
    for (const ThemeKind theme : {ThemeKind::Ondrel, ThemeKind::Pearl}) {
      h.app.set_theme(h.backend.ctx(), theme);
      h.frame();
      h.frame();
      const auto ids = drawn();
      // One entry exactly: the label must be drawn once, and in this theme's colour.
      EXPECT_EQ(label_colours(), std::vector{Tokens::for_kind(theme).text});
      for (const std::string& name : c.names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(entries.contains(name));
        const auto& [sig, texture] = entries.at(name);
        EXPECT_TRUE(ids.contains(texture.id().value));
        if (theme == ThemeKind::Ondrel) {
          first[name] = {sig, texture.id().value};
        } else {
          EXPECT_NE(sig, first.at(name).first);
          // A tile that kept its old texture would fail here even if the cache already had the new
          // one.
          EXPECT_FALSE(ids.contains(first.at(name).second));
        }
      }
    }
  }
}

}  // namespace
}  // namespace brushes_tab_test
