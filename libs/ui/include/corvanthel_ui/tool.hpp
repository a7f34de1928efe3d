// The interface's tools, numbered 0 to 53 in the order of the tool list, with their English
// labels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvanthel_ui {

enum class Tool : std::uint8_t {
  Move,
  RectangularMarquee,
  EllipticalMarquee,
  Lasso,
  PolygonalLasso,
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
  HorizontalType,
  VerticalType,
  Hand,
  Zoom,
  SpotHealingBrush,
  HealingBrush,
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
  Ellipse,
  Triangle,
  Polygon,
  Line,
  CustomShape,
  Slice,
  SliceSelect,
};
inline constexpr std::size_t kToolCount = 54;

// The English label ("Move Tool", …).
[[nodiscard]] std::string_view label(Tool tool);

}  // namespace corvanthel_ui
