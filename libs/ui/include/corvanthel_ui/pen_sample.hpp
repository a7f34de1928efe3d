// One pen reading as painting takes it, from the tablet or from automation's pointer.
#pragma once

namespace corvanthel_ui::canvas {

// One pen reading: pressure 0..1, tilt in degrees −90..90, rotation in degrees 0 ≤ r < 360,
// and whether the pen's eraser end is in use.
struct PenSample {
  float pressure = 1.0f;
  float tilt_x = 0.0f;
  float tilt_y = 0.0f;
  float rotation = 0.0f;
  bool eraser = false;
  friend bool operator==(const PenSample&, const PenSample&) = default;
};

}  // namespace corvanthel_ui::canvas
