// CodecError, the error of every fallible codec operation; DecodeWarning, the notices a decode
// attaches to its image; Limits, the size budget every decode must fit before it allocates.
#pragma once

#include "corvanthel_codecs/types.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs {

// Carries the outcome of codec work as plain values: a failure, a notice attached to an image that
// did decode, and the budget a decode is held to. An error is one alternative of a variant,
// normally built by the static makers and turned into text by to_string, which the fmt formatter
// at the end also uses. A warning is a flat record whose kind tells which of its other fields
// count. Limits reports a breach through its two checks as a CodecError, so a caller handles it
// like any other decode failure.
struct CodecError {
  // "unrecognized image format"
  struct Unrecognized {
    friend bool operator==(const Unrecognized&, const Unrecognized&) = default;
  };
  // "{format}: {message}"
  struct Unsupported {
    Format format;
    std::string message;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };
  // "{format}: malformed data: {message}"
  struct Malformed {
    Format format;
    std::string message;
    friend bool operator==(const Malformed&, const Malformed&) = default;
  };
  // "limit exceeded: {message}"
  struct Limit {
    std::string message;
    friend bool operator==(const Limit&, const Limit&) = default;
  };
  // "{format}: encode failed: {message}"
  struct EncodeFailed {
    Format format;
    std::string message;
    friend bool operator==(const EncodeFailed&, const EncodeFailed&) = default;
  };
  // "invalid image: {message}"
  struct InvalidImage {
    std::string message;
    friend bool operator==(const InvalidImage&, const InvalidImage&) = default;
  };

  // Unrecognized comes first, so a default-constructed CodecError holds it. Equality compares the
  // held alternative and then its fields, message text included: two Malformed errors of one
  // format with different wording are unequal.
  std::variant<Unrecognized, Unsupported, Malformed, Limit, EncodeFailed, InvalidImage> value;

  [[nodiscard]] static CodecError unrecognized() { return {Unrecognized{}}; }
  [[nodiscard]] static CodecError unsupported(Format f, std::string m) {
    return {Unsupported{f, std::move(m)}};
  }
  [[nodiscard]] static CodecError malformed(Format f, std::string m) {
    return {Malformed{f, std::move(m)}};
  }
  [[nodiscard]] static CodecError limit(std::string m) { return {Limit{std::move(m)}}; }
  [[nodiscard]] static CodecError encode(Format f, std::string m) {
    return {EncodeFailed{f, std::move(m)}};
  }
  [[nodiscard]] static CodecError invalid_image(std::string m) {
    return {InvalidImage{std::move(m)}};
  }

  friend bool operator==(const CodecError&, const CodecError&) = default;
};

[[nodiscard]] std::string to_string(const CodecError& error);

// Equality covers every field, even those the kind does not use, so an unused field must keep its
// neutral value (no count, value 0) or two equal notices would compare unequal.
struct DecodeWarning {
  enum class Kind : std::uint8_t { FirstFrameOnly, FirstPageOnly, Truncated, DeepComposited };
  Kind kind = Kind::FirstFrameOnly;
  Format format = Format::Png;
  // FirstFrameOnly / FirstPageOnly: the optional count.
  std::optional<std::uint32_t> count;
  // DeepComposited: the largest sample count of any pixel.
  std::uint32_t value = 0;

  // These makers fill the struct by position, so reordering its fields means changing all four.
  // For example, deep_composited(f, 7) leaves count empty and sets value to 7.
  [[nodiscard]] static DecodeWarning first_frame_only(Format f,
                                                      std::optional<std::uint32_t> frames) {
    return {Kind::FirstFrameOnly, f, frames, 0};
  }
  [[nodiscard]] static DecodeWarning first_page_only(Format f, std::optional<std::uint32_t> pages) {
    return {Kind::FirstPageOnly, f, pages, 0};
  }
  [[nodiscard]] static DecodeWarning truncated(Format f) {
    return {Kind::Truncated, f, std::nullopt, 0};
  }
  [[nodiscard]] static DecodeWarning deep_composited(Format f, std::uint32_t samples) {
    return {Kind::DeepComposited, f, std::nullopt, samples};
  }
  friend bool operator==(const DecodeWarning&, const DecodeWarning&) = default;
};

[[nodiscard]] std::string to_string(const DecodeWarning& warning);

// The bounds apply together. Both sides at 262144 give 2^36 pixels, far over the 2^30 allowed,
// while 2^30 pixels reach the 2^33 byte budget at 8 bytes each; four F32 channels take 16, which
// halves the pixels that fit.
struct Limits {
  std::uint64_t max_pixels = 1ull << 30;
  std::uint64_t max_alloc = 1ull << 33;
  std::uint32_t max_width = 262144;
  std::uint32_t max_height = 262144;
  bool defer_orientation = false;

  friend bool operator==(const Limits&, const Limits&) = default;

  // Takes the pixel size as a number, for buffers that no layout and sample type pair describes.
  // Success carries no value, so the result itself must be tested.
  [[nodiscard]] corvanthel_base::Expected<void, CodecError> check_bytes(
      std::uint32_t width, std::uint32_t height, std::uint64_t bytes_per_pixel) const;
  [[nodiscard]] corvanthel_base::Expected<void, CodecError> check(std::uint32_t width,
                                                                  std::uint32_t height,
                                                                  ChannelLayout layout,
                                                                  SampleType sample_type) const;
};

}  // namespace corvanthel_codecs

// Inheriting the string_view formatter brings its parse step, so width and alignment work on
// errors too.
template <>
struct fmt::formatter<corvanthel_codecs::CodecError> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const corvanthel_codecs::CodecError& e, FormatContext& ctx) const {
    // The temporary string lives until the full expression ends, so the view made from it stays
    // valid while it is written out.
    return fmt::formatter<std::string_view>::format(corvanthel_codecs::to_string(e), ctx);
  }
};
