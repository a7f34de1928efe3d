/*
 * Turns codec errors and decode warnings into readable text and checks image dimensions against
 * the configured limits. The limit checks report failure as CodecError values, which the text
 * conversion here can then render, so a caller can pass a failed check straight up and print it at
 * the end. Nothing here keeps state.
 */
#include "corvanthel_codecs/error.hpp"

#include "corvanthel_codecs/image.hpp"

#include <fmt/format.h>

namespace corvanthel_codecs {

std::string to_string(const CodecError& error) {
  struct Visitor {
    std::string operator()(const CodecError::Unrecognized&) const {
      return "unrecognized image format";
    }
    std::string operator()(const CodecError::Unsupported& e) const {
      return fmt::format("{}: {}", variant_name(e.format), e.message);
    }
    std::string operator()(const CodecError::Malformed& e) const {
      return fmt::format("{}: malformed data: {}", variant_name(e.format), e.message);
    }
    std::string operator()(const CodecError::Limit& e) const {
      return "limit exceeded: " + e.message;
    }
    std::string operator()(const CodecError::EncodeFailed& e) const {
      return fmt::format("{}: encode failed: {}", variant_name(e.format), e.message);
    }
    std::string operator()(const CodecError::InvalidImage& e) const {
      return "invalid image: " + e.message;
    }
  };
  // std::visit needs an overload for each alternative of the variant, so a new error kind without
  // one fails to compile instead of printing nothing.
  return std::visit(Visitor{}, error.value);
}

std::string to_string(const DecodeWarning& w) {
  switch (w.kind) {
    case DecodeWarning::Kind::FirstFrameOnly:
      // The frame count is optional; without it the text names no number.
      return w.count ? fmt::format("only the first of {} frames was imported", *w.count)
                     : std::string("only the first frame of the animation was imported");
    case DecodeWarning::Kind::FirstPageOnly:
      return w.count ? fmt::format("only the first of {} pages was imported", *w.count)
                     : std::string("only the first page of the file was imported");
    case DecodeWarning::Kind::Truncated:
      return fmt::format(
          "{} data ends early (the file is truncated or damaged); part of the image is missing",
          name(w.format));
    case DecodeWarning::Kind::DeepComposited:
      return fmt::format(
          "{} deep data was composited into a flat image (up to {} samples per pixel); per-pixel "
          "depth is not kept",
          name(w.format), w.value);
  }
  return {};
}

// Tests run from cheap to derived: zero size, each side, pixel count, then bytes. The first that
// fails decides the message. Values equal to a limit pass.
corvanthel_base::Expected<void, CodecError> Limits::check_bytes(
    std::uint32_t width, std::uint32_t height, std::uint64_t bytes_per_pixel) const {
  if (width == 0 || height == 0)
    return std::unexpected(
        CodecError::invalid_image(fmt::format("zero-sized image {}x{}", width, height)));
  if (width > max_width || height > max_height)
    return std::unexpected(CodecError::limit(
        fmt::format("dimensions {}x{} exceed max {}x{}", width, height, max_width, max_height)));
  // Two 32-bit factors always fit into 64 bits, so this product needs no overflow test.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > max_pixels)
    return std::unexpected(
        CodecError::limit(fmt::format("{} pixels exceed max {}", pixels, max_pixels)));
  std::uint64_t bytes = 0;
  // On overflow the count is pinned to the largest value, so it exceeds any smaller max_alloc
  // instead of wrapping to a small number that would pass.
  if (__builtin_mul_overflow(pixels, bytes_per_pixel, &bytes)) bytes = UINT64_MAX;
  if (bytes > max_alloc)
    return std::unexpected(
        CodecError::limit(fmt::format("{} bytes exceed max_alloc {}", bytes, max_alloc)));
  return {};
}

// Derives the pixel size from layout and sample type, for callers that already know both.
corvanthel_base::Expected<void, CodecError> Limits::check(std::uint32_t width, std::uint32_t height,
                                                          ChannelLayout layout,
                                                          SampleType sample_type) const {
  return check_bytes(width, height, pixel_bytes(layout, sample_type));
}

}  // namespace corvanthel_codecs
