// This classic filters on one photo-like image, laid out as a contact sheet and compared
// with the stored PNG in golden/ within one level of 255. CORVANTHEL_UPDATE_GOLDEN=1 rewrites it;
// look at the rewritten sheet before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "corvanthel_algo/filter_runner.hpp"
#include "corvanthel_codecs/codecs.hpp"

namespace corvanthel_algo {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

constexpr std::int32_t kCellW = 120, kCellH = 90, kGap = 4, kColumns = 6;

// A small landscape: sky gradient, a sun, two hills with texture, a dark tree line and a
// striped field, so that blurs, sharpening, noise and distortions all show.
Surface landscape() {
  Surface s({ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> v;
  for (int y = 0; y < kCellH; ++y)
    for (int x = 0; x < kCellW; ++x) {
      float r = 0.35f + 0.4f * float(y) / kCellH, g = 0.55f + 0.3f * float(y) / kCellH, b = 0.95f;
      const float sx = float(x) - 88, sy = float(y) - 22;
      if (sx * sx + sy * sy < 120) r = 1.0f, g = 0.9f, b = 0.4f;
      const float hill = 55 + 10 * std::sin(float(x) * 0.07f) + 0.004f * float((x - 40) * (x - 40));
      if (float(y) > hill) {
        r = 0.2f + 0.1f * std::sin(float(x * 3 + y * 5));
        g = 0.5f + 0.15f * std::sin(float(x * x + y) * 0.05f);
        b = 0.15f;
      }
      if (y > 72) {
        const bool stripe = ((x + y) / 6) % 2 == 0;
        r = stripe ? 0.85f : 0.6f, g = stripe ? 0.7f : 0.45f, b = 0.2f;
      }
      if (x > 10 && x < 30 && y > 35 && y < 60 && (x - 20) * (x - 20) * 2 < (y - 35) * 4)
        r = 0.05f, g = 0.25f, b = 0.08f;
      v.insert(v.end(), {r, g, b, 1.0f});
    }
  s.write_region({0, 0, kCellW, kCellH}, v);
  return s;
}

std::vector<FilterParams> sheet_filters(const Surface& source) {
  Image map = Image::read(source, {0, 0, kCellW, kCellH});
  auto shared = std::make_shared<const Image>(std::move(map));
  return {
      {FilterParams::GaussianBlur{2}},
      {FilterParams::GaussianBlur{6}},
      {FilterParams::BoxBlur{3}},
      {FilterParams::BoxBlur{8}},
      {FilterParams::UnsharpMask{250, 2, 0}},
      {FilterParams::SmartSharpen{300, 1.5f, 30}},
      {FilterParams::HighPass{3}},
      {FilterParams::AddNoise{30, Distribution::Uniform, false, 1}},
      {FilterParams::AddNoise{30, Distribution::Gaussian, true, 2}},
      {FilterParams::Median{3}},
      {FilterParams::DustAndScratches{3, 30}},
      {FilterParams::Solarize{}},
      {FilterParams::Invert{}},
      {FilterParams::Twirl{200}},
      {FilterParams::Pinch{80}},
      {FilterParams::Spherize{100, SpherizeMode::Normal}},
      {FilterParams::Wave{4, 20, 60, 2, 6, WaveType::Sine, UndefinedAreas::Repeat, 7}},
      {FilterParams::Ripple{300, RippleSize::Large}},
      {FilterParams::PolarCoordinates{PolarMode::RectangularToPolar}},
      {FilterParams::Displace{6, 6, true, UndefinedAreas::Repeat, shared}},
      {FilterParams::Shear{{{0, -0.3f}, {0.5f, 0.2f}, {1, -0.1f}}, UndefinedAreas::Wrap}},
      {FilterParams::ZigZag{60, 6, ZigZagStyle::PondRipples}},
  };
}

// The sheet as 8-bit RGBA: the source first, then every filter, row by row.
std::vector<std::uint8_t> draw_sheet(std::uint32_t& width, std::uint32_t& height) {
  const Surface source = landscape();
  const Rect cell{0, 0, kCellW, kCellH};
  std::vector<Surface> cells{source};
  for (const FilterParams& p : sheet_filters(source))
    cells.push_back(apply_tiled(source, p, cell, cell, nullptr, 64, cell));
  const std::int32_t rows = (std::int32_t(cells.size()) + kColumns - 1) / kColumns;
  width = std::uint32_t(kColumns * (kCellW + kGap) + kGap);
  height = std::uint32_t(rows * (kCellH + kGap) + kGap);
  std::vector<std::uint8_t> px(std::size_t(width) * height * 4, 255);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::vector<std::array<std::uint8_t, 4>> rgba(std::size_t(kCellW * kCellH));
    cells[i].read_rgba8_into(cell, rgba);
    const std::size_t ox = std::size_t(kGap + std::int32_t(i) % kColumns * (kCellW + kGap));
    const std::size_t oy = std::size_t(kGap + std::int32_t(i) / kColumns * (kCellH + kGap));
    for (std::size_t y = 0; y < std::size_t(kCellH); ++y)
      for (std::size_t x = 0; x < std::size_t(kCellW); ++x)
        for (std::size_t c = 0; c < 4; ++c)
          px[((oy + y) * width + ox + x) * 4 + c] = rgba[y * std::size_t(kCellW) + x][c];
  }
  return px;
}

TEST(ContactSheetTest, MatchesTheStoredSheet) {
  std::uint32_t w = 0, h = 0;
  const std::vector<std::uint8_t> sheet = draw_sheet(w, h);
  const std::filesystem::path path = "golden/filters_contact_sheet.png";
  if (std::getenv("CORVANTHEL_UPDATE_GOLDEN")) {
    auto raw = corvanthel_codecs::Image::from_raw(w, h, corvanthel_codecs::ChannelLayout::Rgba,
                                                  corvanthel_codecs::SampleType::U8, sheet);
    ASSERT_TRUE(raw.has_value());
    auto png = corvanthel_codecs::encode(*raw, corvanthel_codecs::Format::Png, {});
    ASSERT_TRUE(png.has_value());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto stored = corvanthel_codecs::decode(bytes);
  ASSERT_TRUE(stored.has_value()) << path << " is missing (CORVANTHEL_UPDATE_GOLDEN=1 writes it)";
  ASSERT_EQ(stored->width, w);
  ASSERT_EQ(stored->height, h);
  ASSERT_EQ(stored->layout, corvanthel_codecs::ChannelLayout::Rgba);
  int worst = 0;
  for (std::size_t i = 0; i < sheet.size(); ++i)
    worst = std::max(worst, std::abs(int(sheet[i]) - int(stored->data[i])));
  EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace corvanthel_algo
