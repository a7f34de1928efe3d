#include "corvanthel_algo/stack.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace corvanthel_algo::stack {
namespace stack_test {
namespace {

constexpr StackMode kModes[] = {
    StackMode::Entropy,   StackMode::Kurtosis, StackMode::Maximum,
    StackMode::Mean,      StackMode::Median,   StackMode::Minimum,
    StackMode::Range,     StackMode::Skewness, StackMode::StandardDeviation,
    StackMode::Summation, StackMode::Variance};

// The statistic computed directly from its definition in doubles, unclamped.
double exact(StackMode mode, std::vector<double> v) {
  const double k = static_cast<double>(v.size());
  double sum = 0;
  for (double x : v) sum += x;
  const double mean = sum / k;
  double m2 = 0, m3 = 0, m4 = 0;
  for (double x : v) {
    m2 += std::pow(x - mean, 2);
    m3 += std::pow(x - mean, 3);
    m4 += std::pow(x - mean, 4);
  }
  const double var = m2 / k;
  std::sort(v.begin(), v.end());
  switch (mode) {
    case StackMode::Entropy: {
      if (v.size() == 1) return 0;
      std::map<long, int> counts;
      for (double x : v) ++counts[std::lround(std::clamp(x, 0.0, 1.0) * 255.0)];
      double h = 0;
      for (const auto& [level, count] : counts) h -= count / k * std::log2(count / k);
      return h / std::log2(k);
    }
    case StackMode::Kurtosis: return var < 1e-12 ? 0 : m4 / k / (var * var) / 10;
    case StackMode::Maximum: return v.back();
    case StackMode::Mean: return mean;
    case StackMode::Median:
      return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    case StackMode::Minimum: return v.front();
    case StackMode::Range: return v.back() - v.front();
    case StackMode::Skewness: {
      const double sigma = std::sqrt(var);
      return sigma < 1e-6 ? 0.5 : m3 / k / std::pow(sigma, 3) * 0.25 + 0.5;
    }
    case StackMode::StandardDeviation: return std::sqrt(var);
    case StackMode::Summation: return sum;
    case StackMode::Variance: return var;
  }
  return 0;
}

// Deterministic values in 0..1 (SplitMix64).
struct Values {
  std::uint64_t state;
  double next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
  }
};

// Stacks of 1 to 9 images of 40 pixels, some pixels transparent in some or all of the images and
// some alphas partial, against the statistics computed from their definitions.
TEST(StackCombineTest, EveryModeAgainstItsDefinitionWithTransparentPixels) {
  for (StackMode mode : kModes) {
    for (std::size_t count = 1; count <= 9; ++count) {
      SCOPED_TRACE(::testing::Message() << corvanthel_doc::name(mode) << " over " << count);
      Values rng{count * 977 + static_cast<std::uint64_t>(mode)};
      std::vector<std::vector<Rgba>> images(count, std::vector<Rgba>(40));
      for (auto& image : images)
        for (std::size_t p = 0; p < image.size(); ++p) {
          const double a = rng.next();
          // Pixel 0 is transparent everywhere; otherwise about a third are transparent.
          const float alpha = p == 0 || a < 0.3 ? 0.0f : a < 0.5 ? 0.25f : 1.0f;
          image[p] = {float(rng.next()), float(rng.next()), float(rng.next()), alpha};
        }
      const std::vector<Rgba> got = combine(images, mode);
      ASSERT_EQ(got.size(), 40u);
      for (std::size_t p = 0; p < got.size(); ++p) {
        std::vector<double> channel[3];
        float amax = 0;
        for (const auto& image : images)
          if (image[p][3] > 0) {
            for (int c = 0; c < 3; ++c) channel[c].push_back(image[p][c]);
            amax = std::max(amax, image[p][3]);
          }
        if (channel[0].empty()) {
          EXPECT_EQ(got[p], (Rgba{0, 0, 0, 0})) << p;
          continue;
        }
        EXPECT_EQ(got[p][3], amax) << p;
        for (int c = 0; c < 3; ++c) {
          // The standardised moments divide the 32-bit rounding of the deviations by a power of
          // the spread: their error grows as the spread shrinks.
          const double sigma = std::sqrt(exact(StackMode::Variance, channel[c]));
          const bool moment = mode == StackMode::Skewness || mode == StackMode::Kurtosis;
          const double tolerance = moment && sigma > 0 ? 2e-5 + 1e-6 / sigma : 2e-5;
          EXPECT_NEAR(got[p][c], std::clamp(exact(mode, channel[c]), 0.0, 1.0), tolerance)
              << "pixel " << p << " channel " << c;
        }
      }
    }
  }
}

// Medians over long runs of pixels that every image covers (the blocked path) and runs where
// some pixels are uncovered, against a sort in IEEE total order: the middle value exactly, or
// the mean of the two middle ones; zeros of both signs, values beyond 0..1 and NaN included.
TEST(StackCombineTest, MedianOfManyPixelsIsExact) {
  const float specials[] = {-0.0f, 0.0f, 1.5f, -0.25f, NAN, 1.0f};
  for (std::size_t count = 1; count <= 17; ++count) {
    for (bool holes : {false, true}) {
      SCOPED_TRACE(::testing::Message() << count << (holes ? " images with holes" : " images"));
      Values rng{count * 31 + holes};
      std::vector<std::vector<Rgba>> images(count, std::vector<Rgba>(300));
      for (auto& image : images)
        for (std::size_t p = 0; p < image.size(); ++p) {
          Rgba& px = image[p];
          for (int c = 0; c < 3; ++c) {
            const double r = rng.next();
            px[c] = r < 0.05 ? specials[static_cast<std::size_t>(r * 120) % 6] : float(rng.next());
          }
          px[3] = holes && rng.next() < 0.02 ? 0.0f : float(0.5 + rng.next() / 2);
        }
      const std::vector<Rgba> got = combine(images, StackMode::Median);
      ASSERT_EQ(got.size(), 300u);
      for (std::size_t p = 0; p < got.size(); ++p) {
        float amax = 0;
        std::vector<float> channel[3];
        for (const auto& image : images)
          if (image[p][3] > 0) {
            amax = std::max(amax, image[p][3]);
            for (int c = 0; c < 3; ++c) channel[c].push_back(image[p][c]);
          }
        EXPECT_EQ(got[p][3], amax) << p;
        for (int c = 0; c < 3 && !channel[0].empty(); ++c) {
          auto& v = channel[c];
          std::sort(v.begin(), v.end(),
                    [](float a, float b) { return std::strong_order(a, b) < 0; });
          const std::size_t m = v.size() / 2;
          const float want = std::clamp(v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2.0f, 0.0f, 1.0f);
          EXPECT_TRUE(std::strong_order(got[p][c], want) == 0)
              << "pixel " << p << " channel " << c << ": " << got[p][c] << " for " << want;
        }
      }
    }
  }
}

// One value per image in the red channel, all opaque.
float red_of(StackMode mode, std::vector<float> reds, std::vector<float> alphas = {}) {
  std::vector<std::vector<Rgba>> images;
  for (std::size_t i = 0; i < reds.size(); ++i)
    images.push_back({Rgba{reds[i], 0, 0, alphas.empty() ? 1.0f : alphas[i]}});
  return combine(images, mode).at(0)[0];
}

TEST(StackCombineTest, FixedValues) {
  const struct {
    StackMode mode;
    std::vector<float> reds;
    float want;
  } cases[] = {
      {StackMode::Median, {0.1f, 0.2f, 0.6f, 0.9f}, 0.4f},
      {StackMode::Median, {0.9f, 0.1f, 0.2f}, 0.2f},
      {StackMode::Summation, {0.6f, 0.7f}, 1.0f},
      {StackMode::Entropy, {0.0f, 0.25f, 0.5f, 1.0f}, 1.0f},
      {StackMode::Entropy, {0.0f, 0.0f, 0.25f, 0.25f, 0.5f, 0.5f, 1.0f, 1.0f}, 2.0f / 3.0f},
      {StackMode::Entropy, {0.3f, 0.3f, 0.3f}, 0.0f},
      {StackMode::Skewness, {0.2f, 0.4f, 0.6f}, 0.5f},
      {StackMode::Range, {0.25f, 0.75f, 0.5f}, 0.5f},
      {StackMode::Minimum, {0.25f, 0.75f, 0.5f}, 0.25f},
      {StackMode::Variance, {0.0f, 1.0f}, 0.25f},
      {StackMode::StandardDeviation, {0.0f, 1.0f}, 0.5f},
      // Plain kurtosis of two points is 1, reported as a tenth.
      {StackMode::Kurtosis, {0.0f, 1.0f}, 0.1f},
      // Out-of-range values clamp.
      {StackMode::Maximum, {1.5f, 0.2f}, 1.0f},
      {StackMode::Mean, {-0.5f, -0.1f}, 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(red_of(c.mode, c.reds), c.want, 1e-6f) << corvanthel_doc::name(c.mode);
}

// A pixel opaque in one image only: the location statistics give its colour, the spread ones 0,
// skewness 0.5; the alpha is that image's.
TEST(StackCombineTest, OneContributor) {
  const std::vector<std::vector<Rgba>> images = {{Rgba{0.2f, 0.4f, 0.6f, 0.3f}},
                                                 {Rgba{0.9f, 0.9f, 0.9f, 0.0f}}};
  for (StackMode mode : kModes) {
    const Rgba got = combine(images, mode).at(0);
    float want = 0.0f;
    switch (mode) {
      case StackMode::Mean:
      case StackMode::Median:
      case StackMode::Maximum:
      case StackMode::Minimum:
      case StackMode::Summation: want = -1.0f; break;
      case StackMode::Skewness: want = 0.5f; break;
      default: break;
    }
    for (int c = 0; c < 3; ++c)
      EXPECT_FLOAT_EQ(got[c], want < 0 ? images[0][0][c] : want) << corvanthel_doc::name(mode) << c;
    EXPECT_EQ(got[3], 0.3f);
  }
}

TEST(StackCombineTest, AlphaIsTheLargestAndWeightsNothing) {
  EXPECT_FLOAT_EQ(red_of(StackMode::Mean, {0.2f, 0.8f}, {0.3f, 0.8f}), 0.5f);
  const std::vector<std::vector<Rgba>> images = {{Rgba{0, 0, 0, 0.3f}}, {Rgba{0, 0, 0, 0.8f}}};
  EXPECT_EQ(combine(images, StackMode::Mean).at(0)[3], 0.8f);
  // A NaN alpha does not contribute.
  EXPECT_FLOAT_EQ(red_of(StackMode::Mean, {0.2f, 0.8f}, {NAN, 1.0f}), 0.8f);
}

TEST(StackCombineTest, LengthIsTheShortest) {
  EXPECT_TRUE(combine({}, StackMode::Median).empty());
  const std::vector<std::vector<Rgba>> images = {std::vector<Rgba>(100, Rgba{1, 1, 1, 1}),
                                                 std::vector<Rgba>(80, Rgba{0, 0, 0, 1})};
  EXPECT_EQ(combine(images, StackMode::Mean).size(), 80u);
  std::vector<Rgba> out(50, Rgba{9, 9, 9, 9});
  const std::vector<std::span<const Rgba>> views = {images[0], images[1]};
  combine_into(views, StackMode::Mean, std::span<Rgba>(out).first(30));
  EXPECT_EQ(out[29], (Rgba{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(out[30], (Rgba{9, 9, 9, 9}));
}

// Opaque 8-bit stacks against ImageMagick's `-evaluate-sequence`, run on binary PPM files that
// the test writes.
std::vector<std::uint8_t> magick_sequence(const std::vector<std::filesystem::path>& inputs,
                                          const char* method, std::size_t pixels) {
  std::string command = "convert";
  for (const auto& p : inputs) command += " '" + p.string() + "'";
  command += std::string(" -evaluate-sequence ") + method + " -depth 8 ppm:-";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;)
    bytes.insert(bytes.end(), buf, buf + n);
  pclose(pipe);
  // "P6\n<w> <h>\n255\n": the samples follow the third line break.
  std::size_t at = 0;
  for (int lines = 0; lines < 3 && at < bytes.size(); ++at)
    if (bytes[at] == '\n') ++lines;
  if (bytes.size() < at + 3 * pixels) return {};
  return {bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 3 * pixels)};
}

TEST(StackCombineTest, OpaqueStacksMatchImageMagick) {
  if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  const std::size_t w = 24, h = 16, n = w * h;
  const auto dir =
      std::filesystem::temp_directory_path() / ("stack_magick_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const std::size_t count : {3u, 5u}) {
    std::vector<std::vector<Rgba>> images;
    std::vector<std::filesystem::path> paths;
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<Rgba> image(n);
      std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
      for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
          // Every channel rises with one base level, so that the images' order is the same in
          // each channel and by intensity (ImageMagick's median takes the pixel of median
          // intensity).
          const std::size_t base = (p * 37 + i * 101 + (p * i * 13) % 97) % 256;
          const auto level = static_cast<std::uint8_t>(base * (3 - c) / 3);
          image[p][c] = float(level) / 255.0f;
          ppm.push_back(static_cast<char>(level));
        }
        image[p][3] = 1.0f;
      }
      paths.push_back(dir / ("layer" + std::to_string(i) + ".ppm"));
      std::ofstream(paths.back(), std::ios::binary) << ppm;
      images.push_back(std::move(image));
    }
    const struct {
      StackMode mode;
      const char* method;
    } cases[] = {{StackMode::Mean, "Mean"},
                 {StackMode::Median, "Median"},
                 {StackMode::Maximum, "Max"},
                 {StackMode::Minimum, "Min"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.method << " of " << count);
      const std::vector<std::uint8_t> want = magick_sequence(paths, c.method, n);
      ASSERT_EQ(want.size(), 3 * n);
      const std::vector<Rgba> got = combine(images, c.mode);
      for (std::size_t p = 0; p < n; ++p)
        for (std::size_t ch = 0; ch < 3; ++ch)
          ASSERT_NEAR(got[p][ch], float(want[3 * p + ch]) / 255.0f, 1.0f / 255.0f + 1e-6f)
              << p << " " << ch;
    }
  }
  std::filesystem::remove_all(dir);
}

// Values drawn from a normal distribution: plain kurtosis 3, reported as about 0.3; symmetric
// values have skewness 0.5.
TEST(StackCombineTest, KurtosisOfANormalSampleAndSkewnessOfASymmetricOne) {
  std::vector<float> normal;
  for (int i = 1; i < 400; ++i) {
    // The normal quantile of i / 400, by bisection on the error function (the grid thins the tails
    // a little).
    const double q = double(i) / 400.0;
    double lo = -6, hi = 6;
    for (int k = 0; k < 60; ++k) {
      const double mid = 0.5 * (lo + hi);
      (0.5 * std::erfc(-mid / std::sqrt(2.0)) < q ? lo : hi) = mid;
    }
    normal.push_back(float(0.5 + 0.08 * lo));
  }
  EXPECT_NEAR(red_of(StackMode::Kurtosis, normal), 0.3f, 0.03f);
  EXPECT_NEAR(red_of(StackMode::Skewness, normal), 0.5f, 1e-4f);
}

}  // namespace
}  // namespace stack_test
}  // namespace corvanthel_algo::stack
