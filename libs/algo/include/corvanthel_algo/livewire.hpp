// The magnetic lasso's edge following: snapping a point to the strongest nearby edge and the
// cheapest 8-connected path between two anchors, where strong edges are cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace corvanthel_algo::livewire {

using Pixel = std::pair<std::int64_t, std::int64_t>;

// A single-channel picture the edges are measured on: width × height values in row order.
struct EdgeImage {
  std::vector<float> gray;
  std::int64_t width = 0;
  std::int64_t height = 0;

  friend bool operator==(const EdgeImage&, const EdgeImage&) = default;

  // Sobel edge strength at (x, y), edges repeated (0 on an image without pixels).
  [[nodiscard]] float gradient(std::int64_t x, std::int64_t y) const;
  // The pixel within `radius` (0..256) of the point whose strength beats `min_strength` the most,
  // nearer pixels winning ties; the clamped point itself when none does.
  [[nodiscard]] Pixel snap(std::pair<double, double> point, double radius,
                           float min_strength) const;
  // The cheapest path from `from` to `to` (both included) inside their bounding box grown by
  // `margin`; a straight line when the box exceeds 2^21 cells or no path exists.
  [[nodiscard]] std::vector<Pixel> wire(Pixel from, Pixel to, std::int64_t margin,
                                        float threshold) const;
};

// The cheapest paths from one anchor to every cell of the box within `reach` of it (at most 2^21
// cells), searched as `EdgeImage::wire` searches its box but to the end, with the edge strengths
// of the box: a pointer moving about the anchor is answered by walking back from it.
//
// A walk gives exactly the wire that the search between the anchor and the pointer gives. That
// search is bounded by the box of the two grown by the margin and scales the costs by the
// strongest edge in it, so the walk answers only when its box lies inside the map's, holds one of
// the map's strongest cells (the costs are then the same), and the map's path to the pointer stays
// inside it: the search over the smaller box then takes the same cells in the same order up to
// the pointer. Otherwise it leaves the answer to the search.
//
// Built, the map holds the strengths; the paths, many times dearer, wait for `find_paths`, which
// a caller runs once a pointer is `covers`ed: on a picture whose strongest edge near the anchor is
// one grainy pixel few pointers ever are, and the paths would go unused.
//
// For the boxes that miss the map's strongest cells, `prepare` keeps a few searches of a part of
// the map's box, each at the strongest value of the box that asked for it: such a search gives the
// wire of any later box inside its own whose strongest value is the same (cells stronger than that
// value, outside the box by then, cost the least a step can, 0.05: they are never inside a box the
// search answers for, so only its costs matter there). On a grainy picture the strongest value of
// a pointer's box changes seldom as the pointer moves (a new strongest cell has to come into the
// box), so most hovers walk one of them.
class WireMap {
 public:
  WireMap() = default;
  WireMap(const EdgeImage& edges, Pixel from, std::int64_t reach, std::int64_t margin,
          float threshold);

  // Searches the paths from the anchor (once).
  void find_paths();
  // Readies the map to walk the wire from `from` to `to`: the paths from the anchor when the map
  // `covers` that wire, else, when its box lies inside the map's, a search kept at its box's
  // strongest value (one made already, or a new one over its box grown on every side by half
  // the wire's extent, the oldest of `kKept` given up for it).
  void prepare(Pixel from, Pixel to, std::int64_t margin, float threshold);
  // Whether the map's box and costs are those of the search from `from` to `to`: the first two
  // conditions above, all a walk needs but its path.
  [[nodiscard]] bool covers(Pixel from, Pixel to, std::int64_t margin, float threshold) const;
  // The wire from `from` to `to` walked back through the map or one of its kept searches, or
  // nothing when neither can tell it (no paths yet, another anchor, margin or threshold than the
  // map's, or the cases above).
  [[nodiscard]] std::optional<std::vector<Pixel>> walk(Pixel from, Pixel to, std::int64_t margin,
                                                       float threshold) const;
  // `edges.wire(from, to, margin, threshold)` for the edge image the map was built from: walked
  // when the map can tell it, searched otherwise.
  [[nodiscard]] std::vector<Pixel> wire(const EdgeImage& edges, Pixel from, Pixel to,
                                        std::int64_t margin, float threshold) const;
  // A hover's wire, `wire(edges, from, to, margin, threshold)`, kept in the map until the next
  // call, and how many of its first cells are those of the wire the call before gave (0 when
  // none is known to be). A walk through the same paths as the last wire's stops where it meets
  // that wire: from there back to the anchor the paths are that wire's.
  struct Hover {
    const std::vector<Pixel>& wire;
    std::size_t shared;
  };
  [[nodiscard]] Hover hover_wire(const EdgeImage& edges, Pixel from, Pixel to, std::int64_t margin,
                                 float threshold);
  // `edges.snap(point, radius, min_strength)`, reading the map's strengths when every pixel
  // within the radius lies in its box.
  [[nodiscard]] Pixel snap(const EdgeImage& edges, std::pair<double, double> point, double radius,
                           float min_strength) const;

  // How many searches `prepare` keeps.
  static constexpr std::size_t kKept = 4;

 private:
  // A search over part of the map's box at the strongest value `scale` of the box it was made for.
  struct Kept {
    float scale = 0.0f;
    std::uint64_t id = 0;                             // its paths' id
    std::int64_t x_lo = 0, y_lo = 0, bw = 0, bh = 0;  // its box
    std::vector<std::uint32_t> pred;                  // its box with its border of one cell
  };

  // Paths a walk may take: the predecessors of a box with its border of one cell, the box's first
  // cell, and an id (1 for the map's own, one of each kept search's).
  struct Paths {
    const std::vector<std::uint32_t>* pred = nullptr;
    std::int64_t pw = 0, x_lo = 0, y_lo = 0;
    std::uint64_t id = 0;
  };
  // A wire's box (inclusive), its end clamped into the picture and the paths a walk to it tries,
  // in order.
  struct Route {
    std::int64_t x_lo = 0, x_hi = 0, y_lo = 0, y_hi = 0;
    Pixel to{0, 0};
    std::size_t count = 0;
    Paths paths[kKept + 1];
  };
  // The route of the wire from `from` to `to`, or nothing when no walk can tell it.
  [[nodiscard]] std::optional<Route> route(Pixel from, Pixel to, std::int64_t margin,
                                           float threshold) const;

  // Whether a search of `from`, `margin` and `threshold` is the one the map was built for.
  [[nodiscard]] bool same_search(Pixel from, std::int64_t margin, float threshold) const;
  // The largest strength of the box (at least 1e-6, as the search takes it), of a box inside the
  // map's that holds the anchor, from `reach_max_`.
  [[nodiscard]] float strongest_in(std::int64_t x_lo, std::int64_t x_hi, std::int64_t y_lo,
                                   std::int64_t y_hi) const;

  std::int64_t width_ = 0, height_ = 0;  // the edge image's
  Pixel from_{0, 0};
  std::int64_t margin_ = 0;
  float threshold_ = 0.0f;
  std::int64_t x_lo_ = 0, y_lo_ = 0, bw_ = 0, bh_ = 0;  // the box
  bool searched_ = false;
  bool walkable_ = false;
  bool flat_ = false;  // no cell beats the least scale, 1e-6: every box has the same costs
  float gmax_ = 0.0f;
  std::vector<float> strength_;           // the box's cells in row order
  std::vector<std::uint32_t> pred_;       // the box with its border of one cell, as the search's
  std::vector<std::uint32_t> strongest_;  // (bw + 1) × (bh + 1) counts of cells at gmax_ above
                                          // and left of each corner
  // The largest strength (at least 1e-6) of the rectangle between the anchor and each cell of
  // the box, both included; made with the first kept search.
  std::vector<float> reach_max_;
  std::vector<Kept> kept_;
  std::size_t next_kept_ = 0;  // the slot the next search takes once all are used
  std::uint64_t next_id_ = 2;  // the next kept search's paths' id

  // The last hover's wire, the paths it was walked through (0: searched), the box of each of its
  // first cells and, by the box's cells, where a cell lies on it when it does (a place is right
  // only where the wire has that cell there).
  struct Bounds {
    std::int64_t x_lo, x_hi, y_lo, y_hi;
  };
  std::vector<Pixel> last_;
  std::uint64_t last_paths_ = 0;
  std::vector<Bounds> last_bounds_;
  std::vector<std::uint32_t> last_place_;
  std::vector<Pixel> tail_;  // a walk's cells back to where it meets the last wire
};

}  // namespace corvanthel_algo::livewire
