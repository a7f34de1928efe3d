/*
 * Turns a RawError into its display text by picking a sentence by code and filling in the detail,
 * for both string and stream use.
 */
#include "corvanthel_raw/error.hpp"

#include <array>
#include <ostream>

namespace corvanthel_raw {

namespace {

// The display sentence of each variant, in the order of `RawError::Code`.
constexpr std::array<std::string_view, 4> kErrorSentences = {
    "not a camera raw file", "unsupported camera raw: {}", "malformed camera raw: {}",
    "camera raw exceeds limits: {}"};

}  // namespace

std::string to_string(const RawError& error) {
  const std::string_view sentence = kErrorSentences[static_cast<std::size_t>(error.code)];
  // This sentence has no placeholder, so the detail is left out.
  if (error.code == RawError::Code::NotRaw) return std::string(sentence);
  return fmt::format(fmt::runtime(sentence), error.detail);
}

std::ostream& operator<<(std::ostream& out, const RawError& error) {
  return out << to_string(error);
}

}  // namespace corvanthel_raw
