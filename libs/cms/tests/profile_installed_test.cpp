// Every ICC profile installed under /usr/share/color/icc: parse, write, parse back, and compare
// the pipelines of both on a grid of inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/write.hpp"

namespace corvanthel_cms::profile {
namespace {

namespace fs = std::filesystem;
using pipeline::Pipeline;
using pipeline::Stage;

constexpr const char* kFolder = "/usr/share/color/icc";

// Installed profiles that are refused, with the reason. These named-colour profiles have a
// lutBtoA tag whose 3 x 3 matrix overlaps its three M curves, so the second M curve starts with
// matrix bytes.
const std::map<std::string, std::string> kRefused = {
    {"Crayons.icc", "unsupported ICC feature: curve type \"\\0\\u{1}\\0\\0\""},
    {"x11-colors.icc", "unsupported ICC feature: curve type \"\\0\\u{1}\\0\\0\""},
};

std::vector<fs::path> installed_profiles() {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(kFolder)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".icc" || ext == ".icm") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Inputs spread over 0..1 for `channels` channels (5 levels per channel, at most 625 points).
std::vector<std::vector<float>> grid_points(std::size_t channels) {
  const float levels[] = {0.0f, 0.23f, 0.5f, 0.81f, 1.0f};
  const std::size_t axes = std::min<std::size_t>(channels, 4);
  std::size_t count = 1;
  for (std::size_t i = 0; i < axes; ++i) count *= 5;
  std::vector<std::vector<float>> out;
  for (std::size_t n = 0; n < count; ++n) {
    std::vector<float> p(16, 0.0f);
    std::size_t r = n;
    for (std::size_t j = 0; j < channels; ++j) {
      p[j] = levels[(r + j) % 5];
      if (j < axes) r /= 5;
    }
    out.push_back(p);
  }
  return out;
}

// PCS inputs in real units for the reverse direction.
std::vector<std::vector<float>> pcs_points(Pcs pcs) {
  std::vector<std::vector<float>> out;
  for (float a : {0.0f, 0.3f, 0.6f, 0.9f}) {
    for (float b : {0.1f, 0.45f, 0.8f}) {
      for (float c : {0.05f, 0.5f, 0.95f}) {
        std::vector<float> p(16, 0.0f);
        if (pcs == Pcs::Lab) {
          p[0] = a * 100.0f, p[1] = b * 200.0f - 100.0f, p[2] = c * 200.0f - 100.0f;
        } else {
          p[0] = a * 0.9642f, p[1] = b, p[2] = c * 0.8249f;
        }
        out.push_back(p);
      }
    }
  }
  return out;
}

// Largest absolute difference between two stage lists over `points`.
float max_difference(const std::vector<Stage>& a, const std::vector<Stage>& b, std::size_t in,
                     const std::vector<std::vector<float>>& points) {
  const Pipeline pa{a, in, pipeline::walk_outputs(a, in)};
  const Pipeline pb{b, in, pipeline::walk_outputs(b, in)};
  EXPECT_EQ(pa.outputs, pb.outputs);
  float worst = 0.0f;
  for (const auto& p : points) {
    std::array<float, 16> x{}, y{};
    pa.eval(p, x);
    pb.eval(p, y);
    for (std::size_t k = 0; k < pa.outputs; ++k) {
      if (std::isnan(x[k]) && std::isnan(y[k])) continue;
      worst = std::max(worst, std::abs(x[k] - y[k]));
    }
  }
  return worst;
}

TEST(RealProfiles, ParseWriteParseKeepsPipelines) {
  if (!fs::is_directory(kFolder)) GTEST_SKIP() << kFolder << " is missing";
  const auto files = installed_profiles();
  ASSERT_FALSE(files.empty());
  const Intent intents[] = {Intent::Perceptual, Intent::RelativeColorimetric, Intent::Saturation,
                            Intent::AbsoluteColorimetric};
  std::size_t compared = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    const auto bytes = read_file(path);
    const auto original = Profile::parse(bytes);
    if (const auto refused = kRefused.find(path.filename().string()); refused != kRefused.end()) {
      ASSERT_FALSE(original);
      EXPECT_EQ(to_string(original.error()), refused->second);
      continue;
    }
    ASSERT_TRUE(original) << to_string(original.error());
    const std::vector<std::uint8_t> written = write::encode(*original);
    const auto back = Profile::parse(written);
    ASSERT_TRUE(back) << to_string(back.error());
    EXPECT_EQ(write::encode(*back), written);  // the writer's output is a fixed point
    EXPECT_EQ(back->description, original->description);
    EXPECT_EQ(back->copyright, original->copyright);
    EXPECT_EQ(back->color_space, original->color_space);
    EXPECT_EQ(back->pcs, original->pcs);
    const std::size_t channels = original->color_space.channels();
    for (Intent intent : intents) {
      const auto a = original->device_to_pcs(intent);
      const auto b = back->device_to_pcs(intent);
      ASSERT_EQ(a.has_value(), b.has_value()) << name(intent);
      if (a) {
        EXPECT_EQ(a->second, b->second);
        // Tables and grids survive exactly in 16 bits, curves and matrices in s15Fixed16, so the
        // written profile evaluates exactly like the original.
        EXPECT_LE(max_difference(a->first, b->first, channels, grid_points(channels)), 0.0f) << name(intent);
        ++compared;
      }
      const auto c = original->pcs_to_device(intent);
      const auto d = back->pcs_to_device(intent);
      ASSERT_EQ(c.has_value(), d.has_value()) << name(intent);
      if (c) {
        EXPECT_LE(max_difference(c->first, d->first, 3, pcs_points(c->second)), 0.0f) << name(intent);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, files.size());
}

}  // namespace
}  // namespace corvanthel_cms::profile
