#include "corvanthel_algo/segment/grabcut.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <functional>

#include "corvanthel_algo/selection.hpp"
#include "region_iou.hpp"
#include "test_surfaces.hpp"
#include "thread_counts.hpp"

namespace corvanthel_algo::segment::grabcut {
namespace grabcut_test {
namespace {

using corvanthel_algo::test_support::CountingSampler;
using corvanthel_algo::test_support::hash01;
using corvanthel_algo::test_support::region_iou;
using corvanthel_algo::test_support::surface_of;

struct Disc {
  double cx, cy, r;
  bool operator()(double x, double y) const { return std::hypot(x - cx, y - cy) <= r; }
};

using Painter = std::function<Rgb(int, int)>;

// Textured grounds of different kinds, and the disc's own flat colour over them.
Painter disc_on(Disc disc, Rgb colour, int ground) {
  return [=](int x, int y) -> Rgb {
    if (disc(x + 0.5, y + 0.5)) return colour;
    const float n = hash01(x, y);
    switch (ground) {
      case 0: {  // diagonal blue-green texture
        const float t = float((x * 7 + y * 13) % 11) / 40.0f;
        return {0.15f + t, 0.45f, 0.5f + t / 2};
      }
      case 1:  // dark stripes with noise
        return (x / 6) % 2 ? Rgb{0.1f + 0.1f * n, 0.1f, 0.2f} : Rgb{0.3f, 0.25f + 0.1f * n, 0.35f};
      default:  // light speckled ground
        return {0.75f + 0.2f * n, 0.8f + 0.15f * n, 0.7f + 0.2f * hash01(y, x)};
    }
  };
}

TEST(ObjectSelectionTest, DiscsOnTexturedGrounds) {
  struct Case {
    Disc disc;
    Rgb colour;
    int ground;
    Rect rect;  // the user's rectangle around the disc
  };
  const Case cases[] = {
      {{150, 110, 60}, {0.8f, 0.25f, 0.2f}, 0, {80, 40, 222, 182}},
      {{200, 130, 45}, {0.9f, 0.85f, 0.1f}, 1, {140, 70, 260, 190}},
      {{120, 150, 70}, {0.2f, 0.15f, 0.3f}, 2, {40, 70, 200, 230}},
      {{160, 120, 60}, {0.2f, 0.6f, 0.2f}, 2, {0, 0, 320, 240}},  // the whole picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ground);
    const auto surface = surface_of(320, 240, disc_on(c.disc, c.colour, c.ground));
    const SurfaceSampler sampler(surface);
    const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight([&] {
      return object_select(sampler, Rect{0, 0, 320, 240}, c.rect, 160000);
    });
    ASSERT_TRUE(one);
    EXPECT_EQ(one, eight);
    EXPECT_GE(region_iou(*one, 320, 240, c.disc), 0.97);
    // A smaller budget works on a reduced picture and still finds the disc.
    const auto reduced = object_select(sampler, Rect{0, 0, 320, 240}, c.rect, 8000);
    ASSERT_TRUE(reduced);
    EXPECT_GE(region_iou(*reduced, 320, 240, c.disc), 0.95);
  }
}

TEST(ObjectSelectionTest, ThinRectanglesSelectNothingWithoutReading) {
  const auto surface = surface_of(60, 40, disc_on({30, 20, 10}, {1, 0, 0}, 0));
  const SurfaceSampler inner(surface);
  struct Case {
    Rect rect;
    bool reads;
  };
  const Case cases[] = {
      {{10, 10, 11, 30}, false},                             // one pixel wide
      {{10, 10, 40, 11}, false},                             // one pixel high
      {{-50, -50, -10, -10}, false},                         // outside the bounds
      {{59, 5, INT32_MAX, 30}, false},                       // one pixel wide once clipped
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, true},  // everything
      {{10, 10, 12, 30}, true},                              // two pixels wide
  };
  for (const Case& c : cases) {
    CountingSampler sampler(inner);
    const auto r = object_select(sampler, Rect{0, 0, 60, 40}, c.rect, 160000);
    EXPECT_EQ(sampler.read > 0, c.reads) << c.rect.x0 << " " << c.rect.x1;
    if (!c.reads) {
      EXPECT_FALSE(r);
    }
    if (r) {
      EXPECT_TRUE((Rect{0, 0, 60, 40}).contains(r->rect));
    }
  }
  EXPECT_FALSE(object_select(inner, Rect{}, Rect{0, 0, 60, 40}, 160000));
}

TEST(ObjectSelectionTest, FrameWhenTheRectangleCoversTheWorkingImage) {
  // The frame is ⌊⌊min(w, h)/2⌋/25⌋ working pixels thick, at least 1.
  struct Case {
    std::size_t w, h, frame;
  };
  const Case cases[] = {{40, 30, 1},   {120, 99, 1},  {100, 130, 2}, {149, 300, 2},
                        {150, 150, 3}, {260, 199, 3}, {3, 3, 1}};
  for (const Case& c : cases) {
    const Rect work{0, 0, std::int32_t(c.w), std::int32_t(c.h)};
    const auto tri = rect_trimap(work, work, 1, c.w, c.h);
    for (std::size_t i = 0; i < c.h; ++i)
      for (std::size_t j = 0; j < c.w; ++j) {
        const bool frame = i < c.frame || j < c.frame || i + c.frame >= c.h || j + c.frame >= c.w;
        ASSERT_EQ(tri[i * c.w + j], frame ? kBackground : kProbableForeground)
            << c.w << "x" << c.h << " at " << j << "," << i;
      }
  }
  // Sample points at the centres of 4 × 4 blocks: columns 2, 6, 10, ... against a rectangle
  // from x = 6 to 11 take working columns 1 and 2; no frame as other pixels lie outside.
  const auto tri = rect_trimap(Rect{0, 0, 16, 4}, Rect{6, 0, 11, 4}, 4, 4, 1);
  EXPECT_EQ(tri, (std::vector<std::uint8_t>{0, 3, 3, 0}));
}

// A two-colour working image: a bright square on a dark textured ground.
RgbImage square_image(std::size_t w, std::size_t h) {
  RgbImage img{std::vector<Rgb>(w * h), w, h};
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const bool in = x >= w / 4 && x < 3 * w / 4 && y >= h / 4 && y < 3 * h / 4;
      const float n = hash01(int(x), int(y));
      img.pixels[y * w + x] = in ? Rgb{0.9f, 0.8f - 0.1f * n, 0.2f} : Rgb{0.1f * n, 0.2f, 0.3f};
    }
  return img;
}

TEST(GrabCutTest, FixedCodesAreNeverRewritten) {
  const std::size_t w = 40, h = 40;
  const RgbImage img = square_image(w, h);
  std::vector<std::uint8_t> tri(w * h, kBackground);
  for (std::size_t y = 5; y < 35; ++y)
    for (std::size_t x = 5; x < 35; ++x) tri[y * w + x] = kProbableForeground;
  tri[20 * w + 20] = kBackground;  // inside the square, against the colours
  tri[6 * w + 6] = kForeground;    // on the ground
  tri[7 * w + 30] = 7;             // an unknown code: neither sampled nor rewritten
  ASSERT_TRUE(grabcut(img, tri, 8));
  EXPECT_EQ(tri[20 * w + 20], kBackground);
  EXPECT_EQ(tri[6 * w + 6], kForeground);
  EXPECT_EQ(tri[7 * w + 30], 7);
  EXPECT_EQ(tri[15 * w + 15], kProbableForeground);
  EXPECT_EQ(tri[8 * w + 8], kProbableBackground);
}

TEST(GrabCutTest, NoModelNoChange) {
  const RgbImage img = square_image(20, 20);
  for (const std::uint8_t code : {kForeground, kProbableForeground, kBackground}) {
    std::vector<std::uint8_t> tri(400, code);
    const auto before = tri;
    EXPECT_FALSE(grabcut(img, tri, 3)) << int(code);
    EXPECT_EQ(tri, before);
  }
  // Zero iterations count as one; an empty image has no model.
  std::vector<std::uint8_t> tri(400, kProbableForeground);
  for (std::size_t i = 0; i < 20; ++i) tri[i] = kBackground;
  EXPECT_TRUE(grabcut(img, tri, 0));
  std::vector<std::uint8_t> none;
  EXPECT_FALSE(grabcut(RgbImage{}, none, 3));
  // A trimap shorter than the image: pixels beyond it are free and never sampled.
  std::vector<std::uint8_t> short_tri(200, kBackground);
  for (std::size_t i = 100; i < 200; ++i) short_tri[i] = kProbableForeground;
  EXPECT_TRUE(grabcut(img, short_tri, 2));
  EXPECT_EQ(short_tri.size(), 200u);
}

TEST(GrabCutTest, AgreesWithThePeer) {
  // The same working image and rectangle through cv::grabCut with 8 iterations.
  const std::size_t w = 160, h = 120;
  const auto paint = disc_on({80, 60, 35}, {0.85f, 0.3f, 0.25f}, 0);
  RgbImage img{std::vector<Rgb>(w * h), w, h};
  cv::Mat peer_img(int(h), int(w), CV_8UC3);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      Rgb c = paint(int(x), int(y));
      for (float& v : c) v = std::round(v * 255.0f) / 255.0f;
      img.pixels[y * w + x] = c;
      peer_img.at<cv::Vec3b>(int(y), int(x)) = {std::uint8_t(c[2] * 255.0f + 0.5f),
                                                std::uint8_t(c[1] * 255.0f + 0.5f),
                                                std::uint8_t(c[0] * 255.0f + 0.5f)};
    }
  const Rect rect{38, 18, 123, 103};
  std::vector<std::uint8_t> tri = rect_trimap(Rect{0, 0, int(w), int(h)}, rect, 1, w, h);
  ASSERT_TRUE(grabcut(img, tri, 8));
  cv::Mat mask, bgd, fgd;
  cv::grabCut(peer_img, mask, cv::Rect(rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0), bgd,
              fgd, 8, cv::GC_INIT_WITH_RECT);
  std::size_t both = 0, either = 0;
  for (std::size_t i = 0; i < w * h; ++i) {
    const bool ours = (tri[i] & 0xFD) == 1;
    const bool theirs = (mask.at<std::uint8_t>(int(i / w), int(i % w)) & 1) == 1;
    both += ours && theirs;
    either += ours || theirs;
  }
  EXPECT_GE(double(both) / double(either), 0.95);
}

}  // namespace
}  // namespace grabcut_test
}  // namespace corvanthel_algo::segment::grabcut
