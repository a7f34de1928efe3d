// The every-line composer: chooses all line breaks of a paragraph together so that every line
// but the last comes out as evenly full as possible (the sum of the squared free space is
// smallest), instead of filling each line greedily.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace corvanthel_text::layout {

// One cluster of the paragraph laid out as a single line, in visual order.
struct ComposerCluster {
  float x = 0.0f;      // left edge from the start of the line
  bool space = false;  // starts with U+0020 or U+00A0
  bool opens = false;  // a line may start here (never for cluster 0)
};

// Whether a line may start at a cluster: it is not a space and the cluster before it is a space
// or holds "-", "/", U+2010, U+2013 or U+2014.
[[nodiscard]] bool opens_line(bool space, bool previous_space, bool previous_has_break_mark);

// The break widths, one per line, for `clusters` (whose total advance is `total`) in the
// available width `width` with a first-line indent `indent`: a greedy breaker given each width
// in turn ends every line where the composer chose. Nothing when a single unbreakable piece is
// wider than its line: the caller then breaks greedily.
[[nodiscard]] std::optional<std::vector<float>> compose(std::span<const ComposerCluster> clusters,
                                                        float total, float width, float indent);

}  // namespace corvanthel_text::layout
