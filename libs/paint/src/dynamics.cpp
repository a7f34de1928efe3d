/*
 * Turns the points of a brush stroke into the dabs to stamp. Points pass through the smoother,
 * then along a walker for the main tip and, if the dual brush is on, a second one; each step a
 * walker emits becomes one or more dabs. Random numbers are keyed by step and dab counters, so
 * steps passed over far from a wanted area must still move those counters. Smoother, walkers and
 * builders keep their state between calls: `push` may be called again as points arrive, and
 * `finish` then gives what is still held back.
 */
#include "corvanthel_paint/dynamics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace corvanthel_paint::dynamics {

namespace {

constexpr double kTimeInterval = 8.0;  // ms between dabs when spacing by time
// Bounds the build-up dabs of one segment, so a long pause between two points cannot flood the
// stroke.
constexpr std::uint64_t kMaxBuildUpSteps = 512;

// Limited to 0..1; NaN (a pen value from a broken device) counts as 0.
float unit(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

bool is_active(const brush::Dynamic& d) { return d.jitter > 0.0f || d.control != Control::Off; }

// The scale of a varied quantity: the jitter lowers it at random, the control between the
// minimum and 1, never below the minimum.
float dynamic_factor(const brush::Dynamic& d, float u, float v) {
  // With minimum 0.2, jitter 0.5, random number 0.5 and control 0.5 the factor is (1 - 0.25) *
  // (0.2 + 0.5 * 0.8) = 0.45.
  const float m = unit(d.minimum);
  return std::max((1.0f - u * unit(d.jitter)) * (m + v * (1.0f - m)), m);
}

// The factor of `d` at `step` with the random number of `salt`; 1 when nothing varies it.
float factor_of(const brush::Dynamic& d, const StepInput& step, std::uint64_t i, std::uint64_t s,
                std::uint64_t seed) {
  // An inactive quantity stays at 1 even if it has a minimum.
  if (!is_active(d)) return 1.0f;
  return dynamic_factor(d, unit_hash(i, s, seed), control_value(d.control, d.fade_steps, step));
}

// Spreads the hash evenly around zero: 0 gives -1, 0.5 gives 0, 0.75 gives 0.5.
float signed_hash(std::uint64_t i, std::uint64_t s, std::uint64_t seed) {
  return 2.0f * unit_hash(i, s, seed) - 1.0f;
}

float degrees(double radians) { return static_cast<float>(radians * 180.0 / std::numbers::pi); }

// The scale the pen applies to the tip's size; with `ignore_fade` the fade counts as 1.
float size_scale(const BrushSettings& s, const StepInput& step, bool ignore_fade) {
  // An active size control takes the place of `pressure_size`; the two never multiply. The size
  // jitter is left out here and added per dab in `DabBuilder::build`, so it does not disturb the
  // spacing.
  const brush::Dynamic& d = s.shape_dynamics.size;
  if (s.shape_dynamics.enabled && d.control != Control::Off) {
    const float m = unit(d.minimum);
    const float v = ignore_fade && d.control == Control::Fade
                        ? 1.0f
                        : control_value(d.control, d.fade_steps, step);
    return m + v * (1.0f - m);
  }
  return s.pressure_size ? unit(step.point.pressure) : 1.0f;
}

StrokePoint lerp(const StrokePoint& a, const StrokePoint& b, double f) {
  const float g = static_cast<float>(f);
  StrokePoint p;
  p.x = a.x + (b.x - a.x) * f;
  p.y = a.y + (b.y - a.y) * f;
  p.time = a.time + (b.time - a.time) * f;
  p.pressure = a.pressure + (b.pressure - a.pressure) * g;
  p.tilt_x = a.tilt_x + (b.tilt_x - a.tilt_x) * g;
  p.tilt_y = a.tilt_y + (b.tilt_y - a.tilt_y) * g;
  p.rotation = a.rotation + (b.rotation - a.rotation) * g;
  p.wheel = a.wheel + (b.wheel - a.wheel) * g;
  return p;
}

// Pen values are not checked here, because `unit` and the control code cope with NaN on their own.
bool finite_point(const StrokePoint& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.time);
}

// Where a walk's steps may be counted without their dabs: those farther than `reach` (on either
// axis) from `area`; `skip` counts that many steps' dabs. No area: every step is built.
template <typename Skip>
struct FarSteps {
  // Not owned: it points at the generator's `area_`, which must stay unchanged for the whole walk.
  const corvanthel_geom::Rect* area = nullptr;
  double reach = 0.0;
  bool same_spacing = false;  // the spacing is the same at every point
  Skip skip;
};

// The part of the segment from `a` to `b` (`d` long) that passes within `reach` of `area`, as
// distances along it from `a`, a pixel wider on both ends; first > second when there is none.
std::pair<double, double> near_part(const StrokePoint& a, const StrokePoint& b, double d,
                                    const corvanthel_geom::Rect& area, double reach) {
  // The part is kept as fractions of the segment, 0 at `a` and 1 at `b`, and narrowed once per
  // axis.
  double lo = 0.0, hi = 1.0;
  const auto clip = [&](double from, double delta, double min, double max) {
    if (delta == 0.0) {
      // A segment parallel to this axis' borders is either wholly inside or wholly outside;
      // dividing by its zero delta is avoided. The empty range 2..-1 cannot become valid again,
      // since later clips only narrow it.
      if (!(from >= min && from <= max)) lo = 2.0, hi = -1.0;
      return;
    }
    double t0 = (min - from) / delta, t1 = (max - from) / delta;
    if (t0 > t1) std::swap(t0, t1);
    lo = std::max(lo, t0);
    hi = std::min(hi, t1);
  };
  clip(a.x, b.x - a.x, double(area.x0) - reach, double(area.x1) + reach);
  clip(a.y, b.y - a.y, double(area.y0) - reach, double(area.y1) + reach);
  // The first value lies beyond the segment's end, so a walk sees all of its steps as before the
  // near part and counts them.
  if (!(lo <= hi)) return {2.0 * d + 2.0, -1.0};
  // For a segment of 100 px that is near from 0.25 to 0.5 this gives 24 to 51.
  return {lo * d - 1.0, hi * d + 1.0};
}

// Whether the spacing, which reads only these values of a point, is the same all along the
// segment from `a` to `b`: interpolating equal values gives them back exactly.
bool same_pen(const StrokePoint& a, const StrokePoint& b) {
  // A NaN pen value never equals itself, so such a segment is walked step by step.
  return a.pressure == b.pressure && a.tilt_x == b.tilt_x && a.tilt_y == b.tilt_y &&
         a.rotation == b.rotation && a.wheel == b.wheel;
}

// Adds `step` to `carry` once for each of the next steps that fall due before `stop` and not past
// `end`, as the walk would, one addition after the other; a run of additions that are all exact
// is added at once. The number of steps.
std::uint64_t count_steps(double& carry, double step, double stop, double end) {
  std::uint64_t k = 0;
  const double bound = std::min(stop, end);
  if (step > 0.0 && bound > carry) {
    // Two steps short of the quotient, so its rounding cannot carry the run past the bound; the
    // loop below does the rest.
    const double n = std::floor((bound - carry) / step) - 2.0;
    if (n >= 1.0 && n < 1e15) {
      // Every partial sum is a multiple of the spacing of doubles at the largest of them when
      // the carry and the step are: then each addition is exact, and so is their sum at once.
      const double top = carry + (n + 1.0) * step;
      const double ulp = std::nextafter(top, std::numeric_limits<double>::infinity()) - top;
      // If either value is not such a multiple, single additions would round, and one product
      // could differ from them in the last bits and shift later dabs. For carry 2, step 2 and stop
      // 1000, 497 steps are added at once and the loop adds 2 more.
      if (carry > 0.0 && std::fmod(carry, ulp) == 0.0 && std::fmod(step, ulp) == 0.0) {
        carry += n * step;
        k = static_cast<std::uint64_t>(n);
      }
    }
  }
  while (end >= carry && carry < stop) {
    carry += step;
    ++k;
  }
  return k;
}

// Walks `w` to `p`, handing each step that falls due to `take` as it falls due (a long segment
// holds millions). `len` gives the spacing at a point. Steps that `far` lets pass are counted
// without being taken. Once `halted` is set (by `take`) no further step is taken and the walk
// returns where it is.
template <typename Len, typename Take, typename Skip>
void advance(Walker& w, const StrokePoint& p, const Len& len, const Take& take,
             const FarSteps<Skip>& far, const bool& halted) {
  // A point that is not finite, or too far from the last to measure, cannot be walked to: it
  // would never finish spacing its segment.
  if (!finite_point(p)) return;
  // The first point is only held: it has no direction yet. It is emitted when a second point
  // comes, or by `flush_pending`. `carry` is the distance still to go to the next dab.
  if (!w.prev) {
    w.prev = p;
    w.pending = p;
    w.carry = len(p);
    return;
  }
  const StrokePoint prev = *w.prev;
  const double dx = p.x - prev.x;
  const double dy = p.y - prev.y;
  const double d = std::hypot(dx, dy);
  // Two finite points can still be too far apart for a double. Returning here leaves `prev` alone,
  // so the next usable point is measured from the last good one.
  if (!std::isfinite(d)) return;
  if (d > 1e-9) {
    // The negated dy makes a move toward smaller y count as +90 degrees. A point that does not
    // move keeps the last direction.
    w.direction = static_cast<float>(std::atan2(-dy, dx));
    if (!w.initial_direction) w.initial_direction = w.direction;
  }
  const auto emit = [&](const StrokePoint& at) {
    // Every emitted step takes the next number, whether it comes from distance, time or build-up;
    // fades and the count jitter read it.
    take(StepInput{at, w.steps++, w.direction, w.initial_direction.value_or(w.direction)});
  };
  // The held first dab goes out before any other, now with the direction of the first segment.
  if (w.pending) {
    emit(*w.pending);
    w.pending.reset();
  }
  const double dt = p.time - prev.time;
  const bool timed = dt > 0.0 && std::isfinite(dt);
  if (d > 1e-9) {
    if (!w.time_spacing) {
      std::optional<std::pair<double, double>> near;
      double fixed = 0.0;
      // Steps can be counted with one fixed length only if the spacing does not change along the
      // segment.
      if (far.area && (far.same_spacing || same_pen(prev, p))) {
        near = near_part(prev, p, d, *far.area, far.reach);
        fixed = len(prev);
      }
      // With spacing 2 and a segment of 5 px, dabs fall at 2 and 4 and `carry` reaches 6; the 1
      // left over is the way into the next segment. The small tolerance keeps a dab due exactly at
      // the end from being lost to rounding.
      while (d + 1e-9 >= w.carry) {
        if (halted) return;
        if (near && !(w.carry >= near->first && w.carry <= near->second)) {
          // Before the part near the area, or after it: no dab of these steps reaches it.
          const double stop =
              w.carry < near->first ? near->first : std::numeric_limits<double>::infinity();
          const std::uint64_t k = count_steps(w.carry, fixed, stop, d + 1e-9);
          // Step numbers and the builder's dab numbers must move on just as if the dabs had been
          // built, or the later dabs would get other random values and fades.
          w.steps += k;
          far.skip(k);
          continue;
        }
        const StrokePoint at = lerp(prev, p, std::min(w.carry / d, 1.0));
        emit(at);
        w.carry += len(at);
      }
      w.carry -= d;
    } else if (!timed) {
      // Spacing by time without a usable time difference: one dab at the new point.
      emit(p);
    } else {
      w.time_acc += dt;
      // At most two dabs per pixel and at least one: 3 px allow 6 dabs however long the move took.
      const double k = std::max(std::ceil(2.0 * d), 1.0);
      double emitted = 0.0;
      while (w.time_acc >= kTimeInterval && emitted < k) {
        if (halted) return;
        w.time_acc -= kTimeInterval;
        // The time left over tells how far back from `p` the dab fell due. With 4 ms saved and a
        // segment of 20 ms, dabs come at 0.2, 0.6 and 1.0 of the way.
        emit(lerp(prev, p, std::clamp((dt - w.time_acc) / dt, 0.0, 1.0)));
        emitted += 1.0;
      }
      // When the cap stopped the loop, the overdue dabs are dropped and only the part of an
      // interval is kept; otherwise they would pile onto the next segment.
      if (emitted == k) {
        w.time_acc = std::fmod(w.time_acc, kTimeInterval);
        if (w.time_acc < 0.0) w.time_acc += kTimeInterval;
      }
    }
  }
  // Runs for a pointer at rest too, as it needs passing time but no distance.
  if (w.build_up && timed) {
    // At 50 ms between dabs this is a gap of more than 25.6 s; it gets a single dab and a fresh
    // start.
    if (dt > w.build_up_interval * static_cast<double>(kMaxBuildUpSteps)) {
      emit(p);
      w.build_up_acc = 0.0;
    } else {
      w.build_up_acc += dt;
      for (std::uint64_t n = 0; n < kMaxBuildUpSteps && w.build_up_acc >= w.build_up_interval;
           ++n) {
        if (halted) return;
        w.build_up_acc -= w.build_up_interval;
        emit(lerp(prev, p, std::clamp((dt - w.build_up_acc) / dt, 0.0, 1.0)));
      }
    }
  }
  // Last, since the code above measures and interpolates from the old point.
  w.prev = p;
}

// Emits the first point of a walker that never got a second.
void flush_pending(Walker& w, std::vector<StepInput>& steps) {
  // This is what gives a single tap its dab; a walker that got a second point has nothing pending.
  if (!w.pending) return;
  steps.push_back(
      StepInput{*w.pending, w.steps++, w.direction, w.initial_direction.value_or(w.direction)});
  w.pending.reset();
}

}  // namespace

float limit_size(float size) {
  // Checked first because `std::clamp` lets NaN through.
  if (!std::isfinite(size)) return 0.5f;
  return std::clamp(size, 0.5f, 5000.0f);
}

float control_value(Control control, std::uint32_t fade_steps, const StepInput& step) {
  const StrokePoint& p = step.point;
  switch (control) {
    // Directions have no strength to read; they act only on the tip's angle, in
    // `DabBuilder::build`.
    case Control::Off:
    case Control::InitialDirection:
    case Control::Direction: return 1.0f;
    case Control::Fade: {
      // Zero fade steps count as one, which avoids a division by zero. With 400 steps, step 100
      // gives 0.75.
      const double f = static_cast<double>(std::max<std::uint32_t>(fade_steps, 1));
      return static_cast<float>(1.0 - std::min(static_cast<double>(step.index) / f, 1.0));
    }
    case Control::PenPressure: return unit(p.pressure);
    // An upright pen gives 1, a flat one 0: tilts of 30 and 40 combine to 50 degrees, about 0.44.
    case Control::PenTilt: return 1.0f - unit(std::hypot(p.tilt_x, p.tilt_y) / 90.0f);
    case Control::StylusWheel: return unit(p.wheel);
    case Control::Rotation: {
      // Brings negative turns into the circle: -90 becomes 270 and gives 0.75. NaN gives 0.
      float r = std::fmod(p.rotation, 360.0f);
      if (r < 0.0f) r += 360.0f;
      return r == r ? r / 360.0f : 0.0f;
    }
  }
  return 1.0f;
}

// Mixes foreground and background, varies the result as hue, saturation and brightness, and turns
// it back to RGB. The same seed and index give the same random numbers, so the caller's index
// decides whether dabs share them.
std::array<float, 4> dynamic_color(const BrushSettings& settings, const StepInput& step,
                                   std::uint64_t seed, std::uint64_t index) {
  const brush::ColorDynamics& cd = settings.color_dynamics;
  float t = 0.0f;
  if (cd.fg_bg.control != Control::Off)
    t = 1.0f - control_value(cd.fg_bg.control, cd.fg_bg.fade_steps, step);
  // The jitter covers only the way left to the background: from 0.4, with jitter 0.5 and random
  // number 0.5, the mix becomes 0.4 + 0.5 * 0.6 * 0.5 = 0.55.
  t += unit_hash(index, salt::kFgBg, seed) * (1.0f - t) * unit(cd.fg_bg.jitter);
  const float a = unit(t);
  std::array<float, 4> c{};
  for (int k = 0; k < 4; ++k)
    c[k] = settings.color[k] + (settings.background[k] - settings.color[k]) * a;

  const float r = c[0], g = c[1], b = c[2];
  float v = std::max({r, g, b});
  const float chroma = v - std::min({r, g, b});
  float hue = 0.0f;
  // A grey has no hue; it stays 0 and the division by zero is avoided.
  if (chroma > 0.0f) {
    if (r == v) {
      hue = std::fmod((g - b) / chroma, 6.0f);
      if (hue < 0.0f) hue += 6.0f;
    } else if (g == v) {
      hue = (b - r) / chroma + 2.0f;
    } else {
      hue = (r - g) / chroma + 4.0f;
    }
  }
  float s = std::clamp((v > 0.0f ? chroma / v : 0.0f) +
                           signed_hash(index, salt::kSaturation, seed) * unit(cd.saturation_jitter),
                       0.0f, 1.0f);
  float h = hue / 6.0f + signed_hash(index, salt::kHue, seed) * unit(cd.hue_jitter) * 0.5f;
  // The hue is a circle, so it wraps where saturation and brightness are clamped: 1.2 becomes 0.2
  // and -0.1 becomes 0.9.
  h -= std::floor(h);
  if (!(h >= 0.0f && h < 1.0f)) h = 0.0f;  // a rounding to exactly 1, or a colour of NaN
  const float purity = std::clamp(cd.purity, -1.0f, 1.0f);
  // Positive purity moves the saturation toward 1, negative toward 0: 0.4 becomes 0.7 at purity
  // 0.5 and 0.2 at -0.5.
  s = purity >= 0.0f ? s + purity * (1.0f - s) : (purity + 1.0f) * s;
  v = std::clamp(v + signed_hash(index, salt::kBrightness, seed) * unit(cd.brightness_jitter), 0.0f,
                 1.0f);

  const float h6 = h * 6.0f;
  const float kf = std::floor(h6);
  const float f = h6 - kf;
  const float p = v * (1.0f - s);
  const float q = v * (1.0f - s * f);
  const float tt = v * (1.0f - s * (1.0f - f));
  // The whole part of the hue in sixths picks which channel is highest and which lowest; alpha
  // only took part in the mixing.
  switch (static_cast<int>(kf)) {
    case 0: return {v, tt, p, c[3]};
    case 1: return {q, v, p, c[3]};
    case 2: return {p, v, tt, c[3]};
    case 3: return {p, q, v, c[3]};
    case 4: return {tt, p, v, c[3]};
    default: return {v, p, q, c[3]};
  }
}

// Appends to `out` without clearing it. One raw point may give none, one or up to 64 smoothed
// points.
void Smoother::push(const StrokePoint& p, std::vector<StrokePoint>& out) {
  if (!finite_point(p)) return;
  const bool has_prev = raw_.has_value();
  const double prev_time = has_prev ? raw_->time : 0.0;
  // Kept in every mode, with the old time read just before: `finish` compares it with the smoothed
  // point to see whether the stroke lags.
  raw_ = p;
  if (!(smoothing_.amount > 0.0f)) {
    out.push_back(p);
    return;
  }
  if (!smoothed_) {
    smoothed_ = p;
    out.push_back(p);
    return;
  }
  const double a = std::min(smoothing_.amount, 1.0f);
  StrokePoint& s = *smoothed_;
  if (!smoothing_.pulled_string) {
    int n = 1;
    // A slow pointer sends few points, so the averaging repeats once per 16 ms passed: 100 ms give
    // 6 points.
    if (smoothing_.catch_up && has_prev && prev_time < p.time)
      n = static_cast<int>(std::clamp(std::trunc((p.time - prev_time) / 16.0), 1.0, 64.0));
    // Capped so that each repeat covers at least a twentieth of the remaining way; at 1 the
    // smoothed point would never move.
    const double w = std::min(a, 0.95);
    for (int i = 0; i < n; ++i) {
      const double x = s.x + (p.x - s.x) * (1.0 - w);
      const double y = s.y + (p.y - s.y) * (1.0 - w);
      // Takes time and pen values from the new point, then puts the averaged position back. Both
      // coordinates are computed before this, as it overwrites them.
      s = p;
      s.x = x;
      s.y = y;
      out.push_back(s);
    }
    return;
  }
  // The string's length in pixels: amount 0.35 gives 35, and 17.5 at zoom 2 when adjusted.
  double r = a * 100.0;
  if (smoothing_.adjust_for_zoom) r /= static_cast<double>(zoom_);
  const double d = std::hypot(p.x - s.x, p.y - s.y);
  // While the pointer stays within the string's length nothing moves and nothing is emitted.
  if (!(d > r)) return;
  // Pulls the point along until the distance is exactly the string's length: from 0 toward 100
  // with a string of 35 it moves to 65.
  const double x = s.x + (p.x - s.x) * (d - r) / d;
  const double y = s.y + (p.y - s.y) * (d - r) / d;
  s = p;
  s.x = x;
  s.y = y;
  out.push_back(s);
}

double DabBuilder::step_len(const StrokePoint& point) const {
  const StepInput step{point, 0, 0.0f, 0.0f};
  // In 32 bits, as the settings are: size 20 at spacing 0.1 spaces exactly 2 px.
  const float size = settings_.size * size_scale(settings_, step, true);
  // The floor of half a pixel makes sure the walk gets ahead on every step, however small the
  // brush.
  return static_cast<double>(
      std::max(std::max(size, 1.0f) * std::max(settings_.spacing, 0.01f), 0.5f));
}

void DabBuilder::build(const StepInput& step, std::vector<Dab>& out) {
  const BrushSettings& s = settings_;
  const StrokePoint& p = step.point;
  int n = 1;
  if (s.scattering.enabled) {
    const std::uint32_t n0 = std::clamp<std::uint32_t>(s.scattering.count, 1, 16);
    n = static_cast<int>(n0);
    if (is_active(s.scattering.count_jitter)) {
      // Keyed by the step, not the dab: the count must be known before the step's dabs get their
      // numbers.
      const float f = factor_of(s.scattering.count_jitter, step, step.index, salt::kCount, seed_);
      n = static_cast<int>(std::clamp(std::round(f * static_cast<float>(n0)), 1.0f, 16.0f));
    }
  }
  const float base = s.size * size_scale(s, step, false);
  const brush::ShapeDynamics& sd = s.shape_dynamics;
  const float pressure = unit(p.pressure);
  for (int k = 0; k < n; ++k) {
    // Each dab uses up one number, and its random values hang on it, so dropping finished dabs
    // later does not alter the others.
    const std::uint64_t i = next_++;
    Dab dab;
    dab.x = p.x;
    dab.y = p.y;
    dab.index = i;
    float r = std::clamp(s.roundness, 0.01f, 1.0f);
    // `std::clamp` passes NaN on, and only NaN differs from itself.
    if (!(r == r)) r = 1.0f;
    bool flip_x = s.flip_x;
    bool flip_y = s.flip_y;
    float a = s.angle;
    if (sd.enabled) {
      float size = base;
      // The pen's share is already in `base`; the jitter multiplies it with its own floor, so both
      // together may go below the minimum.
      if (sd.size.jitter > 0.0f)
        size = base *
               std::max(1.0f - unit_hash(i, salt::kSize, seed_) * std::min(sd.size.jitter, 1.0f),
                        unit(sd.size.minimum));
      float c = 0.0f;
      switch (sd.angle.control) {
        case Control::Off: break;
        case Control::Fade:
          // Turns the tip once round over the fade, from 0 up to 360 degrees, where
          // `control_value` would run down from 1.
          c = static_cast<float>(
                  std::min(static_cast<double>(step.index) /
                               static_cast<double>(std::max<std::uint32_t>(sd.angle.fade_steps, 1)),
                           1.0)) *
              360.0f;
          break;
        case Control::PenPressure: c = pressure * 360.0f; break;
        case Control::PenTilt:
          c = p.tilt_x == 0.0f && p.tilt_y == 0.0f ? 0.0f
                                                   : degrees(std::atan2(-p.tilt_y, p.tilt_x));
          break;
        case Control::StylusWheel: c = unit(p.wheel) * 360.0f; break;
        case Control::Rotation: c = p.rotation; break;
        case Control::InitialDirection: c = degrees(step.initial_direction); break;
        case Control::Direction: c = degrees(step.direction); break;
      }
      r *= factor_of(sd.roundness, step, i, salt::kRoundness, seed_);
      if (sd.flip_x_jitter && unit_hash(i, salt::kFlipX, seed_) < 0.5f) flip_x = !flip_x;
      if (sd.flip_y_jitter && unit_hash(i, salt::kFlipY, seed_) < 0.5f) flip_y = !flip_y;
      float tilt = std::hypot(p.tilt_x, p.tilt_y);
      tilt = tilt > 0.0f ? std::min(tilt, 90.0f) : 0.0f;
      r = std::clamp(r, 0.01f, 1.0f);
      // A leaning pen flattens the tip: scale 1 at a tilt of 45 degrees multiplies the roundness
      // by 1 - 0.5 * 0.5 = 0.75.
      if (sd.size.control == Control::PenTilt && sd.tilt_scale > 0.0f)
        r = std::clamp(r * (1.0f - std::min(sd.tilt_scale, 2.0f) / 2.0f * tilt / 90.0f), 0.01f,
                       1.0f);
      a += c + signed_hash(i, salt::kAngle, seed_) * unit(sd.angle.jitter) * 180.0f;
      if (sd.brush_projection) {
        a += p.rotation;
        if (tilt > 0.0f) {
          dab.projection_direction = std::atan2(-p.tilt_y, p.tilt_x);
          // The cosine of the tilt: 60 degrees give 0.5. The floor keeps a pen lying flat from
          // giving a factor of zero.
          dab.projection_factor = std::max(
              static_cast<float>(std::cos(static_cast<double>(tilt) * std::numbers::pi / 180.0)),
              0.05f);
        }
      }
      dab.radius = std::max(size * 0.5f, 0.5f);
    } else {
      dab.radius = std::max(base * 0.5f, 0.5f);
    }
    const brush::Dynamic& scatter = s.scattering.scatter;
    if (s.scattering.enabled && scatter.jitter > 0.0f) {
      // In units of this dab's own radius, so dabs shrunk by jitter also scatter less.
      const double reach = static_cast<double>(dab.radius) * scatter.jitter *
                           control_value(scatter.control, scatter.fade_steps, step);
      if (s.scattering.both_axes) {
        dab.x += signed_hash(i, salt::kScatterX, seed_) * reach;
        dab.y += signed_hash(i, salt::kScatterY, seed_) * reach;
      } else {
        // One offset, across the stroke: for a move along x the sine is 0 and only y changes.
        const double offset = signed_hash(i, salt::kScatterX, seed_) * reach;
        dab.x += offset * std::sin(static_cast<double>(step.direction));
        dab.y += offset * std::cos(static_cast<double>(step.direction));
      }
    }
    float opacity = 1.0f;
    float flow = s.flow;
    if (s.transfer.enabled) {
      opacity = factor_of(s.transfer.opacity, step, i, salt::kOpacity, seed_);
      flow = s.flow * factor_of(s.transfer.flow, step, i, salt::kFlow, seed_);
      dab.wetness = factor_of(s.transfer.wetness, step, i, salt::kWetness, seed_);
      dab.mix = factor_of(s.transfer.mix, step, i, salt::kMix, seed_);
    }
    // Skipped when a transfer control already drives the opacity, so that pressure does not count
    // twice.
    if (s.pressure_opacity && !(s.transfer.enabled && s.transfer.opacity.control != Control::Off))
      opacity *= pressure;
    if (!s.color_dynamics.enabled) {
      dab.color = s.color;
    } else if (s.color_dynamics.per_tip) {
      dab.color = dynamic_color(s, step, seed_, i);
    } else {
      // Drawn at the first dab built and kept for the stroke; the fixed index 0 keeps its random
      // numbers independent of that dab's number.
      if (!stroke_color_) stroke_color_ = dynamic_color(s, step, seed_, 0);
      dab.color = *stroke_color_;
    }
    float depth = unit(s.texture.depth);
    if (s.texture.enabled && s.texture.each_tip)
      depth *= factor_of(s.texture.depth_jitter, step, i, salt::kDepth, seed_);
    dab.flow = unit(flow);
    dab.angle = static_cast<float>(static_cast<double>(a) * std::numbers::pi / 180.0);
    dab.roundness = r;
    dab.opacity = unit(opacity);
    dab.depth = depth;
    dab.flip_x = flip_x;
    dab.flip_y = flip_y;
    out.push_back(dab);
  }
}

// A count drawn anew per step cannot be multiplied out, so `walk` passes over steps only when this
// holds.
bool DabBuilder::fixed_count() const {
  return !(settings_.scattering.enabled && is_active(settings_.scattering.count_jitter));
}

// Must use the same count as `build`: 10 steps at count 3 move the numbering on by 30.
void DabBuilder::skip(std::uint64_t steps) {
  const std::uint64_t n = settings_.scattering.enabled
                              ? std::clamp<std::uint32_t>(settings_.scattering.count, 1, 16)
                              : 1;
  next_ += steps * n;
}

void DualBuilder::skip(std::uint64_t steps) {
  next_ += steps * std::clamp<std::uint32_t>(settings_.dual_brush.count, 1, 16);
}

void DualBuilder::build(const StepInput& step, std::vector<Dab>& out) {
  const brush::DualBrush& d = settings_.dual_brush;
  // A seed of its own keeps the second tip's random numbers apart from those of the main tip.
  const std::uint64_t seed = settings_.seed ^ salt::kDualSeed;
  const std::uint32_t n = std::clamp<std::uint32_t>(d.count, 1, 16);
  const float radius = std::max(d.size * 0.5f, 0.5f);
  const double reach = static_cast<double>(d.scatter) * radius;
  float roundness = std::clamp(d.roundness, 0.01f, 1.0f);
  if (!(roundness == roundness)) roundness = 1.0f;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint64_t i = next_++;
    Dab dab;
    dab.x = step.point.x;
    dab.y = step.point.y;
    dab.index = i;
    dab.radius = radius;
    dab.angle = static_cast<float>(static_cast<double>(d.angle) * std::numbers::pi / 180.0);
    dab.roundness = roundness;
    dab.flip_x = d.flip && unit_hash(i, salt::kDualFlip, seed) < 0.5f;
    const double off = reach * signed_hash(i, salt::kDualScatterX, seed);
    if (d.both_axes) {
      dab.x += off;
      dab.y += reach * signed_hash(i, salt::kDualScatterY, seed);
    } else {
      dab.x += off * std::sin(static_cast<double>(step.direction));
      dab.y += off * std::cos(static_cast<double>(step.direction));
    }
    out.push_back(dab);
  }
}

DabGenerator::DabGenerator(const BrushSettings& settings, float zoom)
    : smoother(settings.smoothing, std::max(zoom, 0.01f)), settings_(settings), builder_(settings) {
  // The sizes are limited before the builders get their copies, hence the main builder is made
  // again below from the corrected settings.
  settings_.size = limit_size(settings_.size);
  settings_.dual_brush.size = limit_size(settings_.dual_brush.size);
  builder_ = DabBuilder(settings_);
  main_.build_up = settings_.build_up;
  float rate = std::clamp(settings_.build_up_rate, 0.1f, 1000.0f);
  if (!(rate == rate)) rate = 20.0f;
  main_.build_up_interval = 1000.0 / static_cast<double>(rate);
  main_.time_spacing = !settings_.spacing_enabled;
  if (settings_.dual_brush.enabled) {
    dual_walker_.emplace();
    dual_builder_.emplace(settings_);
    const brush::DualBrush& d = settings_.dual_brush;
    // No pen value changes the second tip's size, so its step is worked out once.
    dual_step_ =
        static_cast<double>(std::max(std::max(d.size, 1.0f) * std::max(d.spacing, 0.01f), 0.5f));
  }
}

// Filters from `from` on only: the dabs before it have passed already and wait for the drain. The
// order of those kept stays the same.
void DabGenerator::keep_only(std::vector<Dab>& dabs, std::size_t from, bool dual) const {
  if (!keep_) return;
  const auto first = dabs.begin() + static_cast<std::ptrdiff_t>(from);
  dabs.erase(std::remove_if(first, dabs.end(), [&](const Dab& d) { return !keep_(d, dual); }),
             dabs.end());
}

void DabGenerator::keep_if(std::function<bool(const Dab& dab, bool dual)> keep) {
  keep_ = std::move(keep);
  // A free test has no known area, so every step must be built and asked about.
  area_.reset();
}

// Combines the test with an area, so that long stretches far from it can be counted instead of
// built. `meets` still decides on the dabs near it.
void DabGenerator::keep_near(const corvanthel_geom::Rect& area,
                             std::function<bool(const Dab& dab, bool dual)> meets) {
  keep_ = std::move(meets);
  area_ = area;
  // A dab's radius is at most half the size (the pen and the jitters only lower it), its centre
  // lies at most the scatter times the radius from its step on either axis, and its box reaches
  // the radius times the square root of 2 (a sampled tip) and 3 pixels beyond the centre.
  const auto reach = [](float size, float scatter) {
    const double r = std::max(0.5 * static_cast<double>(size), 0.5);
    const double s = std::isfinite(scatter) ? std::fabs(static_cast<double>(scatter)) : 0.0;
    // Size 40 without scatter gives 20 * 1.5 + 4 = 34 px; a scatter of 1.5 gives 64. Too small a
    // reach would drop dabs that touch the area.
    return r * (s + 1.5) + 4.0;
  };
  const brush::Scattering& sc = settings_.scattering;
  main_reach_ = reach(settings_.size, sc.enabled ? std::max(sc.scatter.jitter, 0.0f) : 0.0f);
  dual_reach_ = reach(settings_.dual_brush.size, settings_.dual_brush.scatter);
  // A negative reach tells `walk` to pass over no dual steps, as such a scatter has no bound.
  if (!std::isfinite(settings_.dual_brush.scatter)) dual_reach_ = -1.0;
}

void DabGenerator::walk(const std::vector<StrokePoint>& points, std::vector<Dab>& main,
                        std::vector<Dab>& dual, const Drain& drain) {
  bool halted = false;
  // The waiting dabs go to the drain as soon as a piece is full.
  const auto drain_full = [&] {
    // The drain is expected to empty both lists; if they stay full it is called again after each
    // further step. False from it stops the walk.
    if (drain && (main.size() >= kPiece || dual.size() >= kPiece) && !drain(main, dual))
      halted = true;
  };
  const auto build_main = [&](const StepInput& s) {
    const std::size_t from = main.size();
    builder_.build(s, main);
    keep_only(main, from, false);
    drain_full();
  };
  const auto build_dual = [&](const StepInput& s) {
    const std::size_t from = dual.size();
    dual_builder_->build(s, dual);
    keep_only(dual, from, true);
    drain_full();
  };
  const auto main_len = [this](const StrokePoint& p) { return builder_.step_len(p); };
  const double dual_step = dual_step_;
  const auto dual_len = [dual_step](const StrokePoint&) { return dual_step; };
  const auto skip_main = [this](std::uint64_t k) { builder_.skip(k); };
  const auto skip_dual = [this](std::uint64_t k) { dual_builder_->skip(k); };
  const FarSteps<decltype(skip_main)> main_far{area_ && builder_.fixed_count() ? &*area_ : nullptr,
                                               main_reach_, false, skip_main};
  // The dual spacing and count are the same at every point, so only the area and a valid reach
  // matter here.
  const FarSteps<decltype(skip_dual)> dual_far{area_ && dual_reach_ >= 0.0 ? &*area_ : nullptr,
                                               dual_reach_, true, skip_dual};
  // By value, since the pose overrides the pen values. It does so after smoothing but before the
  // walk, so spacing and dabs both see it.
  for (StrokePoint p : points) {
    const brush::Pose& pose = settings_.pose;
    if (pose.enabled) {
      if (pose.override_pressure) p.pressure = pose.pressure;
      if (pose.override_tilt) {
        p.tilt_x = pose.tilt_x;
        p.tilt_y = pose.tilt_y;
      }
      if (pose.override_rotation) p.rotation = pose.rotation;
    }
    advance(main_, p, main_len, build_main, main_far, halted);
    if (dual_walker_ && !halted) advance(*dual_walker_, p, dual_len, build_dual, dual_far, halted);
    if (halted) return;
  }
}

bool DabGenerator::push(std::span<const StrokePoint> points, std::vector<Dab>& main,
                        std::vector<Dab>& dual, const Drain& drain) {
  // A raw point gives at most 64 smoothed ones (the catch-up of a slow pointer).
  constexpr std::size_t kRawPiece = 1024;
  bool go_on = true;
  // `walk` returns nothing, so the drain's answer is noted here to end the loop over the pieces.
  const Drain watched = [&](std::vector<Dab>& m, std::vector<Dab>& d) {
    go_on = drain(m, d);
    return go_on;
  };
  std::vector<StrokePoint> smoothed;
  // Piece by piece, at most 1024 * 64 = 65536 smoothed points are held at a time.
  for (std::size_t i = 0; i < points.size() && go_on; i += kRawPiece) {
    smoothed.clear();
    for (const StrokePoint& p : points.subspan(i, std::min(kRawPiece, points.size() - i)))
      smoother.push(p, smoothed);
    walk(smoothed, main, dual, drain ? watched : Drain());
  }
  return go_on;
}

// Ends the stroke: first the way from the smoothed to the last raw point, then a lone first dab.
// Those last dabs may stay in the lists undrained, so the caller must still take them.
void DabGenerator::finish(std::vector<Dab>& main, std::vector<Dab>& dual, const Drain& drain) {
  const std::optional<StrokePoint>& smoothed = smoother.smoothed();
  const std::optional<StrokePoint>& raw = smoother.raw();
  if (smoother.smoothing().amount > 0.0f && smoother.smoothing().catch_up_on_end && smoothed &&
      raw && (smoothed->x != raw->x || smoothed->y != raw->y)) {
    const StrokePoint last = *raw;
    // Marks the lag as made up, so a second call does not walk it again.
    smoother.set_smoothed(last);
    bool go_on = true;
    walk({last}, main, dual,
         drain ? Drain([&](std::vector<Dab>& m, std::vector<Dab>& d) {
           go_on = drain(m, d);
           return go_on;
         })
               : Drain());
    if (!go_on) return;
  }
  std::vector<StepInput> steps;
  flush_pending(main_, steps);
  const std::size_t from = main.size();
  for (const StepInput& s : steps) builder_.build(s, main);
  keep_only(main, from, false);
  if (dual_walker_) {
    steps.clear();
    flush_pending(*dual_walker_, steps);
    const std::size_t dual_from = dual.size();
    for (const StepInput& s : steps) dual_builder_->build(s, dual);
    keep_only(dual, dual_from, true);
  }
}

std::vector<Dab> dabs(const Stroke& stroke) {
  std::vector<Dab> out;
  each_dab(stroke, [&out](std::span<const Dab> piece) {
    out.insert(out.end(), piece.begin(), piece.end());
    return true;
  });
  return out;
}

bool each_dab(const Stroke& stroke, const std::function<bool(std::span<const Dab>)>& take) {
  DabGenerator gen(stroke.brush, 1.0f);
  std::vector<Dab> main;
  std::vector<Dab> dual;
  bool go_on = true;
  const Drain drain = [&](std::vector<Dab>& m, std::vector<Dab>& d) {
    // Only the main tip's dabs are handed on here; the second tip's are dropped, but still have to
    // be cleared or they would keep the drain running.
    d.clear();
    // Once `take` has said stop it is not called again, not even by the last drain below, which
    // then returns false.
    if (go_on && !m.empty()) go_on = take(m);
    m.clear();
    return go_on;
  };
  // A stopped stroke is not finished, so no further dabs are built.
  if (gen.push(stroke.points, main, dual, drain)) gen.finish(main, dual, drain);
  // What `finish` left waiting, or all of a short stroke.
  return drain(main, dual);
}

}  // namespace corvanthel_paint::dynamics
