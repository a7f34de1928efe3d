// Type on a path: following a text layer's path by distance, and the pose of a glyph laid along
// it. Plain values and pure functions, safe from several threads.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "corvanthel_doc/text.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_text::path {

using corvanthel_geom::Point;

// A place on the path: the position and the unit direction of travel there.
struct PathPoint {
  Point position;
  Point direction;
  friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

// A text path measured for lookups by distance. Each cubic segment is sampled at 48 equal steps
// of its parameter and the path is measured along those samples; a gap between the end of one
// segment and the start of the next adds no length.
class PathSampler {
 public:
  static constexpr std::size_t kMaxSegments = 4096;
  static constexpr std::size_t kStepsPerSegment = 48;
  // Shorter paths are no path; distances this far outside an open path still find its ends.
  static constexpr double kTolerance = 0.001;

  // The sampler of the first 4096 segments of `path`, or nothing when a coordinate of one of
  // them is not finite or the length is not above 0.001.
  [[nodiscard]] static std::optional<PathSampler> create(
      const corvanthel_doc::text::TextPath& path);

  [[nodiscard]] double length() const { return length_; }
  [[nodiscard]] bool closed() const { return closed_; }

  // The place at `distance` along the path. On a closed path the distance is taken modulo the
  // length (a negative remainder wrapped forward). Nothing for a distance that is not finite or,
  // on an open path, lies outside -0.001 to length + 0.001.
  [[nodiscard]] std::optional<PathPoint> at(double distance) const;

  // A straight piece between two consecutive samples, of positive length, starting `start` along
  // the path (the cumulative length at `a`).
  struct Chord {
    Point a;
    Point b;
    double start = 0.0;
    double length = 0.0;
  };
  // The sampled path in order: the polyline of sample points with their cumulative lengths.
  [[nodiscard]] const std::vector<Chord>& chords() const { return chords_; }

 private:
  std::vector<Chord> chords_;
  double length_ = 0.0;
  bool closed_ = false;
};

// Where a glyph stands on the path: the text starts `start` × length along it (0 when `start`
// is not finite), and the glyph's centre lies its line position `x` plus half its `advance`
// further on, turned to the path's direction there. Nothing when the path has no place there:
// such a glyph is left out.
[[nodiscard]] std::optional<PathPoint> glyph_on_path(const PathSampler& sampler, float start,
                                                     double x, double advance);

}  // namespace corvanthel_text::path
