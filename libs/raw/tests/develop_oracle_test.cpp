// Developed images against LibRaw's dcraw_emu on a smooth written DNG: white balance as shot,
// ProPhoto output, linear 16-bit (-w -o 4 -4), by bilinear (-q 0) and AHD (-q 3), with the
// white level as the file gives it (-c 0: LibRaw otherwise lowers it to the data's maximum). Ours
// are gamma 1.8 encoded and are compared in linear light after undoing that curve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corvanthel_raw/develop.hpp"
#include "dng_writer.hpp"

namespace {

using corvanthel_raw::testing::DngSpec;
using corvanthel_raw::testing::Field;
using corvanthel_raw::testing::TiffWriter;

// A signed rational matrix field in thousandths.
Field srational_matrix(const TiffWriter& w, std::uint16_t tag, const std::array<double, 9>& m) {
  Field f{tag, 10, 9, {}};
  for (const double v : m) {
    const auto bytes = w.ints(
        {static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 1000))), 1000}, 4);
    f.data.insert(f.data.end(), bytes.begin(), bytes.end());
  }
  return f;
}

// XYZ to linear sRGB (D65): the camera of these files sees linear sRGB, so that its colour
// matrix, calibrated under D65, has a known inverse.
constexpr std::array<double, 9> kXyzToSrgb = {3.2406, -1.5372, -0.4986, -0.9689, 1.8758,
                                              0.0415, 0.0557,  -0.2040, 1.0570};

// dcraw_emu's 16-bit PPM of `dng` with `args`, as linear values 0..1; empty when it fails.
std::vector<double> dcraw_emu(const std::vector<std::uint8_t>& dng, const std::string& args,
                              std::uint32_t& width, std::uint32_t& height) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("corvanthel_develop_oracle_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "scene.dng";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(dng.data()), std::streamsize(dng.size()));
  const std::string command = "dcraw_emu " + args + " '" + file.string() + "' > /dev/null 2>&1";
  std::vector<double> out;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(file.string() + ".ppm", std::ios::binary);
    std::string magic;
    unsigned top = 0;
    in >> magic >> width >> height >> top;
    in.get();
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), {});
    if (magic == "P6" && top == 65535 && data.size() == std::size_t{width} * height * 6)
      for (std::size_t i = 0; i < data.size(); i += 2)
        out.push_back(double(std::uint8_t(data[i]) << 8 | std::uint8_t(data[i + 1])) / 65535.0);
  }
  std::filesystem::remove_all(dir);
  return out;
}

TEST(DevelopOracle, SmoothSceneAgreesWithDcrawEmu) {
  // A 96 × 64 RGGB mosaic of a smooth grey ramp as the camera sees it under the as-shot
  // neutral (0.5, 1, 2/3), 14 bits over a black of 512. Balanced, it is grey, which both
  // pipelines carry to equal ProPhoto channels whatever white adaptation they choose; the
  // balance, the levels, the matrix, the exposure and the demosaicing are what is compared.
  const std::uint32_t w = 96, h = 64;
  const double neutral[3] = {0.5, 1.0, 2.0 / 3.0};
  std::vector<std::uint16_t> mosaic;
  const auto cfa = corvanthel_raw::Cfa::bayer("RGGB");
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const double grey = 0.05 + 0.9 * (x + 0.5 * y) / (w + 0.5 * h);
      const auto c = corvanthel_raw::develop::cfa_colour(*cfa, x, y);
      mosaic.push_back(
          static_cast<std::uint16_t>(512 + std::lround(grey * neutral[c] * (16383 - 512))));
    }
  TiffWriter tw(true);
  DngSpec spec;
  spec.width = w, spec.height = h;
  spec.raw_fields = {tw.shorts(50714, {512}), tw.shorts(50717, {16383})};
  // XYZ to camera: the inverse of linear sRGB's D65 matrix, calibrated under D65.
  spec.ifd0_fields = {srational_matrix(tw, 50721, kXyzToSrgb), tw.shorts(50778, {21}),
                      tw.rationals(50728, {1, 2, 1, 1, 2, 3})};
  const std::vector<std::uint8_t> dng = corvanthel_raw::testing::write_dng(spec, mosaic);
  const auto sensor = corvanthel_raw::decode(dng, corvanthel_raw::kImportLimits);
  ASSERT_TRUE(sensor) << sensor.error();

  const struct {
    corvanthel_raw::DemosaicMethod method;
    const char* quality;
  } methods[] = {{corvanthel_raw::DemosaicMethod::Bilinear, "0"},
                 {corvanthel_raw::DemosaicMethod::Ahd, "3"}};
  for (const auto& m : methods) {
    std::uint32_t pw = 0, ph = 0;
    const std::vector<double> peer =
        dcraw_emu(dng, std::string("-c 0 -w -o 4 -4 -q ") + m.quality, pw, ph);
    ASSERT_FALSE(peer.empty()) << "dcraw_emu failed";
    corvanthel_raw::develop::DevelopSettings settings;
    settings.demosaic = m.method;
    const auto ours = corvanthel_raw::develop::develop_sensor(*sensor, settings);
    ASSERT_TRUE(ours) << ours.error();
    ASSERT_EQ(std::pair(pw, ph), std::pair(ours->width, ours->height));
    // Away from a border of 4 pixels, where the two treat edges differently, the mean linear
    // difference stays under 0.5 % of full scale and the largest under 1.5 %.
    double sum = 0, worst = 0;
    std::size_t n = 0;
    for (std::uint32_t y = 4; y + 4 < h; ++y)
      for (std::uint32_t x = 4; x + 4 < w; ++x)
        for (std::size_t k = 0; k < 3; ++k) {
          const std::size_t i = (std::size_t{y} * w + x) * 3 + k;
          const double lin = std::pow(ours->pixels[i] / 65535.0, 1.8);
          const double d = std::abs(lin - peer[i]);
          sum += d, worst = std::max(worst, d), ++n;
          // And the known scene itself: the balanced grey, exactly scaled.
          const double grey = 0.05 + 0.9 * (x + 0.5 * y) / (w + 0.5 * h);
          EXPECT_NEAR(lin, grey, 0.003) << x << " " << y;
        }
    EXPECT_LT(sum / double(n), 0.005) << m.quality;
    EXPECT_LT(worst, 0.015) << m.quality;
  }
}

// 3 × 3 helpers of the exact computation below, written apart from the library's.
using M3 = std::array<std::array<double, 3>, 3>;
using V3 = std::array<double, 3>;

M3 m3_product(const M3& a, const M3& b) {
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

V3 m3_apply(const M3& m, const V3& v) {
  V3 r{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) r[i] += m[i][k] * v[k];
  return r;
}

M3 m3_inverse(const M3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // The cofactor of (j, i), by cyclic indices.
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
      r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
    }
  return r;
}

M3 m3_diagonal(const V3& v) { return {{{v[0], 0, 0}, {0, v[1], 0}, {0, 0, v[2]}}}; }

// A uniform patch of balanced camera colour `colour` shot under a light whose camera neutral is
// `neutral`: a 32 × 32 RGGB DNG with the sRGB camera's D65 matrix, 14 bits over a black of 512.
std::vector<std::uint8_t> patch_dng(const V3& neutral, const V3& colour) {
  const std::uint32_t w = 32, h = 32;
  const auto cfa = corvanthel_raw::Cfa::bayer("RGGB");
  std::vector<std::uint16_t> mosaic;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto c = corvanthel_raw::develop::cfa_colour(*cfa, x, y);
      mosaic.push_back(static_cast<std::uint16_t>(
          512 + std::lround(std::min(1.0, colour[c] * neutral[c]) * (16383 - 512))));
    }
  TiffWriter tw(true);
  const auto millionths = [](double v) { return std::uint64_t(std::lround(v * 1e6)); };
  DngSpec spec;
  spec.width = w, spec.height = h;
  spec.raw_fields = {tw.shorts(50714, {512}), tw.shorts(50717, {16383})};
  spec.ifd0_fields = {srational_matrix(tw, 50721, kXyzToSrgb), tw.shorts(50778, {21}),
                      tw.rationals(50728, {millionths(neutral[0]), 1000000, millionths(neutral[1]),
                                           1000000, millionths(neutral[2]), 1000000})};
  return corvanthel_raw::testing::write_dng(spec, mosaic);
}

TEST(DevelopOracle, SaturatedPatchesFollowTheDngModelWhereDcrawEmuBalancesInCameraSpace) {
  // Which stage makes saturated colours differ from dcraw_emu's. Both pipelines share the
  // camera matrix, the clipping of balanced values at white, the sRGB-to-ProPhoto path (LibRaw's
  // fixed matrix is Bradford-adapted D65 to D50, as ours is) and the output curve; under a
  // light whose neutral is the camera's response to D65 they agree on every patch. They part in
  // the white adaptation: dcraw_emu scales the camera channels by the as-shot multipliers and
  // then applies the D65 matrix whatever the light (its result does not depend on the neutral),
  // while the DNG colour model finds the light's white from the neutral and adapts it to D50 in
  // Bradford's cone space. Away from D65 the two differ by several percent on saturated
  // patches, and ours is the DNG model's exact value.
  //
  // The oracles, computed here from published values: the DNG model on the file's matrix (as
  // written, in thousandths) and LibRaw's camera-space balance; XYZ D50 to ProPhoto RGB and
  // Bradford's cone matrix as published.
  const M3 bradford = {
      {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
  const M3 to_prophoto = {{{1.3459433, -0.2556075, -0.0511118},
                           {-0.5445989, 1.5081673, 0.0205351},
                           {0.0, 0.0, 1.2118128}}};
  M3 xyz_to_camera{};
  for (int i = 0; i < 9; ++i) xyz_to_camera[i / 3][i % 3] = std::round(kXyzToSrgb[i] * 1000) / 1000;
  const M3 camera_to_xyz = m3_inverse(xyz_to_camera);
  const V3 d50 = {0.9642, 1.0, 0.8249};
  const auto dng_model = [&](const V3& neutral, const V3& colour) {
    V3 white = m3_apply(camera_to_xyz, neutral);
    for (double& v : white) v /= m3_apply(camera_to_xyz, neutral)[1];
    const V3 from = m3_apply(bradford, white), to = m3_apply(bradford, d50);
    const M3 adapt = m3_product(
        m3_inverse(bradford),
        m3_product(m3_diagonal({to[0] / from[0], to[1] / from[1], to[2] / from[2]}), bradford));
    M3 m = m3_product(adapt, m3_product(camera_to_xyz, m3_diagonal(neutral)));
    const double luminance = m[1][0] + m[1][1] + m[1][2];
    for (auto& row : m)
      for (double& v : row) v /= luminance;
    return m3_apply(m3_product(to_prophoto, m), colour);
  };
  // LibRaw's camera-space balance: with this camera the balanced channels are linear sRGB, taken
  // to ProPhoto by the D65 path whatever the neutral.
  const auto camera_space = [&](const V3&, const V3& colour) {
    const M3 srgb_to_xyz = m3_inverse(xyz_to_camera);
    V3 d65 = m3_apply(srgb_to_xyz, {1, 1, 1});
    for (double& v : d65) v /= m3_apply(srgb_to_xyz, {1, 1, 1})[1];
    const V3 from = m3_apply(bradford, d65), to = m3_apply(bradford, d50);
    const M3 adapt = m3_product(
        m3_inverse(bradford),
        m3_product(m3_diagonal({to[0] / from[0], to[1] / from[1], to[2] / from[2]}), bradford));
    return m3_apply(m3_product(to_prophoto, m3_product(adapt, srgb_to_xyz)), colour);
  };
  const V3 d65_neutral = m3_apply(xyz_to_camera, {0.9505, 1.0, 1.0891});
  const V3 neutrals[] = {d65_neutral, {0.5, 1.0, 2.0 / 3.0}, {0.8, 1.0, 0.6}};
  const V3 colours[] = {{0.8, 0.1, 0.05}, {0.1, 0.6, 0.1}, {0.05, 0.1, 0.7}, {1.0, 0.2, 0.1}};
  double widest_gap = 0;
  for (const V3& neutral : neutrals)
    for (const V3& colour : colours) {
      const std::vector<std::uint8_t> dng = patch_dng(neutral, colour);
      const auto sensor = corvanthel_raw::decode(dng, corvanthel_raw::kImportLimits);
      ASSERT_TRUE(sensor) << sensor.error();
      corvanthel_raw::develop::DevelopSettings settings;
      settings.demosaic = corvanthel_raw::DemosaicMethod::Bilinear;
      const auto ours = corvanthel_raw::develop::develop_sensor(*sensor, settings);
      ASSERT_TRUE(ours) << ours.error();
      std::uint32_t pw = 0, ph = 0;
      const std::vector<double> peer = dcraw_emu(dng, "-c 0 -w -o 4 -4 -q 0", pw, ph);
      ASSERT_EQ(peer.size(), ours->pixels.size()) << "dcraw_emu failed";
      const bool d65 = &neutral == &neutrals[0];
      const V3 model = dng_model(neutral, colour), balanced = camera_space(neutral, colour);
      const std::size_t at = (16 * 32 + 16) * 3;  // inside the uniform patch
      for (std::size_t k = 0; k < 3; ++k) {
        const double lin = std::pow(ours->pixels[at + k] / 65535.0, 1.8);
        const std::string where = "neutral " + std::to_string(neutral[0]) + " " +
                                  std::to_string(neutral[2]) + ", channel " + std::to_string(k);
        EXPECT_NEAR(lin, model[k], 0.0015) << where;
        EXPECT_NEAR(peer[at + k], balanced[k], 0.0015) << where;
        if (d65) {
          EXPECT_NEAR(lin, peer[at + k], 0.0015) << where;
        }
        widest_gap = std::max(widest_gap, std::abs(lin - peer[at + k]));
      }
    }
  // Within 0.15 % of full scale (the 14-bit samples, LibRaw's six-decimal matrix); away from D65
  // the two adaptations part by far more.
  EXPECT_GT(widest_gap, 0.05);
}

}  // namespace
