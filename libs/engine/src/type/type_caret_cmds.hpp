// Caret and text geometry queries of type layers: the character under a canvas point
// ("type.hitTest"), the caret of a character index in document pixels ("type.caret") and where
// the caret goes by a word, a line or to an edge ("type.navigate"). Each call lays the layer out
// afresh and answers through the layer's transform, so rotated, scaled and vertical type answer
// alike. Nothing is changed and nothing is kept between calls.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_doc/text.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_text/layout.hpp"

namespace corvanthel_engine::type_caret_cmds {

// Everything one query needs about one type layer.
struct Frame {
  std::string text;
  corvanthel_text::layout::TextLayout layout;
  corvanthel_geom::Affine transform;
  LayerId layer;
  std::optional<Rect> pixels;  // the rendered pixels' content bounds, when not empty

  // The text-space point under a document point (the point itself under a transform that
  // collapses the plane).
  [[nodiscard]] std::array<float, 2> to_text(double x, double y) const;
  // True when the document point lies on the laid-out lines or on the rendered pixels (edges
  // included).
  [[nodiscard]] bool contains(double x, double y) const;
};

// The frame of layer `id` of `doc`: no such layer, or "layer {} is a {} layer, not a type
// layer" naming `command`.
[[nodiscard]] Result<Frame> frame(const Document& doc, LayerId id, std::string_view command);
// The line holding a byte offset: the first whose range includes it, else the last; 0 without
// lines.
[[nodiscard]] std::size_t line_of(const corvanthel_text::layout::TextLayout& layout,
                                  std::size_t offset);

// The three records in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::type_caret_cmds
