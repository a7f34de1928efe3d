/*
 * Turns a text path of cubic segments into a list of straight chords and finds the point and
 * direction at a distance along it. PathSampler::create samples each segment it takes and records
 * where every chord starts, at() looks a distance up in that list, and glyph_on_path places the
 * middle of a glyph's advance. A sampler from create has at least one chord, which at() relies on.
 */
#include "corvanthel_text/path.hpp"

#include <algorithm>
#include <cmath>

namespace corvanthel_text::path {

namespace {

Point cubic(const std::array<std::array<float, 2>, 4>& s, double t) {
  const double m = 1.0 - t;
  const double w[4] = {m * m * m, 3.0 * t * m * m, 3.0 * t * t * m, t * t * t};
  Point p{0.0, 0.0};
  for (int i = 0; i < 4; ++i) {
    p.x += w[i] * static_cast<double>(s[i][0]);
    p.y += w[i] * static_cast<double>(s[i][1]);
  }
  return p;
}

bool finite_segment(const std::array<std::array<float, 2>, 4>& s) {
  for (const auto& p : s)
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return false;
  return true;
}

}  // namespace

std::optional<PathSampler> PathSampler::create(const corvanthel_doc::text::TextPath& path) {
  PathSampler out;
  out.closed_ = path.closed;
  const std::size_t count = std::min(path.segments.size(), kMaxSegments);
  double total = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    const auto& segment = path.segments[k];
    if (!finite_segment(segment)) return std::nullopt;
    Point previous = cubic(segment, 0.0);
    for (std::size_t step = 1; step <= kStepsPerSegment; ++step) {
      const Point next = cubic(segment, static_cast<double>(step) / kStepsPerSegment);
      const double chord = std::hypot(next.x - previous.x, next.y - previous.y);
      // Chords without length are left out because at() divides by the length.
      if (chord > 0.0) {
        out.chords_.push_back(Chord{previous, next, total, chord});
        total += chord;
      }
      previous = next;
    }
  }
  if (!(total > kTolerance)) return std::nullopt;
  out.length_ = total;
  return out;
}

std::optional<PathPoint> PathSampler::at(double distance) const {
  if (!std::isfinite(distance)) return std::nullopt;
  if (closed_) {
    // fmod keeps the sign, so on a closed path of length 100 a distance of -10 stays -10 and the
    // next line makes it 90.
    distance = std::fmod(distance, length_);
    if (distance < 0.0) distance += length_;
  } else if (distance < -kTolerance || distance > length_ + kTolerance) {
    return std::nullopt;
  }
  // The last chord starting at or before the distance (the first one before the path's start).
  auto it = std::upper_bound(chords_.begin(), chords_.end(), distance,
                             [](double d, const Chord& c) { return d < c.start; });
  const Chord& c = it == chords_.begin() ? chords_.front() : *(it - 1);
  const double t = std::clamp((distance - c.start) / c.length, 0.0, 1.0);
  const Point d{c.b.x - c.a.x, c.b.y - c.a.y};
  return PathPoint{Point{c.a.x + t * d.x, c.a.y + t * d.y}, Point{d.x / c.length, d.y / c.length}};
}

std::optional<PathPoint> glyph_on_path(const PathSampler& sampler, float start, double x,
                                       double advance) {
  // The start is a fraction of the length: with start 0.25, length 200, x 10 and advance 8 the
  // point lies at 50 + 10 + 4 = 64.
  const double begin = std::isfinite(start) ? static_cast<double>(start) * sampler.length() : 0.0;
  return sampler.at(begin + x + advance / 2.0);
}

}  // namespace corvanthel_text::path
