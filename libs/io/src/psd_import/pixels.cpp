// The pixels of one PSD layer record as a surface in the working format, and single channel
// planes for masks. A channel that does not decode empties the whole layer, with one notice.
#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "corvanthel_io/pixels.hpp"
#include "corvanthel_psd/decode_into.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "psd_import/ctx.hpp"

namespace corvanthel_io::psd_import {

namespace {

// A batch of layers decoded at once ends at this many layers or bytes of decoded planes,
// whichever comes first: its planes are what the batch needs beside the layers' own tiles, and a
// cancelled import stops soon.
constexpr std::size_t kAheadLayers = 256;
constexpr std::int64_t kAheadPlaneBytes = std::int64_t{512} << 20;

std::string layer_notice(std::string_view name, std::string_view message) {
  return fmt::format("layer \"{}\": {}", name, message);
}

}  // namespace

void Ctx::layer_warn(std::string_view name, std::string_view message) {
  warn(layer_notice(name, message));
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
  // The record's index when it is one of the file's records, which every layer's is.
  std::size_t index = ahead.position.size();
  if (psd.layer_info) {
    const auto& records = psd.layer_info->records;
    const psd::LayerRecord* base = records.data();
    if (!std::less<>{}(&record, base) && std::less<>{}(&record, base + records.size()))
      index = static_cast<std::size_t>(&record - base);
  }
  if (index < ahead.position.size() && ahead.position[index] != std::size_t(-1)) {
    const std::size_t at = ahead.position[index];
    // The layers the walk passed by without asking for their pixels let them go.
    for (; ahead.passed < at; ++ahead.passed) ahead.prepared[ahead.order[ahead.passed]].reset();
    if (!ahead.prepared[index] && at >= ahead.next) decode_ahead(at);
    if (auto& p = ahead.prepared[index]) {
      Surface surface = std::move(p->surface);
      for (auto& n : p->notices) warn(std::move(n));
      p.reset();
      return surface;
    }
  }
  std::vector<std::string> notices;
  Surface surface = decode_surface(record, name, plane_buffers, notices);
  for (auto& n : notices) warn(std::move(n));
  return surface;
}

void Ctx::decode_ahead(std::size_t first) {
  const auto& records = psd.layer_info->records;
  const auto pixel_bytes = static_cast<std::int64_t>(
      (color_channels + 1) * pixels::bytes_per_sample(format.sample));
  std::size_t end = first;
  std::int64_t bytes = 0;
  while (end < ahead.order.size() && end - first < kAheadLayers) {
    const auto& r = records[ahead.order[end]].rect;
    const std::int64_t n =
        (std::int64_t{r.right} - r.left) * (std::int64_t{r.bottom} - r.top) * pixel_bytes;
    if (end > first && bytes + n > kAheadPlaneBytes) break;
    bytes += n;
    ++end;
  }
  ahead.next = end;
  tbb::parallel_for(first, end, [&](std::size_t i) {
    std::vector<psd::Bytes> buffers;
    {
      const std::lock_guard lock(ahead.mutex);
      if (!ahead.spare.empty()) {
        buffers = std::move(ahead.spare.back());
        ahead.spare.pop_back();
      }
    }
    const auto& record = records[ahead.order[i]];
    std::vector<std::string> notices;
    Surface surface = decode_surface(record, record.name(), buffers, notices);
    ahead.prepared[ahead.order[i]].emplace(Ahead::Prepared{std::move(surface), std::move(notices)});
    const std::lock_guard lock(ahead.mutex);
    ahead.spare.push_back(std::move(buffers));
  });
  // The planes are kept for one batch only: many large layers never hold many sets of them.
  ahead.spare.clear();
}

Surface Ctx::decode_surface(const psd::LayerRecord& record, std::string_view name,
                            std::vector<psd::Bytes>& buffers,
                            std::vector<std::string>& notices) const {
  const auto& r = record.rect;
  const std::int64_t w = std::int64_t{r.right} - r.left, h = std::int64_t{r.bottom} - r.top;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return Surface(format);
  const std::size_t n = color_channels;
  // The colour channels then the transparency, decoded in parallel; the notices of channels that
  // do not decode follow in that order.
  std::vector<std::int16_t> ids;
  for (std::size_t c = 0; c < n; ++c) ids.push_back(static_cast<std::int16_t>(c));
  ids.push_back(-1);
  const auto lists = [&](std::int16_t id) {
    return std::any_of(record.channels.begin(), record.channels.end(),
                       [&](const psd::ChannelData& d) { return d.id == id; });
  };
  if (buffers.size() < ids.size()) buffers.resize(ids.size());
  std::vector<std::optional<psd::Result<std::span<const std::uint8_t>>>> decoded(ids.size());
  tbb::parallel_for(std::size_t(0), ids.size(), [&](std::size_t c) {
    if (lists(ids[c]))
      decoded[c].emplace(psd::decode_channel_into(record, ids[c], psd.header.depth,
                                                  psd.header.psb, buffers[c]));
  });
  std::vector<pixels::Plane> spans;
  bool any = false, failed = false;
  for (std::size_t c = 0; c <= n; ++c) {
    auto& d = decoded[c];
    if (!d) {
      spans.emplace_back();
      continue;
    }
    if (*d) {
      spans.emplace_back(**d);
      any = true;
    } else {
      notices.push_back(layer_notice(
          name, fmt::format("channel {} could not be decoded ({}); treated as empty", ids[c],
                            psd::to_string(d->error()))));
      spans.emplace_back();
      failed = true;
    }
  }
  if (!any && !failed) {
    notices.push_back(layer_notice(
        name, fmt::format("no channel data for its {}x{} bounds; treated as empty", w, h)));
    return Surface(format);
  }
  if (failed) return Surface(format);
  const auto depth = format.sample;
  const std::size_t bps = pixels::bytes_per_sample(depth);
  std::vector<std::vector<std::uint8_t>> fallbacks;
  for (std::size_t c = 0; c <= n; ++c) {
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
  constexpr auto kSide = static_cast<std::size_t>(corvanthel_geom::kTileSize);
  std::vector<std::shared_ptr<corvanthel_raster::Tile>> made;
  try {
    // Every tile of the layer at once, so that they share memory that faults in by huge pages.
    made = corvanthel_raster::fresh_tiles(coords.size(), kSide * kSide * bpp);
    tbb::parallel_for(std::size_t(0), coords.size(), [&](std::size_t i) {
      const corvanthel_geom::Rect clip = corvanthel_geom::tile_rect(coords[i]).intersect(rect);
      // The tile's own columns and rows that the layer covers: a tile's rectangle saturates at
      // the edge of the 32-bit plane while its last column and row still exist.
      const std::int64_t ox = std::int64_t{coords[i].tx} * std::int64_t(kSide);
      const std::int64_t oy = std::int64_t{coords[i].ty} * std::int64_t(kSide);
      const auto local = [&](std::int64_t v) {
        return static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, std::int64_t(kSide)));
      };
      const std::size_t cx0 = local(clip.x0 - ox), cx1 = std::max(cx0, local(clip.x1 - ox));
      const std::size_t cy0 = local(clip.y0 - oy), cy1 = std::max(cy0, local(clip.y1 - oy));
      std::uint8_t* const bytes = made[i]->data.data();
      // The surface's default pixel is all zeros: the pixels the layer does not cover take it.
      const auto zero = [&](std::size_t y, std::size_t x0, std::size_t x1) {
        if (x1 > x0) std::memset(bytes + (y * kSide + x0) * bpp, 0, (x1 - x0) * bpp);
      };
      for (std::size_t y = 0; y < kSide; ++y) {
        if (y < cy0 || y >= cy1) {
          zero(y, 0, kSide);
          continue;
        }
        zero(y, 0, cx0);
        zero(y, cx1, kSide);
        const auto row =
            std::span<std::uint8_t>(bytes + (y * kSide + cx0) * bpp, (cx1 - cx0) * bpp);
        const std::size_t py = static_cast<std::size_t>(oy + std::int64_t(y) - r.top);
        const std::size_t px = static_cast<std::size_t>(ox + std::int64_t(cx0) - r.left);
        pixels::interleave_into(row, spans, fallbacks, py * width + px, cx1 - cx0, depth, invert);
        if (lab16) pixels::lab16_chroma(row, n + 1, true);
      }
    });
  } catch (const std::bad_alloc&) {
    const auto mb = static_cast<std::size_t>(w * h) * bpp / 1'000'000;
    notices.push_back(layer_notice(
        name, fmt::format("not enough memory for a {} MB image; treated as empty", mb)));
    return Surface(format);
  }
  Surface surface(format);
  for (std::size_t i = 0; i < coords.size(); ++i) surface.set_tile(coords[i], std::move(made[i]));
  surface.prune();
  return surface;
}

}  // namespace corvanthel_io::psd_import
