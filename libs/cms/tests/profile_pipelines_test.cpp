// Pipelines of profiles (device to PCS and back) and profile identity.
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/write.hpp"
#include "corvanthel_base/siphash.hpp"

namespace corvanthel_cms::profile {
namespace {

using curve::Curve;
using pipeline::Pipeline;
using pipeline::Stage;

// A tagged lookup table whose single Curves stage has `n` identity curves, so its stages show
// which slot was chosen through `marker` (the first curve's gamma).
Lut marked(double marker, std::size_t in, std::size_t out, LutKind kind = LutKind::LutAb) {
  // Only the first curve carries the marker, and it is stored as a gamma even when the marker is
  // 1, so marker_of can read it back.
  std::vector<Curve> curves(in, Curve::identity());
  curves[0] = Curve::gamma(marker);
  return Lut{{Stage::Curves{std::move(curves)}}, in, out, kind};
}

// The stage at `at` has to be a Curves stage whose first curve is a gamma; get_if is dereferenced
// without a check.
double marker_of(const std::vector<Stage>& stages, std::size_t at) {
  return std::get<Curve::Gamma>(stages.at(at).get_if<Stage::Curves>()->curves[0].value).exponent;
}

Profile matrix_trc() {
  Profile p;
  p.color_space = ColorSpace::Rgb{};
  // Stored by rows X, Y, Z with one column per colorant. The Y row adds up to 1, so white lands on
  // Y = 1. The three curves all differ, so swapped channels would be noticed.
  p.colorant_matrix = Matrix3{0.4361, 0.3851, 0.1431, 0.2225, 0.7169, 0.0606, 0.0139, 0.0971, 0.7141};
  p.rgb_trc = std::array<Curve, 3>{Curve::gamma(2.2), Curve::gamma(1.8), Curve::table({0, 0.25f, 1})};
  return p;
}

// Pads the input to 16 channels and runs the stages as a pipeline with the given channel counts.
std::array<float, 16> eval(const std::vector<Stage>& stages, std::size_t in, std::size_t out,
                           std::vector<float> values) {
  values.resize(16);
  std::array<float, 16> result{};
  Pipeline{stages, in, out}.eval(values, result);
  return result;
}

// Every case is checked in both directions, with the same slots filled in a2b and b2a.
TEST(ProfilePipelines, LookupSlotChoice) {
  struct Case {
    // Slot s gets the marker s + 1, which leaves 0 free to mean that no table was used.
    std::array<bool, 3> slots;
    Intent intent;
    double expected;  // marker, or 0 for the matrix/TRC stages
  };
  // Perceptual looks in slot 0, both colorimetric intents in slot 1 and saturation in slot 2. An
  // empty slot falls back to slot 0, and if that is empty too, to the matrix and curves. So
  // saturation with slots 0 and 1 filled gives 1, not 2.
  const Case cases[] = {
      {{true, false, false}, Intent::Perceptual, 1},
      {{true, false, false}, Intent::RelativeColorimetric, 1},
      {{true, false, false}, Intent::AbsoluteColorimetric, 1},
      {{true, true, false}, Intent::RelativeColorimetric, 2},
      {{true, true, false}, Intent::AbsoluteColorimetric, 2},
      {{true, true, false}, Intent::Saturation, 1},
      {{true, true, true}, Intent::Saturation, 3},
      {{false, true, false}, Intent::Perceptual, 0},  // only slot 0 is a fallback
      {{false, true, false}, Intent::RelativeColorimetric, 2},
  };
  for (const auto& c : cases) {
    // Starting from a profile with matrix and curves gives each case a last resort, so both
    // directions always yield a pipeline.
    Profile p = matrix_trc();
    for (std::size_t s = 0; s < 3; ++s) {
      if (c.slots[s]) {
        p.a2b[s] = marked(double(s + 1), 3, 3);
        p.b2a[s] = marked(double(s + 1), 3, 3);
      }
    }
    const auto fwd = p.device_to_pcs(c.intent);
    const auto back = p.pcs_to_device(c.intent);
    ASSERT_TRUE(fwd && back);
    if (c.expected == 0) {
      // Forward runs curves and then the matrix; the reverse runs the inverse matrix and then the
      // inverse curves. Index 1 is therefore a different stage in each.
      EXPECT_TRUE(fwd->first[1].is<Stage::Matrix>());
      EXPECT_TRUE(back->first[1].is<Stage::InverseCurves>());
    } else {
      // The reverse list has the table at index 1, because the stage that encodes the PCS comes
      // before it.
      EXPECT_EQ(marker_of(fwd->first, 0), c.expected);
      EXPECT_EQ(marker_of(back->first, 1), c.expected);
    }
  }
}

TEST(ProfilePipelines, PcsEncodingStages) {
  struct Case {
    Pcs pcs;
    LutKind kind;
    // Stages are compared by their position in the variant, which tells the type without looking
    // at any contents.
    std::size_t decode, encode;  // stage indices
  };
  // The table kind decides the Lab encoding: Lut16 uses the v2 scale, while Lut8 and LutAb use v4.
  // With an XYZ PCS there is one encoding. A wrong pairing would still run but shift every colour
  // slightly.
  const Case cases[] = {
      {Pcs::Lab, LutKind::Lut16, Stage::Value(Stage::DecodeLabV2{}).index(), Stage::Value(Stage::EncodeLabV2{}).index()},
      {Pcs::Lab, LutKind::Lut8, Stage::Value(Stage::DecodeLabV4{}).index(), Stage::Value(Stage::EncodeLabV4{}).index()},
      {Pcs::Lab, LutKind::LutAb, Stage::Value(Stage::DecodeLabV4{}).index(), Stage::Value(Stage::EncodeLabV4{}).index()},
      {Pcs::Xyz, LutKind::Lut16, Stage::Value(Stage::DecodeXyz{}).index(), Stage::Value(Stage::EncodeXyz{}).index()},
  };
  for (const auto& c : cases) {
    Profile p;
    p.color_space = ColorSpace::Cmyk{};
    p.pcs = c.pcs;
    // Forward goes from 4 inks to 3 PCS channels, the reverse from 3 to 4.
    p.a2b[0] = marked(1, 4, 3, c.kind);
    p.b2a[0] = marked(1, 3, 4, c.kind);
    const auto fwd = p.device_to_pcs(Intent::Perceptual);
    const auto back = p.pcs_to_device(Intent::Perceptual);
    ASSERT_TRUE(fwd && back);
    EXPECT_EQ(fwd->second, c.pcs);
    // A forward pipeline ends by decoding to real PCS units, and a reverse one starts by encoding
    // them.
    EXPECT_EQ(fwd->first.back().value.index(), c.decode);
    EXPECT_EQ(back->first.front().value.index(), c.encode);
    EXPECT_EQ(back->first.size(), 2u);
  }
}

TEST(ProfilePipelines, MatrixTrc) {
  Profile p = matrix_trc();
  p.pcs = Pcs::Lab;  // ignored: matrix/TRC always reaches XYZ
  const auto fwd = p.device_to_pcs(Intent::Perceptual);
  const auto back = p.pcs_to_device(Intent::Saturation);
  ASSERT_TRUE(fwd && back);
  EXPECT_EQ(fwd->second, Pcs::Xyz);
  EXPECT_EQ(back->second, Pcs::Xyz);
  const auto white = eval(fwd->first, 3, 3, {1, 1, 1});
  EXPECT_NEAR(white[1], 1.0, 1e-4);
  // Goes to XYZ and back. The colours include 0 and 1, the ends of the curves, and values on both
  // halves of the blue table.
  for (const auto& rgb : std::vector<std::vector<float>>{{0.2f, 0.5f, 0.8f}, {1, 0, 0.4f}, {0.05f, 0.95f, 0.6f}}) {
    const auto xyz = eval(fwd->first, 3, 3, rgb);
    const auto round = eval(back->first, 3, 3, {xyz[0], xyz[1], xyz[2]});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(round[i], rgb[i], 2e-5f) << i;
  }
  // Equal colorant columns: the reverse direction fails, the forward one does not.
  p.colorant_matrix = Matrix3{0.4, 0.4, 0.1, 0.2, 0.2, 0.1, 0.0, 0.0, 0.7};
  // Going forward only multiplies by the matrix, so a singular one does no harm. The reverse needs
  // its inverse, which does not exist when the red and green columns are equal.
  EXPECT_TRUE(p.device_to_pcs(Intent::Perceptual));
  EXPECT_EQ(p.pcs_to_device(Intent::Perceptual).error(), CmsError::invalid("singular colorant matrix"));
}

TEST(ProfilePipelines, Gray) {
  Profile p;
  p.color_space = ColorSpace::Gray{};
  p.gray_trc.emplace(Curve::identity());
  const auto fwd = p.device_to_pcs(Intent::Perceptual);
  ASSERT_TRUE(fwd);
  const auto xyz = eval(fwd->first, 1, 3, {0.5f});
  // Gray scales the PCS white: 0.5 * 0.9642 = 0.4821 and 0.5 * 0.8249 = 0.41245.
  EXPECT_FLOAT_EQ(xyz[0], 0.4821f);
  EXPECT_FLOAT_EQ(xyz[1], 0.5f);
  EXPECT_FLOAT_EQ(xyz[2], 0.41245f);
  const auto back = p.pcs_to_device(Intent::Perceptual);
  ASSERT_TRUE(back);
  EXPECT_FLOAT_EQ(eval(back->first, 3, 1, {0.9f, 0.5f, 0.1f})[0], 0.5f);  // Y alone
  p.pcs = Pcs::Lab;
  p.gray_trc = Curve::gamma(2.0);
  // With a Lab PCS the curve drives L: 0.5 squared is 0.25, times 100 is 25. The way back divides
  // by 100, takes the root and ignores a and b, here both 7.
  EXPECT_FLOAT_EQ(eval(p.device_to_pcs(Intent::Perceptual)->first, 1, 3, {0.5f})[0], 25.0f);
  EXPECT_FLOAT_EQ(eval(p.pcs_to_device(Intent::Perceptual)->first, 3, 1, {25.0f, 7, 7})[0], 0.5f);
}

TEST(ProfilePipelines, Failures) {
  struct Case {
    ColorSpace space;
    std::string forward, reverse;
  };
  const Case cases[] = {
      {ColorSpace::Rgb{}, "unsupported ICC feature: RGB profile without matrix/TRC or AToB tags",
       "unsupported ICC feature: RGB profile without matrix/TRC or BToA tags"},
      {ColorSpace::Gray{}, "unsupported ICC feature: gray profile without kTRC",
       "unsupported ICC feature: gray profile without kTRC"},
      {ColorSpace::Cmyk{}, "unsupported ICC feature: Cmyk profile without AToB tags",
       "unsupported ICC feature: Cmyk profile without BToA tags"},
      {ColorSpace::Color{6}, "unsupported ICC feature: Color(6) profile without AToB tags",
       "unsupported ICC feature: Color(6) profile without BToA tags"},
  };
  for (const auto& c : cases) {
    Profile p;
    p.color_space = c.space;
    // The colorants are set for every colour space, including those that do not use them.
    p.colorant_matrix = Matrix3{1, 0, 0, 0, 1, 0, 0, 0, 1};  // without TRCs: still incomplete
    EXPECT_EQ(to_string(p.device_to_pcs(Intent::Perceptual).error()), c.forward);
    EXPECT_EQ(to_string(p.pcs_to_device(Intent::Perceptual).error()), c.reverse);
  }
  Profile lab;
  lab.color_space = ColorSpace::Lab{};
  // A profile whose device space is Lab needs no tables, since its values only have to be decoded.
  // Both directions work on an otherwise empty profile.
  EXPECT_EQ(lab.device_to_pcs(Intent::Perceptual)->first, (std::vector<Stage>{Stage::DecodeLabV4{}}));
  EXPECT_EQ(lab.pcs_to_device(Intent::Perceptual)->second, Pcs::Lab);
}

TEST(ProfileIdentity, SipHashMatchesPublishedVectors) {
  // SipHash-2-4 reference vectors (key 00..0f): the same core serves SipHash-1-3.
  std::uint8_t msg[15];
  for (int i = 0; i < 15; ++i) msg[i] = std::uint8_t(i);
  const auto hash = [](std::span<const std::uint8_t> m) {
    // The two keys are the bytes 00 to 0f read as little-endian words. The last two arguments are
    // the round counts, so this checks the shared core with 2 and 4 rounds.
    corvanthel_base::SipHasher h(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, 2, 4);
    h.write(m);
    return h.finish();
  };
  EXPECT_EQ(hash({}), 0x726fdb47dd0e0e31ULL);
  // 15 bytes are one full 8-byte word plus 7 left over, so the path for the incomplete last word
  // is covered as well.
  EXPECT_EQ(hash(msg), 0xa129ca6149be45e5ULL);
}

TEST(ProfileIdentity, ContentHash) {
  Profile p = matrix_trc();
  EXPECT_FALSE(p.hash_cell.get());
  // With no stored bytes the profile has to be encoded for hashing. The result must equal the hash
  // of a profile that keeps its bytes, as checked below.
  const std::uint64_t without_bytes = p.content_hash();
  ASSERT_NE(p.hash_cell.get(), nullptr);
  EXPECT_EQ(*p.hash_cell.get(), without_bytes);
  EXPECT_FALSE(p.bytes);  // the encoding it hashed is not kept
  Profile q = matrix_trc().with_encoded_bytes();
  EXPECT_EQ(q.content_hash(), without_bytes);
  const auto parsed = Profile::parse(*q.bytes);
  ASSERT_TRUE(parsed);
  // A parsed copy hashes alike, so the hash depends on the encoded content and not on how the
  // profile came about.
  EXPECT_EQ(parsed->content_hash(), without_bytes);
  Profile other = matrix_trc();
  other.description = "other";
  EXPECT_NE(other.content_hash(), without_bytes);
  // The hash is SipHash-1-3 with zero keys over the 64-bit little-endian length and the bytes.
  corvanthel_base::SipHasher h(0, 0);
  // The length goes in before the bytes; swapping the two calls would change every hash.
  h.write_u64_le(q.bytes->size());
  h.write(*q.bytes);
  EXPECT_EQ(h.finish(), without_bytes);
}

TEST(ProfileIdentity, HashCellIsComputedOnce) {
  const Profile p = matrix_trc().with_encoded_bytes();
  // One element per thread, so the threads write their results without a lock and share only the
  // profile's hash cell.
  std::vector<std::uint64_t> seen(8);
  {
    // The inner block ends the life of the jthreads, which joins them. `seen` must not be read
    // before that.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = p.content_hash(); });
  }
  for (auto v : seen) EXPECT_EQ(v, seen[0]);
  // A clone keeps a filled cell; with_encoded_bytes empties it first.
  Profile c = p.clone();
  ASSERT_NE(c.hash_cell.get(), nullptr);
  EXPECT_EQ(*c.hash_cell.get(), seen[0]);
  EXPECT_EQ(c.bytes, p.bytes);  // shared, not copied
  c.hash_cell.reset();
  // The initializer runs only when the cell is empty. Planting 42 here lets the next line show
  // that content_hash returns the cell's value without computing it again.
  EXPECT_EQ(c.hash_cell.get_or_init([] { return std::uint64_t{42}; }), 42u);
  EXPECT_EQ(c.content_hash(), 42u);
  // Encoding consumes the profile and clears the planted 42, so the true hash comes back.
  Profile d = std::move(c).with_encoded_bytes();
  EXPECT_FALSE(d.hash_cell.get());
  EXPECT_EQ(d.content_hash(), seen[0]);
}

TEST(ProfileIdentity, Bytes) {
  const Profile p = matrix_trc();
  const auto a = p.to_bytes();
  const auto b = p.to_bytes();
  // Compares the pointers, while the next line compares the contents. Without kept bytes, each
  // call encodes anew and stores nothing in the profile.
  EXPECT_NE(a, b);  // fresh each time
  EXPECT_EQ(*a, *b);
  EXPECT_FALSE(p.bytes);
  const Profile q = matrix_trc().with_encoded_bytes();
  // Once bytes are kept, the same pointer is handed out and nothing is encoded.
  EXPECT_EQ(q.to_bytes(), q.bytes);
  EXPECT_EQ(*q.bytes, write::encode(p));
}

TEST(ProfileIdentity, GrayAsRgb) {
  Profile gray;
  gray.color_space = ColorSpace::Gray{};
  gray.description = "Gray 2.2";
  gray.copyright = "c";
  gray.gray_trc = Curve::gamma(2.2);
  gray.black_point = Xyz{0.01, 0.01, 0.01};
  // The table and the encoded bytes are there to be dropped: both describe a gray profile and
  // would be wrong for the RGB one.
  gray.a2b[0] = marked(1, 1, 3);
  gray = std::move(gray).with_encoded_bytes();
  const auto rgb = gray.gray_as_rgb();
  ASSERT_TRUE(rgb);
  EXPECT_TRUE(rgb->color_space.is<ColorSpace::Rgb>());
  EXPECT_EQ(rgb->description, "Gray 2.2 (as RGB)");
  EXPECT_EQ(rgb->copyright, "c");
  EXPECT_EQ(rgb->black_point, gray.black_point);
  EXPECT_FALSE(rgb->gray_trc || rgb->a2b[0] || rgb->bytes || rgb->hash_cell.get());
  EXPECT_EQ((*rgb->rgb_trc)[2], Curve::gamma(2.2));
  // Equal RGB values land on the gray stage list's XYZ.
  Profile plain_gray = gray;
  // Slot 0 would win over the gray curve, so the table is removed to compare the curve's own
  // result.
  plain_gray.a2b[0].reset();
  const auto g = eval(plain_gray.device_to_pcs(Intent::Perceptual)->first, 1, 3, {0.6f});
  const auto r = eval(rgb->device_to_pcs(Intent::Perceptual)->first, 3, 3, {0.6f, 0.6f, 0.6f});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], g[i], 1e-6f);
  gray.pcs = Pcs::Lab;
  // The conversion is refused for a Lab PCS and for a profile that is not gray.
  EXPECT_FALSE(gray.gray_as_rgb());
  EXPECT_FALSE(matrix_trc().gray_as_rgb());
}

}  // namespace
}  // namespace corvanthel_cms::profile
