// Lookups over the lens-profile database: names, cameras, lenses and their calibrations.
#include "corvanthel_algo/lensdb.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lensdb_test {
namespace {

using namespace corvanthel_algo::lensdb;

// Shared fixture whose numbers the tests below rely on: 47 lies exactly halfway between its 24 and
// 70 rows, the 0 in the second column selects Poly3, and no TCA or vignetting rows are set.
Lens zoom_24_70() {
  Lens l;
  l.maker = "Maker";
  l.model = "Zoom 24-70mm";
  l.mount = "M1";
  l.distortion = {{24, 0, 0.01, 0.02, 0.03}, {70, 0, 0.03, 0.04, 0.05}};
  return l;
}

TEST(LensNames, Normalize) {
  // Each run of white space becomes one space and the ends are trimmed, so names that differ only
  // in spacing or case share one key.
  EXPECT_EQ(normalize("  Canon\tEOS  5D\n Mark III "), "canon eos 5d mark iii");
  EXPECT_EQ(normalize(""), "");
  EXPECT_EQ(normalize(" \t "), "");
  // Unicode white space (no-break space, ideographic space) and Unicode capitals.
  EXPECT_EQ(normalize("ÉCLAIR\u00A0Zoom\u3000X"), "éclair zoom x");
  Lens named = zoom_24_70();
  EXPECT_EQ(named.display_name(), "Maker Zoom 24-70mm");
  // A model that already begins with the maker, whatever its case, is shown without a second maker
  // in front. The double space survives because display_name returns the stored text, not the
  // normalized key.
  named.model = "maker  Zoom 24-70mm";
  EXPECT_EQ(named.display_name(), "maker  Zoom 24-70mm");
  named.maker = "";
  EXPECT_EQ(named.display_name(), "maker  Zoom 24-70mm");
}

TEST(LensLookups, CamerasByMakerAndModel) {
  LensDatabase db;
  db.cameras = {{"Nikon", "Nikon D700", "Nikon F AF", 1, "NIKON CORPORATION", {"D700"}},
                {"Maker", "Body", "M1", 1.5, std::nullopt, {}},
                {"Other", "Body", "M2", 2, std::nullopt, {}},
                {"Pentax", "K-5", "Pentax KAF2", 1.53, std::nullopt, {"PENTAX K-5"}}};
  // Matches are compared by address, so they must point into db.cameras itself, and the vector
  // must not change between lookup and comparison. This maker matches through the entry's second
  // maker name.
  EXPECT_EQ(db.match_camera("NIKON CORPORATION", "NIKON D700"), &db.cameras[0]);
  EXPECT_EQ(db.match_camera("Nikon", "D700"), &db.cameras[0]);  // through the alias
  EXPECT_EQ(db.match_camera(std::nullopt, "d700"), &db.cameras[0]);
  EXPECT_EQ(db.match_camera("Canon", "Nikon D700"), nullptr);  // maker fits neither way
  EXPECT_EQ(db.match_camera("Other", "Body"), &db.cameras[2]);
  EXPECT_EQ(db.match_camera("", "Body"), &db.cameras[1]);  // every camera qualifies: the first
  EXPECT_EQ(db.match_camera("PENTAX", "K-5"), &db.cameras[3]);
  // The model prefixed with the make matches only through an alias.
  EXPECT_EQ(db.match_camera("PENTAX", "PENTAX K-5"), &db.cameras[3]);
  // A maker alone never selects a camera, even when only one entry has it; a blank model counts as
  // a missing one.
  EXPECT_EQ(db.match_camera("Maker", std::nullopt), nullptr);
  EXPECT_EQ(db.match_camera("Maker", "  "), nullptr);
}

TEST(LensLookups, LensesOfAMountAndByName) {
  LensDatabase db;
  db.cameras = {{"Maker", "Body", "M1", 1.5, std::nullopt, {}},
                {"Maker", "Solo", "S", 2, std::nullopt, {}}};
  Lens b = zoom_24_70();
  b.model = "b lens";
  Lens a = zoom_24_70();
  a.model = "A Lens";
  Lens a_again = zoom_24_70();
  a_again.model = "a lens";  // the same key as "A Lens": file order
  Lens other_mount = zoom_24_70();
  other_mount.mount = "m1";  // mounts compare exactly
  other_mount.model = "Other 35mm";
  Lens solo = zoom_24_70();
  solo.mount = "S";
  solo.model = "Fixed 6mm";
  // The vector holds copies, so expectations refer to positions here: 0 is "b lens", 1 and 2 the
  // equal keys, 3 the "m1" lens, 4 the only "S" lens, 5 the zoom.
  db.lenses = {b, a, a_again, other_mount, solo, zoom_24_70()};
  const Camera* body = &db.cameras[0];
  const auto listed = db.lenses_for(body);
  ASSERT_EQ(listed.size(), 4u);
  // Sorting ignores case, so "A Lens" and "a lens" tie and must keep their stored order, 1 before
  // 2.
  EXPECT_EQ(listed[0], &db.lenses[1]);
  EXPECT_EQ(listed[1], &db.lenses[2]);
  EXPECT_EQ(listed[2], &db.lenses[0]);
  EXPECT_EQ(listed[3], &db.lenses[5]);
  // Without a camera there is no mount to filter by, so all six lenses are listed.
  EXPECT_EQ(db.lenses_for(nullptr).size(), 6u);

  EXPECT_EQ(db.match_lens("ZOOM   24-70MM", body), &db.lenses[5]);
  EXPECT_EQ(db.match_lens("Maker Zoom 24-70mm", body), &db.lenses[5]);  // containment
  EXPECT_EQ(db.match_lens("Other 35mm", body), nullptr);                // another mount
  EXPECT_EQ(db.match_lens("Other 35mm", nullptr), &db.lenses[3]);
  EXPECT_EQ(db.match_lens("", &db.cameras[1]), &db.lenses[4]);  // the mount's only lens
  // M1 has four lenses, so a missing name stays unresolved; the fallback needs a mount with
  // exactly one.
  EXPECT_EQ(db.match_lens(std::nullopt, body), nullptr);
  EXPECT_EQ(db.match_lens("", nullptr), nullptr);

  EXPECT_EQ(db.find_lens("maker zoom  24-70MM"), &db.lenses[5]);
  EXPECT_EQ(db.find_lens("Zoom 24-70mm"), &db.lenses[5]);
  // Unlike match_lens, which accepts containment, find_lens needs the whole model or the whole
  // display name.
  EXPECT_EQ(db.find_lens("Zoom"), nullptr);
}

TEST(LensCalibration, DistortionBetweenRows) {
  Lens l = zoom_24_70();
  auto at47 = l.distortion_at(47);
  ASSERT_TRUE(at47);
  EXPECT_EQ(at47->first, DistortionModel::Poly3);
  // The weight is (47 - 24) / (70 - 24) = 0.5, so the first coefficient is 0.01 + 0.5 * 0.02 =
  // 0.02.
  EXPECT_DOUBLE_EQ(at47->second[0], 0.02);
  EXPECT_DOUBLE_EQ(at47->second[1], 0.03);
  EXPECT_DOUBLE_EQ(at47->second[2], 0.04);
  EXPECT_EQ(l.distortion_at(10)->second,
            (std::array<double, 3>{0.01, 0.02, 0.03}));  // below the rows
  EXPECT_EQ(l.distortion_at(100)->second, (std::array<double, 3>{0.03, 0.04, 0.05}));
  // Rows of different models are not mixed: the nearer is used whole.
  l.distortion[1][1] = 2;
  // 40 is 16 mm from the first row and 30 from the second; 50 is 26 and 20 away, so the choice
  // flips.
  EXPECT_EQ(*l.distortion_at(40),
            (std::pair{DistortionModel::Poly3, std::array<double, 3>{0.01, 0.02, 0.03}}));
  EXPECT_EQ(*l.distortion_at(50),
            (std::pair{DistortionModel::PtLens, std::array<double, 3>{0.03, 0.04, 0.05}}));
  // The model column is a double that is truncated, not rounded: 2.9 still means 2, while 3 names
  // no model and gives an empty result.
  l.distortion[1][1] = 2.9;
  EXPECT_EQ(l.distortion_at(70)->first, DistortionModel::PtLens);
  l.distortion[1][1] = 3;
  EXPECT_FALSE(l.distortion_at(70));
  EXPECT_FALSE(Lens{}.distortion_at(50));
}

TEST(LensCalibration, TcaAndVignetting) {
  Lens l;
  l.tca = {{20, 0, 0, 1, 0, 0, 1}, {40, 0.1, 0.2, 1.2, -0.1, -0.2, 0.8}};
  auto t = l.tca_at(30);
  ASSERT_TRUE(t);
  const std::array<double, 6> half{0.05, 0.1, 1.1, -0.05, -0.1, 0.9};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ((*t)[i], half[i]) << i;
  EXPECT_FALSE(Lens{}.tca_at(30));

  // Rows at distance 10 are ignored once rows at 1000 exist.
  l.vignetting = {{20, 2.8, 10, 9, 9, 9},        {20, 2.8, 1000, -0.4, 0.2, 0},
                  {20, 5.6, 1000, -0.2, 0.1, 0}, {40, 2.8, 1000, -0.6, 0.4, 0},
                  {40, 5.6, 1000, -0.4, 0.2, 0}, {40, 5.6, 10, 9, 9, 9}};
  EXPECT_EQ(*l.vignetting_at(20, 2.8), (std::array<double, 3>{-0.4, 0.2, 0}));
  EXPECT_EQ(*l.vignetting_at(20, 1.4),
            (std::array<double, 3>{-0.4, 0.2, 0}));  // below the apertures
  // The aperture weight is (4.2 - 2.8) / (5.6 - 2.8) = 0.5, giving -0.3 at 20 mm and -0.5 at 40
  // mm, hence -0.4 at 30 mm. A row of nines leaking in from distance 10 would shift this visibly.
  auto mid = l.vignetting_at(30, 4.2);
  ASSERT_TRUE(mid);
  // f/4.2 halfway between f/2.8 and f/5.6 at both 20 and 40 mm, then halfway between those.
  EXPECT_DOUBLE_EQ((*mid)[0], (-0.3 + -0.5) / 2);
  EXPECT_DOUBLE_EQ((*mid)[1], (0.15 + 0.3) / 2);
  EXPECT_FALSE(Lens{}.vignetting_at(30, 4));
}

TEST(LensCalibration, ForPhotoRangeAndCropFactors) {
  LensDatabase db;
  db.cameras = {{"Maker", "Body", "M1", 1.5, std::nullopt, {}}};
  db.lenses = {zoom_24_70()};
  CameraInfo info{"Maker", "Body", "Zoom 24-70mm", 70.4, std::nullopt};
  // Range 24..70 widened by max(0.5, 2 % of 24 = 0.48) = 0.5.
  for (double focal : {70.4, 23.6, 24.0, 47.0}) {
    info.focal_length = focal;
    EXPECT_TRUE(db.for_photo(info)) << focal;
  }
  // The accepted range is 23.5 to 70.5, so 23.4 and 70.6 fall just outside.
  for (double focal : {70.6, 23.4, 300.0}) {
    info.focal_length = focal;
    EXPECT_FALSE(db.for_photo(info)) << focal;
  }
  info.focal_length = std::nullopt;  // never refused for range
  auto c = db.for_photo(info);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->lens, "Maker Zoom 24-70mm");
  // The fixture sets neither value, so 1.0 and 1.5 are what a lens without them yields; the image
  // crop factor comes from the matched camera instead.
  EXPECT_EQ(c->calibration_crop_factor, 1.0);
  EXPECT_EQ(c->calibration_aspect_ratio, 1.5);
  EXPECT_EQ(c->image_crop_factor, 1.5);
  EXPECT_FALSE(c->tca);
  EXPECT_FALSE(c->vignetting);

  // Lens 100..400 mm: margin 2 mm.
  Lens tele = zoom_24_70();
  tele.model = "Tele 100-400mm";
  // The distortion table has only 100 mm and the vignetting table only 400 mm, so neither spans
  // the range alone. The margin is 2 % of 100, so 98.0 is accepted on the boundary and 97.0
  // refused.
  tele.distortion = {{100, 0, 0, 0, 0}};
  tele.vignetting = {{400, 5.6, 1000, 0, 0, 0}};
  tele.crop_factor = 1.6;
  tele.aspect_ratio = 4.0 / 3;
  db.lenses.push_back(tele);
  // This body is not in the database, so the lens is found without a mount filter.
  CameraInfo far{"Maker", "Unknown body", "Tele 100-400mm", 98.0, 8.0};
  auto t = db.for_photo(far);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->calibration_crop_factor, 1.6);
  EXPECT_EQ(t->image_crop_factor, 1.6);  // no camera matched
  EXPECT_EQ(t->calibration_aspect_ratio, 4.0 / 3);
  far.focal_length = 97.0;
  EXPECT_FALSE(db.for_photo(far));
  // 50 mm would suit the zoom, so it is the unmatched name that leaves the result empty.
  EXPECT_FALSE(db.for_photo({"Maker", "Body", "Nothing like it", 50.0, 8.0}));
}

}  // namespace
}  // namespace lensdb_test
