// Glyph outlines and rendering: the transform of each laid-out glyph, hinted outlines cached per
// render, vector outlines of a whole layout, and the rasterising of a layout into layer pixels
// with its anti-alias method, faux bold, decorations and warp. No state between calls, no lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "corvanthel_doc/text.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_text/layout.hpp"
#include "corvanthel_text/outline.hpp"
#include "corvanthel_text/raster.hpp"
#include "corvanthel_text/warp.hpp"

namespace corvanthel_text::render {

using raster::Affine;

// The transform from a glyph's font pixel space (y up) into layout space: horizontal and
// vertical scale, baseline shift, synthetic skew plus 12° of faux italic, and the turn of
// vertical and on-path glyphs. `extra_skew` is the face's synthetic skew in degrees.
[[nodiscard]] Affine glyph_xform(const layout::TextLayout& layout, const layout::PlacedGlyph& glyph,
                                 float extra_skew);

// One recorded outline operation: verb 0 move, 1 line, 2 quadratic, 3 cubic, 4 close.
struct Seg {
  std::uint32_t verb = 0;
  std::array<float, 6> pts{};
  friend bool operator==(const Seg&, const Seg&) = default;
};

class SegRec final : public OutlineSink {
 public:
  void move_to(float x, float y) override { segs.push_back({0, {x, y}}); }
  void line_to(float x, float y) override { segs.push_back({1, {x, y}}); }
  void quad_to(float cx, float cy, float x, float y) override {
    segs.push_back({2, {cx, cy, x, y}});
  }
  void cubic_to(float a, float b, float c, float d, float x, float y) override {
    segs.push_back({3, {a, b, c, d, x, y}});
  }
  void close() override { segs.push_back({4, {}}); }
  std::vector<Seg> segs;
};

struct PathEl {
  enum class Kind : std::uint8_t { MoveTo, LineTo, QuadTo, CurveTo, ClosePath };
  Kind kind = Kind::MoveTo;
  std::array<corvanthel_geom::Point, 3> p{};
};

// Records outline operations as path elements in document space: glyph transform, warp, then
// the layer transform.
class Recorder final : public OutlineSink {
 public:
  Recorder(const Affine& glyph_transform, const Affine& transform,
           const corvanthel_geom::warp::StyleWarp* warp)
      : glyph_transform_(glyph_transform), transform_(transform), warp_(warp) {}
  void move_to(float x, float y) override;
  void line_to(float x, float y) override;
  void quad_to(float cx, float cy, float x, float y) override;
  void cubic_to(float a, float b, float c, float d, float x, float y) override;
  void close() override;
  std::vector<PathEl> path;

 private:
  corvanthel_geom::Point map(float x, float y) const;
  Affine glyph_transform_;
  Affine transform_;
  const corvanthel_geom::warp::StyleWarp* warp_;
};

// Hinting instances and hinted outlines of one render.
class Hinted {
 public:
  Hinted();
  ~Hinted();
  // The hinted outline of a glyph in pixels of the face's size (y up); nothing when the glyph is
  // to be drawn unhinted. Mode 1 is the LCD-optimised and mode 2 the light hinting.
  [[nodiscard]] const std::vector<Seg>* outline(int mode, std::uint32_t face_index,
                                                const layout::GlyphFace& face, std::uint32_t glyph);
  // Number of hinting instances made (one per face index met).
  [[nodiscard]] std::size_t instance_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The unhinted outlines of every inked glyph as paths in document space, optionally warped.
[[nodiscard]] std::vector<std::vector<PathEl>> outlines(const layout::TextLayout& layout,
                                                        const Affine& transform,
                                                        const warp::Warp* warp);

// Warps the lines it receives in layout space, in pieces of a thirty-second of the warp box's
// smaller side (at least half a pixel, at most 256 pieces), then maps them by `transform`.
class WarpSink final : public raster::LineSink {
 public:
  WarpSink(raster::LineSink& sink, const corvanthel_geom::warp::StyleWarp& warp,
           const Affine& transform)
      : sink_(sink), warp_(warp), transform_(transform) {}
  void line(raster::Pt from, raster::Pt to) override;

 private:
  raster::LineSink& sink_;
  const corvanthel_geom::warp::StyleWarp& warp_;
  Affine transform_;
};

// The warp of a layer over its text box (the PSD box kept for the same text, else the lines).
[[nodiscard]] std::optional<warp::Warp> layout_warp(const layout::TextLayout& layout,
                                                    const corvanthel_doc::text::TextLayer& layer);

// The inked rectangle in document pixels, one pixel of margin on every side; (0, 0, 0, 0) when
// there is no ink or it is too large.
[[nodiscard]] corvanthel_geom::Rect ink_rect_warped(const layout::TextLayout& layout,
                                                    const Affine& transform,
                                                    const warp::Warp* warp);
[[nodiscard]] corvanthel_geom::Rect ink_rect_fitted(const layout::TextLayout& layout,
                                                    const Affine& transform, const warp::Warp* warp,
                                                    int hinting, Hinted& hinted);

struct Rendered {
  corvanthel_geom::Rect bounds;
  corvanthel_raster::Surface surface;
};

// The ink of a layout as coverage, 0 to 1 by the anti-alias rule of `method`, over `bounds`
// (rows from the top): for text of one opaque colour, the alpha `rasterize_warped` gives.
struct Coverage {
  corvanthel_geom::Rect bounds;
  std::vector<float> values;
};
[[nodiscard]] Coverage coverage_warped(const layout::TextLayout& layout, const Affine& transform,
                                       std::uint8_t method, const warp::Warp* warp);

// The layout's pixels at their document positions in `format`'s sample type and colour mode
// (with alpha), anti-aliased by `method` (the ordinal of the layer's anti-alias method).
[[nodiscard]] Rendered rasterize_warped(const layout::TextLayout& layout, const Affine& transform,
                                        const corvanthel_raster::PixelFormat& format,
                                        std::uint8_t method, const warp::Warp* warp);

}  // namespace corvanthel_text::render
