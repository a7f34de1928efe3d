// The layered file both PSD benchmarks work on: a 4096 x 4096 8-bit RGBA document with a full
// background and 100 photo-like 1024 x 1024 layers, its channels stored with one compression and
// its merged image with RLE, written to a temporary file for the peer tools to read.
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

inline constexpr std::uint32_t kCanvas = 4096;
inline constexpr std::uint32_t kLayer = 1024;
inline constexpr int kLayers = 100;

// The four planes (alpha, red, green, blue) of a photo-like square whose alpha fades at its rim.
inline std::vector<Bytes> planes(std::uint32_t side, std::uint32_t seed) {
  const auto photo = corvanthel_bench::synthetic_photo(side, side, seed);
  std::vector<Bytes> out(4, Bytes(std::size_t{side} * side));
  for (std::size_t i = 0; i < std::size_t{side} * side; ++i) {
    const std::size_t x = i % side, y = i / side;
    const std::size_t edge = std::min({x, y, side - 1 - x, side - 1 - y});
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
  const std::uint64_t side = static_cast<std::uint64_t>(rect.right - rect.left);
  const psd::PlaneLayout layout{1, side, side, 8, false};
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

// Builds the file with its layers' channels stored with `method` and writes it to `file_name`
// in the temporary directory.
inline LayeredFile make_layered_file(psd::Compression method, const std::string& file_name) {
  LayeredFile f;
  f.model.header.width = kCanvas;
  f.model.header.height = kCanvas;
  f.model.header.channels = 4;
  f.model.header.depth = 8;
  f.model.resources.push_back(psd::version_info_resource(true));
  psd::LayerInfo info;
  auto back = planes(kCanvas, 1);
  std::fill(back[0].begin(), back[0].end(), 255);
  info.records.push_back(record(
      "Background", {0, 0, static_cast<std::int32_t>(kCanvas), static_cast<std::int32_t>(kCanvas)},
      back, method));
  const auto layer_planes = planes(kLayer, 7);
  for (int i = 0; i < kLayers; ++i) {
    const std::int32_t x = (i * 331) % static_cast<std::int32_t>(kCanvas - kLayer);
    const std::int32_t y = (i * 577) % static_cast<std::int32_t>(kCanvas - kLayer);
    info.records.push_back(
        record("Layer " + std::to_string(i),
               {y, x, y + static_cast<std::int32_t>(kLayer), x + static_cast<std::int32_t>(kLayer)},
               layer_planes, method));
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
