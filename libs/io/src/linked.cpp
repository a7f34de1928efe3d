// Linked-file items of smart-object sources, and the size probe of a source.
#include "corvanthel_io/linked.hpp"

#include <algorithm>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/codecs/tiff_ifd.hpp"
#include "corvanthel_codecs/format.hpp"
#include "corvanthel_psd/descriptor.hpp"

namespace corvanthel_io::linked {
namespace {

namespace psd = corvanthel_psd;

// Reads, searches and rewrites the item streams held in a document's linked-file blocks. In a
// stream, each item is an 8-byte big-endian length, a body, and padding to a multiple of four
// bytes. parse_linked_files decodes the bodies for the id lookups, and source_size_probe takes a
// width and height from the bytes found. split_items keeps the raw bytes instead, so that
// rebuild_block can drop some items and append new ones from encode_linked_file. Nothing is shared
// between calls, and be does no bounds check, so callers test the length first.
std::uint64_t be(std::span<const std::uint8_t> b, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v << 8 | b[at + i];
  return v;
}

// Keeps the low n bytes of v, highest first: v = 0x0102 with n = 4 appends 0, 0, 1, 2.
void put_be(Bytes& out, std::uint64_t v, std::size_t n) {
  for (std::size_t i = n; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// parse_linked_files and split_items both convert ids here, so an id from one compares equal to
// the same id from the other.
std::string utf8_of(std::span<const std::uint8_t> b) {
  return corvanthel_base::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

bool starts_with(std::span<const std::uint8_t> d, std::initializer_list<std::uint8_t> prefix) {
  return d.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), d.begin());
}

bool is_linked_key(const corvanthel_doc::BlockKey& key) {
  return key == psd::key_of("lnk2") || key == psd::key_of("lnk3") || key == psd::key_of("lnkD");
}

// Steps from marker to marker by segment length until a frame header. The start at 2 relies on the
// caller having matched FF D8.
std::optional<std::pair<double, double>> jpeg_size(std::span<const std::uint8_t> d) {
  std::size_t p = 2;
  while (true) {
    // Also catches a segment length that carried p past the end.
    if (p >= d.size() || d[p] != 0xFF) return std::nullopt;
    if (p + 1 >= d.size()) return std::nullopt;
    const std::uint8_t m = d[p + 1];
    // Extra FF bytes may pad a marker, so only one byte is skipped.
    if (m == 0xFF) {
      ++p;
      continue;
    }
    // C4, C8 and CC lie in the range but are not frame headers.
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      // Marker 2, length 2, precision 1, height 2 and width 2 make nine bytes; height comes before
      // width.
      if (d.size() - p < 9) return std::nullopt;
      return std::pair{static_cast<double>(be(d, p + 7, 2)), static_cast<double>(be(d, p + 5, 2))};
    }
    // These markers carry no length field.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      p += 2;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) return std::nullopt;
    if (d.size() - p < 4) return std::nullopt;
    const std::size_t len = be(d, p + 2, 2);
    // The length counts its own two bytes, so 16 advances p by 18.
    if (len < 2) return std::nullopt;
    p += len + 2;
  }
}

}  // namespace

// A body that does not parse is skipped and the walk goes on; a length that overruns the data ends
// it.
std::vector<LinkedFile> parse_linked_files(std::span<const std::uint8_t> data) {
  std::vector<LinkedFile> out;
  std::size_t p = 0;
  while (data.size() - p >= 8) {
    const std::uint64_t len = be(data, p, 8);
    // Compared with what remains, because adding a 64-bit length to p could overflow.
    if (len > data.size() - p - 8) break;
    const auto body = data.subspan(p + 8, static_cast<std::size_t>(len));
    const std::size_t next_end = p + 8 + static_cast<std::size_t>(len);
    // Inside the lambda, return gives up this item alone.
    [&] {
      const std::size_t l = body.size();
      if (l <= 8) return;
      const std::size_t e = body[8];
      if (l < e + 9) return;
      LinkedFile file;
      file.id = utf8_of(body.subspan(9, e));
      if (l < e + 13) return;
      const std::uint64_t u = be(body, 9 + e, 4);
      // The check above keeps l - e - 13 from wrapping.
      if (u > (l - e - 13) / 2) return;
      std::vector<std::uint16_t> units;
      for (std::uint64_t i = 0; i < u; ++i)
        units.push_back(static_cast<std::uint16_t>(be(body, 13 + e + 2 * i, 2)));
      // The unit count includes a terminating zero, so trailing NULs are removed after decoding.
      file.name = psd::utf16_lossy(units);
      while (!file.name.empty() && file.name.back() == '\0') file.name.pop_back();
      // q is the end of the name. With a 36-byte id and 6 units it is 36 + 13 + 12 = 61: data
      // length at 69, flag at 77, data from 78.
      const std::size_t q = e + 13 + 2 * static_cast<std::size_t>(u);
      if (!(l > q + 16)) return;
      const std::uint64_t d = be(body, q + 8, 8);
      std::size_t at = q + 17;
      // A nonzero flag puts a descriptor before the data, so its parsed length moves the start.
      if (body[q + 16] != 0) {
        auto vd = psd::VersionedDescriptor::parse_prefix(body.subspan(q + 17));
        if (!vd) return;
        at += vd->second;
      }
      // Items of another type are left out here, though split_items still lists their ids.
      if (!starts_with(body, {'l', 'i', 'F', 'D'})) return;
      if (at > l || d > l - at) return;
      file.data.assign(body.begin() + static_cast<std::ptrdiff_t>(at),
                       body.begin() + static_cast<std::ptrdiff_t>(at + d));
      out.push_back(std::move(file));
    }();
    const std::size_t aligned = (next_end + 3) / 4 * 4;
    // Keeps p below data.size(), on which the loop's subtraction depends.
    if (aligned >= data.size()) break;
    p = aligned;
  }
  return out;
}

std::optional<LinkedFile> find_linked_file(const corvanthel_doc::Metadata& metadata,
                                           std::string_view id) {
  // An empty id would otherwise match an item whose id length is zero.
  if (id.empty()) return std::nullopt;
  for (const auto& b : metadata.psd_global_blocks) {
    if (!is_linked_key(b.key) || !b.data) continue;
    for (auto& f : parse_linked_files(*b.data))
      if (f.id == id) return std::move(f);
  }
  return std::nullopt;
}

std::optional<std::pair<double, double>> source_size_in_blocks(
    std::span<const corvanthel_doc::PsdGlobalBlock> blocks, std::string_view id) {
  if (id.empty()) return std::nullopt;
  for (const auto& b : blocks) {
    if (!is_linked_key(b.key) || !b.data) continue;
    for (const auto& f : parse_linked_files(*b.data)) {
      if (f.id != id) continue;
      auto size = source_size_probe(f.data);
      // Zero sides count as unknown, and the first item with the id decides: later duplicates are
      // not tried.
      if (size && size->first > 0 && size->second > 0) return size;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::pair<double, double>> source_size_probe(std::span<const std::uint8_t> d) {
  if (starts_with(d, {'8', 'B', 'P', 'S'})) {
    // Height is at 14 and width at 18, hence the swapped reads.
    if (d.size() < 22) return std::nullopt;
    return std::pair{static_cast<double>(be(d, 18, 4)), static_cast<double>(be(d, 14, 4))};
  }
  const bool tiff = d.size() >= 4 &&
                    ((d[0] == 'I' && d[1] == 'I' && (d[2] == 0x2A || d[2] == 0x2B) && d[3] == 0) ||
                     (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 0x2A || d[3] == 0x2B)));
  if (tiff) {
    auto info = corvanthel_codecs::tiff::tiff_info(d);
    if (!info) return std::nullopt;
    const auto page = info->default_page();
    if (!page || *page >= info->pages.size()) return std::nullopt;
    return std::pair{static_cast<double>(info->pages[*page].width),
                     static_cast<double>(info->pages[*page].height)};
  }
  if (starts_with(d, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
    // Signature 8, chunk length 4 and chunk type 4 put the width at 16.
    if (d.size() < 24) return std::nullopt;
    return std::pair{static_cast<double>(be(d, 16, 4)), static_cast<double>(be(d, 20, 4))};
  }
  if (starts_with(d, {0xFF, 0xD8})) return jpeg_size(d);
  const auto format = corvanthel_codecs::format::detect(d);
  if (!format) return std::nullopt;
  // Other formats are decoded whole just to learn their size, so the cost is bounded: 2^30 pixels
  // is 32768 by 32768.
  corvanthel_codecs::Limits limits;
  limits.max_pixels = 1'073'741'824;
  limits.max_alloc = 8'589'934'592;
  limits.max_width = 262'144;
  limits.max_height = 262'144;
  auto image = corvanthel_codecs::decode_as_with(*format, d, limits);
  if (!image) return std::nullopt;
  return std::pair{static_cast<double>(image->width), static_cast<double>(image->height)};
}

// Joining the items' bytes gives back the input exactly; a tail that cannot be split becomes a
// last item without an id.
std::vector<SplitItem> split_items(std::span<const std::uint8_t> data) {
  std::vector<SplitItem> out;
  std::size_t p = 0;
  while (p < data.size()) {
    const std::size_t remaining = data.size() - p;
    const std::uint64_t len = remaining >= 8 ? be(data, p, 8) : 0;
    if (remaining < 8 || len > remaining - 8) {
      out.push_back(
          {std::nullopt, Bytes(data.begin() + static_cast<std::ptrdiff_t>(p), data.end())});
      break;
    }
    // A length of 20 spans 28 bytes; the minimum allows a last item without padding.
    const std::size_t span =
        std::min<std::size_t>((8 + static_cast<std::size_t>(len) + 3) / 4 * 4, remaining);
    SplitItem item;
    if (8 + len > 16) {
      const std::size_t e = data[p + 16];
      // An id that overruns its item stays unset, and rebuild_block then retains the item.
      if (len >= e + 9) item.id = utf8_of(data.subspan(p + 17, e));
    }
    item.bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(p),
                      data.begin() + static_cast<std::ptrdiff_t>(p + span));
    out.push_back(std::move(item));
    p += span;
  }
  return out;
}

std::vector<std::string> block_uuids(std::span<const std::uint8_t> data) {
  std::vector<std::string> out;
  for (auto& item : split_items(data))
    if (item.id) out.push_back(std::move(*item.id));
  return out;
}

// Nothing returned means no change, unlike empty bytes, which mean that no item was left. keep can
// be asked twice about one id and must answer alike.
std::optional<Bytes> rebuild_block(std::span<const std::uint8_t> data,
                                   const std::function<bool(std::string_view)>& keep,
                                   std::span<const LinkedFile> added) {
  const auto items = split_items(data);
  const auto retained = [&](const SplitItem& i) { return !i.id || keep(*i.id); };
  if (added.empty() && std::all_of(items.begin(), items.end(), retained)) return std::nullopt;
  Bytes out;
  for (const auto& i : items)
    if (retained(i)) out.insert(out.end(), i.bytes.begin(), i.bytes.end());
  for (const auto& f : added) {
    const Bytes b = encode_linked_file(f);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// Writes the layout parse_linked_files reads, cutting ids at 255 bytes because their length is one
// byte.
Bytes encode_linked_file(const LinkedFile& file) {
  Bytes body = {'l', 'i', 'F', 'D', 0, 0, 0, 7};
  const std::size_t e = std::min<std::size_t>(file.id.size(), 255);
  body.push_back(static_cast<std::uint8_t>(e));
  body.insert(body.end(), file.id.begin(), file.id.begin() + static_cast<std::ptrdiff_t>(e));
  auto units = psd::utf16_units(file.name);
  units.push_back(0);
  put_be(body, units.size(), 4);
  for (auto u : units) put_be(body, u, 2);
  const std::span<const std::uint8_t> d(file.data);
  std::string_view code = "    ";
  // Tested before the bare signature, which would match these files too.
  if (starts_with(d, {'8', 'B', 'P', 'S', 0, 2}))
    code = "8BPB";
  else if (starts_with(d, {'8', 'B', 'P', 'S'}))
    code = "8BPS";
  else if (starts_with(d, {'I', 'I', '*', 0}) || starts_with(d, {'M', 'M', 0, '*'}))
    code = "TIFF";
  else if (starts_with(d, {0x89, 'P', 'N', 'G'}))
    code = "PNGf";
  else if (starts_with(d, {0xFF, 0xD8}))
    code = "JPEG";
  else if (starts_with(d, {'G', 'I', 'F'}))
    code = "GIFf";
  body.insert(body.end(), code.begin(), code.end());
  body.insert(body.end(), {'8', 'B', 'I', 'M'});
  put_be(body, file.data.size(), 8);
  // Zero means no descriptor, so the data starts at the next byte.
  body.push_back(0);
  body.insert(body.end(), file.data.begin(), file.data.end());
  body.insert(body.end(), 13, 0);
  Bytes out;
  // The length leaves out the padding added below; readers round up themselves.
  put_be(out, body.size(), 8);
  out.insert(out.end(), body.begin(), body.end());
  while (out.size() % 4 != 0) out.push_back(0);
  return out;
}

// Items keep block order, and a block that does not parse is passed over.
std::vector<psd::FilterEffectsItem> preserved_fx_items(
    std::span<const corvanthel_doc::PsdGlobalBlock> blocks) {
  std::vector<psd::FilterEffectsItem> out;
  for (const auto& b : blocks) {
    if ((b.key != psd::key_of("FXid") && b.key != psd::key_of("FEid")) || !b.data) continue;
    auto parsed = psd::FilterEffects::parse(*b.data);
    if (!parsed) continue;
    for (auto& item : parsed->items) out.push_back(std::move(item));
  }
  return out;
}

}  // namespace corvanthel_io::linked
