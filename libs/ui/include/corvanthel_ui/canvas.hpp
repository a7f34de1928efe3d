// The document canvas's view transform and view upkeep, the zoom ladder, the dotted backdrop
// texture and the backdrop and checkerboard colours. Called on the interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Painter;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {

struct Tokens;
struct TransformContext;

namespace canvas {

using corvanthel_uikit::Color32;
using corvanthel_uikit::Rect;
using corvanthel_uikit::Vec2;

// The fields of a document's view that the canvas reads and writes, by reference: points per
// document pixel, the document point at the canvas centre, the document size the view last saw
// ((0, 0) before the first frame) and whether the next wide enough frame fits the document.
struct ViewRef {
  float& zoom;
  std::array<float, 2>& center;
  std::array<std::uint32_t, 2>& doc_size;
  bool& fit_pending;
};
// Any view record with those four fields.
template <class V>
[[nodiscard]] ViewRef view_ref(V& v) {
  return {v.zoom, v.center, v.doc_size, v.fit_pending};
}

// The width of the ruler bands along the top and left edges of an active canvas, in points.
inline constexpr float kRulerBand = 16.0f;

// How a canvas maps document pixels to screen points: the canvas rectangle, the zoom, the
// document point at the rectangle's centre, and a horizontal mirror.
struct ViewXform {
  Rect rect;
  float zoom = 1.0f;
  Vec2 center;
  bool flip = false;

  // The transform of a canvas drawn into `offered`: the rulers take a band along its top and
  // left edges.
  [[nodiscard]] static ViewXform for_canvas(Rect offered, float zoom, Vec2 center, bool flip,
                                            bool rulers);
  // The transform of the active document's canvas in this frame: the document area's
  // rectangle (less the ruler band when the rulers are on), the active view's zoom and centre
  // and the Flip Horizontal switch; none without an active document or its view.
  [[nodiscard]] static std::optional<ViewXform> active(const DocumentsView& view);
  [[nodiscard]] Vec2 to_screen(Vec2 doc) const;
  [[nodiscard]] std::array<double, 2> to_doc(Vec2 screen) const;
  // The screen rectangle of a document of `width` × `height` pixels (flipping swaps the
  // horizontal ends, so the smaller coordinates stay the minimum).
  [[nodiscard]] Rect doc_screen_rect(double width, double height) const;
  // The whole pixels that can appear in the canvas, widened by 2 on every side: minimum and
  // maximum corners, each coordinate within ±1,000,000,000 before widening.
  [[nodiscard]] std::array<std::int64_t, 4> visible_doc_rect() const;
  friend bool operator==(const ViewXform&, const ViewXform&) = default;
};

// The view upkeep at the start of a canvas frame for a document of `width` × `height` pixels
// shown in `canvas`: a document whose size changed is re-centred (a view seen for the first
// time keeps its centre), and a pending fit is applied once the canvas is wider than 50 points
// (the document within the canvas less 40 points, zoom 0.01 to 1). Unless `overscroll`, the view
// is then clamped to the image (`clamp_view`); returns whether that moved it.
bool view_upkeep(ViewRef view, std::uint32_t width, std::uint32_t height, Rect canvas,
                 bool overscroll);

// The zoom ladder, 0.01 to 32.
inline constexpr std::array<float, 22> kZoomLadder = {
    0.01f,   0.02f, 0.03f, 0.05f, 0.0667f, 0.1f, 0.125f, 0.1667f, 0.25f, 0.333f, 0.5f,
    0.6667f, 1.0f,  2.0f,  3.0f,  4.0f,    5.0f, 6.0f,   8.0f,    12.0f, 16.0f,  32.0f};
// The next zoom on the ladder: in (`direction` > 0) the smallest level above zoom × 1.001, else
// the largest level below zoom × 0.999; the ladder's end when there is none.
[[nodiscard]] float zoom_step(std::int32_t direction, float zoom);

// The 22 × 22 premultiplied dot tile of the dotted backdrop in the dot colour `c`.
[[nodiscard]] corvanthel_uikit::ColorImage dot_tile(Color32 c);
// The dot texture "canvas-dots" of the current theme, built once per theme kind and kept in
// the context's memory; drawn with texture coordinates (size / 22), it repeats every 22 points.
[[nodiscard]] corvanthel_uikit::TextureId dots(corvanthel_uikit::Context& ctx,
                                               const Tokens& tokens);
inline constexpr float kDotPeriod = 22.0f;

// The backdrop fill for the `canvasColor` preference, none for "default" (the dotted theme
// backdrop); "custom" reads `custom_hex`, #A0A0A0 when it does not parse.
[[nodiscard]] std::optional<Color32> backdrop_color(std::string_view canvas_color,
                                                    std::string_view custom_hex);
// The checkerboard cell in points for the `gridSize` preference; none for "none" (the document
// area is filled white) and for unknown values.
[[nodiscard]] std::optional<float> checker_cell(std::string_view grid_size);
// The two checkerboard colours for the `gridColors` preference; "custom" reads the two hex
// texts (#FFFFFF and #CCCCCC when they do not parse).
[[nodiscard]] std::array<Color32, 2> checker_colors(std::string_view grid_colors,
                                                    std::string_view custom_light,
                                                    std::string_view custom_dark);
// Marching ants along traced selection edges (document pixels: x0, y0, x1, y1): each edge on
// pixel centres as a white line with black dashes 4 points long and 4 apart, the pattern running
// on by screen position and moving 10 points a second (`time` in seconds). Edges outside the
// painter's clip rectangle are skipped.
void marching_ants_segments(const corvanthel_uikit::Painter& painter, const ViewXform& xform,
                            const std::vector<std::array<std::int32_t, 4>>& segments, double time);
// The black dashes of one snapped edge from `a` to `b` at ants phase `phase`: distances from
// `a` where each dash starts and ends.
[[nodiscard]] std::vector<std::array<float, 2>> ants_dashes(Vec2 a, Vec2 b, float phase);

// The checkerboard's 2 × 2 "checker" texture and the colour pair it was built from; rebuilt
// only when the pair changes.
struct CheckerCache {
  bool exists = false;
  std::array<std::uint8_t, 6> colors{};
  corvanthel_uikit::TextureHandle texture;
  std::uint64_t builds = 0;
};

// How far inside a rectangle drawn opaque over the backdrop the backdrop stops, in points: its
// edges, whose pixels the rectangle may cover only in part, keep the backdrop under them.
inline constexpr float kCoverMargin = 2.0f;
// `area` less `hole`: the bands above and below the hole across the whole width, then the sides
// between them, leaving out empty ones; `area` alone when the hole misses it.
[[nodiscard]] std::vector<Rect> pieces_around(Rect area, Rect hole);
// `r` shrunk by `kCoverMargin` and then to whole pixels at `pixels_per_point`; nothing when too
// small or at a fraction of a pixel a point.
[[nodiscard]] Rect covered_inside(Rect r, float pixels_per_point);
// The canvas backdrop for the `canvasColor` preference: the theme's backdrop with its dots
// every 22 points ("default"), else the colour of the table. `covered`, when given, is drawn
// opaque by the caller afterwards: the backdrop is left out inside it (`covered_inside`).
void paint_backdrop(corvanthel_uikit::Context& ctx, const corvanthel_uikit::Painter& painter,
                    Rect canvas, std::string_view canvas_color, std::string_view custom_hex,
                    const Tokens& tokens, std::optional<Rect> covered = std::nullopt);
// The document's drop shadow: its screen rectangle moved 8 points down, black at alpha 150,
// blurred over 28 points.
void paint_drop_shadow(const corvanthel_uikit::Painter& painter, Rect doc_rect);
// Under the document: opaque white without a checkerboard cell size, else the checkerboard
// of `colors` in cells of `cell` points starting at the document's top-left corner.
void paint_under_document(corvanthel_uikit::Context& ctx, const corvanthel_uikit::Painter& painter,
                          Rect doc_rect, std::optional<float> cell, std::array<Color32, 2> colors,
                          CheckerCache& cache);
// The document's display texture over its screen rectangle, mirrored with `flip`.
void paint_document_texture(const corvanthel_uikit::Painter& painter, Rect doc_rect,
                            corvanthel_uikit::TextureId texture, bool flip);
// The 1-point #141414 line just outside the document.
void paint_line_border(const corvanthel_uikit::Painter& painter, Rect doc_rect);

// "#rrggbb" or "rrggbb", opaque; none for anything else.
[[nodiscard]] std::optional<Color32> parse_hex(std::string_view text);

}  // namespace canvas
}  // namespace corvanthel_ui
