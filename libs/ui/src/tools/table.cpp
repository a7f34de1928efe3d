// The table of the canvas tools, in toolbar order: one line per tool, its row in the tool's own
// file.
#include <algorithm>
#include <vector>

#include "corvanthel_base/panic.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

// Each function is defined in its tool's own file. A declaration listed in the table below without
// a definition fails at link time.
const ToolSpec& move_tool();
const ToolSpec& rect_marquee_tool();
const ToolSpec& ellipse_marquee_tool();
const ToolSpec& lasso_tool();
const ToolSpec& polygon_lasso_tool();
const ToolSpec& magnetic_lasso_tool();
const ToolSpec& magic_wand_tool();
const ToolSpec& crop_tool();
const ToolSpec& eyedropper_tool();
const ToolSpec& ruler_tool();
const ToolSpec& note_tool();
const ToolSpec& count_tool();
const ToolSpec& brush_tool();
const ToolSpec& pencil_tool();
const ToolSpec& mixer_brush_tool();
const ToolSpec& eraser_tool();
const ToolSpec& background_eraser_tool();
const ToolSpec& magic_eraser_tool();
const ToolSpec& gradient_tool();
const ToolSpec& paint_bucket_tool();
const ToolSpec& type_tool();
const ToolSpec& vertical_type_tool();
const ToolSpec& hand_tool();
const ToolSpec& zoom_tool();
const ToolSpec& spot_healing_tool();
const ToolSpec& healing_tool();
const ToolSpec& patch_tool();
const ToolSpec& content_aware_move_tool();
const ToolSpec& clone_stamp_tool();
const ToolSpec& history_brush_tool();
const ToolSpec& blur_tool();
const ToolSpec& sharpen_tool();
const ToolSpec& smudge_tool();
const ToolSpec& dodge_tool();
const ToolSpec& burn_tool();
const ToolSpec& sponge_tool();
const ToolSpec& quick_selection_tool();
const ToolSpec& object_selection_tool();
const ToolSpec& pen_tool();
const ToolSpec& freeform_pen_tool();
const ToolSpec& curvature_pen_tool();
const ToolSpec& add_anchor_point_tool();
const ToolSpec& delete_anchor_point_tool();
const ToolSpec& convert_point_tool();
const ToolSpec& path_selection_tool();
const ToolSpec& direct_selection_tool();
const ToolSpec& rectangle_tool();
const ToolSpec& ellipse_shape_tool();
const ToolSpec& triangle_tool();
const ToolSpec& polygon_tool();
const ToolSpec& line_tool();
const ToolSpec& custom_shape_tool();
const ToolSpec& slice_tool();
const ToolSpec& slice_select_tool();

namespace {

// A function-local static is built on the first call, so code that runs during static
// initialization can use it too. A row's position is its Tool number: move_tool() is 0,
// rect_marquee_tool() is 1, and so on to 53. The order must therefore match the Tool enumerators,
// and a row inserted in the middle renumbers all those after it.
std::vector<const ToolSpec*>& rows() {
  static std::vector<const ToolSpec*> all = {
      &move_tool(),
      &rect_marquee_tool(),
      &ellipse_marquee_tool(),
      &lasso_tool(),
      &polygon_lasso_tool(),
      &magnetic_lasso_tool(),
      &magic_wand_tool(),
      &crop_tool(),
      &eyedropper_tool(),
      &ruler_tool(),
      &note_tool(),
      &count_tool(),
      &brush_tool(),
      &pencil_tool(),
      &mixer_brush_tool(),
      &eraser_tool(),
      &background_eraser_tool(),
      &magic_eraser_tool(),
      &gradient_tool(),
      &paint_bucket_tool(),
      &type_tool(),
      &vertical_type_tool(),
      &hand_tool(),
      &zoom_tool(),
      &spot_healing_tool(),
      &healing_tool(),
      &patch_tool(),
      &content_aware_move_tool(),
      &clone_stamp_tool(),
      &history_brush_tool(),
      &blur_tool(),
      &sharpen_tool(),
      &smudge_tool(),
      &dodge_tool(),
      &burn_tool(),
      &sponge_tool(),
      &quick_selection_tool(),
      &object_selection_tool(),
      &pen_tool(),
      &freeform_pen_tool(),
      &curvature_pen_tool(),
      &add_anchor_point_tool(),
      &delete_anchor_point_tool(),
      &convert_point_tool(),
      &path_selection_tool(),
      &direct_selection_tool(),
      &rectangle_tool(),
      &ellipse_shape_tool(),
      &triangle_tool(),
      &polygon_tool(),
      &line_tool(),
      &custom_shape_tool(),
      &slice_tool(),
      &slice_select_tool(),
  };
  return all;
}

}  // namespace

const ToolSpec& spec(Tool tool) {
  const auto& all = rows();
  const auto i = static_cast<std::size_t>(tool);
  // Catches the number of an extra tool whose row has been removed, as well as any cast from a bad
  // integer. With only the 54 built-in rows, 54 is the first number that panics.
  if (i >= all.size()) corvanthel_base::panic("no tool of that number in the table");
  return *all[i];
}

// The span views the vector's own storage. Adding an ExtraTool may reallocate it and removing one
// shortens it, so fetch the span again after either.
std::span<const ToolSpec* const> table() { return rows(); }

// Table order decides between several tools with the trait, so an extra tool is found only when no
// built-in one has it. Gives nullopt when no row matches.
std::optional<Tool> first_with(Trait trait) {
  const auto& all = rows();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i]->has(trait)) return static_cast<Tool>(i);
  return std::nullopt;
}

Tool tool_of(const ToolSpec& row) {
  const auto& all = rows();
  // Compares addresses, not contents: a copy of a row is not found and panics below.
  const auto at = std::ranges::find(all, &row);
  if (at == all.end()) corvanthel_base::panic("a tool row outside the table");
  return static_cast<Tool>(at - all.begin());
}

// The number is taken before the row is appended, so the old size is the new row's index: the
// first extra tool after the 54 built-in rows gets 54.
ExtraTool::ExtraTool(const ToolSpec& row) : tool_(static_cast<Tool>(rows().size())) {
  // The last row accepted arrives when the size is 254 and gets number 254.
  if (rows().size() >= 255) corvanthel_base::panic("the tool table is full");
  rows().push_back(&row);
}

ExtraTool::~ExtraTool() {
  auto& all = rows();
  // Pops only when this tool's row is the last one: tool 54 goes when the size is 55. That is why
  // extra tools have to be destroyed newest first.
  if (!all.empty() && static_cast<std::size_t>(tool_) + 1 == all.size()) all.pop_back();
}

}  // namespace corvanthel_ui::tools

namespace corvanthel_ui {

Tool starting_tool() { return Tool::Brush; }

}  // namespace corvanthel_ui
