// The layer-info body: the signed layer count, one record per layer with its mask, blending
// ranges, name and tagged blocks, the compressed data of every channel, and whatever follows.
// An unchanged body writes back byte for byte; channels stay compressed until one is decoded.
#pragma once

#include "corvanthel_psd/channel_bytes.hpp"
#include "corvanthel_psd/compression.hpp"
#include "corvanthel_psd/output.hpp"
#include "corvanthel_psd/tagged.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace corvanthel_psd {

namespace layer {

// The PSD rectangle, distinct from the geometry Rect.
struct Rect {
  std::int32_t top = 0;
  std::int32_t left = 0;
  std::int32_t bottom = 0;
  std::int32_t right = 0;

  [[nodiscard]] static Result<Rect> read(Reader& r);
  void write(Bytes& out) const;
  // Width and height; Invalid when negative, LimitExceeded past 300000.
  [[nodiscard]] Result<std::pair<std::uint64_t, std::uint64_t>> size() const;
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace layer

struct ChannelData {
  std::int16_t id = 0;                     // -2 the user mask, -3 the real user mask
  std::optional<Compression> compression;  // none: declared length 0
  ChannelBytes data;                       // the bytes after the 2-byte code

  [[nodiscard]] Result<Bytes> decode(std::uint64_t width, std::uint64_t height, std::uint16_t depth,
                                     bool psb) const;
  friend bool operator==(const ChannelData&, const ChannelData&) = default;
};

struct RealMask {
  std::uint8_t flags = 0;
  std::uint8_t background = 0;
  layer::Rect rect;
  friend bool operator==(const RealMask&, const RealMask&) = default;
};

struct MaskParameters {
  std::uint8_t flags = 0;
  std::optional<std::uint8_t> user_density;
  std::optional<double> user_feather;
  std::optional<std::uint8_t> vector_density;
  std::optional<double> vector_feather;
  friend bool operator==(const MaskParameters&, const MaskParameters&) = default;
};

struct LayerMask {
  layer::Rect rect;
  std::uint8_t default_color = 0;
  std::uint8_t flags = 0;
  std::optional<RealMask> real;
  std::optional<MaskParameters> parameters;
  bool real_first = true;
  Bytes trailing;

  // Whether the real block comes before the parameters in these mask bytes.
  [[nodiscard]] static bool real_before_parameters(std::span<const std::uint8_t> mask);
  friend bool operator==(const LayerMask&, const LayerMask&) = default;
};

struct MaskData {
  struct None {
    friend bool operator==(const None&, const None&) = default;
  };
  struct Raw {
    Bytes bytes;
    friend bool operator==(const Raw&, const Raw&) = default;
  };
  std::variant<None, LayerMask, Raw> value;
  [[nodiscard]] const LayerMask* mask() const { return std::get_if<LayerMask>(&value); }
  friend bool operator==(const MaskData&, const MaskData&) = default;
};

struct BlendingRanges {
  Bytes bytes;
  // The full ranges for n channels: n + 1 pairs of 00 00 FF FF 00 00 FF FF.
  [[nodiscard]] static BlendingRanges full(std::size_t n);
  friend bool operator==(const BlendingRanges&, const BlendingRanges&) = default;
};

struct LayerRecord {
  layer::Rect rect;
  std::vector<ChannelData> channels;
  BlendKey blend_mode = BlendKey::of(corvanthel_color::blend::BlendMode::Normal);
  std::uint8_t opacity = 255;
  std::uint8_t clipping = 0;
  std::uint8_t flags = 0;
  std::uint8_t filler = 0;
  MaskData mask;
  BlendingRanges blending_ranges;
  Bytes pascal_name;
  std::vector<TaggedBlock> blocks;
  Bytes extra_tail;

  [[nodiscard]] Result<void> write(Bytes& out, bool psb) const;
  [[nodiscard]] Result<Bytes> decode_channel(std::int16_t id, std::uint16_t depth, bool psb) const;
  // The Unicode name when a "luni" block gives one, else the raw name as UTF-8 or Latin-1.
  [[nodiscard]] std::string name() const;
  [[nodiscard]] std::optional<std::uint32_t> layer_id() const;
  [[nodiscard]] std::optional<SectionDivider> section_divider() const;
  friend bool operator==(const LayerRecord&, const LayerRecord&) = default;
};

// Channel data produced while a layer-info body is written, straight into its bytes, instead of
// being held by the records first.
struct ChannelWriter {
  // At most this many bytes are appended in all, so that the output is allocated once.
  std::uint64_t size_bound = 0;
  // When not 0, the body is padded with zeros to a multiple of it (as `LayerInfo::pad_to` would
  // with the written data) in place of the info's `trailing`.
  std::uint64_t body_alignment = 0;
  // Appends to `out` the data (2-byte compression code, then the bytes) of the first channels of
  // record `record`, sets each one's length field (code included) in `lengths`, one per channel
  // of the record, and returns how many it wrote; the record's own data follows for the rest.
  std::function<Result<std::size_t>(std::size_t record, Output& out,
                                    std::span<std::uint64_t> lengths)>
      write;
};

struct LayerInfo {
  std::vector<LayerRecord> records;
  bool merged_alpha = false;
  std::optional<Bytes> trailing;

  // Channel bytes copied, or with `borrow` viewed in `body`, which must then outlive the result.
  [[nodiscard]] static Result<LayerInfo> read_body(std::span<const std::uint8_t> body, bool psb,
                                                   bool borrow = false);
  // With `channels`, the channel data it writes stand in for the records' own.
  [[nodiscard]] Result<void> write_body(Bytes& out, bool psb,
                                        const ChannelWriter* channels = nullptr) const;
  // The same appended to `out`, handed on record by record when it streams.
  [[nodiscard]] Result<void> write_body(Output& out, bool psb,
                                        const ChannelWriter* channels = nullptr) const;
  [[nodiscard]] Result<std::uint64_t> unpadded_len(bool psb) const;
  [[nodiscard]] Result<void> pad_to(bool psb, std::uint64_t alignment);
  friend bool operator==(const LayerInfo&, const LayerInfo&) = default;
};

}  // namespace corvanthel_psd
