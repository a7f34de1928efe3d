// The TGA format record, read and written through the generic decoder and encoder path.
#include "format_record.hpp"
#include "via_image_entries.hpp"

namespace corvanthel_codecs::formats {

using namespace caps_lists;

namespace {

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// TGA files have no signature: the "TRUEVISION-XFILE." footer of version 2, or else a header
// whose fields are all plausible. Detection asks this last.
bool detect_tga(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  if (n < 18) return false;
  if (n >= 26 && std::memcmp(b.data() + n - 18, "TRUEVISION-XFILE.\0", 18) == 0) return true;
  const std::uint8_t cmap_type = b[1], type = b[2], entry = b[7], depth = b[16], desc = b[17];
  const std::uint16_t cmap_len = le16(b, 5), width = le16(b, 12), height = le16(b, 14);
  if (!(type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11)) return false;
  const bool mapped = type == 1 || type == 9;
  if (cmap_type == 1) {
    if (!mapped || !(entry == 15 || entry == 16 || entry == 24 || entry == 32) || cmap_len == 0)
      return false;
  } else if (cmap_type == 0) {
    if (mapped || cmap_len != 0 || entry != 0) return false;
  } else {
    return false;
  }
  bool depth_ok = false;
  if (mapped)
    depth_ok = depth == 8;
  else if (type == 3 || type == 11)
    depth_ok = depth == 8 || depth == 16;
  else
    depth_ok = depth == 15 || depth == 16 || depth == 24 || depth == 32;
  return depth_ok && width != 0 && height != 0 && desc < 64;
}

}  // namespace

extern const FormatRecord tga_format;
constinit const FormatRecord tga_format{
    .format = Format::Tga,
    .variant_name = "Tga",
    .display_name = "TGA",
    .extensions = {"tga", "icb", "vda", "vst"},
    .caps = make_caps(kU8, kGrayRgb, "1110000000"),
    .maximum = std::nullopt,
    .detect = detect_tga,
    .decode = via_image_decode<Format::Tga>,
    .encode = via_image_encode<Format::Tga>,
};

}  // namespace corvanthel_codecs::formats
