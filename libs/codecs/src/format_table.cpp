// The table of format records. A format is added by writing its record in a file of its own
// under formats/ and listing it here.
#include "format_record.hpp"

namespace corvanthel_codecs {

namespace formats {
extern const FormatRecord png_format, jpeg_format, tiff_format, webp_format, gif_format, qoi_format,
    openexr_format, hdr_format, avif_format, heic_format, bmp_format, ico_format, pnm_format,
    tga_format;
}  // namespace formats

namespace {
// In the order detection tries them: formats with a signature first, the ftyp brands of the ISO
// media formats, then the weaker tests, and TGA, which has no signature, last.
constexpr const FormatRecord* kRecords[] = {
    &formats::png_format,  &formats::jpeg_format, &formats::tiff_format,    &formats::webp_format,
    &formats::gif_format,  &formats::qoi_format,  &formats::openexr_format, &formats::hdr_format,
    &formats::avif_format, &formats::heic_format, &formats::bmp_format,     &formats::ico_format,
    &formats::pnm_format,  &formats::tga_format,
};
}  // namespace

std::span<const FormatRecord* const> format_records() { return kRecords; }

const FormatRecord* find_record(Format f) {
  for (const FormatRecord* r : kRecords)
    if (r->format == f) return r;
  return nullptr;
}

}  // namespace corvanthel_codecs
