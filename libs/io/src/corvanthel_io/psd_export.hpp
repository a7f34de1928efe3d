// Documents as PSD and PSB files: the document-level conversion into the in-memory file model
// (header, merged image, alpha channels, image resources, global blocks and layer records), with
// the kept PSD data of an imported file written back byte for byte while the document still
// matches it. The conversion never fails: whatever cannot be written becomes a notice; only the
// serialisation of the model (`PsdFile::to_bytes`) can refuse. Runs on the caller's thread and
// spreads channel encoding and the merged image over scoped worker threads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_psd/file.hpp"

namespace corvanthel_io::psd_export {

// The most channels a PSD file holds (colour, transparency and alpha channels together), and the
// most saved paths its image resources hold.
inline constexpr std::size_t kMaxChannels = 56;
inline constexpr std::size_t kMaxPaths = 998;

using Bytes = std::vector<std::uint8_t>;

// Rows [y0, y1) of the merged image as a render has made them, final in its colour planes and
// its transparency plane: `planes` holds those rows of each plane, one plane after another,
// `plane_bytes` each, in big-endian samples of the format's depth, and is valid during the call
// only.
struct MergedRows {
  std::span<const std::uint8_t> planes;
  std::size_t plane_bytes = 0;
  corvanthel_color::PixelFormat format;
  std::uint32_t width = 0, height = 0;
  std::uint32_t y0 = 0, y1 = 0;
};
// True when the sink takes the rows, false when it declines them (it could not use them).
using MergedRowsSink = std::function<bool(const MergedRows&)>;

// The options of one document-to-PSD conversion.
struct PsdExportOptions {
  std::vector<corvanthel_doc::LayerId> selected_layers;
  std::uint16_t compression = 1;  // of the merged image: 0 raw, 1 RLE, 2 ZIP, 3 ZIP predicted
  std::uint16_t compression_param = 0;
  bool psb = false;
  bool matte_white = false;
  bool keep_special_modes = false;
  // The pixel channels of 8-bit layers are left for `channel_writer` to encode while the file is
  // written (the document must then outlive the conversion's result).
  bool encode_when_written = false;
  // Told of the merged image's rows band by band, in order, on the converting thread, so that a
  // caller can work on them while the rest is rendered. When it takes every band the conversion
  // keeps no merged image (see `Converted::merged_taken`); after a band it declines it is told no
  // more, and the image is rendered again and kept. When the image is rendered a second time its
  // rows start again from row 0 and replace those told before.
  MergedRowsSink merged_rows;
};

// The pixel channels of one layer record that are encoded as the file is written: the samples
// of the surface over its rectangle, in the record's channel order.
struct DeferredChannels {
  std::size_t record = 0;
  const corvanthel_raster::Surface* surface = nullptr;
  corvanthel_raster::Rect rect;
  std::vector<std::pair<std::int16_t, std::size_t>> samples;  // channel id, sample index
  bool invert = false;
};

// RLE image data packed in bands of rows on threads of their own: each band's row byte counts
// (`entry` bytes each) then its packed rows. The image data is every band's counts in row order
// followed by every band's rows, the bytes one thread packing all the rows would give.
struct RleBands {
  std::vector<Bytes> parts;
  std::vector<std::size_t> rows;  // per part
  std::size_t entry = 2;

  [[nodiscard]] std::size_t size() const;
  // Appends the image data to `out`, each part's counts and rows copied straight into place.
  void append_to(Bytes& out) const;
  // The same appended to `out`, the rows of each part handed to a sink as they are.
  [[nodiscard]] corvanthel_psd::Result<void> write_to(corvanthel_psd::Output& out) const;
};

struct Converted {
  corvanthel_psd::PsdFile file;
  std::vector<std::string> notices;
  // Ascending by record.
  std::vector<DeferredChannels> deferred;
  // With `encode_when_written`, the merged image's data when it was packed in bands: `file` then
  // holds its compression and no bytes, and the bands are appended where the written file ends
  // (the image data is its last part), sparing a joined copy of them.
  std::optional<RleBands> merged_bands;
  // The `merged_rows` sink took every band of the merged image: `file` then holds its header and
  // raw image data without bytes.
  bool merged_taken = false;
};

// The writer of the converted file's deferred channels, for `PsdFile::to_bytes` and `write_to`:
// each record's channels packed at once, in bands of rows on threads of their own (a layer past
// a bound: one thread per channel), into buffers kept from record to record, then appended to the
// file's bytes or handed to its sink. Valid while `converted` and its document are.
[[nodiscard]] corvanthel_psd::ChannelWriter channel_writer(const Converted& converted);

// The bytes of the converted file: `PsdFile::to_bytes` with `channel_writer`, the merged image's
// bands appended after it, all in one allocation.
[[nodiscard]] corvanthel_psd::Result<Bytes> to_bytes(const Converted& converted);
// The same bytes appended to `out`, and flushed: a sink is given them layer by layer as they
// are packed, the file never held whole.
[[nodiscard]] corvanthel_psd::Result<void> write_to(const Converted& converted,
                                                    corvanthel_psd::Output& out);

// The deepest smart-object nesting written; deeper sources are written as pixels.
inline constexpr std::uint32_t kMaxNesting = 8;

// The document as a PSD file model at smart-object nesting depth `nesting_depth`.
[[nodiscard]] Converted document_to_psd_nested(const corvanthel_doc::Document& document,
                                               const PsdExportOptions& options,
                                               std::uint32_t nesting_depth);

// Whether the conservative estimate of the encoded file passes 2 GiB.
[[nodiscard]] bool psd_size_exceeds_limit(const corvanthel_doc::Document& document);

// ---- Merged image ----

// A box-filtered thumbnail fed band by band: per cell the red, green and blue sums of samples
// composited over white, and the number of samples.
struct Thumb {
  std::vector<std::array<float, 4>> sums;
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;
  std::uint32_t width = 1;
  std::uint32_t height = 1;

  // The thumbnail of a document fitting 160 pixels, never enlarged.
  [[nodiscard]] static Thumb for_size(std::uint32_t width, std::uint32_t height);
  // Accumulates straight RGBA pixels of whole rows starting at row `y0`.
  void add(std::uint32_t y0, std::span<const std::array<float, 4>> pixels);
  // Three bytes per cell, row by row; white where nothing was sampled.
  [[nodiscard]] Bytes rgb8() const;
};

struct Merged {
  Bytes planes;  // colour planes then the alpha plane, big-endian samples
  bool has_transparency = false;
  bool alpha_below_one = false;
  bool taken = false;  // the sink took every band; `planes` is empty
};

// The composite of the document in `format` (its mode gives the colour planes; an alpha plane is
// always produced), CMYK colour inverted when `invert_colour`, matted over white when
// `matte_white`, feeding `thumb` when given and telling `sink` of each band as it is made (see
// `PsdExportOptions::merged_rows`).
[[nodiscard]] Merged merged_planes(const corvanthel_doc::Document& document,
                                   const corvanthel_color::PixelFormat& format, bool invert_colour,
                                   bool matte_white, Thumb* thumb, const MergedRowsSink& sink = {});

// ---- Image resource builders ----

// Printable ASCII kept, every other character "?", at most 255 characters.
[[nodiscard]] Bytes legacy_name(std::string_view name);
[[nodiscard]] Bytes resolution_resource(const corvanthel_doc::Document& document);
[[nodiscard]] Bytes guides_resource(const corvanthel_doc::Document& document);
[[nodiscard]] Bytes pascal_names_resource(std::span<const std::string> names);
[[nodiscard]] Bytes unicode_names_resource(std::span<const std::string> names);
// The saved paths (2000..), the work path (1025), the clipping path (2999) and, when some saved
// path is even-odd, the saved paths' fill rules.
[[nodiscard]] std::vector<corvanthel_psd::ImageResource> path_resources(
    const corvanthel_doc::Document& document, std::vector<std::string>& notices);
// One link group per layer record, in record order (divider records have none).
void link_group_walk(const corvanthel_doc::LayerList& layers,
                     std::vector<std::optional<std::uint64_t>>& out);
// The per-record values of resource 1026.
[[nodiscard]] Bytes link_group_resource(std::span<const std::optional<std::uint64_t>> groups);
// The thumbnail resource (1036) data; nothing when it cannot be built.
[[nodiscard]] std::optional<Bytes> thumbnail_resource(const Thumb& thumb);

// ---- Layer records ----

enum class EffectsState : std::uint8_t { Changed, Unchanged, NoBasis };
// Whether the layer's effects still equal those of the stored effects block.
[[nodiscard]] EffectsState effects_unchanged(const corvanthel_doc::Layer& layer);

// The next fresh PSD layer id after `counter`: 1 follows 0 and 4294967295.
[[nodiscard]] constexpr std::uint32_t advance_id(std::uint32_t counter) {
  return counter >= 1 && counter <= 4294967294u ? counter + 1 : 1;
}

// The key of a blend mode in a layer record ("norm", "mul ", ...).
[[nodiscard]] std::array<std::uint8_t, 4> blend_key(corvanthel_color::blend::BlendMode mode);

}  // namespace corvanthel_io::psd_export
