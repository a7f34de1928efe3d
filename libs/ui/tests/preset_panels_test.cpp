/*
 * Tests the preset panels from their plain state up to drawn windows: menu toggles, edit events,
 * tool presets, the clone source and the thumbnail cache. Edit events become engine commands and
 * the panel state then follows the answer, so the tests check both the command sent and what is
 * left in the state. Tests that draw run frames on a harness and look for texts and images in the
 * last output. Several tables share one harness across their rows, so what one row leaves behind
 * can matter to the next.
 */
#include "corvanthel_ui/preset_panels.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app_fixture.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/dock.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "widget_fixture.hpp"

namespace preset_panels_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
using app_fixture::parse;
namespace json = corvanthel_base::json;
namespace pp = corvanthel_ui::preset_panels;

TEST(PresetUiState, StartsEmptyAndCopiesDeeply) {
  const pp::PresetUi fresh;
  EXPECT_FALSE(fresh.styles_open || fresh.shapes_open || fresh.tool_presets_open ||
               fresh.clone_source_open || fresh.current_tool_only);
  EXPECT_FALSE(fresh.renaming);
  EXPECT_TRUE(fresh.thumb_size.empty() && fresh.collapsed.empty() && fresh.selected.empty());
  // A kind without an entry reads as 40, while the map itself stays empty.
  EXPECT_EQ(fresh.thumb_size_of("shapes"), 40.0f);
  EXPECT_EQ(fresh.selected_of("shapes"), std::nullopt);
  pp::PresetUi a;
  a.selected["styles"] = "One";
  a.collapsed.insert("styles/Basics");
  a.renaming = pp::RenameState{"styles", "One", "One"};
  // From here each container and the optional rename is changed in the copy; the original's values
  // checked below must stay as they were.
  pp::PresetUi b = a;
  b.selected["styles"] = "Two";
  b.collapsed.clear();
  b.renaming->text = "Changed";
  b.thumb_size["styles"] = 64.0f;
  EXPECT_EQ(a.selected_of("styles"), std::optional<std::string>("One"));
  EXPECT_EQ(a.collapsed.size(), 1u);
  EXPECT_EQ(a.renaming->text, "One");
  EXPECT_EQ(a.thumb_size_of("styles"), 40.0f);
  EXPECT_EQ(b.thumb_size_of("styles"), 64.0f);
}

// The six menu ids: what each invocation answers and leaves, with the check marks after it.
TEST(PresetPanelMenu, ShowHideToggleAndCheckMarks) {
  struct Row {
    std::string_view id;
    std::string params;
    std::string answer;
    bool checked;
  };
  // The rows run in order on one harness, each starting from what the last one left. Without show,
  // or with a show that is no boolean, the result is that of a toggle: "yes" hides the visible
  // Styles and 1 opens the closed Shapes. With show true a second call changes nothing.
  const Row rows[] = {
      {"window.panel.styles", "null", R"({"visible": true})", true},
      {"window.panel.styles", "{}", R"({"visible": false})", false},
      {"window.panel.styles", R"({"show": true})", R"({"visible": true})", true},
      {"window.panel.styles", R"({"show": true})", R"({"visible": true})", true},
      {"window.panel.styles", R"({"show": "yes"})", R"({"visible": false})", false},
      {"window.panel.shapes", R"({"show": 1})", R"({"visible": true})", true},
      {"window.panel.toolPresets", "null", R"({"visible": true})", true},
      {"window.panel.cloneSource", R"({"show": false})", R"({"visible": false})", false},
      {"window.panel.gradients", "null", R"({"visible": true})", true},
      {"window.panel.patterns", "null", R"({"visible": true})", true},
      // Hiding Patterns while Patterns shows hides the colour group.
      {"window.panel.patterns", "null", R"({"visible": false})", false},
      {"window.panel.gradients", R"({"show": true})", R"({"visible": true})", true},
      // Patterns hidden while Gradients is the active tab: the group stays.
      {"window.panel.patterns", R"({"show": false})", R"({"visible": false})", false},
  };
  Harness h;
  for (const Row& row : rows) {
    const auto answer = pp::menu(h.app, row.id, parse(row.params));
    ASSERT_TRUE(answer) << row.id;
    EXPECT_EQ(*answer, parse(row.answer)) << row.id << " " << row.params;
    EXPECT_EQ(pp::checked(h.app, row.id), std::optional<bool>(row.checked)) << row.id;
    EXPECT_EQ(menus::checked(h.app, row.id), std::optional<bool>(row.checked)) << row.id;
    EXPECT_TRUE(menus::is_enabled(h.app, row.id)) << row.id;
  }
  EXPECT_TRUE(h.app.ui_state.panels.color);
  // Tab 2 is Gradients, still active after the last row: hiding a tab that is not in front leaves
  // both the group and the active tab alone.
  EXPECT_EQ(h.app.ui_state.dock_tabs.color, 2u);
  for (std::string_view other : {"window.panel.brushes", "window.panel.swatchesX", "edit.undo"}) {
    EXPECT_FALSE(pp::handles(other));
    // No value, rather than a false answer, is what tells a foreign id from a hidden panel.
    EXPECT_EQ(pp::menu(h.app, other, json::Value()), std::nullopt);
    EXPECT_EQ(pp::checked(h.app, other), std::nullopt);
  }
}

TEST(PresetPanelMenu, ACollapsedGradientsTabIsShownByTheToggle) {
  Harness h;
  UiState& ui = h.app.ui_state;
  ui.panels.color = true;
  ui.dock_tabs.color = 2;
  // Color stands between two others so the check below shows that just this entry is removed and
  // the order of the rest kept.
  ui.dock.collapsed = {dock::Group::Layers, dock::Group::Color, dock::Group::History};
  // The mark is on although the group is collapsed, so a toggle that merely negated it would hide
  // the tab; the call expands the group instead.
  EXPECT_EQ(pp::checked(h.app, "window.panel.gradients"), std::optional<bool>(true));
  EXPECT_EQ(pp::menu(h.app, "window.panel.gradients", json::Value()),
            std::optional<json::Value>(parse(R"({"visible": true})")));
  EXPECT_EQ(ui.dock.collapsed, (std::vector<dock::Group>{dock::Group::Layers,
                                                          dock::Group::History}));
  EXPECT_TRUE(ui.panels.color);
  // The menu invocation reaches the same answer.
  EXPECT_EQ(menus::invoke(h.app, h.backend.ctx(), "window.panel.shapes", json::Value()),
            CommandResult(parse(R"({"visible": true})")));
}

// Each edit event becomes exactly one command with the parameters of the table; what follows
// in the panel state depends on the answer.
TEST(PresetPanelGeneric, EventsBecomeEditAndNewCommands) {
  struct Row {
    pp::Ev event;
    std::string command;
    std::string params;
  };
  // The last argument of generic() supplies the parameters of New; a new group starts under the
  // name Group even though that argument says Style here.
  const Row rows[] = {
      {pp::ev::Rename{"Flat Shadow", "Flat"}, "style.presets.edit",
       R"({"action": "rename", "preset": "Flat Shadow", "name": "Flat"})"},
      {pp::ev::Delete{"Satin Plum"}, "style.presets.edit",
       R"({"action": "delete", "preset": "Satin Plum"})"},
      {pp::ev::Move{"Flat", "Other"}, "style.presets.edit",
       R"({"action": "move", "preset": "Flat", "to": "Other"})"},
      {pp::ev::RenameGroup{"Other", "Mine"}, "style.presets.edit",
       R"({"action": "renameGroup", "group": "Other", "name": "Mine"})"},
      {pp::ev::DeleteGroup{"Mine"}, "style.presets.edit",
       R"({"action": "deleteGroup", "group": "Mine"})"},
      {pp::ev::NewGroup{}, "style.presets.edit", R"({"action": "newGroup", "name": "Group"})"},
      {pp::ev::New{}, "style.presets.new", R"({"name": "Style"})"},
  };
  Harness h;
  std::vector<std::pair<std::string, json::Value>> sent;
  // The hook notes the id and parameters of the commands it is given, so a duplicate or an extra
  // command shows in the count.
  h.app.command_hook = [&](std::string_view id, const json::Value& params) {
    sent.emplace_back(std::string(id), params);
  };
  for (const Row& row : rows) {
    sent.clear();
    pp::generic(h.app, "styles", "style.presets", row.event, parse(R"({"name": "Style"})"));
    ASSERT_EQ(sent.size(), 1u) << row.command;
    EXPECT_EQ(sent[0].first, row.command);
    EXPECT_EQ(sent[0].second, parse(row.params)) << row.command;
  }
  // The panel's own events send nothing.
  sent.clear();
  for (pp::Ev e : {pp::Ev(pp::ev::Select{"a"}), pp::Ev(pp::ev::Activate{"a"}),
                   pp::Ev(pp::ev::Drop{{1, 2}, "a"}), pp::Ev(pp::ev::Import{})})
    pp::generic(h.app, "styles", "style.presets", e, json::Value());
  EXPECT_TRUE(sent.empty());
}

TEST(PresetPanelGeneric, SelectionAndRenameFollowTheAnswers) {
  Harness h;
  pp::PresetUi& p = h.app.ui_state.preset_ui;
  // A rename of the selected preset moves the selection; of another, leaves it.
  p.selected["styles"] = "Flat Shadow";
  pp::generic(h.app, "styles", "style.presets", pp::ev::Rename{"Satin Plum", "Plum"}, {});
  EXPECT_EQ(p.selected_of("styles"), std::optional<std::string>("Flat Shadow"));
  // The selection is kept by name, so it has to follow the rename or it would point at no preset.
  pp::generic(h.app, "styles", "style.presets", pp::ev::Rename{"Flat Shadow", "Flat"}, {});
  EXPECT_FALSE(h.app.ui_state.status_error) << h.app.ui_state.status;
  EXPECT_EQ(p.selected_of("styles"), std::optional<std::string>("Flat"));
  // A refused rename reports and changes nothing.
  const pp::PresetUi before = p;
  pp::generic(h.app, "styles", "style.presets", pp::ev::Rename{"No Such", "X"}, {});
  EXPECT_TRUE(h.app.ui_state.status_error);
  EXPECT_FALSE(h.app.ui_state.status.empty());
  // The whole state is compared, so a stray rename or a lost selection would show too.
  EXPECT_EQ(p, before);
  // Deleting any preset clears the selection.
  pp::generic(h.app, "styles", "style.presets", pp::ev::Delete{"Plum"}, {});
  // Flat was selected, not Plum, and is cleared all the same.
  EXPECT_EQ(p.selected_of("styles"), std::nullopt);
  // A new group opens for renaming under the name the engine gave.
  pp::generic(h.app, "gradients", "gradient.presets", pp::ev::NewGroup{}, {});
  ASSERT_TRUE(p.renaming);
  EXPECT_EQ(p.renaming->kind, "gradients");
  EXPECT_TRUE(p.renaming->key.starts_with("group:Group")) << p.renaming->key;
  // The field starts with the full group name, and the key is that name behind the group: prefix.
  EXPECT_EQ("group:" + p.renaming->text, p.renaming->key);
  // A new gradient is selected and opened for renaming.
  pp::generic(h.app, "gradients", "gradient.presets", pp::ev::New{},
              parse(R"({"name": "Custom"})"));
  EXPECT_FALSE(h.app.ui_state.status_error) << h.app.ui_state.status;
  ASSERT_TRUE(p.selected_of("gradients"));
  EXPECT_TRUE(p.selected_of("gradients")->starts_with("Custom")) << *p.selected_of("gradients");
  // For a preset the key has no prefix, so key and starting text are the same name.
  EXPECT_EQ(p.renaming, (pp::RenameState{"gradients", *p.selected_of("gradients"),
                                         *p.selected_of("gradients")}));
}

TEST(PresetColour, PackingPremultipliesBetweenTheEnds) {
  struct Row {
    std::array<float, 4> rgba;
    std::array<std::uint8_t, 4> packed;
  };
  // Each channel is clamped to 0..1, multiplied by the clamped alpha, scaled by 255 and rounded:
  // 0.5 * 0.5 * 255 = 63.75 gives 64. Clamping alpha first matters in the fourth row, where 0.2 *
  // 1.5 would give about 76 instead of 51. In the last row 0.002 * 255 = 0.51 rounds up to 1.
  const Row rows[] = {
      {{0.3f, 0.6f, 0.9f, 0.0f}, {0, 0, 0, 0}},
      {{1.0f, 0.5f, 0.0f, 1.0f}, {255, 128, 0, 255}},
      {{1.0f, 0.5f, 0.0f, 0.5f}, {128, 64, 0, 128}},
      {{2.0f, -1.0f, 0.2f, 1.5f}, {255, 0, 51, 255}},
      {{1.0f, 1.0f, 1.0f, 0.002f}, {1, 1, 1, 1}},
  };
  for (const Row& row : rows) {
    const corvanthel_uikit::Color32 c = pp::c32(row.rgba);
    EXPECT_EQ((std::array<std::uint8_t, 4>{c.r, c.g, c.b, c.a}), row.packed)
        << row.rgba[0] << " " << row.rgba[3];
  }
}

TEST(PresetWindows, OpenSideBySideFromTheRightAndCloseByTheirFlag) {
  Harness h(corvanthel_uikit::Vec2{1800.0f, 900.0f});
  const auto titles = [&] {
    std::vector<std::pair<std::string, float>> out;
    for (const auto& [text, pos] : widget_fixture::texts(h.backend.last_output()))
      if (text == "Styles" || text == "Shapes" || text == "Tool Presets" ||
          text == "Clone Source")
        out.emplace_back(text, pos.x);
    return out;
  };
  h.frame();
  // The same words may already be on screen elsewhere, so the closed state is the baseline and the
  // windows are counted as four more.
  const auto closed = titles();
  pp::PresetUi& p = h.app.ui_state.preset_ui;
  p.styles_open = p.shapes_open = p.tool_presets_open = p.clone_source_open = true;
  h.frame();
  h.frame();
  const auto open = titles();
  EXPECT_EQ(open.size(), closed.size() + 4);
  const auto x_of = [&](std::string_view t) {
    float x = -1.0f;
    for (const auto& [text, at] : open)
      if (text == t) x = std::max(x, at);
    return x;
  };
  EXPECT_GT(x_of("Styles"), x_of("Shapes"));
  EXPECT_GT(x_of("Shapes"), x_of("Tool Presets"));
  EXPECT_GT(x_of("Tool Presets"), x_of("Clone Source"));
  p = {};
  h.frame();
  // Texts and x positions both have to match the first frame again.
  EXPECT_EQ(titles(), closed);
}

}  // namespace

namespace {

// The dock's Gradients and Patterns tabs list their groups, the first open.
TEST(PresetTabs, GradientsAndPatternsShowTheirGroups) {
  Harness h(corvanthel_uikit::Vec2{1280.0f, 800.0f});
  const auto shown = [&](std::string_view text) {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) return true;
    return false;
  };
  ASSERT_TRUE(pp::menu(h.app, "window.panel.gradients", parse(R"({"show": true})")));
  h.frame();
  h.frame();
  const auto& gradients = h.app.engine.preset_state->gradients;
  // Guards the indexing below; the second group's name has to show though its items are not open.
  ASSERT_GE(gradients.size(), 2u);
  EXPECT_TRUE(shown(gradients[0].name));
  EXPECT_TRUE(shown(gradients[1].name));
  ASSERT_TRUE(pp::menu(h.app, "window.panel.patterns", parse(R"({"show": true})")));
  h.frame();
  h.frame();
  const auto& groups = h.app.engine.preset_state->pattern_groups;
  ASSERT_FALSE(groups.empty());
  EXPECT_TRUE(shown(groups[0].name));
}

}  // namespace

namespace {

// The Custom Shape tool's picker: its button opens the shapes by group; a cell picks one.
TEST(CustomShapePicker, AButtonOpensTheShapesAndACellPicksOne) {
  Harness h(corvanthel_uikit::Vec2{1280.0f, 800.0f});
  h.app.ui_state.tool = Tool::CustomShape;
  h.frame();
  h.frame();
  const auto text_pos = [&](std::string_view text) -> std::optional<corvanthel_uikit::Vec2> {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) return pos;
    return std::nullopt;
  };
  const auto label = text_pos("Shape:");
  ASSERT_TRUE(label);
  // The chevron of the button beside the label.
  std::optional<corvanthel_uikit::Rect> chevron;
  // The chevron is told from other images by its place and size: up to 120 points right of the
  // label, about 9 wide, and centred within 10 points of the label's text line. With several
  // matches the last one wins.
  for (const auto& r : widget_fixture::image_rects(h.backend.last_output()))
    if (r.min.x > label->x && r.min.x < label->x + 120.0f && std::abs(r.width() - 9.0f) < 0.5f &&
        std::abs(r.center().y - (label->y + 7.0f)) < 10.0f)
      chevron = r;
  ASSERT_TRUE(chevron);
  // click() takes a callable that draws a pass, so this runs logic and then ui on the context it
  // is handed.
  const auto draw = [&](corvanthel_uikit::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  };
  // Twelve points left of the centre is outside the 9-point chevron, so the click tests the
  // button's face and not just the arrow.
  h.backend.click(chevron->center() - corvanthel_uikit::Vec2{12.0f, 0.0f}, draw);
  h.frame();
  const auto& groups = h.app.engine.preset_state->shapes;
  ASSERT_FALSE(groups.empty());
  ASSERT_TRUE(text_pos(groups[0].name)) << groups[0].name;
  // The first cell of the first group sits below its group label.
  const auto group_label = *text_pos(groups[0].name);
  // The label marks the top left of the group, so 16 right and 30 down falls in the first cell.
  h.backend.click(group_label + corvanthel_uikit::Vec2{16.0f, 30.0f}, draw);
  h.frame();
  EXPECT_EQ(h.app.ui_state.preset_ui.custom_shape, groups[0].items[0].name);
  // The open pop-up lists the shapes by group, so not finding the two names together is enough.
  EXPECT_FALSE(text_pos(groups[0].name) && text_pos(groups[1].name));  // the pop-up closed
}

}  // namespace

namespace {

// Selecting a tool preset switches the tool and merges its options; a value of the wrong type
// leaves every option as it was while the tool still switches.
TEST(ToolPresets, SelectSwitchesToolAndMergesOptions) {
  Harness h;
  struct Row {
    std::string name;
    std::string tool_options;
    float tolerance;  // after selecting
  };
  // 32 is the tolerance of fresh tool options, so the second and third rows show that nothing was
  // merged.
  const Row rows[] = {
      {"Wand 77", R"({"tolerance": 77})", 77.0f},
      {"Wand text", R"({"tolerance": "high"})", 32.0f},
      {"Wand none", R"(null)", 32.0f},
  };
  for (const Row& row : rows) {
    h.app.ui_state.tool = Tool::Brush;
    // Reset per row, or the 77 of the first row would carry into the next.
    h.app.ui_state.tool_options = ToolOptions{};
    h.app.ui_state.tool_options.shape_fill = false;  // an option the presets do not name
    json::Object options;
    // For null the toolOptions member is left out altogether, which is not the same as storing a
    // null there.
    if (row.tool_options != "null")
      options.insert_or_assign("toolOptions", parse(row.tool_options));
    ASSERT_TRUE(h.app.run("tool.presets.new", json::Object{{"name", row.name},
                                                           {"tool", "magicWand"},
                                                           {"options", options}}))
        << row.name;
    // Selecting counts as successful even when the options were of the wrong type.
    EXPECT_TRUE(pp::select_tool_preset(h.app, row.name)) << row.name;
    EXPECT_EQ(h.app.ui_state.tool, Tool::MagicWand) << row.name;
    EXPECT_EQ(h.app.ui_state.tool_options.tolerance, row.tolerance) << row.name;
    EXPECT_FALSE(h.app.ui_state.tool_options.shape_fill) << row.name;
  }
  // An unknown preset is refused on the status line and changes nothing.
  h.app.ui_state.tool = Tool::Brush;
  EXPECT_FALSE(pp::select_tool_preset(h.app, "No such preset"));
  EXPECT_TRUE(h.app.ui_state.status_error);
  EXPECT_EQ(h.app.ui_state.tool, Tool::Brush);
}

TEST(ToolPresets, PanelListsFiltersAndCreates) {
  Harness h(corvanthel_uikit::Vec2{1280.0f, 800.0f});
  const auto shown = [&](std::string_view text) {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) return true;
    return false;
  };
  ASSERT_TRUE(h.app.run("tool.presets.new", json::Object{{"name", "Only Wand"},
                                                         {"tool", "magicWand"}}));
  h.app.ui_state.preset_ui.tool_presets_open = true;
  h.app.ui_state.tool = Tool::Brush;
  h.frame();
  h.frame();
  EXPECT_TRUE(shown("Only Wand"));
  // The filter compares a preset's tool with the current one: the wand preset vanishes under Brush
  // and is back once the tool changes, without the panel being reopened.
  h.app.ui_state.preset_ui.current_tool_only = true;
  h.frame();
  EXPECT_FALSE(shown("Only Wand"));
  h.app.ui_state.tool = Tool::MagicWand;
  h.frame();
  EXPECT_TRUE(shown("Only Wand"));
}

}  // namespace

namespace {

TEST(CloneSource, SamplePointTable) {
  struct Row {
    std::string set;  // "cloneSource.set" parameters
    bool gesture;     // a Clone Stamp drag started at (50, 50)
    std::optional<std::array<double, 2>> cursor;
    std::optional<std::array<double, 2>> want;
  };
  // The point is the source plus the cursor's offset from the drag start, after scaling, mirroring
  // and rotation. At (60, 50) the offset is (10, 0): rotation 90 turns it to (0, 10), and width 50
  // % with flipH makes it 10 / 0.5 = 20, mirrored to -20, so x is 80. At 1 % the offset (10, 1)
  // grows to (1000, 100). Without a drag or a cursor the source itself is returned, and without a
  // source nothing. Settings persist between rows, so later rows reset rotation and flipH.
  const Row rows[] = {
      {R"({"clear": true})", false, std::array{60.0, 50.0}, std::nullopt},
      {R"({"source": [100, 100]})", false, std::array{60.0, 50.0}, std::array{100.0, 100.0}},
      {R"({"source": [100, 100]})", true, std::nullopt, std::array{100.0, 100.0}},
      {R"({"source": [100, 100]})", true, std::array{60.0, 50.0}, std::array{110.0, 100.0}},
      {R"({"source": [100, 100], "rotation": 90})", true, std::array{60.0, 50.0},
       std::array{100.0, 110.0}},
      {R"({"source": [100, 100], "rotation": 0, "width": 50, "flipH": true})", true,
       std::array{60.0, 50.0}, std::array{80.0, 100.0}},
      // The engine keeps sizes at 1 % or more.
      {R"({"source": [100, 100], "width": 0, "height": -5, "flipH": false})", true,
       std::array{60.0, 51.0}, std::array{1100.0, 200.0}},
  };
  Harness h;
  h.add_document("d", 200, 200);
  // The expected values count from the drag's start, which is the unaligned way of sampling.
  h.app.ui_state.tool_options.clone_aligned = false;
  for (const Row& row : rows) {
    ASSERT_TRUE(h.app.run("cloneSource.set", parse(row.set))) << row.set;
    // Clears the drag of the previous row, so rows without a gesture truly have none.
    h.app.gestures.drag.reset();
    if (row.gesture) {
      canvas::Drag d;
      d.start = {50.0, 50.0};
      d.tool = Tool::CloneStamp;
      h.app.gestures.drag = d;
    }
    const auto got = pp::clone_sample_point(h.app, row.cursor);
    ASSERT_EQ(got.has_value(), row.want.has_value()) << row.set;
    if (!got) continue;
    EXPECT_NEAR((*got)[0], (*row.want)[0], 1e-6) << row.set;
    EXPECT_NEAR((*got)[1], (*row.want)[1], 1e-6) << row.set;
  }
  // A slot of 0 % (as a stored one may hold) still gives a finite point: at least 0.001.
  auto& slot = h.app.engine.preset_state->clone_sources[h.app.engine.preset_state->active_clone];
  // Written straight into the slot because cloneSource.set would raise both sizes to 1 %. At the
  // 0.001 floor the offset (10, 1) becomes (10000, 1000), and flip_v turns the second to -1000:
  // 100 + 10000 = 10100 and 100 - 1000 = -900.
  slot.width = 0.0;
  slot.height = -3.0;
  slot.flip_v = true;
  const auto got = pp::clone_sample_point(h.app, std::array{60.0, 51.0});
  ASSERT_TRUE(got);
  EXPECT_NEAR((*got)[0], 10100.0, 1e-6);
  EXPECT_NEAR((*got)[1], -900.0, 1e-6);
}

TEST(CloneSource, PanelControlsSendTheirCommands) {
  Harness h(corvanthel_uikit::Vec2{1280.0f, 800.0f});
  h.app.ui_state.preset_ui.clone_source_open = true;
  std::vector<std::pair<std::string, json::Value>> sent;
  h.app.command_hook = [&](std::string_view id, const json::Value& params) {
    sent.emplace_back(std::string(id), params);
  };
  h.frame();
  h.frame();
  EXPECT_TRUE(sent.empty());  // a frame without changes sends nothing
  const auto at = [&](std::string_view text) -> std::optional<corvanthel_uikit::Vec2> {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) return pos;
    return std::nullopt;
  };
  ASSERT_TRUE(at("Source: not set (Alt-click with Clone Stamp)"));
  const auto show = at("Show Overlay");
  ASSERT_TRUE(show);
  const auto draw = [&](corvanthel_uikit::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  };
  h.backend.click(*show + corvanthel_uikit::Vec2{4.0f, 6.0f}, draw);
  h.frame();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "cloneSource.overlay");
  // A click on one control sends the full set of overlay settings, not just the one that changed.
  EXPECT_EQ(sent[0].second, parse(R"({"show": false, "opacity": 100.0, "clipped": true,
                                      "autoHide": true, "invert": false, "blend": "normal"})"));
}

}  // namespace

namespace {

// A thumbnail is made once and then reused until the preset's key, the preset revision or the
// theme changes; a style's key is its name, its number of effects, its blend mode and its fill
// opacity, so an edit of an effect's settings alone keeps the old picture.
TEST(PresetThumbnails, MadeOnceAndRemadeForANewKeyRevisionOrTheme) {
  Harness h;
  corvanthel_uikit::Context ctx = h.backend.ctx();
  const auto& state = *h.app.engine.preset_state;
  const auto& styles = state.styles;
  namespace presets = corvanthel_engine::presets;
  // Two styles with effects: the first's effect list is edited with the second's first effect.
  std::vector<const presets::styles::StylePreset*> with_effects;
  // The pointers lead into the engine's own lists, so those must not change while they are in use.
  for (const auto& g : styles)
    for (const auto& s : g.items)
      if (!s.effects.empty()) with_effects.push_back(&s);
  ASSERT_GE(with_effects.size(), 2u);
  presets::styles::StylePreset base = *with_effects[0];
  // Both optional fields are cleared so that setting one in the table below is sure to change the
  // key.
  base.blend.reset();
  base.fill_opacity.reset();
  const auto& shape = state.shapes.at(0).items.at(0);
  const std::uint64_t rev = state.revision;
  const auto style_id = [&](const presets::styles::StylePreset& s, std::uint64_t r) {
    return pp::style_texture(h.app.engine, ctx, s, r);
  };
  // Each texture is asked for twice with the same key and revision; the second call has to give
  // the same id.
  const corvanthel_uikit::TextureId style0 = style_id(base, rev);
  const corvanthel_uikit::TextureId shape0 = pp::shape_texture(ctx, shape, rev);
  EXPECT_EQ(style_id(base, rev), style0);
  EXPECT_EQ(pp::shape_texture(ctx, shape, rev), shape0);
  EXPECT_NE(style0, shape0);

  presets::styles::StylePreset edited = base;
  // The effect itself changes but the number of effects does not, so the key and the picture stay.
  edited.effects[0] = with_effects[1]->effects[0];
  EXPECT_EQ(style_id(edited, rev), style0) << "same name, count, blend and fill opacity";
  struct Row {
    const char* change;
    void (*apply)(presets::styles::StylePreset&);
  };
  // Each change touches one part of the key alone, so a part missing from the key would fail its
  // own row.
  const Row rows[] = {
      {"one effect fewer", [](presets::styles::StylePreset& s) { s.effects.pop_back(); }},
      {"a fill opacity", [](presets::styles::StylePreset& s) { s.fill_opacity = 0.5f; }},
      {"a blend mode",
       [](presets::styles::StylePreset& s) {
         s.blend = corvanthel_color::blend::BlendMode::Multiply;
       }},
      {"another name", [](presets::styles::StylePreset& s) { s.name += " 2"; }},
  };
  for (const Row& row : rows) {
    presets::styles::StylePreset changed = base;
    row.apply(changed);
    EXPECT_NE(style_id(changed, rev), style0) << row.change;
  }
  // The cache keeps several keys at once; the four other pictures made in between do not push this
  // one out.
  EXPECT_EQ(style_id(base, rev), style0) << "the other keys left the first entry";

  // A new revision makes both again, once.
  const corvanthel_uikit::TextureId style1 = style_id(base, rev + 1);
  // The shape itself is unchanged; the revision number alone is enough to remake it.
  const corvanthel_uikit::TextureId shape1 = pp::shape_texture(ctx, shape, rev + 1);
  EXPECT_NE(style1, style0);
  EXPECT_NE(shape1, shape0);
  EXPECT_EQ(style_id(base, rev + 1), style1);
  EXPECT_EQ(pp::shape_texture(ctx, shape, rev + 1), shape1);

  // So does another theme.
  theme::apply(ctx, ThemeKind::Pearl);
  // The same preset and revision as before, so the new id comes from the theme alone.
  const corvanthel_uikit::TextureId style2 = style_id(base, rev + 1);
  const corvanthel_uikit::TextureId shape2 = pp::shape_texture(ctx, shape, rev + 1);
  EXPECT_NE(style2, style1);
  EXPECT_NE(shape2, shape1);
  EXPECT_EQ(style_id(base, rev + 1), style2);
  EXPECT_EQ(pp::shape_texture(ctx, shape, rev + 1), shape2);
}

}  // namespace

namespace {

// The panels keep their view of the lists between frames; a list that changed size shows its new
// items even when no revision was counted (the painters index the lists by the view).
TEST(PresetThumbnails, TheKeptViewFollowsTheListsSizes) {
  Harness h(corvanthel_uikit::Vec2{1280.0f, 800.0f});
  ASSERT_TRUE(pp::menu(h.app, "window.panel.shapes", parse(R"({"show": true})")));
  h.frame();
  h.frame();
  // Each visible item adds one image, so the total number of images stands in for the number of
  // items.
  const auto images = [&] { return widget_fixture::image_rects(h.backend.last_output()).size(); };
  const std::size_t before = images();
  auto& first = h.app.engine.preset_state->shapes.at(0).items;
  // Changes the engine's list directly, which leaves the revision number as it is; the new name
  // gives the copy a key of its own.
  first.push_back(first.front());
  first.back().name += " copy";
  h.frame();
  EXPECT_EQ(images(), before + 1);
  // The first pop takes off the copy, the second an original item, which ends one below the
  // starting count.
  first.pop_back();
  first.pop_back();
  h.frame();
  EXPECT_EQ(images(), before - 1);
}

}  // namespace
}  // namespace preset_panels_test
