/*
 * Turns a block of metadata items into a vector and back, leaving the data of each item
 * uninterpreted.
 */
#include "corvanthel_psd/metadata.hpp"

#include "corvanthel_base/try.hpp"

namespace corvanthel_psd {

Result<std::vector<MetadataItem>> parse_shmd(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t count, r.u32());
  const std::uint64_t need = 16 * std::uint64_t{count};
  // An item takes at least 16 bytes (signature 4, key 4, flag 1, padding 3, length 4), so a count
  // of 10 needs 160. The check comes before reserve, which would otherwise allocate for whatever
  // count was read.
  if (need > r.remaining()) return std::unexpected(PsdError::eof(4, need - r.remaining()));
  std::vector<MetadataItem> items;
  items.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    MetadataItem item;
    CORVANTHEL_TRY_ASSIGN(item.signature, r.array<4>());
    CORVANTHEL_TRY_ASSIGN(item.key, r.array<4>());
    CORVANTHEL_TRY_ASSIGN(const std::uint8_t flag, r.u8());
    // Any nonzero flag counts as true, and write_shmd writes true as 1.
    item.copy_on_duplicate = flag != 0;
    CORVANTHEL_TRY_ASSIGN(item.padding, r.array<3>());
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t len, r.u32());
    CORVANTHEL_TRY_ASSIGN(item.data, r.copy(len));
    items.push_back(std::move(item));
  }
  if (!r.at_end()) return std::unexpected(PsdError::invalid("trailing bytes after metadata items"));
  return items;
}

Bytes write_shmd(const std::vector<MetadataItem>& items) {
  Bytes out;
  put_u32(out, static_cast<std::uint32_t>(items.size()));
  for (const MetadataItem& item : items) {
    put(out, item.signature);
    put(out, item.key);
    out.push_back(item.copy_on_duplicate ? 1 : 0);
    put(out, item.padding);
    put_u32(out, static_cast<std::uint32_t>(item.data.size()));
    put(out, item.data);
  }
  return out;
}

}  // namespace corvanthel_psd
