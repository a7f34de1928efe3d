/*
 * Writes and reads ZIP archives held in memory. ZipWriter grows two buffers side by side, the
 * local part with headers and data and the directory that lists it, and finish joins them behind
 * one end record, so every entry must be added before it. Entry data can be copied in at once or
 * left as a gap for the caller to fill, which lets threads fill different entries in parallel.
 * ZipReader goes the other way: create finds the end record, checks the directory it points to and
 * lists the entries, and view or read then checks one entry's size and CRC before handing out its
 * bytes.
 */
#include "corvanthel_format/zip.hpp"

#include <array>
#include <limits>

#include <zlib.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_format/read.hpp"
#include "out_of_memory.hpp"

namespace corvanthel_format::zip {
namespace {

// Written low byte first, so 0x04034b50 appears in the archive as the bytes 50 4B 03 04.
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
// The first value that no longer fits the format's 32-bit sizes and offsets, hence the tests with
// >= against it.
constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;

#if defined(__linux__)
// Populates the pages of a range as a write would fault them in (Linux 5.14 and later).
#if defined(MADV_POPULATE_WRITE)
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;
#endif
#endif

// Low byte first, as ZIP stores its numbers: 0x0800 becomes 00 08.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Little-endian values written over the bytes at `p`, which advances past them.
void poke16(std::uint8_t*& p, std::uint16_t v) {
  *p++ = static_cast<std::uint8_t>(v);
  *p++ = static_cast<std::uint8_t>(v >> 8);
}

// Nothing here checks for room: the caller sizes the buffer first, as add_unwritten does for its
// 30 header bytes.
void poke32(std::uint8_t*& p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<std::uint8_t>(v >> (8 * i));
}

FormatError corrupt(std::string m) { return FormatError::corrupt(std::move(m)); }

// Asks for huge pages under a large buffer about to be filled (see huge_pages.hpp).
void advise_huge_pages(std::vector<std::uint8_t>& buffer) {
  // Judged by capacity, not size, because the advice is for memory that is reserved but not yet
  // filled.
  if (buffer.capacity() < 4 * corvanthel_base::kHugePageBytes) return;
  corvanthel_base::advise_huge_pages(buffer.data(), buffer.capacity());
}

}  // namespace

corvanthel_base::Expected<std::uint16_t, FormatError> u16_at(std::span<const std::uint8_t> data,
                                                             std::uint64_t offset) {
  // Testing the offset first keeps the subtraction from wrapping. With 10 bytes, offset 8 passes
  // and offset 9 fails, as one byte is left where two are needed.
  if (offset > data.size() || data.size() - offset < 2) {
    return std::unexpected(corrupt("truncated zip"));
  }
  return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

corvanthel_base::Expected<std::uint32_t, FormatError> u32_at(std::span<const std::uint8_t> data,
                                                             std::uint64_t offset) {
  if (offset > data.size() || data.size() - offset < 4) {
    return std::unexpected(corrupt("truncated zip"));
  }
  // Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would
  // not fit a signed int.
  return static_cast<std::uint32_t>(data[offset]) |
         (static_cast<std::uint32_t>(data[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(data[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(data[offset + 3]) << 24);
}

corvanthel_base::Expected<void, FormatError> ZipWriter::add(std::string_view name,
                                                            std::span<const std::uint8_t> data) {
  // The header goes first because it makes the room and sets last_data_. The buffer's address is
  // taken only afterwards, as making room may have moved it.
  if (auto r = add_unwritten(name, data.size(), crc32(data)); !r) return r;
  if (!data.empty()) std::memcpy(local_.data() + last_data_, data.data(), data.size());
  return {};
}

// Writes an entry's headers and leaves room for `size` data bytes, which the caller copies in
// later. The CRC is stored as given, so it must belong to those bytes. A later call can move the
// buffer: keep offsets between calls, and take addresses only once the last entry is added, as
// save_zip_with does. The limits are tested before anything is written, so a refused entry leaves
// the writer as it was.
corvanthel_base::Expected<void, FormatError> ZipWriter::add_unwritten(std::string_view name,
                                                                      std::size_t size,
                                                                      std::uint32_t crc) {
  // The end record holds the count in 16 bits, so 65535 entries are accepted and the next one is
  // refused.
  if (count_ == 65535) {
    return std::unexpected(
        FormatError::unsupported("more than 65535 zip entries (ZIP64 not supported)"));
  }
  if (size >= k4GiB) return std::unexpected(FormatError::unsupported("zip entry over 4 GiB"));
  // The entry's start must fit the directory's 32-bit offset. An entry that starts below the limit
  // but ends beyond it is caught by finish.
  if (end_ >= k4GiB) return std::unexpected(FormatError::unsupported("zip over 4 GiB"));
  // Name lengths are 16-bit fields: a longer name would write a broken archive.
  if (name.size() > 65535) {
    return std::unexpected(FormatError::unsupported("zip entry name over 65535 bytes"));
  }
  const auto offset = static_cast<std::uint32_t>(end_);
  const auto len = static_cast<std::uint32_t>(size);
  const auto name_len = static_cast<std::uint16_t>(name.size());

  // A 5-byte name with 100 data bytes in an empty writer gives 30 + 5 + 100 = 135, with the data
  // at 35.
  const std::size_t entry_end = end_ + 30 + name.size() + size;
  // The buffer may already reach past this entry after zero_fill, so it is only ever lengthened
  // here; end_, not the buffer's size, tells where entries stop.
  if (local_.size() < entry_end) local_.resize(entry_end);
  std::uint8_t* p = local_.data() + end_;
  poke32(p, kLocalSig);
  // Version 2.0 of the format is enough to extract the entry.
  poke16(p, 20);
  // Flag bit 11 marks the name as UTF-8.
  poke16(p, 0x0800);
  // Method 0, stored: the data goes in as it is, which is why the same length is written for both
  // sizes below.
  poke16(p, 0);
  poke16(p, 0);
  // 33 is 1 January 1980 as a DOS date (year 0, month 1 << 5, day 1). With a fixed date and time,
  // the archive's bytes do not depend on the clock.
  poke16(p, 33);
  poke32(p, crc);
  poke32(p, len);
  poke32(p, len);
  poke16(p, name_len);
  poke16(p, 0);
  if (!name.empty()) std::memcpy(p, name.data(), name.size());
  last_data_ = end_ + 30 + name.size();
  end_ = entry_end;

  // The directory's record of the same entry, 46 bytes and then the name. Flags, method, CRC and
  // sizes must repeat the local header's values.
  put32(central_, kCentralSig);
  put16(central_, 20);
  put16(central_, 20);
  put16(central_, 0x0800);
  put16(central_, 0);
  put16(central_, 0);
  put16(central_, 33);
  put32(central_, crc);
  put32(central_, len);
  put32(central_, len);
  put16(central_, name_len);
  put16(central_, 0);
  put16(central_, 0);
  put16(central_, 0);
  put16(central_, 0);
  put32(central_, 0);
  // Where the local header starts, not the data; create follows it to find the data.
  put32(central_, offset);
  central_.insert(central_.end(), name.begin(), name.end());
  ++count_;
  return {};
}

// `data_bytes` must include each name once, for its copy in the local part, while `name_bytes`
// counts the directory's copies. One entry with a 5-byte name and 100 data bytes is reserve(105,
// 1, 5): 105 + 30 + 51 + 22 = 208 bytes, the exact archive.
void ZipWriter::reserve(std::size_t data_bytes, std::size_t entries, std::size_t name_bytes) {
  // `finish` appends the directory and the end record to the local part: room for them too, so
  // that the whole archive is never copied to grow.
  const std::size_t central = central_.size() + 46 * entries + name_bytes;
  local_.reserve(end_ + data_bytes + 30 * entries + central + 22);
  central_.reserve(central);
  advise_huge_pages(local_);
}

// Lengthens the buffer with zeros without moving end_. Staying within the capacity means the
// buffer is never reallocated, so addresses that prefault works out on other threads meanwhile
// stay valid.
void ZipWriter::zero_fill(std::size_t n) {
  n = std::min(n, local_.capacity());
  if (n > local_.size()) local_.resize(n);
}

// Changes no contents, only brings pages in. False means the system did not do it, which
// ArchiveRoom::grew takes as the sign to stop asking.
bool ZipWriter::prefault(std::size_t from, std::size_t to) const {
#if defined(__linux__)
  to = std::min(to, local_.capacity());
  // Nothing of the range lies within the capacity, which counts as done rather than as a refusal.
  if (from >= to) return true;
  // Whole pages only: the page holding `from` may already hold bytes, and populating never
  // changes them anyway.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto base = reinterpret_cast<std::uintptr_t>(local_.data());
  // madvise needs a page-aligned start. With 4096-byte pages, a start at address 10000 goes down
  // to 8192 and an end at 13000 goes up to 16384.
  const std::uintptr_t begin = (base + from) / page * page;
  const std::uintptr_t end = (base + to + page - 1) / page * page;
  // Older kernels refuse the request; the pages are then faulted in by the first write instead.
  return ::madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite) == 0;
#else
  (void)from;
  (void)to;
  return false;
#endif
}

// Callable only on an expiring writer, because it moves the local part out into the result.
corvanthel_base::Expected<std::vector<std::uint8_t>, FormatError> ZipWriter::finish() && {
  // Cuts off zeros that zero_fill laid beyond the last entry, so that the directory follows
  // directly on the data.
  local_.resize(end_);
  if (local_.size() >= k4GiB) return std::unexpected(FormatError::unsupported("zip over 4 GiB"));
  // The directory's size is a 32-bit field too.
  if (central_.size() >= k4GiB) {
    return std::unexpected(FormatError::unsupported("zip central directory over 4 GiB"));
  }
  const auto dir_offset = static_cast<std::uint32_t>(local_.size());
  const auto dir_size = static_cast<std::uint32_t>(central_.size());
  // The move keeps the reserved capacity, so the appends below need no new allocation when reserve
  // counted them in.
  std::vector<std::uint8_t> out = std::move(local_);
  out.insert(out.end(), central_.begin(), central_.end());
  put32(out, kEndSig);
  // Two 16-bit disk numbers in one write, both zero for an archive in a single piece.
  put32(out, 0);
  put16(out, count_);
  put16(out, count_);
  put32(out, dir_size);
  put32(out, dir_offset);
  put16(out, 0);
  return out;
}

// The reader keeps a view of `data` and copies only the names, so the bytes must outlive the
// reader and any span from view.
corvanthel_base::Expected<ZipReader, FormatError> ZipReader::create(
    std::span<const std::uint8_t> data) {
  const std::uint64_t len = data.size();
  if (len < 22) return std::unexpected(corrupt("not a zip archive (too short)"));
  std::uint64_t end = 0;
  bool found = false;
  // The end record is 22 bytes plus a comment of at most 65535, so it cannot start more than 65557
  // bytes before the end.
  const std::uint64_t lowest = len > 65557 ? len - 65557 : 0;
  // The decrement happens after the test, so the first offset looked at is len - 22 and the last
  // is `lowest`. With len 22, off starts at 1 and only offset 0 is looked at.
  for (std::uint64_t off = len - 22 + 1; off-- > lowest;) {
    if (data[off] == 0x50 && data[off + 1] == 0x4B && data[off + 2] == 0x05 &&
        data[off + 3] == 0x06) {
      end = off;
      found = true;
      break;
    }
  }
  if (!found) return std::unexpected(corrupt("zip end-of-central-directory not found"));

  auto total = u16_at(data, end + 10);
  if (!total) return std::unexpected(total.error());
  auto dir_size = u32_at(data, end + 12);
  if (!dir_size) return std::unexpected(dir_size.error());
  auto dir_offset = u32_at(data, end + 16);
  if (!dir_offset) return std::unexpected(dir_offset.error());
  // Added in 64 bits, as two 32-bit values can wrap around and pass the range test.
  const std::uint64_t dir_end = std::uint64_t{*dir_offset} + *dir_size;
  if (dir_end > end) return std::unexpected(corrupt("zip central directory out of range"));

  ZipReader reader;
  reader.data_ = data;
  // The count is only a claim, so it is capped by the records that could fit: a 1000-byte archive
  // claiming 65535 entries reserves 21.
  reader.entries_.reserve(std::min<std::uint64_t>(*total, len / 46));
  std::uint64_t p = *dir_offset;
  for (std::uint32_t i = 0; i < *total; ++i) {
    if (p + 46 > dir_end) return std::unexpected(corrupt("truncated zip central directory entry"));
    auto sig = u32_at(data, p);
    if (!sig) return std::unexpected(sig.error());
    if (*sig != kCentralSig) return std::unexpected(corrupt("bad zip central directory entry"));
    auto flags = u16_at(data, p + 8);
    auto method = u16_at(data, p + 10);
    auto crc = u32_at(data, p + 16);
    auto csize = u32_at(data, p + 20);
    auto usize = u32_at(data, p + 24);
    auto name_len = u16_at(data, p + 28);
    auto extra_len = u16_at(data, p + 30);
    auto comment_len = u16_at(data, p + 32);
    auto local = u32_at(data, p + 42);
    // All are tested before any is dereferenced, since a failed one holds no value to read.
    for (const auto* e : {&flags, &method, &name_len, &extra_len, &comment_len}) {
      if (!*e) return std::unexpected(e->error());
    }
    for (const auto* e : {&crc, &csize, &usize, &local}) {
      if (!*e) return std::unexpected(e->error());
    }
    if (p + 46 + *name_len > dir_end)
      return std::unexpected(corrupt("zip entry name out of range"));
    const auto* name_bytes = reinterpret_cast<const char*>(data.data() + p + 46);
    std::string name = corvanthel_base::utf8_lossy(std::string_view(name_bytes, *name_len));
    // Flag bit 0 means encrypted. One such entry makes the whole archive fail to open.
    if (*flags & 1) return std::unexpected(FormatError::unsupported("encrypted zip entries"));
    const std::uint64_t next = p + 46 + *name_len + *extra_len + *comment_len;
    if (next > dir_end) return std::unexpected(corrupt("zip central directory entry out of range"));
    auto local_sig = u32_at(data, *local);
    if (!local_sig) return std::unexpected(local_sig.error());
    if (*local_sig != kLocalSig) return std::unexpected(corrupt("bad zip local header"));
    // The local header has its own name and extra lengths, and its extra field may differ from the
    // directory's, so the data's start is worked out from these.
    auto local_name = u16_at(data, std::uint64_t{*local} + 26);
    if (!local_name) return std::unexpected(local_name.error());
    auto local_extra = u16_at(data, std::uint64_t{*local} + 28);
    if (!local_extra) return std::unexpected(local_extra.error());
    const std::uint64_t data_offset = std::uint64_t{*local} + 30 + *local_name + *local_extra;
    if (data_offset + *csize > len) {
      return std::unexpected(corrupt(fmt::format("zip entry `{}` out of range", name)));
    }
    // Sizes and CRC come from the directory, not the local header. The method is not judged here,
    // so an unknown one fails only when that entry is read.
    reader.entries_.push_back(Entry{std::move(name), *csize, *usize, data_offset, *crc, *method});
    p = next;
  }
  return reader;
}

// Returns the entry's bytes without a copy, which only a stored entry allows. The CRC is computed
// again on each call.
corvanthel_base::Expected<std::span<const std::uint8_t>, FormatError> ZipReader::view(
    const Entry& entry, std::uint64_t max) const {
  if (entry.method != 0) {
    return std::unexpected(FormatError::unsupported(
        fmt::format("zip entry `{}` is compressed and has no bytes in place", entry.name)));
  }
  if (entry.size > max) {
    return std::unexpected(FormatError::limit(
        fmt::format("zip entry `{}` is {} bytes (max {})", entry.name, entry.size, max)));
  }
  if (entry.data_offset > data_.size() ||
      data_.size() - entry.data_offset < entry.compressed_size) {
    return std::unexpected(corrupt(fmt::format("zip entry `{}` out of range", entry.name)));
  }
  if (entry.compressed_size > max || entry.compressed_size != entry.size) {
    return std::unexpected(corrupt(fmt::format("zip entry `{}` has wrong size", entry.name)));
  }
  const auto in = data_.subspan(entry.data_offset, entry.compressed_size);
  if (crc32(in) != entry.crc32) {
    return std::unexpected(corrupt(fmt::format("zip entry `{}` failed its CRC check", entry.name)));
  }
  return in;
}

corvanthel_base::Expected<std::vector<std::uint8_t>, FormatError> ZipReader::read(
    const Entry& entry, std::uint64_t max) const {
  // buffer_for reports its own failed allocation; the wrapper turns any other std::bad_alloc on
  // the way, such as from building a message, into the same kind of error.
  return corvanthel_format::detail::or_out_of_memory([&] { return read_within(entry, max); });
}

corvanthel_base::Expected<std::vector<std::uint8_t>, FormatError> ZipReader::read_within(
    const Entry& entry, std::uint64_t max) const {
  // Tested before the buffer is made, so a huge declared size costs no memory.
  if (entry.size > max) {
    return std::unexpected(FormatError::limit(
        fmt::format("zip entry `{}` is {} bytes (max {})", entry.name, entry.size, max)));
  }
  // `create` tested this range; an entry from elsewhere is tested again rather than trusted.
  if (entry.data_offset > data_.size() ||
      data_.size() - entry.data_offset < entry.compressed_size) {
    return std::unexpected(corrupt(fmt::format("zip entry `{}` out of range", entry.name)));
  }
  const auto in = data_.subspan(entry.data_offset, entry.compressed_size);
  const auto wrong_size = [&] {
    return corrupt(fmt::format("zip entry `{}` has wrong size", entry.name));
  };
  // The output is allocated once, at the declared size (at most `max`).
  auto buffer = read::buffer_for(static_cast<std::size_t>(entry.size));
  if (!buffer) return std::unexpected(FormatError::io(buffer.error()));
  std::vector<std::uint8_t>& out = *buffer;
  if (entry.method == 0) {
    if (entry.compressed_size > max || entry.compressed_size != entry.size) {
      return std::unexpected(wrong_size());
    }
    // The buffer came back empty with entry.size bytes reserved, and the sizes are equal here, so
    // this copy fits without growing it.
    out.assign(in.begin(), in.end());
  } else if (entry.method == 8) {
    z_stream zs{};
    // Negative window bits select raw deflate, as ZIP entries carry no zlib header or trailer; 15
    // allows the full 32 KiB window.
    if (inflateInit2(&zs, -15) != Z_OK) {
      return std::unexpected(corrupt(
          fmt::format("zip entry `{}`: {}", entry.name, zs.msg ? zs.msg : "inflate init failed")));
    }
    // Output past the declared size can never be returned: it is only counted, up to max + 1
    // bytes, so that a stream that inflates far beyond its claim costs no more than that claim.
    const std::uint64_t limit = max == UINT64_MAX ? max : max + 1;
    // Counts all output, including bytes that are dropped. With size 10, max 100 and a stream of
    // 5000 bytes, the limit is 101: one round produces 101, keeps 10, and the size test after the
    // loop refuses the entry.
    std::uint64_t produced_total = 0;
    std::uint64_t in_pos = 0;
    int ret = Z_OK;
    std::uint8_t scratch[65536];
    while (produced_total < limit) {
      const std::uint64_t in_left = in.size() - in_pos;
      zs.next_in = const_cast<Bytef*>(in.data() + in_pos);
      // avail_in is a 32-bit count, so longer input is handed over in pieces of at most 1 GiB.
      zs.avail_in = static_cast<uInt>(std::min<std::uint64_t>(in_left, 1u << 30));
      const std::uint64_t room = std::min<std::uint64_t>(sizeof scratch, limit - produced_total);
      zs.next_out = scratch;
      zs.avail_out = static_cast<uInt>(room);
      const uInt before_in = zs.avail_in;
      ret = inflate(&zs, Z_NO_FLUSH);
      in_pos += before_in - zs.avail_in;
      const std::size_t produced = room - zs.avail_out;
      produced_total += produced;
      // out never grows past entry.size, so the subtraction cannot wrap and the insert stays
      // within the reserved memory.
      const auto kept =
          static_cast<std::size_t>(std::min<std::uint64_t>(produced, entry.size - out.size()));
      out.insert(out.end(), scratch, scratch + kept);
      if (ret == Z_STREAM_END) break;
      // Z_BUF_ERROR alone only says that no progress was possible in this call; it is final once
      // no input is left either.
      if (ret == Z_BUF_ERROR && produced == 0 && in_pos == in.size()) {
        // The input ended before the stream did.
        inflateEnd(&zs);
        return std::unexpected(corrupt(
            fmt::format("zip entry `{}`: {}", entry.name, "unexpected end of deflate stream")));
      }
      if (ret != Z_OK && ret != Z_BUF_ERROR) {
        std::string msg = zs.msg ? zs.msg : zError(ret);
        inflateEnd(&zs);
        return std::unexpected(corrupt(fmt::format("zip entry `{}`: {}", entry.name, msg)));
      }
    }
    inflateEnd(&zs);
    // Covers both ways out of the loop: reaching the limit, and a stream that ended with more or
    // fewer bytes than declared. With max 0 the limit is 1, so an empty stream still runs to its
    // end.
    if (produced_total > max || produced_total != entry.size) return std::unexpected(wrong_size());
  } else {
    return std::unexpected(FormatError::unsupported(
        fmt::format("zip compression method {} for `{}`", entry.method, entry.name)));
  }
  // Taken over the unpacked bytes, for both methods.
  if (crc32(out) != entry.crc32) {
    return std::unexpected(corrupt(fmt::format("zip entry `{}` failed its CRC check", entry.name)));
  }
  // The buffer sits inside an Expected with another error type, so the explicit move is what
  // avoids copying the bytes.
  return std::move(*buffer);
}

}  // namespace corvanthel_format::zip
