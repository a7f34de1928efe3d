// Pen samples brought into range, the shared feed, and the point lists of stroke commands.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "corvanthel_ui/stylus.hpp"

namespace stylus_test {
namespace {

using namespace corvanthel_ui::canvas;
namespace json = corvanthel_base::json;

TEST(PenSample, NormalisedIntoRange) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Row {
    PenSample in, out;
  };
  const Row rows[] = {
      {{1.7f, 0, 0, 0, false}, {1.0f, 0, 0, 0, false}},
      {{-0.2f, 0, 0, 0, false}, {0.0f, 0, 0, 0, false}},
      {{kNan, 0, 0, 0, false}, {1.0f, 0, 0, 0, false}},
      {{0.5f, 120, -120, 0, true}, {0.5f, 90, -90, 0, true}},
      {{0.5f, kNan, kInf, 0, false}, {0.5f, 0, 0, 0, false}},
      {{0.5f, 0, 0, -30, false}, {0.5f, 0, 0, 330, false}},
      {{0.5f, 0, 0, 360, false}, {0.5f, 0, 0, 0, false}},
      {{0.5f, 0, 0, 725, false}, {0.5f, 0, 0, 5, false}},
      {{0.5f, 0, 0, -720, false}, {0.5f, 0, 0, 0, false}},
      {{0.5f, 0, 0, kInf, false}, {0.5f, 0, 0, 0, false}},
      // A tiny negative rotation wraps to just below 360 in exact arithmetic, which single
      // precision rounds to 360: it must still land in [0, 360).
      {{0.5f, 0, 0, -1e-6f, false}, {0.5f, 0, 0, 0, false}},
  };
  for (const Row& row : rows) {
    const PenSample got = normalised(row.in);
    EXPECT_EQ(got, row.out) << row.in.pressure << " " << row.in.tilt_x << " " << row.in.rotation;
    EXPECT_GE(got.rotation, 0.0f);
    EXPECT_LT(got.rotation, 360.0f);
  }
}

TEST(StylusFeed, CopiesShareTheSlotAndStoreNormalised) {
  StylusFeed feed;
  const StylusFeed reader = feed;
  EXPECT_FALSE(reader.get().has_value());
  feed.set(PenSample{1.7f, 0, 120, -30, false});
  EXPECT_EQ(reader.get(), (PenSample{1.0f, 0, 90, 330, false}));
  // Written from another thread, read here.
  std::thread writer([feed] { feed.set(PenSample{0.25f, 1, 2, 3, true}); });
  writer.join();
  EXPECT_EQ(reader.get(), (PenSample{0.25f, 1, 2, 3, true}));
  feed.set(std::nullopt);
  EXPECT_FALSE(reader.get().has_value());
}

TEST(Stylus, MouseStrokesHaveThreeNumbersPenStrokesSix) {
  StylusFeed feed;
  Stylus stylus(feed);
  const std::vector<std::array<double, 3>> points = {{1, 2, 0.5}, {3, 4, 1.0}, {5, 6, 0.25}};
  stylus.begin_stroke();
  stylus.record_point();
  EXPECT_EQ(stylus.stroke_points(points),
            (json::Array{json::Array{1.0, 2.0, 0.5}, json::Array{3.0, 4.0, 1.0},
                         json::Array{5.0, 6.0, 0.25}}));
  // One non-zero sample makes every point six numbers; past the samples the last repeats.
  stylus.begin_stroke();
  feed.set(PenSample{1.0f, 10, -5, 45, false});
  stylus.record_point();
  EXPECT_EQ(stylus.samples().size(), 2u);
  EXPECT_EQ(stylus.stroke_points(points),
            (json::Array{json::Array{1.0, 2.0, 0.5, 0.0, 0.0, 0.0},
                         json::Array{3.0, 4.0, 1.0, 10.0, -5.0, 45.0},
                         json::Array{5.0, 6.0, 0.25, 10.0, -5.0, 45.0}}));
  // With reading off, the feed is not consulted.
  stylus.enabled = false;
  stylus.begin_stroke();
  EXPECT_EQ(stylus.samples(), (std::vector<Tilt>{{0, 0, 0}}));
  // Coordinates that are not finite are sent as null. (The point is a Value: braces around a
  // lone Array would copy it, under clang, rather than hold it.)
  EXPECT_EQ(stylus.stroke_points({{std::nan(""), 1, 1}}),
            (json::Array{json::Value(json::Array{json::Value(), 1.0, 1.0})}));
}

}  // namespace
}  // namespace stylus_test
