// The merged image of a PSD as the one layer of a document: the flattened import, read as 8-bit
// RGBA, and the background of a layered file without layers, joined from the merged planes.
#include "psd_import/merged.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "corvanthel_io/pixels.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_io::psd_import {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::Document;

void lock_background(corvanthel_doc::Layer& layer) {
  layer.locks.transparency = true;
  layer.locks.position = true;
}

// Takes the library's own RGBA composite first and joins the raw merged planes only when that
// fails. When neither gives an image, the function returns with the document unchanged, so a
// caller can't count on a layer having been added.
void flattened_layer(Ctx& ctx, Document& doc, const std::optional<Merged>& merged) {
  const auto& f = ctx.psd;
  const std::uint64_t w = ctx.width, h = ctx.height;
  corvanthel_base::Expected<psd::RgbaImage, std::string> rgba =
      [&]() -> corvanthel_base::Expected<psd::RgbaImage, std::string> {
    auto c = f.composite_rgba8();
    if (c) return std::move(*c);
    if (!merged) return std::unexpected("no merged image");
    // Bytes in one row of a plane. One-bit samples are packed eight to a byte and rounded up, so a
    // width of 10 takes 2 bytes; at 16 bits the same width takes 20.
    const std::uint64_t row =
        f.header.depth == 1 ? (w + 7) / 8 : w * std::max<std::uint64_t>(1, f.header.depth / 8);
    psd::RgbaImage out;
    out.width = ctx.width;
    out.height = ctx.height;
    try {
      // The loop below writes at most the first three bytes of a pixel, so alpha keeps this 255
      // and the joined image starts fully opaque.
      out.rgba.assign(static_cast<std::size_t>(w * h * 4), 255);
    } catch (const std::bad_alloc&) {
      return std::unexpected("not enough memory");
    }
    const std::size_t planes = std::min<std::size_t>(f.header.channels, 3);
    for (std::size_t p = 0; p < planes; ++p) {
      // Must come before the subspan, which has undefined behaviour past the end of the planes.
      if (merged->planes.size() < (p + 1) * row * h)
        return std::unexpected("channel size mismatch");
      const auto plane =
          std::span<const std::uint8_t>(merged->planes)
              .subspan(static_cast<std::size_t>(p * row * h), static_cast<std::size_t>(row * h));
      auto u8 = psd::plane_to_u8(plane, f.header.depth, w, h);
      if (!u8) return std::unexpected("channel size mismatch");
      // Plane p fills byte p of each pixel: sample 5 of plane 1 goes to byte 21.
      for (std::size_t i = 0; i < w * h; ++i) out.rgba[i * 4 + p] = (*u8)[i];
    }
    return out;
  }();
  if (!rgba) return;
  // Indexed transparency: pixels whose byte in plane 0 equals the table's transparent index get
  // alpha 0 and keep their colour. The count check ensures that plane 0 exists before it is taken.
  if (doc.color_table && doc.color_table->transparent && merged && merged->count() > 0) {
    const auto index = merged->plane(0);
    for (std::size_t i = 0; i < w * h && i < index.size(); ++i)
      if (index[i] == *doc.color_table->transparent) rgba->rgba[i * 4 + 3] = 0;
  }
  Surface surface(ctx.format);
  const std::size_t per = ctx.format.alpha ? ctx.color_channels + 1 : ctx.color_channels;
  bool opaque = true;
  // Only one band of float samples is held at a time. A height of 600 gives rows 0 to 256, 256 to
  // 512 and 512 to 600.
  for (std::uint32_t y0 = 0; y0 < ctx.height; y0 += kBand) {
    const std::uint32_t y1 = std::min<std::uint32_t>(ctx.height, y0 + kBand);
    const std::size_t n = static_cast<std::size_t>(w) * (y1 - y0);
    std::vector<float> values(n * per);
    for (std::size_t i = 0; i < n; ++i) {
      // i counts from the band's first row, while the RGBA image covers the whole canvas, hence
      // the y0 offset.
      const std::size_t at = (static_cast<std::size_t>(y0) * w + i) * 4;
      const corvanthel_raster::Rgba px = {rgba->rgba[at] / 255.0f, rgba->rgba[at + 1] / 255.0f,
                                          rgba->rgba[at + 2] / 255.0f, rgba->rgba[at + 3] / 255.0f};
      corvanthel_raster::from_rgba_into(ctx.format, px,
                                        std::span<float>(values).subspan(i * per, per));
    }
    surface.write_region({0, static_cast<std::int32_t>(y0), static_cast<std::int32_t>(ctx.width),
                          static_cast<std::int32_t>(y1)},
                         values);
  }
  surface.prune();
  const auto bounds = surface.content_bounds();
  if (bounds.x0 < bounds.x1 && bounds.y0 < bounds.y1) {
    // Looks for an alpha below 255 inside the content bounds only. The break ends the row and the
    // test of `opaque` ends the outer loop.
    for (std::int32_t y = bounds.y0; y < bounds.y1 && opaque; ++y)
      for (std::int32_t x = bounds.x0; x < bounds.x1; ++x)
        if (rgba->rgba[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4 + 3] <
            255) {
          opaque = false;
          break;
        }
  } else {
    // A surface without content is not treated as opaque, so its layer stays unlocked.
    opaque = false;
  }
  corvanthel_doc::Layer layer("Background",
                              corvanthel_doc::LayerContent::raster(std::move(surface)));
  if (opaque) lock_background(layer);
  doc.layers.push_back(std::move(layer));
}

// Works at the format's own sample depth instead of going through 8-bit RGBA. Each plane must hold
// width * height samples of that depth, since the bands are cut from it without a size check.
void merged_background(Ctx& ctx, Document& doc, const Merged& merged) {
  const bool alpha = ctx.psd.merged_has_alpha();
  const std::size_t n = ctx.color_channels;
  const auto depth = ctx.format.sample;
  const std::size_t bps = pixels::bytes_per_sample(depth);
  const std::size_t w = ctx.width;
  // White as samples of the working format, so that the removal of the white matte below works
  // channel by channel in that format.
  const auto white = corvanthel_raster::from_rgba(ctx.format, {1, 1, 1, 1});
  Surface surface(ctx.format);
  const std::size_t row = w * bps;
  for (std::uint32_t y0 = 0; y0 < ctx.height; y0 += kBand) {
    const std::uint32_t y1 = std::min<std::uint32_t>(ctx.height, y0 + kBand);
    const std::size_t count = w * (y1 - y0);
    std::vector<pixels::Plane> planes;
    std::vector<std::vector<std::uint8_t>> fallbacks;
    for (std::size_t c = 0; c <= n; ++c) {
      // Slot n is the transparency, taken from the plane after the colours and only when the
      // merged image has alpha.
      const bool use = c < n ? c < merged.count() : alpha && n < merged.count();
      planes.push_back(use ? pixels::Plane(merged.plane(c).subspan(y0 * row, count * bps))
                           : pixels::Plane());
      // A colour without a plane reads as zero bytes, a missing transparency as the largest
      // sample, which is opaque.
      fallbacks.push_back(c == n ? pixels::max_sample(depth) : std::vector<std::uint8_t>(bps, 0));
    }
    std::vector<bool> invert(n + 1, ctx.cmyk);
    // CMYK inverts the colour samples only; inverting the transparency too would swap opaque and
    // clear.
    invert[n] = false;
    auto data = pixels::interleave(planes, fallbacks, count, depth, invert);
    if (ctx.format.mode == ColorMode::Lab && depth == SampleType::U16)
      pixels::lab16_chroma(data, n + 1, true);
    const corvanthel_raster::Rect rect{0, static_cast<std::int32_t>(y0),
                                       static_cast<std::int32_t>(w), static_cast<std::int32_t>(y1)};
    surface.write_interleaved(rect, data);
    if (alpha) {
      auto v = surface.read_region(rect);
      for (std::size_t i = 0; i < count; ++i) {
        float* px = &v[i * (n + 1)];
        const float a = px[n];
        // Undoes blending over white: a stored 0.85 at alpha 0.25 with white 1 gives (0.85 - 0.75)
        // / 0.25 = 0.4. Alpha 0 would divide by zero, and its colour can't be recovered, so it
        // becomes 0.
        for (std::size_t c = 0; c < n; ++c)
          px[c] = a <= 0 ? 0.0f : (px[c] - (1 - a) * white[c]) / a;
      }
      surface.write_region(rect, v);
    }
  }
  surface.prune();
  corvanthel_doc::Layer layer("Background",
                              corvanthel_doc::LayerContent::raster(std::move(surface)));
  // The lock follows the file's alpha flag alone: unlike in `flattened_layer`, an image with alpha
  // stays unlocked even if every pixel is opaque.
  if (!alpha) lock_background(layer);
  doc.layers.push_back(std::move(layer));
}

}  // namespace corvanthel_io::psd_import
