// The painting command rows, each written out whole: id, label, menu, enabled rule, mutating
// flag and default shortcut (their grammars stand with every other in the grammar test).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"
#include "paint/brush_cmds.hpp"

namespace corvanthel_engine {
namespace paint_rows_test {
namespace {

using namespace testing;

// How a row's enabled rule answers: a shared rule by identity, or a row's own rule by the reason
// it gives in a session without documents.
enum class PaintRule { Paintable, Always, SelectionAndPixels, NoDocumentOpen, NoAxis };

struct PaintRow {
  const char* id;
  const char* label;
  // Selects which check `EveryRowWhole` makes on the enabled rule.
  PaintRule rule;
  bool mutating;
  // nullopt means the command must have no default shortcut, which differs from an empty one.
  std::optional<std::string_view> shortcut;
};

// The order matters as well as the content: `ModuleTablesInOrder` takes the rows at positions 1 to
// 9, "paint.pencil" to "tools.setBrush", as the expected table of `brush_cmds`. A row inserted
// among or before them shifts that range.
const PaintRow kPaintRows[] = {
    {"paint.stroke", "Brush Stroke", PaintRule::Paintable, true, std::nullopt},
    {"paint.pencil", "Pencil", PaintRule::Paintable, true, std::nullopt},
    {"paint.mixerBrush", "Mixer Brush", PaintRule::Paintable, true, std::nullopt},
    {"paint.colorReplacement", "Color Replacement", PaintRule::Paintable, true, std::nullopt},
    {"brush.presets.list", "List Brush Presets", PaintRule::Always, false, std::nullopt},
    {"brush.presets.save", "Save Brush Preset", PaintRule::Always, true, std::nullopt},
    {"brush.presets.delete", "Delete Brush Preset", PaintRule::Always, true, std::nullopt},
    {"brush.defineFromSelection", "Define Brush Preset…", PaintRule::SelectionAndPixels, true,
     std::nullopt},
    {"brush.get", "Get Brush", PaintRule::Always, false, std::nullopt},
    {"tools.setBrush", "Set Brush", PaintRule::Always, true, std::nullopt},
    {"brush.presets.rename", "Rename Brush", PaintRule::Always, true, std::nullopt},
    {"brush.presets.move", "Move Brush", PaintRule::Always, true, std::nullopt},
    {"brush.presets.moveGroup", "Move Brush Group", PaintRule::Always, true, std::nullopt},
    {"brush.presets.renameGroup", "Rename Brush Group", PaintRule::Always, true, std::nullopt},
    {"brush.presets.deleteGroup", "Delete Brush Group", PaintRule::Always, true, std::nullopt},
    {"tools.decreaseBrushSize", "Decrease Brush Size", PaintRule::Always, true, "["},
    {"tools.increaseBrushSize", "Increase Brush Size", PaintRule::Always, true, "]"},
    {"tools.decreaseBrushHardness", "Decrease Brush Hardness", PaintRule::Always, true, "Shift+["},
    {"tools.increaseBrushHardness", "Increase Brush Hardness", PaintRule::Always, true, "Shift+]"},
    {"paint.symmetryFromPath", "Make Symmetry Path", PaintRule::NoDocumentOpen, true, std::nullopt},
    {"paint.symmetryDisable", "Disable Symmetry Path", PaintRule::NoAxis, true, std::nullopt},
};

// Each row is looked up by id among the registered commands, so a missing command or a changed
// field fails under the row's name. A command registered without a row here goes unnoticed.
TEST(PaintRowsTest, EveryRowWhole) {
  ASSERT_EQ(std::size(kPaintRows), 21u);
  // Has no documents, which is the state the reasons of the last two rules are given for.
  const Session empty;
  for (const PaintRow& row : kPaintRows) {
    SCOPED_TRACE(row.id);
    const CommandSpec* spec = commands::find(row.id);
    // Stops the test before a null spec is dereferenced below.
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->label, row.label);
    EXPECT_TRUE(spec->menu.empty());
    EXPECT_EQ(spec->mutating, row.mutating);
    EXPECT_EQ(spec->shortcut, row.shortcut);
    // Shared rules are compared by function address, so another function with the same answers
    // would still fail. The last two are called on the empty session and compared by the text they
    // return.
    switch (row.rule) {
      case PaintRule::Paintable: EXPECT_EQ(spec->enabled, &commands::has_paintable); break;
      case PaintRule::Always: EXPECT_EQ(spec->enabled, &brush_cmds::always); break;
      case PaintRule::SelectionAndPixels:
        EXPECT_EQ(spec->enabled, &brush_cmds::has_selection_and_pixels);
        break;
      case PaintRule::NoDocumentOpen: EXPECT_EQ(spec->enabled(empty), "no document open"); break;
      case PaintRule::NoAxis: EXPECT_EQ(spec->enabled(empty), "no active symmetry path"); break;
    }
  }
}

TEST(PaintRowsTest, ModuleTablesInOrder) {
  const auto ids = [](const std::vector<CommandSpec>& specs) {
    std::vector<std::string_view> out;
    for (const CommandSpec& s : specs) out.push_back(s.id);
    return out;
  };
  std::vector<std::string_view> expected;
  // Position 0, "paint.stroke", and the rows from "brush.presets.rename" on are left out, as
  // `brush_cmds::specs()` must not list them.
  for (std::size_t i = 1; i <= 9; ++i) expected.push_back(kPaintRows[i].id);
  EXPECT_EQ(ids(brush_cmds::specs()), expected);
}

// One session is built up step by step, each step removing the reason just given or bringing in
// the next. nullopt means that the command is enabled.
TEST(PaintRowsTest, DefineFromSelectionRuleReasons) {
  Session s;
  EXPECT_EQ(brush_cmds::has_selection_and_pixels(s), "no document");
  s.add_document(small_document(), std::nullopt);
  EXPECT_EQ(brush_cmds::has_selection_and_pixels(s), "no selection");
  run(s, "select.all", "{}");
  EXPECT_EQ(brush_cmds::has_selection_and_pixels(s), std::nullopt);
  // The new group becomes the active layer while the selection stays, so the refusal now comes
  // from the layer and not from a missing selection.
  run(s, "layer.new.group", "{}");
  EXPECT_EQ(brush_cmds::has_selection_and_pixels(s), "active layer is not a pixel layer");
}

}  // namespace
}  // namespace paint_rows_test
}  // namespace corvanthel_engine
