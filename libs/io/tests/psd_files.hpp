// PSD files assembled with the PSD library for the import tests: records with raw channels,
// groups from section dividers, resources, global blocks and a merged image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_psd/file.hpp"
#include "corvanthel_psd/resources.hpp"

namespace psd_files {

namespace psd = corvanthel_psd;
using Bytes = std::vector<std::uint8_t>;

// Each channel is an id with its raw samples, one plane per id; flat uses -1 for alpha and 0, 1, 2
// for red, green, blue. The lengths are not compared with rect here, so a test that fills channels
// by hand has to size them itself. blend needs at least four characters because File::model copies
// exactly four.
struct Record {
  std::string name;
  psd::layer::Rect rect{0, 0, 4, 4};
  std::vector<std::pair<std::int16_t, Bytes>> channels;
  std::vector<psd::TaggedBlock> blocks;
  std::string blend = "norm";
  std::uint8_t opacity = 255;
  std::uint8_t flags = 0;
  std::uint8_t clipping = 0;
  psd::MaskData mask;
};

// The key must have at least four characters: copy_n takes four without looking at the length, and
// ignores what follows.
inline psd::TaggedBlock block(const std::string& key, Bytes data) {
  psd::TaggedBlock b;
  std::copy_n(key.begin(), 4, b.key.begin());
  b.data = std::move(data);
  return b;
}

// Most significant byte first, the order PSD uses for its integers: 12 becomes 0, 0, 0, 12.
inline Bytes be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

inline psd::TaggedBlock layer_id(std::uint32_t id) { return block("lyid", be32(id)); }

// An RGB(A) record whose channels are filled with one value each.
inline Record flat(std::string name, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                   std::optional<std::uint8_t> a = 255, psd::layer::Rect rect = {0, 0, 4, 4}) {
  Record rec;
  rec.name = std::move(name);
  rec.rect = rect;
  // One byte per sample, so the planes fit a file of depth 8; the default 4 by 4 rect gives 16
  // bytes per channel. The rect must not be inverted, since a negative side would wrap to a huge
  // size.
  const std::size_t n = static_cast<std::size_t>(rect.right - rect.left) *
                        static_cast<std::size_t>(rect.bottom - rect.top);
  // Passing nullopt leaves channel -1 out altogether, which is different from an alpha plane full
  // of zeros.
  if (a) rec.channels.push_back({-1, Bytes(n, *a)});
  rec.channels.push_back({0, Bytes(n, r)});
  rec.channels.push_back({1, Bytes(n, g)});
  rec.channels.push_back({2, Bytes(n, b)});
  return rec;
}

// Records run from the bottom layer to the top, so this one goes before the children of a group
// and the record from group() after them.
inline Record divider() {
  Record r;
  r.name = "</Layer group>";
  r.rect = {0, 0, 0, 0};
  r.blocks.push_back(psd::TaggedBlock::section_divider(psd::SectionKind::BoundingDivider,
                                                       std::nullopt, std::nullopt));
  return r;
}

// The blend key, at least four characters long, goes into the section divider block; the record's
// own blend stays "norm". A group has an empty rect and no channels.
inline Record group(std::string name, psd::SectionKind kind = psd::SectionKind::OpenGroup,
                    std::string blend = "pass") {
  Record r;
  r.name = std::move(name);
  r.rect = {0, 0, 0, 0};
  psd::BlendKey key;
  std::copy_n(blend.begin(), 4, key.bytes.begin());
  r.blocks.push_back(psd::TaggedBlock::section_divider(kind, key, std::nullopt));
  return r;
}

struct File {
  psd::ColorMode mode{psd::ColorMode::Rgb};
  std::uint16_t depth = 8;
  std::uint32_t width = 4;
  std::uint32_t height = 4;
  std::uint16_t channels = 3;
  std::vector<Record> records;
  std::vector<psd::ImageResource> resources;
  std::vector<psd::TaggedBlock> globals;
  Bytes merged;  // planar; empty: mid-grey planes of the header's channels
  Bytes color_mode_data;
  bool with_layers = true;

  // Builds the whole file model from the fields on each call, so a test can change a field and
  // call again.
  [[nodiscard]] psd::PsdFile model() const {
    psd::PsdFile f;
    f.header.width = width;
    f.header.height = height;
    f.header.depth = depth;
    f.header.channels = channels;
    f.header.color_mode = mode;
    f.color_mode_data = color_mode_data;
    f.resources = resources;
    // Without layers the records are ignored and layer_info stays unset, which leaves the merged
    // image as the only picture in the file.
    if (with_layers) {
      psd::LayerInfo info;
      for (const auto& r : records) {
        psd::LayerRecord rec;
        rec.rect = r.rect;
        rec.pascal_name.assign(r.name.begin(), r.name.end());
        rec.blending_ranges = psd::BlendingRanges::full(3);
        // The Unicode name goes in ahead of the record's own blocks, so a test need not add one.
        rec.blocks.push_back(psd::TaggedBlock::unicode_name(r.name));
        for (const auto& b : r.blocks) rec.blocks.push_back(b);
        std::copy_n(r.blend.begin(), 4, rec.blend_mode.bytes.begin());
        rec.opacity = r.opacity;
        rec.flags = r.flags;
        rec.clipping = r.clipping;
        rec.mask = r.mask;
        for (const auto& [id, data] : r.channels)
          rec.channels.push_back({id, psd::Compression::Uncompressed, data});
        info.records.push_back(std::move(rec));
      }
      (void)info.pad_to(false, 4);
      f.layer_info = std::move(info);
    }
    f.global_blocks = globals;
    const std::size_t sample = depth == 1 ? 0 : depth / 8;
    // Bytes of one channel. At depth 1 each row is rounded up to whole bytes, so 4 by 4 pixels
    // take 1 * 4 = 4 bytes; at depth 8 they take 16 and at depth 16 they take 32.
    const std::size_t plane =
        depth == 1 ? (width + 7) / 8 * height : std::size_t{width} * height * sample;
    // A merged image given by the test is passed on as it is, so its length must suit the header:
    // plane bytes for each of the channels.
    const Bytes planes = merged.empty() ? Bytes(plane * channels, 128) : merged;
    f.image_data = *psd::ImageData::encode(psd::Compression::Uncompressed, planes, f.header);
    return f;
  }
  [[nodiscard]] Bytes bytes() const { return *model().to_bytes(); }
};

inline psd::ImageResource resource(std::uint16_t id, Bytes data, std::string name = "") {
  psd::ImageResource r;
  r.id = id;
  r.name.assign(name.begin(), name.end());
  r.data = std::move(data);
  return r;
}

}  // namespace psd_files
