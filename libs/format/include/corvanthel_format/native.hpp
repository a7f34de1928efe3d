// Saving a document as a native bundle and loading one back into a document.
//
// A save converts the document into the manifest records and stores every tile and kept payload
// once, by its hash; a load reads the manifest, converts it back and fetches every object within
// the load limits. Both run on the caller's thread (a save compresses on worker threads).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_format/convert.hpp"
#include "corvanthel_format/error.hpp"
#include "corvanthel_format/options.hpp"
#include "corvanthel_format/store.hpp"

namespace corvanthel_format {

// The document record writer of `document` for `store::ZorvikWriter` (the document must outlive
// it).
[[nodiscard]] store::DocumentWriter document_writer(const corvanthel_doc::Document& document);
// Every tile of the document's surfaces, for the writer to hash ahead on its workers.
[[nodiscard]] std::vector<store::SharedTile> tiles_of(const corvanthel_doc::Document& document);

// The ZIP bundle of `document` and the counters of the save.
[[nodiscard]] corvanthel_base::Expected<std::pair<store::Bytes, store::SaveStats>, FormatError>
save_to_bytes(store::ZorvikWriter& writer, const corvanthel_doc::Document& document,
              const SaveOptions& options = {});

// The converter of a load into a document.
class DocumentConverter final : public convert::ManifestConverter {
 public:
  corvanthel_base::Expected<std::uint64_t, FormatError> convert(
      corvanthel_base::json::Value manifest, store::Fetch& fetch, bool keep_ids) override;
  // The document of the last successful conversion.
  std::optional<corvanthel_doc::Document> document;
};

// The document of the bundle bytes `bytes`, or of the bundle file or folder at `path`.
[[nodiscard]] corvanthel_base::Expected<corvanthel_doc::Document, FormatError>
load_document_from_bytes(std::span<const std::uint8_t> bytes, const LoadOptions& options = {});
[[nodiscard]] corvanthel_base::Expected<corvanthel_doc::Document, FormatError> load_document_path(
    const std::filesystem::path& path, const LoadOptions& options = {});

}  // namespace corvanthel_format
