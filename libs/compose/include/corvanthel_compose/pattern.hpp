// Pattern tiles prepared for one render. The decoded tile cache and pattern sampling belong to
// the fill renderer; today this holds the document's pattern list and the render's byte budget,
// which is what the render context hands to fill and style rendering.
// Read-only after construction; shareable between the tiles of a render.
#pragma once

#include <cstddef>
#include <vector>

#include "corvanthel_doc/pattern.hpp"

namespace corvanthel_compose::pattern {

class PreparedPatterns {
 public:
  // The byte budget of the cache of decoded tiles every render creates.
  static constexpr std::size_t kRenderBudget = std::size_t(64) << 20;

  // A cache over `patterns` (copied: pattern pixels stay shared) holding at most `budget` bytes.
  PreparedPatterns(std::vector<corvanthel_doc::Pattern> patterns, std::size_t budget);

  const std::vector<corvanthel_doc::Pattern>& patterns() const { return patterns_; }
  std::size_t budget() const { return budget_; }

 private:
  std::vector<corvanthel_doc::Pattern> patterns_;
  std::size_t budget_;
};

}  // namespace corvanthel_compose::pattern
