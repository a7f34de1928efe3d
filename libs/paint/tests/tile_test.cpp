// Gray tiles: base64, the tile's JSON form and the decoding of stored tip blobs.
#include <random>
#include <gtest/gtest.h>
#include <zlib.h>

#include <limits>
#include <random>

#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_paint/tile.hpp"
#include "json_text.hpp"

namespace corvanthel_paint::tile {
namespace {

using testing::parse;


// Each char converts to one unsigned byte, and the view's length decides the count, so bytes above
// 127 and an embedded NUL would come through as they are.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The test vectors of RFC 4648, section 10.
TEST(TileTest, Base64Vectors) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  // Each pair is checked in both directions, so an encoder and a decoder that share the same
  // mistake cannot hide it from each other.
  for (const auto& [plain, coded] : vectors) {
    EXPECT_EQ(b64_encode(bytes_of(plain)), coded);
    EXPECT_EQ(b64_decode(coded), bytes_of(plain)) << coded;
  }
  // Every byte value once. 256 is 85 groups of three plus one byte, so the coded text also ends in
  // a padded group.
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(b64_decode(b64_encode(all)), all);

  // Space, tab, carriage return and line feed are skipped wherever they stand, even between
  // groups.
  EXPECT_EQ(b64_decode(" Zm9v\tYmFy\r\n"), bytes_of("foobar"));
  EXPECT_EQ(b64_decode("Zg==Zm8="), bytes_of("ffo")) << "a padded group may stand inside the text";
  EXPECT_EQ(b64_decode("Zg==Zg=="), bytes_of("ff"));
  // Two or more '=' keep the first byte only, whatever the leftover bits say.
  EXPECT_EQ(b64_decode("===="), std::vector<std::uint8_t>{0});
  // Z is 25 and m is 38, so the byte is 25 * 4 + 38 / 16 = 102, 'f'. The low four bits of m are
  // not zero and are dropped without an error.
  EXPECT_EQ(b64_decode("Zm=="), bytes_of("f"));
  // With a single data character the byte is its six bits shifted up by two: 25 * 4 = 100 = 0x64.
  EXPECT_EQ(b64_decode("Z==="), std::vector<std::uint8_t>{0x64});
  // Refused input: groups short of four characters, a character outside the alphabet, data after
  // '=' within one group, a control character that is not whitespace, and a byte above 127.
  for (std::string_view bad : {"Zg=", "Zm9", "Zm9v!A==", "Z=9v", "Zg=A", "Zg==\x01", "Zm9\xc3"})
    EXPECT_FALSE(b64_decode(bad)) << bad;
}

TEST(TileTest, JsonForm) {
  // Samples go into the base64 as little-endian pairs: 0x1234 is stored as 34 12, so the eight
  // bytes are 00 00 01 00 34 12 ff ff.
  const GrayTile tile{2, 2, {0, 1, 0x1234, 65535}};
  const json::Value tree = to_json(tile);
  // The tree writes its keys in alphabetical order, while write_json below streams width, height,
  // data. Both texts are pinned exactly, so a change of key order fails here.
  EXPECT_EQ(json::write_compact(tree), R"({"data":"AAABADQS//8=","height":2,"width":2})");
  std::string text;
  json::Writer w(text, json::Writer::Layout::Compact);
  write_json(w, tile);
  EXPECT_EQ(text, R"({"width":2,"height":2,"data":"AAABADQS//8="})");
  // Three forms must read back alike: the tree, the streamed text with its other key order, and an
  // array that gives width, height and data by position. The array's text also has a space and a
  // newline inside the base64.
  for (const json::Value& form : {tree, parse(text), parse(R"([2, 2, "AAAB ADQS\n//8="])")}) {
    // A fresh tile for each form, so that values left by the previous pass cannot satisfy the
    // comparison.
    GrayTile back;
    ASSERT_TRUE(from_json(form, json::Source::Tree, back));
    EXPECT_EQ(back, tile);
  }

  GrayTile fractions;
  // Numbers in an array are fractions of full scale, not raw samples: 0.5 * 65535 = 32767.5 rounds
  // up to 32768, and 2 is clamped to 65535.
  ASSERT_TRUE(from_json(parse(R"({"width": 2, "height": 2, "data": [0, 0.5, 1, 2]})"), json::Source::Tree, fractions));
  EXPECT_EQ(fractions.samples, (std::vector<std::uint16_t>{0, 32768, 65535, 65535}));
  GrayTile negative;
  ASSERT_TRUE(from_json(parse(R"({"width": 1, "height": 1, "data": [-3]})"), json::Source::Tree, negative));
  EXPECT_EQ(negative.samples, std::vector<std::uint16_t>{0});
  GrayTile odd;  // nine bytes: the last one is ignored
  ASSERT_TRUE(from_json(parse(R"({"width": 2, "height": 2, "data": "AAABADQS//8A"})"), json::Source::Tree, odd));
  EXPECT_EQ(odd, tile);
}

TEST(TileTest, JsonMessages) {
  // The texts are compared whole, so any rewording breaks this table. A zero width is refused
  // although 0 samples would match 0 x 1, four decoded bytes count as two samples, and 4294967296
  // is the first integer past the u32 range.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"width": 1, "height": 1, "data": ""})", "tile data has 0 samples, expected 1\u00d71"},
      {R"({"width": 0, "height": 1, "data": ""})", "tile data has 0 samples, expected 0\u00d71"},
      {R"({"width": 2, "height": 2, "data": "AAAAAA=="})", "tile data has 2 samples, expected 2\u00d72"},
      {R"({"width": 1, "height": 1, "data": "A!=="})", "invalid base64 in tile data"},
      {R"({"width": 1, "height": 1, "data": null})", "data did not match any variant of untagged enum DataIn"},
      {R"({"width": 1, "height": 1, "data": {}})", "data did not match any variant of untagged enum DataIn"},
      {R"({"width": 1, "height": 1, "data": ["0"]})", "data did not match any variant of untagged enum DataIn"},
      {R"({"height": 1, "data": "AAA="})", "missing field `width`"},
      {R"({"width": 1})", "missing field `height`"},
      {R"({"width": 1, "height": 1})", "missing field `data`"},
      {R"([2, 1])", "invalid length 2, expected struct GrayTileIn with 3 elements"},
      {R"([1, 1, "AAA=", 4])", "invalid length 4, expected fewer elements in array"},
      {R"("AAA=")", "invalid type: string \"AAA=\", expected struct GrayTileIn"},
      {R"({"width": 1.5, "height": 1, "data": "AAA="})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"width": 4294967296, "height": 1, "data": "AAA="})", "invalid value: integer `4294967296`, expected u32"},
  };
  for (const auto& [text, message] : cases) {
    GrayTile out;
    auto read = from_json(parse(text), json::Source::Tree, out);
    // The assertion has to stop the test here, because the next line reads the error, which exists
    // only after a failed read.
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message, message) << text;
  }
}

TEST(TileTest, FromF32) {
  // One sample for each case: below the range, a half that rounds up, above the range, both ends,
  // and NaN, which becomes 0.
  const float samples[] = {-0.5f, 0.5f, 1.7f, 0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN()};
  const GrayTile tile = GrayTile::from_f32(3, 2, samples);
  EXPECT_EQ(tile, (GrayTile{3, 2, {0, 32768, 65535, 0, 65535, 0}}));
  EXPECT_TRUE(tile.valid());
  // Six samples are offered for 2 x 2. The catch block is spelled out because the panic's text is
  // checked as well as its type.
  try {
    (void)GrayTile::from_f32(2, 2, samples);
    FAIL() << "a sample count other than width x height must stop";
  } catch (const corvanthel_base::Panic& e) {
    EXPECT_STREQ(e.what(), "GrayTile size mismatch");
  }
}

// Copies of a tile refer to one set of samples; an edit through one copy gives it samples of its
// own and never shows in the others.
TEST(TileTest, CopiesShareSamplesUntilOneIsEdited) {
  const GrayTile original{3, 1, {1, 2, 3}};
  GrayTile a = original;
  GrayTile b = a;
  GrayTile c;
  // Assignment over an existing tile must share the samples just as copy construction does.
  c = b;
  EXPECT_EQ(a.samples.data(), original.samples.data());
  EXPECT_EQ(c.samples.data(), original.samples.data());

  // edit() has to give b its own samples before it hands out a writable reference, otherwise the 9
  // would show up in original, a and c.
  b.samples.edit()[0] = 9;
  EXPECT_EQ(b, (GrayTile{3, 1, {9, 2, 3}}));
  EXPECT_NE(b.samples.data(), original.samples.data());
  for (const GrayTile& t : {original, a, c}) EXPECT_EQ(t, (GrayTile{3, 1, {1, 2, 3}}));

  // A copy left alone with its samples changes them in place.
  GrayTile alone = GrayTile{2, 1, {4, 5}};
  // The address is taken before the edit, so a needless copy for a sole owner would show as a
  // changed pointer.
  const std::uint16_t* before = alone.samples.data();
  alone.samples.edit()[1] = 6;
  EXPECT_EQ(alone.samples.data(), before);
  EXPECT_EQ(alone, (GrayTile{2, 1, {4, 6}}));

  // Equality is by content, whether or not the samples are shared.
  EXPECT_EQ((GrayTile{2, 1, {4, 6}}), alone);
  EXPECT_NE((GrayTile{2, 1, {4, 7}}), alone);
  // Building a tile this way does not check the sample count, so a 2 x 1 tile may hold one sample.
  // Equality must then notice the different length.
  EXPECT_NE((GrayTile{2, 1, {4}}), alone);
  EXPECT_EQ(GrayTile{}, (GrayTile{0, 0, std::vector<std::uint16_t>{}}));
  GrayTile grown;
  // edit() also works on a default tile that holds no samples yet, and the vector it returns may
  // change its size.
  grown.samples.edit().assign({7, 8});
  EXPECT_EQ(grown.samples, (TileSamples{7, 8}));
}

TEST(TileTest, MipLevels) {
  // Each level halves both sides, rounding up, and the chain ends with 1 x 1. So 5 x 3 gives 3 x
  // 2, 2 x 1, 1 x 1, and a side that has reached 1 stays there while the other shrinks.
  const std::pair<std::pair<std::uint32_t, std::uint32_t>,
                  std::vector<std::pair<std::size_t, std::size_t>>>
      cases[] = {
          {{5, 3}, {{5, 3}, {3, 2}, {2, 1}, {1, 1}}},
          {{1, 1}, {{1, 1}}},
          {{1, 4}, {{1, 4}, {1, 2}, {1, 1}}},
          {{100, 100}, {{100, 100}, {50, 50}, {25, 25}, {13, 13}, {7, 7}, {4, 4}, {2, 2}, {1, 1}}},
      };
  for (const auto& [size, expected] : cases) {
    const GrayTile tile{size.first, size.second,
                        std::vector<std::uint16_t>(std::size_t{size.first} * size.second, 65535)};
    const Mips mips(tile);
    std::vector<std::pair<std::size_t, std::size_t>> got;
    for (const MipLevel& l : mips.levels) {
      got.emplace_back(l.width, l.height);
      EXPECT_EQ(l.samples.size(), l.width * l.height);
      // Exact comparison is right here, since 65535 / 65535 is exactly 1. Dividing by four at an
      // odd edge that has fewer samples would give less than 1.
      for (float v : l.samples) EXPECT_EQ(v, 1.0f);  // a mean of ones, at every odd edge too
    }
    EXPECT_EQ(got, expected) << size.first << "x" << size.second;
  }

  // A 3 x 2 tile: the last column of level 1 averages the two samples of its own column.
  const GrayTile tile{3, 2, {0, 65535, 13107, 65535, 0, 52428}};
  // The rows as fractions are 0, 1, 0.2 and 1, 0, 0.8. The first sample of level 1 is (0 + 1 + 1 +
  // 0) / 4 = 0.5.
  const Mips mips(tile);
  ASSERT_EQ(mips.levels.size(), 3u);
  EXPECT_FLOAT_EQ(mips.levels[0].samples[2], 0.2f);
  EXPECT_FLOAT_EQ(mips.levels[1].samples[0], 0.5f);
  EXPECT_FLOAT_EQ(mips.levels[1].samples[1], 0.5f);  // (0.2 + 0.8) / 2
  EXPECT_FLOAT_EQ(mips.levels[2].samples[0], 0.5f);
  // Mips checks the sample count itself and panics: three samples cannot fill 2 x 2.
  EXPECT_THROW(Mips(GrayTile{2, 2, {1, 2, 3}}), corvanthel_base::Panic);
}

// A blob made with zlib's own compressor.
std::vector<std::uint8_t> blob(std::string_view magic, std::uint8_t depth, std::uint32_t w, std::uint32_t h,
                               const std::vector<std::uint8_t>& payload) {
  // The header takes 15 bytes: six of magic, one of depth, then width and height as four
  // little-endian bytes each. The zlib stream starts at byte 15.
  std::vector<std::uint8_t> out(magic.begin(), magic.end());
  out.push_back(depth);
  for (std::uint32_t v : {w, h})
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  // compressBound gives the worst-case size for the buffer. compress then puts the real length
  // into size, and only that many bytes are appended.
  uLongf size = compressBound(static_cast<uLong>(payload.size()));
  std::vector<std::uint8_t> z(size);
  EXPECT_EQ(compress(z.data(), &size, payload.data(), static_cast<uLong>(payload.size())), Z_OK);
  out.insert(out.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(size));
  return out;
}

TEST(TileTest, DecodeTip) {
  // An 8-bit sample widens by a factor of 257, so 255 becomes 65535 and full white stays full
  // white.
  auto eight = decode_tip(blob("ZVTIP1", 8, 2, 1, {0, 255}));
  ASSERT_TRUE(eight) << eight.error();
  EXPECT_EQ(eight->samples, (std::vector<std::uint16_t>{0, 65535}));
  // 16-bit samples are little-endian: 34 12 reads as 0x1234.
  auto sixteen = decode_tip(blob("ZVTIP1", 16, 1, 2, {0x34, 0x12, 0xff, 0x00}));
  ASSERT_TRUE(sixteen) << sixteen.error();
  EXPECT_EQ(*sixteen, (GrayTile{1, 2, {0x1234, 0x00ff}}));

  std::vector<std::uint8_t> broken = blob("ZVTIP1", 8, 1, 1, {7});
  // Byte 16 is the second byte of the zlib header, so flipping it spoils that header's check bits.
  broken[16] ^= 0xff;
  // Either side may be 16384, but not both at once. A surplus payload is reported as one byte more
  // than expected, whatever its real length: four bytes for a 2 x 1 tile of depth 8 read as 3.
  const std::pair<std::vector<std::uint8_t>, std::string_view> failures[] = {
      {bytes_of("ZVTIP1"), "truncated tip header"},
      {blob("ZVTIP2", 8, 1, 1, {0}), "not a Ondrel tip"},
      {blob("ZVTIP1", 8, 0, 1, {}), "bad tip size 0\u00d71"},
      {blob("ZVTIP1", 8, 16385, 1, {}), "bad tip size 16385\u00d71"},
      {blob("ZVTIP1", 8, 16384, 16384, {}), "tip too large (16384\u00d716384)"},
      {blob("ZVTIP1", 12, 1, 1, {0}), "unsupported tip depth 12"},
      {blob("ZVTIP1", 8, 2, 2, {1, 2, 3}), "tip data has 3 bytes, expected 4"},
      {blob("ZVTIP1", 8, 2, 1, {1, 2, 3, 4}), "tip data has 3 bytes, expected 2"},
      {blob("ZVTIP1", 16, 1, 1, {1, 2, 3}), "tip data has 3 bytes, expected 2"},
      // More than a stream of this length could ever inflate to.
      {blob("ZVTIP1", 8, 4096, 4096, {1, 2, 3}), "tip data has 3 bytes, expected 16777216"},
  };
  for (const auto& [bytes, message] : failures) {
    auto tile = decode_tip(bytes);
    ASSERT_FALSE(tile) << message;
    EXPECT_EQ(tile.error().message, message);
    EXPECT_EQ(tile.error().code, PaintErrorCode::InvalidTip) << message;
  }
  auto corrupt = decode_tip(broken);
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error().message, "tip data: corrupt deflate stream");
  std::vector<std::uint8_t> cut = blob("ZVTIP1", 8, 4, 4, std::vector<std::uint8_t>(16, 9));
  // A zlib stream ends with a four-byte checksum, so cutting five bytes also removes the last byte
  // of the deflate data.
  cut.resize(cut.size() - 5);
  auto incomplete = decode_tip(cut);
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error().message, "tip data: incomplete deflate stream");
}

TEST(TileTest, EncodedTipsDecodeToTheSameTileAtTheSmallerDepth) {
  // The fixed seed makes each run produce the same tiles, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    const bool bytes = round % 2 == 0;
    GrayTile tile{static_cast<std::uint32_t>(1 + rng() % 90), static_cast<std::uint32_t>(1 + rng() % 70), {}};
    std::vector<std::uint16_t>& samples = tile.samples.edit();
    samples.resize(std::size_t{tile.width} * tile.height);
    // Even rounds use bytes times 257, which repeats the byte in both halves (0xAB gives 0xABAB)
    // and so fits depth 8 without loss. Odd rounds use the full 16-bit range.
    for (auto& v : samples)
      v = bytes ? static_cast<std::uint16_t>((rng() % 256) * 257) : static_cast<std::uint16_t>(rng());
    // This variable hides the helper function of the same name for the rest of the loop body.
    const std::vector<std::uint8_t> blob = encode_tip(tile);
    // This must stop the test on a short result, since the checks below read byte 6 and everything
    // from byte 15 on.
    ASSERT_GE(blob.size(), 15u);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(blob.data()), 6), "ZVTIP1");
    // Depth 8 only when every sample is a byte times 257; a random 16-bit tile has other values.
    EXPECT_EQ(blob[6], bytes ? 8 : 16);
    auto back = decode_tip(blob);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, tile);
    // zlib's own inflater reads the stream behind the header.
    std::vector<std::uint8_t> raw(tile.samples.size() * (bytes ? 1 : 2));
    // uncompress takes the buffer's capacity in size and returns the length written. A stream that
    // is too long fails the call, and one that is too short is caught by the size check after it.
    uLongf size = static_cast<uLongf>(raw.size());
    ASSERT_EQ(uncompress(raw.data(), &size, blob.data() + 15, static_cast<uLong>(blob.size() - 15)),
              Z_OK);
    EXPECT_EQ(size, raw.size());
  }
}

}  // namespace
}  // namespace corvanthel_paint::tile
