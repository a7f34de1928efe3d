/*
 * Turns a PsdError into one line of text for people to read, by visiting the variant it holds.
 * Each alternative has its own handler, so a new kind of error does not compile until it gets a
 * message here.
 */
#include "corvanthel_psd/error.hpp"

#include "corvanthel_base/overloaded.hpp"

namespace corvanthel_psd {

std::string to_string(const PsdError& error) {
  return std::visit(
      corvanthel_base::overloaded{
          [](const PsdError::UnexpectedEof& e) {
            return fmt::format("unexpected end of data at offset {} (needed {} more bytes)",
                               e.offset, e.needed);
          },
          [](const PsdError::BadSignature& e) {
            // The four bytes found are printed as numbers, since they may not be printable: a file
            // starting with "GIF8" shows [71, 73, 70, 56].
            return fmt::format("invalid signature [{}, {}, {}, {}], expected {}", e.found[0],
                               e.found[1], e.found[2], e.found[3], e.expected);
          },
          [](const PsdError::UnsupportedVersion& e) {
            return fmt::format("unsupported file version {}", e.version);
          },
          [](const PsdError::LimitExceeded& e) {
            return fmt::format("limit exceeded: {}", e.what);
          },
          [](const PsdError::Invalid& e) { return "invalid data: " + e.message; },
          [](const PsdError::Decompression& e) { return "decompression failed: " + e.message; },
          [](const PsdError::Unsupported& e) { return "unsupported: " + e.message; },
          [](const PsdError::WriteFailed& e) { return "cannot write: " + e.message; },
      },
      error.value);
}

}  // namespace corvanthel_psd
