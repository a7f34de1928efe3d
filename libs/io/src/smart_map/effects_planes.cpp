// The planes of a smart object's filter-effects item: its smart filter mask and its unfiltered
// pixels.
#include <fmt/format.h>

#include "corvanthel_io/pixels.hpp"
#include "corvanthel_io/smart_map.hpp"

namespace corvanthel_io::smart_map {
namespace {

namespace psd = corvanthel_psd;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_raster::Rect;
using corvanthel_raster::Surface;

constexpr std::int64_t kLargestSide = 300000;
constexpr std::size_t kTransparencySlot = 25;

std::uint32_t depth_of(SampleType sample) {
  switch (sample) {
    case SampleType::U8: return 8;
    case SampleType::U16: return 16;
    case SampleType::F32: return 32;
  }
  return 8;
}

std::size_t colour_planes(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return 1;
    case ColorMode::Cmyk: return 4;
    default: return 3;
  }
}

Rect document_rect(const psd::layer::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

std::expected<std::optional<corvanthel_doc::LayerMask>, std::string> mask_from_item(
    const psd::FilterEffectsItem& item, SampleType sample, const SmartFilterStack& stack) {
  if (!item.mask) return std::nullopt;
  const auto decoded = item.decoded_mask();
  if (!decoded) return std::unexpected(std::string("the smart filter mask could not be decoded"));
  if (item.depth != depth_of(sample))
    return std::unexpected(fmt::format("the smart filter mask is {}-bit in a {} document",
                                       item.depth, corvanthel_color::name(sample)));
  const Rect rect = document_rect(decoded->first);
  const std::size_t pixels = static_cast<std::size_t>(rect.area());
  const std::array<pixels::Plane, 1> planes = {std::span<const std::uint8_t>(decoded->second)};
  const std::array<std::vector<std::uint8_t>, 1> fallbacks = {pixels::max_sample(sample)};
  const auto samples = pixels::interleave(planes, fallbacks, pixels, sample, {false});
  Surface surface =
      Surface::with_default({ColorMode::Grayscale, sample, false}, std::vector<float>{1.0f});
  if (pixels) surface.write_interleaved(rect, samples);
  surface.prune();
  if (surface.content_bounds().is_empty()) return std::nullopt;
  corvanthel_doc::LayerMask mask{std::move(surface)};
  mask.density = 1.0f;
  mask.feather = 0.0f;
  mask.enabled = stack.mask_enabled;
  mask.linked = stack.mask_linked;
  return mask;
}

std::optional<Surface> unfiltered_from_item(const psd::FilterEffectsItem& item,
                                            const PixelFormat& format) {
  const Rect rect = document_rect(item.rect);
  const std::int64_t width = std::int64_t{item.rect.right} - item.rect.left;
  const std::int64_t height = std::int64_t{item.rect.bottom} - item.rect.top;
  if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide ||
      item.depth != depth_of(format.sample))
    return std::nullopt;
  const auto depth = static_cast<std::uint16_t>(item.depth);
  const std::size_t n = colour_planes(format.mode);
  std::vector<std::vector<std::uint8_t>> decoded;
  for (std::size_t c = 0; c < n; ++c) {
    if (c >= item.planes.size() || !item.planes[c]) return std::nullopt;
    auto plane = item.planes[c]->decode(static_cast<std::uint64_t>(width),
                                        static_cast<std::uint64_t>(height), depth);
    if (!plane) return std::nullopt;
    decoded.push_back(std::move(*plane));
  }
  std::optional<std::vector<std::uint8_t>> transparency;
  if (item.planes.size() > kTransparencySlot && item.planes[kTransparencySlot])
    if (auto plane = item.planes[kTransparencySlot]->decode(
            static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), depth))
      transparency = std::move(*plane);
  std::vector<pixels::Plane> planes(decoded.begin(), decoded.end());
  std::vector<bool> invert(n, format.mode == ColorMode::Cmyk);
  if (format.alpha) {
    planes.push_back(transparency ? pixels::Plane(*transparency) : pixels::Plane());
    invert.push_back(false);
  }
  std::vector<std::vector<std::uint8_t>> fallbacks(planes.size(),
                                                   pixels::max_sample(format.sample));
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  auto samples = pixels::interleave(planes, fallbacks, count, format.sample, invert);
  if (format.mode == ColorMode::Lab && format.sample == SampleType::U16)
    pixels::lab16_chroma(samples, planes.size(), true);
  Surface out = Surface::from_interleaved(format, rect, samples);
  out.prune();
  return out;
}

}  // namespace corvanthel_io::smart_map
