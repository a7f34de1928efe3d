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

namespace {

constexpr std::int32_t kWorkSide = WorkCopy::kSide;

std::uint64_t work_key(std::int64_t tx, std::int64_t ty) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(tx)) << 32) |
         static_cast<std::uint32_t>(ty);
}

// The pixels of tile (tx, ty) inside `r`.
Rect work_part(std::int64_t tx, std::int64_t ty, const Rect& r) {
  const std::int64_t x0 = tx * kWorkSide, y0 = ty * kWorkSide;
  return {static_cast<std::int32_t>(std::max<std::int64_t>(x0, r.x0)),
          static_cast<std::int32_t>(std::max<std::int64_t>(y0, r.y0)),
          static_cast<std::int32_t>(std::min<std::int64_t>(x0 + kWorkSide, r.x1)),
          static_cast<std::int32_t>(std::min<std::int64_t>(y0 + kWorkSide, r.y1))};
}

// Calls f(tx, ty) for every tile that `r` meets.
template <typename F>
void each_work_tile(const Rect& r, const F& f) {
  if (r.is_empty()) return;
  for (std::int64_t ty = r.y0 >> 6; ty <= (r.y1 - 1) >> 6; ++ty)
    for (std::int64_t tx = r.x0 >> 6; tx <= (r.x1 - 1) >> 6; ++tx) f(tx, ty);
}

// Where pixel (x, y) starts in a tile's values.
std::size_t in_work_tile(std::int64_t x, std::int64_t y, std::size_t spp) {
  return (static_cast<std::size_t>(y & (kWorkSide - 1)) * kWorkSide +
          static_cast<std::size_t>(x & (kWorkSide - 1))) *
         spp;
}

// The values of `part` (row-major) into a tile's layout, or back.
void to_tile(const Rect& part, const std::vector<float>& rows, float* tile, std::size_t spp) {
  const std::size_t n = static_cast<std::size_t>(part.width()) * spp;
  for (std::int32_t y = part.y0; y < part.y1; ++y)
    std::memcpy(tile + in_work_tile(part.x0, y, spp),
                rows.data() + static_cast<std::size_t>(y - part.y0) * n, n * sizeof(float));
}

void from_tile(const Rect& part, const float* tile, std::vector<float>& rows, std::size_t spp) {
  const std::size_t n = static_cast<std::size_t>(part.width()) * spp;
  rows.resize(static_cast<std::size_t>(part.height()) * n);
  for (std::int32_t y = part.y0; y < part.y1; ++y)
    std::memcpy(rows.data() + static_cast<std::size_t>(y - part.y0) * n,
                tile + in_work_tile(part.x0, y, spp), n * sizeof(float));
}

// A tile of the target's values over its part of the stroke.
std::vector<float> read_tile(const Surface& target, std::int64_t tx, std::int64_t ty,
                             const Rect& stroke, std::size_t spp) {
  std::vector<float> tile(static_cast<std::size_t>(kWorkSide) * kWorkSide * spp, 0.0f);
  const Rect part = work_part(tx, ty, stroke);
  to_tile(part, target.read_region(part), tile.data(), spp);
  return tile;
}

// Tile (tx, ty) of the work blended back into the target.
void write_tile(WorkCopy& wc, std::int64_t tx, std::int64_t ty) {
  const std::uint64_t key = work_key(tx, ty);
  if (!wc.written.insert(key).second) return;
  const Rect part = work_part(tx, ty, wc.stroke);
  if (part.is_empty()) return;
  std::vector<float> orig = wc.target->read_region(part);
  std::vector<float> work;
  if (const auto it = wc.tiles.find(key); it != wc.tiles.end()) {
    from_tile(part, it->second.data(), work, wc.spp);
    wc.tiles.erase(it);
    if (wc.cached_key == key) wc.cached = nullptr;
  } else {
    work = orig;
  }
  wc.befores.erase(key);
  // A tile that the blend leaves as it was is not written: its tiles stay shared with the
  // layer's earlier states.
  const std::vector<float> unpainted = orig;
  blend_back(wc.target->format(), part, orig, work, wc.selection, wc.scale, wc.lock_alpha);
  if (std::memcmp(orig.data(), unpainted.data(), orig.size() * sizeof(float)) != 0)
    wc.target->write_region(part, orig);
}

}  // namespace

float* WorkCopy::at(std::int64_t x, std::int64_t y) {
  const std::uint64_t key = work_key(x >> 6, y >> 6);
  if (!cached || key != cached_key) {
    auto it = tiles.find(key);
    if (it == tiles.end()) {
      it = tiles.emplace(key, read_tile(*target, x >> 6, y >> 6, stroke, spp)).first;
      befores.erase(key);
    }
    cached_key = key;
    cached = it->second.data();
  }
  return cached + in_work_tile(x, y, spp);
}

const float* WorkCopy::before(std::int64_t x, std::int64_t y) {
  const std::uint64_t key = work_key(x >> 6, y >> 6);
  auto it = befores.find(key);
  if (it == befores.end()) {
    if (befores.size() >= kBeforeTiles) befores.clear();
    it = befores.emplace(key, read_tile(*target, x >> 6, y >> 6, stroke, spp)).first;
  }
  return it->second.data() + in_work_tile(x, y, spp);
}

std::optional<WorkCopy> work_copy(Surface& target, const render::BrushSettings& brush,
                                  std::span<const dynamics::StrokePoint> points,
                                  const std::optional<Rect>& canvas,
                                  const std::optional<Rect>& reach) {
  WorkCopy out(render::BrushContext(brush), target);
  out.area = canvas ? canvas : reach;
  // Past a canvas the dabs that miss it find no pixel of the stroke's rectangle, which every
  // dab's rectangle still joins; with a reach they find nothing to change, and the rectangle
  // is that of the dabs that meet it.
  bool any = false;
  // The last dab painted that reaches each tile (of its rectangle inside the area, which holds
  // the stroke's).
  std::unordered_map<std::uint64_t, std::uint64_t> last;
  out.placed = walk_dabs(
      brush, points, out.context, out.area,
      [&](const Rect& box) {
        if (!reach || canvas) out.stroke = out.stroke.union_(box);
      },
      [&](const dynamics::Dab& dab, const Rect& box) {
        any = true;
        if (reach && !canvas && !box.intersect(*reach).is_empty())
          out.stroke = out.stroke.union_(box);
        each_work_tile(out.area ? box.intersect(*out.area) : box,
                       [&](std::int64_t tx, std::int64_t ty) { last[work_key(tx, ty)] = dab.index; });
      });
  out.bounds = out.stroke;
  if (out.area) out.stroke = out.stroke.intersect(*out.area);
  if (!any) return std::nullopt;
  out.last_dabs.reserve(last.size());
  for (const auto& [key, index] : last) out.last_dabs.emplace_back(index, key);
  std::sort(out.last_dabs.begin(), out.last_dabs.end());
  return out;
}

void paint_dabs(WorkCopy& wc, const render::BrushSettings& brush,
                std::span<const dynamics::StrokePoint> points,
                const std::function<void(const dynamics::Dab&, const Rect&)>& paint) {
  (void)walk_dabs(
      brush, points, wc.context, wc.area, [](const Rect&) {},
      [&](const dynamics::Dab& dab, const Rect& box) {
        paint(dab, box);
        for (; wc.next_written < wc.last_dabs.size() &&
               wc.last_dabs[wc.next_written].first <= dab.index;
             ++wc.next_written) {
          const std::uint64_t key = wc.last_dabs[wc.next_written].second;
          write_tile(wc, static_cast<std::int32_t>(key >> 32),
                     static_cast<std::int32_t>(key & 0xffffffffu));
        }
      });
}

void finish(WorkCopy& wc) {
  each_work_tile(wc.stroke, [&](std::int64_t tx, std::int64_t ty) { write_tile(wc, tx, ty); });
  wc.tiles.clear();
  wc.befores.clear();
}

std::vector<float> selection_values(const Surface* selection, const Rect& rect) {
  std::vector<float> out(static_cast<std::size_t>(rect.area()), 1.0f);
  if (!selection) return out;
  const std::vector<float> v = selection->read_region(rect);
  const std::size_t spp = selection->format().samples_per_pixel();
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = v[i * spp];
  return out;
}

void blend_back(const corvanthel_color::PixelFormat& fmt, const Rect& rect,
                std::vector<float>& orig, const std::vector<float>& work, const Surface* selection,
                float scale, bool lock_alpha) {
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
