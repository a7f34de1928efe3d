// Pen data for painting: the shared slot that holds the newest pen sample (written by the tablet
// monitor and by automation's synthetic pointer, read by the canvas), the recorder of one
// tilt-and-rotation sample per stroke point, and the parameters of the painting commands built
// from a stroke's points.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/pen_sample.hpp"
#include "corvanthel_ui/tool.hpp"

namespace corvanthel_ui {

namespace canvas {

// The sample brought into range: pressure below 0 becomes 0, above 1 or not finite 1; tilts
// clamped, 0 when not finite; rotation wrapped into [0, 360), 0 when not finite.
[[nodiscard]] PenSample normalised(PenSample s);

// The shared slot of the newest pen sample; copies share the slot. The newest write wins; none
// means no pen data is available.
class StylusFeed {
 public:
  StylusFeed();
  void set(std::optional<PenSample> sample) const;
  [[nodiscard]] std::optional<PenSample> get() const;

 private:
  struct Slot {
    std::mutex mutex;
    std::optional<PenSample> sample;
  };
  std::shared_ptr<Slot> slot_;
};

// Tilt x, tilt y and rotation of one recorded stroke point.
using Tilt = std::array<float, 3>;

// The recorder of the current stroke's pen samples.
class Stylus {
 public:
  explicit Stylus(StylusFeed feed) : feed_(std::move(feed)) {}
  // Empties the list and records the first sample.
  void begin_stroke();
  // Records the feed's sample, or zeros without one (or while reading is off).
  void record_point();
  // The point lists of a command: [x, y, pressure] each while every sample is zero (or none
  // was recorded), else [x, y, pressure, tiltX, tiltY, rotation] with sample i (the last one
  // for points past the samples).
  [[nodiscard]] corvanthel_base::json::Array stroke_points(
      const std::vector<std::array<double, 3>>& points) const;
  [[nodiscard]] const std::vector<Tilt>& samples() const { return samples_; }
  bool enabled = true;

 private:
  StylusFeed feed_;
  std::vector<Tilt> samples_;
};

// The parameters of a stroke command: "points", "erase", "zoom" (the active view's, 1 without
// one, null when not finite), "target" and, for a tool that asks for the auto-erase option
// (`auto_erase`: the Pencil), "autoErase".
[[nodiscard]] corvanthel_base::json::Value stroke_params(const DocumentsView& view, bool auto_erase,
                                                         bool erase,
                                                         corvanthel_base::json::Array points);

}  // namespace canvas
}  // namespace corvanthel_ui
