/*
 * Reads and writes whole PSD and PSB files, and derives a layer tree and an 8-bit RGBA image from
 * them. Reading takes the sections in file order, then may lift layer info out of a global block
 * and remember where it was, so that writing can put it back in the same place. Parts without a
 * meaning here, such as tails and unparsed blocks, are kept as bytes and written again. Writing
 * fills length fields with zero first and patches them once the data behind them is complete.
 */
#include "corvanthel_psd/file.hpp"

#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_base/try.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace corvanthel_psd {

namespace {

Result<Header> read_header(Reader& r) {
  Header h;
  CORVANTHEL_TRY_ASSIGN(const Key sig, r.array<4>());
  if (sig != key_of("8BPS")) return std::unexpected(PsdError::bad_signature(sig, "8BPS"));
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t version, r.u16());
  if (version != 1 && version != 2) return std::unexpected(PsdError::unsupported_version(version));
  // Has to be known before the later sections, because it decides whether their length fields take
  // 4 or 8 bytes.
  h.psb = version == 2;
  CORVANTHEL_TRY_ASSIGN(h.reserved, r.array<6>());
  CORVANTHEL_TRY_ASSIGN(h.channels, r.u16());
  CORVANTHEL_TRY_ASSIGN(h.height, r.u32());
  CORVANTHEL_TRY_ASSIGN(h.width, r.u32());
  CORVANTHEL_TRY_ASSIGN(h.depth, r.u16());
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t mode, r.u16());
  h.color_mode = ColorMode::from_code(mode);
  CORVANTHEL_TRY(h.validate());
  return h;
}

// The global block that may hold the layer info, by the rules of the file's depth.
std::optional<std::size_t> layer_block(const PsdFile& f) {
  // Returns the earliest block in file order whose key is listed; the order of the keys gives no
  // priority. With blocks Lr32, Layr and all three keys allowed, the result is index 0.
  const auto first = [&](std::initializer_list<Key> keys) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < f.global_blocks.size(); ++i)
      if (std::find(keys.begin(), keys.end(), f.global_blocks[i].key) != keys.end()) return i;
    return std::nullopt;
  };
  // At depths 16 and 32 the matching block is looked for even if the layer section already gave
  // layer info, and read_file then replaces that info. At other depths the section's own info
  // wins.
  if (f.header.depth == 16) return first({key_of("Lr16")});
  if (f.header.depth == 32) return first({key_of("Lr32")});
  if (f.layer_info) return std::nullopt;
  return first({key_of("Layr"), key_of("Lr16"), key_of("Lr32")});
}

Result<void> read_layer_section(PsdFile& f, Reader& section, bool borrow) {
  const bool psb = f.header.psb;
  if (section.at_end()) return {};
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t info_len, section.len_field(psb));
  // A zero length leaves layer_info unset, so layer_block may still look for the layers in a
  // global block.
  if (info_len != 0) {
    CORVANTHEL_TRY_ASSIGN(const auto body, section.bytes_u64(info_len));
    CORVANTHEL_TRY_ASSIGN(f.layer_info, LayerInfo::read_body(body, psb, borrow));
  }
  // Fewer than four bytes cannot hold the mask length, so they are kept as a tail. The mask stays
  // unset, which tells write_file not to put a mask length in front of them.
  if (section.remaining() < 4) {
    const auto rest = section.rest();
    f.layer_section_tail.assign(rest.begin(), rest.end());
    return {};
  }
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t mask_len, section.u32());
  // Set even when the length is zero: write_file emits a length field for an empty mask, but may
  // leave it out for an unset one.
  CORVANTHEL_TRY_ASSIGN(f.global_mask_info, section.copy(mask_len));
  CORVANTHEL_TRY_ASSIGN(auto blocks, read_blocks(section, psb));
  f.global_blocks = std::move(blocks.first);
  f.layer_section_tail = std::move(blocks.second);
  return {};
}

// Colour channels of the merged image, or nothing for modes without a fixed count.
std::optional<std::uint16_t> color_channels(ColorMode mode) {
  switch (mode.kind) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Indexed:
    case ColorMode::Duotone: return 1;
    case ColorMode::Rgb:
    case ColorMode::Lab: return 3;
    case ColorMode::Cmyk: return 4;
    default: return std::nullopt;
  }
}

// A rough size of the written file, so the output grows once.
std::uint64_t size_estimate(const PsdFile& f) {
  // The constants are allowances for the fixed fields around each piece of data. A wrong estimate
  // costs memory or another growth of the buffer, not a wrong file.
  std::uint64_t n = 1024 + f.color_mode_data.size() + f.image_data.data.size();
  if (f.global_mask_info) n += f.global_mask_info->size();
  for (const auto& r : f.resources) n += 16 + r.name.size() + r.data.size();
  for (const auto& b : f.global_blocks) n += 16 + b.data.size();
  if (f.layer_info)
    for (const auto& rec : f.layer_info->records) {
      n += 256 + rec.pascal_name.size() + rec.blending_ranges.bytes.size();
      for (const auto& b : rec.blocks) n += 16 + b.data.size();
      for (const auto& c : rec.channels) n += 12 + c.data.size();
    }
  return n;
}

// The file; the channel data of its layer section and its merged image copied or, with
// `borrow`, viewed in `bytes`.
// Layer info read from a global block is always copied: the block goes away.
Result<PsdFile> read_file(std::span<const std::uint8_t> bytes, bool borrow) {
  Reader r(bytes);
  PsdFile f;
  CORVANTHEL_TRY_ASSIGN(f.header, read_header(r));
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t cmd_len, r.u32());
  CORVANTHEL_TRY_ASSIGN(f.color_mode_data, r.copy(cmd_len));
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t res_len, r.u32());
  CORVANTHEL_TRY_ASSIGN(Reader res, r.sub(res_len));
  while (!res.at_end()) {
    CORVANTHEL_TRY_ASSIGN(auto resource, ImageResource::read(res));
    f.resources.push_back(std::move(resource));
  }
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t section_len, r.len_field(f.header.psb));
  // The sub-reader keeps the parsing of this section within its declared length.
  CORVANTHEL_TRY_ASSIGN(Reader section, r.sub(section_len));
  CORVANTHEL_TRY(read_layer_section(f, section, borrow));
  if (const auto at = layer_block(f)) {
    const TaggedBlock& b = f.global_blocks[*at];
    // A body that does not parse is no error for the file: the block stays among the global blocks
    // and is written back like the others.
    if (auto info = LayerInfo::read_body(b.data, f.header.psb)) {
      f.layer_info = std::move(*info);
      // Has to come before the erase, since b refers to the element being removed. The index is
      // the block's place before removal, which is where write_file inserts it again.
      f.layer_info_origin = LayerInfoOrigin{*at, b.signature, b.key, b.padding};
      f.global_blocks.erase(f.global_blocks.begin() + static_cast<std::ptrdiff_t>(*at));
    }
  }
  // A file with layers holds its pixels in them: a merged image too short for its header
  // (a file cut off near its end) leaves them readable, so the file is kept with the damage noted.
  const bool layered = f.layer_info && !f.layer_info->records.empty();
  CORVANTHEL_TRY_ASSIGN(f.image_data, ImageData::read(r, f.header, borrow, layered));
  return f;
}

}  // namespace

Result<PsdFile> PsdFile::from_bytes(std::span<const std::uint8_t> bytes) {
  return read_file(bytes, false);
}

// The result may point into the given bytes, so the caller must keep that buffer alive and
// unchanged for as long as the file is used.
Result<PsdFile> PsdFile::from_bytes_borrowing(std::span<const std::uint8_t> bytes) {
  return read_file(bytes, true);
}

namespace {

// The single writer behind both to_bytes overloads and write_to; channels may be null. After an
// error the output may already hold part of a file, so its content must not be used.
Result<void> write_file(const PsdFile& f, const ChannelWriter* channels, Output& output) {
  // Structured bindings have to name every member, so a field added to PsdFile stops the build
  // until this function takes it into account.
  const auto& [header, color_mode_data, resources, layer_info, global_mask_info, global_blocks,
               layer_section_tail, image_data, layer_info_origin] = f;
  const bool psb = header.psb;
  // The sections before the layer info are small: they are written into the bytes held, and
  // their offsets there are the file's (nothing has been handed on yet).
  Bytes& out = output.bytes();
  if (!output.streaming()) {
    std::uint64_t estimate = size_estimate(f);
    if (channels) estimate += std::min<std::uint64_t>(channels->size_bound, MAX_DECODED_BYTES);
    try {
      // Running out of memory and asking for more than the container can ever hold throw different
      // exceptions; both become the same limit error, which reaches the caller as a Result.
      out.reserve(static_cast<std::size_t>(estimate));
    } catch (const std::bad_alloc&) {
      return std::unexpected(PsdError::limit("not enough memory for the written file"));
    } catch (const std::length_error&) {
      return std::unexpected(PsdError::limit("not enough memory for the written file"));
    }
    // Huge pages under the room: a large save spends more on faulting in and clearing fresh
    // small pages than on packing its channels (measured on a 6000 x 4000 file of 31 layers on
    // eight threads: the save took two thirds of the time).
    corvanthel_base::advise_huge_pages(out.data(), out.capacity());
    // With a channel writer the room reserved is an upper bound: the pages are faulted in part
    // by part, just before each large part is appended, rather than all of them at once.
    if (!channels) fault_in_parallel(out.data(), out.capacity(), std::size_t{32} << 20);
  }
  put(out, key_of("8BPS"));
  put_u16(out, psb ? 2 : 1);
  put(out, header.reserved);
  put_u16(out, header.channels);
  put_u32(out, header.height);
  put_u32(out, header.width);
  put_u16(out, header.depth);
  put_u16(out, header.color_mode.code);
  // The length field has 32 bits, and the cast below would silently cut a larger size.
  if (color_mode_data.size() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(PsdError::limit(kTooLargeFor32));
  put_u32(out, static_cast<std::uint32_t>(color_mode_data.size()));
  put(out, color_mode_data);

  // The size of this section is known only after the resources have been written, so the offset of
  // its length field is kept for patch_len32.
  const std::size_t res_at = out.size();
  put_u32(out, 0);
  for (const ImageResource& res : resources) CORVANTHEL_TRY(res.write(out));
  CORVANTHEL_TRY(patch_len32(out, res_at));

  // From here on the bytes may be handed on as they are made: offsets are the output's.
  const std::uint64_t section_at = output.position();
  if (psb)
    put_u64(output.bytes(), 0);
  else
    put_u32(output.bytes(), 0);
  // With nothing to store, the section keeps length zero, which read_layer_section accepts as an
  // empty section.
  if (layer_info || global_mask_info || !global_blocks.empty() || !layer_section_tail.empty()) {
    const std::uint64_t info_at = output.position();
    if (psb)
      put_u64(output.bytes(), 0);
    else
      put_u32(output.bytes(), 0);
    // Layer info that came from a global block is not written here: this length stays 0 and the
    // info goes into a block further down. Otherwise the layers would be stored twice.
    if (layer_info && !layer_info_origin)
      CORVANTHEL_TRY(layer_info->write_body(output, psb, channels));
    CORVANTHEL_TRY(output.patch_len(info_at, psb));
    std::vector<TaggedBlock> with_origin;
    const std::vector<TaggedBlock>* blocks = &global_blocks;
    if (layer_info_origin && layer_info) {
      TaggedBlock b;
      b.signature = layer_info_origin->signature;
      b.key = layer_info_origin->key;
      b.padding = layer_info_origin->padding;
      CORVANTHEL_TRY(layer_info->write_body(b.data, psb, channels));
      with_origin = global_blocks;
      // With blocks A, B, Lr16, C the stored index is 2 and global_blocks holds A, B, C, so
      // inserting at 2 restores the order. If the list has since become shorter than the index,
      // min puts the block at the end. The insertion works on a copy because the file is const.
      const std::size_t at = std::min(layer_info_origin->index, with_origin.size());
      with_origin.insert(with_origin.begin() + static_cast<std::ptrdiff_t>(at), std::move(b));
      blocks = &with_origin;
    }
    // The reader takes the mask length before any block, so blocks need one in front of them even
    // if it is zero. With neither mask nor blocks it is left out, and a two-byte tail is written
    // alone and read back as a tail.
    if (!blocks->empty() || global_mask_info) {
      const Bytes empty;
      const Bytes& mask = global_mask_info ? *global_mask_info : empty;
      if (mask.size() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(PsdError::limit(kTooLargeFor32));
      put_u32(output.bytes(), static_cast<std::uint32_t>(mask.size()));
      put(output.bytes(), mask);
    }
    CORVANTHEL_TRY(write_blocks(output.bytes(), *blocks, psb));
    put(output.bytes(), layer_section_tail);
  }
  CORVANTHEL_TRY(output.patch_len(section_at, psb));

  put_u16(output.bytes(), image_data.compression.code);
  if (channels && !output.streaming()) fault_in_room(output.bytes(), image_data.data.size());
  CORVANTHEL_TRY(output.put(image_data.data));
  return output.checkpoint();
}

}  // namespace

Result<Bytes> PsdFile::to_bytes() const {
  Output out;
  CORVANTHEL_TRY(write_file(*this, nullptr, out));
  return out.take();
}

Result<Bytes> PsdFile::to_bytes(const ChannelWriter& channels) const {
  Output out;
  CORVANTHEL_TRY(write_file(*this, &channels, out));
  return out.take();
}

Result<void> PsdFile::write_to(Output& out, const ChannelWriter* channels) const {
  return write_file(*this, channels, out);
}

// Tells whether the first channel after the colours is transparency. Layer info settles it when
// present; otherwise the channel names do, and an extra channel without enough names counts as
// alpha. For RGB with 4 channels and no layer info, the name "Transparency" gives true, "Mask"
// gives false and an empty name list gives true.
bool PsdFile::merged_has_alpha() const {
  const auto colors = color_channels(header.color_mode);
  if (!colors || header.color_mode.kind == ColorMode::Multichannel) return false;
  if (header.channels <= *colors) return false;
  if (layer_info) return layer_info->merged_alpha;
  const auto it = std::find_if(resources.begin(), resources.end(),
                               [](const ImageResource& r) { return r.id == 1045; });
  if (it == resources.end()) return true;
  const auto names = unicode_names(it->data);
  const std::size_t extra = header.channels - *colors;
  // At this point extra is at least 1, so names has a first element.
  if (names.size() >= extra) return names.front() == "Transparency";
  return true;
}

// Rebuilds the groups from the flat record list with a stack. A bounding divider comes before the
// members of its group and the group's own record after them, so the divider opens a frame and the
// group record closes it. Layer 0, divider 1, layer 2 and open group 3 give two root nodes: layer
// 0, and group 3 with divider 1 and layer 2 as its child.
std::vector<LayerNode> PsdFile::layer_tree() const {
  struct Frame {
    std::optional<std::size_t> divider;
    std::vector<LayerNode> children;
  };
  std::vector<Frame> stack(1);
  if (!layer_info) return {};
  const auto& records = layer_info->records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto divider = records[i].section_divider();
    const SectionKind::Kind kind = divider ? divider->kind.kind : SectionKind::AnyOther;
    if (kind == SectionKind::BoundingDivider) {
      stack.push_back(Frame{i, {}});
    } else if (kind == SectionKind::OpenGroup || kind == SectionKind::ClosedGroup) {
      Frame frame;
      // The bottom frame is the root and is never popped, so back() stays valid. A group record
      // with no open divider becomes an empty group without a divider index.
      if (stack.size() > 1) {
        frame = std::move(stack.back());
        stack.pop_back();
      }
      stack.back().children.push_back(
          LayerNode{LayerNode::Group{i, frame.divider, std::move(frame.children)}});
    } else {
      stack.back().children.push_back(LayerNode{LayerNode::Layer{i}});
    }
  }
  // Handles dividers that no group record closed: their children move to the frame below in order,
  // so no layer is lost, while the divider itself gets no node.
  while (stack.size() > 1) {
    Frame top = std::move(stack.back());
    stack.pop_back();
    for (auto& child : top.children) stack.back().children.push_back(std::move(child));
  }
  return std::move(stack.front().children);
}

Result<RgbaImage> PsdFile::composite_rgba8() const {
  const std::uint64_t w = header.width, h = header.height;
  // Four bytes per pixel are needed, so 4000 x 3000 asks for 48,000,000. The check comes before
  // the planes are decoded, so a refused image costs no decoding.
  if (w * h * 4 > MAX_DECODED_BYTES)
    return std::unexpected(PsdError::limit("RGBA output exceeds MAX_DECODED_BYTES"));
  switch (header.color_mode.kind) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Cmyk:
    case ColorMode::Duotone: break;
    default:
      return std::unexpected(
          PsdError::unsupported("rgba8 for color mode " + debug_string(header.color_mode)));
  }
  // For the modes let through, these counts equal those of color_channels. When merged_has_alpha
  // returns true, the header therefore has a channel at index required, and that is the alpha
  // plane.
  const std::uint16_t required = header.color_mode.kind == ColorMode::Rgb    ? 3
                                 : header.color_mode.kind == ColorMode::Cmyk ? 4
                                                                             : 1;
  if (header.channels < required)
    return std::unexpected(PsdError::invalid("fewer channels than the color mode requires"));
  const PlaneLayout layout{header.channels, w, h, header.depth, header.psb};
  CORVANTHEL_TRY_ASSIGN(const Bytes planes, decode_planes(image_data.compression, image_data.data, layout));
  // One-bit rows are padded to whole bytes: a width of 10 takes 2 bytes at depth 1 and 20 bytes at
  // depth 16.
  const std::uint64_t row = header.depth == 1 ? (w + 7) / 8 : w * header.depth / 8;
  std::uint64_t plane_len = 0;
  if (__builtin_mul_overflow(row, h, &plane_len))
    return std::unexpected(PsdError::limit("plane size overflow"));
  const auto plane8 = [&](std::size_t index) -> Result<Bytes> {
    // The planes lie one after another, so plane 2 of length 100 needs 300 decoded bytes; this is
    // tested before a pointer into them is formed.
    if (planes.size() < (index + 1) * plane_len)
      return std::unexpected(PsdError::invalid("channel size mismatch"));
    const std::span<const std::uint8_t> plane(planes.data() + index * plane_len,
                                              static_cast<std::size_t>(plane_len));
    return plane_to_u8(plane, header.depth, w, h);
  };
  std::vector<Bytes> converted;
  for (std::size_t c = 0; c < required; ++c) {
    CORVANTHEL_TRY_ASSIGN(Bytes p, plane8(c));
    converted.push_back(std::move(p));
  }
  std::optional<Bytes> alpha;
  if (merged_has_alpha()) {
    CORVANTHEL_TRY_ASSIGN(alpha, plane8(required));
  }
  // The views refer to bytes owned by converted and alpha, so both must stay unchanged until
  // interleave returns.
  std::vector<std::span<const std::uint8_t>> views(converted.begin(), converted.end());
  std::optional<std::span<const std::uint8_t>> alpha_view;
  if (alpha) alpha_view = *alpha;
  RgbaImage image;
  image.width = header.width;
  image.height = header.height;
  CORVANTHEL_TRY_ASSIGN(image.rgba, interleave(header.color_mode, views, alpha_view, color_mode_data, w * h));
  return image;
}

}  // namespace corvanthel_psd
