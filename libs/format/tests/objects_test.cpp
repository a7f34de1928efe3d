// Errors, object encoding, whole-file reading and the text codes of records.
#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>

#include "corvanthel_format/convert.hpp"
#include "corvanthel_format/error.hpp"
#include "corvanthel_format/read.hpp"
#include "corvanthel_format/store.hpp"
#include "readable_size.hpp"
#include "test_util.hpp"

namespace store = corvanthel_format::store;
namespace convert = corvanthel_format::convert;
namespace rd = corvanthel_format::read;
using corvanthel_format::FormatError;
using corvanthel_format::IoError;
using corvanthel_format::IoErrorKind;
using Bytes = std::vector<std::uint8_t>;

TEST(FormatError, DisplayTexts) {
  const std::vector<std::pair<FormatError, std::string>> cases = {
      {FormatError::corrupt("x"), "corrupt .zorvik bundle: x"},
      {FormatError::unsupported("y"), "unsupported .zorvik feature: y"},
      {FormatError::newer_version(3, 1),
       "bundle written by a newer version (format 3, this build reads up to 1)"},
      {FormatError::limit("z"), "limit exceeded: z"},
      {FormatError::io(IoError::from_errno(13)), "I/O: Permission denied (os error 13)"},
      {FormatError::io(IoError::with_message(IoErrorKind::Other, "broken")), "I/O: broken"},
      {FormatError::json({"expected `,` or `}`", 3, 7}),
       "manifest JSON: expected `,` or `}` at line 3 column 7"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(to_string(error), text);
    EXPECT_EQ(fmt::format("{}", error), text);
  }
}

TEST(Objects, CompressIsAStableChecksummedFrame) {
  Bytes data(300'000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * i) >> 7);
  const Bytes a = store::compress(data);
  EXPECT_EQ(store::compress(data), a);
  // Frame header: magic number, then a descriptor with the checksum flag, no content size, no
  // single-segment flag (so a window descriptor follows) and no dictionary id.
  ASSERT_GE(a.size(), 6u);
  EXPECT_EQ((Bytes{a[0], a[1], a[2], a[3]}), (Bytes{0x28, 0xB5, 0x2F, 0xFD}));
  EXPECT_EQ(a[4], 0x04);
  EXPECT_EQ(ZSTD_getFrameContentSize(a.data(), a.size()), ZSTD_CONTENTSIZE_UNKNOWN);
  EXPECT_EQ(*store::decompress(a, data.size(), "o"), data);
  // Decoded by zstd itself.
  Bytes out(data.size());
  EXPECT_EQ(ZSTD_decompress(out.data(), out.size(), a.data(), a.size()), data.size());
  EXPECT_EQ(out, data);
  // The empty input too.
  EXPECT_EQ(store::decompress(store::compress({}), 0, "e")->size(), 0u);
}

TEST(Objects, DecompressWantsTheExactLength) {
  const Bytes frame = store::compress(Bytes(1000, 9));
  EXPECT_EQ(to_string(store::decompress(frame, 999, "tiles/t.zst").error()),
            "corrupt .zorvik bundle: tiles/t.zst: expected 999 bytes, got 1000");
  EXPECT_EQ(to_string(store::decompress(frame, 1001, "tiles/t.zst").error()),
            "corrupt .zorvik bundle: tiles/t.zst: expected 1001 bytes, got 1000");
  // A frame that would expand to 64 MiB stops one byte past what is expected.
  const Bytes bomb = store::compress(Bytes(64 << 20, 0));
  EXPECT_EQ(to_string(store::decompress(bomb, 10, "b").error()),
            "corrupt .zorvik bundle: b: expected 10 bytes, got 11");
  // Damaged frames: the decoder's own message after the entry name.
  Bytes bad = frame;
  bad[bad.size() - 1] ^= 0xFF;  // the checksum
  EXPECT_TRUE(to_string(store::decompress(bad, 1000, "x").error()).starts_with("corrupt .zorvik bundle: x: zstd: "));
  for (const Bytes& junk : {Bytes{}, Bytes{1, 2, 3}, Bytes(frame.begin(), frame.begin() + 8)}) {
    EXPECT_TRUE(to_string(store::decompress(junk, 1000, "x").error()).starts_with("corrupt .zorvik bundle: x: zstd: "));
  }
}

TEST(Objects, HashIsLowerCaseBlake3) {
  // b3sum of the empty input and of "abc".
  EXPECT_EQ(store::hash_bytes({}), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  const Bytes abc{'a', 'b', 'c'};
  EXPECT_EQ(store::hash_bytes(abc), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
}

TEST(Read, BufferSizesInMessages) {
  EXPECT_EQ(rd::buffer_for(0)->capacity(), 0u);
  EXPECT_EQ(rd::buffer_for(12345)->capacity(), 12345u);
  // A length no allocator can serve.
  auto r = rd::buffer_for(SIZE_MAX);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, IoErrorKind::OutOfMemory);
  EXPECT_EQ(to_string(r.error()), "not enough memory to read the whole file (18446744.07 TB)");
  const std::vector<std::pair<std::size_t, std::string>> sizes = {
      {0, "0 bytes"},          {999, "999 bytes"},          {1000, "1.00 KB"},
      {1500, "1.50 KB"},       {1'500'000, "1.50 MB"},      {999'999, "1000.00 KB"},
      {2'500'000'000, "2.50 GB"}, {1'000'000'000'000'000, "1000.00 TB"},
  };
  for (const auto& [len, text] : sizes) EXPECT_EQ(rd::detail::readable_size(len), text) << len;
}

TEST(Read, WholeFiles) {
  test_util::TempDir dir;
  test_util::write_file(dir.path() / "empty", {});
  EXPECT_EQ(rd::read_file_with(dir.path() / "empty", rd::kReadPiece)->size(), 0u);
  Bytes data(100'000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  test_util::write_file(dir.path() / "data", data);
  for (std::size_t piece : {0u, 1u, 4096u, 1u << 26}) {
    auto r = rd::read_file_with(dir.path() / "data", piece);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, data) << piece;
    EXPECT_EQ(r->capacity(), data.size()) << piece;
  }
  auto missing = rd::read_file_with(dir.path() / "none", rd::kReadPiece);
  EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
  EXPECT_EQ(to_string(missing.error()), "No such file or directory (os error 2)");
  // A file whose length the system does not know is read to its end all the same.
  auto proc = rd::read_file_with("/proc/self/status", 7);
  ASSERT_TRUE(proc.has_value());
  EXPECT_NE(std::string(proc->begin(), proc->end()).find("Name:"), std::string::npos);
}

// A folder fails with the system's error of its read; a FIFO, with or without bytes waiting in
// it, and a device are refused at once, neither waiting for a writer nor reading without end.
TEST(Read, WhatIsNoFile) {
  test_util::TempDir dir;
  std::filesystem::create_directories(dir.path() / "folder");
  const std::filesystem::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const IoError not_regular =
      IoError::with_message(IoErrorKind::InvalidInput, "not a regular file");
  EXPECT_EQ(rd::read_file_with(dir.path() / "folder", rd::kReadPiece).error(),
            IoError::from_errno(EISDIR));
  EXPECT_EQ(rd::read_file_with("/dev/zero", rd::kReadPiece).error(), not_regular);
  // A named pipe gives what its writer writes before it closes its end.
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)!::write(fd, "abc", 3);
    ::close(fd);
  });
  const auto piped = rd::read_file_with(fifo, rd::kReadPiece);
  writer.join();
  ASSERT_TRUE(piped);
  EXPECT_EQ(*piped, (Bytes{'a', 'b', 'c'}));
}

TEST(Convert, HexCodes) {
  EXPECT_EQ(convert::hex(Bytes{0x0A, 0xFF}), "0aff");
  EXPECT_EQ(*convert::unhex("0aFF"), (Bytes{0x0A, 0xFF}));
  EXPECT_TRUE(convert::unhex("")->empty());
  EXPECT_EQ(to_string(convert::unhex("abc").error()), "corrupt .zorvik bundle: bad hex `abc`");
  EXPECT_EQ(to_string(convert::unhex("00zz").error()), "corrupt .zorvik bundle: bad hex `00zz`");
  EXPECT_EQ(*convert::key4("3842494d"), (std::array<std::uint8_t, 4>{'8', 'B', 'I', 'M'}));
  EXPECT_EQ(to_string(convert::key4("384249").error()), "corrupt .zorvik bundle: bad 4-byte key `384249`");
  EXPECT_EQ(to_string(convert::key4("38424g4d").error()), "corrupt .zorvik bundle: bad hex `38424g4d`");
}
