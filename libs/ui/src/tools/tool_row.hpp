// The canvas tools as rows of one table: per tool its identifier, label, shortcut letter and
// toolbar group, what it is (traits the shared canvas machinery asks about), the cursor it shows,
// its handlers of the pointer and the digit keys, its options bar and the context menu a
// secondary click opens. The canvas reads the row of the tool in use and never asks which tool
// that is, so a new tool is one file with its row's function and one line in the table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "canvas/cursor_choice.hpp"
#include "canvas/tool_feedback.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/brush_picker.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_ui/tool_events.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_uikit {
class Context;
class Painter;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {
struct ToolOptions;
namespace canvas {
struct ViewXform;
}
}  // namespace corvanthel_ui

namespace corvanthel_paint::brush {
struct BrushSettings;
}

namespace corvanthel_ui::tools {

// What the shared machinery asks of a tool.
enum Trait : std::uint32_t {
  kStroke = 1u << 0,           // paints a stroke; Shift-click draws on from the last one's end
  kLiveStroke = 1u << 1,       // the stroke shows while dragging
  kAltEyedropper = 1u << 2,    // an Alt-press samples the colour instead
  kAltSampleCursor = 1u << 3,  // the crosshair shows while Alt is held, for that sampling
  kSelectionMove = 1u << 4,    // a press inside the selection may move it
  kReposition = 1u << 5,   // the drag follows the pointer whole while the reposition key is held
  kPainting = 1u << 6,     // a brush tip: brush cursor, brush pop-up and resize drag
  kEveryMove = 1u << 7,    // takes every reported pointer position of a drag
  kMovesLayers = 1u << 8,  // moves layers and guides
  kPansView = 1u << 9,     // drags the view
  kZoomsView = 1u << 10,   // zooms the view
  kRightClickErases = 1u << 11,  // the right button may erase with it
  kSnapsAngle = 1u << 12,        // Shift keeps the drag at 45-degree steps
  kErases = 1u << 13,            // its stroke erases (and the pen's eraser end selects it)
  kAutoErase = 1u << 14,         // its stroke asks for the auto-erase option
  kEllipse = 1u << 15,           // its marquee is an ellipse
  kTipHardness = 1u << 16,       // the hardness keys step its brush tip's hardness
  kOutlineKeys = 1u << 17,       // while its outline is drawn, Escape drops it and Enter selects it
  kModifierLatches = 1u << 18,   // the keys latched in the Modifier Keys panel count as held
  // Its options bar draws from the current brush, the tool options and whether the Brush
  // Settings panel is open alone, so the bar is kept between frames while they stay.
  kKeptBar = 1u << 19,
  kClonesSource = 1u << 20,  // an Alt-press sets the clone source, whose marker follows the drag
  kPatchPreview = 1u << 21,  // a drag of the selection shows the engine's patch preview
  kShowsPaths = 1u << 22,  // the work path and the active shape's outline show while it is current
  kMarksKnots = 1u << 23,  // with their knots marked
  // With the command key held it works the anchors as Direct Selection does, and with Alt it
  // converts them.
  kBorrowsAnchors = 1u << 24,
  kSlices = 1u << 25,       // works the document's slices
  kDrawsSlices = 1u << 26,  // and draws new ones
  kCrops = 1u << 27,        // draws and edits the crop box
  // It paints the layer's pixels, so that a type, shape, smart-object or fill layer asks to be
  // rasterized first.
  kPaintsPixels = 1u << 28,
  kFreehandLasso = 1u << 29,  // its lasso follows the pointer freehand
};

// Where the brush outline shows a crosshair: by size and preference, always, with Alt or the
// preference (the retouch tools, whose Alt sets the source), or never.
enum class TipCrosshair : std::uint8_t { BySize, Always, WithAlt, Never };
// The selection-mode badge beside the cursor.
using tool_feedback::Badge;
// The context menu of a secondary click.
enum class ContextMenu : std::uint8_t { None, Selection, Path };
// What a finished drag turns into.
enum class Finish : std::uint8_t { None, Marquee, Stroke, Gradient, Lasso };
// What the canvas draws during the tool's drag; `Trail` shows where a brush that paints only at
// the release has been.
enum class Preview : std::uint8_t {
  None,
  MoveLine,
  Marquee,
  Box,
  Lasso,
  GradientLine,
  TypeBox,
  Trail
};

// How a pen tool's presses draw a path.
enum class PenKind : std::uint8_t { None, Clicks, Freeform, Curvature };
// An anchor tool: the anchors show for editing, and what a press on them does (nothing of its
// own, convert the point, select and drag it).
enum class AnchorMode : std::uint8_t { None, Shown, Convert, Direct };
// The shape a shape tool's drag makes.
enum class ShapeKind : std::uint8_t { None, Rectangle, Ellipse, Triangle, Polygon, Line, Custom };

// What an analysis tool measures.
enum class Measure : std::uint8_t { None, Ruler, Count, Note };
// A type tool's orientation.
enum class TextKind : std::uint8_t { None, Horizontal, Vertical };
// What of the tool's drag snaps: nothing, its points, its points and to the pixel grid when the
// preference asks for it.
enum class Snaps : std::uint8_t { None, Points, GridPoints };

// A press: handled by the tool, or on to the selection move and the tool's drag.
enum class Press : std::uint8_t { Done, Drag };

// What the options bar hands a tool's controls: the copy of the current brush they edit, which
// the bar commits after them, and the pick the brush preset chip made this frame.
struct BarBrush {
  corvanthel_paint::brush::BrushSettings& brush;
  std::optional<brush_picker::Pick> pick;
};

// A finished drag of the tool: the stroke's [x, y, pressure] points as the stylus reports them,
// where the drag began and ended, and the modifiers held at its end.
struct DragEnd {
  const corvanthel_base::json::Array& points;
  std::array<double, 2> start{};
  std::array<double, 2> end{};
  canvas::Mods mods;
};

struct ToolSpec {
  std::string_view name;   // the identifier: the JSON form and the debug text
  std::string_view label;  // the English label
  char key = 0;            // the upper-case shortcut letter, 0 for none
  std::string_view group;  // the toolbar slot it shares with the tools of the same group
  std::uint8_t slot_place = 0;  // its place among them, before the table order
  std::uint32_t traits = 0;
  TipCrosshair tip = TipCrosshair::BySize;
  Badge badge = Badge::None;
  ContextMenu menu = ContextMenu::None;
  Finish finish = Finish::None;
  Preview preview = Preview::None;
  std::uint8_t trail_shade = 60;  // the premultiplied grey (and alpha) of its stroke trail
  PenKind pen = PenKind::None;
  AnchorMode anchors = AnchorMode::None;
  ShapeKind shape = ShapeKind::None;
  Measure measure = Measure::None;
  TextKind text = TextKind::None;
  Snaps snaps = Snaps::None;
  std::string_view stroke_command = "paint.stroke";

  // The cursor over the canvas when it is not painting with a brush tip; none: a crosshair.
  canvas_cursor::Choice (*cursor)(const canvas_cursor::Inputs& in) = nullptr;
  // The press, a move of the drag and the release, in document pixels with the effective
  // modifiers. The drag and release handlers give true when they took the event.
  Press (*press)(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) = nullptr;
  bool (*drag)(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) = nullptr;
  bool (*release)(const EditContext& c, const canvas::ToolEvent& e) = nullptr;
  // A finished drag that the tool turns into its own command instead of the shared endings.
  void (*drag_end)(const EditContext& c, const DragEnd& d) = nullptr;
  // A double click on the canvas; true when the tool took it (else it is a click).
  bool (*double_click)(const EditContext& c) = nullptr;
  // The pointer over the canvas without a drag, in document pixels.
  void (*hover)(const EditContext& c, double x, double y, canvas::Mods mods) = nullptr;
  // A digit key: `fraction` of full strength, Shift held or not. True when the tool took it;
  // otherwise it sets the active layer's opacity (its fill with Shift).
  bool (*opacity_key)(const EditContext& c, bool shift, double fraction) = nullptr;
  // Draws over the active canvas after the document and the guides, each frame the tool is
  // current.
  void (*overlay)(const DocumentsContext& c, corvanthel_uikit::Context& ctx,
                  const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf) = nullptr;
  // The tool's controls in the options bar, with the bar's copy of the current brush to edit.
  void (*options_bar)(const ToolMenuContext& c, corvanthel_uikit::Ui& ui,
                      BarBrush& brush) = nullptr;

  [[nodiscard]] constexpr bool has(Trait t) const { return (traits & t) != 0; }
};

// ---- the table ----

// The row of `tool`.
[[nodiscard]] const ToolSpec& spec(Tool tool);
// Every row, in toolbar order.
[[nodiscard]] std::span<const ToolSpec* const> table();
// The first tool with the trait.
[[nodiscard]] std::optional<Tool> first_with(Trait trait);
// The tool whose row `row` is (one of the table's rows).
[[nodiscard]] Tool tool_of(const ToolSpec& row);

// The rows of the built-in tools, each in its tool's file.
const ToolSpec& ruler_tool();
const ToolSpec& count_tool();
const ToolSpec& type_tool();
const ToolSpec& vertical_type_tool();
const ToolSpec& custom_shape_tool();

// A tool added to the table after the built-in ones while it lives (a tool of a plug-in or a
// test), removed again in the reverse order of adding; the table keeps a pointer to `row`, which
// must outlive it.
class ExtraTool {
 public:
  explicit ExtraTool(const ToolSpec& row);
  ~ExtraTool();
  ExtraTool(const ExtraTool&) = delete;
  ExtraTool& operator=(const ExtraTool&) = delete;
  [[nodiscard]] Tool tool() const { return tool_; }

 private:
  Tool tool_;
};

// ---- what rows share ----

// The tool options the rows' bars and endings read and edit.
[[nodiscard]] ToolOptions& options(const ToolMenuContext& c);
[[nodiscard]] ToolOptions& options(const EditContext& c);

// Options-bar pieces of the selection tools: the feather field, the "Select and Mask…" button,
// the selection mode group, feather and anti-alias of the lassos with their hint.
void feather_field(corvanthel_uikit::Ui& ui, ToolOptions& o);
void select_and_mask_button(const ToolMenuContext& c, corvanthel_uikit::Ui& ui);
void marquee_options(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush& brush);
void lasso_options(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush& brush);

// The options bars of the painting, fill, navigation and type tools.
void brush_options(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush& brush);
void pencil_options(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush& brush);
void mixer_options(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush& brush);
void gradient_options(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush& brush);
void bucket_options(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush& brush);
void eyedropper_options(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush& brush);
void hand_options(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush& brush);
void zoom_options(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush& brush);
void type_options(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush& brush);

[[nodiscard]] canvas_cursor::Choice system_cursor(corvanthel_uikit::CursorIcon icon,
                                                  bool badge = true);
[[nodiscard]] canvas_cursor::Choice drawn_cursor(canvas_cursor::Drawn what, float size = 0.0f,
                                                 corvanthel_uikit::Vec2 hot = {});
// The tool's icon with the selection marks, 22 points.
[[nodiscard]] canvas_cursor::Choice marked_icon_cursor(const canvas_cursor::Inputs& in);
// The tool's icon with its tip at the pointer, 22 points.
[[nodiscard]] canvas_cursor::Choice tip_icon_cursor(const canvas_cursor::Inputs& in);
// The tool's icon with its hot spot at the spout, 22 points.
[[nodiscard]] canvas_cursor::Choice spout_icon_cursor(const canvas_cursor::Inputs& in);
// The type cursor, a crosshair with precise cursors.
[[nodiscard]] canvas_cursor::Choice text_cursor(const canvas_cursor::Inputs& in);
// The icon's hot spot at the tip of a pen or dropper (lower left).
inline constexpr corvanthel_uikit::Vec2 kIconTip{1.0f / 12.0f, 11.0f / 12.0f};

// The pointer of the two type tools: a press places the caret or grabs a box handle (or starts a
// new-text gesture), a drag selects or resizes the box, the release makes the new layer, a
// double-click selects a word, and the overlay shows the open edit.
Press type_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods);
bool type_drag(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods);
bool type_release(const EditContext& c, const canvas::ToolEvent& e);
bool type_double_click(const EditContext& c);
void type_overlay(const DocumentsContext& c, corvanthel_uikit::Context& ctx,
                  const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf);

// Digit keys: the brush's opacity (its flow with Shift), the brush's opacity only, the fill
// opacity, or ignored.
bool brush_opacity_or_flow(const EditContext& c, bool shift, double fraction);
bool brush_opacity(const EditContext& c, bool shift, double fraction);
bool fill_opacity(const EditContext& c, bool shift, double fraction);
bool keeps_opacity(const EditContext& c, bool shift, double fraction);

// Retouch tools: Alt sets the source (in the retouch tools' own code), so the press does nothing
// else.
Press alt_sets_source(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods);

// The Slice and Slice Select tools hand their pointer events and options bar to the slice module.
Press slice_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods);
bool slice_drag(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods);
bool slice_release(const EditContext& c, const canvas::ToolEvent& e);
void slice_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush& brush);

// The Ruler, Count and Note tools hand their pointer events and options bar to the analysis
// module.
Press analysis_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods);
bool analysis_move(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods);
bool analysis_release(const EditContext& c, const canvas::ToolEvent& e);
void analysis_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush& brush);

// The path and shape tools: the pen tools' press, drag and release (Direct
// Selection first, for the command and Alt presses it borrows), the anchor point tools' press,
// and the release of a shape or Path Selection drag.
Press pen_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods);
Press anchor_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods);
bool pen_drag(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods);
bool pen_release(const EditContext& c, const canvas::ToolEvent& e);
bool shape_release(const EditContext& c, const canvas::ToolEvent& e);

// The active view's zoom, 1 without one.
[[nodiscard]] double active_zoom(const DocumentsView& view);
// The fill parameters a click of the bucket or the wand shares.
[[nodiscard]] corvanthel_base::json::Object bucket_params(const ToolOptions& options,
                                                          const canvas::ToolEvent& e);

}  // namespace corvanthel_ui::tools

namespace corvanthel_ui::gradient_ui {

// The Gradient tool's preset picker in its options bar: a swatch of the current gradient
// whose click opens the gradients browser below it.
void picker(const ToolMenuContext& c, corvanthel_uikit::Ui& ui);
// Carries options changed since `before` into the gradient being edited on the canvas.
void options_changed(const ToolMenuContext& c, const ToolOptions& before);

}  // namespace corvanthel_ui::gradient_ui

namespace corvanthel_ui::type_tool {

// The type tools' options, filling the rest of the options bar.
void options_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui);

}  // namespace corvanthel_ui::type_tool
