// The pixels of one PSD layer record as a surface in the working format, and single channel
// planes for masks. A channel that does not decode empties the whole layer, with one notice.
#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <memory>

#include "corvanthel_io/pixels.hpp"
#include "psd_import/ctx.hpp"

namespace corvanthel_io::psd_import {

void Ctx::layer_warn(std::string_view name, std::string_view message) {
  warn(fmt::format("layer \"{}\": {}", name, message));
}

std::optional<psd::Bytes> Ctx::channel_plane(const psd::LayerRecord& record, std::int16_t id,
                                             std::string_view name) {
  const bool listed = std::any_of(record.channels.begin(), record.channels.end(),
                                  [&](const psd::ChannelData& c) { return c.id == id; });
  if (!listed) return std::nullopt;
  auto plane = record.decode_channel(id, psd.header.depth, psd.header.psb);
  if (plane) return std::move(*plane);
  layer_warn(name, fmt::format("channel {} could not be decoded ({}); treated as empty", id,
                               psd::to_string(plane.error())));
  return std::nullopt;
}

Surface Ctx::record_surface(const psd::LayerRecord& record, std::string_view name) {
  const auto& r = record.rect;
  const std::int64_t w = std::int64_t{r.right} - r.left, h = std::int64_t{r.bottom} - r.top;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return Surface(format);
  const std::size_t n = color_channels;
  // The colour channels then the transparency, decoded one thread per channel; the notices of
  // channels that do not decode follow in that order.
  std::vector<std::int16_t> ids;
  for (std::size_t c = 0; c < n; ++c) ids.push_back(static_cast<std::int16_t>(c));
  ids.push_back(-1);
  const auto lists = [&](std::int16_t id) {
    return std::any_of(record.channels.begin(), record.channels.end(),
                       [&](const psd::ChannelData& d) { return d.id == id; });
  };
  auto decoded =
      pixels::par_map(std::span<const std::int16_t>(ids),
                      [&](std::int16_t id) -> std::optional<psd::Result<psd::Bytes>> {
                        if (!lists(id)) return std::nullopt;
                        return record.decode_channel(id, psd.header.depth, psd.header.psb);
                      });
  std::vector<std::optional<psd::Bytes>> planes;
  bool any = false, failed = false;
  for (std::size_t c = 0; c <= n; ++c) {
    auto& d = decoded[c];
    if (!d) {
      planes.emplace_back();
      continue;
    }
    if (*d) {
      planes.emplace_back(std::move(**d));
      any = true;
    } else {
      layer_warn(name, fmt::format("channel {} could not be decoded ({}); treated as empty", ids[c],
                                   psd::to_string(d->error())));
      planes.emplace_back();
      failed = true;
    }
  }
  decoded.clear();
  if (!any && !failed) {
    layer_warn(name, fmt::format("no channel data for its {}x{} bounds; treated as empty", w, h));
    return Surface(format);
  }
  if (failed) return Surface(format);
  const auto depth = format.sample;
  const std::size_t bps = pixels::bytes_per_sample(depth);
  std::vector<pixels::Plane> spans;
  std::vector<std::vector<std::uint8_t>> fallbacks;
  for (std::size_t c = 0; c <= n; ++c) {
    spans.push_back(planes[c] ? pixels::Plane(std::span<const std::uint8_t>(*planes[c]))
                              : pixels::Plane());
    fallbacks.push_back(c == n ? pixels::max_sample(depth) : std::vector<std::uint8_t>(bps, 0));
  }
  std::vector<bool> invert(n + 1, cmyk);
  invert[n] = false;
  // Joined tile by tile straight from the planes into the tiles, the tiles worked out in
  // parallel: no buffer of the layer is made beside its planes and tiles.
  const auto width = static_cast<std::size_t>(w);
  const std::size_t bpp = (n + 1) * bps;
  const bool lab16 = format.mode == corvanthel_color::ColorMode::Lab &&
                     depth == corvanthel_color::SampleType::U16;
  const corvanthel_geom::Rect rect{r.left, r.top, r.right, r.bottom};
  std::vector<corvanthel_geom::TileCoord> coords;
  for (const auto t : rect.tiles()) coords.push_back(t);
  std::vector<std::shared_ptr<corvanthel_raster::Tile>> made(coords.size());
  constexpr auto kSide = static_cast<std::size_t>(corvanthel_geom::kTileSize);
  try {
    tbb::parallel_for(std::size_t(0), coords.size(), [&](std::size_t i) {
      const corvanthel_geom::Rect whole = corvanthel_geom::tile_rect(coords[i]);
      const corvanthel_geom::Rect clip = whole.intersect(rect);
      // The surface's default pixel is all zeros: a tile the layer covers in part starts zeroed.
      auto tile = clip == whole ? std::make_shared<corvanthel_raster::Tile>()
                                : std::make_shared<corvanthel_raster::Tile>(kSide * kSide * bpp);
      if (clip == whole)
        tile->data = corvanthel_raster::TileData::for_overwrite(kSide * kSide * bpp);
      const auto cw = static_cast<std::size_t>(clip.width());
      for (std::int32_t y = clip.y0; y < clip.y1; ++y) {
        const auto row = std::span<std::uint8_t>(tile->data).subspan(
            (std::size_t(y - whole.y0) * kSide + std::size_t(clip.x0 - whole.x0)) * bpp, cw * bpp);
        pixels::interleave_into(row, spans, fallbacks,
                                std::size_t(y - r.top) * width + std::size_t(clip.x0 - r.left), cw,
                                depth, invert);
        if (lab16) pixels::lab16_chroma(row, n + 1, true);
      }
      made[i] = std::move(tile);
    });
  } catch (const std::bad_alloc&) {
    const auto mb = static_cast<std::size_t>(w * h) * bpp / 1'000'000;
    layer_warn(name, fmt::format("not enough memory for a {} MB image; treated as empty", mb));
    return Surface(format);
  }
  Surface surface(format);
  for (std::size_t i = 0; i < coords.size(); ++i) surface.set_tile(coords[i], std::move(made[i]));
  surface.prune();
  return surface;
}

}  // namespace corvanthel_io::psd_import
