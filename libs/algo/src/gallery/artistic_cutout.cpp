// Cutout: brightness levels smoothed by a mode filter, regions of equal level with the small ones
// absorbed, and the segments' outlines traced, simplified, filled and coloured.
#include "corvanthel_algo/artistic_cutout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <limits>
#include <numeric>
#include <unordered_map>

namespace corvanthel_algo::artistic_fx::cutout {

namespace {

// Reduces a picture to flat patches of average colour. `cutout` unpacks the RGBA bytes to floats,
// `shape_of` turns the effect's settings into thresholds, and `cutout_shaped` runs the steps in a
// fixed order: levels, mode filter, regions, merging, tracing, simplifying, painting, averaging.
// Images pass between the steps as row-major arrays with one entry per pixel, so the width and
// height given to each step must match. `PieceGrid` and `kSteps` share one numbering of
// directions, 0 east, 1 south, 2 west, 3 north with y down, and the tracer relies on it for its
// turns.
constexpr std::uint32_t kUnlabelled = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kOutside = std::numeric_limits<std::uint32_t>::max();

// A parameter rounded half away from zero and clamped, `fallback` when it is not finite.
float cut_setting(const artistic::GalleryEffect& e, const char* key, float lo, float hi,
                  float fallback) {
  const float v = e.get(key);
  return std::isfinite(v) ? std::clamp(std::round(v), lo, hi) : fallback;
}

// Path-halving find over the union-find parents.
std::uint32_t cut_find(std::vector<std::uint32_t>& parent, std::uint32_t i) {
  // A root is its own parent. On the chain 3→2→1→0, a find from 3 points 3 at 1, steps to 1 and
  // ends at 0, so later finds from 3 are shorter. The parents are changed by the lookup, hence the
  // non-const reference.
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// The piece map with the outside of the image, for the outline tracer.
struct PieceGrid {
  // Held by reference, so the piece map must outlive the grid.
  const std::vector<std::uint32_t>& pieces;
  std::int64_t w, h;

  std::uint32_t at(std::int64_t x, std::int64_t y) const {
    // Tested while the coordinates are still signed: the tracer asks about pixels at −1, which
    // would turn into huge indices once cast.
    if (x < 0 || y < 0 || x >= w || y >= h) return kOutside;
    return pieces[std::size_t(y * w + x)];
  }
  // The piece on the left of the edge from corner (x, y) in direction d, when the pixel on its
  // right lies outside the image or in another piece.
  std::uint32_t edge(std::int64_t x, std::int64_t y, int d) const {
    static constexpr std::array<std::array<int, 4>, 4> kSides = {{
        {0, -1, 0, 0},    // east: left (x, y − 1), right (x, y)
        {0, 0, -1, 0},    // south: left (x, y), right (x − 1, y)
        {-1, 0, -1, -1},  // west: left (x − 1, y), right (x − 1, y − 1)
        {-1, -1, 0, -1},  // north: left (x − 1, y − 1), right (x, y − 1)
    }};
    const auto& s = kSides[std::size_t(d)];
    const std::uint32_t left = at(x + s[0], y + s[1]);
    // kOutside doubles as the answer "no edge here", so the surroundings of the image never get an
    // outline of their own.
    if (left == kOutside) return kOutside;
    return at(x + s[2], y + s[3]) != left ? left : kOutside;
  }
  // Whether three or more values (the outside counting as one) meet at corner (x, y).
  bool junction(std::int64_t x, std::int64_t y) const {
    // At the image's border two pieces and the outside make three values, a junction; at an image
    // corner there are only two. Four pixels in a chequerboard of two pieces also count two and
    // make no junction.
    const std::array<std::uint32_t, 4> around = {at(x - 1, y - 1), at(x, y - 1), at(x - 1, y),
                                                 at(x, y)};
    int distinct = 0;
    for (std::size_t i = 0; i < 4; ++i)
      if (std::find(around.begin(), around.begin() + std::ptrdiff_t(i), around[i]) ==
          around.begin() + std::ptrdiff_t(i))
        ++distinct;
    return distinct > 2;
  }
};

// Corner offsets indexed by direction, in the same order as kSides in `PieceGrid::edge`; changing
// one order without the other would break the walk.
constexpr std::array<std::array<int, 2>, 4> kSteps = {{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};

// The pixels each polygon covers painted with its segment, largest bounding box first.
void fill_outlines(
    std::vector<std::pair<std::vector<std::pair<float, float>>, std::uint32_t>>& outlines,
    std::vector<std::uint32_t>& painted, std::size_t width, std::size_t height) {
  // The boxes set the painting order: a piece enclosed by another is painted after it and stays
  // visible. Equal boxes keep the order of tracing, and an empty outline keeps area 0.
  std::vector<float> areas(outlines.size());
  for (std::size_t k = 0; k < outlines.size(); ++k) {
    const auto& pts = outlines[k].first;
    if (pts.empty()) continue;
    float x0 = pts[0].first, x1 = x0, y0 = pts[0].second, y1 = y0;
    for (const auto& [x, y] : pts) {
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    areas[k] = (x1 - x0) * (y1 - y0);
  }
  std::vector<std::size_t> order(outlines.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::strong_order(areas[a], areas[b]) > 0;
  });
  const auto hmax = std::int64_t(height) - 1, wmax = std::int64_t(width) - 1;
  for (const std::size_t k : order) {
    const auto& pts = outlines[k].first;
    const std::size_t n = pts.size();
    if (n < 3) continue;
    float ymin = pts[0].second, ymax = ymin;
    for (const auto& p : pts) ymin = std::min(ymin, p.second), ymax = std::max(ymax, p.second);
    // A row belongs to the polygon when its centre, r + 0.5, lies from ymin up to but not
    // including ymax. With ymin 1 and ymax 3 that gives ceil(0.5) = 1 to ceil(2.5) − 1 = 2, so
    // rows 1 and 2.
    const auto r0 = std::max<std::int64_t>(std::int64_t(std::ceil(ymin - 0.5f)), 0);
    const auto r1 = std::min<std::int64_t>(std::int64_t(std::ceil(ymax - 0.5f)) - 1, hmax);
    if (r1 < r0) continue;
    std::vector<std::vector<float>> rows(std::size_t(r1 - r0 + 1));
    for (std::size_t i = 0; i < n; ++i) {
      const auto [xa, ya] = pts[i];
      const auto [xb, yb] = pts[(i + 1) % n];
      if (ya == yb) continue;
      const float lo = std::min(ya, yb), hi = std::max(ya, yb);
      // The same half-open rule for each edge: a vertex shared by two edges on a row's centre is
      // not counted twice as the outline passes through it, which keeps the crossings in pairs.
      // Level edges cross no row centre and were skipped above.
      const auto first = std::max<std::int64_t>(std::int64_t(std::ceil(lo - 0.5f)), r0);
      const auto last = std::min<std::int64_t>(std::int64_t(std::ceil(hi - 0.5f)) - 1, r1);
      for (std::int64_t r = first; r <= last; ++r)
        rows[std::size_t(r - r0)].push_back(xa + (xb - xa) * ((float(r) + 0.5f - ya) / (yb - ya)));
    }
    for (std::size_t j = 0; j < rows.size(); ++j) {
      auto& c = rows[j];
      if (c.size() < 2) continue;
      std::stable_sort(c.begin(), c.end(),
                       [](float a, float b) { return std::strong_order(a, b) < 0; });
      // Even-odd filling: sorted crossings are taken two by two as the start and end of a span.
      // Crossings at 1 and 3 paint pixels ceil(0.5) = 1 to floor(2.5) = 2, both ends included.
      for (std::size_t p = 0; p + 1 < c.size(); p += 2) {
        const auto x_end = std::min<std::int64_t>(std::int64_t(std::floor(c[p + 1] - 0.5f)), wmax);
        if (x_end < 0) continue;
        const auto x_start = std::max<std::int64_t>(std::int64_t(std::ceil(c[p] - 0.5f)), 0);
        if (x_end < x_start) continue;
        const std::size_t row = std::size_t(r0) + j;
        std::fill(painted.begin() + std::ptrdiff_t(row * width + std::size_t(x_start)),
                  painted.begin() + std::ptrdiff_t(row * width + std::size_t(x_end) + 1),
                  outlines[k].second);
      }
    }
  }
}

}  // namespace

std::pair<std::uint32_t, CutoutShape> shape_of(const artistic::GalleryEffect& effect) {
  // With 4 levels, simplicity 4 and fidelity 2, f is 1, two smoothing passes are made, min_area is
  // (65536 · 0.0003 + 30) · 4 / 4 ≈ 49.7 pixels and the tolerance is 64 · 0.02 = 1.28 pixels.
  const auto levels = static_cast<std::uint32_t>(cut_setting(effect, "numberOfLevels", 2, 8, 4));
  const float s = cut_setting(effect, "edgeSimplicity", 0, 10, 4);
  const float fidelity = cut_setting(effect, "edgeFidelity", 1, 3, 2);
  // Fidelity 1, 2 and 3 make f 4, 1 and about 0.44, so a higher fidelity keeps smaller regions and
  // follows the outlines more closely.
  const float q = 2.0f / fidelity, f = q * q;
  CutoutShape shape;
  // Simplicity 0 gives no pass, 1 and 2 give one, and 3 or more gives two, since halves round up
  // here.
  shape.smooth_passes = static_cast<std::uint32_t>(std::min(std::round(s * 0.5f), 2.0f));
  const double s2 = double(s) * double(s), s4 = s2 * s2, s8 = s4 * s4;
  shape.min_area = (s8 * 0.0003 + 30) * double(f) * 4 / double(std::max(levels, 1u));
  shape.tolerance = s * s * s * 0.02f * f;
  return {levels, shape};
}

std::vector<std::uint8_t> brightness_levels(const std::vector<float>& rgb, std::size_t width,
                                            std::size_t height, std::uint32_t levels) {
  std::vector<std::uint8_t> out(width * height);
  const float l = float(levels);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Expects channels on the 0..255 scale. The factor is 1/256, so with 4 levels a mean of 100
    // gives floor(1.56) = 1 and 255 gives floor(3.98) = 3; the clamp catches values beyond that
    // scale.
    const float m = ((rgb[i * 3] + rgb[i * 3 + 1]) + rgb[i * 3 + 2]) / 3;
    const float v = std::floor(m * 0.00390625f * l);
    out[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, l - 1));
  }
  return out;
}

std::vector<std::uint8_t> mode3(const std::vector<std::uint8_t>& levels, std::size_t width,
                                std::size_t height) {
  std::vector<std::uint8_t> out(levels.size());
  // One table of counts serves every pixel. `met` lists the levels seen in the current window, at
  // most nine, so that only those entries need clearing afterwards; a count left over would leak
  // into the next pixel's vote.
  std::array<std::uint32_t, 256> counts{};
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      std::array<std::uint8_t, 9> met{};
      std::size_t kinds = 0;
      for (std::size_t j = y > 0 ? y - 1 : 0; j <= std::min(y + 1, height - 1); ++j)
        for (std::size_t i = x > 0 ? x - 1 : 0; i <= std::min(x + 1, width - 1); ++i) {
          const std::uint8_t v = levels[j * width + i];
          if (counts[v]++ == 0) met[kinds++] = v;
        }
      // The vote starts from the pixel's own level and needs a strictly greater count to change,
      // so a tie with the pixel's own level leaves it as it was. Between other levels that tie,
      // the one met first in row order wins.
      std::uint8_t best = levels[y * width + x];
      std::uint32_t most = counts[best];
      for (std::size_t k = 0; k < kinds; ++k)
        if (counts[met[k]] > most) best = met[k], most = counts[met[k]];
      out[y * width + x] = best;
      for (std::size_t k = 0; k < kinds; ++k) counts[met[k]] = 0;
    }
  return out;
}

Regions label_regions(const std::vector<std::uint32_t>& values, std::size_t width,
                      std::size_t height) {
  Regions r;
  const std::size_t n = width * height;
  r.labels.assign(n, kUnlabelled);
  std::vector<std::uint32_t> stack;
  // Regions are numbered in the order their first pixel comes up in the row scan. Each is flooded
  // across its four direct neighbours with an explicit stack, so a large region cannot exhaust the
  // call stack.
  for (std::size_t start = 0; start < n; ++start) {
    if (r.labels[start] != kUnlabelled) continue;
    const auto id = static_cast<std::uint32_t>(r.area.size());
    const std::uint32_t v = values[start];
    double area = 1;
    r.labels[start] = id;
    stack.push_back(std::uint32_t(start));
    while (!stack.empty()) {
      const std::size_t p = stack.back();
      stack.pop_back();
      const std::size_t x = p % width, y = p / width;
      const auto visit = [&](std::size_t q) {
        // A pixel is labelled when it is pushed, not when it is popped, so it enters the stack
        // once and is counted once in the area.
        if (r.labels[q] != kUnlabelled || values[q] != v) return;
        r.labels[q] = id;
        area += 1;
        stack.push_back(std::uint32_t(q));
      };
      if (x > 0) visit(p - 1);
      if (x + 1 < width) visit(p + 1);
      if (y > 0) visit(p - width);
      if (y + 1 < height) visit(p + width);
    }
    r.area.push_back(area);
  }
  return r;
}

std::vector<std::uint32_t> absorb_small(const Regions& regions, std::size_t width,
                                        std::size_t height, double min_area) {
  const std::size_t count = regions.area.size();
  std::vector<std::uint32_t> parent(count);
  std::iota(parent.begin(), parent.end(), 0u);
  // A copy, because merging adds to it. Only the entry of a root is the current total; that of an
  // absorbed region is stale.
  std::vector<double> area = regions.area;
  const auto& labels = regions.labels;
  // A merged region can still be too small, so the borders are counted again from the new roots,
  // for four rounds at most, stopping early when a round merges nothing.
  for (int round = 0; round < 4; ++round) {
    std::unordered_map<std::uint64_t, std::uint32_t> pairs;
    const auto touch = [&](std::size_t p, std::size_t q) {
      const std::uint32_t a = cut_find(parent, labels[p]), b = cut_find(parent, labels[q]);
      // Counts the pixel sides two roots share, and only where at least one of them is small. Both
      // directions are stored, with the region itself in the upper 32 bits of the key and its
      // neighbour in the lower.
      if (a == b || !(area[a] < min_area || area[b] < min_area)) return;
      ++pairs[(std::uint64_t(a) << 32) | b];
      ++pairs[(std::uint64_t(b) << 32) | a];
    };
    for (std::size_t y = 0; y < height; ++y)
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t p = y * width + x;
        if (x + 1 < width) touch(p, p + 1);
        if (y + 1 < height) touch(p, p + width);
      }
    // For each region, the neighbour with the longest shared border. Ties go to the lower id,
    // which keeps the result independent of the hash map's iteration order.
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> best;
    for (const auto& [key, n] : pairs) {
      const auto a = std::uint32_t(key >> 32), b = std::uint32_t(key);
      const auto it = best.find(a);
      if (it == best.end() || n > it->second.second ||
          (n == it->second.second && b < it->second.first))
        best[a] = {b, n};
    }
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t r = 0; r < count; ++r)
      if (parent[r] == r && area[r] < min_area) candidates.push_back(r);
    // The smallest regions go first, and equal areas keep their id order.
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::uint32_t a, std::uint32_t b) {
      return std::strong_order(area[a], area[b]) < 0;
    });
    bool merged = false;
    for (const std::uint32_t r : candidates) {
      // Areas change within the round: a candidate that has absorbed a smaller one may have
      // reached min_area and then stays.
      if (cut_find(parent, r) != r || !(area[r] < min_area) || best.empty()) continue;
      const auto it = best.find(r);
      if (it == best.end()) continue;
      // The chosen neighbour may itself have been absorbed earlier in this round, so its present
      // root is looked up. If that root is r, the two are already one, and going on would double
      // its area.
      const std::uint32_t t = cut_find(parent, it->second.first);
      if (t == r) continue;
      parent[r] = t;
      area[t] += area[r];
      merged = true;
    }
    if (!merged) break;
  }
  // Roots are renumbered from 0 without gaps, in the order of their first pixel.
  std::vector<std::uint32_t> number(count, kUnlabelled), segments(labels.size());
  std::uint32_t next = 0;
  for (std::size_t p = 0; p < labels.size(); ++p) {
    const std::uint32_t root = cut_find(parent, labels[p]);
    if (number[root] == kUnlabelled) number[root] = next++;
    segments[p] = number[root];
  }
  return segments;
}

std::vector<std::pair<std::vector<TracePoint>, std::uint32_t>> trace_outlines(
    const std::vector<std::uint32_t>& pieces, std::size_t width, std::size_t height) {
  const PieceGrid grid{pieces, std::int64_t(width), std::int64_t(height)};
  const std::size_t cw = width + 1;
  // One bit per direction for each of the (width + 1) · (height + 1) pixel corners, so no directed
  // edge starts a second walk.
  std::vector<std::uint8_t> traced(cw * (height + 1), 0);
  const std::uint64_t limit = 4 * std::uint64_t(width + 1) * std::uint64_t(height + 1);
  std::vector<std::pair<std::vector<TracePoint>, std::uint32_t>> out;
  for (std::int64_t sy = 0; sy <= grid.h; ++sy)
    for (std::int64_t sx = 0; sx <= grid.w; ++sx)
      for (int sd = 0; sd < 4; ++sd) {
        if (traced[std::size_t(sy) * cw + std::size_t(sx)] & (1 << sd)) continue;
        const std::uint32_t piece = grid.edge(sx, sy, sd);
        if (piece == kOutside) continue;
        std::vector<TracePoint> points;
        std::int64_t x = sx, y = sy;
        int d = sd;
        std::uint64_t steps = 0;
        while (true) {
          traced[std::size_t(y) * cw + std::size_t(x)] |= std::uint8_t(1 << d);
          x += kSteps[std::size_t(d)][0];
          y += kSteps[std::size_t(d)][1];
          if (x < 0 || y < 0 || x > grid.w || y > grid.h) break;
          int next = -1;
          // Tries a left turn, then straight on, then a right turn. With the piece on the left
          // this hugs the current pixel, so where two pixels of a piece touch only at a corner the
          // walk does not cross between them, in line with the four-neighbour regions.
          for (const int c : {(d + 3) % 4, d, (d + 1) % 4})
            if (grid.edge(x, y, c) == piece) {
              next = c;
              break;
            }
          if (next < 0) break;
          const bool junction = grid.junction(x, y);
          // Straight runs add no points, but a junction is recorded even without a turn because
          // `simplify` pins outlines there.
          if (next != d || junction) points.push_back({float(x), float(y), junction});
          // The loop is closed only at the start corner heading the start way, since an outline
          // may pass the same corner twice.
          if (next == sd && x == sx && y == sy) break;
          if (steps == limit) break;
          ++steps;
          d = next;
        }
        if (points.size() < 3) continue;
        float s = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
          const TracePoint& a = points[i];
          const TracePoint& b = points[(i + 1) % points.size()];
          s += a.x * b.y - a.y * b.x;
        }
        // Twice the signed area by the shoelace formula. With the piece on the left and y down, an
        // outer outline comes out negative: one pixel walked (0,1), (1,1), (1,0), (0,0) gives −2.
        // Positive loops run round holes and are dropped; pieces lying in a hole have outlines of
        // their own.
        if (s < 0) out.emplace_back(std::move(points), piece);
      }
  return out;
}

std::vector<std::pair<float, float>> simplify(const std::vector<TracePoint>& trace,
                                              float tolerance) {
  const std::size_t n = trace.size();
  std::vector<std::pair<float, float>> out;
  if (n == 0) return out;
  // The closed outline is cut at fixed points and each stretch is simplified by itself in the
  // Douglas–Peucker manner. Junctions are fixed because the pieces meeting there all keep them, so
  // their borders still end at common points.
  std::vector<std::size_t> anchors;
  for (std::size_t i = 0; i < n; ++i)
    if (trace[i].junction) anchors.push_back(i);
  // An outline without junctions, such as that of an island within one piece, is pinned at its
  // first point and the point farthest from it, the last one on a tie.
  if (anchors.empty()) {
    std::size_t far = 0;
    float most = -1;
    for (std::size_t i = 0; i < n; ++i) {
      const float dx = trace[i].x - trace[0].x, dy = trace[i].y - trace[0].y;
      const float d = dx * dx + dy * dy;
      if (d >= most) most = d, far = i;
    }
    anchors.push_back(0);
    if (far != 0) anchors.push_back(far);
  }
  std::vector<bool> keep(n, false);
  for (const std::size_t a : anchors) keep[a] = true;
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  for (std::size_t k = 0; k < anchors.size(); ++k) {
    const std::size_t a = anchors[k], b = anchors[(k + 1) % anchors.size()];
    // Steps forward from a to b round the ring: with n 10, a 8 and b 2 it is (10 − 8 + 2) % 10 =
    // 4. A single anchor gives 0, which stands for the whole loop.
    std::size_t len = (n - a + b) % n;
    if (len == 0) len = n;
    const auto at = [&](std::size_t j) -> const TracePoint& { return trace[(a + j) % n]; };
    stack.assign(1, {0, len});
    while (!stack.empty()) {
      const auto [lo, hi] = stack.back();
      stack.pop_back();
      if (hi <= lo + 1) continue;
      const TracePoint& pa = at(lo);
      const TracePoint& pb = at(hi);
      const float dx = pb.x - pa.x, dy = pb.y - pa.y;
      const float length = std::sqrt(dx * dx + dy * dy);
      float most = -1;
      std::size_t where = lo;
      for (std::size_t j = lo + 1; j < hi; ++j) {
        const TracePoint& q = at(j);
        // The distance to the line through the stretch's ends. With a single anchor both ends are
        // the same point, the line has no direction, and the plain distance to that point is used
        // instead.
        const float dist =
            length >= 1e-6f ? std::abs(dy * (q.x - pa.x) - dx * (q.y - pa.y)) / length
                            : std::sqrt((q.x - pa.x) * (q.x - pa.x) + (q.y - pa.y) * (q.y - pa.y));
        if (dist > most) most = dist, where = j;
      }
      // The farthest point is kept and the stretch split there; otherwise all the points between
      // its ends go. At tolerance 0 only points exactly on the line are dropped.
      if (most > tolerance) {
        keep[(a + where) % n] = true;
        stack.push_back({lo, where});
        stack.push_back({where, hi});
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    if (keep[i]) out.emplace_back(trace[i].x, trace[i].y);
  return out;
}

std::vector<float> cutout_shaped(const std::vector<float>& rgb, std::size_t width,
                                 std::size_t height, std::uint32_t levels,
                                 const CutoutShape& shape) {
  const std::size_t n = width * height;
  std::vector<float> colour(n * 3);
  // `brightness_levels` works on the 0..255 scale, while the input here is 0..1.
  for (std::size_t i = 0; i < colour.size(); ++i) colour[i] = rgb[i] * 255.0f;
  std::vector<std::uint8_t> level = brightness_levels(colour, width, height, levels);
  for (std::uint32_t i = 0; i < shape.smooth_passes; ++i) level = mode3(level, width, height);
  const std::vector<std::uint32_t> segments = absorb_small(
      label_regions(std::vector<std::uint32_t>(level.begin(), level.end()), width, height), width,
      height, shape.min_area);

  // Every segment is connected, so its piece is itself: the pieces are labelled afresh as the
  // tracer walks them, each mapped to its segment.
  const Regions pieces = label_regions(segments, width, height);
  std::vector<std::uint32_t> segment_of(pieces.area.size());
  for (std::size_t p = 0; p < n; ++p) segment_of[pieces.labels[p]] = segments[p];
  std::vector<std::pair<std::vector<std::pair<float, float>>, std::uint32_t>> outlines;
  for (const auto& [trace, piece] : trace_outlines(pieces.labels, width, height))
    outlines.emplace_back(simplify(trace, shape.tolerance), segment_of[piece]);
  // Painting starts from the segments rather than from a blank map: pixels that no simplified
  // outline covers, and pieces whose outline shrank below three points, keep their segment.
  std::vector<std::uint32_t> painted = segments;
  fill_outlines(outlines, painted, width, height);

  // Highest surviving segment number plus one, not a count of segments. One wholly painted over
  // leaves a gap with no pixels, hence the check on counts before dividing.
  const std::uint32_t k =
      painted.empty() ? 0 : *std::max_element(painted.begin(), painted.end()) + 1;
  std::vector<std::array<double, 3>> sums(k, {0, 0, 0});
  std::vector<std::uint64_t> counts(k, 0);
  for (std::size_t p = 0; p < n; ++p) {
    // Averages the unfiltered input colours over the painted shapes, so the colours follow the
    // simplified outlines and not the original regions.
    for (std::size_t c = 0; c < 3; ++c) sums[painted[p]][c] += colour[p * 3 + c];
    ++counts[painted[p]];
  }
  std::vector<std::array<float, 3>> means(k, {0, 0, 0});
  for (std::uint32_t i = 0; i < k; ++i)
    if (counts[i] > 0)
      for (std::size_t c = 0; c < 3; ++c)
        means[i][c] = static_cast<float>(sums[i][c] / double(counts[i]) / 255);
  std::vector<float> out(n * 3);
  for (std::size_t p = 0; p < n; ++p) std::copy_n(means[painted[p]].begin(), 3, &out[p * 3]);
  return out;
}

px8::Img cutout(const artistic::GalleryEffect& effect, const px8::Img& img) {
  // An empty image, or one with fewer than four bytes per pixel, is returned as it came, before
  // any indexing.
  if (img.width == 0 || img.height == 0 || img.data.size() < img.pixels() * 4) return img;
  std::vector<float> rgb(img.pixels() * 3);
  for (std::size_t i = 0; i < img.pixels(); ++i)
    for (std::size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = img.data[i * 4 + c] / 255.0f;
  const auto [levels, shape] = shape_of(effect);
  const std::vector<float> cut = cutout_shaped(rgb, img.width, img.height, levels, shape);
  // Starts from a copy because only the three colour channels are written below; alpha stays that
  // of the input.
  px8::Img out = px8::Img::copy(img);
  for (std::size_t i = 0; i < img.pixels(); ++i)
    for (std::size_t c = 0; c < 3; ++c) {
      const float v = std::clamp(cut[i * 3 + c], 0.0f, 1.0f) * 255.0f;
      out.data[i * 4 + c] = static_cast<std::uint8_t>(std::min(std::round(v), 255.0f));
    }
  return out;
}

}  // namespace corvanthel_algo::artistic_fx::cutout
