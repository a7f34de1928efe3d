/*
 * Splits a paragraph into lines by dynamic programming, minimising the sum of squared free space
 * over all lines but the last. `compose` cuts the clusters into segments at those marked `opens`,
 * finds the cheapest chain of line ends, and returns one width per line rather than the breaks
 * themselves. No clusters give an empty list.
 */
#include "corvanthel_text/composer.hpp"

#include <algorithm>
#include <limits>

namespace corvanthel_text::layout {

bool opens_line(bool space, bool previous_space, bool previous_has_break_mark) {
  return !space && (previous_space || previous_has_break_mark);
}

std::optional<std::vector<float>> compose(std::span<const ComposerCluster> clusters, float total,
                                          float width, float indent) {
  const std::size_t n = clusters.size();
  auto x_at = [&](std::size_t i) { return i >= n ? total : clusters[i].x; };

  std::vector<std::size_t> bp = {0};
  for (std::size_t i = 1; i < n; ++i)
    if (clusters[i].opens) bp.push_back(i);
  if (bp.back() != n) bp.push_back(n);
  const std::size_t m = bp.size() - 1;

  // Trailing spaces do not count towards a line's width.
  auto seg_width = [&](std::size_t a, std::size_t b) {
    // Keeps at least the segment's first cluster, even when that is a space.
    std::size_t e = bp[b];
    while (e - 1 > bp[a] && clusters[e - 1].space) --e;
    return x_at(e) - x_at(bp[a]);
  };
  auto room = [&](std::size_t a) { return bp[a] == 0 ? width - indent : width; };

  std::vector<float> cost(m + 1, 0.0f);
  std::vector<std::size_t> prev(m + 1, 0);
  for (std::size_t b = 1; b <= m; ++b) {
    bool found = false;
    float best = std::numeric_limits<float>::infinity();
    for (std::size_t a = b; a-- > 0;) {
      const float w = seg_width(a, b);
      if (w > room(a) + 0.01f) break;
      const float free = room(a) - w;
      const float c = b == m ? cost[a] : cost[a] + free * free;
      if (!found || c < best) {
        best = c;
        prev[b] = a;
        found = true;
      }
    }
    // A single segment wider than its line makes the whole paragraph fail.
    if (!found) return std::nullopt;
    cost[b] = best;
  }

  std::vector<std::size_t> chosen = {m};
  while (chosen.back() != 0) chosen.push_back(prev[chosen.back()]);
  std::reverse(chosen.begin(), chosen.end());

  std::vector<float> widths;
  for (std::size_t j = 0; j + 1 < chosen.size(); ++j) {
    const std::size_t a = chosen[j];
    const std::size_t b = chosen[j + 1];
    const float lead = bp[a] == 0 ? indent : 0.0f;
    const float w = seg_width(a, b) + lead;
    const float v = b == m ? std::numeric_limits<float>::infinity() : seg_width(a, b + 1) + lead;
    // Halfway between this line's text and the text with one more segment, which leaves the next
    // segment out: 80 and 120 in a width of 110 give 100.
    widths.push_back(std::max(std::min((w + v) / 2.0f, width), w + 0.01f));
  }
  return widths;
}

}  // namespace corvanthel_text::layout
