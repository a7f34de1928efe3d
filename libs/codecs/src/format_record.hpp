// The format record: what the library knows of one file format (its names, how its files are
// recognised, its file-name extensions, what it can carry, its largest size, its decoder and
// encoder). Each format defines its record in a file of its own under formats/; the one table
// of records (format_table.cpp) is what detection, extension lookup, capabilities, the format
// maxima and the decode and encode front doors read. A record is defined as
// `extern const FormatRecord x; constinit const FormatRecord x{...};`: built at compile time,
// and visible to the table.
#pragma once

#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/fidelity.hpp"
#include "corvanthel_codecs/format.hpp"
#include "corvanthel_codecs/image.hpp"
#include "corvanthel_codecs/options.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs {

// Where the orientation that `finish_decode` applies comes from.
enum class OrientationSource : std::uint8_t {
  Exif,      // the EXIF block of the decoded image
  TiffPage,  // the Orientation entry of the TIFF page
  Decoder,   // the decoder turned the pixels itself; the metadata is made to agree
};

using DecodeFn = corvanthel_base::Expected<Image, CodecError> (*)(
    std::span<const std::uint8_t> bytes, const Limits& limits);
// Writes the image converted to the plan's sample type and layout.
using EncodeFn = corvanthel_base::Expected<Bytes, CodecError> (*)(const Image& image,
                                                                  fidelity::Plan plan,
                                                                  const EncodeOptions& options);

struct FormatRecord {
  Format format = Format::Png;
  std::string_view variant_name;                 // "Png", in error texts
  std::string_view display_name;                 // "PNG", in warning texts
  std::array<std::string_view, 6> extensions{};  // lower case, without the dot
  FormatCaps caps;
  std::optional<std::uint32_t> maximum;  // the largest width and height, if the format has one
  // Whether the bytes (at least 3) are a file of the format; asked in table order.
  bool (*detect)(std::span<const std::uint8_t> bytes) = nullptr;
  DecodeFn decode = nullptr;  // none: this build cannot read the format
  EncodeFn encode = nullptr;  // none: this build cannot write the format
  OrientationSource orientation = OrientationSource::Exif;
  // Samples are scene-linear light on the sRGB primaries: an import without a profile takes the
  // linear sRGB profile, and an export converts to it instead of embedding a profile.
  bool scene_linear = false;
};

// Every format's record, in the order detection tries them.
[[nodiscard]] std::span<const FormatRecord* const> format_records();
// The record of a format; null for a value outside the enumeration.
[[nodiscard]] const FormatRecord* find_record(Format f);

// Byte tests the detectors share: the text or the bytes at `at`.
[[nodiscard]] inline bool starts(std::span<const std::uint8_t> b, std::string_view text,
                                 std::size_t at = 0) {
  return b.size() >= at + text.size() && std::memcmp(b.data() + at, text.data(), text.size()) == 0;
}
[[nodiscard]] inline bool starts_bytes(std::span<const std::uint8_t> b,
                                       std::initializer_list<std::uint8_t> bytes) {
  return b.size() >= bytes.size() && std::memcmp(b.data(), bytes.begin(), bytes.size()) == 0;
}

// Capabilities from the sample and layout lists and a row of flags, '1' for yes, in the order
// can_decode, can_encode, alpha, icc, exif, xmp, dpi, text, animation, lossy.
[[nodiscard]] constexpr FormatCaps make_caps(std::span<const SampleType> s,
                                             std::span<const ChannelLayout> l,
                                             const char (&flags)[11]) {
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

// The sample and layout lists several formats share.
namespace caps_lists {
inline constexpr SampleType kU8[] = {SampleType::U8};
inline constexpr SampleType kU8U16[] = {SampleType::U8, SampleType::U16};
inline constexpr SampleType kU8U16F32[] = {SampleType::U8, SampleType::U16, SampleType::F32};
inline constexpr ChannelLayout kGrayRgb[] = {ChannelLayout::Gray, ChannelLayout::GrayA,
                                             ChannelLayout::Rgb, ChannelLayout::Rgba};
inline constexpr ChannelLayout kAll[] = {ChannelLayout::Gray, ChannelLayout::GrayA,
                                         ChannelLayout::Rgb,  ChannelLayout::Rgba,
                                         ChannelLayout::Cmyk, ChannelLayout::CmykA};
inline constexpr ChannelLayout kRgbRgba[] = {ChannelLayout::Rgb, ChannelLayout::Rgba};
inline constexpr ChannelLayout kRgba[] = {ChannelLayout::Rgba};
}  // namespace caps_lists

}  // namespace corvanthel_codecs
