// The canvas's live stroke: the engine's live stroke of the Brush, Pencil or Eraser drag in
// progress, fed with the drag's points as they come, and the areas it painted that the display
// has yet to redraw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "corvanthel_engine/live_stroke.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_ui {
struct EditContext;
struct GestureContext;
}

namespace corvanthel_ui::canvas {

struct LivePaint {
  corvanthel_engine::LiveStroke stroke;
  // Every area painted since the stroke began, in order; a display has drawn some prefix.
  std::vector<corvanthel_geom::Rect> damage;
  std::uint64_t doc = 0;       // the id of the document painted on
  std::uint64_t revision = 0;  // its revision when the stroke began
  // The display key of the working document: 2^44 + (n mod 2^24) × 2^20 for the n-th stroke.
  std::uint64_t token = 0;
  std::size_t fed = 0;  // how many drag points the engine has
};

// Starts the live stroke of the drag in progress as the stroke command `command` with the
// parameters it will be sent with (`auto_erase`: its tool asks for the auto-erase option); none
// without a document or a drag, or when the engine refuses it.
[[nodiscard]] std::shared_ptr<LivePaint> begin_live_stroke(const EditContext& c,
                                                           std::string_view command,
                                                           bool auto_erase);
struct Drag;
// After the stroke command of `live` succeeded: the display textures that showed the stroke
// count as showing the committed document, so that it is not drawn a second time.
void shown_as_document(const GestureContext& c, const LivePaint& live);
// Pushes the points of `drag` not yet fed; a refusal drops the live stroke.
void feed_live_stroke(const EditContext& c, const Drag& drag);

// What a display texture last showed of a document: its revision, its combined key (the
// display conversion's signature XOR the display key), and the live stroke it showed (token 0:
// none) with how many of that stroke's painted areas it has drawn.
struct ShownLive {
  std::uint64_t revision = 0;
  std::uint64_t key = 0;
  std::uint64_t token = 0;
  std::size_t seen = 0;
};

// Where the working document of `painting`, shown under `combined` at the revision the texture
// shows, differs from what `shown` holds: the areas painted after those drawn already, or all
// of them over the stored document (`canvas_display_key` alone); none when the texture must be
// drawn whole.
[[nodiscard]] std::optional<corvanthel_geom::Rect> live_damage(const LivePaint& painting,
                                                               const ShownLive& shown,
                                                               std::uint64_t combined,
                                                               std::uint64_t canvas_display_key);
// After the stroke command of `painting` succeeded at `revision`: what a texture that showed the
// stroke's working document shows of the committed one, at that revision when it had drawn
// every area.
[[nodiscard]] ShownLive committed(ShownLive shown, const LivePaint& painting,
                                  std::uint64_t revision);

}  // namespace corvanthel_ui::canvas
