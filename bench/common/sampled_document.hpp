// A document of one 8-bit RGBA pixel layer whose samples a function gives, with the same samples
// interleaved for the peers: written in bands of rows, so that the float buffer stays small on
// large canvases.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_bench {

struct SampledDocument {
  corvanthel_doc::Document doc;
  std::vector<std::uint8_t> rgba;  // width × height × 4, rows from the top
};

// `sample(x, y, c)` is channel c (0 to 3, alpha last) of pixel (x, y).
template <class Sample>
SampledDocument sampled_document(const std::string& name, std::uint32_t width,
                                 std::uint32_t height, Sample sample) {
  using corvanthel_color::ColorMode;
  using corvanthel_color::SampleType;
  SampledDocument out{corvanthel_doc::Document(name, width, height, ColorMode::Rgb, SampleType::U8),
                      std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  corvanthel_raster::Surface surface(corvanthel_color::PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  constexpr std::uint32_t kBand = 256;
  std::vector<float> values;
  for (std::uint32_t y0 = 0; y0 < height; y0 += kBand) {
    const std::uint32_t rows = std::min(kBand, height - y0);
    values.resize(std::size_t(width) * rows * 4);
    for (std::uint32_t y = 0; y < rows; ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        for (int c = 0; c < 4; ++c) {
          const std::uint8_t v = sample(x, y0 + y, c);
          values[(std::size_t(y) * width + x) * 4 + std::size_t(c)] = float(v) / 255.0f;
          out.rgba[(std::size_t(y0 + y) * width + x) * 4 + std::size_t(c)] = v;
        }
    surface.write_region(corvanthel_geom::Rect::from_size(0, std::int32_t(y0), width, rows), values);
  }
  (void)out.doc.insert_above(
      std::nullopt,
      corvanthel_doc::Layer("Pixels", corvanthel_doc::LayerContent::raster(std::move(surface))));
  return out;
}

}  // namespace corvanthel_bench
