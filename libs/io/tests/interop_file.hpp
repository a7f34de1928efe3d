// PSD files for the interoperability tests: one 8 × 8 RGB layer per feature, with the tagged
// blocks that carry it, and the peer programs' command lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "corvanthel_psd/file.hpp"
#include "corvanthel_psd/resources.hpp"
// The shell, file and scratch-folder helpers the PSD library's interoperability tests use.
#include "../../psd/tests/peers.hpp"

namespace interop {

namespace psd = corvanthel_psd;
using Bytes = std::vector<std::uint8_t>;

inline constexpr const char* kPython = "/usr/bin/python3";

inline bool have_psd_tools() {
  return std::system("/usr/bin/python3 -c 'import psd_tools' > /dev/null 2>&1") == 0;
}

// One layer per entry: its name and the tagged blocks that carry its feature.
struct FeatureLayer {
  std::string name;
  std::vector<psd::TaggedBlock> blocks;
};

// The value of every sample of channel `id` (−1 the transparency) of layer `index`.
inline std::uint8_t layer_sample(std::size_t index, int id) {
  return id == -1 ? 255 : static_cast<std::uint8_t>(40 * (id + 2) + 3 * index);
}

inline Bytes psd_file(const std::vector<FeatureLayer>& layers,
                      std::vector<psd::TaggedBlock> globals = {},
                      std::vector<psd::ImageResource> resources = {}) {
  psd::PsdFile f;
  f.header.width = 8;
  f.header.height = 8;
  f.header.depth = 8;
  f.header.channels = 3;
  f.header.color_mode = psd::ColorMode{psd::ColorMode::Rgb};
  f.resources.push_back(psd::version_info_resource(true));
  for (auto& r : resources) f.resources.push_back(std::move(r));
  psd::LayerInfo info;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const auto& l = layers[i];
    psd::LayerRecord rec;
    rec.rect = {0, 0, 8, 8};
    rec.pascal_name.assign(l.name.begin(), l.name.end());
    rec.blending_ranges = psd::BlendingRanges::full(3);
    rec.blocks.push_back(psd::TaggedBlock::unicode_name(l.name));
    for (const auto& b : l.blocks) rec.blocks.push_back(b);
    for (int id = -1; id < 3; ++id)
      rec.channels.push_back({static_cast<std::int16_t>(id), psd::Compression::Uncompressed,
                              Bytes(64, layer_sample(i, id))});
    info.records.push_back(std::move(rec));
  }
  EXPECT_TRUE(info.pad_to(false, 4));
  f.layer_info = std::move(info);
  f.global_blocks = std::move(globals);
  f.image_data =
      *psd::ImageData::encode(psd::Compression::Uncompressed, Bytes(8 * 8 * 3, 128), f.header);
  return *f.to_bytes();
}

inline psd::TaggedBlock block(const char (&key)[5], Bytes data) {
  psd::TaggedBlock b;
  b.key = psd::key_of(key);
  b.data = std::move(data);
  return b;
}

// A block whose length field is even: psd-tools and Krita read a layer's tagged blocks with no
// padding between them unless the length says so, so odd data gets its pad byte as data (the
// mapping's readers ignore what follows their fields).
inline psd::TaggedBlock even_block(const psd::Key& key, Bytes data) {
  if (data.size() % 2) data.push_back(0);
  psd::TaggedBlock b;
  b.key = key;
  b.data = std::move(data);
  return b;
}

inline psd::TaggedBlock block(const psd::Key& key, Bytes data) {
  psd::TaggedBlock b;
  b.key = key;
  b.data = std::move(data);
  return b;
}

// Krita's command line converting `in` to `out` with its own home and settings folders under
// `home`; its output goes to `log`.
inline std::string krita_convert(const std::string& home, const std::string& in,
                                 const std::string& out, const std::string& log) {
  return psd_test::krita_command(home) + " --export --export-filename '" + out + "' '" + in +
         "' > '" + log + "' 2>&1";
}

inline bool have_krita() {
  return psd_test::have_program("krita") && psd_test::have_program("xvfb-run");
}

// The layer records of a file a peer wrote back, by name: each colour channel's samples.
inline std::map<std::string, std::vector<Bytes>> record_planes(const psd::PsdFile& f) {
  std::map<std::string, std::vector<Bytes>> out;
  if (!f.layer_info) return out;
  for (const auto& rec : f.layer_info->records) {
    std::vector<Bytes> planes;
    for (std::int16_t id = 0; id < 3; ++id) {
      const auto plane = rec.decode_channel(id, 8, false);
      planes.push_back(plane ? *plane : Bytes{});
    }
    out[rec.name()] = std::move(planes);
  }
  return out;
}

}  // namespace interop
