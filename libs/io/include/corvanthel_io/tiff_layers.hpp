// The layered TIFF writer: a document saved as a TIFF that carries its layers beside the
// composite image.
#pragma once

#include <expected>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_io/io.hpp"

namespace corvanthel_io::tiff_layers {

// The document as a layered TIFF. The layer records travel in the layered-document block, whose
// writer this build does not have yet: the export is refused with `Unsupported` rather than
// written without its layers.
[[nodiscard]] std::expected<ExportResult, IoError> export_layered(
    const corvanthel_doc::Document& document, const ExportOptions& options);

}  // namespace corvanthel_io::tiff_layers
