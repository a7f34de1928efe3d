/*
 * Parses the directory structure of classic and BigTIFF files without touching pixel data.
 * File::open settles byte order and offset width from the header, and the bounds-checked reads of
 * File build on both. File::ifd turns one directory into entries whose value offset points at the
 * values wherever they are stored, so the tag readers need not tell inline values from distant
 * ones. Walk follows the links between directories and fills the page list that info_of returns.
 * Unreadable input yields empty results at the lower levels, and an error only when not even the
 * first directory can be read.
 */
#include "corvanthel_codecs/codecs/tiff_ifd.hpp"

#include <bit>
#include <cstring>
#include <unordered_set>

namespace corvanthel_codecs::tiff {

namespace {

constexpr std::uint16_t kNewSubfileType = 254;
constexpr std::uint16_t kSubfileType = 255;
constexpr std::uint16_t kImageWidth = 256;
constexpr std::uint16_t kImageLength = 257;
constexpr std::uint16_t kOrientation = 274;
constexpr std::uint16_t kSubIfds = 330;

// Whether `size` bytes at `at` lie inside a file of `length` bytes, without overflow.
bool inside(std::uint64_t at, std::uint64_t size, std::uint64_t length) {
  return at <= length && size <= length - at;
}

// Does no bounds check of its own; callers must have established that all the bytes exist.
std::uint64_t raw(std::span<const std::uint8_t> d, std::size_t at, unsigned size, bool le) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) {
    const std::uint64_t b = d[at + i];
    v |= le ? b << (8 * i) : b << (8 * (size - 1 - i));
  }
  return v;
}

// The types that File::uint accepts. Text, signed, rational and floating types are left out, so
// reading them as an unsigned integer gives nothing.
bool is_uint_type(std::uint16_t t) {
  return t == 1 || t == 3 || t == 4 || t == 13 || t == 16 || t == 18;
}

// Walks the main chain and the SubIFD trees of one file.
struct Walk {
  const File& file;
  std::vector<PageInfo> pages;
  // Shared by the main chain and all SubIFD trees, so a directory is listed at most once and links
  // that form a loop come to an end.
  std::unordered_set<std::uint64_t> visited;
  bool complete = true;

  // Follows next links in a loop and recurses only into SubIFDs, so the recursion depth is bounded
  // by kMaxSubIfdDepth however long a chain is.
  void chain(std::uint64_t offset, std::optional<std::size_t> parent, unsigned depth) {
    while (offset != 0) {
      // Reaching the page limit or a known offset ends this chain but keeps the pages found so
      // far, and marks the list as incomplete.
      if (pages.size() >= kMaxPages || !visited.insert(offset).second) {
        complete = false;
        return;
      }
      const auto dir = file.ifd(offset);
      if (!dir) {
        complete = false;
        return;
      }
      pages.push_back(page_of(*dir, parent));
      // An index rather than a pointer, because the recursion below appends to the same vector and
      // may move its elements.
      const std::size_t index = pages.size() - 1;
      if (depth < kMaxSubIfdDepth) {
        std::vector<std::uint64_t> subs;
        if (const IfdEntry* e = find(dir->entries, kSubIfds);
            e && (e->field_type == 4 || e->field_type == 13 || e->field_type == 16 ||
                  e->field_type == 18)) {
          const std::uint64_t n = std::min<std::uint64_t>(e->count, kMaxSubIfds);
          for (std::uint64_t i = 0; i < n; ++i) {
            const auto v = file.uint(*e, i);
            if (!v) break;
            if (*v != 0) subs.push_back(*v);
          }
        }
        // Each SubIFD starts a chain of its own under the same parent, listed before the next main
        // page. With main pages A and C and a SubIFD B of A, the order is A, B, C, and B has
        // parent 0.
        for (const std::uint64_t s : subs) chain(s, index, depth + 1);
      }
      offset = dir->next;
    }
  }

  [[nodiscard]] PageInfo page_of(const Ifd& dir, std::optional<std::size_t> parent) const {
    const auto first = [&](std::uint16_t tag) -> std::optional<std::uint64_t> {
      const IfdEntry* e = find(dir.entries, tag);
      return e ? file.uint(*e, 0) : std::nullopt;
    };
    // A missing or unreadable size, or one above 32 bits, becomes 0, which makes default_page pass
    // over the directory.
    const auto dim = [&](std::uint16_t tag) -> std::uint32_t {
      const auto v = first(tag);
      return v && *v <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(*v) : 0;
    };
    PageInfo p;
    p.parent = parent;
    p.offset = dir.offset;
    p.width = dim(kImageWidth);
    p.height = dim(kImageLength);
    const std::uint64_t nst = first(kNewSubfileType).value_or(0);
    // The mask bit is tested before the reduced bit, so a value of 5, with both set, counts as a
    // mask.
    if (nst & 4)
      p.kind = SubfileKind::Mask;
    else if (nst & 1)
      p.kind = SubfileKind::Reduced;
    else if (first(kSubfileType) == std::optional<std::uint64_t>{2})
      p.kind = SubfileKind::Reduced;
    return p;
  }
};

}  // namespace

// Indexed by the field type number. The result 0 marks a type of unknown size, which File::ifd
// relies on to drop the entry before dividing by the size.
std::uint8_t type_size(std::uint16_t t) {
  constexpr std::uint8_t table[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
  return t < std::size(table) ? table[t] : 0;
}

// The order of the names must match the values of the enum, which index the array directly.
std::string_view name(SubfileKind k) {
  constexpr std::string_view names[] = {"Full", "Reduced", "Mask"};
  return names[static_cast<std::uint8_t>(k)];
}

// With a repeated tag the first entry wins. The pointer refers into the caller's entries and is
// valid only as long as they are.
const IfdEntry* find(std::span<const IfdEntry> entries, std::uint16_t tag) {
  for (const IfdEntry& e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

std::optional<File> File::open(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return std::nullopt;
  File f;
  if (bytes[0] == 'I' && bytes[1] == 'I')
    f.little_endian = true;
  else if (bytes[0] == 'M' && bytes[1] == 'M')
    f.little_endian = false;
  else
    return std::nullopt;
  if (bytes.size() < 4) return std::nullopt;
  f.data = bytes;
  f.length = bytes.size();
  const std::uint64_t version = raw(bytes, 2, 2, f.little_endian);
  if (version == 43) {
    // BigTIFF states its offset size, which must be 8, and then a zero field, ahead of the 8-byte
    // offset of the first directory.
    if (bytes.size() < 8 || raw(bytes, 4, 2, f.little_endian) != 8) return std::nullopt;
    if (bytes.size() < 16 || raw(bytes, 6, 2, f.little_endian) != 0) return std::nullopt;
    f.big = true;
    f.first_ifd = raw(bytes, 8, 8, f.little_endian);
  } else if (version == 42) {
    if (bytes.size() < 8) return std::nullopt;
    f.first_ifd = raw(bytes, 4, 4, f.little_endian);
  } else {
    return std::nullopt;
  }
  return f;
}

std::optional<std::uint64_t> File::read(std::uint64_t at, unsigned size) const {
  if (!inside(at, size, length)) return std::nullopt;
  return raw(data, static_cast<std::size_t>(at), size, little_endian);
}

std::optional<Ifd> File::ifd(std::uint64_t o) const {
  // An offset inside the header, 16 bytes for BigTIFF and 8 for classic files, cannot start a
  // directory. This also refuses 0.
  if (o < (big ? 16u : 8u)) return std::nullopt;
  const unsigned count_size = big ? 8 : 2;
  const unsigned entry_size = big ? 20 : 12;
  const unsigned link_size = big ? 8 : 4;
  const auto n = read(o, count_size);
  if (!n) return std::nullopt;
  if (big && *n >= 65536) return std::nullopt;
  // n < 65536, so the table size cannot overflow; the start still may.
  const std::uint64_t table = *n * entry_size;
  if (o > length || count_size > length - o) return std::nullopt;
  const std::uint64_t start = o + count_size;
  // Once the whole table and the link after it are known to lie inside the file, the dereferenced
  // reads below cannot fail.
  if (!inside(start, table + link_size, length)) return std::nullopt;
  Ifd dir;
  dir.offset = o;
  dir.next_link = start + table;
  dir.next = *read(dir.next_link, link_size);
  dir.entries.reserve(static_cast<std::size_t>(*n));
  const unsigned field = big ? 8 : 4;
  for (std::uint64_t i = 0; i < *n; ++i) {
    const std::uint64_t at = start + i * entry_size;
    IfdEntry e;
    e.tag = static_cast<std::uint16_t>(*read(at, 2));
    e.field_type = static_cast<std::uint16_t>(*read(at + 2, 2));
    const std::uint8_t size = type_size(e.field_type);
    // A skipped entry does not shift the others, since each position is computed from the index.
    if (size == 0) continue;
    e.count = *read(at + 4, big ? 8 : 4);
    const std::uint64_t field_at = at + (big ? 12 : 8);
    // Values are stored in the entry when they all fit its field. In a classic file two 2-byte
    // values fit in 4 bytes, while three are stored elsewhere and the field holds their offset.
    // Dividing avoids an overflow of count times size.
    const bool fits = e.count <= field / size;
    e.value_offset = fits ? field_at : *read(field_at, field);
    dir.entries.push_back(e);
  }
  return dir;
}

std::optional<std::uint64_t> File::uint(const IfdEntry& e, std::uint64_t i) const {
  if (i >= e.count || !is_uint_type(e.field_type)) return std::nullopt;
  const std::uint8_t size = type_size(e.field_type);
  // Keeps the address below from wrapping around to a small offset that would pass the range
  // check.
  if (i > (UINT64_MAX - e.value_offset) / size) return std::nullopt;
  return read(e.value_offset + i * size, size);
}

std::optional<std::vector<std::uint64_t>> File::tag_uints(std::span<const IfdEntry> entries,
                                                          std::uint16_t tag,
                                                          std::uint64_t max) const {
  const IfdEntry* e = find(entries, tag);
  if (!e) return std::nullopt;
  // One unreadable value discards the whole list, whereas an entry with a count of 0 gives an
  // empty list, not an absent one.
  const std::uint64_t n = std::min(e->count, max);
  std::vector<std::uint64_t> out;
  // Every value is tested against the file before the list grows past what the file can hold.
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto v = uint(*e, i);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

std::optional<double> File::tag_f64(std::span<const IfdEntry> entries, std::uint16_t tag) const {
  const IfdEntry* e = find(entries, tag);
  if (!e || e->count < 1) return std::nullopt;
  switch (e->field_type) {
    case 5: {
      // Type 5 is a fraction of two 4-byte integers, so 300 over 2 reads as 150. A zero
      // denominator gives nothing.
      const auto num = read(e->value_offset, 4);
      if (!num || e->value_offset > UINT64_MAX - 4) return std::nullopt;
      const auto den = read(e->value_offset + 4, 4);
      if (!den || *den == 0) return std::nullopt;
      return static_cast<double>(*num) / static_cast<double>(*den);
    }
    case 11: {
      const auto v = read(e->value_offset, 4);
      if (!v) return std::nullopt;
      // The bytes have already been put in order by read, so the integer's bits can be taken over
      // as the float.
      return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(*v)));
    }
    case 12: {
      const auto v = read(e->value_offset, 8);
      if (!v) return std::nullopt;
      return std::bit_cast<double>(*v);
    }
    default: {
      const auto v = uint(*e, 0);
      if (!v) return std::nullopt;
      return static_cast<double>(*v);
    }
  }
}

std::optional<std::size_t> TiffInfo::default_page() const {
  if (pages.empty()) return std::nullopt;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const PageInfo& p = pages[i];
    if (!p.parent && p.kind == SubfileKind::Full && p.width > 0 && p.height > 0) return i;
  }
  // With no full main page of known size, the first directory is used, whatever it holds.
  return 0;
}

corvanthel_base::Expected<TiffInfo, CodecError> info_of(const File& file) {
  Walk walk{file, {}, {}, true};
  walk.chain(file.first_ifd, std::nullopt, 0);
  if (walk.pages.empty())
    return std::unexpected(
        CodecError::malformed(Format::Tiff, "the first image directory is missing or cut off"));
  return TiffInfo{std::move(walk.pages), file.big, file.little_endian, walk.complete};
}

corvanthel_base::Expected<TiffInfo, CodecError> tiff_info(std::span<const std::uint8_t> bytes) {
  const auto file = File::open(bytes);
  if (!file)
    return std::unexpected(CodecError::malformed(Format::Tiff, "not a TIFF or BigTIFF header"));
  return info_of(*file);
}

// Every failure gives 1, the normal orientation, so callers need no error path.
std::uint16_t orientation(std::span<const std::uint8_t> bytes, std::optional<std::size_t> page) {
  const auto file = File::open(bytes);
  if (!file) return 1;
  const auto info = info_of(*file);
  if (!info) return 1;
  // The default page exists here because info_of refuses an empty list.
  const std::size_t index = page ? *page : *info->default_page();
  if (index >= info->pages.size()) return 1;
  const auto dir = file->ifd(info->pages[index].offset);
  if (!dir) return 1;
  const IfdEntry* e = find(dir->entries, kOrientation);
  if (!e || e->count != 1 || (e->field_type != 3 && e->field_type != 4)) return 1;
  const auto v = file->uint(*e, 0);
  return v && *v >= 1 && *v <= 8 ? static_cast<std::uint16_t>(*v) : 1;
}

}  // namespace corvanthel_codecs::tiff
