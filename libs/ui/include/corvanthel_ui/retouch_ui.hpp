// What the retouching tools' rows share: the pieces of their options bars over the tool
// options, the command a finished stroke becomes (with the clone source paired in), the clone
// source set by an Alt-click, the Patch and Content-Aware Move drags of the selection with their
// offset held inside the canvas, and the Object Selection rectangle. Interface thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_ui/tool_events.hpp"

namespace corvanthel_uikit {
class Ui;
class Painter;
}
namespace corvanthel_ui::canvas {
struct ViewXform;
}
namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_ui::retouch_ui {

using Point = std::array<double, 2>;

// Pieces of the retouching tools' options bars, over the tool options: a label of the bar,
// translated, at 12 points; boxes of which exactly one is ticked, the one whose value `field`
// holds; a dropdown of `choices`; a number field held to [lo, hi]; the "Sample All Layers" box;
// the "Select Subject" button; a label with the display form of Alt in place of "{key}".
void opt(corvanthel_uikit::Ui& ui, std::string_view text);
void exclusive_boxes(corvanthel_uikit::Ui& ui, std::string& field,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> boxes);
using Choices = std::vector<std::pair<std::string, std::string_view>>;
void choice(corvanthel_uikit::Ui& ui, std::string_view id, std::string& field,
            const Choices& choices, float width);
void field(corvanthel_uikit::Ui& ui, float& value, float lo, float hi, std::string_view suffix,
           float width);
void sample_all(corvanthel_uikit::Ui& ui, ToolOptions& o);
void select_subject(const ToolMenuContext& c, corvanthel_uikit::Ui& ui);
void alt_label(corvanthel_uikit::Ui& ui, std::string_view text);
// The bars the Clone Stamp and the Healing Brush share, and the focus tools (Blur, Sharpen,
// Smudge) and the toning tools (Dodge, Burn) begin with.
void clone_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui);
void strength_bar(corvanthel_uikit::Ui& ui, ToolOptions& o);
void tone_bar(corvanthel_uikit::Ui& ui, ToolOptions& o);

// An Alt-click of the Clone Stamp or Healing Brush: the source point, rounded.
void set_source(const EditContext& c, double x, double y);
// Runs `command` with `params`; a failure shows in the status bar.
void run_reporting(const EditContext& c, std::string_view command,
                   corvanthel_base::json::Value params);
// A finished stroke of the toning tools (Dodge, Burn) and of the cloning ones (Clone Stamp,
// Healing Brush): `command` with their options and the stroke's points.
void tone_stroke(const EditContext& c, std::string_view command,
                 const corvanthel_base::json::Array& points);
void clone_stroke(const EditContext& c, std::string_view command,
                  const corvanthel_base::json::Array& points);
// Sends `command` with the stroke's `params` (its points first) and the paint target, the clone
// source (or the aligned offset) paired in for a tool that clones; a failure shows in the status
// bar.
void send_stroke(const EditContext& c, std::string_view command,
                 corvanthel_base::json::Object params, bool cloning);
// A Quick Selection stroke: its points as [x, y] pairs with the brush size, subtracting with Alt.
void quick_select(const EditContext& c, const corvanthel_base::json::Array& points,
                  canvas::Mods mods);
// The whole-pixel offset of a drag from `press` to `release`, held so that the selection's
// bounds stay inside the canvas.
[[nodiscard]] std::array<std::int32_t, 2> patch_offset(const DocumentsView& view, Point press,
                                                       Point release);
void finish_patch(const EditContext& c, Point press, Point release);
void finish_content_aware_move(const EditContext& c, Point press, Point release);
void finish_object_selection(const EditContext& c, Point press, Point release, canvas::Mods mods);
// Whether a press at `p` drags the selection (inside it, without Alt or Shift).
[[nodiscard]] bool patch_drags_selection(const EditContext& c, Point p, canvas::Mods mods);

// The live preview of a Patch drag: built for one document at one revision with one mode of
// the tool; one entry per preview rendered since (the offset as two 32-bit values in one word,
// dx in the high half, and the rectangle the preview changed), and the last preview. Entry j
// is the application's preview number `base` + j + 1, which names it on the canvas: numbers
// are never reused, so a preview rebuilt for another mode is never taken for an earlier one.
struct PatchPreview {
  std::string mode;
  std::vector<std::pair<std::uint64_t, corvanthel_geom::Rect>> previews;
  std::uint64_t doc = 0;
  std::uint64_t revision = 0;
  std::shared_ptr<const corvanthel_doc::Document> preview;
  std::uint64_t base = 0;
};

// The display key of the application's n-th patch preview.
[[nodiscard]] constexpr std::uint64_t patch_preview_key(std::uint64_t n) {
  return (std::uint64_t{1} << 38) + n;
}

// What the canvas shows of open document `index` while a Patch drag moves the selection: the
// engine's patch preview at the drag's offset (a grid of about 16384 cells, never finer than
// the zoom needs), rendered once per offset, with its key; none when the document is not the
// active one, no such drag is under way (the cache is then dropped), the offset is (0, 0) or
// the engine refuses the patch.
[[nodiscard]] std::pair<std::shared_ptr<const corvanthel_doc::Document>, std::uint64_t>
patch_display_doc(AppInterface& ui, const AppDocuments& docs, std::size_t index);
// What the patch preview under a display key changed on the stored document, grown by the
// reach of the layers' effects; none for a key of no preview in the cache.
[[nodiscard]] std::function<std::optional<corvanthel_geom::Rect>(std::uint64_t)> patch_changed(
    const AppInterface& ui);

// Where the clone-source marker stands for the cursor `cursor` (none without one): the sample
// point of the engine's active clone slot when it has a source (`clone_sample_point`), else the
// cursor plus the aligned offset when one is remembered, else the source point, else nothing.
[[nodiscard]] std::optional<Point> marker_point(const DocumentsView& view,
                                                std::optional<Point> cursor);
// The Clone Stamp's and Healing Brush's source marker over the canvas: a white cross on a dark
// one at the point that the stroke in progress, or the pointer, samples from.
void draw_source_marker(const DocumentsContext& c, const corvanthel_uikit::Painter& painter,
                        const canvas::ViewXform& xf);

// The Patch drag's live previews; none outside such a drag: the tool's row of the interface's
// gesture rows.
[[nodiscard]] std::optional<PatchPreview>& patch_preview(AppInterface& ui);
[[nodiscard]] const std::optional<PatchPreview>& patch_preview(const AppInterface& ui);
// How many Patch previews were ever rendered: the tool's row of the interface's gesture rows.
[[nodiscard]] std::uint64_t& patch_previews_made(AppInterface& ui);
[[nodiscard]] const std::uint64_t& patch_previews_made(const AppInterface& ui);

}  // namespace corvanthel_ui::retouch_ui
