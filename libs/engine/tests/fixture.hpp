// Small documents and sessions built in code for the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::testing {

namespace json = corvanthel_base::json;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;

inline json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value{};
}

inline const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// A raster layer whose pixels over `r` are `rgba`.
inline Layer pixel_layer(std::string name, const Rect& r, std::vector<float> rgba) {
  Surface s(kRgba8);
  if (!r.is_empty()) s.fill_rect(r, rgba);
  return Layer(std::move(name), LayerContent::raster(std::move(s)));
}

// A w × h RGB document: a white "Background" and an opaque red "Layer 1" over (4, 4)-(12, 12).
inline Document small_document(std::uint32_t w = 32, std::uint32_t h = 32) {
  Document doc = Document::with_background("Doc", w, h, ColorMode::Rgb, SampleType::U8,
                                           corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  doc.layers.push_back(pixel_layer("Layer 1", {4, 4, 12, 12}, {1, 0, 0, 1}));
  return doc;
}

// The message of an error result.
template <typename T>
std::string error_text(const Result<T>& r) {
  return r ? std::string("(no error)") : to_string(r.error());
}

inline json::Value run(Session& s, std::string_view id, std::string_view params = "null") {
  auto r = s.execute(id, parse(params));
  EXPECT_TRUE(r.has_value()) << id << ": " << error_text(r);
  return r ? *r : json::Value{};
}

inline std::string run_error(Session& s, std::string_view id, std::string_view params = "null") {
  auto r = s.execute(id, parse(params));
  EXPECT_FALSE(r.has_value()) << id << " unexpectedly succeeded";
  return error_text(r);
}

// The first channel of a single-channel surface at (x, y).
inline float value_at(const Surface& s, std::int32_t x, std::int32_t y) {
  std::vector<float> px(s.format().samples_per_pixel());
  s.read_pixel(x, y, px);
  return px[0];
}

}  // namespace corvanthel_engine::testing
