// Type-tool blocks laid out byte by byte: reading, writing back unchanged, the defaults of short
// blocks, and the transform change between two blocks.
#include "corvanthel_text/psd.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string_view>

namespace corvanthel_text::psd {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Builder {
  Bytes b;
  Builder& u16(std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Builder& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v >> 16)).u16(static_cast<std::uint16_t>(v)); }
  Builder& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
  Builder& f64(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    return u32(static_cast<std::uint32_t>(bits >> 32)).u32(static_cast<std::uint32_t>(bits));
  }
  Builder& raw(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // A key or class id: a length of 0 and a 4-byte code, or the length and the name.
  Builder& id(std::string_view s) {
    if (s.size() == 4 && s != "warp") return u32(0).raw(s);
    return u32(static_cast<std::uint32_t>(s.size())).raw(s);
  }
  Builder& header(const std::array<double, 6>& m) {
    u16(1);
    for (double v : m) f64(v);
    return u16(50);
  }
  // Version 16, an unnamed class "TxLr" with the text "a" and the text index 3.
  Builder& text_descriptor() {
    u32(16).u32(1).u16(0).id("TxLr").u32(2);
    id("Txt ").raw("TEXT").u32(2).u16('a').u16(0);
    return id("TextIndex").raw("long").u32(3);
  }
  Builder& warp_descriptor(double value) {
    u16(1).u32(16).u32(1).u16(0).id("warp").u32(1);
    return id("warpValue").raw("doub").f64(value);
  }
};

constexpr std::array<double, 6> kPlacement{2, 0.5, -0.5, 2, 10, 20};

TEST(TypeToolBlock, ReadsAndWritesBackByteForByte) {
  Builder block;
  block.header(kPlacement).text_descriptor().warp_descriptor(25).f32(1.5f).f32(-2).f32(100.25f).f32(40);
  const auto got = parse_tysh(block.b);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->transform, (corvanthel_geom::Affine{{2, 0.5, -0.5, 2, 10, 20}}));
  EXPECT_EQ(got->bounds, (std::array<float, 4>{1.5f, -2, 100.25f, 40}));
  ASSERT_NE(got->text.get("TextIndex"), nullptr);
  EXPECT_EQ(got->text.get("TextIndex")->as<corvanthel_psd::Value::Integer>()->value, 3);
  ASSERT_TRUE(got->warp.has_value());
  EXPECT_EQ(got->warp->get("warpValue")->as<corvanthel_psd::Value::Double>()->value, 25);
  EXPECT_EQ(write_tysh(*got), block.b);
}

TEST(TypeToolBlock, ShortBlocksReadAsNoneOrWithDefaults) {
  Builder whole;
  whole.header(kPlacement);
  EXPECT_EQ(whole.b.size(), 52u);
  EXPECT_FALSE(parse_tysh(whole.b).has_value());
  EXPECT_FALSE(parse_tysh(std::span(whole.b).first(51)).has_value());
  whole.text_descriptor();
  const std::size_t text_end = whole.b.size();

  // Ends after the text descriptor: no warp, zero bounds; written back it gains both.
  const auto bare = parse_tysh(whole.b);
  ASSERT_TRUE(bare.has_value());
  EXPECT_FALSE(bare->warp.has_value());
  EXPECT_EQ(bare->bounds, (std::array<float, 4>{}));
  const Bytes written = write_tysh(*bare);
  const auto again = parse_tysh(written);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->warp, default_warp_descriptor());
  EXPECT_EQ(Bytes(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(text_end)), whole.b);
  EXPECT_EQ(Bytes(written.end() - 16, written.end()), Bytes(16, 0));

  // An unreadable warp is no warp, and the bounds are read where the warp version stood.
  Builder broken;
  broken.header(kPlacement).text_descriptor().f32(7).f32(8);
  const auto partial = parse_tysh(broken.b);
  ASSERT_TRUE(partial.has_value());
  EXPECT_FALSE(partial->warp.has_value());
  EXPECT_EQ(partial->bounds, (std::array<float, 4>{7, 8, 0, 0}));

  // A text descriptor of another version is refused.
  Builder v15;
  v15.header(kPlacement).text_descriptor();
  v15.b[55] = 15;
  EXPECT_FALSE(parse_tysh(v15.b).has_value());
}

TEST(TypeToolBlock, DeltaMapsTheOldPlacementOntoTheNew) {
  Builder a, b, singular;
  a.header(kPlacement).text_descriptor();
  b.header({0, 3, -3, 0, -4, 7}).text_descriptor();
  singular.header({0, 0, 0, 0, 5, 5}).text_descriptor();
  const auto same = tysh_delta(a.b, a.b);
  ASSERT_TRUE(same.has_value());
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(same->m[i], corvanthel_geom::Affine::identity().m[i], 1e-12);

  const auto d = tysh_delta(a.b, b.b);
  ASSERT_TRUE(d.has_value());
  // D after the old placement is the new one, checked on three points.
  const corvanthel_geom::Affine old{{2, 0.5, -0.5, 2, 10, 20}};
  const corvanthel_geom::Affine want{{0, 3, -3, 0, -4, 7}};
  const auto composed = old.then(*d);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(composed.m[i], want.m[i], 1e-9) << i;

  EXPECT_FALSE(tysh_delta(singular.b, a.b).has_value());
  EXPECT_FALSE(tysh_delta(a.b, Bytes(10, 0)).has_value());
}

}  // namespace
}  // namespace corvanthel_text::psd
