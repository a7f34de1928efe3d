// Photographs on a scan: a reduced image, the background's colour from its border, an Otsu
// threshold on the colour distance, a closing and an opening, 8-connected components and the
// minimum-area rectangle of each component's hull.
#include "corvanthel_algo/scancrop.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/float_order.hpp"

namespace corvanthel_algo::scancrop {

namespace {

// Marks a cell no component has claimed yet; real labels count up from 0.
constexpr std::uint32_t kUnlabelled = std::numeric_limits<std::uint32_t>::max();

// Ascending by the total order of doubles.
bool before_total(double a, double b) {
  // For a negative number the arithmetic shift gives all ones, and the unsigned shift clears the
  // top one, so the XOR flips every bit but the sign. Larger magnitudes then sort lower, as in
  // -2.0 before -1.0. Comparing integers keeps the order strict even for NaN, which sorting with a
  // plain `<` would not.
  const auto key = [](double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  };
  return key(a) < key(b);
}

// Positive when p lies to the left of the line from a to b, negative to the right, zero when the
// three are collinear.
double cross(const Point& a, const Point& b, const Point& p) {
  return (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
}

}  // namespace

// A square window of side 2r + 1 is split into a row pass and a column pass over its result, which
// gives the same answer as scanning the whole square at a cost per cell of about 4r instead of
// 4r².
std::vector<std::uint8_t> morph(std::span<const std::uint8_t> mask, std::size_t w, std::size_t h,
                                std::size_t r, bool dilate) {
  std::vector<std::uint8_t> row_pass(w * h), out(w * h);
  const auto window = [&](auto&& at, std::size_t i, std::size_t n) {
    // Dilation: any in-range cell set. Erosion: every window cell set, beyond the edge unset.
    const std::size_t lo = i >= r ? i - r : 0, hi = std::min(i + r, n - 1);
    if (dilate) {
      for (std::size_t k = lo; k <= hi; ++k)
        if (at(k)) return std::uint8_t{1};
      return std::uint8_t{0};
    }
    if (i < r || i + r >= n) return std::uint8_t{0};
    for (std::size_t k = lo; k <= hi; ++k)
      if (!at(k)) return std::uint8_t{0};
    return std::uint8_t{1};
  };
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      row_pass[y * w + x] = window([&](std::size_t k) { return mask[y * w + k] != 0; }, x, w);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      out[y * w + x] = window([&](std::size_t k) { return row_pass[k * w + x] != 0; }, y, h);
  return out;
}

// Monotone chain: the sorted points are swept once in each direction, and the two chains are
// joined into one loop without collinear points. Fewer than three distinct points come back as
// they are.
std::vector<Point> convex_hull(std::vector<Point> points) {
  std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
    if (before_total(a.x, b.x)) return true;
    if (before_total(b.x, a.x)) return false;
    return before_total(a.y, b.y);
  });
  // Neighbouring cells share corners, so repeats are common; sorting has put them side by side, as
  // unique needs.
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() < 3) return points;
  std::vector<Point> lower, upper;
  const auto push = [](std::vector<Point>& chain, const Point& p) {
    // Popping on zero as well as on right turns drops the middle point of a straight run, so only
    // true corners stay.
    while (chain.size() >= 2 && cross(chain[chain.size() - 2], chain.back(), p) <= 0)
      chain.pop_back();
    chain.push_back(p);
  };
  for (const Point& p : points) push(lower, p);
  for (auto it = points.rbegin(); it != points.rend(); ++it) push(upper, *it);
  // Each chain ends on the point where the other begins, so both last points go to avoid listing
  // them twice.
  lower.pop_back();
  upper.pop_back();
  lower.insert(lower.end(), upper.begin(), upper.end());
  return lower;
}

// A smallest enclosing rectangle has a side along some hull edge, so trying each edge's direction
// is enough. An empty hull gives zero size, and a single point gives zero size centred on that
// point.
FoundPhoto min_area_rect(std::span<const Point> hull) {
  FoundPhoto best;
  best.width = best.height = 0.0;
  if (hull.empty()) return best;
  best.center = {hull[0].x, hull[0].y};
  double best_area = std::numeric_limits<double>::max();
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const Point& a = hull[i];
    const Point& b = hull[(i + 1) % hull.size()];
    const double theta = std::atan2(b.y - a.y, b.x - a.x);
    const double c = std::cos(theta), s = std::sin(theta);
    double u_lo = std::numeric_limits<double>::max(), u_hi = -u_lo, v_lo = u_lo, v_hi = -u_lo;
    for (const Point& p : hull) {
      // Coordinates in a frame turned by theta: u runs along the edge, v across it.
      const double u = p.x * c + p.y * s, v = p.y * c - p.x * s;
      u_lo = std::min(u_lo, u);
      u_hi = std::max(u_hi, u);
      v_lo = std::min(v_lo, v);
      v_hi = std::max(v_hi, v);
    }
    const double area = (u_hi - u_lo) * (v_hi - v_lo);
    // Strict comparison keeps the first of equal rectangles, and the negated form also skips a NaN
    // area.
    if (!(area < best_area)) continue;
    best_area = area;
    best.width = u_hi - u_lo;
    best.height = v_hi - v_lo;
    const double cu = (u_hi + u_lo) / 2, cv = (v_hi + v_lo) / 2;
    // The centre was found in the turned frame, so it is rotated back to image axes.
    best.center = {cu * c - cv * s, cu * s + cv * c};
    best.angle = theta * 57.29577951308232;
  }
  return best;
}

// Expects four floats per pixel, row by row, of which the first three are used. Positions and
// sizes are returned in full-resolution pixels, angles in degrees from -45 to 45.
std::vector<FoundPhoto> find_photos(std::uint64_t width, std::uint64_t height,
                                    std::span<const float> pixels) {
  if (width < 8 || height < 8) return {};
  // Block size that keeps the longer side within 800 cells: 2000 pixels give s = 2799 / 800 = 3,
  // hence 667 cells.
  const std::uint64_t s = std::max<std::uint64_t>(1, (std::max(width, height) + 799) / 800);
  const std::size_t sw = static_cast<std::size_t>((width + s - 1) / s),
                    sh = static_cast<std::size_t>((height + s - 1) / s);
  const std::size_t cells = sw * sh;
  std::vector<float> colour(3 * cells, 0.0f);
  std::vector<std::uint32_t> counts(cells, 0);
  for (std::uint64_t y = 0; y < height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y / s) * sw;
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::size_t cell = row + static_cast<std::size_t>(x / s);
      const float* px = &pixels[static_cast<std::size_t>(4 * (y * width + x))];
      for (std::size_t c = 0; c < 3; ++c) colour[3 * cell + c] += px[c];
      ++counts[cell];
    }
  }
  // Blocks at the right and bottom may be cut short, so each sum is divided by its own pixel count
  // rather than by s * s.
  for (std::size_t i = 0; i < cells; ++i)
    for (std::size_t c = 0; c < 3; ++c)
      colour[3 * i + c] /= float(std::max<std::uint32_t>(counts[i], 1));

  // The background: each channel's median over the border cells.
  std::vector<std::size_t> border;
  border.reserve(2 * (sw + sh));
  for (std::size_t x = 0; x < sw; ++x) border.insert(border.end(), {x, (sh - 1) * sw + x});
  for (std::size_t y = 0; y < sh; ++y) border.insert(border.end(), {y * sw, y * sw + sw - 1});
  float background[3];
  std::vector<std::int32_t> keys(border.size());
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t i = 0; i < border.size(); ++i)
      keys[i] = total_order_key(colour[3 * border[i] + c]);
    std::sort(keys.begin(), keys.end());
    background[c] = from_total_order_key(keys[keys.size() / 2]);
  }

  std::vector<float> distance(cells);
  std::array<double, 256> histogram{};
  for (std::size_t i = 0; i < cells; ++i) {
    const float dr = colour[3 * i] - background[0], dg = colour[3 * i + 1] - background[1],
                db = colour[3 * i + 2] - background[2];
    // Dividing by the square root of 3 makes the distance from black to white 1, matching the
    // histogram's range.
    distance[i] = std::sqrt(dr * dr + dg * dg + db * db) / 1.7320508f;
    // NaN falls in bin 0 and the rest is clamped, so the index stays within 0 to 255.
    const float clamped = std::isnan(distance[i]) ? 0.0f : std::clamp(distance[i], 0.0f, 1.0f);
    histogram[static_cast<std::size_t>(clamped * 255.0f)] += 1.0;
  }
  double total = 0.0, sum_all = 0.0;
  for (std::size_t i = 0; i < 256; ++i) {
    total += histogram[i];
    sum_all += double(i) * histogram[i];
  }
  double w0 = 0.0, sum0 = 0.0, best_variance = 0.0;
  std::size_t winner = 0;
  // Tries each bin as the last one of the background class and keeps the split with the greatest
  // between-class variance. Empty classes are skipped because their means would divide by zero.
  for (std::size_t i = 0; i < 256; ++i) {
    w0 += histogram[i];
    sum0 += double(i) * histogram[i];
    if (w0 == 0.0) continue;
    const double w1 = total - w0;
    if (w1 <= 0.0) break;
    const double m0 = sum0 / w0, m1 = (sum_all - sum0) / w1;
    const double variance = w0 * w1 * (m0 - m1) * (m0 - m1);
    if (variance > best_variance) {
      best_variance = variance;
      winner = i;
    }
  }
  // The cut sits in the middle of the winning bin: bin 50 gives 50.5 / 255, about 0.198. The 0.04
  // minimum takes over for bins 0 to 9, so faint variation on a nearly uniform scan isn't taken
  // for a photo.
  const float threshold = std::max((float(winner) + 0.5f) / 255.0f, 0.04f);

  std::vector<std::uint8_t> mask(cells);
  for (std::size_t i = 0; i < cells; ++i) mask[i] = distance[i] > threshold ? 1 : 0;
  const std::size_t r = std::max<std::size_t>(1, std::max(sw, sh) / 200);
  // Closing comes first to fill small holes and gaps inside a photo before the opening, which
  // would widen them, removes specks thinner than three cells. A long side of 667 cells gives r =
  // 3.
  mask = morph(mask, sw, sh, r, true);
  mask = morph(mask, sw, sh, r, false);
  mask = morph(mask, sw, sh, 1, false);
  mask = morph(mask, sw, sh, 1, true);

  std::vector<std::uint32_t> labels(cells, kUnlabelled);
  std::vector<std::vector<std::size_t>> components;
  std::vector<std::size_t> stack;
  for (std::size_t start = 0; start < cells; ++start) {
    if (!mask[start] || labels[start] != kUnlabelled) continue;
    const auto label = static_cast<std::uint32_t>(components.size());
    std::vector<std::size_t>& component = components.emplace_back();
    // Cells are labelled when pushed, not when popped, so none enters the stack twice.
    labels[start] = label;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::size_t cell = stack.back();
      stack.pop_back();
      component.push_back(cell);
      const std::size_t cx = cell % sw, cy = cell / sw;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          if ((cx == 0 && dx < 0) || (cx + 1 == sw && dx > 0) || (cy == 0 && dy < 0) ||
              (cy + 1 == sh && dy > 0))
            continue;
          // A negative step wraps as unsigned and the addition wraps it back, giving cy - 1 or cx
          // - 1; the bounds test above has already ruled out leaving the grid.
          const std::size_t next =
              (cy + std::size_t(std::ptrdiff_t(dy))) * sw + cx + std::size_t(std::ptrdiff_t(dx));
          if (!mask[next] || labels[next] != kUnlabelled) continue;
          labels[next] = label;
          stack.push_back(next);
        }
    }
  }

  std::vector<FoundPhoto> found;
  const double scale = double(s);
  for (const auto& component : components) {
    // Drops components of 1% of the grid or less; on 667 by 500 cells a photo needs at least 3336.
    if (!(double(component.size()) > 0.01 * double(sw) * double(sh))) continue;
    std::vector<Point> outline;
    for (const std::size_t cell : component) {
      const std::size_t x = cell % sw, y = cell / sw;
      // Interior cells can't change the hull, so only cells with an unset side neighbour are kept.
      // The border tests come first so that the neighbour reads stay inside the mask.
      const bool edge = x == 0 || y == 0 || x + 1 == sw || y + 1 == sh || !mask[cell - 1] ||
                        !mask[cell + 1] || !mask[cell - sw] || !mask[cell + sw];
      if (!edge) continue;
      const double fx = double(x), fy = double(y);
      // All four corners are added so the hull encloses whole cells, not just their origins.
      outline.insert(
          outline.end(),
          {Point{fx * scale, fy * scale}, Point{(fx + 1) * scale, fy * scale},
           Point{fx * scale, (fy + 1) * scale}, Point{(fx + 1) * scale, (fy + 1) * scale}});
    }
    FoundPhoto photo = min_area_rect(convex_hull(std::move(outline)));
    // A quarter turn with the sides swapped describes the same rectangle. An angle of 170 becomes
    // 80, then -10, and the two swaps cancel out.
    while (photo.angle > 45.0) {
      photo.angle -= 90.0;
      std::swap(photo.width, photo.height);
    }
    while (photo.angle < -45.0) {
      photo.angle += 90.0;
      std::swap(photo.width, photo.height);
    }
    // Trims one cell from each side, leaving the centre in place: at scale 3 a width of 300
    // becomes 294. The result never drops below 1.
    photo.width = std::max(photo.width - 2.0 * scale, 1.0);
    photo.height = std::max(photo.height - 2.0 * scale, 1.0);
    photo.coverage = double(component.size()) / double(cells);
    found.push_back(photo);
  }
  if (found.size() > 1) {
    double smallest = std::numeric_limits<double>::max();
    for (const FoundPhoto& p : found) smallest = std::min(smallest, std::min(p.width, p.height));
    // Reading order: centres are grouped into bands a third of the smallest side high, then sorted
    // left to right. With t = 100, centres at y = 410 and 480 share band 4 and are ordered by x.
    // Fixed bands keep the comparison transitive, which a "close enough in y" test would not.
    const double t = std::max(smallest, 1.0) / 3.0;
    std::stable_sort(found.begin(), found.end(), [t](const FoundPhoto& a, const FoundPhoto& b) {
      const double ra = std::floor(a.center[1] / t), rb = std::floor(b.center[1] / t);
      if (before_total(ra, rb)) return true;
      if (before_total(rb, ra)) return false;
      return before_total(a.center[0], b.center[0]);
    });
  }
  return found;
}

}  // namespace corvanthel_algo::scancrop
