// The encode plan (what a format will store) and the warnings of what an export will lose.
#pragma once

#include "corvanthel_codecs/image.hpp"
#include "corvanthel_codecs/options.hpp"
#include "corvanthel_codecs/types.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanthel_codecs {

struct FidelityWarning {
  enum class Kind : std::uint8_t {
    CannotWrite,
    DepthReduced,
    HdrClipped,
    AlphaDiscarded,
    AlphaBinary,
    CmykConverted,
    Grayscale,
    Quantized,
    Lossy,
    IccDropped,
    ExifDropped,
    XmpDropped,
    DpiDropped,
    TextDropped,
    TooLarge,
    ExceedsMaximum,
  };
  Kind kind = Kind::Lossy;
  Format format = Format::Png;                // CannotWrite
  SampleType from = SampleType::U8;           // DepthReduced
  SampleType to = SampleType::U8;             // DepthReduced
  ChannelLayout layout = ChannelLayout::Rgb;  // CmykConverted
  std::uint64_t bytes = 0;                    // TooLarge
  std::string_view what;                      // TooLarge
  std::uint32_t width = 0;                    // ExceedsMaximum
  std::uint32_t height = 0;                   // ExceedsMaximum

  friend bool operator==(const FidelityWarning&, const FidelityWarning&) = default;
};

[[nodiscard]] std::string to_string(const FidelityWarning& warning);

namespace fidelity {

struct Plan {
  SampleType sample_type;
  ChannelLayout layout;
  friend bool operator==(const Plan&, const Plan&) = default;
};

[[nodiscard]] Plan plan(SampleType source_type, ChannelLayout source_layout, Format format);
// The largest width and height of a format, if it has one.
[[nodiscard]] std::optional<std::uint32_t> format_maximum(Format format);
[[nodiscard]] std::vector<FidelityWarning> fidelity_warnings_with(const Image& image, Format format,
                                                                  const EncodeOptions& options);

}  // namespace fidelity

}  // namespace corvanthel_codecs
