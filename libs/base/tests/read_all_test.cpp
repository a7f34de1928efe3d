#include "corvanthel_base/read_all.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Bytes of every value, over more than one block of the reader.
std::string patterned_text(std::size_t n) {
  std::string text(n, '\0');
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return text;
}

// A buffer that hands out its bytes a few at a time and cannot seek, like a pipe's.
class Unseekable : public std::streambuf {
 public:
  explicit Unseekable(std::string text) : text_(std::move(text)) {}

 protected:
  int_type underflow() override {
    if (at_ >= text_.size()) return traits_type::eof();
    const std::size_t n = std::min<std::size_t>(7, text_.size() - at_);
    setg(text_.data() + at_, text_.data() + at_, text_.data() + at_ + n);
    at_ += n;
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string text_;
  std::size_t at_ = 0;
};

TEST(ReadAll, GivesTheBytesStreamIteratorsGiveFromTheStreamsPosition) {
  struct Case {
    std::size_t size;
    std::size_t skip;
  };
  // Named by the process, since test programs of other builds may run beside this one.
  const std::filesystem::path file =
      std::filesystem::path(::testing::TempDir()) /
      ("corvanthel_read_all_test_" + std::to_string(::getpid()) + ".bin");
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{65535, 0}, Case{65536, 0}, Case{65537, 0},
                       Case{200003, 0}, Case{200003, 70000}, Case{10, 10}}) {
    const std::string text = patterned_text(c.size);
    std::istringstream by_iterators(text);
    by_iterators.seekg(static_cast<std::streamoff>(c.skip));
    const std::vector<std::uint8_t> expected((std::istreambuf_iterator<char>(by_iterators)),
                                             std::istreambuf_iterator<char>());
    // From a string, from a file (both tell their length) and from a buffer that cannot seek.
    std::istringstream from_string(text);
    std::ofstream(file, std::ios::binary) << text;
    std::ifstream from_file(file, std::ios::binary);
    Unseekable pipe(text);
    std::istream from_pipe(&pipe);
    for (std::istream* in : {static_cast<std::istream*>(&from_string),
                             static_cast<std::istream*>(&from_file), &from_pipe}) {
      in->ignore(static_cast<std::streamsize>(c.skip));
      in->clear();
      EXPECT_EQ(corvanthel_base::read_all(*in), expected) << c.size << " from " << c.skip;
      EXPECT_TRUE(in->good()) << c.size << " from " << c.skip;
    }
  }
  std::filesystem::remove(file);
}

TEST(ReadAll, AStreamWithoutABufferGivesNothing) {
  std::istream none(nullptr);
  EXPECT_TRUE(corvanthel_base::read_all(none).empty());
}

}  // namespace
