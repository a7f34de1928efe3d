// HdrBracketed exposures rendered in the test from a known radiance image through the sRGB response
// at known exposures and known shifts: alignment, exposure estimation, response recovery and the
// merge are checked against that truth and against OpenCV's photo module.
#include "corvanthel_algo/hdr.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

namespace hdr_test {
namespace {

namespace hdr = corvanthel_algo::hdr;

float hdr_srgb_encode(float x) {
  return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}
double hdr_srgb_decode(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// A smooth, textured radiance scene (linear, roughly 0.01 … 3), with a mild colour tint.
struct HdrScene {
  std::size_t w = 160, h = 128;
  std::vector<float> radiance;  // RGB per pixel

  HdrScene() {
    radiance.resize(3 * w * h);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const double fx = double(x) / double(w), fy = double(y) / double(h);
        // A log ramp across the frame carrying blocks and waves, so that every exposure has
        // mid-tones, edges for the bitmaps and flat patches for the sampler.
        const std::size_t cell = (x / 20) * 7919u + (y / 16) * 104729u;
        const double block = 0.55 + 0.45 * double((cell * 2654435761u >> 7) % 17) / 16.0;
        const double wave = 1.0 + 0.25 * std::sin(double(x) * 0.21) * std::cos(double(y) * 0.17);
        const double e = 0.012 * std::pow(250.0, fx * 0.8 + fy * 0.2) * block * wave;
        radiance[3 * (y * w + x) + 0] = float(e * 1.0);
        radiance[3 * (y * w + x) + 1] = float(e * 0.92);
        radiance[3 * (y * w + x) + 2] = float(e * 0.85);
      }
  }

  // The exposure at time t seen through the sRGB response, quantised to 8 bits and moved by
  // (dx, dy) (edge pixels repeat): image(x, y) = unshifted(x − dx, y − dy).
  std::vector<float> expose(double t, int dx = 0, int dy = 0) const {
    std::vector<float> out(4 * w * h);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const auto sx = std::size_t(std::clamp<long>(long(x) - dx, 0, long(w) - 1));
        const auto sy = std::size_t(std::clamp<long>(long(y) - dy, 0, long(h) - 1));
        for (std::size_t c = 0; c < 3; ++c) {
          const float v =
              hdr_srgb_encode(std::clamp(float(radiance[3 * (sy * w + sx) + c] * t), 0.0f, 1.0f));
          out[4 * (y * w + x) + c] = std::round(v * 255.0f) / 255.0f;
        }
        out[4 * (y * w + x) + 3] = 1.0f;
      }
    return out;
  }
};

std::vector<float> hdr_luminance(const std::vector<float>& rgba) {
  std::vector<float> out(rgba.size() / 4);
  for (std::size_t p = 0; p < out.size(); ++p)
    out[p] = 0.2126f * rgba[4 * p] + 0.7152f * rgba[4 * p + 1] + 0.0722f * rgba[4 * p + 2];
  return out;
}

cv::Mat hdr_to_bgr8(const std::vector<float>& rgba, std::size_t w, std::size_t h) {
  cv::Mat m(static_cast<int>(h), static_cast<int>(w), CV_8UC3);
  for (std::size_t p = 0; p < w * h; ++p) {
    auto& px = m.at<cv::Vec3b>(int(p / w), int(p % w));
    for (int c = 0; c < 3; ++c)
      px[2 - c] = static_cast<std::uint8_t>(std::lround(rgba[4 * p + std::size_t(c)] * 255.0f));
  }
  return m;
}

// A grey image of one value per pixel as RGBA.
std::vector<float> hdr_grey(std::initializer_list<float> values) {
  std::vector<float> out;
  for (float v : values) out.insert(out.end(), {v, v, v, 1.0f});
  return out;
}

TEST(HdrAlignTest, ShrinkHalvesAndDropsTheOddEdge) {
  std::vector<float> v(33 * 17);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = float(i % 33) + 100.0f * float(i / 33);
  const hdr::GrayImage half = hdr::shrink(33, 17, v);
  ASSERT_EQ(half.width, 16u);
  ASSERT_EQ(half.height, 8u);
  // The mean of the 2 × 2 block at (2x, 2y): columns 2x, 2x+1 and rows 2y, 2y+1.
  EXPECT_FLOAT_EQ(half.values[0], 0.25f * (0 + 1 + 100 + 101));
  EXPECT_FLOAT_EQ(half.values[8 * 16 - 1], 0.25f * (1430 + 1431 + 1530 + 1531));
}

TEST(HdrAlignTest, BitmapsSplitAtTheUpperMedianAndExcludeItsNeighbourhood) {
  const std::vector<float> v = {0.1f, 0.5f, 0.9f, 0.51f, NAN, 0.3f};
  // Sorted: 0.1 0.3 0.5 0.51 0.9 NaN; index 3 is the median 0.51.
  const hdr::Bitmaps b = hdr::bitmaps(v);
  EXPECT_EQ(b.threshold, (std::vector<std::uint8_t>{0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(b.exclusion, (std::vector<std::uint8_t>{1, 0, 1, 0, 0, 1}));
}

TEST(HdrAlignTest, OffsetEdgeCases) {
  const HdrScene scene;
  const std::vector<float> l = hdr_luminance(scene.expose(1.0));
  const std::size_t w = scene.w, h = scene.h;
  EXPECT_EQ(hdr::mtb_offset(w, h, l, l, 0), std::make_pair(0, 0));
  EXPECT_EQ(hdr::mtb_offset(15, 40, l, l, 5), std::make_pair(0, 0));
  EXPECT_EQ(hdr::mtb_offset(w, h, l, l, 5), std::make_pair(0, 0));
  // Flat images: every candidate ties and every level takes its first.
  const std::vector<float> flat(256 * 256, 0.5f);
  EXPECT_EQ(hdr::mtb_offset(256, 256, flat, flat, 5), std::make_pair(-31, -31));
  // A 20 × 20 pair searches one level only.
  std::vector<float> small(400);
  for (std::size_t i = 0; i < 400; ++i) small[i] = ((i % 20) / 3 + (i / 20) / 4) % 2 ? 0.8f : 0.2f;
  const auto [sx, sy] = hdr::mtb_offset(20, 20, small, small, 5);
  EXPECT_LE(std::abs(sx), 1);
  EXPECT_LE(std::abs(sy), 1);
}

TEST(HdrAlignTest, FindsTheShiftsOfBracketsAndAgreesWithOpenCv) {
  const HdrScene scene;
  const std::vector<float> reference = scene.expose(1.0);
  const std::vector<float> ref_l = hdr_luminance(reference);
  struct Case {
    double t;
    int dx, dy;
  };
  const Case cases[] = {{0.25, 3, 2}, {4.0, -5, 1}, {0.5, 0, -7}, {2.0, 6, -4}};
  cv::Ptr<cv::AlignMTB> mtb = cv::createAlignMTB(4, 4, false);
  cv::Mat ref_grey;
  cv::cvtColor(hdr_to_bgr8(reference, scene.w, scene.h), ref_grey, cv::COLOR_BGR2GRAY);
  for (const Case& c : cases) {
    // The other exposure is the reference moved by (−dx, −dy): moving it back by (dx, dy) aligns.
    const std::vector<float> other = scene.expose(c.t, -c.dx, -c.dy);
    const auto found = hdr::mtb_offset(scene.w, scene.h, ref_l, hdr_luminance(other), 5);
    EXPECT_EQ(found, std::make_pair(c.dx, c.dy)) << "t " << c.t;
    cv::Mat other_grey;
    cv::cvtColor(hdr_to_bgr8(other, scene.w, scene.h), other_grey, cv::COLOR_BGR2GRAY);
    const cv::Point cv_shift = mtb->calculateShift(ref_grey, other_grey);
    EXPECT_EQ(cv_shift.x, found.first) << "t " << c.t;
    EXPECT_EQ(cv_shift.y, found.second) << "t " << c.t;
  }
}

TEST(HdrExposureTest, EstimatesTheRatiosOfBrackets) {
  const HdrScene scene;
  const double times[] = {1.0, 0.25, 4.0};
  std::vector<std::vector<float>> images;
  for (double t : times) images.push_back(scene.expose(t));
  const std::vector<double> e = hdr::estimate_exposures(images);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_DOUBLE_EQ(e[1], 1.0);  // the darkest
  EXPECT_NEAR(e[0] / e[1], 4.0, 4.0 * 0.03);
  EXPECT_NEAR(e[2] / e[0], 4.0, 4.0 * 0.03);
}

TEST(HdrExposureTest, EdgeCases) {
  EXPECT_TRUE(hdr::estimate_exposures({}).empty());
  {
    const std::vector<std::vector<float>> one = {hdr_grey({0.3f})};
    EXPECT_EQ(hdr::estimate_exposures(one), std::vector<double>{1.0});
  }
  {
    // Means 0.6, 0.2, 0.4 in input order: chained as image 1, image 2, image 0; each pair's
    // linear ratio is the factor.
    const float a = 0.6f, b = 0.2f, c = 0.4f;
    const std::vector<std::vector<float>> three = {hdr_grey({a}), hdr_grey({b}), hdr_grey({c})};
    const auto lin = [](float l) { return std::pow((l + 0.055f) / 1.055f, 2.4f); };
    const std::vector<double> e = hdr::estimate_exposures(three);
    EXPECT_DOUBLE_EQ(e[1], 1.0);
    EXPECT_NEAR(e[2], double(lin(c)) / double(lin(b)), 1e-9);
    EXPECT_NEAR(e[0], e[2] * double(lin(a)) / double(lin(c)), 1e-9);
  }
  {
    // Twice as bright in linear light in every pixel, whatever the order.
    std::vector<float> dark, bright;
    for (float v : {0.2f, 0.3f, 0.35f, 0.4f, 0.5f, 0.55f, 0.6f, 0.65f}) {
      const double lin = hdr_srgb_decode(v);
      const float b = hdr_srgb_encode(float(2.0 * lin));
      dark.insert(dark.end(), {v, v, v, 1});
      bright.insert(bright.end(), {b, b, b, 1});
    }
    const std::vector<std::vector<float>> pair = {bright, dark};
    const std::vector<double> e = hdr::estimate_exposures(pair);
    EXPECT_DOUBLE_EQ(e[1], 1.0);
    EXPECT_NEAR(e[0], 2.0, 1e-4);
  }
  {
    // No mid-tone pixel in both: one stop. A median ratio below 1 (equal means, the brighter
    // image darker in the sampled pixels): exactly 1.
    const std::vector<std::vector<float>> none = {hdr_grey({0.01f}), hdr_grey({0.99f})};
    EXPECT_EQ(hdr::estimate_exposures(none), (std::vector<double>{1.0, 2.0}));
    // Pixels 0 and 7 (stride 7) are the sampled ones; there the brighter image is darker.
    const std::vector<std::vector<float>> lower = {
        hdr_grey({0.3f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.3f}),
        hdr_grey({0.5f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.5f})};
    EXPECT_EQ(hdr::estimate_exposures(lower), (std::vector<double>{1.0, 1.0}));
  }
}

TEST(HdrResponseTest, SamplerEdgeCases) {
  const std::vector<float> tiny(4 * 16, 0.5f);
  EXPECT_TRUE(hdr::sample_pixels(4, 4, tiny, 10).empty());
  const std::vector<float> narrow(4 * 4 * 40, 0.5f);
  EXPECT_TRUE(hdr::sample_pixels(4, 40, narrow, 10).empty());
  // A flat 24 × 24 image with 20 wanted: q = 576 / 800 = 0, stride 1, a 20 × 20 grid in one bin
  // of 400 indices; passes take positions 0, 7, 14, … of it.
  const std::vector<float> flat(4 * 24 * 24, 0.5f);
  const std::vector<std::size_t> got = hdr::sample_pixels(24, 24, flat, 20);
  std::vector<std::size_t> grid;
  for (std::size_t y = 2; y < 22; ++y)
    for (std::size_t x = 2; x < 22; ++x) grid.push_back(y * 24 + x);
  std::vector<std::size_t> want;
  for (std::size_t i = 0; i < 20; ++i) want.push_back(grid[(7 * i) % grid.size()]);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  // A bin of 14 indices only gives its entries at positions 0 and 7: a 18 × 11 image holds a
  // 14 × 7 grid … use a 7 × 2 grid instead (11 × 6 pixels): 14 indices, passes run out at 14.
  const std::vector<float> flat14(4 * 11 * 6, 0.5f);
  const std::vector<std::size_t> got14 = hdr::sample_pixels(11, 6, flat14, 100);
  ASSERT_EQ(got14.size(), 2u);
  EXPECT_EQ(got14[0], 2u * 11 + 2);
  EXPECT_EQ(got14[1], 3u * 11 + 2);  // position 7 of the row-major 7 × 2 grid
}

TEST(HdrResponseTest, RecoversTheKnownCurveAndTracksOpenCv) {
  const HdrScene scene;
  const double times[] = {0.25, 1.0, 4.0};
  std::vector<std::vector<float>> images;
  for (double t : times) images.push_back(scene.expose(t));
  const std::vector<std::size_t> at = hdr::sample_pixels(scene.w, scene.h, images[1], 49);
  ASSERT_GE(at.size(), 36u);
  const std::size_t side = static_cast<std::size_t>(std::sqrt(double(at.size())));
  const std::size_t used = side * side;
  std::vector<double> ln_t;
  for (double t : times) ln_t.push_back(std::log(t));
  std::vector<cv::Mat> cv_images;
  std::vector<std::vector<std::uint8_t>> levels(3);
  for (std::size_t i = 0; i < 3; ++i) {
    cv::Mat m(static_cast<int>(side), static_cast<int>(side), CV_8UC3);
    for (std::size_t j = 0; j < used; ++j) {
      const float* px = &images[i][4 * at[j]];
      levels[i].push_back(static_cast<std::uint8_t>(std::lround(px[1] * 255.0f)));
      auto& o = m.at<cv::Vec3b>(int(j / side), int(j % side));
      for (int c = 0; c < 3; ++c) o[2 - c] = static_cast<std::uint8_t>(std::lround(px[c] * 255.0f));
    }
    cv_images.push_back(m);
  }
  const std::vector<double> g = hdr::response_curve(levels, ln_t, 40.0);
  ASSERT_EQ(g.size(), 256u);
  for (std::size_t z = 1; z < 256; ++z) EXPECT_GE(g[z] - g[z - 1], 0.0001 - 1e-9) << z;
  const double anchor = std::log(hdr_srgb_decode(128.0 / 255.0));
  // OpenCV's rows are weighted by the square roots of the weights this fit puts on its normal
  // equations: λ = √40 there matches the smoothness here.
  cv::Ptr<cv::CalibrateDebevec> debevec =
      cv::createCalibrateDebevec(int(used), float(std::sqrt(40.0)), false);
  std::vector<float> cv_times(times, times + 3);
  cv::Mat cv_response;
  debevec->process(cv_images, cv_response, cv_times);
  double worst_truth = 0, worst_cv = 0;
  for (std::size_t z = 50; z <= 220; ++z) {
    worst_truth = std::max(
        worst_truth, std::fabs(g[z] - (std::log(hdr_srgb_decode(double(z) / 255.0)) - anchor)));
    const double cv_g = std::log(double(cv_response.at<cv::Vec3f>(int(z))[1]));
    worst_cv = std::max(worst_cv, std::fabs(g[z] - cv_g));
  }
  EXPECT_LT(worst_truth, 0.05);
  EXPECT_LT(worst_cv, 0.05);
}

TEST(HdrResponseTest, FallsBackToTheSrgbCurveWhenTheSystemCannotBeSolved) {
  const std::vector<std::vector<std::uint8_t>> samples = {{10, 128, 200}, {40, 180, 250}};
  const std::vector<double> ln_t = {NAN, 0.0};
  const std::vector<double> g = hdr::response_curve(samples, ln_t, 40.0);
  EXPECT_DOUBLE_EQ(g[128], std::log(double(std::pow((128.0f / 255.0f + 0.055f) / 1.055f, 2.4f))) +
                               1.5331227708922206);
  EXPECT_NEAR(g[128], 0.0, 1e-6);
  EXPECT_DOUBLE_EQ(g[0], std::log(double(0.00001f)) + 1.5331227708922206);
}

struct HdrBracket {
  HdrScene scene;
  std::vector<double> times = {0.25, 1.0, 4.0};
  std::vector<std::vector<float>> images;
  HdrBracket() {
    for (double t : times) images.push_back(scene.expose(t));
  }
};

TEST(HdrMergeTest, RadianceMatchesTheTruthInMidTones) {
  const HdrBracket b;
  hdr::MergeOptions options;
  options.exposures = b.times;
  const hdr::Merged m = hdr::merge(b.scene.w, b.scene.h, b.images, options);
  const double t_base = b.times[m.ghost_base];
  std::size_t checked = 0;
  double worst = 0;
  for (std::size_t p = 0; p < b.scene.w * b.scene.h; ++p)
    for (std::size_t c = 0; c < 3; ++c) {
      const float v = b.images[m.ghost_base][4 * p + c];
      if (v < 0.2f || v > 0.8f) continue;
      const double truth = double(b.scene.radiance[3 * p + c]) * t_base;
      worst = std::max(worst, std::fabs(double(m.radiance[4 * p + c]) / truth - 1.0));
      ++checked;
    }
  EXPECT_GT(checked, 5000u);
  EXPECT_LT(worst, 0.03);
  EXPECT_EQ(m.ghost_fraction, 0.0);
  // The scene spans 250:1 in light.
  EXPECT_GT(m.stops, 5.0);
  EXPECT_LT(m.stops, 9.0);
}

TEST(HdrMergeTest, GhostRemovalTakesAnObjectOfOneExposureFromTheBase) {
  HdrBracket b;
  // A bright object in the dark exposure only.
  const std::size_t x0 = 70, y0 = 40, patch = 30;
  for (std::size_t y = y0; y < y0 + patch; ++y)
    for (std::size_t x = x0; x < x0 + patch; ++x)
      for (std::size_t c = 0; c < 3; ++c) b.images[0][4 * (y * b.scene.w + x) + c] = 0.7f;
  hdr::MergeOptions options;
  options.exposures = b.times;
  options.ghost_base = 1;
  const hdr::Merged plain = hdr::merge(b.scene.w, b.scene.h, b.images, options);
  options.remove_ghosts = true;
  const hdr::Merged clean = hdr::merge(b.scene.w, b.scene.h, b.images, options);
  EXPECT_EQ(clean.ghost_base, 1u);
  EXPECT_GT(clean.ghost_fraction, 0.02);
  EXPECT_LT(clean.ghost_fraction, 0.2);
  double worst_clean = 0, worst_plain = 0;
  for (std::size_t y = y0 + 4; y < y0 + patch - 4; ++y)
    for (std::size_t x = x0 + 4; x < x0 + patch - 4; ++x) {
      const std::size_t p = y * b.scene.w + x;
      const double truth = double(b.scene.radiance[3 * p + 1]) * b.times[1];
      worst_clean =
          std::max(worst_clean, std::fabs(double(clean.radiance[4 * p + 1]) / truth - 1.0));
      worst_plain =
          std::max(worst_plain, std::fabs(double(plain.radiance[4 * p + 1]) / truth - 1.0));
    }
  EXPECT_LT(worst_clean, 0.08);
  EXPECT_GT(worst_plain, 0.3);
}

TEST(HdrMergeTest, EdgeCases) {
  // Black and white pixels with given curves: no calibration sample, so the radiance is the
  // curve's end minus the extreme log exposure, scaled by the base exposure; the base (no
  // mid-tones anywhere) is the later image.
  std::vector<double> curve(256);
  for (std::size_t z = 0; z < 256; ++z) curve[z] = -3.0 + 6.0 * double(z) / 255.0;
  hdr::MergeOptions options;
  options.exposures = {1.0, 4.0};
  options.response_curves = std::array{curve, curve, curve};
  std::vector<float> bw = hdr_grey({0.0f, 1.0f});
  bw[3] = 0.2f;
  std::vector<float> bw2 = hdr_grey({0.0f, 1.0f});
  bw2[3] = 0.7f;
  const std::vector<std::vector<float>> two = {bw, bw2};
  const hdr::Merged m = hdr::merge(2, 1, two, options);
  EXPECT_EQ(m.ghost_base, 1u);
  EXPECT_NEAR(m.radiance[0], std::exp(-3.0 - std::log(4.0)) * 4.0, 1e-6);
  EXPECT_NEAR(m.radiance[4], std::exp(3.0 - std::log(1.0)) * 4.0, 1e-4);
  EXPECT_FLOAT_EQ(m.radiance[3], 0.7f);
  // A base index out of range is ignored; exposures of 0 count as 1e-12.
  options.ghost_base = 7;
  options.exposures = {0.0, 1.0, 2.0};
  const std::vector<std::vector<float>> three = {hdr_grey({0.5f}), hdr_grey({0.6f}),
                                                 hdr_grey({0.7f})};
  const hdr::Merged z = hdr::merge(1, 1, three, options);
  EXPECT_LT(z.ghost_base, 3u);
  EXPECT_TRUE(std::isfinite(z.radiance[0]));
  // Uniform and transparent results have no range; one image has no ghosts.
  options.ghost_base.reset();
  options.exposures = {1.0};
  options.remove_ghosts = true;
  const std::vector<std::vector<float>> one = {hdr_grey({0.5f, 0.5f, 0.5f, 0.5f})};
  const hdr::Merged u = hdr::merge(2, 2, one, options);
  EXPECT_EQ(u.stops, 0.0);
  EXPECT_EQ(u.ghost_fraction, 0.0);
  std::vector<float> clear = hdr_grey({0.5f, 0.2f});
  clear[3] = clear[7] = 0.0f;
  const std::vector<std::vector<float>> clear_one = {clear};
  EXPECT_EQ(hdr::merge(2, 1, clear_one, options).stops, 0.0);
}

TEST(HdrMergeTest, StaticSceneIsUntouchedByGhostRemoval) {
  const HdrBracket b;
  hdr::MergeOptions options;
  options.exposures = b.times;
  const hdr::Merged plain = hdr::merge(b.scene.w, b.scene.h, b.images, options);
  options.remove_ghosts = true;
  const hdr::Merged clean = hdr::merge(b.scene.w, b.scene.h, b.images, options);
  EXPECT_EQ(clean.ghost_fraction, 0.0);
  EXPECT_EQ(clean.radiance, plain.radiance);
}

TEST(HdrToneMapTest, EveryMethodGivesDisplayValuesAndKeepsAlpha) {
  const HdrBracket b;
  hdr::MergeOptions options;
  options.exposures = b.times;
  const hdr::Merged m = hdr::merge(b.scene.w, b.scene.h, b.images, options);
  const hdr::ToneMapMethod methods[] = {hdr::LocalAdaptation{}, hdr::ExposureGamma{0.5f, 1.2f},
                                        hdr::HighlightCompression{}, hdr::EqualizeHistogram{}};
  for (const auto& method : methods) {
    std::vector<float> px = m.radiance;
    px[0] = -1.0f;  // negative radiance ends as 0
    px[7] = 0.4f;   // an alpha below 1 stays
    hdr::tone_map(px, px.size() / 4, b.scene.w, b.scene.h, method);
    for (std::size_t i = 0; i < px.size(); ++i) {
      ASSERT_GE(px[i], 0.0f) << method.index() << " " << i;
      ASSERT_LE(px[i], 1.0f) << method.index() << " " << i;
    }
    EXPECT_EQ(px[0], 0.0f) << method.index();
    EXPECT_EQ(px[7], 0.4f) << method.index();
  }
}

TEST(HdrToneMapTest, EdgeCases) {
  const auto run = [](std::vector<float> px, const hdr::ToneMapMethod& method) {
    hdr::tone_map(px, px.size() / 4, px.size() / 4, 1, method);
    return px;
  };
  const std::vector<float> px = {0.2f, 0.5f, 1.5f, 1.0f, 0.02f, 0.01f, 0.0f, 1.0f};
  {
    const auto out = run(px, hdr::ExposureGamma{0.0f, 1.0f});
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_FLOAT_EQ(out[c], hdr_srgb_encode(std::min(px[c], 1.0f)));
    const auto doubled = run(px, hdr::ExposureGamma{1.0f, 1.0f});
    EXPECT_FLOAT_EQ(doubled[0], hdr_srgb_encode(0.4f));
    EXPECT_EQ(run(px, hdr::ExposureGamma{0.0f, 0.0f}), run(px, hdr::ExposureGamma{0.0f, 0.1f}));
    EXPECT_EQ(run(px, hdr::ExposureGamma{0.0f, 50.0f}), run(px, hdr::ExposureGamma{0.0f, 10.0f}));
  }
  {
    // A grey pixel at the key ends at linear 0.18 / 1.18; black stays black.
    const auto out = run({0.3f, 0.3f, 0.3f, 1.0f}, hdr::HighlightCompression{});
    EXPECT_NEAR(out[0], hdr_srgb_encode(0.18f / 1.18f), 1e-5);
    const auto black =
        run({0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.5f, 0.5f, 1.0f}, hdr::HighlightCompression{});
    EXPECT_EQ(black[0], 0.0f);
  }
  {
    // Nothing visible: an empty histogram turns everything black.
    const auto out =
        run({0.2f, 0.4f, 0.6f, 0.0f, 0.9f, 0.1f, 0.3f, 0.0f}, hdr::EqualizeHistogram{});
    for (std::size_t i : {0, 1, 2, 4, 5, 6}) EXPECT_EQ(out[i], 0.0f);
    // The brightest visible pixel reaches target 1, clamped per channel.
    const auto eq =
        run({0.05f, 0.05f, 0.05f, 1.0f, 0.8f, 0.8f, 0.8f, 1.0f}, hdr::EqualizeHistogram{});
    EXPECT_FLOAT_EQ(eq[4], 1.0f);
    EXPECT_NEAR(eq[0], hdr_srgb_encode(float(hdr_srgb_decode(0.5))), 1e-5);
  }
}

}  // namespace
}  // namespace hdr_test
