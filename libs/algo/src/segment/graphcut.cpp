// The three graph-cut helpers shared by the automatic selectors and the full-resolution re-cut of
// a reduced answer's boundary band.
#include <algorithm>
#include <cmath>
#include <limits>

#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_algo/segment/gmm.hpp"
#include "corvanthel_algo/segment/maxflow.hpp"
#include "corvanthel_algo/segment/mod.hpp"
#include "corvanthel_base/panic.hpp"

namespace corvanthel_algo::segment {
namespace {

// Marks a pixel whose side is already fixed and which therefore has no graph node.
constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;
constexpr std::int32_t kTile = 192;
// Extra context cut around each tile and discarded afterwards, so that neighbouring tiles decide
// their shared border from overlapping pixels.
constexpr std::int32_t kMargin = 12;
constexpr float kLambda = 50.0f;
constexpr double kBias = 0.4;

struct Neighbour {
  int dx, dy;
  float d;
};
// Half of the eight-neighbourhood: the other four directions are covered when the loop stands on
// the other pixel, so each pair is seen once. The last value is the distance between the pixel
// centres.
constexpr Neighbour kNeighbours[] = {
    {1, 0, 1.0f}, {0, 1, 1.0f}, {1, 1, 1.4142135f}, {-1, 1, 1.4142135f}};

// −log p clamped to −50..200 in double precision (a colour of zero density costs 200).
double cost(const gmm::Gmm& model, const Rgb& c) {
  const double v = -gmm::Gmm::log_prob(model, c);
  // The upper bound also keeps infinite costs out of the graph's capacities.
  return std::isnan(v) ? 200.0 : std::clamp(v, -50.0, 200.0);
}

float sq_diff(const Rgb& a, const Rgb& b) {
  const float d0 = a[0] - b[0];
  const float d1 = a[1] - b[1];
  const float d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

// x / f for a non-negative 64-bit x.
std::size_t cell(std::int64_t x, std::size_t f) { return std::size_t(x) / f; }

}  // namespace

std::pair<std::vector<float>, std::vector<float>> data_costs(const RgbImage& image,
                                                             const gmm::Gmm& foreground,
                                                             const gmm::Gmm& background) {
  const std::size_t n = image.pixels.size();
  std::vector<float> fg(n);
  std::vector<float> bg(n);
  // Each index writes its own two slots in lists sized beforehand, so the parallel bodies need no
  // locking.
  photo_util::par_for(
      n,
      [&](std::size_t i) {
        fg[i] = float(cost(foreground, image.pixels[i]));
        bg[i] = float(cost(background, image.pixels[i]));
      },
      1024);
  return {std::move(fg), std::move(bg)};
}

float contrast_beta(const RgbImage& image) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  if (w == 0 || h == 0 || image.pixels.size() < w * h) return 0;
  double sum = 0;
  std::uint64_t count = 0;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const Rgb& p = image.pixels[y * w + x];
      for (const Neighbour& nb : kNeighbours) {
        if (nb.dx > 0 && x + 1 >= w) continue;
        if (nb.dx < 0 && x == 0) continue;
        if (nb.dy > 0 && y + 1 >= h) continue;
        // A dx of -1 wraps around as an unsigned value and the addition wraps it back: width 10, x
        // = 3, y = 0 and offset (-1, 1) give 10 + 3 - 1 = 12. The guards above keep the result
        // inside the image.
        const std::size_t q = (y + std::size_t(nb.dy)) * w + x + std::size_t(std::ptrdiff_t(nb.dx));
        sum += double(sq_diff(p, image.pixels[q]));
        ++count;
      }
    }
  // A flat image yields 0, which makes the exponential in grid_cut 1, so smoothing applies at full
  // strength everywhere.
  if (count == 0 || sum <= 1e-12) return 0;
  // One over twice the mean squared difference: a mean of 0.01 gives 50. In grid_cut a pair of
  // average contrast is then scaled by exp(-0.5), about 0.61.
  return float(double(count) / (2.0 * sum));
}

std::vector<std::uint8_t> grid_cut(const RgbImage& image, const std::vector<float>& cost_fg,
                                   const std::vector<float>& cost_bg,
                                   const std::vector<std::uint8_t>& labels, float lambda,
                                   float beta) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  const std::size_t n = w * h;
  std::vector<std::uint8_t> result(labels.size());
  // Fixed pixels get their answer here; free ones are overwritten after the flow is solved.
  for (std::size_t i = 0; i < labels.size(); ++i) result[i] = labels[i] == 1;
  if (image.pixels.size() < n || cost_fg.size() < n || cost_bg.size() < n || labels.size() < n)
    corvanthel_base::panic("graph cut over lists shorter than its image");

  std::vector<std::uint32_t> node(n, kNoNode);
  std::uint32_t free = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (labels[i] == 0) node[i] = free++;
  if (free == 0) return result;

  // A free pixel starts at most four edges, one per entry of kNeighbours, so this capacity covers
  // all of them.
  auto g = maxflow::Graph::with_capacity(free, 4 * free);
  for (std::size_t i = 0; i < n; ++i)
    if (node[i] != kNoNode) g.add_terminal_weights(node[i], cost_bg[i], cost_fg[i]);

  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t p = y * w + x;
      for (const Neighbour& nb : kNeighbours) {
        if (nb.dx > 0 && x + 1 >= w) continue;
        if (nb.dx < 0 && x == 0) continue;
        if (nb.dy > 0 && y + 1 >= h) continue;
        const std::size_t q = (y + std::size_t(nb.dy)) * w + x + std::size_t(std::ptrdiff_t(nb.dx));
        const bool pf = node[p] != kNoNode;
        const bool qf = node[q] != kNoNode;
        // A pair of two fixed pixels costs the same in every cut, so it can be left out.
        if (!pf && !qf) continue;
        // Similar colours are expensive to separate. With lambda 50, equal colours cost 50 side by
        // side and about 35.4 diagonally.
        const float wt =
            lambda * std::exp(-beta * sq_diff(image.pixels[p], image.pixels[q])) / nb.d;
        if (pf && qf) {
          g.add_edge(node[p], node[q], wt, wt);
        } else {
          // A fixed foreground neighbour pulls towards the source, a background one to the sink.
          const std::size_t fixed = pf ? q : p;
          const std::uint32_t open = pf ? node[p] : node[q];
          if (labels[fixed] == 1)
            g.add_terminal_weights(open, wt, 0);
          else
            g.add_terminal_weights(open, 0, wt);
        }
      }
    }

  g.maxflow();
  for (std::size_t i = 0; i < n; ++i)
    if (node[i] != kNoNode) result[i] = g.is_source(node[i]);
  return result;
}

// Recomputes the mask at full resolution just for the tiles that touch a flagged cell. Pixels in
// unflagged cells are fixed to the low-resolution answer, so the outline can move only within the
// flagged band. Each result pairs a tile with one byte per pixel, row by row.
std::vector<std::pair<Rect, std::vector<std::uint8_t>>> refine_band(
    const Sampler& sampler, const Rect& work, std::size_t factor,
    const std::vector<std::uint8_t>& low_mask, const std::vector<std::uint8_t>& boundary,
    std::size_t lw, std::size_t lh, const gmm::Gmm& foreground, const gmm::Gmm& background) {
  const std::size_t f = std::max<std::size_t>(factor, 1);
  if (work.is_empty() || lw == 0 || lh == 0 || low_mask.size() < lw * lh ||
      boundary.size() < lw * lh)
    return {};

  // The tiles whose low-resolution footprint holds a boundary flag, in tile order.
  std::vector<Rect> tiles;
  // 64-bit counters let the step past the last tile exceed the 32-bit coordinate range without
  // overflow.
  for (std::int64_t ty = work.y0; ty < work.y1; ty += kTile)
    for (std::int64_t tx = work.x0; tx < work.x1; tx += kTile) {
      const Rect t{std::int32_t(tx), std::int32_t(ty),
                   std::int32_t(std::min<std::int64_t>(tx + kTile, work.x1)),
                   std::int32_t(std::min<std::int64_t>(ty + kTile, work.y1))};
      const std::size_t r0 = cell(std::int64_t(t.y0) - work.y0, f);
      const std::size_t c0 = cell(std::int64_t(t.x0) - work.x0, f);
      // The tile's end is exclusive, hence the - 1: with factor 4, rows 192 to 384 from the origin
      // cover cells 48 to 95. The clamp keeps edge pixels beyond the last reduced row inside the
      // list.
      const std::size_t r1 = std::min(lh - 1, cell(std::int64_t(t.y1) - 1 - work.y0, f));
      const std::size_t c1 = std::min(lw - 1, cell(std::int64_t(t.x1) - 1 - work.x0, f));
      bool flagged = false;
      for (std::size_t r = r0; r <= r1 && !flagged; ++r)
        for (std::size_t c = c0; c <= c1 && !flagged; ++c) flagged = boundary[r * lw + c] != 0;
      if (flagged) tiles.push_back(t);
    }

  std::vector<std::pair<Rect, std::vector<std::uint8_t>>> out(tiles.size());
  // Each tile stores into its own slot of a list sized in advance, so the order stays fixed
  // however the work is scheduled.
  photo_util::par_for(tiles.size(), [&](std::size_t ti) {
    const Rect& t = tiles[ti];
    Rect x = Rect{corvanthel_geom::saturating_add(t.x0, -kMargin),
                  corvanthel_geom::saturating_add(t.y0, -kMargin),
                  corvanthel_geom::saturating_add(t.x1, kMargin),
                  corvanthel_geom::saturating_add(t.y1, kMargin)}
                 .intersect(work);
    if (x.is_empty()) x = Rect{};
    const RgbImage image = sampler.rgb(x);
    const std::size_t ew = std::size_t(x.width());
    const std::size_t eh = std::size_t(x.height());
    std::vector<float> cost_fg(ew * eh);
    std::vector<float> cost_bg(ew * eh);
    std::vector<std::uint8_t> labels(ew * eh);
    for (std::size_t y = 0; y < eh; ++y)
      for (std::size_t xx = 0; xx < ew; ++xx) {
        const std::size_t k = y * ew + xx;
        // Finds the reduced cell that holds this full-resolution pixel, clamped like the tile
        // footprint above.
        const std::size_t li =
            std::min(lw - 1, cell(std::int64_t(x.x0) + std::int64_t(xx) - work.x0, f)) +
            lw * std::min(lh - 1, cell(std::int64_t(x.y0) + std::int64_t(y) - work.y0, f));
        const bool s = low_mask[li] != 0;
        if (boundary[li] != 0) {
          const Rgb& c = image.pixels[k];
          // kBias is charged to the side that disagrees with the low-resolution answer. For a
          // pixel selected there, costs of 3.0 for foreground and 2.8 for background become 3.0
          // and 3.2, so a weak colour preference alone doesn't flip it.
          cost_fg[k] = float((s ? 0.0 : kBias) + cost(foreground, c));
          cost_bg[k] = float((s ? kBias : 0.0) + cost(background, c));
        } else {
          // The costs stay 0 here because grid_cut reads them only for free pixels.
          labels[k] = s ? 1 : 2;
        }
      }
    const std::vector<std::uint8_t> cut =
        grid_cut(image, cost_fg, cost_bg, labels, kLambda, contrast_beta(image));
    const auto tw = std::size_t(t.width());
    std::vector<std::uint8_t> flags;
    flags.reserve(tw * std::size_t(t.height()));
    for (std::int64_t r = 0; r < t.height(); ++r) {
      // Skips the margin when copying the tile out. The offset is kMargin inside the work area but
      // smaller where clipping at its edge shortened the margin, so it is derived from the two
      // rectangles.
      const std::size_t start =
          std::size_t(t.x0 - x.x0) + ew * std::size_t(std::int64_t(t.y0) - x.y0 + r);
      flags.insert(flags.end(), cut.begin() + std::ptrdiff_t(start),
                   cut.begin() + std::ptrdiff_t(start + tw));
    }
    out[ti] = {t, std::move(flags)};
  });
  return out;
}

}  // namespace corvanthel_algo::segment
