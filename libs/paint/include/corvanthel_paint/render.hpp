// The brush context (a brush prepared once per stroke: tip pyramids and texture), the
// rasterising of one dab into coverage values, and the stroke renderer: a sparse map of 64 × 64
// coverage tiles that every dab of a stroke accumulates into, composited over the layer as it
// was before the stroke, so a stroke can be extended and re-composited any number of times.
//
// A context is immutable once built and its shared parts may be read from any thread; a
// renderer belongs to one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_paint/dynamics.hpp"
#include "corvanthel_paint/tile.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_paint::render {

using brush::BrushSettings;
using brush::MaskMode;
using corvanthel_color::PixelFormat;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
using dynamics::Dab;
using dynamics::StrokePoint;
using tile::Mips;

// A prepared texture: values in 0..1, row-major, brightness, contrast and inversion applied.
struct PatternImage {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<float> values;
};

// How a texture or second-tip value `t` at depth `d` modulates coverage `c`; 0..1.
[[nodiscard]] float mask_combine(MaskMode mode, float c, float t, float d);

class BrushContext {
 public:
  explicit BrushContext(const BrushSettings& settings);

  // The coverage of `dab` over `rect`, row-major, into `out` (cleared first); `dual` draws the
  // dual tip. Flow is applied.
  void rasterize(const Dab& dab, bool dual, const Rect& rect, std::vector<float>& out) const;
  // The rectangle that holds the whole footprint of `dab`.
  [[nodiscard]] Rect dab_box(const Dab& dab, bool dual) const;
  // The level of `mips` a dab of `radius` and `roundness` samples: the smallest that is still
  // at least as large as the dab.
  [[nodiscard]] static std::size_t level_for(const Mips& mips, float radius, float roundness);
  // The texture value at pixel (x, y), tiling the canvas from pixel (0, 0); 1 without an image.
  [[nodiscard]] static float texture_at(const PatternImage* image, std::int32_t x, std::int32_t y,
                                        float scale);

  // Whether the coverage of a dab depends on its centre only through the centre's offsets from
  // the pixel centres: no noise and no texture per tip, which are laid out on the canvas.
  [[nodiscard]] bool phase_only(bool dual) const;

  [[nodiscard]] const BrushSettings& settings() const { return settings_; }
  [[nodiscard]] const std::shared_ptr<const Mips>& tip() const { return tip_; }
  [[nodiscard]] const std::shared_ptr<const Mips>& dual_tip() const { return dual_tip_; }
  [[nodiscard]] const std::shared_ptr<const PatternImage>& texture() const { return texture_; }

 private:
  BrushSettings settings_;
  std::shared_ptr<const Mips> tip_;
  std::shared_ptr<const Mips> dual_tip_;
  std::shared_ptr<const PatternImage> texture_;
};

// The coverage of the last few dab shapes drawn, so that a dab at the same sub-pixel phase as an
// earlier one of the same shape takes its values instead of being rasterised again: with the
// centre at (X + fx, Y + fy), X and Y whole, every offset of a pixel centre from it is worked out
// from the pixel's column and row relative to X and Y and from fx and fy alone, exactly, so the
// values over the dab's box are the same bits wherever the box lies. A dab is drawn afresh when
// its context is not `phase_only` or its centre lies outside 0..2^30, where that does not hold.
// Dabs whose box holds more than `kEntryValues` values are drawn afresh too, so that what is
// kept stays within eight such boxes. A copy starts with nothing kept. Belongs to one thread at a
// time; every context it is given outlives it.
class DabMasks {
 public:
  static constexpr std::size_t kEntryValues = std::size_t{1} << 18;

  DabMasks() = default;
  DabMasks(const DabMasks&) {}
  DabMasks& operator=(const DabMasks& other) {
    if (this != &other) *this = DabMasks();
    return *this;
  }
  DabMasks(DabMasks&&) noexcept = default;
  DabMasks& operator=(DabMasks&&) noexcept = default;
  ~DabMasks() = default;

  // The coverage of `dab` over `ctx.dab_box(dab, dual)`, row-major, as `ctx.rasterize` gives it;
  // valid until the next call.
  [[nodiscard]] std::span<const float> coverage(const BrushContext& ctx, const Dab& dab, bool dual);

 private:
  // Everything of a dab that its values depend on besides its whole-pixel place, as bits.
  struct Shape {
    std::array<std::uint64_t, 2> phase{};
    std::array<std::uint32_t, 6> values{};
    std::uint8_t flips = 0;
    bool dual = false;
    friend bool operator==(const Shape&, const Shape&) = default;
  };
  struct Entry {
    Shape shape;
    std::vector<float> values;
  };
  static constexpr std::size_t kEntries = 8;
  const BrushContext* context_ = nullptr;
  std::vector<Entry> entries_;
  std::size_t next_ = 0;
  std::vector<float> scratch_;
};

// What drawing one dab costs besides its pixels, in pixels: a dab drawn counts at least this
// many in the work of a stroke (`StrokeRenderer::work`), and one placed outside the clip, built
// but not drawn, this many.
inline constexpr std::uint64_t kDabWork = 64;
inline constexpr std::uint64_t kPlacedWork = 8;

// The work of a stroke: the pixels its dabs paint (see `StrokeRenderer::work`), and the dabs
// counted.
struct StrokeWork {
  std::uint64_t pixels = 0;
  std::uint64_t dabs = 0;
};

inline constexpr std::int32_t kCovTileSize = 64;
inline constexpr std::size_t kCovTilePixels = 64 * 64;

// One tile of a coverage map: coverage, and the paint colour premultiplied by coverage once a
// coloured dab has reached it.
struct CovTile {
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  std::vector<float> coverage = std::vector<float>(kCovTilePixels, 0.0f);
  std::vector<float> color;
};

// Tile keys order by column, then row: every composite visits tiles in the same order.
using TileKey = std::pair<std::int32_t, std::int32_t>;

struct CoverageMap {
  std::map<TileKey, CovTile> tiles;
  // The tiles changed since the last composite, each with the rectangle of it that changed.
  std::map<TileKey, Rect> touched;
  std::size_t channels = 0;
  Rect bounds;

  // Adds dab values `c` over `rect`: towards `level` (each closes the fraction c of the gap),
  // or by maximum; `color` (channels values, or empty) is laid over the tile's colour.
  void accumulate(const Rect& rect, std::span<const float> c, bool maximum,
                  std::span<const float> color, float level);
  // Every pixel takes the higher coverage of the two maps (and its colour).
  void union_max(const CoverageMap& other);
  // The coverage at pixel (x, y); 0 where no tile is.
  [[nodiscard]] float at(std::int32_t x, std::int32_t y) const;
};

class StrokeRenderer {
 public:
  // `target` is the layer's pixel format (none for coverage only); `zoom` the view's.
  StrokeRenderer(const BrushSettings& settings, std::optional<PixelFormat> target, float zoom);

  // Smooths, walks and draws `points`.
  void push(std::span<const StrokePoint> points);
  // From now on only the dabs whose box meets `area` (the canvas, outside which nothing shows)
  // are drawn, each only over its part inside `area` (as `clip_to`). The others are still
  // placed, so the dabs drawn are exactly those of the whole stroke that meet `area`, and a
  // stroke far outside it, or a tip far larger than it, costs no coverage beyond it.
  void limit_to(const Rect& area);
  // From now on each dab is drawn only over the part of its box inside `area` (outside which
  // the stroke can change nothing, `changeable`) and inside every area given before: the
  // coverage there is the same, and the bounds still hold every dab's whole box, so the stroke's
  // rectangle does not change.
  void clip_to(const Rect& area);
  // The work of pushing `points` and ending the stroke from here, the renderer left as it is:
  // for every dab that would be drawn (main and dual), the pixels of its box inside the clip,
  // at least `kDabWork`, and `kPlacedWork` for each built outside it. The count stops soon after
  // it passes `budget`, with a sum above it.
  [[nodiscard]] StrokeWork work(std::span<const StrokePoint> points, std::uint64_t budget) const;
  // Ends the stroke: the generator's last dabs join the pending ones (a long catch-up drawn as it
  // goes); `raster_pending` draws them.
  void finish();
  void raster_pending();
  // Marks the part of the existing tiles that `rect` overlaps for the next composite.
  void mark_dirty(const Rect& rect);
  // Recomputes the touched parts of tiles (every tile whole with `full`) from `base` into
  // `target`; the rectangle of the pixels written.
  Rect composite(const Surface& base, Surface& target, const Surface* mask, bool lock_alpha,
                 bool full);
  // This stroke and `other` as one (the higher coverage of the two at each pixel), composited
  // whole; neither renderer changes.
  [[nodiscard]] Rect composite_union(const StrokeRenderer& other, const Surface& base,
                                     Surface& target, const Surface* mask, bool lock_alpha) const;
  // A renderer that shows the stroke as if it ended now, or none when ending adds no dab.
  [[nodiscard]] std::optional<StrokeRenderer> tail_preview() const;
  // The stroke's coverage over its bounds (only their part inside the `clip_to` area), row-major,
  // with the dual tip and the per-stroke texture applied (no opacity, mask or Dissolve).
  [[nodiscard]] std::pair<Rect, std::vector<float>> dense_coverage() const;
  // The same values where they are above 0 alone, as runs of consecutive pixels in row order
  // (each y, x0, x1) with their values one after another: a long thin stroke's coverage without
  // the rectangle around it.
  [[nodiscard]] std::pair<std::vector<std::array<std::int32_t, 3>>, std::vector<float>>
  sparse_coverage() const;

  [[nodiscard]] const CoverageMap& coverage() const { return main_; }
  [[nodiscard]] const BrushContext& context() const { return *context_; }
  [[nodiscard]] std::uint64_t dab_count() const { return drawn_; }
  [[nodiscard]] std::size_t pending_dabs() const { return pending_main_.size(); }

  // When set, every main dab drawn is appended here.
  std::optional<std::vector<Dab>> dab_record;

 private:
  // The preview of `from` that draws the finishing dabs `main` and `dual` of `gen`.
  StrokeRenderer(const StrokeRenderer& from, const std::vector<Dab>& main,
                 const std::vector<Dab>& dual, dynamics::DabGenerator gen);
  // The value of pixel (x, y) of tile `t` after the dual tip and the per-stroke texture.
  [[nodiscard]] float shaped(const CovTile& t, std::size_t i, std::int32_t x, std::int32_t y) const;

  dynamics::DabGenerator generator_;
  DabMasks masks_;
  // The coverage of a dab's part inside the clip (`masks_` keeps whole dabs only).
  std::vector<float> scratch_;
  std::vector<Dab> pending_main_;
  std::vector<Dab> pending_dual_;
  std::shared_ptr<const BrushContext> context_;
  CoverageMap main_;
  std::optional<CoverageMap> dual_;
  std::uint64_t drawn_ = 0;
  std::optional<Rect> clip_;
  bool color_plane_ = false;
  std::optional<PixelFormat> format_;
};

// The rectangle outside which a stroke painted through `mask` (a selection, read by its first
// value) changes no pixel: the bounds of the mask's values other than its default; none (the
// whole plane) without a mask or when its default value is above 0.
[[nodiscard]] std::optional<Rect> changeable(const Surface* mask);

// A whole stroke onto `target`: the rectangle written, (0, 0, 0, 0) without points. With an
// `area`, only the dabs that meet it are drawn, and only inside it (`StrokeRenderer::limit_to`);
// the dabs are drawn only where the mask lets them change pixels (`changeable`).
Rect render_stroke(Surface& target, const BrushSettings& settings,
                   std::span<const StrokePoint> points, const Surface* mask, bool lock_alpha,
                   float zoom, const std::optional<Rect>& area = std::nullopt);

}  // namespace corvanthel_paint::render
