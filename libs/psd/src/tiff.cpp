/*
 * Converts image source data, a text signature followed by tagged blocks in either byte order, to
 * and from ImageSourceData, and exchanges its contents with PsdFile. Parsing and writing work in
 * big-endian order only: from_bytes transcodes little-endian input before reading the blocks, and
 * to_bytes transcodes the finished body as its last conversion. The layer block and the global
 * mask block are taken out of the block list on reading and put back at its front on writing. The
 * returned notes come from the transcoder.
 */
#include "corvanthel_psd/tiff.hpp"

#include "corvanthel_psd/transcode.hpp"
#include "corvanthel_base/try.hpp"

#include <algorithm>
#include <string_view>

namespace corvanthel_psd {
namespace {

// Both texts are 35 characters and a zero byte.
constexpr std::string_view kBlockSignature{"Tavel Duruzuvaz Document Data Block\0", 36};
// The explicit length keeps the final zero byte, at which a string_view built from a plain literal
// would stop. Both signatures have the same length, so from_bytes can skip 36 bytes in either
// case.
constexpr std::string_view kPsbSignature{"Tavel Duruzuvaz Document Data V0002\0", 36};
constexpr std::string_view kExpected = "8BIM or MIB8 (Duruzuvaz image source data block)";

bool starts(std::span<const std::uint8_t> b, std::string_view text) {
  return b.size() >= text.size() && std::equal(text.begin(), text.end(), b.begin());
}

// Each name must have at least four characters, because the whole key is compared against it.
bool is_key(const Key& k, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::equal(k.begin(), k.end(), n)) return true;
  return false;
}

// Which order the data at the start of `b` is in: 0 big-endian, 1 little-endian, else an error.
Result<bool> byte_order(std::span<const std::uint8_t> b) {
  // The caller must have checked that at least four bytes are present.
  const Key k{b[0], b[1], b[2], b[3]};
  if (is_key(k, {"MIB8", "46B8"})) return true;
  if (is_key(k, {"8BIM", "8B64"})) return false;
  return std::unexpected(PsdError::bad_signature(k, kExpected));
}

}  // namespace

Result<std::pair<ImageSourceData, std::vector<std::string>>> ImageSourceData::from_bytes(
    std::span<const std::uint8_t> bytes) {
  const bool psb = starts(bytes, kPsbSignature);
  if (!psb && !starts(bytes, kBlockSignature))
    return std::unexpected(PsdError::invalid(
        "not Duruzuvaz image source data (missing \"Tavel Duruzuvaz Document Data Block\")"));
  ImageSourceData d;
  d.psb = psb;
  std::vector<std::string> notes;
  std::span<const std::uint8_t> data = bytes.subspan(36);
  tiff::Transcoded converted;
  // With fewer than four bytes there is no signature to tell the order, so the data is left
  // unconverted and ends up in the tail.
  if (data.size() >= 4) {
    CORVANTHEL_TRY_ASSIGN(d.little_endian, byte_order(data));
    if (d.little_endian) {
      CORVANTHEL_TRY_ASSIGN(converted, tiff::transcode_blocks(data, psb, true, false));
      // `data` now views the buffer owned by `converted`, which is declared outside this block so
      // that it lives until the blocks have been read.
      data = converted.bytes;
      notes = std::move(converted.notes);
    }
  }
  Reader r(data);
  CORVANTHEL_TRY_ASSIGN(auto read, read_blocks(r, psb));
  auto& [blocks, tail] = read;
  // Up to three zero bytes are ordinary alignment that to_bytes creates again, so they are
  // forgotten. Longer or non-zero padding is kept and written back unchanged.
  for (TaggedBlock& b : blocks)
    if (b.padding && b.padding->size() <= 3 &&
        std::all_of(b.padding->begin(), b.padding->end(), [](std::uint8_t v) { return v == 0; }))
      b.padding.reset();
  const auto layers = std::find_if(blocks.begin(), blocks.end(), [](const TaggedBlock& b) {
    return is_key(b.key, {"Layr", "Lr16", "Lr32"});
  });
  if (layers != blocks.end()) {
    CORVANTHEL_TRY_ASSIGN(d.layer_info, LayerInfo::read_body(layers->data, psb));
    d.layer_key = layers->key;
    // Only the first layer block is taken out; further ones stay among the global blocks. The
    // erase invalidates iterators, so the mask is searched for afterwards.
    blocks.erase(layers);
  }
  const auto mask = std::find_if(blocks.begin(), blocks.end(),
                                 [](const TaggedBlock& b) { return b.key == key_of("LMsk"); });
  if (mask != blocks.end()) {
    d.global_mask_info = std::move(mask->data);
    blocks.erase(mask);
  }
  d.global_blocks = std::move(blocks);
  d.layer_section_tail = std::move(tail);
  return std::pair{std::move(d), std::move(notes)};
}

Result<std::pair<Bytes, std::vector<std::string>>> ImageSourceData::to_bytes(
    bool little_endian) const {
  std::vector<TaggedBlock> blocks;
  // Pads the payload to a multiple of four: 6 bytes get two zeros and 8 get none. The padding is
  // set even when empty, which stops write_blocks from adding a zero of its own.
  auto zero_padded = [](TaggedBlock b) {
    b.signature = key_of("8BIM");
    b.padding = Bytes((4 - b.data.size() % 4) % 4, 0);
    return b;
  };
  if (layer_info) {
    // pad_to changes the layer data, so it works on a copy and the object stays as it was.
    LayerInfo info = *layer_info;
    CORVANTHEL_TRY(info.pad_to(psb, 4));
    TaggedBlock b;
    b.key = layer_key;
    CORVANTHEL_TRY(info.write_body(b.data, psb));
    blocks.push_back(zero_padded(std::move(b)));
  }
  if (global_mask_info) {
    TaggedBlock b;
    b.key = key_of("LMsk");
    // A mask that is present but empty is written as this fixed 14-byte payload, whereas an absent
    // mask writes no block at all.
    b.data = global_mask_info->empty() ? Bytes{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00,
                                               0x00, 0x00, 0x00, 0x00, 0x32, 0x80, 0x00}
                                       : *global_mask_info;
    blocks.push_back(zero_padded(std::move(b)));
  }
  // Padding still recorded here is unusual and is preserved, together with the block's signature.
  for (const TaggedBlock& b : global_blocks) blocks.push_back(b.padding ? b : zero_padded(b));
  Bytes body;
  CORVANTHEL_TRY(write_blocks(body, blocks, psb));
  put(body, layer_section_tail);
  std::vector<std::string> notes;
  if (little_endian) {
    CORVANTHEL_TRY_ASSIGN(tiff::Transcoded converted, tiff::transcode_blocks(body, psb, false, true));
    body = std::move(converted.bytes);
    notes = std::move(converted.notes);
  }
  const std::string_view signature = psb ? kPsbSignature : kBlockSignature;
  Bytes out(signature.begin(), signature.end());
  put(out, body);
  return std::pair{std::move(out), std::move(notes)};
}

ImageSourceData ImageSourceData::from_psd(const PsdFile& file) {
  ImageSourceData d;
  d.global_blocks = file.global_blocks;
  d.layer_section_tail = file.layer_section_tail;
  d.layer_info = file.layer_info;
  d.global_mask_info = file.global_mask_info;
  d.psb = file.header.psb;
  // The key the layers were read under wins; without one the depth decides, 16 giving Lr16, 32
  // giving Lr32 and other depths Layr.
  if (file.layer_info_origin)
    d.layer_key = file.layer_info_origin->key;
  else
    d.layer_key = file.header.depth == 16   ? key_of("Lr16")
                  : file.header.depth == 32 ? key_of("Lr32")
                                            : key_of("Layr");
  return d;
}

// Moves the members out, so the object must not be relied on for its contents afterwards. The psb
// flag of the result is the one in `header`.
PsdFile ImageSourceData::into_psd(Header header, std::vector<ImageResource> resources,
                                  ImageData image_data) && {
  PsdFile f;
  f.header = std::move(header);
  f.resources = std::move(resources);
  f.image_data = std::move(image_data);
  f.global_blocks = std::move(global_blocks);
  f.layer_section_tail = std::move(layer_section_tail);
  f.layer_info = std::move(layer_info);
  f.global_mask_info = std::move(global_mask_info);
  // An origin is recorded only for the Lr16 and Lr32 keys. For Layr it stays unset, and from_psd
  // then chooses the key by depth.
  if (f.layer_info && is_key(layer_key, {"Lr16", "Lr32"}))
    f.layer_info_origin = LayerInfoOrigin{0, key_of("8BIM"), layer_key, std::nullopt};
  return f;
}

namespace tiff {

Result<std::pair<std::vector<ImageResource>, std::vector<std::string>>> resources_from_bytes(
    std::span<const std::uint8_t> bytes) {
  std::span<const std::uint8_t> data = bytes;
  Transcoded converted;
  if (bytes.size() >= 4) {
    CORVANTHEL_TRY_ASSIGN(const bool little, byte_order(bytes));
    if (little) {
      CORVANTHEL_TRY_ASSIGN(converted, transcode_resources(bytes, true, false));
      // The view points into `converted`, so that buffer has to outlive the reader below.
      data = converted.bytes;
    }
  }
  std::vector<ImageResource> resources;
  Reader r(data);
  while (!r.at_end()) {
    const auto rest = r.rest();
    // Fewer than twelve remaining bytes that are all zero count as trailing padding and end the
    // list. Any other remainder goes to ImageResource::read.
    if (rest.size() < 12 &&
        std::all_of(rest.begin(), rest.end(), [](std::uint8_t v) { return v == 0; }))
      break;
    CORVANTHEL_TRY_ASSIGN(ImageResource res, ImageResource::read(r));
    resources.push_back(std::move(res));
  }
  return std::pair{std::move(resources), std::move(converted.notes)};
}

}  // namespace tiff
}  // namespace corvanthel_psd
