#include "corvanthel_doc/slices.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanthel_doc/document.hpp"

namespace corvanthel_doc::slices {
namespace {

Slice user_slice(std::uint32_t id, Rect rect, std::string name = "") {
  Slice s;
  s.id = id;
  s.origin = SliceOrigin::user;
  s.rect = rect;
  s.name = std::move(name);
  return s;
}

TEST(SlicesTest, NextId) {
  Slices s;
  EXPECT_EQ(s.next_id(), 1u);
  s.list = {user_slice(3, {}), user_slice(7, {}), user_slice(5, {})};
  EXPECT_EQ(s.next_id(), 8u);
  s.list.push_back(user_slice(4294967295u, {}));
  EXPECT_EQ(s.next_id(), std::nullopt);
}

TEST(SlicesTest, AutoSlices) {
  struct Case {
    const char* what;
    Rect canvas;
    std::vector<Rect> taken;
    std::vector<Rect> expected;
  };
  const std::vector<Case> cases = {
      {"empty canvas", {0, 0, 0, 10}, {}, {}},
      {"nothing taken", {0, 0, 100, 50}, {}, {{0, 0, 100, 50}}},
      {"slice in the middle",
       {0, 0, 100, 100},
       {{20, 30, 60, 70}},
       {{0, 0, 100, 30}, {0, 30, 20, 70}, {60, 30, 100, 70}, {0, 70, 100, 100}}},
      // Overlapping slices split the free column beside them into equal-width cells, which merge.
      {"stacked free cells merge", {0, 0, 100, 100}, {{0, 0, 50, 100}, {0, 40, 50, 60}}, {{50, 0, 100, 100}}},
      {"cells of different widths stay apart",
       {0, 0, 100, 100},
       {{0, 0, 50, 20}},
       {{50, 0, 100, 20}, {0, 20, 100, 100}}},
      {"slice wholly outside does not split", {0, 0, 100, 100}, {{200, 200, 300, 300}}, {{0, 0, 100, 100}}},
      {"slice covering the canvas", {0, 0, 10, 10}, {{-5, -5, 20, 20}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(auto_slices(c.canvas, c.taken), c.expected);
  }
}

TEST(SlicesTest, ResolveNumbersAndNames) {
  Slices s;
  auto one = resolve("holiday photo.png", 100, 100, s);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, "holiday_photo");
  EXPECT_EQ(one[0].number, 1u);
  EXPECT_EQ(one[0].id, std::nullopt);
  EXPECT_EQ(one[0].origin, SliceOrigin::auto_);
  EXPECT_EQ(one[0].kind, SliceKind::image);
  EXPECT_EQ(one[0].rect, (Rect{0, 0, 100, 100}));

  Slice middle = user_slice(4, {20, 30, 60, 70});
  middle.kind = SliceKind::noImage;
  s.list = {middle};
  auto five = resolve("base.psd", 100, 100, s);
  ASSERT_EQ(five.size(), 5u);
  const std::vector<Rect> rects = {
      {0, 0, 100, 30}, {0, 30, 20, 70}, {20, 30, 60, 70}, {60, 30, 100, 70}, {0, 70, 100, 100}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(five[i].number, i + 1);
    EXPECT_EQ(five[i].rect, rects[i]);
    EXPECT_EQ(five[i].name, "base_0" + std::to_string(i + 1));
  }
  // The user slice with an empty name is named like the others but keeps its origin and kind.
  EXPECT_EQ(five[2].id, 4u);
  EXPECT_EQ(five[2].origin, SliceOrigin::user);
  EXPECT_EQ(five[2].kind, SliceKind::noImage);
  EXPECT_EQ(five[1].origin, SliceOrigin::auto_);

  s.list[0].name = "button";
  EXPECT_EQ(resolve("base.psd", 100, 100, s)[2].name, "button");
}

TEST(SlicesTest, ResolveClipsAndDropsSlicesOutsideTheCanvas) {
  Slices s;
  s.list = {user_slice(1, {500, 500, 600, 600}), user_slice(2, {-10, -10, 50, 100}, "left")};
  auto r = resolve("x", 100, 100, s);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].name, "left");
  EXPECT_EQ(r[0].rect, (Rect{0, 0, 50, 100}));
  EXPECT_EQ(r[1].rect, (Rect{50, 0, 100, 100}));
  EXPECT_EQ(r[1].name, "x_02");
}

TEST(SlicesTest, StoredSlicesComeFirstAtTheSameCornerAndNamesPadToTwoDigits) {
  Slices s;
  // Eleven one-pixel-wide user slices across the top row, and one at the same corner as the
  // first: stored slices keep list order, the automatic slice below them comes last.
  for (std::uint32_t i = 0; i < 11; ++i) s.list.push_back(user_slice(i + 1, {std::int32_t(i), 0, std::int32_t(i) + 1, 1}));
  s.list.push_back(user_slice(99, {0, 0, 1, 1}));
  auto r = resolve("n", 11, 2, s);
  ASSERT_EQ(r.size(), 13u);
  EXPECT_EQ(r[0].id, 1u);
  EXPECT_EQ(r[1].id, 99u);
  EXPECT_EQ(r[2].id, 2u);
  EXPECT_EQ(r[9].name, "n_10");
  EXPECT_EQ(r[12].name, "n_13");
  EXPECT_EQ(r[12].id, std::nullopt);
  EXPECT_EQ(r[12].rect, (Rect{0, 1, 11, 2}));
}

TEST(SlicesTest, BaseName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"holiday photo.png", "holiday_photo"},
      {"a.b.c", "a_b"},
      {".hidden", "Untitled"},
      {"", "Untitled"},
      {"no extension", "no_extension"},
      {"r\xC3\xA9sum\xC3\xA9-2.tif", "r\xC3\xA9sum\xC3\xA9-2"},
      {"\xE6\x97\xA5\xE6\x9C\xAC \xE2\x85\xA2\xC2\xBD!", "\xE6\x97\xA5\xE6\x9C\xAC_\xE2\x85\xA2\xC2\xBD_"},
      {"bad\xFF\xC3(x", "bad___x"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(base_name(name), expected) << name;
}

}  // namespace
}  // namespace corvanthel_doc::slices

namespace corvanthel_doc::slices {
namespace {

TEST(SlicesTest, ResolveReadsTheDocument) {
  Document doc("Plan.v2.psd", 40, 20, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8);
  EXPECT_EQ(base_name(doc), "Plan_v2");
  doc.slices.list.push_back(user_slice(1, {0, 0, 20, 20}));
  const auto r = resolve(doc);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].name, "Plan_v2_01");
  EXPECT_EQ(r[1].rect, (Rect{20, 0, 40, 20}));
}

}  // namespace
}  // namespace corvanthel_doc::slices
