/*
 * Passes the latest pen sample to the stroke in progress and builds the parameters of a stroke
 * command. `StylusFeed` guards one shared slot with a mutex and stores samples already brought
 * into range. `Stylus` copies the tilt and rotation once per recorded point, and `stroke_points`
 * matches them to the drag points by index, so `begin_stroke` must come first and `record_point`
 * once for each later point.
 */
#include "corvanthel_ui/stylus.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/tool_events.hpp"

namespace corvanthel_ui::canvas {

namespace json = corvanthel_base::json;

PenSample normalised(PenSample s) {
  // Tested first, so that NaN and both infinities mean full pressure.
  if (!std::isfinite(s.pressure) || s.pressure > 1.0f) {
    s.pressure = 1.0f;
  } else if (s.pressure < 0.0f) {
    s.pressure = 0.0f;
  }
  for (float* tilt : {&s.tilt_x, &s.tilt_y})
    *tilt = std::isfinite(*tilt) ? std::clamp(*tilt, -90.0f, 90.0f) : 0.0f;
  if (!std::isfinite(s.rotation)) {
    s.rotation = 0.0f;
  } else {
    // `fmod` keeps the sign: −450 gives −90, then 270.
    float r = std::fmod(s.rotation, 360.0f);
    if (r < 0.0f) r += 360.0f;
    // −1e-6 wraps to 360 in single precision.
    s.rotation = r >= 360.0f ? 0.0f : r;
  }
  return s;
}

StylusFeed::StylusFeed() : slot_(std::make_shared<Slot>()) {}

void StylusFeed::set(std::optional<PenSample> sample) const {
  std::lock_guard lock(slot_->mutex);
  slot_->sample = sample ? std::optional(normalised(*sample)) : std::nullopt;
}

std::optional<PenSample> StylusFeed::get() const {
  std::lock_guard lock(slot_->mutex);
  return slot_->sample;
}

void Stylus::begin_stroke() {
  samples_.clear();
  record_point();
}

void Stylus::record_point() {
  const auto sample = enabled ? feed_.get() : std::nullopt;
  samples_.push_back(sample ? Tilt{sample->tilt_x, sample->tilt_y, sample->rotation}
                            : Tilt{0.0f, 0.0f, 0.0f});
}

json::Array Stylus::stroke_points(const std::vector<std::array<double, 3>>& points) const {
  // If all samples are zero, as without a pen, points stay at three numbers instead of six.
  const bool pen = std::any_of(samples_.begin(), samples_.end(), [](const Tilt& t) {
    return t != Tilt{0.0f, 0.0f, 0.0f};
  });
  json::Array out;
  out.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& p = points[i];
    json::Array point{number(p[0]), number(p[1]), number(p[2])};
    if (pen) {
      // Points beyond the last sample reuse it; `pen` implies that there is at least one.
      const Tilt& t = samples_[std::min(i, samples_.size() - 1)];
      for (const float v : t) point.push_back(number(v));
    }
    out.emplace_back(std::move(point));
  }
  return out;
}

json::Value stroke_params(const DocumentsView& view, bool auto_erase, bool erase,
                          json::Array points) {
  double zoom = 1.0;
  // Without an active document that has a view entry, the zoom stays 1.
  if (view.docs.engine.active && *view.docs.engine.active < view.ui.ui_state.views.size())
    zoom = view.ui.ui_state.views[*view.docs.engine.active].zoom;
  json::Object params{{"points", std::move(points)},
                      {"erase", erase},
                      {"zoom", number(zoom)},
                      {"target", paint_target(view)}};
  if (auto_erase)
    params.insert_or_assign("autoErase", view.ui.ui_state.tool_options.pencil_auto_erase);
  return params;
}

}  // namespace corvanthel_ui::canvas
