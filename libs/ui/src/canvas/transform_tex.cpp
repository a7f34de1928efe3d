#include "corvanthel_ui/transform_tex.hpp"

#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>

#include <fmt/format.h>

#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/shape.hpp"

namespace corvanthel_ui::transform_tex {

namespace uik = corvanthel_uikit;

namespace {

// c × a / 255 rounded to nearest; exact at a = 0 and a = 255 too, and without branches, so that
// the loops over whole bands vectorise.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
  const unsigned t = unsigned(c) * a + 128;
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

// `n` straight RGBA pixels from `src` premultiplied into `dst`, each channel as `premultiply`
// gives it. A pixel is one 32-bit word (R in the low byte, A in the high one): red and blue are
// worked in the two 16-bit halves of one product, which never carries from one half into the
// other (c × a + 128 < 2^16), so that the loop vectorises as plain 32-bit arithmetic.
void premultiply_run(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    std::uint32_t p = 0;
    std::memcpy(&p, src + 4 * k, 4);
    const std::uint32_t a = p >> 24;
    std::uint32_t rb = (p & 0x00ff00ffU) * a + 0x00800080U;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffU)) >> 8) & 0x00ff00ffU;
    std::uint32_t g = ((p >> 8) & 0xffU) * a + 0x80U;
    g = (g + (g >> 8)) & 0xff00U;
    const std::uint32_t q = rb | g | (a << 24);
    std::memcpy(dst + 4 * k, &q, 4);
  }
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// A band of about this many bytes stays in a core's own cache between its read and its store.
constexpr std::uint64_t kCachedBandBytes = std::uint64_t{192} << 10;

// Images from this size on have their pages faulted in on the pool before they are written.
constexpr std::size_t kPrefaultFrom = std::size_t{8} << 20;

// The storage of the largest preview image let go, kept for the next session's image: the fresh
// pages of a large image cost more to fault in than the pass that fills them. Images from
// `kPrefaultFrom` to `kSpareBytes` are kept, one at a time. The slot lives as long as the
// process, so that an image let go during exit still finds it.
constexpr std::size_t kSpareBytes = std::size_t{128} << 20;

struct Spare {
  std::mutex mutex;
  std::vector<uik::Color32> pixels;
};

Spare& spare() {
  static Spare* const kSpare = new Spare;
  return *kSpare;
}

// The kept storage when it holds `n` pixels, otherwise none (and the kept storage is let go
// before the caller makes a larger one).
std::vector<uik::Color32> take_spare(std::size_t n) {
  std::vector<uik::Color32> taken;
  {
    Spare& s = spare();
    std::lock_guard lock(s.mutex);
    taken = std::exchange(s.pixels, {});
  }
  if (taken.capacity() < n) return {};
  return taken;
}

void keep_spare(std::vector<uik::Color32> pixels) {
  const std::size_t bytes = pixels.capacity() * sizeof(uik::Color32);
  if (bytes < kPrefaultFrom || bytes > kSpareBytes) return;
  Spare& s = spare();
  std::lock_guard lock(s.mutex);
  // The larger of the two stays; the other is let go with the parameter, after the lock.
  if (pixels.capacity() > s.pixels.capacity()) std::swap(s.pixels, pixels);
}

// A w × h image whose every pixel the caller writes. Its storage is the kept one when that is
// large enough; otherwise the pages of a large one are faulted in by the pool's threads, each a
// slice of whole huge pages, before it is filled: the kernel's clearing of fresh pages would
// otherwise cost one thread more than the whole pass that writes the preview.
uik::ColorImage fresh_image(std::size_t w, std::size_t h) {
  uik::ColorImage image;
  image.size = {w, h};
  const std::size_t n = w * h;
  const std::size_t bytes = n * sizeof(uik::Color32);
  if (bytes >= kPrefaultFrom) image.pixels = take_spare(n);
  if (image.pixels.capacity() < n) {
    image.pixels.reserve(n);
    if (bytes >= kPrefaultFrom) {
      auto* data = reinterpret_cast<const std::uint8_t*>(image.pixels.data());
      corvanthel_base::advise_huge_pages(data, bytes);
      const auto slices =
          corvanthel_base::huge_page_slices(data, bytes, 2 * corvanthel_base::kHugePageBytes);
      corvanthel_base::pool_for(std::size_t{0}, slices.size(), [&](std::size_t i) {
        (void)corvanthel_base::populate_for_write(data + slices[i].first, slices[i].second);
      });
    }
  }
  // Kept storage that already holds n pixels is only shortened: its old values are all written
  // over.
  image.pixels.resize(n);
  return image;
}

// Level 0 of a preview set gives its storage back when the last holder lets it go.
void release_level0(const uik::ColorImage* image) {
  std::unique_ptr<uik::ColorImage> owned(const_cast<uik::ColorImage*>(image));
  keep_spare(std::move(owned->pixels));
}

}  // namespace

corvanthel_base::Expected<Preview, UiError> read_surface(const corvanthel_raster::Surface& surface,
                                                         MaskRef mask,
                                                         std::array<std::int32_t, 4> region,
                                                         std::uint32_t largest_side) {
  const auto [x0, y0, x1, y1] = region;
  const std::uint64_t w = x1 > x0 ? std::uint64_t(std::int64_t(x1) - x0) : 0;
  const std::uint64_t h = y1 > y0 ? std::uint64_t(std::int64_t(y1) - y0) : 0;
  if (w == 0 || h == 0) return Preview{uik::ColorImage(1, 1), {1.0f, 1.0f}};
  const std::uint64_t m = std::max<std::uint64_t>(largest_side, 1);
  const std::uint64_t step = std::max<std::uint64_t>(1, ceil_div(std::max(w, h), m));
  const std::uint64_t width = ceil_div(w, step), height = ceil_div(h, step);
  if (w * step * 4 * (mask.mask != nullptr ? 5 : 1) > kMaxBandBytes)
    return std::unexpected(
        UiError{UiErrorCode::TooLarge,
                fmt::format("a preview band of {} × {} pixels is too large", w, step)});
  Preview out;
  out.image = fresh_image(std::size_t(width), std::size_t(height));
  out.extent = {float(double(w) / double(width * step)), float(double(h) / double(height * step))};
  // The band's pixels as 8-bit RGBA with the mask applied to alpha (not yet premultiplied),
  // into `px`, which keeps its storage from band to band.
  const auto read_band = [&](const corvanthel_geom::Rect& band, std::size_t rows,
                             std::vector<std::array<std::uint8_t, 4>>& px) {
    if (px.size() < std::size_t(w) * rows) px.resize(std::size_t(w) * rows);
    const std::span<std::array<std::uint8_t, 4>> in(px.data(), std::size_t(w) * rows);
    surface.read_rgba8_into(band, in);
    if (mask.mask != nullptr) {
      const std::vector<float> values = mask.mask->read_region(band);
      const std::size_t spp = in.empty() ? 1 : std::max<std::size_t>(values.size() / in.size(), 1);
      for (std::size_t i = 0; i < in.size(); ++i) {
        const double mv = i * spp < values.size() ? values[i * spp] : 1.0;
        const double k = std::clamp(1.0 - double(mask.density) * (1.0 - mv), 0.0, 1.0);
        in[i][3] = std::uint8_t(std::min(std::lround(k * in[i][3]), 255l));
      }
    }
  };
  // One band buffer per worker thread for this call.
  tbb::enumerable_thread_specific<std::vector<std::array<std::uint8_t, 4>>> buffers;
  if (step == 1) {
    // At full size every pixel is its own average: bands of rows are copied as they are, so
    // that each read crosses the tiles once per band rather than once per row, and stored
    // premultiplied in the same pass while the band is still in the core's cache.
    const std::uint64_t per_row = w * 4 * (mask.mask != nullptr ? 5 : 1);
    const std::uint64_t band_rows =
        std::clamp<std::uint64_t>(kCachedBandBytes / std::max<std::uint64_t>(per_row, 1), 1, 64);
    corvanthel_base::pool_for(std::uint64_t{0}, ceil_div(height, band_rows), [&](std::uint64_t b) {
      const std::uint64_t first = b * band_rows;
      const std::uint64_t last = std::min(first + band_rows, height);
      const std::int32_t top = std::int32_t(std::int64_t(y0) + std::int64_t(first));
      const std::int32_t bottom = std::int32_t(std::int64_t(y0) + std::int64_t(last));
      const std::size_t rows = std::size_t(last - first);
      std::vector<std::array<std::uint8_t, 4>>& px = buffers.local();
      read_band(corvanthel_geom::Rect{x0, top, x1, bottom}, rows, px);
      premultiply_run(px.front().data(),
                      reinterpret_cast<std::uint8_t*>(out.image.pixels.data() +
                                                      std::size_t(first) * std::size_t(width)),
                      rows * std::size_t(width));
    });
    return out;
  }
  corvanthel_base::pool_for(std::uint64_t{0}, height, [&](std::uint64_t j) {
    const std::int32_t top = std::int32_t(std::int64_t(y0) + std::int64_t(j * step));
    const std::int32_t bottom = std::int32_t(std::min<std::int64_t>(top + std::int64_t(step), y1));
    const corvanthel_geom::Rect band{x0, top, x1, bottom};
    const std::size_t rows = std::size_t(bottom - top);
    std::vector<std::array<std::uint8_t, 4>>& px = buffers.local();
    read_band(band, rows, px);
    for (std::uint64_t i = 0; i < width; ++i) {
      const std::uint64_t left = i * step, right = std::min(left + step, w);
      std::array<std::uint64_t, 4> sum{};
      std::uint64_t n = 0;
      for (std::size_t r = 0; r < rows; ++r) {
        for (std::uint64_t x = left; x < right; ++x) {
          const auto& p = px[r * w + x];
          for (std::size_t c = 0; c < 3; ++c) sum[c] += premultiply(p[c], p[3]);
          sum[3] += p[3];
          ++n;
        }
      }
      n = std::max<std::uint64_t>(n, 1);
      std::array<std::uint8_t, 4> avg{};
      for (std::size_t c = 0; c < 4; ++c) avg[c] = std::uint8_t((sum[c] + n / 2) / n);
      out.image.at(i, j) = uik::Color32{avg[0], avg[1], avg[2], avg[3]};
    }
  });
  return out;
}

uik::ColorImage halve(const uik::ColorImage& image) {
  const std::size_t w = image.width(), h = image.height();
  const std::size_t nw = (w + 1) / 2, nh = (h + 1) / 2;
  uik::ColorImage out(nw, nh);
  for (std::size_t y = 0; y < nh; ++y) {
    const std::size_t ya = 2 * y, yb = std::min(2 * y + 1, h - 1);
    for (std::size_t x = 0; x < nw; ++x) {
      const std::size_t xa = 2 * x, xb = std::min(2 * x + 1, w - 1);
      const uik::Color32 q[4] = {image.at(xa, ya), image.at(xb, ya), image.at(xa, yb),
                                 image.at(xb, yb)};
      const auto avg = [&](std::uint8_t uik::Color32::*c) {
        return std::uint8_t((unsigned(q[0].*c) + q[1].*c + q[2].*c + q[3].*c + 2) / 4);
      };
      out.at(x, y) = uik::Color32{avg(&uik::Color32::r), avg(&uik::Color32::g),
                                  avg(&uik::Color32::b), avg(&uik::Color32::a)};
    }
  }
  return out;
}

std::pair<std::uint32_t, bool> choose_level(bool nearest, float zoom, float stretch) {
  const double l = double(zoom) * double(stretch);
  if (!(l > 0.0) || !std::isfinite(l)) return {0, false};
  if (l < 0.5) {
    const double level = std::floor(std::log2(1.0 / l));
    return {std::uint32_t(std::clamp(level, 0.0, 12.0)), nearest};
  }
  return {0, nearest || (zoom >= 2.0f && stretch <= 1.05f)};
}

PreviewTextures::PreviewTextures(uik::Context& ctx, std::string name, Preview preview)
    : name_(std::move(name)),
      extent_{std::clamp(preview.extent[0], 0.0f, 1.0f),
              std::clamp(preview.extent[1], 0.0f, 1.0f)} {
  const std::shared_ptr<const uik::ColorImage> level0(new uik::ColorImage(std::move(preview.image)),
                                                      release_level0);
  images_.push_back(level0);
  // The textures share the images the set keeps for its later levels.
  uik::TextureHandle texture = ctx.load_texture(fmt::format("{}-0-linear", name_), level0, {});
  levels_.push_back(Level{std::move(texture), extent_, 0, false});
}

std::pair<uik::TextureId, std::array<float, 2>> PreviewTextures::pick(uik::Context& ctx,
                                                                      bool nearest, float zoom,
                                                                      float stretch) {
  const auto [level, crisp] = choose_level(nearest, zoom, stretch);
  {
    std::lock_guard lock(levels_mutex_);
    for (const Level& l : levels_)
      if (l.level == level && l.nearest == crisp) return {l.texture.id(), l.uv};
  }
  std::shared_ptr<const uik::ColorImage> used;
  std::size_t used_level = 0;
  {
    std::lock_guard lock(images_mutex_);
    while (images_.size() <= level) {
      const uik::ColorImage& last = *images_.back();
      if (last.width() < 2 && last.height() < 2) break;
      images_.push_back(std::make_shared<const uik::ColorImage>(halve(last)));
    }
    used_level = std::min<std::size_t>(level, images_.size() - 1);
    used = images_[used_level];
  }
  const uik::TextureFilter filter =
      crisp ? uik::TextureFilter::Nearest : uik::TextureFilter::Linear;
  uik::TextureHandle texture =
      ctx.load_texture(fmt::format("{}-{}-{}", name_, level, crisp ? "nearest" : "linear"), used,
                       {filter, filter, uik::TextureWrap::ClampToEdge});
  const double w0 = double(images_.front()->width()), h0 = double(images_.front()->height());
  const double scale = std::ldexp(1.0, int(used_level));
  const std::array<float, 2> uv = {
      float(std::min(extent_[0] * w0 / std::max(scale * double(used->width()), 1.0), 1.0)),
      float(std::min(extent_[1] * h0 / std::max(scale * double(used->height()), 1.0), 1.0))};
  std::lock_guard lock(levels_mutex_);
  levels_.push_back(Level{texture, uv, level, crisp});
  return {texture.id(), uv};
}

std::size_t PreviewTextures::textures() const {
  std::lock_guard lock(levels_mutex_);
  return levels_.size();
}

std::size_t PreviewTextures::chain_length() const {
  std::lock_guard lock(images_mutex_);
  return images_.size();
}

std::shared_ptr<uik::Mesh> grid_mesh(uik::TextureId texture, std::array<float, 2> extent,
                                     std::uint32_t cells, std::uint8_t alpha,
                                     const std::function<uik::Vec2(double u, double v)>& place) {
  auto mesh = std::make_shared<uik::Mesh>();
  mesh->texture_id = texture;
  mesh->vertices.reserve(std::size_t(cells + 1) * (cells + 1));
  for (std::uint32_t i = 0; i <= cells; ++i) {
    for (std::uint32_t j = 0; j <= cells; ++j) {
      const double u = double(j) / cells;
      const double v = double(i) / cells;
      mesh->vertices.push_back(uik::Vertex{place(u, v),
                                           uik::Vec2{float(extent[0] * u), float(extent[1] * v)},
                                           uik::Color32{alpha, alpha, alpha, alpha}});
    }
  }
  for (std::uint32_t i = 0; i < cells; ++i) {
    for (std::uint32_t j = 0; j < cells; ++j) {
      const std::uint32_t k = i * (cells + 1) + j;
      mesh->add_triangle(k, k + 1, k + cells + 2);
      mesh->add_triangle(k, k + cells + 2, k + cells + 1);
    }
  }
  return mesh;
}

}  // namespace corvanthel_ui::transform_tex
