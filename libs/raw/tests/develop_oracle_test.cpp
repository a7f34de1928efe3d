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
  spec.ifd0_fields = {
      srational_matrix(
          tw, 50721, {3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570}),
      tw.shorts(50778, {21}), tw.rationals(50728, {1, 2, 1, 1, 2, 3})};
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

}  // namespace
