// Layered TIFF: a document saved as a TIFF that carries its layers beside the composite image
// (PSD layer data in tag 37724, PSD image resources in tag 34377), and the resource list helper
// the TIFF page import shares.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_doc/document.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_psd/resources.hpp"

namespace corvanthel_io::tiff_layers {

// The document as a layered TIFF.
[[nodiscard]] corvanthel_base::Expected<ExportResult, IoError> export_layered(
    const corvanthel_doc::Document& document, const ExportOptions& options);

// Removes every resource `id` (the others keep their order) and, when `data` is given, appends a
// new "8BIM" resource with that id, an empty name and the data.
void set_resource(std::vector<corvanthel_psd::ImageResource>& resources, std::uint16_t id,
                  std::optional<std::vector<std::uint8_t>> data);

}  // namespace corvanthel_io::tiff_layers
