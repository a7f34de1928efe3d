#include "corvanthel_psd/compression.hpp"
#include "corvanthel_psd/decode_into.hpp"
#include "corvanthel_psd/packbits.hpp"
#include "corvanthel_psd/rle_rows.hpp"
#include "corvanthel_psd/zip_rows.hpp"
#include "test_util.hpp"

#include <zlib.h>

using namespace corvanthel_psd;
using namespace psd_test;

namespace {

// A zlib stream made by zlib itself, the oracle of the ZIP tests.
Bytes zlib_of(const Bytes& raw, int level = 6) {
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(n);
  EXPECT_EQ(compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), level), Z_OK);
  out.resize(n);
  return out;
}

Bytes inflate_all(const Bytes& z, std::size_t size) {
  Bytes out(size);
  uLongf n = static_cast<uLongf>(size);
  EXPECT_EQ(uncompress(out.data(), &n, z.data(), static_cast<uLong>(z.size())), Z_OK);
  out.resize(n);
  return out;
}

}  // namespace

TEST(PackBits, DecodesPackets) {
  struct Case {
    const char* packed;
    std::size_t row;
    const char* expect;  // bytes, or the error text
  };
  const Case cases[] = {
      {"02 41 42 43", 3, "41 42 43"},
      {"FE 41", 3, "41 41 41"},
      {"80 FE 41", 3, "41 41 41"},
      {"FE 41 99", 3, "41 41 41"},
      {"FE 41", 2, "decompression failed: PackBits run overflows row"},
      {"FE", 3, "decompression failed: PackBits run truncated"},
      {"02 41", 3, "decompression failed: PackBits literal truncated"},
      {"02 41 42 43", 2, "decompression failed: PackBits literal overflows row"},
      {"00 41", 3, "decompression failed: PackBits row ended early"},
  };
  for (const Case& c : cases) {
    Bytes out;
    auto r = packbits::decode_into(hex(c.packed), c.row, out);
    if (r)
      EXPECT_EQ(out, hex(c.expect)) << c.packed;
    else
      EXPECT_EQ(to_string(r.error()), c.expect) << c.packed;
  }
}

TEST(PackBits, EncodesRunsAndLiterals) {
  struct Case {
    Bytes row;
    Bytes packed;
  };
  Bytes two_hundred(200, 7);
  const Case cases[] = {
      {hex("41 41 41 42"), hex("FE 41 00 42")},
      {hex("41 42 42 43"), hex("03 41 42 42 43")},
      {two_hundred, hex("81 07 B9 07")},
      {{}, {}},
  };
  for (const Case& c : cases) {
    Bytes out;
    packbits::encode(c.row, out);
    EXPECT_EQ(out, c.packed);
  }
  // Long literals split at 128 bytes, and every row decodes back.
  Bytes mixed;
  for (int i = 0; i < 1000; ++i)
    mixed.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? 9 : (i * 37) & 0xFF));
  mixed.insert(mixed.end(), 300, 5);
  mixed.push_back(1);
  Bytes packed;
  packbits::encode(mixed, packed);
  Bytes back;
  ASSERT_TRUE(packbits::decode_into(packed, mixed.size(), back));
  EXPECT_EQ(back, mixed);
}

// The packets the encoder promises, read off its output: a run for two or more equal bytes, as
// long as the bytes (and 128) allow; otherwise a literal whose first two bytes differ, holding no
// three equal bytes, that ends after 128 bytes, at the row's end or where three equal bytes start.
// Empty when the packets keep that promise and decode to the row.
namespace {

std::string packet_fault(const Bytes& row, const Bytes& packed) {
  const std::size_t n = row.size();
  const auto triple = [&](std::size_t j) {
    return j + 2 < n && row[j] == row[j + 1] && row[j] == row[j + 2];
  };
  std::size_t at = 0, i = 0;
  while (at < packed.size()) {
    const std::uint8_t h = packed[at];
    if (h == 128) return "no-op packet";
    if (h > 128) {
      const std::size_t count = 257u - h;
      if (at + 1 >= packed.size() || i + count > n) return "run past the row";
      for (std::size_t k = 0; k < count; ++k)
        if (row[i + k] != packed[at + 1]) return "run of unequal bytes";
      if (count < 128 && i + count < n && row[i + count] == row[i]) return "run stops early";
      i += count;
      at += 2;
    } else {
      const std::size_t len = std::size_t{h} + 1;
      if (at + 1 + len > packed.size() || i + len > n) return "literal past the row";
      if (!std::equal(row.begin() + static_cast<std::ptrdiff_t>(i),
                      row.begin() + static_cast<std::ptrdiff_t>(i + len),
                      packed.begin() + static_cast<std::ptrdiff_t>(at + 1)))
        return "literal differs";
      if (i + 1 < n && row[i] == row[i + 1]) return "literal where a run starts";
      for (std::size_t j = i + 1; j < i + len; ++j)
        if (triple(j)) return "literal holds three equal bytes";
      if (len < 128 && i + len < n && !triple(i + len)) return "literal stops early";
      i += len;
      at += 1 + len;
    }
  }
  return i == n ? "" : "row not covered";
}

}  // namespace

TEST(PackBits, EncodesTheShortestPacketsAtEveryOffset) {
  // Rows of few values, with runs and triples starting at every offset of a packet and of the
  // sixteen-byte steps the scan takes, and ending at every distance from the row's end.
  std::uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int t = 0; t < 4000; ++t) {
    // Pieces of equal bytes (up to 300) and of bytes of a few values (up to 40).
    const std::size_t n = next() % 400;
    const std::uint32_t values = 2 + next() % 4;
    Bytes row;
    while (row.size() < n) {
      const std::size_t len = std::min<std::size_t>(n - row.size(), 1 + next() % (next() % 2 ? 300 : 40));
      if (next() % 2) {
        row.insert(row.end(), len, static_cast<std::uint8_t>(next() % values));
      } else {
        for (std::size_t k = 0; k < len; ++k) row.push_back(static_cast<std::uint8_t>(next() % values));
      }
    }
    Bytes packed;
    packbits::encode(row, packed);
    ASSERT_EQ(packet_fault(row, packed), "") << "row " << t << " of " << n << " bytes";
    ASSERT_LE(packed.size(), packbits::max_packed(n));
  }
}

TEST(PlaneLayout, SizesAndLimits) {
  EXPECT_EQ(*PlaneLayout({3, 1, 1, 1, false}).total_bytes(), 3u);
  EXPECT_EQ(*PlaneLayout({1, 9, 2, 1, false}).total_bytes(), 4u);
  EXPECT_EQ(*PlaneLayout({2, 5, 3, 16, false}).total_bytes(), 60u);
  EXPECT_EQ(*PlaneLayout({1, 5, 1, 4, false}).total_bytes(), 5u);
  EXPECT_EQ(err(decode_planes(Compression::Rle, {}, {1, 100000, 100000, 32, false})),
            "limit exceeded: decoded channel data exceeds MAX_DECODED_BYTES");
  // 300000 x 300000 x 56 channels at 32 bits: refused before any allocation.
  EXPECT_EQ(err(decode_planes(Compression::Zip, hex("78 9C 03 00 00 00 00 01"),
                              {56, 300000, 300000, 32, true})),
            "limit exceeded: decoded channel data exceeds MAX_DECODED_BYTES");
  EXPECT_EQ(err(decode_planes(Compression::Uncompressed, {}, {~0ull, ~0ull, 2, 8, false})),
            "limit exceeded: decoded size overflow");
}

TEST(DecodePlanes, RleTableAndPlausibility) {
  // Three 1 x 1 planes at depth 1: three one-byte rows.
  const Bytes psd = hex("0002 0002 0002 00FF 0000 0080");
  EXPECT_EQ(*decode_planes(Compression::Rle, psd, {3, 1, 1, 1, false}), hex("FF 00 80"));
  const Bytes psb = hex("00000002 00000002 00000002 00FF 0000 0080");
  EXPECT_EQ(*decode_planes(Compression::Rle, psb, {3, 1, 1, 1, true}), hex("FF 00 80"));
  EXPECT_EQ(err(decode_planes(Compression::Rle, hex("0002 0002"), {3, 1, 1, 1, false})), eof(0, 2));
  // Rows promising more than their data holds.
  EXPECT_EQ(err(decode_planes(Compression::Rle, hex("0002 0009 00FF 0000"), {2, 1, 1, 8, false})),
            eof(6, 7));
  // Tables promising over 64 times their data are refused before allocating.
  const Bytes ten = cat({hex("0000"), Bytes(10, 0x80)});
  EXPECT_EQ(err(decode_planes(Compression::Rle, ten, {1, 641, 1, 8, false})),
            "decompression failed: RLE data too short for declared size");
  EXPECT_EQ(err(decode_planes(Compression::Rle, ten, {1, 640, 1, 8, false})),
            "decompression failed: PackBits row ended early");
  const Bytes huge = cat({Bytes(2 * 30000, 0), Bytes(100, 0)});
  EXPECT_EQ(err(decode_planes(Compression::Rle, huge, {1, 30000, 30000, 8, false})),
            "decompression failed: RLE data too short for declared size");
}

namespace {

// A row of `n` bytes packed in packets of every kind and length at random (runs of 2 to 128,
// literals of 1 to 128, no-op headers), broken as `fault` asks: 0 intact, 1 cut short after a
// packet, 2 a run that passes the row's end, 3 a literal that does, 4 the data ending after a run
// header, 5 a literal promising more bytes than the data holds.
Bytes random_packed_row(std::size_t n, int fault, std::uint32_t& seed) {
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  Bytes packed;
  std::size_t at = 0;
  // Where the fault goes: somewhere in the row, often near its start or its end.
  const std::size_t where =
      next() % 3 == 0 ? next() % 4 : n - std::min(n, std::size_t(next() % 300));
  while (at < n) {
    if (fault != 0 && at >= where) break;
    if (next() % 9 == 0) packed.push_back(128);
    const std::size_t most = std::min<std::size_t>(128, n - at);
    if (most >= 2 && next() % 2) {
      const std::size_t len = 2 + next() % (most - 1);
      packed.push_back(static_cast<std::uint8_t>(257 - len));
      packed.push_back(static_cast<std::uint8_t>(next()));
      at += len;
    } else {
      const std::size_t len = 1 + next() % most;
      packed.push_back(static_cast<std::uint8_t>(len - 1));
      for (std::size_t k = 0; k < len; ++k) packed.push_back(static_cast<std::uint8_t>(next()));
      at += len;
    }
  }
  const std::size_t left = n - std::min(n, at);
  switch (fault) {
    case 2:
      if (left < 128) {
        packed.push_back(static_cast<std::uint8_t>(257 - (left + 1 < 2 ? 2 : left + 1)));
        packed.push_back(1);
      }
      break;
    case 3:
      if (left < 128) {
        packed.push_back(static_cast<std::uint8_t>(left));
        packed.insert(packed.end(), left + 1, 2);
      }
      break;
    case 4: packed.push_back(0xF0); break;
    case 5:
      packed.push_back(0x7F);
      packed.insert(packed.end(), next() % 127, 3);
      break;
    default: break;
  }
  return packed;
}

}  // namespace

// Rows decoded side by side give each row's bytes and result as decoding them one by one does,
// whatever their packets and faults, however many are decoded at once, and whatever room they
// have to read and write: nothing is read past `readable` (each row's data ends its own buffer, so
// that the sanitizers see a read past it) and nothing is written past `room`.
TEST(PackBits, RowsSideBySideDecodeAsOneByOne) {
  std::uint32_t seed = 777;
  for (const std::size_t n : {1u, 5u, 127u, 128u, 129u, 300u, 1024u}) {
    for (int round = 0; round < 40; ++round) {
      const std::size_t count = 1 + round % 7;
      std::vector<Bytes> data(count), outs(count), expected(count);
      std::vector<packbits::RowJob> jobs(count);
      std::vector<Result<void>> oracle(count), results(count);
      for (std::size_t i = 0; i < count; ++i) {
        const int fault = (round + int(i)) % 3 == 0 ? int((round / 3 + i) % 6) : 0;
        Bytes packed = random_packed_row(n, fault, seed);
        // Bytes after the row's packets, as the next rows of a channel are, or none.
        const std::size_t after = (round + i) % 2 ? 200 : 0;
        data[i] = packed;
        data[i].insert(data[i].end(), after, 0x80);
        const std::size_t room = (round + i) % 3 == 0 ? n : n + 128 + i;
        // Each row's bytes then a canary past its room.
        outs[i].assign(room + 64, 0xEE);
        expected[i].assign(room + 64, 0xEE);
        jobs[i] = {std::span<const std::uint8_t>(data[i]).first(packed.size()), data[i].size(),
                   outs[i].data(), room};
        oracle[i] = packbits::decode_row(jobs[i].packed, expected[i].data(), n, room);
      }
      packbits::decode_rows(jobs, n, results);
      for (std::size_t i = 0; i < count; ++i) {
        const std::string what = "row of " + std::to_string(n) + " bytes, round " +
                                 std::to_string(round) + ", job " + std::to_string(i);
        ASSERT_EQ(bool(results[i]), bool(oracle[i])) << what;
        if (!oracle[i]) {
          EXPECT_EQ(err(results[i]), err(oracle[i])) << what;
        } else {
          EXPECT_TRUE(
              std::equal(outs[i].begin(), outs[i].begin() + std::ptrdiff_t(n), expected[i].begin()))
              << what;
        }
        EXPECT_EQ(Bytes(outs[i].end() - 64, outs[i].end()), Bytes(64, 0xEE)) << what;
      }
    }
  }
}

// A plane of many rows fails on its first bad row in order, whichever of the runs of rows
// decoded side by side holds it and whatever comes after it, and a row whose packets pass the
// data's end fails only when no row before it fails.
TEST(DecodePlanes, RleFailsOnTheFirstBadRow) {
  constexpr std::size_t kWidth = 200, kRows = 700;
  std::uint32_t seed = 99;
  const auto plane = [&](const std::vector<std::pair<std::size_t, int>>& faults,
                         std::optional<std::size_t> past_end) {
    std::vector<Bytes> rows(kRows);
    for (std::size_t r = 0; r < kRows; ++r) {
      int fault = 0;
      for (const auto& [row, f] : faults)
        if (row == r) fault = f;
      rows[r] = random_packed_row(kWidth, fault, seed);
    }
    Bytes out;
    for (std::size_t r = 0; r < kRows; ++r) {
      std::size_t len = rows[r].size();
      if (past_end && r == *past_end) len = 60000;
      out.push_back(static_cast<std::uint8_t>(len >> 8));
      out.push_back(static_cast<std::uint8_t>(len));
    }
    for (const Bytes& r : rows) out.insert(out.end(), r.begin(), r.end());
    return out;
  };
  // The oracle: each row in order, as a reader of the format decodes them.
  const auto one_by_one = [&](const Bytes& data) -> std::string {
    std::size_t at = 2 * kRows;
    Bytes row(kWidth);
    for (std::size_t r = 0; r < kRows; ++r) {
      const std::size_t n = std::size_t{data[2 * r]} << 8 | data[2 * r + 1];
      if (n > data.size() - at)
        return err(Result<void>(std::unexpected(PsdError::eof(at, n - (data.size() - at)))));
      if (auto d = packbits::decode_row(std::span(data).subspan(at, n), row.data(), kWidth, kWidth);
          !d)
        return err(d);
      at += n;
    }
    return "";
  };
  struct Case {
    std::vector<std::pair<std::size_t, int>> faults;
    std::optional<std::size_t> past_end;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{{0, 2}}, std::nullopt},
      {{{699, 3}}, std::nullopt},
      {{{300, 5}, {65, 1}}, std::nullopt},
      {{{64, 4}, {63, 2}}, std::nullopt},
      {{{257, 1}, {600, 3}}, std::nullopt},
      {{}, 500},
      {{{499, 2}}, 500},
      {{{501, 2}}, 500},
      {{{130, 5}}, 129},
  };
  for (const Case& c : cases) {
    const Bytes data = plane(c.faults, c.past_end);
    const auto decoded = decode_planes(Compression::Rle, data, {1, kWidth, kRows, 8, false});
    EXPECT_EQ(decoded ? "" : err(decoded), one_by_one(data))
        << c.faults.size() << " faults, the first at row "
        << (c.faults.empty() ? 0 : c.faults[0].first);
  }
}

// Rows decoded one by one, in any order, give the planes `decode_planes` gives, and fail where
// it fails: the table, the declared size and the rows' lengths when opened, a bad packet on its
// row.
TEST(RleRows, RowsDecodeAsThePlanesDo) {
  struct Case {
    std::string what;
    Bytes data;
    PlaneLayout layout;
    bool fails_on_open;
  };
  std::vector<Case> cases = {
      {"three one-byte rows", hex("0002 0002 0002 00FF 0000 0080"), {3, 1, 1, 1, false}, false},
      {"PSB counts", hex("00000002 00000002 00000002 00FF 0000 0080"), {3, 1, 1, 1, true}, false},
      {"a short table", hex("0002 0002"), {3, 1, 1, 1, false}, true},
      {"a row past the data", hex("0002 0009 00FF 0000"), {2, 1, 1, 8, false}, true},
      {"over 64 times the data", cat({hex("0000"), Bytes(10, 0x80)}), {1, 641, 1, 8, false}, true},
      {"a row that ends early", cat({hex("0000"), Bytes(10, 0x80)}), {1, 640, 1, 8, false}, false},
      {"over MAX_DECODED_BYTES", {}, {1, 100000, 100000, 32, false}, true},
  };
  for (const PlaneLayout& layout :
       {PlaneLayout{2, 300, 40, 8, false}, PlaneLayout{1, 17, 3, 16, true},
        PlaneLayout{3, 5, 9, 32, false}}) {
    Bytes raw(static_cast<std::size_t>(*layout.total_bytes()));
    for (std::size_t i = 0; i < raw.size(); ++i)
      raw[i] = static_cast<std::uint8_t>(i % 11 < 6 ? 40 : i * 13 / 7);
    cases.push_back(
        {"encoded planes", *encode_planes(Compression::Rle, raw, layout), layout, false});
  }
  // A packet running past its row, in the middle row of three.
  cases.push_back({"a run past its row", hex("0002 0002 0002 FF07 FD09 FF03"),
                   {1, 2, 3, 8, false}, false});
  for (const auto& c : cases) {
    const auto planes = decode_planes(Compression::Rle, c.data, c.layout);
    const auto rows = RleRows::open(c.data, c.layout);
    ASSERT_EQ(!rows, c.fails_on_open) << c.what;
    if (!rows) {
      ASSERT_FALSE(planes) << c.what;
      EXPECT_EQ(err(rows), err(planes)) << c.what;
      continue;
    }
    ASSERT_EQ(rows->row_bytes(), *c.layout.row_bytes()) << c.what;
    ASSERT_EQ(rows->rows(), c.layout.planes * c.layout.height) << c.what;
    // Last row first, each into a buffer with room to spare that the row's bytes end up at
    // the front of.
    bool all = true;
    std::string first_error;
    Bytes joined(static_cast<std::size_t>(*c.layout.total_bytes()));
    for (std::uint64_t r = rows->rows(); r-- > 0;) {
      Bytes row(rows->row_bytes() + 128, 0xEE);
      const auto d = rows->decode(r, row.data(), row.size());
      if (!d) {
        all = false;
        first_error = err(d);
        continue;
      }
      std::copy_n(row.begin(), rows->row_bytes(),
                  joined.begin() + std::ptrdiff_t(r * rows->row_bytes()));
    }
    ASSERT_EQ(all, bool(planes)) << c.what;
    if (all)
      EXPECT_EQ(joined, *planes) << c.what;
    else
      EXPECT_EQ(first_error, err(planes)) << c.what;
  }
}

TEST(DecodePlanes, UncompressedAndOtherCodes) {
  EXPECT_EQ(*decode_planes(Compression::Uncompressed, hex("01 02 03 04"), {1, 3, 1, 8, false}),
            hex("01 02 03"));
  EXPECT_EQ(err(decode_planes(Compression::Uncompressed, hex("01"), {1, 3, 1, 8, false})),
            eof(1, 2));
  EXPECT_EQ(err(decode_planes(Compression::from_code(9), hex("01"), {1, 1, 1, 8, false})),
            "unsupported: compression method 9");
  EXPECT_EQ(err(encode_planes(Compression::from_code(9), hex("01"), {1, 1, 1, 8, false})),
            "unsupported: compression method 9");
  EXPECT_EQ(err(encode_planes(Compression::Rle, hex("01"), {1, 2, 1, 8, false})),
            "invalid data: decoded buffer has 1 bytes, layout requires 2");
}

TEST(Zip, OutputCutAtTheExpectedSize) {
  Bytes raw(120);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(err(zip_decompress(zlib_of(Bytes(raw.begin(), raw.begin() + 99)), 100)),
            "decompression failed: zlib stream produced 99 of 100 bytes");
  EXPECT_EQ(*zip_decompress(zlib_of(raw), 100), Bytes(raw.begin(), raw.begin() + 100));
  EXPECT_TRUE(
      err(zip_decompress(hex("78 9C FF FF FF FF"), 10)).starts_with("decompression failed: "));
  // A bomb: 64 MiB of zeros in a stream of a few hundred KiB gives only what is asked for.
  const Bytes bomb = zlib_of(Bytes(64u << 20, 0), 9);
  auto head = zip_decompress(bomb, 1000);
  ASSERT_TRUE(head);
  EXPECT_EQ(*head, Bytes(1000, 0));
  // Its first kilobyte, asked to fill gigabytes, ends short after a megabyte of output at most.
  const Bytes kilobyte(bomb.begin(), bomb.begin() + 1024);
  const std::string e = err(zip_decompress(kilobyte, 4ull << 30));
  EXPECT_TRUE(e.starts_with("decompression failed: zlib stream produced ")) << e;
  EXPECT_TRUE(e.ends_with(" of 4294967296 bytes")) << e;
}

// A buffer kept from one decode to the next: a shorter one grows, a longer one keeps its length,
// and its front holds the planes whatever it held before; nothing past them is written.
TEST(Planes, DecodeIntoAKeptBuffer) {
  const PlaneLayout big{2, 300, 40, 8, false}, small{1, 17, 3, 16, true};
  for (const Compression m :
       {Compression::Uncompressed, Compression::Rle, Compression::Zip, Compression::ZipPredicted}) {
    Bytes buffer(7, 0xAA);
    unsigned seed = 1;
    for (const PlaneLayout& layout : {big, small, big}) {
      Bytes raw(static_cast<std::size_t>(*layout.total_bytes()));
      for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>((i * seed) / 7 + (i % 5 == 0 ? 90 : 0));
      ++seed;
      auto packed = encode_planes(m, raw, layout);
      ASSERT_TRUE(packed) << err(packed);
      const std::size_t before = buffer.size();
      auto got = decode_planes_into(m, *packed, layout, buffer);
      ASSERT_TRUE(got) << err(got) << " method " << m.code;
      EXPECT_EQ(Bytes(got->begin(), got->end()), raw) << " method " << m.code;
      EXPECT_EQ(got->data(), buffer.data());
      EXPECT_EQ(buffer.size(), std::max(before, raw.size())) << " method " << m.code;
    }
  }
  Bytes raw(120);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + 1);
  Bytes buffer(1000, 0xAA);
  EXPECT_EQ(err(zip_decompress_into(zlib_of(Bytes(raw.begin(), raw.begin() + 99)), 100, buffer)),
            "decompression failed: zlib stream produced 99 of 100 bytes");
  auto head = zip_decompress_into(zlib_of(raw), 100, buffer);
  ASSERT_TRUE(head);
  EXPECT_EQ(Bytes(head->begin(), head->end()), Bytes(raw.begin(), raw.begin() + 100));
  EXPECT_EQ(buffer.size(), 1000u);
  EXPECT_EQ(buffer[100], 0xAA);
  // The size checks come before the buffer is touched.
  EXPECT_EQ(err(decode_planes_into(Compression::Rle, {}, {1, 100000, 100000, 32, false}, buffer)),
            "limit exceeded: decoded channel data exceeds MAX_DECODED_BYTES");
  EXPECT_EQ(buffer.size(), 1000u);
}

TEST(Zip, CompressedStreamsAreZlibStreams) {
  Bytes raw(5000);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>((i * i) >> 5);
  EXPECT_EQ(inflate_all(zip_compress(raw), raw.size()), raw);
  EXPECT_EQ(zip_compress(raw), zlib_of(raw, 6));
  EXPECT_EQ(inflate_all(zip_compress({}), 0), Bytes{});
}

TEST(Prediction, RowsAtEachDepth) {
  struct Case {
    std::uint16_t depth;
    std::uint64_t width;
    const char* raw;
    const char* predicted;
  };
  const Case cases[] = {
      {8, 3, "01 03 02", "01 02 FF"},
      {8, 2, "05 07 09 0A 0B", "05 02 09 01 0B"},  // the partial row at the end stays
      {16, 3, "0001 0003 0002", "0001 0002 FFFF"},
      {32, 2, "3F800000 40000000", "3F 01 40 80 00 00 00 00"},
      {1, 9, "F0 0F", "F0 1F"},
  };
  for (const Case& c : cases) {
    const PlaneLayout layout{1, c.width, 1, c.depth, false};
    Bytes b = hex(c.raw);
    ASSERT_TRUE(predict(b, layout));
    EXPECT_EQ(b, hex(c.predicted)) << c.raw;
    ASSERT_TRUE(unpredict(b, layout));
    EXPECT_EQ(b, hex(c.raw)) << c.raw;
  }
  Bytes b = hex("01 02");
  EXPECT_EQ(err(predict(b, {1, 2, 1, 4, false})), "unsupported: prediction for depth 4");
  Bytes none;
  EXPECT_TRUE(predict(none, {1, 0, 1, 8, false}));
}

TEST(Planes, EveryMethodRoundTrips) {
  for (const std::uint16_t depth : {1, 8, 16, 32})
    for (const bool psb : {false, true}) {
      const PlaneLayout layout{3, 37, 5, depth, psb};
      Bytes raw(static_cast<std::size_t>(*layout.total_bytes()));
      for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(i / 5 + (i % 3 == 0 ? 0 : 40));
      for (const Compression m : {Compression::Uncompressed, Compression::Rle, Compression::Zip,
                                  Compression::ZipPredicted}) {
        auto packed = encode_planes(m, raw, layout);
        ASSERT_TRUE(packed) << err(packed);
        auto back = decode_planes(m, *packed, layout);
        ASSERT_TRUE(back) << err(back) << " method " << m.code << " depth " << depth;
        EXPECT_EQ(*back, raw) << " method " << m.code << " depth " << depth;
      }
      // ZIP with prediction is zlib over the predicted planes.
      Bytes predicted = raw;
      ASSERT_TRUE(predict(predicted, layout));
      EXPECT_EQ(inflate_all(*encode_planes(Compression::ZipPredicted, raw, layout), raw.size()),
                predicted);
    }
  // A PSD row that packs to more than 65535 bytes needs PSB.
  Bytes noisy(70000);
  for (std::size_t i = 0; i < noisy.size(); ++i)
    noisy[i] = static_cast<std::uint8_t>(i * 131 + (i >> 3));
  EXPECT_EQ(err(encode_planes(Compression::Rle, noisy, {1, 70000, 1, 8, false})),
            "limit exceeded: RLE row exceeds 65535 bytes (use PSB)");
  EXPECT_TRUE(encode_planes(Compression::Rle, noisy, {1, 70000, 1, 8, true}));
}

// ZIP rows taken a few at a time, in bands of any size, give the planes a zlib stream made by
// zlib holds, with prediction undone; a stream cut short, a corrupt one and one of past the limit
// fail with the errors of decoding the whole plane, at the band that reaches past what they hold.
TEST(ZipRows, BandsGiveThePlanesAndTheirErrors) {
  for (const std::uint16_t depth : {8, 16, 32}) {
    for (const bool predicted : {false, true}) {
      const PlaneLayout layout{1, 37, 23, depth, false};
      Bytes raw(static_cast<std::size_t>(*layout.total_bytes()));
      for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(i * 7 / 5 + (i % 3 == 0 ? 0 : 40));
      Bytes stored = raw;
      if (predicted) {
        ASSERT_TRUE(predict(stored, layout));
      }
      const Bytes stream = zlib_of(stored);
      const std::string what = "depth " + std::to_string(depth) + (predicted ? " predicted" : "");
      const std::size_t row = 37 * depth / 8;
      for (const std::size_t band : {std::size_t{1}, std::size_t{4}, std::size_t{23}}) {
        auto rows = ZipRows::open(stream, layout, predicted);
        ASSERT_TRUE(rows) << what;
        EXPECT_EQ(rows->row_bytes(), row);
        Bytes got;
        for (std::size_t y = 0; y < 23; y += band) {
          Bytes part(std::min(band, 23 - y) * row);
          ASSERT_TRUE(rows->next(part)) << what << " band " << band << " row " << y;
          got.insert(got.end(), part.begin(), part.end());
        }
        EXPECT_EQ(got, raw) << what << " band " << band;
      }
      const Compression method = predicted ? Compression::ZipPredicted : Compression::Zip;
      Bytes corrupt = stream;
      corrupt[0] = 0x00;  // not a zlib header
      for (const Bytes& bad :
           {Bytes(stream.begin(), stream.begin() + stream.size() / 2), corrupt}) {
        auto rows = ZipRows::open(bad, layout, predicted);
        ASSERT_TRUE(rows) << what;
        Bytes all(raw.size());
        EXPECT_EQ(err(rows->next(all)), err(decode_planes(method, bad, layout))) << what;
      }
    }
  }
  EXPECT_EQ(err(ZipRows::open(Bytes{}, {1, 100000, 100000, 8, false}, false)),
            "limit exceeded: decoded channel data exceeds MAX_DECODED_BYTES");
}
