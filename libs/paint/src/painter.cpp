#include "painter.hpp"

#include <algorithm>
#include <cstring>

#include "corvanthel_paint/finite.hpp"

namespace corvanthel_paint::detail {

namespace {

// Walks the stroke of `brush` along `points`, handing every main dab placed to `seen` with its
// rectangle, and those painted (with an `area`, the ones whose rectangle meets it and the
// first; all without one) to `take`, in order, none of them kept. The number of dabs placed.
template <typename Seen, typename Take>
std::uint64_t walk_dabs(const render::BrushSettings& brush,
                        std::span<const dynamics::StrokePoint> points,
                        const render::BrushContext& context, const std::optional<Rect>& area,
                        const Seen& seen, const Take& take) {
  dynamics::DabGenerator gen(brush, 1.0f);
  gen.keep_if([&](const dynamics::Dab& d, bool dual) {
    if (dual) return false;
    const Rect box = context.dab_box(d, false);
    seen(box);
    if (!area || !box.intersect(*area).is_empty() || d.index == 0) take(d, box);
    return false;
  });
  std::vector<dynamics::Dab> main, dual;
  (void)gen.push(points, main, dual);
  gen.finish(main, dual);
  return gen.placed();
}

}  // namespace

std::optional<WorkCopy> work_copy(const Surface& target, const render::BrushSettings& brush,
                                  std::span<const dynamics::StrokePoint> points,
                                  const std::optional<Rect>& canvas,
                                  const std::optional<Rect>& reach) {
  WorkCopy out{render::BrushContext(brush),         {}, {},          {}, {},
               target.format().samples_per_pixel(), 0,  std::nullopt};
  out.area = canvas ? canvas : reach;
  // Past a canvas the dabs that miss it find no pixel of the stroke's rectangle, which every
  // dab's rectangle still joins; with a reach they find nothing to change, and the rectangle
  // is that of the dabs that meet it.
  bool any = false;
  out.placed = walk_dabs(
      brush, points, out.context, out.area,
      [&](const Rect& box) {
        if (!reach || canvas) out.stroke = out.stroke.union_(box);
      },
      [&](const dynamics::Dab&, const Rect& box) {
        any = true;
        if (reach && !canvas && !box.intersect(*reach).is_empty())
          out.stroke = out.stroke.union_(box);
      });
  out.bounds = out.stroke;
  if (out.area) out.stroke = out.stroke.intersect(*out.area);
  if (!any) return std::nullopt;
  out.orig = target.read_region(out.stroke);
  out.work = out.orig;
  return out;
}

void paint_dabs(const WorkCopy& wc, const render::BrushSettings& brush,
                std::span<const dynamics::StrokePoint> points,
                const std::function<void(const dynamics::Dab&, const Rect&)>& paint) {
  (void)walk_dabs(
      brush, points, wc.context, wc.area, [](const Rect&) {}, paint);
}

std::vector<float> selection_values(const Surface* selection, const Rect& rect) {
  std::vector<float> out(static_cast<std::size_t>(rect.area()), 1.0f);
  if (!selection) return out;
  const std::vector<float> v = selection->read_region(rect);
  const std::size_t spp = selection->format().samples_per_pixel();
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = v[i * spp];
  return out;
}

void write_back(Surface& target, const Rect& rect, std::vector<float>& orig,
                const std::vector<float>& work, const Surface* selection, float scale,
                bool lock_alpha) {
  const corvanthel_color::PixelFormat fmt = target.format();
  const std::size_t spp = fmt.samples_per_pixel();
  const std::size_t nc = corvanthel_color::channels(fmt.mode);
  const std::vector<float> sel = selection_values(selection, rect);
  const bool floats = fmt.sample == corvanthel_color::SampleType::F32;
  for (std::size_t i = 0; i < sel.size(); ++i) {
    const float m = sel[i] * scale;
    if (!(m > 0.0f)) continue;
    float* o = orig.data() + i * spp;
    const float* w = work.data() + i * spp;
    // A float sample that is not finite counts as 0 where the brush changed the pixel (its
    // work copy then differs, as the brush made its samples finite before it painted there),
    // and stays where it did not (finite.hpp).
    if (floats && !all_finite(o, spp)) {
      if (std::memcmp(o, w, spp * sizeof(float)) == 0) continue;
      zero_non_finite(o, spp);
    }
    if (fmt.alpha && !lock_alpha) {
      const float a0 = o[nc], a1 = w[nc];
      const float a = a0 + m * (a1 - a0);
      for (std::size_t k = 0; k < nc; ++k)
        o[k] =
            a <= 1e-6f ? o[k] + m * (w[k] - o[k]) : (a0 * o[k] + m * (a1 * w[k] - a0 * o[k])) / a;
      o[nc] = a;
    } else {
      for (std::size_t k = 0; k < spp; ++k)
        if (!(lock_alpha && fmt.alpha && k == nc)) o[k] += m * (w[k] - o[k]);
    }
  }
  target.write_region(rect, orig);
}

void keep_component(std::vector<float>& mask, const Rect& area, std::int64_t seed_x,
                    std::int64_t seed_y) {
  const std::int64_t w = area.width(), h = area.height();
  if (w <= 0 || h <= 0) return;
  const std::int64_t sx = std::clamp<std::int64_t>(seed_x, area.x0, area.x1 - 1) - area.x0;
  const std::int64_t sy = std::clamp<std::int64_t>(seed_y, area.y0, area.y1 - 1) - area.y0;
  const std::size_t seed = static_cast<std::size_t>(sy * w + sx);
  if (!(mask[seed] > 0.0f)) {
    std::fill(mask.begin(), mask.end(), 0.0f);
    return;
  }
  std::vector<std::uint8_t> kept(mask.size(), 0);
  std::vector<std::size_t> stack{seed};
  kept[seed] = 1;
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    const std::int64_t x = static_cast<std::int64_t>(i) % w, y = static_cast<std::int64_t>(i) / w;
    const auto visit = [&](std::int64_t nx, std::int64_t ny) {
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) return;
      const std::size_t j = static_cast<std::size_t>(ny * w + nx);
      if (kept[j] || !(mask[j] > 0.0f)) return;
      kept[j] = 1;
      stack.push_back(j);
    };
    visit(x - 1, y);
    visit(x + 1, y);
    visit(x, y - 1);
    visit(x, y + 1);
  }
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (!kept[i]) mask[i] = 0.0f;
}

}  // namespace corvanthel_paint::detail
