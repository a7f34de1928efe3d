// The Move tool's drag of layers: while it is under way the canvas shows the selected layers
// moved by the drag's whole-pixel offset, on a copy of the document that the engine moves with
// the command's own code; the release turns the offset into one "layer.translate" of the
// selected layers, and a canvas that already shows the moved copy keeps it as the moved
// document's display. Interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_ui/cpu_canvas.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_ui::move_ui {

// The live preview of a Move drag, built for one document at one revision: the offsets
// previewed since, newest last, each with the rectangle where its copy differs from the
// document (none: anywhere, or the engine refused that move), and the copy of the newest
// offset (none when refused). Entry j is the application's move preview number `base` + j + 1,
// which names it on the canvas; numbers are never reused.
struct MovePreview {
  std::vector<std::array<std::int32_t, 2>> offsets;
  std::vector<std::optional<corvanthel_geom::Rect>> changed;
  std::uint64_t doc = 0;
  std::uint64_t revision = 0;
  std::shared_ptr<const corvanthel_doc::Document> snapshot;
  std::uint64_t base = 0;
};

// The display key of the application's n-th move preview (n from 1).
[[nodiscard]] constexpr std::uint64_t preview_key(std::uint64_t n) {
  return (std::uint64_t{1} << 39) + n;
}

// The largest offset, either way, that a preview or its comparison with a release holds.
inline constexpr double kOffsetBound = 10'000'000.0;

// The whole-pixel offset of the Move tool's layer drag under way (the drag's last point minus
// its press, rounded, halves away from zero, held to ±`kOffsetBound`); none without such a
// drag or while a transform session is open.
[[nodiscard]] std::optional<std::array<std::int32_t, 2>> drag_offset(const AppInterface& ui);

// What the canvas shows of open document `index` during a Move drag: the engine's moved copy
// at the drag's offset, made once per offset, with its key and what each preview changed;
// none when the document is not the active one, the offset is (0, 0) or the engine refuses
// the move. Without a Move drag the preview is dropped.
[[nodiscard]] std::optional<canvas::ShownInstead> shown(AppInterface& ui, const AppDocuments& docs,
                                                        std::size_t index);

// Ends a Move drag with its offset: takes the preview out, then sends "layer.translate" with
// {"dx", "dy"} (no "layer", so every selected layer moves and linked layers follow) unless both
// are 0; a failure goes to the status bar. When it succeeds and the preview's newest copy was
// made at that offset on the revision the command changed, the canvas textures showing that
// copy count as showing the moved document, which is not drawn again.
void finish(const GestureContext& c, double dx, double dy);

// The Move drag's live preview; none outside such a drag: the tool's row of the interface's gesture
// rows.
[[nodiscard]] std::optional<MovePreview>& move_preview(AppInterface& ui);
[[nodiscard]] const std::optional<MovePreview>& move_preview(const AppInterface& ui);
// How many Move previews were ever made: the tool's row of the interface's gesture rows.
[[nodiscard]] std::uint64_t& move_previews_made(AppInterface& ui);
[[nodiscard]] const std::uint64_t& move_previews_made(const AppInterface& ui);

}  // namespace corvanthel_ui::move_ui
