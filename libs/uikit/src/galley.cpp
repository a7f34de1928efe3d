// Queries on laid-out text: the row of a byte, the cursor at a byte, the byte at a point.
#include "corvanthel_uikit/fonts.hpp"

#include <algorithm>
#include <cmath>

namespace corvanthel_uikit {

std::size_t Galley::row_of(std::size_t byte) const {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (byte <= rows[i].byte_end) return i;
  }
  return rows.empty() ? 0 : rows.size() - 1;
}

Rect Galley::cursor_rect(std::size_t byte) const {
  if (rows.empty()) return Rect::from_min_size({}, {0.0f, row_height});
  byte = std::min(byte, text.size());
  const Row& row = rows[row_of(byte)];
  float x = row.rect.min.x;
  for (const auto& [b, sx] : row.stops) {
    if (b > byte) break;
    x = sx;
  }
  return {{x, row.rect.min.y}, {x, row.rect.max.y}};
}

std::size_t Galley::byte_at(Vec2 pos) const {
  if (rows.empty()) return 0;
  std::size_t ri = rows.size() - 1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (pos.y < rows[i].rect.max.y) {
      ri = i;
      break;
    }
  }
  const Row& row = rows[ri];
  std::size_t best = row.byte_begin;
  float best_d = 1e30f;
  for (const auto& [b, x] : row.stops) {
    float d = std::abs(x - pos.x);
    if (d < best_d) {
      best_d = d;
      best = b;
    }
  }
  return best;
}

}  // namespace corvanthel_uikit
