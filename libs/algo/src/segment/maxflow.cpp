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

double Graph::maxflow() {
  const std::uint32_t n = node_count();
  if (n == 0) return flow;

  Ring act;
  Ring orphans;
  std::uint32_t T = 0;

  for (std::uint32_t x = 0; x < n; ++x) {
    active[x] = 0;
    timestamp[x] = 0;
    if (std::fabs(terminal_cap[x]) > kEps) {
      in_sink_tree[x] = terminal_cap[x] < 0;
      parent[x] = kTerminal;
      distance[x] = 1;
      active[x] = 1;
      act.push_back(x);
    } else {
      parent[x] = kFree;
    }
  }

  auto make_orphan = [&](std::uint32_t x) {
    parent[x] = kOrphan;
    orphans.push_back(x);
  };

  while (!act.empty()) {
    const std::uint32_t o = act.pop_front();
    active[o] = 0;
    if (parent[o] == kFree) continue;
    const bool sink = in_sink_tree[o] != 0;

    std::uint32_t bridge = kNone;
    for (std::uint32_t c = first_arc[o]; c != kNone; c = arc_next[c]) {
      if (!((sink ? arc_cap[c ^ 1] : arc_cap[c]) > kEps)) continue;
      const std::uint32_t p = arc_head[c];
      if (parent[p] == kFree) {
        in_sink_tree[p] = in_sink_tree[o];
        parent[p] = std::int32_t(c ^ 1);
        timestamp[p] = timestamp[o];
        distance[p] = distance[o] + 1;
        if (!active[p]) {
          active[p] = 1;
          act.push_back(p);
        }
      } else if (in_sink_tree[p] != in_sink_tree[o]) {
        bridge = sink ? c ^ 1 : c;
        break;
      } else if (timestamp[p] <= timestamp[o] && distance[p] > distance[o]) {
        parent[p] = std::int32_t(c ^ 1);
        timestamp[p] = timestamp[o];
        distance[p] = distance[o] + 1;
      }
    }
    if (bridge == kNone) continue;

    // Scan o again from the start of its list right after this augmentation.
    if (!active[o]) {
      active[o] = 1;
      act.push_front(o);
    }

    ++T;
    const std::uint32_t u = arc_head[bridge ^ 1];
    const std::uint32_t v = arc_head[bridge];

    float m = arc_cap[bridge];
    std::uint32_t x = u;
    while (parent[x] != kTerminal) {
      const auto a = std::uint32_t(parent[x]);
      m = std::min(m, arc_cap[a ^ 1]);
      x = arc_head[a];
    }
    m = std::min(m, terminal_cap[x]);
    x = v;
    while (parent[x] != kTerminal) {
      const auto a = std::uint32_t(parent[x]);
      m = std::min(m, arc_cap[a]);
      x = arc_head[a];
    }
    m = std::min(m, -terminal_cap[x]);

    arc_cap[bridge ^ 1] += m;
    arc_cap[bridge] = take(arc_cap[bridge], m);

    x = u;
    while (parent[x] != kTerminal) {
      const auto a = std::uint32_t(parent[x]);
      arc_cap[a] += m;
      arc_cap[a ^ 1] = take(arc_cap[a ^ 1], m);
      if (arc_cap[a ^ 1] <= kEps) make_orphan(x);
      x = arc_head[a];
    }
    terminal_cap[x] = take(terminal_cap[x], m);
    if (terminal_cap[x] <= kEps) make_orphan(x);

    x = v;
    while (parent[x] != kTerminal) {
      const auto a = std::uint32_t(parent[x]);
      arc_cap[a ^ 1] += m;
      arc_cap[a] = take(arc_cap[a], m);
      if (arc_cap[a] <= kEps) make_orphan(x);
      x = arc_head[a];
    }
    terminal_cap[x] = -take(-terminal_cap[x], m);
    if (!(terminal_cap[x] < -kEps)) make_orphan(x);

    flow += double(m);

    // Adoption: re-attach every orphan to its tree through the shortest valid origin, or free it.
    while (!orphans.empty()) {
      const std::uint32_t y0 = orphans.pop_front();
      const std::uint8_t tree = in_sink_tree[y0];
      auto usable = [&](std::uint32_t a) { return (tree ? arc_cap[a] : arc_cap[a ^ 1]) > kEps; };

      std::uint32_t best_arc = kNone;
      std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
      for (std::uint32_t a = first_arc[y0]; a != kNone; a = arc_next[a]) {
        const std::uint32_t p = arc_head[a];
        if (!usable(a) || in_sink_tree[p] != tree || parent[p] == kFree) continue;
        std::uint32_t y = p;
        std::uint32_t s = 0;
        std::uint32_t d = std::numeric_limits<std::uint32_t>::max();
        for (;;) {
          if (timestamp[y] == T) {
            const std::uint64_t len = std::uint64_t(distance[y]) + s;
            d = std::uint32_t(
                std::min<std::uint64_t>(len, std::numeric_limits<std::uint32_t>::max()));
            break;
          }
          // An orphan or (never expected) a free ancestor has no valid origin.
          if (parent[y] == kOrphan || parent[y] == kFree) break;
          if (parent[y] == kTerminal) {
            timestamp[y] = T;
            distance[y] = 1;
            d = s + 1;
            break;
          }
          y = arc_head[std::uint32_t(parent[y])];
          ++s;
        }
        if (d == std::numeric_limits<std::uint32_t>::max()) continue;
        if (d < best) {
          best = d;
          best_arc = a;
        }
        for (y = p; timestamp[y] != T; y = arc_head[std::uint32_t(parent[y])]) {
          timestamp[y] = T;
          distance[y] = d--;
        }
      }

      if (best_arc != kNone) {
        parent[y0] = std::int32_t(best_arc);
        timestamp[y0] = T;
        distance[y0] = best + 1;
        continue;
      }

      parent[y0] = kFree;
      for (std::uint32_t a = first_arc[y0]; a != kNone; a = arc_next[a]) {
        const std::uint32_t p = arc_head[a];
        if (in_sink_tree[p] != tree || parent[p] == kFree) continue;
        if (usable(a) && !active[p]) {
          active[p] = 1;
          act.push_back(p);
        }
        if (parent[p] >= 0 && arc_head[std::uint32_t(parent[p])] == y0) make_orphan(p);
      }
    }
  }
  return flow;
}

}  // namespace corvanthel_algo::segment::maxflow
