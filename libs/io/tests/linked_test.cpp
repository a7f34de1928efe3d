// Linked-file items of smart-object sources laid out by hand, and the size probe of sources
// written by the codecs.
#include <gtest/gtest.h>

#include "corvanthel_io/linked.hpp"

namespace linked_test {
namespace {

namespace linked = corvanthel_io::linked;
using Bytes = std::vector<std::uint8_t>;

void put(Bytes& b, std::uint64_t v, std::size_t n) {
  for (std::size_t i = n; i-- > 0;) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One item as the table lays it out; `units` is the name with its zero units.
Bytes item(std::string_view kind, std::string_view id, const std::u16string& units,
           const Bytes& data) {
  Bytes body(kind.begin(), kind.end());
  put(body, 7, 4);
  body.push_back(static_cast<std::uint8_t>(id.size()));
  body.insert(body.end(), id.begin(), id.end());
  put(body, units.size(), 4);
  for (char16_t u : units) put(body, u, 2);
  body.insert(body.end(), {'p', 'n', 'g', ' ', '8', 'B', 'I', 'M'});
  put(body, data.size(), 8);
  body.push_back(0);
  body.insert(body.end(), data.begin(), data.end());
  Bytes out;
  put(out, body.size(), 8);
  out.insert(out.end(), body.begin(), body.end());
  while (out.size() % 4) out.push_back(0);
  return out;
}

TEST(LinkedFiles, ItemsParseSplitAndRebuild) {
  const Bytes a = item("liFD", "id-a", std::u16string(u"a.png\0\0", 7), {1, 2, 3});
  const Bytes e = item("liFE", "id-e", std::u16string(u"x\0", 2), {});
  Bytes block = a;
  block.insert(block.end(), e.begin(), e.end());
  const auto files = linked::parse_linked_files(block);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], (linked::LinkedFile{"id-a", "a.png", {1, 2, 3}}));
  EXPECT_EQ(linked::block_uuids(block), (std::vector<std::string>{"id-a", "id-e"}));

  EXPECT_FALSE(linked::rebuild_block(block, [](std::string_view) { return true; }, {}));
  const auto without_a =
      linked::rebuild_block(block, [](std::string_view id) { return id != "id-a"; }, {});
  EXPECT_EQ(without_a, e);

  corvanthel_doc::Metadata meta;
  meta.psd_global_blocks.push_back(
      {{'8', 'B', 'I', 'M'}, {'l', 'n', 'k', '2'}, corvanthel_doc::share_bytes(block)});
  EXPECT_TRUE(linked::find_linked_file(meta, "id-a"));
  EXPECT_FALSE(linked::find_linked_file(meta, "id-e"));
  EXPECT_FALSE(linked::find_linked_file(meta, ""));

  // A tail that is no item ends the split with one id-less item.
  Bytes tail = block;
  tail.insert(tail.end(), {0, 0, 0, 0, 0, 0, 1, 0, 9});
  const auto split = linked::split_items(tail);
  ASSERT_EQ(split.size(), 3u);
  EXPECT_FALSE(split[2].id);
  EXPECT_EQ(split[2].bytes.size(), 9u);
}

TEST(LinkedFiles, LengthsPastTheEndAreSkipped) {
  Bytes block = item("liFD", "id", std::u16string(u"n\0", 2), {5, 5});
  // Data length claims more than the body holds.
  Bytes data_long = block;
  const std::size_t d_at = 8 + 4 + 4 + 1 + 2 + 4 + 4 + 4 + 4;  // kind .. creator, then D
  data_long[d_at + 7] = 200;
  EXPECT_TRUE(linked::parse_linked_files(data_long).empty());
  // Name units past the body.
  Bytes name_long = block;
  name_long[8 + 4 + 4 + 1 + 2 + 3] = 250;
  EXPECT_TRUE(linked::parse_linked_files(name_long).empty());
  // An item length past the block.
  Bytes item_long = block;
  item_long[3] = 1;
  EXPECT_TRUE(linked::parse_linked_files(item_long).empty());
  EXPECT_EQ(linked::split_items(item_long).size(), 1u);
  // An id length past the body.
  Bytes id_long = block;
  id_long[16] = 255;
  EXPECT_TRUE(linked::parse_linked_files(id_long).empty());
}

TEST(LinkedFiles, EncodedItemsFollowTheTable) {
  struct Case {
    Bytes data;
    std::string code;
  };
  const std::vector<Case> cases = {
      {{'8', 'B', 'P', 'S', 0, 2}, "8BPB"}, {{'8', 'B', 'P', 'S', 0, 1}, "8BPS"},
      {{'I', 'I', '*', 0}, "TIFF"},         {{'M', 'M', 0, '*'}, "TIFF"},
      {{0x89, 'P', 'N', 'G', 13}, "PNGf"},  {{0xFF, 0xD8}, "JPEG"},
      {{'G', 'I', 'F', '8', '9'}, "GIFf"},  {{'8', 'B', 'P'}, "    "}};
  for (const auto& c : cases) {
    const Bytes b = linked::encode_linked_file({"i", "n", c.data});
    EXPECT_EQ(b.size() % 4, 0u);
    // 8 length, 4 kind, 4 version, 1 + 1 id, 4 + 2 × 2 name: the code follows.
    EXPECT_EQ(std::string(b.begin() + 26, b.begin() + 30), c.code);
    const auto back = linked::parse_linked_files(b);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].data, c.data);
    EXPECT_EQ(back[0].name, "n");
  }
  const Bytes long_id = linked::encode_linked_file({std::string(300, 'x'), "", {}});
  EXPECT_EQ(long_id[16], 255);
  EXPECT_EQ(linked::parse_linked_files(long_id)[0].id, std::string(255, 'x'));
  // A 13-byte body: 8 + 13 = 21, padded to 24.
  Bytes manual;
  put(manual, 13, 8);
  manual.insert(manual.end(), 13, 0);
  manual.insert(manual.end(), {0, 0, 0});
  const Bytes next = item("liFD", "z", std::u16string(u"\0", 1), {7});
  manual.insert(manual.end(), next.begin(), next.end());
  const auto after = linked::parse_linked_files(manual);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].id, "z");
}

TEST(LinkedFiles, SizeProbeReadsHeadersOnly) {
  Bytes psd(22, 0);
  psd[0] = '8', psd[1] = 'B', psd[2] = 'P', psd[3] = 'S';
  psd[14 + 3] = 30;  // height
  psd[18 + 3] = 40;  // width
  EXPECT_EQ(linked::source_size_probe(psd), (std::pair<double, double>{40, 30}));
  EXPECT_FALSE(linked::source_size_probe(std::span(psd).first(21)));
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  put(png, 0, 4);
  put(png, 0, 4);
  EXPECT_EQ(linked::source_size_probe(png), (std::pair<double, double>{0, 0}));
  // A baseline JPEG frame after an APP0 segment; a scan before any frame gives nothing.
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4,  1, 2,  0xFF, 0xFF,
                      0xC0, 0,    11,   8,    0, 50, 1, 44, 3};
  EXPECT_EQ(linked::source_size_probe(jpeg), (std::pair<double, double>{300, 50}));
  const Bytes scan_first = {0xFF, 0xD8, 0xFF, 0xDA, 0, 2};
  EXPECT_FALSE(linked::source_size_probe(scan_first));
  const Bytes huge_segment = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF};
  EXPECT_FALSE(linked::source_size_probe(huge_segment));

  // A zero-sized source is no size for the search.
  Bytes block = item("liFD", "p", std::u16string(u"\0", 1), png);
  const std::vector<corvanthel_doc::PsdGlobalBlock> blocks = {
      {{'8', 'B', 'I', 'M'}, {'l', 'n', 'k', 'D'}, corvanthel_doc::share_bytes(block)}};
  EXPECT_FALSE(linked::source_size_in_blocks(blocks, "p"));
  EXPECT_FALSE(linked::source_size_in_blocks(blocks, ""));
}

}  // namespace
}  // namespace linked_test
