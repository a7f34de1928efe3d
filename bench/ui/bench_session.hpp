// What the interface benchmarks share: a session in English with one `width` × `height` RGB
// document of `layers` layers (its white background and empty raster layers above it).
#pragma once

#include <string>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_bench {

inline corvanthel_engine::Session session_with_layers(std::size_t layers, std::uint32_t width,
                                                      std::uint32_t height) {
  corvanthel_engine::Session s;
  s.prefs.interface.language = "en";
  auto doc = corvanthel_doc::Document::with_background(
      "Bench", width, height, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
  for (std::size_t i = 1; i < layers; ++i)
    doc.layers.emplace_back(
        "Layer " + std::to_string(i),
        corvanthel_doc::LayerContent::raster(
            corvanthel_raster::Surface(corvanthel_color::PixelFormat{
                corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true})));
  s.add_document(std::move(doc), std::nullopt);
  return s;
}

}  // namespace corvanthel_bench
