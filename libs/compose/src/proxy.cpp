/*
 * Makes reduced versions of a document in two ways. The proxy functions copy the document and
 * replace its surfaces by point samples, sending masks, caches, layers, channels and the selection
 * through one Shrinker, which can take results from a ProxyMemo filled by the call before. The
 * reduced renderer instead renders the source pixels at full size, band by band, and averages
 * boxes of them into a smaller buffer, with Axis mapping between output pixels and their boxes.
 * Both spread their inner loops over pool_for, with each worker writing its own tile or output
 * row.
 */
#include "corvanthel_compose/proxy.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_doc/document.hpp"
#include "render_detail.hpp"

namespace corvanthel_compose::proxy {
namespace {

using corvanthel_raster::Surface;

// C++ division truncates toward zero, so an inexact quotient of operands with unlike signs is one
// too high: -7 / 4 gives -1, and this gives -2. Tile numbers and proxy coordinates left of or
// above the origin depend on it. The divisor must not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
// Rounds up by flooring the negated value: ceil_div(7, 4) is -floor_div(-7, 4), which is 2.
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

// Saturates instead of wrapping, so a rectangle with both edges past the same end of the 32-bit
// range becomes empty.
std::int32_t to_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Whether `a` and `b` hold the same tiles (the same memory at the same places), format and
// default pixel: then every pixel of one is that of the other.
bool same_tiles(const Surface& a, const Surface& b) {
  if (!(a.format() == b.format()) || a.tiles().size() != b.tiles().size()) return false;
  const auto da = a.default_bytes(), db = b.default_bytes();
  if (!std::ranges::equal(da, db)) return false;
  // No pixel is read here. Two surfaces with equal pixels in separate memory count as different,
  // which costs a new shrink but never gives a wrong match.
  return std::ranges::equal(a.tiles(), b.tiles(), [](const auto& x, const auto& y) {
    return x.first == y.first && x.second == y.second;
  });
}

// Shrinks surfaces by one factor, through a memo when there is one.
class Shrinker {
 public:
  // Both memos are borrowed and must outlive the Shrinker. With made null no memo is used,
  // whatever kept is.
  Shrinker(std::uint32_t factor, const ProxyMemo* kept, ProxyMemo* made)
      : factor_(factor), kept_(kept), made_(made) {}
  [[nodiscard]] std::uint32_t factor() const { return factor_; }
  Surface operator()(const Surface& s) const {
    if (made_ == nullptr || factor_ <= 1) return downsample(s, factor_);
    // The lookup has to come before push_back, because find takes the number of entries made so
    // far as the place of this surface. A hit points into kept_, so growing made_ does not move
    // it.
    const ProxyMemo::Entry* hit = find(s);
    Surface shrunk = hit != nullptr ? hit->shrunk : downsample(s, factor_);
    // Hits are stored again too: made_ becomes the memo of the next call, and a skipped entry
    // would shift the places of the surfaces after it.
    made_->entries.push_back({s, factor_, shrunk});
    return shrunk;
  }

 private:
  // The document of the last frame mostly holds its surfaces in the same order: the entry at this
  // surface's place is tried first, and the others are searched only for small documents, so that
  // a frame of many layers costs one comparison a surface, not one per pair (a miss only shrinks
  // the surface again).
  const ProxyMemo::Entry* find(const Surface& s) const {
    if (kept_ == nullptr) return nullptr;
    const auto matches = [&](const ProxyMemo::Entry& e) {
      return e.factor == factor_ && same_tiles(e.source, s);
    };
    const std::size_t at = made_->entries.size();
    if (at < kept_->entries.size() && matches(kept_->entries[at])) return &kept_->entries[at];
    // Past this limit a surface that has moved is shrunk again. One layer inserted at the front of
    // a document with 100 surfaces can make the later ones miss for one call.
    if (kept_->entries.size() > kSearchedEntries) return nullptr;
    for (const ProxyMemo::Entry& e : kept_->entries)
      if (matches(e)) return &e;
    return nullptr;
  }
  static constexpr std::size_t kSearchedEntries = 64;
  std::uint32_t factor_;
  const ProxyMemo* kept_;
  ProxyMemo* made_;
};

void shrink_optional(std::optional<Surface>& s, const Shrinker& shrink) {
  if (s) s = shrink(*s);
}

void shrink_layer_with(corvanthel_doc::Layer& layer, const Shrinker& shrink);

corvanthel_doc::Document proxy_with(const corvanthel_doc::Document& document,
                                    const Shrinker& shrink);

}  // namespace

// Keeps the top left pixel of each factor by factor square, without averaging: at factor 4, output
// pixel (2, 3) is source pixel (8, 12). A factor of 0 or 1 returns the surface as it is.
Surface downsample(const Surface& surface, std::uint32_t factor) {
  if (factor <= 1) return surface;
  Surface out = surface;
  out.clear_tiles();
  const corvanthel_geom::Rect cb = surface.content_bounds();
  if (cb.is_empty()) return out;
  const std::int64_t r = std::min<std::uint32_t>(factor, 1048576);
  // Rounding outwards covers the whole content: bounds from -5 to 10 at factor 4 give x0 = -2 and
  // x1 = 3, with samples at -8, -4, 0, 4 and 8.
  const std::int64_t x0 = floor_div(cb.x0, r), y0 = floor_div(cb.y0, r);
  const std::int64_t x1 = ceil_div(cb.x1, r), y1 = ceil_div(cb.y1, r);
  const std::size_t bpp = surface.format().bytes_per_pixel();
  // The tile path needs its sample positions and edges to fit 32 bits. Rounding outwards can break
  // that near the limits of the plane, and such surfaces take the row by row path below.
  const bool in_plane = x0 * r >= INT32_MIN && x1 * r <= INT32_MAX && y0 * r >= INT32_MIN &&
                        y1 * r <= INT32_MAX && x0 >= INT32_MIN && x1 <= INT32_MAX &&
                        y0 >= INT32_MIN && y1 <= INT32_MAX;
  if (in_plane) {
    // Tile by tile: every output tile the result covers is made here (the default pixel outside
    // the result's rectangle), then filled in parallel straight from the source tiles, pixel
    // (x, y) from source pixel (r x, r y); an absent source tile gives the default pixel.
    const corvanthel_geom::Rect area{to_i32(x0), to_i32(y0), to_i32(x1), to_i32(y1)};
    std::vector<std::pair<corvanthel_geom::TileCoord, corvanthel_raster::Tile*>> targets;
    // tile_mut runs for all targets before the pool starts, so the workers write through ready
    // pointers, one tile each, and the tile map of out does not change under them.
    for (const corvanthel_geom::TileCoord t : area.tiles())
      targets.emplace_back(t, &out.tile_mut(t));
    if (targets.empty()) return out;
    // Read from a tile that no worker has written yet, so this has to stay ahead of the fill.
    const std::vector<std::uint8_t> fallback(targets.front().second->data.data(),
                                             targets.front().second->data.data() + bpp);
    const corvanthel_raster::TileMap& source = surface.tiles();
    const auto fill = [&]<std::size_t N>(std::size_t n, std::integral_constant<std::size_t, N>) {
      // N is the pixel size when it is one of the common ones (a copy of known size, not a call
      // per pixel), 0 otherwise.
      const auto [coord, tile] = targets[n];
      const corvanthel_geom::Rect clip = corvanthel_geom::tile_rect(coord).intersect(area);
      const std::int64_t ox = std::int64_t{coord.tx} * 256, oy = std::int64_t{coord.ty} * 256;
      std::uint8_t* dst = tile->data.data();
      for (std::int64_t y = clip.y0; y < clip.y1; ++y) {
        const std::int64_t sy = y * r;
        // Flooring puts negative samples in the right tile: sy = -4 lies in tile row -1, at row
        // 252 of it, where plain division would say tile 0.
        const std::int32_t sty = std::int32_t(floor_div(sy, 256));
        const std::int64_t row = sy - std::int64_t{sty} * 256;
        // 0 is a real tile number, so held_tx alone cannot show that nothing has been looked up
        // yet; looked forces the first find of each row. Later finds happen when the samples cross
        // into another tile, at factor 4 after 64 pixels.
        std::int32_t held_tx = 0;
        const std::uint8_t* held = nullptr;
        bool looked = false;
        std::uint8_t* out_row = dst + std::size_t((y - oy) * 256) * bpp;
        // The next row's source pixels, where they lie in the same tiles, are asked of memory
        // ahead: the loads of a row are otherwise waited for one tile's run after another.
        const std::size_t ahead = row + r < 256 ? std::size_t(r * 256) * bpp : 0;
        for (std::int64_t x = clip.x0; x < clip.x1; ++x) {
          const std::int64_t sx = x * r;
          const std::int32_t stx = std::int32_t(floor_div(sx, 256));
          if (!looked || stx != held_tx) {
            const auto it = source.find({stx, sty});
            held = it == source.end() ? nullptr : it->second->data.data();
            held_tx = stx;
            looked = true;
          }
          const std::uint8_t* from =
              held == nullptr
                  ? fallback.data()
                  : held + std::size_t(row * 256 + (sx - std::int64_t{stx} * 256)) * bpp;
          if (ahead != 0 && held != nullptr) __builtin_prefetch(from + ahead);
          std::memcpy(out_row + std::size_t(x - ox) * bpp, from, N == 0 ? bpp : N);
        }
      }
    };
    corvanthel_base::pool_for(std::size_t{0}, targets.size(), [&](std::size_t n) {
      // Turns the run-time pixel size into a compile-time one once per tile, outside the pixel
      // loops.
      switch (bpp) {
        case 1: fill(n, std::integral_constant<std::size_t, 1>{}); break;
        case 2: fill(n, std::integral_constant<std::size_t, 2>{}); break;
        case 4: fill(n, std::integral_constant<std::size_t, 4>{}); break;
        case 8: fill(n, std::integral_constant<std::size_t, 8>{}); break;
        case 16: fill(n, std::integral_constant<std::size_t, 16>{}); break;
        default: fill(n, std::integral_constant<std::size_t, 0>{}); break;
      }
    });
    return out;
  }
  const std::size_t out_w = static_cast<std::size_t>(x1 - x0);
  std::vector<std::uint8_t> row(out_w * bpp);
  for (std::int64_t j = y0; j < y1; ++j) {
    const std::int64_t sy = r * j;
    const corvanthel_geom::Rect src{to_i32(x0 * r), to_i32(sy), to_i32(x1 * r), to_i32(sy + 1)};
    // sy = INT32_MAX gives an empty rectangle as well, since both edges clamp to the same value.
    // Nothing is written for a skipped row.
    if (src.is_empty() || sy < INT32_MIN || sy > INT32_MAX) continue;
    const std::vector<std::uint8_t> bytes = surface.to_interleaved(src);
    const std::size_t src_w = static_cast<std::size_t>(src.width());
    for (std::size_t i = 0; i < out_w; ++i) {
      const std::size_t k = std::min(i * static_cast<std::size_t>(r), src_w - 1);
      std::copy_n(bytes.begin() + std::ptrdiff_t(k * bpp), bpp, row.begin() + std::ptrdiff_t(i * bpp));
    }
    out.write_interleaved({to_i32(x0), to_i32(j), to_i32(x1), to_i32(j + 1)}, row);
  }
  return out;
}

namespace {

// Works in place and in a fixed order: mask, fill cache, then content, with groups handled by
// recursion. The memo relies on that order, as it looks for a surface at its place in the walk.
// Content kinds not named in the visitor are left as they are.
void shrink_layer_with(corvanthel_doc::Layer& layer, const Shrinker& shrink) {
  const std::uint32_t f = shrink.factor();
  if (layer.mask) layer.mask->surface = shrink(layer.mask->surface);
  if (layer.fill_cache) layer.fill_cache->surface = shrink(layer.fill_cache->surface);
  std::visit(
      [&](auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Surface>) {
          c = shrink(c);
        } else if constexpr (std::is_same_v<T, corvanthel_doc::LayerContent::Group>) {
          for (auto& child : c.children.mut_all()) shrink_layer_with(child, shrink);
          if (c.artboard && f > 1) {
            auto& a = c.artboard->rect;
            // Rounding both edges up picks the proxy pixels whose sample lies in the artboard:
            // edges 10 and 20 at factor 4 become 3 and 5. Columns 3 and 4 sample 12 and 16, while
            // 2 and 5 would sample 8 and 20, both outside.
            a = {to_i32(ceil_div(a.x0, f)), to_i32(ceil_div(a.y0, f)), to_i32(ceil_div(a.x1, f)), to_i32(ceil_div(a.y1, f))};
          }
        } else if constexpr (std::is_same_v<T, corvanthel_doc::text::TextLayer> ||
                             std::is_same_v<T, corvanthel_doc::vector::ShapeLayer> ||
                             std::is_same_v<T, corvanthel_doc::LayerContent::Smart>) {
          // Just the cache is shrunk; the other data of these layers keeps its full-size values.
          shrink_optional(c.cache, shrink);
        }
      },
      layer.content.kind);
}

corvanthel_doc::Document proxy_with(const corvanthel_doc::Document& document,
                                    const Shrinker& shrink) {
  corvanthel_doc::Document out = document;
  const std::uint32_t factor = shrink.factor();
  if (factor <= 1) return out;
  // Rounding up keeps a partial last column: 1001 pixels at factor 4 give 251, and column 250
  // samples pixel 1000.
  out.size.width = static_cast<std::uint32_t>(ceil_div(document.size.width, factor));
  out.size.height = static_cast<std::uint32_t>(ceil_div(document.size.height, factor));
  for (auto& layer : out.layers.mut_all()) shrink_layer_with(layer, shrink);
  for (auto& channel : out.channels) channel.surface = shrink(channel.surface);
  shrink_optional(out.selection, shrink);
  return out;
}

}  // namespace

void shrink_layer(corvanthel_doc::Layer& layer, std::uint32_t f) {
  shrink_layer_with(layer, Shrinker(f, nullptr, nullptr));
}

corvanthel_doc::Document proxy_document(const corvanthel_doc::Document& document,
                                        std::uint32_t factor) {
  return proxy_with(document, Shrinker(factor, nullptr, nullptr));
}

corvanthel_doc::Document proxy_document(const corvanthel_doc::Document& document,
                                        std::uint32_t factor, ProxyMemo& memo) {
  // The new entries replace the old ones at the end, so surfaces no longer in the document drop
  // out of the memo. At factor 0 or 1 proxy_with returns before shrinking anything, and the memo
  // ends up empty.
  ProxyMemo made;
  corvanthel_doc::Document out = proxy_with(document, Shrinker(factor, &memo, &made));
  memo = std::move(made);
  return out;
}

// Effects and vector masks are not rescaled by shrink_layer_with, so an enabled one can make the
// proxy render differently from the document. Disabled ones do not count.
bool proxy_faithful(const corvanthel_doc::Document& document) {
  for (const auto& entry : document.walk()) {
    const auto& l = *entry.layer;
    if (has_enabled_effect(l)) return false;
    if (l.vector_mask && l.vector_mask->enabled) return false;
  }
  return true;
}

}  // namespace corvanthel_compose::proxy

namespace corvanthel_compose {
namespace {

// Reduction of `size` source pixels to `out` output pixels along one axis.
struct Axis {
  // The boxes cover the axis without gaps or overlaps as long as 1 <= out <= size. With size 10
  // and out 4 they are 0 to 2, 2 to 5, 5 to 7 and 7 to 10, ends excluded, and of(4) is (5 * 4 + 9)
  // / 10 - 1 = 1, the second box.
  std::int64_t size, out;
  std::int64_t start(std::int64_t c) const { return size * c / out; }
  std::int64_t end(std::int64_t c) const { return std::min(size, std::max(size * (c + 1) / out, start(c) + 1)); }
  // The output pixel whose box holds source pixel x.
  std::int64_t of(std::int64_t x) const { return ((x + 1) * out + size - 1) / size - 1; }
};

}  // namespace

void render_in_units(const corvanthel_doc::Document& document, const Rect& region,
                     const std::function<void(const Buffer&)>& each) {
  const Rect r = region.intersect(Rect::from_size(0, 0, document.size.width, document.size.height));
  // A region that misses the document ends here, and each is not called at all.
  if (r.is_empty()) return;
  const pattern::PreparedPatterns patterns(document.patterns, pattern::PreparedPatterns::kRenderBudget);
  detail::render_units(document, r, Ctx::for_doc(document, patterns), each);
}

Buffer render_reduced_in_bands(const corvanthel_doc::Document& document, std::uint32_t width, std::uint32_t height,
                               std::optional<Rect> region) {
  return render_reduced_in_bands(document, width, height, region, {});
}

Buffer render_reduced_in_bands(const corvanthel_doc::Document& document, std::uint32_t width, std::uint32_t height,
                               std::optional<Rect> region, std::vector<Rgba>&& storage) {
  const std::int64_t W = document.size.width, H = document.size.height;
  // The output never exceeds the document: 500 asked of a width of 300 gives 300, and 0 gives 1.
  // Axis needs this bound.
  const std::int64_t m = std::clamp<std::int64_t>(width, 1, std::max<std::int64_t>(W, 1));
  const std::int64_t n = std::clamp<std::int64_t>(height, 1, std::max<std::int64_t>(H, 1));
  // Handled before Axis is used, because of() divides by size.
  if (W == 0 || H == 0) {
    if (region) return Buffer{};
    return Buffer::transparent({0, 0, static_cast<std::int32_t>(m), static_cast<std::int32_t>(n)});
  }
  const Axis ax{W, m}, ay{H, n};
  Rect out_rect{0, 0, static_cast<std::int32_t>(m), static_cast<std::int32_t>(n)};
  if (region) {
    const Rect r = region->intersect({0, 0, static_cast<std::int32_t>(W), static_cast<std::int32_t>(H)});
    if (r.is_empty()) return Buffer{};
    // The region grows to whole output pixels. With W = 10 and m = 4, columns 3 to 6, end
    // excluded, touch output columns 1 and 2, and source then spans 2 to 7, the full boxes of
    // both. The end comes from the last column inside, x1 - 1; of(6) without the + 1 would lose
    // output column 2.
    out_rect = {static_cast<std::int32_t>(ax.of(r.x0)), static_cast<std::int32_t>(ay.of(r.y0)),
                static_cast<std::int32_t>(ax.of(r.x1 - 1) + 1), static_cast<std::int32_t>(ay.of(r.y1 - 1) + 1)};
  }
  const Rect source{static_cast<std::int32_t>(ax.start(out_rect.x0)), static_cast<std::int32_t>(ay.start(out_rect.y0)),
                    static_cast<std::int32_t>(ax.end(out_rect.x1 - 1)), static_cast<std::int32_t>(ay.end(out_rect.y1 - 1))};
  // At full size each box is one pixel and source equals out_rect, so the render goes straight
  // into the result.
  if (m == W && n == H) {
    const pattern::PreparedPatterns patterns(document.patterns, pattern::PreparedPatterns::kRenderBudget);
    const Ctx ctx = Ctx::for_doc(document, patterns);
    Buffer b{std::move(storage), out_rect};
    detail::render_tiled_into(document, source, 256, ctx, b.pixels);
    return b;
  }

  // Output column of every source column of `source`, and output row of every source row.
  std::vector<std::int32_t> col_of(static_cast<std::size_t>(source.width()));
  for (std::int64_t c = out_rect.x0; c < out_rect.x1; ++c)
    for (std::int64_t x = ax.start(c); x < ax.end(c); ++x) col_of[static_cast<std::size_t>(x - source.x0)] = static_cast<std::int32_t>(c);
  std::vector<std::int32_t> row_of(static_cast<std::size_t>(source.height()));
  for (std::int64_t r = out_rect.y0; r < out_rect.y1; ++r)
    for (std::int64_t y = ay.start(r); y < ay.end(r); ++y) row_of[static_cast<std::size_t>(y - source.y0)] = static_cast<std::int32_t>(r);

  // The sums accumulate in the output buffer itself: (Σ r a, Σ g a, Σ b a, Σ a).
  Buffer out{std::move(storage), out_rect};
  // Pixels left in the passed storage would otherwise be added into the sums. Clearing keeps the
  // capacity for reuse.
  out.pixels.clear();
  corvanthel_base::resize_on_huge_pages(out.pixels, static_cast<std::size_t>(out_rect.area()));
  const std::size_t ow = out.width();
  const pattern::PreparedPatterns patterns(document.patterns, pattern::PreparedPatterns::kRenderBudget);
  const Ctx ctx = Ctx::for_doc(document, patterns);
  const std::int64_t band = band_rows(source.width());
  Buffer pixels;  // one band at a time, its storage reused
  // An output row can lie across two bands: if it covers source rows 2 to 5 and a band ends at row
  // 4, two rows are summed now and the third with the next band. The sums are therefore not
  // divided until the last band is done.
  for (std::int64_t y = source.y0; y < source.y1; y += band) {
    const Rect band_rect{source.x0, static_cast<std::int32_t>(y), source.x1,
                         static_cast<std::int32_t>(std::min<std::int64_t>(y + band, source.y1))};
    pixels.rect = band_rect;
    detail::render_tiled_into(document, band_rect, 256, ctx, pixels.pixels);
    const std::int32_t r0 = row_of[static_cast<std::size_t>(band_rect.y0 - source.y0)];
    const std::int32_t r1 = row_of[static_cast<std::size_t>(band_rect.y1 - 1 - source.y0)] + 1;
    // Splitting by output row gives each row of sums a single writer, which adds its source rows
    // from top to bottom whatever the number of threads.
    corvanthel_base::pool_for(r0, r1, [&](std::int32_t r) {
      Rgba* sums = out.pixels.data() + std::size_t(r - out_rect.y0) * ow;
      const std::int64_t sy0 = std::max<std::int64_t>(ay.start(r), band_rect.y0);
      const std::int64_t sy1 = std::min<std::int64_t>(ay.end(r), band_rect.y1);
      for (std::int64_t sy = sy0; sy < sy1; ++sy) {
        const Rgba* src = pixels.pixels.data() + std::size_t(sy - band_rect.y0) * pixels.width();
        for (std::size_t i = 0; i < pixels.width(); ++i) {
          const Rgba& p = src[i];
          Rgba& s = sums[col_of[i] - out_rect.x0];
          // Weighting by alpha keeps clear pixels from tinting the result: opaque red beside a
          // clear pixel sums to (1, 0, 0, 1), which the last pass turns into red at alpha 0.5.
          s[0] += p[0] * p[3];
          s[1] += p[1] * p[3];
          s[2] += p[2] * p[3];
          s[3] += p[3];
        }
      }
    });
  }
  corvanthel_base::pool_for(out_rect.y0, out_rect.y1, [&](std::int32_t r) {
    const std::int64_t rows = ay.end(r) - ay.start(r);
    Rgba* sums = out.pixels.data() + std::size_t(r - out_rect.y0) * ow;
    for (std::int32_t c = out_rect.x0; c < out_rect.x1; ++c) {
      Rgba& s = sums[c - out_rect.x0];
      const float N = static_cast<float>(std::max<std::int64_t>((ax.end(c) - ax.start(c)) * rows, 1));
      const float A = s[3];
      // Colour is divided by the alpha sum and alpha by the pixel count of the box. A box without
      // alpha would divide by 0, so it becomes transparent black.
      if (A > 0.0f)
        s = {s[0] / A, s[1] / A, s[2] / A, A / N};
      else
        s = {0.0f, 0.0f, 0.0f, 0.0f};
    }
  });
  return out;
}

}  // namespace corvanthel_compose
