/*
 * Decodes patterns into tiles and draws them repeated over a rect with an offset, rotation and
 * scale. PreparedPatterns::get supplies a Tile, decoded once and shared while the budget allows.
 * Placement::make reduces the settings to an origin, a rotation and an inverse scale, and render
 * maps each output pixel back through these and asks Tile::sample for its colour. The rows are
 * spread over a pool: they share the constant tile, and each writes only its own part of the
 * output.
 */
#include "corvanthel_compose/pattern.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

#include "cmyk.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_color/convert.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "detail.hpp"

namespace corvanthel_compose::pattern {

std::vector<Rgba> straight_pixels(const corvanthel_doc::Pattern& pattern) {
  std::vector<Rgba> out(std::size_t(pattern.width) * pattern.height);
  pattern.surface.read_rgba_with(Rect::from_size(0, 0, pattern.width, pattern.height), out,
                                 &corvanthel_raster::to_rgba);
  // Integer samples decode within 0..1 already; the 8- and 16-bit patterns pay nothing here.
  const auto& format = pattern.surface.format();
  if (format.sample == corvanthel_color::SampleType::F32 && format.alpha)
    for (Rgba& p : out) p[3] = detail::stored_alpha(p[3]);
  return out;
}

std::optional<Tile> Tile::make(const corvanthel_doc::Pattern& pattern) {
  if (pattern.width == 0 || pattern.height == 0) return std::nullopt;
  Tile t;
  t.width_ = pattern.width;
  t.height_ = pattern.height;
  t.pixels_ = straight_pixels(pattern);
  // Colours are multiplied by alpha so that a transparent neighbour's hidden colour cannot tint
  // the blend in sample, which divides alpha out again. Half opaque red and half transparent green
  // sum to (0.5, 0, 0, 0.5) and come out as red at alpha 0.5.
  for (Rgba& p : t.pixels_)
    for (int c = 0; c < 3; ++c) p[c] *= p[3];
  return t;
}

Rgba Tile::sample(double u, double v) const {
  // A position that is not a number (an infinite angle or phase) draws nothing. Past 2^53 a
  // position has no fraction left, and past 2^63 no integer either: it is reduced by the tile's
  // period first, which fmod does exactly, so it still falls on the pixel its residue names.
  if (!std::isfinite(u) || !std::isfinite(v)) return {0, 0, 0, 0};
  constexpr double kWhole = 9007199254740992.0;  // 2^53
  if (std::fabs(u) >= kWhole) u = std::fmod(u, static_cast<double>(width_));
  if (std::fabs(v) >= kWhole) v = std::fmod(v, static_cast<double>(height_));
  // floor, unlike a plain cast, keeps the fractions in 0..1 for negative positions: u = -0.25
  // gives ix = -1 and fx = 0.75.
  const double fu = std::floor(u), fv = std::floor(v);
  const std::int64_t ix = static_cast<std::int64_t>(fu), iy = static_cast<std::int64_t>(fv);
  const float fx = static_cast<float>(u - fu), fy = static_cast<float>(v - fv);
  const auto wrap = [](std::int64_t i, std::size_t n) {
    const std::int64_t m = static_cast<std::int64_t>(n);
    // The remainder takes the sign of i, so i = -1 with n = 4 gives -1, which becomes 3.
    const std::int64_t r = i % m;
    return static_cast<std::size_t>(r < 0 ? r + m : r);
  };
  Rgba sum{0, 0, 0, 0};
  const auto tap = [&](std::int64_t x, std::int64_t y, float w) {
    // At a whole-number position three of the weights are 0 and a single pixel is read.
    if (w == 0.0f) return;
    const Rgba& p = pixels_[wrap(y, height_) * width_ + wrap(x, width_)];
    for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
  };
  tap(ix, iy, (1.0f - fx) * (1.0f - fy));
  tap(ix + 1, iy, fx * (1.0f - fy));
  tap(ix, iy + 1, (1.0f - fx) * fy);
  tap(ix + 1, iy + 1, fx * fy);
  // Tested before the division, which would otherwise be by zero where all the tapped pixels are
  // transparent.
  if (!(sum[3] > 0.0f)) return {0, 0, 0, 0};
  return {sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3], std::min(sum[3], 1.0f)};
}

Placement Placement::make(const Rect& frame, bool link, float phase_x, float phase_y, float scale,
                          float angle) {
  Placement p;
  p.origin_x = phase_x;
  p.origin_y = phase_y;
  // When linked, the phase counts from the frame's top left corner, so the pattern moves along
  // with the frame; an empty frame has no corner to follow.
  if (link && !frame.is_empty()) {
    p.origin_x += frame.x0;
    p.origin_y += frame.y0;
  }
  const double a = static_cast<double>(angle) * 0.017453292519943295;
  p.cos = std::cos(a);
  p.sin = std::sin(a);
  const double s = scale;
  // A scale that is not finite or not above 0.001 counts as 1, which also avoids dividing by zero.
  // A scale of 2 gives 0.5, half a tile pixel for each output pixel.
  p.inv_scale = std::isfinite(s) && s > 0.001 ? 1.0 / s : 1.0;
  return p;
}

std::vector<Rgba> render(const Tile& tile, const Placement& pl, const Rect& rect) {
  const std::size_t w = rect.x1 > rect.x0 ? std::size_t(std::int64_t(rect.x1) - rect.x0) : 0;
  const std::size_t h = rect.y1 > rect.y0 ? std::size_t(std::int64_t(rect.y1) - rect.y0) : 0;
  std::vector<Rgba> out(w * h);
  corvanthel_base::pool_for(std::size_t{0}, h, [&](std::size_t row) {
    const double dy = static_cast<double>(rect.y0) + static_cast<double>(row) - pl.origin_y;
    for (std::size_t col = 0; col < w; ++col) {
      const double dx = static_cast<double>(rect.x0) + static_cast<double>(col) - pl.origin_x;
      // Goes from output to tile, so every output pixel gets one sample and enlarging leaves no
      // gaps. At 90 degrees and scale 1, dx = 1 and dy = 0 land on u = 0 and v = 1.
      const double u = pl.inv_scale * (pl.cos * dx - pl.sin * dy);
      const double v = pl.inv_scale * (pl.sin * dx + pl.cos * dy);
      out[row * w + col] = tile.sample(u, v);
    }
  });
  // While a CMYK document renders one of its ink planes, pattern colours become that plane's
  // inverted inks (converted here, on the thread that holds the document's CMYK space).
  if (const std::uint8_t p = cmyk::projection(); p != 0)
    for (Rgba& px : out) {
      const auto k = corvanthel_color::convert::rgb_to_cmyk(px[0], px[1], px[2]);
      // Projection 1 carries the first three inks in the three colour values; the other branch
      // repeats the fourth ink in all three.
      if (p == 1)
        px = {1.0f - k[0], 1.0f - k[1], 1.0f - k[2], px[3]};
      else
        px = {1.0f - k[3], 1.0f - k[3], 1.0f - k[3], px[3]};
    }
  return out;
}

PreparedPatterns::PreparedPatterns(std::vector<corvanthel_doc::Pattern> patterns,
                                   std::size_t budget)
    : patterns_(std::move(patterns)), budget_(budget) {}

std::size_t PreparedPatterns::charged() const {
  std::lock_guard g(lock_);
  return charged_;
}

std::size_t PreparedPatterns::cached() const {
  std::lock_guard g(lock_);
  return cells_.size();
}

// Gives nullptr for an unknown pattern or one with a zero side. The returned tile is shared, so it
// stays valid for as long as the caller holds it.
std::shared_ptr<const Tile> PreparedPatterns::get(std::string_view id,
                                                  std::string_view name) const {
  const corvanthel_doc::Pattern* p = corvanthel_doc::find(patterns_, id, name);
  if (!p || p->width == 0 || p->height == 0) return nullptr;
  const auto decode = [p]() -> std::shared_ptr<const Tile> {
    auto t = Tile::make(*p);
    return t ? std::make_shared<const Tile>(std::move(*t)) : nullptr;
  };
  std::shared_ptr<Cell> cell;
  {
    std::lock_guard g(lock_);
    // Entries are keyed by the pattern's address inside patterns_, so that vector must not be
    // changed while the cache is in use.
    if (const auto it = cells_.find(p); it != cells_.end()) {
      cell = it->second;
    } else {
      const std::uint64_t pixels =
          std::uint64_t(p->width) * p->height;  // below 2^64 for 32-bit sides
      // The subtraction is unsigned and would wrap to a huge value if the charge exceeded the
      // budget.
      const std::size_t left = charged_ > budget_ ? 0 : budget_ - charged_;
      // The 2^60 test comes first so that pixels * 16 cannot overflow 64 bits. A pixel takes 16
      // bytes, so a 256 by 256 pattern is charged 1048576. The charge is made under the lock
      // before decoding, so two threads cannot claim the same room.
      if (pixels < (std::uint64_t(1) << 60) && cells_.size() < kMaxEntries && pixels * 16 <= left) {
        cell = std::make_shared<Cell>();
        charged_ += static_cast<std::size_t>(pixels * 16);
        cells_[p] = cell;
      }
    }
  }
  // Without room in the cache the pattern is decoded again on each call and belongs to the caller
  // alone.
  if (!cell) return decode();
  // Decoding runs after lock_ is released, so other patterns are not held up. Threads that want
  // this one wait here for the first to finish and then share its tile.
  std::call_once(cell->once, [&] { cell->tile = decode(); });
  return cell->tile;
}

}  // namespace corvanthel_compose::pattern
