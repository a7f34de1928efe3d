// The coverage map of a stroke and its compositing over the layer's state before the stroke.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "corvanthel_color/blend.hpp"
#include "corvanthel_paint/finite.hpp"
#include "corvanthel_paint/render.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_paint::render {

namespace {

using corvanthel_color::blend::BlendMode;

// Four floats operated on together; each value takes exactly the operations it takes alone.
using Lanes = float __attribute__((vector_size(16)));

// The products are taken in 64 bits and clamped, because the far edge of the last tile does not
// fit 32: key 33554431 starts at 2147483584, and its end, 2147483648, becomes 2147483647.
Rect tile_rect_of(TileKey k) {
  const std::int64_t x = std::int64_t(k.first) * kCovTileSize;
  const std::int64_t y = std::int64_t(k.second) * kCovTileSize;
  const auto c = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return {c(x), c(y), c(x + kCovTileSize), c(y + kCovTileSize)};
}

// The keys of the tiles `r` overlaps, by column then row.
template <typename F>
void for_tiles(const Rect& r, const F& f) {
  if (r.is_empty()) return;
  // The shift by 6 floors, so negative pixels land in the right tile: x = -1 gives tile -1, which
  // covers -64 to -1. It must agree with kCovTileSize, so a change of tile size has to change
  // both. The far edges are exclusive, hence x1 = 64 ends in tile 0.
  for (std::int32_t tx = r.x0 >> 6; tx <= (r.x1 - 1) >> 6; ++tx)
    for (std::int32_t ty = r.y0 >> 6; ty <= (r.y1 - 1) >> 6; ++ty) f(TileKey{tx, ty});
}

// Row-major offset inside the tile whose rect is `tr`; (x, y) must lie in it, since nothing is
// checked here. For a tile starting at (64, 0), pixel (70, 3) gives 3 * 64 + 6 = 198.
std::size_t pixel_index(const Rect& tr, std::int32_t x, std::int32_t y) {
  return static_cast<std::size_t>(y - tr.y0) * kCovTileSize + static_cast<std::size_t>(x - tr.x0);
}

// Adds `area` to what changed of tile `key` since the last composite.
void mark(std::map<TileKey, Rect>& touched, TileKey key, const Rect& area) {
  Rect& r = touched[key];
  r = r.union_(area);
}

}  // namespace

void CoverageMap::accumulate(const Rect& rect, std::span<const float> c, bool maximum,
                             std::span<const float> color, float level) {
  // The bounds take in the dab's box even when no value in it is positive, so they can be larger
  // than the area the tiles cover.
  bounds = bounds.union_(rect);
  if (rect.is_empty()) return;
  const std::int64_t width = rect.width();
  const bool coloured = channels > 0 && color.size() >= channels;
  for_tiles(rect, [&](TileKey key) {
    const Rect tr = tile_rect_of(key);
    const Rect o = tr.intersect(rect);
    // The values are searched first because `tiles[key]` below creates the tile: a tile the dab
    // covers only with zeros is neither allocated nor marked. The outer loop tests `any` too,
    // since the break leaves only the inner one.
    bool any = false;
    for (std::int32_t y = o.y0; y < o.y1 && !any; ++y)
      for (std::int32_t x = o.x0; x < o.x1; ++x)
        if (c[static_cast<std::size_t>((y - rect.y0) * width + (x - rect.x0))] > 0.0f) {
          any = true;
          break;
        }
    if (!any) return;
    CovTile& t = tiles[key];
    t.tx = key.first;
    t.ty = key.second;
    mark(touched, key, o);
    // The colour plane is made by the first coloured dab to reach the tile. Its zeros match a
    // coverage of 0, which keeps colour weighted by coverage from the start.
    if (coloured && t.color.empty()) t.color.assign(kCovTilePixels * channels, 0.0f);
    const auto ow = static_cast<std::int32_t>(o.width());
    for (std::int32_t y = o.y0; y < o.y1; ++y) {
      const float* src =
          c.data() + static_cast<std::size_t>((y - rect.y0) * width + (o.x0 - rect.x0));
      float* cov = t.coverage.data() + pixel_index(tr, o.x0, y);
      if (!coloured) {
        // Without colour every pixel is a select, which the compiler vectorises; a value of 0
        // or less (or NaN) leaves the old coverage.
        for (std::int32_t i = 0; i < ow; ++i) {
          const float v = src[i];
          const float old = cov[i];
          const float grown = old < level ? old + v * (level - old) : old;
          const float lifted = level * v;
          const float nw = maximum ? (lifted > old ? lifted : old) : grown;
          // The comparison with `old` also rejects a NaN result, and the single & evaluates both
          // tests without a branch.
          cov[i] = ((v > 0.0f) & (nw > old)) ? nw : old;
        }
        continue;
      }
      for (std::int32_t i = 0; i < ow; ++i) {
        const float v = src[i];
        if (!(v > 0.0f)) continue;
        const float old = cov[i];
        const float nw =
            maximum ? std::max(old, level * v) : (old < level ? old + v * (level - old) : old);
        if (!(nw > old)) continue;
        // This weight keeps the stored colour equal to the paint colour times the coverage.
        // Coverage going 0 to 0.5 gives w = 0.5 and stores 0.5 of the colour; going on to 0.75
        // gives w = 0.25 / 0.5 = 0.5 and stores 0.5 + 0.25 = 0.75 of it. composite divides by the
        // coverage to get the colour back. At a coverage of 1 or more the divisor would not be
        // positive, so the old colour stays.
        const float w = old < 1.0f ? (nw - old) / (1.0f - old) : 0.0f;
        float* px =
            t.color.data() + (pixel_index(tr, o.x0, y) + static_cast<std::size_t>(i)) * channels;
        for (std::size_t k = 0; k < channels; ++k) px[k] = color[k] * w + px[k] * (1.0f - w);
        cov[i] = nw;
      }
    }
  });
}

// Merges by the higher coverage at each pixel, so two overlapping strokes do not add up. Where
// both tiles have colour, it is taken from the side with the higher coverage, and a tie keeps this
// map's own.
void CoverageMap::union_max(const CoverageMap& other) {
  bounds = bounds.union_(other.bounds);
  for (const auto& [key, theirs] : other.tiles) {
    auto it = tiles.find(key);
    if (it == tiles.end()) {
      tiles.emplace(key, theirs);
    } else {
      CovTile& mine = it->second;
      const bool colour = !mine.color.empty() && !theirs.color.empty() && channels > 0;
      for (std::size_t i = 0; i < kCovTilePixels; ++i) {
        if (theirs.coverage[i] > mine.coverage[i]) {
          mine.coverage[i] = theirs.coverage[i];
          if (colour)
            std::copy_n(theirs.color.begin() + static_cast<std::ptrdiff_t>(i * channels), channels,
                        mine.color.begin() + static_cast<std::ptrdiff_t>(i * channels));
        }
      }
    }
    // The whole tile is marked, whether or not a pixel in it rose.
    mark(touched, key, tile_rect_of(key));
  }
}

// A pixel in a tile that was never made has coverage 0; the lookup does not create the tile.
float CoverageMap::at(std::int32_t x, std::int32_t y) const {
  const TileKey key{x >> 6, y >> 6};
  const auto it = tiles.find(key);
  if (it == tiles.end()) return 0.0f;
  return it->second.coverage[pixel_index(tile_rect_of(key), x, y)];
}

StrokeRenderer::StrokeRenderer(const BrushSettings& settings, std::optional<PixelFormat> target,
                               float zoom)
    : generator_(settings, zoom),
      context_(std::make_shared<const BrushContext>(settings)),
      format_(target) {
  // Colour per pixel is kept only when dabs can differ in colour and the colour is used. Otherwise
  // channels is 0, which sends accumulate down its path without colour.
  color_plane_ = settings.color_dynamics.enabled && !settings.erase && target.has_value();
  main_.channels = color_plane_ ? corvanthel_color::channels(target->mode) : 0;
  if (settings.dual_brush.enabled) dual_.emplace();
}

void StrokeRenderer::push(std::span<const StrokePoint> points) {
  // The dabs are drawn a piece at a time as they are placed: each only ever adds to the
  // coverage, in order, so the maps are those of drawing them all at the end.
  (void)generator_.push(points, pending_main_, pending_dual_, [this](auto&, auto&) {
    raster_pending();
    return true;
  });
  // Draws what the generator left in the pending lists after its last call of the function above.
  raster_pending();
}

// Estimates the cost of the points without drawing: the generator and the pending lists are
// copies, so the renderer is unchanged. Dabs already pending are counted too. Once the pixels
// exceed the budget the callback returns false, and the total may then stand for only part of the
// stroke.
StrokeWork StrokeRenderer::work(std::span<const StrokePoint> points, std::uint64_t budget) const {
  dynamics::DabGenerator gen = generator_;
  const BrushContext& ctx = *context_;
  StrokeWork out;
  const auto add = [&](const std::vector<Dab>& dabs, bool dual) {
    for (const Dab& d : dabs) {
      Rect box = ctx.dab_box(d, dual);
      if (clip_) box = box.intersect(*clip_);
      const auto pixels = std::uint64_t(std::max<std::int64_t>(box.area(), 0));
      // A dab with no pixels inside the clip still costs kPlacedWork, and a small one is charged
      // at least kDabWork, so many tiny dabs do not look free.
      out.pixels += pixels == 0 ? kPlacedWork : std::max(pixels, kDabWork);
    }
    out.dabs += dabs.size();
  };
  std::vector<Dab> main = pending_main_, dual = pending_dual_;
  // The lists are emptied after counting so that no dab is counted twice by a later call.
  const dynamics::Drain count = [&](std::vector<Dab>& m, std::vector<Dab>& d) {
    add(m, false);
    if (dual_) add(d, true);
    m.clear();
    d.clear();
    return out.pixels <= budget;
  };
  // finish runs only if push was not stopped; the last count takes in what either left in the
  // lists.
  if (gen.push(points, main, dual, count)) gen.finish(main, dual, count);
  (void)count(main, dual);
  return out;
}

// Gives the generator a test for whether a dab's box meets `area`, and clips the drawing to the
// same area. The test holds its own share of the context instead of `this`, because the generator
// is copied into other renderers and the test must stay valid there.
void StrokeRenderer::limit_to(const Rect& area) {
  generator_.keep_near(area, [context = context_, area](const Dab& dab, bool dual) {
    return !context->dab_box(dab, dual).intersect(area).is_empty();
  });
  clip_to(area);
}

// A clip can only shrink: a second call intersects with the first, and the order of calls does not
// matter.
void StrokeRenderer::clip_to(const Rect& area) { clip_ = clip_ ? clip_->intersect(area) : area; }

// Dabs still pending after the generator's last callback stay there until raster_pending is
// called, as render_stroke does straight afterwards.
void StrokeRenderer::finish() {
  generator_.finish(pending_main_, pending_dual_, [this](auto&, auto&) {
    raster_pending();
    return true;
  });
}

// Draws the pending dabs into the main and dual maps and empties both lists, so a repeated call
// with nothing new adds nothing.
void StrokeRenderer::raster_pending() {
  const BrushContext& ctx = *context_;
  std::array<float, 5> colour{};
  // A dab's box counts for the bounds whole; only its part inside the clip is drawn.
  const auto drawn_part = [&](CoverageMap& map, const Rect& box) {
    map.bounds = map.bounds.union_(box);
    return clip_ ? box.intersect(*clip_) : box;
  };
  for (const Dab& dab : pending_main_) {
    const Rect whole = ctx.dab_box(dab, false);
    const Rect box = drawn_part(main_, whole);
    if (box.is_empty()) continue;
    std::span<const float> values;
    // A dab wholly inside the clip takes its values from masks_; one that is cut is rasterized
    // into scratch_ for the visible part alone. `values` only views that storage, so accumulate
    // must use it before the next dab is prepared.
    if (box == whole) {
      values = masks_.coverage(ctx, dab, false);
    } else {
      ctx.rasterize(dab, false, box, scratch_);
      values = scratch_;
    }
    std::span<const float> c;
    if (color_plane_) {
      // The alpha flag is false so that the colour has just the mode's own channels, as
      // main_.channels expects; the dab's opacity goes in separately as the level.
      corvanthel_raster::from_rgba_into(PixelFormat{format_->mode, format_->sample, false},
                                        dab.color, colour);
      c = std::span<const float>(colour.data(), main_.channels);
    }
    // Wet edges choose the maximum, so overlapping dabs keep the strongest value instead of
    // building up.
    main_.accumulate(box, values, ctx.settings().wet_edges, c, dab.opacity);
  }
  if (dual_) {
    for (const Dab& dab : pending_dual_) {
      const Rect whole = ctx.dab_box(dab, true);
      const Rect box = drawn_part(*dual_, whole);
      if (box.is_empty()) continue;
      if (box == whole) {
        // The dual tip always builds up towards full coverage and carries no colour; it only
        // shapes the main coverage later, in shaped.
        dual_->accumulate(box, masks_.coverage(ctx, dab, true), false, {}, 1.0f);
      } else {
        ctx.rasterize(dab, true, box, scratch_);
        dual_->accumulate(box, scratch_, false, {}, 1.0f);
      }
    }
  }
  // Counts the main dabs, including those the clip left undrawn.
  drawn_ += pending_main_.size();
  if (dab_record) dab_record->insert(dab_record->end(), pending_main_.begin(), pending_main_.end());
  pending_main_.clear();
  pending_dual_.clear();
}

// Makes the next partial composite redo `rect` although no dab changed there, for instance after
// the layer beneath it changed. Tiles without coverage are skipped, since composite looks up each
// touched key and needs the tile to exist.
void StrokeRenderer::mark_dirty(const Rect& rect) {
  for_tiles(rect, [&](TileKey key) {
    if (main_.tiles.contains(key)) mark(main_.touched, key, tile_rect_of(key).intersect(rect));
  });
}

// The final strength of a pixel: its coverage combined with the dual tip first, then with the
// texture. `i` must be the index of (x, y) in `t`. The result can be 0 where the coverage is not,
// so callers test it again.
float StrokeRenderer::shaped(const CovTile& t, std::size_t i, std::int32_t x,
                             std::int32_t y) const {
  const BrushSettings& s = context_->settings();
  float v = t.coverage[i];
  if (dual_) v = mask_combine(s.dual_brush.mode, v, dual_->at(x, y), 1.0f);
  const PatternImage* tex = context_->texture().get();
  // With each_tip set the texture is not applied at this stage.
  if (tex && !s.texture.each_tip)
    v = mask_combine(s.texture.mode, v, BrushContext::texture_at(tex, x, y, s.texture.scale),
                     std::clamp(s.texture.depth, 0.0f, 1.0f));
  return v;
}

// Starts from `base`, the layer before the stroke, and never from `target`, so the same pixels can
// be redone after every push without paint piling up. Samples read from `base` are indexed by the
// format of `target`, so both must share one.
Rect StrokeRenderer::composite(const Surface& base, Surface& target, const Surface* mask,
                               bool lock_alpha, bool full) {
  // Each tile with the part of it to recompute: only what changed since the last composite, so
  // that a live stroke's update costs what its new dabs cover, however long the stroke is.
  std::vector<std::pair<TileKey, Rect>> keys;
  // The dual tip shapes the coverage under it: where its coverage changed, so does the stroke.
  if (dual_ && !full)
    for (const auto& [key, part] : dual_->touched)
      if (main_.tiles.contains(key)) mark(main_.touched, key, part);
  if (full) {
    for (const auto& [key, t] : main_.tiles) keys.emplace_back(key, tile_rect_of(key));
  } else {
    keys.assign(main_.touched.begin(), main_.touched.end());
  }
  // Cleared only after `keys` has been copied from it; a full composite clears it as well, since
  // it covers those parts too.
  main_.touched.clear();
  if (dual_) dual_->touched.clear();

  const BrushSettings& s = context_->settings();
  const PixelFormat fmt = target.format();
  const std::size_t nc = corvanthel_color::channels(fmt.mode);
  const std::size_t spp = fmt.samples_per_pixel();
  const bool has_alpha = fmt.alpha;
  std::array<float, 5> paint{};
  corvanthel_raster::from_rgba_into(fmt, s.color, paint);
  if (has_alpha) paint[nc] = s.color[3];
  const float paint_alpha = s.color[3];
  const float opacity = std::clamp(s.opacity, 0.0f, 1.0f);
  const bool dissolve = s.mode == BlendMode::Dissolve;
  const bool normal = s.mode == BlendMode::Normal || dissolve;
  // The dissolve pattern depends on the seed and the pixel's position alone, so redoing a part
  // gives the same grain and leaves no seams.
  const std::uint64_t dissolve_key = s.seed * 0xA24BAED4963EE407ull;
  // Three colours and alpha, the colours worked together.
  const bool rgba = has_alpha && nc == 3 && spp == 4;
  // Without a dual tip or a texture over the whole stroke the coverage is used as it is.
  const bool plain = !dual_ && !(context_->texture() && !s.texture.each_tip);
  // A float sample that is not finite counts as 0 where the stroke changes its pixel
  // (finite.hpp).
  const bool float_samples = fmt.sample == corvanthel_color::SampleType::F32;

  // The layer's tiles under the parts to recompute, copied or made in one go before the parts
  // are written one by one.
  std::vector<corvanthel_geom::TileCoord> layer_tiles;
  for (const auto& [key, part] : keys) {
    const Rect region = part.intersect(main_.bounds);
    if (region.is_empty()) continue;
    for (const corvanthel_geom::TileCoord t : region.tiles()) layer_tiles.push_back(t);
  }
  // Several parts can lie over one layer tile, so the list is sorted to bring duplicates together
  // and drop them.
  std::ranges::sort(layer_tiles);
  layer_tiles.erase(std::ranges::unique(layer_tiles).begin(), layer_tiles.end());
  target.own_tiles(layer_tiles);

  Rect written;
  std::vector<float> buf;
  std::vector<float> mask_buf;
  std::array<float, 5> pixel_paint{};
  for (const auto& [key, part] : keys) {
    // at() throws for a missing key. That cannot happen here, because a key is marked in
    // main_.touched only when main_ holds its tile.
    const CovTile& t = main_.tiles.at(key);
    const Rect tr = tile_rect_of(key);
    const Rect region = part.intersect(main_.bounds);
    if (region.is_empty()) continue;
    // The buffer begins as the base pixels, so a pixel the loops skip is written back as it was
    // before the stroke.
    base.read_region_into(region, buf);
    if (mask) mask_buf = mask->read_region(region);
    const std::size_t mask_spp = mask ? mask->format().samples_per_pixel() : 0;
    const std::int64_t rw = region.width();
    // Compiled apart for float samples, which alone can be other than finite, so that the
    // integer layouts blend without looking.
    // The common stroke, Normal paint over an 8-bit RGB layer with alpha with nothing shaping
    // or masking it: the operations of the general loop below for that case alone, without
    // looking at every other case at every pixel.
    const bool simple = normal && !dissolve && rgba && plain && mask == nullptr && !s.erase &&
                        !(color_plane_ && !t.color.empty()) && !float_samples;
    if (simple) {
      for (std::int32_t y = region.y0; y < region.y1; ++y) {
        const float* cov_row = t.coverage.data() + pixel_index(tr, region.x0, y);
        float* row = buf.data() + static_cast<std::size_t>((y - region.y0) * rw) * 4;
        for (std::int64_t i = 0; i < rw; ++i) {
          const float cov = cov_row[i];
          if (!(cov > 0.0f)) continue;
          float* px = row + i * 4;
          const float a = std::min(cov * opacity, 1.0f);
          if (!(a > 0.0f)) continue;
          if (lock_alpha && px[3] <= 0.0f) continue;
          const float sa = a * paint_alpha;
          const float b = px[3];
          // Source-over on colours not multiplied by alpha, hence the division by out_a. With sa =
          // 0.5 and b = 0.5, out_a is 0.75 and the colour is 2/3 paint and 1/3 layer.
          const float out_a = sa + b * (1.0f - sa);
          if (out_a > 0.0f) {
            Lanes pv, xv;
            std::memcpy(&pv, paint.data(), sizeof pv);
            std::memcpy(&xv, px, sizeof xv);
            const Lanes mixed = (pv * sa + xv * b * (1.0f - sa)) / out_a;
            // Only three floats go back: the fourth lane has mixed the alphas as if they were a
            // colour, and the alpha is set apart.
            std::memcpy(px, &mixed, 3 * sizeof(float));
            if (!lock_alpha) px[3] = out_a;
          }
        }
      }
      target.write_region(region, buf);
      written = written.union_(region);
      continue;
    }
    const auto blend_region = [&](auto floats) {
      for (std::int32_t y = region.y0; y < region.y1; ++y) {
        for (std::int32_t x = region.x0; x < region.x1; ++x) {
          const std::size_t ti = pixel_index(tr, x, y);
          const float cov = t.coverage[ti];
          if (!(cov > 0.0f)) continue;
          const std::size_t ri = static_cast<std::size_t>((y - region.y0) * rw + (x - region.x0));
          float* px = buf.data() + ri * spp;
          const float m = mask ? mask_buf[ri * mask_spp] : 1.0f;
          float a = std::min((plain ? cov : shaped(t, ti, x, y)) * opacity * m, 1.0f);
          if (!(a > 0.0f)) continue;
          if (dissolve) {
            const std::uint64_t k =
                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) |
                 (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32)) ^
                dissolve_key;
            // The shift leaves 24 bits, which a float holds exactly, so r lies in 0 to just under
            // 1. A pixel is then painted fully or not at all: a = 0.25 paints about one in four,
            // and a = 1 paints them all.
            const float r =
                static_cast<float>(dynamics::mix(k + dynamics::kGolden) >> 40) / 16777216.0f;
            a = r < a ? 1.0f : 0.0f;
            if (a <= 0.0f) continue;
          }
          if (s.erase) {
            // Erasing scales the alpha and leaves the colour samples. On a layer without alpha, or
            // with alpha locked, it changes nothing.
            if (has_alpha && !lock_alpha) {
              if constexpr (decltype(floats)::value) zero_non_finite(px, spp);
              px[nc] *= 1.0f - a;
            }
            continue;
          }
          // Comes before the alpha test because a NaN alpha would pass it; once zeroed it counts
          // as transparent.
          if constexpr (decltype(floats)::value) zero_non_finite(px, spp);
          if (lock_alpha && has_alpha && px[nc] <= 0.0f) continue;
          const float* p = paint.data();
          if (color_plane_ && !t.color.empty()) {
            pixel_paint = paint;
            // Undoes the weighting done in accumulate, so it divides by the raw coverage and not
            // by the shaped value: a colour of 0.8 stored at coverage 0.5 is 0.4, and 0.4 / 0.5 is
            // 0.8 again. The coverage is above 0 here.
            for (std::size_t k = 0; k < nc; ++k) pixel_paint[k] = t.color[ti * nc + k] / cov;
            p = pixel_paint.data();
          }
          if (!normal) {
            const corvanthel_raster::Rgba d = corvanthel_raster::to_rgba(fmt, {px, spp});
            const corvanthel_raster::Rgba src = corvanthel_raster::to_rgba(fmt, {p, spp});
            const float sa = a * paint_alpha;
            const float b = d[3];
            if (!(sa > 0.0f)) continue;
            const corvanthel_color::blend::Rgb blended = corvanthel_color::blend::blend_rgb(
                s.mode, {d[0], d[1], d[2]}, {src[0], src[1], src[2]});
            // The three weights below add up to out_a: the layer outside the paint, the paint
            // outside the layer, and the blended colour where both lie. Over an empty layer (b =
            // 0) the result is the plain paint colour; over an opaque one only layer and blend
            // count.
            const float out_a = sa + b * (1.0f - sa);
            corvanthel_raster::Rgba res{0, 0, 0, 0};
            if (out_a > 0.0f) {
              for (int k = 0; k < 3; ++k)
                res[k] = (d[k] * b * (1.0f - sa) + src[k] * (1.0f - b) * sa + blended[k] * sa * b) /
                         out_a;
              res[3] = out_a;
            }
            // Puts the layer's alpha back before the conversion, which writes the alpha sample
            // along with the colours.
            if (lock_alpha) res[3] = b;
            corvanthel_raster::from_rgba_into(fmt, res, {px, spp});
          } else if (rgba) {
            const float sa = a * paint_alpha;
            const float b = px[3];
            const float out_a = sa + b * (1.0f - sa);
            if (out_a > 0.0f) {
              // The three colours at once, each lane by the operations of the loop below.
              Lanes pv, xv;
              std::memcpy(&pv, p, sizeof pv);
              std::memcpy(&xv, px, sizeof xv);
              const Lanes mixed = (pv * sa + xv * b * (1.0f - sa)) / out_a;
              std::memcpy(px, &mixed, 3 * sizeof(float));
              if (!lock_alpha) px[3] = out_a;
            }
          } else if (has_alpha) {
            const float sa = a * paint_alpha;
            const float b = px[nc];
            const float out_a = sa + b * (1.0f - sa);
            if (out_a > 0.0f) {
              for (std::size_t k = 0; k < nc; ++k)
                px[k] = (p[k] * sa + px[k] * b * (1.0f - sa)) / out_a;
              if (!lock_alpha) px[nc] = out_a;
            }
          } else {
            // The paint's own alpha weighs in as it does on a layer with alpha and in every other
            // mode: a translucent colour never lands at full strength.
            const float sa = a * paint_alpha;
            for (std::size_t k = 0; k < nc; ++k) px[k] += sa * (p[k] - px[k]);
          }
        }
      }
    };
    if (float_samples)
      blend_region(std::true_type{});
    else
      blend_region(std::false_type{});
    target.write_region(region, buf);
    written = written.union_(region);
  }
  // A full composite reports the whole bounds, even parts where nothing was written; a partial one
  // reports the regions it wrote.
  return full ? main_.bounds : written;
}

// Works on a copy, so neither stroke changes. The merged coverage is painted once with this
// renderer's settings, so where the strokes overlap the paint is not laid twice.
Rect StrokeRenderer::composite_union(const StrokeRenderer& other, const Surface& base,
                                     Surface& target, const Surface* mask, bool lock_alpha) const {
  StrokeRenderer both = *this;
  both.main_.union_max(other.main_);
  if (both.dual_ && other.dual_) both.dual_->union_max(*other.dual_);
  return both.composite(base, target, mask, lock_alpha, true);
}

// Ends the stroke on a copy of the generator, so the live stroke can go on. Returns nothing when
// ending it would place no further dabs.
std::optional<StrokeRenderer> StrokeRenderer::tail_preview() const {
  dynamics::DabGenerator gen = generator_;
  std::vector<Dab> main;
  std::vector<Dab> dual;
  gen.finish(main, dual);
  if (main.empty() && dual.empty()) return std::nullopt;
  StrokeRenderer out(*this, main, dual, std::move(gen));
  return out;
}

StrokeRenderer::StrokeRenderer(const StrokeRenderer& from, const std::vector<Dab>& main,
                               const std::vector<Dab>& dual, dynamics::DabGenerator gen)
    : generator_(std::move(gen)),
      pending_main_(main),
      pending_dual_(dual),
      context_(from.context_),
      drawn_(from.drawn_),
      clip_(from.clip_),
      color_plane_(from.color_plane_),
      format_(from.format_) {
  // Only the tiles that the new dabs reach are copied: the preview composites those alone.
  const auto copy_touched = [&](const CoverageMap& src, CoverageMap& dst,
                                const std::vector<Dab>& ds, bool is_dual) {
    // The bounds are copied whole but `touched` is not: only the new dabs mark parts, and a
    // partial composite of the preview redoes just those.
    dst.channels = src.channels;
    dst.bounds = src.bounds;
    for (const Dab& d : ds)
      for_tiles(from.context_->dab_box(d, is_dual), [&](TileKey key) {
        const auto it = src.tiles.find(key);
        if (it != src.tiles.end()) dst.tiles.emplace(key, it->second);
      });
  };
  copy_touched(from.main_, main_, main, false);
  if (from.dual_) {
    dual_.emplace();
    copy_touched(*from.dual_, *dual_, dual, true);
    // The main tiles of the preview are shaped by the dual coverage under them too: without it
    // a multiplying dual tip would remove the earlier stroke from every tile it copies.
    for (const auto& [key, t] : main_.tiles) {
      const auto it = from.dual_->tiles.find(key);
      // emplace leaves a tile copied above as it is.
      if (it != from.dual_->tiles.end()) dual_->tiles.emplace(key, it->second);
    }
  }
  // Must follow the copying, so that the new dabs build on the earlier coverage.
  raster_pending();
}

// Returns a rect and its shaped values row by row, with 0 where there is no coverage. The clip is
// applied because the bounds count dab boxes whole, beyond what was drawn.
std::pair<Rect, std::vector<float>> StrokeRenderer::dense_coverage() const {
  const Rect b = clip_ ? main_.bounds.intersect(*clip_) : main_.bounds;
  std::vector<float> out(static_cast<std::size_t>(b.area()), 0.0f);
  const std::int64_t w = b.width();
  for (const auto& [key, t] : main_.tiles) {
    const Rect tr = tile_rect_of(key);
    const Rect o = tr.intersect(b);
    if (o.is_empty()) continue;
    for (std::int32_t y = o.y0; y < o.y1; ++y)
      for (std::int32_t x = o.x0; x < o.x1; ++x) {
        const std::size_t ti = pixel_index(tr, x, y);
        if (!(t.coverage[ti] > 0.0f)) continue;
        out[static_cast<std::size_t>((y - b.y0) * w + (x - b.x0))] = shaped(t, ti, x, y);
      }
  }
  return {b, std::move(out)};
}

// Returns runs of {row, first column, column past the last] and their values in the same order.
// Pixels 10, 11 and 14 of row 5 give {5, 10, 12} and {5, 14, 15} with three values.
std::pair<std::vector<std::array<std::int32_t, 3>>, std::vector<float>>
StrokeRenderer::sparse_coverage() const {
  const Rect b = clip_ ? main_.bounds.intersect(*clip_) : main_.bounds;
  std::vector<std::array<std::int32_t, 3>> runs;
  std::vector<float> values;
  // The tiles by row, then column: their pixels are visited in row order.
  std::vector<const std::pair<const TileKey, CovTile>*> order;
  for (const auto& entry : main_.tiles)
    if (!tile_rect_of(entry.first).intersect(b).is_empty()) order.push_back(&entry);
  // The map orders its keys by column first, so the tiles have to be sorted again.
  std::sort(order.begin(), order.end(), [](const auto* a, const auto* c) {
    return std::pair(a->first.second, a->first.first) < std::pair(c->first.second, c->first.first);
  });
  for (std::size_t first = 0; first < order.size();) {
    std::size_t last = first;
    while (last < order.size() && order[last]->first.second == order[first]->first.second) ++last;
    // The tiles from `first` up to `last` share a tile row, so the rows of the first serve for
    // them all.
    const Rect row_rect = tile_rect_of(order[first]->first).intersect(b);
    for (std::int32_t y = row_rect.y0; y < row_rect.y1; ++y)
      for (std::size_t i = first; i < last; ++i) {
        const auto& [key, t] = *order[i];
        const Rect tr = tile_rect_of(key);
        const Rect o = tr.intersect(b);
        for (std::int32_t x = o.x0; x < o.x1; ++x) {
          const std::size_t ti = pixel_index(tr, x, y);
          if (!(t.coverage[ti] > 0.0f)) continue;
          const float v = shaped(t, ti, x, y);
          if (!(v > 0.0f)) continue;
          // Tiles are visited left to right within a row, so a run goes on across a tile edge:
          // column 64 extends a run that ended with column 63.
          if (!runs.empty() && runs.back()[0] == y && runs.back()[2] == x)
            ++runs.back()[2];
          else
            runs.push_back({y, x, x + 1});
          values.push_back(v);
        }
      }
    first = last;
  }
  return {std::move(runs), std::move(values)};
}

// Where a mask can let the stroke through; no value means no limit. The limit holds only if the
// mask is 0 or less outside its content. The negated test also sends a NaN there to no limit.
std::optional<Rect> changeable(const Surface* mask) {
  if (!mask) return std::nullopt;
  const std::vector<float> outside = mask->default_pixel();
  if (outside.empty() || !(outside.front() <= 0.0f)) return std::nullopt;
  return mask->content_bounds();
}

Rect render_stroke(Surface& target, const BrushSettings& settings,
                   std::span<const StrokePoint> points, const Surface* mask, bool lock_alpha,
                   float zoom, const std::optional<Rect>& area) {
  if (points.empty()) return Rect{0, 0, 0, 0};
  // Taken before anything is written, as composite reads the old pixels from it while writing to
  // `target`.
  const Surface base = target;
  StrokeRenderer r(settings, target.format(), zoom);
  // Both limits must be set before push, which already draws dabs against the clip.
  if (area) r.limit_to(*area);
  if (const auto reach = changeable(mask)) r.clip_to(*reach);
  r.push(points);
  r.finish();
  r.raster_pending();
  return r.composite(base, target, mask, lock_alpha, true);
}

}  // namespace corvanthel_paint::render
