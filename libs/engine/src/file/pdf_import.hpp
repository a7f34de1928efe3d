// The parameters of "file.importPdf" as the command reads them, before any page is opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_engine/color_state.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_io/pdf.hpp"

namespace corvanthel_doc {
struct Document;
}  // namespace corvanthel_doc

namespace corvanthel_engine {
namespace pdf = corvanthel_io::pdf;
}  // namespace corvanthel_engine

namespace corvanthel_engine::file_cmds::pdf_import {

// A colour mode the pages may be converted to, with its parameter text.
struct ModeId {
  std::string_view id;
  corvanthel_color::ColorMode mode = corvanthel_color::ColorMode::Rgb;
  friend bool operator==(const ModeId&, const ModeId&) = default;
};

struct ImportParams {
  std::vector<std::uint64_t> pages;  // page numbers from 1, at most 100000 each
  pdf::PdfOpenOptions options;       // resolution, crop box and import style; the page index is 0
  std::optional<ModeId> mode;
  std::optional<corvanthel_color::SampleType> depth;
  friend bool operator==(const ImportParams&, const ImportParams&) = default;
};

// The document of a page that does not carry this program's editing data, in the asked mode
// and depth: another mode is reached by converting the document to that mode's working space
// in `state`'s settings, with their rendering intent (relative colorimetric when it does not parse) and
// black-point compensation; another depth by converting every layer surface. A failed
// conversion is returned.
[[nodiscard]] Result<void> convert_page(corvanthel_doc::Document& doc, const ImportParams& params,
                                        const ColorState& state);

// Everything but "path", in the order "pages" (or "page"), "resolution", "as", "cropTo", "mode",
// "depth"; the first refusal is the invalid-parameters error of "file.importPdf".
[[nodiscard]] Result<ImportParams> read_params(const corvanthel_base::json::Value& params);

}  // namespace corvanthel_engine::file_cmds::pdf_import
