/*
 * Checks the adjustment kinds and their table of keys, the normalizing of hue ranges, and how
 * adjustments copy, compare and print. The table tests compare row addresses, which proves that a
 * lookup returns the table's own entry and not an equal copy. The copy tests watch the lookup
 * table through a weak pointer to see who keeps it alive.
 */
#include "corvanthel_doc/adjust.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>
#include <string_view>

namespace corvanthel_doc::adjust {
namespace {

// The table of the kinds: one row per alternative, in their order, keys and block keys told
// apart, every kind but the kept one with a key and a four-character block key.
TEST(Adjustment, EachKindHasOneRowOfDistinctKeys) {
  // insert() reports false in second for a value already present, so a duplicate fails at its own
  // row and prints the repeated text.
  std::set<std::string_view> keys, blocks, names, variants;
  for (const KindRow& row : kKindRows) {
    EXPECT_TRUE(variants.insert(row.variant).second) << row.variant;
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    // The last row belongs to the kept kind, whose keys are empty; it is left out of the key
    // checks and tested separately below.
    if (&row == &kKindRows.back()) continue;
    EXPECT_TRUE(keys.insert(row.key).second) << row.key;
    EXPECT_TRUE(blocks.insert(row.psd_key).second) << row.psd_key;
    EXPECT_EQ(row.psd_key.size(), 4u) << row.variant;
  }
  const KindRow& kept = row_of<Adjustment::Unsupported>();
  EXPECT_EQ(&kept, &kKindRows.back());
  EXPECT_TRUE(kept.key.empty() && kept.psd_key.empty());
  EXPECT_EQ(kept.name, "Adjustment");
  EXPECT_EQ(&row_of<Adjustment::BrightnessContrast>(), &kKindRows.front());
  EXPECT_EQ(row_of<Adjustment::Levels>().psd_key, "levl");
  EXPECT_EQ(row_of<Adjustment::HueSaturation>().name, "Hue/Saturation");
  EXPECT_EQ(row_of<Adjustment::ColorLookup>().key, "colorLookup");
  const Adjustment posterize{Adjustment::Posterize{4}};
  // The lookup by value and the lookup by type must reach the same row, not just equal ones.
  EXPECT_EQ(&kind_row(posterize), &row_of<Adjustment::Posterize>());
  EXPECT_EQ(kind_name(posterize), "Posterize");
  EXPECT_EQ(kind_name(Adjustment{Adjustment::Invert{}}), "Invert");
}

TEST(HueRange, CanonicalBounds) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  using B = std::array<float, 4>;
  struct Case {
    B in, want;
  };
  // The expected numbers fit these steps: bounds that fall below their predecessor go up a turn,
  // none lies more than 359 above the first, and the whole range then shifts by turns until its
  // middle is at least −30 and below 330. So {10, 5, 20, 30} becomes 10, 365, 380, 390, is capped
  // to 10, 365, 369, 369, and with its middle at 367 moves down to −350, 5, 9, 9. A bound that is
  // NaN or infinite gives the default range instead.
  const Case cases[] = {
      {{-45, -15, 15, 45}, {-45, -15, 15, 45}},
      {{315, 345, 15, 45}, {-45, -15, 15, 45}},
      {{10, 5, 20, 30}, {-350, 5, 9, 9}},
      {{0, nan, 0, 0}, {-45, -15, 15, 45}},
      {{15, 45, 75, 105}, {15, 45, 75, 105}},
      {{375, 405, 435, 465}, {15, 45, 75, 105}},
      {{100, 100, 100, 100}, {100, 100, 100, 100}},
      {{0, 0, inf, 0}, {-45, -15, 15, 45}},
      {{-inf, 0, 0, 0}, {-45, -15, 15, 45}},
      // Middle of the full band at 329 stays; at 330 it moves down a turn to −30.
      {{299, 319, 339, 359}, {299, 319, 339, 359}},
      {{300, 320, 340, 360}, {-60, -40, -20, 0}},
      {{-400, -390, -380, -370}, {-40, -30, -20, -10}},
  };
  for (const Case& c : cases) {
    HueRange r;
    r.bounds = c.in;
    EXPECT_EQ(r.canonical_bounds(), c.want) << c.in[0] << " " << c.in[1] << " " << c.in[2] << " " << c.in[3];
    // Compares bytes because one case contains NaN, which is unequal to itself and would make an
    // ordinary comparison fail.
    EXPECT_EQ(std::memcmp(r.bounds.data(), c.in.data(), sizeof c.in), 0);  // the record is unchanged
  }
}

TEST(Adjustment, CopySharesTheLookupTableOnly) {
  // A weak pointer observes the table without keeping it alive, so expired() tells when the last
  // adjustment has let go.
  std::weak_ptr<const std::vector<float>> watch;
  {
    // A table of size 2 has 2³ = 8 entries of three numbers, hence 3 * 8.
    auto lut = std::make_shared<const std::vector<float>>(3 * 8, 0.5f);
    watch = lut;
    Adjustment a{Adjustment::ColorLookup{"Look", lut, 2, true, false}};
    // Drops the test's own reference; from here on just the adjustments hold the table.
    lut.reset();
    Adjustment copy = a;
    const auto& x = std::get<Adjustment::ColorLookup>(a.kind);
    const auto& y = std::get<Adjustment::ColorLookup>(copy.kind);
    EXPECT_EQ(x.lut.get(), y.lut.get());
    EXPECT_EQ(copy, a);
    a = Adjustment{Adjustment::Invert{}};
    EXPECT_FALSE(watch.expired());  // the copy still holds it
  }
  EXPECT_TRUE(watch.expired());  // gone with the last copy

  // Tables compare by their numbers.
  Adjustment::ColorLookup p{"L", std::make_shared<const std::vector<float>>(3, 1.0f), 1, false, false};
  Adjustment::ColorLookup q = p;
  q.lut = std::make_shared<const std::vector<float>>(3, 1.0f);
  EXPECT_EQ(p, q);
  // Same length but other numbers, so the contents and not the size must decide.
  q.lut = std::make_shared<const std::vector<float>>(3, 0.0f);
  EXPECT_NE(p, q);
  q.lut = nullptr;
  EXPECT_NE(p, q);

  const Adjustment raw{Adjustment::Unsupported{"blwh", {1, 2, 3}}};
  Adjustment raw_copy = raw;
  EXPECT_EQ(raw_copy, raw);
  // The raw bytes compare equal above yet sit at different addresses: unlike the lookup table,
  // they are duplicated by a copy.
  EXPECT_NE(std::get<Adjustment::Unsupported>(raw_copy.kind).raw.data(),
            std::get<Adjustment::Unsupported>(raw.kind).raw.data());
}

TEST(Adjustment, EqualityAndThreshold) {
  // 128 of 255 steps is about 0.50196, close to one half but not equal to it.
  Adjustment::Threshold t{128.0f / 255.0f};
  EXPECT_NEAR(t.level, 0.50196f, 1e-5f);
  EXPECT_NE(t.level, 0.5f);
  EXPECT_NE(Adjustment{Adjustment::Invert{}}, Adjustment{Adjustment::Posterize{4}});
  // Equality follows float rules, not bytes: an exposure with NaN differs from itself, while 0.0
  // and -0.0 are equal.
  Adjustment::Exposure e{std::numeric_limits<float>::quiet_NaN(), 0, 1};
  EXPECT_NE(Adjustment{e}, Adjustment{e});
  EXPECT_EQ((Adjustment{Adjustment::Exposure{0.0f, 0, 1}}), (Adjustment{Adjustment::Exposure{-0.0f, 0, 1}}));
}

TEST(Adjustment, DebugForms) {
  EXPECT_EQ(debug_string(Adjustment{Adjustment::Invert{}}), "Invert");
  EXPECT_EQ(debug_string(ToneSpace::Cmyk), "Cmyk");
  EXPECT_EQ(parse_tone_space("Lab"), ToneSpace::Lab);
  EXPECT_EQ(debug_string(Adjustment{Adjustment::Posterize{4}}), "Posterize { levels: 4 }");
  EXPECT_EQ(debug_string(Adjustment{Adjustment::BrightnessContrast{10, -5, true}}),
            "BrightnessContrast { brightness: 10.0, contrast: -5.0, legacy: true }");
  EXPECT_EQ(debug_string(CurvePoint{0.5f, 0.25f}), "CurvePoint { input: 0.5, output: 0.25 }");
  EXPECT_EQ(kind_name(Adjustment{Adjustment::SelectiveColor{}}), "SelectiveColor");
  // A lookup table prints its length, never its 3·size³ numbers.
  Adjustment::ColorLookup lookup{"Warm", std::make_shared<const std::vector<float>>(24, 0.5f), 2, true, false};
  EXPECT_EQ(debug_string(Adjustment{lookup}),
            "ColorLookup { name: \"Warm\", lut: Some(<24 values>), size: 2, tetrahedral: true, dither: false }");
  // A missing table prints as None, distinct from a table that is present and prints its length.
  lookup.lut = nullptr;
  EXPECT_EQ(debug_string(Adjustment{lookup}),
            "ColorLookup { name: \"Warm\", lut: None, size: 2, tetrahedral: true, dither: false }");
}

}  // namespace
}  // namespace corvanthel_doc::adjust
