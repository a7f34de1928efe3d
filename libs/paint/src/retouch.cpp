#include "corvanthel_paint/retouch.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "corvanthel_base/saturating.hpp"

#include "corvanthel_paint/finite.hpp"
#include "corvanthel_paint/render.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "painter.hpp"

namespace corvanthel_paint::retouch {

Region Region::crop(const Rect& r) const {
  const Rect o = rect.intersect(r);
  if (o.is_empty()) return Region{{}, Rect{0, 0, 0, 0}, channels};
  Region out{{}, o, channels};
  out.data.reserve(static_cast<std::size_t>(o.area()) * channels);
  const std::size_t row = static_cast<std::size_t>(o.width()) * channels;
  for (std::int32_t y = o.y0; y < o.y1; ++y) {
    const float* from = pixel(o.x0, y);
    out.data.insert(out.data.end(), from, from + row);
  }
  return out;
}

namespace {

// Four floats operated on together; each value takes exactly the operations it takes alone.
using Lanes = float __attribute__((vector_size(16)));

Lanes load(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The smear of one pixel `q` toward the patch colour `cell` (premultiplied) by `w`, colour and
// alpha in four values with alpha last: the general loop of `Smudge::dab` on that layout.
inline void smear_rgba(float* q, const float* cell, float w) {
  Lanes p = load(cell);
  const float pa = p[3];
  if (pa > 1e-6f) {
    p = p / pa;
    p[3] = pa;
  }
  const Lanes qv = load(q);
  const float qa = qv[3];
  const float a = qa + w * (pa - qa);
  const Lanes r = a > 1e-6f ? (qa * qv + w * (pa * p - qa * qv)) / a : qv + w * (p - qv);
  std::memcpy(q, &r, 3 * sizeof(float));
  q[3] = a;
}

// The pick-up of canvas pixel `c` into patch cell `cell` by 1 − `s`, on the same layout.
inline void pick_rgba(float* cell, const float* c, float s) {
  Lanes ck = load(c);
  const float ca = ck[3];
  ck = ck * ca;
  ck[3] = ca;
  const Lanes r = (1.0f - s) * ck + s * load(cell);
  std::memcpy(cell, &r, sizeof r);
}

// Where a smudge dab's patch lies: the dab's pixel (fx, fy), the patch's radius r, its kept
// cells (columns i0 ≤ i < i1 and rows j0 ≤ j < j1 of its 0 … 2r) and the canvas pixels they lie
// over.
struct PatchPlace {
  std::int64_t fx, fy, r, i0, i1, j0, j1;
  Rect window;
};

PatchPlace patch_place(const Smudge& smudge, const Dab& dab) {
  PatchPlace p;
  p.fx = corvanthel_base::saturating_cast<std::int32_t>(std::floor(dab.x));
  p.fy = corvanthel_base::saturating_cast<std::int32_t>(std::floor(dab.y));
  p.r = std::max(smudge.radius, 0);
  const std::int64_t side = 2 * p.r + 1;
  p.i0 = 0, p.i1 = side, p.j0 = 0, p.j1 = side;
  if (smudge.cells) {
    p.i0 = std::clamp<std::int64_t>(smudge.cells->x0, 0, side);
    p.i1 = std::clamp<std::int64_t>(smudge.cells->x1, p.i0, side);
    p.j0 = std::clamp<std::int64_t>(smudge.cells->y0, 0, side);
    p.j1 = std::clamp<std::int64_t>(smudge.cells->y1, p.j0, side);
  }
  const auto edge = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  p.window = Rect{edge(p.fx - p.r + p.i0), edge(p.fy - p.r + p.j0), edge(p.fx - p.r + p.i1),
                  edge(p.fy - p.r + p.j1)};
  return p;
}

}  // namespace

Rect Smudge::reach(const Dab& place, const Rect& bounds) const {
  const Rect window = patch_place(*this, place).window;
  if (bounds.is_empty() || window.is_empty()) return Rect{0, 0, 0, 0};
  // The first samples are those of the window's pixels, each moved to the nearest pixel of
  // `bounds`: the window inside it, or a strip of its edge when the window lies outside.
  const auto in = [](std::int32_t v, std::int32_t lo, std::int32_t hi) {
    return std::clamp(v, lo, hi - 1);
  };
  return {in(window.x0, bounds.x0, bounds.x1), in(window.y0, bounds.y0, bounds.y1),
          in(window.x1 - 1, bounds.x0, bounds.x1) + 1, in(window.y1 - 1, bounds.y0, bounds.y1) + 1};
}

void Smudge::dab(Region& region, const DabCoverage& cov) {
  if (region.rect.is_empty() || region.channels == 0) return;
  const std::size_t ch = region.channels;
  const PatchPlace place = patch_place(*this, cov.dab);
  const std::int64_t fx = place.fx, fy = place.fy, r = place.r;
  const std::int64_t i0 = place.i0, i1 = place.i1, j0 = place.j0, j1 = place.j1;
  const Rect& rr = region.rect;
  const std::int64_t kw = i1 - i0;
  const auto cell_at = [&](std::int64_t i, std::int64_t j) {
    return patch->data() + static_cast<std::size_t>((j - j0) * kw + (i - i0)) * ch;
  };
  if (!patch) {
    patch = std::vector<float>(static_cast<std::size_t>(kw * (j1 - j0)) * ch);
    for (std::int64_t j = j0; j < j1; ++j)
      for (std::int64_t i = i0; i < i1; ++i) {
        float* cell = cell_at(i, j);
        if (finger) {
          for (std::size_t k = 0; k < ch; ++k) cell[k] = k < finger->size() ? (*finger)[k] : 1.0f;
        } else {
          const auto x =
              static_cast<std::int32_t>(std::clamp<std::int64_t>(fx - r + i, rr.x0, rr.x1 - 1));
          const auto y =
              static_cast<std::int32_t>(std::clamp<std::int64_t>(fy - r + j, rr.y0, rr.y1 - 1));
          std::copy_n(region.pixel(x, y), ch, cell);
        }
        if (has_alpha)
          for (std::size_t k = 0; k < alpha; ++k) cell[k] *= cell[alpha];
      }
  }
  const float s = strength;
  // Colour and alpha in four values, alpha last: the layout of RGB with alpha, worked four values
  // at a time.
  const bool rgba = has_alpha && ch == 4 && alpha == 3;
  // The smear covers the dab's pixels inside both the region and the window of the kept cells
  // (the whole patch when every cell is kept).
  const Rect& window = place.window;
  const Rect o = cov.rect.intersect(rr).intersect(window);
  const std::int64_t cw = cov.rect.width();
  // One pixel's patch colour: on the stack for the layouts there are (at most five values).
  float stack[8];
  std::vector<float> heap(ch > 8 ? ch : 0);
  float* p = ch <= 8 ? stack : heap.data();
  if (!o.is_empty()) {
    for (std::int32_t y = o.y0; y < o.y1; ++y) {
      const float* crow = cov.values.data() + static_cast<std::size_t>((y - cov.rect.y0) * cw);
      float* q = region.pixel(o.x0, y);
      const float* cell = cell_at(o.x0 - fx + r, y - fy + r);
      if (rgba) {
        for (std::int32_t x = o.x0; x < o.x1; ++x, q += 4, cell += 4) {
          const float w = s * crow[x - cov.rect.x0];
          if (w > 0.0f) smear_rgba(q, cell, w);
        }
        continue;
      }
      for (std::int32_t x = o.x0; x < o.x1; ++x, q += ch, cell += ch) {
        const float w = s * crow[x - cov.rect.x0];
        if (!(w > 0.0f)) continue;
        for (std::size_t k = 0; k < ch; ++k) p[k] = cell[k];
        if (has_alpha && p[alpha] > 1e-6f)
          for (std::size_t k = 0; k < alpha; ++k) p[k] /= p[alpha];
        if (!has_alpha) {
          for (std::size_t k = 0; k < ch; ++k) q[k] += w * (p[k] - q[k]);
        } else {
          const float a = q[alpha] + w * (p[alpha] - q[alpha]);
          for (std::size_t k = 0; k < ch; ++k) {
            if (k == alpha) continue;
            q[k] = a > 1e-6f ? (q[alpha] * q[k] + w * (p[alpha] * p[k] - q[alpha] * q[k])) / a
                             : q[k] + w * (p[k] - q[k]);
          }
          q[alpha] = a;
        }
      }
    }
  }
  // Pick up: the cells over the region take the smeared canvas, by 1 − strength.
  const Rect pick = rr.intersect(window);
  for (std::int32_t y = pick.y0; y < pick.y1; ++y) {
    const float* c = region.pixel(pick.x0, y);
    float* cell = cell_at(pick.x0 - fx + r, y - fy + r);
    if (rgba) {
      for (std::int32_t x = pick.x0; x < pick.x1; ++x, c += 4, cell += 4) pick_rgba(cell, c, s);
      continue;
    }
    for (std::int32_t x = pick.x0; x < pick.x1; ++x, c += ch, cell += ch)
      for (std::size_t k = 0; k < ch; ++k) {
        const float ck = has_alpha && k != alpha ? c[k] * c[alpha] : c[k];
        cell[k] = (1.0f - s) * ck + s * cell[k];
      }
  }
}

StrokeCoverage stroke_coverage(const Stroke& stroke, const std::optional<Rect>& within,
                               std::uint64_t max_values) {
  render::StrokeRenderer r(stroke.brush, std::nullopt, 1.0f);
  if (within) r.clip_to(*within);
  r.push(stroke.points);
  r.finish();
  r.raster_pending();
  const Rect bounds = r.coverage().bounds;
  const Rect clipped = within ? bounds.intersect(*within) : bounds;
  if (!clipped.is_empty() && std::uint64_t(clipped.area()) > max_values)
    return {bounds, clipped, {}};
  auto [rect, values] = r.dense_coverage();
  return {r.coverage().bounds, rect, std::move(values)};
}

SparseCoverage sparse_stroke_coverage(const Stroke& stroke, const Rect& within) {
  render::StrokeRenderer r(stroke.brush, std::nullopt, 1.0f);
  r.clip_to(within);
  r.push(stroke.points);
  r.finish();
  r.raster_pending();
  const Rect bounds = r.coverage().bounds;
  auto [runs, values] = r.sparse_coverage();
  return {bounds, bounds.intersect(within), std::move(runs), std::move(values)};
}

Rect apply_coverage(Surface& target, const Rect& rect, std::span<const float> coverage,
                    const Surface* selection, bool lock_alpha, const Region& source, BlendMode mode,
                    float opacity) {
  if (rect.is_empty()) return Rect{0, 0, 0, 0};
  const corvanthel_color::PixelFormat fmt = target.format();
  const std::size_t spp = fmt.samples_per_pixel();
  const std::size_t nc = corvanthel_color::channels(fmt.mode);
  const auto w = static_cast<std::size_t>(rect.width());
  // Every pixel is blended on its own, so the rectangle is read, blended and written back a
  // band of rows at a time, and within a band only over the runs of columns that something is
  // painted into (runs less than a quarter tile apart are joined): the working copy stays small
  // however long the stroke, and the tiles a thin stroke passes by are left as they are.
  constexpr std::int64_t kBandRows = 64;
  constexpr std::size_t kJoinGap = 64;
  // A float sample that is not finite, of the target or of the source, counts as 0 where the
  // stroke paints (finite.hpp).
  const bool floats = fmt.sample == corvanthel_color::SampleType::F32;
  float clean[8];  // at most four colours and alpha
  std::vector<std::uint8_t> painted(w);
  for (std::int32_t y0 = rect.y0; y0 < rect.y1;) {
    const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>(y0 + kBandRows, rect.y1));
    const Rect band{rect.x0, y0, rect.x1, y1};
    const std::vector<float> sel = detail::selection_values(selection, band);
    const std::size_t first = static_cast<std::size_t>(y0 - rect.y0) * w;
    const std::size_t rows = static_cast<std::size_t>(y1 - y0);
    const auto strength = [&](std::size_t m) {
      return std::min(sel[m] * opacity * coverage[first + m], 1.0f);
    };
    std::fill(painted.begin(), painted.end(), std::uint8_t{0});
    for (std::size_t row = 0; row < rows; ++row)
      for (std::size_t x = 0; x < w; ++x)
        if (strength(row * w + x) > 0.0f) painted[x] = 1;
    for (std::size_t xa = 0; xa < w;) {
      if (!painted[xa]) {
        ++xa;
        continue;
      }
      std::size_t xb = xa + 1, gap = 0;
      for (std::size_t x = xa + 1; x < w && gap < kJoinGap; ++x) {
        gap = painted[x] ? 0 : gap + 1;
        if (painted[x]) xb = x + 1;
      }
      const Rect run{static_cast<std::int32_t>(rect.x0 + static_cast<std::int64_t>(xa)), y0,
                     static_cast<std::int32_t>(rect.x0 + static_cast<std::int64_t>(xb)), y1};
      const std::size_t rw = xb - xa;
      std::vector<float> data = target.read_region(run);
      for (std::size_t row = 0; row < rows; ++row)
        for (std::size_t col = 0; col < rw; ++col) {
          const std::size_t m = row * w + xa + col;
          const float k = strength(m);
          if (!(k > 0.0f)) continue;
          float* d = data.data() + (row * rw + col) * spp;
          if (floats) zero_non_finite(d, spp);
          if (lock_alpha && fmt.alpha && d[nc] <= 0.0f) continue;
          const std::int32_t x = run.x0 + static_cast<std::int32_t>(col);
          const std::int32_t y = y0 + static_cast<std::int32_t>(row);
          const float* s = source.pixel(x, y);
          if (floats && !all_finite(s, spp)) {
            std::copy_n(s, spp, clean);
            zero_non_finite(clean, spp);
            s = clean;
          }
          if (mode == BlendMode::Normal) {
            if (fmt.alpha) {
              const float kk = k * s[nc];
              const float r = kk + d[nc] * (1.0f - kk);
              if (r > 0.0f) {
                for (std::size_t i = 0; i < nc; ++i)
                  d[i] = (kk * s[i] + (1.0f - kk) * d[nc] * d[i]) / r;
                if (!lock_alpha) d[nc] = r;
              }
            } else {
              for (std::size_t i = 0; i < spp; ++i) d[i] += k * (s[i] - d[i]);
            }
            continue;
          }
          const corvanthel_raster::Rgba dr = corvanthel_raster::to_rgba(fmt, {d, spp});
          const corvanthel_raster::Rgba sr = corvanthel_raster::to_rgba(fmt, {s, spp});
          const float q = dr[3];
          const float kk = k * sr[3];
          if (!(kk > 0.0f)) continue;
          const corvanthel_color::blend::Rgb b = corvanthel_color::blend::blend_rgb(
              mode, {dr[0], dr[1], dr[2]}, {sr[0], sr[1], sr[2]});
          const float wq = q * (1.0f - kk), yq = (1.0f - q) * kk, zq = q * kk, xq = kk + wq;
          corvanthel_raster::Rgba res{0, 0, 0, 0};
          if (xq > 0.0f) {
            for (int i = 0; i < 3; ++i) res[i] = (wq * dr[i] + yq * sr[i] + zq * b[i]) / xq;
            res[3] = xq;
          }
          if (lock_alpha) res[3] = q;
          corvanthel_raster::from_rgba_into(fmt, res, {d, spp});
        }
      target.write_region(run, data);
      xa = xb;
    }
    y0 = y1;
  }
  return rect;
}

}  // namespace corvanthel_paint::retouch
