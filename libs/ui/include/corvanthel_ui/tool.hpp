// The interface's 54 built-in canvas tools, numbered 0 to 53 in toolbar order: the rows of the
// tool table (which may hold tools added after them), with their identifiers (the JSON form),
// English labels and shortcut letters; the lookup by a typed name and the groups of tools that
// share a shortcut letter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"

namespace corvanthel_ui {

enum class Tool : std::uint8_t {
  Move,
  RectMarquee,
  EllipseMarquee,
  Lasso,
  PolygonLasso,
  MagneticLasso,
  MagicWand,
  Crop,
  Eyedropper,
  Ruler,
  Note,
  Count,
  Brush,
  Pencil,
  MixerBrush,
  Eraser,
  BackgroundEraser,
  MagicEraser,
  Gradient,
  PaintBucket,
  Type,
  VerticalType,
  Hand,
  Zoom,
  SpotHealing,
  Healing,
  Patch,
  ContentAwareMove,
  CloneStamp,
  HistoryBrush,
  Blur,
  Sharpen,
  Smudge,
  Dodge,
  Burn,
  Sponge,
  QuickSelection,
  ObjectSelection,
  Pen,
  FreeformPen,
  CurvaturePen,
  AddAnchorPoint,
  DeleteAnchorPoint,
  ConvertPoint,
  PathSelection,
  DirectSelection,
  Rectangle,
  EllipseShape,
  Triangle,
  Polygon,
  Line,
  CustomShape,
  Slice,
  SliceSelect,
};
inline constexpr std::size_t kToolCount = 54;

// The tool the interface starts with, and the default wherever a tool is yet to be chosen; named
// beside the tool table, the one place that names tools.
[[nodiscard]] Tool starting_tool();

// The English label ("Move Tool", …).
[[nodiscard]] std::string_view label(Tool tool);
// The identifier ("RectMarquee"): the JSON form and the debug text.
[[nodiscard]] std::string_view name(Tool tool);
// The upper-case shortcut letter, or 0 for a tool without one.
[[nodiscard]] char key(Tool tool);
// Every tool, in table order.
[[nodiscard]] std::vector<Tool> all_tools();

// The tool a typed name means: ASCII letters folded to lower case, spaces, hyphens and
// underscores dropped, then compared in table order with each tool's identifier, its identifier
// without "marquee" and its label without spaces. None when nothing matches.
[[nodiscard]] std::optional<Tool> tool_from_name(std::string_view text);

// The tools whose shortcut letter equals `tool`'s, in table order; empty for a tool without one.
[[nodiscard]] std::vector<Tool> key_group(Tool tool);

// The identifier as a JSON string.
[[nodiscard]] corvanthel_base::json::Value to_json(Tool tool);

}  // namespace corvanthel_ui
