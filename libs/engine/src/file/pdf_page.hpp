// What the PDF import command asks of a PDF reader: the page count, one page opened as a
// document, and whether a page carries the layered editing data of this program's own export.
//
// This build has no PDF reader: every PDF answers as the import front door answers it, with its
// unsupported-format error, and no page carries editing data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_io/io.hpp"

namespace corvanthel_engine::pdf {

// The page box a page is cropped to.
enum class CropTo : std::uint8_t { BoundingBox, MediaBox, CropBox, BleedBox, TrimBox, ArtBox };

// "boundingBox", "mediaBox", "cropBox", "bleedBox", "trimBox", "artBox".
[[nodiscard]] std::string_view id(CropTo crop);
// The choice of an id as `id` spells it; none for any other text.
[[nodiscard]] std::optional<CropTo> crop_to_from_id(std::string_view text);

struct PageOptions {
  std::size_t page = 0;       // from 0
  float resolution = 300.0f;  // pixels per inch
  CropTo crop = CropTo::CropBox;
  bool pixels = true;  // rendered into pixels; false: rebuilt as layers
  friend bool operator==(const PageOptions&, const PageOptions&) = default;
};

[[nodiscard]] corvanthel_base::Expected<std::size_t, corvanthel_io::IoError> page_count(
    std::span<const std::uint8_t> bytes);
// The page's document with its notices; an error also for a page past the last.
[[nodiscard]] corvanthel_base::Expected<corvanthel_io::ImportResult, corvanthel_io::IoError>
open_page_with(std::string_view name, std::span<const std::uint8_t> bytes,
               const PageOptions& options);
[[nodiscard]] bool has_editing_data(std::span<const std::uint8_t> bytes, std::size_t page);

}  // namespace corvanthel_engine::pdf
