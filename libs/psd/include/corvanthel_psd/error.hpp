// PsdError, the one error of every fallible operation of the PSD library, with its fixed texts.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_psd {

// Holds the reason an operation failed as a variant with one alternative per kind of failure, each
// storing just the data its text needs. Failing code builds the error through the static factories
// and returns it in a Result. Callers can inspect the variant or turn it into text with to_string,
// which the fmt formatter also uses, so both give the same wording.
struct PsdError {
  // "unexpected end of data at offset {} (needed {} more bytes)"
  struct UnexpectedEof {
    std::uint64_t offset = 0;
    // The shortfall, not the size of the read: Reader::eof passes n minus the bytes remaining, so
    // a 4-byte read with 1 byte left reports 3.
    std::uint64_t needed = 0;
    friend bool operator==(const UnexpectedEof&, const UnexpectedEof&) = default;
  };
  // "invalid signature {:?}, expected {}"
  struct BadSignature {
    std::array<std::uint8_t, 4> found{};
    // A view, not a copy: the text must outlive the error and all its copies, as a string literal
    // does.
    std::string_view expected;
    friend bool operator==(const BadSignature&, const BadSignature&) = default;
  };
  // "unsupported file version {}"
  struct UnsupportedVersion {
    std::uint16_t version = 0;
    friend bool operator==(const UnsupportedVersion&, const UnsupportedVersion&) = default;
  };
  // "limit exceeded: {}"
  struct LimitExceeded {
    std::string_view what;
    friend bool operator==(const LimitExceeded&, const LimitExceeded&) = default;
  };
  // "invalid data: {}"
  struct Invalid {
    std::string message;
    friend bool operator==(const Invalid&, const Invalid&) = default;
  };
  // "decompression failed: {}"
  struct Decompression {
    std::string message;
    friend bool operator==(const Decompression&, const Decompression&) = default;
  };
  // "unsupported: {}"
  struct Unsupported {
    std::string message;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };

  // "cannot write: {}" (a sink the file was streamed to refused its bytes)
  struct WriteFailed {
    std::string message;
    friend bool operator==(const WriteFailed&, const WriteFailed&) = default;
  };

  // Equality compares the alternative first, so Invalid and Unsupported with the same message
  // differ.
  std::variant<UnexpectedEof, BadSignature, UnsupportedVersion, LimitExceeded, Invalid,
               Decompression, Unsupported, WriteFailed>
      value;

  [[nodiscard]] static PsdError eof(std::uint64_t offset, std::uint64_t needed) {
    return {UnexpectedEof{offset, needed}};
  }
  [[nodiscard]] static PsdError bad_signature(std::array<std::uint8_t, 4> found,
                                              std::string_view expected) {
    return {BadSignature{found, expected}};
  }
  [[nodiscard]] static PsdError unsupported_version(std::uint16_t v) {
    return {UnsupportedVersion{v}};
  }
  // Stores the view without copying, so pass a literal or a constant such as kDecodedTooLarge,
  // never a temporary string.
  [[nodiscard]] static PsdError limit(std::string_view what) { return {LimitExceeded{what}}; }
  [[nodiscard]] static PsdError invalid(std::string message) {
    return {Invalid{std::move(message)}};
  }
  [[nodiscard]] static PsdError decompression(std::string message) {
    return {Decompression{std::move(message)}};
  }
  [[nodiscard]] static PsdError unsupported(std::string message) {
    return {Unsupported{std::move(message)}};
  }
  [[nodiscard]] static PsdError write_failed(std::string message) {
    return {WriteFailed{std::move(message)}};
  }

  friend bool operator==(const PsdError&, const PsdError&) = default;
};

[[nodiscard]] std::string to_string(const PsdError& error);

template <typename T>
using Result = corvanthel_base::Expected<T, PsdError>;

}  // namespace corvanthel_psd

// Inherits parse from the string_view formatter, so width, fill and precision apply to the whole
// message.
template <>
struct fmt::formatter<corvanthel_psd::PsdError> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const corvanthel_psd::PsdError& e, FormatContext& ctx) const {
    // The temporary string lives until the full return expression ends, after its characters were
    // written out.
    return fmt::formatter<std::string_view>::format(corvanthel_psd::to_string(e), ctx);
  }
};
