// The Filter Gallery's effect thumbnails: the sample photograph with each effect at its default
// settings, rendered a few per frame and kept for the run, and a cache file in the data
// directory that later runs load instead of rendering while its signature still fits.
// Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "corvanthel_algo/artistic.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_uikit/texture.hpp"

namespace corvanthel_ui::gallery_thumbs {

inline constexpr std::size_t kThumbs = corvanthel_algo::artistic::kGalleryFilterCount;

struct ThumbSet {
  std::string signature;
  // Premultiplied pictures, one slot per effect in catalogue order.
  std::array<std::shared_ptr<const corvanthel_uikit::ColorImage>, kThumbs> images;
  std::optional<corvanthel_raster::Surface> sample;
  bool saved = false;
};

// The thumbnail size in pixels at `pixels_per_point` (clamped to 0.5..4, 1 when not finite):
// 80 × 56 points.
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> thumb_size(float pixels_per_point);
// The 64-bit FNV-1a hash of the effect keys, each followed by a zero byte.
[[nodiscard]] std::uint64_t catalogue_hash();
// "80x56-r2-<version>-<hash as 16 hex digits>".
[[nodiscard]] std::string signature(std::uint32_t width, std::uint32_t height);
// `previous` when it was made for `signature`; else the cache file's set when the whole file is
// sound, else an empty set.
[[nodiscard]] ThumbSet take(std::optional<ThumbSet> previous, const std::string& signature,
                            const std::optional<std::string>& path);
// Renders at most `limit` missing thumbnails of `width` × `height`, the `wanted` effects first;
// how many it rendered.
std::size_t render_some(ThumbSet& set, std::uint32_t width, std::uint32_t height,
                        std::span<const std::size_t> wanted, std::size_t limit);
// Writes the cache file once, when every thumbnail exists.
void store(ThumbSet& set, const std::optional<std::string>& path);
// The built-in sample photograph's JPEG bytes.
[[nodiscard]] std::span<const std::uint8_t> sample_jpeg();

// The Filter Gallery's effect thumbnails for the rest of the run; none before the gallery first
// opens: the module's row of the interface's rows.
[[nodiscard]] std::optional<ThumbSet>& thumbs(AppInterface& ui);
[[nodiscard]] const std::optional<ThumbSet>& thumbs(const AppInterface& ui);
// The cache file the gallery's thumbnails are kept in; none without a data directory: the module's
// row of the interface's rows.
[[nodiscard]] std::optional<std::string>& cache_path(AppInterface& ui);
[[nodiscard]] const std::optional<std::string>& cache_path(const AppInterface& ui);

}  // namespace corvanthel_ui::gallery_thumbs
