// This program's layered editing data in a PDF page: finding it and reading it back as a PSD
// file.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_psd/file.hpp"
#include "pdf/reader.hpp"

namespace corvanthel_io::pdf::duruzuvaz {

using Bytes = std::vector<std::uint8_t>;

struct ColorSpace {
  corvanthel_psd::ColorMode mode;
  std::uint16_t channels = 3;
  std::optional<Bytes> icc;  // an ICC-based space's profile, when it decodes
};

struct Read {
  corvanthel_psd::PsdFile file;
  std::vector<std::string> notices;
  std::optional<Bytes> icc;  // the profile of the composite's colour space
};

// The page's PieceInfo → TavelDuruzuvaz → Private dictionary, or null.
[[nodiscard]] pdf_obj* private_dict(fz_context* ctx, pdf_obj* page);
// The composite's colour mode, colour channel count and profile; the reason on failure.
[[nodiscard]] corvanthel_base::Expected<ColorSpace, std::string> color_space(fz_context* ctx,
                                                                             pdf_obj* image);
// The catalog's Metadata stream, decoded.
[[nodiscard]] std::optional<Bytes> catalog_xmp(fz_context* ctx, pdf_document* doc);
// The editing data as a PSD file, with the notices gathered on the way; the reason on failure.
[[nodiscard]] corvanthel_base::Expected<Read, std::string> read_private(fz_context* ctx,
                                                                        pdf_document* doc,
                                                                        pdf_obj* priv);

}  // namespace corvanthel_io::pdf::duruzuvaz
