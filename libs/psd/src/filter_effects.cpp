/*
 * Converts a filter effects block between bytes and a list of items, each holding a rectangle, a
 * depth, its planes and an optional mask. Parsing walks length-prefixed sections and hands each to
 * read_item, which uses read_plane for every stored plane; to_bytes writes the same layout back,
 * reserving each length and patching it once the content is known. Plane data stays compressed
 * through both directions and is unpacked by EffectsPlane::decode on request. The reader accepts
 * several items in one section, while the writer gives each item its own.
 */
#include "corvanthel_psd/filter_effects.hpp"

#include "corvanthel_base/saturating.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_base/try.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace corvanthel_psd {

namespace {

// Reads one item and leaves the section just behind it, so the caller can loop until the section
// ends. The body gets its own sub-reader of the declared length and must use it up exactly; the
// mask lies outside that length and is read from the section itself.
Result<FilterEffectsItem> read_item(Reader& section) {
  FilterEffectsItem item;
  CORVANTHEL_TRY_ASSIGN(const Bytes id, read_pascal(section, 1));
  item.id = corvanthel_base::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
  CORVANTHEL_TRY_ASSIGN(item.version, section.u32());
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t len, section.u64());
  CORVANTHEL_TRY_ASSIGN(Reader r, section.sub(len));
  CORVANTHEL_TRY_ASSIGN(item.rect, layer::Rect::read(r));
  CORVANTHEL_TRY_ASSIGN(item.depth, r.u32());
  CORVANTHEL_TRY_ASSIGN(item.max_channels, r.u32());
  // Checked before the loop, so the 32-bit max_channels + 2 below cannot wrap and at most 66 slots
  // are read.
  if (item.max_channels > 64)
    return std::unexpected(PsdError::limit("filter effects: too many channels"));
  for (std::uint32_t i = 0; i < item.max_channels + 2; ++i) {
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t written, r.u32());
    if (written == 0) {
      // An unwritten slot is stored as an empty optional, which keeps the later planes at their
      // original index.
      item.planes.emplace_back();
      continue;
    }
    CORVANTHEL_TRY_ASSIGN(EffectsPlane plane, read_plane(r));
    item.planes.emplace_back(std::move(plane));
  }
  if (!r.at_end())
    return std::unexpected(PsdError::invalid(
        fmt::format("filter effects item {}: {} unexpected bytes", item.id, r.remaining())));
  // The mask flag may be absent altogether when the section ends with the item body; that reads as
  // no mask.
  if (!section.at_end()) {
    CORVANTHEL_TRY_ASSIGN(const std::uint8_t present, section.u8());
    if (present != 0) {
      CORVANTHEL_TRY_ASSIGN(const layer::Rect rect, layer::Rect::read(section));
      CORVANTHEL_TRY_ASSIGN(EffectsPlane plane, read_plane(section));
      item.mask = std::pair{rect, std::move(plane)};
    }
  }
  return item;
}

void write_plane(Bytes& out, const EffectsPlane& p) {
  // The length covers the two-byte compression code as well as the data, so 10 data bytes are
  // stored as 12. read_plane takes the same 2 off again.
  put_u64(out, 2 + std::uint64_t{p.data.size()});
  put_u16(out, p.compression.code);
  put(out, p.data);
}

}  // namespace

void write_rect(Bytes& out, const layer::Rect& rect) { rect.write(out); }

Result<EffectsPlane> read_plane(Reader& r) {
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t len, r.u64());
  if (len < 2)
    return std::unexpected(
        PsdError::invalid("filter effects: plane shorter than its compression field"));
  // Tested before the code is read, so a plane that is cut short fails with its whole length.
  if (len > r.remaining()) return std::unexpected(r.eof(len));
  EffectsPlane p;
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t code, r.u16());
  p.compression = Compression::from_code(code);
  CORVANTHEL_TRY_ASSIGN(p.data, r.copy(len - 2));
  return p;
}

// Works out the decoded size and compares it with the most that the stored bytes could expand to,
// so an impossible size is refused before decode_planes is called.
Result<Bytes> EffectsPlane::decode(std::uint64_t width, std::uint64_t height,
                                   std::uint16_t depth) const {
  std::uint64_t row = 0, need = 0;
  if (depth == 1) {
    // One-bit rows round up to whole bytes without adding to width first, which could overflow:
    // width 10 gives 1 + 1 = 2 bytes.
    row = width / 8 + (width % 8 != 0);
  } else if (__builtin_mul_overflow(width, std::uint64_t{depth >= 16 ? depth / 8u : 1u}, &row)) {
    return std::unexpected(PsdError::limit("decoded size overflow"));
  }
  if (__builtin_mul_overflow(height, row, &need))
    return std::unexpected(PsdError::limit("decoded size overflow"));
  using corvanthel_base::saturating_add;
  const std::uint64_t len = data.size();
  std::uint64_t most = len;
  if (compression.kind == Compression::Rle) {
    // A PackBits run turns 2 bytes into at most 128, hence 64 per stored byte. If the product
    // overflows, the bound becomes the largest 64-bit value and rejects nothing.
    if (__builtin_mul_overflow(len, 64ull, &most)) most = ~0ull;
  } else if (compression.kind != Compression::Uncompressed) {
    // Deflate expands by at most about 1032 to 1; the 64 added next leaves slack for tiny streams.
    if (__builtin_mul_overflow(len, 1032ull, &most)) most = ~0ull;
    most = saturating_add<std::uint64_t>(most, 64);
  }
  if (need > most)
    return std::unexpected(
        PsdError::invalid("filter effects: plane larger than its data can hold"));
  return decode_planes(compression, data, {1, width, height, depth, true});
}

std::optional<std::pair<layer::Rect, Bytes>> FilterEffectsItem::decoded_mask() const {
  // The depth is narrowed to 16 bits below, where 65537 would turn into 1, so larger values give
  // no mask. A failed decode also ends as nullopt, without its error.
  if (!mask || depth >= 65536) return std::nullopt;
  const auto size = mask->first.size();
  if (!size) return std::nullopt;
  auto plane = mask->second.decode(size->first, size->second, static_cast<std::uint16_t>(depth));
  if (!plane) return std::nullopt;
  return std::pair{mask->first, std::move(*plane)};
}

Result<FilterEffects> FilterEffects::parse(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  FilterEffects fx;
  CORVANTHEL_TRY_ASSIGN(fx.version, r.u32());
  if (fx.version < 1 || fx.version > 3)
    return std::unexpected(PsdError::invalid(fmt::format("filter effects version {}", fx.version)));
  if (bytes.size() < 12) return std::unexpected(r.eof(8));
  CORVANTHEL_TRY_ASSIGN(std::uint64_t len, r.u64());
  for (;;) {
    CORVANTHEL_TRY_ASSIGN(Reader section, r.sub(len));
    while (!section.at_end()) {
      CORVANTHEL_TRY_ASSIGN(FilterEffectsItem item, read_item(section));
      fx.items.push_back(std::move(item));
    }
    // Sections are padded to four bytes, and the length leaves the padding out: len 10 skips 2,
    // len 12 skips 0. Taking the minimum with what remains accepts a last section whose padding is
    // missing.
    CORVANTHEL_TRY(r.skip(std::min<std::uint64_t>((4 - len % 4) % 4, r.remaining())));
    const auto rest = r.rest();
    // Up to three trailing zero bytes count as padding and end the loop. Anything else must be
    // long enough for another 8-byte length.
    if (rest.empty() || (rest.size() <= 3 && std::all_of(rest.begin(), rest.end(),
                                                         [](std::uint8_t b) { return b == 0; })))
      break;
    if (rest.size() < 8)
      return std::unexpected(PsdError::invalid(
          fmt::format("filter effects: {} unexpected bytes after the data", rest.size())));
    CORVANTHEL_TRY_ASSIGN(len, r.u64());
  }
  return fx;
}

Bytes FilterEffects::to_bytes() const {
  Bytes out;
  put_u32(out, version);
  // With no items a single zero length follows the version, which parse reads back as one empty
  // section.
  if (items.empty()) {
    put_u64(out, 0);
    return out;
  }
  for (const FilterEffectsItem& item : items) {
    const std::size_t section_at = out.size();
    put_u64(out, 0);
    const std::string id = item.id.substr(0, 255);
    write_pascal(out, std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()), 1);
    put_u32(out, item.version);
    const std::size_t item_at = out.size();
    put_u64(out, 0);
    write_rect(out, item.rect);
    put_u32(out, item.depth);
    put_u32(out, item.max_channels);
    // The counter is 64-bit so that max_channels + 2 cannot wrap. Slots that planes does not reach
    // are written as 0, which keeps the slot count equal to what read_item expects.
    for (std::uint64_t i = 0; i < std::uint64_t{item.max_channels} + 2; ++i) {
      if (i < item.planes.size() && item.planes[static_cast<std::size_t>(i)]) {
        put_u32(out, 1);
        write_plane(out, *item.planes[static_cast<std::size_t>(i)]);
      } else {
        put_u32(out, 0);
      }
    }
    // Patched before the mask is written, because the item length must not include it. The 8 is
    // the length field itself.
    patch_u64(out, item_at, out.size() - item_at - 8);
    if (item.mask) {
      out.push_back(1);
      write_rect(out, item.mask->first);
      write_plane(out, item.mask->second);
    } else {
      out.push_back(0);
    }
    // Patched before the padding is added, since parse skips the padding separately.
    patch_u64(out, section_at, out.size() - section_at - 8);
    while (out.size() % 4 != 0) out.push_back(0);
  }
  return out;
}

}  // namespace corvanthel_psd
