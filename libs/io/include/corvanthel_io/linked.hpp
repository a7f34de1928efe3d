// The source files of smart objects in PSD: the linked-file items of the "lnk2", "lnk3" and
// "lnkD" global blocks, read, found by unique id, split, rebuilt and written, and the pixel size
// of a source measured from its header without opening it as a document. Every reader here is
// lenient: a damaged item is skipped or carried along as bytes; nothing raises an error.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_psd/filter_effects.hpp"

namespace corvanthel_io::linked {

using Bytes = std::vector<std::uint8_t>;

// One embedded source file.
struct LinkedFile {
  std::string id;
  std::string name;
  Bytes data;
  friend bool operator==(const LinkedFile&, const LinkedFile&) = default;
};

// One item of a block as its bytes (span and alignment included), with its id when it has one.
struct SplitItem {
  std::optional<std::string> id;
  Bytes bytes;
  friend bool operator==(const SplitItem&, const SplitItem&) = default;
};

// The embedded ("liFD") items of one block, in block order.
[[nodiscard]] std::vector<LinkedFile> parse_linked_files(std::span<const std::uint8_t> data);
// The first embedded file with exactly this id among the document's kept linked-file blocks.
[[nodiscard]] std::optional<LinkedFile> find_linked_file(const corvanthel_doc::Metadata& metadata,
                                                         std::string_view id);
// The size of the first embedded file with this id in the linked-file blocks among `blocks`;
// nothing unless both sides are positive.
[[nodiscard]] std::optional<std::pair<double, double>> source_size_in_blocks(
    std::span<const corvanthel_doc::PsdGlobalBlock> blocks, std::string_view id);
// Width and height of a PSD, TIFF, PNG or JPEG from its header, or of another image format by a
// decode within fixed limits; nothing when it cannot be told.
[[nodiscard]] std::optional<std::pair<double, double>> source_size_probe(
    std::span<const std::uint8_t> data);
[[nodiscard]] std::vector<SplitItem> split_items(std::span<const std::uint8_t> data);
[[nodiscard]] std::vector<std::string> block_uuids(std::span<const std::uint8_t> data);
// The block without the items whose id `keep` refuses, followed by the new files; nothing when
// every item stays and there is nothing to add.
[[nodiscard]] std::optional<Bytes> rebuild_block(std::span<const std::uint8_t> data,
                                                 const std::function<bool(std::string_view)>& keep,
                                                 std::span<const LinkedFile> added);
[[nodiscard]] Bytes encode_linked_file(const LinkedFile& file);

// Every filter-effects item of the kept "FXid" and "FEid" blocks, block after block; a block that
// does not parse contributes nothing.
[[nodiscard]] std::vector<corvanthel_psd::FilterEffectsItem> preserved_fx_items(
    std::span<const corvanthel_doc::PsdGlobalBlock> blocks);

}  // namespace corvanthel_io::linked
