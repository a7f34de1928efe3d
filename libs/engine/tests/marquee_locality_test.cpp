// The marquee works only near its shape: whatever the canvas size, the selection it leaves is,
// pixel for pixel, what the marquee's whole-canvas computation gives. The oracle here writes that
// computation out: the shape drawn by the marquee's formula over the whole canvas, blurred over
// the whole canvas, and merged pixel by pixel with the selection rule at 8-bit precision.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/sample_coding.hpp"
#include "corvanthel_doc/document.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace marquee_locality_test {
namespace {

using namespace testing;
namespace sel = corvanthel_algo::selection;

const PixelFormat kMask{ColorMode::Grayscale, SampleType::U8, false};

struct Marquee {
  std::int32_t x, y, w, h;
  bool ellipse = false;
  bool anti_alias = true;
  double feather = 0;
  std::string mode = "replace";
};

// The shape over the canvas W × H, by the marquee's shape formula, at 8 bits.
std::vector<float> shape_over_canvas(const Marquee& m, std::int32_t W, std::int32_t H) {
  std::vector<float> out(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), 0.0f);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{m.x} + std::max(m.w, 0), INT32_MAX);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{m.y} + std::max(m.h, 0), INT32_MAX);
  const float cx = (static_cast<float>(m.x) + static_cast<float>(x1)) / 2.0f;
  const float cy = (static_cast<float>(m.y) + static_cast<float>(y1)) / 2.0f;
  const float rx = (static_cast<float>(x1) - static_cast<float>(m.x)) / 2.0f;
  const float ry = (static_cast<float>(y1) - static_cast<float>(m.y)) / 2.0f;
  const auto inside = [&](float px, float py) {
    const float dx = (px - cx) / rx, dy = (py - cy) / ry;
    return dx * dx + dy * dy <= 1.0f;
  };
  const float offsets[4] = {0.125f, 0.375f, 0.625f, 0.875f};
  for (std::int32_t j = std::max(m.y, 0); j < std::min<std::int64_t>(y1, H); ++j)
    for (std::int32_t i = std::max(m.x, 0); i < std::min<std::int64_t>(x1, W); ++i) {
      float v = 1.0f;
      if (m.ellipse) {
        const float fi = static_cast<float>(i), fj = static_cast<float>(j);
        if (!m.anti_alias) {
          v = inside(fi + 0.5f, fj + 0.5f) ? 1.0f : 0.0f;
        } else if (inside(fi, fj) && inside(fi + 1, fj) && inside(fi, fj + 1) &&
                   inside(fi + 1, fj + 1)) {
          v = 1.0f;
        } else {
          int n = 0;
          for (float a : offsets)
            for (float b : offsets) n += inside(fi + a, fj + b) ? 1 : 0;
          v = static_cast<float>(n) / 16.0f;
        }
      }
      // The shape is drawn into an 8-bit mask.
      out[static_cast<std::size_t>(j) * static_cast<std::size_t>(W) + static_cast<std::size_t>(i)] =
          corvanthel_base::decode_u8(corvanthel_base::encode_u8(v));
    }
  return out;
}

// The new shape over the canvas W × H, feathered over the whole canvas.
std::vector<float> feathered_shape(const Marquee& m, std::int32_t W, std::int32_t H) {
  std::vector<float> n = shape_over_canvas(m, W, H);
  if (m.feather > 0)
    n = sel::feather(n, static_cast<std::size_t>(W), static_cast<std::size_t>(H),
                     static_cast<float>(m.feather));
  return n;
}

// The selection bytes over the canvas that the whole-canvas computation gives, from the
// marquee's feathered shape `n` (feathered_shape) and the old selection `old` (`o`: its mask over
// the canvas), which the modes of one shape share.
std::vector<std::uint8_t> expected(const Marquee& m, const std::vector<float>& n,
                                   const std::optional<Surface>& old, const std::vector<float>& o) {
  std::vector<std::uint8_t> out(n.size());
  const bool soft = m.feather > 0;
  // The mode once, not for every pixel.
  const bool replace = m.mode == "replace", add = m.mode == "add",
             subtract = m.mode == "subtract", intersect = m.mode == "intersect";
  for (std::size_t i = 0; i < n.size(); ++i) {
    float v = n[i];
    if (soft && !replace) {
      // The mask combination of the selection modes, the new value first taken to 8 bits, the old
      // one 0 without a selection.
      const float nv = static_cast<float>(sel::q8(n[i])) / 255.0f;
      if (add) v = std::max(o[i], nv);
      if (subtract) v = std::max(o[i] - nv, 0.0f);
      if (intersect) v = std::min(o[i], nv);
    } else if (!soft && old && !replace) {
      // Step 6: per pixel with the exact new value; without a selection the shape alone.
      if (add) v = std::max(o[i], n[i]);
      if (subtract) v = o[i] * (1.0f - n[i]);
      if (intersect) v = std::min(o[i], n[i]);
    }
    out[i] = sel::q8(v);
  }
  return out;
}

// A selection with noise over part of the canvas and beyond it, a shared tile at three places
// and an unstored hole.
Surface busy_selection() {
  Surface s(kMask);
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  std::vector<float> noise;
  const Rect r{-40, 30, 520, 420};
  for (std::uint64_t i = 0; i < r.area(); ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    noise.push_back(static_cast<float>(state >> 56) / 255.0f);
  }
  s.write_region(r, noise);
  const float half = 0.5f;
  s.fill_rect(Rect{512, 0, 768, 256}, {&half, 1});
  s.set_tile({1, 0}, s.tiles().at({2, 0}));
  s.set_tile({0, 1}, s.tiles().at({2, 0}));
  s.remove_tile({1, 1});
  return s;
}

std::string params_of(const Marquee& m) {
  return fmt::format(
      R"({{"x":{},"y":{},"width":{},"height":{},"ellipse":{},"antiAlias":{},"feather":{},"mode":"{}"}})",
      m.x, m.y, m.w, m.h, m.ellipse, m.anti_alias, m.feather, m.mode);
}

TEST(MarqueeLocalityTest, SameSelectionAsTheWholeCanvasComputation) {
  constexpr std::int32_t W = 600, H = 300;
  const std::vector<Marquee> shapes = {
      {100, 80, 10, 10},
      {0, 0, 600, 300},
      {-50, -20, 120, 90},
      {560, 260, 200, 200},
      {300, 150, 1, 1},
      {700, 100, 20, 20},  // wholly outside: an empty shape
      {-300, -300, 1300, 1000},
      {200, 50, 300, 200, true},
      {210, 160, 7, 5, true},
      {-100, 100, 400, 500, true, false},
      {-200, -250, 1000, 800, true},  // whole tiles inside it, and corners of the canvas outside
  };
  const double feathers[] = {0, 0.15, 2, 7.5, 40};
  // Every mode over a selection; without one, replace and the two modes that then differ from it
  // with a feather.
  const std::pair<const char*, bool> modes[] = {
      {"replace", true},  {"add", true},       {"subtract", true},  {"intersect", true},
      {"replace", false}, {"subtract", false}, {"intersect", false}};
  // Built once: every case over a selection starts from a copy of it.
  const Surface busy = busy_selection();
  const Rect canvas{0, 0, W, H};
  const std::vector<float> busy_mask = sel::mask_from_surface(busy, canvas);
  const std::vector<float> no_mask = sel::mask_from_surface(std::nullopt, canvas);
  for (const Marquee& base : shapes)
    for (double feather : feathers) {
      Marquee shape = base;
      shape.feather = feather;
      const std::vector<float> n = feathered_shape(shape, W, H);
      for (const auto& [mode, with_old] : modes) {
        Marquee m = shape;
        m.mode = mode;
        Session s;
        Document doc("Doc", W, H, ColorMode::Rgb, SampleType::U8);
        if (with_old) doc.selection = busy;
        const std::optional<Surface> old = doc.selection;
        s.add_document(std::move(doc), std::nullopt);
        run(s, "select.rect", params_of(m));
        const std::vector<std::uint8_t> want = expected(m, n, old, with_old ? busy_mask : no_mask);
        const auto& got = s.active_doc()->doc->selection;
        const std::string what = params_of(m) + (with_old ? " over a selection" : "");
        if (std::all_of(want.begin(), want.end(), [](std::uint8_t b) { return b == 0; })) {
          EXPECT_FALSE(got) << what;
          continue;
        }
        ASSERT_TRUE(got) << what;
        EXPECT_EQ(got->format(), kMask) << what;
        EXPECT_TRUE((Rect{0, 0, W, H}).contains(got->content_bounds())) << what;
        EXPECT_EQ(got->to_interleaved(Rect{0, 0, W, H}), want) << what;
      }
    }
}

TEST(MarqueeLocalityTest, FeatheredMarqueeOnAHugeCanvasStaysNearItsShape) {
  // 300,000 × 300,000 would need 360 GB for one float mask over the canvas.
  Session s;
  run(s, "file.new", R"({"width":300000,"height":300000,"background":"transparent"})");
  run(s, "select.rect", R"({"x":150000,"y":150000,"width":10,"height":10,"feather":2})");
  const Surface& got = *s.active_doc()->doc->selection;
  // Oracle: the same marquee on a 40 × 40 canvas with the shape at (15, 15), moved.
  Session small;
  small.add_document(Document("Doc", 40, 40, ColorMode::Rgb, SampleType::U8), std::nullopt);
  run(small, "select.rect", R"({"x":15,"y":15,"width":10,"height":10,"feather":2})");
  const Surface& want = *small.active_doc()->doc->selection;
  const Rect b = want.content_bounds();
  EXPECT_EQ(got.content_bounds(),
            (Rect{b.x0 + 149985, b.y0 + 149985, b.x1 + 149985, b.y1 + 149985}));
  EXPECT_EQ(got.to_interleaved(Rect{149985, 149985, 150025, 150025}),
            want.to_interleaved(Rect{0, 0, 40, 40}));
  EXPECT_LE(got.tiles().size(), 4u);
}

}  // namespace
}  // namespace marquee_locality_test
}  // namespace corvanthel_engine
