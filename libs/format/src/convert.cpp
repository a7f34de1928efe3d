/*
 * Turns bytes into hex text and back, and measures how deeply layer groups are nested. The hex
 * readers report malformed text as a corrupt-bundle error that quotes it, and the four-byte reader
 * builds on the general one. The nesting check walks the layer tree without recursion and changes
 * nothing.
 */
#include "corvanthel_format/convert.hpp"

#include <vector>

#include "corvanthel_doc/layer.hpp"

namespace corvanthel_format::convert {
namespace {

// Returns -1 for a character that is no hex digit, which unhex tests before combining two digits.
int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Two lower-case digits per byte, high half first: 0x2f becomes "2f".
std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Takes digits of either case, so hex(unhex(text)) may differ from `text` in case. Empty text
// gives no bytes; an odd length or a foreign character is an error.
corvanthel_base::Expected<std::vector<std::uint8_t>, FormatError> unhex(std::string_view text) {
  const auto bad = [&] { return FormatError::corrupt(fmt::format("bad hex `{}`", text)); };
  if (text.size() % 2 != 0) return std::unexpected(bad());
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(text[i]);
    const int lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::unexpected(bad());
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

// Requires exactly eight hex digits.
corvanthel_base::Expected<std::array<std::uint8_t, 4>, FormatError> key4(std::string_view text) {
  auto bytes = unhex(text);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() != 4) {
    return std::unexpected(FormatError::corrupt(fmt::format("bad 4-byte key `{}`", text)));
  }
  return std::array<std::uint8_t, 4>{(*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]};
}

namespace check_nesting {

bool too_deep_at(std::size_t level, const corvanthel_doc::Layer& top) {
  // An explicit stack: a hostile document may nest groups far deeper than the call stack allows.
  struct Item {
    std::size_t level;
    const corvanthel_doc::Layer* layer;
  };
  std::vector<Item> stack{{level, &top}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const auto* children = item.layer->children();
    // A layer without a child list is not a group and adds no level.
    if (children == nullptr) continue;
    const std::size_t group_level = item.level + 1;
    if (group_level > kMaxGroupDepth) {
      // A group one level past the limit is tolerated while it is empty; its first child makes the
      // tree too deep.
      if (!children->empty()) return true;
      continue;
    }
    for (const auto& child : *children) stack.push_back({group_level, &child});
  }
  return false;
}

}  // namespace check_nesting

}  // namespace corvanthel_format::convert
