#include "corvanthel_compose/gradient_fill.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>

#include "cmyk.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_color/convert.hpp"
#include "corvanthel_compose/effects.hpp"

namespace corvanthel_compose {

namespace {

using corvanthel_doc::GradientStyle;

struct Frame {
  double w, h, cx, cy, px, py;
};

Frame frame_of(const Rect& f, std::pair<float, float> offset) {
  Frame r;
  r.w = f.x1 > f.x0 ? double(f.x1) - f.x0 : 1.0;
  r.h = f.y1 > f.y0 ? double(f.y1) - f.y0 : 1.0;
  r.cx = f.x0 + r.w / 2.0;
  r.cy = f.y0 + r.h / 2.0;
  r.px = r.cx + double(offset.first) * r.w;
  r.py = r.cy + double(offset.second) * r.h;
  return r;
}

template <class T>
T d_lin(T w, T h, T a) {
  return std::max(std::min(w / std::max(std::abs(std::cos(a)), T(1e-6)),
                           h / std::max(std::abs(std::sin(a)), T(1e-6))),
                  T(1));
}
template <class T>
T d_rad(T w, T h, T a) {
  const T x = w * std::cos(a), y = h * std::sin(a);
  return std::max(std::sqrt(x * x + y * y), T(1));
}

float eff_scale(float s) { return std::isnan(s) ? 0.001f : std::max(s, 0.001f); }

// Number of entries whose position is strictly below t (NaN: none).
template <class V>
std::size_t below(const V& v, float t) {
  if (std::isnan(t)) return 0;
  return static_cast<std::size_t>(
      std::lower_bound(v.begin(), v.end(), t, [](const auto& e, float x) { return e.first < x; }) -
      v.begin());
}

}  // namespace

namespace gradient_fill {

std::optional<Ramp> Ramp::make(const corvanthel_doc::Fill& fill) {
  const auto* g = std::get_if<corvanthel_doc::Fill::Gradient>(&fill.kind);
  if (!g) return std::nullopt;
  Ramp r;
  for (const auto& [pos, c] : g->stops) {
    std::array<float, 3> rgb;
    if (cmyk::projection() != 0)
      rgb = effects::effect_color(c);  // the ink plane a CMYK document renders
    else if (c.mode == corvanthel_color::ColorMode::Lab)
      rgb = corvanthel_color::convert::lab_to_srgb_unclamped(
          c.c[0] * 100.0f, c.c[1] * 255.0f - 128.0f, c.c[2] * 255.0f - 128.0f);
    else
      rgb = c.to_rgb();
    r.stops_.push_back({pos, Rgba{rgb[0], rgb[1], rgb[2], c.alpha}});
  }
  const auto by_pos = [](const auto& a, const auto& b) {
    return std::strong_order(a.first, b.first) < 0;
  };
  std::stable_sort(r.stops_.begin(), r.stops_.end(), by_pos);
  r.opacity_ = g->opacity_stops;
  std::stable_sort(r.opacity_.begin(), r.opacity_.end(), by_pos);
  r.midpoints_ = g->midpoints;
  return r;
}

Rgba Ramp::sample(float t) const {
  const std::size_t n = stops_.size();
  if (n == 0) return {0, 0, 0, 0};
  Rgba out;
  const std::size_t k = below(stops_, t);
  if (k == 0) {
    out = stops_.front().second;
  } else if (k == n) {
    out = stops_.back().second;
  } else {
    const auto& [p0, c0] = stops_[k - 1];
    const auto& [p1, c1] = stops_[k];
    const float f = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0f;
    float m = k - 1 < midpoints_.size() ? midpoints_[k - 1] : 0.5f;
    m = std::clamp(m, 0.05f, 0.95f);
    float g;
    if (std::abs(m - 0.5f) < 1e-6f)
      g = f;
    else if (f <= m)
      g = 0.5f * f / m;
    else
      g = 0.5f + 0.5f * (f - m) / (1.0f - m);
    for (int c = 0; c < 4; ++c) out[c] = c0[c] + (c1[c] - c0[c]) * g;
  }
  if (!opacity_.empty()) {
    const std::size_t j = below(opacity_, t);
    float o;
    if (j == 0) {
      o = opacity_.front().second;
    } else if (j == opacity_.size()) {
      o = opacity_.back().second;
    } else {
      const auto& [p0, o0] = opacity_[j - 1];
      const auto& [p1, o1] = opacity_[j];
      const float f = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0f;
      o = o0 + (o1 - o0) * f;
    }
    out[3] *= o;
  }
  return out;
}

std::vector<Rgba> render(const corvanthel_doc::Fill& fill, const Rect& rect, const Rect& frame) {
  const std::size_t w = rect.x1 > rect.x0 ? std::size_t(std::int64_t(rect.x1) - rect.x0) : 0;
  const std::size_t h = rect.y1 > rect.y0 ? std::size_t(std::int64_t(rect.y1) - rect.y0) : 0;
  std::vector<Rgba> out(w * h, Rgba{0, 0, 0, 0});
  const auto ramp = Ramp::make(fill);
  if (!ramp || out.empty()) return out;
  const auto& g = std::get<corvanthel_doc::Fill::Gradient>(fill.kind);
  const Layout lay =
      fill_layout::gradient_layout(g.style, frame, Layout{g.angle, g.scale, g.offset});
  const Frame fr = frame_of(frame, lay.offset);
  const float W = float(fr.w), H = float(fr.h);
  const float cx = float(frame.x0) + W / 2.0f, cy = float(frame.y0) + H / 2.0f;
  const float px = cx + lay.offset.first * W, py = cy + lay.offset.second * H;
  const float a = lay.angle * 0.017453292f;
  const float ca = std::cos(a), sa = std::sin(a);
  const float s = eff_scale(lay.scale);
  const float dl = d_lin(W, H, a), dr = d_rad(W, H, a);
  tbb::parallel_for(std::size_t{0}, h, [&](std::size_t row) {
    const std::int32_t y = rect.y0 + std::int32_t(row);
    for (std::size_t col = 0; col < w; ++col) {
      const std::int32_t x = rect.x0 + std::int32_t(col);
      const float dx = float(x) + 0.5f - px, dy = float(y) + 0.5f - py;
      const float q = ca * dx - sa * dy;
      const float q0 = q - 0.5f * (ca - sa);
      float t;
      switch (g.style) {
        case GradientStyle::Linear: t = 0.5f + q0 / (dl * s); break;
        case GradientStyle::Radial: t = std::sqrt(dx * dx + dy * dy) / (0.5f * dr * s); break;
        case GradientStyle::Angle: {
          const float r = (a - std::atan2(-dy, dx)) / 6.2831855f;
          t = r - std::trunc(r);
          if (t < 0.0f) t += 1.0f;
          break;
        }
        case GradientStyle::Reflected: t = std::abs(q0) / (0.5f * dl * s); break;
        case GradientStyle::Diamond:
          t = (std::abs(q) + std::abs(sa * dx + ca * dy)) / (0.5f * dr * s);
          break;
        default: t = 0.0f;
      }
      if (!std::isnan(t)) t = std::clamp(t, 0.0f, 1.0f);
      if (g.reverse) t = 1.0f - t;
      Rgba p = ramp->sample(t);
      if (g.dither) {
        const float noise = corvanthel_color::blend::dither_noise(x, y);
        for (int c = 0; c < 3; ++c) {
          const bool inside = p[c] >= 0.0f && p[c] <= 1.0f;
          p[c] += noise;
          if (inside) p[c] = std::clamp(p[c], 0.0f, 1.0f);
        }
      }
      out[row * w + col] = p;
    }
  });
  return out;
}

std::pair<std::array<float, 2>, std::array<float, 2>> handles(GradientStyle style,
                                                              const Rect& frame,
                                                              const Layout& layout) {
  const Frame fr = frame_of(frame, layout.offset);
  const float W = float(fr.w), H = float(fr.h);
  const float px = float(frame.x0) + W / 2.0f + layout.offset.first * W;
  const float py = float(frame.y0) + H / 2.0f + layout.offset.second * H;
  const float a = layout.angle * 0.017453292f;
  const float ux = std::cos(a), uy = -std::sin(a);
  const float s = eff_scale(layout.scale);
  if (style == GradientStyle::Linear) {
    const float hl = s * d_lin(W, H, a) * 0.5f;
    return {{px - hl * ux, py - hl * uy}, {px + hl * ux, py + hl * uy}};
  }
  const float len =
      style == GradientStyle::Reflected ? s * d_lin(W, H, a) * 0.5f : s * 0.5f * d_rad(W, H, a);
  return {{px, py}, {px + len * ux, py + len * uy}};
}

Layout from_handles(GradientStyle style, std::array<float, 2> start, std::array<float, 2> end,
                    const Rect& frame, float previous_angle) {
  const Frame fr = frame_of(frame, {0.0f, 0.0f});
  const float W = float(fr.w), H = float(fr.h);
  const float dx = end[0] - start[0], dy = end[1] - start[1];
  const float len = std::sqrt(dx * dx + dy * dy);
  Layout out;
  out.angle = len > 0.0001f ? std::atan2(-dy, dx) * 57.29578f : previous_angle;
  const float a = out.angle * 0.017453292f;
  float R;
  if (style == GradientStyle::Linear)
    R = d_lin(W, H, a);
  else if (style == GradientStyle::Reflected)
    R = d_lin(W, H, a) / 2.0f;
  else
    R = 0.5f * d_rad(W, H, a);
  out.scale = (std::isnan(len) ? 0.5f : std::max(len, 0.5f)) / R;
  const std::array<float, 2> anchor =
      style == GradientStyle::Linear
          ? std::array<float, 2>{(start[0] + end[0]) / 2.0f, (start[1] + end[1]) / 2.0f}
          : start;
  out.offset = {(anchor[0] - float(frame.x0) - W / 2.0f) / W,
                (anchor[1] - float(frame.y0) - H / 2.0f) / H};
  return out;
}

}  // namespace gradient_fill

namespace fill_layout {

gradient_fill::Layout gradient_layout(GradientStyle style, const Rect& frame,
                                      const gradient_fill::Layout& in) {
  if (style != GradientStyle::Linear && style != GradientStyle::Reflected) return in;
  if (!std::isfinite(in.angle) || !std::isfinite(in.scale) || !std::isfinite(in.offset.first) ||
      !std::isfinite(in.offset.second))
    return in;
  const Frame fr = frame_of(frame, in.offset);
  const double a = double(in.angle) * 0.017453292519943295;
  const double ux = std::cos(a), uy = -std::sin(a);
  const double L = d_lin(fr.w, fr.h, a) * std::max(double(in.scale), 0.001) * 0.5;
  const double ex = std::floor(fr.px + L * ux + 0.0001), ey = std::floor(fr.py + L * uy + 0.0001);
  double sx, sy, mx, my;
  if (style == GradientStyle::Linear) {
    sx = std::floor(fr.px - L * ux + 0.0001);
    sy = std::floor(fr.py - L * uy + 0.0001);
    mx = (sx + ex) / 2.0;
    my = (sy + ey) / 2.0;
  } else {
    sx = mx = fr.px;
    sy = my = fr.py;
  }
  const double dx = ex - sx, dy = ey - sy;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (len < 0.5) return in;
  const double a2 = std::atan2(-dy, dx);
  const double l = style == GradientStyle::Linear ? len : 2.0 * len;
  gradient_fill::Layout out;
  out.scale = static_cast<float>(l / d_lin(fr.w, fr.h, a2));
  out.angle = static_cast<float>(a2 * 57.29577951308232);
  out.offset = {static_cast<float>(double(in.offset.first) + (mx - fr.px) / fr.w),
                static_cast<float>(double(in.offset.second) + (my - fr.py) / fr.h)};
  return out;
}

}  // namespace fill_layout
}  // namespace corvanthel_compose
