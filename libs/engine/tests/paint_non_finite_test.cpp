// The Paint Bucket, the Gradient, Colour Replacement, Edit > Fill, Fill Path and Edit > Stroke
// over layers holding samples that are not finite: such a sample counts as 0 where the tool
// paints its pixel or reads it (the tolerance tests and samples of colour replacement), as the
// brushes count it, and a pixel the tool leaves alone keeps it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace corvanthel_engine {
namespace paint_non_finite_test {
namespace {

using namespace testing;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Pixels holding samples that are not finite, each with the samples it holds from `first` on.
struct Bad {
  std::int32_t x, y;
  std::size_t first;
  std::vector<float> values;
};

// The bad pixels a layer of `sample` samples can hold: a 16-bit layer stores NaN and −∞ as 0
// (and +∞ as 1, which is finite there).
std::vector<Bad> bad_pixels(SampleType sample) {
  std::vector<Bad> out = {{10, 10, 0, {kNaN}}, {10, 13, 3, {kNaN}}, {15, 15, 1, {-kInf}}};
  if (sample == SampleType::F32) out.push_back({13, 10, 0, {kInf, kInf, kInf}});
  return out;
}

// A 24 × 24 document whose top layer ("Top", active) of `sample` samples is a smooth opaque
// ramp but for the bad pixels, which hold their values when `bad`, else 0 in those samples.
Session session_over(SampleType sample, bool bad) {
  Document doc =
      Document::with_background("Doc", 24, 24, ColorMode::Rgb, sample,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Surface top(PixelFormat{ColorMode::Rgb, sample, true});
  std::vector<float> px;
  for (std::int32_t y = 0; y < 24; ++y)
    for (std::int32_t x = 0; x < 24; ++x) {
      std::vector<float> p = {0.3f + 0.02f * float(x), 0.5f, 0.6f - 0.01f * float(y), 1.0f};
      for (const Bad& b : bad_pixels(sample))
        if (b.x == x && b.y == y)
          for (std::size_t k = 0; k < b.values.size(); ++k)
            p[b.first + k] = bad ? b.values[k] : 0.0f;
      px.insert(px.end(), p.begin(), p.end());
    }
  top.write_region(Rect{0, 0, 24, 24}, px);
  doc.layers.push_back(Layer("Top", LayerContent::raster(std::move(top))));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  return s;
}

std::vector<float> top_samples(const Session& s) {
  return s.active_doc()->doc->layers.back().content.as_raster()->read_region(Rect{0, 0, 24, 24});
}

bool same_bits(const float* a, const float* b) {
  for (std::size_t k = 0; k < 4; ++k)
    if (std::bit_cast<std::uint32_t>(a[k]) != std::bit_cast<std::uint32_t>(b[k])) return false;
  return true;
}

// A command run before the one tested, in both sessions.
struct Step {
  const char* id;
  const char* params;
};

struct Row {
  const char* id;
  const char* params;
  bool covers_all;  // paints every pixel, the bad ones included
  std::vector<Step> before = {};
};

// A selection whose edges pass through every bad pixel's neighbourhood, and the work path made
// from it with the selection dropped again.
const std::vector<Step> kRing = {{"select.rect", R"({"x":9,"y":9,"width":6,"height":6})"}};
const std::vector<Step> kWorkPath = {{"select.rect", R"({"x":4,"y":4,"width":14,"height":14})"},
                                     {"select.toWorkPath", "{}"},
                                     {"select.deselect", "{}"}};

TEST(PaintNonFiniteTest, SamplesThatAreNotFiniteCountAsZero) {
  const Row rows[] = {
      {"paint.bucket", R"({"x":2,"y":2,"tolerance":255,"antiAlias":false,"color":"#3366cc"})",
       true},
      {"paint.bucket", R"({"x":2,"y":2,"tolerance":255,"color":"#3366cc","opacity":50})", true},
      {"paint.bucket", R"({"x":10,"y":10,"tolerance":6,"color":"#3366cc"})", false},
      {"paint.gradient", R"({"from":[0,0],"to":[24,24],"colors":["#ff0000","#0000ff"]})", true},
      {"paint.gradient",
       R"({"from":[2,20],"to":[20,2],"style":"radial","opacity":40,"mode":"multiply"})", true},
      {"paint.colorReplacement",
       R"({"points":[[8,12],[16,12]],"size":14,"hardness":1,"tolerance":100,"color":"#ff0000",
           "limits":"discontiguous"})",
       false},
      // Sampled at the NaN pixel: its neighbours match the colour it counts as.
      {"paint.colorReplacement",
       R"({"points":[[10,10]],"size":9,"tolerance":100,"color":"#ff0000"})", false},
      {"paint.colorReplacement",
       R"({"points":[[10,10],[13,10],[10,13],[15,15]],"size":7,"tolerance":30,"color":"#00ff00",
           "mode":"hue"})",
       false},
      {"paint.colorReplacement",
       R"({"points":[[10,10],[14,14]],"size":9,"tolerance":40,"sampling":"once",
           "color":"#2040ff","antiAlias":false})",
       false},
      // Edit > Fill where it blends rather than lays the colour down as it is.
      {"edit.fill", R"({"color":"#3366cc","opacity":99})", true},
      {"edit.fill", R"({"color":"#3366cc","opacity":50})", true},
      {"edit.fill", R"({"color":"#3366cc","mode":"multiply"})", true},
      {"edit.fill", R"({"color":"#3366cc","mode":"screen"})", true},
      {"edit.fill", R"({"color":"#3366cc","mode":"darken"})", true},
      {"edit.fill", R"({"color":"#3366cc","mode":"dissolve","opacity":100})", true},
      {"edit.fill", R"({"color":"#3366cc","mode":"dissolve","opacity":60})", false},
      {"edit.fill", R"({"contents":"pattern","opacity":70})", true},
      {"edit.fill", R"({"color":"#3366cc","opacity":50,"preserveTransparency":true})", true},
      {"edit.fill", R"({"color":"#3366cc","mode":"screen"})", false, kRing},
      {"path.fill", R"({"color":"#3366cc","antiAlias":false})", true, kWorkPath},
      {"path.fill", R"({"color":"#3366cc","opacity":50,"mode":"multiply"})", true, kWorkPath},
      {"path.fill", R"({"color":"#3366cc","feather":2})", false, kWorkPath},
      {"edit.stroke", R"({"width":4,"color":"#3366cc"})", true, kRing},
      {"edit.stroke", R"({"width":4,"color":"#3366cc","opacity":50,"location":"outside"})", false,
       kRing},
  };
  for (const SampleType sample : {SampleType::U16, SampleType::F32}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.id) + " " + row.params +
                   (sample == SampleType::F32 ? " (32-bit)" : " (16-bit)"));
      Session bad = session_over(sample, true), zero = session_over(sample, false);
      for (const Step& step : row.before) {
        run(bad, step.id, step.params);
        run(zero, step.id, step.params);
      }
      const std::vector<float> before = top_samples(bad);
      run(bad, row.id, row.params);
      run(zero, row.id, row.params);
      const std::vector<float> got = top_samples(bad), want = top_samples(zero);
      ASSERT_NE(want, top_samples(session_over(sample, false)));
      // Every pixel as over 0, but a bad pixel left alone, which keeps its samples.
      std::size_t differ = 0, covered = 0;
      for (std::int32_t y = 0; y < 24; ++y)
        for (std::int32_t x = 0; x < 24; ++x) {
          const std::size_t i = std::size_t(y * 24 + x) * 4;
          bool is_bad = false;
          for (const Bad& b : bad_pixels(sample)) is_bad = is_bad || (b.x == x && b.y == y);
          const bool kept = is_bad && same_bits(&got[i], &before[i]);
          if (is_bad && !kept) ++covered;
          if (!same_bits(&got[i], &want[i]) && !kept) ++differ;
          for (std::size_t k = 0; k < 4 && !kept; ++k) EXPECT_TRUE(std::isfinite(got[i + k]));
        }
      EXPECT_EQ(differ, 0u);
      if (row.covers_all) {
        EXPECT_EQ(covered, bad_pixels(sample).size());
      }
      if (sample == SampleType::F32) {
        EXPECT_GT(covered, 0u);
      }
    }
  }
}

}  // namespace
}  // namespace paint_non_finite_test
}  // namespace corvanthel_engine
