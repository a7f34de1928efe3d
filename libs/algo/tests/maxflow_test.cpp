#include "corvanthel_algo/segment/maxflow.hpp"

#include <gtest/gtest.h>
#include <maxflow/graph.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace corvanthel_algo::segment::maxflow {
namespace maxflow_test {
namespace {

TEST(MaxflowTest, EmptyGraphReturnsItsFlow) {
  Graph g = Graph::with_capacity(0, 0);
  EXPECT_EQ(g.maxflow(), 0.0);
  EXPECT_EQ(g.maxflow(), 0.0);
}

TEST(MaxflowTest, TerminalCapacityThreshold) {
  struct Case {
    float source;
    float sink;
    bool source_side;
  };
  const Case cases[] = {
      {1e-5f, 0, false},    // exactly the threshold: free, reported as sink side
      {1.1e-5f, 0, true},   // beyond it: starts in the source tree
      {0, 1e-5f, false},    // a tiny sink capacity: free
      {0, 1.1e-5f, false},  // sink tree
      {0, 0, false},        // no capacity at all
  };
  for (const Case& c : cases) {
    Graph g = Graph::with_capacity(1, 0);
    g.add_terminal_weights(0, c.source, c.sink);
    EXPECT_EQ(g.maxflow(), 0.0);
    EXPECT_EQ(g.is_source(0), c.source_side) << c.source << " " << c.sink;
    EXPECT_EQ(g.parent[0] == Graph::kFree, std::fabs(c.source - c.sink) <= Graph::kEps);
  }
}

TEST(MaxflowTest, TwoNodeFlow) {
  Graph g = Graph::with_capacity(2, 1);
  g.add_edge(0, 1, 3, 0);
  g.add_terminal_weights(0, 5, 0);
  g.add_terminal_weights(1, 0, 2);
  EXPECT_EQ(g.flow, 0.0);
  EXPECT_EQ(g.maxflow(), 2.0);
  // The second node's sink capacity is the minimum cut (2, against 3 for the edge), so both
  // nodes lie on the source side: once the sink link saturates, the first node, scanned again,
  // pulls the second into the source tree through the edge's remaining capacity 1.
  EXPECT_TRUE(g.is_source(0));
  EXPECT_TRUE(g.is_source(1));
  using Peer = ::maxflow::Graph<float, float, float>;
  Peer peer(2, 1);
  peer.add_node(2);
  peer.add_edge(0, 1, 3, 0);
  peer.add_tweights(0, 5, 0);
  peer.add_tweights(1, 0, 2);
  EXPECT_EQ(peer.maxflow(), 2.0f);
  EXPECT_EQ(peer.what_segment(1), Peer::SOURCE);
  EXPECT_EQ(g.arc_cap[0], 1.0f);
  EXPECT_EQ(g.arc_cap[1], 2.0f);
  // A second run continues from the residual graph: nothing is left to push.
  EXPECT_EQ(g.maxflow(), 2.0);
}

TEST(MaxflowTest, CancellingTerminalWeightsCountAsFlow) {
  Graph g = Graph::with_capacity(1, 0);
  g.add_terminal_weights(0, 4, 1);
  EXPECT_EQ(g.flow, 1.0);
  EXPECT_EQ(g.terminal_cap[0], 3.0f);
  // A later addition merges with the residual: sink 5 against source 3 + 1 cancels 4.
  g.add_terminal_weights(0, 1, 5);
  EXPECT_EQ(g.flow, 5.0);
  EXPECT_EQ(g.terminal_cap[0], -1.0f);
  EXPECT_EQ(g.maxflow(), 5.0);
}

TEST(MaxflowTest, ArcsPairAndPrependToAdjacencyLists) {
  Graph g = Graph::with_capacity(3, 1);  // grows beyond the reservation
  g.add_edge(0, 1, 1, 2);
  g.add_edge(0, 2, 3, 4);
  EXPECT_EQ(g.arc_head, (std::vector<std::uint32_t>{1, 0, 2, 0}));
  EXPECT_EQ(g.arc_next, (std::vector<std::uint32_t>{Graph::kNone, Graph::kNone, 0, Graph::kNone}));
  EXPECT_EQ(g.arc_cap, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(g.first_arc, (std::vector<std::uint32_t>{2, 1, 3}));
}

// Three source nodes A, B, C (0, 1, 2) feed X (3) through unit edges; X drains to the sink node
// Y (4) of capacity 1. X ends hanging from C; the augmentation saturates C → X, and X must pick
// between A and B, both one step from the source: the tie goes to the first arc in X's list,
// which is the edge added last.
TEST(MaxflowTest, AdoptionTiesGoToTheNewestEdge) {
  struct Case {
    std::uint32_t order[3];  // the order in which the edges A–X, B–X, C–X are added
    std::int32_t parent;     // X's parent arc after the run
  };
  const Case cases[] = {
      {{0, 1, 2}, 3},  // B–X is edge 1 (arcs 2, 3), newer than A–X
      {{2, 1, 0}, 5},  // A–X is edge 2 (arcs 4, 5), newer than B–X
  };
  for (const Case& c : cases) {
    Graph g = Graph::with_capacity(5, 4);
    for (std::uint32_t s : c.order) g.add_edge(s, 3, 1, 0);
    g.add_edge(3, 4, 10, 0);
    for (std::uint32_t s = 0; s < 3; ++s) g.add_terminal_weights(s, 10, 0);
    g.add_terminal_weights(4, 0, 1);
    EXPECT_EQ(g.maxflow(), 1.0);
    EXPECT_EQ(g.parent[3], c.parent);
    EXPECT_TRUE(g.is_source(3));
  }
}

TEST(MaxflowTest, HostileCapacitiesEndWithoutNaN) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float big = std::numeric_limits<float>::max();
  struct Case {
    float edge;
    float source;
    float sink;
    double flow;
  };
  const Case cases[] = {
      {inf, inf, inf, std::numeric_limits<double>::infinity()},
      {big, big, big, double(big)},
      {nan, 5, 5, 0},
      {3, nan, 5, 0},
      {-3, 5, 5, 0},
      {3, -5, 5, -5},  // a negative source weight cancels into the flow at once
  };
  for (const Case& c : cases) {
    Graph g = Graph::with_capacity(2, 1);
    g.add_edge(0, 1, c.edge, c.edge);
    g.add_terminal_weights(0, c.source, 0);
    g.add_terminal_weights(1, 0, c.sink);
    const double flow = g.maxflow();
    EXPECT_EQ(flow, c.flow) << c.edge << " " << c.source << " " << c.sink;
    for (float a : g.arc_cap) EXPECT_FALSE(std::isnan(a));
  }
}

struct Edge {
  std::uint32_t i, j;
  float cap, rev;
};
struct Problem {
  std::uint32_t nodes = 0;
  std::vector<Edge> edges;
  std::vector<std::pair<float, float>> terminals;  // source, sink per node
};

// A random w × h 4-connected grid, or for `sparse` random pairs, with some zero capacities.
Problem random_problem(std::mt19937& rng, bool sparse) {
  std::uniform_int_distribution<int> side(1, 14);
  std::uniform_real_distribution<float> cap(0.0f, 10.0f);
  std::bernoulli_distribution zero(0.2);
  auto draw = [&] { return zero(rng) ? 0.0f : cap(rng); };
  Problem p;
  const auto w = std::uint32_t(side(rng));
  const auto h = std::uint32_t(side(rng));
  p.nodes = w * h;
  if (sparse) {
    std::uniform_int_distribution<std::uint32_t> node(0, p.nodes - 1);
    const std::uint32_t m = 3 * p.nodes;
    for (std::uint32_t e = 0; e < m; ++e) {
      const std::uint32_t i = node(rng);
      const std::uint32_t j = node(rng);
      if (i != j) p.edges.push_back({i, j, draw(), draw()});  // the peer refuses loops
    }
  } else {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint32_t i = y * w + x;
        if (x + 1 < w) p.edges.push_back({i, i + 1, draw(), draw()});
        if (y + 1 < h) p.edges.push_back({i, i + w, draw(), draw()});
      }
  }
  for (std::uint32_t i = 0; i < p.nodes; ++i) p.terminals.emplace_back(draw(), draw());
  return p;
}

TEST(MaxflowTest, MatchesThePeerOnRandomGraphs) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 1000; ++round) {
    const Problem p = random_problem(rng, round % 2 == 1);
    Graph g = Graph::with_capacity(p.nodes, std::uint32_t(p.edges.size()));
    ::maxflow::Graph<double, double, double> peer(int(p.nodes), int(p.edges.size()));
    peer.add_node(int(p.nodes));
    for (const Edge& e : p.edges) {
      g.add_edge(e.i, e.j, e.cap, e.rev);
      peer.add_edge(int(e.i), int(e.j), e.cap, e.rev);
    }
    for (std::uint32_t i = 0; i < p.nodes; ++i) {
      g.add_terminal_weights(i, p.terminals[i].first, p.terminals[i].second);
      peer.add_tweights(int(i), p.terminals[i].first, p.terminals[i].second);
    }
    const double flow = g.maxflow();
    const double expected = peer.maxflow();
    const double tol = 1e-4 * std::max(1.0, std::fabs(expected));
    ASSERT_NEAR(flow, expected, tol) << "round " << round;

    // The capacity of the returned cut, from the original capacities, equals the flow.
    double cut = 0;
    for (std::uint32_t i = 0; i < p.nodes; ++i)
      cut += g.is_source(i) ? p.terminals[i].second : p.terminals[i].first;
    for (const Edge& e : p.edges) {
      if (g.is_source(e.i) && !g.is_source(e.j)) cut += e.cap;
      if (g.is_source(e.j) && !g.is_source(e.i)) cut += e.rev;
    }
    ASSERT_NEAR(cut, expected, tol) << "round " << round;
  }
}

}  // namespace
}  // namespace maxflow_test
}  // namespace corvanthel_algo::segment::maxflow
