// A Brush or Pencil stroke shown while it is drawn: rendered bit by bit into a private copy of
// the active document, never into the session's documents and never as an undo step. The canvas
// starts one at the press, pushes each batch of pointer samples and shows its document; at the
// release it sends the stroke command with the whole point list and this stroke's seed, so that
// the committed dabs repeat the ones shown, and drops the live stroke.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_paint/dynamics.hpp"

namespace corvanthel_engine {

class Session;

class LiveStroke {
 public:
  using StrokePoint = corvanthel_paint::dynamics::StrokePoint;

  // Starts a stroke of "paint.stroke" or "paint.pencil" with the parameters the command will be
  // sent with at the end ("points" so far, "erase", "zoom", "target", the Pencil's "autoErase"):
  // the command's own refusals, and nothing kept on failure. The first points are drawn at once.
  [[nodiscard]] static Result<LiveStroke> begin_with(const Session& session,
                                                     std::string_view command,
                                                     const corvanthel_base::json::Value& params);

  LiveStroke(LiveStroke&&) noexcept;
  LiveStroke& operator=(LiveStroke&&) noexcept;
  ~LiveStroke();

  // Draws further samples (an empty batch redraws the unfinished tail): the area of the working
  // document that changed. On failure the stroke keeps the samples and should be dropped.
  [[nodiscard]] Result<corvanthel_geom::Rect> push(std::span<const StrokePoint> points);

  // The working document: the active document at the start with the stroke drawn so far.
  [[nodiscard]] std::shared_ptr<const corvanthel_doc::Document> document() const;
  // The seed the stroke's dabs were drawn with, to send with the finished stroke.
  [[nodiscard]] std::uint64_t seed() const;
  // Where the last update drew the unfinished tail; empty before any.
  [[nodiscard]] corvanthel_geom::Rect last_rect() const;
  // What the first points changed when the stroke began.
  [[nodiscard]] corvanthel_geom::Rect begin_damage() const;

 private:
  struct State;
  explicit LiveStroke(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace corvanthel_engine
