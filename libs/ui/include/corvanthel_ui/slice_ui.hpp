// The Slice and Slice Select tools: drawing, selecting and moving web slices on the canvas, the
// slice overlay with its numbered labels, the options bar with Promote, Divide, Delete and Slice
// Options, and the hit test over the resolved slices. Every change is a slice command run
// through the command door. Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/slices.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Context;
class Painter;
class Ui;
struct Color32;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::canvas {
struct ToolEvent;
struct ViewXform;
}  // namespace corvanthel_ui::canvas

namespace corvanthel_ui::slice_ui {

// The gesture in progress.
enum class SliceDragKind : std::uint8_t { Draw = 0, Move = 1, Idle = 2 };

// The tools' state, one per application: the selected slice by display number and the gesture.
struct SliceToolState {
  std::optional<std::uint64_t> selected;
  SliceDragKind drag = SliceDragKind::Idle;
  std::uint32_t moving_id = 0;
  std::array<double, 2> press = {0.0, 0.0};
  std::array<double, 2> current = {0.0, 0.0};
  std::array<std::int32_t, 4> start_rect = {0, 0, 0, 0};  // x0, y0, x1, y1
  bool hide_auto = false;
  friend bool operator==(const SliceToolState&, const SliceToolState&) = default;
};

// The resolved slices of the document snapshot last drawn: resolved again only when the
// snapshot changes, not every frame.
class ResolvedCache {
 public:
  [[nodiscard]] const std::vector<corvanthel_doc::slices::ResolvedSlice>& get(
      const std::shared_ptr<const corvanthel_doc::Document>& doc) const;
  // How many times the slices were resolved.
  [[nodiscard]] std::uint64_t resolves() const { return resolves_; }

 private:
  mutable std::weak_ptr<const corvanthel_doc::Document> doc_;
  mutable std::vector<corvanthel_doc::slices::ResolvedSlice> slices_;
  mutable std::uint64_t resolves_ = 0;
};

// The slice under a document point: the highest-ranked of the resolved slices holding the
// floored pixel (rank: the 1-based place of its id in the stored list, 0 without one; ties go to
// the later one); none when no slice holds it.
[[nodiscard]] std::optional<corvanthel_doc::slices::ResolvedSlice> slice_at(
    const corvanthel_doc::Document& doc, double x, double y);

// A press, drag or release on the canvas; true while the Slice or Slice Select tool is active
// (the event is consumed even when nothing happens).
bool pointer(const EditContext& c, const canvas::ToolEvent& e);

// The id of the selected slice; with `promote` an automatic slice is made a user slice first.
[[nodiscard]] std::optional<std::uint32_t> selected_id(const EditContext& c, bool promote);

// Opens the Slice Options dialog of the selected slice: {"dialog": id}, or why not.
[[nodiscard]] corvanthel_base::Expected<corvanthel_base::json::Value, std::string> open_options(
    const EditContext& c);

// The options bar of the two tools; false (nothing drawn) for any other tool.
bool options_bar(const EditContext& c, corvanthel_uikit::Ui& ui, Tool tool);

// The slice colour of a "#rrggbb" preference: leading "#" skipped, exactly six hexadecimal
// digits, else #38b5ff.
[[nodiscard]] std::array<std::uint8_t, 3> slice_color(std::string_view text);

// The number label of a slice: at least two digits, " ▪" after a layer-based slice's.
[[nodiscard]] std::string number_label(const corvanthel_doc::slices::ResolvedSlice& slice);

// Draws the slices, their numbers, the selection and the gesture over the active canvas.
void draw_overlay(const DocumentsView& view, corvanthel_uikit::Context& ctx,
                  const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf);

// The Slice tools' selection and gesture: the tool's row of the interface's gesture rows.
[[nodiscard]] SliceToolState& slice_tool(AppInterface& ui);
[[nodiscard]] const SliceToolState& slice_tool(const AppInterface& ui);
// The resolved slices the overlay draws: the tool's row of the interface's gesture rows.
[[nodiscard]] ResolvedCache& slice_cache(AppInterface& ui);
[[nodiscard]] const ResolvedCache& slice_cache(const AppInterface& ui);

}  // namespace corvanthel_ui::slice_ui
