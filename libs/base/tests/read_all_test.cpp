#include "corvanthel_base/read_all.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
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

TEST(ReadAll, GivesTheBytesStreamIteratorsGiveFromTheStreamsPosition) {
  struct Case {
    std::size_t size;
    std::size_t skip;
  };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{65535, 0}, Case{65536, 0}, Case{65537, 0},
                       Case{200003, 0}, Case{200003, 70000}, Case{10, 10}}) {
    const std::string text = patterned_text(c.size);
    std::istringstream by_iterators(text), by_blocks(text);
    by_iterators.seekg(static_cast<std::streamoff>(c.skip));
    by_blocks.seekg(static_cast<std::streamoff>(c.skip));
    const std::vector<std::uint8_t> expected((std::istreambuf_iterator<char>(by_iterators)),
                                             std::istreambuf_iterator<char>());
    EXPECT_EQ(corvanthel_base::read_all(by_blocks), expected) << c.size << " from " << c.skip;
    EXPECT_TRUE(by_blocks.good()) << c.size << " from " << c.skip;
  }
}

TEST(ReadAll, AStreamWithoutABufferGivesNothing) {
  std::istream none(nullptr);
  EXPECT_TRUE(corvanthel_base::read_all(none).empty());
}

}  // namespace
