// The layered TIFF writer.
#include "corvanthel_io/tiff_layers.hpp"

namespace corvanthel_io::tiff_layers {

std::expected<ExportResult, IoError> export_layered(const corvanthel_doc::Document& /*document*/,
                                                    const ExportOptions& /*options*/) {
  return std::unexpected(
      IoError::unsupported("layered TIFF files cannot be written in this build"));
}

}  // namespace corvanthel_io::tiff_layers
