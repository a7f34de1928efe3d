// Fuzz target for the brush engine's strokes: brush JSON text, a NUL byte, then up to 64 points
// of 44 bytes each (x, y, time as f64; pressure, tilt x, tilt y, rotation, wheel as f32, all
// little-endian). The stroke goes through dab generation, the stroke renderer, the mixer, the
// colour replacement, the background eraser and the smudge finger on a 256 × 256 surface; none
// may crash, hang or allocate without bound.
//
// Points that are not finite, or too far apart to measure, are the engine's to skip. Finite but
// absurd strokes (a million pixels long, a brush of a thousand pixels) are the painting
// commands' to refuse, so the target leaves out inputs whose work it estimates above a budget
// that keeps every input well under a second under the sanitizers.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_paint/bg_erase.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_paint/mixer.hpp"
#include "corvanthel_paint/render.hpp"
#include "corvanthel_paint/replace.hpp"
#include "corvanthel_paint/retouch.hpp"

namespace paint = corvanthel_paint;
using paint::dynamics::StrokePoint;

namespace {

constexpr std::size_t kPointBytes = 44;
constexpr std::size_t kMaxPoints = 64;
constexpr double kMaxSteps = 1500;  // spacing steps of the whole stroke, estimated

template <typename T>
T take(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t tile_side(const paint::brush::TipShape& t) {
  const auto* g = std::get_if<paint::tile::GrayTile>(&t);
  return g ? std::max(g->width, g->height) : 0;
}

// Whether the stroke's work stays within the budget: the distance walked between measurable
// points over the smallest spacing, the build-up steps, and the size of everything drawn.
bool within_budget(const paint::brush::BrushSettings& b, const std::vector<StrokePoint>& pts) {
  const auto finite = [](const StrokePoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.time);
  };
  // A size that is not finite paints at the smallest size.
  const auto small = [](float s) { return !std::isfinite(s) || s <= 24.0f; };
  if (!small(b.size) || !small(b.dual_brush.size)) return false;
  if (b.scattering.count > 4 || b.dual_brush.count > 4) return false;
  if (tile_side(b.tip) > 64 || tile_side(b.dual_brush.tip) > 64) return false;
  if (const auto* p = std::get_if<paint::brush::Procedural>(&b.texture.pattern); p && p->size > 128)
    return false;
  if (const auto* t = std::get_if<paint::tile::GrayTile>(&b.texture.pattern);
      t && tile_side(*t) > 256)
    return false;
  double steps = static_cast<double>(pts.size());
  const StrokePoint* prev = nullptr;
  for (const StrokePoint& p : pts) {
    if (!finite(p)) continue;
    if (prev) {
      // A segment too long to measure is past any budget: the walk skips it, but smoothing
      // brings its end back within reach, a point at a time, as segments of up to 1e308 px.
      const double d = std::hypot(p.x - prev->x, p.y - prev->y);
      if (!std::isfinite(d)) return false;
      steps += 2.0 * d + 1.0;  // at least 0.5 px apart
      const double dt = p.time - prev->time;
      if (b.build_up && dt > 0) steps += std::min(dt / 1.0, 512.0);  // at most 1000 dabs a second
    }
    prev = &p;
  }
  return steps <= kMaxSteps;
}

// Whether two dabs hold the same bits (a pen value that is not a number gives dabs of NaN,
// which no comparison finds equal).
bool same_dabs(const std::vector<paint::dynamics::Dab>& a,
               const std::vector<paint::dynamics::Dab>& b) {
  if (a.size() != b.size()) return false;
  const auto bits = [](const paint::dynamics::Dab& d) {
    std::vector<std::uint64_t> v{std::bit_cast<std::uint64_t>(d.x),
                                 std::bit_cast<std::uint64_t>(d.y), d.index,
                                 std::uint64_t(d.flip_x) | std::uint64_t(d.flip_y) << 1};
    for (const float f : d.color) v.push_back(std::bit_cast<std::uint32_t>(f));
    for (const float f : {d.radius, d.flow, d.angle, d.roundness, d.opacity, d.depth,
                          d.projection_direction, d.projection_factor, d.wetness, d.mix})
      v.push_back(std::bit_cast<std::uint32_t>(f));
    return v;
  };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (bits(a[i]) != bits(b[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  if (!nul) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data),
                              static_cast<std::size_t>(nul - data));
  if (corvanthel_base::json::nesting_depth(text) > 64) return 0;
  auto read = paint::brush::read_brush_text(text);
  if (!read) return 0;
  const paint::brush::BrushSettings brush = *read;
  std::vector<StrokePoint> pts;
  for (const std::uint8_t* p = nul + 1; p + kPointBytes <= data + size && pts.size() < kMaxPoints;
       p += kPointBytes) {
    StrokePoint s;
    s.x = take<double>(p);
    s.y = take<double>(p + 8);
    s.time = take<double>(p + 16);
    s.pressure = take<float>(p + 24);
    s.tilt_x = take<float>(p + 28);
    s.tilt_y = take<float>(p + 32);
    s.rotation = take<float>(p + 36);
    s.wheel = take<float>(p + 40);
    pts.push_back(s);
  }
  if (!within_budget(brush, pts)) return 0;

  const corvanthel_color::PixelFormat fmt{corvanthel_color::ColorMode::Rgb,
                                          corvanthel_color::SampleType::U8, true};
  const corvanthel_geom::Rect area{0, 0, 256, 256};
  corvanthel_raster::Surface base(fmt);
  base.fill_rect(area, std::vector<float>{0.8f, 0.6f, 0.4f, 1.0f});
  const paint::dynamics::Stroke stroke{pts, brush};
  // The dabs made a piece at a time are those of one walk holding them all.
  const std::vector<paint::dynamics::Dab> pieces = paint::dynamics::dabs(stroke);
  {
    paint::dynamics::DabGenerator whole(brush, 1.0f);
    std::vector<StrokePoint> smoothed;
    for (const StrokePoint& p : pts) whole.smoother.push(p, smoothed);
    std::vector<paint::dynamics::Dab> main, dual;
    whole.walk(smoothed, main, dual);
    whole.finish(main, dual);
    if (!same_dabs(main, pieces)) __builtin_trap();
  }

  corvanthel_raster::Surface painted = base;
  (void)paint::render::render_stroke(painted, brush, pts, nullptr, false, 1.0f);
  paint::render::StrokeRenderer live(brush, fmt, 2.0f);
  // Measuring leaves the renderer as it was; a small budget stops the count early.
  (void)live.work(pts, 1000);
  if (live.dab_count() != 0) __builtin_trap();
  live.push(pts);
  if (auto tail = live.tail_preview()) (void)tail->composite(base, painted, nullptr, true, false);

  corvanthel_raster::Surface mixed = base;
  paint::mixer::MixerState state;
  state.reservoir = brush.color;
  state.load = 1.0f;
  (void)paint::mixer::apply_mixer_stroke(mixed, nullptr, stroke, brush.mixer, state, nullptr,
                                         false);

  corvanthel_raster::Surface replaced = base;
  paint::replace::ReplaceOptions options;
  options.tolerance = 0.3f;
  (void)paint::replace::apply_color_replacement(replaced, stroke, options, nullptr, false);

  corvanthel_raster::Surface erased = base;
  paint::bg_erase::EraserOptions eraser;
  eraser.tolerance = 0.3f;
  (void)paint::bg_erase::apply_background_eraser(erased, stroke, eraser, nullptr);

  // The smudge finger takes the same dabs over the region cut to what each dab reaches as over
  // the whole region.
  const paint::render::BrushContext context(brush);
  paint::retouch::Smudge whole_finger;
  whole_finger.has_alpha = true;
  whole_finger.alpha = 3;
  whole_finger.radius =
      brush.size > 0.0f && brush.size < 64.0f ? std::int32_t(std::ceil(brush.size * 0.5f)) + 2 : 2;
  paint::retouch::Smudge cut_finger = whole_finger;
  // Samples that differ from pixel to pixel, so that a patch taken elsewhere shows.
  paint::retouch::Region whole{std::vector<float>(std::size_t(area.area()) * 4), area, 4};
  for (std::size_t i = 0; i < whole.data.size(); ++i)
    whole.data[i] = float((std::uint32_t(i) * 2654435761u) >> 24) / 255.0f;
  paint::retouch::Region cut = whole;
  std::vector<float> coverage;
  for (const paint::dynamics::Dab& dab : pieces) {
    const double m = std::ceil(double(dab.radius) * 1.4142135);
    const double fx = std::floor(dab.x), fy = std::floor(dab.y);
    if (!(std::abs(fx) + m < 1e6 && std::abs(fy) + m < 1e6)) continue;
    const corvanthel_geom::Rect d =
        corvanthel_geom::Rect{std::int32_t(fx - m - 1), std::int32_t(fy - m - 1),
                              std::int32_t(fx + m + 2), std::int32_t(fy + m + 2)}
            .intersect(area);
    context.rasterize(dab, false, d, coverage);
    const paint::retouch::DabCoverage cov{coverage, dab, d};
    whole_finger.dab(whole, cov);
    const corvanthel_geom::Rect f =
        cut_finger.reach(dab, area).union_(d.is_empty() ? corvanthel_geom::Rect{0, 0, 0, 0} : d);
    if (f.is_empty()) continue;
    paint::retouch::Region local = cut.crop(f);
    cut_finger.dab(local, cov);
    for (std::int32_t y = f.y0; y < f.y1; ++y)
      std::memcpy(cut.pixel(f.x0, y), local.pixel(f.x0, y), std::size_t(f.width()) * 4 * 4);
  }
  if (std::memcmp(whole.data.data(), cut.data.data(), whole.data.size() * sizeof(float)) != 0)
    __builtin_trap();
  return 0;
}
