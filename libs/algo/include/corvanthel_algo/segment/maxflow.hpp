// Minimum cuts of pixel graphs by the two-search-tree augmenting-path method: a source tree and
// a sink tree grow from the terminals, touching trees give an augmenting path, and only the
// orphans a saturated path leaves behind are repaired between augmentations.
#pragma once

#include <cstdint>
#include <vector>

namespace corvanthel_algo::segment::maxflow {

class Graph {
 public:
  // Arc or node list end, and the parent markers (read as unsigned they are the largest values).
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  static constexpr std::int32_t kFree = -1;
  static constexpr std::int32_t kTerminal = -2;
  static constexpr std::int32_t kOrphan = -3;
  // A residual capacity counts only beyond this threshold.
  static constexpr float kEps = 1e-5f;

  // `nodes` free nodes without arcs, with room for 2 × `edges` arcs.
  static Graph with_capacity(std::uint32_t nodes, std::uint32_t edges);

  // The edge i–j as arc 2k (i → j, capacity `cap`) and arc 2k + 1 (j → i, `rev_cap`).
  void add_edge(std::uint32_t i, std::uint32_t j, float cap, float rev_cap);
  // Adds source capacity s and sink capacity t to node i; the part that cancels counts as flow.
  void add_terminal_weights(std::uint32_t i, float s, float t);
  // Solves on the current residual capacities and returns the accumulated flow.
  double maxflow();

  // After `maxflow`: whether node x lies on the source side of the cut (free nodes are sink side).
  [[nodiscard]] bool is_source(std::uint32_t x) const {
    return parent[x] != kFree && !in_sink_tree[x];
  }
  [[nodiscard]] std::uint32_t node_count() const { return std::uint32_t(first_arc.size()); }
  [[nodiscard]] std::uint32_t arc_count() const { return std::uint32_t(arc_head.size()); }

  // Per node.
  std::vector<std::uint32_t> first_arc;
  std::vector<float> terminal_cap;
  std::vector<std::int32_t> parent;
  std::vector<std::uint8_t> in_sink_tree;
  std::vector<std::uint32_t> timestamp;
  std::vector<std::uint32_t> distance;
  std::vector<std::uint8_t> active;
  // Per arc; arc a and arc a ^ 1 are the two directions of one edge.
  std::vector<std::uint32_t> arc_head;
  std::vector<std::uint32_t> arc_next;
  std::vector<float> arc_cap;
  // Total flow pushed so far.
  double flow = 0.0;
};

}  // namespace corvanthel_algo::segment::maxflow
