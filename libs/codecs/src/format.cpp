#include "corvanthel_codecs/format.hpp"

#include "corvanthel_base/enum_names.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace corvanthel_codecs {

namespace {
constexpr auto kVariantNames =
    corvanthel_base::enum_names<Format>("Png", "Jpeg", "Tiff", "WebP", "Gif", "Bmp", "Tga", "Ico",
                                        "Pnm", "Qoi", "OpenExr", "Hdr", "Avif", "Heic");
constexpr auto kDisplayNames =
    corvanthel_base::enum_names<Format>("PNG", "JPEG", "TIFF", "WebP", "GIF", "BMP", "TGA", "ICO",
                                        "Netpbm", "QOI", "OpenEXR", "Radiance HDR", "AVIF", "HEIF");
}  // namespace

std::string_view variant_name(Format f) { return kVariantNames.name(f); }
std::string_view name(Format f) { return kDisplayNames.name(f); }

namespace format {

namespace {

using S = std::span<const std::uint8_t>;

bool starts(S b, const char* text, std::size_t at = 0) {
  const std::size_t n = std::strlen(text);
  return b.size() >= at + n && std::memcmp(b.data() + at, text, n) == 0;
}

bool starts_bytes(S b, std::initializer_list<std::uint8_t> bytes) {
  if (b.size() < bytes.size()) return false;
  std::size_t i = 0;
  for (std::uint8_t v : bytes)
    if (b[i++] != v) return false;
  return true;
}

std::optional<Format> netpbm_test(S b) {
  if (b.size() < 3 || b[0] != 'P') return std::nullopt;
  const std::uint8_t k = b[1];
  if (!((k >= '1' && k <= '7') || k == 'F' || k == 'f')) return std::nullopt;
  const std::uint8_t w = b[2];
  if (w == 0x09 || w == 0x0A || w == 0x0C || w == 0x0D || w == 0x20) return Format::Pnm;
  return std::nullopt;
}

std::uint16_t le16(S b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::optional<Format> tga_test(S b) {
  const std::size_t n = b.size();
  if (n < 18) return std::nullopt;
  if (n >= 26 && std::memcmp(b.data() + n - 18, "TRUEVISION-XFILE.\0", 18) == 0) return Format::Tga;
  const std::uint8_t cmap_type = b[1], type = b[2], entry = b[7], depth = b[16], desc = b[17];
  const std::uint16_t cmap_len = le16(b, 5), width = le16(b, 12), height = le16(b, 14);
  if (!(type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11))
    return std::nullopt;
  const bool mapped = type == 1 || type == 9;
  if (cmap_type == 1) {
    if (!mapped || !(entry == 15 || entry == 16 || entry == 24 || entry == 32) || cmap_len == 0)
      return std::nullopt;
  } else if (cmap_type == 0) {
    if (mapped || cmap_len != 0 || entry != 0) return std::nullopt;
  } else {
    return std::nullopt;
  }
  bool depth_ok = false;
  if (mapped)
    depth_ok = depth == 8;
  else if (type == 3 || type == 11)
    depth_ok = depth == 8 || depth == 16;
  else
    depth_ok = depth == 15 || depth == 16 || depth == 24 || depth == 32;
  if (!depth_ok || width == 0 || height == 0 || desc >= 64) return std::nullopt;
  return Format::Tga;
}

// The brands of an ftyp box: the major brand first, then the compatible brands.
template <typename F>
bool any_brand(S b, F&& pred, bool major_only) {
  const std::uint32_t box = (std::uint32_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
  std::size_t end =
      box < 12 ? 12 : std::min<std::size_t>({std::size_t{box}, b.size(), std::size_t{64}});
  end -= end % 4;
  if (end >= 12 && pred(b.subspan(8, 4))) return true;
  if (major_only) return false;
  for (std::size_t at = 16; at + 4 <= end; at += 4)
    if (pred(b.subspan(at, 4))) return true;
  return false;
}

bool brand_is(S word, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::memcmp(word.data(), n, 4) == 0) return true;
  return false;
}

}  // namespace

bool is_avif_ftyp(S b) {
  return any_brand(
      b,
      [](S w) {
        return brand_is(w, {"avif", "avis"});
      },
      false);
}

bool is_heic_ftyp(S b) {
  return any_brand(
      b,
      [](S w) {
        return brand_is(w, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"});
      },
      false);
}

std::optional<Format> detect(S b) {
  const std::size_t n = b.size();
  if (n < 3) return std::nullopt;
  if (starts_bytes(b, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return Format::Png;
  if (starts_bytes(b, {0xFF, 0xD8, 0xFF})) return Format::Jpeg;
  if (n == 3) return netpbm_test(b);
  if (starts_bytes(b, {0x49, 0x49, 0x2A, 0x00}) || starts_bytes(b, {0x4D, 0x4D, 0x00, 0x2A}) ||
      starts_bytes(b, {0x49, 0x49, 0x2B, 0x00}) || starts_bytes(b, {0x4D, 0x4D, 0x00, 0x2B}))
    return Format::Tiff;
  if (n >= 12 && starts(b, "RIFF") && starts(b, "WEBP", 8)) return Format::WebP;
  if (n >= 6 && starts(b, "GIF8") && (starts(b, "7a", 4) || starts(b, "9a", 4))) return Format::Gif;
  if (starts(b, "qoif")) return Format::Qoi;
  if (starts_bytes(b, {0x76, 0x2F, 0x31, 0x01})) return Format::OpenExr;
  if ((n >= 10 && starts(b, "#?RADIANCE")) || (n >= 6 && starts(b, "#?RGBE"))) return Format::Hdr;
  if (n <= 5) return netpbm_test(b);
  if (n >= 12 && starts(b, "ftyp", 4)) {
    if (is_avif_ftyp(b)) return Format::Avif;
    if (is_heic_ftyp(b)) return Format::Heic;
  }
  if (n >= 14 && starts(b, "BM")) return Format::Bmp;
  if (starts_bytes(b, {0x00, 0x00, 0x01, 0x00})) {
    if (b[4] != 0 || b[5] != 0) return Format::Ico;
    return tga_test(b);
  }
  if (b[0] == 'P') {
    if (auto f = netpbm_test(b)) return f;
    return tga_test(b);
  }
  return tga_test(b);
}

std::optional<Format> from_extension(std::string_view file_name) {
  const std::size_t cut = file_name.find_last_of("./\\");
  std::string ext(cut == std::string_view::npos ? file_name : file_name.substr(cut + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::pair<Format, std::array<std::string_view, 6>> kTable[] = {
      {Format::Png, {"png", "apng"}},
      {Format::Jpeg, {"jpg", "jpeg", "jpe", "jfif"}},
      {Format::Tiff, {"tif", "tiff"}},
      {Format::WebP, {"webp"}},
      {Format::Gif, {"gif"}},
      {Format::Bmp, {"bmp", "dib"}},
      {Format::Tga, {"tga", "icb", "vda", "vst"}},
      {Format::Ico, {"ico"}},
      {Format::Pnm, {"pnm", "pbm", "pgm", "ppm", "pam", "pfm"}},
      {Format::Qoi, {"qoi"}},
      {Format::OpenExr, {"exr"}},
      {Format::Hdr, {"hdr"}},
      {Format::Avif, {"avif"}},
      {Format::Heic, {"heic", "heif", "hif"}},
  };
  for (const auto& [f, exts] : kTable)
    for (std::string_view e : exts)
      if (!e.empty() && e == ext) return f;
  return std::nullopt;
}

namespace {
using ST = SampleType;
using CL = ChannelLayout;
constexpr ST kU8[] = {ST::U8};
constexpr ST kU8U16[] = {ST::U8, ST::U16};
constexpr ST kTiffS[] = {ST::U8, ST::U16, ST::F32};
constexpr ST kF16F32[] = {ST::F16, ST::F32};
constexpr ST kF32[] = {ST::F32};
constexpr CL kFour[] = {CL::Gray, CL::GrayA, CL::Rgb, CL::Rgba};
constexpr CL kJpegL[] = {CL::Gray, CL::Rgb, CL::Cmyk};
constexpr CL kAll[] = {CL::Gray, CL::GrayA, CL::Rgb, CL::Rgba, CL::Cmyk, CL::CmykA};
constexpr CL kRgbRgba[] = {CL::Rgb, CL::Rgba};
constexpr CL kRgba[] = {CL::Rgba};
constexpr CL kRgb[] = {CL::Rgb};

constexpr FormatCaps make(std::span<const ST> s, std::span<const CL> l, const char (&flags)[11]) {
  FormatCaps c{s, l};
  c.can_decode = flags[0] == '1';
  c.can_encode = flags[1] == '1';
  c.alpha = flags[2] == '1';
  c.icc = flags[3] == '1';
  c.exif = flags[4] == '1';
  c.xmp = flags[5] == '1';
  c.dpi = flags[6] == '1';
  c.text = flags[7] == '1';
  c.animation = flags[8] == '1';
  c.lossy = flags[9] == '1';
  return c;
}
}  // namespace

FormatCaps caps(Format f) {
  switch (f) {
    case Format::Png: return make(kU8U16, kFour, "1111111110");
    case Format::Jpeg: return make(kU8, kJpegL, "1101111001");
    case Format::Tiff: return make(kTiffS, kAll, "1111011100");
    case Format::WebP: return make(kU8, kRgbRgba, "1111110010");
    case Format::Gif: return make(kU8, kRgba, "1110000011");
    case Format::Bmp: return make(kU8, kRgbRgba, "1110000000");
    case Format::Tga: return make(kU8, kFour, "1110000000");
    case Format::Ico: return make(kU8, kRgba, "1110000000");
    case Format::Pnm: return make(kTiffS, kAll, "1110000000");
    case Format::Qoi: return make(kU8, kRgbRgba, "1110000000");
    case Format::OpenExr: return make(kF16F32, kFour, "1110000000");
    case Format::Hdr: return make(kF32, kRgb, "1100000001");
    case Format::Avif: return make(kU8, kRgbRgba, "0010000001");
    case Format::Heic: return make(kU8U16, kRgbRgba, "1011110001");
  }
  return {};
}

}  // namespace format

}  // namespace corvanthel_codecs
