// The document's layered editing data appended to its freshly exported PDF as an incremental
// update: the PSD file's layer data, image resources and merged image, stored in the page's
// private data, so that the file reopens with every layer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_io/io.hpp"

namespace corvanthel_io::pdf::duruzuvaz {

// The exported one-page `pdf` followed by the update that carries `document`'s editing data,
// dated now. Notices that do not stop it are appended to `notices`; on failure the caller keeps
// the plain PDF.
[[nodiscard]] corvanthel_base::Expected<std::vector<std::uint8_t>, IoError> attach(
    std::span<const std::uint8_t> pdf, const corvanthel_doc::Document& document,
    std::vector<std::string>& notices);

// The same with the date text ("D:YYYYMMDDHHmmSSZ") given.
[[nodiscard]] corvanthel_base::Expected<std::vector<std::uint8_t>, IoError> attach_dated(
    std::span<const std::uint8_t> pdf, const corvanthel_doc::Document& document,
    std::vector<std::string>& notices, std::string_view date);

}  // namespace corvanthel_io::pdf::duruzuvaz
