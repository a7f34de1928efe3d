/*
 * Checks the tool table through its lookups: the identifier, label and key letter of each tool,
 * the search for a tool by typed name, and the groups of tools that share a letter. The first test
 * ties the enum's numeric order to a hand-written table, and the group test relies on the same
 * order for the sequence of tools within a letter. A key of 0 means that a tool has no letter, and
 * such tools form no group.
 */
#include "corvanthel_ui/tool.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tool_test {
namespace {

using corvanthel_ui::Tool;
using namespace corvanthel_ui;

TEST(Tool, TableOfIdentifiersLabelsAndKeys) {
  struct Row {
    const char* name;
    const char* label;
    char key;
  };
  // The row index becomes the Tool value below, so rows must stay in enumerator order and a new
  // tool needs its row at the matching place.
  const std::vector<Row> rows = {
      {"Move", "Move Tool", 'V'},
      {"RectMarquee", "Rectangular Marquee Tool", 'M'},
      {"EllipseMarquee", "Elliptical Marquee Tool", 'M'},
      {"Lasso", "Lasso Tool", 'L'},
      {"PolygonLasso", "Polygonal Lasso Tool", 'L'},
      {"MagneticLasso", "Magnetic Lasso Tool", 'L'},
      {"MagicWand", "Magic Wand Tool", 'W'},
      {"Crop", "Crop Tool", 'C'},
      {"Eyedropper", "Eyedropper Tool", 'I'},
      {"Ruler", "Ruler Tool", 'I'},
      {"Note", "Note Tool", 'I'},
      {"Count", "Count Tool", 'I'},
      {"Brush", "Brush Tool", 'B'},
      {"Pencil", "Pencil Tool", 'B'},
      {"MixerBrush", "Mixer Brush Tool", 'B'},
      {"Eraser", "Eraser Tool", 'E'},
      {"BackgroundEraser", "Background Eraser Tool", 'E'},
      {"MagicEraser", "Magic Eraser Tool", 'E'},
      {"Gradient", "Gradient Tool", 'G'},
      {"PaintBucket", "Paint Bucket Tool", 'G'},
      {"Type", "Horizontal Type Tool", 'T'},
      {"VerticalType", "Vertical Type Tool", 'T'},
      {"Hand", "Hand Tool", 'H'},
      {"Zoom", "Zoom Tool", 'Z'},
      {"SpotHealing", "Spot Healing Brush Tool", 'J'},
      {"Healing", "Healing Brush Tool", 'J'},
      {"Patch", "Patch Tool", 'J'},
      {"ContentAwareMove", "Content-Aware Move Tool", 'J'},
      {"CloneStamp", "Clone Stamp Tool", 'S'},
      {"HistoryBrush", "History Brush Tool", 'Y'},
      {"Blur", "Blur Tool", 0},
      {"Sharpen", "Sharpen Tool", 0},
      {"Smudge", "Smudge Tool", 0},
      {"Dodge", "Dodge Tool", 'O'},
      {"Burn", "Burn Tool", 'O'},
      {"Sponge", "Sponge Tool", 'O'},
      {"QuickSelection", "Quick Selection Tool", 'W'},
      {"ObjectSelection", "Object Selection Tool", 'W'},
      {"Pen", "Pen Tool", 'P'},
      {"FreeformPen", "Freeform Pen Tool", 'P'},
      {"CurvaturePen", "Curvature Pen Tool", 'P'},
      {"AddAnchorPoint", "Add Anchor Point Tool", 0},
      {"DeleteAnchorPoint", "Delete Anchor Point Tool", 0},
      {"ConvertPoint", "Convert Point Tool", 0},
      {"PathSelection", "Path Selection Tool", 'A'},
      {"DirectSelection", "Direct Selection Tool", 'A'},
      {"Rectangle", "Rectangle Tool", 'U'},
      {"EllipseShape", "Ellipse Tool", 'U'},
      {"Triangle", "Triangle Tool", 'U'},
      {"Polygon", "Polygon Tool", 'U'},
      {"Line", "Line Tool", 'U'},
      {"CustomShape", "Custom Shape Tool", 'U'},
      {"Slice", "Slice Tool", 'C'},
      {"SliceSelect", "Slice Select Tool", 'C'},
  };
  // Has to hold before the loop: it keeps every cast index within the built-in tools and shows
  // that none lacks a row.
  ASSERT_EQ(rows.size(), kToolCount);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Tool t = static_cast<Tool>(i);
    EXPECT_EQ(name(t), rows[i].name) << i;
    EXPECT_EQ(label(t), rows[i].label) << i;
    EXPECT_EQ(key(t), rows[i].key) << i;
    // The JSON form is the identifier, not the label or the enum's number.
    EXPECT_EQ(to_json(t), corvanthel_base::json::Value(rows[i].name)) << i;
    // Every identifier and label finds its own tool, except where an earlier tool's folded
    // identifier is the same text.
    EXPECT_EQ(tool_from_name(rows[i].name), t) << rows[i].name;
  }
}

TEST(Tool, FromNameFoldsAsciiAndDropsSeparators) {
  // Case, spaces, hyphens and underscores do not count, so "BRUSH-TOOL" and "brush_tool" both
  // match the label "Brush Tool". Short forms such as "rect" work too, but "marquee" alone names
  // no tool. "ellipse tool" finds EllipseShape because that is its label, while plain "ellipse"
  // goes to the marquee. Text made only of separators folds to nothing and must match nothing.
  const std::vector<std::pair<std::string, std::optional<Tool>>> cases = {
      {"brush", Tool::Brush},
      {"Brush Tool", Tool::Brush},
      {"brush_tool", Tool::Brush},
      {"BRUSH-TOOL", Tool::Brush},
      {"rect", Tool::RectMarquee},
      {"rect marquee", Tool::RectMarquee},
      {"rectangular marquee tool", Tool::RectMarquee},
      {"ellipse", Tool::EllipseMarquee},  // before EllipseShape
      {"ellipse tool", Tool::EllipseShape},
      {"EllipseShape", Tool::EllipseShape},
      {"type", Tool::Type},
      {"horizontal type tool", Tool::Type},
      {"Content-Aware Move", Tool::ContentAwareMove},
      {"content-aware move tool", std::nullopt},
      {"marquee", std::nullopt},
      {"", std::nullopt},
      {" -_ ", std::nullopt},
      {"BRÜSH", std::nullopt},  // only ASCII letters fold
      {"brüsh", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(tool_from_name(text), want) << text;
}

TEST(Tool, KeyGroupsCollectToolsSharingALetter) {
  // The group includes the tool that was asked about, in its place in the enum order.
  EXPECT_EQ(key_group(Tool::RectMarquee),
            (std::vector<Tool>{Tool::RectMarquee, Tool::EllipseMarquee}));
  // Asking with the last member gives the same list as its order in the enum: MagicWand comes
  // first, although the toolbar's slot starts with ObjectSelection.
  EXPECT_EQ(key_group(Tool::ObjectSelection),
            (std::vector<Tool>{Tool::MagicWand, Tool::QuickSelection, Tool::ObjectSelection}));
  EXPECT_EQ(key_group(Tool::Crop), (std::vector<Tool>{Tool::Crop, Tool::Slice, Tool::SliceSelect}));
  // The six are Rectangle, EllipseShape, Triangle, Polygon, Line and CustomShape, all on U.
  EXPECT_EQ(key_group(Tool::Line).size(), 6u);
  // Blur, Sharpen and Smudge share the key 0, so grouping by equal keys alone would wrongly put
  // them together.
  EXPECT_TRUE(key_group(Tool::Blur).empty());
  // 19 distinct letters.
  std::set<char> letters;
  // Leaves out the tools without a letter; otherwise their 0 would count as a twentieth entry in
  // the set.
  for (Tool t : all_tools())
    if (key(t) != 0) letters.insert(key(t));
  EXPECT_EQ(letters.size(), 19u);
}

}  // namespace
}  // namespace tool_test
