#include "corvanthel_algo/selection.hpp"

#include <algorithm>
#include <cmath>

namespace corvanthel_algo::selection {

namespace {

const corvanthel_raster::PixelFormat kSelectionFormat{corvanthel_color::ColorMode::Grayscale,
                                                      corvanthel_color::SampleType::U8, false};

std::size_t area(const Rect& r) { return static_cast<std::size_t>(r.width() * r.height()); }

// Bytes of `value(i)` for every pixel index of `rect`.
template <typename F>
std::vector<std::uint8_t> to_coverage8(const Rect& rect, F&& value) {
  std::vector<std::uint8_t> out(area(rect));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = q8(value(i));
  return out;
}

}  // namespace

std::uint8_t q8(float v) {
  if (!(v > 0.0f)) return 0;  // NaN and non-positive values
  const float scaled = std::min(v, 1.0f) * 255.0f;
  const float rounded = scaled + 0.5f;
  return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(rounded)));
}

std::vector<float> mask_from_surface(const std::optional<Surface>& surface, const Rect& rect) {
  const std::size_t n = area(rect);
  if (!surface) return std::vector<float>(n, 0.0f);
  std::vector<float> values;
  surface->read_region_into(rect, values);
  const std::size_t spp = surface->format().samples_per_pixel();
  if (spp <= 1) return values;
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = values[i * spp];
  return out;
}

Surface surface_from_coverage8(std::span<const std::uint8_t> bytes, const Rect& rect) {
  Surface out(kSelectionFormat);
  if (rect.is_empty()) return out;
  const std::size_t width = static_cast<std::size_t>(rect.width());
  for (const auto t : rect.tiles()) {
    const Rect clip = Rect::from_size(t.tx * 256, t.ty * 256, 256, 256).intersect(rect);
    bool any = false;
    for (std::int32_t y = clip.y0; y < clip.y1 && !any; ++y) {
      const std::size_t row = static_cast<std::size_t>(y - rect.y0) * width;
      if (row + width > bytes.size()) break;
      for (std::int32_t x = clip.x0; x < clip.x1 && !any; ++x) any = bytes[row + static_cast<std::size_t>(x - rect.x0)] != 0;
    }
    if (!any) continue;
    corvanthel_raster::Tile& tile = out.tile_mut(t);
    for (std::int32_t y = clip.y0; y < clip.y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y - rect.y0) * width;
      if (row + width > bytes.size()) continue;
      std::copy_n(bytes.data() + row + static_cast<std::size_t>(clip.x0 - rect.x0), static_cast<std::size_t>(clip.width()),
                  tile.data.data() + static_cast<std::size_t>(y - t.ty * 256) * 256 + static_cast<std::size_t>(clip.x0 - t.tx * 256));
    }
  }
  return out;
}

Surface mask_to_surface(std::span<const float> mask, const Rect& rect) {
  if (rect.is_empty()) return Surface(kSelectionFormat);
  const auto bytes = to_coverage8(rect, [&](std::size_t i) { return i < mask.size() ? mask[i] : 0.0f; });
  return surface_from_coverage8(bytes, rect);
}

std::optional<Surface> combine(const std::optional<Surface>& existing, std::span<const float> mask, const Rect& rect,
                               CombineMode mode) {
  if (rect.is_empty()) return std::nullopt;
  const auto at = [&](std::size_t i) { return i < mask.size() ? mask[i] : 0.0f; };
  std::vector<std::uint8_t> bytes;
  if (mode == CombineMode::Replace) {
    bytes = to_coverage8(rect, at);
  } else {
    const std::vector<float> old = mask_from_surface(existing, rect);
    bytes = to_coverage8(rect, [&](std::size_t i) {
      const float o = i < old.size() ? old[i] : 0.0f;
      const float n = static_cast<float>(q8(at(i))) / 255.0f;
      switch (mode) {
        case CombineMode::Add: return std::max(o, n);
        case CombineMode::Subtract: return std::max(o - n, 0.0f);
        default: return std::min(o, n);
      }
    });
  }
  if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
  return surface_from_coverage8(bytes, rect);
}

}  // namespace corvanthel_algo::selection
