#include "corvanthel_algo/segment/maxflow.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanthel_algo::segment::maxflow {
namespace {

// A growable first-in-first-out ring of node numbers that can also take a node at its front.
class Ring {
 public:
  [[nodiscard]] bool empty() const { return size_ == 0; }
  void push_back(std::uint32_t v) {
    grow_if_full();
    buf_[(head_ + size_) & (buf_.size() - 1)] = v;
    ++size_;
  }
  void push_front(std::uint32_t v) {
    grow_if_full();
    head_ = (head_ + buf_.size() - 1) & (buf_.size() - 1);
    buf_[head_] = v;
    ++size_;
  }
  std::uint32_t pop_front() {
    const std::uint32_t v = buf_[head_];
    head_ = (head_ + 1) & (buf_.size() - 1);
    --size_;
    return v;
  }

 private:
  void grow_if_full() {
    if (size_ < buf_.size()) return;
    std::vector<std::uint32_t> next(std::max<std::size_t>(64, buf_.size() * 2));
    for (std::size_t i = 0; i < size_; ++i) next[i] = buf_[(head_ + i) & (buf_.size() - 1)];
    buf_ = std::move(next);
    head_ = 0;
  }

  std::vector<std::uint32_t> buf_;  // length a power of two
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

// c − m, where an infinite residual that an infinite bottleneck used up becomes 0 instead of NaN;
// for finite values c == m already gives 0, so ordinary graphs are unaffected.
float take(float c, float m) { return c == m ? 0.0f : c - m; }

// NaN capacities are treated as no capacity.
float sane(float c) { return std::isnan(c) ? 0.0f : c; }

}  // namespace

Graph Graph::with_capacity(std::uint32_t nodes, std::uint32_t edges) {
  Graph g;
  g.first_arc.assign(nodes, kNone);
  g.terminal_cap.assign(nodes, 0.0f);
  g.parent.assign(nodes, kFree);
  g.in_sink_tree.assign(nodes, 0);
  g.timestamp.assign(nodes, 0);
  g.distance.assign(nodes, 0);
  g.active.assign(nodes, 0);
  const std::size_t arcs = 2 * std::size_t(edges);
  g.arc_head.reserve(arcs);
  g.arc_next.reserve(arcs);
  g.arc_cap.reserve(arcs);
  return g;
}

void Graph::add_edge(std::uint32_t i, std::uint32_t j, float cap, float rev_cap) {
  const auto k = std::uint32_t(arc_head.size());
  arc_head.push_back(j);
  arc_next.push_back(first_arc[i]);
  arc_cap.push_back(sane(cap));
  first_arc[i] = k;
  arc_head.push_back(i);
  arc_next.push_back(first_arc[j]);
  arc_cap.push_back(sane(rev_cap));
  first_arc[j] = k + 1;
}

void Graph::add_terminal_weights(std::uint32_t i, float s, float t) {
  s = sane(s);
  t = sane(t);
  const float d = terminal_cap[i];
  if (d > 0)
    s += d;
  else
    t -= d;
  flow += double(std::min(s, t));
  terminal_cap[i] = s - t;
}

namespace {

// One run of the solver over a graph: the search trees grow from the terminals until they touch,
// the path through the bridge between them is augmented, and the nodes it cut off are adopted
// again or freed. The graph holds the trees; the run holds the queues and the clock.
struct Run {
  explicit Run(Graph& graph) : g(graph) {}

  Graph& g;
  Ring act;             // active nodes, scanned in turn
  Ring orphans;         // nodes whose arc to their parent the last augmentation saturated
  std::uint32_t T = 0;  // the clock: one tick per augmentation

  void make_orphan(std::uint32_t x) {
    g.parent[x] = Graph::kOrphan;
    orphans.push_back(x);
  }

  // Every node with terminal capacity becomes an active root of its terminal's tree.
  void plant(std::uint32_t n) {
    for (std::uint32_t x = 0; x < n; ++x) {
      g.active[x] = 0;
      g.timestamp[x] = 0;
      if (std::fabs(g.terminal_cap[x]) > Graph::kEps) {
        g.in_sink_tree[x] = g.terminal_cap[x] < 0;
        g.parent[x] = Graph::kTerminal;
        g.distance[x] = 1;
        g.active[x] = 1;
        act.push_back(x);
      } else {
        g.parent[x] = Graph::kFree;
      }
    }
  }

  // Grows o's tree over its residual arcs; returns the source-to-sink arc where it meets the
  // other tree, or kNone.
  std::uint32_t grow(std::uint32_t o, bool sink) {
    for (std::uint32_t c = g.first_arc[o]; c != Graph::kNone; c = g.arc_next[c]) {
      if (!((sink ? g.arc_cap[c ^ 1] : g.arc_cap[c]) > Graph::kEps)) continue;
      const std::uint32_t p = g.arc_head[c];
      if (g.parent[p] == Graph::kFree) {
        g.in_sink_tree[p] = g.in_sink_tree[o];
        g.parent[p] = std::int32_t(c ^ 1);
        g.timestamp[p] = g.timestamp[o];
        g.distance[p] = g.distance[o] + 1;
        if (!g.active[p]) {
          g.active[p] = 1;
          act.push_back(p);
        }
      } else if (g.in_sink_tree[p] != g.in_sink_tree[o]) {
        return sink ? c ^ 1 : c;
      } else if (g.timestamp[p] <= g.timestamp[o] && g.distance[p] > g.distance[o]) {
        g.parent[p] = std::int32_t(c ^ 1);
        g.timestamp[p] = g.timestamp[o];
        g.distance[p] = g.distance[o] + 1;
      }
    }
    return Graph::kNone;
  }

  // Pushes the bottleneck of the path source – u – bridge – v – sink along it; the nodes whose
  // arc to their parent it saturates become orphans.
  void augment(std::uint32_t bridge) {
    const std::uint32_t u = g.arc_head[bridge ^ 1];
    const std::uint32_t v = g.arc_head[bridge];

    float m = g.arc_cap[bridge];
    std::uint32_t x = u;
    while (g.parent[x] != Graph::kTerminal) {
      const auto a = std::uint32_t(g.parent[x]);
      m = std::min(m, g.arc_cap[a ^ 1]);
      x = g.arc_head[a];
    }
    m = std::min(m, g.terminal_cap[x]);
    x = v;
    while (g.parent[x] != Graph::kTerminal) {
      const auto a = std::uint32_t(g.parent[x]);
      m = std::min(m, g.arc_cap[a]);
      x = g.arc_head[a];
    }
    m = std::min(m, -g.terminal_cap[x]);

    g.arc_cap[bridge ^ 1] += m;
    g.arc_cap[bridge] = take(g.arc_cap[bridge], m);

    x = u;
    while (g.parent[x] != Graph::kTerminal) {
      const auto a = std::uint32_t(g.parent[x]);
      g.arc_cap[a] += m;
      g.arc_cap[a ^ 1] = take(g.arc_cap[a ^ 1], m);
      if (g.arc_cap[a ^ 1] <= Graph::kEps) make_orphan(x);
      x = g.arc_head[a];
    }
    g.terminal_cap[x] = take(g.terminal_cap[x], m);
    if (g.terminal_cap[x] <= Graph::kEps) make_orphan(x);

    x = v;
    while (g.parent[x] != Graph::kTerminal) {
      const auto a = std::uint32_t(g.parent[x]);
      g.arc_cap[a ^ 1] += m;
      g.arc_cap[a] = take(g.arc_cap[a], m);
      if (g.arc_cap[a] <= Graph::kEps) make_orphan(x);
      x = g.arc_head[a];
    }
    g.terminal_cap[x] = -take(-g.terminal_cap[x], m);
    if (!(g.terminal_cap[x] < -Graph::kEps)) make_orphan(x);

    g.flow += double(m);
  }

  // Re-attaches every orphan to its tree through the shortest valid origin, or frees it.
  void adopt() {
    while (!orphans.empty()) {
      const std::uint32_t y0 = orphans.pop_front();
      const std::uint8_t tree = g.in_sink_tree[y0];
      auto usable = [&](std::uint32_t a) {
        return (tree ? g.arc_cap[a] : g.arc_cap[a ^ 1]) > Graph::kEps;
      };

      std::uint32_t best_arc = Graph::kNone;
      std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
      for (std::uint32_t a = g.first_arc[y0]; a != Graph::kNone; a = g.arc_next[a]) {
        const std::uint32_t p = g.arc_head[a];
        if (!usable(a) || g.in_sink_tree[p] != tree || g.parent[p] == Graph::kFree) continue;
        std::uint32_t y = p;
        std::uint32_t s = 0;
        std::uint32_t d = std::numeric_limits<std::uint32_t>::max();
        for (;;) {
          if (g.timestamp[y] == T) {
            const std::uint64_t len = std::uint64_t(g.distance[y]) + s;
            d = std::uint32_t(
                std::min<std::uint64_t>(len, std::numeric_limits<std::uint32_t>::max()));
            break;
          }
          // An orphan or (never expected) a free ancestor has no valid origin.
          if (g.parent[y] == Graph::kOrphan || g.parent[y] == Graph::kFree) break;
          if (g.parent[y] == Graph::kTerminal) {
            g.timestamp[y] = T;
            g.distance[y] = 1;
            d = s + 1;
            break;
          }
          y = g.arc_head[std::uint32_t(g.parent[y])];
          ++s;
        }
        if (d == std::numeric_limits<std::uint32_t>::max()) continue;
        if (d < best) {
          best = d;
          best_arc = a;
        }
        for (y = p; g.timestamp[y] != T; y = g.arc_head[std::uint32_t(g.parent[y])]) {
          g.timestamp[y] = T;
          g.distance[y] = d--;
        }
      }

      if (best_arc != Graph::kNone) {
        g.parent[y0] = std::int32_t(best_arc);
        g.timestamp[y0] = T;
        g.distance[y0] = best + 1;
        continue;
      }

      g.parent[y0] = Graph::kFree;
      for (std::uint32_t a = g.first_arc[y0]; a != Graph::kNone; a = g.arc_next[a]) {
        const std::uint32_t p = g.arc_head[a];
        if (g.in_sink_tree[p] != tree || g.parent[p] == Graph::kFree) continue;
        if (usable(a) && !g.active[p]) {
          g.active[p] = 1;
          act.push_back(p);
        }
        if (g.parent[p] >= 0 && g.arc_head[std::uint32_t(g.parent[p])] == y0) make_orphan(p);
      }
    }
  }

  void solve(std::uint32_t n) {
    plant(n);
    while (!act.empty()) {
      const std::uint32_t o = act.pop_front();
      g.active[o] = 0;
      if (g.parent[o] == Graph::kFree) continue;
      const std::uint32_t bridge = grow(o, g.in_sink_tree[o] != 0);
      if (bridge == Graph::kNone) continue;

      // Scan o again from the start of its list right after this augmentation.
      if (!g.active[o]) {
        g.active[o] = 1;
        act.push_front(o);
      }

      ++T;
      augment(bridge);
      adopt();
    }
  }
};

}  // namespace

double Graph::maxflow() {
  const std::uint32_t n = node_count();
  if (n == 0) return flow;
  Run(*this).solve(n);
  return flow;
}

}  // namespace corvanthel_algo::segment::maxflow
