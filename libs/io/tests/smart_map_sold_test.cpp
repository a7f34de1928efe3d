// Smart object records: new and rewritten "SoLd" descriptors, the "PlLd" record, the stored size
// and the content id.
#include "corvanthel_io/smart_map.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "corvanthel_io/blocks.hpp"
#include "desc_builders.hpp"

namespace smart_map_sold_test {
namespace {

using namespace corvanthel_io::smart_map;
using namespace desc_builders;
namespace json = corvanthel_base::json;
namespace blocks = corvanthel_io::blocks;
namespace wp = corvanthel_geom::warp;
using corvanthel_geom::Affine;

// The base case is 100 × 50 with no transform, perspective, warp or filters set, so its quad is
// the plain rectangle 0,0 to 100,50. The tests copy it and change one field at a time; both the
// expected corners and the bounds in arch() depend on these two sizes.
SmartPlacement placement(double width = 100, double height = 50) {
  SmartPlacement p;
  p.unique_id = "source-id";
  p.placed_id = "placed-id";
  p.width = width;
  p.height = height;
  p.resolution = 72;
  return p;
}

// The descriptor of a "SoLd" payload.
Descriptor descriptor_of(const psd::Bytes& payload) {
  EXPECT_EQ(payload.size() % 4, 0u);
  // The twelve bytes are the key, a big-endian 4 and a big-endian 16. The last four are looked at
  // twice: parsing starts at byte 8, because the versioned descriptor begins with its own version
  // number. A prefix parse is used since padding up to a multiple of four may follow the
  // descriptor.
  EXPECT_EQ(std::memcmp(payload.data(), "soLD\0\0\0\4\0\0\0\x10", 12), 0);
  auto read = psd::VersionedDescriptor::parse_prefix(std::span(payload).subspan(8));
  EXPECT_TRUE(read);
  return read ? read->first.descriptor : Descriptor();
}

Value doubles(std::initializer_list<double> values) {
  std::vector<Value> out;
  for (const double v : values) out.push_back(dbl(v));
  return list(std::move(out));
}

// The bounds equal the size of placement(). Warps are compared as whole values after a round trip,
// so other bounds here would make an unchanged warp look different.
wp::Warp arch() {
  wp::Warp w;
  w.style = wp::WarpStyle::Arch;
  w.bend = 40;
  w.bounds = {0, 0, 100, 50};
  return w;
}

TEST(SmartObjectRecords, NewRecords) {
  std::vector<std::string> notices;
  // No stored descriptor is passed, so sold_bytes builds the whole record. The key list below is
  // compared as a vector, which fixes the order of the items as well as their presence.
  const psd::Bytes payload = sold_bytes(std::nullopt, placement(), notices);
  const Descriptor d = descriptor_of(payload);
  EXPECT_EQ(d.class_id, psd::Id("null"));
  EXPECT_EQ(keys(d), (std::vector<std::string>{"Idnt", "placed", "PgNm", "totalPages", "Crop",
                                               "frameStep", "duration", "frameCount", "Annt",
                                               "Type", "Trnf", "nonAffineTransform", "warp", "Sz  ",
                                               "Rslt", "comp", "compInfo"}));
  EXPECT_EQ(*d.get("Idnt"), text("source-id"));
  EXPECT_EQ(*d.get("placed"), text("placed-id"));
  EXPECT_EQ(*d.get("Annt"), integer(16));
  // Corners are x, y pairs running top left, top right, bottom right, bottom left.
  EXPECT_EQ(*d.get("Trnf"), doubles({0, 0, 100, 0, 100, 50, 0, 50}));
  EXPECT_EQ(*d.get("nonAffineTransform"), *d.get("Trnf"));
  const Descriptor& warp = d.get("warp")->as<Value::Object>()->descriptor;
  EXPECT_EQ(*warp.get("warpStyle"), enumv("warpStyle", "warpNone"));
  // An unwarped layer still carries a "warp" object. Its style "warpNone" has to read as NoWarp,
  // not as a warp that can't be read.
  EXPECT_EQ(blocks::warp_of(warp), blocks::WarpRead(blocks::NoWarp{}));
  const Descriptor& bounds = warp.get("bounds")->as<Value::Object>()->descriptor;
  EXPECT_EQ(*bounds.get("Rght"), dbl(100));
  EXPECT_EQ(*bounds.get("Btom"), dbl(50));
  const Descriptor& size = d.get("Sz  ")->as<Value::Object>()->descriptor;
  EXPECT_EQ(size.class_id, psd::Id("Pnt "));
  EXPECT_EQ(*size.get("Wdth"), dbl(100));
  EXPECT_EQ(*size.get("Hght"), dbl(50));
  EXPECT_EQ(*d.get("Rslt"), unit("#Rsl", 72));
  EXPECT_EQ(*d.get("comp"), integer(-1));
  EXPECT_EQ(stored_size(d), std::pair(100.0, 50.0));
  EXPECT_TRUE(notices.empty());

  // Placed with a transform, a perspective and smart filters.
  SmartPlacement moved = placement();
  moved.transform = Affine{{2, 0, 0, 1, 10, 20}};
  moved.filter_fx = filter_fx({}, "x", notices);
  const Descriptor md = descriptor_of(sold_bytes(std::nullopt, moved, notices));
  // The map is x' = 2x + 10 and y' = y + 20, so the far corner (100, 50) lands on (210, 70).
  EXPECT_EQ(*md.get("Trnf"), doubles({10, 20, 210, 20, 210, 70, 10, 70}));
  // In the record without filters index 15 held "comp", so "filterFX" is put in straight after
  // "Rslt" and pushes the last two items back.
  EXPECT_EQ(keys(md)[15], "filterFX");
  const auto placed = parse_sold(sold_bytes(std::nullopt, moved, notices));
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->unique_id, "source-id");
  EXPECT_EQ(placed->placed_id, "placed-id");
  EXPECT_EQ(placed->transform, moved.transform);
  // A filter stack with no filters in it must come back as an empty stack, which is a different
  // state from a layer without one.
  ASSERT_TRUE(placed->filters);
  EXPECT_TRUE(placed->filters->filters.empty());

  // The top edge runs (115, -5) and the bottom edge (110, 20), so the quad is no parallelogram and
  // an affine map can't reach it. The corners have to come from the perspective.
  const std::array<double, 8> quad = {5, 5, 120, 0, 110, 60, 0, 40};
  SmartPlacement tilted = placement();
  tilted.perspective = corvanthel_algo::Homography::rect_to_quad(0, 0, 100, 50, quad);
  const auto corners = quad_points(tilted);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(corners[i], quad[i], 1e-9);

  // This payload stops before the descriptor version. The next one has all twelve header bytes but
  // a key ending in E.
  EXPECT_FALSE(parse_sold(psd::Bytes{'s', 'o', 'L', 'D', 0, 0, 0, 4}));
  EXPECT_FALSE(parse_sold(psd::Bytes{'s', 'o', 'L', 'E', 0, 0, 0, 4, 0, 0, 0, 16}));
}

// The quad is that of an untransformed placement(), but mixes integers, a unit value and doubles,
// so a needless rewrite would show as changed number types. "keep" stands for items the code
// doesn't model. Tests below rely on "nonAffineTransform" being at index 4 and on there being no
// "warp".
Descriptor stored_descriptor() {
  Descriptor d = desc("null");
  d.with("Idnt", text("old-source"))
      .with("placed", text("old-placed"))
      .with("Trnf", list({integer(0), unit("#Pxl", 0), dbl(100), integer(0), dbl(100), dbl(50),
                          integer(0), dbl(50)}))
      .with("keep", text("unmodelled"))
      .with("nonAffineTransform", doubles({0, 0, 100, 0, 100, 50, 0, 50}))
      .with("Sz  ", obj([] {
              Descriptor s = desc("Pnt ");
              s.with("Wdth", dbl(100)).with("Hght", dbl(50));
              return s;
            }()));
  return d;
}

TEST(SmartObjectRecords, RewritesChangeOnlyWhatDiffers) {
  std::vector<std::string> notices;
  const Descriptor stored = stored_descriptor();
  const auto rewrite = [&](const Descriptor& s, const SmartPlacement& p) {
    return descriptor_of(sold_bytes(s, p, notices));
  };

  // Within the tolerance the quad stays as stored, number types and all; "placed" is always
  // rewritten, "Idnt" never; a missing warp is appended.
  SmartPlacement near = placement();
  // A shift of 1e-7 counts as unchanged and the 1e-3 used further down doesn't, so the tolerance
  // lies between the two.
  near.transform = Affine{{1, 0, 0, 1, 1e-7, 0}};
  Descriptor kept = rewrite(stored, near);
  Descriptor expected = stored;
  set(expected, "placed", text("placed-id"));
  expected.with("warp", warp_desc(std::nullopt, notices, 100, 50));
  EXPECT_EQ(kept, expected);

  SmartPlacement far = placement();
  far.transform = Affine{{1, 0, 0, 1, 0, 1e-3}};
  const Descriptor rewritten = rewrite(stored, far);
  // Once one corner differs the whole quad is replaced: the stored integers and the unit value
  // come back as doubles, at their old position in the record.
  EXPECT_EQ(*rewritten.get("Trnf"), doubles({0, 1e-3, 100, 1e-3, 100, 50.001, 0, 50.001}));
  EXPECT_EQ(*rewritten.get("nonAffineTransform"), *rewritten.get("Trnf"));
  EXPECT_EQ(keys(rewritten), (std::vector<std::string>{"Idnt", "placed", "Trnf", "keep",
                                                       "nonAffineTransform", "Sz  ", "warp"}));

  // Without "nonAffineTransform": appended only when "Trnf" is rewritten.
  Descriptor no_affine = stored;
  // Index 4 is "nonAffineTransform" in stored_descriptor(); adding an item before it there would
  // make this erase the wrong one.
  no_affine.items.erase(no_affine.items.begin() + 4);
  EXPECT_EQ(rewrite(no_affine, near).get("nonAffineTransform"), nullptr);
  EXPECT_EQ(keys(rewrite(no_affine, far)),
            (std::vector<std::string>{"Idnt", "placed", "Trnf", "keep", "Sz  ",
                                      "nonAffineTransform", "warp"}));

  // Smart filters: every stored "filterFX" goes when the layer has none.
  Descriptor filtered = stored;
  // The key is stored twice, the second time as a plain integer. Removal therefore has to go by
  // key and can't stop at the first match or skip values of the wrong kind.
  with_name(filtered, "filterFX", obj(desc("filterFXStyle")));
  with_name(filtered, "filterFX", integer(2));
  filtered.with("tail", integer(1));
  const Descriptor unfiltered = rewrite(filtered, near);
  EXPECT_EQ(unfiltered.get("filterFX"), nullptr);
  EXPECT_EQ(keys(unfiltered).back(), "warp");
  SmartPlacement with_fx = near;
  with_fx.filter_fx = desc("filterFXStyle");
  with_fx.filter_fx->with("enab", boolean(false));
  const Descriptor refiltered = rewrite(filtered, with_fx);
  EXPECT_EQ(*refiltered.get("filterFX"), obj(*with_fx.filter_fx));
  // Index 6 is where the first stored "filterFX" stood, after the six items of
  // stored_descriptor(), so the new value takes its place and isn't appended after "tail".
  EXPECT_EQ(keys(refiltered)[6], "filterFX");

  // Warps: an unreadable stored warp stays for an unwarped layer and goes for a warped one; a
  // readable one stays while it equals the layer's.
  Descriptor odd_warp = stored;
  Descriptor unreadable = desc("warp");
  unreadable.with("warpStyle", enumv("warpStyle", "warpSomething"));
  odd_warp.with("warp", obj(unreadable));
  EXPECT_EQ(*rewrite(odd_warp, near).get("warp"), obj(unreadable));
  SmartPlacement warped = near;
  warped.warp = arch();
  const Value arch_desc = warp_desc(arch(), notices, 100, 50);
  EXPECT_EQ(*rewrite(odd_warp, warped).get("warp"), arch_desc);
  Descriptor arched = stored;
  arched.with("warp", arch_desc);
  EXPECT_EQ(*rewrite(arched, warped).get("warp"), arch_desc);
  // Unlike the unreadable warp above, a stored arch that can be read is known to differ from an
  // unwarped layer, so "warpNone" replaces it.
  EXPECT_EQ(*rewrite(arched, near).get("warp"), warp_desc(std::nullopt, notices, 100, 50));
  SmartPlacement bent = warped;
  bent.warp->bend = 41;
  EXPECT_EQ(*rewrite(arched, bent).get("warp"), warp_desc(bent.warp, notices, 100, 50));
  EXPECT_TRUE(notices.empty());
}

TEST(SmartObjectRecords, PlacedRecords) {
  std::vector<std::string> notices;
  SmartPlacement p = placement();
  // The "SoLd" stores the id as text of full length, while the "PlLd" has a single length byte in
  // front of it. 300 characters therefore survive in the first and are cut to 255 in the second.
  p.unique_id = std::string(300, 'u');
  p.transform = Affine{{1, 0, 0, 1, 3, 4}};
  p.warp = arch();
  const psd::Bytes sold = sold_bytes(std::nullopt, p, notices);
  EXPECT_EQ(*descriptor_of(sold).get("Idnt"), text(p.unique_id));
  const psd::Bytes plld = plld_bytes(p, sold, notices);
  EXPECT_EQ(plld.size() % 4, 0u);
  EXPECT_EQ(std::memcmp(plld.data(), "plcL\0\0\0\3", 8), 0);
  EXPECT_EQ(plld[8], 255);
  const auto record = blocks::plld_record(plld);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->unique_id, std::string(255, 'u'));
  EXPECT_EQ(record->corners, (blocks::Corners{3, 4, 103, 4, 103, 54, 3, 54}));
  const psd::Bytes counts = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0, 2};
  // The id starts after the eight header bytes and the length byte, so these four big-endian
  // numbers begin at 9 + 255 = 264, with no padding in between.
  EXPECT_TRUE(std::equal(counts.begin(), counts.end(), plld.begin() + 9 + 255));
  const blocks::PlacedWarp w = blocks::parse_plld_warp(plld);
  ASSERT_TRUE(std::holds_alternative<blocks::PlacedWarp::Warped>(w.kind));
  EXPECT_EQ(std::get<blocks::PlacedWarp::Warped>(w.kind).warp, arch());

  // The warp comes from the "SoLd" when it carries one, whatever the placement says.
  SmartPlacement unwarped = p;
  unwarped.warp.reset();
  EXPECT_EQ(blocks::parse_plld_warp(plld_bytes(unwarped, sold, notices)), w);
  // Three stray bytes are no "SoLd", so just the placement's own warp is left, and that was reset.
  EXPECT_EQ(
      blocks::parse_plld_warp(plld_bytes(unwarped, psd::Bytes{1, 2, 3}, notices)).kind.index(), 0u);

  // A custom warp of several patches is written without it, with one notice.
  SmartPlacement meshy = placement();
  meshy.warp = wp::Warp{};
  meshy.warp->style = wp::WarpStyle::Custom;
  meshy.warp->mesh = wp::BezierMesh{};
  // A single cubic patch has 4 × 4 = 16 control points, so 25 can't be one patch.
  meshy.warp->mesh->points.resize(25);
  const psd::Bytes meshy_sold = sold_bytes(std::nullopt, meshy, notices);
  // The list is shared by the whole test, so a count of one also shows that the calls above added
  // nothing.
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_EQ(blocks::warp_of(descriptor_of(meshy_sold).get("warp")->as<Value::Object>()->descriptor),
            blocks::WarpRead(blocks::NoWarp{}));
}

TEST(SmartObjectRecords, SizesAndIds) {
  // The flag chooses between the two object kinds a descriptor can hold; stored_size has to accept
  // both.
  const auto size_desc = [](Value w, Value h, bool global_object = false) {
    Descriptor s = desc("Pnt ");
    s.with("Wdth", std::move(w)).with("Hght", std::move(h));
    Descriptor d = desc("null");
    d.with("Sz  ", global_object ? global(s) : obj(s));
    return d;
  };
  // Both sides must be numbers above zero: 0, a negative, NaN and text each give no size, even
  // when the other side is good. Integers and unit values count as numbers, as the 30 × 5 case
  // shows.
  EXPECT_EQ(stored_size(size_desc(dbl(0), dbl(5))), std::nullopt);
  EXPECT_EQ(stored_size(size_desc(dbl(3), dbl(-5))), std::nullopt);
  EXPECT_EQ(stored_size(size_desc(dbl(std::nan("")), dbl(5))), std::nullopt);
  EXPECT_EQ(stored_size(size_desc(text("3"), dbl(5))), std::nullopt);
  EXPECT_EQ(stored_size(size_desc(integer(30), unit("#Pxl", 5), true)), std::pair(30.0, 5.0));
  EXPECT_EQ(stored_size(desc("null")), std::nullopt);

  // The first 32 digits of BLAKE3("abc") as b3sum prints them.
  const std::string id = uuid_from(psd::Bytes{'a', 'b', 'c'});
  // The digits are grouped 8-4-4-4-12, and 32 digits with 4 hyphens make 36 characters. The fourth
  // group starts with f, so no UUID variant bits are forced into the hash.
  EXPECT_EQ(id, "6437b3ac-3846-5133-ffb6-3b75273a8db5");
  EXPECT_EQ(id.size(), 36u);
}

TEST(SmartObjectRecords, NotANumberCorners) {
  std::vector<std::string> notices;
  const double nan = std::nan("");
  // A stored quad holding NaN never counts as unchanged.
  Descriptor stored = stored_descriptor();
  set(stored, "Trnf", doubles({0, 0, 100, 0, 100, nan, 0, 50}));
  // The seven other numbers match the placement exactly, so the NaN alone has to cause the
  // rewrite. A comparison with NaN is false, which matters for how a tolerance test is phrased.
  const Descriptor rewritten = descriptor_of(sold_bytes(stored, placement(), notices));
  EXPECT_EQ(*rewritten.get("Trnf"), doubles({0, 0, 100, 0, 100, 50, 0, 50}));
  // A placement whose map gives NaN corners is still written, and reads back as the identity.
  const struct {
    const char* what;
    Affine transform;
  } cases[] = {
      {"NaN offset", Affine{{1, 0, 0, 1, nan, 0}}},
      {"NaN scale", Affine{{nan, 0, 0, 1, 0, 0}}},
      {"infinite shear", Affine{{1, 0, std::numeric_limits<double>::infinity(), 1, 0, 0}}}};
  // With x' = a·x + c·y + e, a NaN offset or scale spoils x at all four corners, since NaN × 0 is
  // still NaN. The infinite shear gives NaN at the top corners, where infinity is multiplied by y
  // = 0.
  for (const auto& c : cases) {
    SmartPlacement p = placement();
    p.transform = c.transform;
    const psd::Bytes sold = sold_bytes(std::nullopt, p, notices);
    const auto placed = parse_sold(sold);
    ASSERT_TRUE(placed) << c.what;
    EXPECT_EQ(placed->transform, Affine::identity()) << c.what;
    // The two readers treat the same placement differently: parse_sold falls back to the identity,
    // while plld_record gives no record at all.
    EXPECT_FALSE(blocks::plld_record(plld_bytes(p, sold, notices))) << c.what;
  }
}

}  // namespace
}  // namespace smart_map_sold_test
