/*
 * Checks the ZIP reader, the ZIP writer and the CRC code against zlib, against each other and
 * against archives put together byte by byte. `build` turns RawEntry values into an archive and
 * writes their declared size and CRC as given, so a test can make an entry lie about its data.
 * Damage to the archive's structure is expected from ZipReader::create, and damage to an entry's
 * content only from a later read. Most failures are compared by their full message, so rewording
 * an error means changing these tests too.
 */
#include "corvanthel_format/zip.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include "crc32_kernels.hpp"
#include "test_util.hpp"

namespace zip = corvanthel_format::zip;
using corvanthel_format::FormatError;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes zip_bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Fields are little-endian, low byte first. Bits above the 16th are dropped, so callers must pass
// values that fit the field.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The value 0x04034b50 comes out as the bytes 50 4B 03 04.
void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Raw deflate of `data` by zlib.
Bytes deflate_raw(const Bytes& data) {
  // The window bits of -15 ask zlib for a bare deflate stream without its own header and checksum,
  // which is the form a ZIP entry holds.
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives room for the worst case, so one call with Z_FINISH completes the stream.
  // The buffer is then cut to the bytes really produced.
  Bytes out(deflateBound(&zs, data.size()));
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Raw deflate by zlib of `n` zero bytes, fed a piece at a time.
Bytes deflate_zeros(std::size_t n) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  const Bytes zeros(1 << 20, 0);
  Bytes out;
  Bytes buf(1 << 16);
  std::size_t done = 0;
  int ret = Z_OK;
  while (ret != Z_STREAM_END) {
    // The last piece may be shorter than 1 MiB, and it is the one that carries Z_FINISH. For 192
    // MiB that is the 192nd piece.
    const std::size_t k = std::min(zeros.size(), n - done);
    zs.next_in = const_cast<Bytef*>(zeros.data());
    zs.avail_in = static_cast<uInt>(k);
    const int flush = done + k == n ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer may mean that more output is waiting, so deflate is called again before
    // new input is given. On the last piece the loop also goes on until the stream has ended.
    do {
      zs.next_out = buf.data();
      zs.avail_out = static_cast<uInt>(buf.size());
      ret = deflate(&zs, flush);
      out.insert(out.end(), buf.data(), buf.data() + (buf.size() - zs.avail_out));
    } while (zs.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
    done += k;
  }
  deflateEnd(&zs);
  return out;
}

// One entry of a hand-built archive: sizes and CRC as declared in the central directory.
struct RawEntry {
  std::string name;
  Bytes data;  // as stored
  // 0 for stored data and 8 for deflate. Other values serve to test the refusal of unknown
  // methods.
  std::uint16_t method = 0;
  // CRC of the uncompressed data as declared. It is written as it stands, so a test can set a
  // wrong one.
  std::uint32_t crc = 0;
  std::uint32_t size = 0;  // declared uncompressed size
  std::uint16_t flags = 0;
};

// An archive as another ZIP writer could make it; local headers carry zero sizes and CRC, as
// with data descriptors.
Bytes build(const std::vector<RawEntry>& entries, std::string_view comment = {}) {
  // Directory records are gathered separately and appended after the last entry, since the
  // directory follows all the local headers and their data.
  Bytes out;
  Bytes central;
  for (const RawEntry& e : entries) {
    // Taken before the header is written, so that it points at the header's signature, where the
    // directory record has to lead.
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, e.flags);
    put16(out, e.method);
    // Four zero fields: time and date, CRC, compressed size and uncompressed size. A reader has to
    // take the real values from the central directory.
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.data.begin(), e.data.end());
    put32(central, 0x02014b50);
    put16(central, 20);
    put16(central, 20);
    put16(central, e.flags);
    put16(central, e.method);
    put32(central, 0);
    put32(central, e.crc);
    // The compressed size is always the true length of the data. Only the CRC and the uncompressed
    // size can be declared falsely through RawEntry.
    put32(central, static_cast<std::uint32_t>(e.data.size()));
    put32(central, e.size);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    // Extra length, comment length, disk number and internal attributes, then the external
    // attributes, are all zero. The fixed part of the record comes to 46 bytes, which
    // MalformedDirectories relies on for its offsets.
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central.insert(central.end(), e.name.begin(), e.name.end());
  }
  const auto dir_offset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  put32(out, 0x06054b50);
  // Both disk numbers are zero. The entry count then appears twice, once for this disk and once
  // for the whole archive.
  put32(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, dir_offset);
  // The comment length is a 16-bit field, so 65535 bytes is the longest comment that can be
  // declared.
  put16(out, static_cast<std::uint32_t>(comment.size()));
  out.insert(out.end(), comment.begin(), comment.end());
  return out;
}

// An entry whose declared values agree with its data. Tests that need damage change a field of the
// result.
RawEntry stored(std::string name, const Bytes& data) {
  return {std::move(name), data, 0, zip::crc32(data), static_cast<std::uint32_t>(data.size()), 0};
}

// The CRC and size describe the data before compression. Flag 0x0008 says that the sizes follow
// the data in a descriptor; `build` writes none, so the central directory is the only source for
// them.
RawEntry deflated(std::string name, const Bytes& data) {
  return {std::move(name),
          deflate_raw(data),
          8,
          zip::crc32(data),
          static_cast<std::uint32_t>(data.size()),
          0x0008};
}

// Success gives "ok", so an archive accepted by mistake shows up as a plain text difference.
std::string error_text(const corvanthel_base::Expected<zip::ZipReader, FormatError>& r) {
  return r ? "ok" : to_string(r.error());
}

}  // namespace

TEST(Zip, Crc32MatchesZlib) {
  // The shift by i >> 9 changes the pattern every 512 bytes; i * 31 alone would repeat every 256.
  Bytes mixed(100'003);
  for (std::size_t i = 0; i < mixed.size(); ++i)
    mixed[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
  for (const Bytes& data :
       {Bytes{}, zip_bytes_of("1"), zip_bytes_of("123456789"), Bytes(100000, 0xA5), mixed}) {
    // An empty vector may give a null pointer. zlib then returns 0, which is also the CRC of no
    // bytes.
    EXPECT_EQ(zip::crc32(data), ::crc32(0, data.data(), static_cast<uInt>(data.size())));
  }
  // A fixed value as well, the standard CRC-32 check result for these nine digits, so the test
  // does not rest on the comparison with zlib alone.
  EXPECT_EQ(zip::crc32(zip_bytes_of("123456789")), 0xCBF43926u);
}

// Every folding kernel the processor runs against zlib, over lengths on both sides of each
// block size (16, 64 and 256 bytes), at unaligned starts and from a running value.
TEST(Zip, Crc32KernelsMatchZlib) {
  Bytes data(70'000);
  // A fixed seed makes every run use the same bytes. The top byte of the state is taken because
  // the low bits of such a generator repeat after short cycles.
  std::uint32_t s = 12345;
  for (auto& b : data) {
    s = s * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(s >> 24);
  }
  std::vector<std::size_t> lengths;
  // 0 to 600 covers every remainder around the small blocks and reaches past two blocks of 256
  // bytes.
  for (std::size_t n = 0; n <= 600; ++n) lengths.push_back(n);
  // 69'993 is the longest part that still fits at offset 7, since 7 + 69'993 = 70'000.
  for (std::size_t n : {1023u, 1024u, 1025u, 4095u, 65536u, 69'993u}) lengths.push_back(n);
  for (int kernel = zip::detail::kCrcZlib; kernel <= zip::detail::best_crc_kernel(); ++kernel) {
    for (std::size_t offset : {0u, 1u, 7u}) {
      for (std::size_t n : lengths) {
        for (std::uint32_t start : {0u, 0xCBF43926u}) {
          const std::span<const std::uint8_t> part(data.data() + offset, n);
          // ASSERT ends the test at the first mismatch. Each kernel goes through 607 lengths, 3
          // offsets and 2 starting values, 3642 comparisons in all, and a broken one could fail
          // most of them.
          ASSERT_EQ(zip::detail::crc32_with(kernel, start, part),
                    ::crc32_z(start, part.data(), part.size()))
              << "kernel " << kernel << ", offset " << offset << ", " << n << " bytes";
        }
      }
    }
  }
}

TEST(Zip, FieldReadersStopAtTheEnd) {
  const Bytes d{1, 2, 3, 4};
  // Offset 2 is the last place where a 16-bit field fits in 4 bytes. The bytes 3 and 4 read low
  // byte first as 0x0403.
  EXPECT_EQ(*zip::u16_at(d, 2), 0x0403);
  EXPECT_EQ(*zip::u32_at(d, 0), 0x04030201u);
  EXPECT_EQ(to_string(zip::u16_at(d, 3).error()), "corrupt .zorvik bundle: truncated zip");
  EXPECT_FALSE(zip::u32_at(d, 1).has_value());
  // Here offset + 4 wraps around to 2, which is below the size of 4, so a bounds check written as
  // that sum would let the read through.
  EXPECT_FALSE(zip::u32_at(d, UINT64_MAX - 1).has_value());
}

TEST(Zip, WriterOutputReadsBack) {
  zip::ZipWriter empty;
  auto e = std::move(empty).finish();
  ASSERT_TRUE(e.has_value());
  // An empty archive is the 22-byte end record alone, and every field after its signature is zero.
  Bytes expected_empty{0x50, 0x4B, 0x05, 0x06};
  expected_empty.resize(22, 0);
  EXPECT_EQ(*e, expected_empty);
  EXPECT_TRUE(zip::ZipReader::create(*e)->entries().empty());

  zip::ZipWriter w;
  // The list includes an empty entry and a repeated name. Both entries called "a/b.bin" must be
  // kept, in the order in which they were added.
  const std::vector<std::pair<std::string, Bytes>> items = {
      {"manifest.json", zip_bytes_of("{}")},
      {"a/b.bin", Bytes(5000, 9)},
      {"empty", {}},
      {"a/b.bin", zip_bytes_of("second of the same name")}};
  for (const auto& [name, data] : items) ASSERT_TRUE(w.add(name, data).has_value());
  auto archive = std::move(w).finish();
  ASSERT_TRUE(archive.has_value());
  auto reader = zip::ZipReader::create(*archive);
  ASSERT_TRUE(reader.has_value());
  ASSERT_EQ(reader->entries().size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& entry = reader->entries()[i];
    EXPECT_EQ(entry.name, items[i].first);
    EXPECT_EQ(entry.method, 0);
    EXPECT_EQ(entry.size, items[i].second.size());
    EXPECT_EQ(entry.compressed_size, items[i].second.size());
    // A limit equal to the size is accepted, and one byte less is refused below.
    EXPECT_EQ(*reader->read(entry, entry.size), items[i].second);
    // An entry of 0 bytes has no smaller limit to try.
    if (entry.size > 0) {
      EXPECT_EQ(to_string(reader->read(entry, entry.size - 1).error()),
                fmt::format("limit exceeded: zip entry `{}` is {} bytes (max {})", entry.name,
                            entry.size, entry.size - 1));
    }
  }
}

// Entries whose data are written in place after their headers, with the archive zero-filled
// ahead by none, part, all or more than the entries take: the same bytes as adding each entry
// whole.
TEST(Zip, EntriesWrittenInPlaceMatchWholeEntries) {
  const std::vector<std::pair<std::string, Bytes>> items = {
      {"manifest.json", zip_bytes_of("{\"a\": 1}")},
      {"tiles/x.zst", Bytes(70'000, 3)},
      {"empty", {}},
      {"blobs/y.zst", zip_bytes_of("last")}};
  zip::ZipWriter whole;
  for (const auto& [name, data] : items) ASSERT_TRUE(whole.add(name, data).has_value());
  const Bytes expected = *std::move(whole).finish();
  std::size_t data_bytes = 0;
  std::size_t name_bytes = 0;
  for (const auto& [name, data] : items) {
    // `data_bytes` counts names as well as data: 40 bytes of names and 70'012 of data make 70'052.
    data_bytes += name.size() + data.size();
    name_bytes += name.size();
  }
  // Each local header has 30 fixed bytes before its name, so the four entries take 70'052 + 120 =
  // 70'172 bytes.
  const std::size_t local_bytes = data_bytes + 30 * items.size();
  // Zero-filled ahead by so many bytes, with the pages under the first so many faulted in
  // beforehand (as the workers of a save do), or not.
  for (const auto& [ahead, faulted] :
       std::vector<std::pair<std::size_t, std::size_t>>{{0, 0},
                                                        {100, 0},
                                                        {local_bytes, 0},
                                                        {local_bytes + 5000, 0},
                                                        {0, local_bytes},
                                                        {100, data_bytes + 5000},
                                                        {local_bytes, 4096}}) {
    zip::ZipWriter w;
    // Room is reserved first, before pages are faulted in or filled with zeros, and before the
    // first entry is added.
    w.reserve(data_bytes + 5000, items.size(), name_bytes);
    if (faulted > 0) (void)w.prefault(0, faulted);
    w.zero_fill(ahead);
    std::vector<std::size_t> offsets;
    for (const auto& [name, data] : items) {
      // The CRC is passed in because the data are not in the archive yet and the writer cannot
      // compute it from them.
      ASSERT_TRUE(w.add_unwritten(name, data.size(), zip::crc32(data)).has_value());
      // Offsets are kept instead of addresses; `data_at` turns them into addresses once the last
      // entry has been added.
      offsets.push_back(w.last_data_offset());
    }
    // Written last to first, as workers may.
    for (std::size_t i = items.size(); i-- > 0;) {
      std::copy(items[i].second.begin(), items[i].second.end(), w.data_at(offsets[i]));
    }
    auto archive = std::move(w).finish();
    ASSERT_TRUE(archive.has_value());
    // When more was zero-filled than the entries take, the surplus must not remain in the archive
    // or move the directory, or the bytes would differ here.
    EXPECT_EQ(*archive, expected) << ahead << " bytes zero-filled ahead, " << faulted
                                  << " faulted in";
  }
}

TEST(Zip, EntryCountLimit) {
  zip::ZipWriter w;
  // Repeated names are allowed, so one short name is enough to reach the largest count a 16-bit
  // field can hold.
  for (int i = 0; i < 65535; ++i) ASSERT_TRUE(w.add("e", {}).has_value()) << i;
  EXPECT_EQ(to_string(w.add("e", {}).error()),
            "unsupported .zorvik feature: more than 65535 zip entries (ZIP64 not supported)");
  // The refused entry must leave the writer usable: finishing still gives an archive with the
  // 65535 entries accepted before it.
  auto archive = std::move(w).finish();
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(zip::ZipReader::create(*archive)->entries().size(), 65535u);
}

TEST(Zip, EndRecordSearch) {
  // 21 bytes is one less than the smallest end record. The 100 bytes below are long enough but
  // contain no signature, which gives a different error.
  EXPECT_EQ(error_text(zip::ZipReader::create(Bytes(21, 0))),
            "corrupt .zorvik bundle: not a zip archive (too short)");
  EXPECT_EQ(error_text(zip::ZipReader::create(Bytes(100, 0))),
            "corrupt .zorvik bundle: zip end-of-central-directory not found");

  const Bytes data = zip_bytes_of("payload");
  // The longest comment still lets the end record be found.
  const Bytes with_comment = build({stored("x", data)}, std::string(65535, 'c'));
  auto r = zip::ZipReader::create(with_comment);
  ASSERT_TRUE(r.has_value()) << error_text(r);
  EXPECT_EQ(*r->read(r->entries()[0], 100), data);
  // One more trailing byte puts the record out of reach.
  Bytes too_far = with_comment;
  // The end record now starts 22 + 65535 + 1 = 65558 bytes before the end, one more than the
  // longest legal comment allows.
  too_far.push_back('c');
  EXPECT_EQ(error_text(zip::ZipReader::create(too_far)),
            "corrupt .zorvik bundle: zip end-of-central-directory not found");
  // A later occurrence of the signature within the window wins: here it points at an empty
  // directory, so the archive reads as empty.
  Bytes twice = build({stored("x", data)});
  const Bytes empty_end = build({});
  twice.insert(twice.end(), empty_end.begin(), empty_end.end());
  auto r2 = zip::ZipReader::create(twice);
  ASSERT_TRUE(r2.has_value());
  EXPECT_TRUE(r2->entries().empty());
}

TEST(Zip, DeflateEntriesWithDataDescriptors) {
  std::string long_text(3000, 'a');  // appended in place: g++ 12 misreads `std::string&& + "tail"`
  long_text += "tail";
  const Bytes text = zip_bytes_of(long_text);
  // The stored entry after the deflated one shows that the reader still finds the next entry
  // although the local headers give no sizes.
  auto archive = build({deflated("d", text), stored("s", zip_bytes_of("x"))});
  auto r = zip::ZipReader::create(archive);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r->read(r->entries()[0], text.size()), text);
  EXPECT_EQ(*r->read(r->entries()[1], 1), zip_bytes_of("x"));
}

TEST(Zip, DamagedEntriesAreRefused) {
  const Bytes text = zip_bytes_of(std::string(3000, 'a'));
  struct Case {
    const char* what;
    RawEntry entry;
    // The limit passed to `read`, which is separate from the size the entry declares.
    std::uint64_t max;
    std::string error;
  };
  RawEntry bad_crc = stored("c", text);
  bad_crc.crc ^= 1;
  RawEntry empty_crc = stored("z", {});
  // No bytes have the CRC 0, so a declared 7 must be refused even though there is nothing to read.
  empty_crc.crc = 7;
  RawEntry short_stream = deflated("s", text);
  // The stream really gives 3000 bytes. Declaring 3001 makes it end too early, and 2999 below
  // makes it run on too long.
  short_stream.size = 3001;
  RawEntry long_stream = deflated("l", text);
  long_stream.size = 2999;
  RawEntry stored_mismatch = stored("m", text);
  // Stored data are not compressed, so a declared size of 10 contradicts the 3000 bytes present.
  stored_mismatch.size = 10;
  RawEntry garbage = deflated("g", text);
  // The low three bits of 0xFF mark a final block of type 3, which deflate reserves, so decoding
  // fails at the very first block.
  garbage.data = Bytes{0xFF, 0xFF, 0xFF, 0xFF};
  RawEntry cut = deflated("t", text);
  cut.data.resize(cut.data.size() / 2);
  RawEntry method = stored("q", text);
  method.method = 12;
  RawEntry huge = deflated("h", text);
  // The declared size alone exceeds the limit of 1048576, and the error reports that size, not the
  // 3000 bytes the stream would give.
  huge.size = 0xFFFFFFFF;
  // A bomb: 16 MiB of zeros declared as 3000 bytes; decoding stops one byte past the limit.
  RawEntry bomb = deflated("b", Bytes(16 << 20, 0));
  // The claim of 3000 is within this case's limit of 4000, so it passes the limit check and only
  // decoding can show that it is false.
  bomb.size = 3000;
  const std::vector<Case> cases = {
      {"crc", bad_crc, 1 << 20, "corrupt .zorvik bundle: zip entry `c` failed its CRC check"},
      {"empty crc", empty_crc, 1 << 20,
       "corrupt .zorvik bundle: zip entry `z` failed its CRC check"},
      {"short", short_stream, 1 << 20, "corrupt .zorvik bundle: zip entry `s` has wrong size"},
      {"long", long_stream, 1 << 20, "corrupt .zorvik bundle: zip entry `l` has wrong size"},
      {"stored", stored_mismatch, 1 << 20, "corrupt .zorvik bundle: zip entry `m` has wrong size"},
      {"garbage", garbage, 1 << 20, "corrupt .zorvik bundle: zip entry `g`: invalid block type"},
      {"cut", cut, 1 << 20,
       "corrupt .zorvik bundle: zip entry `t`: unexpected end of deflate stream"},
      {"method", method, 1 << 20, "unsupported .zorvik feature: zip compression method 12 for `q`"},
      {"declared", huge, 1 << 20,
       "limit exceeded: zip entry `h` is 4294967295 bytes (max 1048576)"},
      {"bomb", bomb, 4000, "corrupt .zorvik bundle: zip entry `b` has wrong size"},
  };
  for (const Case& c : cases) {
    const Bytes archive = build({c.entry});
    auto r = zip::ZipReader::create(archive);
    // Opening succeeds in every case, because these faults concern an entry's content and come to
    // light only when it is read.
    ASSERT_TRUE(r.has_value()) << c.what;
    auto got = r->read(r->entries()[0], c.max);
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(to_string(got.error()), c.error) << c.what;
  }
  RawEntry ok_empty = stored("z", {});
  auto r = zip::ZipReader::create(build({ok_empty}));
  // A limit of 0 is enough for an empty entry.
  EXPECT_EQ(r->read(r->entries()[0], 0)->size(), 0u);
}

// A deflate entry that inflates past its declared size or past the limit costs at most the
// limit: each case runs in a child whose address space may grow by the limit and a little more.
// Too little memory for an entry within the limit is an error, not an abort.
TEST(Zip, EntriesCostAtMostTheirLimit) {
  if (!test_util::kAddressSpaceLimits) GTEST_SKIP() << "address-space limits do not hold here";
  constexpr std::size_t kMiB = 1 << 20;
  constexpr std::uint64_t kLimit = 128 * kMiB;
  // 192 MiB is more than the 128 + 8 MiB of growth the child is allowed, so inflating the whole
  // stream could not succeed there.
  const Bytes bomb = deflate_zeros(192 * kMiB);
  // Larger than the 64 MiB heap of a malloc arena: its buffer is a fresh mapping, which the limit
  // bounds.
  const Bytes payload = deflate_zeros(80 * kMiB);
  // Computed in the parent before the child starts, so this large buffer does not count against
  // the headroom.
  const auto zero_crc = [](std::size_t n) {
    const Bytes zeros(n, 0);
    return static_cast<std::uint32_t>(::crc32_z(0, zeros.data(), zeros.size()));
  };
  const auto entry = [](const Bytes& data, std::uint32_t size, std::uint32_t crc) {
    return RawEntry{"manifest.json", data, 8, crc, size, 0};
  };
  struct Case {
    const char* what;
    RawEntry entry;
    // How many bytes the child's address space may grow past what it holds at its start.
    std::size_t headroom;
    std::string text;
  };
  const std::string wrong = "corrupt .zorvik bundle: zip entry `manifest.json` has wrong size";
  const std::vector<Case> cases = {
      {"small claim", entry(bomb, 3000, 0), kLimit + 8 * kMiB, wrong},
      {"claim at the limit", entry(bomb, kLimit, 0), kLimit + 8 * kMiB, wrong},
      {"payload", entry(payload, 80 * kMiB, zero_crc(80 * kMiB)), kLimit + 8 * kMiB, "ok 83886080"},
      {"no room", entry(payload, 80 * kMiB, zero_crc(80 * kMiB)), 24 * kMiB,
       "I/O: not enough memory to read the whole file (83.89 MB)"},
  };
  for (const Case& c : cases) {
    // Built before the child starts, so only the memory that `read` asks for has to fit in the
    // headroom. The reader points into these bytes, and they must outlive it.
    const Bytes archive = build({c.entry});
    auto reader = zip::ZipReader::create(archive);
    ASSERT_TRUE(reader.has_value()) << c.what;
    // The child returns text instead of checking anything itself, since a failed expectation
    // inside it would not be counted by the parent's test run.
    const std::string text = test_util::run_with_headroom(c.headroom, [&] {
      auto got = reader->read(reader->entries()[0], kLimit);
      return got ? "ok " + std::to_string(got->size()) : to_string(got.error());
    });
    EXPECT_EQ(text, c.text) << c.what;
  }
}

TEST(Zip, MalformedDirectories) {
  const Bytes good = build({stored("name", zip_bytes_of("data"))});
  // The archive is 110 bytes: a local header with name and data (30 + 4 + 4 = 38), one directory
  // record (46 + 4 = 50) and the end record (22). So `end` is 88 and `dir` is 38.
  const std::size_t end = good.size() - 22;
  const std::size_t dir = end - 46 - 4;
  struct Case {
    const char* what;
    std::size_t offset;
    std::vector<std::uint8_t> patch;
    std::string error;
  };
  // Each patch overwrites one field in place. In the end record, +10 is the entry count and +12
  // the directory size; in the directory record, +20 is the compressed size, +28 the name length,
  // +30 the extra length and +42 the local header's offset. Errors are given without their common
  // prefix.
  const std::vector<Case> cases = {
      {"dir past end", end + 12, {0xFF, 0, 0, 0}, "zip central directory out of range"},
      {"count too big", end + 10, {2, 0}, "truncated zip central directory entry"},
      {"bad central sig", dir, {0, 0, 0, 0}, "bad zip central directory entry"},
      {"name too long", dir + 28, {0xFF, 0}, "zip entry name out of range"},
      {"extra too long", dir + 30, {0xFF, 0}, "zip central directory entry out of range"},
      {"local sig", 0, {0, 0, 0, 0}, "bad zip local header"},
      {"local offset far", dir + 42, {0xFF, 0xFF, 0, 0}, "truncated zip"},
      {"data past end", dir + 20, {0xFF, 0xFF, 0, 0}, "zip entry `name` out of range"},
  };
  for (const Case& c : cases) {
    // A new copy for each case, so that patches do not add up.
    Bytes b = good;
    std::copy(c.patch.begin(), c.patch.end(), b.begin() + static_cast<std::ptrdiff_t>(c.offset));
    EXPECT_EQ(error_text(zip::ZipReader::create(b)), "corrupt .zorvik bundle: " + c.error)
        << c.what;
  }
  Bytes encrypted = good;
  // Offset 8 of the directory record holds the flags, and bit 0 marks an encrypted entry.
  encrypted[dir + 8] = 1;
  EXPECT_EQ(error_text(zip::ZipReader::create(encrypted)),
            "unsupported .zorvik feature: encrypted zip entries");
  // Name bytes that are not UTF-8 come back with U+FFFD.
  auto r =
      zip::ZipReader::create(build({stored("a\xFF"
                                           "b",
                                           {})}));
  ASSERT_TRUE(r.has_value());
  // The single byte FF becomes EF BF BD, the UTF-8 form of U+FFFD. The literals are split because
  // "b" would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(r->entries()[0].name,
            "a\xEF\xBF\xBD"
            "b");
  // Every truncation of a valid archive is refused without reading past the buffer.
  for (std::size_t n = 0; n < good.size(); ++n) {
    // The end record is the last thing in the archive, so every shorter prefix has lost at least
    // part of it.
    EXPECT_FALSE(zip::ZipReader::create(std::span(good).first(n)).has_value()) << n;
  }
}
