/*
 * Reads a style library: a fixed header, an optional pattern block, then a counted list of
 * length-prefixed styles. parse drives a big-endian cursor over the file and hands each style's
 * block to read_style, which takes two descriptors from it. The first error ends the parse, so the
 * result holds all the styles or none.
 */
#include "corvanthel_psd/asl.hpp"

#include "corvanthel_base/try.hpp"

#include <fmt/format.h>

namespace corvanthel_psd::asl {
namespace {

PsdError truncated() { return PsdError::invalid("ASL: truncated"); }

// The file cursor; its errors name the style library rather than a byte offset.
class Rd {
 public:
  explicit Rd(std::span<const std::uint8_t> data) : data_(data) {}

  [[nodiscard]] std::size_t remaining() const { return data_.size() - pos_; }

  [[nodiscard]] Result<std::span<const std::uint8_t>> take(std::uint64_t n) {
    // Tested before the comparison with remaining(), so that a length which can't be added to the
    // position gets its own message.
    if (n > SIZE_MAX - pos_) return std::unexpected(PsdError::invalid("ASL: length overflows"));
    if (n > remaining()) return std::unexpected(truncated());
    const auto s = data_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return s;
  }
  [[nodiscard]] Result<std::uint16_t> u16() {
    CORVANTHEL_TRY_ASSIGN(const auto s, take(2));
    return static_cast<std::uint16_t>(s[0] << 8 | s[1]);
  }
  [[nodiscard]] Result<std::uint32_t> u32() {
    CORVANTHEL_TRY_ASSIGN(const auto s, take(4));
    return std::uint32_t{s[0]} << 24 | std::uint32_t{s[1]} << 16 | std::uint32_t{s[2]} << 8 |
           std::uint32_t{s[3]};
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// Two versioned descriptors stand back to back: the first names the style, the second is the style
// itself. head.second is the length of the first, and so the offset of the second.
Result<AslStyle> read_style(std::span<const std::uint8_t> block) {
  CORVANTHEL_TRY_ASSIGN(const auto head, VersionedDescriptor::parse_prefix(block));
  CORVANTHEL_TRY_ASSIGN(auto style, VersionedDescriptor::parse_prefix(block.subspan(head.second)));
  const auto& items = head.first.descriptor.items;
  return AslStyle{text(items, "Nm  "), text(items, "Idnt"), std::move(style.first.descriptor)};
}

}  // namespace

// The first item with the key decides: if its value isn't text the result is empty, and later
// duplicates aren't looked at. A missing key gives an empty string too.
std::string text(const std::vector<std::pair<Id, Value>>& items, std::string_view key) {
  for (const auto& [id, value] : items) {
    if (!id.matches(key)) continue;
    const auto* t = value.as<Value::Text>();
    return t ? t->text.to_string_lossy() : std::string();
  }
  return {};
}

Result<AslLibrary> parse(std::span<const std::uint8_t> bytes) {
  Rd rd(bytes);
  CORVANTHEL_TRY(rd.u16());  // a leading number of no known meaning
  CORVANTHEL_TRY_ASSIGN(const auto signature, rd.take(4));
  if (!std::equal(signature.begin(), signature.end(), "8BSL"))
    return std::unexpected(PsdError::invalid("not a Duruzuvaz style library (no 8BSL signature)"));
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t version, rd.u16());
  if (version != 3)
    return std::unexpected(
        PsdError::invalid(fmt::format("ASL version {}; version 3 is supported", version)));
  AslLibrary out;
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t pattern_len, rd.u32());
  if (pattern_len > 0) {
    CORVANTHEL_TRY_ASSIGN(const auto block, rd.take(pattern_len));
    CORVANTHEL_TRY_ASSIGN(out.patterns, parse_pattern_block(block));
  }
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t count, rd.u32());
  // Requires 8 bytes of file for each style, so that a corrupt count can't make the reserve below
  // huge: with 80 bytes left, at most 10 styles are accepted.
  if (count > rd.remaining() / 8)
    return std::unexpected(
        PsdError::invalid(fmt::format("ASL: {} styles can't fit in the file", count)));
  out.styles.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t len, rd.u32());
    // Taking the whole block moves the cursor to the next style, whatever part of the block the
    // descriptors use.
    CORVANTHEL_TRY_ASSIGN(const auto block, rd.take(len));
    CORVANTHEL_TRY_ASSIGN(auto style, read_style(block));
    out.styles.push_back(std::move(style));
  }
  return out;
}

}  // namespace corvanthel_psd::asl
