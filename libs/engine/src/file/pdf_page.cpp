// The PDF page services of a build without a PDF reader.
#include "file/pdf_page.hpp"

#include "corvanthel_base/enum_names.hpp"

namespace corvanthel_engine::pdf {

namespace {

constexpr auto kIds = corvanthel_base::enum_names<CropTo>("boundingBox", "mediaBox", "cropBox",
                                                          "bleedBox", "trimBox", "artBox");

// The import front door's answer to a PDF file in this build.
corvanthel_io::IoError no_reader() {
  return corvanthel_io::IoError::unsupported("PDF files cannot be opened in this build");
}

}  // namespace

std::string_view id(CropTo crop) { return kIds.name(crop); }

std::optional<CropTo> crop_to_from_id(std::string_view text) { return kIds.parse(text); }

corvanthel_base::Expected<std::size_t, corvanthel_io::IoError> page_count(
    std::span<const std::uint8_t>) {
  return std::unexpected(no_reader());
}

corvanthel_base::Expected<corvanthel_io::ImportResult, corvanthel_io::IoError> open_page_with(
    std::string_view, std::span<const std::uint8_t>, const PageOptions&) {
  return std::unexpected(no_reader());
}

bool has_editing_data(std::span<const std::uint8_t>, std::size_t) { return false; }

}  // namespace corvanthel_engine::pdf
