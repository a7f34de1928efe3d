// Puppet warp (Vudura Zazi): pins on a layer, a triangle mesh over its opaque region, an
// as-rigid-as-possible solve of where the mesh goes (a sparse matrix factored once as a band),
// and the layer rendered through the deformed mesh. Plain values, safe to share between threads
// once built; nothing here fails, is cancelled or reports progress.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_algo/transform.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::puppet {

using corvanthel_geom::Point;
using corvanthel_geom::Rect;

// One pin: where it sits on the unwarped layer, where it was dragged to, an optional rotation
// around it in degrees, and its depth (which overlapping part of the mesh is drawn on top).
struct PuppetPin {
  Point src;
  Point dst;
  std::optional<double> rotate;
  std::int32_t depth = 0;
  friend bool operator==(const PuppetPin&, const PuppetPin&) = default;
};

// How much the triangles may stretch.
enum class PuppetMode : std::uint8_t { Rigid = 0, Normal = 1, Distort = 2 };
// "rigid", "normal" or "distort", ASCII case aside.
[[nodiscard]] std::optional<PuppetMode> parse_mode(std::string_view text);

// How many grid squares span the region's longer side: 12, 20 or 32.
enum class PuppetDensity : std::uint8_t { Fewer = 0, Normal = 1, More = 2 };
// "fewer"/"fewerpoints", "normal", "more"/"morepoints", ASCII case aside.
[[nodiscard]] std::optional<PuppetDensity> parse_density(std::string_view text);

struct PuppetParams {
  std::vector<PuppetPin> pins;
  PuppetMode mode = PuppetMode::Normal;
  PuppetDensity density = PuppetDensity::Normal;
  double expansion = 2.0;  // pixels beyond (or, negative, within) the opaque outline, -200..200
  friend bool operator==(const PuppetParams&, const PuppetParams&) = default;
};

// Whether the pins leave the layer as it is: none moved and none turned (modulo 360).
[[nodiscard]] bool pins_change_nothing(const std::vector<PuppetPin>& pins);

// The triangulated region: document-pixel vertices, triangles of vertex indices, and the side of
// the grid squares it was built with (0 for an empty rectangle).
struct PuppetMesh {
  std::vector<Point> vertices;
  std::vector<std::array<std::size_t, 3>> triangles;
  double spacing = 0.0;
};

// The grid squares over `bounds` (grown by the expansion) that cover pixels with alpha above
// 0.05, each split into two triangles, vertices numbered by first use.
[[nodiscard]] PuppetMesh build_mesh(const corvanthel_raster::Surface& surface, const Rect& bounds,
                                    PuppetDensity density, double expansion);

// An n × n sparse matrix in compressed rows, with its Jacobi preconditioner.
struct Csr {
  std::vector<std::size_t> row_ptr;
  std::vector<std::size_t> col_idx;
  std::vector<double> values;
  std::vector<double> diag;

  struct Triplet {
    std::size_t row;
    std::size_t col;
    double value;
  };
  // Repeated positions add up. Rows and columns must be below n.
  [[nodiscard]] static Csr from_triplets(std::size_t n, std::vector<Triplet> triplets);
  [[nodiscard]] std::size_t size() const { return diag.size(); }
  // out = A·x.
  void mul(const std::vector<double>& x, std::vector<double>& out) const;
  // Preconditioned conjugate gradients from the guess x towards A·x = b, to a tolerance of
  // 1e-12·‖b‖ or an iteration limit.
  void solve(const std::vector<double>& b, std::vector<double>& x) const;
};

// The lower Cholesky factor of a symmetric positive definite band matrix, row by row.
struct BandChol {
  std::vector<double> band;
  std::size_t n = 0;
  std::size_t bandwidth = 0;
  // Per row, the column of its first entry that can be non-zero (the row's envelope in the
  // matrix, which the factor keeps): the entries left of it are zero.
  std::vector<std::size_t> first;

  // The most band entries a factor may hold.
  static constexpr std::size_t kMaxEntries = 40000000;
  // None when the band would hold more than `kMaxEntries` or the matrix is not positive definite.
  [[nodiscard]] static std::optional<BandChol> factor(const Csr& matrix);
  // x = A⁻¹·b.
  void solve(const std::vector<double>& b, std::vector<double>& x) const;
  // x = A⁻¹·b and y = A⁻¹·c, each as `solve` gives it, the two side by side.
  void solve_pair(const std::vector<double>& b, const std::vector<double>& c,
                  std::vector<double>& x, std::vector<double>& y) const;
};

// A 2 × 2 rotation (with scale), row by row.
using Rot = std::array<double, 4>;

// The prepared solver of one mesh and one set of pin sources.
class PuppetSolver {
 public:
  struct Binding {
    std::array<std::size_t, 3> v{};
    std::array<double, 3> w{};
  };

  // `sources` and `rotated` hold one entry per pin; `rotated` tells which pins fix a rotation.
  PuppetSolver(PuppetMesh mesh, const std::vector<Point>& sources, const std::vector<bool>& rotated);

  // Where the vertices go for the pins' targets and rotations (degrees) after `iterations`
  // rounds, with the energy after each; from `start` when it has one point per vertex.
  [[nodiscard]] std::pair<std::vector<Point>, std::vector<double>> solve(
      const std::vector<Point>& targets, const std::vector<std::optional<double>>& rotations,
      PuppetMode mode, std::uint32_t iterations, const std::optional<std::vector<Point>>& start) const;
  // The triangles in drawing order: by the depth of the pin nearest to each, stably.
  [[nodiscard]] std::vector<std::size_t> draw_order(const std::vector<std::int32_t>& depths,
                                                    const std::vector<Point>& sources) const;
  // The best rotation per triangle for the positions, pinned rotations imposed on their fans.
  [[nodiscard]] std::vector<Rot> local(const std::vector<Point>& positions, PuppetMode mode,
                                       const std::vector<std::optional<double>>& rotations) const;
  // One linear solve per coordinate for the rotations and targets, into `positions`.
  void global(const std::vector<Rot>& rotations, const std::vector<Point>& targets,
              std::vector<Point>& positions) const;

  [[nodiscard]] const PuppetMesh& mesh() const { return mesh_; }
  [[nodiscard]] const std::vector<Binding>& bindings() const { return bindings_; }
  [[nodiscard]] const Csr& matrix() const { return matrix_; }
  [[nodiscard]] const std::optional<BandChol>& factor() const { return factor_; }
  [[nodiscard]] double pin_weight() const { return pin_weight_; }

 private:
  PuppetMesh mesh_;
  std::vector<std::array<double, 3>> cot_;
  std::vector<Binding> bindings_;
  std::vector<std::vector<std::size_t>> fans_;
  std::vector<bool> unpinned_;
  Csr matrix_;
  std::optional<BandChol> factor_;
  double pin_weight_ = 1.0;
};

struct Deformed {
  PuppetSolver solver;
  std::vector<Point> positions;
  std::vector<std::size_t> order;
};

// The mesh of the surface's opaque region solved for the pins and ordered by depth.
[[nodiscard]] Deformed deform(const corvanthel_raster::Surface& surface, const Rect& bounds,
                              const PuppetParams& params, std::uint32_t iterations);
// The surface resampled through the deformed mesh, triangles drawn in `order`.
[[nodiscard]] corvanthel_raster::Surface render(const corvanthel_raster::Surface& surface, const Rect& bounds,
                                                const PuppetSolver& solver, const std::vector<Point>& positions,
                                                const std::vector<std::size_t>& order,
                                                transform::Interp interpolation);
// `deform` with 40 rounds, then `render`.
[[nodiscard]] corvanthel_raster::Surface puppet_warp(const corvanthel_raster::Surface& surface, const Rect& bounds,
                                                     const PuppetParams& params, transform::Interp interpolation);

}  // namespace corvanthel_algo::puppet
