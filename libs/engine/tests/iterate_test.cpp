// Iteration routines: layer pixel surfaces and the slices after a slice.
#include <gtest/gtest.h>

#include "layer/iterate.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace iterate_test {
namespace {

using namespace testing;
using corvanthel_doc::slices::ResolvedSlice;

// A group has no pixel surface, so its id is left out of the result without an error. An id that
// is not in the document fails the whole call, even when a valid id stands before it.
TEST(LayerPixelSurfacesTest, PixelsOnlyAndMissingIds) {
  Document d = small_document();
  d.layers.emplace_back("group", LayerContent::group());
  const LayerId group = d.layers.back().id, red = d.layers[1].id;
  auto surfaces = iterate::layer_pixel_surfaces(d, {group, red});
  ASSERT_TRUE(surfaces);
  ASSERT_EQ(surfaces->size(), 1u);
  EXPECT_EQ(surfaces->front(), *d.layers[1].content.as_raster());
  EXPECT_EQ(iterate::layer_pixel_surfaces(d, {red, LayerId{987654321}}).error(),
            EngineError::no_such_layer(LayerId{987654321}));
}

TEST(SlicesAfterTest, ReferencePositionAndScaling) {
  Document d("Doc", 100, 100, ColorMode::Rgb, SampleType::U8);
  for (std::uint32_t id : {1u, 2u, 3u}) {
    corvanthel_doc::slices::Slice s;
    s.id = id;
    d.slices.list.push_back(s);
  }
  // The first entry carries no slice id and appears in none of the expected lists, not even the
  // one for a reference without an id.
  const std::vector<ResolvedSlice> resolved = {
      {"auto", std::nullopt, 1, {0, 0, 10, 10}},
      {"a", 1u, 2, {0, 0, 10, 10}},
      {"b", 2u, 3, {10, 10, 30, 21}},
      {"c", 3u, 4, {90, 90, 100, 100}},
  };
  const struct {
    std::optional<std::uint32_t> reference;
    double sx, sy;
    // Scaled rectangles are cut to this size. At scale 2 on a canvas of 50, {10, 10, 30, 21}
    // becomes {20, 20, 60, 42} and is cut to {20, 20, 50, 42}. The last slice would start at 180,
    // so it stays in the list as an empty rectangle.
    std::uint32_t size;  // of the output canvas
    std::vector<Rect> expected;
  } cases[] = {
      {1u, 1.0, 1.0, 100, {{10, 10, 30, 21}, {90, 90, 100, 100}}},
      {3u, 1.0, 1.0, 100, {}},
      {std::nullopt, 1.0, 1.0, 100, {{0, 0, 10, 10}, {10, 10, 30, 21}, {90, 90, 100, 100}}},
      {1u, 1.0, 1.0, 95, {{10, 10, 30, 21}, {90, 90, 95, 95}}},
      {1u, 0.5, 0.5, 50, {{5, 5, 15, 11}, {45, 45, 50, 50}}},
      {1u, 2.0, 2.0, 50, {{20, 20, 50, 42}, {0, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    ResolvedSlice ref{"ref", c.reference, 0, {}};
    EXPECT_EQ(iterate::slices_after(d, resolved, ref, c.sx, c.sy, c.size, c.size), c.expected) << c.sx;
  }
}

}  // namespace
}  // namespace iterate_test
}  // namespace corvanthel_engine

#include "core/jobs.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine {
namespace iterate_test {
namespace {

using namespace testing;

TEST(WarpPlacedTest, ProgressOutsideImagesAndCancel) {
  auto shared = std::make_shared<JobShared>();
  const JobCtx job(shared);
  std::vector<iterate::PlacedSource> sources;
  const Layer source = pixel_layer("a", {0, 0, 2, 2}, {1, 0, 0, 1});
  sources.push_back({*source.content.as_raster(), {2, 2}});
  // Read inside the callback, before the entry's own work is counted: four entries share a span of
  // 0.25 from 0.35, so each adds 0.0625.
  std::vector<float> seen;
  const iterate::WarpPlaced warp = [&](const Surface& src, const Rect& rect, std::size_t entry)
      -> std::optional<std::pair<Surface, Rect>> {
    seen.push_back(shared->fraction());
    EXPECT_EQ(rect, (Rect{0, 0, 2, 2}));
    if (entry == 2) return std::nullopt;  // falls outside the panorama
    return std::pair<Surface, Rect>{src, rect.translate(static_cast<std::int32_t>(entry) * 10, 0)};
  };
  // The list names source 0 four times. The callback receives the position in that list, so
  // dropping entry 2 leaves entry 3, shifted by 30, as the third result.
  auto out = iterate::warp_placed_images(job, sources, {0, 0, 0, 0}, warp);
  ASSERT_TRUE(out);
  EXPECT_EQ(seen, (std::vector<float>{0.35f, 0.4125f, 0.475f, 0.5375f}));
  ASSERT_EQ(out->size(), 3u);
  EXPECT_EQ((*out)[2].second, (Rect{30, 0, 32, 2}));
  // With the flag already raised, the call must return the error and not a partial list.
  shared->cancelled = true;
  EXPECT_EQ(iterate::warp_placed_images(job, sources, {0}, warp).error(), EngineError::cancelled());
}

}  // namespace
}  // namespace iterate_test
}  // namespace corvanthel_engine
