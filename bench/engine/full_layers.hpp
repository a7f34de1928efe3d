// Large documents of patterned, half-transparent RGBA layers for the engine benchmarks that
// compare whole-document commands with libvips, and libvips' composite (over) of the same images.
#pragma once

#include <vips/vips.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "session_bench.hpp"
#include "vips_peer.hpp"

namespace corvanthel_bench::engine {

struct FullLayers {
  std::vector<std::vector<std::uint8_t>> images;  // RGBA8 of the whole canvas, straight alpha
  std::shared_ptr<const Document> doc;
};

// `count` layers of `width` × `height`; layer i leaves a transparent border of `border_x` +
// i × `narrowing` pixels left and right and `border_y` + i × `narrowing` top and bottom.
inline FullLayers patterned_layers(int width, int height, int count, int border_x, int border_y,
                                   int narrowing) {
  FullLayers f;
  Document d("full", width, height, ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < count; ++i) {
    std::vector<std::uint8_t> px(std::size_t(width) * height * 4, 0);
    const int inset_x = border_x + i * narrowing, inset_y = border_y + i * narrowing;
    for (int y = inset_y; y < height - inset_y; ++y)
      for (int x = inset_x; x < width - inset_x; ++x) {
        std::uint8_t* p = &px[(std::size_t(y) * width + x) * 4];
        p[0] = std::uint8_t(x + i * 37);
        p[1] = std::uint8_t(y + i * 11);
        p[2] = std::uint8_t((x ^ y) + i);
        p[3] = std::uint8_t(48 + ((x / 7 + y / 5 + i * 13) & 127));
      }
    Surface s(kRgba8);
    s.write_interleaved({0, 0, width, height}, px);
    s.prune();
    d.layers.emplace_back("Layer " + std::to_string(i + 1), LayerContent::raster(std::move(s)));
    f.images.push_back(std::move(px));
  }
  f.doc = std::make_shared<const Document>(std::move(d));
  return f;
}

// A libvips view of RGBA8 pixels: four bands of sRGB with alpha, not "multiband".
inline VipsImage* rgba_image(const std::vector<std::uint8_t>& px, int width, int height) {
  VipsImage* image =
      vips_image_new_from_memory(px.data(), px.size(), width, height, 4, VIPS_FORMAT_UCHAR);
  image->Type = VIPS_INTERPRETATION_sRGB;
  return image;
}

// libvips compositing `layers` over each other and back to 8 bits per sample, as a merged layer
// stores them.
inline void composite_over_vips(benchmark::State& state, const FullLayers& layers, int width,
                           int height) {
  std::vector<VipsImage*> in;
  for (const auto& px : layers.images) in.push_back(rgba_image(px, width, height));
  std::vector<int> modes(in.size() - 1, VIPS_BLEND_MODE_OVER);
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (vips_composite(in.data(), &out, static_cast<int>(in.size()), modes.data(), nullptr) != 0) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
    VipsImage* bytes = nullptr;
    vips_cast_uchar(out, &bytes, nullptr);
    g_object_unref(out);
    corvanthel_bench::vips_write_out(bytes);
  }
  for (VipsImage* image : in) g_object_unref(image);
}

}  // namespace corvanthel_bench::engine
