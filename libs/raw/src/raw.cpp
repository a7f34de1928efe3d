/*
 * Recognises which raw format a file holds and passes it to the decoder for that format.
 * Identification goes from cheap byte signatures to a search of the TIFF directories, and its
 * order matters because many formats share the TIFF container. Decoding repeats that
 * identification, turns the kinds it has no decoder for into errors, and opens the TIFF once for
 * the chosen decoder. The size limits checked at the end are there for decoders to call before
 * they allocate an image.
 */
#include "corvanthel_raw/raw.hpp"

#include <limits>
#include <string_view>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_raw/cr2.hpp"
#include "corvanthel_raw/dng.hpp"
#include "corvanthel_raw/orf.hpp"
#include "corvanthel_raw/rw2.hpp"
#include "corvanthel_raw/tiff.hpp"
#include "corvanthel_raw/tiffep.hpp"
#include "make.hpp"

namespace corvanthel_raw {

namespace {

constexpr auto kRawKindNames = corvanthel_base::enum_names<RawKind>(
    "DNG", "CR2", "CR3", "NEF", "ARW", "PEF", "ORF", "RW2", "RAF", "TIFF/EP raw");

constexpr std::uint16_t kDngVersion = 50706;
constexpr std::uint16_t kPhotometric = 262;
constexpr std::uint32_t kColorFilterArray = 32803;
constexpr std::uint32_t kLinearRaw = 34892;

bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
  return bytes.size() >= at + text.size() &&
         std::string_view(reinterpret_cast<const char*>(bytes.data()) + at, text.size()) == text;
}

// The kind of a colour-filter TIFF from its camera make, upper-cased.
RawKind kind_of_make(const std::string& make) {
  // Prefixes are enough, as makes often carry more text, such as "NIKON CORPORATION". The argument
  // must already be upper-case.
  if (make.starts_with("NIKON")) return RawKind::Nef;
  if (make.starts_with("SONY")) return RawKind::Arw;
  if (make.starts_with("PENTAX") || make.starts_with("RICOH")) return RawKind::Pef;
  if (make.starts_with("OLYMPUS") || make.starts_with("OM DIGITAL")) return RawKind::Orf;
  return RawKind::TiffEp;
}

}  // namespace

std::string_view name(RawKind kind) { return kRawKindNames.name(kind); }

std::optional<RawKind> identify(std::span<const std::uint8_t> bytes) {
  using namespace std::string_view_literals;
  // The signature starts at byte 4, after the box's 32-bit size. This format and RAF are not TIFF,
  // so both are tested before the TIFF signature.
  if (starts_with(bytes, 4, "ftypcrx "sv)) return RawKind::Cr3;
  if (starts_with(bytes, 0, "FUJIFILMCCD-RAW"sv)) return RawKind::Raf;
  if (!Tiff::has_signature(bytes) || bytes.size() < 8) return std::nullopt;
  // The sv suffix keeps the trailing NUL in the length, so four bytes are compared and not three.
  if (starts_with(bytes, 0, "IIU\0"sv)) return RawKind::Rw2;
  if (starts_with(bytes, 0, "IIRO"sv) || starts_with(bytes, 0, "IIRS"sv) ||
      starts_with(bytes, 0, "MMOR"sv))
    return RawKind::Orf;
  // The CR2 mark follows the 8-byte TIFF header: the letters C and R, then major version 2.
  if (bytes.size() >= 11 && bytes[8] == 'C' && bytes[9] == 'R' && bytes[10] == 2)
    return RawKind::Cr2;
  const std::optional<Tiff> tiff = Tiff::open(bytes);
  if (!tiff) return std::nullopt;
  const std::vector<Ifd> dirs = tiff->all_ifds();
  // Tested before the make, or a DNG written by a Nikon camera would be taken for a NEF.
  for (const Ifd& d : dirs)
    if (d.find(kDngVersion)) return RawKind::Dng;
  for (const Ifd& d : dirs) {
    const Entry* photometric = d.find(kPhotometric);
    const std::optional<std::uint32_t> p = photometric ? tiff->uint(*photometric, 0) : std::nullopt;
    // An absent or unreadable tag leaves p empty, which differs from both constants, so the
    // directory is skipped.
    if (p != kColorFilterArray && p != kLinearRaw) continue;
    // The make is sought in every directory, since it need not sit in the one that describes the
    // raw image.
    for (const Ifd& m : dirs)
      if (const Entry* e = m.find(kMakeTag))
        if (const auto make = tiff->ascii(*e)) return kind_of_make(upper_ascii(*make));
    return RawKind::TiffEp;
  }
  if (tiffep::is_sony_non_cfa(*tiff, dirs)) return RawKind::Arw;
  return std::nullopt;
}

corvanthel_base::Expected<Sensor, RawError> decode(std::span<const std::uint8_t> bytes,
                                                   const Limits& limits) {
  const std::optional<RawKind> kind = identify(bytes);
  if (kind == RawKind::Cr3)
    return std::unexpected(RawError::unsupported("Canon CR3 (ISO BMFF / CRX) is not decoded yet"));
  if (kind == RawKind::Raf)
    return std::unexpected(RawError::unsupported("Fujifilm RAF is not decoded yet"));
  if (!kind) return std::unexpected(RawError::not_raw());
  // Kinds found by signature alone have not had their TIFF structure opened yet, so this can still
  // fail.
  const std::optional<Tiff> tiff = Tiff::open(bytes);
  if (!tiff) return std::unexpected(RawError::not_raw());
  if (*kind == RawKind::Dng) return dng::decode(*tiff, limits);
  if (*kind == RawKind::Nef || *kind == RawKind::Arw || *kind == RawKind::Pef ||
      *kind == RawKind::TiffEp)
    return tiffep::decode(*tiff, *kind, limits);
  if (*kind == RawKind::Rw2) return rw2::decode(*tiff, limits);
  if (*kind == RawKind::Orf) return orf::decode(*tiff, limits);
  // Only CR2 is left here; a new kind needs its own branch above or it would land in this decoder.
  return cr2::decode(*tiff, limits);
}

// Bounds the sides, then the pixels, then the bytes, where bpp is bytes per pixel: 6000x4000 at 2
// is 24,000,000 pixels and 48,000,000 bytes. A value equal to its limit passes.
corvanthel_base::Expected<void, RawError> Limits::check(std::uint64_t width, std::uint64_t height,
                                                        std::uint64_t bpp) const {
  if (width == 0 || height == 0)
    return std::unexpected(
        RawError::malformed(fmt::format("zero-sized image {}x{}", width, height)));
  if (width > max_width || height > max_height)
    return std::unexpected(RawError::limits(
        fmt::format("dimensions {}x{} exceed {}x{}", width, height, max_width, max_height)));
  // Both sides are below 2^32 here, so the pixel count fits; the byte count saturates.
  const std::uint64_t pixels = width * height;
  if (pixels > max_pixels)
    return std::unexpected(
        RawError::limits(fmt::format("{} pixels exceed {}", pixels, max_pixels)));
  // A wrapped product could come out small and pass the limit.
  std::uint64_t total = 0;
  if (__builtin_mul_overflow(pixels, bpp, &total))
    total = std::numeric_limits<std::uint64_t>::max();
  if (total > max_bytes)
    return std::unexpected(RawError::limits(fmt::format("{} bytes exceed {}", total, max_bytes)));
  return {};
}

}  // namespace corvanthel_raw
