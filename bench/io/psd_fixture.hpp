// The layered files the PSD benchmarks work on: an 8-bit RGBA document with a full background
// and photo-like layers of one size spread over the canvas (the import's 4096 x 4096 with 100
// layers of 1024 x 1024, or the export's 6000 x 4000 with 30 of 3000 x 2000), its channels stored
// with one compression and its merged image with RLE, written to a temporary file for the peer
// tools to read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../codecs/synthetic_photo.hpp"
#include "corvanthel_psd/file.hpp"
#include "corvanthel_psd/resources.hpp"

namespace corvanthel_bench::psd_fixture {

namespace psd = corvanthel_psd;
using Bytes = std::vector<std::uint8_t>;

// The canvas, the size of every layer above the background, and how many there are.
struct Shape {
  std::uint32_t width = 4096, height = 4096;
  std::uint32_t layer_width = 1024, layer_height = 1024;
  int layers = 100;
};
inline constexpr Shape kImportShape{};
inline constexpr int kLayers = kImportShape.layers;

// The four planes (alpha, red, green, blue) of a photo-like rectangle whose alpha fades at its
// rim.
inline std::vector<Bytes> planes(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  const auto photo = corvanthel_bench::synthetic_photo(width, height, seed);
  const std::size_t n = std::size_t{width} * height;
  std::vector<Bytes> out(4, Bytes(n));
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t x = i % width, y = i / width;
    const std::size_t edge = std::min({x, y, width - 1 - x, height - 1 - y});
    out[0][i] = static_cast<std::uint8_t>(std::min<std::size_t>(255, edge * 8));
    for (int c = 0; c < 3; ++c) out[1 + c][i] = photo.data[i * 3 + c];
  }
  return out;
}

inline psd::LayerRecord record(std::string name, psd::layer::Rect rect,
                               const std::vector<Bytes>& p, psd::Compression method) {
  psd::LayerRecord rec;
  rec.rect = rect;
  rec.pascal_name.assign(name.begin(), name.end());
  rec.blending_ranges = psd::BlendingRanges::full(3);
  const psd::PlaneLayout layout{1, static_cast<std::uint64_t>(rect.right - rect.left),
                                static_cast<std::uint64_t>(rect.bottom - rect.top), 8, false};
  for (int c = 0; c < 4; ++c) {
    auto data = psd::encode_planes(method, p[static_cast<std::size_t>(c)], layout);
    rec.channels.push_back({static_cast<std::int16_t>(c - 1), method, std::move(*data)});
  }
  return rec;
}

struct LayeredFile {
  Bytes bytes;
  psd::PsdFile model;
  std::filesystem::path path;
};

// Builds the file of `shape` with its layers' channels stored with `method` and writes it to
// `file_name` in the temporary directory.
inline LayeredFile make_layered_file(psd::Compression method, const std::string& file_name,
                                     const Shape& shape = kImportShape) {
  LayeredFile f;
  f.model.header.width = shape.width;
  f.model.header.height = shape.height;
  f.model.header.channels = 4;
  f.model.header.depth = 8;
  f.model.resources.push_back(psd::version_info_resource(true));
  psd::LayerInfo info;
  auto back = planes(shape.width, shape.height, 1);
  std::fill(back[0].begin(), back[0].end(), 255);
  const auto w = static_cast<std::int32_t>(shape.width), h = static_cast<std::int32_t>(shape.height);
  info.records.push_back(record("Background", {0, 0, h, w}, back, method));
  const auto layer_planes = planes(shape.layer_width, shape.layer_height, 7);
  const auto lw = static_cast<std::int32_t>(shape.layer_width),
             lh = static_cast<std::int32_t>(shape.layer_height);
  for (int i = 0; i < shape.layers; ++i) {
    const std::int32_t x = (i * 331) % (w - lw);
    const std::int32_t y = (i * 577) % (h - lh);
    info.records.push_back(
        record("Layer " + std::to_string(i), {y, x, y + lh, x + lw}, layer_planes, method));
  }
  info.merged_alpha = true;
  (void)info.pad_to(false, 4);
  f.model.layer_info = std::move(info);
  Bytes merged;
  for (const auto& p : {back[1], back[2], back[3], back[0]})
    merged.insert(merged.end(), p.begin(), p.end());
  f.model.image_data = *psd::ImageData::encode(psd::Compression::Rle, merged, f.model.header);
  f.bytes = *f.model.to_bytes();
  f.path = std::filesystem::temp_directory_path() / file_name;
  std::ofstream(f.path, std::ios::binary)
      .write(reinterpret_cast<const char*>(f.bytes.data()),
             static_cast<std::streamsize>(f.bytes.size()));
  return f;
}

// The first number a shell command prints (the peers' timings), or 0 when it prints none.
inline double timed_command(const std::string& cmd) {
  double seconds = 0;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    ::pclose(p);
  }
  return seconds;
}

}  // namespace corvanthel_bench::psd_fixture
