// One stroke of the mixer brush.
#include <algorithm>
#include <cmath>

#include "corvanthel_paint/finite.hpp"
#include "corvanthel_paint/mixer.hpp"
#include "corvanthel_paint/render.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "painter.hpp"

namespace corvanthel_paint::mixer {

namespace {

// A colour in the target's layout, with its alpha value (when the layout has one) at 1.
std::vector<float> opaque_vector(const corvanthel_color::PixelFormat& fmt,
                                 const std::array<float, 4>& rgba) {
  std::vector<float> v = corvanthel_raster::from_rgba(fmt, rgba);
  // Alpha comes right after the colour channels, so the channel count is its index; the alpha
  // passed in is overwritten.
  if (fmt.alpha) v[corvanthel_color::channels(fmt.mode)] = 1.0f;
  return v;
}

}  // namespace

// Works dab by dab on a copy of the target: the colour under the dab is averaged into the pickup,
// then a blend of reservoir and pickup is painted. With a null sample the average comes from the
// work copy itself, so a dab picks up paint left by earlier ones. Returns the stroke rectangle, or
// an empty one when there is no work copy; state is updated either way.
corvanthel_geom::Rect apply_mixer_stroke(corvanthel_raster::Surface& target,
                                         const corvanthel_raster::Surface* sample,
                                         const dynamics::Stroke& stroke,
                                         const MixerSettings& settings, MixerState& state,
                                         const corvanthel_raster::Surface* selection,
                                         bool lock_alpha,
                                         const std::optional<corvanthel_geom::Rect>& canvas) {
  using corvanthel_geom::Rect;
  const corvanthel_color::PixelFormat fmt = target.format();
  const std::size_t nc = corvanthel_color::channels(fmt.mode);
  const std::size_t spp = fmt.samples_per_pixel();
  // NaN fails the comparison and becomes 0, so the factors below stay within 0 to 1.
  const auto unit = [](float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; };
  const float wet = unit(settings.wet), load = unit(settings.load), mix = unit(settings.mix),
              flow = unit(settings.flow);

  std::optional<std::vector<float>> reservoir;
  float level = 0.0f;
  if (state.reservoir) {
    reservoir = opaque_vector(fmt, *state.reservoir);
    level = unit(state.load);
  }
  std::optional<std::vector<float>> pickup;
  if (state.pickup) pickup = opaque_vector(fmt, *state.pickup);

  // The reservoir colour is never written back, only its remaining load and the pickup. Without a
  // reservoir the load is stored as 0.
  const auto store_state = [&] {
    state.load = reservoir ? level : 0.0f;
    if (pickup)
      state.pickup = corvanthel_raster::to_rgba(fmt, *pickup);
    else
      state.pickup.reset();
  };

  dynamics::Stroke copy = stroke;
  // Set on a copy, so the opacity of the caller's brush neither changes nor affects the stroke.
  copy.brush.opacity = 1.0f;
  std::optional<detail::WorkCopy> wc = detail::work_copy(target, copy.brush, copy.points, canvas);
  if (!wc) {
    store_state();
    return Rect{0, 0, 0, 0};
  }
  const Rect sr = wc->stroke;
  wc->selection = selection;
  wc->lock_alpha = lock_alpha;
  const bool convert_sample = sample && sample->format() != fmt;
  // A float sample that is not finite counts as 0 under the brush, picked up or painted over
  // (finite.hpp): each covered pixel of the work copy, and each sampled pixel, is made finite
  // before it is read.
  const bool floats = fmt.sample == corvanthel_color::SampleType::F32;

  std::vector<float> cov;
  std::vector<float> px(spp);
  std::vector<double> acc(nc);
  std::vector<float> average(spp);
  std::vector<float> colour(spp);
  // The load drains by the same factor at every dab placed, the ones left out past the canvas
  // included: one product after the other, as if they had been drawn.
  const float drain = 1.0f - 0.08f * (1.0f - load);
  // Number of dabs whose drain is already in level. With load 0.5 the factor is 0.96, so a level
  // of 1 falls to about 0.885 after three dabs.
  std::uint64_t drained = 0;
  const auto drain_to = [&](std::uint64_t dabs) {
    for (; drained < dabs; ++drained) {
      // Further products would not change level, so the count jumps ahead without looping.
      if (level == 0.0f || drain == 1.0f) {
        drained = dabs;
        break;
      }
      level *= drain;
    }
  };
  detail::paint_dabs(*wc, copy.brush, copy.points, [&](const dynamics::Dab& dab, const Rect& rect) {
    // Catches up on dabs that were left out. If dabs 0 and 3 are drawn, dab 3 first applies the
    // drain of dabs 1 and 2.
    drain_to(dab.index);
    // Only the part of the dab inside the stroke rectangle is drawn: each coverage value
    // depends on its pixel alone, so that part is as it would be in the whole dab.
    const Rect in = rect.intersect(sr);
    wc->context.rasterize(dab, false, in, cov);
    const float wd = wet * unit(dab.wetness);
    const float md = unit(dab.mix);
    const std::int64_t iw = in.width();
    const auto cov_at = [&](std::int32_t x, std::int32_t y) {
      return cov[static_cast<std::size_t>((y - in.y0) * iw + (x - in.x0))];
    };
    const auto work_at = [&](std::int32_t x, std::int32_t y) { return wc->at(x, y); };
    std::fill(acc.begin(), acc.end(), 0.0);
    double weight = 0.0, weight_alpha = 0.0;
    if (floats)
      for (std::int32_t y = in.y0; y < in.y1; ++y)
        for (std::int32_t x = in.x0; x < in.x1; ++x)
          if (cov_at(x, y) > 0.0f) zero_non_finite(work_at(x, y), spp);
    // The whole dab is read before any of it is painted, so its own paint cannot enter its
    // average.
    for (std::int32_t y = in.y0; y < in.y1; ++y)
      for (std::int32_t x = in.x0; x < in.x1; ++x) {
        const float c = cov_at(x, y);
        if (!(c > 0.0f)) continue;
        const float* p = work_at(x, y);
        if (sample) {
          if (convert_sample) {
            const std::vector<float> v = corvanthel_raster::from_rgba(fmt, sample->rgba(x, y));
            std::copy(v.begin(), v.end(), px.begin());
          } else {
            sample->read_pixel(x, y, px);
          }
          if (floats) zero_non_finite(px.data(), spp);
          p = px.data();
        }
        const float a = fmt.alpha ? p[nc] : 1.0f;
        // Weighting by alpha as well as coverage keeps the colour of transparent pixels out of the
        // average.
        for (std::size_t k = 0; k < nc; ++k) acc[k] += static_cast<double>(a) * c * p[k];
        weight += c;
        weight_alpha += static_cast<double>(c) * a;
      }
    if (wd > 0.0f && weight_alpha > 1e-6) {
      for (std::size_t k = 0; k < nc; ++k) average[k] = static_cast<float>(acc[k] / weight_alpha);
      if (fmt.alpha) average[nc] = 1.0f;
      if (pickup) {
        const double w = weight <= 1e-6 ? 1e-6 : weight;
        // An opaque area at full wetness moves the pickup a quarter of the way to the average; at
        // half alpha, an eighth.
        const float f = static_cast<float>(weight_alpha / w) * wd * 0.25f;
        for (std::size_t k = 0; k < spp; ++k) (*pickup)[k] += f * (average[k] - (*pickup)[k]);
      } else {
        // The first pickup takes the average whole, as there is nothing to blend with.
        pickup = average;
      }
    }
    const float wp = wd * mix * md;
    // With level 0.8 and wp 0.25, r is 0.6 and p 0.25: the colour is their weighted mean and the
    // strength 0.85. Without a pickup the reservoir is still cut to 0.6.
    const float r = reservoir ? level * (1.0f - wp) : 0.0f;
    const float p = pickup ? wp : 0.0f;
    const float total = r + p;
    if (total > 1e-6f) {
      for (std::size_t k = 0; k < spp; ++k)
        colour[k] =
            ((reservoir ? r * (*reservoir)[k] : 0.0f) + (pickup ? p * (*pickup)[k] : 0.0f)) / total;
      const float s = std::min(total, 1.0f);
      for (std::int32_t y = in.y0; y < in.y1; ++y)
        for (std::int32_t x = in.x0; x < in.x1; ++x) {
          const float f = flow * s * cov_at(x, y);
          if (!(f > 0.0f)) continue;
          float* w = work_at(x, y);
          if (!fmt.alpha) {
            for (std::size_t k = 0; k < spp; ++k) w[k] += f * (colour[k] - w[k]);
            continue;
          }
          const float fa = f * colour[nc];
          const float a0 = w[nc];
          // Source-over on colour that is not premultiplied, hence the division by a1. Painting
          // 0.5 over alpha 0.5 gives 0.75, and the new colour counts for two thirds.
          const float a1 = fa + a0 * (1.0f - fa);
          if (a1 > 0.0f) {
            for (std::size_t k = 0; k < nc; ++k)
              w[k] = (fa * colour[k] + (1.0f - fa) * a0 * w[k]) / a1;
            if (!lock_alpha) w[nc] = a1;
          }
        }
    }
    // Applied after painting, so a dab uses the level from before its own drain.
    drain_to(dab.index + 1);
  });
  // Dabs placed after the last drawn one also drain, and this must precede store_state, which
  // saves level for the next stroke.
  drain_to(wc->placed);
  detail::finish(*wc);
  store_state();
  return sr;
}

}  // namespace corvanthel_paint::mixer
