// PSD and PSB files as documents: the document level (colour mode, depth, resources, global
// blocks, the merged image and its alpha channels, the choice between a layered, a flattened and
// a multichannel import), the layer tree with every record's properties, and the layer pixels.
// Whatever the document model does not interpret stays on the document for the PSD writer.
// Nothing here fails: every problem becomes a notice, and only cancellation stops a conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_doc/document.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_psd/file.hpp"

namespace corvanthel_io::psd_import {

struct Converted {
  corvanthel_doc::Document document;
  std::vector<std::string> notices;  // in the order they arose
};

struct Cancelled {
  friend bool operator==(const Cancelled&, const Cancelled&) = default;
};

// The document of a parsed file, asking `hooks` whether to stop and telling them the progress.
[[nodiscard]] corvanthel_base::Expected<Converted, Cancelled> psd_to_document_with(
    const corvanthel_psd::PsdFile& psd, const ImportHooks& hooks);
// The same with hooks that never cancel.
[[nodiscard]] Converted psd_to_document(const corvanthel_psd::PsdFile& psd);
// The layers selected in the file: its target layer first, then those of resource 1069.
[[nodiscard]] std::vector<corvanthel_doc::LayerId> selection(
    const corvanthel_psd::PsdFile& psd, const corvanthel_doc::LayerList& layers);

// Whether the file's mode and depth open with its layers, rather than flattened from its merged
// image or as the channels of a multichannel document.
[[nodiscard]] bool imports_layers(const corvanthel_psd::PsdFile& psd);

// The deepest group nesting of the layer records, counted from their section dividers.
[[nodiscard]] std::size_t group_nesting(const corvanthel_psd::PsdFile& psd);

// Resource 1053 for n channels: the stored ids when there are n of them, else 0 first when the
// transparency comes first, the stored non-zero ids, then fresh ids above the largest.
[[nodiscard]] std::vector<std::uint8_t> alpha_ids_resource(
    std::optional<std::span<const std::uint8_t>> stored, bool transparency_first, std::size_t n);

}  // namespace corvanthel_io::psd_import
