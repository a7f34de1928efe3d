// The lens map against Lensfun's modifier: every lens of the generated database that has
// distortion, TCA or vignetting rows, at three of its calibrated focal lengths on a 6000 × 4000
// frame, with the same calibration handed to both.
#include <gtest/gtest.h>
#include <lensfun.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corvanthel_algo/lens.hpp"
#include "corvanthel_engine/records/lens.hpp"

namespace lens_models_test {
namespace {

namespace lens = corvanthel_algo::lens;
namespace lensdb = corvanthel_algo::lensdb;

// A Lensfun lens holding exactly one calibration at `focal` (aperture 8, distance 1000).
struct LensfunLens {
  lfLens lens;
  LensfunLens(const lensdb::Calibration& c, double focal) {
    lens.SetMaker("Test");
    lens.SetModel("Test");
    lens.CropFactor = static_cast<float>(c.calibration_crop_factor);
    lens.AspectRatio = static_cast<float>(c.calibration_aspect_ratio);
    lens.Type = LF_RECTILINEAR;
    const auto f = static_cast<float>(focal);
    if (c.distortion) {
      const auto& [model, k] = *c.distortion;
      const lfDistortionModel m = model == lensdb::DistortionModel::Poly3   ? LF_DIST_MODEL_POLY3
                                  : model == lensdb::DistortionModel::Poly5 ? LF_DIST_MODEL_POLY5
                                                                            : LF_DIST_MODEL_PTLENS;
      lfLensCalibDistortion d{m, f, {float(k[0]), float(k[1]), float(k[2])}};
      lens.AddCalibDistortion(&d);
    }
    if (c.tca) {
      const auto& [red, blue] = *c.tca;  // each k2, k1, k0
      lfLensCalibTCA t{LF_TCA_MODEL_POLY3, f,
                       {float(red[2]), float(blue[2]), float(red[1]), float(blue[1]), float(red[0]),
                        float(blue[0])}};
      lens.AddCalibTCA(&t);
    }
    if (c.vignetting) {
      const auto& v = *c.vignetting;
      lfLensCalibVignetting g{LF_VIGNETTING_MODEL_PA, f, 8.0f, 1000.0f,
                              {float(v[0]), float(v[1]), float(v[2])}};
      lens.AddCalibVignetting(&g);
    }
  }
};

struct Worst {
  double error = 0.0;
  std::string where;
  void note(double e, const std::string& what) {
    if (e > error) error = e, where = what;
  }
};

TEST(LensModels, AgreeWithLensfunOverTheGeneratedDatabase) {
#ifndef CORVANTHEL_LENS_DATABASE
  GTEST_SKIP() << "no generated lens database: the package liblensfun-data-v1 is not installed";
#else
  std::ifstream in(CORVANTHEL_LENS_DATABASE, std::ios::binary);
  ASSERT_TRUE(in) << CORVANTHEL_LENS_DATABASE;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto db = corvanthel_engine::records::read_lens_database(text);
  ASSERT_TRUE(db);

  // Our corrected point (X, Y) lies X − 3000 from the centre of a 6000-pixel-wide frame. Lensfun
  // measures from ((width − 1) / 2) and normalises by width − 1, so its frame is one pixel larger
  // and its pixel index X is the same point.
  constexpr int kW = 6000, kH = 4000;
  Worst base, red, blue, gain;
  std::size_t lenses = 0, points = 0;
  for (const lensdb::Lens& l : db->lenses) {
    if (l.distortion.empty() && l.tca.empty() && l.vignetting.empty()) continue;
    ++lenses;
    std::vector<double> focals;
    for (const auto& r : l.distortion) focals.push_back(r[0]);
    for (const auto& r : l.tca) focals.push_back(r[0]);
    for (const auto& r : l.vignetting) focals.push_back(r[0]);
    std::ranges::sort(focals);
    focals.erase(std::unique(focals.begin(), focals.end()), focals.end());
    const std::vector<double> chosen{focals.front(), focals[focals.size() / 2], focals.back()};
    for (const double focal : chosen) {
      lensdb::Calibration cal = l.calibration(std::nullopt, focal, 8.0);
      // Lensfun blends rows by its own splines: hand both sides the calibration at this focal
      // length only.
      const LensfunLens lf(cal, focal);
      const auto crop = static_cast<float>(cal.image_crop_factor);
      lfModifier full(&lf.lens, crop, kW + 1, kH + 1);
      full.Initialize(&lf.lens, LF_PF_F32, static_cast<float>(focal), 8.0f, 1000.0f, 1.0f,
                      LF_RECTILINEAR, LF_MODIFY_DISTORTION | LF_MODIFY_VIGNETTING, false);
      // Lensfun scales a colour channel about the centre after the distortion, the map before
      // it (the red and blue factors are taken at the corrected point's radius): the colour
      // channels are compared with the distortion off on both sides.
      lfModifier fringes(&lf.lens, crop, kW + 1, kH + 1);
      fringes.Initialize(&lf.lens, LF_PF_F32, static_cast<float>(focal), 8.0f, 1000.0f, 1.0f,
                         LF_RECTILINEAR, LF_MODIFY_TCA, false);
      lens::LensCorrection c;
      c.profile = lens::LensProfile{cal.lens, cal, {}};
      const lens::LensMap map(c, {0, 0, kW, kH});
      c.correct_distortion = c.correct_vignette = false;
      const lens::LensMap tca_map(c, {0, 0, kW, kH});
      for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 6; ++i) {
          const double x = std::min(i * 1000.0, kW - 1.0), y = std::min(j * 1000.0, kH - 1.0);
          const auto s = map.sample(x, y);
          const auto t = tca_map.sample(x, y);
          ASSERT_TRUE(s && t);
          float geo[2] = {float(x), float(y)}, sub[6];
          if (cal.distortion) {
            ASSERT_TRUE(full.ApplyGeometryDistortion(float(x), float(y), 1, 1, geo));
          }
          if (!cal.tca || !fringes.ApplySubpixelDistortion(float(x), float(y), 1, 1, sub))
            for (int k = 0; k < 3; ++k) sub[2 * k] = float(x), sub[2 * k + 1] = float(y);
          float pixel[3] = {1.0f, 1.0f, 1.0f};
          full.ApplyColorModification(pixel, float(x), float(y), 1, 1, LF_CR_3(RED, GREEN, BLUE),
                                      int(sizeof pixel));
          const std::string what = cal.lens + " at " + std::to_string(focal) + " mm, (" +
                                   std::to_string(x) + ", " + std::to_string(y) + ")";
          base.note(std::hypot(s->base.x - geo[0], s->base.y - geo[1]), what);
          red.note(std::hypot(t->red.x - sub[0], t->red.y - sub[1]), what);
          blue.note(std::hypot(t->blue.x - sub[4], t->blue.y - sub[5]), what);
          // Where the lens's vignetting factor falls to 0.25 or below (Lensfun's gain 4 or more,
          // or negative) the map caps the gain at 4.
          const double want = pixel[1] > 0.0f && pixel[1] < 4.0f ? pixel[1] : 4.0;
          gain.note(std::abs(s->gain - want), what);
          ++points;
        }
    }
  }
  std::printf("lens models: %zu lenses, %zu points; worst base %.4g px (%s), red %.4g px (%s), "
              "blue %.4g px (%s), gain %.3g (%s)\n",
              lenses, points, base.error, base.where.c_str(), red.error, red.where.c_str(),
              blue.error, blue.where.c_str(), gain.error, gain.where.c_str());
  EXPECT_GT(lenses, 500u);
  EXPECT_LT(base.error, 0.02) << base.where;
  EXPECT_LT(red.error, 0.02) << red.where;
  EXPECT_LT(blue.error, 0.02) << blue.where;
  EXPECT_LT(gain.error, 1e-4) << gain.where;
#endif
}

}  // namespace
}  // namespace lens_models_test
