#include "corvanthel_vector/stroke.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>

#include "stroke_outline.hpp"
#include "stroke_parts.hpp"

namespace corvanthel_vector::stroke {

PatternRemainder::PatternRemainder(double period) : period_(period) {
  if (std::isnormal(period) && period > 0) {
    int e = 0;
    const double f = std::frexp(period, &e);  // period = f 2^e, f in [0.5, 1)
    mantissa_ = static_cast<std::uint64_t>(std::ldexp(f, 53));
    exponent_ = e - 53;
  }
}

double PatternRemainder::of(double x) {
  if (mantissa_ == 0 || !std::isnormal(x) || !(x > 0)) return std::fmod(x, period_);
  int e = 0;
  const double f = std::frexp(x, &e);
  const std::uint64_t m = static_cast<std::uint64_t>(std::ldexp(f, 53));
  const int k = e - 53 - exponent_;
  // Close exponents are the plain remainder's own fast case.
  if (k < 64) return std::fmod(x, period_);
  __extension__ using Wide = unsigned __int128;
  if (powers_.empty()) powers_.push_back(1 % mantissa_);
  while (powers_.size() <= static_cast<std::size_t>(k))
    powers_.push_back(static_cast<std::uint64_t>((Wide(powers_.back()) * 2) % mantissa_));
  const auto r =
      static_cast<std::uint64_t>((Wide(m) * powers_[static_cast<std::size_t>(k)]) % mantissa_);
  return std::ldexp(static_cast<double>(r), exponent_);
}

namespace {

// What of a dashed line can be seen: the box, and how far the stroke reaches from its path.
struct DashView {
  VisibleBox box;
  double reach = 0;             // ribbons and caps: at most this far from the path
  const StrokeParams* params = nullptr;
};

// The points of a polyline as the dash walk reads them, in place: a closed one ends with its
// first point again, and points without a flag are anchors (as is that last point).
struct WalkPoints {
  const Polyline& line;
  [[nodiscard]] std::size_t size() const { return line.points.size() + (line.closed ? 1 : 0); }
  Point operator[](std::size_t i) const {
    return i < line.points.size() ? line.points[i] : line.points[0];
  }
  [[nodiscard]] bool anchor(std::size_t i) const {
    return i < line.points.size() && i < line.is_anchor.size() ? bool(line.is_anchor[i]) : true;
  }
};

// How far the join at pts[i] (between the edges before and after it) can reach from it.
double join_reach(const WalkPoints& pts, std::size_t i, double hw, const StrokeParams& params) {
  if (i == 0 || i + 1 >= pts.size()) return 0;
  if (params.join == LineJoin::Round) return hw;
  const Point u_in = normalise(sub(pts[i], pts[i - 1])), u_out = normalise(sub(pts[i + 1], pts[i]));
  const double c = std::sqrt(std::max((1 + dot(u_in, u_out)) / 2, 0.0));
  if (c < 1e-9) return hw;  // drawn as a bevel
  if (pts.anchor(i)) {
    if (params.join == LineJoin::Bevel) return hw;
    const double limit = params.miter_limit;
    return 1 / c > limit ? hw : hw / c;
  }
  return hw / c;  // a miter without limit inside a curve
}

// The pattern as it is walked: negatives and NaN become 0, and an odd-length pattern is repeated
// once so that dash and gap alternate.
std::vector<double> walked_pattern(const std::vector<double>& dashes) {
  std::vector<double> pattern;
  pattern.reserve(dashes.size() * 2);
  for (double d : dashes) pattern.push_back(d > 0 ? d : 0.0);
  if (pattern.size() % 2 == 1) {
    const std::size_t n = pattern.size();
    for (std::size_t i = 0; i < n; ++i) pattern.push_back(pattern[i]);
  }
  return pattern;
}

// Where in the pattern a polyline starts: the entry and what is left of it. A non-finite offset
// starts at 0.
std::pair<std::size_t, double> start_phase(const std::vector<double>& pattern, double total,
                                           double dash_offset) {
  double off = std::isfinite(dash_offset) ? std::fmod(dash_offset, total) : 0.0;
  if (off < 0) off += std::abs(total);
  std::size_t index = 0;
  double remaining = pattern[0];
  while (off > 0) {
    if (off < remaining) {
      remaining -= off;
      break;
    }
    off -= remaining;
    index = (index + 1) % pattern.size();
    remaining = pattern[index];
  }
  return {index, remaining};
}

// The stretch of an open polyline that a pattern too fine to walk covers: from where its first
// dash starts to where its last one ends, as a polyline (the new end points are anchors, as the
// ends of dashes are). Absent when no dash starts on the line.
std::optional<Polyline> dashed_run(const Polyline& line, const std::vector<double>& pattern,
                                   double total, double dash_offset) {
  const std::size_t n = line.points.size();
  auto [index, remaining] = start_phase(pattern, total, dash_offset);
  // Walked length of the line: edges of 1e-12 or less (and non-finite ones) are skipped, as the
  // dash walk skips them.
  auto edge_length = [&](std::size_t e) {
    const double l = len(sub(line.points[e + 1], line.points[e]));
    return l > 1e-12 && std::isfinite(l) ? l : 0.0;
  };
  double length = 0;
  for (std::size_t e = 0; e + 1 < n; ++e) length += edge_length(e);
  const double first = index % 2 == 0 ? 0.0 : remaining;
  if (!(first <= length)) return std::nullopt;
  // The pattern position at the end of the line, measured from the start of the entry the line
  // starts in; the last dash ends where the gap holding the end began, or at the end.
  double into = std::fmod(pattern[index] - remaining + length, total);
  std::size_t k = index;
  for (std::size_t i = 0; i < 2 * pattern.size() && into >= pattern[k]; ++i) {
    into -= pattern[k];
    k = (k + 1) % pattern.size();
  }
  const double last = k % 2 == 0 ? length : std::max(length - into, first);
  Polyline run;
  double pos = 0;
  auto at = [&](std::size_t e, double along) {
    const double l = edge_length(e);
    const Point a = line.points[e], b = line.points[e + 1];
    return l > 0 ? add(a, mul(sub(b, a), std::clamp(along / l, 0.0, 1.0))) : a;
  };
  for (std::size_t e = 0; e + 1 < n; ++e) {
    const double l = edge_length(e);
    if (l == 0) continue;
    if (run.points.empty() && pos + l >= first) {
      run.points.push_back(at(e, first - pos));
      run.is_anchor.push_back(true);
    }
    if (!run.points.empty()) {
      if (pos + l >= last) {
        run.points.push_back(at(e, last - pos));
        run.is_anchor.push_back(true);
        break;
      }
      run.points.push_back(line.points[e + 1]);
      run.is_anchor.push_back(e + 1 < line.is_anchor.size() ? bool(line.is_anchor[e + 1]) : true);
    }
    pos += l;
  }
  if (run.points.empty()) return std::nullopt;
  return run;
}

// The parts of edge e (from a to b, of length l) that the dash walk takes step by step, in
// order, into `parts`; their count. The pattern moves over the rest of the edge. Without a view
// that is the whole edge.
inline std::size_t walked_parts(const WalkPoints& pts, std::size_t e, Point a, Point b, double l,
                                double hw, const std::optional<DashView>& view,
                                std::array<std::pair<double, double>, 3>& parts) {
  std::size_t count = 0;
  if (!view) {
    parts[count++] = {0, l};
    return count;
  }
  const VisibleBox& v = view->box;
  auto near = [&](Point p, double r) {
    return p.x >= v.x0 - r && p.x <= v.x1 + r && p.y >= v.y0 - r && p.y <= v.y1 + r;
  };
  // Clip the edge to the box grown by the reach (Liang-Barsky): outside it no ribbon or cap
  // can be seen, so a dash may end there.
  const double r = view->reach;
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  auto side = [&](double p, double q) {
    if (p == 0) return q >= 0;
    const double t = q / p;
    if (p < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  bool hit = side(-dx, a.x - (v.x0 - r)) && side(dx, (v.x1 + r) - a.x) && side(-dy, a.y - (v.y0 - r)) &&
             side(dy, (v.y1 + r) - a.y) && t0 <= t1;
  if (hit && view->params->cap == LineCap::Butt) {
    // A butt-capped dash inside the edge is the rectangle between the cuts at its ends:
    // only where the edge runs past the box's extent along it (with a pixel of margin) can
    // such a piece, or a cut that ends one, be seen, however wide the stroke.
    double lo = INFINITY, hi = -INFINITY;
    for (const Point c : {Point{v.x0, v.y0}, Point{v.x1, v.y0}, Point{v.x0, v.y1}, Point{v.x1, v.y1}}) {
      const double t = ((c.x - a.x) * dx + (c.y - a.y) * dy) / (l * l);
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
    t0 = std::max(t0, lo - 1 / l);
    t1 = std::min(t1, hi + 1 / l);
    hit = t0 <= t1;
  }
  // A join at an end point can reach further than the ribbons: a dash through that point
  // keeps it when the dash is not cut at the point itself, so a short piece next to it is
  // walked too.
  const double margin = std::min(1.0, l / 4);
  const bool join_a = near(a, join_reach(pts, e, hw, *view->params) + 1);
  const bool join_b = near(b, join_reach(pts, e + 1, hw, *view->params) + 1);
  if (join_a && !(hit && t0 <= 0)) parts[count++] = {0, margin};
  if (hit) parts[count++] = {t0 > 0 ? t0 * l : 0, t1 < 1 ? t1 * l : l};
  if (join_b && !(hit && t1 >= 1)) parts[count++] = {l - margin, l};
  return count;
}

// One dash walk over a line (see dash_each): the pattern, where in it the walk is, the open
// dash, the stretches skipped since the walk last went step by step, and the steps: skipping a
// stretch, resuming after skipped ones, walking a part of an edge, and each edge.
template <typename Take>
struct DashWalk {
  DashWalk(const Polyline& line, std::vector<double> pattern_in, double total, double dash_offset,
           std::uint64_t budget, const std::optional<DashView>& view, bool abut,
           const std::vector<std::uint32_t>* edge_runs, Take& take)
      : pattern(std::move(pattern_in)),
        total(total),
        pts{line},
        budget(budget),
        view(view),
        abut(abut),
        edge_runs(edge_runs),
        take(take),
        remainder(total) {
    // Phase: where in the pattern the first point lies.
    const auto [first_index, first_remaining] = start_phase(pattern, total, dash_offset);
    index = first_index;
    remaining = first_remaining;
    open = index % 2 == 0;
    if (open) start_dash(pts[0], 0);
  }

  const std::vector<double> pattern;
  const double total;
  const double longest = *std::max_element(pattern.begin(), pattern.end());
  // A closed polyline is walked to its first point again, so that the closing edge is dashed too.
  const WalkPoints pts;
  std::uint64_t budget;
  const std::optional<DashView>& view;
  const bool abut;
  // The run of each edge of the line (see StrokeLimits::runs), or none.
  const std::vector<std::uint32_t>* edge_runs;
  Take& take;
  std::size_t index = 0;
  double remaining = 0;
  Polyline dash;
  // With edge_runs, the run of the edge each point of the open dash was reached along (the
  // first point's is that of the edge it starts on).
  std::vector<std::uint32_t> dash_runs;
  bool open = false;
  // Stretches skipped one after another are moved over at once, when the walk resumes: the
  // pattern's phase after a long stretch costs a floating remainder, which is slow for a stretch
  // far longer than the pattern, so it is taken once per run of skipped edges, not per edge.
  bool skipping = false;
  double skipped = 0;
  Point skipped_to{};
  std::size_t skipped_edge = 0;
  PatternRemainder remainder;

  inline void start_dash(Point p, std::size_t e) {
    dash = Polyline{};
    dash_runs.clear();
    add_point(p, true, e);
  }
  inline void add_point(Point p, bool anchor, std::size_t e) {
    dash.points.push_back(p);
    dash.is_anchor.push_back(anchor);
    if (edge_runs) dash_runs.push_back(e < edge_runs->size() ? (*edge_runs)[e] : 0);
  }
  inline void drop_point() {
    dash.points.pop_back();
    dash.is_anchor.pop_back();
    if (edge_runs) dash_runs.pop_back();
  }
  // Hands the open dash to `take`.
  inline void hand() {
    take(std::move(dash), dash_runs);
    dash = Polyline{};
    dash_runs.clear();
  }

  // Moves the pattern over a stretch of length d that is not walked, starting a dash at p when
  // the stretch ends inside one.
  inline void skip(double d, Point p, std::size_t e) {
    if (!skipping) {
      if (open && dash.points.size() >= 2) hand();
      dash = Polyline{};
      dash_runs.clear();
      skipping = true;
      skipped = 0;
    }
    skipped += d;
    skipped_to = p;
    skipped_edge = e;
  }

  inline void resume() {
    if (!skipping) return;
    skipping = false;
    double d = skipped;
    if (d >= remaining) {
      d -= remaining;
      index = (index + 1) % pattern.size();
      remaining = pattern[index];
      d = remainder.of(d);
      while (d >= remaining) {
        d -= remaining;
        index = (index + 1) % pattern.size();
        remaining = pattern[index];
      }
    }
    remaining -= d;
    if (remaining <= 1e-12) {
      index = (index + 1) % pattern.size();
      remaining = pattern[index];
    }
    open = index % 2 == 0;
    if (open) start_dash(skipped_to, skipped_edge);
  }

  // Walks edge e (from a to b, of length l) step by step from pos up to `to`, each step ending
  // at the edge's end or at the end of a pattern entry.
  inline void walk_part(std::size_t e, Point a, Point b, double l, double& pos_io, double to) {
    // The walk's state in locals while the loop runs (the dash handed to `take` takes the
    // address of this walk with it, which would keep every member in memory).
    double pos = pos_io, remaining = this->remaining;
    std::size_t index = this->index;
    std::uint64_t budget = this->budget;
    bool open = this->open;
    // Set while the last point of the open dash is a cut it ran on through: the next point on
    // the edge takes its place.
    bool cut = false;
    while (l - pos >= 1e-12 && to - pos > 0 && budget > 0) {
      --budget;
      const double step = std::min(to < l ? to - pos : l - pos, remaining);
      pos += step;
      const bool at_end = l - pos < 1e-12;
      const Point p = at_end ? b : add(a, mul(sub(b, a), pos / l));
      if (open) {
        if (cut) drop_point();
        add_point(p, at_end ? pts.anchor(e + 1) : true, e);
      }
      cut = false;
      remaining -= step;
      if (remaining <= 1e-12) {
        index = (index + 1) % pattern.size();
        remaining = pattern[index];
        if (abut && open && !at_end && index % 2 == 1 && remaining <= 1e-12) {
          // A gap of zero length inside the edge: the dash runs on through the cut.
          index = (index + 1) % pattern.size();
          remaining = pattern[index];
          cut = true;
          continue;
        }
        if (index % 2 == 0) {
          open = true;
          start_dash(p, e);
        } else {
          if (open) hand();
          dash = Polyline{};
          dash_runs.clear();
          open = false;
        }
      }
    }
    pos_io = pos;
    this->remaining = remaining;
    this->index = index;
    this->budget = budget;
    this->open = open;
  }

  // Walks edge e: its walked parts step by step, the pattern moving over the rest. With
  // `refuse`, an edge whose walk could take more steps than are left throws.
  inline void walk_edge(std::size_t e, Point a, Point b, double l, double hw, bool refuse) {
    std::array<std::pair<double, double>, 3> parts{};
    const std::size_t count = walked_parts(pts, e, a, b, l, hw, view, parts);
    // A part so far along a huge edge that even the pattern's longest entry moves the position
    // by less than half of its last digit: stepping by the entries would get no further however
    // many steps it took. Walked, it would spend the whole budget and draw nothing; the outline
    // is refused (or, unrefused, the walk ends as when its steps run out). A pattern fine enough
    // to be walked dash by dash meets this only at positions of about 5e13 pixels and more
    // (finer ones are drawn by their coverage instead).
    for (std::size_t q = 0; q < count; ++q)
      if (parts[q].second > parts[q].first && !(parts[q].second + longest > parts[q].second)) {
        if (refuse) throw std::length_error("stroke dashes too many to outline");
        budget = 0;
        return;
      }
    if (refuse) {
      // Each step ends at the edge's end or at the end of a pattern entry.
      double walked = 0;
      for (std::size_t q = 0; q < count; ++q)
        walked += std::max(parts[q].second - parts[q].first, 0.0);
      const double steps = (walked / total + 2) * double(pattern.size()) + double(count);
      if (!(steps <= double(budget))) throw std::length_error("stroke dashes too many to outline");
    }
    double pos = 0;
    for (std::size_t q = 0; q < count && budget > 0; ++q) {
      const double from = std::max(parts[q].first, pos), to = parts[q].second;
      if (!(to > from)) continue;
      if (from > pos) {
        skip(from - pos, add(a, mul(sub(b, a), from / l)), e);
        pos = from;
      }
      resume();
      walk_part(e, a, b, l, pos, to);
    }
    if (l - pos >= 1e-12 && budget > 0) skip(l - pos, b, e + 1);
  }
};

// Cuts `line` into dashes, handing each to `take` as soon as it is complete. The walk takes at
// most `budget` steps; the edges after that add nothing, or, when `refuse` is set, an edge whose
// walk could take more steps than are left is refused with std::length_error. With a view,
// stretches of edges from which no piece of the stroke can reach the visible box are not walked
// step by step: the pattern moves over them at once, and a dash that runs into one ends there (its
// end cap, like the rest of it there, cannot be seen).
//
// With `abut` (butt caps), a dash that ends inside an edge where a gap of zero length follows runs
// on as the next dash: the two butt-ended dashes meet along the same cut across a straight
// stretch, so the outline of the joined dash covers exactly what theirs do, without two edges of
// the outline along every cut. A dash that ends at a point of the line is still cut there (the
// joined one would draw a join at that point).
template <typename Take>
void dash_each(const Polyline& line, const std::vector<double>& dashes, double dash_offset,
               std::uint64_t budget, bool refuse, const std::optional<DashView>& view, bool abut,
               const std::vector<std::pair<std::size_t, double>>* chords,
               const std::vector<std::uint32_t>* edge_runs, Take&& take) {
  std::vector<double> pattern = walked_pattern(dashes);
  double total = 0;
  for (double d : pattern) total += d;
  if (!(total > 1e-9) || !std::isfinite(total) || line.points.size() < 2) {
    take(Polyline(line), std::vector<std::uint32_t>{});
    return;
  }
  DashWalk<Take> walk(line, std::move(pattern), total, dash_offset, budget, view, abut, edge_runs,
                      take);
  const WalkPoints& pts = walk.pts;
  const double hw = view ? view->params->width / 2 : 0;
  std::size_t next_chord = 0;
  for (std::size_t e = 0; e + 1 < pts.size() && walk.budget > 0; ++e) {
    const Point a = pts[e], b = pts[e + 1];
    if (chords && next_chord < chords->size() && (*chords)[next_chord].first == e) {
      // A chord over a stretch of curve that no piece of the stroke reaches from: the pattern
      // moves over the curve's length.
      walk.skip((*chords)[next_chord++].second, b, e + 1);
      continue;
    }
    const double l = len(sub(b, a));
    if (!(l > 1e-12) || !std::isfinite(l)) continue;
    walk.walk_edge(e, a, b, l, hw, refuse);
  }
  if (walk.open && walk.dash.points.size() >= 2) walk.hand();
}

}  // namespace

bool cuts_dashes(const std::vector<double>& dashes) {
  if (!std::any_of(dashes.begin(), dashes.end(), [](double d) { return d > 0; })) return false;
  double total = 0;
  for (double d : walked_pattern(dashes)) total += d;
  return total > 1e-9 && std::isfinite(total);
}

std::vector<Polyline> dash_polyline(const Polyline& line, const std::vector<double>& dashes,
                                    double dash_offset) {
  std::vector<Polyline> result;
  dash_each(
      line, dashes, dash_offset, kDashSteps, false, std::nullopt, false, nullptr, nullptr,
      [&](Polyline&& d, const std::vector<std::uint32_t>&) { result.push_back(std::move(d)); });
  return result;
}

std::optional<double> dash_coverage(const StrokeParams& params) {
  if (!std::any_of(params.dashes.begin(), params.dashes.end(), [](double d) { return d > 0; }))
    return std::nullopt;
  const double hw = params.width / 2;
  if (!(hw > 0) || !std::isfinite(hw)) return std::nullopt;
  const std::vector<double> pattern = walked_pattern(params.dashes);
  double total = 0, longest = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    total += pattern[i];
    if (i % 2 == 0) longest = std::max(longest, pattern[i]);
  }
  if (!(total > 1e-9) || !std::isfinite(total)) return std::nullopt;
  // Length (times width) of a period left uncovered, and whether the caps close every gap.
  double uncovered = 0;
  bool closed = true;
  for (std::size_t i = 1; i < pattern.size(); i += 2) {
    const double g = pattern[i];
    switch (params.cap) {
      case LineCap::Butt:
        uncovered += g * 2 * hw;
        closed = closed && g == 0;
        break;
      case LineCap::Square:
        uncovered += std::max(g - 2 * hw, 0.0) * 2 * hw;
        closed = closed && g <= 2 * hw;
        break;
      case LineCap::Round: {
        // At a distance y from the path the caps reach e(y) = sqrt(hw^2 - y^2) into the gap, so
        // max(g - 2 e(y), 0) of it stays open; integrated over the width in closed form.
        const double c = g / 2;
        const double y0 = c >= hw ? 0.0 : std::sqrt(hw * hw - c * c);
        const double arc = hw * hw * (kPi / 2 - std::asin(std::clamp(y0 / hw, -1.0, 1.0))) -
                           y0 * std::sqrt(std::max(hw * hw - y0 * y0, 0.0));
        uncovered += 2 * std::max(g * (hw - y0) - arc, 0.0);
        // The scallops between two caps are hw - y0 deep.
        closed = closed && c < hw && hw - y0 <= 1.0 / 512;
        break;
      }
    }
  }
  const double reach = params.cap == LineCap::Butt ? 0.0 : 2 * hw;
  if (!(total < kFinestDashPeriod || (closed && (longest + reach) / total > kMostDashOverlap)))
    return std::nullopt;
  return std::clamp(1 - uncovered / (total * 2 * hw), 0.0, 1.0);
}

bool runs_drawn_apart(const StrokeParams& params) {
  if (!cuts_dashes(params.dashes) || dash_coverage(params)) return false;
  double total = 0;
  for (double d : walked_pattern(params.dashes)) total += d;
  return total < kWidestIndependentPeriod;
}

Outline stroke_polygons(const std::vector<Polyline>& polylines, const StrokeParams& params, double tol) {
  return stroke_polygons(polylines, params, tol, StrokeLimits{});
}

Outline stroke_polygons(const std::vector<Polyline>& polylines, const StrokeParams& params, double tol,
                        const StrokeLimits& limits) {
  return stroke_polygons(polylines, params, tol, limits, {});
}

Outline stroke_polygons(const std::vector<Polyline>& polylines, const StrokeParams& params,
                        double tol, const StrokeLimits& limits, const std::vector<Chords>& chords,
                        std::vector<std::uint32_t>* runs) {
  Outline out;
  if (runs) runs->clear();
  if (!(params.width > 0) || !std::isfinite(params.width) || polylines.empty()) return out;
  const bool dashed = std::any_of(params.dashes.begin(), params.dashes.end(), [](double d) { return d > 0; });
  Budget budget{limits.vertices, limits.visible};
  std::optional<DashView> view;
  // Ribbons lie within 1.03 half widths of the path (the corner of a turn of 25 degrees at
  // most), square caps within 1.42; joins are measured point by point.
  if (limits.visible) view = DashView{*limits.visible, params.width / 2 * 1.5 + 1, &params};
  const std::optional<double> coverage = dashed ? dash_coverage(params) : std::nullopt;
  const std::vector<double> pattern =
      coverage ? walked_pattern(params.dashes) : std::vector<double>{};
  double total = 0;
  for (double d : pattern) total += d;
  std::uint32_t next_run = 1;
  for (std::size_t k = 0; k < polylines.size(); ++k) {
    const Polyline& line = polylines[k];
    if (coverage) {
      // Too fine to walk: the solid stroke over the dashed stretch, which the caller scales.
      if (!(*coverage > 0)) continue;
      if (line.closed) {
        stroke_into(line, params, out, tol, budget);
      } else if (const auto run = dashed_run(line, pattern, total, params.dash_offset)) {
        if (view) {
          // Walked as one dash longer than the run, so that only its stretches that can reach
          // the box are stroked (the pieces where it is cut cannot be seen).
          double length = 0;
          for (std::size_t i = 1; i < run->points.size(); ++i)
            length += len(sub(run->points[i], run->points[i - 1]));
          const double whole = std::max(2 * length, 1.0);
          if (std::isfinite(whole)) {
            dash_each(*run, {whole}, 0, limits.steps_per_line, true, view, false, nullptr, nullptr,
                      [&](Polyline&& d, const std::vector<std::uint32_t>&) {
                        stroke_into(d, params, out, tol, budget);
                      });
            continue;
          }
        }
        stroke_into(*run, params, out, tol, budget);
      }
    } else if (dashed) {
      // Each polyline has its own step budget, so a long subpath cannot take the dashes of the
      // ones after it.
      // Each straight edge of the line (both ends anchors) is a run of its own; the edges of
      // curves share run 0.
      std::vector<std::uint32_t> edge_runs;
      if (runs) {
        const WalkPoints pts{line};
        for (std::size_t e = 0; e + 1 < pts.size(); ++e)
          edge_runs.push_back(pts.anchor(e) && pts.anchor(e + 1) ? next_run++ : 0);
      }
      dash_each(line, params.dashes, params.dash_offset, limits.steps_per_line, true, view,
                params.cap == LineCap::Butt, k < chords.size() ? &chords[k] : nullptr,
                runs ? &edge_runs : nullptr,
                [&](Polyline&& d, const std::vector<std::uint32_t>& d_runs) {
                  stroke_into(d, params, out, tol, budget, runs ? &d_runs : nullptr, runs);
                });
    } else {
      stroke_into(line, params, out, tol, budget);
    }
  }
  return out;
}

}  // namespace corvanthel_vector::stroke
