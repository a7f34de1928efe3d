/*
 * Works out the rectangle a fill is laid out against and paints the fill's pixels. fill_frame
 * narrows the canvas by the layer's enabled masks, and render_fill takes a frame apart from the
 * rectangle it paints, so one fill can be rendered in pieces that share a layout.
 */
#include "corvanthel_compose/fill_layout.hpp"

#include <cmath>

#include "bounds.hpp"
#include "corvanthel_color/convert.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_doc/layer.hpp"
#include "detail.hpp"
#include "gradient_render.hpp"

namespace corvanthel_compose {

Rect fill_frame(const corvanthel_doc::Layer& layer, const Rect& canvas) {
  Rect f = canvas;
  if (const auto* fill = std::get_if<corvanthel_doc::Fill>(&layer.content.kind)) {
    // A gradient that is not aligned spans the whole canvas, whatever the masks.
    if (const auto* g = std::get_if<corvanthel_doc::Fill::Gradient>(&fill->kind); g && !g->align)
      return f;
  }
  if (layer.mask && layer.mask->enabled) {
    const std::vector<float> def = layer.mask->surface.default_pixel();
    // Only a mask that is 0 outside its stored pixels limits the layer to them. An empty
    // intersection is passed over, leaving the previous frame.
    if (!def.empty() && detail::stored_alpha(def[0]) == 0.0f) {
      const Rect i = f.intersect(bounds::content_bounds(layer.mask->surface));
      if (!i.is_empty()) f = i;
    }
  }
  if (layer.vector_mask && layer.vector_mask->enabled && !layer.vector_mask->path.inverted) {
    if (const auto cb = layer.vector_mask->path.control_bounds()) {
      // Rounded outwards, so a path from 10.2 to 20.7 gives 10 to 21.
      const Rect r{detail::floor_to_i32((*cb)[0]), detail::floor_to_i32((*cb)[1]),
                   detail::ceil_to_i32((*cb)[2]), detail::ceil_to_i32((*cb)[3])};
      const Rect i = f.intersect(r);
      if (!i.is_empty()) f = i;
    }
  }
  return f;
}

Buffer render_fill(const corvanthel_doc::Fill& fill, const Rect& rect, const Rect& frame,
                   const pattern::PreparedPatterns& patterns) {
  Buffer out = Buffer::transparent(rect);
  if (const auto* solid = std::get_if<corvanthel_doc::Fill::Solid>(&fill.kind)) {
    const auto& c = solid->color;
    std::array<float, 3> rgb;
    // Lab components are stored from 0 to 1: 0.5 becomes L 50, and 128/255 becomes a or b 0.
    if (c.mode == corvanthel_color::ColorMode::Lab)
      rgb = corvanthel_color::convert::lab_to_srgb_unclamped(
          c.c[0] * 100.0f, c.c[1] * 255.0f - 128.0f, c.c[2] * 255.0f - 128.0f);
    else
      rgb = c.to_rgb();
    const Rgba px{rgb[0], rgb[1], rgb[2], c.alpha};
    std::fill(out.pixels.begin(), out.pixels.end(), px);
  }
  if (!out.pixels.empty()) gradient_fill::render_into(fill, rect, frame, out.pixels.data());
  if (const auto* pat = std::get_if<corvanthel_doc::Fill::Pattern>(&fill.kind)) {
    // A missing or empty pattern leaves the fill transparent.
    if (const auto tile = patterns.get(pat->id, pat->name)) {
      // Placed by the frame, not by rect, so neighbouring pieces continue one tiling.
      const auto pl = pattern::Placement::make(frame, pat->link, pat->phase.first,
                                               pat->phase.second, pat->scale, pat->angle);
      out.pixels = pattern::render(*tile, pl, rect);
    }
  }
  return out;
}

}  // namespace corvanthel_compose
