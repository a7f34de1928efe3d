// Web slices in PSD: the slices resource (1050) read into the document's user and layer slices
// (automatic slices are dropped: they are derived again on export), and the resource written
// back unchanged, dropped, or rebuilt with fresh automatic slices. Pure functions that never fail.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "corvanthel_doc/document.hpp"

namespace corvanthel_io::slices_map {

using Bytes = std::vector<std::uint8_t>;

// The document's slices replaced by those of its stored resource 1050 (none without one).
void import(corvanthel_doc::Document& document);
// The slices the resource bytes hold, layer slices bound to the document's layers by PSD id;
// unreadable bytes give empty slices.
[[nodiscard]] corvanthel_doc::slices::Slices slices_from_psd(
    std::optional<std::span<const std::uint8_t>> bytes, const corvanthel_doc::Document& document);
// Whether the stored resource still reads as the document's slices.
[[nodiscard]] bool unchanged(const corvanthel_doc::Document& document);

struct KeepStored {
  friend bool operator==(const KeepStored&, const KeepStored&) = default;
};
struct NoResource {
  friend bool operator==(const NoResource&, const NoResource&) = default;
};
struct NewResource {
  Bytes bytes;
  std::optional<std::string> notice;
  friend bool operator==(const NewResource&, const NewResource&) = default;
};
using ExportedSlices = std::variant<KeepStored, NoResource, NewResource>;

// What to write as resource 1050; `psd_ids` maps layers to the PSD ids the exporter gives them.
[[nodiscard]] ExportedSlices export_resource(
    const corvanthel_doc::Document& document,
    const std::unordered_map<corvanthel_doc::LayerId, std::uint32_t>& psd_ids);

}  // namespace corvanthel_io::slices_map
