// "paint.magicEraser" with anti-aliasing off on opaque pictures over more than one tile: the
// pixels it erases are exactly OpenCV's flood fill from the same seed (fixed range, 4-connected,
// the tolerance as both differences) or, not contiguous, `inRange` around the seed's colour.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace paint_magic_eraser_opencv_test {
namespace {

using namespace testing;

// A w × h opaque picture of random blocks of a few pixels, close enough in colour that the
// tolerance matters: straight RGBA working values, and the same pixels as OpenCV's BGR.
struct EraserCvPicture {
  int w, h;
  std::vector<float> rgba;
  cv::Mat bgr;
  EraserCvPicture(int width, int height, std::mt19937& rng)
      : w(width), h(height), bgr(height, width, CV_8UC3) {
    const int block = 2 + int(rng() % 6), bw = w / block + 1;
    std::vector<std::array<std::uint8_t, 3>> colours(std::size_t(bw * (h / block + 1)));
    for (auto& c : colours)
      c = {std::uint8_t(rng() % 48), std::uint8_t(90 + rng() % 48), std::uint8_t(rng() % 200)};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto& c = colours[std::size_t((y / block) * bw + x / block)];
        rgba.insert(rgba.end(), {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f});
        bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(c[2], c[1], c[0]);
      }
  }
};

// OpenCV's region from the seed: the flood fill's mask, or `inRange` around the seed's colour.
cv::Mat eraser_cv_region(const cv::Mat& bgr, int sx, int sy, int t, bool contiguous) {
  if (!contiguous) {
    const cv::Vec3b c = bgr.at<cv::Vec3b>(sy, sx);
    cv::Mat out;
    cv::inRange(bgr, cv::Scalar(c[0] - t, c[1] - t, c[2] - t),
                cv::Scalar(c[0] + t, c[1] + t, c[2] + t), out);
    return out;
  }
  cv::Mat mask = cv::Mat::zeros(bgr.rows + 2, bgr.cols + 2, CV_8UC1);
  cv::floodFill(bgr, mask, cv::Point(sx, sy), cv::Scalar(), nullptr, cv::Scalar(t, t, t),
                cv::Scalar(t, t, t),
                4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
  return mask(cv::Rect(1, 1, bgr.cols, bgr.rows)).clone();
}

struct EraserCvCount {
  std::size_t erased = 0, partial = 0, differ = 0;
};

// Erased (alpha 0), partly erased and differing pixels of the layer's RGBA bytes against `region`.
EraserCvCount eraser_cv_compare(const std::vector<std::uint8_t>& after, const cv::Mat& region) {
  EraserCvCount n;
  for (int y = 0; y < region.rows; ++y)
    for (int x = 0; x < region.cols; ++x) {
      const std::uint8_t alpha =
          after[(std::size_t(y) * std::size_t(region.cols) + std::size_t(x)) * 4 + 3];
      n.erased += alpha == 0;
      n.partial += alpha != 0 && alpha != 255;
      n.differ += (alpha == 0) != (region.at<std::uint8_t>(y, x) != 0);
    }
  return n;
}

TEST(MagicEraserPeer, ErasedPixelsEqualOpenCvFloodFillAndInRange) {
  std::mt19937 rng(108);
  // 4.9995 counts as 5.
  const std::pair<const char*, int> tolerances[] = {{"0", 0}, {"4.9995", 5}, {"32", 32}};
  for (int trial = 0; trial < 6; ++trial) {
    // Over more than one tile, so that the region crosses tile edges.
    const EraserCvPicture picture(260 + int(rng() % 60), 257 + int(rng() % 40), rng);
    const int sx = int(rng() % unsigned(picture.w)), sy = int(rng() % unsigned(picture.h));
    const auto [tolerance, t] = tolerances[trial % 3];
    for (const bool contiguous : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "trial " << trial << " contiguous " << contiguous);
      Document doc = Document::with_background(
          "Doc", std::uint32_t(picture.w), std::uint32_t(picture.h), ColorMode::Rgb,
          SampleType::U8, corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
      Surface surface(kRgba8);
      surface.write_region(Rect{0, 0, picture.w, picture.h}, picture.rgba);
      doc.layers.push_back(Layer("Picture", LayerContent::raster(std::move(surface))));
      Session s;
      s.add_document(std::move(doc), std::nullopt);
      run(s, "paint.magicEraser",
          "{\"x\": " + std::to_string(sx) + ", \"y\": " + std::to_string(sy) +
              ", \"tolerance\": " + tolerance + ", \"antiAlias\": false, \"contiguous\": " +
              (contiguous ? "true" : "false") + "}");
      const EraserCvCount n = eraser_cv_compare(
          s.active_doc()->doc->layers[1].content.as_raster()->to_interleaved(
              Rect{0, 0, picture.w, picture.h}),
          eraser_cv_region(picture.bgr, sx, sy, t, contiguous));
      EXPECT_GT(n.erased, 0u);
      // Anti-aliasing is off: a pixel is erased whole or left opaque.
      EXPECT_EQ(n.partial, 0u);
      EXPECT_EQ(n.differ, 0u);
    }
  }
}

}  // namespace
}  // namespace paint_magic_eraser_opencv_test
}  // namespace corvanthel_engine
