/*
 * Holds one constant table with the name, label and shortcut key of the tools, and answers lookups
 * in both directions. A Tool is cast to its position in the table and a position is cast back to a
 * Tool, so the order of the enum and the order of the rows must agree. The accessors read a single
 * row, while the searches walk the table from the front and let its order decide ties and results.
 * Nothing here changes at run time, so the calls need no order.
 */
#include "corvanthel_ui/tool.hpp"

#include <array>
#include <string>

namespace corvanthel_ui {

namespace {
struct Row {
  std::string_view name;
  std::string_view label;
  char key;
};

// A key of 0 means the tool has no shortcut. A surplus row does not compile, but a lacking one
// would leave an empty row at the end, so a new tool needs its row at the matching place.
constexpr std::array<Row, kToolCount> kRows = {{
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
}};

// The at call throws std::out_of_range for a value past the table.
const Row& row(Tool tool) { return kRows.at(static_cast<std::size_t>(tool)); }

// ASCII letters to lower case; other bytes as they are.
std::string fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return out;
}

// The part must not be empty: an empty one is found at 0 for ever and the loop would not end.
std::string without(std::string s, std::string_view part) {
  for (auto at = s.find(part); at != std::string::npos; at = s.find(part)) s.erase(at, part.size());
  return s;
}

std::string strip(std::string_view text, std::string_view drop) {
  std::string out;
  for (char c : text)
    if (drop.find(c) == std::string_view::npos) out.push_back(c);
  return out;
}
}  // namespace

std::string_view label(Tool tool) { return row(tool).label; }
std::string_view name(Tool tool) { return row(tool).name; }
char key(Tool tool) { return row(tool).key; }

std::vector<Tool> all_tools() {
  std::vector<Tool> out;
  out.reserve(kToolCount);
  for (std::size_t i = 0; i < kToolCount; ++i) out.push_back(static_cast<Tool>(i));
  return out;
}

std::optional<Tool> tool_from_name(std::string_view text) {
  const std::string wanted = strip(fold(text), " -_");
  if (wanted.empty()) return std::nullopt;
  for (std::size_t i = 0; i < kToolCount; ++i) {
    const std::string id = fold(kRows[i].name);
    // The first row that matches wins. "Ellipse" gives EllipseMarquee, whose id without "marquee"
    // is "ellipse", while "Ellipse Tool" becomes "ellipsetool" and matches the label of
    // EllipseShape.
    if (wanted == id || wanted == without(id, "marquee") ||
        wanted == strip(fold(kRows[i].label), " "))
      return static_cast<Tool>(i);
  }
  return std::nullopt;
}

std::vector<Tool> key_group(Tool tool) {
  std::vector<Tool> out;
  const char k = key(tool);
  // Without this return the tools with key 0 would form a group of their own.
  if (k == 0) return out;
  for (std::size_t i = 0; i < kToolCount; ++i)
    if (kRows[i].key == k) out.push_back(static_cast<Tool>(i));
  return out;
}

// Writes the name rather than the label or the number; tool_from_name reads that name back to the
// same tool.
corvanthel_base::json::Value to_json(Tool tool) { return corvanthel_base::json::Value(name(tool)); }

}  // namespace corvanthel_ui
