// Pattern fills: decoded premultiplied pattern tiles, their placement in the document, bilinear
// wrap-around sampling, and the cache of decoded tiles one render shares between its threads.
// Tile and Placement are immutable values; PreparedPatterns is safe to use from many threads.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_doc/pattern.hpp"

namespace corvanthel_compose::pattern {

// The pattern's pixels as straight RGBA, width × height of them, rows from the top, as every
// reader of a pattern takes them: a float alpha within 0..1, NaN as 0.
[[nodiscard]] std::vector<Rgba> straight_pixels(const corvanthel_doc::Pattern& pattern);

// One decoded pattern: width × height premultiplied RGBA values, rows from the top.
class Tile {
 public:
  // The pattern's pixels; none when its width or height is 0.
  [[nodiscard]] static std::optional<Tile> make(const corvanthel_doc::Pattern& pattern);
  // Straight RGBA at (u, v) of pattern space: bilinear, the pattern repeating in both directions.
  [[nodiscard]] Rgba sample(double u, double v) const;

  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }

 private:
  std::vector<Rgba> pixels_;
  std::size_t width_ = 0, height_ = 0;
};

// From document pixels to pattern space.
struct Placement {
  double origin_x = 0.0, origin_y = 0.0;
  double cos = 1.0, sin = 0.0;
  double inv_scale = 1.0;

  // Origin at `phase`, plus the frame's top-left corner when `link` is set; a scale that is not
  // finite or at most 0.001 counts as 1.
  [[nodiscard]] static Placement make(const Rect& frame, bool link, float phase_x, float phase_y,
                                      float scale, float angle);
  friend bool operator==(const Placement&, const Placement&) = default;
};

// Straight-alpha pixels of `rect`, row-major, sampled at the integer pixel coordinates.
[[nodiscard]] std::vector<Rgba> render(const Tile& tile, const Placement& placement,
                                       const Rect& rect);

class PreparedPatterns {
 public:
  // The byte budget of the cache of decoded tiles every render creates.
  static constexpr std::size_t kRenderBudget = std::size_t(64) << 20;
  // At most this many tiles are cached.
  static constexpr std::size_t kMaxEntries = 64;

  // A cache over `patterns` (copied: pattern pixels stay shared) holding at most `budget` bytes of
  // decoded tiles (16 bytes a pattern pixel); a budget of 0 caches nothing.
  PreparedPatterns(std::vector<corvanthel_doc::Pattern> patterns, std::size_t budget);
  PreparedPatterns(const PreparedPatterns&) = delete;
  PreparedPatterns& operator=(const PreparedPatterns&) = delete;

  const std::vector<corvanthel_doc::Pattern>& patterns() const { return patterns_; }
  std::size_t budget() const { return budget_; }
  // Bytes charged for cached tiles so far.
  [[nodiscard]] std::size_t charged() const;
  // Number of cached tiles.
  [[nodiscard]] std::size_t cached() const;

  // The decoded tile of the pattern `id` or `name` names; none when there is no such pattern or it
  // is empty. Tiles beyond the budget or the entry limit are decoded for every request.
  [[nodiscard]] std::shared_ptr<const Tile> get(std::string_view id, std::string_view name) const;

 private:
  struct Cell {
    std::once_flag once;
    std::shared_ptr<const Tile> tile;
  };
  std::vector<corvanthel_doc::Pattern> patterns_;
  std::size_t budget_;
  mutable std::mutex lock_;
  mutable std::unordered_map<const corvanthel_doc::Pattern*, std::shared_ptr<Cell>> cells_;
  mutable std::size_t charged_ = 0;
};

}  // namespace corvanthel_compose::pattern
