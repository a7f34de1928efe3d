/*
 * Checks the conversions between PSD descriptors or raw block bytes and the document's own values:
 * numbers, colours, gradients, pattern references, blending ranges and a few small blocks. A
 * typical test builds a Descriptor with the desc_builders helpers, hands it or its items to one
 * function and compares the result with literals; several writers are also run back through the
 * matching reader. The merge tests pass a stored and a fresh descriptor to merge_desc and look at
 * which items survive, with what value and in what order. The tests share no state, so their order
 * does not matter.
 */
#include "corvanthel_io/blocks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desc_builders.hpp"

namespace blocks_test {
namespace {

using namespace corvanthel_io::blocks;
using namespace desc_builders;
using corvanthel_color::ColorMode;

// The fourth component is fixed at 0 and alpha defaults to 1. Colours are compared whole, so a
// reader has to leave the unused component at 0 to match one built here.
Color blocks_rgb(float r, float g, float b, float a = 1.0f) {
  return Color{ColorMode::Rgb, {r, g, b, 0}, a};
}

// A distinct key of any index: "k" and the number, padded to at least four characters.
std::string fmt_key(int i) {
  // 7 gives "k7  ", 64 gives "k64 " and 200 gives "k200". The padding is spaces after the digits,
  // so two indices cannot share a key.
  std::string k = "k" + std::to_string(i);
  while (k.size() < 4) k += ' ';
  return k;
}

TEST(Values, NumbersEnumsAndTheFirstKeyDecides) {
  EXPECT_EQ(num(nullptr), std::nullopt);
  const Value i = integer(-7), u = unit("#Pxl", 2.5), t = text("x");
  // An integer is widened to double and a unit value loses its unit; a null pointer or a text
  // gives no number at all.
  EXPECT_EQ(num(&i), -7.0);
  EXPECT_EQ(num(&u), 2.5);
  EXPECT_EQ(num(&t), std::nullopt);
  Descriptor d = desc("null");
  // "Type" appears twice and the first item is not an enum. The lookup stops there and gives
  // nothing, although the second item would fit.
  d.with("Type", boolean(true));
  d.with("Type", enumv("GrdT", "Rdl "));
  EXPECT_EQ(enum_of(d.items, "Type"), std::nullopt);
  Descriptor e = desc("null");
  with_name(e, "Md  ", enumv("BlnM", "linearBurn"));
  EXPECT_EQ(enum_of(e.items, "Md  "), "linearBurn");  // a name key of four bytes matches too
  // These items hold no "Lctn", so the fallback passed as the last argument comes back unchanged,
  // without any division by 4096.
  EXPECT_EQ(fraction_4096(e.items, "Lctn", 0.25f), 0.25f);
}

// Halves move away from zero (2.5 to 3, -2.5 to -3), NaN becomes 0, and values beyond the 32-bit
// range stop at its ends. A plain cast of NaN or 3e9 to int32 would be undefined behaviour, so the
// function has to handle them before converting.
TEST(Values, RoundingIsHalfAwayAndSaturates) {
  struct Case {
    float in;
    std::int32_t out;
  };
  for (const Case& c : {Case{2.5f, 3}, Case{-2.5f, -3}, Case{1365.3334f, 1365},
                        Case{std::numeric_limits<float>::quiet_NaN(), 0}, Case{3e9f, 2147483647},
                        Case{-3e9f, -2147483647 - 1}, Case{INFINITY, 2147483647}})
    EXPECT_EQ(round_i32(c.in), c.out) << c.in;
}

TEST(Colors, WrittenAndReadInEveryModel) {
  struct Case {
    Color color;
    const char* cls;
    std::vector<std::string> keys;
    std::vector<double> values;
  };
  // Grey is stored as ink: (1 - 0.25) × 100 = 75. CMYK components are multiplied by 100 and RGB by
  // 255. For Lab, L is multiplied by 100 while a and b map 0..1 to -128..127. Two CMYK
  // expectations are computed in float because the comparison is exact and has to see the same
  // rounding as float arithmetic gives.
  const std::vector<Case> cases = {
      {Color{ColorMode::Grayscale, {0.25f, 0, 0, 0}, 1}, "Grsc", {"Gry "}, {75.0}},
      {Color{ColorMode::Cmyk, {0.1f, 0.2f, 0.5f, 1}, 1},
       "CMYC",
       {"Cyn ", "Mgnt", "Ylw ", "Blck"},
       {0.1f * 100.0f, 0.2f * 100.0f, 50.0, 100.0}},
      {Color{ColorMode::Lab, {0.5f, 0, 1, 0}, 1},
       "LbCl",
       {"Lmnc", "A   ", "B   "},
       {50.0, -128.0, 127.0}},
      {blocks_rgb(1, 0.5f, 0), "RGBC", {"Rd  ", "Grn ", "Bl  "}, {255.0, 127.5, 0.0}},
  };
  for (const Case& c : cases) {
    const Descriptor d = color_to_desc(c.color);
    EXPECT_TRUE(d.class_id.matches(c.cls));
    EXPECT_TRUE(d.name.units.empty());
    // Fatal on mismatch, because the loop below indexes the items by position and dereferences
    // them as doubles.
    ASSERT_EQ(keys(d), c.keys);
    for (std::size_t k = 0; k < c.values.size(); ++k)
      EXPECT_EQ(d.items[k].second.as<Value::Double>()->value, c.values[k]) << c.cls << k;
    // The round trip has to be exact in every model, with alpha 1 and unused components 0; an
    // unreadable descriptor would give an empty optional and fail here too.
    EXPECT_EQ(color_from_desc(d), c.color) << c.cls;
  }
  // Indexed, multichannel, duotone and bitmap colours are written as RGB.
  for (ColorMode m :
       {ColorMode::Indexed, ColorMode::Multichannel, ColorMode::Duotone, ColorMode::Bitmap})
    EXPECT_TRUE(color_to_desc(Color{m, {0.5f, 0.5f, 0.5f, 0}, 1}).class_id.matches("RGBC"));
}

TEST(Colors, ReadingRules) {
  Descriptor lab = desc("LbCl");
  // The three components use three numeric types on purpose: a double, an integer and a unit value
  // whose unit is ignored. They give 100 / 100 = 1, (-128 + 128) / 255 = 0 and (127 + 128) / 255 =
  // 1.
  lab.with("Lmnc", dbl(100)).with("A   ", integer(-128)).with("B   ", unit("#Prc", 127));
  const auto l = color_from_desc(lab);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->c, (std::array<float, 4>{1, 0, 1, 0}));

  Descriptor floats = desc("RGBC");
  // The presence of "redFloat" commits the reader to the float keys. The complete 0..255 set
  // beside it is not used as a fallback.
  floats.with("redFloat", dbl(0.5))
      .with("Rd  ", dbl(255))
      .with("Grn ", dbl(255))
      .with("Bl  ", dbl(255));
  EXPECT_EQ(color_from_desc(floats), std::nullopt);  // "redFloat" without its partners

  Descriptor other = desc("Xyzw");
  // With an unknown class the keys decide: 51 / 255 = 0.2 and 102 / 255 = 0.4. The same class
  // without colour keys gives nothing.
  other.with("Rd  ", dbl(51)).with("Grn ", dbl(102)).with("Bl  ", dbl(255));
  EXPECT_EQ(color_from_desc(other), blocks_rgb(0.2f, 0.4f, 1.0f));
  EXPECT_EQ(color_from_desc(desc("Xyzw")), std::nullopt);
  Descriptor other_float = desc("someLongClass");
  other_float.with("redFloat", dbl(0.1)).with("greenFloat", dbl(0.2)).with("blueFloat", dbl(2));
  EXPECT_EQ(color_from_desc(other_float), blocks_rgb(0.1f, 0.2f, 2.0f));  // never clamped

  Descriptor hsb = desc("HSBC");
  // A hue of -30 degrees wraps to 330, and an angle unit reads like a plain double, so both
  // descriptors must give the same colour.
  hsb.with("H   ", unit("#Ang", -30)).with("Strt", dbl(100)).with("Brgh", dbl(100));
  Descriptor hsb2 = desc("HSBC");
  hsb2.with("H   ", dbl(330)).with("Strt", dbl(100)).with("Brgh", dbl(100));
  EXPECT_EQ(color_from_desc(hsb), color_from_desc(hsb2));
  Descriptor grey = desc("Grsc");
  // A text that looks like a number is not parsed, so the grey component counts as missing.
  grey.with("Gry ", text("75"));
  EXPECT_EQ(color_from_desc(grey), std::nullopt);
}

// The hues fall on 60-degree sector borders, where one or two channels are full and the rest are
// 0. 360 wraps to 0 and -60 to 300, while NaN and infinity are taken as 0 and give red.
TEST(Colors, HsbSectors) {
  struct Case {
    float h;
    std::array<float, 3> rgb;
  };
  for (const Case& c : {Case{0, {1, 0, 0}}, Case{360, {1, 0, 0}}, Case{120, {0, 1, 0}},
                        Case{240, {0, 0, 1}}, Case{60, {1, 1, 0}}, Case{300, {1, 0, 1}},
                        Case{-60, {1, 0, 1}}, Case{NAN, {1, 0, 0}}, Case{INFINITY, {1, 0, 0}}})
    EXPECT_EQ(hsb_to_rgb(c.h, 1, 1), c.rgb) << c.h;
  // Saturation 2 is cut to 1 before use. Without that, the low channels would come out as 0.5 × (1
  // - 2) = -0.5.
  EXPECT_EQ(hsb_to_rgb(0, 2, 0.5f), (std::array<float, 3>{0.5f, 0, 0}));  // clamped inputs
}

TEST(Merge, StoredOrderKeptFreshMergedAndAppended) {
  Descriptor stored = desc("null");
  stored.with("A   ", dbl(1)).with("X   ", dbl(2)).with("B   ", dbl(3));
  Descriptor fresh = desc("nul2");
  fresh.with("B   ", dbl(30)).with("A   ", dbl(10)).with("C   ", dbl(40));
  // The order comes from the stored side: A, X, B. A and B take the fresh values 10 and 30, X has
  // no fresh partner and stays 2, and C, known only to the fresh side, goes to the end. The class
  // id is the fresh one.
  const Descriptor out = merge_desc(stored, fresh, {}, 0);
  EXPECT_EQ(keys(out), (std::vector<std::string>{"A   ", "X   ", "B   ", "C   "}));
  EXPECT_EQ(out.items[0].second, dbl(10));
  EXPECT_EQ(out.items[1].second, dbl(2));
  EXPECT_EQ(out.items[2].second, dbl(30));
  EXPECT_TRUE(out.class_id.matches("nul2"));
}

TEST(Merge, ObjectsListsKeepAndKeyForms) {
  Descriptor sg = desc("Grdn");
  sg.with("Nm  ", text("Old")).with("Intr", dbl(4096));
  Descriptor fg = desc("Grdn");
  fg.with("Nm  ", text("New"));
  Descriptor stored = desc("null");
  stored.with("Grad", obj(sg)).with("Lst ", list({dbl(1), dbl(2), dbl(3)}));
  // This key has the same four bytes as the fresh "Clr " but is stored in name form. The two are
  // different keys for the merge, so both end up in the result.
  with_name(stored, "Clr ", dbl(5));
  Descriptor fresh = desc("null");
  fresh.with("Grad", obj(fg)).with("Lst ", list({dbl(7), dbl(8)})).with("Clr ", dbl(6));
  Descriptor out = merge_desc(stored, fresh, {}, 0);
  ASSERT_EQ(keys(out), (std::vector<std::string>{"Grad", "Lst ", "Clr ", "Clr "}));
  const auto& merged = out.items[0].second.as<Value::Object>()->descriptor;
  // Objects of the same class merge recursively: "Nm  " takes the fresh text and "Intr", which the
  // fresh object lacks, survives from the stored one.
  EXPECT_EQ(keys(merged), (std::vector<std::string>{"Nm  ", "Intr"}));
  EXPECT_EQ(merged.items[0].second, text("New"));
  // The lists have three and two elements, so they are not merged; the fresh list replaces the
  // stored one whole.
  EXPECT_EQ(out.items[1].second, list({dbl(7), dbl(8)}));
  EXPECT_EQ(out.items[2].first.form, psd::Id::Form::Name);  // the name key does not pair
  EXPECT_EQ(out.items[3].second, dbl(6));

  Descriptor other_class = desc("null");
  // A nested object of another class is not merged either. The fresh object is taken as it is, and
  // the stored "Nm  " and "Intr" are gone.
  other_class.with("Grad", obj(desc("Othr")));
  EXPECT_EQ(merge_desc(stored, other_class, {}, 0).items[0].second, obj(desc("Othr")));

  // Keys in the keep list hold on to their stored value even when the fresh descriptor has one, so
  // "Grad" still carries the text "Old".
  const std::string_view keep[] = {"Grad"};
  const Descriptor kept = merge_desc(stored, fresh, keep, 0);
  EXPECT_EQ(kept.items[0].second, obj(sg));

  // Same-length lists merge element by element.
  Descriptor sl = desc("null");
  sl.with("Lst ", list({obj(sg)}));
  Descriptor fl = desc("null");
  fl.with("Lst ", list({obj(fg)}));
  const Descriptor merged_list = merge_desc(sl, fl, {}, 0);
  const auto& elem = merged_list.items[0].second.as<Value::List>()->values[0];
  EXPECT_EQ(keys(elem.as<Value::Object>()->descriptor), (std::vector<std::string>{"Nm  ", "Intr"}));
  // Repeated keys pair up in order.
  Descriptor rs = desc("null");
  // The first stored "K   " pairs with the single fresh one and becomes 10. The second finds no
  // partner left and keeps 2.
  rs.with("K   ", dbl(1)).with("K   ", dbl(2));
  Descriptor rf = desc("null");
  rf.with("K   ", dbl(10));
  const Descriptor rep = merge_desc(rs, rf, {}, 0);
  EXPECT_EQ(rep.items[0].second, dbl(10));
  EXPECT_EQ(rep.items[1].second, dbl(2));
  // The last argument is the nesting depth. At 33 the merge is given up and the fresh descriptor
  // returned as it stands, so the second stored "K   " is lost.
  EXPECT_EQ(merge_desc(rs, rf, {}, 33), rf);
}

// ---- gradient objects ----

TEST(GradientDesc, LocationsAndMidpointsWritten) {
  const std::vector<ColorStop> stops = {
      {0, blocks_rgb(0, 0, 0)}, {0.5f, blocks_rgb(1, 0, 0)}, {1, blocks_rgb(1, 1, 1)}};
  // There is one midpoint per gap between stops, hence two for three stops.
  const std::vector<float> mids = {0.3f, 0.7f};
  const Descriptor g = gradient_desc_with(stops, {}, mids);
  EXPECT_EQ(keys(g), (std::vector<std::string>{"Nm  ", "GrdF", "Intr", "Clrs", "Trns"}));
  const auto& clrs = g.get("Clrs")->as<Value::List>()->values;
  ASSERT_EQ(clrs.size(), 3u);
  // Locations are scaled by 4096, so 0.5 gives 2048. A midpoint is written in percent on the stop
  // that ends its gap; the first stop ends none and gets 50.
  const std::int32_t lctn[] = {0, 2048, 4096}, mdpn[] = {50, 30, 70};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& s = clrs[i].as<Value::Object>()->descriptor;
    EXPECT_EQ(keys(s), (std::vector<std::string>{"Clr ", "Type", "Lctn", "Mdpn"}));
    EXPECT_EQ(s.get("Lctn")->as<Value::Integer>()->value, lctn[i]);
    EXPECT_EQ(s.get("Mdpn")->as<Value::Integer>()->value, mdpn[i]);
  }
  const auto& trns = g.get("Trns")->as<Value::List>()->values;
  // No opacity stops were passed, so one is derived from each of the three colour stops.
  ASSERT_EQ(trns.size(), 3u);
}

TEST(GradientDesc, SortsOnlyWithMidpointsAndClampsThem) {
  struct Case {
    std::vector<ColorStop> stops;
    std::vector<float> mids;
    std::vector<std::int32_t> lctn;
    std::vector<std::int32_t> mdpn;
  };
  // In turn: stops given out of order are sorted when a midpoint is present; without midpoints
  // they keep the caller's order, 4096 before 0; midpoints of 1 and 99 percent are pulled to 5 and
  // 95, and 4096 / 3 = 1365.33 rounds to 1365; a midpoint list that is too short is filled up with
  // 50.
  const std::vector<Case> cases = {
      {{{1.0f, blocks_rgb(1, 1, 1)}, {0.0f, blocks_rgb(0, 0, 0)}}, {0.5f}, {0, 4096}, {50, 50}},
      {{{1.0f, blocks_rgb(1, 1, 1)}, {0.0f, blocks_rgb(0, 0, 0)}}, {}, {4096, 0}, {50, 50}},
      {{{0.0f, blocks_rgb(0, 0, 0)}, {1.0f / 3.0f, blocks_rgb(1, 1, 1)}, {1, blocks_rgb(1, 1, 1)}},
       {0.01f, 0.99f},
       {0, 1365, 4096},
       {50, 5, 95}},
      {{{0.0f, blocks_rgb(0, 0, 0)}, {0.5f, blocks_rgb(1, 1, 1)}, {1, blocks_rgb(1, 1, 1)}},
       {0.2f},
       {0, 2048, 4096},
       {50, 20, 50}},
  };
  for (const Case& c : cases) {
    const Descriptor g = gradient_desc_with(c.stops, {}, c.mids);
    const auto& clrs = g.get("Clrs")->as<Value::List>()->values;
    for (std::size_t i = 0; i < clrs.size(); ++i) {
      const auto& s = clrs[i].as<Value::Object>()->descriptor;
      EXPECT_EQ(s.get("Lctn")->as<Value::Integer>()->value, c.lctn[i]);
      EXPECT_EQ(s.get("Mdpn")->as<Value::Integer>()->value, c.mdpn[i]);
    }
  }
  // Opacity stops come from the colours' alphas when none are given.
  const std::vector<ColorStop> alpha = {{0, blocks_rgb(0, 0, 0, 1)},
                                        {1, blocks_rgb(0, 0, 0, 0.5f)}};
  const Descriptor with_alpha = gradient_desc_with(alpha, {}, {});
  const auto& trns = with_alpha.get("Trns")->as<Value::List>()->values;
  EXPECT_EQ(trns[1].as<Value::Object>()->descriptor.get("Opct")->as<Value::UnitFloat>()->value,
            50.0);
}

TEST(GradientDesc, StableSortUnderTotalOrder) {
  // The total order puts -NaN first, then -infinity, -0.0, +0.0, 0.5, 1.0 and NaN last. The two
  // -0.0 entries, indices 1 and 7, keep their relative order. A plain less-than would not order
  // NaN consistently, which a standard sort requires.
  const std::vector<float> locs = {1.0f, -0.0f, 0.0f, -NAN, NAN, -INFINITY, 0.5f, -0.0f};
  const auto order = sorted_order(locs);
  EXPECT_EQ(order, (std::vector<std::size_t>{3, 5, 1, 7, 2, 6, 0, 4}));
}

// Location is in 1/4096 units and midpoint in percent. Both are cut to integers by the cast, so
// callers pass whole numbers.
Descriptor stop_obj(double lctn, double mdpn, Color c) {
  Descriptor s = desc("Clrt");
  s.with("Clr ", obj(color_to_desc(c))).with("Lctn", integer(static_cast<std::int32_t>(lctn)));
  s.with("Mdpn", integer(static_cast<std::int32_t>(mdpn)));
  return s;
}

TEST(GradientDesc, ReadsSortedStopsWithTheirOwnMidpoints) {
  Descriptor bad = desc("Clrt");
  // The colour object has the grey class but no "Gry " item, so no colour can be read and the
  // whole stop is skipped.
  bad.with("Clr ", obj(desc("Grsc"))).with("Lctn", integer(2000)).with("Mdpn", integer(10));
  Descriptor g = desc("Grdn");
  g.with("Clrs", list({obj(stop_obj(4096, 30, blocks_rgb(1, 1, 1))), obj(bad), text("skip"),
                       obj(desc("Clrt")), obj(stop_obj(0, 70, blocks_rgb(0, 0, 0)))}));
  g.with("Intr", dbl(2048));
  const RawStops raw = gradient_stops_raw(g.items);
  ASSERT_EQ(raw.stops.size(), 2u);
  EXPECT_EQ(raw.stops[0].first, 0.0f);
  EXPECT_EQ(raw.stops[1].first, 1.0f);
  // After sorting, the stop at 0 comes first with midpoint 70 and the stop at 4096 second with 30.
  // A midpoint belongs to the gap before its stop, so 0.3 remains and the 70 has no gap to
  // describe.
  EXPECT_EQ(raw.midpoints, (std::vector<float>{0.3f}));
  // Smoothness is "Intr" / 4096, here 2048 / 4096, and is accepted as a double as well as an
  // integer.
  EXPECT_EQ(raw.smoothness, 0.5f);
  EXPECT_FALSE(raw.noise);
}

Descriptor trns_obj(double lctn, double opct, double mdpn) {
  Descriptor s = desc("TrnS");
  s.with("Opct", unit("#Prc", opct)).with("Lctn", integer(static_cast<std::int32_t>(lctn)));
  s.with("Mdpn", integer(static_cast<std::int32_t>(mdpn)));
  return s;
}

TEST(GradientDesc, SmoothedOpacityStops) {
  Descriptor plain = desc("Grdn");
  plain.with("Trns", list({obj(trns_obj(4096, 100, 50)), obj(trns_obj(0, 100, 50))}));
  // With midpoints of 50 nothing has to be baked, so the stops come back as stored, in their
  // stored order and not sorted by location.
  EXPECT_EQ(smoothed_opacity_stops(plain), (std::vector<OpacityStop>{{1.0f, 1.0f}, {0.0f, 1.0f}}));
  Descriptor mid = desc("Grdn");
  mid.with("Trns", list({obj(trns_obj(0, 100, 50)), obj(trns_obj(4096, 0, 25))}));
  const auto baked = smoothed_opacity_stops(mid);
  // A midpoint other than 50 is replaced by sampled stops. Samples 0 to 96 divide the gap evenly,
  // so index 24 lies at 24 / 96 = 0.25. That is the midpoint, where opacity is halfway between 1
  // and 0.
  ASSERT_EQ(baked.size(), 97u);
  EXPECT_EQ(baked[24].first, 0.25f);
  EXPECT_NEAR(baked[24].second, 0.5f, 1e-6);
  EXPECT_TRUE(smoothed_opacity_stops(desc("Grdn")).empty());
}

TEST(GradientDesc, NoiseObjectIgnoresItsStopsAndStyleDefaults) {
  Descriptor g = desc("Grdn");
  g.with("GrdF", enumv("GrdF", "ClNs"))
      .with("Clrs", list({obj(stop_obj(0, 50, blocks_rgb(1, 0, 0)))}));
  const RawStops raw = gradient_stops_raw(g.items);
  EXPECT_TRUE(raw.noise);
  // The noise form yields a table of 1024 generated stops; the one red stop in "Clrs" plays no
  // part, and there are no midpoints.
  EXPECT_EQ(raw.stops.size(), 1024u);
  EXPECT_TRUE(raw.midpoints.empty());

  struct Case {
    std::optional<Value> type;
    std::uint8_t code;
  };
  // The enum's type id is not checked, as "x" with "Angl" shows. A missing value, the long name
  // "Radial" and a plain integer all fall back to 0, the code of the linear style.
  const std::vector<Case> cases = {{enumv("GrdT", "Lnr "), 0},   {std::nullopt, 0},
                                   {enumv("GrdT", "Rdl "), 1},   {enumv("x", "Angl"), 2},
                                   {enumv("GrdT", "Rflc"), 3},   {enumv("GrdT", "Dmnd"), 4},
                                   {enumv("GrdT", "Radial"), 0}, {integer(2), 0}};
  for (const Case& c : cases) {
    Descriptor d = desc("null");
    if (c.type) d.with("Type", *c.type);
    EXPECT_EQ(gradient_style(d.items), c.code);
  }
}

// ---- pattern references ----

TEST(PatternRef, ReadAndWritten) {
  const Descriptor ref = pattern_ref_desc("Stripes", "");
  // An empty id is left out instead of being written as an empty text.
  EXPECT_EQ(keys(ref), std::vector<std::string>{"Nm  "});
  Descriptor holder = desc("null");
  Descriptor nul = desc("Ptrn");
  psd::UnicodeString two = psd::UnicodeString::new_nul("Stripes");
  // Extra trailing nul units must not reach the name that is read. The reference is also stored as
  // a global object here, which has to read like an ordinary one.
  two.units.push_back(0);
  nul.with("Nm  ", Value{Value::Text{two}});
  holder.with("Ptrn", global(nul));
  EXPECT_EQ(pattern_ref(holder.items), (std::pair<std::string, std::string>{"Stripes", ""}));
  Descriptor full = desc("null");
  full.with("Ptrn", obj(pattern_ref_desc("A", "id-1")));
  EXPECT_EQ(pattern_ref(full.items), (std::pair<std::string, std::string>{"A", "id-1"}));

  const Descriptor placed = with_pattern_placement(desc("null"), true, 0.0f, 0.0f, 0.0f);
  // An angle of 0 is not written, while alignment and phase are present even at zero.
  EXPECT_EQ(keys(placed), (std::vector<std::string>{"Algn", "phase"}));
  const Descriptor angled = with_pattern_placement(desc("null"), false, 30.0f, 3.0f, 4.0f);
  EXPECT_EQ(pattern_placement(angled.items), (PatternPlacement{30.0f, false, 3.0f, 4.0f}));
  EXPECT_EQ(pattern_placement(desc("null").items), PatternPlacement{});
}

// ---- blending ranges and small blocks ----

TEST(BlendRanges, ReadTrimmedAndWrittenPadded) {
  using corvanthel_doc::BlendPair;
  std::vector<std::uint8_t> five;
  // Eight bytes make one pair, and 0, 0, 255, 255 twice is the default that restricts nothing.
  // Five such pairs read as an empty list, which writes back as the same 40 bytes.
  for (int i = 0; i < 5; ++i) five.insert(five.end(), {0, 0, 255, 255, 0, 0, 255, 255});
  EXPECT_TRUE(blend_if_from_ranges(five).empty());
  EXPECT_EQ(ranges_from_blend_if({}, 3), five);

  std::vector<std::uint8_t> bytes = five;
  bytes[8] = 10;
  bytes[9] = 20;
  bytes.resize(32);
  const auto read = blend_if_from_ranges(bytes);
  // The 32 bytes hold four pairs. The two trailing defaults are trimmed, but the leading default
  // stays because the index of the changed pair depends on it.
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0], BlendPair{});
  EXPECT_EQ(read[1][0].black, (std::array<std::uint8_t, 2>{10, 20}));

  auto written = ranges_from_blend_if(read, 4);
  EXPECT_EQ(written.size(), 40u);
  EXPECT_EQ(blend_if_from_ranges(written), read);
  std::vector<BlendPair> seven(7);
  seven[6][1].white = {200, 250};
  // Pairs beyond the usual five are not cut off: 7 × 8 = 56 bytes.
  EXPECT_EQ(ranges_from_blend_if(seven, 3).size(), 56u);
  std::vector<std::uint8_t> forty_four = five;
  // Four bytes do not fill another pair, so they are ignored and the five default pairs still read
  // as empty.
  forty_four.insert(forty_four.end(), {1, 2, 3, 4});
  EXPECT_TRUE(blend_if_from_ranges(forty_four).empty());
  EXPECT_TRUE(blend_if_from_ranges(std::vector<std::uint8_t>(7, 1)).empty());
}

TEST(SmallBlocks, BrstEffectsSwitchAndTypeFallback) {
  EXPECT_EQ(brst_data(0), std::nullopt);
  // Bits 0 and 2 are set, so the block lists the indices 0 and 2 as big-endian 32-bit numbers. A
  // mask of 0 needs no block.
  EXPECT_EQ(brst_data(0b101), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 2}));

  const auto lfx2 = [](std::optional<Value> v) {
    Descriptor d = desc("null");
    if (v) d.with("masterFXSwitch", *v);
    psd::Bytes out = {0, 0, 0, 0};
    const auto body = versioned(d);
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  // A boolean false is what turns effects off here. A missing switch, an integer 0 and data too
  // short to hold a descriptor leave them on.
  EXPECT_FALSE(effects_enabled(lfx2(boolean(false))));
  EXPECT_TRUE(effects_enabled(lfx2(std::nullopt)));
  EXPECT_TRUE(effects_enabled(lfx2(integer(0))));
  EXPECT_TRUE(effects_enabled(std::vector<std::uint8_t>{0, 0, 0}));

  // The fixed part is two bytes, six 8-byte doubles at offsets 2 to 49, and two more bytes. At 51
  // bytes nothing is read; at 52 the transform is available even though no descriptor follows, and
  // the text is then empty.
  psd::Bytes tysh(52, 0);
  const double one = 1.0;
  std::uint64_t bits;
  std::memcpy(&bits, &one, 8);
  // Writes the bit pattern of 1.0 with its highest byte first, whatever the host's byte order, as
  // the first transform value.
  for (int k = 0; k < 8; ++k) tysh[2 + k] = static_cast<std::uint8_t>(bits >> (56 - 8 * k));
  EXPECT_EQ(parse_tysh(std::span(tysh).first(51)), std::nullopt);
  auto damaged = parse_tysh(tysh);
  ASSERT_TRUE(damaged);
  EXPECT_EQ(damaged->first, "");
  EXPECT_EQ(damaged->second, (std::array<double, 6>{1, 0, 0, 0, 0, 0}));
  Descriptor t = desc("TxLr");
  t.with("Txt ", text("Hello"));
  const auto body = versioned(t);
  tysh.insert(tysh.end(), body.begin(), body.end());
  tysh.push_back(0xAB);  // trailing bytes are allowed
  EXPECT_EQ(parse_tysh(tysh)->first, "Hello");
}

}  // namespace

namespace {

// Long descriptors pair up the same way as short ones.
TEST(Merge, ManyKeysPairInOrder) {
  for (int n : {3, 64, 65, 200}) {
    Descriptor stored = desc("null"), fresh = desc("null");
    for (int i = 0; i < n; ++i) stored.with(fmt_key(i), dbl(i));
    // The fresh keys run backwards and leave out index 0. For n = 3 the stored k0, k1, k2 become
    // 0, 1001, 1002, and "only" with -1 is appended, which makes n + 1 items.
    for (int i = n - 1; i >= 1; --i) fresh.with(fmt_key(i), dbl(1000 + i));
    fresh.with("only", dbl(-1));
    const Descriptor out = merge_desc(stored, fresh, {}, 0);
    ASSERT_EQ(out.items.size(), static_cast<std::size_t>(n) + 1) << n;
    EXPECT_EQ(out.items[0].second, dbl(0)) << n;
    for (int i = 1; i < n; ++i) EXPECT_EQ(out.items[i].second, dbl(1000 + i)) << n;
    EXPECT_TRUE(out.items[n].first.matches("only"));
  }
}

}  // namespace
}  // namespace blocks_test
