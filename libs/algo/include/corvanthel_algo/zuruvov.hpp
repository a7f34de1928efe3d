// Zuruvov (liquify) strokes: one recorded brush stroke of the distortion tool and its check
// before replay. Plain values, safe to share between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanthel_algo::zuruvov {

// The tool a stroke was made with.
enum class ZuruvovTool : std::uint8_t {
  ForwardWarp,
  Reconstruct,
  Smooth,
  TwirlCw,
  TwirlCcw,
  Pucker,
  Bloat,
  PushLeft,
  Freeze,
  Thaw,
  LassoMask,
  ReconstructAll,
  FreezeAll,
  ThawAll,
  InvertFreeze,
};

// One stroke: the tool, its brush and the path it followed.
struct ZuruvovStroke {
  ZuruvovTool tool = ZuruvovTool::ForwardWarp;
  double size = 100.0;      // brush size in pixels
  double density = 50.0;    // 0..100
  double pressure = 100.0;  // 0..100
  double rate = 80.0;       // 0..100
  // The path: each point [x, y] or [x, y, pressure] once validated.
  std::vector<std::vector<double>> points;
  // "reconstructAll": a percentage; "lassoMask": 1 freezes the polygon of the points, 0 thaws it.
  std::optional<double> amount;

  friend bool operator==(const ZuruvovStroke&, const ZuruvovStroke&) = default;

  // Nothing when the stroke can be replayed; otherwise the first problem: a size that is not
  // finite or outside 1..15000, or a point that is not two or three finite numbers.
  std::optional<std::string> validate() const;
};

}  // namespace corvanthel_algo::zuruvov
