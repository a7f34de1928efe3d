// Queries on laid-out text: the row of a byte, the cursor at a byte, the byte at a point; and
// the head of a text that one row can show.
#include "corvanthel_uikit/fonts.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_base/utf8.hpp"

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

std::string_view row_head(std::string_view text, const FontId& font, float max_width) {
  // No glyph that takes room on a row is narrower than a thirty-second of an em; the rest covers
  // marks and joiners, which take none.
  constexpr double kCharsPerEm = 32.0;
  constexpr double kSpareChars = 64.0;
  constexpr double kMostEms = 1e9;
  const double ems = max_width > 0.0f && font.size > 0.0f
                         ? std::min(double(max_width) / double(font.size), kMostEms)
                         : 0.0;
  const double most = kSpareChars + kCharsPerEm * ems;
  // A character takes at least one byte.
  if (double(text.size()) <= most) return text;
  std::size_t at = 0;
  for (auto n = std::size_t(most); n > 0 && at < text.size(); --n) {
    std::size_t skip = 0;
    const std::size_t len = corvanthel_base::utf8_sequence(text, at, skip);
    at += len != 0 ? len : std::max<std::size_t>(skip, 1);
  }
  return text.substr(0, std::min(at, text.size()));
}

std::string_view wrapped_head(std::string_view text, const FontId& font, float wrap_width,
                              float height) {
  const float rows = height > 0.0f && font.size > 0.0f ? height / font.size + 1.0f : 1.0f;
  return row_head(text, font, wrap_width * rows);
}

}  // namespace corvanthel_uikit
